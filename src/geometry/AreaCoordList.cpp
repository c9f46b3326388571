/*
 * Builds, edits and measures areas made of rings, each stored closed with its first point repeated
 * at the end. Completed rings lie one after another in FPointsMemory with their sizes in FParts;
 * the ring being built follows them and is counted by FPartPointCount until EndPart moves that
 * count into FParts. A provisional last point, flagged by FLastIsTemp, can be moved until a put
 * settles it or the end of the ring drops it. Counter-clockwise rings are outlines and clockwise
 * ones islands: EndRing turns a single ring, CheckIslands works on the nesting of several.
 */
#include "geometry/AreaCoordList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "geometry/CoordMeasure.h"
#include "geometry/Islands.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace area_detail {
// Squared distance from (X, Y) to the segment A-B. T is the foot of the perpendicular along the
// segment, clamped to its ends: for A (0, 0), B (10, 0) and the point (12, 0), T = 1.2 becomes 1
// and the result is 4. A segment without length is measured from A.
inline double SegDist2(double X, double Y, const TDPoint& A, const TDPoint& B) {
    const double DX = B.X - A.X, DY = B.Y - A.Y;
    const double L2 = DX * DX + DY * DY;
    double T = L2 > 0 ? ((X - A.X) * DX + (Y - A.Y) * DY) / L2 : 0;
    T = T < 0 ? 0 : (T > 1 ? 1 : T);
    const double EX = A.X + T * DX - X, EY = A.Y + T * DY - Y;
    return EX * EX + EY * EY;
}
}  // namespace area_detail

// Even-odd test over all rings together, so the direction of a ring does not matter. With an
// outline from 0 to 10 and an island from 4 to 6 on both axes, the ray from (5, 5) to the right
// crosses X = 6 and X = 10, and two crossings mean outside. A point within Tolerance of any tested
// edge, an island's included, counts as inside and ends the search.
bool PointInRings(const TDPoint* Points, const int32_t* Parts, int32_t PartCount, double X, double Y,
                  double Tolerance, int32_t IgnorePart, bool& OnEdge) {
    OnEdge = false;
    bool Inside = false;
    const double T2 = Tolerance * Tolerance;
    int32_t S = 0;
    for (int32_t K = 0; K < PartCount; ++K) {
        const int32_t C = Parts[K];
        if (K != IgnorePart && C >= 2) {
            const TDPoint* R = Points + S;
            // A ring that is not stored closed still closes back to its first point.
            const int32_t Edges = SameDPoint(R[0], R[C - 1]) ? C - 1 : C;
            for (int32_t I = 0; I < Edges; ++I) {
                const TDPoint& A = R[I];
                const TDPoint& B = R[I + 1 < C ? I + 1 : 0];
                // The widened box of the edge rejects most edges before the distance is worked
                // out.
                if (X >= std::min(A.X, B.X) - Tolerance && X <= std::max(A.X, B.X) + Tolerance &&
                    Y >= std::min(A.Y, B.Y) - Tolerance && Y <= std::max(A.Y, B.Y) + Tolerance &&
                    area_detail::SegDist2(X, Y, A, B) <= T2) {
                    OnEdge = true;
                    return true;
                }
                // Half-open in Y, so a vertex on the ray is counted once.
                if ((A.Y > Y) != (B.Y > Y)) {
                    // The ends lie on different sides of Y here, so B.Y - A.Y cannot be zero.
                    const double XC = A.X + (Y - A.Y) * (B.X - A.X) / (B.Y - A.Y);
                    if (X < XC) Inside = !Inside;
                }
            }
        }
        // Skipped rings advance the start too, or the rings after them would be read from the
        // wrong place.
        S += C;
    }
    return Inside;
}

// --- storage helpers ---------------------------------------------------------------------------

void TAreaCoordList::GrowFor(int32_t N) {
    if (FPointCount + N > FPointsCapacity)
        Grow(std::max(FPointCount + N, NextCapacity()));
}

// Must run before FPointCount is raised: a count of zero is what makes the first point start a new
// box instead of widening an old one.
void TAreaCoordList::ExtendBounds(double X, double Y) {
    if (FPointCount == 0) {
        FBoundsRect = TDRect(X, Y, X, Y);
        FRecalcBounds = false;
        return;
    }
    // Bounds already due for a recount need no update; measuring them here would make every
    // put cost a pass over the list.
    if (FRecalcBounds) return;
    FBoundsRect.Left = std::min(FBoundsRect.Left, X);
    FBoundsRect.Right = std::max(FBoundsRect.Right, X);
    FBoundsRect.Top = std::min(FBoundsRect.Top, Y);
    FBoundsRect.Bottom = std::max(FBoundsRect.Bottom, Y);
}

// The fan of cross products from the first point gives twice the signed area, positive for
// counter-clockwise: the unit square (0,0), (1,0), (1,1), (0,1) sums to 2. The closing point adds
// nothing, so it may be stored or not.
bool TAreaCoordList::RingIsCW(const TDPoint* P, int32_t Count) {
    if (Count < 3) return false;
    // Relative to the first point, so that large coordinates keep their precision.
    const double X0 = P[0].X, Y0 = P[0].Y;
    double S = 0;
    for (int32_t I = 1; I + 1 < Count; ++I)
        S += (P[I].X - X0) * (P[I + 1].Y - Y0) - (P[I + 1].X - X0) * (P[I].Y - Y0);
    // A ring without area counts as not clockwise, while a sum that is not a number counts as
    // clockwise.
    return !(S >= 0);
}

bool TAreaCoordList::IsPartCW(int32_t PartIndex) const {
    const int32_t S = GetPointIndex(PartIndex);
    if (S < 0) return false;
    return RingIsCW(FPointsMemory + S, FParts[PartIndex]);
}

// The closing copy equals the first point, so turning the whole range leaves the ring closed.
void TAreaCoordList::ReverseOpenRing() {
    const int32_t S = FPointCount - FPartPointCount;
    std::reverse(FPointsMemory + S, FPointsMemory + FPointCount);
}

// Putting a ring's own closing point through PutXY stores it twice: P, Q, R, P followed by a put
// of P gives P, Q, R, P, P. One of the two copies at the end goes here.
void TAreaCoordList::DropRepeatedClose() {
    if (FPartPointCount < 3) return;
    const TDPoint& C = FPointsMemory[FPointCount - 1];
    const TDPoint& B = FPointsMemory[FPointCount - 2];
    if (std::fabs(C.X - B.X) < 1e-12 && std::fabs(C.Y - B.Y) < 1e-12) {
        FPointsMemory[FPointCount - 2] = C;
        FFlagsMemory[FPointCount - 2] = FFlagsMemory[FPointCount - 1];
        --FPointCount;
        --FPartPointCount;
        Recalc();
    }
}

// --- ring building ----------------------------------------------------------------------------

double TAreaCoordList::GetQuickExtent() {
    const TDRect B = BoundsRect();
    return 1.5 * std::fabs(TriangleArea(TDPoint{B.Left, B.Top}, TDPoint{B.Left, B.Bottom}, TDPoint{B.Right, B.Top}));
}

// The ring stays closed after every put. The first point P is stored twice; a put of Q overwrites
// the closing copy and appends a new one, giving P, Q, P. The last real point is therefore at Last
// - 1, not at Last.
void TAreaCoordList::PutXY(double X, double Y, Byte Flag) {
    if (FPartPointCount == 0) {
        GrowFor(2);
        ExtendBounds(X, Y);
        FPointsMemory[FPointCount] = FPointsMemory[FPointCount + 1] = TDPoint{X, Y};
        FFlagsMemory[FPointCount] = FFlagsMemory[FPointCount + 1] = Flag;
        FPointCount += 2;
        FPartPointCount = 2;
        FRecalcExtremes = true;
        FLastIsTemp = false;
        Changed();
        return;
    }
    // An open ring holds no stored points or at least two, so a count of one means the bookkeeping
    // is broken.
    if (FPartPointCount == 1) throw Exception("Unexpected error #1");
    const int32_t Last = FPointCount - 1;
    // A repeat of the last real point adds nothing, but it does settle a provisional point at that
    // place.
    if (SameXY12(FPointsMemory[Last - 1], X, Y)) {
        FLastIsTemp = false;
        return;
    }
    // The provisional point is moved to the final position. If that falls on the point before it
    // or on the closing point, it is removed instead, so no edge without length is left.
    if (FLastIsTemp && FPartPointCount > 2) {
        if (SameXY12(FPointsMemory[Last - 2], X, Y) || SameXY12(FPointsMemory[Last], X, Y)) {
            FPointsMemory[Last - 1] = FPointsMemory[Last];
            FFlagsMemory[Last - 1] = FFlagsMemory[Last];
            --FPointCount;
            --FPartPointCount;
            Recalc();
            Changed();
        } else {
            TCoordList::SetPoint(Last - 1, TDPoint{X, Y});
        }
        FLastIsTemp = false;
        return;
    }
    GrowFor(1);
    ExtendBounds(X, Y);
    // The first point is read from the start of the open ring before the old closing place is
    // overwritten.
    FPointsMemory[FPointCount] = FPointsMemory[FPointCount - FPartPointCount];
    FPointsMemory[Last] = TDPoint{X, Y};
    FFlagsMemory[FPointCount] = FFlagsMemory[Last] = Flag;
    ++FPointCount;
    ++FPartPointCount;
    FRecalcExtremes = true;
    FLastIsTemp = false;
    Changed();
}

// Adds the point in front of the open ring. P, Q, P with R put in front becomes R, P, Q, R: the
// old first point stays as the second one and only the closing copy changes.
void TAreaCoordList::FPutXY(double X, double Y) {
    if (FPartPointCount == 0) {
        PutXY(X, Y, 0);
        return;
    }
    if (FPartPointCount == 1) throw Exception("Unexpected error #1");
    const int32_t S = FPointCount - FPartPointCount;
    if (SameXY12(FPointsMemory[S], X, Y)) return;
    if (FLastIsTemp && FPartPointCount > 2) {
        PutXY(X, Y, 0);  // the provisional point is moved or removed, as for a put at the end
        return;
    }
    const bool Stale = FRecalcBounds;
    ExtendBounds(X, Y);
    RawInsert(S, TDPoint{X, Y}, 0);
    // The box already covers the new point, and the overwritten closing copy is still stored as
    // the second point, so the flag goes back to its state before the insert.
    FRecalcBounds = Stale;
    ++FPartPointCount;
    FPointsMemory[FPointCount - 1] = TDPoint{X, Y};
    Changed();
}

void TAreaCoordList::PutTempXY(double X, double Y) {
    if (!FLastIsTemp || FPartPointCount <= 2) {
        const int32_t N = FPartPointCount;
        PutXY(X, Y, 0);
        // PutXY clears the flag, and a repeated point adds nothing, so only a ring that really
        // grew gets a provisional point.
        if (FPartPointCount > N) FLastIsTemp = true;
        return;
    }
    const int32_t Last = FPointCount - 1;
    // Moved onto a neighbour, the provisional point is dropped and the flag cleared, so the next
    // call adds a new one instead of moving a settled point.
    if (SameXY12(FPointsMemory[Last - 2], X, Y) || SameXY12(FPointsMemory[Last], X, Y)) {
        FPointsMemory[Last - 1] = FPointsMemory[Last];
        FFlagsMemory[Last - 1] = FFlagsMemory[Last];
        --FPointCount;
        --FPartPointCount;
        FLastIsTemp = false;
        Recalc();
        Changed();
    } else {
        TCoordList::SetPoint(Last - 1, TDPoint{X, Y});
    }
}

// Completes the open ring: it is closed if need be, loses its provisional point and any repeated
// close, and is stored only if three points remain, the closing copy included. Anything shorter is
// dropped without an entry in FParts.
void TAreaCoordList::EndPart() {
    if (FPartSuspended) AppendPart();
    if (FPartPointCount > 1 && !SameXY12(FPointsMemory[FPointCount - 1], FPointsMemory[FPointCount - FPartPointCount].X,
                                         FPointsMemory[FPointCount - FPartPointCount].Y)) {
        const TDPoint F = FPointsMemory[FPointCount - FPartPointCount];
        if (RawAppend(F.X, F.Y, 0)) ++FPartPointCount;
    }
    if (!SettleOpenRing()) return;
    DropRepeatedClose();
    if (FPartPointCount < 3) {
        DropPart();
        Changed();
        return;
    }
    FParts.push_back(FPartPointCount);
    FPartPointCount = 0;
    FPartSuspended = false;
    Changed();
}

// Removes the provisional point by moving the closing copy over it: P, Q, T, P becomes P, Q, P.
// Returns false when fewer than three points are left; the ring is then already dropped and the
// caller must stop.
bool TAreaCoordList::SettleOpenRing() {
    if (FLastIsTemp && FPartPointCount >= 3) {
        FPointsMemory[FPointCount - 2] = FPointsMemory[FPointCount - 1];
        --FPointCount;
        --FPartPointCount;
        Recalc();
    }
    FLastIsTemp = false;
    if (FPartPointCount < 3) {
        DropPart();
        Changed();
        return false;
    }
    return true;
}

void TAreaCoordList::EndIsland() { EndRing(true); }

void TAreaCoordList::EndNonIsland() { EndRing(false); }

void TAreaCoordList::EndRing(bool Clockwise) {
    if (FPartSuspended) AppendPart();
    // The provisional point goes before the ring is turned, or it would no longer be last.
    if (!SettleOpenRing()) return;
    DropRepeatedClose();
    // EndPart settles the ring again after this, which takes no further point because FLastIsTemp
    // is already cleared.
    if (RingIsCW(FPointsMemory + FPointCount - FPartPointCount, FPartPointCount) != Clockwise) ReverseOpenRing();
    EndPart();
}

void TAreaCoordList::SuspendPart() {
    if (FPartPointCount < 2)
        DropPart();
    else
        TLinesCoordList::SuspendPart();
}

// Takes back the last real point, and a provisional one with it. Points up to FLoadCount stay. A
// completed P, Q, R, P becomes P, Q, P, and the next call removes that ring whole; an open P, Q, P
// becomes P, P and then nothing.
void TAreaCoordList::UnPutPoint() {
    if (FPointCount <= FLoadCount) return;
    const bool Open = FPartPointCount > 0;
    if (!Open && FParts.empty()) return;
    // The ring worked on is always the last one stored.
    int32_t C = Open ? FPartPointCount : FParts.back();
    // C follows the stored size of the ring; it is written back to FPartPointCount or FParts only
    // at the end.
    auto DropBeforeClose = [&] {
        FPointsMemory[FPointCount - 2] = FPointsMemory[FPointCount - 1];
        FFlagsMemory[FPointCount - 2] = FFlagsMemory[FPointCount - 1];
        --FPointCount;
        --C;
    };
    if (FLastIsTemp && C > 2) DropBeforeClose();
    FLastIsTemp = false;
    if (C > 2) DropBeforeClose();
    else {
        FPointCount -= C;
        C = 0;
    }
    // An open ring of one point (stored twice) is still a ring being built; a completed ring
    // must keep three stored points.
    if (!Open && C < 3) {
        FPointCount -= C;
        C = 0;
    }
    if (C > 0 || FParts.empty()) {
        (Open ? FPartPointCount : FParts.back()) = C;
    } else if (Open) {
        // The open ring is used up, so the completed ring before it is opened again and further
        // calls work on that one.
        FPartPointCount = FParts.back();
        FParts.pop_back();
    } else {
        FParts.pop_back();
        // The next EndPart calls AppendPart first because of this flag.
        FPartSuspended = true;
    }
    Recalc();
    Changed();
}

// --- editing completed rings -------------------------------------------------------------------

void TAreaCoordList::SetPoint(int32_t Index, const TDPoint& Value) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    const int32_t E = S + FParts[K] - 1;
    BeginUpdate();
    if (Index == S || Index == E) {
        TCoordList::SetPoint(S, Value);
        TCoordList::SetPoint(E, Value);
    } else {
        TCoordList::SetPoint(Index, Value);
    }
    EndUpdate();
}

void TAreaCoordList::InsertPoint(int32_t Index, const TDPoint& P) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    BeginUpdate();
    TCoordList::InsertPoint(Index, P);
    ++FParts[K];
    // A new first point also becomes the closing point, so the ring stays closed and no point
    // is written outside it.
    if (Index == S) FPointsMemory[S + FParts[K] - 1] = P;
    EndUpdate();
}

void TAreaCoordList::InsertPointAfter(int32_t Index, const TDPoint& P) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    const int32_t E = S + FParts[K] - 1;
    // After the closing copy the point would lie outside its ring, so it goes just before it. In a
    // ring at 0 to 3, Index 1 inserts at 2 and Index 3 inserts at 3.
    TCoordList::InsertPoint(Index == E ? E : Index + 1, P);
    ++FParts[K];
}

void TAreaCoordList::DeletePoint(int32_t Index) {
    int32_t S;
    const int32_t K = PartOf(Index, S);
    if (K < 0) return;
    const int32_t E = S + FParts[K] - 1;
    // Three stored points are the least a completed ring may have, so the whole ring goes.
    if (FParts[K] <= 3) {
        DeletePart(K);
        return;
    }
    if (Index == S || Index == E) {
        // The second point becomes the new corner at both ends: deleting P from P, Q, R, P first
        // gives P, Q, R, Q and then Q, R, Q.
        FPointsMemory[E] = FPointsMemory[S + 1];
        Index = S;
    }
    TCoordList::DeletePoint(Index);
    --FParts[K];
}

// NewPart counts only when another area list is added. From other lists each part becomes a ring
// of its own, which EndPart closes, or drops if it is too short.
void TAreaCoordList::AddPoints(TCoordList* PointList, bool NewPart) {
    if (!PointList) throw Exception("Cannot add a nil to a " + ClassName());
    if (PointList->IsAreaList()) {
        TLinesCoordList::AddPoints(PointList, NewPart);
        return;
    }
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    if (auto* L = dynamic_cast<TLinesCoordList*>(PointList)) {
        const std::vector<TDPoint> Pts(L->Points(), L->Points() + L->PointCount());
        int32_t S = 0;
        for (int32_t K = 0; K < L->PartCount(); ++K) {
            BeginPart();
            for (int32_t I = S; I < S + L->Parts()[K]; ++I) PutPoint(Pts[I], 0);
            EndPart();
            S += L->Parts()[K];
        }
    } else {
        const std::vector<TDPoint> Pts(PointList->Points(), PointList->Points() + PointList->PointCount());
        BeginPart();
        for (const TDPoint& P : Pts) PutPoint(P, 0);
        EndPart();
    }
    endUpdate.Run();
}

// --- orientation and islands -------------------------------------------------------------------

void TAreaCoordList::NestParts(int32_t FirstPart) {
    std::unique_ptr<TIslandParts> Rings(new TIslandParts(FProjection, FAccuracy));
    int32_t S = 0, Kept = 0;
    for (int32_t K = 0; K < PartCount(); ++K) {
        const int32_t C = FParts[size_t(K)];
        if (K < FirstPart) {
            Kept += C;
        } else {
            TIslandPart* Item = Rings->AddPart();
            TAreaCoordList* L = Item->PointList();
            L->BeginPart();
            for (int32_t I = S; I < S + C; ++I) L->PutPoint(FPointsMemory[I], 0);
            // Every ring enters as an outline whatever its direction was, so an old island mark
            // has no influence on the nesting.
            L->EndNonIsland();
        }
        S += C;
    }
    Rings->BuildLinks();
    Rings->MakeIslands(false);
    BeginUpdate();
    if (FirstPart == 0) {
        Clear();
    } else {
        FPointCount = Kept;
        FParts.resize(size_t(FirstPart));
        FPartPointCount = 0;
        // UnPutPoint stops at FLoadCount, so a limit above the shortened list would block it.
        if (FLoadCount > FPointCount) FLoadCount = FPointCount;
        Recalc();
        Changed();
    }
    Rings->BuildPointList(this);
    EndUpdate();
}

void TAreaCoordList::CheckIslands() { CheckIslandsFrom(0); }

void TAreaCoordList::CheckIslandsFrom(int32_t FirstPart) {
    // Calls that come back here while the rings are being rebuilt return at once, so the rebuild
    // cannot start itself again.
    if (FCheckingIslands) return;
    FCheckingIslands = true;
    TScopeGuard checked([this] { FCheckingIslands = false; });
    if (PartCount() >= 2) {
        NestParts(FirstPart);
    } else if (PartCount() == 1 && IsPartCW(0)) {
        InvertPart(0);
    }
}

void TAreaCoordList::CheckNonIsland() {
    BeginUpdate();
    for (int32_t K = 0; K < PartCount(); ++K)
        if (IsPartCW(K)) InvertPart(K);
    EndUpdate();
}

void TAreaCoordList::MakePartsIslands() {
    BeginUpdate();
    for (int32_t K = 0; K < PartCount(); ++K)
        if (!IsPartCW(K)) InvertPart(K);
    EndUpdate();
}

// --- tests and measures --------------------------------------------------------------------------

bool TAreaCoordList::PointInArea(const TDPoint& P) {
    if (FParts.empty() || !DPointNearDRect(P, BoundsRect(), FAccuracy)) return false;
    bool OnEdge;
    return PointInRings(FPointsMemory, FParts.data(), PartCount(), P.X, P.Y, FAccuracy, -1, OnEdge);
}

bool TAreaCoordList::PointInArea2(double X, double Y, bool& OnEdge, int32_t IgnorePart) {
    OnEdge = false;
    if (FParts.empty()) return false;
    return PointInRings(FPointsMemory, FParts.data(), PartCount(), X, Y, FAccuracy, IgnorePart, OnEdge);
}

bool TAreaCoordList::IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, TNearTests NearTests) {
    if ((NearTests.Contains(TNearTest::ntPoints) || NearTests.Contains(TNearTest::ntLines)) &&
        TLinesCoordList::IsNearPoint(P, XBuffer, YBuffer, NearTests))
        return true;
    // The buffered bounds only reject; a point in the buffer but outside the area is not near by
    // this test.
    if (NearTests.Contains(TNearTest::ntArea) && DPointNearDRect(P, BoundsRect(), XBuffer, YBuffer))
        return PointInArea2(P);
    return false;
}

bool TAreaCoordList::IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, double Buffer,
                                 TNearTests NearTests) {
    if ((NearTests.Contains(TNearTest::ntPoints) || NearTests.Contains(TNearTest::ntLines)) &&
        TLinesCoordList::IsNearPoint(P, XBuffer, YBuffer, Buffer, NearTests))
        return true;
    if (NearTests.Contains(TNearTest::ntArea) && DPointNearDRect(P, BoundsRect(), XBuffer, YBuffer))
        return PointInArea2(P);
    return false;
}

// With ntArea a point inside is at distance 0; otherwise the distance comes from the lines.
double TAreaCoordList::DistToPoint(const TDPoint& P, TNearTests NearTests) {
    if (NearTests.Contains(TNearTest::ntArea) && PointInArea2(P)) return 0;
    return TLinesCoordList::DistToPoint(P, AllNearTests);
}

bool TAreaCoordList::SnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer,
                               TNearTests NearTests, int32_t ExcludePos, int32_t* Pos, bool Snap) {
    bool Result = TLinesCoordList::SnapPoint(P, XBuffer, YBuffer, Buffer, NearTests, ExcludePos, Pos, Snap);
    // P is tested where the call above left it, and with ntArea this answer replaces the one for
    // points and lines.
    if (NearTests.Contains(TNearTest::ntArea)) Result = PointInArea(P);
    return Result;
}

bool TAreaCoordList::IntersectsWith(TCoordList* PointList, double Tolerance, TCoordList* Intersections) {
    if (TLinesCoordList::IntersectsWith(PointList, Tolerance, Intersections)) return true;
    // A list that lies wholly inside crosses no outline, so it is looked for separately;
    // Intersections gets nothing from this step.
    return PointList && PointList->IsInsidePolygon(this, 0);
}

// Sums a fan of triangles from the first point and stops before the closing copy: a square has
// five stored points, so K runs over 2 and 3. The sign depends on the ring's direction, which is
// why callers take the absolute value.
double TAreaCoordList::CalcPartArea(int32_t Part) {
    const int32_t S = GetPointIndex(Part);
    if (S < 0 || FParts[Part] < 3) return 0;
    const TDPoint* R = FPointsMemory + S;
    double A = 0;
    for (int32_t K = 2; K <= FParts[Part] - 2; ++K) A += TriangleArea(R[0], R[K - 1], R[K]);
    return A;
}

double TAreaCoordList::CalcArea() {
    double A = 0;
    for (int32_t K = 0; K < PartCount(); ++K) A += CalcPartArea(K);
    // The sign is dropped only after summing, so islands subtract: 100 and -4 give 96.
    return std::fabs(A);
}

// Adds to the caller's counters without resetting them, so several lists can be totalled. Entities
// grows by one at most per list. A ring whose area is not a number counts as small but is kept out
// of TotSize.
void TAreaCoordList::CountSmallParts(double Max, int32_t& Entities, int32_t& Parts, double& TotSize) {
    bool Any = false;
    for (int32_t K = 0; K < PartCount(); ++K) {
        const double A = std::fabs(CalcPartArea(K));
        if (!(A > Max)) {
            ++Parts;
            if (!std::isnan(A)) TotSize += A;
            Any = true;
        }
    }
    if (Any) ++Entities;
}

void TAreaCoordList::DeleteSmallParts(double Max) {
    BeginUpdate();
    // Runs from the end, so a deletion does not shift the rings still to be tested.
    for (int32_t K = PartCount() - 1; K >= 0; --K)
        if (!(std::fabs(CalcPartArea(K)) > Max)) DeletePart(K);
    EndUpdate();
}

// --- shapes ------------------------------------------------------------------------------------------

namespace area_detail {
// Without a projection, Dir is in radians counter-clockwise from the X axis.
inline void PointAt(ICoordMeasure* Proj, const TDPoint& P, double R, double Dir, double& X, double& Y) {
    if (Proj) {
        Proj->GetCoordinate1(P.X, P.Y, R, Dir, X, Y, false);
    } else {
        X = P.X + R * std::cos(Dir);
        Y = P.Y + R * std::sin(Dir);
    }
}
}  // namespace area_detail

void TAreaCoordList::DrawCircle(const TDPoint& P, double R, int32_t Steps) {
    Steps = std::clamp(Steps, 16, 1024);
    BeginUpdate();
    BeginPart();
    // The point at 360 degrees is left out because the ring closes itself: 16 steps give 17 stored
    // points.
    for (int32_t I = 0; I < Steps; ++I) {
        const double Deg = I * 360.0 / Steps;
        const double Dir = FProjection ? FProjection->DegToRad(Deg) : Deg * M_PI / 180;
        double X, Y;
        area_detail::PointAt(FProjection, P, R, Dir, X, Y);
        PutXY(X, Y, 0);
    }
    EndNonIsland();
    EndUpdate();
}

void TAreaCoordList::DrawArc(const TDPoint& P, double R, int32_t Steps, double StartAng, double ArcAng) {
    Steps = std::clamp(Steps, 16, 1024);
    BeginUpdate();
    BeginPart();
    PutXY(P.X, P.Y, 0);
    // The centre and Steps + 1 arc points make a pie slice; K reaches Steps so that the end of the
    // arc is included.
    for (int32_t K = 0; K <= Steps; ++K) {
        double X, Y;
        area_detail::PointAt(FProjection, P, R, StartAng + K * ArcAng / Steps, X, Y);
        PutXY(X, Y, 0);
    }
    EndNonIsland();
    EndUpdate();
}

// Draws the strip along P0-P1 that reaches R to each side, or to one side only. In the plane, (0,
// 0) to (10, 0) with R = 2 has A0 at (0, 2) and B0 at (0, -2); bufLeft pulls the B side onto the
// line, leaving Y from 0 to 2.
void TAreaCoordList::DrawRectangle(const TDPoint& P0, const TDPoint& P1, double R, TBufferType BufferType) {
    const double D = FProjection ? FProjection->GetDirection(P0.X, P0.Y, P1.X, P1.Y, false)
                                 : std::atan2(P1.Y - P0.Y, P1.X - P0.X);
    TDPoint A0, A1, B0, B1;
    area_detail::PointAt(FProjection, P0, R, D + M_PI / 2, A0.X, A0.Y);
    area_detail::PointAt(FProjection, P1, R, D + M_PI / 2, A1.X, A1.Y);
    area_detail::PointAt(FProjection, P1, R, D - M_PI / 2, B1.X, B1.Y);
    area_detail::PointAt(FProjection, P0, R, D - M_PI / 2, B0.X, B0.Y);
    if (BufferType == TBufferType::bufLeft) {
        B1 = P1;
        B0 = P0;
    } else if (BufferType == TBufferType::bufRight) {
        A0 = P0;
        A1 = P1;
    }
    BeginUpdate();
    BeginPart();
    PutPoint(A0, 0);
    PutPoint(A1, 0);
    PutPoint(B1, 0);
    PutPoint(B0, 0);
    // The corners of that example run clockwise, so the ring is turned here.
    EndNonIsland();
    EndUpdate();
}

// Only an area can clip; any other list, or null, returns false and changes nothing.
bool TAreaCoordList::Clip(TCoordList* Clipper) {
    auto* A = dynamic_cast<TAreaCoordList*>(Clipper);
    if (!A) return false;
    return PolyBoolean(A, TClipOp::clIntersect);
}

}  // namespace tarvik
