#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "LineOpsFixtures.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"

using namespace tarvik;
using namespace tarvik::line_ops_fixtures;

namespace tarvik::line_buffer_test {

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

// The buffer as the union of one simple piece per segment: the segment's rectangle with the
// outer wedge of the join at its far end (on the 64-step circle's vertices), a 64-step circle at
// each end of each part, all united in one pass. Runs of segments drawn as one outline must
// give the same area and the same number of rings.
std::unique_ptr<TAreaCoordList> BufferBySegments(TLinesCoordList& Given, double R) {
    TLinesCoordList Line(nullptr, Given.Accuracy());
    Line.Assign(&Given);
    Line.GeneralizeDouglas(R / 100);
    auto Out = std::make_unique<TAreaCoordList>(nullptr, Given.Accuracy());
    const double Pi = std::numbers::pi, Step = 2 * Pi / 64;
    auto At = [&](const TDPoint& P, double Dir) { return TDPoint{P.X + R * std::cos(Dir), P.Y + R * std::sin(Dir)}; };
    const TDPoint* Q = Line.Points();
    if (Line.PartCount() == 0) Out->DrawCircle(Q[0], R, 64);
    int32_t First = 0;
    for (int32_t Part = 0; Part < Line.PartCount(); ++Part) {
        const int32_t N = Line.Parts()[Part];
        Out->DrawCircle(Q[First], R, 64);
        for (int32_t K = First; K + 1 < First + N; ++K) {
            const double In = std::atan2(Q[K + 1].Y - Q[K].Y, Q[K + 1].X - Q[K].X);
            std::vector<TDPoint> Ring{At(Q[K], In - Pi / 2), At(Q[K + 1], In - Pi / 2)};
            if (K + 2 < First + N) {
                const double Out2 = std::atan2(Q[K + 2].Y - Q[K + 1].Y, Q[K + 2].X - Q[K + 1].X);
                const double Turn = std::remainder(Out2 - In, 2 * Pi);
                if (std::abs(Turn) > 1e-12) {
                    const double From = Turn > 0 ? In - Pi / 2 : Out2 + Pi / 2, To = From + std::abs(Turn);
                    Ring.push_back(At(Q[K + 1], From));
                    for (double A = (std::floor(From / Step) + 1) * Step; A < To - 1e-9; A += Step)
                        if (A > From + 1e-9) Ring.push_back(At(Q[K + 1], A));
                    Ring.push_back(At(Q[K + 1], To));
                }
            }
            Ring.push_back(At(Q[K + 1], In + Pi / 2));
            Ring.push_back(At(Q[K], In + Pi / 2));
            Out->BeginPart();
            for (const TDPoint& P : Ring) Out->PutPoint(P, 0);
            Out->EndPart();
        }
        if (N >= 2) Out->DrawCircle(Q[First + N - 1], R, 64);
        First += N;
    }
    Out->UniteRings();
    return Out;
}

// A random walk of N steps of Length, turning by up to MaxTurn each step.
std::vector<TDPoint> Wander(int N, double Length, double MaxTurn, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<double> U(-1, 1);
    std::vector<TDPoint> P{{0, 0}};
    double A = 0;
    for (int I = 0; I < N; ++I) {
        A += MaxTurn * U(Rng);
        const double L = Length * (0.5 + 0.5 * std::abs(U(Rng)));
        P.push_back({P.back().X + L * std::cos(A), P.back().Y + L * std::sin(A)});
    }
    return P;
}

TEST(LineBuffer, RunsOfSegmentsGiveTheUnionOfTheirPieces) {
    struct TShape {
        const char* Name;
        std::vector<std::vector<TDPoint>> Parts;
        double R;
    };
    std::vector<TDPoint> Arc, Spiral, Coil;
    for (int I = 0; I <= 40; ++I) Arc.push_back({10 * std::cos(I * 0.05), 10 * std::sin(I * 0.05)});
    // Tighter than the radius towards its middle: the inner side folds.
    for (int I = 0; I <= 60; ++I)
        Spiral.push_back({(8 - 0.12 * I) * std::cos(I * 0.2), (8 - 0.12 * I) * std::sin(I * 0.2)});
    // Gentle everywhere but coming round onto itself: the second turn lies within the radius of
    // the first.
    for (int I = 0; I <= 150; ++I)
        Coil.push_back({(6 - 0.015 * I) * std::cos(I * 0.06), (6 - 0.015 * I) * std::sin(I * 0.06)});
    // Map coordinates of a projected system: the checks of a run work on differences.
    std::vector<TDPoint> Far = Wander(200, 0.6, 0.3, 11);
    for (TDPoint& P : Far) P = {P.X + 3e5, P.Y + 5e6};
    const std::vector<TShape> Shapes{
        {"straight", {{{0, 0}, {3, 0}, {6, 0}, {10, 0}}}, 1},
        {"zig-zag over itself", {{{0, 0}, {10, 0.5}, {0, 1}, {10, 1.5}, {0, 2}, {10, 2.5}}}, 1},
        {"closed ring", {{{0, 0}, {10, 0}, {10, 10}, {5, 12}, {0, 10}, {0, 0}}}, 1.5},
        {"repeated points", {{{1, 1}, {1, 1}, {1, 1}}}, 1},
        {"repeated points inside a line", {{{0, 0}, {2, 0.1}, {2, 0.1}, {4, 0.3}, {6, 0.6}}}, 1},
        {"gentle arc", {Arc}, 2},
        {"gentle arc, wide", {Arc}, 12},
        {"tightening spiral", {Spiral}, 1.5},
        {"coil", {Coil}, 1.5},
        {"two parts crossing", {{{0, 0}, {5, 0.2}, {10, 0.6}}, {{5, -5}, {5.3, 0}, {5.2, 5}}}, 1},
        {"wandering", {Wander(400, 1, 0.25, 7)}, 2},
        {"wandering tightly", {Wander(300, 0.5, 0.6, 8)}, 1},
        {"wandering widely", {Wander(300, 1, 0.1, 9)}, 6},
        {"far from the origin", {Far}, 0.5},
        // Corners where a rectangle's inner corner passes its short neighbour.
        {"wandering, short steps", {Wander(60, 0.2, 0.29, 266)}, 1.1},
        {"wandering, sharp turns", {Wander(60, 1.1, 0.77, 248)}, 2.7},
    };
    for (const TShape& S : Shapes) {
        auto L = MakeLine(S.Parts);
        std::unique_ptr<TAreaCoordList> Got(L->CreateBuffer(S.R));
        std::unique_ptr<TAreaCoordList> Want = BufferBySegments(*L, S.R);
        ASSERT_NE(Got, nullptr) << S.Name;
        EXPECT_NEAR(Got->CalcArea(), Want->CalcArea(), 1e-9 * Want->CalcArea()) << S.Name;
        EXPECT_EQ(Got->PartCount(), Want->PartCount()) << S.Name;
    }
}

}  // namespace tarvik::line_buffer_test
