/*
 * Fixes the binary forms of the coordinate lists byte by byte: the current stream form, the older
 * one chosen by a version number, and the compact grid form relative to a rectangle. Expected data
 * is built with TBytes; saved streams are compared with it, and hand-made ones go through Fill
 * into a list whose points are then checked. Loading starts at the current stream position, so a
 * stream just written has to be rewound first. Two tests feed damaged data and require both an
 * exception and a list that can still be used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/CoordListStreams.h"
#include "geometry/DevicePointList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

using namespace tarvik;

namespace coordliststreams_test {

// Expected bytes, little-endian as the forms are.
struct TBytes {
    std::vector<uint8_t> B;
    // Appends the raw bytes of V, so the type alone decides the width: I(1) adds four bytes and
    // D(1) eight. The bytes are in the machine's own order, which makes a little-endian host a
    // precondition for the comparisons.
    template <typename T>
    TBytes& Add(T V) {
        uint8_t Raw[sizeof(T)];
        std::memcpy(Raw, &V, sizeof(T));
        B.insert(B.end(), Raw, Raw + sizeof(T));
        return *this;
    }
    TBytes& I(int32_t V) { return Add(V); }
    TBytes& D(double V) { return Add(V); }
    TBytes& F(float V) { return Add(V); }
    // Adds neither a length nor a terminating zero; where the form has a length, the caller puts
    // I(n) in front.
    TBytes& Text(const char* S) {
        B.insert(B.end(), S, S + std::strlen(S));
        return *this;
    }
};

// Copies from the start of the memory whatever the stream position is, so it can be used right
// after a save.
std::vector<uint8_t> BytesOf(TMemoryStream& S) {
    const auto* P = static_cast<const uint8_t*>(S.Memory());
    return std::vector<uint8_t>(P, P + S.GetSize());
}

// Replaces the former contents and rewinds, so the next load starts at the first byte.
void Fill(TMemoryStream& S, const std::vector<uint8_t>& B) {
    S.SetSize(0);
    S.WriteBuffer(B.data(), int64_t(B.size()));
    S.SetPosition(0);
}

std::vector<TDPoint> PointsOf(const TCoordList& L) {
    return std::vector<TDPoint>(L.Points(), L.Points() + L.PointCount());
}

}  // namespace coordliststreams_test
using namespace coordliststreams_test;

TEST(CoordListStreams, PlainAndLinesForms) {
    TCoordList Plain(nullptr, 1e-9);
    Plain.PutXY(1, 2, 0);
    Plain.PutXY(3, 4, 0);
    TMemoryStream S;
    Plain.SaveToStream(S);
    // 4 bytes of count plus two points of 16 bytes each.
    EXPECT_EQ(S.GetSize(), 36);
    EXPECT_EQ(BytesOf(S), TBytes().I(2).D(1).D(2).D(3).D(4).B);

    TLinesCoordList Lines(nullptr, 1e-9);
    Lines.BeginPart();
    Lines.PutXY(0, 0, 0);
    Lines.PutXY(1, 0, 0);
    Lines.EndPart();
    Lines.BeginPart();
    for (int i = 0; i < 3; ++i) Lines.PutXY(10 + i, 5, 0);
    Lines.EndPart();
    TMemoryStream L;
    Lines.SaveToStream(L);
    // The order is part count, size of each part, total point count, then all coordinates in one
    // run. The total 5 repeats the sum 2 + 3, so a loader has two figures that must agree.
    EXPECT_EQ(BytesOf(L),
              TBytes().I(2).I(2).I(3).I(5).D(0).D(0).D(1).D(0).D(10).D(5).D(11).D(5).D(12).D(5).B);

    // Read back: the same parts and points; loaded points are safe from UnPutPoint.
    TLinesCoordList Back(nullptr, 1e-9);
    L.SetPosition(0);
    Back.LoadFromStream(L);
    EXPECT_EQ(L.GetPosition(), L.GetSize());
    ASSERT_EQ(Back.PartCount(), 2);
    EXPECT_EQ(Back.GetPart(1), 3);
    EXPECT_EQ(PointsOf(Back), PointsOf(Lines));
    Back.UnPutPoint();
    EXPECT_EQ(Back.PointCount(), 5);
    // The bounds are not in the stream; they have to be rebuilt from the loaded points.
    EXPECT_EQ(Back.BoundsRect(), TDRect(0, 0, 12, 5));
    TMemoryStream Again;
    Back.SaveToStream(Again);
    EXPECT_EQ(BytesOf(Again), BytesOf(L));
}

TEST(CoordListStreams, OldForm) {
    struct Case {
        double Version;
        std::vector<uint8_t> Bytes;
        std::vector<TDPoint> Points;
    };
    // The two versions sit on either side of the change at 1.18. Before it, coordinates are 32-bit
    // hundredths, so 12345 reads as 123.45 and 7 as 0.07; from 1.18 on they are doubles.
    const std::vector<Case> Cases = {
        {1.179, TBytes().I(2).I(12345).I(-200).I(0).I(7).B, {{123.45, -2}, {0, 0.07}}},
        {1.18, TBytes().I(1).D(123.45).D(6).B, {{123.45, 6}}},
    };
    for (const Case& C : Cases) {
        TMemoryStream S;
        Fill(S, C.Bytes);
        TCoordList L(nullptr, 1e-9);
        L.LoadFromOldStream(S, C.Version);
        EXPECT_EQ(PointsOf(L), C.Points) << C.Version;
        EXPECT_EQ(S.GetPosition(), S.GetSize());
        TMemoryStream Out;
        L.SaveToOldStream(Out);
        // Saving in the old form writes nothing, not even a count; the form exists for reading
        // only.
        EXPECT_EQ(Out.GetSize(), 0);
    }
    TLinesCoordList Lines(nullptr, 1e-9);
    TMemoryStream S;
    // One part of 2 points, then the total of 2, then the hundredths. The bounds below must come
    // from the converted values, not from 100 to 400.
    Fill(S, TBytes().I(1).I(2).I(2).I(100).I(200).I(300).I(400).B);
    Lines.LoadFromOldStream(S, 1.1);
    EXPECT_EQ(Lines.PartCount(), 1);
    EXPECT_EQ(PointsOf(Lines), (std::vector<TDPoint>{{1, 2}, {3, 4}}));
    EXPECT_EQ(Lines.BoundsRect(), TDRect(1, 2, 3, 4));
}

TEST(CoordListStreams, GridForm) {
    const TDRect G(100, 200, 200, 300);
    TCoordList L(nullptr, 1e-9);
    L.PutXY(150, 250, 0);
    L.PutXY(99, 250, 0);
    L.PutXY(200, 300, 0);
    L.PutXY(100.25, 299.5, 0);
    TMemoryStream S;
    L.SaveToGrid(S, G);
    // Each coordinate is a 4-byte offset from the left or top of G. X = 99 lies left of G and is
    // stored as 0, so it comes back as 100; a coordinate on the right or bottom edge is stored as
    // 1e10 and comes back as exactly that edge. The other offsets, such as 0.25 and 99.5, are
    // exact in single precision, which allows an exact comparison.
    EXPECT_EQ(BytesOf(S), TBytes().I(4).F(50).F(50).F(0).F(50).F(1e10f).F(1e10f).F(0.25f).F(99.5f).B);
    S.SetPosition(0);
    TCoordList Back(nullptr, 1e-9);
    Back.LoadFromGrid(S, G);
    EXPECT_EQ(PointsOf(Back),
              (std::vector<TDPoint>{{150, 250}, {100, 250}, {200, 300}, {100.25, 299.5}}));

    // Many points: the in-place widening must not overwrite pairs not yet read.
    TLinesCoordList Many(nullptr, 1e-9);
    Many.BeginPart();
    // X stays within 100 to 199 and Y within 200 to 299, so neither the clamping nor the edge
    // value comes into play, and whole offsets survive single precision. Loading turns 40000 bytes
    // of pairs into 80000.
    for (int i = 0; i < 5000; ++i) Many.PutXY(100 + (i % 100), 200 + (i / 50), 0);
    Many.EndPart();
    TMemoryStream M;
    Many.SaveToGrid(M, G);
    M.SetPosition(0);
    TLinesCoordList ManyBack(nullptr, 1e-9);
    ManyBack.LoadFromGrid(M, G);
    EXPECT_EQ(PointsOf(ManyBack), PointsOf(Many));
    EXPECT_EQ(ManyBack.GetPart(0), 5000);
}

TEST(CoordListStreams, TextsInTheAnsiCodePage) {
    TMemoryStream S;
    WriteFormText(S, "abc");
    WriteFormText(S, "");
    WriteFormText(S, "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD");  // e-acute, euro, a CJK sign
    // The length counts bytes in the code page, not in UTF-8: the last text has 8 bytes in memory
    // but 3 in the stream. A character the code page lacks becomes a question mark and stays one
    // when read back.
    EXPECT_EQ(BytesOf(S), TBytes().I(3).Text("abc").I(0).I(3).Text("\xE9\x80?").B);
    S.SetPosition(0);
    EXPECT_EQ(ReadFormText(S), "abc");
    EXPECT_EQ(ReadFormText(S), "");
    EXPECT_EQ(ReadFormText(S, 255), "\xC3\xA9\xE2\x82\xAC?");
}

TEST(CoordListStreams, DamagedStreamsRaise) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    // The counts must be checked against the data that is left before memory is set aside for
    // them: 1000000000 points would need 16 GB, and 2147483647 part sizes of 4 bytes no longer fit
    // a 32-bit byte count. In the fifth row the counts are plausible one by one, but a part of 3
    // does not fit 2 points.
    const std::vector<Case> Cases = {
        {"negative point count", TBytes().I(0).I(-1).B},
        {"point count beyond the data", TBytes().I(0).I(1000000000).D(1).D(2).B},
        {"negative part count", TBytes().I(1).I(-3).I(0).B},
        {"part count beyond the data", TBytes().I(2147483647).B},
        {"parts claim more points than follow", TBytes().I(1).I(3).I(2).D(0).D(0).D(1).D(1).B},
        {"stream ends inside the points", TBytes().I(0).I(2).D(0).D(0).D(1).B},
        {"stream ends inside a count", TBytes().I(1).B},
    };
    for (const Case& C : Cases) {
        TMemoryStream S;
        Fill(S, C.Bytes);
        TLinesCoordList L(nullptr, 1e-9);
        EXPECT_THROW(L.LoadFromStream(S), EReadError) << C.Name;
        // Whatever was read, the list stays usable.
        L.Clear();
        // A fresh part with exactly 2 points afterwards shows that no half-read points or parts
        // were left behind.
        L.BeginPart();
        L.PutXY(1, 1, 0);
        L.PutXY(2, 2, 0);
        L.EndPart();
        EXPECT_EQ(L.PointCount(), 2) << C.Name;
    }
    TMemoryStream T;
    Fill(T, TBytes().I(300).Text("x").B);
    EXPECT_THROW(ReadFormText(T, 255), EReadError);
}

// A load that fails after the points leaves the list empty: never points without the angles,
// texts or parts kept beside them.
TEST(CoordListStreams, FailedLoadLeavesTheListEmpty) {
    // Each of these is well formed up to a certain point and then ends or contradicts itself, so
    // the failure comes after coordinates could already have been stored. OnePointOneAngle, for
    // instance, is complete but for the length of its text.
    const std::vector<uint8_t> OnePoint = TBytes().I(1).D(1).D(2).B;
    const std::vector<uint8_t> OneGridPoint = TBytes().I(1).F(1).F(2).B;
    const std::vector<uint8_t> OnePointOneAngle = TBytes().I(1).D(1).D(2).F(0).B;
    const std::vector<uint8_t> PartsBeyondPoints = TBytes().I(1).I(5).I(1).D(1).D(2).B;
    TSymbolCoordList Symbols(nullptr, 1e-9);
    TTextCoordList Texts(nullptr, 1e-9), OldTexts(nullptr, 1e-9);
    TLinesCoordList Lines(nullptr, 1e-9);
    struct Case {
        const char* Name;
        TCoordList* List;
        const std::vector<uint8_t>* Bytes;
        int Form;  // 0 stream, 1 old stream, 2 grid
    };
    const Case Cases[] = {
        {"symbols without angles", &Symbols, &OnePoint, 0},
        {"symbols without angles, grid", &Symbols, &OneGridPoint, 2},
        {"texts without texts", &Texts, &OnePointOneAngle, 0},
        {"old texts without angles", &OldTexts, &OnePoint, 1},
        {"parts beyond the points", &Lines, &PartsBeyondPoints, 0},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream S;
        Fill(S, *C.Bytes);
        switch (C.Form) {
        case 0: EXPECT_THROW(C.List->LoadFromStream(S), EReadError); break;
        // Version 2.0 makes the coordinates doubles, so OnePoint is read in full and runs out only
        // where the angles should follow.
        case 1: EXPECT_THROW(C.List->LoadFromOldStream(S, 2.0), EReadError); break;
        default: EXPECT_THROW(C.List->LoadFromGrid(S, TDRect(0, 0, 10, 10)), EReadError); break;
        }
        EXPECT_EQ(C.List->PointCount(), 0);
        // Both saves must run through on the emptied list; they would go wrong if points remained
        // without their angles or texts.
        TWKBFeature W;
        C.List->SaveToWKB(W);
        TMemoryStream Out;
        C.List->SaveToStream(Out);
    }
    // Checked separately, because a point count of 0 says nothing about entries left over in the
    // arrays beside the points.
    EXPECT_EQ(Symbols.AngleCount(), 0);
    EXPECT_EQ(Texts.TextCount(), 0);
    EXPECT_EQ(Lines.PartCount(), 0);
}

TEST(CoordListStreams, SymbolAndTextForms) {
    TSymbolCoordList Empty(nullptr, 1e-9);
    TTextCoordList EmptyText(nullptr, 1e-9);
    TMemoryStream E, ET;
    Empty.SaveToStream(E);
    EmptyText.SaveToStream(ET);
    // An empty list is its zero count alone, with nothing for angles or texts.
    EXPECT_EQ(BytesOf(E), TBytes().I(0).B);
    EXPECT_EQ(BytesOf(ET), TBytes().I(0).B);

    TTextCoordList T(nullptr, 1e-9);
    T.PutTextXY(1, 2, 45, "abc");
    TMemoryStream S;
    T.SaveToStream(S);
    // Angles follow the points as 4-byte floats, and the texts come last, each with its length in
    // front.
    EXPECT_EQ(BytesOf(S), TBytes().I(1).D(1).D(2).F(45).I(3).Text("abc").B);
    S.SetPosition(0);
    TTextCoordList Back(nullptr, 1e-9);
    Back.LoadFromStream(S);
    EXPECT_EQ(Back.GetText(0), "abc");
    EXPECT_DOUBLE_EQ(Back.GetAngle(0), 45);

    // Old form: Int16 tenths of a degree, then the texts.
    TMemoryStream O;
    // The explicit int16_t is needed because a plain literal would be added as a 4-byte int. All
    // angles come before the first text; 450 reads as 45 degrees and -15 as -1.5.
    Fill(O, TBytes().I(2).I(100).I(200).I(300).I(400).Add<int16_t>(450).Add<int16_t>(-15).I(1).Text("x").I(0).B);
    TTextCoordList Old(nullptr, 1e-9);
    Old.LoadFromOldStream(O, 1.1);
    EXPECT_EQ(PointsOf(Old), (std::vector<TDPoint>{{1, 2}, {3, 4}}));
    EXPECT_FLOAT_EQ(Old.Angles()[0], 45.0f);
    EXPECT_FLOAT_EQ(Old.Angles()[1], -1.5f);
    EXPECT_EQ(Old.GetText(0), "x");
    EXPECT_EQ(Old.GetText(1), "");

    // Grid form of a clipped text list uses its clip rectangle.
    TClippedTextCoordList C(nullptr, 1e-9);
    // Must be set before saving, since SaveToGrid without a rectangle takes this one. The loading
    // list needs the same rectangle, or the stored offset of 50 would lead to a different point.
    C.ClipRect = TDRect(100, 200, 200, 300);
    C.PutTextXY(150, 250, 90, "g");
    TMemoryStream G;
    C.SaveToGrid(G);
    EXPECT_EQ(BytesOf(G), TBytes().I(1).F(50).F(50).F(90).I(1).Text("g").B);
    G.SetPosition(0);
    TClippedTextCoordList GBack(nullptr, 1e-9);
    GBack.ClipRect = C.ClipRect;
    GBack.LoadFromGrid(G);
    EXPECT_EQ(PointsOf(GBack), (std::vector<TDPoint>{{150, 250}}));
    EXPECT_EQ(GBack.GetText(0), "g");

    // And its anchors reach the device text list with angle and text.
    TClippedTextPointList D;
    // Both rectangles have to be in place before ClipPoints. They are 100 by 100 each, so the
    // scale is 1 and (150,250) lands on pixel (50,50).
    D.SetClipCoordRect(TDRect(100, 200, 200, 300));
    D.SetClipPointRect(TRect{0, 0, 100, 100});
    D.ClipPoints(GBack);
    ASSERT_EQ(D.PointCount(), 1);
    EXPECT_EQ(D.GetPoint(0), (TPoint{50, 50}));
    EXPECT_EQ(D.Text(), (std::vector<std::string>{"g"}));
    EXPECT_EQ(D.Angles()[0], 90.0f);
}
