// Map objects and collections in the design tree: nodes made on demand and placeholders,
// loading once on expansion, nodes that follow their objects when the collection or the index
// changes, refreshing other nodes of an object, filling the list, and the image lists'
// update brackets.
#include "core/DesignEvents.h"
#include "core/DesignTree.h"
#include "core/MapObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace designtree_test {

// An object with child objects of its own class, shown by name.
class TDesignTestNode : public TMapObject {
    TARVIK_CLASS(TDesignTestNode)
public:
    explicit TDesignTestNode(TCollection* collection = nullptr) : TMapObject(collection) {}
    ~TDesignTestNode() override {
        if (FChildren) FChildren->Free();
    }
    void AfterConstruction() override {
        TMapObject::AfterConstruction();
        FChildren = Construct<TMapObjects>(this, ItemClassOf<TDesignTestNode>());
    }
    TMapObjects* ChildObjects() const override { return FChildren; }
    int ChildCount() const override { return FChildren ? FChildren->Count() : 0; }
    TDesignTestNode* Add(const std::string& Name) {
        auto* made = static_cast<TDesignTestNode*>(FChildren->New(Name));
        made->DesignAdd();
        return made;
    }
    TTreeNode* MakeNode(TTreeNode* Parent) override {
        ++Made;
        return MakeNamedNode(Parent, 7);
    }
    TListItem* MakeItem() override { return MakeNamedItem(7); }
    void LoadNodes(TTreeNode* Parent) override {
        ++Loaded;
        LoadChildNodes(Parent);
    }
    void LoadItems() override { LoadChildItems(); }
    bool DesignDblClick(const std::vector<TObject*>& List) override {
        DblClicks.push_back(GetName());
        return true;
    }
    int Made = 0, Loaded = 0;
    std::vector<std::string> DblClicks;

private:
    TMapObjects* FChildren = nullptr;
};

TARVIK_REGISTER_CLASS(TDesignTestNode, TMapObject) {}

std::vector<std::string> ChildTexts(TTreeNode* Node) {
    std::vector<std::string> texts;
    for (TTreeNode* n = Node->GetFirstChild(); n; n = n->GetNextSibling()) texts.push_back(n->Text());
    return texts;
}

class DesignTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AttachDesignViews(Tree, List);
        Top = Construct<TMapObjects>(ItemClassOf<TDesignTestNode>());
        Top->SetIsNode(true);
        Folder = Tree.AddChild(nullptr, "Folder", Top);
        Top->SetDesignNode(Folder);
        Tree.AddChild(Folder, "No objects");
    }
    void TearDown() override {
        Top->Free();
        DetachDesignViews();
    }
    TDesignTestNode* AddTop(const std::string& Name) {
        auto* made = static_cast<TDesignTestNode*>(Top->New(Name));
        made->DesignAdd();
        return made;
    }
    TTreeView Tree;
    TListView List;
    TMapObjects* Top = nullptr;
    TTreeNode* Folder = nullptr;
};

TEST_F(DesignTreeTest, ExpandingLoadsOnceBehindThePlaceholder) {
    TDesignTestNode* roads = AddTop("Roads");
    TDesignTestNode* rivers = AddTop("Rivers");
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"No objects"}));  // nothing made before expanding
    EXPECT_EQ(roads->DesignNodeField(), nullptr);
    roads->Add("Motorways");

    Folder->Expand(false);
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"Roads", "Rivers"}));
    ASSERT_NE(roads->DesignNodeField(), nullptr);
    EXPECT_EQ(roads->DesignNodeField()->Data(), roads);
    EXPECT_EQ(roads->DesignNodeField()->ImageIndex(), 7);
    // An object with children gets a placeholder so that it can be expanded; one without none.
    EXPECT_EQ(ChildTexts(roads->DesignNodeField()), (std::vector<std::string>{"none"}));
    EXPECT_FALSE(rivers->DesignNodeField()->HasChildren());

    roads->DesignNodeField()->Expand(false);
    roads->DesignNodeField()->Collapse();
    roads->DesignNodeField()->Expand(false);
    EXPECT_EQ(roads->Loaded, 1);
    EXPECT_EQ(ChildTexts(roads->DesignNodeField()), (std::vector<std::string>{"Motorways"}));

    // A new object under an expanded parent shows at once; under a collapsed one it adds a
    // placeholder; selected parents also list it.
    roads->DesignNodeField()->SetSelected(true);
    ASSERT_EQ(List.Count(), 1);
    roads->Add("Tracks");
    EXPECT_EQ(ChildTexts(roads->DesignNodeField()), (std::vector<std::string>{"Motorways", "Tracks"}));
    EXPECT_EQ(List.Count(), 2);
    rivers->Add("Streams");
    EXPECT_EQ(ChildTexts(rivers->DesignNodeField()), (std::vector<std::string>{"none"}));
}

TEST_F(DesignTreeTest, EditingANodeGoesThroughNameAndDoubleClick) {
    TDesignTestNode* roads = AddTop("Roads");
    Folder->Expand(false);
    TTreeNode* node = roads->DesignNodeField();
    node->SetSelected(true);
    roads->DesignEditText();
    EXPECT_EQ(Tree.EditingNode(), node);
    Tree.EndEdit(node, "Highways");
    EXPECT_EQ(roads->GetName(), "Highways");
    EXPECT_EQ(roads->DblClicks, (std::vector<std::string>{"Highways"}));
    EXPECT_EQ(node->Text(), "Highways");
    // Folders are not renamed.
    Tree.EndEdit(Folder, "Other");
    EXPECT_EQ(Folder->Text(), "Folder");
}

TEST_F(DesignTreeTest, NodesFollowCollectionAndIndexChanges) {
    TDesignTestNode* a = AddTop("A");
    TDesignTestNode* b = AddTop("B");
    TDesignTestNode* c = AddTop("C");
    Folder->Expand(false);
    // Index: down goes after the object it passes, up before it.
    a->SetIndex(2);
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"B", "C", "A"}));
    a->SetIndex(0);
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"A", "B", "C"}));
    c->SetIndex(1);
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"A", "C", "B"}));

    // Collection: the node moves under the new collection's node as its last child.
    b->DesignNodeField()->Expand(false);
    TTreeNode* node = a->DesignNodeField();
    a->SetCollection(b->ChildObjects());
    EXPECT_EQ(a->DesignNodeField(), node);
    EXPECT_EQ(node->Parent(), b->DesignNodeField());
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"C", "B"}));
    // Leaving every collection deletes the node and the item.
    c->SetCollection(nullptr);
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"B"}));
    EXPECT_EQ(c->DesignNodeField(), nullptr);
    c->Free();
}

TEST_F(DesignTreeTest, NodeChangedRefreshesEveryOtherNodeOfTheObject) {
    TDesignTestNode* roads = AddTop("Roads");
    Folder->Expand(false);
    TTreeNode* second = Tree.AddChild(nullptr, "stale", roads);
    TTreeNode* third = Tree.AddChild(second, "stale too", roads);
    roads->SetName("Highways");
    roads->NodeChanged(roads->DesignNodeField());
    EXPECT_EQ(second->Text(), "Highways");
    EXPECT_EQ(third->Text(), "Highways");
    second->Delete();
    // The object's own node is unaffected by deleting the other ones.
    EXPECT_NE(roads->DesignNodeField(), nullptr);
}

TEST_F(DesignTreeTest, SelectingAFolderListsItsObjectsAndDestroyedObjectsLeaveTheViews) {
    AddTop("Roads");
    TDesignTestNode* rivers = AddTop("Rivers");
    Folder->SetSelected(true);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.Item(1)->Caption(), "Rivers");
    EXPECT_EQ(List.Item(1)->Data(), rivers);
    List.Item(1)->SetSelected(true);
    EXPECT_EQ(DesignSelection(), (std::vector<TObject*>{rivers}));
    Folder->Expand(false);
    rivers->Free();
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"Roads"}));
    // Renaming a list item refreshes the object's nodes.
    List.EndEdit(List.Item(0), "Streets");
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"Streets"}));
}

// An object that goes takes every node and list item showing it along, not only the ones it
// keeps itself: a second node of it under another parent, an item a window listed it by, and
// the nodes of its child collection.
TEST_F(DesignTreeTest, EveryNodeAndItemShowingAnObjectGoesWithIt) {
    TDesignTestNode* roads = AddTop("Roads");
    TDesignTestNode* rivers = AddTop("Rivers");
    Folder->Expand(false);
    TTreeNode* second = Tree.AddChild(nullptr, "Roads again", roads);
    Tree.AddChild(second, "none");
    Tree.AddChild(nullptr, "Streams", rivers->ChildObjects());
    List.Add("Roads", roads);
    List.Add("Rivers", rivers);
    roads->Free();
    EXPECT_FALSE(DesignObjectShown(roads));
    EXPECT_EQ(ChildTexts(Folder), (std::vector<std::string>{"Rivers"}));
    EXPECT_EQ(ChildTexts(Tree.Root()), (std::vector<std::string>{"Folder", "Streams"}));
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.Item(0)->Data(), rivers);
    rivers->Free();
    EXPECT_EQ(ChildTexts(Tree.Root()), (std::vector<std::string>{"Folder"}));
    EXPECT_EQ(Folder->Count(), 0);
    EXPECT_EQ(List.Count(), 0);
}

TEST(DesignImageList, ManyAdditionsInABracketGiveOneNotificationPerList) {
    int smallChanges = 0, largeChanges = 0;
    DesignSmallImages().OnChange = [&] { ++smallChanges; };
    DesignLargeImages().OnChange = [&] { ++largeChanges; };
    LoadBuiltInDesignImages();
    EXPECT_EQ(smallChanges, 1);
    EXPECT_EQ(largeChanges, 1);
    const int builtIn = DesignSmallImages().BuiltInCount();
    EXPECT_EQ(builtIn, DesignSmallImages().Count());
    // The pictures sit at the positions the nodes name.
    struct TPosition {
        int Index;
        const char* Key;
    } positions[] = {{2, "tables"}, {4, "queries"}, {6, "views"},     {9, "styles"},  {49, "locations"},
                     {52, "project"}, {56, "print-frames"}, {61, "floating"}, {64, "callouts"},
                     {65, "component-classes"}, {67, "feature-classes"}, {71, "action-classes"}};
    for (const TPosition& p : positions) EXPECT_EQ(DesignSmallImages().Key(p.Index), p.Key) << p.Index;
    // Some positions show one thing in the tree and another in the list.
    struct TPair {
        int Index;
        const char* Small;
        const char* Large;
    } pairs[] = {{17, "picture", "bar-chart"}, {18, "object", "pie-chart"}, {54, "shape-group", "shape-group"},
                 {55, "hatches", "hatches"},   {59, "pie-chart", "pie-chart"}, {60, "bar-chart", "bar-chart"},
                 {62, "report", "report"},     {63, "report-link", "report-link"}, {21, "object", "report-link"},
                 {2, "tables", "style"}};
    for (const TPair& p : pairs) {
        EXPECT_EQ(DesignSmallImages().Key(p.Index), p.Small) << p.Index;
        EXPECT_EQ(DesignLargeImages().Key(p.Index), p.Large) << p.Index;
    }

    BeginDesignUpdate();
    for (int i = 0; i < 50; ++i) {
        DesignSmallImages().Add("picture");
        DesignLargeImages().Add("picture");
    }
    EXPECT_EQ(smallChanges, 1);
    EndDesignUpdate();
    EXPECT_EQ(smallChanges, 2);
    EXPECT_EQ(largeChanges, 2);
    EXPECT_EQ(DesignSmallImages().Count(), builtIn + 50);
    DesignSmallImages().EndUpdate();  // never below zero
    EXPECT_EQ(DesignSmallImages().UpdateCount(), 0);
    DesignSmallImages().OnChange = nullptr;
    DesignLargeImages().OnChange = nullptr;
    LoadBuiltInDesignImages();
}

TEST(DesignPopupKeys, KeyedEntriesKeepOneIdAndShowTheLastPart) {
    TPopupMenu popup;
    AddPopupKeys(popup, {"Properties", "-", "New/Thematic query", "-New/Pie query", "Delete"});
    ASSERT_EQ(popup.Items().size(), 4u);  // the two "New/" entries share one submenu
    const TPopupEntry& sub = popup.Items()[2];
    EXPECT_EQ(sub.Caption, "New");
    ASSERT_EQ(sub.Items.size(), 2u);
    EXPECT_EQ(sub.Items[1].Caption, "Pie query");
    EXPECT_FALSE(sub.Items[1].Enabled);
    EXPECT_EQ(PopupCommandKey(sub.Items[0].Command), "New/Thematic query");
    EXPECT_EQ(PopupCommandId("New/Pie query"), sub.Items[1].Command);
    EXPECT_EQ(PopupCommandKey(5), "");
}

}  // namespace designtree_test
}  // namespace tarvik
