// Drawing a hatch read from a pattern file into a small canvas, as a fill draws it over a
// polygon's bounding rectangle. The first four bytes choose the rectangle's width and height
// (1 to 64 pixels), the unit size (-8 to 247 pixels) and the pen width (1 or 2) and whether
// the text is read in the built-in library's form (with ";unit" comments); the rest is the
// pattern text. Every hatch is drawn at the chosen unit size and at the unit size of its own
// design picture. Reading answers a bad line with EConvertError; drawing has no error of its
// own and must end, whatever the families' origins, steps and dashes.
#include "ScriptedUI.h"

#include "platform/os/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/HatchLibrary.h"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

using namespace tarvik;

// A canvas that keeps only what a hatch draws: line ends and pixels inside its own small
// surface are counted, everything else is accepted and ignored.
class TTallyCanvas : public TCanvas {
public:
    TTallyCanvas(int32_t W, int32_t H) : FW(W), FH(H) {}
    int64_t Inside = 0, Outside = 0;

    int32_t Width() const override { return FW; }
    int32_t Height() const override { return FH; }
    int32_t PixelsPerInchX() const override { return 96; }
    int32_t PixelsPerInchY() const override { return 96; }
    void MoveTo(int32_t X, int32_t Y) override { FPen = TPoint{X, Y}; }
    void LineTo(int32_t X, int32_t Y) override {
        FPen = TPoint{X, Y};
        Tally(X, Y);
    }
    TPoint PenPos() const override { return FPen; }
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
    void SetPixel(int32_t X, int32_t Y, TColor) override { Tally(X, Y); }
    TColor GetPixel(int32_t, int32_t) const override { return clWhite; }
    void IntersectClipRect(const TRect&) override {}
    void ClipPolyPolygon(const TPoint*, const int32_t*, int32_t, TClipMode) override {}
    void RemoveClip() override {}
    bool HasClip() const override { return false; }
    void Save() override {}
    void Restore() override {}
    void MoveOrigin(int32_t, int32_t) override {}
    void TextOut(int32_t, int32_t, std::string_view) override {}
    TSize TextExtent(std::string_view) override { return {}; }
    TTextMetric GetTextMetrics() override { return {}; }
    int32_t DrawText(std::string_view, TRect&, uint32_t) override { return 0; }
    void Draw(int32_t, int32_t, const TBitmap&) override {}
    void StretchDraw(const TRect&, const TBitmap&, const TRect&, TStretchMode) override {}
    void DrawTransparent(const TRect&, const TBitmap&, const TRect&, TColor, TStretchMode) override {}
    void DrawDithered(const TRect&, const TBitmap&, const TRect&, double) override {}
    void CopyRect(const TRect&, TCanvas&, const TRect&) override {}

private:
    void Tally(int32_t X, int32_t Y) { (X >= 0 && X < FW && Y >= 0 && Y < FH ? Inside : Outside) += 1; }
    int32_t FW, FH;
    TPoint FPen{0, 0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    if (size < 4) return 0;
    const int32_t W = 1 + (data[0] & 63), H = 1 + (data[1] & 63);
    const int32_t UnitSize = int32_t(data[2]) - 8;
    const bool BuiltIn = (data[3] & 1) != 0;
    THatches* Hatches = THatches::CreateMain(nullptr);
    try {
        Hatches->ReadPatterns(std::string_view(reinterpret_cast<const char*>(data + 4), size - 4), "fuzz.pat", BuiltIn);
    } catch (const EConvertError&) {
        // the hatches read before the bad line are drawn
    }
    TTallyCanvas Canvas(W, H);
    Canvas.Pen.Width = 1 + ((data[3] >> 1) & 1);
    for (int I = 0; I < Hatches->Count(); ++I) {
        THatch& Hatch = *Hatches->GetItem(I);
        Hatch.Draw(Canvas, Rect(0, 0, W, H), UnitSize);
        // The unit size of the large design picture: the hatch's own millimetres at 72 dpi.
        const double DesignUnit = std::nearbyint(Hatch.DefUnitSize() * 72 / 25.4);
        if (std::fabs(DesignUnit) < 4096) Hatch.Draw(Canvas, Rect(0, 0, 30, 30), int32_t(DesignUnit));
    }
    Hatches->Free();
    return 0;
}
