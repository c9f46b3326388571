#include "data/ADOCursor.h"

#include "MariaDBTestServer.h"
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

TEST(ADOStatements, ScriptsSplitAndNamesTakeTheDriversQuotes) {
    struct Case {
        const char* Script;
        const char* Open;
        const char* Close;
        std::vector<std::string> Statements;
    };
    const std::vector<Case> cases = {
        {"CREATE TABLE \"t\" (\"a\" INTEGER);\r\nINSERT INTO \"t\" VALUES (1);", "[", "]",
         {"CREATE TABLE [t] ([a] INTEGER)", "INSERT INTO [t] VALUES (1)"}},
        {"SELECT \"a\".\"b\" FROM x", "[", "]", {"SELECT [a].[b] FROM x"}},
        {"SELECT 'say \"hi\"; ok' FROM \"t\"", "`", "`", {"SELECT 'say \"hi\"; ok' FROM `t`"}},
        {"SELECT 1;  \r\n ", "\"", "\"", {"SELECT 1"}},
        {"SELECT \"we\"\"ird\" FROM t", "`", "`", {"SELECT `we\"ird` FROM t"}},
        {"SELECT \"a;b\" FROM t; SELECT 2", "\"", "\"", {"SELECT \"a;b\" FROM t", "SELECT 2"}},
        {"UPDATE t SET a=? WHERE b='?'", "\"", "\"", {"UPDATE t SET a=? WHERE b='?'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(SplitADOStatements(c.Script, c.Open, c.Close), c.Statements);
    }
}

TEST(ADOTypes, TypeTextsFollowTheProvider) {
    TADOConnection c(nullptr);
    struct Case {
        TADOProvider Provider;
        int Type, P, S;
        const char* Text;
    };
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
    c.Provider = apMSAccess;
    EXPECT_EQ(c.GetDataTypeString(ctText, 0), "TEXT");
    EXPECT_EQ(c.GetDataTypeString(ctText, 40), "TEXT(40)");
    c.Provider = apANSISQL;
    EXPECT_EQ(c.GetDataTypeString(ctText, 0), "VARCHAR(50)");
    TStringList all;
    c.GetDataTypeStrings(ctUnknown, all);
    EXPECT_EQ(all.Count(), 5 + 5 + 7 + 1 + 1 + 1);
    EXPECT_TRUE(c.IsReservedWord("yesno"));
    EXPECT_FALSE(c.IsReservedWord("tarvik"));
    EXPECT_TRUE(c.IsDefaultKW("current_date"));
    EXPECT_EQ(ColumnTypeFromAdoType(AdoTypeFromSQLType(SQL_BIGINT)), ctInteger);
    EXPECT_EQ(ColumnTypeFromAdoType(AdoTypeFromSQLType(SQL_LONGVARBINARY)), ctBLOB);
    EXPECT_THROW(c.GetNextVal("x FROM t; DROP TABLE y"), ESQLException);
}

// Both ODBC drivers run the same checks.
struct Backend {
    const char* Name;
};

class ADODrivers : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        RegisterADOConnectionClass();
        if (std::string(GetParam().Name) == "sqlite") {
            Connection = "ADO:///?Driver=SQLite3;Database=" + Scratch.Path("odbc.db");
            Secret = "";
            return;
        }
        TMariaDBServer& server = TMariaDBServer::Shared();
        if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
        static bool prepared = false;
        const std::string base = "ADO:///?Driver={MariaDB Unicode};Socket=" + server.Socket + ";CHARSET=utf8mb4";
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
    void TearDown() override { Pool.CloseAll(); }

    TScratchFolder Scratch;
    TSQLConnections Pool;
    std::string Connection, Secret;
};

TEST_P(ADODrivers, TypesNullsBlobsAndHostileValuesRoundTrip) {
    TSQLConnection* c = Pool.GetConnection(Connection);
    ASSERT_NE(c, nullptr);
    c->Execute("DROP TABLE IF EXISTS \"we\"\"ird 'tab\"");
    c->Execute("CREATE TABLE \"we\"\"ird 'tab\" (\"id\" BIGINT, \"f\" DOUBLE PRECISION, \"t\" VARCHAR(200), "
               "\"b\" " + std::string(std::string(GetParam().Name) == "sqlite" ? "BLOB" : "LONGBLOB") + ");");
    const std::string hostile = "O'Reilly \"; DROP TABLE x; -- é漢";
    const std::string blob("\x00\x01\xFF\x00z", 5);
    struct Row {
        TConstArgs Args;
    };
    c->Execute("INSERT INTO \"we\"\"ird 'tab\" VALUES (?, ?, ?, ?)", {int64_t(1), 2.5, hostile, nullptr});
    {
        auto cmd = c->GetCommand("INSERT INTO \"we\"\"ird 'tab\" VALUES (?, ?, ?, ?)");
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
    c->DropTable("we\"ird 'tab", true);
}

TEST_P(ADODrivers, OnlyTheOutermostTransactionReachesTheDatabase) {
    TSQLConnection* c = Pool.GetConnection(Connection);
    c->Execute("DROP TABLE IF EXISTS tx; CREATE TABLE tx (a INTEGER)");
    c->Start();
    c->Execute("INSERT INTO tx VALUES (1)");
    c->Start();
    c->Execute("INSERT INTO tx VALUES (2)");
    c->Commit();
    c->Rollback();
    int64_t n = -1;
    c->SelectInt64("SELECT COUNT(*) FROM tx", n);
    EXPECT_EQ(n, 0);
    c->Start();
    c->Execute("INSERT INTO tx VALUES (3)");
    c->Commit(true);
    EXPECT_EQ(c->TransactionDepth, 1);
    c->Rollback();
    c->SelectInt64("SELECT COUNT(*) FROM tx", n);
    EXPECT_EQ(n, 1);
}

TEST_P(ADODrivers, ErrorsCarryTheStatementAndAMaskedConnectionString) {
    TSQLConnection* c = Pool.GetConnection(Connection + (Secret.empty() ? ";PWD=Odbc-secret-77" : ""));
    try {
        c->Execute("SELECT * FROM no_such_table_here");
        FAIL() << "no error";
    } catch (const ESQLException& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("An SQL error has occurred: "), std::string::npos) << text;
        EXPECT_NE(text.find("The SQL statement was: SELECT * FROM no_such_table_here"), std::string::npos) << text;
        EXPECT_NE(text.find("Connection: ADO://"), std::string::npos) << text;
        EXPECT_EQ(text.find("Odbc-secret-77"), std::string::npos) << text;
        EXPECT_EQ(e.Connection.find("Odbc-secret-77"), std::string::npos);
    }
    for (int i = 0; i < Pool.Count(); ++i)
        EXPECT_EQ(Pool.GetItem(i)->ConnectionString.find("Odbc-secret-77"), std::string::npos);
}

TEST_P(ADODrivers, SequencesAreDescribedAndRead) {
    TSQLConnection* c = Pool.GetConnection(Connection);
    EXPECT_EQ(c->GetSequence("seq_a"), nullptr);
    TSQLSequence* s = c->Sequences().Add("seq_a");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c->GetSequence("seq_a"), s);
    EXPECT_EQ(c->GetSequence("SEQ_A"), nullptr);
    if (Secret.empty()) GTEST_SKIP() << "SQLite has no sequences";
    // name.NEXTVAL is the server's ORACLE-mode syntax.
    c->Execute("SET SESSION sql_mode='ORACLE'");
    c->Execute("DROP SEQUENCE IF EXISTS seq_a");
    c->Execute(s->SQLCreate());
    EXPECT_EQ(c->GetNextVal("seq_a"), 1);
    EXPECT_EQ(c->GetNextVal("seq_a"), 2);
    EXPECT_EQ(c->GetCurrVal("seq_a"), 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ADODrivers, ::testing::Values(Backend{"sqlite"}, Backend{"mariadb"}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tarvik
