// Near tests, snapping and cutting of multi-part lines. The vertex half of every test is the
// coordinate list's own (one vertex rule for every kind); this file adds the segments.
#include <algorithm>
#include <cmath>
#include <memory>

#include "geometry/LinesCoordList.h"

namespace tarvik {

namespace lines_snap {
// Handed to the base class so that it runs the vertex half alone and leaves the segments to this
// class.
constexpr TNearTests OnlyPoints{TNearTest::ntPoints};
constexpr TNearTests OnlyLines{TNearTest::ntLines};
// The comparison is strict: a vertex exactly on the edge of the box is outside, and a zero buffer
// matches nothing.
inline bool StrictBox(const TDPoint& V, const TDPoint& P, double XB, double YB) {
    return std::fabs(V.X - P.X) < XB && std::fabs(V.Y - P.Y) < YB;
}
// The foot of P on segment AB when it lies within T of P and farther than the accuracy (A2 is
// its square) from both ends: where a point can go in without doubling a vertex.
inline bool InnerFoot(const TDPoint& P, const TDPoint& A, const TDPoint& B, double T, double A2,
                      TDPoint& Foot) {
    double Tol = T;
    if (!SnapToDLine(P, TDLine(A.X, A.Y, B.X, B.Y), Foot, Tol, false)) return false;
    return !(DPointDistanceSqr(Foot, A) <= A2 || DPointDistanceSqr(Foot, B) <= A2);
}
}  // namespace lines_snap

// Asks the base class about the vertices, then walks the segments of the parts counted in FParts.
// S is the index of the current part's first point, so no segment joins the end of one part to the
// start of the next.
bool TLinesCoordList::IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, TNearTests NearTests) {
    using namespace lines_snap;
    if (NearTests.Contains(TNearTest::ntPoints) && TCoordList::IsNearPoint(P, XBuffer, YBuffer, OnlyPoints))
        return true;
    if (!NearTests.Contains(TNearTest::ntLines)) return false;
    if (!DPointNearDRect(P, BoundsRect(), XBuffer, YBuffer)) return false;
    const TDRect R(P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer);
    int32_t S = 0;
    for (int32_t C : FParts) {
        for (int32_t I = S + 1; I < S + C; ++I) {
            const TDPoint A = FPointsMemory[I - 1], B = FPointsMemory[I];
            // Each later vertex of a part is the B of some segment, so A needs testing only at the
            // start of the part.
            if ((I == S + 1 && StrictBox(A, P, XBuffer, YBuffer)) || StrictBox(B, P, XBuffer, YBuffer)) return true;
            if (DLineIntersectsDRect(TDLine(A.X, A.Y, B.X, B.Y), R)) return true;
        }
        S += C;
    }
    return false;
}

bool TLinesCoordList::IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, double Buffer,
                                  TNearTests NearTests) {
    using namespace lines_snap;
    if (NearTests.Contains(TNearTest::ntPoints) &&
        TCoordList::IsNearPoint(P, XBuffer, YBuffer, Buffer, OnlyPoints))
        return true;
    if (!NearTests.Contains(TNearTest::ntLines)) return false;
    const double F = std::max(XBuffer, YBuffer);
    if (!DPointNearDRect(P, BoundsRect(), XBuffer, YBuffer)) return false;
    const TDRect R(P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer);
    int32_t S = 0;
    for (int32_t C : FParts) {
        for (int32_t I = S + 1; I < S + C; ++I) {
            const TDPoint A = FPointsMemory[I - 1], B = FPointsMemory[I];
            if (I == S + 1 && StrictBox(A, P, XBuffer, YBuffer) && Dist(P, A, true) <= Buffer) return true;
            if (StrictBox(B, P, XBuffer, YBuffer) && Dist(P, B, true) <= Buffer) return true;
            const TDLine Seg(A.X, A.Y, B.X, B.Y);
            if (DLineIntersectsDRect(Seg, R) && DistToSegment(P, A, B) <= Buffer) {
                TDPoint Foot;
                double T = F;
                if (SnapToDLine(P, Seg, Foot, T, false)) return true;
            }
        }
        S += C;
    }
    return false;
}

double TLinesCoordList::DistToPoint(const TDPoint& P, TNearTests NearTests) {
    // The vertices start the minimum whatever NearTests holds; the segments can then only lower
    // it.
    double D = TCoordList::DistToPoint(P, AllNearTests);
    if (NearTests.Contains(TNearTest::ntLines)) {
        int32_t S = 0;
        for (int32_t C : FParts) {
            for (int32_t I = S + 1; I < S + C; ++I)
                D = std::min(D, DistToSegment(P, FPointsMemory[I - 1], FPointsMemory[I]));
            S += C;
        }
    }
    return D;
}

// Finds the nearest vertex, then lets a segment win only if it is nearer still. P0 keeps the point
// as given, because P moves with each hit, and the box XB, YB is recomputed from D so that later
// candidates face a tighter test. With Snap false these loops report only through Pos and the
// return value.
bool TLinesCoordList::SnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer,
                                TNearTests NearTests, int32_t ExcludePos, int32_t* Pos, bool Snap) {
    using namespace lines_snap;
    const TDPoint P0 = P;
    double D = Buffer;
    double F = std::max(XBuffer, YBuffer);
    double XB = XBuffer, YB = YBuffer;
    bool Result = false;
    const TDRect Bounds = BoundsRect();
    // The window arithmetic is done in 64 bits so that "exclude nothing" cannot wrap around.
    const int64_t Ex = ExcludePos;
    if (NearTests.Contains(TNearTest::ntPoints)) {
        if (FPointCount == 1 && FParts.empty()) {
            return TCoordList::SnapPoint(P, XBuffer, YBuffer, Buffer, OnlyPoints, ExcludePos, Pos, Snap);
        }
        int32_t S = 0;
        for (int32_t C : FParts) {
            for (int32_t I = S; I < S + C; ++I) {
                const bool InWindow = Ex - 2 <= I && I <= Ex + 2;
                // Ex and up to two vertices on either side are skipped, except the first vertex of
                // a later part and the last of an earlier one. With parts 0..4 and 5..9 and Ex =
                // 4, vertices 2 to 4 are skipped but 5 is tested, so the end of one part can still
                // snap to the start of the next.
                if (InWindow && !((I == S && I > Ex) || (I == S + C - 1 && I < Ex))) continue;
                const TDPoint V = FPointsMemory[I];
                if (!DPointsNear(P0, V, XB, YB)) continue;
                const double U = Dist(P0, V, true);
                if (!(D >= U)) continue;
                D = U;
                MapUnitBuffers(Bounds, D, XB, YB);
                if (Snap) {
                    P = V;
                    Buffer = U;
                    XBuffer = XB;
                    YBuffer = YB;
                }
                if (Pos) *Pos = I;
                Result = true;
            }
            S += C;
        }
    }
    if (NearTests.Contains(TNearTest::ntLines)) {
        if (!DPointNearDRect(P0, Bounds, XB, YB)) return Result;
        const TDRect R(P0.X - XB, P0.Y - YB, P0.X + XB, P0.Y + YB);
        int32_t S = 0;
        for (int32_t C : FParts) {
            for (int32_t I = S; I + 1 < S + C; ++I) {
                // Leaves out segments Ex - 3 to Ex + 1: with Ex = 10, segments 7 to 11 are passed
                // over, while 6 and 12 are tested.
                if (!(I + 3 < Ex || I - 1 > Ex)) continue;
                const TDPoint A = FPointsMemory[I], B = FPointsMemory[I + 1];
                const TDLine Seg(A.X, A.Y, B.X, B.Y);
                if (!DLineIntersectsDRect(Seg, R)) continue;
                const double W = DistToSegment(P0, A, B);
                // The margin keeps a vertex already found ahead of a segment whose nearest point
                // is that same vertex, despite rounding.
                if (!(W < D - 1e-12)) continue;
                TDPoint Foot;
                double T = F;
                if (!SnapToDLine(P0, Seg, Foot, T, Snap)) continue;
                if (Snap) F = T;
                D = W;
                MapUnitBuffers(Bounds, D, XB, YB);
                if (Snap) {
                    P = Foot;
                    Buffer = D;
                    XBuffer = XB;
                    YBuffer = YB;
                }
                // Segments are reported as -I - 1, so segment 0 gives -1 and cannot be confused
                // with vertex 0.
                if (Pos) *Pos = -I - 1;
                Result = true;
            }
            S += C;
        }
    }
    return Result;
}

// Looks only at the two ends of each part; inner vertices and segments do not count.
bool TLinesCoordList::IsNearPart(const TDPoint& P, double Buffer) {
    const double T = std::max(Buffer, FAccuracy);
    const double T2 = T * T;
    int32_t S = 0;
    for (int32_t C : FParts) {
        if (C > 0 && (DPointDistanceSqr(P, FPointsMemory[S]) <= T2 ||
                      DPointDistanceSqr(P, FPointsMemory[S + C - 1]) <= T2))
            return true;
        S += C;
    }
    return false;
}

// Starts from the part that P snaps to and keeps adding parts near those gathered until a full
// pass adds none. NearParts must be another list, as it is cleared before this one is searched; it
// stays empty when nothing is hit.
void TLinesCoordList::GetNearParts(const TDPoint& P, TLinesCoordList* NearParts, double Tolerance) {
    if (!NearParts) return;
    NearParts->Clear();
    TDPoint Q = P;
    double Buffer = Tolerance, XB, YB;
    MapUnitBuffers(BoundsRect(), Buffer, XB, YB);
    int32_t Pos = 0;
    if (!SnapPoint(Q, XB, YB, Buffer, TNearTests{TNearTest::ntPoints, TNearTest::ntLines}, NoExcludePos, &Pos, true))
        return;
    const int32_t Index = Pos >= 0 ? Pos : -Pos - 1;
    std::unique_ptr<TLinesCoordList> Work(new TLinesCoordList(FProjection, FAccuracy));
    Work->Assign(this);
    const int32_t K = Work->GetPartIndex(Index);
    if (K < 0) return;
    const int32_t S = Work->GetPointIndex(K);
    NearParts->AddPartialPoints(Work.get(), S, S + Work->FParts[K] - 1);
    Work->DeletePart(K);
    // A part rejected early may touch one added later, hence the repeat: if B touches only C and C
    // touches the start, the first pass over B, C adds C and the second adds B. Each extra pass
    // needs a deletion in the one before, so the loop ends.
    for (bool Added = true; Added;) {
        Added = false;
        for (int32_t J = 0; J < Work->PartCount();) {
            const int32_t SJ = Work->GetPointIndex(J);
            std::unique_ptr<TLinesCoordList> Piece(new TLinesCoordList(FProjection, FAccuracy));
            Piece->AddPartialPoints(Work.get(), SJ, SJ + Work->FParts[J] - 1);
            if (NearParts->IsNearPointList(Piece.get(), Tolerance, Tolerance, AllNearTests, false)) {
                NearParts->AddPartialPoints(Work.get(), SJ, SJ + Work->FParts[J] - 1);
                Work->DeletePart(J);
                Added = true;
            } else {
                ++J;
            }
        }
    }
}

// Cuts at a vertex within SnapBuf if there is one, otherwise at the nearest point on a segment.
// The caller owns the returned list, which holds the rest of the cut part and the parts after it.
// The cut point goes into both lists, unless it is the first vertex of its part.
TLinesCoordList* TLinesCoordList::SplitAt(const TDPoint& P, double SnapBuf) {
    const double T = std::max(SnapBuf, FAccuracy);
    TDPoint Q = P;
    int32_t Pos = 0;
    double Buffer = SnapBuf, XB, YB;
    MapUnitBuffers(BoundsRect(), Buffer, XB, YB);
    bool OnSegment = false;
    if (!SnapPoint(Q, XB, YB, Buffer, TNearTests{TNearTest::ntPoints}, NoExcludePos, &Pos, true)) {
        Buffer = T;
        MapUnitBuffers(BoundsRect(), Buffer, XB, YB);
        if (!SnapPoint(Q, XB, YB, Buffer, TNearTests{TNearTest::ntLines}, NoExcludePos, &Pos, true)) return nullptr;
        OnSegment = true;
    }
    const int32_t Cut = Pos >= 0 ? Pos : -Pos;  // a segment hit cuts at the segment's end point
    int32_t S;
    const int32_t K = PartOf(Cut, S);
    if (K < 0) return nullptr;
    const int32_t E = S + FParts[K];  // one past the cut part
    std::unique_ptr<TLinesCoordList> R(static_cast<TLinesCoordList*>(CreateSame()));
    R->BeginPart();
    if (OnSegment) R->PutPoint(Q, 0);
    // The tail is copied before Q overwrites the vertex at Cut further down; the other order would
    // lose that vertex.
    for (int32_t I = Cut; I < E; ++I) R->PutPoint(FPointsMemory[I], 0);
    R->EndPart();
    int32_t S2 = E;
    for (size_t J = size_t(K) + 1; J < FParts.size(); ++J) {
        R->AddPartialPoints(this, S2, S2 + FParts[J] - 1);
        S2 += FParts[J];
    }
    // This list has not been changed yet, so a null return leaves it whole.
    if (R->PartCount() == 0) return nullptr;
    // This list keeps what lies before the cut.
    std::vector<int32_t> Keep(FParts.begin(), FParts.begin() + K);
    int32_t NewCount = S;
    if (OnSegment) {
        // With five points from S = 0 and a hit on segment 1, Cut is 2: this list keeps 0, 1, Q
        // and the new one gets Q, 2, 3, 4.
        FPointsMemory[Cut] = Q;
        Keep.push_back(Cut - S + 1);
        NewCount = Cut + 1;
    } else if (Cut > S) {
        Keep.push_back(Cut - S + 1);
        NewCount = Cut + 1;
    }
    FParts = Keep;
    FPartPointCount = 0;
    FPointCount = NewCount;
    if (FLoadCount > FPointCount) FLoadCount = FPointCount;
    CalcBoundsRect();
    R->CalcBoundsRect();
    Changed();
    return R.release();
}

// Breaks at the vertices within tolerance, and looks for segments to cut only if there are none.
void TLinesCoordList::BreakAtPoint(const TDPoint& P, double Tolerance) {
    const double T = std::max(Tolerance, FAccuracy);
    BeginUpdate();
    bool Any = false;
    for (int32_t I = 0; I < CompletedCount(); ++I)
        if (DPointDistanceSqr(P, FPointsMemory[I]) <= T * T) {
            // A grown count shows that BreakAt added a copy of the vertex, which is just as near P
            // and would be broken again.
            const int32_t N = FPointCount;
            BreakAt(I);
            if (FPointCount > N) ++I;  // skip the copy just made
            Any = true;
        }
    if (!Any) {
        const double A2 = FAccuracy * FAccuracy;
        for (int32_t K = 0; K < PartCount(); ++K) {
            const int32_t S = GetPointIndex(K);
            for (int32_t I = S; I + 1 < S + FParts[K]; ++I) {
                TDPoint Foot;
                if (!lines_snap::InnerFoot(P, FPointsMemory[I], FPointsMemory[I + 1], T, A2, Foot)) continue;
                InsertPoint(I + 1, Foot);
                BreakAt(I + 1);
                break;  // the part has been cut; its second half is the next part
            }
        }
    }
    EndUpdate();
}

// Adds a vertex to each segment passing within T of P, so a line that crosses itself there gets
// one on both branches. Segments with an end at the foot are left alone.
void TLinesCoordList::InsertAtPoint(const TDPoint& P, double Tolerance) {
    const double T = std::max(Tolerance, FAccuracy);
    const double A2 = FAccuracy * FAccuracy;
    BeginUpdate();
    for (int32_t K = 0; K < PartCount(); ++K) {
        const int32_t S = GetPointIndex(K);
        for (int32_t I = S; I + 1 < S + FParts[K]; ++I) {
            TDPoint Foot;
            if (!lines_snap::InnerFoot(P, FPointsMemory[I], FPointsMemory[I + 1], T, A2, Foot)) continue;
            InsertPoint(I + 1, Foot);
            // An insertion in segment 3 puts the foot at 4 and the old end at 5; the two
            // increments carry on from 5, passing over the new half segment.
            ++I;  // continue after the inserted point
        }
    }
    EndUpdate();
}

}  // namespace tarvik
