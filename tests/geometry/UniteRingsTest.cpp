/*
 * Checks UniteRings, which merges all rings of one list in a single call, by comparing area, part
 * count and number of islands. Rings loads the input as raw parts, so overlaps and directions
 * reach the call untouched. Expected values come from hand-worked tables or, for random shapes,
 * from uniting the same rings one at a time with PolyBoolean. The last test passes true, which
 * makes the direction of a ring matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/AreaCoordList.h"

using namespace tarvik;

namespace unite_rings_test {

using TRing = std::vector<TDPoint>;

// The corners run counter-clockwise with Y upwards, and the first is not repeated at the end.
// Reversed therefore gives a clockwise ring.
TRing Box(double X0, double Y0, double X1, double Y1) { return {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}; }

TRing Reversed(TRing R) { return TRing(R.rbegin(), R.rend()); }

// The rings as parts of one list, as they come, with no nesting or turning.
std::unique_ptr<TAreaCoordList> Rings(const std::vector<TRing>& Rs) {
    auto A = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    for (const TRing& R : Rs) {
        A->BeginPart();
        for (const TDPoint& P : R) A->PutPoint(P, 0);
        A->EndPart();
    }
    return A;
}

// The union of the rings one by one with the two-operand boolean.
std::unique_ptr<TAreaCoordList> UnitedOneByOne(const std::vector<TRing>& Rs) {
    // The first ring is the starting value, so Rs must not be empty.
    auto Acc = Rings({Rs[0]});
    for (size_t I = 1; I < Rs.size(); ++I) {
        auto Next = Rings({Rs[I]});
        EXPECT_TRUE(Acc->PolyBoolean(Next.get(), TClipOp::clUnion));
    }
    return Acc;
}

// Counts the clockwise parts, which works because united outer rings come out counter-clockwise.
int32_t Islands(TAreaCoordList& A) {
    int32_t N = 0;
    for (int32_t K = 0; K < A.PartCount(); ++K) N += A.IsPartCW(K) ? 1 : 0;
    return N;
}

TEST(UniteRings, TableOfPlacements) {
    struct TCase {
        const char* Name;
        std::vector<TRing> Rs;
        double Area;
        int32_t Parts, Islands;
    };
    // Parts counts islands too. The four 4 by 1 bars of the frame add up to 16, less four shared
    // corner squares gives 12, with one outer ring and one hole as parts. Squares meeting only at
    // a corner stay two parts, while a shared edge joins them.
    const std::vector<TCase> Cases = {
        {"overlap", {Box(0, 0, 2, 2), Box(1, 1, 3, 3)}, 7, 1, 0},
        {"either orientation", {Reversed(Box(0, 0, 2, 2)), Box(1, 1, 3, 3)}, 7, 1, 0},
        {"shared edge", {Box(0, 0, 1, 1), Box(1, 0, 2, 1)}, 2, 1, 0},
        {"the same ring twice", {Box(0, 0, 1, 1), Reversed(Box(0, 0, 1, 1))}, 1, 1, 0},
        {"one inside another", {Box(0, 0, 4, 4), Box(1, 1, 2, 2)}, 16, 1, 0},
        {"apart", {Box(0, 0, 1, 1), Box(3, 0, 4, 1)}, 2, 2, 0},
        {"corner to corner", {Box(0, 0, 1, 1), Box(1, 1, 2, 2)}, 2, 2, 0},
        {"a frame leaves a hole", {Box(0, 0, 4, 1), Box(3, 0, 4, 4), Box(0, 3, 4, 4), Box(0, 0, 1, 4)}, 12, 2, 1},
        {"a part of an edge shared", {Box(0, 0, 2, 1), Box(1, 1, 3, 2), Box(2.5, 0, 3, 1)}, 4.5, 1, 0},
    };
    for (const TCase& C : Cases) {
        auto A = Rings(C.Rs);
        EXPECT_TRUE(A->UniteRings()) << C.Name;
        EXPECT_NEAR(A->CalcArea(), C.Area, 1e-9) << C.Name;
        EXPECT_EQ(A->PartCount(), C.Parts) << C.Name;
        EXPECT_EQ(Islands(*A), C.Islands) << C.Name;
    }
    TAreaCoordList Empty(nullptr, 1e-9);
    // With nothing to unite the call reports false.
    EXPECT_FALSE(Empty.UniteRings());
}

// Many crossing circles and rectangles, like the pieces of a buffer of a line that crosses
// itself: the same area and rings as uniting them one by one.
TEST(UniteRings, AgreesWithUnitingOneByOne) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> U(-1, 1);
    int WithIslands = 0;
    for (int Round = 0; Round < 4; ++Round) {
        std::vector<TRing> Rs;
        double X = 0, Y = 0, A = 0;
        for (int I = 0; I < 60; ++I) {
            const double NX = X + 0.8 * std::cos(A), NY = Y + 0.8 * std::sin(A);
            const double DX = -std::sin(A), DY = std::cos(A);
            TRing R = {{X - DX, Y - DY}, {NX - DX, NY - DY}, {NX + DX, NY + DY}, {X + DX, Y + DY}};
            // Every other strip is turned round, so the result must not depend on ring direction.
            Rs.push_back(I % 2 ? R : Reversed(R));
            if (I % 7 == 0) {
                TRing Circle;
                for (int K = 0; K < 64; ++K) Circle.push_back({NX + std::cos(K * M_PI / 32), NY + std::sin(K * M_PI / 32)});
                Rs.push_back(Circle);
            }
            X = NX, Y = NY;
            A += 0.9 * U(Rng);
            // Once the walk is more than 4 from the origin on either axis it heads back to the
            // centre, which makes it cross its own path and enclose holes.
            if (std::abs(X) > 4 || std::abs(Y) > 4) A = std::atan2(-Y, -X);
        }
        auto Want = UnitedOneByOne(Rs);
        auto Got = Rings(Rs);
        ASSERT_TRUE(Got->UniteRings());
        // The tolerance scales with the area, as rounding differs between one pass and many
        // successive unions.
        EXPECT_NEAR(Got->CalcArea(), Want->CalcArea(), 1e-9 * Want->CalcArea()) << "round " << Round;
        EXPECT_EQ(Got->PartCount(), Want->PartCount()) << "round " << Round;
        EXPECT_EQ(Islands(*Got), Islands(*Want)) << "round " << Round;
        WithIslands += Islands(*Got) > 0 ? 1 : 0;
    }
    // Without islands in some rounds, the island comparison above would only match 0 with 0.
    EXPECT_GE(WithIslands, 2);  // the walks close loops
}

// Areas with islands, overlapping each other: an island another area fills goes, one that
// none fills stays. The frames' rings are long (many vertices on each side), so containment is
// tested band by band.
TEST(UniteRings, AreasWithIslandsCountTheirIslands) {
    // Each side gives 40 points and stops short of its end, since the next side starts with that
    // corner. The ring has 160 distinct vertices.
    auto Dense = [](double X0, double Y0, double X1, double Y1) {
        TRing R;
        const int N = 40;
        for (int I = 0; I < N; ++I) R.push_back({X0 + (X1 - X0) * I / N, Y0});
        for (int I = 0; I < N; ++I) R.push_back({X1, Y0 + (Y1 - Y0) * I / N});
        for (int I = 0; I < N; ++I) R.push_back({X1 - (X1 - X0) * I / N, Y1});
        for (int I = 0; I < N; ++I) R.push_back({X0, Y1 - (Y1 - Y0) * I / N});
        return R;
    };
    struct TCase {
        const char* Name;
        std::vector<TRing> Rs;  // outer rings counter-clockwise, islands clockwise
        double Area;
        int32_t Parts, Islands;
    };
    // A frame is 16 less its 4 of island. A block over half the island adds 2, giving 14 and a
    // smaller island. In the crossing case each frame covers 1 of the other's island, leaving two
    // islands of 3 inside an outline of 28, hence 22.
    const std::vector<TCase> Cases = {
        {"a frame alone", {Dense(0, 0, 4, 4), Reversed(Dense(1, 1, 3, 3))}, 12, 2, 1},
        {"a block fills the frame's island", {Dense(0, 0, 4, 4), Reversed(Dense(1, 1, 3, 3)), Box(0.5, 0.5, 3.5, 3.5)}, 16, 1, 0},
        {"a block fills part of it", {Dense(0, 0, 4, 4), Reversed(Dense(1, 1, 3, 3)), Box(1, 1, 2, 3)}, 14, 2, 1},
        {"two frames crossing",
         {Dense(0, 0, 4, 4), Reversed(Dense(1, 1, 3, 3)), Dense(2, 2, 6, 6), Reversed(Dense(3, 3, 5, 5))},
         22, 3, 2},  // 12 + 12 less the 2 both cover
    };
    for (const TCase& C : Cases) {
        auto A = Rings(C.Rs);
        // With true, clockwise rings cut out area; in the first table, called without it, a
        // reversed ring counts as filled.
        EXPECT_TRUE(A->UniteRings(true)) << C.Name;
        EXPECT_NEAR(A->CalcArea(), C.Area, 1e-9) << C.Name;
        EXPECT_EQ(A->PartCount(), C.Parts) << C.Name;
        EXPECT_EQ(Islands(*A), C.Islands) << C.Name;
    }
}

}  // namespace unite_rings_test
