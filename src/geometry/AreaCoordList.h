// Areas with islands: a multi-part line list whose parts are closed rings.
//
// Invariants: every part, open or completed, is stored closed (its last point repeats its
// first); a completed ring holds at least three stored points. After CheckIslands every ring is
// followed by the rings nested in it (depth first), rings at even depth (outer rings) run
// counter-clockwise and rings at odd depth (islands) clockwise. Containment of a point is
// decided in one place, PointInRings, by parity, so it holds whatever the ring orientation; every
// inside test of areas (PointInArea, PointInArea2, the clipping of point lists, nearness with
// ntArea) goes through it.
#pragma once

#include <array>

#include "geometry/LinesCoordList.h"

namespace tarvik {

TARVIK_ENUM(TClipOp, clIntersect, clUnion, clDifference, clDifference2)

// A 32 x 32 raster of an area, row-major, row 0 at the largest Y.
using TMatrix = std::array<std::array<bool, 32>, 32>;
using PMatrix = TMatrix*;

// Parity containment of (X, Y) in the closed rings of Points (Parts gives each ring's point
// count, closing point included). A point within Tolerance of an outline edge is on the edge:
// OnEdge is set and the result is true. The ring IgnorePart takes no part.
bool PointInRings(const TDPoint* Points, const int32_t* Parts, int32_t PartCount, double X, double Y,
                  double Tolerance, int32_t IgnorePart, bool& OnEdge);

class TAreaCoordList : public TLinesCoordList {
public:
    TAreaCoordList(ICoordMeasure* Projection, double Accuracy) : TLinesCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TAreaCoordList"; }

    // --- ring building ----------------------------------------------------------------------
    void SetPoint(int32_t Index, const TDPoint& Value) override;
    double GetExtent() override { return CalcArea(); }
    double GetQuickExtent() override;
    void EndPart() override;
    void EndIsland() override;
    void EndNonIsland() override;
    void PutXY(double X, double Y, Byte Flag) override;
    void FPutXY(double X, double Y) override;
    void PutPoint(const TDPoint& P, Byte Flag) override { PutXY(P.X, P.Y, Flag); }
    void UnPutPoint() override;
    void InsertPoint(int32_t Index, const TDPoint& P) override;
    void InsertPointAfter(int32_t Index, const TDPoint& P) override;
    void DeletePoint(int32_t Index) override;
    void PutTempXY(double X, double Y) override;
    void SuspendPart() override;
    void AddPoints(TCoordList* PointList, bool NewPart) override;

    // --- orientation and islands -------------------------------------------------------------
    bool IsPartCW(int32_t PartIndex) const;
    void CheckIslands() override;
    void CheckNonIsland();
    void MakePartsIslands();

    // --- tests and measures ---------------------------------------------------------------------
    bool PointInArea(const TDPoint& P) override;
    bool PointInArea(double X, double Y) { return PointInArea(TDPoint{X, Y}); }
    bool PointInArea2(double X, double Y, bool& OnEdge, int32_t IgnorePart);
    bool PointInArea2(const TDPoint& P) {
        bool OnEdge;
        return PointInArea2(P.X, P.Y, OnEdge, -1);
    }
    using TLinesCoordList::IsNearPoint;
    bool IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, TNearTests NearTests) override;
    bool IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, double Buffer,
                     TNearTests NearTests) override;
    double DistToPoint(const TDPoint& P, TNearTests NearTests) override;
    using TLinesCoordList::SnapPoint;
    bool SnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer, TNearTests NearTests,
                   int32_t ExcludePos, int32_t* Pos, bool Snap) override;
    bool IntersectsWith(TCoordList* PointList, double Tolerance, TCoordList* Intersections) override;
    double CalcArea() override;
    double CalcPartArea(int32_t Part);
    void CountSmallParts(double Max, int32_t& Entities, int32_t& Parts, double& TotSize) override;
    void DeleteSmallParts(double Max) override;
    TPartList* Explode() override { return nullptr; }
    TGridArray GetGridCells(double) override { return {}; }

    // --- shapes (one counter-clockwise ring each) -------------------------------------------
    void DrawCircle(const TDPoint& P, double R, int32_t Steps);
    void DrawArc(const TDPoint& P, double R, int32_t Steps, double StartAng, double ArcAng);
    void DrawRectangle(const TDPoint& P0, const TDPoint& P1, double R, TBufferType BufferType);

    // --- pieces and geometry records (AreaSplitting.cpp) ------------------------------------------
    TPartList* SplitParts(TSplitIslands Islands) override;
    void SaveToWKB(TWKBFeature& WKB) override;
    virtual void SaveToWKBInv(TWKBFeature& WKB);
    void LoadFromWKB(TWKBFeature& WKB) override;

    // --- booleans (PolyBoolean.cpp) -------------------------------------------------------------
    // Replaces the rings by the result of the operation with Clipper; false, with the rings kept,
    // when the result is empty. Clipper is never changed.
    bool PolyBoolean(TAreaCoordList* Clipper, TClipOp ClipOp);
    // Replaces the rings, each taken as a simple area of its own whatever its orientation, by
    // the union of those areas in one pass; false, with the rings kept, when it is empty. With
    // Oriented the rings are those of several areas with islands (outer rings counter-clockwise,
    // islands clockwise), which may overlap each other, and the result is their union.
    bool UniteRings(bool Oriented = false);
    bool Clip(TCoordList* Clipper) override;

    // --- centroids, tag points and inside rectangles (AreaCentroids.cpp) ----------------------
    // The plane centroid (islands subtract); the line centroid for rings without area.
    TDPoint CalcCentroid() override;
    // The centroid of the largest island; of the whole area when it has no island.
    TDPoint CalcPartCentroid();
    bool CalcCentroidInside(const TDRect& InsideRect, TDPoint& P) override;
    TCoordList* CalcTagCoords() override;
    TCoordList* CalcTagCoords(const TDRect& InsideRect) override;
    // Rasterizes the area clipped to VisibleRect, its longer side over 32 cells; W and H are the
    // cells used (0 when nothing was drawn). Returns the cell size in map units.
    double DrawToMatrix(PMatrix Matrix, const TDRect& VisibleRect, bool Back, bool Line, bool Fill, int32_t& W,
                        int32_t& H);
    // A large axis-parallel rectangle inside the area (room for a label); (0, 0, 0, 0) when none.
    TDRect FindInsideRect(const TDRect& VisibleRect);

    // --- generalization, smoothing and subdivision (AreaReshaping.cpp) -------------------------
    void Generalize(double MaxError) override;
    void CatmullRomSmooth(double Resolution) override;
    // Cuts a one-ring area in two along Division: returns the first piece (the caller owns it)
    // and keeps the second; null, with the area unchanged, unless Division crosses the ring
    // exactly twice.
    virtual TAreaCoordList* Subdivide(TLinesCoordList* Division);

    bool IsAreaList() const override { return true; }

protected:
    TCoordList* CreateSame() const override { return new TAreaCoordList(FProjection, FAccuracy); }
    // Orientation of Count stored points (closing point included) by their signed area.
    static bool RingIsCW(const TDPoint* P, int32_t Count);
    void ReverseOpenRing();
    // Closes the open part as a ring turning the given way (islands clockwise, outer rings not).
    void EndRing(bool Clockwise);
    // Takes the provisional last point out of the open ring when the ring can spare it; false,
    // with the part dropped, when fewer than three points are left.
    bool SettleOpenRing();
    // Drops a closing point that repeats the point before it (less than 1e-12 apart).
    void DropRepeatedClose();
    void GrowFor(int32_t N);
    void ExtendBounds(double X, double Y);
    bool CombineOwnParts(TClipOp ClipOp);
    // Nests the parts from FirstPart on among themselves by ring nesting (depth first, outer
    // rings counter-clockwise, islands clockwise) and writes them back after the parts before
    // FirstPart, which stay as they are.
    void NestParts(int32_t FirstPart);
    // CheckIslands with the parts before FirstPart kept as they are; a lone ring is turned
    // counter-clockwise. Returns at once while it is already running.
    void CheckIslandsFrom(int32_t FirstPart);

    bool FCheckingIslands = false;
};

}  // namespace tarvik
