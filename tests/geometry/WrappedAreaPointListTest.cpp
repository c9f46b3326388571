/*
 * Clips map rings to a window and turns them into whole device pixels in one pass, keeping each
 * result fillable. A test sets the map and pixel rectangles together with matching scale factors,
 * hands over rings with their bounds, and reads the pixel list back. Results are compared with
 * hand-made tables and with fixture areas, within the error that rounding to pixels allows.
 * Further tests cover rings taken from a geometry record, masks and centroids made from the pixel
 * rings, and the thinning of points that lie close together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "geometry/WrappedAreaPointList.h"
#include "support/FixturePaths.h"

using namespace tarvik;

namespace wrappedareapointlist_test {

std::vector<TPoint> WrappedPoints(const TPointList& L) {
    return std::vector<TPoint>(L.Points(), L.Points() + L.PointCount());
}

// Scale is pixels per map unit. The pixel rectangle and both factors are derived from it together,
// because a mismatch would put the border points and the inner points on different scales.
void WrappedSetWindow(TWrappedAreaPointList& L, double Scale) {
    L.SetWrapCoordRect(TDRect(0, 0, 100, 100));
    L.SetWrapPointRect(TRect{0, 0, int32_t(100 * Scale), int32_t(100 * Scale)});
    L.SetXScaleFactor(Scale);
    L.SetYScaleFactor(Scale);
}

void WrapRing(TWrappedAreaPointList& L, const std::vector<TDPoint>& Ring) {
    const int32_t N = int32_t(Ring.size());
    // The box starts at the first point, not at zero, so a ring away from the origin gets its true
    // bounds. The ring must not be empty.
    TDRect B(Ring[0].X, Ring[0].Y, Ring[0].X, Ring[0].Y);
    for (const TDPoint& P : Ring) ExtendDRect(TDRect(P.X, P.Y, P.X, P.Y), B);
    L.WrapParts(Ring.data(), &N, 1, nullptr, 0, B, 0);
}

// Twice the signed area of the device rings (shoelace, rings closed implicitly).
double WrappedTwiceArea(const TPointList& L) {
    double S = 0;
    const TPoint* P = L.Points();
    for (int32_t k = 0; k < L.PartCount(); ++k) {
        const int32_t N = L.GetPart(k);
        for (int32_t i = 0; i < N; ++i) {
            const TPoint& A = P[i];
            // The modulo adds the edge from the last point back to the first. Where a ring already
            // repeats its first point, that edge has no length and adds 0, so both forms give the
            // same area.
            const TPoint& B = P[(i + 1) % N];
            // Each product has a double operand, so large pixel coordinates cannot overflow 32
            // bits.
            S += double(A.X) * B.Y - double(B.X) * A.Y;
        }
        P += N;
    }
    return S;
}

}  // namespace wrappedareapointlist_test
using namespace wrappedareapointlist_test;

TEST(WrappedAreaPointList, RingsKeptFillableAtTheBorder) {
    struct Case {
        const char* Name;
        std::vector<TDPoint> Ring;
        std::vector<TPoint> Out;
    };
    // Expected points have Y turned over: map y = 20 is pixel y = 80. A vertex outside moves to
    // the nearest border point, and corners are put in where the path goes round one. In the ring
    // across the corner, the edge to (60, 150) leaves at (55, 0), the vertex itself lands on (60,
    // 0), the corner (100, 0) follows, and (150, 60) lands on (100, 40).
    const std::vector<Case> Cases = {
        {"beyond the right edge", {{50, 20}, {150, 20}, {150, 80}, {50, 80}},
         {{50, 80}, {100, 80}, {100, 20}, {50, 20}}},
        {"inside: point for point", {{10, 10}, {20, 10}, {20, 20}, {10, 10}},
         {{10, 90}, {20, 90}, {20, 80}, {10, 90}}},
        {"round the top right corner", {{50, 50}, {150, 50}, {150, 150}, {50, 150}},
         {{50, 50}, {100, 50}, {100, 0}, {50, 0}}},
        {"across a corner from the top to the right", {{50, 50}, {60, 150}, {150, 60}},
         {{50, 50}, {55, 0}, {60, 0}, {100, 0}, {100, 40}}},
        {"enclosing the window", {{-10, -10}, {110, -10}, {110, 110}, {-10, 110}},
         {{0, 100}, {100, 100}, {100, 0}, {0, 0}, {0, 100}}},
        {"starting beyond a corner, cutting the other three",
         {{-10, -10}, {50, -10}, {110, 50}, {50, 110}, {-10, 50}},
         {{0, 100}, {60, 100}, {100, 60}, {100, 40}, {60, 0}, {40, 0}, {0, 40}, {0, 100}}},
        {"collapsing onto one border point", {{200, 50}, {300, 40}, {250, 60}}, {}},
    };
    for (const Case& C : Cases) {
        TWrappedAreaPointList L;
        WrappedSetWindow(L, 1);
        WrapRing(L, C.Ring);
        EXPECT_EQ(WrappedPoints(L), C.Out) << C.Name;
    }
}

TEST(WrappedAreaPointList, FilledAreaMatchesGEOSIntersection) {
    std::ifstream In(FixturePath("geometry/wrapped_areas.txt"));
    ASSERT_TRUE(In.good());
    std::string Line;
    int Cases = 0;
    TWrappedAreaPointList L;  // reused, as the draw target does
    WrappedSetWindow(L, 100);
    while (std::getline(In, Line)) {
        std::istringstream S(Line);
        double Expected;
        int N;
        S >> Expected >> N;
        std::vector<TDPoint> Ring(size_t(N) + 1);
        double Perimeter = 0;
        for (int i = 0; i < N; ++i) S >> Ring[size_t(i)].X >> Ring[size_t(i)].Y;
        Ring[size_t(N)] = Ring[0];
        for (int i = 0; i < N; ++i) Perimeter += DPointDistance(Ring[size_t(i)], Ring[size_t(i) + 1]);
        // Drops the previous ring's points but not the window, which is set only once before the
        // loop.
        L.Clear();
        WrapRing(L, Ring);
        // Device pixels are 1/100 of a map unit; each rounded vertex moves the area by at most
        // half a pixel times the edge lengths.
        const double Got = std::fabs(WrappedTwiceArea(L)) / 2 / 1e4;
        // The 400 is the length of the window's border, whose stretches can become edges of the
        // result. A ring with a perimeter of 200 may differ by 0.01 * 600 + 0.01 = 6.01.
        EXPECT_NEAR(Got, Expected, 0.01 * (Perimeter + 400) + 0.01) << "fixture line " << Cases + 1;
        for (const TPoint& P : WrappedPoints(L)) {
            // 10000 itself is allowed, since points moved to the right or bottom border lie
            // exactly on it.
            ASSERT_TRUE(P.X >= 0 && P.X <= 10000 && P.Y >= 0 && P.Y <= 10000) << Cases + 1;
        }
        ++Cases;
    }
    EXPECT_GT(Cases, 100);
}

TEST(WrappedAreaPointList, GeometryRecordRingsAndFlags) {
    TWKBFeature W;
    W.FeatureType = 2;
    for (const TDPoint& P : std::vector<TDPoint>{{50, 20}, {150, 20}, {150, 80}, {50, 80}})
        W.AddCoordinate(P.X, P.Y, 0, 0, 0);
    W.AddCoordinate(50, 20, 0, 0, 0x41);  // closing point with a stray high bit
    TWrappedAreaPointList L;
    WrappedSetWindow(L, 1);
    L.WrapPoints(W);
    // Five coordinates go in and four pixels come out: the closing point ends the ring and is not
    // repeated.
    EXPECT_EQ(WrappedPoints(L), (std::vector<TPoint>{{50, 80}, {100, 80}, {100, 20}, {50, 20}}));
    // The caller's record must come back with its flags as they were.
    EXPECT_EQ(W.Coordinates[4].Flags, 0x41);
}

TEST(WrappedAreaPointList, MaskAndCentroid) {
    TWrappedAreaPointList L;
    L.BeginPart();
    // The qualified call stores pixels through the base class, so no window has to be set.
    for (const TPoint& P : std::vector<TPoint>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}) L.TPointList::PutPoint(P);
    L.EndPart();
    EXPECT_EQ(L.CalcCentroid(), (TPoint{5, 5}));
    // The value returned is the square root of twice the area: the 10 by 10 square gives
    // sqrt(200).
    EXPECT_DOUBLE_EQ(L.CalcArea(), std::sqrt(200.0));

    // Rings of tens of thousands of pixels: 32-bit products would overflow.
    TWrappedAreaPointList Big;
    Big.BeginPart();
    for (const TPoint& P : std::vector<TPoint>{{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}})
        Big.TPointList::PutPoint(P);
    Big.EndPart();
    double Area;
    EXPECT_EQ(Big.CalcCentroid(Area), (TPoint{50000, 50000}));
    EXPECT_DOUBLE_EQ(Area, std::sqrt(2e10));

    TWrappedAreaPointList M;
    M.BeginPart();
    for (const TPoint& P : std::vector<TPoint>{{0, 0}, {9, 0}, {9, 9}, {0, 9}}) M.TPointList::PutPoint(P);
    M.EndPart();
    auto B2 = M.GetBitmap(2, false, true);
    ASSERT_TRUE(B2);
    // Pixels 0 to 9 are 10 wide, and the divisor 2 halves that to 5.
    EXPECT_EQ(B2->Width(), 5);
    EXPECT_EQ(B2->Height(), 5);
    auto B1 = M.GetBitmap(1, true, true);
    EXPECT_EQ(B1->Width(), 10);
    // The border pixels belong to the filled mask: 10 * 10, not 9 * 9.
    EXPECT_EQ(B1->CountValue(128), 100);
    auto Hollow = M.GetBitmap(1, true, false);
    // Four sides of 10 pixels, less the 4 corners that were counted twice, make 36.
    EXPECT_EQ(Hollow->CountValue(128), 36);  // the outline only
    TWrappedAreaPointList Empty;
    EXPECT_EQ(Empty.GetBitmap(1, true, true), nullptr);
}

TEST(WrappedAreaPointList, StartPartAndRunEndsEscapeThinning) {
    // Two rings; only the second is converted. Its outline runs end at (40, 40) and start at
    // (41, 40), one pixel apart, which MinDelta 10 would otherwise hold back.
    const std::vector<TDPoint> P = {{1, 1}, {5, 1}, {5, 5}, {1, 1},
                                    {20, 20}, {40, 40}, {41, 40}, {42, 40}, {60, 20}, {20, 20}};
    // The runs cover the points of both rings, including the one that is skipped: 4 + 2 + 4 = 4 +
    // 6.
    const int32_t Parts[] = {4, 6};
    const int32_t Runs[] = {4, 2, 4};
    TWrappedAreaPointList L;
    WrappedSetWindow(L, 1);
    L.SetMinDelta(10);
    L.WrapParts(P.data(), Parts, 2, Runs, 3, TDRect(1, 1, 60, 40), 1);
    // (42, 40) is also just one pixel from its neighbour and still stays. A held-back point is
    // lost only when another close one replaces it, and the next point, (60, 20), is far away.
    EXPECT_EQ(WrappedPoints(L),
              (std::vector<TPoint>{{20, 80}, {40, 60}, {41, 60}, {42, 60}, {60, 80}, {20, 80}}));
    // Letting the run ends through must not change the distance set by the caller.
    EXPECT_EQ(L.MinDelta(), 10);

    // Without line parts the rings are the runs: (41, 40) is held back and replaced.
    TWrappedAreaPointList T;
    WrappedSetWindow(T, 1);
    T.SetMinDelta(10);
    T.WrapParts(P.data(), Parts, 2, nullptr, 0, TDRect(1, 1, 60, 40), 1);
    EXPECT_EQ(WrappedPoints(T), (std::vector<TPoint>{{20, 80}, {40, 60}, {42, 60}, {60, 80}, {20, 80}}));
}
