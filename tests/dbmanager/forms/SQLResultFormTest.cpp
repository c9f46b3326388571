// The result window and the grids' dialogs on the offscreen platform: selection order, result
// ownership, the CSV format dialog writing the INI file, the update-column and replace-table
// dialogs, a cancelled "Save to table..." and "Locate on map" over the demo project.
#include "data/CSVCursor.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/SQLDialogHooks.h"
#include "dbmanager/forms/CSVFormatForm.h"
#include "dbmanager/forms/GridView.h"
#include "dbmanager/forms/ResultGrid.h"
#include "dbmanager/forms/SQLHelperForms.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dialogs/forms/SQLEditor.h"
#include "features/TableTestSupport.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/TarvikSQLite.h"
#include "support/FileContents.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <filesystem>
#include <memory>

namespace tarvik {
namespace {

// Selects the grid rows in the order given, as ctrl-clicks do.
void SelectGridRows(TSQLResultForm& Form, std::initializer_list<int> Rows) {
    // Each setCurrentIndex call adds its row to the selection and also makes it current, so the
    // last row in the list ends up focused at column 0. With {3, 1} both rows are selected and row
    // 1 is current.
    auto* selection = Form.SQLGrid->selectionModel();
    // Without this, rows from an earlier call would stay selected, because Select adds to what is
    // there.
    selection->clearSelection();
    for (int r : Rows)
        selection->setCurrentIndex(Form.Model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Gives each test a fresh database file with table t of five rows, scripted UI services and a copy
// of the dialog hooks. Grid rows count from 0 and ids from 1, so grid row 3 holds id 4 when the
// rows come in id order.
class ResultWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db.ConnectionString = Dir.Path("rows.db");
        Db.Connect();
        Db.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
        Db.Execute("INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four'), (5, 'five')");
        // Messages, text questions and the clipboard go through this object, so the tests can
        // queue answers and read back what was shown or copied.
        SetUIServices(&Script);
        // Taken before the test body runs, so that a test which installs the real dialogs can be
        // undone in TearDown.
        Saved = SQLDialogHooks();
    }
    void TearDown() override {
        SetSQLDialogHooks(Saved);
        // The services pointer is global and Script is a member of the fixture, so the pointer is
        // cleared before Script is destroyed.
        SetUIServices(nullptr);
        if (Db.Connected) Db.Disconnect();
    }
    static void SelectRows(TSQLResultForm& Form, std::initializer_list<int> Rows) {
        SelectGridRows(Form, Rows);
    }

    // Declared before Db and therefore destroyed after it: the folder outlives the connection to
    // the file inside it.
    TScratchFolder Dir{"result-window"};
    TSQLiteConnection Db{nullptr};
    TScriptedUIServices Script;
    TSQLDialogHooks Saved;
};

TEST_F(ResultWindowTest, RowsSelectedOutOfOrderAreCopiedInGridOrder) {
    // On the heap because closing the window deletes it, as the end of the test checks.
    auto* form = new TSQLResultForm;
    std::unique_ptr<TSQLResult> rows = Db.GetSQLResult("SELECT id, name FROM t ORDER BY id", -1);
    // With false the window borrows the result; rows stays with the unique_ptr.
    form->SetResult(rows.get(), false);
    EXPECT_EQ(form->CounterLabel->text(), "5 row(s)");
    EXPECT_EQ(form->Model->columnCount(), 2);
    EXPECT_GE(form->SQLGrid->columnWidth(0), 60);
    std::vector<int> changes;
    int selectionEvents = 0;
    form->OnRowChange = [&changes](int Row) { changes.push_back(Row); };
    form->OnSelectionChange = [&selectionEvents] { ++selectionEvents; };
    SelectRows(*form, {3, 1});
    // The clicks came as 3 then 1, but the selected rows are reported in ascending order.
    // OnRowChange below keeps the click order instead, since it follows the current row.
    EXPECT_EQ(form->GridSelectedRows(), (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(form->SelectedRows, (std::vector<int64_t>{1, 3}));
    // Row 1 was clicked last and is current; the label counts from 1, hence "Row 2 of 5".
    EXPECT_EQ(form->CounterLabel->text(), "Row 2 of 5");
    EXPECT_EQ(changes, (std::vector<int>{3, 1}));
    // The selection event arrives through the event loop some time after the change, so the loop
    // has to be pumped. Both clicks end in a single event, while OnRowChange had already fired
    // twice.
    EXPECT_TRUE(PumpUntil([&] { return selectionEvents > 0; }));
    EXPECT_EQ(selectionEvents, 1) << "one event 100 ms after the last change";
    // True adds the header line. Grid rows 1 and 3 hold ids 2 and 4, each line ending in CR+LF.
    form->CopyToClipboard(true);
    EXPECT_EQ(Script.ClipboardText(), "id,name\r\n2,two\r\n4,four\r\n");
    form->CopyColumn(false);
    EXPECT_EQ(Script.ClipboardText(), "2\r\n4\r\n") << "the focused column";
    // The menu items get their state from this call, so it is repeated after the result changes
    // below.
    form->UpdatePopupMenu();
    EXPECT_TRUE(form->SelectedRowsItem->isEnabled());
    EXPECT_TRUE(form->CopyColumnItem->isVisible());
    EXPECT_FALSE(form->AddItem->isVisible());
    form->SetResult(nullptr, false);
    EXPECT_EQ(form->CounterLabel->text(), "");
    form->UpdatePopupMenu();
    EXPECT_FALSE(form->SelectedRowsItem->isEnabled());
    // QPointer turns null when the window is destroyed, so the test can watch for the deletion
    // without touching freed memory.
    QPointer<TSQLResultForm> alive(form);
    form->show();
    form->close();
    EXPECT_TRUE(PumpUntil([&] { return alive.isNull(); })) << "closing frees the window";
}

// A result that counts its destructions.
class TCountedResult final : public TSQLResult {
public:
    // Keeps a reference to the caller's counter, so the counter must outlive the object.
    explicit TCountedResult(int& Freed) : FFreed(Freed) {}
    ~TCountedResult() override { ++FFreed; }

private:
    int& FFreed;
};

// Follows the ownership flag of SetResult through each change: setting the same pointer again must
// not delete it, replacing an owned result deletes it, and replacing a borrowed one leaves it
// alone.
TEST_F(ResultWindowTest, AnOwnedResultIsFreedOnceAndOnlyWhenReplaced) {
    int freed = 0;
    {
        TSQLResultForm form;
        auto* owned = new TCountedResult(freed);
        form.SetResult(owned, true);
        form.SetResult(owned, true);
        EXPECT_EQ(freed, 0) << "the same result again stays";
        TCountedResult kept(freed);
        form.SetResult(&kept, false);
        EXPECT_EQ(freed, 1) << "the owned one goes";
        form.SetResult(new TCountedResult(freed), true);
        EXPECT_EQ(freed, 1) << "one not owned stays";
        // Restarts the count so that the check after the block sees just the two results still
        // alive: kept and the last owned one.
        freed = 0;
    }
    // Locals are destroyed in reverse order: kept goes first, which is harmless as the form has
    // moved on to another result, then the form deletes the one it owns. That makes 2.
    EXPECT_EQ(freed, 2) << "the window frees what it owns, then the test's own goes";
    // The shown result belongs to the window: closing it leaves nothing behind.
    TSQLResultForm* shown = ShowSQLResult("Rows", Db, "SELECT * FROM t");
    EXPECT_EQ(shown->windowTitle(), "Rows");
    EXPECT_TRUE(shown->OwnsResult);
    delete shown;
    // A query that cannot be run throws out of ShowSQLResult, so the caller gets no window
    // pointer.
    EXPECT_ANY_THROW(ShowSQLResult("Bad", Db, "SELECT * FROM nowhere"));
}

TEST_F(ResultWindowTest, SaveToTableCancelledInTheQuestionLeavesNoTransaction) {
    // Routes the question about an existing table to the real dialog; TearDown puts the earlier
    // hooks back.
    InstallSQLDialogForms();
    TSQLResultForm form;
    std::unique_ptr<TSQLResult> rows = Db.GetSQLResult("SELECT id, name FROM t", -1);
    form.SetResult(rows.get(), false);
    // Queued answer to the table name question. Table t exists, so the second question, replace or
    // rename, must follow.
    Script.AnswerText("t");
    std::string label;
    // Must be arranged before SaveToTable, which does not return while the dialog is open; the
    // callback runs during that wait.
    WhenModal([&label](QWidget* Dialog) {
        auto* confirm = dynamic_cast<TQueryReplaceTableDlg*>(Dialog);
        ASSERT_NE(confirm, nullptr);
        label = StdStr(confirm->Label->text());
        EXPECT_EQ(confirm->NameEdit->text(), "t2");
        confirm->CancelButton->click();
    });
    form.SaveToTable(false);
    EXPECT_EQ(label, "A table named t already exists in the target database. Would you like to:");
    EXPECT_FALSE(Db.InTransaction());
    EXPECT_FALSE(Db.TableExists("t2"));
    // Answered with the proposal, the rows go to the new table.
    Script.AnswerText("t");
    // The cancelled round created nothing, so t2 is still free and is proposed again. OK is
    // pressed with the dialog's preset choice, which puts the rows under the new name.
    WhenModal([](QWidget* Dialog) { ButtonNamed(Dialog, "OK")->click(); });
    form.SaveToTable(false);
    // Starts at 0 so that a select which yields nothing fails the comparison with 5.
    int64_t n = 0;
    Db.SelectInt64("SELECT COUNT(*) FROM t2", n);
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(Db.InTransaction());
}

TEST_F(ResultWindowTest, ReplaceTableDialogProposesAndRefusesTakenNames) {
    TStringList names;
    names.Add("N");
    names.Add("N2");
    TQueryReplaceTableDlg dialog;
    // The dialog keeps a pointer to the list, so names must outlive its use, and it is set before
    // SetTableName, which needs it to find a free name: N and N2 are taken, giving N3.
    dialog.TableNames = &names;
    dialog.SetTableName("N");
    EXPECT_EQ(dialog.NameEdit->text(), "N3");
    EXPECT_TRUE(dialog.RenameRadio->isChecked());
    // Differs from the listed N2 in case alone and is still refused, so names are compared without
    // regard to case.
    dialog.NameEdit->setText("n2");
    dialog.OKClick();
    // Rejected is also the starting result of a QDialog, so this shows that OKClick did not
    // accept.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_FALSE(Script.Prompts().empty());
    EXPECT_EQ(Script.Prompts().back().Text, "A table named n2 already exists in the target database");
    // The edit still holds the taken name n2, but replacing does not need a free name, so the same
    // click now succeeds.
    dialog.ReplaceRadio->setChecked(true);
    dialog.OKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Action(), replacetable::TDupAction::dupReplace);
}

TEST_F(ResultWindowTest, UpdateColumnStatementFollowsTheEdit) {
    std::unique_ptr<TSQLResult> rows = Db.GetSQLResult("SELECT id, name FROM t", -1);
    Db.Execute("UPDATE t SET name='it''s' WHERE id=2");
    // The rows were fetched before the update, so they are read again to bring the quoted name
    // into the result.
    rows->Refresh();
    TUpdateColumnForm form;
    form.Logic.Connection = &Db;
    form.Logic.Column = rows->GetSQLColumn(1);
    // Row 1, column 1 is the name of id 2, now it's. The quote makes the test cover escaping: SQL
    // text needs it doubled, the edit shows it single.
    form.Logic.FromValue = rows->GetValue(1, 1);
    // Reads the connection, column and old value from Logic, so those are filled in first.
    form.Prepare();
    EXPECT_EQ(form.ValueEdit->text(), "it's");
    EXPECT_EQ(form.Label->text(), "Update all 'it''s' to:");
    // The edit starts with the old value, so there is nothing to update until it differs; typing
    // the old value back later empties the statement and disables the button again.
    EXPECT_FALSE(form.ExecuteButton->isEnabled());
    form.ValueEdit->setText("its");
    EXPECT_EQ(form.SQLMemo->toPlainText(), "UPDATE t\nSET name='its'\nWHERE name='it''s'\n");
    EXPECT_TRUE(form.ExecuteButton->isEnabled());
    form.ValueEdit->setText("it's");
    EXPECT_EQ(form.SQLMemo->toPlainText(), "");
    EXPECT_FALSE(form.ExecuteButton->isEnabled());
    // A failing statement is reported and the dialog stays open, with nothing left open.
    form.SQLMemo->setPlainText("UPDATE nowhere SET x=1");
    // Called directly, since the button was last seen disabled. The statement typed into the memo
    // is what runs, and its failure is reported as an exception prompt instead of leaving the
    // method.
    form.ExecuteClick();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_FALSE(Db.InTransaction());
    ASSERT_FALSE(Script.Prompts().empty());
    EXPECT_EQ(Script.Prompts().back().Kind, "exception");
}

TEST_F(ResultWindowTest, ForEachRunsTheRowsSelectedInTheGrid) {
    Db.Execute("CREATE TABLE log (v TEXT)");
    TSQLResultForm form;
    std::unique_ptr<TSQLResult> rows = Db.GetSQLResult("SELECT id, name FROM t ORDER BY id", -1);
    form.SetResult(rows.get(), false);
    // Rows 4 and 1 are ids 5 and 2. The run goes in grid order, not click order, so the log reads
    // two2 before five5.
    SelectRows(form, {4, 1});
    TTableGridView grid(form.SQLGrid);
    TForEachSQLForm dialog;
    dialog.FromResult = rows.get();
    // Restricts the run to the rows selected in the grid. The second dialog below gets no grid,
    // and its failing statement is the one for the first row, id 1.
    dialog.Grid = &grid;
    dialog.Prepare();
    EXPECT_EQ(dialog.ConnectionCombo->currentText().toStdString(), Db.ConnectionString);
    // Mixes a column by name with one by number, counted from 1: for the second row, name two
    // joined with id 2 gives two2.
    dialog.SQLEdit->setPlainText("INSERT INTO log VALUES (%name || :1)");
    dialog.RollbackCheck->setChecked(true);
    dialog.RunClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::string text;
    Db.SelectText("SELECT group_concat(v, ' ') FROM log", text);
    EXPECT_EQ(text, "two2 five5");
    // A failing statement is reported and the dialog stays open, the run undone.
    TForEachSQLForm again;
    again.FromResult = rows.get();
    again.Prepare();
    EXPECT_EQ(again.SQLEdit->toPlainText().toStdString(), "INSERT INTO log VALUES (%name || :1)") << "remembered";
    again.SQLEdit->setPlainText("INSERT INTO nowhere VALUES (%1)");
    again.RunClick();
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_FALSE(Db.InTransaction());
    ASSERT_FALSE(Script.Prompts().empty());
    // The message quotes the statement with %1 already replaced by the row's id, so the user can
    // see which row failed.
    EXPECT_NE(Script.Prompts().back().Text.find("\r\nINSERT INTO nowhere VALUES (1)"), std::string::npos)
        << Script.Prompts().back().Text;
}

TEST(ResultWindowThumbnailTest, PanelShowsThePhotographsOfTheSelectedRows) {
    TScratchFolder dir{"result-window-thumbs"};
    TTarvikSQLite db(nullptr);
    db.ConnectionString = dir.Path("project.db");
    db.Connect();
    // Photograph 2 has the larger time stamp, so it is the newer one and must come first in the
    // panel.
    db.Execute("INSERT INTO photographs (PhotoId, TimeStamp) VALUES (1, 40000), (2, 45000)");
    // Feature 5 has photograph 1 and feature 7 has photograph 2; feature 6 has no link and serves
    // below as the row without pictures.
    db.Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (5, 0, 0, 1), (7, 0, 0, 2)");
    ASSERT_TRUE(db.HasJpg());
    db.Execute("INSERT INTO thumbnails (PhotoId, Thumbnail) VALUES (1, x'01'), (2, x'02')");
    db.Execute("CREATE TABLE sites (FeatureId INTEGER, name TEXT)");
    db.Execute("INSERT INTO sites VALUES (5, 'a'), (6, 'b'), (7, 'c')");
    TSQLResultForm form;
    form.resize(800, 400);
    // Shown because isVisible on a child panel is false while its window is hidden.
    form.show();
    // The window takes the result over from the unique_ptr. As form is declared after db, it is
    // destroyed first and frees the result while the connection still exists.
    form.SetResult(db.GetSQLResult("SELECT name, FeatureId FROM sites", -1).release(), true);
    // Rows 2 and 0 are features 7 and 5; Selection lists them in grid order as "5,7".
    SelectGridRows(form, {2, 0});
    form.LoadThumbnails();
    EXPECT_EQ(form.Selection, "5,7");
    ASSERT_NE(form.Thumbnails, nullptr);
    EXPECT_EQ(form.Thumbnails->RowCount, 2);
    EXPECT_EQ(form.Thumbnails->GetInt64(0, 0), 2) << "newest first";
    EXPECT_TRUE(form.ThumbnailsOuterPanel->isVisible());
    form.UpdatePopupMenu();
    EXPECT_TRUE(form.AddItem->isVisible());
    // Row 1 is feature 6, without photographs, so the panel must hide again.
    SelectGridRows(form, {1});
    form.LoadThumbnails();
    EXPECT_FALSE(form.ThumbnailsOuterPanel->isVisible());
    form.close();
}

TEST_F(ResultWindowTest, GoToCoordinateOffersAndSendsThePairOfTheFocusedCell) {
    std::vector<std::string> calls;
    bool inMap = true;
    TMapSelectionHooks hooks;
    // Records each call and answers with inMap, captured by reference, so the test can change the
    // reply between menu updates.
    hooks.OnGotoMap = [&](double Lat, double Lon, bool Test) {
        calls.push_back(QString::asprintf("%g %g %s", Lat, Lon, Test ? "test" : "go").toStdString());
        return inMap;
    };
    const TMapSelectionHooks saved = MapSelectionHooks();
    SetMapSelectionHooks(hooks);
    TSQLResultForm form;
    std::unique_ptr<TSQLResult> rows = Db.GetSQLResult("SELECT 'x' AS a, 52.1 AS b, 5.2 AS c, 'y' AS d", -1);
    form.SetResult(rows.get(), false);
    // Focuses 5.2 in column 2. Its neighbour on the right is text, so it pairs with 52.1 on its
    // left, and the hook gets 5.2 first and 52.1 second.
    form.SQLGrid->setCurrentIndex(form.Model->index(0, 2));
    form.UpdatePopupMenu();
    EXPECT_TRUE(form.GotoItem->isVisible());
    form.GotoItem->trigger();
    inMap = false;
    form.UpdatePopupMenu();
    EXPECT_FALSE(form.GotoItem->isVisible());
    form.SQLGrid->setCurrentIndex(form.Model->index(0, 3));
    form.UpdatePopupMenu();
    EXPECT_FALSE(form.GotoItem->isVisible()) << "text is no coordinate";
    // The hooks refer to locals of this test, so the earlier ones are put back before those go out
    // of scope.
    SetMapSelectionHooks(saved);
    // Each menu update over a number asks with Test set, the trigger sends the real jump, and the
    // text cell makes no call at all: three entries for three updates and one trigger.
    EXPECT_EQ(calls, (std::vector<std::string>{"5.2 52.1 test", "5.2 52.1 go", "5.2 52.1 test"}));
}

TEST(CSVFormatDialogTest, ChoicesAreStoredInTheINIFile) {
    TScratchFolder dir("csv-format");
    const std::string ini = dir.Path("tarvik-gis.ini");
    {
        TQtSettingsStore store(ini);
        SetSettingsStore(&store);
        TCSVFormatForm form;
        EXPECT_EQ(form.EncodingCombo->currentText(), "UTF-8");
        EXPECT_TRUE(form.BOMCheck->isEnabled());
        EXPECT_TRUE(form.BOMCheck->isChecked());
        form.EncodingCombo->setCurrentText("ISO-8859-1");
        // A byte order mark has no meaning in ISO-8859-1, so the box follows the encoding. It was
        // checked before, yet 0 is what gets stored.
        EXPECT_FALSE(form.BOMCheck->isEnabled());
        // setEditText enters a value as if typed, whether or not the list offers it.
        form.CommaCombo->setEditText("|");
        form.QuoteCombo->setEditText("<None>");
        form.LineEndCombo->setCurrentText("LF (Unix)");
        form.OKClick();
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // The file is read right after this block, so pending settings must be on disk by now.
        store.Flush();
        // The global pointer is cleared before store is destroyed at the end of the block.
        SetSettingsStore(nullptr);
    }
    const std::string text = FileText(ini);
    for (const char* line : {"Encoding=ISO-8859-1", "WriteBOM=dword:0", "CommaChar=|", "QuoteChar=<None>", "DecimalChar=.",
                             "LineTerminator=LF (Unix)"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // OKClick also updates the process-wide defaults. The next dialog starts from them, which is
    // why it shows | although its settings store is new.
    EXPECT_EQ(DefaultCSVCommaChar, '|');
    EXPECT_EQ(DefaultCSVEncoding, TCSVEncoding::enANSI);
    EXPECT_FALSE(DefaultCSVWriteBOM);
    // An emptied delimiter is stored as ",".
    TMemorySettingsStore memory;
    SetSettingsStore(&memory);
    TCSVFormatForm again;
    EXPECT_EQ(again.CommaCombo->currentText(), "|");
    EXPECT_FALSE(again.BOMCheck->isEnabled());
    again.CommaCombo->setEditText("");
    again.QuoteCombo->setEditText("\"");
    // Set before the BOM box is checked, since the box is disabled while ISO-8859-1 is chosen.
    again.EncodingCombo->setCurrentText("UTF-8");
    again.BOMCheck->setChecked(true);
    again.LineEndCombo->setCurrentText("CR+LF (Windows)");
    again.OKClick();
    // Reads through the installed settings store, here the one in memory.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Tarvik GIS\\CSV"));
    EXPECT_EQ(reg.ReadString("CommaChar"), ",");
    EXPECT_TRUE(DefaultCSVWriteBOM);
    SetSettingsStore(nullptr);
}

TEST(ResultWindowDemoTest, LocateSelectsTheSelectedFeaturesThroughTheHooks) {
    TScratchFolder scratch("result-demo");
    // The test works on a copy, so opening and connecting the project leaves the demo's own files
    // alone.
    const std::filesystem::path folder = std::filesystem::path(scratch.Dir()) / "demo";
    std::filesystem::copy(std::filesystem::path(TARVIK_DEMO_PROJECT).parent_path(), folder,
                          std::filesystem::copy_options::recursive);
    TProject* project = Projects().AddLocation((folder / "demo.map").string(), false, std::string());
    ASSERT_NE(project, nullptr);
    TMapDatabase* database = project->ProjectDB();
    ASSERT_NE(database, nullptr);
    if (!database->SQLConnection()) database->Connect();
    auto* db = dynamic_cast<TTarvikSQLite*>(database->SQLConnection());
    ASSERT_NE(db, nullptr);
    std::vector<std::string> calls;
    TMapSelectionHooks hooks;
    // Stands in for the lookup from connection to project; any connection but the demo's gets
    // null, which would show up as "elsewhere" in the next call.
    hooks.FindProject = [&](TSQLConnection* Connection) -> TProject* {
        calls.push_back("FindProject");
        return Connection == db ? project : nullptr;
    };
    hooks.SelectFeatures = [&](TProject* Project, const std::vector<int64_t>& Ids) {
        std::string s = Project == project ? "SelectFeatures" : "SelectFeatures elsewhere";
        for (int64_t id : Ids) s += " " + std::to_string(id);
        calls.push_back(s);
    };
    const TMapSelectionHooks saved = MapSelectionHooks();
    SetMapSelectionHooks(hooks);
    {
        TSQLResultForm form;
        form.SetResult(db->GetSQLResult("SELECT FeatureId, Label FROM features ORDER BY FeatureId LIMIT 6", -1).release(),
                       true);
        // Rows 1 and 3 are read below, so the test stops here if the demo has too few features.
        ASSERT_GE(form.SQLResult->RowCount, 5);
        const int64_t second = form.SQLResult->GetInt64(1, 0), fourth = form.SQLResult->GetInt64(3, 0);
        auto* selection = form.SQLGrid->selectionModel();
        // Clicked as 3 then 1, yet the ids are expected as second then fourth, in grid order.
        for (int r : {3, 1})
            selection->setCurrentIndex(form.Model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        form.LocateItem->trigger();
        EXPECT_EQ(calls, (std::vector<std::string>{"FindProject", "SelectFeatures " + std::to_string(second) + " " +
                                                                      std::to_string(fourth)}));
    }
    // By now the inner block has destroyed the form and its result, so closing the projects does
    // not pull the connection from under them.
    SetMapSelectionHooks(saved);
    Projects().CloseAll();
}


// A master table linked to a class locates through its key field before any id column.
class ResultLocateLinkedTest : public features_test::TTableProjectTest {};

TEST_F(ResultLocateLinkedTest, ALinkedMasterTableLocatesThroughItsKeyField) {
    using enum TFeatureType5;
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    const int64_t r1 = SaveLine(roads, {{0, 0}, {1, 1}}, "R1");
    const int64_t r2 = SaveLine(roads, {{0, 0}, {2, 2}}, "R2");
    TMapTable* table = ParcelTable("Parcels", "parcels", "ParcelId");
    table->SetKeyField("RoadKey");
    // Together with the key field this makes the link: RoadKey in a parcel row refers to a feature
    // of the Roads class.
    table->SetLinkedFeature(roads);
    ASSERT_TRUE(table->HasMapLink());
    std::vector<std::string> calls;
    TMapSelectionHooks hooks;
    // Returns null and records the call. The expected list has no such entry, because the project
    // comes from the master table instead of the connection.
    hooks.FindProject = [&](TSQLConnection*) -> TProject* {
        calls.push_back("FindProject");
        return nullptr;
    };
    hooks.SelectFeatures = [&](TProject* Project, const std::vector<int64_t>& Ids) {
        std::string s = Project == table->Project() ? "SelectFeatures" : "SelectFeatures elsewhere";
        for (int64_t id : Ids) s += " " + std::to_string(id);
        calls.push_back(s);
    };
    const TMapSelectionHooks saved = MapSelectionHooks();
    SetMapSelectionHooks(hooks);
    {
        TSQLResultForm form;
        // Set before locating, as this is where the form learns of the link and the project.
        form.MasterTable = table;
        // A FeatureId column of other numbers is not used while the link finds features.
        form.SetResult(ParcelConnection()->GetSQLResult("SELECT ParcelId AS FeatureId, RoadKey FROM parcels "
                                                        "ORDER BY ParcelId", -1).release(),
                       true);
        // The FeatureId column here carries parcel numbers. The expected ids are those of the two
        // roads, so they must have been found through RoadKey.
        SelectGridRows(form, {3, 0});
        form.LocateOnMap();
    }
    SetMapSelectionHooks(saved);
    EXPECT_EQ(calls, (std::vector<std::string>{"SelectFeatures " + std::to_string(r1) + " " + std::to_string(r2)}));
}

}  // namespace
}  // namespace tarvik
