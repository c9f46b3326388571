/*
 * Shows the rows of FTree in a Qt tree view and turns presses, drags, edits and menu choices into
 * calls on FTree. Each item carries the address of its row, so input goes from a point to an item,
 * to its row, to a command. Changed rows come back through OnRowsChanged to FillTree, which drops
 * the items and builds them again. FFilling marks changes the frame makes to the view itself, so
 * that the signal handlers ignore them. FInItemSignal marks a running item handler, during which a
 * refill is put off. Those addresses are good only while the rows live, so the view must go before
 * FTree.
 */
#include "app/DisplaysFrame.h"

#include "app/DesignPictures.h"

#include "drawing/DrawTarget.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "symbology/Display.h"

#include <QDrag>
#include <QEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace tarvik {

namespace {

constexpr int DisplayRowRole = Qt::UserRole + 1;
// The item's one icon holds two pictures: the state image in pixels 0 to 15, a gap of 2, then the
// display's picture in 18 to 33. RowAt tells a press on the state image from one on the picture by
// these same widths, so painting and hit testing must change together.
constexpr int DisplayStateWidth = 16;
constexpr int DisplayIconGap = 2;

// Null for a null item and for an item without a stored address. The address is not checked
// against the living rows.
TDisplayRow* DisplayRowOf(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<TDisplayRow*>(Item->data(0, DisplayRowRole).value<quintptr>()) : nullptr;
}

QPixmap DisplayDesignPicture(int32_t Index) {
    const QIcon icon = DesignPictureIcon(Index, 16);
    return icon.isNull() ? QPixmap() : icon.pixmap(16, 16);
}

// The closed eye is the upper lid alone with three lashes below it, at x = 4, 8 and 12. The open
// eye adds the lower lid and a filled pupil.
void DisplayDrawEye(QPainter& P, bool Open) {
    QPainterPath eye;
    eye.moveTo(1, 8);
    eye.quadTo(8, 1.5, 15, 8);
    if (Open) eye.quadTo(8, 14.5, 1, 8);
    P.setPen(QPen(QColor(30, 30, 30), 1.3));
    P.setBrush(Qt::NoBrush);
    P.drawPath(eye);
    if (Open) {
        P.setBrush(QColor(30, 30, 30));
        P.drawEllipse(QRectF(6, 5.5, 4, 4));
    } else {
        for (int x = 4; x <= 12; x += 4) P.drawLine(QPointF(x, 9), QPointF(x - 1, 12));
    }
}

// Takes the lower right of the 16 pixel image and is drawn after the eye, so that the sign lies on
// top of it.
void DisplayDrawQuery(QPainter& P) {
    QFont f = P.font();
    f.setPixelSize(9);
    f.setBold(true);
    P.setFont(f);
    P.setPen(QColor(200, 0, 0));
    P.drawText(QRect(9, 7, 8, 9), Qt::AlignCenter, "?");
}

}  // namespace

// Draws the picture afresh at each call. An index outside the list gives a fully transparent
// image, not a null one.
QPixmap DisplayStateImage(int32_t Index) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (Index) {
    case dsiHidden: DisplayDrawEye(p, false); break;
    case dsiShown: DisplayDrawEye(p, true); break;
    case dsiHiddenScaleConditional:
        DisplayDrawEye(p, false);
        DisplayDrawQuery(p);
        break;
    case dsiShownScaleConditional:
        DisplayDrawEye(p, true);
        DisplayDrawQuery(p);
        break;
    case dsiAddRow:
        p.setPen(QPen(QColor(210, 0, 0), 3));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        break;
    case 0:
    case 3: DisplayDrawQuery(p); break;
    default: break;
    }
    return pm;
}

// ---- the tree widget ----

TDisplayTreeWidget::TDisplayTreeWidget(TDisplaysFrame& Frame, QWidget* Parent) : QTreeWidget(Parent), FFrame(Frame) {
    setObjectName("DisplayTree");
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setIndentation(19);
    // The size of the combined icon, 34 by 16. With a smaller size the view would shrink the icon,
    // and the widths RowAt counts in would no longer match what is seen.
    setIconSize(QSize(DisplayStateWidth + DisplayIconGap + 16, 16));
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Of the user's actions only the platform's edit key opens the name editor; a click or double
    // click does not. Rebuilt opens it from code through editItem.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Copy, not move: after a drag that ends as a move Qt removes the dragged items from the
    // source view, but here the rows change only through FTree.
    setDefaultDropAction(Qt::CopyAction);
}

// Asks the style where it would put the icon and the text of the item under P, then sorts P.x()
// into zones from left to right. With the icon at x = 40, 40 to 55 is the state image, 56 to 73
// the picture and the label follows. Below the last row the result is null with Nowhere.
TDisplayRow* TDisplayTreeWidget::RowAt(const QPoint& P, TDisplayHit& Hit) const {
    Hit = TDisplayHit::Nowhere;
    QTreeWidgetItem* item = itemAt(P);
    if (!item) return nullptr;
    TDisplayRow* row = DisplayRowOf(item);
    const QModelIndex index = indexFromItem(item);
    QStyleOptionViewItem opt;
    const_cast<TDisplayTreeWidget*>(this)->initViewItemOption(&opt);
    opt.rect = visualRect(index);
    // The style reserves room for an icon and a text only when these features are set; without
    // them the two rectangles would not be those of the painted row.
    opt.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    opt.decorationSize = iconSize();
    opt.icon = item->icon(0);
    opt.text = item->text(0);
    const QRect deco = style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, this);
    const QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, this);
    // The text rectangle may reach to the end of the row, so the label ends at the measured width
    // of the text plus 6 pixels. With text from 76 and 50 wide, x = 132 is still the label and 133
    // is OnRow.
    const int textRight = text.left() + fontMetrics().horizontalAdvance(item->text(0)) + 6;
    if (P.x() < deco.left() + DisplayStateWidth && P.x() >= opt.rect.left())
        Hit = TDisplayHit::OnStateIcon;
    else if (P.x() < deco.right() + 1)
        Hit = TDisplayHit::OnIcon;
    else if (P.x() <= textRight)
        Hit = TDisplayHit::OnLabel;
    else
        Hit = TDisplayHit::OnRow;
    return row;
}

// Walks through the items comparing addresses, so the cost grows with the number of rows. Null
// when the row has no item, as after a row change whose refill is still waiting.
QTreeWidgetItem* TDisplayTreeWidget::ItemOf(const TDisplayRow* Row) const {
    if (!Row) return nullptr;
    for (QTreeWidgetItemIterator it(const_cast<TDisplayTreeWidget*>(this)); *it; ++it)
        if (DisplayRowOf(*it) == Row) return *it;
    return nullptr;
}

// The edit key and editItem both come through here, so FEdited is the index of the last editor
// that really opened. EndEditing finds the editor by it.
bool TDisplayTreeWidget::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) {
    const bool editing = QTreeWidget::edit(Index, Trigger, Event);
    if (editing) FEdited = Index;
    return editing;
}

// Closes the editor without committing it, so the text typed so far is dropped and no rename
// follows.
void TDisplayTreeWidget::EndEditing() {
    if (state() != EditingState || !FEdited.isValid()) return;
    if (QWidget* editor = indexWidget(FEdited)) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void TDisplayTreeWidget::mousePressEvent(QMouseEvent* Event) {
    const QPoint at = Event->position().toPoint();
    // The expand button keeps its own handling.
    QTreeWidgetItem* item = itemAt(at);
    // Left of the item's rectangle lies the indentation with the expand button.
    if (item && at.x() < visualItemRect(item).left()) {
        QTreeWidget::mousePressEvent(Event);
        return;
    }
    TDisplayHit hit;
    const TDisplayRow* row = RowAt(at, hit);
    // Decided before the press acts: what it runs (a dialog) may show the rows anew.
    const bool mayDrag = Event->button() == Qt::LeftButton && row && row->Display && hit != TDisplayHit::OnStateIcon;
    // Selects the row and runs the command of the press. The row pointer must not be used after
    // this call, since a rebuild may have freed it.
    FFrame.DisplayTreeMouseDown(Event->button(), at);
    // A left press elsewhere on a display row may start a drag.
    if (mayDrag) QTreeWidget::mousePressEvent(Event);
}

// The base call runs the whole drag and returns only after the drop or a cancel, so DragDisplay is
// still set while dropEvent works and EndDrag comes last. EndDrag also runs when StartDrag left
// nothing to drag.
void TDisplayTreeWidget::startDrag(Qt::DropActions Actions) {
    FFrame.FTree.StartDrag();
    if (FFrame.FTree.DragDisplay) QTreeWidget::startDrag(Actions);
    FFrame.FTree.EndDrag();
}

// Takes drags from this widget alone, and only while FTree has a display to drag. Whether a given
// place will do is decided at each move.
void TDisplayTreeWidget::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->source() == this && FFrame.FTree.DragDisplay)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

// The base handler is not called, and with it goes Qt's own scrolling at the edges; DragTimerTimer
// does that instead.
void TDisplayTreeWidget::dragMoveEvent(QDragMoveEvent* Event) {
    if (Event->source() == this && FFrame.DisplayTreeDragOver(Event->position().toPoint())) {
        Event->setDropAction(Qt::CopyAction);
        Event->accept();
    } else {
        Event->ignore();
    }
}

void TDisplayTreeWidget::dropEvent(QDropEvent* Event) {
    // The rows are rebuilt from the model: the view itself moves nothing.
    Event->setDropAction(Qt::CopyAction);
    Event->accept();
    FFrame.DisplayTreeDragDrop(Event->position().toPoint());
}

// ---- the frame ----

TDisplaysFrame::TDisplaysFrame(QWidget* Parent) : QWidget(Parent) {
    setObjectName("DisplaysFrame");
    // Styles draw their samples only once a picture store is there to keep them.
    InstallDesignPictures();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FWidget = new TDisplayTreeWidget(*this, this);
    layout->addWidget(FWidget);

    FTree.PageShowing = [this] { return PageShowing(); };
    FTree.OnRowsChanged = [this] { FillTree(); };
    FTree.OnRebuilt = [this](TDisplay* Top, TDisplay* Edit) { Rebuilt(Top, Edit); };
    FTree.TopRowDisplay = [this]() -> TDisplay* {
        // One pixel inside the viewport's corner lies in the topmost visible row. An empty view
        // gives null.
        TDisplayRow* row = DisplayRowOf(FWidget->itemAt(QPoint(1, 1)));
        return row ? row->Display : nullptr;
    };
    FTree.DragTimer().OnTimer = MakeMethod(this, &TDisplaysFrame::DragTimerTimer);

    FDisplayPopupMenu = new QMenu(this);
    FDisplayPopupMenu->setObjectName("DisplayPopupMenu");
    QAction* properties =
        AddAction(FDisplayPopupMenu, "DisplayPropertiesItem", "Properties...", &TDisplayTree::Properties);
    FDisplayPopupMenu->setDefaultAction(properties);
    AddAction(FDisplayPopupMenu, "DisplayStyleItem", "Style properties...", &TDisplayTree::StyleProperties);
    AddAction(FDisplayPopupMenu, "SelectStyleItem", "Select style...", &TDisplayTree::SelectStyle);
    // The separators have names because DisplayPopupMenuPopup chooses by object name: N3 stays
    // visible, while N1 and N2 come and go with the display commands.
    FDisplayPopupMenu->addSeparator()->setObjectName("N1");
    AddAction(FDisplayPopupMenu, "AddDisplayItem", "Add...", &TDisplayTree::Add);
    AddAction(FDisplayPopupMenu, "DuplicateDisplayItem", "Duplicate", &TDisplayTree::Duplicate);
    AddAction(FDisplayPopupMenu, "DeleteDisplayItem", "Delete", &TDisplayTree::Delete);
    AddAction(FDisplayPopupMenu, "CreateGroupItem", "Create group", &TDisplayTree::CreateGroup);
    AddAction(FDisplayPopupMenu, "Sort1", "Sort", &TDisplayTree::Sort);
    FDisplayPopupMenu->addSeparator()->setObjectName("N3");
    AddAction(FDisplayPopupMenu, "Select1", "Select all", &TDisplayTree::SelectAll);
    AddAction(FDisplayPopupMenu, "Unselect1", "Unselect all", &TDisplayTree::UnselectAll);
    AddAction(FDisplayPopupMenu, "Zoomextents1", "Zoom extents", &TDisplayTree::ZoomExtents);
    AddAction(FDisplayPopupMenu, "Featurecount1", "Feature count...", &TDisplayTree::FeatureCount);
    FDisplayPopupMenu->addSeparator()->setObjectName("N2");
    FRegenerateItem = FDisplayPopupMenu->addMenu("Thematic query");
    FRegenerateItem->setObjectName("RegenerateItem");
    // A menu lists the submenu's action, not the submenu, in its actions(). DisplayPopupMenuPopup
    // looks for this name there, so the action needs it too.
    FRegenerateItem->menuAction()->setObjectName("RegenerateItem");
    AddAction(FRegenerateItem, "Properties1", "Properties...", &TDisplayTree::QueryProperties);
    AddAction(FRegenerateItem, "Styles1", "Styles...", &TDisplayTree::QueryStyles);
    AddAction(FRegenerateItem, "Regenerate1", "Regenerate", &TDisplayTree::QueryRegenerate);
    OnMenuShow(FDisplayPopupMenu, this, [this] { DisplayPopupMenuPopup(); });

    FVisibilityPopup = new QMenu(this);
    FVisibilityPopup->setObjectName("VisibilityPopup");
    QAction* visible = AddAction(FVisibilityPopup, "VisibleItem", "Visible", &TDisplayTree::ToggleVisible);
    visible->setCheckable(true);
    QAction* conditional = AddAction(FVisibilityPopup, "ConditionalItem", "Visibility is scale-conditional...",
                                     &TDisplayTree::ScaleConditionalProperties);
    conditional->setCheckable(true);
    AddAction(FVisibilityPopup, "ShowallItem", "Show all", &TDisplayTree::ShowAll);
    AddAction(FVisibilityPopup, "HideallItem", "Hide all", &TDisplayTree::HideAll);
    OnMenuShow(FVisibilityPopup, this, [this] { VisibilityPopupPopup(); });

    QObject::connect(FWidget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        if (FFilling) return;
        const QScopedValueRollback inSignal(FInItemSignal, true);
        TDisplayRow* row = DisplayRowOf(Item);
        if (!row) return;
        // Must be read before Expand, which puts the members in the place of the placeholder
        // child. Afterwards nothing would show that the items below are out of date.
        const bool load = !row->Children.empty() && row->Children.front()->Placeholder();
        FTree.Expand(*row);
        if (load) {
            // Deleting and adding items sends signals; the flag keeps the handlers from taking
            // them for the user's doing.
            FFilling = true;
            qDeleteAll(Item->takeChildren());
            for (const auto& child : row->Children) {
                auto* item = new QTreeWidgetItem(Item);
                ShowItem(item, *child);
                AddItems(item, child->Children);
            }
            FFilling = false;
        }
    });
    QObject::connect(FWidget, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* Item) {
        if (FFilling) return;
        const QScopedValueRollback inSignal(FInItemSignal, true);
        if (TDisplayRow* row = DisplayRowOf(Item)) FTree.Collapse(*row);
    });
    // The new name reaches the display while the view still applies the edit to the item: the
    // refill the rename asks for waits until the view is done with it.
    QObject::connect(FWidget, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        if (FFilling) return;
        const QScopedValueRollback inSignal(FInItemSignal, true);
        TDisplayRow* row = DisplayRowOf(Item);
        // The signal also comes for other changes to an item, such as the tip and colour
        // ShowDrawErrors sets. Only a text that differs from the row's is a rename.
        if (row && row->Display && Item->text(0).toStdString() != row->Text) FTree.Rename(*row, Item->text(0).toStdString());
    });
    QObject::connect(FWidget, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item, QTreeWidgetItem*) {
        // Brings moves of the current item by keyboard to FTree. While the view is being filled,
        // clear() moves it too, and FTree must not lose its selection by that.
        if (!FFilling) FTree.Select(DisplayRowOf(Item));
    });
}

// The callbacks are cleared first because they reach FWidget through this frame. FTree is a member
// and so outlives the body of the destructor.
TDisplaysFrame::~TDisplaysFrame() {
    FDestroying = true;
    FTree.SetDestroying();
    FTree.OnRowsChanged = nullptr;
    FTree.OnRebuilt = nullptr;
    FTree.PageShowing = nullptr;
    FTree.TopRowDisplay = nullptr;
    // The tree view goes before the rows it points into.
    QObject::disconnect(FWidget, nullptr, this, nullptr);
    delete FWidget;
    FWidget = nullptr;
}

// Makes a menu entry that runs Command on FTree. Name is more than a label: the two popup handlers
// pick entries by it.
QAction* TDisplaysFrame::AddAction(QMenu* Menu, const char* Name, const char* Caption, void (TDisplayTree::*Command)()) {
    QAction* action = Menu->addAction(QStr(Caption));
    action->setObjectName(Name);
    OnCommand(action, this, [this, Command] { (FTree.*Command)(); });
    return action;
}

// Looks at the parent and, if there is one, the grandparent, not at the frame itself. A frame
// without a parent counts as hidden, so rebuilds wait.
bool TDisplaysFrame::PageShowing() const {
    if (FDestroying) return false;
    const QWidget* parent = parentWidget();
    if (!parent || !parent->isVisible()) return false;
    const QWidget* grand = parent->parentWidget();
    return !grand || grand->isVisible();
}

void TDisplaysFrame::UpdateExpanded() {
    FTree.UpdateExpanded();
    FillTree();
}

void TDisplaysFrame::EndDock() {
    if (!FDestroying) UpdateExpanded();
}

bool TDisplaysFrame::event(QEvent* Event) {
    const bool handled = QWidget::event(Event);
    // The parent changes when the frame is docked or undocked. The base class has handled the
    // event by then.
    if (Event->type() == QEvent::ParentChange) EndDock();
    return handled;
}

// Callers must have FFilling set. The row's address is stored before the text, so the first change
// signal comes with a known row and an empty text; the itemChanged handler would otherwise rename
// the display to nothing.
void TDisplaysFrame::ShowItem(QTreeWidgetItem* Item, const TDisplayRow& Row) {
    Item->setData(0, DisplayRowRole, QVariant::fromValue(reinterpret_cast<quintptr>(&Row)));
    Item->setText(0, QStr(Row.Text));
    QPixmap icon(DisplayStateWidth + DisplayIconGap + 16, 16);
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon. A missing
        // state or picture leaves its part transparent, and the other part keeps its place.
        QPainter p(&icon);
        if (Row.StateIndex >= 0) p.drawPixmap(0, 0, DisplayStateImage(Row.StateIndex));
        const QPixmap picture = DisplayDesignPicture(Row.Picture);
        if (!picture.isNull()) p.drawPixmap(DisplayStateWidth + DisplayIconGap, 0, picture);
    }
    Item->setIcon(0, QIcon(icon));
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A row without a display can still be selected, but not renamed, dragged or dropped on.
    if (Row.Display) flags |= Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    Item->setFlags(flags);
    if (Row.Placeholder()) Item->setForeground(0, QColor(Qt::gray));
    ShowDrawError(Item, Row);
}

void TDisplaysFrame::ShowDrawError(QTreeWidgetItem* Item, const TDisplayRow& Row) {
    if (!Row.Display) return;
    const std::string& error = Row.Display->DrawError();
    const QString tip = error.empty() ? QString() : QStr("Not drawn: " + error);
    // The tip doubles as the record of what is shown: an unchanged error touches nothing and sends
    // no signal. When an error goes, the tip becomes empty and the text gets its normal colour
    // back.
    if (Item->toolTip(0) == tip) return;
    Item->setToolTip(0, tip);
    Item->setForeground(0, error.empty() ? FWidget->palette().brush(QPalette::Text) : QBrush(Qt::red));
}

// Brings tips and colours up to date on the existing items, so scroll position, selection and an
// open editor are left as they are.
void TDisplaysFrame::ShowDrawErrors() {
    for (QTreeWidgetItemIterator it(FWidget); *it; ++it) {
        const auto row = reinterpret_cast<const TDisplayRow*>((*it)->data(0, DisplayRowRole).value<quintptr>());
        if (row) ShowDrawError(*it, *row);
    }
}

// Adds Rows and everything below them in order; a null Parent puts them at the top level. The
// expanded state comes from the row, so a refill keeps the groups open.
void TDisplaysFrame::AddItems(QTreeWidgetItem* Parent, const std::vector<std::unique_ptr<TDisplayRow>>& Rows) {
    for (const auto& row : Rows) {
        auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FWidget);
        ShowItem(item, *row);
        AddItems(item, row->Children);
        if (row->Expanded) item->setExpanded(true);
    }
}

void TDisplaysFrame::FillTree() {
    if (FDestroying) return;
    // A handler is still working with one of the items, and clear() would delete it under the
    // view. The refill is queued for the event loop instead, and FFillPending folds several
    // requests into one: two row changes during one rename give one refill. If a handler is still
    // running then, it is queued again.
    if (FInItemSignal) {
        if (!FFillPending) {
            FFillPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    FFillPending = false;
                    FillTree();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    // The items go: an editor open on one of them is closed first, so that none outlives them.
    FWidget->EndEditing();
    FFilling = true;
    // The view scrolls by item, so this counts rows: 5 means that five visible rows lie above the
    // top one. It is put back after setCurrentItem, which may scroll to the selected row.
    const int top = FWidget->verticalScrollBar()->value();
    FWidget->setUpdatesEnabled(false);
    FWidget->clear();
    AddItems(nullptr, FTree.Roots());
    if (QTreeWidgetItem* selected = FWidget->ItemOf(FTree.Selected())) FWidget->setCurrentItem(selected);
    FWidget->verticalScrollBar()->setValue(top);
    FWidget->setUpdatesEnabled(true);
    FFilling = false;
}

void TDisplaysFrame::Rebuilt(TDisplay* Top, TDisplay* Edit) {
    if (QTreeWidgetItem* item = FWidget->ItemOf(FTree.RowOf(Top)))
        FWidget->scrollToItem(item, QAbstractItemView::PositionAtTop);
    if (Edit) {
        if (QTreeWidgetItem* item = FWidget->ItemOf(FTree.Selected())) {
            FWidget->setFocus();
            // The editor opens on the selected row; Edit only says that one is wanted.
            FWidget->editItem(item, 0);
            // A rebuild coming due now would refill the view, and FillTree would close the editor
            // with the new name half typed.
            FTree.RedrawTimer().SetEnabled(false);
        }
    }
}

// Selects the row under At first, since the menus and commands that follow work on the selected
// row. On empty space any button opens the display menu; on a placeholder the right button does so
// and another one adds a display.
void TDisplaysFrame::DisplayTreeMouseDown(Qt::MouseButton Button, const QPoint& At) {
    if (!FTree.Map()) return;
    TDisplayHit hit;
    TDisplayRow* row = FWidget->RowAt(At, hit);
    // The row of a display that has gone waits for the rebuild the display asked for.
    if (row && !row->Display && !row->Placeholder()) return;
    // The flag silences currentItemChanged here. Select is called directly instead, which also
    // covers a press on the current row and, with null, one below the rows.
    FFilling = true;
    FWidget->setCurrentItem(FWidget->ItemOf(row));
    FFilling = false;
    FTree.Select(row);
    const QPoint global = FWidget->viewport()->mapToGlobal(At);
    if (!row) {
        FTree.SelectDisplay = nullptr;
        FDisplayPopupMenu->popup(global);
    } else if (row->Placeholder()) {
        FTree.SelectDisplay = nullptr;
        if (Button == Qt::RightButton)
            FDisplayPopupMenu->popup(global);
        else
            FTree.Add();
    } else if (hit == TDisplayHit::OnStateIcon) {
        if (Button == Qt::LeftButton) {
            FTree.SelectDisplay = row->Display;
            FTree.ToggleVisible();
        } else if (Button == Qt::RightButton) {
            FVisibilityPopup->popup(global);
        }
    } else if (Button == Qt::RightButton) {
        // While the map is drawing, a right press stops the drawing and opens no menu; the next
        // one does.
        if (FTree.Map()->Drawing())
            FTree.Map()->StopDrawing();
        else
            FDisplayPopupMenu->popup(global);
    } else {
        FTree.SelectDisplay = row->Display;
    }
}

bool TDisplaysFrame::DisplayTreeDragOver(const QPoint& At) const {
    TDisplayHit hit;
    TDisplayRow* row = FWidget->RowAt(At, hit);
    // On the picture or the label the drop goes into the row as a child; on the state image or
    // right of the text it does not. DisplayTreeDragDrop uses the same test, so a drop does what
    // the hover accepted.
    return FTree.DragAccept(row, hit == TDisplayHit::OnLabel || hit == TDisplayHit::OnIcon);
}

void TDisplaysFrame::DisplayTreeDragDrop(const QPoint& At) {
    TDisplayHit hit;
    TDisplayRow* row = FWidget->RowAt(At, hit);
    FTree.DragDrop(row, hit == TDisplayHit::OnLabel || hit == TDisplayHit::OnIcon);
}

// Runs each time the menu is about to show. With every flag false only "Add...", "Create group"
// and N3 remain. An entry with a new name falls under the last case and shows only with the
// display commands.
void TDisplaysFrame::DisplayPopupMenuPopup() {
    const TDisplayMenuState s = FTree.MenuState();
    for (QAction* action : FDisplayPopupMenu->actions()) {
        const QString name = action->objectName();
        if (name == "AddDisplayItem" || name == "CreateGroupItem" || name == "N3")
            action->setVisible(true);
        else if (name == "RegenerateItem")
            action->setVisible(s.ThematicQuery);
        else if (name == "Sort1")
            action->setVisible(s.DisplayItems && s.Sort);
        else
            action->setVisible(s.DisplayItems);
    }
}

// Qt flips a checkable entry when it is clicked, whatever the command then does, so the marks are
// set anew from the display at each showing.
void TDisplaysFrame::VisibilityPopupPopup() {
    const TVisibilityMenuState s = FTree.VisibilityState();
    for (QAction* action : FVisibilityPopup->actions()) {
        if (action->objectName() == "VisibleItem") action->setChecked(s.Visible);
        if (action->objectName() == "ConditionalItem") {
            action->setVisible(s.ConditionalShown);
            action->setChecked(s.ConditionalChecked);
        }
    }
}

// Scrolls one row per tick while the pointer is near an edge or beyond it. In a viewport 300 high,
// y below 15 scrolls up and y above 275 scrolls down. At either end of the range the bar keeps its
// value and nothing is repainted.
void TDisplaysFrame::DragTimerTimer(TObject*) {
    const QPoint at = FWidget->viewport()->mapFromGlobal(QCursor::pos());
    QScrollBar* bar = FWidget->verticalScrollBar();
    const int before = bar->value();
    if (at.y() < 15)
        bar->setValue(before - 1);
    else if (at.y() > FWidget->viewport()->height() - 25)
        bar->setValue(before + 1);
    if (bar->value() != before) FWidget->viewport()->update();
}

}  // namespace tarvik
