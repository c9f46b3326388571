/*
 * Turns a pen's widths, colours, pattern and shape into strokes on a canvas. Drawing with a
 * context first runs PrepareCanvas, which converts the widths to pixels and sets up the canvas pen
 * and brush, then the canvas form, which picks the canvas's own polyline, PatternDraw or ShapeDraw
 * by pen type. The two sample methods do their own preparing, with sizes limited by the sample's
 * height, and end in the same canvas forms. The pixel sizes carry the result from one step to the
 * next, so a canvas form must follow a preparing step.
 */
#include "symbology/Pen.h"

#include "core/USFormat.h"
#include "crs/Units.h"
#include "platform/os/Graphics.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"
#include "symbology/PenStroke.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/VectorShape.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tarvik {

TARVIK_REGISTER_ENUM(TPenStyle, "psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear",
                     "psInsideFrame", "psUserStyle", "psAlternate");

// The shape is published by its id and the pattern as text, so both pass through the setters that
// keep the shape's reference and the never-empty pattern. The shape options travel as a one-byte
// mask.
TARVIK_REGISTER_CLASS(TPen, TStyleElement) {
    c.Property("PenType", &TPen::PenType, &TPen::SetPenType);
    c.Property("OutlineColor", &TPen::OutlineColor, &TPen::SetOutlineColor).Type(ColorTypeInfo());
    c.Property("FillColor", &TPen::FillColor, &TPen::SetFillColor).Type(ColorTypeInfo());
    c.Property("FillSpaces", &TPen::FillSpaces, &TPen::SetFillSpaces);
    c.Property("SpaceFillColor", &TPen::SpaceFillColor, &TPen::SetSpaceFillColor).Type(ColorTypeInfo());
    c.Property("SpaceOutlineColor", &TPen::SpaceOutlineColor, &TPen::SetSpaceOutlineColor).Type(ColorTypeInfo());
    c.Property("LineStyle", &TPen::LineStyle, &TPen::SetLineStyle);
    c.Property("Width", &TPen::Width, &TPen::SetWidth);
    c.Property("WidthUnitsName", &TPen::WidthUnitsName, &TPen::SetWidthUnitsName);
    c.Property("Height", &TPen::Height, &TPen::SetHeight);
    c.Property("OutlineWidth", &TPen::OutlineWidth, &TPen::SetOutlineWidth);
    c.Property("OutlineWidthUnitsName", &TPen::OutlineWidthUnitsName, &TPen::SetOutlineWidthUnitsName);
    c.Property("Spacing", &TPen::Spacing, &TPen::SetSpacing);
    c.Property("ShapeId", &TPen::ShapeId, &TPen::SetShapeId);
    c.Set<TPenShapeOption>("ShapeOptions", &TPen::ShapeOptionsMask, &TPen::SetShapeOptionsMask);
    c.Property("PatternString", &TPen::PatternString, &TPen::SetPatternString);
}

// Setting no shape gives back the one reference the pen may hold.
TPen::~TPen() { SetShape(nullptr); }

void TPen::InitDefaults() {
    TStyleElement::InitDefaults();
    FPattern.assign(1, 1e10);
    FPenType = TPenType::ptSolid;
    // The units come first because the width figures below depend on them; without a default unit
    // the non-imperial figures apply.
    FWidthUnits = FOutlineWidthUnits = DefaultUnits();
    const bool imperial = FWidthUnits && FWidthUnits->UnitType().Contains(utImperial);
    FWidth = imperial ? 0.008 : 0.2;
    FOutlineWidth = imperial ? 0.002 : 0.05;
    FSpaceFillColor = FSpaceOutlineColor = 0xFFFFFF;
    FShapeOptions = TPenShapeOptions{TPenShapeOption::psoInterpolated};
    FSpacing = 1.5;
}

// A source that is no pen reaches only the inherited Assign. The pixel sizes and the stroker are
// not copied, as the next preparing step or pattern drawing sets them up for this pen.
void TPen::Assign(TObject* Source) {
    if (auto* source = dynamic_cast<TPen*>(Source)) {
        FPenType = source->FPenType;
        FOutlineColor = source->FOutlineColor;
        FFillColor = source->FFillColor;
        FSpaceOutlineColor = source->FSpaceOutlineColor;
        FSpaceFillColor = source->FSpaceFillColor;
        FFillSpaces = source->FFillSpaces;
        FLineStyle = source->FLineStyle;
        // Goes through SetShape so that this pen takes its own reference; both pens then share one
        // shape object.
        SetShape(source->FShape);
        FWidth = source->FWidth;
        FHeight = source->FHeight;
        FSpacing = source->FSpacing;
        FWidthUnits = source->FWidthUnits;
        FOutlineWidth = source->FOutlineWidth;
        FOutlineWidthUnits = source->FOutlineWidthUnits;
        // The pattern is copied by way of its text: a continuous line gives the empty text, which
        // SetPatternString turns back into the single entry 1e10.
        SetPatternString(source->PatternString());
        FShapeOptions = source->FShapeOptions;
    }
    TStyleElement::Assign(Source);
}

// ---- pattern and shape ----

std::string TPen::PatternString() const {
    std::string result;
    if (FPattern.size() <= 1) return result;
    for (size_t i = 0; i < FPattern.size(); ++i) {
        if (i > 0) result += ", ";
        result += USFloatToStr(FPattern[i]);
    }
    return result;
}

// Splits at the commas and keeps the usable entries. "4,0,-2" gives 4 and -2, as the zero is
// dropped; "5" leaves a single entry, which the last line replaces with 1e10, so a lone dash
// length means a continuous line.
void TPen::SetPatternString(const std::string& Value) {
    FPattern.clear();
    std::string_view rest = Value;
    for (;;) {
        const size_t comma = rest.find(',');
        // For the last piece comma is npos and substr takes all that is left, so the piece is
        // still read before the loop ends. An empty text also passes here once, as a zero.
        const double v = USStrToFloatDef(rest.substr(0, comma), 0);
        if (std::fabs(v) > 1e-8) FPattern.push_back(v);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (FPattern.size() <= 1) FPattern.assign(1, 1e10);
}

int32_t TPen::ShapeId() const { return FShape ? FShape->GetId() : 0; }

// The id 0 skips the lookup. Other ids are looked up with the pen's project, so the pen must
// already belong to it for an id of a project shape to be found.
void TPen::SetShapeId(int32_t Value) { SetShape(Value == 0 ? nullptr : ShapeById(Project(), Value)); }

void TPen::SetShape(TShape* Value) {
    // Setting the same shape must stop here: otherwise it would be released before being
    // referenced again, and this pen's reference may be the last one.
    if (Value == FShape) return;
    if (FShape) FShape->Release();
    FShape = Value;
    if (FShape) FShape->Reference();
}

// ---- range roles ----

TColor TPen::RangeColor() const { return FPenType == TPenType::ptPattern ? FFillColor : FOutlineColor; }

// Writes the very field RangeColor reads, so a shape pen takes the colour on its outline. Unlike
// the plain colour setters it also calls Changed.
void TPen::SetRangeColor(TColor Value) {
    (FPenType == TPenType::ptPattern ? FFillColor : FOutlineColor) = Value;
    Changed();
}

double TPen::RangeSize() const { return FWidth; }

// The value counts in the pen's width units and is stored without conversion.
void TPen::SetRangeSize(double Value) {
    FWidth = Value;
    Changed();
}

// ---- drawing ----

void TPen::SetOwnCanvasPen(TCanvas& Canvas, int32_t Width, TPenStyle Style) const {
    Canvas.Pen.Width = Width;
    Canvas.Pen.Mode = pmCopy;
    // NoColor marks an absent outline and must not reach the canvas as a colour, so it becomes the
    // clear pen style instead.
    if (FOutlineColor == NoColor) {
        Canvas.Pen.Style = psClear;
    } else {
        Canvas.Pen.Style = Style;
        Canvas.Pen.Color = FOutlineColor;
    }
}

void TPen::PrepareHairline(TCanvas& Canvas) {
    // The width is set here as well because the sample methods place their lines and rings by it.
    FPixWidth = 1;
    SetOwnCanvasPen(Canvas, 1, FLineStyle);
    Canvas.Brush.Style = bsClear;
}

void TPen::PrepareBand(TCanvas& Canvas, TColor Fill) const {
    SetOwnCanvasPen(Canvas, FPixOutWidth, psSolid);
    // The test looks at the pen's own fill colour, not at Fill: a pen that fills nothing stays
    // unfilled even when a range sample passes the colour of its step.
    if (FFillColor == NoColor) {
        Canvas.Brush.Style = bsClear;
    } else {
        Canvas.Brush.Style = bsSolid;
        Canvas.Brush.Color = Fill;
    }
}

// Needs the pixel width and height to be set already. The shape may be shared with other pens,
// which may have left their own size on it, so the size is handed over at each preparing.
void TPen::PrepareShape() {
    if (!FShape) return;
    FShape->SetPixelSize(FPixWidth, FPixHeight);
    FShape->Prepare(0);
}

void TPen::PrepareCanvas(TCanvas& Canvas, const TDrawContext& Context) {
    switch (FPenType) {
        case TPenType::ptHairline:
            PrepareHairline(Canvas);
            break;
        case TPenType::ptSolid:
            FPixWidth = ElementPixels(&Context, FWidthUnits, FWidth, 1);
            SetOwnCanvasPen(Canvas, FPixWidth, psSolid);
            break;
        case TPenType::ptPattern:
        case TPenType::ptShape:
            FPixWidth = ElementPixels(&Context, FWidthUnits, FWidth, 1);
            // The height has no unit of its own and is measured in the width's units.
            FPixHeight = ElementPixels(&Context, FWidthUnits, FHeight, 1);
            FPixOutWidth = ElementPixels(&Context, FOutlineWidthUnits, FOutlineWidth, 1);
            // The band's canvas pen takes the outline width, so that must be computed before this
            // call.
            PrepareBand(Canvas, FFillColor);
            PrepareShape();
            break;
    }
}

void TPen::DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    TCanvas* canvas = Context.Canvas;
    // A context without a canvas draws nothing and leaves the pixel sizes as they were.
    if (!canvas) return;
    PrepareCanvas(*canvas, Context);
    DrawPolylines(*canvas, Points, Parts, PartCount);
}

// Points holds the parts one after another and Parts the number of points in each. Nothing is
// converted or prepared here, so the result depends on the canvas and pixel sizes left by the last
// preparing step.
void TPen::DrawPolylines(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    switch (FPenType) {
        case TPenType::ptHairline:
        case TPenType::ptSolid: Canvas.PolyPolyline(Points, Parts, PartCount); break;
        case TPenType::ptPattern: PatternDraw(Canvas, Points, Parts, PartCount); break;
        case TPenType::ptShape: ShapeDraw(Canvas, Points, Parts, PartCount); break;
    }
}

void TPen::DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    DrawPolylines(Context, Points, Parts, PartCount);
}

void TPen::DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    DrawPolylines(Canvas, Points, Parts, PartCount);
}

void TPen::PatternDraw(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    // Made on the first band drawn, so pens of other types never carry its working lists.
    if (!FStroker) FStroker = std::make_unique<TPatternStroker>();
    TPatternStyle style;
    style.PixWidth = FPixWidth;
    style.PixOutWidth = FPixOutWidth;
    // Only a pointer into the pen's own pattern is handed over, so the pattern must not change
    // until Draw returns.
    style.Pattern = FPattern.data();
    style.PatternCount = static_cast<int32_t>(FPattern.size());
    style.FillSpaces = FFillSpaces;
    style.OutlineColor = FOutlineColor;
    // The fill is taken from the field and not from the canvas brush, which is why DrawRangeSample
    // swaps the field for the time of its drawing.
    style.FillColor = FFillColor;
    style.SpaceOutlineColor = FSpaceOutlineColor;
    style.SpaceFillColor = FSpaceFillColor;
    FStroker->Draw(Canvas, style, Points, Parts, PartCount);
}

void TPen::ShapeDraw(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    // Written as a negated comparison so that a spacing of NaN is turned away along with zero and
    // negative ones.
    if (!FShape || !(FSpacing > 0) || FPixWidth <= 0) return;
    using O = TPenShapeOption;
    TShapeStrokeStyle style;
    style.Shape = FShape;
    // The spacing is a multiple of the pixel width: 1.5 at a width of 10 pixels gives 15 pixels.
    style.Spacing = FSpacing * FPixWidth;
    style.AtStart = FShapeOptions.Contains(O::psoStart);
    style.AtVertices = FShapeOptions.Contains(O::psoVertices);
    style.AtEnd = FShapeOptions.Contains(O::psoEnd);
    style.Rotated = FShapeOptions.Contains(O::psoRotated);
    style.Interpolated = FShapeOptions.Contains(O::psoInterpolated);
    ShapeStroke(Canvas, style, Points, Parts, PartCount);
}

namespace {

// The closed ring of R for a polygon sample.
void SampleRing(const TRect& R, TPoint (&Ring)[5]) {
    // The first corner is repeated at the end because polygons are stroked as open lines; without
    // it the left side would be missing.
    Ring[0] = TPoint{R.Left, R.Top};
    Ring[1] = TPoint{R.Right, R.Top};
    Ring[2] = TPoint{R.Right, R.Bottom};
    Ring[3] = TPoint{R.Left, R.Bottom};
    Ring[4] = Ring[0];
}

}  // namespace

// Shows the pen in a small rectangle, as a closed ring for polygon layers and otherwise as a
// horizontal line through the middle. The sizes it computes stay in the pen afterwards.
void TPen::DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, const TDrawContext* Context) {
    const int32_t h = Rect.Bottom - Rect.Top;
    const bool polygons = FeatureTypes.Contains(TFeatureType5::ft5Polygons);
    int32_t inset = 0;
    Canvas.Save();
    switch (FPenType) {
        case TPenType::ptHairline:
            PrepareHairline(Canvas);
            break;
        case TPenType::ptSolid:
            // Keeps a wide pen from filling the sample: at a height of 30 a ring is at most 5
            // pixels wide and a line at most 10.
            FPixWidth = std::min(ElementPixels(Context, FWidthUnits, FWidth, 5), polygons ? h / 6 : h / 3);
            SetOwnCanvasPen(Canvas, FPixWidth, psSolid);
            break;
        case TPenType::ptPattern:
        case TPenType::ptShape: {
            // At a height of 30 the limit is 5 pixels for a ring and 15 for a line, and the
            // outline below is then limited to 2 or 6. The added 1 there keeps that limit from
            // falling to zero in a tiny sample.
            const int32_t l = polygons ? h / 2 / 3 : h / 2;
            FPixWidth = std::min(ElementPixels(Context, FWidthUnits, FWidth, 10), l);
            // The sample sizes the shape by the width in both directions.
            FPixHeight = FPixWidth;
            FPixOutWidth = std::min(ElementPixels(Context, FOutlineWidthUnits, FOutlineWidth, 1), l / 3 + 1);
            PrepareBand(Canvas, FFillColor);
            if (FPenType == TPenType::ptShape) {
                // Draws the line in by half a width at both ends, which leaves room for shapes
                // placed there.
                inset = FPixWidth / 2;
                PrepareShape();
            }
            break;
        }
    }
    // A clip rectangle leaves out its right and bottom edge, so one is added to let the pixels at
    // Rect.Right and Rect.Bottom show. The qualified name is needed because the parameter Rect
    // hides the function.
    Canvas.IntersectClipRect(tarvik::Rect(Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom + 1));
    if (polygons && Rect.Top < Rect.Bottom) {
        TRect r = Rect;
        // Moves the ring inward so that the stroke stays inside the rectangle. From 0 to 30 with a
        // width of 5, the ring runs from 2 to 27 and the stroke covers pixels 0 to 4 and 25 to 29;
        // the rounding up on the right makes odd widths fit.
        if (FPixWidth >= 2) {
            r.Left += FPixWidth / 2;
            r.Top += FPixWidth / 2;
            r.Right -= (FPixWidth + 1) / 2;
            r.Bottom -= (FPixWidth + 1) / 2;
        } else {
            // A thin line needs only the last pixel column and row inside the rectangle, which lie
            // one before Right and Bottom.
            r.Right -= 1;
            r.Bottom -= 1;
        }
        TPoint ring[5];
        SampleRing(r, ring);
        const int32_t count = 5;
        DrawPolygons(Canvas, ring, &count, 1);
    } else {
        const int32_t m = (Rect.Top + Rect.Bottom) / 2;
        const TPoint line[2] = {{Rect.Left + inset, m}, {Rect.Right - inset, m}};
        const int32_t count = 2;
        DrawPolylines(Canvas, line, &count, 1);
    }
    Canvas.Restore();
}

// Draws one step of a range: the step gives the colour and, for a solid pen, the width, while the
// rest comes from the pen.
void TPen::DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) {
    const int32_t h = Rect.Bottom - Rect.Top;
    Canvas.Save();
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = clWhite;
    // The background is painted before the index is checked, so a missing step leaves a white
    // rectangle.
    Canvas.FillRect(Rect);
    TRangeControlPoints* points = RangeControlPoints();
    if (!points || Index < 0 || Index >= points->Count()) {
        // This early way out must undo the Save itself.
        Canvas.Restore();
        return;
    }
    const TRangeControlPoint& point = *points->GetItem(Index);
    const TColor color = point.RangeColor();
    // A band takes the step's colour as its fill while the sample is drawn.
    const TColor ownFill = FFillColor;
    switch (FPenType) {
        case TPenType::ptHairline:
            FPixWidth = 1;
            Canvas.Pen = TCanvasPen{color, 1, FLineStyle, pmCopy};
            Canvas.Brush.Style = bsClear;
            break;
        case TPenType::ptSolid:
            FPixWidth = point.GetRangeSizePixels(h / 4, 2, 2 * h / 3);
            Canvas.Pen = TCanvasPen{color, FPixWidth, psSolid, pmCopy};
            break;
        case TPenType::ptPattern:
        case TPenType::ptShape:
            // Bands and shapes show the pen's own width, not the step's, as only the colour varies
            // here. At a height of 30 the width is at most 5 pixels and the outline at most 1.
            FPixWidth = FPixHeight = std::min(ElementPixels(nullptr, FWidthUnits, FWidth, 10), h / 6);
            FPixOutWidth = std::min(ElementPixels(nullptr, FOutlineWidthUnits, FOutlineWidth, 1), h / 32 + 1);
            PrepareBand(Canvas, color);
            // PatternDraw reads the field, so the brush set above would not be enough. A pen
            // without a fill keeps NoColor and stays unfilled.
            if (FFillColor != NoColor) FFillColor = color;
            break;
    }
    if (!FeatureTypes.Contains(TFeatureType5::ft5Polygons)) {
        const int32_t m = (Rect.Top + Rect.Bottom) / 2;
        const TPoint line[2] = {{Rect.Left + FPixWidth / 2 + 2, m}, {Rect.Right - FPixWidth / 2 - 2, m}};
        const int32_t count = 2;
        DrawPolylines(Canvas, line, &count, 1);
    } else {
        TRect r = Rect;
        if (FPixWidth > 1) {
            r.Left += FPixWidth / 2;
            r.Top += FPixWidth / 2;
            r.Right -= (FPixWidth - 1) / 2;
            r.Bottom -= (FPixWidth - 1) / 2;
        }
        TPoint ring[5];
        SampleRing(r, ring);
        const int32_t count = 5;
        DrawPolygons(Canvas, ring, &count, 1);
    }
    // Without this the pen would keep the step's colour as its own fill.
    FFillColor = ownFill;
    Canvas.Restore();
}

// Computes the width afresh and leaves the stored pixel sizes alone, so it can be asked between
// preparing and drawing. Map and projection sizes need both a context and a width unit and are 0
// without them; the pixel size can do without a context.
double TPen::GetWidth(TSizeType SizeType, const TDrawContext* Context) {
    const bool hairline = FPenType == TPenType::ptHairline;
    switch (SizeType) {
        case TSizeType::stPixels: return hairline ? 1 : ElementPixels(Context, FWidthUnits, FWidth, 1);
        case TSizeType::stCoords:
            return hairline || !Context || !FWidthUnits ? 0 : Context->ToMap(*FWidthUnits, FWidth);
        case TSizeType::stProjUnits:
            return hairline || !Context || !FWidthUnits ? 0 : Context->ToProj(*FWidthUnits, FWidth);
    }
    return 0;
}

}  // namespace tarvik
