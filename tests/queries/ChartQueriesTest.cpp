// Pie and bar charts: the polygons themselves, then pie and bar queries built in both stores
// (which children hold which entity's chart), and the result table of the category form as
// the sqlite3 shell reads it.
#include "symbology/ChartShapes.h"

#include "ThematicStoresFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <numbers>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace thematic_test;
using enum TQueryType;

constexpr double Pi = std::numbers::pi;

// The point at Degrees on the circle of radius 10 about C.
TDPoint OnCircle(const TDPoint& C, double Degrees) {
    return TDPoint(C.X + 10 * std::cos(Degrees * Pi / 180), C.Y + 10 * std::sin(Degrees * Pi / 180));
}

TEST(ChartShapes, SectorsRunCounterClockwiseFromEast) {
    const TDPoint c(100, 50);
    // Slices 1, 1, 2 of a total of 4 are a quarter, a quarter and a half of the turn.
    struct TCase {
        double Start, End;  // in turns
        double FirstDegrees, LastDegrees;
        size_t Points;  // centre, arc steps of 3 degrees, end point, centre
    };
    const std::vector<TCase> cases = {
        {0, 0.25, 0, 90, 1 + 30 + 1 + 1},
        {0.25, 0.5, 90, 180, 1 + 30 + 1 + 1},
        {0.5, 1.0, 180, 360, 1 + 60 + 1 + 1},
        {0.9, 0.1, 324, 396, 1 + 24 + 1 + 1},  // past a full turn
    };
    for (const TCase& k : cases) {
        const std::vector<TDPoint> ring = ChartSectorRing(nullptr, c, 10, k.Start * 2 * Pi, k.End * 2 * Pi);
        ASSERT_EQ(ring.size(), k.Points) << k.Start;
        EXPECT_EQ(ring.front(), c);
        EXPECT_EQ(ring.back(), c);
        for (const auto& [at, degrees] : {std::pair{size_t(1), k.FirstDegrees}, std::pair{ring.size() - 2, k.LastDegrees},
                                          std::pair{size_t(2), k.FirstDegrees + 3}}) {
            EXPECT_NEAR(ring[at].X, OnCircle(c, degrees).X, 1e-9) << k.Start << " point " << at;
            EXPECT_NEAR(ring[at].Y, OnCircle(c, degrees).Y, 1e-9) << k.Start << " point " << at;
        }
    }
    // Angles that are no numbers give no arc, not a hang.
    EXPECT_EQ(ChartSectorRing(nullptr, c, 10, 0, std::nan("")).size(), 1u);
}

TEST(ChartShapes, BarsStandOnTheCentreLine) {
    // Width 30 over three places: the first bar spans 15 to 5 left of the centre.
    const std::vector<TDPoint> bar = ChartBarRing(nullptr, TDPoint(0, 0), 20, 15, 10);
    const std::vector<TDPoint> expected = {{-15, 0}, {-15, 20}, {-5, 20}, {-5, 0}, {-15, 0}};
    ASSERT_EQ(bar.size(), expected.size());
    for (size_t i = 0; i < bar.size(); ++i) {
        EXPECT_NEAR(bar[i].X, expected[i].X, 1e-9) << i;
        EXPECT_NEAR(bar[i].Y, expected[i].Y, 1e-9) << i;
    }
    EXPECT_EQ(ChartBarHeight(5, 10, 20), 10);
    EXPECT_EQ(ChartBarHeight(5, 0, 20), 0);  // a zero scale gives flat bars, not infinity
}

class ChartQueriesTest : public TThematicStoresTest {
protected:
    // Points with the values a, b, c in both stores.
    void MakeTowns(const std::vector<std::array<double, 3>>& Values) {
        std::vector<TRow> rows(Values.size());
        MakeBoth(rows, true);
        TTarvikSQLite& db = *FNew->ProjectDatabase();
        const std::string attributes = db.QuoteIdent(FNew->AttributeTable()->TableName, true);
        for (size_t i = 0; i < Values.size(); ++i) {
            const auto& v = Values[i];
            db.Execute("UPDATE " + attributes + " SET a=?, b=?, c=? WHERE FeatureId=?", {v[0], v[1], v[2], FNewIds[i]});
            db.Execute("UPDATE old_rows SET a=?, b=?, c=? WHERE key=?", {v[0], v[1], v[2], "K" + IntToStr(int64_t(i))});
        }
    }
    TGeoQuery* Chart(bool Older, TQueryType Kind, const std::string& Name) {
        TGeoQuery* q = NewQuery(Older, Kind, "", Name);
        TStringList fields;
        for (const char* f : {"a", "b", "c"}) fields.Add(f);
        q->SetPieSliceFields(&fields);
        q->SetBarFields(&fields);
        return q;
    }
};

// Each chart polygon carries its entity's id in both stores; a slice of 0 is left out, and a
// bar of 0 keeps its place only in the group-table store.
TEST_F(ChartQueriesTest, PiesAndBarsInBothStores) {
    MakeTowns({{1, 1, 2}, {5, 0, 10}, {0, 0, 0}});
    for (bool older : {false, true}) {
        TGeoQuery* pie = Chart(older, qtPie, "Pie");
        pie->SetPieMinSize(10);
        pie->Regenerate();
        EXPECT_EQ(ChildNames(*pie), (std::vector<std::string>{"a", "b", "c"})) << older;
        EXPECT_EQ(Members(*pie), (TMembers{{"a", {"K0", "K1"}}, {"b", {"K0"}}, {"c", {"K0", "K1"}}})) << older;

        TGeoQuery* bar = Chart(older, qtBar, "Bar");
        bar->SetBarWidth(30);
        bar->SetBarHeight(20);
        bar->Regenerate();
        EXPECT_EQ(bar->BarMaxValue(), 10) << older;
        const TMembers bars = older ? TMembers{{"a", {"K0", "K1", "K2"}}, {"b", {"K0", "K1", "K2"}}, {"c", {"K0", "K1", "K2"}}}
                                    : TMembers{{"a", {"K0", "K1"}}, {"b", {"K0"}}, {"c", {"K0", "K1"}}};
        EXPECT_EQ(Members(*bar), bars) << older;

        // No minimum size: no charts at all.
        TGeoQuery* none = Chart(older, qtPie, "None");
        none->Regenerate();
        for (const auto& [name, keys] : Members(*none)) EXPECT_TRUE(keys.empty()) << older << " " << name;
    }
}

// Enough charts for a tree of several levels, its layers loaded in one go: every chart is in
// its slice's layer (as the older store files them) and a search about each point finds just
// that point's slices, in a first build and a second one over the full layers.
TEST_F(ChartQueriesTest, ManyChartsAreFoundWhereTheyStand) {
    constexpr int n = 300;
    std::vector<std::array<double, 3>> values;
    for (int i = 0; i < n; ++i) values.push_back({double(i % 3), 1, double(i % 2)});
    MakeTowns(values);  // point i stands at (0, 10 i)
    TGeoQuery* old = Chart(true, qtPie, "Old");
    old->SetPieMinSize(4);
    old->Regenerate();
    TGeoQuery* pie = Chart(false, qtPie, "Pie");
    pie->SetPieMinSize(4);
    for (int build = 0; build < 2; ++build) {
        pie->Regenerate();
        EXPECT_EQ(Members(*pie), Members(*old)) << build;
        ASSERT_EQ(pie->ChildQueries()->Count(), 3);
        for (int c = 0; c < 3; ++c) {
            TGeoQuery* child = pie->ChildQueries()->GetItem(c);
            int expectedAll = 0;
            for (int i = 0; i < n; i += 7) {
                const bool present = values[size_t(i)][size_t(c)] > 0;
                expectedAll += present;
                const TDRect about(-1, 10.0 * i - 2, 1, 10.0 * i + 2);
                EXPECT_EQ(child->GetEntityCount(about, false), present ? 1 : 0) << build << " " << c << " " << i;
            }
            int all = 0;
            for (int i = 0; i < n; ++i) all += values[size_t(i)][size_t(c)] > 0;
            EXPECT_EQ(child->GetEntityCount(TDRect(-10, -10, 10, 10.0 * n + 10), false), all) << build << " " << c;
            EXPECT_GT(expectedAll, 0);
        }
    }
}

// A database bar build over rows that are all 0 leaves a scale of 0 and draws nothing.
TEST_F(ChartQueriesTest, AllZeroBarsAndMissingColumns) {
    MakeTowns({{0, 0, 0}});
    TGeoQuery* bar = Chart(false, qtBar, "Flat");
    bar->SetBarWidth(30);
    bar->SetBarHeight(20);
    bar->Regenerate();
    EXPECT_EQ(bar->BarMinValue(), 0);
    EXPECT_EQ(bar->BarMaxValue(), 0);
    TGeoQuery* old = Chart(true, qtBar, "Old flat");
    old->SetBarWidth(30);
    old->SetBarHeight(20);
    old->Regenerate();  // a scale of 0 gives bars of height 0
    EXPECT_EQ(Members(*old), (TMembers{{"a", {"K0"}}, {"b", {"K0"}}, {"c", {"K0"}}}));

    TGeoQuery* q = NewQuery(false, qtPie, "", "No columns");
    EXPECT_THROW(q->CreatePies2(false), EMapError);
    q->SetGroupField("kind");
    try {
        q->CreatePies2(false);
        ADD_FAILURE() << "no error";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "Pie slice value column not specified");
    }
}

// Categories from the data become slices; their values never become names in SQL: the
// result table's columns get generated names, and the statements run in the sqlite3 shell.
TEST_F(ChartQueriesTest, CategoriesGetGeneratedColumns) {
    MakeBoth({{"wheat", nullptr, 1}, {"Wheat", nullptr, 3}, {"x\" NUMERIC); DROP TABLE old_rows; --", nullptr, 2}}, true);
    TGeoQuery* q = NewQuery(false, qtPie, "kind", "Crops");
    q->SetGroupField2("lanes");
    q->SetPieMinSize(5);
    q->CreateQueryResult();
    ASSERT_TRUE(q->HasQueryResult());
    ASSERT_EQ(q->PieSliceNames()->Count(), 2);
    EXPECT_EQ(q->PieSliceNames()->Strings(0), "wheat");
    EXPECT_EQ(q->PieSliceNames()->Strings(1), "x\" NUMERIC); DROP TABLE old_rows; --");
    ASSERT_TRUE(Project->Save());
    // The temporary table lives on the program's connection: the shell runs the use
    // statement against a copy made of it.
    TTarvikSQLite& db = *FNew->ProjectDatabase();
    db.Execute("CREATE TABLE result_copy AS SELECT * FROM temp." + q->QueryResultName());
    const std::string columns = Sql("SELECT group_concat(name, ',') FROM pragma_table_info('result_copy');");
    EXPECT_EQ(columns, "FeatureId,Slice1,Slice2\n");
    std::string use = q->QueryResultUseSQL();
    use = StringReplaceAll(use, "temp." + q->QueryResultName(), "result_copy", false);
    EXPECT_EQ(Sql("SELECT count(*) FROM (" + use + ");"), "3\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM old_rows;"), "3\n");
    q->DropQueryResult();
    q->Regenerate();
    EXPECT_EQ(Members(*q), (TMembers{{"wheat", {"K0", "K1"}}, {"x\" NUMERIC); DROP TABLE old_rows; --", {"K2"}}}));
}

}  // namespace
}  // namespace tarvik
