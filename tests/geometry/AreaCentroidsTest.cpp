/*
 * Checks the points and rectangles that an area offers for placing things inside it: centroids,
 * tag points, the raster of its interior and the inside rectangle. Simple boxes have answers
 * worked out by hand, while random concave rings are checked only for the property that the
 * results lie inside. The areas are built from lists of rings, outer ring first and islands after
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/AreaCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace area_centroids_test {

std::vector<TDPoint> Box(double X0, double Y0, double X1, double Y1) { return {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}; }

// A random star-shaped ring around (0, 0) with deep notches: concave, often with its centroid
// near or outside a notch.
std::vector<TDPoint> Star(std::mt19937_64& Rng) {
    // The ring has 5 to 24 corners. Each angle stays within the first 0.8 of its step, so the
    // corners keep their order and the outline cannot cross itself. Odd corners lie 1 to 3 from
    // the centre and even ones 6 to 10, and the whole ring is shifted by (3, -2).
    std::uniform_real_distribution<double> U(0, 1);
    const int N = 5 + int(Rng() % 20);
    std::vector<TDPoint> R;
    for (int K = 0; K < N; ++K) {
        const double A = 2 * M_PI * (K + 0.8 * U(Rng)) / N;
        const double Radius = K % 2 ? 1 + 2 * U(Rng) : 6 + 4 * U(Rng);
        R.push_back({Radius * std::cos(A) + 3, Radius * std::sin(A) - 2});
    }
    return R;
}

TEST(AreaCentroids, CentroidsWithIslands) {
    auto A = MakeArea({Box(0, 0, 10, 10), Box(4, 4, 6, 6)});
    TDPoint C = A->CalcCentroid();
    EXPECT_NEAR(C.X, 5, 1e-12);
    EXPECT_NEAR(C.Y, 5, 1e-12);
    // The island's area counts as negative: (100 * 5 - 4 * 2) / 96 = 5.125.
    auto B = MakeArea({Box(0, 0, 10, 10), Box(1, 1, 3, 3)});
    C = B->CalcCentroid();
    EXPECT_NEAR(C.X, 5.125, 1e-12);
    EXPECT_NEAR(C.Y, 5.125, 1e-12);
    // The part centroid is the largest island's; without islands the area's own, not (0, 0).
    auto Two = MakeArea({Box(0, 0, 10, 10), Box(1, 1, 3, 3), Box(5, 5, 9, 9)});
    C = Two->CalcPartCentroid();
    EXPECT_NEAR(C.X, 7, 1e-12);
    EXPECT_NEAR(C.Y, 7, 1e-12);
    auto Plain = MakeArea({Box(10, 20, 12, 24)});
    C = Plain->CalcPartCentroid();
    EXPECT_NEAR(C.X, 11, 1e-12);
    EXPECT_NEAR(C.Y, 22, 1e-12);
    // Centroid of the part inside a rectangle; false for a rectangle that misses the area.
    TDPoint P;
    ASSERT_TRUE(Plain->CalcCentroidInside(TDRect(0, 0, 11, 30), P));
    EXPECT_NEAR(P.X, 10.5, 1e-12);
    EXPECT_FALSE(Plain->CalcCentroidInside(TDRect(50, 50, 60, 60), P));
}

TEST(AreaCentroids, TagPointOfAnLShapeLiesOnItsOutline) {
    // The centroid is near (2.87, 2.87), beyond both arms, which are 1 wide, so the tag point has
    // to come from somewhere else.
    auto L = MakeArea({{{0, 0}, {10, 0}, {10, 1}, {1, 1}, {1, 10}, {0, 10}}});
    ASSERT_FALSE(L->PointInArea2(L->CalcCentroid()));
    std::unique_ptr<TCoordList> T(L->CalcTagCoords());
    ASSERT_EQ(T->PointCount(), 1);
    bool OnEdge = false;
    EXPECT_TRUE(L->PointInArea2(T->Points()[0].X, T->Points()[0].Y, OnEdge, -1));
    EXPECT_TRUE(OnEdge);
}

TEST(AreaCentroids, RasterOfAWideArea) {
    auto A = MakeArea({Box(0, 0, 100, 30)});
    TMatrix M{};
    int32_t W, H;
    const double C = A->DrawToMatrix(&M, TDRect(-1000, -1000, 1000, 1000), false, false, true, W, H);
    // The longer side spans 31 steps between 32 columns, so a cell is 100 / 31, about 3.23, wide.
    // The height of 30 takes 9.3 such steps and gives 10 rows, so row 5 is inside and row 20 is
    // beyond the raster.
    EXPECT_NEAR(C, 100.0 / 31, 1e-12);
    EXPECT_EQ(W, 32);
    EXPECT_EQ(H, 10);
    EXPECT_TRUE(M[5][16]);
    EXPECT_FALSE(M[20][16]);
    auto Flat = MakeArea({{{0, 0}, {10, 0}, {20, 0}}});
    EXPECT_EQ(Flat->DrawToMatrix(&M, TDRect(-100, -100, 100, 100), false, false, true, W, H), 0);
    EXPECT_EQ(W, 0);
}

TEST(AreaCentroids, InsideRectanglesOfRectanglesAndRings) {
    auto A = MakeArea({Box(0, 0, 31, 31)});
    const TDRect R = A->FindInsideRect(TDRect(-100, -100, 100, 100));
    EXPECT_GT((R.Right - R.Left) * (R.Bottom - R.Top), 0.7 * 31 * 31);
    // A ring: the rectangle lies in the band, not over the hole.
    auto Ring = MakeArea({Box(0, 0, 30, 30), Box(8, 8, 22, 22)});
    const TDRect B = Ring->FindInsideRect(TDRect(-100, -100, 100, 100));
    ASSERT_GT(B.Right, B.Left);
    // Two rectangles overlap only if they do so in both directions; merely touching the hole's
    // edge is allowed.
    const bool OverHole = B.Left < 22 && B.Right > 8 && B.Top < 22 && B.Bottom > 8;
    EXPECT_FALSE(OverHole);
}

TEST(AreaCentroids, TagPointsAndInsideRectanglesOfConcaveAreasLieInside) {
    std::mt19937_64 Rng(2026);
    for (int Round = 0; Round < 200; ++Round) {
        auto A = MakeArea({Star(Rng)});
        std::unique_ptr<TCoordList> T(A->CalcTagCoords());
        ASSERT_EQ(T->PointCount(), 1);
        EXPECT_TRUE(A->PointInArea2(T->Points()[0])) << Round;
        const TDRect R = A->FindInsideRect(TDRect(-100, -100, 100, 100));
        // An empty rectangle is an accepted answer for a ring, so there is nothing to sample.
        if (R.Right <= R.Left) continue;
        // Samples 121 points, edges included, because a notch can reach into a rectangle whose
        // four corners are all inside.
        for (int I = 0; I <= 10; ++I)
            for (int J = 0; J <= 10; ++J) {
                const TDPoint P{R.Left + (R.Right - R.Left) * I / 10, R.Top + (R.Bottom - R.Top) * J / 10};
                EXPECT_TRUE(A->PointInArea2(P)) << Round << " " << I << " " << J;
            }
    }
}

}  // namespace area_centroids_test
