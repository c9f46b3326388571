// The legend's layout over a view's displays, measured on a canvas with fixed text metrics:
// every entry inside its box on the screen and at print resolution, columns from column breaks
// and from the width left over, groups with their members, the title switched off by "none",
// and the size the legend panel asks for.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "ViewProjectFixture.h"
#include "support/NullCanvas.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Characters 0.6 of the font's height wide, lines 1.2 of it high; wraps at blanks.
class TMeasuringCanvas : public TNullCanvas {
public:
    struct TWritten {
        std::string Text;
        TRect Rect;
        bool Underline;
    };
    TMeasuringCanvas() : TNullCanvas(4000, 4000) {}
    int32_t CharHeight() const {
        const int32_t h = Font.Height < 0 ? -Font.Height : Font.Height * 5 / 6;
        return std::max(1, h);
    }
    int32_t CharWidth() const { return std::max(1, CharHeight() * 6 / 10); }
    int32_t LineHeight() const { return CharHeight() * 12 / 10; }
    TSize TextExtent(std::string_view Text) override {
        return {static_cast<int32_t>(Text.size()) * CharWidth(), LineHeight()};
    }
    void TextOut(int32_t, int32_t, std::string_view Text) override { Titles.emplace_back(Text); }
    int32_t DrawText(std::string_view Text, TRect& R, uint32_t Flags) override {
        const int32_t room = std::max(1, (R.Right - R.Left) / CharWidth());
        std::istringstream words{std::string(Text)};
        std::string word;
        int32_t lines = 1, used = 0, widest = 0;
        while (words >> word) {
            const int32_t n = static_cast<int32_t>(word.size());
            if (used > 0 && used + 1 + n > room) {
                ++lines;
                used = 0;
            }
            used += (used > 0 ? 1 : 0) + n;
            widest = std::max(widest, used);
        }
        if (Flags & dtCalcRect) {
            R.Right = R.Left + widest * CharWidth();
            R.Bottom = R.Top + lines * LineHeight();
        } else {
            Written.push_back({std::string(Text), R, Font.Underline});
        }
        return lines * LineHeight();
    }
    std::vector<std::string> Titles;
    std::vector<TWritten> Written;
};

class LegendLayoutTest : public drawing_test::TViewProjectTest {
protected:
    LegendLayoutTest() : TViewProjectTest(TDRect(0, 0, 400, 300)) {}
    void SetUp() override {
        TViewProjectTest::SetUp();
        Target->SetActiveView(View);
        Roads = NewClass("Roads", {TFeatureType5::ft5Lines});
        // 30 entries: 25 displays, a group heading with four members, a break at the 16th.
        for (int i = 1; i <= 25; ++i) {
            TDisplay* d = Show(Roads);
            d->SetName("Layer " + std::to_string(i));
            if (i == 16) d->SetLegendColumnBreak(true);
            if (i == 20) d->SetLegendDescript("A long legend text that wraps over several lines");
        }
        Group = View->Displays()->Add();
        Group->SetName("Transport group");
        Group->SetIsGroup(true);
        Group->SetMembersInLegend(true);
        for (int i = 1; i <= 4; ++i) Group->ChildDisplays()->New("Member " + std::to_string(i), Roads, Style);
        Legend.reset(static_cast<TLegend*>(CreateContent("TLegend", Project->FloatingObjects()->Add()).release()));
    }
    void TearDown() override {
        Legend.reset();
        TViewProjectTest::TearDown();
    }
    // What the legend writes into Box: the entries and the title.
    struct TDrawn {
        std::vector<TMeasuringCanvas::TWritten> Written;
        std::vector<std::string> Titles;
    };
    TDrawn Draw(const TRect& Box) {
        TMeasuringCanvas canvas;
        Legend->DrawContent(&FPage, Target.get(), &canvas, Box);
        return {canvas.Written, canvas.Titles};
    }

    TGeoFeature* Roads = nullptr;
    TDisplay* Group = nullptr;
    std::unique_ptr<TLegend> Legend;
};

TEST_F(LegendLayoutTest, EveryEntryInsideTheBoxOnScreenAndInPrint) {
    int32_t count = 0, breaks = 1;
    Legend->CountDisplays(View, Target.get(), count, breaks);
    EXPECT_EQ(count, 30);
    EXPECT_EQ(breaks, 2);
    // 60 x 80 mm at 4 pixels a millimetre and at 600 dpi.
    for (const TRect box : {TRect{10, 10, 250, 330}, TRect{100, 100, 1517, 1990}}) {
        SCOPED_TRACE(box.Right);
        TDrawn canvas = Draw(box);
        ASSERT_EQ(canvas.Written.size(), 30u);
        EXPECT_EQ(canvas.Titles, std::vector<std::string>{"Legend"});
        EXPECT_GE(Legend->Columns(), 2);
        const int32_t columnWidth = (box.Right - box.Left) / Legend->Columns();
        bool afterBreak = false;
        for (const auto& w : canvas.Written) {
            SCOPED_TRACE(w.Text);
            EXPECT_GE(w.Rect.Left, box.Left);
            EXPECT_LE(w.Rect.Right, box.Right);
            EXPECT_GE(w.Rect.Top, box.Top);
            EXPECT_LE(w.Rect.Bottom, box.Bottom);
            if (w.Text == "Layer 16") afterBreak = true;
            if (afterBreak) {
                EXPECT_GE(w.Rect.Left, box.Left + columnWidth);
            }
            EXPECT_EQ(w.Underline, w.Text == "Transport group");
        }
        // The members stand one spacing unit further right than their heading.
        const auto at = [&](const std::string& Text) {
            return std::find_if(canvas.Written.begin(), canvas.Written.end(),
                                [&](const auto& w) { return w.Text == Text; })->Rect;
        };
        EXPECT_GT(at("Member 1").Left, at("Transport group").Left);
        EXPECT_GT(at("A long legend text that wraps over several lines").Bottom -
                      at("A long legend text that wraps over several lines").Top,
                  at("Layer 19").Bottom - at("Layer 19").Top);
    }
}

TEST_F(LegendLayoutTest, GroupWithoutMembersAndTitleNone) {
    Group->SetMembersInLegend(false);
    int32_t count = 0, breaks = 1;
    Legend->CountDisplays(View, Target.get(), count, breaks);
    EXPECT_EQ(count, 26);

    for (const char* none : {"none", "  none "}) {
        Legend->SetLegendTitle(none);
        EXPECT_FALSE(Legend->DrawTitle());
        EXPECT_EQ(Legend->LegendTitle(), none == std::string("none") ? "" : none);
        TDrawn canvas = Draw(TRect{0, 0, 240, 320});
        EXPECT_TRUE(canvas.Titles.empty());
        EXPECT_EQ(canvas.Written.size(), 26u);
    }
    Legend->SetLegendTitle("");
    EXPECT_EQ(Legend->LegendTitle(), "");
}

TEST_F(LegendLayoutTest, NothingDrawnWithoutRoomOrEntries) {
    // A box without height: no text size can fit, nothing is drawn.
    EXPECT_TRUE(Draw(TRect{0, 0, 240, 0}).Written.empty());
    for (int i = 0; i < View->Displays()->Count(); ++i) View->Displays()->GetItem(i)->SetInLegend(false);
    TDrawn canvas = Draw(TRect{0, 0, 240, 320});
    EXPECT_TRUE(canvas.Written.empty());
    EXPECT_TRUE(canvas.Titles.empty());
}

TEST_F(LegendLayoutTest, FixedTextSizeAndPanelSize) {
    // The legend panel: a fixed size, no title; it asks how large the legend must be.
    Legend->SetLegendTitle("none");
    Legend->SetFontSize(8);
    TMeasuringCanvas canvas;
    int32_t width = 0, height = 0;
    Legend->CalcSize(Target.get(), &canvas, View, 300, 2000, width, height);
    EXPECT_EQ(Legend->Columns(), 2) << "the column break only: the entries fit in height";
    EXPECT_GT(width, 0);
    EXPECT_LE(height, 2000);
    // Each entry takes at least a line.
    EXPECT_GE(height, 15 * (Legend->LineHeight() + Legend->LineSpacing()));

    // Too little height with MultiColumn off: the columns the breaks ask for, no more.
    Legend->SetMultiColumn(false);
    TMeasuringCanvas small;
    Legend->CalcSize(Target.get(), &small, View, 3000, 100, width, height);
    EXPECT_EQ(Legend->Columns(), 2);
}

}  // namespace
}  // namespace tarvik
