// The open projects and their feature classes in the design tree: the project node and its
// folders, loading classes on expansion, popups by state and map version, and drops on a class.
#include "OlderProjectSupport.h"

#include "core/DesignEvents.h"
#include "core/DesignTree.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/MapTable.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "features/Entities.h"
#include "project/ProjectList.h"
#include "symbology/GeoQueries.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

#include <map>

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

// Each test gets its own tree and list view, attached once the base has made the project and
// detached before the base tears it down. Tests reach a project's menu through the items that
// ProjectNode puts in FItems, in the order of its calls.
class FeatureDesignTreeTest : public TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        AttachDesignViews(Tree, List);
    }
    void TearDown() override {
        // A handler set by a test may hold references to locals of the test body, which are gone
        // by now, so it is removed before anything else happens.
        SetDesignMenuHandler(nullptr);
        // The items are freed while the views are still attached, since their nodes live in Tree,
        // and before the base tears down the project they were given.
        for (TProjectItem* item : FItems) item->Free();
        DetachDesignViews();
        TOlderProjectTest::TearDown();
    }
    // The node of P as the open-projects list makes it.
    TTreeNode* ProjectNode(TProject* P) {
        // With a null collection no list owns the item, so FItems keeps it and TearDown frees it.
        auto* item = Construct<TProjectItem>(static_cast<TCollection*>(nullptr));
        // The item gets a reference of its own, apart from the one the fixture gives up itself in
        // the base TearDown.
        P->Reference();
        item->SetProject(P);
        FItems.push_back(item);
        TTreeNode* node = item->MakeNode(Tree.Root());
        item->SetDesignNode(node);
        return node;
    }
    // Builds the menu for Obj as the clicked object and List as the whole selection, so a class
    // can be asked alone or as one of several. An object that is no TMapObject gives an empty
    // popup. The parameter List hides the list view of the same name.
    TPopupMenu PopupOf(TObject* Obj, const std::vector<TObject*>& List) {
        TPopupMenu popup;
        if (auto* o = dynamic_cast<TMapObject*>(Obj)) o->DesignGetPopup(popup, List);
        return popup;
    }
    static std::vector<std::string> Captions(const std::vector<TPopupEntry>& Entries) {
        std::vector<std::string> captions;
        // Only the top level is read: a submenu adds its own caption, such as "Tools", but not its
        // entries. Those are looked up by path, as in "Tools/Compress project file".
        for (const TPopupEntry& e : Entries)
            if (!e.Separator) captions.push_back(e.Caption);
        return captions;
    }
    TTreeView Tree;
    TListView List;
    std::vector<TProjectItem*> FItems;
};

TEST_F(FeatureDesignTreeTest, TheProjectNodeHoldsTenFoldersEachWithItsPlaceholder) {
    TTreeNode* node = ProjectNode(Project);
    EXPECT_EQ(node->Text(), Project->Location());
    EXPECT_EQ(node->ImageIndex(), 52);
    // Data is the object the folder's node must point to. The component and action folders expect
    // null there, so code that reads a folder's Data has to allow for it. None is the single child
    // that stands in until the folder is expanded.
    struct TRow {
        const char* Text;
        TObject* Data;
        int Image;
        const char* None;
    } rows[] = {
        {"Views", Project->Views(), 6, "No views"},
        {"Feature classes", Project->GeoFeatures(), 67, "No classes"},
        {"Component classes", nullptr, 65, "No classes"},
        {"Action classes", nullptr, 71, "No classes"},
        {"Tables", Project->MasterTables(), 2, "No tables"},
        {"Styles", Project->NewStyles(), 9, "No styles"},
        {"Saved locations", Project->ZoomStates(), 49, "No saved locations"},
        {"Print frames", Project->PrintFrames(), 56, "No print frames"},
        {"Floating objects", Project->FloatingObjects(), 61, "No floating objects"},
        {"Call-outs", Project->Callouts(), 64, "No callouts"},
    };
    // Fatal on purpose: the loop indexes both the node's children and rows up to 10.
    ASSERT_EQ(node->Count(), 10);
    for (int i = 0; i < 10; ++i) {
        TTreeNode* child = node->Item(i);
        EXPECT_EQ(child->Text(), rows[i].Text);
        EXPECT_EQ(child->Data(), rows[i].Data) << rows[i].Text;
        EXPECT_EQ(child->ImageIndex(), rows[i].Image) << rows[i].Text;
        EXPECT_EQ(NodeTexts(child), (std::vector<std::string>{rows[i].None})) << rows[i].Text;
    }
    // The link also runs the other way: the class list remembers its folder node, which is the
    // second child.
    EXPECT_EQ(Project->GeoFeatures()->DesignNodeField(), node->Item(1));

    // Expanding "Feature classes" makes the class nodes once, by name, each with its two fixed
    // children.
    NewClass("Countries", {ft5Polygons});
    // Made after "Countries" but expected before it, so the order in the tree comes from the names
    // and not from creation.
    TGeoFeature* cities = NewClass("Cities", {ft5Points});
    TTreeNode* classes = node->Item(1);
    // The first expansion swaps the "No classes" placeholder for the class nodes. The second must
    // find them loaded and add nothing, otherwise each class would show twice.
    classes->Expand(false);
    classes->Collapse();
    classes->Expand(false);
    EXPECT_EQ(NodeTexts(classes), (std::vector<std::string>{"Cities", "Countries"}));
    // The rest of the test works through this node, so a class left without one ends the test
    // here.
    ASSERT_NE(cities->DesignNodeField(), nullptr);
    EXPECT_EQ(NodeTexts(cities->DesignNodeField()), (std::vector<std::string>{"Detail tables", "Thematic queries"}));

    // A new subclass under an expanded class shows after the fixed children.
    cities->DesignNodeField()->Expand(false);
    // The parent's node is already expanded, so the subclass has to appear at once, with no
    // further expansion to load it.
    NewClass("Capitals", {ft5Points}, cities->ChildFeatures());
    EXPECT_EQ(NodeTexts(cities->DesignNodeField()),
              (std::vector<std::string>{"Detail tables", "Thematic queries", "Capitals"}));

    // Selecting a class lists its fixed entries and its subclasses.
    cities->DesignNodeField()->SetSelected(true);
    // Two fixed entries plus "Capitals" make three. The check is fatal because the items are
    // indexed below.
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Item(0)->Caption(), "Detail tables");
    EXPECT_EQ(List.Item(0)->ImageIndex(), 3);
    EXPECT_EQ(List.Item(1)->Caption(), "Thematic queries");
    EXPECT_EQ(List.Item(2)->Caption(), "Capitals");

    // Renaming in place goes through the name.
    Tree.EndEdit(cities->DesignNodeField(), "Towns");
    EXPECT_EQ(cities->GetName(), "Towns");
    EXPECT_EQ(cities->DesignNodeField()->Text(), "Towns");
}

// The same menu is asked of a version 3 project and of the fixture's version 5.1 project. Only the
// entry under "Tools" tells them apart, so the top-level captions are compared with one list.
TEST_F(FeatureDesignTreeTest, ProjectPopupsFollowVersionModificationAndExternalUse) {
    TProject* old = NewOlderProject("old", 3);
    // The older project goes first because the cases below rely on the order: FItems[0] is the old
    // one and FItems[1] the fixture's.
    ProjectNode(old);
    ProjectNode(Project);
    struct TCase {
        TProjectItem* Item;
        bool Upgrade;
    } cases[] = {{FItems[0], true}, {FItems[1], false}};
    for (const TCase& c : cases) {
        const TPopupMenu popup = PopupOf(c.Item, {c.Item});
        EXPECT_EQ(Captions(popup.Items()),
                  (std::vector<std::string>{"Activate", "Save", "Save as...", "Export structure...", "Save template...",
                                            "Close", "Information...", "Coordinate system...", "Settings...", "Tools"}));
        EXPECT_TRUE(popup.Items()[0].Default);
        // Version 3 is offered the upgrade, version 5.1 is not; a missing entry shows as a null
        // from FindCaption.
        EXPECT_EQ(popup.FindCaption("Tools/Upgrade to Tarvik 5") != nullptr, c.Upgrade);
        EXPECT_TRUE(popup.FindCaption("Close")->Enabled);
    }
    // "Save" only while modified; "Compress project file" checked while set; an external
    // project cannot be closed.
    Project->SetCompress(true);
    // A second open project lists the fixture's project by its location as external. That is what
    // turns "Close" off, since the loop above saw it enabled for the same item.
    auto* host = new TProject;
    host->SetIsOpen(true);
    host->ExternalProjects()->Add(Project->Location());
    const TPopupMenu popup = PopupOf(FItems[1], {FItems[1]});
    // Compared with the project's own flag instead of a fixed value, so the check holds whether or
    // not the steps before it modified the project.
    EXPECT_EQ(popup.FindCaption("Save")->Enabled, Project->Modified());
    EXPECT_TRUE(popup.FindCaption("Tools/Compress project file")->Checked);
    EXPECT_FALSE(popup.FindCaption("Close")->Enabled);
    // The host is closed and released here because it is not the fixture's project and no TearDown
    // knows of it.
    host->SetIsOpen(false);
    TProject::Release(host);

    // Commands run by id: "Compress project file" flips the flag.
    FItems[1]->DesignPopupClick(popup.FindCaption("Tools/Compress project file")->Command);
    // SetCompress(true) above makes the expected result false. The popup is a value of its own, so
    // its command id can still be used after the host is gone.
    EXPECT_FALSE(Project->Compress());
}

TEST_F(FeatureDesignTreeTest, ClassPopupsBySelectionAndMapVersion) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    // With two classes selected, the entries that concern a single class are left out, while those
    // that can run on each of them stay.
    const TPopupMenu two = PopupOf(roads, {roads, rivers});
    for (const char* absent : {"Properties", "New", "Rename"}) EXPECT_EQ(two.FindCaption(absent), nullptr) << absent;
    for (const char* present : {"Empty", "Delete", "Duplicate"}) EXPECT_NE(two.FindCaption(present), nullptr) << present;

    const TPopupMenu one = PopupOf(roads, {roads});
    EXPECT_EQ(one.Items()[0].Caption, "Properties");
    EXPECT_TRUE(one.Items()[0].Default);
    EXPECT_NE(one.FindCaption("New/Feature subclass"), nullptr);
    // A class of the 5.1 project offers "Feature subclass"; the older store below has "Feature
    // class" in its place. Each check also rules out the other store's entry.
    EXPECT_EQ(one.FindCaption("New/Feature class"), nullptr);
    EXPECT_NE(one.FindCaption("New/Thematic query"), nullptr);
    // No export handler is set yet, so the entry is present but disabled.
    EXPECT_FALSE(one.FindCaption("Export/to Database...")->Enabled);
    // With the export window installed the entry opens it on the clicked class.
    std::vector<TGeoFeature*> exported;
    SetDbExportDialogHandler([&exported](TGeoFeature& Feature) {
        exported.push_back(&Feature);
        return true;
    });
    // The menu is built anew because "Enabled" is settled when the popup is filled; the earlier
    // popup would still show the entry disabled. toDatabase points into withExport, which
    // therefore has to outlive it.
    const TPopupMenu withExport = PopupOf(roads, {roads});
    const TPopupEntry* toDatabase = withExport.FindCaption("Export/to Database...");
    EXPECT_TRUE(toDatabase->Enabled);
    roads->DesignPopupClick(toDatabase->Command);
    // The handler refers to the local vector, and TearDown resets only the menu handler, so this
    // one has to go before the test ends.
    SetDbExportDialogHandler(nullptr);
    EXPECT_EQ(exported, std::vector<TGeoFeature*>{roads});

    // The older store: "Feature class" and "Feature group" enabled only for a group.
    TProject* old = NewOlderProject("old", 3);
    TGeoFeature* lines = old->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* group = old->GeoFeatures()->NewGroup("Group", false);
    struct TCase {
        TGeoFeature* Class;
        bool Enabled;
    } cases[] = {{lines, false}, {group, true}};
    for (const TCase& c : cases) {
        const TPopupMenu popup = PopupOf(c.Class, {c.Class});
        EXPECT_EQ(popup.FindCaption("New/Feature subclass"), nullptr);
        EXPECT_EQ(popup.FindCaption("New/Feature class")->Enabled, c.Enabled) << c.Class->GetName();
        EXPECT_EQ(popup.FindCaption("New/Feature group")->Enabled, c.Enabled) << c.Class->GetName();
        EXPECT_FALSE(popup.FindCaption("New/Pie query")->Enabled);  // lines draw no charts
        EXPECT_NE(popup.FindCaption("Feature count..."), nullptr);
    }
    // On a group "Import..." is a plain entry, while a class of lines has a submenu of formats.
    EXPECT_NE(PopupOf(group, {group}).FindCaption("Import..."), nullptr);
    EXPECT_NE(PopupOf(lines, {lines}).FindCaption("Import/Shapefile..."), nullptr);
}

// Each shape starts at x = 0, so the left edge of its entity is the offset the drop gave it.
TEST_F(FeatureDesignTreeTest, ShapesDroppedOnALinesClassLieSideBySide) {
    TProject* old = NewOlderProject("old", 3);
    TGeoFeature* lines = old->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TShapes* shapes = old->Shapes();
    ASSERT_NE(shapes, nullptr);
    std::vector<TObject*> dropped;
    int n = 0;
    // The widths differ so that the expected spacing shows what it depends on.
    for (double width : {10.0, 20.0, 10.0}) {
        TShape* shape = shapes->Add();
        shape->SetName("s" + std::to_string(++n));
        shape->Points()->BeginPart();
        shape->Points()->PutXY(0, 0, 0);
        shape->Points()->PutXY(width, 5, 0);
        shape->Points()->EndPart();
        dropped.push_back(shape);
    }
    ASSERT_TRUE(lines->DragAccept(dropped, true));
    // The same shapes are refused when the flag is false, and a group refuses them even when it is
    // true.
    EXPECT_FALSE(lines->DragAccept(dropped, false));
    TGeoFeature* group = old->GeoFeatures()->NewGroup("Group", false);
    EXPECT_FALSE(group->DragAccept(dropped, true));
    lines->DragDrop(dropped, true);
    std::map<std::string, double> left;
    TEntityIterator it(lines, false);
    // The iterator hands over each entity, which the unique_ptr deletes. Next runs before reset
    // drops the current one. Keys are the shape names, so the map compares the same in whatever
    // order the entities come.
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) left[e->GetKey()] = e->GetBoundsRect().Left;
    // s1 spans 0 to 10 and s2 starts at 25, a gap of 15; s2 ends at 45 and s3 starts at 75, a gap
    // of 30. Each gap is one and a half times the width of the shape before it.
    EXPECT_EQ(left, (std::map<std::string, double>{{"s1", 0}, {"s2", 25}, {"s3", 75}}));
}

TEST_F(FeatureDesignTreeTest, ShapesGoToAFeatureClassAndComeBackInTheLibraryForm) {
    TProject* old = NewOlderProject("old", 3);
    TGeoFeature* lines = old->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TShapes* shapes = old->Shapes();
    ASSERT_NE(shapes, nullptr);
    for (const char* name : {"a", "b"}) {
        TShape* shape = shapes->Add();
        shape->SetName(name);
        shape->Points()->BeginPart();
        shape->Points()->PutXY(-10, -5, 0);
        shape->Points()->PutXY(10, 5, 0);
        shape->Points()->EndPart();
    }
    shapes->ExportFeature(lines);
    std::map<std::string, double> left;
    TEntityIterator it(lines, false);
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) left[e->GetKey()] = e->GetBoundsRect().Left;
    // 20 units wide, 10 units apart.
    EXPECT_EQ(left, (std::map<std::string, double>{{"a", -10}, {"b", 20}}));

    // Back from the class: centred on the origin, 20 units in the larger direction.
    SaveParts(lines, {{{100, 100}, {140, 110}}}, "wide");
    TShapes* imported = shapes;
    // Emptied first, so that everything counted below has come back from the class.
    imported->Clear();
    imported->ImportFeature(lines);
    TShape* wide = imported->GetByName("wide");
    ASSERT_NE(wide, nullptr);
    // The line is 40 by 10 with its centre at (120, 105). Fitting 40 into 20 halves it, so the
    // first point, 20 left of and 5 below the centre, becomes (-10, -2.5).
    EXPECT_EQ(wide->Points()->GetPoint(0), (TDPoint{-10, -2.5}));
    EXPECT_EQ(wide->Points()->GetPoint(1), (TDPoint{10, 2.5}));
    // The class also holds a and b from the export, so they return together with "wide".
    EXPECT_EQ(imported->Count(), 3);
}

TEST_F(FeatureDesignTreeTest, StylesOnGroupsAndTheDropMenuOfClasses) {
    // A style dropped on a group gives the member classes its member styles by name.
    TGeoFeature* roads = Top()->NewGroup("Roads", false);
    for (const char* name : {"Highway", "Track"}) NewClass(name, {ft5Lines}, roads->ChildFeatures());
    TNewStyle* styles = Project->NewStyles()->NewGroup("Road styles");
    // The styles are made in the opposite order to the classes, so pairing them by position would
    // give the wrong result.
    for (const char* name : {"Track", "Highway"}) styles->ChildStyles()->New(name);
    ASSERT_TRUE(roads->DragAccept({styles}, true));
    roads->DragDrop({styles}, true);
    EXPECT_EQ(roads->ChildFeatures()->GetItem(0)->DefaultStyle()->GetName(), "Highway");
    EXPECT_EQ(roads->ChildFeatures()->GetItem(1)->DefaultStyle()->GetName(), "Track");

    // One class of another project: "Move features" is offered disabled.
    TProject* old = NewOlderProject("old", 3);
    TGeoFeature* foreign = old->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* own = NewClass("Streets", {ft5Lines});
    TGeoFeature* sameProject = NewClass("Paths", {ft5Lines});
    std::vector<TPopupMenu> menus;
    // Keeps a copy of each menu for the checks below and answers 0 instead of an entry's command.
    SetDesignMenuHandler([&menus](const TPopupMenu& Menu) {
        menus.push_back(Menu);
        return 0;
    });
    // The foreign class goes first, so menus[0] belongs to it and menus[1] to the class of the
    // same project.
    own->DragDrop({foreign}, true);
    own->DragDrop({sameProject}, true);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(Captions(menus[0].Items()), (std::vector<std::string>{"Add features", "Move features", "Cancel"}));
    EXPECT_FALSE(menus[0].FindCaption("Move features")->Enabled);
    EXPECT_TRUE(menus[1].FindCaption("Move features")->Enabled);
    // The class remembers what was dropped on it last, not first.
    EXPECT_EQ(own->DragFeature(), sameProject);
}

TEST_F(FeatureDesignTreeTest, AQueryIsNotExtractedIntoANonEmptyClass) {
    TProject* old = NewOlderProject("old", 3);
    TGeoFeature* lines = old->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);
    TGeoFeature* target = old->GeoFeatures()->New("Target", TFeatureType::ftLines, false, nullptr);
    // One saved entity is enough to make the target non-empty.
    SaveParts(target, {{{0, 0}, {1, 1}}});
    TGeoQuery* query = lines->GeoQueries()->Add();
    query->SetName("Long");
    // Stands in for the user picking "Add features", so the drop goes on past the menu and reaches
    // the refusal.
    SetDesignMenuHandler([](const TPopupMenu& Menu) { return Menu.FindCaption("Add features")->Command; });
    target->DragDrop({query}, true);
    // Exactly one message is expected, and the check is fatal because the first one is read next.
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "You cannot extract query features to a non-empty feature class.");
    FUI.ClearPrompts();
}

}  // namespace
}  // namespace tarvik::features_test
