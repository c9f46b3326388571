// Data-entry items and profiles: the items of a class per profile, the computed lists of every
// column, setters that write only real changes, the search that falls back to the parent's
// default profile, notices of deleted classes, and the named profiles.
#include "ProjectDbTestSupport.h"

#include "platform/rtl/Assert.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikClasses.h"

namespace tarvik::projectdb_test {
namespace {

using enum TAttributeType;

// Every test gets the same small tree: Roads with the columns Name and Width, Main below it with
// Lanes, and the component class Pumps. Items are made and changed through the class objects, then
// checked against the rows of m_dataentry, which Sql reads from the file.
class DataEntryProfiles : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("profiles.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
        Roads = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Roads"));
        Main = static_cast<TFeatureClass*>(Roads->CreateSubClass("Main"));
        Pumps = static_cast<TTarvikClass*>(Db->RootComponentClass->CreateSubClass("Pumps"));
        TSQLTable* roads = Roads->GetAttributeTable();
        Name = roads->AddColumn("Name", "TEXT");
        Width = roads->AddColumn("Width", "REAL");
        Lanes = Main->GetAttributeTable()->AddColumn("Lanes", "INTEGER");
        // Data-entry items store the id of a column, and a column has one only after its
        // information is saved.
        for (TSQLColumn* c : {Name, Width, Lanes}) Db->SaveColumnInfo(*c, true);
    }
    // Counts the updates of m_dataentry made through this connection from now on.
    void CountWrites() {
        // The table and the trigger are temporary, so they see only this connection and don't
        // change the file. New rows aren't counted, only updates, including those that set a
        // column to the value it already had.
        Db->Execute("CREATE TEMP TABLE writes (n)");
        Db->Execute("CREATE TEMP TRIGGER count_writes AFTER UPDATE ON m_dataentry BEGIN INSERT INTO writes VALUES (1); "
                    "END");
    }
    int Writes() {
        int32_t n = 0;
        Db->SelectInt("SELECT count(*) FROM temp.writes", n);
        return n;
    }
    // The profile is left out of the output, so the items of two profiles can be compared
    // directly.
    std::string Items(int profile) {
        return Sql(File, "SELECT ClassId, Grouping, Ordinal, Heading, EntryType, ColumnId, ComponentClassId FROM "
                         "m_dataentry WHERE Profile=" +
                             std::to_string(profile) + " ORDER BY ClassId, Ordinal;");
    }

    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
    TFeatureClass *Roads = nullptr, *Main = nullptr;
    TTarvikClass* Pumps = nullptr;
    TSQLColumn *Name = nullptr, *Width = nullptr, *Lanes = nullptr;
};

TEST_F(DataEntryProfiles, ItemsAreStoredAndReadBack) {
    TAttributeCollection* items = Roads->GetDataEntry(1);
    EXPECT_EQ(items->Count(), 0);
    items->New("Identity", atHeader, nullptr, nullptr);
    TAttribute* width = items->New("Width", atField, Width, nullptr);
    items->New("Pumps", atCollection, nullptr, Pumps);
    // The empty field after the class id is Grouping, which is NULL for a new item. Then come the
    // ordinal, the heading, the kind (7 for a header, 0 for a field, 5 for a collection) and the
    // ids of column and component class, 0 where there is none.
    EXPECT_EQ(Items(1), std::to_string(Roads->ClassId) + "||0|Identity|7|0|0\n" + std::to_string(Roads->ClassId) +
                            "||1|Width|0|" + std::to_string(Width->ColumnId) + "|0\n" +
                            std::to_string(Roads->ClassId) + "||2|Pumps|5|0|" + std::to_string(Pumps->ClassId) + "\n");
    width->SetDefaultValue("3.5");
    width->SetRequired(true);
    width->SetAppearance(TLabelOptions{TLabelOption::loBold, TLabelOption::loBig});
    width->SetLeadingSpace(1.25);
    // Pumps moves to the front and pushes the others back, so Width is read back at index 2 below.
    items->Move(2, 0);

    // A second connection builds its own objects, so what it shows can come only from the file.
    auto again = Open(File);
    auto* roads = static_cast<TTarvikClass*>(again->RootFeatureClass->FindSubClass("Roads"));
    TAttributeCollection* read = roads->GetDataEntry(1);
    ASSERT_EQ(read->Count(), 3);
    EXPECT_EQ(read->GetItem(0)->Heading(), "Pumps");
    EXPECT_EQ(read->GetItem(0)->ComponentClass()->Name, "Pumps");
    const TAttribute* w = read->GetItem(2);
    EXPECT_EQ(w->EntryType(), atField);
    EXPECT_EQ(w->Column()->Name, "Width");
    EXPECT_EQ(w->DefaultValue(), "3.5");
    EXPECT_TRUE(w->Required());
    EXPECT_FALSE(w->Readonly());
    EXPECT_EQ(w->Appearance(), (TLabelOptions{TLabelOption::loBold, TLabelOption::loBig}));
    EXPECT_DOUBLE_EQ(w->LeadingSpace(), 1.25);
    // The set is stored as a number with one bit for each option; 9 is 8 + 1, the two options set
    // above.
    EXPECT_EQ(Sql(File, "SELECT Appearance FROM m_dataentry WHERE Heading='Width';"), "9\n");
    EXPECT_STREQ(AttributeTypeText(atDep4).Caption, "Photographs");
    EXPECT_STREQ(AttributeTypeText(atDep2).Description, "Group of attributes linking to a feature (one-to-one)");
}

TEST_F(DataEntryProfiles, SettersWriteOnlyRealChanges) {
    TAttribute* item = Roads->GetDataEntry(1)->New("Width", atField, Width, nullptr);
    item->SetLeadingSpace(2);
    CountWrites();
    struct TCase {
        const char* What;
        std::function<void()> Change;
        int Writes;
    };
    // The cases run in this order on one item, and each starts from what the one before left.
    // Leading space starts at 2: a change of 0.00005 is too small to write, while one of 0.001 is
    // written.
    const TCase cases[] = {
        {"leading space within the tolerance", [&] { item->SetLeadingSpace(2.00005); }, 0},
        {"leading space beyond it", [&] { item->SetLeadingSpace(2.001); }, 1},
        {"same heading", [&] { item->SetHeading("Width"); }, 0},
        {"new heading", [&] { item->SetHeading("Breadth"); }, 1},
        {"same column", [&] { item->SetColumn(Width); }, 0},
        {"no column", [&] { item->SetColumn(nullptr); }, 1},
        {"same flag", [&] { item->SetRememberLast(false); }, 0},
        {"new flag", [&] { item->SetRememberLast(true); }, 1},
        {"new kind", [&] { item->SetEntryType(atDep1); }, 1},
        {"same kind", [&] { item->SetEntryType(atDep1); }, 0},
    };
    for (const TCase& c : cases) {
        const int before = Writes();
        c.Change();
        // Only the difference is compared, as the count in the temporary table keeps growing from
        // case to case.
        EXPECT_EQ(Writes() - before, c.Writes) << c.What;
    }
    // Removing the column stores 0, not NULL.
    EXPECT_EQ(Sql(File, "SELECT Heading, ColumnId, RememberLast, EntryType, LeadingSpace FROM m_dataentry;"),
              "Breadth|0|1|1|2.001\n");
}

TEST_F(DataEntryProfiles, ProfileZeroListsEveryColumnAndWritesNothing) {
    const std::string dump = Sql(File, ".dump");
    TAttributeCollection* all = Roads->GetDataEntry(0);
    ASSERT_EQ(all->Count(), 3);
    const TSQLTable* table = Roads->GetAttributeTable();
    const char* names[] = {"FeatureId", "Name", "Width"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all->GetItem(i)->Heading(), names[i]);
        EXPECT_EQ(all->GetItem(i)->EntryType(), atField);
        EXPECT_EQ(all->GetItem(i)->ColumnId(), (*table->Columns)[i]->ColumnId);
        // These items are computed from the columns of the table and have no row in m_dataentry; a
        // RowId of 0 marks that.
        EXPECT_EQ(all->GetItem(i)->RowId, 0);
    }
    EXPECT_EQ(all->GetItem(2)->ColumnId(), Width->ColumnId);
    EXPECT_GT(Width->ColumnId, 0);
    EXPECT_EQ(Roads->GetDataEntry(0), all);  // kept for the life of the class
    // Asking for a profile without items gives an empty list, not a null pointer, and adds nothing
    // to the file, as the dump below confirms.
    EXPECT_EQ(Roads->GetDataEntry(5)->Count(), 0);
    EXPECT_EQ(Sql(File, ".dump"), dump);

    TPhotoAttributeCollection* photos = Db->PhotoDataEntry();
    ASSERT_GT(photos->Count(), 2);
    EXPECT_EQ(photos->GetItem(0)->Heading(), "PhotoId");
    EXPECT_EQ(photos->GetItem(1)->Heading(), "Description");
}

TEST_F(DataEntryProfiles, FindingAFieldFallsBackToTheParentsDefaultProfile) {
    TAttribute* roadWidth = Roads->GetDataEntry(1)->New("Width", atField, Width, nullptr);
    TAttribute* lanes = Main->GetDataEntry(2)->New("Lanes", atField, Lanes, nullptr);
    TAttributeCollection* mainItems = Main->GetDataEntry(2);
    // An empty table name accepts the field from any table. The class's own items are searched
    // first, in the profile asked for.
    EXPECT_EQ(mainItems->FindDataEntryItem("", "Lanes"), lanes);
    EXPECT_EQ(mainItems->FindDataEntryItem("f_roads_main", "Lanes"), lanes);
    // Main has no item for Width in profile 2, so the search goes on in profile 1 of Roads, not in
    // its profile 2. Naming the table f_roads leads to the same item.
    EXPECT_EQ(mainItems->FindDataEntryItem("", "Width"), roadWidth);
    EXPECT_EQ(mainItems->FindDataEntryItem("f_roads", "Width"), roadWidth);
    EXPECT_EQ(mainItems->FindDataEntryItem("f_other", "Width"), nullptr);
    EXPECT_EQ(mainItems->FindDataEntryItem("", "width"), nullptr);  // names compare exactly
    // Profile 2 has items only in Main; profile 1 only in Roads, which Main inherits.
    EXPECT_TRUE(Main->HasDataEntry(1));
    // Inheritance goes only from parent to child, so the items of Main don't count for Roads, nor
    // those of Roads for the root.
    EXPECT_FALSE(Roads->HasDataEntry(2));
    EXPECT_FALSE(Db->RootFeatureClass->HasDataEntry(1));
}

TEST_F(DataEntryProfiles, DeletingAComponentClassFreesItsItemsEverywhere) {
    // Items for Pumps are spread over two classes, two profiles and two kinds. All these lists are
    // already loaded, so the deletion has to reach the objects in memory and not just the rows.
    Roads->GetDataEntry(1)->New("Pumps", atCollection, nullptr, Pumps);
    Roads->GetDataEntry(1)->New("Width", atField, Width, nullptr);
    Roads->GetDataEntry(3)->New("Pumps", atComponent, nullptr, Pumps);
    Main->GetDataEntry(1)->New("Pumps", atComponent, nullptr, Pumps);
    Pumps->Delete();
    EXPECT_EQ(Roads->GetDataEntry(1)->Count(), 1);
    // Width stood second and has moved up to index 0; items that don't refer to the deleted class
    // stay.
    EXPECT_EQ(Roads->GetDataEntry(1)->GetItem(0)->Heading(), "Width");
    EXPECT_EQ(Roads->GetDataEntry(3)->Count(), 0);
    EXPECT_EQ(Main->GetDataEntry(1)->Count(), 0);
    // A deleted column goes the same way.
    Db->ColumnDeleted(Width->ColumnId);
    EXPECT_EQ(Roads->GetDataEntry(1)->Count(), 0);
}

TEST_F(DataEntryProfiles, ProfilesAreDuplicatedRenamedAndDeleted) {
    const int32_t survey = Db->NewProfile("Survey");
    EXPECT_EQ(Db->GetProfileName(survey), "Survey");
    Roads->GetDataEntry(survey)->New("Width", atField, Width, nullptr);
    Roads->GetDataEntry(survey)->New("Name", atField, Name, nullptr);
    Main->GetDataEntry(survey)->New("Lanes", atField, Lanes, nullptr);
    Pumps->GetDataEntry(survey)->New("Note", atHeader, nullptr, nullptr);
    // Plain SQL changes the rows without the loaded items knowing. The duplicate can match the new
    // Grouping and Indentation only if it is made from the rows. Grouping also differs from row to
    // row, so mixed-up rows would show.
    Db->Execute("UPDATE m_dataentry SET Grouping=ClassId*10+Ordinal, Indentation=2");
    // An item of another profile, added after the update, which must not turn up in the copy.
    Roads->GetDataEntry(1)->New("Other profile", atHeader, nullptr, nullptr);

    const int32_t copy = Db->DuplicateProfile(survey);
    EXPECT_NE(copy, survey);
    EXPECT_EQ(Db->GetProfileName(copy), "Duplicate of Survey");
    EXPECT_EQ(Sql(File, "SELECT ProfileName FROM m_dataprofiles WHERE ProfileId=" + std::to_string(copy) + ";"),
              "Duplicate of Survey\n");
    EXPECT_EQ(Items(copy), Items(survey));
    // Four rows are expected: two from Roads and one each from Main and Pumps. Indentation is
    // checked here because Items doesn't show it.
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM m_dataentry WHERE Indentation=2 AND Profile=" + std::to_string(copy) + ";"),
              "4\n");
    EXPECT_EQ(Roads->GetDataEntry(copy)->Count(), 2);

    Db->RenameProfile(copy, "Inspection");
    EXPECT_EQ(Db->GetProfileName(copy), "Inspection");
    EXPECT_EQ(Sql(File, "SELECT group_concat(ProfileName, ',') FROM m_dataprofiles;"), "General,Survey,Inspection\n");

    Db->DeleteProfile(survey);
    EXPECT_EQ(Db->GetProfileName(survey), "");
    // General, which the database had from the start, and Inspection are left.
    EXPECT_EQ(Db->Profiles.Count(), 2);
    EXPECT_EQ(Items(survey), "");
    EXPECT_EQ(Sql(File, "SELECT group_concat(ProfileName, ',') FROM m_dataprofiles;"), "General,Inspection\n");
    // The id no longer names a profile, and that is treated as a mistake of the caller: the call
    // asserts and makes no empty copy.
    EXPECT_THROW(Db->DuplicateProfile(survey), EAssertionFailed);
    // The profiles come back from the file.
    auto again = Open(File);
    EXPECT_EQ(again->GetProfileName(copy), "Inspection");
}

}  // namespace
}  // namespace tarvik::projectdb_test
