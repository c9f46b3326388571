/*
 * Keeps a toolkit-free tree and list in step with the Qt widgets that draw them, and turns design
 * entries and popups into Qt menus. Changes run both ways: the models' request callbacks move the
 * widgets, and the widgets' signals change the views, with FSyncing shared by the selection
 * handlers so that a change does not bounce back. A menu only records the command chosen, 0
 * standing for none, and the command runs after the menu has closed. The constructor registers the
 * views and a menu handler with the design layer, and the destructor takes them back before the
 * views go.
 */
#include "app/DesignProjects.h"

#include "app/DesignPictures.h"

#include "core/DesignEvents.h"
#include "core/DesignTree.h"
#include "platform/gui/Application.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/DesignViews.h"
#include "project/ProjectList.h"
#include "symbology/Style.h"

#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QTreeView>

#include <map>

namespace tarvik {

// Splits each entry at its first slash: "New/Table/Empty" becomes the entry "Table/Empty" in the
// submenu "New". Run still gets the whole text, so equal captions in different submenus stay
// distinct. A separator goes to the top level even between two entries of one submenu.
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
            // The reference points into the map, so storing the new menu through it makes later
            // entries with the same prefix join that submenu, adjacent or not.
            QMenu*& made = subMenus[sub];
            if (!made) made = Menu.addMenu(QStr(sub));
            into = made;
            caption = item.substr(slash + 1);
        }
        // Run and item are captured by value because the action can be triggered after this
        // function has returned.
        QObject::connect(into->addAction(QStr(caption)), &QAction::triggered, &Menu, [Run, item]() { Run(item); });
    }
}

// Adds one level of a popup and calls itself for the entries below it, so menus nest to any depth.
static void FillDesignEntries(QMenu& Menu, const std::vector<TPopupEntry>& Entries,
                              const std::function<void(int Command)>& Run) {
    for (const TPopupEntry& entry : Entries) {
        if (entry.Separator) {
            Menu.addSeparator();
            continue;
        }
        // An entry with command 0 becomes a submenu even when it has no items, since 0 is what the
        // callers read as nothing chosen. An entry that has items opens them, and its own command
        // is not used.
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
        QObject::connect(action, &QAction::triggered, &Menu, [Run, command]() { Run(command); });
    }
}

void FillDesignMenu(QMenu& Menu, const TPopupMenu& Popup, const std::function<void(int Command)>& Run) {
    FillDesignEntries(Menu, Popup.Items(), Run);
}

TDesignProjectsView::TDesignProjectsView(QWidget* Parent)
    : QSplitter(Qt::Horizontal, Parent), FTree(std::make_unique<TTreeView>()), FList(std::make_unique<TListView>()) {
    setObjectName("DesignPanes");
    InstallDesignPictures();
    auto icons = [](int Image) { return DesignPictureIcon(Image, 16); };
    // The model keeps a reference to the view it shows, so the view has to outlive it; the
    // destructor deletes the models by hand for that reason.
    FTreeModel = new TQtTreeModel(*FTree, this);
    FTreeModel->SetIconSource(icons);
    FListModel = new TQtListModel(*FList, this);
    // DesignPictureIcon takes sizes above 16 from the large image list, so the same index is
    // looked up in a different list here than for the tree.
    FListModel->SetIconSource([](int Image) { return DesignPictureIcon(Image, 32); });

    FTreeWidget = new QTreeView(this);
    FTreeWidget->setObjectName("DesignTree");
    FTreeWidget->setHeaderHidden(true);
    FTreeWidget->setModel(FTreeModel);
    FTreeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    FTreeWidget->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FTreeWidget->setDragDropMode(QAbstractItemView::DragDrop);
    FTreeWidget->setDefaultDropAction(Qt::MoveAction);
    FTreeWidget->setDropIndicatorShown(true);
    FTreeWidget->setUniformRowHeights(true);
    FListWidget = new QListView(this);
    FListWidget->setObjectName("DesignList");
    FListWidget->setModel(FListModel);
    FListWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FListWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    FListWidget->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    FListWidget->setUniformItemSizes(true);
    addWidget(FTreeWidget);
    addWidget(FListWidget);
    setStretchFactor(0, 1);
    setStretchFactor(1, 2);

    // Toolkit-free view -> Qt.
    FTreeModel->OnExpandRequest = [this](TTreeNode* Node, bool Expanded) {
        const QModelIndex index = FTreeModel->IndexOf(Node);
        // The widget is touched only when its state differs, which ends the round trip:
        // setExpanded raises the expanded signal, whose handler below checks the node in the same
        // way.
        if (index.isValid() && FTreeWidget->isExpanded(index) != Expanded) FTreeWidget->setExpanded(index, Expanded);
    };
    FTreeModel->OnSelectRequest = [this](TTreeNode* Node) {
        // A request that arrives while a selection is already being passed on is the echo of that
        // change and is dropped.
        if (FSyncing) return;
        FSyncing = true;
        FTreeWidget->setCurrentIndex(FTreeModel->IndexOf(Node));
        FSyncing = false;
    };
    FTreeModel->OnEditRequest = [this](TTreeNode* Node) {
        const QModelIndex index = FTreeModel->IndexOf(Node);
        if (!index.isValid()) return;
        FTreeWidget->scrollTo(index);
        FTreeWidget->edit(index);
    };
    FListModel->OnSelectRequest = [this](TListItem* Item, bool Selected) {
        if (FSyncing) return;
        FSyncing = true;
        FListWidget->selectionModel()->select(FListModel->index(Item->Index()),
                                              Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
        FSyncing = false;
    };
    FListModel->OnEditRequest = [this](TListItem* Item) { FListWidget->edit(FListModel->index(Item->Index())); };
    FTreeModel->OnDragAccept = DesignDragAccept;
    FTreeModel->OnDragDrop = DesignDragDrop;
    // A drag carries the whole design selection, not just the node under the mouse.
    FTreeModel->DragObjects = [] { return DesignSelection(); };

    // Qt -> toolkit-free view.
    connect(FTreeWidget, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
        if (TTreeNode* node = FTreeModel->NodeOf(Index); node && !node->Expanded()) node->Expand(false);
    });
    connect(FTreeWidget, &QTreeView::collapsed, this, [this](const QModelIndex& Index) {
        if (TTreeNode* node = FTreeModel->NodeOf(Index)) node->Collapse();
    });
    // setModel gives a widget a new selection model, so this connection and the one for the list
    // have to come after the setModel calls above.
    connect(FTreeWidget->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) {
                if (FSyncing) return;
                FSyncing = true;
                FTree->SetSelected(FTreeModel->NodeOf(Current));
                FSyncing = false;
            });
    connect(FListWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (FSyncing) return;
        FSyncing = true;
        const QModelIndexList rows = FListWidget->selectionModel()->selectedRows();
        // Collects the selection as one flag per item, then sets every item, so items that lost
        // their selection are cleared too. With rows 0 and 2 selected out of four, the flags are
        // true, false, true, false.
        std::vector<bool> selected(static_cast<size_t>(FList->Count()), false);
        for (const QModelIndex& row : rows)
            if (row.row() < FList->Count()) selected[static_cast<size_t>(row.row())] = true;
        for (int i = 0; i < FList->Count(); ++i) FList->Item(i)->SetSelected(selected[static_cast<size_t>(i)]);
        FSyncing = false;
    });
    connect(FTreeWidget, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) { ShowTreeMenu(At); });
    connect(FListWidget, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) { ShowListMenu(At); });
    connect(FTreeWidget, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& Index) { DesignNodeDblClick(FTreeModel->NodeOf(Index)); });
    connect(FListWidget, &QListView::doubleClicked, this,
            [this](const QModelIndex& Index) { DesignItemDblClick(FListModel->ItemOf(Index)); });

    // Serves popups raised by the design layer itself. exec blocks until the menu closes, so the
    // lambda may write to the local chosen; a dismissed menu returns 0.
    SetDesignMenuHandler([this](const TPopupMenu& Popup) {
        QMenu menu(this);
        int chosen = 0;
        FillDesignMenu(menu, Popup, [&chosen](int Command) { chosen = Command; });
        menu.exec(QCursor::pos() - QPoint(2, 2));
        return chosen;
    });
    // The views are attached last, when the models, callbacks and signals that carry their changes
    // to the widgets are in place.
    AttachDesignViews(*FTree, *FList);
    Projects().SetDesignTreeView(FTree.get());
}

TDesignProjectsView::~TDesignProjectsView() {
    SetDesignMenuHandler(nullptr);
    // The global registration is withdrawn only if it still names this tree; a view that has
    // registered since keeps its own.
    if (DesignTreeView() == FTree.get()) {
        Projects().SetDesignTreeView(nullptr);
        DetachDesignViews();
    }
    // The models refer to FTree and FList, which are destroyed as members before QWidget deletes
    // its children. The widgets therefore let go of the models first, then the models are deleted,
    // and only then are the views emptied.
    FTreeWidget->setModel(nullptr);
    FListWidget->setModel(nullptr);
    delete FTreeModel;
    delete FListModel;
    FList->Clear();
    FTree->Clear();
}

void TDesignProjectsView::showEvent(QShowEvent* Event) {
    QSplitter::showEvent(Event);
    for (int i = 0; i < Projects().Count(); ++i) Projects().GetItem(i)->DesignUpdate();
}

void TDesignProjectsView::ShowTreeMenu(const QPoint& At) {
    TTreeNode* node = FTreeModel->NodeOf(FTreeWidget->indexAt(At));
    if (!node) return;
    TPopupMenu popup;
    TObject* target = nullptr;
    // DesignNodePopup fills both the popup and the object its commands act on; false means there
    // is nothing to show for this node.
    if (!DesignNodePopup(node, popup, target)) return;
    QMenu menu(this);
    int chosen = 0;
    FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
    menu.exec(FTreeWidget->viewport()->mapToGlobal(At));
    if (!chosen) return;
    // An exception must not pass through Qt's signal delivery, so it is handed to the
    // application's handler here.
    try {
        DesignRunCommand(target, chosen);
    } catch (...) {
        HandleEventException();
    }
}

// The position only places the menu. What it offers, and the target of its commands, come from
// DesignItemPopup, which is not told which item was clicked.
void TDesignProjectsView::ShowListMenu(const QPoint& At) {
    TPopupMenu popup;
    TObject* target = nullptr;
    if (!DesignItemPopup(popup, target)) return;
    QMenu menu(this);
    int chosen = 0;
    FillDesignMenu(menu, popup, [&chosen](int Command) { chosen = Command; });
    menu.exec(FListWidget->viewport()->mapToGlobal(At));
    if (!chosen) return;
    try {
        DesignRunCommand(target, chosen);
    } catch (...) {
        HandleEventException();
    }
}

}  // namespace tarvik
