// Results of select, group and range queries of a class kept in the project database, built
// through the temporary result table: which entities land in which child query, the child
// queries' styles and the group displays that follow them.
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using enum TQueryType;

// Roads: one line per row of the attribute table, with a text column "road kind" (a name that
// must be quoted) and a number column "lanes".
class QueryResultTest : public features_test::TFeatureProjectTest {
protected:
    void TearDown() override {
        if (FReopened) Projects().Remove(Project);
        TFeatureProjectTest::TearDown();
    }
    // The project opened again as the program opens it, into the list of open projects (where
    // the queries find the displays that show them).
    void Reopen() {
        ASSERT_TRUE(Project->Save());
        TProject::Release(Project);
        Project = Projects().AddLocation(MapPath(), false, std::string());
        ASSERT_NE(Project, nullptr);
        Project->Reference();  // the fixture lets go of one reference
        FReopened = true;
        FRoads = Project->GeoFeatures()->GetByName("Roads", false);
    }
    struct TRoad {
        const char* Kind;  // null: no value
        double Lanes;
        const char* Surface = nullptr;
    };
    void MakeRoads(const std::vector<TRoad>& Roads) {
        FRoads = NewClass("Roads", {ft5Lines});
        TTarvikSQLite& db = *FRoads->ProjectDatabase();
        const std::string table = FRoads->AttributeTable()->TableName;
        db.Execute("ALTER TABLE " + db.QuoteIdent(table, true) + " ADD COLUMN \"road kind\" TEXT");
        db.Execute("ALTER TABLE " + db.QuoteIdent(table, true) + " ADD COLUMN lanes NUMERIC");
        db.Execute("ALTER TABLE " + db.QuoteIdent(table, true) + " ADD COLUMN surface TEXT");
        for (size_t i = 0; i < Roads.size(); ++i) {
            const double y = double(i) * 10;
            const int64_t id = SaveLine(FRoads, {{0, y}, {100, y}}, "", "road " + IntToStr(int64_t(i)));
            FIds.push_back(id);
            db.Execute("INSERT OR REPLACE INTO " + db.QuoteIdent(table, true) +
                           " (FeatureId, \"road kind\", lanes, surface) VALUES (?, ?, ?, ?)",
                       {id, Roads[i].Kind ? TConstArg(Roads[i].Kind) : TConstArg(nullptr), Roads[i].Lanes,
                        Roads[i].Surface ? TConstArg(Roads[i].Surface) : TConstArg(nullptr)});
        }
    }
    TGeoQuery* NewQuery(const std::string& Name, TQueryType Kind, const std::string& Field) {
        TGeoQuery* q = FRoads->GeoQueries()->Add();
        q->SetQueryType(Kind);
        q->SetGroupTable(FRoads->AttributeTable());
        q->SetGroupField(Field);
        q->SetName(Name);
        return q;
    }
    // The roads (by position in MakeRoads) in the result of Query.
    std::set<size_t> Held(TGeoQuery& Query) {
        std::set<size_t> roads;
        for (size_t r = 0; r < FIds.size(); ++r)
            if (Query.TarvikTheme() && Query.TarvikTheme()->Layer().ContainsFeature(FIds[r])) roads.insert(r);
        EXPECT_EQ(Query.EntityCount(), int32_t(roads.size())) << Query.GetName();
        return roads;
    }
    // The roads each child query holds, by the child's name.
    std::map<std::string, std::set<size_t>> Members(TGeoQuery& Query) {
        std::map<std::string, std::set<size_t>> members;
        for (int i = 0; i < Query.ChildQueries()->Count(); ++i)
            members[Query.ChildQueries()->GetItem(i)->GetName()] = Held(*Query.ChildQueries()->GetItem(i));
        return members;
    }
    std::vector<std::string> ChildNames(TGeoQuery& Query) {
        std::vector<std::string> names;
        for (int i = 0; i < Query.ChildQueries()->Count(); ++i) names.push_back(Query.ChildQueries()->GetItem(i)->GetName());
        return names;
    }

    TGeoFeature* FRoads = nullptr;
    std::vector<int64_t> FIds;
    bool FReopened = false;
};

// Group texts are trimmed; no value and blanks file under "NULL"; the first build sorts the
// children; a rebuild reuses the children by name and drops the one whose group went.
TEST_F(QueryResultTest, GroupQueryFilesEachEntityUnderItsGroupText) {
    MakeRoads({{"Main", 2}, {" Main ", 4}, {"track", 1}, {nullptr, 1}, {"   ", 2}, {"Bridge", 2}});
    TGeoQuery* kinds = NewQuery("Kinds", qtGroup, "road kind");
    kinds->Regenerate();
    EXPECT_EQ(ChildNames(*kinds), (std::vector<std::string>{"Bridge", "Main", "NULL", "track"}));
    EXPECT_EQ(Members(*kinds), (std::map<std::string, std::set<size_t>>{
                                   {"Bridge", {5}}, {"Main", {0, 1}}, {"NULL", {3, 4}}, {"track", {2}}}));
    EXPECT_FALSE(kinds->HasQueryResult()) << "the result table is dropped after the build";
    EXPECT_NE(kinds->QueryResultUseSQL().find("ORDER BY G.Group1, G.Group2"), std::string::npos);

    const int32_t mainId = kinds->ChildQueries()->GetByName("Main", false)->GetId();
    TTarvikSQLite& db = *FRoads->ProjectDatabase();
    db.Execute("UPDATE " + db.QuoteIdent(FRoads->AttributeTable()->TableName, true) +
               " SET \"road kind\"='MAIN' WHERE FeatureId=?", {FIds[5]});
    kinds->Regenerate();
    EXPECT_EQ(ChildNames(*kinds), (std::vector<std::string>{"Main", "NULL", "track"}));
    EXPECT_EQ(kinds->ChildQueries()->GetByName("Main", false)->GetId(), mainId);
    EXPECT_EQ(Members(*kinds)["Main"], (std::set<size_t>{0, 1, 5})) << "MAIN files under Main";
}

// With a second group field a level-1 child becomes a group of queries holding a child per
// second value (a blank one files under "NULL"); a dry run makes the tree and loads nothing.
TEST_F(QueryResultTest, SecondGroupFieldMakesTwoLevels) {
    MakeRoads({{"Main", 2, "paved"}, {"Main", 2, "gravel"}, {"track", 1, nullptr}, {"Main", 4, "paved"}});
    for (bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "build");
        TGeoQuery* kinds = NewQuery(dryRun ? "Preview" : "Kinds", qtGroup, "road kind");
        kinds->SetGroupField2("surface");
        if (dryRun) {
            kinds->CreateQueryResult();
            kinds->CreateGroups2(true);
            kinds->DropQueryResult();
        } else {
            kinds->Regenerate();
        }
        EXPECT_EQ(ChildNames(*kinds), (std::vector<std::string>{"Main", "track"}));
        TGeoQuery* main = kinds->ChildQueries()->GetByName("Main", false);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->QueryType(), qtQueries);
        EXPECT_EQ(ChildNames(*main), (std::vector<std::string>{"gravel", "paved"})) << "in the order of the rows";
        EXPECT_EQ(ChildNames(*kinds->ChildQueries()->GetByName("track", false)), (std::vector<std::string>{"NULL"}));
        const std::map<std::string, std::set<size_t>> expected =
            dryRun ? std::map<std::string, std::set<size_t>>{{"paved", {}}, {"gravel", {}}}
                   : std::map<std::string, std::set<size_t>>{{"paved", {0, 3}}, {"gravel", {1}}};
        EXPECT_EQ(Members(*main), expected);
    }
}

// Under a style group an existing child style is reused as it is and a new group of these
// lines gets an auto-created pen of a light colour of its own; a group display gets a member display per child query.
TEST_F(QueryResultTest, GroupChildrenTakeStylesAndDisplaysFollow) {
    MakeRoads({{"Main", 2}, {"track", 1}, {"path", 1}});
    Reopen();
    TGeoQuery* kinds = NewQuery("Kinds", qtGroup, "road kind");
    TNewStyle* group = kinds->DefaultStyle();
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->Group());
    TNewStyle* mainStyle = group->ChildStyles()->New("Main");
    mainStyle->Pen()->SetOutlineColor(RGB(1, 2, 3));
    TMapView* view = Project->Views()->New("Roads");
    TDisplay* display = view->Displays()->New("Kinds", kinds, group);
    display->SetIsGroup(true);

    kinds->Regenerate();
    TGeoQuery* main = kinds->ChildQueries()->GetByName("Main", false);
    EXPECT_EQ(main->DefaultStyle(), mainStyle);
    EXPECT_EQ(mainStyle->RangeColor(), RGB(1, 2, 3));
    std::set<TColor> colours{RGB(1, 2, 3)};
    for (const char* name : {"path", "track"}) {
        TNewStyle* made = kinds->ChildQueries()->GetByName(name, false)->DefaultStyle();
        ASSERT_NE(made, nullptr) << name;
        EXPECT_EQ(made->ParentStyle(), group);
        EXPECT_TRUE(made->AutoCreated());
        ASSERT_TRUE(made->HasPen());
        EXPECT_FALSE(made->HasFill());
        const TColor c = made->RangeColor();
        const int mean = (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
        EXPECT_GE(mean, 192) << name;
        EXPECT_LE(mean, 240) << name;
        colours.insert(c);
    }
    EXPECT_EQ(colours.size(), 3u) << "each group its own colour";
    ASSERT_EQ(display->ChildDisplays()->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        TDisplay* member = display->ChildDisplays()->GetItem(i);
        EXPECT_EQ(member->Feature(), kinds->ChildQueries()->GetItem(i));
        EXPECT_EQ(member->NewStyle(), kinds->ChildQueries()->GetItem(i)->DefaultStyle());
    }
}

// A range query sorts by quantity: bounds from the range texts (open ends fall back on the
// neighbour's bound), halves of GroupRoundBy rounded to even, inverted ranges.
TEST_F(QueryResultTest, RangeQueryPutsEachQuantityInItsRange) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Starts, Ends, Names;
        bool Invert;
        double RoundBy;
        std::map<std::string, std::set<size_t>> Expected;
    };
    // lanes:                0   1    2     3   4      5    6
    const std::vector<double> lanes{10, 10.5, 9.999, 25, -1, 14.9, 15};
    const std::vector<TCase> cases = {
        {"closed ranges", {"0", "10"}, {"10", "20"}, {"Low", "High"}, false, 0,
         {{"Low", {0, 2}}, {"High", {1, 5, 6}}}},
        {"starts only", {"0", "10", "20"}, {}, {"A", "B", "C"}, false, 0,
         {{"A", {2}}, {"B", {0, 1, 5, 6}}, {"C", {3}}}},
        {"inverted", {"0", "10", "20"}, {}, {"Low", "Mid", "High"}, true, 0,
         {{"High", {3}}, {"Mid", {0, 1, 5, 6}}, {"Low", {2}}}},
        {"rounded by 10", {"0", "20"}, {"19.5", "30"}, {"Ten", "Twenty"}, false, 10,
         {{"Ten", {0, 1, 2, 4, 5}}, {"Twenty", {3, 6}}}},
    };
    std::vector<TRoad> roads;
    for (double l : lanes) roads.push_back({"x", l});
    MakeRoads(roads);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGeoQuery* q = NewQuery(c.Name, qtRange, "lanes");
        for (const std::string& s : c.Starts) q->GroupValues()->Add(s);
        for (const std::string& s : c.Ends) q->GroupEndValues()->Add(s);
        for (const std::string& s : c.Names) q->GroupNames()->Add(s);
        q->SetInvertGroup(c.Invert);
        q->SetGroupRoundBy(c.RoundBy);
        q->Regenerate();
        EXPECT_EQ(Members(*q), c.Expected);
        if (c.Invert) {
            EXPECT_EQ(ChildNames(*q), (std::vector<std::string>{"High", "Mid", "Low"}));
        }
    }
}

// A select query keeps the entities its group filter lists, or, with SelectUnmatched, the
// others; a select query drops generated children. Errors come before any database work.
// A detail table keyed by its own key groups the features whose master column holds that key
// (a feature without a match files under "NULL"); the attribute table of a class above is
// keyed by feature id. A detail table needs a key column, and its master column must exist.
TEST_F(QueryResultTest, GroupsThroughADetailTableAndAParentsAttributeTable) {
    MakeRoads({{"Main", 2}, {"track", 1}, {"Main", 4}, {"lane", 1}});
    TTarvikSQLite& db = *FRoads->ProjectDatabase();
    const std::string attributes = FRoads->AttributeTable()->TableName;
    db.Execute("ALTER TABLE " + db.QuoteIdent(attributes, true) + " ADD COLUMN owner TEXT");
    const char* owners[] = {"A", "B", "A", nullptr};
    for (size_t i = 0; i < FIds.size(); ++i)
        db.Execute("UPDATE " + db.QuoteIdent(attributes, true) + " SET owner=? WHERE FeatureId=?",
                   {owners[i] ? TConstArg(owners[i]) : TConstArg(nullptr), FIds[i]});
    db.Execute("CREATE TABLE owners (OwnerNo TEXT PRIMARY KEY, \"owner kind\" TEXT)");
    db.Execute("INSERT INTO owners VALUES ('A', 'public'), ('B', 'private'), ('C', 'public')");
    TMapTable* table = FRoads->DetailTables()->New("Owners");
    table->SetTableName("owners");
    table->SetIndexFieldNames("OwnerNo");
    table->SetMasterFields(attributes + ".owner");

    TGeoQuery* kinds = NewQuery("Owner kinds", qtGroup, "owner kind");
    kinds->SetGroupTable(table);
    kinds->Regenerate();
    EXPECT_EQ(Members(*kinds), (std::map<std::string, std::set<size_t>>{
                                   {"NULL", {3}}, {"private", {1}}, {"public", {0, 2}}}));
    EXPECT_NE(kinds->QueryResultUseSQL().find("=G.Key1"), std::string::npos) << kinds->QueryResultUseSQL();

    TGeoQuery* publicRoads = NewQuery("Public", qtSelect, "");
    publicRoads->SetGroupTable(table);
    publicRoads->SetGroupFilter("\"owner kind\"='public'");
    publicRoads->Regenerate();
    EXPECT_EQ(Held(*publicRoads), (std::set<size_t>{0, 2}));

    // A subclass groups by its parent's attribute table, keyed by feature id.
    TGeoFeature* lanes = NewClass("Lanes", {ft5Lines}, FRoads->ChildFeatures());
    const int64_t lane = SaveLine(lanes, {{0, 50}, {100, 50}}, "", "lane 1");
    db.Execute("INSERT OR REPLACE INTO " + db.QuoteIdent(attributes, true) + " (FeatureId, lanes) VALUES (?, 3)", {lane});
    TGeoQuery* byParent = lanes->GeoQueries()->Add();
    byParent->SetQueryType(qtRange);
    byParent->SetGroupTable(FRoads->AttributeTable());
    byParent->SetGroupField("lanes");
    byParent->GroupValues()->Add("0");
    byParent->GroupNames()->Add("All");
    EXPECT_NO_THROW(byParent->Regenerate());
    EXPECT_EQ(byParent->ChildQueries()->GetByName("All", false)->EntityCount(), 1);

    table->SetIndexFieldNames("");
    try {
        kinds->CreateQueryResult();
        ADD_FAILURE() << "no key column";
    } catch (const EMapError& error) {
        EXPECT_EQ(error.Message(), "No key column specified for table Owners");
    }
    table->SetIndexFieldNames("OwnerNo");
    table->SetMasterFields(attributes + ".nothing");
    try {
        kinds->CreateQueryResult();
        ADD_FAILURE() << "no master column";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Column " + attributes + ".nothing not found");
    }
}

TEST_F(QueryResultTest, SelectQueryAndErrors) {
    MakeRoads({{"Main", 2}, {"track", 1}, {"Main", 4}});
    for (bool unmatched : {false, true}) {
        TGeoQuery* q = NewQuery(unmatched ? "Others" : "Main roads", qtSelect, "");
        q->SetGroupFilter("\"road kind\"='Main'");
        q->SetSelectUnmatched(unmatched);
        q->ChildQueries()->New("left over");
        q->Regenerate();
        EXPECT_EQ(q->ChildQueries()->Count(), 0);
        EXPECT_EQ(Held(*q), unmatched ? std::set<size_t>{1} : (std::set<size_t>{0, 2}));
    }
    struct TError {
        TQueryType Kind;
        const char* Field;
        std::string Message;
    };
    for (const TError& e : {TError{qtGroup, "", "No group field specified for query "},
                            TError{qtRange, "", "No group quantity specified for query "},
                            TError{qtNone, "lanes", "Unknown query type"}}) {
        TGeoQuery* q = NewQuery("Failing", e.Kind, e.Field);
        try {
            q->CreateQueryResult();
            ADD_FAILURE() << e.Message;
        } catch (const EMapError& error) {
            EXPECT_EQ(error.Message().substr(0, e.Message.size()), e.Message);
        }
        EXPECT_FALSE(q->HasQueryResult());
        q->Delete();
    }
}

}  // namespace
}  // namespace tarvik
