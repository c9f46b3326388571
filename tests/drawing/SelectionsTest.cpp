/*
 * Exercises a list of selected entities against a real project: its items, the entity set beside
 * them, the mirrored database rows and the change signal. The fixture saves five lines and shows
 * them through one display, and each test then builds its own lists on that project. Items can be
 * added through a display, a class or an entity alone, and the tests check that the item count,
 * set and signal agree after each step. The later tests cover the highlight, sub-selections,
 * lookups and copying.
 */
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "platform/rtl/Classes.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include "NotifyCounter.h"
#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using drawing_test::TNotifyCounter;
using enum TFeatureType5;

// A project with a class "Roads" of five saved lines (keys R1 .. R5) shown by one display.
class SelectionsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        FRoads = NewClass("Roads", {ft5Lines});
        // Keys count from 1 and FIds from 0, so key R1 belongs to FIds[0] and R4 to FIds[3].
        for (int i = 1; i <= 5; ++i)
            FIds.push_back(SaveLine(FRoads, {{0.0 + i, 0}, {10.0 + i, 5}}, "R" + std::to_string(i)));
        FView = Project->Views()->New("Overview");
        FDisplay = FView->Displays()->Add();
        // Description() puts this name in brackets after the id, so the text expected in the first
        // test changes with it.
        FDisplay->SetName("Roads display");
        FDisplay->SetFeature(FRoads);
    }
    void TearDown() override {
        FView = nullptr;
        TFeatureProjectTest::TearDown();
    }
    // Rows of the connection's own temporary current-selection table.
    int32_t MirrorRows() {
        // No row count can be -1, so a query that leaves n untouched is not mistaken for an empty
        // table.
        int32_t n = -1;
        EXPECT_TRUE(FRoads->ProjectDatabase()->SelectInt("SELECT COUNT(*) FROM currentselection", n));
        return n;
    }
    // An entity loaded by the test; the selections keep their own reference.
    TEntity* Load(int Index) {
        // Each call takes a new reference, even for an index loaded before, and stores it in its
        // own owner. The owners last as long as the fixture, so a returned pointer stays usable
        // for the whole test.
        FLoaded.emplace_back(FRoads->GetEntity(FIds.at(static_cast<size_t>(Index))));
        return FLoaded.back().Get();
    }
    // Every item's entity is in the set of its list.
    static void ExpectItemsInSet(TSelections& List) {
        for (int i = 0; i < List.Count(); ++i) {
            SCOPED_TRACE(i);
            // Entity() loads an item that was added by id, so after this check no item of the list
            // can be used to test late loading.
            EXPECT_TRUE(List.Entities().Contains(List.GetItem(i)->Entity()));
        }
    }

    // Frees the test's own references with Free, as holders of selected entities must.
    struct TOwned {
        explicit TOwned(TEntity* E) : Entity(E) {}
        // The vector moves its owners when it grows. Emptying the source keeps its destructor from
        // freeing the same reference a second time, and declaring this constructor also rules out
        // copies.
        TOwned(TOwned&& Other) noexcept : Entity(Other.Entity) { Other.Entity = nullptr; }
        ~TOwned() {
            if (Entity) Entity->Free();
        }
        TEntity* Get() const { return Entity; }
        TEntity* Entity;
    };

    TGeoFeature* FRoads = nullptr;
    std::vector<int64_t> FIds;
    TMapView* FView = nullptr;
    TDisplay* FDisplay = nullptr;
    std::vector<TOwned> FLoaded;
};

TEST_F(SelectionsTest, AddOverloadsKeepItemsSetAndMirrorInStep) {
    TSelections list(Project);
    list.SetDoUpdateDb(true);
    TNotifyCounter changes;
    list.SetOnChange(MakeMethod(&changes, &TNotifyCounter::Notify));

    // Items, InSet and Mirrored are totals after the step, not increments. Added is false when Add
    // must return null.
    struct TStep {
        const char* What;
        std::function<TSelection*()> Add;
        bool Added;
        int Items, InSet, Mirrored;
    };
    // The steps build on one list, so their order matters: "R4" is a duplicate only because the
    // feature and key step added it. Only new items added through a display reach the table, which
    // is why Mirrored stops at 2 while Items goes on to 5.
    const std::vector<TStep> steps = {
        {"display and entity: mirrored first", [&] { return list.Add(FDisplay, Load(0)); }, true, 1, 1, 1},
        {"the same entity again", [&] { return list.Add(FDisplay, Load(0)); }, false, 1, 1, 1},
        {"display and id: no entity loaded", [&] { return list.Add(FDisplay, FIds[1]); }, true, 2, 2, 2},
        {"the same id again", [&] { return list.Add(FDisplay, FIds[1]); }, false, 2, 2, 2},
        {"feature and id: not mirrored", [&] { return list.Add(FRoads, FIds[2]); }, true, 3, 3, 2},
        {"feature and key", [&] { return list.Add(static_cast<TCustomFeature*>(FRoads), std::string("R4")); }, true, 4,
         4, 2},
        {"display and key already present", [&] { return list.Add(FDisplay, std::string("R4")); }, false, 4, 4, 2},
        {"entity alone", [&] { return list.Add(Load(4)); }, true, 5, 5, 2},
        {"an unknown id", [&] { return list.Add(FRoads, int64_t{987654}); }, false, 5, 5, 2},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.What);
        // The difference is checked, so a refused duplicate or unknown id must raise no signal at
        // all.
        const int before = changes.Count;
        TSelection* item = s.Add();
        EXPECT_EQ(item != nullptr, s.Added);
        EXPECT_EQ(changes.Count, before + (s.Added ? 1 : 0));
        EXPECT_EQ(list.Count(), s.Items);
        EXPECT_EQ(list.Entities().Count(), s.InSet);
        EXPECT_EQ(MirrorRows(), s.Mirrored);
        ExpectItemsInSet(list);
    }
    // An item added by id loads its entity on first use, once; until then it has no description.
    TSelections fresh(Project);
    // A separate list is used because ExpectItemsInSet has already loaded the entities of the
    // first one.
    TSelection* byId = fresh.Add(FDisplay, FIds[1]);
    EXPECT_EQ(byId->LoadedEntity(), nullptr);
    EXPECT_EQ(byId->Description(), "");
    ASSERT_NE(byId->Entity(), nullptr);
    EXPECT_EQ(byId->Entity(), byId->Entity());
    EXPECT_EQ(byId->Description(), std::to_string(FIds[1]) + " (Roads display)");

    // Deleting takes the entity out of set, table and items.
    list.Delete(Load(1));
    // Five items become four. FIds[1] was one of the two mirrored entries, so one row is left.
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Entities().Count(), 4);
    EXPECT_EQ(MirrorRows(), 1);
    EXPECT_EQ(list.IndexOf(Load(1)), -1);

    // A list that is not the surface's own never writes the table.
    TSelections temporary(Project);
    // Adding through a display would write a row if this list had DoUpdateDb set. The count
    // staying at 1 shows that neither Add nor Clear touched the table.
    EXPECT_NE(temporary.Add(FDisplay, FIds[3]), nullptr);
    temporary.Clear();
    EXPECT_EQ(MirrorRows(), 1);

    changes.Count = 0;
    list.Clear();
    // Four items go in one signal, not one for each.
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(list.Entities().Count(), 0);
    EXPECT_EQ(MirrorRows(), 0);
}

TEST_F(SelectionsTest, ClearingBulkSelectionSignalsOnce) {
    TSelections list(Project);
    TNotifyCounter changes;
    list.SetOnChange(MakeMethod(&changes, &TNotifyCounter::Notify));
    for (int64_t id = 1; id <= 500; ++id) list.Entities().Add(FRoads, id);
    EXPECT_EQ(changes.Count, 0);  // the set alone raises nothing
    // The ids went straight into the set without list.Add, and that alone is enough for Clear to
    // signal. The second Clear finds nothing left and stays silent.
    list.Clear();
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(list.Entities().Count(), 0);
    list.Clear();
    EXPECT_EQ(changes.Count, 1);
}

// The highlight stays on its item when items before it go, and goes with it.
TEST_F(SelectionsTest, HighlightStaysOnItsItemWhenItemsGo) {
    TSelections list(Project);
    for (int i = 0; i < 4; ++i) list.Add(FDisplay, FIds[static_cast<size_t>(i)]);
    list.SetHighlighted(list.GetItem(2));
    // The highlighted item moves from index 2 to 1. A highlight kept as a bare index would now
    // name FIds[3].
    list.Remove(0);
    ASSERT_NE(list.Highlighted(), nullptr);
    EXPECT_EQ(list.Highlighted()->FeatureId(), FIds[2]);
    EXPECT_EQ(list.Entities().Count(), 3);
    list.Remove(2);  // after it: no move
    EXPECT_EQ(list.Highlighted()->FeatureId(), FIds[2]);
    // FIds[1] and FIds[2] are left, with the highlight at index 1, so removing it leaves one item
    // and no highlight.
    list.Remove(list.IndexOf(list.Highlighted()));
    EXPECT_EQ(list.Highlighted(), nullptr);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(SelectionsTest, ActivatingASubSelectionSwapsTheMainEntity) {
    TSelections list(Project);
    TSelection* item = list.Add(FDisplay, FIds[0]);
    ASSERT_NE(item, nullptr);
    TSelections* subs = item->SubSelections();
    EXPECT_EQ(subs->ParentSelection(), item);
    subs->Add(FDisplay, Load(1));
    // The cast picks the display overload. The null display differs from the item's own, which
    // makes the exchange of displays visible below.
    TSelection* second = subs->Add(static_cast<TDisplay*>(nullptr), Load(2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->ParentSelection(), item);

    TNotifyCounter changes;
    list.SetOnChange(MakeMethod(&changes, &TNotifyCounter::Notify));
    // The item and the sub-selection trade entity and display: the item takes FIds[2] and no
    // display, while the sub-selection takes FIds[0] and FDisplay. The outer list's set must
    // follow, gaining FIds[2] and losing FIds[0].
    second->Activate();
    EXPECT_EQ(changes.Count, 1);
    EXPECT_EQ(item->FeatureId(), FIds[2]);
    EXPECT_EQ(item->Entity()->GetId(), FIds[2]);
    EXPECT_EQ(item->Display(), nullptr);
    EXPECT_EQ(second->Display(), FDisplay);
    EXPECT_EQ(second->FeatureId(), FIds[0]);
    EXPECT_TRUE(list.Entities().Contains(FRoads, FIds[2]));
    EXPECT_FALSE(list.Entities().Contains(FRoads, FIds[0]));

    // A selection that is no sub-selection of the item changes nothing.
    TSelections other(Project);
    item->Activate(other.Add(Load(3)));
    EXPECT_EQ(item->FeatureId(), FIds[2]);
    EXPECT_EQ(changes.Count, 1);
}

TEST_F(SelectionsTest, LookupsKeyListsAndIds) {
    TSelections list(Project);
    list.Add(FDisplay, FIds[0]);
    TSelection* second = list.Add(FDisplay, FIds[1]);
    list.Add(FDisplay, FIds[2]);
    second->SubSelections()->Add(FDisplay, Load(3));

    // Found as a sub-selection only.
    EXPECT_EQ(list.IndexOf(Load(3)), -1);
    // IndexOf looks at the list's own items only, whereas Find and Contains also search their
    // sub-selections.
    EXPECT_EQ(list.Find(Load(3))->ParentSelection(), second);
    EXPECT_TRUE(list.Contains(Load(3)));
    EXPECT_EQ(list.Find(Load(4)), nullptr);

    TStringList ids;
    EXPECT_EQ(list.GetFeatureIds(ids, true, false), 3);
    // With several items the ids come last added first.
    EXPECT_EQ(ids.Strings(0), std::to_string(FIds[2]));
    EXPECT_EQ(ids.Strings(2), std::to_string(FIds[0]));
    EXPECT_EQ(ids.Objects(0), FRoads);
    EXPECT_EQ(list.GetFeatureIds(ids, true, true), 3);  // the first item has no sub-selections

    // Sorted, once each, with sub-selections only when asked.
    const std::string a = std::to_string(FIds[0]), b = std::to_string(FIds[1]), c = std::to_string(FIds[2]),
                      d = std::to_string(FIds[3]);
    // FIds[3] is only a sub-selection of the second item, so it appears just in the call that
    // passes true. The class can be given by pointer or by name, where "roads" matches "Roads",
    // and an unknown name yields an empty text.
    EXPECT_EQ(list.GetKeyList(FRoads, "FeatureId", false), a + "," + b + "," + c);
    EXPECT_EQ(list.GetKeyList("roads", "FeatureId", true), a + "," + b + "," + c + "," + d);
    EXPECT_EQ(list.GetKeyList("No such class", "FeatureId", true), "");

    // With one item its sub-selections follow.
    TSelections one(Project);
    TSelection* only = one.Add(FDisplay, FIds[0]);
    only->SubSelections()->Add(FDisplay, Load(1));
    only->SubSelections()->Add(FDisplay, Load(2));
    EXPECT_EQ(one.GetFeatureIds(ids, true, false), 3);
    EXPECT_EQ(ids.Strings(1), std::to_string(FIds[1]));
    // The string list is reused: this place held FIds[0] after the first call, so a call replaces
    // the old contents.
    EXPECT_EQ(ids.Strings(2), std::to_string(FIds[2]));

    // Without items the set speaks.
    TSelections bulk(Project);
    bulk.Entities().Add(FRoads, FIds[4]);
    EXPECT_EQ(bulk.GetFeatureIds(ids, false, false), 1);
    EXPECT_EQ(ids.Strings(0), std::to_string(FIds[4]));
    EXPECT_EQ(bulk.GetKeyList(FRoads, "FeatureId", false), std::to_string(FIds[4]));
}

TEST_F(SelectionsTest, AssignCopiesItemsNotBulkEntities) {
    TSelections source(Project);
    source.Add(FDisplay, FIds[0]);
    source.Add(FDisplay, Load(1));
    source.Entities().Add(FRoads, FIds[4]);
    TSelections copy(Project);
    copy.Add(FDisplay, FIds[3]);
    // The source's set holds three entities but only two have items, so the copy ends with two.
    // Its earlier FIds[3] is replaced, not kept.
    copy.Assign(source);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.Entities().Count(), 2);
    EXPECT_EQ(copy.GetItem(0)->FeatureId(), FIds[0]);
    // Copying loads nothing: an item not yet loaded stays so, and a loaded one shares the source's
    // entity.
    EXPECT_EQ(copy.GetItem(0)->LoadedEntity(), nullptr);
    EXPECT_EQ(copy.GetItem(1)->LoadedEntity(), source.GetItem(1)->LoadedEntity());
    EXPECT_EQ(copy.GetItem(1)->Display(), FDisplay);
}

}  // namespace
}  // namespace tarvik
