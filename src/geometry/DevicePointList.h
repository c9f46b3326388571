// Device point lists: integer pixels split into parts, ready for the canvas's polyline and
// polygon calls, with thinning of points that fall on or next to the previous pixel. The clipped
// descendants convert map coordinates while they append: points inside a map rectangle, polylines
// cut at its edges, symbols and texts with an angle (and a text) per point.
//
// Invariants: the finished parts' counts sum to PointCount() - the open part's points; every
// finished part has at least MinPPP points; in the symbol and text lists the angle (and text) at
// index i belongs to point i, also for a held-back (hanging) point flushed later. The lists are
// reused for every feature drawn: storage only grows, so a warm list allocates nothing.
//
// Sources are read, never written: entity deltas, geometry records and coordinate lists keep
// their flag bytes as they are (a missing end flag on the last coordinate is assumed here, not
// stored back). Spatial-index entities come in through a template on the entity's members, so
// this library does not depend on the storage library that defines the entity.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "geometry/CompGeom.h"
#include "geometry/WKB.h"
#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

namespace tarvik {

class TCoordList;
class TWrappedAreaCoordList;
class TTextCoordList;
class TLinesCoordList;

using TPoints = TPoint;
using PPoints = TPoint*;
using PParts = int32_t*;
using PAngles = float*;

// Round half to even, the rule for map coordinates becoming integers.
inline int32_t DeviceRound(double V) { return int32_t(std::lrint(V)); }

class TPointList : public TObject {
public:
    TPointList() = default;
    TPointList(const TPointList&) = delete;
    TPointList& operator=(const TPointList&) = delete;
    ~TPointList() override;
    std::string ClassName() const override { return "TPointList"; }

    PPoints Points() const { return FPointsMemory; }
    int32_t PointCount() const { return FPointCount; }
    PParts Parts() const { return FPartsMemory; }
    int32_t PartCount() const { return FPartCount; }
    int32_t PartPointCount() const { return FPartPointCount; }
    int32_t Capacity() const { return FCapacity; }
    int32_t MinPPP() const { return FMinPPP; }
    void SetMinPPP(int32_t V) { FMinPPP = V; }
    int32_t MinDelta() const { return FMinDelta; }
    void SetMinDelta(int32_t V) { FMinDelta = V; }
    bool Hanging() const { return FHanging; }
    // Recomputed when points changed since the last read.
    TRect BoundsRect();
    void SetBoundsRect(const TRect& R) { FBoundsRect = R; }

    // Raises the capacity to NewCapacity points when smaller; never shrinks.
    virtual void SetCapacity(int32_t NewCapacity);
    virtual void Clear();

    inline void PutXY(int32_t X, int32_t Y);
    void PutPoint(const TPoint& P) { PutXY(P.X, P.Y); }
    void UnPutPoint();
    void BeginPart();
    void EndPart();
    void DropPart();
    // Appends all points and finished parts of Points as blocks, without thinning.
    void AddPoints(const TPointList& Points);
    // Rebuilds the finished parts of Points here with every coordinate divided by Scale.
    void AddScaled(const TPointList& Points, int32_t Scale);
    void CalcBoundsRect();
    int32_t GetPart(int32_t Index) const;
    TPoint GetPoint(int32_t Index) const;

protected:
    // Appends without thinning; the caller has flushed the hanging point when it must.
    inline void Append(int32_t X, int32_t Y);
    void FlushHanging();
    void GrowPoints();
    void GrowParts();
    // Called when the hanging point is written into the point array at Index.
    virtual void HangingStored(int32_t Index) {}

    PPoints FPointsMemory = nullptr;
    PParts FPartsMemory = nullptr;
    int32_t FPointCount = 0;
    int32_t FPartCount = 0;
    int32_t FPartPointCount = 0;
    int32_t FCapacity = 0;
    int32_t FPartsCapacity = 0;
    int32_t FMinPPP = 1;
    int32_t FMinDelta = 1;
    int32_t FHangingX = 0, FHangingY = 0;
    bool FHanging = false;
    TRect FBoundsRect{};
    bool FRecalcBounds = true;
};

inline void TPointList::Append(int32_t X, int32_t Y) {
    if (FPointCount >= FCapacity) GrowPoints();
    FPointsMemory[FPointCount++] = TPoint{X, Y};
    ++FPartPointCount;
    FRecalcBounds = true;
}

inline void TPointList::PutXY(int32_t X, int32_t Y) {
    if (FPartPointCount > 0) {
        const TPoint& L = FPointsMemory[FPointCount - 1];
        // 64-bit differences: pixels at opposite ends of the integer range must not wrap.
        const int64_t A = std::llabs(int64_t(X) - L.X), B = std::llabs(int64_t(Y) - L.Y);
        if (A < FMinDelta && B < FMinDelta &&
            (FMinDelta <= 2 || std::max(A, B) + std::min(A, B) / 2 <= FMinDelta)) {
            if (FMinDelta > 1) {
                FHanging = true;
                FHangingX = X;
                FHangingY = Y;
            }
            return;
        }
    }
    if (FHanging) FlushHanging();
    Append(X, Y);
}

// Maps a map rectangle onto a device rectangle; map Y grows upwards, device Y downwards, so the
// map rectangle's largest Y (its Bottom field) lies on the device rectangle's top row.
class TClippedPointList : public TPointList {
public:
    std::string ClassName() const override { return "TClippedPointList"; }

    const TRect& ClipPointRect() const { return FClipPointRect; }
    void SetClipPointRect(const TRect& R) { FClipPointRect = R; }
    const TDRect& ClipCoordRect() const { return FClipCoordRect; }
    void SetClipCoordRect(const TDRect& R) { FClipCoordRect = R; }
    void SetXScaleFactor(double V) { FXScaleFactor = V; }
    void SetYScaleFactor(double V) { FYScaleFactor = V; }
    double XScaleFactor() const { return FXScaleFactor; }
    double YScaleFactor() const { return FYScaleFactor; }

    int32_t DeviceX(double X) const {
        return FClipPointRect.Left + DeviceRound((X - FClipCoordRect.Left) * FXScaleFactor);
    }
    int32_t DeviceY(double Y) const {
        return FClipPointRect.Top + DeviceRound((FClipCoordRect.Bottom - Y) * FYScaleFactor);
    }
    bool Inside(double X, double Y) const { return XYInDRect(FClipCoordRect, X, Y); }

    bool ClipXY(double X, double Y);
    bool ClipPoint(const TDPoint& P) { return ClipXY(P.X, P.Y); }
    // Every point inside, when the list's bounds meet the rectangle.
    void ClipPoints(TCoordList& PointList);
    // The position of a single-point entity (the minimum corner of its box).
    template <typename TEntity>
    void ClipPoints(const TEntity& REntity, double Accuracy) {
        const double X = double(REntity.BoundBox3D.X0) * Accuracy;
        const double Y = double(REntity.BoundBox3D.Y0) * Accuracy;
        if (XYInDRect(FClipCoordRect, X, Y)) TPointList::PutXY(DeviceX(X), DeviceY(Y));
    }
    // The record's coordinate when it has exactly one.
    void ClipPoints(const TWKBFeature& WKB);

protected:
    TRect FClipPointRect{};
    TDRect FClipCoordRect;
    double FXScaleFactor = 1;
    double FYScaleFactor = 1;
};

// Polylines and area outlines cut at the map rectangle's edges; the points where a line enters
// and leaves are appended with MinDelta 1 so clipped outlines meet the edges exactly.
class TClippedLinesPointList : public TClippedPointList {
public:
    TClippedLinesPointList() { FMinPPP = 2; }
    std::string ClassName() const override { return "TClippedLinesPointList"; }

    void BeginPart() {
        TPointList::BeginPart();
        FFirstPoint = true;
    }
    // A map point of the open part, clipped.
    void PutXY(double X, double Y);
    void PutPoint(const TDPoint& P) { PutXY(P.X, P.Y); }

    // Parts given as point counts over Points; Bounds are the points' bounds (a geometry whose
    // bounds lie inside the rectangle skips the per-segment clipping).
    void ClipParts(const TDPoint* Points, const int32_t* Parts, int32_t PartCount,
                   const TDRect& Bounds);
    // The outline runs of a wrapped area: line parts of fewer than two points are border traces.
    void ClipAreaParts(const TDPoint* Points, const int32_t* LineParts, int32_t LinePartCount,
                       const TDRect& Bounds) {
        ClipRuns(Points, LineParts, LinePartCount, Bounds, 2);
    }
    // Each completed part of a line or area list.
    void ClipPoints(TLinesCoordList& PointList);
    // The outline of a wrapped area without its border traces.
    void ClipAreaPoints(TWrappedAreaCoordList& PointList);
    // Lines (feature type 1) and areas (2 and more) of the spatial index: rings are closed here.
    template <typename TEntity>
    void ClipPoints(const TEntity& REntity, double Accuracy);
    // Lines and areas of a geometry record; its rings carry their closing point already.
    void ClipPoints(const TWKBFeature& WKB);

protected:
    void ClipRuns(const TDPoint* Points, const int32_t* Counts, int32_t RunCount,
                  const TDRect& Bounds, int32_t MinRun);
    inline void PutDirect(double X, double Y) { TPointList::PutXY(DeviceX(X), DeviceY(Y)); }
    void PutExact(const TDPoint& P);
    void PutAny(bool Direct, double X, double Y) {
        if (Direct)
            PutDirect(X, Y);
        else
            PutXY(X, Y);
    }

    double PrevX = 0, PrevY = 0;
    bool PrevInside = false;
    bool FFirstPoint = true;
};

template <typename TEntity>
void TClippedLinesPointList::ClipPoints(const TEntity& REntity, double Accuracy) {
    const int32_t FeatureType = REntity.FeatureType();
    if (FeatureType == 0) return;
    const bool Direct = DRectInsideDRect(I64RectToDRect(REntity.BoundBox(), Accuracy), FClipCoordRect);
    // The coordinate count of a damaged record may disagree with its deltas: walk what exists.
    const int32_t Count = std::min<int64_t>(REntity.CoordCount, int64_t(REntity.Deltas.size()));
    int64_t GX = REntity.BoundBox3D.X0, GY = REntity.BoundBox3D.Y0;
    bool Open = false;
    double FirstX = 0, FirstY = 0;
    for (int32_t i = 0; i < Count; ++i) {
        const auto& D = REntity.Deltas[size_t(i)];
        Byte Flags = Byte(D.Flags & 3);
        if (Flags == 0 && i == Count - 1) Flags = 3;
        GX += D.dX;
        GY += D.dY;
        const double X = double(GX) * Accuracy, Y = double(GY) * Accuracy;
        if (!Open) {
            BeginPart();
            Open = true;
            FirstX = X;
            FirstY = Y;
        }
        PutAny(Direct, X, Y);
        if (Flags & 1) {
            if (FeatureType > 1) PutAny(Direct, FirstX, FirstY);
            EndPart();
            Open = false;
        }
    }
    if (Open) EndPart();
}

// Symbols: one angle in degrees per point.
class TClippedSymbolPointList : public TClippedPointList {
public:
    ~TClippedSymbolPointList() override;
    std::string ClassName() const override { return "TClippedSymbolPointList"; }
    PAngles Angles() const { return FAnglesMemory; }
    void SetCapacity(int32_t NewCapacity) override;

    // True when the point was appended (not thinned away); only then is A stored.
    bool PutSymbolXY(int32_t X, int32_t Y, float A);
    bool PutSymbolPoint(const TPoint& P, float A) { return PutSymbolXY(P.X, P.Y, A); }
    using TClippedPointList::ClipXY;
    using TClippedPointList::ClipPoint;
    using TClippedPointList::ClipPoints;
    bool ClipXY(double X, double Y, float A);
    bool ClipPoint(const TDPoint& P, float A) { return ClipXY(P.X, P.Y, A); }
    // A multi-point entity gives each inside position with angle 0; a single point its
    // orientation (held in tenths of a degree).
    template <typename TEntity>
    void ClipPoints(const TEntity& REntity, double Accuracy);

protected:
    void HangingStored(int32_t Index) override { FAnglesMemory[Index] = FHangingAngle; }

    PAngles FAnglesMemory = nullptr;
    float FHangingAngle = 0;
};

template <typename TEntity>
void TClippedSymbolPointList::ClipPoints(const TEntity& REntity, double Accuracy) {
    int64_t GX = REntity.BoundBox3D.X0, GY = REntity.BoundBox3D.Y0;
    const int32_t Count = std::min<int64_t>(REntity.CoordCount, int64_t(REntity.Deltas.size()));
    if (REntity.FeatureType() != 0 && Count > 0) {
        for (int32_t i = 0; i < Count; ++i) {
            GX += REntity.Deltas[size_t(i)].dX;
            GY += REntity.Deltas[size_t(i)].dY;
            ClipXY(double(GX) * Accuracy, double(GY) * Accuracy, 0.0f);
        }
    } else {
        ClipXY(double(GX) * Accuracy, double(GY) * Accuracy, float(REntity.FOrientation / 10.0));
    }
}

// Labels: an angle and a text per point.
class TClippedTextPointList : public TClippedSymbolPointList {
public:
    std::string ClassName() const override { return "TClippedTextPointList"; }
    const std::vector<std::string>& Text() const { return FText; }
    void Clear() override;

    bool PutTextXY(int32_t X, int32_t Y, float A, const std::string& Text);
    bool PutTextPoint(const TPoint& P, float A, const std::string& Text) {
        return PutTextXY(P.X, P.Y, A, Text);
    }
    using TClippedSymbolPointList::ClipXY;
    using TClippedSymbolPointList::ClipPoint;
    bool ClipXY(double X, double Y, float A, const std::string& Text);
    bool ClipPoint(const TDPoint& P, float A, const std::string& Text) {
        return ClipXY(P.X, P.Y, A, Text);
    }
    // The anchors of a text list inside the rectangle, with their angles and texts.
    using TClippedSymbolPointList::ClipPoints;
    void ClipPoints(TTextCoordList& PointList);
    // Text anchors with their angles and texts, when Bounds meet the rectangle.
    void ClipTextPoints(const TDPoint* Points, const float* Angles, const std::string* Texts,
                        int32_t Count, const TDRect& Bounds);

protected:
    void HangingStored(int32_t Index) override;
    bool StoreText(int32_t Before, const std::string& Text);

    std::vector<std::string> FText;
    std::string FHangingText;
};

}  // namespace tarvik
