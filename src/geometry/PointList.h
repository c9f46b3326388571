// Coordinate lists: the geometry of one feature in map coordinates. TCoordList is the base of
// every geometry kind (symbols, texts, lines, areas); as a base it treats its points as a set
// of vertices without parts, and its part and area operations do nothing.
//
// Invariants: points and flags live in two arrays of the same capacity, owned by the list;
// Points() and Flags() stay valid only until the next operation that may grow the list. A flag
// belongs to the point at its index and moves with it on insertions and deletions. The cached
// bounds are fresh unless FRecalcBounds is set; appends keep them fresh incrementally. The list
// measures through its coordinate system (held, not owned) and nothing else.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CompGeom.h"
#include "platform/rtl/Collections.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/Enums.h"
#include "platform/rtl/ScopeGuard.h"

namespace tarvik {

class ICoordMeasure;
class TStream;
class TTextWriteStream;
class TPartList;
class TAreaCoordList;

using TCoords = TDPoint;
using PCoords = TDPoint*;
using TFlags = Byte;
using PFlags = Byte*;
using PCoordPoint = TDPoint*;
using TIntegerEvent = TMethod<void(TObject*, int32_t)>;

TARVIK_ENUM(TNearTest, ntPoints, ntLines, ntIntersections, ntArea)
using TNearTests = TSet<TNearTest>;
TARVIK_ENUM(TBufferType, bufLeft, bufRight, bufBoth)
TARVIK_ENUM(TSplitIslands, siSkipIslands, siToSurface, siKeepIslands, siKeepIslandsInternal)
using TGridArray = std::vector<std::vector<bool>>;

// Every near test: vertices, segments, crossings and area interiors.
inline constexpr TNearTests AllNearTests{TNearTest::ntPoints, TNearTest::ntLines,
                                         TNearTest::ntIntersections, TNearTest::ntArea};
// The window of SnapPoint that excludes nothing.
inline constexpr int32_t NoExcludePos = -2147483647;

class TWKBFeature;

class TCoordList : public TCollectionItem {
public:
    TCoordList(ICoordMeasure* Projection, double Accuracy);
    ~TCoordList() override;
    std::string ClassName() const override { return "TCoordList"; }

    // --- storage and bounds -------------------------------------------------------------
    int32_t PointCount() const { return FPointCount; }
    PCoords Points() const { return FPointsMemory; }
    PFlags Flags() const { return FFlagsMemory; }
    TDRect BoundsRect();
    void SetBoundsRect(const TDRect& R);
    TDPoint LeftMost();
    TDPoint TopMost();
    TDPoint RightMost();
    TDPoint BottomMost();
    ICoordMeasure* Projection() const { return FProjection; }
    void SetProjection(ICoordMeasure* P) { FProjection = P; }
    double Accuracy() const { return FAccuracy; }
    void SetAccuracy(double A) { FAccuracy = A; }
    int32_t Scale() const { return FScale; }
    double Extent() { return GetExtent(); }
    double QuickExtent() { return GetQuickExtent(); }
    void CalcBoundsRect();

    TNotifyEvent OnChange;
    TIntegerEvent OnCoordChange;

    // --- change notification ------------------------------------------------------------
    void BeginUpdate();
    void EndUpdate();
    void Changed();
    void CoordChanged(int32_t Index);

    // --- virtual operations, in the order descendants override them ---------------------
    virtual TDPoint GetPoint(int32_t Index) const;
    virtual void SetPoint(int32_t Index, const TDPoint& Value);
    virtual double GetExtent() { return 0; }
    virtual double GetQuickExtent() { return GetExtent(); }
    virtual void Clear();
    void Assign(TObject* Source) override;
    virtual void Assign(TCoordList* Source);
    virtual void BeginPart() {}
    virtual void EndPart() {}
    virtual void EndIsland() {}
    virtual void EndNonIsland() {}
    virtual void PutXY(double X, double Y, Byte Flag);
    virtual void FPutXY(double X, double Y);
    virtual void PutPoint(const TDPoint& P, Byte Flag);
    virtual void Add(const TDPoint* P);
    virtual void FastAdd(const TDPoint* P) { Add(P); }
    virtual void UnPutPoint();
    virtual void InsertPoint(int32_t Index, const TDPoint& P);
    virtual void InsertPointAfter(int32_t Index, const TDPoint& P);
    virtual void DeletePoint(int32_t Index);
    virtual void Invert();
    virtual bool IntersectsWith(TCoordList* PointList, double Tolerance, TCoordList* Intersections);
    virtual bool IntersectsWithSelf(double Tolerance, TCoordList* Intersections);
    virtual TPartList* SplitParts(TSplitIslands Islands) { return nullptr; }
    virtual TPartList* GetDisjointParts(bool RectTest) { return nullptr; }
    virtual TPartList* Explode() { return nullptr; }
    virtual TDRect GetBoundsRectInside(const TDRect& Rect) const;
    virtual void CheckPoints() {}
    virtual void CheckIslands() {}
    virtual void AddPoints(TCoordList* PointList, bool NewPart);
    virtual void AddPointsInverted(TCoordList* PointList);
    virtual void AddPartialPoints(TCoordList* PointList, int32_t StartIndex, int32_t EndIndex);
    virtual void AddBoundedPoints(TCoordList* PointList, const TDRect& Rect, bool Radius, bool Intersect);
    virtual void DeletePartialPoints(int32_t StartIndex, int32_t EndIndex);
    virtual void BreakAt(int32_t Index) {}
    virtual void UnBreakAt(int32_t Index, double Tolerance) {}
    virtual void UnBreakAll(double Tolerance) {}
    virtual void CloseParts(double Tolerance) {}
    virtual void CountSmallParts(double Max, int32_t& Entities, int32_t& Parts, double& TotSize) {}
    virtual void DeleteSmallParts(double Max) {}
    virtual void BreakAtPoint(const TDPoint& P, double Tolerance) {}
    // Keeps the points inside Clipper, an area list (its PointInArea decides).
    virtual bool Clip(TCoordList* Clipper);
    virtual TAreaCoordList* CreateBuffer(double Radius) { return nullptr; }
    virtual TAreaCoordList* CreateBuffer(double Radius, TBufferType BufferType) { return nullptr; }
    // Every concrete kind exchanges its geometry with the geometry record itself.
    virtual void LoadFromWKB(TWKBFeature& WKB);
    virtual void SaveToWKB(TWKBFeature& WKB);
    virtual bool IsNearPoint(const TDPoint& P, double Buffer, TNearTests NearTests);
    virtual bool IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, TNearTests NearTests);
    virtual bool IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, double Buffer,
                             TNearTests NearTests);
    virtual double DistToPoint(const TDPoint& P, TNearTests NearTests);
    virtual bool SnapPoint(TDPoint& P, double& Buffer, TNearTests NearTests, int32_t ExcludePos,
                           int32_t* Pos, bool Snap);
    virtual bool SnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer,
                           TNearTests NearTests, int32_t ExcludePos, int32_t* Pos, bool Snap);
    virtual bool IsNearPointList(TCoordList* PointList, double Buffer, TNearTests NearTests, bool AllPoints);
    virtual bool IsNearPointList(TCoordList* PointList, double XBuffer, double YBuffer,
                                 TNearTests NearTests, bool AllPoints);
    virtual bool IsNearPointList(TCoordList* PointList, double XBuffer, double YBuffer, double Buffer,
                                 TNearTests NearTests, bool AllPoints);
    // The caller owns the list returned.
    virtual TCoordList* GetInsidePoints(const TDRect& InsideRect);
    virtual double CalcArea() { return 0; }
    virtual double CalcPerimeter() { return 0; }
    virtual TDPoint CalcCentroid();
    virtual bool CalcCentroidInside(const TDRect& InsideRect, TDPoint& P);
    virtual TCoordList* CalcTagCoords();
    virtual TCoordList* CalcTagCoords(const TDRect& InsideRect);
    virtual bool IsSimilarTo(TCoordList* PointList, double Tolerance);
    virtual TGridArray GetGridCells(double CellAlign) { return {}; }
    // One "C x y" line per point, coordinates rounded to the accuracy and written with a full
    // stop whatever the user's number settings.
    virtual void ExportWJX(TTextWriteStream& Stream);
    // Binary forms (CoordListStreams.cpp): the stream form, the old stream form of the earliest
    // map versions (read only: SaveToOldStream writes nothing) and the grid form relative to
    // GridRect. Loads replace the points, keep them safe from UnPutPoint and fire no event;
    // a damaged stream raises EReadError.
    virtual void SaveToStream(TStream& Stream);
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToOldStream(TStream& Stream) {}
    virtual void LoadFromOldStream(TStream& Stream, double Version);
    virtual void SaveToGrid(TStream& Stream, const TDRect& GridRect);
    virtual void LoadFromGrid(TStream& Stream, const TDRect& GridRect);

    // Kind of list for the proximity tests between lists; the line and area kinds say yes.
    virtual bool IsLinesList() const { return false; }
    virtual bool IsAreaList() const { return false; }
    // Inside the area, islands excluded; only area lists have an inside.
    virtual bool PointInArea(const TDPoint& P) { return false; }

    // --- non-virtual tests ---------------------------------------------------------------
    bool SnapPoint(TDPoint& P);
    bool SnapPointList(TCoordList* PointList, double& XBuffer, double& YBuffer, double& Buffer,
                       TNearTests NearTests, TCoordList* Intersections, TCoordList* NearPoints1,
                       TCoordList* NearPoints2, bool Snap);
    bool SnapPointList(TCoordList* PointList, double Buffer, TNearTests NearTests,
                       TCoordList* Intersections, TCoordList* NearPoints1, TCoordList* NearPoints2,
                       bool Snap);
    bool IsInsideRadius(const TDPoint& P, double XBuffer, double YBuffer, double Radius);
    bool IsInsideRadius(const TDPoint& P, double Radius);
    bool IsInsideRect(const TDRect& Rect);
    bool IsInsidePolygon(TCoordList* Poly, double XBuffer, double YBuffer, double Buffer);
    bool IsInsidePolygon(TCoordList* Poly, double Buffer);

    // Map-unit half-widths of a distance Buffer around R, through the coordinate system.
    void MapUnitBuffers(const TDRect& R, double Buffer, double& XBuffer, double& YBuffer);

protected:
    // A new empty list of the same class, projection and accuracy; descendants override it so
    // that Invert and GetInsidePoints keep the kind.
    virtual TCoordList* CreateSame() const;
    double Distance(double X1, double Y1, double X2, double Y2, bool UseProjected) const;
    // Direction of travel from A to B (radians, counter-clockwise from +X, projected) and the
    // point at a distance and direction from P, both through the coordinate system.
    double DirectionTo(const TDPoint& A, const TDPoint& B) const;
    TDPoint PointAt(const TDPoint& P, double Dist, double Direction) const;
    void Grow(int32_t MinCapacity);
    // Runs a load of the binary forms. One that fails part way leaves the list empty (without
    // an event, as loads fire none): never points without the data kept beside them.
    template <class Load>
    void LoadWhole(Load&& L) {
        TScopeGuard dropLoad([this] { DropLoad(); });
        L();
        dropLoad.Dismiss();
    }
    virtual void DropLoad() {
        FPointCount = FLoadCount = 0;
        FRecalcBounds = FRecalcExtremes = true;
    }
    // The capacity the next growth step asks for: a first block of 1024 points, then half as
    // much again each time, so appends stay amortised constant.
    int32_t NextCapacity() const {
        return FPointsCapacity < 512 ? 1024 : FPointsCapacity + FPointsCapacity / 2;
    }
    void EnsureBounds();

    double FAccuracy = 1e-12;
    int32_t FScale = 12;
    ICoordMeasure* FProjection = nullptr;
    PCoords FPointsMemory = nullptr;
    PFlags FFlagsMemory = nullptr;
    int32_t FPointCount = 0;
    int32_t FLoadCount = 0;
    int32_t FPointsCapacity = 0;
    TDRect FBoundsRect;
    int32_t FUpdateCount = 0;
    bool FChanged = false;
    int32_t FChangeIndex = -1;
    bool FRecalcBounds = false;
    bool FRecalcExtremes = false;
    TDPoint FLeftMost{}, FTopMost{}, FRightMost{}, FBottomMost{};

private:
    bool AcceptXY(double X, double Y) const;
    void AppendXY(double X, double Y, Byte Flag);
    void CheckIndex(int32_t Index) const;
};

}  // namespace tarvik
