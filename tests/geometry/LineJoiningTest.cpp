#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/LinesCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace line_joining_test {

std::vector<TDPoint> PointsOf(const TLinesCoordList& L) { return {L.Points(), L.Points() + L.PointCount()}; }

bool SamePoints(const std::vector<TDPoint>& A, const std::vector<TDPoint>& B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I].X != B[I].X || A[I].Y != B[I].Y) return false;
    return true;
}

// The sum of the gaps between the exit of each part and the entry of the next.
double TotalGap(const TLinesCoordList& L) {
    double G = 0;
    int32_t S = 0;
    for (int32_t K = 0; K + 1 < L.PartCount(); ++K) {
        S += L.Parts()[K];
        G += DPointDistance(L.Points()[S - 1], L.Points()[S]);
    }
    return G;
}

TEST(LineJoining, ShuffledPartlyReversedPiecesRejoinToTheOriginal) {
    std::mt19937_64 Rng(17);
    std::uniform_real_distribution<double> U(-1, 1);
    for (int Round = 0; Round < 20; ++Round) {
        std::vector<TDPoint> Line{{0, 0}};
        for (int K = 1; K < 60; ++K) Line.push_back({Line.back().X + 1 + U(Rng) * 0.5, Line.back().Y + U(Rng)});
        // Cut at random vertices; each piece shares its end vertex with the next piece.
        std::vector<std::vector<TDPoint>> Pieces;
        size_t From = 0;
        while (From + 1 < Line.size()) {
            const size_t To = std::min(Line.size() - 1, From + 1 + size_t(Rng() % 6));
            Pieces.emplace_back(Line.begin() + long(From), Line.begin() + long(To) + 1);
            if (Rng() % 2) std::reverse(Pieces.back().begin(), Pieces.back().end());
            From = To;
        }
        std::shuffle(Pieces.begin(), Pieces.end(), Rng);
        auto L = MakeLine(Pieces);
        L->UnBreakAll(1e-9);
        ASSERT_EQ(L->PartCount(), 1) << Round;
        auto P = PointsOf(*L);
        if (P.front().X != 0) std::reverse(P.begin(), P.end());
        EXPECT_TRUE(SamePoints(P, Line)) << Round;
    }
}

TEST(LineJoining, UnBreakAllAtAmbiguousEnds) {
    // Three parts meeting at one point: nothing joins there, and the line stays as it was.
    auto Star = MakeLine({{{0, 0}, {5, 5}}, {{10, 0}, {5, 5}}, {{5, 10}, {5, 5}}}, 1e-3);
    Star->UnBreakAll(0.01);
    EXPECT_EQ(Star->PartCount(), 3);
    // Unless exactly one of the links lies within the accuracy (distance against distance: the
    // others are farther than the accuracy but within the tolerance).
    auto Near = MakeLine({{{0, 0}, {5, 5}}, {{10, 0}, {5.0005, 5}}, {{5, 10}, {5, 5.005}}}, 1e-3);
    Near->UnBreakAll(0.01);
    EXPECT_EQ(Near->PartCount(), 2);
    // Two parts ending at one point: one part, the second reversed.
    auto Two = MakeLine({{{0, 0}, {5, 0}}, {{10, 0}, {5, 0}}});
    Two->UnBreakAll(0.01);
    ASSERT_EQ(Two->PartCount(), 1);
    EXPECT_TRUE(SamePoints(PointsOf(*Two), {{0, 0}, {5, 0}, {10, 0}}));
}

TEST(LineJoining, UnBreakAtOneEnd) {
    auto L = MakeLine({{{5, 0}, {10, 0}}, {{5, 0}, {0, 0}}});
    // A middle point does nothing; the first point of part 0 joins part 1's first point: part 1
    // reversed, then part 0.
    L->UnBreakAt(5, 0.1);
    EXPECT_EQ(L->PartCount(), 2);
    L->UnBreakAt(0, 0.1);
    ASSERT_EQ(L->PartCount(), 1);
    EXPECT_TRUE(SamePoints(PointsOf(*L), {{0, 0}, {5, 0}, {10, 0}}));
    // The only candidate being the part's own other end: nothing happens.
    auto Ring = MakeLine({{{0, 0}, {10, 0}, {10, 10}, {0, 0.05}}});
    Ring->UnBreakAt(0, 0.1);
    EXPECT_EQ(Ring->PointCount(), 4);
}

TEST(LineJoining, ClosePartsWithinTheTolerance) {
    auto L = MakeLine({{{0, 0}, {10, 0}, {10, 10}, {0, 0.05}}, {{20, 0}, {30, 0}, {30, 10}, {20, 5}},
                       {{40, 0}, {50, 0}, {50, 10}, {40, 0}}});
    L->CloseParts(0.1);
    EXPECT_EQ(L->Parts()[0], 5);
    EXPECT_EQ(L->Parts()[1], 4);
    EXPECT_EQ(L->Parts()[2], 4);
    EXPECT_EQ(L->Points()[4].X, 0);
    EXPECT_EQ(L->Points()[4].Y, 0);
}

TEST(LineJoining, SortingAndAnnealingOrderTheParts) {
    // Already chained from the westernmost end: SortParts keeps the order.
    auto Chain = MakeLine({{{0, 0}, {1, 0}}, {{2, 0}, {3, 0}}, {{4, 0}, {5, 0}}});
    const auto Before = PointsOf(*Chain);
    Chain->SortParts();
    EXPECT_TRUE(SamePoints(PointsOf(*Chain), Before));
    // Two parts end to end: OrderParts finds nothing better and leaves the line alone.
    auto Two = MakeLine({{{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}});
    std::mt19937_64 Seeded(5);
    std::uniform_real_distribution<double> U(0, 1);
    EXPECT_EQ(Two->OrderParts([&] { return U(Seeded); }), 0);
    EXPECT_TRUE(SamePoints(PointsOf(*Two), {{0, 0}, {1, 0}, {1, 0}, {2, 0}}));
    // Random short parts: the annealed order is no worse than nearest neighbour, and the same
    // seed gives the same order.
    std::mt19937_64 Rng(99);
    std::uniform_real_distribution<double> C(0, 100);
    std::vector<std::vector<TDPoint>> Parts;
    for (int K = 0; K < 40; ++K) {
        const TDPoint A{C(Rng), C(Rng)};
        Parts.push_back({A, {A.X + 1, A.Y + 1}});
    }
    auto Nearest = MakeLine(Parts);
    Nearest->SortParts();
    auto Annealed = MakeLine(Parts), Again = MakeLine(Parts);
    std::mt19937_64 G1(1234), G2(1234);
    const double Gap = Annealed->OrderParts([&] { return U(G1); });
    Again->OrderParts([&] { return U(G2); });
    EXPECT_LE(TotalGap(*Annealed), TotalGap(*Nearest) + 1e-9);
    EXPECT_NEAR(Gap, TotalGap(*Annealed), 1e-6);
    EXPECT_TRUE(SamePoints(PointsOf(*Annealed), PointsOf(*Again)));
}

TEST(LineJoining, SmallAndDuplicateParts) {
    auto L = MakeLine({{{0, 0}, {1, 0}}, {{0, 5}, {10, 5}}, {{0, 0}, {1, 0}}, {{0, 5}, {10, 5}}});
    int32_t Entities = 0, Parts = 0;
    double Size = 0;
    L->CountSmallParts(2, Entities, Parts, Size);
    EXPECT_EQ(Entities, 1);
    EXPECT_EQ(Parts, 2);
    EXPECT_EQ(Size, 2);
    L->DeleteDuplicateParts(1e-6);
    ASSERT_EQ(L->PartCount(), 2);
    EXPECT_EQ(L->Points()[0].X, 0);
    EXPECT_EQ(L->Points()[2].Y, 5);
    L->DeleteSmallParts(2);
    ASSERT_EQ(L->PartCount(), 1);
    EXPECT_EQ(L->Points()[0].Y, 5);
}

}  // namespace line_joining_test
