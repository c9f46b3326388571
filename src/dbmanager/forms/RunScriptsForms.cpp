/*
 * Holds two dialogs: one to tick the scripts of a tree that should run, the other to switch
 * scheduled scripts on and off and edit their schedules. In both, tree items carry plain pointers
 * to the data they show, and a tick is written to that data at once through itemChanged. Filling
 * or refreshing items raises the same signal, so a flag (FShowing or Loading) is set around such
 * code to keep it from being taken for user input. The data must stay where it is in memory while
 * the items exist.
 */
#include "dbmanager/forms/RunScriptsForms.h"

#include "formats/forms/ScheduleForm.h"
#include "platform/gui/QtServices.h"
#include "project/ScheduledEvents.h"
#include "projectdb/ScheduledScripts.h"
#include "projectdb/TarvikSQLite.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace runscriptsforms_detail {
// Item data above Qt::UserRole is free for application use; these two roles on column 0 hold the
// pointers as void*.
constexpr int KScriptNodeRole = Qt::UserRole + 1;
constexpr int KScheduledRole = Qt::UserRole + 2;

// Gives null for a null item and for one without the role, so callers can pass itemAt or parent()
// results unchecked.
TScriptNode* ScriptNodeOf(QTreeWidgetItem* Item) {
    return Item ? static_cast<TScriptNode*>(Item->data(0, KScriptNodeRole).value<void*>()) : nullptr;
}
}  // namespace runscriptsforms_detail

using namespace runscriptsforms_detail;

TRunScriptsForm::TRunScriptsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Run scripts");
    ScriptsTree = new QTreeWidget(this);
    ScriptsTree->setHeaderHidden(true);
    // ShowNodes expands everything and the user cannot collapse it, so no ticked script is hidden.
    ScriptsTree->setItemsExpandable(false);
    ScriptsTree->setRootIsDecorated(false);
    // Mouse events of an item view arrive at its viewport, so the filter has to be installed there
    // and not on the tree.
    ScriptsTree->viewport()->installEventFilter(this);
    RunButton = new QPushButton("Run", this);
    CancelButton = new QPushButton("Cancel", this);
    RunButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(RunButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ScriptsTree);
    layout->addLayout(buttons);
    connect(RunButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Node states change as the user clicks, and Cancel does not restore them; only the dialog's
    // result tells whether the choice is meant to run.
    connect(ScriptsTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        if (FShowing) return;
        // A ticked or mixed box counts as chosen.
        if (TScriptNode* node = ScriptNodeOf(Item)) node->Checked = Item->checkState(0) != Qt::Unchecked;
    });
    resize(360, 420);
}

// Recurses through the node tree, one item per node. Each item keeps the address of its node, so
// after adding or removing nodes ShowNodes must be called again.
void TRunScriptsForm::AddItems(QTreeWidgetItem* Parent, TScriptNodes& Nodes) {
    for (TScriptNode& node : Nodes) {
        auto* item = new QTreeWidgetItem(Parent, {QStr(node.Name)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        item->setData(0, KScriptNodeRole, QVariant::fromValue(static_cast<void*>(&node)));
        // Set before the children are added: on an auto-tristate item with children, Qt would pass
        // a tick down and overwrite their own states.
        item->setCheckState(0, node.Checked ? Qt::Checked : Qt::Unchecked);
        AddItems(item, node.ChildNodes);
    }
}

void TRunScriptsForm::ShowNodes() {
    FShowing = true;
    ScriptsTree->clear();
    AddItems(ScriptsTree->invisibleRootItem(), ScriptNodes);
    ScriptsTree->expandAll();
    FShowing = false;
}

// A right click on a script toggles the whole level it belongs to. The nodes are changed first by
// ToggleScriptLevel, then the boxes are brought in line with them. Returning true consumes the
// click, so the tree does not also handle it; clicks beside the items go on to the base class.
bool TRunScriptsForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ScriptsTree->viewport() && Event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        QTreeWidgetItem* item = ScriptsTree->itemAt(mouse->position().toPoint());
        TScriptNode* node = ScriptNodeOf(item);
        if (mouse->button() == Qt::RightButton && node) {
            // The whole level at once; the children of each keep their state.
            TScriptNodes* level = &ScriptNodes;
            // A top-level item has no parent node, so the level stays the root list.
            if (TScriptNode* parent = ScriptNodeOf(item->parent())) level = &parent->ChildNodes;
            ToggleScriptLevel(*level, *node);
            QTreeWidgetItem* parentItem = item->parent() ? item->parent() : ScriptsTree->invisibleRootItem();
            FShowing = true;
            for (int i = 0; i < parentItem->childCount(); ++i) {
                QTreeWidgetItem* sibling = parentItem->child(i);
                const TScriptNode* n = ScriptNodeOf(sibling);
                if (!n) continue;
                // A leaf simply shows its node's state. A ticked item with children is set to
                // partially checked because Qt passes a full tick down to the children but not a
                // partial one.
                if (sibling->childCount() == 0)
                    sibling->setCheckState(0, n->Checked ? Qt::Checked : Qt::Unchecked);
                else
                    sibling->setData(0, Qt::CheckStateRole, n->Checked ? Qt::PartiallyChecked : Qt::Unchecked);
            }
            FShowing = false;
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

TScheduledScriptsForm::TScheduledScriptsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Scheduled scripts");
    ScriptsList = new QTreeWidget(this);
    ScriptsList->setHeaderLabels({"Enabled", "Script name", "Schedule"});
    ScriptsList->setRootIsDecorated(false);
    ScriptsList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Stops the texts from being edited in place; the checkboxes still respond.
    ScriptsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    EditButton = new QPushButton("Edit schedule...", this);
    EditButton->setDefault(true);
    EditButton->setEnabled(false);
    CloseButton = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(EditButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ScriptsList);
    layout->addLayout(buttons);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(EditButton, &QPushButton::clicked, this, [this] { EditSchedule(); });
    connect(ScriptsList, &QTreeWidget::itemDoubleClicked, this, [this] { EditSchedule(); });
    connect(ScriptsList, &QTreeWidget::itemSelectionChanged, this,
            [this] { EditButton->setEnabled(!ScriptsList->selectedItems().isEmpty()); });
    // Only column 0 has a checkbox, and a change there by the user enables or disables the script
    // immediately, without waiting for Close.
    connect(ScriptsList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int Column) {
        if (Loading || Column != 0) return;
        auto* script = static_cast<TScheduledScript*>(Item->data(0, KScheduledRole).value<void*>());
        if (script) SetScheduledScriptEnabled(*script, Item->checkState(0) == Qt::Checked);
    });
    resize(520, 320);
}

// Without a Connection the list is just emptied. The items borrow the scripts the connection owns,
// so the rows must be loaded again if its ScheduledScripts change.
void TScheduledScriptsForm::LoadRows() {
    Loading = true;
    ScriptsList->clear();
    if (Connection)
        for (auto& [id, script] : Connection->ScheduledScripts) {
            auto* item = new QTreeWidgetItem(ScriptsList, {QString(), QStr(script->ScriptName),
                                                           QStr(ScheduledScriptText(*script))});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, ScheduledScriptActive(*script) ? Qt::Checked : Qt::Unchecked);
            item->setData(0, KScheduledRole, QVariant::fromValue(static_cast<void*>(script.get())));
        }
    Loading = false;
}

// Does nothing without a current row, when the script's event is not a TScheduledEvent, or when
// the schedule editor returns false. Otherwise the schedule is saved and only this row is
// refreshed, which keeps the selection.
void TScheduledScriptsForm::EditSchedule() {
    QTreeWidgetItem* item = ScriptsList->currentItem();
    if (!item) return;
    auto* script = static_cast<TScheduledScript*>(item->data(0, KScheduledRole).value<void*>());
    auto* event = script ? dynamic_cast<TScheduledEvent*>(script->Event.get()) : nullptr;
    if (!event || !EditScheduledEvent(*event, this)) return;
    script->SaveSchedule();
    // Without the flag, setting the box would run the itemChanged handler and enable or disable
    // the script a second time.
    Loading = true;
    item->setCheckState(0, event->IsActive() ? Qt::Checked : Qt::Unchecked);
    item->setText(2, QStr(event->GetScheduleText()));
    Loading = false;
}

void TScheduledScriptsForm::showEvent(QShowEvent* Event) {
    PlaceFormAtCursor(this);
    QDialog::showEvent(Event);
}

// Connection has to be set before LoadRows, which reads it. The call returns once the dialog is
// closed, so the reference is needed only that long.
void ShowScheduledScripts(TTarvikSQLite& Connection, QWidget* Parent) {
    TScheduledScriptsForm form(Parent);
    form.Connection = &Connection;
    form.LoadRows();
    form.exec();
}

}  // namespace tarvik
