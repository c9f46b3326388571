// The row editor without its window: insert mode on an empty result, deleted rows until saved,
// walking the selected rows only, lookup list boxes that show texts and store ids, BLOB columns
// left out, and saving every change in one go.
#include "data/DBException.h"
#include "data/SQLTables.h"
#include "data/SQLiteTestSupport.h"
#include "dbmanager/RowEditor.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Runs the row editor's logic against a real SQLite file, with a fake grid in place of the window.
// Each test opens a result, passes it with the grid to TEditRowsLogic and calls Open before
// anything else. Edits and deletions stay in the result until Save writes them, so the tests look
// at the result for pending changes and read the file through the shell for stored ones. The grid
// is shared state in both directions: the editor takes its starting row and its set of rows from
// it, and moves its focus while walking.
class TRowEditorFakeGrid final : public IRowEditorGrid {
public:
    std::vector<int64_t> Selection;
    int64_t Focused = -1;
    int Column = -1;
    std::vector<int64_t> SelectedRows() const override { return Selection; }
    int FocusedColumn() const override { return Column; }
    int64_t FocusedRow() const override { return Focused; }
    void FocusRow(int64_t Row, bool Select) override {
        // Without Select the selection is left alone, so walking through several selected rows
        // does not lose them. With Select the whole selection is replaced by this one row.
        Focused = Row;
        if (Select) Selection = {Row};
    }
};

class RowEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        File = Dir.Path("rows.db");
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = File;
        Db->Connect();
        Db->Execute("CREATE TABLE trees (id INTEGER PRIMARY KEY, species INTEGER, note TEXT, photo BLOB)");
        Db->Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, AllowAdd) VALUES (4, 0, 'Species', 0)");
        // The tests rely on these numbers: the rows store 40 or 41, and the box shows Oak or Ash.
        // DisplayOrdinal puts Oak before Ash, the reverse of the alphabet, so the order of the
        // entries can be checked too.
        Db->Execute("INSERT INTO m_lookupvalues (ValueId, LookupListId, StoredCode, DisplayValue, DisplayOrdinal) "
                    "VALUES (40, 4, 'OAK', 'Oak', 0), (41, 4, 'ASH', 'Ash', 1)");
        // Ordered by id, row index n holds id n + 1; the tests below count on that.
        Db->Execute("INSERT INTO trees VALUES (1, 40, 'a', x'00'), (2, 41, 'b', NULL), (3, NULL, 'c', NULL), "
                    "(4, 40, 'd', NULL)");
    }
    // Attaches lookup list 4 to each column named species, which is what makes the editor offer a
    // list box there. Results without that column pass through unchanged.
    std::unique_ptr<TSQLResult> Open(const std::string& Sql) {
        auto r = Db->GetSQLResult(Sql, -1);
        for (int c = 0; c < r->ColumnCount(); ++c)
            if (r->Columns()[c]->Name == "species") r->Columns()[c]->LookupListId = 4;
        return r;
    }
    // Reads the file apart from Db, so it sees what was really stored and not what is pending in a
    // result.
    std::string Shell(const std::string& Sql) { return sqlite_test::Shell(File, Sql); }

    TScratchFolder Dir{"row-editor"};
    std::string File;
    // Declared after Dir and therefore destroyed before it, so the connection object is gone
    // before the scratch folder object.
    std::unique_ptr<TTarvikSQLite> Db;
    TRowEditorFakeGrid Grid;
};

TEST_F(RowEditorTest, InsertModeOnAnEmptyResultAlwaysHasARow) {
    auto rows = Open("SELECT id, note FROM trees WHERE id > 100");
    TEditRowsLogic e(*rows, &Grid, true);
    e.Open();
    EXPECT_EQ(e.Caption, "Insert rows");
    // The query matches nothing, so this one row was added by Open in insert mode.
    EXPECT_EQ(rows->RowCount, 1);
    EXPECT_EQ(e.Status(), "    Editing row 1 of 1 (1 row inserted)");
    e.DeleteRow();
    EXPECT_EQ(rows->RowCount, 1);  // a fresh row, not nothing
    EXPECT_EQ(e.CurRow, 0);
    e.EditText(1, "new");
    EXPECT_TRUE(e.Fields[1].Changed);
    e.Save();
    EXPECT_EQ(Shell("SELECT count(*) FROM trees WHERE note='new';"), "1\n");
}

TEST_F(RowEditorTest, DeletedRowIsMarkedUntilSaved) {
    auto rows = Open("SELECT id, note FROM trees ORDER BY id");
    // Row index 1 is the tree with id 2. With no selection the editor starts at the focused row.
    Grid.Focused = 1;
    TEditRowsLogic e(*rows, &Grid, false);
    e.Open();
    EXPECT_EQ(e.CurRow, 1);
    e.DeleteRow();
    EXPECT_EQ(e.CurRow, 2);
    // The deleted row is still in the result, so stepping back from row 2 lands on it and shows
    // its mark.
    e.Prev();
    EXPECT_EQ(e.Status(), "    This row will be deleted (1 row deleted)");
    e.Next();
    e.EditText(1, "c2");
    EXPECT_EQ(e.CloseQuestion(), "Save changes to table \"trees\"? (1 row deleted, 1 row updated)");
    EXPECT_EQ(Shell("SELECT count(*) FROM trees;"), "4\n");
    e.Save();
    EXPECT_EQ(Shell("SELECT group_concat(id || note) FROM trees;"), "1a,3c2,4d\n");
}

TEST_F(RowEditorTest, NavigationFollowsTheModeTable) {
    auto rows = Open("SELECT id, note FROM trees ORDER BY id");
    Grid.Selection = {0, 2, 3};
    Grid.Focused = 2;
    TEditRowsLogic e(*rows, &Grid, false);
    e.Open();
    // Row 2 has the focus, but with several rows selected the walk starts at the first of them.
    EXPECT_EQ(e.CurRow, 0);  // the first selected row
    struct Step {
        void (TEditRowsLogic::*move)();
        // Row 1 is skipped because it is not selected, and the third Next stays at 3, the last
        // selected row.
        int64_t row;
    } steps[] = {{&TEditRowsLogic::Next, 2}, {&TEditRowsLogic::Next, 3}, {&TEditRowsLogic::Next, 3},
                 {&TEditRowsLogic::Prev, 2}, {&TEditRowsLogic::First, 0}, {&TEditRowsLogic::Last, 3}};
    for (const Step& s : steps) {
        (e.*s.move)();
        EXPECT_EQ(e.CurRow, s.row);
        EXPECT_EQ(Grid.Focused, s.row);
    }
    // A single selected row does not limit the walk: it now covers all four rows, from 0 to 3, and
    // stops at both ends.
    Grid.Selection = {1};
    e.First();
    e.Prev();
    EXPECT_EQ(e.CurRow, 0);
    e.Last();
    e.Next();
    EXPECT_EQ(e.CurRow, 3);
    EXPECT_EQ(Grid.Selection, std::vector<int64_t>{3});  // one selected row follows
}

TEST_F(RowEditorTest, LookupBoxShowsTextStoresIdAndBlobsStayOut) {
    auto rows = Open("SELECT id, id, species, note, photo FROM trees ORDER BY id");
    Grid.Focused = 0;
    Grid.Column = 3;
    TEditRowsLogic e(*rows, &Grid, false);
    e.Open();
    // Field and column numbers differ here. The result has id, id, species, note and photo as
    // columns 0 to 4; the fields are the second id, species and note, that is columns 1, 2 and 3.
    // Focused column 3 thus becomes field 2.
    ASSERT_EQ(e.Fields.size(), 3u);  // the doubled key once, no BLOB
    EXPECT_EQ(e.Fields[0].Col, 1);
    EXPECT_EQ(e.Fields[2].Caption, "note");
    EXPECT_EQ(e.FocusField, 2);
    const TRowEditorField& box = e.Fields[1];
    ASSERT_TRUE(box.IsList);
    EXPECT_FALSE(box.ListEditable);
    EXPECT_EQ(box.Entries, (std::vector<std::string>{"", "Oak", "Ash"}));
    EXPECT_EQ(box.Text, "Oak");
    // The 1 is the field number of species; its value is then read from result column 2.
    e.ChooseEntry(1, "Ash");
    EXPECT_EQ(rows->GetInt64(0, 2), 41);
    EXPECT_TRUE(e.SaveEnabled());
    e.Save();
    EXPECT_EQ(Shell("SELECT species FROM trees WHERE id=1;"), "41\n");
}

TEST_F(RowEditorTest, FailedSaveKeepsTheChanges) {
    auto rows = Db->GetSQLResult("SELECT note FROM trees", -1);
    // Without a key column there is nothing to identify the row to update, so Save has to throw.
    rows->KeyColumn = -1;
    TEditRowsLogic e(*rows, &Grid, false);
    e.Open();
    e.EditText(0, "x");
    EXPECT_THROW(e.Save(), EDBException);
    // The edit outlives the exception, so it can be saved again or, as here, taken back with Undo.
    EXPECT_TRUE(rows->Modified());
    e.Undo();
    EXPECT_FALSE(rows->Modified());
}

}  // namespace
}  // namespace tarvik
