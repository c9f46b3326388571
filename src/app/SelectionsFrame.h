// The map window's "Selection" page: how many entities are selected per project, feature
// class and sub-class, and the commands that drop the selected entities of the chosen rows
// ("Unselect") or of all the others ("Unselect others").
#pragma once

#include "app/SelectionSummary.h"

#include <QWidget>

class QComboBox;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TDrawTarget;

class TSelectionsFrame : public QWidget {
public:
    explicit TSelectionsFrame(QWidget* Parent = nullptr);
    ~TSelectionsFrame() override;

    TDrawTarget* Map() const { return FDrawTarget; }
    void SetMap(TDrawTarget* Value);
    // Rebuilds the summary and the tree while the page shows.
    void Update();
    void Unselect(bool Others);

    const TSelectionSummary& Summary() const { return FSummary; }
    QComboBox* SelectionCombo() const { return FSelectionCombo; }
    QTreeWidget* SelectionsTree() const { return FSelectionsTree; }
    QMenu* PopupMenu1() const { return FPopupMenu; }
    // The release of the right button over the tree (viewport coordinates).
    void SelectionsTreeMouseUp(Qt::MouseButton Button, const QPoint& At);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void AddRows(QTreeWidgetItem* Parent, const TSelectionNode& Node);

    TDrawTarget* FDrawTarget = nullptr;
    TSelectionSummary FSummary;
    QComboBox* FSelectionCombo = nullptr;
    QTreeWidget* FSelectionsTree = nullptr;
    QMenu* FPopupMenu = nullptr;
    bool FDestroying = false;
};

}  // namespace tarvik
