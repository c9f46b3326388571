/*
 * Fills areas with a solid colour, a dithered colour, a hatch or a repeated shape, and draws
 * samples of the same fills. Drawing has two stages. DrawPolygons with a context, DrawSample and
 * DrawRangeSample first set the pen and brush and turn the stored sizes into pixel fields.
 * DrawPolygons on a bare canvas then picks the method by FFillType and relies on that canvas state
 * and those fields, so it must not be called before they are set. Hatch and shape are counted
 * references, changed through SetHatch and SetShape.
 */
#include "symbology/Fill.h"

#include "crs/Units.h"
#include "platform/rtl/Classes.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/VectorShape.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TFill, TStyleElement) {
    c.Property("FillType", &TFill::FillType, &TFill::SetFillType);
    c.Property("LineColor", &TFill::LineColor, &TFill::SetLineColor).Type(ColorTypeInfo());
    c.Property("FillColor", &TFill::FillColor, &TFill::SetFillColor).Type(ColorTypeInfo());
    c.Property("Alpha", &TFill::Alpha, &TFill::SetAlpha);
    // Hatch and shape are published as ids, with 0 for none; their setters look the objects up
    // again in the project.
    c.Property("HatchId", &TFill::HatchId, &TFill::SetHatchId);
    c.Property("ShapeId", &TFill::ShapeId, &TFill::SetShapeId);
    c.Property("LineWidth", &TFill::LineWidth, &TFill::SetLineWidth);
    c.Property("LineWidthUnitsName", &TFill::LineWidthUnitsName, &TFill::SetLineWidthUnitsName);
    c.Property("ShapeWidth", &TFill::ShapeWidth, &TFill::SetShapeWidth);
    c.Property("ShapeHeight", &TFill::ShapeHeight, &TFill::SetShapeHeight);
    c.Property("ShapeUnitsName", &TFill::ShapeUnitsName, &TFill::SetShapeUnitsName);
    c.Property("ShapeHSpacing", &TFill::ShapeHSpacing, &TFill::SetShapeHSpacing);
    c.Property("ShapeVSpacing", &TFill::ShapeVSpacing, &TFill::SetShapeVSpacing);
    c.Property("ShapeHOffset", &TFill::ShapeHOffset, &TFill::SetShapeHOffset);
    c.Property("HatchUnitSize", &TFill::HatchUnitSize, &TFill::SetHatchUnitSize);
    c.Property("HatchUnitsName", &TFill::HatchUnitsName, &TFill::SetHatchUnitsName);
}

// The 8 x 8 ordered-dither matrix plus one; the first index is x, the second y.
const uint8_t FillAlphaThreshold[8][8] = {
    {1, 49, 13, 61, 4, 52, 16, 64},  {33, 17, 45, 29, 36, 20, 48, 32}, {9, 57, 5, 53, 12, 60, 8, 56},
    {41, 25, 37, 21, 44, 28, 40, 24}, {3, 51, 15, 63, 2, 50, 14, 62},  {35, 19, 47, 31, 34, 18, 46, 30},
    {11, 59, 7, 55, 10, 58, 6, 54},  {43, 27, 39, 23, 42, 26, 38, 22},
};

// Within a destructor this call runs TFill's own version, even if a derived class overrides it.
TFill::~TFill() { ReleaseReferences(); }

void TFill::InitDefaults() {
    TStyleElement::InitDefaults();
    FLineColor = 0x000000;
    FFillColor = 0xFFFFFF;
    FLineWidthUnits = DefaultUnits();
    FShapeUnits = FLineWidthUnits;
    FHatchUnits = FLineWidthUnits;
    // Depends on the units set above, so these must come first: the same number would be a very
    // different width in inches.
    FLineWidth = ImperialUnits(FLineWidthUnits) ? 0.005 : 0.1;
    FShapeHSpacing = 1.5;
    FShapeVSpacing = 1.5;
    FShapeHOffset = 0;
}

// Setting null also clears the field, so a second call finds nothing left to release here.
void TFill::ReleaseReferences() {
    SetShape(nullptr);
    SetHatch(nullptr);
    TStyleElement::ReleaseReferences();
}

// A source that is not a fill goes straight to the base class. The pixel fields are not copied,
// because they are worked out again at each draw.
void TFill::Assign(TObject* Source) {
    if (auto* source = dynamic_cast<TFill*>(Source)) {
        FFillType = source->FFillType;
        FLineColor = source->FLineColor;
        FFillColor = source->FFillColor;
        FAlpha = source->FAlpha;
        // Goes through the setter so that this fill takes its own reference and gives up its old
        // one. The unit pointers below are copied plainly.
        SetHatch(source->FHatch);
        SetShape(source->FShape);
        FLineWidth = source->FLineWidth;
        FLineWidthUnits = source->FLineWidthUnits;
        FShapeWidth = source->FShapeWidth;
        FShapeHeight = source->FShapeHeight;
        FShapeUnits = source->FShapeUnits;
        FShapeHSpacing = source->FShapeHSpacing;
        FShapeVSpacing = source->FShapeVSpacing;
        FShapeHOffset = source->FShapeHOffset;
        FHatchUnitSize = source->FHatchUnitSize;
        FHatchUnits = source->FHatchUnits;
    }
    TStyleElement::Assign(Source);
}

int32_t TFill::HatchId() const { return FHatch ? FHatch->GetId() : 0; }
void TFill::SetHatchId(int32_t Value) { SetHatch(Value ? HatchById(Project(), Value) : nullptr); }
int32_t TFill::ShapeId() const { return FShape ? FShape->GetId() : 0; }
void TFill::SetShapeId(int32_t Value) { SetShape(Value ? ShapeById(Project(), Value) : nullptr); }

void TFill::SetHatch(THatch* Value) { ReplaceReference(FHatch, Value); }

void TFill::SetShape(TShape* Value) { ReplaceReference(FShape, Value); }

void TFill::SetRangeColor(TColor Value) {
    FFillColor = Value;
    Changed();
}

// ---- drawing ----

void TFill::PrepareShape() {
    // FPixWidth and FPixHeight must be set before this. ShapeFill later reads the resulting size
    // back from the shape.
    if (!FShape) return;
    FShape->SetPixelSize(FPixWidth, FPixHeight);
    FShape->Prepare(0);
}

// The pen and brush set here stay on the canvas afterwards; callers that need the old ones must
// keep them.
void TFill::DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    TCanvas* canvas = Context.Canvas;
    if (!canvas) return;
    switch (FFillType) {
        case TFillType::ftSolid:
        case TFillType::ftTransparent:
            // -1 means no colour, so the area gets no outline.
            canvas->Pen = SolidPenOrClear(-1, 0);
            canvas->Brush = SolidBrushOrClear(FFillColor);
            break;
        case TFillType::ftHatch:
            // A hatch unit never goes below 10 pixels: a size that comes to 3 pixels at this scale
            // is drawn with 10.
            FPixUnitSize = std::max(10, ElementPixels(&Context, FHatchUnits, FHatchUnitSize, 10));
            FPixLineWidth = ElementPixels(&Context, FLineWidthUnits, FLineWidth, 1);
            // Hatch lines take the fill colour; FLineColor is used for shapes.
            canvas->Pen = SolidPenOrClear(FFillColor, FPixLineWidth);
            break;
        case TFillType::ftShape:
            FPixWidth = ElementPixels(&Context, FShapeUnits, FShapeWidth, 0);
            FPixHeight = ElementPixels(&Context, FShapeUnits, FShapeHeight, 0);
            FPixLineWidth = ElementPixels(&Context, FLineWidthUnits, FLineWidth, 1);
            canvas->Pen = SolidPenOrClear(FLineColor, FPixLineWidth);
            canvas->Brush = SolidBrushOrClear(FFillColor);
            PrepareShape();
            break;
    }
    DrawPolygons(*canvas, Points, Parts, PartCount);
}

void TFill::DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    switch (FFillType) {
        case TFillType::ftSolid: {
            if (PartCount < 1) return;
            // The caller's pen is put back whole, since only its style is changed for the fill.
            const TCanvasPen pen = Canvas.Pen;
            Canvas.Pen.Style = psClear;
            Canvas.PolyPolygon(Points, Parts, PartCount);
            Canvas.Pen = pen;
            break;
        }
        case TFillType::ftTransparent: AlphaFill(Canvas, Points, Parts, PartCount, FAlpha); break;
        case TFillType::ftHatch: HatchFill(Canvas, Points, Parts, PartCount); break;
        case TFillType::ftShape: ShapeFill(Canvas, Points, Parts, PartCount); break;
    }
}

void TFill::AlphaFill(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount, double Alpha) {
    if (PartCount < 1 || Canvas.Brush.Style == bsClear || Canvas.Brush.Color == clNone) return;
    // The opacity becomes a number of 64ths: 0.5 gives 32 and 1.0 gives 64, while 0.005 rounds to
    // 0 and draws nothing. Values outside 0 to 1 are clamped first.
    const int share = static_cast<int>(std::nearbyint(std::clamp(Alpha, 0.0, 1.0) * 64));
    if (share <= 0) return;
    TCanvasBrush brush;
    brush.Color = Canvas.Brush.Color;
    brush.Style = bsPattern;
    // A pixel is painted when the share reaches its threshold, so a higher alpha adds pixels to
    // those of a lower one. Each pattern byte is a row, with x 0 in the highest bit and x 7 in the
    // lowest.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (share >= FillAlphaThreshold[x][y]) brush.Pattern[y] |= static_cast<uint8_t>(0x80 >> x);
    // Pen and brush are put back by hand: saving the whole canvas state per area costs more than
    // the fill itself on maps of many small areas.
    const TCanvasPen pen = Canvas.Pen;
    const TCanvasBrush previous = Canvas.Brush;
    Canvas.Pen.Style = psClear;
    // Set along with the clear style so that a drawing mode left on the pen does not affect the
    // fill.
    Canvas.Pen.Mode = pmCopy;
    Canvas.Brush = brush;
    Canvas.PolyPolygon(Points, Parts, PartCount);
    Canvas.Brush = previous;
    Canvas.Pen = pen;
}

void TFill::HatchFill(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    TRect box;
    // PointsBounds must succeed before the box is used; it leaves the box unset when there are no
    // points.
    if (!FHatch || PartCount <= 0 || !PointsBounds(Points, Parts, PartCount, box)) return;
    // A hatch whose colour is none has no lines to draw.
    if (Canvas.Pen.Style == psClear || Canvas.Pen.Color == clNone) return;
    // The clip set next must not outlive this fill; the keeper takes it off again on return.
    TCanvasStateKeeper keep(Canvas);
    Canvas.ClipPolyPolygon(Points, Parts, PartCount, cmIntersect);
    Canvas.Pen.Style = psSolid;
    // The box holds the largest coordinates themselves, so it is widened by one: points from 10 to
    // 20 give a right edge of 21.
    FHatch->Draw(Canvas, TRect{box.Left, box.Top, box.Right + 1, box.Bottom + 1}, FPixUnitSize);
}

void TFill::ShapeFill(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    TRect box;
    // Written as "not greater than zero" so that a NaN spacing is turned away too.
    if (!FShape || PartCount <= 0 || !(FShapeVSpacing > 0) || !(FShapeHSpacing > 0) || FShape->PixWidth() <= 0 ||
        !PointsBounds(Points, Parts, PartCount, box))
        return;
    const int32_t sw = FShape->PixWidth(), sh = FShape->PixHeight();
    // Spacing is a multiple of the shape's size, measured from one shape to the next. A shape 20
    // pixels wide with spacing 1.5 gives a step of 30, which leaves 10 pixels between neighbours.
    const int32_t dx = static_cast<int32_t>(std::nearbyint(sw * FShapeHSpacing));
    const int32_t dy = static_cast<int32_t>(std::nearbyint(sh * FShapeVSpacing));
    const int32_t off = static_cast<int32_t>(std::nearbyint(sw * FShapeHOffset));
    // A step that rounds to no pixel would never leave its row or column.
    if (dx <= 0 || dy <= 0) return;
    // Shapes hang around their hot spot: go one shape size past the box so the edge is covered.
    const int32_t reach = std::max(sw, sh);
    TCanvasStateKeeper keep(Canvas);
    // Inside the area and inside whatever clip the canvas had.
    Canvas.ClipPolyPolygon(Points, Parts, PartCount, cmIntersect);
    int32_t u = 0;
    // The 64-bit counter keeps a box near the 32-bit limit from overflowing when the reach or a
    // step is added.
    for (int64_t y = box.Top; y < static_cast<int64_t>(box.Bottom) + reach; y += dy) {
        for (int64_t x = box.Left + u; x < static_cast<int64_t>(box.Right) + reach; x += dx)
            FShape->Draw(Canvas, TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)}, 0);
        // Shifts the next row and wraps the shift into 0 to dx - 1. With dx 30 and off 10, rows
        // start at 0, 10, 20 and 0 again; with off -10 the second row starts at 20. The added dx
        // is needed because % keeps the sign of a negative sum.
        u = ((off + u) % dx + dx) % dx;
    }
}

void TFill::PrepareSampleShape(TCanvas& Canvas, int32_t Height, const TDrawContext* Context, TColor Color) {
    // Sizes are capped by the sample's height so that several shapes fit: a height of 60 allows
    // shapes of 15 pixels and lines of 5. The added 1 in the line cap still allows a one-pixel
    // line in samples lower than 15.
    FPixWidth = std::min(ElementPixels(Context, FShapeUnits, FShapeWidth, 10), Height / 4);
    FPixHeight = std::min(ElementPixels(Context, FShapeUnits, FShapeHeight, 10), Height / 4);
    FPixLineWidth = std::min(ElementPixels(Context, FLineWidthUnits, FLineWidth, 1), Height / 15 + 1);
    PrepareShape();
    Canvas.Pen = SolidPenOrClear(FLineColor, FPixLineWidth);
    Canvas.Brush = SolidBrushOrClear(Color);
}

void TFill::DrawSampleRect(TCanvas& Canvas, const TRect& Rect) {
    // The sample is drawn as a one-part polygon, so it takes the same path as a real area.
    const TPoint box[4] = {{Rect.Left, Rect.Top}, {Rect.Right, Rect.Top}, {Rect.Right, Rect.Bottom}, {Rect.Left, Rect.Bottom}};
    const int32_t parts[1] = {4};
    DrawPolygons(Canvas, box, parts, 1);
}

int32_t TFill::SampleHatchUnit() const {
    if (!FHatch || !(ScreenPixelSize > 0)) return 10;
    // Gives the hatch's own default unit in screen pixels: a unit of 5 with pixels of 0.25 gives
    // 20. It stands in where the hatch units have no paper size.
    return static_cast<int32_t>(std::nearbyint(FHatch->DefUnitSize() / ScreenPixelSize));
}

void TFill::DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5, const TDrawContext* Context) {
    const int32_t h = Rect.Bottom - Rect.Top;
    TCanvasStateKeeper keep(Canvas);
    switch (FFillType) {
        case TFillType::ftSolid:
        case TFillType::ftTransparent:
            Canvas.Pen = SolidPenOrClear(-1, 0);
            Canvas.Brush = SolidBrushOrClear(FFillColor);
            break;
        case TFillType::ftHatch:
            FPixUnitSize = std::max(10, ElementPixels(Context, FHatchUnits, FHatchUnitSize, SampleHatchUnit()));
            FPixLineWidth = ElementPixels(Context, FLineWidthUnits, FLineWidth, 1);
            Canvas.Pen = SolidPenOrClear(FFillColor, FPixLineWidth);
            break;
        case TFillType::ftShape: PrepareSampleShape(Canvas, h, Context, FFillColor); break;
    }
    // An empty or upside-down rectangle draws nothing.
    if (Rect.Top < Rect.Bottom) DrawSampleRect(Canvas, Rect);
}

void TFill::DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5, int32_t Index) {
    TRangeControlPoints* points = RangeControlPoints();
    // A missing point list or an index outside it draws nothing.
    if (!points || Index < 0 || Index >= points->Count()) return;
    // The control point's colour replaces the fill colour for this sample only; FFillColor is not
    // touched.
    const TColor color = points->GetItem(Index)->RangeColor();
    const int32_t h = Rect.Bottom - Rect.Top;
    TCanvasStateKeeper keep(Canvas);
    switch (FFillType) {
        case TFillType::ftSolid:
        case TFillType::ftTransparent:
            Canvas.Pen = SolidPenOrClear(-1, 0);
            Canvas.Brush = SolidBrushOrClear(color);
            break;
        case TFillType::ftHatch: {
            const int32_t unit = FHatchUnits ? FHatchUnits->ToPixels(FHatchUnitSize, SampleHatchUnit()) : SampleHatchUnit();
            // The cap of half the height comes first and the floor of 10 last, so the floor wins:
            // height 60 turns a unit of 50 into 30, but height 12 still gives 10 and not 6.
            FPixUnitSize = std::max(10, std::min(unit, h / 2));
            FPixLineWidth = ElementPixels(nullptr, FLineWidthUnits, FLineWidth, 1);
            Canvas.Pen = SolidPenOrClear(color, FPixLineWidth);
            break;
        }
        case TFillType::ftShape: PrepareSampleShape(Canvas, h, nullptr, color); break;
    }
    DrawSampleRect(Canvas, Rect);
}

}  // namespace tarvik
