// The stored-script tree: lazy loading, the remembered selection per database, and the
// operations that rewrite "sqlscripts" (delete, duplicate, drag and drop, copy between
// databases), checked against the rows left in the table.
#include "data/SQLiteConnection.h"
#include "dbmanager/ScriptTree.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Runs one TScriptTree over two databases and compares the nodes it shows with the rows in
// sqlscripts. SetUp gives A a branch four levels deep under Roads and B a single script, then
// loads A; a test changes database by setting SQLConnection and calling LoadScripts again.
// Deleting, duplicating and adding a sub-script work on the selected node, so the tests select
// before they call. Rows renders the table and Captions the tree, both as one line of text.
class ScriptTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        A = Open("a.db");
        B = Open("b.db");
        // A: Roads(1) / [Clean(2) / [Nodes(5) / [Deep(6)]], Split(3)], Parcels(4), Water(7)
        A->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Description, Action) VALUES "
                   "(1, 0, 0, 'Roads', 'SELECT 1', 'all roads', 1), (2, 1, 0, 'Clean', 'SELECT 2', '', 0), "
                   "(3, 1, 1, 'Split', 'SELECT 3', NULL, 0), (4, 0, 1, 'Parcels', 'SELECT 4', NULL, 3), "
                   "(5, 2, 0, 'Nodes', 'SELECT 5', NULL, 0), (6, 5, 0, 'Deep', 'SELECT 6', NULL, 0), "
                   "(7, 0, 2, 'Water', 'SELECT 7', NULL, 0)");
        B->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title) VALUES (1, 0, 0, 'Other')");
        Tree.SQLConnection = A.get();
        Tree.LoadScripts();
    }
    void TearDown() override {
        A->Disconnect();
        B->Disconnect();
    }
    std::unique_ptr<TTarvikSQLite> Open(const std::string& Name) {
        auto db = std::make_unique<TTarvikSQLite>(nullptr);
        db->ConnectionString = Dir.Path(Name);
        db->Connect();
        return db;
    }
    // "Title:Ordinal" of the children of ParentId in ordinal order.
    static std::string Rows(TSQLConnection& Db, int32_t ParentId) {
        std::string text;
        // ScriptId settles the order where two siblings share an ordinal, as they do after a
        // duplicate.
        auto cursor = Db.GetCursor("SELECT Title, Ordinal FROM sqlscripts WHERE ParentId=? ORDER BY Ordinal, ScriptId",
                                   {ParentId});
        while (cursor->Fetch()) text += (text.empty() ? "" : " ") + cursor->GetText(0) + ":" + cursor->GetText(1);
        return text;
    }
    // Shows loaded nodes only; a level not yet expanded appears as its placeholder, subitems.
    static std::string Captions(const TScriptTreeNode& Node) {
        std::string text;
        for (const auto& c : Node.Children) text += (text.empty() ? "" : " ") + c->Caption;
        return text;
    }

    TScratchFolder Dir{"script-tree"};
    std::unique_ptr<TTarvikSQLite> A, B;
    // Declared last and so destroyed first, before the connections it points to.
    TScriptTree Tree;
};

TEST_F(ScriptTreeTest, ChildrenAreLoadedWhenExpandedAndTheSelectionComesBack) {
    ASSERT_EQ(Captions(Tree.Root), "Roads Parcels Water");
    TScriptTreeNode& roads = *Tree.Root.Children[0];
    // Roads has two sub-scripts but shows a single placeholder until it is expanded; Parcels has
    // none and so gets no placeholder.
    ASSERT_EQ(roads.Children.size(), 1u);
    EXPECT_TRUE(roads.Children[0]->Placeholder);
    EXPECT_EQ(roads.Children[0]->Caption, "subitems");
    EXPECT_TRUE(Tree.Root.Children[1]->Children.empty());

    // Levels have to be opened from the top down, since the nodes of a level exist only after its
    // parent has been expanded.
    Tree.Expand(roads);
    EXPECT_EQ(Captions(roads), "Clean Split");
    Tree.Expand(*roads.Children[0]);
    Tree.Expand(*roads.Children[0]->Children[0]);
    Tree.Select(roads.Children[0]->Children[0]->Children[0].get());  // Deep, four levels down

    // Loading B replaces the nodes under Root, so the reference roads is not used from here on.
    Tree.SQLConnection = B.get();
    Tree.LoadScripts();
    EXPECT_EQ(Captions(Tree.Root), "Other");
    EXPECT_EQ(Tree.Selected, nullptr);

    Tree.SQLConnection = A.get();
    Tree.LoadScripts();
    // Deep lies below three closed levels, so restoring it means expanding Roads, Clean and Nodes
    // again on the way down.
    ASSERT_NE(Tree.Selected, nullptr);
    EXPECT_EQ(Tree.Selected->ScriptId, 6);
    EXPECT_EQ(Tree.Selected->Parent->Caption, "Nodes");
    EXPECT_TRUE(Tree.Selected->Parent->Expanded);
    EXPECT_TRUE(Tree.Root.Children[0]->Expanded);
    // The siblings on the path keep their placeholders.
    EXPECT_EQ(Captions(*Tree.Root.Children[0]), "Clean Split");
}

// Only Roads is expanded, so Nodes and Deep have no nodes in the tree, yet their rows must go too:
// five of the seven rows disappear. Parcels moves from ordinal 1 to 0 and Water from 2 to 1.
TEST_F(ScriptTreeTest, DeleteRenumbersTheSiblingsAndRemovesTheWholeBranch) {
    Tree.Expand(*Tree.Root.Children[0]);
    Tree.Select(Tree.Root.Children[0].get());  // Roads with Clean / Nodes / Deep and Split
    Tree.DeleteScript();
    EXPECT_EQ(Rows(*A, 0), "Parcels:0 Water:1");
    int64_t left = -1;
    A->SelectInt64("SELECT count(*) FROM sqlscripts", left);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(Captions(Tree.Root), "Parcels Water");
    EXPECT_EQ(Tree.Selected, nullptr);
}

// The branch is copied from the table, as Roads is still closed here: 7 rows and 5 copies make 12.
// The tree shows the new node last, although its ordinal in the table is 1.
TEST_F(ScriptTreeTest, DuplicateCopiesTheBranchBesideTheSource) {
    Tree.Select(Tree.Root.Children[0].get());
    TScriptTreeNode* copy = Tree.DuplicateScript();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Tree.Selected, copy);
    EXPECT_EQ(Captions(Tree.Root), "Roads Parcels Water Roads");
    int64_t rows = -1;
    A->SelectInt64("SELECT count(*) FROM sqlscripts", rows);
    EXPECT_EQ(rows, 12);  // Roads, Clean, Nodes, Deep, Split copied
    EXPECT_EQ(Rows(*A, copy->ScriptId), "Clean:0 Split:1");
    // The copy sits one ordinal after its source, sharing it with the next sibling for now.
    EXPECT_EQ(Rows(*A, 0), "Roads:0 Parcels:1 Roads:1 Water:2");
    auto cursor = A->GetCursor("SELECT Description, Action, Schedule FROM sqlscripts WHERE ScriptId=?", {copy->ScriptId});
    ASSERT_TRUE(cursor->Fetch());
    EXPECT_EQ(cursor->GetText(0), "all roads");
    EXPECT_EQ(cursor->GetInteger(1), 1);
    EXPECT_TRUE(cursor->IsNull(2));
}

// Each case starts from the same arrangement, drops one script and compares both levels of the
// table. A drop on a caption makes the script a child of the target, while a drop on the row
// concerns the target's own level.
TEST_F(ScriptTreeTest, DropRules) {
    struct TCase {
        const char* Name;
        int32_t Dragged;
        int32_t Target;  // 0: below every item
        bool OnCaption;
        const char* TopLevel;
        const char* UnderRoads;
    };
    // Among siblings the dragged script takes the target's position, and those between close up:
    // Roads on Parcels gives Parcels 0, Roads 1, and Water on Parcels gives Water 1, Parcels 2.
    // Coming from another level it goes to the end instead, so Parcels dropped on Split gets
    // ordinal 2 after Split, not Split's 1. Without a target it becomes the last of its own level,
    // as Clean does after Split.
    const TCase cases[] = {
        {"onto a caption: last child", 7, 1, true, "Roads:0 Parcels:1", "Clean:0 Split:1 Water:2"},
        {"down among siblings", 1, 4, false, "Parcels:0 Roads:1 Water:2", "Clean:0 Split:1"},
        {"up among siblings", 7, 4, false, "Roads:0 Water:1 Parcels:2", "Clean:0 Split:1"},
        {"onto a row of another level", 4, 3, false, "Roads:0 Water:1", "Clean:0 Split:1 Parcels:2"},
        {"out to the top level", 2, 4, false, "Roads:0 Parcels:1 Water:2 Clean:3", "Split:0"},
        {"below the items", 2, 0, false, "Roads:0 Parcels:1 Water:2", "Split:0 Clean:1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Puts back the parent and ordinal of the five scripts the cases can change. This goes
        // past the tree, which therefore has to be loaded again before the next drop.
        A->Execute("UPDATE sqlscripts SET ParentId=0, Ordinal=0 WHERE ScriptId=1");
        A->Execute("UPDATE sqlscripts SET ParentId=1, Ordinal=0 WHERE ScriptId=2");
        A->Execute("UPDATE sqlscripts SET ParentId=1, Ordinal=1 WHERE ScriptId=3");
        A->Execute("UPDATE sqlscripts SET ParentId=0, Ordinal=1 WHERE ScriptId=4");
        A->Execute("UPDATE sqlscripts SET ParentId=0, Ordinal=2 WHERE ScriptId=7");
        Tree.LoadScripts();
        // Clean and Split need nodes of their own before FindNode can return them as dragged
        // script or target.
        Tree.Expand(*Tree.Root.Children[0]);
        TScriptTreeNode* dragged = Tree.FindNode(c.Dragged);
        ASSERT_NE(dragged, nullptr);
        Tree.Select(dragged);
        Tree.DropScript(*dragged, c.Target ? Tree.FindNode(c.Target) : nullptr, c.OnCaption);
        EXPECT_EQ(Rows(*A, 0), c.TopLevel);
        EXPECT_EQ(Rows(*A, 1), c.UnderRoads);
        // The tree shows what the table holds.
        std::string shown;
        // Index is the position among the siblings, so equality with the table text also shows
        // that the ordinals run from 0 without gaps.
        for (const auto& n : Tree.Root.Children)
            shown += (shown.empty() ? "" : " ") + n->Caption + ":" + std::to_string(n->Index());
        EXPECT_EQ(shown, c.TopLevel);
    }
}

TEST_F(ScriptTreeTest, CopyToAnotherDatabaseGoesAfterItsLastScript) {
    // A plain connection, not a project one, so the test creates the script table by hand.
    TSQLiteConnection empty(nullptr);
    empty.ConnectionString = Dir.Path("empty.db");
    empty.Connect();
    empty.Execute("CREATE TABLE sqlscripts (ScriptId INTEGER PRIMARY KEY, ParentId INTEGER, Ordinal INTEGER, Title "
                  "TEXT, Description TEXT, SQL TEXT, SuperUser BOOLEAN, Public BOOLEAN, Logged BOOLEAN, Action "
                  "INTEGER, FileName TEXT, Schedule TEXT)");
    // Gives the source a schedule, so that the count of 0 below proves the copy leaves it behind.
    A->Execute("UPDATE sqlscripts SET Schedule='{\"Interval\":60}' WHERE ScriptId=1");
    // Returns the id of the new top script, under which the copied sub-scripts hang.
    const int32_t first = CopyScriptToDatabase(*A, empty, 1);
    EXPECT_GT(first, 0);
    EXPECT_EQ(Rows(empty, 0), "Roads:0");
    EXPECT_EQ(Rows(empty, first), "Clean:0 Split:1");
    int64_t scheduled = -1;
    empty.SelectInt64("SELECT count(*) FROM sqlscripts WHERE Schedule IS NOT NULL", scheduled);
    EXPECT_EQ(scheduled, 0);

    // Into a database whose only script has ordinal 0: after it, not beside it.
    EXPECT_GT(CopyScriptToDatabase(*A, *B, 4), 0);
    EXPECT_EQ(Rows(*B, 0), "Other:0 Parcels:1");
    // An unknown source id gives 0 and adds no row.
    EXPECT_EQ(CopyScriptToDatabase(*A, *B, 99), 0);
    EXPECT_EQ(Rows(*B, 0), "Other:0 Parcels:1");
    // This connection is local to the test, and TearDown closes only A and B.
    empty.Disconnect();
}

// NewScript adds at the top level. NewSubScript adds below the selected Roads, with ordinal 2
// after 0 and 1; Roads was closed until then, and its placeholder has to give way to all three
// real nodes.
TEST_F(ScriptTreeTest, NewScriptsGoToTheEnd) {
    Tree.NewScript();
    EXPECT_EQ(Captions(Tree.Root), "Roads Parcels Water New script");
    Tree.Select(Tree.Root.Children[0].get());
    TScriptTreeNode* sub = Tree.NewSubScript();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Rows(*A, 1), "Clean:0 Split:1 New script:2");
    EXPECT_EQ(Captions(*Tree.Root.Children[0]), "Clean Split New script");
}

}  // namespace
}  // namespace tarvik
