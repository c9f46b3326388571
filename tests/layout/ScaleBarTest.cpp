// The scale bar's choice of a round length, its labels and unit, the written scale, and the
// north arrow's proportions in narrow and wide boxes.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "project/Project.h"
#include "support/NullCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Text six pixels a character; records what is written, filled and outlined.
class TRecordingCanvas : public TNullCanvas {
public:
    TRecordingCanvas() : TNullCanvas(2000, 2000) {}
    TSize TextExtent(std::string_view Text) override { return {static_cast<int32_t>(Text.size()) * 6, 10}; }
    void TextOut(int32_t X, int32_t, std::string_view Text) override {
        Texts.emplace_back(Text);
        TextX.push_back(X);
    }
    void Ellipse(const TRect& R) override {
        Circles.push_back(R);
        PenWidths.push_back(Pen.Width);
    }
    std::vector<std::string> Texts;
    std::vector<int32_t> TextX;
    std::vector<TRect> Circles;
    std::vector<int32_t> PenWidths;
};

TEST(ScaleBarLength, RoundLengths) {
    struct TCase {
        double Ground, Want;
    };
    // Below ten units the exponent k + log10(c) rounds 1.5, 2.5 and 7.5 to 1, 2 and 8.
    const TCase cases[] = {
        {1, 1},        {1.6, 1},      {2.6, 2},      {3.2, 3},      {5.5, 5},       {6.1, 6},
        {7.7, 8},      {9.99, 8},     {15.2, 15},    {26, 25},      {73, 60},       {730, 600},
        {1200, 1000},  {1499, 1000},  {1500, 1500},  {7600, 7500},  {2.6e5, 2.5e5}, {9.9e6, 7.5e6},
    };
    for (const TCase& c : cases) EXPECT_EQ(ScaleBarLength(c.Ground), c.Want) << c.Ground;
}

TEST(ScaleBarLength, DenominatorRoundsToTensHalvesToEven) {
    EXPECT_EQ(ScaleBarDenominator(12345), 12340);
    EXPECT_EQ(ScaleBarDenominator(12355), 12360);
    EXPECT_EQ(ScaleBarDenominator(12346), 12350);
    EXPECT_EQ(ScaleBarDenominator(4), 0);
}

// One pixel is one metre: the view shows 0..W metres on a W pixel wide drawing area.
class ScaleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        Page.SetXPixelSize(0.25);
        Page.SetYPixelSize(0.25);
        Page.ScreenRect = TRect{0, 0, 2000, 100};
        Page.Update();
        View = Project->Views()->Add();
        View->SetExtent(TDRect(0, 0, 2000, 100));
        Target.SetPage(&Page);
        Target.SetProject(Project);
        Target.SetActiveView(View);
        Target.SetLimitVisibleRect(false);
        Target.SetPiWidth(2000);
        Target.SetPiHeight(100);
        Target.SetVisibleRect(TDRect(0, 0, 2000, 100));
    }
    void TearDown() override {
        Target.SetActiveView(nullptr);
        TProject::Release(Project);
    }
    // The texts of the scale bar drawn into a box Width pixels wide at left 10.
    std::vector<std::string> Draw(int32_t Width, const std::string& ScaleText = "Scale 1:") {
        std::unique_ptr<TMapContent> bar = CreateContent("TScaleBar", nullptr);
        static_cast<TScaleBar*>(bar.get())->SetScaleText(ScaleText);
        TRecordingCanvas canvas;
        bar->DrawContent(&Page, &Target, &canvas, TRect{10, 0, 10 + Width, 80});
        return canvas.Texts;
    }

    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
    TMapView* View = nullptr;
};

TEST_F(ScaleBarTest, LabelsAndUnitOfTheChosenLength) {
    ASSERT_NEAR(Target.XScaleFactor(), 1.0, 1e-9);
    struct TCase {
        const char* What;
        int32_t Width;
        std::vector<std::string> Texts;
    };
    // The width left for the bar: the box less the "0" (6) and half the end label plus the
    // unit (24): 760 pixels are worth 730 m, 1240 pixels 1210 m.
    const TCase cases[] = {
        {"730 m", 760, {"0", "60", "120", "240", "360", "480", "600", "m"}},
        {"1,210 m in km", 1240, {"0", "0.1", "0.2", "0.4", "0.6", "0.8", "1", "km"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<std::string> texts = Draw(c.Width);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().rfind("Scale 1:", 0), 0u);
        EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), c.Texts);
    }
}

TEST_F(ScaleBarTest, ScaleTextNoneAndNarrowBox) {
    Target.SetScale(12345);
    const std::vector<std::string> written = Draw(760);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front(), "Scale 1:12340");

    const std::vector<std::string> bare = Draw(760, "none");
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(bare.front(), "0");

    // At 1:1 the box is worth less than one metre: nothing at all, not even the scale.
    Target.SetScale(1);
    EXPECT_TRUE(Draw(760).empty());
}

TEST(NorthArrow, RadiusFromHeightOrWidth) {
    struct TCase {
        const char* What;
        TRect Box;
        TRect Circle;
        int32_t PenWidth;
    };
    const TCase cases[] = {
        // w 1, h 49, r 9; 10 < 2 x (9 + 1): r from the width, 4.
        {"narrow", TRect{0, 0, 10, 100}, TRect{1, 46, 10, 55}, 1},
        // w 2, h 198, r 39.
        {"wide", TRect{0, 0, 256, 400}, TRect{89, 161, 168, 240}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::unique_ptr<TMapContent> arrow = CreateContent("TNorthArrow", nullptr);
        TRecordingCanvas canvas;
        arrow->DrawContent(nullptr, nullptr, &canvas, c.Box);
        ASSERT_EQ(canvas.Circles.size(), 1u);
        EXPECT_EQ(canvas.Circles[0], c.Circle);
        EXPECT_EQ(canvas.PenWidths[0], c.PenWidth);
        EXPECT_EQ(canvas.Texts, std::vector<std::string>{"N"});
    }
}

}  // namespace
}  // namespace tarvik
