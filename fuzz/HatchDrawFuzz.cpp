// Drawing a hatch read from a pattern file into a small canvas, as a fill draws it over a
// polygon's bounding rectangle. The first four bytes choose the rectangle's width and height
// (1 to 64 pixels), the unit size (-8 to 247 pixels) and the pen width (1 or 2) and whether
// the text is read in the built-in library's form (with ";unit" comments); the rest is the
// pattern text. Every hatch is drawn at the chosen unit size and at the unit size of its own
// design picture. Reading answers a bad line with EConvertError; drawing has no error of its
// own and must end, whatever the families' origins, steps and dashes.
#include "ScriptedUI.h"
#include "support/NullCanvas.h"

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
class TTallyCanvas : public TNullCanvas {
public:
    TTallyCanvas(int32_t W, int32_t H) : TNullCanvas(W, H), FW(W), FH(H) {}
    int64_t Inside = 0, Outside = 0;

    void MoveTo(int32_t X, int32_t Y) override { FPen = TPoint{X, Y}; }
    void LineTo(int32_t X, int32_t Y) override {
        FPen = TPoint{X, Y};
        Tally(X, Y);
    }
    TPoint PenPos() const override { return FPen; }
    void SetPixel(int32_t X, int32_t Y, TColor) override { Tally(X, Y); }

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
