/*
 * Drives a pen's range of control points through its public calls and reads back the effective
 * colours, sizes and pixel sizes. Points marked as controls fix a value, and the others take
 * theirs from the controls around them or, with no control at all, from the pen. The points are
 * reached through the pen, which sits in a style built on the test's project, so the count must be
 * set before any point is fetched by index.
 */
#include "crs/Units.h"
#include "platform/os/Graphics.h"
#include "project/Project.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvik {
namespace {

// One colour control for MakePoints; Index counts from 0 and must lie below the count given there.
struct TColourPoint {
    int Index;
    TColor Colour;
};

// A pen whose range holds Count points, with colour controls at the given positions.
class RangeTest : public ::testing::Test {
protected:
    // The pen gets a colour of its own that no control uses, so a fallback to it can be told from
    // interpolation.
    void SetUp() override {
        FStyle = Construct<TNewStyle>(&FProject);
        FPen = static_cast<TPen*>(FStyle->StyleElements()->Add(TStyleElementType::etPen));
        FPen->SetOutlineColor(RGB(10, 20, 30));
        FPen->SetWidth(0.7);
    }
    // The pen belongs to the style's element list, so only the style is freed, while FProject is
    // still alive.
    void TearDown() override { FStyle->Free(); }
    TRangeControlPoints& Points() { return *FPen->RangeControlPoints(); }
    void MakePoints(int Count, const std::vector<TColourPoint>& Controls) {
        Points().SetCount(Count);
        for (const TColourPoint& c : Controls) {
            Points().GetItem(c.Index)->SetColorControl(true);
            Points().GetItem(c.Index)->SetRangeColor(c.Colour);
        }
    }
    std::vector<TColor> Colours() {
        std::vector<TColor> r;
        for (int i = 0; i < Points().Count(); ++i) r.push_back(Points().GetItem(i)->RangeColor());
        return r;
    }
    TProject FProject;
    TNewStyle* FStyle = nullptr;
    TPen* FPen = nullptr;
};

TEST_F(RangeTest, ColourInterpolationTable) {
    const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 200, 0);
    const TColor own = RGB(10, 20, 30);
    // In the second case point 2 lies halfway between red and green: 255 / 2 = 127.5 gives 128 and
    // 200 / 2 gives 100. Points 0 and 4 lie outside the controls and repeat the nearest one.
    struct TCase {
        const char* What;
        int Count;
        std::vector<TColourPoint> Controls;
        std::vector<TColor> Want;
    } cases[] = {
        {"ends red and blue: 127.5 rounds to 128", 3, {{0, red}, {2, blue}}, {red, RGB(128, 0, 128), blue}},
        {"controls at 1 and 3 hold their colour outward", 5, {{1, red}, {3, green}},
         {red, red, RGB(128, 100, 0), green, green}},
        {"no control points: the element's colour", 4, {}, {own, own, own, own}},
        {"one control in the middle colours all", 3, {{1, blue}}, {blue, blue, blue}},
    };
    for (const TCase& c : cases) {
        // Clearing drops the controls of the previous case, which would otherwise colour this one.
        Points().Clear();
        MakePoints(c.Count, c.Controls);
        EXPECT_EQ(Colours(), c.Want) << c.What;
    }
}

TEST_F(RangeTest, SizeInterpolationAndPixels) {
    Points().SetCount(5);
    Points().GetItem(0)->SetSizeControl(true);
    Points().GetItem(0)->SetRangeSize(2.0);
    Points().GetItem(4)->SetSizeControl(true);
    Points().GetItem(4)->SetRangeSize(6.0);
    // Point 1 is a quarter of the way from 2 to 6, so 2 + 4 / 4 = 3.
    EXPECT_DOUBLE_EQ(Points().GetItem(1)->RangeSize(), 3.0);
    EXPECT_DOUBLE_EQ(Points().GetItem(2)->RangeSize(), 4.0);

    // Ground units spread the sizes over Min..Max.
    Points().Clear();
    FPen->SetWidthUnits(GlobalUnits().GetByAbbrev({utReal}, "m"));
    Points().SetCount(3);
    const double sizes[] = {0, 5, 10};
    for (int i = 0; i < 3; ++i) {
        Points().GetItem(i)->SetSizeControl(true);
        Points().GetItem(i)->SetRangeSize(sizes[i]);
    }
    // The arguments are the default, Min and Max. Size 5 is half of the span 0 to 10, so it gives
    // 2 + 18 / 2 = 11.
    EXPECT_EQ(Points().GetItem(0)->GetRangeSizePixels(10, 2, 20), 2);
    EXPECT_EQ(Points().GetItem(1)->GetRangeSizePixels(10, 2, 20), 11);
    EXPECT_EQ(Points().GetItem(2)->GetRangeSizePixels(10, 2, 20), 20);
    // Equal sizes give the default.
    Points().GetItem(2)->SetRangeSize(0);
    // Now all three sizes are 0 and there is no span to divide by, so the default of 10 comes
    // back.
    Points().GetItem(1)->SetRangeSize(0);
    EXPECT_EQ(Points().GetItem(1)->GetRangeSizePixels(10, 2, 20), 10);

    // Paper units convert, capped at Max but with no lower bound from Min.
    FPen->SetWidthUnits(GlobalUnits().GetByAbbrev({utPaper}, "mm"));
    Points().GetItem(1)->SetRangeSize(1);  // 1 mm is 4 screen pixels
    // The 4 pixels stay although Min is 6; in the next call they exceed Max and are cut to 3.
    EXPECT_EQ(Points().GetItem(1)->GetRangeSizePixels(10, 6, 20), 4);
    EXPECT_EQ(Points().GetItem(1)->GetRangeSizePixels(10, 0, 3), 3);
}

TEST_F(RangeTest, ResizingKeepsTheEndsAndDropsNonControlsFirst) {
    Points().SetCount(2);
    const int32_t first = Points().GetItem(0)->GetId(), last = Points().GetItem(1)->GetId();
    // The three new points go between the two old ones, so the old last point moves from index 1
    // to 4 with its id.
    Points().SetCount(5);
    ASSERT_EQ(Points().Count(), 5);
    EXPECT_EQ(Points().GetItem(0)->GetId(), first);
    EXPECT_EQ(Points().GetItem(4)->GetId(), last);

    Points().Clear();
    Points().SetCount(1);
    const int32_t only = Points().GetItem(0)->GetId();
    Points().SetCount(3);
    EXPECT_EQ(Points().GetItem(0)->GetId(), only);  // appended after the one point

    // Lowering: the first point that controls nothing goes, then the last of all-controls.
    Points().GetItem(0)->SetColorControl(true);
    Points().GetItem(2)->SetSizeControl(true);
    const int32_t middle = Points().GetItem(1)->GetId();
    // Point 1 is the only one without a control, so it goes even though it is not the last.
    Points().SetCount(2);
    ASSERT_EQ(Points().Count(), 2);
    EXPECT_NE(Points().GetItem(0)->GetId(), middle);
    EXPECT_NE(Points().GetItem(1)->GetId(), middle);
    const int32_t keep = Points().GetItem(0)->GetId();
    // Both points left are controls, so now the last one goes. The negative count that follows is
    // ignored.
    Points().SetCount(1);
    EXPECT_EQ(Points().GetItem(0)->GetId(), keep);
    Points().SetCount(-1);
    EXPECT_EQ(Points().Count(), 1);
}

TEST_F(RangeTest, EqualValuesSignalNoChangeAndAssignTakesEffectiveValues) {
    Points().SetCount(3);
    TRangeControlPoint* p = Points().GetItem(1);
    FProject.SetIsOpen(true);
    FProject.SetModified(false);
    // Neither call changes what the point already holds, so the project must stay unmodified until
    // size control is really switched on.
    p->SetColorControl(false);
    p->SetRangeSize(0);
    EXPECT_FALSE(FProject.Modified());
    p->SetSizeControl(true);
    EXPECT_TRUE(FProject.Modified());
    FProject.SetIsOpen(false);

    Points().GetItem(0)->SetColorControl(true);
    Points().GetItem(0)->SetRangeColor(RGB(0, 0, 200));
    TRangeControlPoint copy;
    // The copy belongs to no range and has nothing to interpolate from, so the colour it returns
    // must have been stored by Assign. The control flag stays off.
    copy.Assign(Points().GetItem(2));  // not a control point: its interpolated colour
    EXPECT_EQ(copy.RangeColor(), RGB(0, 0, 200));
    EXPECT_FALSE(copy.ColorControl());
}

}  // namespace
}  // namespace tarvik
