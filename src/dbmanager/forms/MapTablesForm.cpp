/*
 * Shows a window with a tree of databases and tables beside tabbed pages for the selected node's
 * content, structure, lookup lists, scripts and SQL consoles. Tree holds the nodes; the on-screen
 * items are rebuilt from them and carry node addresses, so a change to the nodes has to be
 * followed by a sync. A selection ends in TablesTreeViewChange, which sets FNodeInfo, FConnection,
 * FSQLTable and FMapTable and loads the pages, and menu commands get a copy of that state just
 * before they run. FSyncing mutes the tree's signals while code changes the items, and FTreeWork
 * tells the freeing handlers that a rebuild is already under way. Update has to run once before
 * the pages hold their forms.
 */
#include "dbmanager/forms/MapTablesForm.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/SQLConsole.h"
#include "dbmanager/forms/ManageLookupsForm.h"
#include "dbmanager/forms/ManageScriptsForm.h"
#include "dbmanager/forms/MapTablesMaintenanceForms.h"
#include "dbmanager/forms/SQLForm.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dbmanager/forms/TableContentForm.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "dialogs/forms/SQLEditor.h"
#include "drawing/DrawTarget.h"
#include "features/MapTable.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/MapSelectionHooks.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Item data role, in column 0, for the address of the node an item stands for. SyncChildren writes
// it and NodeOfItem reads it.
constexpr int MapTablesNodeRole = Qt::UserRole + 1;

// The tree takes drops only from the scripts page's and the lookup lists page's trees.
class TMapTablesTreeView : public QTreeWidget {
public:
    explicit TMapTablesTreeView(TMapTablesForm* Owner) : QTreeWidget(Owner), FOwner(Owner) {}

protected:
    // Goes by object name alone. Source is null when the drag comes from another application, and
    // such a drag is refused.
    static bool Accepts(QObject* Source) {
        return Source && (Source->objectName() == "ScriptsTree" || Source->objectName() == "LookupListsTree");
    }
    // Neither drag handler calls the base class, so the item view's own checks of data format and
    // item flags take no part in the decision.
    void dragEnterEvent(QDragEnterEvent* Event) override {
        if (Accepts(Event->source()))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* Event) override {
        if (Accepts(Event->source()))
            Event->acceptProposedAction();
        else
            Event->ignore();
    }
    void dropEvent(QDropEvent* Event) override {
        auto* source = qobject_cast<QWidget*>(Event->source());
        if (!Accepts(source)) {
            Event->ignore();
            return;
        }
        // The source keeps its item: this is a copy into another database.
        Event->setDropAction(Qt::CopyAction);
        // A plain accept keeps the copy action set above; acceptProposedAction would put the
        // proposed one back.
        Event->accept();
        // The event does not outlive this handler, so the position is copied out for the deferred
        // call.
        const QPoint at = Event->position().toPoint();
        // The work is posted to the event loop and starts after the drop has been answered. With
        // FOwner as context object, the call is cancelled if the form is destroyed first.
        QTimer::singleShot(0, FOwner, [owner = FOwner, source, at] { owner->DropOnTree(source, at); });
    }

private:
    TMapTablesForm* FOwner;
};

// Gives the page an empty layout, which MapTablesDock relies on later when it puts a form in.
QWidget* MapTablesPage(QTabWidget* Pages, const char* Caption) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    Pages->addTab(page, Caption);
    return page;
}

// The console form a page holds. (The forms declare no meta-object, so findChild would take
// any widget for one.)
TSQLForm* MapTablesSQLFormOf(QWidget* Page) {
    if (!Page) return nullptr;
    // Looks at direct children only, which is enough because AddSQLTab creates the console form
    // with the page as its parent.
    for (QObject* child : Page->children())
        if (auto* form = dynamic_cast<TSQLForm*>(child)) return form;
    return nullptr;
}

// Page must already have a layout. Adding the form makes it a child of Page, and Qt hides a widget
// when its parent changes, hence the explicit show.
void MapTablesDock(QWidget* Page, QWidget* Form) {
    Page->layout()->addWidget(Form);
    Form->show();
}

}  // namespace

TMapTablesForm::TMapTablesForm(QWidget* Parent) : QWidget(Parent), Commands(Tree) {
    setWindowTitle("Database manager");
    // The four handlers registered from here on capture this, so their tokens are kept for the
    // destructor; one left registered would be called on a destroyed form.
    FCloseHandler = TProject::AddCloseHandler([this](TProject* Project) { ProjectClosing(Project); });
    FDatabaseFreeingHandler = TMapDatabase::AddFreeingHandler([this](TMapDatabase* Db) { DatabaseFreeing(Db); });
    FConnectionFreeingHandler =
        TSQLConnection::AddFreeingHandler([this](TSQLConnection* Connection) { ConnectionFreeing(Connection); });
    FTableFreeingHandler = TSQLTables::AddFreeingHandler([this](TSQLTable* Table) { TableFreeing(Table); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(Splitter);

    TablesTreeView = new TMapTablesTreeView(this);
    TablesTreeView->setObjectName("TablesTreeView");
    TablesTreeView->setHeaderHidden(true);
    TablesTreeView->setStatusTip("Right-click for options");
    TablesTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    TablesTreeView->setAcceptDrops(true);
    TablesTreeView->setDragDropMode(QAbstractItemView::DropOnly);
    // Only items that SyncChildren marks editable, those with a TableInfo, open an editor on these
    // triggers.
    TablesTreeView->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Sorting orders the items by caption, so an item's row need not match its node's place in
    // Children. That is why items and nodes are matched by stored address and not by index.
    TablesTreeView->setSortingEnabled(true);
    TablesTreeView->sortByColumn(0, Qt::AscendingOrder);
    Splitter->addWidget(TablesTreeView);

    auto* right = new QWidget(Splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    TablePanel = new QWidget(right);
    auto* tableLayout = new QVBoxLayout(TablePanel);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = new QTabWidget(TablePanel);
    tableLayout->addWidget(PageControl1);
    SQLTableContentSheet = MapTablesPage(PageControl1, "Content");
    StructureSheet = MapTablesPage(PageControl1, "Structure");
    LookupsSheet = MapTablesPage(PageControl1, "Lookup lists");
    ScriptsSheet = MapTablesPage(PageControl1, "Scripts");
    SQLSheet = MapTablesPage(PageControl1, "SQL");
    // This page stays hidden; each console gets a page of its own from AddSQLTab.
    PageControl1->setTabVisible(PageControl1->indexOf(SQLSheet), false);
    rightLayout->addWidget(TablePanel, 1);
    PluginPanel = new QWidget(right);
    auto* pluginLayout = new QVBoxLayout(PluginPanel);
    pluginLayout->setContentsMargins(0, 0, 0, 0);
    PluginPanel->hide();
    rightLayout->addWidget(PluginPanel, 1);
    Splitter->addWidget(right);
    Splitter->setStretchFactor(1, 1);

    ActivateTimer = new QTimer(this);
    ActivateTimer->setInterval(100);
    connect(ActivateTimer, &QTimer::timeout, this, [this] {
        // The timer repeats by default, so it is stopped before the work. Activations less than
        // 100 ms apart restart the interval and end in a single Update.
        ActivateTimer->stop();
        RunReportingErrors([this] { Update(); });
    });

    BuildMenu();

    connect(TablesTreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Current) {
        if (FSyncing) return;
        // Current is null when the tree loses its current item; the node is then null too, and the
        // change handler empties the pages.
        Tree.Selected = NodeOfItem(Current);
        RunReportingErrors([&] { TablesTreeViewChange(Tree.Selected); });
    });
    connect(TablesTreeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        if (!FSyncing) ItemExpanding(Item);
    });
    connect(TablesTreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* Item) {
        if (FSyncing) return;
        // The collapse is recorded in the node because items are thrown away at the next sync and
        // take their open state from there.
        if (TTableTreeNode* node = NodeOfItem(Item)) node->Expanded = false;
    });
    connect(TablesTreeView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) {
        if (FSyncing) return;
        TTableTreeNode* node = NodeOfItem(Item);
        // The signal also comes for changes other than a finished edit, so only the selected node
        // with a text different from its caption counts as a rename.
        if (!node || node != Tree.Selected) return;
        const std::string text = StdStr(Item->text(0));
        if (text == node->Caption) return;
        // The edited node is the selected one: the commands may still point where the last
        // menu command ran.
        AimCommands();
        RunReportingErrors([&] { Commands.Rename(text); });
        FSyncing = true;
        Item->setText(0, QStr(node->Caption));
        FSyncing = false;
    });
    connect(TablesTreeView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { TreeRightClick(Pos); });
    connect(PageControl1, &QTabWidget::currentChanged, this, &TMapTablesForm::PageChanged);

    Commands.Dialogs = MapTablesWindowDialogs(this);
    Commands.OnUpdate = [this] { Update(); };
    Commands.OnSelectTable = [this](TSQLTable* Table) { SelectTable(Table); };
    Commands.OnReloadNode = [this] { ReloadNode(); };
    // SyncTree runs with the tree's signals muted, so when a command leaves nothing selected the
    // pages have to be emptied by a direct call.
    Commands.OnNodeChanged = [this](TTableTreeNode*) {
        SyncTree();
        if (!Tree.Selected) TablesTreeViewChange(nullptr);
    };
}

TMapTablesForm::~TMapTablesForm() {
    TProject::RemoveCloseHandler(FCloseHandler);
    TMapDatabase::RemoveFreeingHandler(FDatabaseFreeingHandler);
    TSQLConnection::RemoveFreeingHandler(FConnectionFreeingHandler);
    TSQLTables::RemoveFreeingHandler(FTableFreeingHandler);
    // The script manager is the program's one instance: it outlives this window.
    if (ScriptsForm && ScriptsForm->parentWidget() == ScriptsSheet) {
        ScriptsForm->hide();
        // Qt deletes child widgets with their parent, so the form must leave ScriptsSheet before
        // this window's children are destroyed. If another window holds it at that moment, it is
        // left there.
        ScriptsForm->setParent(nullptr);
    }
    FMapTable = nullptr;
}

void TMapTablesForm::BuildMenu() {
    SQLPopup = new QMenu(this);
    // Binds a menu item to a TMapTablesCommands method through Run, so the selection is read at
    // the click and not when the menu is built.
    auto item = [this](QMenu* Menu, const char* Caption, void (TMapTablesCommands::*Command)()) {
        return AddCommand(Menu, Caption, this, [this, Command] { Run(Command); });
    };
    ConnectionsItem = item(SQLPopup, "Connections...", &TMapTablesCommands::Connections);
    RefreshItem = item(SQLPopup, "Refresh", &TMapTablesCommands::Refresh);
    SQLPopup->addSeparator();
    CreateTableItem = item(SQLPopup, "Create table...", &TMapTablesCommands::CreateTable);
    AlterTableItem = item(SQLPopup, "Alter table...", &TMapTablesCommands::AlterTable);
    DuplicateTableItem = item(SQLPopup, "Duplicate table...", &TMapTablesCommands::DuplicateTable);
    EmptyTableItem = item(SQLPopup, "Empty table", &TMapTablesCommands::EmptyTable);
    DropTableItem = item(SQLPopup, "Drop table", &TMapTablesCommands::DropTable);
    RestSeparator = SQLPopup->addSeparator();
    ImportMenu = SQLPopup->addMenu("Import");
    ImportCSVItem = item(ImportMenu, "CSV...", &TMapTablesCommands::ImportCSV);
    ImportDBFItem = item(ImportMenu, "DBF...", &TMapTablesCommands::ImportDBF);
    ImportSQLItem = item(ImportMenu, "SQL...", &TMapTablesCommands::ImportSQL);
    ImportTablesItem = item(ImportMenu, "Tables...", &TMapTablesCommands::ImportTables);
    ImportDocumentsItem = item(ImportMenu, "Documents...", &TMapTablesCommands::ImportDocuments);
    ExportMenu = SQLPopup->addMenu("Export");
    ExportCSVItem = item(ExportMenu, "to CSV...", &TMapTablesCommands::ExportCSV);
    ExportShapefileItem = ExportMenu->addAction("to Shapefile...");
    ExportShapefileItem->setVisible(false);
    ExportSQLItem = item(ExportMenu, "to SQL...", &TMapTablesCommands::ExportSQL);
    ExportDatabaseItem = item(ExportMenu, "to Database...", &TMapTablesCommands::ExportDatabase);
    MaintenanceMenu = SQLPopup->addMenu("Maintenance");
    VacuumItem = item(MaintenanceMenu, "Vacuum", &TMapTablesCommands::Vacuum);
    PurgeItem = item(MaintenanceMenu, "Purge database...", &TMapTablesCommands::Purge);
    EmptyDbItem = item(MaintenanceMenu, "Empty database...", &TMapTablesCommands::EmptyDb);
    ScheduledScriptsItem = item(MaintenanceMenu, "Scheduled scripts...", &TMapTablesCommands::ScheduledScripts);
}

// Commands keeps copies that do not follow the selection, so this has to come right before a
// command. Without a Map the project is null.
void TMapTablesForm::AimCommands() {
    Commands.Node = Tree.Selected;
    Commands.Connection = FConnection;
    Commands.SQLTable = FSQLTable;
    Commands.MapTable = FMapTable;
    Commands.Project = Map ? Map->Project() : nullptr;
}

void TMapTablesForm::Run(void (TMapTablesCommands::*Command)()) {
    AimCommands();
    RunReportingErrors([&] { (Commands.*Command)(); });
}

// ---- the tree on screen ----

TTableTreeNode* TMapTablesForm::NodeOfItem(QTreeWidgetItem* Item) const {
    if (!Item) return nullptr;
    // An item that has no such data yields zero, and so a null node.
    return reinterpret_cast<TTableTreeNode*>(Item->data(0, MapTablesNodeRole).value<quintptr>());
}

QTreeWidgetItem* TMapTablesForm::ItemOfNode(const TTableTreeNode* Node) const {
    if (!Node) return nullptr;
    // Depth-first search over the items that compares addresses only and does not read through
    // Node. The result is null when the node has no item on screen.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* Item) -> QTreeWidgetItem* {
        if (NodeOfItem(Item) == Node) return Item;
        for (int i = 0; i < Item->childCount(); ++i)
            if (QTreeWidgetItem* f = find(Item->child(i))) return f;
        return nullptr;
    };
    for (int i = 0; i < TablesTreeView->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* f = find(TablesTreeView->topLevelItem(i))) return f;
    return nullptr;
}

// A null Item stands for the top level. Callers set FSyncing first, because deleting, filling and
// expanding items raises signals that would otherwise be taken for user actions.
void TMapTablesForm::SyncChildren(QTreeWidgetItem* Item, TTableTreeNode& Node) {
    auto fill = [this](QTreeWidgetItem* Child, TTableTreeNode& C) {
        Child->setText(0, QStr(C.Caption));
        Child->setData(0, MapTablesNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&C)));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only nodes that stand for a table can be renamed in place.
        if (C.Info && C.Info->TableInfo) flags |= Qt::ItemIsEditable;
        Child->setFlags(flags);
        SyncChildren(Child, C);
        Child->setExpanded(C.Expanded);
    };
    if (Item) {
        // takeChildren merely detaches the items, so they are deleted here; each one takes its own
        // subtree along.
        qDeleteAll(Item->takeChildren());
        for (auto& c : Node.Children) {
            auto* child = new QTreeWidgetItem(Item);
            fill(child, *c);
        }
    } else {
        TablesTreeView->clear();
        for (auto& c : Node.Children) {
            auto* child = new QTreeWidgetItem(TablesTreeView);
            fill(child, *c);
        }
    }
}

// Replaces every item in the tree. An item pointer obtained earlier is invalid afterwards, so keep
// the node across this call and look its item up again.
void TMapTablesForm::SyncTree() {
    FSyncing = true;
    SyncChildren(nullptr, Tree.Root());
    // Clearing the tree lost the current item. Setting it again under FSyncing marks the selected
    // node without reloading the pages.
    if (QTreeWidgetItem* selected = ItemOfNode(Tree.Selected)) TablesTreeView->setCurrentItem(selected);
    FSyncing = false;
}

void TMapTablesForm::ItemExpanding(QTreeWidgetItem* Item) {
    TTableTreeNode* node = NodeOfItem(Item);
    if (!node) return;
    bool ok = false;
    {
        // Covers only the model's work: objects freed during it still drop their nodes, but the
        // handlers leave the redrawing to the sync below.
        TTreeWork work(FTreeWork);
        ok = Tree.Expanding(*node);
    }
    FSyncing = true;
    SyncChildren(Item, *node);
    // When the node could not be expanded, the item the user has just opened is folded up again.
    Item->setExpanded(ok);
    // The old children are gone, and the current item may have been one of them.
    if (QTreeWidgetItem* selected = ItemOfNode(Tree.Selected)) TablesTreeView->setCurrentItem(selected);
    FSyncing = false;
}

// ---- rebuilding ----

void TMapTablesForm::CreateDockForms() {
    // ContentForm stands for all five forms: they are made together at the first Update, and later
    // calls return here.
    if (ContentForm) return;
    ContentForm = new TSQLTableContentForm;
    ContentForm->OnBeginMap = [](TSQLConnection* Connection) { MapBegin(Connection); };
    ContentForm->OnSelectMap = [](int64_t FeatureId, TSQLConnection* Connection) { MapSelect(FeatureId, Connection); };
    ContentForm->OnGotoMap = [](double Lat, double Lon, bool Test) { return MapGoto(Lat, Lon, Test); };
    ContentForm->OnEndMap = [] { MapEnd(); };
    MapTablesDock(SQLTableContentSheet, ContentForm);
    LookupsForm = new TManageLookupsForm;
    MapTablesDock(LookupsSheet, LookupsForm);
    // A shared instance that this window borrows and does not own. Docking takes it away from its
    // former parent, and the destructor lets it go again.
    ScriptsForm = &ManageScriptsForm();
    MapTablesDock(ScriptsSheet, ScriptsForm);
    StructureForm = new TTableStructureForm;
    MapTablesDock(StructureSheet, StructureForm);
    ResultForm = new TSQLResultForm;
    ResultForm->OnBeginMap = [](TSQLConnection* Connection) { MapBegin(Connection); };
    ResultForm->OnSelectionChange = [this] { ResultSelectionChanged(); };
    // Results of linked tables appear in PluginPanel, which takes the place of the tabs and is not
    // one of them.
    PluginPanel->layout()->addWidget(ResultForm);
    ResultForm->show();
}

void TMapTablesForm::Update() {
    // Cleared before the nodes are rebuilt, so that a selection change in ResultForm cannot write
    // through an old info; ResultSelectionChanged returns while FNodeInfo is null.
    FNodeInfo = nullptr;
    FMapTable = nullptr;
    CreateDockForms();
    // A pending activation would only repeat the update that is about to run.
    ActivateTimer->stop();
    bool dropped = false;
    {
        TTreeWork work(FTreeWork);
        dropped = Tree.Update(Map ? Map->Project() : nullptr, Projects());
    }
    SyncTree();
    // The selected node did not survive the rebuild. The current item is reset silently and the
    // pages are then emptied by one direct call, which also works if no item was current.
    if (dropped) {
        FSyncing = true;
        TablesTreeView->setCurrentItem(nullptr);
        FSyncing = false;
        TablesTreeViewChange(nullptr);
    }
}

// The connection is normally the same as before, so this reloads content and structure but leaves
// consoles, lookup lists and scripts as they are.
void TMapTablesForm::ReloadNode() { TablesTreeViewChange(Tree.Selected); }

void TMapTablesForm::ProjectClosing(TProject*) {
    // The map may be closing with its project: it is set again when the window is next shown.
    Map = nullptr;
    Tree.Selected = nullptr;
    // The order matters: the pages let go of the node's objects first, then the items go, and the
    // nodes they point to come last.
    TablesTreeViewChange(nullptr);
    Clear();
    Tree.DeleteChildren(Tree.Root());
}

void TMapTablesForm::DatabaseFreeing(TMapDatabase* Database) {
    const TMapTablesTree::TDropped dropped = Tree.DatabaseFreeing(Database);
    // While the tree itself reloads, it shows the result when done.
    if (dropped.Nodes && FTreeWork == 0) SyncTree();
    // Done even during a rebuild, unlike the sync above, because the pages still hold pointers
    // into what is being freed.
    if (dropped.Selection) DropSelection();
}

void TMapTablesForm::ConnectionFreeing(TSQLConnection* Connection) {
    const TMapTablesTree::TDropped dropped = Tree.ConnectionFreeing(Connection);
    if (dropped.Nodes && FTreeWork == 0) SyncTree();
    // These two forms keep a connection pointer of their own, which may be this one whatever the
    // tree has selected.
    if (LookupsForm && LookupsForm->Logic.SQLConnection == Connection) LookupsForm->SetConnection(nullptr);
    if (ScriptsForm && ScriptsForm->SQLConnection == Connection) ScriptsForm->SQLConnection = nullptr;
    // FConnection is compared as well, since the form can still hold this connection when the tree
    // reports no dropped selection.
    if (dropped.Selection || FConnection == Connection) DropSelection();
}

void TMapTablesForm::TableFreeing(TSQLTable* Table) {
    const TMapTablesTree::TDropped dropped = Tree.TableFreeing(Table);
    if (dropped.Nodes && FTreeWork == 0) SyncTree();
    if (dropped.Selection || FSQLTable == Table) DropSelection();
}

// Muting the tree keeps setCurrentItem from running the change handler, so the handler runs
// exactly once, by the direct call at the end.
void TMapTablesForm::DropSelection() {
    Tree.Selected = nullptr;
    FSyncing = true;
    TablesTreeView->setCurrentItem(nullptr);
    FSyncing = false;
    TablesTreeViewChange(nullptr);
}

// Removes the items but not the nodes; ProjectClosing deletes those afterwards.
void TMapTablesForm::Clear() {
    Tree.Selected = nullptr;
    FSyncing = true;
    TablesTreeView->clear();
    FSyncing = false;
    FMapTable = nullptr;
    TablePanel->hide();
}

void TMapTablesForm::SelectTable(TSQLTable* Table) {
    TTableTreeNode* node = Tree.FindTableNode(Table);
    // The address fails when the description was replaced by a new object for the same table, so
    // the name and connection are tried next.
    if (!node && Table) node = Tree.FindTableNode(Table->TableName, Table->Connection);
    if (!node) return;
    // Opening the ancestors in the model is enough, as SyncTree builds their items expanded.
    for (TTableTreeNode* p = node->Parent; p; p = p->Parent) p->Expanded = true;
    // Selected again or anew, the node is reloaded either way.
    Tree.Selected = node;
    SyncTree();
    if (QTreeWidgetItem* item = ItemOfNode(node)) TablesTreeView->scrollToItem(item);
    // Called directly because the sync was silent, and because choosing the node that is already
    // current would raise no signal.
    TablesTreeViewChange(node);
}

// ---- selecting ----

std::vector<TSQLForm*> TMapTablesForm::SQLFormsOf(TSQLConnection* Connection) const {
    std::vector<TSQLForm*> forms;
    // Hidden tabs count too. Forms come in tab order, so the front one is the connection's
    // leftmost console.
    for (int i = 0; i < PageControl1->count(); ++i)
        if (auto* form = MapTablesSQLFormOf(PageControl1->widget(i)))
            if (form->Connection() == Connection) forms.push_back(form);
    return forms;
}

TSQLForm* TMapTablesForm::AddSQLTab(TSQLConnection* Connection) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new TSQLForm(page);
    layout->addWidget(form);
    PageControl1->addTab(page, "SQL");
    form->ThisTab = page;
    form->ParentPages = PageControl1;
    // A server's connection belongs to no project database but stays in the pool while a
    // project uses it; the pool is asked before the pointer is followed.
    form->Console.ConnectionAlive = [Connection] {
        return Projects().GetByConnection(Connection) != nullptr || SQLConnections().HasOpenConnection(Connection);
    };
    form->SetConnection(Connection);
    form->Console.OnBeginMap = [](TSQLConnection* C) { MapBegin(C); };
    form->Console.OnSelectMap = [](int64_t FeatureId, TSQLConnection* C) { MapSelect(FeatureId, C); };
    form->Console.OnGotoMap = [](double Lat, double Lon, bool Test) { return MapGoto(Lat, Lon, Test); };
    form->Console.OnEndMap = [] { MapEnd(); };
    form->show();
    return form;
}

void TMapTablesForm::AddSQLTabs(TSQLConnection* Connection) {
    // One console opens whatever is stored. The first plan entry fills it and later ones add tabs:
    // three entries make two further calls to AddSQLTab.
    TSQLForm* first = AddSQLTab(Connection);
    if (!Connection->TableExists("sqltabs")) {
        first->SetIsActive(true);
        return;
    }
    std::vector<TSQLTabPlan> plan;
    try {
        plan = PlanSQLTabs(*Connection);
    } catch (const std::exception&) {
        // Stored tabs are a convenience: an unreadable table opens the first tab alone.
    }
    for (size_t i = 0; i < plan.size(); ++i) {
        TSQLForm* form = i == 0 ? first : AddSQLTab(Connection);
        if (plan[i].DeleteVisible) {
            form->DeleteSQLTabBtn->setVisible(true);
            form->RemoveSQLTabItem->setVisible(true);
        }
        form->Console.StoredTabNo = plan[i].TabNo;
        PageControl1->setTabText(PageControl1->indexOf(form->ThisTab), QStr(plan[i].Caption));
        form->SQLEdit->setPlainText(QStr(plan[i].SQL));
        // Filling the editor is not an edit by the user, so the flag is reset after the text is
        // set.
        form->Console.SQLChanged = false;
    }
    // The plan is also empty when reading it threw an exception.
    if (plan.empty()) first->Console.StoredTabNo = -1;
}

// Shows the consoles of Connection and hides the others, opening consoles if it has none yet.
// ActiveHidden is only ever set to true here, so the caller has to start it at false.
void TMapTablesForm::ShowSQLTabs(TSQLConnection* Connection, bool& ActiveHidden) {
    QWidget* active = PageControl1->currentWidget();
    bool any = false;
    // Hiding the current tab moves the page control to a neighbour on its own; which console
    // becomes active is decided afterwards, not by that move.
    QSignalBlocker blocker(PageControl1);
    for (int i = 0; i < PageControl1->count(); ++i) {
        auto* form = MapTablesSQLFormOf(PageControl1->widget(i));
        if (!form) continue;
        const bool mine = form->Connection() == Connection;
        PageControl1->setTabVisible(i, mine);
        if (!mine && PageControl1->widget(i) == active) ActiveHidden = true;
        any = any || mine;
    }
    if (!any) {
        // Signals are let through again before new tabs are added; only the hiding above was to go
        // unnoticed.
        blocker.unblock();
        AddSQLTabs(Connection);
    }
}

void TMapTablesForm::TablesTreeViewChange(TTableTreeNode* Node) {
    if (ResultForm) ResultForm->SetResult(nullptr, false);
    // Kept for comparison only. Consoles, lookup lists and scripts belong to a connection, so
    // moving between two tables of one database leaves them alone.
    TSQLConnection* before = FConnection;
    if (Node && Node->Info) {
        TNodeInfo* info = Node->Info;
        FNodeInfo = info;
        if (info->Database) {
            info->Database->Connect();
            FConnection = info->Database->SQLConnection();
        } else {
            // A node with neither a database nor a table has no connection and is handled below as
            // if none were open.
            FConnection = info->TableInfo ? info->TableInfo->Connection : nullptr;
        }
        FSQLTable = info->TableInfo;
        FMapTable = info->MapTable;
        TablePanel->setVisible(!(info->MapTable && !info->MapTable->Database()));
    } else {
        FNodeInfo = nullptr;
        FConnection = nullptr;
        FSQLTable = nullptr;
        FMapTable = nullptr;
        TablePanel->hide();
    }
    // Hidden by default; ShowLinkedTable brings it back for a linked table.
    PluginPanel->hide();
    bool activeHidden = false;
    if (FConnection && FConnection != before) {
        FConnection->Connect();
        ShowSQLTabs(FConnection, activeHidden);
        // The lookup and script pages appear only for databases that contain their tables.
        const bool lookups = FConnection->TableExists("m_lookupvalues");
        PageControl1->setTabVisible(PageControl1->indexOf(LookupsSheet), lookups);
        if (lookups && LookupsForm) {
            LookupsForm->SetConnection(FConnection);
            LookupsForm->LoadLists();
        }
        const bool scripts = FConnection->TableExists("sqlscripts");
        PageControl1->setTabVisible(PageControl1->indexOf(ScriptsSheet), scripts);
        if (scripts && ScriptsForm) {
            // A modal manager may have borrowed the program's one script manager.
            if (ScriptsForm->parentWidget() != ScriptsSheet) MapTablesDock(ScriptsSheet, ScriptsForm);
            ScriptsForm->SQLConnection = FConnection;
            ScriptsForm->LoadScripts();
        }
    } else if (!FConnection) {
        PageControl1->setTabVisible(PageControl1->indexOf(LookupsSheet), false);
        PageControl1->setTabVisible(PageControl1->indexOf(ScriptsSheet), false);
    }
    if (activeHidden) {
        // The user was on a console of another connection. The console of this connection that is
        // marked active is preferred, otherwise the leftmost one.
        const std::vector<TSQLForm*> forms = SQLFormsOf(FConnection);
        TSQLForm* chosen = nullptr;
        for (TSQLForm* f : forms)
            if (f->IsActive()) {
                chosen = f;
                break;
            }
        if (!chosen && !forms.empty()) chosen = forms.front();
        if (chosen) PageControl1->setCurrentWidget(chosen->ThisTab);
    } else if (!PageControl1->isTabVisible(PageControl1->currentIndex())) {
        for (int i = 0; i < PageControl1->count(); ++i)
            if (PageControl1->isTabVisible(i)) {
                PageControl1->setCurrentIndex(i);
                break;
            }
    }
    const int content = PageControl1->indexOf(SQLTableContentSheet);
    const int structure = PageControl1->indexOf(StructureSheet);
    if (FConnection && FSQLTable) {
        PageControl1->setTabVisible(content, true);
        if (ContentForm) {
            ContentForm->ClearFilter();
            ContentForm->LoadTableContent(FSQLTable, std::string());
        }
        // A user reading Structure stays there when going from table to table; from other pages,
        // such as a console, the view switches to Content.
        if (PageControl1->currentIndex() != content && PageControl1->currentIndex() != structure)
            PageControl1->setCurrentIndex(content);
    } else if (FNodeInfo && FMapTable && FMapTable->Database()) {
        PageControl1->setTabVisible(content, false);
        ShowLinkedTable(FNodeInfo);
    } else {
        PageControl1->setTabVisible(content, false);
    }
    // A dropped table's description is gone: the pages must not keep it.
    if (!(FConnection && FSQLTable)) {
        if (ContentForm) ContentForm->CloseTableContent();
        if (StructureForm) StructureForm->LoadTableStructure(nullptr);
    }
    const bool showStructure = FConnection && FSQLTable;
    PageControl1->setTabVisible(structure, showStructure);
    if (showStructure && StructureForm) StructureForm->LoadTableStructure(FSQLTable);
    // Checked a second time because Content and Structure may have been hidden since the first
    // check.
    if (!PageControl1->isTabVisible(PageControl1->currentIndex()))
        for (int i = 0; i < PageControl1->count(); ++i)
            if (PageControl1->isTabVisible(i)) {
                PageControl1->setCurrentIndex(i);
                break;
            }
    // Called directly because ShowSQLTabs may have swallowed the signal; PageChanged ignores a
    // page it already knows.
    PageChanged(PageControl1->currentIndex());
}

void TMapTablesForm::ShowLinkedTable(TNodeInfo* Info) {
    if (!ResultForm) return;
    // The result set is kept in the info, so returning to the node shows it again without another
    // query.
    if (!Info->Resultset) {
        std::vector<std::string> keys;
        // The keys come from the parent node's values for the master fields. Without a parent or
        // keys the list stays empty.
        if (Info->ParentNode)
            if (auto k = Info->ParentNode->GetKeys(Info->MapTable->MasterFields)) keys = *k;
        Info->Resultset = Info->MapTable->GetResultset(keys);
    }
    ResultForm->MasterTable = Info->MapTable;
    ResultForm->SetResult(Info->Resultset.get(), false);
    if (QItemSelectionModel* selection = ResultForm->SQLGrid->selectionModel()) {
        // Copied because selecting a row can call ResultSelectionChanged, which overwrites
        // Info->SelectedRows. With rows 2 and 5, selecting 2 would shrink the list to 2 alone and
        // lose 5 while the loop still runs.
        const std::vector<int64_t> rows = Info->SelectedRows;
        for (const int64_t row : rows)
            selection->select(ResultForm->SQLGrid->model()->index(static_cast<int>(row), 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Puts the full list back after the intermediate selections.
        Info->SelectedRows = rows;
    }
    TablePanel->hide();
    PluginPanel->show();
}

void TMapTablesForm::ResultSelectionChanged() {
    if (!FNodeInfo || !ResultForm) return;
    FNodeInfo->SelectedRows = ResultForm->SelectedRows;
    // Kept in row order whatever the order of clicking: 5 then 2 becomes 2, 5. The list is in
    // place before SelectionChanged is called.
    std::sort(FNodeInfo->SelectedRows.begin(), FNodeInfo->SelectedRows.end());
    FNodeInfo->SelectionChanged();
}

// Compares page widgets and not indexes, since indexes shift as tabs come and go. The console
// being left is deactivated before the new one is activated; pages without a console are just
// remembered.
void TMapTablesForm::PageChanged(int Index) {
    if (PageControl1->widget(Index) == FLastPage) return;
    if (FLastPage)
        if (auto* form = MapTablesSQLFormOf(FLastPage))
            form->SetIsActive(false);
    FLastPage = PageControl1->widget(Index);
    if (FLastPage)
        if (auto* form = MapTablesSQLFormOf(FLastPage)) form->SetIsActive(true);
}

// ---- menu and drops ----

void TMapTablesForm::TreeRightClick(const QPoint& Pos, bool Exec) {
    QTreeWidgetItem* item = TablesTreeView->itemAt(Pos);
    TTableTreeNode* node = NodeOfItem(item);
    // Makes the clicked node current first, so its change handler has set FConnection by the time
    // the menu state is worked out. A click on empty space keeps the selection and passes a null
    // info.
    if (node && node->Info && node != Tree.Selected) TablesTreeView->setCurrentItem(item);
    const TSQLPopupState state = SQLPopupStateFor(node ? node->Info : nullptr, FConnection != nullptr);
    CreateTableItem->setEnabled(state.CreateTable);
    for (QAction* a : {AlterTableItem, DuplicateTableItem, EmptyTableItem, DropTableItem})
        a->setEnabled(state.TableCommands);
    for (QAction* a : {RestSeparator, ImportMenu->menuAction(), ExportMenu->menuAction(), MaintenanceMenu->menuAction()})
        a->setEnabled(state.Rest);
    const bool linkDialog = static_cast<bool>(Commands.Dialogs.LinkDocuments) || static_cast<bool>(LinkDocumentsDialog());
    ImportDocumentsItem->setEnabled(linkDialog);
    ImportDocumentsItem->setStatusTip(linkDialog ? QString() : "The document link dialog is not available.");
    // With Exec false the items are only enabled or disabled and no menu opens.
    if (Exec) SQLPopup->exec(TablesTreeView->viewport()->mapToGlobal(Pos));
}

void TMapTablesForm::DropOnTree(QWidget* Source, const QPoint& Pos) {
    TTableTreeNode* node = NodeOfItem(TablesTreeView->itemAt(Pos));
    // The item is looked up when the deferred call runs, so a tree rebuilt in the meantime is no
    // problem. Only a database node takes a drop.
    if (!node || !node->IsDatabase() || !Source) return;
    RunReportingErrors([&] {
        // The drop carries only its source widget, so what was dragged is read from the source
        // manager's current selection. Without a selection or a connection nothing is copied.
        if (Source->objectName() == "ScriptsTree" && ScriptsForm && ScriptsForm->SQLConnection && ScriptsForm->Tree.Selected)
            DropOnTreeNode(node, TManagerDragKind::dkScript, *ScriptsForm->SQLConnection,
                           ScriptsForm->Tree.Selected->ScriptId);
        else if (Source->objectName() == "LookupListsTree" && LookupsForm && LookupsForm->Logic.SQLConnection &&
                 LookupsForm->Logic.SelectedList)
            DropOnTreeNode(node, TManagerDragKind::dkLookupList, *LookupsForm->Logic.SQLConnection,
                           LookupsForm->Logic.SelectedList->ListId);
    });
}

// ---- life ----

void TMapTablesForm::Activated() {
    if (NoActivate) return;
    if (OnUserActivate) OnUserActivate();
    // Starting a running timer restarts it, which merges activations in quick succession.
    ActivateTimer->start();
    TablePanel->setVisible(TablePanel->isVisible());
}

bool TMapTablesForm::CloseQuery() {
    // Asked first: if the script may not be left, the window stays open and the SQL tabs are not
    // saved yet.
    if (ScriptsForm && !ScriptsForm->CanLeaveScript()) return false;
    SaveSQLTabs();
    return true;
}

void TMapTablesForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Set at each show, so the tree gets its computed width again even if the splitter was moved
    // earlier.
    FTreeWidthPending = true;
    ApplyTreeWidth();
    for (QWidget* page : {LookupsSheet, ScriptsSheet, SQLSheet, StructureSheet})
        PageControl1->setTabVisible(PageControl1->indexOf(page), false);
}

void TMapTablesForm::ApplyTreeWidth() {
    if (!FTreeWidthPending || width() <= 0) return;
    QWidget* main = window();
    // The width is worked out from the top-level window, which can be wider than this form when it
    // is docked.
    const int tree = ManagerTreeWidth(main ? main->width() : width());
    // The right side gets at least one pixel: with a form 200 wide and a tree width of 250 the
    // sizes are 250 and 1, not a negative number.
    Splitter->setSizes({tree, std::max(1, width() - tree)});
    // The splitter may adjust the sizes it is given. Until the tree gets exactly its width, each
    // resize tries again; after that the user's own setting is left alone.
    if (Splitter->sizes().at(0) == tree) FTreeWidthPending = false;
}

void TMapTablesForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    ApplyTreeWidth();
}

void TMapTablesForm::closeEvent(QCloseEvent* Event) {
    // Starts as false, so an exception from CloseQuery keeps the window open.
    bool canClose = false;
    RunReportingErrors([&] { canClose = CloseQuery(); });
    if (!canClose) {
        Event->ignore();
        return;
    }
    // A permanent window does not close itself: the event is refused and OnCloseRequest decides
    // what happens.
    if (Permanent()) {
        Event->ignore();
        if (OnCloseRequest) OnCloseRequest();
        return;
    }
    Event->accept();
}

// Runs the manager as a modal dialog and returns when it is closed. The form is a child of the
// dialog on the stack and is destroyed with it.
void ShowMapTablesPopup(TDrawTarget* Map, QWidget* Parent) {
    QDialog dialog(Parent);
    dialog.setWindowTitle("Database manager");
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new TMapTablesPopupForm(&dialog);
    layout->addWidget(form);
    form->Map = Map;
    form->NoActivate = false;
    dialog.resize(1000, 700);
    // A child widget gets no closeEvent when its dialog closes, so CloseQuery is called from here
    // to save the SQL tabs.
    QObject::connect(&dialog, &QDialog::finished, form, [form] { RunReportingErrors([form] { form->CloseQuery(); }); });
    // Nothing activates a modal window as the frame activates its manager: it is built here.
    QTimer::singleShot(0, form, [form] { RunReportingErrors([form] { form->Update(); }); });
    dialog.exec();
    // The dialog has only been hidden at this point, so the form still exists.
    form->SetMapTable(nullptr);
}

}  // namespace tarvik
