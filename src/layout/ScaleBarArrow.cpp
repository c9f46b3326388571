// The scale bar and the north arrow: both size everything they draw from the rectangle they
// are given, so one content serves a small box on the screen and a large frame on a sheet.
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/DateUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// Rounds to the nearest integer, halves to even (the default rounding mode).
int32_t RoundEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

// The unit of the project's coordinate system; metres when it names none.
const TUnit* GroundUnit(TDrawTarget& Target) {
    if (Target.Project())
        if (TCustomProjection* projection = Target.Project()->Projection())
            if (projection->Units()) return projection->Units();
    return GlobalUnits().GetByAbbrev({utReal}, "m");
}

// Changes the canvas brush and leaves it changed. With fields 0 to 10 and 10 to 20, column 10 ends
// up black whichever field is the black one and whichever is painted first.
void FillBar(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TColor Colour) {
    Canvas.Brush.Color = Colour;
    Canvas.Brush.Style = bsSolid;
    // Boundary columns stay black: black fields reach one pixel further, white ones start one
    // pixel later.
    if (Colour == clBlack) Canvas.FillRect(TRect{Left, Top, Right + 1, Bottom});
    else Canvas.FillRect(TRect{Left + 1, Top, Right, Bottom});
}

}  // namespace

// Picks a round length from the leading digits of Ground, which must be at least 1; DrawContent
// returns before calling with less. For 3400, k is 3 and q is 0.34, so c is 3 and the result is
// 3000; 8000 gives 7500.
double ScaleBarLength(double Ground) {
    const int k = static_cast<int>(std::trunc(std::log10(Ground)));
    const double q = Ground / std::pow(10.0, k + 1);
    const double t = q - std::floor(q);
    const double c = t >= 0.75 ? 7.5 : t >= 0.6 ? 6 : t >= 0.5 ? 5 : t >= 0.3 ? 3 : t >= 0.25 ? 2.5 : t >= 0.15 ? 1.5 : 1;
    // The power is taken in extended precision of the double exponent: below ten units that
    // gives 1, 2 and 8 for 1.5, 2.5 and 7.5, the lengths the bar has always shown there.
    const double exponent = k + std::log10(c);
    return static_cast<double>(std::nearbyintl(std::pow(10.0L, static_cast<long double>(exponent))));
}

// Rounds to a multiple of ten, so 24996 gives 25000. Halves go to even, so 25 gives 20, and a
// scale of 5 or less gives 0.
int64_t ScaleBarDenominator(double Scale) { return static_cast<int64_t>(std::nearbyint(Scale / 10.0)) * 10; }

void TScaleBar::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawHeight(8);
    FloatingObject->SetDrawXOffset(2);
    FloatingObject->SetDrawYOffset(2);
    FloatingObject->SetDrawYOffsetType(11);
    FloatingObject->SetMarginWidth(0);
}

// Finds the longest round length that fits, then paints the scale text, the fields, the ticks with
// labels and the outline. The canvas font, pen, brush and alignment are replaced and not restored.
void TScaleBar::DrawContent(TPage*, TDrawTarget* PrimaryMap, TCanvas* Canvas, const TRect& DrawRect) {
    if (!PrimaryMap || !Canvas) return;
    const TUnit* unit = GroundUnit(*PrimaryMap);
    if (!unit) return;
    const TDrawContext lengths = PrimaryMap->DrawContext();
    const int32_t L = DrawRect.Left, T = DrawRect.Top, R = DrawRect.Right, B = DrawRect.Bottom;

    // One unit is an eighth of the height, at least a pixel. A box 80 pixels high gives a unit of
    // 10: text of 20, the bar from 50 to 30 above the bottom, ticks of 5.
    const double u = std::max(1.0, (B - T) / 8.0);
    const int32_t f = RoundEven(2 * u), y3 = RoundEven(3 * u), y4 = RoundEven(4 * u), y5 = RoundEven(5 * u),
                  tick = RoundEven(u / 2);

    TCanvas& c = *Canvas;
    c.Font = TCanvasFont{};
    c.Font.Name = "Arial";
    c.Font.Height = -f;
    c.Font.Color = clBlack;
    c.TextAlign = taLeft | taTop;
    c.Pen = TCanvasPen{};
    c.Brush = TCanvasBrush{};
    c.BkMode = bkTransparent;

    const TUnit* big = unit->BigUnit();
    std::string unitText = unit->Abbrev;
    const int32_t w0 = c.TextWidth("0");
    int32_t e = c.TextWidth("100 " + unit->Abbrev) / 2;
    double n = 0;
    bool useBig = false;
    // The length depends on the room its end label needs, and the label depends on the length, so
    // each pass measures again with the last label. The fixed count ends the loop even if two
    // lengths keep alternating.
    for (int pass = 0; pass < 3; ++pass) {
        const double m = lengths.FromPixelsX(*unit, (R - L) - w0 - e);
        // Written as a negation so that a NaN also leaves here, before the logarithm in
        // ScaleBarLength.
        if (!(m >= 1)) return;
        n = ScaleBarLength(m);
        useBig = n >= 1000 && big && unit->BigUnitFactor > 0;
        unitText = useBig ? big->Abbrev : unit->Abbrev;
        const std::string endLabel = FloatToStr(useBig ? double(n / unit->BigUnitFactor) : n);
        e = c.TextWidth(endLabel + "a") / 2 + c.TextWidth(unitText + ",");
    }

    const int32_t A = lengths.ToPixelsX(*unit, n);
    // Whole pixels per tenth keep the fields in exact proportion; a length of 437 pixels gives 43
    // per tenth and a bar of 430.
    const int32_t s = A / 10;
    const int32_t x0 = L + w0;

    if (FScaleText != "none")
        c.TextOut(x0, T, FScaleText + std::to_string(ScaleBarDenominator(PrimaryMap->Scale())));

    c.TextAlign = taCenter | taTop;
    // Field boundaries in tenths of the length: two narrow fields, then four of double width.
    static const int KTenths[] = {0, 1, 2, 4, 6, 8, 10};
    TColor colour = clWhite;
    for (size_t i = 0; i + 1 < std::size(KTenths); ++i) {
        const int32_t left = x0 + KTenths[i] * s, right = x0 + KTenths[i + 1] * s;
        FillBar(c, left, B - y5, right, B - y3, colour);
        // One flip per field, between its upper and lower row, makes the rows opposite and also
        // starts the next field in the other colour, which gives the chequered pattern.
        colour = colour == clWhite ? clBlack : clWhite;
        FillBar(c, left, B - y4, right, B - y3, colour);
    }

    c.Brush.Color = clWhite;
    c.BkMode = bkTransparent;
    // The right edge of the last label written. A label that would touch it is skipped, and the
    // unit text follows it.
    int32_t r0 = 0;
    for (int i : KTenths) {
        const int32_t x = x0 + i * s;
        c.MoveTo(x, B - y3);
        c.LineTo(x, B - y3 + tick);
        double v = i * n / 10;
        if (useBig) v = double(v / unit->BigUnitFactor);
        const std::string label = FloatToStr(v);
        const int32_t hw = c.TextWidth(label + "a") / 2;
        if (x - hw > r0) {
            c.TextOut(x, B - y3 + tick, label);
            r0 = x + hw;
        }
    }
    c.TextAlign = taLeft | taTop;
    c.TextOut(r0, B - y3 + tick, unitText);

    c.Brush.Style = bsClear;
    // Drawn last with a clear brush so that the fields stay visible. The extra pixel puts the
    // right side on the last boundary column.
    c.Rectangle(TRect{x0, B - y5, x0 + 10 * s + 1, B - y3});
}

void TNorthArrow::InitFO(TFloatingObject* FloatingObject) {
    TMapContent::InitFO(FloatingObject);
    FloatingObject->SetDrawWidth(7);
    FloatingObject->SetDrawHeight(35);
    FloatingObject->SetDrawXOffset(2);
    FloatingObject->SetDrawXOffsetType(11);
    FloatingObject->SetDrawYOffset(2);
    FloatingObject->SetMarginWidth(0);
}

// Everything is placed around the centre from three sizes: line width w, circle radius r and half
// height h.
void TNorthArrow::DrawContent(TPage*, TDrawTarget*, TCanvas* Canvas, const TRect& DrawRect) {
    if (!Canvas) return;
    TCanvas& c = *Canvas;
    const int32_t L = DrawRect.Left, T = DrawRect.Top, R = DrawRect.Right, B = DrawRect.Bottom;
    const int32_t cx = (L + R) / 2, cy = (T + B) / 2;
    const int32_t w = std::max(1, (R - L) / 128);
    int32_t h = std::max(1, (B - T) / 2 - w);
    int32_t r = std::max(1, h / 5);
    // In a narrow box the width sets the radius, and h follows to keep the proportions. A box 40
    // by 400 first gives r 39, then 19 with h 95.
    if (R - L < 2 * (r + w)) {
        r = std::max(1, (R - L) / 2 - w);
        h = 5 * r;
    }

    c.Font = TCanvasFont{};
    c.Font.Name = "Times New Roman";
    c.Font.Weight = 700;
    c.Font.Color = clBlack;
    c.Font.Height = -2 * r;
    c.BkMode = bkTransparent;
    c.TextAlign = taCenter | taTop;
    c.TextOut(cx, cy - h, "N");

    c.Pen = TCanvasPen{clBlack, w, psSolid, pmCopy};
    c.Brush = TCanvasBrush{};
    const TRect circle{cx - r, cy - r, cx + r + 1, cy + r + 1};
    c.Ellipse(circle);

    c.Brush.Color = clBlack;
    c.Pen.Style = psClear;
    // Two opposite quarters are filled without a pen, so the circle outline drawn before stays as
    // it is.
    c.Pie(circle, cx + r, cy, cx, cy - r);
    c.Pie(circle, cx - r, cy, cx, cy + r);

    c.Brush.Style = bsSolid;
    // Only fills, because the pen is clear at this point; the outlines come at the end.
    const auto triangle = [&](TPoint a, TPoint b, TPoint d, TColor colour) {
        c.Brush.Color = colour;
        const TPoint points[] = {a, b, d};
        c.Polygon(points, 3);
    };
    triangle({cx, cy + r}, {cx + r, cy + h}, {cx, cy + h - 4 * w}, clBlack);
    triangle({cx, cy + r}, {cx - r, cy + h}, {cx, cy + h - 4 * w}, clWhite);
    c.Brush.Color = clBlack;
    c.FillRect(TRect{cx - w, cy - r - 4 * w, cx + w, cy - r});
    triangle({cx, cy - r - 4 * w}, {cx - r + 2 * w, cy - r - 2 * w}, {cx, cy - h + 2 * r}, clBlack);
    triangle({cx, cy - r - 4 * w}, {cx + r - 2 * w, cy - r - 2 * w}, {cx, cy - h + 2 * r}, clWhite);

    // The outlines go over the finished halves, each as one polygon, so no border is drawn along
    // the line where black meets white.
    c.Pen.Style = psSolid;
    c.Brush.Style = bsClear;
    const TPoint tail[] = {{cx, cy + r}, {cx + r, cy + h}, {cx, cy + h - 4 * w}, {cx - r, cy + h}};
    c.Polygon(tail, 4);
    const TPoint head[] = {{cx, cy - r - 4 * w}, {cx - r + 2 * w, cy - r - 2 * w}, {cx, cy - h + 2 * r},
                           {cx + r - 2 * w, cy - r - 2 * w}};
    c.Polygon(head, 4);
}

}  // namespace tarvik
