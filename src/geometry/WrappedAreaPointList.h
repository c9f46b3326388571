// Areas as fillable device rings. Every stretch of a ring that runs outside the window's map
// rectangle is replaced by a path along the window's device border, with the window's corners
// inserted where the outside path goes round them, so the rings fill correctly by the non-zero
// winding rule however far the area reaches beyond the window. The outline of the same area is
// drawn without these border paths by TClippedLinesPointList::ClipAreaParts.
//
// Invariants of the trace: points at or after FTraceStart were placed on the border by an exit,
// a first outside point or the trace itself; only they may slide along an edge (be replaced) or
// be merged. Border points are appended with MinDelta 1 so rings meet the border exactly. The
// sources (coordinate lists, entity deltas, geometry records) are only read.
#pragma once

#include <memory>

#include "geometry/DevicePointList.h"
#include "geometry/MaskBitmap.h"

namespace tarvik {

class TAreaCoordList;
class TWrappedAreaCoordList;

class TWrappedAreaPointList : public TPointList {
public:
    TWrappedAreaPointList() { FMinPPP = 3; }
    std::string ClassName() const override { return "TWrappedAreaPointList"; }

    const TRect& WrapPointRect() const { return FWrapPointRect; }
    void SetWrapPointRect(const TRect& R) { FWrapPointRect = R; }
    const TDRect& WrapCoordRect() const { return FWrapCoordRect; }
    void SetWrapCoordRect(const TDRect& R) { FWrapCoordRect = R; }
    void SetXScaleFactor(double V) { FXScaleFactor = V; }
    void SetYScaleFactor(double V) { FYScaleFactor = V; }

    int32_t DeviceX(double X) const {
        return FWrapPointRect.Left + DeviceRound((X - FWrapCoordRect.Left) * FXScaleFactor);
    }
    int32_t DeviceY(double Y) const {
        return FWrapPointRect.Top + DeviceRound((FWrapCoordRect.Bottom - Y) * FYScaleFactor);
    }
    bool Inside(double X, double Y) const { return XYInDRect(FWrapCoordRect, X, Y); }

    void BeginPart() {
        TPointList::BeginPart();
        FFirstPoint = true;
        FFirstOutside = false;
    }
    // A map point of the open ring, wrapped onto the border when outside.
    void PutXY(double X, double Y);
    void PutPoint(const TDPoint& P) { PutXY(P.X, P.Y); }
    // Closes the border trace of a ring that began outside; rings of fewer than 3 points go.
    void EndPart();

    // Rings from StartPart on, given as point counts over Points; LineParts partitions the same
    // points into outline runs (null: the rings are the runs), whose first and last points are
    // never thinned away. Bounds are the points' bounds.
    void WrapParts(const TDPoint* Points, const int32_t* Parts, int32_t PartCount,
                   const int32_t* LineParts, int32_t LinePartCount, const TDRect& Bounds,
                   int32_t StartPart);
    void WrapPoints(TAreaCoordList& PointList, int32_t StartPart);
    void WrapPoints(TWrappedAreaCoordList& PointList, int32_t StartPart);
    // Areas (feature type 2 and more) of the spatial index; rings are stored open there.
    template <typename TEntity>
    void WrapPoints(const TEntity& REntity, double Accuracy);
    // Areas of a geometry record; bit 0 of a coordinate's flags ends a ring.
    void WrapPoints(const TWKBFeature& WKB);

    // An 8-bit mask of the rings (null for an empty list), PixelSize device pixels to a mask
    // pixel; filled pixels are 128 where BrushVal says so, outline pixels 128 where PenVal does.
    std::unique_ptr<TMaskBitmap> GetBitmap(int32_t PixelSize, bool PenVal, bool BrushVal);

    // Centroid of the rings by a triangle fan per ring (products in 64-bit integers, so large
    // rings cannot overflow); (0, 0) for rings without area. CalcArea is the square root of
    // twice the enclosed area in square pixels: a length-like size measure.
    TPoint CalcCentroid();
    TPoint CalcCentroid(double& CalcArea);
    double CalcArea();

protected:
    int32_t ClampX(double X) const;
    int32_t ClampY(double Y) const;
    bool IsCorner(const TPoint& P) const {
        return (P.X == FWrapPointRect.Left || P.X == FWrapPointRect.Right) &&
               (P.Y == FWrapPointRect.Top || P.Y == FWrapPointRect.Bottom);
    }
    void TraceBorderXY(double X, double Y);
    void TraceExact(const TDPoint& P) {
        const int32_t Saved = FMinDelta;
        FMinDelta = 1;
        TraceBorderXY(P.X, P.Y);
        FMinDelta = Saved;
    }
    void PutAny(bool Direct, double X, double Y) {
        if (Direct)
            TPointList::PutXY(DeviceX(X), DeviceY(Y));
        else
            PutXY(X, Y);
    }
    void Sums(double& S, double& SX, double& SY) const;
    void CloseOpenRing(bool Direct, double FirstX, double FirstY);

    TRect FWrapPointRect{};
    TDRect FWrapCoordRect;
    double PrevX = 0, PrevY = 0;
    double FXScaleFactor = 1, FYScaleFactor = 1;
    bool PrevInside = false;
    bool FFirstPoint = true;
    int32_t FFirstX = 0, FFirstY = 0;
    bool FFirstOutside = false;
    int32_t FTraceStart = 0;
};

template <typename TEntity>
void TWrappedAreaPointList::WrapPoints(const TEntity& REntity, double Accuracy) {
    if (REntity.FeatureType() < 2) return;
    const bool Direct = DRectInsideDRect(I64RectToDRect(REntity.BoundBox(), Accuracy), FWrapCoordRect);
    const int32_t Count = std::min<int64_t>(REntity.CoordCount, int64_t(REntity.Deltas.size()));
    int64_t GX = REntity.BoundBox3D.X0, GY = REntity.BoundBox3D.Y0;
    bool NewRing = true;
    double FirstX = 0, FirstY = 0;
    BeginPart();
    for (int32_t i = 0; i < Count; ++i) {
        const auto& D = REntity.Deltas[size_t(i)];
        GX += D.dX;
        GY += D.dY;
        const double X = double(GX) * Accuracy, Y = double(GY) * Accuracy;
        if (NewRing) {
            FirstX = X;
            FirstY = Y;
            NewRing = false;
        }
        PutAny(Direct, X, Y);
        if ((D.Flags & 1) || i == Count - 1) {
            CloseOpenRing(Direct, FirstX, FirstY);
            EndPart();
            BeginPart();
            NewRing = true;
        }
    }
    EndPart();
}

}  // namespace tarvik
