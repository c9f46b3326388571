/*
 * Edits a connection's lookup lists: a tree of lists on the left, and on the right the chosen
 * list's settings with its values or source SQL. State and rules are in Logic; most handlers pass
 * an edit to it and then call Show, which rewrites the controls from its fields. FShowing is on
 * during such rewriting, so the signals it causes are not taken for edits. The result grid reads
 * rows that Logic owns, so the model is cleared before Logic may replace them. SetConnection has
 * to come first, as the tree is filled from its lists.
 */
#include "dbmanager/forms/ManageLookupsForm.h"

#include "data/LookupLists.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/ResultGrid.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

// The lists' tree: a drop hands the dragged list and the target to the page, which decides;
// the tree never moves nodes by itself.
class TLookupTree final : public QTreeWidget {
public:
    // Called after the drop event has ended, with two different or equal nodes; the receiver
    // decides whether the move is allowed.
    std::function<void(QTreeWidgetItem* Dragged, QTreeWidgetItem* Target)> OnDrop;

protected:
    void dropEvent(QDropEvent* Event) override {
        QTreeWidgetItem* target = itemAt(Event->position().toPoint());
        // Pressing the mouse on a node makes it current, so the current item is the one being
        // dragged.
        QTreeWidgetItem* dragged = currentItem();
        // With a move action the view would remove the dragged rows itself once the drag ends.
        // Ignoring the action while accepting the event leaves the nodes in place.
        Event->setDropAction(Qt::IgnoreAction);
        Event->accept();
        // OnDrop may rebuild the tree and delete its nodes, so it waits until the event loop runs
        // again and the drag has finished. With the tree as context, the call is dropped if the
        // tree is destroyed first. A drop on empty space has no target and does nothing.
        if (OnDrop && dragged && target) QTimer::singleShot(0, this, [this, dragged, target] { OnDrop(dragged, target); });
    }
};

}  // namespace

TManageLookupsForm::TManageLookupsForm(QWidget* Parent) : QWidget(Parent) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Lookup lists:"));
    auto* tree = new TLookupTree;
    tree->setObjectName("LookupListsTree");
    tree->setDragDropMode(QAbstractItemView::InternalMove);
    // The tree is reloaded only after a successful move; a refused or failed one leaves it as it
    // was, since the drop itself changed nothing.
    tree->OnDrop = [this](QTreeWidgetItem* Dragged, QTreeWidgetItem* Target) {
        bool moved = false;
        RunReportingErrors([&] { moved = Logic.DropOnto(NodeList(Dragged), NodeList(Target)); });
        if (moved) LoadLists();
    };
    Tree = tree;
    Tree->setHeaderHidden(true);
    Tree->setMinimumWidth(200);
    Tree->setSortingEnabled(true);
    Tree->sortByColumn(0, Qt::AscendingOrder);
    Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(Tree, 1);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    layout->addLayout(right, 2);

    ListGroup = new QGroupBox("Lookup list");
    auto* listForm = new QFormLayout(ListGroup);
    NameEdit = new QLineEdit;
    IdLabel = new QLabel;
    TypeBox = new QComboBox;
    TypeBox->addItems({"Values", "SQL", "Sub-lists"});
    HideBox = new QCheckBox("Hide list");
    AllowBox = new QCheckBox("Allow new values");
    FormatBox = new QCheckBox("Display code with value; format:");
    FormatEdit = new QLineEdit;
    listForm->addRow("Name:", NameEdit);
    listForm->addRow(IdLabel);
    listForm->addRow("List type:", TypeBox);
    listForm->addRow(HideBox);
    listForm->addRow(AllowBox);
    listForm->addRow(FormatBox, FormatEdit);
    right->addWidget(ListGroup);

    ValuesGroup = new QGroupBox("Lookup values");
    auto* valuesLayout = new QHBoxLayout(ValuesGroup);
    auto* valuesLeft = new QVBoxLayout;
    ValuesList = new QListWidget;
    ValuesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    valuesLeft->addWidget(ValuesList, 1);
    auto* valueButtons = new QHBoxLayout;
    auto* copy = new QPushButton("Copy");
    auto* paste = new QPushButton("Paste");
    auto* sort = new QPushButton("Sort");
    valueButtons->addWidget(copy);
    valueButtons->addWidget(paste);
    valueButtons->addWidget(sort);
    valuesLeft->addLayout(valueButtons);
    valuesLayout->addLayout(valuesLeft, 1);
    auto* item = new QGroupBox("Lookup item");
    auto* itemForm = new QFormLayout(item);
    UniqueIdLabel = new QLabel("Unique ID:");
    DisplayEdit = new QLineEdit;
    CodeEdit = new QLineEdit;
    ItemHiddenBox = new QCheckBox("Hidden");
    itemForm->addRow(UniqueIdLabel);
    itemForm->addRow("Display value:", DisplayEdit);
    itemForm->addRow("Stored code (optional):", CodeEdit);
    itemForm->addRow(ItemHiddenBox);
    auto* itemButtons = new QHBoxLayout;
    UpdateButton = new QPushButton("Update");
    AddButton = new QPushButton("Add");
    DeleteButton = new QPushButton("Delete");
    UpButton = new QPushButton("Up");
    DownButton = new QPushButton("Down");
    for (QPushButton* b : {UpdateButton, AddButton, DeleteButton, UpButton, DownButton}) itemButtons->addWidget(b);
    itemForm->addRow(itemButtons);
    valuesLayout->addWidget(item);
    right->addWidget(ValuesGroup, 1);

    SQLGroup = new QGroupBox("Source SQL");
    auto* sqlLayout = new QVBoxLayout(SQLGroup);
    SQLEdit = new QPlainTextEdit;
    TestButton = new QPushButton("Test");
    SQLGrid = new QTableView;
    SQLModel = new TResultGridModel(SQLGrid);
    SQLGrid->setModel(SQLModel);
    sqlLayout->addWidget(SQLEdit);
    sqlLayout->addWidget(TestButton);
    sqlLayout->addWidget(SQLGrid, 1);
    right->addWidget(SQLGroup, 1);

    // Starting a running timer restarts it, so the store call follows one second after the last
    // keystroke: keys at 0, 300 and 600 ms give a single timeout at about 1600 ms.
    NameTimer = new QTimer(this);
    NameTimer->setSingleShot(true);
    NameTimer->setInterval(1000);
    FormatTimer = new QTimer(this);
    FormatTimer->setSingleShot(true);
    FormatTimer->setInterval(1000);

    // Wraps an action that can change any part of the page. Show runs even after a reported error,
    // so the controls return to what Logic holds and do not keep a rejected input.
    auto act = [this](const std::function<void()>& F) {
        return [this, F] {
            if (FShowing) return;
            SQLModel->Clear();  // the logic may free the rows the grid shows
            RunReportingErrors(F);
            Show();
        };
    };
    // Without a current node NodeList gives null, and Logic is told that no list is selected.
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        if (FShowing) return;
        SQLModel->Clear();
        RunReportingErrors([&] { Logic.LoadValues(NodeList(Item)); });
        Show();
    });
    // Fires when a caption has been edited in place, but also for changes made by code; the flag
    // holds back those made while the tree is being filled.
    connect(Tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item) {
        if (FShowing) return;
        RunReportingErrors([&] { Logic.RenameList(NodeList(Item), StdStr(Item->text(0))); });
    });
    connect(Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        QMenu menu(this);
        // Taken once when the menu opens. The actions that need a list are disabled when it is
        // null, so their handlers run with a list.
        TLookupList* selected = NodeList(Tree->currentItem());
        // A new or duplicated list is selected with its caption open for typing its name.
        auto rename = [this] {
            // Rebuilding the tree makes the node of Logic's selected list current, which is the
            // node then opened for editing.
            LoadLists();
            if (Tree->currentItem()) Tree->editItem(Tree->currentItem());
        };
        AddCommand(&menu, "New list", this, [this, rename] {
            RunReportingErrors([this] { Logic.NewList(nullptr); });
            rename();
        });
        AddCommand(&menu, "New sub-list", this, [this, selected, rename] {
            RunReportingErrors([&] { Logic.NewList(selected); });
            rename();
        })->setEnabled(selected);
        AddCommand(&menu, "Duplicate list", this, [this, selected, rename] {
            RunReportingErrors([&] { Logic.DuplicateList(selected); });
            rename();
        })->setEnabled(selected);
        AddCommand(&menu, "Delete list", this, [this, selected] {
            RunReportingErrors([&] { Logic.DeleteList(selected); });
            LoadLists();
        })->setEnabled(selected);
        menu.exec(Tree->viewport()->mapToGlobal(At));
    });
    connect(NameEdit, &QLineEdit::textEdited, this, [this](const QString& T) {
        Logic.EditName(StdStr(T));
        if (Tree->currentItem()) Tree->currentItem()->setText(0, T);
        NameTimer->start();
    });
    connect(NameTimer, &QTimer::timeout, this, [this] { RunReportingErrors([this] { Logic.StoreName(); }); });
    // The wrapper is called on the spot, so capturing the signal's argument by reference is valid.
    // This signal also comes when Show sets the index; the flag test in act stops it there.
    connect(TypeBox, &QComboBox::currentIndexChanged, this, [act, this](int I) { act([&] { Logic.SetListType(I); })(); });
    connect(HideBox, &QCheckBox::toggled, this, [act, this](bool B) { act([&] { Logic.SetHideList(B); })(); });
    connect(AllowBox, &QCheckBox::toggled, this, [act, this](bool B) { act([&] { Logic.SetAllowNew(B); })(); });
    connect(FormatBox, &QCheckBox::clicked, this, [act, this](bool B) { act([&] { Logic.CheckFormat(B); })(); });
    // Only the check box is refreshed while typing. A full Show would set the edit's text and
    // could move the cursor; it follows with the timer.
    connect(FormatEdit, &QLineEdit::textEdited, this, [this](const QString& T) {
        Logic.EditFormat(StdStr(T));
        FormatBox->setChecked(Logic.FormatChecked);
        FormatTimer->start();
    });
    connect(FormatTimer, &QTimer::timeout, this, act([this] { Logic.StoreFormat(); }));
    connect(ValuesList, &QListWidget::itemSelectionChanged, this, act([this] {
                std::vector<int> rows;
                for (const QModelIndex& i : ValuesList->selectionModel()->selectedRows()) rows.push_back(i.row());
                // selectedRows gives no promise of row order, so rows picked as 4, 1, 3 are passed
                // on as 1, 3, 4.
                std::sort(rows.begin(), rows.end());
                Logic.SelectValues(rows);
            }));
    // Does not go through act: Show would rebuild the value list and rewrite the edits under the
    // user's cursor. Only the two buttons that depend on the typed text are updated.
    auto itemEdited = [this] {
        if (FShowing) return;
        Logic.EditItem(StdStr(DisplayEdit->text()), StdStr(CodeEdit->text()), ItemHiddenBox->isChecked());
        AddButton->setEnabled(Logic.AddEnabled);
        UpdateButton->setEnabled(Logic.UpdateEnabled);
    };
    connect(DisplayEdit, &QLineEdit::textEdited, this, itemEdited);
    connect(CodeEdit, &QLineEdit::textEdited, this, itemEdited);
    connect(ItemHiddenBox, &QCheckBox::clicked, this, itemEdited);
    connect(AddButton, &QPushButton::clicked, this, act([this] { Logic.AddValue(); }));
    connect(UpdateButton, &QPushButton::clicked, this, act([this] { Logic.UpdateValue(); }));
    connect(DeleteButton, &QPushButton::clicked, this, act([this] { Logic.DeleteValues(); }));
    // The argument is the step in the list: -1 towards the top, 1 towards the bottom.
    connect(UpButton, &QPushButton::clicked, this, act([this] { Logic.MoveValue(-1); }));
    connect(DownButton, &QPushButton::clicked, this, act([this] { Logic.MoveValue(1); }));
    connect(sort, &QPushButton::clicked, this, act([this] { Logic.SortValues(); }));
    // Copying only reads from Logic, so neither the grid nor the controls need refreshing.
    connect(copy, &QPushButton::clicked, this, [this] { UIServices().SetClipboardText(Logic.CopyValues()); });
    connect(paste, &QPushButton::clicked, this, act([this] { Logic.PasteValues(UIServices().ClipboardText()); }));
    // textChanged also fires for setPlainText, so without this test filling the editor in Show
    // would count as an edit by the user.
    connect(SQLEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (FShowing) return;
        Logic.EditSQL(StdStr(SQLEdit->toPlainText()));
        TestButton->setEnabled(Logic.TestEnabled);
    });
    connect(TestButton, &QPushButton::clicked, this, act([this] {
                SQLModel->Clear();
                Logic.TestSQL();
            }));
    // The groups stay hidden until Show has a list to display and Logic says which of them apply.
    ListGroup->hide();
    ValuesGroup->hide();
    SQLGroup->hide();
}

// Members are destroyed before the QWidget base deletes the child widgets, so the model must let
// go of Logic's rows while they still exist.
TManageLookupsForm::~TManageLookupsForm() { SQLModel->Clear(); }

void TManageLookupsForm::SetConnection(TSQLConnection* AConnection) {
    Logic.SQLConnection = AConnection;
    LoadLists();
}

// A node carries the list's id, not a pointer, and the list is looked up on each call. Null comes
// back for no node or no connection, which callers use as "no list".
TLookupList* TManageLookupsForm::NodeList(QTreeWidgetItem* Item) const {
    if (!Item || !Logic.SQLConnection) return nullptr;
    return Logic.Lists().FindList(Item->data(0, Qt::UserRole).toInt());
}

// Adds one node for each list and calls itself for its sub-lists; a null Parent puts the nodes at
// the top level. LoadLists calls it with FShowing set, so making a node current or editable does
// not load or rename anything.
void TManageLookupsForm::AddNodes(QTreeWidgetItem* Parent, TLookupLists& Lists) {
    for (int i = 0; i < Lists.Count(); ++i) {
        TLookupList* list = Lists[i];
        auto* node = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(Tree);
        node->setText(0, QStr(list->ListName));
        node->setData(0, Qt::UserRole, list->ListId);
        node->setFlags(node->flags() | Qt::ItemIsEditable);
        // Compares by address, so the selection survives a rebuild of the tree as long as Logic
        // keeps the same list object.
        if (Logic.SelectedList == list) Tree->setCurrentItem(node);
        AddNodes(node, list->ChildLists());
    }
}

// Rebuilds the tree from Logic, keeping its selected list current. Without a connection the tree
// stays empty.
void TManageLookupsForm::LoadLists() {
    // Clearing and filling emit current-item and item changes; unguarded, they would change
    // Logic's selection in the middle of the rebuild.
    FShowing = true;
    SQLModel->Clear();
    TLookupList* keep = Logic.SelectedList;
    Tree->clear();
    if (Logic.SQLConnection) {
        RunReportingErrors([this] { AddNodes(nullptr, Logic.Lists()); });
        Tree->expandAll();
    }
    FShowing = false;
    // With nothing selected, Logic is reset so that Show does not display the details of an
    // earlier list.
    if (!keep) Logic.LoadValues(nullptr);
    Show();
}

// Copies Logic's state into the controls, in that direction only. Text typed but not yet passed to
// Logic would be lost here, which is why the edit handlers hand it over at each keystroke.
void TManageLookupsForm::Show() {
    FShowing = true;
    ListGroup->setVisible(Logic.ListGroupVisible);
    ValuesGroup->setVisible(Logic.ValuesGroupVisible);
    SQLGroup->setVisible(Logic.SQLGroupVisible);
    NameEdit->setText(QStr(Logic.NameText));
    IdLabel->setText(QStr(Logic.IdLabel));
    TypeBox->setCurrentIndex(Logic.ListType);
    HideBox->setChecked(Logic.HideList);
    AllowBox->setChecked(Logic.AllowNew);
    FormatBox->setChecked(Logic.FormatChecked);
    FormatEdit->setText(QStr(Logic.FormatText));
    ValuesList->clear();
    for (const std::string& line : Logic.ValueLines) ValuesList->addItem(QStr(line));
    for (int i : Logic.SelectedValues)
        if (i >= 0 && i < ValuesList->count()) ValuesList->item(i)->setSelected(true);
    UniqueIdLabel->setText(QStr(Logic.UniqueIdLabel));
    DisplayEdit->setText(QStr(Logic.DisplayText));
    CodeEdit->setText(QStr(Logic.CodeText));
    ItemHiddenBox->setChecked(Logic.ItemHidden);
    ItemHiddenBox->setVisible(Logic.HiddenVisible);
    UpdateButton->setEnabled(Logic.UpdateEnabled);
    AddButton->setEnabled(Logic.AddEnabled);
    DeleteButton->setEnabled(Logic.DeleteEnabled);
    UpButton->setEnabled(Logic.UpEnabled);
    DownButton->setEnabled(Logic.DownEnabled);
    // Setting the text again would reset the cursor and the undo history, so an unchanged query is
    // left alone.
    if (SQLEdit->toPlainText() != QStr(Logic.SQLText)) SQLEdit->setPlainText(QStr(Logic.SQLText));
    TestButton->setEnabled(Logic.TestEnabled);
    SQLModel->SetDataSet(Logic.SQLValues.get());
    // The width passed is a third of the grid but at least 60: a grid 600 wide gives 200, one 150
    // wide gives 60 instead of 50.
    SizeGridColumns(SQLGrid, std::max(60, SQLGrid->width() / 3));
    FShowing = false;
}

}  // namespace tarvik
