/*
 * Builds a SWF movie in a seekable stream, from the file header through shapes and their placement
 * to the closing tag. TSWFShape collects edges as moves and relative lines, and WriteShape packs
 * them into bit fields. Bits gather in BitBuf and BitCount, and the byte writers flush these first
 * so that bit and byte output keep their order. WriteHeader must come first, at position 0,
 * because it leaves the file length and frame count provisional; EndSWF comes last and overwrites
 * both in place.
 */
#include "drawing/SWFStream.h"

#include <algorithm>
#include <cstdlib>

namespace tarvik {

namespace {

constexpr uint32_t TagEnd = 0;
constexpr uint32_t TagShowFrame = 1;
constexpr uint32_t TagSetBackgroundColor = 9;
constexpr uint32_t TagDoAction = 12;
constexpr uint32_t TagPlaceObject2 = 26;
constexpr uint32_t TagDefineShape3 = 32;
// A tag header keeps the code in 10 bits and lengths up to 62 in the remaining 6; 63 says a
// 32-bit length follows.
constexpr uint32_t FirstInvalidTag = 1024;
constexpr uint32_t LongTagLength = 63;
// The frame rectangle of the header keeps at least this many bits per field.
constexpr int32_t HeaderRectBits = 15;

// Style-change flags of a shape record.
constexpr uint32_t StateMoveTo = 1;
constexpr uint32_t StateFillStyle0 = 2;
constexpr uint32_t StateLineStyle = 8;

}  // namespace

TSWFRGB SWFColor(TColor Color) {
    // TColor keeps red in its lowest byte: 0x0080FF gives red 255, green 128, blue 0.
    return TSWFRGB{uint8_t(Color & 0xFF), uint8_t((Color >> 8) & 0xFF), uint8_t((Color >> 16) & 0xFF)};
}

TSWFRGBA SWFColor(TColor Color, uint8_t Alpha) {
    const TSWFRGB c = SWFColor(Color);
    return TSWFRGBA{c.Red, c.Green, c.Blue, Alpha};
}

// ---- shapes ----

TSWFShape::TSWFShape(uint16_t ShapeId, uint16_t OutlineWidth, const TSWFRGBA& OutlineColor,
                     const TSWFRGBA& FillColor)
    : FShapeId(ShapeId), FOutlineWidth(OutlineWidth), FOutlineColor(OutlineColor), FFillColor(FillColor) {}

// Moves are stored as absolute points, lines as steps from the current point: MoveTo(100, 100)
// then LineTo(140, 100) stores (100, 100) and (40, 0). A shape begun with LineTo also stores its
// first point absolute, and WriteShape treats that entry as a move.
void TSWFShape::AddEdge(bool Move, int32_t X, int32_t Y) {
    if (Edges.size() == Edges.capacity()) Edges.reserve(Edges.empty() ? 10 : Edges.capacity() * 2);
    const bool First = Edges.empty();
    if (Move || First)
        Edges.push_back(TSWFEdgeRecord{uint8_t(Move ? 1 : 0), X, Y});
    else
        Edges.push_back(TSWFEdgeRecord{0, X - CurX, Y - CurY});
    // The bounds start from the first point itself, so the origin is not drawn into them.
    if (First)
        FBoundsRect = TRect{X, Y, X, Y};
    else
        FBoundsRect = TRect{std::min(FBoundsRect.Left, X), std::min(FBoundsRect.Top, Y),
                            std::max(FBoundsRect.Right, X), std::max(FBoundsRect.Bottom, Y)};
    // The current point stays absolute after moves and lines alike, as the next line's step is
    // measured from it.
    CurX = X;
    CurY = Y;
}

void TSWFShape::MoveTo(int32_t X, int32_t Y) { AddEdge(true, X, Y); }

void TSWFShape::LineTo(int32_t X, int32_t Y) { AddEdge(false, X, Y); }

// ---- bit and byte output ----

int32_t TSWFStream::GetNBits(uint32_t V) {
    // Counts shifts until nothing is left: 5 (binary 101) gives 3, and 0 gives 0.
    int32_t n = 0;
    while (V) {
        ++n;
        V >>= 1;
    }
    return n;
}

// One bit is added for the sign, so 5 takes 4 bits and 0 takes 1. Widening to 64 bits first lets
// the lowest int32_t be negated without overflow.
int32_t TSWFStream::GetNSBits(int32_t V) { return GetNBits(uint32_t(std::abs(int64_t(V)))) + 1; }

void TSWFStream::WriteBits(int32_t NBits, uint32_t Value) {
    for (int32_t i = NBits - 1; i >= 0; --i) {
        // The highest bit goes first, filling the byte from bit 7 down. An unfinished byte waits
        // in BitBuf for the next call.
        BitBuf = uint8_t(BitBuf | (((Value >> i) & 1u) << (7 - BitCount)));
        if (++BitCount == 8) {
            WriteBuffer(&BitBuf, 1);
            BitBuf = 0;
            BitCount = 0;
        }
    }
}

void TSWFStream::WriteSBits(int32_t NBits, int32_t Value) {
    // Two's complement in NBits bits: the low bits of the value as it is stored.
    WriteBits(NBits, uint32_t(Value));
}

void TSWFStream::EndBits() {
    // On a byte boundary nothing is written, so repeated calls add no stray bytes; otherwise the
    // unused low bits go out as zeros.
    if (BitCount == 0) return;
    WriteBuffer(&BitBuf, 1);
    BitBuf = 0;
    BitCount = 0;
}

void TSWFStream::WriteByte(uint8_t Value) {
    EndBits();
    WriteBuffer(&Value, 1);
}

void TSWFStream::WriteUI16(uint16_t Value) {
    // The low byte goes first, after pending bits that would otherwise land behind this number.
    EndBits();
    const uint8_t b[2] = {uint8_t(Value), uint8_t(Value >> 8)};
    WriteBuffer(b, 2);
}

void TSWFStream::WriteUI32(uint32_t Value) {
    EndBits();
    const uint8_t b[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
    WriteBuffer(b, 4);
}

void TSWFStream::WriteRect(int32_t NBits, int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY) {
    EndBits();
    // The field width itself takes 5 bits. With 15-bit fields the rectangle is 5 + 4 x 15 = 65
    // bits, padded to 9 bytes.
    WriteBits(5, uint32_t(NBits));
    WriteSBits(NBits, MinX);
    WriteSBits(NBits, MaxX);
    WriteSBits(NBits, MinY);
    WriteSBits(NBits, MaxY);
    EndBits();
}

void TSWFStream::WriteRect(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY) {
    WriteRect(std::max(GetNSBits(MaxX), GetNSBits(MaxY)), MinX, MaxX, MinY, MaxY);
}

void TSWFStream::WriteHeader(uint32_t Width, uint32_t Height) {
    const uint8_t Signature[4] = {'F', 'W', 'S', 7};
    WriteBuffer(Signature, 4);
    // Holds the place of the file length until EndSWF knows it.
    WriteUI32(0);
    // Sizes are in twips, 20 to the pixel, multiplied in 64 bits so the product cannot wrap. A
    // width of 1000 pixels gives 20000 twips, which needs 16 bits.
    const int32_t W = int32_t(std::min<uint64_t>(uint64_t(Width) * 20, INT32_MAX));
    const int32_t H = int32_t(std::min<uint64_t>(uint64_t(Height) * 20, INT32_MAX));
    // The usual 15 bits hold 16383 twips (819 pixels); a larger area gets the bits it needs,
    // as a shorter field would cut its size.
    WriteRect(std::max({HeaderRectBits, GetNSBits(W), GetNSBits(H)}), 0, W, 0, H);
    WriteUI16(0);
    // The rectangle before it varies in length, so the place of the frame count has to be
    // remembered for EndSWF.
    FFrameCountPos = GetPosition();
    WriteUI16(1);
}

void TSWFStream::WriteLongTag(uint32_t TagType, uint32_t TagLength) {
    // Checked before anything is written, so a refused tag leaves the stream as it was.
    if (TagType >= FirstInvalidTag) throw ESWFError("Invalid Tag type in SWF stream");
    WriteUI16(uint16_t(TagType * 64 + LongTagLength));
    WriteUI32(TagLength);
}

void TSWFStream::WriteTag(uint32_t TagType, uint32_t TagLength) {
    if (TagType >= FirstInvalidTag) throw ESWFError("Invalid Tag type in SWF stream");
    // A length of 63 already takes the long form, since 63 in the short field is the marker. Tag 9
    // with 3 bytes becomes 9 x 64 + 3 = 579.
    if (TagLength < LongTagLength)
        WriteUI16(uint16_t(TagType * 64 + TagLength));
    else
        WriteLongTag(TagType, TagLength);
}

void TSWFStream::WriteRGB(const TSWFRGB& Color) {
    WriteByte(Color.Red);
    WriteByte(Color.Green);
    WriteByte(Color.Blue);
}

void TSWFStream::WriteRGBA(const TSWFRGBA& Color) {
    WriteByte(Color.Red);
    WriteByte(Color.Green);
    WriteByte(Color.Blue);
    WriteByte(Color.Alpha);
}

// ---- tags ----

void TSWFStream::SetBackgroundColor(TColor C) {
    // The length is given ahead of the body and must equal the bytes written after it, here three
    // colour bytes.
    WriteTag(TagSetBackgroundColor, 3);
    WriteRGB(SWFColor(C));
}

std::unique_ptr<TSWFShape> TSWFStream::CreateShape(uint16_t ShapeId, uint16_t OutlineWidth,
                                                   const TSWFRGBA& OutlineColor, const TSWFRGBA& FillColor) {
    // The caller owns the shape, and nothing reaches the stream until it is passed to WriteShape.
    return std::make_unique<TSWFShape>(ShapeId, OutlineWidth, OutlineColor, FillColor);
}

void TSWFStream::WriteShape(const TSWFShape& Shape) {
    // The tag header holds the body's length, so the body is made first.
    TSWFStream Body;
    Body.WriteUI16(Shape.ShapeId());
    Body.WriteRect(Shape.BoundsRect());
    // A fill with alpha 0 or an outline of width 0 is left out altogether, and its style list is
    // written with a count of 0.
    const bool Filled = Shape.FillColor().Alpha != 0;
    const bool Outlined = Shape.OutlineWidth() != 0;
    if (Filled) {
        Body.WriteByte(1);
        Body.WriteByte(0);  // solid
        Body.WriteRGBA(Shape.FillColor());
    } else {
        Body.WriteByte(0);
    }
    if (Outlined) {
        Body.WriteByte(1);
        Body.WriteUI16(Shape.OutlineWidth());
        Body.WriteRGBA(Shape.OutlineColor());
    } else {
        Body.WriteByte(0);
    }
    // These are the widths of the style indexes in the records below: one bit when the single
    // style exists, none otherwise.
    Body.WriteBits(4, Filled ? 1 : 0);
    Body.WriteBits(4, Outlined ? 1 : 0);
    for (int32_t i = 0; i < Shape.EdgeCount(); ++i) {
        const TSWFEdgeRecord& E = Shape.Edge(i);
        if (i == 0 || E.MoveTo) {
            // The first edge opens the drawing with the styles; a later move only moves.
            uint32_t Flags = StateMoveTo;
            if (i == 0 && Filled) Flags |= StateFillStyle0;
            if (i == 0 && Outlined) Flags |= StateLineStyle;
            // The leading zero of the six bits marks a non-edge record. Filled and outlined, the
            // first one is 1 + 2 + 8 = 11.
            Body.WriteBits(6, Flags);
            const int32_t MoveBits = std::max(GetNSBits(E.X), GetNSBits(E.Y));
            Body.WriteBits(5, uint32_t(MoveBits));
            Body.WriteSBits(MoveBits, E.X);
            Body.WriteSBits(MoveBits, E.Y);
            // Selects style 1, fill before line, in the one-bit width declared above.
            if (i == 0 && Filled) Body.WriteBits(1, 1);
            if (i == 0 && Outlined) Body.WriteBits(1, 1);
            continue;
        }
        // An edge of no length draws nothing and can be dropped without shifting the relative
        // edges after it.
        if (E.X == 0 && E.Y == 0) continue;
        // The width is stored less 2: a step of (40, 0) needs 7 bits and stores 5.
        const int32_t n = std::max({GetNSBits(E.X), GetNSBits(E.Y), 2});
        Body.WriteBits(2, 3);  // edge record, straight
        Body.WriteBits(4, uint32_t(n - 2));
        // An edge along an axis leaves out its zero coordinate: (40, 0) takes 15 bits instead of
        // 21.
        if (E.X == 0) {
            Body.WriteBits(2, 1);  // vertical
            Body.WriteSBits(n, E.Y);
        } else if (E.Y == 0) {
            Body.WriteBits(2, 0);  // horizontal
            Body.WriteSBits(n, E.X);
        } else {
            Body.WriteBits(1, 1);  // general
            Body.WriteSBits(n, E.X);
            Body.WriteSBits(n, E.Y);
        }
    }
    // Six zero bits end the shape. A move cannot be mistaken for this, as its flags are never 0.
    Body.WriteBits(6, 0);
    // The last partial byte must be flushed before the size is taken, or the tag would be short.
    Body.EndBits();
    const int64_t Length = Body.GetSize();
    WriteLongTag(TagDefineShape3, uint32_t(Length));
    WriteBuffer(Body.Memory(), Length);
}

void TSWFStream::PlaceObject2(uint16_t CharacterId, uint16_t Depth, const std::string& Name) {
    // The body is one flag byte, depth and id, 5 bytes in all; a name adds its characters and a
    // closing zero, so "map" makes 9.
    if (Name.empty()) {
        WriteTag(TagPlaceObject2, 5);
        WriteByte(2);  // has character
    } else {
        WriteTag(TagPlaceObject2, uint32_t(6 + Name.size()));
        WriteByte(34);  // has name, has character
    }
    WriteUI16(Depth);
    WriteUI16(CharacterId);
    if (!Name.empty()) {
        for (char c : Name) WriteByte(uint8_t(c));
        WriteByte(0);
    }
}

void TSWFStream::WriteAction(uint8_t Action) {
    WriteTag(TagDoAction, 2);
    WriteByte(Action);
    // The zero ends the action list, so each call carries one action without operands.
    WriteByte(0);
}

void TSWFStream::ShowFrame() {
    WriteTag(TagShowFrame, 0);
    // EndSWF writes this count into the header.
    ++FrameCount;
}

void TSWFStream::EndSWF() {
    WriteTag(TagEnd, 0);
    EndBits();
    // Taken after the end tag, so that the length covers the whole file.
    const int64_t Size = GetSize();
    SetPosition(4);
    WriteUI32(uint32_t(Size));
    SetPosition(FFrameCountPos);
    WriteUI16(uint16_t(FrameCount));
    // Leaves the stream at its start, so anything written now would overwrite the header.
    SetPosition(0);
}

}  // namespace tarvik
