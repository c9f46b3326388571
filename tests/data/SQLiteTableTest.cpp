#include "SQLiteTestSupport.h"

#include "data/SQLText.h"
#include "data/SQLiteTable.h"

namespace tarvik::sqlite_test {
namespace {

class SQLiteTableTest : public SQLiteFixture {
protected:
    // The same script once through our connection (file a) and once through the sqlite3 shell
    // (file b, made with the same starting schema by the shell): both .schema texts agree.
    void ExpectSameSchemaAsShell(const std::string& setup, const std::string& script,
                                 TSQLTable& table) {
        const std::string b = Scratch.Path("shell.db");
        std::remove(b.c_str());
        Shell(b, setup + "\n" + script);
        if (!script.empty()) table.DoAlter(script);
        EXPECT_EQ(Shell(File, ".schema"), Shell(b, ".schema"));
    }
    TSQLiteConnection* OpenWith(const std::string& setup) {
        Shell(File, setup);
        return Open(File);
    }
    std::string File = Scratch.Path("ddl.db");
};

TEST_F(SQLiteTableTest, CreateStatementsRunInTheShellAsWeRunThem) {
    TSQLiteConnection* c = Open(File);
    TSQLTable* t = c->Tables().CreateNew("parcels");
    auto add = [&](const char* name, TColumnType type) { return t->NewColumns->Add(name, type); };
    TSQLColumn* id = add("id", ctInteger);
    id->PrimaryKey = true;
    id->NotNull = true;  // the row id gets no NOT NULL
    TSQLColumn* name = add("name", ctText);
    name->NotNull = true;
    name->Indexed = true;
    add("area", ctFloat)->DefaultValue = "0042";
    add("created", ctDateTime)->DefaultValue = "CURRENT_TIMESTAMP";
    add("note", ctText)->DefaultValue = "it's";
    add("ratio", ctFloat)->DefaultValue = "1.5";
    add("code", ctText)->Unique = true;
    const std::string sql = t->GetCreateSQL(true, false);
    EXPECT_EQ(sql,
              "CREATE TABLE \"parcels\" (\"id\" INTEGER PRIMARY KEY, \"name\" TEXT NOT NULL, "
              "\"area\" REAL DEFAULT 42, \"created\" DATETIME DEFAULT CURRENT_TIMESTAMP, "
              "\"note\" TEXT DEFAULT 'it''s', \"ratio\" REAL DEFAULT '1.5', \"code\" TEXT UNIQUE); \r\n"
              "CREATE INDEX \"parcels_name\" ON \"parcels\" (\"name\")");
    t->DoCreate();
    EXPECT_EQ(t->TableName, "parcels");
    EXPECT_FALSE(t->Creating);
    const std::string b = Scratch.Path("shell.db");
    Shell(b, sql + ";");
    EXPECT_EQ(Shell(File, ".schema"), Shell(b, ".schema"));

    // The analysis reads back what was created.
    EXPECT_TRUE(t->Analyzed);
    auto* sqliteTable = dynamic_cast<TSQLiteTable*>(t);
    ASSERT_NE(sqliteTable, nullptr);
    EXPECT_EQ(sqliteTable->RowIdCol, 0);
    EXPECT_TRUE(t->FindColumn("name")->Indexed);
    EXPECT_EQ(t->FindColumn("name")->IndexName, "parcels_name");
    EXPECT_TRUE(t->FindColumn("code")->Unique);
    EXPECT_EQ(t->FindColumn("area")->DefaultValue, "42");

    // Two primary-key columns make a table constraint; a TEXT key keeps NOT NULL.
    TSQLTable* k = c->Tables().CreateNew("pairs");
    for (const char* n : {"x", "y"}) {
        TSQLColumn* col = k->NewColumns->Add(n, ctInteger);
        col->PrimaryKey = col->NotNull = true;
    }
    EXPECT_EQ(k->GetCreateSQL(true),
              "CREATE TABLE \"pairs\" (\"x\" INTEGER NOT NULL, \"y\" INTEGER NOT NULL, PRIMARY KEY (\"x\", \"y\"))");
    k->DoCreate();
    EXPECT_EQ(dynamic_cast<TSQLiteTable*>(k)->RowIdCol, -1);
    ASSERT_NE(k->PrimaryKey(), nullptr);  // SQLite's automatic index, flagged primary
    EXPECT_EQ(k->PrimaryKey()->ColumnCount(), 2);
    TSQLTable* s = c->Tables().CreateNew("codes");
    TSQLColumn* code = s->NewColumns->Add("code", ctText);
    code->PrimaryKey = code->NotNull = true;
    EXPECT_EQ(s->GetCreateSQL(true), "CREATE TABLE \"codes\" (\"code\" TEXT PRIMARY KEY NOT NULL)");
}

TEST_F(SQLiteTableTest, AlterationsGiveTheExpectedStatementsAndSchemas) {
    const std::string setup =
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT, c REAL);"
        "CREATE INDEX t_bc ON t (b, c);"
        "INSERT INTO t VALUES (1, 'one', 1.5);INSERT INTO t VALUES (2, 'two', 2.5);";
    TSQLiteConnection* c = OpenWith(setup);
    const std::string CRLF = "\r\n";

    // Renaming a column rebuilds through the work table.
    TSQLTable* t = c->Tables().GetByName("t");
    t->BeginAlter();
    (*t->NewColumns)[1]->Name = "bb";
    const std::string rename = t->GetAlterSQL();
    EXPECT_EQ(rename, "DROP TABLE IF EXISTS \"t_altered\";" + CRLF + CRLF +
                          "CREATE TABLE \"t_altered\" (\"a\" INTEGER PRIMARY KEY, \"bb\" TEXT, \"c\" REAL);" +
                          CRLF + CRLF + "INSERT INTO \"t_altered\" (\"a\", \"bb\", \"c\") SELECT \"a\", \"b\", \"c\" FROM \"t\";" +
                          CRLF + CRLF + "DROP TABLE \"t\";" + CRLF + CRLF +
                          "ALTER TABLE \"t_altered\" RENAME TO \"t\";" + CRLF + CRLF +
                          "CREATE INDEX \"t_bc\" ON \"t\" (\"bb\", \"c\");" + CRLF);
    ExpectSameSchemaAsShell(setup, rename, *t);
    EXPECT_EQ(Shell(File, "SELECT a, bb, c FROM t ORDER BY a;"), "1|one|1.5\n2|two|2.5\n");
    EXPECT_EQ(t->TableName, "t");
    EXPECT_TRUE(t->HasColumn("bb"));

    // Adding a column at the end is one ALTER TABLE ADD ...
    t->BeginAlter();
    t->NewColumns->Add("d", ctInteger);
    EXPECT_EQ(t->GetAlterSQL(), "ALTER TABLE \"t\" ADD \"d\" INTEGER");
    t->BeginAlter();
    t->NewColumns->Add("d", ctInteger);
    t->DoAlter();
    EXPECT_NE(Shell(File, ".schema t").find("\"d\" INTEGER"), std::string::npos);
    // ... unless its default is a default keyword.
    t->BeginAlter();
    t->NewColumns->Add("stamp", ctDateTime)->DefaultValue = "CURRENT_TIMESTAMP";
    EXPECT_EQ(t->GetAlterSQL().rfind("DROP TABLE IF EXISTS \"t_altered\"", 0), 0u);

    // Only switching Indexed on gives one CREATE INDEX IF NOT EXISTS and no rebuild.
    t->BeginAlter();
    (*t->NewColumns)[2]->Indexed = true;
    EXPECT_EQ(t->GetAlterSQL(), "CREATE INDEX IF NOT EXISTS \"t_c\" ON \"t\" (\"c\");" + CRLF);
    t->DoAlter();
    EXPECT_TRUE(c->IndexExists("t_c"));
    EXPECT_TRUE(t->FindColumn("c")->Indexed);

    // Deleting a column always rebuilds, and keeps the rows.
    t->BeginAlter();
    t->NewColumns->Delete(3);
    EXPECT_NE(t->GetAlterSQL().find("DROP TABLE \"t\";"), std::string::npos);
    t->DoAlter();
    EXPECT_FALSE(t->HasColumn("d"));
    EXPECT_EQ(Shell(File, "SELECT a, bb, c FROM t ORDER BY a;"), "1|one|1.5\n2|two|2.5\n");

    // Insert and drop forms.
    EXPECT_EQ(t->GetInsertSQL(TInsertOption::ioReplace), "REPLACE INTO \"t\" (\"a\", \"bb\", \"c\") VALUES (?, ?, ?)");
    EXPECT_EQ(t->GetInsertSQL(TInsertOption::ioIgnore).rfind("INSERT OR IGNORE INTO", 0), 0u);
    EXPECT_EQ(t->GetDropSQL(true), "DROP TABLE IF EXISTS \"t\"");
}

TEST_F(SQLiteTableTest, AFailedRebuildLeavesTheTableAndItsRowsInPlace) {
    TSQLiteConnection* c = OpenWith(
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT);"
        "INSERT INTO t VALUES (1, 'one');INSERT INTO t VALUES (2, NULL);");
    TSQLTable* t = c->Tables().GetByName("t");
    t->BeginAlter();
    (*t->NewColumns)[1]->NotNull = true;  // the copy fails on the NULL of row 2
    EXPECT_THROW(t->DoAlter(), ESQLException);
    EXPECT_EQ(c->TransactionDepth, 0);
    EXPECT_EQ(Shell(File, "SELECT a, b FROM t ORDER BY a;"), "1|one\n2|\n");
    EXPECT_EQ(Shell(File, "SELECT name FROM sqlite_master WHERE name LIKE 't_%';"), "");

    // A work table left by an earlier interrupted rebuild while the table itself still
    // exists is only a half copy: it is replaced.
    c->Execute("CREATE TABLE t_altered (a INTEGER)");
    c->Execute("UPDATE t SET b = 'two' WHERE a = 2");
    t->Analyzed = false;
    t->AnalyzeTable();
    t->BeginAlter();
    (*t->NewColumns)[1]->NotNull = true;
    t->DoAlter();
    EXPECT_EQ(Shell(File, "SELECT a, b FROM t ORDER BY a;"), "1|one\n2|two\n");
    EXPECT_NE(Shell(File, ".schema t").find("\"b\" TEXT NOT NULL"), std::string::npos);
}

TEST_F(SQLiteTableTest, AnalysisAndTheTableCache) {
    TSQLiteConnection* c = OpenWith(
        "CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT);"
        "CREATE TABLE pk (a INTEGER, b TEXT, PRIMARY KEY (a, b));");
    TSQLTable* t = c->Tables().GetByName("t");
    auto* st = dynamic_cast<TSQLiteTable*>(t);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->RowIdCol, 0);
    ASSERT_NE(t->FindIndex("rowid", false), nullptr);
    EXPECT_TRUE(t->FindIndex("rowid", false)->PrimaryKey);
    EXPECT_TRUE(t->FindColumn("a")->NotNull);
    auto* pk = dynamic_cast<TSQLiteTable*>(c->Tables().GetByName("pk"));
    EXPECT_EQ(pk->RowIdCol, -1);
    ASSERT_NE(pk->PrimaryKey(), nullptr);
    EXPECT_TRUE(pk->PrimaryKey()->Unique);

    // Tables created or dropped outside show after a refresh; analysis is not repeated.
    Shell(File, "CREATE TABLE outside (x);DROP TABLE pk;");
    c->Tables().Refresh();
    EXPECT_EQ(c->Tables().Find("pk", true), nullptr);
    TSQLTable* outside = c->Tables().Find("outside", true);
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(outside->Analyzed);
    EXPECT_THROW(c->Tables().GetByName("missing"), ESQLException);

    // A column the database refuses does not stay in the description.
    EXPECT_THROW(t->AddColumn("b", "TEXT"), ESQLException);  // duplicate name
    EXPECT_EQ(t->Columns->Count(), 2);
    TSQLColumn* added = c->AddColumn("t", "c", "REAL");
    EXPECT_EQ(added->Name, "c");
    EXPECT_EQ(t->Columns->Count(), 3);
    EXPECT_NE(Shell(File, ".schema t").find("\"c\" REAL"), std::string::npos);

    // Row counts.
    c->Execute("INSERT INTO t (b) VALUES ('x'); INSERT INTO t (b) VALUES ('y')");
    EXPECT_EQ(t->QuickGetRowCount(), 0);  // never counted: nothing runs
    EXPECT_EQ(t->GetRowCount(), 2);
    t->RowCount = -1;
    EXPECT_EQ(t->QuickGetRowCount(), 2);

    // Recreate gives an empty table with the same structure; DropTable forgets it.
    c->RecreateTable("t");
    int64_t n = -1;
    c->SelectInt64("SELECT Count(*) FROM t", n);
    EXPECT_EQ(n, 0);
    EXPECT_NE(Shell(File, ".schema t").find("INTEGER PRIMARY KEY"), std::string::npos);
    c->DropTable("t", false);
    EXPECT_FALSE(c->TableExists("t"));
    EXPECT_EQ(c->Tables().Find("t", true), nullptr);

    // Column names by index options: the key first.
    c->Execute("CREATE TABLE g (id INTEGER PRIMARY KEY, name TEXT, shape BLOB, code TEXT UNIQUE)");
    TStringList all, keyed;
    c->GetColumnNames("g", all, 0, false, false);
    EXPECT_EQ(all.CommaText(), "id,name,code");
    c->GetColumnNames("g", keyed, ixIndexed, true, false);
    EXPECT_EQ(keyed.CommaText(), "g.id,g.code");
}

// The table list is read once and then follows the connection's own statements: what each
// creates, drops and renames is in the list at once, without reading it again (reading it for
// every lookup after every such statement made an import of many classes quadratic). A rename
// keeps the description; a rebuild keeps the description that ran it; a rollback, a statement
// the list cannot follow and a table made behind the program's back read it again.
TEST_F(SQLiteTableTest, TheTableListFollowsTheConnectionsOwnStatements) {
    TSQLiteConnection* c = OpenWith("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT);");
    TSQLTables& tables = c->Tables();
    TSQLTable* t = tables.GetByName("t");
    TStatementCount count(*c);
    // the names listed, sorted, after a lookup (which reads a list marked stale)
    auto listed = [&] {
        tables.Find("t", true);
        TStringList names;
        tables.GetNames(names);
        names.Sort();
        return names.CommaText();
    };
    struct Step {
        const char* sql;
        const char* names;  // listed afterwards, sorted
    };
    const Step steps[] = {
        {"CREATE TABLE a (x)", "a,t"},
        {"CREATE TABLE IF NOT EXISTS \"b c\" (x); CREATE TABLE IF NOT EXISTS a (x)", "a,\"b c\",t"},
        {"CREATE TEMP TABLE t1 (x)", "a,\"b c\",t,temp.t1"},
        {"CREATE VIEW v AS SELECT * FROM a", "a,\"b c\",t,temp.t1,v"},
        {"ALTER TABLE a RENAME TO a2", "a2,\"b c\",t,temp.t1,v"},
        {"ALTER TABLE a2 ADD COLUMN y; CREATE INDEX a2_x ON a2 (x); DROP INDEX a2_x", "a2,\"b c\",t,temp.t1,v"},
        {"DROP TABLE \"b c\"; DROP VIEW v", "a2,t,temp.t1"},
        {"DROP TABLE t1", "a2,t"},  // the temp table, which SQLite seeks first
    };
    TSQLTable* a = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.sql);
        c->Execute(step.sql);
        EXPECT_EQ(listed(), step.names);
        if (!a) a = tables.Find("a", true);
    }
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(tables.Find("a2", true), a);  // renamed, not replaced
    EXPECT_EQ(tables.Find("a", true), nullptr);
    c->RenameTable("a2", "a3");
    EXPECT_EQ(tables.Find("a3", true), a);
    c->DropTable("a3");
    EXPECT_EQ(tables.Find("a3", true), nullptr);
    // A rebuild drops the table and renames its work table to the name: the description that
    // ran it is still the table's, and the work table is not listed.
    t->BeginAlter();
    (*t->NewColumns)[1]->Name = "bb";
    t->DoAlter();
    EXPECT_EQ(tables.Find("t", true), t);
    EXPECT_EQ(listed(), "t");
    EXPECT_EQ(count.ListReads, 0);

    // A rolled-back transaction takes back the table it made: the list is read again, once.
    c->Start(true);
    c->Execute("CREATE TABLE r (x)");
    EXPECT_NE(tables.Find("r", true), nullptr);
    c->Rollback(false);
    EXPECT_EQ(tables.Find("r", true), nullptr);
    EXPECT_EQ(tables.Find("t", true), t);
    EXPECT_EQ(count.ListReads, 1);
    // A virtual table makes tables of its own: the list is read again.
    c->Execute("CREATE VIRTUAL TABLE box USING rtree(id, x0, x1)");
    EXPECT_NE(tables.Find("box_node", true), nullptr);
    c->Execute("DROP TABLE box");
    EXPECT_EQ(listed(), "t");
    EXPECT_EQ(count.ListReads, 3);
    // A table made behind the program's back is not listed until a lookup that needs it.
    Shell(File, "CREATE TABLE outside (x);");
    EXPECT_EQ(tables.Find("outside", true), nullptr);
    EXPECT_EQ(count.ListReads, 3);
    TSQLTable* outside = tables.GetByName("outside");
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(tables.Find("outside", true), outside);
    EXPECT_EQ(count.ListReads, 4);
    EXPECT_THROW(tables.GetByName("missing"), ESQLException);
    EXPECT_EQ(count.ListReads, 4);
}

// What a statement does to the list of tables, read from its first words.
TEST(SQLiteTableList, StatementsThatChangeTheList) {
    using TKind = TTableListChange::TKind;
    struct Case {
        const char* sql;
        TKind kind;
        const char* schema;
        const char* name;
        const char* newName;
    };
    const Case cases[] = {
        {"CREATE TABLE x (a)", TKind::tcCreate, "", "x", ""},
        {"create temp table if not exists \"We\"\"ird\" (a)", TKind::tcCreate, "temp", "We\"ird", ""},
        {"CREATE TABLE main.[x y] AS SELECT 1", TKind::tcCreate, "main", "x y", ""},
        {"  -- made here\n /* a view */ CREATE VIEW `v` AS SELECT 1", TKind::tcCreate, "", "v", ""},
        {"CREATE UNIQUE INDEX i ON t (a)", TKind::tcNone, "", "", ""},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", TKind::tcNone, "", "", ""},
        {"CREATE VIRTUAL TABLE vt USING rtree(id, a, b)", TKind::tcUnknown, "", "", ""},
        {"DROP TABLE IF EXISTS aux . \"t\"", TKind::tcDrop, "aux", "t", ""},
        {"drop view v", TKind::tcDrop, "", "v", ""},
        {"DROP INDEX i", TKind::tcNone, "", "", ""},
        {"ALTER TABLE t RENAME TO \"u\"", TKind::tcRename, "", "t", "u"},
        {"ALTER TABLE t RENAME COLUMN a TO b", TKind::tcNone, "", "", ""},
        {"ALTER TABLE t RENAME to TO b", TKind::tcNone, "", "", ""},
        {"ALTER TABLE t ADD COLUMN c", TKind::tcNone, "", "", ""},
        {"INSERT INTO t VALUES (1)", TKind::tcNone, "", "", ""},
        {"CREATE TABLE", TKind::tcUnknown, "", "", ""},
        {"CREATE TABLE \"open (a)", TKind::tcUnknown, "", "", ""},
        {"DROP TABLE IF x", TKind::tcUnknown, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const TTableListChange change = TableListChangeOf(c.sql);
        EXPECT_EQ(change.Kind, c.kind);
        if (c.kind == TKind::tcNone || c.kind == TKind::tcUnknown) continue;
        EXPECT_EQ(change.Schema, c.schema);
        EXPECT_EQ(change.Name, c.name);
        EXPECT_EQ(change.NewName, c.newName);
    }
}

}  // namespace
}  // namespace tarvik::sqlite_test
