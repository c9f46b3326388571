/*
 * Plane geometry on points, rectangles and segments, in device integers, scaled 64-bit integers
 * and doubles: distances, overlap and clipping of rectangles, snapping to a segment and crossings
 * of lines. It consists of free functions that keep no state, so results come back through return
 * values and reference parameters. The snapping and point-distance calls share one projection
 * routine, the two tolerant line crossings share a box check, and the integer segment tests share
 * an exact cross-product test. Crossing tests follow one path: bounding boxes reject cheaply, a
 * determinant weeds out parallel lines, then two parameters are checked against the segment's
 * range.
 */
#include "geometry/CompGeom.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace compgeom_detail {

// An absolute threshold applied to coordinates, squared lengths and determinants alike, so its
// meaning depends on the quantity: as a squared length, 1e-12 stands for a length of 1e-6.
constexpr double kSame = 1e-12;

inline bool NearZero(double V) { return std::fabs(V) < kSame; }

// Half to even, as the processor rounds by default.
inline int64_t RoundEven(double V) { return std::llrint(V); }

// The near-segment test shared by the point-against-segment routines; BoxFilter is false for
// DistanceToSegment, which has no tolerance to filter with.
inline bool NearSegment(double X, double Y, double X0, double Y0, double X1, double Y1,
                        double Tol, bool BoxFilter, double& FX, double& FY, double& T,
                        double& Dist) {
    // The box grown by Tol is a cheap first rejection; the perpendicular distance is still tested
    // below, because a point can lie in the box of a slanted segment and yet be far from it.
    if (BoxFilter) {
        if (X < std::min(X0, X1) - Tol || X > std::max(X0, X1) + Tol) return false;
        if (Y < std::min(Y0, Y1) - Tol || Y > std::max(Y0, Y1) + Tol) return false;
    }
    const double DX = X1 - X0, DY = Y1 - Y0;
    // S is the dot product of the segment with the vector from its start to the point. For
    // (0,0)-(10,0) and the point (3,4), S is 30 and L2 is 100, so T becomes 0.3 and the foot
    // (3,0).
    const double S = DX * (X - X0) + DY * (Y - Y0);
    // Only points whose foot falls on the segment are accepted. A point just past an end is
    // refused however close it is, so callers that care about end points must test them
    // separately.
    if (S < 0) return false;
    const double L2 = DX * DX + DY * DY;
    // Rejecting tiny segments here also keeps L2 away from zero in the divisions below.
    if (L2 < kSame || S > L2) return false;
    // K is the cross product, that is distance times segment length. Comparing squares postpones
    // the root until the point has passed: in the example above K is -40, and with Tol 5 the test
    // is 2500 < 1600, so the point stays and Dist is 40 / 10 = 4.
    const double K = DX * (Y0 - Y) - DY * (X0 - X);
    if (BoxFilter && L2 * Tol * Tol < K * K) return false;
    Dist = std::fabs(K) / std::sqrt(L2);
    // The outputs are first written here, after the last rejection, so a failed call leaves the
    // caller's foot and parameter as they were.
    T = S / L2;
    FX = X0 + DX * T;
    FY = Y0 + DY * T;
    return true;
}

}  // namespace compgeom_detail

using namespace compgeom_detail;

TPoint MakePoint(int32_t X, int32_t Y) { return TPoint{X, Y}; }
TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
    return TRect{Left, Top, Right, Bottom};
}
TDPoint DPoint(double X, double Y) { return TDPoint{X, Y}; }
TDRect DRect(double Left, double Top, double Right, double Bottom) {
    return TDRect(Left, Top, Right, Bottom);
}
TDLine DLineFromPoints(const TDPoint& P0, const TDPoint& P1) {
    return TDLine(P0.X, P0.Y, P1.X, P1.Y);
}
TDLine DLineFromXY(double X0, double Y0, double X1, double Y1) { return TDLine(X0, Y0, X1, Y1); }

void OffsetPoint(TPoint& P, int32_t DX, int32_t DY) {
    P.X += DX;
    P.Y += DY;
}

void NormalizeRect(TRect& R) {
    if (R.Right < R.Left) std::swap(R.Left, R.Right);
    if (R.Bottom < R.Top) std::swap(R.Top, R.Bottom);
}

void NormalizeDRect(TDRect& R) {
    // Written as "unless >=" so that a NaN side is swapped like the integer form never can be.
    if (!(R.Right >= R.Left)) std::swap(R.Left, R.Right);
    if (!(R.Bottom >= R.Top)) std::swap(R.Top, R.Bottom);
}

void ExpandRect(TRect& R, int32_t DX, int32_t DY) {
    R.Left -= DX;
    R.Right += DX;
    R.Top -= DY;
    R.Bottom += DY;
}

void ExpandDRect(TDRect& R, double DX, double DY) {
    R.Left -= DX;
    R.Right += DX;
    R.Top -= DY;
    R.Bottom += DY;
}

// Scales about the centre. Left and Right are both derived from the width taken beforehand, since
// Left is overwritten first: 10..20 with factor 2 has width 20 and centre 15, giving 5..25. Factor
// 1 returns early so that rounding cannot shift the sides.
void ScaleDRect(TDRect& R, double Factor) {
    if (Factor == 1) return;
    const double W = Factor * (R.Right - R.Left);
    R.Left = (R.Left + R.Right) / 2 - W / 2;
    R.Right = R.Left + W;
    const double H = Factor * (R.Bottom - R.Top);
    R.Top = (R.Top + R.Bottom) / 2 - H / 2;
    R.Bottom = R.Top + H;
}

// The result is signed: a rectangle with one pair of sides reversed has a negative area, whereas
// I64RectArea takes the absolute value of each side.
double DRectArea(const TDRect& R) { return (R.Right - R.Left) * (R.Bottom - R.Top); }

int64_t I64RectArea(const TI64Rect& R) {
    const int64_t W = R.Right - R.Left, H = R.Bottom - R.Top;
    return (W < 0 ? -W : W) * (H < 0 ? -H : H);
}

double DistanceXY(double X1, double Y1, double X2, double Y2) { return std::hypot(X2 - X1, Y2 - Y1); }
double PointDistance(const TPoint& P1, const TPoint& P2) {
    // The first operand is made double before subtracting, so far-apart 32-bit coordinates cannot
    // overflow.
    return std::hypot(double(P2.X) - P1.X, double(P2.Y) - P1.Y);
}
double DPointDistance(const TDPoint& P1, const TDPoint& P2) { return std::hypot(P2.X - P1.X, P2.Y - P1.Y); }
double DPointDistanceSqr(const TDPoint& P1, const TDPoint& P2) {
    const double DX = P2.X - P1.X, DY = P2.Y - P1.Y;
    return DX * DX + DY * DY;
}
// The sum of squares is formed in 64-bit integers before the root, which holds for differences up
// to about 1.7e9 on each axis.
double I64Point3Distance(const TI64Point3& A, const TI64Point3& B) {
    const int64_t DX = B.X - A.X, DY = B.Y - A.Y, DZ = B.Z - A.Z;
    return std::sqrt(double(DX * DX + DY * DY + DZ * DZ));
}
double DotProduct3(double Ax, double Ay, double Az, double Bx, double By, double Bz) {
    return Ax * Bx + Ay * By + Az * Bz;
}
long double DotProduct2E(const TEPoint& A, const TEPoint& B) { return A.X * B.X + A.Y * B.Y; }

// The two axis tests avoid the squares for distant points and also make a negative Distance match
// nothing; its square alone would be positive and could let points through.
bool XYWithinDistance(double X1, double Y1, double X2, double Y2, double Distance) {
    const double DX = X1 - X2, DY = Y1 - Y2;
    return std::fabs(DX) <= Distance && std::fabs(DY) <= Distance &&
           DX * DX + DY * DY <= Distance * Distance;
}
bool DPointsNear(const TDPoint& P1, const TDPoint& P2, double DX, double DY) {
    return std::fabs(P1.X - P2.X) <= DX && std::fabs(P1.Y - P2.Y) <= DY;
}
bool SamePoint(const TPoint& P1, const TPoint& P2) { return P1.X == P2.X && P1.Y == P2.Y; }
bool SameDPoint(const TDPoint& P1, const TDPoint& P2) {
    return NearZero(P1.X - P2.X) && NearZero(P1.Y - P2.Y);
}

// Right and Bottom are excluded, so of two rectangles sharing an edge only one claims a point on
// it. The double versions DPointInDRect and XYInDRect include all four edges.
bool PointInRect(const TPoint& P, const TRect& R) {
    return R.Left <= P.X && P.X < R.Right && R.Top <= P.Y && P.Y < R.Bottom;
}
bool DPointInDRect(const TDPoint& P, const TDRect& R) {
    return R.Left <= P.X && P.X <= R.Right && R.Top <= P.Y && P.Y <= R.Bottom;
}
bool XYInDRect(const TDRect& R, double X, double Y) {
    return R.Left <= X && X <= R.Right && R.Top <= Y && Y <= R.Bottom;
}
bool DPointNearDRect(const TDPoint& P, const TDRect& R, double Margin) {
    return DPointNearDRect(P, R, Margin, Margin);
}
// Half-open like the integer test, even with zero margins: a point exactly on Right + DX is
// outside, while one on Left - DX is inside.
bool DPointNearDRect(const TDPoint& P, const TDRect& R, double DX, double DY) {
    return R.Left - DX <= P.X && P.X < R.Right + DX && R.Top - DY <= P.Y && P.Y < R.Bottom + DY;
}
// Edges count, so rectangles that merely touch overlap, although PointInRect would not place a
// point of the shared right edge in the left one.
bool RectsOverlap(const TRect& R1, const TRect& R2) {
    return R2.Right >= R1.Left && R2.Bottom >= R1.Top && R1.Right >= R2.Left && R1.Bottom >= R2.Top;
}
bool DRectsOverlap(const TDRect& R1, const TDRect& R2, double Margin) {
    return DRectsOverlap(R1, R2, Margin, Margin);
}
// The margin is the largest gap allowed between the two rectangles, applied once and not per
// rectangle: 0..10 and 12..20 meet with DX 2, because 10 >= 12 - 2.
bool DRectsOverlap(const TDRect& R1, const TDRect& R2, double DX, double DY) {
    return R2.Right >= R1.Left - DX && R2.Bottom >= R1.Top - DY && R1.Right >= R2.Left - DX &&
           R1.Bottom >= R2.Top - DY;
}
bool RectInsideRect(const TRect& R1, const TRect& R2) {
    return R1.Left >= R2.Left && R1.Top >= R2.Top && R1.Right <= R2.Right && R1.Bottom <= R2.Bottom;
}
bool DRectInsideDRect(const TDRect& R1, const TDRect& R2) {
    return R1.Left >= R2.Left && R1.Top >= R2.Top && R1.Right <= R2.Right && R1.Bottom <= R2.Bottom;
}
// Empty means that all four sides are zero, not that the area is zero: a rectangle shrunk to the
// point (5,5) is not empty. The unions and extensions below rely on this to recognise a rectangle
// that has not collected anything yet.
bool DRectIsEmpty(const TDRect& R) {
    return NearZero(R.Left) && NearZero(R.Top) && NearZero(R.Right) && NearZero(R.Bottom);
}
bool RectIsEmpty(const TRect& R) { return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0; }

// Cuts R2 down to R1. When they do not overlap R2 keeps its old value, so the return value must be
// checked; rectangles that only touch give true and an R2 of zero width or height.
bool ClipRectToRect(const TRect& R1, TRect& R2) {
    if (!RectsOverlap(R1, R2)) return false;
    R2.Left = std::max(R2.Left, R1.Left);
    R2.Right = std::min(R2.Right, R1.Right);
    R2.Top = std::max(R2.Top, R1.Top);
    R2.Bottom = std::min(R2.Bottom, R1.Bottom);
    return true;
}

void IntersectRects(const TRect& R1, const TRect& R2, TRect& R3) {
    R3 = TRect{std::max(R1.Left, R2.Left), std::max(R1.Top, R2.Top), std::min(R1.Right, R2.Right),
               std::min(R1.Bottom, R2.Bottom)};
    if (R3.Right < R3.Left || R3.Bottom < R3.Top) R3 = TRect{};
}

void IntersectDRects(const TDRect& R1, const TDRect& R2, TDRect& R3) {
    R3 = TDRect(std::max(R1.Left, R2.Left), std::max(R1.Top, R2.Top), std::min(R1.Right, R2.Right),
                std::min(R1.Bottom, R2.Bottom));
    // Written as a negated test so that a NaN left in a side also leads to the default rectangle,
    // as disjoint input does.
    if (!(R3.Right >= R3.Left && R3.Bottom >= R3.Top)) R3 = TDRect();
}

// On each side R1's edge is taken if it lies inside R2 grown by the margin, otherwise R2's edge,
// and the chosen edge is then moved outward by the margin. With R2.Left 10 and DX 2, R1.Left 9
// gives 7 and R1.Left 5 gives 8, so the result can reach past R2 by up to twice the margin.
void IntersectDRectsWidened(const TDRect& R1, const TDRect& R2, TDRect& R3, double DX, double DY) {
    TDRect R;
    R.Left = R1.Left >= R2.Left - DX ? R1.Left - DX : R2.Left - DX;
    R.Right = R1.Right <= R2.Right + DX ? R1.Right + DX : R2.Right + DX;
    R.Top = R1.Top >= R2.Top - DY ? R1.Top - DY : R2.Top - DY;
    R.Bottom = R1.Bottom <= R2.Bottom + DY ? R1.Bottom + DY : R2.Bottom + DY;
    if (!(R.Right >= R.Left && R.Bottom >= R.Top)) R = TDRect();
    R3 = R;
}

// An all-zero input is ignored instead of pulling the result to the origin, so the union of an
// empty and a filled rectangle is the filled one.
void UnionRects(const TRect& R1, const TRect& R2, TRect& R3) {
    if (RectIsEmpty(R1)) {
        R3 = R2;
        return;
    }
    R3 = R1;
    if (RectIsEmpty(R2)) return;
    R3.Left = std::min(R3.Left, R2.Left);
    R3.Top = std::min(R3.Top, R2.Top);
    R3.Right = std::max(R3.Right, R2.Right);
    R3.Bottom = std::max(R3.Bottom, R2.Bottom);
}

void UnionDRects(const TDRect& R1, const TDRect& R2, TDRect& R3) {
    if (DRectIsEmpty(R1)) {
        R3 = R2;
        return;
    }
    // The union is built in a local copy, so R3 may be the same object as R1 or R2.
    TDRect R = R1;
    if (!DRectIsEmpty(R2)) {
        if (R2.Left < R.Left) R.Left = R2.Left;
        if (R2.Top < R.Top) R.Top = R2.Top;
        if (R2.Right > R.Right) R.Right = R2.Right;
        if (R2.Bottom > R.Bottom) R.Bottom = R2.Bottom;
    }
    R3 = R;
}

// Grows R2 to cover R1 and reports whether a side moved. An empty R2 simply takes over R1 and
// gives true, even if R1 is empty too; the test on R2 comes first for that reason.
bool ExtendRect(const TRect& R1, TRect& R2) {
    if (RectIsEmpty(R2)) {
        R2 = R1;
        return true;
    }
    if (RectIsEmpty(R1)) return false;
    bool Moved = false;
    if (R1.Left < R2.Left) { R2.Left = R1.Left; Moved = true; }
    if (R1.Top < R2.Top) { R2.Top = R1.Top; Moved = true; }
    if (R1.Right > R2.Right) { R2.Right = R1.Right; Moved = true; }
    if (R1.Bottom > R2.Bottom) { R2.Bottom = R1.Bottom; Moved = true; }
    return Moved;
}

bool ExtendDRect(const TDRect& R1, TDRect& R2) {
    if (DRectIsEmpty(R2)) {
        R2 = R1;
        return true;
    }
    if (DRectIsEmpty(R1)) return false;
    bool Moved = false;
    if (R1.Left < R2.Left) { R2.Left = R1.Left; Moved = true; }
    if (R1.Top < R2.Top) { R2.Top = R1.Top; Moved = true; }
    if (R1.Right > R2.Right) { R2.Right = R1.Right; Moved = true; }
    if (R1.Bottom > R2.Bottom) { R2.Bottom = R1.Bottom; Moved = true; }
    return Moved;
}

namespace compgeom_detail {
// Shifts a span into bounds, keeping its width W where it fits: in 0..10, the span 8..15 becomes
// 3..10. The last step handles spans wider than the bounds: -5..20 goes to 0..25, then -15..10,
// and pinning Min cuts it to 0..10. The steps must stay in this order, or Min would not be the
// side corrected last.
inline bool MoveSpanInside(double BMin, double BMax, double& Min, double& Max) {
    bool Moved = false;
    const double W = Max - Min;
    if (BMin > Min) {
        Min = BMin;
        Max = BMin + W;
        Moved = true;
    }
    if (Max > BMax) {
        Max = BMax;
        Min = BMax - W;
        Moved = true;
    }
    if (Min < BMin) {
        Min = BMin;
        Moved = true;
    }
    return Moved;
}
}  // namespace compgeom_detail

bool MoveDRectInside(const TDRect& Bounds, TDRect& R) {
    // Both axes are moved before the results are combined; calling the helper inside the || would
    // skip Y whenever X moved.
    const bool MX = MoveSpanInside(Bounds.Left, Bounds.Right, R.Left, R.Right);
    const bool MY = MoveSpanInside(Bounds.Top, Bounds.Bottom, R.Top, R.Bottom);
    return MX || MY;
}

TDPoint I64PointToDPoint(const TI64Point& P, double Scale) { return TDPoint{P.X * Scale, P.Y * Scale}; }
// Scale is the size of one integer step and must not be zero. With Scale 0.01, 1.234 becomes 123,
// which I64PointToDPoint turns back into 1.23. Exact halves go to the even neighbour: 2.5 to 2,
// 3.5 to 4.
TI64Point DPointToI64Point(const TDPoint& P, double Scale) {
    return TI64Point{RoundEven(P.X / Scale), RoundEven(P.Y / Scale)};
}
TDRect I64RectToDRect(const TI64Rect& R, double Scale) {
    return TDRect(R.Left * Scale, R.Top * Scale, R.Right * Scale, R.Bottom * Scale);
}
TDRect I64BoundsToDRect(const TI64Rect& R, double Scale) { return I64RectToDRect(R, Scale); }
// Each side is rounded on its own, so the width can change by up to one step: with Scale 1,
// 0.6..2.4 becomes 1..2.
TI64Rect DRectToI64Rect(const TDRect& R, double Scale) {
    return TI64Rect(RoundEven(R.Left / Scale), RoundEven(R.Top / Scale), RoundEven(R.Right / Scale),
                    RoundEven(R.Bottom / Scale));
}

// Gives the perpendicular distance, or 1e10 when the foot lies off the segment or the segment is
// too short. For (0,0)-(10,0) the point (12,0) yields 1e10, not 2, so the result serves to find
// the nearest segment but is no distance to its ends.
double DistanceToSegment(double X, double Y, double X1, double Y1, double X2, double Y2) {
    double FX, FY, T, Dist;
    if (!NearSegment(X, Y, X1, Y1, X2, Y2, 0, false, FX, FY, T, Dist)) return 1e10;
    return Dist;
}

bool PointNearSegment(double X, double Y, double X1, double Y1, double X2, double Y2,
                      double Tolerance) {
    double FX, FY, T, Dist;
    return NearSegment(X, Y, X1, Y1, X2, Y2, Tolerance, true, FX, FY, T, Dist);
}

// Tolerance goes in as the search radius and comes out as the distance found. Passing the same
// variable for one segment after another therefore narrows the search, and the last hit is the
// closest.
bool SnapToSegment(double X, double Y, double X0, double Y0, double X1, double Y1, double& FX,
                   double& FY, double& Tolerance) {
    double T, Dist;
    if (!NearSegment(X, Y, X0, Y0, X1, Y1, Tolerance, true, FX, FY, T, Dist)) return false;
    Tolerance = Dist;
    return true;
}

// Also returns the position along the segment, 0 at the start and 1 at the end. Without
// ReturnDistance the radius stays unchanged, so later calls search as widely as the first.
bool SnapToSegmentT(double X, double Y, double X0, double Y0, double X1, double Y1, double& FX,
                    double& FY, double& T, double& Tolerance, bool ReturnDistance) {
    double Dist;
    if (!NearSegment(X, Y, X0, Y0, X1, Y1, Tolerance, true, FX, FY, T, Dist)) return false;
    if (ReturnDistance) Tolerance = Dist;
    return true;
}

bool SnapToDLine(const TDPoint& P, const TDLine& Line, TDPoint& Foot, double& Tolerance,
                 bool ReturnDistance) {
    double T;
    return SnapToSegmentT(P.X, P.Y, Line.X0, Line.Y0, Line.X1, Line.Y1, Foot.X, Foot.Y, T,
                          Tolerance, ReturnDistance);
}

// Solves P1 + T1 * D1 = P3 + T2 * D2 by cross products. For (0,0)-(4,4) and (0,4)-(4,0), D is -32
// and both numerators are -16, so T1 and T2 are 0.5 and the crossing is (2,2). Parallel segments
// give false even when they lie on each other, and the outputs are set only on success.
bool SegmentIntersection(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                         double X4, double Y4, double& X, double& Y, double& T1, double& T2) {
    if (std::max(X1, X2) < std::min(X3, X4) || std::max(X3, X4) < std::min(X1, X2)) return false;
    if (std::max(Y1, Y2) < std::min(Y3, Y4) || std::max(Y3, Y4) < std::min(Y1, Y2)) return false;
    const double D1X = X2 - X1, D1Y = Y2 - Y1, D2X = X4 - X3, D2Y = Y4 - Y3;
    const double D = D1X * D2Y - D2X * D1Y;
    if (std::fabs(D) < kSame) return false;
    const double Nt = D2X * (Y1 - Y3) - D2Y * (X1 - X3);
    const double Nu = D1X * (Y1 - Y3) - D1Y * (X1 - X3);
    // The ranges are checked on the numerators before dividing, and a negative D turns them round,
    // hence two branches. The slack accepts segments that just touch at an end, so T1 and T2 can
    // fall a trace outside 0..1.
    if (D > 0) {
        if (Nt < -kSame || Nt > D + kSame || Nu < -kSame || Nu > D + kSame) return false;
    } else {
        if (Nt < D - kSame || Nt > kSame || Nu < D - kSame || Nu > kSame) return false;
    }
    T1 = Nt / D;
    T2 = Nu / D;
    X = X1 + (X2 - X1) * T1;
    Y = Y1 + (Y2 - Y1) * T1;
    return true;
}

namespace compgeom_detail {
// The interval a segment covers on one axis when extended by Before at its start and After at
// its end.
inline void ExtendedSpan(double A0, double A1, double Before, double After, double& Lo, double& Hi) {
    // Before belongs to the start and After to the end, so they change places when the segment
    // runs backwards: from 10 to 4 with Before 1 and After 3 the span is 1..11.
    if (A0 <= A1) {
        Lo = A0 - Before;
        Hi = A1 + After;
    } else {
        Lo = A1 - After;
        Hi = A0 + Before;
    }
}

// The full extension is added on both axes, which makes the box larger than the extended segment
// needs when it is slanted. A hit is thus only a reason to go on to the exact test.
inline bool ExtendedBoxesMeet(const TDLine& L1, const TDLine& L2, double B1, double A1, double B2,
                              double A2) {
    double Lo1, Hi1, Lo2, Hi2;
    ExtendedSpan(L1.X0, L1.X1, B1, A1, Lo1, Hi1);
    ExtendedSpan(L2.X0, L2.X1, B2, A2, Lo2, Hi2);
    if (Hi1 < Lo2 || Hi2 < Lo1) return false;
    ExtendedSpan(L1.Y0, L1.Y1, B1, A1, Lo1, Hi1);
    ExtendedSpan(L2.Y0, L2.Y1, B2, A2, Lo2, Hi2);
    return !(Hi1 < Lo2 || Hi2 < Lo1);
}
}  // namespace compgeom_detail

bool IntersectDLinesExtended(const TDLine& Line1, const TDLine& Line2, TDPoint& P, double Before1,
                             double After1, double Before2, double After2) {
    if (!ExtendedBoxesMeet(Line1, Line2, Before1, After1, Before2, After2)) return false;
    const double D1X = Line1.X1 - Line1.X0, D1Y = Line1.Y1 - Line1.Y0;
    const double D2X = Line2.X1 - Line2.X0, D2Y = Line2.Y1 - Line2.Y0;
    double D = D1X * D2Y - D2X * D1Y;
    if (std::fabs(D) < kSame) return false;
    const double Len1 = std::hypot(D1X, D1Y), Len2 = std::hypot(D2X, D2Y);
    // Len2 needs no check of its own: a zero-length line would have made D zero and been rejected
    // above.
    if (Len1 < kSame) return false;
    double Nt = D2X * (Line1.Y0 - Line2.Y0) - D2Y * (Line1.X0 - Line2.X0);
    double Nu = D1X * (Line1.Y0 - Line2.Y0) - D1Y * (Line1.X0 - Line2.X0);
    // T is taken before the signs are changed; the quotient is the same either way. Making D
    // positive afterwards lets one pair of range tests serve both orientations.
    const double T = Nt / D;
    if (D < 0) {
        D = -D;
        Nt = -Nt;
        Nu = -Nu;
    }
    // The extensions are lengths, while Nt / D is a fraction of the line, so they are divided by
    // the line's length: on a line of length 10, Before1 = 2 admits T down to -0.2.
    if (Nt < -Before1 / Len1 * D || Nt > D + After1 / Len1 * D) return false;
    if (Nu < -Before2 / Len2 * D || Nu > D + After2 / Len2 * D) return false;
    P = TDPoint{Line1.X0 + D1X * T, Line1.Y0 + D1Y * T};
    return true;
}

// Like IntersectDLinesExtended with one tolerance at all four ends, but crossings flatter than
// MinAngle, in radians, are refused. The angle is the one between undirected lines, 0 to a right
// angle, so directions 150 degrees apart count as 30.
bool IntersectDLinesAtAngle(const TDLine& Line1, const TDLine& Line2, TDPoint& P, double Tolerance,
                            double MinAngle) {
    if (!ExtendedBoxesMeet(Line1, Line2, Tolerance, Tolerance, Tolerance, Tolerance)) return false;
    const double D1X = Line1.X1 - Line1.X0, D1Y = Line1.Y1 - Line1.Y0;
    const double D2X = Line2.X1 - Line2.X0, D2Y = Line2.Y1 - Line2.Y0;
    const double L1 = std::hypot(D1X, D1Y), L2 = std::hypot(D2X, D2Y);
    if (L1 * L2 < kSame) return false;
    const double D = D1X * D2Y - D2X * D1Y;
    // Rounding can carry the sine slightly past 1 for perpendicular lines; asin would then return
    // NaN, so the value is clamped first.
    const double S = std::clamp(D / (L1 * L2), -1.0, 1.0);
    // A MinAngle of zero lets parallel lines through here, which is why D is tested separately
    // before it is used as a divisor.
    if (MinAngle > std::fabs(std::asin(S))) return false;
    if (D == 0) return false;  // parallel lines have no crossing to report
    const double T = (D2X * (Line1.Y0 - Line2.Y0) - D2Y * (Line1.X0 - Line2.X0)) / D;
    const double U = (D1X * (Line1.Y0 - Line2.Y0) - D1Y * (Line1.X0 - Line2.X0)) / D;
    if (T < -Tolerance / L1 || T > 1 + Tolerance / L1) return false;
    if (U < -Tolerance / L2 || U > 1 + Tolerance / L2) return false;
    P = TDPoint{Line1.X0 + D1X * T, Line1.Y0 + D1Y * T};
    return true;
}

namespace compgeom_detail {
// Device coordinates are 32-bit, so differences need 33 bits and their products 66: the exact
// comparisons are made in 128-bit integers.
using I128 = __int128;

// The exact counterpart of SegmentIntersection: no tolerance and no division, only the numerators
// compared with 0 and D. Touching at an end counts as a crossing; parallel segments, overlapping
// ones included, do not.
inline bool IntCross(const TILine& L1, const TILine& L2) {
    const int64_t D1X = int64_t(L1.X1) - L1.X0, D1Y = int64_t(L1.Y1) - L1.Y0;
    const int64_t D2X = int64_t(L2.X1) - L2.X0, D2Y = int64_t(L2.Y1) - L2.Y0;
    const I128 D = I128(D1X) * D2Y - I128(D2X) * D1Y;
    if (D == 0) return false;
    const int64_t OX = int64_t(L1.X0) - L2.X0, OY = int64_t(L1.Y0) - L2.Y0;
    const I128 Nt = I128(D2X) * OY - I128(D2Y) * OX;
    const I128 Nu = I128(D1X) * OY - I128(D1Y) * OX;
    if (D > 0) return Nt >= 0 && Nt <= D && Nu >= 0 && Nu <= D;
    return Nt <= 0 && Nt >= D && Nu <= 0 && Nu >= D;
}

// End point E against segment L within T; E must already lie in L's grown box.
inline bool IntEndNear(const TILine& L, int64_t EX, int64_t EY, int64_t T) {
    const int64_t DX = int64_t(L.X1) - L.X0, DY = int64_t(L.Y1) - L.Y0;
    const int64_t WX = EX - L.X0, WY = EY - L.Y0;
    const I128 S = I128(DX) * WX + I128(DY) * WY;
    const I128 Len2 = I128(DX) * DX + I128(DY) * DY;
    const I128 T2 = I128(T) * T;
    if (S < 0) return I128(WX) * WX + I128(WY) * WY < T2;
    if (S > Len2) {
        const int64_t VX = EX - L.X1, VY = EY - L.Y1;
        return I128(VX) * VX + I128(VY) * VY < T2;
    }
    const I128 C = I128(DX) * WY - I128(DY) * WX;
    const I128 Limit = I128(1) << 62;
    const I128 AbsC = C < 0 ? -C : C;
    // With all three values below 2^62 the products stay below 2^124 and fit the 128-bit type;
    // larger values would overflow when squared.
    if (AbsC < Limit && T2 < Limit && Len2 < Limit) return T2 * Len2 >= C * C;
    // Only segments far beyond any device size get here; long double keeps 64 bits.
    const long double Cl = static_cast<long double>(C);
    return static_cast<long double>(T2) * static_cast<long double>(Len2) >= Cl * Cl;
}

inline bool InGrownBox(const TILine& L, int64_t X, int64_t Y, int64_t Grow) {
    return X >= int64_t(std::min(L.X0, L.X1)) - Grow && X <= int64_t(std::max(L.X0, L.X1)) + Grow &&
           Y >= int64_t(std::min(L.Y0, L.Y1)) - Grow && Y <= int64_t(std::max(L.Y0, L.Y1)) + Grow;
}
}  // namespace compgeom_detail

bool SegmentsIntersect(const TILine& L1, const TILine& L2) {
    if (std::max(L1.X0, L1.X1) < std::min(L2.X0, L2.X1) || std::max(L2.X0, L2.X1) < std::min(L1.X0, L1.X1))
        return false;
    if (std::max(L1.Y0, L1.Y1) < std::min(L2.Y0, L2.Y1) || std::max(L2.Y0, L2.Y1) < std::min(L1.Y0, L1.Y1))
        return false;
    return IntCross(L1, L2);
}

// Tests whether the centre lines come within Width1 + Width2 + Gap of each other. The shortest
// distance between two segments that do not cross always involves an end point, so four end-point
// tests and one crossing test cover the cases.
bool SegmentsWithinDistance(const TILine& L1, const TILine& L2, int32_t Width1, int32_t Width2,
                            int32_t Gap) {
    const int64_t T = int64_t(Width1) + Width2 + Gap;
    // The gap between the two X spans, negative when they overlap: 0..10 and 15..20 give max(5,
    // -20) = 5. A gap above T on one axis already rules the pair out.
    const int64_t GapX = std::max(int64_t(std::min(L2.X0, L2.X1)) - std::max(L1.X0, L1.X1),
                                  int64_t(std::min(L1.X0, L1.X1)) - std::max(L2.X0, L2.X1));
    const int64_t GapY = std::max(int64_t(std::min(L2.Y0, L2.Y1)) - std::max(L1.Y0, L1.Y1),
                                  int64_t(std::min(L1.Y0, L1.Y1)) - std::max(L2.Y0, L2.Y1));
    if (GapX > T || GapY > T) return false;
    // End points are looked for in the other segment's box grown by the whole distance: a
    // smaller box would miss end points that the distance test itself accepts.
    for (const TPoint& E : {L2.P0, L2.P1})
        if (InGrownBox(L1, E.X, E.Y, T) && IntEndNear(L1, E.X, E.Y, T)) return true;
    for (const TPoint& E : {L1.P0, L1.P1})
        if (InGrownBox(L2, E.X, E.Y, T) && IntEndNear(L2, E.X, E.Y, T)) return true;
    // Still needed after the end points: two long segments can cross in the middle with all their
    // ends farther away than T.
    return IntCross(L1, L2);
}

bool SegmentIntersectsRect(const TILine& L, const TRect& R) {
    const int64_t MinX = std::min(L.X0, L.X1), MaxX = std::max(L.X0, L.X1);
    const int64_t MinY = std::min(L.Y0, L.Y1), MaxY = std::max(L.Y0, L.Y1);
    if (MaxX < R.Left || MinX > R.Right || MaxY < R.Top || MinY > R.Bottom) return false;
    auto Inside = [&](int64_t X, int64_t Y) {
        return X >= R.Left && X <= R.Right && Y >= R.Top && Y <= R.Bottom;
    };
    // With one end inside the answer is known. Otherwise the segment has to cut a side, which the
    // loops look for, since overlapping boxes alone would also accept a diagonal that passes
    // outside a corner.
    if (Inside(L.X0, L.Y0) || Inside(L.X1, L.Y1)) return true;
    const int64_t DX = int64_t(L.X1) - L.X0, DY = int64_t(L.Y1) - L.Y0;
    if (DX != 0) {
        for (int64_t EX : {int64_t(R.Left), int64_t(R.Right)}) {
            if (EX < MinX || EX > MaxX) continue;
            // The division drops the fraction, which moves the crossing by less than one unit
            // towards the start's Y. Skipping sides outside MinX..MaxX keeps the crossing on the
            // segment itself.
            const int64_t Y = L.Y0 + DY * (EX - L.X0) / DX;
            if (Y >= R.Top && Y <= R.Bottom) return true;
        }
    }
    if (DY != 0) {
        for (int64_t EY : {int64_t(R.Top), int64_t(R.Bottom)}) {
            if (EY < MinY || EY > MaxY) continue;
            const int64_t X = L.X0 + DX * (EY - L.Y0) / DY;
            if (X >= R.Left && X <= R.Right) return true;
        }
    }
    return false;
}

bool DLineIntersectsDRect(const TDLine& Line, const TDRect& R) {
    const double MinX = std::min(Line.X0, Line.X1), MaxX = std::max(Line.X0, Line.X1);
    const double MinY = std::min(Line.Y0, Line.Y1), MaxY = std::max(Line.Y0, Line.Y1);
    if (MaxX < R.Left || MinX > R.Right || MaxY < R.Top || MinY > R.Bottom) return false;
    if (XYInDRect(R, Line.X0, Line.Y0) || XYInDRect(R, Line.X1, Line.Y1)) return true;
    const double DX = Line.X1 - Line.X0, DY = Line.Y1 - Line.Y0;
    if (DX != 0) {
        for (double EX : {R.Left, R.Right}) {
            if (EX < MinX || EX > MaxX) continue;
            const double Y = Line.Y0 + DY * (EX - Line.X0) / DX;
            if (Y >= R.Top && Y <= R.Bottom) return true;
        }
    }
    if (DY != 0) {
        for (double EY : {R.Top, R.Bottom}) {
            if (EY < MinY || EY > MaxY) continue;
            const double X = Line.X0 + DX * (EY - Line.Y0) / DY;
            if (X >= R.Left && X <= R.Right) return true;
        }
    }
    return false;
}

// Finds where a directed line enters and leaves the rectangle. For (-5,5)-(15,5) and 0..10 on both
// axes, entry is (0,5) and exit (10,5). False means no crossing, which is also the answer for a
// line wholly inside, and a point whose flag stays false is not written.
bool DLineRectCrossings(const TDLine& Line, const TDRect& R, bool& EntryFound, bool& ExitFound,
                        TDPoint& EntryPoint, TDPoint& ExitPoint) {
    EntryFound = false;
    ExitFound = false;
    const double X0 = Line.X0, Y0 = Line.Y0, X1 = Line.X1, Y1 = Line.Y1;
    const double MinX = std::min(X0, X1), MaxX = std::max(X0, X1);
    const double MinY = std::min(Y0, Y1), MaxY = std::max(Y0, Y1);
    if (MaxX < R.Left || MinX > R.Right || MaxY < R.Top || MinY > R.Bottom) return false;
    const double DX = X1 - X0, DY = Y1 - Y0;
    auto Store = [&](bool Entry, double X, double Y) {
        if (Entry) {
            EntryPoint = TDPoint{X, Y};
            EntryFound = true;
        } else {
            ExitPoint = TDPoint{X, Y};
            ExitFound = true;
        }
    };
    // The box test above ensures that the line also reaches R.Left or beyond, so DX is not zero
    // here; the other three sides rest on the same argument. A start beyond the side makes the
    // crossing an entry, otherwise it is an exit.
    if (MinX < R.Left) {
        const double Y = Y0 + DY * (R.Left - X0) / DX;
        if (R.Top <= Y && Y <= R.Bottom) Store(X0 < R.Left, R.Left, Y);
    }
    if (MaxX > R.Right) {
        const double Y = Y0 + DY * (R.Right - X0) / DX;
        if (R.Top <= Y && Y <= R.Bottom) Store(!(X0 <= R.Right), R.Right, Y);
    }
    if (MinY < R.Top) {
        const double X = X0 + DX * (R.Top - Y0) / DY;
        if (R.Left <= X && X <= R.Right) Store(Y0 < R.Top, X, R.Top);
    }
    if (MaxY > R.Bottom) {
        const double X = X0 + DX * (R.Bottom - Y0) / DY;
        if (R.Left <= X && X <= R.Right) Store(!(Y0 <= R.Bottom), X, R.Bottom);
    }
    return EntryFound || ExitFound;
}

// Treats the line as infinite, with points (X0 + T * DX, Y0 - T * DY): DY counts against the Y
// axis. From (5,5) with direction (1,0) and 0..10 on both axes, T1 is -5 and T2 is 5. The order
// follows the sides tested, left first, so direction (-1,0) gives 5 and then -5.
bool LineRectParams(const TRect& R, double X0, double Y0, double DX, double DY, double& T1,
                    double& T2) {
    double Found[4];
    int Count = 0;
    if (std::fabs(DX) > kSame) {
        for (double EX : {double(R.Left), double(R.Right)}) {
            const double T = (EX - X0) / DX;
            const double Y = Y0 - T * DY;
            if (Y >= R.Top - kSame && Y <= R.Bottom + kSame) Found[Count++] = T;
        }
    }
    if (std::fabs(DY) > kSame) {
        for (double EY : {double(R.Top), double(R.Bottom)}) {
            const double T = (Y0 - EY) / DY;
            const double X = X0 + T * DX;
            if (X >= R.Left - kSame && X <= R.Right + kSame) Found[Count++] = T;
        }
    }
    if (Count == 0) return false;
    T1 = Found[0];
    for (int I = 1; I < Count; ++I) {
        // A line through a corner is found on two sides with the same parameter, so the second
        // value must differ from the first. A line that only touches a corner therefore returns
        // false, though T1 has been set.
        if (std::fabs(Found[I] - T1) > kSame) {
            T2 = Found[I];
            return true;
        }
    }
    return false;
}

// The signed angle at (X, Y) from the arm to point 1 to the arm to point 2, within -pi..pi: arms
// to (1,0) and (0,1) from the origin give pi/2, swapped -pi/2. A straight run has magnitude pi and
// a fold back onto itself 0. If a neighbour coincides with the vertex, both products are zero and
// the result is pi/2.
double VertexAngle(double X1, double Y1, double X, double Y, double X2, double Y2) {
    const double AX = X1 - X, AY = Y1 - Y, BX = X2 - X, BY = Y2 - Y;
    const double Dot = AX * BX + AY * BY;
    const double Cross = AX * BY - AY * BX;
    // A right angle keeps the sign of its turn: buffers choose the inner or outer side by it.
    if (std::fabs(Dot) < 1e-100) return Cross < 0 ? -M_PI / 2 : M_PI / 2;
    return std::atan2(Cross, Dot);
}

}  // namespace tarvik
