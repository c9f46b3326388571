#include "ClockPump.h"

#include "app/AboutForms.h"
#include "app/AboutFormsLogic.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/QuickStartForm.h"
#include "features/GeoFeatures.h"
#include "platform/gui/QtServices.h"
#include "platform/gui/SingleInstance.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The expected numbers follow from a design width of 642 px at 96 ppi: at 192 ppi the window would
// take 642 * 192 / 96 = 1284 px, at 144 ppi 963 px. Where that exceeds the screen, the numerator
// is cut down and the fraction dropped: 1000 * 192 / 1284 = 149.5 gives 149, and 800 * 144 / 963 =
// 119.6 gives 119.
TEST(IntroScale, GrowsWithTheScreenButNeverBeyondItsWidth) {
    struct TCase {
        int PixelsPerInch, ScreenWidth, Expected;
    } const Cases[] = {
        {96, 1000, 96},    // the design density: as drawn
        {72, 1000, 96},    // coarser screens do not shrink it
        {120, 1920, 120},  // fits: by the density
        {192, 3840, 192},
        {192, 1000, 149},  // 1284 px would not fit: 1000 * 192 / 1284
        {144, 800, 119},   // 963 px would not fit: 800 * 144 / 963
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(IntroScaleNumerator(C.PixelsPerInch, TIntroForm::DesignWidth, C.ScreenWidth), C.Expected)
            << C.PixelsPerInch << " ppi on " << C.ScreenWidth << " px";
}

// What SetUp installs are pointers to members of this fixture, so TearDown has to take them out
// again before the members are destroyed. A test that installs a pump of its own must do the same
// before that pump goes out of scope.
class AboutFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is in place before the engine starts and is removed after the engine has
        // ended, so the engine's whole life falls within the in-memory settings.
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        // SetClock hands back the clock it replaces; it is kept so that TearDown can restore it.
        FPrevClock = SetClock(&FClock);
        SetUIServices(&FUI);
        SetShellOpenHandler([this](const std::string& Name) {
            FOpened.push_back(Name);
            return true;
        });
    }
    void TearDown() override {
        // The form goes first, while the projects, the services and the pump it was built with are
        // still there. Timers created by FPump take themselves off its list when destroyed, so
        // they must not outlive it.
        FForm.reset();
        FreeIntroSplash();
        Projects().CloseAll();
        CommandList().Clear();
        SetShellOpenHandler({});
        SetUIServices(&QtUIServices());
        SetClock(FPrevClock);
        SetMessagePump(nullptr);
        EndMapEngine();
        // The shared memory is named, so its name would outlast the process; it is unlinked once
        // the engine has ended.
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    // Creates a project file in the scratch folder and lets go of the project object again, so the
    // caller is left with just a path to open like any other.
    std::string MakeProject(const std::string& Name) {
        const std::string Path = (fs::path(FScratch.Dir()) / (Name + ".map")).string();
        auto* P = new TProject;
        EXPECT_TRUE(P->New(Path));
        TProject::Release(P);
        return Path;
    }
    // Opens of Path, one after the other, as the program records them.
    void Use(const std::vector<std::string>& Paths) {
        for (const std::string& Path : Paths) {
            // One hour passes before each use, so no two uses share a time and the newest-first
            // order of the list is settled.
            FClock.Advance(3600.0 * 1000);
            RecentProjects()->Add(Path);
        }
    }
    TMainForm& Form() {
        if (!FForm) {
            // The pump has to be installed before the form is constructed, so that timers the form
            // creates come from FPump and FPump.Advance can fire them.
            SetMessagePump(&FPump);
            FForm = std::make_unique<TMainForm>();
        }
        return *FForm;
    }

    // The process id keeps test processes running at the same time from sharing one state block.
    const std::string FStateName = "TarvikState-about-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TFakeClock FClock{46000.25};
    TClock* FPrevClock = nullptr;
    TScriptedUIServices FUI;
    // Keeps a time of its own: advancing FPump fires timers but leaves FClock where it is, and
    // advancing FClock fires none of these timers.
    TClockPump FPump;
    TScratchFolder FScratch{"about-forms"};
    std::vector<std::string> FOpened;
    // Declared after FPump, so that even without TearDown the form would be destroyed before the
    // pump its timers point to.
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(AboutFormsTest, QuickStartPreselectsTheNewestAfterThreeUsesInARow) {
    Use({"/maps/a.map", "/maps/b.map", "/maps/c.map"});
    TQuickStartLogic Logic(RecentProjects());
    Logic.Load();
    EXPECT_EQ(Logic.Items(), (std::vector<std::string>{"Browse for .map...", "/maps/c.map", "/maps/b.map", "/maps/a.map"}));
    EXPECT_EQ(Logic.ItemIndex(), 0) << "used once";
    // Together with the use above this makes three in a row for c.map, which moves the
    // preselection from the browse item (0) to the newest project (1).
    Use({"/maps/c.map", "/maps/c.map"});
    Logic.Load();
    EXPECT_EQ(Logic.ItemIndex(), 1);
    EXPECT_EQ(Logic.Action(), TQuickStartLogic::qaOpen);
    EXPECT_EQ(Logic.SelectedPath(), "/maps/c.map");
    // a.map becomes the newest with a run of one, so c.map's three uses no longer count and the
    // choice falls back to browsing. The rows are now browse, a, c, b, which is why row 2 means
    // c.map further down.
    Use({"/maps/a.map"});
    Logic.Load();
    EXPECT_EQ(Logic.Items()[1], "/maps/a.map");
    EXPECT_EQ(Logic.ItemIndex(), 0) << "another project opened since";
    EXPECT_EQ(Logic.Action(), TQuickStartLogic::qaBrowse);
    EXPECT_EQ(Logic.SelectedPath(), "");
    // "New" wins over any list item; a click on the list takes it back.
    Logic.ListClick(2);
    Logic.SetNewProject(true);
    EXPECT_EQ(Logic.Action(), TQuickStartLogic::qaNew);
    Logic.ListClick(2);
    EXPECT_EQ(Logic.Action(), TQuickStartLogic::qaOpen);
    EXPECT_EQ(Logic.SelectedPath(), "/maps/c.map");
    Logic.ListClick(9);
    EXPECT_EQ(Logic.ItemIndex(), 2) << "a click outside the list keeps the choice";
    // Without any recent project (or with the newest used often but alone in the list) the
    // browse item stands alone.
    TQuickStartLogic Alone(nullptr);
    Alone.Load();
    EXPECT_EQ(Alone.Items(), (std::vector<std::string>{"Browse for .map..."}));
    EXPECT_EQ(Alone.ItemIndex(), 0);
}

TEST_F(AboutFormsTest, ClearListKeepsTheBrowseItemAndEmptiesTheFileMenu) {
    Use({"/maps/a.map", "/maps/b.map"});
    TQuickStartForm Dialog(&Form(), nullptr);
    Dialog.show();
    // The browse item and the two projects.
    ASSERT_EQ(Dialog.ListBox1->count(), 3);
    Dialog.ClearListBtn->click();
    ASSERT_EQ(Dialog.ListBox1->count(), 1);
    EXPECT_EQ(Dialog.ListBox1->item(0)->text().toStdString(), "Browse for .map...");
    EXPECT_EQ(RecentProjects()->Count(), 0);
    // Also in the store: a list read again is empty.
    EXPECT_EQ(TRecentProjects().Count(), 0);
    // The menu is not really opened here, so the signal that brings its items up to date is sent
    // by hand.
    emit Form().FileMenu()->aboutToShow();
    // Recent projects are numbered from 1 in the menu, so a visible caption starting with "1 "
    // would be a leftover. Actions may stay in the menu as long as they are hidden.
    for (QAction* A : Form().FileMenu()->actions())
        EXPECT_FALSE(A->isVisible() && A->text().startsWith("1 ")) << A->text().toStdString();
}

TEST_F(AboutFormsTest, QuickStartOpensTheChosenProjectAndComesBackAfterAnError) {
    const std::string Good = MakeProject("good");
    // This path is never created on disk. Being used last, it is the newest and takes row 1, while
    // the good project takes row 2.
    const std::string Missing = (fs::path(FScratch.Dir()) / "gone.map").string();
    Use({Good, Missing});
    TQuickStartForm Dialog(&Form(), nullptr);
    Dialog.show();
    // The newest (the missing one) first: it fails with the open's message and asks again.
    ASSERT_EQ(Dialog.ListBox1->count(), 3);
    Dialog.ListBox1->setCurrentRow(1);
    // Selecting a row from code is not a click, so the click handler is called directly after it.
    Dialog.ListBox1Click();
    Dialog.NewTarvik4Radio->setChecked(true);
    Dialog.ListBox1Click();
    EXPECT_TRUE(Dialog.OpenProjectRadio->isChecked()) << "a click on the list chooses opening";
    Dialog.Button1Click();
    EXPECT_TRUE(Dialog.ShowAgain());
    EXPECT_EQ(Projects().Count(), 0);
    // The scripted services record the message instead of showing it, so the failed open does not
    // block the test.
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_NE(FUI.Prompts()[0].Text.find("gone.map"), std::string::npos) << FUI.Prompts()[0].Text;
    // The second path opens (a minute later) and its map becomes the active one.
    FClock.Advance(60000);
    Dialog.ListBox1->setCurrentRow(2);
    Dialog.ListBox1Click();
    Dialog.Button1Click();
    EXPECT_FALSE(Dialog.ShowAgain());
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    ASSERT_EQ(Projects().Count(), 1);
    // Compared as paths rather than strings, so that a doubled separator makes no difference.
    EXPECT_EQ(fs::path(Projects().GetProject(0)->Location()), fs::path(Good));
    ASSERT_NE(Form().ActiveMap(), nullptr);
    EXPECT_EQ(Form().ActiveMap()->Project(), Projects().GetProject(0));
    // The open counts as a use: the newest recent project again.
    EXPECT_EQ(fs::path(RecentProjects()->Last()->Path), fs::path(Good));
}

TEST_F(AboutFormsTest, AboutTheMapShowsTheProjectsDescription) {
    const std::string Path = MakeProject("harbour-2024");
    // The test does not release this project; CloseAll in TearDown closes it.
    TProject* P = Projects().AddLocation(Path, false, "");
    ASSERT_NE(P, nullptr);
    // A project without a name shows its file name without extension.
    TAboutMapFields Fields = AboutMapFields(*P);
    EXPECT_EQ(Fields.ProjectName, "harbour-2024");
    EXPECT_EQ(Fields.EntityCount, 0);
    P->SetName("Harbour");
    P->SetDescription("Quays and moorings\nsecond line");
    P->SetAuthorInfo("Survey office");
    P->SetVersionInfo("2.1");
    P->SetModifiedBy("anna");
    P->SetModifyDate(EncodeDateTime(2024, 5, 17, 9, 30, 0, 0));
    TAboutMapForm Dialog;
    Dialog.SetProject(P);
    EXPECT_EQ(Dialog.ProjectNameEdit->text().toStdString(), "Harbour");
    EXPECT_EQ(Dialog.ProjectDescrMemo->toPlainText().toStdString(), "Quays and moorings\nsecond line");
    EXPECT_EQ(Dialog.AuthorInfoMemo->toPlainText().toStdString(), "Survey office");
    EXPECT_EQ(Dialog.VersionInfoMemo->toPlainText().toStdString(), "2.1");
    EXPECT_EQ(Dialog.LastModifyUserEdit->text().toStdString(), "anna");
    // The expected text comes from DateTimeToStr as well, so the check does not depend on how
    // dates are written on the machine.
    EXPECT_EQ(Dialog.LastModifyDateEdit->text().toStdString(), DateTimeToStr(P->ModifyDate()));
    EXPECT_EQ(Dialog.EntityCountEdit->text().toStdString(), "0");
    EXPECT_TRUE(Dialog.EntityCountEdit->isReadOnly());
    // Typing changes nothing in the project.
    Dialog.ProjectNameEdit->setText("Other");
    Dialog.reject();
    EXPECT_EQ(P->Name(), "Harbour");
}

#ifdef TARVIK_DEMO_PROJECT
TEST_F(AboutFormsTest, AboutTheMapCountsTheEntitiesOfAllClasses) {
    const fs::path Folder = fs::path(FScratch.Dir()) / "demo";
    // The whole folder is copied, so the project is opened from the scratch folder and whatever
    // the open may write stays out of the source files.
    fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), Folder, fs::copy_options::recursive);
    TProject* P = Projects().AddLocation((Folder / "demo.map").string(), false, "");
    ASSERT_NE(P, nullptr);
    // The demo's countries and cities (counted by their own tests).
    EXPECT_EQ(AboutMapFields(*P).EntityCount, 177 + 243);
}
#endif

TEST_F(AboutFormsTest, HelpMenuEndsWithTheAboutItemsAndTheToolBarShowsTheVersion) {
    // As with the File menu, the signal stands in for opening the menu. Separators are written as
    // "-" below, so that their place in the order is checked too.
    emit Form().HelpMenu()->aboutToShow();
    std::vector<std::string> Captions;
    for (QAction* A : Form().HelpMenu()->actions()) Captions.push_back(A->isSeparator() ? "-" : A->text().toStdString());
    EXPECT_EQ(Captions, (std::vector<std::string>{"Check for updates...", "User Guide...", "Tarvik on the Web", "-",
                                                  "About the map...", "About..."}));
    EXPECT_EQ(Form().VersionLabel()->text().toStdString(), TProjects::SoftwareVersion());
    // Measured in the label's own font with one space added, since the width needed depends on the
    // fonts installed and a fixed number of pixels would not hold everywhere.
    const int Wanted =
        QFontMetrics(Form().VersionLabel()->font()).horizontalAdvance(QString::fromStdString(TProjects::SoftwareVersion() + " "));
    EXPECT_GE(Form().VersionPanel()->minimumWidth(), Wanted);
    // Without a map "About the map..." does nothing (no dialog to wait for).
    Form().Aboutthemap1Click();
}

TEST_F(AboutFormsTest, TheStartupTimerFreesTheSplash) {
    ShowIntroSplash();
    ASSERT_NE(IntroSplash(), nullptr);
    EXPECT_TRUE(IntroSplash()->isVisible());
    EXPECT_EQ(IntroSplash()->TitleLabel->text().toStdString(),
              TProjects::SoftwareName() + " " + TProjects::MajorSoftwareVersion());
    EXPECT_EQ(IntroSplash()->VersionLabel2->text().toStdString(), TProjects::SoftwareVersion());
    int QuickStarts = 0;
    // The event is a plain function with a context pointer; the lambda captures nothing and
    // reaches the counter through that pointer. This call of Form also builds the main window,
    // after the splash is up.
    Form().OnQuickStart = TNotifyEvent([](void* Count, TObject*) { ++*static_cast<int*>(Count); }, &QuickStarts);
    // A clock timer that stays enabled starts its next interval when it fires, so ticks that pass
    // while the window is hidden do not use it up and a later one can still free the splash.
    FPump.Advance(3000);
    EXPECT_NE(IntroSplash(), nullptr) << "kept while the main window is hidden";
    Form().show();
    FPump.Advance(1500);
    EXPECT_EQ(IntroSplash(), nullptr);
    EXPECT_EQ(QuickStarts, 1) << "no project on the command line";
}

TEST_F(AboutFormsTest, ClicksOnTheIntroWindow) {
    TIntroForm Intro;
    Intro.show();
    // The address opens the web site and leaves the window up; any other click hides it.
    QMouseEvent Press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Intro.URLLabel2, &Press);
    EXPECT_TRUE(Intro.isVisible());
    // The shell handler installed in SetUp collects the address, so no browser starts.
    EXPECT_EQ(FOpened, (std::vector<std::string>{Intro.URLLabel2->text().toStdString()}));
    for (QWidget* Target : std::vector<QWidget*>{Intro.VersionLabel2, Intro.Label4, Intro.Image2, &Intro}) {
        // The click of the round before hid the window, so it is shown again for the next target.
        Intro.show();
        QMouseEvent Again(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(Target, &Again);
        EXPECT_FALSE(Intro.isVisible()) << Target->metaObject()->className();
    }
}

// The About box waits in steps of 100 ms while it is up: 101 steps when nobody clicks, and it
// ends at the step after a click.
TEST_F(AboutFormsTest, AboutBoxWaitsAboutTenSecondsOrUntilClicked) {
    // Travels through the event's context pointer. Count is raised before it is compared and so
    // starts at 1, which means a ClickAt of -1 never matches and stands for no click.
    struct TSteps {
        TFakeClock* Clock;
        int Count = 0;
        int ClickAt = -1;
    };
    for (const int ClickAt : {-1, 3}) {
        TSteps Steps{&FClock, 0, ClickAt};
        THeadlessMessagePump Pump;
        Pump.OnProcessMessages = TNotifyEvent(
            [](void* Context, TObject*) {
                auto* S = static_cast<TSteps*>(Context);
                // The box measures its wait on the fake clock, which stands still unless moved
                // here; without this step the wait would not end. After 100 steps exactly 10,000
                // ms have passed and the box still waits, so step 101 is the last.
                S->Clock->Advance(100);
                if (++S->Count == S->ClickAt)
                    for (QWidget* W : QApplication::topLevelWidgets())
                        if (auto* Box = dynamic_cast<TIntroForm*>(W); Box && Box->isVisible()) {
                            // ShowAboutBox creates the box itself and does not return until the
                            // wait is over, so the click has to come from inside the wait, on a
                            // box found among the top-level windows.
                            QMouseEvent Press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier);
                            QApplication::sendEvent(Box, &Press);
                        }
            },
            &Steps);
        SetMessagePump(&Pump);
        ShowAboutBox(nullptr);
        // The pump is local to this round and must be unregistered before it is destroyed.
        SetMessagePump(nullptr);
        EXPECT_EQ(Steps.Count, ClickAt < 0 ? 101 : ClickAt) << ClickAt;
        for (QWidget* W : QApplication::topLevelWidgets())
            EXPECT_EQ(dynamic_cast<TIntroForm*>(W), nullptr) << "the box is freed";
    }
}

// The end of the run lets go of what the start took: the splash left up, the command line,
// the channel other starts reach this one by (a later start runs as the first again).
TEST_F(AboutFormsTest, MainFinalizationReleasesTheStartsResources) {
    const std::string Name = "TarvikGIS-final-" + std::to_string(getpid());
    TSingleInstance Instance(Name);
    ASSERT_EQ(Instance.Start(""), TSingleInstance::srListening);
    // Fills the command line first, so that finding it empty afterwards proves it was cleared.
    CommandList().SetParameters({"/maps/a.map", "view=Streets"});
    ShowIntroSplash();
    MainFinalization(Instance);
    EXPECT_EQ(IntroSplash(), nullptr);
    EXPECT_TRUE(CommandList().Empty());
    EXPECT_FALSE(Instance.Listening());
    // Instance still exists at this point, so the name can only have been given up by
    // MainFinalization and not by the destructor.
    TSingleInstance Later(Name);
    EXPECT_FALSE(Later.Running());
    EXPECT_EQ(Later.Start(""), TSingleInstance::srListening);
}

}  // namespace
}  // namespace tarvik
