// The table pages and dialogs on the offscreen platform: the content page loads and filters its
// first page, the structure page and the restructure dialog show the table, the lookup page
// shows a list's values; each window is also saved as a picture for a look by eye.
#include "data/SQLTables.h"
#include "dbmanager/forms/EditRowsForm.h"
#include "dbmanager/forms/ManageLookupsForm.h"
#include "dbmanager/forms/TableContentForm.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

#include <cstdlib>
#include <memory>

namespace tarvik {
namespace {

// Opens the table windows on a database seeded with 1500 trees and one lookup list, and reads the
// results back from child widgets, the forms' logic objects or the table. Where a form does not
// expose a widget, the test finds it by type and position, so reordering the widgets of a form can
// break a test without changing what the form does. Script answers message questions and must have
// its answer before the form asks.
class TableFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("forms.db");
        Db->Connect();
        Db->Execute("CREATE TABLE trees (id INTEGER PRIMARY KEY, species TEXT, height REAL)");
        // Species follows n % 3: row 1 is ash, row 2 is NULL, row 3 is oak. 1500 rows are more
        // than the page limit of 1000, so the limit shows in the content test.
        Db->Execute("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM s WHERE n<1500) "
                    "INSERT INTO trees SELECT n, CASE n % 3 WHEN 0 THEN 'oak' WHEN 1 THEN 'ash' ELSE NULL END, n / 10.0 FROM s");
        // The display format puts the value at $v and the code at $c, so value Oak with code Q
        // reads "Oak (Q)".
        Db->Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName, DisplayFormat) VALUES (1, 0, 'Species', '$v ($c)')");
        Db->Execute("INSERT INTO m_lookupvalues (ValueId, LookupListId, StoredCode, DisplayValue, DisplayOrdinal) "
                    "VALUES (10, 1, 'Q', 'Oak', 0), (11, 1, 'F', 'Ash', 1)");
        SetUIServices(&Script);
    }
    void TearDown() override { SetUIServices(nullptr); }
    // Pictures go where TARVIK_SHOTS points, for a look by eye; nowhere otherwise.
    static void Shot(QWidget& W, const char* Name) {
        // Lets pending layout and paint events run before the window is grabbed; this happens even
        // when no picture is saved.
        QCoreApplication::processEvents();
        if (const char* dir = std::getenv("TARVIK_SHOTS")) W.grab().save(QString(dir) + "/" + Name + ".png");
    }

    // Declared before Db so that it is destroyed after it, when the database file is no longer
    // open.
    TScratchFolder Dir{"table-forms"};
    std::unique_ptr<TTarvikSQLite> Db;
    TScriptedUIServices Script;
};

TEST_F(TableFormsTest, ContentPageLoadsTheFirstPageAndSorts) {
    TSQLTableContentForm form;
    form.resize(700, 400);
    form.LoadTableContent(Db->Tables().Find("trees"), "");
    EXPECT_EQ(form.Grid()->model()->rowCount(), 0);  // waits until shown
    form.show();
    auto* status = form.findChildren<QLabel*>().first();
    EXPECT_EQ(StdStr(status->text()), " trees limited to 1000 rows");
    EXPECT_EQ(form.Content.RowCount(), 1000);
    // The second click on the same header turns the order to descending. Id 1500 then comes first
    // although it was not among the 1000 rows loaded before, so the sort covers the whole table
    // and not just the loaded page.
    form.Content.HeaderClick(0);
    form.Content.HeaderClick(0);
    form.Refresh();
    EXPECT_EQ(StdStr(form.Grid()->model()->index(0, 0).data().toString()), "1500");
    Shot(form, "content");
}

TEST_F(TableFormsTest, StructurePageAndRestructureDialogShowTheColumns) {
    TSQLTable* table = Db->Tables().Find("trees");
    TTableStructureForm page;
    page.LoadTableStructure(table);
    auto* grid = page.findChild<QTableWidget*>();
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(StdStr(grid->item(2, 1)->text()), "height");
    EXPECT_EQ(StdStr(grid->item(2, 2)->text()), "REAL");
    page.resize(700, 200);
    Shot(page, "structure");

    // The alteration is begun before the dialogs are built, as both work on this same table
    // object.
    table->BeginAlter();
    TRestructureTableForm dialog(nullptr, *table);
    // Has to be set before LoadColumns, which selects the named column in the list; species is at
    // index 1.
    dialog.Logic.SelectColumn = "species";
    dialog.LoadColumns();
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_EQ(list->count(), 3);
    EXPECT_TRUE(list->item(1)->isSelected());
    EXPECT_EQ(StdStr(dialog.findChildren<QLineEdit*>()[1]->text()), "species");
    Shot(dialog, "restructure");

    TAddColumnForm add(nullptr, *table);
    auto* name = add.findChild<QLineEdit*>();
    name->setText("height");
    // setText does not emit textEdited, which Qt keeps for typing, so the test sends it. The name
    // height is already taken and Add stays disabled.
    emit name->textEdited("height");
    QPushButton* addButton = nullptr;
    for (QPushButton* b : add.findChildren<QPushButton*>())
        if (b->text() == "Add") addButton = b;
    ASSERT_NE(addButton, nullptr);
    EXPECT_FALSE(addButton->isEnabled());
    // The box still holds height here, so the button follows the text carried by the signal.
    emit name->textEdited("girth");
    EXPECT_TRUE(addButton->isEnabled());
    Shot(add, "addcolumn");
}

TEST_F(TableFormsTest, RowEditorWindowEditsTheFocusedRowAndSaves) {
    TSQLTableContentForm content;
    content.LoadTableContent(Db->Tables().Find("trees"), "");
    content.show();
    QTableView* grid = content.Grid();
    // Row index 2 is the tree with id 3, an oak, and column 1 is species; the editor opens on that
    // cell with its text selected.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    // The editor takes the page's own result set by reference, so the page must outlive it.
    TSQLResult& rows = *content.Content.ContentResultSet;
    TEditRowsForm editor(&content, rows, grid, false);
    auto edits = editor.findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 3);
    EXPECT_EQ(StdStr(edits[1]->text()), "oak");
    EXPECT_TRUE(edits[1]->hasSelectedText());
    edits[1]->setText("elm");
    emit edits[1]->textEdited("elm");
    EXPECT_TRUE(editor.findChildren<QCheckBox*>()[1]->isChecked());
    Shot(editor, "rows");
    // Queued before reject, which asks its question at once. The prompt counts changed rows, here
    // one, and the new text must then be found in the table itself.
    Script.AnswerMessage(mrYes);
    editor.reject();  // closing asks, Yes writes
    EXPECT_EQ(Script.Prompts().back().Text, "Save changes to table \"trees\"? (1 row updated)");
    std::string species;
    Db->SelectText("SELECT species FROM trees WHERE id=3", species);
    EXPECT_EQ(species, "elm");
}

TEST_F(TableFormsTest, LookupPageShowsAListsValues) {
    TManageLookupsForm page;
    page.resize(800, 500);
    page.SetConnection(Db.get());
    page.show();
    // Fills the value lines straight from list 1, without a click in the page.
    page.Logic.LoadValues(Db->LookupLists().FindList(1));
    EXPECT_EQ(page.Logic.ValueLines, (std::vector<std::string>{"Oak (Q)", "Ash (F)"}));
    page.LoadLists();
    auto* values = page.findChildren<QListWidget*>().first();
    EXPECT_EQ(values->count(), 2);
    Shot(page, "lookups");
}

}  // namespace
}  // namespace tarvik
