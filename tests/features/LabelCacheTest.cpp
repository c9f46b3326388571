// Label caches of feature classes: from a column of the features table, from a table of the
// project database with a FeatureId column, and from detail tables with and without mapping
// their keys to features.
#include "TableTestSupport.h"

#include "core/StringPool.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/MemLabels.h"
#include "project/Project.h"
#include "symbology/Display.h"

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

TEST(MemLabels, KeepTheLastNonEmptyLabelOfAnId) {
    TMemLabels labels;
    labels.AddLabel(1, "Main street");
    // An empty text makes no entry, so the four calls leave two: id 1, and id 3 whose second label
    // replaced the first.
    labels.AddLabel(2, "");
    labels.AddLabel(3, "First");
    labels.AddLabel(3, "Second");
    EXPECT_EQ(labels.Count(), 2);
    EXPECT_EQ(labels.FindLabel(1), "Main street");
    EXPECT_EQ(labels.FindLabel(2), "");
    EXPECT_EQ(labels.FindLabel(3), "Second");
    // An id that was never added reads the same as one given an empty text, so a caller can't tell
    // the two apart from the result.
    EXPECT_EQ(labels.FindLabel(99), "");
    // Counted after the first cache has pooled "Main street", because the pool is shared between
    // caches and its total depends on what ran earlier. Only a second copy of the text could raise
    // it.
    const int32_t pooled = GlobalStringPool().StringCount;
    TMemLabels other;
    other.AddLabel(7, "Main street");
    EXPECT_EQ(GlobalStringPool().StringCount, pooled) << "an equal text is stored once";
}

class LabelCacheTest : public TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        Roads = NewClass("Roads", {ft5Lines});
        // The ids are kept in saving order, so Ids[0] is the road with K1 and Ids[2] the one with
        // K3. The middle road has no label, which gives the tests a feature that must read as
        // empty.
        Ids.push_back(SaveLine(Roads, {{0, 0}, {1, 1}}, "K1", "High street"));
        Ids.push_back(SaveLine(Roads, {{0, 0}, {2, 2}}, "K2", ""));
        Ids.push_back(SaveLine(Roads, {{0, 0}, {3, 3}}, "K3", "Mill lane"));
    }
    TGeoFeature* Roads = nullptr;
    std::vector<int64_t> Ids;
};

TEST_F(LabelCacheTest, AFeaturesColumnIsLoadedOnce) {
    EXPECT_EQ(Roads->GetMemLabels(""), nullptr);
    EXPECT_TRUE(Roads->MemLabels().empty()) << "an empty field registers nothing";
    TMemLabels* labels = Roads->GetMemLabels("Label");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->FindLabel(Ids[0]), "High street");
    EXPECT_EQ(labels->FindLabel(Ids[1]), "");
    EXPECT_EQ(labels->FindLabel(Ids[2]), "Mill lane");
    EXPECT_EQ(Roads->GetMemLabels("features.Key1")->FindLabel(Ids[1]), "K2");
    EXPECT_EQ(Busy.Lines.front(), "start Loading labels for Roads...");

    // The row is changed behind the cache. Asking again must return the same object with the old
    // text; it takes ClearMemLabels to make the next request read the table.
    ProjectConnection()->Execute("UPDATE features SET Label='Changed'");
    EXPECT_EQ(Roads->GetMemLabels("Label"), labels);
    EXPECT_EQ(labels->FindLabel(Ids[0]), "High street") << "never refreshed in place";
    Roads->ClearMemLabels();
    EXPECT_EQ(Roads->GetMemLabels("Label")->FindLabel(Ids[0]), "Changed");
}

TEST_F(LabelCacheTest, AFieldNamingNothingGivesNothingThenAnEmptyCache) {
    // The first request for a missing column gives null and the second an empty cache, so a null
    // result can't be relied on to show each time that a field is wrong.
    EXPECT_EQ(Roads->GetMemLabels("NoSuchColumn"), nullptr);
    TMemLabels* second = Roads->GetMemLabels("NoSuchColumn");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Count(), 0);
    // A name shaped to break out of the statement only names a missing column.
    EXPECT_EQ(Roads->GetMemLabels("features.\"Label\" FROM features; --"), nullptr);
}

TEST_F(LabelCacheTest, AnyProjectTableWithFeatureIdsServes) {
    TSQLConnection* db = ProjectConnection();
    db->Execute("CREATE TABLE roadnames (FeatureId INTEGER, Official TEXT)");
    db->Execute("INSERT INTO roadnames VALUES (?, 'A1'), (?, 'B2'), (?, 'B2 new')", {Ids[0], Ids[1], Ids[1]});
    TMemLabels* labels = Roads->GetMemLabels("roadnames.Official");
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->FindLabel(Ids[0]), "A1");
    EXPECT_EQ(labels->FindLabel(Ids[1]), "B2 new") << "the later row of an id wins";
    EXPECT_EQ(labels->Count(), 2);
}

TEST_F(LabelCacheTest, DetailTablesMapTheirKeysToFeatures) {
    TSQLConnection* db = ProjectConnection();
    db->Execute("CREATE TABLE owners (RoadKey TEXT, Owner TEXT)");
    // K1 and K3 give labels, K9 belongs to no road, and the empty owner of K3 comes last to show
    // that it doesn't wipe out "Cid".
    db->Execute("INSERT INTO owners VALUES ('K1', 'Ann'), ('K3', 'Cid'), ('K9', 'Nobody'), ('K3', '')");
    db->Execute("CREATE TABLE contacts (FeatureId INTEGER, Phone TEXT)");
    db->Execute("INSERT INTO contacts VALUES (?, '555-1'), (?, '555-3')", {Ids[0], Ids[2]});
    TMapTable* owners = Roads->DetailTables()->New("Owners");
    owners->SetTableName("owners");
    // RoadKey is matched with the Key1 of the features, so 'K3' leads to Ids[2]. The contacts
    // below hold the feature id itself and need no such mapping.
    owners->SetIndexFieldNames("RoadKey");
    owners->SetMasterFields("features.Key1");
    TMapTable* contacts = owners->DetailTables()->New("Contacts");
    contacts->SetTableName("contacts");
    contacts->SetIndexFieldNames("FeatureId");
    contacts->SetMasterFields("FeatureId");

    TMemLabels* byKey = Roads->GetMemLabels("Owners.Owner");
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(byKey->FindLabel(Ids[0]), "Ann");
    EXPECT_EQ(byKey->FindLabel(Ids[1]), "");
    EXPECT_EQ(byKey->FindLabel(Ids[2]), "Cid") << "an empty later label adds nothing";
    EXPECT_EQ(byKey->Count(), 2) << "K9 maps to no feature";

    const std::string nested = "Owners" + std::string(MapPathSeparator) + "Contacts.Phone";
    EXPECT_EQ(FindLabelTable(Roads, nested), contacts);
    TMemLabels* byId = Roads->GetMemLabels(nested);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->FindLabel(Ids[2]), "555-3");

    // A class below finds the tables of its parent class.
    TGeoFeature* lanes = NewClass("Lanes", {ft5Lines}, Roads->ChildFeatures());
    EXPECT_EQ(FindLabelTable(lanes, "Owners.Owner"), owners);
    // The table name has to match whole; sharing its first letters with "Owners" isn't enough.
    EXPECT_EQ(FindLabelTable(lanes, "Ownersx.Owner"), nullptr);
}

// A display holds its label table by id: deleting the table in the design tree leaves it
// nothing to follow, and a table of that name made again is found.
TEST_F(LabelCacheTest, ADisplayFindsItsLabelTableAgainAfterItWasDeleted) {
    TMapTable* owners = Roads->DetailTables()->New("Owners");
    owners->SetTableName("owners");
    TDisplay* display = Project->Views()->New("Overview")->Displays()->Add();
    display->SetFeature(Roads);
    display->SetLabelFieldName("Owners.Owner");
    ASSERT_EQ(display->FindLabelTable(), owners);
    EXPECT_EQ(display->LabelTableId(), owners->GetId());
    owners->Free();
    EXPECT_EQ(display->FindLabelTable(), nullptr);
    // Without a label table the key itself comes back as the label.
    EXPECT_EQ(display->GetLabel("K1"), "K1");
    TMapTable* again = Roads->DetailTables()->New("Owners");
    // The stored id belonged to the deleted table, so this lookup has to go by the name in the
    // label field "Owners.Owner".
    EXPECT_EQ(display->FindLabelTable(), again);
}

TEST_F(LabelCacheTest, ALoadErrorKeepsWhatWasReadAndIsReported) {
    TMapTable* broken = Roads->DetailTables()->New("Broken");
    broken->SetTableName("no_such_table");
    broken->SetIndexFieldNames("FeatureId");
    broken->SetMasterFields("FeatureId");
    TMemLabels* labels = Roads->GetMemLabels("Broken.Name");
    // A failed load still gives a cache, unlike the first request for a missing features column,
    // so the error shows only in the reported lines.
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->Count(), 0);
    bool reported = false;
    // rfind with position 0 can match only at the start, so this asks whether a line begins with
    // "error ".
    for (const std::string& line : Busy.Lines) reported = reported || line.rfind("error ", 0) == 0;
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace tarvik::features_test
