#include "ClockPump.h"

#include "app/CommonDialogs.h"
#include "app/Main.h"
#include "app/MainCommands.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/EngineRoutines.h"
#include "project/PluginModules.h"
#include "project/RecentProjects.h"
#include "platform/os/SharedMemory.h"
#include "project/Users.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class MainCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePump(&FPump);
        SetUIServices(&FUI);
        SetSettingsStore(&FStore);
        FPrevClock = SetClock(&FClock);
    }
    void TearDown() override {
        FForm.reset();
        Projects().CloseAll();
        SetClock(FPrevClock);
        SetSettingsStore(nullptr);
        SetUIServices(&QtUIServices());
        SetMessagePump(nullptr);
    }
    std::string MakeProject(const std::string& Name) {
        const std::string Path = (FDir / (Name + ".map")).string();
        auto* P = new TProject;
        EXPECT_TRUE(P->New(Path));
        TProject::Release(P);
        return Path;
    }
    TProject* Open(const std::string& Name) { return Projects().AddLocation(MakeProject(Name), false, ""); }
    TMainForm& Form() {
        if (!FForm) FForm = std::make_unique<TMainForm>();
        return *FForm;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> List;
        for (const auto& P : FUI.Prompts())
            if (P.Kind == "message") List.push_back(P.Text);
        return List;
    }

    TClockPump FPump;
    TScriptedUIServices FUI;
    TMemorySettingsStore FStore;
    TFakeClock FClock{46000.25};
    TClock* FPrevClock = nullptr;
    TScratchFolder FScratch{"tarvik-main-commands"};
    fs::path FDir = FScratch.Folder();
    std::unique_ptr<TMainForm> FForm;
};

// The File menu lists at most nine recent projects, the most recent first, and offers the
// whole list beyond that.
TEST_F(MainCommandsTest, RecentProjectsMenu) {
    struct Case {
        int Recent;
        size_t Items;
        bool More;
    };
    for (const Case& C : {Case{12, 9, true}, Case{9, 9, false}, Case{3, 3, false}}) {
        TMemorySettingsStore Store;
        SetSettingsStore(&Store);
        TRecentProjects List;
        for (int i = 1; i <= C.Recent; ++i) {
            FClock.Advance(60000);
            List.Add("/maps/p" + std::to_string(i) + ".map");
        }
        const TRecentMenu Menu = RecentProjectsMenu(List);
        ASSERT_EQ(Menu.Items.size(), C.Items) << C.Recent;
        EXPECT_EQ(Menu.More, C.More) << C.Recent;
        EXPECT_EQ(Menu.Items.front().Caption, "1 /maps/p" + std::to_string(C.Recent) + ".map");
        EXPECT_EQ(Menu.Items.back().Caption.substr(0, 2), std::to_string(C.Items) + " ");
        SetSettingsStore(&FStore);
    }
}

// A path with "&" shows it (doubled for the menu) and the item opens exactly that file; a
// project already open is activated, not opened twice.
TEST_F(MainCommandsTest, RecentItemWithAmpersandOpensTheProject) {
    const std::string Path = MakeProject("R&D");
    TRecentProjects List;
    List.Add(Path);
    const TRecentMenu Menu = RecentProjectsMenu(List);
    ASSERT_EQ(Menu.Items.size(), 1u);
    EXPECT_EQ(Menu.Items[0].Caption, "1 " + (FDir / "R&&D.map").string());
    TProject* Opened = OpenRecentItem(Menu.Items[0].Caption);
    ASSERT_NE(Opened, nullptr);
    EXPECT_EQ(Opened->Location(), Path);
    EXPECT_EQ(Projects().Count(), 1);
    EXPECT_EQ(OpenRecentItem(Menu.Items[0].Caption), Opened);
    EXPECT_EQ(Projects().Count(), 1);
}

// A recent project that fails to open raises its error; one whose file is gone leaves the list
// (and the settings) with it, one that is there but damaged stays to be tried again.
TEST_F(MainCommandsTest, ARecentProjectWhoseFileIsGoneLeavesTheListAfterItsError) {
    const std::string State = "TarvikState-recent-" + std::to_string(getpid());
    StartMapEngine(State);
    ASSERT_NE(RecentProjects(), nullptr);
    const std::string Kept = MakeProject("kept");
    const std::string Damaged = (FDir / "damaged.map").string();
    std::ofstream(Damaged) << "not a project";
    const std::string Gone = (FDir / "gone.map").string();
    for (const std::string& Path : {Kept, Damaged, Gone}) RecentProjects()->Add(Path);
    const struct {
        std::string Path;
        bool Listed;
    } Cases[] = {{Gone, false}, {Damaged, true}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        EXPECT_ANY_THROW(OpenRecentItem("1 " + EscapeAmpersands(C.Path)));
        EXPECT_EQ(RecentProjects()->GetByName(C.Path) != nullptr, C.Listed);
        EXPECT_EQ(TRecentProjects().GetByName(C.Path) != nullptr, C.Listed) << "as the settings keep it";
    }
    EXPECT_NE(RecentProjects()->GetByName(Kept), nullptr);
    EXPECT_EQ(RecentProjects()->Count(), 2);
    EndMapEngine();
    TSharedMemory::Unlink(State);
}

TEST_F(MainCommandsTest, CloseAllStopsAtTheFirstRefusal) {
    TProject* A = Open("a");
    TProject* B = Open("b");
    A->SetModified(true);
    B->SetModified(true);
    FUI.AnswerMessage(mrNo);      // a: do not save, may close
    FUI.AnswerMessage(mrCancel);  // b: refuses
    EXPECT_FALSE(CloseAllProjects());
    EXPECT_EQ(Projects().Count(), 2);
    FUI.AnswerMessage(mrNo);
    EXPECT_TRUE(CloseAllProjects());
    EXPECT_EQ(Projects().Count(), 0);
}

// Saved locations limited to another view are left out; a group is a submenu of its own
// locations, filtered the same way.
TEST_F(MainCommandsTest, GotoMenuLeavesOutLocationsOfOtherViews) {
    TProject* P = Open("goto");
    TMapView* V1 = P->Views()->Add();
    V1->SetName("One");
    TMapView* V2 = P->Views()->Add();
    V2->SetName("Two");
    TZoomStates* States = P->ZoomStates();
    auto Add = [](TZoomStates* In, const std::string& Name, TMapView* View) {
        TZoomState* S = In->Add();
        S->SetName(Name);
        S->SetView(View);
        return S;
    };
    Add(States, "Everywhere", nullptr);
    Add(States, "Only two", V2);
    Add(States, "Only one & more", V1);
    TZoomState* Group = Add(States, "Group", nullptr);
    Group->SetIsGroup(true);
    Add(Group->ChildStates(), "Child of two", V2);
    Add(Group->ChildStates(), "Child anywhere", nullptr);

    const std::vector<TObjectMenuEntry> Entries = GotoMenuEntries(P, V1->GetId());
    std::vector<std::string> Captions;
    for (const auto& E : Entries) Captions.push_back(E.Caption);
    EXPECT_EQ(Captions, (std::vector<std::string>{"Everywhere", "Only one && more", "Group"}));
    ASSERT_TRUE(Entries[2].Group);
    ASSERT_EQ(Entries[2].Children.size(), 1u);
    EXPECT_EQ(Entries[2].Children[0].Caption, "Child anywhere");
    EXPECT_EQ(Entries[0].Target, States->GetItem(0));
}

TEST_F(MainCommandsTest, ViewsMenuOffersOnlyLeafViews) {
    TProject* P = Open("views");
    TMapView* Parent = P->Views()->Add();
    Parent->SetName("Parent");
    TMapView* Child = Parent->ChildViews()->Add();
    Child->SetName("Child");
    TMapView* Plain = P->Views()->Add();
    Plain->SetName("Plain");
    const std::vector<TObjectMenuEntry> Entries = ViewsMenuEntries(P);
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_TRUE(Entries[0].Group);
    ASSERT_EQ(Entries[0].Children.size(), 1u);
    EXPECT_EQ(Entries[0].Children[0].Target, Child);
    EXPECT_FALSE(Entries[1].Group);
    EXPECT_EQ(Entries[1].Target, Plain);
}

// X;Y is offered for a system with a central meridian, captioned with its axes, and while it
// is the format in use; never for latitude/longitude in degrees.
TEST_F(MainCommandsTest, CoordinateFormatChoices) {
    TProject* P = Open("coords");
    struct Case {
        const char* System;
        TCoordDisplayFormat Format;
        bool XYVisible;
    };
    for (const Case& C : {Case{"Mercator", TCoordDisplayFormat::csDD, true},
                          Case{"Latitude/Longitude", TCoordDisplayFormat::csDD, false},
                          Case{"Latitude/Longitude", TCoordDisplayFormat::csXY, true}}) {
        P->SetProjectionName(C.System);
        P->SetCoordDisplayFormat(C.Format);
        const TCoordinateChoices Choices = CoordinateTypeChoices(*P);
        EXPECT_EQ(Choices.XYVisible, C.XYVisible) << C.System;
        EXPECT_EQ(Choices.Checked, C.Format) << C.System;
        if (std::string(C.System) == "Mercator") {
            EXPECT_EQ(Choices.XYCaption, P->Projection()->Axis1Abbrev + "; " + P->Projection()->Axis2Abbrev);
        }
    }
}

// A user with the right saves; one without it (no log-on dialog here) is told why, with the
// location when all projects are saved, and nothing is written.
TEST_F(MainCommandsTest, SaveWithoutTheRightSaysWhyAndWritesNothing) {
    TProject* P = Open("locked");
    P->SetModified(true);
    EXPECT_TRUE(SaveWithRight(*P, false));
    EXPECT_FALSE(P->Modified());
    EXPECT_TRUE(Messages().empty());

    P->SetDbUser(3);  // may open and author, not save
    P->SetModified(true);
    const auto Written = fs::last_write_time(P->Location());
    SaveAllModified();
    EXPECT_TRUE(P->Modified());
    EXPECT_EQ(fs::last_write_time(P->Location()), Written);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "The security feature of this map indicates that the current user may not save changes "
                             "to this project. (" + P->Location() + ")");
}

// The menus of the window fill when they open: recent projects between the fixed separator
// and "Exit", rebuilt (not added to) at each opening; the hint's long part.
TEST_F(MainCommandsTest, FileMenuRebuildsItsRecentProjects) {
    const std::string State = "TarvikState-menus-" + std::to_string(getpid());
    StartMapEngine(State);
    Form();
    ASSERT_NE(RecentProjects(), nullptr);
    for (int i = 1; i <= 3; ++i) RecentProjects()->Add("/maps/r" + std::to_string(i) + ".map");
    auto Captions = [&] {
        std::vector<std::string> List;
        for (QAction* A : Form().FileMenu()->actions())
            if (A->isVisible()) List.push_back(A->isSeparator() ? "-" : A->text().toStdString());
        return List;
    };
    for (int Opening = 0; Opening < 2; ++Opening) {
        emit Form().FileMenu()->aboutToShow();
        const std::vector<std::string> Got = Captions();
        ASSERT_EQ(Got.size(), 8u) << Opening;
        EXPECT_EQ(Got[0], "Open...");
        EXPECT_EQ(Got[1], "Close all");
        EXPECT_EQ(Got[2], "-");
        EXPECT_EQ(Got[3].substr(0, 2), "1 ");
        EXPECT_EQ(Got[5].substr(0, 2), "3 ");
        EXPECT_EQ(Got[6], "-");
        EXPECT_EQ(Got[7], "Exit");
    }
    EXPECT_EQ(LongHint("Save|Save the project"), "Save the project");
    EXPECT_EQ(LongHint("Save"), "Save");
    FForm.reset();
    EndMapEngine();
    TSharedMemory::Unlink(State);
}

// The Find popup and the Locate menu offer a project's locators, and those of the open projects
// it names as external ones under each project's file name; a closed one offers nothing.
TEST_F(MainCommandsTest, LocatorsOfTheProjectAndItsOpenExternalProjects) {
    if (!fs::exists(TMapModules::ProgramPluginsFolder() + "testplugin_1.so")) GTEST_SKIP() << "test plug-in not built";
    TProject* Main = Open("main");
    TProject* Parcels = Open("parcels");
    Parcels->Plugins()->Add("testplugin.Parcel");
    Parcels->Plugins()->Add("testplugin.Measure");
    Parcels->LoadModules();
    const std::vector<TMapModule*> Own = LocatorModules(Parcels);
    ASSERT_EQ(Own.size(), 1u);  // the table handler is no locator
    EXPECT_EQ(LocatorCaption(*Own[0]), "Parcel");
    EXPECT_TRUE(LocatorModules(Main).empty());
    EXPECT_TRUE(ExternalLocators(Main).empty());
    Main->ExternalProjects()->Add(Parcels->Location());
    Main->ExternalProjects()->Add((FDir / "not-open.map").string());
    const std::vector<TExternalLocators> External = ExternalLocators(Main);
    ASSERT_EQ(External.size(), 1u);
    EXPECT_EQ(External[0].Caption, "parcels");
    EXPECT_EQ(External[0].Modules, Own);
}

// Pictures are doubled pixel for pixel, alpha too, and only from twice the design resolution.
TEST(ToolBarPictures, DoubledPixelForPixelFromTwiceTheDesignResolution) {
    QImage Image(2, 1, QImage::Format_ARGB32);
    Image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    Image.setPixel(1, 0, qRgba(0, 0, 255, 64));
    const QImage Doubled = ScalePngDouble(Image);
    ASSERT_EQ(Doubled.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Doubled.pixel(x, y), Image.pixel(x / 2, 0)) << x << "," << y;
    EXPECT_EQ(qAlpha(Doubled.pixel(3, 1)), 64);
    struct Case {
        double PPI;
        bool Doubled;
    };
    for (const Case& C : {Case{96, false}, Case{144, false}, Case{191, false}, Case{192, true}, Case{288, true}})
        EXPECT_EQ(UseDoubledPictures(C.PPI), C.Doubled) << C.PPI;
}

}  // namespace
}  // namespace tarvik
