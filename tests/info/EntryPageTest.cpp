// The feature page of the entry screen over the information-panel fixture (f_pipes with
// Material and Diameter, a trigger that locks P3's diameter): items in order, values, the
// required check, saving in one transaction, and failing saves that keep every typed value.
#include "info/EntryPage.h"
#include "info/InfoPanelProject.h"
#include "projectdb/DataEntry.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class EntryPageTest : public TInfoPanelProjectTest {
protected:
    void SetUp() override {
        TInfoPanelProjectTest::SetUp();
        auto* cls = dynamic_cast<TTarvikClass*>(FPipes->TarvikClass());
        ASSERT_NE(cls, nullptr);
        FClass = cls;
        // The columns the shell added are registered as the design window would.
        Sql("INSERT INTO m_columns (TableName, ColumnNumber, ColumnName, \"Exists\") VALUES ('f_pipes', 90, 'Material', 1), "
            "('f_pipes', 91, 'Diameter', 1);");
        Db()->InvalidateTables();
        Db()->ReadMetadata();
        const int32_t material = Db()->FindColumnId("f_pipes", "Material");
        const int32_t diameter = Db()->FindColumnId("f_pipes", "Diameter");
        ASSERT_GT(material, 0);
        ASSERT_GT(diameter, 0);
        Sql("INSERT INTO m_dataentry (ClassId, Profile, Ordinal, Heading, EntryType, ColumnId, Required) VALUES (" +
            std::to_string(cls->ClassId) + ", 1, 0, 'Material', 0, " + std::to_string(material) + ", 1), (" +
            std::to_string(cls->ClassId) + ", 1, 1, 'Sizes', 7, 0, 0), (" + std::to_string(cls->ClassId) +
            ", 1, 2, 'Diameter', 0, " + std::to_string(diameter) + ", 1);");
    }
    std::vector<std::string> Values() {
        std::vector<std::string> v;
        for (const auto& f : FPage.Fields()) v.push_back(f.Attribute->Heading() + "=" + f.NewValue);
        return v;
    }
    TTarvikClass* FClass = nullptr;
    TEntryPage FPage;
};

TEST_F(EntryPageTest, SavesChangesAndNamesMissingFields) {
    FPage.Load(*Db(), FClass, 1, FIds.at("P1"));
    EXPECT_EQ(Values(), (std::vector<std::string>{"Material=steel-P1", "Sizes=", "Diameter=100"}));
    EXPECT_FALSE(FPage.PageChanged());

    FPage.Fields()[0].NewValue = " ";
    FPage.Fields()[2].NewValue = "";
    EXPECT_EQ(FPage.MissingRequired(), (std::vector<std::string>{"Material", "Diameter"}));
    try {
        FPage.Save();
        ADD_FAILURE() << "saved without required values";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The following fields are required: Material, Diameter");
    }
    FPage.Fields()[0].NewValue = "cast iron";
    FPage.Fields()[2].NewValue = "150";
    FPage.Save();
    EXPECT_FALSE(FPage.PageChanged());
    EXPECT_EQ(Sql("SELECT Material, Diameter FROM f_pipes WHERE FeatureId=" + Id("P1") + ";"), "cast iron|150\n");
    FPage.Fields()[0].NewValue = "x";
    FPage.Cancel();
    EXPECT_EQ(Values()[0], "Material=cast iron");
}

TEST_F(EntryPageTest, AFailingSaveKeepsThePageEveryTime) {
    FPage.Load(*Db(), FClass, 1, FIds.at("P3"));
    FPage.Fields()[0].NewValue = "copper";
    FPage.Fields()[2].NewValue = "-5";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(FPage.Save(), Exception);
        EXPECT_EQ(Values(), (std::vector<std::string>{"Material=copper", "Sizes=", "Diameter=-5"}));
        EXPECT_TRUE(FPage.PageChanged());
        // One transaction: the material did not go in without the diameter.
        EXPECT_EQ(Sql("SELECT Material, Diameter FROM f_pipes WHERE FeatureId=" + Id("P3") + ";"), "steel-P3|100\n");
    }
    // An unreadable number stops the save before anything is written.
    FPage.Fields()[2].NewValue = "1,2,3";
    EXPECT_THROW(FPage.Save(), Exception);
    FPage.Fields()[2].NewValue = "120";
    FPage.Save();
    EXPECT_EQ(Sql("SELECT Material, Diameter FROM f_pipes WHERE FeatureId=" + Id("P3") + ";"), "copper|120\n");
}

}  // namespace
}  // namespace tarvik
