/*
 * Checks the planar geometry helpers and the rounding functions against literal inputs, with the
 * weight on boundaries: points exactly on an edge, distances exactly at a tolerance, halves, empty
 * rectangles and collinear segments. Many tests walk a local table of cases and add the inputs to
 * the failure text, so a new boundary is one more row. Other tests reuse a few output variables
 * from call to call, and some of those are also inputs, so the order of statements inside a test
 * matters. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "geometry/CompGeom.h"
#include "geometry/MathX.h"

using namespace tarvik;

namespace {

TEST(CompGeom, PointInRectangleEdges) {
    const TDRect DR(0, 0, 10, 10);
    const TRect R{0, 0, 10, 10};
    // InD is the answer expected of the floating-point rectangle, InI that of the integer one, and
    // NearMargin1 that of the rectangle grown by a margin of 1. They differ on the far edges:
    // (10,5) is inside the double rectangle, which includes its right side, but outside the
    // integer one, which excludes it. The margin includes its near end and excludes its far end,
    // so -1 passes and 11 does not.
    struct Case { double X, Y; bool InD, InI, NearMargin1; };
    const Case Cases[] = {
        {0, 0, true, true, true},     {10, 5, true, false, true},  {5, 10, true, false, true},
        {10, 10, true, false, true},  {-1, 5, false, false, true}, {11, 5, false, false, false},
        {10.5, 5, false, false, true}, {5, -1.5, false, false, false},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.X << "," << C.Y);
        EXPECT_EQ(DPointInDRect(TDPoint{C.X, C.Y}, DR), C.InD);
        EXPECT_EQ(XYInDRect(DR, C.X, C.Y), C.InD);
        // The conversion to int32_t cuts towards zero, so 10.5 is tested as 10, which the integer
        // rectangle still excludes.
        EXPECT_EQ(PointInRect(TPoint{int32_t(C.X), int32_t(C.Y)}, R),
                  C.InI && C.X == std::floor(C.X));
        // Right + Margin itself is outside.
        EXPECT_EQ(DPointNearDRect(TDPoint{C.X, C.Y}, DR, 1.0), C.NearMargin1);
    }
}

TEST(CompGeom, RectangleIntersectionAndUnion) {
    TRect R3;
    IntersectRects(TRect{0, 0, 10, 10}, TRect{10, 0, 20, 10}, R3);
    EXPECT_EQ(R3, (TRect{10, 0, 10, 10}));  // shared edge kept as zero width
    // One unit of gap is enough to give the all-zero rectangle, in contrast to the shared edge
    // above.
    IntersectRects(TRect{0, 0, 10, 10}, TRect{11, 0, 20, 10}, R3);
    EXPECT_EQ(R3, (TRect{0, 0, 0, 0}));

    TDRect D3;
    IntersectDRects(TDRect(0, 0, 10, 10), TDRect(5, -5, 15, 5), D3);
    EXPECT_EQ(D3, TDRect(5, 0, 10, 5));
    IntersectDRects(TDRect(0, 0, 1, 1), TDRect(2, 2, 3, 3), D3);
    EXPECT_EQ(D3, TDRect());

    const TDRect Second(1, 2, 3, 4);
    // A rectangle whose coordinates are all within rounding noise of zero counts as empty and must
    // not pull the union towards the origin: the result is Second alone, not a rectangle starting
    // near (0,0).
    UnionDRects(TDRect(1e-13, -1e-13, 0, 5e-13), Second, D3);
    EXPECT_EQ(D3, Second);
    UnionDRects(TDRect(0, 0, 1, 1), Second, D3);
    EXPECT_EQ(D3, TDRect(0, 0, 3, 4));
    UnionDRects(TDRect(0, 0, 1, 1), TDRect(), D3);
    EXPECT_EQ(D3, TDRect(0, 0, 1, 1));

    TDRect R2;
    EXPECT_TRUE(ExtendDRect(TDRect(1, 1, 2, 2), R2));
    EXPECT_EQ(R2, TDRect(1, 1, 2, 2));
    // An empty rectangle is refused, and so is one with both sides only 0.5 long. With just one
    // short side the call succeeds: height 0.5 becomes 1 by moving the top from 1.5 to 1, while
    // the width of 2 stays.
    EXPECT_FALSE(ExtendDRect(TDRect(), R2));
    EXPECT_FALSE(ExtendDRect(TDRect(1.5, 1.5, 2, 2), R2));
    EXPECT_TRUE(ExtendDRect(TDRect(0, 1.5, 2, 2), R2));
    EXPECT_EQ(R2, TDRect(0, 1, 2, 2));

    TRect C{5, 5, 20, 20};
    // The second argument is both input and result. When the two do not meet, the call returns
    // false and leaves it as it was, whereas IntersectRects writes zeros.
    EXPECT_TRUE(ClipRectToRect(TRect{0, 0, 10, 10}, C));
    EXPECT_EQ(C, (TRect{5, 5, 10, 10}));
    TRect Far{50, 50, 60, 60};
    EXPECT_FALSE(ClipRectToRect(TRect{0, 0, 10, 10}, Far));
    EXPECT_EQ(Far, (TRect{50, 50, 60, 60}));

    TDRect W;
    // The plain intersection is (5,5,10,10); it then grows by 1 to the left and right and by 2 at
    // the top and bottom, so the result may reach outside both inputs.
    IntersectDRectsWidened(TDRect(0, 0, 10, 10), TDRect(5, 5, 20, 20), W, 1, 2);
    EXPECT_EQ(W, TDRect(4, 3, 11, 12));
}

TEST(CompGeom, ScaleMoveAndNormalize) {
    TDRect R(0.1, 0.2, 0.7, 0.9);
    const TDRect Before = R;
    ScaleDRect(R, 1);
    // Compared byte by byte because a factor of 1 must not touch the values at all; recomputing
    // sides such as 0.1 and 0.7 from a centre could change their last bits.
    EXPECT_EQ(std::memcmp(&R, &Before, sizeof R), 0);
    R = TDRect(0, 0, 4, 2);
    // Scaling is about the centre: (2,1) stays put while the half sizes 2 and 1 become 4 and 2.
    ScaleDRect(R, 2);
    EXPECT_EQ(R, TDRect(-2, -1, 6, 3));

    // Width 30 cannot fit into 10, so the rectangle is cut to the full width; its vertical extent
    // already fits and is kept.
    TDRect M(-5, 2, 25, 4);
    EXPECT_TRUE(MoveDRectInside(TDRect(0, 0, 10, 10), M));
    EXPECT_EQ(M, TDRect(0, 2, 10, 4));
    // This one fits, so it is shifted by -2 in both directions and keeps its 4 by 3 size. The
    // repeated call below returns false because nothing is left to move.
    M = TDRect(8, 9, 12, 12);
    EXPECT_TRUE(MoveDRectInside(TDRect(0, 0, 10, 10), M));
    EXPECT_EQ(M, TDRect(6, 7, 10, 10));
    EXPECT_FALSE(MoveDRectInside(TDRect(0, 0, 10, 10), M));

    TDRect N(5, 6, 1, 2);
    NormalizeDRect(N);
    EXPECT_EQ(N, TDRect(1, 2, 5, 6));
    EXPECT_EQ(I64RectArea(TI64Rect(5, 5, 1, 2)), 12);
    EXPECT_EQ(DRectArea(TDRect(5, 5, 1, 2)), 12);
}

TEST(CompGeom, GridConversionRoundsHalfToEven) {
    struct Case { double V; int64_t Expected; };
    for (const Case& C : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{-3.5, -4}, Case{0.4, 0}}) {
        EXPECT_EQ(DPointToI64Point(TDPoint{C.V, C.V}, 1).X, C.Expected) << C.V;
    }
    // The second argument is the grid step, and coordinates are divided by it before rounding:
    // 0.25 / 0.1 is 2.5 and goes to the even 2, 0.36 / 0.1 is 3.6 and goes to 4. The way back
    // multiplies by the step.
    EXPECT_EQ(DPointToI64Point(TDPoint{0.25, 0.36}, 0.1), (TI64Point{2, 4}));
    EXPECT_EQ(DRectToI64Rect(TDRect(0.5, 1.5, 2.5, 3.5), 1), TI64Rect(0, 2, 2, 4));
    EXPECT_EQ(I64RectToDRect(TI64Rect(1, 2, 3, 4), 0.5), TDRect(0.5, 1, 1.5, 2));
}

TEST(CompGeom, PointAgainstSegment) {
    // Segment (0,0)-(10,0).
    struct Case { double X, Y, Tol; bool Near; double Dist; };
    // A point counts only if its perpendicular foot falls on the segment. Beyond either end the
    // distance is reported as 1e10, however close the end point is, so callers that want to catch
    // end points must test them separately.
    const Case Cases[] = {
        {5, 3, 3, true, 3},          // exactly at the tolerance passes
        {5, 3.0001, 3, false, 3.0001},
        {-0.5, 0, 1, false, 1e10},   // beyond the start, though within tolerance of it
        {10.5, 0, 1, false, 1e10},   // beyond the end
        {0, 0, 0, true, 0},
        {7, -2, 5, true, 2},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.X << "," << C.Y);
        EXPECT_EQ(PointNearSegment(C.X, C.Y, 0, 0, 10, 0, C.Tol), C.Near);
        EXPECT_DOUBLE_EQ(DistanceToSegment(C.X, C.Y, 0, 0, 10, 0), C.Dist);
    }
    EXPECT_EQ(DistanceToSegment(1, 1, 2, 2, 2, 2 + 1e-7), 1e10);  // squared length below 1e-12

    double FX, FY, T, Tol = 5;
    // Tol goes in as the search radius and comes back as the distance found, here 2, so a caller
    // looping over segments ends up with the nearest one.
    ASSERT_TRUE(SnapToSegment(4, 2, 0, 0, 8, 0, FX, FY, Tol));
    EXPECT_EQ(FX, 4);
    EXPECT_EQ(FY, 0);
    EXPECT_EQ(Tol, 2);
    Tol = 5;
    // The final false leaves Tol alone, which is why it is set back to 5 first. T is the position
    // of the foot along the segment: 2 of 8 units gives 0.25.
    ASSERT_TRUE(SnapToSegmentT(2, 2, 0, 0, 8, 0, FX, FY, T, Tol, false));
    EXPECT_EQ(T, 0.25);
    EXPECT_EQ(Tol, 5);
    TDPoint Foot;
    Tol = 5;
    ASSERT_TRUE(SnapToDLine(TDPoint{2, 2}, DLineFromXY(0, 0, 8, 0), Foot, Tol, true));
    EXPECT_EQ(Foot, (TDPoint{2, 0}));
    EXPECT_EQ(Tol, 2);
}

TEST(CompGeom, SegmentCrossings) {
    double X, Y, T1, T2;
    ASSERT_TRUE(SegmentIntersection(0, 0, 10, 0, 10, -5, 10, 5, X, Y, T1, T2));  // meet at an end
    EXPECT_EQ(T1, 1);
    EXPECT_EQ(X, 10);
    ASSERT_TRUE(SegmentIntersection(0, 0, 10, 10, 0, 10, 10, 0, X, Y, T1, T2));
    EXPECT_EQ(X, 5);
    EXPECT_EQ(Y, 5);
    EXPECT_FALSE(SegmentIntersection(0, 0, 10, 0, 5, 0, 15, 0, X, Y, T1, T2));  // collinear
    EXPECT_FALSE(SegmentIntersection(0, 0, 10, 0, 11, -1, 11, 1, X, Y, T1, T2));

    // Collinear overlap is not an intersection here either, but a shared end point is. In the last
    // case the second segment stops at (4,6), short of the crossing at (5,5).
    EXPECT_FALSE(SegmentsIntersect(TILine(0, 0, 10, 0), TILine(5, 0, 15, 0)));
    EXPECT_TRUE(SegmentsIntersect(TILine(0, 0, 10, 0), TILine(10, 0, 10, 10)));
    EXPECT_TRUE(SegmentsIntersect(TILine(0, 0, 10, 10), TILine(0, 10, 10, 0)));
    EXPECT_FALSE(SegmentsIntersect(TILine(0, 0, 10, 10), TILine(0, 10, 4, 6)));

    TDPoint P;
    // Lines that would cross 2 units beyond the first segment's end.
    const TDLine A = DLineFromXY(0, 0, 10, 0), B = DLineFromXY(12, -5, 12, 5);
    EXPECT_FALSE(IntersectDLinesExtended(A, B, P, 0, 1, 0, 0));
    // The extension limit is inclusive: exactly 2 units past the end of A is enough to reach X =
    // 12.
    ASSERT_TRUE(IntersectDLinesExtended(A, B, P, 0, 2, 0, 0));
    EXPECT_DOUBLE_EQ(P.X, 12);

    // 5 degrees apart is refused with a 7.5 degree minimum, whichever way round.
    const double A5 = 5 * M_PI / 180;
    const TDLine L1 = DLineFromXY(-10, 0, 10, 0);
    const TDLine L2 = DLineFromXY(-10 * std::cos(A5), -10 * std::sin(A5), 10 * std::cos(A5), 10 * std::sin(A5));
    // Swapping the ends makes the two directions differ by 175 degrees instead of 5, so the
    // minimum has to apply to the angle between the lines, not between their directions.
    const TDLine L2r = DLineFromXY(L2.X1, L2.Y1, L2.X0, L2.Y0);
    EXPECT_FALSE(IntersectDLinesAtAngle(L1, L2, P, 0.1, M_PI / 24));
    EXPECT_FALSE(IntersectDLinesAtAngle(L1, L2r, P, 0.1, M_PI / 24));
    EXPECT_TRUE(IntersectDLinesAtAngle(L1, L2, P, 0.1, M_PI / 48));
    EXPECT_NEAR(P.X, 0, 1e-12);
}

TEST(CompGeom, DeviceSegmentsWithinDistance) {
    struct Case { TILine A, B; int W1, W2, Gap; bool Near; };
    // T is the sum of both widths and the gap, 3 + 3 + 4 = 10 in the first row. A perpendicular
    // distance equal to T passes, but a distance between ends must be smaller: 10 fails and 9
    // passes. Crossing segments are near even with T = 0.
    const Case Cases[] = {
        {TILine(0, 0, 100, 0), TILine(0, 10, 100, 10), 3, 3, 4, true},   // perpendicular = T
        {TILine(0, 0, 100, 0), TILine(0, 10, 100, 10), 3, 3, 3, false},
        {TILine(0, 0, 100, 0), TILine(110, 0, 200, 0), 3, 3, 4, false},   // end distance = T
        {TILine(0, 0, 100, 0), TILine(109, 0, 200, 0), 3, 3, 4, true},
        {TILine(0, 0, 100, 100), TILine(0, 100, 100, 0), 0, 0, 0, true},  // crossing
        {TILine(0, 0, 100, 0), TILine(50, 20, 50, 90), 1, 1, 1, false},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(SegmentsWithinDistance(C.A, C.B, C.W1, C.W2, C.Gap), C.Near)
            << C.B.X0 << "," << C.B.Y0 << " gap " << C.Gap;
    }
}

TEST(CompGeom, SegmentsAgainstRectangles) {
    const TRect R{0, 0, 10, 10};
    EXPECT_TRUE(SegmentIntersectsRect(TILine(-5, 5, 15, 5), R));
    EXPECT_TRUE(SegmentIntersectsRect(TILine(-5, 0, 0, -5), R) == false);
    EXPECT_TRUE(SegmentIntersectsRect(TILine(-5, 5, 5, -5), R));  // through the corner (0,0)
    EXPECT_FALSE(SegmentIntersectsRect(TILine(-5, 4, 4, -5), R));  // passes the corner
    EXPECT_TRUE(DLineIntersectsDRect(DLineFromXY(-5, 5, 15, 5), TDRect(0, 0, 10, 10)));
    EXPECT_FALSE(DLineIntersectsDRect(DLineFromXY(-5, 4.9, 4.9, -5), TDRect(0, 0, 10, 10)));
    // A segment wholly inside intersects the rectangle, although DLineRectCrossings returns false
    // for the same segment further down, since it crosses no side.
    EXPECT_TRUE(DLineIntersectsDRect(DLineFromXY(2, 2, 3, 3), TDRect(0, 0, 10, 10)));

    bool InF, OutF;
    TDPoint In, Out;
    ASSERT_TRUE(DLineRectCrossings(DLineFromXY(-5, 5, 15, 5), TDRect(0, 0, 10, 10), InF, OutF, In, Out));
    EXPECT_TRUE(InF && OutF);
    EXPECT_EQ(In, (TDPoint{0, 5}));
    EXPECT_EQ(Out, (TDPoint{10, 5}));
    // In and Out follow the direction of the segment. This one starts on the right and ends
    // inside, so it enters at X = 10 and never leaves; only In is meaningful then.
    ASSERT_TRUE(DLineRectCrossings(DLineFromXY(15, 5, 5, 5), TDRect(0, 0, 10, 10), InF, OutF, In, Out));
    EXPECT_TRUE(InF);
    EXPECT_FALSE(OutF);
    EXPECT_EQ(In, (TDPoint{10, 5}));
    EXPECT_FALSE(DLineRectCrossings(DLineFromXY(2, 2, 3, 3), TDRect(0, 0, 10, 10), InF, OutF, In, Out));
    EXPECT_FALSE(InF || OutF);

    double T1, T2;
    ASSERT_TRUE(LineRectParams(R, -10, 5, 1, 0, T1, T2));
    EXPECT_EQ(T1, 10);
    EXPECT_EQ(T2, 20);
    // Y runs downwards in device units: Y0 - t*DY. This line touches only the corner (0,0).
    EXPECT_FALSE(LineRectParams(R, -5, 5, 1, 1, T1, T2));
    // Y = 20 - t reaches the top side at t = 20 and the bottom side at t = 10. T1 can therefore be
    // larger than T2, and callers must not assume ascending order.
    ASSERT_TRUE(LineRectParams(R, 5, 20, 0, 1, T1, T2));  // vertical, upwards on screen
    EXPECT_EQ(T1, 20);
    EXPECT_EQ(T2, 10);
}

TEST(CompGeom, VertexAngleKeepsTurnSign) {
    struct Case { double X1, Y1, X2, Y2, Expected; };
    const Case Cases[] = {
        {1, 0, 0, 1, M_PI / 2},     // counter-clockwise right angle
        {0, 1, 1, 0, -M_PI / 2},    // clockwise right angle keeps its sign
        {1, 0, -1, 0, M_PI},
        {1, 0, 1, 1, M_PI / 4},
        {1, 0, 1, -1, -M_PI / 4},
    };
    // The vertex is the middle pair of arguments, here the origin; the angle runs from the first
    // arm to the second, within -pi to pi.
    for (const Case& C : Cases)
        EXPECT_DOUBLE_EQ(VertexAngle(C.X1, C.Y1, 0, 0, C.X2, C.Y2), C.Expected) << C.X2 << "," << C.Y2;
}

TEST(CompGeom, DistancesAndProducts) {
    EXPECT_EQ(DistanceXY(0, 0, 3, 4), 5);
    EXPECT_EQ(PointDistance(TPoint{0, 0}, TPoint{-3, -4}), 5);
    EXPECT_EQ(DPointDistanceSqr(TDPoint{1, 1}, TDPoint{4, 5}), 25);
    EXPECT_EQ(I64Point3Distance(TI64Point3{0, 0, 0}, TI64Point3{2, 3, 6}), 7);
    // The limit is inclusive, as it is for the separate X and Y tolerances of DPointsNear below.
    EXPECT_TRUE(XYWithinDistance(0, 0, 3, 4, 5));
    EXPECT_FALSE(XYWithinDistance(0, 0, 3, 4, 4.99));
    EXPECT_TRUE(SameDPoint(TDPoint{1, 1}, TDPoint{1 + 5e-13, 1}));
    EXPECT_FALSE(SameDPoint(TDPoint{1, 1}, TDPoint{1, 1 + 2e-12}));
    EXPECT_TRUE(DPointsNear(TDPoint{0, 0}, TDPoint{1, 2}, 1, 2));
}

TEST(MathX, RoundingAndRemainders) {
    struct Case { long double Got, Expected; const char* What; };
    // Halves go to the even neighbour at the chosen digit: 1250 in hundreds is 12.5 and becomes
    // 1200. FloatMod takes the sign of the dividend, so -7 mod 3 is -1 and not 2.
    const Case Cases[] = {
        {RoundToSignificant(3, 123456), 123000, "sig 3 of 123456"},
        {RoundToSignificant(2, 0.0004567L), 0.00046L, "sig 2 of 0.0004567"},
        {RoundToSignificant(3, 0), 0, "sig of 0"},
        {RoundToSignificant(1, -25), -20, "sig 1 of -25 (half to even)"},
        {RoundToMultiple(7.3L, 0.5L), 7.5L, "7.3 to 0.5"},
        {RoundToMultiple(0.25L, 0.5L), 0, "0.25 to 0.5 (half to even)"},
        {FloorToMultiple(-7.3L, 2), -8, "floor -7.3 to 2"},
        {CeilToMultiple(7.3L, 2), 8, "ceil 7.3 to 2"},
        {FloatMod(7, 3), 1, "7 mod 3"},
        {FloatMod(-7, 3), -1, "-7 mod 3"},
        {FloatMod(3, 3), 0, "3 mod 3"},
        {FloatMod(-3, 3), 0, "-3 mod 3"},
        {IntPow10(3), 1000, "10^3"},
        {IntPow10(-2), 0.01L, "10^-2"},
        {RoundToPow10(2, 1250), 1200, "1250 to hundreds"},
    };
    // After narrowing to double, the 1e-15 allowance only matters for small values; near 123000
    // neighbouring doubles lie much further apart, so those rows must match exactly.
    for (const Case& C : Cases) EXPECT_NEAR(double(C.Got), double(C.Expected), 1e-15) << C.What;
    const long double Pi = 3.14159265358979323846264338327950288L;
    // The difference is taken the short way round the circle: 0.2 across zero instead of 2 pi -
    // 0.2. Whole turns drop out, so 3 pi counts as pi.
    EXPECT_NEAR(double(AngleDifference(0.1L, 2 * Pi - 0.1L)), 0.2, 1e-15);
    EXPECT_NEAR(double(AngleDifference(0, Pi)), M_PI, 1e-15);
    EXPECT_NEAR(double(AngleDifference(0, 3 * Pi)), M_PI, 1e-15);
    EXPECT_NEAR(double(Pow10(0.5)), std::sqrt(10.0), 1e-15);
}

}  // namespace
