/*
 * Runs the feature class, entity and entity set wrappers against a real project database, using
 * three parallel roads whose distances are easy to work out. Lookups, walks and searches by
 * position are checked through the wrappers. For copies and moves the rows are also read back with
 * SQL, so a wrapper that only changed its own state would be caught.
 */
#include "projectdb/TarvikSQLite.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using enum TFeatureType5;
using namespace automation;
using automation_test::TAutomationTest;

class FeatureObjectsTest : public TAutomationTest {
protected:
    // Three parallel roads a, b, c at y = 0, 10 and 20.
    TGeoFeature* Roads() {
        TGeoFeature* roads = NewClass("Roads", {ft5Lines});
        SaveLine(roads, {{0, 0}, {100, 0}}, "a");
        SaveLine(roads, {{0, 10}, {100, 10}}, "b");
        SaveLine(roads, {{0, 20}, {100, 20}}, "c");
        // Brings the R-tree up to date with the three lines just saved, before a test searches by
        // position.
        roads->ProjectDatabase()->SyncRTree();  // what the idle handler does
        return roads;
    }
    // A probe line from an unsaved entity of the class.
    TAutoPtr<IPointList> Probe(IFeature* Feature, std::vector<TDPoint> Points, TAutoPtr<IEntity>& Holder) {
        // The entity is handed back through Holder, so the caller can keep it alive for as long as
        // it uses the point list.
        Holder = Feature->CreateEntity("probe");
        TAutoPtr<IPointList> list = Holder->PointList();
        list->BeginPart();
        for (const TDPoint& p : Points) list->PutPoint(p.X, p.Y);
        list->EndPart();
        return list;
    }
    std::string ClassOfKey(const std::string& Key) {
        // Gives one class id per line in ascending order, without rows marked as deleted. A key
        // present in two classes gives two lines.
        return Sql("SELECT FeatureClassId FROM features WHERE Key1='" + Key + "' AND Deleted IS NULL ORDER BY 1;");
    }
};

TEST_F(FeatureObjectsTest, GetEntityCreateEntityAndWalks) {
    TAutoPtr<IFeature> roads = Wrap(Roads());
    EXPECT_EQ(roads->EntityCount(), 3);

    EXPECT_FALSE(roads->GetEntity("zz"));
    TAutoPtr<IEntity> fresh = roads->CreateEntity("zz");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetKey(), "zz");
    // CreateEntity only prepares an entity: no row exists until it is saved, so the count below
    // stays at 3.
    EXPECT_EQ(Sql("SELECT count(*) FROM features WHERE Key1='zz';"), "0\n");
    EXPECT_EQ(roads->EntityCount(), 3);

    TAutoPtr<IEntity> b = roads->GetEntity("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(roads->GetEntity2(b->Id())->GetKey(), "b");
    EXPECT_FALSE(roads->GetEntity2(987654));
    EXPECT_DOUBLE_EQ(b->MinY(), 10);
    EXPECT_DOUBLE_EQ(b->MaxX(), 100);

    EXPECT_EQ(Failure([&] { roads->NextEntity(); }), "FirstEntity must be called before NextEntity");
    // A second FirstEntity starts over.
    TAutoPtr<IEntity> first = roads->FirstEntity();
    ASSERT_TRUE(first);
    EXPECT_TRUE(roads->NextEntity());
    EXPECT_EQ(roads->FirstEntity()->GetKey(), first->GetKey());
    std::vector<std::string> keys = Keys(roads.Get());
    // The order of a walk is not part of what is tested, so the keys are sorted first.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    // Keys has already run to the end. Asking again gives null, not the error for a walk that was
    // never started.
    EXPECT_FALSE(roads->NextEntity());
}

TEST_F(FeatureObjectsTest, EntitiesNearAndAt) {
    TAutoPtr<IFeature> roads = Wrap(Roads());
    TAutoPtr<IEntity> holder;

    // Nothing within the buffer: an empty set, not null.
    TAutoPtr<IPointList> far = Probe(roads.Get(), {{0, 500}, {100, 500}}, holder);
    for (bool closest : {true, false}) {
        TAutoPtr<IEntities2> none = roads->GetEntitiesNear(far.Get(), 2, closest);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->Count(), 0) << closest;
    }

    // A line at y = 12 lies within 9 of b and c, nearest to b.
    TAutoPtr<IEntity> holder2;
    TAutoPtr<IPointList> near = Probe(roads.Get(), {{0, 12}, {100, 12}}, holder2);
    // The distances from y = 12 are 12 to a, 2 to b and 8 to c, so a buffer of 9 leaves out only
    // a.
    TAutoPtr<IEntities2> all = roads->GetEntitiesNear(near.Get(), 9, false);
    EXPECT_EQ(all->Count(), 2);
    TAutoPtr<IEntities2> closest = roads->GetEntitiesNear(near.Get(), 9, true);
    ASSERT_EQ(closest->Count(), 1);
    EXPECT_EQ(closest->First()->GetKey(), "b");

    EXPECT_EQ(roads->GetEntityAt(50, 20.5, 1)->GetKey(), "c");
    EXPECT_FALSE(roads->GetEntityAt(50, 50, 1));
    // From y = 5 both a and b are 5 away, within 6, while c is 15 away.
    EXPECT_EQ(roads->GetEntitiesAt(50, 5, 6)->Count(), 2);
}

TEST_F(FeatureObjectsTest, NoEffectMembersChangeNothing) {
    TAutoPtr<IFeature> roads = Wrap(Roads());
    TAutoPtr<IEntities2> set = roads->GetEntitiesAt(50, 0, 1);
    TAutoPtr<IEntities2> other = roads->GetEntitiesAt(50, 20, 1);
    ASSERT_EQ(set->Count(), 1);
    set->Intersect(other.Get());
    // The two sets share no road, so a real intersection would leave 0. The count of 1 shows that
    // the call does nothing.
    EXPECT_EQ(set->Count(), 1);
    roads->Print(nullptr, "Roads", 1000, 0);
    EXPECT_EQ(roads->EntityCount(), 3);
}

TEST_F(FeatureObjectsTest, CopyAndMoveInTheDatabase) {
    TGeoFeature* roadsClass = Roads();
    TGeoFeature* tracksClass = NewClass("Tracks", {ft5Lines});
    // The newline matches the end of each row in the query's output, so ids can be joined to form
    // the expected text.
    const std::string roadsId = std::to_string(roadsClass->FeatureClassId()) + "\n";
    const std::string tracksId = std::to_string(tracksClass->FeatureClassId()) + "\n";
    TAutoPtr<IFeature> roads = Wrap(roadsClass), tracks = Wrap(tracksClass);

    // A copy keeps the original.
    roads->GetEntity("a")->CopyTo(tracks.Get());
    EXPECT_EQ(ClassOfKey("a"), roadsId + tracksId);
    EXPECT_EQ(tracks->EntityCount(), 1);

    // A moved set leaves its source and is empty afterwards.
    TAutoPtr<IEntities2> set = roads->GetEntitiesAt(50, 5, 6);
    ASSERT_EQ(set->Count(), 2);
    set->MoveTo(tracks.Get());
    EXPECT_EQ(set->Count(), 0);
    // The moved road joins the earlier copy and does not replace it, so Tracks now has two rows
    // with key a and Roads has none.
    EXPECT_EQ(ClassOfKey("a"), tracksId + tracksId);
    EXPECT_EQ(ClassOfKey("b"), tracksId);
    EXPECT_EQ(roads->EntityCount(), 1);

    TAutoPtr<IEntity> c = roads->GetEntity("c");
    c->MoveTo(tracks.Get());
    EXPECT_EQ(ClassOfKey("c"), tracksId);
    EXPECT_EQ(roads->EntityCount(), 0);

    // Lines are not accepted by a class of symbols.
    TAutoPtr<IFeature> wells = Features()->New("Wells", static_cast<int32_t>(TFeatureType::ftSymbol));
    ASSERT_TRUE(wells);
    // The road c is fetched from Tracks, where it was moved above. Only the presence of a message
    // is required, not its wording.
    EXPECT_NE(Failure([&] { tracks->GetEntity("c")->CopyTo(wells.Get()); }), "");
    EXPECT_EQ(wells->EntityCount(), 0);
}

}  // namespace
}  // namespace tarvik
