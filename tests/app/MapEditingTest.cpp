// Capturing and editing entities without a window: the editor on a view of a project database
// shown 1 map unit per pixel (0..1000 x 0..500), with the undo list and its mended faults.
#include "app/MapEditing.h"
#include "app/UndoEvents.h"
#include "data/SQLConnection.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include "drawing/ViewProjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using M = TClickMode;

class TEditHostStandIn : public IMapEditHost {
public:
    TProject* Project = nullptr;
    TMapView* View = nullptr;
    TDrawTarget* Target = nullptr;
    TClickMode Mode = M::cmCapture;
    int Repaints = 0, Redraws = 0;
    std::string Hint;
    TProject* EditProject() const override { return Project; }
    TMapView* EditView() const override { return View; }
    TDrawTarget* EditStdTarget() const override { return Target; }
    TDrawTarget* EditActiveTarget() const override { return Target; }
    TRect EditMapRect() const override { return TRect{0, 0, 1000, 500}; }
    TClickMode EditClickMode() const override { return Mode; }
    void EditRepaint() override { ++Repaints; }
    void EditInvalidateMap() override { ++Redraws; }
    void EditSetHint(const std::string& Value) override { Hint = Value; }
};

// Lets a unique_ptr release an entity through its Free method instead of delete.
struct TFreeEntity {
    void operator()(TEntity* E) const {
        if (E) E->Free();
    }
};
using TEntityPtr = std::unique_ptr<TEntity, TFreeEntity>;

class MapEditingTest : public drawing_test::TViewProjectTest {
protected:
    MapEditingTest() : TViewProjectTest(TDRect(0, 0, 1000, 500)) {}
    void SetUp() override {
        TViewProjectTest::SetUp();
        // The host must be complete before the editor is built on it, and the target must know its
        // active view, because snapping and selections work through that target.
        Host.Project = Project;
        Host.View = View;
        Host.Target = Target.get();
        Target->SetActiveView(View);
        Editor = std::make_unique<TMapEditing>(Host);
        // Snapping to points and lines starts switched off so that nearby features can't shift the
        // coordinates a test passes in; the snapping test sets the switches it needs for each
        // case.
        Editor->SnapToPoints = Editor->SnapToLines = false;
    }
    void TearDown() override {
        // The editor reaches the project, view and target through the host's raw pointers, so it
        // goes before the base class tears those down.
        Editor.reset();
        TViewProjectTest::TearDown();
    }
    // The live rows of the feature classes, as stored.
    std::string LiveFeatures() {
        // Ordering by id and writing the geometry as hex makes two snapshots comparable as plain
        // strings. Rows with Deleted set are left out, so a created feature that an undo merely
        // marks as deleted still gives the earlier text.
        return Sql("SELECT FeatureId, FeatureClassId, hex(Geometry) FROM features WHERE Deleted IS NULL ORDER BY 1;");
    }
    // Loads the entity afresh by id, so the result doesn't depend on an entity the test has
    // changed in memory. Id must exist, as there is no null check.
    TDPoint PointOf(TGeoFeature* F, int64_t Id, int Index) {
        TEntityPtr e(F->GetEntity(Id));
        return e->PointList()->GetPoint(Index);
    }
    // A pixel of the map point (Y grows downward on the screen).
    static TPoint Pix(double X, double Y) { return TPoint{int(std::lround(X)), int(std::lround(500 - Y))}; }

    TEditHostStandIn Host;
    std::unique_ptr<TMapEditing> Editor;
};

// The return value is the number of rectangles filled in, so the array needs room for three. With
// right and bottom exclusive, the square around (10, 20) runs from 10 - 3 = 7 to 10 + 3 + 1 = 14,
// seven pixels wide. The plus is an upright bar from 9 to 12 and two arms, 7 to 9 and 12 to 14,
// which touch the bar without overlapping it.
TEST(EditNodeSignTest, SquareOnAVertexAndPlusOnASegment) {
    TRect r[3];
    ASSERT_EQ(EditNodeSignRects(10, 20, 0, r), 1);
    EXPECT_EQ(r[0], (TRect{7, 17, 14, 24}));
    ASSERT_EQ(EditNodeSignRects(10, 20, 1, r), 3);
    EXPECT_EQ(r[0], (TRect{9, 17, 12, 24}));
    EXPECT_EQ(r[1], (TRect{7, 19, 9, 22}));
    EXPECT_EQ(r[2], (TRect{12, 19, 14, 22}));
}

// ---- undo list ----

TEST_F(MapEditingTest, UndoRecordsOnlyInsideAnOpenEventAndKeepsTheFirstState) {
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    const int64_t id = SaveLine(roads, {{10, 10}, {100, 10}});
    TUndoEvents undo;
    TEntityPtr e(roads->GetEntity(id));
    // Nothing is recorded without an open event, and an empty event leaves no trace.
    undo.SaveEntity(e.get());
    undo.NewEntity(e.get());
    EXPECT_EQ(undo.Count(), 0);
    undo.StartEvent("Nothing");
    undo.EndEvent();
    EXPECT_EQ(undo.Count(), 0);

    const std::string before = LiveFeatures();
    undo.StartEvent("Move vertex");
    // Both passes save the same entity within one event. The second SaveEntity must not replace
    // the first state, or the undo would bring back x = 200 instead of 100; that is why SaveCount
    // is 1 below.
    for (double x : {200.0, 300.0}) {
        undo.SaveEntity(e.get());
        e->PointList()->SetPoint(1, TDPoint{x, 10});
        e->Save(true, false, true, true);
    }
    undo.EndEvent();
    // An edit after the event ended is not merged into it.
    undo.SaveEntity(e.get());
    e->PointList()->SetPoint(0, TDPoint{50, 50});
    e->Save(true, false, true, true);
    ASSERT_EQ(undo.Count(), 1);
    EXPECT_EQ(undo.GetItem(0)->SaveCount(), 1);
    EXPECT_EQ(undo.GetItem(0)->Description(), "Move vertex");

    ASSERT_TRUE(undo.UndoLast());
    EXPECT_EQ(undo.Count(), 0);
    // The state before the action, not the one after its first step.
    EXPECT_EQ(PointOf(roads, id, 1).X, 100);
    // The undo puts back the whole geometry saved at the start of the event, so the later,
    // unrecorded move of this point to (50, 50) is gone as well.
    EXPECT_EQ(PointOf(roads, id, 0).X, 10);
    EXPECT_EQ(LiveFeatures(), before);
}

// Imitates a split at x = 50: the kept line is shortened and a second one takes the rest.
// SaveEntity has to come before the change, while NewEntity comes after SaveLine, when the new
// line has its id.
TEST_F(MapEditingTest, UndoDeletesWhatTheEventMadeAndRestoresWhatItChanged) {
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    const int64_t kept = SaveLine(roads, {{10, 10}, {100, 10}});
    const std::string before = LiveFeatures();
    TUndoEvents undo;
    undo.StartEvent("Split");
    TEntityPtr e(roads->GetEntity(kept));
    undo.SaveEntity(e.get());
    e->PointList()->SetPoint(1, TDPoint{50, 10});
    e->Save(true, false, true, true);
    const int64_t made = SaveLine(roads, {{50, 10}, {100, 10}});
    TEntityPtr n(roads->GetEntity(made));
    undo.NewEntity(n.get());
    undo.EndEvent();
    EXPECT_NE(LiveFeatures(), before);
    ASSERT_TRUE(undo.UndoLast());
    EXPECT_EQ(LiveFeatures(), before);
    // An empty list is reported as false and isn't an error; loops that undo everything rely on
    // this to stop.
    EXPECT_FALSE(undo.UndoLast());
}

// A trigger refuses the update that would restore the kept line, so the undo breaks off halfway.
// It must then roll back the deletion it has already made and keep its event, so that the same
// undo works once the trigger is dropped.
TEST_F(MapEditingTest, AFailingUndoLeavesTheDatabaseAndTheEventAsTheyWere) {
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    const int64_t kept = SaveLine(roads, {{10, 10}, {100, 10}});
    TUndoEvents undo;
    undo.StartEvent("Edit");
    const int64_t made = SaveLine(roads, {{0, 0}, {5, 5}});
    TEntityPtr n(roads->GetEntity(made));
    undo.NewEntity(n.get());
    TEntityPtr e(roads->GetEntity(kept));
    undo.SaveEntity(e.get());
    e->PointList()->SetPoint(1, TDPoint{70, 10});
    e->Save(true, false, true, true);
    undo.EndEvent();
    TSQLConnection* db = Project->ProjectDB()->SQLConnection();
    ASSERT_NE(db, nullptr);
    // The created line goes first; restoring the other one then fails.
    db->Execute("CREATE TRIGGER no_restore BEFORE UPDATE ON features WHEN NEW.FeatureId = " + std::to_string(kept) +
                " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Taken after the edit, with the created line present and the kept one changed. Equality after
    // the throw therefore shows that the deletion was rolled back too.
    const std::string before = LiveFeatures();
    EXPECT_ANY_THROW(undo.UndoLast());
    EXPECT_EQ(LiveFeatures(), before);
    ASSERT_EQ(undo.Count(), 1);
    db->Execute("DROP TRIGGER no_restore");
    ASSERT_TRUE(undo.UndoLast());
    EXPECT_EQ(PointOf(roads, kept, 1).X, 100);
    // Only the kept line is live; the created one was removed by the second attempt.
    EXPECT_EQ(Sql("SELECT count(*) FROM features WHERE Deleted IS NULL;"), "1\n");
}

// ---- capture ----

TEST_F(MapEditingTest, EndCaptureStoresPointsLinesAndAreasByThePointsThereAre) {
    // A line needs two points and an area three. With fewer, the capture is stored as a point if
    // the class allows points: two clicks for an area give type 0. If points aren't allowed, the
    // one-click line stays a line.
    struct Case {
        const char* Name;
        TFeatureType5 Kind;
        bool PointsAllowed;
        int Clicks;
        int StoredType;  // 0 point, 1 line, 2 area
    };
    const Case cases[] = {
        {"line of one click, points allowed", TFeatureType5::ft5Lines, true, 1, 0},
        {"line of one click, no points", TFeatureType5::ft5Lines, false, 1, 1},
        {"line of three clicks", TFeatureType5::ft5Lines, true, 3, 1},
        {"area of two clicks, points allowed", TFeatureType5::ft5Polygons, true, 2, 0},
        {"area of three clicks", TFeatureType5::ft5Polygons, true, 3, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        TFeatureTypes5 allowed{c.Kind};
        if (c.PointsAllowed) allowed.Include(TFeatureType5::ft5Points);
        TGeoFeature* f = NewClass("Class" + std::to_string(n++), allowed);
        Show(f);
        TEntityPtr e(f->CreateEntity2(c.Kind));
        Editor->SetEditEntity(e.get());
        // The clicks fall on (100, 100), (200, 150) and (300, 100). The third isn't in line with
        // the first two, so the area has a real extent.
        for (int i = 0; i < c.Clicks; ++i) Editor->CapturePoint(TDPoint{100.0 + 100 * i, 100.0 + 50 * (i % 2)});
        Editor->EndCapture();
        // EndCapture saves the very entity that e owns, so the new id can be read from it; a
        // positive id means it was stored.
        const int64_t id = e->GetId();
        ASSERT_GT(id, 0) << c.Name;
        EXPECT_EQ(Sql("SELECT count(*) FROM features WHERE FeatureId=" + std::to_string(id) + ";"), "1\n") << c.Name;
        TEntityPtr stored(f->GetEntity(id));
        TCoordList* list = stored->PointList();
        // The area list is tried first, so it would report 2 even if it also passed as a line
        // list. The -1 matches none of the cases and fails the check.
        const int type = dynamic_cast<TAreaCoordList*>(list)    ? 2
                         : dynamic_cast<TLinesCoordList*>(list) ? 1
                         : dynamic_cast<TSymbolCoordList*>(list) ? 0
                                                                  : -1;
        EXPECT_EQ(type, c.StoredType) << c.Name;
        EXPECT_EQ(list->GetPoint(0).X, 100) << c.Name;
        EXPECT_EQ(UIServices().ClipboardText(), std::to_string(id)) << c.Name;
        EXPECT_TRUE(Target->Selections().Contains(e.get())) << c.Name;
        // The editor works on the entity without owning it, so it has to let go before e frees it
        // at the end of this pass.
        Editor->SetEditEntity(nullptr);
    }
    // Each capture is one undo event; undoing them all leaves no feature.
    EXPECT_EQ(Editor->UndoCaption(), "Undo New feature");
    // Undo returns false once the list is empty, which ends the loop after the five captures are
    // gone.
    while (Editor->Undo()) {
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM features WHERE Deleted IS NULL;"), "0\n");
}

// MouseDown and IgnoreMouseUp point at flags held by the caller. When a capture ends while the
// button is down, the release is still to come; EndCapture sets the ignore flag so that it isn't
// handled as part of a new click.
TEST_F(MapEditingTest, EndCaptureDuringAPressVoidsTheRelease) {
    TGeoFeature* f = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    bool down = true, ignore = false;
    Editor->MouseDown = &down;
    Editor->IgnoreMouseUp = &ignore;
    TEntityPtr e(f->CreateEntity2(TFeatureType5::ft5Lines));
    Editor->SetEditEntity(e.get());
    Editor->CapturePoint(TDPoint{10, 10});
    Editor->CapturePoint(TDPoint{90, 90});
    Editor->EndCapture();
    EXPECT_TRUE(ignore);
    EXPECT_FALSE(Editor->Capturing());
}

TEST_F(MapEditingTest, CancelCaptureStoresNothing) {
    TGeoFeature* f = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    TEntityPtr e(f->CreateEntity2(TFeatureType5::ft5Lines));
    Editor->SetEditEntity(e.get());
    Editor->CapturePoint(TDPoint{10, 10});
    Editor->CapturePoint(TDPoint{90, 90});
    Editor->CancelCapture();
    EXPECT_EQ(Editor->EditEntity(), nullptr);
    // This counts deleted rows as well, so it shows that nothing was written at all, not that
    // something was written and then removed.
    EXPECT_EQ(Sql("SELECT count(*) FROM features;"), "0\n");
    EXPECT_EQ(Editor->UndoEvents().Count(), 0);
}

// ---- snapping ----

TEST_F(MapEditingTest, SnapAlignsSnapsToFeaturesSquaresAndMidpoints) {
    TGeoFeature* cities = NewClass("Cities", TFeatureTypes5{TFeatureType5::ft5Lines});
    // Offers a vertex at (400, 300) and a segment midpoint at (500, 300), the two targets used by
    // the cases below.
    SaveLine(cities, {{400, 300}, {600, 300}});
    // Snapping looks features up through the spatial index, so the saved line must be indexed
    // before the editor can find it.
    IndexSaved(cities);
    Show(cities);
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    // Click is the raw position and Expected the one after Snap. A Y of 100.6 is 0.6 from the
    // previous vertex's 100 and is pulled onto it, while 103 is left alone. For the right angle,
    // the last segment runs along Y = 100 to (200, 100) and the cursor at (203, 150) is hypot(3,
    // 50), about 50.09, away from its end. The result keeps that distance but goes straight up, to
    // about (200, 150.09).
    struct Case {
        const char* Name;
        bool Points, Mid, Square;
        TDPoint Click, Expected;
    };
    // The line being captured has vertices (100, 100) and (200, 100).
    const Case cases[] = {
        {"within one pixel of the previous vertex's Y", false, false, false, {250.4, 100.6}, {250.4, 100}},
        {"two pixels off stays", false, false, false, {250, 103}, {250, 103}},
        {"a feature's vertex is not aligned too", true, false, false, {403, 298}, {400, 300}},
        {"right angle at the cursor's distance", false, false, true, {203, 150}, {200, 100 + std::hypot(3.0, 50.0)}},
        {"midpoint of a feature's segment", false, true, false, {502, 303}, {500, 300}},
    };
    for (const Case& c : cases) {
        TEntityPtr e(roads->CreateEntity2(TFeatureType5::ft5Lines));
        Editor->SnapToPoints = c.Points;
        Editor->SnapToMidpoint = c.Mid;
        Editor->SnapToSquare = c.Square;
        Editor->SetEditEntity(e.get());
        Editor->CapturePoint(TDPoint{100, 100});
        Editor->CapturePoint(TDPoint{200, 100});
        TDPoint p = c.Click;
        // Snap changes the point in place, so it gets a copy and the case's click stays as it is.
        Editor->Snap(p);
        EXPECT_NEAR(p.X, c.Expected.X, 1e-9) << c.Name;
        EXPECT_NEAR(p.Y, c.Expected.Y, 1e-9) << c.Name;
        // Drops the two captured points and the edit entity, so the next case starts from a new
        // line and e can be freed.
        Editor->CancelCapture();
    }
}

// The offset counts segments back from the newest one. With points (100, 100), (100, 200) and
// (400, 200), offset 0 is the last segment, 300 long, and offset 1 the one before it, 100 long,
// with p1 as its later end. Negative offsets and those beyond the first segment return false.
TEST_F(MapEditingTest, CaptureLengthAndDirectionByOffset) {
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    TEntityPtr e(roads->CreateEntity2(TFeatureType5::ft5Lines));
    Editor->SetEditEntity(e.get());
    Editor->CapturePoint(TDPoint{100, 100});
    // The outputs start with values that differ from the expected ones, so the checks show that
    // the call really wrote them. With a single point it still succeeds, giving that point with
    // length and direction 0.
    TDPoint p0{0, 0}, p1{-1, -1};
    double len = 1, dir = 1;
    ASSERT_TRUE(Editor->GetCaptureLenDir(0, p0, p1, len, dir));
    EXPECT_EQ(p0.X, 100);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(dir, 0);
    EXPECT_FALSE(Editor->GetCaptureLenDir(-1, p0, p1, len, dir));
    Editor->CapturePoint(TDPoint{100, 200});
    Editor->CapturePoint(TDPoint{400, 200});
    ASSERT_TRUE(Editor->GetCaptureLenDir(0, p0, p1, len, dir));
    EXPECT_NEAR(len, 300, 1e-9);
    ASSERT_TRUE(Editor->GetCaptureLenDir(1, p0, p1, len, dir));
    EXPECT_NEAR(len, 100, 1e-9);
    EXPECT_EQ(p1.Y, 200);
    EXPECT_FALSE(Editor->GetCaptureLenDir(3, p0, p1, len, dir));
    // Nothing at an empty spot.
    EXPECT_FALSE(Editor->GetEditNode(TDPoint{900, 450}));
    EXPECT_EQ(Editor->EditNodePos(), NoEditPos);
    Editor->CancelCapture();
}

// ---- editing stored features ----

TEST_F(MapEditingTest, VertexAndSelectionEditsAreUndoneToTheStoredStateBefore) {
    // Line a ends where b begins, at (300, 100). With StickyCoords on, moving that vertex of a
    // must carry the start of b along.
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    const int64_t a = SaveLine(roads, {{100, 100}, {300, 100}});
    const int64_t b = SaveLine(roads, {{300, 100}, {300, 300}});
    IndexSaved(roads);
    Show(roads);
    const std::string before = LiveFeatures();
    Host.Mode = M::cmEdit;
    Editor->StickyCoords = true;
    TEntityPtr e(roads->GetEntity(a));
    Editor->SetEditEntity(e.get());

    // The shared vertex moves and the neighbour's end follows.
    ASSERT_TRUE(Editor->BeginMoveNode(TDPoint{299, 101}));
    Editor->MoveNodeTo(TDPoint{320, 140});
    Editor->EndMoveNode();
    EXPECT_EQ(PointOf(roads, a, 1).X, 320);
    EXPECT_EQ(PointOf(roads, b, 0).Y, 140);
    EXPECT_EQ(Editor->UndoCaption(), "Undo Move vertex");

    // After the move, line a runs from (100, 100) to (320, 140) and passes x = 200 at about Y =
    // 118.2, so this position is close enough to the segment to add a vertex there.
    ASSERT_TRUE(Editor->InsertNode(TDPoint{200, 120}));
    EXPECT_EQ(Editor->EditEntity()->PointList()->PointCount(), 3);
    // DeleteNode takes no position and relies on the node that the insert left current, so it has
    // to follow directly.
    ASSERT_TRUE(Editor->DeleteNode());
    EXPECT_EQ(Editor->EditEntity()->PointList()->PointCount(), 2);

    // Only b is selected, so the move and the rotation each report one changed feature.
    Target->Selections().Add(roads, b);
    EXPECT_EQ(Editor->TranslateSelection(10, 0), 1);
    EXPECT_EQ(Editor->RotateSelection(TDPoint{0, 0}, M_PI / 2), 1);
    // One event each for the move, insertion, deletion, translation and rotation. The vertex move
    // changed two features but counts once, so a single undo restores both.
    EXPECT_EQ(Editor->UndoEvents().Count(), 5);

    while (Editor->Undo()) {
    }
    EXPECT_EQ(LiveFeatures(), before);
    // The spatial index answers as before.
    IndexSaved(roads);
    // Lies on b's original segment, which runs along X = 300 from Y = 100 to 300. The rotation had
    // taken b away from here, so a hit within the buffer shows it is found at its old place.
    TDPoint probe{300, 200};
    double buffer = 2;
    EXPECT_TRUE(View->GetSnapPoint(Target.get(), probe, buffer, true, true, nullptr, NoExcludePos));
    EXPECT_EQ(probe.X, 300);
}

TEST_F(MapEditingTest, DuplicatingDragStoresMovedCopiesAndSelectsThemUndoneAsOne) {
    TGeoFeature* roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    const int64_t a = SaveLine(roads, {{100, 100}, {300, 100}});
    const int64_t b = SaveLine(roads, {{300, 100}, {300, 300}});
    IndexSaved(roads);
    Show(roads);
    const std::string before = LiveFeatures();
    Target->Selections().Add(roads, a);
    Target->Selections().Add(roads, b);

    // Returns the number of copies made. The drag offset is applied to the copies only, and the
    // selection passes from the originals to them.
    ASSERT_EQ(Editor->DuplicateSelection(5, -20), 2);
    EXPECT_EQ(Editor->UndoCaption(), "Undo Duplicate selection");
    // The originals stay where they were; the selection is the two copies, moved.
    EXPECT_EQ(PointOf(roads, a, 1).X, 300);
    EXPECT_EQ(PointOf(roads, b, 1).Y, 300);
    TSelections& s = Target->Selections();
    ASSERT_EQ(s.Count(), 2);
    std::vector<TDPoint> starts;
    for (int i = 0; i < s.Count(); ++i) {
        const int64_t id = s.GetItem(i)->FeatureId();
        EXPECT_NE(id, a);
        EXPECT_NE(id, b);
        starts.push_back(PointOf(roads, id, 0));
    }
    // The starts (100, 100) and (300, 100) shifted by (5, -20) become (105, 80) and (305, 80).
    // Sums are compared so that the order of the copies in the selection doesn't matter.
    EXPECT_EQ(starts[0].X + starts[1].X, 105 + 305);
    EXPECT_EQ(starts[0].Y + starts[1].Y, 80 + 80);

    // Dragging again moves the copies, not the originals.
    EXPECT_EQ(Editor->TranslateSelection(1, 0), 2);
    EXPECT_EQ(PointOf(roads, a, 0).X, 100);

    // The first undo takes back the second drag and the next one removes both copies as a single
    // event. The copies then no longer exist, so the selection must end up empty too.
    EXPECT_TRUE(Editor->Undo());
    EXPECT_TRUE(Editor->Undo());
    EXPECT_EQ(LiveFeatures(), before);
    EXPECT_EQ(Target->Selections().Count(), 0);
}

}  // namespace
}  // namespace tarvik
