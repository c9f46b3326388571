// Linked tables over the parcels fixture (TableTestSupport.h) attached to a new project as a
// second database: the SQL texts they build, run on the fixture,
// their links to feature classes, filter trees, parameters, database resolution and the .map file.
#include "TableTestSupport.h"

#include "data/DBException.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "features/QueryItems.h"
#include "project/MapDatabases.h"
#include "project/ProjectList.h"
#include "support/RaisedMessage.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

using enum TFeatureType5;

// Each test starts from one linked table named Parcels over the dataset "parcels", keyed by
// ParcelId, and then changes it through its setters. The settings add up within a test: a filter,
// an SQL kind or a link set early still shapes the statements checked further down, so moving a
// step can change the expected SQL after it.
class LinkedTableTest : public TTableProjectTest {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it has to be called here, and before
        // ParcelTable, which works on the project and the parcels database it prepares.
        TTableProjectTest::SetUp();
        Table = ParcelTable("Parcels", "parcels", "ParcelId");
    }
    // The rows the table answers for keys, with the statement it ran.
    int64_t Rows(TMapTable* t, const std::vector<std::string>& keys, std::string* sql = nullptr) {
        // A null result is reported as -1 with an empty statement, so a table that gave no result
        // cannot pass for one that ran and found 0 rows.
        std::unique_ptr<TSQLResult> r = t->GetResultset(keys);
        if (sql) *sql = r ? r->SQL : std::string();
        return r ? r->RowCount : -1;
    }
    TMapTable* Table = nullptr;
};

// One key that is neither a plain number nor NULL turns the whole list into text: {"2", "0) OR
// (1=1"} becomes '2', '0) OR (1=1' and still finds row 2. The word null and a blank key both
// become a bare NULL without forcing quotes; IN matches nothing on NULL, so {"null", " ", "3"}
// finds 1 row. An integer of 17 digits is quoted, while 1234567890123456.5 stays a number.
TEST_F(LinkedTableTest, KeyListsAreQuotedUnlessEveryKeyIsANumber) {
    const std::string head = "SELECT * FROM \"parcels\" WHERE \"parcels\".\"ParcelId\" IN (";
    struct Case {
        std::vector<std::string> keys;
        std::string list;
        int64_t rows;
    } cases[] = {
        {{"12", "15"}, "12, 15", 2},
        {{"012", "15"}, "'012', '15'", 2},  // a leading 0 makes every key text (the column's affinity matches both)
        {{"null", " ", "3"}, "NULL, NULL, 3", 1},
        {{"12345678901234567"}, "'12345678901234567'", 0},
        {{"1234567890123456.5"}, "1234567890123456.5", 0},
        {{"1 OR 1=1"}, "'1 OR 1=1'", 0},
        {{"2", "0) OR (1=1"}, "'2', '0) OR (1=1'", 1},
    };
    for (const Case& c : cases) {
        std::string sql;
        // The list is compared as text as well as by its row count, because '12' and 12 find the
        // same row here and the count alone would not show a change in quoting.
        EXPECT_EQ(Rows(Table, c.keys, &sql), c.rows) << c.list;
        EXPECT_EQ(sql, head + c.list + ")");
    }
    // No keys: every row, with the filter and the where clause each in parentheses.
    Table->SetFilter("Area > 100");
    std::string sql;
    EXPECT_EQ(Rows(Table, {}, &sql), 4);
    EXPECT_EQ(sql, "SELECT * FROM \"parcels\" WHERE (Area > 100)");
    // The three conditions come in a fixed order, keys, filter, where clause, joined by AND. The
    // parentheses keep an OR inside the filter or the clause from reaching past its own condition.
    EXPECT_EQ(Table->GetResultsetSQL({"3"}, {"Code", "Owner"}, "Owner <> 'x'"),
              "SELECT \"Code\", \"Owner\" FROM \"parcels\" WHERE \"parcels\".\"ParcelId\" IN (3) AND (Area > 100) "
              "AND (Owner <> 'x')");
}

TEST_F(LinkedTableTest, ConditionsFromSettingsCannotLeaveTheirParentheses) {
    // Rows deleted with their feature: the key is a value, so "1 OR 1=1" matches no row.
    Table->SetCascadeDeletes(true);
    // The delete is asked of the project's list of top-level tables, which passes the key to the
    // tables that have cascade deletes switched on. The fixture has 6 rows: the first call removes
    // none, and the second removes parcel 3 and leaves 5.
    Project->MasterTables()->CascadeDelete("1 OR 1=1");
    EXPECT_EQ(Rows(Table, {}), 6);
    Project->MasterTables()->CascadeDelete("3");
    EXPECT_EQ(Rows(Table, {}), 5);
    // Each text would end its parentheses or its statement in another way: an early closing
    // bracket, a semicolon, a comment mark, an open quote, an open bracket. SetFilter accepts them
    // all, and the exception comes when the statement is built or run.
    for (const char* bad : {"1) OR (1=1", "Area > 1; DROP TABLE parcels", "Code = 'x' --", "Code = 'x", "(Area > 1"}) {
        Table->SetFilter(bad);
        EXPECT_THROW(Table->GetResultset({"1"}), Exception) << bad;
    }
    // The doubled quote, the brackets and the semicolon all stand inside one literal, so this
    // filter has to run and find 0 rows. A check that only looked for those characters, without
    // following the quotes, would refuse it.
    Table->SetFilter("Owner = 'It''s (fine); really'");
    EXPECT_EQ(Rows(Table, {}), 0);
    // A hostile column name is one quoted identifier.
    Table->SetFilter("");
    Table->SetIndexFieldNames("ParcelId\" OR 1=1 --");
    EXPECT_THROW(Table->GetResultset({"1"}), Exception);
    // Counted over the connection, since the table's key column no longer exists in the dataset.
    // The 5 rows show that the one delete by key above is the only change to the data.
    EXPECT_EQ(Parcels->SQLConnection()->QuickRowCount("parcels"), 5);
}

// A query table holds two texts: the keyed one serves requests with keys, the unlinked one those
// without. In the keyed text a comparison "=:Key" is rewritten to IN with the key list, at each
// place it occurs and whatever the case of the placeholder, so :Key and :key are both filled.
TEST_F(LinkedTableTest, KeyedSqlOfAQueryTable) {
    Table->SetIsSQLQuery(true);
    TStringList keyed, unlinked;
    keyed.Add("SELECT ParcelId, Owner FROM parcels WHERE ParcelId=:Key OR Code=:key");
    unlinked.Add("SELECT ParcelId, Owner FROM parcels");
    Table->SetSQL(&keyed);
    Table->SetUnlinkedSQL(&unlinked);
    std::string sql;
    EXPECT_EQ(Rows(Table, {"1", "2"}, &sql), 2);
    EXPECT_EQ(sql, "SELECT ParcelId, Owner FROM parcels WHERE ParcelId IN (1, 2) OR Code IN (1, 2)");
    // The key x'y is no number, so both keys are quoted and its apostrophe is doubled. '1' still
    // matches the integer column through its affinity, which gives the 1 row.
    EXPECT_EQ(Rows(Table, {"1", "x'y"}, &sql), 1);
    EXPECT_EQ(sql, "SELECT ParcelId, Owner FROM parcels WHERE ParcelId IN ('1', 'x''y') OR Code IN ('1', 'x''y')");
    // Int(:Key) takes the unquoted list, in which only numbers stand bare.
    keyed.Clear();
    keyed.Add("SELECT * FROM parcels WHERE ParcelId=Int(:Key)");
    Table->SetSQL(&keyed);
    // Here the quoting is decided key by key: 3 stays bare although its neighbour is quoted. In
    // the form without Int() one text key quotes the whole list.
    EXPECT_EQ(Rows(Table, {"3", "1 OR 1=1"}, &sql), 1);
    EXPECT_EQ(sql, "SELECT * FROM parcels WHERE ParcelId IN (3, '1 OR 1=1')");
    // The keyed cursor turns only the first placeholder into "?".
    keyed.Clear();
    keyed.Add("SELECT * FROM parcels WHERE ParcelId=:Key AND RoadKey<>:Key");
    Table->SetSQL(&keyed);
    EXPECT_EQ(Table->GetLinkedSQL(), "SELECT * FROM parcels WHERE ParcelId=? AND RoadKey<>:Key");
    Table->SetIsSQLQuery(false);
    Table->SetFilter("Area > 100");
    // Back in the dataset kind the statement is built from the table name, the key column and the
    // filter; the keyed text set above stays stored but plays no part. The single "?" is left for
    // the cursor to bind.
    EXPECT_EQ(Table->GetLinkedSQL(), "SELECT * FROM \"parcels\" WHERE \"parcels\".\"ParcelId\"=? AND (Area > 100)");
    std::unique_ptr<TSQLCursor> cursor = Table->GetLinkedSQLCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(Table->Test());
}

// A table with neither a dataset nor an SQL statement chosen yet is refused by its name
// wherever a statement over its rows would be built, never by the database's syntax error over
// the empty source.
TEST_F(LinkedTableTest, ATableWithoutASourceIsRefusedByNameBeforeAnySql) {
    // The empty dataset name is what leaves this table without a source; its key field is set, so
    // the refusal cannot be put down to a missing key.
    TMapTable* unset = ParcelTable("New table", "", "ParcelId");
    const std::string refusal = "The table \"New table\" has no dataset or SQL statement chosen yet. Choose an "
                                "existing dataset or enter an SQL statement in its Table properties.";
    struct Case {
        const char* What;
        std::function<void()> Run;
        bool SqlKindToo;  // the keyed statement of the SQL kind is its linked text as it is,
                          // and that kind deletes no rows by key
    };
    // The lambdas hold the table by reference and run only inside the loop below, after
    // SetIsSQLQuery has picked the kind, so one list of calls serves both kinds.
    const Case cases[] = {
        {"cursor SQL", [&] { unset->GetCursorSQL(true, std::string(), std::string(), 1000); }, true},
        {"all rows", [&] { unset->GetResultset(std::vector<std::string>()); }, true},
        {"rows of keys", [&] { unset->GetResultset(std::vector<std::string>{"1", "2"}); }, true},
        {"keyed cursor", [&] { unset->GetLinkedSQL(); }, false},
        {"cursor", [&] { unset->GetCursor({}, "Area > 1"); }, true},
        {"distinct values", [&] { unset->GetUniqueValues("Area", 10, 0, ""); }, true},
        {"range", [&] { unset->GetMinMaxValues("Area", ""); }, true},
        {"rows of a key deleted", [&] { unset->DeleteKeyRows("1"); }, false},
    };
    for (const bool sqlKind : {false, true}) {
        unset->SetIsSQLQuery(sqlKind);
        for (const Case& c : cases) {
            if (sqlKind && !c.SqlKindToo) continue;
            SCOPED_TRACE(std::string(sqlKind ? "SQL statement: " : "dataset: ") + c.What);
            // The full message is compared, since a database error would be an EDBException too
            // and the type alone would not tell the two apart.
            EXPECT_EQ(RaisedMessage<EDBException>(c.Run), refusal);
        }
    }
    // A statement of blanks is no statement either.
    TStringList blank;
    blank.Add("  ");
    unset->SetUnlinkedSQL(&blank);
    EXPECT_EQ(RaisedMessage<EDBException>([&] { unset->GetCursorSQL(true, std::string(), std::string(), -1); }),
              refusal);
    // The loop above ended with the SQL kind, in which the linked statement is returned as stored.
    // Nothing has been stored as keyed text yet, so the result is empty and no error is raised.
    EXPECT_EQ(unset->GetLinkedSQL(), "");
    // Blanks in the statement asked for first leave the other one to serve.
    TStringList keyed;
    keyed.Add("SELECT * FROM parcels WHERE ParcelId=:Key");
    unset->SetSQL(&keyed);
    // The placeholder stays in the text because this call is given no keys. A limit of -1 adds no
    // LIMIT clause, whereas a limit of 5 ends the statement with LIMIT 5, as a later test shows.
    EXPECT_EQ(unset->GetCursorSQL(true, std::string(), std::string(), -1), "SELECT * FROM parcels WHERE ParcelId=:Key");
}

// The dataset lists name a table of the database's temporary schema "temp.name": such a table
// is read as that table, not sought as one name with a dot.
TEST_F(LinkedTableTest, ATableOfTheTemporarySchemaIsReadByItsListedName) {
    // A temporary table exists only for the connection that created it, so it has to be made on
    // the parcels connection that the linked table reads through.
    TSQLConnection* connection = ParcelConnection();
    connection->Execute("CREATE TEMPORARY TABLE picked (ParcelId INTEGER PRIMARY KEY, Note TEXT)");
    connection->Execute("INSERT INTO picked VALUES (1, 'one'), (2, 'two')");
    TStringList names;
    connection->GetTableNames(names);
    // The name is first looked up in the connection's own list, because the rest of the test is
    // about using the name exactly as listed.
    ASSERT_GE(names.IndexOf("temp.picked"), 0);
    TMapTable* picked = ParcelTable("Picked", "temp.picked", "ParcelId");
    std::string sql;
    EXPECT_EQ(Rows(picked, {"2"}, &sql), 1);
    EXPECT_EQ(Rows(picked, {}, &sql), 2);
    // One pair of quotes around the whole name would make the dot part of the table name and look
    // for a table called "temp.picked" in the schemas.
    EXPECT_EQ(sql.find("\"temp.picked\""), std::string::npos) << sql;
}

TEST_F(LinkedTableTest, UniqueValuesRangesAndCursorSql) {
    std::unique_ptr<TSQLResult> r = Table->GetUniqueValues("RoadKey", 10, 0, "");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->SQL, "SELECT \"RoadKey\", Count(*) FROM \"parcels\" GROUP BY \"RoadKey\" ORDER BY \"RoadKey\"");
    // The rows without a RoadKey form a group of their own, and NULL sorts first, so R1 is in row
    // 1 rather than row 0. Column 1 holds the size of the group, 2 parcels for R1.
    ASSERT_EQ(r->RowCount, 4);  // NULL, R1, R2, R3
    EXPECT_EQ(r->GetText(1, 0), "R1");
    EXPECT_EQ(r->GetText(1, 1), "2");
    // The rounding step is turned into a number of decimal places for Round: 1000 gives -3, 0.01
    // gives 2, and 0.5, which is no power of ten, gives 0. A step of 0, as in the call above,
    // leaves the column unrounded.
    struct Round {
        double by;
        const char* expression;
    } rounds[] = {{0.5, "Round(\"Area\", 0)"}, {1000, "Round(\"Area\", -3)"}, {0.01, "Round(\"Area\", 2)"}};
    for (const Round& c : rounds) {
        r = Table->GetUniqueValues("Area", 100, c.by, "Area < 2000");
        ASSERT_NE(r, nullptr);
        // The rounded expression has to be repeated in SELECT, GROUP BY and ORDER BY. Grouping by
        // the plain column would list the same rounded value once for each different area behind
        // it.
        EXPECT_EQ(r->SQL, std::string("SELECT ") + c.expression + ", Count(*) FROM \"parcels\" WHERE (Area < 2000) GROUP BY " +
                              c.expression + " ORDER BY " + c.expression);
    }
    // The result still held is that of the last round, a step of 0.01, so the 5 rows are the
    // distinct areas below 2000 at two decimal places.
    EXPECT_EQ(r->RowCount, 5);
    Table->SetFilter("Owner IS NOT NULL");
    // The table's filter and the clause passed in both narrow the range: 99.75 is the smallest
    // area above 90 among the parcels that have an owner.
    r = Table->GetMinMaxValues("Area", "Area > 90");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->RowCount, 1);
    EXPECT_EQ(r->GetText(0, 0), "99.75");
    EXPECT_EQ(r->GetText(0, 1), "2510");
    // The columns arrive as one comma-separated text, and each name is quoted on its own; quoting
    // "Code,Owner" as a whole would name a single column that does not exist.
    EXPECT_EQ(Table->GetCursorSQL(true, "Code,Owner", "Area > 1", 5),
              "SELECT \"Code\", \"Owner\" FROM \"parcels\" WHERE (Owner IS NOT NULL) AND (Area > 1) LIMIT 5");
    EXPECT_EQ(Table->GetColumnType("Area"), TColumnType::ctFloat);
    // An unknown column is answered with a type of its own rather than an exception, so callers
    // have to test for ctUnknown.
    EXPECT_EQ(Table->GetColumnType("Nope"), TColumnType::ctUnknown);
}

// The first table is built without an owner, so it has no project or database to ask, and it must
// quote exactly as the attached one does. The word NULL is the one text that stays bare. A text
// that already carries quotes is quoted again: 'x' OR 1=1 OR 'y' gets all four of its apostrophes
// doubled and stays one literal.
TEST_F(LinkedTableTest, QuotingNeverPassesTextThrough) {
    TMapTable* loose = Construct<TMapTable>(static_cast<TProjectObject*>(nullptr)) ;
    struct Case {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"NULL", "NULL"},
        {"abc", "'abc'"},
        {"it's", "'it''s'"},
        {"'x' OR 1=1 OR 'y'", "'''x'' OR 1=1 OR ''y'''"},
        {"\"a\" 'b'", "'\"a\" ''b'''"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loose->QuoteString(c.text), c.quoted);
        EXPECT_EQ(Table->QuoteString(c.text), c.quoted);
    }
    // The dot separates two identifiers, each with its own quotes. In a list, the next line shows,
    // an empty name is dropped so that no stray comma or empty identifier is left.
    EXPECT_EQ(loose->QuoteIdent("parcels.Code"), "\"parcels\".\"Code\"");
    EXPECT_EQ(loose->QuoteIdents({"a", "", "b c"}), "\"a\", \"b c\"");
    EXPECT_EQ(loose->QuoteDate(""), "NULL");
    // The month is read first: 3/4/2024 is 4 March, written in the literal as 2024-03-04. Text
    // that is not a date raises an exception instead of being passed on as a string.
    EXPECT_EQ(loose->QuoteDate("3/4/2024"), "'2024-03-04'");
    EXPECT_THROW(loose->QuoteDate("2024-03-04' OR '1"), Exception);
    // A number parameter goes into the statement without quotes, so its text has to be checked as
    // a number first; the next line shows what happens when it is not one.
    EXPECT_EQ(loose->QuoteParam("12.5", static_cast<int>(TParamType::ptNumber)), "12.5");
    EXPECT_THROW(loose->QuoteParam("1 OR 1=1", static_cast<int>(TParamType::ptNumber)), Exception);
    // No project owns this table, so the test frees it itself.
    loose->Free();
}

TEST_F(LinkedTableTest, KeysMapToFeaturesOfTheClassAndItsSubclasses) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    // Minor roads is made inside the child list of Roads, which makes it a subclass, while Rivers
    // stands beside them. All three lines carry a key, so only the class restriction decides which
    // of R1, R2 and R3 the Roads table can find.
    TGeoFeature* minor = NewClass("Minor roads", {ft5Lines}, roads->ChildFeatures());
    const int64_t r1 = SaveLine(roads, {{0, 0}, {1, 1}}, "R1");
    const int64_t r2 = SaveLine(minor, {{0, 0}, {2, 2}}, "R2");
    SaveLine(NewClass("Rivers", {ft5Lines}), {{0, 0}, {3, 3}}, "R3");

    TMapTable* owners = roads->DetailTables()->New("Owners");
    owners->SetMasterFields("features.Key1");
    const std::string restricted = "SELECT FeatureId FROM \"features\" WHERE \"Key1\"=? AND FeatureClassId IN (" +
                                   roads->SubFilter() + ")";
    EXPECT_EQ(owners->GetKeyToFeatureIdSQL(), restricted);
    EXPECT_EQ(owners->KeyToFeatureId("R1"), r1);
    EXPECT_EQ(owners->KeyToFeatureId("R2"), r2);
    EXPECT_EQ(owners->KeyToFeatureId("R3"), -1);  // another class
    // The key is bound to the "?" and compared as one whole value, so the OR inside it is plain
    // text. A key that matches no feature gives -1, as does a key found only in another class.
    EXPECT_EQ(owners->KeyToFeatureId("R1' OR '1'='1"), -1);
    owners->SetMasterFields("FeatureId");
    EXPECT_EQ(owners->GetKeyToFeatureIdSQL(), "");
    // A detail of a detail maps nothing itself.
    TMapTable* nested = owners->DetailTables()->New("Nested");
    nested->SetMasterFields("features.Key1");
    EXPECT_EQ(nested->GetKeyToFeatureIdSQL(), "");

    // The map link: KeyField of the row against the class's key.
    Table->SetKeyField("RoadKey");
    // The key field alone makes no map link; a linked feature class has to be set as well. Setting
    // the class also fills the stored linked field with features.Key1, which the test does not set
    // itself.
    EXPECT_FALSE(Table->HasMapLink());
    Table->SetLinkedFeature(roads);
    EXPECT_TRUE(Table->HasMapLink());
    EXPECT_EQ(Table->StoredLinkedField(), "features.Key1");
    EXPECT_EQ(Table->GetLinkedFeatureIdSQL(), restricted);
    // The link is to Roads itself and not to its subclass, although the lookup statement of the
    // same link does search the subclass.
    EXPECT_TRUE(Table->IsLinkedTo(roads));
    EXPECT_FALSE(Table->IsLinkedTo(minor));
    std::unique_ptr<TSQLResult> rows = Table->GetResultset({"3", "12"});
    ASSERT_NE(rows, nullptr);
    std::unique_ptr<TSQLCursor> locate = Table->GetLinkedFeatureIdCursor();
    ASSERT_NE(locate, nullptr);
    // The linking value is taken from the result row, not from the key asked for: the RoadKey in
    // row 0 is R2, so the cursor finds the line saved in Minor roads.
    locate->SetText(0, rows->GetText(0, "RoadKey"));
    ASSERT_TRUE(locate->Fetch());
    EXPECT_EQ(locate->GetInt64(0), r2);
    // A result row locates through the key-to-feature link of its table.
    Table->SetMasterFields("features.Key1");
    EXPECT_EQ(Table->CustomLocate(*rows, 0), -1);  // parcel 3 is no road key
}

// The tree is parcels, below it the same dataset again written PARCELS, and below that owners and
// a third parcels. MasterTable is the nearest ancestor that shows a different dataset, compared
// without regard to case: for owners that is its direct parent, while the third parcels has none.
TEST_F(LinkedTableTest, RelationsAndLookupsInTheTree) {
    TMapTable* detail = Table->DetailTables()->New("Same table");
    detail->SetDatabaseName("Parcels");
    detail->SetTableName("PARCELS");
    TMapTable* deeper = detail->DetailTables()->New("Owners");
    deeper->SetTableName("owners");
    EXPECT_EQ(deeper->ParentTable(), detail);
    EXPECT_EQ(deeper->MasterTable(), detail);
    TMapTable* third = detail->DetailTables()->New("Parcels again");
    third->SetDatabaseName("Parcels");
    third->SetTableName("parcels");
    EXPECT_EQ(third->MasterTable(), nullptr);  // both ancestors show the same table
    detail->SetCascadeDeletes(true);
    // The getter does more than return the flag: it was just set on the detail, yet it reads false
    // there, because that table shows the same dataset as its parent. On the top table the same
    // setting reads true.
    EXPECT_FALSE(detail->CascadeDeletes());
    Table->SetCascadeDeletes(true);
    EXPECT_TRUE(Table->CascadeDeletes());

    TMapTables* top = Project->MasterTables();
    // The lookups start at the top list but search all levels. A name matches without regard to
    // case and a full path works as well; a leading separator ties the name to the top level,
    // where no table is called Owners.
    EXPECT_EQ(top->GetById(deeper->GetId()), deeper);
    EXPECT_EQ(top->GetByName("owners"), deeper);
    EXPECT_EQ(top->GetByName(deeper->GetPath()), deeper);
    EXPECT_EQ(top->GetByName(std::string(MapPathSeparator) + "Owners"), nullptr);
    std::vector<TMapTable*> all;
    top->CollectTables(all);
    // The order is depth first, with a parent ahead of its details and details in the order they
    // were made.
    EXPECT_EQ(all, (std::vector<TMapTable*>{Table, detail, deeper, third}));

    TMapTable* copy = Table->Clone();
    Table->Hidden = true;
    // The first clone was taken before Hidden was set and the second after it, which shows that a
    // clone starts out visible even when its source is hidden. A clone also brings its own copies
    // of the detail tables, and the test has to free both clones.
    TMapTable* hiddenCopy = Table->Clone();
    EXPECT_EQ(copy->TableName, "parcels");
    EXPECT_EQ(copy->DetailTables()->Count(), 1);
    EXPECT_FALSE(hiddenCopy->Hidden);
    copy->Free();
    hiddenCopy->Free();
}

TEST_F(LinkedTableTest, DatabasesResolveByIdNameAndUri) {
    TMapTable* byNone = Project->MasterTables()->New("none");
    // A table that names no database falls back to the project's own. A name that matches nothing,
    // further down, does not: it gives a null database, and GetResultset then returns null instead
    // of raising an exception.
    EXPECT_EQ(byNone->Database(), Project->ProjectDB());
    TMapTable* byId = Project->MasterTables()->New("id");
    byId->SetDatabaseId(Parcels->GetId());
    EXPECT_EQ(byId->Database(), Parcels);
    EXPECT_EQ(byId->DatabaseEngine(), TDatabaseEngine::deZeos);
    TMapTable* byUri = Project->MasterTables()->New("uri");
    // The URI goes in through the same setter as a name, so that setter's value may be either one.
    byUri->SetDatabaseName(Parcels->GetURI(Project->Location(), false, false));
    EXPECT_EQ(byUri->Database(), Parcels);
    TMapTable* missing = Project->MasterTables()->New("missing");
    missing->SetDatabaseName("Nowhere");
    EXPECT_EQ(missing->Database(), nullptr);
    EXPECT_EQ(missing->GetResultset({"1"}), nullptr);
    EXPECT_EQ(Table->Database(), Parcels);
    EXPECT_TRUE(Table->Exists());

    // A database of another project becomes this project's database of the same URI.
    TProject* other = new TProject;
    TMapDatabase* foreign = other->Databases()->Add();
    foreign->SetDatabaseEngine(TDatabaseEngine::deZeos);
    foreign->SetRelativePath(DbPath());
    // The database handed over belongs to the other project, which is released at the end of the
    // test. The table must therefore resolve to a database of its own project and keep no hold on
    // the foreign one.
    byNone->SetDatabase(foreign);
    EXPECT_EQ(byNone->Database(), Project->ProjectDB());
    TProject::Release(other);
}

TEST_F(LinkedTableTest, FilterTreesRender) {
    TQueryItem* root = TQueryItem::CreateRoot(nullptr);
    // The helper sets the field before the operator, since changing the field can reset the
    // operator, and returns the item so that a test can alter it afterwards.
    auto cond = [](TQueryGroup* g, const char* field, const char* op, const char* v1, const char* v2 = "") {
        TQueryItem* item = g->Add();
        item->SetFieldName(field);
        item->SetOper(op);
        item->SetValue1(v1);
        item->SetValue2(v2);
        return item;
    };
    // Each value is quoted by its own form, not by the column: 5 stays bare, 007 is text because
    // of its leading zeros, and in a BETWEEN one bound can be bare while the other is quoted. An
    // empty value compares with '' and is not left out. An operator the tree does not know renders
    // nothing.
    struct Case {
        const char* op;
        const char* v1;
        const char* v2;
        const char* text;
    } cases[] = {
        {"is equal to", "5", "", "(\"F\"=5)"},
        {"is equal to", "007", "", "(\"F\"='007')"},
        {"is equal to", "", "", "(\"F\"='')"},
        {"is not equal to", "x'y", "", "(\"F\"<>'x''y')"},
        {"is at least", "1.5", "", "(\"F\">=1.5)"},
        {"is not more than", "-3", "", "(\"F\"<=-3)"},
        {"starts with", "Ab", "", "(\"F\" LIKE 'Ab%')"},
        {"contains", "b", "", "(\"F\" LIKE '%b%')"},
        {"is between", "1", "9", "(\"F\" BETWEEN 1 AND 9)"},
        {"is not between", "a", "c", "NOT (\"F\" BETWEEN 'a' AND 'c')"},
        {"is between", "1", "9) OR (1=1", "(\"F\" BETWEEN 1 AND '9) OR (1=1')"},
        {"is null", "", "", "(\"F\" IS NULL)"},
        {"is not null", "", "", "(\"F\" IS NOT NULL)"},
        {"is true", "", "", "(\"F\"=1)"},
        {"is false", "", "", "(\"F\"<>1)"},
        {"sounds like", "x", "", ""},
    };
    for (const Case& c : cases) {
        root->Clear();
        cond(root->QueryGroup(), "F", c.op, c.v1, c.v2);
        EXPECT_EQ(root->Filter(), c.text) << c.op << " " << c.v1;
    }
    root->Clear();
    cond(root->QueryGroup(), "Area", "is equal to", "5");
    cond(root->QueryGroup(), "Code", "starts with", "Ab");
    // A condition whose field is still unset is skipped together with its AND, so a half-filled
    // tree still renders a usable filter.
    cond(root->QueryGroup(), TQueryItem::UnknownField, "is equal to", "1");
    EXPECT_EQ(root->Filter(), "(\"Area\"=5) AND (\"Code\" LIKE 'Ab%')");
    TQueryItem* none = root->QueryGroup()->Add();
    none->SetIsGroup(true);
    none->SetGroupOperator("none");
    cond(none->QueryGroup(), "Area", "is equal to", "5");
    cond(none->QueryGroup(), "Code", "starts with", "Ab");
    EXPECT_EQ(none->Level(), 1);
    // A "none" group joins its conditions with OR and negates the result, so a row passes only if
    // each condition fails. A group of one condition gets no second pair of brackets, and a group
    // with nothing to render gives an empty text, so it adds nothing to its parent.
    EXPECT_EQ(none->Filter(), "(NOT ((\"Area\"=5) OR (\"Code\" LIKE 'Ab%')))");
    TQueryItem* single = root->QueryGroup()->Add();
    single->SetIsGroup(true);
    cond(single->QueryGroup(), "Owner", "is null", "");
    EXPECT_EQ(single->Filter(), "(\"Owner\" IS NULL)");
    TQueryItem* empty = root->QueryGroup()->Add();
    empty->SetIsGroup(true);
    cond(empty->QueryGroup(), TQueryItem::UnknownField, "is equal to", "1");
    EXPECT_EQ(empty->Filter(), "");

    // The table takes the tree, renders Filter from it and runs it.
    Table->SetFilterTree(root);
    EXPECT_EQ(Table->Filter, root->Filter());
    // No row can match: the root asks for an Area of 5, and its "none" group rules out that same
    // Area.
    EXPECT_EQ(Rows(Table, {}), 0);
    EXPECT_EQ(Table->TempFilterTree()->Filter(), root->Filter());

    // A date column takes a number bare and any other text as a literal.
    TDataColumns columns(nullptr);
    TDataColumn* when = columns.New();
    when->Name = "When";
    when->ColumnType = TColumnType::ctDateTime;
    root->Clear();
    root->SetColumns(&columns);
    TQueryItem* date = cond(root->QueryGroup(), "When", "is greater than", "2024-01-01");
    EXPECT_EQ(root->Filter(), "(\"When\">'2024-01-01')");
    date->SetValue1("45000");
    EXPECT_EQ(root->Filter(), "(\"When\">45000)");
    // A new field keeps a listed operator and resets one that is not listed.
    date->SetOper("is between");
    // Changing the field can change the operator: "is between" stays, while "contains" is replaced
    // by "starts with". Code that fills an item has to set the field first, or check the operator
    // afterwards.
    date->SetFieldName("Other");
    EXPECT_EQ(date->Oper(), "is between");
    date->SetOper("contains");
    date->SetFieldName("Third");
    EXPECT_EQ(date->Oper(), "starts with");
    // The tree was given the address of the local columns, so it is deleted while they are still
    // in scope.
    delete root;
}

TEST_F(LinkedTableTest, ParametersAreScannedAskedOnceAndSubstitutedSafely) {
    TStringList unlinked;
    unlinked.Add("SELECT * FROM parcels WHERE Owner=:Who AND Code<>'12:30' AND Area>=:Years AND Area>:year");
    Table->SetIsSQLQuery(true);
    Table->SetUnlinkedSQL(&unlinked);
    Table->SetFilter("RoadKey >= :StartDate");
    EXPECT_TRUE(Table->UpdateParameters());
    TMapTableParams* params = Project->UserParameters();
    // The scan covers both the SQL text and the filter and skips quoted literals, so the colon in
    // '12:30' starts no parameter. Years and year are two separate entries. No type has been set
    // yet, and still StartDate comes out as a date and Who as text.
    ASSERT_EQ(params->Count(), 4);  // Who, Years, year, StartDate; nothing from '12:30'
    EXPECT_EQ(params->GetByName("StartDate")->ParamType(), TParamType::ptDate);
    EXPECT_EQ(params->GetByName("Who")->ParamType(), TParamType::ptText);
    EXPECT_TRUE(Table->HasParam("years", true));
    params->GetByName("Years")->SetParamType(TParamType::ptNumber);
    params->GetByName("year")->SetParamType(TParamType::ptNumber);

    // Cancelled: no result, nothing obtained.
    FUI.AnswerCancel();
    // Cancelling gives a null result without an exception, and the parameter stays unobtained, so
    // the next request asks again.
    EXPECT_EQ(Table->GetResultset({}), nullptr);
    EXPECT_FALSE(params->GetByName("Who")->Obtained);

    FUI.ClearPrompts();
    // The answers are used up in the order of the parameter list: Who, Years, year, StartDate.
    for (const char* answer : {"Ann' OR ''='", "100", "5", "1/2/2020"}) FUI.AnswerText(answer);
    std::unique_ptr<TSQLResult> r = Table->GetResultset({});
    ASSERT_NE(r, nullptr);
    // A name has to be matched whole: :Years becomes 100 and :year becomes 5. The text answer is
    // quoted with each apostrophe doubled. The filter of a query table is not added to its
    // statement, yet its StartDate is among the four prompts.
    EXPECT_EQ(r->SQL,
              "SELECT * FROM parcels WHERE Owner='Ann'' OR ''''=''' AND Code<>'12:30' AND Area>=100 AND Area>5");
    EXPECT_EQ(r->RowCount, 0);
    ASSERT_EQ(FUI.Prompts().size(), 4u);
    EXPECT_EQ(FUI.Prompts()[0].Caption, "Parameter values");
    EXPECT_EQ(params->GetByName("Years")->DefaultValue(), "100");

    // A second table using the same parameter does not ask again.
    TMapTable* second = Project->MasterTables()->New("second");
    second->SetDatabaseName("Parcels");
    second->SetTableName("parcels");
    second->SetFilter("Area > :Years");
    FUI.ClearPrompts();
    // The parameters belong to the project, and Years was obtained for the first table, so the
    // filter runs as Area > 100 and finds 4 rows without a prompt.
    EXPECT_EQ(Rows(second, {}), 4);
    EXPECT_TRUE(FUI.Prompts().empty());

    // A number parameter that is no number stops the statement.
    params->GetByName("Years")->SetValue("1 OR 1=1");
    EXPECT_THROW(second->GetResultset({}), Exception);

    // A parameter removed from the texts leaves the table's list but stays in the project.
    second->SetFilter("Area > 1");
    EXPECT_TRUE(second->UpdateParameters());
    EXPECT_TRUE(second->ProjParams().empty());
    EXPECT_EQ(params->Count(), 4);
}

TEST_F(LinkedTableTest, TablesAndParametersSurviveTheProjectFile) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    Table->SetKeyField("RoadKey");
    Table->SetLinkedFeature(roads);
    Table->SetLinkType(TLinkType::ltOneToMany);
    Table->SetCascadeDeletes(true);
    TQueryItem* root = TQueryItem::CreateRoot(nullptr);
    TQueryItem* item = root->QueryGroup()->Add();
    item->SetFieldName("Area");
    item->SetOper("is greater than");
    item->SetValue1("100");
    // This sets the filter text from the tree, and the later SetFilter replaces that text while
    // the tree stays. The two differ when the project is saved, which lets the checks below show
    // that loading restores each one and does not render the text from the tree again.
    Table->SetFilterTree(root);
    delete root;
    TStringList files;
    files.Add("a.ndx");
    Table->SetIndexFiles(&files);
    TMapTable* detail = roads->DetailTables()->New("Owners");
    detail->SetTableName("owners");
    detail->SetIndexFieldNames("OwnerName");
    detail->SetMasterFields("Owner");
    Table->SetFilter("Area > :MinArea");
    // This call creates MinArea from the filter text; without it the lookup by name on the next
    // line would have no parameter to find.
    Table->UpdateParameters();
    Project->UserParameters()->GetByName("MinArea")->SetUserPrompt("Smallest area");
    Project->WriteProjectFile(true);
    // The old project goes before the file is opened again, so from here on Table, roads and
    // detail must not be used; the checks fetch every object anew from the reloaded project.
    TProject::Release(Project);

    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    ASSERT_EQ(Project->MasterTables()->Count(), 1);
    TMapTable* t = Project->MasterTables()->GetItem(0);
    EXPECT_EQ(t->GetName(), "Parcels");
    EXPECT_EQ(t->DatabaseName(), "Parcels");
    EXPECT_EQ(t->TableName, "parcels");
    EXPECT_EQ(t->Filter, "Area > :MinArea");  // loading keeps the stored text
    EXPECT_EQ(t->FilterTree()->QueryGroup()->Count(), 1);
    EXPECT_EQ(t->FilterTree()->Filter(), "(\"Area\">100)");
    EXPECT_EQ(t->LinkType(), TLinkType::ltOneToMany);
    EXPECT_TRUE(t->CascadeDeletes());
    EXPECT_EQ(t->KeyField(), "RoadKey");
    EXPECT_EQ(t->StoredLinkedField(), "features.Key1");
    EXPECT_EQ(t->IndexFilesString(), "a.ndx");
    ASSERT_NE(t->LinkedFeature(), nullptr);
    EXPECT_EQ(t->LinkedFeature()->GetName(), "Roads");
    // The Owners table hangs on the feature class and not on the top list, so it is reached
    // through the class that the reloaded link points to.
    TMapTable* owners = t->LinkedFeature()->DetailTables()->GetByName("Owners");
    ASSERT_NE(owners, nullptr);
    EXPECT_EQ(owners->MasterFields, "Owner");
    ASSERT_EQ(Project->UserParameters()->Count(), 1);
    EXPECT_EQ(Project->UserParameters()->GetItem(0)->UserPrompt(), "Smallest area");
    EXPECT_EQ(t->Database(), Project->Databases()->GetByName("Parcels"));
}

}  // namespace
}  // namespace tarvik::features_test
