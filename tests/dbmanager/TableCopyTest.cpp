// Copying tables between connections: names, creation choices, row modes, the stop between
// tables and the errors that must not pass in silence.
#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/TableCopy.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

// Asks to stop once the first table is copied.
class TStopAfterFirstTable : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    // The base handler sees the message before the flag is set, so normal status handling still
    // runs. Aborted is the only signal sent; the copier notices it and stops. The text is compared
    // whole, so a different wording would let the copy run on to the end.
    void Chat(const std::string& msg, TMessageType msgType) override {
        TBusyHandler::Chat(msg, msgType);
        if (msg == "Imported a.") Aborted = true;
    }
};

// Asks to stop once the status has counted a given number of rows.
class TStopAtRowCount : public TBusyHandler {
public:
    // The message must be the complete status text, such as "Imported 300 rows", because Chat
    // compares for equality and not for a part of it.
    explicit TStopAtRowCount(std::string message) : FMessage(std::move(message)) {}
    using TBusyHandler::Chat;
    void Chat(const std::string& msg, TMessageType msgType) override {
        TBusyHandler::Chat(msg, msgType);
        if (msg == FMessage) Aborted = true;
    }

private:
    std::string FMessage;
};

// Each test gets its own pair of SQLite files, seeded and read back with the sqlite3 command-line
// tool. The expected cells therefore do not pass through the connection classes that the copier
// uses.
class TableCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it must
        // cope with files that were never made.
        if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
        Source = Dir.Path("source.db");
        Target = Dir.Path("target.db");
        // The seed rows hold what a copy can easily spoil: a quote in text, a blob with a zero
        // byte, a fraction, NULL in three column types and a column name with a space.
        RunTool("sqlite3 " + Source +
                " \"CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT, b BLOB, f REAL);"
                " INSERT INTO a VALUES (1, 'x''y', X'00FF', 0.1), (2, NULL, NULL, NULL);"
                " CREATE TABLE b (id INTEGER, [first name] TEXT); INSERT INTO b VALUES (5, 'q');"
                " CREATE TABLE c (id INTEGER); INSERT INTO c VALUES (7);\"");
        RunTool("sqlite3 " + Target + " \"CREATE TABLE keep (id INTEGER);\"");
    }
    // The busy handlers are locals of the tests and already gone here, so the global pointer is
    // cleared before anything else can report status. Closing the shared connections keeps the
    // next test from meeting this one's files.
    void TearDown() override {
        SetBusyHandler(nullptr);
        SQLConnections().CloseAll();
    }
    // The tool prints columns separated by a bar and ends each row with a newline, hence
    // expectations such as "2\n". The statement sits inside shell double quotes, so a double quote
    // within it needs a backslash.
    std::string Cells(const std::string& db, const std::string& sql) {
        return RunTool("sqlite3 " + db + " \"" + sql + "\"");
    }
    // Only the two addresses are set; a test that names no options relies on the defaults, which
    // create the table and insert plainly.
    TTableCopier Copier() {
        TTableCopier copier;
        copier.ChosenConnection = "sqlite://" + Source;
        copier.DestConnection = "sqlite://" + Target;
        return copier;
    }
    TScratchFolder Dir{"table-copy"};
    std::string Source, Target;
};

TEST_F(TableCopyTest, PrefixCopiesTypesNullsAndBlobs) {
    TTableCopier copier = Copier();
    copier.Options.Prefix = "old_";
    TStringList names;
    names.Add("a");
    names.Add("b");
    EXPECT_EQ(copier.CopyTables(names), 2);
    // quote() tells NULL from empty text and shows blobs as hex, while typeof(f) reveals a number
    // that arrived as text.
    const char* cells = "SELECT id, quote(name), quote(b), quote(f), typeof(f) FROM %s ORDER BY id";
    // Each call works on a fresh copy of the template, because replace changes the string and the
    // placeholder is needed again.
    auto query = [&](const std::string& table) {
        std::string sql = cells;
        return sql.replace(sql.find("%s"), 2, table);
    };
    EXPECT_EQ(Cells(Target, query("old_a")), Cells(Source, query("a")));
    EXPECT_EQ(Cells(Target, "SELECT \\\"first name\\\" FROM old_b"), "q\n");
    // After a run TableName keeps the last target name, with the prefix applied.
    EXPECT_EQ(copier.TableName, "old_b");
}

TEST_F(TableCopyTest, CreationChoicesAndErrors) {
    TStringList names;
    names.Add("a");
    {
        TTableCopier copier = Copier();
        copier.Options.Creation = ccUseExisting;
        try {
            copier.CopyTables(names);
            // FAIL records the failure and returns from the test without throwing, so the catch
            // below cannot hide it.
            FAIL() << "copied into a missing table";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Table a does not exist"), std::string::npos) << e.what();
        }
    }
    {
        TTableCopier copier = Copier();
        copier.CopyTables(names);
        // The first run made the table, so the default creation choice has to refuse the second.
        EXPECT_THROW(copier.CopyTables(names), std::exception);  // created already
        copier.Options.Creation = ccCreateMissing;
        // Ids 1 and 2 are in the target already; ignoring the duplicates leaves the count at 2.
        copier.Options.RowMode = rmInsertOrIgnore;
        copier.CopyTables(names);
        EXPECT_EQ(Cells(Target, "SELECT count(*) FROM a"), "2\n");
        // Recreating discards the old rows first, so a plain insert of the same ids meets no
        // duplicates and the count is 2 again.
        copier.Options.Creation = ccRecreate;
        copier.Options.RowMode = rmInsert;
        copier.CopyTables(names);
        EXPECT_EQ(Cells(Target, "SELECT count(*) FROM a"), "2\n");
    }
    {
        TTableCopier copier = Copier();
        // SQLite creates a missing file but not a missing folder, so this source cannot be opened,
        // and that must surface as an exception.
        copier.ChosenConnection = "sqlite://" + Dir.Path("missing/none.db");
        EXPECT_THROW(copier.CopyTables(names), std::exception);
    }
}

TEST_F(TableCopyTest, RowModesAndNameOptions) {
    // Id 1 is in both files, id 2 only in the source and id 3 only in the target, so each row mode
    // leaves a different result.
    RunTool("sqlite3 " + Target +
            " \"CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT, b BLOB, f REAL);"
            " INSERT INTO a VALUES (1, 'old', NULL, 9), (3, 'other', NULL, 3);\"");
    TStringList names;
    names.Add("a");
    TTableCopier copier = Copier();
    copier.Options.Creation = ccUseExisting;
    // Row 1 takes the source's values, row 2 is not added and row 3 stays as it was.
    copier.Options.RowMode = rmUpdateOnly;
    copier.CopyTables(names);
    EXPECT_EQ(Cells(Target, "SELECT id, name, f FROM a ORDER BY id"), "1|x'y|0.1\n3|other|3.0\n");
    // Now row 2 is added as well, giving ids 1, 2 and 3.
    copier.Options.RowMode = rmInsertOrReplace;
    copier.CopyTables(names);
    EXPECT_EQ(Cells(Target, "SELECT count(*) FROM a"), "3\n");
    // Emptying first removes id 3 and makes room for plain inserts, so just the source's ids 1 and
    // 2 remain.
    copier.Options.EmptyTables = true;
    copier.Options.RowMode = rmInsert;
    copier.CopyTables(names);
    EXPECT_EQ(Cells(Target, "SELECT group_concat(id) FROM a"), "1,2\n");

    struct Case {
        TCopyNameCase nameCase;
        TCopySpaces spaces;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {ncSame, spKeep, "First name"},
        {ncLower, spUnderscore, "first_name"},
        {ncUpper, spRemove, "FIRSTNAME"},
        {ncCamel, spRemove, "FirstName"},
    };
    for (const Case& c : cases) EXPECT_EQ(CopyTargetName("First name", c.nameCase, c.spaces), c.expected);
}

TEST_F(TableCopyTest, StopAfterTheFirstOfThreeLeavesTheOthersUntouched) {
    TStopAfterFirstTable busy;
    SetBusyHandler(&busy);
    TTableCopier copier = Copier();
    TStringList names;
    names.Add("a");
    names.Add("b");
    names.Add("c");
    // The result counts finished tables: the stop arrives after a, and b and c are not even
    // created in the target.
    EXPECT_EQ(copier.CopyTables(names), 1);
    EXPECT_EQ(Cells(Target, "SELECT name FROM sqlite_master ORDER BY name"), "a\nkeep\n");
    EXPECT_EQ(Cells(Target, "SELECT count(*) FROM a"), "2\n");
}

// Asks to stop, or raises, once the status has counted a given number of rows.
class TRaiseAtRowCount : public TBusyHandler {
public:
    using TBusyHandler::Chat;
    void Chat(const std::string& msg, TMessageType msgType) override {
        TBusyHandler::Chat(msg, msgType);
        // The exception leaves through the status call in the middle of the copy: 50 of 300 rows
        // are counted, so work is pending that has to be undone.
        if (msg == "Imported 50 rows") throw std::runtime_error("disk gone");
    }
};

// Between two SQLite files the target reads the source's file itself; when it cannot attach it
// (here: the target is inside a transaction) the rows go through bound statements. Both give
// the same cells, and an error raised while rows move reaches the caller with nothing written.
TEST_F(TableCopyTest, AttachedAndBoundCopiesWriteTheSameCells) {
    // Column [v 1] has no declared type, so SQLite stores each value as given. The remainder by 6
    // picks the kind: row 5 holds the integer -5, row 6 holds NULL.
    RunTool("sqlite3 " + Source +
            " \"CREATE TABLE m (id INTEGER PRIMARY KEY, [v 1], w TEXT);"
            " WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 300)"
            " INSERT INTO m SELECT i, CASE i % 6 WHEN 0 THEN NULL WHEN 1 THEN i * 0.1 WHEN 2 THEN X''"
            " WHEN 3 THEN X'00FF' WHEN 4 THEN '' ELSE -i END, 'it''s ' || i FROM r;\"");
    TStringList names;
    names.Add("m");
    {
        TTableCopier copier = Copier();
        copier.Options.Prefix = "att_";
        EXPECT_EQ(copier.CopyTables(names), 1);
    }
    {
        TSQLConnection* held = SQLConnections().GetConnection("sqlite://" + Target);
        ASSERT_NE(held, nullptr);
        held->Start();
        TTableCopier copier = Copier();
        copier.Options.Prefix = "bat_";
        EXPECT_EQ(copier.CopyTables(names), 1);
        // The commit must come before the cells are read, since the sqlite3 tool is another
        // process and sees only committed rows.
        held->Commit();
        TSQLConnection::Release(held);
    }
    const std::string cells = "SELECT id, typeof([v 1]), quote([v 1]), w FROM %s ORDER BY id";
    auto query = [&](const std::string& table) {
        std::string sql = cells;
        return sql.replace(sql.find("%s"), 2, table);
    };
    // Both copies are compared with the source, not just with each other, so a mistake common to
    // both ways would still show.
    const std::string expected = Cells(Source, query("m"));
    EXPECT_EQ(Cells(Target, query("att_m")), expected);
    EXPECT_EQ(Cells(Target, query("bat_m")), expected);
    // The source's file is no longer attached to the target once the copy ended.
    TSQLConnection* target = SQLConnections().GetConnection("sqlite://" + Target);
    ASSERT_NE(target, nullptr);
    std::unique_ptr<TSQLCursor> schemas =
        target->GetCursor("SELECT count(*) FROM pragma_database_list WHERE name NOT IN ('main', 'temp')");
    ASSERT_TRUE(schemas->Fetch());
    EXPECT_EQ(schemas->GetInt64(0), 0);
    // The cursor goes before its connection is released, as its statement belongs to that
    // connection.
    schemas.reset();
    TSQLConnection::Release(target);

    TRaiseAtRowCount busy;
    SetBusyHandler(&busy);
    TTableCopier copier = Copier();
    copier.Options.Prefix = "err_";
    try {
        copier.CopyTables(names);
        FAIL() << "the error was swallowed";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "disk gone");
    }
    // The name is looked up in sqlite_master, so the creation of the table must be undone too, not
    // just its rows.
    EXPECT_EQ(Cells(Target, "SELECT count(*) FROM sqlite_master WHERE name = 'err_m'"), "0\n");
}

// Rows between two SQLite files go several to a statement: whole batches, the last partial one
// and a stop in the middle of a batch must all write exactly the rows read, value for value.
TEST_F(TableCopyTest, ManyRowsKeepEveryValueAcrossBatches) {
    // The remainder by 9 picks the kind of value. Row 8 holds 9223372036854775799, which a detour
    // through a double would round, and 1e300 tests large exponents.
    RunTool("sqlite3 " + Source +
            " \"CREATE TABLE m (id INTEGER PRIMARY KEY, v);"
            " WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 600)"
            " INSERT INTO m SELECT i, CASE i % 9 WHEN 0 THEN NULL WHEN 1 THEN i * 0.1 WHEN 2 THEN 'it''s ' || i"
            " WHEN 3 THEN X'' WHEN 4 THEN X'00FF' WHEN 5 THEN '' WHEN 6 THEN -i WHEN 7 THEN 1e300"
            " ELSE 9223372036854775807 - i END FROM r;\"");
    const std::string cells = "SELECT id, typeof(v), quote(v) FROM m ORDER BY id";
    TStringList names;
    names.Add("m");
    {
        TTableCopier copier = Copier();
        EXPECT_EQ(copier.CopyTables(names), 1);
        EXPECT_EQ(Cells(Target, cells), Cells(Source, cells));
    }
    {
        // Duplicates of the target's rows fall inside the batches; the target's own rows stay.
        RunTool("sqlite3 " + Target + " \"DELETE FROM m WHERE id % 3 = 0; UPDATE m SET v = 'mine';\"");
        TTableCopier copier = Copier();
        copier.Options.Creation = ccUseExisting;
        copier.Options.RowMode = rmInsertOrIgnore;
        copier.CopyTables(names);
        // Of 600 rows the 200 with ids divisible by 3 were deleted and the other 400 marked
        // 'mine'. The copy restores the 200 and skips the 400, so two of each three source rows
        // are duplicates.
        EXPECT_EQ(Cells(Target, "SELECT count(*), sum(v = 'mine') FROM m"), "600|400\n");
        // Row 3 was among the deleted ones; 3 % 9 is 3, so the source gives it an empty blob.
        EXPECT_EQ(Cells(Target, "SELECT quote(v) FROM m WHERE id = 3"), "X''\n");
    }
    {
        TStopAtRowCount busy("Imported 300 rows");
        SetBusyHandler(&busy);
        TTableCopier copier = Copier();
        copier.Options.Prefix = "part_";
        copier.CopyTables(names);
        // Count and highest id are both 300, so the rows are 1 to 300 without a gap or surplus.
        // Unlike an error, a requested stop keeps what was written.
        EXPECT_EQ(Cells(Target, "SELECT count(*), max(id) FROM part_m"), "300|300\n");
    }
}

}  // namespace
}  // namespace tarvik
