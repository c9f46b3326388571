// The structure grid, the add-column dialog and the restructure dialog without windows: a
// filled table reordered, cut and renamed keeps its rows (read back by the sqlite3 shell), an
// index-only change rebuilds nothing, the column metadata follows, and the buttons' states.
#include "data/DBException.h"
#include "data/SQLTables.h"
#include "data/SQLiteTestSupport.h"
#include "dbmanager/TableStructure.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Changes a small tracked table through the logic objects behind the dialogs and checks the
// database with the sqlite3 shell. A restructure begins with BeginAlter on the table and
// LoadColumns on the logic; after that, edits go to the selected item and take effect in the list
// through Update, Add, Move or Remove. They build up SQL, and the database changes when Execute
// runs it. The add-column logic needs no BeginAlter, since it keeps one ALTER TABLE statement
// ready as its fields are set. Item positions count from 0 and refer to the list as it stands
// after earlier moves.
class TableStructureTest : public ::testing::Test {
protected:
    void SetUp() override {
        File = Dir.Path("structure.db");
        // The NULLs and the quoted apostrophe are there to show up any loss when rows are copied
        // into a rebuilt table.
        Shell("CREATE TABLE parcels (id INTEGER PRIMARY KEY, name TEXT NOT NULL, area REAL, owner TEXT);"
              "INSERT INTO parcels VALUES (1, 'north', 10.5, 'ann'), (2, 'south', 20.25, NULL), (3, 'it''s', NULL, 'bo');");
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = File;
        Db->Connect();
        Table = Db->Tables().Find("parcels");
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use Table
        // without a check.
        ASSERT_NE(Table, nullptr);
        Table->TrackColumns = true;
        for (int i = 0; i < Table->Columns->Count(); ++i) (*Table->Columns)[i]->ColumnId = -1;
        Table->SaveInfo();
    }
    std::string Shell(const std::string& Sql) { return sqlite_test::Shell(File, Sql); }
    // ORDER BY 1 sorts by whichever column comes first, so the query still works after columns are
    // renamed or moved. NULL prints as nothing between the bars.
    std::string Rows() { return Shell(".mode list\nSELECT * FROM parcels ORDER BY 1;"); }
    // Reads the columns still marked as existing, as name:number pairs in number order. Exists is
    // quoted because it is an SQL keyword.
    std::string Tracked() {
        return Shell("SELECT group_concat(ColumnName || ':' || ColumnNumber, ' ') FROM (SELECT * FROM m_columns WHERE "
                     "TableName='parcels' AND \"Exists\"=1 ORDER BY ColumnNumber);");
    }

    TScratchFolder Dir{"table-structure"};
    std::string File;
    // Declared after Dir, so the database closes before its folder goes. Table is found in this
    // object's list and must not be used after it.
    std::unique_ptr<TTarvikSQLite> Db;
    TSQLTable* Table = nullptr;
};

TEST_F(TableStructureTest, RestructureReordersDropsAndRenamesKeepingRows) {
    Table->BeginAlter();
    TRestructureLogic r(*Table);
    // Must be set before LoadColumns, which looks the name up and selects its position, here 3.
    r.SelectColumn = "owner";
    r.LoadColumns();
    EXPECT_EQ(r.Selection, std::vector<int>{3});
    EXPECT_EQ(r.NameText, "owner");
    r.Move(3, 1);                    // owner after id
    EXPECT_EQ(r.Items, (std::vector<std::string>{"id", "owner", "name", "area"}));
    // Position 2 is name only because of the move: id, owner, name, area.
    r.Select({2});
    r.EditName("title");             // rename name -> title
    EXPECT_TRUE(r.UpdateEnabled);
    // The edited name stays in the input fields until Update writes it to the selected item.
    r.Update();
    r.Select({3});
    r.Remove();                      // drop area
    EXPECT_TRUE(r.ExecuteEnabled);
    r.Execute();
    EXPECT_EQ(Shell("SELECT group_concat(name, ',') FROM pragma_table_info('parcels');"), "id,owner,title\n");
    // Values followed their columns: row 1 was 1|north|10.5|ann and is now id, owner, title
    // without the area.
    EXPECT_EQ(Rows(), "1|ann|north\n2||south\n3|bo|it's\n");
    EXPECT_EQ(Shell("SELECT count(*) FROM sqlite_master WHERE name LIKE '%altered%';"), "0\n");
    // The dropped area is no longer marked as existing, and the numbers close up to 0, 1, 2 in the
    // new order.
    EXPECT_EQ(Tracked(), "id:0 owner:1 title:2\n");
    EXPECT_EQ(Shell("SELECT \"notnull\" FROM pragma_table_info('parcels') WHERE name='title';"), "1\n");
}

TEST_F(TableStructureTest, DroppingBelowTheLastItemMovesToTheEnd) {
    Table->BeginAlter();
    TRestructureLogic r(*Table);
    r.LoadColumns();
    // A target of -1 stands for a drop below the last item. The item goes to the end, and the
    // selection follows it to position 3.
    r.Move(0, -1);
    EXPECT_EQ(r.Items, (std::vector<std::string>{"name", "area", "owner", "id"}));
    EXPECT_EQ(r.Selection, std::vector<int>{3});
}

TEST_F(TableStructureTest, AnIndexOnlyChangeRebuildsNothing) {
    Table->BeginAlter();
    TRestructureLogic r(*Table);
    r.LoadColumns();
    r.Select({3});
    // A unique column needs an index, so this also ticks Indexed and locks it; the attempt to
    // untick it below has no effect.
    r.CheckUnique(true);
    EXPECT_TRUE(r.Indexed);
    EXPECT_TRUE(r.IndexedLocked);
    r.CheckIndexed(false);
    EXPECT_TRUE(r.Indexed);
    // Unlocks the index box but leaves it ticked, so Update produces a plain index instead of a
    // unique one.
    r.CheckUnique(false);
    EXPECT_FALSE(r.IndexedLocked);
    r.Update();
    EXPECT_EQ(r.SQL.find("CREATE TABLE"), std::string::npos) << r.SQL;
    EXPECT_NE(r.SQL.find("CREATE INDEX"), std::string::npos) << r.SQL;
    r.Execute();
    // The index takes its name from table and column, joined by an underscore.
    EXPECT_EQ(Shell("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='parcels';"), "parcels_owner\n");
    EXPECT_EQ(Rows(), "1|north|10.5|ann\n2|south|20.25|\n3|it's||bo\n");
}

TEST_F(TableStructureTest, AddButtonAndCheckBoxRules) {
    Table->BeginAlter();
    TRestructureLogic r(*Table);
    r.LoadColumns();
    r.EditType(2);
    struct Case {
        const char* name;
        bool add;
    } cases[] = {{"area", false}, {"AREA", false}, {"  ", false}, {"width", true}};
    // A name in use is refused whatever its case, and so is a blank one. The last case leaves
    // width in the name field, and Add uses it further down.
    for (const Case& c : cases) {
        r.EditName(c.name);
        EXPECT_EQ(r.AddEnabled, c.add) << c.name;
    }
    // A key column must be required, so this ticks Required and holds it until the key is
    // unticked.
    r.CheckPrimaryKey(true);
    EXPECT_TRUE(r.Required);
    r.CheckRequired(false);
    EXPECT_TRUE(r.Required);  // locked while it is the key
    r.CheckPrimaryKey(false);
    r.CheckRequired(false);
    EXPECT_FALSE(r.Required);

    r.Add();
    EXPECT_EQ(r.Items.back(), "width");
    // Add appends the item and clears the selection, so further edits do not land on the new
    // column.
    EXPECT_TRUE(r.Selection.empty());
    EXPECT_NE(r.SQL.find("ADD \"width\" TEXT"), std::string::npos) << r.SQL;
    r.Execute();
    EXPECT_EQ(Shell("SELECT group_concat(name, ',') FROM pragma_table_info('parcels');"), "id,name,area,owner,width\n");
}

TEST_F(TableStructureTest, AddColumnDialogRunsItsStatement) {
    TAddColumnLogic a(*Table);
    EXPECT_FALSE(a.AddEnabled);
    a.SetName("owner");
    EXPECT_FALSE(a.AddEnabled);
    // The blanks are trimmed for the statement and the check, but ColumnName keeps the text as
    // typed.
    a.SetName(" planted ");
    a.SetType(5);
    EXPECT_EQ(a.DeclarationText, "DATETIME");
    a.SetType(0);
    a.SetDefault("7");
    EXPECT_TRUE(a.AddEnabled);
    EXPECT_EQ(a.SQL, "ALTER TABLE \"parcels\" ADD \"planted\" INTEGER DEFAULT 7");
    a.Add();
    EXPECT_EQ(a.ColumnName, " planted ");
    EXPECT_TRUE(Table->HasColumn("planted"));
    EXPECT_EQ(Shell("SELECT count(*) FROM m_columns WHERE TableName='parcels' AND ColumnName='planted';"), "1\n");
    // The three existing rows received the default as well.
    EXPECT_EQ(Shell("SELECT group_concat(planted) FROM parcels;"), "7,7,7\n");

    TAddColumnLogic bad(*Table);
    bad.SetName("broken");
    bad.SetDeclaration("TEXT");
    // Set after the other fields, because the setters build SQL. Add runs the text as it stands,
    // so the incomplete statement fails, and the column must then not appear in Table.
    bad.SQL = "ALTER TABLE parcels ADD";
    EXPECT_THROW(bad.Add(), ESQLException);
    EXPECT_FALSE(Table->HasColumn("broken"));
}

TEST_F(TableStructureTest, CreateTableCancelledLeavesNoTable) {
    const int before = Db->Tables().Count();
    // The callback takes the place of the dialog. Returning false means cancel: the result is null
    // and the half-made table is not left in the list.
    EXPECT_EQ(CreateTableDlg(*Db, [](TRestructureLogic& r) {
                  EXPECT_EQ(r.Caption, "Create table");
                  return false;
              }),
              nullptr);
    EXPECT_EQ(Db->Tables().Count(), before);

    TSQLTable* made = CreateTableDlg(*Db, [](TRestructureLogic& r) {
        r.SetTableName("trees");
        r.EditName("tid");
        r.EditType(0);
        r.CheckPrimaryKey(true);
        r.Add();
        r.CheckPrimaryKey(false);  // the key box keeps its tick after "Add"
        r.EditName("species");
        r.EditType(2);
        r.Add();
        r.Execute();
        return true;
    });
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->Creating);
    // The last figure is the key position: 1 for tid, and 0 for species, which holds because the
    // key box was unticked between the two calls of Add.
    EXPECT_EQ(Shell("SELECT group_concat(name || ' ' || type || ' ' || pk, ',') FROM pragma_table_info('trees');"),
              "tid INTEGER 1,species TEXT 0\n");
}

TEST_F(TableStructureTest, StructureGridTextsAndUnits) {
    Shell("CREATE INDEX pair ON parcels (owner, name);");
    TSQLTable* t = Db->Tables().Find("parcels");
    ASSERT_NE(t, nullptr);
    // The index was made by the shell, behind this connection's back, so the flag is cleared to
    // make AnalyzeTable read the structure again.
    t->Analyzed = false;
    t->AnalyzeTable();
    // The raised figure is the place in the index and the other the column's number from 1. In
    // pair (owner, name), name is second in the index and second in the table; owner is first and
    // fourth.
    EXPECT_EQ(StructureCellText(*t, 1, 0), "²2");
    EXPECT_EQ(StructureCellText(*t, 3, 0), "¹4");
    EXPECT_EQ(StructureCellText(*t, 2, 2), "REAL");
    // Cell column 6 holds the units. The edit is saved to m_columns at once and is then offered as
    // a choice.
    StructureSetCellText(*t, 2, 6, "m²");
    EXPECT_EQ(Shell("SELECT Units FROM m_columns WHERE TableName='parcels' AND ColumnName='area';"), "m²\n");
    EXPECT_EQ(StructureUnitChoices(*Db), (std::vector<std::string>{"m²", "°²³"}));
}

}  // namespace
}  // namespace tarvik
