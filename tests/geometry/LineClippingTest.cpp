#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/AreaCoordList.h"
#include "geometry/ClippedLinesCoordList.h"
#include "geometry/LinesCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace line_clipping_test {

std::unique_ptr<TAreaCoordList> Square(double X0, double Y0, double X1, double Y1) {
    return MakeArea({{{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}});
}

TEST(LineClipping, InsideAndOutsideLengthsEqualGeos) {
    const auto Cases = Read("line_clip_cases.txt");
    ASSERT_GE(Cases.size(), 300u);
    for (const TCase& C : Cases) {
        auto Area = MakeArea(C.Rings, 1e-12);
        auto In = MakeLine({C.Points.at("L")}, 1e-12);
        const double Total = In->CalcPerimeter();
        const bool Any = In->Clip(Area.get());
        const double Inside = Any ? In->CalcPerimeter() : 0;
        const double WantIn = C.Values.at("I"), WantOut = C.Values.at("O");
        EXPECT_EQ(Any, WantIn > 0) << "case " << C.Number;
        EXPECT_LE(std::abs(Inside - WantIn), 1e-9 * std::max(1.0, WantIn)) << "case " << C.Number;
        EXPECT_LE(std::abs(Total - Inside - WantOut), 1e-9 * std::max(1.0, WantOut)) << "case " << C.Number;
    }
}

TEST(LineClipping, ThroughOutsideAndInside) {
    auto A = Square(0, 0, 10, 10);
    // Through and out again: one part from the entry to the exit crossing.
    auto L = MakeLine({{{-5, 5}, {5, 5}, {15, 5}}});
    ASSERT_TRUE(L->Clip(A.get()));
    ASSERT_EQ(L->PartCount(), 1);
    EXPECT_EQ(L->PointCount(), 3);
    EXPECT_NEAR(L->Points()[0].X, 0, 1e-12);
    EXPECT_NEAR(L->Points()[2].X, 10, 1e-12);
    // Wholly outside: empty and false.
    auto Out = MakeLine({{{20, 20}, {30, 30}}});
    EXPECT_FALSE(Out->Clip(A.get()));
    EXPECT_EQ(Out->PointCount(), 0);
    // Wholly inside: unchanged.
    auto In = MakeLine({{{1, 1}, {2, 3}, {4, 4}}});
    ASSERT_TRUE(In->Clip(A.get()));
    EXPECT_EQ(In->PointCount(), 3);
    // A line touching a corner from outside stays outside; one crossing at a vertex of its own
    // is cut there without an extra point.
    auto Touch = MakeLine({{{-5, 5}, {0, 10}, {5, 15}}});
    EXPECT_FALSE(Touch->Clip(A.get()));
    auto AtVertex = MakeLine({{{-5, 5}, {0, 5}, {5, 5}}});
    ASSERT_TRUE(AtVertex->Clip(A.get()));
    EXPECT_EQ(AtVertex->PointCount(), 2);
    EXPECT_EQ(AtVertex->Points()[0].X, 0);
}

// A segment reaching far beyond the clipper, where its cell number in the clipper's grid is
// beyond the 32-bit range, is still cut where it leaves the clipper.
TEST(LineClipping, SegmentsReachingFarBeyondTheClipperAreCut) {
    auto A = Square(0, 0, 1, 1);
    struct TCase {
        TDPoint From, To, InsideEnd;
    } Cases[] = {
        {{0.5, 0.5}, {1e10, 0.5}, {1, 0.5}},
        {{0.5, 0.5}, {-1e10, 0.5}, {0, 0.5}},
        {{0.5, 0.5}, {0.5, 1e12}, {0.5, 1}},
        {{0.25, 0.25}, {1e10, 1e10}, {1, 1}},
    };
    for (const TCase& C : Cases) {
        auto L = MakeLine({{C.From, C.To}});
        ASSERT_TRUE(L->Clip(A.get())) << C.To.X << " " << C.To.Y;
        ASSERT_EQ(L->PointCount(), 2) << C.To.X << " " << C.To.Y;
        EXPECT_EQ(L->Points()[0], C.From);
        EXPECT_NEAR(L->Points()[1].X, C.InsideEnd.X, 1e-9) << C.To.X << " " << C.To.Y;
        EXPECT_NEAR(L->Points()[1].Y, C.InsideEnd.Y, 1e-9) << C.To.X << " " << C.To.Y;
    }
}

TEST(LineClipping, IntersectionsWithOtherLines) {
    auto A = MakeLine({{{0, 0}, {10, 0}}});
    // Touching end to end only: no intersection.
    auto B = MakeLine({{{10, 0}, {20, 5}}});
    EXPECT_FALSE(A->IntersectsWith(B.get(), 0.1, nullptr));
    // A dangling end stopping short of the other line's middle within the tolerance meets it,
    // and the crossing with the extended end is collected.
    auto C = MakeLine({{{5, 5}, {5, 0.05}}});
    TCoordList Found(nullptr, 1e-9);
    EXPECT_TRUE(A->IntersectsWith(C.get(), 0.1, &Found));
    ASSERT_EQ(Found.PointCount(), 1);
    EXPECT_NEAR(Found.Points()[0].X, 5, 1e-12);
    EXPECT_NEAR(Found.Points()[0].Y, 0, 1e-12);
    // A plain crossing.
    auto D = MakeLine({{{3, -3}, {3, 3}}});
    EXPECT_TRUE(A->IntersectsWith(D.get(), 0, nullptr));
}

TEST(LineClipping, SelfIntersectionsRespectTheMinimumAngle) {
    // Crossing itself at a right angle: one crossing, collected once.
    auto L = MakeLine({{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, -5}}});
    TCoordList Found(nullptr, 1e-9);
    EXPECT_TRUE(L->IntersectsWithSelf(0, &Found));
    ASSERT_EQ(Found.PointCount(), 1);
    EXPECT_NEAR(Found.Points()[0].X, 5, 1e-12);
    // A crossing at about 5 degrees does not count.
    const double T = std::tan(5 * M_PI / 180);
    auto Flat = MakeLine({{{0, 0}, {10, 0}}, {{0, -0.2}, {10, 10 * T - 0.2}}});
    TCoordList None(nullptr, 1e-9);
    EXPECT_FALSE(Flat->IntersectsWithSelf(0, &None));
    // Segments of consecutive parts are paired.
    auto Parts = MakeLine({{{0, 0}, {10, 0}}, {{5, -5}, {5, 5}}});
    EXPECT_TRUE(Parts->IntersectsWithSelf(0, nullptr));
}

TEST(LineClipping, ClippedListFlagsEntryAndExit) {
    TClippedLinesCoordList C(nullptr, 1e-9);
    C.SetClipRect(TDRect(0, 0, 10, 10));
    C.BeginPart();
    C.PutPoint({-5, 5});
    C.PutPoint({15, 5});
    C.EndPart();
    ASSERT_EQ(C.PartCount(), 1);
    ASSERT_EQ(C.PointCount(), 2);
    EXPECT_EQ(C.Flags()[0], 2);
    EXPECT_EQ(C.Flags()[1], 3);
    EXPECT_EQ(C.Points()[0].X, 0);
    EXPECT_EQ(C.Points()[1].X, 10);
    // Bounds and centroid of the visible piece.
    auto L = MakeLine({{{-10, 5}, {20, 5}}});
    const TDRect B = L->GetBoundsRectInside(TDRect(0, 0, 10, 10));
    EXPECT_EQ(B.Left, 0);
    EXPECT_EQ(B.Right, 10);
    TDPoint P;
    ASSERT_TRUE(L->CalcCentroidInside(TDRect(0, 0, 10, 10), P));
    EXPECT_NEAR(P.X, 5, 1e-12);
    EXPECT_FALSE(L->CalcCentroidInside(TDRect(0, 20, 10, 30), P));
}

TEST(LineClipping, PartsByRectangle) {
    const TDRect R(0, 0, 10, 10);
    auto L = MakeLine({{{1, 1}, {2, 2}}, {{5, 5}, {15, 5}}, {{-5, 5}, {15, 6}}, {{20, 20}, {30, 30}}});
    TLinesCoordList Strict(nullptr, 1e-9), Loose(nullptr, 1e-9);
    Strict.AddBoundedPoints(L.get(), R, false, false);
    EXPECT_EQ(Strict.PartCount(), 1);
    Loose.AddBoundedPoints(L.get(), R, false, true);
    EXPECT_EQ(Loose.PartCount(), 3);
    TCoordList NotLines(nullptr, 1e-9);
    EXPECT_THROW(Strict.AddBoundedPoints(&NotLines, R, false, false), Exception);
    // The pieces in and around the rectangle: a far part gives nothing.
    std::unique_ptr<TCoordList> In(L->GetInsidePoints(R));
    auto* Lines = dynamic_cast<TLinesCoordList*>(In.get());
    ASSERT_NE(Lines, nullptr);
    EXPECT_EQ(Lines->PartCount(), 3);
    // The cell grid marks the cells a diagonal passes through.
    auto D = MakeLine({{{0.5, 0.5}, {2.5, 2.5}}});
    const TGridArray G = D->GetGridCells(1);
    // Sides aligned outward to 0 and 3: (3 - 0) / 1 + 1 rows and columns.
    ASSERT_EQ(G.size(), 4u);
    ASSERT_EQ(G[0].size(), 4u);
    EXPECT_TRUE(G[0][0] && G[1][1] && G[2][2]);
    EXPECT_FALSE(G[0][2] || G[2][0]);
}

TEST(LineClipping, DisjointPartsGroupCrossingParts) {
    // Two crossing parts form one group although no end meets the other; a third part far
    // away is its own; a part meeting two groups joins them.
    auto L = MakeLine({{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, {{50, 50}, {60, 50}}, {{100, 0}, {110, 0}},
                       {{60, 50}, {100, 0}}});
    std::unique_ptr<TPartList> G(L->GetDisjointParts(false));
    ASSERT_EQ(G->Count(), 2);
    EXPECT_EQ(static_cast<TLinesCoordList*>(G->GetItem(0))->PartCount(), 2);
    EXPECT_EQ(static_cast<TLinesCoordList*>(G->GetItem(1))->PartCount(), 3);
}

}  // namespace line_clipping_test
