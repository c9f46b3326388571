// Multi-part lines: a coordinate list whose points are cut into consecutive parts, each an
// open polyline, with the interactive building of a part (a trailing temporary point that
// follows the pointer, a part that can be suspended and taken up again, undo across parts).
//
// Invariants: the points of completed part k are the FParts[k] points that follow those of
// parts 0..k-1; the open part is the last FPartPointCount points and belongs to no entry of
// FParts; sum(FParts) + FPartPointCount == PointCount(), except for a list of one point with no
// part (a degenerate line that the geometry record writes as a point). Every operation that
// restructures the list builds a fresh list and Assigns it, so the change event fires once.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

class TLinesCoordList;

// A collection of coordinate lists of one class, made by splitting a list; the caller that
// receives one owns it and, through it, its items.
using TCoordListClass = TCoordList* (*)(ICoordMeasure* Projection, double Accuracy);
template <typename T>
TCoordListClass CoordListClassOf() {
    return [](ICoordMeasure* P, double A) -> TCoordList* { return new T(P, A); };
}

class TPartList : public TCollection {
public:
    TPartList(TCoordListClass ClassType, ICoordMeasure* Projection, double Accuracy)
        : FClassType(ClassType), FProjection(Projection), FAccuracy(Accuracy) {}
    std::string ClassName() const override { return "TPartList"; }
    // A new, empty item with the collection's coordinate system and accuracy.
    TCoordList* Add();
    TCoordList* GetItem(int32_t Index) const { return static_cast<TCoordList*>(TCollection::GetItem(Index)); }
    TCoordList* operator[](int32_t Index) const { return GetItem(Index); }

private:
    TCoordListClass FClassType;
    ICoordMeasure* FProjection;
    double FAccuracy;
};

class TLinesCoordList : public TCoordList {
public:
    TLinesCoordList(ICoordMeasure* Projection, double Accuracy) : TCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TLinesCoordList"; }

    int32_t PartCount() const { return int32_t(FParts.size()); }
    const int32_t* Parts() const { return FParts.data(); }
    const int32_t* LineParts() const { return FParts.data(); }
    int32_t PartPointCount() const { return FPartPointCount; }
    bool LastIsTemp() const { return FLastIsTemp; }
    bool PartSuspended() const { return FPartSuspended; }
    double PartDistance() const { return FPartDistance; }
    void SetPartDistance(double D) { FPartDistance = D; }

    double GetExtent() override { return CalcPerimeter(); }
    double GetQuickExtent() override;
    void Clear() override;
    using TCoordList::Assign;
    void Assign(TCoordList* Source) override;

    // --- building parts -------------------------------------------------------------------
    void BeginPart() override;
    void FastBeginPart() { FPartPointCount = 0; }
    void EndPart() override;
    void FastEndPart();
    void PutXY(double X, double Y, Byte Flag) override;
    void FPutXY(double X, double Y) override;
    void Add(const TDPoint* P) override;
    void FastAdd(const TDPoint* P) override;
    void UnPutPoint() override;
    virtual void PutTempXY(double X, double Y);
    void PutTempPoint(const TDPoint& P) { PutTempXY(P.X, P.Y); }
    virtual void SuspendPart();
    virtual void AppendPart();
    void DropPart();

    // --- parts ----------------------------------------------------------------------------
    int32_t GetPart(int32_t Index) const;
    int32_t GetPartIndex(int32_t PointIndex) const;
    int32_t GetPointIndex(int32_t PartIndex) const;
    void DeletePart(int32_t Part);
    void InsertPoint(int32_t Index, const TDPoint& P) override;
    void InsertPointAfter(int32_t Index, const TDPoint& P) override;
    void DeletePoint(int32_t Index) override;
    void BreakAt(int32_t Index) override;
    void DeletePartialPoints(int32_t StartIndex, int32_t EndIndex) override;
    void CheckPoints() override;

    // --- copying --------------------------------------------------------------------------
    void AddPoints(TCoordList* PointList, bool NewPart) override;
    void AddPointsInverted(TCoordList* PointList) override;
    void AddPartialPoints(TCoordList* PointList, int32_t StartIndex, int32_t EndIndex) override;
    void AddPartPoints(TCoordList* PointList, int32_t PartIndex, bool AsNewPart);
    void AddPartPointsInverted(TCoordList* PointList, int32_t PartIndex, bool AsNewPart);
    void InvertPart(int32_t PartIndex);
    void InvertParts();
    TPartList* SplitParts(TSplitIslands Islands) override;
    TPartList* Explode() override;
    // The connected components: pieces whose outlines touch or cross share a group (with
    // RectTest, pieces whose bounding rectangles overlap). The caller owns the result.
    TPartList* GetDisjointParts(bool RectTest) override;

    // --- geometry record ------------------------------------------------------------------
    void SaveToWKB(TWKBFeature& WKB) override;
    void LoadFromWKB(TWKBFeature& WKB) override;

    // --- binary forms (CoordListStreams.cpp): the part counts, then the base forms ----------
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void LoadFromOldStream(TStream& Stream, double Version) override;
    void SaveToGrid(TStream& Stream, const TDRect& GridRect) override;
    void LoadFromGrid(TStream& Stream, const TDRect& GridRect) override;

    // --- measures ---------------------------------------------------------------------------
    double CalcPerimeter() override;
    double CalcPartPerimeter(int32_t Part);
    double GetPartDist(int32_t P1, int32_t P2);
    double CalcArea() override;
    TDPoint CalcCentroid() override;
    // One tag point per part: the point halfway along it. The caller owns the list.
    TCoordList* CalcTagCoords() override;
    // "P count" per completed part, then its "C x y" lines rounded to the accuracy.
    void ExportWJX(TTextWriteStream& Stream) override;
    // Bearing of (X, Y) clockwise from +Y in [0, 2 pi); 0 for a null vector.
    static double GetDirection(double X, double Y);
    static double GetDirectionChange(double A0, double A1);

    // --- snapping and near tests (LinesSnap.cpp) -----------------------------------------
    using TCoordList::IsNearPoint;
    using TCoordList::SnapPoint;
    bool IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, TNearTests NearTests) override;
    bool IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, double Buffer,
                     TNearTests NearTests) override;
    double DistToPoint(const TDPoint& P, TNearTests NearTests) override;
    bool SnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer, TNearTests NearTests,
                   int32_t ExcludePos, int32_t* Pos, bool Snap) override;
    bool IsNearPart(const TDPoint& P, double Buffer);
    void GetNearParts(const TDPoint& P, TLinesCoordList* NearParts, double Tolerance);
    // The caller owns the list returned (null when nothing was cut off).
    TLinesCoordList* SplitAt(const TDPoint& P, double SnapBuf);
    void BreakAtPoint(const TDPoint& P, double Tolerance) override;
    void InsertAtPoint(const TDPoint& P, double Tolerance);

    // --- generalization and smoothing (LineGeneralization.cpp) -----------------------------
    // Runs of nearly collinear points become fitted straight pieces; MaxError in map units.
    virtual void Generalize(double MaxError);
    // Douglas-Peucker per part; MaxError in distance units of the coordinate system. The
    // counters, when given, are raised by the point counts before and after.
    void GeneralizeDouglas(double MaxError, int32_t* OldCount = nullptr, int32_t* NewCount = nullptr);
    // Every coordinate to the nearest multiple of Factor; repeats dropped.
    void GeneralizeRoundoff(double Factor, int32_t* OldCount = nullptr, int32_t* NewCount = nullptr);
    // Catmull-Rom points so that no spline step is much longer than Resolution.
    virtual void CatmullRomSmooth(double Resolution);

    // --- buffers (LineBuffer.cpp); the caller owns the area, null for a line without points --
    TAreaCoordList* CreateBuffer(double Radius) override;
    TAreaCoordList* CreateBuffer(double Radius, TBufferType BufferType) override;

    // --- clipping and crossings (LineClipping.cpp) ---------------------------------------------
    bool Clip(TCoordList* Clipper) override;
    bool IntersectsWith(TCoordList* PointList, double Tolerance, TCoordList* Intersections) override;
    bool IntersectsWithSelf(double Tolerance, TCoordList* Intersections) override;
    TCoordList* GetInsidePoints(const TDRect& InsideRect) override;
    void AddBoundedPoints(TCoordList* PointList, const TDRect& Rect, bool Radius, bool Intersect) override;
    TDRect GetBoundsRectInside(const TDRect& Rect) const override;
    TGridArray GetGridCells(double CellAlign) override;
    bool CalcCentroidInside(const TDRect& InsideRect, TDPoint& P) override;

    // --- joining and ordering parts (LineJoining.cpp) -------------------------------------------
    void UnBreakAll(double Tolerance) override;
    void UnBreakAt(int32_t Index, double Tolerance) override;
    void CloseParts(double Tolerance) override;
    void SortParts();
    // Simulated annealing; Random gives uniform numbers in [0, 1) (a seeded generator when
    // results must repeat). Returns the total gap of the best order found.
    double OrderParts(const std::function<double()>& Random);
    double OrderParts();
    void CountSmallParts(double Max, int32_t& Entities, int32_t& Parts, double& TotSize) override;
    void DeleteSmallParts(double Max) override;
    void DeleteDuplicateParts(double Tolerance);

    bool IsLinesList() const override { return true; }

protected:
    TCoordList* CreateSame() const override { return new TLinesCoordList(FProjection, FAccuracy); }
    // Appends one point to the open part without any test; false when the coordinate is refused.
    bool RawAppend(double X, double Y, Byte Flag);
    // Removes Count points at Index (no part bookkeeping, no event).
    void RawDelete(int32_t Index, int32_t Count);
    void RawInsert(int32_t Index, const TDPoint& P, Byte Flag);
    // The completed part holding Index and its first point; -1 when none.
    int32_t PartOf(int32_t Index, int32_t& Start) const;
    int32_t CompletedCount() const;
    void Recalc() { FRecalcBounds = FRecalcExtremes = true; }
    double Dist(const TDPoint& A, const TDPoint& B, bool UseProjected) const {
        return Distance(A.X, A.Y, B.X, B.Y, UseProjected);
    }
    double DistToSegment(const TDPoint& P, const TDPoint& A, const TDPoint& B) const;
    double TriangleArea(const TDPoint& A, const TDPoint& B, const TDPoint& C) const;
    // Makes Parts the completed parts of freshly loaded points; raises EReadError when they
    // claim more points than were loaded.
    void TakeLoadedParts(std::vector<int32_t> Parts);
    void DropLoad() override {
        FParts.clear();
        FPartPointCount = 0;
        FLastIsTemp = FPartSuspended = false;
        TCoordList::DropLoad();
    }
    // Replaces the points with the record's coordinates, a new part after each one flagged as
    // ending its part; the list's own rules decide what each part keeps.
    void ReadWKBParts(TWKBFeature& WKB);

    std::vector<int32_t> FParts;
    double FPartDistance = 0;
    int32_t FPartPointCount = 0;
    bool FPartSuspended = false;
    bool FLastIsTemp = false;
    bool FChecking = false;
};

namespace lines_detail {
// The error of adding a list that is not a line list where one is needed.
[[noreturn]] inline void CannotAdd(const TCoordList* Source, const TCoordList* Dest) {
    throw Exception("Cannot add a " + (Source ? Source->ClassName() : std::string("nil")) + " to a " +
                    Dest->ClassName());
}
}  // namespace lines_detail

// The uniform Catmull-Rom spline through P1 (T = 0) and P2 (T = 1), with neighbours P0 and P3.
TDPoint CatmullRomPoint(const TDPoint& P0, const TDPoint& P1, const TDPoint& P2, const TDPoint& P3, double T);

// Two coordinates are the same point when they differ by at most 1e-12 per axis.
inline bool SameXY12(const TDPoint& A, double X, double Y) {
    return std::abs(A.X - X) <= 1e-12 && std::abs(A.Y - Y) <= 1e-12;
}

}  // namespace tarvik
