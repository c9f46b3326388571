/*
 * Checks the ODBC side of the SQL layer in three steps: text work that needs no server (splitting
 * scripts, type names, driver strings, failure messages), one suite run alike through the SQLite,
 * MariaDB and PostgreSQL drivers, and a suite for PostgreSQL alone. The fixtures build an address,
 * the tests ask their own pool for a connection to it, and TearDown closes that pool. The servers
 * are shared, and a test is skipped when its server reports a problem. Databases, roles and tables
 * on them outlast a single test, which is why tests drop leftovers before they create a table.
 */
#include "data/ADOCursor.h"

#include "MariaDBTestServer.h"
#include "PostgresTestServer.h"
#include "SQLiteTestSupport.h"
#include "data/ConnectionString.h"
#include "data/SQLConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;
using postgres_test::TPostgresServer;

// Scripts write names in double quotes; the split swaps these for the driver's Open and Close
// marks and cuts at semicolons outside quoted text. Strings, quoted names, E'' strings and
// dollar-quoted bodies all count as quoted text. The closing semicolon and the blanks after it are
// dropped, so a script ending in a semicolon, blanks and a line end gives one statement and no
// empty second one.
TEST(ADOStatements, ScriptsSplitAndNamesTakeTheDriversQuotes) {
    struct Case {
        const char* Script;
        const char* Open;
        const char* Close;
        std::vector<std::string> Statements;
    };
    // In "we""ird" the doubled quote stands for one, and it is written singly once other marks
    // enclose the name. In E'it\'s; \\' the backslash escapes the next character, while in the
    // plain 'a\' it is an ordinary character and the string ends at the quote after it. The dollar
    // in a$b belongs to the name and opens no body.
    const std::vector<Case> cases = {
        {"CREATE TABLE \"t\" (\"a\" INTEGER);\r\nINSERT INTO \"t\" VALUES (1);", "[", "]",
         {"CREATE TABLE [t] ([a] INTEGER)", "INSERT INTO [t] VALUES (1)"}},
        {"SELECT \"a\".\"b\" FROM x", "[", "]", {"SELECT [a].[b] FROM x"}},
        {"SELECT 'say \"hi\"; ok' FROM \"t\"", "`", "`", {"SELECT 'say \"hi\"; ok' FROM `t`"}},
        {"SELECT 1;  \r\n ", "\"", "\"", {"SELECT 1"}},
        {"SELECT \"we\"\"ird\" FROM t", "`", "`", {"SELECT `we\"ird` FROM t"}},
        {"SELECT \"a;b\" FROM t; SELECT 2", "\"", "\"", {"SELECT \"a;b\" FROM t", "SELECT 2"}},
        {"UPDATE t SET a=? WHERE b='?'", "\"", "\"", {"UPDATE t SET a=? WHERE b='?'"}},
        {"INSERT INTO t VALUES (E'it\\'s; \\\\'); SELECT 'a\\'", "\"", "\"",
         {"INSERT INTO t VALUES (E'it\\'s; \\\\')", "SELECT 'a\\'"}},
        {"DO $$BEGIN PERFORM 1; END$$; SELECT $t$;$t$, a$b FROM t", "\"", "\"",
         {"DO $$BEGIN PERFORM 1; END$$", "SELECT $t$;$t$, a$b FROM t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(SplitADOStatements(c.Script, c.Open, c.Close), c.Statements);
    }
}

// The object is never given an address: changing Provider is enough to change the texts.
TEST(ADOTypes, TypeTextsFollowTheProvider) {
    TADOConnection c(nullptr);
    struct Case {
        TADOProvider Provider;
        int Type, P, S;
        const char* Text;
    };
    // P is the length or precision and S the scale. For type 202 a length of 0 or one as large as
    // 9000 leaves the parentheses out, while ANSI VARCHAR falls back to 255 and DECIMAL to (18,0).
    // A number without a text, such as 999, gives an empty string and no exception.
    const std::vector<Case> cases = {
        {apMSSQL, 202, 50, 0, "ntext(50)"}, {apMSSQL, 202, 0, 0, "ntext"},     {apMSSQL, 202, 9000, 0, "ntext"},
        {apMSSQL, 3, 0, 0, "int"},          {apANSISQL, 200, 0, 0, "VARCHAR(255)"},
        {apANSISQL, 14, 0, 0, "DECIMAL(18,0)"}, {apANSISQL, 131, 12, 3, "NUMERIC(12,3)"},
        {apMSAccess, 205, 0, 0, "IMAGE"},   {apANSISQL, 205, 0, 0, "BLOB"},    {apANSISQL, 999, 0, 0, ""},
    };
    for (const Case& k : cases) {
        c.Provider = k.Provider;
        EXPECT_EQ(c.GetDeclaredType(k.Type, k.P, k.S), k.Text) << k.Type << "/" << k.P;
    }
    // GetDataTypeString starts from a column type and not from a type number, and it has its own
    // default lengths: an ANSI text of length 0 becomes VARCHAR(50) here, against the VARCHAR(255)
    // of GetDeclaredType above.
    c.Provider = apMSAccess;
    EXPECT_EQ(c.GetDataTypeString(ctText, 0), "TEXT");
    EXPECT_EQ(c.GetDataTypeString(ctText, 40), "TEXT(40)");
    c.Provider = apANSISQL;
    EXPECT_EQ(c.GetDataTypeString(ctText, 0), "VARCHAR(50)");
    TStringList all;
    // ctUnknown names no single type and fills the list with 20 texts for this provider, so a type
    // text added there changes the sum below.
    c.GetDataTypeStrings(ctUnknown, all);
    EXPECT_EQ(all.Count(), 5 + 5 + 7 + 1 + 1 + 1);
    EXPECT_TRUE(c.IsReservedWord("yesno"));
    EXPECT_FALSE(c.IsReservedWord("tarvik"));
    EXPECT_TRUE(c.IsDefaultKW("current_date"));
    // The driver's SQL type becomes a column type in two steps, by way of the ADO type number, so
    // both tables must agree on that number.
    EXPECT_EQ(ColumnTypeFromAdoType(AdoTypeFromSQLType(SQL_BIGINT)), ctInteger);
    EXPECT_EQ(ColumnTypeFromAdoType(AdoTypeFromSQLType(SQL_LONGVARBINARY)), ctBLOB);
    // A sequence name that carries further SQL must throw and not be placed in a statement.
    EXPECT_THROW(c.GetNextVal("x FROM t; DROP TABLE y"), ESQLException);
}

// Without a port the string gets 5432, and a socket option takes the host's place as Servername. A
// semicolon separates settings in an ODBC string, so a database name or socket holding one would
// begin a setting of its own and is refused. Options outside the known set, such as pwd or
// ConnSettings, are refused too.
TEST(ADOPostgreSQL, AddressesBecomeDriverStringsWithOnlyKnownOptions) {
    struct Case {
        const char* Address;
        const char* Odbc;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"pgsql://ann@db.example.org:5433/gis",
         "Driver={PostgreSQL Unicode};Servername=db.example.org;Port=5433;Database=gis;UID=ann"},
        {"pgsql://ann@localhost/gis?socket=/run/pg&schema=roads&sslmode=require",
         "Driver={PostgreSQL Unicode};Servername=/run/pg;Port=5432;Database=gis;UID=ann;SSLmode=require"},
        {"pgsql://ann@h/gis?driver=PostgreSQL ANSI", "Driver={PostgreSQL ANSI};Servername=h;Port=5432;Database=gis"},
        {"pgsql://ann@h/we;ird", ""},
        {"pgsql://ann@h/gis?socket=/x;ConnSettings=DROP TABLE t", ""},
        {"pgsql://ann@h/gis?ConnSettings=DROP TABLE t", ""},
        {"pgsql://ann@h/gis?pwd=x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        const TConnectionStringParts parts = ParseConnectionString(c.Address);
        if (!*c.Odbc) {
            EXPECT_THROW(PgSQLConnectString(parts), EDBException);
            continue;
        }
        const std::string odbc = PgSQLConnectString(parts);
        // Only the beginning is compared, as fixed settings follow it. Two of these make psqlODBC
        // report BOOLEAN as a bit and not as a character type, and BYTEA as long binary; the
        // column types expected of the kinds table further down rest on them.
        EXPECT_EQ(odbc.substr(0, std::string(c.Odbc).size()), c.Odbc) << odbc;
        EXPECT_NE(odbc.find(";BoolsAsChar=0;ByteaAsLongVarBinary=1"), std::string::npos);
    }
    // The schema never shows in the driver string's expected beginning; it is read from the
    // options on its own, and is empty when not given.
    EXPECT_EQ(PgSQLSchemaOption("socket=/x&schema=roads"), "roads");
    EXPECT_EQ(PgSQLSchemaOption("socket=/x"), "");
}

// The state alone does not settle the cause: 08001 stands for a refused log-on, a missing database
// and an unreachable server alike, so the driver's words are looked at too. A pair that fits no
// case gives an empty text; otherwise the driver's words are kept after the plain sentence.
TEST(ADOPostgreSQL, ConnectFailuresAreToldPlainly) {
    struct Case {
        const char *State, *Words, *Told;
    };
    const std::vector<Case> cases = {
        {"08001", "FATAL:  password authentication failed for user \"ann\"", "The server refused the log-on of user \"ann\""},
        {"08001", "FATAL:  database \"gis\" does not exist", "The server has no database \"gis\""},
        {"IM002", "[unixODBC][Driver Manager]Data source name not found", "The ODBC driver \"PostgreSQL Unicode\" is not installed (Debian package odbc-postgresql)"},
        {"01000", "[unixODBC][Driver Manager]Can't open lib 'psqlodbcw.so'", "The ODBC driver \"PostgreSQL Unicode\" is not installed"},
        {"08001", "could not connect to server: Connection refused", "The database server cannot be reached"},
        {"HY000", "something else", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Words);
        const std::string told = ConnectFailureText(c.State, c.Words, "ann", "gis", "PostgreSQL Unicode");
        if (!*c.Told) {
            EXPECT_EQ(told, "");
            continue;
        }
        EXPECT_EQ(told.substr(0, std::string(c.Told).size()), c.Told);
        EXPECT_NE(told.find(c.Words), std::string::npos) << "the driver's own words follow";
    }
}

// Both ODBC drivers run the same checks.
struct Backend {
    // SetUp branches on this text, and it also ends each test's name, where GoogleTest accepts
    // only letters, digits and underscores.
    const char* Name;
};

// Each test gets its own pool and, under SQLite, its own database file. Under the two servers all
// tests work in the one database odbc_test, so a table left by one is visible to the next.
class ADODrivers : public ::testing::TestWithParam<Backend> {
protected:
    // Leaves the full address in Connection and the password within it in Secret. An empty Secret
    // marks SQLite, which has no log-on, and later tests branch on that.
    void SetUp() override {
        RegisterADOConnectionClass();
        if (std::string(GetParam().Name) == "sqlite") {
            Connection = "ADO:///?Driver=SQLite3;Database=" + Scratch.Path("odbc.db");
            Secret = "";
            return;
        }
        if (Pg()) {
            TPostgresServer& server = TPostgresServer::Shared();
            if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
            // The static runs the creation once per process and keeps its outcome: had it failed,
            // the assertion would stop every later PostgreSQL test of this suite as well.
            static const bool prepared = server.EnsureRole("tarvik_odbc", "Odbc-secret-77", "odbc_test");
            ASSERT_TRUE(prepared);
            Secret = "Odbc-secret-77";
            // The server's address is parsed just for its options; the log-on part is then written
            // anew with the password in it.
            TConnectionStringParts parts = ParseConnectionString(server.Address("tarvik_odbc", "odbc_test"));
            Connection = "pgsql://tarvik_odbc/" + Secret + "@localhost/odbc_test?" + parts.Options;
            return;
        }
        TMariaDBServer& server = TMariaDBServer::Shared();
        if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
        static bool prepared = false;
        const std::string base = "ADO:///?Driver={MariaDB Unicode};Socket=" + server.Socket + ";CHARSET=utf8mb4";
        // The account is made through a separate pool logged on as root, closed before the test
        // connects as the new user. prepared is set last, so if a statement throws, the next test
        // tries again, and IF NOT EXISTS lets the repeated steps pass.
        if (!prepared) {
            TSQLConnections admin;
            TSQLConnection* root = admin.GetConnection(base + ";UID=root");
            root->Execute("CREATE DATABASE IF NOT EXISTS odbc_test CHARACTER SET utf8mb4");
            root->Execute("CREATE USER IF NOT EXISTS 'tarvik'@'localhost' IDENTIFIED BY 'Odbc-secret-77'");
            root->Execute("GRANT ALL ON odbc_test.* TO 'tarvik'@'localhost'");
            admin.CloseAll();
            prepared = true;
        }
        Secret = "Odbc-secret-77";
        Connection = base + ";Database=odbc_test;UID=tarvik;PWD=" + Secret;
    }
    // GoogleTest calls this after a skipped or failed SetUp too, so it must work on a pool that
    // never opened a connection.
    void TearDown() override { Pool.CloseAll(); }
    bool Pg() const { return std::string(GetParam().Name) == "postgresql"; }

    // Declared before Pool and so destroyed after it: the SQLite database file lies in this folder
    // and has to be closed first.
    TScratchFolder Scratch;
    TSQLConnections Pool;
    std::string Connection, Secret;
};

// The table name holds a double quote, a blank and an apostrophe, so every path that puts a name
// into SQL has to quote it. In the statements here the quote is doubled by hand; TableExists,
// GetColumnNames, GetByName and DropTable take the bare name.
TEST_P(ADODrivers, TypesNullsBlobsAndHostileValuesRoundTrip) {
    TSQLConnection* c = Pool.GetConnection(Connection);
    ASSERT_NE(c, nullptr);
    c->Execute("DROP TABLE IF EXISTS \"we\"\"ird 'tab\"");
    c->Execute("CREATE TABLE \"we\"\"ird 'tab\" (\"id\" BIGINT, \"f\" DOUBLE PRECISION, \"t\" VARCHAR(200), "
               "\"b\" " + std::string(std::string(GetParam().Name) == "sqlite" ? "BLOB" : Pg() ? "BYTEA" : "LONGBLOB") + ");");
    // Pasted into a statement, this would end the literal early. Bound as a parameter it must come
    // back unchanged, including the two-byte and the three-byte UTF-8 character at its end.
    const std::string hostile = "O'Reilly \"; DROP TABLE x; -- é漢";
    // The length is needed: without it the constructor would stop at the leading zero byte and
    // give an empty string.
    const std::string blob("\x00\x01\xFF\x00z", 5);
    struct Row {
        TConstArgs Args;
    };
    c->Execute("INSERT INTO \"we\"\"ird 'tab\" VALUES (?, ?, ?, ?)", {int64_t(1), 2.5, hostile, nullptr});
    {
        auto cmd = c->GetCommand("INSERT INTO \"we\"\"ird 'tab\" VALUES (?, ?, ?, ?)");
        // 2 to the power of 40 does not fit in 32 bits, so a step that narrows integers on the way
        // in or out would show.
        cmd->SetInt64(0, int64_t(1) << 40);
        cmd->SetNull(1);
        cmd->SetNull(2);
        cmd->SetBytes(3, blob.data(), int32_t(blob.size()), true, false);
        cmd->Execute();
    }
    auto cur = c->GetCursor("SELECT \"id\", \"f\", \"t\", \"b\" FROM \"we\"\"ird 'tab\" ORDER BY \"id\"");
    EXPECT_EQ(cur->ColumnCount(), 4);
    ASSERT_TRUE(cur->Fetch());
    EXPECT_EQ(cur->GetInt64(0), 1);
    EXPECT_DOUBLE_EQ(cur->GetFloat(1), 2.5);
    EXPECT_EQ(cur->GetText(2), hostile);
    EXPECT_TRUE(cur->IsNull(3));
    ASSERT_TRUE(cur->Fetch());
    EXPECT_EQ(cur->GetInt64(0), int64_t(1) << 40);
    EXPECT_TRUE(cur->IsNull(1));
    EXPECT_TRUE(cur->IsNull(2));
    EXPECT_EQ(cur->GetBytesString(3), blob);
    EXPECT_FALSE(cur->Fetch());

    EXPECT_TRUE(c->TableExists("we\"ird 'tab"));
    // In a catalogue search pattern the underscore matches any one character, so unescaped this
    // name would match the existing table, which has a blank at that place.
    EXPECT_FALSE(c->TableExists("we\"ird_'tab"));
    TStringList cols;
    c->GetColumnNames("we\"ird 'tab", cols, 0, false, false);
    EXPECT_EQ(cols.CommaText(), "id,f,t,b");
    TSQLTable* table = c->Tables().GetByName("we\"ird 'tab");
    ASSERT_EQ(table->Columns->Count(), 4);
    EXPECT_EQ(table->Columns->GetItem(0)->ColumnType, ctInteger);
    EXPECT_EQ(table->Columns->GetItem(2)->ColumnType, ctText);
    EXPECT_EQ(table->Columns->GetItem(3)->ColumnType, ctBLOB);
    c->DropTable("we\"ird 'tab", true);
    EXPECT_FALSE(c->TableExists("we\"ird 'tab"));
    // The table is already gone; with true as the second argument, dropping it again must pass
    // without an exception.
    c->DropTable("we\"ird 'tab", true);
}

// Start and Commit nest by a count held in TransactionDepth. The inner Commit only steps back one
// level, so the outer Rollback discards row 1 and row 2 together.
TEST_P(ADODrivers, OnlyTheOutermostTransactionReachesTheDatabase) {
    TSQLConnection* c = Pool.GetConnection(Connection);
    c->Execute("DROP TABLE IF EXISTS tx; CREATE TABLE tx (a INTEGER)");
    c->Start();
    c->Execute("INSERT INTO tx VALUES (1)");
    c->Start();
    c->Execute("INSERT INTO tx VALUES (2)");
    c->Commit();
    c->Rollback();
    // Starts at -1 so that a call which left n untouched could not pass for a count of 0.
    int64_t n = -1;
    c->SelectInt64("SELECT COUNT(*) FROM tx", n);
    EXPECT_EQ(n, 0);
    c->Start();
    c->Execute("INSERT INTO tx VALUES (3)");
    // Commit(true) makes row 3 permanent yet leaves a transaction open at depth 1. The Rollback
    // after it therefore has nothing of row 3 to undo, and the count stays 1.
    c->Commit(true);
    EXPECT_EQ(c->TransactionDepth, 1);
    c->Rollback();
    c->SelectInt64("SELECT COUNT(*) FROM tx", n);
    EXPECT_EQ(n, 1);
}

TEST_P(ADODrivers, ErrorsCarryTheStatementAndAMaskedConnectionString) {
    // SQLite's address has no password, so one is added to give the masking something to hide.
    TSQLConnection* c = Pool.GetConnection(Connection + (Secret.empty() ? ";PWD=Odbc-secret-77" : ""));
    try {
        c->Execute("SELECT * FROM no_such_table_here");
        // FAIL leaves the test at once, so the loop over the pool at the end is reached only if
        // the statement threw.
        FAIL() << "no error";
    } catch (const ESQLException& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("An SQL error has occurred: "), std::string::npos) << text;
        EXPECT_NE(text.find("The SQL statement was: SELECT * FROM no_such_table_here"), std::string::npos) << text;
        EXPECT_NE(text.find(Pg() ? "Connection: pgsql://" : "Connection: ADO://"), std::string::npos) << text;
        EXPECT_EQ(text.find("Odbc-secret-77"), std::string::npos) << text;
        EXPECT_EQ(e.Connection.find("Odbc-secret-77"), std::string::npos);
    }
    // The addresses held by the pool's own connections must be masked as well, not just the one
    // copied into the exception.
    for (int i = 0; i < Pool.Count(); ++i)
        EXPECT_EQ(Pool.GetItem(i)->ConnectionString.find("Odbc-secret-77"), std::string::npos);
}

// Add puts a description into the connection's list, where names are matched with regard to case;
// the database gets the sequence later, from the text of SQLCreate. This is why the SQLite run can
// check the list before it is skipped.
TEST_P(ADODrivers, SequencesAreDescribedAndRead) {
    TSQLConnection* c = Pool.GetConnection(Connection);
    EXPECT_EQ(c->GetSequence("seq_a"), nullptr);
    TSQLSequence* s = c->Sequences().Add("seq_a");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c->GetSequence("seq_a"), s);
    EXPECT_EQ(c->GetSequence("SEQ_A"), nullptr);
    if (Secret.empty()) GTEST_SKIP() << "SQLite has no sequences";
    // name.NEXTVAL is the server's ORACLE-mode syntax; PostgreSQL has nextval().
    if (!Pg()) c->Execute("SET SESSION sql_mode='ORACLE'");
    c->Execute("DROP SEQUENCE IF EXISTS seq_a");
    c->Execute(s->SQLCreate());
    EXPECT_EQ(c->GetNextVal("seq_a"), 1);
    EXPECT_EQ(c->GetNextVal("seq_a"), 2);
    // Reads the last value this session drew, without moving on, so a GetNextVal on the same
    // connection has to come first.
    EXPECT_EQ(c->GetCurrVal("seq_a"), 2);
}

// The lambda ends each test's name with the backend, as in /sqlite, where GoogleTest would
// otherwise put /0.
INSTANTIATE_TEST_SUITE_P(Drivers, ADODrivers,
                         ::testing::Values(Backend{"sqlite"}, Backend{"mariadb"}, Backend{"postgresql"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// What only PostgreSQL has, against the test program's own server.
class ADOPostgreSQLServer : public ::testing::Test {
protected:
    // Server is set only once the server has reported no problem. GoogleTest does not run the body
    // after a skip, so the tests may use the pointer without checking it.
    void SetUp() override {
        RegisterADOConnectionClass();
        TPostgresServer& server = TPostgresServer::Shared();
        if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
        Server = &server;
        ASSERT_TRUE(server.EnsureDatabase("pg_only"));
        Address = server.Address("tarvik", "pg_only");
    }
    void TearDown() override { Pool.CloseAll(); }
    TPostgresServer* Server = nullptr;
    TSQLConnections Pool;
    std::string Address;
};

// Sends one row through typed parameters and one as literals, then checks the types twice: from
// the open cursor and from the catalogue's description of the table.
TEST_F(ADOPostgreSQLServer, ItsOwnTypesReadAndBindAsTheirColumnTypes) {
    TSQLConnection* c = Pool.GetConnection(Address);
    c->Execute("DROP TABLE IF EXISTS kinds; CREATE TABLE kinds (id SERIAL PRIMARY KEY, b BYTEA, f BOOLEAN, "
               "ts TIMESTAMP, n NUMERIC(12,3), t TEXT, v VARCHAR(20), d DATE)");
    // Zero bytes, a byte that is not valid UTF-8, a backslash and an apostrophe: bytes that would
    // change if the value went through text or escaping on its way.
    const std::string blob("\x00\x01\xFF\\'z", 6);
    // The time parts run from the smallest up: 500 ms, 56 s, 34 min, 12 h, so this is 12:34:56.500
    // on a leap day.
    const double when = EncodeJulianDate(2024, 2, 29, 500, 56, 34, 12);
    {
        auto cmd = c->GetCommand("INSERT INTO kinds (b, f, ts, n, t, v, d) VALUES (?, ?, ?, ?, ?, ?, ?)");
        cmd->SetBytes(0, blob.data(), int32_t(blob.size()), true, false);
        // SetInt64 and SetFloat hand over bare numbers, and PostgreSQL does not turn a bigint into
        // a boolean or a double into a timestamp by itself. The parameter's ColumnType says what
        // the number means and is set before the value.
        cmd->Params()[1]->ColumnType = ctBoolean;
        cmd->SetInt64(1, 1);
        cmd->Params()[2]->ColumnType = ctDateTime;
        cmd->SetFloat(2, when);
        cmd->SetFloat(3, 1234.5678);
        cmd->SetText(4, "  blanks stay  ");
        cmd->SetText(5, "é漢");
        cmd->SetNull(6);
        cmd->Execute();
    }
    c->Execute("INSERT INTO kinds (f, d) VALUES (false, '1999-12-31')");
    auto cur = c->GetCursor("SELECT b, f, ts, n, t, v, d, id FROM kinds ORDER BY id");
    const std::vector<TColumnType> kinds = {ctBLOB, ctBoolean, ctDateTime, ctFloat, ctText, ctText, ctDateTime, ctInteger};
    // The types come from the description of the result, so they are known before the first Fetch.
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(cur->Columns()[int(i)]->ColumnType, kinds[i]) << i;
    ASSERT_TRUE(cur->Fetch());
    EXPECT_EQ(cur->GetBytesString(0), blob);
    EXPECT_EQ(cur->GetInt64(1), 1);
    // Doubles near 2460000 lie about 4.7e-10 apart, so 1e-9 of a day, less than 0.1 ms, leaves
    // room for rounding but not for a lost millisecond.
    EXPECT_NEAR(cur->GetFloat(2), when, 1e-9);
    EXPECT_DOUBLE_EQ(cur->GetFloat(3), 1234.568) << "NUMERIC(12,3) keeps three decimals";
    EXPECT_EQ(cur->GetText(4), "  blanks stay  ");
    EXPECT_EQ(cur->GetText(5), "é漢");
    EXPECT_TRUE(cur->IsNull(6));
    ASSERT_TRUE(cur->Fetch());
    EXPECT_TRUE(cur->IsNull(0));
    EXPECT_EQ(cur->GetInt64(1), 0);
    EXPECT_NEAR(cur->GetFloat(6), EncodeJulianDate(1999, 12, 31, 0, 0, 0, 0), 1e-9);
    EXPECT_EQ(cur->GetInt64(7), 2);
    EXPECT_FALSE(cur->Fetch());
    cur.reset();

    TSQLTable* table = c->Tables().GetByName("kinds");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->Columns->Count(), 8);
    EXPECT_TRUE(table->Columns->GetItem(0)->PrimaryKey);
    EXPECT_EQ(table->Columns->GetItem(1)->ColumnType, ctBLOB);
    EXPECT_EQ(table->Columns->GetItem(2)->ColumnType, ctBoolean);
    EXPECT_EQ(static_cast<TSQLColumn*>(table->Columns->GetItem(4))->GetDeclaredType(), "NUMERIC(12,3)");
    EXPECT_EQ(static_cast<TSQLColumn*>(table->Columns->GetItem(6))->GetDeclaredType(), "VARCHAR(20)");
    // The two inserts above drew 1 and 2 for the SERIAL id, so the next value is 3.
    EXPECT_EQ(c->GetNextVal("kinds_id_seq"), 3) << "a serial's sequence through nextval";
    EXPECT_EQ(c->GetCurrVal("kinds_id_seq"), 3);
    EXPECT_EQ(c->GetLimitClause(10, 5), "LIMIT 10 OFFSET 5");
}

// A table of the current schema is listed by its bare name, one of another schema as schema.table,
// and system tables such as pg_class are left out. TableExists follows the same rule, so lanes
// alone is not found.
TEST_F(ADOPostgreSQLServer, TablesOfOtherSchemasAreListedQualified) {
    TSQLConnection* c = Pool.GetConnection(Address);
    // CASCADE takes along the tables that an earlier run left in the schema, such as bridges.
    c->Execute("DROP SCHEMA IF EXISTS roads CASCADE; CREATE SCHEMA roads; "
               "DROP TABLE IF EXISTS towns; CREATE TABLE towns (id INTEGER PRIMARY KEY, name TEXT); "
               "CREATE TABLE roads.lanes (id INTEGER, town INTEGER); INSERT INTO roads.lanes VALUES (1, 2)");
    TStringList names;
    c->GetTableNames(names);
    EXPECT_GE(names.IndexOf("towns"), 0) << names.CommaText();
    EXPECT_GE(names.IndexOf("roads.lanes"), 0) << names.CommaText();
    EXPECT_LT(names.IndexOf("pg_class"), 0);
    EXPECT_TRUE(c->TableExists("roads.lanes"));
    EXPECT_FALSE(c->TableExists("lanes"));
    TStringList cols;
    c->GetColumnNames("roads.lanes", cols, 0, false, false);
    EXPECT_EQ(cols.CommaText(), "id,town");
    int64_t n = 0;
    // The two parts have to be quoted one by one; quoted as a whole, roads.lanes would be a single
    // name with a dot in it.
    c->SelectInt64("SELECT COUNT(*) FROM " + c->QuoteIdent("roads.lanes", true), n);
    EXPECT_EQ(n, 1);
    c->DropTable("roads.lanes");
    EXPECT_FALSE(c->TableExists("roads.lanes"));

    // With the schema chosen in the address, its tables go by their bare names.
    TSQLConnection* inRoads = Pool.GetConnection(Address + "&schema=roads");
    // The name is unqualified, so the table lands in whatever schema the session works in, which
    // the address has set to roads.
    inRoads->Execute("CREATE TABLE bridges (id INTEGER)");
    names.Clear();
    inRoads->GetTableNames(names);
    EXPECT_GE(names.IndexOf("bridges"), 0) << names.CommaText();
    // Seen from roads, public is the other schema, so towns, listed bare on the first connection,
    // now carries its prefix.
    EXPECT_GE(names.IndexOf("public.towns"), 0) << names.CommaText();
    // psql looks past the ODBC connection to confirm that the table lies in roads. With -At it
    // prints the bare value, here a count of 0 and a line end.
    EXPECT_EQ(Server->Psql("-At -c 'SELECT COUNT(*) FROM roads.bridges'", "pg_only"), "0\n");
    TStringList databases;
    inRoads->GetDatabaseNames(databases);
    EXPECT_GE(databases.IndexOf("pg_only"), 0) << databases.CommaText();
}

TEST_F(ADOPostgreSQLServer, RefusedLogOnMissingDatabaseAndLostConnectionAreTold) {
    ASSERT_TRUE(Server->EnsureRole("guest", "guest-pw-1", "guest_db"));
    const std::string base = "pgsql://guest/";
    const std::string options = "?socket=" + Server->Dir;
    // Each address spoils one part: the password, the database, the socket folder, then the
    // driver. The last three carry the right password, which must not turn up in the message.
    struct Case {
        std::string Address, Told;
    } cases[] = {
        {base + "wrong-pw@localhost/guest_db" + options, "The server refused the log-on of user \"guest\""},
        {base + "guest-pw-1@localhost/no_such_db" + options, "The server has no database \"no_such_db\""},
        {base + "guest-pw-1@localhost/guest_db?socket=" + Server->Dir + "/nowhere", "The database server cannot be reached"},
        {base + "guest-pw-1@localhost/guest_db" + options + "&driver=No Such Driver", "The ODBC driver \"No Such Driver\" is not installed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Told);
        try {
            Pool.GetConnection(k.Address);
            ADD_FAILURE() << "connected";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(k.Told), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("guest-pw-1"), std::string::npos) << e.Message();
        }
    }

    TSQLConnection* c = Pool.GetConnection(base + "guest-pw-1@localhost/guest_db" + options);
    ASSERT_NE(c, nullptr);
    // Ends guest's sessions from the server's side. The client learns of it with its next
    // statement, which is why the Execute below has to fail.
    Server->Psql("-c \"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename='guest'\"");
    try {
        c->Execute("SELECT 1");
        ADD_FAILURE() << "ran on a closed connection";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("The connection to the database server was lost"), std::string::npos) << e.Message();
    }
    // Once marked, the connection must not be handed out again: the same address now has to yield
    // another one that works.
    EXPECT_TRUE(c->Invalid);
    TSQLConnection* again = Pool.GetConnection(base + "guest-pw-1@localhost/guest_db" + options);
    EXPECT_NE(again, c) << "the pool opens a new connection";
    int64_t one = 0;
    again->SelectInt64("SELECT 1", one);
    EXPECT_EQ(one, 1);
}

TEST_F(ADOPostgreSQLServer, GeometryColumnsAreKnownByTheirTypeName) {
    TSQLConnection* c = Pool.GetConnection(Address);
    // PostGIS is not installed here: a domain of that name stands in for its type in the
    // catalogue, which is where the driver learns a column's type.
    c->Execute("DROP TABLE IF EXISTS shapes; DROP DOMAIN IF EXISTS geometry; CREATE DOMAIN geometry AS BYTEA; "
               "CREATE TABLE shapes (id INTEGER, shape geometry)");
    TSQLTable* table = c->Tables().GetByName("shapes");
    ASSERT_NE(table, nullptr);
    // The domain is built on BYTEA, which by itself reads as ctBLOB in the kinds table, so
    // ctGeometry can only come from the type's name.
    EXPECT_EQ(table->Columns->GetItem(1)->ColumnType, ctGeometry);
    EXPECT_EQ(c->GeometryToWKB("shape"), "ST_AsBinary(\"shape\")");
    // The table goes first, as PostgreSQL refuses to drop a domain that a column still uses.
    c->Execute("DROP TABLE shapes; DROP DOMAIN geometry");
}

}  // namespace
}  // namespace tarvik
