#include "ClockPump.h"

#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "dbmanager/forms/MapTablesForm.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "platform/gui/Application.h"
#include "core/Busy.h"
#include "core/MapConst.h"
#include "core/ProgressTimer.h"
#include "data/SQLConnection.h"
#include "geometry/CompGeom.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "project/Users.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePump(&FPump);
        SetUIServices(&FUI);
        CommandList().Clear();
    }
    void TearDown() override {
        FForm.reset();
        Projects().CloseAll();
        CommandList().Clear();
        SetUIServices(&QtUIServices());
        SetMessagePump(nullptr);
    }
    // A project saved on disk by the project code itself, with views of those names over
    // 0..1000 x 0..500.
    std::string MakeProject(const std::string& name, const std::vector<std::string>& views = {}) {
        const std::string path = (FDir / (name + ".map")).string();
        auto* p = new TProject;
        EXPECT_TRUE(p->New(path));
        for (const std::string& v : views) {
            TMapView* view = p->Views()->Add();
            view->SetName(v);
            view->SetExtent(TDRect(0, 0, 1000, 500));
        }
        if (!views.empty()) p->Save();
        TProject::Release(p);
        return path;
    }
    TProject* Open(const std::string& name, const std::vector<std::string>& views = {}) {
        TProject* p = Projects().AddLocation(MakeProject(name, views), false, "");
        Form().ActivateProject(p);
        return p;
    }
    TMainForm& Form() {
        if (!FForm) {
            FForm = std::make_unique<TMainForm>();
            FForm->OnStartupDone = TNotifyEvent([](void* count, TObject*) { ++*static_cast<int*>(count); }, &FDone);
        }
        return *FForm;
    }
    void Show() {
        Form().show();
        QApplication::processEvents();
    }
    std::vector<std::string> Prompts(const std::string& kind) const {
        std::vector<std::string> list;
        for (const auto& p : FUI.Prompts())
            if (p.Kind == kind) list.push_back(p.Text);
        return list;
    }

    TClockPump FPump;
    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-main"};
    fs::path FDir = FScratch.Folder();
    std::unique_ptr<TMainForm> FForm;
    int FDone = 0;
};

TEST_F(MainWindowTest, StartsOnTheCommandLineProjectInItsView) {
    const std::string path = MakeProject("demo", {"Rivers", "Streets"});
    CommandList().SetParameters({path, "view=Streets", "display=Erven", "key=1234", "scale=2500"});
    EXPECT_EQ(Form().windowTitle().toStdString(), SoftwareCaption());
    // Not shown yet: the start-up timer waits.
    FPump.Advance(3000);
    EXPECT_EQ(Projects().Count(), 0);
    Show();
    FPump.Advance(1499);
    EXPECT_EQ(Projects().Count(), 0);
    FPump.Advance(1);
    ASSERT_EQ(Projects().Count(), 1);
    ASSERT_EQ(Form().MapWindows().size(), 1u);
    TMDIChild* map = Form().MapWindows()[0];
    EXPECT_EQ(Form().ActiveMap(), map);
    EXPECT_TRUE(Form().MapBtn()->isChecked());
    EXPECT_EQ(map->ActiveViewName(), "Rivers");  // the first view until the zoom timer
    EXPECT_EQ(FDone, 0);
    FPump.Advance(500);
    EXPECT_EQ(map->ActiveViewName(), "Streets");
    // The view has no display "Erven": nothing is selected.
    EXPECT_EQ(map->DisplayByName("Erven"), nullptr);
    EXPECT_EQ(map->Map()->PrimaryMap()->Selections().Entities().Count(), 0);
    EXPECT_EQ(FDone, 1);
    EXPECT_FALSE(Form().StartupTimer()->Enabled());
    EXPECT_FALSE(Form().ZoomTimer()->Enabled());
    EXPECT_TRUE(FUI.Prompts().empty());
}

TEST_F(MainWindowTest, BadProjectsGiveAClearMessage) {
    const std::string notAProject = (FDir / "notes.map").string();
    { std::ofstream(notAProject) << "not a project"; }
    struct Case {
        std::string Location;
        std::string Message;
    };
    const Case cases[] = {
        {(FDir / "missing.map").string(), "The project file \"" + (FDir / "missing.map").string() + "\" does not exist"},
        {notAProject, ""},
    };
    for (const Case& c : cases) {
        FForm.reset();
        FUI.ClearPrompts();
        CommandList().SetParameters({c.Location, "display=Erven", "key=1"});
        Show();
        FPump.Advance(1500);
        const auto errors = Prompts("exception");
        ASSERT_EQ(errors.size(), 1u) << c.Location;
        if (!c.Message.empty()) {
            EXPECT_EQ(errors[0], c.Message);
        }
        EXPECT_EQ(Projects().Count(), 0);
        EXPECT_FALSE(Form().ZoomTimer()->Enabled());
        EXPECT_TRUE(Form().isVisible());  // the program goes on
    }
}

TEST_F(MainWindowTest, StartupLeavesAProjectOpenedMeanwhileAlone) {
    CommandList().SetParameters({(FDir / "missing.map").string()});
    Open("early");
    Show();
    FPump.Advance(1500);
    EXPECT_TRUE(FUI.Prompts().empty());  // the command line's project was not tried
    EXPECT_FALSE(Form().StartupTimer()->Enabled());
    EXPECT_EQ(FDone, 1);
}

TEST_F(MainWindowTest, ProjectChangesWhileHiddenRestartTheStartupTimer) {
    Form();
    Form().StartupTimer()->SetEnabled(false);
    Open("a");
    EXPECT_TRUE(Form().StartupTimer()->Enabled());
}

TEST_F(MainWindowTest, ActivatingAShownProjectKeepsOneWindow) {
    Show();
    TProject* a = Open("a", {"Overview"});
    TProject* b = Open("b");
    ASSERT_EQ(Form().MapWindows().size(), 2u);
    EXPECT_EQ(Form().ActiveMap()->Project(), b);
    Form().ActivateProject(a);
    EXPECT_EQ(Form().MapWindows().size(), 2u);
    EXPECT_EQ(Form().ActiveMap()->Project(), a);
    EXPECT_TRUE(Form().MapWindowOf(a)->RedrawEnabled());
    // An activation with a point centres the map on it at that scale; a plain one does not zoom.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    TMapPanel* panel = Form().MapWindowOf(a)->Map();
    ASSERT_GT(panel->StdDrawTarget()->PiWidth(), 0);
    // The extent is the view's own setting, not kept in the file; the map stays near it.
    a->Views()->GetItem(0)->SetExtent(TDRect(0, 0, 1000, 500));
    a->Activate(TDPoint{400, 300}, 5000);
    const TDRect shown = panel->StdDrawTarget()->VisibleRect();
    EXPECT_NEAR(panel->Scale(), 5000, 1e-6);
    EXPECT_NEAR((shown.Left + shown.Right) / 2, 400, 1e-6);
    EXPECT_NEAR((shown.Top + shown.Bottom) / 2, 300, 1e-6);
    Form().ActivateProject(a);
    EXPECT_EQ(panel->StdDrawTarget()->VisibleRect(), shown);
    // A project leaving the list takes its window along.
    Projects().Remove(b);
    QApplication::processEvents();
    ASSERT_EQ(Form().MapWindows().size(), 1u);
    EXPECT_EQ(Form().MapWindows()[0]->Project(), a);
}

TEST_F(MainWindowTest, ClosingTheLastMapEntersDesignMode) {
    Show();
    TProject* a = Open("a");
    Projects().Remove(a);
    QApplication::processEvents();
    EXPECT_TRUE(Form().MapWindows().empty());
    EXPECT_EQ(Form().ActiveMap(), nullptr);
    EXPECT_TRUE(Form().DesignBtn()->isChecked());
    ASSERT_NE(Form().DesignForm(), nullptr);
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), Form().DesignForm());
}

TEST_F(MainWindowTest, RedrawIsEnabledAgain100msAfterTheLastDisable) {
    Show();
    TProject* a = Open("a");
    TProject* b = Open("b");
    TMDIChild* wa = Form().MapWindowOf(a);
    TMDIChild* wb = Form().MapWindowOf(b);
    ASSERT_TRUE(wb->Active());
    Form().DisableRedraw();
    EXPECT_FALSE(wa->RedrawEnabled());
    EXPECT_FALSE(wb->RedrawEnabled());
    FPump.Advance(60);
    Form().DisableRedraw();  // postpones
    FPump.Advance(99);
    EXPECT_FALSE(wb->RedrawEnabled());
    FPump.Advance(1);
    EXPECT_TRUE(wb->RedrawEnabled());
    EXPECT_FALSE(wa->RedrawEnabled());  // only the active map window
    EXPECT_FALSE(Form().EnableRedrawTimer()->Enabled());
}

TEST_F(MainWindowTest, ModeRules) {
    Show();
    TProject* a = Open("a");
    TMDIChild* map = Form().MapWindowOf(a);
    // Design mode: map redraws off, the design window in front.
    Form().DesignBtn()->click();
    EXPECT_TRUE(Form().DesignBtn()->isChecked());
    EXPECT_FALSE(map->RedrawEnabled());
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), Form().DesignForm());
    // The database manager works on the active map.
    Form().TablesBtn()->click();
    EXPECT_TRUE(Form().TablesBtn()->isChecked());
    EXPECT_FALSE(Form().DesignBtn()->isChecked());
    EXPECT_EQ(Form().TablesForm()->Map, map->Map()->StdDrawTarget());
    // Back to the map.
    Form().MapBtn()->click();
    EXPECT_TRUE(Form().MapBtn()->isChecked());
    EXPECT_TRUE(map->RedrawEnabled());
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), map);
    // Closing the design window only hides it; it comes back on the next press.
    Form().DesignBtn()->click();
    Form().MdiArea()->activeSubWindow()->close();
    QApplication::processEvents();
    Form().MapBtn()->click();
    Form().DesignBtn()->click();
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), Form().DesignForm());
    Form().MapBtn()->click();

    // A user without the rights: refused with the message, nothing else changes.
    TCapabilities rights;
    for (const auto& row : CapabilityTable())
        if (row.Capability != TCapability::capDesign && row.Capability != TCapability::capDatabase &&
            row.Capability != TCapability::capAuthor)  // an author holds every right
            rights.Include(row.Capability);
    a->User()->SetCapabilities(rights);
    FUI.ClearPrompts();
    Form().DesignBtn()->click();
    Form().TablesBtn()->click();
    EXPECT_EQ(Prompts("message"),
              (std::vector<std::string>{
                  "The security feature of this map indicates that the current user may not enter design mode.",
                  "The security feature of this map indicates that the current user may not enter the database "
                  "manager."}));
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), map);
    EXPECT_TRUE(map->RedrawEnabled());
}

TEST_F(MainWindowTest, RequestsOfOtherStarts) {
    Show();
    FPump.Advance(1500);  // nothing on the command line: start-up done
    const std::string b = MakeProject("b");
    Form().HandleRequest(OpenRequest({b, "display=Erven", "key=77"}));
    ASSERT_EQ(Projects().Count(), 1);
    TMDIChild* map = Form().MapWindows().at(0);
    FPump.Advance(500);
    EXPECT_EQ(map->Map()->PrimaryMap()->Selections().Entities().Count(), 0);  // no display "Erven"
    // Malformed requests are dropped.
    for (const std::string& bad : {std::string("zoom"), std::string("zoom") + '\0' + "12a", std::string("delete"),
                                   std::string()})
        Form().HandleRequest(bad);
    EXPECT_EQ(Projects().Count(), 1);
    // The automation form of the hand-over: a whole command line.
    Form().SetCommandLine("tarvik-gis \"" + b + "\" view=Rivers");
    EXPECT_EQ(CommandList().Count(), 2);
    EXPECT_EQ(CommandList().Value("view"), "Rivers");
}

TEST_F(MainWindowTest, ClosingAsksEveryModifiedProject) {
    Show();
    TProject* a = Open("a");
    TProject* b = Open("b");
    a->SetModified(true);
    b->SetModified(true);
    EXPECT_TRUE(Form().SaveAllBtn()->isEnabled());
    FUI.AnswerMessage(mrNo);
    FUI.AnswerMessage(mrCancel);
    EXPECT_FALSE(Form().close());
    EXPECT_TRUE(Form().isVisible());
    ASSERT_EQ(Prompts("message").size(), 2u);
    EXPECT_EQ(Prompts("message")[0], "Save changes to project \"" + a->Location() + "\" ?");
    // The first answer is kept: only the second project asks again.
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrYes);
    EXPECT_TRUE(Form().close());
    EXPECT_EQ(Prompts("message").size(), 1u);
    EXPECT_FALSE(b->Modified());  // saved
}

// File > Close of a changed project answered No: its changes go with it, and so does Save all.
TEST_F(MainWindowTest, SaveAllGoesOutWithTheLastChangedProjectClosedUnsaved) {
    Show();
    TProject* a = Open("a");
    TProject* b = Open("b");
    a->SetModified(true);
    b->SetModified(true);
    for (TProject* project : {a, b}) {
        EXPECT_TRUE(Form().SaveAllBtn()->isEnabled());
        FUI.AnswerMessage(mrNo);
        Form().MapWindowOf(project)->MenuItem("CloseItem")->trigger();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(Projects().Count(), 0);
    EXPECT_EQ(Prompts("message").size(), 2u);
    EXPECT_FALSE(Form().SaveAllBtn()->isEnabled());
}

TEST_F(MainWindowTest, IdleTransactionMessageOnce) {
    Show();
    Open("a");
    Form().IdleWork().LastIdle = 1;
    // The project database of the open project is in the pool; a transaction left open on it
    // stops idle work after one message.
    TSQLConnection* db = nullptr;
    for (int i = 0; i < SQLConnections().Count(); ++i) db = SQLConnections().GetItem(i);
    ASSERT_NE(db, nullptr);
    db->Start();
    bool done = false;
    Form().ApplicationIdle(nullptr, done);
    db->Rollback();
    ASSERT_EQ(Prompts("message").size(), 1u);
    EXPECT_NE(Prompts("message")[0].find(" is still in a transaction"), std::string::npos);
    EXPECT_FALSE(Application()->OnIdle.Assigned());
}

TEST_F(MainWindowTest, IdleWorkWaitsForALongTask) {
    Show();
    Open("a");
    Form().IdleWork().LastIdle = 1;
    // An import holds its transaction while its progress pumps messages: no false alarm, and
    // the idle work goes on after it.
    TSQLConnection* db = nullptr;
    for (int i = 0; i < SQLConnections().Count(); ++i) db = SQLConnections().GetItem(i);
    ASSERT_NE(db, nullptr);
    db->Start();
    bool done = false;
    {
        TProgressTask task(100, "Importing...");
        Form().ApplicationIdle(nullptr, done);
    }
    BusyHandler().Start("Importing...");
    Form().ApplicationIdle(nullptr, done);
    BusyHandler().Stop();
    db->Rollback();
    EXPECT_TRUE(Prompts("message").empty());
    EXPECT_TRUE(Application()->OnIdle.Assigned());
}

// The database manager: one window for the program's life, a sixth of the frame for its tree,
// its close bringing the map back, its tree built 100 ms after it comes to the front.
TEST_F(MainWindowTest, OneDatabaseManagerForTheRun) {
    Form().resize(2400, 900);
    Show();
    TProject* a = Open("a");
    TMDIChild* map = Form().MapWindowOf(a);
    Form().TablesBtn()->click();
    TMapTablesMDIForm* manager = Form().TablesForm();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), manager);
    EXPECT_TRUE(Form().MdiArea()->activeSubWindow()->isMaximized());
    for (int i = 0; i < 50 && manager->TablesTreeView->topLevelItemCount() == 0; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    ASSERT_GT(manager->TablesTreeView->topLevelItemCount(), 0) << "the tree is built after the activation";
    EXPECT_EQ(manager->TablesTreeView->topLevelItem(0)->text(0).toStdString(), a->ProjectDB()->GetURI("", false, false));
    EXPECT_EQ(manager->Splitter->sizes().at(0), std::max(300, Form().width() / 6));

    // Closing it shows the map; the next press shows the same window again.
    Form().MdiArea()->activeSubWindow()->close();
    QApplication::processEvents();
    EXPECT_TRUE(Form().MapBtn()->isChecked());
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), map);
    Form().TablesBtn()->click();
    EXPECT_EQ(Form().TablesForm(), manager);
    EXPECT_EQ(Form().MdiArea()->activeSubWindow()->widget(), manager);
    Form().MapBtn()->click();
}

}  // namespace
}  // namespace tarvik
