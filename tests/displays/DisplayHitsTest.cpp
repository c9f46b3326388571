// What a click on a display picks (the pick box, the drawn width, members from the top down,
// edges only, editable only, containment), key lookups, and the key-ordered walk over the
// features of displays.
#include "symbology/Display.h"

#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/EntityHandles.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/WKB.h"
#include "layout/Page.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "storage/RTreeEntity.h"
#include "support/ScratchFolder.h"
#include "symbology/DisplayEntityIterator.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include "DisplayTestSupport.h"
#include "../features/OlderStoreSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using namespace displays_test;

// The ids Selections holds, in item order.
std::vector<int64_t> SelectedIds(TSelections& Selections) {
    // Item order is what the tests compare: displays are asked from the top down, so the topmost
    // hit is expected first.
    std::vector<int64_t> ids;
    for (int i = 0; i < Selections.Count(); ++i) ids.push_back(Selections.GetItem(i)->FeatureId());
    return ids;
}

// A view 400 x 400 pixels over the map square (0, 0) - (400, 400) with a group display of
// parcels (an area, id 1) and wells (a point 2 pixels right of the parcel's centre, id 2; drawn
// last, so on top), and a display of roads (a line along y = 300, id 3) drawn 6 pixels wide.
class DisplayHitTest : public ::testing::Test {
protected:
    void SetUp() override {
        Target.SetPage(&Page);
        Target.SetPiWidth(400);
        Target.SetPiHeight(400);
        Target.SetProject(T.P);
        Target.SetLimitVisibleRect(false);
        Target.SetVisibleRect(TDRect(0, 0, 400, 400));
        ASSERT_GT(Target.XScaleFactor(), 0);
        // Map units per pixel. Taking it from the target's own factor lets the tests state
        // distances in pixels without relying on a scale of exactly one.
        Px = 1 / Target.XScaleFactor();

        // One style serves all three displays: the pen, the fill and the symbol cover the line,
        // area and point classes.
        Style = T.Styles().New("Hits");
        auto* pen = static_cast<TPen*>(Style->StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetWidth(6);
        // With the width in pixels the road's half width stays 3 pixels at whatever scale the
        // target ends up with, and the pick distances below count on that.
        pen->SetWidthUnitsName("px");
        Style->StyleElements()->Add(TStyleElementType::etFill);
        Style->StyleElements()->Add(TStyleElementType::etSymbol);

        Parcels = IndexedClass("Parcels", TFeatureType::ftArea, 1, "POLYGON((100 100,200 100,200 200,100 200,100 100))");
        // The point lies 2 pixels beside (150, 150), so a click there does not meet it exactly and
        // finds it only through the tolerance.
        Wells = IndexedClass("Wells", TFeatureType::ftSymbol, 2, "POINT(" + std::to_string(150 + 2 * Px) + " 150)");
        Roads = IndexedClass("Roads", TFeatureType::ftLines, 3, "LINESTRING(0 300,400 300)");

        // The order of creation is the drawing order: parcels, then wells inside the group, then
        // the roads display after the group. The expected id lists depend on it.
        Group = T.Displays().Add();
        Group->SetName("Group");
        Group->SetIsGroup(true);
        ParcelDisplay = Member(Group, Parcels);
        WellDisplay = Member(Group, Wells);
        RoadDisplay = T.Displays().New("Roads", Roads, Style);
    }
    void TearDown() override {
        // The classes hold plain pointers to the trees, and the trees to the page files. So the
        // classes are detached first, then the trees go, then the files under them.
        for (TGeoFeature* f : {Parcels, Wells, Roads}) f->SetRTree(nullptr);
        FTrees.clear();
        FPages.clear();
    }

    // Makes a class whose single entity is put into a spatial index of its own. Nothing is saved
    // to the class here, so the picks rest on the index entry. The same number serves as class id
    // and feature id.
    TGeoFeature* IndexedClass(const std::string& Name, TFeatureType Kind, int64_t Id, const std::string& Wkt) {
        TGeoFeature* f = T.NewClass(Name, Kind);
        FPages.push_back(TPageFile::CreateTmp(FDir + "/" + Name, 65536));
        // The tree keeps the raw pointer of the page file. That pointer stays valid when FPages
        // grows, because the vector moves only the unique_ptr and not the file object.
        FTrees.push_back(std::make_unique<TRTree>(FPages.back().get(), 1));
        f->SetFeatureClassId(int32_t(Id));
        TWKBFeature wkb;
        wkb.LoadFromWKT(Wkt);
        // WKT text carries no id, so it is set by hand, before the index entry is built from the
        // feature.
        wkb.FeatureId = Id;
        TREntity e;
        e.FromWKB(wkb, f->IndexAccuracy());
        FTrees.back()->Insert(e);
        f->SetRTree(FTrees.back().get());
        return f;
    }
    TDisplay* Member(TDisplay* Parent, TGeoFeature* Feature) {
        TDisplay* d = Parent->ChildDisplays()->New(Feature->GetName(), Feature, Style);
        return d;
    }
    // Gathers the hits of the top-level displays from the last one, drawn on top, down to the
    // first; a group adds its members in the same top-down order. A Buffer of 0 means the standard
    // pick box plus the drawn width, while a positive one is taken alone.
    std::vector<int64_t> At(const TDPoint& P, double Buffer, bool EdgesOnly = false, bool EditableOnly = false) {
        TSelections found(T.P);
        for (int i = T.Displays().Count() - 1; i >= 0; --i)
            T.Displays().GetItem(i)->GetEntitiesAt(Context(), P, Buffer, EdgesOnly, EditableOnly, &found);
        return SelectedIds(found);
    }

    TDisplayProject T;
    TPage Page;
    TDrawTarget Target;
    // What the displays see of the target.
    TDrawContextOf Context() const { return TDrawContextOf(&Target); }
    double Px = 1;
    TNewStyle* Style = nullptr;
    TGeoFeature *Parcels = nullptr, *Wells = nullptr, *Roads = nullptr;
    TDisplay *Group = nullptr, *ParcelDisplay = nullptr, *WellDisplay = nullptr, *RoadDisplay = nullptr;
    TScratchFolder FScratch{"display-hits"};
    // Initialised from FScratch, so it has to stay declared after it.
    std::string FDir = FScratch.Dir();
    // Declared before FTrees, so the trees are destroyed before the files they work on.
    std::vector<std::unique_ptr<TPageFile>> FPages;
    std::vector<std::unique_ptr<TRTree>> FTrees;
};

// A road click at 7 pixels is still a hit, since 3 + 4 = 7 and the limit itself counts; 8 is
// beyond it. With an explicit buffer of 3 the half width is not added, so a click 5 pixels away
// misses.
TEST_F(DisplayHitTest, PickBoxAndDrawnWidth) {
    struct TCase {
        const char* What;
        // On the road, Y and Buffer are pixels off the road's axis; elsewhere map units.
        bool OnRoad;
        // X is in map units in both kinds of case; only Y and Buffer change their meaning with
        // OnRoad.
        double X, Y, Buffer;
        bool EdgesOnly;
        std::vector<int64_t> Ids;
    };
    // The pick box is 4 pixels each way, the road's half drawn width 3 pixels.
    const std::vector<TCase> cases = {
        {"well at 2 px and the area under the click, top member first", false, 150, 150, 0, false, {2, 1}},
        {"edges only: the area's inside does not count", false, 150, 150, 0, true, {2}},
        {"nothing under the click", false, 50, 50, 0, false, {}},
        {"road hit at 7 px: half width 3 plus 4", true, 200, 7, 0, false, {3}},
        {"road missed at 8 px", true, 200, 8, 0, false, {}},
        {"explicit tolerance alone: 2 px within 2.5", true, 200, 2, 2.5, false, {3}},
        {"explicit tolerance alone: 5 px outside 3 (no half width)", true, 200, 5, 3, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TDPoint p = c.OnRoad ? TDPoint{c.X, 300 + c.Y * Px} : TDPoint{c.X, c.Y};
        const double buffer = c.OnRoad ? c.Buffer * Px : c.Buffer;
        EXPECT_EQ(At(p, buffer, c.EdgesOnly), c.Ids);
    }
}

TEST_F(DisplayHitTest, TopEntityEditableOnlyAndSwitchedOffMembers) {
    // The caller owns the returned entity, hence the unique_ptr here and the reset below.
    std::unique_ptr<TEntity> top(Group->GetTopEntityAt(Context(), TDPoint{150, 150}));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetId(), 2);
    EXPECT_EQ(top->Feature(), Wells);

    // A display that is not editable drops out only when editable entities are asked for; the
    // ordinary pick still returns the well first.
    WellDisplay->SetIsEditable(false);
    EXPECT_EQ(At(TDPoint{150, 150}, 0, false, true), std::vector<int64_t>{1});
    EXPECT_EQ(At(TDPoint{150, 150}, 0), (std::vector<int64_t>{2, 1}));

    // With the well hidden, the same click falls through to the parcel beneath it.
    WellDisplay->SetVisible(false);
    top.reset(Group->GetTopEntityAt(Context(), TDPoint{150, 150}));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetId(), 1);

    // Switching off selection on the group silences its members too, although their own switches
    // are untouched.
    Group->SetIsSelectable(false);
    EXPECT_EQ(Group->GetTopEntityAt(Context(), TDPoint{150, 150}), nullptr);
    EXPECT_EQ(At(TDPoint{150, 150}, 0), std::vector<int64_t>{});
}

// The buffers are half extents. Around (150, 150), 60 gives a box from 90 to 210, which holds the
// parcel from 100 to 200; 40 gives 110 to 190, which holds only the well. The road runs from 0 to
// 400 and sticks out of a box from 100 to 300. The probes start at y = 290: 12 upwards passes y =
// 300, 1 upwards does not.
TEST_F(DisplayHitTest, ContainmentAndSeparateTolerances) {
    struct TCase {
        const char* What;
        TDPoint P;
        double XBuffer, YBuffer;
        bool Inside;
        std::vector<int64_t> Ids;
    };
    const std::vector<TCase> cases = {
        {"box holds parcel and well", {150, 150}, 60, 60, true, {2, 1}},
        {"box holds the well only", {150, 150}, 40, 40, true, {2}},
        {"box of the road too narrow", {200, 300}, 100, 100, true, {}},
        {"tall probe reaches the road", {200, 290}, 1, 12, false, {3}},
        {"wide probe does not", {200, 290}, 12, 1, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TSelections found(T.P);
        for (int i = T.Displays().Count() - 1; i >= 0; --i) {
            TDisplay* d = T.Displays().GetItem(i);
            if (c.Inside)
                d->GetEntitiesIn(Context(), c.P, c.XBuffer, c.YBuffer, &found);
            else
                d->GetEntitiesAt(Context(), c.P, c.XBuffer, c.YBuffer, &found);
        }
        EXPECT_EQ(SelectedIds(found), c.Ids);
    }
}

// Two older-store classes, A with keys "A" and "C", B with keys "B" and "C", each entity a short
// line at x = its position; displays: a group of both, and a second display of class A.
class DisplayKeyTest : public olderstore_test::TOlderStoreTest {
protected:
    void SetUp() override {
        TOlderStoreTest::SetUp();
        D = std::make_unique<TDisplayProject>();
        // The same version number is passed to the attributes and handles in KeyedClass.
        D->P->SetMapVersion(3);
        ClassA = KeyedClass("A", {{"A", 0}, {"C", 10}});
        // The lower-case "c" is deliberate: it must match the "C" of the other class in lookups
        // and in the merged walk.
        ClassB = KeyedClass("B", {{"B", 20}, {"c", 30}});
        Group = D->Displays().Add();
        Group->SetIsGroup(true);
        Group->ChildDisplays()->New("A", ClassA, nullptr);
        Group->ChildDisplays()->New("B", ClassB, nullptr);
    }
    void TearDown() override {
        // The classes hold records of the store: they go first.
        D.reset();
        TOlderStoreTest::TearDown();
    }
    // Builds a line class on the older store and saves one entity for each pair of key and x
    // position.
    TGeoFeature* KeyedClass(const std::string& Name, const std::vector<std::pair<std::string, double>>& Keys) {
        TGeoFeature* f = D->NewClass(Name, TFeatureType::ftLines);
        auto attributes = std::make_unique<TEntityAttributes>(f, *Store, 3);
        attributes->Add("Key", true, true);
        // The attributes are complete before they are moved into the class, and the store is
        // attached before the first entity is created by key.
        f->AttachOlderStore(std::make_unique<TEntityHandles>(f, *Store, 3), std::move(attributes));
        for (const auto& [key, x] : Keys) {
            std::unique_ptr<TEntity> e(f->CreateEntity(key));
            auto* list = dynamic_cast<TLinesCoordList*>(e->PointList());
            EXPECT_NE(list, nullptr);
            // A function that returns a value cannot use ASSERT_NE, so the failure is recorded
            // above and the entity is skipped to avoid a null access.
            if (!list) continue;
            list->BeginPart();
            // Each line runs from (x, 0) to (x + 1, 2); the rectangles and the square in the tests
            // are chosen against these extents.
            list->PutXY(x, 0, 0);
            list->PutXY(x + 1, 2, 0);
            list->EndPart();
            e->Save(true, false, true, true);
        }
        return f;
    }

    std::unique_ptr<TDisplayProject> D;
    TGeoFeature *ClassA = nullptr, *ClassB = nullptr;
    TDisplay* Group = nullptr;
};

TEST_F(DisplayKeyTest, LookupsByKeyPrefixAndArea) {
    // Both classes have a matching key, and the first member in display order wins.
    std::unique_ptr<TEntity> c(Group->GetEntity("C"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Feature(), ClassA);
    EXPECT_EQ(Group->GetEntity("D"), nullptr);

    auto all = Group->GetEntitiesWithKey("C");
    EXPECT_EQ(all->Count(), 2);
    // The rectangle starts at x = 25, which leaves out the line at 10 to 11 and meets the one at
    // 30 to 31.
    auto right = Group->GetEntitiesWithKey("C", TDRect(25, -1, 50, 1));
    ASSERT_EQ(right->Count(), 1);
    EXPECT_EQ(right->GetFeatures(0), ClassB);
    // Touching the entity's left edge counts.
    EXPECT_EQ(Group->GetEntitiesWithKey("C", TDRect(5, 0, 10, 0))->Count(), 1);

    struct TCase {
        const char* Prefix;
        int32_t Count;
    };
    // The empty prefix matches all four entities, and "c" finds both spellings because case is
    // ignored.
    for (const TCase& p : std::vector<TCase>{{"", 4}, {"B", 1}, {"c", 2}, {"Z", 0}}) {
        SCOPED_TRACE(p.Prefix);
        EXPECT_EQ(Group->GetEntitiesWithPartialKey(p.Prefix)->Count(), p.Count);
    }

    // Inside an area: the whole line of "A" (x 0..1) lies in the square, the line of "C" in
    // class A (x 10..11) only half.
    TAreaCoordList square(nullptr, 1e-9);
    // The ring is closed by repeating its first point, and its right side at x = 10.5 cuts the
    // line of "C" in two. A matching key is therefore not enough; the whole line has to be inside.
    square.BeginPart();
    for (const TDPoint& q : {TDPoint{-1, -1}, TDPoint{10.5, -1}, TDPoint{10.5, 3}, TDPoint{-1, 3}, TDPoint{-1, -1}})
        square.PutXY(q.X, q.Y, 0);
    square.EndPart();
    std::unique_ptr<TEntity> inside(Group->GetEntityInside("A", &square, 0));
    EXPECT_NE(inside, nullptr);
    EXPECT_EQ(Group->GetEntityInside("C", &square, 0), nullptr);
}

TEST_F(DisplayKeyTest, IteratorMergesKeysInOrder) {
    TDisplayEntityIterator it(Group, "");
    ASSERT_EQ(it.FeatureList().size(), 2u);
    std::vector<std::pair<std::string, TGeoFeature*>> walked;
    // First and Next hand over entities that the caller must free. Next runs before reset deletes
    // the previous entity, and a null ends the walk.
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) walked.emplace_back(e->GetKey(), e->Feature());
    // Keys that differ only in case count as equal here, and then the class of the earlier member
    // comes first.
    const std::vector<std::pair<std::string, TGeoFeature*>> expected = {
        {"A", ClassA}, {"B", ClassB}, {"C", ClassA}, {"c", ClassB}};
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(it.Count(), 4);

    std::vector<std::string> keys;
    // Unlike the entity walk, the key walk gives each key once: "C" and "c" become one entry, in
    // the first class's spelling. An empty string marks the end.
    for (std::string k = it.FirstKey(); !k.empty(); k = it.NextKey()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C"}));

    // A new prefix applies to an iterator that has already been walked; First starts again within
    // the narrower range.
    it.SetPartialKey("B");
    EXPECT_EQ(it.Count(), 1);
    std::unique_ptr<TEntity> b(it.First());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetKey(), "B");
    EXPECT_EQ(it.Next(), nullptr);

    TDisplayEntityIterator limited(Group, "c");
    EXPECT_EQ(limited.Count(), 2);
}

TEST_F(DisplayKeyTest, IteratorOverDisplaysTakesEachClassOnce) {
    // ClassA is now shown twice, inside the group and at the top level, yet its two entities must
    // be counted once.
    D->Displays().New("A again", ClassA, nullptr);
    TDisplayEntityIterator it(&D->Displays(), "");
    EXPECT_EQ(it.FeatureList(), (std::vector<TGeoFeature*>{ClassA, ClassB}));
    EXPECT_EQ(it.Displays().size(), 2u);
    // There is no single display to report when the iterator was made from a collection.
    EXPECT_EQ(it.Display(), nullptr);
    EXPECT_EQ(it.Count(), 4);

    // A display without a feature class contributes nothing: the walk is simply empty, with a null
    // entity and an empty key.
    TDisplayProject empty;
    empty.Displays().Add()->SetName("No feature");
    TDisplayEntityIterator none(&empty.Displays(), "");
    EXPECT_EQ(none.Count(), 0);
    EXPECT_EQ(none.First(), nullptr);
    EXPECT_EQ(none.FirstKey(), "");
}

}  // namespace
}  // namespace tarvik
