// The linked-table dialog without its window, on the parcels fixture
// (tests/fixtures/features/parcels.sql) in a new project with its project database.
#include "dialogs/TableDialog.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dialogs/LookupDialogs.h"
#include "features/MapTable.h"
#include "features/TableTestSupport.h"
#include "project/Users.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using P = TTablePropertiesModel;

// Drives the table properties model directly and checks both what it would show and what it writes
// to the table. The tests load a table with SetMapTable, set the model's fields or call its
// handlers, and then run Test, Apply, Ok or a page change. Name, filter and source reach the table
// as soon as the "Test" page is opened, while the column list stays a working copy until Ok writes
// it. The page argument of Ok tells the caller where to go after a refusal. Models made one after
// another on the same table build on what the earlier ones stored.
class TableDialog : public features_test::TTableProjectTest {
protected:
    void SetUp() override {
        TTableProjectTest::SetUp();
        Table = ParcelTable("Parcels", "parcels", "ParcelId");
    }
    // Joins the captions of the visible pages in page order, so one comparison covers the whole
    // set of tabs and its order. PageVisible and PageCaptions share the same index.
    std::string Pages(const P& m) {
        std::string shown;
        for (int i = 0; i < P::tpPageCount; ++i)
            if (m.PageVisible[i]) shown += std::string(shown.empty() ? "" : ",") + P::PageCaptions()[i];
        return shown;
    }
    // Writes the fields in list order and marks a hidden one with "-". "ParcelId,Code-" therefore
    // means two fields with the second hidden, and one string checks presence, order and
    // visibility.
    std::string Names(TMapTableFields* Fields) {
        std::string names;
        for (int i = 0; i < Fields->Count(); ++i)
            names += (i ? "," : "") + Fields->GetItem(i)->FieldName() + (Fields->GetItem(i)->Hidden() ? "-" : "");
        return names;
    }
    TMapTable* Table = nullptr;
};

TEST_F(TableDialog, PagesFollowWhereTheTableHangsAndItsKind) {
    TMapTable* detail = Table->DetailTables()->New("Owners");
    TGeoFeature* plots = NewClass("Plots", {TFeatureType5::ft5Polygons});
    TMapTable* attached = plots->DetailTables()->New("Plot notes");
    struct TCase {
        TMapTable* Table;
        const char* Pages;
    };
    // A top-level table has no master, so "Master-detail" is missing. A detail of a table has both
    // link pages, and a detail of a feature class loses "Map link".
    for (const TCase& c : {TCase{Table, "General,Filter,Map link,Test,Columns"},
                           TCase{detail, "General,Master-detail,Filter,Map link,Test,Columns"},
                           TCase{attached, "General,Master-detail,Filter,Test,Columns"}}) {
        P m;
        EXPECT_EQ(m.SetMapTable(c.Table), "");
        EXPECT_EQ(Pages(m), c.Pages) << c.Table->GetName();
    }
    P m;
    m.SetMapTable(Table);
    // The pages change as soon as a kind is chosen, before anything is applied. The same model
    // goes from dataset to SQL and then to plug-in.
    m.KindChosen(P::tkSQL);
    EXPECT_EQ(Pages(m), "General,SQL,Map link,Test,Columns") << "SQL hides the filter";
    m.KindChosen(P::tkPlugin);
    EXPECT_EQ(Pages(m), "General");
    EXPECT_FALSE(m.DisableDeletesEnabled);
    // A plug-in table is written on OK without a test run.
    m.ModuleText = "rows";
    P::TPage page;
    // Ok sets the page when it refuses. Here it succeeds, so the variable may still be unset and
    // is not read.
    EXPECT_EQ(m.Ok(page), "");
    EXPECT_TRUE(Table->IsPluginModule());
    EXPECT_EQ(Table->PluginModule(), "rows");
    EXPECT_EQ(m.TestResult(), nullptr);
}

TEST_F(TableDialog, TestStopsAtTheRowLimit) {
    // The recursive query counts from 1 to 1500, which puts 500 rows more than the limit into the
    // table.
    ParcelConnection()->Execute(
        "CREATE TABLE big (n INTEGER PRIMARY KEY); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
        "WHERE x < 1500) INSERT INTO big SELECT x FROM c");
    TMapTable* big = ParcelTable("Big", "big", "n");
    P m;
    m.SetMapTable(big);
    // The arguments are the page being opened and the page being left. Opening "Test" runs the
    // statement, and an empty answer means that it worked.
    EXPECT_EQ(m.PageActivated(P::tpTest, P::tpGeneral), "");
    ASSERT_NE(m.TestResult(), nullptr);
    EXPECT_EQ(m.TestResult()->RowCount, 1000);
    // The limit is read when a test runs, so the earlier result stays at 1000 rows until Test is
    // called again.
    m.LimitRows = false;
    m.Test();
    EXPECT_EQ(m.TestResult()->RowCount, 1500);
    // A failing test names the database's error; the caller goes back to the page it came from.
    m.TableText = "no_such_table";
    // Opening "Columns" needs a test run as well, so the wrong table name shows up here too. The
    // wording belongs to the database, so the check asks just for some text.
    EXPECT_NE(m.PageActivated(P::tpColumns, P::tpGeneral), "");
}

TEST_F(TableDialog, NewSourceColumnShowsUpHiddenInACustomisedList) {
    // The stored list names "Gone", which the table lacks, and leaves out Area and RoadKey. Those
    // two count as new columns just like Zone, which is added below.
    for (const char* name : {"ParcelId", "Gone", "Code", "Owner"}) Table->Fields()->Add(name, TColumnType::ctUnknown, 0);
    // Hidden before the test run, to show that the merge keeps the flag of a field that was
    // already in the list.
    Table->Fields()->GetByName("Owner")->SetHidden(true);
    ParcelConnection()->Execute("ALTER TABLE parcels ADD COLUMN Zone TEXT");
    P m;
    m.SetMapTable(Table);
    m.Test();
    // "Gone" is no longer a column; Area sits after Code, RoadKey and Zone after Owner, all hidden.
    EXPECT_EQ(Names(m.WorkingFields()), "ParcelId,Code,Area-,Owner-,RoadKey-,Zone-");
    EXPECT_EQ(m.ColumnCell(1, 2), "TEXT");
    EXPECT_EQ(Table->Fields()->Count(), 4) << "only OK commits the list";
}

TEST_F(TableDialog, OkKeepsACustomisedListClearsANaturalOneAndKeepsAllHidden) {
    P m;
    m.SetMapTable(Table);
    P::TPage page;
    ASSERT_EQ(m.Ok(page), "");
    // An empty list stands for the source's own order with everything visible, so Ok stores no
    // names at all in that case.
    EXPECT_EQ(Table->Fields()->Count(), 0) << "natural order, all visible";
    EXPECT_TRUE(Table->NewFields);

    // A new model takes the place of reopening the dialog. It starts from what the last Ok stored,
    // so the order of these blocks matters: hideAll begins with Code hidden, and moved begins with
    // everything hidden.
    P hideOne;
    hideOne.SetMapTable(Table);
    hideOne.Test();
    // The index counts in the working list that Test has just filled, where 1 is Code.
    hideOne.SetFieldVisible(1, false);
    ASSERT_EQ(hideOne.Ok(page), "");
    EXPECT_EQ(Names(Table->Fields()), "ParcelId,Code-,Area,Owner,RoadKey");

    P hideAll;
    hideAll.SetMapTable(Table);
    hideAll.Test();
    hideAll.SetFieldVisible(0, false);
    hideAll.VisibleHeaderClicked();  // the first is hidden: every field becomes visible
    EXPECT_EQ(Names(hideAll.WorkingFields()), "ParcelId,Code,Area,Owner,RoadKey");
    // The header click looks at the first field. It is visible now, so this second click hides the
    // whole list.
    hideAll.VisibleHeaderClicked();
    ASSERT_EQ(hideAll.Ok(page), "");
    // A list with everything hidden is stored with its five names. Were it stored empty, it would
    // read as the natural list and show all columns.
    EXPECT_EQ(Names(Table->Fields()), "ParcelId-,Code-,Area-,Owner-,RoadKey-");

    // A moved field or a label makes a list customised too.
    P moved;
    moved.SetMapTable(Table);
    moved.Test();
    // The stored list is all hidden here, so one click makes everything visible. Order is then the
    // one difference from the natural list.
    moved.VisibleHeaderClicked();
    // Takes the field at 4, RoadKey, to position 0, and the other four move down by one.
    moved.MoveField(4, 0);
    ASSERT_EQ(moved.Ok(page), "");
    EXPECT_EQ(Names(Table->Fields()), "RoadKey,ParcelId,Code,Area,Owner");
}

TEST_F(TableDialog, ValidationKeepsTheDialogOpenOnTheRightPage) {
    TMapTable* detail = Table->DetailTables()->New("Owners");
    detail->SetDatabaseName("Parcels");
    detail->SetTableName("owners");
    P m;
    m.SetMapTable(detail);
    struct TCase {
        const char* Master;
        const char* Index;
        const char* Error;
    };
    // The master column is checked before the index column, so "Nope" with an empty index still
    // gets the master's message. "owner" in lower case passes the master check, which shows that
    // the name is matched without regard to case.
    const TCase cases[] = {
        {"", "", "Please specify the master column that this detail table is linked to."},
        {"Nope", "", "Master column Nope not found."},
        // Each a column of the master, but a link compares one column only.
        {"Owner;Code", "ownername", "Master column Owner;Code not found."},
        {"owner", "", "Please specify an index column for the detail table."},
        {"Owner", "Phone", "Detail index column Phone not found or not indexed."},
    };
    P::TPage page;
    // One model goes through all the cases, so a refused Ok must leave it usable for the next try.
    for (const TCase& c : cases) {
        m.MasterColumn = c.Master;
        m.DetailIndex = c.Index;
        EXPECT_EQ(m.Ok(page), c.Error);
        EXPECT_EQ(page, P::tpMasterDetail);
    }
    // MasterColumn still holds "Owner" from the last case, so the index is all that has to be put
    // right.
    m.DetailIndex = "ownername";
    EXPECT_EQ(m.Ok(page), "");
    EXPECT_EQ(detail->MasterFields, "Owner");
    // The link built answers the detail rows of a master row's value in that column.
    std::string owner;
    // Reads the value through the stored MasterFields, so the link is tested with the column that
    // the dialog wrote and not with a name repeated here.
    ASSERT_TRUE(ParcelConnection()->SelectText("SELECT " + detail->MasterFields + " FROM parcels WHERE ParcelId=2", owner));
    const std::unique_ptr<TSQLResult> rows = detail->GetResultset(std::vector<std::string>{owner});
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->RowCount, 1);

    TGeoFeature* plots = NewClass("Plots", {TFeatureType5::ft5Polygons});
    P linked;
    linked.SetMapTable(Table);
    // Choosing a feature class without a key column is half a link, and Ok refuses it.
    linked.FeatureChosen(plots);
    EXPECT_EQ(linked.FeatureText, "Plots");
    EXPECT_EQ(linked.Ok(page), "Please specify a column to link rows of this table to features of the map.");
    // The blanks around the name are dropped before it is stored, as the check of KeyField below
    // shows.
    linked.KeyField = " ParcelId ";
    EXPECT_EQ(linked.Ok(page), "");
    EXPECT_EQ(Table->LinkedFeature(), plots);
    EXPECT_EQ(Table->KeyField(), "ParcelId");
}

// A new table of the project with neither a dataset nor an SQL statement chosen: OK, and the
// "Test" page, tell the user so by the table's name and keep the dialog open on "General".
TEST_F(TableDialog, ATableWithoutADatasetIsToldSo) {
    TMapTable* made = Project->MasterTables()->New("New table");
    const std::string refusal = "The table \"New table\" has no dataset or SQL statement chosen yet. Choose an "
                                "existing dataset or enter an SQL statement in its Table properties.";
    for (const P::TKind kind : {P::tkDataset, P::tkSQL}) {
        SCOPED_TRACE(kind == P::tkSQL ? "SQL statement" : "existing dataset");
        P m;
        EXPECT_EQ(m.SetMapTable(made), "");
        m.KindChosen(kind);
        EXPECT_EQ(m.PageActivated(P::tpTest, P::tpGeneral), refusal);
        // Starts on a page other than the expected one, so tpGeneral below can come only from Ok.
        P::TPage page = P::tpTest;
        EXPECT_EQ(m.Ok(page), refusal);
        EXPECT_EQ(page, P::tpGeneral);
    }
}

TEST_F(TableDialog, CancelAfterTestKeepsAppliedSettingsButNotColumns) {
    P m;
    m.SetMapTable(Table);
    m.Name = "  Land parcels ";
    m.FilterText = "Area > 100";
    // Opening the test page applies the settings to the table first, because the statement runs
    // from the table. That is why the trimmed name and the filter outlast a cancel.
    EXPECT_EQ(m.PageActivated(P::tpTest, P::tpGeneral), "");
    EXPECT_EQ(m.TestResult()->RowCount, 4);
    // Changes the working list alone. The model has no cancel call: leaving out Ok is the cancel.
    m.SetFieldVisible(0, false);
    // Cancel: nothing more is written.
    EXPECT_EQ(Table->GetName(), "Land parcels");
    EXPECT_EQ(Table->Filter, "Area > 100");
    EXPECT_EQ(Table->Fields()->Count(), 0);
}

TEST_F(TableDialog, StatementsAndHandlersNeedTheDesignAndDatabaseRights) {
    Project->User();
    TUser* clerk = Project->Users()->Add("Clerk", "");
    // The clerk has every right but these two, so a refusal below can be put down to them.
    clerk->SetCapabilities(AllCapabilities() - TCapabilities{TCapability::capDatabase, TCapability::capAuthor});
    Project->SetUser("Clerk", "");
    // Stops here if the change of user failed, since the checks below would otherwise run with
    // another user's rights.
    ASSERT_EQ(Project->CurrentUser(), clerk);
    P m;
    m.SetMapTable(Table);
    EXPECT_FALSE(m.MayEditCode());
    m.KindChosen(P::tkSQL);
    // The fields are set straight on the model, past any control that a window would disable.
    // Apply itself therefore has to leave the statements and the handler out.
    m.UnlinkedSQL = "SELECT * FROM parcels; DROP TABLE parcels";
    m.HandlerTicked = true;
    m.HandlerText = "evil";
    m.SetAdditionalSQL("DELETE FROM parcels", "");
    m.Apply();
    EXPECT_FALSE(Table->IsSQLQuery());
    EXPECT_EQ(Table->UnlinkedSQL()->Count(), 0);
    EXPECT_EQ(Table->PluginModule(), "");
    EXPECT_EQ(Table->PreSQL()->Count(), 0);

    Project->SetUser("Default user", "");
    P allowed;
    allowed.SetMapTable(Table);
    ASSERT_TRUE(allowed.MayEditCode());
    allowed.KindChosen(P::tkSQL);
    allowed.UnlinkedSQL = "SELECT * FROM parcels";
    // Choosing the index column fills DetailIndex and also writes the linked statement, which
    // compares the quoted column with a parameter.
    allowed.IndexFieldChosen("ParcelId");
    EXPECT_EQ(allowed.DetailIndex, "ParcelId");
    EXPECT_NE(allowed.LinkedSQL.find("\"ParcelId\"=?"), std::string::npos) << allowed.LinkedSQL;
    allowed.Apply();
    EXPECT_TRUE(Table->IsSQLQuery());
    // Apply stores the chosen index column under IndexFieldNames, next to the statement.
    EXPECT_EQ(Table->IndexFieldNames, "ParcelId");
}

}  // namespace
}  // namespace tarvik
