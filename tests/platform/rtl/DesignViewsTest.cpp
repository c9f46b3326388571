// The toolkit-free tree and list views: what a listening toolkit hears (rows announced in order,
// appended rows of an update bracket in one block per parent), rows and moves, and popups as
// data.
#include "platform/rtl/DesignViews.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Records what it hears as "+parent:first-last", "-parent:first-last" and checks on every
// announcement that the rows it knows are the rows the view has.
class TRecordingTreeListener : public TTreeViewListener {
public:
    std::vector<std::string> Heard;
    // The node without a parent is the tree's own root, so top-level rows are recorded under
    // "root", as they also are when Node is null.
    std::string Name(TTreeNode* Node) const { return Node && Node->Parent() ? Node->Text() : "root"; }
    void BeginInsertNodes(TTreeNode* Parent, int First, int Last) override {
        // First may equal the known count (an append) or lie below it (a row put between others).
        // Anything higher would leave a gap of rows the listener was never told about.
        EXPECT_LE(First, Parent->KnownCount()) << "rows are announced in order";
        Heard.push_back("+" + Name(Parent) + ":" + std::to_string(First) + "-" + std::to_string(Last));
    }
    void EndInsertNodes() override {}
    void BeginRemoveNodes(TTreeNode* Parent, int First, int Last) override {
        // Row numbers in a removal only mean the same to both sides if the listener already knows
        // each row under that parent, so pending rows have to be announced before this call.
        EXPECT_EQ(Parent->KnownCount(), Parent->Count()) << "nothing pending under a parent that loses a row";
        Heard.push_back("-" + Name(Parent) + ":" + std::to_string(First) + "-" + std::to_string(Last));
    }
    void EndRemoveNodes() override {}
    void NodeChanged(TTreeNode* Node) override { Heard.push_back("~" + Node->Text()); }
    // Expansion and selection leave no trace in Heard, so the exact comparisons in the tests only
    // have to account for rows, text changes and edits.
    void NodeExpanded(TTreeNode*, bool) override {}
    void NodeSelected(TTreeNode*) override {}
    void EditNode(TTreeNode* Node) override { Heard.push_back("edit " + Node->Text()); }
};

// Reads the rows in order and checks on the way that each node's Index() matches its position, so
// every comparison of texts also verifies the numbering after inserts, moves and sorts.
std::vector<std::string> Texts(TTreeNode* Parent) {
    std::vector<std::string> texts;
    for (int i = 0; i < Parent->Count(); ++i) {
        texts.push_back(Parent->Item(i)->Text());
        EXPECT_EQ(Parent->Item(i)->Index(), i);
    }
    return texts;
}

TEST(DesignTreeView, AppendsInsideABracketAreAnnouncedOncePerParent) {
    TTreeView tree;
    TRecordingTreeListener heard;
    tree.SetListener(&heard);
    TTreeNode* a = tree.AddChild(nullptr, "A");
    TTreeNode* b = tree.AddChild(nullptr, "B");
    tree.BeginUpdate();
    // The thousand rows stay pending under A and come out as the single block "+A:0-999".
    for (int i = 0; i < 1000; ++i) tree.AddChild(a, "a" + std::to_string(i));
    tree.AddChild(b, "b0");
    tree.BeginUpdate();  // nested brackets announce when the outermost closes
    tree.AddChild(b, "b1");
    tree.EndUpdate();
    // The inner EndUpdate has run but the outer bracket is still open, so nothing under A is known
    // yet.
    EXPECT_EQ(a->KnownCount(), 0);
    tree.EndUpdate();
    // The two top-level rows were added outside a bracket and were heard one at a time. The
    // pending blocks follow in the order A, B.
    EXPECT_EQ(heard.Heard, (std::vector<std::string>{"+root:0-0", "+root:1-1", "+A:0-999", "+B:0-1"}));
    EXPECT_EQ(a->KnownCount(), 1000);

    // A removal or an insertion between rows first announces what is pending there.
    heard.Heard.clear();
    tree.BeginUpdate();
    tree.AddChild(b, "b2");
    // B holds b0 and b1 as known rows and b2 as pending. The insertion first brings out b2 as
    // "+B:2-2", then itself as "+B:0-0". That leaves b0 at index 1, which the next line deletes as
    // "-B:1-1".
    tree.Insert(b->Item(0), "first");
    b->Item(1)->Delete();
    // Pending again after the flush above; with three rows left under B it gets index 3 and is
    // heard when the bracket closes.
    tree.AddChild(b, "b3");
    a->DeleteChildren();
    tree.EndUpdate();
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"first", "b1", "b2", "b3"}));
    // Must be an ASSERT: the next check forms begin() + 3, which needs that many entries. The
    // entries between the first three and the last, from emptying A, are not pinned down.
    ASSERT_GE(heard.Heard.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(heard.Heard.begin(), heard.Heard.begin() + 3)),
              (std::vector<std::string>{"+B:2-2", "+B:0-0", "-B:1-1"}));
    EXPECT_EQ(heard.Heard.back(), "+B:3-3");
    EXPECT_EQ(a->Count(), 0);
}

// A parent whose pending rows were announced before its bracket ends may still go: the end of
// the bracket meets nothing of it.
TEST(DesignTreeView, AParentThatGoesInsideABracketIsNotAnnouncedAtItsEnd) {
    TTreeView tree;
    TRecordingTreeListener heard;
    tree.SetListener(&heard);
    TTreeNode* a = tree.AddChild(nullptr, "A");
    TTreeNode* first = tree.AddChild(a, "first");
    tree.BeginUpdate();
    tree.AddChild(a, "appended");
    tree.Insert(first, "inserted");  // announces what is pending under A
    // A is the only top-level row here, so B takes index 0 after it and the last thing heard is
    // "+root:0-0".
    a->Delete();
    tree.AddChild(nullptr, "B");
    tree.EndUpdate();
    EXPECT_EQ(heard.Heard.back(), "+root:0-0");
    EXPECT_EQ(tree.TotalCount(), 1);
}

TEST(DesignTreeView, MovesKeepTheNodeAndDeletionsNotifyChildrenFirst) {
    std::vector<std::string> deleted;  // outlives the tree, which reports its last nodes too
    TTreeView tree;
    tree.OnDeletion = [&deleted](TTreeNode* Node) { deleted.push_back(Node->Text()); };
    TTreeNode* views = tree.AddChild(nullptr, "Views");
    TTreeNode* main = tree.AddChild(views, "Main");
    TTreeNode* second = tree.AddChild(views, "Second");
    TTreeNode* roads = tree.AddChild(main, "Roads");
    TTreeNode* styles = tree.AddChild(nullptr, "Styles");

    main->MoveTo(second, TNodeAttachMode::Add);  // after the last sibling
    EXPECT_EQ(Texts(views), (std::vector<std::string>{"Second", "Main"}));
    main->MoveTo(second, TNodeAttachMode::Insert);  // before the sibling
    EXPECT_EQ(Texts(views), (std::vector<std::string>{"Main", "Second"}));
    // Roads travels along as a child of Main. A move is not a deletion, so OnDeletion stays silent
    // for both nodes.
    main->MoveTo(styles, TNodeAttachMode::AddChild);
    EXPECT_EQ(main->Parent(), styles);
    EXPECT_EQ(roads->Parent(), main);
    main->MoveTo(roads, TNodeAttachMode::AddChild);  // never below itself
    EXPECT_EQ(main->Parent(), styles);
    EXPECT_TRUE(deleted.empty());

    // The toolkit knew the rows below the moved node: changes there go on from them.
    TRecordingTreeListener heard;
    tree.SetListener(&heard);
    // Roads was added before there was a listener and still counts as known, so this row is
    // announced as "+Main:1-1" and not from 0.
    tree.AddChild(main, "Rivers");
    tree.BeginUpdate();
    // Lakes is still pending when its parent moves. The move is heard as a removal under Styles
    // and an insertion after Second under Views; Lakes follows as "+Main:2-2", once Main is in its
    // new place.
    tree.AddChild(main, "Lakes");
    main->MoveTo(views, TNodeAttachMode::AddChild);
    tree.EndUpdate();
    EXPECT_EQ(Texts(main), (std::vector<std::string>{"Roads", "Rivers", "Lakes"}));
    EXPECT_EQ(main->KnownCount(), 3);
    EXPECT_EQ(heard.Heard, (std::vector<std::string>{"+Main:1-1", "-Styles:0-0", "+Views:1-1", "+Main:2-2"}));
    tree.SetListener(nullptr);
    main->MoveTo(styles, TNodeAttachMode::AddChild);

    tree.SetSelected(roads);
    // The selected node lies two levels below the deleted one, and the selection must still be
    // cleared. Deletions are reported from the leaves up, siblings in row order, and only Views
    // and Second remain.
    styles->Delete();
    EXPECT_EQ(deleted, (std::vector<std::string>{"Roads", "Rivers", "Lakes", "Main", "Styles"}));
    EXPECT_EQ(tree.Selected(), nullptr);
    EXPECT_EQ(tree.TotalCount(), 2);
}

TEST(DesignTreeView, ExpandingRunsTheEventOnceAndEditsGoThroughOnEdited) {
    TTreeView tree;
    TRecordingTreeListener heard;
    tree.SetListener(&heard);
    int expanding = 0;
    // Runs while the node is being expanded and swaps its children for fresh ones. Since it
    // empties the node first, a second run still leaves a single "loaded" row.
    tree.OnExpanding = [&](TTreeNode* Node) {
        ++expanding;
        Node->DeleteChildren();
        tree.AddChild(Node, "loaded");
    };
    TTreeNode* node = tree.AddChild(nullptr, "Classes");
    tree.AddChild(node, "none");
    node->Expand(false);
    node->Collapse();
    node->Expand(false);
    EXPECT_EQ(expanding, 2);  // once per collapsed state; the objects keep their own once-only flag
    EXPECT_EQ(Texts(node), (std::vector<std::string>{"loaded"}));

    // The handler stores the text itself. EndEdit must not write the raw "Roads" over it
    // afterwards, which is why the node is expected to read "[Roads]".
    tree.OnEdited = [](TTreeNode* Node, std::string& Text) { Node->SetText("[" + Text + "]"); };
    // The node stays the editing node until EndEdit is called for it.
    node->EditText();
    EXPECT_EQ(tree.EditingNode(), node);
    tree.EndEdit(node, "Roads");
    EXPECT_EQ(node->Text(), "[Roads]");
    EXPECT_EQ(tree.EditingNode(), nullptr);
    EXPECT_EQ(heard.Heard.back(), "~[Roads]");
}

// The list counterpart of the tree recorder. A list has no parents, so an entry is only the sign
// and the range, such as "+0-2".
class TRecordingListListener : public TListViewListener {
public:
    std::vector<std::string> Heard;
    void BeginInsertItems(int First, int Last) override {
        Heard.push_back("+" + std::to_string(First) + "-" + std::to_string(Last));
    }
    void EndInsertItems() override {}
    void BeginRemoveItems(int First, int Last) override {
        Heard.push_back("-" + std::to_string(First) + "-" + std::to_string(Last));
    }
    void EndRemoveItems() override {}
    void ItemChanged(TListItem* Item) override { Heard.push_back("~" + Item->Caption()); }
    void ItemSelected(TListItem*, bool) override {}
    void EditItem(TListItem*) override {}
};

TEST(DesignViewSorting, RowsKeepTheirNodesAndTheToolkitHearsTheKnownRowsLeaveAndReturn) {
    auto byText = [](const TTreeNode* A, const TTreeNode* B) { return A->Text() < B->Text(); };
    struct TCase {
        // Known rows are added before the bracket, Pending ones inside it, and Heard covers the
        // sort alone. With no known rows the sort is silent, because the listener has nothing to
        // reorder; the rows are announced in sorted order when the bracket ends.
        std::vector<std::string> Known, Pending, Sorted;
        std::vector<std::string> Heard;
    } cases[] = {
        {{"c", "a", "b"}, {}, {"a", "b", "c"}, {"-root:0-2", "+root:0-2"}},
        // Rows still pending in a bracket are announced before the known ones leave.
        {{"b"}, {"a"}, {"a", "b"}, {"+root:1-1", "-root:0-1", "+root:0-1"}},
        {{}, {"b", "a"}, {"a", "b"}, {}},
        // Nothing moves, nothing is heard; equal texts keep their order.
        {{"a", "b", "b"}, {}, {"a", "b", "b"}, {}},
    };
    for (const TCase& c : cases) {
        TTreeView tree;
        TRecordingTreeListener heard;
        tree.SetListener(&heard);
        std::vector<TTreeNode*> made;
        for (const std::string& t : c.Known) made.push_back(tree.AddChild(nullptr, t));
        tree.BeginUpdate();
        for (const std::string& t : c.Pending) made.push_back(tree.AddChild(nullptr, t));
        // A child under the first row made shows that sorting moves the nodes themselves, with
        // what hangs below them, and does not just exchange texts. Each case has at least one row,
        // so front() is valid.
        TTreeNode* child = tree.AddChild(made.front(), "child");
        // Drops what was heard while building the rows, so that only the sort is compared.
        heard.Heard.clear();
        tree.Root()->SortChildren(byText);
        EXPECT_EQ(Texts(tree.Root()), c.Sorted);
        EXPECT_EQ(heard.Heard, c.Heard) << c.Sorted.front();
        EXPECT_EQ(child->Parent(), made.front());
        tree.EndUpdate();
        // Closing the bracket must leave nothing pending, whether the sort already announced the
        // rows or not.
        EXPECT_EQ(tree.Root()->KnownCount(), tree.Root()->Count());
    }

    TListView list;
    TRecordingListListener listHeard;
    list.SetListener(&listHeard);
    for (const char* caption : {"b", "c", "a"}) list.Add(caption);
    // Keeps the pointer to "c" at index 1; after the sort the same object has to be found at index
    // 2.
    TListItem* c = list.Item(1);
    listHeard.Heard.clear();
    list.Sort([](const TListItem* A, const TListItem* B) { return A->Caption() < B->Caption(); });
    EXPECT_EQ(list.Item(2), c);
    EXPECT_EQ(c->Index(), 2);
    EXPECT_EQ(listHeard.Heard, (std::vector<std::string>{"-0-2", "+0-2"}));
}

TEST(DesignListView, FillsInOneBlockAndNotifiesDeletions) {
    std::vector<std::string> deleted;
    TRecordingListListener heard;
    TListView list;
    list.SetListener(&heard);
    list.OnDeletion = [&deleted](TListItem* Item) { deleted.push_back(Item->Caption()); };
    list.BeginUpdate();
    list.SetAllocBy(3);
    for (const char* caption : {"Roads", "Rivers", "Towns"}) list.Add(caption);
    list.Item(1)->SetCaption("Streams");  // not announced yet: no change either
    list.EndUpdate();
    // Selecting a second item does not deselect the first, so both count in SelectedItems().
    list.Item(2)->SetSelected(true);
    list.Item(0)->SetSelected(true);
    EXPECT_EQ(list.Selected(), list.Item(0));
    EXPECT_EQ(list.SelectedItems().size(), 2u);
    // Towns moves up from index 2 to 1 and must be renumbered. The deletion reports the caption
    // "Streams", although that change was never announced.
    list.Item(1)->Delete();
    EXPECT_EQ(list.Item(1)->Index(), 1);
    // The two remaining rows leave in one block, "-0-1", while OnDeletion still runs for each
    // item, in row order.
    list.Clear();
    EXPECT_EQ(heard.Heard, (std::vector<std::string>{"+0-2", "-1-1", "-0-1"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"Streams", "Roads", "Towns"}));
}

TEST(DesignPopupMenu, EntriesCarryCommandsAndStates) {
    TPopupMenu popup;
    popup.Add(1, "Activate");
    popup.Add(2, "Save", false);
    popup.AddSeparator();
    TPopupEntry& tools = popup.AddSub("Tools");
    // The entry goes below Tools because its parent is passed, and Add returns the new entry so
    // that its state can be set directly.
    popup.Add(3, "Compress project file", true, &tools).Checked = true;
    popup.SetFirstDefault();
    EXPECT_TRUE(popup.Items()[0].Default);
    // Entries are looked up by command number, and the search also reaches into submenus, as
    // command 3 shows.
    EXPECT_FALSE(popup.Find(2)->Enabled);
    EXPECT_TRUE(popup.Find(3)->Checked);
    // A caption path names each level, separated by a slash; both lookups must give the same
    // entry.
    EXPECT_EQ(popup.FindCaption("Tools/Compress project file"), popup.Find(3));
    EXPECT_EQ(popup.Find(0), nullptr);  // separators and submenus run nothing
    EXPECT_EQ(popup.FindCaption("Tools/Nothing"), nullptr);
}

}  // namespace
}  // namespace tarvik
