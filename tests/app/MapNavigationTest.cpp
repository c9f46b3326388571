/*
 * Checks the arithmetic behind moving around a map: choosing a scale, laying out the bars around
 * the map, and turning wheel, key and scroll input into actions. The first tests call functions
 * with literal numbers and need no map. Those on MapTargetTest apply actions to a draw target over
 * the test project and read the result from its visible rectangle and scale. Scroll input takes
 * two steps there: a burst records events and then applies them as one pan, so Record comes before
 * Apply. The last test follows the coordinate system's label through changes of projection and
 * display format.
 */
#include "MapTestProject.h"

#include "app/ClickModes.h"
#include "app/MapNavigation.h"
#include "crs/CustomProjection.h"
#include "crs/CenterLonProjection.h"
#include "crs/Projections.h"
#include "drawing/DrawTarget.h"
#include "layout/Page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvik {
namespace {

TEST(StandardScaleTest, LadderAndNearestEntry) {
    int named = 0;
    for (int i = 0; i < StandardScaleCount; ++i) {
        // Strict growth matters: with two equal neighbours a wheel step between them would change
        // nothing.
        if (i > 0) {
            EXPECT_LT(StandardScales[i - 1].Scale, StandardScales[i].Scale);
        }
        // The first character is read unchecked, so an entry without a name must hold an empty
        // string and not a null pointer.
        if (*StandardScales[i].LevelName) ++named;
    }
    EXPECT_EQ(named, 12);
    EXPECT_EQ(StandardScales[0].Scale, 1);
    EXPECT_EQ(StandardScales[49].Scale, 1e9);
    EXPECT_STREQ(StandardScales[8].LevelName, "Street number");
    EXPECT_STREQ(StandardScales[47].LevelName, "Global");

    struct Case {
        double Scale;
        double Nearest;
    };
    // Scales beyond the ladder take its end entries: 0 gives 1 and 3e9 gives 1e9. Ties go to the
    // smaller entry higher up as well: 625 is 125 away from both 500 and 750 and gives 500.
    const std::vector<Case> cases = {
        {0, 1},           {1, 1},            {3, 1},  // 3 lies between 1 and 5: the smaller wins
        {7.5, 5},         {600, 500},        {625, 500}, {875, 750}, {5001, 5000},
        {3e9, 1e9},       {750000000, 5e8},  {12500, 12500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StandardScales[NearestStandardScale(c.Scale)].Scale, c.Nearest) << c.Scale;
}

TEST(StandardScaleTest, WheelStepsOnTheLadder) {
    struct Case {
        double Scale;
        int Delta, Step;
        double Expected;
    };
    // A positive delta moves to smaller scales and a negative one to larger, by Step entries
    // counted from the nearest one, and the ends hold. So 11000 first counts as 10000, and one
    // step down gives 7500; two steps down from 10000 pass 7500 and reach 5000.
    const std::vector<Case> cases = {
        {10000, 120, 1, 7500},    {10000, -120, 1, 12500}, {10000, 120, 2, 5000},
        {1, 120, 1, 1},           {1, 120, 2, 1},          {1e9, -120, 1, 1e9},
        {1e9, -120, 2, 1e9},      {3, -120, 1, 5},         {3, 120, 1, 1},  // between 1 and 5: from 1
        {11000, 120, 1, 7500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StandardScales[WheelScaleIndex(c.Scale, c.Delta, c.Step)].Scale, c.Expected)
            << c.Scale << " " << c.Delta << " " << c.Step;
    // Events 200 ticks apart still step by two, 201 apart by one. Across the wrap the unsigned
    // difference counts: 50 minus 0xFFFFFFA0 is 50 + 96 = 146 ticks, so that pair is a fast one
    // too.
    EXPECT_EQ(WheelStep(1200, 1000), 2);
    EXPECT_EQ(WheelStep(1201, 1000), 1);
    // The tick counter wraps after 49 days.
    EXPECT_EQ(WheelStep(50, 0xFFFFFFA0u), 2);
}

TEST(ZoomBarTest, TicksAndPresses) {
    // At 506 pixels the entries are 10 pixels apart with the largest scale on top: index i lies at
    // 8 + (49 - i) * 10, which puts index 0 at 498.
    const TZoomBarGeometry bar(506);
    EXPECT_EQ(bar.Step(), 10);
    EXPECT_EQ(bar.TickY(49), 8);
    EXPECT_EQ(bar.TickY(0), 498);
    struct Case {
        int Y, Index;
    };
    // A press at 3 is five pixels from the top tick and still hits it, while 2 misses and gives
    // -1. Halfway between the ticks at 8 and 18, a press at 13 goes to the upper one, and 14 goes
    // to the lower.
    const std::vector<Case> cases = {{8, 49}, {498, 0}, {500, 0}, {13, 49}, {14, 48}, {3, 49}, {2, -1}, {505, -1}};
    for (const Case& c : cases) EXPECT_EQ(bar.IndexAt(c.Y), c.Index) << c.Y;
    // A bar too short for the ladder answers nothing.
    EXPECT_EQ(TZoomBarGeometry(40).IndexAt(20), -1);
}

TEST(ScrollBarTest, ThumbsFollowTheVisibleRectangle) {
    TScrollBarState v, h;
    // Each state holds the page size first, then the position, in parts of 10000. The visible
    // height of 500 out of 2000 gives a page of 2500, and the left edge at 250 out of 1000 gives
    // the horizontal position 2500.
    ASSERT_TRUE(ScrollBarsFor(TDRect(0, 0, 1000, 2000), TDRect(250, 1000, 500, 1500), v, h));
    // Map Y grows upward: the visible top edge 1500 is a quarter below the top of M.
    EXPECT_EQ(v, (TScrollBarState{2500, 2500}));
    EXPECT_EQ(h, (TScrollBarState{2500, 2500}));
    // Larger than M: clipped, the thumb fills the bar.
    ASSERT_TRUE(ScrollBarsFor(TDRect(0, 0, 1000, 1000), TDRect(-50, -50, 1100, 1100), v, h));
    EXPECT_EQ(v, (TScrollBarState{10000, 0}));
    EXPECT_EQ(h, (TScrollBarState{10000, 0}));
    // A degenerate extent leaves the bars as they were.
    ASSERT_FALSE(ScrollBarsFor(TDRect(5, 5, 5, 10), TDRect(0, 0, 1, 1), v, h));
    EXPECT_EQ(v, (TScrollBarState{10000, 0}));
}

TEST(MapPanelLayoutTest, BarsAroundTheMap) {
    // The zoom bar takes the right edge at full height and the scroll bars sit inside it, so the
    // map keeps 800 - 16 - 17 = 767 by 600 - 17 = 583. The speed panel fills the corner where the
    // scroll bars meet.
    const TMapPanelLayout l = LayoutMapPanel(800, 600, 17, 17, 16);
    EXPECT_EQ(l.PaintBox, (TRect{0, 0, 767, 583}));
    EXPECT_EQ(l.HScrollBar, (TRect{0, 583, 767, 600}));
    EXPECT_EQ(l.VScrollBar, (TRect{767, 0, 784, 583}));
    EXPECT_EQ(l.SpeedPanel, (TRect{767, 583, 784, 600}));
    EXPECT_EQ(l.ZoomBar, (TRect{784, 0, 800, 600}));
    // The back panel is taken as at least 100 x 100.
    const TMapPanelLayout small = LayoutMapPanel(40, 20, 17, 17, 16);
    EXPECT_EQ(small.PaintBox, (TRect{0, 0, 67, 83}));
    EXPECT_EQ(small.ZoomBar, (TRect{84, 0, 100, 100}));
}

TEST(MapKeyTest, KeyTableByModifiedMode) {
    using K = TMapKey;
    using A = TMapKeyAction;
    using M = TClickMode;
    struct Case {
        K Key;
        M Mode;
        A Action;
    };
    // Enter depends on the mode and does nothing in plain tagging. Escape stops drawing in each
    // mode listed here, and in the polygon and measuring modes it clears the selection polygon
    // too.
    const std::vector<Case> cases = {
        {K::mkEnter, M::cmScreenline, A::kaTagScreenline},
        {K::mkEnter, M::cmScreenline2, A::kaTagScreenlineInside},
        {K::mkEnter, M::cmScreenline3, A::kaUntagScreenline},
        {K::mkEnter, M::cmMeasure, A::kaClearSelectPoly},
        {K::mkEnter, M::cmTag, A::kaNone},
        {K::mkEscape, M::cmTag, A::kaStopDrawing},
        {K::mkEscape, M::cmTagInsidePoly, A::kaStopAndClearSelectPoly},
        {K::mkEscape, M::cmUntagIntersectPoly, A::kaStopAndClearSelectPoly},
        {K::mkEscape, M::cmMeasure, A::kaStopAndClearSelectPoly},
        {K::mkEscape, M::cmRotate, A::kaStopDrawing},
        {K::mkEnd, M::cmPan, A::kaZoomAll},
        {K::mkLeft, M::cmTag, A::kaPanLeft},
        {K::mkRight, M::cmTag, A::kaPanRight},
        {K::mkUp, M::cmTag, A::kaPanUp},
        {K::mkDown, M::cmTag, A::kaPanDown},
        {K::mkPadPlus, M::cmTag, A::kaZoomIn},
        {K::mkPadMinus, M::cmTag, A::kaZoomOut},
        {K::mkOther, M::cmTag, A::kaNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapKeyAction(c.Key, c.Mode), c.Action) << static_cast<int>(c.Key) << " " << static_cast<int>(c.Mode);
    EXPECT_EQ(MapKeyPressAction('+'), A::kaZoomIn);
    EXPECT_EQ(MapKeyPressAction('='), A::kaZoomIn);
    EXPECT_EQ(MapKeyPressAction('-'), A::kaZoomOut);
    EXPECT_EQ(MapKeyPressAction('a'), A::kaNone);
}

// A draw target on the test project, 200 x 100 pixels of a 4 px/mm screen.
class MapTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        FTarget.SetPage(&FPage);
        FTarget.SetPiWidth(200);
        FTarget.SetPiHeight(100);
        FTarget.SetProject(FMap.Project);
        FTarget.SetVisibleRect(TDRect());
    }
    TDPoint Centre() const {
        const TDRect& r = FTarget.VisibleRect();
        return TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    // Members are destroyed in reverse order, so the draw target goes before the page and the
    // project it was given.
    TMapTestProject FMap;
    TPage FPage;
    TDrawTarget FTarget;
};

TEST_F(MapTargetTest, ScrollBurstPansOncePerBurst) {
    // A quarter of the scale shows a quarter of the ground each way, which leaves room to pan.
    FTarget.SetScale(FTarget.Scale() / 4);
    const double h = FTarget.VisibleRect().Height(), w = FTarget.VisibleRect().Width();
    TScrollBurst burst;
    double y = Centre().Y;
    // Three line-down events in a row pan once, by 0.6 of the visible height.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(burst.Record(true, TScrollCode::scLineDown, 0));
    EXPECT_EQ(burst.LastScrollCount(), 3);
    // Each line event is worth 0.2 of the visible height, and scrolling down lowers the map's Y.
    // Apply also ends the burst, so the next event counts from one again.
    burst.Apply(FTarget, 0);
    EXPECT_NEAR(Centre().Y, y - 0.6 * h, 1e-9);
    // A single event after the burst pans by one step, not by two.
    y = Centre().Y;
    burst.Record(true, TScrollCode::scLineDown, 0);
    EXPECT_EQ(burst.LastScrollCount(), 1);
    burst.Apply(FTarget, 0);
    EXPECT_NEAR(Centre().Y, y - 0.2 * h, 1e-9);
    EXPECT_FALSE(burst.Pending());
    // Another code starts its own count; the end-of-scroll code is not recorded.
    const double x = Centre().X;
    burst.Record(false, TScrollCode::scLineDown, 0);
    burst.Record(false, TScrollCode::scPageDown, 0);
    EXPECT_FALSE(burst.Record(false, TScrollCode::scEndScroll, 0));
    // The page event displaced the line event before it, so the pan below is 0.8 of the width and
    // not 0.8 + 0.2.
    EXPECT_EQ(burst.LastScrollCount(), 1);
    burst.Apply(FTarget, 0);
    EXPECT_NEAR(Centre().X, x + 0.8 * w, 1e-9);
    // Thumb tracking alone pans nothing.
    const TDPoint before = Centre();
    burst.Record(true, TScrollCode::scTrack, 1234);
    burst.Apply(FTarget, 2500);
    EXPECT_NEAR(Centre().Y, before.Y, 1e-12);
}

TEST_F(MapTargetTest, ThumbPositionsAndEndsPlaceTheMap) {
    FTarget.SetScale(FTarget.Scale() / 4);
    const TDRect m = FTarget.GetMaxVisibleRect(1.2);
    TScrollBurst burst;
    // A released thumb at 3750 of page 2500 puts the centre at half of M.
    burst.Record(false, TScrollCode::scPosition, 3750);
    // The position is the thumb's leading edge, so the page size is needed to find its middle:
    // 3750 + 2500 / 2 = 5000, half of 10000.
    burst.Apply(FTarget, 2500);
    EXPECT_NEAR(Centre().X, (m.Left + m.Right) / 2, 1e-9);
    burst.Record(true, TScrollCode::scTop, 0);
    burst.Apply(FTarget, 0);
    // Bottom holds the greater map Y in these rectangles, so the top of the map is where the two
    // Bottom edges meet.
    EXPECT_NEAR(FTarget.VisibleRect().Bottom, m.Bottom, 1e-9);
    burst.Record(false, TScrollCode::scBottom, 0);
    burst.Apply(FTarget, 0);
    EXPECT_NEAR(FTarget.VisibleRect().Right, m.Right, 1e-9);
    // The bars read the position back: right end, top end.
    TScrollBarState v, h;
    ASSERT_TRUE(ScrollBarsFor(m, FTarget.VisibleRect(), v, h));
    EXPECT_EQ(v.Position, 0);
    EXPECT_EQ(h.Position + h.PageSize, ScrollBarRange);
}

TEST_F(MapTargetTest, KeysPanAndZoom) {
    const double s = FTarget.Scale();
    const TDPoint c = Centre();
    // Taken before zooming, yet still right for the pan below, because zooming in and out again
    // restores the scale.
    const double w = FTarget.VisibleRect().Width();
    ApplyMapKeyAction(FTarget, MapKeyAction(TMapKey::mkPadPlus, TClickMode::cmTag));
    EXPECT_NEAR(FTarget.Scale(), s / 2, 1e-9);
    ApplyMapKeyAction(FTarget, MapKeyPressAction('-'));
    EXPECT_NEAR(FTarget.Scale(), s, 1e-9);
    ApplyMapKeyAction(FTarget, MapKeyAction(TMapKey::mkRight, TClickMode::cmTag));
    EXPECT_NEAR(Centre().X, c.X + 0.1 * w, 1e-9);
    ApplyMapKeyAction(FTarget, MapKeyAction(TMapKey::mkEnd, TClickMode::cmTag));
    EXPECT_NEAR(Centre().X, 500, 1e-9);
}

TEST_F(MapTargetTest, CoordinateSystemText) {
    TProject* p = FMap.Project;
    EXPECT_EQ(CoordinateSysText(nullptr), "");
    p->Projection()->SetCoordSysName("Local grid");
    EXPECT_EQ(CoordinateSysText(p), "Local grid");
    p->Projection()->SetCoordSysName("");
    // Without a coordinate system name the projection's own name stands in.
    EXPECT_EQ(CoordinateSysText(p), p->Projection()->GetName());

    // Latitude/longitude shown as X/Y through a second, centre-longitude system.
    auto ll = CreateProjectionByName(p, "Latitude/Longitude");
    p->SetProjection(ll.get());
    auto tm = CreateProjectionByName(p, "Transverse Mercator");
    tm->SetCoordSysName("Hartebeesthoek94 / Lo29");
    p->SetProjection2(tm.get());
    p->SetCoordDisplayFormat(TCoordDisplayFormat::csXY);
    EXPECT_EQ(CoordinateSysText(p), "Hartebeesthoek94 / Lo29*");
    p->SetPickMeridian(true);
    auto* second = dynamic_cast<TCenterLonSpheroidProjection*>(p->Projection2());
    ASSERT_NE(second, nullptr);
    second->SetCenterLon(30.6L);
    // With the meridian picked, the number after Lo comes from the centre longitude, 30.6 rounded
    // to 31, in place of the 29 in the name, and the star is dropped.
    EXPECT_EQ(CoordinateSysText(p), "Hartebeesthoek94 / Lo31");

    // A projected project shown in degrees names its source system.
    auto own = CreateProjectionByName(p, "Transverse Mercator");
    own->SourceSystem = "Hartebeesthoek94";
    p->SetProjection(own.get());
    p->SetCoordDisplayFormat(TCoordDisplayFormat::csDMS);
    EXPECT_EQ(CoordinateSysText(p), "Hartebeesthoek94*");
}

}  // namespace
}  // namespace tarvik
