// The symbol element of styles: point features drawn as a vector shape in line and fill colours,
// turned by the angle given for each point, or as a picture (a bitmap, possibly leaving out its
// transparent colour, or an icon) drawn upright. Legend samples scale it into a rectangle.
//
// What must stay true:
// - a symbol's shape belongs to no project (a built-in shape) or to the symbol's own project:
//   taking a shape of another project takes, or makes, the same-named shape of its own;
// - the symbol owns its picture and holds one reference on its shape;
// - the Pix* fields are set by each drawing-context call and each sample, and read by the canvas
//   forms that follow.
#pragma once

#include "symbology/StyleElement.h"
#include "symbology/SymbolPicture.h"

#include <string>

namespace tarvik {

class TShape;

TARVIK_ENUM(TSymbolType, stShape, stImage)

class TSymbol : public TStyleElement {
    TARVIK_CLASS(TSymbol)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    using TStyleElement::TStyleElement;
    ~TSymbol() override;
    void InitDefaults() override;
    void ReleaseReferences() override;
    void Assign(TObject* Source) override;

    // ---- published ----
    TSymbolType SymbolType() const { return FSymbolType; }
    void SetSymbolType(TSymbolType Value) { FSymbolType = Value; }
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor Value) { FLineColor = Value; }
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }
    // Negative ids name built-in shapes, others the project's; 0 is none.
    int32_t ShapeId() const;
    void SetShapeId(int32_t Value);
    TSymbolPicture& Image() { return FImage; }
    TSymbolPicture* ImageObject() { return &FImage; }
    const TSymbolPicture& Image() const { return FImage; }
    // A bitmap picture leaves out the pixels of its transparent colour (that of its lower-left
    // pixel).
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { FTransparent = Value; }
    double LineWidth() const { return FLineWidth; }
    void SetLineWidth(double Value) { FLineWidth = Value; }
    std::string LineWidthUnitsName() const { return TStyleElement::UnitsName(FLineWidthUnits); }
    void SetLineWidthUnitsName(const std::string& Value) { FLineWidthUnits = UnitsFromName(Value); }
    double Width() const { return FWidth; }
    void SetWidth(double Value) { FWidth = Value; }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { FHeight = Value; }
    std::string UnitsName() const { return TStyleElement::UnitsName(FUnits); }
    void SetUnitsName(const std::string& Value) { FUnits = UnitsFromName(Value); }

    // ---- run time ----
    TShape* Shape() const { return FShape; }
    void SetShape(TShape* Value);
    TUnit* LineWidthUnits() const { return FLineWidthUnits; }
    void SetLineWidthUnits(TUnit* Value) { FLineWidthUnits = Value; }
    TUnit* Units() const { return FUnits; }
    void SetUnits(TUnit* Value) { FUnits = Value; }
    int32_t PixWidth() const { return FPixWidth; }
    int32_t PixHeight() const { return FPixHeight; }
    void SetPixelSize(int32_t Width, int32_t Height) {
        FPixWidth = Width;
        FPixHeight = Height;
    }
    int32_t PixLineWidth() const { return FPixLineWidth; }

    TColor RangeColor() const override { return FFillColor; }
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override { return FHeight; }
    // Keeps the proportions: the height becomes Value and the width follows.
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return FUnits; }
    void PropertiesDlg() override { ShowPropertiesForm("TSymbolPropertiesForm"); }

    // ---- drawing ----
    using TStyleElement::DrawSymbols;
    void DrawSymbols(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount) override;
    void DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles,
                     int32_t PointCount) override;
    void DrawShapes(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount);
    // Pictures are never turned: Angles are not used.
    void DrawImages(TCanvas& Canvas, const TPoint* Points, const float* Angles, int32_t PointCount);
    void DrawBitmaps(TCanvas& Canvas, const TBitmap& Bitmap, const TPoint* Points, const float* Angles,
                     int32_t PointCount);
    void DrawTransparentBitmaps(TCanvas& Canvas, const TBitmap& Bitmap, const TPoint* Points, const float* Angles,
                                int32_t PointCount);
    void DrawBitmap(TCanvas& Canvas, const TBitmap& Bitmap, const TRect& Rect);
    void DrawTransparentBitmap(TCanvas& Canvas, const TBitmap& Bitmap, const TRect& Rect);
    // One symbol into Rect, as samples draw it.
    void DrawSymbol(TCanvas& Canvas, const TRect& Rect);
    void DrawShape(TCanvas& Canvas, const TRect& Rect);
    void DrawImage(TCanvas& Canvas, const TRect& Rect);
    void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes,
                    const TDrawContext* Context) override;
    void DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) override;
    double GetWidth(TSizeType SizeType, const TDrawContext* Context) override;
    double GetHeight(TSizeType SizeType, const TDrawContext* Context) override;

private:
    // The rectangle a symbol at P covers.
    TRect SymbolRect(TPoint P) const;
    // An icon opaque on a white 32 x 32 bitmap.
    std::unique_ptr<TBitmap> IconBitmap() const;
    // The width that keeps the proportions at PixHeight, limited to MaxWidth (the height then
    // follows the width).
    void FitProportions(int32_t MaxWidth);
    double SizeIn(TSizeType SizeType, const TDrawContext* Context, double Value) const;

    TSymbolType FSymbolType = TSymbolType::stShape;
    TColor FLineColor = 0;
    TColor FFillColor = 0;
    TShape* FShape = nullptr;
    TSymbolPicture FImage;
    bool FTransparent = true;
    double FLineWidth = 0;
    TUnit* FLineWidthUnits = nullptr;
    double FWidth = 0;
    double FHeight = 0;
    TUnit* FUnits = nullptr;
    int32_t FPixWidth = 0;
    int32_t FPixHeight = 0;
    int32_t FPixLineWidth = 0;
};

}  // namespace tarvik
