// Export of entities to exchange files and the plain coordinate list, the re-run of every
// class's stored imports, the import dispatch by extension and the database link dialogs.
#include "core/Busy.h"
#include "TableTestSupport.h"

#include "core/USFormat.h"
#include "features/Entities.h"
#include "platform/os/Registry.h"
#include "features/ExchangeFiles.h"
#include "features/FeatureFileCommands.h"
#include "platform/rtl/DesignViews.h"
#include "project/ScheduledImports.h"
#include "support/FileContents.h"
#include "support/RaisedMessage.h"

#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

// Puts a settings store in memory behind the registry and lets each test install its own dialog
// handlers. These hooks are set through free functions and not on the project, so they would
// outlast the test if TearDown did not take them off.
class ProjectExportsTest : public TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        // The store is a member of the fixture, so the pointer given here has to be withdrawn
        // before the fixture is destroyed.
        SetSettingsStore(&Store);
    }
    void TearDown() override {
        // The handlers set by the tests capture locals of the test body by reference, and those
        // are gone by now. Nothing may call them after this point.
        SetExportFileDialog(nullptr);
        SetImportFileDialog(nullptr);
        SetDbLinkDialogHandler(nullptr);
        ClearExchangeFileRegistry();
        SetSettingsStore(nullptr);
        TTableProjectTest::TearDown();
    }
    // Reads the setting through a registry object of its own, so it sees what was really stored. A
    // missing key or value gives 0, which none of the tests uses as a filter number.
    int32_t StoredLastExport() {
        TRegistry registry;
        return registry.OpenKeyReadOnly("\\Software\\Tarvik GIS\\4") && registry.ValueExists("LastExport")
                   ? registry.ReadInteger("LastExport")
                   : 0;
    }
    // Returns the texts of the "message" prompts and clears the whole list, prompts of other kinds
    // included. A second call therefore gives only what was said since the first.
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& p : FUI.Prompts())
            if (p.Kind == "message") texts.push_back(p.Text);
        FUI.ClearPrompts();
        return texts;
    }
    TMemorySettingsStore Store;
};

TEST_F(ProjectExportsTest, ExportXYZWritesEveryCoordinateWithAPoint) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{1.5, 2.25}, {3, 4}, {-5.125, 6}});
    const std::string file = (FDir / "roads.xyz").string();
    TEntityIterator it(roads, false);
    {
        // A locale with a decimal comma changes nothing.
        struct TCommaPoint : std::numpunct<char> {
            char do_decimal_point() const override { return ','; }
        };
        // The locale takes ownership of the facet, so the plain new needs no delete. The call
        // returns the former global locale, which is put back right after the export so that
        // reading the file is not affected.
        const std::locale before = std::locale::global(std::locale(std::locale::classic(), new TCommaPoint));
        Project->ExportXYZ(file, &it);
        std::locale::global(before);
    }
    std::istringstream lines(FileText(file));
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(lines, line)) {
        // Had the decimal comma come through, 1.5 would stand in the file as 1,5. The values are
        // then compared as numbers, so the test does not fix the count of decimals or the spacing.
        EXPECT_EQ(line.find(','), std::string::npos) << line;
        std::istringstream words(line);
        std::vector<double> row;
        for (std::string w; words >> w;) row.push_back(USStrToFloat(w));
        rows.push_back(row);
    }
    // The points were given without a height, and a third value of 0 is expected on each row.
    EXPECT_EQ(rows, (std::vector<std::vector<double>>{{1.5, 2.25, 0}, {3, 4, 0}, {-5.125, 6, 0}}));
    EXPECT_EQ(Busy.Lines.front(), "start Exporting XYZ to " + file);
}

TEST_F(ProjectExportsTest, ExportDlgRemembersTheChosenFilter) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {1, 1}});
    std::vector<int32_t> offered;
    int32_t choose = 6;
    // Notes the filter the dialog was opened with, then answers with the current value of choose.
    // That is captured by reference, so changing it between two exports changes the next answer.
    // The typed name keeps its .shp ending on purpose, to differ from the chosen filter.
    SetExportFileDialog([&](TFileDialogParams& p) {
        offered.push_back(p.FilterIndex);
        EXPECT_EQ(p.Title, "Export to exchange file");
        EXPECT_EQ(p.FileName, "Roads");
        p.FilterIndex = choose;
        p.FileName = (FDir / "out.shp").string();
        return true;
    });
    // A value left by an earlier run of the program is offered first.
    {
        TRegistry registry;
        registry.OpenKey("\\Software\\Tarvik GIS\\4", true);
        registry.WriteInteger("LastExport", 3);
    }
    TEntityIterator it(roads, false);
    Project->ExportDlg(&it);
    EXPECT_TRUE(std::filesystem::exists(FDir / "out.xyz")) << "the chosen filter's extension replaces the typed one";
    EXPECT_EQ(StoredLastExport(), 6);
    // A format without a registered writer says so; the choice is still kept.
    choose = 2;
    Project->ExportDlg(&it);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Export to \".kml\" files is not available"});
    EXPECT_EQ(StoredLastExport(), 2);
    // This run is only there to show which filter is offered after the failed export. The three
    // runs are offered 3 (written above), 6 (first choice) and 2 (second choice).
    Project->ExportDlg(&it);
    EXPECT_EQ(offered, (std::vector<int32_t>{3, 6, 2}));
}

TEST_F(ProjectExportsTest, ExportDlgRefusals) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    bool asked = false;
    // The assignment both notes the call and answers true, as if the user had pressed OK.
    SetExportFileDialog([&](TFileDialogParams&) { return asked = true; });
    TEntityIterator empty(roads, false);
    Project->ExportDlg(&empty);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Nothing to export"});
    SaveLine(roads, {{0, 0}, {1, 1}});
    // The class holds a line by now, so the refusal below comes from the setting and not from an
    // empty class.
    Project->SetAllowExport(false);
    TEntityIterator it(roads, false);
    Project->ExportDlg(&it);
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "The security settings of this map indicates that exports are not allowed for the "
                              "current user."});
    EXPECT_FALSE(asked);
}

TEST_F(ProjectExportsTest, ReimportAllGoesOnAfterAFailingClass) {
    TGeoFeature* bad = NewClass("Bad", {ft5Points});
    TGeoFeature* good = NewClass("Good", {ft5Points});
    std::vector<std::string> calls;
    TFeatureFileRoutines routines;
    // Only the shapefile step of "Bad" throws. The expected calls show the effect: "Bad" gets no
    // CSV or database step, while "Good" still runs all three.
    routines.ImportFeatureShapefiles = [&](TGeoFeature& f) {
        calls.push_back(f.GetName() + " shp");
        if (&f == bad) throw Exception("no such file");
    };
    routines.ImportFeatureCSV = [&](TGeoFeature& f) { calls.push_back(f.GetName() + " csv"); };
    routines.ImportFeatureDb = [&](TGeoFeature& f) { calls.push_back(f.GetName() + " db"); };
    SetFeatureFileRoutines(routines);
    Project->ReimportAll();
    // The routines hold references to locals of this test and the fixture's TearDown does not
    // reset them, so they are cleared here.
    SetFeatureFileRoutines({});
    EXPECT_EQ(calls, (std::vector<std::string>{"Bad shp", "Good shp", "Good csv", "Good db"}));
    std::vector<std::string> errors;
    // rfind with position 0 matches only at the start of the line, so this picks the lines that
    // begin with "error ".
    for (const std::string& line : Busy.Lines)
        if (line.rfind("error ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(Busy.Lines.front(), "start Re-importing...");
    EXPECT_EQ(errors, std::vector<std::string>{"error " + bad->GetPath() + ": no such file"});
    (void)good;
}

// A class's shapefile and CSV entries are offered once the file-format library has installed
// its commands, and run them on the class.
TEST_F(ProjectExportsTest, ClassImportAndExportEntriesRunTheInstalledCommands) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const char* entries[] = {"Import/Shapefile...", "Import/CSV...", "Export/to Shapefile...", "Export/to CSV..."};
    {
        // With no commands installed the entries are already in the menu, but disabled.
        TPopupMenu popup;
        roads->DesignGetPopup(popup, {roads});
        for (const char* e : entries) EXPECT_FALSE(popup.FindCaption(e)->Enabled) << e;
    }
    std::vector<std::string> calls;
    // The inner function outlives this call, so it copies the pointer what and refers only to
    // calls, which lives as long as the test.
    auto record = [&calls](const char* what) { return [&calls, what](TGeoFeature& f) { calls.push_back(f.GetName() + " " + what); }; };
    TFeatureFileCommands commands;
    commands.ImportShapefile = record("shp in");
    commands.ImportCSV = record("csv in");
    commands.ExportShapefile = record("shp out");
    commands.ExportCSV = record("csv out");
    SetFeatureFileCommands(commands);
    // A fresh menu is filled after the install, as the first one was built while there were no
    // commands.
    TPopupMenu popup;
    roads->DesignGetPopup(popup, {roads});
    for (const char* e : entries) {
        const TPopupEntry* entry = popup.FindCaption(e);
        // Stops the test on a missing entry, before its command is read through a null pointer.
        ASSERT_TRUE(entry && entry->Enabled) << e;
        roads->DesignPopupClick(entry->Command);
    }
    // The commands refer to the local calls, and TearDown does not remove them.
    SetFeatureFileCommands({});
    EXPECT_EQ(calls, (std::vector<std::string>{"Roads shp in", "Roads csv in", "Roads shp out", "Roads csv out"}));
}

TEST_F(ProjectExportsTest, ImportDlgCallsEachImporterAsItAsks) {
    std::vector<std::string> calls;
    auto recorder = [&](const char* name) {
        return [&calls, name](const std::vector<std::string>& files, TGeoFeatures&, TDrawTarget*) {
            std::string call = name;
            for (const std::string& f : files) call += " " + f;
            calls.push_back(call);
        };
    };
    // Registered with true, this importer gets a.shp and b.SHP in a single call, which also shows
    // that the extension is matched without regard to case.
    RegisterFileImporter(".shp", {true, recorder("shp")});
    RegisterFileImporter(".dxf", {false, recorder("dxf")});
    // One list of files for each opening of the dialog, taken from the front. Both are used up
    // after two imports, so the cancelled run below needs a handler that does not touch the list.
    std::vector<std::vector<std::string>> answers = {{"a.shp", "b.SHP", "notes.xyz"}, {"c.dxf"}};
    SetImportFileDialog([&](TFileDialogParams& p) {
        EXPECT_EQ(p.Title, "Import");
        EXPECT_NE(p.Options & ofAllowMultiSelect, 0u);
        p.Files = answers.front();
        answers.erase(answers.begin());
        return true;
    });
    // A file no importer reads is named once the others are in.
    EXPECT_EQ(RaisedMessage([&] { Top()->ImportDlg(nullptr); }),
              "Cannot import notes.xyz: no importer reads .xyz files. File > Import... reads the kinds of file its "
              "\"GIS files\" filter lists.");
    Top()->ImportDlg(nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"shp a.shp b.SHP", "dxf c.dxf"}));
    SetImportFileDialog([](TFileDialogParams&) { return false; });
    Top()->ImportDlg(nullptr);
    EXPECT_EQ(calls.size(), 2u) << "cancelled";
}

TEST_F(ProjectExportsTest, DatabaseLinkDialogsSayTheTransferIsNotPerformed) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    SaveLine(roads, {{0, 0}, {1, 1}});
    roads->DbSync = true;
    roads->DbSyncSeq = 7;
    roads->SetDbSyncCount(3);
    std::vector<std::string> captions;
    TDbLinkChoices answer;
    // Copies answer, captured by reference, into the dialog's choices and confirms. Each step
    // below sets answer first and then opens a dialog.
    SetDbLinkDialogHandler([&](TGeoFeature& f, const std::string& caption, TDbLinkChoices& c) {
        EXPECT_EQ(&f, roads);
        captions.push_back(caption);
        c = answer;
        return true;
    });
    answer.Upload = true;
    roads->DbSyncDlg();
    // Uploading leaves the line in place. Messages also clears the prompts, so the count after the
    // reload covers that step alone.
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(roads->GetEntityCount(false), 1);
    answer = {};
    answer.Reload = true;
    roads->DbSyncDlg();
    EXPECT_EQ(roads->GetEntityCount(false), 0) << "reloading empties the class";
    EXPECT_EQ(roads->DbSyncSeq, 0);
    EXPECT_EQ(roads->DbSyncCount(), 0);
    const std::vector<std::string> said = Messages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("not performed"), std::string::npos);
    // Storage is off: OK changes nothing.
    roads->DbStoreDlg();
    EXPECT_TRUE(Messages().empty());
    // The scheduled import from the database warns instead of reporting a transfer.
    BusyHandler().Warnings.clear();
    roads->DoScheduledImport();
    ASSERT_EQ(BusyHandler().Warnings.size(), 1u);
    EXPECT_NE(BusyHandler().Warnings[0].find("not performed"), std::string::npos);
    BusyHandler().Warnings.clear();
    // Three captions for four actions: the scheduled import opened no dialog.
    EXPECT_EQ(captions, (std::vector<std::string>{"Database synchronization", "Database synchronization",
                                                  "Database storage"}));
}

TEST_F(ProjectExportsTest, DatabaseLinkTablesAreTheClassesDetailTablesById) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TMapTable* log = roads->DetailTables()->New("Log");
    TMapTable* store = log->DetailTables()->New("Store");
    // The link is kept as the table's id, with -1 for none, and the table is looked up from it.
    // That is why a nested table is found and a deleted one gives null.
    roads->SetDbSyncTable(log);
    roads->SetDbStoreTable(store);
    EXPECT_EQ(roads->DbSyncTableId, log->GetId());
    EXPECT_EQ(roads->DbSyncTable(), log);
    EXPECT_EQ(roads->DbStoreTable(), store) << "found among detail tables of detail tables";
    roads->SetDbSyncTable(nullptr);
    EXPECT_EQ(roads->DbSyncTableId, -1);
    EXPECT_EQ(roads->DbSyncTable(), nullptr);
    store->Free();
    EXPECT_EQ(roads->DbStoreTable(), nullptr) << "a deleted table is not answered";
}

// The class's settings as JSON for the clipboard: a name with quotes and a backslash still
// gives text that a JSON tool reads.
TEST_F(ProjectExportsTest, ClassSettingsAsJSON) {
    // The name is Ro"ad\s once C++ has read the literal. In the JSON the quote and the backslash
    // each get a backslash in front.
    TGeoFeature* roads = NewClass("Ro\"ad\\s", {ft5Lines});
    roads->DbSyncInterval = 1.5;
    const std::string json = roads->GetJSON();
    EXPECT_EQ(json.substr(0, 3), "{\r\n");
    EXPECT_NE(json.find("\"Name\":\"Ro\\\"ad\\\\s\""), std::string::npos) << json;
    const std::string path = (FDir / "class.json").string();
    {
        // The inner block closes the stream, so the whole text is on disk before the other process
        // reads it. Binary mode keeps the line ends as GetJSON wrote them.
        std::ofstream out(path, std::ios::binary);
        out << json;
    }
    // json.tool ends with a status other than 0 when the text does not parse. The single quotes
    // keep a path with spaces in one piece for the shell. The test needs Python at this path.
    EXPECT_EQ(std::system(("/usr/bin/python3 -m json.tool '" + path + "' > /dev/null").c_str()), 0) << json;
}

}  // namespace
}  // namespace tarvik::features_test
