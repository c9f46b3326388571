// The program's windows end to end: the main window with map windows on copies of the demo
// project, drawn by the real view drawer, driven by synthetic mouse and key events on the
// offscreen platform. Timers run on the fake clock of the map widget tests.
#include "StandInDrawing.h"

#include "app/Main.h"
#include "app/MapControl.h"
#include "app/MapNavigation.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "app/NavigationBars.h"
#include "app/PopupInfo.h"
#include "info/forms/InfoFrame.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "platform/gui/Application.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/Clock.h"
#include "platform/os/Printers.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/GeoQueries.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The colours the test view paints the countries with.
constexpr TColor DemoLandColour = 0x40A060;  // blue 0x40, green 0xA0, red 0x60
constexpr TColor DemoSeaColour = 0xF0E0C0;

// The view drawer of the program, and one that takes the window's messages before it calls it.
TDrawViewProc GRealDrawer = nullptr;
void DrawerTakingMessagesFirst(TDrawTarget& Target, TMapView& View) {
    // Time has passed since the window last took its messages.
    if (auto* clock = dynamic_cast<TFakeClock*>(&Clock())) clock->Advance(50);
    Target.YieldToMessages();
    if (!Target.Aborted()) GRealDrawer(Target, View);
}

class MapWindowEndToEndTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        InstallViewDrawer();
        CommandList().Clear();
        // The print system's printer of these tests: A4 portrait to a file nobody reads, until
        // the print dialog's answer sends a job elsewhere.
        FPreviousPrinter = HasPrinter() ? &Printer() : nullptr;
        FPrinter = std::make_unique<TQtPrinter>((FDir / "unused.pdf").string(), 600);
        SetPrinter(FPrinter.get());
    }
    void TearDown() override {
        SetAskPrintDialog(nullptr);
        SetAskPrintSetup(nullptr);
        FForm.reset();
        Projects().CloseAll();
        SetPrinter(FPreviousPrinter);
        FPrinter.reset();
        TMapWidgetTest::TearDown();
    }
    // The print dialog's answer "print to file": the job goes to File.
    static TAskPrintDialog PrintToFile(const std::string& File) {
        return [File](QPrinter& P) {
            P.setOutputFormat(QPrinter::PdfFormat);
            P.setOutputFileName(QString::fromStdString(File));
            return true;
        };
    }

    TMainForm& Form() {
        if (!FForm) {
            FForm = std::make_unique<TMainForm>();
            FForm->resize(1000, 700);
            FForm->show();
            QApplication::processEvents();
        }
        return *FForm;
    }
    // Timers and the draws they start run to their end.
    void Run() {
        for (int i = 0; i < 4; ++i) {
            FPump.Advance(250);
            Settle();
        }
    }
    // A copy of the demo project in its own folder, opened and shown in a map window. A demo
    // without views gets the view "World" over its countries.
    TProject* OpenDemo(const std::string& Name) {
        const fs::path folder = FDir / Name;
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        TProject* p = Projects().AddLocation((folder / "demo.map").string(), false, "");
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        MakeTestView(*p);
        p->SetModified(false);
        Form().ActivateProject(p);
        Run();
        return p;
    }
    static void MakeTestView(TProject& P) {
        TMapView* view = P.Views()->Add();
        view->SetName("Test world");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        view->SetBgColor(DemoSeaColour);
        TNewStyle* land = P.NewStyles()->New("Test land");
        auto* fill = static_cast<TFill*>(land->StyleElements()->Add(TStyleElementType::etFill));
        fill->SetFillType(TFillType::ftSolid);
        fill->SetFillColor(DemoLandColour);
        TGeoFeature* countries = P.GeoFeatures()->GetByName("Countries", true);
        ASSERT_NE(countries, nullptr);
        view->Displays()->New("Countries", countries, land);
        // The test view is the one shown.
        view->SetIndex(0);
    }
    TMDIChild* Window(TProject* P) { return Form().MapWindowOf(P); }
    // A copy of the demo whose query index (the continents' entities) is overwritten with
    // garbage past its first page, opened with the test view and a display of that query.
    TProject* OpenDamagedDemo(const std::string& Name, TDisplay*& Damaged) {
        const fs::path folder = FDir / Name;
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        TProject* p = Projects().AddLocation((folder / "demo.map").string(), false, "");
        if (!p) return nullptr;
        // Damaged behind the open project's back (opening would have found and rebuilt it): the
        // pages of the query index past its header.
        {
            std::fstream q2d(folder / "demo.q2d", std::ios::in | std::ios::out | std::ios::binary);
            q2d.seekp(0, std::ios::end);
            const std::streamoff size = q2d.tellp();
            q2d.seekp(65536);
            for (std::streamoff i = 65536; i < size; ++i) q2d.put(char(0xA5 ^ (i * 7)));
        }
        MakeTestView(*p);
        TGeoFeature* countries = p->GeoFeatures()->GetByName("Countries", true);
        TGeoQuery* continents = countries ? countries->GeoQueries()->GetItem(0) : nullptr;
        if (!continents) return nullptr;
        TMapView* view = p->Views()->GetByName("Test world");
        Damaged = view->Displays()->New("Continents", continents, continents->DefaultStyle());
        p->SetModified(false);
        Form().ActivateProject(p);
        Run();
        return p;
    }
    QImage Screen(TMDIChild* W) { return W->Map()->PaintBox()->grab().toImage(); }
    static int CountPixels(const QImage& Image, QRgb Colour) {
        int n = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x) n += Image.pixel(x, y) == Colour;
        return n;
    }
    static QRgb Rgb(TColor C) { return qRgb(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

    TScratchFolder FScratch{"tarvik-e2e"};
    fs::path FDir = FScratch.Folder();
    std::unique_ptr<TMainForm> FForm;
    TPrinter* FPreviousPrinter = nullptr;
    std::unique_ptr<TQtPrinter> FPrinter;
};

TEST_F(MapWindowEndToEndTest, TheMapWindowShowsTheDrawnMap) {
    TProject* p = OpenDemo("a");
    TMDIChild* w = Window(p);
    ASSERT_NE(w, nullptr);
    TMapPanel* map = w->Map();
    EXPECT_EQ(map->ActiveViewName(), "Test world");
    EXPECT_EQ(map->DrawCount(), 1);
    EXPECT_EQ(w->windowTitle().toStdString(), "demo");
    // Brazil's interior is land, the South Atlantic sea.
    const QImage screen = Screen(w);
    const TPoint brazil = map->MapToPix(TDPoint{-50, -10});
    const TPoint atlantic = map->MapToPix(TDPoint{-25, -35});
    EXPECT_EQ(screen.pixel(brazil.X, brazil.Y), Rgb(DemoLandColour));
    EXPECT_EQ(screen.pixel(atlantic.X, atlantic.Y), Rgb(DemoSeaColour));
    EXPECT_GT(CountPixels(screen, Rgb(DemoLandColour)), screen.width() * screen.height() / 20);
    EXPECT_EQ(Form().ScalePanel()->text().toStdString(), w->ScaleText());
}

// The demo's Robinson copy with a latitude/longitude grid: the corners of the view lie outside
// the projection's domain, which is no error. The map and the grid are drawn, nothing is
// reported, and the window goes on.
TEST_F(MapWindowEndToEndTest, ARobinsonMapWithALatitudeLongitudeGridIsDrawn) {
    InstallEventErrorReport();
    const fs::path folder = FDir / "robinson";
    fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
    TProject* p = Projects().AddLocation((folder / "demo-robinson.map").string(), false, "");
    ASSERT_NE(p, nullptr);
    TMapView* view = p->Views()->GetByName("World (Robinson)");
    ASSERT_NE(view, nullptr);
    view->SetGridType(TGridType::gtLL);
    p->SetModified(false);
    const int64_t errors = EscapedErrorCount();
    Form().ActivateProject(p);
    Run();
    TMDIChild* w = Window(p);
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Map()->DrawCount(), 1);
    EXPECT_TRUE(w->Map()->StdDrawTarget()->DrawFailures().empty());
    EXPECT_EQ(EscapedErrorCount(), errors);
    const QImage withGrid = Screen(w);
    // The grid's pen draws black lines over land and sea.
    const int gridPixels = CountPixels(withGrid, qRgb(0, 0, 0));
    view->SetGridType(TGridType::gtNone);
    w->Map()->InvalidateMap(false);
    Run();
    EXPECT_GT(gridPixels, CountPixels(Screen(w), qRgb(0, 0, 0)) + 100);
    EXPECT_TRUE(Form().statusBar()->currentMessage().isEmpty());
}

// A display whose draw fails is left out of the picture: the other displays are drawn, the
// error shows in the status bar once, the display's row is marked, and the window goes on.
TEST_F(MapWindowEndToEndTest, AFailingDisplayIsLeftOutAndReported) {
    InstallEventErrorReport();
    const int64_t errors = EscapedErrorCount();
    TDisplay* broken = nullptr;
    TProject* p = OpenDamagedDemo("failing", broken);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(broken, nullptr);
    TMDIChild* w = Window(p);
    ASSERT_NE(w, nullptr);
    // The query's displays (one per continent) each failed and were left out.
    const std::vector<TDrawTarget::TDrawFailure> failures = w->Map()->StdDrawTarget()->DrawFailures();
    ASSERT_FALSE(failures.empty());
    for (const TDrawTarget::TDrawFailure& f : failures)
        EXPECT_EQ(f.What.rfind("drawing display " + broken->GetPath(), 0), 0u) << f.What;
    int marked = 0;
    for (int i = 0; broken->ChildDisplays() && i < broken->ChildDisplays()->Count(); ++i)
        marked += !broken->ChildDisplays()->GetItem(i)->DrawError().empty();
    EXPECT_EQ(marked, int(failures.size()));
    EXPECT_GT(EscapedErrorCount(), errors);
    // The countries are drawn all the same: Brazil's interior is land.
    const QImage screen = Screen(w);
    EXPECT_GT(CountPixels(screen, Rgb(DemoLandColour)), 1000);
    const QString message = Form().statusBar()->currentMessage();
    EXPECT_EQ(message.toStdString(), EventErrorText(failures.back().What, failures.back().Message));
    // Drawn again, it is not reported again.
    Form().statusBar()->clearMessage();
    w->Map()->InvalidateMap(false);
    Run();
    EXPECT_TRUE(Form().statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MapWindowEndToEndTest, TwoProjectsTwoWindowsAndTheButtonsFollowTheActiveOne) {
    // Every Print asked is answered with Cancel: the counts tell which window printed.
    SetAskPrintDialog([](QPrinter&) { return false; });
    TProject* a = OpenDemo("a");
    TProject* b = OpenDemo("b");
    ASSERT_EQ(Form().MapWindows().size(), 2u);
    TMDIChild* wa = Window(a);
    TMDIChild* wb = Window(b);
    EXPECT_TRUE(wb->Active());
    EXPECT_FALSE(wa->Active());
    EXPECT_EQ(Form().ActiveMap(), wb);
    a->SetModified(true);
    EXPECT_FALSE(Form().SaveBtn()->isEnabled());  // b is not modified
    Form().PrintBtn()->click();
    EXPECT_EQ(wb->PrintRequests(), 1);
    EXPECT_EQ(wa->PrintRequests(), 0);

    Form().ActivateProject(a);
    Run();
    EXPECT_TRUE(wa->Active());
    EXPECT_FALSE(wb->Active());
    EXPECT_TRUE(Form().SaveBtn()->isEnabled());
    Form().PrintBtn()->click();
    EXPECT_EQ(wa->PrintRequests(), 1);
    EXPECT_EQ(wb->PrintRequests(), 1);
    Form().SaveBtn()->click();
    EXPECT_FALSE(a->Modified());
    EXPECT_FALSE(Form().SaveBtn()->isEnabled());
    // Preview acts on the active window only.
    Form().PreviewBtn()->click();
    Run();
    EXPECT_TRUE(wa->Map()->PrintPreview());
    EXPECT_FALSE(wb->Map()->PrintPreview());
    Form().ActivateProject(b);
    Run();
    EXPECT_FALSE(Form().PreviewBtn()->isChecked());
    Form().PrintBtn()->click();
    EXPECT_EQ(wb->PrintRequests(), 2);
    EXPECT_EQ(wa->PrintRequests(), 1);
}

TEST_F(MapWindowEndToEndTest, ClosingAModifiedProjectAsksToSave) {
    TProject* a = OpenDemo("a");
    a->SetModified(true);
    QMdiSubWindow* sub = Form().MdiArea()->activeSubWindow();
    ASSERT_NE(sub, nullptr);
    FUI.AnswerMessage(mrCancel);
    EXPECT_FALSE(sub->close());
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Save changes to project \"" + a->Location() + "\" ?");
    EXPECT_EQ(Form().MapWindows().size(), 1u);
    EXPECT_EQ(Projects().Count(), 1);
    FUI.AnswerMessage(mrNo);
    EXPECT_TRUE(sub->close());
    QApplication::processEvents();
    EXPECT_TRUE(Form().MapWindows().empty());
    EXPECT_EQ(Projects().Count(), 0);
    EXPECT_EQ(Form().ActiveMap(), nullptr);
    EXPECT_FALSE(Form().SaveBtn()->isEnabled());
}

TEST_F(MapWindowEndToEndTest, WheelAndKeysChangeTheScale) {
    TMDIChild* w = Window(OpenDemo("a"));
    TMapPanel* map = w->Map();
    QWidget* box = map->PaintBox();
    const int draws = map->DrawCount();
    const double start = map->Scale();
    const int nearest = NearestStandardScale(start);
    FClock.Advance(1000);
    const QPoint at(box->width() / 2, box->height() / 2);
    SendTo(box, QWheelEvent(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false));
    EXPECT_DOUBLE_EQ(map->Scale(), StandardScales[nearest - 1].Scale);
    Run();
    EXPECT_EQ(map->DrawCount(), draws + 1);
    EXPECT_EQ(Form().ScalePanel()->text().toStdString(), w->ScaleText());

    struct Case {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        QString Text;
        double Factor;
    };
    const Case cases[] = {{Qt::Key_Plus, Qt::KeypadModifier, "+", 0.5},
                          {Qt::Key_Minus, Qt::KeypadModifier, "-", 2},
                          {Qt::Key_Equal, Qt::NoModifier, "=", 0.5},
                          {Qt::Key_Minus, Qt::NoModifier, "-", 2}};
    for (const Case& c : cases) {
        const double before = map->Scale();
        SendTo(box, QKeyEvent(QEvent::KeyPress, c.Key, c.Modifiers, c.Text));
        EXPECT_NEAR(map->Scale(), before * c.Factor, before * 1e-9) << c.Text.toStdString();
    }
    // End shows everything again; the arrows pan without zooming.
    SendTo(box, QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
    const double all = map->Scale();
    const TDRect before = map->StdDrawTarget()->VisibleRect();
    SendTo(box, QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    EXPECT_DOUBLE_EQ(map->Scale(), all);
    EXPECT_GT(map->StdDrawTarget()->VisibleRect().Left, before.Left);
    Run();
    // The requests of a burst collapse into the draws the map needs, not one per key.
    EXPECT_LE(map->DrawCount(), draws + 3);
}

TEST_F(MapWindowEndToEndTest, ASelectionAddedLaterPaintsAnnotationsOnly) {
    TProject* p = OpenDemo("a");
    TMDIChild* w = Window(p);
    TMapPanel* map = w->Map();
    // The outline colour of "Default highlight": a selection of one is drawn as the highlight.
    const QRgb red = qRgb(255, 36, 36);
    EXPECT_EQ(CountPixels(Screen(w), red), 0);
    const int draws = map->DrawCount();
    const int annotations = map->AnnotationPaints();
    auto* countries = dynamic_cast<TDisplay*>(w->DisplayByName("Countries"));
    ASSERT_NE(countries, nullptr);
    TEntity* brazil = countries->GetEntity("BRA");
    ASSERT_NE(brazil, nullptr);
    map->PrimaryMap()->Selections().Add(countries, brazil);
    brazil->Free();
    Run();
    EXPECT_EQ(map->DrawCount(), draws);
    EXPECT_GT(map->AnnotationPaints(), annotations);
    EXPECT_GT(CountPixels(Screen(w), red), 50);
    // "Clear selection" of the popup menu takes it away, again without drawing the map.
    map->PopupMenuClick("Clear selection");
    Run();
    EXPECT_EQ(CountPixels(Screen(w), red), 0);
    EXPECT_EQ(map->DrawCount(), draws);

    // A zoom to a key selects the entity and shows it; another program's zoom to a key the
    // project lacks (no display "Structures") clears the selection.
    TEntity* france = countries->GetEntity("FRA");
    ASSERT_NE(france, nullptr);
    const TDRect bounds = france->GetBoundsRect();
    france->Free();
    ASSERT_TRUE(w->ZoomEntityKey(countries, "FRA", true, true));
    EXPECT_EQ(map->PrimaryMap()->Selections().Entities().Count(), 1);
    const TDRect shown = map->StdDrawTarget()->VisibleRect();
    EXPECT_LE(shown.Left, bounds.Left);
    EXPECT_GE(shown.Right, bounds.Right);
    EXPECT_LE(shown.Top, bounds.Top);
    EXPECT_GE(shown.Bottom, bounds.Bottom);
    EXPECT_LT(shown.Width(), 3 * bounds.Width());
    EXPECT_FALSE(w->ZoomEntityKey(countries, "no such key", true, true));
    Form().WMZoomToKey(12);
    EXPECT_EQ(map->PrimaryMap()->Selections().Entities().Count(), 0);
}

TEST_F(MapWindowEndToEndTest, PrintPreviewDrawsTheViewOnThePage) {
    TProject* p = OpenDemo("a");
    TMDIChild* w = Window(p);
    TMapPanel* map = w->Map();
    const double scale = map->Scale();
    map->Page()->LeftMargin = map->Page()->RightMargin = 20;
    map->Page()->TopMargin = map->Page()->BottomMargin = 30;
    map->SetPrintPreview(true);
    Run();
    const TRect r = map->MapRect();
    const TRect paper = map->Page()->PageRect;
    const QImage screen = Screen(w);
    // Grey around the paper, white margins on it, the map inside them.
    EXPECT_EQ(screen.pixel(1, 1), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(screen.pixel((paper.Left + r.Left) / 2, (r.Top + r.Bottom) / 2), qRgb(255, 255, 255));
    EXPECT_GT(r.Left, paper.Left);
    EXPECT_LT(r.Bottom, paper.Bottom);
    EXPECT_EQ(map->StdDrawTarget()->PiWidth(), r.Right - r.Left);
    int land = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) land += screen.pixel(x, y) == Rgb(DemoLandColour);
    EXPECT_GT(land, 100);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) {
                ASSERT_NE(screen.pixel(x, y), Rgb(DemoLandColour)) << x << "," << y;
            }
        }
    }
    // Back to the screen: the map fills the paint box again.
    map->SetPrintPreview(false);
    Run();
    EXPECT_EQ(map->StdDrawTarget()->PiWidth(), map->PaintBox()->width());
    EXPECT_GT(scale, 0);
}

// With PopupInfo on, the active window's floating information window follows its selection: its
// panel shows the window's map, it closes when the selection is cleared, and closes when PopupInfo
// goes off.
TEST_F(MapWindowEndToEndTest, TheInformationWindowFollowsTheSelection) {
    TProject* p = OpenDemo("a");
    TMDIChild* w = Window(p);
    TMapPanel* map = w->Map();
    auto* countries = dynamic_cast<TDisplay*>(w->DisplayByName("Countries"));
    ASSERT_NE(countries, nullptr);
    ASSERT_TRUE(w->Active());
    w->SetPopupInfo(true);
    EXPECT_EQ(PopupInfoWindow(), nullptr);  // nothing selected: nothing to show

    TEntity* brazil = countries->GetEntity("BRA");
    ASSERT_NE(brazil, nullptr);
    map->PrimaryMap()->Selections().Add(countries, brazil);
    brazil->Free();
    Run();
    ASSERT_NE(PopupInfoWindow(), nullptr);
    EXPECT_EQ(PopupInfoMap(), map);
    ASSERT_NE(PopupInfoFrame(), nullptr);
    EXPECT_EQ(PopupInfoFrame()->Panel().Map(), map->DrawTarget());

    map->PopupMenuClick("Clear selection");
    Run();
    EXPECT_EQ(PopupInfoWindow(), nullptr);

    TEntity* france = countries->GetEntity("FRA");
    ASSERT_NE(france, nullptr);
    map->PrimaryMap()->Selections().Add(countries, france);
    france->Free();
    Run();
    ASSERT_NE(PopupInfoWindow(), nullptr);
    w->SetPopupInfo(false);
    EXPECT_EQ(PopupInfoWindow(), nullptr);
}

// The Info tool is the tag tool with the information window: both work in the mode last chosen
// on the tag/select bar, which drops out beside either of them, and switching between them
// switches only the window. While the bar floats the user is choosing how to select, and the
// window waits for the selection made that way.
TEST_F(MapWindowEndToEndTest, TheInfoToolSelectsAsTheTagToolWithTheInformationWindow) {
    TProject* p = OpenDemo("a");
    TMDIChild* w = Window(p);
    TMapPanel* map = w->Map();
    auto* countries = dynamic_cast<TDisplay*>(w->DisplayByName("Countries"));
    ASSERT_NE(countries, nullptr);
    ASSERT_TRUE(w->Active());
    const auto select = [&](const char* Key) {
        TEntity* e = countries->GetEntity(Key);
        ASSERT_NE(e, nullptr);
        map->PrimaryMap()->Selections().Add(countries, e);
        e->Free();
        Run();
    };
    const auto click = [&](QWidget* Button, Qt::MouseButton Which) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            SendTo(Button, QMouseEvent(type, QPointF(4, 4), Button->mapToGlobal(QPointF(4, 4)), Which,
                                       type == QEvent::MouseButtonPress ? Which : Qt::NoButton, Qt::NoModifier));
        Run();
    };
    TNavBarFrame* bar = w->NavBar();
    select("BRA");

    // A quick click on Info: the tag tool's mode, with the window over the selection.
    click(bar->Button("InfoBtn"), Qt::LeftButton);
    EXPECT_TRUE(map->PopupInfo());
    EXPECT_EQ(map->ClickMode(), TClickMode::cmTag);
    EXPECT_NE(PopupInfoWindow(), nullptr);

    // A right click on Info drops out the bar at once; while it floats the window waits.
    click(bar->Button("InfoBtn"), Qt::RightButton);
    ASSERT_TRUE(bar->IndicateBar->Floating());
    select("FRA");
    EXPECT_EQ(PopupInfoWindow(), nullptr);

    // A mode chosen on the bar closes it; the next selection shows in the window again.
    bar->IndicateBar->Button("InsidePolyBtn")->click();
    Run();
    EXPECT_FALSE(bar->IndicateBar->Floating());
    EXPECT_EQ(map->ClickMode(), TClickMode::cmTagInsidePoly);
    EXPECT_TRUE(map->PopupInfo());
    select("ARG");
    EXPECT_NE(PopupInfoWindow(), nullptr);

    // The tag tool takes the same mode, without the window.
    click(bar->Button("TagBtn"), Qt::LeftButton);
    EXPECT_EQ(map->ClickMode(), TClickMode::cmTagInsidePoly);
    EXPECT_FALSE(map->PopupInfo());
    EXPECT_EQ(PopupInfoWindow(), nullptr);
}

// The "Info" page shows the selection of its window's map once the page is open.
TEST_F(MapWindowEndToEndTest, TheInfoPageShowsTheSelection) {
    TMDIChild* w = Window(OpenDemo("a"));
    auto* countries = dynamic_cast<TDisplay*>(w->DisplayByName("Countries"));
    ASSERT_NE(countries, nullptr);
    TEntity* brazil = countries->GetEntity("BRA");
    ASSERT_NE(brazil, nullptr);
    w->Map()->DrawTarget()->Selections().Add(countries, brazil);
    brazil->Free();
    Run();
    ASSERT_NE(w->InfoFrame(), nullptr);
    EXPECT_EQ(w->InfoFrame()->Panel().View(), TRecordView::rvNone);  // the page is not shown
    auto* strip = w->findChild<QTabBar*>("TabControl1");
    ASSERT_NE(strip, nullptr);
    strip->setCurrentIndex(3);
    w->OpenTabs();
    Run();
    EXPECT_EQ(w->InfoFrame()->Panel().Map(), w->Map()->DrawTarget());
    EXPECT_GT(w->InfoFrame()->TableTree()->topLevelItemCount(), 0);
    EXPECT_EQ(w->InfoFrame()->Panel().View(), TRecordView::rvClass);
}

// The one floating information window: it opens 8 pixels right of and below the cursor inside
// the work area, is bound again (not opened again) for a second map, and a tree width the user
// left survives closing and opening it.
TEST_F(MapWindowEndToEndTest, OneFloatingInformationWindowForAllMaps) {
    FUI.SetWorkArea(Rect(0, 0, 1200, 800));
    FUI.SetCursorPos(Point(100, 120));
    auto Select = [&](TMDIChild* w, const char* code) {
        auto* countries = dynamic_cast<TDisplay*>(w->DisplayByName("Countries"));
        ASSERT_NE(countries, nullptr);
        TEntity* e = countries->GetEntity(code);
        ASSERT_NE(e, nullptr);
        w->Map()->DrawTarget()->Selections().Add(countries, e);
        e->Free();
    };
    TMDIChild* first = Window(OpenDemo("a"));
    TMDIChild* second = Window(OpenDemo("b"));
    ShowPopupInfo(*first->Map());
    EXPECT_EQ(PopupInfoWindow(), nullptr);  // nothing selected: no window
    Select(first, "BRA");
    Select(second, "FRA");
    Run();
    ShowPopupInfo(*first->Map());
    Run();
    QWidget* window = PopupInfoWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Info");
    EXPECT_EQ(window->pos(), QPoint(108, 128));
    TInfoFrame* frame = PopupInfoFrame();
    EXPECT_EQ(frame->Layout(), TInfoLayout::ilLandscape);
    EXPECT_GT(frame->TableTree()->topLevelItemCount(), 0);
    EXPECT_EQ(frame->Panel().View(), TRecordView::rvClass);

    ShowPopupInfo(*second->Map());
    Run();
    EXPECT_EQ(PopupInfoWindow(), window);
    EXPECT_EQ(PopupInfoMap(), second->Map());
    EXPECT_EQ(frame->Panel().Map(), second->Map()->DrawTarget());

    frame->SetTreeWidth(150);
    QApplication::processEvents();
    const int width = frame->TreeWidth();
    ClosePopupInfo();
    Run();
    EXPECT_EQ(PopupInfoWindow(), nullptr);
    EXPECT_EQ(PopupInfoTreeWidth(), width);
    FUI.SetCursorPos(Point(1150, 780));  // near the corner the window stays inside
    ShowPopupInfo(*second->Map());
    Run();
    ASSERT_NE(PopupInfoWindow(), nullptr);
    const QRect placed = PopupInfoWindow()->frameGeometry();
    EXPECT_EQ(placed.topLeft(), QPoint(1200 - placed.width(), 800 - placed.height()));
    EXPECT_NEAR(PopupInfoFrame()->TreeWidth(), width, 2);
    ClosePopupInfo();
}

// The map window's Print with a frame set of primary map, scale bar, north arrow and legend:
// to a PDF file it writes one A4 page with the scale and every legend entry; Cancel writes
// nothing.
TEST_F(MapWindowEndToEndTest, PrintToAPdfFileOrCancel) {
    TProject* p = OpenDemo("print");
    TMDIChild* w = Window(p);
    TMapView* view = w->Map()->DrawTarget()->ActiveView();
    ASSERT_NE(view, nullptr);
    TPrintFrame* root = p->PrintFrames()->Add();
    root->SetOffset(10);
    const auto add = [&](const char* Content, TAlign Alignment, double Size) {
        TPrintFrame* f = root->ChildFrames()->Add();
        f->SetAlignment(Alignment);
        f->SetContentType(Content);
        if (Alignment == TAlign::alBottom) f->SetHeight(Size);
        else f->SetWidth(Size);
        return f;
    };
    add("TScaleBar", TAlign::alBottom, 20);
    add("TLegend", TAlign::alRight, 50);
    add("TNorthArrow", TAlign::alLeft, 15);
    add("TPrimaryMap", TAlign::alClient, 0);
    view->SetPrintFrame(root);

    const std::string pdf = (FDir / "page.pdf").string();
    SetAskPrintDialog([](QPrinter&) { return false; });
    Form().PrintBtn()->click();
    EXPECT_FALSE(fs::exists(pdf)) << "Cancel prints nothing";

    SetAskPrintDialog(PrintToFile(pdf));
    Form().PrintBtn()->click();
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(w->PrintRequests(), 2);

    // A job that fails on the way leaves no file behind.
    const std::string failed = (FDir / "failed.pdf").string();
    SetAskPrintDialog(PrintToFile(failed));
    const TDrawViewProc drawer =
        SetDrawViewProc([](TDrawTarget&, TMapView&) { throw Exception("A display failed to draw"); });
    Form().PrintBtn()->click();
    SetDrawViewProc(drawer);
    EXPECT_FALSE(fs::exists(failed));
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
    const std::string info = RunTool("pdfinfo '" + pdf + "'");
    const size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    const std::string text = RunTool("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Scale 1:"), std::string::npos) << text;
    EXPECT_NE(text.find("Legend"), std::string::npos) << text;
    EXPECT_NE(text.find("N"), std::string::npos);
}

// The print dialog offers a file in a folder that exists: the documents folder when the user
// has one, else the project's folder; a file the user chose in an existing folder stays.
TEST_F(MapWindowEndToEndTest, ThePrintDialogOffersAFileInAFolderThatExists) {
    TProject* p = OpenDemo("printfile");
    ASSERT_NE(Window(p), nullptr);
    const fs::path home = FDir / "home";
    fs::create_directories(home);
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfigValue = oldConfig ? oldConfig : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    const fs::path projectFolder = fs::path(p->Location()).parent_path();
    struct Case {
        const char* What;
        std::string Before;  // the printer's file when Print is chosen
        bool Documents;      // whether ~/Documents exists
        std::string Offered;
    };
    const Case cases[] = {
        {"no documents folder: the project's folder", (home / "Documents" / "Tarvik GIS print.pdf").string(), false,
         (projectFolder / "Tarvik GIS print.pdf").string()},
        {"the documents folder", (FDir / "gone" / "x.pdf").string(), true,
         (home / "Documents" / "Tarvik GIS print.pdf").string()},
        {"a file chosen before in an existing folder", (FDir / "mine.pdf").string(), true,
         (FDir / "mine.pdf").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Documents) fs::create_directories(home / "Documents");
        FPrinter->SetPdfFile(c.Before);
        std::string offered;
        SetAskPrintDialog([&offered](QPrinter& P) {
            offered = P.outputFileName().toStdString();
            return false;
        });
        Form().PrintBtn()->click();
        EXPECT_EQ(offered, c.Offered);
        EXPECT_TRUE(fs::is_directory(fs::path(offered).parent_path()));
    }
    EXPECT_EQ(DefaultPrintFile(""), (home / "Documents" / "Tarvik GIS print.pdf").string());
    fs::remove(home / "Documents");
    EXPECT_EQ(DefaultPrintFile(""), (home / "Tarvik GIS print.pdf").string());
    setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig) setenv("XDG_CONFIG_HOME", oldConfigValue.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// Print setup's paper and orientation are the page's: the job the print dialog sends to a file
// is an A3 page, landscape, and the preview (the print leaves the map as it was, the preview
// then opened) shows that sheet on its side.
TEST_F(MapWindowEndToEndTest, PrintSetupPaperAndOrientationReachThePrintedPage) {
    if (!HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
    TProject* p = OpenDemo("a3");
    TMDIChild* w = Window(p);
    ASSERT_NE(w, nullptr);
    // As the page set-up dialog leaves the printer.
    SetAskPrintSetup([](QPrinter& P) {
        P.setPageSize(QPageSize(QPageSize::A3));
        P.setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    w->MenuItem("FilePrintSetupItem")->trigger();
    const std::string pdf = (FDir / "a3.pdf").string();
    SetAskPrintDialog(PrintToFile(pdf));
    Form().PrintBtn()->click();
    Run();
    ASSERT_FALSE(w->Map()->PrintPreview());
    Form().PreviewBtn()->click();
    Run();
    ASSERT_TRUE(w->Map()->PrintPreview());
    const TRect& sheet = w->Map()->Page()->PageRect;
    EXPECT_NEAR(double(sheet.Right - sheet.Left) / (sheet.Bottom - sheet.Top), 420.0 / 297, 0.01)
        << "the preview shows the sheet printed";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string info = RunTool("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    double width = 0, height = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height), 2) << info;
    // A3 is 420 x 297 mm lying down: 1190.55 x 841.89 points.
    EXPECT_NEAR(width, 420 / 25.4 * 72, 0.01) << info;
    EXPECT_NEAR(height, 297 / 25.4 * 72, 0.01) << info;
}

// A frame set whose one frame holds the primary map prints the whole map: the page's map, as
// pdftoppm reads it at the preview's size, has the land where the preview shows it, cell by
// cell. After the job the preview shows the map again without a Redraw.
TEST_F(MapWindowEndToEndTest, FramesetPrintsTheMapThePreviewShows) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    TProject* p = OpenDemo("frames");
    TMDIChild* w = Window(p);
    ASSERT_NE(w, nullptr);
    TMapView* view = w->Map()->DrawTarget()->ActiveView();
    ASSERT_NE(view, nullptr);
    TPrintFrame* root = p->PrintFrames()->Add();
    TPrintFrame* frame = root->ChildFrames()->Add();
    frame->SetContentType("TPrimaryMap");
    frame->SetPrimaryMap(true);
    frame->SetFrameType(1);
    view->SetPrintFrame(root);
    Form().PreviewBtn()->click();
    Run();
    ASSERT_TRUE(w->Map()->PrintPreview());

    const QRgb land = Rgb(DemoLandColour), sea = Rgb(DemoSeaColour);
    // Share of land in each cell of a 6 x 4 grid over the map's rectangle of Image.
    const auto landShares = [&](const QImage& Image, const QRect& Map) {
        std::vector<double> shares;
        for (int cy = 0; cy < 4; ++cy)
            for (int cx = 0; cx < 6; ++cx) {
                int landCount = 0, all = 0;
                for (int y = Map.top() + cy * Map.height() / 4; y < Map.top() + (cy + 1) * Map.height() / 4; ++y)
                    for (int x = Map.left() + cx * Map.width() / 6; x < Map.left() + (cx + 1) * Map.width() / 6; ++x) {
                        const QRgb c = Image.pixel(x, y);
                        const auto distance = [c](QRgb To) {
                            return std::abs(qRed(c) - qRed(To)) + std::abs(qGreen(c) - qGreen(To)) +
                                   std::abs(qBlue(c) - qBlue(To));
                        };
                        landCount += distance(land) < distance(sea);
                        ++all;
                    }
                shares.push_back(all ? double(landCount) / all : 0);
            }
        return shares;
    };
    const TRect page = w->Map()->Page()->PageRect;
    const TRect inside = frame->InsideRect;
    const QRect mapOnSheet(inside.Left - page.Left, inside.Top - page.Top, inside.Right - inside.Left,
                           inside.Bottom - inside.Top);
    ASSERT_GT(mapOnSheet.width(), 100);
    const QImage screen = Screen(w);
    const QImage previewSheet = screen.copy(page.Left, page.Top, page.Right - page.Left, page.Bottom - page.Top);
    const std::vector<double> previewed = landShares(previewSheet, mapOnSheet);
    double total = 0;
    for (double share : previewed) total += share;
    ASSERT_GT(total / previewed.size(), 0.02) << "the preview shows land";

    const std::string pdf = (FDir / "frames.pdf").string();
    SetAskPrintDialog(PrintToFile(pdf));
    // The window has a paint waiting, and the drawer takes the window's messages before it
    // draws, as a long drawing does between its batches.
    w->Map()->PaintBox()->update();
    GRealDrawer = SetDrawViewProc(&DrawerTakingMessagesFirst);
    FPump.OnProcessMessages = [] { QApplication::processEvents(); };
    Form().PrintBtn()->click();
    FPump.OnProcessMessages = nullptr;
    SetDrawViewProc(GRealDrawer);
    ASSERT_TRUE(fs::exists(pdf));
    const std::string png = (FDir / "frames").string();
    RunTool("pdftoppm -png -singlefile -scale-to-x " + std::to_string(previewSheet.width()) + " -scale-to-y " +
            std::to_string(previewSheet.height()) + " '" + pdf + "' '" + png + "'");
    const QImage printedSheet(QString::fromStdString(png + ".png"));
    ASSERT_EQ(printedSheet.size(), previewSheet.size());
    const std::vector<double> printed = landShares(printedSheet.convertToFormat(QImage::Format_RGB32), mapOnSheet);
    for (size_t i = 0; i < printed.size(); ++i)
        EXPECT_NEAR(printed[i], previewed[i], 0.05) << "cell " << i % 6 << "," << i / 6;

    Run();
    const QImage after = Screen(w).copy(page.Left, page.Top, page.Right - page.Left, page.Bottom - page.Top);
    const std::vector<double> again = landShares(after, mapOnSheet);
    for (size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i], previewed[i], 0.01) << "cell " << i;
}

}  // namespace
}  // namespace tarvik
