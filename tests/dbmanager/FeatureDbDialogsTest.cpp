// The dialogs that tie a feature class to a database table, without their windows: how
// schedules show and read back, the synchronisation and storage settings written on OK (the
// storage fields keep their stored names), "Create table" with and without a dataset, the
// dataset dialog's validation and the Oracle list without a client.
#include "dbmanager/FeatureDbDialogs.h"

#include "features/FeatureProjectFixture.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Tests how hours are turned into a number with a unit and back, and then the logic objects behind
// the dialogs. SetFeature loads a logic object from the feature class, the test changes its fields
// as a user would, and Apply writes them back to the class. New tables come through the
// ConnectDataset callback, which a test replaces to play either Cancel or a finished dialog. The
// fixture supplies one line class with two detail tables, one for synchronisation and one for
// storage.
TEST(IntervalChoiceTest, HoursShowInTheLargestUnitThatReachesOne) {
    struct TCase {
        double Hours;
        bool ZeroIsStartup;
        bool AtStartup;
        const char* Text;
        int Unit;
    };
    // 0.5 hours is 30 minutes; 0.01 hours is 0.6 minutes, less than one, so it shows as 36
    // seconds. 36.129 is rounded to two decimals. A negative interval means "at startup", and zero
    // does too when the flag says so; the fields then offer 24 hours.
    const TCase cases[] = {
        {0.5, false, false, "30", iuMinutes},   {0.01, false, false, "36", iuSeconds},
        {-1, false, true, "24", iuHours},       {0, false, false, "0", iuSeconds},
        {0, true, true, "24", iuHours},         {2.25, true, false, "2.25", iuHours},
        {1.0 / 60, false, false, "1", iuMinutes}, {36.129, false, false, "36.13", iuHours},
    };
    for (const TCase& c : cases) {
        const TIntervalChoice choice = IntervalToChoice(c.Hours, c.ZeroIsStartup);
        EXPECT_EQ(choice.AtStartup, c.AtStartup) << c.Hours;
        EXPECT_EQ(choice.Text, c.Text) << c.Hours;
        EXPECT_EQ(choice.Unit, c.Unit) << c.Hours;
    }
    // The way back divides by the unit: 30 / 60 = 0.5 and 36 / 3600 = 0.01. "At startup" gives -1
    // whatever the text says, while a text that is no number, or a negative one, throws.
    EXPECT_DOUBLE_EQ(ChoiceToInterval({false, "30", iuMinutes}), 0.5);
    EXPECT_DOUBLE_EQ(ChoiceToInterval({false, "36", iuSeconds}), 0.01);
    EXPECT_DOUBLE_EQ(ChoiceToInterval({true, "5", iuMinutes}), -1);
    EXPECT_THROW(ChoiceToInterval({false, "soon", iuHours}), EConvertError);
    EXPECT_THROW(ChoiceToInterval({false, "-3", iuHours}), EConvertError);
}

class FeatureDbDialogsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        // The base class comes first, because NewClass needs the project it sets up.
        TFeatureProjectTest::SetUp();
        Feature = NewClass("Pipes", TFeatureTypes5{TFeatureType5::ft5Lines});
        ASSERT_NE(Feature, nullptr);
        Sync = Feature->DetailTables()->New("sync rows");
        Store = Feature->DetailTables()->New("geometry rows");
    }
    TGeoFeature* Feature = nullptr;
    TMapTable* Sync = nullptr;
    TMapTable* Store = nullptr;
};

TEST_F(FeatureDbDialogsTest, SynchronisationSettingsShowAndAreWrittenBackOnOK) {
    Feature->DbSync = true;
    Feature->SetDbSyncTable(Sync);
    Feature->DbSyncInterval = 0.5;
    TDatabaseSyncLogic sync;
    sync.SetFeature(*Feature);
    EXPECT_TRUE(sync.SyncChecked);
    // The names are listed alphabetically, not in the order of creation: "sync rows" was made
    // first but comes second. TableIndex counts in this list.
    EXPECT_EQ(sync.TableNames(), (std::vector<std::string>{"geometry rows", "sync rows"}));
    EXPECT_EQ(sync.SelectedTable(), Sync);
    EXPECT_FALSE(sync.Interval.AtStartup);
    EXPECT_EQ(sync.Interval.Text, "30");
    EXPECT_EQ(sync.Interval.Unit, iuMinutes);
    EXPECT_TRUE(sync.Poll);
    // Reload, upload and poll exclude each other: ticking index 0 clears Poll, and ticking index 1
    // clears Reload again.
    sync.TickNow(0, true);
    EXPECT_TRUE(sync.Reload);
    EXPECT_FALSE(sync.Poll);
    sync.TickNow(1, true);
    EXPECT_FALSE(sync.Reload);
    EXPECT_TRUE(sync.Choices().Upload);

    sync.Interval = {false, "45", iuSeconds};
    // Index 0 is "geometry rows", so the class must end up with Store instead of Sync.
    sync.TableIndex = 0;
    sync.Apply();
    EXPECT_DOUBLE_EQ(Feature->DbSyncInterval, 45.0 / 3600);
    EXPECT_EQ(Feature->DbSyncTable(), Store);
    // A text that is no number changes nothing.
    sync.Interval = {false, "x", iuHours};
    sync.SyncChecked = false;
    EXPECT_THROW(sync.Apply(), EConvertError);
    // The tick was removed before Apply, yet DbSync is still true: the interval is converted
    // before any setting is written, and the exception leaves the class as it was.
    EXPECT_TRUE(Feature->DbSync);
}

TEST_F(FeatureDbDialogsTest, StorageReopenedShowsTheStoredFieldsAndOKKeepsThem) {
    Feature->DbStore = true;
    Feature->SetDbStoreTable(Store);
    Feature->DbStoreFormat = TImportDataFormat::idfShape;
    Feature->DbStoreField = "Shape";
    Feature->DbStoreLabelField = "Name";
    Feature->DbStoreOrientationField = "Angle";
    Feature->DbStoreInterval = 0;
    TDatabaseStorageLogic storage;
    // Stands in for reading columns from a database. It is set before SetFeature, which builds the
    // field list from it; "Angle" is missing here on purpose of the check below.
    storage.TableColumns = [this](TMapTable* Table) {
        return Table == Store ? std::vector<std::string>{"Id", "Shape", "Name"} : std::vector<std::string>{"Id"};
    };
    storage.SetFeature(*Feature);
    EXPECT_TRUE(storage.Interval.AtStartup);  // a storage interval of 0 is "at startup"
    // Format index 1 is idfShape, and index 2, used further down, is idfGeometry.
    EXPECT_EQ(storage.DataFormat, 1);
    EXPECT_EQ(storage.SelectedTable(), Store);
    EXPECT_EQ(storage.GeometryField, "Shape");
    EXPECT_EQ(storage.TextField, "Name");
    EXPECT_EQ(storage.AngleField, "Angle");
    // The table's columns, then the stored name it lacks.
    EXPECT_EQ(storage.FieldList, (std::vector<std::string>{"Id", "Shape", "Name", "Angle"}));
    EXPECT_FALSE(storage.UploadEnabled);  // no entities yet
    EXPECT_TRUE(storage.KeepCopy);

    storage.Apply();  // OK without touching anything
    EXPECT_EQ(Feature->DbStoreField, "Shape");
    EXPECT_EQ(Feature->DbStoreLabelField, "Name");
    EXPECT_EQ(Feature->DbStoreOrientationField, "Angle");
    EXPECT_EQ(Feature->DbStoreFormat, TImportDataFormat::idfShape);
    // The stored 0 was shown as "at startup", and Apply writes that choice back in its one form,
    // -1.
    EXPECT_DOUBLE_EQ(Feature->DbStoreInterval, -1);

    TDatabaseStorageLogic again;
    again.TableColumns = storage.TableColumns;
    again.SetFeature(*Feature);
    EXPECT_EQ(again.GeometryField, "Shape");
    again.DataFormat = 2;
    again.KeepCopy = false;
    again.TickNow(0, true);
    again.TickNow(1, true);
    EXPECT_FALSE(again.Reload);
    again.Apply();
    EXPECT_EQ(Feature->DbStoreFormat, TImportDataFormat::idfGeometry);
    // The two are opposites: without a kept copy the entities of the class are temporary.
    EXPECT_TRUE(Feature->TempEntities());
}

TEST_F(FeatureDbDialogsTest, CreateTableAddsADatasetAndCancelLeavesTheListAlone) {
    TDatabaseSyncLogic sync;
    sync.SetFeature(*Feature);
    // A null table is how the callback reports Cancel. CreateTable then returns false, and both
    // the list and the class keep their two tables.
    sync.ConnectDataset = [](TProject*) -> TMapTable* { return nullptr; };  // "Cancel"
    EXPECT_FALSE(sync.CreateTable());
    EXPECT_EQ(sync.TableNames().size(), 2u);
    EXPECT_EQ(Feature->DetailTables()->Count(), 2);

    TDatabaseStorageLogic storage;
    storage.TableColumns = [](TMapTable*) { return std::vector<std::string>(); };
    storage.SetFeature(*Feature);
    // Plays a dialog closed with OK: it makes a table in the first database the project offers and
    // hands it over.
    storage.ConnectDataset = [](TProject* P) {
        TDatasetConnectLogic dataset;
        dataset.Project = P;
        return MakeDatasetTable(P, dataset.DatabaseList().front(), "pipes_geom");
    };
    ASSERT_TRUE(storage.CreateTable());
    TMapTable* made = storage.SelectedTable();
    ASSERT_NE(made, nullptr);
    // The name shown in the project and the name of the table in the database differ; CreateTable
    // sets the first and the index field "Id", and leaves the second as the dialog gave it.
    EXPECT_EQ(made->GetName(), "Geometry");
    EXPECT_EQ(made->TableName, "pipes_geom");
    EXPECT_EQ(made->IndexFieldNames, "Id");
    // The new table must join the detail tables of the class, which grow from 2 to 3.
    EXPECT_EQ(made->GetCollection(), Feature->DetailTables());
    EXPECT_EQ(Feature->DetailTables()->Count(), 3);
}

TEST_F(FeatureDbDialogsTest, ADatasetNeedsANameOrATableThatOpens) {
    TDatasetConnectLogic dataset;
    dataset.Project = Project;
    // When a table is to be created, a name that is not blank is enough. When connecting, the
    // table has to open.
    dataset.CreateTable = true;
    EXPECT_EQ(dataset.Caption(), "Create dataset");
    ASSERT_FALSE(dataset.DatabaseList().empty());
    dataset.DatabaseText = dataset.DatabaseList().front();
    dataset.TableText = "  ";
    EXPECT_FALSE(dataset.Validate());
    dataset.TableText = "new_rows";
    EXPECT_TRUE(dataset.Validate());

    dataset.CreateTable = false;
    EXPECT_EQ(dataset.Caption(), "Connect to dataset");
    EXPECT_FALSE(dataset.Validate());  // no such table: the error shows, the dialog stays
    EXPECT_NE(FUI.Prompts().back().Text.find("new_rows"), std::string::npos);
    const std::vector<std::string> tables = dataset.TableList();
    ASSERT_FALSE(tables.empty());
    // A name taken from the database's own list does open, so the same check now passes.
    dataset.TableText = tables.front();
    EXPECT_TRUE(dataset.Validate());
    // A typed URI that is not listed stays in the list.
    dataset.DatabaseText = "sqlite://elsewhere.db";
    EXPECT_EQ(dataset.DatabaseList().back(), "sqlite://elsewhere.db");
}

TEST_F(FeatureDbDialogsTest, TheOracleDialogSaysThereIsNoClientAndImportsNothing) {
    TOraSpatialConnectionLogic oracle;
    oracle.SetFeatureGroup(Top());
    EXPECT_TRUE(oracle.Connections.empty());
    EXPECT_EQ(oracle.ConnectionIndex, -1);
    EXPECT_EQ(oracle.Discover(), "Oracle client not found");
    EXPECT_TRUE(oracle.Layers.empty());
    EXPECT_EQ(oracle.Import(), "Oracle client not found");
    // The layers are filled in by hand since none were found. One is ticked and one is not, so
    // SelectAll has to set the flag rather than flip it.
    oracle.Layers = {{"A", false}, {"B", true}};
    oracle.SelectAll(true);
    EXPECT_TRUE(oracle.Layers[0].second && oracle.Layers[1].second);
    oracle.SelectAll(false);
    EXPECT_FALSE(oracle.Layers[0].second || oracle.Layers[1].second);
    // The group still holds a single item, so the failed import added nothing.
    EXPECT_EQ(Top()->Count(), 1);
}

}  // namespace
}  // namespace tarvik
