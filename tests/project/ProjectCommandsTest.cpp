// Commands on a whole project: whether a modified project may close, the structure as text,
// the index block size asked by Pack, and the lists of views, styles and classes it keeps.
#include "ProjectFolderFixture.h"

#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "project/MapInterface.h"
#include "project/Users.h"
#include "support/FileContents.h"
#include "support/RaisedMessage.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <algorithm>

namespace tarvik {
namespace {

// Gives each test a fresh project that has no location and is not open. The project is handed back
// through TProject::Release, before the base fixture clears up. Tests that create further projects
// release them themselves.
class ProjectCommandsTest : public TProjectFolderTest {
protected:
    void TearDown() override {
        if (Project) TProject::Release(Project);
        TProjectFolderTest::TearDown();
    }
    // Counts the prompts since the previous call and forgets them, so a second call straight after
    // returns 0.
    size_t Questions() {
        size_t n = FUI.Prompts().size();
        FUI.ClearPrompts();
        return n;
    }
    TProject* Project = new TProject;
};

// Calls CanClose twice on each project. In the "no" row the first call asks and returns true, and
// the second returns true with no question. In the "cancel" row both calls ask and both return
// false.
TEST_F(ProjectCommandsTest, CanCloseAsksOnceAboutAModifiedProject) {
    struct TCase {
        const char* Name;
        bool Modified, LoggedOn;
        TModalResult Answer;
        bool First, Second;
        size_t FirstQuestions;
    } cases[] = {
        {"unmodified", false, true, mrNone, true, true, 0},
        {"no", true, true, mrNo, true, true, 1},
        {"cancel", true, true, mrCancel, false, false, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProject* p = new TProject;
        p->SetLocation((FDir / "p.map").string());
        if (!c.LoggedOn) {
            // A viewer: every right but saving.
            TCapabilities rights = AllCapabilities();
            rights.Exclude(TCapability::capSave);
            p->Users()->Add("Viewer", "")->SetCapabilities(rights);
            p->SetUser("Viewer", "");
        }
        p->SetModified(c.Modified);
        // Answers are scripted before the call that will ask for them; mrNone marks a row in which
        // no question is expected.
        if (c.Answer != mrNone) FUI.AnswerMessage(c.Answer);
        EXPECT_EQ(p->CanClose(), c.First);
        EXPECT_EQ(Questions(), c.FirstQuestions);
        // A cancelled close asks again, so the second call needs an answer of its own.
        if (!c.First) FUI.AnswerMessage(c.Answer);
        EXPECT_EQ(p->CanClose(), c.Second);
        EXPECT_EQ(Questions(), c.First ? 0u : c.FirstQuestions) << "an agreed close is not asked again";
        TProject::Release(p);
    }
}

TEST_F(ProjectCommandsTest, StructureExportIndentsEachLevel) {
    auto* main = static_cast<TMapView*>(Project->Views()->Add());
    main->SetName("Main");
    for (const char* name : {"Roads", "Rivers"}) main->Displays()->Add()->SetName(name);
    const std::string path = (FDir / "structure.txt").string();
    Project->ExportStructure(path);
    // Each level adds one space: the view list has none, Main one, its display list two and the
    // displays three. Lines end in CR LF, the last one included.
    EXPECT_EQ(FileText(path), "[MapViews]\r\n Main\r\n  [Displays]\r\n   Roads\r\n   Rivers\r\n");

    // The dialog form insists on an open project and raises otherwise, while ExportStructure above
    // wrote the same closed project to a given path.
    EXPECT_EQ(RaisedMessage([&] { Project->ExportStructureDlg(); }), "Project is closed");
}

// Pack(0) asks for the size, and a cancelled question leaves the old one in place. The answer is
// in KiB but the property is in bytes.
TEST_F(ProjectCommandsTest, PackAsksForTheBlockSizeInKiB) {
    Project->SetIndexBlockSize(65536);
    FUI.AnswerCancel();
    Project->Pack(0);
    EXPECT_EQ(Project->IndexBlockSize(), 65536) << "cancelled";
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Caption, "Index block size");
    EXPECT_EQ(FUI.Prompts()[0].Text, "Index block size (KB)");
    Project->SetLocation((FDir / "p.map").string());
    FUI.AnswerText("0");
    Project->Pack(0);
    // An answer of 0 is raised to the smallest size, 1 KiB, and stored as 1024 bytes.
    EXPECT_EQ(Project->IndexBlockSize(), 1024);
    // An argument other than 0 is taken as bytes already: 4096 stays 4096 and is not multiplied by
    // 1024.
    Project->Pack(4096);
    EXPECT_EQ(Project->IndexBlockSize(), 4096);
}

TEST_F(ProjectCommandsTest, ListsOfViewsStylesAndGPSClasses) {
    auto* a = static_cast<TMapView*>(Project->Views()->Add());
    auto* b = static_cast<TMapView*>(a->ChildViews()->Add());
    auto* c = static_cast<TMapView*>(Project->Views()->Add());
    // A child view comes directly after its parent and before the parent's next sibling; going
    // level by level would give a, c, b.
    EXPECT_EQ(Project->AllViews(), (std::vector<TMapView*>{a, b, c}));
    TNewStyle* group = Project->NewStyles()->NewGroup("Group");
    TNewStyle* child = group->ChildStyles()->New("Child");
    const std::vector<TNewStyle*> styles = Project->AllStyles();
    // The group is searched for because the list may hold other styles ahead of it. The second
    // assert keeps at + 1 from being read past the end.
    const auto at = std::find(styles.begin(), styles.end(), group);
    ASSERT_NE(at, styles.end());
    ASSERT_NE(at + 1, styles.end());
    EXPECT_EQ(*(at + 1), child);

    TGeoFeature* track = Project->GeoFeatures()->New("Track", TFeatureType::ftLines, false, nullptr);
    Project->SetGPSRouteFeature(track);
    EXPECT_EQ(Project->GPSRouteFeature(), track);
    // Null clears the reference, and the stored id then reads -1.
    Project->SetGPSRouteFeature(nullptr);
    EXPECT_EQ(Project->GPSRouteFeatureId(), -1);
    EXPECT_EQ(Project->GPSPositionFeature(), nullptr);
}

TEST_F(ProjectCommandsTest, DialogsGoThroughTheInstalledWindows) {
    // Without the windowed layer nothing shows and the choosers answer null.
    SetProjectDialogHandlers({});
    Project->InfoDlg();
    Project->SettingsDlg();
    EXPECT_EQ(Project->SelectViewDlg(), nullptr);
    EXPECT_EQ(Project->SelectStyleDlg(), nullptr);

    auto* view = static_cast<TMapView*>(Project->Views()->Add());
    TNewStyle* style = Project->NewStyles()->New("Roads");
    std::vector<std::string> shown;
    TProjectDialogHandlers handlers;
    // The comparison prints as 1 when the handler receives this very project, hence "info 1"
    // below.
    handlers.Info = [&](TProject& p) { shown.push_back("info " + std::to_string(&p == Project)); };
    handlers.Settings = [&](TProject& p) { shown.push_back("settings " + std::to_string(&p == Project)); };
    handlers.SelectView = [&](TProject&) { return view; };
    handlers.SelectStyle = [&](TProject&) { return style; };
    SetProjectDialogHandlers(handlers);
    // Commands are chosen by their caption, the same text that DesignPopupItems returns.
    Project->DesignPopupCommand("Information...");
    Project->DesignPopupCommand("Settings...");
    EXPECT_EQ(shown, (std::vector<std::string>{"info 1", "settings 1"}));
    EXPECT_EQ(Project->SelectViewDlg(), view);
    EXPECT_EQ(Project->SelectStyleDlg(), style);
    // The handlers are not tied to the project and refer to locals of this test, so they must be
    // removed before it returns.
    SetProjectDialogHandlers({});
}

// Starts from an unmodified project of version 5, whose menu has neither "Save" nor the upgrade
// command, then changes both conditions.
TEST_F(ProjectCommandsTest, DesignPopupFollowsTheProjectsState) {
    Project->SetMapVersion(5);
    Project->SetModified(false);
    const std::vector<std::string> saved{"Activate", "Save as...", "Export structure...", "Save template...", "-",
                                         "Close", "-", "Information...", "Coordinate system...", "Settings...",
                                         "Tools/Compress project file", "Tools/Regenerate indexes",
                                         "Tools/Regenerate queries"};
    EXPECT_EQ(Project->DesignPopupItems(), saved);
    Project->SetModified(true);
    Project->SetMapVersion(3.5);
    const std::vector<std::string> items = Project->DesignPopupItems();
    // "Save" is inserted after "Activate" and moves "Save as..." from index 1 to 2.
    EXPECT_EQ(items[1], "Save") << "offered only while modified";
    EXPECT_EQ(items.back(), "Tools/Upgrade to Tarvik 5") << "older projects only";

    // The command switches the setting over, so the test compares with the earlier value and does
    // not depend on the default.
    const bool compress = Project->Compress();
    Project->DesignPopupCommand("Tools/Compress project file");
    EXPECT_NE(Project->Compress(), compress);
}

}  // namespace
}  // namespace tarvik
