/*
 * Draws texts on a canvas at a height in pixels kept in FPixHeight, a field that the callers of
 * the canvas form of DrawText must have set. The drawing-context form works it out from the height
 * and units, while the two sample methods fit it to their rectangle and go through
 * DrawSampleLetter. The canvas form turns it into a canvas font, then places each text by its
 * angle, alignment and font metrics, with any background painted first. FRanged switches the text
 * to a range's colour and is on only while a range sample is drawn.
 */
#include "symbology/Font.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TFont, TStyleElement) {
    c.Property("Typeface", &TFont::Typeface, &TFont::SetTypeface);
    c.Property("Height", &TFont::Height, &TFont::SetHeight);
    c.Property("UnitsName", &TFont::UnitsName, &TFont::SetUnitsName);
    c.Property("Bold", &TFont::Bold, &TFont::SetBold);
    c.Property("Italic", &TFont::Italic, &TFont::SetItalic);
    c.Property("Underline", &TFont::Underline, &TFont::SetUnderline);
    c.Property("Color", &TFont::Color, &TFont::SetColor).Type(ColorTypeInfo());
    c.Property("BkStyle", &TFont::BkStyle, &TFont::SetBkStyle);
    c.Property("BkColor", &TFont::BkColor, &TFont::SetBkColor).Type(ColorTypeInfo());
    c.Property("VAlign", &TFont::VAlign, &TFont::SetVAlign);
    c.Property("HAlign", &TFont::HAlign, &TFont::SetHAlign);
    c.Property("VSpacing", &TFont::VSpacing, &TFont::SetVSpacing);
    c.Property("HSpacing", &TFont::HSpacing, &TFont::SetHSpacing);
}

namespace {

// The face names a font record holds (31 characters and the terminator).
constexpr size_t FaceNameLength = 31;

// The right and bottom edges of the rectangle are not painted, so P.X - 1 to P.X + 2 covers three
// pixels with P in the middle.
void FillDot(TCanvas& Canvas, TPoint P) { Canvas.FillRect(TRect{P.X - 1, P.Y - 1, P.X + 2, P.Y + 2}); }

// Rounds to the nearest pixel after adding, with halves going to the even number in the default
// rounding mode: 10 + 0.5 gives 10, 11 + 0.5 gives 12.
TPoint Along(TPoint P, double Dx, double Dy) {
    return TPoint{static_cast<int32_t>(std::nearbyint(P.X + Dx)), static_cast<int32_t>(std::nearbyint(P.Y + Dy))};
}

}  // namespace

void TFont::InitDefaults() {
    TStyleElement::InitDefaults();
    FColor = 0x000000;
    FUnits = DefaultUnits();
    // FUnits must be set before this line, as the number only makes sense in the units it was
    // chosen for.
    FHeight = ImperialUnits(FUnits) ? 0.12 : 3;
    FTypeface = "Arial";
    FBkStyle = TTextBkStyle::tsNone;
    FBkColor = 0xFFFFFF;
    FVAlign = TVAlign::vaCenter;
    FHAlign = THAlign::haCenter;
}

void TFont::Assign(TObject* Source) {
    // A source of another class, or none, leaves the font fields alone and goes straight to the
    // base. The pixel height and the range state are not copied, as each drawing sets them anew.
    if (auto* source = dynamic_cast<TFont*>(Source)) {
        FTypeface = source->FTypeface;
        FHeight = source->FHeight;
        FUnits = source->FUnits;
        FBold = source->FBold;
        FItalic = source->FItalic;
        FUnderline = source->FUnderline;
        FColor = source->FColor;
        FBkStyle = source->FBkStyle;
        FBkColor = source->FBkColor;
        FVAlign = source->FVAlign;
        FHAlign = source->FHAlign;
    }
    TStyleElement::Assign(Source);
}

// Unlike SetColor, this also calls Changed, so range code needs no notification of its own.
void TFont::SetRangeColor(TColor Value) {
    FColor = Value;
    Changed();
}

void TFont::SetRangeSize(double Value) {
    FHeight = Value;
    Changed();
}

void TFont::SetLogFont() {
    // Starting from a fresh record keeps an earlier text's settings out; the zero escapement
    // matters because DrawText reads upright metrics first.
    FLogFont = TCanvasFont{};
    FLogFont.Name = FTypeface.substr(0, FaceNameLength);
    FLogFont.Weight = FBold ? 700 : 500;
    FLogFont.Italic = FItalic;
    FLogFont.Underline = FUnderline;
    // By the Windows font convention a negative height is that of the characters, while a positive
    // one would be that of the cell, internal leading included.
    FLogFont.Height = -FPixHeight;
    FLogFont.Escapement = 0;
}

void TFont::DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& TextList,
                     int32_t PointCount, bool LabelText) {
    // The pixel height is stored before the canvas is tested, so PixHeight() is up to date even
    // when nothing is drawn.
    FPixHeight = ElementPixels(&Context, FUnits, FHeight, 1);
    if (TCanvas* canvas = Context.Canvas; canvas && FPixHeight < 2 * Context.PiHeight)
        DrawText(*canvas, Points, Angles, TextList, PointCount, LabelText);
}

void TFont::DrawText(TCanvas& Canvas, const TPoint* Points, const float* Angles, TStrings& TextList,
                     int32_t PointCount, bool LabelText) {
    TCanvasStateKeeper keep(Canvas);
    Canvas.Brush = SolidBrushOrClear(FColor);
    Canvas.Pen = SolidPenOrClear(-1, 0);
    // Points beyond the last text are ignored. Points and Angles must both hold at least as many
    // entries as remain here.
    PointCount = std::min(PointCount, TextList.Count());
    if (FPixHeight <= 3) {
        for (int32_t i = 0; i < PointCount; ++i) FillDot(Canvas, Points[i]);
        return;
    }
    SetLogFont();
    Canvas.Font = FLogFont;
    const TColor textColor = FRanged ? FRangeColor : FColor;
    Canvas.Font.Color = textColor;
    // Only the solid cell is left to the canvas; the halo, shadow and box are painted in the loop
    // below and need a transparent text background.
    Canvas.BkMode = FBkStyle == TTextBkStyle::tsSolid ? bkOpaque : bkTransparent;
    Canvas.BkColor = FBkColor;
    if (LabelText) {
        Canvas.TextAlign = taLeft | taBottom;
    } else {
        const uint32_t across = FHAlign == THAlign::haLeft ? taLeft : FHAlign == THAlign::haRight ? taRight : taCenter;
        Canvas.TextAlign = across | taBaseline;
    }
    FTextMetrics = Canvas.GetTextMetrics();
    TTextMetric turned = FTextMetrics;
    bool turnedRead = false;
    // A twentieth of the character height, rounded up: 20 pixels give 1, 21 give 2. It is at least
    // 1, since smaller heights have returned as dots.
    const int32_t h = (FPixHeight + 19) / 20;
    int32_t angle = 0;
    double s = 0, c = 1;
    for (int32_t i = 0; i < PointCount; ++i) {
        const std::string t = Trim(TextList[i]);
        const int32_t a10 = static_cast<int32_t>(std::nearbyint(Angles[i] * 10.0));
        // The font is touched only when the angle differs from the previous text's. The start
        // values 0, s = 0 and c = 1 match the upright font set above.
        if (a10 != angle) {
            // Escapement counts tenths of a degree counterclockwise and Angles runs clockwise, so
            // 30 degrees becomes 3600 - 300 = 3300.
            Canvas.Font.Escapement = 3600 - a10;
            angle = a10;
            // The metrics of a turned font are read once, at the first angle that is no multiple
            // of 90 degrees, and serve for the later ones too.
            if (a10 % 900 != 0 && !turnedRead) {
                turned = Canvas.GetTextMetrics();
                turnedRead = true;
            }
            const double radians = a10 / 10.0 * M_PI / 180.0;
            s = std::sin(radians);
            c = std::cos(radians);
        }
        // d = (c, s) runs along the text, u = (s, -c) up from it, both in device coordinates.
        TPoint p = Points[i];
        // Tested after the angle is updated, so that angle stays in step with the canvas font when
        // a blank text is skipped.
        if (t.empty()) {
            FillDot(Canvas, p);
            continue;
        }
        const bool square = angle % 900 == 0;
        double k = 0;
        if (LabelText) {
            k = square ? 0 : turned.Ascent - FTextMetrics.Ascent;
        } else {
            // k is the distance from the point down to the baseline. With Height 20, Ascent 16 and
            // Descent 4, centring gives 10 - 4 = 6: the cell then reaches 10 pixels above the
            // point and 10 below.
            switch (FVAlign) {
                case TVAlign::vaCenter: k = FTextMetrics.Height / 2.0 - FTextMetrics.Descent; break;
                case TVAlign::vaTop: k = FTextMetrics.Ascent - FTextMetrics.InternalLeading; break;
                case TVAlign::vaBaseline: k = 0; break;
                case TVAlign::vaBottom: k = -FTextMetrics.Descent; break;
            }
        }
        p = Along(p, -k * s, k * c);
        if (LabelText) p.Y += 1;
        // Copies in the background colour go down first and the text over them. The halo's seven
        // offsets and the shadow's (h, h) make up all eight directions.
        if (FBkStyle == TTextBkStyle::tsHalo || FBkStyle == TTextBkStyle::tsShadow) {
            Canvas.Font.Color = FBkColor;
            if (FBkStyle == TTextBkStyle::tsHalo) {
                const TPoint around[7] = {{0, -h}, {0, h}, {h, 0}, {-h, 0}, {-h, -h}, {h, -h}, {-h, h}};
                for (const TPoint& o : around) Canvas.TextOut(p.X + o.X, p.Y + o.Y, t);
            }
            Canvas.TextOut(p.X + h, p.Y + h, t);
            Canvas.Font.Color = textColor;
        }
        if (FBkStyle == TTextBkStyle::tsBox) {
            Canvas.Pen = TCanvasPen{FColor, 2 * h, psSolid, pmCopy};
            Canvas.Brush = SolidBrushOrClear(FBkColor);
            const double w = Canvas.TextWidth(t), v = 2.0 * h, width = v + w;
            // Takes box corners in the text's own directions: at angle 0, corner(5, 10) lies 5
            // pixels right of p and 10 above it.
            const auto corner = [&](double along, double up) { return Along(p, along * c + up * s, along * s - up * c); };
            if (LabelText) {
                const double height = v + (square ? FTextMetrics.Height : turned.Height);
                const TPoint box[5] = {corner(-v, -v), corner(-v, height), corner(width, height), corner(width, -v),
                                       corner(-v, -v)};
                Canvas.Polygon(box, 5);
            } else {
                const double ascent = FTextMetrics.Ascent + v, descent = FTextMetrics.Descent + v;
                const int32_t wi = static_cast<int32_t>(width);
                const double before = FHAlign == THAlign::haLeft ? 3.0 * h : FHAlign == THAlign::haCenter ? wi / 2 : wi;
                const TPoint box[4] = {corner(-before, -descent), corner(-before, ascent),
                                       corner(width - before, ascent), corner(width - before, -descent)};
                Canvas.Polygon(box, 4);
                Canvas.BkMode = bkTransparent;
            }
        }
        Canvas.TextOut(p.X, p.Y, t);
    }
}

void TFont::GetTextSize(const TDrawContext& Context, std::string_view Text, int32_t& Width, int32_t& Height) {
    Height = ElementPixels(&Context, FUnits, FHeight, 1);
    Width = 0;
    TCanvas* canvas = Context.Canvas;
    // Without a canvas the height is still valid and the width stays 0.
    if (!canvas) return;
    canvas->Font.Name = FTypeface;
    canvas->Font.Height = -Height;
    canvas->Font.Weight = FBold ? 700 : 400;
    canvas->Font.Italic = FItalic;
    canvas->Font.Underline = FUnderline;
    canvas->Font.Escapement = 0;
    Width = canvas->TextWidth(Text);
}

double TFont::GetHeight(TSizeType SizeType, const TDrawContext* Context) {
    if (!FUnits) return 0;
    switch (SizeType) {
        case TSizeType::stPixels: return ElementPixels(Context, FUnits, FHeight, 1);
        case TSizeType::stCoords: return Context ? Context->ToMap(*FUnits, FHeight) : 0;
        case TSizeType::stProjUnits: return Context ? Context->ToProj(*FUnits, FHeight) : 0;
    }
    return 0;
}

void TFont::DrawSampleLetter(TCanvas& Canvas, const TRect& Rect) {
    // DrawText reads the alignment from the fields, so they are changed for the call and put back
    // after it.
    const TVAlign vAlign = FVAlign;
    const THAlign hAlign = FHAlign;
    const double vSpacing = FVSpacing, hSpacing = FHSpacing;
    FVAlign = TVAlign::vaCenter;
    FHAlign = THAlign::haCenter;
    FVSpacing = FHSpacing = 0;
    TStringList text;
    text.Add("A");
    const TPoint at{(Rect.Left + Rect.Right) / 2, (Rect.Top + Rect.Bottom + 1) / 2};
    const float angle = 0;
    DrawText(Canvas, &at, &angle, text, 1, false);
    FVAlign = vAlign;
    FHAlign = hAlign;
    FVSpacing = vSpacing;
    FHSpacing = hSpacing;
}

void TFont::DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5, const TDrawContext* Context) {
    TCanvasStateKeeper keep(Canvas);
    FRanged = false;
    const TRect r{Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1};
    const int32_t h = r.Bottom - r.Top;
    FPixHeight = std::min(ElementPixels(Context, FUnits, FHeight, h + 1), h + 1);
    // Leaves room for the frame: with h = 40 and a height of 41, the limit is 40 - 7 - 4 = 29. A
    // very low rectangle ends at 3 or less and shows a dot.
    if (FBkStyle == TTextBkStyle::tsBox) FPixHeight = std::min(FPixHeight, h - (FPixHeight + 5) / 6 - 4);
    Canvas.IntersectClipRect(TRect{r.Left, r.Top, r.Right + 1, r.Bottom + 1});
    DrawSampleLetter(Canvas, r);
}

void TFont::DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5, int32_t Index) {
    TRangeControlPoints* points = RangeControlPoints();
    if (!points || Index < 0 || Index >= points->Count()) return;
    TRangeControlPoint* point = points->GetItem(Index);
    TCanvasStateKeeper keep(Canvas);
    FRanged = true;
    FRangeColor = point->RangeColor();
    const TRect r{Rect.Left + 1, Rect.Top + 1, Rect.Right - 1, Rect.Bottom - 1};
    const int32_t h = r.Bottom - r.Top;
    FPixHeight = point->GetRangeSizePixels(h + 1, h / 3, h + 1);
    Canvas.IntersectClipRect(r);
    DrawSampleLetter(Canvas, r);
    // Left on, this would give later ordinary texts the range's colour.
    FRanged = false;
}

}  // namespace tarvik
