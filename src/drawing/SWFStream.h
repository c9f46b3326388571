// The small part of the SWF movie format that the map's SWF export writes: an uncompressed
// version-7 file of solid-filled and outlined polygon shapes placed on the stage one above the
// other, a background colour, frames and a stop action. The whole file is built in memory;
// the caller saves the stream.
//
// What must stay true:
// 1. Multi-byte numbers are little-endian; coordinates and widths are twips (pixels x 20).
// 2. Bit fields are packed most significant bit first; any byte-sized write first flushes the
//    pending bits (their unused low bits 0), so a record of bit fields always ends on a byte.
// 3. The file length and the frame count in the header are placeholders until EndSWF patches
//    them; the frame count sits right behind the frame rectangle, whose size depends on the
//    bit width the drawing area needs (15 bits for areas up to 819 x 819 pixels).
// 4. A shape's first edge holds its absolute point; a further line edge holds the step from
//    the point before it, a move edge the absolute point.
#pragma once

#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(ESWFError, Exception)

struct TSWFRGB {
    uint8_t Red = 0, Green = 0, Blue = 0;
};

struct TSWFRGBA {
    uint8_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
    friend bool operator==(const TSWFRGBA&, const TSWFRGBA&) = default;
};

// The red, green and blue bytes of a GUI colour (00BBGGRR).
TSWFRGB SWFColor(TColor Color);
TSWFRGBA SWFColor(TColor Color, uint8_t Alpha);

struct TSWFEdgeRecord {
    uint8_t MoveTo = 0;
    int32_t X = 0, Y = 0;
};

// The edges of one shape, gathered before it is written.
class TSWFShape : public TObject {
public:
    TSWFShape(uint16_t ShapeId, uint16_t OutlineWidth, const TSWFRGBA& OutlineColor, const TSWFRGBA& FillColor);
    std::string ClassName() const override { return "TSWFShape"; }

    void MoveTo(int32_t X, int32_t Y);
    void LineTo(int32_t X, int32_t Y);
    void DeltaLineTo(int32_t DX, int32_t DY) { LineTo(CurX + DX, CurY + DY); }

    uint16_t ShapeId() const { return FShapeId; }
    uint16_t OutlineWidth() const { return FOutlineWidth; }
    const TSWFRGBA& OutlineColor() const { return FOutlineColor; }
    const TSWFRGBA& FillColor() const { return FFillColor; }
    const TRect& BoundsRect() const { return FBoundsRect; }
    int32_t EdgeCount() const { return int32_t(Edges.size()); }
    const TSWFEdgeRecord& Edge(int32_t Index) const { return Edges[size_t(Index)]; }

    int32_t CurX = 0, CurY = 0;

private:
    void AddEdge(bool Move, int32_t X, int32_t Y);

    uint16_t FShapeId;
    uint16_t FOutlineWidth;
    TSWFRGBA FOutlineColor;
    TSWFRGBA FFillColor;
    TRect FBoundsRect{};
    std::vector<TSWFEdgeRecord> Edges;
};

class TSWFStream : public TMemoryStream {
public:
    std::string ClassName() const override { return "TSWFStream"; }

    // Significant bits of V (0 for 0); a signed value needs one bit more for its sign.
    static int32_t GetNBits(uint32_t V);
    static int32_t GetNSBits(int32_t V);

    // The header for a drawing area of Width x Height pixels.
    void WriteHeader(uint32_t Width, uint32_t Height);
    void WriteBits(int32_t NBits, uint32_t Value);
    void WriteSBits(int32_t NBits, int32_t Value);
    void EndBits();
    void WriteByte(uint8_t Value);
    void WriteUI16(uint16_t Value);
    void WriteUI32(uint32_t Value);
    void WriteRect(int32_t NBits, int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY);
    // NBits from the maxima (the minima of this program's shapes are never negative).
    void WriteRect(int32_t MinX, int32_t MaxX, int32_t MinY, int32_t MaxY);
    void WriteRect(const TRect& R) { WriteRect(R.Left, R.Right, R.Top, R.Bottom); }
    // Short header for lengths up to 62, else the long one; codes from 1024 on raise
    // "Invalid Tag type in SWF stream".
    void WriteTag(uint32_t TagType, uint32_t TagLength);
    void WriteLongTag(uint32_t TagType, uint32_t TagLength);
    void WriteRGB(const TSWFRGB& Color);
    void WriteRGBA(const TSWFRGBA& Color);

    void SetBackgroundColor(TColor C);
    // A new shape; the caller owns it.
    std::unique_ptr<TSWFShape> CreateShape(uint16_t ShapeId, uint16_t OutlineWidth, const TSWFRGBA& OutlineColor,
                                           const TSWFRGBA& FillColor);
    // One DefineShape3 tag.
    void WriteShape(const TSWFShape& Shape);
    // Places a character at Depth; a non-empty Name goes in as single bytes.
    void PlaceObject2(uint16_t CharacterId, uint16_t Depth, const std::string& Name = std::string());
    void WriteAction(uint8_t Action);
    void ShowFrame();
    // The End tag; then the file length and frame count are patched in and the position is 0.
    void EndSWF();

    int32_t FrameCount = 0;

private:
    uint8_t BitBuf = 0;
    int32_t BitCount = 0;
    // Where the header's frame count lies (behind the frame rectangle).
    int64_t FFrameCountPos = 19;
};

// The action code that stops the movie.
constexpr uint8_t SWFActionStop = 7;

}  // namespace tarvik
