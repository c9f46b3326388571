/*
 * Turns map rings into device rings that stay within a window, so they can be filled directly. The
 * WrapPoints overloads feed points from different sources through PutAny, which only converts them
 * when the whole area lies inside the window and otherwise goes through PutXY. PutXY projects
 * inside points and hands outside stretches to TraceBorderXY, which edits the end of the ring in
 * place; EndPart then joins the trace to the ring's first point. The window's map rectangle,
 * device rectangle and scale factors must agree and be set beforehand. The finished rings also
 * serve for a mask, a centroid and a size measure.
 */
#include "geometry/WrappedAreaPointList.h"

#include "geometry/AreaCoordList.h"
#include "geometry/WrappedAreaCoordList.h"

namespace tarvik {

// Coordinates at or beyond an edge take the exact device border instead of a scaled value, which
// rounding could leave a pixel short. Those between the edges are projected normally.
int32_t TWrappedAreaPointList::ClampX(double X) const {
    if (X < FWrapCoordRect.Left + 1e-12) return FWrapPointRect.Left;
    if (X > FWrapCoordRect.Right - 1e-12) return FWrapPointRect.Right;
    return DeviceX(X);
}

// Map Y and device Y run in opposite directions, so the map's Top edge lands on the device Bottom
// and the other way round.
int32_t TWrappedAreaPointList::ClampY(double Y) const {
    if (Y < FWrapCoordRect.Top + 1e-12) return FWrapPointRect.Bottom;
    if (Y > FWrapCoordRect.Bottom - 1e-12) return FWrapPointRect.Top;
    return DeviceY(Y);
}

void TWrappedAreaPointList::TraceBorderXY(double X, double Y) {
    // A point held back by thinning is part of the ring: the trace must see it as the last one.
    if (FHanging) FlushHanging();
    // Comparisons from here on are in whole device pixels, so steps smaller than a pixel leave the
    // trace unchanged.
    const int32_t DX = ClampX(X), DY = ClampY(Y);
    const int32_t Last = FPointCount - 1;
    // The last point must belong both to the current trace and to the open ring; otherwise there
    // is no border point to continue from.
    if (Last < FTraceStart || Last < FPointCount - FPartPointCount) return;
    TPoint& L = FPointsMemory[Last];
    if (L.X == DX && L.Y == DY) return;
    if (L.X != DX && L.Y != DY) {
        // The outside path went round a corner: the one on the far side of the segment from
        // the window's centre.
        const double CX = (FWrapCoordRect.Left + FWrapCoordRect.Right) / 2;
        const double CY = (FWrapCoordRect.Top + FWrapCoordRect.Bottom) / 2;
        TPoint Corner;
        // XC and YC are where the line through the segment meets the centre's Y and X. If the
        // centre is right of XC the path passed on the left, and if its Y exceeds YC it passed on
        // the side of smaller map Y, which is the device Bottom.
        if (X != PrevX && Y != PrevY) {
            const double XC = PrevX + (X - PrevX) / (Y - PrevY) * (CY - PrevY);
            const double YC = PrevY + (Y - PrevY) / (X - PrevX) * (CX - PrevX);
            Corner.X = CX > XC ? FWrapPointRect.Left : FWrapPointRect.Right;
            Corner.Y = CY > YC ? FWrapPointRect.Bottom : FWrapPointRect.Top;
        } else {
            // An axis-parallel segment meets only one centre line: of the two candidate
            // corners take the one that is a corner of the window.
            Corner = TPoint{DX, L.Y};
            if (!IsCorner(Corner)) Corner = TPoint{L.X, DY};
        }
        TPointList::PutXY(Corner.X, Corner.Y);
        TPointList::PutXY(DX, DY);
    } else if (Last == FTraceStart) {
        // A lone first point slides along its edge; one in a corner stays, as the ring closes
        // through that corner when it comes back from the adjacent edge.
        if (FPartPointCount > 1 || IsCorner(L))
            TPointList::PutXY(DX, DY);
        else
            L = TPoint{DX, DY};
    } else if (!IsCorner(L)) {
        L = TPoint{DX, DY};  // slides along the edge
    } else {
        // The corner is dropped when the new position shares a column or row with the point before
        // it, because the path has then turned back or runs straight on. Otherwise the corner is a
        // real turn and stays.
        const TPoint& B = FPointsMemory[Last - 1];
        if (DX == B.X || DY == B.Y)
            L = TPoint{DX, DY};
        else
            TPointList::PutXY(DX, DY);
    }
    // Points may have been overwritten in place, without passing through the base class, so the
    // bounds have to be marked as outdated here.
    FRecalcBounds = true;
    if (FPointCount - 2 >= FTraceStart && FPointCount - 2 >= FPointCount - FPartPointCount &&
        FPointsMemory[FPointCount - 1] == FPointsMemory[FPointCount - 2])
        UnPutPoint();
}

void TWrappedAreaPointList::PutXY(double X, double Y) {
    const bool In = XYInDRect(FWrapCoordRect, X, Y);
    if (FFirstPoint) {
        FFirstPoint = false;
        if (In) {
            TPointList::PutXY(DeviceX(X), DeviceY(Y));
            FFirstOutside = false;
        } else {
            FFirstX = ClampX(X);
            FFirstY = ClampY(Y);
            TPointList::PutXY(FFirstX, FFirstY);
            FTraceStart = FPointCount - 1;
            FFirstOutside = true;
        }
    } else {
        bool Entry, Exit;
        TDPoint EntryP, ExitP;
        if (In) {
            // Entry is read only after the crossing test has succeeded. The trace is led to the
            // entry point first, so the ring enters the window from the border and not from an
            // earlier trace position.
            if (!PrevInside &&
                DLineRectCrossings(DLineFromXY(PrevX, PrevY, X, Y), FWrapCoordRect, Entry, Exit,
                                   EntryP, ExitP) &&
                Entry)
                TraceExact(EntryP);
            TPointList::PutXY(DeviceX(X), DeviceY(Y));
        } else {
            // Thinning is reduced to one pixel for the whole outside step. If an exit or corner
            // point were thinned away, the ring would cut across the window instead of following
            // its border.
            const int32_t Saved = FMinDelta;
            FMinDelta = 1;
            if (DLineRectCrossings(DLineFromXY(PrevX, PrevY, X, Y), FWrapCoordRect, Entry, Exit,
                                   EntryP, ExitP)) {
                if (Entry) TraceBorderXY(EntryP.X, EntryP.Y);
                if (Exit) {
                    TPointList::PutXY(ClampX(ExitP.X), ClampY(ExitP.Y));
                    // The trace begins at the exit point itself, so TraceBorderXY appends after it
                    // and leaves it in place.
                    FTraceStart = FPointCount - 1;
                }
            }
            TraceBorderXY(X, Y);
            FMinDelta = Saved;
        }
    }
    PrevX = X;
    PrevY = Y;
    PrevInside = In;
}

void TWrappedAreaPointList::EndPart() {
    if (FPartPointCount > 2 && FFirstOutside) {
        // Read from the list and not from FFirstX and FFirstY, because a lone first point may have
        // slid along its edge since they were set.
        const TPoint& F = FPointsMemory[FPointCount - FPartPointCount];
        // Inverts DeviceX and DeviceY, since the trace expects map coordinates. With a device Left
        // of 0, a map Left of 100 and a scale of 2, device 50 becomes 125, which projects back to
        // 50. The scale factors must not be zero.
        const double X = (F.X - FWrapPointRect.Left) / FXScaleFactor + FWrapCoordRect.Left;
        const double Y = FWrapCoordRect.Bottom - (F.Y - FWrapPointRect.Top) / FYScaleFactor;
        TraceExact(TDPoint{X, Y});
    }
    TPointList::EndPart();
}

void TWrappedAreaPointList::WrapParts(const TDPoint* Points, const int32_t* Parts,
                                      int32_t PartCount, const int32_t* LineParts,
                                      int32_t LinePartCount, const TDRect& Bounds,
                                      int32_t StartPart) {
    if (!LineParts || LinePartCount <= 0) {
        LineParts = Parts;
        LinePartCount = PartCount;
    }
    // If the bounds fit in the window no segment can leave it, so each point skips the crossing
    // tests.
    const bool Direct = DRectInsideDRect(Bounds, FWrapCoordRect);
    const int32_t CallerMinDelta = FMinDelta;
    int64_t First = 0;
    // Skipped rings still occupy points, so their counts are added up to find the index at which
    // StartPart begins.
    for (int32_t Part = 0; Part < StartPart && Part < PartCount; ++Part) First += Parts[Part];
    // The outline runs are walked from the same point as the rings, so the exemption from
    // thinning falls on the runs' own ends.
    int32_t Run = 0;
    // Runs that end before the first wrapped point are passed over. With runs of 6, 1, 1 and 4 and
    // a ring starting at index 8, the first three are skipped and RunStart is 8.
    int64_t RunStart = 0;
    while (Run < LinePartCount && RunStart + LineParts[Run] <= First) RunStart += LineParts[Run++];
    int64_t Index = First;
    for (int32_t Part = std::max(StartPart, 0); Part < PartCount; ++Part) {
        BeginPart();
        for (int32_t i = 0; i < Parts[Part]; ++i, ++Index) {
            while (Run < LinePartCount && Index >= RunStart + LineParts[Run]) RunStart += LineParts[Run++];
            // A run of 6 starting at index 8 exempts points 8 and 13, while 9 to 12 may be
            // thinned. A run of 1 is both first and last, so single border points are exempt as
            // well.
            const bool RunEnd = Run < LinePartCount &&
                                (Index == RunStart || Index == RunStart + LineParts[Run] - 1);
            FMinDelta = RunEnd ? 1 : CallerMinDelta;
            PutAny(Direct, Points[Index].X, Points[Index].Y);
        }
        // The last point of a ring is often a run end, which leaves the delta at 1; the caller's
        // value must be back before the ring is closed.
        FMinDelta = CallerMinDelta;
        EndPart();
    }
    FMinDelta = CallerMinDelta;
}

void TWrappedAreaPointList::WrapPoints(TAreaCoordList& PointList, int32_t StartPart) {
    WrapParts(PointList.Points(), PointList.Parts(), PointList.PartCount(), PointList.LineParts(),
              PointList.PartCount(), PointList.BoundsRect(), StartPart);
}

// Passes its own line part count, which exceeds the ring count as soon as a ring contains a border
// trace.
void TWrappedAreaPointList::WrapPoints(TWrappedAreaCoordList& PointList, int32_t StartPart) {
    WrapParts(PointList.Points(), PointList.Parts(), PointList.PartCount(), PointList.LineParts(),
              PointList.LinePartCount(), PointList.BoundsRect(), StartPart);
}

// The segment from the last point back to the first may also cross the window or go round it, so
// it is fed through PutXY like the others. Direct rings need no such step, as their closing edge
// stays inside.
void TWrappedAreaPointList::CloseOpenRing(bool Direct, double FirstX, double FirstY) {
    if (Direct) return;
    PutXY(FirstX, FirstY);
    // A point still held back is not yet in the list, so it is flushed before the ends are
    // compared. The repeated first point is then removed to leave the ring open.
    if (FHanging) FlushHanging();
    if (FPartPointCount > 1 &&
        FPointsMemory[FPointCount - 1] == FPointsMemory[FPointCount - FPartPointCount])
        UnPutPoint();
}

void TWrappedAreaPointList::WrapPoints(const TWKBFeature& WKB) {
    if (WKB.FeatureType < 2) return;
    const bool Direct = DRectInsideDRect(TDRect(WKB.MinX, WKB.MinY, WKB.MaxX, WKB.MaxY), FWrapCoordRect);
    // Takes the smaller of the declared count and the coordinates present, so the loop cannot read
    // past the array.
    const int32_t Count = std::min<int64_t>(WKB.CoordinateCount, int64_t(WKB.Coordinates.size()));
    bool NewRing = true;
    double FirstX = 0, FirstY = 0;
    BeginPart();
    for (int32_t i = 0; i < Count; ++i) {
        const TWKBCoordinate& C = WKB.Coordinates[size_t(i)];
        if (NewRing) {
            FirstX = C.X;
            FirstY = C.Y;
            NewRing = false;
        }
        PutAny(Direct, C.X, C.Y);
        // The last coordinate ends its ring even without the flag. A new part is opened straight
        // away, and the EndPart after the loop closes the final, empty one.
        if ((C.Flags & 1) || i == Count - 1) {
            CloseOpenRing(Direct, FirstX, FirstY);
            EndPart();
            BeginPart();
            NewRing = true;
        }
    }
    EndPart();
}

std::unique_ptr<TMaskBitmap> TWrappedAreaPointList::GetBitmap(int32_t PixelSize, bool PenVal,
                                                               bool BrushVal) {
    if (FPointCount == 0 || FPartCount == 0) return nullptr;
    if (PixelSize < 1) PixelSize = 1;
    const TRect R = BoundsRect();
    // Sizes are inclusive of both border pixels: bounds from 10 to 109 are 100 pixels wide, so a
    // PixelSize of 4 gives 25 columns and device X 109 falls in column 24.
    auto Bitmap = std::make_unique<TMaskBitmap>((R.Right - R.Left + 1) / PixelSize,
                                                (R.Bottom - R.Top + 1) / PixelSize);
    TPointList Rings;
    // Minimal limits let the reduced rings through although many of their points now lie close
    // together.
    Rings.SetMinDelta(1);
    Rings.SetMinPPP(1);
    const TPoint* P = FPointsMemory;
    for (int32_t Part = 0; Part < FPartCount; ++Part) {
        Rings.BeginPart();
        for (int32_t i = 0; i < FPartsMemory[Part]; ++i, ++P) {
            if (PixelSize < 2)
                Rings.PutXY(P->X - R.Left, P->Y - R.Top);
            else
                Rings.PutXY((P->X - R.Left) / PixelSize, (P->Y - R.Top) / PixelSize);
        }
        Rings.EndPart();
    }
    Bitmap->PolyPolygon(Rings.Points(), Rings.Parts(), Rings.PartCount(), PenVal ? 128 : 0,
                        BrushVal ? 128 : 0);
    return Bitmap;
}

// Adds up a triangle fan per ring, with each triangle weighted by twice its signed area, so rings
// of opposite direction subtract. A closing point does no harm because its triangle has zero area.
// For (0, 0), (6, 0), (0, 6) the result is S = 36 and SX = SY = 216.
void TWrappedAreaPointList::Sums(double& S, double& SX, double& SY) const {
    S = SX = SY = 0;
    const TPoint* Ring = FPointsMemory;
    for (int32_t Part = 0; Part < FPartCount; ++Part) {
        const int32_t N = FPartsMemory[Part];
        if (N >= 3) {
            const TPoint P0 = Ring[0];
            for (int32_t i = 1; i + 1 < N; ++i) {
                const TPoint P1 = Ring[i], P2 = Ring[i + 1];
                const int64_t F = (int64_t(P1.X) - P0.X) * (int64_t(P2.Y) - P0.Y) -
                                  (int64_t(P2.X) - P0.X) * (int64_t(P1.Y) - P0.Y);
                const double FD = double(F);
                S += FD;
                SX += FD * (double(P0.X) + P1.X + P2.X);
                SY += FD * (double(P0.Y) + P1.Y + P2.Y);
            }
        }
        Ring += N;
    }
}

TPoint TWrappedAreaPointList::CalcCentroid(double& CalcArea) {
    double S, SX, SY;
    Sums(S, SX, SY);
    // Set before the early return, so the caller receives the size even when there is no centroid.
    // An S of 36 gives 6.
    CalcArea = std::sqrt(std::fabs(S));
    if (std::fabs(S) <= 1e-12) return TPoint{0, 0};
    // SX holds sums of three corners, hence the division by 3; the doubled area in S and SX
    // cancels. From the sums 216 and 36 this gives 2.
    return TPoint{DeviceRound(SX / 3 / S), DeviceRound(SY / 3 / S)};
}

TPoint TWrappedAreaPointList::CalcCentroid() {
    double Area;
    return CalcCentroid(Area);
}

double TWrappedAreaPointList::CalcArea() {
    double S, SX, SY;
    Sums(S, SX, SY);
    return std::sqrt(std::fabs(S));
}

}  // namespace tarvik
