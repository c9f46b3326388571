// Styles, shapes, hatches, thematic queries and reports in the design tree: the nodes and
// list items they make, their popups by selection and ownership, and what may be dropped on
// them through the design window's own calls.
#include "OlderProjectSupport.h"

#include "core/DesignEvents.h"
#include "core/DesignTree.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/MapTable.h"
#include "platform/rtl/SysUtils.h"
#include "project/ProjectList.h"
#include "project/Reports.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

#include <algorithm>

namespace tarvik::features_test {
namespace {

// "Caption" for an enabled entry, "-Caption" for a disabled one; submenus as "Sub/Entry".
std::vector<std::string> Entries(const std::vector<TPopupEntry>& Items, const std::string& Prefix = {}) {
    // Submenus are walked recursively and show up only through their entries: an entry "Pie query"
    // of "New" comes out as "New/Pie query", or "-New/Pie query" when disabled, with the sign
    // before the whole path. Separators are left out, and a submenu's own enabled state is not
    // reported.
    std::vector<std::string> out;
    for (const TPopupEntry& e : Items) {
        if (e.Separator) continue;
        if (!e.Items.empty()) {
            for (const std::string& sub : Entries(e.Items, Prefix + e.Caption + "/")) out.push_back(sub);
            continue;
        }
        out.push_back((e.Enabled ? "" : "-") + Prefix + e.Caption);
    }
    return out;
}

// Gives each test a tree and a list attached as the design views. A test makes nodes in the tree,
// expands or selects them to have the model fill in children and list items, and then compares
// both with the model objects. Popups are asked from the objects directly.
class LibraryDesignTreeTest : public TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        AttachDesignViews(Tree, List);
        // The built-in libraries are shared by the whole program and outlive a single test, so a
        // fixture after the first finds them filled.
        if (DefShapes().Count() == 0) LoadDefaultShapes(DefShapes());
        if (DefHatches().Count() == 0) LoadDefaultHatches(DefHatches());
    }
    void TearDown() override {
        // The items are freed while the views are still attached, since their nodes live in the
        // tree. The shared library then has to forget its nodes, which would otherwise point into
        // a tree that ends with this fixture.
        for (TProjectItem* item : FItems) item->Free();
        DetachDesignViews();
        DefShapes().SetDesignNode(nullptr);
        for (int i = 0; i < DefShapes().Groups()->Count(); ++i) DefShapes().Groups()->GetItem(i)->SetDesignNode(nullptr);
        TOlderProjectTest::TearDown();
    }
    TTreeNode* ProjectNode(TProject* P) {
        // Made without a collection that would free it, so FItems keeps it for TearDown. The
        // project is referenced first, giving the item a hold of its own beside the fixture's.
        auto* item = Construct<TProjectItem>(static_cast<TCollection*>(nullptr));
        P->Reference();
        item->SetProject(P);
        FItems.push_back(item);
        TTreeNode* node = item->MakeNode(Tree.Root());
        item->SetDesignNode(node);
        return node;
    }
    // The "Styles" folder of the project, expanded.
    TTreeNode* StylesFolder() {
        // Folders are found by their place under the project: 0 views, 4 tables, 5 styles and 6
        // locations in these tests. A change of that order breaks them.
        TTreeNode* folder = ProjectNode(Project)->Item(5);
        folder->Expand(false);
        return folder;
    }
    static TTreeNode* Child(TTreeNode* Parent, const std::string& Text) {
        // Looks at direct children only and returns null when none has the text, so callers assert
        // before using the node.
        for (TTreeNode* n = Parent->GetFirstChild(); n; n = n->GetNextSibling())
            if (n->Text() == Text) return n;
        return nullptr;
    }
    static TPopupMenu PopupOf(TObject* Obj, const std::vector<TObject*>& Selected) {
        TPopupMenu popup;
        // An object is either a single item or a collection, and each has its own popup call; any
        // other type leaves the popup empty. Selected is passed as well because the entries depend
        // on the whole selection, not just on the object clicked.
        if (auto* o = dynamic_cast<TMapObject*>(Obj)) o->DesignGetPopup(popup, Selected);
        if (auto* c = dynamic_cast<TMapObjects*>(Obj)) c->DesignGetPopup(popup, Selected);
        return popup;
    }
    static int CommandOf(const TPopupMenu& Popup, const std::string& Caption) {
        const TPopupEntry* e = Popup.FindCaption(Caption);
        // A missing caption gives 0 rather than an error, so a renamed entry shows only in the
        // checks that follow the click.
        return e ? e->Command : 0;
    }
    std::vector<std::string> ListCaptions() const {
        std::vector<std::string> captions;
        for (int i = 0; i < List.Count(); ++i) captions.push_back(List.Item(i)->Caption());
        return captions;
    }
    static bool SortedIgnoringCase(const std::vector<std::string>& Texts) {
        return std::is_sorted(Texts.begin(), Texts.end(),
                              [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
    }
    TTreeView Tree;
    TListView List;
    std::vector<TProjectItem*> FItems;
};

TEST_F(LibraryDesignTreeTest, TheStylesFolderShowsShapesAndHatchesThenTheStylesByName) {
    TNewStyles* styles = Project->NewStyles();
    TNewStyle* beta = styles->New("beta");
    beta->StyleElements()->Add(TStyleElementType::etPen);
    beta->StyleElements()->Add(TStyleElementType::etFill);
    TNewStyle* alpha = styles->NewGroup("Alpha");
    alpha->ChildStyles()->New("Inner");
    TTreeNode* folder = StylesFolder();

    const std::vector<std::string> texts = NodeTexts(folder);
    // Guards the fixed indices and begin() + 2 below. The order is checked rather than an exact
    // list, so styles the project brings itself may stand among the two made here.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Shapes");
    EXPECT_EQ(texts[1], "Hatches");
    EXPECT_TRUE(SortedIgnoringCase({texts.begin() + 2, texts.end()}));
    // A placeholder child stands for content not loaded yet. "Alpha" has one for its inner style;
    // beta has elements, but those appear only in the list, so its node stays without children.
    struct TRow {
        const char* Text;
        TObject* Data;
        int Image;
        std::vector<std::string> Children;
    } rows[] = {
        {"Shapes", Project->Shapes(), 54, {"No groups"}},
        {"Hatches", Project->Hatches(), 55, {}},
        {"Alpha", alpha, 9, {"No styles"}},
        {"beta", beta, 10, {}},
    };
    for (const TRow& row : rows) {
        TTreeNode* node = Child(folder, row.Text);
        ASSERT_NE(node, nullptr) << row.Text;
        EXPECT_EQ(node->Data(), row.Data) << row.Text;
        EXPECT_EQ(node->ImageIndex(), row.Image) << row.Text;
        EXPECT_EQ(NodeTexts(node), row.Children) << row.Text;
    }

    // A group style opens to its children; a style lists its elements, a group its styles.
    alpha->DesignNodeField()->Expand(false);
    EXPECT_EQ(NodeTexts(alpha->DesignNodeField()), (std::vector<std::string>{"Inner"}));
    // Expanding, as above, replaces the placeholder with the real children, while selecting a node
    // fills the list.
    alpha->DesignNodeField()->SetSelected(true);
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"Inner"}));
    EXPECT_EQ(List.Item(0)->ImageIndex(), 2);
    beta->DesignNodeField()->SetSelected(true);
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"Pen", "Fill"}));

    // The folder takes dropped styles (its own rules) but no shapes.
    EXPECT_TRUE(DesignDragAccept(folder, {alpha->ChildStyles()->GetItem(0)}, true));
    EXPECT_FALSE(DesignDragAccept(folder, {DefShapes().GetByName("Circle")}, true));
}

TEST_F(LibraryDesignTreeTest, ShapesShowBuiltInGroupsAndShapesBeforeTheProjectsOwn) {
    TShapes* shapes = Project->Shapes();
    TShapeGroup* mine = shapes->Groups()->Add();
    mine->SetName("Mine");
    TShape* own = shapes->Add();
    own->SetName("aaa own");
    own->SetGroupId(mine->GetId());
    TTreeNode* shapesNode = Child(StylesFolder(), "Shapes");
    ASSERT_NE(shapesNode, nullptr);
    shapesNode->Expand(false);

    // The library shows under every project's node and keeps none of them (a project's node
    // goes when the project closes).
    EXPECT_EQ(DefShapes().DesignNodeField(), nullptr);
    std::vector<std::string> groups;
    // The expected names are read from the library, so the test holds whatever groups it contains;
    // the project's own group must come last.
    for (int i = 0; i < DefShapes().Groups()->Count(); ++i) groups.push_back(DefShapes().Groups()->GetItem(i)->GetName());
    groups.push_back("Mine");
    EXPECT_EQ(NodeTexts(shapesNode), groups);

    shapesNode->SetSelected(true);
    EXPECT_EQ(List.Count(), DefShapes().Count() + 1);
    EXPECT_TRUE(SortedIgnoringCase(ListCaptions()));
    mine->DesignNodeField()->SetSelected(true);
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"aaa own"}));

    TShape* circle = DefShapes().GetByName("Circle");
    ASSERT_NE(circle, nullptr);
    TShapeGroup* builtIn = DefShapes().Groups()->GetItem(0);
    // A built-in group offers nothing at all. A built-in shape keeps its entries but with Edit and
    // Delete disabled; Duplicate stays enabled because it makes a copy in the project and leaves
    // the library as it is.
    struct TRow {
        TObject* Object;
        std::vector<std::string> Expected;
    } rows[] = {
        {shapes, {"Import text file...", "Import features...", "Create group..."}},
        {mine, {"Create sub-group...", "Delete group"}},
        {builtIn, {}},
        {circle, {"-Edit", "Duplicate", "-Delete"}},
        {own, {"Edit", "Duplicate", "Delete"}},
    };
    for (const TRow& row : rows)
        EXPECT_EQ(Entries(PopupOf(row.Object, {row.Object}).Items()), row.Expected)
            << dynamic_cast<TMapObject*>(row.Object);

    // A built-in shape dropped on the project's group is copied into the project as a member.
    TTreeNode* mineNode = mine->DesignNodeField();
    ASSERT_TRUE(DesignDragAccept(mineNode, {circle}, true));
    // One object of the wrong kind is enough to refuse the whole selection.
    EXPECT_FALSE(DesignDragAccept(mineNode, {circle, Project->NewStyles()}, true));
    // The drop keeps the name "Circle" and takes the group from the node, whereas Duplicate below
    // names its copy "Copy of Circle".
    DesignDragDrop(mineNode, {circle}, true);
    ASSERT_EQ(shapes->Count(), 2);
    EXPECT_EQ(shapes->GetItem(1)->GetName(), "Circle");
    EXPECT_EQ(shapes->GetItem(1)->GroupId(), mine->GetId());

    // Duplicating a built-in shape while the project's shapes are shown copies it into the
    // project and opens the copy's name for editing.
    shapesNode->SetSelected(true);
    TPopupMenu popup = PopupOf(circle, {circle});
    circle->DesignPopupClick(CommandOf(popup, "Duplicate"));
    ASSERT_EQ(shapes->Count(), 3);
    EXPECT_EQ(shapes->GetItem(2)->GetName(), "Copy of Circle");
    ASSERT_NE(List.EditingItem(), nullptr);
    EXPECT_EQ(List.EditingItem()->Data(), shapes->GetItem(2));
}

TEST_F(LibraryDesignTreeTest, HatchesListTheLibraryAndOfferChangesOnlyForTheProjectsOwn) {
    THatches* hatches = Project->Hatches();
    THatch* own = hatches->Add();
    own->SetName("Mine");
    THatch* other = hatches->Add();
    other->SetName("Other");
    TTreeNode* hatchesNode = Child(StylesFolder(), "Hatches");
    ASSERT_NE(hatchesNode, nullptr);
    hatchesNode->SetSelected(true);
    EXPECT_EQ(List.Count(), DefHatches().Count() + 2);
    EXPECT_TRUE(SortedIgnoringCase(ListCaptions()));

    THatch* builtIn = DefHatches().GetItem(0);
    // A built-in hatch can be opened but not renamed, duplicated or deleted, so unlike a built-in
    // shape it offers no copying. With several selected only Delete remains, and it must not be
    // the default entry.
    struct TRow {
        THatch* Hatch;
        std::vector<TObject*> Selected;
        std::vector<std::string> Expected;
        bool Default;
    } rows[] = {
        {builtIn, {builtIn}, {"Edit", "View", "-Rename", "-Duplicate", "-Delete"}, true},
        {own, {own}, {"Edit", "View", "Rename", "Duplicate", "Delete"}, true},
        {own, {own, other}, {"Delete"}, false},
    };
    for (const TRow& row : rows) {
        const TPopupMenu popup = PopupOf(row.Hatch, row.Selected);
        EXPECT_EQ(Entries(popup.Items()), row.Expected) << row.Hatch->GetName();
        EXPECT_EQ(popup.Items().front().Default, row.Default) << row.Hatch->GetName();
    }
    EXPECT_EQ(Entries(PopupOf(hatches, {hatches}).Items()), (std::vector<std::string>{"Create hatch", "Import .PAT..."}));

    // "Create hatch" adds one and opens its name in the list.
    hatches->DesignPopupClick(CommandOf(PopupOf(hatches, {hatches}), "Create hatch"));
    ASSERT_EQ(hatches->Count(), 3);
    ASSERT_NE(List.EditingItem(), nullptr);
    EXPECT_EQ(List.EditingItem()->Data(), hatches->GetItem(2));

    // Deleting one asks with its name; the list item goes with it.
    FUI.AnswerMessage(mrYes);
    const TPopupMenu popup = PopupOf(own, {own});
    own->DesignPopupClick(CommandOf(popup, "Delete"));
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Delete hatch \"Mine\"?");
    FUI.ClearPrompts();
    // Three hatches less the deleted one. The list shrinks in the same call, so it needs no reload
    // here. The pointer own must not be used from here on.
    EXPECT_EQ(hatches->Count(), 2);
    EXPECT_EQ(List.Count(), DefHatches().Count() + 2);
}

TEST_F(LibraryDesignTreeTest, QueriesShowByKindAndOfferTheirCommandsBySelection) {
    TProject* old = NewOlderProject("old", 3.5);
    TGeoFeature* lines = old->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TGeoQueries* queries = lines->GeoQueries();
    auto add = [](TGeoQueries* Where, const char* Name, TQueryType Kind) {
        TGeoQuery* q = Where->Add();
        q->SetName(Name);
        q->SetQueryType(Kind);
        return q;
    };
    TGeoQuery* group = add(queries, "Group", TQueryType::qtQueries);
    TGeoQuery* child = add(group->ChildQueries(), "Child", TQueryType::qtSelect);
    TGeoQuery* empty = add(queries, "Empty group", TQueryType::qtGroup);
    TGeoQuery* pie = add(queries, "Pie", TQueryType::qtPie);

    // A group with children gets the placeholder; pie queries their own pictures.
    TTreeNode* groupNode = group->MakeNode(Tree.Root());
    // MakeNode returns the node and SetDesignNode ties it to the query, which lets DesignNodeField
    // find it later. These nodes go straight under the root, as no project node is made here.
    group->SetDesignNode(groupNode);
    EXPECT_EQ(NodeTexts(groupNode), (std::vector<std::string>{"No queries"}));
    empty->SetDesignNode(empty->MakeNode(Tree.Root()));
    // Being a group kind is not enough for a placeholder; it takes at least one child.
    EXPECT_TRUE(NodeTexts(empty->DesignNodeField()).empty());
    pie->SetDesignNode(pie->MakeNode(Tree.Root()));
    EXPECT_EQ(pie->DesignNodeField()->ImageIndex(), 59);
    EXPECT_EQ(pie->DesignItem()->ImageIndex(), 18);
    groupNode->Expand(false);
    EXPECT_EQ(NodeTexts(groupNode), (std::vector<std::string>{"Child"}));
    // The class's queries are listed by name.
    add(queries, "Area", TQueryType::qtSelect)->Delete();
    // "Area" would come first by name, but it was deleted again and must leave no item. The others
    // were added as Group, Empty group, Pie, so the result shows sorting and not the order of
    // adding.
    queries->LoadItems();
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"Empty group", "Group", "Pie"}));
    List.Clear();

    // A group that holds queries offers the kinds of query it can take, with pie and bar disabled;
    // a single select query offers a detail table instead. With several selected, entries that
    // concern one query, such as Properties and Rename, fall away.
    struct TRow {
        TGeoQuery* Query;
        std::vector<TObject*> Selected;
        std::vector<std::string> Expected;
    } rows[] = {
        {group,
         {group},
         {"Properties", "Select style...", "Style properties...", "Edit styles...", "New/Select query",
          "New/Group query", "New/Range query", "-New/Pie query", "-New/Bar query", "New/Group of queries", "Rename",
          "Empty", "Delete", "Duplicate", "Export...", "Regenerate", "Schedule..."}},
        {child,
         {child},
         {"Properties", "Select style...", "Style properties...", "New/Detail table", "Rename", "Empty", "Delete",
          "Duplicate", "Export...", "Regenerate", "Schedule..."}},
        {group, {group, empty, pie}, {"Empty", "Delete", "Duplicate", "Export...", "Regenerate", "Schedule..."}},
    };
    for (const TRow& row : rows) {
        const TPopupMenu popup = PopupOf(row.Query, row.Selected);
        EXPECT_EQ(Entries(popup.Items()), row.Expected) << row.Query->GetName() << " x" << row.Selected.size();
        EXPECT_TRUE(popup.Items().front().Default);
    }

    // A query of another class dropped into a group is copied; one of the same class moves.
    TGeoFeature* areas = old->GeoFeatures()->New("Areas", TFeatureType::ftArea, false, nullptr);
    TGeoQuery* foreign = add(areas->GeoQueries(), "Foreign", TQueryType::qtSelect);
    ASSERT_TRUE(DesignDragAccept(groupNode, {foreign}, true));
    // A group can't be dropped into itself, and a plain select query doesn't take another query as
    // a child.
    EXPECT_FALSE(DesignDragAccept(groupNode, {group}, true));
    EXPECT_FALSE(child->DragAccept({foreign}, true));
    DesignDragDrop(groupNode, {foreign, empty}, true);
    // Foreign is still in its own class, so the group got a copy. The group now has Child, the
    // copy and the empty group, 1 + 2 = 3, and the class's list falls from 3 to 2 because the
    // empty group was moved out of it.
    EXPECT_EQ(areas->GeoQueries()->Count(), 1);
    ASSERT_EQ(group->ChildQueries()->Count(), 3);
    EXPECT_EQ(group->ChildQueries()->GetItem(1)->GetName(), "Foreign");
    // The same pointer proves a move; for the copy above only the name can be compared.
    EXPECT_EQ(group->ChildQueries()->GetItem(2), empty);
    EXPECT_EQ(queries->Count(), 2);

    // Deleting the selected queries asks once and deletes all; a selected query inside a
    // selected group goes with the group.
    TGeoQuery* third = add(queries, "Third", TQueryType::qtSelect);
    FUI.AnswerMessage(mrYes);
    // The click passes only a command, so the selection given while the popup was built is what
    // Delete works on.
    const TPopupMenu popup = PopupOf(pie, {pie, child, third, group});
    pie->DesignPopupClick(CommandOf(popup, "Delete"));
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Delete selected queries ?");
    FUI.ClearPrompts();
    EXPECT_EQ(queries->Count(), 0);
}

TEST_F(LibraryDesignTreeTest, ReportsShowAsNodesAndBecomeLinksOfTheTableTheyAreDroppedOn) {
    TReports* reports = Project->Reports();
    TReport* plain = reports->Add();
    plain->SetName("Summary");
    TReport* group = reports->Add();
    group->SetName("Monthly");
    group->SetIsGroup(true);
    group->ChildReports()->Add()->SetName("January");

    TTreeNode* groupNode = group->MakeNode(Tree.Root());
    group->SetDesignNode(groupNode);
    EXPECT_EQ(groupNode->ImageIndex(), 62);
    EXPECT_EQ(NodeTexts(groupNode), (std::vector<std::string>{"No reports"}));
    groupNode->Expand(false);
    EXPECT_EQ(NodeTexts(groupNode), (std::vector<std::string>{"January"}));

    // A group report can't be designed or executed, so it offers a sub-report instead. When a
    // group and a plain report are selected together only Delete is left; the collection has its
    // own entries for adding and sorting.
    struct TRow {
        TObject* Object;
        std::vector<TObject*> Selected;
        std::vector<std::string> Expected;
    } rows[] = {
        {plain, {plain}, {"Design...", "Execute", "Duplicate", "Rename", "Delete"}},
        {group, {group}, {"New sub-report", "Duplicate", "Rename", "Delete"}},
        {plain, {plain, group}, {"Delete"}},
        {reports, {reports}, {"New", "New group", "Sort"}},
    };
    for (const TRow& row : rows) EXPECT_EQ(Entries(PopupOf(row.Object, row.Selected).Items()), row.Expected);

    // A project report dropped on a table becomes a link of that table, shown with the link
    // pictures.
    TMapTable* table = Project->MasterTables()->New("Parcels");
    TTreeNode* tableNode = table->MakeNode(Tree.Root());
    table->SetDesignNode(tableNode);
    EXPECT_EQ(tableNode->ImageIndex(), 3);
    EXPECT_TRUE(NodeTexts(tableNode).empty());
    ASSERT_TRUE(DesignDragAccept(tableNode, {plain}, true));
    DesignDragDrop(tableNode, {plain}, true);
    ASSERT_EQ(table->Reports()->Count(), 1);
    TReport* link = table->Reports()->GetItem(0);
    // The link is a new report in the table that points back by id. The project's list keeps both
    // of its reports, as the last check shows, so the drop neither moves nor removes the original.
    EXPECT_TRUE(link->IsLink());
    EXPECT_EQ(link->GetName(), "Summary");
    EXPECT_EQ(link->LinkedReportId(), plain->GetId());
    tableNode->Expand(false);
    ASSERT_NE(link->DesignNodeField(), nullptr);
    EXPECT_EQ(link->DesignNodeField()->ImageIndex(), 63);
    EXPECT_EQ(link->DesignItem()->ImageIndex(), 21);
    EXPECT_EQ(reports->Count(), 2);
}

TEST_F(LibraryDesignTreeTest, ViewsShowDisplaysBeforeChildViewsAndLocationsTheirGroups) {
    TMapView* view = Project->Views()->New("Main");
    view->ChildViews()->New("Detail");
    TDisplay* group = view->Displays()->Add();
    group->SetName("Roads");
    group->SetIsGroup(true);
    group->ChildDisplays()->Add()->SetName("Highways");
    TMapView* bare = Project->Views()->New("Bare");
    TZoomStates* states = Project->ZoomStates();
    TZoomState* towns = states->Add();
    towns->SetName("Towns");
    towns->SetIsGroup(true);
    towns->ChildStates()->Add()->SetName("Leeds");

    TTreeNode* project = ProjectNode(Project);
    project->Item(0)->Expand(false);
    TTreeNode* viewNode = view->DesignNodeField();
    ASSERT_NE(viewNode, nullptr);
    // Main gets the placeholder because it holds displays and a child view; Bare holds nothing and
    // gets none.
    struct TRow {
        TTreeNode* Node;
        int Image;
        std::vector<std::string> Children;
    } rows[] = {
        {viewNode, 7, {"No displays"}},
        {bare->DesignNodeField(), 7, {}},
    };
    for (const TRow& row : rows) {
        ASSERT_NE(row.Node, nullptr);
        EXPECT_EQ(row.Node->ImageIndex(), row.Image) << row.Node->Text();
        EXPECT_EQ(NodeTexts(row.Node), row.Children) << row.Node->Text();
    }
    viewNode->Expand(false);
    // Detail was added before Roads, so this order comes from the kind of object and not from the
    // time of adding.
    EXPECT_EQ(NodeTexts(viewNode), (std::vector<std::string>{"Roads", "Detail"}));
    // Expand(false) opens one level only, so the display group still shows its own placeholder.
    EXPECT_EQ(NodeTexts(group->DesignNodeField()), (std::vector<std::string>{"No displays"}));
    group->DesignNodeField()->Expand(false);
    EXPECT_EQ(NodeTexts(group->DesignNodeField()), (std::vector<std::string>{"Highways"}));
    viewNode->SetSelected(true);
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"Roads", "Detail"}));
    EXPECT_EQ(List.Item(1)->ImageIndex(), 0);

    TTreeNode* locations = project->Item(6);
    locations->Expand(false);
    ASSERT_NE(towns->DesignNodeField(), nullptr);
    EXPECT_EQ(towns->DesignNodeField()->ImageIndex(), 50);
    EXPECT_EQ(NodeTexts(towns->DesignNodeField()), (std::vector<std::string>{"No locations"}));
    // The node is never expanded: selecting it lists Leeds from the model while the tree still
    // shows the placeholder.
    towns->DesignNodeField()->SetSelected(true);
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"Leeds"}));
    EXPECT_EQ(List.Item(0)->ImageIndex(), 13);
}

TEST_F(LibraryDesignTreeTest, TheTablesFolderTakesTablesDroppedOnIt) {
    TMapTables* masters = Project->MasterTables();
    TMapTable* parcels = masters->New("Parcels");
    TMapTable* owners = parcels->DetailTables()->New("Owners");
    TTreeNode* folder = ProjectNode(Project)->Item(4);
    // Stops the test here if the folder is no longer at index 4, before tables are dropped on the
    // wrong node.
    ASSERT_EQ(folder->Data(), masters);
    EXPECT_FALSE(DesignDragAccept(folder, {owners}, false));
    ASSERT_TRUE(DesignDragAccept(folder, {owners}, true));
    DesignDragDrop(folder, {owners}, true);
    // The table itself is moved, not copied: it has a new collection and its former master is left
    // without details.
    EXPECT_EQ(owners->GetCollection(), masters);
    EXPECT_EQ(parcels->DetailTables()->Count(), 0);
    // The table node now offers its detail tables and reports behind a placeholder.
    TTreeNode* node = owners->DesignNode();
    ASSERT_NE(node, nullptr);
    // Owners has no detail tables or reports at this point, so there is nothing for a placeholder
    // to stand for.
    EXPECT_TRUE(NodeTexts(node).empty());
    owners->DetailTables()->New("Deeds");
    TMapTable* group = masters->New("Registers");
    group->SetIsGroup(true);
    group->DetailTables()->New("Old");
    TTreeNode* groupNode = group->DesignNode();
    ASSERT_NE(groupNode, nullptr);
    EXPECT_EQ(groupNode->ImageIndex(), 2);
    EXPECT_EQ(NodeTexts(groupNode), (std::vector<std::string>{"No detail tables"}));
    groupNode->Expand(false);
    EXPECT_EQ(NodeTexts(groupNode), (std::vector<std::string>{"Old"}));
    groupNode->SetSelected(true);
    EXPECT_EQ(ListCaptions(), (std::vector<std::string>{"Old"}));
}

}  // namespace
}  // namespace tarvik::features_test
