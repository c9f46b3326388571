// Joining, closing, ordering and cleaning of line parts: rejoining broken parts through a graph
// of end links, joining at one end, closing nearly closed parts, nearest-neighbour sorting,
// ordering by simulated annealing, and removal of small or repeated parts.
//
// Invariants: every operation that restructures the parts builds a fresh list and Assigns it
// (or edits within one update bracket), so the change event fires once; no point of a kept part
// is lost, and a joined part walks each source part whole, forward or reversed. Distances are
// compared with distances and squared distances with squared distances. Every random choice of
// OrderParts comes from the generator the caller passes, so a seeded generator repeats a result.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/LinesCoordList.h"

namespace tarvik {

namespace unbreak {

// Two part ends lying near each other. UnBreakAll stores each such pair twice, once with either
// part, so a chain can grow from whichever of the two comes first.
struct TLink {
    int32_t ToPart;
    bool Bottom;  // the link touches the last point of ToPart; false: its first point
    double Dist;  // squared distance between the linked end points
};

// A node of the link graph. TopLinks belong to the part's first stored point and BottomLinks to
// its last, while TopPart and BottomPart are its neighbours in the chain as walked, -1 where the
// chain ends. For an inverted part these views are opposite: its TopPart joins at its last stored
// point.
struct TPart {
    int32_t Number = 0;
    int32_t PointCount = 0;
    std::vector<TLink> TopLinks, BottomLinks;
    // Set on a seed before it grows, so that no chain takes in a seed, be it its own or an earlier
    // one.
    bool Fixed = false;
    bool Inverted = false;
    // Stays true for a seed and turns false when a chain takes the part in, so in the end exactly
    // one part of each chain has it set.
    bool InCollection = true;
    int32_t TopPart = -1, BottomPart = -1;
};

class TParts {
public:
    explicit TParts(std::vector<TPart>& Items) : P(Items) {}

    // Grows every chain from its seed; AccuracySqr bounds an ambiguous end's accepted link.
    void DoTrivialUnbreak(double AccuracySqr) {
        for (auto& Seed : P) {
            if (!Seed.InCollection) continue;
            Seed.Fixed = true;
            // The two calls cannot form a cycle. In a ring of parts 0 and 1 the top growth takes
            // in part 1; the bottom growth then finds it out of the collection and stops.
            Grow(Seed.Number, true, AccuracySqr);
            Grow(Seed.Number, false, AccuracySqr);
        }
    }

private:
    // A lone link is accepted at whatever distance UnBreakAll let it be recorded, so the wider
    // tolerance bridges gaps only where nothing competes. The result points into Links; null ends
    // the chain here.
    const TLink* Choose(const std::vector<TLink>& Links, double AccuracySqr) const {
        auto Candidate = [&](const TLink& L) { return P[size_t(L.ToPart)].InCollection && !P[size_t(L.ToPart)].Fixed; };
        if (Links.size() == 1) return Candidate(Links[0]) ? &Links[0] : nullptr;
        // Among several links only one lying within the accuracy decides, and only when its
        // part is free: three parts meeting at one point join nowhere, whichever seeds first.
        const TLink* Chosen = nullptr;
        int32_t Count = 0;
        // Links to parts already taken are counted too, so an ambiguous end does not become
        // unambiguous as other chains use up its neighbours.
        for (const TLink& L : Links)
            if (L.Dist <= AccuracySqr) {
                Chosen = &L;
                ++Count;
            }
        return Count == 1 && Candidate(*Chosen) ? Chosen : nullptr;
    }

    // Grows the chain from Part's free end at its top (AtTop) or its bottom. A part taken in
    // above is walked reversed when the link touched its first point, one taken in below when
    // the link touched its last point.
    void Grow(int32_t Part, bool AtTop, double AccuracySqr) {
        // Each round either returns or takes one more part out of the collection, so the loop must
        // end.
        for (;;) {
            TPart& T = P[size_t(Part)];
            // At the top, a part walked forward is open at its first stored point and an inverted
            // one at its last; at the bottom it is the other way round. Comparing Inverted with
            // AtTop covers all four cases.
            const TLink* L = Choose(T.Inverted == AtTop ? T.BottomLinks : T.TopLinks, AccuracySqr);
            if (!L) return;
            TPart& Q = P[size_t(L->ToPart)];
            (AtTop ? T.TopPart : T.BottomPart) = Q.Number;
            (AtTop ? Q.BottomPart : Q.TopPart) = T.Number;
            Q.InCollection = false;
            // If part 0 ends where part 1 starts, growth at the bottom finds Bottom false and part
            // 1 stays forward. If both end there, Bottom is true and part 1 is walked reversed.
            Q.Inverted = AtTop ? !L->Bottom : L->Bottom;
            Part = Q.Number;
        }
    }

    // Refers to the caller's vector, which must outlive this object and must not be resized while
    // Grow holds references into it.
    std::vector<TPart>& P;
};

}  // namespace unbreak

namespace line_joining {

// An entry of an order: a part number, or its complement for the part walked reversed.
inline int32_t PartOfEntry(int32_t E) { return E >= 0 ? E : -E - 1; }
// Its own inverse, and able to mark part 0 as reversed, which a plain minus sign could not:
// Flip(0) is -1, Flip(3) is -4 and Flip(-4) is 3 again.
inline int32_t Flip(int32_t E) { return -E - 1; }

}  // namespace line_joining

using namespace line_joining;

void TLinesCoordList::UnBreakAll(double Tolerance) {
    if (PartCount() < 2) return;
    Tolerance = std::max(Tolerance, FAccuracy);
    const double T2 = Tolerance * Tolerance;
    std::vector<unbreak::TPart> Items(FParts.size());
    std::vector<int32_t> Start(FParts.size());
    // S is advanced before K because it needs the size of the part just passed.
    for (int32_t K = 0, S = 0; K < PartCount(); S += FParts[size_t(K)], ++K) {
        Items[size_t(K)].Number = K;
        Items[size_t(K)].PointCount = FParts[size_t(K)];
        Start[size_t(K)] = S;
    }
    auto FirstOf = [&](int32_t K) { return FPointsMemory[Start[size_t(K)]]; };
    auto LastOf = [&](int32_t K) { return FPointsMemory[Start[size_t(K)] + FParts[size_t(K)] - 1]; };
    // J starts above I, so each pair is measured once and no part is linked to itself. The work
    // grows with the square of the part count.
    for (int32_t I = 0; I < PartCount(); ++I)
        for (int32_t J = I + 1; J < PartCount(); ++J) {
            const bool IBottom[2] = {false, true};
            for (bool AtIBottom : IBottom)
                for (bool AtJBottom : IBottom) {
                    const double D = DPointDistanceSqr(AtIBottom ? LastOf(I) : FirstOf(I), AtJBottom ? LastOf(J) : FirstOf(J));
                    if (D > T2) continue;
                    (AtIBottom ? Items[size_t(I)].BottomLinks : Items[size_t(I)].TopLinks).push_back({J, AtJBottom, D});
                    (AtJBottom ? Items[size_t(J)].BottomLinks : Items[size_t(J)].TopLinks).push_back({I, AtIBottom, D});
                }
        }
    unbreak::TParts Parts(Items);
    Parts.DoTrivialUnbreak(FAccuracy * FAccuracy);
    // Nothing was taken in, so the line stays untouched and no Assign takes place.
    if (std::all_of(Items.begin(), Items.end(), [](const unbreak::TPart& P) { return P.InCollection; })) return;
    std::unique_ptr<TLinesCoordList> R(new TLinesCoordList(FProjection, FAccuracy));
    for (const auto& Seed : Items) {
        if (!Seed.InCollection) continue;
        // The seed may sit in the middle of its chain, so the walk first climbs to the top and
        // then follows BottomPart down to -1.
        int32_t Top = Seed.Number;
        while (Items[size_t(Top)].TopPart >= 0) Top = Items[size_t(Top)].TopPart;
        R->BeginPart();
        for (int32_t K = Top; K >= 0; K = Items[size_t(K)].BottomPart) {
            if (Items[size_t(K)].Inverted) R->AddPartPointsInverted(this, K, false);
            else R->AddPartPoints(this, K, false);
        }
        R->EndPart();
    }
    Assign(R.get());
}

// Joins the part that has point Index as an end to the part with the best end within the
// tolerance. An Index inside a part, or outside all parts, changes nothing.
void TLinesCoordList::UnBreakAt(int32_t Index, double Tolerance) {
    Tolerance = std::max(Tolerance, FAccuracy);
    const double T2 = Tolerance * Tolerance;
    int32_t B = -1, S = 0;
    bool AtLast = false;
    for (int32_t K = 0; K < PartCount() && B < 0; S += FParts[size_t(K)], ++K) {
        if (Index == S) B = K;
        else if (Index == S + FParts[size_t(K)] - 1) B = K, AtLast = true;
    }
    if (B < 0) return;
    const TDPoint P = FPointsMemory[Index];
    // The best end: its part, whether it is the part's last point, its squared distance.
    int32_t BestPart = -1;
    bool BestLast = false;
    double BestD = 0;
    S = 0;
    for (int32_t K = 0; K < PartCount(); S += FParts[size_t(K)], ++K) {
        for (bool Last : {false, true}) {
            const int32_t I = Last ? S + FParts[size_t(K)] - 1 : S;
            // Only the point itself is skipped; the opposite end of the same part remains a
            // candidate.
            if (I == Index) continue;
            const double D = DPointDistanceSqr(P, FPointsMemory[I]);
            if (D > T2) continue;
            bool Take;
            // While the best end is not yet coincident (squared distance above 1e-12), the nearer
            // end wins. After that distance no longer counts, and the branches below rank the
            // coincident ends.
            if (BestPart < 0 || BestD > 1e-12) {
                Take = BestPart < 0 || D < BestD;
            } else if (D > 1e-12) {
                Take = false;
            } else if (BestPart == B) {
                Take = true;
            } else if (!Last && BestLast && AtLast) {
                // A last point meeting a first point joins without reversal, so such an end
                // displaces one whose part would have to be reversed. The next branch is the
                // mirror case.
                Take = true;
            } else if (Last && !BestLast && !AtLast) {
                Take = true;
            } else if (Last == BestLast) {
                const int32_t NC = FParts[size_t(K)], NB = FParts[size_t(BestPart)];
                // Without reversal the longer part wins, with reversal the shorter one, so fewer
                // points change direction. For AtLast, of two coincident first ends with 10 and 40
                // points the 40 is taken; of two last ends, the 10.
                Take = Last != AtLast ? NC > NB : NC < NB;
            } else {
                Take = false;
            }
            if (Take) {
                BestPart = K;
                BestLast = Last;
                BestD = D;
            }
        }
    }
    // When the part's own other end wins, there is no second part to join.
    if (BestPart < 0 || BestPart == B) return;
    std::unique_ptr<TLinesCoordList> R(new TLinesCoordList(FProjection, FAccuracy));
    auto PutPart = [&](int32_t K, bool Reversed) {
        const int32_t F = GetPointIndex(K), N = FParts[size_t(K)];
        for (int32_t J = 0; J < N; ++J) R->PutPoint(FPointsMemory[Reversed ? F + N - 1 - J : F + J], 0);
    };
    for (int32_t K = 0; K < PartCount(); ++K) {
        if (K == BestPart) continue;
        R->BeginPart();
        if (K != B) {
            PutPart(K, false);
        } else if (!AtLast) {
            // The partner goes in front and must finish at the indexed point, so it is reversed
            // when it touches there with its first point. Below, it follows and must start there,
            // which reverses the test.
            PutPart(BestPart, !BestLast);
            PutPart(B, false);
        } else {
            PutPart(B, false);
            PutPart(BestPart, BestLast);
        }
        R->EndPart();
    }
    Assign(R.get());
}

void TLinesCoordList::CloseParts(double Tolerance) {
    Tolerance = std::max(Tolerance, FAccuracy);
    const double T2 = Tolerance * Tolerance;
    BeginUpdate();
    for (int32_t K = 0; K < PartCount(); ++K) {
        // Read anew for each part, because an insertion shifts the points of all later parts.
        const int32_t S = GetPointIndex(K), N = FParts[size_t(K)];
        const TDPoint First = FPointsMemory[S];
        const double D = DPointDistanceSqr(First, FPointsMemory[S + N - 1]);
        // Ends that already coincide get no second closing point. The added point is a copy of the
        // first, so the part closes exactly.
        if (D > 1e-12 && D <= T2) InsertPointAfter(S + N - 1, First);
    }
    EndUpdate();
}

// Greedy walk: from the exit of the part just placed, go to the nearest end of an untaken part.
// With part 0 running from x=5 to 9 and part 1 from 4 to 0, part 1 comes first, reversed, and
// leaves at 4; part 0 follows forward from 5.
void TLinesCoordList::SortParts() {
    if (PartCount() == 0) return;
    const int32_t N = PartCount();
    std::vector<int32_t> Start(static_cast<size_t>(N));
    for (int32_t K = 0, S = 0; K < N; S += FParts[size_t(K)], ++K) Start[size_t(K)] = S;
    auto End = [&](int32_t K, bool Last) { return FPointsMemory[Last ? Start[size_t(K)] + FParts[size_t(K)] - 1 : Start[size_t(K)]]; };
    std::vector<char> Taken(size_t(N), 0);
    std::unique_ptr<TLinesCoordList> R(new TLinesCoordList(FProjection, FAccuracy));
    auto Take = [&](int32_t K, bool Reversed) {
        Taken[size_t(K)] = 1;
        if (Reversed) R->AddPartPointsInverted(this, K, true);
        else R->AddPartPoints(this, K, true);
    };
    // The westernmost end (ties within 1e-12 by the smaller Y) starts the walk.
    int32_t Best = -1;
    bool BestLast = false;
    for (bool Last : {false, true})
        for (int32_t K = 0; K < N; ++K) {
            const TDPoint P = End(K, Last);
            if (Best >= 0) {
                const TDPoint Q = End(Best, BestLast);
                const bool Smaller = P.X < Q.X - 1e-12 || (std::abs(P.X - Q.X) <= 1e-12 && P.Y < Q.Y);
                if (!Smaller) continue;
            }
            Best = K;
            BestLast = Last;
        }
    Take(Best, BestLast);
    TDPoint Exit = End(Best, !BestLast);
    for (int32_t Left = N - 1; Left > 0; --Left) {
        Best = -1;
        double BestD = 0;
        for (bool Last : {false, true})
            for (int32_t K = 0; K < N; ++K) {
                if (Taken[size_t(K)]) continue;
                const double D = DPointDistanceSqr(Exit, End(K, Last));
                // The strict comparison keeps the first find, so on equal distances first points
                // beat last points, and then the lower part number wins.
                if (Best < 0 || D < BestD) {
                    Best = K;
                    BestLast = Last;
                    BestD = D;
                }
            }
        Take(Best, BestLast);
        Exit = End(Best, !BestLast);
    }
    Assign(R.get());
}

// Draws a fresh seed on each call, so repeated runs on the same line may give different orders.
double TLinesCoordList::OrderParts() {
    std::mt19937_64 Engine{std::random_device{}()};
    std::uniform_real_distribution<double> U(0, 1);
    return OrderParts([&] { return U(Engine); });
}

// Anneals an order of signed entries to shorten the jumps between parts. It returns the total gap
// length of the best order found, or 0 when there are fewer than two parts or nothing better than
// the initial order turned up.
double TLinesCoordList::OrderParts(const std::function<double()>& Random) {
    const int32_t N = PartCount();
    if (N < 2) return 0;
    std::vector<TDPoint> First(static_cast<size_t>(N)), Last(static_cast<size_t>(N));
    for (int32_t K = 0, S = 0; K < N; S += FParts[size_t(K)], ++K) {
        First[size_t(K)] = FPointsMemory[S];
        Last[size_t(K)] = FPointsMemory[S + FParts[size_t(K)] - 1];
    }
    auto Entry = [&](int32_t E) { return E >= 0 ? First[size_t(E)] : Last[size_t(Flip(E))]; };
    auto Exit = [&](int32_t E) { return E >= 0 ? Last[size_t(E)] : First[size_t(Flip(E))]; };
    auto Gap = [&](int32_t A, int32_t B) { return DPointDistance(Exit(A), Entry(B)); };
    // The min keeps the index in range should Random return exactly 1.
    auto RandomIndex = [&] { return std::min(N - 1, int32_t(Random() * N)); };
    std::vector<int32_t> Order(static_cast<size_t>(N));
    for (int32_t K = 0; K < N; ++K) Order[size_t(K)] = K;
    double Cost = 0;
    for (int32_t K = 0; K + 1 < N; ++K) Cost += Gap(Order[size_t(K)], Order[size_t(K + 1)]);
    // Cost, Change and Temperature all share this division by N, so they can be compared directly;
    // Result multiplies it back.
    Cost /= N;
    double Best = Cost, Result = 0;
    std::vector<int32_t> BestOrder = Order;
    double Temperature = Cost;
    for (int32_t Stage = 1; Stage <= 50; ++Stage) {
        // The last stage accepts improvements only.
        if (Stage == 50) Temperature = 0;
        int64_t Applied = 0;
        for (int64_t Try = 0; Try < int64_t(100) * N; ++Try) {
            const auto& O = Order;
            auto G = [&](int32_t I, int32_t J) { return Gap(O[size_t(I)], O[size_t(J)]); };
            double Change = 0;
            bool Reversal = Random() < 0.5;
            int32_t P, Q, R = 0;
            if (Reversal) {
                P = RandomIndex();
                Q = RandomIndex();
                if (P > Q) std::swap(P, Q);
                // Reversing a run and flipping its entries keeps the gaps inside it, so only the
                // two gaps at its borders change. Order 0, 1, 2 with P=1 and Q=2 becomes 0, -3,
                // -2.
                if (P > 0) Change += Gap(O[size_t(P - 1)], Flip(O[size_t(Q)])) - G(P - 1, P);
                if (Q + 1 < N) Change += Gap(Flip(O[size_t(P)]), O[size_t(Q + 1)]) - G(Q, Q + 1);
            } else {
                for (;;) {
                    int32_t A, B, C;
                    do {
                        A = RandomIndex();
                        B = RandomIndex();
                        C = RandomIndex();
                    } while (A == B && B == C);
                    int32_t V[3] = {A, B, C};
                    std::sort(V, V + 3);
                    if (Random() < 0.5) P = V[1], Q = V[2], R = V[0];
                    else P = V[0], Q = V[1], R = V[2];
                    // The target R must lie outside the segment P..Q. With at least two parts and
                    // three draws not all equal, a suitable choice exists.
                    if (R != P && R != Q) break;
                }
                if (R < P) {
                    // ... O[R-1] | O[R] ... O[P-1] | O[P..Q] | O[Q+1] ...  ->  segment before O[R]
                    if (R > 0) Change += G(R - 1, P) - G(R - 1, R);
                    Change += G(Q, R) - G(P - 1, P);
                    if (Q + 1 < N) Change += G(P - 1, Q + 1) - G(Q, Q + 1);
                } else {
                    // ... O[P-1] | O[P..Q] | O[Q+1] ... O[R] | O[R+1] ...  ->  segment after O[R]
                    if (P > 0) Change += G(P - 1, Q + 1) - G(P - 1, P);
                    Change += G(R, P) - G(Q, Q + 1);
                    if (R + 1 < N) Change += G(Q, R + 1) - G(R, R + 1);
                }
            }
            Change /= N;
            // A worsening passes with probability exp(-Change / Temperature), about 0.37 when
            // Change equals Temperature. Testing Temperature first avoids a division by zero.
            const bool Apply = Change < 0 || (Temperature > 0 && Random() < std::exp(-Change / Temperature));
            if (!Apply) continue;
            if (Reversal) {
                std::reverse(Order.begin() + P, Order.begin() + Q + 1);
                for (int32_t K = P; K <= Q; ++K) Order[size_t(K)] = Flip(Order[size_t(K)]);
            } else if (R < P) {
                // With P=2, Q=3 and R=1, order 0 1 2 3 4 becomes 0 2 3 1 4. The change computed
                // above must match this move exactly, since Cost is only ever updated by it.
                std::rotate(Order.begin() + R, Order.begin() + P, Order.begin() + Q + 1);
            } else {
                std::rotate(Order.begin() + P, Order.begin() + Q + 1, Order.begin() + R + 1);
            }
            Cost += Change;
            ++Applied;
            if (Change < 0 && Cost < Best - 1e-12) {
                Best = Cost;
                BestOrder = Order;
                Result = N * Cost;
            }
            // From the second stage on, more than 10 N accepted moves end the stage early; the
            // first runs all its tries.
            if (Stage >= 2 && Applied > int64_t(10) * N) break;
        }
        Temperature *= 0.8;
        if (Applied == 0 && Cost < Best + 1e-12) break;
    }
    int64_t Reversed = 0;
    for (int32_t E : BestOrder)
        if (E < 0) Reversed += FParts[size_t(Flip(E))];
    const double Points = CompletedCount();
    // Turning the whole order around keeps every gap, so it is free to reduce reversed points. Of
    // 100 points, 60 reversed always turns it, 50 only if the first part is reversed, and 45
    // never.
    if (Reversed > 0.45 * Points && (Reversed > 0.55 * Points || BestOrder[0] < 0)) {
        std::vector<int32_t> Turned(static_cast<size_t>(N));
        for (int32_t K = 0; K < N; ++K) Turned[size_t(K)] = Flip(BestOrder[size_t(N - 1 - K)]);
        BestOrder = Turned;
    }
    bool Identity = true;
    for (int32_t K = 0; K < N && Identity; ++K) Identity = BestOrder[size_t(K)] == K;
    if (!Identity) {
        std::unique_ptr<TLinesCoordList> L(new TLinesCoordList(FProjection, FAccuracy));
        for (int32_t E : BestOrder) {
            if (E < 0) L->AddPartPointsInverted(this, Flip(E), true);
            else L->AddPartPoints(this, E, true);
        }
        Assign(L.get());
    }
    return Result;
}

// Adds to the caller's totals without clearing them, so they can run over many lines. Entities
// grows by at most one per call.
void TLinesCoordList::CountSmallParts(double Max, int32_t& Entities, int32_t& Parts, double& TotSize) {
    bool Any = false;
    for (int32_t K = 0; K < PartCount(); ++K) {
        const double L = CalcPartPerimeter(K);
        if (L <= Max) {
            ++Parts;
            TotSize += L;
            Any = true;
        }
    }
    if (Any) ++Entities;
}

void TLinesCoordList::DeleteSmallParts(double Max) {
    BeginUpdate();
    // Goes downwards so that a deletion does not renumber the parts still to be tested.
    for (int32_t K = PartCount() - 1; K >= 0; --K)
        if (CalcPartPerimeter(K) <= Max) DeletePart(K);
    EndUpdate();
}

void TLinesCoordList::DeleteDuplicateParts(double Tolerance) {
    std::unique_ptr<TPartList> Pieces(SplitParts(TSplitIslands::siSkipIslands));
    const int32_t N = Pieces->Count();
    std::vector<char> Drop(size_t(N), 0);
    for (int32_t I = 0; I < N; ++I)
        for (int32_t J = I + 1; J < N && !Drop[size_t(I)]; ++J)
            Drop[size_t(I)] = Pieces->GetItem(I)->IsSimilarTo(Pieces->GetItem(J), Tolerance);
    BeginUpdate();
    for (int32_t I = N - 1; I >= 0; --I)
        if (Drop[size_t(I)]) DeletePart(I);
    EndUpdate();
}

}  // namespace tarvik
