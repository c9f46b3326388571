/*
 * Checks how a feature class or thematic query takes a default style and hands it on. A group
 * style given to a class spreads to its member classes, by matching name first and by relative
 * position otherwise, and displays that showed the old default change with it. The tests also
 * follow a style through its id, which is resolved or kept according to the map version, written
 * to the project file and read back. Style dialogs are replaced by global handlers, so the fixture
 * removes them after each test.
 */
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include "FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using features_test::TFeatureProjectTest;

// A group class "Roads" with the members "Highway", "Street" and "Track", in that order.
class LayerDefaultStyleTest : public TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        FRoads = Top()->NewGroup("Roads", false);
        for (const char* name : {"Highway", "Street", "Track"}) NewClass(name, {ft5Lines}, FRoads->ChildFeatures());
    }
    void TearDown() override {
        // The handlers of the tests capture local variables by reference; left in place, a later
        // call would reach variables that are gone.
        SetSelectStyleHandler(nullptr);
        SetStyleDialogHandler(nullptr);
        TFeatureProjectTest::TearDown();
    }
    TNewStyles& Styles() { return *Project->NewStyles(); }
    std::vector<std::string> MemberStyles() {
        std::vector<std::string> names;
        for (int i = 0; i < FRoads->ChildFeatures()->Count(); ++i)
            names.push_back(FRoads->ChildFeatures()->GetItem(i)->DefaultStyle()->GetName());
        return names;
    }
    TGeoFeature* FRoads = nullptr;
};

TEST_F(LayerDefaultStyleTest, AGroupStyleGivesTheMembersTheirStylesByNameElseByPosition) {
    TNewStyle* group = Styles().NewGroup("Road styles");
    // "Track" is found by name although it stands first; the others go by position 0 and 0.5.
    for (const char* name : {"Track", "A", "B", "C", "D"}) group->ChildStyles()->New(name);
    // Highway is member 0 of 3 and takes style 0, "Track". Street is halfway along, which in five
    // styles is index 2, "B". So one style can serve two classes.
    FRoads->SetDefaultStyle(group);
    EXPECT_EQ(FRoads->DefaultStyle(), group);
    EXPECT_EQ(group->RefCount(), 2) << "held once by the class beside the collection";
    EXPECT_EQ(MemberStyles(), (std::vector<std::string>{"Track", "B", "Track"}));

    // While the class is being read nothing propagates.
    TNewStyle* plain = Styles().New("Plain");
    // The second argument false sets the style on this class alone, which is why the members keep
    // what the group gave them.
    FRoads->ApplyDefaultStyle(plain, false);
    EXPECT_EQ(MemberStyles(), (std::vector<std::string>{"Track", "B", "Track"}));
    EXPECT_EQ(group->RefCount(), 1) << "the old style was released";
}

TEST_F(LayerDefaultStyleTest, DisplaysThatShowedTheOldDefaultFollow) {
    Projects().Add(Project);  // displays are found through the open projects
    // Takes the project off the global list however the test is left, before TearDown runs.
    struct TUnlist {
        TProject* P;
        ~TUnlist() { Projects().Remove(P); }
    } unlist{Project};
    TGeoFeature* street = FRoads->ChildFeatures()->GetItem(1);
    TMapView* view = Project->Views()->New("Overview");
    TDisplay* following = view->Displays()->Add();
    following->SetFeature(street);
    EXPECT_EQ(following->NewStyle(), street->DefaultStyle()) << "the project's \"Default\" at first";
    TDisplay* own = view->Displays()->Add();
    TNewStyle* green = Styles().New("Green");
    // This display gets its own style before it is tied to the class. Since green is not the
    // class's old default, the change below must pass it by.
    own->SetNewStyle(green);
    own->SetFeature(street);
    TNewStyle* red = Styles().New("Red");
    street->SetDefaultStyle(red);
    EXPECT_EQ(following->NewStyle(), red);
    EXPECT_EQ(own->NewStyle(), green);
}

TEST_F(LayerDefaultStyleTest, AStyleOfAnotherProjectIsCopiedFirst) {
    TProject* other = new TProject;
    TNewStyle* sand = other->NewStyles()->New("Sand");
    sand->StyleElements()->Add(TStyleElementType::etFill);
    TGeoFeature* track = FRoads->ChildFeatures()->GetItem(2);
    track->SetDefaultStyle(sand);
    TNewStyle* held = track->DefaultStyle();
    ASSERT_NE(held, sand);
    EXPECT_EQ(held->Project(), Project);
    EXPECT_EQ(held->GetName(), "Sand");
    EXPECT_EQ(held->Elements().size(), 1u);
    // The count of the original stays at one, since the class holds the copy and takes no
    // reference on the style of the other project.
    EXPECT_EQ(sand->RefCount(), 1);
    TProject::Release(other);
}

TEST_F(LayerDefaultStyleTest, StyleIdsNameStylesFromMapVersion16899On) {
    TNewStyle* red = Styles().New("Red");
    TGeoFeature* street = FRoads->ChildFeatures()->GetItem(1);
    struct TCase {
        double MapVersion;
        int32_t Id;
        TNewStyle* Held;
        int32_t Old, Written;
    };
    // Ids are looked up from 1.6899 on, with that version included, while 1.6898 keeps the number
    // unresolved. An unknown id in a newer map is dropped: 9999 is written back as -1, but 7 in
    // the older map returns as 7.
    const TCase Cases[] = {
        {5.1, red->GetId(), red, -1, red->GetId()},
        {1.6899, red->GetId(), red, -1, red->GetId()},
        {5.1, 9999, nullptr, -1, -1},  // unknown: no style held
        {1.6898, 7, nullptr, 7, 7},    // kept as it was read, and written back so
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.MapVersion);
        street->ApplyDefaultStyle(nullptr, false);
        // The version has to be set before the id, because it decides whether the id is resolved.
        Project->SetMapVersion(c.MapVersion);
        street->SetDefaultStyleId(c.Id);
        // HeldDefaultStyle is asked, not DefaultStyle, as the latter falls back to the project's
        // "Default" when the class holds none.
        EXPECT_EQ(street->HeldDefaultStyle(), c.Held);
        EXPECT_EQ(street->OldDefaultStyleId(), c.Old);
        EXPECT_EQ(street->GetDefaultStyleId(), c.Written);
    }
    Project->SetMapVersion(5.1);
}

TEST_F(LayerDefaultStyleTest, DefaultStylesAndTheSelectionStylesSurviveTheProjectFile) {
    TNewStyle* red = Styles().New("Red");
    FRoads->ChildFeatures()->GetItem(0)->ApplyDefaultStyle(red, false);
    TNewStyle* select = Styles().New("Chosen");
    TNewStyle* highlight = Styles().New("Pointed at");
    Project->SetSelectStyle(select);
    Project->SetHighlightStyle(highlight);
    Project->WriteProjectFile(true);
    // Taken as plain numbers while the project still lives. The style pointers and FRoads are not
    // usable after the release, so the class is found again through Top().
    const int32_t redId = red->GetId(), selectId = select->GetId(), highlightId = highlight->GetId();
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    EXPECT_EQ(Project->SelectStyleId(), selectId);
    EXPECT_EQ(Project->HighlightStyle()->GetName(), "Pointed at");
    EXPECT_EQ(Project->HighlightStyleId(), highlightId);
    TGeoFeature* highway = Top()->GetItem(0)->ChildFeatures()->GetItem(0);
    ASSERT_NE(highway->HeldDefaultStyle(), nullptr);
    EXPECT_EQ(highway->HeldDefaultStyle()->GetName(), "Red");
    EXPECT_EQ(highway->GetDefaultStyleId(), redId);
    EXPECT_FALSE(Project->Modified());
}

TEST_F(LayerDefaultStyleTest, StyleDialogsAreScripted) {
    std::vector<std::string> opened;
    SetStyleDialogHandler([&](const std::string& Form, TNewStyle* Style, TCustomFeature* Feature) {
        opened.push_back(Form + " " + Style->GetName() + (Feature ? " of " + Feature->GetName() : std::string()));
        return mrOk;
    });
    TNewStyle* picked = Styles().NewGroup("Picked");
    picked->ChildStyles()->New("Track");
    std::string caption;
    bool group = true;
    SetSelectStyleHandler([&](const std::string& Caption, TNewStyles&, TNewStyle*, bool Group) {
        caption = Caption;
        group = Group;
        return picked;
    });
    FRoads->SelectStyleDlg();
    EXPECT_EQ(caption, "Select default style");
    EXPECT_FALSE(group) << "a feature class picks with the Group option off";
    EXPECT_EQ(FRoads->DefaultStyle(), picked);
    EXPECT_EQ(MemberStyles()[2], "Track");

    // A group style opens the group styles dialog; a member added there reaches its class.
    picked->ChildStyles()->New("Highway");
    // Three ways to a form: a class with a group style edits the group, a member with a single
    // style gets the properties form, and StylePropertiesDlg shows the properties even of a group.
    // Only the first passes the feature along, hence the one " of " in the texts.
    FRoads->EditStylesDlg();
    FRoads->ChildFeatures()->GetItem(2)->EditStylesDlg();
    FRoads->StylePropertiesDlg();
    EXPECT_EQ(opened, (std::vector<std::string>{"TGroupStylesForm Picked of " + FRoads->GetName(), "TNewStylePropertiesForm Track",
                                                "TNewStylePropertiesForm Picked"}));
    EXPECT_EQ(MemberStyles()[0], "Highway");

    // Cancelled: nothing changes.
    SetSelectStyleHandler([](const std::string&, TNewStyles&, TNewStyle*, bool) -> TNewStyle* { return nullptr; });
    // A handler that returns null stands for a dialog closed without a choice.
    FRoads->SelectStyleDlg();
    EXPECT_EQ(FRoads->DefaultStyle(), picked);
}

TEST_F(LayerDefaultStyleTest, AQueryPicksWithItsGroupOptionAndItsChildrenFollowItsStyle) {
    TGeoFeature* street = FRoads->ChildFeatures()->GetItem(1);
    TGeoQuery* kinds = street->GeoQueries()->Add();
    kinds->SetQueryType(TQueryType::qtRange);
    for (const char* name : {"low", "mid", "high"}) kinds->ChildQueries()->New(name);
    TNewStyle* range = Styles().New("Range");
    // None of the style names matches a query, so position decides: the queries stand at 0, 0.5
    // and 1, which in five styles are the indices 0, 2 and 4.
    for (const char* name : {"r0", "r1", "r2", "r3", "r4"}) range->ChildStyles()->New(name);
    bool group = false;
    SetSelectStyleHandler([&](const std::string&, TNewStyles&, TNewStyle*, bool Group) {
        group = Group;
        return range;
    });
    kinds->SelectStyleDlg();
    EXPECT_EQ(group, kinds->GetIsGroup());
    std::vector<std::string> given;
    for (int i = 0; i < 3; ++i) given.push_back(kinds->ChildQueries()->GetItem(i)->DefaultStyle()->GetName());
    EXPECT_EQ(given, (std::vector<std::string>{"r0", "r2", "r4"}));
}

}  // namespace
}  // namespace tarvik
