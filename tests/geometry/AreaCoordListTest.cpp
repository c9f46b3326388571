#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/CoordMeasure.h"
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

using namespace tarvik;

namespace area_test {

using TRing = std::vector<TDPoint>;

TRing Square(double X0, double Y0, double X1, double Y1) { return {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}; }
TRing Reversed(TRing R) { return TRing(R.rbegin(), R.rend()); }

std::unique_ptr<TAreaCoordList> Area(const std::vector<TRing>& Rings, double Accuracy = 1e-9) {
    auto A = std::make_unique<TAreaCoordList>(nullptr, Accuracy);
    for (const TRing& R : Rings) {
        A->BeginPart();
        for (const TDPoint& P : R) A->PutPoint(P, 0);
        A->EndPart();
    }
    return A;
}

TRing RingOf(TAreaCoordList& A, int32_t K) {
    const int32_t S = A.GetPointIndex(K);
    return TRing(A.Points() + S, A.Points() + S + A.GetPart(K));
}

bool IsClosed(const TRing& R) { return R.size() >= 3 && R.front() == R.back(); }

TEST(AreaBuilding, RingsStayClosedWhileDigitized) {
    TAreaCoordList A(nullptr, 1e-9);
    A.BeginPart();
    A.PutXY(0, 0, 0);
    EXPECT_EQ(A.PointCount(), 2);  // stored as first and closing point
    A.PutXY(0, 0, 0);
    EXPECT_EQ(A.PointCount(), 2);
    A.PutXY(10, 0, 0);
    A.PutTempXY(10, 10);
    EXPECT_EQ(A.PointCount(), 4);
    A.PutTempXY(0, 0);  // onto the closing point: the provisional point goes
    EXPECT_EQ(A.PointCount(), 3);
    A.PutTempXY(10, 10);
    A.PutXY(10, 10, 0);  // made permanent
    A.PutXY(0, 10, 0);
    A.PutXY(0, 0, 0);    // the first point again
    A.EndPart();
    ASSERT_EQ(A.PartCount(), 1);
    EXPECT_EQ(RingOf(A, 0), (TRing{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
    EXPECT_DOUBLE_EQ(A.CalcArea(), 100);

    TAreaCoordList One(nullptr, 1e-9);
    One.BeginPart();
    One.PutXY(1, 1, 0);
    One.EndPart();
    EXPECT_EQ(One.PartCount(), 0);
    EXPECT_EQ(One.PointCount(), 0);
}

TEST(AreaBuilding, IslandAndNonIslandEndsAndUndo) {
    TAreaCoordList A(nullptr, 1e-9);
    A.BeginPart();
    for (const TDPoint& P : Square(0, 0, 4, 4)) A.PutPoint(P, 0);
    A.EndIsland();
    EXPECT_TRUE(A.IsPartCW(0));
    A.BeginPart();
    for (const TDPoint& P : Reversed(Square(0, 0, 4, 4))) A.PutPoint(P, 0);
    A.PutTempXY(2, 9);  // a pending rubber band must not survive the turn
    A.EndNonIsland();
    EXPECT_FALSE(A.IsPartCW(1));
    EXPECT_EQ(A.GetPart(1), 5);
    EXPECT_TRUE(IsClosed(RingOf(A, 1)));
    // Undo takes points back before the closing point; a ring below three stored points goes.
    A.UnPutPoint();
    EXPECT_EQ(A.GetPart(1), 4);
    EXPECT_TRUE(IsClosed(RingOf(A, 1)));
    A.UnPutPoint();
    EXPECT_EQ(A.GetPart(1), 3);
    A.UnPutPoint();
    EXPECT_EQ(A.PartCount(), 1);
}

TEST(AreaEditing, EditsKeepRingsClosed) {
    auto A = Area({Square(0, 0, 4, 4), Square(10, 10, 12, 12)});
    // A new first point becomes the closing point too and stays inside its ring.
    A->InsertPoint(0, TDPoint{-1, -1});
    EXPECT_EQ(RingOf(*A, 0), (TRing{{-1, -1}, {0, 0}, {4, 0}, {4, 4}, {0, 4}, {-1, -1}}));
    EXPECT_EQ(RingOf(*A, 1), (TRing{{10, 10}, {12, 10}, {12, 12}, {10, 12}, {10, 10}}));
    A->InsertPoint(6, TDPoint{11, 9});  // first point of the second ring
    EXPECT_EQ(A->GetPart(1), 6);
    EXPECT_TRUE(IsClosed(RingOf(*A, 1)));
    EXPECT_EQ(A->PointCount(), 12);
    A->SetPoint(0, TDPoint{-2, -2});
    EXPECT_TRUE(IsClosed(RingOf(*A, 0)));
    A->DeletePoint(0);
    EXPECT_EQ(RingOf(*A, 0), (TRing{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}));
    A->DeletePoint(4);  // the closing point: the first point goes instead
    EXPECT_EQ(RingOf(*A, 0), (TRing{{4, 0}, {4, 4}, {0, 4}, {4, 0}}));
    A->InsertPointAfter(3, TDPoint{2, -1});  // after a closing point: before it
    EXPECT_EQ(RingOf(*A, 0), (TRing{{4, 0}, {4, 4}, {0, 4}, {2, -1}, {4, 0}}));
    A->DeletePoint(1);
    A->DeletePoint(1);
    EXPECT_EQ(A->GetPart(0), 3);
    A->DeletePoint(1);  // a ring of three stored points goes whole
    EXPECT_EQ(A->PartCount(), 1);
}

TEST(AreaMeasures, SquareWithIslandAndShapes) {
    auto A = Area({Square(0, 0, 2, 2) /* island first */, Square(-4, -4, 6, 6)});
    A->CheckIslands();
    ASSERT_EQ(A->PartCount(), 2);
    EXPECT_DOUBLE_EQ(A->CalcArea(), 96);
    EXPECT_DOUBLE_EQ(A->CalcPartArea(0), -100);  // the outer ring, counter-clockwise
    EXPECT_DOUBLE_EQ(A->CalcPartArea(1), 4);
    EXPECT_FALSE(A->PointInArea(TDPoint{1, 1}));  // in the island
    EXPECT_TRUE(A->PointInArea(TDPoint{-1, -1}));
    bool OnEdge;
    EXPECT_TRUE(A->PointInArea2(2, 1, OnEdge, -1));
    EXPECT_TRUE(OnEdge);
    EXPECT_FALSE(A->PointInArea2(1, 1, OnEdge, -1));
    EXPECT_TRUE(A->PointInArea2(1, 1, OnEdge, 1));  // the island ignored

    TAreaCoordList C(nullptr, 1e-9);
    C.DrawCircle(TDPoint{0, 0}, 1, 5);
    EXPECT_EQ(C.GetPart(0), 17);
    EXPECT_FALSE(C.IsPartCW(0));
    C.Clear();
    C.DrawCircle(TDPoint{0, 0}, 1, 5000);
    EXPECT_EQ(C.GetPart(0), 1025);
    TAreaCoordList R(nullptr, 1e-9);
    R.DrawRectangle(TDPoint{0, 0}, TDPoint{10, 0}, 1, TBufferType::bufLeft);
    EXPECT_NEAR(R.CalcArea(), 10, 1e-9);
    EXPECT_NEAR(R.BoundsRect().Bottom, 1, 1e-12);  // the left of an eastward way is north
}

// A coordinate system in which every length is three plane units long, and whose display
// degrees run clockwise from north; it counts the calls that reach it.
class TStretchedMeasure : public ICoordMeasure {
public:
    static constexpr double K = 3;
    int Calls = 0;
    double GetDistance(double X1, double Y1, double X2, double Y2, bool) override {
        ++Calls;
        return K * std::hypot(X2 - X1, Y2 - Y1);
    }
    double GetDirection(double X1, double Y1, double X2, double Y2, bool) override {
        ++Calls;
        return std::atan2(Y2 - Y1, X2 - X1);
    }
    void GetCoordinate1(double X, double Y, double D, double Dir, double& CX, double& CY, bool) override {
        ++Calls;
        CX = X + D / K * std::cos(Dir);
        CY = Y + D / K * std::sin(Dir);
    }
    void GetCoordinate2(double X, double Y, double DX, double DY, double& CX, double& CY, bool) override {
        ++Calls;
        CX = X + DX / K;
        CY = Y + DY / K;
    }
    double GetArea(double X1, double Y1, double X2, double Y2, double X3, double Y3, bool) override {
        ++Calls;
        return -K * K * ((X2 - X1) * (Y3 - Y1) - (X3 - X1) * (Y2 - Y1)) / 2;
    }
    double GetDistanceToLine(double X, double Y, double X1, double Y1, double X2, double Y2, bool) override {
        ++Calls;
        return K * DistanceToSegment(X, Y, X1, Y1, X2, Y2);
    }
    double DegToRad(double A) const override { return (90 - A) * M_PI / 180; }
};

// Lists measure only through the measure of their coordinate system, never in the plane
// behind its back; geometry needs no coordinate-system class for that.
TEST(AreaMeasures, ThroughTheCoordinateSystemMeasure) {
    TStretchedMeasure M;
    TAreaCoordList A(&M, 1e-9);
    A.BeginPart();
    for (const TDPoint& P : Square(0, 0, 2, 2)) A.PutPoint(P, 0);
    A.EndPart();
    EXPECT_DOUBLE_EQ(A.CalcArea(), 4 * M.K * M.K);
    EXPECT_DOUBLE_EQ(A.CalcPerimeter(), 8 * M.K);
    EXPECT_GT(M.Calls, 0);
    // A circle of radius 3 system units is one plane unit wide; its first point lies where the
    // system's display angle 0 points (north here).
    TAreaCoordList C(&M, 1e-9);
    C.DrawCircle(TDPoint{10, 10}, 3, 16);
    ASSERT_EQ(C.GetPart(0), 17);
    EXPECT_NEAR(C.GetPoint(0).X, 10, 1e-12);
    EXPECT_NEAR(C.GetPoint(0).Y, 11, 1e-12);
    const TDRect B = C.BoundsRect();
    EXPECT_NEAR(B.Right - B.Left, 2, 1e-12);
}

// Rings given in any order come out nested depth first, oriented by depth.
TEST(RingNesting, TableOfArrangements) {
    const TRing A = Square(0, 0, 30, 30), B = Square(5, 5, 25, 25), C = Square(10, 10, 20, 20);
    const TRing D = Square(100, 0, 130, 30), E = Square(110, 10, 120, 20);
    const TRing F = Square(0, 0, 20, 20), G = Square(10, 0, 30, 20), H = Square(12, 5, 18, 15);
    struct {
        const char* Name;
        std::vector<TRing> In;
        std::vector<TRing> Out;  // as sets of corners, in output order
        std::vector<bool> CW;
    } Cases[] = {
        {"three nested, shuffled", {C, A, B}, {A, B, C}, {false, true, false}},
        {"two outers with islands", {E, A, D, B}, {A, B, D, E}, {false, true, false, true}},
        {"inside two overlapping outers", {F, G, H}, {F, G, H}, {false, false, false}},
        {"identical rings", {A, A}, {A, A}, {false, false}},
        {"touching along an edge", {Square(0, 0, 10, 10), Square(0, 2, 5, 8)}, {Square(0, 0, 10, 10), Square(0, 2, 5, 8)}, {false, true}},
        // Along the outer ring's largest Y and X: the box tests there must still count it.
        {"touching at the top", {Square(2, 5, 4, 10), Square(0, 0, 10, 10)}, {Square(0, 0, 10, 10), Square(2, 5, 4, 10)}, {false, true}},
        {"touching at the right", {Square(0, 0, 10, 10), Square(6, 2, 10, 4)}, {Square(0, 0, 10, 10), Square(6, 2, 10, 4)}, {false, true}},
    };
    for (const auto& T : Cases) {
        SCOPED_TRACE(T.Name);
        std::vector<TRing> In;
        for (size_t I = 0; I < T.In.size(); ++I) In.push_back(I % 2 ? Reversed(T.In[I]) : T.In[I]);
        auto L = Area(In);
        L->CheckIslands();
        ASSERT_EQ(L->PartCount(), int32_t(T.Out.size()));
        for (int32_t K = 0; K < L->PartCount(); ++K) {
            const TDRect Want = [&] {
                TAreaCoordList X(nullptr, 1e-9);
                X.BeginPart();
                for (const TDPoint& P : T.Out[K]) X.PutPoint(P, 0);
                X.EndPart();
                return X.BoundsRect();
            }();
            TAreaCoordList Got(nullptr, 1e-9);
            Got.TLinesCoordList::AddPartialPoints(L.get(), L->GetPointIndex(K), L->GetPointIndex(K) + L->GetPart(K) - 1);
            EXPECT_EQ(Got.BoundsRect(), Want) << "ring " << K;
            EXPECT_EQ(L->IsPartCW(K), T.CW[K]) << "ring " << K;
        }
    }
}

// Independent even-odd test (W. R. Franklin's crossing rule) over the stored rings.
bool EvenOdd(const std::vector<TRing>& Rings, double X, double Y) {
    bool C = false;
    for (const TRing& R : Rings)
        for (size_t I = 0, J = R.size() - 1; I < R.size(); J = I++)
            if (((R[I].Y > Y) != (R[J].Y > Y)) && (X < (R[J].X - R[I].X) * (Y - R[I].Y) / (R[J].Y - R[I].Y) + R[I].X))
                C = !C;
    return C;
}

TEST(AreaContainment, AgreesWithEvenOddOnAGrid) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> U(0, 1);
    for (int Trial = 0; Trial < 20; ++Trial) {
        // A star with a star-shaped island, entered in either orientation.
        std::vector<TRing> Rings(2);
        for (int I = 0; I < 24; ++I) {
            const double T = 2 * M_PI * I / 24;
            const double R0 = 6 + 4 * U(Rng), R1 = 1 + 2 * U(Rng);
            Rings[0].push_back({R0 * std::cos(T), R0 * std::sin(T)});
            Rings[1].push_back({R1 * std::cos(-T), R1 * std::sin(-T)});
        }
        if (Trial % 2) Rings[0] = Reversed(Rings[0]);
        auto A = Area(Rings);
        A->CheckIslands();
        for (double X = -11; X <= 11; X += 0.37)
            for (double Y = -11; Y <= 11; Y += 0.41) {
                bool OnEdge;
                const bool Got = A->PointInArea(TDPoint{X, Y});
                const bool Got2 = A->PointInArea2(X, Y, OnEdge, -1);
                if (OnEdge) continue;
                const bool Want = EvenOdd(Rings, X, Y);
                ASSERT_EQ(Got, Want) << X << " " << Y;
                ASSERT_EQ(Got2, Want) << X << " " << Y;
            }
    }
}

TEST(AreaContainment, RingTouchingTheContainersExtremesIsInside) {
    // touching the top and the right edge of the container, where the box test is tightest
    const auto Outer = Area({Square(0, 0, 10, 10)});
    for (const TRing& R : {Square(2, 5, 4, 10), Square(5, 2, 10, 4), Square(0, 0, 3, 3)}) {
        const auto Inner = Area({R});
        EXPECT_TRUE(Inner->IsInsidePolygon(Outer.get(), 0)) << R[0].X << "," << R[0].Y;
    }
    const auto Beyond = Area({Square(2, 5, 4, 10.001)});
    EXPECT_FALSE(Beyond->IsInsidePolygon(Outer.get(), 0));
}

TEST(AreaPieces, SplitsAndRecords) {
    auto A = Area({Square(0, 0, 10, 10), Square(2, 2, 4, 4)});
    A->CheckIslands();
    struct {
        TSplitIslands Mode;
        int32_t Pieces;
    } Cases[] = {{TSplitIslands::siSkipIslands, 1},
                 {TSplitIslands::siToSurface, 2},
                 {TSplitIslands::siKeepIslands, 2},
                 {TSplitIslands::siKeepIslandsInternal, 1}};
    for (const auto& C : Cases) {
        std::unique_ptr<TPartList> P(A->SplitParts(C.Mode));
        EXPECT_EQ(P->Count(), C.Pieces) << int(C.Mode);
        if (C.Mode == TSplitIslands::siToSurface) {
            for (int I = 0; I < P->Count(); ++I) EXPECT_FALSE(static_cast<TAreaCoordList*>(P->GetItem(I))->IsPartCW(0));
        }
    }
    // An island ahead of its outer ring becomes an outer ring of its own.
    auto Early = Area({Reversed(Square(2, 2, 4, 4)), Square(0, 0, 10, 10)});
    std::unique_ptr<TPartList> E(Early->SplitParts(TSplitIslands::siKeepIslandsInternal));
    ASSERT_EQ(E->Count(), 2);
    EXPECT_FALSE(static_cast<TAreaCoordList*>(E->GetItem(0))->IsPartCW(0));

    // Components: touching squares are one, separate ones two (one polygon per component).
    auto Touch = Area({Square(0, 0, 1, 1), Square(1, 0, 2, 1)});
    std::unique_ptr<TPartList> T(Touch->GetDisjointParts(false));
    EXPECT_EQ(T->Count(), 1);
    auto Apart = Area({Square(0, 0, 1, 1), Square(5, 0, 6, 1)});
    TWKBFeature W;
    Apart->SaveToWKB(W);
    EXPECT_EQ(W.FeatureType, 2);
    ASSERT_EQ(W.CoordinateCount, 10);
    EXPECT_EQ(W.Coordinates[4].Flags, 1);
    EXPECT_EQ(W.Coordinates[5].Flags, 0);  // a new polygon, not an island
    EXPECT_EQ(W.Coordinates[9].Flags, 3);
    A->SaveToWKB(W);
    EXPECT_EQ(W.Coordinates[5].Flags, 2);  // the island continues its polygon
    TAreaCoordList Back(nullptr, 1e-9);
    Back.LoadFromWKB(W);
    ASSERT_EQ(Back.PointCount(), A->PointCount());
    for (int32_t I = 0; I < A->PointCount(); ++I) EXPECT_EQ(Back.Points()[I], A->Points()[I]);
}

TEST(AreaErrors, MessagesAndUnexpectedStates) {
    TAreaCoordList A(nullptr, 1e-9);
    try {
        A.AddPoints(nullptr, false);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Cannot add a nil to a TAreaCoordList");
    }
    TLinesCoordList L(nullptr, 1e-9);
    L.BeginPart();
    for (const TDPoint& P : Square(0, 0, 1, 1)) L.PutPoint(P, 0);
    L.EndPart();
    A.AddPoints(&L, false);  // a line part becomes a closed ring
    EXPECT_EQ(A.GetPart(0), 5);
}

}  // namespace
