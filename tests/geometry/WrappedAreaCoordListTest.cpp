/*
 * Clips closed rings to a rectangle and checks that the result can both be filled and be outlined.
 * The wrapped list holds closed rings that follow the rectangle's border wherever the original ran
 * outside, plus line parts that cut the same points into runs, so that an outline can leave the
 * border stretches out. Most tests feed one ring through WrapRing and compare points and line
 * parts with hand-made tables or areas from a fixture. The others carry the result on through
 * streams, point-in-area queries, device point lists and centroids, where the line parts and the
 * ring directions have to survive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/DevicePointList.h"
#include "geometry/WrappedAreaCoordList.h"
#include "geometry/WrappedAreaPointList.h"
#include "platform/rtl/Classes.h"
#include "support/FixturePaths.h"

using namespace tarvik;

namespace wrappedareacoordlist_test {

std::vector<TDPoint> RingPoints(const TCoordList& L) {
    return std::vector<TDPoint>(L.Points(), L.Points() + L.PointCount());
}
// Each entry is the number of points in one run; the runs follow one another through the same
// point array that the parts divide.
std::vector<int32_t> LinePartsOf(const TWrappedAreaCoordList& W) {
    return std::vector<int32_t>(W.LineParts(), W.LineParts() + W.LinePartCount());
}
std::vector<Byte> FlagsOf(const TCoordList& L) {
    return std::vector<Byte>(L.Flags(), L.Flags() + L.PointCount());
}

// Wraps one closed ring to (0, 0, 100, 100).
void WrapRing(TWrappedAreaCoordList& W, std::vector<TDPoint> Ring) {
    // Rings may be given open, and closing them here keeps the tables short. The ring must hold at
    // least one point, as front() and back() are taken unchecked.
    if (!(Ring.front() == Ring.back())) Ring.push_back(Ring.front());
    W.SetWrapRect(TDRect(0, 0, 100, 100));
    W.BeginPart();
    for (const TDPoint& P : Ring) W.PutPoint(P);
    W.EndPart();
}

// Shoelace sum over closed rings: the last point of each ring repeats its first, so only
// neighbouring pairs are added and no edge joins one ring to the next. The square (0,0), (100,0),
// (100,100), (0,100), (0,0) gives 0 + 10000 + 10000 + 0 = 20000, twice its area. The opposite
// direction gives a negative sum.
double TwiceSignedArea(const TCoordList& L, const int32_t* Parts, int32_t PartCount) {
    double S = 0;
    const TDPoint* P = L.Points();
    for (int32_t k = 0; k < PartCount; ++k) {
        for (int32_t i = 0; i + 1 < Parts[k]; ++i) S += P[i].X * P[i + 1].Y - P[i + 1].X * P[i].Y;
        P += Parts[k];
    }
    return S;
}

}  // namespace wrappedareacoordlist_test
using namespace wrappedareacoordlist_test;

TEST(WrappedAreaCoordList, RingsAndLineParts) {
    struct Case {
        const char* Name;
        std::vector<TDPoint> Ring;
        std::vector<TDPoint> Out;
        std::vector<int32_t> LineParts;
    };
    // A line part ends where the next segment would run along the border. In the ring that crosses
    // the right side twice, {2, 3} breaks between (100, 20) and (100, 80). A corner with border on
    // both sides forms a run of one point, as in {2, 1, 2}, and the ring that encloses the
    // rectangle has five such runs because none of its own edges is visible.
    const std::vector<Case> Cases = {
        {"wholly inside", {{10, 10}, {20, 10}, {20, 20}},
         {{10, 10}, {20, 10}, {20, 20}, {10, 10}}, {4}},
        {"outside, away from the centre", {{200, 10}, {300, 10}, {300, 90}}, {}, {}},
        {"enclosing the rectangle", {{-10, -10}, {110, -10}, {110, 110}, {-10, 110}},
         {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}, {1, 1, 1, 1, 1}},
        {"crossing the right side twice", {{50, 20}, {150, 20}, {150, 80}, {50, 80}},
         {{50, 20}, {100, 20}, {100, 80}, {50, 80}, {50, 20}}, {2, 3}},
        {"leaving across the right, back across the top", {{50, 50}, {150, 50}, {150, 150}, {50, 150}},
         {{50, 50}, {100, 50}, {100, 100}, {50, 100}, {50, 50}}, {2, 1, 2}},
    };
    for (const Case& C : Cases) {
        TWrappedAreaCoordList W(nullptr, 1e-9);
        WrapRing(W, C.Ring);
        EXPECT_EQ(RingPoints(W), C.Out) << C.Name;
        EXPECT_EQ(LinePartsOf(W), C.LineParts) << C.Name;
    }
    // Out across the right side, back across the top: the corner inserted between the exit
    // and the entry carries flag 3.
    TWrappedAreaCoordList W(nullptr, 1e-9);
    // The edge from (150, 50) to (60, 150) is at y = 105.6 when x = 100, so it passes outside the
    // corner and never enters. The closing edge from (60, 150) to (50, 50) enters at y = 100, x =
    // 55.
    WrapRing(W, {{50, 50}, {150, 50}, {60, 150}});
    EXPECT_EQ(RingPoints(W), (std::vector<TDPoint>{{50, 50}, {100, 50}, {100, 100}, {55, 100}, {50, 50}}));
    EXPECT_EQ(FlagsOf(W), (std::vector<Byte>{0, 3, 3, 3, 0}));
    EXPECT_EQ(LinePartsOf(W), (std::vector<int32_t>{2, 1, 2}));
}

TEST(WrappedAreaCoordList, FilledAreaMatchesGEOSIntersection) {
    std::ifstream In(FixturePath("geometry/wrapped_areas.txt"));
    ASSERT_TRUE(In.good());
    std::string Line;
    int Cases = 0;
    while (std::getline(In, Line)) {
        std::istringstream S(Line);
        double Expected;
        int N;
        // A fixture line holds the expected area, the number of points and then that many
        // coordinate pairs; the ring may be open, as WrapRing closes it.
        S >> Expected >> N;
        std::vector<TDPoint> Ring(static_cast<size_t>(N));
        for (TDPoint& P : Ring) S >> P.X >> P.Y;
        TWrappedAreaCoordList W(nullptr, 1e-9);
        WrapRing(W, Ring);
        ++Cases;
        // The direction of the fixture rings is not fixed, so only the size of the area counts.
        const double Got = std::fabs(TwiceSignedArea(W, W.Parts(), W.PartCount())) / 2;
        // The tolerance is relative for large areas, and the added 1 keeps it at 1e-6 when the
        // expected area is 0.
        EXPECT_NEAR(Got, Expected, 1e-6 * (Expected + 1)) << "fixture line " << Cases;
        int64_t Sum = 0;
        for (int32_t Part : LinePartsOf(W)) Sum += Part;
        // The line parts must cover the points completely, without a gap or an overlap.
        EXPECT_EQ(Sum, W.PointCount()) << "fixture line " << Cases;
        // The outline without the border: no drawn segment runs along the rectangle's edges.
        TClippedLinesPointList Outline;
        Outline.SetClipCoordRect(TDRect(0, 0, 100, 100));
        Outline.SetClipPointRect(TRect{0, 0, 1000, 1000});
        // 1000 pixels over 100 map units: the factors have to agree with the two rectangles set
        // above.
        Outline.SetXScaleFactor(10);
        Outline.SetYScaleFactor(10);
        Outline.ClipAreaPoints(W);
        const TPoint* P = Outline.Points();
        for (int32_t k = 0; k < Outline.PartCount(); ++k) {
            for (int32_t i = 0; i + 1 < Outline.GetPart(k); ++i) {
                const TPoint A = P[i], B = P[i + 1];
                // Only a segment with both ends on the same edge is refused. One that merely
                // touches the border with one end is the normal place where an outline is cut.
                const bool OnEdge = (A.X == B.X && (A.X == 0 || A.X == 1000)) ||
                                    (A.Y == B.Y && (A.Y == 0 || A.Y == 1000));
                EXPECT_FALSE(OnEdge) << "fixture line " << Cases;
            }
            P += Outline.GetPart(k);
        }
    }
    EXPECT_GT(Cases, 100);
}

TEST(WrappedAreaCoordList, StreamsCarryTheLineParts) {
    TWrappedAreaCoordList W(nullptr, 1e-9);
    WrapRing(W, {{50, 20}, {150, 20}, {150, 80}, {50, 80}});
    TMemoryStream S;
    W.SaveToStream(S);
    const auto* B = static_cast<const uint8_t*>(S.Memory());
    int32_t L;
    std::memcpy(&L, B, 4);
    // The stream starts with the number of line parts: this ring is one part but two runs.
    EXPECT_EQ(L, 2);
    // Saving leaves the position at the end, so it has to go back before the same stream is
    // loaded.
    S.SetPosition(0);
    TWrappedAreaCoordList Back(nullptr, 1e-9);
    Back.LoadFromStream(S);
    EXPECT_EQ(RingPoints(Back), RingPoints(W));
    EXPECT_EQ(LinePartsOf(Back), LinePartsOf(W));

    // As many line parts as parts: L = 0, and the parts serve as line parts again.
    TWrappedAreaCoordList Inside(nullptr, 1e-9);
    WrapRing(Inside, {{10, 10}, {20, 10}, {20, 20}});
    TMemoryStream T;
    Inside.SaveToGrid(T);
    std::memcpy(&L, T.Memory(), 4);
    // One part and one run, so no separate list is stored and the count is 0.
    EXPECT_EQ(L, 0);
    T.SetPosition(0);
    TWrappedAreaCoordList GridBack(nullptr, 1e-9);
    GridBack.SetWrapRect(TDRect(0, 0, 100, 100));
    GridBack.LoadFromGrid(T);
    EXPECT_EQ(RingPoints(GridBack), RingPoints(Inside));
    EXPECT_EQ(LinePartsOf(GridBack), (std::vector<int32_t>{4}));
}

TEST(WrappedAreaCoordList, AreaListsAndContainment) {
    // The outer ring runs counterclockwise and encloses the rectangle; the island runs clockwise
    // and lies wholly inside. After wrapping, the first has become the rectangle itself and the
    // second is unchanged, which leaves two parts.
    TAreaCoordList A(nullptr, 1e-9);
    A.BeginPart();
    for (const TDPoint& P : std::vector<TDPoint>{{-50, -50}, {150, -50}, {150, 150}, {-50, 150}, {-50, -50}})
        A.PutPoint(P, 0);
    A.EndPart();
    A.BeginPart();
    for (const TDPoint& P : std::vector<TDPoint>{{40, 40}, {40, 60}, {60, 60}, {60, 40}, {40, 40}})
        A.PutPoint(P, 0);
    A.EndPart();
    TWrappedAreaCoordList W(nullptr, 1e-9);
    W.SetWrapRect(TDRect(0, 0, 100, 100));
    W.WrapPoints(A);
    EXPECT_EQ(W.PartCount(), 2);
    EXPECT_TRUE(W.PointInArea(10, 10));
    EXPECT_FALSE(W.PointInArea(50, 50));  // in the island
    EXPECT_FALSE(W.PointInArea(150, 50));

    // Filled through the device list, the island stays a hole.
    TWrappedAreaPointList D;
    D.SetWrapCoordRect(TDRect(0, 0, 100, 100));
    D.SetWrapPointRect(TRect{0, 0, 100, 100});
    D.WrapPoints(W, 0);
    auto Mask = D.GetBitmap(1, false, true);
    ASSERT_TRUE(Mask);
    // 128 marks a covered pixel in the mask. One pixel stands for one map unit and Y is turned
    // over, so pixel (10, 10) is map point (10, 90), and the centre stays the centre.
    EXPECT_EQ(Mask->Pixel(10, 10), 128);
    EXPECT_EQ(Mask->Pixel(50, 50), 0);
}

TEST(WrappedAreaCoordList, AreaListsToDevicePoints) {
    // One ring crossing the right edge, drawn as an outline and as a fillable ring.
    TAreaCoordList A(nullptr, 1e-9);
    A.BeginPart();
    for (const TDPoint& P : std::vector<TDPoint>{{50, 20}, {150, 20}, {150, 80}, {50, 80}, {50, 20}})
        A.PutPoint(P, 0);
    A.EndPart();
    TClippedLinesPointList Outline;
    Outline.SetClipCoordRect(TDRect(0, 0, 100, 100));
    Outline.SetClipPointRect(TRect{0, 0, 100, 100});
    Outline.ClipPoints(A);
    std::vector<TPoint> Got(Outline.Points(), Outline.Points() + Outline.PointCount());
    // Device Y counts downwards: map (50, 20) becomes pixel (50, 100 - 20) = (50, 80). The list
    // also holds both border points, but its two parts leave the segment between them undrawn.
    EXPECT_EQ(Got, (std::vector<TPoint>{{50, 80}, {100, 80}, {100, 20}, {50, 20}, {50, 80}}));
    EXPECT_EQ(Outline.PartCount(), 2);

    TWrappedAreaPointList Fill;
    Fill.SetWrapCoordRect(TDRect(0, 0, 100, 100));
    Fill.SetWrapPointRect(TRect{0, 0, 100, 100});
    Fill.WrapPoints(A, 0);
    std::vector<TPoint> Ring(Fill.Points(), Fill.Points() + Fill.PointCount());
    // The same points as the outline, here meant as a ring to fill, where the segment from (100,
    // 80) to (100, 20) is needed to bound the area.
    EXPECT_EQ(Ring, (std::vector<TPoint>{{50, 80}, {100, 80}, {100, 20}, {50, 20}, {50, 80}}));
}

TEST(WrappedAreaCoordList, CentroidOfThePartInside) {
    // A square from (50, -50) to (150, 50) keeps (50, 0)-(100, 50) inside: centroid (75, 25).
    TWrappedAreaCoordList W(nullptr, 1e-9);
    WrapRing(W, {{50, -50}, {150, -50}, {150, 50}, {50, 50}});
    const TDPoint C = W.CalcCentroid();
    EXPECT_NEAR(C.X, 75, 1e-9);
    EXPECT_NEAR(C.Y, 25, 1e-9);
    // An island subtracts: ring (0,0)-(100,100) minus (0,0)-(50,100) leaves (50..100).
    const std::vector<TDPoint> P = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0},
                                    {0, 0}, {0, 100}, {50, 100}, {50, 0}, {0, 0}};
    // Both rings are closed with five points and run in opposite directions, so their signed areas
    // are 10000 and -5000. The centroid is then x = (50 * 10000 - 25 * 5000) / 5000 = 75 and y =
    // (50 * 10000 - 50 * 5000) / 5000 = 50.
    const int32_t Parts[] = {5, 5};
    TDPoint D;
    ASSERT_TRUE(RingsFanCentroid(P.data(), Parts, 2, D));
    EXPECT_NEAR(D.X, 75, 1e-9);
    EXPECT_NEAR(D.Y, 50, 1e-9);
}
