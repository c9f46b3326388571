/*
 * Checks an SWF writer byte by byte against expected hex dumps. Most cases run one writing step on
 * a fresh stream and compare its whole memory. Shapes gather edges first and reach the stream only
 * through WriteShape. A movie starts with WriteHeader, whose length and frame count are
 * provisional until EndSWF fills them in, so those fields are checked after that call.
 */
#include "drawing/SWFStream.h"

#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Reads the stream's memory directly, so the result does not depend on the current position. Bytes
// are separated by one space, which puts byte n at character 3 * n.
std::string Hex(TSWFStream& S) {
    std::string Out;
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    for (int64_t i = 0; i < S.GetSize(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", P[i]);
        Out += b;
    }
    return Out;
}

const TSWFRGBA OpaqueRed{255, 0, 0, 255};

// The bytes of each writing step, as the published layout of the format gives them.
TEST(SWFStream, WritesTheFormatsBytes) {
    struct TCase {
        const char* Name;
        std::function<void(TSWFStream&)> Write;
        const char* Bytes;
    };
    // A short tag header is a little-endian 16-bit word, code * 64 + length: code 9 with 3 bytes
    // gives 0x243, written 43 02. Length 63 marks the long form, where a 32-bit length follows.
    const TCase Cases[] = {
        {"header of a 600 x 600 area", [](TSWFStream& S) { S.WriteHeader(600, 600); },
         "46 57 53 07 00 00 00 00 78 00 05 DC 00 00 17 70 00 00 00 01 00"},
        {"ShowFrame", [](TSWFStream& S) { S.ShowFrame(); }, "40 00"},
        {"End", [](TSWFStream& S) { S.WriteTag(0, 0); }, "00 00"},
        {"SetBackgroundColor (red is the low byte of a GUI colour)", [](TSWFStream& S) { S.SetBackgroundColor(0x00336699); },
         "43 02 99 66 33"},
        {"DoAction stop", [](TSWFStream& S) { S.WriteAction(SWFActionStop); }, "02 03 07 00"},
        {"PlaceObject2 without a name", [](TSWFStream& S) { S.PlaceObject2(3, 4); }, "85 06 02 04 00 03 00"},
        {"PlaceObject2 with a name", [](TSWFStream& S) { S.PlaceObject2(1, 2, "ab"); },
         "88 06 22 02 00 01 00 61 62 00"},
        {"a tag of 62 bytes keeps the short header", [](TSWFStream& S) { S.WriteTag(2, 62); }, "BE 00"},
        {"a tag of 63 bytes takes the long one", [](TSWFStream& S) { S.WriteTag(2, 63); }, "BF 00 3F 00 00 00"},
        {"the smallest movie", [](TSWFStream& S) {
             // The patched length counts the whole movie: 21 header bytes + 5 + 4 + 2 + 2 = 34, or
             // 0x22.
             S.WriteHeader(600, 600);
             S.SetBackgroundColor(clWhite);
             S.WriteAction(SWFActionStop);
             S.ShowFrame();
             S.EndSWF();
         },
         "46 57 53 07 22 00 00 00 78 00 05 DC 00 00 17 70 00 00 00 01 00 43 02 FF FF FF 02 03 07 00 40 00 00 00"},
        {"an outlined, unfilled shape", [](TSWFStream& S) {
             // Both lines run along an axis, so each is stored with a single delta: 200 across in
             // 9 bits, then 100 down in 8.
             std::unique_ptr<TSWFShape> Shape = S.CreateShape(1, 20, OpaqueRed, TSWFRGBA{});
             Shape->MoveTo(100, 100);
             Shape->LineTo(300, 100);
             Shape->LineTo(300, 200);
             S.WriteShape(*Shape);
         },
         "3F 08 1A 00 00 00 01 00 50 C8 96 0C 86 40 00 01 14 00 FF 00 00 FF 01 25 0C 8C 9D C6 46 CB 20 00"},
        {"a shape without styles: both style counts 0, no style bits", [](TSWFStream& S) {
             // Line width 0 drops the line style although its colour is opaque, and alpha 0 drops
             // the fill style although its red is 255.
             std::unique_ptr<TSWFShape> Shape = S.CreateShape(2, 0, OpaqueRed, TSWFRGBA{255, 0, 0, 0});
             Shape->MoveTo(8, 8);
             S.WriteShape(*Shape);
         },
         "3F 08 0D 00 00 00 02 00 2A 10 84 00 00 00 00 04 A8 40 00"},
        {"a second move to (0, 0) moves; a line to the current point writes nothing", [](TSWFStream& S) {
             // The second move must survive although its target is the origin; it also stretches
             // the bounds to 0..8.
             std::unique_ptr<TSWFShape> Shape = S.CreateShape(3, 0, TSWFRGBA{}, TSWFRGBA{});
             Shape->MoveTo(8, 8);
             Shape->LineTo(8, 8);
             Shape->MoveTo(0, 0);
             S.WriteShape(*Shape);
         },
         "3F 08 0E 00 00 00 03 00 28 10 04 00 00 00 00 04 A8 40 21 00"},
    };
    for (const TCase& c : Cases) {
        TSWFStream S;
        c.Write(S);
        EXPECT_EQ(Hex(S), c.Bytes) << c.Name;
    }
}

TEST(SWFStream, EndPatchesLengthAndFrameCountAndRewinds) {
    TSWFStream S;
    S.WriteHeader(600, 600);
    S.ShowFrame();
    S.ShowFrame();
    S.EndSWF();
    EXPECT_EQ(S.GetPosition(), 0);
    EXPECT_EQ(S.FrameCount, 2);
    EXPECT_EQ(Hex(S).substr(0, 3 * 8 - 1), "46 57 53 07 1B 00 00 00");
    // The frame count sits at byte 19: 8 bytes of signature, version and length, 9 of rectangle, 2
    // of frame rate.
    EXPECT_EQ(Hex(S).substr(3 * 19, 5), "02 00");
}

// An area wider than 819 pixels needs more than the 15 bits of the usual frame rectangle: the
// field grows, and the frame count follows behind it.
TEST(SWFStream, WideAreasGetAWiderFrameRectangle) {
    TSWFStream S;
    S.WriteHeader(1024, 768);
    S.ShowFrame();
    S.EndSWF();
    // 5 bits of 16, then 0, 20480, 0, 15360 in 16 bits each: 69 bits in 9 bytes.
    EXPECT_EQ(Hex(S), "46 57 53 07 19 00 00 00 80 00 02 80 00 00 01 E0 00 00 00 01 00 40 00 00 00");
}

TEST(SWFStream, BitCountsAndTagCodes) {
    // The signed count is the magnitude's bits plus one for the sign: 300 needs 9 + 1 = 10, and 0
    // still takes 1.
    const std::pair<int32_t, int32_t> Signed[] = {{0, 1}, {-4, 4}, {300, 10}, {1, 2}, {-1, 2}};
    for (auto [V, N] : Signed) EXPECT_EQ(TSWFStream::GetNSBits(V), N) << V;
    EXPECT_EQ(TSWFStream::GetNBits(0), 0);
    EXPECT_EQ(TSWFStream::GetNBits(255), 8);
    TSWFStream S;
    // The length takes 6 of the header's 16 bits, leaving 10 for the code, so 1023 is the highest
    // that fits.
    EXPECT_EQ(RaisedMessage([&] { S.WriteTag(1024, 0); }), "Invalid Tag type in SWF stream");
    EXPECT_EQ(RaisedMessage([&] { S.WriteLongTag(1024, 0); }), "Invalid Tag type in SWF stream");
}

TEST(SWFStream, ShapeEdgesHoldStepsAndBounds) {
    TSWFShape Shape(1, 0, TSWFRGBA{}, TSWFRGBA{});
    Shape.LineTo(50, 60);  // a first edge holds its point
    Shape.DeltaLineTo(-10, 5);
    Shape.MoveTo(200, 10);
    Shape.LineTo(210, 30);
    ASSERT_EQ(Shape.EdgeCount(), 4);
    // Moves keep absolute coordinates, lines keep steps from the current point: (210, 30) after
    // the move to (200, 10) becomes (10, 20).
    const std::vector<std::tuple<int, int, int>> Expected = {{0, 50, 60}, {0, -10, 5}, {1, 200, 10}, {0, 10, 20}};
    for (int32_t i = 0; i < 4; ++i) {
        const TSWFEdgeRecord& E = Shape.Edge(i);
        EXPECT_EQ(std::make_tuple(int(E.MoveTo), E.X, E.Y), Expected[size_t(i)]) << i;
    }
    // The bounds come from the points reached, (50, 60), (40, 65), (200, 10) and (210, 30); the
    // implicit start at (0, 0) is not counted.
    EXPECT_EQ(Shape.BoundsRect(), (TRect{40, 10, 210, 65}));
    // Many edges: the array keeps growing.
    for (int32_t i = 0; i < 100; ++i) Shape.LineTo(i, i);
    EXPECT_EQ(Shape.EdgeCount(), 104);
}

}  // namespace
}  // namespace tarvik
