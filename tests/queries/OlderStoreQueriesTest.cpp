// Select, group and group-of-queries results of a class kept in the older page store, built
// through its linked group table, against the same queries built in the project database;
// and what an aborted build leaves behind.
#include "core/Busy.h"
#include "data/LookupLists.h"
#include "platform/os/Clock.h"

#include "ThematicStoresFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace thematic_test;
using enum TQueryType;

class OlderStoreQueriesTest : public TThematicStoresTest {};

// Kinds with two levels, blanks, a value no row has, and group names that sort as numbers.
const std::vector<TRow> RoadRows = {
    {"Main", "paved", 2}, {"Main", "gravel", 4}, {"9", "paved", 1},   {"10", nullptr, 1},
    {"   ", "paved", 2},  {nullptr, nullptr, 3}, NoRow,   {"track", "  ", 1},
    {"Main", "paved", 6},
};

TEST_F(OlderStoreQueriesTest, GroupsOfBothStoresAgree) {
    MakeBoth(RoadRows);
    for (bool twoLevels : {false, true}) {
        TMembers built[2];
        std::vector<std::string> names[2];
        for (bool older : {false, true}) {
            TGeoQuery* q = NewQuery(older, qtGroup, "kind", twoLevels ? "Two" : "One");
            if (twoLevels) q->SetGroupField2("kind2");
            // The project database files blanks and missing rows under "NULL".
            q->SetNullLayer("NULL");
            q->SetUnmatchedLayer(twoLevels ? "" : "NULL");
            q->Regenerate();
            built[older] = Members(*q);
            names[older] = ChildNames(*q);
        }
        if (twoLevels) {
            // A blank first value with a blank second one files nowhere in the older store, and
            // there is no unmatched layer here: only the project database has "NULL/NULL".
            EXPECT_EQ(built[0]["NULL/NULL"], (std::set<std::string>{"K5", "K6"}));
            built[0].erase("NULL/NULL");
        }
        EXPECT_EQ(built[0], built[1]) << (twoLevels ? "two levels" : "one level");
        // The first build sorts the children: 9 before 10.
        EXPECT_EQ(names[1], (std::vector<std::string>{"9", "10", "Main", "NULL", "track"}));
        EXPECT_EQ(names[0], names[1]);
    }
    EXPECT_EQ(Members(*FOld->GeoQueries()->GetByName("One", false)),
              (TMembers{{"9", {"K2"}},
                        {"10", {"K3"}},
                        {"Main", {"K0", "K1", "K8"}},
                        {"NULL", {"K4", "K5", "K6"}},
                        {"track", {"K7"}}}));
}

// The older store's own layers: a Blank null layer, an Other unmatched layer, and the empty
// groups of a lookup list kept with ShowEmptyLayers.
TEST_F(OlderStoreQueriesTest, NullUnmatchedAndLookupLayers) {
    MakeBoth(RoadRows);
    // Settings for the columns read (a table with settings reads only those).
    for (const char* column : {"key", "kind2", "lanes"}) FOldTable->Fields()->Add(column, TFieldType::ftString, 20);
    TMapTableField* kind = FOldTable->Fields()->Add("kind", TFieldType::ftString, 20);
    kind->SetLookupType(TLookupType::ltList);
    for (const char* v : {"Main", "Lane", "9"}) {
        kind->LookupListKeys()->Add(v);
        kind->LookupListValues()->Add(v);
    }
    TGeoQuery* q = NewQuery(true, qtGroup, "kind", "Kinds");
    q->SetNullLayer("Blank");
    q->SetUnmatchedLayer("Other");
    q->SetShowEmptyLayers(true);
    q->Regenerate();
    EXPECT_EQ(Members(*q), (TMembers{{"9", {"K2"}},
                                     {"10", {"K3"}},
                                     {"Blank", {"K4", "K5"}},
                                     {"Lane", {}},
                                     {"Main", {"K0", "K1", "K8"}},
                                     {"Other", {"K6"}},
                                     {"track", {"K7"}}}));

    // Without a null layer, blank rows file nowhere and their entities end unmatched; without
    // ShowEmptyLayers the empty lookup group goes. A rebuild keeps the order it has.
    q->SetNullLayer("");
    q->SetShowEmptyLayers(false);
    q->Regenerate();
    EXPECT_EQ(Members(*q), (TMembers{{"9", {"K2"}},
                                     {"10", {"K3"}},
                                     {"Main", {"K0", "K1", "K8"}},
                                     {"Other", {"K4", "K5", "K6"}},
                                     {"track", {"K7"}}}));
    // Two levels: a blank second value files under the null layer's name, nowhere without one.
    TGeoQuery* two = NewQuery(true, qtGroup, "kind", "Two");
    two->SetGroupField2("kind2");
    two->Regenerate();
    EXPECT_EQ(Members(*two), (TMembers{{"9/paved", {"K2"}}, {"Main/gravel", {"K1"}}, {"Main/paved", {"K0", "K8"}}}));
}

TEST_F(OlderStoreQueriesTest, SelectsOfBothStoresAgree) {
    MakeBoth(RoadRows);
    struct TCase {
        std::string Filter;
        bool Unmatched;
        std::set<std::string> Keys;
    };
    const std::vector<TCase> cases = {
        {"lanes > 2", false, {"K1", "K5", "K8"}},
        {"lanes > 2", true, {"K0", "K2", "K3", "K4", "K6", "K7"}},
    };
    for (const TCase& c : cases) {
        std::set<std::string> keys[2];
        for (bool older : {false, true}) {
            TGeoQuery* q = NewQuery(older, qtSelect, "", c.Filter + (c.Unmatched ? " unmatched" : ""));
            q->SetGroupFilter(c.Filter);
            q->SetSelectUnmatched(c.Unmatched);
            q->Regenerate();
            keys[older] = Keys(*q);
        }
        EXPECT_EQ(keys[0], keys[1]) << c.Filter;
        EXPECT_EQ(keys[1], c.Keys) << c.Filter;
    }
    // "!" selects the entities no row lists, as SelectUnmatched does.
    TGeoQuery* bang = NewQuery(true, qtSelect, "", "Bang");
    bang->SetGroupFilter("!");
    bang->Regenerate();
    EXPECT_EQ(Keys(*bang), (std::set<std::string>{"K6"}));
}

TEST_F(OlderStoreQueriesTest, OlderStoreErrorsNameTableAndQuery) {
    MakeBoth(RoadRows);
    TGeoQuery* q = NewQuery(true, qtGroup, "nosuch", "Missing field");
    EXPECT_THROW(q->Regenerate(), EMapError);
    FOldTable->SetKeyField("");
    FOldTable->SetIndexFieldNames("");
    TGeoQuery* select = NewQuery(true, qtSelect, "", "No key");
    try {
        select->Regenerate();
        ADD_FAILURE() << "no error";
    } catch (const EMapError& e) {
        EXPECT_EQ(e.Message(), "Error generating query " + select->GetPath() + ". No key field specified for table " +
                                   FOldTable->GetPath());
    }
}

// A busy handler on which the user asks to stop as soon as a task starts.
class TStoppingBusy : public TBusyHandler {
public:
    void Start(const std::string& msg, TMessageType msgType, bool hourglass) override {
        TBusyHandler::Start(msg, msgType, hourglass);
        Abort();
    }
};

// A group of queries goes on after a failing child and names itself in the error; an aborted
// build says it is incomplete, and the next check builds it again.
TEST_F(OlderStoreQueriesTest, GroupOfQueriesAndAbortedBuilds) {
    MakeBoth(RoadRows);
    TGeoQuery* group = FOld->GeoQueries()->Add();
    group->SetQueryType(qtQueries);
    group->SetName("All");
    const char* fields[] = {"kind", "nosuch", "kind2"};
    for (const char* field : fields) {
        TGeoQuery* child = group->ChildQueries()->Add();
        child->SetQueryType(qtGroup);
        child->SetGroupTable(FOldTable);
        child->SetGroupField(field);
        child->SetName(field);
    }
    group->Regenerate();
    ASSERT_EQ(BusyHandler().Errors.size(), 1u);
    EXPECT_EQ(BusyHandler().Errors[0], "ERROR: Cannot generate \"" + group->GetPath() + "\". No group field specified");
    EXPECT_EQ(ChildNames(*group->ChildQueries()->GetItem(2)), (std::vector<std::string>{"gravel", "paved"}));
    EXPECT_FALSE(group->Incomplete());

    TStoppingBusy stopping;
    SetBusyHandler(&stopping);
    TGeoQuery* select = NewQuery(true, qtSelect, "", "Stopped");
    select->SetSelectUnmatched(true);
    select->Regenerate();
    TGeoQuery* ranges = NewQuery(false, qtRange, "lanes", "Stopped ranges");
    ranges->GroupValues()->Add("0");
    ranges->GroupNames()->Add("All");
    ranges->Regenerate();
    SetBusyHandler(nullptr);
    EXPECT_TRUE(select->Incomplete());
    EXPECT_TRUE(ranges->Incomplete());
    // With automatic regeneration the next draw builds the stopped result again.
    ranges->SetAutoRegen(true);
    EXPECT_TRUE(ranges->CheckAutoRegen());
    EXPECT_EQ(Members(*ranges), (TMembers{{"All", {"K0", "K1", "K2", "K3", "K4", "K5", "K7", "K8"}}}));
    // Without it the stop stands: the draw shows the partial result until a regeneration is asked.
    const std::set<std::string> partial = Keys(*select);
    EXPECT_FALSE(select->CheckAutoRegen());
    EXPECT_FALSE(select->CheckAutoRegen());
    EXPECT_TRUE(select->Incomplete());
    EXPECT_EQ(Keys(*select), partial);
    select->Regenerate();
    EXPECT_FALSE(select->Incomplete());
    EXPECT_EQ(Keys(*select), (std::set<std::string>{"K6"}));
    EXPECT_FALSE(select->CheckAutoRegen());
}

}  // namespace
}  // namespace tarvik
