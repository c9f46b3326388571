// The profile logic of the data-entry editor over a project database, judged by the sqlite3
// shell: the profile list, duplicating with every class's items, the protected profiles, and
// the headings of new field items.
#include "info/DataEntryProfiles.h"
#include "info/InfoPanelProject.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// In these cases the first word keeps its capitals and later words become lower case, with a break
// at an underscore or before a capital that follows a small letter. So "pipe_DN_mm" gives "pipe dn
// mm", and "_Lead", whose first word is empty, gives " lead".
TEST(DataEntryHeadings, ColumnNamesReadAsWords) {
    const struct {
        const char* Name;
        const char* Readable;
    } cases[] = {{"RoadWidth", "Road width"}, {"road_type", "road type"}, {"ROAD_TYPE", "ROAD type"},
                 {"Id", "Id"},               {"X", "X"},                 {"pipe_DN_mm", "pipe dn mm"},
                 {"", ""},                   {"_Lead", " lead"}};
    for (const auto& c : cases) EXPECT_EQ(ReadableColumnName(c.Name), c.Readable) << c.Name;

    TDataColumn column(nullptr);
    column.Name = "ROAD_TYPE";
    column.Units = "m";
    EXPECT_EQ(FieldItemHeading(column), "ROAD type (m)");
    // A display label replaces the name made from the column and is not reworded; the units are
    // still added.
    column.DisplayLabel = "Type of road";
    EXPECT_EQ(FieldItemHeading(column), "Type of road (m)");
    // Without units the brackets go too, not just their content.
    column.Units.clear();
    EXPECT_EQ(FieldItemHeading(column), "Type of road");
}

class DataEntryProfilesTest : public TInfoPanelProjectTest {};

TEST_F(DataEntryProfilesTest, DuplicateCopiesEveryItemAndTheUsedProfilesStay) {
    TProfileManager profiles(*Db(), FProject);
    const auto choices = profiles.ProfileChoices();
    ASSERT_GE(choices.size(), 2u);
    EXPECT_EQ(choices.front(), (std::pair<std::string, int32_t>{"General", 1}));
    // The last entry carries 0 instead of a profile id: it stands for an action, not a profile.
    EXPECT_EQ(choices.back(), (std::pair<std::string, int32_t>{"[Manage profiles]", 0}));

    // Items of two classes in General.
    Sql("INSERT INTO m_dataentry (ClassId, Profile, Ordinal, Heading, EntryType) VALUES "
        "(1, 1, 0, 'A', 0), (2, 1, 0, 'B', 7), (2, 1, 1, 'C', 0);");
    // The copy gets its own id, by which the queries below tell its items from the originals.
    const int32_t copy = profiles.DuplicateProfile(GeneralProfile);
    EXPECT_EQ(Sql("SELECT ProfileName FROM m_dataprofiles WHERE ProfileId=" + std::to_string(copy) + ";"),
              "Duplicate of General\n");
    // The inner query sorts the rows so that the joined text has a fixed order to compare.
    EXPECT_EQ(Sql("SELECT group_concat(ClassId || ':' || Ordinal || ':' || Heading, ' ') FROM "
                  "(SELECT * FROM m_dataentry WHERE Profile=" + std::to_string(copy) + " ORDER BY ClassId, Ordinal);"),
              "1:0:A 2:0:B 2:1:C\n");
    EXPECT_EQ(profiles.ProfileChoices().size(), choices.size() + 1);

    // General and the profile in use cannot go; another goes with its items in one step.
    EXPECT_THROW(profiles.DeleteProfile(GeneralProfile), Exception);
    // The copy is not General, so making it the active profile tests the second reason for refusal
    // by itself.
    FProject->SetActiveProfile(copy);
    EXPECT_THROW(profiles.DeleteProfile(copy), Exception);
    // The refused deletion took nothing with it: all three copied items remain.
    EXPECT_EQ(Sql("SELECT count(*) FROM m_dataentry WHERE Profile=" + std::to_string(copy) + ";"), "3\n");
    // Needed before the deletion below, which would throw while the copy is still active.
    FProject->SetActiveProfile(GeneralProfile);
    EXPECT_EQ(profiles.DeleteQuestion(copy), "Delete profile \"Duplicate of General\" and all its data entry items?");
    profiles.DeleteProfile(copy);
    // Both counts come back in one row, items first and then the profile, so "0|0" means neither
    // is left.
    EXPECT_EQ(Sql("SELECT (SELECT count(*) FROM m_dataentry WHERE Profile=" + std::to_string(copy) +
                  "), (SELECT count(*) FROM m_dataprofiles WHERE ProfileId=" + std::to_string(copy) + ");"),
              "0|0\n");
    // General still has its three items, so the deletion kept to the copy's id.
    EXPECT_EQ(Sql("SELECT count(*) FROM m_dataentry WHERE Profile=1;"), "3\n");

    const int32_t fresh = profiles.NewProfile("Survey");
    profiles.RenameProfile(fresh, "Field survey");
    EXPECT_EQ(Sql("SELECT ProfileName FROM m_dataprofiles WHERE ProfileId=" + std::to_string(fresh) + ";"),
              "Field survey\n");
}

}  // namespace
}  // namespace tarvik
