// CSV and dBase files into tables: encodings, field choices, awkward names, emptying inside the
// transaction, a dBase file written by ogr2ogr, and the batch's table naming.
#include "core/Busy.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/TableFileImport.h"
#include "platform/rtl/ScopeGuard.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Runs the import logic against a SQLite file in a scratch folder and checks the outcome from
// outside, by querying that file with the sqlite3 shell. A test puts its source path into a shared
// settings object, points a logic object at Db, calls Load to read the field names, ticks fields
// and calls Import. The settings outlive a logic object, so SetUp resets them before a test body
// starts. Remembered field choices must be in place before Load, which turns them into ticks;
// SetAll changes the ticks afterwards.
class TableFileImportTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but GoogleTest still calls TearDown, so
    // Disconnect also runs on a connection that was never opened.
    void SetUp() override {
        if (!HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
        DbFile = Dir.Path("target.db");
        Db.ConnectionString = DbFile;
        Db.Connect();
        TTableImportSettings& s = CSVTableImportSettings();
        s.CSV.clear();
        s.Encoding = TCSVEncoding::enUTF8;
        s.SelectedFields.Clear();
        s.DoEmpty = false;
        // With no dBase fields remembered, Load ticks the whole list, and the dBase tests below
        // rely on that.
        DbfTableImportSettings().SelectedFields.Clear();
    }
    void TearDown() override { Db.Disconnect(); }
    // The SQL stands between double quotes on a shell command line, so a double quote inside it
    // needs a backslash. The shell prints a line per row, puts | between columns and shows NULL as
    // nothing.
    std::string Cells(const std::string& sql) { return RunTool("sqlite3 " + DbFile + " \"" + sql + "\""); }
    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its file.
    TScratchFolder Dir{"table-file-import"};
    std::string DbFile;
    TSQLiteConnection Db{nullptr};
};

// The settings say UTF-8, and the two signature bytes must override that. The literals carry
// explicit lengths because they contain NUL bytes, and the text is split before the 1 because \0
// followed by a digit would be read as one longer octal escape.
TEST_F(TableFileImportTest, UTF16SignatureSwitchesTheEncoding) {
    // "a,b" CR LF "1,é" CR LF in UTF-16 little-endian after its signature.
    const std::string text = std::string("\xFF\xFE", 2) + std::string("a\0,\0b\0\r\0\n\0" "1\0,\0\xE9\0\r\0\n\0", 20);
    TCSVImportLogic logic;
    logic.SQLConnection = &Db;
    CSVTableImportSettings().CSV = Dir.Write("wide.csv", text);
    // Remembered before Load, so b arrives ticked and a does not.
    CSVTableImportSettings().SelectedFields.Add("b");
    logic.Load();
    EXPECT_EQ(logic.EncodingName, "UTF-16");
    ASSERT_EQ(logic.Fields, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(logic.Checked, (std::vector<bool>{false, true}));
    EXPECT_TRUE(logic.CreateNew);
    logic.NewTableName = "wide";
    ASSERT_TRUE(logic.Import()) << logic.Message;
    // SELECT * returns a single cell, so the unticked column a was never created. The UTF-16 unit
    // 00E9 has become the UTF-8 bytes C3 A9.
    EXPECT_EQ(Cells("SELECT * FROM wide"), "\xC3\xA9\n");
}

// Both importers must refuse before they touch the database, each with its own message.
TEST_F(TableFileImportTest, NoFieldsSelectedImportsNothing) {
    TCSVImportLogic csv;
    csv.SQLConnection = &Db;
    CSVTableImportSettings().CSV = Dir.Write("plain.csv", "a,b\n1,2\n");
    csv.Load();
    csv.SetAll(false);
    csv.NewTableName = "nothing";
    EXPECT_FALSE(csv.Import());
    EXPECT_EQ(csv.Message, "No fields selected");

    RunTool("cd " + Dir.Dir() + " && ogr2ogr -f 'ESRI Shapefile' plain.dbf plain.csv");
    TDbfImportLogic dbf;
    dbf.SQLConnection = &Db;
    DbfTableImportSettings().CSV = Dir.Path("plain.dbf");
    dbf.Load();
    ASSERT_EQ(dbf.Fields.size(), 2u);
    EXPECT_EQ(dbf.Checked, (std::vector<bool>{true, true}));  // none remembered: all checked
    dbf.SetAll(false);
    EXPECT_FALSE(dbf.Import());
    EXPECT_EQ(dbf.Message, "No columns selected");
    // An empty schema shows that neither refusal left a table behind.
    EXPECT_EQ(Cells("SELECT count(*) FROM sqlite_master"), "0\n");
    // The fields are still unticked here, yet the message is about the name: the name is checked
    // first.
    dbf.NewTableName = " ";
    EXPECT_FALSE(dbf.Import());
    EXPECT_EQ(dbf.Message, "Please enter a name for the imported table");
}

TEST_F(TableFileImportTest, DbfWrittenByOgr2ogrLandsInANewTable) {
    // The .dbf comes from ogr2ogr, converting this CSV.
    Dir.Write("towns.csv", "name,pop,area\nAalborg,119862,139.2\n\"Ringk\xC3\xB8" "bing\",9956,12.5\n");
    // AUTODETECT_TYPE makes ogr2ogr give pop and area numeric fields; without it the CSV columns
    // would be converted as text.
    RunTool("cd " + Dir.Dir() + " && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 "
            "-oo AUTODETECT_TYPE=YES towns.dbf towns.csv");
    TDbfImportLogic dbf;
    dbf.SQLConnection = &Db;
    DbfTableImportSettings().CSV = Dir.Path("towns.dbf");
    dbf.Load();
    EXPECT_EQ(dbf.NewTableName, "towns");
    ASSERT_TRUE(dbf.Import()) << dbf.Message;
    // The order also proves that pop is numeric: 9956 sorts before 119862 as a number but after it
    // as text.
    EXPECT_EQ(Cells("SELECT name, pop, area FROM towns ORDER BY pop"),
              "Ringk\xC3\xB8" "bing|9956|12.5\nAalborg|119862|139.2\n");
}

// The text of a dBase file is read in the code page the file declares: its .cpg first, else the
// language driver byte of its header (patched in with printf | dd, as ogr2ogr leaves it 0).
TEST_F(TableFileImportTest, DbfTextIsReadInTheDeclaredCodePage) {
    Dir.Write("cyr.csv", "name,n\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82,1\n");
    // ogr2ogr reads the UTF-8 CSV and stores one Windows-1251 byte per letter, so the same file
    // content serves the four cases.
    RunTool("cd " + Dir.Dir() + " && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=CP1251 cyr.dbf cyr.csv");
    const std::string hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Privet in Cyrillic
    struct Case {
        std::string cpg;     // the .cpg's text; empty: no .cpg
        std::string driver;  // the header's language driver byte, as printf's octal escape
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"CP1251", "\\000", hello},               // the .cpg alone
        {"", "\\311", hello},                     // 0xC9: Windows-1251 by the driver byte
        {"1251", "\\145", hello},                 // the .cpg wins over a driver byte of code page 866
        {"", "\\000", "\xC3\x8F\xC3\xB0"},   // nothing declared: Windows-1252, nothing lost
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cpg + " " + c.driver);
        // The .cpg from ogr2ogr or from the previous case must go first, or a case without one
        // would still find a declared code page.
        std::filesystem::remove(Dir.Path("cyr.cpg"));
        if (!c.cpg.empty()) Dir.Write("cyr.cpg", c.cpg);
        // With bs=1, seek=29 addresses the single header byte at offset 29, and conv=notrunc keeps
        // the rest of the file. The doubled backslash in the table reaches printf as an escape
        // such as \311, which it turns into one byte.
        RunTool("cd " + Dir.Dir() + " && printf '" + c.driver + "' | dd of=cyr.dbf bs=1 seek=29 conv=notrunc status=none");
        TDbfImportLogic dbf;
        dbf.SQLConnection = &Db;
        DbfTableImportSettings().CSV = Dir.Path("cyr.dbf");
        dbf.Load();
        // A new table per case, cyr1 to cyr4, so no case reads rows of an earlier one.
        dbf.NewTableName = "cyr" + std::to_string(++n);
        ASSERT_TRUE(dbf.Import()) << dbf.Message;
        const std::string got = Cells("SELECT name FROM " + dbf.NewTableName);
        // The undeclared case compares just the first two letters. Their stored bytes CF and F0
        // read as Windows-1252 give U+00CF and U+00F0, in UTF-8 C3 8F C3 B0.
        if (c.expected == hello) EXPECT_EQ(got, hello + "\n");
        else EXPECT_EQ(got.substr(0, c.expected.size()), c.expected);
    }
}

// The status counts rows in thousands, one file import as the other.
TEST_F(TableFileImportTest, StatusCountsEveryThousandRows) {
    // Records the transient messages and passes the rest on to the base handler. The using
    // declaration keeps the base's other Chat overloads visible, which the override would
    // otherwise hide.
    struct TChatLog : TBusyHandler {
        using TBusyHandler::Chat;
        void Chat(const std::string& msg, TMessageType msgType) override {
            TBusyHandler::Chat(msg, msgType);
            if (msgType == mtTransient) Lines.push_back(msg);
        }
        std::vector<std::string> Lines;
    } busy;
    SetBusyHandler(&busy);
    // The handler is a local object behind a global pointer. The guard is declared after it and so
    // runs first, also when an assertion returns early, and no dangling pointer remains.
    TScopeGuard restore([] { SetBusyHandler(nullptr); });
    std::string text = "a\n";
    // 2,500 rows cross the thousand mark twice, so each importer reports 1000 and 2000 and nothing
    // for the last 500.
    for (int i = 0; i < 2500; ++i) text += std::to_string(i) + "\n";
    const std::string file = Dir.Write("rows.csv", text);
    TCSVImportLogic csv;
    csv.SQLConnection = &Db;
    CSVTableImportSettings().CSV = file;
    CSVTableImportSettings().SelectedFields.Add("a");
    csv.Load();
    csv.NewTableName = "rows";
    const bool imported = csv.Import();
    TBatchCSVImport batch;
    batch.Connection = &Db;
    batch.ImportFile(file);
    ASSERT_TRUE(imported) << csv.Message;
    EXPECT_EQ(busy.Lines, (std::vector<std::string>{"Imported 1000 rows.", "Imported 2000 rows.",
                                                    "Importing " + file + " 1000...", "Importing " + file + " 2000..."}));
    EXPECT_EQ(Cells("SELECT (SELECT count(*) FROM rows) || ',' || (SELECT count(*) FROM csv_rows)"), "2500,2500\n");
}

TEST_F(TableFileImportTest, HeaderNamesBecomeColumnsOfExactlyThoseNames) {
    // A bystander table: if the second header were pasted unquoted into the CREATE TABLE
    // statement, its text would end that statement and drop t.
    Db.Execute("CREATE TABLE t (id INTEGER)");
    TCSVImportLogic csv;
    csv.SQLConnection = &Db;
    CSVTableImportSettings().CSV = Dir.Write("names.csv", "\"a\"\"b\",x); DROP TABLE t;--\n1,2\n");
    csv.Load();
    csv.SetAll(true);
    csv.NewTableName = "odd\"name";
    ASSERT_TRUE(csv.Import()) << csv.Message;
    // Three levels of quoting: the C++ literal yields \" for the shell, which hands sqlite3 a
    // plain double quote inside the SQL string.
    EXPECT_EQ(Cells("SELECT name FROM pragma_table_info('odd\\\"name')"), "a\"b\nx); DROP TABLE t;--\n");
    EXPECT_EQ(Cells("SELECT count(*) FROM t"), "0\n");
}

TEST_F(TableFileImportTest, EmptyingAndAFailingRowShareOneTransaction) {
    Db.Execute("CREATE TABLE kept (a INTEGER NOT NULL, b TEXT)");
    Db.Execute("INSERT INTO kept VALUES (7, 'old')");
    TSQLTable* table = Db.Tables().Find("kept");
    ASSERT_NE(table, nullptr);
    TCSVImportLogic csv;
    csv.SQLConnection = &Db;
    csv.SQLTable = table;
    // The first row is valid and the second has an empty a, which breaks NOT NULL, so the failure
    // comes after the emptying and one insert.
    CSVTableImportSettings().CSV = Dir.Write("rows.csv", "a,b\n1,new\n,broken\n");
    csv.Load();
    EXPECT_FALSE(csv.CreateNew);
    EXPECT_EQ(csv.AddCaption, "Add rows && columns to table kept");
    csv.SetAll(true);
    csv.EmptyTable = true;
    EXPECT_THROW(csv.Import(), std::exception);
    // The old row is back and row 1 is gone, so the delete and the insert were rolled back
    // together.
    EXPECT_EQ(Cells("SELECT a, b FROM kept"), "7|old\n");
    // The file is rewritten under the same path, so OpenFile rereads it without a change of
    // settings. EmptyTable is still set, which is why row 7 is missing from the result, and the
    // new field c becomes a column of kept.
    Dir.Write("rows.csv", "a,b,c\n1,new,x\n2,newer,y\n");
    csv.OpenFile();
    csv.SetAll(true);
    ASSERT_TRUE(csv.Import());
    EXPECT_EQ(Cells("SELECT a, b, c FROM kept ORDER BY a"), "1|new|x\n2|newer|y\n");
}

TEST_F(TableFileImportTest, BatchNamesTablesAndMergesFilesOfOneName) {
    TBatchCSVImport batch;
    batch.Connection = &Db;
    batch.LowerCase = true;
    batch.Underscores = true;
    struct Case {
        std::string file, table;
    };
    // These paths need not exist, as TableNameOf works on the text alone. Hyphen, blank and
    // brackets become underscores while ~ stays, so My-File and my file share one table.
    const std::vector<Case> cases = {
        {"/x/My-File.csv", "csv_my_file"}, {"/x/my file.csv", "csv_my_file"},
        {"/x/a~b.csv", "csv_a~b"},         {"/x/Z[1].csv", "csv_z_1_"},
    };
    for (const Case& c : cases) EXPECT_EQ(batch.TableNameOf(c.file), c.table) << c.file;

    std::filesystem::create_directories(Dir.Path("in/sub"));
    Dir.Write("in/My-File.csv", "id,name\n1,one\n");
    Dir.Write("in/sub/my_file.csv", "id,extra\n2,two\n");
    // Not a CSV file, so Run must leave it out of its count of 2.
    Dir.Write("in/notes.txt", "x\n");
    batch.RootPath = Dir.Path("in");
    batch.SearchSubdirectories = true;
    EXPECT_EQ(batch.Run(), 2);
    // The second file adds the column extra to the table made for the first, and cells that a file
    // lacks stay NULL.
    EXPECT_EQ(Cells("SELECT id, name, extra FROM csv_my_file ORDER BY id"), "1|one|\n2||two\n");
    // Now the table is dropped before each file, so of two files with one name just the later
    // one's single row survives.
    batch.DropExisting = true;
    EXPECT_EQ(batch.Run(), 2);
    EXPECT_EQ(Cells("SELECT count(*) FROM csv_my_file"), "1\n");
    EXPECT_EQ(RememberedBatchCSVImport().RootPath, Dir.Path("in"));
}

}  // namespace
}  // namespace tarvik
