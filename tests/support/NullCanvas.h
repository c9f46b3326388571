// A canvas with no surface: every drawing call is accepted and does nothing, so that a test
// canvas overrides only the calls it records.
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>
#include <string_view>

namespace tarvik {

// The three numbers given at construction are the only state, and the size and resolution queries
// answer from them. Pen moves, clips, saves and origin shifts leave no trace, so the other queries
// give the same fixed answers whatever was called before. A derived canvas that needs such state
// has to track it in its own overrides.
class TNullCanvas : public TCanvas {
public:
    // One resolution serves both axes; the values are stored unchecked, so a zero or negative size
    // comes back as given.
    TNullCanvas(int32_t Width, int32_t Height, int32_t PixelsPerInch = 96)
        : FWidth(Width), FHeight(Height), FPixelsPerInch(PixelsPerInch) {}

    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }
    int32_t PixelsPerInchX() const override { return FPixelsPerInch; }
    int32_t PixelsPerInchY() const override { return FPixelsPerInch; }
    void MoveTo(int32_t, int32_t) override {}
    void LineTo(int32_t, int32_t) override {}
    // Does not follow the pen: after MoveTo(5, 7) it still answers {0, 0}.
    TPoint PenPos() const override { return {0, 0}; }
    void Polyline(const TPoint*, int32_t) override {}
    void PolyPolyline(const TPoint*, const int32_t*, int32_t) override {}
    void Polygon(const TPoint*, int32_t) override {}
    void PolyPolygon(const TPoint*, const int32_t*, int32_t) override {}
    void Rectangle(const TRect&) override {}
    void RoundRect(const TRect&, int32_t, int32_t) override {}
    void Ellipse(const TRect&) override {}
    void Pie(const TRect&, int32_t, int32_t, int32_t, int32_t) override {}
    void FillRect(const TRect&) override {}
    void InvertRect(const TRect&) override {}
    void DarkenRect(const TRect&, double) override {}
    void SetPixel(int32_t, int32_t, TColor) override {}
    TColor GetPixel(int32_t, int32_t) const override { return 0; }
    void IntersectClipRect(const TRect&) override {}
    void ClipPolyPolygon(const TPoint*, const int32_t*, int32_t, TClipMode) override {}
    void RemoveClip() override {}
    // Stays false even between IntersectClipRect and RemoveClip, since no clip is recorded.
    bool HasClip() const override { return false; }
    void Save() override {}
    void Restore() override {}
    void MoveOrigin(int32_t, int32_t) override {}
    void TextOut(int32_t, int32_t, std::string_view) override {}
    // Gives the same value for every text, so a test that depends on measured text must override
    // this.
    TSize TextExtent(std::string_view) override { return {}; }
    TTextMetric GetTextMetrics() override { return {}; }
    // Leaves the rectangle as the caller passed it, whatever the flags.
    int32_t DrawText(std::string_view, TRect&, uint32_t) override { return 0; }
    void Draw(int32_t, int32_t, const TBitmap&) override {}
    void StretchDraw(const TRect&, const TBitmap&, const TRect&, TStretchMode) override {}
    void DrawTransparent(const TRect&, const TBitmap&, const TRect&, TColor, TStretchMode) override {}
    void DrawDithered(const TRect&, const TBitmap&, const TRect&, double) override {}
    void CopyRect(const TRect&, TCanvas&, const TRect&) override {}

private:
    int32_t FWidth, FHeight, FPixelsPerInch;
};

}  // namespace tarvik
