/*
 * Checks a uniform grid that files numbered boxes under the cells they touch and then answers box
 * searches. File asks a callback for each item's box, CellRange turns a box into a range of cells,
 * and the two searches walk such a range: ForEachInCells reports an item once per shared cell,
 * ForEachNear once per search. The random test compares both with a direct test of every box,
 * while the small grids fix clamping, visiting order and refiling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "geometry/GridIndex.h"

using namespace tarvik;

namespace grid_index_test {

// Edges count as part of a box, so boxes that merely touch do meet, and boxes of zero height can
// be found.
bool Meet(const TDRect& A, const TDRect& B) {
    return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

// Random boxes of mixed sizes, partly beyond the 10 x 8 cells of 10 x 10 at (-20, 5) that the
// tests lay out, numbered from 7 so that item numbers and positions in the grid differ.
struct TFixture {
    static constexpr int32_t First = 7;
    std::vector<TDRect> Boxes;
    // The cells cover X from -20 to 80 and Y from 5 to 85, while the boxes start as far out as -60
    // and 120.
    TGridIndex Grid{-20, 5, 10, 10, 10, 8};

    TFixture() {
        std::mt19937 Rng(51);
        std::uniform_real_distribution<double> X(-60, 120), Y(-30, 120), Size(0, 25);
        for (int32_t I = 0; I < 400; ++I) {
            const double L = X(Rng), T = Y(Rng);
            // Every fifth box has zero height, so flat boxes are filed as well.
            Boxes.emplace_back(L, T, L + Size(Rng), T + (I % 5 == 0 ? 0 : Size(Rng)));
        }
        // The end of the range is exclusive: items 7 to 406 are filed, and the callback takes
        // First off again to find the box.
        Grid.File(First, First + int32_t(Boxes.size()), [&](int32_t I) { return Boxes[size_t(I - First)]; });
    }
};

TEST(GridIndex, SearchesFindEveryItemMeetingTheBoxOnceOrOncePerCell) {
    TFixture F;
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> X(-80, 140), Size(0, 40);
    for (int32_t Search = 0; Search < 300; ++Search) {
        const double L = X(Rng), T = X(Rng);
        const TDRect Box(L, T, L + Size(Rng), T + Size(Rng));
        // Counts rather than sets, so that an item reported twice shows up.
        std::map<int32_t, int32_t> Near, InCells;
        F.Grid.ForEachNear(Box, [&](int32_t I) { ++Near[I]; });
        F.Grid.ForEachInCells(Box, [&](int32_t I) { ++InCells[I]; });
        int32_t I0, J0, I1, J1;
        F.Grid.CellRange(Box, I0, J0, I1, J1);
        for (int32_t I = 0; I < int32_t(F.Boxes.size()); ++I) {
            const int32_t Item = TFixture::First + I;
            if (Meet(F.Boxes[size_t(I)], Box)) {
                // ForEachNear may also report items that only share a cell with the search box, so
                // this asks just that no meeting box is missed.
                EXPECT_EQ(Near.count(Item), 1u) << "search " << Search << " item " << Item;
            }
            // The cells the item and the box share, each listing the item once.
            int32_t A0, B0, A1, B1;
            F.Grid.CellRange(F.Boxes[size_t(I)], A0, B0, A1, B1);
            // An item in columns 2 to 4 and a search over columns 3 to 6 share 4 - 3 + 1 = 2
            // columns. Each factor is limited to 0 on its own, because two negative ones would
            // multiply to a positive count.
            const int32_t Shared = std::max(0, std::min(I1, A1) - std::max(I0, A0) + 1) *
                                   std::max(0, std::min(J1, B1) - std::max(J0, B0) + 1);
            EXPECT_EQ(InCells.count(Item) ? InCells[Item] : 0, Shared) << "search " << Search << " item " << Item;
            EXPECT_EQ(Near.count(Item) ? Near[Item] : 0, Shared > 0 ? 1 : 0) << "search " << Search << " item " << Item;
        }
    }
}

TEST(GridIndex, CoordinatesBeyondTheGridFallInItsBorderCells) {
    const TGridIndex G(-20, 5, 10, 10, 10, 8);
    const double Huge = 1e300, NaN = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* Name;
        TDRect Box;
        int32_t I0, J0, I1, J1;
    };
    // A coordinate on a cell edge belongs to the higher cell: (-10 + 20) / 10 = 1. The far edge
    // gives (80 + 20) / 10 = 10 and is brought back to column 9. Huge values must be limited
    // before conversion to an integer, which is undefined outside the integer's range.
    const TCase Cases[] = {
        {"inside, on cell edges", TDRect(-10, 15, 0, 25), 1, 1, 2, 2},
        {"last cell's far edge", TDRect(80, 85, 80, 85), 9, 7, 9, 7},
        {"far beyond the 32-bit range", TDRect(-Huge, -Huge, Huge, Huge), 0, 0, 9, 7},
        {"wholly off to the high side", TDRect(1e15, 1e15, 2e15, 2e15), 9, 7, 9, 7},
        {"wholly off to the low side", TDRect(-2e15, -2e15, -1e15, -1e15), 0, 0, 0, 0},
        {"not a number", TDRect(NaN, NaN, NaN, NaN), 0, 0, 0, 0},
    };
    for (const TCase& C : Cases) {
        int32_t I0, J0, I1, J1;
        G.CellRange(C.Box, I0, J0, I1, J1);
        EXPECT_EQ(std::vector<int32_t>({I0, J0, I1, J1}), std::vector<int32_t>({C.I0, C.J0, C.I1, C.J1})) << C.Name;
    }
}

TEST(GridIndex, VisitsRowByRowInFilingOrderAndRefilingReplaces) {
    TGridIndex G(0, 0, 1, 1, 3, 2);
    // Item 0 spans the whole grid, items 1..3 sit in cells (2, 1), (0, 0) and (2, 0).
    const std::vector<TDRect> Boxes = {TDRect(0, 0, 3, 2), TDRect(2.5, 1.5, 2.5, 1.5), TDRect(0.5, 0.5, 0.5, 0.5),
                                       TDRect(2, 0, 2.9, 0.9)};
    G.File(0, 4, [&](int32_t I) { return Boxes[size_t(I)]; });
    std::vector<int32_t> Seen;
    G.ForEachInCells(TDRect(0, 0, 3, 2), [&](int32_t I) { Seen.push_back(I); });
    // Cells (0, 0), (1, 0), (2, 0) give 0 2, 0, 0 3, and the upper row gives 0, 0, 0 1.
    EXPECT_EQ(Seen, std::vector<int32_t>({0, 2, 0, 0, 3, 0, 0, 0, 1}));
    Seen.clear();
    G.ForEachNear(TDRect(0, 0, 3, 2), [&](int32_t I) { Seen.push_back(I); });
    EXPECT_EQ(Seen, std::vector<int32_t>({0, 2, 3, 1}));
    // Many searches in a row still visit each item once.
    for (int32_t K = 0; K < 1000; ++K) {
        // Whatever one search notes to avoid repeats must not hide items from the next.
        int32_t Count = 0;
        G.ForEachNear(TDRect(-1, -1, 5, 5), [&](int32_t) { ++Count; });
        ASSERT_EQ(Count, 4);
    }
    // Only item 5 is filed, the end 6 being exclusive, and items 0 to 3 must be gone.
    G.File(5, 6, [&](int32_t) { return TDRect(0, 0, 0, 0); });
    Seen.clear();
    G.ForEachNear(TDRect(0, 0, 3, 2), [&](int32_t I) { Seen.push_back(I); });
    EXPECT_EQ(Seen, std::vector<int32_t>({5}));
}

}  // namespace grid_index_test
