/*
 * Checks how edits made to a result set reach an SQLite file. A test takes a result from
 * GetSQLResult, queues changes with calls such as DeleteRow, SetText or InsertRow, and writes them
 * with PostChanges, which then reads the rows again. The outcome is judged from two sides: Shell
 * queries the file itself, and the result is asked what it now holds. The fixture has the
 * connection create TRecordingResult objects, so the order of the hooks can be compared too. The
 * last test follows column metadata through a reconnect, a dropped column and a rename.
 */
#include "SQLiteTestSupport.h"

namespace tarvik::sqlite_test {
namespace {

// Records the hooks PostChanges calls, in order.
class TRecordingResult : public TSQLResult {
public:
    std::vector<std::string> Calls;
    void AfterDeleteRow(int64_t row) override { Calls.push_back("delete " + std::to_string(row)); }
    void BeforeUpdateRow(int64_t row) override { Calls.push_back("update " + std::to_string(row)); }
    // The counter comes by reference and the override itself moves it on. The join test relies on
    // this: row 0 has two changed values and logs #0 and #1, while row 1 logs #0, so counting
    // starts afresh for a row.
    void BeforeUpdateValue(int64_t row, int col, const TFieldValue*, const TFieldValue*,
                           int& counter) override {
        Calls.push_back("value " + std::to_string(row) + "." + std::to_string(col) + " #" +
                        std::to_string(counter++));
    }
    void BeforeInsertRow(int64_t row) override { Calls.push_back("insert " + std::to_string(row)); }
    void LogUpdate(const std::string& table, int64_t id, TSQLCursor*) override {
        Calls.push_back("log " + table + " " + std::to_string(id));
    }
};

class SQLResultTest : public SQLiteFixture {
protected:
    void SetUp() override {
        SQLiteFixture::SetUp();
        // Parcel 2 gets no attribute row, so a LEFT JOIN shows it with NULL owner and area. The
        // join test needs that gap to see a missing row being created.
        Shell(File,
              "CREATE TABLE parcels (id INTEGER PRIMARY KEY, name TEXT);"
              "CREATE TABLE parcels_attr (id INTEGER PRIMARY KEY, owner TEXT, area REAL);"
              "INSERT INTO parcels VALUES (1, 'A'), (2, 'B'), (3, 'C');"
              "INSERT INTO parcels_attr VALUES (1, 'Kask', 10), (3, 'Tamm', 30);");
        C = Open(File);
        C->ResultClass = [](TSQLConnection*) { return std::make_unique<TRecordingResult>(); };
    }
    std::string File = Scratch.Path("result.db");
    TSQLiteConnection* C = nullptr;
};

TEST_F(SQLResultTest, AJoinPostsDeletesUpdatesAndInsertsToBothTables) {
    auto result = C->GetSQLResult(
        "SELECT p.id, p.name, a.owner, a.area FROM parcels p LEFT JOIN parcels_attr a ON a.id = p.id "
        "ORDER BY p.id");
    auto* r = dynamic_cast<TRecordingResult*>(result.get());
    ASSERT_NE(r, nullptr);
    r->Connection = C;
    ASSERT_EQ(r->RowCount, 3);
    EXPECT_EQ(r->KeyColumn, 0);
    EXPECT_EQ(r->OriginTable, "parcels");
    ASSERT_EQ(r->OriginTables.Count(), 2);
    EXPECT_EQ(r->OriginTables[1], "parcels_attr");
    EXPECT_TRUE(r->AllowUpdate(-1));
    EXPECT_TRUE(r->AllowUpdate(2));

    r->DeleteRow(2);                   // id 3, in both tables
    r->SetText(int64_t{1}, 2, std::string("Mets"));          // id 2 has no attribute row yet: update, insert, update
    r->SetText(int64_t{0}, 1, std::string("A2"));            // id 1: one UPDATE per table
    r->SetFloat(int64_t{0}, 3, 11.5);
    // A waiting delete keeps its row number, so with rows 0 to 2 present the new row gets number
    // 3, the one in "insert 3" below.
    const int64_t n = r->InsertRow();  // a new main row; its id comes from SQLite
    r->SetText(n, 1, std::string("D"));
    r->InsertRow();                    // nothing set: passed over
    r->PostChanges();

    // SQLite gives a new INTEGER PRIMARY KEY the largest id plus one. With parcel 3 deleted first
    // the largest is 2, so D becomes 3; inserting before deleting would have made it 4.
    EXPECT_EQ(Shell(File, "SELECT * FROM parcels ORDER BY id;"), "1|A2\n2|B\n3|D\n");
    EXPECT_EQ(Shell(File, "SELECT * FROM parcels_attr ORDER BY id;"), "1|Kask|11.5\n2|Mets|\n");
    const std::vector<std::string> expected = {
        "log parcels 3",      "log parcels_attr 3",  "delete 2",          // deletes
        "update 1",           "value 1.2 #0",        "log parcels_attr 2",  // repaired row
        "update 0",           "value 0.1 #0",        "value 0.3 #1",
        "log parcels 1",      "log parcels_attr 1",                         // two tables
        "insert 3",           "log parcels 3",  // insert: the new row id (3 is free again)
    };
    EXPECT_EQ(r->Calls, expected);
    // Everything is read again afterwards.
    EXPECT_EQ(r->RowCount, 3);
    // The rows are sorted by id on re-reading, so D, row 3 while it waited, is now row 2.
    EXPECT_EQ(r->GetText(int64_t{2}, 1), "D");
    EXPECT_FALSE(r->Modified());
    EXPECT_EQ(C->TransactionDepth, 0);
}

TEST_F(SQLResultTest, AFailedPostRollsBackAndKeepsTheChanges) {
    C->Execute("CREATE TABLE strict (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    C->Execute("INSERT INTO strict VALUES (1, 'a'), (2, 'b')");
    auto r = C->GetSQLResult("SELECT * FROM strict ORDER BY id");
    // Deletes are posted ahead of updates, so this one has already run when the update fails.
    // Finding 1|a in the file afterwards shows that the whole post was undone, not just the
    // failing statement.
    r->DeleteRow(0);
    r->SetNull(int64_t{1}, 1);  // violates NOT NULL
    EXPECT_THROW(r->PostChanges(), ESQLException);
    EXPECT_EQ(Shell(File, "SELECT * FROM strict ORDER BY id;"), "1|a\n2|b\n");
    // The edits outlive the failure, so a caller can correct them and post again or drop them with
    // CancelChanges.
    EXPECT_TRUE(r->Modified());
    EXPECT_EQ(C->TransactionDepth, 0);

    // Inside the caller's transaction the caller decides.
    r->CancelChanges();
    r->DeleteRow(0);
    // The post joins the transaction opened here and must leave its depth at 1. The delete is
    // therefore undone by the caller's Rollback, and the count is 2 again.
    C->Start(true);
    r->PostChanges();
    EXPECT_EQ(C->TransactionDepth, 1);
    C->Rollback(false);
    EXPECT_EQ(Shell(File, "SELECT Count(*) FROM strict;"), "2\n");
}

TEST_F(SQLResultTest, AReadWithParametersIsReadAgainWithThem) {
    auto r = C->GetSQLResult("SELECT id, name FROM parcels WHERE id >= ? ORDER BY id", {TConstArg(2)}, -1);
    ASSERT_EQ(r->RowCount, 2);
    r->SetText(int64_t{0}, 1, std::string("B2"));
    r->PostChanges();
    EXPECT_EQ(Shell(File, "SELECT * FROM parcels ORDER BY id;"), "1|A\n2|B2\n3|C\n");
    // The rows shown after the post are the statement's rows, not an empty set.
    ASSERT_EQ(r->RowCount, 2);
    EXPECT_EQ(r->GetText(int64_t{0}, 1), "B2");
    EXPECT_EQ(r->GetText(int64_t{1}, 1), "C");
    r->Refresh();
    EXPECT_EQ(r->RowCount, 2);
}

TEST_F(SQLResultTest, KeysOriginsAndColumnLookups) {
    // Without a key nothing is posted.
    C->Execute("CREATE TABLE nokey (a TEXT, b TEXT)");
    C->Execute("INSERT INTO nokey VALUES ('x', 'y')");
    // The one column is an expression, for which SQLite reports no origin, so the table name has
    // to come from the statement text.
    auto r = C->GetSQLResult("SELECT a || b AS ab FROM nokey");
    EXPECT_EQ(r->OriginTable, "nokey");  // from the word after FROM
    EXPECT_EQ(r->KeyColumn, -1);
    EXPECT_FALSE(r->AllowUpdate(-1));
    r->SetText(int64_t{0}, 0, std::string("z"));
    try {
        r->PostChanges();
        ADD_FAILURE();
    } catch (const EDBException& e) {
        EXPECT_EQ(e.Message(), "Resultset needs a primary/unique key in order to post changes");
    }

    // A limit, and a result made from a cursor holding every row.
    auto limited = C->GetSQLResult("SELECT * FROM parcels ORDER BY id", 2);
    EXPECT_EQ(limited->RowCount, 2);
    // id > 0 matches the three parcels, so a RowCount of 3 shows that the last argument isn't a
    // row limit here.
    auto all = C->GetSQLResult("SELECT * FROM parcels WHERE id > ?", {0}, 1);
    EXPECT_EQ(all->RowCount, 3);

    // table.column finds the column of that origin.
    auto cursor = C->GetCursor("SELECT a.id, p.id, p.name FROM parcels p JOIN parcels_attr a ON a.id = p.id");
    EXPECT_EQ(cursor->FindColumnIndex("parcels.id"), 1);
    EXPECT_EQ(cursor->FindColumnIndex("parcels_attr.id"), 0);
    EXPECT_EQ(cursor->FindColumnIndex("id"), 0);
    // There is a name column, but it originates in parcels; the prefix must match too, so nothing
    // is found.
    EXPECT_EQ(cursor->FindColumn("parcels_attr.name"), nullptr);
    EXPECT_TRUE(cursor->MultiOrigins);
}

TEST_F(SQLResultTest, MetadataRoundTripsAfterReconnecting) {
    C->InitMetadata();
    EXPECT_TRUE(C->HasMetadata);
    EXPECT_NE(Shell(File, ".schema m_columns"), "");
    TSQLTable* t = C->Tables().GetByName("parcels");
    t->TrackColumns = true;
    TSQLColumn* name = t->FindColumn("name");
    name->DisplayLabel = "Parcel name";
    name->Units = "-";
    name->Notes = "as registered";
    name->LookupListId = 5;
    C->SaveColumnInfo(*name, true);
    EXPECT_GT(name->ColumnId, 0);
    // A column added through the description gets its row too.
    TSQLColumn extra(nullptr);
    extra.Name = "zone";
    extra.ColumnType = ctText;
    // The id is read from the returned column, not from extra, which merely describes what to add.
    TSQLColumn* zone = t->AddColumn(extra);
    EXPECT_GT(zone->ColumnId, 0);
    const int32_t nameId = name->ColumnId;
    EXPECT_EQ(Shell(File, "SELECT ColumnName, \"Label\", \"Exists\" FROM m_columns ORDER BY ColumnId;"),
              "name|Parcel name|1\nzone||1\n");

    C->Disconnect();
    C->Connect();
    TSQLColumn* again = C->FindColumnById(nameId);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Name, "name");
    EXPECT_EQ(again->DisplayLabel, "Parcel name");
    EXPECT_EQ(again->Units, "-");
    EXPECT_EQ(again->Notes, "as registered");
    EXPECT_EQ(again->LookupListId, 5);
    EXPECT_EQ(again->SQLTable->TableName, "parcels");
    EXPECT_EQ(again->DeclaredType, "TEXT");  // the analysis kept the metadata column
    EXPECT_EQ(C->FindColumnId("parcels", "name"), nameId);
    EXPECT_EQ(C->FindColumn("parcels", "NAME"), again);  // through the description
    EXPECT_THROW(C->GetColumn(9999), ESQLException);

    // Result sets carry the metadata of their columns.
    auto r = C->GetSQLResult("SELECT id, name FROM parcels");
    EXPECT_EQ(r->Columns().GetItem(1)->DisplayLabel, "Parcel name");

    // A column removed outside: SaveTableInfo drops its row.
    Shell(File, "ALTER TABLE parcels DROP COLUMN zone;");
    TSQLTable* p = C->Tables().GetByName("parcels");
    // The column was dropped behind the connection's back, so the description in memory still
    // lists zone. Analyzed is cleared so that AnalyzeTable reads the columns again before SaveInfo
    // brings m_columns into line.
    p->Analyzed = false;
    p->AnalyzeTable();
    p->SaveInfo();
    EXPECT_EQ(Shell(File, "SELECT ColumnName FROM m_columns;"), "name\n");

    // Renaming a tracked table moves its metadata.
    p->TrackColumns = true;
    C->Execute("CREATE TABLE m_detailtables (TableName TEXT)");
    p->Rename("lots");
    EXPECT_EQ(Shell(File, "SELECT TableName FROM m_columns;"), "lots\n");
}

}  // namespace
}  // namespace tarvik::sqlite_test
