// A line list that clips every point put into it to a rectangle while it is being built: the
// visible piece of a line, used to measure or place labels on what a window shows.
//
// Invariants: only points put through this class's own PutXY/PutPoint are clipped (the
// inherited virtual PutXY of a line reference is not); every stored point lies in ClipRect,
// edges included, up to rounding of the crossing points; a point where the line enters the
// rectangle carries flag 2, where it leaves flag 3, every other point flag 0.
#pragma once

#include "geometry/LinesCoordList.h"

namespace tarvik {

class TClippedLinesCoordList : public TLinesCoordList {
public:
    TClippedLinesCoordList(ICoordMeasure* Projection, double Accuracy) : TLinesCoordList(Projection, Accuracy) {}
    std::string ClassName() const override { return "TClippedLinesCoordList"; }

    const TDRect& ClipRect() const { return FClipRect; }
    void SetClipRect(const TDRect& R) { FClipRect = R; }

    void BeginPart() override;
    void PutXY(double X, double Y);
    void PutPoint(const TDPoint& P) { PutXY(P.X, P.Y); }
    // Appends PointList clipped to ClipRect, part by part.
    void ClipPoints(TLinesCoordList* PointList);
    void SaveToGrid(TStream& Stream) { TLinesCoordList::SaveToGrid(Stream, FClipRect); }
    void LoadFromGrid(TStream& Stream) { TLinesCoordList::LoadFromGrid(Stream, FClipRect); }

private:
    TDRect FClipRect;
    double PrevX = 0, PrevY = 0;
    bool PrevInside = false;
    bool FFirstPoint = true;
};

}  // namespace tarvik
