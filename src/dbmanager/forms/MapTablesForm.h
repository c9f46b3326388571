// The "Database manager" window: one tree over the linked tables of the active map's project
// and every database of the open projects; on the right the pages of the selected connection or
// table (content, structure, lookup lists, scripts, SQL tabs) or the rows of a linked table; the
// tree's menu runs the table and maintenance commands. The tree and the commands live in
// TMapTablesTree and TMapTablesCommands; this window shows them and hosts the page forms.
//
// TMapTablesMDIForm is the main window's permanent manager (closing it shows the map);
// TMapTablesPopupForm is the modal one a map panel asks for, built when it is shown.
#pragma once

#include "dbmanager/MapTablesCommands.h"
#include "dbmanager/MapTablesTree.h"

#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QSplitter;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TDrawTarget;
class TProject;
class TManageLookupsForm;
class TManageScriptsForm;
class TSQLForm;
class TSQLResultForm;
class TSQLTableContentForm;
class TTableStructureForm;

class TMapTablesForm : public QWidget {
public:
    explicit TMapTablesForm(QWidget* Parent = nullptr);
    ~TMapTablesForm() override;

    // The map whose project's linked tables the next Update shows.
    TDrawTarget* Map = nullptr;
    TMapTable* MapTable() const { return FMapTable; }
    void SetMapTable(TMapTable* Value) { FMapTable = Value; }
    // Set while activation is not handled (the main window clears it after making its manager).
    bool NoActivate = true;

    TMapTablesTree Tree;
    TMapTablesCommands Commands;

    // Rebuilds the tree.
    void Update();
    // Runs the selection handler again for the selected node.
    void ReloadNode();
    void CreateDockForms();
    void Clear();
    void UpdateCursor() {}
    // Selects the node of Table (reloads it when it is already selected).
    void SelectTable(TSQLTable* Table);
    // The selection handler.
    void TablesTreeViewChange(TTableTreeNode* Node);
    // Opens the tree menu for the node at Pos (tree coordinates); Exec false only prepares it.
    void TreeRightClick(const QPoint& Pos, bool Exec = true);
    // A script or lookup list dropped on the node at Pos.
    void DropOnTree(QWidget* Source, const QPoint& Pos);
    // The scripts page's close question, then the SQL tabs are saved; false keeps it open.
    bool CloseQuery();
    // Activated as an MDI child: the rebuild follows 100 ms later.
    void Activated();

    TTableTreeNode* NodeOfItem(QTreeWidgetItem* Item) const;
    QTreeWidgetItem* ItemOfNode(const TTableTreeNode* Node) const;
    // The console forms of Connection among the pages, in page order.
    std::vector<TSQLForm*> SQLFormsOf(TSQLConnection* Connection) const;

    TSQLConnection* CurrentConnection() const { return FConnection; }
    TSQLTable* CurrentTable() const { return FSQLTable; }
    TNodeInfo* CurrentNodeInfo() const { return FNodeInfo; }

    // Called when the user activates the window (the main window presses its button).
    std::function<void()> OnUserActivate;
    // The MDI manager's close: the main window shows its map instead.
    std::function<void()> OnCloseRequest;

    QSplitter* Splitter;
    QTreeWidget* TablesTreeView;
    QWidget* TablePanel;
    QTabWidget* PageControl1;
    QWidget *SQLTableContentSheet, *StructureSheet, *LookupsSheet, *ScriptsSheet, *SQLSheet;
    QWidget* PluginPanel;
    QMenu* SQLPopup;
    QTimer* ActivateTimer;
    QAction *ConnectionsItem, *RefreshItem, *CreateTableItem, *AlterTableItem, *DuplicateTableItem, *EmptyTableItem,
        *DropTableItem, *RestSeparator;
    QMenu *ImportMenu, *ExportMenu, *MaintenanceMenu;
    QAction *ImportCSVItem, *ImportDBFItem, *ImportSQLItem, *ImportTablesItem, *ImportDocumentsItem;
    QAction *ExportCSVItem, *ExportShapefileItem, *ExportSQLItem, *ExportDatabaseItem;
    QAction *VacuumItem, *PurgeItem, *EmptyDbItem, *ScheduledScriptsItem;

    TSQLTableContentForm* ContentForm = nullptr;
    TTableStructureForm* StructureForm = nullptr;
    TManageLookupsForm* LookupsForm = nullptr;
    TManageScriptsForm* ScriptsForm = nullptr;
    TSQLResultForm* ResultForm = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    // Whether closing only hides the window (the MDI manager).
    virtual bool Permanent() const { return false; }

private:
    void BuildMenu();
    void SyncTree();
    void SyncChildren(QTreeWidgetItem* Item, TTableTreeNode& Node);
    void ItemExpanding(QTreeWidgetItem* Item);
    void ShowSQLTabs(TSQLConnection* Connection, bool& ActiveHidden);
    void AddSQLTabs(TSQLConnection* Connection);
    TSQLForm* AddSQLTab(TSQLConnection* Connection);
    void PageChanged(int Index);
    void ResultSelectionChanged();
    void ShowLinkedTable(TNodeInfo* Info);
    // Points the commands at the selected node, its connection and table and the map's project.
    void AimCommands();
    void Run(void (TMapTablesCommands::*Command)());

    TNodeInfo* FNodeInfo = nullptr;
    TSQLConnection* FConnection = nullptr;
    TSQLTable* FSQLTable = nullptr;
    TMapTable* FMapTable = nullptr;
    QWidget* FLastPage = nullptr;
    bool FSyncing = false;
    // The tree's width is set on showing, once the window has its size.
    bool FTreeWidthPending = false;
    void ApplyTreeWidth();
    // A project closes: the pages and the tree let go of its tables and connections; the tree
    // is rebuilt from what stays open the next time it updates.
    void ProjectClosing(TProject* Project);
    int32_t FCloseHandler = 0;
    // A database, a connection or a table description is about to be freed (a connection
    // deleted or edited in a dialog, a database disconnected, a temporary table dropped): the tree drops the nodes that point into it and the
    // pages let go of it, so no later click follows a freed pointer.
    void DatabaseFreeing(TMapDatabase* Database);
    void ConnectionFreeing(TSQLConnection* Connection);
    void TableFreeing(TSQLTable* Table);
    void DropSelection();
    int32_t FDatabaseFreeingHandler = 0;
    int32_t FConnectionFreeingHandler = 0;
    int32_t FTableFreeingHandler = 0;
    // Nonzero while the tree reloads (tables refreshed, descriptions freed on the way).
    int FTreeWork = 0;
    struct TTreeWork {
        explicit TTreeWork(int& ACount) : Count(ACount) { ++Count; }
        ~TTreeWork() { --Count; }
        TTreeWork(const TTreeWork&) = delete;
        TTreeWork& operator=(const TTreeWork&) = delete;
        int& Count;
    };
};

class TMapTablesMDIForm : public TMapTablesForm {
public:
    using TMapTablesForm::TMapTablesForm;

protected:
    bool Permanent() const override { return true; }
};

class TMapTablesPopupForm : public TMapTablesForm {
public:
    using TMapTablesForm::TMapTablesForm;
};

// Shows the manager modally for Map, built when shown, and frees it afterwards.
void ShowMapTablesPopup(TDrawTarget* Map, QWidget* Parent = nullptr);

}  // namespace tarvik
