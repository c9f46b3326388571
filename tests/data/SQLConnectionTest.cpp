/*
 * Tests the connection pool and the common connection code without a database. A recording
 * connection notes the statements it is given in Log and answers selects from Results, so a test
 * sets up answers, calls the code and compares the texts. Connections come from the fixture's Pool
 * through the class registered for their scheme, and each test gets a fresh fixture and pool. The
 * registry and the queue of delayed events are shared by the whole program, which is why they are
 * put back or emptied around the tests that use them.
 */
#include "TestCursors.h"

#include "core/DelayedEvents.h"
#include "platform/rtl/Assert.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using testing::FileConnectionClass;
using testing::RecordingConnectionClass;
using testing::TRecordingConnection;

// Registers the test classes and restores the registry afterwards, so that a real driver
// registered by its module stays in place for other tests.
class SQLConnectionTest : public ::testing::Test {
protected:
    // The old class has to be looked up before the second registration puts the test class under
    // the same scheme.
    void SetUp() override {
        FOldSqlite = FindConnectionClass("sqlite");
        RegisterConnectionClass("test", &RecordingConnectionClass());
        RegisterConnectionClass("sqlite", &FileConnectionClass());
    }
    // Connections are closed while their classes are still registered; Pool itself is destroyed
    // only after TearDown. A null FOldSqlite means that nothing was registered before, so the
    // entry is removed instead of being set to null.
    void TearDown() override {
        Pool.CloseAll();
        UnregisterConnectionClass("test");
        if (FOldSqlite)
            RegisterConnectionClass("sqlite", FOldSqlite);
        else
            UnregisterConnectionClass("sqlite");
    }
    // Each call takes a reference, also when the pool hands out a connection it already has. The
    // result is null when the pool returns null or a connection of another class, such as the file
    // connection behind "sqlite".
    TRecordingConnection* Open(const std::string& cs) {
        return dynamic_cast<TRecordingConnection*>(Pool.GetConnection(cs));
    }
    TSQLConnections Pool;

private:
    TSQLConnectionClass FOldSqlite = nullptr;
};

TEST_F(SQLConnectionTest, PoolSharesOnlyEqualStringsAndCredentials) {
    TRecordingConnection* a = Open("test://joe/secret@host:1234/db");
    ASSERT_NE(a, nullptr);
    // The password is cut out of the string that may be shown and kept apart in Password; the
    // log-on still gets the full text.
    EXPECT_EQ(a->ConnectionString, "test://joe@host:1234/db");
    EXPECT_EQ(a->Password, "secret");
    EXPECT_EQ(a->LoggedIn, "test://joe/secret@host:1234/db");
    EXPECT_EQ(a->RefCount, 1);

    // The scheme in capitals is the same scheme.
    EXPECT_EQ(Open("TEST://joe/secret@host:1234/db"), a);
    EXPECT_EQ(a->RefCount, 2);
    // Another password never gets the logged-in connection.
    TRecordingConnection* b = Open("test://joe/guess@host:1234/db");
    EXPECT_NE(b, a);
    EXPECT_EQ(b->RefCount, 1);
    // Nor does the same password when the string is another (names differ by case here).
    EXPECT_NE(Open("test://joe/secret@host:1234/DB"), a);
    // Three entries: the shared one, the one with the other password and the one for "DB". The
    // open in capitals added a reference, not an entry.
    EXPECT_EQ(Pool.Count(), 3);

    // Passwords in options are credentials too, and never shown.
    TRecordingConnection* c = Open("test://@host/db?Password=one");
    // Once masked, both strings would read the same, so the pool has to compare the hidden
    // passwords and not only the text it shows.
    TRecordingConnection* d = Open("test://@host/db?Password=two");
    EXPECT_NE(c, d);
    EXPECT_EQ(c->ConnectionString, "test://@host/db?Password=***");
    TStringList strings;
    Pool.GetConnectionStrings(strings);
    for (int i = 0; i < strings.Count(); ++i) {
        EXPECT_EQ(strings[i].find("secret"), std::string::npos) << strings[i];
        EXPECT_EQ(strings[i].find("one"), std::string::npos) << strings[i];
    }

    // Two opens gave two references: the first release leaves the connection open in the pool, the
    // second takes it out. The pointer a is not used after that, and releasing null is allowed.
    TSQLConnection::Release(a);
    EXPECT_EQ(a->RefCount, 1);
    EXPECT_TRUE(Pool.HasOpenConnection(a));
    const int before = Pool.Count();
    TSQLConnection::Release(a);
    EXPECT_EQ(Pool.Count(), before - 1);
    TSQLConnection::Release(nullptr);
}

TEST_F(SQLConnectionTest, InvalidConnectionsAreNotHandedOut) {
    TRecordingConnection* a = Open("test://host/db");
    // An invalid connection stays in the pool for those who still hold it, but an equal string now
    // opens a second one.
    a->Invalid = true;
    TRecordingConnection* b = Open("test://host/db");
    EXPECT_NE(a, b);
    EXPECT_EQ(Pool.Count(), 2);
    // FindConnection accepts a part of the string and does not pass over invalid entries: with two
    // equal strings it gives the older one, which is a.
    EXPECT_EQ(Pool.FindConnection("host/db"), a);
    EXPECT_EQ(Pool.FindConnection("nothing"), nullptr);
}

TEST_F(SQLConnectionTest, SchemesAndPlainPaths) {
    // An empty string means no connection and gives null instead of an error.
    EXPECT_EQ(Pool.GetConnection(""), nullptr);
    // Plain paths and unregistered schemes open through the class registered as "sqlite",
    // the schemes of engines without a driver here included; "@" and "/" in a file name are
    // part of the name.
    for (const char* cs : {"/home/u/maps/a@b/x.db", "C:\\maps\\x.db", "unknown://x.db",
                           "SQLite:///home/u/p/secret@x.db", "ibsql://u@h/db", "IBSQL://h/db", "mssql://h/db",
                           "dbf://x"}) {
        TSQLConnection* c = Pool.GetConnection(cs);
        ASSERT_NE(c, nullptr) << cs;
        EXPECT_EQ(c->ClassName(), "TFileConnection") << cs;
        EXPECT_EQ(c->ConnectionString, cs);
        EXPECT_EQ(c->Password, "");
    }
    EXPECT_EQ(Pool.GetConnectionClass("TEST://x"), &RecordingConnectionClass());
    EXPECT_EQ(Pool.GetConnectionClass("nothing"), nullptr);
}

TEST_F(SQLConnectionTest, FailedConnectLeavesNothingInThePool) {
    try {
        Pool.GetConnection("test://joe/pw@host/fail");
        ADD_FAILURE();
    } catch (const ESQLException& e) {
        // The text names the database without "pw", since error messages may reach a log or the
        // screen.
        EXPECT_EQ(e.Message(),
                  "An SQL error has occurred: unable to open database\r\n"
                  "Database: test://joe@host/fail");
        EXPECT_EQ(e.Connection, "test://joe@host/fail");
    }
    EXPECT_EQ(Pool.Count(), 0);
    // Here a word stands where the port number belongs, as in host:1234. The attempt fails with
    // EDBException and again leaves no entry behind.
    EXPECT_THROW(Pool.GetConnection("test://joe/pw@host:port/db"), EDBException);
    EXPECT_EQ(Pool.Count(), 0);
}

TEST_F(SQLConnectionTest, ErrorTextLayout) {
    TRecordingConnection* c = Open("test://host/db");
    try {
        c->GetCommand("SELECT syntax error");
        ADD_FAILURE();
    } catch (const ESQLException& e) {
        // Error, statement and database each take a line of their own, separated by CR LF.
        EXPECT_EQ(e.Message(),
                  "An SQL error has occurred: error 1\r\n"
                  "The SQL statement was: SELECT syntax error\r\n"
                  "Database: test://host/db");
        EXPECT_EQ(e.SQL, "SELECT syntax error");
    }
    try {
        // A message given this way is only formatted: no statement or database line is added, and
        // the null last argument leaves SQL empty.
        c->ThrowException("Table %s not found", {TFormatArg("t")}, nullptr);
    } catch (const ESQLException& e) {
        EXPECT_EQ(e.Message(), "Table t not found");
        EXPECT_EQ(e.SQL, "");
    }
}

TEST_F(SQLConnectionTest, NestedTransactions) {
    TRecordingConnection* c = Open("test://host/db");
    c->Log.clear();
    // Only the outermost pair reaches the database: two Start and two Commit calls log one BEGIN
    // and one COMMIT.
    c->Start();
    c->Start();
    c->Execute("UPDATE a SET x=1");
    c->Execute("UPDATE b SET x=1");
    c->Commit();
    c->Commit();
    // Each Execute reports one row, and the sum covers all levels and can still be read after the
    // commit.
    EXPECT_EQ(c->TransactionAffected, 2);
    EXPECT_EQ(c->Log, (std::vector<std::string>{"BEGIN", "EXEC UPDATE a SET x=1",
                                                 "EXEC UPDATE b SET x=1", "COMMIT"}));

    // An inner rollback is never committed by the outer level.
    c->Log.clear();
    // The argument true asks for the write lock at once, hence BEGIN IMMEDIATE in the log.
    c->Start(true);
    c->Start();
    c->Execute("DELETE FROM t");
    c->Rollback();
    // The inner Rollback goes from depth 2 to 1 and marks the transaction as lost. The outer level
    // may go on, but its Commit must throw, so that the caller does not take the DELETE for saved.
    EXPECT_TRUE(c->InTransaction());
    EXPECT_TRUE(c->RollbackOnly());
    try {
        c->Commit();
        ADD_FAILURE();
    } catch (const ESQLException& e) {
        EXPECT_NE(e.Message().find("rolled back"), std::string::npos);
    }
    // The throwing Commit has ended the transaction all the same; no further Rollback is needed.
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(c->Log, (std::vector<std::string>{"BEGIN IMMEDIATE", "EXEC DELETE FROM t", "ROLLBACK"}));

    // Unbalanced calls at depth 0 reach nothing; a new transaction starts clean.
    c->Log.clear();
    c->Commit();
    c->Rollback();
    c->Start();
    c->Commit();
    EXPECT_EQ(c->Log, (std::vector<std::string>{"BEGIN", "COMMIT"}));
    c->DoDeferredCommit = true;
    // At depth 0 this sends nothing, yet it must still drop a commit that was put off.
    c->Rollback();
    EXPECT_FALSE(c->DoDeferredCommit);
}

TEST_F(SQLConnectionTest, DelayedDisconnectAndTestSQL) {
    ClearDelayedEvents();
    TRecordingConnection* a = Open("test://host/a");
    TRecordingConnection* b = Open("test://host/b");
    TRecordingConnection* c = Open("test://host/c");
    // Three connections, so that the one released early sits between two live ones: its queued
    // call has to vanish without taking the call for c with it.
    a->DelayedDisconnect();
    a->DelayedDisconnect();  // still one disconnect
    b->DelayedDisconnect();
    c->DelayedDisconnect();
    // Nothing closes inside the event that asked.
    EXPECT_TRUE(a->Connected);
    EXPECT_TRUE(c->Connected);
    TSQLConnection::Release(b);  // gone before the timer ticks
    DelayedEventsTick();
    EXPECT_FALSE(a->Connected);
    EXPECT_FALSE(c->Connected);
    EXPECT_EQ(DelayedEventCount(), 0);
    // Connected again, it stays so: the queued call was used up.
    a->Connect();
    DelayedEventsTick();
    EXPECT_TRUE(a->Connected);

    EXPECT_THROW(a->TestSQL("SELECT syntax error"), ESQLException);
    a->TestSQL("SELECT 1");
    EXPECT_TRUE(a->Connected);  // TestSQL connects first
}

TEST_F(SQLConnectionTest, DeferredCommitIsBounded) {
    TRecordingConnection* a = Open("test://host/a");
    TRecordingConnection* b = Open("test://host/b");
    b->Start();
    // Gives each connection outside a transaction one idle call; b is passed over, because a
    // commit there would end work its owner has not finished.
    Pool.DeferredCommit();
    EXPECT_EQ(a->IdleCalls, 1);
    EXPECT_EQ(b->IdleCalls, 0);  // inside a transaction
    // From now on a reports work left after every call, which would keep an unbounded idle loop
    // running forever.
    a->OwesCommitForever = true;
    bool done = false;
    Pool.OnAppIdle(nullptr, done);
    EXPECT_TRUE(done);
    // The count already stands at 1 from DeferredCommit, so more than 2 means that OnAppIdle
    // called at least twice; 20 limits the total.
    EXPECT_GT(a->IdleCalls, 2);
    EXPECT_LE(a->IdleCalls, 20);
    b->Rollback();
}

TEST_F(SQLConnectionTest, StatementsBindParameters) {
    TRecordingConnection* c = Open("test://host/db");
    c->Log.clear();
    TFieldValue value;
    SetFieldText(value, "O'Brien");
    // One argument of each kind: 1LL << 40 shows that large integers are not cut to 32 bits, true
    // is bound as 1, nullptr as NULL, and a field value through its address. The statement keeps
    // its question marks; the values appear only in the log's brackets, where quotes are doubled.
    EXPECT_EQ(c->Execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)",
                         {5, 1LL << 40, 2.5, true, "it's", nullptr, &value}),
              1);
    EXPECT_EQ(c->Log.back(),
              "EXEC INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?) [5, 1099511627776, 2.5, 1, "
              "'it''s', NULL, 'O''Brien']");
    // Commands take variants by the kind they hold; unassigned and byte arrays have none.
    EXPECT_EQ(c->Execute("INSERT INTO t VALUES (?, ?, ?, ?)",
                         {TDBVariant(TDBNull{}), TDBVariant(int64_t(1) << 40), TDBVariant(2.5),
                          TDBVariant(std::string("it's"))}),
              1);
    EXPECT_EQ(c->Log.back(),
              "EXEC INSERT INTO t VALUES (?, ?, ?, ?) [NULL, 1099511627776, 2.5, 'it''s']");
    for (const TDBVariant& bad : {TDBVariant(), TDBVariant(std::vector<uint8_t>{1, 2})})
        EXPECT_THROW(c->Execute("DELETE FROM t WHERE id=?", {bad}), EAssertionFailed);
    // A select's arguments must state their kind.
    EXPECT_THROW(c->GetCursor("SELECT * FROM t WHERE a=?", {TDBVariant(int64_t(5))}), EAssertionFailed);
    // More values than the statement has parameters is an error, not a silent drop.
    EXPECT_THROW(c->Execute("DELETE FROM t WHERE id=?", {1, 2}), ESQLException);

    // An int is widened to stInt64, and nullptr remains a parameter of its own with a null value,
    // so that the positions still match the question marks.
    auto cursor = c->GetCursor("SELECT * FROM t WHERE a=? AND b=?", {5, nullptr});
    EXPECT_EQ(cursor->Params()[0]->Value.StorageType, stInt64);
    EXPECT_EQ(cursor->Params()[1]->Value.StorageType, stNull);

    c->Log.clear();
    // Strings in the list are column names, quoted part by part at the dot; numbers and booleans
    // are written as values. The empty string is left out, so five entries give four columns.
    c->GetCursor("t", {"a", "b.c", std::string(), 7, true}, "x=1");
    EXPECT_EQ(c->Log.back(), "SELECT SELECT \"a\", \"b\".\"c\", 7, 1 FROM \"t\" WHERE x=1");
    // An empty list selects *, and an empty condition drops the WHERE; the blank after the table
    // name remains and is part of the expected text.
    c->GetCursor("my table", {}, "");
    EXPECT_EQ(c->Log.back(), "SELECT SELECT * FROM \"my table\" ");
}

TEST_F(SQLConnectionTest, TypedSelects) {
    TRecordingConnection* c = Open("test://host/db");
    using testing::IntValue;
    using testing::TextValue;
    // Results is keyed by the exact statement text; a text without an entry, such as "SELECT
    // nothing", gives no rows.
    c->Results["SELECT id, name FROM t"] = {{{"id", ctInteger}, {"name", ctText}},
                                            {{IntValue(3), TextValue("three")},
                                             {IntValue(4), TextValue("four")}}};
    c->Results["SELECT blob FROM t"] = {{{"blob", ctBLOB}}, {{testing::BlobValue("abc")}}};
    const std::string sql = "SELECT id, name FROM t";

    int32_t i = -1;
    EXPECT_TRUE(c->SelectInt(sql, i));
    EXPECT_EQ(i, 3);
    // Without a row the result is false and the variable is reset to 0, so the 3 from the call
    // before cannot be mistaken for an answer.
    EXPECT_FALSE(c->SelectInt("SELECT nothing", i));
    EXPECT_EQ(i, 0);
    int64_t a = 0, b = 0;
    // Only a is compared, as the second column holds the text "three".
    EXPECT_TRUE(c->SelectInt64Int64(sql, a, b));
    EXPECT_EQ(a, 3);
    std::string text;
    // The single-value selects take the first column of the first row and convert it: the integer
    // 3 becomes "3" here and 3.0 below.
    EXPECT_TRUE(c->SelectText(sql, text));
    EXPECT_EQ(text, "3");
    double d = 0;
    EXPECT_TRUE(c->SelectFloat(sql, d));
    EXPECT_EQ(d, 3.0);
    EXPECT_EQ(c->SelectInt64Array(sql), (std::vector<int64_t>{3, 4}));
    EXPECT_TRUE(c->SelectInt64Array("SELECT nothing").empty());

    TStringList list;
    list.Add("kept");
    // The last argument says whether a row is required: with no rows, false still counts as
    // success and true does not.
    EXPECT_TRUE(c->SelectTextList("SELECT nothing", list, false));
    EXPECT_FALSE(c->SelectTextList("SELECT nothing", list, true));
    EXPECT_TRUE(c->SelectIdTextList(sql, list, true));
    // Two items and not three: "kept" from above is gone, so the list was emptied and not added
    // to.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[1], "four");
    // The id is stored in the object slot as a number cast to a pointer. It is no address and must
    // not be dereferenced or freed.
    EXPECT_EQ(reinterpret_cast<intptr_t>(list.Objects(1)), 4);

    std::unique_ptr<datacursors::TBytesStream> blob;
    EXPECT_TRUE(c->SelectBLOB("SELECT blob FROM t", blob));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->ToUTF8String(), "abc");
    // A select without rows also clears the stream left from the call before.
    EXPECT_FALSE(c->SelectBLOB("SELECT nothing", blob));
    EXPECT_FALSE(blob);
}

TEST_F(SQLConnectionTest, QuickRowCountIsPerDatabase) {
    TRecordingConnection* a = Open("test://host/a");
    TRecordingConnection* b = Open("test://host/b");
    using testing::IntValue;
    // The key has to match the statement QuickRowCount sends, quotes included. Both databases have
    // a table of the same name, so a count remembered by table name alone would give b the 5 of a.
    a->Results["SELECT Count(*) FROM \"qt\""] = {{{"n", ctInteger}}, {{IntValue(5)}}};
    b->Results["SELECT Count(*) FROM \"qt\""] = {{{"n", ctInteger}}, {{IntValue(9)}}};
    EXPECT_EQ(a->QuickRowCount("qt"), 5);
    EXPECT_EQ(b->QuickRowCount("qt"), 9);
    a->Results["SELECT Count(*) FROM \"qt\""] = {{{"n", ctInteger}}, {{IntValue(6)}}};
    EXPECT_EQ(a->QuickRowCount("qt"), 5);  // remembered
}

TEST_F(SQLConnectionTest, QuotingAndTypeNames) {
    TRecordingConnection* c = Open("test://host/db");
    // Text goes out bare only if all of it is a number in the column's type: "12" does, while
    // "12a", "1 OR 1=1" and "1,5" become quoted strings and cannot change the statement. A BLOB
    // has no literal and gives an empty text.
    struct Case {
        const char* text;
        TColumnType type;
        const char* sql;
    } cases[] = {
        {"12", ctInteger, "12"},         {"12a", ctInteger, "'12a'"},
        {"1 OR 1=1", ctInteger, "'1 OR 1=1'"}, {"1.5", ctFloat, "1.5"},
        {"1,5", ctFloat, "'1,5'"},       {"O'Brien", ctText, "'O''Brien'"},
        {"'x'", ctText, "'''x'''"},       {"1", ctBoolean, "1"},
        {"x", ctBLOB, ""},               {"2000-01-01", ctDateTime, "'2000-01-01'"},
    };
    for (const Case& k : cases) EXPECT_EQ(c->QuoteValue(k.text, k.type), k.sql) << k.text;

    TFieldValue v;
    // The column type decides how a stored number is read: as a date, 2451545 is the Julian day of
    // 2000-01-01; as an integer it stays a number.
    SetFieldInt64(v, 2451545);
    EXPECT_EQ(c->QuoteValue(&v, ctDateTime), "'2000-01-01'");
    EXPECT_EQ(c->QuoteValue(&v, ctInteger), "2451545");
    SetFieldDouble(v, 0.5);
    EXPECT_EQ(c->QuoteValue(&v, ctFloat), "0.5");
    SetFieldNull(v);
    EXPECT_EQ(c->QuoteValue(&v, ctText), "NULL");
    SetFieldText(v, "a'b");
    EXPECT_EQ(c->QuoteValue(&v, ctText), "'a''b'");
    SetFieldBytes(v, "xyz", 3, true, false);
    EXPECT_EQ(c->QuoteValue(&v, ctBLOB), "");

    // Names are split at commas and dots but not trimmed, so the blank before d becomes part of
    // the quoted name.
    EXPECT_EQ(c->QuoteIdents("a,b.c, d"), "\"a\", \"b\".\"c\", \" d\"");
    std::string t, f;
    // The last part is the field; what comes before it is joined by dots without its quotes.
    c->ParseIdent("\"s\".\"t\".\"c\"", t, f);
    EXPECT_EQ(t, "s.t");
    EXPECT_EQ(c->GetLimitClause(100, 0), "LIMIT 100");
    EXPECT_EQ(c->GetLimitClause(100, 50), "LIMIT 100 OFFSET 50");
    EXPECT_EQ(c->GetDataTypeString(ctText), "VARCHAR(50)");
    EXPECT_EQ(c->GetDataTypeString(ctText, 12), "VARCHAR(12)");
    EXPECT_EQ(c->GetDataTypeString(ctGeometry), "");
    TStringList types;
    c->GetDataTypeStrings(ctUnknown, types);
    EXPECT_EQ(types.Count(), 13);
    EXPECT_TRUE(c->IsReservedWord("e"));
    // The same question is asked before and after "t" is entered in Tables: a column of a missing
    // table is reported as absent, without an error.
    EXPECT_TRUE(c->ColumnExists("\"t\".\"id\"") == false);
    c->Tables.insert("t");
    EXPECT_TRUE(c->ColumnExists("\"t\".\"id\""));

    c->Log.clear();
    // With true as second argument a missing table is skipped silently: "gone" is not in Tables,
    // so the log starts with the DROP of "t".
    c->DropTable("gone", true);
    c->DropTable("t", true);
    c->RenameTable("t", "u v");
    c->EmptyTable("w");
    EXPECT_EQ(c->Log, (std::vector<std::string>{"EXEC DROP TABLE \"t\"",
                                                 "EXEC ALTER TABLE \"t\" RENAME TO \"u v\"",
                                                 "EXEC TRUNCATE TABLE \"w\""}));
}

TEST_F(SQLConnectionTest, LookupListsComeFromTheClassAndLoadOnce) {
    TRecordingConnection* c = Open("test://host/db");
    int loads = 0;
    struct TCountingLists : TLookupLists {
        // The lists belong to the connection, so the count is kept outside them, in the test.
        int* Loads;
        explicit TCountingLists(int* loads) : Loads(loads) {}
        void Load() override { ++*Loads; }
    };
    // Has to be set before the first LookupLists call, which builds the lists. Later calls return
    // the same object: were it built anew, the list "a" would be lost and loads would reach 2.
    c->LookupsClass = [&loads](TSQLConnection*) { return std::make_unique<TCountingLists>(&loads); };
    c->LookupLists().NewList("a");
    EXPECT_EQ(c->LookupLists().Count(), 1);
    EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace tarvik
