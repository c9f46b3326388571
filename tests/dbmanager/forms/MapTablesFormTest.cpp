// The database manager window on the offscreen platform: the SQL tabs of each database, the
// content and structure pages following the selected table, the rows of detail tables following
// their master, the tree menu's enabling and its commands, a folder of documents imported with
// sub-folder tags, the purge and empty option dialogs.
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/ConnectionDialogs.h"
#include "dbmanager/forms/MapTablesForm.h"
#include "dbmanager/forms/MapTablesMaintenanceForms.h"
#include "dbmanager/forms/SQLForm.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dbmanager/forms/TableContentForm.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "dialogs/forms/SQLEditor.h"
#include "drawing/DrawTarget.h"
#include "features/MapTable.h"
#include "features/TableTestSupport.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "projectdb/TarvikSQLite.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

class MapTablesFormTest : public features_test::TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        Projects().Add(Project);
        Target = std::make_unique<TDrawTarget>(Project);
        Form = std::make_unique<TMapTablesForm>();
        Form->resize(1200, 700);
        Form->Map = Target.get();
    }
    void TearDown() override {
        Form.reset();
        Target.reset();
        Projects().Remove(Project);
        TTableProjectTest::TearDown();
    }
    QTreeWidgetItem* Top(const std::string& Caption) {
        for (int i = 0; i < Form->TablesTreeView->topLevelItemCount(); ++i)
            if (Form->TablesTreeView->topLevelItem(i)->text(0).toStdString() == Caption)
                return Form->TablesTreeView->topLevelItem(i);
        return nullptr;
    }
    QTreeWidgetItem* DbItem(TMapDatabase* Db) {
        for (int i = 0; i < Form->TablesTreeView->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = Form->TablesTreeView->topLevelItem(i);
            TTableTreeNode* node = Form->NodeOfItem(item);
            if (node && node->Info && node->Info->Database == Db) return item;
        }
        return nullptr;
    }
    QTreeWidgetItem* Child(QTreeWidgetItem* Parent, const std::string& Caption) {
        for (int i = 0; i < Parent->childCount(); ++i)
            if (Parent->child(i)->text(0).toStdString() == Caption) return Parent->child(i);
        return nullptr;
    }
    void Select(QTreeWidgetItem* Item) { Form->TablesTreeView->setCurrentItem(Item); }
    std::vector<std::string> VisibleTabs() {
        std::vector<std::string> tabs;
        for (int i = 0; i < Form->PageControl1->count(); ++i)
            if (Form->PageControl1->isTabVisible(i)) tabs.push_back(Form->PageControl1->tabText(i).toStdString());
        return tabs;
    }
    std::string Count(const std::string& Table) { return Sql("SELECT count(*) FROM " + Table + ";"); }
    std::string CurrentTab() { return Form->PageControl1->tabText(Form->PageControl1->currentIndex()).toStdString(); }

    std::unique_ptr<TDrawTarget> Target;
    std::unique_ptr<TMapTablesForm> Form;
};

TEST_F(MapTablesFormTest, SQLTabsBelongToTheirDatabase) {
    TSQLConnection* project = ProjectConnection();
    ASSERT_TRUE(project->TableExists("sqltabs"));
    project->Execute("INSERT INTO sqltabs (TabNo, SQL) VALUES (7, 'SELECT 7'), (3, 'SELECT 3')");
    Form->show();
    Form->Update();
    Select(DbItem(Project->ProjectDB()));
    EXPECT_EQ(VisibleTabs(), (std::vector<std::string>{"Lookup lists", "Scripts", "SQL 3", "SQL 7"}));
    std::vector<TSQLForm*> tabs = Form->SQLFormsOf(project);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_FALSE(tabs[0]->DeleteSQLTabBtn->isVisibleTo(tabs[0]));
    EXPECT_TRUE(tabs[1]->DeleteSQLTabBtn->isVisibleTo(tabs[1]));
    EXPECT_EQ(tabs[0]->SQLEdit->toPlainText().toStdString(), "SELECT 3");
    EXPECT_EQ(tabs[1]->Console.StoredTabNo, 7);
    EXPECT_EQ(CurrentTab(), "Lookup lists") << "the first page still shown";
    Form->PageControl1->setCurrentWidget(tabs[1]->ThisTab);
    EXPECT_TRUE(tabs[1]->IsActive());

    // Another database: the first one's tabs hide, its own (one plain tab) shows; the active
    // page was a hidden SQL tab, so the new database's tab comes to the front.
    Select(DbItem(Parcels));
    EXPECT_EQ(VisibleTabs(), std::vector<std::string>{"SQL"});
    ASSERT_EQ(Form->SQLFormsOf(ParcelConnection()).size(), 1u);
    EXPECT_EQ(CurrentTab(), "SQL");
    EXPECT_FALSE(tabs[1]->IsActive());
    // And back: the same tabs again, none added.
    Select(DbItem(Project->ProjectDB()));
    EXPECT_EQ(VisibleTabs(), (std::vector<std::string>{"Lookup lists", "Scripts", "SQL 3", "SQL 7"}));
    EXPECT_EQ(Form->SQLFormsOf(project).size(), 2u);
    EXPECT_EQ(Form->PageControl1->currentWidget(), tabs[0]->ThisTab) << "left inactive, so its first tab";
}

TEST_F(MapTablesFormTest, ContentAndStructureFollowTheTable) {
    Form->show();
    Form->Update();
    QTreeWidgetItem* db = DbItem(Parcels);
    ASSERT_NE(db, nullptr);
    Form->TablesTreeView->expandItem(db);
    EXPECT_TRUE(db->isExpanded());
    ASSERT_NE(Child(db, "parcels"), nullptr);
    Select(Child(db, "parcels"));
    EXPECT_EQ(VisibleTabs(), (std::vector<std::string>{"Content", "Structure", "SQL"}));
    EXPECT_EQ(CurrentTab(), "Content");
    EXPECT_EQ(Form->ContentForm->Grid()->model()->rowCount(), 6);
    EXPECT_EQ(Form->StructureForm->Table, Form->CurrentTable());
    EXPECT_EQ(Form->CurrentTable()->TableName, "parcels");
    // The structure page stays in front when another table is chosen.
    Form->PageControl1->setCurrentWidget(Form->StructureSheet);
    Select(Child(db, "owners"));
    EXPECT_EQ(CurrentTab(), "Structure");
    EXPECT_EQ(Form->StructureForm->Table->TableName, "owners");
    Form->PageControl1->setCurrentWidget(Form->SQLTableContentSheet);
    EXPECT_EQ(Form->ContentForm->Grid()->model()->rowCount(), 2);
    // The database itself: no content or structure.
    Select(db);
    EXPECT_EQ(VisibleTabs(), std::vector<std::string>{"SQL"});
}

// A sort and a filter belong to the table they were made on: parcels sorted by Area and
// filtered on it, then owners (which has no Area) shows all its rows with no error, no sort and
// an empty filter, and parcels chosen again is unsorted and whole.
TEST_F(MapTablesFormTest, ASortOrAFilterDoesNotOutliveItsTable) {
    Form->show();
    Form->Update();
    QTreeWidgetItem* db = DbItem(Parcels);
    ASSERT_NE(db, nullptr);
    Form->TablesTreeView->expandItem(db);
    Select(Child(db, "parcels"));
    QTableView* grid = Form->ContentForm->Grid();
    const auto column = [&](int Col) {
        std::string s;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            s += (r ? "," : "") + grid->model()->index(r, Col).data().toString().toStdString();
        return s;
    };
    const std::string unsorted = column(0);
    emit grid->horizontalHeader()->sectionClicked(2);  // Area
    ASSERT_NE(column(0), unsorted) << "sorted by Area";
    auto* filter = Form->ContentForm->findChild<QLineEdit*>();
    ASSERT_NE(filter, nullptr);
    filter->setText("Area > 100 -- the large ones");
    emit filter->returnPressed();
    ASSERT_EQ(grid->model()->rowCount(), 4) << "filtered";
    FUI.ClearPrompts();
    Select(Child(db, "owners"));
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_FALSE(grid->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(filter->text().toStdString(), "");
    for (const auto& prompt : FUI.Prompts()) ADD_FAILURE() << prompt.Kind << ": " << prompt.Text;
    Select(Child(db, "parcels"));
    EXPECT_EQ(column(0), unsorted);
}

// The connections dialog (reached from other windows too) edits or deletes a connection while
// the manager shows its tables: the tree must not keep nodes that point into what was freed.
TEST_F(MapTablesFormTest, AConnectionEditedOrDeletedElsewhereLeavesTheTree) {
    Form->show();
    Form->Update();
    QTreeWidgetItem* db = DbItem(Parcels);
    ASSERT_NE(db, nullptr);
    Form->TablesTreeView->expandItem(db);
    Select(Child(db, "parcels"));
    ASSERT_NE(Form->CurrentTable(), nullptr);

    TConnectionListModel list;
    list.Project = Project;
    list.Database = Parcels;
    list.Fill();
    ASSERT_GE(list.Selected, 0);
    // Editing disconnects first; the dialog was cancelled. The connection's last reference went.
    list.Edit([](TMapDatabase& Db) { Db.EditConnectionDlg(TRect()); });
    ASSERT_EQ(Parcels->SQLConnection(), nullptr);
    EXPECT_EQ(Form->CurrentConnection(), nullptr);
    EXPECT_EQ(Form->CurrentTable(), nullptr);
    db = DbItem(Parcels);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(Child(db, "owners"), nullptr);
    EXPECT_NE(Child(db, TMapTablesTree::NoTablesCaption), nullptr);
    EXPECT_FALSE(db->isExpanded());

    // The next click on a table connects anew and follows the new connection.
    Form->TablesTreeView->expandItem(db);
    ASSERT_NE(Child(db, "owners"), nullptr);
    Select(Child(db, "owners"));
    ASSERT_NE(Parcels->SQLConnection(), nullptr);
    EXPECT_EQ(Form->CurrentConnection(), Parcels->SQLConnection());
    ASSERT_NE(Form->CurrentTable(), nullptr);
    EXPECT_EQ(Form->CurrentTable()->Connection, Parcels->SQLConnection());
    EXPECT_EQ(Form->ContentForm->Grid()->model()->rowCount(), 2);

    // Deleted: its node goes, and a click elsewhere finds nothing of it.
    const int shown = Form->TablesTreeView->topLevelItemCount();
    list.Delete();
    Parcels = nullptr;
    EXPECT_EQ(Form->CurrentConnection(), nullptr);
    EXPECT_EQ(Form->TablesTreeView->topLevelItemCount(), shown - 1);
    for (int i = 0; i < Form->TablesTreeView->topLevelItemCount(); ++i)
        Select(Form->TablesTreeView->topLevelItem(i));
    EXPECT_EQ(Form->CurrentTable(), nullptr);
}

// A query's temporary result table shown in the tree is dropped and the table cache refreshed
// (by another window): its node goes with its description.
TEST_F(MapTablesFormTest, ADroppedTableLeavesTheTree) {
    TSQLConnection* connection = ParcelConnection();
    connection->Execute("CREATE TEMP TABLE _tmp_queryresult_1 AS SELECT 1 AS a");
    Form->show();
    Form->Update();
    QTreeWidgetItem* db = DbItem(Parcels);
    ASSERT_NE(db, nullptr);
    Form->TablesTreeView->expandItem(db);
    QTreeWidgetItem* temp = nullptr;
    for (int i = 0; i < db->childCount(); ++i)
        if (db->child(i)->text(0).contains("_tmp_queryresult_1")) temp = db->child(i);
    ASSERT_NE(temp, nullptr);
    Select(temp);
    ASSERT_NE(Form->CurrentTable(), nullptr);

    connection->Execute("DROP TABLE _tmp_queryresult_1");
    connection->InvalidateTables();
    connection->Tables().Refresh();
    EXPECT_EQ(Form->CurrentTable(), nullptr);
    EXPECT_EQ(Form->CurrentConnection(), nullptr);
    db = DbItem(Parcels);
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < db->childCount(); ++i) {
        EXPECT_FALSE(db->child(i)->text(0).contains("_tmp_queryresult_1"));
        // Every node left is followed safely.
        Select(db->child(i));
        ASSERT_NE(Form->CurrentTable(), nullptr);
        EXPECT_EQ(Form->CurrentTable()->Connection, connection);
    }
    EXPECT_NE(Child(db, "owners"), nullptr);
}

TEST_F(MapTablesFormTest, DetailRowsFollowTheMasterSelection) {
    TMapTable* master = ParcelTable("Parcels", "parcels", "ParcelId");
    TMapTable* detail = master->DetailTables()->New("Owners");
    detail->SetDatabaseName("Parcels");
    detail->SetTableName("owners");
    detail->SetIndexFieldNames("OwnerName");
    detail->SetMasterFields("Owner");
    Form->show();
    Form->Update();
    QTreeWidgetItem* m = Top("Parcels");
    ASSERT_NE(m, nullptr);
    Select(m);
    EXPECT_TRUE(Form->PluginPanel->isVisible());
    EXPECT_FALSE(Form->TablePanel->isVisible());
    ASSERT_NE(Form->ResultForm->SQLResult, nullptr);
    EXPECT_EQ(Form->ResultForm->SQLResult->RowCount, 6);
    auto selectRows = [&](std::vector<int64_t> Rows) {
        Form->ResultForm->SelectedRows = Rows;
        Form->ResultForm->OnSelectionChange();
    };
    selectRows({1});  // Bob
    Form->TablesTreeView->expandItem(m);
    Select(Child(m, "Owners"));
    ASSERT_NE(Form->ResultForm->SQLResult, nullptr);
    ASSERT_EQ(Form->ResultForm->SQLResult->RowCount, 1);
    EXPECT_EQ(Form->ResultForm->SQLResult->GetText(0, "OwnerName"), "Bob");
    // Back on the master, its rows and selection are kept; a new selection refetches the detail.
    Select(m);
    EXPECT_EQ(Form->ResultForm->SQLGrid->selectionModel()->selectedRows().size(), 1);
    selectRows({0});  // Ann
    Select(Child(m, "Owners"));
    ASSERT_EQ(Form->ResultForm->SQLResult->RowCount, 1);
    EXPECT_EQ(Form->ResultForm->SQLResult->GetText(0, "OwnerName"), "Ann");
    // Without a selected master row the detail shows all its rows.
    Select(m);
    selectRows({});
    Select(Child(m, "Owners"));
    EXPECT_EQ(Form->ResultForm->SQLResult->RowCount, 2);
}

TEST_F(MapTablesFormTest, MenuEnablingAndCommands) {
    Form->show();
    Form->Update();
    QTreeWidgetItem* db = DbItem(Parcels);
    Form->TablesTreeView->expandItem(db);
    QTreeWidgetItem* parcels = Child(db, "parcels");
    auto rightClick = [&](QTreeWidgetItem* Item) {
        const QPoint at = Item ? Form->TablesTreeView->visualItemRect(Item).center() : QPoint(5, 690);
        Form->TreeRightClick(at, false);
    };
    struct Case {
        const char* Name;
        QTreeWidgetItem* Item;
        bool Create, Table, Rest;
    };
    for (const Case& k : {Case{"table", parcels, true, true, true}, Case{"database", db, true, false, true},
                          Case{"empty space", nullptr, false, false, false}}) {
        rightClick(k.Item);
        EXPECT_EQ(Form->CreateTableItem->isEnabled(), k.Create) << k.Name;
        EXPECT_EQ(Form->AlterTableItem->isEnabled(), k.Table) << k.Name;
        EXPECT_EQ(Form->DropTableItem->isEnabled(), k.Table) << k.Name;
        EXPECT_EQ(Form->MaintenanceMenu->menuAction()->isEnabled(), k.Rest) << k.Name;
        EXPECT_TRUE(Form->ConnectionsItem->isEnabled()) << k.Name;
        EXPECT_TRUE(Form->RefreshItem->isEnabled()) << k.Name;
    }
    EXPECT_FALSE(Form->ImportDocumentsItem->isEnabled()) << "no link dialog installed";
    EXPECT_FALSE(Form->ExportShapefileItem->isVisible());

    // "Empty table" on the right-clicked table, after the question.
    rightClick(parcels);
    ASSERT_EQ(Form->CurrentTable()->TableName, "parcels");
    FUI.AnswerMessage(mrYes);
    Form->EmptyTableItem->trigger();
    EXPECT_EQ(FUI.Prompts().back().Text, "Empty table \"parcels\"?");
    int64_t rows = -1;
    ParcelConnection()->SelectInt64("SELECT count(*) FROM parcels", rows);
    EXPECT_EQ(rows, 0);
    // "Drop table": the node goes.
    rightClick(Child(db, "owners"));
    FUI.AnswerMessage(mrYes);
    Form->DropTableItem->trigger();
    db = DbItem(Parcels);  // the tree was shown anew
    ASSERT_NE(db, nullptr);
    EXPECT_NE(Child(db, "parcels"), nullptr);
    EXPECT_EQ(Child(db, "owners"), nullptr);
    EXPECT_FALSE(ParcelConnection()->TableExists("owners"));
    // Purge on a database that is no project database: said, not silently skipped.
    rightClick(db);
    FUI.ClearPrompts();
    Form->PurgeItem->trigger();
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "Purging works only on a project database.");
}

TEST_F(MapTablesFormTest, AFolderOfDocumentsTaggedBySubFolder) {
    const std::filesystem::path base = FDir / "docs";
    std::filesystem::create_directories(base / "plans" / "old");
    auto write = [](const std::filesystem::path& P, const std::string& Text) {
        std::ofstream(P) << Text;
        return P.string();
    };
    const std::string top = write(base / "readme.txt", "top");
    const std::string plan = write(base / "plans" / "a.txt", "plan a");
    const std::string old = write(base / "plans" / "old" / "b.txt", "plan b");
    EXPECT_EQ(DocumentFolderTag(base.string(), top), "");
    EXPECT_EQ(DocumentFolderTag(base.string() + "/", plan), "plans");
    EXPECT_EQ(DocumentFolderTag(base.string(), old), "plans/old");

    // A project database of its own, as the document store tests open one.
    TTarvikSQLite docs(nullptr);
    docs.ConnectionString = (FDir / "docs.db").string();
    docs.Connect();
    ASSERT_TRUE(docs.Connected);
    auto count = [&] {
        int64_t n = -1;
        docs.SelectInt64("SELECT count(*) FROM documents", n);
        return n;
    };
    TDocumentImportRequest request;
    request.Files = {top, plan, old, plan};
    request.BaseFolder = base.string();
    request.TagBySubFolder = true;
    request.Store = true;
    EXPECT_EQ(ImportDocumentFolder(docs, request), 3) << "the second copy is not counted";
    EXPECT_EQ(Busy.Warnings, std::vector<std::string>{plan + " already in database"});
    EXPECT_EQ(Busy.Lines.front(), "start Importing documents...");
    EXPECT_EQ(Busy.Lines.back(), "chat Imported 3 documents.");
    std::string tags;
    docs.SelectText("SELECT group_concat(ifnull(Tags, '-'), ',') FROM (SELECT Tags FROM documents ORDER BY DocumentId)",
                    tags);
    EXPECT_EQ(tags, "-,plans,plans/old");
    EXPECT_FALSE(docs.InTransaction());

    // A file that cannot be read rolls the whole run back.
    request.Files = {write(base / "new.txt", "new"), (base / "missing.txt").string()};
    EXPECT_THROW(ImportDocumentFolder(docs, request), std::exception);
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(docs.InTransaction());

    // Through the menu: the link dialog is asked first; without one the command says so.
    TMapTablesTree tree;
    TNodeInfo* info = tree.Nodes().Add();
    info->TableInfo = docs.Tables().Find("documents");
    ASSERT_NE(info->TableInfo, nullptr);
    TMapTablesCommands commands(tree);
    commands.Node = tree.Root().Add("db", info);
    EXPECT_THROW(commands.ImportDocuments(), Exception);
    bool asked = false;
    commands.Dialogs.LinkDocuments = [&](TTarvikSQLite&, TDocumentImportRequest&) { return !(asked = true); };
    commands.ImportDocuments();
    EXPECT_TRUE(asked);
}

// The modal manager builds its tree when shown (nothing activates it as the frame does).
TEST_F(MapTablesFormTest, TheModalManagerIsBuiltWhenShown) {
    ParcelTable("Parcels", "parcels", "ParcelId");
    std::vector<std::string> captions;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (auto* form = modal->findChild<TMapTablesPopupForm*>())
                for (int i = 0; i < form->TablesTreeView->topLevelItemCount(); ++i)
                    captions.push_back(form->TablesTreeView->topLevelItem(i)->text(0).toStdString());
            modal->close();
        });
    });
    ShowMapTablesPopup(Target.get());
    ASSERT_FALSE(captions.empty());
    EXPECT_NE(std::find(captions.begin(), captions.end(), "Parcels"), captions.end()) << "the map's linked table";
    EXPECT_GE(captions.size(), 3u) << "and the databases of the open project";
}

TEST_F(MapTablesFormTest, OptionDialogsReadBackTheirBoxes) {
    TPurgeDbOptsForm purge;
    EXPECT_EQ(purge.windowTitle().toStdString(), "Purge database");
    EXPECT_EQ(purge.Choices().Options().Mask(), 0u) << "all boxes start unticked";
    purge.IntegrityCheck->setChecked(true);
    purge.DeleteOrphanedContentCheck->setChecked(true);
    purge.VacuumCheck->setChecked(true);
    EXPECT_EQ(purge.Choices().Options().Mask(), 1u | 16u | 32u);
    TEmptyDbOptsForm empty;
    EXPECT_EQ(empty.windowTitle().toStdString(), "Empty database");
    empty.DeletePhotosCheck->setChecked(true);
    empty.DeleteLogsCheck->setChecked(true);
    EXPECT_EQ(empty.Choices().Options().Mask(), 4u | 16u);
    EXPECT_EQ(empty.ContinueButton->text().toStdString(), "Continue");
}

}  // namespace
}  // namespace tarvik
