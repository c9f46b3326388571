/*
 * Shows the selection summary as a tree and turns the rows the user picks into an unselect on the
 * draw target. SetMap and Update rebuild the summary and then the rows; each row carries the
 * address of its summary node, so the rows are good only as long as the summary they were built
 * from. A right press picks the row under the pointer, the release opens the menu, and both
 * commands end in Unselect, which reads the node addresses back from the chosen rows.
 */
#include "app/SelectionsFrame.h"

#include "app/DesignPictures.h"

#include "drawing/DrawTarget.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"

#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

constexpr int SelectionNodeRole = Qt::UserRole + 1;

// An item without the stored address yields 0 here and so null, the same answer as for a null
// item.
const TSelectionNode* SelectionNodeOf(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<const TSelectionNode*>(Item->data(0, SelectionNodeRole).value<quintptr>()) : nullptr;
}

}  // namespace

TSelectionsFrame::TSelectionsFrame(QWidget* Parent) : QWidget(Parent) {
    setObjectName("SelectionsFrame");
    // Styles draw their samples only once a picture store is there to keep them.
    InstallDesignPictures();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FSelectionCombo = new QComboBox(this);
    FSelectionCombo->setObjectName("SelectionCombo");
    FSelectionCombo->addItem("Current selection");
    layout->addWidget(FSelectionCombo);
    FSelectionsTree = new QTreeWidget(this);
    FSelectionsTree->setObjectName("SelectionsTree");
    FSelectionsTree->setHeaderHidden(true);
    FSelectionsTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // An item view gets its mouse events at the viewport, so a filter on the tree itself would
    // miss them.
    FSelectionsTree->viewport()->installEventFilter(this);
    layout->addWidget(FSelectionsTree, 1);
    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName("PopupMenu1");
    QAction* unselect = FPopupMenu->addAction("Unselect");
    unselect->setObjectName("Unselect1");
    OnCommand(unselect, this, [this] { Unselect(false); });
    QAction* others = FPopupMenu->addAction("Unselect others");
    others->setObjectName("Unselectothers1");
    OnCommand(others, this, [this] { Unselect(true); });
}

TSelectionsFrame::~TSelectionsFrame() {
    FDestroying = true;
    // The tree is a child and dies in the QWidget destructor, after FSummary; no event may reach
    // this object by then.
    FSelectionsTree->viewport()->removeEventFilter(this);
}

void TSelectionsFrame::SetMap(TDrawTarget* Value) {
    FDrawTarget = Value;
    Update();
}

void TSelectionsFrame::Update() {
    if (FDestroying || !FDrawTarget) return;
    const QWidget* parent = parentWidget();
    // A hidden page is not rebuilt, so whoever shows it has to call Update again.
    if (!parent || !parent->isVisible()) return;
    if (const QWidget* grand = parent->parentWidget(); grand && !grand->isVisible()) return;
    // The tree points into the summary: empty it before the summary goes.
    FSelectionsTree->clear();
    FSummary.Update(*FDrawTarget);
    for (const auto& project : FSummary.Nodes()) AddRows(nullptr, *project);
    FSelectionsTree->expandAll();
    FSelectionCombo->setCurrentIndex(0);
}

// Depth first: a project with one class holding two sub-classes makes four rows, the project's at
// top level because its Parent is null.
void TSelectionsFrame::AddRows(QTreeWidgetItem* Parent, const TSelectionNode& Node) {
    auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FSelectionsTree);
    item->setText(0, QStr(Node.GetText()));
    item->setIcon(0, DesignPictureIcon(Node.GetImageIndex(), 16));
    // Nodes are held by unique_ptr and do not move, so the address lasts until the next
    // FSummary.Update.
    item->setData(0, SelectionNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&Node)));
    for (const auto& child : Node.ChildNodes) AddRows(item, *child);
}

void TSelectionsFrame::Unselect(bool Others) {
    std::vector<const TSelectionNode*> nodes;
    for (QTreeWidgetItem* item : FSelectionsTree->selectedItems())
        if (const TSelectionNode* node = SelectionNodeOf(item)) nodes.push_back(node);
    // Without a chosen row "Unselect others" does nothing either, rather than dropping the whole
    // selection.
    if (nodes.empty() || !FDrawTarget) return;
    UnselectNodes(*FDrawTarget, nodes, Others);
}

void TSelectionsFrame::SelectionsTreeMouseUp(Qt::MouseButton Button, const QPoint& At) {
    if (Button != Qt::RightButton || FSelectionsTree->selectedItems().isEmpty()) return;
    FPopupMenu->popup(FSelectionsTree->viewport()->mapToGlobal(At));
}

bool TSelectionsFrame::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FSelectionsTree->viewport()) {
        if (Event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(Event);
            // A right click selects the row under it, unless it is already among the chosen.
            if (mouse->button() == Qt::RightButton) {
                QTreeWidgetItem* item = FSelectionsTree->itemAt(mouse->position().toPoint());
                // With A and B chosen, a right click on B keeps both, while one on C leaves only C
                // chosen.
                if (item && !item->isSelected()) FSelectionsTree->setCurrentItem(item);
                // Swallowed, or the tree's own press handling could change the choice before the
                // menu opens.
                return true;
            }
        } else if (Event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(Event);
            if (mouse->button() == Qt::RightButton) {
                SelectionsTreeMouseUp(mouse->button(), mouse->position().toPoint());
                return true;
            }
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

}  // namespace tarvik
