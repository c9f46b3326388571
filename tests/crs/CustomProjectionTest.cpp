#include "crs/CustomProjection.h"
#include "geometry/CompGeom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

TEST(CustomProjectionPlane, Measures) {
    TCustomProjection p;
    EXPECT_DOUBLE_EQ(p.GetDistance(0, 0, 3, 4, false), 5);
    EXPECT_DOUBLE_EQ(p.GetDistance(TDPoint{1, 1}, TDPoint{4, 5}, false), 5);
    EXPECT_DOUBLE_EQ(p.GetDirection(0, 0, 0, 1, false), M_PI / 2);
    EXPECT_DOUBLE_EQ(p.GetDirection(0, 0, 0, -1, false), 3 * M_PI / 2);
    EXPECT_DOUBLE_EQ(p.GetDirection(TDPoint{0, 0}, TDPoint{-1, 0}, false), M_PI);
    double cx, cy;
    p.GetCoordinate1(1, 1, 2, M_PI / 2, cx, cy, false);
    EXPECT_NEAR(cx, 1, 1e-15);
    EXPECT_DOUBLE_EQ(cy, 3);
    p.GetCoordinate2(1, 1, -2, 3, cx, cy, false);
    EXPECT_EQ(cx, -1);
    EXPECT_EQ(cy, 4);
    // Clockwise is positive; rings of opposite orientation give opposite signs.
    EXPECT_DOUBLE_EQ(p.GetArea(0, 0, 0, 1, 1, 0, false), 0.5);
    EXPECT_DOUBLE_EQ(p.GetArea(0, 0, 1, 0, 0, 1, false), -0.5);
    EXPECT_DOUBLE_EQ(p.GetDistanceToLine(1, 1, 0, 0, 2, 0, false), 1);
    EXPECT_EQ(p.GetDistanceToLine(3, 1, 0, 0, 2, 0, false), 1e10);
    EXPECT_EQ(p.GetDistanceToLine(0, 1, 0, 0, 0, 0, false), 1e10);
    EXPECT_DOUBLE_EQ(p.DegToRad(90), M_PI / 2);
    EXPECT_DOUBLE_EQ(p.RadToDeg(M_PI), 180);
}

}  // namespace
}  // namespace tarvik
