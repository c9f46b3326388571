#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/LinesCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace line_generalization_test {

std::vector<TDPoint> PointsOf(const TLinesCoordList& L) { return {L.Points(), L.Points() + L.PointCount()}; }

TEST(LineGeneralization, DouglasPeuckerKeepsTheVerticesGeosKeeps) {
    const auto Cases = Read("line_dp_cases.txt");
    ASSERT_GE(Cases.size(), 100u);
    for (const TCase& C : Cases) {
        auto L = MakeLine({C.Points.at("L")}, 1e-12);
        int32_t Old = 0, New = 0;
        L->GeneralizeDouglas(C.Values.at("T"), &Old, &New);
        const auto& Want = C.Points.at("K");
        EXPECT_EQ(Old, int32_t(C.Points.at("L").size())) << "case " << C.Number;
        EXPECT_EQ(New, int32_t(Want.size())) << "case " << C.Number;
        ASSERT_EQ(L->PointCount(), int32_t(Want.size())) << "case " << C.Number;
        for (size_t I = 0; I < Want.size(); ++I) {
            EXPECT_EQ(L->Points()[I].X, Want[I].X) << "case " << C.Number << " vertex " << I;
            EXPECT_EQ(L->Points()[I].Y, Want[I].Y) << "case " << C.Number << " vertex " << I;
        }
    }
}

TEST(LineGeneralization, DouglasPeuckerEdgeCases) {
    // Interior points within the tolerance of the chord go; a closed part keeps the point
    // farthest from its start; every part is handled by itself.
    auto L = MakeLine({{{0, 0}, {1, 0.01}, {2, -0.01}, {3, 0}},
                       {{10, 0}, {12, 0}, {12, 2}, {11, 3}, {10, 0}}});
    L->GeneralizeDouglas(0.1);
    ASSERT_EQ(L->PartCount(), 2);
    EXPECT_EQ(L->Parts()[0], 2);
    const auto P = PointsOf(*L);
    EXPECT_EQ(P[1].X, 3);
    // The closed part keeps (12, 2) (farthest from the start), then whatever the chords need.
    bool Has = false;
    for (int32_t I = 2; I < L->PointCount(); ++I) Has = Has || (P[I].X == 12 && P[I].Y == 2);
    EXPECT_TRUE(Has);
    EXPECT_EQ(P.back().X, 10);
    EXPECT_EQ(P.back().Y, 0);
}

TEST(LineGeneralization, RoundoffMergesRepeatsAndDropsCollapsedParts) {
    auto L = MakeLine({{{0.1, 0.1}, {0.4, 0.2}, {1.2, 0.9}, {2.6, 1.1}}, {{5.1, 5.1}, {5.2, 4.9}}});
    int32_t Old = 0, New = 0;
    L->GeneralizeRoundoff(1, &Old, &New);
    EXPECT_EQ(Old, 6);
    EXPECT_EQ(New, 3);
    ASSERT_EQ(L->PartCount(), 1);
    const std::vector<TDPoint> Want{{0, 0}, {1, 1}, {3, 1}};
    const auto P = PointsOf(*L);
    for (size_t I = 0; I < Want.size(); ++I) EXPECT_TRUE(P[I].X == Want[I].X && P[I].Y == Want[I].Y) << I;
}

TEST(LineGeneralization, FittingStraightensRunsAndMeetsAtTheirCorner) {
    // Two jittered runs meeting at (10, 0): a horizontal one and a vertical one.
    std::vector<TDPoint> Pts;
    for (int K = 0; K <= 10; ++K) Pts.push_back({double(K), K % 2 ? 0.01 : -0.01});
    for (int K = 1; K <= 10; ++K) Pts.push_back({10 + (K % 2 ? 0.01 : -0.01), double(K)});
    auto L = MakeLine({Pts});
    L->Generalize(0.05);
    const auto P = PointsOf(*L);
    ASSERT_GE(P.size(), 3u);
    ASSERT_LE(P.size(), 4u);
    // The corner is where the two fitted lines cross, near (10, 0); the vertical run stays
    // vertical.
    bool Corner = false;
    for (const TDPoint& Q : P) Corner = Corner || (std::abs(Q.X - 10) < 0.05 && std::abs(Q.Y) < 0.05);
    EXPECT_TRUE(Corner);
    EXPECT_NEAR(P.back().X, 10, 0.02);
    EXPECT_NEAR(P.back().Y, 10, 1e-3);
}

TEST(LineGeneralization, FittingReproducesAZigzagBeyondTheBound) {
    const std::vector<TDPoint> Pts{{0, 0}, {1, 5}, {2, 0}, {3, 5}, {4, 0}, {5, 5}};
    auto L = MakeLine({Pts});
    L->Generalize(0.1);
    const auto P = PointsOf(*L);
    ASSERT_EQ(P.size(), Pts.size());
    for (size_t I = 0; I < P.size(); ++I) EXPECT_TRUE(P[I].X == Pts[I].X && P[I].Y == Pts[I].Y) << I;
}

TEST(LineGeneralization, CatmullRomInsertsSplinePointsPerSegment) {
    // Segments of 3 x Resolution get two points each; a two-point part is copied; every part
    // keeps its own ends.
    auto L = MakeLine({{{0, 0}, {3, 0}, {6, 0}}, {{10, 0}, {20, 0}}, {{0, 10}, {3, 13}, {6, 10}}});
    L->CatmullRomSmooth(1);
    ASSERT_EQ(L->PartCount(), 3);
    EXPECT_EQ(L->Parts()[0], 7);
    EXPECT_EQ(L->Parts()[1], 2);
    const auto P = PointsOf(*L);
    EXPECT_GT(P[1].X, 0);
    EXPECT_LT(P[1].X, P[2].X);
    EXPECT_NEAR(P[1].Y, 0, 1e-12);
    EXPECT_EQ(P[6].X, 6);
    EXPECT_EQ(P[7].X, 10);
    EXPECT_EQ(P[9].X, 0);
    EXPECT_EQ(P[9].Y, 10);
    EXPECT_EQ(P.back().X, 6);
    EXPECT_EQ(P.back().Y, 10);
}

}  // namespace line_generalization_test
