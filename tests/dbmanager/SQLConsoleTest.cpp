// The SQL console's logic: the statement at the cursor, row counters, the history and the stored
// tabs of a project database, photograph identifiers of a row, the coordinate pair, locating
// rows and exporting them; the same steps on SQLite, MariaDB and an ODBC source.
#include "core/DataCore.h"
#include "data/ADOCursor.h"
#include "data/MariaDBTestServer.h"
#include "data/MySQLCursor.h"
#include "data/PostgresTestServer.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/SQLConsole.h"
#include "dbmanager/SQLDialogHooks.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FileContents.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;

// Drives the SQL console through its logic alone: free functions get literal inputs, while
// TSQLConsole objects run against real databases and are judged by their counter text, result
// grid, callbacks and exported files. The tests on SQLConsoleTest share one project database in a
// scratch folder and a fake clock that orders the history. They also touch process-wide state (the
// clock, the UI services, the dialog hooks and the list of living consoles), which has to be put
// back before the next test. The parameterised test at the end repeats one session on connections
// from a pool, where neither history nor tabs are kept.
TEST(SQLStatementAtTest, SemicolonsOutsideQuotesAndCommentsSplit) {
    struct Case {
        std::string text;
        std::string cursorAfter;  // the cursor stands just after the first occurrence of this
        std::string expected;
    };
    // The result leaves out the closing semicolon but keeps leading blanks and line breaks;
    // trimming is left to Execute. A cursor right behind a semicolon still belongs to the
    // statement it ends: position 9 of "SELECT 1; SELECT 2" gives "SELECT 1". A quote that is
    // never closed runs to the end of the text, so the semicolon in 'open; does not split.
    const std::vector<Case> cases = {
        {"SELECT 1; SELECT 2", "SELECT 1;", "SELECT 1"},
        {"SELECT 1; SELECT 2", "SELECT 1", "SELECT 1"},
        {"SELECT 1; SELECT 2", "SEL", "SELECT 1"},
        {"SELECT 1; SELECT 2", "; SEL", " SELECT 2"},
        {"SELECT 1; SELECT 2;", "SELECT 2;", " SELECT 2"},
        {"SELECT 1;\nSELECT 2;\nSELECT 3", "SELECT 3", "\nSELECT 3"},
        {"SELECT 'a;b'; SELECT 2", "SELECT 'a", "SELECT 'a;b'"},
        {"SELECT 'it''s;'; SELECT 2", "'it''s", "SELECT 'it''s;'"},
        {"SELECT \"a;b\" FROM t; SELECT 2", "SELECT \"a", "SELECT \"a;b\" FROM t"},
        {"SELECT 1 -- one; two\n, 2; SELECT 3", ", 2", "SELECT 1 -- one; two\n, 2"},
        {"SELECT /* x; y */ 1; SELECT 2", "/* x", "SELECT /* x; y */ 1"},
        {"SELECT `a;b` FROM t; SELECT 2", "`a", "SELECT `a;b` FROM t"},
        {"SELECT 'open;", "SELECT", "SELECT 'open;"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The cursor is the marker's offset plus its length: "; SEL" is found at 8 and gives 13.
        // Each marker must occur in its text, because npos plus a length wraps round to a small,
        // valid looking position instead of failing.
        const size_t pos = c.text.find(c.cursorAfter) + c.cursorAfter.size();
        EXPECT_EQ(SQLStatementAt(c.text, pos), c.expected) << c.text << " @" << pos;
    }
}

// The first argument picks the wording: true reports the second argument as rows read, false the
// third as rows affected. Only a count of 1 takes the singular, so 0 reads "0 rows".
TEST(SQLStatementAtTest, RowCounterTexts) {
    EXPECT_EQ(SQLRowCountText(true, 1, 0), "1 row");
    EXPECT_EQ(SQLRowCountText(true, 0, 0), "0 rows");
    EXPECT_EQ(SQLRowCountText(true, 12, 0), "12 rows");
    EXPECT_EQ(SQLRowCountText(false, 0, 1), "1 row affected");
    EXPECT_EQ(SQLRowCountText(false, 0, 3), "3 rows affected");
}

// Gives each test a connected project database in its own scratch folder, under a clock that moves
// only when told to. Db is declared after Dir and is therefore destroyed first, while the folder
// object still exists.
class SQLConsoleTest : public ::testing::Test {
protected:
    // The fake clock is installed before the database connects, so that nothing done on connecting
    // sees the real time.
    void SetUp() override {
        Saved = SetClock(&Fake);
        Fake.SetNow(46000.25);
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("project.db");
        Db->Connect();
    }
    // A test may have disconnected already, hence the check. The UI services are reset because a
    // test can install an object local to its body, which is gone by now and would leave a
    // dangling pointer behind.
    void TearDown() override {
        if (Db->Connected) Db->Disconnect();
        SetClock(Saved);
        SetUIServices(nullptr);
    }
    // Connects a new object to the same file, so that what is read afterwards comes from the file
    // and not from anything the old connection held. No console may still point at the old object,
    // since consoles keep a raw pointer to their connection.
    void Reopen() {
        Db->Disconnect();
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("project.db");
        Db->Connect();
    }
    // Starts from -1, a value COUNT(*) cannot return, so a query that leaves n untouched is not
    // mistaken for a count of 0.
    int64_t Count(const std::string& SQL) {
        int64_t n = -1;
        Db->SelectInt64(SQL, n);
        return n;
    }

    TScratchFolder Dir{"sql-console"};
    TFakeClock Fake;
    // The clock that was in place before SetUp; TearDown hands it back.
    TClock* Saved = nullptr;
    std::unique_ptr<TTarvikSQLite> Db;
};

// Runs one console through a series of statements, since CounterText and SQLResult must describe
// the latest one and nothing of those before. The history is read once at the end and covers the
// whole series, failures included.
TEST_F(SQLConsoleTest, ExecuteCountsRowsAndRemembersTheText) {
    TSQLConsole console;
    console.Connection = Db.get();
    console.Execute("CREATE TABLE t (a INTEGER, b TEXT)");
    console.Execute("INSERT INTO t VALUES (1, 'x'), (2, 'y')");
    EXPECT_EQ(console.CounterText, "2 rows affected");
    // The blanks around this text are there to be trimmed: the history below lists the statement
    // without them.
    console.Execute("  SELECT * FROM t WHERE a=1  ");
    EXPECT_EQ(console.CounterText, "1 row");
    ASSERT_NE(console.SQLResult, nullptr);
    EXPECT_EQ(console.SQLResult->ColumnCount(), 2);
    console.Execute("UPDATE t SET b='z' WHERE a=2");
    EXPECT_EQ(console.CounterText, "1 row affected");
    console.Execute("SELECT * FROM t WHERE a=5");
    EXPECT_EQ(console.CounterText, "0 rows");
    // Nothing to run: the grid is emptied and nothing is remembered.
    console.Execute("   ");
    // The grid of the previous SELECT must be gone, although no statement has replaced it.
    EXPECT_EQ(console.SQLResult, nullptr);
    EXPECT_THROW(console.Execute("SELECT * FROM missing"), std::exception);
    // Extensions are never loaded, whatever the SQL asks.
    EXPECT_THROW(console.Execute("SELECT load_extension('/tmp/none.so')"), std::exception);
    EXPECT_EQ(console.SQLResult, nullptr);
    // Two statements have left Execute by an exception at this point, so this shows that the busy
    // flag is lowered on that path too.
    EXPECT_FALSE(Db->BusyChat);
    // The trimmed text, once per text; the failed statement too is not remembered.
    EXPECT_EQ(SQLHistory(*Db), (std::vector<std::string>{"SELECT * FROM t WHERE a=5", "UPDATE t SET b='z' WHERE a=2",
                                                        "SELECT * FROM t WHERE a=1",
                                                        "INSERT INTO t VALUES (1, 'x'), (2, 'y')",
                                                        "CREATE TABLE t (a INTEGER, b TEXT)"}));
}

TEST_F(SQLConsoleTest, HistoryKeepsOneRowPerTextAndListsTheNewestTwenty) {
    TSQLConsole console;
    console.Connection = Db.get();
    console.Execute("SELECT 1");
    // Time has to move between statements, because the history is ordered by LastUse and equal
    // times would leave the order open.
    Fake.Advance(5000);
    console.Execute("SELECT 2");
    Fake.Advance(5000);
    // A repeated text refreshes LastUse in its existing row instead of adding a second one, which
    // is why "SELECT 1" moves back ahead of "SELECT 2" below.
    console.Execute("SELECT 1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlhistory WHERE SQL='SELECT 1'"), 1);
    double last = 0;
    Db->SelectFloat("SELECT LastUse FROM sqlhistory WHERE SQL='SELECT 1'", last);
    // Julian dates count days, so half a second is written as 0.5 / 86400.
    EXPECT_NEAR(last, NowJulianDate(false), 0.5 / 86400);
    EXPECT_EQ(SQLHistory(*Db), (std::vector<std::string>{"SELECT 1", "SELECT 2"}));
    // Adds 23 texts to the two already stored, 25 in all. The newest twenty then run from "SELECT
    // 25" down to "SELECT 6".
    for (int i = 3; i <= 25; ++i) {
        Fake.Advance(2000);
        console.Execute("SELECT " + std::to_string(i));
    }
    const std::vector<std::string> items = SQLHistory(*Db);
    ASSERT_EQ(items.size(), 20u);
    EXPECT_EQ(items.front(), "SELECT 25");
    EXPECT_EQ(items.back(), "SELECT 6");
    ClearSQLHistory(*Db);
    EXPECT_TRUE(SQLHistory(*Db).empty());
    // A database without the table runs SQL all the same and lists nothing.
    TSQLiteConnection plain(nullptr);
    plain.ConnectionString = Dir.Path("plain.db");
    plain.Connect();
    TSQLConsole other;
    other.Connection = &plain;
    other.Execute("SELECT 7");
    EXPECT_EQ(other.CounterText, "1 row");
    EXPECT_TRUE(SQLHistory(plain).empty());
    // Clearing must neither throw nor create the table in a database that has none.
    ClearSQLHistory(plain);
    EXPECT_FALSE(plain.TableExists("sqlhistory"));
    plain.Disconnect();
}

TEST_F(SQLConsoleTest, TabsAreStoredAndComeBackAfterReopening) {
    // The consoles read these strings through lambdas that capture by reference, so assigning to a
    // string later acts like typing in the tab. They are declared outside the block so that they
    // outlive the consoles.
    std::string firstText = "SELECT 'first'", secondText = "SELECT 'second'", neverText = "SELECT 'never'";
    {
        TSQLConsole first, second, never;
        first.Connection = second.Connection = never.Connection = Db.get();
        // -1 marks a tab that may be stored but has no row yet. The third console keeps its
        // default number and is therefore never written, even though its text counts as changed.
        first.StoredTabNo = second.StoredTabNo = -1;
        first.GetSQLText = [&] { return firstText; };
        second.GetSQLText = [&] { return secondText; };
        never.GetSQLText = [&] { return neverText; };
        first.SQLChanged = second.SQLChanged = never.SQLChanged = true;
        // Takes no argument: it goes through the registered consoles, gives each new stored tab a
        // positive number and clears the changed flag, also on the console it does not store.
        SaveSQLTabs();
        EXPECT_GT(first.StoredTabNo, 0);
        EXPECT_GT(second.StoredTabNo, first.StoredTabNo);
        EXPECT_FALSE(first.SQLChanged || second.SQLChanged || never.SQLChanged);
        // Only changed tabs are written.
        firstText = "SELECT 'first, edited'";
        // The text changes but the flag stays down, so the row must still hold 'second' when it is
        // read back after reopening.
        secondText = "SELECT 'not written'";
        first.SQLChanged = true;
        SaveSQLTabs();
        // Still two rows: the edited tab updated the row it already had, and the third console
        // added none.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM sqltabs"), 2);
    }
    Reopen();
    const auto tabs = StoredSQLTabs(*Db);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].second, "SELECT 'first, edited'");
    EXPECT_EQ(tabs[1].second, "SELECT 'second'");
    // Removing a stored tab deletes its row, and only its row.
    TSQLConsole removed;
    removed.Connection = Db.get();
    // Each stored tab is a pair of number and text. Taking over the number is enough to make this
    // console the owner of the row it deletes.
    removed.StoredTabNo = tabs[1].first;
    removed.DeleteStoredTab();
    EXPECT_EQ(StoredSQLTabs(*Db).size(), 1u);
    // A tab whose connection was closed keeps its text to itself.
    TSQLConsole closed;
    closed.Connection = Db.get();
    closed.StoredTabNo = -1;
    closed.SQLChanged = true;
    closed.GetSQLText = [] { return std::string("SELECT 'closed'"); };
    Db->Disconnect();
    SaveSQLTabs();
    // The flag is cleared although nothing could be written, while the number stays at -1 because
    // no row was made.
    EXPECT_FALSE(closed.SQLChanged);
    EXPECT_EQ(closed.StoredTabNo, -1);
}

// Construction adds a console to the shared list and destruction takes it out. Sizes are compared
// with the count at the start and caption numbers with each other, so the test does not depend on
// how many consoles existed earlier.
TEST_F(SQLConsoleTest, ConsolesAreCountedAndRegistered) {
    const size_t before = TSQLConsole::Consoles().size();
    auto a = std::make_unique<TSQLConsole>();
    auto b = std::make_unique<TSQLConsole>();
    EXPECT_EQ(TSQLConsole::Consoles().size(), before + 2);
    EXPECT_EQ(b->Caption.substr(0, 4), "SQL ");
    EXPECT_EQ(std::stoi(b->Caption.substr(4)), std::stoi(a->Caption.substr(4)) + 1);
    a.reset();
    // Destroying the older console must remove that very entry, leaving the newer one last in the
    // list.
    EXPECT_EQ(TSQLConsole::Consoles().back(), b.get());
    EXPECT_EQ(TSQLConsole::Consoles().size(), before + 1);
}

TEST_F(SQLConsoleTest, CellTextsShowBinaryLengthsAndNoLookups) {
    // One row covers the kinds of cell. NULL and an empty BLOB must stay distinguishable: the
    // first shows as empty text, the second as a length of 0 bytes.
    auto result = Db->GetSQLResult("SELECT x'010203' AS b, NULL AS n, 'text' AS t, 2.5 AS f, zeroblob(0) AS e", -1);
    EXPECT_EQ(SQLCellText(*result, 0, 0), "Binary data (3 bytes)");
    EXPECT_EQ(SQLCellText(*result, 0, 1), "");
    EXPECT_EQ(SQLCellText(*result, 0, 2), "text");
    EXPECT_EQ(SQLCellText(*result, 0, 3), "2.5");
    EXPECT_EQ(SQLCellText(*result, 0, 4), "Binary data (0 bytes)");
    // Row 1 lies past the only row; the answer is empty text, not an exception.
    EXPECT_EQ(SQLCellText(*result, 1, 0), "");
}

TEST_F(SQLConsoleTest, PhotographIdentifiersOfTheFocusedRow) {
    struct Case {
        std::string select;
        std::vector<std::string> expected;
    };
    // A column counts when its name contains "thumbnail", with a small or capital T, or is exactly
    // "PhotoId"; "photoid" is not enough. Blanks around the numbers are dropped, and one part that
    // is no number discards the list: '3,x' gives nothing rather than 3.
    const std::vector<Case> cases = {
        {"SELECT 'a' AS name, '1,2' AS PhotoId", {"1", "2"}},
        {"SELECT '3, 4' AS MyThumbnails", {"3", "4"}},
        {"SELECT '3,x' AS Thumbnail", {}},
        // "PhotoId" ends the scan; a thumbnail column before it is replaced.
        {"SELECT '7' AS thumbnail, '8,9' AS PhotoId, '10' AS thumbnails", {"8", "9"}},
        {"SELECT '5' AS photoid", {}},
        {"SELECT '' AS PhotoId", {}},
    };
    for (const Case& c : cases) {
        auto result = Db->GetSQLResult(c.select, -1);
        EXPECT_EQ(SQLThumbFiles(*result, 0), c.expected) << c.select;
    }
    // Only the first entry is looked at, and 0 stands for no usable identifier, whether the text
    // was "0" or not a number.
    EXPECT_EQ(SQLFirstPhotoId({"12", "13"}), 12);
    EXPECT_EQ(SQLFirstPhotoId({"0"}), 0);
    EXPECT_EQ(SQLFirstPhotoId({"x"}), 0);
    // The limit is a ratio of two and belongs to the panoramas: 200 by 100 is one, 199 by 100 is
    // not.
    EXPECT_FALSE(SQLIsPanorama(199, 100));
    EXPECT_TRUE(SQLIsPanorama(200, 100));
}

TEST_F(SQLConsoleTest, GoToCoordinateTakesTheNeighbourThatMakesAPair) {
    struct Case {
        std::string left, focused, right;
        bool offered;
        double lat, lon;
    };
    // In a pair the left cell is the longitude and the right cell the latitude. In the first row
    // the focused 5.2 pairs with 52.1 on its left. In the second, 152.1 on the left is passed over
    // and the focused 52.1 becomes the longitude of 5.2 on its right. A focused 0 is refused even
    // between usable neighbours.
    const std::vector<Case> cases = {
        {"52.1", "5.2", "", true, 5.2, 52.1},
        {"152.1", "52.1", "5.2", true, 5.2, 52.1},
        {"152.1", "52.1", "", false, 0, 0},
        {"152.1", "52.1", "200", false, 0, 0},
        {"52.1", "0", "5.2", false, 0, 0},
        {"", "181", "", false, 0, 0},
        {"abc", "5.2", "x", false, 0, 0},
    };
    TSQLConsole console;
    std::vector<std::string> calls;
    // Returns true each time, so whether a pair is offered depends on the cells alone. The last
    // argument of GotoCoordinate arrives here as Test and is recorded as "test" or "go".
    console.OnGotoMap = [&](double Lat, double Lon, bool Test) {
        calls.push_back(std::to_string(Lat) + " " + std::to_string(Lon) + (Test ? " test" : " go"));
        return true;
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_EQ(console.GotoCoordinate(c.left, c.focused, c.right, true), c.offered) << c.left << "|" << c.focused;
        if (c.offered) {
            // Both sides are formatted by std::to_string, so comparing the texts involves no
            // rounding tolerance.
            EXPECT_EQ(calls, (std::vector<std::string>{std::to_string(c.lat) + " " + std::to_string(c.lon) + " test"}));
        }
    }
    calls.clear();
    console.GotoCoordinate("52.1", "5.2", "", false);
    EXPECT_EQ(calls, (std::vector<std::string>{std::to_string(5.2) + " " + std::to_string(52.1) + " go"}));
}

TEST_F(SQLConsoleTest, LocateSelectsTheFeaturesOfTheRowsAndAlwaysEnds) {
    // Links photograph 7 to feature 70. Photograph 8 gets no link and so must select nothing.
    Db->Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (70, 0, 0, 7)");
    TSQLConsole console;
    console.Connection = Db.get();
    std::vector<std::string> calls;
    console.OnBeginMap = [&](TSQLConnection* C) { calls.push_back(C == Db.get() ? "begin" : "begin?"); };
    // A "?" in the log marks an unexpected argument: the project connection belongs to the begin
    // call, while a selection must come with a null one.
    console.OnSelectMap = [&](int64_t Id, TSQLConnection* C) { calls.push_back("select " + std::to_string(Id) + (C ? "?" : "")); };
    console.OnEndMap = [&] { calls.push_back("end"); };
    console.Execute("SELECT 5 AS FeatureId UNION ALL SELECT 0 UNION ALL SELECT 6");
    // The middle row holds FeatureId 0, which names no feature and is skipped between begin and
    // end.
    console.LocateOnMap({0, 1, 2});
    console.Execute("SELECT 7 AS PhotoId UNION ALL SELECT 8");
    console.LocateOnMap({1, 0});
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "select 5", "select 6", "end", "begin", "select 70", "end"}));
    calls.clear();
    console.OnSelectMap = [&](int64_t, TSQLConnection*) { throw Exception("map failed"); };
    console.Execute("SELECT 5 AS FeatureId");
    // The exception must reach the caller, but only after the end call, so that a map that was
    // begun is always closed.
    EXPECT_THROW(console.LocateOnMap({0}), Exception);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(SQLConsoleTest, SaveToFileWritesTheSelectedRowsShapefilesIncluded) {
    // An assertion, not a skip: without ogrinfo this test fails.
    ASSERT_TRUE(HaveTool("ogrinfo"));
    TSQLConsole console;
    console.Connection = Db.get();
    console.Execute("CREATE TABLE pts (id INTEGER PRIMARY KEY, Lon REAL, Lat REAL); INSERT INTO pts VALUES "
                    "(1, 5.1, 52.1), (2, 5.2, 52.2), (3, 5.3, 52.3)");
    console.Execute("SELECT id, Lon, Lat FROM pts ORDER BY id");
    // Selections are zero-based row indexes and need not be sorted; these are the rows with id 3
    // and 1.
    const std::vector<int64_t> selected = {2, 0};
    // The filter's extension replaces the one typed.
    EXPECT_EQ(console.ExportToFile(&selected, sxCSV, Dir.Path("rows.txt")), Dir.Path("rows.csv"));
    const std::string csv = FileText(Dir.Path("rows.csv"));
    EXPECT_NE(csv.find("3"), std::string::npos);
    // "5.2" occurs only in the row left out, since 52.1 and 52.3 do not contain it.
    EXPECT_EQ(csv.find("5.2"), std::string::npos);
    const std::string shp = console.ExportToFile(&selected, sxShapefile, Dir.Path("rows"));
    EXPECT_EQ(shp, Dir.Path("rows.shp"));
    // Counts the lines that open a feature, one for each point, so two selected rows must give 2.
    const std::string info = RunTool("ogrinfo -ro -al -q '" + shp + "' | grep -c '^OGRFeature'");
    EXPECT_EQ(std::stoi(info), 2);
    // Through the save dialog: its filter chooses the format.
    TScriptedUIServices script;
    SetUIServices(&script);
    // Scripted answers are used up in order: the first save receives this path and returns true,
    // the second is cancelled and returns false. The typed .sqt ends up as .csv.
    script.AnswerText(Dir.Path("all.sqt"));
    script.AnswerCancel();
    EXPECT_TRUE(console.SaveToFile(nullptr));
    EXPECT_FALSE(console.SaveToFile(nullptr));
    ASSERT_FALSE(script.Prompts().empty());
    EXPECT_EQ(script.Prompts()[0].Caption, "Export results");
    EXPECT_TRUE(std::filesystem::exists(Dir.Path("all.csv")));
}

TEST_F(SQLConsoleTest, SQLiteExportReplacesATableWhoseNameNeedsQuotes) {
    // Both variables are captured by reference, so setting ok later changes the hook's reply
    // without installing it again.
    replacetable::TDupAction answer = replacetable::TDupAction::dupReplace;
    bool ok = false;
    // The hooks are shared by the whole process, so the earlier set is kept and put back after the
    // second export.
    const TSQLDialogHooks saved = SQLDialogHooks();
    TSQLDialogHooks hooks;
    hooks.QueryReplaceTable = [&](const TStrings&, std::string&, replacetable::TDupAction& Action) {
        Action = answer;
        return ok;
    };
    SetSQLDialogHooks(hooks);
    TSQLConsole console;
    console.Connection = Db.get();
    console.Execute(R"(CREATE TABLE "odd""name" (id INTEGER))");
    console.Execute(R"(INSERT INTO "odd""name" VALUES (1), (2), (3))");
    console.Execute(R"(SELECT id FROM "odd""name" ORDER BY id)");
    const std::string file = Dir.Path("copy.db");
    {
        TSQLiteConnection target(nullptr);
        target.ConnectionString = file;
        target.Connect();
        // Same table name but another column and content, so the final query tells at once whether
        // the old table or the exported one is there.
        target.Execute(R"(CREATE TABLE "odd""name" (old TEXT))");
        target.Execute(R"(INSERT INTO "odd""name" VALUES ('kept'))");
        target.Disconnect();
    }
    // Cancelled: the file keeps its table.
    console.ExportToFile(nullptr, sxSQLite, file);
    EXPECT_EQ(RunTool("sqlite3 '" + file + "' 'SELECT * FROM \"odd\"\"name\"'"), "kept\n");
    ok = true;
    // Index 2 in the ordered grid is the row with id 3, the only value expected after replacement.
    const std::vector<int64_t> selected = {2};
    console.ExportToFile(&selected, sxSQLite, file);
    SetSQLDialogHooks(saved);
    EXPECT_EQ(RunTool("sqlite3 '" + file + "' 'SELECT * FROM \"odd\"\"name\"'"), "3\n");
}

// The console's steps on the three kinds of connection; history and tabs stay with the project
// database, the others run SQL without them.
struct TConsoleBackend {
    // Selects the branch in SetUp and also becomes the suffix of the test name, so it may hold
    // only letters, digits and underscores.
    const char* Name;
};

class SQLConsoleBackends : public ::testing::TestWithParam<TConsoleBackend> {
protected:
    // Only works out the address; the test opens it through Pool. SQLite returns first because it
    // needs neither a server nor a registered connection class.
    void SetUp() override {
        const std::string name = GetParam().Name;
        if (name == "sqlite") {
            Connection = "sqlite://" + Scratch.Path("console.db");
            return;
        }
        RegisterMySQLConnectionClass();
        RegisterADOConnectionClass();
        if (name == "postgresql") {
            postgres_test::TPostgresServer& pg = postgres_test::TPostgresServer::Shared();
            if (!pg.Problem.empty()) GTEST_SKIP() << pg.Problem;
            // A static, so the database is ensured once per process however many tests use this
            // backend.
            static const bool made = pg.EnsureDatabase("console_test");
            ASSERT_TRUE(made);
            Connection = pg.Address("tarvik", "console_test");
            return;
        }
        TMariaDBServer& server = TMariaDBServer::Shared();
        if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
        static bool prepared = false;
        if (!prepared) {
            TSQLConnections admin;
            // Connects to the server's own mysql database, because console_test may not exist yet.
            // The flag makes this happen once per process.
            TSQLConnection* root = admin.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket);
            root->Execute("CREATE DATABASE IF NOT EXISTS console_test");
            admin.CloseAll();
            prepared = true;
        }
        if (name == "mariadb")
            Connection = "mysql://root@localhost/console_test?socket=" + server.Socket;
        else
            Connection = "ADO:///?Driver=SQLite3;Database=" + Scratch.Path("odbc.db");
    }
    void TearDown() override { Pool.CloseAll(); }
    TScratchFolder Scratch{"sql-console-backends"};
    TSQLConnections Pool;
    std::string Connection;
};

TEST_P(SQLConsoleBackends, RunAllAtCursorAndCounters) {
    TSQLConnection* db = Pool.GetConnection(Connection);
    ASSERT_NE(db, nullptr);
    TSQLConsole console;
    console.Connection = db;
    // With a number of -1, a text source and a raised flag, the tab has all it needs to be stored.
    // That it keeps -1 after SaveSQLTabs is therefore due to the database.
    console.StoredTabNo = -1;
    console.GetSQLText = [] { return std::string("SELECT 1"); };
    try {
        // A shared server can still hold the table from an earlier run; a failure to drop it is no
        // reason to stop.
        db->Execute("DROP TABLE IF EXISTS cons");
    } catch (const std::exception&) {
    }
    console.Execute("CREATE TABLE cons (id INTEGER, name VARCHAR(20))");
    console.Execute("INSERT INTO cons VALUES (1, 'a;b')");
    console.Execute("INSERT INTO cons VALUES (2, 'c')");
    EXPECT_EQ(console.CounterText, "1 row affected");
    // The cursor is placed by searching for a word of each statement: "ORDER" lies in the second,
    // which returns both rows, and "name" in the first, which returns one.
    const std::string text = "SELECT name FROM cons WHERE id=1; SELECT id FROM cons ORDER BY id";
    console.Execute(SQLStatementAt(text, text.find("ORDER")));
    EXPECT_EQ(console.CounterText, "2 rows");
    console.Execute(SQLStatementAt(text, text.find("name")));
    EXPECT_EQ(console.CounterText, "1 row");
    ASSERT_NE(console.SQLResult, nullptr);
    EXPECT_EQ(console.SQLResult->GetText(0, 0), "a;b");
    // Neither name is 'z' yet, so the count is 2 whether an engine reports matched rows or changed
    // rows.
    console.Execute("UPDATE cons SET name='z'");
    EXPECT_EQ(console.CounterText, "2 rows affected");
    EXPECT_TRUE(SQLHistory(*db).empty());
    console.SQLChanged = true;
    SaveSQLTabs();
    EXPECT_EQ(console.StoredTabNo, -1);
    EXPECT_TRUE(StoredSQLTabs(*db).empty());
    // The grid goes to a file as it shows.
    console.Execute("SELECT id, name FROM cons ORDER BY id");
    EXPECT_EQ(console.ExportToFile(nullptr, sxCSV, Scratch.Path("cons.csv")), Scratch.Path("cons.csv"));
    const std::string csv = FileText(Scratch.Path("cons.csv"));
    EXPECT_NE(csv.find("1"), std::string::npos) << csv;
    EXPECT_NE(csv.find("z"), std::string::npos) << csv;
    db->Execute("DROP TABLE cons");
}

INSTANTIATE_TEST_SUITE_P(Engines, SQLConsoleBackends,
                         ::testing::Values(TConsoleBackend{"sqlite"}, TConsoleBackend{"mariadb"}, TConsoleBackend{"odbc"},
                                           TConsoleBackend{"postgresql"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace tarvik
