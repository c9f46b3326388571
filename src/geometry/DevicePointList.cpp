/*
 * Collects device points in growable arrays, divided into parts by a list of point counts, and
 * fills them from map coordinates clipped to a rectangle. Points go in between BeginPart and
 * EndPart; EndPart records the part or withdraws it when it is too short. A point may be held back
 * as hanging and is stored later by FlushHanging. The lines list cuts segments at the clip
 * rectangle and starts a new part where a line leaves it. The symbol and text lists keep an angle
 * and a text at the same index as each point, also for hanging ones.
 */
#include "geometry/DevicePointList.h"

#include <cstring>

#include "geometry/PointList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WrappedAreaCoordList.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace devicepointlist_detail {
// Copies with memcpy, so T must be trivially copyable, and entries from Count on are left
// undefined. The new block is allocated before the old one is released, so a failed allocation
// leaves Memory as it was.
template <typename T>
void GrowArray(T*& Memory, int32_t Count, int32_t NewCapacity) {
    T* NewMemory = new T[size_t(NewCapacity)];
    if (Count > 0) std::memcpy(NewMemory, Memory, sizeof(T) * size_t(Count));
    delete[] Memory;
    Memory = NewMemory;
}
}  // namespace devicepointlist_detail

// --- TPointList ---------------------------------------------------------------------------

TPointList::~TPointList() {
    delete[] FPointsMemory;
    delete[] FPartsMemory;
}

void TPointList::SetCapacity(int32_t NewCapacity) {
    // Capacity never shrinks, and a request that already fits costs nothing.
    if (NewCapacity <= FCapacity) return;
    devicepointlist_detail::GrowArray(FPointsMemory, FPointCount, NewCapacity);
    FCapacity = NewCapacity;
}

void TPointList::GrowPoints() {
    if (FCapacity < 512)
        SetCapacity(1024);
    else
        SetCapacity(FCapacity > INT32_MAX / 2 ? INT32_MAX : FCapacity * 2);
}

void TPointList::GrowParts() {
    // Grows by half: 256, 384, 576.
    const int32_t NewCapacity = FPartsCapacity < 256 ? 256 : FPartsCapacity + FPartsCapacity / 2;
    devicepointlist_detail::GrowArray(FPartsMemory, FPartCount, NewCapacity);
    FPartsCapacity = NewCapacity;
}

// Keeps both arrays allocated, so a list that is refilled for each drawing does not allocate
// again.
void TPointList::Clear() {
    FPointCount = 0;
    FPartCount = 0;
    FPartPointCount = 0;
    FHanging = false;
    FRecalcBounds = true;
}

void TPointList::FlushHanging() {
    FHanging = false;
    // The flag is dropped first, and HangingStored gets the index of the point Append has just
    // stored, so a derived list can put the angle or text there.
    Append(FHangingX, FHangingY);
    HangingStored(FPointCount - 1);
}

void TPointList::UnPutPoint() {
    // Points of closed parts are out of reach. In an open part a hanging point is the latest one,
    // so it is given up before any stored point.
    if (FPartPointCount == 0) return;
    if (FHanging) {
        FHanging = false;
        return;
    }
    --FPointCount;
    --FPartPointCount;
    FRecalcBounds = true;
}

void TPointList::BeginPart() {
    // Discards the points of a part that was begun but not ended. After EndPart the part count is
    // 0, so nothing is lost.
    FPointCount -= FPartPointCount;
    FPartPointCount = 0;
    FHanging = false;
}

void TPointList::EndPart() {
    // The hanging point must be stored before the part is closed, otherwise the next BeginPart
    // would clear it and the part would lose its end.
    if (FHanging) FlushHanging();
    if (FPartPointCount < FMinPPP) {
        // With FMinPPP at 2, a part of one point is taken back and leaves no entry in the parts
        // array.
        FPointCount -= FPartPointCount;
    } else {
        if (FPartCount >= FPartsCapacity) GrowParts();
        FPartsMemory[FPartCount++] = FPartPointCount;
    }
    FPartPointCount = 0;
}

void TPointList::DropPart() {
    FPointCount -= FPartPointCount;
    FPartPointCount = 0;
    FRecalcBounds = true;
}

// Appends the other list's points and its part counts. Call it with no part open here: an open
// part's points would lie before the added ones while its count would be recorded after theirs.
void TPointList::AddPoints(const TPointList& Points) {
    if (Points.FPointCount > 0) {
        SetCapacity(FPointCount + Points.FPointCount);
        std::memcpy(FPointsMemory + FPointCount, Points.FPointsMemory,
                    sizeof(TPoint) * size_t(Points.FPointCount));
        FPointCount += Points.FPointCount;
    }
    if (Points.FPartCount > 0) {
        while (FPartsCapacity < FPartCount + Points.FPartCount) GrowParts();
        std::memcpy(FPartsMemory + FPartCount, Points.FPartsMemory,
                    sizeof(int32_t) * size_t(Points.FPartCount));
        FPartCount += Points.FPartCount;
    }
    FRecalcBounds = true;
}

void TPointList::AddScaled(const TPointList& Points, int32_t Scale) {
    const TPoint* P = Points.FPointsMemory;
    for (int32_t Part = 0; Part < Points.FPartCount; ++Part) {
        BeginPart();
        // P runs on through the source's points part by part, so points after its last closed part
        // are not visited. Scale must not be 0, and integer division cuts toward zero: 7 and -7 at
        // Scale 4 give 1 and -1. Parts that end up too short are dropped by EndPart.
        for (int32_t i = 0; i < Points.FPartsMemory[Part]; ++i, ++P) PutXY(P->X / Scale, P->Y / Scale);
        EndPart();
    }
}

void TPointList::CalcBoundsRect() {
    FRecalcBounds = false;
    if (FPointCount == 0) {
        FBoundsRect = TRect{0, 0, 0, 0};
        return;
    }
    // Right and Bottom are the largest coordinates themselves, so a single point (3, 4) gives {3,
    // 4, 3, 4}. Stored points of an open part count; a hanging point does not until it is flushed.
    TRect R{FPointsMemory[0].X, FPointsMemory[0].Y, FPointsMemory[0].X, FPointsMemory[0].Y};
    for (int32_t i = 1; i < FPointCount; ++i) {
        const TPoint& P = FPointsMemory[i];
        R.Left = std::min(R.Left, P.X);
        R.Right = std::max(R.Right, P.X);
        R.Top = std::min(R.Top, P.Y);
        R.Bottom = std::max(R.Bottom, P.Y);
    }
    FBoundsRect = R;
}

TRect TPointList::BoundsRect() {
    if (FRecalcBounds) CalcBoundsRect();
    return FBoundsRect;
}

int32_t TPointList::GetPart(int32_t Index) const {
    if (Index < 0 || Index >= FPartCount)
        throw EListError(Format("List index out of bounds (%d)", Index));
    // This is the number of points in the part, not where it starts; the start is the sum of the
    // counts before it.
    return FPartsMemory[Index];
}

TPoint TPointList::GetPoint(int32_t Index) const {
    if (Index < 0 || Index >= FPointCount)
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FPointsMemory[Index];
}

// --- TClippedPointList --------------------------------------------------------------------

bool TClippedPointList::ClipXY(double X, double Y) {
    // Tested in map units, before the conversion to device units. True means the point lies
    // inside, not that it was stored, since PutXY may hold it back.
    if (!XYInDRect(FClipCoordRect, X, Y)) return false;
    TPointList::PutXY(DeviceX(X), DeviceY(Y));
    return true;
}

void TClippedPointList::ClipPoints(TCoordList& PointList) {
    if (!DRectsOverlap(PointList.BoundsRect(), FClipCoordRect, 0)) return;
    const TDPoint* P = PointList.Points();
    for (int32_t i = 0, n = PointList.PointCount(); i < n; ++i) ClipXY(P[i].X, P[i].Y);
}

void TClippedPointList::ClipPoints(const TWKBFeature& WKB) {
    // Features with more than one coordinate are left to the lines list.
    if (WKB.CoordinateCount != 1 || WKB.Coordinates.empty()) return;
    ClipXY(WKB.Coordinates[0].X, WKB.Coordinates[0].Y);
}

// --- TClippedLinesPointList ---------------------------------------------------------------

void TClippedLinesPointList::PutExact(const TDPoint& P) {
    // FMinDelta is lowered to 1 for this one point on the clip edge and put back afterwards, so
    // the following points keep the caller's setting.
    const int32_t Saved = FMinDelta;
    FMinDelta = 1;
    TPointList::PutXY(DeviceX(P.X), DeviceY(P.Y));
    FMinDelta = Saved;
}

// Takes the line point by point and remembers the previous one, also when it was outside. With a
// clip rectangle from 0 to 10, the points (-5, 5), (5, 5), (15, 5) give nothing, then the entry
// (0, 5) and (5, 5), then the exit (10, 5) and the end of the part.
void TClippedLinesPointList::PutXY(double X, double Y) {
    const bool Inside = XYInDRect(FClipCoordRect, X, Y);
    if (FFirstPoint) {
        FFirstPoint = false;
        if (Inside) PutDirect(X, Y);
    } else {
        bool Entry, Exit;
        TDPoint EntryP, ExitP;
        if (Inside) {
            if (!PrevInside &&
                DLineRectCrossings(DLineFromXY(PrevX, PrevY, X, Y), FClipCoordRect, Entry, Exit,
                                   EntryP, ExitP) &&
                Entry)
                PutExact(EntryP);
            PutDirect(X, Y);
        } else if (DLineRectCrossings(DLineFromXY(PrevX, PrevY, X, Y), FClipCoordRect, Entry, Exit,
                                      EntryP, ExitP)) {
            // Both points are outside or the line is leaving. A segment from (-5, 5) to (15, 5)
            // crosses the whole rectangle and gives a part of its own, (0, 5) to (10, 5).
            if (Entry) PutExact(EntryP);
            if (Exit) PutExact(ExitP);
            EndPart();
            BeginPart();
            // The new part continues the same line, so the next point must be joined to PrevX,
            // PrevY and not taken as a fresh start.
            FFirstPoint = false;
        }
    }
    PrevX = X;
    PrevY = Y;
    PrevInside = Inside;
}

void TClippedLinesPointList::ClipRuns(const TDPoint* Points, const int32_t* Counts,
                                      int32_t RunCount, const TDRect& Bounds, int32_t MinRun) {
    // When the bounds lie wholly inside the clip rectangle, the points skip the clipping. Bounds
    // that are too small would therefore let outside points through.
    const bool Direct = DRectInsideDRect(Bounds, FClipCoordRect);
    for (int32_t Run = 0; Run < RunCount; ++Run) {
        const int32_t N = Counts[Run];
        if (N >= MinRun) {
            BeginPart();
            if (Direct) {
                for (int32_t i = 0; i < N; ++i) PutDirect(Points[i].X, Points[i].Y);
            } else {
                for (int32_t i = 0; i < N; ++i) PutXY(Points[i].X, Points[i].Y);
            }
            EndPart();
        }
        // Advances also past runs shorter than MinRun; otherwise every later run would start at
        // the wrong point.
        Points += N;
    }
}

void TClippedLinesPointList::ClipParts(const TDPoint* Points, const int32_t* Parts,
                                       int32_t PartCount, const TDRect& Bounds) {
    ClipRuns(Points, Parts, PartCount, Bounds, 0);
}

void TClippedLinesPointList::ClipPoints(TLinesCoordList& PointList) {
    ClipParts(PointList.Points(), PointList.Parts(), PointList.PartCount(), PointList.BoundsRect());
}

// Passes LineParts where ClipPoints passes Parts, so the area list decides which stretches are
// drawn as lines.
void TClippedLinesPointList::ClipAreaPoints(TWrappedAreaCoordList& PointList) {
    ClipAreaParts(PointList.Points(), PointList.LineParts(), PointList.LinePartCount(),
                  PointList.BoundsRect());
}

void TClippedLinesPointList::ClipPoints(const TWKBFeature& WKB) {
    if (WKB.FeatureType == 0) return;
    const bool Direct = DRectInsideDRect(TDRect(WKB.MinX, WKB.MinY, WKB.MaxX, WKB.MaxY), FClipCoordRect);
    // Uses the smaller of the declared count and the coordinates present, so the loop cannot run
    // past the vector.
    const int32_t Count = std::min<int64_t>(WKB.CoordinateCount, int64_t(WKB.Coordinates.size()));
    bool Open = false;
    for (int32_t i = 0; i < Count; ++i) {
        const TWKBCoordinate& C = WKB.Coordinates[size_t(i)];
        // Of the two low bits, bit 1 ends the part after this coordinate. Flags 0, 0, 1, 0, 0 give
        // parts of 3 and 2 points, the last coordinate being marked as an end here.
        Byte Flags = Byte(C.Flags & 3);
        if (Flags == 0 && i == Count - 1) Flags = 3;
        if (!Open) {
            BeginPart();
            Open = true;
        }
        PutAny(Direct, C.X, C.Y);
        if (Flags & 1) {
            EndPart();
            Open = false;
        }
    }
    // Reached with an open part when the last coordinate carries flag 2 without flag 1.
    if (Open) EndPart();
}

// --- TClippedSymbolPointList --------------------------------------------------------------

TClippedSymbolPointList::~TClippedSymbolPointList() { delete[] FAnglesMemory; }

void TClippedSymbolPointList::SetCapacity(int32_t NewCapacity) {
    if (NewCapacity <= FCapacity) return;
    // The angles grow first and the base call raises FCapacity last, so if either allocation
    // fails, FCapacity is still a size both arrays have.
    devicepointlist_detail::GrowArray(FAnglesMemory, FPointCount, NewCapacity);
    TClippedPointList::SetCapacity(NewCapacity);
}

bool TClippedSymbolPointList::PutSymbolXY(int32_t X, int32_t Y, float A) {
    const int32_t Before = FPointCount;
    TPointList::PutXY(X, Y);
    if (FPointCount > Before) {
        FAnglesMemory[FPointCount - 1] = A;
        return true;
    }
    // The point was held back, so its angle waits with it. Comparing the coordinates makes sure
    // that the hanging point is this one and not an earlier one.
    if (FHanging && FHangingX == X && FHangingY == Y) FHangingAngle = A;
    return false;
}

bool TClippedSymbolPointList::ClipXY(double X, double Y, float A) {
    if (!XYInDRect(FClipCoordRect, X, Y)) return false;
    return PutSymbolXY(DeviceX(X), DeviceY(Y), A);
}

// --- TClippedTextPointList ----------------------------------------------------------------

void TClippedTextPointList::Clear() {
    TClippedSymbolPointList::Clear();
    FText.clear();
}

void TClippedTextPointList::HangingStored(int32_t Index) {
    TClippedSymbolPointList::HangingStored(Index);
    // Brings FText to exactly Index entries so that the text lands at its point's index. With 5
    // texts and Index 3, two leftovers of withdrawn points are cut off; with too few, empty texts
    // fill the gap.
    FText.resize(size_t(Index));
    FText.push_back(FHangingText);
}

// Before is the point count taken ahead of the put; a higher count now means a point was stored
// and the text belongs to the last one. Otherwise the text waits with the hanging point.
bool TClippedTextPointList::StoreText(int32_t Before, const std::string& Text) {
    if (FPointCount > Before) {
        FText.resize(size_t(FPointCount - 1));
        FText.push_back(Text);
        return true;
    }
    if (FHanging) FHangingText = Text;
    return false;
}

bool TClippedTextPointList::PutTextXY(int32_t X, int32_t Y, float A, const std::string& Text) {
    const int32_t Before = FPointCount;
    PutSymbolXY(X, Y, A);
    return StoreText(Before, Text);
}

bool TClippedTextPointList::ClipXY(double X, double Y, float A, const std::string& Text) {
    if (!XYInDRect(FClipCoordRect, X, Y)) return false;
    return PutTextXY(DeviceX(X), DeviceY(Y), A, Text);
}

void TClippedTextPointList::ClipPoints(TTextCoordList& PointList) {
    if (!DRectsOverlap(PointList.BoundsRect(), FClipCoordRect, 0)) return;
    const TDPoint* P = PointList.Points();
    const float* A = PointList.Angles();
    const int32_t Angles = PointList.AngleCount(), Texts = PointList.TextCount();
    for (int32_t i = 0, n = PointList.PointCount(); i < n; ++i) {
        // Tested here although ClipXY tests again, so that texts are fetched just for visible
        // points. Lists with fewer angles or texts than points get 0 and an empty text for the
        // rest.
        if (!XYInDRect(FClipCoordRect, P[i].X, P[i].Y)) continue;
        ClipXY(P[i].X, P[i].Y, i < Angles ? A[i] : 0.0f, i < Texts ? PointList.GetText(i) : std::string());
    }
}

void TClippedTextPointList::ClipTextPoints(const TDPoint* Points, const float* Angles,
                                           const std::string* Texts, int32_t Count,
                                           const TDRect& Bounds) {
    if (!DRectsOverlap(Bounds, FClipCoordRect, 0)) return;
    // Angles and Texts need Count entries each, as there is no fallback here. Bounds must cover
    // the points, because the test above can reject them all.
    for (int32_t i = 0; i < Count; ++i) ClipXY(Points[i].X, Points[i].Y, Angles[i], Texts[i]);
}

}  // namespace tarvik
