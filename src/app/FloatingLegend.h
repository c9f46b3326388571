// The floating legend and displays windows: outside the map window, a picture of the legend of
// a map's active view and the tree of its displays with their visibility. Each is a new window
// per request, shown without waiting; the legend is freed when it is closed.
#pragma once

#include "app/FloatingDisplays.h"
#include "app/ToolWindows.h"

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TDrawTarget;

class TPopupLegendForm : public TDockableForm {
public:
    explicit TPopupLegendForm(QWidget* Owner = nullptr);
    TDrawTarget* DrawTarget() const { return FDrawTarget; }
    // Stores the target and draws its legend.
    void SetDrawTarget(TDrawTarget* Value);
    // Draws the legend of the target's active view (cleared without one) while the window shows.
    void Update();
    QScrollArea* ScrollBox1;
    QLabel* LegendImage;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    TDrawTarget* FDrawTarget = nullptr;
    bool FDestroying = false;
};

class TDisplaysPopupForm : public QWidget {
public:
    explicit TDisplaysPopupForm(QWidget* Owner = nullptr);
    ~TDisplaysPopupForm() override;
    TDrawTarget* Map() const { return FTree.Map(); }
    void SetMap(TDrawTarget* Value);
    void UpdateAll();
    void Update(TDisplay* Display);
    void UpdateScale();
    TDisplaysPopupTree& Tree() { return FTree; }
    QTreeWidget* DisplayTree;
    QMenu* VisibilityPopup;
    QAction* VisibleItem;
    QAction* ConditionalItem;
    QAction* ShowallItem;
    QAction* HideallItem;
    QTimer* DragTimer;
    // The tree item of a row.
    QTreeWidgetItem* ItemOf(const TDisplay* Display) const;
    // A press on a row's state image: the left button toggles it, the right one opens the
    // visibility menu at Global.
    void StateImageClick(QTreeWidgetItem* Item, Qt::MouseButton Button, const QPoint& Global);

private:
    void Refill();
    void VisibilityPopupPopup();
    TDisplaysPopupTree FTree;
    bool FDestroying = false;
    bool FFilling = false;
};

}  // namespace tarvik
