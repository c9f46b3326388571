#ifdef TARVIK_TEST_WITH_GUI
#include "drawing/CalloutSites.h"
#include "drawing/MapLabel.h"
#include "drawing/MapTag.h"
#include "drawing/PlacementRandom.h"
#include "layout/Callouts.h"

#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace drawing_test;

// A 400 x 300 map of one map unit per pixel: pixel (x, y) is map (x, 300 - y).
class TagDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { FPaint = std::make_unique<TPaintedTarget>(400, 300, TDRect(0, 0, 400, 300)); }
    TDrawTarget& Target() { return *FPaint->Target; }
    TCanvas& Canvas() { return *FPaint->Bitmap->Canvas(); }
    TTag* AddTagAt(const std::string& Text, int32_t X, int32_t Y) {
        return Target().Tags().AddTag(Text, X, 300 - Y);
    }
    // The chosen balloons of a layout of the present tags.
    std::vector<TRect> Layout() {
        TTagSites Sites;
        std::vector<TRect> Boxes;
        if (!Target().LayoutTags(Canvas(), Sites)) return Boxes;
        for (int32_t i = 0; i < Sites.Count(); ++i)
            Boxes.push_back(Sites.GetItem(i)->Selected() ? Sites.GetItem(i)->Selected()->FRect : TRect{});
        return Boxes;
    }
    // Blue and green stripes, so that given-back pixels show.
    void Stripes() {
        FPaint->Wipe();
        TCanvas& C = Canvas();
        C.Brush.Style = bsSolid;
        for (int32_t i = 0; i < 20; ++i) {
            C.Brush.Color = i % 2 ? RGB(40, 90, 200) : RGB(60, 180, 90);
            C.FillRect(TRect{i * 20, 0, i * 20 + 20, 300});
        }
    }
    std::vector<TColor> Pixels() {
        TQtBitmap& B = FPaint->Picture();
        std::vector<TColor> Result;
        for (int32_t Y = 0; Y < B.Height(); ++Y)
            for (int32_t X = 0; X < B.Width(); ++X) Result.push_back(B.Pixel(X, Y));
        Target().SetCanvas(B.Canvas());
        return Result;
    }

    std::unique_ptr<TPaintedTarget> FPaint;
};

TEST_F(TagDrawingTest, ThirtyTagsAreLaidOutApartAndThirtyOneDrawNone) {
    for (int32_t i = 0; i < 30; ++i) AddTagAt("T" + std::to_string(i), 30 + (i % 6) * 65, 40 + (i / 6) * 55);
    const std::vector<TRect> Boxes = Layout();
    ASSERT_EQ(Boxes.size(), 30u);
    for (size_t i = 0; i < Boxes.size(); ++i) {
        EXPECT_FALSE(IsEmptyRect(Boxes[i])) << "tag " << i << " left out";
        for (size_t j = i + 1; j < Boxes.size(); ++j)
            EXPECT_FALSE(RectsWithin(Boxes[i], Boxes[j], 2)) << "tags " << i << " and " << j;
    }
    // The same layout again, whatever the generator did in between.
    TPlacementRandom::Below(1000);
    EXPECT_EQ(Layout(), Boxes);

    FPaint->Wipe();
    const std::vector<TColor> White = Pixels();
    AddTagAt("T30", 200, 150);
    EXPECT_TRUE(Layout().empty());
    Target().DrawTags(Canvas());
    EXPECT_EQ(Pixels(), White);
}

// Which sides of its point a tag's balloons may take: only those with room.
TEST_F(TagDrawingTest, ATagGetsOnlyTheSidesWithRoom) {
    struct Case {
        const char* Where;
        int32_t X, Y;
        bool Left, Right, Above, Below;
    };
    const Case Cases[] = {
        {"middle", 200, 150, true, true, true, true},
        {"near the right edge", 390, 150, true, false, true, true},
        {"near the left edge", 10, 150, false, true, true, true},
        {"near the top edge", 200, 8, true, true, false, true},
        {"in the top right corner", 392, 6, true, false, false, true},
    };
    for (const Case& C : Cases) {
        Target().Tags().Clear();
        AddTagAt("Tag", C.X, C.Y);
        TTagSites Sites;
        ASSERT_TRUE(Target().LayoutTags(Canvas(), Sites)) << C.Where;
        bool Left = false, Right = false, Above = false, Below = false;
        const TBoxCandidates& Boxes = Sites.GetItem(0)->FCandidates;
        for (int32_t k = 0; k < Boxes.Count(); ++k) {
            const TRect& R = Boxes[k]->FRect;
            (R.Left > C.X ? Right : Left) = true;
            (R.Bottom < C.Y ? Above : Below) = true;
            EXPECT_EQ(Boxes[k]->FPoint, (TPoint{C.X, C.Y})) << C.Where;
        }
        EXPECT_EQ(Left, C.Left) << C.Where;
        EXPECT_EQ(Right, C.Right) << C.Where;
        EXPECT_EQ(Above, C.Above) << C.Where;
        EXPECT_EQ(Below, C.Below) << C.Where;
    }
}

TEST_F(TagDrawingTest, BalloonsPointAtTheirPlacesInYellow) {
    AddTagAt("Brazil", 60, 120);
    AddTagAt("wells\r\nW1", 70, 128);
    AddTagAt("A longer tag text that wraps over lines", 300, 40);
    AddTagAt("edge", 395, 290);
    FPaint->Wipe();
    Target().DrawTags(Canvas());
    // The layout's yellow: red and green full, blue 208.
    EXPECT_GT(symbology_test::CountColor(FPaint->Picture(), RGB(255, 255, 208), TRect{0, 0, 400, 300}), 1000);
    ExpectDrawingGolden(FPaint->Picture(), "tag-balloons.png");
}

TEST_F(TagDrawingTest, SubScaleTwoDoublesTheTagFont) {
    AddTagAt("Tag", 200, 150);
    const std::vector<TRect> One = Layout();
    const int32_t HeightOne = Canvas().Font.Height;
    Target().SetSubScale(2);
    const std::vector<TRect> Two = Layout();
    EXPECT_EQ(Canvas().Font.Height, 2 * HeightOne);
    ASSERT_EQ(One.size(), 1u);
    ASSERT_EQ(Two.size(), 1u);
    // The text twice as high and the margins around it grown with it.
    EXPECT_GE(Two[0].Bottom - Two[0].Top, 2 * (One[0].Bottom - One[0].Top) - 2);
}

// Three single tags whose balloons overlap, each keeping what it covers: erasing the second
// gives the picture back as if only the first and third had been drawn.
TEST_F(TagDrawingTest, ErasingTheSecondOfThreeTagsLeavesTheOthersAsDrawn) {
    Target().Tags().SetSaveBackground(true);
    auto DrawThree = [&]() {
        Target().Tags().Clear();
        Stripes();
        TTag* First = AddTagAt("first", 100, 150);
        TTag* Second = AddTagAt("second tag", 112, 142);
        TTag* Third = AddTagAt("third", 124, 134);
        for (TTag* T : {First, Second, Third}) Target().DrawTag(Canvas(), T);
        return Second;
    };
    TTag* Second = DrawThree();
    const std::vector<TColor> WithAll = Pixels();
    Target().EraseTag(Canvas(), Second);
    ASSERT_EQ(Target().Tags().Count(), 2);
    const std::vector<TColor> Erased = Pixels();
    EXPECT_NE(Erased, WithAll);

    Target().Tags().Clear();
    Stripes();
    Target().DrawTag(Canvas(), AddTagAt("first", 100, 150));
    Target().DrawTag(Canvas(), AddTagAt("third", 124, 134));
    EXPECT_EQ(Pixels(), Erased);

    // A tag not in the list: every background is given back, the list stays.
    Stripes();
    const std::vector<TColor> Bare = Pixels();
    DrawThree();
    TTags Others(nullptr);
    Target().EraseTag(Canvas(), Others.AddTag("elsewhere", 0, 0));
    EXPECT_EQ(Target().Tags().Count(), 3);
    EXPECT_EQ(Pixels(), Bare);
}

class CalloutDrawingTest : public TagDrawingTest {
protected:
    // A callout of 20 x 10 mm (80 x 40 pixels on the 4 px/mm screen) at pixel (X, Y).
    TCallout* AddCallout(int32_t X, int32_t Y, int32_t OffsetType) {
        TCallout* C = FPaint->Project->Callouts()->Add();
        C->SetVisible(true);
        C->SetAnchorX(X);
        C->SetAnchorY(300 - Y);
        C->SetWidth(20);
        C->SetHeight(10);
        C->SetOffset(5);
        C->SetOffsetType(OffsetType);
        FPaint->View->Callouts().Add(C);
        return C;
    }
};

TEST_F(CalloutDrawingTest, AFixedPositionIsOfferedOnlyWhereItFits) {
    TCallout* Fits = AddCallout(100, 100, 3);
    TCallout* Low = AddCallout(300, 280, 3);
    Low->Selected = true;
    Target().DrawCallouts(nullptr, Canvas());
    // South-east: d = round(20 x 0.7071) pixels right of and below the anchor.
    EXPECT_TRUE(Fits->Selected);
    EXPECT_EQ(Fits->PixelRect, (TRect{114, 114, 194, 154}));
    EXPECT_EQ(Fits->PixelPoint, (TPoint{100, 100}));
    EXPECT_FALSE(Low->Selected);
}

TEST_F(CalloutDrawingTest, AnAnchorOutOfViewClearsSelectedWhileOthersDraw) {
    TCallout* Inside = AddCallout(150, 150, 0);
    TCallout* Outside = AddCallout(450, 150, 0);
    Outside->Selected = true;
    FPaint->Wipe();
    const std::vector<TColor> White = Pixels();
    Target().DrawCallouts(nullptr, Canvas());
    EXPECT_TRUE(Inside->Selected);
    EXPECT_FALSE(Outside->Selected);
    // North-east is the first choice when nothing crowds it.
    EXPECT_EQ(Inside->PixelRect, (TRect{164, 96, 244, 136}));
    EXPECT_NE(Pixels(), White);
}

TEST_F(CalloutDrawingTest, SixtyCalloutsAreThinnedToTheSameFifty) {
    std::vector<TCallout*> All;
    for (int32_t i = 0; i < 60; ++i) All.push_back(AddCallout(0, 0, 0));
    std::set<TCallout*> Kept[2];
    for (std::set<TCallout*>& Run : Kept) {
        TCalloutSites Sites(1);
        for (int32_t i = 0; i < 60; ++i) {
            All[size_t(i)]->Selected = true;
            Sites.Add(All[size_t(i)])->AddCallout({i * 100, 500}, TRect{i * 100 + 10, 400, i * 100 + 60, 450}, 0, 0, 0, 0);
        }
        TPlacementRandom::Below(1000);
        Sites.PlaceCallouts();
        ASSERT_EQ(Sites.Count(), 50);
        for (int32_t i = 0; i < Sites.Count(); ++i) Run.insert(Sites.GetItem(i)->FCallout);
        // A callout thinned away does not keep an earlier drawing's place.
        for (TCallout* C : All) EXPECT_EQ(C->Selected, Run.count(C) == 1);
    }
    EXPECT_EQ(Kept[0], Kept[1]);
}

}  // namespace
}  // namespace tarvik
#endif
