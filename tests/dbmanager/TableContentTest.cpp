// The table content editor without its window: the page statement, the status line, header
// sorting, the filter history, "Filter to", deletes, pastes, BLOB saving and the exports of
// selected rows, judged by the sqlite3 shell and Python's csv reader.
#include "core/Busy.h"
#include "data/DBException.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteTestSupport.h"
#include "dbmanager/TableContent.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FileContents.h"
#include "support/RaisedMessage.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Drives TTableContent without a window over the small table pts and over tables made by single
// tests. A test sets Join, FilterText or OrderBy, or calls an action, then compares the cells, the
// status line or the message raised. Prompts are answered by Script, which is given its answer
// before the action that asks. What leaves the editor is read back from outside, through the
// sqlite3 shell, Python or the bytes of the file. The last test brings a busy handler that records
// messages and can ask for a stop.
class TableContentTest : public ::testing::Test {
protected:
    // The rows carry the awkward values the tests rely on: a name with both kinds of quote in row
    // 2, a NULL name and a zero Lon in row 3, and a BLOB in row 1 only.
    void SetUp() override {
        File = Dir.Path("content.db");
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = File;
        Db->Connect();
        Db->Execute("CREATE TABLE pts (id INTEGER PRIMARY KEY, name TEXT, Lon REAL, Lat REAL, pic BLOB)");
        Db->Execute("INSERT INTO pts VALUES (1, 'one', 5.1, 52.1, x'0102'), (2, 'it''s, \"two\"', 5.2, 52.2, NULL), "
                    "(3, NULL, 0, 52.3, NULL), (4, 'four', 5.4, 52.4, NULL), (5, 'five', 5.5, 52.5, NULL)");
        SetUIServices(&Script);
        Content.LoadTableContent(Db.get(), "pts", "", "");
    }
    // The content is closed while its connection still exists, and the global pointer to Script is
    // cleared before the fixture that owns it goes away.
    void TearDown() override {
        Content.CloseTableContent();
        SetUIServices(nullptr);
        Db.reset();
    }
    // Reads the file past the editor's own connection, so it sees what has been committed, not
    // what the page shows.
    std::string Shell(const std::string& Sql) { return sqlite_test::Shell(File, Sql); }
    // Joins one column over the loaded rows, such as 1,2,3,4,5; rows beyond the page do not
    // appear.
    std::string Column(int Col) {
        std::string s;
        for (int64_t r = 0; r < Content.RowCount(); ++r) s += (r ? "," : "") + Content.CellText(r, Col);
        return s;
    }

    TScratchFolder Dir{"table-content"};
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
    TScriptedUIServices Script;
    TTableContent Content;
};

TEST_F(TableContentTest, ContentStatementJoinsFilterOrderAndLimit) {
    // A limit of 0 or -1 adds no LIMIT, and a join text takes the place of the table name after
    // FROM. The line comment in the filter would swallow the sort and the limit, hence the line
    // break behind it; the two dashes inside a string literal are no comment and get none.
    struct Case {
        std::string join, filter, order;
        int limit;
        std::string sql;
    } cases[] = {
        {"", "", "", 0, "SELECT * FROM pts"},
        {"", "", "", 1000, "SELECT * FROM pts LIMIT 1000"},
        {"", "id > 2", "\"name\" DESC", 1000, "SELECT * FROM pts WHERE id > 2 ORDER BY \"name\" DESC LIMIT 1000"},
        {"pts NATURAL JOIN other", "", "id", -1, "SELECT * FROM pts NATURAL JOIN other ORDER BY id"},
        // A line comment at the filter's end ends before the sort and the limit.
        {"", "id > 2 -- x", "id", 1000, "SELECT * FROM pts WHERE id > 2 -- x\n ORDER BY id LIMIT 1000"},
        {"", "name = '--' /* a */", "id", 1000, "SELECT * FROM pts WHERE name = '--' /* a */ ORDER BY id LIMIT 1000"},
    };
    // Only the text is built and nothing is loaded, so the join may name a table the fixture does
    // not create.
    for (const Case& c : cases) {
        Content.Join = c.join;
        Content.FilterText = c.filter;
        Content.OrderBy = c.order;
        EXPECT_EQ(Content.GetContentSQL(c.limit), c.sql);
    }
}

// The table has exactly the 1000 rows of a first page. A full page cannot tell whether more rows
// follow, so the status says limited and at least until a load with -1, without a limit, gives the
// real count.
TEST_F(TableContentTest, AFullFirstPageCountsAsCut) {
    Db->Execute("CREATE TABLE big (n INTEGER PRIMARY KEY)");
    Db->Execute("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM s WHERE n<1000) INSERT INTO big SELECT n FROM s");
    Content.LoadTableContent(Db.get(), "big", "", "");
    EXPECT_EQ(Content.RowCount(), 1000);
    EXPECT_TRUE(Content.LoadAllVisible);
    EXPECT_EQ(Content.Status, " big limited to 1000 rows");
    // Row indexes start at 0 and the text counts from 1, so index 4 is row 5.
    EXPECT_EQ(Content.FocusStatus(4), " Row 5 of at least 1000 rows in big");
    Content.LoadTableContent(-1);
    EXPECT_FALSE(Content.LoadAllVisible);
    EXPECT_EQ(Content.Status, " 1000 rows in big");

    Db->Execute("DELETE FROM big WHERE n=7");
    // Below 500 there are 499 numbers, and with 7 deleted 498 are left, now reported as an exact
    // count.
    Content.FilterText = "n < 500";
    Content.Refresh();
    EXPECT_FALSE(Content.ContentRowCountEstimated);
    EXPECT_EQ(Content.Status, " 498 rows in big filtered by n < 500");
}

TEST_F(TableContentTest, HeaderClicksSortAscendingDescendingAscending) {
    const char* expected[] = {"1,2,3,4,5", "5,4,3,2,1", "1,2,3,4,5"};
    for (const char* order : expected) {
        Content.HeaderClick(0);
        EXPECT_EQ(Column(0), order) << Content.OrderBy;
    }
    // A different column starts again in ascending order. SQLite sorts NULL first, so row 3 leads,
    // followed by five, four, it's and one: 3,5,4,2,1.
    Content.HeaderClick(1);
    EXPECT_EQ(Content.OrderBy, "name");
    EXPECT_EQ(Column(0), "3,5,4,2,1");
}

// A sort made on one table goes on to another table only when that one has the column.
TEST_F(TableContentTest, ATableChosenAfterASortKeepsItOnlyWithItsColumn) {
    Db->Execute("CREATE TABLE others (n INTEGER, name TEXT)");
    Db->Execute("INSERT INTO others VALUES (1, 'b'), (2, 'c'), (3, 'a')");
    Db->Execute("CREATE TABLE bare (n INTEGER)");
    Db->Execute("INSERT INTO bare VALUES (2), (1)");
    const struct {
        const char* table;
        // By name the rows of others come as a, b, c, which is 3,1,2. The table bare has no such
        // column, so the sort is dropped and its rows stay as inserted; going back to others does
        // not revive it, which gives 1,2,3.
        const char* rows;
    } cases[] = {{"others", "3,1,2"}, {"bare", "2,1"}, {"others", "1,2,3"}};
    Content.HeaderClick(1);  // pts by name
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        Content.LoadTableContent(Db->FindTable(c.table), "");
        Content.FirstLoad();
        EXPECT_EQ(Column(0), c.rows);
    }
}

TEST_F(TableContentTest, OnlyFiltersThatLoadEnterTheHistory) {
    Content.FilterText = "name LIKE 'f%'";
    EXPECT_TRUE(Content.ApplyFilter());
    EXPECT_EQ(Column(0), "4,5");
    // A filter the database refuses is told with the table, not with the statement made of it.
    Content.FilterText = "id >";
    EXPECT_EQ(RaisedMessage<ESQLException>([&] { Content.ApplyFilter(); }),
              "Cannot show the rows of pts filtered by id >: its condition is not complete");
    // A refused filter leaves an empty page, not the rows of the filter before it.
    EXPECT_EQ(Content.RowCount(), 0);
    Content.FilterText = "id = 2";
    EXPECT_TRUE(Content.ApplyFilter());
    Content.FilterText = "name LIKE 'f%'";
    EXPECT_TRUE(Content.ApplyFilter());  // used again: first in the history, still once
    // Newest first, without duplicates, and without the refused text.
    EXPECT_EQ(Content.FilterHistory(), (std::vector<std::string>{"name LIKE 'f%'", "id = 2"}));
    // An empty filter makes ApplyFilter return false without raising.
    Content.FilterText = "";
    EXPECT_FALSE(Content.ApplyFilter());

    // The history table serves all tables by name, so a row of another table shows that clearing
    // removes only those of pts.
    Db->Execute("INSERT INTO tablefilters VALUES ('other', 'x=1', 1)");
    Content.ClearHistory();
    EXPECT_TRUE(Content.FilterHistory().empty());
    EXPECT_EQ(Shell("SELECT TableName FROM tablefilters;"), "other\n");
}

// A filter the database refuses is told in the user's words, never with the statement the
// page made of it (its sort and its limit): a quote left open, a condition that stops short,
// and the database's own reason where it is about the filter's words.
TEST_F(TableContentTest, ARefusedFilterIsToldInTheUsersWords) {
    Content.HeaderClick(1);  // sorted by name, as the page may be
    // A doubled quote stands for a quote within the text and closes nothing, so in 'it''s the
    // first quote is the one reported, with the words after it. Inside an open double quote the
    // single quotes are plain text, so the double one is blamed. Where nothing follows the open
    // quote, the message points to the end of the filter.
    const struct {
        const char* filter;
        const char* reason;
    } cases[] = {
        {"name = 'five", "the quote before five is not closed"},
        {"name = 'it''s", "the quote before it''s is not closed"},
        {"\"name = 'one'", "the double quote before name = 'one' is not closed"},
        {"name = '", "the quote at its end is not closed"},
        {"id >", "its condition is not complete"},
        {"id = 1 AND", "its condition is not complete"},
        {"nosuch = 1", "no such column: nosuch"},
        {"id = 1 name", "near \"name\": syntax error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        Content.FilterText = c.filter;
        const std::string said = RaisedMessage<ESQLException>([&] { Content.ApplyFilter(); });
        EXPECT_EQ(said, std::string("Cannot show the rows of pts filtered by ") + c.filter + ": " + c.reason);
        // None of the filters contains these words, so a hit would have to come from the page's
        // statement or from wording around the database's reason.
        for (const char* own : {"SELECT", "ORDER BY", "LIMIT", "statement", "Database"})
            EXPECT_EQ(said.find(own), std::string::npos) << own;
        EXPECT_EQ(Content.RowCount(), 0);
    }
}

TEST_F(TableContentTest, FilterToQuotesTheCellOrTestsForNull) {
    EXPECT_EQ(Content.FilterCondition(2, 1), "name IS NULL");
    EXPECT_EQ(Content.FilterCondition(1, 1), "name = 'it''s, \"two\"'");
    EXPECT_EQ(Content.FilterCondition(0, 4), "");  // BLOB
    // Taken before the first FilterTo, because row 2 no longer exists on a page filtered down to
    // one row. The second call replaces the first condition and does not narrow it; otherwise no
    // row would be left.
    const std::string isNull = Content.FilterCondition(2, 1);
    Content.FilterTo(Content.FilterCondition(1, 1));
    EXPECT_EQ(Column(0), "2");
    Content.FilterTo(isNull);
    EXPECT_EQ(Column(0), "3");
}

// DeleteRows takes page indexes, not ids, and returns the index to focus. Removing indexes 3 and 4
// of five rows leaves 0 to 2, so 2 is returned; removing index 0 returns 0, where the next row now
// stands. A refusal returns -1 and deletes nothing.
TEST_F(TableContentTest, DeletingRowsFocusesTheRowAfterOrBefore) {
    Script.AnswerMessage(mrYes);
    EXPECT_EQ(Content.DeleteRows({3, 4}), 2);  // the last rows: the one before them
    EXPECT_EQ(Shell("SELECT group_concat(id) FROM pts;"), "1,2,3\n");
    Script.AnswerMessage(mrYes);
    EXPECT_EQ(Content.DeleteRows({0}), 0);  // the row after, which moved up
    EXPECT_EQ(Column(0), "2,3");
    Script.AnswerMessage(mrNo);
    EXPECT_EQ(Content.DeleteRows({0}), -1);
    EXPECT_EQ(Shell("SELECT count(*) FROM pts;"), "2\n");
    EXPECT_EQ(Script.Prompts().back().Text, "Delete 1 row(s)?");
}

// A text of 21 characters is cut to its first 17 plus three dots, 20 in all, while a short one is
// kept whole.
TEST_F(TableContentTest, PasteWritesTheValueIntoTheSelectedRows) {
    EXPECT_EQ(TTableContent::PasteCaption("short", "name"), "Paste \"short\" to name");
    EXPECT_EQ(TTableContent::PasteCaption("123456789012345678901", "name"), "Paste \"12345678901234567...\" to name");
    EXPECT_EQ(TTableContent::PasteConfirmCaption(1), "Confirm update");
    EXPECT_EQ(TTableContent::PasteConfirmCaption(3), "Confirm: 3 selected rows will be updated");
    Content.PasteValue("pasted", 1, {0, 2, 4});
    // Indexes 0, 2 and 4 are the ids 1, 3 and 5, and the NULL of row 3 is overwritten too.
    // SQLite's group_concat leaves NULLs out, so ifnull makes a name that stayed NULL visible as a
    // dash.
    EXPECT_EQ(Shell("SELECT group_concat(ifnull(name, '-'), '|') FROM pts;"), "pasted|it's, \"two\"|pasted|four|pasted\n");
}

TEST_F(TableContentTest, BlobSaveWritesOnlyWhenConfirmed) {
    const std::string target = Dir.Path("blob.bin");
    // The first answer cancels the question for a file name, so no file may appear; the second
    // supplies the path, and both bytes of the BLOB are written.
    Script.AnswerCancel();
    EXPECT_FALSE(Content.SaveBlobToFile(0, 4));
    EXPECT_FALSE(std::filesystem::exists(target));
    Script.AnswerText(target);
    EXPECT_TRUE(Content.SaveBlobToFile(0, 4));
    EXPECT_EQ(FileText(target), std::string("\x01\x02", 2));
}

TEST_F(TableContentTest, CoordinatePairReadsDotsInAnyLocale) {
    // The settings are global to the program, so a copy is kept to put back before the checks.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = ',';
    Db->Execute("CREATE TABLE typed (Lon TEXT, Lat TEXT)");
    Db->Execute("INSERT INTO typed VALUES ('5.1', '52.1')");
    Content.LoadTableContent(Db.get(), "typed", "", "");
    double lat = 0, lon = 0;
    // Column 1 is Lat; its partner Lon is found without being named. Both are TEXT with a dot,
    // which must be read correctly although the separator is now a comma.
    const bool found = Content.CoordinatePair(0, 1, lat, lon);
    const double typedLat = lat;
    // Restored before ASSERT_TRUE, which leaves the test at once on failure and would otherwise
    // pass the comma on to later tests.
    FormatSettings() = saved;
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(typedLat, 52.1);
    Content.LoadTableContent(Db.get(), "pts", "", "");
    EXPECT_FALSE(Content.CoordinatePair(2, 2, lat, lon));  // 0 counts as no value
    ASSERT_TRUE(Content.CoordinatePair(0, 3, lat, lon));
    EXPECT_DOUBLE_EQ(lat, 52.1);
    EXPECT_DOUBLE_EQ(lon, 5.1);
}

TEST_F(TableContentTest, SelectedRowsExportQuotesCellsAndAllRowsReachBeyondThePage) {
    if (!HaveTool("python3")) GTEST_SKIP() << "python3 missing";
    // Page indexes again: 1 and 3 are the rows with ids 2 and 4, the first having both kinds of
    // quote in its name.
    const std::vector<int64_t> rows{1, 3};
    const std::string csv = Content.ExportRows(cfCSVUTF8, Dir.Path("sel"), &rows);
    // The header line is taken off the count, and utf-8-sig accepts a byte order mark at the
    // start. The file is opened under the name ExportRows returned.
    EXPECT_EQ(RunTool("python3 -c \"import csv,sys\nr=list(csv.reader(open(sys.argv[1], newline='', "
                      "encoding='utf-8-sig')))\nprint(len(r)-1, r[1][1], r[2][0])\" '" + csv + "'"),
              "2 it's, \"two\" 4\n");
    Content.FilterText = "id > 1";
    Content.Refresh();
    // A null row list means all rows that pass the filter, here ids 2 to 5; the export must also
    // hold one table and no others.
    const std::string db = Content.ExportRows(cfSQLite, Dir.Path("all"), nullptr);
    EXPECT_EQ(sqlite_test::Shell(db, "SELECT count(*) FROM sqlite_master WHERE type='table';"), "1\n");
    const std::string all = Content.ExportRows(cfCSVUTF8, Dir.Path("all.csv"), nullptr);
    EXPECT_EQ(RunTool("python3 -c \"import csv,sys\nprint(len(list(csv.reader(open(sys.argv[1], newline='', "
                      "encoding='utf-8-sig'))))-1)\" '" + all + "'"),
              "4\n");
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Photos and sketches are looked up by the FeatureId in the chosen row. Feature 9 has two linked
// photos and a sketch; feature 10 has neither, so the lookup returns false.
TEST_F(TableContentTest, ThumbnailsFollowTheRowsKeyColumn) {
    // Created only if connecting has not already made it, so the insert works either way.
    if (!Db->TableExists("thumbnails")) Db->Execute("CREATE TABLE thumbnails (PhotoId INTEGER PRIMARY KEY, Thumbnail BLOB)");
    Db->Execute("INSERT INTO thumbnails VALUES (501, x'FFD8'), (502, x'FFD9')");
    Db->Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (9, 0, 0, 501), (9, 0, 0, 502)");
    Db->Execute("INSERT INTO sketches (SketchId, FeatureId, Sketch) VALUES (1, 9, x'0A0B')");
    Db->Execute("CREATE TABLE finds (FeatureId INTEGER PRIMARY KEY, what TEXT)");
    Db->Execute("INSERT INTO finds VALUES (9, 'well'), (10, 'pit')");
    Content.LoadTableContent(Db.get(), "finds", "", "");
    ASSERT_TRUE(Content.LoadThumbnails(0));
    EXPECT_EQ(Content.Thumbnails->RowCount, 2);
    EXPECT_TRUE(Content.HasSketch);
    EXPECT_EQ(Content.SketchBytes, "\x0A\x0B");
    EXPECT_FALSE(Content.LoadThumbnails(1));
    Content.LoadTableContent(Db.get(), "pts", "", "");
    EXPECT_FALSE(Content.LoadThumbnails(0));  // no key column
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// A busy handler that records what it was told and, when asked to, stops the work at the first
// count it shows.
class TRecordingExportBusy final : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    using TBusyHandler::Start;
    // Records first, then passes the call on, so the base class still keeps the task depth that
    // the export test checks at the end.
    void Start(const std::string& msg, TMessageType msgType, bool hourglass) override {
        Said.push_back(msg);
        TBusyHandler::Start(msg, msgType, hourglass);
    }
    void Chat(const std::string& msg, TMessageType msgType) override {
        Said.push_back(msg);
        TBusyHandler::Chat(msg, msgType);
        // Only sets the flag; it is the export that has to notice it and raise EAbort.
        if (StopAtCount) Aborted = true;
    }
    std::vector<std::string> Said;
    bool StopAtCount = false;
};

// Every row of the table goes out whatever the page holds, counted every 10,000 rows; each
// format's file is read back by its own reader; a stop leaves no file behind.
TEST_F(TableContentTest, AllRowsExportsStreamEveryFormatAndStopOnRequest) {
    // With 25000 rows the count is shown at 10000 and at 20000, and the last 5000 bring no further
    // count.
    Db->Execute("CREATE TABLE big AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
                "SELECT i AS id, 'row ' || i AS label FROM n");
    Content.LoadTableContent(Db.get(), "big", "", "");
    ASSERT_EQ(Content.RowCount(), 1000);  // the first page only
    TRecordingExportBusy busy;
    // The handler is a local object, so the global pointer is taken back at the end of the test,
    // before the object is destroyed.
    SetBusyHandler(&busy);
    struct Case {
        int format;
        const char* name;
        const char* ext;
    };
    const Case cases[] = {{cfCSVUTF8, "big", ".csv"}, {cfDBF, "big", ".dbf"}, {cfSQLite, "big", ".db"},
                          {cfSequential, "big", ".sqt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // Emptied for each format, so that each count must appear exactly once in that export
        // alone.
        busy.Said.clear();
        const std::string file = Content.ExportRows(c.format, Dir.Path(std::string(c.name) + c.ext), nullptr);
        EXPECT_EQ(file, Dir.Path(std::string(c.name) + c.ext));
        ASSERT_FALSE(busy.Said.empty());
        EXPECT_EQ(busy.Said.front(), "Exporting to " + file + "...");
        EXPECT_EQ(std::count(busy.Said.begin(), busy.Said.end(), "Exported 10000 rows"), 1);
        EXPECT_EQ(std::count(busy.Said.begin(), busy.Said.end(), "Exported 20000 rows"), 1);
        // Without Python only this check drops out, and the rest of the case still runs. The last
        // label, row 25000, shows that the export reached the end of the table.
        if (c.format == cfCSVUTF8 && HaveTool("python3")) {
            EXPECT_EQ(RunTool("python3 -c \"import csv,sys\nr=list(csv.reader(open(sys.argv[1], newline='', "
                              "encoding='utf-8-sig')))\nprint(len(r)-1, r[-1][1])\" '" + file + "'"),
                      "25000 row 25000\n");
        }
        // Count and highest id agree at 25000, so rows are neither missing nor doubled.
        if (c.format == cfSQLite) {
            EXPECT_EQ(sqlite_test::Shell(file, "SELECT count(*), max(id) FROM big;"), "25000|25000\n");
        }
        if (c.format == cfDBF && HaveTool("python3")) {
            // dBase: the record count of the header (bytes 4..7, little-endian)
            EXPECT_EQ(RunTool("python3 -c \"import struct,sys\nprint(struct.unpack('<I', "
                              "open(sys.argv[1],'rb').read()[4:8])[0])\" '" + file + "'"),
                      "25000\n");
        }
    }
    // From here the first message passed to Chat asks for a stop. The export must end with EAbort
    // and remove the file it had begun.
    busy.StopAtCount = true;
    const std::string stopped = Dir.Path("stopped.dbf");
    EXPECT_THROW(Content.ExportRows(cfDBF, stopped, nullptr), EAbort);
    EXPECT_FALSE(std::filesystem::exists(stopped));
    EXPECT_EQ(busy.TaskDepth, 0) << "every start is stopped";
    SetBusyHandler(nullptr);
}

}  // namespace
}  // namespace tarvik
