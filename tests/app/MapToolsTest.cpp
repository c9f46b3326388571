// The companions of the map's mouse: the measuring text, the prompt strip, the map-tool cursors,
// the navigation column with its tag/select and capture bars. Timers on the fake clock.
#include "StandInDrawing.h"
#include "app/MapCursors.h"
#include "app/MapPanel.h"
#include "app/MeasureText.h"
#include "app/NavigationBars.h"
#include "app/PromptForm.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "project/Project.h"
#include "project/Users.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QToolBar>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using M = TClickMode;

TEST(MeasureTextTest, BoxAndRadiusInReadableUnits) {
    const TMeasureUnit metres{"m", 1, 3}, feet{"ft", 0.3048, 3}, yards{"yd", 0.9144, 3};
    struct Case {
        double W, H;  // H < 0: one distance (a radius)
        const TMeasureUnit& Unit;
        const char* Text;
    };
    const Case cases[] = {
        {1250, 800, metres, "1.25x0.80km"},
        {12400, 800, metres, "12x1km"},
        {950, 120, metres, "950x120m"},
        {99.5, 12.25, metres, "99.50x12.25m"},
        {5300, -1, metres, "5.30km"},
        // Feet on the map are feet: 1000 ft is not 3281 ft.
        {1000, 500, feet, "1000.00x500.00ft"},
        {2000, 100, feet, "2000x100ft"},
        {900, 120, feet, "900.00x120.00ft"},
        {10000, 2000, feet, "1.89x0.38mi"},
        {100000, 2000, feet, "19x0mi"},
        {6000, -1, feet, "1.14mi"},
        {12.34, 4.5, yards, "12.3x4.5yd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.H < 0 ? MeasureRadiusText(c.W, c.Unit) : MeasureRectText(c.W, c.H, c.Unit), c.Text) << c.Text;
}

TEST(MapCursorsTest, FortyFourCursorsByNameWithoutRegardToCase) {
    LoadMapCursors();
    std::vector<int> ids;
    for (int id = 101; id <= 142; ++id) ids.push_back(id);
    ids.push_back(150);
    ids.push_back(151);
    for (int id : ids) {
        EXPECT_TRUE(MapCursorLoaded(id)) << id;
        EXPECT_FALSE(MapCursor(id).pixmap().isNull()) << id;
    }
    EXPECT_FALSE(MapCursorLoaded(143));
    EXPECT_EQ(MapCursorId("tagintersectrad2"), 116);
    EXPECT_EQ(MapCursorId("SCREENLINE3"), 139);
    EXPECT_EQ(MapCursorName(142), "Translate");
    EXPECT_EQ(MapCursor(0).shape(), Qt::CrossCursor);
    EXPECT_FALSE(ToolIcon("ZoomAll").isNull());
    EXPECT_FALSE(ToolIcon("untaginsidepoly").isNull());
}

TEST(PromptPlaceTest, CentredOnThePanelButNeverLeftOfTheScreen) {
    EXPECT_EQ(PromptPlace(100, 50, 600, 200).Left, 300);
    EXPECT_EQ(PromptPlace(100, 50, 600, 200).Top, 50);
    EXPECT_EQ(PromptPlace(10, 50, 100, 400).Left, 0);
}

class MapToolsTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(420, 320);
        FPanel->SetProject(FMap.Project);
        ShowMap(*FPanel);
    }
    void TearDown() override {
        FPanel.reset();
        TMapWidgetTest::TearDown();
    }
    static void Count(void* N, TObject*) { ++*static_cast<int*>(N); }

    std::unique_ptr<TMapPanel> FPanel;
};

TEST_F(MapToolsTest, PromptKeepsItsFirstCallbacksAndEscCancelsOnce) {
    int timedA = 0, cancelA = 0, timedB = 0, cancelB = 0;
    FPanel->SetPrompt("Click the centre", TNotifyEvent(&Count, &timedA), TNotifyEvent(&Count, &cancelA));
    TPromptForm* form = FPanel->PromptForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle().toStdString(), "Click the centre");
    EXPECT_EQ(FPanel->Hint(), "Click the centre");
    FPump.Advance(250);
    EXPECT_EQ(timedA, 2);
    EXPECT_EQ(form->Flashes(), 2);
    // The same text again: the strip, its callbacks and its flashing stay.
    FPanel->SetPrompt("Click the centre", TNotifyEvent(&Count, &timedB), TNotifyEvent(&Count, &cancelB));
    EXPECT_EQ(FPanel->PromptForm(), form);
    FPump.Advance(300);
    EXPECT_EQ(timedA, 5);
    EXPECT_EQ(timedB, 0);
    EXPECT_EQ(form->Flashes(), 4);
    // Esc on the strip.
    SendTo(form, QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Settle();
    EXPECT_EQ(cancelA, 1);
    EXPECT_EQ(cancelB, 0);
    EXPECT_EQ(FPanel->PromptForm(), nullptr);
    EXPECT_EQ(FPanel->Prompt(), "");
    EXPECT_EQ(FPanel->Hint().substr(0, 13), "|Click to tag");
    FPump.Advance(300);
    EXPECT_EQ(timedA, 5);
    // Removed by the program, the strip goes without the cancel callback.
    FPanel->SetPrompt("Pick a point", TNotifyEvent(&Count, &timedB), TNotifyEvent(&Count, &cancelB));
    FPanel->SetPrompt("");
    Settle();
    EXPECT_EQ(cancelB, 0);
    EXPECT_EQ(FPanel->PromptForm(), nullptr);
}

// The strip is seen on the screen where the panel is: over the middle of the panel's top edge,
// one bold line high and its text's width and 80 pixels wide, in the active caption's colours,
// which its first ticks toggle; gone when the prompt ends. Its pixels are read back from the
// screen (on xcb from the X server, where a window of no height is never mapped).
TEST_F(MapToolsTest, ThePromptStripIsSeenOverThePanelsTopEdgeAndFlashes) {
    FPanel->SetPrompt("Select one or more polygons");
    TPromptForm* strip = FPanel->PromptForm();
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->windowTitle().toStdString(), "Select one or more polygons");
    QFont bold = FPanel->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_EQ(strip->width(), metrics.horizontalAdvance("Select one or more polygons") + 80);
    EXPECT_GE(strip->height(), metrics.height());
    EXPECT_LE(strip->height(), metrics.height() + 16);
    EXPECT_EQ(strip->window(), FPanel->window());
    const QPoint top = strip->mapTo(FPanel.get(), QPoint(0, 0));
    EXPECT_EQ(top.y(), 0);
    EXPECT_LE(std::abs(top.x() + strip->width() / 2 - FPanel->width() / 2), 1);

    // What the screen shows at a point of the strip away from its text.
    QWidget* window = FPanel->window();
    QPoint probe = strip->mapTo(window, QPoint(12, strip->height() / 2));
    auto shown = [&] {
        QApplication::processEvents();
        const QImage image = window->screen()->grabWindow(window->winId(), probe.x(), probe.y(), 1, 1).toImage();
        return image.isNull() ? QRgb(0) : image.pixel(0, 0) | 0xff000000u;
    };
    const QRgb active = strip->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const QRgb inactive = strip->palette().color(QPalette::Active, QPalette::Mid).rgb();
    ASSERT_NE(active, inactive);
    EXPECT_TRUE(PumpUntil([&] { return shown() == active; })) << std::hex << shown();
    EXPECT_TRUE(strip->CaptionActive());
    FPump.Advance(100);
    EXPECT_FALSE(strip->CaptionActive());
    EXPECT_TRUE(PumpUntil([&] { return shown() == inactive; })) << std::hex << shown();
    FPump.Advance(300);
    EXPECT_EQ(strip->Flashes(), 4);
    EXPECT_TRUE(strip->CaptionActive());
    // A wider panel keeps the strip over the middle of its edge.
    FPanel->resize(640, 320);
    Settle();
    EXPECT_LE(std::abs(strip->mapTo(FPanel.get(), QPoint(0, 0)).x() + strip->width() / 2 - 320), 1);
    probe = strip->mapTo(window, QPoint(12, strip->height() / 2));
    EXPECT_TRUE(PumpUntil([&] { return shown() == active; })) << std::hex << shown();

    FPanel->SetPrompt("");
    Settle();
    EXPECT_EQ(FPanel->PromptForm(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return shown() != active && shown() != inactive; })) << std::hex << shown();
}

TEST_F(MapToolsTest, SelectPromptStaysUntilCancelled) {
    FPanel->SelectEntities();
    EXPECT_EQ(FPanel->Prompt(), "Drag to select inside features");
    FPanel->IndicateIntersect = true;
    FPump.Advance(100);
    EXPECT_EQ(FPanel->Prompt(), "Drag to select intersecting features");
    ASSERT_NE(FPanel->PromptForm(), nullptr);
    FPanel->PromptForm()->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FPanel->IndicateSelection());
    EXPECT_EQ(FPanel->Prompt(), "");
}

// A map in feet: the box's size is read in feet, or miles once it is long (not as metres).
TEST_F(MapToolsTest, BoxSizeOnAFootBasedMap) {
    TUnit* feet = GlobalUnits().GetByAbbrev({utReal}, "ft");
    ASSERT_NE(feet, nullptr);
    FMap.Project->Projection()->SetUnits(feet);
    FMap.View->SetExtent(TDRect(0, 0, 200000, 100000));
    ASSERT_NEAR(FMap.Project->Projection()->XUnitFactor(), 0.3048, 1e-6);
    std::string measured;
    FPanel->OnMeasure = TMapMeasureEvent(
        [](void* t, TObject*, const std::string& Text) { *static_cast<std::string*>(t) = Text; }, &measured);
    FPanel->SetClickMode(M::cmTagInsideRect);
    struct Case {
        double Width;        // map units (feet) across the visible rectangle
        double Low, High;    // the box's width as shown
        const char* Unit;
    };
    for (const Case& c : {Case{1000, 550, 650, "ft"}, Case{100000, 9.5, 13.5, "mi"}}) {
        FPanel->ZoomCoordRect(0, 0, c.Width, c.Width / 2);
        const TDRect v = FPanel->StdDrawTarget()->VisibleRect();
        const auto at = [&](double Fx, double Fy) {
            const TPoint p = FPanel->MapToPix(TDPoint{v.Left + Fx * v.Width(), v.Top + Fy * v.Height()});
            return QPointF(p.X, p.Y);
        };
        // A box over 60% of the visible width.
        SendTo(FPanel->PaintBox(), QMouseEvent(QEvent::MouseButtonPress, at(0.2, 0.7), at(0.2, 0.7), Qt::LeftButton,
                                               Qt::LeftButton, Qt::NoModifier));
        SendTo(FPanel->PaintBox(), QMouseEvent(QEvent::MouseMove, at(0.8, 0.3), at(0.8, 0.3), Qt::NoButton,
                                               Qt::LeftButton, Qt::NoModifier));
        ASSERT_GT(measured.size(), 2u);
        EXPECT_EQ(measured.substr(measured.size() - 2), c.Unit) << measured;
        const double shown = std::stod(measured);
        EXPECT_GE(shown, c.Low * v.Width() / c.Width) << measured;
        EXPECT_LE(shown, c.High * v.Width() / c.Width) << measured;
        SendTo(FPanel->PaintBox(), QMouseEvent(QEvent::MouseButtonRelease, at(0.8, 0.3), at(0.8, 0.3), Qt::LeftButton,
                                               Qt::NoButton, Qt::NoModifier));
    }
}

class NavBarTest : public MapToolsTest {
protected:
    void SetUp() override {
        MapToolsTest::SetUp();
        FBar = std::make_unique<TNavBarFrame>();
        FBar->SetMap(FPanel.get());
        FBar->show();
        // The map window keeps the bar in step with the map's mode.
        FPanel->OnClickModeChange = TNotifyEvent(
            [](void* Bar, TObject* Sender) {
                static_cast<TNavBarFrame*>(Bar)->SetClickMode(static_cast<TMapPanel*>(Sender)->ClickMode());
            },
            FBar.get());
    }
    void TearDown() override {
        FPanel->OnClickModeChange = TNotifyEvent();
        FBar.reset();
        MapToolsTest::TearDown();
    }
    void Press(QWidget* Button, Qt::MouseButton Which) {
        SendTo(Button, QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), Button->mapToGlobal(QPointF(5, 5)), Which,
                                   Which, Qt::NoModifier));
    }
    void Release(QWidget* Button, Qt::MouseButton Which) {
        SendTo(Button, QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), Button->mapToGlobal(QPointF(5, 5)),
                                   Which, Qt::NoButton, Qt::NoModifier));
    }
    std::vector<std::string> DownButtons() {
        std::vector<std::string> down;
        for (const char* name : {"TagBtn", "InfoBtn", "MeasureBtn", "EditBtn", "ZoomInBtn", "PanBtn"})
            if (FBar->Button(name)->isChecked()) down.push_back(name);
        return down;
    }

    std::unique_ptr<TNavBarFrame> FBar;
};

TEST_F(NavBarTest, HoldOrRightClickOpensTheTagBarAQuickClickClosesIt) {
    TBarButton* tag = FBar->Button("TagBtn");
    TBarButton* info = FBar->Button("InfoBtn");
    // A right click on Info opens the bar at once, in tag mode with pop-up information.
    Press(info, Qt::RightButton);
    Release(info, Qt::RightButton);
    EXPECT_TRUE(FBar->IndicateBar->isVisible());
    EXPECT_TRUE(FBar->IndicateBar->Floating());
    EXPECT_TRUE(FPanel->PopupInfo());
    EXPECT_EQ(FPanel->ClickMode(), M::cmTag);
    EXPECT_EQ(FPanel->CursorId(), 108);
    EXPECT_EQ(DownButtons(), std::vector<std::string>{"InfoBtn"});
    // A quick click on Tag closes it.
    Press(tag, Qt::LeftButton);
    FPump.Advance(100);
    Release(tag, Qt::LeftButton);
    EXPECT_FALSE(FBar->IndicateBar->isVisible());
    EXPECT_FALSE(FPanel->PopupInfo());
    // Held for 250 ms it opens beside the button.
    Press(tag, Qt::LeftButton);
    FPump.Advance(250);
    EXPECT_TRUE(FBar->IndicateBar->isVisible());
    Release(tag, Qt::LeftButton);
    EXPECT_TRUE(FBar->IndicateBar->isVisible());
    const QPoint corner = tag->mapToGlobal(QPoint(tag->width() + 2, -18));
    EXPECT_EQ(FBar->IndicateBar->pos(), corner);
    // A mode of the bar: set on the map, the floating bar closes, the Tag button stands for it.
    FBar->IndicateBar->Button("IntersectRad3Btn")->click();
    EXPECT_EQ(FPanel->ClickMode(), M::cmUntagIntersectRad);
    EXPECT_FALSE(FBar->IndicateBar->isVisible());
    EXPECT_EQ(tag->Mode, M::cmUntagIntersectRad);
    EXPECT_TRUE(FBar->IndicateBar->Button("IntersectRad3Btn")->isChecked());
    // Docked, the bar stays after a click.
    QWidget dock;
    dock.show();
    FBar->IndicateBar->setParent(&dock, Qt::Widget);
    FBar->IndicateBar->show();
    FBar->IndicateBar->Button("InsidePolyBtn")->click();
    EXPECT_EQ(FPanel->ClickMode(), M::cmTagInsidePoly);
    EXPECT_TRUE(FBar->IndicateBar->isVisible());
    FBar->IndicateBar->setParent(FBar.get(), Qt::Tool);
}

TEST_F(NavBarTest, ButtonsShowTheModeAndTheToolButtonsSetIt) {
    struct Case {
        M Mode;
        std::vector<std::string> Down;
    };
    const std::vector<Case> cases = {
        {M::cmTagInsideRect, {"TagBtn"}}, {M::cmInfo, {"InfoBtn"}},    {M::cmMeasure, {"MeasureBtn"}},
        {M::cmPan, {"PanBtn"}},           {M::cmZoomOut, {"PanBtn"}}, {M::cmZoomIn, {"ZoomInBtn"}},
        {M::cmIndicate, {"ZoomInBtn"}},   {M::cmScreenline2, {"TagBtn"}},
    };
    for (const Case& c : cases) {
        FBar->SetClickMode(c.Mode);
        EXPECT_EQ(FPanel->ClickMode(), c.Mode);
        EXPECT_EQ(DownButtons(), c.Down) << int(c.Mode);
    }
    // cmPan: no button of the tag/select bar is down.
    FBar->SetClickMode(M::cmPan);
    for (QToolButton* b : FBar->IndicateBar->findChildren<QToolButton*>()) EXPECT_FALSE(b->isChecked());
    // The mode already shown: nothing, not even on the map.
    FPanel->SetClickMode(M::cmTag);
    FPanel->OnClickModeChange = TNotifyEvent();
    FBar->SetClickMode(M::cmTag);
    FBar->SetClickMode(M::cmTag);
    FPanel->SetClickMode(M::cmZoomArea);
    FBar->SetClickMode(M::cmTag);
    EXPECT_EQ(FPanel->ClickMode(), M::cmZoomArea);
    // The tool buttons set their mode on press.
    Press(FBar->Button("MeasureBtn"), Qt::LeftButton);
    Release(FBar->Button("MeasureBtn"), Qt::LeftButton);
    EXPECT_EQ(FPanel->ClickMode(), M::cmMeasure);
    EXPECT_EQ(DownButtons(), std::vector<std::string>{"MeasureBtn"});
}

TEST_F(NavBarTest, TheCaptureButtonIsForUsersWhoMayEditGeometry) {
    TCapabilities rights;
    rights.Include(TCapability::capAddGeo);
    FMap.Project->User()->SetCapabilities(rights);
    FBar->UserChange();
    EXPECT_FALSE(FBar->Button("EditBtn")->isVisible());
    EXPECT_FALSE(FBar->Button("EditBtn")->isEnabled());
    rights.Include(TCapability::capEditGeo);
    FMap.Project->User()->SetCapabilities(rights);
    FBar->UserChange();
    TBarButton* edit = FBar->Button("EditBtn");
    EXPECT_TRUE(edit->isVisible());
    // Press and hold opens the capture bar beside it; its buttons set the capture modes.
    Press(edit, Qt::LeftButton);
    EXPECT_EQ(FPanel->ClickMode(), M::cmCapture);
    FPump.Advance(250);
    Release(edit, Qt::LeftButton);
    EXPECT_TRUE(FBar->EditBar->isVisible());
    EXPECT_TRUE(FBar->EditBar->Button("CaptureBtn")->isChecked());
    FBar->EditBar->Button("PointBtn")->click();
    EXPECT_EQ(FPanel->ClickMode(), M::cmCapturePoint);
    EXPECT_FALSE(FBar->EditBar->isVisible());
    EXPECT_EQ(edit->Mode, M::cmCapturePoint);
    EXPECT_EQ(edit->toolTip().toStdString(), "Capture point");
}

}  // namespace
}  // namespace tarvik
