// The class content grid without its window, on a small project database: the column lists
// (key first, the class's own table before its parents'), the cut first page, header sorting,
// the filter memo against the class condition, "Filter to", the filter history, and the
// exports of selected rows read back by dbfdump and ogrinfo.
#include "data/DBException.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/ClassContent.h"
#include "dbmanager/TableContent.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RaisedMessage.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Gives each test a fresh project database with the class Roads under the root feature class and
// Main under Roads, and drives TClassContent directly. A main road has its values in three tables
// joined by FeatureId: features, f_roads and f_roads_main. Tests rely on the ids, surfaces and
// lane counts entered here, so changing one row shifts expected counts further down.
class ClassContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        Db = std::make_unique<TTarvikSQLite>(nullptr);
        Db->ConnectionString = Dir.Path("project.db");
        Db->Connect();
        ASSERT_TRUE(Db->Connected);
        Roads = Db->RootFeatureClass->CreateSubClass("Roads");
        Main = Roads->CreateSubClass("Main");
        // The columns can be added only after CreateSubClass, which leaves the tables f_roads and
        // f_roads_main behind it.
        Db->Execute("ALTER TABLE f_roads ADD COLUMN Surface TEXT");
        Db->Execute("ALTER TABLE f_roads ADD COLUMN X REAL");
        Db->Execute("ALTER TABLE f_roads ADD COLUMN Y REAL");
        Db->Execute("ALTER TABLE f_roads_main ADD COLUMN Lanes INTEGER");
        // Five main roads (one without a surface) and two plain roads.
        const std::string main = std::to_string(Main->ClassId), roads = std::to_string(Roads->ClassId);
        // Features 1 to 5 carry Main's class id and 6 and 7 that of Roads. A main road is
        // therefore not marked as a road in features, and a query for Roads has to take in the ids
        // of its subclasses.
        Db->Execute("INSERT INTO features (FeatureId, FeatureClassId) VALUES (1," + main + "),(2," + main + "),(3," +
                    main + "),(4," + main + "),(5," + main + "),(6," + roads + "),(7," + roads + ")");
        // X and Y repeat the feature id in their decimals for the main roads (feature 3 lies at
        // 5.3, 52.3), so an exported point tells which row it came from.
        Db->Execute("INSERT INTO f_roads (FeatureId, Surface, X, Y) VALUES (1,'asphalt',5.1,52.1),(2,NULL,5.2,52.2),"
                    "(3,'gravel',5.3,52.3),(4,'asphalt',5.4,52.4),(5,'sand',5.5,52.5),(6,'dirt',6,50),(7,'dirt',7,51)");
        // The lane counts are out of order and hold 2 twice, so that sorting visibly moves rows
        // and has a tie to deal with.
        Db->Execute("INSERT INTO f_roads_main (FeatureId, Lanes) VALUES (1,2),(2,4),(3,1),(4,3),(5,2)");
        SetUIServices(&Script);
    }
    // Runs even when an assertion in SetUp failed, hence the check of Connected. The scripted
    // services are taken out first because Script ends with the fixture, and the content is closed
    // while its connection is still open.
    void TearDown() override {
        SetUIServices(nullptr);
        Content.CloseContent();
        if (Db->Connected) Db->Disconnect();
    }
    // Gives -1 for a column the current result set lacks. An index holds for the loaded columns,
    // so look it up again after a load that may change them.
    int Col(const std::string& Name) { return Content.ContentResultSet->FindColumnIndex(Name); }
    // The cell texts of one column in row order, so a comparison checks the sorting as well as
    // which rows are there.
    std::vector<std::string> Column(const std::string& Name) {
        std::vector<std::string> values;
        for (int64_t r = 0; r < Content.RowCount(); ++r) values.push_back(Content.CellText(r, Col(Name)));
        return values;
    }

    // Members are destroyed in reverse order: Content goes before the connection it reads through,
    // and Db before the folder object that its file path came from. Keep this order when adding
    // members.
    TScratchFolder Dir{"class-content"};
    std::unique_ptr<TTarvikSQLite> Db;
    // Plain pointers from CreateSubClass; the fixture does not delete them.
    TSQLClass* Roads = nullptr;
    TSQLClass* Main = nullptr;
    TClassContent Content;
    TScriptedUIServices Script;
};

TEST(ClassFieldListsTest, KeyFirstThenTablesInReverseOrderAndOtherTablesOnlyChoosable) {
    TSQLiteConnection db(nullptr);
    const std::vector<TClassColumnOrigin> columns = {
        {"components", "ComponentId"}, {"components", "Barcode"}, {"c_poles", "ComponentId"},
        {"c_poles", "Height"},         {"features", "Label"},     {"c_poles_wood", "Kind"},
        {"c_poles_wood", "Age"},
    };
    // The connection is never opened, since building the lists needs no data. The key comes once,
    // from components, and its copy in c_poles is dropped. The tables then follow from last to
    // first: c_poles_wood, c_poles, components. The table features neither starts with c_ nor is
    // the base table, so Label goes into AllFields alone.
    const TClassFieldLists lists = BuildClassFields(db, columns, "ComponentId", "c_", "components");
    EXPECT_EQ(lists.Fields, "\"components\".\"ComponentId\", \"c_poles_wood\".\"Kind\", \"c_poles_wood\".\"Age\", "
                            "\"c_poles\".\"Height\", \"components\".\"Barcode\"");
    EXPECT_EQ(lists.AllFields, lists.Fields + ", \"features\".\"Label\"");
    // The chooser reads the lists back as (table, column) pairs, quotes and dots inside names kept.
    const auto pairs = ClassFieldPairs(lists.AllFields, "\"c_x\".\"a, \"\"b\"\".c\"");
    // Six pairs come from AllFields, five shown columns and Label, and the seventh from the extra
    // list.
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(pairs[0], std::make_pair(std::string("components"), std::string("ComponentId")));
    EXPECT_EQ(pairs[5], std::make_pair(std::string("features"), std::string("Label")));
    // Inside quotes a comma or dot does not split the name, and a doubled quote stands for one.
    EXPECT_EQ(pairs[6], std::make_pair(std::string("c_x"), std::string("a, \"b\".c")));
}

TEST_F(ClassContentTest, ASubclassShowsItsRowsWithTheKeyFirstAndItsOwnTableBeforeItsParents) {
    Content.LoadContent(Main);
    EXPECT_EQ(Content.ClassFilter, "FeatureClassId=" + std::to_string(Main->ClassId) + " AND " + LiveFeaturesCondition);
    EXPECT_EQ(Content.FilterText, Content.ClassFilter);
    // Searching backwards from position 0 finds the text only at the very start. The list may go
    // on after FeatureClassId, so further columns of features do not break the test.
    EXPECT_EQ(Content.Fields.rfind("\"features\".\"FeatureId\", \"f_roads_main\".\"Lanes\", \"f_roads\".\"Surface\", "
                                   "\"f_roads\".\"X\", \"f_roads\".\"Y\", \"features\".\"FeatureClassId\"",
                                   0),
              0u)
        << Content.Fields;
    ASSERT_EQ(Content.RowCount(), 5);
    EXPECT_EQ(Content.ContentResultSet->Columns()[0]->Name, "FeatureId");
    // The class's own condition is the program's: the status names the class, not the condition.
    EXPECT_EQ(Content.Status, " 5 features of " + Main->Name);
    // Row -1 means that no row has the focus, which gives the status of the whole grid. Rows count
    // from 0 but are shown from 1, so index 1 below reads as row 2.
    EXPECT_EQ(Content.FocusStatus(-1), " 5 features of " + Main->Name);
    EXPECT_FALSE(Content.LoadAllVisible);
    EXPECT_EQ(Content.FocusStatus(1), " Row 2 of 5 rows in f_roads_main");

    // "Locate on map" takes the feature ids of the rows.
    EXPECT_EQ(Content.LocateIds({0, 2}), (std::vector<int64_t>{1, 3}));
    // The parent class lists its subclass's rows too.
    Content.LoadContent(Roads);
    // Five main roads and two plain ones.
    EXPECT_EQ(Content.RowCount(), 7);
}

// A deleted feature (an undone capture) keeps its rows until purged: the grid leaves it out
// unless the user takes the condition out of the filter.
TEST_F(ClassContentTest, DeletedFeaturesAreLeftOutUnlessTheFilterAsks) {
    // One main road and one plain road are marked, so Main drops from 5 rows to 4 and Roads from 7
    // to 5.
    Db->Execute("UPDATE features SET Deleted=1 WHERE FeatureId IN (2, 6)");
    Content.LoadContent(Main);
    EXPECT_EQ(Column("FeatureId"), (std::vector<std::string>{"1", "3", "4", "5"}));
    Content.LoadContent(Roads);
    EXPECT_EQ(Content.RowCount(), 5);
    Content.LoadContent(Db->RootFeatureClass);
    EXPECT_EQ(Content.RowCount(), 5);
    // The text replaces the whole filter, including the condition on deleted features, so the two
    // marked rows come back.
    Content.FilterText = "1=1";
    ASSERT_TRUE(Content.ApplyFilter());
    EXPECT_EQ(Content.RowCount(), 7);
}

TEST_F(ClassContentTest, TheColumnChooserTicksWhatShowsAndRebuildsTheVisibleColumns) {
    Content.LoadContent(Main);
    std::vector<TClassChooserTable> tables = Content.ChooserTables();
    ASSERT_GE(tables.size(), 3u);
    EXPECT_EQ(tables[0].Name, "f_roads_main");
    EXPECT_EQ(tables[1].Name, "f_roads");
    EXPECT_TRUE(tables[0].Selected);
    // The key column FeatureId is not offered for this table; Lanes is its one choice.
    EXPECT_EQ(tables[0].Fields, (std::vector<std::pair<std::string, bool>>{{"Lanes", true}}));
    // Untick "Lanes" and add a table of another class: it becomes choosable, not shown.
    tables[0].Fields[0].second = false;
    tables[0].Selected = false;
    // No table f_other exists in the database. The load further down works because an unticked
    // column stays in ExtraFields and is not read.
    tables.push_back({"f_other", false, true, {{"Kind", false}}});
    Content.ApplyChooser(tables);
    EXPECT_EQ(Content.Fields.find("Lanes"), std::string::npos);
    EXPECT_EQ(Content.Fields.rfind("\"features\".\"FeatureId\", \"f_roads\".\"Surface\"", 0), 0u);
    EXPECT_EQ(Content.ExtraFields, "\"f_other\".\"Kind\"");
    Content.LoadContent();
    EXPECT_EQ(Col("Lanes"), -1);
    EXPECT_GE(Col("Surface"), 0);
    EXPECT_EQ(Content.ChooserTables().back().Name, "f_other");
}

TEST_F(ClassContentTest, AFullFirstPageCountsAsCutUntilEveryRowIsLoaded) {
    // Ids 100 to 1092 are 993 rows, which with the seven of the fixture make exactly 1000, the
    // size of the first page. A page that is just full cannot tell whether more rows follow, so
    // its count is treated as a lower bound.
    Db->Execute("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i+1 FROM n WHERE i<1092) INSERT INTO features "
                "(FeatureId, FeatureClassId) SELECT i, " +
                std::to_string(Roads->ClassId) + " FROM n");
    Db->Execute("INSERT INTO f_roads (FeatureId) SELECT FeatureId FROM features WHERE FeatureId>=100");
    Content.LoadContent(Roads);  // 7 + 993 = 1000 rows
    EXPECT_EQ(Content.RowCount(), 1000);
    EXPECT_TRUE(Content.ContentRowCountEstimated);
    EXPECT_TRUE(Content.LoadAllVisible);
    EXPECT_EQ(Content.Status, " " + Roads->Name + " limited to 1000 features");
    EXPECT_EQ(Content.FocusStatus(-1), " At least 1000 features of " + Roads->Name);
    EXPECT_EQ(Content.FocusStatus(0), " Row 1 of at least 1000 rows in f_roads");
    // A limit of -1 reads without a cut, so the same 1000 rows now count as exact.
    Content.LoadContent(-1);
    EXPECT_FALSE(Content.LoadAllVisible);
    EXPECT_EQ(Content.Status, " 1000 features of " + Roads->Name);
    // A filter of the user's own is named as it stands.
    Content.FilterText = Content.ClassFilter + " AND FeatureId < 200";
    Content.ApplyFilter();
    // Ids 1 to 7 and 100 to 199 are below 200: 7 + 100 = 107 rows.
    EXPECT_EQ(Content.Status, " 107 rows in f_roads filtered by " + Content.FilterText);
    EXPECT_EQ(Content.FocusStatus(-1), " 107 rows in f_roads filtered by " + Content.FilterText);
}

TEST_F(ClassContentTest, HeaderClicksSortAscendingDescendingAscending) {
    Content.LoadContent(Main);
    const int lanes = Col("Lanes");
    // The first click on a column sorts it ascending, and each further click on the same one turns
    // the direction. Features 1 and 5 tie at 2 lanes, so the values are compared and not the ids.
    Content.HeaderClick(lanes);
    EXPECT_EQ(Content.OrderBy, "\"f_roads_main\".\"Lanes\"");
    EXPECT_EQ(Column("Lanes"), (std::vector<std::string>{"1", "2", "2", "3", "4"}));
    Content.HeaderClick(lanes);
    EXPECT_EQ(Content.OrderBy, "\"f_roads_main\".\"Lanes\" DESC");
    EXPECT_EQ(Column("Lanes"), (std::vector<std::string>{"4", "3", "2", "2", "1"}));
    Content.HeaderClick(lanes);
    EXPECT_EQ(Content.OrderBy, "\"f_roads_main\".\"Lanes\"");
    EXPECT_EQ(Column("Lanes").front(), "1");
}

// A filter is one condition however it ends: a line comment at its end leaves the sort and the
// row limit the page adds after it in force; a block comment left open is refused, not obeyed.
TEST_F(ClassContentTest, AFilterEndingInACommentIsStillSortedAndLimited) {
    // Ids 100 to 1200 add 1101 rows, 1108 with the fixture's own, so a lost row limit would show
    // as more than 1000.
    Db->Execute("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i+1 FROM n WHERE i<1200) INSERT INTO features "
                "(FeatureId, FeatureClassId) SELECT i, " +
                std::to_string(Roads->ClassId) + " FROM n");
    Db->Execute("INSERT INTO f_roads (FeatureId) SELECT FeatureId FROM features WHERE FeatureId>=100");
    Content.LoadContent(Roads);
    const int id = Col("FeatureId");
    Content.HeaderClick(id);
    Content.HeaderClick(id);  // descending: the last id first
    ASSERT_EQ(Content.OrderBy, "\"features\".\"FeatureId\" DESC");
    // Were the sort and limit written on the same line after such a tail, the comment would
    // swallow them. The page would then hold 1108 rows, with no assurance that id 1200 comes
    // first.
    for (const char* tail : {" -- the roads", " --", "\n-- two lines\n-- of comment", " /* said */ -- x"}) {
        Content.FilterText = Content.ClassFilter + tail;
        ASSERT_NO_THROW(Content.ApplyFilter()) << tail;
        EXPECT_EQ(Content.RowCount(), 1000) << tail;
        EXPECT_TRUE(Content.ContentRowCountEstimated) << tail;
        EXPECT_EQ(Content.CellText(0, id), "1200") << tail;
    }
    // SQLite lets an open block comment run to the end of the statement, so the sort and limit
    // would vanish without an error. The second tail has a closed comment ahead of the open one,
    // so finding some closing mark is not enough.
    for (const char* tail : {" /* the roads", " /* one */ /*"}) {
        Content.FilterText = Content.ClassFilter + tail;
        const std::string said = RaisedMessage<ESQLException>([&] { Content.ApplyFilter(); });
        EXPECT_NE(said.find(": its comment \"/*"), std::string::npos) << said;
        EXPECT_NE(said.find("\" is not closed"), std::string::npos) << said;
        // The message speaks of the user's filter and leaves out the statement built around it.
        EXPECT_EQ(said.find("SELECT"), std::string::npos) << said;
        EXPECT_EQ(Content.RowCount(), 0) << tail;
    }
}

TEST_F(ClassContentTest, ClosingTheFilterPutsTheClassConditionBackAndAppliedFiltersEnterTheHistory) {
    Content.LoadContent(Main);
    Content.ToggleFilterPanel();
    EXPECT_TRUE(Content.FilterPanelVisible);
    Content.FilterText = Content.ClassFilter + " AND Lanes > 2";
    EXPECT_TRUE(Content.ApplyFilter());
    // Features 2 and 4, with 4 and 3 lanes.
    EXPECT_EQ(Content.RowCount(), 2);
    Content.FilterText = "Lanes = 1";
    Content.ApplyFilter();
    // The latest filter comes first.
    EXPECT_EQ(Content.FilterHistory(), (std::vector<std::string>{"Lanes = 1", Content.ClassFilter + " AND Lanes > 2"}));
    // A filter that fails leaves the grid empty and stays out of the history.
    Content.FilterText = "NoSuchColumn = 1";
    EXPECT_ANY_THROW(Content.ApplyFilter());
    EXPECT_EQ(Content.RowCount(), 0);
    // A quote left open is told as such, not with the statement the class's rows are read by.
    Content.FilterText = "Lanes = '2";
    EXPECT_EQ(RaisedMessage<ESQLException>([&] { Content.ApplyFilter(); }),
              "Cannot show the rows of " + Content.AttributeTable() + " filtered by Lanes = '2: the quote before 2 is "
              "not closed");
    EXPECT_EQ(Content.RowCount(), 0);
    // Neither the unknown column nor the open quote added an entry.
    EXPECT_EQ(Content.FilterHistory().size(), 2u);

    // The second toggle closes the panel, drops the user's filter and loads the class's five rows
    // again.
    Content.ToggleFilterPanel();
    EXPECT_FALSE(Content.FilterPanelVisible);
    EXPECT_EQ(Content.FilterText, Content.ClassFilter);
    EXPECT_EQ(Content.RowCount(), 5);

    // "Clear history" forgets this table's filters only.
    Db->Execute("INSERT INTO tablefilters (TableName, Filter, LastUse) VALUES ('f_other', 'x=1', 1)");
    Content.ClearHistory();
    EXPECT_TRUE(Content.FilterHistory().empty());
    int64_t left = 0;
    // The one row left is that of f_other, so no filter of this class's table remains in
    // tablefilters.
    Db->SelectInt64("SELECT COUNT(*) FROM tablefilters", left);
    EXPECT_EQ(left, 1);
}

TEST_F(ClassContentTest, FilterToANullCellAddsTheQuotedColumnToTheClassCondition) {
    Content.LoadContent(Main);
    const int surface = Col("Surface");
    // Stays -1 if no cell is null, which the assertion after the loop catches before the value is
    // used as a row.
    int64_t nullRow = -1;
    for (int64_t r = 0; r < Content.RowCount(); ++r)
        if (Content.ContentResultSet->IsNull(r, surface)) nullRow = r;
    ASSERT_GE(nullRow, 0);
    // The caption names the column alone, while the condition adds the table, since tables of a
    // class may share column names.
    EXPECT_EQ(Content.FilterCaption(nullRow, surface), "\"Surface\" IS NULL");
    const std::string condition = Content.FilterCondition(nullRow, surface);
    EXPECT_EQ(condition, "\"f_roads\".\"Surface\" IS NULL");
    // One call joins the condition to the class's own with AND, keeps it in DefaultFilter, opens
    // the filter panel and loads the rows.
    Content.FilterTo(condition);
    EXPECT_EQ(Content.FilterText, Content.ClassFilter + " AND \"f_roads\".\"Surface\" IS NULL");
    EXPECT_EQ(Content.DefaultFilter, condition);
    EXPECT_TRUE(Content.FilterPanelVisible);
    EXPECT_EQ(Content.RowCount(), 1);
    // A text value is quoted by the connection; a root class has no condition of its own.
    Content.LoadContent(Db->RootFeatureClass);
    EXPECT_EQ(Content.ClassFilter, LiveFeaturesCondition);
    Content.FilterTo("\"features\".\"FeatureId\" = 6");
    EXPECT_EQ(Content.FilterText, std::string(LiveFeaturesCondition) + " AND \"features\".\"FeatureId\" = 6");
    ASSERT_EQ(Content.RowCount(), 1);
    Content.LoadContent(Roads);
    // The doubled quote is an escaped one, not the end of the text, so the filter is accepted and
    // simply matches no road.
    Content.FilterTo("\"f_roads\".\"Surface\" = 'it''s'");
    EXPECT_EQ(Content.RowCount(), 0);
}

TEST_F(ClassContentTest, PasteCaptionCutsLongClipboardTexts) {
    // The 30 characters are cut to 17 and three dots, 20 in total.
    EXPECT_EQ(TTableContent::PasteCaption("abcdefghijklmnopqrstuvwxyz0123", "Surface"),
              "Paste \"abcdefghijklmnopq...\" to Surface");
    EXPECT_EQ(TTableContent::PasteCaption("short", "Surface"), "Paste \"short\" to Surface");
}

TEST_F(ClassContentTest, SelectedRowsGoToDBaseAndPointsToAShapefile) {
    ASSERT_TRUE(HaveTool("dbfdump")) << "shapelib's dbfdump is needed";
    ASSERT_TRUE(HaveTool("ogrinfo"));
    Content.LoadContent(Main);
    // Row indexes, not ids: in the loaded order they stand for features 1, 3 and 5.
    const std::vector<int64_t> three = {0, 2, 4};
    const std::string dbf = Content.ExportRows(ceDBF, Dir.Path("three"), &three);
    EXPECT_EQ(dbf, Dir.Path("three.dbf"));
    // The first line of the dump holds the column names, so counting starts at the second.
    EXPECT_EQ(RunTool("dbfdump '" + dbf + "' | awk 'NR>1{n++} END{print n}'"), "3\n");

    const std::string shp = Content.ExportRows(ceShapefile, Dir.Path("points.shp"), &three);
    // The three chosen roads have X values of 5.1, 5.3 and 5.5, so each gives one matching line.
    const std::string info = RunTool("ogrinfo -ro -al -q '" + shp + "' | grep -c 'POINT (5.'");
    EXPECT_EQ(info, "3\n");
    EXPECT_NE(RunTool("ogrinfo -ro -al -q '" + shp + "'").find("POINT (5.5 52.5)"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Dir.Path("points.shx")));
    EXPECT_TRUE(std::filesystem::exists(Dir.Path("points.dbf")));
}

TEST_F(ClassContentTest, AShapefileNeedsGeometryColumnsAndTakesWKBWithoutXAndY) {
    ASSERT_TRUE(HaveTool("ogrinfo"));
    // Without X/Y and without WKB nothing is written.
    Db->Execute("CREATE TABLE plain (FeatureId INTEGER, Name TEXT)");
    Db->Execute("INSERT INTO plain VALUES (1, 'a')");
    auto plain = Db->GetSQLResult("SELECT FeatureId, Name FROM plain", -1);
    try {
        ExportClassShapefile(*plain, nullptr, Dir.Path("none.shp"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "SQL result does not contain geometry columns");
    }
    // The refusal has to come before any output file is created, or an empty shapefile would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("none.shp")));
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("none.dbf")));

    // GeometryWKB alone: its geometry is written.
    TWKBFeature point;
    // A single coordinate that also ends the geometry makes a point.
    point.AddCoordinate(3.25, 51.5, 0, 0, wkbGeometryEnd);
    std::vector<uint8_t> bytes;
    point.SaveToBytes(bytes);
    std::string hex;
    for (uint8_t b : bytes) {
        static const char digits[] = "0123456789ABCDEF";
        // High half of the byte first, then the low one, as SQLite's X'...' literal expects: 63
        // becomes 3F.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    Db->Execute("CREATE TABLE shapes (FeatureId INTEGER, GeometryWKB BLOB)");
    Db->Execute("INSERT INTO shapes VALUES (7, X'" + hex + "')");
    auto shapes = Db->GetSQLResult("SELECT FeatureId, GeometryWKB FROM shapes", -1);
    ExportClassShapefile(*shapes, nullptr, Dir.Path("wkb.shp"));
    // The table has no X or Y column, so these coordinates can come only from the stored geometry.
    EXPECT_NE(RunTool("ogrinfo -ro -al -q '" + Dir.Path("wkb.shp") + "'").find("POINT (3.25 51.5)"),
              std::string::npos);
}

}  // namespace
}  // namespace tarvik
