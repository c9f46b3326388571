// The thematic query object: its defaults, its kinds, the change signals of its setters,
// copying, and the project-file round trip of a query tree of every kind.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/SQLSource.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using enum TQueryType;

// Each test starts from the project the fixture supplies, creates queries under a feature class
// and reads back through the getters what the setters stored. The class comes from Parcels(),
// except in the chart test, which needs a point class. Change signals are observed through the
// project's Modified flag, which all queries of the project share, so a test clears it before the
// step it measures. The last test writes the map file, releases the project and opens a new one in
// the same Project member, so it must fetch every query pointer again afterwards.
class QueryObjectTest : public features_test::TFeatureProjectTest {
protected:
    // The class is made on the first call and kept, so later calls in a test get the same one
    // instead of a second "Parcels". The pointer belongs to the project it was made in; after a
    // reopen the class has to be reached through Top().
    TGeoFeature* Parcels() {
        if (!FParcels) FParcels = NewClass("Parcels", {ft5Polygons});
        return FParcels;
    }
    TGeoFeature* FParcels = nullptr;
};

TEST_F(QueryObjectTest, NewQueryHasTheDocumentedDefaults) {
    TGeoQuery* q = Parcels()->GeoQueries()->New("Owners");
    EXPECT_EQ(q->QueryType(), qtNone);
    EXPECT_FALSE(q->GetIsGroup());
    EXPECT_TRUE(q->IsEmpty());
    // The default is -1 because 0 is a setting of its own: the day-of-week schedule in the
    // round-trip test uses interval 0.
    EXPECT_DOUBLE_EQ(q->RegenInterval(), -1.0);
    EXPECT_EQ(q->GroupStyleId(), -1);
    // No style has been given to this query, so it answers with the default style of its class.
    EXPECT_EQ(q->GetDefaultStyleId(), Parcels()->GetDefaultStyleId());
    EXPECT_EQ(q->GetGeoFeature(), Parcels());
    EXPECT_EQ(q->ScheduledRegen()->Query(), q);
    EXPECT_EQ(q->SQL()->Owner(), q);
    EXPECT_EQ(Parcels()->GeoQueries()->GeoFeature(), Parcels());
}

TEST_F(QueryObjectTest, QueryTypeDecidesTheGroupFlag) {
    struct Case {
        TQueryType Kind;
        bool Group;
    };
    const Case cases[] = {{qtNone, false}, {qtSelect, false}, {qtGroup, true},  {qtRange, true},
                          {qtKey, false},  {qtQueries, true}, {qtPie, true},    {qtBar, true}};
    // One query passes through all the rows, so the flag has to follow changes in both directions:
    // qtRange to qtKey clears it, and qtKey to qtQueries sets it again.
    TGeoQuery* q = Parcels()->GeoQueries()->New("Kinds");
    for (const Case& c : cases) {
        q->SetQueryType(c.Kind);
        EXPECT_EQ(q->GetIsGroup(), c.Group) << int(c.Kind);
    }
    // Back from a group kind to a plain one clears the flag again.
    q->SetQueryType(qtRange);
    q->SetQueryType(qtSelect);
    EXPECT_FALSE(q->GetIsGroup());
}

TEST_F(QueryObjectTest, ChartsOfPointClassesAreAreas) {
    TGeoFeature* wells = NewClass("Wells", {ft5Points});
    TGeoQuery* pie = wells->GeoQueries()->New("Yield");
    pie->SetQueryType(qtPie);
    TGeoQuery* slice = pie->ChildQueries()->New("Summer");
    TGeoQuery* plain = wells->GeoQueries()->New("Deep");
    struct Case {
        TGeoQuery* Query;
        TFeatureType Kind;
        TFeatureTypes5 Allowed;
    };
    // The class holds points, yet the pie and its slice both allow polygons only. Their feature
    // types differ: the pie itself stays a symbol and the slice below it is an area. The plain
    // query shows that a chart in the class leaves its neighbours on points.
    const Case cases[] = {{pie, TFeatureType::ftSymbol, {ft5Polygons}},
                          {slice, TFeatureType::ftArea, {ft5Polygons}},
                          {plain, TFeatureType::ftSymbol, {ft5Points}}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.Query->GetFeatureType(), c.Kind) << c.Query->GetName();
        EXPECT_EQ(c.Query->GetAllowedTypes(), c.Allowed) << c.Query->GetName();
    }
    // The slice was created in the pie's child collection, and still has to find the class two
    // levels up.
    EXPECT_EQ(slice->GetGeoFeature(), wells);
    EXPECT_EQ(pie->ChildCount(), 1);
}

TEST_F(QueryObjectTest, SettersSignalOnlyRealChanges) {
    TGeoQuery* q = Parcels()->GeoQueries()->New("Signals");
    // These first values are the baseline that the "same ..." rows below set again.
    q->SetGroupField("Owner");
    q->SetGroupFilter("Area > 10");
    q->SetRegenInterval(3);
    q->SQL()->SetSQL("SELECT Key1 FROM f_parcels");
    TStringList names;
    names.Add("A");
    names.Add("B");
    q->SetGroupNames(&names);
    struct Case {
        const char* What;
        std::function<void()> Set;
        bool Signals;
    };
    // The rows run in order on one query, so their order matters. "same SQL" must come before
    // "other SQL", and "same group names" before the row that adds "C", while the query still
    // holds just A and B. That added line goes straight into the list without a setter and must
    // signal too. Entity count and regeneration time are outcomes of a run, not settings, so
    // changing them leaves the project unmodified.
    const std::vector<Case> cases = {
        {"same group field", [&] { q->SetGroupField("Owner"); }, false},
        {"other group field", [&] { q->SetGroupField("Use"); }, true},
        {"same filter", [&] { q->SetGroupFilter("Area > 10"); }, false},
        {"same interval", [&] { q->SetRegenInterval(3); }, false},
        {"other interval", [&] { q->SetRegenInterval(4); }, true},
        {"same SQL", [&] { q->SQL()->SetSQL("SELECT Key1 FROM f_parcels"); }, false},
        {"other SQL", [&] { q->SQL()->SetSQL("SELECT Key1 FROM f_other"); }, true},
        {"same group names", [&] { q->SetGroupNames(&names); }, false},
        {"a line added to the names", [&] { q->GroupNames()->Add("C"); }, true},
        {"entity count", [&] { q->SetEntityCount(5); }, false},
        {"regen time", [&] { q->SetRegenTime(45000); }, false},
    };
    for (const Case& c : cases) {
        // Without this reset the signal of an earlier row would remain: "same filter" would read
        // the true left by "other group field".
        Project->SetModified(false);
        c.Set();
        EXPECT_EQ(Project->Modified(), c.Signals) << c.What;
    }
    // The table left a count of 5; emptiness follows the count, so going back to 0 makes the query
    // empty again.
    q->SetEntityCount(0);
    EXPECT_TRUE(q->IsEmpty());
}

TEST_F(QueryObjectTest, AssignCopiesTheQuerySettingsButNotChartsNotesOrTheme) {
    TGeoQuery* source = Parcels()->GeoQueries()->New("Source");
    source->SetQueryType(qtRange);
    source->SetRootFilter("Kind = 1");
    source->SetGroupField("Area");
    source->SetGroupRoundBy(10);
    source->GroupValues()->Add("0");
    source->GroupValues()->Add("100");
    source->SetAutoRegen(true);
    source->SetRegenInterval(2);
    source->SQL()->SetSQL("SELECT 1");
    source->SetBarWidth(30);
    source->SetNotes("kept apart");
    source->SetThemeId(77);
    // Add() is given no name, so the "Source" expected below can only have come from Assign.
    TGeoQuery* copy = Parcels()->GeoQueries()->Add();
    copy->Assign(source);
    EXPECT_EQ(copy->GetName(), "Source");
    EXPECT_EQ(copy->QueryType(), qtRange);
    EXPECT_EQ(copy->RootFilter(), "Kind = 1");
    EXPECT_EQ(copy->GroupField(), "Area");
    EXPECT_DOUBLE_EQ(copy->GroupRoundBy(), 10);
    EXPECT_EQ(copy->GroupValues()->CommaText(), "0,100");
    EXPECT_TRUE(copy->AutoRegen());
    EXPECT_DOUBLE_EQ(copy->RegenInterval(), 2);
    EXPECT_EQ(copy->SQL()->SQL(), "SELECT 1");
    // The source holds 30, a note and theme 77, so the defaults found here prove that these three
    // were skipped.
    EXPECT_DOUBLE_EQ(copy->BarWidth(), 0);
    EXPECT_EQ(copy->Notes(), "");
    EXPECT_EQ(copy->ThemeId(), 0);
}

// Reads the whole map file as bytes and converts its binary component form to text, so a test can
// check what was written without relying on the project loader. Binary mode keeps the bytes free
// of line-end translation.
std::string MapText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ObjectBinaryToText(bytes);
}

TEST_F(QueryObjectTest, QueryTreeOfEveryKindSurvivesTheProjectFile) {
    // The order of creation below is the order of the indexes 0 to 7 used after the reload.
    TGeoQueries* queries = Parcels()->GeoQueries();
    TGeoQuery* select = queries->New("Large");
    select->SetQueryType(qtSelect);
    select->SetSelectUnmatched(true);
    select->SetGroupTableId(12);
    // Set only to show that the root filter stays out of the file: the text is searched for it,
    // and it reloads empty.
    select->SetRootFilter("never written");
    select->SQL()->SetDatabaseId(3);
    select->SQL()->SetSQL("SELECT Key1 FROM f_parcels WHERE Area > 1000");
    select->SQL()->ResultFields()->Add("Key1");
    TGeoQuery* group = queries->New("By owner");
    group->SetQueryType(qtGroup);
    group->SetGroupField("Owner");
    group->SetGroupField2("Use");
    group->SetNullLayer("Blank");
    group->SetUnmatchedLayer("Other");
    group->SetLevel2Styles(true);
    // New returns the query it made, so the chain puts "Farm" below "Smith", two levels under the
    // group.
    group->ChildQueries()->New("Smith")->ChildQueries()->New("Farm");
    TGeoQuery* range = queries->New("By area");
    range->SetQueryType(qtRange);
    range->SetIntervalType(TIntervalType::itUser);
    range->SetInvertGroup(true);
    range->SetGroupRoundBy(0.5);
    range->GroupValues()->SetCommaText("0,10,20");
    // Two commas stand for three empty entries, one per range; the reload must still count 3
    // rather than drop the blanks.
    range->GroupEndValues()->SetCommaText(",,");
    range->GroupNames()->SetCommaText("\"0 to 9\",\"10 to 19\",20+");
    TGeoQuery* key = queries->New("Mask");
    key->SetQueryType(qtKey);
    key->SetMaskQuery("A??");
    TGeoQuery* pie = queries->New("Yield");
    pie->SetQueryType(qtPie);
    pie->PieSliceFields()->SetCommaText("Wheat,Corn");
    pie->SetPieMinSize(2);
    pie->SetPieMaxSize(8);
    pie->SetPieSizeField("Total");
    TGeoQuery* bar = queries->New("Bars");
    bar->SetQueryType(qtBar);
    bar->BarFields()->SetCommaText("A,B,C");
    bar->SetBarWidth(30);
    bar->SetBarHeight(20);
    TGeoQuery* folder = queries->New("Folder");
    folder->SetQueryType(qtQueries);
    TGeoQuery* member = folder->ChildQueries()->New("Member");
    member->SetQueryType(qtSelect);
    // A day-of-week schedule: interval 0, which a zero number in the file cannot say.
    member->SetAutoRegen(true);
    member->SetRegenInterval(0);
    member->ScheduledRegen()->SetDaysOfWeek(0x05);
    member->ScheduledRegen()->SetTimeOfDay(7 * 3600);
    TGeoQuery* none = queries->New("Empty kind");
    none->SetNotes("notes stay");
    none->SetAutoRegen(true);
    // This is the default interval, paired with the 0 of "Member": the two must come back
    // distinct.
    none->SetRegenInterval(-1);
    Project->WriteProjectFile(true);

    const std::string text = MapText(MapPath());
    for (const char* expected : {"QueryType = qtPie", "SQL.SQL = 'SELECT Key1 FROM f_parcels WHERE Area > 1000'",
                                 "SQL.DatabaseId = 3", "GroupField2 = 'Use'", "ScheduledRegen.DaysOfWeek",
                                 "IntervalType = itUser", "ThemeId = 0"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_EQ(text.find("never written"), std::string::npos);
    // From here the query pointers above are stale. Project is then set to the new object because
    // Top() and the fixture work through that member.
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    queries = Top()->GetItem(0)->GeoQueries();
    ASSERT_EQ(queries->Count(), 8);
    struct Case {
        const char* Name;
        TQueryType Kind;
        bool Group;
    };
    // Top-level queries only, in file order; "Smith", "Farm" and "Member" lie deeper and do not
    // count towards the eight.
    const Case kinds[] = {{"Large", qtSelect, false}, {"By owner", qtGroup, true},   {"By area", qtRange, true},
                          {"Mask", qtKey, false},     {"Yield", qtPie, true},        {"Bars", qtBar, true},
                          {"Folder", qtQueries, true}, {"Empty kind", qtNone, false}};
    for (int i = 0; i < 8; ++i) {
        TGeoQuery* q = queries->GetItem(i);
        EXPECT_EQ(q->GetName(), kinds[i].Name);
        EXPECT_EQ(q->QueryType(), kinds[i].Kind) << kinds[i].Name;
        EXPECT_EQ(q->GetIsGroup(), kinds[i].Group) << kinds[i].Name;
    }
    select = queries->GetItem(0);
    EXPECT_TRUE(select->SelectUnmatched());
    EXPECT_EQ(select->GroupTableId(), 12);
    EXPECT_EQ(select->RootFilter(), "");
    EXPECT_EQ(select->SQL()->DatabaseId(), 3);
    EXPECT_EQ(select->SQL()->ResultFields()->CommaText(), "Key1");
    group = queries->GetItem(1);
    EXPECT_EQ(group->NullLayer(), "Blank");
    EXPECT_TRUE(group->Level2Styles());
    // The path starts with the group's own name although the search begins in its child
    // collection.
    ASSERT_NE(group->ChildQueries()->GetByPath("By owner" + std::string(MapPathSeparator) + "Smith"), nullptr);
    EXPECT_EQ(group->ChildQueries()->GetItem(0)->ChildQueries()->GetItem(0)->GetName(), "Farm");
    range = queries->GetItem(2);
    EXPECT_TRUE(range->InvertGroup());
    EXPECT_DOUBLE_EQ(range->GroupRoundBy(), 0.5);
    EXPECT_EQ(range->GroupNames()->Count(), 3);
    EXPECT_EQ(range->GroupNames()->Strings(2), "20+");
    EXPECT_EQ(range->GroupEndValues()->Count(), 3);
    EXPECT_EQ(queries->GetItem(3)->MaskQuery(), "A??");
    EXPECT_EQ(queries->GetItem(4)->PieSliceFields()->CommaText(), "Wheat,Corn");
    EXPECT_DOUBLE_EQ(queries->GetItem(4)->PieMaxSize(), 8);
    EXPECT_DOUBLE_EQ(queries->GetItem(5)->BarHeight(), 20);
    member = queries->GetItem(6)->ChildQueries()->GetItem(0);
    EXPECT_EQ(member->GetGeoFeature(), Top()->GetItem(0));
    EXPECT_DOUBLE_EQ(member->RegenInterval(), 0);
    EXPECT_EQ(member->ScheduledRegen()->DaysOfWeek(), 0x05);
    EXPECT_EQ(member->ScheduledRegen()->TimeOfDay(), 7 * 3600);
    none = queries->GetItem(7);
    EXPECT_EQ(none->Notes(), "notes stay");
    EXPECT_DOUBLE_EQ(none->RegenInterval(), -1);
    // Loading fills in all these properties, but a project that was merely opened must not count
    // as changed.
    EXPECT_FALSE(Project->Modified());
}

}  // namespace
}  // namespace tarvik
