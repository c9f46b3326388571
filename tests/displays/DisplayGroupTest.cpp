// Group displays and the display collection: members that follow the feature's child classes
// and queries, sorting and collapsing, lookups, showing and hiding all, and the design-tree
// commands and drops.
#include "symbology/Display.h"

#include "platform/os/UIServices.h"
#include "project/ProjectList.h"
#include "symbology/GeoQueries.h"

#include "DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace displays_test;
using V = EStyleVisibility;

std::vector<std::string> MemberNames(const TDisplays& List) {
    std::vector<std::string> names;
    for (int i = 0; i < List.Count(); ++i) names.push_back(List.GetItem(i)->GetName());
    return names;
}

struct TNotifications {
    int Count = 0;
    void Display(TObject*, TObject*, TObject*) { ++Count; }
    void Displays(TObject*) { ++Count; }
};

// A view with a group display of a grouped feature class: the members follow the class's
// children when the group is updated, after a child class was deleted or added.
TEST(DisplayGroups, GroupDisplayFollowsTheChildClasses) {
    TDisplayProject H;
    TGeoFeature* roads = H.P->GeoFeatures()->NewGroup("Roads", false);
    H.NewClass("Main", TFeatureType::ftLines, roads->ChildFeatures());
    TGeoFeature* minor = H.NewClass("Minor", TFeatureType::ftLines, roads->ChildFeatures());
    TGeoFeature* track = H.NewClass("Track", TFeatureType::ftLines, roads->ChildFeatures());
    TDisplay* group = H.Displays().New(roads);
    ASSERT_TRUE(group->IsGroup());
    EXPECT_EQ(group->GetName(), "Roads");
    EXPECT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"Main", "Minor", "Track"}));
    EXPECT_EQ(group->ChildDisplays()->GetItem(2)->Feature(), track);

    group->ChildDisplays()->GetItem(0)->SetName("Highways");
    minor->Delete();
    H.NewClass("Ferry", TFeatureType::ftLines, roads->ChildFeatures());
    group->UpdateGroup(false);
    EXPECT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"Highways", "Track", "Ferry"}));
    group->UpdateGroup(true);
    EXPECT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"Main", "Track", "Ferry"}));
    EXPECT_EQ(H.Displays().GetByFeature(track, true), group->ChildDisplays()->GetItem(1));
}

// Members of a group query are renamed after their queries only on request, and a sub-group made
// by hand keeps the members moved into it.
TEST(DisplayGroups, GroupQueryMembersAndHandMadeSubGroups) {
    TDisplayProject H;
    TGeoFeature* towns = H.NewClass("Towns", TFeatureType::ftSymbol);
    auto* query = static_cast<TGeoQuery*>(towns->GeoQueries()->New("By size", TFeatureType::ftSymbol, false));
    query->SetIsGroup(true);
    for (const char* name : {"Small", "Medium", "Large"}) query->ChildQueries()->New(name, TFeatureType::ftSymbol, false);
    TDisplay* group = H.Displays().New(query);
    ASSERT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"Small", "Medium", "Large"}));
    EXPECT_EQ(group->GeoFeature(), towns);
    EXPECT_EQ(H.Displays().GetByFeature(towns, false), group);

    group->ChildDisplays()->GetItem(1)->SetName("Mid");
    group->UpdateGroup(false);
    EXPECT_EQ(group->ChildDisplays()->GetItem(1)->GetName(), "Mid");

    // A sub-group without a feature holding "Large": the update searches through it.
    TDisplay* sub = group->ChildDisplays()->Add();
    sub->SetIsGroup(true);
    sub->SetName("Big ones");
    group->ChildDisplays()->GetItem(2)->SetCollection(sub->ChildDisplays());
    group->UpdateGroup(true);
    EXPECT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"Small", "Medium", "Big ones"}));
    EXPECT_EQ(MemberNames(*sub->ChildDisplays()), (std::vector<std::string>{"Large"}));
}

TEST(DisplayGroups, SortCollapseAndCommonFeatureType) {
    TDisplayProject H;
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    for (const char* name : {"10", "9", "A"}) group->ChildDisplays()->Add()->SetName(name);
    H.P->SetModified(false);
    TNotifications seen;
    H.P->OnDisplayChange = TDisplayChangeEvent(&seen, &TNotifications::Display);
    H.P->OnDisplaysChange = TNotifyEvent(&seen, &TNotifications::Displays);
    group->SortGroup();
    EXPECT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"9", "10", "A"}));
    EXPECT_TRUE(H.P->Modified());
    EXPECT_LE(seen.Count, 1);
    H.P->OnDisplayChange = {};
    H.P->OnDisplaysChange = {};

    // The common kind of the members: undetermined members do not count, two kinds do.
    TDisplay* kinds = H.Displays().Add();
    kinds->SetIsGroup(true);
    kinds->ChildDisplays()->New(H.NewClass("Lakes", TFeatureType::ftArea));
    kinds->ChildDisplays()->Add();
    EXPECT_EQ(kinds->FeatureType(), TFeatureType::ftArea);
    kinds->ChildDisplays()->New(H.NewClass("Rivers", TFeatureType::ftLines));
    EXPECT_EQ(kinds->FeatureType(), TFeatureType::ftUndetermined);

    group->CollapseGroup();
    EXPECT_EQ(group->ChildDisplays()->Count(), 0);
    EXPECT_EQ(MemberNames(H.Displays()), (std::vector<std::string>{"", "", "9", "10", "A"}));
}

TEST(DisplayGroups, LookupsThroughTheCollection) {
    TDisplayProject H;
    TGeoFeature* lakes = H.NewClass("Lakes", TFeatureType::ftArea);
    TGeoFeature* rivers = H.NewClass("Rivers", TFeatureType::ftLines);
    TDisplay* folder = H.Displays().Add();
    folder->SetIsGroup(true);
    folder->SetName("Water");
    TDisplay* inner = folder->ChildDisplays()->New(rivers);
    TDisplay* top = H.Displays().New("Big lakes", lakes, nullptr);
    EXPECT_EQ(H.Displays().GetByName("rivers"), inner);
    EXPECT_EQ(H.Displays().GetById(inner->GetId()), inner);
    EXPECT_EQ(H.Displays().GetByName("big LAKES"), top);
    // A group display without a feature of its own is not looked into.
    EXPECT_EQ(H.Displays().GetFeatureByName("Rivers"), nullptr);
    EXPECT_EQ(H.Displays().GetFeatureByName("lakes"), lakes);
    EXPECT_EQ(H.Displays().GetByFeature(rivers, false), nullptr);
    EXPECT_EQ(H.Displays().GetByFeature(rivers, true), inner);
    EXPECT_EQ(H.Displays().AllGeoFeatures(), (std::vector<TGeoFeature*>{rivers, lakes}));
    H.Displays().DeleteByName("Rivers");
    EXPECT_EQ(folder->ChildDisplays()->Count(), 0);
    H.Displays().DeleteById(top->GetId());
    H.Displays().DeleteByName("nothing");
    EXPECT_EQ(MemberNames(H.Displays()), (std::vector<std::string>{"Water"}));
}

// Showing and hiding all changes every display's switches without a notification, while the
// project becomes modified; other visibility flags stay.
TEST(DisplayGroups, ShowAndHideAllAreSilentButModify) {
    TDisplayProject H;
    TDisplay* a = H.Displays().Add();
    TDisplay* b = H.Displays().Add();
    b->SetVisibility({V::svPrint, V::svBrowse, V::svMaxScale});
    H.P->SetModified(false);
    TNotifications seen;
    H.P->OnDisplayChange = TDisplayChangeEvent(&seen, &TNotifications::Display);
    H.P->OnDisplaysChange = TNotifyEvent(&seen, &TNotifications::Displays);
    H.Displays().HideAll();
    EXPECT_EQ(a->Visibility(), TStyleVisibility{});
    EXPECT_EQ(b->Visibility(), TStyleVisibility{V::svMaxScale});
    EXPECT_EQ(seen.Count, 0);
    EXPECT_TRUE(H.P->Modified());
    H.Displays().ShowAll();
    EXPECT_TRUE(a->GetVisible(true) && a->GetVisible(false));
    EXPECT_EQ(seen.Count, 0);
    H.P->OnDisplayChange = {};
    H.P->OnDisplaysChange = {};
}

TEST(DisplayGroups, PopupCommandsOnSelectedDisplays) {
    TDisplayProject H;
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    TDisplay* plain = H.Displays().Add();
    EXPECT_EQ(group->DesignPopupItems({group}),
              (std::vector<std::string>{"Properties", "-", "Rename", "Group/Sort", "Group/Collapse", "Group/Update",
                                        "New/Display", "New/Group", "Delete", "Export..."}));
    EXPECT_EQ(plain->DesignPopupItems({plain, group}), (std::vector<std::string>{"Delete", "Export..."}));

    group->DesignPopupItems({group});
    group->DesignPopupCommand("New/Group");
    ASSERT_EQ(group->ChildDisplays()->Count(), 1);
    EXPECT_TRUE(group->ChildDisplays()->GetItem(0)->IsGroup());

    // Several displays are deleted only after the question is answered Yes.
    plain->DesignPopupItems({plain, group});
    ui.AnswerMessage(mrNo);
    plain->DesignPopupCommand("Delete");
    EXPECT_EQ(H.Displays().Count(), 2);
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Text, "Delete selected displays ?");
    plain->DesignPopupItems({plain, group});
    ui.AnswerMessage(mrYes);
    plain->DesignPopupCommand("Delete");
    EXPECT_EQ(H.Displays().Count(), 0);
    SetUIServices(nullptr);
}

// Drops onto a group display: a display of the same view moves in, one of another view is
// copied, a feature class becomes a new member; a display never moves into itself.
TEST(DisplayGroups, DropsOntoGroupsAndBesideDisplays) {
    TDisplayProject H;
    TMapView* other = H.P->Views()->Add();
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    group->SetName("Group");
    TDisplay* mover = H.Displays().Add();
    mover->SetName("Mover");
    TDisplay* foreign = other->Displays()->Add();
    foreign->SetName("Foreign");
    TGeoFeature* lakes = H.NewClass("Lakes", TFeatureType::ftArea);

    EXPECT_TRUE(group->DragAccept({lakes}, true));
    EXPECT_FALSE(group->DragAccept({group}, true));
    group->DragDrop({mover, foreign, lakes, group}, true);
    EXPECT_EQ(MemberNames(*group->ChildDisplays()), (std::vector<std::string>{"Mover", "Foreign", "Lakes"}));
    EXPECT_EQ(MemberNames(H.Displays()), (std::vector<std::string>{"Group"}));
    EXPECT_EQ(other->Displays()->Count(), 1);

    // Beside a display: a display of the same view takes the target's place.
    TDisplay* last = H.Displays().Add();
    last->SetName("Last");
    group->DragDrop({last}, false);
    EXPECT_EQ(MemberNames(H.Displays()), (std::vector<std::string>{"Last", "Group"}));
    // From another view beside a display: a copy after the target.
    last->DragDrop({foreign}, false);
    EXPECT_EQ(MemberNames(H.Displays()), (std::vector<std::string>{"Last", "Foreign", "Group"}));
    // Onto the collection of another view: a display of the same project moves there.
    other->Displays()->DragDrop({last});
    EXPECT_EQ(MemberNames(*other->Displays()), (std::vector<std::string>{"Foreign", "Last"}));
}

// Deleting a class takes every display showing it (also inside a group display) with it; renaming
// a class renames the displays that carried its old name and leaves renamed ones alone.
TEST(DisplayGroups, ClassDeleteAndRenameReachTheirDisplays) {
    TDisplayProject H;
    Projects().Add(H.P);  // displays are found through the open projects
    struct TUnlist {
        TProject* P;
        ~TUnlist() { Projects().Remove(P); }
    } unlist{H.P};
    TGeoFeature* rivers = H.NewClass("Rivers", TFeatureType::ftLines);
    TGeoFeature* lakes = H.NewClass("Lakes", TFeatureType::ftArea);
    TDisplay* plain = H.Displays().New(rivers);
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    group->ChildDisplays()->New(rivers)->SetName("Blue lines");
    H.Displays().New(lakes);
    ASSERT_EQ(rivers->RefDisplays().size(), 2u);

    rivers->SetName("Streams");
    EXPECT_EQ(plain->GetName(), "Streams");
    EXPECT_EQ(group->ChildDisplays()->GetItem(0)->GetName(), "Blue lines");

    rivers->Delete();
    EXPECT_EQ(H.Displays().Count(), 2);
    EXPECT_EQ(group->ChildDisplays()->Count(), 0);
    EXPECT_EQ(H.Displays().GetItem(1)->Feature(), lakes);
}

}  // namespace
}  // namespace tarvik
