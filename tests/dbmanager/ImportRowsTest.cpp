// Importing the rows of a query into a table: matching and inserting, creation from an empty
// source, the control rules of the "Actions" page, and the rollback of a failing import.
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/ImportRows.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Runs an import of query rows against a scratch SQLite file and reads the outcome back with the
// sqlite3 shell. SetUp builds the tables, connects, and hands the connection and target table to
// Logic. A test then makes the choices the page would offer and calls Import, which opens a cursor
// on the query and passes it to DoImport. The choices must be made before Import.
class ImportRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp before Connect, yet gtest still runs TearDown, so Disconnect is
        // then called on a connection that was not opened.
        if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
        DbFile = Dir.Path("rows.db");
        // Two target rows share k = 2, so one source row can update both; source key 3 has no
        // partner and shows what happens to unmatched rows.
        RunTool("sqlite3 " + DbFile +
                " \"CREATE TABLE target (k INTEGER, v TEXT); INSERT INTO target VALUES (1, 'one'), (2, 'two'), (2, 'deux');"
                " CREATE TABLE src (key INTEGER, v TEXT, extra REAL);"
                " INSERT INTO src VALUES (2, 'TWO', 0.5), (3, 'THREE', 1.5);\"");
        Db.ConnectionString = DbFile;
        Db.Connect();
        Logic.Connection = &Db;
        Logic.SetSQLTable(Db.Tables().Find("target"));
    }
    void TearDown() override { Db.Disconnect(); }
    std::string Cells(const std::string& sql) { return RunTool("sqlite3 " + DbFile + " \"" + sql + "\""); }
    int64_t Import(const std::string& sql) {
        std::unique_ptr<TSQLCursor> cursor = Db.GetCursor(sql);
        return Logic.DoImport(*cursor);
    }
    TScratchFolder Dir{"import-rows"};
    std::string DbFile;
    TSQLiteConnection Db{nullptr};
    TImportRowsLogic Logic;
};

TEST_F(ImportRowsTest, MatchingUpdatesAndInsertsOnlyUnmatchedRows) {
    Logic.RefreshActions("", {"key", "v", "extra"});
    EXPECT_FALSE(Logic.CreateTable);
    EXPECT_EQ(Logic.AddedColumns, (std::vector<std::string>{"key", "extra"}));
    Logic.MatchExisting = "k";
    Logic.ChooseSource("key");
    EXPECT_TRUE(Logic.Matching);
    EXPECT_EQ(Logic.InsertCaption(), "Insert unmatched rows");
    // As the matching column, "key" finds rows and is no longer listed for adding; "extra" still
    // is.
    EXPECT_EQ(Logic.AddedColumns, (std::vector<std::string>{"extra"}));
    Logic.InsertRows = false;
    // The key column of the source is not in the target: the update finds rows by "k".
    EXPECT_EQ(Import("SELECT key, v, extra FROM src"), 2);
    // Row 1 has no match and gets NULL in the added column. Source row 3 has none either and is
    // dropped, as InsertRows is off.
    EXPECT_EQ(Cells("SELECT k, v, extra FROM target ORDER BY rowid"), "1|one|\n2|TWO|0.5\n2|TWO|0.5\n");
}

TEST_F(ImportRowsTest, ARowThatUpdatesTwoIsNotInserted) {
    Logic.RefreshActions("", {"k", "v", "extra"});
    Logic.MatchExisting = "k";
    Logic.ChooseSource("k");
    ASSERT_TRUE(Logic.InsertRows);
    // Three target rows are written, two updated and one inserted, yet the result is 2: it counts
    // source rows.
    EXPECT_EQ(Import("SELECT key AS k, v, extra FROM src"), 2);
    EXPECT_EQ(Cells("SELECT k, v, extra FROM target ORDER BY rowid"), "1|one|\n2|TWO|0.5\n2|TWO|0.5\n3|THREE|1.5\n");
}

TEST_F(ImportRowsTest, EmptySourceStillCreatesTheTableAndAddsColumns) {
    Logic.RefreshActions("src", {"key", "v", "extra"});
    EXPECT_TRUE(Logic.CreateTable);  // a chosen source table names a new table
    EXPECT_FALSE(Logic.EmptyEnabled);
    Logic.NameEdited("copy of src");
    // WHERE 0 yields no rows, but the cursor still has its column names, enough to create the
    // table.
    EXPECT_EQ(Import("SELECT * FROM src WHERE 0"), 0);
    EXPECT_EQ(Cells("SELECT name FROM pragma_table_info('copy of src')"), "key\nv\nextra\n");
    EXPECT_EQ(Logic.SQLTable()->TableName, "copy of src");

    Logic.SetSQLTable(Db.Tables().Find("target"));
    Logic.NameEdited("");
    EXPECT_FALSE(Logic.CreateTable);
    EXPECT_EQ(Import("SELECT key, v, extra FROM src WHERE 0"), 0);
    EXPECT_EQ(Cells("SELECT name FROM pragma_table_info('target')"), "k\nv\nkey\nextra\n");
}

TEST_F(ImportRowsTest, ControlRulesAndRollback) {
    Logic.ChooseSource("key");
    EXPECT_TRUE(Logic.Matching);
    // Emptying the target leaves nothing to match, so this turns matching off and disables it.
    Logic.SetEmptyTable(true);
    EXPECT_FALSE(Logic.Matching);
    EXPECT_FALSE(Logic.MatchingEnabled);
    EXPECT_TRUE(Logic.InsertRows);
    Logic.SetEmptyTable(false);
    EXPECT_TRUE(Logic.MatchingEnabled);
    Logic.SetCreateTable(true);
    EXPECT_FALSE(Logic.EmptyEnabled);
    EXPECT_FALSE(Logic.AddedVisible);
    EXPECT_FALSE(Logic.CanImport());
    Logic.SetCreateTable(false);
    EXPECT_TRUE(Logic.AddedVisible);

    // Emptied, then a row fails: the table keeps its rows.
    Db.Execute("CREATE TABLE strict (k INTEGER NOT NULL)");
    Db.Execute("INSERT INTO strict VALUES (9)");
    Logic.SetSQLTable(Db.Tables().Find("strict"));
    Logic.SetEmptyTable(true);
    // The first row fits and the second breaks NOT NULL. Finding just the 9 afterwards shows that
    // both the emptying and the insert of 1 were undone.
    EXPECT_THROW(Import("SELECT 1 AS k UNION ALL SELECT NULL"), std::exception);
    EXPECT_EQ(Cells("SELECT k FROM strict"), "9\n");
}

}  // namespace
}  // namespace tarvik
