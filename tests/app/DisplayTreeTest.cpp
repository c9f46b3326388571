/*
 * Checks how TDisplayTree turns the displays of a map's active view into rows, and how its
 * commands change those displays in turn. The tests build display lists in a project, give the
 * tree a draw target and rebuild it, then read the rows as text or pick a row by its display and
 * run a command on it. Where new or moved displays need rows, RebuildTree comes before the rows
 * are asked for. Timers fire only when the pump is told to, and choosers and questions are
 * answered from lists the tests fill beforehand.
 */
#include "app/DisplayTree.h"

#include "dialogs/Pickers.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "symbology/Display.h"

#include "displays/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using displays_test::TDisplayProject;
using V = EStyleVisibility;

// The chooser's answer for the next Add.
std::vector<TObject*>& ChosenFeatures() {
    // ChooseFeatures is a free function and cannot see the fixture, so the answer is kept in this
    // one list for the whole process. It outlives each test, which is why TearDown empties it.
    static std::vector<TObject*> chosen;
    return chosen;
}

// Replaces whatever List held and answers false when nothing was prepared, so a test that forgets
// to fill ChosenFeatures adds no display.
bool ChooseFeatures(const std::string&, TProject*, std::vector<TObject*>& List) {
    List = ChosenFeatures();
    return !List.empty();
}

// An open project with the view "Map" (1000 x 500 map units shown), a draw target on it, a
// headless pump for the tree's timers and scripted questions.
class DisplayTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pump, the questions and the chooser are installed before the tree is made, so the
        // tree finds them from its first use on.
        SetMessagePump(&FPump);
        SetUIServices(&FUI);
        TPickerHandlers pickers;
        pickers.Features = &ChooseFeatures;
        SetPickerHandlers(pickers);
        FTarget = std::make_unique<TDrawTarget>(H.P);
        // 400 by 200 has the same 2:1 shape as the 1000 by 500 map units shown, so an extent of
        // that shape fits without being widened in one direction. The checks on the visible
        // rectangle depend on this.
        FTarget->SetPiWidth(400);
        FTarget->SetPiHeight(200);
        FTarget->SetActiveView(H.View);
        FTarget->SetVisibleRect(TDRect(0, 0, 1000, 500));
        FTree = std::make_unique<TDisplayTree>();
        // Asked each time the tree wants to know, so a test hides or shows the page just by
        // changing Showing.
        FTree->PageShowing = [this] { return Showing; };
    }
    void TearDown() override {
        // The tree goes before the draw target it was given, and both go while the pump and the
        // handlers still stand. The chosen features belong to this test's project and must not be
        // left for the next test.
        FTree.reset();
        FTarget.reset();
        ChosenFeatures().clear();
        SetPickerHandlers(TPickerHandlers());
        SetUIServices(nullptr);
        SetMessagePump(nullptr);
    }
    // Makes an area class for the display as well, because a display without a class gets no row.
    // The name is set after Assign, so the given name stands whatever Assign does to it.
    TDisplay* AddDisplay(TDisplays& List, const std::string& Name) {
        TGeoFeature* f = H.NewClass(Name + " class", TFeatureType::ftArea);
        TDisplay* d = List.Add();
        d->Assign(f);
        d->SetName(Name);
        return d;
    }
    // A group needs no class of its own. It starts collapsed unless the test expands it.
    TDisplay* AddGroup(TDisplays& List, const std::string& Name) {
        TDisplay* g = List.Add();
        g->SetIsGroup(true);
        g->SetName(Name);
        return g;
    }
    // Rebuilds at once, without the redraw timer, and may be called again after the lists have
    // changed.
    void Rebuild() {
        FTree->SetMap(FTarget.get());
        FTree->RebuildTree();
    }
    // The rows as "text" lines, indented two blanks per level, with their state image.
    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        // Goes down into the children whether or not a row is expanded, so the placeholder of a
        // collapsed group is listed too, as "  No displays [-1]". It is a std::function because a
        // lambda needs a name to call itself by.
        std::function<void(const std::vector<std::unique_ptr<TDisplayRow>>&, int)> walk =
            [&](const std::vector<std::unique_ptr<TDisplayRow>>& Rows, int Level) {
                for (const auto& r : Rows) {
                    out.push_back(std::string(static_cast<size_t>(2 * Level), ' ') + r->Text + " [" +
                                  std::to_string(r->StateIndex) + "]");
                    walk(r->Children, Level + 1);
                }
            };
        walk(FTree->Roots(), 0);
        return out;
    }
    // The names of one list only, in drawing order; members of groups are not followed.
    static std::vector<std::string> Names(TDisplays& List) {
        std::vector<std::string> out;
        for (int i = 0; i < List.Count(); ++i) out.push_back(List.GetItem(i)->GetName());
        return out;
    }

    THeadlessMessagePump FPump;
    TScriptedUIServices FUI;
    TDisplayProject H;
    std::unique_ptr<TDrawTarget> FTarget;
    std::unique_ptr<TDisplayTree> FTree;
    bool Showing = true;
};

// Puts one display of each kind into a child view and compares the whole tree as text, so a row
// too many, a missing one or a changed order all show.
TEST_F(DisplayTreeTest, RowsFollowTheViewChainGroupsAndVisibility) {
    // A child view that draws its parent's displays first.
    TMapView* child = H.View->ChildViews()->Add();
    child->SetName("Detail");
    AddDisplay(*H.View->Displays(), "Parent roads");
    TDisplay* shown = AddDisplay(*child->Displays(), "Shown");
    TDisplay* hidden = AddDisplay(*child->Displays(), "Hidden");
    hidden->SetVisible(false);
    TDisplay* conditional = AddDisplay(*child->Displays(), "Far only");
    conditional->SetVisibility({V::svPrint, V::svBrowse, V::svMinScale});
    // The map is at scale 5000, far below this limit, so the display is switched on and yet not
    // drawn. Its row must differ from that of "Hidden", which is switched off.
    conditional->SetMinScale(1e12);
    TDisplay* collapsed = AddGroup(*child->Displays(), "Collapsed group");
    // A collapsed group with members gets a placeholder in their place, while the empty group
    // below gets no child row at all.
    AddDisplay(*collapsed->ChildDisplays(), "Member");
    AddGroup(*child->Displays(), "Empty group");
    TDisplay* open = AddGroup(*child->Displays(), "Open group");
    AddDisplay(*open->ChildDisplays(), "Open member");
    open->SetIsExpanded(true);
    // A display whose class cannot be resolved gets no row.
    child->Displays()->Add()->SetName("No class");
    FTarget->SetActiveView(child);
    FTarget->SetScale(5000);
    Rebuild();

    // Either plain state is accepted for an ordinary display, and the other ordinary rows are then
    // compared with this one. The states of the groups are likewise taken from the tree.
    const int shownState = FTree->NodeState(shown);
    ASSERT_TRUE(shownState == dsiShown || shownState == dsiHidden) << shownState;
    const auto s = [](int State) { return " [" + std::to_string(State) + "]"; };
    // The parent view's displays come first, then the child's in list order, then the row for
    // adding. In the last entry the first brackets are the row's own text and the second hold its
    // state.
    const std::vector<std::string> expected = {
        "Parent roads" + s(shownState),
        "Shown" + s(shownState),
        "Hidden" + s(dsiHidden),
        "Far only" + s(dsiHiddenScaleConditional),
        "Collapsed group" + s(FTree->NodeState(collapsed)),
        "  No displays [-1]",
        "Empty group" + s(FTree->NodeState(collapsed)),
        "Open group" + s(FTree->NodeState(open)),
        "  Open member" + s(shownState),
        "[Click to add...] [6]",
    };
    EXPECT_EQ(Rows(), expected);
    EXPECT_TRUE(FTree->RowOf(open)->Expanded);
    EXPECT_TRUE(FTree->RowOf(collapsed)->Children.front()->Placeholder());

    // The view stops drawing its parent's displays; an empty view keeps only the add row.
    child->SetDrawParentDisplays(false);
    FTree->RebuildTree();
    EXPECT_EQ(Rows().front(), "Shown" + s(shownState));
    TMapView* empty = H.View->ChildViews()->Add();
    // A new view draws its parent's displays unless told otherwise, as "Detail" did above, so this
    // must be switched off or "Parent roads" would be listed here too.
    empty->SetDrawParentDisplays(false);
    FTarget->SetActiveView(empty);
    FTree->RebuildTree();
    EXPECT_EQ(Rows(), std::vector<std::string>{"[Click to add...] [6]"});

    // Expanding a collapsed group loads its members in place of the placeholder and is kept.
    FTarget->SetActiveView(child);
    child->SetDrawParentDisplays(true);
    FTree->RebuildTree();
    // The row is looked up after the rebuild, since rows found before one are not to be used after
    // it.
    TDisplayRow* group = FTree->RowOf(collapsed);
    FTree->Expand(*group);
    ASSERT_EQ(group->Children.size(), 1u);
    EXPECT_EQ(group->Children.front()->Text, "Member");
    // The expanded state is stored in the display and not only in the row, so it outlasts the row.
    EXPECT_TRUE(collapsed->IsExpanded());
}

TEST_F(DisplayTreeTest, StateImagesComeFromVisibilityAndScaleConditions) {
    FTarget->SetScale(5000);
    struct TCase {
        const char* What;
        TStyleVisibility Visibility;
        double MinScale, MaxScale;
        bool Drawn, Conditional;
    };
    // With the map at 5000, a smallest scale of 1000 is passed and the display is drawn; 10000 is
    // not reached, and a largest scale of 2000 is exceeded. A limit counts only when its flag is
    // in the visibility set, so the unused one stays 0.
    const std::vector<TCase> cases = {
        {"switched off", {}, 0, 0, false, false},
        {"above its smallest scale", {V::svPrint, V::svBrowse, V::svMinScale}, 1000, 0, true, true},
        {"below its smallest scale", {V::svPrint, V::svBrowse, V::svMinScale}, 10000, 0, false, true},
        {"beyond its largest scale", {V::svPrint, V::svBrowse, V::svMaxScale}, 0, 2000, false, true},
    };
    TDisplay* d = AddDisplay(*H.View->Displays(), "Parcels");
    // No rebuild follows: NodeState works from the display and the draw target and needs no row.
    FTree->SetMap(FTarget.get());
    ASSERT_EQ(FTree->NodeState(d), dsiShown);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        d->SetVisibility(c.Visibility);
        d->SetMinScale(c.MinScale);
        d->SetMaxScale(c.MaxScale);
        // Two questions choose among four images: whether the display is drawn now, and whether a
        // scale condition decides it.
        const int expected = c.Drawn ? (c.Conditional ? dsiShownScaleConditional : dsiShown)
                                     : (c.Conditional ? dsiHiddenScaleConditional : dsiHidden);
        EXPECT_EQ(FTree->NodeState(d), expected);
    }
    // Without a draw target the state is left alone.
    TDisplayTree bare;
    EXPECT_EQ(bare.NodeState(d), -1);
}

TEST_F(DisplayTreeTest, RebuildsAreCoalescedAndWaitWhileHidden) {
    AddDisplay(*H.View->Displays(), "Roads");
    FTree->SetMap(FTarget.get());
    // Three requests start one timer and rebuild nothing yet. The first firing does a single
    // rebuild and stops the timer, so the second firing changes nothing.
    for (int i = 0; i < 3; ++i) FTree->UpdateAll();
    EXPECT_EQ(FTree->RebuildCount(), 0);
    EXPECT_TRUE(FTree->RedrawTimer().Enabled());
    FPump.FireTimers();
    EXPECT_EQ(FTree->RebuildCount(), 1);
    EXPECT_FALSE(FTree->RedrawTimer().Enabled());
    FPump.FireTimers();
    EXPECT_EQ(FTree->RebuildCount(), 1);

    // Hidden: nothing is scheduled, the request waits, and scale changes touch nothing.
    Showing = false;
    FTree->UpdateAll();
    EXPECT_TRUE(FTree->UpdateAllPending());
    EXPECT_FALSE(FTree->RedrawTimer().Enabled());
    const int before = FTree->Roots().front()->StateIndex;
    // 99 serves as a marker. UpdateScale would replace it with the real state if it touched the
    // rows while the page is hidden; the old value is put back afterwards.
    FTree->Roots().front()->StateIndex = 99;
    FTree->UpdateScale();
    EXPECT_EQ(FTree->Roots().front()->StateIndex, 99);
    FTree->Roots().front()->StateIndex = before;
    // Shown again: the page's show handler asks once more.
    Showing = true;
    // Showing the page does not start the waiting rebuild by itself. This second request clears
    // the pending flag and starts the timer.
    FTree->UpdateAll();
    EXPECT_FALSE(FTree->UpdateAllPending());
    FPump.FireTimers();
    EXPECT_EQ(FTree->RebuildCount(), 2);
}

TEST_F(DisplayTreeTest, AddZoomsOnlyForSmallOrOutsideExtents) {
    const TDRect view(0, 0, 1000, 500);
    // 1/30 of the view's area grows to 1.44/30 < 1/16: zooms; 1/20 grows to 1.44/20 > 1/16: not.
    const double w30 = 1000 / std::sqrt(30.0), h30 = 500 / std::sqrt(30.0);
    const double w20 = 1000 / std::sqrt(20.0), h20 = 500 / std::sqrt(20.0);
    struct TCase {
        const char* What;
        TDRect Extent;
        bool Zooms;
    };
    // The two that reach outside the view zoom whatever their size: one is 20 by 10 units across
    // the right edge at 1000, the other 2500 by 1500 around the whole view. An empty extent never
    // zooms.
    const std::vector<TCase> cases = {
        {"a thirtieth inside", TDRect(400, 200, 400 + w30, 200 + h30), true},
        {"a twentieth inside", TDRect(400, 200, 400 + w20, 200 + h20), false},
        {"a small extent reaching outside", TDRect(990, 200, 1010, 210), true},
        {"a large extent around the view", TDRect(-500, -500, 2000, 1000), true},
        {"empty", TDRect(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDRect zoomed;
        EXPECT_EQ(TDisplayTree::AddZoomRect(c.Extent, view, zoomed), c.Zooms);
        if (c.Zooms) {
            // Each side grows by a fifth around the same centre, so the extent 20 units wide
            // becomes 24. The result is read only when the answer was true.
            EXPECT_NEAR(zoomed.Width(), c.Extent.Width() * 1.2, 1e-9);
            EXPECT_NEAR((zoomed.Left + zoomed.Right) / 2, (c.Extent.Left + c.Extent.Right) / 2, 1e-9);
        }
    }
}

TEST_F(DisplayTreeTest, AddInsertsAfterTheSelectedDisplayInChooserOrderAndZooms) {
    TDisplays& list = *H.View->Displays();
    AddDisplay(list, "First");
    TDisplay* second = AddDisplay(list, "Second");
    AddDisplay(list, "Third");
    std::vector<TGeoFeature*> classes;
    for (const char* name : {"Wells", "Pipes", "Valves"}) {
        classes.push_back(H.NewClass(name, TFeatureType::ftArea));
        ChosenFeatures().push_back(classes.back());
    }
    // Only "Pipes" gets an extent, 10 by 5 units, so the zoom checked below can come from no other
    // class. Enlarged by 1.2 it is 12 by 6, an area of 72.
    classes[1]->SetBoundsRect(TDRect(100, 100, 110, 105));
    Rebuild();
    // The place for the new displays follows from SelectDisplay alone, so no row has to be
    // selected. The same holds for the group further down, which has no row yet.
    FTree->SelectDisplay = second;
    FTree->Add();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"First", "Second", "Wells", "Pipes", "Valves", "Third"}));
    // The small extent of "Pipes", enlarged by 1.2, became the map's extent.
    EXPECT_NEAR(FTarget->VisibleRect().Width() * FTarget->VisibleRect().Height(), 12.0 * 6.0, 1.0)
        << "the view is fitted to the enlarged extent";

    // Into a selected group: appended to its members; nothing selected: to the view's end.
    TDisplay* group = AddGroup(list, "Group");
    ChosenFeatures() = {classes[0]};
    FTree->SelectDisplay = group;
    FTree->Add();
    EXPECT_EQ(Names(*group->ChildDisplays()), std::vector<std::string>{"Wells"});
    FTree->SelectDisplay = nullptr;
    ChosenFeatures() = {classes[2]};
    FTree->Add();
    EXPECT_EQ(Names(list).back(), "Valves");
}

TEST_F(DisplayTreeTest, DeleteAsksFirstAndSelectsTheNextRow) {
    TDisplays& list = *H.View->Displays();
    TDisplay* group = AddGroup(list, "Group");
    TDisplay* member = AddDisplay(*group->ChildDisplays(), "Only member");
    // Expanded before the rebuild, so that the member gets a row of its own to select.
    group->SetIsExpanded(true);
    AddDisplay(list, "After");
    Rebuild();

    // Refused: nothing goes.
    FTree->Select(FTree->RowOf(member));
    // The answer is prepared before the call, because Delete asks its question and goes on with
    // the reply before it returns.
    FUI.AnswerMessage(mrNo);
    FTree->Delete();
    EXPECT_EQ(group->ChildDisplays()->Count(), 1);
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts().back().Text, "Delete the display \"Only member\"?");

    // The last member of a group: the group is selected afterwards.
    FUI.AnswerMessage(mrYes);
    // The member is not selected again: a refused deletion leaves the selection where it was.
    FTree->Delete();
    EXPECT_EQ(group->ChildDisplays()->Count(), 0);
    EXPECT_EQ(FTree->SelectDisplay, group);
    ASSERT_NE(FTree->Selected(), nullptr);
    EXPECT_EQ(FTree->Selected()->Display, group);
    // The rebuild makes the rows again, so the selection has to be carried across by the display
    // and not by the row.
    FTree->RebuildTree();
    EXPECT_EQ(FTree->Selected()->Display, group) << "the rebuild selects it again";

    // A top-level display with a next sibling selects that sibling.
    FTree->Select(FTree->RowOf(group));
    FUI.AnswerMessage(mrYes);
    FTree->Delete();
    EXPECT_EQ(Names(list), std::vector<std::string>{"After"});
    // Deleting the group takes it from position 0, and "After", its next sibling, moves up and is
    // selected.
    EXPECT_EQ(FTree->SelectDisplay, list.GetItem(0));
}

// The flag passed with the row tells whether the pointer is on the label. On a group's label the
// drop goes into the group; beside a row it goes to that row's place in the list.
TEST_F(DisplayTreeTest, DropOnAGroupLabelAppendsAndBesideARowMoves) {
    TDisplays& list = *H.View->Displays();
    TDisplay* a = AddDisplay(list, "A");
    TDisplay* b = AddDisplay(list, "B");
    TDisplay* group = AddGroup(list, "Group");
    AddDisplay(*group->ChildDisplays(), "Member");
    TDisplay* c = AddDisplay(list, "C");
    Rebuild();

    FTree->Select(FTree->RowOf(a));
    FTree->StartDrag();
    EXPECT_EQ(FTree->DragDisplay, a);
    EXPECT_TRUE(FTree->DragTimer().Enabled());
    // Three targets in turn: the label of a group and the empty area are accepted, while the row
    // for adding, always the last root, is not.
    EXPECT_TRUE(FTree->DragAccept(FTree->RowOf(group), true));
    EXPECT_TRUE(FTree->DragAccept(nullptr, false)) << "the empty area below the rows";
    EXPECT_FALSE(FTree->DragAccept(FTree->Roots().back().get(), false)) << "the add row";
    FTree->DragDrop(FTree->RowOf(group), true);
    FTree->EndDrag();
    EXPECT_FALSE(FTree->DragTimer().Enabled());
    EXPECT_EQ(FTree->DragDisplay, nullptr);
    EXPECT_EQ(Names(*group->ChildDisplays()), (std::vector<std::string>{"Member", "A"}));
    // "A" has left the top level, so the drop moved it. The group appended it behind "Member".
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "Group", "C"}));

    // Beside a row of the same list: to that row's position.
    FTree->RebuildTree();
    FTree->Select(FTree->RowOf(c));
    FTree->StartDrag();
    FTree->DragDrop(FTree->RowOf(b), false);
    // "B" stood at position 0, so "C" lands there and the list becomes C, B, Group.
    EXPECT_EQ(Names(list).front(), "C");
    // A display never goes into itself.
    FTree->RebuildTree();
    FTree->Select(FTree->RowOf(group));
    FTree->StartDrag();
    EXPECT_FALSE(FTree->DragAccept(FTree->RowOf(group), true));
}

TEST_F(DisplayTreeTest, HideAllTouchesSiblingsOnlyAndSortNeedsAnExpandedGroup) {
    TDisplays& list = *H.View->Displays();
    TDisplay* group = AddGroup(list, "Group");
    TDisplay* zulu = AddDisplay(*group->ChildDisplays(), "Zulu");
    TDisplay* alpha = AddDisplay(*group->ChildDisplays(), "Alpha");
    TDisplay* outside = AddDisplay(list, "Outside");
    group->SetIsExpanded(true);
    Rebuild();

    FTree->Select(FTree->RowOf(zulu));
    // The selected display decides which list is meant. Both members of the group are hidden, but
    // the group itself and "Outside", one level up, keep their state.
    FTree->HideAll();
    EXPECT_FALSE(zulu->GetVisible(false));
    EXPECT_FALSE(alpha->GetVisible(false));
    EXPECT_TRUE(outside->GetVisible(false));
    EXPECT_TRUE(group->GetVisible(false));
    FTree->ShowAll();
    EXPECT_TRUE(zulu->GetVisible(false) && alpha->GetVisible(false));

    // The eye toggles one display and notifies once.
    FTree->Select(FTree->RowOf(outside));
    FTree->ToggleVisible();
    EXPECT_FALSE(outside->GetVisible(false));
    // The row shows the new state without a rebuild.
    EXPECT_EQ(FTree->RowOf(outside)->StateIndex, dsiHidden);

    // Sort: a collapsed group keeps its order, an expanded one is sorted by name.
    FTree->Select(FTree->RowOf(group));
    // Set on the display and not through the tree: Sort goes by the display's own flag, whatever
    // the rows show.
    group->SetIsExpanded(false);
    FTree->Sort();
    EXPECT_EQ(Names(*group->ChildDisplays()), (std::vector<std::string>{"Zulu", "Alpha"}));
    group->SetIsExpanded(true);
    FTree->Sort();
    EXPECT_EQ(Names(*group->ChildDisplays()), (std::vector<std::string>{"Alpha", "Zulu"}));

    // The menu offers Sort only on a group, the thematic query items only on a query.
    TDisplayMenuState s = FTree->MenuState();
    EXPECT_TRUE(s.DisplayItems && s.Sort && !s.ThematicQuery);
    FTree->Select(FTree->RowOf(outside));
    s = FTree->MenuState();
    EXPECT_TRUE(s.DisplayItems && !s.Sort);
    // With no row selected the menu has no display items to offer.
    FTree->Select(nullptr);
    EXPECT_FALSE(FTree->MenuState().DisplayItems);
}

TEST_F(DisplayTreeTest, CreateGroupGoesBesideOrIntoTheSelectedDisplay) {
    TDisplays& list = *H.View->Displays();
    TDisplay* first = AddDisplay(list, "First");
    AddDisplay(list, "Last");
    Rebuild();
    FTree->Select(FTree->RowOf(first));
    FTree->CreateGroup();
    ASSERT_EQ(list.Count(), 3);
    // Directly after the selected "First" and before "Last".
    TDisplay* group = list.GetItem(1);
    EXPECT_TRUE(group->IsGroup());
    // CreateGroup only notes which name to edit, since the group has no row yet. The rebuild then
    // passes it to OnRebuilt, where the editing can begin.
    EXPECT_EQ(FTree->EditDisplay, group);
    std::vector<TDisplay*> edits;
    FTree->OnRebuilt = [&](TDisplay*, TDisplay* Edit) { edits.push_back(Edit); };
    FTree->RebuildTree();
    EXPECT_EQ(edits, std::vector<TDisplay*>{group}) << "the new group's name opens for editing";
    EXPECT_EQ(FTree->Selected()->Display, group);

    // The rebuild has selected the new group, so this second one goes inside it and the top level
    // stays at three.
    FTree->CreateGroup();
    EXPECT_EQ(group->ChildDisplays()->Count(), 1) << "a group made on a group goes inside it";
    EXPECT_EQ(list.Count(), 3);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST_F(DisplayTreeTest, ZoomExtentsAndFeatureCount) {
    TDisplays& list = *H.View->Displays();
    TDisplay* placed = AddDisplay(list, "Placed");
    dynamic_cast<TGeoFeature*>(placed->Feature())->SetBoundsRect(TDRect(100, 100, 200, 150));
    TDisplay* empty = AddDisplay(list, "Empty");
    Rebuild();
    struct TCase {
        TDisplay* Display;
        TDRect Expected;
    };
    const TDRect start = FTarget->VisibleRect();
    // The empty display comes first because it must leave the start rectangle as it is, which
    // could not be seen after the other had moved the map. The placed one is 100 by 50 around
    // (150, 125); enlarged by 1.2 it is 120 by 60, which gives 90 to 210 and 95 to 155.
    for (const TCase& c : std::vector<TCase>{{empty, start}, {placed, TDRect(90, 95, 210, 155)}}) {
        SCOPED_TRACE(c.Display->GetName());
        FTree->Select(FTree->RowOf(c.Display));
        FTree->ZoomExtents();
        const TDRect r = FTarget->VisibleRect();
        EXPECT_NEAR(r.Left, c.Expected.Left, 1e-9);
        EXPECT_NEAR(r.Top, c.Expected.Top, 1e-9);
        EXPECT_NEAR(r.Right, c.Expected.Right, 1e-9);
        EXPECT_NEAR(r.Bottom, c.Expected.Bottom, 1e-9);
    }
    // The classes made by AddDisplay hold no features, so an extent set by hand does not count as
    // one. FeatureCount then shows this same text as a message, which the scripted services
    // record.
    EXPECT_EQ(FTree->FeatureCountText(), "The selected display contains 0 features.");
    FTree->FeatureCount();
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "The selected display contains 0 features.");
}

}  // namespace
}  // namespace tarvik
