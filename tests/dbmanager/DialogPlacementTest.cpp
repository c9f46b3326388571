// Placing a small dialog beside the control that opened it, and sliding the owner window up
// when the dialog would leave the screen at the bottom.
#include "dbmanager/DialogPlacement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Two monitors side by side; the second's work area ends above its task bar.
const TRect Monitor1{0, 0, 1920, 1040};
const TRect Monitor2{1920, 0, 3200, 984};

TEST(DialogPlacementTest, PlacementCases) {
    struct Case {
        std::string name;
        TRect workArea, owner, control;
        int pw, ph;
        TPoint popup;
        TPoint ownerEnd;  // where the owner ends; {-1,-1} when it stays
    };
    const std::vector<Case> cases = {
        {"right-aligned below", Monitor1, {100, 100, 900, 700}, {400, 200, 600, 224}, 150, 100, {450, 224}, {-1, -1}},
        {"left-aligned when the left edge is near", Monitor2, {1920, 100, 2600, 700}, {1930, 200, 2000, 224}, 150, 100,
         {1930, 224}, {-1, -1}},
        {"beside when below does not fit", Monitor1, {100, 300, 900, 1000}, {400, 960, 600, 984}, 150, 100, {600, 940},
         {-1, -1}},
        {"bottom right slides the owner up", Monitor2, {2400, 300, 3200, 984}, {2900, 900, 3180, 924}, 300, 200,
         {2880, 784}, {2400, 160}},
        {"sideways only: the owner stays", Monitor2, {1920, 100, 2200, 500}, {1925, 200, 1990, 224}, 1400, 100,
         {1800, 224}, {-1, -1}},
        {"the owner never rises above the work area", Monitor1, {100, 20, 900, 1000}, {1700, 950, 1900, 1000}, 300,
         400, {1600, 640}, {100, 0}},
    };
    for (const Case& c : cases) {
        const TDialogPlacement p = PlaceBesideRect(c.workArea, c.owner, c.control, c.pw, c.ph);
        EXPECT_EQ(p.Popup, c.popup) << c.name << ": " << p.Popup.X << "," << p.Popup.Y;
        if (c.ownerEnd.X < 0) {
            EXPECT_TRUE(p.OwnerPath.empty()) << c.name;
        } else {
            ASSERT_FALSE(p.OwnerPath.empty()) << c.name;
            EXPECT_EQ(p.OwnerPath.back(), c.ownerEnd) << c.name << ": " << p.OwnerPath.back().Y;
        }
    }
}

TEST(DialogPlacementTest, TheOwnerSlidesInStepsOfThreePixels) {
    const TDialogPlacement p = PlaceBesideRect(Monitor2, {2400, 300, 3200, 984}, {2900, 900, 3180, 924}, 300, 200);
    // Up by 140 pixels: 46 steps of 3, then the exact end.
    ASSERT_EQ(p.OwnerPath.size(), 47u);
    TPoint previous{2400, 300};
    for (size_t i = 0; i + 1 < p.OwnerPath.size(); ++i) {
        EXPECT_EQ(p.OwnerPath[i].X, 2400);
        EXPECT_EQ(previous.Y - p.OwnerPath[i].Y, 3) << i;
        previous = p.OwnerPath[i];
    }
    EXPECT_EQ(p.OwnerPath.back(), (TPoint{2400, 160}));
}

}  // namespace
}  // namespace tarvik
