/*
 * Tests that the class tree in the project file survives saving and reopening, and that opening
 * reconciles it with the class table of the project database. Each test builds classes through the
 * fixture, writes the project file and releases the project before a new one opens the same path,
 * so the checks after that see what came from disk. The first test compares successive saves byte
 * for byte; the other two change m_classes by SQL while the project is closed. Class pointers
 * taken before a release must be fetched again from the reopened tree.
 */
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"

#include "FeatureProjectFixture.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using features_test::TFeatureProjectTest;

// The save date is the one thing two saves of the same project may differ in.
std::vector<uint8_t> WithoutModifyDate(std::vector<uint8_t> bytes) {
    // The leading byte 0x0A is 10, the length of ModifyDate, so the search looks for the name with
    // its length prefix, 11 bytes in all. The escape ends at M because M is no hex digit; a name
    // starting with A to F would be drawn into it.
    const std::string name = "\x0AModifyDate";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    // The byte at offset 11, right after the name, is kept; the eight bytes at offsets 12 to 19
    // become zero. Only the first match is blanked, and input without the name comes back
    // unchanged.
    if (at != bytes.end()) std::fill(at + long(name.size()) + 1, at + long(name.size()) + 9, 0);
    return bytes;
}

class ProjectFileFeaturesTest : public TFeatureProjectTest {};

TEST_F(ProjectFileFeaturesTest, FeatureClassesSurviveSaveOpenSave) {
    TGeoFeature* group = Top()->NewGroup("Utilities", false);
    TGeoFeature* pipes = NewClass("Water pipes", {ft5Lines}, group->ChildFeatures());
    pipes->SetSource("/data/pipes.shp");
    pipes->DbSync = true;
    pipes->DbSyncInterval = 2.5;
    // 0x05 sets bits 0 and 2, which the text form must show as noBiDir and noSupernodes.
    pipes->NetworkOptions = 0x05;
    auto* search = static_cast<TLastSearchField*>(pipes->LastSearch()->Add());
    search->FieldName = "Diameter";
    search->Op = ">";
    search->FieldValue = "200";
    TGeoFeature* roads = NewClass("Roads", {ft5Lines, ft5Points});
    roads->SetBoundsRect(TDRect(1, 2, 3, 4));
    roads->DetailTables()->Add()->SetName("Owners");
    SaveLine(roads, {{0, 0}, {3, 4}}, "R1");
    Project->WriteProjectFile(true);
    const std::vector<uint8_t> first = FileBytes(MapPath());
    const std::string text = ObjectBinaryToText(first);
    for (const char* expected : {"GeoFeatures = <", "Name = 'Water pipes'", "AllowedTypes = [ft5Points, ft5Lines]",
                                 "Source = '/data/pipes.shp'", "FieldName = 'Diameter'", "BoundsRect = {",
                                 "NetworkOptions = [noBiDir, noSupernodes]", "DetailTables = <"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    EXPECT_FALSE(Project->Modified());
    ASSERT_EQ(Top()->Count(), 2);
    // Water pipes was created inside the group, so it is reached through the group's children; the
    // earlier pointer went with the released project.
    pipes = Top()->GetItem(0)->ChildFeatures()->GetItem(0);
    EXPECT_EQ(pipes->Source(), "/data/pipes.shp");
    EXPECT_DOUBLE_EQ(pipes->DbSyncInterval, 2.5);
    ASSERT_EQ(pipes->LastSearch()->Count(), 1);
    EXPECT_EQ(static_cast<TLastSearchField*>(pipes->LastSearch()->GetItem(0))->FieldValue, "200");
    EXPECT_NE(pipes->TarvikClass(), nullptr);
    EXPECT_EQ(Top()->GetItem(1)->GetEntityCount(false), 1);
    Project->WriteProjectFile(true);
    const std::vector<uint8_t> second = FileBytes(MapPath());
    TProject::Release(Project);

    // The third save starts from the second file, so a difference that builds up with each opening
    // would show here.
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    Project->WriteProjectFile(true);
    const std::vector<uint8_t> third = FileBytes(MapPath());
    EXPECT_EQ(ObjectBinaryToText(WithoutModifyDate(second)), ObjectBinaryToText(WithoutModifyDate(first)));
    EXPECT_EQ(WithoutModifyDate(second), WithoutModifyDate(first));
    EXPECT_EQ(WithoutModifyDate(third), WithoutModifyDate(second));
}

// Classes of the file whose database class is gone are dropped; database classes without a
// class in the file get one.
TEST_F(ProjectFileFeaturesTest, OpeningMatchesClassesWithTheDatabase) {
    NewClass("Roads", {ft5Lines});
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    Project->WriteProjectFile(true);
    // The id is read while the project that owns the class is still open.
    const int32_t riversId = rivers->FeatureClassId();
    TProject::Release(Project);
    Project = nullptr;
    Sql("DELETE FROM m_classes WHERE ClassId=" + std::to_string(riversId) + ";"
        "INSERT INTO m_classes (ParentClassId, ClassTypeId, ClassName, AttributeTable) "
        "VALUES (1, 1, 'Lakes', 'f_lakes');"
        "CREATE TABLE f_lakes (FeatureId INTEGER PRIMARY KEY);");
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    std::vector<std::string> names;
    for (int i = 0; i < Top()->Count(); ++i) names.push_back(Top()->GetItem(i)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Roads", "Lakes"}));
    EXPECT_NE(Top()->GetItem(1)->TarvikClass(), nullptr);
}

// A class the database hangs nowhere (its own parent, as a refused import's leftover class once
// made it, or below a class the database lacks) is not dropped from the tree on opening: it is
// shown at the top with its entities, and the opening says so, naming it and what is wrong.
TEST_F(ProjectFileFeaturesTest, OpeningKeepsClassesThatHangNowhereAndSaysSo) {
    TGeoFeature* highways = Top()->NewGroup("Highways", false);
    SaveLine(NewClass("pedestrian", {ft5Lines}, highways->ChildFeatures()), {{1, 2}, {3, 4}}, "W1", "Walk");
    NewClass("cafe", {ft5Points});
    Project->WriteProjectFile(true);
    TProject::Release(Project);
    Project = nullptr;
    // Makes both kinds of misplaced class: pedestrian becomes its own parent, and Lakes names a
    // parent, 999, that has no row. The class cafe stays untouched as a control.
    Sql("UPDATE m_classes SET ParentClassId=ClassId WHERE ClassName='pedestrian';"
        "INSERT INTO m_classes (ParentClassId, ClassTypeId, ClassName, AttributeTable) VALUES (999, 1, 'Lakes', 'f_lakes');"
        "CREATE TABLE f_lakes (FeatureId INTEGER PRIMARY KEY);");
    // Drops earlier prompts, so that the single one expected below can only come from the opening.
    FUI.ClearPrompts();
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text,
              "The project database gives these classes no place in the class tree; they are shown at its top:\n"
              "\"pedestrian\" (its own parent)\n\"Lakes\" (its parent, class 999, is missing)");
    TGeoFeature* pedestrian = Top()->GetByName("pedestrian", true);
    ASSERT_NE(pedestrian, nullptr);
    EXPECT_NE(pedestrian->TarvikClass(), nullptr);
    EXPECT_EQ(pedestrian->GetEntityCount(false), 1);
    EXPECT_NE(Top()->GetByName("Lakes", false), nullptr);
    EXPECT_NE(Top()->GetByName("cafe", false), nullptr);
}

}  // namespace
}  // namespace tarvik
