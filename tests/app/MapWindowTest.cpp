#include "ClockPump.h"
#include "MapTestProject.h"
#include "StandInDrawing.h"

#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "drawing/DrawTarget.h"
#include "platform/os/DynamicLibrary.h"
#include "project/MapDatabases.h"
#include "project/PluginModules.h"
#include "project/RecentProjects.h"
#include "project/Reports.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace tarvik {
namespace {

TEST(MapWindowRuleTest, SideColumnWidths) {
    struct Case {
        int Proposed;
        TSideColumnWidth Expected;
    };
    const std::vector<Case> cases = {{150, {27, false}}, {151, {151, true}}, {40, {27, false}}, {400, {400, true}}};
    for (const Case& c : cases) {
        const TSideColumnWidth w = SideColumnWidthFor(c.Proposed, 27);
        EXPECT_EQ(w.Width, c.Expected.Width) << c.Proposed;
        EXPECT_EQ(w.Open, c.Expected.Open) << c.Proposed;
    }
    struct OpenCase {
        int Last, Client, PPI, Expected;
    };
    const std::vector<OpenCase> open = {
        {0, 1200, 96, 250},   // a sixth is only 200
        {0, 1800, 96, 300},   // a sixth
        {0, 1200, 192, 500},  // 250 scaled to the screen
        {49, 1200, 96, 250},  // below 50 pixels counts as never opened
        {220, 1800, 96, 220}, // the width it was closed at
        {90, 1200, 192, 250 * 2},
    };
    for (const OpenCase& c : open)
        EXPECT_EQ(OpenedSideColumnWidth(c.Last, c.Client, c.PPI), c.Expected) << c.Last << " " << c.Client << " " << c.PPI;
    EXPECT_EQ(DPIScale(250, 144), 375);
    EXPECT_EQ(DPIScale(33, 120), 41);
}

class MapWindowTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FMap.Project->SetLocation("/maps/Roads.map");
        FWindow = new TMDIChild();
        FWindow->resize(900, 600);
        FWindow->SetProject(FMap.Project);
        ShowMap(*FWindow);
    }
    void TearDown() override {
        delete FWindow;
        TMapWidgetTest::TearDown();
    }
    TMDIChild* FWindow = nullptr;
};

TEST_F(MapWindowTest, CaptionScaleAndSideColumn) {
    EXPECT_EQ(FWindow->windowTitle().toStdString(), "Roads");
    FMap.Project->SetName("Town roads");
    FWindow->UpdateCaption();
    EXPECT_EQ(FWindow->windowTitle().toStdString(), "Town roads");
    EXPECT_EQ(MapWindowCaption(nullptr), "");
    FWindow->Map()->SetScale(5000.4);
    EXPECT_EQ(FWindow->ScaleText(), "1:5000");
    EXPECT_EQ(StandIn().Calls, 1);

    // Collapsed at first: the tab strip with the eight pages' captions.
    EXPECT_FALSE(FWindow->TabsOpen());
    ASSERT_EQ(FWindow->TabStrip()->count(), 8);
    // A column too short for the captions shows them as the tabs' hints.
    const QTabBar* strip = FWindow->TabStrip();
    EXPECT_EQ((strip->tabText(7).isEmpty() ? strip->tabToolTip(7) : strip->tabText(7)).toStdString(), "Input");
    FWindow->TabStrip()->setCurrentIndex(2);
    FWindow->OpenTabs();
    EXPECT_TRUE(FWindow->TabsOpen());
    EXPECT_EQ(FWindow->PageControl()->currentIndex(), 2);
    EXPECT_GE(FWindow->SideColumnWidth(), 250);
    // Dragged to 150 pixels or less: back to the strip; wider: open at the dragged width.
    FWindow->SideColumnResized(150);
    EXPECT_FALSE(FWindow->TabsOpen());
    FWindow->SideColumnResized(180);
    EXPECT_TRUE(FWindow->TabsOpen());
    EXPECT_EQ(FWindow->SideColumnWidth(), 180);
}

TEST_F(MapWindowTest, CloseWhileDrawingWaitsForTheNextPaint) {
    FMap.Project->SetModified(false);
    StandIn().InterruptCall = 2;
    StandIn().Interrupt = [this]() {
        EXPECT_FALSE(FWindow->close());
        EXPECT_TRUE(FWindow->CloseDeferred());
    };
    FWindow->InvalidateMap();
    Settle();
    // The draw stopped, the paint after it asked again, and the window closed.
    EXPECT_EQ(StandIn().Calls, 2);
    EXPECT_FALSE(FWindow->CloseDeferred());
    EXPECT_TRUE(FWindow->Closing());
    EXPECT_FALSE(FWindow->isVisible());
    EXPECT_EQ(FWindow->Project(), nullptr);
    EXPECT_TRUE(FUI.Prompts().empty());
}

TEST_F(MapWindowTest, ClosingAsksToSaveAModifiedProject) {
    FMap.Project->SetModified(true);
    FUI.AnswerMessage(mrCancel);
    EXPECT_FALSE(FWindow->close());
    EXPECT_TRUE(FWindow->isVisible());
    EXPECT_EQ(FWindow->Project(), FMap.Project);
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Save changes to project \"/maps/Roads.map\" ?");
    FUI.AnswerMessage(mrNo);
    EXPECT_TRUE(FWindow->close());
    EXPECT_TRUE(FWindow->Closing());
    EXPECT_EQ(FWindow->Project(), nullptr);
}

// The recent-projects entry of the window's location carries the view and extent from one
// session to the next; an entry that no longer fits the project does not stop the binding.
TEST_F(MapWindowTest, RecentProjectEntryKeepsViewAndExtent) {
    TMapView* detail = FMap.Project->Views()->Add();
    detail->SetName("Detail");
    detail->SetExtent(TDRect(0, 0, 1000, 500));
    TRecentProjects* recent = RecentProjects();
    ASSERT_NE(recent, nullptr);
    recent->Add("/maps/Roads.map");
    TRecentPrjItem* item = recent->GetByName("/maps/Roads.map");
    ASSERT_NE(item, nullptr);

    struct Case {
        std::string LastView;
        TDRect Stored;
        std::string ExpectedView;
    };
    const std::vector<Case> cases = {
        {"Detail", TDRect(100, 50, 300, 150), "Detail"},
        {"Overview", TDRect(500, 200, 700, 300), "Overview"},
        {"A view since removed", TDRect(1e300, -1e300, 0, 0), ""},
    };
    for (const Case& c : cases) {
        item->Data.LastView = c.LastView;
        item->Data.X0 = c.Stored.X0, item->Data.Y0 = c.Stored.Y0, item->Data.X1 = c.Stored.X1, item->Data.Y1 = c.Stored.Y1;
        FWindow->SetProject(nullptr);
        FWindow->SetProject(FMap.Project);
        EXPECT_EQ(FWindow->windowTitle().toStdString(), "Roads") << c.LastView;
        if (c.ExpectedView.empty()) continue;
        EXPECT_EQ(FWindow->ActiveViewName(), c.ExpectedView);
        const TDRect& shown = FWindow->Map()->DrawTarget()->VisibleRect();
        EXPECT_NEAR((shown.X0 + shown.X1) / 2, (c.Stored.X0 + c.Stored.X1) / 2, 1e-6) << c.LastView;
        EXPECT_NEAR((shown.Y0 + shown.Y1) / 2, (c.Stored.Y0 + c.Stored.Y1) / 2, 1e-6) << c.LastView;
    }

    // A cancelled close records nothing; a close records the view and extent, in the store too.
    FWindow->SetActiveViewName("Detail");
    FWindow->Map()->DrawTarget()->SetVisibleRect(TDRect(200, 100, 400, 200));
    const TDRect closing = FWindow->Map()->DrawTarget()->VisibleRect();
    item->Data.LastView = "before";
    FMap.Project->SetModified(true);
    FUI.AnswerMessage(mrCancel);
    EXPECT_FALSE(FWindow->close());
    EXPECT_EQ(item->Data.LastView, "before");
    FUI.AnswerMessage(mrNo);
    EXPECT_TRUE(FWindow->close());
    const TRecentProjects reread;
    const TRecentPrjItem* stored = reread.GetByName("/maps/Roads.map");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Data.LastView, "Detail");
    EXPECT_EQ(stored->Data.X0, closing.X0);
    EXPECT_EQ(stored->Data.Y0, closing.Y0);
    EXPECT_EQ(stored->Data.X1, closing.X1);
    EXPECT_EQ(stored->Data.Y1, closing.Y1);
}

// The menu's entries as "title" for a script and "title(children)" for a submenu, "|" between.
std::string MenuOutline(const QMenu* Menu) {
    std::string out;
    for (const QAction* a : Menu->actions()) {
        if (!out.empty()) out += "|";
        out += a->text().toStdString();
        if (a->menu()) out += "(" + MenuOutline(a->menu()) + ")";
    }
    return out;
}

std::string ScriptsMenuOutline(const TMDIChild& Window) {
    for (const QAction* a : Window.MainMenu()->actions())
        if (a->menu() && a->text() == "Scripts") return MenuOutline(a->menu());
    return "none";
}

TEST_F(MapWindowTest, ScriptsMenuListsThePublicScriptsOfTheProjectDatabase) {
    namespace fs = std::filesystem;
    const TScratchFolder scratch("map-window-scripts");
    const fs::path dir = scratch.Folder();
    EXPECT_EQ(ScriptsMenuOutline(*FWindow), "none");  // no project database

    FMap.Project->SetLocation((dir / "town.map").string());
    TMapDatabase* db = FMap.Project->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deZeos);
    db->SetRelativePath(".db");
    db->SetIsProjectDB(true);
    db->Connect();
    ASSERT_NE(db->SQLConnection(), nullptr);

    const std::string insert = "INSERT INTO sqlscripts (ScriptId, ParentId, Title, SQL, Public) VALUES ";
    struct Step {
        std::string Rows;  // added before the menu is loaded again
        std::string Expected;
    };
    const std::vector<Step> steps = {
        {"", "none"},
        {"(1, 0, 'Private', 'SELECT 1', 0)", "none"},
        {"(2, 0, 'Tidy', 'VACUUM', 1), (3, 0, 'Checks', '', 1), (4, 3, 'Orphans', 'SELECT 1', 1), "
         "(5, 3, 'Hidden', 'SELECT 1', 0), (6, 4, 'Deep', 'SELECT 1', 1)",
         "Tidy|Checks(Orphans(Deep))"},
        // A script stored as its own parent's root would list everything again below itself.
        {"(0, 0, 'Root', '', 1)", "Tidy|Checks(Orphans(Deep))"},
    };
    for (const Step& step : steps) {
        if (!step.Rows.empty()) db->ExecSQL(insert + step.Rows);
        FWindow->LoadScriptsMenu();
        EXPECT_EQ(ScriptsMenuOutline(*FWindow), step.Expected) << step.Rows;
    }
    // Loading again (as every activation does) rebuilds rather than appends; an entry holds its id.
    FWindow->SetActive(true);
    FWindow->LoadScriptsMenu();
    int menus = 0;
    for (const QAction* a : FWindow->MainMenu()->actions()) menus += a->text() == "Scripts";
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(ScriptsMenuOutline(*FWindow), "Tidy|Checks(Orphans(Deep))");
    QAction* tidy = nullptr;
    for (QAction* a : FWindow->MainMenu()->actions())
        if (a->menu()) tidy = a->menu()->actions().value(0);
    ASSERT_NE(tidy, nullptr);
    EXPECT_EQ(tidy->data().toInt(), 2);
    tidy->trigger();

    // Bound to a project without that database, the old menu goes.
    db->SetIsProjectDB(false);
    FWindow->LoadScriptsMenu();
    EXPECT_EQ(ScriptsMenuOutline(*FWindow), "none");
    db->Disconnect();
}

TEST_F(MapWindowTest, ReportsMenuShowsOnceTheProjectHasAReport) {
    int reports = 0;
    SetProjectReportCounter([&reports](TProject*) { return reports; });
    // The counter refers to this test's local: it must not outlive the test, failed or not.
    struct TCounterReset {
        ~TCounterReset() { SetProjectReportCounter(nullptr); }
    } reset;
    FWindow->SetProject(nullptr);
    FWindow->SetProject(FMap.Project);
    EXPECT_FALSE(FWindow->ReportsMenu()->menuAction()->isVisible());
    // Adding the first report is a project change; removing the last is another.
    for (int count : {1, 0, 2}) {
        reports = count;
        FMap.Project->SetModified(false);
        FMap.Project->Changed();
        EXPECT_EQ(FWindow->ReportsMenu()->menuAction()->isVisible(), count > 0) << count;
    }
    FWindow->SetProject(nullptr);
    EXPECT_FALSE(FWindow->ReportsMenu()->menuAction()->isVisible());
    SetProjectReportCounter(nullptr);
    FWindow->SetProject(FMap.Project);
    EXPECT_FALSE(FWindow->ReportsMenu()->menuAction()->isVisible());
}

// The menu is built from the project's own reports each time it opens: groups as submenus, the
// hidden separator last; a second opening rebuilds rather than appends.
TEST_F(MapWindowTest, ReportsMenuListsTheProjectsReports) {
    TReports* reports = FMap.Project->Reports();
    auto add = [](TReports* List, const char* Name, bool Group) {
        TReport* r = List->Add();
        r->SetName(Name);
        r->SetIsGroup(Group);
        return r;
    };
    FMap.Project->SetModified(false);
    TReport* monthly = add(reports, "Monthly", false);
    // The first report is a change of the project: the menu shows.
    EXPECT_TRUE(FWindow->ReportsMenu()->menuAction()->isVisible());
    TReport* roads = add(reports, "Roads", true);
    add(roads->ChildReports(), "Lengths", false);
    TReport* inner = add(roads->ChildReports(), "Bridges", true);
    add(inner->ChildReports(), "Spans", false);
    add(reports, "Empty group", true);
    QMenu* menu = FWindow->ReportsMenu();
    for (int opening = 0; opening < 2; ++opening) {
        Q_EMIT menu->aboutToShow();
        QApplication::processEvents();
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), 4) << opening;
        EXPECT_TRUE(items.last()->isSeparator());
        EXPECT_FALSE(items.last()->isVisible());
        std::string outline;
        for (int i = 0; i + 1 < items.size(); ++i)
            outline += (i ? "|" : "") + items[i]->text().toStdString() +
                       (items[i]->menu() ? "(" + MenuOutline(items[i]->menu()) + ")" : "");
        EXPECT_EQ(outline, "Monthly|Roads(Lengths|Bridges(Spans))|Empty group()");
        EXPECT_EQ(items[0]->data().toInt(), monthly->GetId());
    }
    // An item whose report went meanwhile executes nothing.
    QAction* first = menu->actions().value(0);
    monthly->Free();
    first->trigger();
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions().value(0)->text(), "Roads");
}

// The start-up plug-in comes only from the modules the loader took (it opens nothing the user
// has not trusted); its entry receives this window's map.
TEST_F(MapWindowTest, StartupPluginIsActivatedOverTheMap) {
    if (!std::filesystem::exists(TMapModules::ProgramPluginsFolder() + "testplugin_1.so"))
        GTEST_SKIP() << "the test plug-in is not beside this program";
    FMap.Project->Plugins()->Add("testplugin.Profile");
    FMap.Project->LoadModules();
    TMapModule* module = FMap.Project->Modules()->GetByName("testplugin.Profile");
    ASSERT_NE(module, nullptr);
    const auto lastCall = [module]() {
        auto fn = reinterpret_cast<const char* (*)()>(GetProcAddress(module->Handle(), "TestLastCall"));
        return std::string(fn ? fn() : "");
    };
    const std::string before = lastCall();

    struct Case {
        std::string Startup;
        bool Called;
    };
    const std::vector<Case> cases = {{"", false}, {"testplugin.Missing", false}, {"TESTPLUGIN.profile", true}};
    for (const Case& c : cases) {
        FMap.Project->SetStartupPlugin(c.Startup);
        FMap.Project->MapChanged();
        const std::string call = lastCall();
        if (!c.Called) {
            EXPECT_EQ(call, before) << c.Startup;
            continue;
        }
        char map[32];
        std::snprintf(map, sizeof map, "map=%p", FWindow->AutomationMap());
        EXPECT_NE(call.find("Profile "), std::string::npos) << call;
        EXPECT_NE(call.find(map), std::string::npos) << call;
    }
}

}  // namespace
}  // namespace tarvik
