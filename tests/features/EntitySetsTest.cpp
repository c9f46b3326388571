#include "core/MemoryUnits.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"

#include "FeatureProjectFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using features_test::TFeatureProjectTest;

// Two classes of an older-store project (no database needed for sets of ids).
class TTwoClasses {
public:
    TTwoClasses() {
        P = new TProject;
        P->SetMapVersion(3);
        A = P->GeoFeatures()->New("A", TFeatureType::ftLines, false, nullptr);
        B = P->GeoFeatures()->New("B", TFeatureType::ftLines, false, nullptr);
    }
    ~TTwoClasses() { TProject::Release(P); }
    TProject* P;
    TGeoFeature* A;
    TGeoFeature* B;
};

std::vector<int64_t> Walk(TEntities& set, TCustomFeature* limit = nullptr) {
    std::vector<int64_t> ids;
    for (int64_t id = set.FirstId(limit); id > 0; id = set.NextId()) ids.push_back(id);
    return ids;
}

TEST(EntitySet, AddRemoveIntersect) {
    TTwoClasses c;
    TEntities set;
    set.Add(c.A, 2);
    set.Add(c.A, 1);
    set.Add(c.A, 2);
    set.Add(c.A, 0);
    set.Add(c.B, -5);
    set.Add(c.B, 5);
    set.Add(nullptr, 9);
    EXPECT_EQ(set.Count(), 3);
    EXPECT_EQ(set.FeatureCount(), 2);
    EXPECT_EQ(Walk(set), (std::vector<int64_t>{1, 2, 5}));
    EXPECT_EQ(Walk(set, c.B), (std::vector<int64_t>{5}));
    EXPECT_TRUE(set.Contains(c.A, 2));
    EXPECT_FALSE(set.Contains(c.B, 2));

    TEntities other;
    other.Add(c.A, 2);
    set.Intersect(other);
    EXPECT_EQ(Walk(set), (std::vector<int64_t>{2, 5}));
    EXPECT_EQ(set.GetFeatures(1), c.B);

    // The last id of a class takes the class out of the set.
    set.Remove(c.B, 5);
    EXPECT_EQ(set.FeatureCount(), 1);
    EXPECT_THROW(set.GetFeatures(1), EListError);
    EXPECT_EQ(set.FirstId(c.B), -1);
    EXPECT_EQ(std::unique_ptr<TEntity>(set.First(c.B)), nullptr);

    // Removing the current id lets the walk go on with the next one.
    set.Add(c.A, 3);
    set.Add(c.A, 4);
    EXPECT_EQ(set.FirstId(), 2);
    EXPECT_EQ(set.NextId(), 3);
    set.Remove(c.A, 3);
    EXPECT_EQ(set.NextId(), 4);
    EXPECT_EQ(set.LastId(), 4);
    EXPECT_EQ(set.PrevId(), 2);
    EXPECT_EQ(set.PrevId(), -1);

    // A walk limited to one class still counts the whole set.
    set.Add(c.B, 7);
    TEntityIterator it(&set, c.B);
    EXPECT_EQ(it.Count(), 3);
    EXPECT_EQ(it.FirstId(), 7);
    EXPECT_EQ(it.NextId(), 0);

    // A whole class at once: its ids leave the count, the other class's stay walkable.
    EXPECT_EQ(set.RemoveClass(c.A), 2);
    EXPECT_EQ(set.RemoveClass(c.A), 0);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.FeatureCount(), 1);
    EXPECT_EQ(Walk(set), (std::vector<int64_t>{7}));
}

// A set against std::set under random additions and removals, in a memory pool so small that
// buckets keep going out to the temporary file and coming back.
TEST(EntitySet, MatchesStdSetWhileBucketsSpill) {
    TTwoClasses c;
    TMemoryUnits pool;
    pool.SetMaxMemory(3 * TEntities::BucketSize * 8);
    const int32_t writesBefore = EntitySpillStore().BlocksWritten();
    std::map<TGeoFeature*, std::set<int64_t>> expected;
    TEntities set(pool);
    std::mt19937 random(26);
    for (int step = 0; step < 20000; ++step) {
        TGeoFeature* f = random() % 3 ? c.A : c.B;
        const int64_t id = 1 + int64_t(random() % 10000);
        if (random() % 4) {
            set.Add(f, id);
            expected[f].insert(id);
        } else {
            set.Remove(f, id);
            expected[f].erase(id);
        }
    }
    EXPECT_GT(EntitySpillStore().BlocksWritten(), writesBefore);
    size_t total = 0;
    for (auto& [f, ids] : expected) {
        total += ids.size();
        const std::vector<int64_t> want(ids.begin(), ids.end());
        EXPECT_EQ(Walk(set, f), want) << f->GetName();
        for (int64_t probe : {int64_t(1), int64_t(777), int64_t(9999)})
            EXPECT_EQ(set.Contains(f, probe), ids.count(probe) == 1);
    }
    EXPECT_EQ(set.Count(), int32_t(total));

    TEntities half(pool);
    for (int64_t id = 1; id <= 10000; id += 2) half.Add(c.A, id);
    set.Intersect(half);
    std::vector<int64_t> odd;
    for (int64_t id : expected[c.A])
        if (id % 2) odd.push_back(id);
    EXPECT_EQ(Walk(set, c.A), odd);
}

TEST(EntityIterator, OlderStoreHandles) {
    TTwoClasses c;
    c.A->SetHandles({17, -1, 23});
    c.B->SetHandles({-1, 4});
    std::vector<int64_t> ids;
    std::vector<TGeoFeature*> both{c.A, c.B};
    TEntityIterator it(both);
    for (int64_t id = it.FirstId(); id != 0; id = it.NextId()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 2}));
    EXPECT_EQ(it.Count(), 3);
    // Backwards, from the last live handle of the last class.
    std::vector<std::pair<std::string, int64_t>> back;
    for (std::unique_ptr<TEntity> e(it.Last()); e; e.reset(it.Prev()))
        back.emplace_back(e->Feature()->GetName(), e->StoredId());
    EXPECT_EQ(back, (std::vector<std::pair<std::string, int64_t>>{{"B", 2}, {"A", 3}, {"A", 1}}));
    // A group of the older store walks its leaves.
    TGeoFeature* group = c.P->GeoFeatures()->NewGroup("G", false);
    TGeoFeature* leaf = group->ChildFeatures()->New("L", TFeatureType::ftLines, false, nullptr);
    leaf->SetHandles({5});
    TEntityIterator groupWalk(group, true);
    EXPECT_EQ(groupWalk.FeatureList(), std::vector<TGeoFeature*>{leaf});
    EXPECT_EQ(groupWalk.FirstId(), 1);
}

class EntityIteratorTest : public TFeatureProjectTest {};

TEST_F(EntityIteratorTest, DatabaseClassesWithAnEmptyFirstClass) {
    TGeoFeature* empty = NewClass("Empty", {ft5Lines});
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    const int64_t r1 = SaveLine(roads, {{0, 0}, {1, 1}});
    const int64_t r2 = SaveLine(roads, {{0, 0}, {2, 2}});
    const int64_t w1 = SaveLine(rivers, {{5, 5}, {6, 7}});
    TEntityIterator it(std::vector<TGeoFeature*>{empty, roads, rivers});
    std::vector<int64_t> ids;
    for (int64_t id = it.FirstId(); id != 0; id = it.NextId()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int64_t>{r1, r2, w1}));
    std::vector<TDRect> bounds;
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) bounds.push_back(e->GetBoundsRect());
    EXPECT_EQ(bounds.size(), 3u);
    EXPECT_EQ(bounds.back(), TDRect(5, 5, 6, 7));
    EXPECT_EQ(std::unique_ptr<TEntity>(it.Last()), nullptr);  // database classes walk forwards
    EXPECT_EQ(it.BoundRect(), TDRect(0, 0, 6, 7));
    EXPECT_EQ(it.Count(), 3);
    it.SetLimitFeature(rivers);
    EXPECT_EQ(it.FirstId(), w1);
    EXPECT_EQ(it.NextId(), 0);

    // A set of database entities hands out entities that load on demand.
    TEntities set;
    set.Add(roads, r2);
    set.Add(rivers, w1);
    EXPECT_EQ(set.GetBoundsRect(), TDRect(0, 0, 6, 7));
    // The nearest entity of a set to a point list.
    TLinesCoordList probe(nullptr, 1e-6);
    probe.BeginPart();
    probe.PutXY(6, 6.5, 0);
    probe.PutXY(6.5, 7, 0);
    probe.EndPart();
    std::unique_ptr<TEntity> nearest(set.FindNearest(&probe));
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->StoredId(), w1);
    // A transaction over the listed classes' database.
    TEntityIterator tx(roads, false);
    tx.Start();
    std::unique_ptr<TEntity>(roads->GetEntity(r1))->Delete(true);
    tx.Rollback();
    EXPECT_EQ(roads->GetEntityCount(false), 2);
}

// What an entity reads of its row, to compare entities loaded in a walk with lone ones.
std::string RowOf(TEntity& e) {
    const TDRect r = e.GetBoundsRect();
    TCoordList* list = e.PointList();
    return e.GetKey() + "|" + e.GetLabelStr() + "|" + std::to_string(e.GetFeatureType()) + "|" +
           std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom) + "|" + std::to_string(list ? list->PointCount() : -1);
}

// Entities of a walk take their rows from the walk's scan when they load in the walk's order,
// and look their ids up otherwise; either way they read what an entity made alone reads.
TEST_F(EntityIteratorTest, WalkedEntitiesReadWhatLoneEntitiesRead) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* lanes = NewClass("Lanes", {ft5Lines}, roads->ChildFeatures());
    std::vector<int64_t> ids;
    for (int i = 0; i < 60; ++i) {
        ids.push_back(SaveLine(roads, {{double(i), 0}, {double(i) + 1, double(i % 7)}, {double(i), 3}},
                               i % 3 ? "k" + std::to_string(i) : std::string(), i % 4 ? "road " + std::to_string(i) : ""));
        if (i % 10 == 0) SaveLine(lanes, {{0, double(i)}, {2, double(i)}});  // rows of another class between
    }
    enum TLoad { lEach, lEveryNineteenth, lBackwardsInWalk, lBackwardsAfterWalk, lEachWithDeletions };
    for (TLoad load : {lEach, lEveryNineteenth, lBackwardsInWalk, lBackwardsAfterWalk, lEachWithDeletions}) {
        SCOPED_TRACE(int(load));
        TEntityIterator it(roads, false);
        std::vector<std::unique_ptr<TEntity>> walked;
        std::vector<std::string> rows;
        const int count = it.Count();
        for (TEntity* e = it.First(); e; e = static_cast<int>(walked.size()) < count ? it.Next() : nullptr) {
            walked.emplace_back(e);
            const size_t k = walked.size() - 1;
            if (load == lEachWithDeletions && k % 5 == 2)  // the next row goes before its entity loads
                std::unique_ptr<TEntity>(roads->GetEntity(ids[k + 1]))->Delete(true);
            if (load == lEach || load == lEachWithDeletions || (load == lEveryNineteenth && k % 19 == 0))
                rows.push_back(RowOf(*e));
        }
        if (load == lBackwardsInWalk)  // the walk still holds its scan: the last entity is not past
            for (size_t k = walked.size(); k-- > 0;) rows.push_back(RowOf(*walked[k]));
        EXPECT_EQ(std::unique_ptr<TEntity>(it.Next()), nullptr);
        if (load == lBackwardsAfterWalk)
            for (size_t k = walked.size(); k-- > 0;) rows.push_back(RowOf(*walked[k]));
        std::vector<std::string> lone;
        for (size_t k = 0; k < walked.size(); ++k) {
            std::unique_ptr<TEntity> e(roads->CreateEntity(std::string()));
            e->SetId(walked[k]->StoredId());
            lone.push_back(RowOf(*e));
        }
        std::vector<std::string> expected;
        if (load == lEach || load == lEachWithDeletions) expected = lone;
        if (load == lEveryNineteenth)
            for (size_t k = 0; k < lone.size(); k += 19) expected.push_back(lone[k]);
        if (load == lBackwardsInWalk || load == lBackwardsAfterWalk) expected.assign(lone.rbegin(), lone.rend());
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(walked.size(), 60u);
    }
}

// The ids a walk over the class promises: those of the id query at the moment it reaches it.
std::vector<int64_t> IdQueryOf(TGeoFeature* f) {
    std::vector<int64_t> ids;
    auto cursor = f->ProjectDatabase()->GetCursor(
        "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL", {f->FeatureClassId()});
    while (cursor->Fetch()) ids.push_back(cursor->GetInt64(0));
    return ids;
}

// A walk takes its ids from the scan that reads its rows; it must give what the id query gave
// when the walk reached each class, and rows equal to what lone entities read, whatever the
// walk's caller changes meanwhile.
TEST_F(EntityIteratorTest, WalkGivesTheIdQuerysIdsAndTheRowsLoneEntitiesRead) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    TGeoFeature* lanes = NewClass("Lanes", {ft5Lines}, roads->ChildFeatures());
    TGeoFeature* rivers = NewClass("Rivers", {ft5Lines});
    std::vector<int64_t> roadIds;
    for (int i = 0; i < 40; ++i) {
        roadIds.push_back(SaveLine(roads, {{double(i), 1}, {double(i) + 2, double(i % 5)}}, "r" + std::to_string(i),
                                   i % 3 ? "label " + std::to_string(i) : ""));
        if (i % 7 == 0) SaveLine(lanes, {{1, double(i)}, {3, double(i) + 1}}, "l" + std::to_string(i));
        if (i % 9 == 0) SaveLine(rivers, {{double(i), 9}, {double(i), 12}});
    }
    for (size_t k : {0u, 13u, 14u, 39u})  // deleted rows are no longer walked
        std::unique_ptr<TEntity>(roads->GetEntity(roadIds[k]))->Delete(true);
    sqlite3* handle = roads->ProjectDatabase()->ConnectionH;
    // Roads hold most of the table's rows and their spatial index counts them: their walk reads
    // along the table, while lanes and rivers, a few rows each, are read through the class
    // index. Both ways must give the same ids and rows.
    roads->ProjectDatabase()->SyncRTree();
    ASSERT_TRUE(roads->RTree() && !roads->RTree()->IsEmpty());
    ASSERT_GT(int64_t(roads->RTree()->EntityCount()) * 2, roadIds.back());
    ASSERT_TRUE(!rivers->RTree() || int64_t(rivers->RTree()->EntityCount()) * 2 < roadIds.back());

    enum TChange { cNone, cInsertEach, cRawPastTheCursors };
    struct TCase {
        const char* Name;
        std::vector<TGeoFeature*> Classes;
        TGeoFeature* Limit;
        TChange Change;
    };
    const std::vector<TCase> cases = {
        {"class with children", {roads}, nullptr, cNone},
        {"list of classes", {rivers, lanes, roads}, nullptr, cNone},
        {"limited to one class", {rivers, lanes, roads}, lanes, cNone},
        {"a new row per walked row", {roads}, nullptr, cInsertEach},
        {"a change past the cursors", {roads}, nullptr, cRawPastTheCursors},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEntityIterator it(c.Classes);  // each class with its children
        it.SetLimitFeature(c.Limit);
        std::vector<int64_t> expected;
        for (TGeoFeature* f : it.FeatureList())
            if (!c.Limit || f == c.Limit)
                for (int64_t id : IdQueryOf(f)) expected.push_back(id);
        std::vector<int64_t> byIds;
        for (int64_t id = it.FirstId(); id != 0; id = it.NextId()) byIds.push_back(id);
        EXPECT_EQ(byIds, expected);

        std::vector<int64_t> walkedIds;
        std::vector<std::string> rows;
        int64_t aheadGone = 0;
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            walkedIds.push_back(e->StoredId());
            if (c.Change == cInsertEach && e->Feature() == roads) SaveLine(roads, {{100, 100}, {101, 102}});
            if (c.Change == cRawPastTheCursors && walkedIds.size() == 5) {
                // Written on the handle itself, as an SQL function does: the entity in hand still
                // reads its row as it now is.
                const std::string sql = "UPDATE features SET Label='changed' WHERE FeatureId=" +
                                        std::to_string(e->StoredId()) +
                                        "; UPDATE features SET Deleted=1 WHERE FeatureId=" +
                                        std::to_string(expected[7]);
                ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
                aheadGone = expected[7];
            }
            rows.push_back(RowOf(*e));
        }
        if (aheadGone) std::erase(expected, aheadGone);  // settled from the rows as they were then
        EXPECT_EQ(walkedIds, expected);
        std::vector<std::string> lone;
        for (int64_t id : walkedIds) {
            TGeoFeature* f = nullptr;
            for (TGeoFeature* g : it.FeatureList())
                for (int64_t gid : IdQueryOf(g))
                    if (gid == id) f = g;
            ASSERT_NE(f, nullptr);
            std::unique_ptr<TEntity> e(f->CreateEntity(std::string()));
            e->SetId(id);
            lone.push_back(RowOf(*e));
        }
        EXPECT_EQ(rows, lone);
        if (c.Change == cRawPastTheCursors) {
            EXPECT_NE(rows[4].find("|changed|"), std::string::npos);
        }
    }
}

// An entity of a walk saved and refreshed reads its row as saved, not as the walk's scan read
// it before the save.
TEST_F(EntityIteratorTest, ARefreshedEntityOfAWalkReadsWhatWasSaved) {
    TGeoFeature* roads = NewClass("Roads", {ft5Lines});
    for (int i = 0; i < 5; ++i) SaveLine(roads, {{double(i), 0}, {double(i) + 1, 1}}, "", "old");
    TEntityIterator it(roads, false);
    int walked = 0;
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()), ++walked) {
        ASSERT_EQ(e->GetLabelStr(), "old");
        e->SetLabelStr("new");
        e->Save(true, false, true, true);
        e->Refresh();
        EXPECT_EQ(e->GetLabelStr(), "new");
    }
    EXPECT_EQ(walked, 5);
}

// Everything an entity reads of its row, the rest of the row asked for before (LabelFirst) or
// after its geometry.
std::string FullRowOf(TEntity& e, bool LabelFirst) {
    const std::string label = LabelFirst ? e.GetLabelStr() : std::string();
    const TDRect r = e.GetBoundsRect();
    const int32_t type = e.GetFeatureType();
    TWKBFeature* wkb = e.WKB();
    TCoordList* list = e.PointList();
    return e.GetKey() + "|" + (LabelFirst ? label : e.GetLabelStr()) + "|" + std::to_string(e.GetOrientation()) +
           "|" + std::to_string(type) + "|" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
           std::to_string(r.Right) + "," + std::to_string(r.Bottom) + "|" +
           (wkb ? wkb->LabelStr + "|" + std::to_string(wkb->Orientation) : std::string("no record")) + "|" +
           std::to_string(list ? list->PointCount() : -1);
}

// A walk's scan reads what an entity's geometry needs; label, orientation and key come when an
// entity asks for them, from the scan while it stands on the entity's row and by id once it has
// left it. Whenever an entity asks, also after a change in the middle of the walk and after the
// walk, it reads what a lone entity reads.
TEST_F(EntityIteratorTest, WalkedEntitiesReadTheRestOfTheirRowWhenAsked) {
    TGeoFeature* marks = NewClass("Marks", {ft5Points});
    std::vector<int64_t> ids;
    for (int i = 0; i < 40; ++i) {
        std::unique_ptr<TEntity> e(marks->CreateEntity(i % 3 ? "m" + std::to_string(i) : std::string()));
        e->PointList()->PutXY(double(i), double(i % 6), 0);
        e->SetLabelStr(i % 4 ? "mark " + std::to_string(i) : std::string());
        e->SetOrientation(i % 5 ? i * 7.5 : 0);
        e->Save(true, false, false, true);
        ids.push_back(e->GetId());
    }
    // What an entity of the walk does first: the first ten only take their bounds, so that the
    // scan still reads geometry alone when their rest is asked for by id.
    enum TAsk { aBoundsThenRest, aLabelFirst, aRestAfterTheNext, aRestAfterTheWalk };
    for (bool change : {false, true}) {
        SCOPED_TRACE(change ? "with a change ahead in the walk" : "without changes");
        TEntityIterator it(marks, false);
        std::vector<std::string> rows(ids.size());
        std::vector<std::pair<size_t, std::unique_ptr<TEntity>>> kept;
        std::unique_ptr<TEntity> pending;
        size_t pendingAt = 0, k = 0;
        for (TEntity* raw = it.First(); raw; raw = it.Next(), ++k) {
            ASSERT_LT(k, ids.size());
            std::unique_ptr<TEntity> e(raw);
            EXPECT_EQ(e->StoredId(), ids[k]);
            if (pending) rows[pendingAt] = FullRowOf(*pending, false);
            pending.reset();
            if (change && k == 20) {
                std::unique_ptr<TEntity> ahead(marks->GetEntity(ids[23]));
                ahead->SetLabelStr("moved");
                ahead->SetOrientation(99);
                ahead->Save(true, false, true, true);
            }
            const TAsk ask = k < 10 ? (k % 2 ? aRestAfterTheNext : aRestAfterTheWalk) : TAsk(k % 4);
            switch (ask) {
                case aBoundsThenRest:
                    e->GetBoundsRect();
                    rows[k] = FullRowOf(*e, false);
                    break;
                case aLabelFirst: rows[k] = FullRowOf(*e, true); break;
                case aRestAfterTheNext:
                    e->GetBoundsRect();
                    pending = std::move(e);
                    pendingAt = k;
                    break;
                case aRestAfterTheWalk:
                    e->IsEmpty();
                    kept.emplace_back(k, std::move(e));
                    break;
            }
        }
        EXPECT_EQ(k, ids.size());
        if (pending) rows[pendingAt] = FullRowOf(*pending, false);
        for (auto& [at, e] : kept) rows[at] = FullRowOf(*e, false);
        std::vector<std::string> lone;
        for (int64_t id : ids) {
            std::unique_ptr<TEntity> e(marks->CreateEntity(std::string()));
            e->SetId(id);
            lone.push_back(FullRowOf(*e, false));
        }
        EXPECT_EQ(rows, lone);
        if (change) {
            EXPECT_NE(rows[23].find("|moved|99.0"), std::string::npos);
        }
    }
}

// An entity whose geometry came from a walk's scan keeps, and saves, the label, orientation and
// key of its row: a save of a changed geometry reads them first.
TEST_F(EntityIteratorTest, AnEntitySavedAfterItsGeometryKeepsTheRestOfItsRow) {
    TGeoFeature* marks = NewClass("Marks", {ft5Points});
    for (int i = 0; i < 6; ++i) {
        std::unique_ptr<TEntity> e(marks->CreateEntity("k" + std::to_string(i)));
        e->PointList()->PutXY(double(i), 1, 0);
        e->SetLabelStr("label " + std::to_string(i));
        e->SetOrientation(10.0 * (i + 1));
        e->Save(true, false, false, true);
    }
    TEntityIterator it(marks, false);
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
        const TDRect r = e->GetBoundsRect();
        auto* moved = new TSymbolCoordList(nullptr, 1e-6);
        moved->PutXY(r.Left + 100, r.Top, 0);
        e->ReplacePointList(moved);
        e->Save(true, false, true, true);
    }
    int n = 0;
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()), ++n) {
        EXPECT_EQ(e->GetKey(), "k" + std::to_string(n));
        EXPECT_EQ(e->GetLabelStr(), "label " + std::to_string(n));
        EXPECT_NEAR(e->GetOrientation(), 10.0 * (n + 1), 1e-9);
        EXPECT_EQ(e->GetBoundsRect().Left, n + 100);
    }
    EXPECT_EQ(n, 6);
}

}  // namespace
}  // namespace tarvik
