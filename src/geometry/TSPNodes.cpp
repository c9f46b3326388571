// Simulated annealing over an open path: up to 50 temperature steps from the initial objective
// down by a factor 0.8 each, the last at temperature 0; up to 100 N proposals a step.
//
// What must stay true: a proposal only touches movable positions (a fixed end never moves),
// and its change is exactly the change of the path's cost, so the objective tracks the cost of
// the current order; with fewer than two movable positions no move can change the order and
// the search ends at once instead of drawing forever.
#include "geometry/TSPNodes.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarvik {

TTSPNodes::TTSPNodes() : FRandom(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())) {}

void TTSPNodes::SetNodeCount(int32_t Value) {
    if (Value < 0) Value = 0;
    std::vector<double> Grid(size_t(Value) * size_t(Value), 0.0);
    const int32_t Keep = std::min(Value, FNodeCount);
    for (int32_t F = 0; F < Keep; ++F)
        for (int32_t T = 0; T < Keep; ++T) Grid[size_t(F) * size_t(Value) + size_t(T)] = GetLinkCost(F, T);
    CostGrid = std::move(Grid);
    FNodeCount = Value;
    CurNodeOrder.resize(size_t(Value));
    for (int32_t I = 0; I < Value; ++I) CurNodeOrder[size_t(I)] = I;
    BestNodeOrder = CurNodeOrder;
    TempNodeOrder.resize(size_t(Value));
}

double TTSPNodes::OrderCost(const std::vector<int32_t>& Order) const {
    double S = 0;
    for (size_t I = 0; I + 1 < Order.size(); ++I) S += GetLinkCost(Order[I], Order[I + 1]);
    return S;
}

int32_t TTSPNodes::RandomPosition() {
    const int32_t F = FFirstFixed ? 1 : 0, L = FLastFixed ? 1 : 0;
    return std::uniform_int_distribution<int32_t>(0, FNodeCount - F - L - 1)(FRandom) + F;
}

double TTSPNodes::ProposeMove() {
    const int32_t N = FNodeCount;
    double Change = 0;
    if (Uniform() < 0.5) {
        int32_t S = RandomPosition(), E = RandomPosition();
        if (S > E) std::swap(S, E);
        BlockStart = S;
        BlockEnd = E;
        InsertPoint = -1;
        if (S >= 1) Change -= Cost(S - 1, S);
        if (E < N - 1) Change -= Cost(E, E + 1);
        if (S > 0) Change += Cost(S - 1, E);
        if (E < N - 1) Change += Cost(S, E + 1);
        // The links inside the block are travelled the other way round.
        if (!FSymmetric)
            for (int32_t I = S; I < E; ++I) Change += Cost(I + 1, I) - Cost(I, I + 1);
        return Change / N;
    }
    for (;;) {
        int32_t P[3] = {RandomPosition(), RandomPosition(), RandomPosition()};
        std::sort(P, P + 3);
        if (P[0] == P[2]) continue;
        if (Uniform() < 0.5) {
            InsertPoint = P[0];
            BlockStart = P[1];
            BlockEnd = P[2];
        } else {
            InsertPoint = P[2];
            BlockStart = P[0];
            BlockEnd = P[1];
        }
        if (InsertPoint != BlockStart && InsertPoint != BlockEnd) break;
    }
    const int32_t S = BlockStart, E = BlockEnd, Pt = InsertPoint;
    if (S >= 1) Change -= Cost(S - 1, S);
    if (E < N - 1) Change -= Cost(E, E + 1);
    if (S > 0 && E < N - 1) Change += Cost(S - 1, E + 1);
    if (Pt < S) {
        Change += Cost(E, Pt);
        if (Pt > 0) Change += Cost(Pt - 1, S) - Cost(Pt - 1, Pt);
    } else {
        Change += Cost(Pt, S);
        if (Pt < N - 1) Change += Cost(E, Pt + 1) - Cost(Pt, Pt + 1);
    }
    return Change / N;
}

void TTSPNodes::ApplyMove() {
    auto& O = CurNodeOrder;
    const int32_t S = BlockStart, E = BlockEnd, Pt = InsertPoint;
    if (Pt < 0) {
        std::reverse(O.begin() + S, O.begin() + E + 1);
        return;
    }
    // Block moves as rotations of the stretch between insertion point and block.
    if (Pt < S)
        std::rotate(O.begin() + Pt, O.begin() + S, O.begin() + E + 1);
    else
        std::rotate(O.begin() + S, O.begin() + E + 1, O.begin() + Pt + 1);
}

double TTSPNodes::CalcTSP() {
    const int32_t N = FNodeCount;
    if (N == 0) return 0;
    Objective = OrderCost(CurNodeOrder) / N;
    BestObjective = Objective;
    BestNodeOrder = CurNodeOrder;
    const int32_t Movable = N - (FFirstFixed ? 1 : 0) - (FLastFixed ? 1 : 0);
    if (N < 3 || Movable < 2) return N * BestObjective;
    FSymmetric = true;
    for (int32_t F = 0; F < N && FSymmetric; ++F)
        for (int32_t T = F + 1; T < N; ++T)
            if (GetLinkCost(F, T) != GetLinkCost(T, F)) {
                FSymmetric = false;
                break;
            }
    double T = Objective;
    for (int32_t Step = 1; Step <= 50; ++Step) {
        if (Step == 50) T = 0;
        int64_t Accepted = 0;
        for (int64_t M = 0; M < 100 * int64_t(N); ++M) {
            const double Change = ProposeMove();
            if (Change < 0 || (T > 0 && std::exp(-Change / T) > Uniform())) {
                ApplyMove();
                ++Accepted;
                Objective += Change;
                if (Change < 0 && Objective < BestObjective - 1e-8) {
                    BestObjective = Objective;
                    BestNodeOrder = CurNodeOrder;
                }
            }
            if (Step >= 2 && Accepted > 10 * int64_t(N)) break;
        }
        T *= 0.8;
        if (Accepted == 0 && Objective < BestObjective + 1e-8) break;
    }
    return N * BestObjective;
}

}  // namespace tarvik
