// Dumps loaded by the servers' own shells (mariadb, psql) and tables copied through a MariaDB
// or PostgreSQL server and back; each server is started by the test on a Unix socket in a
// temporary folder.
#include "data/ADOCursor.h"
#include "data/MariaDBTestServer.h"
#include "data/MySQLCursor.h"
#include "data/PostgresTestServer.h"
#include "data/SQLConnection.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/SQLDump.h"
#include "dbmanager/TableCopy.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;
using postgres_test::TPostgresServer;

// Takes one awkward SQLite table to MariaDB, PostgreSQL and an ODBC source, by dump or by copying,
// and reads the cells back with command line shells instead of the code under test. The fixture
// builds the table anew for each test; the exporter reads it through Db, the copier through the
// file's address. Tests skip when their server is missing. The SQL below goes into a double-quoted
// shell argument, so quotes, backslashes and dollar signs are already escaped in it: three
// backslashes and a quote in the source reach sqlite3 as a plain quote.
const char* const ServerFixtureSQL =
    "CREATE TABLE odd (id INTEGER, t TEXT, b BLOB, flag BOOLEAN, f DOUBLE, d DATE, "
    "\\\"1st name\\\" TEXT, \\\"q\\\"\\\"uote\\\" TEXT);"
    "INSERT INTO odd VALUES (1, 'it''s \\\"x\\\" \\\\ back' || char(10) || 'line', X'00FF41', 1, 0.1,"
    " '2024-02-29', 'Ann', 'a');"
    "INSERT INTO odd VALUES (2, NULL, X'', 0, 1e300, '1999-12-31', NULL, NULL);"
    "INSERT INTO odd VALUES (3, 'tab' || char(9) || '\\$\\$', NULL, NULL, -0.0, NULL, 'Bob', 'z');";

class ServerDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
        Source = Dir.Path("source.db");
        RunTool(std::string("sqlite3 ") + Source + " \"" + ServerFixtureSQL + "\"");
        Db.ConnectionString = Source;
        Db.Connect();
    }
    void TearDown() override { Db.Disconnect(); }
    // Exports the table in the given dialect to a file named after it. Export's result is not
    // checked here; the tests judge the file by loading it.
    std::string Dump(const std::string& dialect) {
        TSQLExporter exporter;
        exporter.Connection = &Db;
        exporter.Settings.ApplyDialect(dialect);
        exporter.TableNames.Add("odd");
        const std::string file = Dir.Path(dialect + ".sql");
        exporter.Export(file);
        return file;
    }
    TScratchFolder Dir{"server-dump"};
    std::string Source;
    TSQLiteConnection Db{nullptr};
};

TEST_F(ServerDumpTest, MySQLDumpLoadsIntoMariaDB) {
    TMariaDBServer& server = TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    const std::string client = "mariadb --no-defaults -u root --socket=" + server.Socket;
    // The server is shared and can hold a database from earlier, so it is dropped first to start
    // from an empty one.
    RunTool(client + " -e 'DROP DATABASE IF EXISTS dump_test; CREATE DATABASE dump_test'");
    const std::string file = Dump("MySQL");
    // Standard error is joined to the output, so an empty result means the client reported no
    // error at all.
    EXPECT_EQ(RunTool(client + " dump_test < " + file + " 2>&1"), "");
    // Hex keeps tabs and line breaks in the cells from being confused with the separators of the
    // client's own output.
    const std::string cells = RunTool(
        client + " -N -B dump_test -e 'SELECT id, HEX(t), HEX(b), b IS NULL, flag, f, d, `1st name`, "
                 "`q\"uote` FROM odd ORDER BY id' 2>&1");
    // In row 1, 5C is the single backslash and 0A the line break. The 0 and 1 after the BLOB
    // column tell the empty BLOB of row 2 from the NULL of row 3. The -0.0 put in at the start is
    // expected to read as 0.
    EXPECT_EQ(cells,
              "1\t6974277320227822205C206261636B0A6C696E65\t00FF41\t0\t1\t0.1\t2024-02-29\tAnn\ta\n"
              "2\tNULL\t\t0\t0\t1e300\t1999-12-31\tNULL\tNULL\n"
              "3\t746162092424\tNULL\t1\tNULL\t0\tNULL\tBob\tz\n");
}

TEST_F(ServerDumpTest, PostgreSQLDumpLoadsIntoPostgreSQL) {
    TPostgresServer& server = TPostgresServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    server.Psql("-c 'DROP TABLE IF EXISTS odd'");
    const std::string file = Dump("PostgreSQL");
    // Without ON_ERROR_STOP psql would carry on after a failed statement.
    EXPECT_EQ(server.Psql("-v ON_ERROR_STOP=1 -f " + file), "");
    // The statement stands in single quotes for the shell, so its own literals use $$ instead.
    // Unaligned output prints NULL as nothing, which is why b IS NULL is asked for separately.
    const std::string cells = server.Psql(
        "-At -F '|' -c 'SELECT id, encode(convert_to(t, $$UTF8$$), $$hex$$), encode(b, $$hex$$), b IS NULL, flag, f, d, "
        "\"1st name\", \"q\"\"uote\" FROM odd ORDER BY id'");
    EXPECT_EQ(cells,
              "1|6974277320227822205c206261636b0a6c696e65|00ff41|f|t|0.1|2024-02-29|Ann|a\n"
              "2|||f|f|1e+300|1999-12-31||\n"
              "3|746162092424||t||0||Bob|z\n");
}

TEST_F(ServerDumpTest, CopyThroughMariaDBAndBackKeepsTheCells) {
    TMariaDBServer& server = TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    RegisterMySQLConnectionClass();
    const std::string client = "mariadb --no-defaults -u root --socket=" + server.Socket;
    RunTool(client + " -e 'DROP DATABASE IF EXISTS copy_test; CREATE DATABASE copy_test'");
    const std::string maria = "mysql://root@localhost/copy_test?socket=" + server.Socket;
    TStringList names;
    names.Add("odd");
    // The two copiers use the server from opposite sides: with SourceConnection set, the chosen
    // connection receives the table; with DestConnection set, it supplies it.
    TTableCopier there;
    there.SourceConnection = "sqlite://" + Source;
    there.ChosenConnection = maria;
    there.CopyTables(names);
    const std::string back = Dir.Path("back.db");
    TTableCopier home;
    home.ChosenConnection = maria;
    home.DestConnection = "sqlite://" + back;
    home.CopyTables(names);
    // The pooled connections are closed before the sqlite3 shell opens the files they were using.
    SQLConnections().CloseAll();
    // printf with 17 significant digits shows any change in a double, while date(d) compares the
    // day alone, so a time part picked up on the way does not count.
    const std::string query = "\"SELECT id, hex(t), hex(b), b IS NULL, flag, printf('%.17g', f), date(d), "
                              "\\\"1st name\\\" FROM odd ORDER BY id\"";
    EXPECT_EQ(RunTool("sqlite3 " + back + " " + query), RunTool("sqlite3 " + Source + " " + query));
}

// Through PostgreSQL's ODBC driver: there and back again equals the source cell for cell, and
// the PostgreSQL table dumped in that dialect loads into another database as it is.
TEST_F(ServerDumpTest, CopyThroughPostgreSQLAndBackKeepsTheCells) {
    TPostgresServer& server = TPostgresServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    RegisterADOConnectionClass();
    // Two databases on one server: the first takes the copy, the second shows that a dump of that
    // copy loads elsewhere. Both lose any table left from before.
    ASSERT_TRUE(server.EnsureDatabase("copy_test"));
    ASSERT_TRUE(server.EnsureDatabase("reload_test"));
    server.Psql("-c 'DROP TABLE IF EXISTS odd'", "copy_test");
    server.Psql("-c 'DROP TABLE IF EXISTS odd'", "reload_test");
    const std::string pg = server.Address("tarvik", "copy_test");
    TStringList names;
    names.Add("odd");
    TTableCopier there;
    there.SourceConnection = "sqlite://" + Source;
    there.ChosenConnection = pg;
    there.CopyTables(names);
    const std::string back = Dir.Path("back.db");
    TTableCopier home;
    home.ChosenConnection = pg;
    home.DestConnection = "sqlite://" + back;
    home.CopyTables(names);
    const std::string query = "\"SELECT id, hex(t), hex(b), b IS NULL, flag, printf('%.17g', f), date(d), "
                              "\\\"1st name\\\", \\\"q\\\"\\\"uote\\\" FROM odd ORDER BY id\"";
    EXPECT_EQ(RunTool("sqlite3 " + back + " " + query), RunTool("sqlite3 " + Source + " " + query));

    TSQLExporter exporter;
    exporter.Connection = SQLConnections().GetConnection(pg);
    exporter.Settings.ApplyDialect("PostgreSQL");
    exporter.TableNames.Add("odd");
    const std::string file = Dir.Path("from-pg.sql");
    exporter.Export(file);
    // The exporter's connection came from the shared pool, so it is released there once the dump
    // is written and before the pool is closed.
    TSQLConnection::Release(exporter.Connection);
    SQLConnections().CloseAll();
    EXPECT_EQ(server.Psql("-v ON_ERROR_STOP=1 -f " + file, "reload_test"), "");
    const std::string cells = "-At -F '|' -c 'SELECT id, encode(convert_to(t, $$UTF8$$), $$hex$$), encode(b, $$hex$$), "
                              "b IS NULL, flag, f, d, \"1st name\", \"q\"\"uote\" FROM odd ORDER BY id'";
    const std::string loaded = server.Psql(cells, "reload_test");
    EXPECT_EQ(loaded, server.Psql(cells, "copy_test"));
    // Equal output alone would also result if both queries failed alike. The hex of row 1's text
    // proves that real cells were compared.
    EXPECT_NE(loaded.find("6974277320227822205c206261636b0a6c696e65"), std::string::npos) << loaded;
}

TEST_F(ServerDumpTest, CopyIntoAnODBCSourceKeepsTheCells) {
    RegisterADOConnectionClass();
    TStringList names;
    names.Add("odd");
    TTableCopier copier;
    copier.SourceConnection = "sqlite://" + Source;
    copier.ChosenConnection = "ADO:///?Driver=SQLite3;Database=" + Dir.Path("odbc.db");
    // Only the copying is guarded, so a missing driver skips the test while a difference in the
    // cells still fails it.
    try {
        copier.CopyTables(names);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no ODBC driver for SQLite: " << e.what();
    }
    SQLConnections().CloseAll();
    // libsqliteodbc stores a bound empty BLOB as NULL, so emptiness is not compared here.
    const std::string query = "\"SELECT id, hex(t), hex(b), flag, printf('%.17g', f), "
                              "\\\"1st name\\\" FROM odd ORDER BY id\"";
    // SQLite's hex() gives empty text for NULL as well as for an empty BLOB, so the column can
    // stay in the query.
    EXPECT_EQ(RunTool("sqlite3 " + Dir.Path("odbc.db") + " " + query), RunTool("sqlite3 " + Source + " " + query));
}

}  // namespace
}  // namespace tarvik
