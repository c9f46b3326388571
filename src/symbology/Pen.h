// The pen element of styles: lines and the outlines of areas. Four kinds: a one-pixel line in a
// dash style of the canvas, a plain wide line, a band built as filled and outlined polygons that
// a dash pattern may cut, with coloured gaps (cased roads, railways), and a shape repeated along
// the line.
//
// What must stay true:
// - the pattern is never empty: a text with fewer than two usable entries is the single entry
//   1e10 (a continuous line), and such a pattern reads back as the empty text;
// - the pen holds one reference on its shape while it has one;
// - the pixel sizes (PixWidth, PixHeight, PixOutWidth) are those of the last drawing-context call
//   or sample; the canvas drawing forms use them as they are.
#pragma once

#include "symbology/PenStroke.h"
#include "symbology/StyleElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TShape;

TARVIK_ENUM(TPenType, ptHairline, ptSolid, ptPattern, ptShape)
// Where a shape pen puts its shapes; psoRotated turns them to the line's direction.
TARVIK_ENUM(TPenShapeOption, psoStart, psoVertices, psoEnd, psoRotated, psoInterpolated)
using TPenShapeOptions = TSet<TPenShapeOption>;

class TPen : public TStyleElement {
    TARVIK_CLASS(TPen)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    // A colour that is not drawn.
    static constexpr TColor NoColor = 0xFFFFFFFF;

    using TStyleElement::TStyleElement;
    ~TPen() override;
    void InitDefaults() override;
    void Assign(TObject* Source) override;

    // ---- published ----
    TPenType PenType() const { return FPenType; }
    void SetPenType(TPenType Value) { FPenType = Value; }
    TColor OutlineColor() const { return FOutlineColor; }
    void SetOutlineColor(TColor Value) { FOutlineColor = Value; }
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }
    bool FillSpaces() const { return FFillSpaces; }
    void SetFillSpaces(bool Value) { FFillSpaces = Value; }
    TColor SpaceFillColor() const { return FSpaceFillColor; }
    void SetSpaceFillColor(TColor Value) { FSpaceFillColor = Value; }
    TColor SpaceOutlineColor() const { return FSpaceOutlineColor; }
    void SetSpaceOutlineColor(TColor Value) { FSpaceOutlineColor = Value; }
    TPenStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TPenStyle Value) { FLineStyle = Value; }
    double Width() const { return FWidth; }
    void SetWidth(double Value) { FWidth = Value; }
    std::string WidthUnitsName() const { return UnitsName(FWidthUnits); }
    void SetWidthUnitsName(const std::string& Value) { FWidthUnits = UnitsFromName(Value); }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { FHeight = Value; }
    double OutlineWidth() const { return FOutlineWidth; }
    void SetOutlineWidth(double Value) { FOutlineWidth = Value; }
    std::string OutlineWidthUnitsName() const { return UnitsName(FOutlineWidthUnits); }
    void SetOutlineWidthUnitsName(const std::string& Value) { FOutlineWidthUnits = UnitsFromName(Value); }
    double Spacing() const { return FSpacing; }
    void SetSpacing(double Value) { FSpacing = Value; }
    // 0 without a shape. Setting looks a negative id up among the built-in shapes, any other
    // among the project's; an id that names no shape leaves the pen without one.
    int32_t ShapeId() const;
    void SetShapeId(int32_t Value);
    TPenShapeOptions ShapeOptions() const { return FShapeOptions; }
    void SetShapeOptions(TPenShapeOptions Value) { FShapeOptions = Value; }
    uint8_t ShapeOptionsMask() const { return static_cast<uint8_t>(FShapeOptions.Mask()); }
    void SetShapeOptionsMask(uint8_t Value) { FShapeOptions = TPenShapeOptions::FromMask(Value); }
    // The entries joined by ", " with "." as decimal separator; empty for a continuous line.
    std::string PatternString() const;
    // Numbers separated by ","; a piece that is no number counts as 0; entries of 1e-8 or less
    // (in size) are dropped.
    void SetPatternString(const std::string& Value);

    // ---- run time ----
    TShape* Shape() const { return FShape; }
    // Takes a reference on the new shape and releases the old one.
    void SetShape(TShape* Value);
    TUnit* WidthUnits() const { return FWidthUnits; }
    void SetWidthUnits(TUnit* Value) { FWidthUnits = Value; }
    TUnit* OutlineWidthUnits() const { return FOutlineWidthUnits; }
    void SetOutlineWidthUnits(TUnit* Value) { FOutlineWidthUnits = Value; }
    int32_t PixWidth() const { return FPixWidth; }
    void SetPixWidth(int32_t Value) { FPixWidth = Value; }
    int32_t PixHeight() const { return FPixHeight; }
    int32_t PixOutWidth() const { return FPixOutWidth; }
    // Dash lengths in multiples of the pixel width: positive a dash, negative a gap.
    const std::vector<double>& Pattern() const { return FPattern; }

    // ---- range roles: a pattern pen's fill colour, else its outline colour; the width ----
    TColor RangeColor() const override;
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override;
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return FWidthUnits; }
    void PropertiesDlg() override { ShowPropertiesForm("TPenPropertiesForm"); }

    // ---- drawing ----
    // Sets the pixel sizes for the surface, prepares its canvas and draws on it.
    void DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                       int32_t PartCount) override;
    // Hairlines and solid lines with the canvas's current pen; bands and shapes by the pen's
    // own stroking.
    void DrawPolylines(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) override;
    // Area outlines are stroked as lines (each ring closed by its repeated first point).
    void DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                      int32_t PartCount) override;
    void DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) override;
    using TStyleElement::DrawPolygons;
    using TStyleElement::DrawPolylines;
    // Prepares Canvas for the pen on Context (pixel sizes, canvas pen and brush, the shape).
    void PrepareCanvas(TCanvas& Canvas, const TDrawContext& Context);
    // The band of a ptPattern pen and the shapes of a ptShape pen at the current pixel sizes.
    void PatternDraw(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void ShapeDraw(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount);

    void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes,
                    const TDrawContext* Context) override;
    void DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) override;
    // A hairline is 1 pixel and nothing in map units.
    double GetWidth(TSizeType SizeType, const TDrawContext* Context) override;

private:
    void SetOwnCanvasPen(TCanvas& Canvas, int32_t Width, TPenStyle Style) const;
    // A one-pixel line in the line style, no brush.
    void PrepareHairline(TCanvas& Canvas);
    // The outline pen at the outline width and a brush of Fill (clear when the pen fills nothing).
    void PrepareBand(TCanvas& Canvas, TColor Fill) const;
    void PrepareShape();

    TPenType FPenType = TPenType::ptSolid;
    TColor FOutlineColor = 0;
    TColor FFillColor = 0;
    TColor FSpaceFillColor = 0xFFFFFF;
    TColor FSpaceOutlineColor = 0xFFFFFF;
    bool FFillSpaces = false;
    TPenStyle FLineStyle = psSolid;
    TShape* FShape = nullptr;
    TPenShapeOptions FShapeOptions{TPenShapeOption::psoInterpolated};
    double FWidth = 0;
    double FHeight = 0;
    double FSpacing = 1.5;
    TUnit* FWidthUnits = nullptr;
    double FOutlineWidth = 0;
    TUnit* FOutlineWidthUnits = nullptr;
    int32_t FPixWidth = 0;
    int32_t FPixHeight = 0;
    int32_t FPixOutWidth = 0;
    std::vector<double> FPattern{1e10};
    // Working lists of the band stroking, kept between calls so drawing allocates nothing.
    std::unique_ptr<TPatternStroker> FStroker;
};

}  // namespace tarvik
