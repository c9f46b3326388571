// An area cut to a wrap rectangle so that it can be filled and outlined on its own: the
// stretches of its rings that run outside the rectangle are replaced by traces along the
// rectangle's border. A second partition of the points, the line parts, tells outline from
// border: an outline run of n consecutive points is one line part of count n, every point of a
// border trace a line part of count 1.
//
// Invariants: the line parts partition the stored points in order (or, after loading a stream
// without line parts, the parts serve as line parts); rings keep the direction of travel of the
// area's rings. Point flags: 0 for input points and a ring's first border point, 2 for the
// border point that starts a trace, 3 for later trace points, corners and exit points.
#pragma once

#include <vector>

#include "geometry/LinesCoordList.h"

namespace tarvik {

class TAreaCoordList;

// Centroid of closed rings by a triangle fan from each ring's first point (plane formula;
// rings running the other way, islands, subtract). False, with C untouched, for rings without
// area. The centroid rule of areas; wrapped areas use it for the part inside their rectangle.
bool RingsFanCentroid(const TDPoint* Points, const int32_t* Parts, int32_t PartCount, TDPoint& C);

class TWrappedAreaCoordList : public TLinesCoordList {
public:
    TWrappedAreaCoordList(ICoordMeasure* Projection, double Accuracy)
        : TLinesCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TWrappedAreaCoordList"; }

    const TDRect& WrapRect() const { return FWrapRect; }
    void SetWrapRect(const TDRect& R) { FWrapRect = R; }
    const int32_t* LineParts() const {
        return FLinePartsAreParts ? FParts.data() : FAllocLinePartsMemory.data();
    }
    int32_t LinePartCount() const { return FLinePartsAreParts ? PartCount() : FLinePartCount; }

    void Clear() override;
    void BeginPart() override;
    void EndPart() override;
    // One input point of the open ring.
    using TLinesCoordList::PutXY;
    void PutXY(double X, double Y);
    void PutPoint(const TDPoint& P) { PutXY(P.X, P.Y); }
    // Removes the open ring and the line parts it added.
    void DropPart();
    // Every ring of PointList, closing points included.
    void WrapPoints(TAreaCoordList& PointList);
    // Parity containment in the wrapped rings, without tolerance.
    bool PointInArea(double X, double Y);
    // The area's centroid of the wrapped rings; the line centroid for rings without area.
    TDPoint CalcCentroid() override;

    // The line parts (Int32 L, then L counts; L = 0 when they equal the parts) before the lines
    // forms. The grid forms use the wrap rectangle as the cell unless one is given.
    void SaveToStream(TStream& Stream) override;
    void LoadFromStream(TStream& Stream) override;
    void SaveToGrid(TStream& Stream, const TDRect& GridRect) override;
    void LoadFromGrid(TStream& Stream, const TDRect& GridRect) override;
    void SaveToGrid(TStream& Stream) { SaveToGrid(Stream, FWrapRect); }
    void LoadFromGrid(TStream& Stream) { LoadFromGrid(Stream, FWrapRect); }

protected:
    TCoordList* CreateSame() const override {
        return new TWrappedAreaCoordList(FProjection, FAccuracy);
    }
    void Store(double X, double Y, Byte Flag);
    void BorderStep(double X, double Y, bool Exact);
    bool IsCorner(double X, double Y) const;
    bool CentreInOpenRing() const;
    void AddLinePart(int32_t Count, bool IsRun);
    void StartRun();
    void EndRun();
    void SaveLineParts(TStream& Stream);
    std::vector<int32_t> LoadLineParts(TStream& Stream);
    void TakeLineParts(std::vector<int32_t> LineParts);

    TDRect FWrapRect;
    double PrevX = 0, PrevY = 0;
    bool PrevInside = false;
    double FFirstX = 0, FFirstY = 0;
    bool FFirstOutside = false;
    bool FFirstPoint = false;
    int32_t FTraceStart = 0;
    bool FIsValid = false;
    std::vector<int32_t> FAllocLinePartsMemory;
    int32_t FLinePartCount = 0;
    int32_t FLinePartPartCount = 0;
    bool FLinePartsAreParts = false;
    int32_t FLineStart = 0, FLineEnd = -1;
    bool FInLinePart = false;
    // The last line part is an outline run (not a single border point).
    bool FLastPartIsRun = false;
};

}  // namespace tarvik
