// The feature-class and network dialogs without their windows.
#include "dialogs/FeatureClassDialogs.h"

#include "dialogs/DatabaseHooks.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "project/Project.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// An open project without a project database: its classes are of the older store.
struct TClassDialogFixture {
    TProject* P = new TProject;
    TClassDialogFixture() { P->SetIsOpen(true); }
    ~TClassDialogFixture() { TProject::Release(P); }
    TGeoFeature* Class(const char* Name, TFeatureType Type) { return P->GeoFeatures()->New(Name, Type, false, nullptr); }
};

TEST(FeatureClassDialog, StoreDecidesTheFormAndTypeListKeepsKindsItLacks) {
    TClassDialogFixture F;
    TGeoFeature* roads = F.Class("Roads", TFeatureType::ftLines);
    EXPECT_FALSE(UsesFeatureClassForm(roads));
    // A class id other than 0 selects the form for the project database. Setting it back to 0
    // returns roads to the older store for the last part of the test.
    roads->SetFeatureClassId(5);
    EXPECT_TRUE(UsesFeatureClassForm(roads));
    roads->SetFeatureClassId(0);

    struct TCase {
        TFeatureType Type;
        const char* Shown;
    };
    // A kind that the type list lacks is shown as empty text. Ok() must read that text as no
    // choice, or confirming an untouched dialog would change the kind of the class.
    for (const TCase& c : {TCase{TFeatureType::ftText, "Text"}, TCase{TFeatureType::ftUndetermined, ""},
                           TCase{TFeatureType::ftOLE, ""}, TCase{TFeatureType::ftNetwork, "Network"}}) {
        TGeoFeature* f = F.Class("C", c.Type);
        TFeatureClassDialogModel m;
        m.SetGeoFeature(f);
        EXPECT_FALSE(m.DatabaseForm());
        EXPECT_EQ(m.TypeText, c.Shown);
        EXPECT_EQ(m.CountText, "Feature count: 0");
        // Ok() cuts the blanks at both ends before it stores the name.
        m.Name = "  Renamed  ";
        m.TempEntities = true;
        EXPECT_EQ(m.Ok(), "");
        // Without a choice the kind stays, an object class included.
        EXPECT_EQ(f->GetFeatureType(), c.Type);
        EXPECT_EQ(f->GetName(), "Renamed");
        EXPECT_TRUE(f->TempEntities());
        // The class goes at the end of its pass; the model was filled from it, so nothing may be
        // read through m afterwards.
        f->Free();
    }
    // Choosing an entry sets the kind of an empty class.
    TFeatureClassDialogModel m;
    m.SetGeoFeature(roads);
    m.TypeText = "Polygons";
    EXPECT_EQ(m.Ok(), "");
    EXPECT_EQ(roads->GetFeatureType(), TFeatureType::ftArea);
}

TEST(FeatureClassDialog, DatabaseFormStoresTheTickedTypes) {
    TClassDialogFixture F;
    TGeoFeature* f = F.Class("Parcels", TFeatureType::ftArea);
    f->SetFeatureClassId(5);
    f->SetAllowedTypesMask(1);
    TFeatureClassDialogModel m;
    m.SetGeoFeature(f);
    ASSERT_TRUE(m.DatabaseForm());
    EXPECT_EQ(m.Allowed, (std::array<bool, 4>{true, false, false, false}));
    // Box i is bit i of the mask: a mask of 1 ticked the first box above, and the second and third
    // give 2 + 4 = 6.
    m.Allowed = {false, true, true, false};
    m.Source = "survey 2024\nsecond line";
    EXPECT_EQ(m.Ok(), "");
    EXPECT_EQ(f->AllowedTypesMask(), 6);
    EXPECT_EQ(f->Source(), "survey 2024\nsecond line");
}

// Sets the bit at the ordinal of an option, as NetworkOptions stores it: ordinals 0 and 2 would
// give 1 + 4 = 5. The result has eight bits, so an ordinal above 7 would be cut off.
uint8_t NetworkBits(std::initializer_list<TNetworkOption> Options) {
    uint8_t bits = 0;
    for (TNetworkOption o : Options) bits |= static_cast<uint8_t>(1u << Ord(o));
    return bits;
}

TEST(NetworkDialog, OptionsReadAndWriteBothWays) {
    TClassDialogFixture F;
    TGeoFeature* net = F.Class("Pipes", TFeatureType::ftNetwork);
    net->NetworkMinDist = 2.5;
    // noBiDirOW stands by itself for both boxes, two-way and one-way; noBiDir is not set beside
    // it.
    net->NetworkOptions = NetworkBits({TNetworkOption::noBiDirOW, TNetworkOption::noAllowDisjoint,
                                       TNetworkOption::noWarnOrphans});
    TNetworkDialogModel m;
    m.SetFeature(net, "m");
    EXPECT_TRUE(m.Bidirectional);
    EXPECT_TRUE(m.AllowOneway);
    EXPECT_TRUE(m.AllowOnewayEnabled());
    EXPECT_TRUE(m.AllowDisjoint);
    EXPECT_TRUE(m.WarnOrphans);
    EXPECT_TRUE(m.WarnOrphansEnabled);
    EXPECT_FALSE(m.AllowIntersect);
    EXPECT_FALSE(m.WarnIntersectEnabled);
    EXPECT_EQ(m.UnitsText, "m");
    EXPECT_EQ(m.Ok(), "");
    EXPECT_EQ(net->NetworkOptions, NetworkBits({TNetworkOption::noBiDirOW, TNetworkOption::noAllowDisjoint,
                                                TNetworkOption::noWarnOrphans}));
    EXPECT_DOUBLE_EQ(net->NetworkMinDist, 2.5);

    struct TCase {
        bool Bi, Oneway, AllowX, WarnX, AllowD, WarnD;
        uint8_t Bits;
    };
    using O = TNetworkOption;
    // The first six values follow the order of the fields in TCase. In the third row the disjoint
    // warning is off, so noAllowDisjoint is stored without noWarnOrphans.
    const TCase cases[] = {
        {false, true, false, false, false, false, 0},  // uni-directional ignores "one-way"
        {true, false, false, true, false, true, NetworkBits({O::noBiDir})},  // warnings need their "allow"
        {true, false, true, true, true, false,
         NetworkBits({O::noBiDir, O::noAllowIntersections, O::noWarnIntersections, O::noAllowDisjoint})},
    };
    // The same model serves for each row. The six boxes are set anew, so nothing carries over, and
    // the distance text read from the class stays valid for Ok().
    for (const TCase& c : cases) {
        m.Bidirectional = c.Bi;
        m.AllowOneway = c.Oneway;
        m.AllowIntersect = c.AllowX;
        m.WarnIntersect = c.WarnX;
        m.AllowDisjoint = c.AllowD;
        m.WarnOrphans = c.WarnD;
        EXPECT_EQ(m.Ok(), "");
        EXPECT_EQ(net->NetworkOptions, c.Bits);
    }
}

TEST(NetworkDialog, MinimumDistanceMustBeAPositiveNumber) {
    TClassDialogFixture F;
    TGeoFeature* net = F.Class("Pipes", TFeatureType::ftNetwork);
    net->NetworkMinDist = 3;
    net->NetworkOptions = 1;
    TNetworkDialogModel m;
    m.SetFeature(net);
    EXPECT_EQ(m.UnitsText, "(map units)");
    // An edit that is still waiting when Ok() refuses the distance. The options must stay at 1, so
    // the distance has to be checked before anything is stored.
    m.Bidirectional = false;
    for (const char* bad : {"0", "-1", "abc", ""}) {
        m.MinDistText = bad;
        EXPECT_EQ(m.Ok(), "Please enter a minimum distance/length for network elements") << bad;
        EXPECT_EQ(net->NetworkMinDist, 3);
        EXPECT_EQ(net->NetworkOptions, 1);
    }
    // A refusal leaves the model usable: correcting the text is enough, and a value below 1 is
    // accepted.
    m.MinDistText = "0.75";
    EXPECT_EQ(m.Ok(), "");
    EXPECT_DOUBLE_EQ(net->NetworkMinDist, 0.75);
}

TEST(NetworkDialog, LinksAndNodesAreMadeOnce) {
    TClassDialogFixture F;
    TGeoFeature* net = F.Class("Pipes", TFeatureType::ftNetwork);
    TNetworkDialogModel::CreateChildClasses(net);
    // The second call has to find the two classes made by the first; otherwise the count below
    // would be 4.
    TNetworkDialogModel::CreateChildClasses(net);
    ASSERT_EQ(net->ChildFeatures()->Count(), 2);
    EXPECT_EQ(net->ChildFeatures()->GetItem(0)->GetName(), "Links");
    EXPECT_EQ(net->ChildFeatures()->GetItem(0)->GetFeatureType(), TFeatureType::ftLines);
    EXPECT_EQ(net->ChildFeatures()->GetItem(1)->GetName(), "Nodes");
    EXPECT_EQ(net->ChildFeatures()->GetItem(1)->GetFeatureType(), TFeatureType::ftSymbol);
    // Without the database manager no topology table can be made.
    TNetworkDialogModel m;
    m.SetFeature(net);
    // The refusal is reported by the return value and leaves no entry behind in the detail tables.
    EXPECT_FALSE(m.CreateTopologyTable(true, false));
    EXPECT_EQ(net->DetailTables()->Count(), 0);
}

}  // namespace
}  // namespace tarvik
