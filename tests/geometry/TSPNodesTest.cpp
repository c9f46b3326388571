// The travelling-salesman solver: the documented cases, fixed ends, the degenerate sizes that
// must end at once, and on small random instances (costs the same both ways and not) a tour
// within 2% of the optimum that brute force finds, repeatable with a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "geometry/TSPNodes.h"

using namespace tarvik;

namespace tspnodes_test {

// The cheapest order by trying every permutation of the movable positions.
double BruteForce(const TTSPNodes& T) {
    const int32_t N = T.NodeCount();
    std::vector<int32_t> O(static_cast<size_t>(N));
    std::iota(O.begin(), O.end(), 0);
    const auto First = O.begin() + (T.FirstNodeFixed() ? 1 : 0);
    const auto Last = O.end() - (T.LastNodeFixed() ? 1 : 0);
    double Best = INFINITY;
    do Best = std::min(Best, T.OrderCost(O));
    while (std::next_permutation(First, Last));
    return Best;
}

std::vector<int32_t> BestOrder(const TTSPNodes& T) {
    std::vector<int32_t> O;
    for (int32_t I = 0; I < T.NodeCount(); ++I) O.push_back(T.GetNode(I));
    return O;
}

TEST(TSPNodes, FourStopsOnALineWithBothEndsFixed) {
    const double X[] = {0, 2, 1, 3};
    TTSPNodes T(1);
    T.SetNodeCount(4);
    for (int F = 0; F < 4; ++F)
        for (int G = 0; G < 4; ++G) T.SetLinkCost(F, G, std::fabs(X[F] - X[G]));
    T.SetFirstNodeFixed(true);
    T.SetLastNodeFixed(true);
    EXPECT_EQ(T.OrderCost({0, 1, 2, 3}), 5);
    EXPECT_NEAR(T.CalcTSP(), 3, 1e-12);
    EXPECT_EQ(BestOrder(T), (std::vector<int32_t>{0, 2, 1, 3}));
}

TEST(TSPNodes, DegenerateInstancesEndAtOnce) {
    TTSPNodes T(2);
    T.SetNodeCount(5);  // all costs 0
    EXPECT_EQ(T.CalcTSP(), 0);
    EXPECT_EQ(BestOrder(T), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    T.SetNodeCount(2);
    T.SetLinkCost(0, 1, 4);
    T.SetLinkCost(1, 0, 1);
    EXPECT_EQ(T.CalcTSP(), 4);  // fewer than 3 stops: the given order
    EXPECT_EQ(BestOrder(T), (std::vector<int32_t>{0, 1}));

    // Three stops with both ends fixed leave one movable position: nothing to draw.
    T.SetNodeCount(3);
    T.SetLinkCost(0, 1, 1);
    T.SetLinkCost(1, 2, 1);
    T.SetLinkCost(0, 2, 9);
    T.SetFirstNodeFixed(true);
    T.SetLastNodeFixed(true);
    EXPECT_EQ(T.CalcTSP(), 2);
    T.SetNodeCount(0);
    EXPECT_EQ(T.CalcTSP(), 0);
}

TEST(TSPNodes, SmallInstancesWithinTwoPercentOfTheOptimum) {
    std::mt19937 Rng(108);
    std::uniform_real_distribution<double> U(0, 100);
    for (int N = 4; N <= 8; ++N)
        for (int K = 0; K < 6; ++K) {
            const bool Symmetric = K % 2 == 0;
            TTSPNodes T(uint64_t(N * 100 + K));
            T.SetNodeCount(N);
            std::vector<std::pair<double, double>> P;
            for (int I = 0; I < N; ++I) P.emplace_back(U(Rng), U(Rng));
            for (int F = 0; F < N; ++F)
                for (int G = 0; G < N; ++G) {
                    const double D = std::hypot(P[F].first - P[G].first, P[F].second - P[G].second);
                    // One-way streets: going "up" costs half again as much.
                    T.SetLinkCost(F, G, Symmetric || P[G].second <= P[F].second ? D : D * 1.5 + 7);
                }
            T.SetFirstNodeFixed(K % 3 == 1);
            T.SetLastNodeFixed(K % 3 == 2);
            SCOPED_TRACE(testing::Message() << "N " << N << " case " << K);
            const double Result = T.CalcTSP();
            const std::vector<int32_t> Order = BestOrder(T);
            // The result is the true cost of the order returned: the objective never drifted.
            EXPECT_NEAR(Result, T.OrderCost(Order), 1e-9);
            EXPECT_LE(Result, BruteForce(T) * 1.02 + 1e-9);
            if (T.FirstNodeFixed()) {
                EXPECT_EQ(Order.front(), 0);
            }
            if (T.LastNodeFixed()) {
                EXPECT_EQ(Order.back(), N - 1);
            }
            std::vector<int32_t> Sorted = Order;
            std::sort(Sorted.begin(), Sorted.end());
            for (int I = 0; I < N; ++I) EXPECT_EQ(Sorted[size_t(I)], I);

            // The same seed gives the same run.
            TTSPNodes Again(uint64_t(N * 100 + K));
            Again.SetNodeCount(N);
            for (int F = 0; F < N; ++F)
                for (int G = 0; G < N; ++G) Again.SetLinkCost(F, G, T.GetLinkCost(F, G));
            Again.SetFirstNodeFixed(T.FirstNodeFixed());
            Again.SetLastNodeFixed(T.LastNodeFixed());
            EXPECT_EQ(Again.CalcTSP(), Result);
            EXPECT_EQ(BestOrder(Again), Order);
        }
}

}  // namespace tspnodes_test
