#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace line_buffer_test {

double Rel(double Got, double Want) { return std::abs(Got - Want) / Want; }

TEST(LineBuffer, AreasAgreeWithGeosWithinOnePercent) {
    const auto Cases = Read("line_buffer_cases.txt");
    ASSERT_GE(Cases.size(), 40u);
    int Areas = 0;
    for (const TCase& C : Cases) {
        std::unique_ptr<TLinesCoordList> L;
        if (C.Values.count("AREA")) {
            // An area buffers its ring outlines; its outer ring runs counter-clockwise, so its
            // left side is its inside.
            const auto& P = C.Points.at("L");
            L = MakeArea({TRing(P.begin(), P.end() - 1)});
            ASSERT_FALSE(static_cast<TAreaCoordList*>(L.get())->IsPartCW(0));
            ++Areas;
        } else {
            L = MakeLine({C.Points.at("L")});
        }
        const double R = C.Values.at("R");
        std::unique_ptr<TAreaCoordList> Both(L->CreateBuffer(R));
        std::unique_ptr<TAreaCoordList> Left(L->CreateBuffer(R, TBufferType::bufLeft));
        std::unique_ptr<TAreaCoordList> Right(L->CreateBuffer(R, TBufferType::bufRight));
        EXPECT_LT(Rel(Both->CalcArea(), C.Values.at("B")), 0.01) << "case " << C.Number;
        EXPECT_LT(Rel(Left->CalcArea(), C.Values.at("BL")), 0.01) << "case " << C.Number;
        EXPECT_LT(Rel(Right->CalcArea(), C.Values.at("BR")), 0.01) << "case " << C.Number;
    }
    EXPECT_GE(Areas, 10);
}

TEST(LineBuffer, TheCallersLineIsLeftAsItWas) {
    auto L = MakeLine({{{0, 0}, {5, 0.001}, {10, 0}}});
    std::unique_ptr<TAreaCoordList> B(L->CreateBuffer(1));
    std::unique_ptr<TAreaCoordList> S(L->CreateBuffer(1, TBufferType::bufLeft));
    EXPECT_EQ(L->PointCount(), 3);
    EXPECT_EQ(L->Points()[1].Y, 0.001);
}

TEST(LineBuffer, ShapesOfSimpleLines) {
    const double Pi = std::numbers::pi;
    // A two-point line: a rectangle with round ends (64-gon circles).
    const double Circle = 64 * std::sin(2 * Pi / 64) / 2;
    auto L = MakeLine({{{0, 0}, {10, 0}}});
    std::unique_ptr<TAreaCoordList> B(L->CreateBuffer(1));
    EXPECT_NEAR(B->CalcArea(), 20 + Circle, 1e-6);
    EXPECT_EQ(B->PartCount(), 1);
    // One side: the rectangle on that side and two quarter circles (16 steps each).
    const double Quarter = 16 * std::sin(Pi / 32) / 2;
    std::unique_ptr<TAreaCoordList> Left(L->CreateBuffer(1, TBufferType::bufLeft));
    EXPECT_NEAR(Left->CalcArea(), 10 + 2 * Quarter, 1e-6);
    EXPECT_GE(Left->BoundsRect().Top, -1e-9);
    // bufBoth given to the one-sided buffer buffers the right side.
    std::unique_ptr<TAreaCoordList> Both(L->CreateBuffer(1, TBufferType::bufBoth));
    EXPECT_NEAR(Both->CalcArea(), 10 + 2 * Quarter, 1e-6);
    EXPECT_LE(Both->BoundsRect().Bottom, 1e-9);
    // No points, no buffer.
    TLinesCoordList Empty(nullptr, 1e-9);
    EXPECT_EQ(Empty.CreateBuffer(1), nullptr);
    EXPECT_EQ(Empty.CreateBuffer(1, TBufferType::bufLeft), nullptr);
}

TEST(LineBuffer, RightAnglesTurnTheWayTheyTurn) {
    // An exact 90-degree left turn: the left side is the inner side, mitred, with no arc; the
    // right side gets the outer arc. A right turn mirrors it.
    const double Pi = std::numbers::pi;
    const double Quarter = 16 * std::sin(Pi / 32) / 2;
    auto LeftTurn = MakeLine({{{0, 0}, {10, 0}, {10, 10}}});
    std::unique_ptr<TAreaCoordList> Inner(LeftTurn->CreateBuffer(1, TBufferType::bufLeft));
    EXPECT_NEAR(Inner->CalcArea(), 19 + 2 * Quarter, 1e-6);
    std::unique_ptr<TAreaCoordList> Outer(LeftTurn->CreateBuffer(1, TBufferType::bufRight));
    EXPECT_NEAR(Outer->CalcArea(), 20 + 3 * Quarter, 1e-6);
    auto RightTurn = MakeLine({{{0, 0}, {10, 0}, {10, -10}}});
    std::unique_ptr<TAreaCoordList> Inner2(RightTurn->CreateBuffer(1, TBufferType::bufRight));
    EXPECT_NEAR(Inner2->CalcArea(), 19 + 2 * Quarter, 1e-6);
}

TEST(LineBuffer, ClosedRingGetsAJoinAtItsStartAndNoCaps) {
    // A counter-clockwise square: its left side is the inside band, its right side the outside
    // band with four round corners.
    const double Pi = std::numbers::pi;
    const double Quarter = 16 * std::sin(Pi / 32) / 2;
    auto L = MakeLine({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}});
    std::unique_ptr<TAreaCoordList> In(L->CreateBuffer(1, TBufferType::bufLeft));
    EXPECT_NEAR(In->CalcArea(), 100 - 64, 1e-6);
    std::unique_ptr<TAreaCoordList> Out(L->CreateBuffer(1, TBufferType::bufRight));
    EXPECT_NEAR(Out->CalcArea(), 40 + 4 * Quarter, 1e-6);
}

}  // namespace line_buffer_test
