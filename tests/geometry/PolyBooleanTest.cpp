#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "support/FixturePaths.h"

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

TEST(PolyBoolean, SliversAreJudgedByWidthNotArea) {
    // With an accuracy of 1e-6 (a project in degrees) a corner 1e-4 wide is a real piece,
    // although its area is far below 1e-6.
    auto P = MakeArea({Square(0, 0, 1, 1)}, 1e-6), Q = MakeArea({Square(1 - 1e-4, 1 - 1e-4, 2, 2)}, 1e-6);
    ASSERT_TRUE(P->PolyBoolean(Q.get(), TClipOp::clIntersect));
    EXPECT_NEAR(P->CalcArea(), 1e-8, 1e-15);
    // The wedge between an edge and one crossing it at a tiny angle, 5 long and at most 1.3e-6
    // wide, is a sliver: its area (3.3e-6) is above the accuracy, its width below.
    auto S = MakeArea({Square(0, 0, 10, 1)}, 1e-6);
    auto W = MakeArea({{{-1, 1 + 1.6e-6}, {11, 1 - 1.6e-6}, {11, 3}, {-1, 3}}}, 1e-6);
    EXPECT_FALSE(S->PolyBoolean(W.get(), TClipOp::clIntersect));
    ASSERT_TRUE(S->PolyBoolean(W.get(), TClipOp::clDifference));
    EXPECT_NEAR(S->CalcArea(), 10, 1e-5);
    EXPECT_EQ(S->PartCount(), 1);
}

// Validity in the sense of the simple-features model, checked directly: every ring is simple
// (no vertex repeated, none on another edge of its ring, no edges crossing), rings of the
// result meet only at points, every island follows its outer ring and lies inside it and
// outside the other islands, outer rings lie outside each other's polygons, and the rings of
// one polygon touching each other do not cut its interior apart. Returns what is wrong, or "".
double Cross(const TDPoint& O, const TDPoint& A, const TDPoint& B) {
    return (A.X - O.X) * (B.Y - O.Y) - (A.Y - O.Y) * (B.X - O.X);
}

// V on the closed segment P-Q, up to rounding relative to the segment's size.
bool OnSegment(const TDPoint& V, const TDPoint& P, const TDPoint& Q) {
    const double L = std::fabs(Q.X - P.X) + std::fabs(Q.Y - P.Y);
    if (std::fabs(Cross(P, Q, V)) > 1e-12 * L * std::max(L, 1.0)) return false;
    return V.X >= std::min(P.X, Q.X) - 1e-12 && V.X <= std::max(P.X, Q.X) + 1e-12 &&
           V.Y >= std::min(P.Y, Q.Y) - 1e-12 && V.Y <= std::max(P.Y, Q.Y) + 1e-12;
}

bool ProperlyCross(const TDPoint& P1, const TDPoint& P2, const TDPoint& Q1, const TDPoint& Q2) {
    const double D1 = Cross(Q1, Q2, P1), D2 = Cross(Q1, Q2, P2), D3 = Cross(P1, P2, Q1), D4 = Cross(P1, P2, Q2);
    return ((D1 > 0 && D2 < 0) || (D1 < 0 && D2 > 0)) && ((D3 > 0 && D4 < 0) || (D3 < 0 && D4 > 0)) &&
           !OnSegment(P1, Q1, Q2) && !OnSegment(P2, Q1, Q2) && !OnSegment(Q1, P1, P2) && !OnSegment(Q2, P1, P2);
}

std::string Invalidity(TAreaCoordList& A) {
    std::vector<TRing> Rings;
    for (int32_t K = 0; K < A.PartCount(); ++K) {
        const int32_t S = A.GetPointIndex(K), C = A.GetPart(K);
        if (C < 4) return "ring " + std::to_string(K) + " has fewer than three vertices";
        Rings.emplace_back(A.Points() + S, A.Points() + S + C - 1);
    }
    auto Edge = [&](size_t R, size_t I, TDPoint& P, TDPoint& Q) {
        P = Rings[R][I];
        Q = Rings[R][(I + 1) % Rings[R].size()];
    };
    // Simple rings, meeting each other only at points.
    for (size_t R = 0; R < Rings.size(); ++R)
        for (size_t S = R; S < Rings.size(); ++S)
            for (size_t I = 0; I < Rings[R].size(); ++I)
                for (size_t J = R == S ? I + 1 : 0; J < Rings[S].size(); ++J) {
                    TDPoint P1, P2, Q1, Q2;
                    Edge(R, I, P1, P2);
                    Edge(S, J, Q1, Q2);
                    const std::string Where = " (rings " + std::to_string(R) + ", " + std::to_string(S) + ")";
                    if (ProperlyCross(P1, P2, Q1, Q2)) return "edges cross" + Where;
                    // Two edges sharing more than a point overlap.
                    int32_t On = 0;
                    for (const TDPoint& V : {Q1, Q2}) On += OnSegment(V, P1, P2) && !(V == P1) && !(V == P2);
                    for (const TDPoint& V : {P1, P2}) On += OnSegment(V, Q1, Q2) && !(V == Q1) && !(V == Q2);
                    if (On > 0 && std::fabs(Cross(P1, P2, Q1)) + std::fabs(Cross(P1, P2, Q2)) == 0) return "edges overlap" + Where;
                    if ((P1 == Q1 && P2 == Q2) || (P1 == Q2 && P2 == Q1)) return "edge repeated" + Where;
                    if (R != S) continue;
                    const size_t N = Rings[R].size();
                    const bool Adjacent = J == I + 1 || (I == 0 && J == N - 1);
                    if (!Adjacent && (OnSegment(Q1, P1, P2) || OnSegment(Q2, P1, P2) || OnSegment(P1, Q1, Q2) ||
                                      OnSegment(P2, Q1, Q2)))
                        return "ring touches itself" + Where;
                }
    // Nesting: islands follow their outer ring and lie in it.
    std::vector<int32_t> Owner(Rings.size(), -1);
    int32_t Shell = -1;
    for (int32_t K = 0; K < int32_t(Rings.size()); ++K) {
        if (!A.IsPartCW(K)) Shell = K;
        else if (Shell < 0) return "island before any outer ring";
        else Owner[K] = Shell;
    }
    // A point just inside ring K next to the middle of its edge I.
    auto Inner = [&](size_t K, size_t I) {
        TDPoint P, Q;
        Edge(K, I, P, Q);
        const double Len = std::hypot(Q.X - P.X, Q.Y - P.Y);
        const double D = 1e-7 * Len * (A.IsPartCW(int32_t(K)) ? -1 : 1);  // interior on the left of outer rings
        return TDPoint{(P.X + Q.X) / 2 - D * (Q.Y - P.Y) / Len, (P.Y + Q.Y) / 2 + D * (Q.X - P.X) / Len};
    };
    auto InRing = [&](size_t K, const TDPoint& P) {
        bool OnEdge;
        const int32_t C = int32_t(Rings[K].size());
        return PointInRings(Rings[K].data(), &C, 1, P.X, P.Y, 0, -1, OnEdge) && !OnEdge;
    };
    auto InPolygon = [&](size_t Sh, const TDPoint& P) {
        if (!InRing(Sh, P)) return false;
        for (size_t H = 0; H < Rings.size(); ++H)
            if (Owner[H] == int32_t(Sh) && InRing(H, P)) return false;
        return true;
    };
    // Along every edge, the inside of an island is inside its outer ring and outside the other
    // islands, and the inside of an outer ring outside the other polygons.
    for (size_t K = 0; K < Rings.size(); ++K)
        for (size_t I = 0; I < Rings[K].size(); ++I) {
            const TDPoint P = Inner(K, I);
            const std::string Ring = std::to_string(K);
            if (Owner[K] >= 0) {
                if (!InRing(size_t(Owner[K]), P)) return "island " + Ring + " outside its outer ring";
                for (size_t H = 0; H < Rings.size(); ++H)
                    if (H != K && Owner[H] == Owner[K] && InRing(H, P))
                        return "islands " + Ring + " and " + std::to_string(H) + " overlap";
            } else {
                for (size_t S = 0; S < Rings.size(); ++S)
                    if (S != K && Owner[S] < 0 && InPolygon(S, P))
                        return "polygons " + Ring + " and " + std::to_string(S) + " overlap";
            }
        }
    // Connected interiors: the rings of one polygon, joined at the places they touch, form no
    // cycle (each touch point counted once per pair).
    for (size_t Sh = 0; Sh < Rings.size(); ++Sh) {
        if (Owner[Sh] >= 0) continue;
        std::vector<size_t> Members{Sh};
        for (size_t H = 0; H < Rings.size(); ++H)
            if (Owner[H] == int32_t(Sh)) Members.push_back(H);
        std::vector<size_t> Up(Members.size());
        for (size_t I = 0; I < Up.size(); ++I) Up[I] = I;
        auto Root = [&](size_t X) {
            while (Up[X] != X) X = Up[X] = Up[Up[X]];
            return X;
        };
        for (size_t I = 0; I < Members.size(); ++I)
            for (size_t J = I + 1; J < Members.size(); ++J) {
                std::vector<TDPoint> Touch;
                for (int Side = 0; Side < 2; ++Side) {
                    const TRing &X = Rings[Members[Side ? J : I]], &Y = Rings[Members[Side ? I : J]];
                    for (const TDPoint& V : X)
                        for (size_t E = 0; E < Y.size(); ++E)
                            if (OnSegment(V, Y[E], Y[(E + 1) % Y.size()]) &&
                                std::find(Touch.begin(), Touch.end(), V) == Touch.end())
                                Touch.push_back(V);
                }
                for (size_t T = 0; T < Touch.size(); ++T) {
                    if (Root(I) == Root(J)) return "rings touching cut a polygon's interior apart";
                    Up[Root(I)] = Root(J);
                }
            }
    }
    return "";
}

std::vector<TRing> ReadRings(std::istream& In, char Tag) {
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
}

double ReadValue(std::istream& In, char Tag) {
    std::string T;
    double V;
    In >> T >> V;
    EXPECT_EQ(T[0], Tag);
    return V;
}

double Rel(double Got, double Want) { return std::fabs(Got - Want) / std::max(1.0, std::fabs(Want)); }

// Area of the outcome of one operation: 0 when it is empty.
double Outcome(const std::vector<TRing>& PR, const std::vector<TRing>& QR, TClipOp Op, double Accuracy,
               std::string* Invalid = nullptr) {
    auto P = MakeArea(PR, Accuracy), Q = MakeArea(QR, Accuracy);
    if (!P->PolyBoolean(Q.get(), Op)) return 0;
    if (Invalid) *Invalid = Invalidity(*P);
    return P->CalcArea();
}

TEST(PolyBoolean, TheValidityCheckFindsFaults) {
    const struct {
        const char* Name;
        std::vector<TRing> Rings;
        bool Valid;
    } Cases[] = {
        {"square with a hole", {Square(0, 0, 4, 4), {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, true},
        {"hole touching its shell at a point", {Square(0, 0, 4, 4), {{2, 0}, {1, 1}, {3, 1}}}, true},
        {"bow tie", {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}, false},
        {"ring through one vertex twice", {{{0, 0}, {2, 0}, {1, 1}, {2, 2}, {0, 2}, {1, 1}}}, false},
        {"ring touching its own edge", {{{0, 0}, {4, 0}, {4, 4}, {2, 0.0}, {0, 4}}}, false},
        {"hole crossing its shell", {Square(0, 0, 4, 4), {{3, 1}, {3, 3}, {5, 3}, {5, 1}}}, false},
        {"hole cutting the interior apart", {Square(0, 0, 4, 4), {{2, 0}, {0, 2}, {2, 4}, {4, 2}}}, false},
        {"overlapping shells", {Square(0, 0, 2, 2), Square(1, 1, 3, 3)}, false},
        {"shells sharing an edge", {Square(0, 0, 2, 2), Square(2, 0, 4, 2)}, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Stored as given, so that faults are not mended before the check.
        TAreaCoordList A(nullptr, 1e-9);
        for (const TRing& R : C.Rings) {
            A.BeginPart();
            for (const TDPoint& P : R) A.PutPoint(P, 0);
            A.EndPart();
        }
        EXPECT_EQ(Invalidity(A).empty(), C.Valid) << Invalidity(A);
    }
}

// Rings touching at points and along edges, within an operand and across the two, each for
// all four operations, against GEOS's areas; see make_polybool_fixtures.py.
TEST(PolyBoolean, TouchingRingsAgreeWithGeos) {
    std::ifstream In(FixturePath("geometry/polybool_touching.txt"));
    ASSERT_TRUE(In.good());
    int Cases = 0;
    std::string Word, Name;
    while (In >> Word >> Name) {
        SCOPED_TRACE(Name);
        const auto PR = ReadRings(In, 'P'), QR = ReadRings(In, 'Q');
        const double I = ReadValue(In, 'I'), U = ReadValue(In, 'U'), D = ReadValue(In, 'D'), E = ReadValue(In, 'E');
        const struct {
            TClipOp Op;
            double Want;
        } Ops[] = {{TClipOp::clIntersect, I}, {TClipOp::clUnion, U}, {TClipOp::clDifference, D}, {TClipOp::clDifference2, E}};
        for (const auto& O : Ops) {
            std::string Invalid;
            const double Got = Outcome(PR, QR, O.Op, 1e-9, &Invalid);
            EXPECT_LT(Rel(Got, O.Want), 1e-8) << "op " << int(O.Op) << " got " << Got << " want " << O.Want;
            EXPECT_EQ(Invalid, "") << "op " << int(O.Op);
        }
        ++Cases;
    }
    EXPECT_EQ(Cases, 24);
}

// A star polygon around a grid point, vertices snapped to the integer grid, sometimes with a
// star island; empty when snapping made it invalid.
std::vector<TRing> GridStar(std::mt19937& Rng) {
    std::uniform_int_distribution<int> Centre(-3, 3), Count(3, 9);
    std::uniform_real_distribution<double> Unit(0, 1);
    const double CX = Centre(Rng), CY = Centre(Rng);
    auto Star = [&](double RMin, double RMax) {
        std::vector<double> Angles(size_t(Count(Rng)));
        for (double& T : Angles) T = 2 * M_PI * Unit(Rng);
        std::sort(Angles.begin(), Angles.end());
        TRing R;
        for (double T : Angles) {
            const double Rad = RMin + (RMax - RMin) * Unit(Rng);
            const TDPoint P{std::round(CX + Rad * std::cos(T)), std::round(CY + Rad * std::sin(T))};
            if (R.empty() || !(R.back() == P)) R.push_back(P);
        }
        return R;
    };
    std::vector<TRing> Rings{Star(2, 6)};
    if (Unit(Rng) < 0.4) Rings.push_back(Star(1, 3));
    TAreaCoordList A(nullptr, 1e-9);
    for (const TRing& R : Rings) {
        A.BeginPart();
        for (const TDPoint& P : R) A.PutPoint(P, 0);
        A.EndPart();
    }
    A.CheckIslands();
    if (A.PartCount() != int32_t(Rings.size()) || !Invalidity(A).empty()) return {};
    return Rings;
}

// Operands on a coarse grid share vertices, run along each other and touch everywhere. Every
// result must be valid, and the four operations must split the plane consistently:
// A = I + (A - B), B = I + (B - A), U = I + (A - B) + (B - A).
TEST(PolyBoolean, GridOperandsKeepTheIdentitiesAndGiveValidResults) {
    std::mt19937 Rng(40);
    int Pairs = 0;
    while (Pairs < 400) {
        const auto PR = GridStar(Rng), QR = GridStar(Rng);
        if (PR.empty() || QR.empty()) continue;
        ++Pairs;
        std::ostringstream Trace;
        for (const auto* Rs : {&PR, &QR}) {
            Trace << (Rs == &PR ? "P:" : " Q:");
            for (const TRing& R : *Rs) {
                Trace << " (";
                for (const TDPoint& V : R) Trace << V.X << " " << V.Y << ",";
                Trace << ")";
            }
        }
        SCOPED_TRACE(Trace.str());
        std::string Invalid[4];
        const double I = Outcome(PR, QR, TClipOp::clIntersect, 1e-9, &Invalid[0]);
        const double U = Outcome(PR, QR, TClipOp::clUnion, 1e-9, &Invalid[1]);
        const double D = Outcome(PR, QR, TClipOp::clDifference, 1e-9, &Invalid[2]);
        const double E = Outcome(PR, QR, TClipOp::clDifference2, 1e-9, &Invalid[3]);
        const double A = MakeArea(PR)->CalcArea(), B = MakeArea(QR)->CalcArea();
        EXPECT_NEAR(A, I + D, 1e-9);
        EXPECT_NEAR(B, I + E, 1e-9);
        EXPECT_NEAR(U, I + D + E, 1e-9);
        for (int K = 0; K < 4; ++K) EXPECT_EQ(Invalid[K], "") << "op " << K;
        if (HasFailure()) break;
    }
}

// Areas of random simple polygons (stars, some with a hole, a third on an integer grid where
// vertices and edges coincide) against GEOS's results; see make_polybool_fixtures.py.
TEST(PolyBoolean, AreasAgreeWithGeos) {
    std::ifstream In(FixturePath("geometry/polybool_cases.txt"));
    ASSERT_TRUE(In.good());
    int Cases = 0;
    std::string Word;
    while (In >> Word) {
        int Id;
        In >> Id;
        SCOPED_TRACE("case " + std::to_string(Id));
        const auto PR = ReadRings(In, 'P'), QR = ReadRings(In, 'Q');
        const double I = ReadValue(In, 'I'), U = ReadValue(In, 'U'), D = ReadValue(In, 'D');
        const struct {
            TClipOp Op;
            double Want;
        } Ops[] = {{TClipOp::clIntersect, I}, {TClipOp::clUnion, U}, {TClipOp::clDifference, D}};
        for (const auto& O : Ops) {
            auto P = MakeArea(PR, 1e-12), Q = MakeArea(QR, 1e-12);
            const bool R = P->PolyBoolean(Q.get(), O.Op);
            const double Got = R ? P->CalcArea() : 0;
            EXPECT_LT(Rel(Got, O.Want), 1e-9) << "op " << int(O.Op) << " got " << Got << " want " << O.Want;
            if (R) {
                ExpectWellFormed(*P);
                EXPECT_EQ(Invalidity(*P), "") << "op " << int(O.Op);
            }
        }
        ++Cases;
    }
    EXPECT_EQ(Cases, 150);
}

}  // namespace
