/*
 * Runs the MySQL connection, command and cursor classes against a real MariaDB server that the
 * test program starts itself. The fixture creates a database and a user once, then gives every
 * test a fresh pool that logs in as that user. The tests write values through bound parameters and
 * read them back, follow nested transactions, and check what error messages contain. Only the
 * first test, on declared column types, runs without a server; the others are skipped when none
 * can be started.
 */
#include "data/MySQLCursor.h"

#include "MariaDBTestServer.h"
#include "data/SQLConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using mariadb_test::TMariaDBServer;

TEST(MySQLColumns, DeclaredTypesGiveColumnTypes) {
    TDataColumns columns(nullptr);
    // One column object is reused for all cases, so each SetDeclaredType must fully replace the
    // type left by the case before.
    TMySQLColumn c(&columns);
    const std::vector<std::pair<const char*, TColumnType>> cases = {
        {"int(11)", ctInteger}, {"tinyint(1)", ctInteger}, {"enum('a','b')", ctText}, {"point", ctGeometry},
        {"decimal(10,2)", ctFloat}, {"longblob", ctBLOB}, {"datetime", ctDateTime}, {"varchar(20)", ctText}};
    for (const auto& [type, expected] : cases) {
        c.SetDeclaredType(type);
        EXPECT_EQ(c.ColumnType, expected) << type;
    }
}

class MySQLServer : public ::testing::Test {
protected:
    static constexpr const char* Secret = "My-secret-42";
    void SetUp() override {
        RegisterMySQLConnectionClass();
        TMariaDBServer& server = TMariaDBServer::Shared();
        // GTEST_SKIP returns from SetUp and the test body is not run, so Connection may stay empty
        // here.
        if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
        // SetUp runs before every test, but the server lives as long as the program, so the
        // database and user are made once. The flag is set last: if the setup throws, the next
        // test tries again.
        static bool prepared = false;
        if (!prepared) {
            TSQLConnections admin;
            TSQLConnection* root = admin.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket);
            // One Execute call carries three statements separated by semicolons.
            root->Execute("CREATE DATABASE IF NOT EXISTS native_test CHARACTER SET utf8mb4;"
                          "CREATE USER IF NOT EXISTS 'native'@'localhost' IDENTIFIED BY '" +
                          std::string(Secret) + "';GRANT ALL ON native_test.* TO 'native'@'localhost'");
            admin.CloseAll();
            prepared = true;
        }
        Connection = "mysql://native/" + std::string(Secret) + "@localhost/native_test?socket=" + server.Socket;
    }
    void TearDown() override { Pool.CloseAll(); }
    TSQLConnection* Open() { return Pool.GetConnection(Connection); }

    // GoogleTest builds a new fixture object for each test, so no connection or transaction is
    // carried from one test to the next. Pointers from Open belong to this pool and end with
    // CloseAll.
    TSQLConnections Pool;
    std::string Connection;
};

TEST_F(MySQLServer, ValuesShortAndLongNullsBlobsAndDatesRoundTrip) {
    TSQLConnection* c = Open();
    ASSERT_NE(c, nullptr);
    // With true the table need not exist, as on a freshly made server; the drop at the end of the
    // test leaves it out.
    c->DropTable("we\"ird 'tab", true);
    // MariaDB accepts double quotes around names only in its ANSI_QUOTES mode, so this also relies
    // on how the connection sets up its session. The quote inside the name is doubled in SQL,
    // while the methods of the connection take the plain name.
    c->Execute("CREATE TABLE \"we\"\"ird 'tab\" (id BIGINT AUTO_INCREMENT PRIMARY KEY, f DOUBLE, t TEXT, "
               "b LONGBLOB, d DATETIME(3), UNIQUE KEY ut (f))");
    const std::string hostile = "O'Reilly \"; DROP TABLE x; -- é漢";
    const std::string longText(300, 'x');
    // The explicit length keeps the zero bytes; without it the string would end before the first
    // one.
    const std::string blob("\x00\x01\xFF\x00z", 5);
    const std::string longBlob(5000, '\x7F');
    const double when = EncodeJulianDate(2020, 1, 1, 250, 0, 0, 12);
    {
        auto cmd = c->GetCommand("INSERT INTO \"we\"\"ird 'tab\" (f, t, b, d) VALUES (?, ?, ?, ?)");
        struct Row {
            std::string Text, Blob;
            double F;
        };
        for (const Row& r : std::vector<Row>{{"abc", blob, 2.5}, {hostile, longBlob, 0.125}, {longText, "", -1}}) {
            // The date is passed as a floating-point Julian day, so the parameter has to be marked
            // as a date for it not to be sent as a plain number.
            cmd->Params()[3]->ColumnType = ctDateTime;
            cmd->SetFloat(0, r.F);
            cmd->SetText(1, r.Text);
            // The third row has no blob and is bound as NULL, which is why the reading loop
            // expects IsNull for an empty Blob.
            if (r.Blob.empty()) cmd->SetNull(2);
            else cmd->SetBytes(2, r.Blob.data(), int32_t(r.Blob.size()), true, false);
            cmd->SetFloat(3, when);
            cmd->Execute();
        }
        // No sequence has this name; the result is the id generated by the latest insert, 3 after
        // three rows. It must be read before the next insert.
        EXPECT_EQ(c->GetCurrVal("anything"), 3);
    }
    c->Execute("INSERT INTO \"we\"\"ird 'tab\" (f) VALUES (NULL)");
    auto cur = c->GetCursor("SELECT id, f, t, b, d FROM \"we\"\"ird 'tab\" ORDER BY id");
    EXPECT_EQ(cur->GetSQLColumn(0)->OriginTable, "we\"ird 'tab");
    EXPECT_TRUE(cur->GetSQLColumn(0)->PrimaryKey);
    struct Expect {
        double F;
        std::string Text, Blob;
    };
    const std::vector<Expect> rows = {{2.5, "abc", blob}, {0.125, hostile, longBlob}, {-1, longText, ""}};
    for (const Expect& e : rows) {
        ASSERT_TRUE(cur->Fetch());
        EXPECT_DOUBLE_EQ(cur->GetFloat(1), e.F);
        EXPECT_EQ(cur->GetText(2), e.Text);
        if (e.Blob.empty()) EXPECT_TRUE(cur->IsNull(3));
        else EXPECT_EQ(cur->GetBytesString(3), e.Blob);
        // The tolerance of 1e-9 day is about 0.09 milliseconds, so losing the 250 milliseconds
        // that DATETIME(3) stores would fail.
        EXPECT_NEAR(cur->GetFloat(4), when, 1e-9);
    }
    // The fourth row was inserted with nothing but a NULL f, so the columns checked here are all
    // null.
    ASSERT_TRUE(cur->Fetch());
    EXPECT_TRUE(cur->IsNull(1));
    EXPECT_TRUE(cur->IsNull(2));
    EXPECT_TRUE(cur->IsNull(4));
    EXPECT_FALSE(cur->Fetch());
    cur->Reset();
    EXPECT_TRUE(cur->Fetch());
    EXPECT_EQ(cur->GetInt64(0), 1);
    cur.reset();

    EXPECT_TRUE(c->TableExists("we\"ird 'tab"));
    // In a LIKE pattern the underscore would match the blank in the real name, so this fails if
    // the name is used as a pattern instead of literally.
    EXPECT_FALSE(c->TableExists("we\"ird_'tab"));
    EXPECT_TRUE(c->ColumnExists("we\"ird 'tab", "d"));
    EXPECT_TRUE(c->IndexExists("ut"));
    TStringList names;
    names.Add("keep");
    c->GetColumnNames("we\"ird 'tab", names, 0, true, false);
    // The list is appended to, not replaced: the entry already there plus five columns, each
    // prefixed with the table name.
    EXPECT_EQ(names.Count(), 6);
    EXPECT_EQ(names[0], "keep");
    EXPECT_EQ(names[1], "we\"ird 'tab.id");
    TSQLTable* table = c->Tables().GetByName("we\"ird 'tab");
    ASSERT_EQ(table->Columns->Count(), 5);
    EXPECT_EQ(table->Columns->GetItem(3)->ColumnType, ctBLOB);
    EXPECT_TRUE(table->Columns->GetItem(0)->PrimaryKey);
    ASSERT_NE(table->PrimaryKey(), nullptr);
    c->DropTable("we\"ird 'tab");
    EXPECT_FALSE(c->TableExists("we\"ird 'tab"));
}

TEST_F(MySQLServer, OnlyTheOutermostTransactionReachesTheServer) {
    TSQLConnection* c = Open();
    // InnoDB is named because the rollback below needs a transactional engine. The table is made
    // before Start, since such statements commit implicitly in MariaDB.
    c->Execute("DROP TABLE IF EXISTS tx; CREATE TABLE tx (a INTEGER) ENGINE=InnoDB");
    c->Start();
    c->Execute("INSERT INTO tx VALUES (1)");
    c->Start();
    c->Execute("INSERT INTO tx VALUES (2)");
    // Closes only the inner level and sends no commit to the server, so the Rollback after it
    // discards both rows and the count is 0.
    c->Commit();
    c->Rollback();
    // A start value of -1 keeps a select that stores nothing from passing as 0.
    int64_t n = -1;
    c->SelectInt64("SELECT COUNT(*) FROM tx", n);
    EXPECT_EQ(n, 0);
    c->Commit();  // outside a transaction: harmless
    EXPECT_EQ(c->TransactionDepth, 0);
}

TEST_F(MySQLServer, ErrorsCarryTheStatementAndNoPassword) {
    TSQLConnection* c = Open();
    for (const char* sql : {"SELECT * FROM no_such_table_here", "SELEKT 1"}) {
        // The error may come from GetCursor or from Fetch, so both stand inside the try. The two
        // statements cover a missing table and a syntax error.
        try {
            auto cur = c->GetCursor(sql);
            cur->Fetch();
            FAIL() << "no error for " << sql;
        } catch (const ESQLException& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("An SQL error has occurred: "), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("The SQL statement was: ") + sql), std::string::npos) << text;
            EXPECT_NE(text.find("Database: mysql://native@localhost"), std::string::npos) << text;
            EXPECT_EQ(text.find(Secret), std::string::npos) << text;
        }
    }
    TSQLConnections other;
    TMariaDBServer& server = TMariaDBServer::Shared();
    try {
        // The wrong password contains the real one, so the search below also finds a message that
        // repeats the password it was given. A separate pool forces a new login.
        other.GetConnection("mysql://native/wrong-" + std::string(Secret) + "@localhost/native_test?socket=" +
                            server.Socket);
        FAIL() << "logged in with a wrong password";
    } catch (const ESQLException& e) {
        EXPECT_EQ(std::string(e.what()).find(Secret), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tarvik
