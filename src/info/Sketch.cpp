/*
 * Builds, edits, draws and stores a freehand drawing held as a list of polylines. StartSegment,
 * AddCoord and EndSegment, called in that order, build a stroke in the last list entry, and Decode
 * uses the same three to rebuild strokes from bytes. Encode and Decode carry a running position,
 * since a stored step is relative to the one before, across stroke borders too. Draw leaves its
 * factor in Scale, which DrawSegment reads. Erased strokes remain as empty entries that Encode and
 * DrawSegment skip.
 */
#include "info/Sketch.h"

#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvik {

namespace {

// Steps are written between -126 and 126 so that every step byte stays within 1..253.
constexpr int64_t SketchMaxStep = 126;
constexpr int32_t SketchStepBias = 127;

// Splits an oversized step by recursion; the second call gets the remainder, so the parts add up
// to the exact step. A dx of 253 becomes 126 and 127, and the 127 becomes 63 and 64. Both axes are
// split together, which keeps the points in between close to the straight line.
void WriteSketchStep(std::vector<uint8_t>& out, int64_t dx, int64_t dy) {
    // A zero step writes no bytes, so a stroke that begins where the last one ended has just its
    // start mark in front.
    if (dx == 0 && dy == 0)
        return;
    if (std::llabs(dx) > SketchMaxStep || std::llabs(dy) > SketchMaxStep) {
        // Division truncates toward zero, as the stored form defines the halves.
        const int64_t hx = dx / 2;
        const int64_t hy = dy / 2;
        WriteSketchStep(out, hx, hy);
        WriteSketchStep(out, dx - hx, dy - hy);
        return;
    }
    out.push_back(static_cast<uint8_t>(dx + SketchStepBias));
    out.push_back(static_cast<uint8_t>(dy + SketchStepBias));
}

// Squared, so callers compare with squared limits: 961 stands for 31 units, 25 for 5.
int64_t SketchDistance2(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2);
}

// Within 5 units of the piece a-b, measured to the perpendicular foot when it lies on the piece.
bool SketchNearPiece(const TPoint& a, const TPoint& b, int32_t X, int32_t Y) {
    const double vx = static_cast<double>(b.X) - a.X;
    const double vy = static_cast<double>(b.Y) - a.Y;
    const double len2 = vx * vx + vy * vy;
    // Two equal ends would divide by zero below; the point test in EraseSegment covers them.
    if (len2 <= 0)
        return false;
    const double t = ((X - static_cast<double>(a.X)) * vx + (Y - static_cast<double>(a.Y)) * vy) / len2;
    // t is the place of the foot along the piece, 0 at a and 1 at b. Beyond the ends the distance
    // to the points themselves counts, which EraseSegment tests.
    if (t < 0 || t > 1)
        return false;
    const double fx = a.X + t * vx - X;
    const double fy = a.Y + t * vy - Y;
    return fx * fx + fy * fy <= 25.0;
}

int32_t SketchRound(double v) {
    // The current rounding mode rounds halves to even.
    return static_cast<int32_t>(std::nearbyint(v));
}

// Starting from the lowest integer lets an empty list fall back to MinSheet. A largest coordinate
// of 241 gives (241 + 8) / 16 + 1 = 16 cells, so 256; 248 gives 17 cells, so 272.
int32_t SketchSheetExtent(const TSketchSegments& segments, bool vertical) {
    int32_t m = std::numeric_limits<int32_t>::min();
    for (const auto& seg : segments)
        for (const auto& p : seg)
            m = std::max(m, vertical ? p.Y : p.X);
    if (m <= TSketch::MinSheet)
        return TSketch::MinSheet;
    const int64_t cells = (static_cast<int64_t>(m) + TSketch::GridFirst) / TSketch::GridStep + 1;
    return static_cast<int32_t>(std::min<int64_t>(cells * TSketch::GridStep, std::numeric_limits<int32_t>::max()));
}

}  // namespace

void TSketch::StartSegment() {
    // A last entry emptied by EraseSegment is filled again instead of staying behind as a gap.
    if (Segments.empty() || Segments.back().size() >= 2)
        Segments.emplace_back();
}

bool TSketch::AddCoord(int32_t X, int32_t Y, bool Snap, bool ReplaceLast) {
    if (Segments.empty())
        Segments.emplace_back();
    // Coordinates from 0 up go to the nearest multiple of 8, halves upwards: 11 becomes 8 and 12
    // becomes 16. The 64-bit sum keeps the added 4 from overflowing.
    if (Snap) {
        X = static_cast<int32_t>((static_cast<int64_t>(X) + 4) / 8 * 8);
        Y = static_cast<int32_t>((static_cast<int64_t>(Y) + 4) / 8 * 8);
    }
    auto& seg = Segments.back();
    // Tested after snapping and before replacing, so moves that snap to the same grid point add
    // nothing, and a tiny move leaves the last point in place. An offset of (1, 1) gives 2 and is
    // ignored; (2, 0) gives 4 and counts.
    if (!seg.empty() && SketchDistance2(seg.back().X, seg.back().Y, X, Y) <= 3)
        return false;
    // With a single point there is no end to move yet: the first call appends one, later calls
    // move it.
    if (ReplaceLast && seg.size() >= 2) {
        seg.back() = TPoint{X, Y};
        return false;
    }
    seg.push_back(TPoint{X, Y});
    return true;
}

bool TSketch::EndSegment() {
    if (Segments.empty())
        return false;
    if (Segments.back().size() >= 2)
        return true;
    Segments.pop_back();
    return false;
}

// Clearing an entry instead of removing it keeps the indexes of the others. The search goes on
// after a hit, so strokes that cross at the spot are erased together.
bool TSketch::EraseSegment(int32_t X, int32_t Y) {
    bool hit = false;
    for (auto s = Segments.rbegin(); s != Segments.rend(); ++s) {
        auto& seg = *s;
        bool near = false;
        for (size_t i = 0; i < seg.size() && !near; ++i) {
            near = SketchDistance2(seg[i].X, seg[i].Y, X, Y) < 25 ||
                   (i > 0 && SketchNearPiece(seg[i - 1], seg[i], X, Y));
        }
        if (near) {
            seg.clear();
            hit = true;
        }
    }
    return hit;
}

void TSketch::Undo() {
    while (!Segments.empty() && Segments.back().size() < 2)
        Segments.pop_back();
    if (Segments.empty())
        return;
    auto& seg = Segments.back();
    // Step i runs from point i - 1 to point i.
    size_t longStep = 0;
    // At least two points are left here, so size() - 1 is 1 or more, and 0 can mean "no long step"
    // because steps count from 1. With six points and step 2 the last long one, points 0 to 2
    // stay.
    for (size_t i = seg.size() - 1; i >= 1; --i) {
        if (SketchDistance2(seg[i - 1].X, seg[i - 1].Y, seg[i].X, seg[i].Y) > 961) {
            longStep = i;
            break;
        }
    }
    if (longStep == 0)
        Segments.pop_back();
    else if (longStep == seg.size() - 1)
        seg.pop_back();
    else
        seg.resize(longStep + 1);
}

void TSketch::Draw(TCanvas& ACanvas, const TRect& ARect, bool Scaled) {
    Scale = 1.0;
    if (Scaled)
        Scale = std::min(static_cast<double>(ARect.Width()) / Width(), static_cast<double>(ARect.Height()) / Height());
    ACanvas.Brush.Color = clWhite;
    ACanvas.Brush.Style = bsSolid;
    ACanvas.FillRect(ARect);
    ACanvas.Pen.Color = clSilver;
    ACanvas.Pen.Style = psSolid;
    ACanvas.Pen.Width = 1;
    // A target without width or height gives scale 0; the line positions would then stop advancing
    // and a loop below might never end.
    if (Scale > 0) {
        for (int32_t c = 0;; ++c) {
            // Computed from the index each time, so rounding errors do not add up. At scale 0.5
            // the lines lie 4, 12 and 20 pixels from the left edge.
            const int32_t x = ARect.Left + SketchRound((GridStep * c + GridFirst) * Scale);
            if (x >= ARect.Right)
                break;
            ACanvas.MoveTo(x, ARect.Top);
            ACanvas.LineTo(x, ARect.Bottom);
        }
        for (int32_t c = 0;; ++c) {
            const int32_t y = ARect.Top + SketchRound((GridStep * c + GridFirst) * Scale);
            if (y >= ARect.Bottom)
                break;
            ACanvas.MoveTo(ARect.Left, y);
            ACanvas.LineTo(ARect.Right, y);
        }
    }
    for (int32_t i = 0; i < static_cast<int32_t>(Segments.size()); ++i)
        DrawSegment(i, ACanvas, ARect);
}

void TSketch::DrawSegment(int32_t Seg, TCanvas& ACanvas, const TRect& ARect) const {
    if (Seg < 0 || Seg >= static_cast<int32_t>(Segments.size()) || Segments[Seg].size() < 2)
        return;
    const auto& seg = Segments[Seg];
    std::vector<TPoint> points(seg.size());
    auto drawAt = [&](int32_t dx, int32_t dy, TColor colour) {
        for (size_t i = 0; i < seg.size(); ++i)
            points[i] = TPoint{ARect.Left + SketchRound(seg[i].X * Scale) + dx, ARect.Top + SketchRound(seg[i].Y * Scale) + dy};
        ACanvas.Pen.Color = colour;
        ACanvas.Pen.Style = psSolid;
        ACanvas.Pen.Width = 1;
        ACanvas.Polyline(points.data(), static_cast<int32_t>(points.size()));
    };
    // The grey copies, one pixel to the left and one pixel up, go first so that the black line
    // lies on top.
    drawAt(-1, 0, clGray);
    drawAt(0, -1, clGray);
    drawAt(0, 0, clBlack);
}

// The position starts at (0, 0) and runs on from the end of one stroke to the start of the next. A
// lone stroke from (10, 10) to (20, 10) gives 137 137 for the move, 254, 137 127 for the drawn
// step, and 255.
std::vector<uint8_t> TSketch::Encode() const {
    std::vector<uint8_t> out;
    int64_t x = 0;
    int64_t y = 0;
    for (const auto& seg : Segments) {
        // Skipped entries leave x and y alone, so the next move still starts at the end of the
        // last stroke written.
        if (seg.size() < 2)
            continue;
        WriteSketchStep(out, seg[0].X - x, seg[0].Y - y);
        out.push_back(StrokeStart);
        for (size_t i = 1; i < seg.size(); ++i)
            WriteSketchStep(out, static_cast<int64_t>(seg[i].X) - seg[i - 1].X, static_cast<int64_t>(seg[i].Y) - seg[i - 1].Y);
        out.push_back(StrokeEnd);
        x = seg.back().X;
        y = seg.back().Y;
    }
    return out;
}

void TSketch::Decode(const std::vector<uint8_t>& Coded) {
    Decode(Coded.data(), static_cast<int32_t>(std::min<size_t>(Coded.size(), std::numeric_limits<int32_t>::max())));
}

void TSketch::Decode(const TBytesStream* BLOB) {
    if (!BLOB) {
        Clear();
        return;
    }
    Decode(BLOB->ToBytes());
}

// Steps outside a stroke only move the position. With 137 137 254 137 127 255 the first step moves
// to (10, 10), the start mark opens a stroke there, the next step adds (20, 10) and the end mark
// closes it. A long step that Encode split comes back as several points.
void TSketch::Decode(const void* Mem, int32_t Size) {
    Clear();
    const auto* b = static_cast<const uint8_t*>(Mem);
    // Null memory or a negative size counts as no bytes and gives an empty sketch.
    const int64_t n = b ? std::max(Size, 0) : 0;
    int64_t i = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool open = false;
    for (;;) {
        bool startSeen = false;
        while (i < n && (b[i] == StrokeStart || b[i] == StrokeEnd)) {
            if (b[i] == StrokeStart)
                startSeen = true;
            ++i;
        }
        // A step byte is at least 1, so a zero ends the data just as the end of the buffer does.
        if (i >= n || b[i] == 0)
            break;
        const int32_t dx = b[i++] - SketchStepBias;
        // A step whose second byte is absent is dropped whole.
        if (i >= n || b[i] == 0 || b[i] == StrokeStart || b[i] == StrokeEnd)
            break;
        const int32_t dy = b[i++] - SketchStepBias;
        bool endStroke = false;
        if (i < n && b[i] == StrokeEnd) {
            ++i;
            endStroke = true;
        }
        // Positions stay within the integer range of a point; beyond it the bytes are not a sketch.
        const int64_t nx = x + dx;
        const int64_t ny = y + dy;
        if (nx < std::numeric_limits<int32_t>::min() || nx > std::numeric_limits<int32_t>::max() ||
            ny < std::numeric_limits<int32_t>::min() || ny > std::numeric_limits<int32_t>::max())
            break;
        // The first point of a stroke is the position before this step, so it must be added before
        // x and y move on.
        if (startSeen && !open) {
            StartSegment();
            AddCoord(static_cast<int32_t>(x), static_cast<int32_t>(y), false, false);
            open = true;
        }
        x = nx;
        y = ny;
        // AddCoord may ignore a point too close to the last; x and y have moved on anyway, so
        // later points keep their places.
        if (open)
            AddCoord(static_cast<int32_t>(x), static_cast<int32_t>(y), false, false);
        if (endStroke) {
            EndSegment();
            open = false;
        }
    }
    // Data that stops inside a stroke keeps that stroke if it has two points by then.
    if (!Segments.empty())
        EndSegment();
}

int32_t TSketch::Width() const { return SketchSheetExtent(Segments, false); }

int32_t TSketch::Height() const { return SketchSheetExtent(Segments, true); }

}  // namespace tarvik
