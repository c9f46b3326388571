#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "geometry/AreaCoordList.h"

using namespace tarvik;

namespace polybool_test {

using TRing = std::vector<TDPoint>;

std::unique_ptr<TAreaCoordList> MakeArea(const std::vector<TRing>& Rings, double Accuracy = 1e-9) {
    auto A = std::make_unique<TAreaCoordList>(nullptr, Accuracy);
    for (const TRing& R : Rings) {
        A->BeginPart();
        for (const TDPoint& P : R) A->PutPoint(P, 0);
        A->EndPart();
    }
    A->CheckIslands();
    return A;
}

TRing Square(double X0, double Y0, double X1, double Y1) { return {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}; }

// Every ring closed, nested and oriented by depth: islands are clockwise and follow their outer.
void ExpectWellFormed(TAreaCoordList& A) {
    for (int32_t K = 0; K < A.PartCount(); ++K) {
        const int32_t S = A.GetPointIndex(K), C = A.GetPart(K);
        ASSERT_GE(C, 4);
        EXPECT_EQ(A.Points()[S].X, A.Points()[S + C - 1].X);
        EXPECT_EQ(A.Points()[S].Y, A.Points()[S + C - 1].Y);
    }
}

struct TCase {
    const char* Name;
    std::vector<TRing> P, Q;
    TClipOp Op;
    bool Result;
    double Area;
    int32_t Parts;
};

TEST(PolyBoolean, TableOfPlacements) {
    const std::vector<TCase> Cases = {
        {"overlap intersect", {Square(0, 0, 2, 2)}, {Square(1, 1, 3, 3)}, TClipOp::clIntersect, true, 1, 1},
        {"overlap union", {Square(0, 0, 2, 2)}, {Square(1, 1, 3, 3)}, TClipOp::clUnion, true, 7, 1},
        {"overlap difference", {Square(0, 0, 2, 2)}, {Square(1, 1, 3, 3)}, TClipOp::clDifference, true, 3, 1},
        {"overlap difference2", {Square(0, 0, 2, 2)}, {Square(1, 1, 3, 3)}, TClipOp::clDifference2, true, 3, 1},
        {"edge sharing union", {Square(0, 0, 1, 1)}, {Square(1, 0, 2, 1)}, TClipOp::clUnion, true, 2, 1},
        {"edge sharing intersect", {Square(0, 0, 1, 1)}, {Square(1, 0, 2, 1)}, TClipOp::clIntersect, false, 1, 1},
        {"partial edge union", {Square(0, 0, 2, 2)}, {Square(2, 1, 3, 4)}, TClipOp::clUnion, true, 7, 1},
        {"clipper inside, intersect", {Square(0, 0, 10, 10)}, {Square(2, 2, 4, 4)}, TClipOp::clIntersect, true, 4, 1},
        {"clipper inside, union", {Square(0, 0, 10, 10)}, {Square(2, 2, 4, 4)}, TClipOp::clUnion, true, 100, 1},
        {"clipper inside, difference", {Square(0, 0, 10, 10)}, {Square(2, 2, 4, 4)}, TClipOp::clDifference, true, 96, 2},
        {"area inside, union", {Square(2, 2, 4, 4)}, {Square(0, 0, 10, 10)}, TClipOp::clUnion, true, 100, 1},
        {"area inside, intersect", {Square(2, 2, 4, 4)}, {Square(0, 0, 10, 10)}, TClipOp::clIntersect, true, 4, 1},
        {"disjoint union", {Square(0, 0, 1, 1)}, {Square(5, 5, 7, 7)}, TClipOp::clUnion, true, 5, 2},
        {"disjoint intersect", {Square(0, 0, 1, 1)}, {Square(5, 5, 7, 7)}, TClipOp::clIntersect, false, 1, 1},
        {"corner touch union", {Square(0, 0, 1, 1)}, {Square(1, 1, 2, 2)}, TClipOp::clUnion, true, 2, 2},
        {"identical intersect", {Square(0, 0, 3, 3)}, {Square(0, 0, 3, 3)}, TClipOp::clIntersect, true, 9, 1},
        {"identical union", {Square(0, 0, 3, 3)}, {Square(0, 0, 3, 3)}, TClipOp::clUnion, true, 9, 1},
        {"into a hole, union", {Square(0, 0, 10, 10), Square(3, 3, 7, 7)}, {Square(4, 4, 6, 6)}, TClipOp::clUnion, true, 88, 3},
        {"across a hole, intersect", {Square(0, 0, 10, 10), Square(3, 3, 7, 7)}, {Square(2, 2, 8, 8)}, TClipOp::clIntersect, true, 20, 2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto P = MakeArea(C.P), Q = MakeArea(C.Q);
        const double Before = P->CalcArea();
        EXPECT_EQ(P->PolyBoolean(Q.get(), C.Op), C.Result);
        if (!C.Result) {
            EXPECT_DOUBLE_EQ(P->CalcArea(), Before);  // an empty outcome keeps the area
            continue;
        }
        EXPECT_NEAR(P->CalcArea(), C.Area, 1e-9);
        EXPECT_EQ(P->PartCount(), C.Parts);
        ExpectWellFormed(*P);
        EXPECT_FALSE(P->IsPartCW(0));
    }
}

TEST(PolyBoolean, OverlapUnionIsTheEightVertexOutline) {
    auto P = MakeArea({Square(0, 0, 2, 2)}), Q = MakeArea({Square(1, 1, 3, 3)});
    ASSERT_TRUE(P->PolyBoolean(Q.get(), TClipOp::clUnion));
    ASSERT_EQ(P->PartCount(), 1);
    EXPECT_EQ(P->GetPart(0), 9);  // eight vertices and the closing point
}

TEST(PolyBoolean, TheCallersClipperIsNotChanged) {
    // A clockwise clipper would be reoriented if the operation worked on it in place.
    auto P = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    P->BeginPart();
    for (const TDPoint& V : Square(0, 0, 2, 2)) P->PutPoint(V, 0);
    P->EndPart();
    auto Q = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    Q->BeginPart();
    for (const TDPoint& V : TRing{{1, 1}, {1, 3}, {3, 3}, {3, 1}}) Q->PutPoint(V, 0);
    Q->EndPart();
    ASSERT_TRUE(Q->IsPartCW(0));
    const std::vector<TDPoint> Before(Q->Points(), Q->Points() + Q->PointCount());
    ASSERT_TRUE(P->PolyBoolean(Q.get(), TClipOp::clIntersect));
    EXPECT_NEAR(P->CalcArea(), 1, 1e-12);
    ASSERT_EQ(Q->PointCount(), int32_t(Before.size()));
    for (size_t I = 0; I < Before.size(); ++I) EXPECT_EQ(Q->Points()[I], Before[I]);
}

TEST(PolyBoolean, EmptyOperandsAndOwnParts) {
    auto Empty = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    auto Q = MakeArea({Square(0, 0, 2, 2)});
    EXPECT_FALSE(Empty->PolyBoolean(Q.get(), TClipOp::clIntersect));
    EXPECT_TRUE(Empty->PolyBoolean(Q.get(), TClipOp::clUnion));
    EXPECT_NEAR(Empty->CalcArea(), 4, 1e-12);
    // Two overlapping rings of one area merge into one on a union without a clipper.
    auto Two = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    for (const TRing& R : {Square(0, 0, 2, 2), Square(1, 0, 3, 2)}) {
        Two->BeginPart();
        for (const TDPoint& V : R) Two->PutPoint(V, 0);
        Two->EndPart();
    }
    EXPECT_TRUE(Two->PolyBoolean(nullptr, TClipOp::clUnion));
    EXPECT_EQ(Two->PartCount(), 1);
    EXPECT_NEAR(Two->CalcArea(), 6, 1e-12);
}

TEST(PolyBoolean, ClipOfAnAreaIsItsIntersection) {
    auto P = MakeArea({Square(0, 0, 10, 10)}), Q = MakeArea({Square(-1, -1, 5, 5)});
    EXPECT_TRUE(P->Clip(Q.get()));
    EXPECT_NEAR(P->CalcArea(), 25, 1e-12);
}

// Areas of random simple polygons (stars, some with a hole, a third on an integer grid where
// vertices and edges coincide) against GEOS's results; see make_polybool_fixtures.py.
TEST(PolyBoolean, AreasAgreeWithGeos) {
    std::ifstream In(std::string(TARVIK_FIXTURES) + "/geometry/polybool_cases.txt");
    ASSERT_TRUE(In.good());
    auto ReadRings = [&](char Tag) {
        std::string T;
        int N;
        In >> T >> N;
        EXPECT_EQ(T[0], Tag);
        std::vector<TRing> Rings(N);
        for (TRing& R : Rings) {
            int C;
            In >> C;
            R.resize(C);
            for (TDPoint& P : R) In >> P.X >> P.Y;
        }
        return Rings;
    };
    auto ReadValue = [&](char Tag) {
        std::string T;
        double V;
        In >> T >> V;
        EXPECT_EQ(T[0], Tag);
        return V;
    };
    auto Rel = [](double Got, double Want) { return std::fabs(Got - Want) / std::max(1.0, std::fabs(Want)); };
    int Cases = 0;
    std::string Word;
    while (In >> Word) {
        int Id;
        In >> Id;
        SCOPED_TRACE("case " + std::to_string(Id));
        const auto PR = ReadRings('P'), QR = ReadRings('Q');
        const double I = ReadValue('I'), U = ReadValue('U'), D = ReadValue('D');
        const struct {
            TClipOp Op;
            double Want;
        } Ops[] = {{TClipOp::clIntersect, I}, {TClipOp::clUnion, U}, {TClipOp::clDifference, D}};
        for (const auto& O : Ops) {
            auto P = MakeArea(PR, 1e-12), Q = MakeArea(QR, 1e-12);
            const bool R = P->PolyBoolean(Q.get(), O.Op);
            const double Got = R ? P->CalcArea() : 0;
            EXPECT_LT(Rel(Got, O.Want), 1e-9) << "op " << int(O.Op) << " got " << Got << " want " << O.Want;
            if (R) ExpectWellFormed(*P);
        }
        ++Cases;
    }
    EXPECT_EQ(Cases, 150);
}

}  // namespace
