// The travelling-salesman solver: orders stops so that the summed cost of going from stop to
// stop along the order is small, by simulated annealing over block reversals and block moves.
// The order is an open path from the first to the last position, not a closed tour; the first
// and the last stop can be kept in place.
//
// Invariants: CurNodeOrder and BestNodeOrder are permutations of 0..N-1 that keep a fixed end
// in its position; Objective is the cost of CurNodeOrder divided by N and BestObjective that of
// BestNodeOrder, kept exact for costs that differ by direction (a reversed block's inner links
// are charged in their new direction). Random numbers come from the solver's own generator,
// seeded from the clock unless a seed is given, so a run with a seed repeats exactly.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tarvik {

class TTSPNodes {
public:
    TTSPNodes();
    explicit TTSPNodes(uint64_t Seed) : FRandom(Seed) {}

    int32_t NodeCount() const { return FNodeCount; }
    // Resizes the orders and the grid (new cells 0, old ones kept); both orders become 0..N-1.
    void SetNodeCount(int32_t Value);
    bool FirstNodeFixed() const { return FFirstFixed; }
    void SetFirstNodeFixed(bool V) { FFirstFixed = V; }
    bool LastNodeFixed() const { return FLastFixed; }
    void SetLastNodeFixed(bool V) { FLastFixed = V; }
    void SetSeed(uint64_t Seed) { FRandom.seed(Seed); }

    void SetLinkCost(int32_t F, int32_t T, double Cost) { CostGrid[size_t(F) * size_t(FNodeCount) + size_t(T)] = Cost; }
    double GetLinkCost(int32_t F, int32_t T) const { return CostGrid[size_t(F) * size_t(FNodeCount) + size_t(T)]; }
    // Runs the search; the cost of the best order found.
    double CalcTSP();
    // The stop at a position of the best order.
    int32_t GetNode(int32_t Index) const { return BestNodeOrder[size_t(Index)]; }
    // The cost of an order of all stops.
    double OrderCost(const std::vector<int32_t>& Order) const;

private:
    double Cost(int32_t Pos1, int32_t Pos2) const {
        return CostGrid[size_t(CurNodeOrder[size_t(Pos1)]) * size_t(FNodeCount) + size_t(CurNodeOrder[size_t(Pos2)])];
    }
    int32_t RandomPosition();
    double Uniform() { return std::uniform_real_distribution<double>(0, 1)(FRandom); }
    // Draws a move and returns its change of the objective.
    double ProposeMove();
    void ApplyMove();

    int32_t FNodeCount = 0;
    bool FFirstFixed = false;
    bool FLastFixed = false;
    bool FSymmetric = true;
    std::vector<double> CostGrid;  // row F, column T
    std::vector<int32_t> CurNodeOrder, BestNodeOrder, TempNodeOrder;
    double Objective = 0, BestObjective = 0;
    int32_t BlockStart = 0, BlockEnd = 0, InsertPoint = -1;
    std::mt19937_64 FRandom;
};

}  // namespace tarvik
