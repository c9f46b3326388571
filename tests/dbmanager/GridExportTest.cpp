// The grids' CSV text and files, the column text, the CSV format settings and the dialogs'
// logic shared by the result grids: column update, for-each, the replace-table question.
#include "core/Busy.h"
#include "data/CSVCursor.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/CSVFormat.h"
#include "dbmanager/ForEachSQL.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/SQLDialogHooks.h"
#include "dbmanager/UpdateColumn.h"
#include "platform/os/Registry.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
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

// A grid whose selection and focus the test sets.
class TFakeGrid final : public IGridView {
public:
    // Zero-based positions in the result, not ids: {1, 3} selects the rows with id 2 and 4.
    std::vector<int64_t> Rows;
    // -1 means that no column has the focus; the column text is then empty.
    int Focused = -1;
    std::vector<int64_t> SelectedRows() const override { return Rows; }
    int FocusedColumn() const override { return Focused; }
};

// A database of its own with table t (id, name, qty) of five rows.
class GridDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db.ConnectionString = Dir.Path("grid.db");
        Db.Connect();
        Db.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, qty REAL)");
        // The rows hold what the tests need: an apostrophe that must be doubled in SQL, a NULL,
        // and whole and broken numbers in the REAL column.
        Db.Execute("INSERT INTO t VALUES (1, 'one', 1.5), (2, 'it''s', 2), (3, 'three', NULL), (4, 'four', 4.25), "
                   "(5, 'five', 5)");
        SetUIServices(&Script);
        // The hooks are shared by the whole program, so the present ones are kept for TearDown.
        Saved = SQLDialogHooks();
    }
    void TearDown() override {
        // Hooks and UI services would otherwise go on pointing into this fixture after it is
        // destroyed, and the next test could call them.
        SetSQLDialogHooks(Saved);
        SetUIServices(nullptr);
        if (Db.Connected) Db.Disconnect();
    }
    std::unique_ptr<TSQLResult> Result(const std::string& SQL) { return Db.GetSQLResult(SQL, -1); }
    int64_t Count(const std::string& Where = "1") {
        // Starts at -1, so a query that delivers nothing cannot pass for a count of zero.
        int64_t n = -1;
        Db.SelectInt64("SELECT COUNT(*) FROM t WHERE " + Where, n);
        return n;
    }

    // Declared before the connection and so destroyed after it: the folder is still there when the
    // database closes.
    TScratchFolder Dir{"grid-export"};
    TSQLiteConnection Db{nullptr};
    TScriptedUIServices Script;
    TSQLDialogHooks Saved;
    TFakeGrid Grid;
};

// Python's csv module reads the file back, one line per row with the fields joined by "|".
std::string ReadBackWithPython(const std::string& File, const char* Encoding) {
    // newline='' keeps the line ends inside cells, and the script prints them as <CR> and <LF>, so
    // one line of output is exactly one record. The encoding is chosen by the caller; utf-8-sig
    // also removes a BOM.
    return RunTool(std::string("python3 -c \"import csv,sys\nwith open(sys.argv[1], newline='', encoding='") + Encoding +
                   "') as f:\n  [print('|'.join(r).replace('\\r', '<CR>').replace('\\n', '<LF>')) for r in "
                   "csv.reader(f)]\" '" +
                   File + "'");
}

TEST_F(GridDbTest, SelectedRowsComeInGridOrderAfterTheHeader) {
    auto result = Result("SELECT id, name FROM t ORDER BY id");
    Grid.Rows = {1, 3};
    TGridHelper helper(&Grid, result.get());
    // True takes the selected rows only, false takes them all and ignores the selection. The last
    // record ends with CR+LF too.
    EXPECT_EQ(helper.GetCSV(true), "id,name\r\n2,it's\r\n4,four\r\n");
    EXPECT_EQ(helper.GetCSV(false), "id,name\r\n1,one\r\n2,it's\r\n3,three\r\n4,four\r\n5,five\r\n");
}

TEST_F(GridDbTest, AllRowsComeFromTheOwnersSQLNotOnlyThoseLoaded) {
    // LIMIT 2 imitates a grid that has loaded only the start of its rows.
    auto loaded = Result("SELECT id, name FROM t ORDER BY id LIMIT 2");
    ASSERT_EQ(loaded->RowCount, 2);
    // The callback supplies the full statement, which the helper uses instead of the loaded result
    // when all rows are wanted.
    TGridHelper helper(&Grid, loaded.get(), [] { return std::string("SELECT id, name FROM t ORDER BY id"); });
    EXPECT_EQ(helper.GetAllSQL(), "SELECT id, name FROM t ORDER BY id");
    const std::string file = Dir.Path("all.csv");
    helper.ExportToCSV(file, false);
    EXPECT_EQ(ReadBackWithPython(file, "utf-8-sig"), "id|name\n1|one\n2|it's\n3|three\n4|four\n5|five\n");
    Grid.Focused = 0;
    // Column text for all rows goes the same way: five ids, although two rows were loaded.
    EXPECT_EQ(helper.GetColumnText(false, false), "1, 2, 3, 4, 5");
}

TEST_F(GridDbTest, ColumnTextIsPlainLinesOrSQLLiterals) {
    auto result = Result("SELECT id, name, qty FROM t ORDER BY id");
    TGridHelper helper(&Grid, result.get());
    Grid.Rows = {1, 3};
    struct Case {
        int column;
        bool plain;
        std::string text;
    };
    // Plain text puts each value on a line of its own, the last one included. Otherwise the values
    // become a comma-separated list of SQL literals, with text quoted and its apostrophes doubled
    // and numbers left bare.
    for (const Case& k : std::vector<Case>{{1, false, "'it''s', 'four'"},
                                           {1, true, "it's\r\nfour\r\n"},
                                           {2, false, "2, 4.25"},
                                           {0, false, "2, 4"},
                                           {-1, false, ""}}) {
        Grid.Focused = k.column;
        EXPECT_EQ(helper.GetColumnText(true, k.plain), k.text) << k.column << k.plain;
    }
    // Row 2 has id 3, whose qty is NULL; as a literal it becomes the word NULL without quotes.
    Grid.Rows = {2};
    Grid.Focused = 2;
    EXPECT_EQ(helper.GetColumnText(true, false), "NULL");
}

TEST_F(GridDbTest, AnyCellContentReadsBackEqualWithPythonsCSV) {
    Db.Execute("CREATE TABLE odd (a TEXT, b TEXT)");
    // Each cell tries one difficulty: double quotes, a comma, CR+LF, a leading space, an
    // apostrophe, letters beyond ASCII, an empty text and a lone line feed.
    Db.Execute("INSERT INTO odd VALUES ('say \"hi\"', 'a,b'), ('two\r\nlines', ' lead'), ('x''y', 'Ærø ü'), "
               "('', 'last\nline')");
    auto result = Result("SELECT a, b FROM odd");
    TGridHelper helper(&Grid, result.get());
    const std::string expected = "a|b\nsay \"hi\"|a,b\ntwo<CR><LF>lines| lead\nx'y|Ærø ü\n|last<LF>line\n";
    const std::string utf8 = Dir.Path("odd.csv");
    helper.ExportToCSV(utf8, false);
    // 0xEF is the first byte of the UTF-8 byte order mark.
    EXPECT_EQ(FileBytes(utf8).at(0), 0xEF) << "a BOM by default";
    EXPECT_EQ(ReadBackWithPython(utf8, "utf-8-sig"), expected);
    const std::string ansi = Dir.Path("odd-ansi.csv");
    helper.ExportToCSV(ansi, false, TCSVEncoding::enANSI);
    // The letters Æ, ø and ü all exist in cp1252, so the ANSI file must read back without any
    // loss.
    EXPECT_EQ(ReadBackWithPython(ansi, "cp1252"), expected);
    // The clipboard text is the same CSV.
    EXPECT_EQ(helper.GetCSV(false).substr(0, 37), "a,b\r\n\"say \"\"hi\"\"\",\"a,b\"\r\n\"two\r\nlines\"");
}

TEST_F(GridDbTest, SpreadsheetGoesToAPrivateTemporaryFileAndTheOpener) {
    auto result = Result("SELECT id, name FROM t ORDER BY id");
    TGridHelper helper(&Grid, result.get());
    std::vector<std::string> opened;
    // Takes the place of the desktop's opener, so no program starts. It writes to a local vector
    // and is therefore removed right after the call.
    SetShellOpenHandler([&opened](const std::string& Name) {
        opened.push_back(Name);
        return true;
    });
    ::setenv("XDG_RUNTIME_DIR", Dir.Dir().c_str(), 1);
    // XDG_RUNTIME_DIR was pointed at the scratch folder first, so the temporary file is created
    // there and goes away with it.
    const std::string file = helper.OpenSpreadsheet(false);
    SetShellOpenHandler({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], file);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // path begins with the given folder.
    EXPECT_EQ(file.rfind(Dir.Path("TarvikDocs/sql"), 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ".csv");
    // "id|name" and "1|one" with their line ends are 8 + 6 = 14 characters.
    EXPECT_EQ(ReadBackWithPython(file, "utf-8-sig").substr(0, 14), "id|name\n1|one\n");
}

// A busy handler whose user presses Cancel as soon as a row count is shown.
class TCancellingBusy final : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    // The message goes to the base class first, then Aborted is set. The running work notices the
    // flag and ends with EAbort.
    void Chat(const std::string& msg, TMessageType msgType) override {
        TBusyHandler::Chat(msg, msgType);
        Aborted = true;
    }
};

TEST_F(GridDbTest, CancelledLongWorkLeavesNothingBehind) {
    // 2,500 rows are enough for a row count to be shown, and that is what triggers the cancel.
    Db.Execute("CREATE TABLE many AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
               "SELECT i FROM n");
    Db.Execute("CREATE TABLE log (v)");
    auto rows = Result("SELECT i FROM many");
    TCancellingBusy busy;
    SetBusyHandler(&busy);
    TGridHelper helper(&Grid, rows.get());
    const std::string file = Dir.Path("cancelled.csv");
    EXPECT_THROW(helper.ExportToCSV(file, false), EAbort);
    // The half-written file has to be removed when the export is cancelled.
    EXPECT_FALSE(std::filesystem::exists(file));
    TForEachSQLLogic logic;
    logic.FromResult = rows.get();
    // "Rollback on error" is off, but a cancel is not a failed row: the whole run is undone, and
    // the log stays empty.
    EXPECT_THROW(logic.Run(Db, "INSERT INTO log VALUES (%1)", false), EAbort);
    EXPECT_FALSE(Db.InTransaction());
    EXPECT_EQ(Count(), 5);
    int64_t logged = -1;
    Db.SelectInt64("SELECT COUNT(*) FROM log", logged);
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(busy.TaskDepth, 0) << "every start is stopped";
    // The handler is a local object, so it must be taken out before the test returns.
    SetBusyHandler(nullptr);
}

TEST(CSVFormatTest, OKStoresTheSettingsAndTheirNames) {
    // Settings go to memory, which keeps the test away from the real ones and starts it with the
    // defaults.
    TMemorySettingsStore store;
    SetSettingsStore(&store);
    // Also kept to put the defaults back at the end, because Store changes global variables that
    // other tests use.
    const TCSVFormatValues before = TCSVFormatValues::FromSettings();
    EXPECT_EQ(before.Encoding, "UTF-8");
    EXPECT_TRUE(before.WriteBOM);
    EXPECT_EQ(before.LineTerminator, "CR+LF (Windows)");
    // The first five fields are what the user enters, the next four are the texts and the number
    // expected in the settings, and the rest are the values the CSV writer works with.
    struct Case {
        std::string comma, quote, encoding;
        bool bom;
        std::string line;
        // stored
        std::string commaName, quoteName, encodingName;
        int bomValue;
        char comma1, quote1;
        std::string lineEnd;
    };
    // ISO-8859-1 cannot carry a BOM, so the ticked box is stored as 0. An empty delimiter falls
    // back to the comma or the double quote. "<None>" becomes the character 0, and "<Tab>" becomes
    // a real tab while its name is stored.
    for (const Case& k : std::vector<Case>{
             {"|", "'", "ISO-8859-1", true, "LF (Unix)", "|", "'", "ISO-8859-1", 0, '|', '\'', "\n"},
             {"", "<None>", "UTF-8", true, "CR+LF (Windows)", ",", "<None>", "UTF-8", 1, ',', 0, "\r\n"},
             {"<Tab>", "", "UTF-8", false, "LF (Unix)", "<Tab>", "\"", "UTF-8", 0, '\t', '"', "\n"}}) {
        TCSVFormatValues v = TCSVFormatValues::FromSettings();
        v.FieldDelimiter = k.comma;
        v.TextDelimiter = k.quote;
        v.Encoding = k.encoding;
        v.WriteBOM = k.bom;
        v.LineTerminator = k.line;
        v.Store();
        // Reading the raw entries checks the names and the stored form, which a round trip through
        // FromSettings would hide.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Tarvik GIS\\CSV"));
        EXPECT_EQ(reg.ReadString("CommaChar"), k.commaName);
        EXPECT_EQ(reg.ReadString("QuoteChar"), k.quoteName);
        EXPECT_EQ(reg.ReadString("Encoding"), k.encodingName);
        EXPECT_EQ(reg.ReadInteger("WriteBOM"), k.bomValue) << k.encoding;
        EXPECT_EQ(reg.ReadString("LineTerminator"), k.line);
        EXPECT_EQ(reg.ReadString("DecimalChar"), ".");
        // Store also updates the defaults in use, so the change takes effect without reading the
        // settings again.
        EXPECT_EQ(DefaultCSVCommaChar, k.comma1);
        EXPECT_EQ(DefaultCSVQuoteChar, k.quote1);
        EXPECT_EQ(DefaultCSVLineTerminator, k.lineEnd);
    }
    EXPECT_FALSE(TCSVFormatValues::BOMAllowed("ISO-8859-1"));
    EXPECT_TRUE(TCSVFormatValues::BOMAllowed("UTF-16"));
    // What was stored is what the next start reads.
    DefaultCSVCommaChar = ';';
    DefaultCSVLineTerminator = "\r\n";
    ReadCSVFormatSettings();
    EXPECT_EQ(DefaultCSVCommaChar, '\t');
    EXPECT_EQ(DefaultCSVLineTerminator, "\n");
    // Has to come while the memory store is still in place, since it writes the settings as well
    // as the globals.
    before.Store();
    SetSettingsStore(nullptr);
}

// ---- column update ----

class UpdateColumnTest : public GridDbTest {
protected:
    void SetUp() override {
        GridDbTest::SetUp();
        // The second column has an alias, which lets the tests check that statements use the real
        // name of the column, not the label.
        Rows = Result("SELECT id, name AS label, qty FROM t ORDER BY id");
        Logic.Connection = &Db;
        Logic.Column = Rows->GetSQLColumn(1);
        Logic.FromValue = Rows->GetValue(1, 1);  // it's
    }
    std::unique_ptr<TSQLResult> Rows;
    TUpdateColumnLogic Logic;
};

TEST_F(UpdateColumnTest, StatementQuotesTheValuesAndEmptiesForTheOldValue) {
    EXPECT_EQ(Logic.OldText(), "it's");
    EXPECT_EQ(Logic.LabelText(), "Update all 'it''s' to:");
    // An unchanged value gives no statement, so there is nothing to run.
    EXPECT_EQ(Logic.StatementFor("it's"), "");
    EXPECT_EQ(Logic.StatementFor("its"), "UPDATE t\r\nSET name='its'\r\nWHERE name='it''s'\r\n");
    // The extra filter is added as it is written, joined with AND, so it narrows the update to
    // some of the matching rows.
    Logic.ExtraFilter = "id<3";
    // The apostrophe in the value is doubled, which keeps the whole text inside one literal.
    EXPECT_EQ(Logic.StatementFor("x'); DROP TABLE t;--"),
              "UPDATE t\r\nSET name='x''); DROP TABLE t;--'\r\nWHERE name='it''s'\r\n AND id<3");
    // Identifiers are quoted by the connection where they need it.
    Db.Execute("CREATE TABLE \"odd table\" (\"my col\" TEXT)");
    Db.Execute("INSERT INTO \"odd table\" VALUES ('a')");
    auto odd = Result("SELECT \"my col\" FROM \"odd table\"");
    TUpdateColumnLogic oddLogic;
    oddLogic.Connection = &Db;
    oddLogic.Column = odd->GetSQLColumn(0);
    oddLogic.FromValue = odd->GetValue(0, 0);
    EXPECT_EQ(oddLogic.StatementFor("b"), "UPDATE \"odd table\"\r\nSET \"my col\"='b'\r\nWHERE \"my col\"='a'\r\n");
    // A number column compares numbers; a missing old value is matched with IS NULL.
    Logic.ExtraFilter.clear();
    Logic.Column = Rows->GetSQLColumn(2);
    Logic.FromValue = Rows->GetValue(2, 2);
    // The number is written without quotes. "qty = NULL" would match no row in SQL, hence IS NULL.
    EXPECT_EQ(Logic.StatementFor("7"), "UPDATE t\r\nSET qty=7\r\nWHERE qty IS NULL\r\n");
}

TEST_F(UpdateColumnTest, CommitKeepsRollbackUndoesAndNoRowLeavesNoTransaction) {
    std::vector<std::string> asked;
    // The hook captures this variable by reference, so assigning it later changes the answer of
    // the next run.
    TModalResult answer = mrCancel;
    TSQLDialogHooks hooks;
    hooks.CommitOrRollback = [&](const std::string& Caption, const std::string& Text, const std::string& Details) {
        asked.push_back(Caption + "|" + Text + "|" + Details);
        return answer;
    };
    SetSQLDialogHooks(hooks);
    Logic.Execute(Logic.StatementFor("x'); DROP TABLE t;--"));
    // The count tells what the statement did inside the transaction and stays 1 although Cancel
    // undid it.
    EXPECT_EQ(Logic.AffectedRows, 1);
    EXPECT_FALSE(Logic.Committed);
    EXPECT_FALSE(Db.InTransaction());
    EXPECT_EQ(Count("name='it''s'"), 1);
    answer = mrOk;
    // The same statement finds its row again, because the first run was rolled back.
    Logic.Execute(Logic.StatementFor("x'); DROP TABLE t;--"));
    EXPECT_TRUE(Logic.Committed);
    EXPECT_EQ(Count("name='x''); DROP TABLE t;--'"), 1);
    EXPECT_EQ(Count(), 5);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Update column|1 rows were updated in table t|");
    // Nothing matches any more: told so, nothing left open.
    Logic.Execute(Logic.StatementFor("again"));
    EXPECT_EQ(Logic.AffectedRows, 0);
    EXPECT_FALSE(Logic.Committed);
    EXPECT_FALSE(Db.InTransaction());
    ASSERT_FALSE(Script.Prompts().empty());
    EXPECT_EQ(Script.Prompts().back().Text, "No rows were updated");
    // An error rolls back and passes on.
    EXPECT_ANY_THROW(Logic.Execute("UPDATE nowhere SET a=1"));
    EXPECT_FALSE(Db.InTransaction());
}

// ---- for each row ----

class ForEachTest : public GridDbTest {
protected:
    void SetUp() override {
        GridDbTest::SetUp();
        Db.Execute("CREATE TABLE log (v TEXT)");
        TSQLDialogHooks hooks;
        // Records the caption and label as one entry and then one entry per failed statement, so a
        // single failure gives two entries.
        hooks.ReviewErrors = [this](const std::string& Caption, const std::string& Label,
                                    const std::vector<std::string>& Lines) {
            Reviewed.push_back(Caption + "|" + Label);
            for (const auto& l : Lines) Reviewed.push_back(l);
            return ReviewAnswer;
        };
        SetSQLDialogHooks(hooks);
    }
    std::vector<std::string> Log() {
        TStringList list;
        // Ordering by rowid gives the order of insertion, which shows the order in which the rows
        // were run.
        Db.SelectTextList("SELECT v FROM log ORDER BY rowid", list, true);
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
        return out;
    }
    std::vector<std::string> Reviewed;
    TModalResult ReviewAnswer = mrCancel;
};

TEST_F(ForEachTest, SubstitutesLiteralsInOnePass) {
    // Eleven columns, so that the tenth exists and the test can show what "%10" means.
    auto result = Result("SELECT name, id, 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', 'c10' AS ten, qty FROM t ORDER BY id");
    TForEachSQLLogic logic;
    logic.FromResult = result.get();
    struct Case {
        int64_t row;
        std::string text, substituted;
    };
    // A numbered marker has one digit: "%10" is %1 followed by a 0 and gives 'one'0, not 'c10'.
    // The tenth column is reached by its name, %ten. A lone % stays as it is.
    for (const Case& k : std::vector<Case>{
             {0, "%1 %10 %2", "'one' 'one'0 1"},
             {1, "WHERE name=%name AND id=%id", "WHERE name='it''s' AND id=2"},
             {2, "%qty|%ten|%", "NULL|'c10'|%"},
             // Inside quotes the marker is the value's text, its quotes doubled; a comment
             // keeps the marker as written.
             {1, "SELECT 'Owner: %name', %id", "SELECT 'Owner: it''s', 2"},
             {0, "SELECT \"%ten\" FROM t -- %1 /*", "SELECT \"c10\" FROM t -- %1 /*"},
             {1, "/* it's */ %name", "/* it's */ 'it''s'"},
         }) {
        EXPECT_EQ(logic.Substitute(k.text, Db, k.row), k.substituted) << k.text;
    }
    // A value that looks like a marker or like SQL stays inside its literal.
    Db.Execute("UPDATE t SET name='%2'' ); DROP TABLE t;--' WHERE id=1");
    // The first value contains "%2". Replacing in several passes would put the second column into
    // it; the expected text shows that a substituted value is not searched again.
    auto tricky = Result("SELECT name, 'x'')--' FROM t ORDER BY id");
    logic.FromResult = tricky.get();
    EXPECT_EQ(logic.Substitute("INSERT INTO log VALUES (%1)", Db, 0),
              "INSERT INTO log VALUES ('%2'' ); DROP TABLE t;--')");
}

TEST_F(ForEachTest, RunsSelectedRowsBindsAndKeepsTheGoodRowsOnCommit) {
    auto result = Result("SELECT id, name FROM t ORDER BY id");
    TForEachSQLLogic logic;
    logic.FromResult = result.get();
    logic.Grid = &Grid;
    Grid.Rows = {4, 1};
    // %2 is replaced in the text by a literal, while :1 and :name are bound as parameters, by
    // position and by name. Row 1 thus gives "it's:2:it's".
    logic.Run(Db, "INSERT INTO log VALUES (%2 || ':' || :1 || ':' || :name)", true);
    // The selection was {4, 1}, but the rows run in grid order, so id 2 comes before id 5.
    EXPECT_EQ(Log(), (std::vector<std::string>{"it's:2:it's", "five:5:five"}));
    EXPECT_TRUE(logic.Errors.empty());
    EXPECT_FALSE(Db.InTransaction());
    // What is remembered is the text as typed, with its markers, not the statement of the last
    // row.
    EXPECT_EQ(TForEachMemory::LastSQL(), "INSERT INTO log VALUES (%2 || ':' || :1 || ':' || :name)");

    // The second of three rows fails; without "Rollback on error" the others run and the review
    // list decides.
    Db.Execute("DELETE FROM log");
    Db.Execute("CREATE TABLE uniq (v INTEGER UNIQUE)");
    // The rows selected next carry the ids 1, 2 and 3, and the UNIQUE column already holds 3, so
    // one insert fails.
    Db.Execute("INSERT INTO uniq VALUES (3)");
    Grid.Rows = {0, 1, 2};
    // Cancel comes first because it rolls back and leaves the table as it was for the second
    // round. Ignore commits the good rows: 3 together with 1 and 2 makes three.
    for (TModalResult answer : {mrCancel, mrIgnore}) {
        Reviewed.clear();
        ReviewAnswer = answer;
        logic.Run(Db, "INSERT INTO uniq VALUES (%1)", false);
        // RowsDone counts the rows that succeeded, even when the review then discards them.
        EXPECT_EQ(logic.RowsDone, 2);
        ASSERT_EQ(Reviewed.size(), 2u);
        EXPECT_EQ(Reviewed[0], "SQL Errors|The following SQL statements failed:");
        EXPECT_NE(Reviewed[1].find(": INSERT INTO uniq VALUES (3)"), std::string::npos) << Reviewed[1];
        EXPECT_FALSE(Db.InTransaction());
        int64_t n = 0;
        Db.SelectInt64("SELECT COUNT(*) FROM uniq", n);
        EXPECT_EQ(n, answer == mrIgnore ? 3 : 1);
    }
    EXPECT_FALSE(TForEachMemory::RollbackOnError());

    // With "Rollback on error" the first failure undoes the run and names the text that failed.
    Db.Execute("DELETE FROM uniq WHERE v<>3");
    try {
        logic.Run(Db, "INSERT INTO uniq VALUES (%1)", true);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // The message ends with a line break and the failing statement, 2 + 27 = 29 characters,
        // with the value already filled in.
        EXPECT_EQ(message.substr(message.size() - 29), "\r\nINSERT INTO uniq VALUES (3)") << message;
    }
    int64_t n = 0;
    Db.SelectInt64("SELECT COUNT(*) FROM uniq", n);
    // The inserts of 1 and 2 went through before the failure, so a count of 1 proves that they
    // were undone.
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(Db.InTransaction());
}

TEST_F(ForEachTest, AValueCannotChangeTheStatement) {
    Db.Execute("UPDATE t SET name='x''); DROP TABLE t;--' WHERE id=1");
    auto result = Result("SELECT name FROM t ORDER BY id");
    TForEachSQLLogic logic;
    logic.FromResult = result.get();
    logic.Run(Db, "INSERT INTO log VALUES (%1)", true);
    // Table t still has its five rows, and the log below holds the value letter for letter: it was
    // stored as data and not run.
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Log().at(0), "x'); DROP TABLE t;--");
    EXPECT_EQ(Log().size(), 5u);
}

// ---- replace-table question ----

TEST(ReplaceTableTest, ProposesTheFirstFreeNameAndRefusesATakenOne) {
    TStringList names;
    names.Add("parcels");
    // Differs from the proposed name in case, and still counts as taken: after "parcels" the
    // number 2 is skipped and 3 is proposed.
    names.Add("Parcels2");
    names.Add("roads");
    EXPECT_EQ(ProposeTableName("parcels", names), "parcels3");
    EXPECT_EQ(ProposeTableName("rivers", names), "rivers");
    EXPECT_EQ(ProposeTableName("roads", names), "roads2");
    EXPECT_EQ(ReplaceTableAnswerError(false, "PARCELS2", names),
              "A table named PARCELS2 already exists in the target database");
    // With true the existing table is to be replaced, so a taken name is no error.
    EXPECT_EQ(ReplaceTableAnswerError(true, "parcels", names), "");
    EXPECT_EQ(ReplaceTableAnswerError(false, "parcels3", names), "");
}

}  // namespace
}  // namespace tarvik
