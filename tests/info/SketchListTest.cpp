// The sketch editor's tools driven as the pad's mouse drives them, and the sketch list over a
// project database: which sketches are listed, the row under a click, adding, editing and
// deleting, judged by the sqlite3 shell.
#include "info/InfoPanelProject.h"
#include "info/SketchList.h"
#include "info/SketchPadState.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// One pad goes through the whole test. The straight line drawn first stays segment 0 while the
// freehand strokes and the eraser work on segment 1, so the index checks rely on the order of the
// steps.
TEST(SketchPadTools, LinesSnapFreehandNeedsAMoveEraserEmpties) {
    TSketchPadState pad;
    pad.FreehandClicked(false);  // raising the freehand button gives straight lines
    EXPECT_TRUE(pad.SketchLine);
    pad.MouseDown(3, 5);
    pad.MouseMove(20, 30);  // the rubber band follows the pointer
    pad.MouseMove(50, 21);
    pad.MouseUp(50, 21);
    // Points snap to the nearest multiple of 8: (3, 5) becomes (0, 8) and (50, 21) becomes (48,
    // 24). The last move and the release land on the same grid point, which is stored once.
    EXPECT_EQ(pad.Sketch.Segments, (TSketchSegments{{{0, 8}, {48, 24}}}));
    EXPECT_FALSE(pad.SketchMouseDown);
    EXPECT_FALSE(pad.SketchLineTemp);

    pad.FreehandClicked(true);
    EXPECT_FALSE(pad.SketchLine);
    const struct {
        const char* Name;
        std::vector<TPoint> Moves;
    } clicks[] = {{"a click alone", {}}, {"a move of one pixel", {{101, 100}}}, {"back and forth", {{101, 101}, {100, 100}}}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.Name);
        pad.MouseDown(100, 100);
        for (const TPoint& p : c.Moves) pad.MouseMove(p.X, p.Y);
        pad.MouseUp(100, 100);
        // Only the straight line is left, because a stroke that stays within a pixel or so of its
        // first point is dropped on release.
        EXPECT_EQ(pad.Sketch.Segments.size(), 1u);
    }
    pad.MouseDown(100, 100);
    pad.MouseMove(110, 100);
    pad.MouseMove(120, 105);
    pad.MouseUp(130, 105);
    ASSERT_EQ(pad.Sketch.Segments.size(), 2u);
    EXPECT_EQ(pad.Sketch.Segments[1], (TSketchSegment{{100, 100}, {110, 100}, {120, 105}, {130, 105}}));

    pad.EraserClicked(true);
    pad.MouseDown(115, 103);  // nothing happens on the press
    EXPECT_EQ(pad.Sketch.Segments[1].size(), 4u);
    pad.MouseUp(115, 103);
    // The segment hit is emptied but keeps its place, so index 1 is still valid. (115, 103) is
    // close to the piece from (110, 100) to (120, 105) and far from the straight line.
    EXPECT_TRUE(pad.Sketch.Segments[1].empty());
    EXPECT_EQ(pad.Sketch.Segments[0].size(), 2u);

    pad.Clear();
    EXPECT_TRUE(pad.Sketch.IsEmpty());
}

class SketchListTest : public TInfoPanelProjectTest {
protected:
    void Select(const std::vector<std::string>& labels) {
        FMap->Selections().Clear();
        for (const std::string& label : labels) FMap->Selections().Add(FPipes, FIds.at(label));
        FList.SetMap(FMap.get());
        FList.Update();
    }
    static TSketch Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        TSketch s;
        s.Segments = {{{x1, y1}, {x2, y2}}};
        return s;
    }
    // Sorted, so the tests compare which sketches are listed and not the order of the rows.
    std::vector<int64_t> ListedIds() const {
        std::vector<int64_t> ids;
        for (const auto& row : FList.Resultset) ids.push_back(row.SketchId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    TSketchList FList;
};

TEST_F(SketchListTest, ListsTheSketchesOfTheSelectedFeatures) {
    const int64_t a = Db()->SaveSketch(0, Line(0, 0, 50, 0).Encode(), FIds.at("P1"), 0, 0, 0, 0);
    const int64_t b = Db()->SaveSketch(0, Line(0, 0, 0, 50).Encode(), FIds.at("P2"), 0, 0, 0, 0);
    Db()->SaveSketch(0, Line(0, 0, 9, 90).Encode(), FIds.at("P3"), 0, 0, 0, 0);

    Select({});
    EXPECT_TRUE(FList.Resultset.empty());
    EXPECT_FALSE(FList.CanAdd());

    Select({"P1", "P2"});
    EXPECT_EQ(ListedIds(), (std::vector<int64_t>{a, b}));
    // Adding needs one feature to attach the sketch to: it is off with none or two selected and on
    // with P1 alone.
    EXPECT_FALSE(FList.CanAdd());

    Select({"P1"});
    EXPECT_EQ(ListedIds(), (std::vector<int64_t>{a}));
    EXPECT_TRUE(FList.CanAdd());
    FList.LoadSketch(a);
    EXPECT_EQ(FList.Sketch.Segments, Line(0, 0, 50, 0).Segments);
    // An id that is not listed empties the sketch loaded before it instead of leaving it in place.
    FList.LoadSketch(12345);
    EXPECT_TRUE(FList.Sketch.IsEmpty());

    // While the page is hidden nothing is reloaded.
    FList.HostVisible = false;
    Select({"P1", "P2"});
    EXPECT_EQ(ListedIds(), (std::vector<int64_t>{a}));
}

TEST_F(SketchListTest, AClickChoosesTheRowWhoseThumbnailOrUpperGapItHits) {
    FList.LoadResultSet({{11, Line(0, 0, 50, 0).Encode()}, {12, Line(0, 0, 0, 50).Encode()}});
    // Rows of a list 100 wide: thumbnails 0-99 and 104-203, the gap 100-103 belongs below.
    const struct {
        int32_t Y;
        int64_t Chosen;
    } clicks[] = {{0, 11}, {99, 11}, {100, 11}, {101, 12}, {103, 12}, {203, 12}, {204, 12}, {205, 0}, {400, 0}};
    // Rows are 104 apart and row n takes Y from 104n - 3 to 104n + 100: 100 still chooses the
    // first row, 101 to 204 the second, and 205 is past the last. A miss sets ClickedSketch to 0
    // and empties the loaded sketch.
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.Y);
        FList.Click(c.Y, 100);
        EXPECT_EQ(FList.ClickedSketch, c.Chosen);
        EXPECT_EQ(FList.HasChosen(), c.Chosen > 0);
        EXPECT_EQ(FList.Sketch.IsEmpty(), c.Chosen == 0);
    }
    // Scrolled down by one, the first row shown is the second.
    FList.SetTopIndex(5);
    // The index is held to the last of the two rows, so 5 becomes 1.
    EXPECT_EQ(FList.TopIndex, 1);
    FList.Click(10, 100);
    EXPECT_EQ(FList.ClickedSketch, 12);
}

TEST_F(SketchListTest, AddEditAndDeleteKeepTheStoredPosition) {
    Select({"P1"});
    FList.AddSketch(Line(0, 0, 50, 0));
    ASSERT_EQ(FList.Resultset.size(), 1u);
    const std::string id = std::to_string(FList.Resultset[0].SketchId);
    // The comparison FeatureId=... yields 1 on a match, which keeps the expected text free of the
    // actual id. In the bytes FE opens the stroke and FF ends it, and each step is stored plus
    // 127: 50 gives B1 and 0 gives 7F.
    EXPECT_EQ(Sql("SELECT FeatureId=" + Id("P1") + ", ComponentId, hex(Sketch), GPSLatitude FROM sketches;"),
              "1|0|FEB17FFF|0\n");

    // A position stored with the sketch by other means survives editing.
    Sql("UPDATE sketches SET GPSLatitude=58.5, GPSLongitude=26.25, GPSAltitude=40 WHERE SketchId=" + id + ";");
    FList.Click(10, 100);
    FList.EditSketch(Line(0, 0, 0, 50));
    EXPECT_EQ(Sql("SELECT SketchId=" + id + ", FeatureId=" + Id("P1") +
                  ", hex(Sketch), GPSLatitude, GPSLongitude, GPSAltitude FROM sketches;"),
              "1|1|FE7FB1FF|58.5|26.25|40\n");

    FList.Click(10, 100);
    EXPECT_TRUE(FList.DeleteSketch());
    EXPECT_EQ(Sql("SELECT count(*) FROM sketches;"), "0\n");
    EXPECT_TRUE(FList.Resultset.empty());
    EXPECT_FALSE(FList.HasChosen());
    EXPECT_FALSE(FList.DeleteSketch());
}

TEST_F(SketchListTest, TheViewerGetsItsOwnCopy) {
    TSketch shown;
    SetShowSketchHook([&](const TSketch& s) { shown.Assign(s); });
    FList.LoadResultSet({{11, Line(0, 0, 50, 0).Encode()}});
    FList.Click(10, 100);
    FList.ViewSketch();
    // With the list emptied, asking for id 11 clears the list's own sketch, and the copy made in
    // the hook must not change with it.
    FList.LoadResultSet({});
    FList.LoadSketch(11);
    EXPECT_EQ(shown.Segments, Line(0, 0, 50, 0).Segments);
    // The hook refers to the local variable shown, so it has to be removed before the test
    // returns.
    SetShowSketchHook(nullptr);
}

}  // namespace
}  // namespace tarvik
