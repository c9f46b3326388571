// The map contents: the primary map's kept image and overlays, the locality map's extent,
// darkening and navigation, and the secondary map's view.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace tarvik {
namespace {

int GDrawViews = 0;

// Every map drawn white over the drawing area, counted.
void WhiteMap(TDrawTarget& Target, TMapView&) {
    ++GDrawViews;
    TCanvas* canvas = Target.Canvas();
    canvas->Brush.Color = clWhite;
    canvas->Brush.Style = bsSolid;
    canvas->FillRect(TRect{Target.PiXOffset(), Target.PiYOffset(), Target.PiXOffset() + Target.PiWidth(),
                           Target.PiYOffset() + Target.PiHeight()});
}

// A 400 x 300 pixel map (4 pixels per millimetre) showing 0..4000 x 0..3000 map units.
class MapFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPreviousDrawer = SetDrawViewProc(&WhiteMap);
        GDrawViews = 0;
        Page.SetXPixelSize(0.25);
        Page.SetYPixelSize(0.25);
        Page.ScreenRect = TRect{0, 0, 400, 300};
        Page.Update();
        View = Project->Views()->Add();
        View->SetExtent(TDRect(0, 0, 4000, 3000));
        Target.SetPage(&Page);
        Target.SetProject(Project);
        Target.SetActiveView(View);
        Target.SetLimitVisibleRect(false);
        Target.SetPiWidth(400);
        Target.SetPiHeight(300);
        Target.SetVisibleRect(TDRect(0, 0, 4000, 3000));
    }
    void TearDown() override {
        Target.SetActiveView(nullptr);
        TProject::Release(Project);
        SetDrawViewProc(FPreviousDrawer);
    }
    template <typename T>
    std::unique_ptr<T> Make() {
        // Held by a floating object of the project, as contents are.
        std::unique_ptr<TMapContent> content =
            CreateContent(T::StaticClassInfo().ClassName(), Project->FloatingObjects()->Add());
        return std::unique_ptr<T>(static_cast<T*>(content.release()));
    }

    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
    TMapView* View = nullptr;
    TDrawViewProc FPreviousDrawer = nullptr;
};

TEST_F(MapFramesTest, PrimaryMapKeepsItsImageUntilTheMapChanges) {
    auto map = Make<TPrimaryMap>();
    std::unique_ptr<TBitmap> screen = NewBitmap(500, 400);
    const TRect frame{10, 10, 409, 309};
    map->DrawContent(&Page, &Target, screen->Canvas(), frame);
    EXPECT_EQ(GDrawViews, 1);
    EXPECT_FALSE(Target.Invalidated());

    // A floating object over the map moves: a repaint copies the kept image.
    TFloatingObject* box = Project->FloatingObjects()->Add();
    box->SetVisible(true);
    View->FloatingObjects().Add(box);
    for (double x : {5.0, 20.0, 35.0}) {
        box->SetDrawXOffset(x);
        map->DrawContent(&Page, &Target, screen->Canvas(), frame);
    }
    EXPECT_EQ(GDrawViews, 1);

    struct TCase {
        const char* What;
        std::function<void()> Change;
        TRect Frame;
        int Draws;
    };
    const TCase cases[] = {
        {"the map changed", [&] { Target.SetInvalidated(true); }, frame, 2},
        {"the frame was resized", [] {}, TRect{10, 10, 300, 200}, 3},
        {"nothing changed", [] {}, TRect{10, 10, 300, 200}, 3},
        {"printing draws every time", [&] { Page.Printing = true; }, TRect{10, 10, 300, 200}, 4},
        {"an empty rectangle draws nothing", [&] { Page.Printing = false; }, TRect{10, 10, 10, 200}, 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Change();
        map->DrawContent(&Page, &Target, screen->Canvas(), c.Frame);
        EXPECT_EQ(GDrawViews, c.Draws);
    }
    Page.Printing = false;
}

// The overview at ten times the scale on the primary map's centre: 100 units a pixel, so the
// primary map's 4000 x 3000 units are 40 x 30 pixels in the middle of a 200 x 150 overview.
TEST_F(MapFramesTest, LocalityMapShowsTheExtentDarkened) {
    auto overview = Make<TLocalityMap>();
    const TRect frame{0, 0, 199, 149};
    struct TCase {
        double Percent;
        uint8_t Outside;
    };
    // Above 100 % it is taken as 100 %: black, not a colour wrapped round.
    const TCase cases[] = {{10, 230}, {100, 0}, {150, 0}, {-1, 255}, {0, 255}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Percent);
        overview->SetDarkenPercentage(c.Percent);
        std::unique_ptr<TBitmap> screen = NewBitmap(200, 150);
        screen->Canvas()->Brush.Color = clRed;
        screen->Canvas()->FillRect(TRect{0, 0, 200, 150});
        overview->DrawContent(&Page, &Target, screen->Canvas(), frame);
        EXPECT_NEAR(overview->CurrentScale(), Target.Scale() * 10, Target.Scale() * 1e-6);
        const TRect f = overview->FocusRect();
        EXPECT_NEAR(f.Right - f.Left, 40, 1);
        EXPECT_NEAR(f.Bottom - f.Top, 30, 1);
        EXPECT_NEAR((f.Left + f.Right) / 2.0, 100, 1);
        EXPECT_NEAR((f.Top + f.Bottom) / 2.0, 75, 1);
        int inside = 0, outside = 0, other = 0;
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                const TColor p = screen->Pixel(x, y);
                const bool in = x >= f.Left && x < f.Right && y >= f.Top && y < f.Bottom;
                if (in && p == clWhite) ++inside;
                else if (!in && p == RGB(c.Outside, c.Outside, c.Outside)) ++outside;
                else ++other;
            }
        EXPECT_EQ(other, 0);
        EXPECT_EQ(inside, (f.Right - f.Left) * (f.Bottom - f.Top));
        EXPECT_EQ(outside, 200 * 150 - inside);
    }
}

// Stripes of many colours over the drawing area and five pixels past its right and bottom
// edges, which the frame must cut off.
void StripedMap(TDrawTarget& Target, TMapView&) {
    TCanvas* canvas = Target.Canvas();
    canvas->Brush.Style = bsSolid;
    const int32_t x0 = Target.PiXOffset(), y0 = Target.PiYOffset();
    for (int32_t i = 0; i * 7 < Target.PiWidth() + 5; ++i) {
        canvas->Brush.Color = RGB((i * 37) % 256, (i * 91 + 40) % 256, 255 - (i * 53) % 256);
        canvas->FillRect(TRect{x0 + i * 7, y0 + (i % 3) * 11, x0 + i * 7 + 7, y0 + Target.PiHeight() + 5});
    }
}

// A printed page takes the locality map drawn on it and darkened by black laid over it; the
// result is the screen's picture darkened pixel by pixel, within rounding, and stays within
// the frame.
TEST_F(MapFramesTest, PrintedLocalityMapMatchesTheScreenPicture) {
    SetDrawViewProc(&StripedMap);
    auto overview = Make<TLocalityMap>();
    const TRect frame{20, 10, 219, 159};
    for (double percent : {10.0, 37.0, 100.0}) {
        SCOPED_TRACE(percent);
        overview->SetDarkenPercentage(percent);
        std::unique_ptr<TBitmap> pictures[2];
        for (bool printing : {false, true}) {
            Page.Printing = printing;
            std::unique_ptr<TBitmap>& page = pictures[printing];
            page = NewBitmap(240, 180);
            page->Canvas()->Brush.Color = clRed;
            page->Canvas()->FillRect(TRect{0, 0, 240, 180});
            overview->DrawContent(&Page, &Target, page->Canvas(), frame);
        }
        Page.Printing = false;
        const TRect f = overview->FocusRect();
        ASSERT_GT(f.Right - f.Left, 10);
        int differ = 0;
        for (int32_t y = 0; y < 180; ++y)
            for (int32_t x = 0; x < 240; ++x) {
                const TColor screen = pictures[0]->Pixel(x, y), printed = pictures[1]->Pixel(x, y);
                const bool inFrame = x >= 20 && x < 220 && y >= 10 && y < 160;
                if (!inFrame) {
                    EXPECT_EQ(printed, clRed) << x << "," << y;
                    continue;
                }
                for (int shift : {0, 8, 16})
                    if (std::abs(int((screen >> shift) & 0xFF) - int((printed >> shift) & 0xFF)) > 1) ++differ;
            }
        EXPECT_EQ(differ, 0);
        if (percent == 100) {
            EXPECT_EQ(pictures[1]->Pixel(20, 10), clBlack);
        }
    }
}

TEST_F(MapFramesTest, LocalityMapMovesThePrimaryMap) {
    auto overview = Make<TLocalityMap>();
    std::unique_ptr<TBitmap> screen = NewBitmap(200, 150);
    overview->DrawContent(&Page, &Target, screen->Canvas(), TRect{0, 0, 199, 149});
    const double perPixel = (overview->ViewRect().Right - overview->ViewRect().Left) / 199;
    const TDRect before = Target.VisibleRect();

    // Presses on the outer row or column, or beyond the overview, are not taken.
    for (TPoint p : {TPoint{0, 50}, TPoint{50, 0}, TPoint{199, 50}, TPoint{50, 149}, TPoint{250, 50}})
        EXPECT_FALSE(overview->HandleMouseDown(&Target, mbLeft, 0, p.X, p.Y)) << p.X << "," << p.Y;
    EXPECT_FALSE(overview->HandleMouseUp(&Target, mbLeft, 0, 50, 50)) << "no press followed";

    // A click centres the primary map on the point and keeps its size.
    ASSERT_TRUE(overview->HandleMouseDown(&Target, mbLeft, 0, 150, 40));
    ASSERT_TRUE(overview->HandleMouseUp(&Target, mbLeft, 0, 151, 41));
    const TDRect clicked = Target.VisibleRect();
    EXPECT_NEAR(clicked.Right - clicked.Left, before.Right - before.Left, 2 * perPixel);
    const double centreX = overview->ViewRect().Left + 151 * perPixel;
    EXPECT_NEAR((clicked.Left + clicked.Right) / 2, centreX, perPixel);

    // A drag moves the highlighted area by the pointer's travel.
    overview->DrawContent(&Page, &Target, screen->Canvas(), TRect{0, 0, 199, 149});
    const TRect g = overview->FocusRect();
    const TDRect start = Target.VisibleRect();
    ASSERT_TRUE(overview->HandleMouseDown(&Target, mbLeft, 0, 100, 75));
    EXPECT_TRUE(overview->HandleMouseMove(&Target, 0, 90, 75));
    EXPECT_TRUE(overview->HandleMouseMove(&Target, 0, 80, 75));
    EXPECT_EQ(overview->FocusRect().Left, g.Left - 20);
    ASSERT_TRUE(overview->HandleMouseUp(&Target, mbLeft, 0, 80, 75));
    EXPECT_NEAR(Target.VisibleRect().Left, start.Left - 20 * perPixel, 2 * perPixel);

    overview->SetAllowNavigation(false);
    EXPECT_FALSE(overview->HandleMouseDown(&Target, mbLeft, 0, 100, 75));
}

TEST_F(MapFramesTest, SecondaryMapShowsItsViewAndCopiesIt) {
    TMapView* other = Project->Views()->Add();
    other->SetExtent(TDRect(0, 0, 100, 100));
    auto inset = Make<TInsetMap>();
    std::unique_ptr<TBitmap> screen = NewBitmap(200, 150);
    inset->DrawContent(&Page, &Target, screen->Canvas(), TRect{0, 0, 99, 99});
    EXPECT_EQ(inset->DrawTarget()->ActiveView(), View) << "by default the primary map's view";
    EXPECT_EQ(GDrawViews, 1);
    inset->DrawContent(&Page, &Target, screen->Canvas(), TRect{0, 0, 99, 99});
    EXPECT_EQ(GDrawViews, 1) << "the kept image";

    inset->SetViewId(other->GetId());
    inset->DrawContent(&Page, &Target, screen->Canvas(), TRect{0, 0, 99, 99});
    EXPECT_EQ(inset->DrawTarget()->ActiveView(), other);
    EXPECT_EQ(GDrawViews, 2);

    auto copy = Make<TInsetMap>();
    copy->Assign(inset.get());
    EXPECT_EQ(copy->ViewId(), other->GetId());

    // An id that names no view (yet) is kept, so it is written back as read.
    auto early = Make<TInsetMap>();
    early->SetViewId(other->GetId() + 100);
    EXPECT_EQ(early->View(), nullptr);
    EXPECT_EQ(early->ViewId(), other->GetId() + 100);
}

}  // namespace
}  // namespace tarvik
