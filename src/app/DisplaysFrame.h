// The map window's "Displays" page: the displays of the active view as a tree with an eye per
// row, where the user switches displays on and off, reorders and groups them by dragging and
// reaches their commands through a menu. The rows and commands live in TDisplayTree; this
// frame shows them and turns clicks, drags and menu choices into its calls.
#pragma once

#include "app/DisplayTree.h"

#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <QWidget>

class QMenu;
class QAction;
class QTreeWidgetItem;

namespace tarvik {

class TDisplaysFrame;

// Where a press or drop fell on a row.
enum class TDisplayHit { Nowhere, OnStateIcon, OnIcon, OnLabel, OnRow };

class TDisplayTreeWidget : public QTreeWidget {
public:
    TDisplayTreeWidget(TDisplaysFrame& Frame, QWidget* Parent);
    // The row under P (viewport coordinates) and what part of it.
    TDisplayRow* RowAt(const QPoint& P, TDisplayHit& Hit) const;
    QTreeWidgetItem* ItemOf(const TDisplayRow* Row) const;
    // Closes an open in-place editor without taking its text: the rows it belongs to are about
    // to be shown anew.
    void EndEditing();

protected:
    bool edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void startDrag(Qt::DropActions Actions) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;

private:
    TDisplaysFrame& FFrame;
    QPersistentModelIndex FEdited;
};

class TDisplaysFrame : public QWidget {
public:
    explicit TDisplaysFrame(QWidget* Parent = nullptr);
    ~TDisplaysFrame() override;

    TDrawTarget* Map() const { return FTree.Map(); }
    void SetMap(TDrawTarget* Value) { FTree.SetMap(Value); }
    void UpdateAll() { FTree.UpdateAll(); }
    void Update(TDisplay* Display) { FTree.Update(Display); }
    void UpdateScale() { FTree.UpdateScale(); }
    // Marks the rows of displays whose last draw failed (red, the error as the tip).
    void ShowDrawErrors();
    void UpdateExpanded();
    // Runs when the frame ends a docking operation: the frame then sits in another parent, so
    // the groups the displays keep open are opened again. Moving the frame to another parent
    // counts as docking.
    void EndDock();

    TDisplayTree& Tree() { return FTree; }
    TDisplayTreeWidget* DisplayTree() const { return FWidget; }
    QMenu* DisplayPopupMenu() const { return FDisplayPopupMenu; }
    QMenu* VisibilityPopup() const { return FVisibilityPopup; }
    // The press on the tree as the user makes it (viewport coordinates).
    void DisplayTreeMouseDown(Qt::MouseButton Button, const QPoint& At);
    // Whether a drop at At (viewport coordinates) is taken, and the drop there: on a row's
    // label or icon as a child, elsewhere on the row beside it.
    bool DisplayTreeDragOver(const QPoint& At) const;
    void DisplayTreeDragDrop(const QPoint& At);
    // Refills the view from the rows.
    void FillTree();
    // Whether the page holding the frame shows.
    bool PageShowing() const;

protected:
    bool event(QEvent* Event) override;

private:
    friend class TDisplayTreeWidget;
    void AddItems(QTreeWidgetItem* Parent, const std::vector<std::unique_ptr<TDisplayRow>>& Rows);
    void ShowItem(QTreeWidgetItem* Item, const TDisplayRow& Row);
    void ShowDrawError(QTreeWidgetItem* Item, const TDisplayRow& Row);
    void DisplayPopupMenuPopup();
    void VisibilityPopupPopup();
    void DragTimerTimer(TObject* Sender);
    void Rebuilt(TDisplay* Top, TDisplay* Edit);
    QAction* AddAction(QMenu* Menu, const char* Name, const char* Caption, void (TDisplayTree::*Command)());

    TDisplayTree FTree;
    TDisplayTreeWidget* FWidget = nullptr;
    QMenu* FDisplayPopupMenu = nullptr;
    QMenu* FVisibilityPopup = nullptr;
    QMenu* FRegenerateItem = nullptr;
    bool FFilling = false;
    // Inside a signal the view sends about one of its items (an edit being applied): the view
    // is refilled only once that signal has returned.
    bool FInItemSignal = false;
    bool FFillPending = false;
    bool FDestroying = false;
};

// The state image of a row (index into the display state pictures), 16 x 16.
QPixmap DisplayStateImage(int32_t Index);

}  // namespace tarvik
