#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/AreaCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace area_reshaping_test {

TEST(AreaReshaping, GeneralizingAJitteredRectangleLeavesFourCorners) {
    std::mt19937_64 Rng(7);
    std::uniform_real_distribution<double> J(-0.01, 0.01);
    TRing R;
    for (int K = 0; K < 20; ++K) R.push_back({double(K), J(Rng)});
    for (int K = 0; K < 10; ++K) R.push_back({20 + J(Rng), double(K)});
    for (int K = 20; K > 0; --K) R.push_back({double(K), 10 + J(Rng)});
    for (int K = 10; K > 0; --K) R.push_back({J(Rng), double(K)});
    auto A = MakeArea({R});
    A->Generalize(0.5);
    ASSERT_EQ(A->PartCount(), 1);
    // The corners are the crossings of the fitted sides; a run broken by jitter at a corner may
    // leave a short extra piece beside it.
    EXPECT_LE(A->PointCount(), 8);
    EXPECT_NEAR(A->CalcArea(), 200, 1);
    const TDPoint Corners[4] = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    for (const TDPoint& C : Corners) {
        bool Found = false;
        for (int32_t I = 0; I < A->PointCount(); ++I) Found = Found || DPointDistance(A->Points()[I], C) < 0.1;
        EXPECT_TRUE(Found) << C.X << " " << C.Y;
    }
}

TEST(AreaReshaping, CatmullRomOnRings) {
    auto A = MakeArea({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    A->CatmullRomSmooth(20);
    // The corners are the crossings of the fitted sides; a run broken by jitter at a corner may
    // leave a short extra piece beside it.
    EXPECT_LE(A->PointCount(), 8);
    // Half a side: one point per side, bulging outwards.
    A->CatmullRomSmooth(5);
    EXPECT_EQ(A->PointCount(), 9);
    EXPECT_GT(A->CalcArea(), 100);
    const TDRect B = A->BoundsRect();
    EXPECT_LT(B.Top, 0);
    EXPECT_GT(B.Right, 10);
}

TEST(AreaReshaping, SubdivideASquare) {
    auto A = MakeArea({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    auto Cut = MakeLine({{{4, -5}, {4, 15}}});
    std::unique_ptr<TAreaCoordList> Piece(A->Subdivide(Cut.get()));
    ASSERT_NE(Piece, nullptr);
    EXPECT_NEAR(Piece->CalcArea() + A->CalcArea(), 100, 1e-9);
    EXPECT_NEAR(std::min(Piece->CalcArea(), A->CalcArea()), 40, 1e-9);
    // A dividing line with a bend inside keeps its inner vertex in both pieces.
    auto B = MakeArea({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    auto Bent = MakeLine({{{5, -5}, {5, 5}, {15, 5}}});
    std::unique_ptr<TAreaCoordList> Quarter(B->Subdivide(Bent.get()));
    ASSERT_NE(Quarter, nullptr);
    EXPECT_NEAR(std::min(Quarter->CalcArea(), B->CalcArea()), 25, 1e-9);
    EXPECT_NEAR(Quarter->CalcArea() + B->CalcArea(), 100, 1e-9);
    // Touching once, crossing four times, or two rings: null and the area unchanged.
    auto C = MakeArea({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    auto Once = MakeLine({{{5, -5}, {5, 5}}});
    EXPECT_EQ(C->Subdivide(Once.get()), nullptr);
    auto Four = MakeLine({{{2, -5}, {2, 15}, {8, 15}, {8, -5}}});
    EXPECT_EQ(C->Subdivide(Four.get()), nullptr);
    EXPECT_NEAR(C->CalcArea(), 100, 1e-12);
    auto Two = MakeArea({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{20, 0}, {30, 0}, {30, 10}}});
    EXPECT_EQ(Two->Subdivide(Cut.get()), nullptr);
}

}  // namespace area_reshaping_test
