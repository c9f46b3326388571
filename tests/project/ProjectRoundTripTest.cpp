// A project loses nothing across open and save. The streams are compared in the text form that
// Free Pascal's ObjectBinaryToText makes of them, an implementation of the component stream
// independent of ours.
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/PrintFrames.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include "ProjectFolderFixture.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of one text missing from the other and the other way round, as a short report.
std::string LineDifferences(const std::vector<std::string>& Expected, const std::vector<std::string>& Actual) {
    std::map<std::string, int> count;
    for (const std::string& line : Expected) ++count[line];
    for (const std::string& line : Actual) --count[line];
    std::string report;
    for (const auto& [line, n] : count)
        if (n != 0) report += (n > 0 ? "  lost:    " : "  gained:  ") + line + "\n";
    return report;
}

// Lines of the root object's own save stamp: these change with every save.
std::vector<std::string> WithoutSaveStamp(std::vector<std::string> Lines) {
    Lines.erase(std::remove_if(Lines.begin(), Lines.end(),
                               [](const std::string& line) {
                                   return line.rfind("  ModifyDate = ", 0) == 0 || line.rfind("  ModifiedBy = ", 0) == 0;
                               }),
                Lines.end());
    return Lines;
}

class ProjectRoundTripTest : public TProjectFolderTest {
protected:
    // The text Free Pascal makes of the project file at Path (its floats of other widths as
    // extended floats, which its converter alone does not read).
    std::string FreePascalText(const fs::path& Path) {
#ifdef TARVIK_FPC_MAPTEXT
        const fs::path text = Path.string() + ".txt";
        const std::string command =
            std::string(TARVIK_FPC_MAPTEXT) + " -f '" + Path.string() + "' '" + text.string() + "' 2>&1";
        std::string messages;
        std::FILE* run = ::popen(command.c_str(), "r");
        if (!run) return "popen failed";
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, run)) messages += buffer;
        if (::pclose(run) != 0) return "Free Pascal could not read " + Path.string() + ": " + messages;
        return FileText(text);
#else
        return Path.string();
#endif
    }
    // Opens Path in a new project and saves it: a first save, so with its backup.
    void OpenAndSave(const fs::path& Path) {
        TProject* project = new TProject;
        ASSERT_TRUE(project->OpenMAP(Path.string()));
        ASSERT_TRUE(project->Save());
        TProject::Release(project);
    }
};

// A project file written by Free Pascal with every property of the project and of one object
// of each class it holds set to a value other than the one a new object has: opening and saving
// it gives back every value. The fixture's map version has no stores, so opening binds no
// database that would renumber classes or take over the accuracy.
TEST_F(ProjectRoundTripTest, EveryPropertySurvivesOpeningAndSaving) {
#ifndef TARVIK_FPC_MAPTEXT
    GTEST_SKIP() << "Free Pascal (fpc) is not installed: the texts cannot be made";
#else
    const fs::path path = FDir / "every.map";
    fs::copy_file(FixturePath("project/fpc/every-property.map"), path);
    const std::string written = FreePascalText(path);
    OpenAndSave(path);
    const std::string saved = FreePascalText(path);
    ASSERT_EQ(saved.rfind("object TProject", 0), 0u) << saved;
    // Passwords of database connections are never written into the project file.
    std::vector<std::string> expected = WithoutSaveStamp(Lines(written));
    expected.erase(std::remove(expected.begin(), expected.end(), "      Password = 'db-secret'"), expected.end());
    const std::vector<std::string> actual = WithoutSaveStamp(Lines(saved));
    EXPECT_EQ(actual, expected) << LineDifferences(expected, actual);
    // The first save of an opening keeps the file as it was read.
    EXPECT_EQ(FileText((FDir / ".backup/every.map.0").string()), FileText(FixturePath("project/fpc/every-property.map")));
#endif
}

// The demo project with saved locations, a floating object, a callout and a print frame set
// through the program's own calls: what the first save writes, the next opening reads and the
// next save writes again, all of it.
TEST_F(ProjectRoundTripTest, TheDemoProjectKeepsItsLayoutAndSavedLocations) {
#ifndef TARVIK_FPC_MAPTEXT
    GTEST_SKIP() << "Free Pascal (fpc) is not installed: the texts cannot be made";
#else
    ASSERT_TRUE(fs::exists(TARVIK_DEMO_PROJECT)) << "the build makes it (target tarvik_demo)";
    for (const auto& entry : fs::directory_iterator(fs::path(TARVIK_DEMO_PROJECT).parent_path()))
        if (entry.is_regular_file() && entry.path().stem() == "demo") fs::copy_file(entry.path(), FDir / entry.path().filename());
    const fs::path path = FDir / "demo.map";
    TProject* project = new TProject;
    ASSERT_TRUE(project->OpenMAP(path.string()));
    TMapView* view = project->Views()->GetItem(0);

    TZoomState* group = project->ZoomStates()->Add();
    group->SetName("Continents");
    group->SetIsGroup(true);
    TZoomState* africa = group->ChildStates()->Add();
    africa->SetName("Africa");
    africa->SetView(view);
    africa->SetLimitView(true);
    africa->SetVisibleRect(TDRect{-20, -35, 55, 38});
    africa->SetScale(40000000);
    africa->SetScaleOnly(true);
    // A group inside the group, with a location too fine to restore by its scale.
    TZoomState* islands = group->ChildStates()->Add();
    islands->SetName("Islands");
    islands->SetIsGroup(true);
    TZoomState* reef = islands->ChildStates()->Add();
    reef->SetName("Reef");
    reef->SetView(view);
    reef->SetVisibleRect(TDRect{47, -20, 47.5, -19.8});
    reef->SetScale(0.5);
    reef->SetUseScale(true);

    TFloatingObject* legend = project->FloatingObjects()->Add();
    legend->SetName("Legend 1");
    legend->SetContentClass("TLegend");
    auto* key = dynamic_cast<TLegend*>(legend->Content());
    ASSERT_NE(key, nullptr);
    key->SetLegendTitle("Countries and cities");
    key->SetFontSize(9);
    legend->SetDrawXOffsetType(11);
    legend->SetDrawXOffset(5);
    legend->SetFrame(1);
    legend->SetFrameBkColor(0xFFFFFF);
    legend->SetVisible(true);
    view->FloatingObjects().Add(legend);

    TCallout* note = project->Callouts()->Add();
    note->SetName("Capital");
    note->SetContentClass("TInsetText");
    auto* text = dynamic_cast<TInsetText*>(note->Content());
    ASSERT_NE(text, nullptr);
    TStringList lines;
    lines.Add("Brasilia");
    lines.Add("$scale");
    text->SetText(&lines);
    text->SetAlign(TAlignment::taCenter);
    note->SetAnchorX(-47.9);
    note->SetAnchorY(-15.8);
    note->SetStyle(2);
    note->SetVisible(true);
    view->Callouts().Add(note);

    TPrintFrame* sheet = project->PrintFrames()->Add();
    sheet->SetName("A4 landscape");
    sheet->SetAlignment(TAlign::alNone);
    sheet->SetLeftOffset(10);
    sheet->SetContentType("TPrimaryMap");
    sheet->SetPrimaryMap(true);
    TPrintFrame* bar = sheet->ChildFrames()->Add();
    bar->SetAlignment(TAlign::alBottom);
    bar->SetHeight(15);
    bar->SetContentType("TScaleBar");
    TPrintFrame* overview = sheet->ChildFrames()->Add();
    overview->SetAlignment(TAlign::alRight);
    overview->SetContentType("TLocalityMap");
    auto* locality = dynamic_cast<TLocalityMap*>(overview->Content());
    ASSERT_NE(locality, nullptr);
    locality->SetMapViewId(view->GetId());
    locality->SetSavedLocationId(africa->GetId());
    view->SetPrintFrame(sheet);
    const int32_t viewId = view->GetId();

    ASSERT_TRUE(project->Save());
    TProject::Release(project);
    const std::string first = FreePascalText(path);
    for (const char* written :
         {"ZoomStates = <", "Name = 'Africa'", "ScaleOnly = True", "FloatingObjects = <", "ContentClass = 'TLegend'",
          "Content.LegendTitle = 'Countries and cities'", "Callouts = <", "ContentClass = 'TInsetText'",
          "'Brasilia'", "PrintFrames = <", "ContentType = 'TLocalityMap'", "ContentType = 'TScaleBar'",
          "Name = 'Islands'", "UseScale = False"})
        EXPECT_NE(first.find(written), std::string::npos) << written << "\n" << first;
    // The reef's item names its view by id, the line after its name.
    const size_t reefAt = first.find("Name = 'Reef'");
    ASSERT_NE(reefAt, std::string::npos);
    const std::vector<std::string> reefLines = Lines(first.substr(reefAt, 200));
    ASSERT_GE(reefLines.size(), 2u);
    EXPECT_NE(reefLines[1].find("ViewId = " + std::to_string(viewId)), std::string::npos) << reefLines[1];

    // Read back: the nested group and the view links.
    {
        TProject* reopened = new TProject;
        ASSERT_TRUE(reopened->OpenMAP(path.string()));
        TZoomState* continents = reopened->ZoomStates()->GetByName("Continents", nullptr);
        ASSERT_NE(continents, nullptr);
        TZoomState* read = continents->ChildStates()->GetByName("Islands", nullptr);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->ChildStates()->Count(), 1);
        TZoomState* readReef = read->ChildStates()->GetItem(0);
        EXPECT_EQ(readReef->View(), reopened->Views()->GetItem(0));
        EXPECT_FALSE(readReef->UseScale());
        TZoomState* readAfrica = continents->ChildStates()->GetByName("Africa", reopened->Views()->GetItem(0));
        ASSERT_NE(readAfrica, nullptr);
        EXPECT_TRUE(readAfrica->LimitView());
        EXPECT_EQ(continents->ChildStates()->GetByName("Africa", nullptr), nullptr) << "limited to its view";
        TProject::Release(reopened);
    }
    OpenAndSave(path);
    const std::string second = FreePascalText(path);
    const std::vector<std::string> expected = WithoutSaveStamp(Lines(first));
    const std::vector<std::string> actual = WithoutSaveStamp(Lines(second));
    EXPECT_EQ(actual, expected) << LineDifferences(expected, actual);
#endif
}

// A newer program may write properties this one does not know. One of a known kind is reported
// by the reader and skipped, and the rest is read; the first save keeps the file as it was read
// in the backup folder, so what was skipped is not lost. A value of a kind no version of the
// stream has (a tag beyond the last) cannot be stepped over: the file is refused as unreadable
// and left as it is.
TEST_F(ProjectRoundTripTest, UnknownPropertiesAreSkippedAndTheFileIsBackedUpBeforeItIsRewritten) {
    const std::vector<uint8_t> newer = ObjectTextToBinary(
        "object TProject\r\n"
        "  Name = 'Newer'\r\n"
        "  MapVersion = 1.0\r\n"
        "  FutureSetting = 'kept in the backup'\r\n"
        "  Users = <\r\n"
        "    item\r\n"
        "      Name = 'Default user'\r\n"
        "      Capabilities = [capOpen, capSave]\r\n"
        "    end>\r\n"
        "  AppTitle = 'After the unknown one'\r\n"
        "end\r\n");
    const fs::path path = FDir / "newer.map";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(newer.data()), static_cast<std::streamsize>(newer.size()));
    }
    TProject* project = new TProject;
    ASSERT_TRUE(project->OpenMAP(path.string()));
    EXPECT_EQ(project->Name(), "Newer");
    EXPECT_EQ(project->AppTitle(), "After the unknown one");
    ASSERT_TRUE(project->Save());
    TProject::Release(project);
    EXPECT_EQ(FileText(path).find("FutureSetting"), std::string::npos);
    EXPECT_EQ(FileText((FDir / ".backup/newer.map.0").string()), std::string(newer.begin(), newer.end()));

    // The same file with the unknown property's value of a kind from the future.
    std::vector<uint8_t> future = newer;
    const std::string name = "FutureSetting";
    const auto at = std::search(future.begin(), future.end(), name.begin(), name.end());
    ASSERT_NE(at, future.end());
    const size_t tag = static_cast<size_t>(at - future.begin()) + name.size();
    future[tag] = 22;
    const fs::path futurePath = FDir / "future.map";
    {
        std::ofstream out(futurePath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(future.data()), static_cast<std::streamsize>(future.size()));
    }
    project = new TProject;
    try {
        project->OpenMAP(futurePath.string());
        ADD_FAILURE() << "a value of an unknown kind was read";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "Unable to read \"" + futurePath.string() +
                                   "\".\r\nInvalid stream format: unknown value tag 22 at offset " +
                                   std::to_string(tag));
    }
    EXPECT_FALSE(project->IsOpen());
    TProject::Release(project);
    EXPECT_EQ(FileText(futurePath), std::string(future.begin(), future.end()));
    EXPECT_FALSE(fs::exists(FDir / ".backup/future.map.0"));
}

}  // namespace
}  // namespace tarvik
