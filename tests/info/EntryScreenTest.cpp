// The levels of the entry screen over the information-panel fixture: the root feature class's
// items before Pipes' own, a collection of valves below a pipe (records added, paged, deleted),
// the navigation line, and saves that fail on a level below the feature and keep everything.
#include "info/EntryScreen.h"
#include "info/InfoPanelProject.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikSQLResult.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class EntryScreenTest : public TInfoPanelProjectTest {
protected:
    void SetUp() override {
        TInfoPanelProjectTest::SetUp();
        FClass = dynamic_cast<TTarvikClass*>(FPipes->TarvikClass());
        ASSERT_NE(FClass, nullptr);
        FValves = FValve->AttributeTable;
        ASSERT_FALSE(FValves.empty());
        Sql("ALTER TABLE \"" + FValves + "\" ADD COLUMN Status TEXT;\n"
            "CREATE TRIGGER valve_refused BEFORE INSERT ON \"" + FValves +
            "\" WHEN NEW.Status = 'jammed' BEGIN SELECT RAISE(ABORT, 'valve table refuses writes'); END;\n"
            "INSERT INTO m_columns (TableName, ColumnNumber, ColumnName, \"Exists\") VALUES ('f_pipes', 90, 'Material', 1), "
            "('" + FValves + "', 91, 'Status', 1);");
        Db()->InvalidateTables();
        Db()->ReadMetadata();
        const int32_t material = Db()->FindColumnId("f_pipes", "Material");
        const int32_t status = Db()->FindColumnId(FValves, "Status");
        ASSERT_GT(material, 0);
        ASSERT_GT(status, 0);
        const std::string pipes = std::to_string(FClass->ClassId), valve = std::to_string(FValve->ClassId);
        const auto* root = dynamic_cast<TTarvikClass*>(FClass->ParentClass);
        ASSERT_NE(root, nullptr);
        Sql("INSERT INTO m_dataentry (ClassId, Profile, Ordinal, Heading, EntryType, ColumnId, ComponentClassId, "
            "DefaultValue, Required) VALUES "
            "(" + std::to_string(root->ClassId) + ", 1, 0, 'Network', 7, 0, 0, NULL, 0), "
            "(" + pipes + ", 1, 0, 'Material', 0, " + std::to_string(material) + ", 0, NULL, 0), "
            "(" + pipes + ", 1, 1, 'Valves', 5, 0, " + valve + ", NULL, 0), "
            "(" + valve + ", 1, 0, 'Status', 0, " + std::to_string(status) + ", 0, 'open', 1);");
    }
    std::vector<std::string> Headings(TEntryPage& page) {
        std::vector<std::string> v;
        for (const auto& f : page.Fields()) v.push_back(f.Attribute->Heading());
        return v;
    }
    std::string& Status() { return FScreen.Current().Fields()[0].NewValue; }
    std::string StoredValves() {
        return Sql("SELECT group_concat(v.Status, ',') FROM components c JOIN \"" + FValves +
                   "\" v ON v.ComponentId = c.ComponentId WHERE c.FeatureId=" + Id("P1") +
                   " AND c.ComponentClassId=" + std::to_string(FValve->ClassId) + " AND c.ParentComponentId=0;");
    }
    TTarvikClass* FClass = nullptr;
    std::string FValves;
    TEntryScreen FScreen;
};

TEST_F(EntryScreenTest, CollectionRecordsAreAddedPagedAndDeleted) {
    FScreen.Show(*Db(), FClass, 1, FIds.at("P1"), FProject);
    // The root class's header comes before the class's own items.
    EXPECT_EQ(Headings(FScreen.Current()), (std::vector<std::string>{"Network", "Material", "Valves"}));
    EXPECT_EQ(FScreen.Current().Fields()[2].RecordCount, 0);

    FScreen.OpenChild(2);
    ASSERT_EQ(FScreen.Depth(), 2);
    EXPECT_EQ(FScreen.Navigation(), (std::vector<std::string>{"Attributes", "Valves (1/1)"}));
    EXPECT_EQ(FScreen.Current().ComponentId(), -1);
    EXPECT_EQ(Status(), "open");  // the default, not stored yet
    EXPECT_TRUE(FScreen.Current().PageChanged());

    Status() = "";
    EXPECT_THROW(FScreen.AddRecord(), Exception);  // Status is required
    Status() = "half open";
    FScreen.AddRecord();
    EXPECT_EQ(FScreen.Current().ComponentId(), -1);
    EXPECT_EQ(FScreen.Navigation()[1], "Valves (2/2)");
    Status() = "closed";
    FScreen.NextRecord(true);  // the last record: saved and left
    ASSERT_EQ(FScreen.Depth(), 1);
    EXPECT_EQ(StoredValves(), "half open,closed\n");
    EXPECT_EQ(FScreen.Current().Fields()[2].RecordCount, 2);

    FScreen.OpenChild(2);
    EXPECT_EQ(FScreen.Navigation()[1], "Valves (1/2)");
    EXPECT_EQ(Status(), "half open");
    EXPECT_GT(FScreen.Current().ComponentId(), 0);
    FScreen.NextRecord(true);
    EXPECT_EQ(FScreen.Navigation()[1], "Valves (2/2)");
    EXPECT_EQ(Status(), "closed");
    FScreen.PreviousRecord(true);
    EXPECT_EQ(Status(), "half open");
    // Dropped edits at the first record leave the page without writing.
    Status() = "gone";
    FScreen.PreviousRecord(false);
    ASSERT_EQ(FScreen.Depth(), 1);
    EXPECT_EQ(StoredValves(), "half open,closed\n");

    FScreen.OpenChild(2);
    EXPECT_EQ(FScreen.DeleteQuestion(), "Delete Valves (1/2)?");
    FScreen.DeleteRecord();
    EXPECT_EQ(Status(), "closed");
    EXPECT_EQ(FScreen.Navigation()[1], "Valves (1/1)");
    FScreen.DeleteRecord();
    // Deleting the only record leaves a new, empty one.
    EXPECT_EQ(FScreen.Current().ComponentId(), -1);
    EXPECT_EQ(Status(), "open");
    EXPECT_EQ(FScreen.Navigation()[1], "Valves (1/1)");
    EXPECT_EQ(Sql("SELECT count(*) FROM components WHERE FeatureId=" + Id("P1") + ";"), "0\n");
}

TEST_F(EntryScreenTest, FailingSavesBelowTheFeatureKeepThePageAndTheNewRecord) {
    FScreen.Show(*Db(), FClass, 1, FIds.at("P2"), FProject);
    FScreen.Current().Fields()[1].NewValue = "clay";
    FScreen.OpenChild(2);  // saves the material first
    EXPECT_EQ(Sql("SELECT Material FROM f_pipes WHERE FeatureId=" + Id("P2") + ";"), "clay\n");
    Status() = "jammed";
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_THROW(FScreen.PreviousRecord(true), Exception);
        EXPECT_THROW(FScreen.SaveButton(), Exception);
        ASSERT_EQ(FScreen.Depth(), 2);
        EXPECT_EQ(Status(), "jammed");
        EXPECT_EQ(FScreen.Current().ComponentId(), -1);
        // Neither the component row nor its attributes went in.
        EXPECT_EQ(Sql("SELECT count(*) FROM components WHERE FeatureId=" + Id("P2") + ";"), "0\n");
    }
    EXPECT_THROW(FScreen.Close(), Exception);
    ASSERT_EQ(FScreen.Depth(), 2);
    Status() = "stuck";
    FScreen.Close();
    EXPECT_EQ(FScreen.Depth(), 1);
    EXPECT_EQ(Sql("SELECT v.Status FROM components c JOIN \"" + FValves + "\" v USING (ComponentId) WHERE c.FeatureId=" +
                  Id("P2") + ";"),
              "stuck\n");
}

// Below a valve, a collection of inspections (an action class): the action is stored under the
// valve's component with its own id, and the navigation climbs back in one step.
TEST_F(EntryScreenTest, ActionsAreStoredBelowTheirComponent) {
    auto* inspection = static_cast<TTarvikClass*>(Db()->RootActionClass->CreateSubClass("Inspection"));
    ASSERT_NE(inspection, nullptr);
    // The result is kept in the action's own row, which the page's records hold.
    Sql("INSERT INTO m_columns (TableName, ColumnNumber, ColumnName, \"Exists\") VALUES ('actions', 92, 'Description', 1);");
    Db()->InvalidateTables();
    Db()->ReadMetadata();
    const int32_t result = Db()->FindColumnId("actions", "Description");
    ASSERT_GT(result, 0);
    Sql("INSERT INTO m_dataentry (ClassId, Profile, Ordinal, Heading, EntryType, ColumnId, ComponentClassId) VALUES (" +
        std::to_string(FValve->ClassId) + ", 1, 1, 'Inspections', 5, 0, " + std::to_string(inspection->ClassId) + "), (" +
        std::to_string(inspection->ClassId) + ", 1, 0, 'Result', 0, " + std::to_string(result) + ", 0);");

    FScreen.Show(*Db(), FClass, 1, FIds.at("P4"), FProject);
    FScreen.OpenChild(2);
    Status() = "open";
    FScreen.OpenChild(1);  // stores the valve first
    ASSERT_EQ(FScreen.Depth(), 3);
    const int64_t valve = FScreen.Page(1).ComponentId();
    ASSERT_GT(valve, 0);
    EXPECT_TRUE(FScreen.Current().IsActionPage());
    EXPECT_EQ(FScreen.Current().ComponentId(), valve);
    EXPECT_EQ(FScreen.Current().ActionId(), -1);
    EXPECT_EQ(FScreen.Navigation(), (std::vector<std::string>{"Attributes", "Valves (1/1)", "Inspections (1/1)"}));
    FScreen.Current().Fields()[0].NewValue = "leaking";
    FScreen.ClimbTo(0);
    EXPECT_EQ(FScreen.Depth(), 1);
    EXPECT_EQ(Sql("SELECT a.FeatureId=" + Id("P4") + ", a.ComponentId=" + std::to_string(valve) +
                  ", a.ParentActionId, a.ActionClassId=" + std::to_string(inspection->ClassId) + ", a.Description FROM actions a;"),
              "1|1|0|1|leaking\n");
    FScreen.OpenChild(2);
    EXPECT_EQ(FScreen.Current().Fields()[1].RecordCount, 1);  // the valve counts its inspection
}

}  // namespace
}  // namespace tarvik
