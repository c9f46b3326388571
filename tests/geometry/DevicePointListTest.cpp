/*
 * Exercises the lists that gather device points into parts: plain thinning first, then clipping of
 * map coordinates against a window, then points that carry an angle and a text. The clipping tests
 * set the window and scale before they feed points, because each point is mapped as it arrives.
 * Points that belong to lines go between BeginPart and EndPart, and the results are read only
 * after EndPart, which flushes a point that thinning still holds back. Expected values are exact
 * pixels, so they also pin down rounding, the flipped Y axis and the order of flushing.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "geometry/DevicePointList.h"
#include "platform/rtl/SysUtils.h"

using namespace tarvik;

namespace devicepointlist_test {

// Copied into a vector so that one EXPECT_EQ compares whole lists; the bare pointers would compare
// as addresses.
std::vector<TPoint> DevicePoints(const TPointList& L) {
    return std::vector<TPoint>(L.Points(), L.Points() + L.PointCount());
}
std::vector<int32_t> DeviceParts(const TPointList& L) {
    return std::vector<int32_t>(L.Parts(), L.Parts() + L.PartCount());
}

// Map rectangle (0, 0, 100, 100) shown one to one on the device rectangle (0, 0, 100, 100).
template <typename T>
void SetUnitWindow(T& L) {
    // Device Y runs against map Y: map (0, 100) becomes pixel (0, 0) and map (10, 10) becomes (10,
    // 90). With this window an expected Y is therefore 100 minus the map Y.
    L.SetClipCoordRect(TDRect(0, 0, 100, 100));
    L.SetClipPointRect(TRect{0, 0, 100, 100});
    L.SetXScaleFactor(1);
    L.SetYScaleFactor(1);
}

}  // namespace devicepointlist_test
using namespace devicepointlist_test;

TEST(DevicePointList, ThinningKeepsHangingPoint) {
    struct Case {
        const char* Name;
        int32_t MinDelta;
        std::vector<TPoint> In;
        std::vector<TPoint> Out;
    };
    // In the replacing case (2, 2) is nearer than 3 to (0, 0) and is held, (2, 1) is still too
    // near and takes its place, and (5, 0) is far enough, so (2, 1) goes out just before it. In
    // the accepted diagonal neither axis difference reaches 4, but the distance is about 4.24.
    const std::vector<Case> Cases = {
        {"repeat of the last pixel", 1, {{10, 10}, {10, 10}}, {{10, 10}}},
        {"neighbour pixel kept with 1", 1, {{10, 10}, {11, 10}}, {{10, 10}, {11, 10}}},
        {"hanging point replaced, flushed before the next", 3,
         {{0, 0}, {2, 2}, {2, 1}, {5, 0}}, {{0, 0}, {2, 1}, {5, 0}}},
        {"octagonal estimate accepts", 3, {{0, 0}, {2, 3}}, {{0, 0}, {2, 3}}},
        {"octagonal estimate accepts diagonal", 4, {{0, 0}, {3, 3}}, {{0, 0}, {3, 3}}},
        {"hanging point ends the part", 3, {{0, 0}, {1, 1}}, {{0, 0}, {1, 1}}},
        {"MinDelta 2 holds the neighbour back", 2, {{0, 0}, {1, 0}, {5, 0}},
         {{0, 0}, {1, 0}, {5, 0}}},
    };
    for (const Case& C : Cases) {
        TPointList L;
        L.SetMinDelta(C.MinDelta);
        L.BeginPart();
        for (const TPoint& P : C.In) L.PutPoint(P);
        // Needed before reading: in the case where a hanging point ends the part, (1, 1) reaches
        // the list only here.
        L.EndPart();
        EXPECT_EQ(DevicePoints(L), C.Out) << C.Name;
        // Stops the test here on a wrong count, since GetPart(0) throws when there is no part.
        ASSERT_EQ(L.PartCount(), 1) << C.Name;
        EXPECT_EQ(L.GetPart(0), int32_t(C.Out.size())) << C.Name;
    }
}

TEST(DevicePointList, PartsAndUndo) {
    TPointList L;
    // With MinPPP at 2, a part closed with a single point is taken back together with its point,
    // so both counts return to 0.
    L.SetMinPPP(2);
    L.BeginPart();
    L.PutXY(1, 1);
    L.EndPart();
    EXPECT_EQ(L.PointCount(), 0);
    EXPECT_EQ(L.PartCount(), 0);

    L.SetMinDelta(3);
    L.BeginPart();
    L.PutXY(0, 0);
    L.PutXY(1, 1);  // held back
    EXPECT_TRUE(L.Hanging());
    L.UnPutPoint();  // only forgets the hanging point
    EXPECT_FALSE(L.Hanging());
    EXPECT_EQ(L.PointCount(), 1);
    // Nothing hangs any more, so this second call removes the stored point (0, 0) itself.
    L.UnPutPoint();
    EXPECT_EQ(L.PointCount(), 0);
    L.UnPutPoint();  // empty part: nothing
    EXPECT_EQ(L.PointCount(), 0);

    // These points still go into the part begun before the undo calls; DropPart then discards that
    // part with its points, and a new BeginPart is needed.
    L.PutXY(0, 0);
    L.PutXY(10, 0);
    L.DropPart();
    EXPECT_EQ(L.PointCount(), 0);
    L.BeginPart();
    L.PutXY(0, 0);
    L.PutXY(10, 0);
    L.PutXY(20, 5);
    L.EndPart();
    EXPECT_EQ(L.BoundsRect(), (TRect{0, 0, 20, 5}));
    // Three points give the valid indexes 0 to 2, so 3 is the first one refused.
    EXPECT_THROW(L.GetPoint(3), EListError);
    // EXPECT_THROW checks only the type, so the message is compared in a handler; FAIL reports a
    // call that did not throw.
    try {
        L.GetPart(1);
        FAIL();
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (1)");
    }
}

TEST(DevicePointList, CopyingAndScaling) {
    TPointList A;
    A.BeginPart();
    for (int i = 0; i < 5; ++i) A.PutXY(i * 10, i * 3);
    A.EndPart();
    A.BeginPart();
    A.PutXY(-7, -7);
    A.PutXY(7, 7);
    A.EndPart();

    TPointList B;
    B.AddPoints(A);
    // Appending twice shows that points and part lengths are added behind what is there: 7 points
    // become 14, and the lengths 5, 2 repeat.
    B.AddPoints(A);
    EXPECT_EQ(B.PointCount(), 14);
    EXPECT_EQ(DeviceParts(B), (std::vector<int32_t>{5, 2, 5, 2}));
    EXPECT_EQ(B.BoundsRect(), (TRect{-7, -7, 40, 12}));

    TPointList C;
    C.AddScaled(A, 10);
    // (0,0) (1,0) (2,0) (3,0) (4,1): integer division towards zero; -7 div 10 is 0.
    EXPECT_EQ(DevicePoints(C), (std::vector<TPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {0, 0}}));
    // The second part shrinks to one point because (-7, -7) and (7, 7) both become (0, 0), and the
    // repeated pixel is thinned away.
    EXPECT_EQ(DeviceParts(C), (std::vector<int32_t>{5, 1}));
    C.Clear();
    EXPECT_EQ(C.PointCount(), 0);
    EXPECT_EQ(C.BoundsRect(), (TRect{0, 0, 0, 0}));
}

TEST(DevicePointList, StorageGrowsOnlyAndIsReused) {
    TPointList L;
    L.BeginPart();
    // Neighbouring points are one pixel apart, so thinning drops none and all 3000 need room.
    for (int i = 0; i < 3000; ++i) L.PutXY(i, 0);
    L.EndPart();
    EXPECT_EQ(L.Capacity(), 4096);  // 1024, 2048, 4096
    L.Clear();
    // A request below the present capacity is ignored, and Clear before it keeps the storage too.
    L.SetCapacity(100);
    EXPECT_EQ(L.Capacity(), 4096);
}

TEST(ClippedPointList, TransformAndInsidePoints) {
    TClippedPointList L;
    SetUnitWindow(L);
    EXPECT_TRUE(L.ClipXY(0, 100));
    EXPECT_TRUE(L.ClipXY(100, 0));
    EXPECT_FALSE(L.ClipXY(100.5, 0));
    EXPECT_EQ(DevicePoints(L), (std::vector<TPoint>{{0, 0}, {100, 100}}));

    // Halves round to even; scale and offsets apply.
    TClippedPointList S;
    S.SetClipCoordRect(TDRect(1000, 2000, 1100, 2100));
    S.SetClipPointRect(TRect{10, 20, 60, 70});
    S.SetXScaleFactor(0.5);
    S.SetYScaleFactor(0.5);
    // Y is measured down from the map's 2100 side: (2100 - 2099) * 0.5 is 0.5. Rounding halves up
    // would give 11 and 21 here.
    S.ClipXY(1001, 2099);  // 10 + round(0.5) = 10, 20 + round(0.5) = 20
    S.ClipXY(1003, 2097);  // 10 + round(1.5) = 12, 20 + round(1.5) = 22
    EXPECT_EQ(DevicePoints(S), (std::vector<TPoint>{{10, 20}, {12, 22}}));

    TWKBFeature W;
    W.AddCoordinate(50, 50, 0, 0, 3);
    TClippedPointList P;
    SetUnitWindow(P);
    P.ClipPoints(W);
    EXPECT_EQ(DevicePoints(P), (std::vector<TPoint>{{50, 50}}));
}

TEST(ClippedLinesPointList, PolylinesCutAtTheEdges) {
    struct Case {
        const char* Name;
        std::vector<TDPoint> In;
        std::vector<std::vector<TPoint>> Parts;
    };
    // The diagonal follows X + Y = 30: it enters at map (0, 30), pixel (0, 70), and leaves at map
    // (30, 0), pixel (30, 100). In the two-part case the line leaves at map (10, 100) and returns
    // at (90, 100); the stretch between them lies outside and must not join the parts.
    const std::vector<Case> Cases = {
        {"enters and leaves", {{-10, 50}, {50, 50}, {150, 50}}, {{{0, 50}, {50, 50}, {100, 50}}}},
        {"passes through", {{-10, 50}, {150, 50}}, {{{0, 50}, {100, 50}}}},
        {"misses", {{-10, 50}, {-10, 150}, {150, 150}}, {}},
        {"inside out inside: two parts",
         {{10, 10}, {10, 200}, {90, 200}, {90, 10}},
         {{{10, 90}, {10, 0}}, {{90, 0}, {90, 90}}}},
        {"diagonal through two edges", {{-10, 40}, {40, -10}}, {{{0, 70}, {30, 100}}}},
        {"on the edge counts as inside", {{0, 0}, {100, 0}}, {{{0, 100}, {100, 100}}}},
    };
    for (const Case& C : Cases) {
        TClippedLinesPointList L;
        SetUnitWindow(L);
        L.BeginPart();
        for (const TDPoint& P : C.In) L.PutPoint(P);
        L.EndPart();
        std::vector<std::vector<TPoint>> Got;
        // Points of all parts lie one after another, so P moves on by each part's length to reach
        // the next.
        const TPoint* P = L.Points();
        for (int32_t k = 0; k < L.PartCount(); ++k) {
            Got.emplace_back(P, P + L.GetPart(k));
            P += L.GetPart(k);
        }
        EXPECT_EQ(Got, C.Parts) << C.Name;
    }
}

TEST(ClippedLinesPointList, EdgePointsEscapeThinning) {
    // With MinDelta 5 the entry point one pixel from the previous output is still appended.
    TClippedLinesPointList L;
    SetUnitWindow(L);
    L.SetMinDelta(5);
    L.BeginPart();
    L.PutXY(50, 50);
    L.PutXY(51, 50);    // held back
    L.PutXY(101, 50);   // exit at (100, 50): flushes (51, 50), then the exit
    L.EndPart();
    // Flushing does not measure the distance again: (51, 50) comes out one pixel from (50, 50) in
    // spite of MinDelta 5.
    EXPECT_EQ(DevicePoints(L), (std::vector<TPoint>{{50, 50}, {51, 50}, {100, 50}}));
}

TEST(ClippedLinesPointList, RandomLinesStayInTheWindowAndKeepInsideVertices) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> U(-50, 150);
    for (int Round = 0; Round < 200; ++Round) {
        std::vector<TDPoint> In(20);
        for (TDPoint& P : In) P = TDPoint{U(Rng), U(Rng)};
        TClippedLinesPointList L;
        SetUnitWindow(L);
        // The temporary vector of part lengths lives until the end of this statement, which covers
        // the call but not a pointer kept after it.
        L.ClipParts(In.data(), std::vector<int32_t>{20}.data(), 1, TDRect(-50, -50, 150, 150));
        int32_t Inside = 0;
        for (const TDPoint& P : In) Inside += XYInDRect(TDRect(0, 0, 100, 100), P.X, P.Y);
        int32_t Sum = 0;
        for (int32_t k = 0; k < L.PartCount(); ++k) {
            EXPECT_GE(L.GetPart(k), 2);
            Sum += L.GetPart(k);
        }
        EXPECT_EQ(Sum, L.PointCount());
        // Cutting at the edges only adds points, so inside vertices set a lower bound. Successive
        // vertices on one pixel would be thinned to one; points spread over 200 units make that
        // rare.
        EXPECT_GE(L.PointCount(), Inside);
        for (const TPoint& P : DevicePoints(L)) {
            EXPECT_TRUE(P.X >= 0 && P.X <= 100 && P.Y >= 0 && P.Y <= 100);
        }
    }
}

TEST(ClippedLinesPointList, GeometryRecordFlagsAreLeftAlone) {
    // A line of two parts; the last coordinate carries no end flag, as damaged data may.
    TWKBFeature W;
    W.FeatureType = 1;
    W.AddCoordinate(-10, 50, 0, 0, 0);
    // Flag 1 ends the first part here. The 0x81 set below keeps that low bit, so the split into 2
    // and 2 must still be found.
    W.AddCoordinate(50, 50, 0, 0, 1);
    W.AddCoordinate(20, 20, 0, 0, 0);
    W.AddCoordinate(20, 80, 0, 0, 0);
    W.Coordinates[1].Flags = 0x81;  // high bits that drawing must not strip
    std::vector<Byte> Before;
    for (int i = 0; i < W.CoordinateCount; ++i) Before.push_back(W.Coordinates[i].Flags);
    TClippedLinesPointList L;
    SetUnitWindow(L);
    L.ClipPoints(W);
    EXPECT_EQ(DevicePoints(L), (std::vector<TPoint>{{0, 50}, {50, 50}, {20, 80}, {20, 20}}));
    EXPECT_EQ(DeviceParts(L), (std::vector<int32_t>{2, 2}));
    for (int i = 0; i < W.CoordinateCount; ++i) EXPECT_EQ(W.Coordinates[i].Flags, Before[i]);
}

TEST(ClippedLinesPointList, AreaOutlineSkipsBorderTraces) {
    // Runs: an outline of three points, two single border points, an outline of two.
    const std::vector<TDPoint> P = {{10, 10}, {20, 10}, {20, 20}, {0, 20}, {0, 0}, {5, 0}, {10, 10}};
    const std::vector<int32_t> Runs = {3, 1, 1, 2};
    TClippedLinesPointList L;
    SetUnitWindow(L);
    L.ClipAreaParts(P.data(), Runs.data(), 4, TDRect(0, 0, 20, 20));
    EXPECT_EQ(DeviceParts(L), (std::vector<int32_t>{3, 2}));
    // P[5], map (5, 0), is the first point of the last run. Skipped runs must still advance the
    // reading position by their length, or the second outline would start at a border point.
    EXPECT_EQ(L.GetPoint(3), (TPoint{5, 100}));
}

TEST(ClippedSymbolPointList, AnglesAndTextsFollowTheirPoints) {
    TClippedTextPointList T;
    SetUnitWindow(T);
    EXPECT_TRUE(T.ClipXY(10, 10, 30.0f, "a"));
    // 10.2 rounds to X 10 and 100 - 10.2 = 89.8 to Y 90, the pixel already stored. The angle and
    // text must be refused with the point, or later entries would slip out of step.
    EXPECT_FALSE(T.ClipXY(10.2, 10.2, 40.0f, "b"));  // same pixel: nothing added
    EXPECT_FALSE(T.ClipXY(500, 10, 50.0f, "c"));     // outside
    EXPECT_TRUE(T.ClipXY(20, 10, 60.0f, "d"));
    ASSERT_EQ(T.PointCount(), 2);
    EXPECT_EQ(T.Angles()[0], 30.0f);
    EXPECT_EQ(T.Angles()[1], 60.0f);
    EXPECT_EQ(T.Text(), (std::vector<std::string>{"a", "d"}));

    // A held-back point keeps its own angle and text when it is flushed.
    T.Clear();
    T.SetMinDelta(3);
    T.PutTextXY(0, 0, 1.0f, "p0");
    T.PutTextXY(1, 1, 2.0f, "p1");  // hanging
    T.PutTextXY(9, 9, 3.0f, "p2");
    ASSERT_EQ(T.PointCount(), 3);
    EXPECT_EQ(T.Angles()[1], 2.0f);
    EXPECT_EQ(T.Text(), (std::vector<std::string>{"p0", "p1", "p2"}));

    const std::vector<TDPoint> Anchors = {{1, 1}, {200, 1}, {3, 3}};
    const std::vector<float> Angles = {5, 6, 7};
    const std::vector<std::string> Texts = {"x", "y", "z"};
    T.Clear();
    // With MinDelta 3 the anchor (3, 3) would be held back after (1, 1), being only about 2.83
    // away.
    T.SetMinDelta(1);
    T.ClipTextPoints(Anchors.data(), Angles.data(), Texts.data(), 3, TDRect(1, 1, 200, 3));
    EXPECT_EQ(T.Text(), (std::vector<std::string>{"x", "z"}));
    // The anchor at X 200 is dropped with its angle 6 and text "y", so the third input lands at
    // index 1.
    EXPECT_EQ(T.Angles()[1], 7.0f);
}
