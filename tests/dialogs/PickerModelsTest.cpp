// The choosers' trees: what they offer, in which order, and what they create on the way.
#include "dialogs/PickerModels.h"

#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using O = TSelectFeatureOption;

// Holds an open project for one test and releases it at the end. Its helpers mark classes and
// groups as not new, because the in-view picker offers a new class even when the view does not
// display it, which would add entries to the outlines compared here.
struct TPickerProject {
    TProject* P = new TProject;
    TPickerProject() { P->SetIsOpen(true); }
    ~TPickerProject() { TProject::Release(P); }
    // Without a collection in Where the class goes to the top level; the child features of a group
    // or class put it below that one.
    TGeoFeature* Class(const std::string& Name, TFeatureType Kind, TGeoFeatures* Where = nullptr) const {
        TGeoFeature* F = (Where ? Where : P->GeoFeatures())->New(Name, Kind, false, nullptr);
        F->SetIsNew(false);
        return F;
    }
    TGeoFeature* Group(const std::string& Name) const {
        TGeoFeature* G = P->GeoFeatures()->NewGroup(Name, false);
        G->SetIsNew(false);
        return G;
    }
};

TEST(FeaturePicker, TypeLimitHidesClassesButKeepsGroups) {
    TPickerProject T;
    TGeoFeature* Water = T.Group("Water");
    T.Class("Rivers", TFeatureType::ftLines, Water->ChildFeatures());
    T.Class("Lakes", TFeatureType::ftArea, Water->ChildFeatures());
    T.Class("Roads", TFeatureType::ftLines);
    T.Class("Parcels", TFeatureType::ftArea);
    TFeaturePickerModel M;
    M.Project = T.P;
    M.TypeLimit = TFeatureTypes5{TFeatureType5::ft5Polygons};
    M.Build();
    // The outline separates siblings with commas, puts children behind ">" and brackets them when
    // there are several. Roads and Rivers are lines and drop out, while Water stays to carry
    // Lakes.
    EXPECT_EQ(M.Root.Outline(), "Parcels, Water > Lakes");
    // An empty set means no limit, not that no type is allowed. Building again replaces the
    // earlier tree.
    M.TypeLimit = TFeatureTypes5();
    M.Build();
    EXPECT_EQ(M.Root.Outline(), "Parcels, Roads, Water > (Lakes, Rivers)");
}

TEST(FeaturePicker, QueriesOnlyListsQueriesAndLocksClasses) {
    TPickerProject T;
    TGeoFeature* Roads = T.Class("Roads", TFeatureType::ftLines);
    Roads->GeoQueries()->New("Main roads");
    TFeaturePickerModel M;
    M.Project = T.P;
    M.Options = TSelectFeatureOptions{O::sfQueriesOnly};
    M.Build();
    ASSERT_EQ(M.Root.Outline(), "Roads > Main roads");
    TPickerNode* Class = M.Root.Children[0].get();
    // The class is in the tree to carry its queries, so its node can be opened but not chosen.
    EXPECT_FALSE(Class->Selectable);
    EXPECT_TRUE(Class->Children[0]->Selectable);
}

TEST(FeaturePicker, InViewOffersClassesShownThemselvesThroughSubclassesOrNew) {
    TPickerProject T;
    TGeoFeature* Transport = T.Class("Transport", TFeatureType::ftLines);
    TGeoFeature* Rail = T.Class("Rail", TFeatureType::ftLines, Transport->ChildFeatures());
    T.Class("Hidden", TFeatureType::ftLines);
    TMapView* View = T.P->Views()->Add();
    // Rail alone gets a display. Transport is offered because its subclass is shown, and Hidden
    // has neither reason to appear.
    View->Displays()->Add()->SetFeature(Rail);
    TFeaturePickerModel M;
    M.Project = T.P;
    M.View = View;
    M.Options = TSelectFeatureOptions{O::sfInView};
    M.Build();
    EXPECT_EQ(M.Root.Outline(), "Transport > Rail");
    // This bypasses the fixture's helper, which would clear the new flag. Fresh has no display, so
    // the flag alone brings it into the tree.
    T.P->GeoFeatures()->New("Fresh", TFeatureType::ftLines, false, nullptr)->SetIsNew(true);
    M.Build();
    EXPECT_EQ(M.Root.Outline(), "Fresh, Transport > Rail");
}

TEST(FeaturePicker, ProjectRootResolvesToEachTopLevelClassOnce) {
    TPickerProject T;
    TGeoFeature* A = T.Class("A", TFeatureType::ftArea);
    TGeoFeature* B = T.Class("B", TFeatureType::ftLines);
    TFeaturePickerModel M;
    M.Project = T.P;
    M.Options = TSelectFeatureOptions{O::sfMulti, O::sfProject, O::sfExternal, O::sfGroup};
    M.Build();
    EXPECT_TRUE(M.Root.Selectable);
    TPickerNode* NodeA = M.Root.Find(A);
    // The root stands for the top-level classes, so A is reached twice, by its own node and
    // through the root. It must come out once, as the class object and not as a node.
    EXPECT_EQ(M.Resolve({NodeA, &M.Root}), (std::vector<TObject*>{A, B}));
}

TEST(FeaturePicker, NewGroupAndQueryGoUnderTheSelection) {
    TPickerProject T;
    TGeoFeature* Roads = T.Class("Roads", TFeatureType::ftLines);
    TFeaturePickerModel M;
    M.Project = T.P;
    M.Options.Include(O::sfQueries);
    M.Build();
    EXPECT_EQ(M.NewGroup(M.Root.Find(Roads)), nullptr);  // a plain class holds no groups
    TGeoFeature* Group = M.NewGroup(&M.Root);
    ASSERT_NE(Group, nullptr);
    EXPECT_EQ(Group->GetName(), "New group");
    // The word "range" decides both the type of the query and its proposed name, "New range
    // query".
    TCustomFeature* Q = M.NewQuery(M.Root.Find(Roads), "range");
    ASSERT_NE(Q, nullptr);
    EXPECT_EQ(static_cast<TGeoQuery*>(Q)->QueryType(), TQueryType::qtRange);
    // No Build call comes between the commands and this check, so NewGroup and NewQuery have to
    // bring the tree up to date themselves.
    EXPECT_EQ(M.Root.Outline(), "New group, Roads > New range query");
}

TEST(ViewPicker, NewViewsStandBeforeAfterOrInside) {
    struct TCase {
        const char* At;
        TViewPickerModel::TPlace Place;
        const char* Tree;
    };
    // After and Before place the new view among the siblings of the given one, and Inside puts it
    // behind the existing children. The order is that of the views and not alphabetical, or "New
    // view" could not stand between A and B.
    const TCase Cases[] = {
        {"A", TViewPickerModel::After, "A, New view, B > C"},
        {"A", TViewPickerModel::Before, "New view, A, B > C"},
        {"B", TViewPickerModel::Inside, "A, B > (C, New view)"},
    };
    for (const TCase& C : Cases) {
        // NewView changes the project, so a case needs a fresh one to start from "A, B > C".
        TPickerProject T;
        T.P->Views()->New("A");
        TMapView* B = T.P->Views()->New("B");
        B->ChildViews()->New("C");
        TViewPickerModel M;
        M.Project = T.P;
        M.Build();
        EXPECT_EQ(M.Root.Outline(), "A, B > C");
        TMapView* Created = M.NewView(T.P->Views()->GetByName(C.At), C.Place);
        ASSERT_NE(Created, nullptr);
        EXPECT_EQ(M.Root.Outline(), C.Tree) << C.At;
        EXPECT_NE(M.Root.Find(Created), nullptr);
    }
}

TEST(DisplayPicker, SkipsViewsWithoutDisplaysAndUnlocatableDisplays) {
    TPickerProject T;
    TGeoFeature* Roads = T.Class("Roads", TFeatureType::ftLines);
    T.P->Views()->New("Empty");
    TMapView* Map = T.P->Views()->New("Map");
    TDisplay* Shown = Map->Displays()->Add();
    Shown->SetFeature(Roads);
    Shown->SetName("Roads");
    TDisplay* Hidden = Map->Displays()->Add();
    Hidden->SetFeature(Roads);
    Hidden->SetName("Not locatable");
    Hidden->SetIsLocateable(false);
    TDisplayPickerModel M;
    // Given a collection, the tree has a node for a view with its displays below. Given one view,
    // as in the second build, the displays stand directly under the root.
    M.Build(nullptr, T.P->Views(), nullptr);
    EXPECT_EQ(M.Root.Outline(), "Map > Roads");
    M.Build(Map, nullptr, nullptr);
    EXPECT_EQ(M.Root.Outline(), "Roads");
}

TEST(StylePicker, SortedTreeWithTheOtherProjectAndCommandsThatStay) {
    TPickerProject T;
    TPickerProject Other;
    Other.P->SetLocation("/maps/other.map");
    // Created in reverse, so that "Alpha" before "beta" in the outline can come from sorting and
    // not from the order of creation.
    T.P->NewStyles()->New("beta");
    T.P->NewStyles()->New("Alpha");
    TNewStyle* Foreign = Other.P->NewStyles()->New("Theirs");
    TStylePickerModel M;
    M.Styles = T.P->NewStyles();
    // The current style is the model's link to the other project: its styles appear under a branch
    // captioned with that project's location.
    M.SetStyle(Foreign);
    M.Fill();
    EXPECT_EQ(M.Root.Outline(), "Alpha, beta, /maps/other.map > Theirs");
    EXPECT_EQ(M.Root.Find(Foreign)->Parent->Caption, "/maps/other.map");

    M.Current = nullptr;
    TNewStyle* Created = M.NewStyle(false);
    EXPECT_EQ(Created->GetName(), "New style");
    // The duplicate becomes the current style, so the question and the deletion below concern it
    // and not the style it was copied from.
    EXPECT_EQ(M.Duplicate()->Project(), T.P);
    EXPECT_EQ(M.DeleteQuestion(), "Delete style \"" + M.Current->GetName() + "\"?");
    const int Before = T.P->NewStyles()->Count();
    M.Delete();
    EXPECT_EQ(M.Current, nullptr);
    EXPECT_EQ(T.P->NewStyles()->Count(), Before - 1);
    // The original is still there, which shows that the duplicate was the one deleted.
    EXPECT_NE(T.P->NewStyles()->GetByName("New style"), nullptr);
}

}  // namespace
}  // namespace tarvik
