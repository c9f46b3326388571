/*
 * Draws a style's point symbols, either as a vector shape taken from the project or as a picture,
 * and keeps their colours, sizes and units. Drawing has two stages: the context form and the
 * sample methods first turn the stored sizes into pixels and, for a shape, set pen and brush; the
 * canvas forms then draw with those results. The pixel sizes are fields shared by all these paths,
 * so each run overwrites the last one's, and a canvas form called alone uses whatever was computed
 * before it. Shapes are held by reference, pictures are owned by the symbol.
 */
#include "symbology/Symbol.h"

#include "project/Project.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/VectorShape.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TSymbol, TStyleElement) {
    c.Property("SymbolType", &TSymbol::SymbolType, &TSymbol::SetSymbolType);
    c.Property("LineColor", &TSymbol::LineColor, &TSymbol::SetLineColor).Type(ColorTypeInfo());
    c.Property("FillColor", &TSymbol::FillColor, &TSymbol::SetFillColor).Type(ColorTypeInfo());
    c.Property("ShapeId", &TSymbol::ShapeId, &TSymbol::SetShapeId);
    // Registered with a getter alone: the image is a member object whose content changes, while
    // the object itself is not replaced.
    c.Property("Image", &TSymbol::ImageObject);
    c.Property("Transparent", &TSymbol::Transparent, &TSymbol::SetTransparent);
    c.Property("LineWidth", &TSymbol::LineWidth, &TSymbol::SetLineWidth);
    c.Property("LineWidthUnitsName", &TSymbol::LineWidthUnitsName, &TSymbol::SetLineWidthUnitsName);
    c.Property("Width", &TSymbol::Width, &TSymbol::SetWidth);
    c.Property("Height", &TSymbol::Height, &TSymbol::SetHeight);
    c.Property("UnitsName", &TSymbol::UnitsName, &TSymbol::SetUnitsName);
}

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
int32_t RoundToInt(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

}  // namespace

// The base destructor can no longer reach this class's override, so the shape reference has to be
// dropped here.
TSymbol::~TSymbol() { ReleaseReferences(); }

void TSymbol::InitDefaults() {
    TStyleElement::InitDefaults();
    FSymbolType = TSymbolType::stShape;
    FImage.Clear();
    FTransparent = true;
    SetShapeId(-1);
    FLineColor = 0x000000;
    FFillColor = 0xFFFFFF;
    FLineWidthUnits = DefaultUnits();
    FUnits = FLineWidthUnits;
    // The numbers below are in the default unit itself, so they must change with it: 0.05 inch is
    // 1.27 mm, close to the metric 1.3.
    const bool imperial = ImperialUnits(FUnits);
    FLineWidth = imperial ? 0.005 : 0.1;
    FWidth = FHeight = imperial ? 0.05 : 1.3;
}

// May run more than once: with the shape already null, SetShape returns at its first test.
void TSymbol::ReleaseReferences() {
    SetShape(nullptr);
    TStyleElement::ReleaseReferences();
}

void TSymbol::Assign(TObject* Source) {
    if (auto* source = dynamic_cast<TSymbol*>(Source)) {
        FSymbolType = source->FSymbolType;
        FLineColor = source->FLineColor;
        FFillColor = source->FFillColor;
        // Goes through SetShape instead of copying the pointer, so that the reference is counted
        // and a shape of another project is replaced by one of this project.
        SetShape(source->FShape);
        FImage.Assign(source->FImage);
        FTransparent = source->FTransparent;
        FLineWidth = source->FLineWidth;
        FLineWidthUnits = source->FLineWidthUnits;
        FWidth = source->FWidth;
        FHeight = source->FHeight;
        FUnits = source->FUnits;
    }
    // Runs for a source of another class too; then only what the base takes over is assigned.
    TStyleElement::Assign(Source);
}

// Id 0 stands for no shape in both directions; any other value, negative ones included, is looked
// up in the project.
int32_t TSymbol::ShapeId() const { return FShape ? FShape->GetId() : 0; }
void TSymbol::SetShapeId(int32_t Value) { SetShape(Value ? ShapeById(Project(), Value) : nullptr); }

void TSymbol::SetShape(TShape* Value) {
    if (Value == FShape) return;
    TProject* own = Project();
    // Both projects must be known and differ. Otherwise the shape is referenced as it is, as for a
    // symbol that has no project yet.
    if (Value && Value->Project() && own && Value->Project() != own && own->Shapes()) {
        // Copying a style between projects brings its symbol shapes along.
        TShape* same = own->Shapes()->GetByName(Value->GetName());
        // The name alone decides: a shape of the same name is used with its own content, and a
        // copy is made only when there is none.
        if (!same) {
            same = own->Shapes()->Add();
            same->Assign(Value);
        }
        Value = same;
    }
    ReplaceReference(FShape, Value);
}

void TSymbol::SetRangeColor(TColor Value) {
    FFillColor = Value;
    Changed();
}

// Scales the symbol so that its height becomes Value and its proportions stay. The width must be
// computed first, since it needs the old height: 2 wide by 4 high set to 6 becomes 3 by 6. Without
// a positive height there is no ratio, and the symbol becomes a square.
void TSymbol::SetRangeSize(double Value) {
    if (FHeight > 0) {
        FWidth = Value * FWidth / FHeight;
        FHeight = Value;
    } else {
        FWidth = FHeight = Value;
    }
    Changed();
}

// ---- drawing ----

TRect TSymbol::SymbolRect(TPoint P) const {
    // Centres the symbol on the point. The halves are integer divisions, so an odd size puts the
    // extra pixel right and below: width 5 at X 10 starts at 8 and spans 8 to 13.
    return Bounds(P.X - FPixWidth / 2, P.Y - FPixHeight / 2, FPixWidth, FPixHeight);
}

void TSymbol::DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles, int32_t PointCount) {
    TCanvas* canvas = Context.Canvas;
    if (!canvas) return;
    FPixHeight = ElementPixels(&Context, FUnits, FHeight, 1);
    FPixWidth = ElementPixels(&Context, FUnits, FWidth, 1);
    // Only shapes are drawn with pen and brush; for pictures the canvas keeps the ones it has.
    if (FSymbolType == TSymbolType::stShape) {
        FPixLineWidth = ElementPixels(&Context, FLineWidthUnits, FLineWidth, 1);
        canvas->Pen = SolidPenOrClear(FLineColor, FPixLineWidth);
        canvas->Brush = SolidBrushOrClear(FFillColor);
    }
    DrawSymbols(*canvas, Points, Angles, PointCount);
}

void TSymbol::DrawSymbols(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount) {
    if (FSymbolType == TSymbolType::stShape) DrawShapes(Canvas, Points, Angles, PointCount);
    else DrawImages(Canvas, Points, Angles, PointCount);
}

void TSymbol::DrawShapes(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount) {
    if (!FShape) return;
    // The size is stored in the shape, which other symbols of the project may hold too, so it is
    // set again before each batch. Size and preparation then serve all the points.
    FShape->SetPixelSize(FPixWidth, FPixHeight);
    FShape->Prepare(0);
    for (int32_t i = 0; i < PointCount; ++i) FShape->Draw(Canvas, Points[i], Angles ? Angles[i] : 0.0f);
}

// Copies the icon's unmasked pixels into a new 32 by 32 bitmap; masked ones keep the new bitmap's
// initial content. A larger icon is cropped, not scaled. The result is never null, so callers test
// for a missing icon picture themselves.
std::unique_ptr<TBitmap> TSymbol::IconBitmap() const {
    const TBitmap* icon = FImage.Bitmap();
    std::unique_ptr<TBitmap> bitmap = NewBitmap(32, 32, pf24bit);
    if (!icon) return bitmap;
    const std::vector<bool>& mask = FImage.IconMask();
    const int32_t w = std::min(32, icon->Width()), h = std::min(32, icon->Height());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Mask rows are as wide as the icon, not as the cropped copy: in an icon 48 wide,
            // pixel (5, 2) is entry 101. Pixels past the end of a short mask count as unmasked.
            const size_t at = static_cast<size_t>(y) * icon->Width() + x;
            if (at >= mask.size() || !mask[at]) bitmap->SetPixel(x, y, icon->Pixel(x, y));
        }
    return bitmap;
}

// Picks one bitmap for the whole batch. An icon is tested first, so the Transparent setting has no
// effect on it. Angles are passed on but not used: pictures stay upright.
void TSymbol::DrawImages(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount) {
    if (FImage.IsIcon()) {
        // IconBitmap would otherwise supply a bitmap with no icon in it, and that would be drawn.
        if (!FImage.Bitmap()) return;
        const std::unique_ptr<TBitmap> opaque = IconBitmap();
        DrawBitmaps(Canvas, *opaque, Points, Angles, PointCount);
    } else if (FTransparent && FImage.IsBitmap()) {
        // Only bitmaps have a transparent colour; other graphics are stretched as they are. The
        // colour key is an exact pixel, which a reduced copy's means would lose.
        if (const TBitmap* bitmap = FImage.Bitmap()) DrawTransparentBitmaps(Canvas, *bitmap, Points, Angles, PointCount);
    } else if (const TBitmap* bitmap = FImage.BitmapFor(FPixWidth, FPixHeight)) {
        DrawBitmaps(Canvas, *bitmap, Points, Angles, PointCount);
    }
}

void TSymbol::DrawBitmaps(TCanvas& Canvas, const TBitmap& Bitmap, const TPoint* Points, const float*,
                          int32_t PointCount) {
    for (int32_t i = 0; i < PointCount; ++i) DrawBitmap(Canvas, Bitmap, SymbolRect(Points[i]));
}

void TSymbol::DrawTransparentBitmaps(TCanvas& Canvas, const TBitmap& Bitmap, const TPoint* Points, const float*,
                                     int32_t PointCount) {
    for (int32_t i = 0; i < PointCount; ++i) DrawTransparentBitmap(Canvas, Bitmap, SymbolRect(Points[i]));
}

void TSymbol::DrawBitmap(TCanvas& Canvas, const TBitmap& Bitmap, const TRect& Rect) {
    Canvas.StretchDraw(Rect, Bitmap, Bounds(0, 0, Bitmap.Width(), Bitmap.Height()), smSmooth);
}

void TSymbol::DrawTransparentBitmap(TCanvas& Canvas, const TBitmap& Bitmap, const TRect& Rect) {
    // An empty bitmap has no pixel to take the key from; the row below would be -1.
    if (Bitmap.Width() <= 0 || Bitmap.Height() <= 0) return;
    // The first pixel of the last row gives the transparent colour, so every pixel of exactly that
    // colour counts as background.
    const TColor key = Bitmap.Pixel(0, Bitmap.Height() - 1);
    Canvas.DrawTransparent(Rect, Bitmap, Bounds(0, 0, Bitmap.Width(), Bitmap.Height()), key, smSmooth);
}

void TSymbol::DrawSymbol(TCanvas& Canvas, const TRect& Rect) {
    if (FSymbolType == TSymbolType::stShape) DrawShape(Canvas, Rect);
    else DrawImage(Canvas, Rect);
}

void TSymbol::DrawShape(TCanvas& Canvas, const TRect& Rect) {
    if (!FShape) return;
    FShape->SetPixelSize(FPixWidth, FPixHeight);
    FShape->Prepare(0);
    FShape->Draw(Canvas, Rect);
}

void TSymbol::DrawImage(TCanvas& Canvas, const TRect& Rect) {
    // Placed at the sample's top left corner, not centred, in the pixel size the caller has just
    // computed.
    const TRect at = Bounds(Rect.Left, Rect.Top, FPixWidth, FPixHeight);
    if (FImage.IsIcon()) {
        if (FImage.Bitmap()) DrawBitmap(Canvas, *IconBitmap(), at);
    } else if (!FImage.IsBitmap()) {
        // Other graphics fill the sample.
        if (const TBitmap* bitmap = FImage.BitmapFor(Rect.Right - Rect.Left, Rect.Bottom - Rect.Top))
            DrawBitmap(Canvas, *bitmap, Rect);
    } else if (FTransparent) {
        if (const TBitmap* bitmap = FImage.Bitmap()) DrawTransparentBitmap(Canvas, *bitmap, at);
    } else if (const TBitmap* bitmap = FImage.BitmapFor(FPixWidth, FPixHeight)) {
        DrawBitmap(Canvas, *bitmap, at);
    }
}

// Derives the pixel width from FPixHeight, which must be set before, and shrinks both when the
// width exceeds MaxWidth. For a symbol 3 by 1 at height 20 the width is 60; with a limit of 40 it
// becomes 40 and the height 13. FHeight must be above zero, which both callers check.
void TSymbol::FitProportions(int32_t MaxWidth) {
    FPixWidth = RoundToInt(FPixHeight * FWidth / FHeight);
    if (FPixWidth > MaxWidth) {
        FPixWidth = MaxWidth;
        FPixHeight = RoundToInt(FPixWidth / (FWidth / FHeight));
    }
}

void TSymbol::DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5, const TDrawContext* Context) {
    TCanvasStateKeeper keep(Canvas);
    if (!(FHeight > 0)) return;
    const int32_t h = Rect.Bottom - Rect.Top, w = Rect.Right - Rect.Left;
    if (FSymbolType == TSymbolType::stShape) {
        // The line takes at most a fifteenth of the sample's height: 2 pixels in a sample 32 high.
        FPixLineWidth = std::min(ElementPixels(Context, FLineWidthUnits, FLineWidth, 1), h / 15);
        // Leaves space for the line on both sides and one more pixel each: 32 high with a 2 pixel
        // line leaves 26.
        const int32_t room = h - 2 * FPixLineWidth - 2;
        FPixHeight = std::min(ElementPixels(Context, FUnits, FHeight, room), room);
        FitProportions(w - 2 * FPixLineWidth - 2);
        Canvas.Pen = SolidPenOrClear(FLineColor, FPixLineWidth);
        Canvas.Brush = SolidBrushOrClear(FFillColor);
    } else {
        FPixHeight = std::min(ElementPixels(Context, FUnits, FHeight, h - 1), h - 1);
        FitProportions(w - 1);
    }
    DrawSymbol(Canvas, Rect);
}

// Draws the symbol as range point Index shows it, without changing the stored size or colour. The
// height comes from the point, the width follows from the symbol's own proportions. Nothing is
// drawn for other feature types or an index outside the list.
void TSymbol::DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) {
    TRangeControlPoints* points = RangeControlPoints();
    if (!FeatureTypes.Contains(TFeatureType5::ft5Points) || !points || Index < 0 || Index >= points->Count() ||
        !(FHeight > 0))
        return;
    TRangeControlPoint* point = points->GetItem(Index);
    const int32_t h = Rect.Bottom - Rect.Top, w = Rect.Right - Rect.Left;
    TCanvasStateKeeper keep(Canvas);
    if (FSymbolType == TSymbolType::stShape) {
        FPixLineWidth = std::min(ElementPixels(nullptr, FLineWidthUnits, FLineWidth, 1), h / 15);
        const int32_t room = h - 2 * FPixLineWidth - 2;
        FPixHeight = point->GetRangeSizePixels(room, h / 4, room);
        FitProportions(w - 2 * FPixLineWidth - 2);
        Canvas.Pen = SolidPenOrClear(FLineColor, FPixLineWidth);
        Canvas.Brush = SolidBrushOrClear(point->RangeColor());
    } else {
        // For a picture only the point's size counts; its colour is not used.
        FPixHeight = point->GetRangeSizePixels(h - 1, h / 4, h - 1);
        FitProportions(w - 1);
    }
    DrawSymbol(Canvas, Rect);
}

// Converts a width or height given in FUnits. Pixels can be computed without a context, but map
// and projection units need one and give 0 without it, as does a missing unit.
double TSymbol::SizeIn(TSizeType SizeType, const TDrawContext* Context, double Value) const {
    if (!FUnits) return 0;
    switch (SizeType) {
        case TSizeType::stPixels: return ElementPixels(Context, FUnits, Value, 1);
        case TSizeType::stCoords: return Context ? Context->ToMap(*FUnits, Value) : 0;
        case TSizeType::stProjUnits: return Context ? Context->ToProj(*FUnits, Value) : 0;
    }
    return 0;
}

double TSymbol::GetWidth(TSizeType SizeType, const TDrawContext* Context) { return SizeIn(SizeType, Context, FWidth); }
double TSymbol::GetHeight(TSizeType SizeType, const TDrawContext* Context) {
    return SizeIn(SizeType, Context, FHeight);
}

}  // namespace tarvik
