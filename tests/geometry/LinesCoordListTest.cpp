#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/TextStreams.h"
#include "geometry/LinesCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

using namespace tarvik;

namespace lines_test {

std::vector<int32_t> PartsOf(const TLinesCoordList& L) {
    return std::vector<int32_t>(L.Parts(), L.Parts() + L.PartCount());
}

std::vector<TDPoint> PointsOf(const TLinesCoordList& L) {
    return std::vector<TDPoint>(L.Points(), L.Points() + L.PointCount());
}

std::unique_ptr<TLinesCoordList> Lines(const std::vector<std::vector<TDPoint>>& Parts, double Accuracy = 1e-6) {
    auto L = std::make_unique<TLinesCoordList>(nullptr, Accuracy);
    for (const auto& P : Parts) {
        L->BeginPart();
        for (const TDPoint& V : P) L->PutPoint(V, 0);
        L->EndPart();
    }
    return L;
}

// A user digitizes two parts with a rubber band, undoes across the parts, suspends a part and
// takes it up again; the list must hold exactly what the user sees at every step.
TEST(LinesDigitizing, ScriptedSession) {
    TLinesCoordList L(nullptr, 1e-6);
    L.BeginPart();
    L.PutXY(0, 0, 0);
    L.PutXY(0, 0, 0);  // a double click adds nothing
    EXPECT_EQ(L.PointCount(), 1);
    L.PutTempXY(5, 5);  // rubber band end
    EXPECT_TRUE(L.LastIsTemp());
    EXPECT_EQ(L.PointCount(), 2);
    L.PutTempXY(6, 6);  // follows the pointer
    EXPECT_EQ(L.PointCount(), 2);
    EXPECT_EQ(L.Points()[1], (TDPoint{6, 6}));
    L.PutXY(10, 0, 0);  // the click makes the temporary point permanent where the click is
    EXPECT_FALSE(L.LastIsTemp());
    EXPECT_EQ(PointsOf(L), (std::vector<TDPoint>{{0, 0}, {10, 0}}));
    L.PutTempXY(20, 0);
    L.PutTempXY(10, 0);  // back onto the point before it: the temporary point goes
    EXPECT_FALSE(L.LastIsTemp());
    EXPECT_EQ(L.PointCount(), 2);
    L.PutXY(20, 0, 0);
    L.PutTempXY(25, 5);
    L.EndPart();  // always drops the rubber band
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{3}));
    EXPECT_EQ(L.PointCount(), 3);

    L.BeginPart();
    L.PutXY(0, 10, 0);
    L.PutXY(5, 10, 0);
    L.EndPart();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{3, 2}));

    // Undo across parts: the second part shrinks, disappears, and the first is taken up again.
    L.UnPutPoint();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{3, 1}));
    L.UnPutPoint();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{3}));
    EXPECT_TRUE(L.PartSuspended());
    L.BeginPart();  // resumes the suspended part
    EXPECT_EQ(L.PartCount(), 0);
    EXPECT_EQ(L.PartPointCount(), 3);
    L.PutXY(30, 0, 0);
    L.EndPart();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{4}));

    // Undo inside an open part gives way to the part before it.
    L.BeginPart();
    L.PutXY(0, 20, 0);
    L.UnPutPoint();
    EXPECT_EQ(L.PartPointCount(), 4);
    L.PutXY(40, 0, 0);
    L.EndPart();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{5}));

    // A suspended part of one point comes back at the next BeginPart.
    L.BeginPart();
    L.PutXY(0, 20, 0);
    L.SuspendPart();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{5, 1}));
    L.BeginPart();
    EXPECT_EQ(L.PartPointCount(), 1);
    L.PutXY(5, 20, 0);
    L.EndPart();
    EXPECT_EQ(PartsOf(L), (std::vector<int32_t>{5, 2}));

    // Points that were loaded are never taken back.
    TWKBFeature W;
    L.SaveToWKB(W);
    TLinesCoordList Loaded(nullptr, 1e-6);
    Loaded.LoadFromWKB(W);
    EXPECT_EQ(PartsOf(Loaded), PartsOf(L));
    Loaded.UnPutPoint();
    EXPECT_EQ(Loaded.PointCount(), 7);
}

TEST(LinesDigitizing, OnePointAndFailedParts) {
    TLinesCoordList L(nullptr, 1e-6);
    L.BeginPart();
    L.PutXY(3, 4, 0);
    L.EndPart();  // the only point of the list stays, without a part
    EXPECT_EQ(L.PointCount(), 1);
    EXPECT_EQ(L.PartCount(), 0);
    TWKBFeature W;
    L.SaveToWKB(W);
    EXPECT_EQ(W.FeatureType, 0);
    ASSERT_EQ(W.CoordinateCount, 1);
    L.BeginPart();
    L.PutXY(10, 10, 0);
    L.PutXY(20, 10, 0);
    L.EndPart();
    EXPECT_EQ(L.PointCount(), 3);  // the lone point was not taken for an abandoned part
    // A refused coordinate is not counted in the open part.
    L.BeginPart();
    L.PutXY(1.7976931348623157e308, 0, 0);
    EXPECT_EQ(L.PartPointCount(), 0);
    L.PutXY(1, 1, 0);
    L.EndPart();  // one point in a list of several: dropped
    EXPECT_EQ(L.PointCount(), 3);
}

TEST(LinesEditing, PointEditsAcrossParts) {
    auto L = Lines({{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 5}, {1, 5}}});
    // Break in the middle: two parts sharing the point, one point more.
    L->BreakAt(0);  // first point of its part: nothing
    L->BreakAt(3);  // last point: nothing
    EXPECT_EQ(PartsOf(*L), (std::vector<int32_t>{4, 2}));
    L->BreakAt(1);
    EXPECT_EQ(PartsOf(*L), (std::vector<int32_t>{2, 3, 2}));
    EXPECT_EQ(L->Points()[1], L->Points()[2]);
    // Deleting from a two-point part removes the part.
    L->DeletePoint(5);
    EXPECT_EQ(PartsOf(*L), (std::vector<int32_t>{2, 3}));
    L->InsertPoint(3, TDPoint{1.5, 0});
    EXPECT_EQ(PartsOf(*L), (std::vector<int32_t>{2, 4}));
    L->InsertPoint(100, TDPoint{9, 9});  // outside every part: nothing
    EXPECT_EQ(L->PointCount(), 6);
    // A range that cuts parts: a part left with one point goes whole.
    L->DeletePartialPoints(1, 4);
    EXPECT_EQ(PartsOf(*L), std::vector<int32_t>{});
    EXPECT_EQ(L->PointCount(), 0);
}

TEST(LinesEditing, CopiesInversionAndSplits) {
    auto L = Lines({{{0, 0}, {1, 0}, {2, 0}}, {{0, 5}, {1, 5}}});
    TLinesCoordList C(nullptr, 1e-6);
    C.AddPartialPoints(L.get(), 1, 3);
    EXPECT_EQ(PartsOf(C), (std::vector<int32_t>{2}));  // the piece of part 1 alone has one point
    C.Clear();
    C.AddPointsInverted(L.get());
    EXPECT_EQ(PartsOf(C), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(C.Points()[0], (TDPoint{1, 5}));
    L->InvertPart(0);
    EXPECT_EQ(L->Points()[0], (TDPoint{2, 0}));
    std::unique_ptr<TPartList> Split(L->SplitParts(TSplitIslands::siKeepIslands));
    ASSERT_EQ(Split->Count(), 2);
    EXPECT_EQ(Split->GetItem(1)->PointCount(), 2);
    std::unique_ptr<TPartList> Segs(L->Explode());
    EXPECT_EQ(Segs->Count(), 3);
    // Components: a part that continues another joins it; a far one stays apart.
    auto X = Lines({{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{50, 50}, {60, 50}}});
    std::unique_ptr<TPartList> Groups(X->GetDisjointParts(false));
    ASSERT_EQ(Groups->Count(), 2);
    EXPECT_EQ(static_cast<TLinesCoordList*>(Groups->GetItem(0))->PartCount(), 2);
    // Joints within the accuracy meet at their midpoint.
    TLinesCoordList J(nullptr, 0.1);
    J.BeginPart();
    J.PutXY(0, 0, 0);
    J.PutXY(1, 0, 0);
    auto M = Lines({{{1.02, 0}, {2, 0}}});
    J.AddPartPoints(M.get(), 0, false);
    J.EndPart();
    EXPECT_EQ(J.PointCount(), 3);
    EXPECT_NEAR(J.Points()[1].X, 1.01, 1e-12);
    TCoordList Plain(nullptr, 1e-6);
    EXPECT_THROW(J.AddPartPoints(&Plain, 0, true), Exception);
}

TEST(LinesMeasures, LengthCentroidAndDirections) {
    auto L = Lines({{{0, 0}, {4, 0}}, {{0, 1}, {0, 3}}});
    EXPECT_DOUBLE_EQ(L->CalcPerimeter(), 6);
    EXPECT_DOUBLE_EQ(L->CalcArea(), 0);  // open parts have no area
    const TDPoint C = L->CalcCentroid();
    EXPECT_DOUBLE_EQ(C.X, 3);
    EXPECT_DOUBLE_EQ(C.Y, 0);
    EXPECT_DOUBLE_EQ(TLinesCoordList::GetDirection(0, 1), 0);
    EXPECT_DOUBLE_EQ(TLinesCoordList::GetDirection(1, 0), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(TLinesCoordList::GetDirection(-1, 0), 3 * std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(TLinesCoordList::GetDirectionChange(0, std::numbers::pi), 0);
    EXPECT_NEAR(TLinesCoordList::GetDirectionChange(0.1, 6.2), 6.1 - 2 * std::numbers::pi, 1e-12);
    std::unique_ptr<TCoordList> Tags(L->CalcTagCoords());
    ASSERT_EQ(Tags->PointCount(), 2);
    EXPECT_EQ(Tags->Points()[0], (TDPoint{2, 0}));
    EXPECT_EQ(Tags->Points()[1], (TDPoint{0, 2}));
    TTextWriteStream S;
    L->ExportWJX(S);
    EXPECT_EQ(std::string(static_cast<const char*>(S.MemStream().Memory()), size_t(S.MemStream().GetSize())),
              "P 2\r\nC 0 0\r\nC 4 0\r\nP 2\r\nC 0 1\r\nC 0 3\r\n");
}

TEST(LinesSnapping, NearTestsAndExcludedWindow) {
    auto L = Lines({{{0, 0}, {100, 0}}});
    EXPECT_TRUE(L->IsNearPoint(TDPoint{50, 0.5}, 1, 1, TNearTests{TNearTest::ntLines}));
    EXPECT_FALSE(L->IsNearPoint(TDPoint{50, 0.5}, 1, 1, TNearTests{TNearTest::ntPoints}));
    EXPECT_TRUE(L->IsNearPoint(TDPoint{50, 0.5}, 1, 1, 1, TNearTests{TNearTest::ntLines}));
    EXPECT_FALSE(L->IsNearPart(TDPoint{50, 0}, 1));
    EXPECT_TRUE(L->IsNearPart(TDPoint{100, 0.5}, 1));
    EXPECT_DOUBLE_EQ(L->DistToPoint(TDPoint{50, 3}, TNearTests{TNearTest::ntLines}), 3);

    // Points 0..9 on one part, 10..11 on the next; the window around 5 excludes 3..7.
    std::vector<TDPoint> P1;
    for (int I = 0; I < 10; ++I) P1.push_back({double(I), 0});
    auto W = Lines({P1, {{7, 1}, {8, 1}}});
    struct {
        TDPoint Probe;
        int32_t Exclude;
        bool Hit;
        int32_t Pos;
    } Cases[] = {
        {{5, 0.01}, 5, false, 0},        // vertex 5 and segments 2..6 excluded, only ntPoints below
        {{2, 0.01}, 5, true, 2},         // just outside the window
        {{7, 0.99}, 5, true, 10},        // the first point of a part after ExcludePos still counts
        {{5, 0.01}, NoExcludePos, true, 5},
    };
    for (const auto& C : Cases) {
        TDPoint P = C.Probe;
        double XB = 0.5, YB = 0.5, B = 0.5;
        int32_t Pos = -99;
        EXPECT_EQ(W->SnapPoint(P, XB, YB, B, TNearTests{TNearTest::ntPoints}, C.Exclude, &Pos, true), C.Hit);
        if (C.Hit) {
            EXPECT_EQ(Pos, C.Pos);
        }
    }
    // A segment point closer than any vertex wins; with Snap false nothing moves.
    TDPoint P{50, 0.2};
    double XB = 60, YB = 60, B = 60;
    int32_t Pos = 0;
    EXPECT_TRUE(L->SnapPoint(P, XB, YB, B, TNearTests{TNearTest::ntPoints, TNearTest::ntLines}, NoExcludePos, &Pos, false));
    EXPECT_EQ(Pos, -1);
    EXPECT_EQ(P, (TDPoint{50, 0.2}));
    EXPECT_EQ(B, 60);
}

TEST(LinesSnapping, SplitBreakAndInsertAtPoint) {
    // Split in the middle of a segment: both lists share the snapped point.
    auto L = Lines({{{0, 0}, {10, 0}, {20, 0}}, {{0, 5}, {5, 5}}});
    std::unique_ptr<TLinesCoordList> R(L->SplitAt(TDPoint{15, 0.001}, 0.01));
    ASSERT_TRUE(R);
    EXPECT_EQ(PartsOf(*L), (std::vector<int32_t>{3}));
    EXPECT_NEAR(L->Points()[2].X, 15, 1e-9);
    EXPECT_EQ(PartsOf(*R), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(R->Points()[0], L->Points()[2]);
    // At the last vertex of the only part there is nothing to cut off.
    auto E = Lines({{{0, 0}, {10, 0}}});
    EXPECT_EQ(E->SplitAt(TDPoint{10, 0}, 0.01), nullptr);
    EXPECT_EQ(E->PointCount(), 2);

    auto B = Lines({{{0, 0}, {10, 0}, {20, 0}}});
    B->BreakAtPoint(TDPoint{10, 0.001}, 0.01);  // near a middle vertex
    EXPECT_EQ(PartsOf(*B), (std::vector<int32_t>{2, 2}));
    B->BreakAtPoint(TDPoint{15, 0.001}, 0.01);  // near the middle of a segment
    EXPECT_EQ(PartsOf(*B), (std::vector<int32_t>{2, 2, 2}));
    EXPECT_NEAR(B->Points()[3].X, 15, 1e-9);

    auto I = Lines({{{0, 0}, {10, 0}}, {{5, -5}, {5, 5}}});
    I->InsertAtPoint(TDPoint{5, 0.001}, 0.01);  // the crossing point goes into both parts
    EXPECT_EQ(PartsOf(*I), (std::vector<int32_t>{3, 3}));
}

TEST(LinesNearParts, ConnectedParts) {
    auto L = Lines({{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {20, 10}}, {{50, 50}, {60, 50}}});
    TLinesCoordList Near(nullptr, 1e-6);
    L->GetNearParts(TDPoint{5, 0.1}, &Near, 0.5);
    EXPECT_EQ(Near.PartCount(), 3);
}

}  // namespace
