/*
 * Builds and edits polylines whose points lie in one flat array, while a separate list of counts
 * cuts that array into parts. Points enter at the tail as an open part; EndPart turns its count
 * into a list entry, and BeginPart discards whatever was left open. Positions are not stored but
 * found by summing counts, so each insertion or deletion has to change the points and the matching
 * count together. Two flags steer building: one marks the last point as provisional, the other
 * says that the last entry is to be reopened. Copying, splitting and loading mostly replay points
 * through the same building calls.
 */
#include "geometry/LinesCoordList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "core/TextStreams.h"
#include "core/USFormat.h"
#include "geometry/CoordMeasure.h"
#include "geometry/MathX.h"
#include "geometry/WKB.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace lines_detail {
// The comparisons are strict, so the largest double, the infinities and NaN (which fails every
// comparison) are all refused.
constexpr double kMaxCoord = std::numeric_limits<double>::max();
inline bool Acceptable(double X, double Y) {
    return X > -kMaxCoord && X < kMaxCoord && Y > -kMaxCoord && Y < kMaxCoord;
}
}  // namespace lines_detail

TCoordList* TPartList::Add() {
    TCoordList* L = FClassType(FProjection, FAccuracy);
    // Attaching the item hands it to this collection; a collection built with a null class cannot
    // use Add and gets its items through SetCollection, as in Explode.
    L->SetCollection(this);
    return L;
}

// --- raw storage ---------------------------------------------------------------------------

bool TLinesCoordList::RawAppend(double X, double Y, Byte Flag) {
    if (!lines_detail::Acceptable(X, Y)) return false;
    // The count before and after tells whether the base really stored the point. The call is
    // qualified because the virtual PutXY itself comes back here.
    const int32_t N = FPointCount;
    TCoordList::PutXY(X, Y, Flag);  // grows, keeps the bounds and signals the change
    return FPointCount > N;
}

void TLinesCoordList::RawDelete(int32_t Index, int32_t Count) {
    if (Count <= 0) return;
    // Coordinates and flags are parallel arrays, so both tails move by the same amount: with 10
    // points, Index 3 and Count 4, the 3 points from 7 on move down to 3. The caller must pass a
    // range inside the list and adjust FParts itself.
    std::memmove(FPointsMemory + Index, FPointsMemory + Index + Count,
                 size_t(FPointCount - Index - Count) * sizeof(TDPoint));
    std::memmove(FFlagsMemory + Index, FFlagsMemory + Index + Count, size_t(FPointCount - Index - Count));
    FPointCount -= Count;
    // FLoadCount is the floor below which UnPutPoint does not go, so it may not exceed the points
    // that remain.
    if (FLoadCount > FPointCount) FLoadCount = FPointCount;
    Recalc();
}

void TLinesCoordList::RawInsert(int32_t Index, const TDPoint& P, Byte Flag) {
    // Room is made first, because the shift below writes one element past the current end. Index
    // may equal the count, in which case nothing is shifted.
    if (FPointCount == FPointsCapacity) Grow(NextCapacity());
    std::memmove(FPointsMemory + Index + 1, FPointsMemory + Index, size_t(FPointCount - Index) * sizeof(TDPoint));
    std::memmove(FFlagsMemory + Index + 1, FFlagsMemory + Index, size_t(FPointCount - Index));
    FPointsMemory[Index] = P;
    FFlagsMemory[Index] = Flag;
    ++FPointCount;
    Recalc();
}

int32_t TLinesCoordList::CompletedCount() const {
    int32_t N = 0;
    for (int32_t C : FParts) N += C;
    return N;
}

// Start grows by each part passed over: with parts of 3 and 2 points, index 3 gives part 1 and
// Start 3. Index 5 would lie in the open part or past the end and gives -1, so callers can edit
// completed parts only.
int32_t TLinesCoordList::PartOf(int32_t Index, int32_t& Start) const {
    Start = 0;
    if (Index < 0) return -1;
    for (int32_t K = 0; K < int32_t(FParts.size()); ++K) {
        if (Index < Start + FParts[K]) return K;
        Start += FParts[K];
    }
    return -1;
}

// --- whole list ----------------------------------------------------------------------------

double TLinesCoordList::GetQuickExtent() {
    // The diagonal of the bounding rectangle stands in for the length, which spares the walk over
    // all points that GetExtent makes.
    const TDRect B = BoundsRect();
    return std::fabs(Distance(B.Left, B.Top, B.Right, B.Bottom, false));
}

void TLinesCoordList::Clear() {
    TCoordList::Clear();
    FParts.clear();
    FPartPointCount = 0;
    FLastIsTemp = false;
    FPartSuspended = false;
}

void TLinesCoordList::Assign(TCoordList* Source) {
    if (!Source) throw Exception("Cannot assign a nil to a " + ClassName());
    TCoordList::Assign(Source);
}

// --- building parts ------------------------------------------------------------------------

void TLinesCoordList::BeginPart() {
    // Points still counted as open were never ended and are cut off: with 6 points, 2 of them
    // open, 4 are kept. A lone point kept by EndPart has an open count of 0 and therefore
    // survives.
    const int32_t Keep = std::max(0, FPointCount - FPartPointCount);
    if (Keep < FPointCount) {
        FPointCount = Keep;
        Recalc();
    }
    FPartPointCount = 0;
    FLastIsTemp = false;
    // A suspended part is taken up again instead of starting an empty one, so the next points
    // lengthen it.
    if (FPartSuspended) AppendPart();
}

void TLinesCoordList::DropPart() {
    // Only points counted as open go. A suspended part stays behind as an ordinary completed
    // entry, since just its flag is cleared.
    if (FPartPointCount > 0) {
        FPointCount = std::max(0, FPointCount - FPartPointCount);
        if (FLoadCount > FPointCount) FLoadCount = FPointCount;
        Recalc();
    }
    FPartPointCount = 0;
    FPartSuspended = false;
    FLastIsTemp = false;
}

void TLinesCoordList::EndPart() {
    // Reopening comes first so that the suspended part is ended as a whole; AppendPart drops any
    // points put since the suspension.
    if (FPartSuspended) AppendPart();
    if (FPartPointCount > 1 || FPointCount == 1) {
        // The provisional point is not part of the result: an open part of 4 points whose last is
        // temporary is recorded with 3.
        if (FLastIsTemp && FPartPointCount > 1) {
            --FPointCount;
            --FPartPointCount;
            Recalc();
        }
        if (FPartPointCount > 1) FParts.push_back(FPartPointCount);
        // A lone point stays as the list's point, outside any part, so that a later BeginPart
        // does not take it for an abandoned part.
        FPartPointCount = 0;
        FPartSuspended = false;
        FLastIsTemp = false;
    } else {
        // A part with fewer than two points is no line, so its remains are removed, unless the
        // whole list is that single point.
        DropPart();
    }
    Changed();
}

// Unlike EndPart, this neither removes a temporary point, nor reopens a suspended part, nor marks
// the bounds stale, nor signals a change; the bulk caller has to see to what it needs of these.
void TLinesCoordList::FastEndPart() {
    if (FPartPointCount < 2)
        FPointCount = std::max(0, FPointCount - FPartPointCount);
    else
        FParts.push_back(FPartPointCount);
    FPartPointCount = 0;
}

void TLinesCoordList::SuspendPart() {
    if (FPartPointCount == 0) {
        DropPart();
        return;
    }
    // The unfinished part is stored like a completed one, even with a single point; only the flag
    // set below tells BeginPart and EndPart to reopen it.
    FParts.push_back(FPartPointCount);
    FPartPointCount = 0;
    FPartSuspended = true;
}

// The last entry can become the open part by moving its count alone, because its points are at the
// tail once newer open points are cut off. With no entries the open part is simply empty.
void TLinesCoordList::AppendPart() {
    if (FPartPointCount > 0) {
        FPointCount = std::max(0, FPointCount - FPartPointCount);
        Recalc();
    }
    FPartPointCount = 0;
    if (!FParts.empty()) {
        FPartPointCount = FParts.back();
        FParts.pop_back();
    }
    FPartSuspended = false;
}

void TLinesCoordList::PutXY(double X, double Y, Byte Flag) {
    if (!lines_detail::Acceptable(X, Y)) return;
    // A real point replaces the temporary one rather than following it. After A, B and temporary
    // C, putting D gives A, B, D, while putting B again gives A, B, since the real B is already
    // there.
    if (FPartPointCount > 0 && FLastIsTemp) {
        if (FPartPointCount > 1 && SameXY12(FPointsMemory[FPointCount - 2], X, Y)) {
            --FPointCount;
            --FPartPointCount;
            Recalc();
            Changed();
        } else {
            TCoordList::SetPoint(FPointCount - 1, TDPoint{X, Y});
            FFlagsMemory[FPointCount - 1] = Flag;
        }
        FLastIsTemp = false;
        return;
    }
    FLastIsTemp = false;
    // Repeats are tested against the open part only, so a new part may start exactly where the
    // previous one ended.
    if (FPartPointCount > 0 && SameXY12(FPointsMemory[FPointCount - 1], X, Y)) return;
    if (RawAppend(X, Y, Flag)) ++FPartPointCount;
}

// Follows the same rules as PutXY, but appends through the base Add, which receives the whole
// point instead of two coordinates.
void TLinesCoordList::Add(const TDPoint* P) {
    if (!lines_detail::Acceptable(P->X, P->Y)) return;
    if (FPartPointCount > 0 && FLastIsTemp) {
        if (FPartPointCount > 1 && SameXY12(FPointsMemory[FPointCount - 2], P->X, P->Y)) {
            --FPointCount;
            --FPartPointCount;
            Recalc();
            Changed();
        } else {
            TCoordList::SetPoint(FPointCount - 1, *P);
        }
        FLastIsTemp = false;
        return;
    }
    FLastIsTemp = false;
    if (FPartPointCount > 0 && SameXY12(FPointsMemory[FPointCount - 1], P->X, P->Y)) return;
    const int32_t N = FPointCount;
    TCoordList::Add(P);
    if (FPointCount > N) ++FPartPointCount;
}

// Skips the range, repeat and temporary-point tests of Add, so the caller must supply points that
// need none of them.
void TLinesCoordList::FastAdd(const TDPoint* P) {
    const int32_t N = FPointCount;
    TCoordList::Add(P);
    if (FPointCount > N) ++FPartPointCount;
}

void TLinesCoordList::FPutXY(double X, double Y) {
    if (!lines_detail::Acceptable(X, Y)) return;
    // The point goes in front of the open part, not at its end: with 5 points, 2 of them open, it
    // lands at index 3.
    const int32_t At = FPointCount - FPartPointCount;
    // The bounds must be current before the insertion, since they are then widened by the one new
    // point instead of being recomputed. RawInsert marks them stale, which is why that mark is
    // cleared afterwards; the mark for the extremes stays.
    EnsureBounds();
    const bool WasEmpty = FPointCount == 0;
    RawInsert(At, TDPoint{X, Y}, 0);
    FRecalcBounds = false;
    // An empty list has no rectangle worth extending, so the first point defines it.
    if (WasEmpty) {
        FBoundsRect = TDRect(X, Y, X, Y);
    } else {
        FBoundsRect.Left = std::min(FBoundsRect.Left, X);
        FBoundsRect.Right = std::max(FBoundsRect.Right, X);
        FBoundsRect.Top = std::min(FBoundsRect.Top, Y);
        FBoundsRect.Bottom = std::max(FBoundsRect.Bottom, Y);
    }
    ++FPartPointCount;
    Changed();
}

void TLinesCoordList::PutTempXY(double X, double Y) {
    // An existing temporary point is moved, so following the pointer does not add points. When it
    // lands on the fixed point before it, it is removed instead of leaving a segment of no length.
    if (FLastIsTemp && FPartPointCount > 0) {
        if (FPartPointCount > 1 && SameXY12(FPointsMemory[FPointCount - 2], X, Y)) {
            --FPointCount;
            --FPartPointCount;
            FLastIsTemp = false;
            Recalc();
            Changed();
        } else {
            TCoordList::SetPoint(FPointCount - 1, TDPoint{X, Y});
        }
        return;
    }
    const int32_t N = FPartPointCount;
    PutXY(X, Y, 0);
    // PutXY may refuse the coordinate or drop a repeat; the last point is then a real one and must
    // not be marked temporary.
    if (FPartPointCount > N) FLastIsTemp = true;
}

void TLinesCoordList::UnPutPoint() {
    // Points up to the load count belong to the loaded line and cannot be undone.
    if (FPointCount <= FLoadCount) return;
    const bool Open = FPartPointCount > 0;
    if (!Open && FParts.empty()) return;
    int32_t C = Open ? FPartPointCount : FParts.back();
    // A temporary point goes along with the real point before it: an open A, B, C plus a temporary
    // point becomes A, B in one call.
    if (FLastIsTemp && C > 1) {
        --FPointCount;
        --C;
    }
    FLastIsTemp = false;
    if (C < 2) {
        FPointCount -= C;
        C = 0;
    } else {
        --FPointCount;
        --C;
    }
    // When FParts is empty there must be an open part, as the early return shows, so FParts.back()
    // is not reached on an empty vector here.
    if (C > 0 || FParts.empty()) {
        (Open ? FPartPointCount : FParts.back()) = C;
    } else if (Open) {
        // The emptied open part gives way to the part before it, which further puts extend;
        // it is made the open part directly so that a later BeginPart or EndPart keeps it.
        FPartPointCount = FParts.back();
        FParts.pop_back();
    } else {
        // With no open part, the emptied entry is removed and the one before it, if there is one,
        // is left suspended, so that the next BeginPart or EndPart reopens it.
        FParts.pop_back();
        FPartSuspended = true;
    }
    Recalc();
    Changed();
}

// --- parts -----------------------------------------------------------------------------------

int32_t TLinesCoordList::GetPart(int32_t Index) const {
    if (Index < 0 || Index >= PartCount()) throw EListError(Format("List index out of bounds (%d)", Index));
    return FParts[Index];
}

int32_t TLinesCoordList::GetPartIndex(int32_t PointIndex) const {
    int32_t S;
    return PartOf(PointIndex, S);
}

int32_t TLinesCoordList::GetPointIndex(int32_t PartIndex) const {
    // The part count itself is out of range too, so this cannot be used to find where the open
    // part starts.
    if (PartIndex < 0 || PartIndex >= PartCount()) return -1;
    int32_t S = 0;
    for (int32_t K = 0; K < PartIndex; ++K) S += FParts[K];
    return S;
}

void TLinesCoordList::DeletePart(int32_t Part) {
    if (Part < 0 || Part >= PartCount()) return;
    // The points go before the entry is erased, because both the start and the length are read
    // from FParts.
    RawDelete(GetPointIndex(Part), FParts[Part]);
    FParts.erase(FParts.begin() + Part);
    // Raising the load count to the present size bars UnPutPoint from undoing into the points that
    // were there at the deletion.
    FLoadCount = FPointCount;
    Changed();
}

// The point is credited to the part that holds Index, so inserting at a part's first index gives
// that part a new first point. Indices in the open part or at the end of the list are ignored.
void TLinesCoordList::InsertPoint(int32_t Index, const TDPoint& P) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    TCoordList::InsertPoint(Index, P);
    ++FParts[K];
}

// With parts of 3 and 2 points, inserting after index 2 must give 4 and 2, not 3 and 3, although
// the new point takes index 3, where the second part used to start.
void TLinesCoordList::InsertPointAfter(int32_t Index, const TDPoint& P) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    // The base form would insert through the virtual InsertPoint at Index + 1, which counts
    // the point into the next part as well.
    if (Index + 1 < FPointCount) TCoordList::InsertPoint(Index + 1, P);
    else TCoordList::InsertPointAfter(Index, P);
    ++FParts[K];
}

void TLinesCoordList::DeletePoint(int32_t Index) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    // A part needs at least two points, so taking one from a two-point part removes the part
    // altogether.
    if (FParts[K] > 2) {
        TCoordList::DeletePoint(Index);
        --FParts[K];
    } else {
        DeletePart(K);
    }
}

void TLinesCoordList::BreakAt(int32_t Index) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    // Breaking at a part's first or last point would leave a piece with a single point, so nothing
    // is done there.
    if (K < 0 || Index == S || Index == S + FParts[K] - 1) return;
    BeginUpdate();
    // The point is doubled so that both pieces keep it, and InsertPoint has already raised
    // FParts[K]. A part of 5 points starting at 0 and broken at 2 grows to 6 and is cut into 3 and
    // 3.
    InsertPoint(Index, FPointsMemory[Index]);
    const int32_t First = Index - S + 1;
    const int32_t Rest = FParts[K] - First;
    FParts[K] = First;
    FParts.insert(FParts.begin() + K + 1, Rest);
    EndUpdate();
}

void TLinesCoordList::DeletePartialPoints(int32_t StartIndex, int32_t EndIndex) {
    if (!(0 <= StartIndex && StartIndex <= EndIndex && EndIndex < FPointCount)) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Working from the last part to the first keeps the start indices of the parts still to come
    // valid. With parts of 4 and 4 points and the range 2 to 5, two points leave each part and 2
    // and 2 remain.
    for (int32_t K = PartCount() - 1; K >= 0; --K) {
        const int32_t S = GetPointIndex(K), E = S + FParts[K] - 1;
        if (E < StartIndex || S > EndIndex) continue;
        if (S >= StartIndex && E <= EndIndex) {
            DeletePart(K);
            continue;
        }
        const int32_t From = std::min(E, EndIndex), To = std::max(S, StartIndex);
        const int32_t Parts0 = PartCount();
        // Going downwards keeps the lower indices valid. Once the part has gone whole, those
        // indices would name points of the part that followed, hence the break.
        for (int32_t I = From; I >= To; --I) {
            DeletePoint(I);
            if (PartCount() != Parts0) break;  // the part fell below its minimum and went whole
        }
    }
    endUpdate.Run();
}

void TLinesCoordList::CheckPoints() {
    // Assign may lead back into this method; the flag makes such a nested call return at once.
    if (FChecking) return;
    FChecking = true;
    TScopeGuard checked([this] { FChecking = false; });
    std::unique_ptr<TCoordList> L(CreateSame());
    // The cast relies on every override of CreateSame in a derived class returning a line list.
    // Rebuilding in that class applies its own building rules, and EndPart discards what is too
    // short.
    auto* LL = static_cast<TLinesCoordList*>(L.get());
    int32_t S = 0;
    for (int32_t C : FParts) {
        LL->BeginPart();
        for (int32_t I = S; I < S + C; ++I) LL->PutPoint(FPointsMemory[I], 0);
        LL->EndPart();
        S += C;
    }
    Assign(L.get());
}

// --- copying ---------------------------------------------------------------------------------

void TLinesCoordList::AddPoints(TCoordList* PointList, bool NewPart) {
    if (!PointList) lines_detail::CannotAdd(nullptr, this);
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    if (auto* L = dynamic_cast<TLinesCoordList*>(PointList)) {
        // Snapshot first: the source may be this very list.
        const std::vector<int32_t> Parts = L->FParts;
        const int32_t Open = L->FPartPointCount;
        // The incoming completed parts will follow the points already here, so the open part has
        // to be closed first to keep counts and points in the same order. Parts {2} with 3 open,
        // plus a source of {4, 2} with 1 open, give {2, 3, 4, 2} with 1 open.
        if (FPartPointCount > 0 && !Parts.empty()) {
            FParts.push_back(FPartPointCount);
            FPartPointCount = 0;
        }
        TCoordList::AddPoints(PointList, NewPart);
        FParts.insert(FParts.end(), Parts.begin(), Parts.end());
        // A source without completed parts merely lengthens the open part; otherwise the source's
        // open part becomes the open one.
        FPartPointCount = Parts.empty() ? FPartPointCount + Open : Open;
    } else {
        const int32_t N = FPointCount;
        TCoordList::AddPoints(PointList, NewPart);
        // A source that is not a line list has no part counts, so whatever the base appended is
        // counted into the open part.
        FPartPointCount += FPointCount - N;
    }
    endUpdate.Run();
}

void TLinesCoordList::AddPointsInverted(TCoordList* PointList) {
    if (!PointList) lines_detail::CannotAdd(nullptr, this);
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    if (auto* L = dynamic_cast<TLinesCoordList*>(PointList)) {
        // Parts are taken last to first and each one backwards, so A B C | D E becomes E D | C B
        // A. The source's open part is not copied.
        for (int32_t K = L->PartCount() - 1; K >= 0; --K) {
            const int32_t S = L->GetPointIndex(K);
            BeginPart();
            for (int32_t I = S + L->FParts[K] - 1; I >= S; --I) PutPoint(L->FPointsMemory[I], 0);
            EndPart();
        }
    } else {
        TCoordList::AddPointsInverted(PointList);
    }
    endUpdate.Run();
}

void TLinesCoordList::AddPartialPoints(TCoordList* PointList, int32_t StartIndex, int32_t EndIndex) {
    if (!PointList) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    if (auto* L = dynamic_cast<TLinesCoordList*>(PointList)) {
        if (0 <= StartIndex && StartIndex <= EndIndex && EndIndex < L->FPointCount) {
            int32_t S = 0;
            for (int32_t K = 0; K < L->PartCount(); ++K) {
                const int32_t E = S + L->FParts[K] - 1;
                // Each part is clipped to the range and stays a part of its own: from parts of 3
                // and 3 points, the range 1 to 4 yields 2 and 2.
                if (E >= StartIndex && S <= EndIndex) {
                    BeginPart();
                    for (int32_t I = std::max(S, StartIndex); I <= std::min(E, EndIndex); ++I)
                        PutPoint(L->FPointsMemory[I], 0);
                    EndPart();
                }
                if (E >= EndIndex) break;
                S = E + 1;
            }
        }
    } else {
        TCoordList::AddPartialPoints(PointList, StartIndex, EndIndex);
    }
    endUpdate.Run();
}

void TLinesCoordList::AddPartPoints(TCoordList* PointList, int32_t PartIndex, bool AsNewPart) {
    auto* L = dynamic_cast<TLinesCoordList*>(PointList);
    // A null source fails the cast as well. CannotAdd does not return, so L is valid below.
    if (!L) lines_detail::CannotAdd(PointList, this);
    const int32_t S = L->GetPointIndex(PartIndex);
    if (S < 0) return;
    const int32_t N = L->FParts[PartIndex];
    // Copy out first: the source may be this list.
    std::vector<TDPoint> Pts(L->FPointsMemory + S, L->FPointsMemory + S + N);
    BeginUpdate();
    if (AsNewPart) BeginPart();
    size_t From = 0;
    // When an open part is being continued, the joint is closed here. With an accuracy of 0.5, a
    // last point (10, 0) and a first point (10.4, 0) merge into (10.2, 0) and copying starts at
    // the second point; across a wider gap both stay and a connecting segment appears.
    if (FPartPointCount > 0 && !Pts.empty()) {
        const TDPoint Last = FPointsMemory[FPointCount - 1];
        const double D = DPointDistance(Last, Pts[0]);
        if (D < 1e-12) {
            From = 1;
        } else if (D <= FAccuracy) {
            SetPoint(FPointCount - 1, TDPoint{(Last.X + Pts[0].X) / 2, (Last.Y + Pts[0].Y) / 2});
            From = 1;
        }
    }
    for (size_t I = From; I < Pts.size(); ++I) PutPoint(Pts[I], 0);
    if (AsNewPart) EndPart();
    EndUpdate();
}

void TLinesCoordList::AddPartPointsInverted(TCoordList* PointList, int32_t PartIndex, bool AsNewPart) {
    auto* L = dynamic_cast<TLinesCoordList*>(PointList);
    if (!L) lines_detail::CannotAdd(PointList, this);
    const int32_t S = L->GetPointIndex(PartIndex);
    if (S < 0) return;
    std::vector<TDPoint> Pts(L->FPointsMemory + S, L->FPointsMemory + S + L->FParts[PartIndex]);
    BeginUpdate();
    if (AsNewPart) BeginPart();
    // The joint is not averaged as in AddPartPoints, so a small gap stays as a short segment. The
    // copy above allows the source to be this list.
    for (auto It = Pts.rbegin(); It != Pts.rend(); ++It) PutPoint(*It, 0);
    if (AsNewPart) EndPart();
    EndUpdate();
}

void TLinesCoordList::InvertPart(int32_t PartIndex) {
    const int32_t S = GetPointIndex(PartIndex);
    if (S < 0) return;
    // The same coordinates remain in the part, so the bounding rectangle stays valid and is not
    // marked stale.
    std::reverse(FPointsMemory + S, FPointsMemory + S + FParts[PartIndex]);
    Changed();
}

void TLinesCoordList::InvertParts() {
    BeginUpdate();
    // Each part is turned round in place; the order of the parts does not change, unlike in
    // AddPointsInverted.
    for (int32_t K = 0; K < PartCount(); ++K) InvertPart(K);
    EndUpdate();
}

TPartList* TLinesCoordList::SplitParts(TSplitIslands) {
    auto* R = new TPartList(CoordListClassOf<TLinesCoordList>(), FProjection, FAccuracy);
    int32_t S = 0;
    for (int32_t C : FParts) {
        // The index range covers exactly one completed part, so each item receives one; the open
        // part is left out.
        R->Add()->AddPartialPoints(this, S, S + C - 1);
        S += C;
    }
    return R;
}

TPartList* TLinesCoordList::Explode() {
    // No class is given because the items come from CreateSame, which follows the class of this
    // list. A part of 4 points yields 3 two-point items.
    auto* R = new TPartList(nullptr, FProjection, FAccuracy);
    int32_t S = 0;
    for (int32_t C : FParts) {
        for (int32_t I = S; I + 1 < S + C; ++I) {
            TCoordList* L = CreateSame();
            L->SetCollection(R);
            L->BeginPart();
            L->PutPoint(FPointsMemory[I], 0);
            L->PutPoint(FPointsMemory[I + 1], 0);
            L->EndPart();
        }
        S += C;
    }
    return R;
}

// --- geometry record -----------------------------------------------------------------------

void TLinesCoordList::SaveToWKB(TWKBFeature& WKB) {
    WKB.Clear();
    // A single point outside any part is written as a point record, the counterpart of the case
    // EndPart keeps.
    if (FParts.empty() && FPointCount == 1) {
        WKB.FeatureType = 0;
        WKB.AddCoordinate(FPointsMemory[0].X, FPointsMemory[0].Y, 0, 0, wkbGeometryEnd);
        return;
    }
    WKB.FeatureType = 1;
    int32_t S = 0;
    for (size_t K = 0; K < FParts.size(); ++K) {
        const int32_t C = FParts[K];
        for (int32_t I = S; I < S + C; ++I) {
            int Flag = 0;
            // Only the last point of a part carries a flag: with parts of 2 and 3 points, index 1
            // ends a part and index 4 ends the geometry.
            if (I == S + C - 1) Flag = K + 1 == FParts.size() ? wkbGeometryEnd : wkbPartEnd;
            WKB.AddCoordinate(FPointsMemory[I].X, FPointsMemory[I].Y, 0, 0, Flag, false);
        }
        S += C;
    }
}

void TLinesCoordList::ReadWKBParts(TWKBFeature& WKB) {
    Clear();
    BeginPart();
    for (int32_t I = 0; I < WKB.CoordinateCount; ++I) {
        const TWKBCoordinate& C = WKB.Coordinates[I];
        PutXY(C.X, C.Y, 0);
        if (C.Flags & 1) {
            EndPart();
            BeginPart();
        }
    }
    // This closes a last part whose final coordinate carries no end flag; after a flagged one
    // there is nothing left to record.
    EndPart();
}

void TLinesCoordList::LoadFromWKB(TWKBFeature& WKB) {
    BeginUpdate();
    ReadWKBParts(WKB);
    // If the building rules kept nothing of a record with one coordinate, the point is stored
    // directly, outside any part.
    if (FPointCount == 0 && WKB.CoordinateCount == 1) {
        RawAppend(WKB.Coordinates[0].X, WKB.Coordinates[0].Y, 0);
        FPartPointCount = 0;
    }
    // Everything loaded becomes the floor for UnPutPoint.
    FLoadCount = FPointCount;
    EndUpdate();
}

// --- measures --------------------------------------------------------------------------------

double TLinesCoordList::DistToSegment(const TDPoint& P, const TDPoint& A, const TDPoint& B) const {
    if (FProjection) return FProjection->GetDistanceToLine(P.X, P.Y, A.X, A.Y, B.X, B.Y, false);
    return DistanceToSegment(P.X, P.Y, A.X, A.Y, B.X, B.Y);
}

double TLinesCoordList::TriangleArea(const TDPoint& A, const TDPoint& B, const TDPoint& C) const {
    if (FProjection) return FProjection->GetArea(A.X, A.Y, B.X, B.Y, C.X, C.Y, false);
    // Positive when the points run clockwise, as the coordinate systems measure it.
    return ((B.X - A.X) * (C.Y - A.Y) - (C.X - A.X) * (B.Y - A.Y)) / -2.0;
}

double TLinesCoordList::CalcPartPerimeter(int32_t Part) {
    const int32_t S = GetPointIndex(Part);
    if (S < 0 || FParts[Part] < 2) return 0;
    double L = 0;
    for (int32_t I = S + 1; I < S + FParts[Part]; ++I) L += Dist(FPointsMemory[I - 1], FPointsMemory[I], true);
    return L;
}

double TLinesCoordList::CalcPerimeter() {
    double L = 0;
    for (int32_t K = 0; K < PartCount(); ++K) L += CalcPartPerimeter(K);
    return L;
}

// The indices count through the whole list and are clamped to it, in either order. Steps between
// the end of one part and the start of the next are added too, so both should lie in one part when
// a length along the line is wanted.
double TLinesCoordList::GetPartDist(int32_t P1, int32_t P2) {
    if (P1 > P2) std::swap(P1, P2);
    P1 = std::max(P1, 0);
    P2 = std::min(P2, FPointCount - 1);
    double L = 0;
    for (int32_t I = P1 + 1; I <= P2; ++I) L += Dist(FPointsMemory[I - 1], FPointsMemory[I], true);
    return L;
}

double TLinesCoordList::CalcArea() {
    double A = 0;
    int32_t S = 0;
    for (int32_t C : FParts) {
        // Only closed parts have an area, summed as a fan of signed triangles from the first
        // point. For a square stored as 5 points, K runs over 1 and 2; the loop stops there
        // because the last point repeats the first and would add a flat triangle.
        if (C > 2 && SameDPoint(FPointsMemory[S], FPointsMemory[S + C - 1]))
            for (int32_t K = 1; K <= C - 3; ++K)
                A += TriangleArea(FPointsMemory[S], FPointsMemory[S + K], FPointsMemory[S + K + 1]);
        S += C;
    }
    return A;
}

TDPoint TLinesCoordList::CalcCentroid() {
    double Rest = CalcPerimeter() / 2;
    int32_t S = 0;
    for (int32_t C : FParts) {
        for (int32_t I = S + 1; C >= 2 && I < S + C; ++I) {
            const TDPoint A = FPointsMemory[I - 1], B = FPointsMemory[I];
            const double D = Dist(A, B, true);
            Rest -= D;
            // Rest is now zero or negative, the overshoot past B, so the result steps back from B.
            // For segments of 4 and 6 the half is 5; Rest goes to 1 and then -5, which puts the
            // point 5 before the end. The test on D prevents a division by zero.
            if (Rest <= 0 && D > 1e-12)
                return TDPoint{B.X + Rest * (B.X - A.X) / D, B.Y + Rest * (B.Y - A.Y) / D};
        }
        S += C;
    }
    // Reached when no segment has a usable length: the first point serves, or the origin for an
    // empty list.
    return FPointCount > 0 ? FPointsMemory[0] : TDPoint{0, 0};
}

TCoordList* TLinesCoordList::CalcTagCoords() {
    auto* R = new TCoordList(FProjection, 0);
    if (FPointCount == 1) {
        R->PutPoint(FPointsMemory[0], 0);
        return R;
    }
    int32_t S = 0;
    for (int32_t C : FParts) {
        // Each part is copied into a list of its own because CalcCentroid halves the length of the
        // whole list, not of one part.
        TLinesCoordList Piece(FProjection, FAccuracy);
        Piece.AddPartialPoints(this, S, S + C - 1);
        S += C;
        if (Piece.PointCount() == 0) continue;
        TDPoint P = Piece.CalcCentroid();
        // The halfway point lies on the part already; the snap only settles rounding.
        double B = DPointDistance(Piece.BoundsRect().TopLeft, Piece.BoundsRect().BottomRight) + 1;
        // The buffer is the diagonal of the piece plus 1, so it is not zero even for a tiny piece.
        // The qualified name selects the base snap instead of this class's override.
        Piece.TCoordList::SnapPoint(P, B, TNearTests{TNearTest::ntPoints, TNearTest::ntLines}, NoExcludePos, nullptr, true);
        R->PutPoint(P, 0);
    }
    return R;
}

void TLinesCoordList::ExportWJX(TTextWriteStream& Stream) {
    int32_t S = 0;
    for (int32_t C : FParts) {
        Stream.WriteLine("P " + std::to_string(C));
        for (int32_t I = S; I < S + C; ++I)
            Stream.WriteLine("C " + USFloatToStr(double(RoundToMultiple(FPointsMemory[I].X, FAccuracy))) + " " +
                             USFloatToStr(double(RoundToMultiple(FPointsMemory[I].Y, FAccuracy))));
        S += C;
    }
}

double TLinesCoordList::GetDirection(double X, double Y) {
    constexpr double Pi = std::numbers::pi, HalfPi = Pi / 2;
    const double AX = std::fabs(X), AY = std::fabs(Y);
    if (AX <= 1e-12 && AY <= 1e-12) return 0;
    // The arc tangent of the smaller component over the larger keeps full precision near axes.
    const double T = AX <= AY ? std::atan(AX / AY) : std::atan(AY / AX);
    // The four cases give each axis to one quadrant only: (1, 0) falls to the second and yields
    // pi/2, (0, -1) to the third and yields pi, and (-1, 1) to the last and yields 7 pi/4.
    if (X >= 0 && Y > 0) return AX <= AY ? T : HalfPi - T;             // towards +Y, turning right
    if (X > 0 && Y <= 0) return AX >= AY ? HalfPi + T : Pi - T;        // second quadrant
    if (X <= 0 && Y < 0) return AX <= AY ? Pi + T : 3 * HalfPi - T;    // third
    return AX >= AY ? 3 * HalfPi + T : 2 * Pi - T;                      // fourth
}

double TLinesCoordList::GetDirectionChange(double A0, double A1) {
    constexpr double Pi = std::numbers::pi;
    // An exact reversal has no definite turning side, so it counts as no change.
    if (std::fabs(std::fabs(A0 - A1) - Pi) <= 1e-5) return 0;
    while (A0 < 0) A0 += 2 * Pi;
    while (A1 < A0) A1 += 2 * Pi;
    // A1 has been lifted to at least A0, so D is a clockwise turn, and one above pi is taken as
    // the shorter turn the other way: from 350 to 10 degrees gives 20, from 10 to 350 gives -20.
    // A1 must not start a full turn or more above A0, which bearings from GetDirection satisfy.
    const double D = A1 - A0;
    return D > Pi ? D - 2 * Pi : D;
}

}  // namespace tarvik
