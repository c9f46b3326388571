// The sketch record: the stored byte form both ways, the sheet size, and the editing rules the
// sketch editor relies on (snapping, rubber band, erasing, undo).
#include "info/InfoPanelProject.h"
#include "info/Sketch.h"
#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace tarvik {
namespace {

using Bytes = std::vector<uint8_t>;

TSketch SketchOf(const TSketchSegments& segments) {
    TSketch s;
    s.Segments = segments;
    return s;
}

std::string HexOf(const Bytes& bytes) {
    std::string out;
    char buf[3];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

struct TEncodeCase {
    const char* Name;
    TSketchSegments Segments;
    Bytes Coded;
    // What decoding the bytes gives back.
    TSketchSegments Decoded;
};

TEST(SketchEncoding, StepsStrokesAndSplitsBothWays) {
    const TEncodeCase cases[] = {
        {"one stroke", {{{10, 10}, {20, 10}, {20, 30}}}, {137, 137, 254, 137, 127, 127, 147, 255},
         {{{10, 10}, {20, 10}, {20, 30}}}},
        {"no strokes", {}, {}, {}},
        {"only one-point strokes", {{{5, 5}}, {}, {{100, 7}}}, {}, {}},
        {"a stroke at the origin omits the zero step", {{{0, 0}, {10, 0}}}, {254, 137, 127, 255}, {{{0, 0}, {10, 0}}}},
        {"a second stroke where the first ended moves nowhere",
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}},
         {254, 137, 127, 255, 254, 127, 137, 255},
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}}},
        {"a stroke after a short one starts from the last stroke written",
         {{{50, 50}, {60, 50}}, {{1, 1}}, {{70, 50}, {70, 60}}},
         {177, 177, 254, 137, 127, 255, 137, 127, 254, 127, 137, 255},
         {{{50, 50}, {60, 50}}, {{70, 50}, {70, 60}}}},
        {"(200, -5) splits in two", {{{0, 0}, {200, -5}}}, {254, 227, 125, 227, 124, 255},
         {{{0, 0}, {100, -2}, {200, -5}}}},
        {"(300, -5) splits in four", {{{0, 0}, {300, -5}}}, {254, 202, 126, 202, 126, 202, 126, 202, 125, 255},
         {{{0, 0}, {75, -1}, {150, -2}, {225, -3}, {300, -5}}}},
        {"a long move to the first point is split outside the stroke", {{{252, 0}, {262, 0}}},
         {253, 127, 253, 127, 254, 137, 127, 255}, {{{252, 0}, {262, 0}}}},
        {"a step of 127 splits into 63 and 64", {{{0, 0}, {127, 0}}}, {254, 190, 127, 191, 127, 255},
         {{{0, 0}, {63, 0}, {127, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SketchOf(c.Segments).Encode(), c.Coded);
        TSketch back;
        back.Decode(c.Coded);
        EXPECT_EQ(back.Segments, c.Decoded);
    }
}

TEST(SketchEncoding, DecodingStopsAtMalformedBytesAndKeepsWhatItRead) {
    const struct {
        const char* Name;
        Bytes Coded;
        TSketchSegments Decoded;
    } cases[] = {
        {"a (1, 1) step is dropped, the next point lands exactly", {254, 128, 128, 146, 127, 255}, {{{0, 0}, {20, 1}}}},
        {"stops at a 0 byte", {254, 137, 127, 0, 137, 127, 255}, {{{0, 0}, {10, 0}}}},
        {"stops at a 0 as second byte", {254, 137, 127, 137, 0, 255}, {{{0, 0}, {10, 0}}}},
        {"stops at a pair ending in 254", {254, 137, 127, 137, 254, 137, 127}, {{{0, 0}, {10, 0}}}},
        {"stops at a pair ending in 255", {254, 137, 127, 137, 255}, {{{0, 0}, {10, 0}}}},
        {"a last stroke of one point is dropped", {254, 137, 127, 255, 254, 128, 128, 255}, {{{0, 0}, {10, 0}}}},
        {"an odd trailing byte", {254, 137, 127, 140}, {{{0, 0}, {10, 0}}}},
        {"a leading 0", {0, 254, 137, 127, 255}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSketch s;
        s.Segments = {{{1, 1}, {99, 99}}};  // replaced, never merged
        s.Decode(c.Coded);
        EXPECT_EQ(s.Segments, c.Decoded);
    }
    // The other two ways in: a stream (none gives an empty sketch) and raw memory.
    TSketch s;
    const TBytesStream stream(Bytes{137, 137, 254, 137, 127, 127, 147, 255});
    s.Decode(&stream);
    EXPECT_EQ(s.Segments, (TSketchSegments{{{10, 10}, {20, 10}, {20, 30}}}));
    s.Decode(static_cast<const TBytesStream*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    const uint8_t raw[] = {254, 137, 127, 255, 1, 2};
    s.Decode(raw, 4);
    EXPECT_EQ(s.Segments, (TSketchSegments{{{0, 0}, {10, 0}}}));
}

TEST(SketchSheet, WidthAndHeightGrowInGridCells) {
    const struct {
        int32_t Largest;
        int32_t Extent;
    } cases[] = {{0, 240}, {240, 240}, {241, 256}, {247, 256}, {248, 272}, {1000, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Largest);
        const TSketch wide = SketchOf({{{0, 0}, {c.Largest, 3}}});
        EXPECT_EQ(wide.Width(), c.Extent);
        EXPECT_EQ(wide.Height(), 240);
        const TSketch tall = SketchOf({{{0, 0}, {3, c.Largest}}});
        EXPECT_EQ(tall.Height(), c.Extent);
    }
    EXPECT_EQ(TSketch().Width(), 240);
}

TEST(SketchEditing, SnappingRubberBandAndShortStrokes) {
    TSketch s;
    // A line: press snaps, the rubber band replaces the moving end, release appends.
    s.StartSegment();
    EXPECT_TRUE(s.AddCoord(3, 5, true, false));
    EXPECT_TRUE(s.AddCoord(30, 30, true, true));  // only one point yet: appended
    EXPECT_FALSE(s.AddCoord(41, 19, true, true));
    EXPECT_TRUE(s.AddCoord(50, 21, true, false));
    EXPECT_TRUE(s.EndSegment());
    EXPECT_EQ(s.Segments, (TSketchSegments{{{0, 8}, {40, 16}, {48, 24}}}));
    // Snapping truncates toward zero, below zero too.
    TSketch neg;
    neg.AddCoord(-5, -13, true, false);
    EXPECT_EQ(neg.Segments.at(0).at(0), (TPoint{0, -8}));

    // A click alone, or a move within the distance rule, leaves no segment.
    s.StartSegment();
    EXPECT_TRUE(s.AddCoord(100, 100, false, false));
    EXPECT_FALSE(s.AddCoord(101, 101, false, false));
    EXPECT_FALSE(s.EndSegment());
    EXPECT_EQ(s.Segments.size(), 1u);
    // StartSegment reuses a short last segment and appends after a finished one.
    s.StartSegment();
    s.AddCoord(7, 7, false, false);
    s.StartSegment();
    EXPECT_EQ(s.Segments.size(), 2u);
    EXPECT_TRUE(s.Segments.back().size() == 1);
    EXPECT_FALSE(TSketch().EndSegment());
}

TEST(SketchEditing, EraseEmptiesEveryHitSegment) {
    TSketch s = SketchOf({{{0, 0}, {100, 0}}, {{50, 20}, {50, 40}}, {{0, 4}, {30, 4}}, {{200, 200}, {220, 200}}});
    EXPECT_FALSE(s.EraseSegment(150, 150));
    // (50, 3) lies 3 from the first piece and 1 from the third; the point (50, 20) is 17 away.
    EXPECT_TRUE(s.EraseSegment(25, 3));
    EXPECT_TRUE(s.Segments[0].empty());
    EXPECT_TRUE(s.Segments[2].empty());
    EXPECT_EQ(s.Segments[1].size(), 2u);
    // Near a point beyond the end of a piece: distance squared below 25.
    EXPECT_TRUE(s.EraseSegment(223, 203));
    EXPECT_TRUE(s.Segments[3].empty());
    // Beyond the end of a piece and 5 away from its end point: no hit.
    EXPECT_FALSE(s.EraseSegment(50, 45));
    // Erased segments stay until the sketch is stored and read again.
    EXPECT_EQ(s.Segments.size(), 4u);
    TSketch stored;
    stored.Decode(s.Encode());
    EXPECT_EQ(stored.Segments, (TSketchSegments{{{50, 20}, {50, 40}}}));
}

TEST(SketchEditing, UndoGoesBackToTheLastLongStep) {
    const TSketchSegment scribble = {{0, 0}, {3, 0}, {6, 1}, {9, 2}, {12, 2}};
    TSketch s = SketchOf({scribble, {{0, 100}, {100, 100}}});
    s.Undo();  // a straight line loses its end point
    EXPECT_EQ(s.Segments.back(), (TSketchSegment{{0, 100}}));
    s.Undo();  // the remnant goes, then the scribble without long steps goes whole
    EXPECT_TRUE(s.IsEmpty());

    const struct {
        const char* Name;
        TSketchSegment Before;
        TSketchSegments After;
    } cases[] = {
        {"a line of 31 units goes whole", {{0, 0}, {31, 0}}, {}},
        {"a line of 32 units keeps its start", {{0, 0}, {32, 0}}, {{{0, 0}}}},
        {"a scribble after a long step goes back to it",
         {{0, 0}, {100, 0}, {102, 0}, {104, 2}, {106, 3}},
         {{{0, 0}, {100, 0}}}},
        {"trailing empty segments go first", {{0, 0}, {3, 3}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSketch t = SketchOf({c.Before, {}, {{9, 9}}});
        t.Undo();
        EXPECT_EQ(t.Segments, c.After);
    }
    TSketch none;
    none.Undo();
    EXPECT_TRUE(none.IsEmpty());
}

// The bytes stored in the project database, as the sqlite3 shell reads them.
class SketchStored : public TInfoPanelProjectTest {};

TEST_F(SketchStored, TheShellReadsTheBytesBack) {
    const TSketch drawn = SketchOf({{{10, 10}, {20, 10}, {20, 30}}, {{0, 0}, {300, -5}}});
    const int64_t id = Db()->SaveSketch(0, drawn.Encode(), FIds.at("P1"), 0, 0, 0, 0);
    EXPECT_EQ(Sql("SELECT hex(Sketch) FROM sketches WHERE SketchId=" + std::to_string(id) + ";"),
              "8989FE897F7F93FF6B61FECA7ECA7ECA7ECA7DFF\n");
    EXPECT_EQ(HexOf(drawn.Encode()), "8989FE897F7F93FF6B61FECA7ECA7ECA7ECA7DFF");
    // Written by the shell, read by us.
    Sql("INSERT INTO sketches (SketchId, FeatureId, Sketch) VALUES (900, 1, X'FE897FFF');");
    const std::string hex = Sql("SELECT hex(Sketch) FROM sketches WHERE SketchId=900;");
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    TSketch read;
    read.Decode(bytes);
    EXPECT_EQ(read.Segments, (TSketchSegments{{{0, 0}, {10, 0}}}));
}

}  // namespace
}  // namespace tarvik
