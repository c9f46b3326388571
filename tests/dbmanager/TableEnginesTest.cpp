// The table content editor and the restructure dialog on every engine: SQLite, MariaDB and
// PostgreSQL (servers of the test program's own on Unix sockets; PostgreSQL through its ODBC
// driver) and an ODBC source through libsqliteodbc.
#include "data/ADOCursor.h"
#include "data/MariaDBTestServer.h"
#include "data/MySQLCursor.h"
#include "data/PostgresTestServer.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/RowEditor.h"
#include "dbmanager/TableContent.h"
#include "dbmanager/TableStructure.h"
#include "platform/os/UIServices.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;
using postgres_test::TPostgresServer;

// Name picks the branch in SetUp and also becomes the end of the test's name, so it may hold only
// letters, digits and underscores.
struct TTableEngine {
    const char* Name;
};

// Each test starts from a newly built pages table of 1000 rows on one engine. Db is borrowed from
// Pool, which belongs to the fixture and is closed at the end of TearDown.
class TableEngines : public ::testing::TestWithParam<TTableEngine> {
protected:
    void SetUp() override {
        const std::string name = GetParam().Name;
        if (name == "sqlite") {
            Connection = "sqlite://" + Scratch.Path("engines.db");
        } else {
            RegisterMySQLConnectionClass();
            RegisterADOConnectionClass();
            if (name == "mariadb") {
                TMariaDBServer& server = TMariaDBServer::Shared();
                // A server that could not be provided leaves its reason in Problem, and the
                // engine's tests are then skipped instead of failing.
                if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
                static bool prepared = false;
                if (!prepared) {
                    // The first connection goes to the mysql database because tables_test may not
                    // exist yet. A pool of its own keeps this connection apart from the one under
                    // test, and the static flag limits the work to once per process.
                    TSQLConnections admin;
                    admin.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket)
                        ->Execute("CREATE DATABASE IF NOT EXISTS tables_test");
                    admin.CloseAll();
                    prepared = true;
                }
                Connection = "mysql://root@localhost/tables_test?socket=" + server.Socket;
            } else if (name == "postgresql") {
                TPostgresServer& server = TPostgresServer::Shared();
                if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
                // The static is set once per process, so a failed attempt is not repeated and
                // fails the later PostgreSQL tests too.
                static const bool prepared = server.EnsureDatabase("tables_test");
                ASSERT_TRUE(prepared);
                Connection = server.Address("tarvik", "tables_test");
            } else {
                Connection = "ADO:///?Driver=SQLite3;Database=" + Scratch.Path("odbc.db");
            }
        }
        Db = Pool.GetConnection(Connection);
        ASSERT_NE(Db, nullptr);
        // An error from the drop is ignored because there may be no table to remove. If an old one
        // does survive, the CREATE below fails and reports it.
        try {
            Db->Execute("DROP TABLE IF EXISTS pages");
        } catch (const std::exception&) {
        }
        Db->Execute("CREATE TABLE pages (id INTEGER PRIMARY KEY, name VARCHAR(40), n INTEGER)");
        // One transaction spans the 1000 inserts, which spares a commit for each row.
        Db->Start(true);
        // The tests count on these values: row 7 is named "it's" to try quoting, and n is the last
        // digit of the id, so each digit matches 100 rows.
        for (int i = 1; i <= 1000; ++i)
            Db->Execute("INSERT INTO pages VALUES (?, ?, ?)",
                        {TConstArg(i), TConstArg(i == 7 ? std::string("it's") : "p" + std::to_string(i)), TConstArg(i % 10)});
        Db->Commit();
        // The table was made by plain SQL, so the connection's table list must be read anew before
        // Tables().Find can be relied on.
        Db->InvalidateTables();
        SetUIServices(&Script);
    }
    void TearDown() override {
        SetUIServices(nullptr);
        // Db is still null when SetUp skipped or failed before connecting. The drop matters on the
        // servers, whose database outlives the test.
        if (Db) {
            Db->InvalidateTables();
            Db->Execute("DROP TABLE IF EXISTS pages");
        }
        Pool.CloseAll();
    }
    // True for the libsqliteodbc source alone; PostgreSQL also runs over ODBC but follows the
    // ordinary expectations.
    bool Ado() const { return std::string(GetParam().Name) == "odbc"; }

    TScratchFolder Scratch{"table-engines"};
    TSQLConnections Pool;
    std::string Connection;
    TSQLConnection* Db = nullptr;
    TScriptedUIServices Script;
};

TEST_P(TableEngines, ContentStatementPageSortAndFilters) {
    TTableContent content;
    content.SQLConnection = Db;
    content.TableName = "pages";
    struct Case {
        std::string filter, order;
        // A limit of 0 leaves the clause out.
        int limit;
        std::string tail;
    } cases[] = {
        {"", "", 0, ""},
        {"n = 3", "", 100, " WHERE n = 3 LIMIT 100"},
        {"", Db->QuoteIdent("name") + " DESC", 1000, " ORDER BY " + Db->QuoteIdent("name") + " DESC LIMIT 1000"},
    };
    for (const Case& c : cases) {
        content.FilterText = c.filter;
        content.OrderBy = c.order;
        std::string tail = c.tail;
        // The ODBC source gets no limit clause, so " WHERE n = 3 LIMIT 100" is cut to " WHERE n =
        // 3" before comparing.
        if (Ado() && tail.find(" LIMIT") != std::string::npos) tail.erase(tail.find(" LIMIT"));  // no limit clause
        EXPECT_EQ(content.GetContentSQL(c.limit), "SELECT * FROM " + Db->QuoteIdent("pages") + tail);
    }
    content.FilterText.clear();
    content.OrderBy.clear();
    content.LoadTableContent(Db, "pages", "", "");
    EXPECT_EQ(content.RowCount(), 1000);
    EXPECT_EQ(content.Status, " pages limited to 1000 rows");
    // The second click on id reverses the order and puts 1000 on top; sorted as text, 999 would be
    // there. The third click brings 1 back, which the next step needs.
    content.HeaderClick(0);
    content.HeaderClick(0);
    EXPECT_EQ(content.CellText(0, 0), "1000");
    content.HeaderClick(0);
    EXPECT_EQ(content.CellText(0, 0), "1");

    // With ids ascending from 1, row 6 is id 7, so the condition has to carry the quote in "it's"
    // correctly to find exactly one row.
    const std::string quoted = content.FilterCondition(6, 1);
    content.FilterTo(quoted);
    ASSERT_EQ(content.RowCount(), 1);
    EXPECT_EQ(content.CellText(0, 0), "7");

    content.FilterTo("n = 5");
    ASSERT_EQ(content.RowCount(), 100);
    // The answer is queued first because DeleteRows asks for confirmation. Rows 98 and 99 are the
    // last of the 100 with n = 5, so the row to focus afterwards is 97, the new last one.
    Script.AnswerMessage(mrYes);
    EXPECT_EQ(content.DeleteRows({98, 99}), 97);
    EXPECT_EQ(content.RowCount(), 98);
    int64_t left = 0;
    // Counting in the database goes past the filter: 1000 less the two deleted rows is 998.
    Db->SelectInt64("SELECT COUNT(*) FROM pages", left);
    EXPECT_EQ(left, 998);
}

TEST_P(TableEngines, RestructureKeepsTheRows) {
    TSQLTable* table = Db->Tables().Find("pages");
    ASSERT_NE(table, nullptr);
    table->BeginAlter();
    TRestructureLogic r(*table);
    r.LoadColumns();
    // Columns count from 0, so this is n. Update applies the edited name to the selected column,
    // whereas Add further down makes a new column from the edited values.
    r.Select({2});
    r.EditName("num");
    r.Update();
    r.EditName("extra");
    r.EditType(2);
    r.Add();
    if (Ado()) {
        // This description renames through SELECT INTO, which the SQLite driver refuses: the
        // failed run must leave the table as it was.
        EXPECT_ANY_THROW(r.Execute());
        int64_t count = 0;
        // The query uses the old name n, so it fails if the rename took hold, and the count shows
        // that the values survived.
        Db->SelectInt64("SELECT COUNT(*) FROM pages WHERE n IS NOT NULL", count);
        EXPECT_EQ(count, 1000);
        return;
    }
    r.Execute();
    auto rows = Db->GetSQLResult("SELECT id, name, num, extra FROM pages WHERE id=7", -1);
    ASSERT_EQ(rows->RowCount, 1);
    EXPECT_EQ(rows->GetText(0, 1), "it's");
    // Row 7 had n = 7; the value must follow the column to its new name, while the added column
    // starts as NULL.
    EXPECT_EQ(rows->GetText(0, 2), "7");
    EXPECT_TRUE(rows->IsNull(0, 3));
    rows.reset();

    // The table is looked up again, as the description used for the first restructure is out of
    // date once its columns have changed.
    table = Db->Tables().Find("pages");
    table->BeginAlter();
    TRestructureLogic drop(*table);
    drop.LoadColumns();
    // The columns are now id, name, num and extra, so index 3 is the one just added.
    drop.Select({3});
    drop.Remove();
    drop.Execute();
    auto left = Db->GetSQLResult("SELECT * FROM pages WHERE id=7", -1);
    ASSERT_EQ(left->ColumnCount(), 3);
    EXPECT_EQ(left->GetText(0, 2), "7");
}

// A minimal grid for the row editor: the focused row is also the whole selection, and column 1 is
// the name in the queries used here.
class TOneRowGrid final : public IRowEditorGrid {
public:
    int64_t Focused = 0;
    std::vector<int64_t> SelectedRows() const override { return {Focused}; }
    int FocusedColumn() const override { return 1; }
    int64_t FocusedRow() const override { return Focused; }
    void FocusRow(int64_t Row, bool) override { Focused = Row; }
};

TEST_P(TableEngines, RowEditorInsertsAndUpdatesAndPasteWrites) {
    {
        // No id exceeds 5000 yet, so the result has columns but no rows, and the insert has to
        // work from an empty result.
        auto rows = Db->GetSQLResult("SELECT id, name, n FROM pages WHERE id > 5000", -1);
        TOneRowGrid grid;
        TEditRowsLogic insert(*rows, &grid, true);
        insert.Open();
        insert.EditText(0, "5001");
        insert.EditText(1, "new 'one'");
        insert.EditText(2, "42");
        insert.Save();
    }
    {
        auto rows = Db->GetSQLResult("SELECT id, name, n FROM pages WHERE id IN (3, 5001) ORDER BY id", -1);
        ASSERT_EQ(rows->RowCount, 2);
        EXPECT_EQ(rows->GetText(1, 1), "new 'one'");
        TOneRowGrid grid;
        // Passing false edits existing rows. The grid's focus starts at 0, which is id 3 in this
        // ordering, so "third" goes there and not to 5001.
        TEditRowsLogic update(*rows, &grid, false);
        update.Open();
        update.EditText(1, "third");
        update.Save();
    }
    TTableContent content;
    content.SQLConnection = Db;
    content.TableName = "pages";
    content.LoadTableContent(Db, "pages", "", "");
    content.FilterTo("id <= 4");
    ASSERT_EQ(content.RowCount(), 4);
    // Without a sort the order is up to the engine; PostgreSQL, for one, may return the updated
    // row 3 last. The paste below addresses rows by position, so ids must ascend first.
    content.HeaderClick(0);
    ASSERT_EQ(content.CellText(0, 0), "1");
    // Rows 0 and 1 are ids 1 and 2, and the value goes into column 1, the name.
    content.PasteValue("pasted", 1, {0, 1});
    auto rows = Db->GetSQLResult("SELECT name FROM pages WHERE id IN (1, 2, 3, 5001) ORDER BY id", -1);
    ASSERT_EQ(rows->RowCount, 4);
    std::vector<std::string> names;
    for (int64_t r = 0; r < rows->RowCount; ++r) names.push_back(rows->GetText(r, 0));
    // One read checks three ways of writing: the paste in 1 and 2, the update in 3 and the insert
    // in 5001.
    EXPECT_EQ(names, (std::vector<std::string>{"pasted", "pasted", "third", "new 'one'"}));
}

// The generator ends each test's name with its engine, so a failure or a filter names the engine
// instead of a number.
INSTANTIATE_TEST_SUITE_P(Engines, TableEngines,
                         ::testing::Values(TTableEngine{"sqlite"}, TTableEngine{"mariadb"}, TTableEngine{"odbc"},
                                           TTableEngine{"postgresql"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace tarvik
