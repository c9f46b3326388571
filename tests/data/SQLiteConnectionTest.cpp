/*
 * Runs the SQLite connection, cursor and row batch against real files in a scratch folder. SQL
 * goes in through Execute, commands and cursors; results are read back through the same
 * connection, a second one or the shell, so that stored data can be judged apart from the code
 * that stored it. The tests cover library checks, parameter binding, schema lookups, attached
 * files, transactions, locking and quoting. Near the end a table is copied from one cursor to
 * another, and a file layer is put under SQLite to make file access fail on demand.
 */
#include "SQLiteTestSupport.h"

#include "data/SQLite3API.h"
#include "data/SQLiteCursor.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

namespace tarvik::sqlite_test {
namespace {

TEST(SQLiteLibrary, VersionFloorAndColumnMetadataAreChecked) {
    struct Case {
        const char* Version;
        bool Metadata;
        const char* Error;  // nullptr: accepted
    };
    // The first three cases place the floor between 3.7.0, refused, and 3.7.1, accepted. Compared
    // as text, 3.10.2 would sort below 3.7.1 and be refused.
    const Case cases[] = {
        {"3.7.0", true, "libsqlite3 is too old"},
        {"3.6.22", true, "libsqlite3 is too old"},
        {"3.7.1", true, nullptr},
        {"3.10.2", true, nullptr},  // numeric per component: 10 > 7
        {"3.40.1", false, "libsqlite3 was not compiled with SQLITE_ENABLE_COLUMN_METADATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Version);
        if (!c.Error) {
            EXPECT_NO_THROW(CheckSQLiteLibrary(c.Version, c.Metadata));
            continue;
        }
        try {
            CheckSQLiteLibrary(c.Version, c.Metadata);
            ADD_FAILURE() << "accepted";
        } catch (const ESQLException&) {
            ADD_FAILURE() << "must be a plain exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }
    // The system's own library passes.
    EXPECT_NO_THROW(CheckSQLiteLibrary());
    EXPECT_TRUE(SQLiteHasColumnMetadata());
}

TEST_F(SQLiteFixture, SchemeAndPlainPathOpenTheSameFile) {
    const std::string file = Scratch.Path("same.db");
    TSQLiteConnection* a = Open("sqlite://" + file);
    ASSERT_NE(a, nullptr);
    a->Execute("CREATE TABLE t (a INTEGER)");
    a->Execute("INSERT INTO t VALUES (7)");
    TSQLiteConnection* b = Open(file);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // two pool entries, one file
    // Both spellings end up as one FileName, although the pool keeps the connections apart.
    EXPECT_EQ(a->FileName, b->FileName);
    int32_t v = 0;
    EXPECT_TRUE(b->SelectInt("SELECT a FROM t", v));
    EXPECT_EQ(v, 7);
    // An unknown scheme falls back to SQLite too.
    EXPECT_NE(Open("whatever://" + Scratch.Path("other.db")), nullptr);
}

TEST_F(SQLiteFixture, ExecuteRunsEveryStatementAndSumsTheChanges) {
    TSQLiteConnection* c = Open(Scratch.Path("multi.db"));
    c->Execute("CREATE TABLE t (a INTEGER, b TEXT);\r\n CREATE TABLE u (x)");
    // Multi-byte text before later statements: the offsets SQLite hands back are bytes.
    EXPECT_EQ(c->Execute("INSERT INTO t VALUES (1, 'Öl und Ärger');\n"
                         "INSERT INTO t VALUES (2, '東京'); INSERT INTO t VALUES (3, 'x') ;;  \n"),
              3);
    // The UPDATE touches the rows with a = 1 and a = 2, the DELETE one row: 2 + 1 = 3. The lone
    // semicolon and the blanks at the end are passed over.
    EXPECT_EQ(c->Execute("UPDATE t SET b = b || '!' WHERE a < 3;\nDELETE FROM t WHERE a = 3; ; "), 3);
    std::string text;
    EXPECT_TRUE(c->SelectText("SELECT b FROM t WHERE a = 2", text));
    EXPECT_EQ(text, "東京!");

    // A command text of three statements: two run at once, the third at Fetch; the count is
    // the sum of all three.
    auto cursor = c->CreateCursor();
    cursor->PrepareCommand("INSERT INTO u VALUES (1); INSERT INTO u VALUES (2); UPDATE u SET x = x + 1");
    int32_t n = 0;
    c->SelectInt("SELECT Count(*) FROM u", n);
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(cursor->Fetch());
    EXPECT_EQ(cursor->AffectedRows, 4);

    // An error names the failing statement and the database.
    try {
        c->Execute("INSERT INTO u VALUES (5); INSERT INTO nowhere VALUES (1)");
        ADD_FAILURE();
    } catch (const ESQLException& e) {
        EXPECT_EQ(e.SQL, "INSERT INTO nowhere VALUES (1)");
        EXPECT_NE(e.Message().find("An SQL error has occurred: no such table: nowhere"), std::string::npos);
        EXPECT_NE(e.Message().find("\r\nDatabase: " + Scratch.Path("multi.db")), std::string::npos);
    }
}

// A reader that takes rows as a statement yields them is told before anything may change:
// before every way a statement that writes or rolls back runs, never before a read, and once.
TEST_F(SQLiteFixture, WriteWatchersAreToldOnceBeforeAChange) {
    TSQLiteConnection* c = Open(Scratch.Path("watch.db"));
    c->Execute("CREATE TABLE t (a INTEGER)");
    // BeforeWrite queries the connection it was called from, so the call has to come while a read
    // is still possible, and that read must not set off the watcher again.
    struct TWatcher : TSQLiteWriteWatcher {
        TSQLiteConnection* C = nullptr;
        int Told = 0;
        // Starts at -1, which no count gives, so a watcher that was never told can't pass for one
        // that saw an empty table.
        int32_t RowsThen = -1;
        void BeforeWrite() override {
            ++Told;
            C->SelectInt("SELECT Count(*) FROM t", RowsThen);  // nothing has changed yet
        }
    };
    enum TWay { wExecute, wCommandAtFetch, wCursorExecute, wEarlierStatementOfACommand, wRollback, wRead };
    for (TWay way : {wExecute, wCommandAtFetch, wCursorExecute, wEarlierStatementOfACommand, wRollback, wRead}) {
        SCOPED_TRACE(int(way));
        int32_t before = 0;
        c->SelectInt("SELECT Count(*) FROM t", before);
        // Done before the watcher is registered, or this INSERT would use up its one notice. The
        // row is still there when ROLLBACK is announced, hence before + 1 below; afterwards it is
        // gone.
        if (way == wRollback) c->Execute("BEGIN; INSERT INTO t VALUES (0)");
        TWatcher w;
        w.C = c;
        c->WatchNextWrite(&w);
        auto cursor = c->CreateCursor();
        switch (way) {
            case wExecute: c->Execute("INSERT INTO t VALUES (1)"); break;
            case wCommandAtFetch:
                cursor->PrepareCommand("INSERT INTO t VALUES (2)");
                cursor->Fetch();
                break;
            case wCursorExecute:
                cursor->PrepareCommand("INSERT INTO t VALUES (3)");
                cursor->Execute();
                break;
            case wEarlierStatementOfACommand:
                // Statements ahead of the last one run inside PrepareCommand, so the watcher is
                // told without a Fetch.
                cursor->PrepareCommand("INSERT INTO t VALUES (4); SELECT 1");
                break;
            case wRollback: c->Execute("ROLLBACK"); break;
            case wRead:
                cursor->PrepareSelect("SELECT a FROM t");
                while (cursor->Fetch()) {
                }
                break;
        }
        EXPECT_EQ(w.Told, way == wRead ? 0 : 1);
        if (way != wRead) {
            EXPECT_EQ(w.RowsThen, way == wRollback ? before + 1 : before);
        }
        c->Execute("INSERT INTO t VALUES (5)");  // told once only
        // After a read the watcher is still waiting, so this INSERT takes Told from 0 to 1; after
        // the other ways its notice has been used and Told stays at 1.
        EXPECT_LE(w.Told, 1);
        // The connection was given a pointer to a local object, so it has to let go before w
        // leaves scope at the end of this round.
        c->UnwatchWrites(&w);
    }
}

TEST_F(SQLiteFixture, PreparedInsertsAndZeroCopyReads) {
    TSQLiteConnection* c = Open("sqlite://" + Scratch.Path("rw.db"));
    c->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, v REAL, data BLOB)");
    // Named and plain parameters share one numbering from 0 in order of appearance: :name is 0,
    // the two question marks are 1 and 2.
    auto insert = c->GetCommand("INSERT INTO t (name, v, data) VALUES (:name, ?, ?)");
    ASSERT_EQ(insert->ParamCount(), 3);
    EXPECT_EQ(insert->Params().GetItem(0)->Name, "name");
    const unsigned char blob[] = {0, 1, 2, 255};
    for (int i = 0; i < 3; ++i) {
        insert->SetText(0, "row " + std::to_string(i));
        insert->SetFloat(1, i + 0.5);
        insert->SetBytes(2, blob, sizeof blob, false, false);
        EXPECT_EQ(insert->Execute(), 1);
    }
    EXPECT_EQ(c->GetLastInsertId(), 3);
    // Parameters by position, with a nil pointer binding NULL.
    c->Execute("INSERT INTO t (name, v) VALUES (?, ?)", {std::string("five"), nullptr});

    // Ids 2 to 4 remain: "row 1" with 1.5, "row 2" with 2.5, and "five" with a NULL in v.
    auto cursor = c->GetCursor("SELECT id, name, v, data FROM t WHERE id > ? ORDER BY id", {1});
    ASSERT_TRUE(cursor->Fetch());
    EXPECT_EQ(cursor->GetInt64(0), 2);
    const TFieldValue* name = cursor->GetValue(1);
    EXPECT_EQ(name->StorageType, stPointerUTF8);  // a pointer into SQLite's row, not a copy
    // The text is built with its Length, not up to a terminator. SQLite keeps the memory valid
    // just until the statement moves on, so the pointer must not be kept across a Fetch.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name->PointerVal), size_t(name->Length)), "row 1");
    EXPECT_EQ(cursor->GetValue(1), name);  // read once per row
    EXPECT_EQ(cursor->GetStorageType(3), stBytes);
    int32_t size = 0;
    const void* bytes = cursor->GetBytes(3, size);
    ASSERT_EQ(size, 4);
    // The BLOB starts with a zero byte, so it is compared by size and bytes; string functions
    // would see it as empty.
    EXPECT_EQ(std::memcmp(bytes, blob, 4), 0);
    EXPECT_DOUBLE_EQ(cursor->GetFloat("v"), 1.5);
    ASSERT_TRUE(cursor->Fetch());
    ASSERT_TRUE(cursor->Fetch());
    EXPECT_EQ(cursor->GetText(1), "five");
    EXPECT_TRUE(cursor->IsNull(2));
    EXPECT_EQ(cursor->GetStorageType(2), stNull);
    EXPECT_FALSE(cursor->Fetch());

    // Column descriptions: declared types, affinity, origin.
    auto* col = dynamic_cast<TSQLiteColumn*>(cursor->Columns().GetItem(2));
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->ColumnType, ctFloat);
    EXPECT_EQ(col->ColumnAffinity, caReal);
    EXPECT_EQ(col->OriginTable, "t");
    EXPECT_EQ(col->OriginField, "v");
}

// Held rows keep each value's storage class through the batch: a whole double goes in as an
// integer, a text and a BLOB keep their bytes (empty ones included, neither turning NULL), and
// rows bound one at a time from the middle of the batch are the right rows. The shell judges what
// was stored.
TEST_F(SQLiteFixture, HeldRowsBindWithTheirStorageClasses) {
    const std::string file = Scratch.Path("batch.db");
    TSQLiteConnection* c = Open(file);
    // Columns a and b have no declared type, so SQLite stores values as bound without converting
    // them, and typeof reports the storage class the batch used. A REAL column, for instance,
    // would turn the integers into doubles.
    c->Execute("CREATE TABLE t (n INTEGER, a, b)");
    const unsigned char blob[] = {0, 'x', 255};
    struct Row {
        std::function<void(TSQLiteRowBatch&)> A;
        const char* Stored;  // typeof and quote of a, as the shell prints them
    };
    // -9007199254740993 is one beyond 2^53 in size and has no exact double, so it shows that
    // integers don't pass through floating point. The nullptr BLOB of length 0 must arrive as X'',
    // although SQLite's own bind call stores NULL for a null pointer.
    const Row rows[] = {
        {[](TSQLiteRowBatch& b) { b.AddNull(); }, "null|NULL"},
        {[](TSQLiteRowBatch& b) { b.AddInt64(-9007199254740993); }, "integer|-9007199254740993"},
        {[](TSQLiteRowBatch& b) { b.AddFloat(42.0); }, "integer|42"},
        {[](TSQLiteRowBatch& b) { b.AddFloat(-0.25); }, "real|-0.25"},
        {[](TSQLiteRowBatch& b) { b.AddFloat(1e300); }, "real|1.0e+300"},
        {[](TSQLiteRowBatch& b) { b.AddText("caf\xC3\xA9"); }, "text|'caf\xC3\xA9'"},
        {[](TSQLiteRowBatch& b) { b.AddText(""); }, "text|''"},
        {[&](TSQLiteRowBatch& b) { b.AddBlob(blob, sizeof blob); }, "blob|X'0078FF'"},
        {[](TSQLiteRowBatch& b) { b.AddBlob(nullptr, 0); }, "blob|X''"},
    };
    const int count = int(std::size(rows));
    TSQLiteRowBatch batch;
    for (int r = 0; r < count; ++r) {
        batch.AddInt64(r);
        rows[r].A(batch);
        batch.AddText("row " + std::to_string(r));  // after a value of every kind
        batch.EndRow();
    }
    ASSERT_EQ(batch.Rows(), count);
    // The first rows in one statement, the rest one by one.
    const int together = 5;
    std::string marks = "(?, ?, ?)";
    for (int r = 1; r < together; ++r) marks += ", (?, ?, ?)";
    auto many = c->GetCommand("INSERT INTO t VALUES " + marks);
    batch.BindTo(static_cast<TSQLiteCursor&>(*many), 0, together);
    EXPECT_EQ(many->Execute(), together);
    auto one = c->GetCommand("INSERT INTO t VALUES (?, ?, ?)");
    for (int r = together; r < count; ++r) {
        batch.BindTo(static_cast<TSQLiteCursor&>(*one), r, 1);
        EXPECT_EQ(one->Execute(), 1);
    }
    std::string expected;
    for (int r = 0; r < count; ++r)
        expected += std::to_string(r) + "|" + rows[r].Stored + "|row " + std::to_string(r) + "\n";
    EXPECT_EQ(Shell(file, "SELECT n, typeof(a), quote(a), b FROM t ORDER BY n;"), expected);

    // Cleared, the batch takes rows of another width.
    batch.Clear();
    // One value per row now instead of three, so Clear has to forget the old width along with the
    // rows.
    batch.AddInt64(100);
    batch.EndRow();
    EXPECT_EQ(batch.Rows(), 1);
    auto narrow = c->GetCommand("INSERT INTO t (n) VALUES (?)");
    batch.BindTo(static_cast<TSQLiteCursor&>(*narrow), 0, 1);
    EXPECT_EQ(narrow->Execute(), 1);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM t WHERE n=100 AND a IS NULL;"), "1\n");
}

TEST(SQLiteRowValues, WholeDoublesAreThoseAnInt64Holds) {
    struct Case {
        double Value;
        bool Whole;
    };
    // Around 1e15 doubles are 0.125 apart, so adding 0.5 gives a true fraction. The literal
    // 9007199254740993.0 rounds to 9007199254740992, a whole number, and the largest double below
    // 2^63 is 2^63 - 1024. Negative zero counts as whole; infinities and NaN do not.
    const Case cases[] = {
        {0.0, true},
        {-0.0, true},
        {3.0, true},
        {-3.0, true},
        {0.5, false},
        {-2.5, false},
        {1e15 + 0.5, false},
        {9007199254740993.0, true},
        {9223372036854774784.0, true},    // the largest double below 2^63
        {-9223372036854774784.0, true},
        {9223372036854775808.0, false},   // 2^63 itself does not fit
        {-9223372036854775808.0, false},  // nor its negative, as before
        {1e300, false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(datacursor_detail::IsIntegralDouble(c.Value), c.Whole);
    }
}

TEST(SQLiteColumn, DeclaredTypesGiveAffinityAndColumnType) {
    struct Case {
        const char* Declared;
        TColumnAffinity Affinity;
        TColumnType Type;
    };
    // The affinity doesn't settle the column type: BOOLEAN and DATE share caNumeric but give
    // ctBoolean and ctDateTime.
    const Case cases[] = {
        {"INTEGER", caInteger, ctInteger},       {"BIGINT", caInteger, ctInteger},
        {"POINT", caInteger, ctInteger},  // "INT" anywhere wins
        {"VARCHAR(30)", caText, ctText},         {"CLOB", caText, ctText},
        {"BLOB", caNone, ctBLOB},                {"DOUBLE PRECISION", caReal, ctFloat},
        {"FLOAT", caReal, ctFloat},              {"BOOLEAN", caNumeric, ctBoolean},
        {"DATETIME", caNumeric, ctDateTime},     {"DATE", caNumeric, ctDateTime},
        {"NUMERIC(10,2)", caNumeric, ctFloat},   {"", caNumeric, ctUnknown},
        {"integer", caNumeric, ctUnknown},  // letter case counts: callers pass capitals
    };
    TDataColumns columns(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Declared);
        TSQLiteColumn col(&columns);
        col.SetDeclaredType(c.Declared);
        EXPECT_EQ(col.ColumnAffinity, c.Affinity);
        EXPECT_EQ(col.ColumnType, c.Type);
    }
    TSQLiteColumn n(&columns);
    n.SetDeclaredType("NUMERIC(10,2)");
    EXPECT_EQ(n.MaxLength, 10);
    EXPECT_EQ(n.Precision, 2);
}

TEST_F(SQLiteFixture, BuiltInFunctionsAndTheirNullRules) {
    TSQLiteConnection* c = Open(Scratch.Path("fn.db"));
    struct Case {
        const char* Expr;
        bool Null;
        double Value;
    };
    // A NULL argument, or one outside the function's range such as in Sqrt(-1) or Ln(0), gives
    // NULL instead of an error. Text is converted to a number, and names match in either letter
    // case: pow('3', 2) is 9.0.
    const Case cases[] = {
        {"Pi()", false, 3.141592653589793}, {"Pow(2, 10)", false, 1024.0},
        {"Pow(NULL, 2)", true, 0},          {"Pow(2, NULL)", true, 0},
        {"Sqrt(16)", false, 4.0},           {"Sqrt(-1)", true, 0},
        {"Sqrt(NULL)", true, 0},            {"Exp(0)", false, 1.0},
        {"Exp(NULL)", true, 0},             {"Ln(1)", false, 0.0},
        {"Ln(0)", true, 0},                 {"Ln(-2)", true, 0},
        {"Ln(NULL)", true, 0},              {"pow('3', 2)", false, 9.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Expr);
        auto cursor = c->GetCursor(std::string("SELECT ") + k.Expr);
        ASSERT_TRUE(cursor->Fetch());
        if (k.Null) {
            EXPECT_EQ(cursor->GetValue(0)->StorageType, stNull);
        } else {
            // Whole results stay doubles too: Sqrt(16) is 4.0, not the integer 4.
            EXPECT_EQ(cursor->GetValue(0)->StorageType, stDouble);
            EXPECT_DOUBLE_EQ(cursor->GetFloat(0), k.Value);
        }
    }
    // Extension loading stays off.
    EXPECT_THROW(c->Execute("SELECT load_extension('libnothing')"), ESQLException);
}

TEST_F(SQLiteFixture, AttachedDatabasesAreListedQueriedAndReattached) {
    const std::string second = Scratch.Path("it's second.db");  // a quote in the file name
    {
        TSQLiteConnection* other = Open(second);
        other->Execute("CREATE TABLE parcels (id INTEGER PRIMARY KEY, owner TEXT)");
        other->Execute("INSERT INTO parcels (owner) VALUES ('Kask')");
        other->Release();
    }
    TSQLiteConnection* c = Open(Scratch.Path("main.db"));
    c->Execute("CREATE TABLE roads (id INTEGER PRIMARY KEY)");
    c->Attach(second, "land");
    EXPECT_TRUE(c->Attached("land"));
    TStringList names;
    c->GetTableNames(names);
    // Tables of the main file are listed by plain name, those of an attached one with its alias in
    // front.
    EXPECT_GE(names.IndexOf("roads"), 0);
    EXPECT_GE(names.IndexOf("land.parcels"), 0);
    EXPECT_TRUE(c->TableExists("land.parcels"));
    EXPECT_TRUE(c->TableExists("parcels"));  // a plain name also finds an attached table
    // With a prefix the search stays in that database; roads exists, but in the main file.
    EXPECT_FALSE(c->TableExists("land.roads"));
    std::string owner;
    EXPECT_TRUE(c->SelectText("SELECT owner FROM land.parcels", owner));
    EXPECT_EQ(owner, "Kask");
    // The cache finds the attached table by its plain name.
    TSQLTable* t = c->Tables().Find("parcels");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TableName, "land.parcels");
    EXPECT_EQ(t->Columns->Count(), 2);

    // After a reconnect the remembered attachment is back; Vacuum keeps it too.
    c->Reconnect();
    EXPECT_TRUE(c->SelectText("SELECT owner FROM land.parcels", owner));
    c->Vacuum();
    EXPECT_TRUE(c->SelectText("SELECT owner FROM land.parcels", owner));
    c->Detach("land");
    EXPECT_FALSE(c->Attached("land"));
    EXPECT_FALSE(c->TableExists("parcels"));

    // Disconnect forgets the attachments; a later Connect attaches nothing.
    c->Attach(second, "land");
    c->Disconnect();
    EXPECT_FALSE(c->Connected);
    EXPECT_EQ(c->Attachments.Count(), 0);
    c->Connect();
    EXPECT_FALSE(c->TableExists("land.parcels"));
    EXPECT_TRUE(c->ColumnExists("roads", "id"));
    EXPECT_FALSE(c->ColumnExists("roads", "nothing"));
    // An unknown table gives false, not an exception.
    EXPECT_FALSE(c->ColumnExists("nothing", "id"));
}

TEST_F(SQLiteFixture, CatalogueNamesAreBoundNotPasted) {
    TSQLiteConnection* c = Open(Scratch.Path("names.db"));
    c->Execute("CREATE TABLE \"o'neil\" (a INTEGER)");
    c->Execute("CREATE INDEX \"ix'1\" ON \"o'neil\" (a)");
    EXPECT_TRUE(c->TableExists("o'neil"));
    EXPECT_TRUE(c->IndexExists("ix'1"));
    // Pasted between quotes, this name would turn the condition into one that is true for any row
    // and report a table that isn't there. Bound as a value, it is just an odd name without a
    // match.
    EXPECT_FALSE(c->TableExists("x' OR '1'='1"));
    EXPECT_FALSE(c->IndexExists("x' OR type='table"));
    // A table has this name, so the lookup must check the kind of object as well as the name.
    EXPECT_FALSE(c->TriggerExists("o'neil"));
    c->Execute("CREATE TRIGGER trg AFTER INSERT ON \"o'neil\" BEGIN SELECT 1; END");
    EXPECT_TRUE(c->TriggerExists("trg"));
}

TEST_F(SQLiteFixture, TransactionsNestAndDisconnectInsideANestedOneIsReported) {
    const std::string file = Scratch.Path("tx.db");
    TSQLiteConnection* c = Open(file);
    c->Execute("CREATE TABLE t (a INTEGER)");
    c->Start(true);
    c->Execute("INSERT INTO t VALUES (1)");
    // SQLite itself refuses a BEGIN inside a transaction, so the connection keeps count of the
    // nesting in TransactionDepth. A Commit is needed for each Start: the depth goes 1, 2, 1, 0.
    c->Start(false);
    c->Execute("INSERT INTO t VALUES (2)");
    c->Commit(false);
    c->Commit(false);
    EXPECT_EQ(Shell(file, "SELECT Count(*) FROM t;"), "2\n");

    // Depth 1: Disconnect commits.
    c->Start(true);
    c->Execute("INSERT INTO t VALUES (3)");
    c->Disconnect();
    EXPECT_EQ(Shell(file, "SELECT Count(*) FROM t;"), "3\n");

    // Depth 2: the work is rolled back and the caller hears of it.
    c->Connect();
    c->Start(true);
    c->Start(true);
    c->Execute("INSERT INTO t VALUES (4)");
    try {
        c->Disconnect();
        ADD_FAILURE() << "no report";
    } catch (const ESQLException& e) {
        EXPECT_NE(e.Message().find("nested transaction"), std::string::npos);
    }
    // The report must not stop the clean-up: the connection is closed and the depth back at 0, or
    // the next Connect would begin with a false count.
    EXPECT_FALSE(c->Connected);
    EXPECT_EQ(c->TransactionDepth, 0);
    EXPECT_EQ(Shell(file, "SELECT Count(*) FROM t;"), "3\n");
}

TEST_F(SQLiteFixture, BusyHandlerDecidesBetweenTwoConnections) {
    const std::string file = Scratch.Path("busy.db");
    TSQLiteConnection* a = Open(file);
    // The scheme gives this one a pool entry of its own, so a and b are two connections on one
    // file.
    TSQLiteConnection* b = Open("sqlite://" + file);
    a->Execute("CREATE TABLE t (a INTEGER)");
    int calls = 0;
    // A non-zero answer asks SQLite to try again. The count starts at 0, so calls 0 and 1 retry
    // and call 2 gives up, which leaves calls at 3 and makes TestLocked throw.
    b->BusyEvent = [&calls](int callCount) {
        calls = callCount + 1;
        return callCount < 2 ? 1 : 0;  // retry twice, then give up
    };
    // The open write transaction keeps other writers out of the file until the Commit below, after
    // which TestLocked passes.
    a->Start(true);
    a->Execute("INSERT INTO t VALUES (1)");
    EXPECT_THROW(b->TestLocked(), ESQLException);
    EXPECT_EQ(calls, 3);
    a->Commit(false);
    EXPECT_NO_THROW(b->TestLocked());

    // A cancel event interrupts a long statement.
    b->CancelEvent = [] { return 1; };
    // Counting to a million in one statement gives the cancel event time to be asked while it
    // runs.
    EXPECT_THROW(b->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 1000000) SELECT Count(*) FROM n"),
                 ESQLException);
    b->CancelEvent = nullptr;
    // A read-only connection begins deferred transactions and can still read.
    TSQLiteConnection ro(nullptr);
    ro.ReadOnly = true;
    ro.ConnectionString = file;
    ro.Connect();
    ro.Start(true);
    int32_t n = 0;
    EXPECT_TRUE(ro.SelectInt("SELECT Count(*) FROM t", n));
    EXPECT_EQ(n, 1);
    ro.Commit(false);
    EXPECT_THROW(ro.Execute("INSERT INTO t VALUES (2)"), ESQLException);
}

TEST_F(SQLiteFixture, QuotingFollowsTheSQLiteDialect) {
    TSQLiteConnection* c = Open(Scratch.Path("q.db"));
    struct Case {
        const char* Ident;
        bool Force, CheckPrefix, DropPrefix;
        const char* Expected;
    };
    // Without Force, quotes are added just where a name needs them, as for a reserved word or a
    // space. A text that starts and ends with a quote but has undoubled quotes inside isn't one
    // name, so its three quotes are doubled and a new pair goes round it. The main and temp
    // prefixes are split off and kept here even with CheckPrefix off or DropPrefix on, unlike db.
    const Case cases[] = {
        {"name", false, false, false, "name"},
        {"select", false, false, false, "\"select\""},
        {"my col", false, false, false, "\"my col\""},
        {" \"done\" ", false, false, false, "\"done\""},
        {"db.t", true, true, false, "\"db\".\"t\""},
        {"db.t", true, true, true, "\"t\""},
        {"db.t", true, false, false, "\"db.t\""},
        {"", true, false, false, ""},
        // Quotes inside a name are doubled; a name quoted as a whole must really be one name.
        {"a\"b", true, false, false, "\"a\"\"b\""},
        {"\"a\"\"b\"", false, false, false, "\"a\"\"b\""},
        {"\"x\"; DROP TABLE t; --\"", false, false, false, "\"\"\"x\"\"; DROP TABLE t; --\"\"\""},
        {"d\"b.t", true, true, false, "\"d\"\"b\".\"t\""},
        // A table of the database's own schemas as the table lists name it: schema and table.
        {"temp.picked", false, false, false, "\"temp\".\"picked\""},
        {"main.t", true, false, true, "\"main\".\"t\""},
        {"temp.a\"b", true, false, false, "\"temp\".\"a\"\"b\""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c->QuoteIdent(k.Ident, k.Force, k.CheckPrefix, k.DropPrefix), k.Expected) << k.Ident;
    // A hostile table name creates and drops that one table and nothing else.
    c->Execute("CREATE TABLE keep (id INTEGER)");
    // If quoting let the inner quote end the name, the text after it would run as a statement of
    // its own and drop keep, which the check below would notice.
    const std::string hostile = "\"x\"; DROP TABLE keep; --\"";
    c->Execute("CREATE TABLE " + c->QuoteIdent(hostile, true) + " (id INTEGER)");
    EXPECT_TRUE(c->TableExists(hostile));
    c->DropTable(hostile);
    EXPECT_FALSE(c->TableExists(hostile));
    EXPECT_TRUE(c->TableExists("keep"));
    EXPECT_EQ(c->ToDateSQL("2020-01-02"), "JulianDay('2020-01-02')");
    EXPECT_TRUE(c->HasIfNotExists());
    TStringList types;
    c->GetDataTypeStrings(ctUnknown, types);
    EXPECT_EQ(types.Count(), 7);
    EXPECT_EQ(types[1], "REAL");
    EXPECT_EQ(types[6], "");
}

}  // namespace
}  // namespace tarvik::sqlite_test

namespace tarvik::sqlite_test {
namespace {

TEST_F(SQLiteFixture, NewTableFilledFromAnotherCursor) {
    const std::string file = Scratch.Path("copy.db");
    TSQLiteConnection* c = Open(file);
    c->Execute("CREATE TABLE src (id INTEGER PRIMARY KEY, name TEXT NOT NULL, v REAL, data BLOB)");
    c->Execute("INSERT INTO src VALUES (1, 'a', 1.5, x'00ff'), (2, 'b''c', NULL, NULL)");
    auto source = c->GetCursor("SELECT * FROM src ORDER BY id");
    auto target = c->CreateCursor();
    // Order matters: New makes the table and its parameters from the columns assigned here, four
    // of them, and CopyFrom then fills those from the source's rows.
    target->Columns().Assign(source->Columns());
    target->New("dst");
    ASSERT_EQ(target->ParamCount(), 4);
    target->CopyFrom(*source);
    EXPECT_EQ(Shell(file, "SELECT id, name, v, hex(data) FROM dst ORDER BY id;"), "1|a|1.5|00FF\n2|b'c||\n");
    EXPECT_EQ(Shell(file, ".schema dst"),
              "CREATE TABLE IF NOT EXISTS \"dst\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL, "
              "\"v\" REAL, \"data\" BLOB);\n");  // the source's attributes travel with its columns
    EXPECT_TRUE(c->TableExists("dst"));
}

}  // namespace
}  // namespace tarvik::sqlite_test

namespace tarvik::sqlite_test {
namespace {

// A file layer over the system's that makes the next file-size queries fail the way a file
// on a vanished network drive does (SQLITE_IOERR_FSTAT).
struct TLostHandleVfs {
    static inline sqlite3_vfs* Base = nullptr;
    static inline int FailuresLeft = 0;
    static inline sqlite3_io_methods Methods{};
    static inline const sqlite3_io_methods* BaseMethods = nullptr;
    // SQLite allocates szOsFile bytes and handles them as an sqlite3_file, so that must stay the
    // first member; the cast in Real depends on the same layout. The system's own file object
    // lives in a separate block behind the pointer.
    struct TFile {
        sqlite3_file Base;  // our methods
        sqlite3_file* Real;
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<TFile*>(f)->Real; }

    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        auto* file = reinterpret_cast<TFile*>(f);
        file->Real = static_cast<sqlite3_file*>(sqlite3_malloc(Base->szOsFile));
        // Cleared so that pMethods is null if the open fails before setting it; the check after
        // xOpen reads it.
        std::memset(file->Real, 0, size_t(Base->szOsFile));
        const int rc = Base->xOpen(Base, name, file->Real, flags, outFlags);
        if (rc != SQLITE_OK || !file->Real->pMethods) {
            // SQLite calls xClose on a file whose pMethods is set, even after a failed open.
            // Setting it to null prevents that, so the block has to be freed here.
            sqlite3_free(file->Real);
            file->Base.pMethods = nullptr;
            return rc;
        }
        // The table is filled once, on the first open that succeeds, and shared by later files.
        if (!BaseMethods) {
            BaseMethods = file->Real->pMethods;
            Methods = *BaseMethods;
            // Version 1 tells SQLite to leave the shared-memory and memory-mapping methods alone.
            // Those came along in the copy unwrapped and would be handed our TFile where they
            // expect the system's file object.
            Methods.iVersion = 1;
            Methods.xClose = [](sqlite3_file* f) {
                const int r = Real(f)->pMethods->xClose(Real(f));
                sqlite3_free(Real(f));
                return r;
            };
            Methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); };
            Methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xWrite(Real(f), b, n, o); };
            Methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); };
            Methods.xSync = [](sqlite3_file* f, int fl) { return Real(f)->pMethods->xSync(Real(f), fl); };
            Methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
                // Queries fail until the counter runs out and then go through. SQLite asks for the
                // size when it begins to read, so a count of 1 hits the first Fetch of a select.
                if (FailuresLeft > 0) {
                    --FailuresLeft;
                    return SQLITE_IOERR_FSTAT;
                }
                return Real(f)->pMethods->xFileSize(Real(f), s);
            };
            Methods.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
            Methods.xUnlock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); };
            Methods.xCheckReservedLock = [](sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); };
            Methods.xFileControl = [](sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); };
            Methods.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
            Methods.xDeviceCharacteristics = [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); };
        }
        file->Base.pMethods = &Methods;
        return rc;
    }
    static sqlite3_vfs& Vfs() {
        static sqlite3_vfs vfs = [] {
            // The system's layer is looked up on the first call of Vfs. Registration needs that
            // call for its argument, so Base can't end up being this layer, which would make Open
            // call itself.
            Base = sqlite3_vfs_find(nullptr);
            sqlite3_vfs v = *Base;
            // Other entries, such as xDelete and xAccess, stay as copied, so just the opening of
            // files is rerouted.
            v.zName = "lost-handle";
            v.szOsFile = int(sizeof(TFile));
            v.xOpen = Open;
            v.pNext = nullptr;
            return v;
        }();
        return vfs;
    }
};

TEST_F(SQLiteFixture, ALostFileHandleReconnectsAndRepeatsTheSelectOnce) {
    const std::string file = Scratch.Path("lost.db");
    Shell(file, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2);");
    // Remembered so that the test can make it the default again; the 1 in the next call makes the
    // failing layer the default for connections opened from here on.
    sqlite3_vfs* previous = sqlite3_vfs_find(nullptr);
    sqlite3_vfs_register(&TLostHandleVfs::Vfs(), 1);
    {
        // A connection of its own in an inner block, so that its files are closed before the layer
        // is unregistered.
        TSQLiteConnection c(nullptr);
        c.ConnectionString = file;
        c.Connect();
        auto cursor = c.GetCursor("SELECT a FROM t ORDER BY a");
        // Set after Connect and GetCursor, so that the failure falls on the Fetch.
        TLostHandleVfs::FailuresLeft = 1;
        ASSERT_TRUE(cursor->Fetch());  // failed once, reconnected, repeated
        EXPECT_EQ(TLostHandleVfs::FailuresLeft, 0);
        EXPECT_EQ(cursor->GetInt64(0), 1);
        EXPECT_TRUE(cursor->Fetch());
        // Two rows and then the end: the repeated select started from the top and gave no row
        // twice.
        EXPECT_FALSE(cursor->Fetch());
        EXPECT_TRUE(c.Connected);

        // Inside a transaction the select is not repeated: the caller hears of it.
        auto again = c.GetCursor("SELECT a FROM t");
        c.Start(false);
        TLostHandleVfs::FailuresLeft = 1;
        try {
            // The transaction is lost with the handle, so repeating the select silently would let
            // the caller go on as if it were still open.
            again->Fetch();
            ADD_FAILURE() << "no error";
        } catch (const ESQLException& e) {
            EXPECT_EQ(e.Message(), "SQL connection was interrupted but re-established. Please try again.");
        }
        TLostHandleVfs::FailuresLeft = 0;
        c.Rollback(false);  // the transaction went with the lost handle: nothing to undo
        EXPECT_EQ(c.TransactionDepth, 0);
        int32_t n = 0;
        EXPECT_TRUE(c.SelectInt("SELECT Count(*) FROM t", n));
        EXPECT_EQ(n, 2);
    }
    sqlite3_vfs_unregister(&TLostHandleVfs::Vfs());
    sqlite3_vfs_register(previous, 1);
}

}  // namespace
}  // namespace tarvik::sqlite_test
