// The legend picture is made once when the window shows or gets its map: it does not follow
// later changes of the map. The displays tree is rebuilt whole after each command.
#include "app/FloatingLegend.h"

#include "app/DesignPictures.h"
#include "app/DisplaysFrame.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "symbology/Display.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

// ---- TPopupLegendForm ----

TPopupLegendForm::TPopupLegendForm(QWidget* Owner) : TDockableForm(Owner) {
    setWindowTitle(QStr("Legend"));
    // An accepted close deletes the window, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setStyleSheet("background: white");
    // Update lays the legend out to width() - 13: these 12 pixels and one more. With the
    // horizontal bar off, a wider scroll bar would cover the legend's right edge unless that
    // number changes too.
    ScrollBox1->verticalScrollBar()->setFixedWidth(12);
    LegendImage = new QLabel;
    LegendImage->setObjectName("LegendImage");
    LegendImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ScrollBox1->setWidget(LegendImage);
    layout->addWidget(ScrollBox1);
}

// May be called before the window is shown: Update then does nothing and showEvent makes the
// picture.
void TPopupLegendForm::SetDrawTarget(TDrawTarget* Value) {
    FDrawTarget = Value;
    Update();
}

void TPopupLegendForm::showEvent(QShowEvent* Event) {
    TDockableForm::showEvent(Event);
    Update();
}

void TPopupLegendForm::closeEvent(QCloseEvent* Event) {
    // Unlike other tool windows the legend goes when it is closed.
    FDestroying = true;
    // FDestroying is set by now, so an Update reached through DoHide returns at once and does not
    // draw for a window on its way out.
    Event->accept();
    DoHide();
}

// Measures the legend on a throwaway canvas, sizes the bitmap to the result, draws and hands the
// image to the label. The page is taken out of preview for that time and put back on every way
// out.
void TPopupLegendForm::Update() {
    if (FDestroying || !isVisible()) return;
    TMapView* view = FDrawTarget ? FDrawTarget->ActiveView() : nullptr;
    if (!view) {
        LegendImage->clear();
        LegendImage->resize(0, 0);
        return;
    }
    std::unique_ptr<TMapContent> content = CreateContent("TLegend", nullptr);
    auto* legend = static_cast<TLegend*>(content.get());
    // The legend is of the map window, never of the preview sheet.
    TPage* page = FDrawTarget->Page();
    const bool previewing = page && page->Previewing();
    // Put back by a destructor so that an exception from CalcSize or DrawContent cannot leave the
    // page out of preview. Errors while restoring are swallowed, because an exception leaving a
    // destructor ends the program.
    struct TRestorePreview {
        TPage* Page;
        bool Previewing;
        ~TRestorePreview() {
            if (!Page) return;
            try {
                Page->SetPreviewing(Previewing);
                Page->Update();
            } catch (...) {
            }
        }
    } restore{page, previewing};
    if (page) {
        page->SetPreviewing(false);
        page->Update();
    }
    legend->SetTypeface("Arial");
    legend->SetFontSize(10);
    legend->SetLegendTitle("");
    // CalcSize needs a canvas before the size is known, so the bitmap starts at one pixel and
    // grows below.
    std::unique_ptr<TBitmap> bitmap = NewBitmap(1, 1, pf24bit);
    int32_t w = 0, h = 0;
    // A window 220 wide gives the legend 207 pixels; one narrower than 14 still gives 1, never
    // zero or less.
    legend->CalcSize(FDrawTarget, bitmap->Canvas(), view, std::max(1, width() - 13), std::max(1, height()), w, h);
    // An empty legend may measure 0 by 0, and the bitmap is then kept at one pixel.
    bitmap->SetSize(std::max(w, 1), std::max(h, 1));
    TCanvas& canvas = *bitmap->Canvas();
    canvas.Brush.Color = clWhite;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(TRect{0, 0, bitmap->Width(), bitmap->Height()});
    legend->DrawContent(nullptr, FDrawTarget, &canvas, TRect{0, 0, w, h});
    const QImage image = BitmapToImage(*bitmap);
    LegendImage->setPixmap(QPixmap::fromImage(image));
    // The scroll area leaves its widget's size alone by default, so without this the scroll range
    // would stay that of the previous picture.
    LegendImage->resize(image.size());
}

// ---- TDisplaysPopupForm ----

namespace {

// Must differ from Qt::UserRole, under which Refill stores the state index in the same column.
constexpr int PopupDisplayDisplayRole = Qt::UserRole + 7;

// The pointer may outlive its display, as an item keeps it until the next Refill. It serves only
// as a key for RowOf and ItemOf and must not be dereferenced straight from the item.
TDisplay* PopupDisplayOf(const QTreeWidgetItem* Item) {
    return Item ? reinterpret_cast<TDisplay*>(Item->data(0, PopupDisplayDisplayRole).value<quintptr>()) : nullptr;
}

// The tree of the floating displays window: presses on the state image and the moves of a
// dragged display are the window's; the tree's own item moves are never used.
class TPopupDisplayTreeWidget : public QTreeWidget {
public:
    TPopupDisplayTreeWidget(TDisplaysPopupForm& Form, QWidget* Parent) : QTreeWidget(Parent), FForm(Form) {
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(true);
        setDragDropMode(QAbstractItemView::DragDrop);
    }

protected:
    void startDrag(Qt::DropActions Actions) override {
        TDisplaysPopupTree& tree = FForm.Tree();
        TDisplayRow* row = tree.Selected();
        if (!row || !row->Display) return;
        // Set before the base call, because dragEnterEvent and DragAccept read it while the drag
        // runs. The base call returns only when the drag is over, which makes the lines after it
        // the clean-up for a cancelled drag as well.
        tree.DragDisplay = row->Display;
        FForm.DragTimer->start();
        QTreeWidget::startDrag(Actions);
        FForm.DragTimer->stop();
        tree.DragDisplay = nullptr;
    }
    void dragEnterEvent(QDragEnterEvent* Event) override {
        // Drags from other widgets are refused, and so are drags from this one that did not start
        // with a display.
        if (Event->source() == this && FForm.Tree().DragDisplay) Event->acceptProposedAction();
        else Event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* Event) override {
        TDisplaysPopupTree& tree = FForm.Tree();
        QTreeWidgetItem* item = itemAt(Event->position().toPoint());
        const bool accept = item ? tree.DragAccept(tree.RowOf(PopupDisplayOf(item)), true) : tree.DragAccept(nullptr, true);
        if (accept) Event->acceptProposedAction();
        else Event->ignore();
    }
    void dropEvent(QDropEvent* Event) override {
        TDisplaysPopupTree& tree = FForm.Tree();
        QTreeWidgetItem* item = itemAt(Event->position().toPoint());
        // After a drag that ends as a move, Qt's item view removes the dragged items itself.
        // Reporting no action prevents that; the displays are moved by DragDrop and the items
        // follow from the rebuild.
        Event->setDropAction(Qt::IgnoreAction);
        Event->accept();
        // Rebuilt after the drag has ended: the items in the drag's hands stay until then.
        TDisplayRow* target = item ? tree.RowOf(PopupDisplayOf(item)) : nullptr;
        // The display is kept rather than the row, since the rows may be rebuilt before the timer
        // fires; the lambda looks the row up again.
        TDisplay* targetDisplay = target ? target->Display : nullptr;
        TDisplay* dragged = tree.DragDisplay;
        // With FForm as context the call is dropped if the window goes first. startDrag resets
        // DragDisplay when the drag returns, so the lambda sets it again for DragDrop, which
        // clears it once more.
        QTimer::singleShot(0, &FForm, [this, targetDisplay, dragged]() {
            TDisplaysPopupTree& t = FForm.Tree();
            t.DragDisplay = dragged;
            t.DragDrop(targetDisplay ? t.RowOf(targetDisplay) : nullptr, true);
            FForm.UpdateAll();
        });
    }

    void mousePressEvent(QMouseEvent* Event) override {
        QTreeWidgetItem* item = itemAt(Event->position().toPoint());
        if (item) setCurrentItem(item);
        // 18 is where Refill starts the display's picture inside the icon, so the two numbers must
        // change together. For an item whose left edge is at 38, a press at x = 55 is on the state
        // image and one at 56 is an ordinary press.
        if (item && Event->position().x() < visualItemRect(item).left() + 18) {
            FForm.StateImageClick(item, Event->button(), Event->globalPosition().toPoint());
            // Skips the base handler, so such a press starts neither a drag nor an edit.
            // StateImageClick may also have refilled the tree, after which item is deleted and
            // must not be touched.
            return;
        }
        QTreeWidget::mousePressEvent(Event);
    }

private:
    TDisplaysPopupForm& FForm;
};

}  // namespace

TDisplaysPopupForm::TDisplaysPopupForm(QWidget* Owner) : QWidget(Owner, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStr("Displays"));
    resize(220, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DisplayTree = new TPopupDisplayTreeWidget(*this, this);
    DisplayTree->setObjectName("DisplayTree");
    DisplayTree->setHeaderHidden(true);
    DisplayTree->setIndentation(19);
    DisplayTree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    layout->addWidget(DisplayTree);
    VisibilityPopup = new QMenu(this);
    VisibleItem = VisibilityPopup->addAction(QStr("Visible"));
    VisibleItem->setCheckable(true);
    ConditionalItem = VisibilityPopup->addAction(QStr("Visibility is scale-conditional..."));
    ConditionalItem->setCheckable(true);
    ConditionalItem->setVisible(false);
    ShowallItem = VisibilityPopup->addAction(QStr("Show all"));
    HideallItem = VisibilityPopup->addAction(QStr("Hide all"));
    DragTimer = new QTimer(this);
    // Runs only while startDrag is active. Polling the cursor keeps the tree scrolling while the
    // mouse is held still, at most ten rows a second.
    DragTimer->setInterval(100);
    // Near the top or bottom edge a drag scrolls the tree a row at a time.
    connect(DragTimer, &QTimer::timeout, this, [this]() {
        const QPoint at = DisplayTree->viewport()->mapFromGlobal(QCursor::pos());
        QTreeWidgetItem* top = DisplayTree->itemAt(QPoint(1, 1));
        if (!top) return;
        if (at.y() <= 14) {
            // Putting the row above the current top row at the top moves the view up by one; the
            // branch below does the same downwards. In a tree 320 high, scrolling down starts at y
            // = 296.
            if (QTreeWidgetItem* above = DisplayTree->itemAbove(top))
                DisplayTree->scrollToItem(above, QAbstractItemView::PositionAtTop);
        } else if (at.y() > DisplayTree->height() - 25) {
            if (QTreeWidgetItem* below = DisplayTree->itemBelow(top))
                DisplayTree->scrollToItem(below, QAbstractItemView::PositionAtTop);
        }
        DisplayTree->viewport()->update();
    });
    // Called from within the freeing of a display, so the rebuild is queued and runs from the
    // event loop, not in the middle of the destruction. As this is the context, a call still
    // waiting when the window is destroyed is discarded.
    FTree.OnDisplayGone = [this] { QMetaObject::invokeMethod(this, [this] { UpdateAll(); }, Qt::QueuedConnection); };
    OnMenuShow(VisibilityPopup, this, [this]() { VisibilityPopupPopup(); });
    OnCommand(VisibleItem, this, [this]() {
        if (TDisplayRow* row = FTree.Selected()) FTree.ToggleVisible(*row);
        Refill();
    });
    OnCommand(ShowallItem, this, [this]() {
        FTree.ShowAll();
        Refill();
    });
    OnCommand(HideallItem, this, [this]() {
        FTree.HideAll();
        Refill();
    });
    connect(DisplayTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* Item, int) {
        // Refill's own setText and setData also raise itemChanged; without this test every refill
        // would write names back to the displays.
        if (FFilling) return;
        if (TDisplayRow* row = FTree.RowOf(PopupDisplayOf(Item))) FTree.Rename(*row, Item->text(0).toStdString());
    });
    connect(DisplayTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Item) {
        // FFilling keeps Refill's setExpanded calls from being written back to the displays as if
        // the user had opened the nodes.
        if (TDisplayRow* row = FTree.RowOf(PopupDisplayOf(Item)); row && !FFilling) FTree.SetExpanded(*row, true);
    });
    connect(DisplayTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* Item) {
        if (TDisplayRow* row = FTree.RowOf(PopupDisplayOf(Item)); row && !FFilling) FTree.SetExpanded(*row, false);
    });
    connect(DisplayTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item, QTreeWidgetItem*) {
        // Clearing the tree changes the current item too. Without the test Refill would lose the
        // selection it is about to restore.
        if (!FFilling) FTree.Select(FTree.RowOf(PopupDisplayOf(Item)));
    });
}

TDisplaysPopupForm::~TDisplaysPopupForm() {
    FDestroying = true;
    // From here on a display being freed can no longer queue a rebuild on a window that is being
    // taken down.
    FTree.OnDisplayGone = nullptr;
}

void TDisplaysPopupForm::SetMap(TDrawTarget* Value) {
    FTree.SetMap(Value);
    Refill();
}

// Rows first, then items: Refill only copies what FTree holds, and the old items refer to rows
// that UpdateAll has freed.
void TDisplaysPopupForm::UpdateAll() {
    if (FDestroying) return;
    FTree.UpdateAll();
    Refill();
}

void TDisplaysPopupForm::Update(TDisplay* Display) {
    FTree.Update(Display);
    Refill();
}

void TDisplaysPopupForm::UpdateScale() {
    FTree.UpdateScale();
    Refill();
}

// Walks all items depth first and returns the first match, null when the display is not shown.
QTreeWidgetItem* TDisplaysPopupForm::ItemOf(const TDisplay* Display) const {
    for (QTreeWidgetItemIterator it(DisplayTree); *it; ++it)
        if (PopupDisplayOf(*it) == Display) return *it;
    return nullptr;
}

// Replaces all items with new ones, so QTreeWidgetItem pointers from before are dead afterwards.
// Selection and expansion come from the rows, which is why they survive; the scroll position is
// not kept.
void TDisplaysPopupForm::Refill() {
    FFilling = true;
    DisplayTree->clear();
    QTreeWidgetItem* selected = nullptr;
    // A std::function rather than a plain lambda, because it has to call itself by name for the
    // children.
    const std::function<void(QTreeWidgetItem*, const std::vector<std::unique_ptr<TDisplayRow>>&)> add =
        [&](QTreeWidgetItem* Parent, const std::vector<std::unique_ptr<TDisplayRow>>& Rows) {
            for (const auto& row : Rows) {
                auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(DisplayTree);
                item->setData(0, PopupDisplayDisplayRole, QVariant::fromValue(reinterpret_cast<quintptr>(row->Display)));
                item->setText(0, QStr(row->Text));
                item->setData(0, Qt::UserRole, row->StateIndex);
                // Two 16-pixel pictures with a gap of 2: the state image covers x 0 to 15, the
                // display's picture 18 to 33. A state of -1, as without a map, leaves the left
                // part transparent, and the right picture keeps its place.
                QPixmap icon(34, 16);
                icon.fill(Qt::transparent);
                {
                    // The painter lives in its own block so that it has finished with the pixmap
                    // before the icon is made from it.
                    QPainter p(&icon);
                    if (row->StateIndex >= 0) p.drawPixmap(0, 0, DisplayStateImage(row->StateIndex));
                    const QIcon picture = DesignPictureIcon(row->Picture, 16);
                    if (!picture.isNull()) p.drawPixmap(18, 0, picture.pixmap(16, 16));
                }
                item->setIcon(0, QIcon(icon));
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
                if (row.get() == FTree.Selected()) selected = item;
                add(item, row->Children);
                item->setExpanded(row->Expanded);
            }
        };
    add(nullptr, FTree.Roots());
    // Starts from the top; with a selected row the view then moves only as far as needed to show
    // it.
    if (DisplayTree->topLevelItemCount() > 0) DisplayTree->scrollToItem(DisplayTree->topLevelItem(0));
    if (selected) {
        DisplayTree->setCurrentItem(selected);
        DisplayTree->scrollToItem(selected);
    }
    // Reset last, after setCurrentItem, so that restoring the selection is not taken for a user's
    // choice.
    FFilling = false;
}

void TDisplaysPopupForm::StateImageClick(QTreeWidgetItem* Item, Qt::MouseButton Button, const QPoint& Global) {
    if (!FTree.Map()) return;
    TDisplayRow* row = FTree.RowOf(PopupDisplayOf(Item));
    if (!row) return;
    // The menu commands act on FTree.Selected(), so the row must be selected before the menu
    // opens. popup returns at once and the command arrives later.
    FTree.Select(row);
    if (Button == Qt::LeftButton) {
        FTree.ToggleVisible(*row);
        Refill();
    } else if (Button == Qt::RightButton) {
        VisibilityPopup->popup(Global);
    }
}

// Runs each time the menu is about to show and sets the check marks from the selected display.
// Without a row, display or map they stay as they were.
void TDisplaysPopupForm::VisibilityPopupPopup() {
    TDisplayRow* row = FTree.Selected();
    TDisplay* d = row ? row->Display : nullptr;
    if (!d || !FTree.Map()) return;
    TPage* page = FTree.Map()->Page();
    // Asks for the visibility that fits what the page shows now, preview or not; without a page it
    // counts as not previewing.
    VisibleItem->setChecked(d->GetVisible(page && page->Previewing()));
    ConditionalItem->setChecked(row->StateIndex == dsiShownScaleConditional);
}

}  // namespace tarvik
