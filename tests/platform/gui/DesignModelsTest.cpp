// The Qt model over the toolkit-free design tree, as the item views use it.
#include "platform/gui/DesignModels.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>

namespace tarvik {
namespace {

// The rows Qt can reach below Index, counted through the model as a view walks it.
int ReachableRows(const QAbstractItemModel& Model, const QModelIndex& Index) {
    int rows = 0;
    for (int r = 0; r < Model.rowCount(Index); ++r) rows += 1 + ReachableRows(Model, Model.index(r, 0, Index));
    return rows;
}

// A moved node comes back with the rows below it. Inside an update bracket it waits, with its
// subtree, until the bracket closes before Qt hears of it; until then no index of it or below it
// is handed out, and an index Qt kept from before follows the node's removal instead of
// pointing at a freed node.
TEST(DesignTreeModel, AMovedNodeKeepsItsRowsAndNothingBelowAnUnannouncedRowGetsAnIndex) {
    TTreeView view;
    TQtTreeModel model(view);
    TTreeNode* a = view.AddChild(nullptr, "A");
    TTreeNode* b = view.AddChild(nullptr, "B");
    TTreeNode* child = view.AddChild(a, "child");
    TTreeNode* grandchild = view.AddChild(child, "grandchild");

    a->MoveTo(b, TNodeAttachMode::AddChild);
    EXPECT_EQ(ReachableRows(model, {}), 4);
    ASSERT_TRUE(model.IndexOf(grandchild).isValid());
    EXPECT_EQ(model.parent(model.IndexOf(grandchild)), model.IndexOf(child));
    view.AddChild(a, "second");  // Qt hears a row after the one it knows
    EXPECT_EQ(model.rowCount(model.IndexOf(a)), 2);
    const QPersistentModelIndex before(model.IndexOf(grandchild));

    view.BeginUpdate();
    TTreeNode* c = view.AddChild(nullptr, "C");
    a->MoveTo(c, TNodeAttachMode::AddChild);
    EXPECT_FALSE(before.isValid()) << "the move took the row away";
    for (TTreeNode* unannounced : {c, a, child, grandchild})
        EXPECT_FALSE(model.IndexOf(unannounced).isValid()) << unannounced->Text();
    c->Delete();
    view.EndUpdate();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(ReachableRows(model, {}), 1);
}

// Rows appended below a moved node are announced once the node's new place is, whatever the
// order the bracket met them in: Qt never hears of rows under a parent it cannot reach, which
// it would take for rows at the top and shift what it keeps there.
TEST(DesignTreeModel, RowsBelowAMovedNodeWaitForItsNewPlace) {
    TTreeView view;
    TQtTreeModel model(view);
    TTreeNode* a = view.AddChild(nullptr, "A");
    TTreeNode* b = view.AddChild(nullptr, "B");
    TTreeNode* child = view.AddChild(a, "child");
    const QPersistentModelIndex keptB(model.IndexOf(b));

    view.BeginUpdate();
    view.AddChild(child, "late");
    TTreeNode* c = view.AddChild(b, "C");
    a->MoveTo(c, TNodeAttachMode::AddChild);
    view.EndUpdate();
    EXPECT_EQ(QModelIndex(keptB), model.IndexOf(b));
    EXPECT_EQ(ReachableRows(model, {}), view.TotalCount());
}

}  // namespace
}  // namespace tarvik
