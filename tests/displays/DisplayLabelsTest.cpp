// Labels, tag texts and tag actions of displays: the label forms, label columns of the project
// database, tag texts with columns read per table in one statement, and tag actions that start
// a program or call a library of the project folder only after the user agreed.
#include "DisplayTestSupport.h"
#include "features/FeatureProjectFixture.h"

#include "data/SQLiteConnection.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Shell.h"
#include "platform/rtl/Unicode.h"
#include "project/MapDatabases.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvik::displays_test {
namespace {

using enum TFeatureType5;

// Parts are separated by "|" and counted from 1, so "Label#3" of "A|B|C|D" is "C", and a number
// past the last part gives an empty text. FeatureId yields the id, with or without a table name
// before it.
TEST(DisplayLabels, LabelFormsOfTheLabelField) {
    TDisplayProject H;
    TDisplay* display = H.Displays().Add();
    display->SetName("Roads");
    struct {
        const char* Field;
        const char* LabelStr;
        const char* Expected;
    } const cases[] = {
        {"Label", "  A|B|C|D  ", "A|B|C|D"},
        {"Label#3", "A|B|C|D", "C"},
        {"Label#1", " A |B", " A "},  // parts keep their blanks
        {"Label#4", "A|B|C|D", "D"},
        {"Label#5", "A|B|C|D", ""},
        {"Label#x", " A|B ", "A|B"},  // no digit: the whole label, trimmed
        {"FeatureId", "A", "42"},
        {"Roads.FeatureId", "A", "42"},
        {"Width", "A", ""},  // a column, but no feature class to read it from
    };
    for (const auto& c : cases) {
        display->SetLabelFieldName(c.Field);
        EXPECT_EQ(display->GetLabel(42, c.LabelStr), c.Expected) << c.Field;
    }
    // The field is still "Width" from the last case, and the overload for keys returns the key all
    // the same.
    EXPECT_EQ(display->GetLabel("K7"), "K7") << "without a label table a key labels itself";
}

class DisplayLabelsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        features_test::TFeatureProjectTest::SetUp();
        Roads = NewClass("Roads", {ft5Lines});
        // The two roads differ on purpose: the first has a key and a label padded with blanks, the
        // second has no key and a label of two parts.
        Ids.push_back(SaveLine(Roads, {{0, 0}, {1, 1}}, "K1", "  Main road  "));
        Ids.push_back(SaveLine(Roads, {{0, 0}, {2, 2}}, "", "North|South"));
        TMapDatabase* db = Project->ProjectDB();
        db->Connect();
        TSQLConnection* connection = db->SQLConnection();
        connection->Execute("CREATE TABLE roadinfo (FeatureId INTEGER, Surface TEXT, Lanes INTEGER)");
        // Only the first road gets rows in the linked tables, so the second one shows what a
        // missing row yields.
        connection->Execute("INSERT INTO roadinfo VALUES (?, 'asphalt', 2)", {Ids[0]});
        connection->Execute("CREATE TABLE roadnames (FeatureId INTEGER, Official TEXT)");
        connection->Execute("INSERT INTO roadnames VALUES (?, 'A1')", {Ids[0]});
        // This table has no FeatureId column, so its columns cannot be read for an entity.
        connection->Execute("CREATE TABLE owners (Owner TEXT, Name TEXT)");
        View = Project->Views()->Add();
        View->SetName("Map");
        Group = View->Displays()->Add();
        Group->SetName("Transport");
        // The display sits inside a group because the tag path names both; the name of the view
        // does not appear in it.
        Display = Group->ChildDisplays()->New("Roads", Roads, nullptr);
    }
    std::unique_ptr<TEntity> Entity(size_t Index) { return std::unique_ptr<TEntity>(Roads->GetEntity(Ids[Index])); }
    // The statements the project database runs while Body runs.
    template <typename F>
    std::vector<std::string> StatementsOf(F Body) {
        TMapDatabase* db = Project->ProjectDB();
        // Connecting first makes sure there is an open connection whose handle can be traced.
        db->Connect();
        auto* connection = dynamic_cast<TSQLiteConnection*>(db->SQLConnection());
        EXPECT_NE(connection, nullptr);
        std::vector<std::string> statements;
        // Returning early avoids a null access; ASSERT_NE cannot be used in a function that
        // returns a value.
        if (!connection) return statements;
        // SQLite takes a plain function pointer, so the lambda captures nothing and receives the
        // vector through the context argument.
        sqlite3_trace_v2(
            connection->ConnectionH, SQLITE_TRACE_STMT,
            [](unsigned, void* Context, void* Statement, void*) {
                // sqlite3_sql gives the text as it was prepared, with "?" in place of the bound
                // values, which is why the expected statements contain "FeatureId=?".
                if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(Statement)))
                    static_cast<std::vector<std::string>*>(Context)->push_back(sql);
                return 0;
            },
            &statements);
        Body();
        // The trace is switched off before returning, because the callback writes into a vector
        // that is local to this function.
        sqlite3_trace_v2(connection->ConnectionH, 0, nullptr, nullptr);
        return statements;
    }

    TGeoFeature* Roads = nullptr;
    std::vector<int64_t> Ids;
    TMapView* View = nullptr;
    TDisplay* Group = nullptr;
    TDisplay* Display = nullptr;
};

TEST_F(DisplayLabelsTest, ColumnLabelsComeFromTheCacheAndAnUnknownColumnAsksOnce) {
    Display->SetLabelFieldName("roadnames.Official");
    EXPECT_EQ(Display->GetLabel(Ids[0], "ignored"), "A1");
    // A missing row gives an empty label but does not mark the field as not found; only an unknown
    // column does that.
    EXPECT_EQ(Display->GetLabel(Ids[1], "ignored"), "");
    EXPECT_FALSE(Display->LabelFieldNotFound());

    Display->SetLabelFieldName("roadnames.Missing");
    EXPECT_EQ(Display->GetLabel(Ids[0], "x"), "");
    EXPECT_TRUE(Display->LabelFieldNotFound());
    // The first failed lookup set the flag, and the second call answers from it without running a
    // statement.
    const auto later = StatementsOf([&] { EXPECT_EQ(Display->GetLabel(Ids[0], "x"), ""); });
    EXPECT_TRUE(later.empty()) << "no database traffic for a field known to be missing";

    Display->SetLabelFieldName("Label");
    EXPECT_FALSE(Display->LabelFieldNotFound()) << "a new name is looked up afresh";
    EXPECT_EQ(Display->GetLabel(Ids[0], "  Main road  "), "Main road");
}

TEST_F(DisplayLabelsTest, TagWithoutFieldsIsPathLabelAndKey) {
    // The bytes are the UTF-8 form of the arrow that joins the display names. The last escape ends
    // properly because the "R" after it is not a hexadecimal digit.
    const std::string path = "Transport\xE2\x86\x92Roads";
    EXPECT_EQ(Display->GetTag(Entity(0).get()), path + "\r\nMain road\r\nK1");
    EXPECT_EQ(Display->GetTag(Ids[0]), path + "\r\nMain road\r\nK1") << "the entity made from its id";
    // No key: the id stands in.
    EXPECT_EQ(Display->GetTag(Entity(1).get()), path + "\r\nNorth|South\r\n" + std::to_string(Ids[1]));
}

// Six lines follow the path although eight fields are set: owners cannot be linked by feature id
// and nolinked does not exist, so neither adds a line.
TEST_F(DisplayLabelsTest, TagColumnsOfOneTableAreReadByOneStatement) {
    TStringList fields;
    for (const char* f : {"Key", "features.FeatureClassId", "roadinfo.Surface", "roadinfo.Lanes", "roadnames.Official",
                          "Label#2", "owners.Name", "nolinked.Column"})
        fields.Add(f);
    Display->SetTagDisplayFields(&fields);
    Display->SetTagShowFieldName(true);
    std::string tag;
    // Loaded before the trace starts, so that making the entity is not among the recorded
    // statements.
    const std::unique_ptr<TEntity> entity = Entity(0);
    // Surface and Lanes are collected until roadnames.Official names another table, then read
    // together. Official waits in turn while Label#2 is written at once, so it ends up last.
    // Label#2 is empty for "Main road" but keeps its line, because captions are on.
    const auto statements = StatementsOf([&] { tag = Display->GetTag(entity.get()); });
    // Columns wait for the next table's first column (or the end): Official comes last.
    EXPECT_EQ(tag,
              "Transport\xE2\x86\x92Roads"
              "\r\nKey: K1\r\nFeature class: Roads\r\nSurface: asphalt\r\nLanes: 2\r\nLabel#2: \r\nOfficial: A1");
    std::vector<std::string> reads;
    for (const std::string& s : statements)
        if (s.find("FROM \"features\"") == std::string::npos && s.find("WHERE FeatureId=?") != std::string::npos)
            reads.push_back(s);  // the entity's own row read aside
    // Three columns from two tables take two statements, one for each table, with the feature id
    // bound as a parameter.
    EXPECT_EQ(reads, (std::vector<std::string>{"SELECT \"Surface\", \"Lanes\" FROM \"roadinfo\" WHERE FeatureId=?",
                                               "SELECT \"Official\" FROM \"roadnames\" WHERE FeatureId=?"}));

    // Without captions, empty values add no line; a table name shaped as SQL only names a
    // table that does not exist.
    Display->SetTagShowFieldName(false);
    fields.Clear();
    // The label has no third part and the last entry finds no table, which leaves the path and the
    // surface.
    for (const char* f : {"Label#3", "roadinfo.Surface", "\"roadinfo\" WHERE 1=1; --.Surface"}) fields.Add(f);
    Display->SetTagDisplayFields(&fields);
    EXPECT_EQ(Display->GetTag(Entity(0).get()), "Transport\xE2\x86\x92Roads\r\nasphalt");
}

class TagActionTest : public DisplayLabelsTest {
protected:
    void SetUp() override {
        DisplayLabelsTest::SetUp();
        // Stands in for the real start: the call is recorded and reported as successful, and no
        // process is created.
        SetProgramStartHandler([this](const std::string& Program, const std::vector<std::string>& Arguments) {
            Started.push_back({Program, Arguments});
            return true;
        });
        // Unlike the program handler, this one records the file and then really loads it, so
        // library entries can be called.
        SetLibraryLoadHandler([this](const std::string& File) {
            Loaded.push_back(File);
            return LoadLibraryFile(File);
        });
    }
    void TearDown() override {
        // Both handlers capture this fixture, so they are removed before it is destroyed.
        SetProgramStartHandler(nullptr);
        SetLibraryLoadHandler(nullptr);
        DisplayLabelsTest::TearDown();
    }
    std::string Folder() const { return FDir.string(); }

    std::vector<std::pair<std::string, std::vector<std::string>>> Started;
    // Grows with each load and is not cleared between actions, so the tests compare running
    // totals.
    std::vector<std::string> Loaded;
};

TEST_F(TagActionTest, AProgramGetsTheKeyAsItsOnlyArgumentAfterTheUserAgreed) {
    // No file of this name is put into the project folder, so the question and the start carry the
    // bare name; the next test, with a real file, expects the full path.
    Display->SetTagActionModule("viewer.exe");
    FUI.AnswerMessage(mrNo);
    Display->ExecuteModule("42", nullptr);
    EXPECT_TRUE(Started.empty()) << "declined";
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Do you wish to run viewer.exe with the key 42?");

    // One Yes covers all four runs, since agreement is kept for the action text and not for each
    // key. The earlier No did not prevent the question from being asked again.
    FUI.AnswerMessage(mrYes);
    // These keys would mean something to a shell. Each must arrive unchanged as one argument,
    // which shows that no command line is put together from it.
    const std::string keys[] = {"42", "; rm -rf ~", "a \"quoted\" key", "$(reboot)"};
    for (const std::string& key : keys) Display->ExecuteModule(key, nullptr);
    ASSERT_EQ(Started.size(), 4u) << "asked once per action text";
    for (size_t i = 0; i < Started.size(); ++i) {
        EXPECT_EQ(Started[i].first, "viewer.exe");
        EXPECT_EQ(Started[i].second, std::vector<std::string>{keys[i]});
    }
    FUI.ClearPrompts();
    // The action was already agreed to, yet the key is still checked: a leading "-" gives a
    // warning instead of a start.
    Display->ExecuteModule("-rf", nullptr);
    EXPECT_EQ(Started.size(), 4u) << "a key that reads as an option is refused";
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Type, mtWarning);

    Display->SetTagActionModule("");
    Display->ExecuteModule("42", nullptr);
    EXPECT_EQ(Started.size(), 4u);
}

TEST_F(TagActionTest, AProgramOfTheProjectFolderReallyRuns) {
    // Removes the recording handler so that the copied helper is started as a real process.
    SetProgramStartHandler(nullptr);
    const std::filesystem::path viewer = FDir / "viewer.exe";
    std::filesystem::copy_file(TARVIK_TAG_ACTION_HELPER, viewer);
    Display->SetTagActionModule("viewer.exe");
    FUI.AnswerMessage(mrYes);
    Display->ExecuteModule("; touch pwned", nullptr);
    EXPECT_EQ(FUI.Prompts().at(0).Text, "Do you wish to run " + viewer.string() + " with the key ; touch pwned?");
    // The program runs detached: wait for what it wrote.
    const std::filesystem::path args = viewer.string() + ".args";
    // Waits at most 500 times 10 milliseconds, about five seconds, so that a failed start ends in
    // a failed comparison and not in a hang.
    for (int i = 0; i < 500 && !std::filesystem::exists(args); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream text;
    text << in.rdbuf();
    // The helper wrote the number of its arguments and then the argument itself: one, with the
    // semicolon and the blanks intact.
    EXPECT_EQ(text.str(), "1\n; touch pwned\n");
    EXPECT_FALSE(std::filesystem::exists(FDir / "pwned"));
}

// A program is any file the user may execute, whatever its name; a ".so" is a library; a file
// without the execute bit, or a bare name that is no file of the project folder, is neither.
TEST_F(TagActionTest, ProgramsByTheExecuteBitAndLibrariesByTheirExtension) {
    namespace fs = std::filesystem;
    const fs::path script = FDir / "show-parcel";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // its permissions change.
    std::ofstream(script) << "#!/bin/sh\n";
    fs::permissions(script, fs::perms::owner_all);
    const fs::path plain = FDir / "notes.txt";
    std::ofstream(plain) << "text\n";
    fs::copy_file(TARVIK_TAG_ACTION_PROBE, FDir / "tools.so");
    struct Case {
        std::string Action;
        std::string Started;  // the program started, empty for none
        size_t Loaded;        // libraries loaded so far
    };
    // The first two rows name the same script, by file name and by full path, and both must start
    // the full path. The Loaded column is a running total, so only the last row raises it.
    const Case cases[] = {
        {"show-parcel", script.string(), 0},
        {script.string(), script.string(), 0},
        {"notes.txt", "", 0},
        {"ls", "", 0},
        {"tools.so Show", "", 1},
    };
    for (const Case& c : cases) {
        Started.clear();
        Display->SetTagActionModule(c.Action);
        // A Yes is waiting in every case, so an action that starts nothing was not stopped by a
        // missing agreement.
        FUI.AnswerMessage(mrYes);
        Display->ExecuteModule("K7", nullptr);
        if (c.Started.empty()) {
            EXPECT_TRUE(Started.empty()) << c.Action;
        } else {
            ASSERT_EQ(Started.size(), 1u) << c.Action;
            EXPECT_EQ(Started[0].first, c.Started) << c.Action;
            EXPECT_EQ(Started[0].second, std::vector<std::string>{"K7"}) << c.Action;
        }
        EXPECT_EQ(Loaded.size(), c.Loaded) << c.Action;
        FUI.ClearPrompts();
    }
}

TEST_F(TagActionTest, ALibraryEntryIsCalledOnlyAfterTheTrustCheck) {
    std::filesystem::copy_file(TARVIK_TAG_ACTION_PROBE, FDir / "tools.dll");
    // Held here so that the calls it keeps outlive the display's own loads.
    TLibHandle probe = LoadLibraryFile(Folder() + "/tools.dll");
    ASSERT_NE(probe, nullptr);

    // The path leads out of the project folder. It is turned down with a warning before any
    // question, which is why no answer is scripted.
    Display->SetTagActionModule("../tools.dll Show");
    Display->ExecuteModule("42", nullptr);
    EXPECT_TRUE(Loaded.empty()) << "a library outside the project folder is refused";
    EXPECT_EQ(FUI.Prompts().at(0).Type, mtWarning);

    FUI.ClearPrompts();
    Display->SetTagActionModule("tools.dll Show");
    FUI.AnswerMessage(mrNo);
    Display->ExecuteModule("42", nullptr);
    EXPECT_TRUE(Loaded.empty()) << "declined";
    EXPECT_EQ(FUI.Prompts().at(0).Text, "Do you wish to load the library " + Folder() + "/tools.dll and call Show?");

    FUI.AnswerMessage(mrYes);
    Display->ExecuteModule("42", nullptr);
    // The key also has a letter outside ASCII, which must reach the library correctly as UTF-16.
    Display->ExecuteModule("Ñame 7", nullptr);  // loaded once: no second question
    EXPECT_EQ(Loaded, std::vector<std::string>{Folder() + "/tools.dll"});

    // No entry is named here, and the third expected call shows that EntityTag is used then. The
    // changed action text also needs a new agreement and a new load.
    Display->SetTagActionModule("tools.dll");
    FUI.AnswerMessage(mrYes);
    Display->ExecuteModule("42", nullptr);
    Display->SetTagActionModule("tools.dll Missing");
    FUI.AnswerMessage(mrYes);
    Display->ExecuteModule("42", nullptr);  // no such entry: nothing happens
    // One load for each of the three agreed action texts; the one with the missing entry counts
    // too, because the library is loaded before the entry is looked up.
    EXPECT_EQ(Loaded.size(), 3u);
    // Every scripted answer was used, so each expected question was really asked.
    EXPECT_TRUE(FUI.ScriptEmpty());

    // The casts must match the signatures the probe exports: a count of calls, and the text of one
    // part of one call, the parts being entry, path and key.
    auto count = reinterpret_cast<int (*)()>(GetProcAddress(probe, "TagProbeCallCount"));
    auto call = reinterpret_cast<const char16_t* (*)(int, int)>(GetProcAddress(probe, "TagProbeCall"));
    const std::u16string path = u"Transport→Roads";
    const std::vector<std::u16string> expected[] = {
        {u"Show", path, u"42"}, {u"Show", path, u"Ñame 7"}, {u"EntityTag", path, u"42"}};
    // Stops the test on a wrong count, since the loop below reads the calls by index.
    ASSERT_EQ(count(), 3);
    for (int i = 0; i < 3; ++i)
        for (int part = 0; part < 3; ++part)
            EXPECT_EQ(std::u16string(call(i, part)), expected[i][static_cast<size_t>(part)]);
    // Released only after the comparisons, because both function pointers lead into this library.
    FreeLibrary(probe);
}

}  // namespace
}  // namespace tarvik::displays_test
