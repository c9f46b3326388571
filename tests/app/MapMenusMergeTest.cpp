// The active map window's menus in the main window's menu bar.
#include "StandInDrawing.h"

#include "app/Main.h"
#include "app/MapWindow.h"
#include "drawing/MapView.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Checks which menus the main window's bar shows as map windows become active or change their
// menus. A test makes and shows the main form, opens copies of the demo project through Open, and
// compares the titles VisibleMenus returns before and after a step. Time is moved by hand on the
// base fixture's clock, so a freshly opened window has to be given its ticks before the bar is
// read.
class MapMenusMergeTest : public TMapWidgetTest {
protected:
    // The form goes first, then the projects, and the base fixture's own clean-up comes last, the
    // reverse of how they were set up.
    void TearDown() override {
        FForm.reset();
        Projects().CloseAll();
        TMapWidgetTest::TearDown();
    }
    // Name becomes a subfolder of the scratch folder, so it must differ between calls in one test.
    // FForm must already exist. Returns null if the project can't be added; otherwise the new
    // project is the active one.
    TProject* Open(const std::string& Name) {
        const fs::path folder = FScratch.Folder() / Name;
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        TProject* p = Projects().AddLocation((folder / "demo.map").string(), false, "");
        if (!p) return nullptr;
        p->SetModified(false);
        FForm->ActivateProject(p);
        // Four rounds of 250 ms make one second of fake time; settling after each lets work
        // started by one tick finish before the next.
        for (int i = 0; i < 4; ++i) {
            FPump.Advance(250);
            Settle();
        }
        return p;
    }
    // Titles come in bar order. Hidden actions are left out, which is how a main window menu
    // replaced by the map window's own drops off the list.
    std::vector<std::string> VisibleMenus() const {
        std::vector<std::string> titles;
        for (QAction* a : FForm->menuBar()->actions())
            if (a->isVisible() && a->menu()) titles.push_back(a->text().toStdString());
        return titles;
    }
    TScratchFolder FScratch{"tarvik-menus-merge"};
    // Made by each test rather than in SetUp, so a test can read the bar before any project is
    // open.
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(MapMenusMergeTest, TheActiveWindowsMenusStandInTheMainMenuBar) {
    FForm = std::make_unique<TMainForm>();
    FForm->resize(1000, 700);
    FForm->show();
    QApplication::processEvents();
    // The bar with no map window, kept to compare the last menu with later.
    const std::vector<std::string> alone = VisibleMenus();
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(alone.front(), "File");

    TProject* a = Open("a");
    TProject* b = Open("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    TMDIChild* wa = FForm->MapWindowOf(a);
    TMDIChild* wb = FForm->MapWindowOf(b);
    ASSERT_TRUE(wb->Active());
    // A copy of the list as it stands with b active; after the switch to a the bar is asked again.
    const QList<QAction*> bar = FForm->menuBar()->actions();
    EXPECT_TRUE(bar.contains(wb->FileMenu()->menuAction()));
    EXPECT_FALSE(bar.contains(wa->FileMenu()->menuAction()));
    EXPECT_FALSE(FForm->FileMenu()->menuAction()->isVisible()) << "the window's File takes its place";
    std::vector<std::string> merged = VisibleMenus();
    // Guards the begin() + 6 below, which would run past the end of a shorter list.
    ASSERT_GE(merged.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(merged.begin(), merged.begin() + 6),
              (std::vector<std::string>{"File", "View", "Locate", "Select", "Calculate", "Tools"}));
    EXPECT_EQ(merged.back(), alone.back()) << "the main window's last menus stay last";
    EXPECT_FALSE(wb->MainMenu()->isVisible());

    FForm->ActivateProject(a);
    QApplication::processEvents();
    EXPECT_TRUE(wa->Active());
    EXPECT_TRUE(FForm->menuBar()->actions().contains(wa->FileMenu()->menuAction()));
    EXPECT_FALSE(FForm->menuBar()->actions().contains(wb->FileMenu()->menuAction()));
    // Both windows give the same titles, so only the menu actions checked above tell whose menus
    // are showing.
    EXPECT_EQ(VisibleMenus(), merged);
    // The window let go shows no bar of its own: one menu bar however the windows are arranged.
    EXPECT_FALSE(wb->MainMenu()->isVisible());
    EXPECT_FALSE(wa->MainMenu()->isVisible());
}

// The Scripts menu made or dropped while its window stays active shows in the main window's bar
// at once, after the window's own menus.
TEST_F(MapMenusMergeTest, ScriptsMenuFollowsWhileTheWindowStaysActive) {
    FForm = std::make_unique<TMainForm>();
    FForm->resize(1000, 700);
    FForm->show();
    QApplication::processEvents();
    TProject* p = Open("scripts");
    ASSERT_NE(p, nullptr);
    TMDIChild* w = FForm->MapWindowOf(p);
    ASSERT_TRUE(w->Active());
    // Taken with the window already active, so that any later difference comes from the Scripts
    // menu alone.
    const std::vector<std::string> before = VisibleMenus();
    ASSERT_EQ(std::count(before.begin(), before.end(), "Scripts"), 0);

    // A project database of its own, in place of the demo's.
    if (TMapDatabase* demo = p->Databases()->GetProjectDB()) demo->SetIsProjectDB(false);
    TMapDatabase* db = p->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deZeos);
    db->SetRelativePath(".scripts.db");
    db->SetIsProjectDB(true);
    db->Connect();
    ASSERT_NE(db->SQLConnection(), nullptr);
    // The table is not created here: it has to be there once the project database is connected.
    db->ExecSQL("INSERT INTO sqlscripts (ScriptId, ParentId, Title, SQL, Public) VALUES (1, 0, 'Tidy', 'VACUUM', 1)");
    // Called by hand after each change to the table, with no window switch in between, so the bar
    // must update from this call.
    w->LoadScriptsMenu();
    const std::vector<std::string> with = VisibleMenus();
    const auto at = std::find(with.begin(), with.end(), "Scripts");
    ASSERT_NE(at, with.end());
    // After the window's last menu, before the main window's own.
    EXPECT_EQ(*(at - 1), "Tools");
    EXPECT_EQ(with.back(), before.back());

    // With no scripts left the menu must go completely, giving back exactly the earlier list.
    db->ExecSQL("DELETE FROM sqlscripts");
    w->LoadScriptsMenu();
    EXPECT_EQ(VisibleMenus(), before);
    db->Disconnect();
}

}  // namespace
}  // namespace tarvik
