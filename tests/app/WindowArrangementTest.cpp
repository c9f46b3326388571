/*
 * Compares the tiled and cascaded layouts with exact rectangles worked out from an area and each
 * window's least size. Tiling runs as a table of cases, cascading as one series of four windows.
 */
#include "app/WindowArrangement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Every window keeps its least size and stays inside the area; strips that fit share it.
TEST(WindowArrangement, TilesKeepLeastSizesInsideTheArea) {
    const QRect area(0, 0, 1200, 800);
    struct TCase {
        std::string What;
        std::vector<QSize> Least;
        bool Horizontally;
        std::vector<QRect> Expected;
    };
    // In the third case four strips of 500 cannot fit into 800, so they step down by (800 - 500) /
    // 3 = 100 and the last spans 300 to 800.
    const std::vector<TCase> cases = {
        {"small windows share the height evenly", {{100, 50}, {100, 50}}, true,
         {QRect(0, 0, 1200, 400), QRect(0, 400, 1200, 400)}},
        {"a large least size takes its height, the others share the rest", {{300, 500}, {100, 50}, {100, 50}}, true,
         {QRect(0, 0, 1200, 500), QRect(0, 500, 1200, 150), QRect(0, 650, 1200, 150)}},
        {"least sizes that do not fit overlap, the last ending at the bottom",
         {{300, 500}, {100, 500}, {100, 500}, {100, 500}},
         true,
         {QRect(0, 0, 1200, 500), QRect(0, 100, 1200, 500), QRect(0, 200, 1200, 500), QRect(0, 300, 1200, 500)}},
        {"side by side the same holds for widths", {{700, 50}, {100, 50}}, false,
         {QRect(0, 0, 700, 800), QRect(700, 0, 500, 800)}},
    };
    for (const TCase& c : cases) {
        const std::vector<QRect> rects = TiledWindowRects(area, c.Least, c.Horizontally);
        EXPECT_EQ(rects, c.Expected) << c.What;
        // Both dimensions must reach the least size, not only the one being divided.
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_GE(rects[i].width(), c.Least[i].width()) << c.What;
            EXPECT_GE(rects[i].height(), c.Least[i].height()) << c.What;
        }
    }
}

TEST(WindowArrangement, CascadeStepsAndStartsAgainBeforeLeavingTheArea) {
    const QRect area(0, 0, 900, 600);
    const std::vector<QRect> rects = CascadedWindowRects(area, {{100, 100}, {100, 100}, {100, 100}, {850, 500}}, 30);
    ASSERT_EQ(rects.size(), 4u);
    // Two thirds of 900 x 600 is 600 x 400, used while the least size is smaller. The fourth
    // window would be offset by 3 * 30 = 90, and 90 + 850 = 940 passes the right edge at 900.
    EXPECT_EQ(rects[0], QRect(0, 0, 600, 400));
    EXPECT_EQ(rects[1], QRect(30, 30, 600, 400));
    EXPECT_EQ(rects[2], QRect(60, 60, 600, 400));
    // Larger than two thirds: its least size, from the corner again so that it fits.
    EXPECT_EQ(rects[3], QRect(0, 0, 850, 500));
}

}  // namespace
}  // namespace tarvik
