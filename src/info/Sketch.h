// A freehand drawing attached to a feature: strokes drawn with the mouse, kept in memory as
// lists of points and stored in the project database in a compact byte form of relative steps.
//
// What must stay true:
// - the byte form is the stored format of every sketch ever saved: Encode writes it exactly
//   (steps of two bytes biased by 127, 254 before a stroke's first drawn step, 255 after its
//   last, long steps halved until they fit) and Decode reads anything, stopping quietly at the
//   first malformed byte and keeping what it read;
// - coordinates are pixels of the drawing pad at scale 1, X to the right and Y downwards.
#pragma once

#include "platform/rtl/Types.h"

#include <cstdint>
#include <vector>

namespace tarvik {

class TCanvas;
class TBytesStream;

// One stroke: a polyline through its points; drawn and stored only with two points or more.
using TSketchSegment = std::vector<TPoint>;
using TSketchSegments = std::vector<TSketchSegment>;

class TSketch {
public:
    // Bytes of the stored form.
    static constexpr uint8_t StrokeStart = 254;
    static constexpr uint8_t StrokeEnd = 255;
    // Sheet size without points beyond it, and the spacing and first line of its grid.
    static constexpr int32_t MinSheet = 240;
    static constexpr int32_t GridStep = 16;
    static constexpr int32_t GridFirst = 8;

    TSketchSegments Segments;
    // The scale of the last Draw, used by DrawSegment.
    double Scale = 1.0;

    // Makes the list end with a segment ready for new points: reuses a last segment of fewer
    // than two points, otherwise appends an empty one.
    void StartSegment();
    // Adds (X, Y) to the last segment (made when there is none); Snap moves it to the 8-unit
    // grid first. True only when a point was appended: a point within sqrt(3) of the last one
    // is ignored, and ReplaceLast moves the last point of a segment of two or more.
    bool AddCoord(int32_t X, int32_t Y, bool Snap, bool ReplaceLast);
    // True when the last segment can be kept (two points or more); a shorter last segment is
    // removed. False without segments.
    bool EndSegment();
    // Empties (keeps in the list without points) every segment passing within 5 units of
    // (X, Y); true when any was hit.
    bool EraseSegment(int32_t X, int32_t Y);
    // Takes back the last scribble: trailing short segments go, then the last segment loses
    // the points after its last step longer than 31 units, its final point when that step is
    // the final one, or goes whole when it has no such step.
    void Undo();
    void Clear() { Segments.clear(); }

    // White sheet, silver grid and the strokes, in ARect; Scaled fits the sheet into it.
    void Draw(TCanvas& ACanvas, const TRect& ARect, bool Scaled);
    void DrawSegment(int32_t Seg, TCanvas& ACanvas, const TRect& ARect) const;

    std::vector<uint8_t> Encode() const;
    // Each replaces the segments with those read; a null stream gives an empty sketch.
    void Decode(const std::vector<uint8_t>& Coded);
    void Decode(const TBytesStream* BLOB);
    void Decode(const void* Mem, int32_t Size);

    // True when the list has no entries (erased segments still count until stored and read).
    bool IsEmpty() const { return Segments.empty(); }
    // The sheet's extent: 240, or the smallest multiple of 16 above the largest coordinate + 8.
    int32_t Width() const;
    int32_t Height() const;
    void Assign(const TSketch& Source) { Segments = Source.Segments; }
};

}  // namespace tarvik
