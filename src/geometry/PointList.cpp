/*
 * Keeps the vertices of one feature and their flags in two parallel heap arrays, with a cached
 * bounding box and cached extreme points beside them. A typical edit makes room with Grow, shifts
 * or writes both arrays, then widens the box or marks it for a rescan, and ends in Changed or
 * CoordChanged. Those two fire their event at once, or inside BeginUpdate and EndUpdate only
 * record it, so that the outermost EndUpdate sends a single event. The box is brought up to date
 * before a handler runs. Distances, directions and buffers go through the coordinate system when
 * there is one and fall back to plane geometry when there is none.
 */
#include "geometry/PointList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "core/TextStreams.h"
#include "core/USFormat.h"
#include "geometry/CoordMeasure.h"
#include "geometry/MathX.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace pointlist_detail {
// An exclusive limit: AcceptXY refuses a coordinate equal to it as well as the infinities beyond
// it.
constexpr double kMaxCoord = std::numeric_limits<double>::max();

// Widens Bounds to take in (X, Y); the first point of a list sets them outright. Kept inline:
// every append goes through here.
inline void TakeInBounds(TDRect& Bounds, bool First, double X, double Y) {
    if (First) {
        Bounds = TDRect(X, Y, X, Y);
        return;
    }
    if (Bounds.Left > X) Bounds.Left = X;
    // For ordinary numbers this is Right < X, but the negated form also holds when either side is
    // NaN.
    if (!(Bounds.Right >= X)) Bounds.Right = X;
    if (Bounds.Top > Y) Bounds.Top = Y;
    if (!(Bounds.Bottom >= Y)) Bounds.Bottom = Y;
}
}  // namespace pointlist_detail

TCoordList::TCoordList(ICoordMeasure* Projection, double Accuracy) : FProjection(Projection) {
    Accuracy = std::fabs(Accuracy);
    // "Not at least 1e-12" also catches NaN.
    FAccuracy = Accuracy >= 1e-12 ? Accuracy : 1e-12;
    FScale = -int32_t(std::nearbyint(std::log10(FAccuracy)));
}

TCoordList::~TCoordList() {
    std::free(FPointsMemory);
    std::free(FFlagsMemory);
}

// Never shrinks, and allocates exactly MinCapacity, so callers that append point by point pass
// NextCapacity() to leave spare room.
void TCoordList::Grow(int32_t MinCapacity) {
    if (MinCapacity <= FPointsCapacity) return;
    auto* P = static_cast<TDPoint*>(std::realloc(FPointsMemory, size_t(MinCapacity) * sizeof(TDPoint)));
    if (!P) throw EOutOfMemory("Out of memory");
    // Stored at once, because realloc has already released the old block. If the flags then fail
    // to grow, FPointsCapacity still holds the old value, which both blocks can satisfy, and the
    // points are intact.
    FPointsMemory = P;
    auto* F = static_cast<Byte*>(std::realloc(FFlagsMemory, size_t(MinCapacity)));
    if (!F) throw EOutOfMemory("Out of memory");
    FFlagsMemory = F;
    FPointsCapacity = MinCapacity;
}

// Comparisons with NaN are false, so writing the test as what must hold refuses NaN together with
// the infinities.
bool TCoordList::AcceptXY(double X, double Y) const {
    using pointlist_detail::kMaxCoord;
    return X > -kMaxCoord && X < kMaxCoord && Y > -kMaxCoord && Y < kMaxCoord;
}

// An empty list has no valid index, so every call on one raises.
void TCoordList::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= FPointCount) throw EListError(Format("List index out of bounds (%d)", Index));
}

// The bare append behind PutXY and InsertPointAfter: it neither checks the coordinates nor reports
// the change, so both are left to the caller.
void TCoordList::AppendXY(double X, double Y, Byte Flag) {
    if (FPointCount == FPointsCapacity)
        Grow(NextCapacity());
    FPointsMemory[FPointCount] = TDPoint{X, Y};
    FFlagsMemory[FPointCount] = Flag;
    // Must run before the count goes up, since a count of zero is what marks the first point. If a
    // rescan is already pending, the widened box is provisional and EnsureBounds replaces it
    // later.
    pointlist_detail::TakeInBounds(FBoundsRect, FPointCount == 0, X, Y);
    FRecalcExtremes = true;
    ++FPointCount;
}

// A coordinate outside the accepted range is dropped silently: no point, no exception and no
// event.
void TCoordList::PutXY(double X, double Y, Byte Flag) {
    if (!AcceptXY(X, Y)) return;
    AppendXY(X, Y, Flag);
    Changed();
}

// Goes through the virtual PutXY, so a descendant that overrides PutXY sees these points too.
void TCoordList::PutPoint(const TDPoint& P, Byte Flag) { PutXY(P.X, P.Y, Flag); }

// Puts the point in front of the list. Every existing point and flag moves up one place, so the
// cost grows with the length of the list and all indices shift by one.
void TCoordList::FPutXY(double X, double Y) {
    if (!AcceptXY(X, Y)) return;
    if (FPointCount == FPointsCapacity)
        Grow(NextCapacity());
    std::memmove(FPointsMemory + 1, FPointsMemory, size_t(FPointCount) * sizeof(TDPoint));
    std::memmove(FFlagsMemory + 1, FFlagsMemory, size_t(FPointCount));
    FPointsMemory[0] = TDPoint{X, Y};
    FFlagsMemory[0] = 0;
    pointlist_detail::TakeInBounds(FBoundsRect, FPointCount == 0, X, Y);
    FRecalcExtremes = true;
    ++FPointCount;
    Changed();
}

// The append for bulk filling: it fires no event and marks the box for a rescan instead of
// widening it, so a long run of calls costs one scan when the bounds are next asked for.
void TCoordList::Add(const TDPoint* P) {
    if (!AcceptXY(P->X, P->Y)) return;
    if (FPointCount == FPointsCapacity)
        Grow(NextCapacity());
    FPointsMemory[FPointCount] = *P;
    FFlagsMemory[FPointCount] = 0;
    ++FPointCount;
    FRecalcBounds = true;
    FRecalcExtremes = true;
}

void TCoordList::UnPutPoint() {
    // FLoadCount is the floor below which points cannot be taken back. After InsertPoint has made
    // a list of 5 into 6, the floor is 6, and this does nothing until another point is put.
    if (FPointCount <= FLoadCount) return;
    --FPointCount;
    // The point removed may have been the one that held an edge of the box, and a box can be
    // widened by one point but not narrowed without a scan.
    FRecalcBounds = true;
    FRecalcExtremes = true;
    Changed();
}

// The new point takes position Index and the old one there moves up. Index must name an existing
// point, so a position just past the end is refused here and handled by InsertPointAfter.
void TCoordList::InsertPoint(int32_t Index, const TDPoint& P) {
    CheckIndex(Index);
    if (FPointCount == FPointsCapacity)
        Grow(NextCapacity());
    // With 5 points and Index 2, points 2 to 4 move to 3 to 5. The ranges overlap, which is why
    // this is memmove and not memcpy.
    std::memmove(FPointsMemory + Index + 1, FPointsMemory + Index, size_t(FPointCount - Index) * sizeof(TDPoint));
    std::memmove(FFlagsMemory + Index + 1, FFlagsMemory + Index, size_t(FPointCount - Index));
    FPointsMemory[Index] = P;
    FFlagsMemory[Index] = 0;
    ++FPointCount;
    // Raises the floor of UnPutPoint to the whole list: after an edit in the middle, the last
    // point is no longer simply the latest one put.
    FLoadCount = FPointCount;
    // If a rescan was pending, it already counts P and the four tests below change nothing;
    // otherwise they do the widening.
    EnsureBounds();
    if (FBoundsRect.Left > P.X) FBoundsRect.Left = P.X;
    if (!(FBoundsRect.Right >= P.X)) FBoundsRect.Right = P.X;
    if (FBoundsRect.Top > P.Y) FBoundsRect.Top = P.Y;
    if (!(FBoundsRect.Bottom >= P.Y)) FBoundsRect.Bottom = P.Y;
    FRecalcExtremes = true;
    Changed();
}

void TCoordList::InsertPointAfter(int32_t Index, const TDPoint& P) {
    CheckIndex(Index);
    // Not the last point, so this equals inserting before the next one, and InsertPoint does the
    // bookkeeping and the event.
    if (Index + 1 < FPointCount) {
        InsertPoint(Index + 1, P);
        return;
    }
    // After the last point: an append that still counts as an edit.
    EnsureBounds();
    AppendXY(P.X, P.Y, 0);
    FLoadCount = FPointCount;
    Changed();
}

void TCoordList::DeletePoint(int32_t Index) {
    CheckIndex(Index);
    // With 5 points and Index 1, the 3 points behind it move down. For the last point the length
    // is zero and only the count changes.
    std::memmove(FPointsMemory + Index, FPointsMemory + Index + 1, size_t(FPointCount - Index - 1) * sizeof(TDPoint));
    std::memmove(FFlagsMemory + Index, FFlagsMemory + Index + 1, size_t(FPointCount - Index - 1));
    --FPointCount;
    FLoadCount = FPointCount;
    FRecalcBounds = true;
    FRecalcExtremes = true;
    Changed();
}

// Both ends are included. A range that is reversed or reaches outside the list is ignored, unlike
// DeletePoint, which raises.
void TCoordList::DeletePartialPoints(int32_t StartIndex, int32_t EndIndex) {
    if (!(0 <= StartIndex && StartIndex <= EndIndex && EndIndex < FPointCount)) return;
    const int32_t N = EndIndex - StartIndex + 1;
    // Deleting 3 to 5 out of 10 points gives N = 3: the 4 points from 6 on move to 3, and 7
    // remain.
    std::memmove(FPointsMemory + StartIndex, FPointsMemory + EndIndex + 1, size_t(FPointCount - EndIndex - 1) * sizeof(TDPoint));
    std::memmove(FFlagsMemory + StartIndex, FFlagsMemory + EndIndex + 1, size_t(FPointCount - EndIndex - 1));
    FPointCount -= N;
    CalcBoundsRect();
    Changed();
}

TDPoint TCoordList::GetPoint(int32_t Index) const {
    CheckIndex(Index);
    return FPointsMemory[Index];
}

// The flag at Index stays as it was. The change is reported as one of a single coordinate, so
// outside an update it fires OnCoordChange and not OnChange.
void TCoordList::SetPoint(int32_t Index, const TDPoint& Value) {
    CheckIndex(Index);
    FPointsMemory[Index] = Value;
    FRecalcBounds = true;
    FRecalcExtremes = true;
    CoordChanged(Index);
}

// Keeps both arrays and their capacity, so refilling the list allocates nothing until it outgrows
// them.
void TCoordList::Clear() {
    FPointCount = 0;
    FLoadCount = 0;
    Changed();
}

void TCoordList::Assign(TObject* Source) {
    if (auto* L = dynamic_cast<TCoordList*>(Source)) {
        Assign(L);
        return;
    }
    // The cast gives null for a null Source too, so nil has to be told apart here, before
    // ClassName is called on it. The typed overload raises the error.
    if (!Source) {
        Assign(static_cast<TCoordList*>(nullptr));
        return;
    }
    throw Exception("Cannot assign a " + Source->ClassName() + " to a TCoordList");
}

void TCoordList::Assign(TCoordList* Source) {
    if (!Source) throw Exception("Cannot assign a nil to a TCoordList");
    // Without this test, assigning a list to itself would empty it in Clear before anything was
    // copied.
    if (Source == this) return;
    // Clear and AddPoints each report a change; the update merges them into one event. The guard
    // closes the update even when AddPoints raises, as otherwise the list would stay silent from
    // then on.
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    Clear();
    AddPoints(Source, false);
    endUpdate.Run();
}

// Copies the points as a block, without passing them through PutXY, and fires one event. A null or
// empty source changes nothing and fires none.
void TCoordList::AddPoints(TCoordList* PointList, bool NewPart) {
    if (!PointList || PointList->FPointCount == 0) return;
    const TDRect Other = PointList->BoundsRect();
    const int32_t N = PointList->FPointCount;
    if (FPointCount == 0) {
        FBoundsRect = Other;
    } else {
        EnsureBounds();
        if (FBoundsRect.Left > Other.Left) FBoundsRect.Left = Other.Left;
        if (!(FBoundsRect.Right >= Other.Right)) FBoundsRect.Right = Other.Right;
        if (FBoundsRect.Top > Other.Top) FBoundsRect.Top = Other.Top;
        if (!(FBoundsRect.Bottom >= Other.Bottom)) FBoundsRect.Bottom = Other.Bottom;
    }
    Grow(FPointCount + N);
    // The source pointer is read after Grow and N before it, so a list added to itself copies from
    // its new block: 3 points become 6.
    std::memcpy(FPointsMemory + FPointCount, PointList->FPointsMemory, size_t(N) * sizeof(TDPoint));
    // Flags are not taken over from the source; the added points start with zero.
    std::memset(FFlagsMemory + FPointCount, 0, size_t(N));
    FPointCount += N;
    FRecalcExtremes = true;
    Changed();
}

// Reports each point separately, so callers that want a single event wrap this in BeginUpdate and
// EndUpdate.
void TCoordList::AddPointsInverted(TCoordList* PointList) {
    if (!PointList) return;
    for (int32_t I = PointList->FPointCount - 1; I >= 0; --I) PutPoint(PointList->FPointsMemory[I], 0);
}

void TCoordList::AddPartialPoints(TCoordList* PointList, int32_t StartIndex, int32_t EndIndex) {
    if (!PointList || !(0 <= StartIndex && StartIndex <= EndIndex && EndIndex < PointList->FPointCount)) return;
    for (int32_t I = StartIndex; I <= EndIndex; ++I) PutPoint(PointList->FPointsMemory[I], 0);
}

void TCoordList::AddBoundedPoints(TCoordList* PointList, const TDRect& Rect, bool Radius, bool Intersect) {
    if (!PointList) return;
    const TDRect B = PointList->BoundsRect();
    if (Rect.Right < B.Left || Rect.Bottom < B.Top || Rect.Left > B.Right || Rect.Top > B.Bottom) return;
    // The circle is the one inscribed in Rect: its centre is Rect's own.
    const double CX = (Rect.Left + Rect.Right) / 2, CY = (Rect.Top + Rect.Bottom) / 2;
    const double R = (Rect.Right - Rect.Left) / 2;
    // Read once, so that a list added to itself stops at its original end instead of chasing its
    // own appends.
    const int32_t N = PointList->FPointCount;
    for (int32_t I = 0; I < N; ++I) {
        const TDPoint P = PointList->FPointsMemory[I];
        // For a Rect from 0 to 10 on both axes the centre is (5, 5) and R is 5: the point (1, 1)
        // lies in the rectangle, but its squared distance of 32 exceeds 25, so the circle leaves
        // it out.
        const bool In = Radius ? (P.X - CX) * (P.X - CX) + (P.Y - CY) * (P.Y - CY) <= R * R
                               : XYInDRect(Rect, P.X, P.Y);
        if (In) PutXY(P.X, P.Y, 0);
    }
}

TCoordList* TCoordList::CreateSame() const { return new TCoordList(FProjection, FAccuracy); }

// The reversed copy is built in a separate list because Assign clears this one first. The copy has
// no handlers, so listeners here see one change. All flags end up zero.
void TCoordList::Invert() {
    std::unique_ptr<TCoordList> L(CreateSame());
    L->AddPointsInverted(this);
    Assign(L.get());
}

void TCoordList::LoadFromWKB(TWKBFeature&) { throw Exception("Abstract Error"); }
void TCoordList::SaveToWKB(TWKBFeature&) { throw Exception("Abstract Error"); }

TDRect TCoordList::GetBoundsRectInside(const TDRect& Rect) const {
    TDRect R;
    // Tells the first point found, which sets the box outright, from later ones. When no point
    // lies inside, R is returned as default-constructed.
    bool Any = false;
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint& P = FPointsMemory[I];
        if (!DPointInDRect(P, Rect)) continue;
        if (!Any) {
            R = TDRect(P.X, P.Y, P.X, P.Y);
            Any = true;
        } else {
            R.Left = std::min(R.Left, P.X);
            R.Right = std::max(R.Right, P.X);
            R.Top = std::min(R.Top, P.Y);
            R.Bottom = std::max(R.Bottom, P.Y);
        }
    }
    return R;
}

// One scan refreshes both the box and the four extreme points, so both marks are cleared. For
// (2,3), (5,1), (2,9) the box is 2, 1, 5, 9; the strict comparisons keep the earlier point on a
// tie, so the leftmost stays (2,3). Top is the smallest Y.
void TCoordList::CalcBoundsRect() {
    FRecalcBounds = false;
    FRecalcExtremes = false;
    if (FPointCount == 0) {
        FBoundsRect = TDRect();
        FLeftMost = FTopMost = FRightMost = FBottomMost = TDPoint{};
        return;
    }
    const TDPoint F = FPointsMemory[0];
    FBoundsRect = TDRect(F.X, F.Y, F.X, F.Y);
    FLeftMost = FTopMost = FRightMost = FBottomMost = F;
    for (int32_t I = 1; I < FPointCount; ++I) {
        const TDPoint& P = FPointsMemory[I];
        if (P.X < FBoundsRect.Left) {
            FBoundsRect.Left = P.X;
            FLeftMost = P;
        }
        if (P.X > FBoundsRect.Right) {
            FBoundsRect.Right = P.X;
            FRightMost = P;
        }
        if (P.Y < FBoundsRect.Top) {
            FBoundsRect.Top = P.Y;
            FTopMost = P;
        }
        if (P.Y > FBoundsRect.Bottom) {
            FBoundsRect.Bottom = P.Y;
            FBottomMost = P;
        }
    }
}

void TCoordList::EnsureBounds() {
    if (FRecalcBounds) CalcBoundsRect();
}

TDRect TCoordList::BoundsRect() {
    EnsureBounds();
    return FBoundsRect;
}

// The box is taken as given until an edit asks for a rescan. FRecalcExtremes is left alone, since
// a box alone does not tell which points touch its edges.
void TCoordList::SetBoundsRect(const TDRect& R) {
    FBoundsRect = R;
    FRecalcBounds = false;
}

namespace pointlist_detail {
// Extreme points without touching the bounds: the bounds may have been set by a loader.
inline void Extremes(const TDPoint* P, int32_t N, TDPoint& L, TDPoint& T, TDPoint& R, TDPoint& B) {
    if (N == 0) {
        L = T = R = B = TDPoint{};
        return;
    }
    L = T = R = B = P[0];
    for (int32_t I = 1; I < N; ++I) {
        if (P[I].X < L.X) L = P[I];
        if (P[I].X > R.X) R = P[I];
        if (P[I].Y < T.Y) T = P[I];
        if (P[I].Y > B.Y) B = P[I];
    }
}
}  // namespace pointlist_detail

// One scan fills all four points, so the first accessor called after a change pays for the other
// three.
#define TARVIK_POINTLIST_EXTREME(Name, Field)                                                       \
    TDPoint TCoordList::Name() {                                                                    \
        if (FRecalcExtremes) {                                                                      \
            pointlist_detail::Extremes(FPointsMemory, FPointCount, FLeftMost, FTopMost, FRightMost, \
                                       FBottomMost);                                                \
            FRecalcExtremes = false;                                                                \
        }                                                                                           \
        return Field;                                                                               \
    }
TARVIK_POINTLIST_EXTREME(LeftMost, FLeftMost)
TARVIK_POINTLIST_EXTREME(TopMost, FTopMost)
TARVIK_POINTLIST_EXTREME(RightMost, FRightMost)
TARVIK_POINTLIST_EXTREME(BottomMost, FBottomMost)
#undef TARVIK_POINTLIST_EXTREME

void TCoordList::BeginUpdate() {
    // Only the outermost call resets the record; a nested one would otherwise lose changes already
    // noted.
    if (FUpdateCount == 0) {
        FChanged = false;
        FChangeIndex = -1;
    }
    ++FUpdateCount;
}

void TCoordList::EndUpdate() {
    if (FUpdateCount <= 0) return;
    // Only the outermost call goes on, and only if something was reported meanwhile. A call
    // without a matching BeginUpdate has already returned.
    if (--FUpdateCount > 0 || !FChanged) return;
    EnsureBounds();
    // The record is taken and reset before a handler runs, so a handler that edits the list starts
    // from a clean state.
    const int32_t Index = FChangeIndex;
    FChanged = false;
    FChangeIndex = -1;
    // An index of 0 or more means exactly one CoordChanged call was recorded. If OnCoordChange is
    // not set then, OnChange does not step in for it.
    if (Index >= 0) {
        if (OnCoordChange) OnCoordChange(this, Index);
    } else if (OnChange) {
        OnChange(this);
    }
}

void TCoordList::Changed() {
    if (FUpdateCount > 0) {
        FChanged = true;
        return;
    }
    EnsureBounds();
    if (OnChange) OnChange(this);
}

void TCoordList::CoordChanged(int32_t Index) {
    if (FUpdateCount > 0) {
        FChanged = true;
        // The first report stores its index; a second one, even for the same point, turns it into
        // -2, which EndUpdate sends as a general change. Setting point 4 gives 4, then setting
        // point 7 gives -2.
        FChangeIndex = FChangeIndex == -1 ? Index : -2;
        return;
    }
    EnsureBounds();
    if (OnCoordChange) OnCoordChange(this, Index);
}

void TCoordList::ExportWJX(TTextWriteStream& Stream) {
    std::string Line;
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint& P = FPointsMemory[I];
        Line = "C ";
        Line += USFloatToStr(double(RoundToMultiple(P.X, FAccuracy)));
        Line += ' ';
        Line += USFloatToStr(double(RoundToMultiple(P.Y, FAccuracy)));
        Stream.WriteLine(Line);
    }
}

// Without a coordinate system this is the plane distance in map units, and UseProjected has no
// effect.
double TCoordList::Distance(double X1, double Y1, double X2, double Y2, bool UseProjected) const {
    if (FProjection) return FProjection->GetDistance(X1, Y1, X2, Y2, UseProjected);
    return std::hypot(X2 - X1, Y2 - Y1);
}

double TCoordList::DirectionTo(const TDPoint& A, const TDPoint& B) const {
    if (FProjection) return FProjection->GetDirection(A.X, A.Y, B.X, B.Y, true);
    return std::atan2(B.Y - A.Y, B.X - A.X);
}

// The counterpart of DirectionTo. Without a coordinate system, 2 units from (1, 1) in direction
// pi/2 ends at about (1, 3).
TDPoint TCoordList::PointAt(const TDPoint& P, double Dist, double Direction) const {
    TDPoint R;
    if (FProjection) FProjection->GetCoordinate1(P.X, P.Y, Dist, Direction, R.X, R.Y, true);
    else R = TDPoint{P.X + Dist * std::cos(Direction), P.Y + Dist * std::sin(Direction)};
    return R;
}

TDRect GroundBufferedRect(ICoordMeasure* Measure, const TDRect& R, double Buffer) {
    if (!Measure) return TDRect(R.Left - Buffer, R.Top - Buffer, R.Right + Buffer, R.Bottom + Buffer);
    // A ground length may span more map units along X at one edge than at the other (in
    // latitude/longitude, at the edge farther from the equator): each side takes the wider
    // offset of its two corners.
    TDRect G;
    double leftAtBottom, rightAtTop, unusedY;
    Measure->GetCoordinate2(R.Left, R.Top, -Buffer, -Buffer, G.Left, G.Top, false);
    Measure->GetCoordinate2(R.Left, R.Bottom, -Buffer, 0, leftAtBottom, unusedY, false);
    Measure->GetCoordinate2(R.Right, R.Bottom, Buffer, Buffer, G.Right, G.Bottom, false);
    Measure->GetCoordinate2(R.Right, R.Top, Buffer, 0, rightAtTop, unusedY, false);
    // With Left at 10, an offset to 9.9 at the top and 9.8 at the bottom, the larger offset wins
    // and G.Left becomes 9.8.
    if (std::fabs(R.Left - leftAtBottom) > std::fabs(R.Left - G.Left)) G.Left = leftAtBottom;
    if (std::fabs(rightAtTop - R.Right) > std::fabs(G.Right - R.Right)) G.Right = rightAtTop;
    return G;
}

// Reduces four side offsets to one half-width per axis by taking the larger, so the box covers the
// buffer on both sides. If X from 0 to 10 widens to -0.2 to 10.1, XBuffer is 0.2.
void TCoordList::MapUnitBuffers(const TDRect& R, double Buffer, double& XBuffer, double& YBuffer) {
    const TDRect G = GroundBufferedRect(FProjection, R, Buffer);
    XBuffer = std::max(G.Right - R.Right, R.Left - G.Left);
    YBuffer = std::max(R.Top - G.Top, G.Bottom - R.Bottom);
}

}  // namespace tarvik
