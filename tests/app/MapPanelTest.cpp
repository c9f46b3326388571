#include "ClockPump.h"
#include "MapTestProject.h"
#include "StandInDrawing.h"

#include "app/MapPanel.h"
#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/gui/QtServices.h"
#include "project/ProjectList.h"
#include "project/Users.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTabBar>
#include <QWheelEvent>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

class MapPanelTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(420, 320);
        FPanel->OnAfterPaint = TNotifyEvent([](void* n, TObject*) { ++*static_cast<int*>(n); }, &FAfterPaints);
        FPanel->SetProject(FMap.Project);
        ShowMap(*FPanel);
    }
    void TearDown() override {
        FPanel.reset();
        TMapWidgetTest::TearDown();
    }
    // One paint of the paint box now, as the screen would get it.
    QImage Screen() { return FPanel->PaintBox()->grab().toImage(); }
    void Wheel(int Delta, QPoint At) {
        SendTo(FPanel->PaintBox(), QWheelEvent(At, FPanel->PaintBox()->mapToGlobal(At), QPoint(), QPoint(0, Delta),
                                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    }
    void Key(int KeyCode, Qt::KeyboardModifiers Modifiers = Qt::NoModifier, const QString& Text = QString()) {
        SendTo(FPanel->PaintBox(), QKeyEvent(QEvent::KeyPress, KeyCode, Modifiers, Text));
    }
    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        SendTo(FPanel->PaintBox(), QMouseEvent(Type, QPointF(At), FPanel->PaintBox()->mapToGlobal(QPointF(At)), Button,
                                             Buttons, Qt::NoModifier));
    }
    TDrawTarget& Target() { return *FPanel->StdDrawTarget(); }
    TDPoint Centre() {
        const TDRect& r = Target().VisibleRect();
        return TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }

    std::unique_ptr<TMapPanel> FPanel;
    int FAfterPaints = 0;
};

TEST_F(MapPanelTest, OpensWithOneDrawThatShowsTheMap) {
    EXPECT_EQ(StandIn().Calls, 1);
    EXPECT_EQ(FPanel->DrawCount(), 1);
    EXPECT_EQ(FAfterPaints, 1);
    EXPECT_EQ(FPanel->Hint().substr(0, 13), "|Click to tag");
    EXPECT_EQ(FPanel->CursorId(), 101);
    ASSERT_EQ(FPanel->TabControl()->count(), 1);
    EXPECT_EQ(FPanel->TabControl()->tabText(0).toStdString(), "Overview");
    // The view's extent fills the middle of the map; the margin of a tenth is background.
    const QImage screen = Screen();
    const TPoint mid = FPanel->MapToPix(TDPoint{500, 250});
    EXPECT_EQ(screen.pixel(mid.X, mid.Y), StandInExtentColour);
    EXPECT_EQ(screen.pixel(2, 2), qRgb(255, 255, 255));
    // Repaints from the map layer draw nothing.
    FPanel->Repaint(false);
    Settle();
    FPanel->Repaint(true);
    FPump.Advance(100);
    Settle();
    EXPECT_EQ(StandIn().Calls, 1);
    EXPECT_EQ(FAfterPaints, 1);
    EXPECT_FALSE(FPanel->SpeedPanel()->toolTip().isEmpty());
    // Bound again while redrawing is on: one draw of the project, and none while unbound.
    FPanel->SetProject(nullptr);
    Settle();
    EXPECT_EQ(StandIn().Calls, 1);
    EXPECT_FALSE(FPanel->PaintBox()->isVisible());
    FPanel->SetProject(FMap.Project);
    Settle();
    EXPECT_EQ(StandIn().Calls, 2);
    EXPECT_TRUE(FPanel->PaintBox()->isVisible());
}

TEST_F(MapPanelTest, WheelStepsTheLadderAboutTheMouse) {
    const QPoint at(100, 80);
    const TDPoint under = FPanel->PixToMap(TPoint{at.x(), at.y()});
    const double before = FPanel->Scale();
    FClock.Advance(1000);  // long after the last update: one entry per notch
    Wheel(120, at);
    const int index = WheelScaleIndex(before, 1, 1);
    EXPECT_EQ(FPanel->Scale(), StandardScales[index].Scale);
    const TDPoint still = FPanel->PixToMap(TPoint{at.x(), at.y()});
    EXPECT_NEAR(still.X, under.X, 1e-6);
    EXPECT_NEAR(still.Y, under.Y, 1e-6);
    // The first paint shows the old picture scaled about the mouse, before any draw: the extent
    // colour now reaches the pixel under the mouse's map point.
    EXPECT_EQ(StandIn().Calls, 1);
    const QImage shown = Screen();
    const TPoint mid = FPanel->MapToPix(TDPoint{500, 250});
    EXPECT_EQ(shown.pixel(mid.X, mid.Y), StandInExtentColour);
    Settle();
    EXPECT_EQ(StandIn().Calls, 2);
    EXPECT_EQ(StandIn().Rects.back().Left, Target().VisibleRect().Left);
    EXPECT_EQ(FAfterPaints, 2);
    // Right after the draw a notch moves two entries; half a notch waits for the other half.
    Wheel(-120, at);
    EXPECT_EQ(FPanel->Scale(), StandardScales[index + 2].Scale);
    FClock.Advance(1000);
    Wheel(-60, at);
    EXPECT_EQ(FPanel->Scale(), StandardScales[index + 2].Scale);
    Wheel(-60, at);
    EXPECT_EQ(FPanel->Scale(), StandardScales[index + 3].Scale);
    EXPECT_EQ(FPanel->WheelCount(), 3);
    Settle();
    EXPECT_EQ(FPanel->WheelCount(), 0);
}

TEST_F(MapPanelTest, KeysZoomAndPan) {
    const double s = FPanel->Scale();
    Key(Qt::Key_Plus, Qt::KeypadModifier, "+");  // zooms once, not twice
    EXPECT_NEAR(FPanel->Scale(), s / 2, 1e-9);
    Key(Qt::Key_Minus, Qt::NoModifier, "-");
    EXPECT_NEAR(FPanel->Scale(), s, 1e-9);
    Key(Qt::Key_Equal, Qt::NoModifier, "=");
    EXPECT_NEAR(FPanel->Scale(), s / 2, 1e-9);
    const TDPoint c = Centre();
    const double w = Target().VisibleRect().Width(), h = Target().VisibleRect().Height();
    Key(Qt::Key_Left);
    EXPECT_NEAR(Centre().X, c.X - 0.1 * w, 1e-9);
    Key(Qt::Key_Up);
    EXPECT_NEAR(Centre().Y, c.Y + 0.1 * h, 1e-9);
    Key(Qt::Key_End);
    EXPECT_NEAR(Centre().X, 500, 1e-9);
    Settle();
    // The keys came in one burst of events: each paint showed the old picture and the draws
    // that followed collapsed into one.
    EXPECT_EQ(StandIn().Calls, 2);
}

// A touch pad's pinch arrives as native zoom steps, each the change since the last; the
// fingers spread to twice their distance halve the scale when the pinch ends, not before.
TEST_F(MapPanelTest, PinchOfFactorTwoHalvesTheScale) {
    const QPointF at(100, 80);
    const auto pinch = [&](Qt::NativeGestureType Type, double Value) {
        SendTo(FPanel->PaintBox(), QNativeGestureEvent(Type, QPointingDevice::primaryPointingDevice(), 2, at, at,
                                                       FPanel->PaintBox()->mapToGlobal(at), Value, QPointF()));
    };
    struct Case {
        std::vector<double> Steps;
        double Factor;
    };
    const Case cases[] = {{{0.5, 1.0 / 3}, 2}, {{-0.5}, 0.5}, {{}, 1}};
    for (const Case& c : cases) {
        const double s = FPanel->Scale();
        pinch(Qt::BeginNativeGesture, 0);
        for (double step : c.Steps) pinch(Qt::ZoomNativeGesture, step);
        EXPECT_NEAR(FPanel->Scale(), s, 1e-9 * s) << "nothing changes while the fingers move";
        pinch(Qt::EndNativeGesture, 0);
        EXPECT_NEAR(FPanel->Scale(), s / c.Factor, 1e-6 * s) << c.Factor;
    }
}

TEST_F(MapPanelTest, PanDragMovesThePictureThenTheMap) {
    const TDPoint c = Centre();
    const QImage before = Screen();
    Mouse(QEvent::MouseButtonPress, QPoint(200, 150), Qt::MiddleButton, Qt::MiddleButton);
    Mouse(QEvent::MouseMove, QPoint(230, 170), Qt::NoButton, Qt::MiddleButton);
    const QImage dragged = Screen();
    EXPECT_EQ(dragged.pixel(230, 170), before.pixel(200, 150));
    EXPECT_EQ(dragged.pixel(80, 60), before.pixel(50, 40));
    EXPECT_EQ(StandIn().Calls, 1);
    Mouse(QEvent::MouseButtonRelease, QPoint(230, 170), Qt::MiddleButton, Qt::NoButton);
    // The map moved with the mouse: the point under it followed.
    const double pixel = 1 / Target().XScaleFactor();
    EXPECT_NEAR(Centre().X, c.X - 30 * pixel, 1e-6);
    EXPECT_NEAR(Centre().Y, c.Y + 20 * pixel, 1e-6);
    // The first paint after the release shows the same picture in place; then one draw.
    const QImage released = Screen();
    EXPECT_EQ(released.pixel(230, 170), before.pixel(200, 150));
    Settle();
    EXPECT_EQ(StandIn().Calls, 2);
}

TEST_F(MapPanelTest, NewRequestStopsTheRunningDrawAndRestartsIt) {
    StandIn().InterruptCall = 2;
    StandIn().Interrupt = [this]() { FPanel->PanHorizontal(0.25); };
    FPanel->PanHorizontal(-0.25);
    Settle();
    // The draw of the first pan stopped after its first batch and drew again with the second.
    ASSERT_EQ(StandIn().Calls, 3);
    EXPECT_NE(StandIn().Rects[1].Left, StandIn().Rects[2].Left);
    EXPECT_EQ(StandIn().Rects[2].Left, Target().VisibleRect().Left);
    EXPECT_EQ(FPanel->DrawCount(), 2);
    EXPECT_FALSE(Target().Invalidated());
    // Escape stops a draw for good: the target stays invalid, no draw follows.
    StandIn().InterruptCall = 4;
    StandIn().Interrupt = [this]() { Key(Qt::Key_Escape); };
    FPanel->InvalidateMap(false);
    Settle();
    EXPECT_EQ(StandIn().Calls, 4);
    EXPECT_TRUE(Target().Invalidated());
}

TEST_F(MapPanelTest, ScrollBarBurstPansOnceAfterItsLastEvent) {
    FPanel->SetScale(FPanel->Scale() / 4);
    Settle();
    const TDPoint c = Centre();
    const double h = Target().VisibleRect().Height();
    for (int i = 0; i < 3; ++i) FPanel->VScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    FPump.Advance(99);
    EXPECT_NEAR(Centre().Y, c.Y, 1e-9);
    FPump.Advance(1);
    EXPECT_NEAR(Centre().Y, c.Y - 0.6 * h, 1e-9);
    FPanel->VScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    FPump.Advance(100);
    EXPECT_NEAR(Centre().Y, c.Y - 0.8 * h, 1e-9);
    Settle();
    // After the draw the thumbs show the visible part of the enlarged extent.
    TScrollBarState v, hz;
    ASSERT_TRUE(ScrollBarsFor(Target().GetMaxVisibleRect(1.2), Target().VisibleRect(), v, hz));
    EXPECT_EQ(FPanel->VScrollBar()->value(), v.Position);
    EXPECT_EQ(FPanel->HScrollBar()->pageStep(), hz.PageSize);
}

TEST_F(MapPanelTest, ZoomBarSetsAndShowsTheLadder) {
    QWidget* bar = FPanel->ZoomBar();
    const TZoomBarGeometry g(bar->height());
    const QPoint at(8, g.TickY(17));
    SendTo(bar, QMouseEvent(QEvent::MouseButtonPress, QPointF(at), bar->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier));
    EXPECT_EQ(FPanel->Scale(), 10000);
    SendTo(bar, QWheelEvent(at, bar->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false));
    EXPECT_EQ(FPanel->Scale(), 12500);
    const QImage shown = bar->grab().toImage();
    EXPECT_EQ(shown.pixel(6, g.TickY(18)), QColor(Qt::gray).rgb());
    EXPECT_EQ(shown.pixel(20 < bar->width() ? 10 : 9, g.TickY(3)), qRgb(0xD0, 0xD0, 0xD0));
}

TEST_F(MapPanelTest, CaptureNeedsTheRightAndEditingModesLiftTheLimit) {
    // A user with every right but capture, editing and authoring.
    ASSERT_NE(FMap.Project->User(), nullptr);
    TCapabilities rights;
    for (const auto& row : CapabilityTable())
        if (row.Capability != TCapability::capAddGeo && row.Capability != TCapability::capEditGeo &&
            row.Capability != TCapability::capAuthor)
            rights.Include(row.Capability);
    FMap.Project->User()->SetCapabilities(rights);
    int logons = 0;
    SetUserLogonHandler([&logons](std::string&, std::string&) {
        ++logons;
        return false;
    });
    FPanel->SetClickMode(TClickMode::cmCapture);
    SetUserLogonHandler(nullptr);
    EXPECT_EQ(logons, 1);
    EXPECT_EQ(FPanel->ClickMode(), TClickMode::cmTag);
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text,
              "The security feature of this map indicates that the current user may not capture features.");
    FPanel->SetClickMode(TClickMode::cmZoomIn);
    EXPECT_EQ(FPanel->CursorId(), 104);
    EXPECT_TRUE(Target().LimitVisibleRect());
    FPanel->SetClickMode(TClickMode::cmRotate);
    EXPECT_EQ(FPanel->ClickMode(), TClickMode::cmZoomIn);
    EXPECT_EQ(FUI.Prompts().size(), 2u);
    rights.Include(TCapability::capEditGeo);
    FMap.Project->User()->SetCapabilities(rights);
    FPanel->SetClickMode(TClickMode::cmEdit);
    EXPECT_FALSE(Target().LimitVisibleRect());
    FPanel->CtrlDown = true;
    FPanel->SetClickMode(TClickMode::cmTagInsideRect);
    EXPECT_TRUE(Target().LimitVisibleRect());
    EXPECT_EQ(FPanel->ModifiedClickMode(), TClickMode::cmTagInsideRect2);
}

TEST_F(MapPanelTest, BlankLocationUnbindsWithoutFreeingOthersProjects) {
    const TScratchFolder scratch("tarvik-panel");
    const std::string path = scratch.Path("p.map");
    {
        auto* p = new TProject;
        ASSERT_TRUE(p->New(path));
        TProject::Release(p);
    }
    // Opened by the list: the panel binds and unbinds, the project stays open.
    TProject* listed = Projects().AddLocation(path, false, "");
    ASSERT_NE(listed, nullptr);
    FPanel->SetLocation(" " + path + " ");
    EXPECT_EQ(FPanel->Project(), listed);
    EXPECT_EQ(FPanel->Location(), listed->Location());
    FPanel->SetLocation("  ");
    EXPECT_EQ(FPanel->Project(), nullptr);
    EXPECT_EQ(Projects().GetByLocation(path), listed);
    EXPECT_FALSE(FPanel->PaintBox()->isVisible());
    Projects().Remove(listed);
    // Opened by the panel itself: unbinding closes it.
    FPanel->SetLocation(path);
    ASSERT_NE(FPanel->Project(), nullptr);
    FPanel->SetLocation("");
    EXPECT_EQ(Projects().GetByLocation(path), nullptr);
}


TEST_F(MapPanelTest, RightPressHeldOpensThePopupWhoseItemsActAtThePress) {
    const QPoint at(100, 80);
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    FPump.Advance(300);
    EXPECT_FALSE(FPanel->PopupMenu()->isVisible());
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    FPump.Advance(249);
    EXPECT_FALSE(FPanel->PopupMenu()->isVisible());
    FPump.Advance(1);
    EXPECT_TRUE(FPanel->PopupMenu()->isVisible());
    FPanel->PopupMenu()->hide();
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);

    struct Case {
        const char* Caption;
        double Scale;        // expected scale
        double Dx, Dy;       // expected centre shift in visible widths and heights
        bool AtPress;        // centred on the pressed point instead
    };
    const double base = 3000;
    const std::vector<Case> cases = {
        {"In", base * 0.75, 0, 0, true}, {"Out", base * 2, 0, 0, true},  {"Left", base, -0.75, 0, false},
        {"Up", base, 0, 0.75, false},    {"Right", base, 0.75, 0, false}, {"Down", base, 0, -0.75, false},
        {"Here", base, 0, 0, true},
    };
    for (const Case& c : cases) {
        FPanel->ZoomCoordPointScale(500, 250, base, true);
        const TDPoint pressed = FPanel->PixToMap(TPoint{at.x(), at.y()});
        const double w = Target().VisibleRect().Width(), h = Target().VisibleRect().Height();
        FPanel->PopupMenuClick(c.Caption);
        EXPECT_NEAR(FPanel->Scale(), c.Scale, 1e-6) << c.Caption;
        const TDPoint expected = c.AtPress ? pressed : TDPoint{500 + c.Dx * w, 250 + c.Dy * h};
        EXPECT_NEAR(Centre().X, expected.X, 1e-6) << c.Caption;
        EXPECT_NEAR(Centre().Y, expected.Y, 1e-6) << c.Caption;
    }
    FPanel->PopupMenuClick("All");
    EXPECT_NEAR(Centre().X, 500, 1e-6);
    FPanel->PopupMenuClick("Previous");
    EXPECT_NEAR(FPanel->Scale(), base, 1e-6);
}


TEST_F(MapPanelTest, MousePositionInTheDisplayFormat) {
    int changes = 0;
    FPanel->OnPositionChange = TNotifyEvent([](void* n, TObject*) { ++*static_cast<int*>(n); }, &changes);
    Mouse(QEvent::MouseMove, QPoint(210, 40), Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseMove, QPoint(210, 40), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(changes, 1);
    const TDPoint p = FPanel->PixToMap(TPoint{210, 40});
    TCustomProjection* projection = FMap.Project->Projection();
    double c1 = 0, c2 = 0;
    projection->GetDisplayCoordinate(p.X, p.Y, c1, c2, FMap.Project->CoordDisplayFormat());
    EXPECT_EQ(FPanel->Coordinate1(), c1);
    EXPECT_EQ(FPanel->Coordinate2(), c2);
    std::string text;
    projection->GetDisplayCoordinate(p.X, p.Y, text, FMap.Project->CoordDisplayFormat(), FMap.Project->NumScale());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(FPanel->CoordinateStr(), text);
    // Without a project: nothing to show, and the scale cannot be set.
    TMapPanel bare;
    EXPECT_EQ(bare.CoordinateStr(), "");
    EXPECT_EQ(bare.Coordinate1(), 0);
    const double scale = bare.Scale();
    bare.SetScale(5000);
    EXPECT_EQ(bare.Scale(), scale);
}

// Views with child views make levels of tabs: a view with children reads "..." after its name
// and leads into its level, whose first tab leads back up.
TEST_F(MapPanelTest, ChildViewLevelsInTheTabs) {
    TMapViews* children = FMap.View->ChildViews();
    ASSERT_NE(children, nullptr);
    TMapView* north = children->Add();
    north->SetName("North & East");
    children->Add()->SetName("South");
    FMap.Project->Views()->Add()->SetName("Detail");
    FPanel->UpdateViewTabs();
    const auto tabs = [this]() {
        std::vector<std::string> list;
        for (int i = 0; i < FPanel->TabControl()->count(); ++i)
            list.push_back(FPanel->TabControl()->tabText(i).toStdString());
        return list;
    };
    EXPECT_EQ(tabs(), (std::vector<std::string>{"Overview...", "Detail"}));
    EXPECT_EQ(FPanel->SelectedViewTab(), -1);  // the active view has children

    struct Step {
        int Tab;
        bool DontCascade;
        std::string Active;
        std::vector<std::string> Tabs;
        int Selected;
    };
    const Step steps[] = {
        {0, false, "North & East", {"...OVERVIEW", "North && East", "South"}, 1},
        {2, false, "South", {"...OVERVIEW", "North && East", "South"}, 2},
        // With the cascade held back the parent tab only records the click.
        {0, true, "South", {"...OVERVIEW", "North && East", "South"}, 2},
        {0, false, "Overview", {"Overview...", "Detail"}, -1},
        {1, false, "Detail", {"Overview...", "Detail"}, 1},
        {0, true, "Detail", {"Overview...", "Detail"}, 1},
    };
    for (const Step& s : steps) {
        FPanel->TabDontCascade = s.DontCascade;
        FPanel->TabControlChange(s.Tab);
        EXPECT_EQ(FPanel->ActiveViewName(), s.Active) << s.Tab;
        EXPECT_EQ(tabs(), s.Tabs) << s.Tab;
        EXPECT_EQ(FPanel->SelectedViewTab(), s.Selected) << s.Tab;
        if (s.Selected >= 0) {
            EXPECT_EQ(FPanel->TabControl()->currentIndex(), s.Selected) << s.Tab;
        }
        EXPECT_FALSE(FPanel->TabDontCascade);
    }
    EXPECT_EQ(FPanel->TabClickView(), FMap.Project->Views()->GetItem(0));

    // Tab images: a view's picture centred in a cell as large as the largest; the parent tab
    // always has one (an arrow when its view has no picture).
    EXPECT_EQ(FPanel->TabImageIndex(0), -1);
    QImage picture(24, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "BMP"));
    TViewBitmap bitmap;
    bitmap.SetData(std::vector<uint8_t>(bmp.begin(), bmp.end()));
    children->GetItem(1)->SetBitmap(&bitmap);
    FPanel->TabControlChange(0);
    ASSERT_EQ(FPanel->TabControl()->count(), 3);
    EXPECT_EQ(FPanel->TabImageIndex(0), 0);
    EXPECT_EQ(FPanel->TabImageIndex(1), -1);
    EXPECT_EQ(FPanel->TabImageIndex(2), 1);
    EXPECT_EQ(FPanel->TabControl()->iconSize(), QSize(24, 20));
    EXPECT_FALSE(FPanel->TabControl()->tabIcon(2).isNull());
}

// Print preview draws the map into the page's margin rectangle; the wheel acts inside it.
TEST_F(MapPanelTest, PrintPreviewMapsIntoTheMarginRectangle) {
    FPanel->Page()->LeftMargin = 10;
    FPanel->SetPrintPreview(true);
    Settle();
    const TRect r = FPanel->MapRect();
    EXPECT_GT(r.Left, FPanel->Page()->PageRect.Left);
    EXPECT_EQ(Target().PiWidth(), r.Right - r.Left);
    EXPECT_EQ(Target().PiHeight(), r.Bottom - r.Top);
    EXPECT_EQ(StandIn().Calls, 2);
    // The extent's middle shows where the margin rectangle puts it.
    const TPoint mid = FPanel->MapToPix(TDPoint{500, 250});
    EXPECT_EQ(Screen().pixel(r.Left + mid.X, r.Top + mid.Y), StandInExtentColour);
    // A wheel notch over the map steps the ladder; one over the grey around the paper too.
    FClock.Advance(1000);
    const int index = NearestStandardScale(FPanel->Scale());
    Wheel(120, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_DOUBLE_EQ(FPanel->Scale(), StandardScales[index - 1].Scale);
    FClock.Advance(1000);
    Wheel(-120, QPoint(1, 1));
    // (the visible rectangle may be cut back to the view's limits)
    EXPECT_NEAR(FPanel->Scale(), StandardScales[index].Scale, StandardScales[index].Scale * 0.01);
    FPanel->SetPrintPreview(false);
    Settle();
    EXPECT_EQ(Target().PiWidth(), FPanel->PaintBox()->width());
    EXPECT_EQ(FPanel->MapRect().Left, 0);
}

// Tags are drawn over the last picture: a repaint shows them without drawing the map again,
// and clearing them gives the picture back.
TEST_F(MapPanelTest, TagsShowOverThePictureWithoutADraw) {
    const auto Yellow = [this]() {
        const QImage shown = Screen();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) n += shown.pixel(x, y) == qRgb(255, 255, 208);
        return n;
    };
    const int calls = StandIn().Calls;
    EXPECT_EQ(Yellow(), 0);
    const TDPoint c = Centre();
    Target().Tags().AddTag("Here", c.X, c.Y);
    FPanel->Repaint(false);
    Settle();
    EXPECT_GT(Yellow(), 100);
    FPanel->ClearTags();
    Settle();
    EXPECT_EQ(Yellow(), 0);
    EXPECT_EQ(StandIn().Calls, calls);
}

}  // namespace
}  // namespace tarvik
