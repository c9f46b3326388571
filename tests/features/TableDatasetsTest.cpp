// Datasets of linked tables: their names and statements, rows read through a cursor or
// fetched, the error report, the label hash, and the list of open tables by last use.
#include "TableTestSupport.h"

#include "features/GeoFeature.h"
#include "project/EngineRoutines.h"
#include "project/ProjectList.h"

#include <fstream>
#include <iterator>

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

// Takes linked tables through their whole cycle: a statement is built from their settings, a
// dataset opens on it, and the table is closed again by its own Close or by the project-wide table
// list. Tests make tables with ParcelTable on one small parcels database, set filters or SQL, and
// compare what the datasets return. The list, log file name and main window handle are reached
// through globals, so tests that depend on them set their starting state or put it back
// afterwards.
class TableDatasetsTest : public TTableProjectTest {};

TEST(TableDatasetNames, AreIdentifiers) {
    // Each byte that is not a letter, digit or underscore becomes an underscore, and one more goes
    // in front unless the name starts with a letter or underscore. "Ä" is two bytes in UTF-8, so
    // it gives two underscores plus the leading one.
    struct Case {
        const char* table;
        const char* name;
    } cases[] = {{"Parcels", "Parcels"}, {"2nd table/x y", "_2nd_table_x_y"}, {"_a1", "_a1"}, {"", "_"}, {"Ä", "___"}};
    for (const Case& c : cases) EXPECT_EQ(DatasetName(c.table), c.name) << c.table;
}

TEST_F(TableDatasetsTest, StatementsFollowTheSettings) {
    TMapTable* stored = ParcelTable("Stored", "parcels", "ParcelId");
    TMapTable* query = Project->MasterTables()->New("Query");
    query->SetDatabaseName("Parcels");
    query->SetIsSQLQuery(true);
    // Custom columns are left out of the column list, while hidden ones are still read. A limit of
    // -1 adds no LIMIT, and a query's own SQL gets none even for 5. An extra condition starts a
    // WHERE, or joins an existing one with AND, whatever its case or line position.
    struct Case {
        TMapTable* table;
        std::vector<std::string> fields;  // "+name" custom, "-name" hidden
        std::string filter, sql, extra;
        int limit;
        std::string expected;
    } cases[] = {
        {stored, {}, "", "", "", -1, "SELECT * FROM \"parcels\""},
        {stored, {"ParcelId", "+Calc", "-Owner"}, "", "", "", -1, "SELECT \"ParcelId\", \"Owner\" FROM \"parcels\""},
        {stored, {}, "", "", "Area > 100", -1, "SELECT * FROM \"parcels\" WHERE Area > 100"},
        {stored, {}, "Owner IS NOT NULL", "", "Area > 100", 5,
         "SELECT * FROM \"parcels\" WHERE (Owner IS NOT NULL) and (Area > 100) LIMIT 5"},
        {query, {}, "", "SELECT * FROM parcels", "Area > 100", -1, "SELECT * FROM parcels WHERE Area > 100"},
        {query, {}, "", "SELECT * FROM parcels\nwhere Code <> ''", "Area > 100", -1,
         "SELECT * FROM parcels\r\nwhere Code <> '' AND (Area > 100)"},
        {query, {}, "", "SELECT * FROM parcels WHERE\nCode <> ''", "", 5, "SELECT * FROM parcels WHERE\r\nCode <> ''"},
    };
    for (const Case& c : cases) {
        // The cases share two tables, so fields, filter and SQL are all set again each time, or
        // one case would leak into the next.
        c.table->Fields()->Clear();
        for (const std::string& f : c.fields) {
            TMapTableField* field = c.table->Fields()->Add(f[0] == '+' || f[0] == '-' ? f.substr(1) : f,
                                                           TFieldType::ftString, 0);
            field->SetCustomField(f[0] == '+');
            field->SetHidden(f[0] == '-');
        }
        c.table->SetFilter(c.filter);
        TStringList sql;
        sql.SetText(c.sql);
        c.table->SetUnlinkedSQL(&sql);
        EXPECT_EQ(c.table->CursorStatement(c.limit, c.extra), c.expected);
    }
    // The stored table still has the filter of its last case. Put in brackets as it stands, this
    // text would give (Owner IS NOT NULL) and (1=1) OR (1=1), which is true for every row, so it
    // must throw instead.
    EXPECT_THROW(stored->CursorStatement(-1, "1=1) OR (1=1"), Exception) << "an extra filter is one condition";
}

TEST_F(TableDatasetsTest, RowsComeThroughACursorOrFetchedIntoMemory) {
    TMapTable* table = ParcelTable("2nd parcels", "parcels", "ParcelId");
    table->SetFilter("Area > 100");
    TTableDataset* all = table->GetAllRecords();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->Name, "_2nd_parcels");
    EXPECT_EQ(all->RecordCount(), 4);
    EXPECT_TRUE(table->IsOpen());
    EXPECT_EQ(table->GetLimitedRecords(2)->RecordCount(), 2);

    // The extra condition narrows the table's own filter: of the four parcels over 100, only
    // number 16 belongs to Eve.
    std::unique_ptr<TTableDataset> own = table->GetOwnCursor(TCursorOption::coUniDir, -1, "Owner = 'Eve'");
    ASSERT_NE(own, nullptr);
    std::vector<std::string> ids;
    for (own->First(); !own->Eof(); own->Next()) ids.push_back(own->GetText(own->FindField("ParcelId")));
    EXPECT_EQ(ids, std::vector<std::string>{"16"});
    EXPECT_TRUE(table->IsOpen()) << "a dataset the caller owns leaves the table's own one alone";

    table->Close();
    // The meta dataset carries the five columns but no rows, so it is at its end from the start.
    TTableDataset* meta = table->GetMeta();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->FieldCount(), 5);
    EXPECT_TRUE(meta->Eof());

    // The parameter's value is asked from the user while the dataset opens, so the cancel has to
    // be queued first. Callers get a dataset here, not null, and must look at Active.
    table->SetFilter("Owner = :Who");
    FUI.AnswerCancel();
    TTableDataset* cancelled = table->GetCursor(TCursorOption::coUniDir, -1, std::string());
    ASSERT_NE(cancelled, nullptr);
    EXPECT_FALSE(cancelled->Active()) << "a cancelled prompt leaves the dataset unopened";
    table->Close();
    EXPECT_FALSE(table->IsOpen());
}

TEST_F(TableDatasetsTest, ErrorsNameTheTableAndItsFeatureClass) {
    TMapTable* same = ParcelTable("parcels", "parcels", "ParcelId");
    TMapTable* other = ParcelTable("Parcels of town", "parcels", "ParcelId");
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TMapTable* detail = roads->DetailTables()->New("Owners");
    detail->SetTableName("owners");
    // The database name follows in brackets only when it differs from the table's name. The
    // comparison heeds case, as Owners (owners) shows. The feature line appears only for a table
    // that belongs to a feature class.
    EXPECT_EQ(same->ErrorText("boom"), "Error: boom\r\nTable: parcels");
    EXPECT_EQ(other->ErrorText("boom"), "Error: boom\r\nTable: Parcels of town (parcels)");
    EXPECT_EQ(detail->ErrorText("boom"), "Error: boom\r\nTable: Owners (owners)\r\nFeature: Roads");
}

TEST_F(TableDatasetsTest, AFailedTableIsReportedOnceAndStaysInvalidUntilItsLocationChanges) {
    const std::string log = (FDir / "errors.log").string();
    SetLogFileName(log);
    TMapTable* table = ParcelTable("Broken", "no_such_table", "Id");
    EXPECT_EQ(table->GetAllRecords(), nullptr);
    EXPECT_TRUE(table->Invalid);
    EXPECT_EQ(table->GetAllRecords(), nullptr) << "not tried again";
    std::ifstream in(log, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;  // the ASCII of the UTF-16 log
    // Taking every second byte keeps the low half of each UTF-16 unit, which is enough for the
    // ASCII words searched for.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += bytes[i];
    // This check must stand beside the last one: with no match at all, npos + 1 wraps to 0 and the
    // search for a second report would pass on an empty log.
    EXPECT_NE(text.find("Error: "), std::string::npos);
    EXPECT_NE(text.find("no_such_table"), std::string::npos);
    EXPECT_EQ(text.find("Error: ", text.find("Error: ") + 1), std::string::npos) << "reported once";

    table->SetTableName("parcels");
    EXPECT_FALSE(table->Invalid);
    EXPECT_NE(table->GetAllRecords(), nullptr);

    // With a main window the report is a box; with IgnoreErrors nothing.
    Projects().MainWindowHandle = 1;
    // A new table is needed for each way of reporting, because one already marked Invalid returns
    // null without another attempt or report.
    TMapTable* boxed = ParcelTable("Boxed", "missing", "Id");
    FUI.ClearPrompts();
    EXPECT_EQ(boxed->GetAllRecords(), nullptr);
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Caption, "Database error");
    TMapTable* quiet = ParcelTable("Quiet", "missing", "Id");
    quiet->IgnoreErrors = true;
    FUI.ClearPrompts();
    EXPECT_EQ(quiet->GetAllRecords(), nullptr);
    EXPECT_TRUE(FUI.Prompts().empty());
    Projects().MainWindowHandle = 0;
    SetLogFileName(std::string());
}

TEST_F(TableDatasetsTest, TheLeastRecentlyUsedTablesAreClosedFirst) {
    TMapTableList& list = Projects().MapTableList();
    // Starts from no open tables, so that the counts below cover only the twelve made here.
    Projects().CloseAllTables();
    std::vector<TMapTable*> tables;
    for (int i = 0; i < 12; ++i) {
        tables.push_back(ParcelTable("T" + std::to_string(i), "parcels", "ParcelId"));
        ASSERT_NE(tables.back()->GetAllRecords(), nullptr);
    }
    tables[0]->GetAllRecords();  // used again: now the most recent
    EXPECT_EQ(Projects().OpenTableCount(), 12);
    EXPECT_EQ(list.LastTable(), tables[0]);
    // Returns the number of tables it closed, beginning with the least recently used. Of twelve it
    // leaves two: T11, and T0 because it was used again after T11.
    EXPECT_EQ(list.FreeHandles(), 10);
    std::vector<TMapTable*> open;
    for (TMapTable* t : tables)
        if (t->IsOpen()) open.push_back(t);
    EXPECT_EQ(open, (std::vector<TMapTable*>{tables[0], tables[11]}));
    Projects().CloseAllTables();
    EXPECT_EQ(Projects().OpenTableCount(), 0);

    // The close queue holds five: a sixth closes the first queued; queueing again only moves.
    for (TMapTable* t : tables) t->GetAllRecords();
    for (int i = 0; i < 5; ++i) list.QueuedClose(tables[static_cast<size_t>(i)]);
    // The queue was T0 to T4 and is now T1, T2, T3, T4, T0. Queued tables stay open, hence still
    // twelve. Adding T5 then pushes out T1, not T0.
    list.QueuedClose(tables[0]);
    EXPECT_EQ(Projects().OpenTableCount(), 12);
    EXPECT_EQ(list.CloseQueue().back(), tables[0]);
    list.QueuedClose(tables[5]);
    EXPECT_FALSE(tables[1]->IsOpen());
    EXPECT_EQ(Projects().OpenTableCount(), 11);
    EXPECT_EQ(list.CloseQueue().size(), 5u);

    // A freed table leaves the list, the chain and the queue.
    const int count = list.Count();
    // From here the pointer is only compared as an address and must not be followed.
    tables[0]->Free();
    EXPECT_EQ(list.Count(), count - 1);
    EXPECT_EQ(list.IndexOf(tables[0]), -1);
    EXPECT_EQ(list.CloseQueue().size(), 4u);
    for (TMapTable* t : list.UseOrder()) EXPECT_NE(t, tables[0]);

    // Closing other cursors of the same table name.
    tables[2]->GetAllRecords();
    tables[3]->CloseAll();
    EXPECT_FALSE(tables[2]->IsOpen());
}

TEST_F(TableDatasetsTest, TheLabelHashIsBuiltOncePerField) {
    TMapTable* table = ParcelTable("Parcels", "parcels", "ParcelId");
    THashTable* hash = table->GetHashKeys("Owner");
    ASSERT_NE(hash, nullptr);
    // Keys are the ParcelId values as text. Parcel 15 has an empty label.
    EXPECT_EQ(hash->FindValue("1"), "Ann");
    EXPECT_EQ(hash->FindValue("15"), "");
    EXPECT_EQ(hash->Count(), 6);
    EXPECT_FALSE(table->IsOpen()) << "the dataset is closed after the load";

    // The update bypasses the table, so a hash already built cannot notice it. A table keeps the
    // hash of one field at a time, which is why asking for Code makes the next request for Owner
    // read the new name.
    ParcelConnection()->Execute("UPDATE parcels SET Owner='Zed' WHERE ParcelId=1");
    EXPECT_EQ(table->GetHashKeys("Owner")->FindValue("1"), "Ann") << "asked again for the same field: not rebuilt";
    EXPECT_EQ(table->GetHashKeys("Code")->FindValue("1"), "012");
    EXPECT_EQ(table->GetHashKeys("Owner")->FindValue("1"), "Zed") << "another field came between: rebuilt";
    table->ClearHashKeys("Code");
    EXPECT_EQ(table->GetHashKeys("Owner")->Count(), 6) << "clearing another field's hash keeps this one";
    table->ClearHashKeys("Owner");
    // Reading the first pointer here relies on the table refilling and emptying one hash object
    // instead of replacing it.
    EXPECT_EQ(hash->Count(), 0);
}

}  // namespace
}  // namespace tarvik::features_test
