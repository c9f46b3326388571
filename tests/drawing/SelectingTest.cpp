// Selecting on a map: tagging by click, box, area, polygon and screen line, the tag list, and bulk
// selection by attribute and by location, on the map of selecting.sqlite (written by ogr2ogr:
// parcels, roads, wells, lakes, counties) seen 1 map unit per pixel. The geometric answers are
// checked against what GEOS answers for the same map (selecting-oracle.txt).
#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "geometry/LinesCoordList.h"
#include "geometry/WKB.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "DrawingTestSupport.h"
#include "NotifyCounter.h"
#include "ViewProjectFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using drawing_test::TNotifyCounter;

// Entities handed to a selection are let go of with Free: the selection may still hold them.
struct TFreeEntity {
    void operator()(TEntity* E) const { E->Free(); }
};
using TEntityPtr = std::unique_ptr<TEntity, TFreeEntity>;

// The answers of GEOS for the named cases.
const std::map<std::string, std::string>& Oracle() {
    static const std::map<std::string, std::string> answers = [] {
        std::map<std::string, std::string> m;
        std::ifstream in(drawing_test::DrawingFixture("selecting-oracle.txt"));
        std::string line;
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos) m[line.substr(0, tab)] = line.substr(tab + 1);
        }
        return m;
    }();
    return answers;
}

std::string Expected(const std::string& Case) {
    auto it = Oracle().find(Case);
    EXPECT_NE(it, Oracle().end()) << Case;
    return it == Oracle().end() ? std::string() : it->second;
}

// Sorted, comma separated, as the oracle writes them.
std::string Joined(std::vector<std::string> Keys) {
    std::sort(Keys.begin(), Keys.end());
    std::string s;
    for (const std::string& k : Keys) s += (s.empty() ? "" : ",") + k;
    return s;
}

std::string KeysOf(TEntities& Set) {
    std::vector<std::string> keys;
    for (TEntity* e = Set.First(); e; e = Set.Next()) {
        keys.push_back(e->GetKey());
        e->Free();
    }
    return Joined(keys);
}

std::string ItemKeysOf(TSelections& List) {
    std::vector<std::string> keys;
    for (int i = 0; i < List.Count(); ++i)
        if (TEntity* e = List.GetItem(i)->Entity()) keys.push_back(e->GetKey());
    return Joined(keys);
}

// The five layers shown on a 1400 x 1400 pixel screen page over -200..1200 map units.
class SelectingTest : public drawing_test::TViewProjectTest {
protected:
    SelectingTest() : TViewProjectTest(TDRect(-200, -200, 1200, 1200)) {}
    void SetUp() override {
        TViewProjectTest::SetUp();
        Target->SetActiveView(View);
        Target->SetOnDoRepaint(MakeMethod(&Repaints, &TNotifyCounter::Notify));
        Counties = Load("counties", {TFeatureType5::ft5Polygons});
        Lakes = Load("lakes", {TFeatureType5::ft5Polygons});
        Parcels = Load("parcels", {TFeatureType5::ft5Polygons});
        Roads = Load("roads", {TFeatureType5::ft5Lines});
        Wells = Load("wells", {TFeatureType5::ft5Points});
    }
    void TearDown() override {
        SetBusyHandler(nullptr);
        ProgressTimer().PosChanged = TNotifyEvent();
        TViewProjectTest::TearDown();
    }

    // A class named Layer with the rows of that table of the fixture, indexed and shown.
    TGeoFeature* Load(const std::string& Layer, TFeatureTypes5 Kind) {
        TGeoFeature* f = NewClass(Layer, Kind);
        std::istringstream rows(sqlite_test::Shell(drawing_test::DrawingFixture("selecting.sqlite"),
                                                   "SELECT key, geom FROM " + Layer + " ORDER BY ogc_fid;"));
        std::string row;
        while (std::getline(rows, row)) {
            const size_t bar = row.find('|');
            std::unique_ptr<TEntity> e(f->CreateEntity(row.substr(0, bar)));
            TWKBFeature wkb;
            wkb.LoadFromWKT(row.substr(bar + 1));
            e->PointList()->LoadFromWKB(wkb);
            e->Save(true, false, false, true);
            Ids[row.substr(0, bar)] = e->GetId();
        }
        IndexSaved(f);
        Displays[Layer] = Show(f);
        return f;
    }
    // The entity with Key (the caller frees it).
    TEntity* Entity(TGeoFeature* f, const std::string& Key) { return f->GetEntity(Ids.at(Key)); }
    // Puts the entities with Keys into the selection's set alone.
    void SelectSet(TGeoFeature* f, const std::vector<std::string>& Keys) {
        for (const std::string& k : Keys) Target->Selections().Entities().Add(f, Ids.at(k));
    }
    std::string Selected() { return KeysOf(Target->Selections().Entities()); }
    void SetSelectPoly(const std::vector<TDPoint>& Points) {
        TLinesCoordList& poly = Target->SelectPoly();
        poly.Clear();
        poly.BeginPart();
        for (const TDPoint& p : Points) poly.PutXY(p.X, p.Y, 0);
        poly.EndPart();
    }

    TNotifyCounter Repaints;
    std::map<std::string, int64_t> Ids;
    std::map<std::string, TDisplay*> Displays;
    TGeoFeature *Counties = nullptr, *Lakes = nullptr, *Parcels = nullptr, *Roads = nullptr, *Wells = nullptr;
};

// ---------------------------------------------------------------------------------------------
// tagging on the map

TEST_F(SelectingTest, ClickPicksTheTopEntityAndTagsItOnce) {
    EXPECT_TRUE(Target->TagAt(TDPoint{151, 151}, 0, false));
    EXPECT_EQ(Repaints.Count, 1);
    TSelections& sel = Target->Selections();
    ASSERT_EQ(sel.Count(), 1);
    EXPECT_EQ(sel.GetItem(0)->Entity()->GetKey(), "W1");
    EXPECT_EQ(ItemKeysOf(*sel.GetItem(0)->SubSelections()), "Hill,North");
    ASSERT_EQ(Target->Tags().Count(), 1);
    // The tag sits on the well, not where the click was.
    EXPECT_DOUBLE_EQ(Target->Tags().GetItem(0)->X(), 150);
    EXPECT_DOUBLE_EQ(Target->Tags().GetItem(0)->Y(), 150);
    // The display's tag text: the layer, then the key.
    EXPECT_EQ(Target->Tags().GetItem(0)->Text(), "wells\r\nW1");

    EXPECT_FALSE(Target->TagAt(TDPoint{151, 151}, 0, true)) << "already selected";
    EXPECT_EQ(Repaints.Count, 1);
    EXPECT_EQ(Target->Tags().Count(), 1);

    // A click with Add false on an empty spot clears tags and selection.
    EXPECT_TRUE(Target->TagAt(TDPoint{1150, 1150}, 0, false));
    EXPECT_EQ(sel.Count(), 0);
    EXPECT_EQ(Target->Tags().Count(), 0);
    EXPECT_EQ(Repaints.Count, 2);
    EXPECT_FALSE(Target->TagAt(TDPoint{1150, 1150}, 0, false)) << "nothing to clear";
}

// A box touching features that are selected but have no tag (their tags cleared, as a script's
// ClearTags does): each gets its tag, once however often it is boxed again, and the answer
// asks for the repaint that shows them, since the selection itself did not change. The tags
// drawn are then the selection's, one each.
TEST_F(SelectingTest, ATouchingBoxTagsSelectedFeaturesOnceAndRepaints) {
    const TDRect box(146, 146, 156, 156);
    ASSERT_TRUE(Target->TagAt(box, 0, false));
    TSelections& sel = Target->Selections();
    ASSERT_GT(sel.Count(), 0);
    const int selected = sel.Count();
    Target->Tags().Clear();
    const auto tagsOf = [this](TSelection* Item) {
        int n = 0;
        for (int i = 0; i < Target->Tags().Count(); ++i) n += Target->Tags().GetItem(i)->Selection() == Item;
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Repaints.Count = 0;
        EXPECT_EQ(Target->TagAt(box, 0, true), round == 0);
        EXPECT_EQ(Repaints.Count, round == 0 ? 1 : 0);
        EXPECT_EQ(sel.Count(), selected);
        for (int i = 0; i < sel.Count(); ++i) EXPECT_EQ(tagsOf(sel.GetItem(i)), 1) << i;
    }
}

TEST_F(SelectingTest, BoxTouchingAgainstBoxInside) {
    struct Case {
        const char* Name;
        TDRect Box;
    };
    for (const Case& c : {Case{"box A", TDRect(50, 380, 260, 520)}, Case{"box B", TDRect(90, 90, 460, 420)}}) {
        SCOPED_TRACE(c.Name);
        Repaints.Count = 0;
        EXPECT_TRUE(Target->TagAt(c.Box, 0, false));
        EXPECT_EQ(Selected(), Expected(std::string(c.Name) + " touching"));
        EXPECT_EQ(Target->Tags().Count() > 0, true);
        EXPECT_TRUE(Target->TagIn(c.Box, 0, false));
        EXPECT_EQ(Selected(), Expected(std::string(c.Name) + " inside"));
        EXPECT_EQ(Target->Selections().Count(), Target->Selections().Entities().Count());
        EXPECT_EQ(Repaints.Count, 2) << "one repaint per operation";
        EXPECT_FALSE(Target->TagIn(c.Box, 0, true)) << "nothing new";
    }
}

// A box selection writes the connection's current-selection table in one go; the table must
// hold what the same entities added one by one (each row on its own) leave in it.
TEST_F(SelectingTest, BoxSelectionMirrorsTheSameRowsAsSingleAdditions) {
    TTarvikSQLite* db = Roads->ProjectDatabase();
    ASSERT_NE(db, nullptr);
    auto rows = [db] {
        std::vector<std::pair<int64_t, int64_t>> list;
        auto c = db->GetCursor("SELECT FeatureId, FeatureClassId FROM currentselection ORDER BY FeatureId");
        while (c->Fetch()) list.emplace_back(c->GetInt64(0), c->GetInt64(1));
        return list;
    };
    // Box B, then box A added to it: several classes, and ids already present.
    ASSERT_TRUE(Target->TagIn(TDRect(90, 90, 460, 420), 0, false));
    ASSERT_TRUE(Target->TagIn(TDRect(50, 380, 260, 520), 0, true));
    const auto batched = rows();
    ASSERT_FALSE(batched.empty());
    EXPECT_FALSE(db->InTransaction()) << "the batch is committed";

    std::vector<std::pair<TDisplay*, int64_t>> items;
    for (int i = 0; i < Target->Selections().Count(); ++i) {
        TSelection* item = Target->Selections().GetItem(i);
        items.emplace_back(item->Display(), item->FeatureId());
    }
    EXPECT_EQ(batched.size(), items.size());
    Target->Selections().Clear();
    EXPECT_TRUE(rows().empty());
    for (const auto& [display, id] : items) Target->Selections().Add(display, id);
    EXPECT_EQ(rows(), batched);
}

TEST_F(SelectingTest, AreaPolygonAndScreenLine) {
    // Inside the lake Big: its wells, not the lake.
    EXPECT_TRUE(Target->TagInEntity(TDPoint{650, 900}, false, false, 0));
    EXPECT_EQ(Selected(), Expected("inside Big"));
    EXPECT_EQ(Target->Tags().Count(), 2);

    SetSelectPoly({{120, 120}, {480, 120}, {480, 380}, {120, 380}});
    EXPECT_TRUE(Target->TagInPoly(false, false));
    EXPECT_EQ(Selected(), Expected("poly inside"));
    EXPECT_TRUE(Target->TagInPoly(true, false));
    EXPECT_EQ(Selected(), Expected("poly crossing"));

    SetSelectPoly({{50, 450}, {50, 550}, {650, 550}});
    EXPECT_TRUE(Target->TagScreenline(false));
    EXPECT_EQ(Selected(), Expected("screen line"));

    // Too few points: nothing is added; only a clearing counts.
    SetSelectPoly({{120, 120}, {480, 120}});
    const int repaints = Repaints.Count;
    EXPECT_FALSE(Target->TagInPoly(false, true));
    EXPECT_EQ(Selected(), Expected("screen line"));
    EXPECT_EQ(Repaints.Count, repaints);
    EXPECT_TRUE(Target->TagInPoly(false, false));
    EXPECT_EQ(Selected(), "");
}

TEST_F(SelectingTest, EachUntagFormShrinksTheSelection) {
    ASSERT_TRUE(Target->TagIn(TDRect(0, 0, 1000, 1000), 0, false));
    const int32_t all = Target->Selections().Entities().Count();
    ASSERT_EQ(all, 28);
    struct Step {
        const char* Name;
        std::function<bool()> Untag;
        const char* Gone;  // one entity the step removes
    };
    const std::vector<Step> steps = {
        {"click", [&] { return Target->UnTagAt(TDPoint{151, 151}, 0); }, "W1"},
        {"box touching", [&] { return Target->UnTagAt(TDPoint{800, 300}, 120, 20); }, "W3"},
        {"box inside", [&] { return Target->UnTagIn(TDRect(330, 190, 450, 260), 0); }, "L60"},
        {"inside area", [&] { return Target->UntagInEntity(TDPoint{650, 900}, false, 0); }, "W5"},
        {"polygon",
         [&] {
             SetSelectPoly({{350, 290}, {470, 290}, {470, 350}, {350, 350}});
             return Target->UntagInPoly(false);
         },
         "L40"},
        {"screen line",
         [&] {
             SetSelectPoly({{550, 450}, {550, 650}});
             return Target->UntagScreenline();
         },
         "P6"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        const int32_t before = Target->Selections().Entities().Count();
        const int repaints = Repaints.Count;
        EXPECT_TRUE(s.Untag());
        EXPECT_LT(Target->Selections().Entities().Count(), before);
        EXPECT_EQ(Selected().find(s.Gone), std::string::npos);
        EXPECT_EQ(Target->Tags().FindText(s.Gone), nullptr);
        EXPECT_EQ(Repaints.Count, repaints + 1);
        EXPECT_FALSE(s.Untag()) << "nothing left to remove there";
    }
}

TEST_F(SelectingTest, TagEntityByKey) {
    EXPECT_TRUE(Target->TagEntity(Displays["parcels"], "P3", false));
    EXPECT_EQ(Selected(), "P3");
    EXPECT_EQ(Target->Tags().Count(), 1);
    EXPECT_FALSE(Target->TagEntity(Displays["parcels"], "P3", true));
    EXPECT_FALSE(Target->TagEntity(Displays["parcels"], "none", true));
    EXPECT_EQ(Repaints.Count, 1);
}

TEST_F(SelectingTest, WholeLayersWithoutTags) {
    Target->SelectAll(Displays["wells"]);
    Target->SelectAll(Parcels);
    EXPECT_EQ(Target->Selections().Entities().Count(), 6 + 15);
    EXPECT_EQ(Target->Selections().Count(), 6 + 15);
    EXPECT_EQ(Target->Tags().Count(), 0);
    Target->UnselectAll(Displays["parcels"]);
    EXPECT_EQ(Selected(), "W1,W2,W3,W4,W5,W6");
    Target->UnselectAll(Wells);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Target->Selections().Count(), 0);
}

// ---------------------------------------------------------------------------------------------
// the tag list

TEST_F(SelectingTest, TagsOfSelectionsPointsAndCrossings) {
    TTags& tags = Target->Tags();
    // A line of three parts: three tags sharing one selection, alive while one tag is.
    TEntityPtr line(Roads->CreateEntity(""));
    auto* parts = static_cast<TLinesCoordList*>(line->PointList());
    for (double y : {10.0, 20.0, 30.0}) {
        parts->BeginPart();
        parts->PutXY(0, y, 0);
        parts->PutXY(40, y, 0);
        parts->EndPart();
    }
    TTag* last = tags.AddEntity(static_cast<TDisplay*>(nullptr), line.get());
    ASSERT_EQ(tags.Count(), 3);
    TSelection* shared = last->Selection();
    EXPECT_EQ(tags.GetItem(0)->Selection(), shared);
    EXPECT_EQ(tags.GetItem(1)->Selection(), shared);
    tags.GetItem(0)->Free();
    tags.GetItem(0)->Free();
    ASSERT_EQ(tags.Count(), 1);
    EXPECT_EQ(tags.GetItem(0)->Selection()->Entity(), line.get());
    // Neither tag text nor key: the id.
    EXPECT_EQ(tags.GetItem(0)->Text(), std::to_string(line->GetId()));

    // Tolerance 0 finds the exact point only.
    tags.AddTag("free", 10, 20);
    EXPECT_NE(tags.FindCoord(TDPoint{10, 20}, 0), nullptr);
    EXPECT_EQ(tags.FindCoord(TDPoint{10.001, 20}, 0), nullptr);
    EXPECT_EQ(tags.FindText("FREE"), tags.FindCoord(TDPoint{10, 20}, 0));

    // Two roads crossing twice: two crossing tags, and none on a second run.
    tags.AddIntersectionKeys(Displays["roads"], Displays["roads"], "K1", "K2", 1);
    std::vector<std::string> crossings;
    for (int i = 0; i < tags.Count(); ++i)
        if (tags.GetItem(i)->Text() == "K1 & K2") {
            std::ostringstream at;
            at << tags.GetItem(i)->X() << " " << tags.GetItem(i)->Y();
            crossings.push_back(at.str());
        }
    EXPECT_EQ(Joined(crossings), Expected("K1 x K2"));
    const int count = tags.Count();
    tags.AddIntersectionKeys(Displays["roads"], Displays["roads"], "K1", "K2", 1);
    EXPECT_EQ(tags.Count(), count);

    tags.RemoveNonEntityTags();
    ASSERT_EQ(tags.Count(), 1);
    EXPECT_NE(tags.GetItem(0)->Selection(), nullptr);

    // Dirty discards the saved background when it becomes set, not again while it stays set.
    TTag* tag = tags.GetItem(0);
    tag->SaveRect.Right = 5;
    tags.SetDirty(true);
    EXPECT_EQ(tag->SaveRect.Right, 0);
    tag->SaveRect.Right = 5;
    tags.SetDirty(true);
    EXPECT_EQ(tag->SaveRect.Right, 5);
    tags.SetDirty(false);
    EXPECT_EQ(tag->SaveRect.Right, 5);
}

// ---------------------------------------------------------------------------------------------
// attribute selection

class AttributeSelectTest : public SelectingTest {
protected:
    void SetUp() override {
        SelectingTest::SetUp();
        Sql("CREATE TABLE \"owner list\" (FeatureId INTEGER, Owner TEXT);"
            "INSERT INTO \"owner list\" VALUES (" + std::to_string(Ids["P1"]) + ", 'Ann'), (" +
            std::to_string(Ids["P2"]) + ", 'Ann'), (" + std::to_string(Ids["P4"]) + ", 'Ann'), (" +
            std::to_string(Ids["P5"]) + ", 'Bob');"
            + CyRows() +
            "CREATE TABLE parcel_keys (ParcelKey TEXT); INSERT INTO parcel_keys VALUES ('P7'), ('P8');");
        Owners = Parcels->DetailTables()->New("Owners");
        Owners->SetTableName("owner list");
        Owners->SetIndexFieldNames("FeatureId");
        Owners->SetMasterFields("FeatureId");
    }
    // Twelve rows of one owner: the progress timer takes its first breath at the tenth.
    std::string CyRows() {
        std::string sql;
        for (int i = 1; i <= 12; ++i)
            sql += "INSERT INTO \"owner list\" VALUES (" + std::to_string(Ids["P" + std::to_string(i)]) + ", 'Cy');";
        return sql;
    }
    // P1, P2 and P3 selected as items.
    void SelectThree() {
        Target->Selections().Clear();
        for (const char* k : {"P1", "P2", "P3"}) {
            TEntityPtr e(Entity(Parcels, k));
            Target->Selections().Add(Displays["parcels"], e.get());
        }
    }
    TMapTable* Owners = nullptr;
};

TEST_F(AttributeSelectTest, WhereUnderEachOperator) {
    struct Case {
        TSelectionOperator Op;
        const char* Set;
        const char* Items;  // what the panels list afterwards
    };
    // What the condition finds gets items; what refining or excluding drops loses its item.
    for (const Case& c : {Case{TSelectionOperator::soNew, "P1,P2,P4", "P1,P2,P4"},
                          Case{TSelectionOperator::soAdd, "P1,P2,P3,P4", "P1,P2,P3,P4"},
                          Case{TSelectionOperator::soRefine, "P1,P2", "P1,P2"},
                          Case{TSelectionOperator::soExclude, "P3", "P3"}}) {
        SCOPED_TRACE(c.Set);
        SelectThree();
        TNotifyCounter changes;
        Target->Selections().SetOnChange(MakeMethod(&changes, &TNotifyCounter::Notify));
        EXPECT_TRUE(Target->Selections().AttributeSelect(Owners, "Owner = 'Ann'", c.Op));
        EXPECT_EQ(Selected(), c.Set);
        EXPECT_EQ(ItemKeysOf(Target->Selections()), c.Items);
        EXPECT_EQ(changes.Count, 1);
        EXPECT_EQ(Target->Selections().UpdateCount(), 0);
        // The counter goes with this round; the next round's clear must not reach it.
        Target->Selections().SetOnChange({});
    }
}

TEST_F(AttributeSelectTest, AllRecordsAndResultSetForms) {
    // A table linked to the parcels by their keys: every row's parcel.
    TMapTable* keys = Project->MasterTables()->New("Keys");
    keys->SetTableName("parcel_keys");
    keys->SetIndexFieldNames("ParcelKey");
    keys->SetLinkedFeature(Parcels);
    keys->SetKeyField("ParcelKey");
    EXPECT_TRUE(Target->Selections().AttributeSelect(keys, TSelectionOperator::soNew));
    EXPECT_EQ(Selected(), "P7,P8");
    EXPECT_EQ(Target->Selections().Count(), 0) << "the set alone";

    // The rows of a result set, each as an item.
    TMapDatabase* db = Project->ProjectDB();
    db->Connect();
    std::unique_ptr<TSQLResult> res =
        db->SQLConnection()->GetSQLResult("SELECT FeatureId FROM \"owner list\" WHERE Owner = 'Bob'", -1);
    EXPECT_TRUE(Target->Selections().AttributeSelect(Owners, res.get(), TSelectionOperator::soAdd));
    EXPECT_EQ(Selected(), "P5,P7,P8");
    EXPECT_EQ(ItemKeysOf(Target->Selections()), "P5");

    // The display link sets the view and the class; another class drops it.
    TMapTable* linked = Project->MasterTables()->New("Linked");
    linked->SetLinkedDisplay(Displays["wells"]);
    EXPECT_EQ(linked->LinkedView(), View);
    EXPECT_EQ(linked->LinkedFeature(), Wells);
    EXPECT_EQ(linked->LinkedDisplay(), Displays["wells"]);
    linked->SetLinkedFeature(Roads);
    EXPECT_EQ(linked->LinkedDisplay(), nullptr);
}

TEST_F(AttributeSelectTest, WhereTextOnlyReads) {
    SelectThree();
    for (const char* where : {"Owner = 'Ann'; DELETE FROM \"owner list\"", "NoSuchColumn = 1",
                              "Owner = 'Ann' -- and more"}) {
        SCOPED_TRACE(where);
        EXPECT_ANY_THROW(Target->Selections().AttributeSelect(Owners, where, TSelectionOperator::soNew));
        EXPECT_EQ(Selected(), "P1,P2,P3");
        EXPECT_EQ(Target->Selections().UpdateCount(), 0);
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM \"owner list\";"), "16\n");
}

// The progress pump: Escape keeps what was found, a nested call is refused, an error leaves the
// selection as it was.
TEST_F(AttributeSelectTest, WhatThePumpMayDo) {
    SelectThree();
    bool nestedAnswer = true, nestedTag = true;
    struct THook {
        std::function<void()> Run;
        void PosChanged(TObject*) {
            if (Run) Run();
        }
    } hook;
    ProgressTimer().PosChanged = MakeMethod(&hook, &THook::PosChanged);
    hook.Run = [&] {
        if (!ProgressTimer().Started()) return;
        nestedAnswer = Target->Selections().AttributeSelect(Owners, "Owner = 'Bob'", TSelectionOperator::soNew);
        nestedTag = Target->TagAt(TDPoint{151, 151}, 0, false);
        ProgressTimer().SetEscape(true);
    };
    EXPECT_TRUE(Target->Selections().AttributeSelect(Owners, "Owner = 'Cy'", TSelectionOperator::soNew));
    EXPECT_FALSE(nestedAnswer);
    EXPECT_FALSE(nestedTag);
    // The timer breathes (and so takes Escape) within ten steps.
    EXPECT_GE(Target->Selections().Entities().Count(), 1);
    EXPECT_LE(Target->Selections().Entities().Count(), 10) << "the walk stopped at the breath";

    SelectThree();
    bool thrown = false;
    hook.Run = [&] {
        if (!ProgressTimer().Started() || thrown) return;
        thrown = true;
        throw Exception("interrupted");
    };
    EXPECT_ANY_THROW(Target->Selections().AttributeSelect(Owners, "Owner = 'Cy'", TSelectionOperator::soNew));
    EXPECT_TRUE(thrown);
    EXPECT_EQ(Selected(), "P1,P2,P3");
    EXPECT_EQ(Target->Selections().UpdateCount(), 0);
    EXPECT_FALSE(Target->Selections().Busy());
    ProgressTimer().PosChanged = TNotifyEvent();
}

// ---------------------------------------------------------------------------------------------
// selection by location

TEST_F(SelectingTest, ProximityAgainstGeos) {
    struct Case {
        double Buffer;
        bool Outside;
        const char* Oracle;
    };
    for (const Case& c : {Case{0, false, "near K1"}, Case{0, true, "outside K1"}, Case{210, false, "near K1 210"}}) {
        SCOPED_TRACE(c.Oracle);
        Target->Selections().Clear();
        SelectSet(Roads, {"K1"});
        // Near: any point near; outside: not near at all.
        EXPECT_TRUE(Target->Selections().ProximitySelect({Parcels}, c.Buffer, c.Outside, c.Outside,
                                                         TSelectionOperator::soNew));
        EXPECT_EQ(Selected(), Expected(c.Oracle));
    }
}

TEST_F(SelectingTest, ContainmentAgainstGeos) {
    struct Case {
        const char* Selected;
        TGeoFeature* Of;
        bool ContainedBy, Partial;
        int Percentage;
        TContainedByMode Mode;
        const char* Oracle;
    };
    const std::vector<Case> cases = {
        {"Hill", Wells, false, false, 0, TContainedByMode::cbAll, "wells in Hill"},
        {"Hill", Lakes, false, true, 50, TContainedByMode::cbAll, "lakes half in Hill"},
        {"Hill", Lakes, false, true, 0, TContainedByMode::cbAll, "lakes touching Hill"},
        {"W1", Counties, true, false, 0, TContainedByMode::cbAll, "counties of W1"},
        {"W1", Counties, true, false, 0, TContainedByMode::cbSmallest, "smallest county of W1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Oracle);
        Target->Selections().Clear();
        SelectSet(c.ContainedBy ? Wells : Counties, {c.Selected});
        EXPECT_TRUE(Target->Selections().ContainmentSelect({c.Of}, 0, c.ContainedBy, false, c.Partial, c.Percentage,
                                                           c.Mode, TSelectionOperator::soNew));
        EXPECT_EQ(Selected(), Expected(c.Oracle));
    }
}

TEST_F(SelectingTest, InvertGivesEachOtherEntityAnItem) {
    SelectSet(Wells, {"W1", "W2"});
    Target->Selections().Invert();
    EXPECT_EQ(Selected(), "W3,W4,W5,W6");
    EXPECT_EQ(ItemKeysOf(Target->Selections()), "W3,W4,W5,W6");
}

// Aborting through the busy handler keeps what was found up to then.
TEST_F(SelectingTest, AbortKeepsWhatWasFound) {
    struct TAbortAfterFirst : public TBusyHandler {
        using TBusyHandler::Chat;
        void Chat(const std::string& msg, TMessageType msgType) override {
            if (msg.rfind("Selected ", 0) == 0) Aborted = true;
            TBusyHandler::Chat(msg, msgType);
        }
    } busy;
    SetBusyHandler(&busy);
    SelectSet(Roads, {"K1", "K2"});
    EXPECT_TRUE(Target->Selections().ProximitySelect({Parcels}, 0, false, false, TSelectionOperator::soNew));
    EXPECT_EQ(Selected(), Expected("near K1"));
}

}  // namespace
}  // namespace tarvik
