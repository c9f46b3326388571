#include "app/DesignForm.h"

#include "app/DesignPictures.h"

#include "app/Main.h"
#include "core/DesignEvents.h"
#include "core/DesignTree.h"
#include "core/MapObjects.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/DesignSnapins.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/gui/Application.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DesignViews.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/Style.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <map>
#include <typeinfo>

namespace tarvik {

void FillDesignMenu(QMenu& Menu, const std::vector<std::string>& Items,
                    const std::function<void(const std::string& Item)>& Run) {
    std::map<std::string, QMenu*> subMenus;
    for (const std::string& item : Items) {
        if (item == "-") {
            Menu.addSeparator();
            continue;
        }
        QMenu* into = &Menu;
        std::string caption = item;
        if (const size_t slash = item.find('/'); slash != std::string::npos) {
            const std::string sub = item.substr(0, slash);
            QMenu*& made = subMenus[sub];
            if (!made) made = Menu.addMenu(QStr(sub));
            into = made;
            caption = item.substr(slash + 1);
        }
        OnCommand(into->addAction(QStr(caption)), &Menu, [Run, item]() { Run(item); });
    }
}

static void FillDesignEntries(QMenu& Menu, const std::vector<TPopupEntry>& Entries,
                              const std::function<void(int Command)>& Run) {
    for (const TPopupEntry& entry : Entries) {
        if (entry.Separator) {
            Menu.addSeparator();
            continue;
        }
        if (!entry.Items.empty() || entry.Command == 0) {
            QMenu* sub = Menu.addMenu(QStr(entry.Caption));
            sub->setEnabled(entry.Enabled);
            FillDesignEntries(*sub, entry.Items, Run);
            continue;
        }
        QAction* action = Menu.addAction(QStr(entry.Caption));
        action->setEnabled(entry.Enabled);
        if (entry.Checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (entry.Default) Menu.setDefaultAction(action);
        const int command = entry.Command;
        OnCommand(action, &Menu, [Run, command]() { Run(command); });
    }
}

void FillDesignMenu(QMenu& Menu, const TPopupMenu& Popup, const std::function<void(int Command)>& Run) {
    FillDesignEntries(Menu, Popup.Items(), Run);
}

namespace {

// The pictures of the design image lists at the sizes of the tree and the list.
QIcon DesignFormSmallIcon(int Image) { return DesignPictureIcon(Image, 16); }
QIcon DesignFormLargeIcon(int Image) { return DesignPictureIcon(Image, 32); }

void DesignFormSetSelection(TObject* Data, const std::vector<TObject*>& List) {
    if (auto* o = dynamic_cast<TMapObject*>(Data)) o->SelectedObjects() = List;
    if (auto* c = dynamic_cast<TMapObjects*>(Data)) c->SelectedObjects() = List;
}

// The project of an object of the tree: a project object or collection, or a project's own node.
TProject* DesignFormProjectOf(TObject* Data) {
    if (TProject* project = ProjectOf(Data)) return project;
    if (auto* item = dynamic_cast<TProjectItem*>(Data)) return item->Project();
    return nullptr;
}

// The project of the object the window works on stays while the window's call into the object
// runs: a call that lets messages through (a dialog, the progress of a long list fill) may see
// the user close the project meanwhile; the project then goes when the call has returned, not
// under the object's feet.
class TDesignProjectHold {
public:
    explicit TDesignProjectHold(TObject* Data) : FProject(DesignFormProjectOf(Data)) {
        if (FProject) FProject->Reference();
    }
    ~TDesignProjectHold() {
        if (FProject) RunReportingErrors([this] { TProject::Release(FProject); });
    }
    TDesignProjectHold(const TDesignProjectHold&) = delete;
    TDesignProjectHold& operator=(const TDesignProjectHold&) = delete;

private:
    TProject* FProject;
};

// The design tree's view. An editor open on a node below a row that goes (a folder loaded
// anew, the node of a project that closes) is closed before the rows go: the toolkit closes
// by itself only the editor of a removed row, not one further down, and would leave that
// editor behind its node.
class TDesignTreeWidget : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // Every editor of the tree opens on the current node (F2, a click on the selected node, a
    // name opened for editing by a command, which selects the node first).
    void rowsAboutToBeRemoved(const QModelIndex& Parent, int Start, int End) override {
        const QModelIndex edited = currentIndex();
        if (state() == EditingState && edited.isValid())
            for (QModelIndex at = edited; at.isValid(); at = at.parent())
                if (at.parent() == Parent && at.row() >= Start && at.row() <= End) {
                    if (QWidget* editor = indexWidget(edited)) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                    break;
                }
        QTreeView::rowsAboutToBeRemoved(Parent, Start, End);
    }
};

// What to tell the user when Target goes while its menu is open; taken before the menu opens,
// since Target is not to be read once it may have gone.
std::string DesignGoneText(TObject* Target) {
    if (auto* feature = dynamic_cast<TGeoFeature*>(Target))
        return Format("The feature class %s no longer exists", feature->GetName());
    if (auto* table = dynamic_cast<TMapTable*>(Target)) return Format("The table %s no longer exists", table->TableName);
    return "What the menu was opened on no longer exists";
}

// Runs Command on Target, chosen from a menu taken from a node or an item: the menu let
// messages through, and an object no view shows any more has gone meanwhile (deleted from
// another window or by a script), which is said in Gone's words rather than done.
void DesignFormRunCommand(TObject* Target, int Command, const std::string& Gone) {
    if (!Command || !Target) return;
    try {
        if (!DesignObjectShown(Target)) throw Exception(Gone);
        TDesignProjectHold hold(Target);
        DesignRunCommand(Target, Command);
    } catch (...) {
        HandleEventException();
    }
}

}  // namespace

TDesignForm::TDesignForm(QWidget* Parent)
    : QWidget(Parent), FTree(std::make_unique<TTreeView>()), FList(std::make_unique<TListView>()) {
    setObjectName("DesignForm");
    setWindowTitle("Design");
    FCloseHandler = TProject::AddCloseHandler([this](TProject* Project) { ProjectClosing(Project); });
    InstallDesignPictures();
    FTreeModel = new TQtTreeModel(*FTree, this);
    FTreeModel->SetIconSource(DesignFormSmallIcon);
    FListModel = new TQtListModel(*FList, this);
    FListModel->SetIconSource(DesignFormLargeIcon);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Hidden until the first activation, so that nothing of it paints while the window is made.
    FDesignPanel = new QWidget(this);
    FDesignPanel->setObjectName("DesignPanel");
    FDesignPanel->hide();
    outer->addWidget(FDesignPanel);
    auto* panelLayout = new QVBoxLayout(FDesignPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, FDesignPanel);
    FSplitter->setObjectName("DesignPanes");
    panelLayout->addWidget(FSplitter);

    FTreeWidget = new TDesignTreeWidget(FSplitter);
    FTreeWidget->setObjectName("DesignTree");
    FTreeWidget->setToolTip("Right-click for options");
    FTreeWidget->setHeaderHidden(true);
    FTreeWidget->setRootIsDecorated(true);
    FTreeWidget->setModel(FTreeModel);
    FTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    FTreeWidget->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FTreeWidget->setDragDropMode(QAbstractItemView::DragDrop);
    FTreeWidget->setDefaultDropAction(Qt::MoveAction);
    FTreeWidget->setDropIndicatorShown(true);
    // The tree scrolls one node at a time near its edges while dragging (see eventFilter).
    FTreeWidget->setAutoScroll(false);
    FTreeWidget->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    FTreeWidget->viewport()->installEventFilter(this);
    FTreeWidget->setUniformRowHeights(true);
    auto* right = new QWidget(FSplitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    FListWidget = new QListView(right);
    FListWidget->setObjectName("DesignList");
    FListWidget->setModel(FListModel);
    FListWidget->setViewMode(QListView::IconMode);
    FListWidget->setResizeMode(QListView::Adjust);
    FListWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FListWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    FListWidget->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FListWidget->setUniformItemSizes(true);
    // Dropped icons go to the objects, not to a new place in the view. The movement comes
    // first: setting it switches dragging and dropping off.
    FListWidget->setMovement(QListView::Static);
    FListWidget->setDragDropMode(QAbstractItemView::DragDrop);
    FListWidget->viewport()->setAcceptDrops(true);
    FListWidget->setDefaultDropAction(Qt::MoveAction);
    FListWidget->setDropIndicatorShown(true);
    rightLayout->addWidget(FListWidget);
    FDockPanel = new QWidget(right);
    FDockPanel->setObjectName("DockPanel");
    auto* dockLayout = new QVBoxLayout(FDockPanel);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    FDockPanel->hide();
    rightLayout->addWidget(FDockPanel);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 3);

    FActivateTimer = new QTimer(this);
    FActivateTimer->setInterval(250);
    FActivateTimer->setSingleShot(true);
    connect(FActivateTimer, &QTimer::timeout, this, [this] { ExpandDesignProjects(*FTree); });

    // Toolkit-free view -> Qt.
    FTreeModel->OnExpandRequest = [this](TTreeNode* Node, bool Expanded) {
        const QModelIndex index = FTreeModel->IndexOf(Node);
        if (index.isValid() && FTreeWidget->isExpanded(index) != Expanded) FTreeWidget->setExpanded(index, Expanded);
    };
    FTreeModel->OnSelectRequest = [this](TTreeNode* Node) {
        if (FSyncing) return;
        FSyncing = true;
        FTreeWidget->setCurrentIndex(FTreeModel->IndexOf(Node));
        FSyncing = false;
    };
    // Editing starts once the event now handled is over: a request from a popup command would
    // otherwise open the editor under the closing menu, which takes the focus back and closes it.
    FTreeModel->OnEditRequest = [this](TTreeNode* Node) {
        const QPersistentModelIndex index = FTreeModel->IndexOf(Node);
        if (!index.isValid()) return;
        QTimer::singleShot(0, FTreeWidget, [this, index] {
            if (!index.isValid()) return;
            FTreeWidget->scrollTo(index);
            FTreeWidget->edit(index);
        });
    };
    FListModel->OnSelectRequest = [this](TListItem* Item, bool Selected) {
        if (FSyncing) return;
        FSyncing = true;
        FListWidget->selectionModel()->select(FListModel->index(Item->Index()),
                                              Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
        FSyncing = false;
    };
    FListModel->OnEditRequest = [this](TListItem* Item) {
        const QPersistentModelIndex index = FListModel->index(Item->Index());
        QTimer::singleShot(0, FListWidget, [this, index] {
            if (index.isValid()) FListWidget->edit(index);
        });
    };
    // A class node takes any drag; only a dragged class acts on it.
    FTreeModel->OnDragAccept = [this](TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild) {
        if (FClasses.NodeClass(Target)) return !Sources.empty();
        return DesignDragAccept(Target, Sources, AsChild);
    };
    FTreeModel->OnDragDrop = [this](TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild) {
        if (!FClasses.NodeClass(Target)) {
            DesignDragDrop(Target, Sources, AsChild);
            return;
        }
        if (Sources.empty() || !TDesignClasses::ClassOf(Sources.front())) return;
        TTreeNode* dragged = NodeOfData(Sources.front());
        if (!dragged) return;
        TTreeNode* shown = nullptr;
        FTreeUpdating = true;
        RunReportingErrors([&] { shown = FClasses.DropClass(dragged, Target); });
        FTreeUpdating = false;
        if (shown) {
            Target->Expand(false);
            shown->SetSelected(true);
            NodeSelected(shown);
        }
    };
    FTreeModel->DragObjects = [this] { return GetDragObjects(*FTree); };
    HookListDrops(*FListModel, *FList);

    // Qt -> toolkit-free view.
    connect(FTreeWidget, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
        if (TTreeNode* node = FTreeModel->NodeOf(Index); node && !node->Expanded()) node->Expand(false);
    });
    connect(FTreeWidget, &QTreeView::collapsed, this, [this](const QModelIndex& Index) {
        if (TTreeNode* node = FTreeModel->NodeOf(Index)) node->Collapse();
    });
    connect(FTreeWidget->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] {
                if (FSyncing) return;
                // What the selection sets off waits until Qt is done with the change of the
                // current row: the list fill lets messages through, in which the project may
                // close, and Qt goes on with the index it was given (and keeps it) once the
                // signal returns; Qt also moves the current row while rows go, inside the change.
                if (FSelectionQueued) return;
                FSelectionQueued = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        FSelectionQueued = false;
                        if (FSyncing) return;
                        FSyncing = true;
                        FTree->SetSelected(FTreeModel->NodeOf(FTreeWidget->currentIndex()));
                        FSyncing = false;
                    },
                    Qt::QueuedConnection);
            });
    connect(FListWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (FSyncing) return;
        FSyncing = true;
        const QModelIndexList rows = FListWidget->selectionModel()->selectedRows();
        std::vector<bool> selected(static_cast<size_t>(FList->Count()), false);
        for (const QModelIndex& row : rows)
            if (row.row() < FList->Count()) selected[static_cast<size_t>(row.row())] = true;
        for (int i = 0; i < FList->Count(); ++i) FList->Item(i)->SetSelected(selected[static_cast<size_t>(i)]);
        FSyncing = false;
    });
    connect(FTreeWidget, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) { ShowTreeMenu(At); });
    connect(FListWidget, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) { ShowListMenu(At); });
    connect(FTreeWidget, &QTreeView::doubleClicked, this, [this](const QModelIndex& Index) {
        TTreeNode* node = FTreeModel->NodeOf(Index);
        if (node && node->Data()) FSelectedObjects = {node->Data()};
        TDesignProjectHold hold(node ? node->Data() : nullptr);
        RunReportingErrors([&] { DesignNodeDblClick(node); });
    });
    connect(FListWidget, &QListView::doubleClicked, this, [this](const QModelIndex& Index) {
        TListItem* item = FListModel->ItemOf(Index);
        TDesignProjectHold hold(item ? item->Data() : nullptr);
        RunReportingErrors([&] { DesignItemDblClick(item); });
    });
    // Enter runs the double-click action of the selection, Delete the first object's deletion.
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), FTreeWidget, nullptr, nullptr, Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] {
        RunReportingErrors([this] {
            if (FSelectedObjects.empty() || !DesignObjectShown(FSelectedObjects.front())) return;
            TDesignProjectHold hold(FSelectedObjects.front());
            if (auto* o = dynamic_cast<TMapObject*>(FSelectedObjects.front()))
                o->DesignDblClick(FSelectedObjects);
            else if (auto* c = dynamic_cast<TMapObjects*>(FSelectedObjects.front()))
                c->DesignDblClick(FSelectedObjects);
        });
    });
    auto* remove = new QShortcut(QKeySequence::Delete, FTreeWidget, nullptr, nullptr, Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        RunReportingErrors([this] {
            for (TObject* o : FSelectedObjects)
                if (auto* object = dynamic_cast<TMapObject*>(o); object && DesignObjectShown(object)) {
                    TDesignProjectHold hold(object);
                    object->DesignDelete(FSelectedObjects);
                    return;
                }
        });
    });

    SetDesignMenuHandler([this](const TPopupMenu& Popup) {
        QMenu menu(this);
        int chosen = 0;
        FillDesignMenu(menu, Popup, [&chosen](int Command) { chosen = Command; });
        menu.exec(QCursor::pos() - QPoint(2, 2));
        return chosen;
    });
    AttachDesignViews(*FTree, *FList);
    // The window's own handlers in front of the objects' ones: class nodes, snap-ins.
    FDefaultExpanding = FTree->OnExpanding;
    FDefaultEdited = FTree->OnEdited;
    FTree->OnChange = [this](TTreeNode* Node) { NodeSelected(Node); };
    FTree->OnExpanding = [this](TTreeNode* Node) {
        if (FClasses.NodeClass(Node)) {
            if (!FTreeUpdating) RunReportingErrors([&] { FClasses.ExpandClassNode(Node); });
            return;
        }
        if (FDefaultExpanding) FDefaultExpanding(Node);
    };
    FTree->OnEdited = [this](TTreeNode* Node, std::string& Text) {
        if (TSQLClass* c = FClasses.NodeClass(Node)) {
            // Root classes keep their captions; a subclass shows the name it was stored with.
            if (c->IsRoot()) return;
            RunReportingErrors([&] { FClasses.CaptionEdited(Node, Text); });
            Node->SetText(c->Name);
            // The docked page names the class's renamed attribute table.
            if (Node->Selected()) NodeSelected(Node);
            return;
        }
        if (FDefaultEdited) FDefaultEdited(Node, Text);
    };
    Projects().SetDesignTreeView(FTree.get());
}

TDesignForm::~TDesignForm() {
    TProject::RemoveCloseHandler(FCloseHandler);
    if (FWatchedFrame) FWatchedFrame->removeEventFilter(this);
    SetDesignMenuHandler(nullptr);
    if (FDocked) {
        if (DesignDockedForm() == FDocked) SetDesignDockedForm(nullptr);
        delete FDocked;
        FDocked = nullptr;
    }
    if (DesignTreeView() == FTree.get()) {
        Projects().SetDesignTreeView(nullptr);
        DetachDesignViews();
    }
    if (DesignListView() == FList.get()) Projects().SetDesignListView(nullptr);
    FTreeWidget->setModel(nullptr);
    FListWidget->setModel(nullptr);
    delete FTreeModel;
    delete FListModel;
    FList->Clear();
    FTree->Clear();
}

void TDesignForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    for (int i = 0; i < Projects().Count(); ++i) Projects().GetItem(i)->DesignUpdate();
    // The tree takes a sixth of the main window, at least 300 pixels.
    const QWidget* top = window();
    const int treeWidth = std::max(300, (top ? top->width() : width()) / 6);
    FSplitter->setSizes({treeWidth, std::max(1, width() - treeWidth)});
    auto* host = dynamic_cast<TModeWindow*>(parentWidget());
    if (!host || !host->NoActivate) Activate();
    // The frame around the window (the MDI child) is known only once the window is placed.
    if (QWidget* frame = host ? host->parentWidget() : nullptr; frame && frame != FWatchedFrame) {
        if (FWatchedFrame) FWatchedFrame->removeEventFilter(this);
        FWatchedFrame = frame;
        frame->installEventFilter(this);
    }
}

void TDesignForm::HookListDrops(TQtListModel& Model, TListView& List) {
    // Only project objects and collections take drops in the list.
    Model.OnDragAccept = [](TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild) {
        return DesignDragAccept(Target, Sources, AsChild);
    };
    Model.OnDragDrop = [](TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild) {
        RunReportingErrors([&] { DesignDragDrop(Target, Sources, AsChild); });
    };
    Model.DragObjects = [&List] { return GetDragObjects(List); };
}

void TDesignForm::ScrollWhileDragging(int Y) {
    const QModelIndex top = FTreeWidget->indexAt(QPoint(0, 0));
    const int rowHeight = top.isValid() ? FTreeWidget->visualRect(top).height() : FTreeWidget->fontMetrics().height();
    const int step = DesignDragScrollStep(Y, FTreeWidget->viewport()->height(), rowHeight);
    if (step == 0) return;
    QScrollBar* bar = FTreeWidget->verticalScrollBar();
    // The tree scrolls by items, so a single step is one visible node.
    bar->triggerAction(step < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
}

bool TDesignForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FTreeWidget->viewport() && Event->type() == QEvent::DragMove)
        ScrollWhileDragging(static_cast<QDragMoveEvent*>(Event)->position().toPoint().y());
    if (Watched == FWatchedFrame && Event->type() == QEvent::Close) {
        Event->ignore();
        if (TMainForm* main = MainForm()) QTimer::singleShot(0, main, [main] { main->MapBtnClick(); });
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TDesignForm::Activate() {
    FDesignPanel->show();
    FActivateTimer->start();
}

TTreeNode* TDesignForm::NodeOfData(TObject* Data) const {
    if (TTreeNode* selected = FTree->Selected(); selected && selected->Data() == Data) return selected;
    TTreeNode* found = nullptr;
    FTree->ForEach([&](TTreeNode* Node) {
        if (!found && Node->Data() == Data) found = Node;
    });
    return found;
}

template <class T>
T* TDesignForm::DockSnapin() {
    // The exact class: the action class page derives from the component class page.
    if (FDocked && typeid(*FDocked) == typeid(T)) return static_cast<T*>(FDocked);
    auto* form = new T(FDockPanel);
    FDockPanel->layout()->addWidget(form);
    form->show();
    FDockPanel->show();
    FListWidget->hide();
    FDocked = form;
    return form;
}

void TDesignForm::HookSnapinList(TFeatureClassSnapinForm& Snapin) {
    // The "Subclasses" page acts as the window's own list: pictures, selection, popup, double-click.
    TQtListModel* model = Snapin.DesignListModel();
    QListView* view = Snapin.DesignListView();
    TListView* list = &Snapin.DesignList();
    model->SetIconSource(DesignFormLargeIcon);
    view->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    view->setMovement(QListView::Static);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->viewport()->setAcceptDrops(true);
    view->setDefaultDropAction(Qt::MoveAction);
    HookListDrops(*model, *list);
    list->OnEdited = FList->OnEdited;
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view, [view, list] {
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        std::vector<bool> selected(static_cast<size_t>(list->Count()), false);
        for (const QModelIndex& row : rows)
            if (row.row() < list->Count()) selected[static_cast<size_t>(row.row())] = true;
        for (int i = 0; i < list->Count(); ++i) list->Item(i)->SetSelected(selected[static_cast<size_t>(i)]);
    });
    connect(view, &QListView::doubleClicked, this, [model](const QModelIndex& Index) {
        RunReportingErrors([&] { DesignItemDblClick(model->ItemOf(Index)); });
    });
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& At) {
        TPopupMenu popup;
        TObject* target = nullptr;
        if (!DesignItemPopup(popup, target)) return;
        const std::string gone = DesignGoneText(target);
        QMenu menu(this);
        int chosen = 0;
        FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
        menu.exec(view->viewport()->mapToGlobal(At));
        DesignFormRunCommand(target, chosen, gone);
    });
}

void TDesignForm::Undock(TDesignSnapinForm* Form) {
    if (!Form) return;
    if (Form == FDocked) FDocked = nullptr;
    if (DesignDockedForm() == Form) SetDesignDockedForm(nullptr);
    // The page goes later, maybe after its project: what it shows is let go of now.
    Form->ReleaseObjects();
    Form->hide();
    Form->deleteLater();
}

void TDesignForm::ProjectClosing(TProject* Project) {
    // The page goes later (it may be running this very command); what it shows goes now.
    if (FDocked && (!FDocked->Project || FDocked->Project == Project)) {
        TDesignSnapinForm* docked = FDocked;
        FDockPanel->hide();
        FListWidget->show();
        Undock(docked);
        SetDesignDockedForm(nullptr);
    }
    // The list may show objects of any project: it is emptied while they still live.
    if (DesignListView() != FList.get()) Projects().SetDesignListView(FList.get());
    FList->Clear();
    FSelectedObjects.clear();
}

void TDesignForm::NodeSelected(TTreeNode* Node) {
    if (FTreeUpdating) return;
    // A selection made while this one fills the list (its progress lets messages through)
    // takes over: this one then leaves everything as the later one set it.
    const uint64_t serial = ++FSelectionSerial;
    FList->BeginUpdate();
    FList->Clear();
    Projects().SetDesignListView(FList.get());
    TDesignSnapinForm* remembered = FDocked;
    SetDesignUndock(true);
    bool undock = true;
    TObject* data = Node ? Node->Data() : nullptr;
    TDesignProjectHold hold(data);
    RunReportingErrors([&] {
        if (TSQLClass* c = FClasses.NodeClass(Node)) {
            data = Node->Data();
            TComponentClassSnapinForm* snapin = nullptr;
            if (dynamic_cast<TActionClass*>(c))
                snapin = DockSnapin<TActionClassSnapinForm>();
            else
                snapin = DockSnapin<TComponentClassSnapinForm>();
            snapin->SetComponentClass(c);
            undock = false;
        } else if (auto* feature = dynamic_cast<TGeoFeature*>(data);
                   feature && !feature->Destroying() && feature->TarvikClass()) {
            const bool made = !dynamic_cast<TFeatureClassSnapinForm*>(FDocked);
            auto* snapin = DockSnapin<TFeatureClassSnapinForm>();
            if (made) HookSnapinList(*snapin);
            snapin->Project = feature->Project();
            snapin->SetTarvikClass(feature->TarvikClass());
            // The class's children (detail tables, queries, child classes) list on "Subclasses".
            Projects().SetDesignListView(&snapin->DesignList());
            feature->LoadItems();
            undock = false;
        } else if (auto* table = dynamic_cast<TMapTable*>(data); table && !table->Destroying()) {
            TSQLConnection* connection = table->Connection();
            if (connection && table->IsSQLQuery()) {
                auto* snapin = DockSnapin<TSQLSnapinForm>();
                snapin->Project = table->Project();
                snapin->SetSQL(connection, table->GetLinkedSQL(), table);
                undock = false;
            } else if (connection) {
                if (TSQLTable* t = connection->FindTable(table->TableName)) {
                    auto* snapin = DockSnapin<TTableSnapinForm>();
                    snapin->Project = table->Project();
                    snapin->SetTable(t, table->Filter, table);
                    undock = false;
                }
            }
            if (undock) table->LoadItems();
        } else if (auto* object = dynamic_cast<TMapObject*>(data); object && !object->Destroying()) {
            object->LoadItems();
        } else if (auto* collection = dynamic_cast<TMapObjects*>(data); collection && !collection->Destroying()) {
            collection->LoadItems();
        }
    });
    FList->EndUpdate();
    if (serial != FSelectionSerial) return;
    // An object may have docked a page of its own through the shared registry.
    if (!undock) SetDesignUndock(false);
    undock = DesignUndock();
    if (undock) {
        FDockPanel->hide();
        FListWidget->show();
        Undock(remembered);
        Projects().SetDesignListView(FList.get());
    } else if (remembered && remembered != FDocked) {
        Undock(remembered);
    }
    SetDesignDockedForm(FDocked);
    FSelectedObjects.clear();
    if (data) {
        FSelectedObjects.push_back(data);
        DesignFormSetSelection(data, FSelectedObjects);
    }
}

void TDesignForm::GotoClass(TTarvikClass* AClass) {
    TTreeNode* node = nullptr;
    RunReportingErrors([&] { node = FClasses.FindClassNode(*FTree, AClass); });
    if (node) node->SetSelected(true);
}

void TDesignForm::RunClassCommand(TTreeNode* Node, int Command) {
    bool edit = false;
    TTreeNode* shown = nullptr;
    FTreeUpdating = true;
    RunReportingErrors([&] { shown = FClasses.RunCommand(Node, Command, edit); });
    FTreeUpdating = false;
    if (!shown) {
        NodeSelected(FTree->Selected());
        return;
    }
    NodeSelected(shown);
    if (edit) shown->EditText();
}

void TDesignForm::ShowTreeMenu(const QPoint& At) {
    TTreeNode* node = FTreeModel->NodeOf(FTreeWidget->indexAt(At));
    if (!node) return;
    if (TSQLClass* c = FClasses.NodeClass(node)) {
        if (!node->Selected()) node->SetSelected(true);
        FSelectedObjects = {node->Data()};
        TPopupMenu popup;
        FClasses.ClassPopup(c, popup);
        QMenu menu(this);
        int chosen = 0;
        FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
        menu.exec(FTreeWidget->viewport()->mapToGlobal(At) - QPoint(2, 2));
        if (chosen) RunClassCommand(node, chosen);
        return;
    }
    TPopupMenu popup;
    TObject* target = nullptr;
    if (!DesignNodePopup(node, popup, target)) return;
    const std::string gone = DesignGoneText(target);
    QMenu menu(this);
    int chosen = 0;
    FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
    menu.exec(FTreeWidget->viewport()->mapToGlobal(At) - QPoint(2, 2));
    DesignFormRunCommand(target, chosen, gone);
}

void TDesignForm::ShowListMenu(const QPoint& At) {
    TPopupMenu popup;
    TObject* target = nullptr;
    if (!DesignItemPopup(popup, target)) return;
    const std::string gone = DesignGoneText(target);
    QMenu menu(this);
    int chosen = 0;
    FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
    menu.exec(FListWidget->viewport()->mapToGlobal(At));
    DesignFormRunCommand(target, chosen, gone);
}

}  // namespace tarvik
