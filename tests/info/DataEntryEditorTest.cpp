// The data-entry editor's logic over a project database, judged by the sqlite3 shell: the
// profile list, new field items from the field picker with readable headings, a collection
// switched to a component and back, deleting several items, moving one, and the leading space.
#include "info/DataEntryEditor.h"
#include "info/InfoPanelProject.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class DataEntryEditorTest : public TInfoPanelProjectTest {
protected:
    void SetUp() override {
        TInfoPanelProjectTest::SetUp();
        FClass = dynamic_cast<TTarvikClass*>(FPipes->TarvikClass());
        ASSERT_NE(FClass, nullptr);
        Sql("ALTER TABLE f_pipes ADD COLUMN ROAD_TYPE TEXT;\n"
            "INSERT INTO m_columns (TableName, ColumnNumber, ColumnName, Units, \"Exists\") VALUES "
            "('f_pipes', 90, 'Material', NULL, 1), ('f_pipes', 91, 'ROAD_TYPE', 'm', 1);");
        Db()->InvalidateTables();
        Db()->ReadMetadata();
        FEditor.SetProject(FProject);
        FEditor.SetTarvikClass(FClass);
    }
    std::string Stored() {
        return Sql("SELECT group_concat(Ordinal || ':' || Heading || ':' || EntryType, ' ') FROM (SELECT * FROM m_dataentry "
                   "WHERE ClassId=" + std::to_string(FClass->ClassId) + " AND Profile=1 ORDER BY Ordinal);");
    }
    TTarvikClass* FClass = nullptr;
    TDataEntryEditor FEditor;
};

TEST_F(DataEntryEditorTest, ItemsAreAddedSwitchedMovedAndDeletedAsTheyAreMade) {
    ASSERT_EQ(FEditor.Profiles().size(), 2u);
    EXPECT_EQ(FEditor.Profiles()[0], (std::pair<std::string, int32_t>{"General", 1}));
    EXPECT_EQ(FEditor.Profiles()[1], (std::pair<std::string, int32_t>{"[Manage profiles]", 0}));
    EXPECT_FALSE(FEditor.ChooseProfile(0));  // the window opens the profile dialog instead
    EXPECT_EQ(FEditor.Profile(), 1);

    // The picker starts on the class's table and offers the columns no item uses yet.
    TSelectEntryFieldsLogic picker(*Db(), FEditor.Attributes(), FEditor.FirstTable(), false);
    EXPECT_EQ(picker.TableName(), "f_pipes");
    EXPECT_EQ(picker.Chosen(), (std::vector<std::string>{"Material", "ROAD_TYPE"}));
    const auto fields = FEditor.AddFields(picker.TableName(), picker.Chosen());
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1]->Heading(), "ROAD type (m)");
    TSelectEntryFieldsLogic again(*Db(), FEditor.Attributes(), "f_pipes", false);
    EXPECT_TRUE(again.Chosen().empty());
    TSelectEntryFieldsLogic single(*Db(), FEditor.Attributes(), "f_pipes", true);
    EXPECT_TRUE(single.Chosen().empty());

    FEditor.AddHeader();
    TAttribute* valves = FEditor.AddCollection(FValve);
    ASSERT_NE(valves, nullptr);
    EXPECT_EQ(Stored(), "0:Material:0 1:ROAD type (m):0 2:Header:7 3:Valve:5\n");

    FEditor.SetAttribute(valves);
    EXPECT_EQ(FEditor.Panel(), TDataEntryEditor::epClass);
    EXPECT_EQ(FEditor.ClassLink(), "Valve");
    ASSERT_EQ(FEditor.TypeChoices().size(), 2u);
    EXPECT_EQ(FEditor.TypeChoices()[1].first, "Component");
    FEditor.SetEntryType(TAttributeType::atComponent);
    EXPECT_EQ(Stored(), "0:Material:0 1:ROAD type (m):0 2:Header:7 3:Valve:4\n");
    FEditor.SetEntryType(TAttributeType::atCollection);
    FEditor.SetEntryType(TAttributeType::atHeader);  // only the two kinds trade places
    EXPECT_EQ(Stored(), "0:Material:0 1:ROAD type (m):0 2:Header:7 3:Valve:5\n");

    FEditor.SetAttribute(fields[0]);
    EXPECT_EQ(FEditor.FieldLink(), "f_pipes.Material");
    EXPECT_EQ(FEditor.TypeChoices().size(), 1u);
    // Nothing is written while the item is being loaded.
    FEditor.SetLoading(true);
    FEditor.SetHeading("ignored");
    FEditor.SetLoading(false);
    FEditor.SetLeadingSpaceText("abc");
    EXPECT_EQ(FEditor.LeadingSpaceText(), "0");
    FEditor.SetLeadingSpaceText("1.25");
    EXPECT_EQ(FEditor.LeadingSpaceText(), "1.25");
    FEditor.SetAppearanceOption(TLabelOption::loBold, true);
    FEditor.SetAppearanceOption(TLabelOption::loNewline, true);
    EXPECT_EQ(Sql("SELECT Heading, LeadingSpace, Appearance FROM m_dataentry WHERE rowid=" +
                  std::to_string(fields[0]->RowId) + ";"),
              "Material|1.25|17\n");

    // The header moves to the top; the stored order follows.
    FEditor.MoveItems({2}, 0);
    EXPECT_EQ(Stored(), "0:Header:7 1:Material:0 2:ROAD type (m):0 3:Valve:5\n");

    // Three selected go together and the rest close up.
    FEditor.DeleteItems({3, 0, 1});
    EXPECT_EQ(Stored(), "0:ROAD type (m):0\n");
    EXPECT_EQ(FEditor.TreeCaptions(), (std::vector<std::string>{"ROAD type (m)"}));
    EXPECT_EQ(FEditor.Attribute(), nullptr);  // the edited item went with them
}

}  // namespace
}  // namespace tarvik
