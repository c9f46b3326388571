// Keeping query results current: which changes touch a query, and edits of rows moving
// entities between the children of range, group and chart queries without a rebuild.
#include "platform/os/UIServices.h"

#include "ThematicStoresFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace thematic_test;
using enum TQueryType;

class QueryUpdatesTest : public TThematicStoresTest {
protected:
    static std::unique_ptr<TStringList> Fields(const std::vector<std::string>& Names) {
        auto list = std::make_unique<TStringList>();
        for (const std::string& n : Names) list->Add(n);
        return list;
    }
    void SetRow(bool Older, size_t Row, const std::string& Column, const TConstArg& Value) {
        TTarvikSQLite& db = *FNew->ProjectDatabase();
        if (Older)
            db.Execute("UPDATE old_rows SET " + Column + "=? WHERE key=?", {Value, "K" + IntToStr(int64_t(Row))});
        else
            db.Execute("UPDATE " + db.QuoteIdent(FNew->AttributeTable()->TableName, true) + " SET " + Column +
                           "=? WHERE FeatureId=?",
                       {Value, FNewIds[Row]});
    }
    // Re-files entity Row of a store after its row changed, as an edit does.
    void Refile(bool Older, size_t Row, const std::string& Table, const std::string& Field) {
        TGeoFeature* f = Older ? FOld : FNew;
        std::unique_ptr<TEntity> e(f->GetEntity(Older ? FOldIds[Row] : FNewIds[Row]));
        ASSERT_NE(e, nullptr);
        e->UpdateQueries(Table, Fields({Field}).get());
    }
};

TEST_F(QueryUpdatesTest, AffectedByTablesFieldsAndParameters) {
    MakeBoth({{"a", nullptr, 1}});
    TGeoQuery* q = NewQuery(true, qtGroup, "kind", "Kinds");
    q->SetGroupFilter("lanes > 1");
    TGeoQuery* bare = FOld->GeoQueries()->Add();  // no group table
    bare->SetQueryType(qtGroup);
    TGeoQuery* all = FOld->GeoQueries()->Add();
    all->SetQueryType(qtQueries);
    struct TCase {
        std::string Table;
        std::vector<std::string> Fields;
        bool Kinds, Bare, All;
    };
    const std::vector<TCase> cases = {
        {"", {"kind"}, true, true, true},           // no table: every query
        {"old_rows", {"kind"}, true, false, true},  // the group field
        {"OLD_ROWS", {"Lanes"}, true, false, true},  // a field of the filter, any case
        {"old_rows", {"kind2"}, false, false, true},
        {"other", {"kind"}, false, false, true},  // neither the table nor in its SQL
        {"old_rows", {"an"}, true, false, true},   // only part of "lanes": substrings count
    };
    for (const TCase& c : cases) {
        std::unique_ptr<TStringList> fields = Fields(c.Fields);
        EXPECT_EQ(q->Affected(c.Table, fields.get(), nullptr), c.Kinds) << c.Table << " " << c.Fields[0];
        EXPECT_EQ(bare->Affected(c.Table, fields.get(), nullptr), c.Bare) << c.Table << " " << c.Fields[0];
        EXPECT_EQ(all->Affected(c.Table, fields.get(), nullptr), c.All) << c.Table << " " << c.Fields[0];
    }
    // Only parameters: queries whose table uses none of them are not affected.
    const std::vector<TObject*> params;
    EXPECT_FALSE(q->Affected("", nullptr, &params));
    EXPECT_TRUE(all->Affected("", nullptr, &params));
    EXPECT_FALSE(bare->Affected("", nullptr, &params));

    // Named changes: strict comma split, lower-cased names in the lower-cased table and filter.
    EXPECT_TRUE(q->Affected2("old_rows"));
    EXPECT_TRUE(q->Affected2("zone,LANES"));
    EXPECT_FALSE(q->Affected2("zone"));
    EXPECT_FALSE(q->Affected2(" old_rows"));  // the blank stays part of the name
    EXPECT_TRUE(q->Affected2(""));
    q->SetGroupField("Zone");  // names of the group fields are taken as they are
    EXPECT_FALSE(q->Affected2("zone"));
}

// An edit moves the entity between range, group and chart children, in both stores, and a
// list of keys re-files several at once.
TEST_F(QueryUpdatesTest, EditsMoveEntitiesBetweenChildren) {
    MakeBoth({{"Main", nullptr, 1}, {"Main", nullptr, 5}, {"track", nullptr, 12}});
    for (bool older : {false, true}) {
        const std::string table = older ? "old_rows" : FNew->AttributeTable()->TableName;
        TGeoQuery* ranges = NewQuery(older, qtRange, "lanes", "Lanes");
        for (const char* s : {"0", "3", "10"}) ranges->GroupValues()->Add(s);
        for (const char* s : {"Low", "Mid", "High"}) ranges->GroupNames()->Add(s);
        TGeoQuery* groups = NewQuery(older, qtGroup, "kind", "Kinds");
        groups->SetNullLayer("NULL");
        groups->SetUnmatchedLayer("NULL");
        // With a filter, only the fields it or the group fields name touch the query.
        groups->SetGroupFilter("lanes > 0");
        ranges->Regenerate();
        groups->Regenerate();
        ASSERT_EQ(Members(*groups), (TMembers{{"Main", {"K0", "K1"}}, {"track", {"K2"}}})) << older;

        SetRow(older, 0, "lanes", 11.0);
        Refile(older, 0, table, "lanes");
        EXPECT_EQ(Members(*ranges), (TMembers{{"Low", {}}, {"Mid", {"K1"}}, {"High", {"K0", "K2"}}})) << older;
        SetRow(older, 0, "kind", "Bridge");
        Refile(older, 0, table, "kind");
        // A new group appears, and the children are sorted again.
        EXPECT_EQ(ChildNames(*groups), (std::vector<std::string>{"Bridge", "Main", "track"})) << older;
        EXPECT_EQ(Members(*groups), (TMembers{{"Bridge", {"K0"}}, {"Main", {"K1"}}, {"track", {"K2"}}})) << older;
        // An unrelated field leaves everything where it is.
        SetRow(older, 1, "kind", "track");
        Refile(older, 1, table, "kind2");
        EXPECT_EQ(Members(*groups)["Main"], (std::set<std::string>{"K1"})) << older;

        // Key lists: K1 is already "track"; K2 becomes blank.
        SetRow(older, 2, "kind", "  ");
        TStringList keys;
        if (older) {
            keys.Add("K1");
            keys.Add("K2");
        } else {
            keys.Add(IntToStr(FNewIds[1]));
            keys.Add(IntToStr(FNewIds[2]));
        }
        groups->UpdateEntities(keys, table, Fields({"kind"}).get(), nullptr, nullptr);
        // The emptied group goes: the query does not show empty layers.
        EXPECT_EQ(Members(*groups), (TMembers{{"Bridge", {"K0"}}, {"NULL", {"K2"}}, {"track", {"K1"}}})) << older;
        // Back for the other store.
        SetRow(older, 0, "kind", "Main");
        SetRow(older, 1, "kind", "Main");
        SetRow(older, 2, "kind", "track");
        SetRow(older, 0, "lanes", 1.0);
    }
}

// A feature without a group value (a null or blank one, or no row at all) stays where the last
// build filed it when an edit files it again, in a query that names no layer for it: under
// "NULL" in the project database, whose build files every such feature there, and nowhere in
// the older store, whose build leaves them out. Otherwise the first edit of such a feature
// would take it off the map.
TEST_F(QueryUpdatesTest, AnEditLeavesAFeatureWithoutAGroupValueWhereTheBuildFiledIt) {
    MakeBoth({{"Main", nullptr, 1}, {nullptr, nullptr, 1}, {"  ", nullptr, 1}, NoRow});
    for (bool older : {false, true}) {
        SCOPED_TRACE(older ? "older store" : "project database");
        const std::string table = older ? "old_rows" : FNew->AttributeTable()->TableName;
        TGeoQuery* groups = NewQuery(older, qtGroup, "kind", "Kinds");
        ASSERT_TRUE(groups->NullLayer().empty() && groups->UnmatchedLayer().empty());
        groups->Regenerate();
        const TMembers built = Members(*groups);
        const TMembers expected = older ? TMembers{{"Main", {"K0"}}}
                                        : TMembers{{"Main", {"K0"}}, {"NULL", {"K1", "K2", "K3"}}};
        EXPECT_EQ(built, expected);
        for (size_t row = 0; row < FRows.size(); ++row) Refile(older, row, table, "kind");
        EXPECT_EQ(Members(*groups), built);
    }
}

// A failed re-file leaves the entity where it was and says why; removing an entity lowers
// the count of a query kept in the project database.
TEST_F(QueryUpdatesTest, FailedRefileKeepsTheEntityAndCountsFollowRemovals) {
    MakeBoth({{"Main", nullptr, 1}, {"track", nullptr, 5}});
    TGeoQuery* groups = NewQuery(false, qtGroup, "kind", "Kinds");
    groups->Regenerate();
    TGeoQuery* main = groups->ChildQueries()->GetByName("Main", false);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->EntityCount(), 1);

    TGeoQuery* old = NewQuery(true, qtGroup, "kind", "Old kinds");
    old->Regenerate();
    FNew->ProjectDatabase()->Execute("ALTER TABLE old_rows RENAME TO gone_rows");
    Refile(true, 0, "old_rows", "kind");
    EXPECT_EQ(Members(*old)["Main"], (std::set<std::string>{"K0"}));
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Kind, "exception");
    EXPECT_EQ(FUI.Prompts().back().Text.rfind("Error updating query " + old->GetPath() + "\r\nTable ", 0), 0u)
        << FUI.Prompts().back().Text;

    std::unique_ptr<TEntity> e(FNew->GetEntity(FNewIds[0]));
    main->RemoveEntity(e.get());
    EXPECT_EQ(main->EntityCount(), 0);
    EXPECT_TRUE(main->IsEmpty());
}

}  // namespace
}  // namespace tarvik
