// Point, rectangle and segment records in map units (double), spatial-index grid units (Int64)
// and device units (32-bit), with the stateless routines on them. Called per vertex by drawing,
// clipping, snapping and label placement: nothing here allocates, raises or keeps state.
//
// Conventions: a rectangle is normalized when Left <= Right and Top <= Bottom (Top is the
// smaller Y whatever the axis direction); tests take rectangles as given. Two doubles are the
// same when they differ by strictly less than 1e-12; a double rectangle with all four sides
// within 1e-12 of zero is empty, an integer one when all sides are 0. Rounding to integers is
// half to even. No routine guards against NaN.
#pragma once

#include <cstdint>

#include "platform/rtl/Types.h"

namespace tarvik {

// Plain records like the rest of the value types: `TDPoint P{}` is the zero point.
struct TDPoint {
    // WritePointsForm and ReadPointsBlock move arrays of this record as raw memory, 16 bytes a
    // point with X first, so adding, widening or reordering fields changes the stored form.
    double X;
    double Y;
    // The comparison is exact, field by field: 1.0 and 1.0 + 1e-13 differ here, although they lie
    // within the file's 1e-12 tolerance.
    friend bool operator==(const TDPoint&, const TDPoint&) = default;
};

// The size of long double differs between platforms (8 bytes on some, 16 on others), so this
// record suits intermediate results and not stored blocks. A plain `TEPoint P;` leaves both fields
// undefined.
struct TEPoint {
    long double X;
    long double Y;
};

// TI64Rect lays two of these over its four sides, so X must stay before Y with nothing between
// them. Without braces a local variable starts undefined; `TI64Point P{}` is zero.
struct TI64Point {
    int64_t X;
    int64_t Y;
    friend bool operator==(const TI64Point&, const TI64Point&) = default;
};

// TI64Box overlays Min and Max with plain arrays indexed by axis, which works while the order
// stays X, Y, Z.
struct TI64Point3 {
    int64_t X;
    int64_t Y;
    int64_t Z;
    friend bool operator==(const TI64Point3&, const TI64Point3&) = default;
};

using TI64Vector2D = int64_t[2];
using TI64Vector3D = int64_t[3];

// The alternative views share storage, as the stored and exchanged forms expect.
struct TDLine {
    // The three views name the same 32 bytes. After TDLine(1, 2, 3, 4), P0 is (1, 2), P1 is (3, 4)
    // and Vector[2] is 3. A change to the order in one view has to be made in the others too.
    union {
        struct { double X0, Y0, X1, Y1; };
        struct { TDPoint P0, P1; };
        double Vector[4];
    };
    // Unlike a bare `TDPoint P;`, a bare `TDLine L;` is defined: a zero-length segment at the
    // origin.
    TDLine() : X0(0), Y0(0), X1(0), Y1(0) {}
    TDLine(double AX0, double AY0, double AX1, double AY1) : X0(AX0), Y0(AY0), X1(AX1), Y1(AY1) {}
};

// Holds the sides exactly as given and never swaps them, so a reversed rectangle stays reversed
// until a caller normalizes it. The user-written copy operations mean that, unlike TDPoint, it is
// not trivially copyable, so arrays of it should not be moved with memcpy.
struct TDRect {
    union {
        struct { double Left, Top, Right, Bottom; };
        struct { double X0, Y0, X1, Y1; };
        struct { TDPoint TopLeft, BottomRight; };
        // Runs from TopLeft to BottomRight: for TDRect(1, 2, 5, 9), Diagonal.P0 is (1, 2) and
        // Diagonal.P1 is (5, 9). Writing to the line moves the sides.
        TDLine Diagonal;
    };
    TDRect() : Left(0), Top(0), Right(0), Bottom(0) {}
    TDRect(double ALeft, double ATop, double ARight, double ABottom)
        : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom) {}
    TDRect(const TDRect& R) : Left(R.Left), Top(R.Top), Right(R.Right), Bottom(R.Bottom) {}
    TDRect& operator=(const TDRect& R) {
        Left = R.Left; Top = R.Top; Right = R.Right; Bottom = R.Bottom;
        return *this;
    }
    // The result is signed: Left 5 and Right 2 give -3. Nothing is added for the far edge, so a
    // rectangle reduced to a point has width 0.
    double Width() const { return Right - Left; }
    double Height() const { return Bottom - Top; }
    // Compares the sides exactly, without the tolerance, so two rectangles computed along
    // different paths may be unequal through rounding alone.
    friend bool operator==(const TDRect& A, const TDRect& B) {
        return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
    }
};

// Same layout idea as TDRect, in whole grid steps, so its equality has no rounding to allow for.
struct TI64Rect {
    union {
        struct { int64_t Left, Top, Right, Bottom; };
        struct { int64_t X0, Y0, X1, Y1; };
        struct { TI64Point TopLeft, BottomRight; };
        // Lets code loop over axes: index 0 is X (Left, Right) and index 1 is Y (Top, Bottom). For
        // TI64Rect(1, 2, 5, 9), Min[1] is 2 and Max[0] is 5.
        struct { int64_t Min[2], Max[2]; };
    };
    TI64Rect() : Left(0), Top(0), Right(0), Bottom(0) {}
    TI64Rect(int64_t ALeft, int64_t ATop, int64_t ARight, int64_t ABottom)
        : Left(ALeft), Top(ATop), Right(ARight), Bottom(ABottom) {}
    TI64Rect(const TI64Rect& R) : Left(R.Left), Top(R.Top), Right(R.Right), Bottom(R.Bottom) {}
    TI64Rect& operator=(const TI64Rect& R) {
        Left = R.Left; Top = R.Top; Right = R.Right; Bottom = R.Bottom;
        return *this;
    }
    friend bool operator==(const TI64Rect& A, const TI64Rect& B) {
        return A.Left == B.Left && A.Top == B.Top && A.Right == B.Right && A.Bottom == B.Bottom;
    }
};

// The low corner's three values come first and then the high corner's, in each view. There is no
// constructor from six values, so a box starts at zero and is filled through one of the views.
struct TI64Box {
    union {
        struct { int64_t X0, Y0, Z0, X1, Y1, Z1; };
        struct { TI64Point3 Min, Max; };
        // The index is the axis: 0 for X, 1 for Y, 2 for Z, so MaxV[2] is the same storage as Z1
        // and Max.Z.
        struct { int64_t MinV[3], MaxV[3]; };
    };
    TI64Box() : X0(0), Y0(0), Z0(0), X1(0), Y1(0), Z1(0) {}
    TI64Box(const TI64Box& B) : X0(B.X0), Y0(B.Y0), Z0(B.Z0), X1(B.X1), Y1(B.Y1), Z1(B.Z1) {}
    TI64Box& operator=(const TI64Box& B) {
        X0 = B.X0; Y0 = B.Y0; Z0 = B.Z0; X1 = B.X1; Y1 = B.Y1; Z1 = B.Z1;
        return *this;
    }
};

// The member initializers zero both ends even for a bare `TI64Line3 L;`. The arrays are separate
// members here, not views of shared storage.
struct TI64Line3 {
    int64_t Origin[3] = {0, 0, 0};
    int64_t Destination[3] = {0, 0, 0};
};

// P0 and P1 line up with the single coordinates as long as TPoint is exactly two 32-bit integers,
// X then Y.
struct TILine {
    union {
        struct { int32_t X0, Y0, X1, Y1; };
        struct { TPoint P0, P1; };
        int32_t Vector[4];
    };
    TILine() : X0(0), Y0(0), X1(0), Y1(0) {}
    TILine(int32_t AX0, int32_t AY0, int32_t AX1, int32_t AY1) : X0(AX0), Y0(AY0), X1(AX1), Y1(AY1) {}
};

// --- construction and simple arithmetic -------------------------------------------------
TPoint MakePoint(int32_t X, int32_t Y);
TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
TDPoint DPoint(double X, double Y);
TDRect DRect(double Left, double Top, double Right, double Bottom);
TDLine DLineFromPoints(const TDPoint& P0, const TDPoint& P1);
TDLine DLineFromXY(double X0, double Y0, double X1, double Y1);
void OffsetPoint(TPoint& P, int32_t DX, int32_t DY);
void NormalizeRect(TRect& R);
void NormalizeDRect(TDRect& R);
void ExpandRect(TRect& R, int32_t DX, int32_t DY);
void ExpandDRect(TDRect& R, double DX, double DY);
void ScaleDRect(TDRect& R, double Factor);
double DRectArea(const TDRect& R);
// The 64-bit result limits the sides: 2^32 by 2^32 steps would be 2^64, more than int64_t can
// hold.
int64_t I64RectArea(const TI64Rect& R);

// --- distances and products -------------------------------------------------------------
double DistanceXY(double X1, double Y1, double X2, double Y2);
double PointDistance(const TPoint& P1, const TPoint& P2);
double DPointDistance(const TDPoint& P1, const TDPoint& P2);
double DPointDistanceSqr(const TDPoint& P1, const TDPoint& P2);
double I64Point3Distance(const TI64Point3& A, const TI64Point3& B);
double DotProduct3(double Ax, double Ay, double Az, double Bx, double By, double Bz);
long double DotProduct2E(const TEPoint& A, const TEPoint& B);
bool XYWithinDistance(double X1, double Y1, double X2, double Y2, double Distance);
bool DPointsNear(const TDPoint& P1, const TDPoint& P2, double DX, double DY);
bool SamePoint(const TPoint& P1, const TPoint& P2);
bool SameDPoint(const TDPoint& P1, const TDPoint& P2);

// --- points and rectangles --------------------------------------------------------------
bool PointInRect(const TPoint& P, const TRect& R);
bool DPointInDRect(const TDPoint& P, const TDRect& R);
// Takes the rectangle first, while DPointInDRect takes the point first. The clipping lists use
// this test for each map point before converting it to device units.
bool XYInDRect(const TDRect& R, double X, double Y);
bool DPointNearDRect(const TDPoint& P, const TDRect& R, double Margin);
bool DPointNearDRect(const TDPoint& P, const TDRect& R, double DX, double DY);
bool RectsOverlap(const TRect& R1, const TRect& R2);
// The clipping lists call this with Margin 0 to reject a whole list before looking at its points,
// so a wrong false makes visible symbols disappear. The overload is chosen by argument count:
// three arguments mean one margin, four mean DX and DY.
bool DRectsOverlap(const TDRect& R1, const TDRect& R2, double Margin);
bool DRectsOverlap(const TDRect& R1, const TDRect& R2, double DX, double DY);
bool RectInsideRect(const TRect& R1, const TRect& R2);
// ClipRuns passes the data's bounds as R1 and the clip rectangle as R2, and skips clipping on
// true. Swapping the roles would let unclipped points through.
bool DRectInsideDRect(const TDRect& R1, const TDRect& R2);
bool DRectIsEmpty(const TDRect& R);
bool RectIsEmpty(const TRect& R);

// --- rectangle operations ---------------------------------------------------------------
bool ClipRectToRect(const TRect& R1, TRect& R2);
void IntersectRects(const TRect& R1, const TRect& R2, TRect& R3);
void IntersectDRects(const TDRect& R1, const TDRect& R2, TDRect& R3);
// The result R3 stands in the middle of the list here, before the two widening distances.
void IntersectDRectsWidened(const TDRect& R1, const TDRect& R2, TDRect& R3, double DX, double DY);
void UnionRects(const TRect& R1, const TRect& R2, TRect& R3);
void UnionDRects(const TDRect& R1, const TDRect& R2, TDRect& R3);
bool ExtendRect(const TRect& R1, TRect& R2);
bool ExtendDRect(const TDRect& R1, TDRect& R2);
bool MoveDRectInside(const TDRect& Bounds, TDRect& R);

// --- map units and the index grid (Scale: map units per grid step) ---------------------
TDPoint I64PointToDPoint(const TI64Point& P, double Scale);
TI64Point DPointToI64Point(const TDPoint& P, double Scale);
TDRect I64RectToDRect(const TI64Rect& R, double Scale);
TDRect I64BoundsToDRect(const TI64Rect& R, double Scale);
TI64Rect DRectToI64Rect(const TDRect& R, double Scale);

// --- points against segments ------------------------------------------------------------
double DistanceToSegment(double X, double Y, double X1, double Y1, double X2, double Y2);
bool PointNearSegment(double X, double Y, double X1, double Y1, double X2, double Y2,
                      double Tolerance);
// Tolerance is a non-const reference, so it needs a variable and may come back changed. A caller
// that tests several segments against one limit should keep its own copy.
bool SnapToSegment(double X, double Y, double X0, double Y0, double X1, double Y1, double& FX,
                   double& FY, double& Tolerance);
bool SnapToSegmentT(double X, double Y, double X0, double Y0, double X1, double Y1, double& FX,
                    double& FY, double& T, double& Tolerance, bool ReturnDistance);
bool SnapToDLine(const TDPoint& P, const TDLine& Line, TDPoint& Foot, double& Tolerance,
                 bool ReturnDistance);

// --- segments against segments ----------------------------------------------------------
bool SegmentIntersection(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                         double X4, double Y4, double& X, double& Y, double& T1, double& T2);
bool IntersectDLinesExtended(const TDLine& Line1, const TDLine& Line2, TDPoint& P,
                             double Before1, double After1, double Before2, double After2);
bool IntersectDLinesAtAngle(const TDLine& Line1, const TDLine& Line2, TDPoint& P,
                            double Tolerance, double MinAngle);
bool SegmentsIntersect(const TILine& L1, const TILine& L2);
bool SegmentsWithinDistance(const TILine& L1, const TILine& L2, int32_t Width1, int32_t Width2,
                            int32_t Gap);

// --- segments against rectangles --------------------------------------------------------
bool SegmentIntersectsRect(const TILine& L, const TRect& R);
bool DLineIntersectsDRect(const TDLine& Line, const TDRect& R);
// TClippedLinesPointList::PutXY passes uninitialized flags and reads them after a true result, so
// both flags must be set whenever this returns true, and each point whenever its flag is true.
bool DLineRectCrossings(const TDLine& Line, const TDRect& R, bool& EntryFound, bool& ExitFound,
                        TDPoint& EntryPoint, TDPoint& ExitPoint);
bool LineRectParams(const TRect& R, double X0, double Y0, double DX, double DY, double& T1,
                    double& T2);

// --- angle at a vertex ------------------------------------------------------------------
double VertexAngle(double X1, double Y1, double X, double Y, double X2, double Y2);

}  // namespace tarvik
