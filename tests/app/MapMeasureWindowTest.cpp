// The measuring commands from the map window's Calculate menu and View > In OpenStreetMap, on
// a copy of the demo project (WGS 84 latitude/longitude).
#include "ClockPump.h"

#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Runs the measuring commands end to end: a test selects or tags demo countries, triggers a menu
// action by name, then reads the result from the map's prompt, the scripted clipboard or the names
// passed to the shell. SetUp puts the in-memory settings, fake clock, scripted UI services and
// shell handler in place before the main form exists, and TearDown takes them out after it is
// gone. The demo folder is copied for each test, so changes never reach the built project.
class MapMeasureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(TARVIK_DEMO_PROJECT)) << "the build makes it (target tarvik_demo)";
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        SetMessagePump(&FPump);
        SetUIServices(&FUI);
        // Records the name and reports success, so no browser starts. The lambda holds this, so
        // TearDown has to clear it before the fixture dies.
        SetShellOpenHandler([this](const std::string& Name) {
            Opened.push_back(Name);
            return true;
        });
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), FFolder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((FFolder / "demo.map").string(), false, std::string());
        ASSERT_NE(FProject, nullptr);
        FForm = std::make_unique<TMainForm>();
        FForm->ActivateProject(FProject);
        FCountries = FProject->GeoFeatures()->GetByName("Countries", false);
        ASSERT_NE(FCountries, nullptr);
        FWindow = FForm->MapWindowOf(FProject);
        ASSERT_NE(FWindow, nullptr);
    }
    void TearDown() override {
        // The form goes while its project is still open; CloseAll follows. FWindow, FProject and
        // FCountries are not to be used from here on.
        FForm.reset();
        Projects().CloseAll();
        SetShellOpenHandler(nullptr);
        // FUI and FPump are members of the fixture, so the global hooks must stop pointing at them
        // before it is destroyed.
        SetUIServices(&QtUIServices());
        SetMessagePump(nullptr);
        EndMapEngine();
        // Only after the engine has ended, so that the state's name is not left behind in the
        // system.
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }
    TDrawTarget& Map() { return *FWindow->Map()->DrawTarget(); }
    // The ids of the first N countries.
    std::vector<int64_t> CountryIds(int N) {
        std::vector<int64_t> ids;
        TEntityIterator it(FCountries, false);
        for (TEntity* e = it.First(); e && int(ids.size()) < N; e = it.Next()) {
            TLoadedEntity turn(e);
            // Entities without points or without a key are passed over, so the result is shorter
            // than N when the feature runs out first.
            if (e->PointList() && !e->GetKey().empty()) ids.push_back(e->GetId());
        }
        return ids;
    }
    // The enabled check matters because Qt ignores trigger() on a disabled action, and the test
    // would then read stale results. A failed ASSERT here ends Run, not the test that called it.
    void Run(const char* Item) {
        QAction* a = FWindow->MenuItem(Item);
        ASSERT_NE(a, nullptr) << Item;
        ASSERT_TRUE(a->isEnabled()) << Item;
        a->trigger();
    }
    std::vector<std::string> ClipboardLines() {
        std::vector<std::string> lines;
        const std::string text = FUI.ClipboardText();
        size_t start = 0;
        // The <= lets a text ending in a line break yield a last empty line, and an empty
        // clipboard yield one empty line. "a\r\nb" gives "a" from 0, then start becomes 3 and "b"
        // is the rest.
        while (start <= text.size()) {
            const size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return lines;
    }

    TMemorySettingsStore FStore;
    // The process id keeps test processes running side by side from sharing one engine state.
    const std::string FStateName = "TarvikState-measure-" + std::to_string(getpid());
    TClockPump FPump;
    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-measure"};
    // Built from FScratch, so it must stay declared after it: members are initialised in
    // declaration order.
    fs::path FFolder = fs::path(FScratch.Dir()) / "demo";
    std::unique_ptr<TMainForm> FForm;
    TProject* FProject = nullptr;
    TGeoFeature* FCountries = nullptr;
    TMDIChild* FWindow = nullptr;
    std::vector<std::string> Opened;
};

TEST_F(MapMeasureWindowTest, AreaOfOneAndOfTwoCountries) {
    const std::vector<int64_t> ids = CountryIds(2);
    ASSERT_EQ(ids.size(), 2u);
    Map().Selections().Add(FCountries, ids[0]);
    Run("CalculateAreaItem");
    const std::string first = FUI.ClipboardText();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.find("\r\n"), std::string::npos);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(FWindow->Map()->Prompt().rfind("The area of ", 0), 0u) << FWindow->Map()->Prompt();
    EXPECT_EQ(FWindow->Map()->Prompt().substr(FWindow->Map()->Prompt().size() - first.size()), first);

    // The first country stays selected, so this run covers both and its first line must repeat the
    // earlier result.
    Map().Selections().Add(FCountries, ids[1]);
    Run("CalculateAreaItem");
    const std::vector<std::string> lines = ClipboardLines();
    ASSERT_EQ(lines.size(), 2u) << FUI.ClipboardText();
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(FWindow->Map()->Prompt().rfind("The total area of the selected entities is ", 0), 0u)
        << FWindow->Map()->Prompt();
}

TEST_F(MapMeasureWindowTest, PerimeterWaitsForATagThenReports) {
    // Nothing is selected yet, so the command asks for a feature and switches the click mode
    // instead of reporting.
    Run("CalculatePerimeterItem");
    EXPECT_EQ(FWindow->Map()->Prompt(), "Select a feature");
    EXPECT_EQ(FWindow->Map()->ClickMode(), TClickMode::cmTag);
    const std::vector<int64_t> ids = CountryIds(1);
    ASSERT_EQ(ids.size(), 1u);
    TSelection* s = Map().Selections().Add(FCountries, ids[0]);
    ASSERT_NE(s, nullptr);
    // Tagging directly takes the place of a click on the map; the report is looked for only after
    // the clock has moved.
    Map().Tags().AddSelection(s);
    // The prompt strip's timer on the fake clock.
    FPump.Advance(250);
    EXPECT_EQ(FWindow->Map()->Prompt().rfind("The length/perimeter of ", 0), 0u) << FWindow->Map()->Prompt();
    EXPECT_FALSE(FUI.ClipboardText().empty());
}

TEST_F(MapMeasureWindowTest, CentroidTagsTheTaggedCountry) {
    // A country of one part gets one tag (each part of an island state gets its own).
    TSelection* s = nullptr;
    // Tags are cleared on each pass so that the count belongs to the current country alone.
    for (int64_t id : CountryIds(40)) {
        FWindow->Map()->ClearTags();
        s = Map().Selections().Add(FCountries, id);
        Map().Tags().AddSelection(s);
        if (Map().Tags().Count() == 1) break;
    }
    // Fails if none of the countries tried had a single tag; past it, s is the country the loop
    // stopped at.
    ASSERT_EQ(Map().Tags().Count(), 1);
    const std::string key = s->Entity()->GetKey();
    Run("CalculateCentroidItem");
    EXPECT_EQ(FWindow->Map()->Prompt(), "The centroid of " + key + " is at " + FUI.ClipboardText());
    ASSERT_NE(Map().Tags().FindText("Centroid of " + key), nullptr);
}

TEST_F(MapMeasureWindowTest, WebMapLinksOfThePlaceAndOfATaggedObject) {
    Run("Currentlocation1");
    // One command gives two forms of the link: the long one on the clipboard, the short one to the
    // shell.
    EXPECT_EQ(FUI.ClipboardText().rfind("https://www.openstreetmap.org/#map=", 0), 0u) << FUI.ClipboardText();
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0].rfind("https://osm.org/go/", 0), 0u) << Opened[0];
    // Demo countries are keyed by name: no object page.
    QMenu* osm = FWindow->MenuItem("InOpenStreetMap1")->menu();
    ASSERT_NE(osm, nullptr);
    // The menu is never opened on screen, so the signal is sent by hand before the item's enabled
    // state is read.
    Q_EMIT osm->aboutToShow();
    EXPECT_FALSE(FWindow->MenuItem("Selectedfeature1")->isEnabled());
}

TEST_F(MapMeasureWindowTest, MainWindowCalculateDropDownRunsOnTheActiveMap) {
    auto* button = FForm->findChild<QToolButton*>("CalculateBtn");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    std::vector<std::string> captions;
    for (QAction* a : button->menu()->actions()) captions.push_back(a->text().toStdString());
    // The order counts too: the next step picks "Area" by its index, 2.
    EXPECT_EQ(captions, (std::vector<std::string>{"Distance", "Length / Perimeter", "Area", "Centroid"}));
    button->menu()->actions()[2]->trigger();
    EXPECT_EQ(FWindow->Map()->Prompt(), "Select one or more polygons");
}

}  // namespace
}  // namespace tarvik
