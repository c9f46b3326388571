// A canvas with no surface that reads what it is handed as a real canvas does when it draws it:
// every point of a line or polygon with its part counts, every byte of a text, every pixel of a
// bitmap (the screen's canvas converts the whole bitmap before it draws a part of it). A drawing
// routine that hands over counts beyond its points, or a text or bitmap it no longer holds,
// then shows under the sanitizers as it would on the screen.
#pragma once

#include "ReadBytes.h"
#include "support/NullCanvas.h"

#include "platform/os/Graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvik {

class TReadingCanvas : public TNullCanvas {
public:
    using TNullCanvas::TNullCanvas;

    void Polyline(const TPoint* Points, int32_t Count) override { ReadPointsOf(Points, Count); }
    void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Parts) override {
        ReadParts(Points, Counts, Parts);
    }
    void Polygon(const TPoint* Points, int32_t Count) override { ReadPointsOf(Points, Count); }
    void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Parts) override {
        ReadParts(Points, Counts, Parts);
    }
    void ClipPolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Parts, TClipMode) override {
        ReadParts(Points, Counts, Parts);
    }
    void TextOut(int32_t, int32_t, std::string_view Text) override { fuzz::ReadBytes(Text); }
    TSize TextExtent(std::string_view Text) override {
        fuzz::ReadBytes(Text);
        return {};
    }
    int32_t DrawText(std::string_view Text, TRect&, uint32_t) override {
        fuzz::ReadBytes(Text);
        return 0;
    }
    void Draw(int32_t, int32_t, const TBitmap& Bitmap) override { fuzz::ReadPixels(Bitmap); }
    void StretchDraw(const TRect&, const TBitmap& Bitmap, const TRect&, TStretchMode) override {
        fuzz::ReadPixels(Bitmap);
    }
    void DrawTransparent(const TRect&, const TBitmap& Bitmap, const TRect&, TColor, TStretchMode) override {
        fuzz::ReadPixels(Bitmap);
    }
    void DrawDithered(const TRect&, const TBitmap& Bitmap, const TRect&, double) override {
        fuzz::ReadPixels(Bitmap);
    }

private:
    static void ReadPointsOf(const TPoint* Points, int32_t Count) {
        if (Count > 0) fuzz::ReadBytes(Points, size_t(Count) * sizeof *Points);
    }
    static void ReadParts(const TPoint* Points, const int32_t* Counts, int32_t Parts) {
        if (Parts <= 0) return;
        fuzz::ReadBytes(Counts, size_t(Parts) * sizeof *Counts);
        size_t Total = 0;
        for (int32_t I = 0; I < Parts; ++I) Total += size_t(std::max(Counts[I], 0));
        if (Total > 0) fuzz::ReadBytes(Points, Total * sizeof *Points);
    }
};

}  // namespace tarvik
