// The fill element of styles: the insides of areas, in one colour, see-through (a screen door
// that paints a share of the pixels), hatched with line families, or tiled with a grid of shapes.
// Outlines are a pen's work; a fill draws nothing for lines, points or texts.
//
// What must stay true:
// - nothing is ever painted outside the area or outside the clip the canvas already had;
// - the fill holds one reference on its hatch and on its shape, dropped when they change or the
//   fill goes;
// - the Pix* fields are set by each drawing-context call and each sample, and read by the canvas
//   forms that follow.
#pragma once

#include "symbology/StyleElement.h"

#include <string>

namespace tarvik {

class THatch;
class TShape;

TARVIK_ENUM(TFillType, ftSolid, ftTransparent, ftHatch, ftShape)

class TFill : public TStyleElement {
    TARVIK_CLASS(TFill)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    using TStyleElement::TStyleElement;
    ~TFill() override;
    void InitDefaults() override;
    void ReleaseReferences() override;
    void Assign(TObject* Source) override;

    // ---- published ----
    TFillType FillType() const { return FFillType; }
    void SetFillType(TFillType Value) { FFillType = Value; }
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor Value) { FLineColor = Value; }
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }
    // Share of the painted pixels of a see-through fill, 0 to 1.
    double Alpha() const { return FAlpha; }
    void SetAlpha(double Value) { FAlpha = Value; }
    // Negative ids name built-in hatches and shapes, others the project's; 0 is none.
    int32_t HatchId() const;
    void SetHatchId(int32_t Value);
    int32_t ShapeId() const;
    void SetShapeId(int32_t Value);
    double LineWidth() const { return FLineWidth; }
    void SetLineWidth(double Value) { FLineWidth = Value; }
    std::string LineWidthUnitsName() const { return UnitsName(FLineWidthUnits); }
    void SetLineWidthUnitsName(const std::string& Value) { FLineWidthUnits = UnitsFromName(Value); }
    double ShapeWidth() const { return FShapeWidth; }
    void SetShapeWidth(double Value) { FShapeWidth = Value; }
    double ShapeHeight() const { return FShapeHeight; }
    void SetShapeHeight(double Value) { FShapeHeight = Value; }
    std::string ShapeUnitsName() const { return UnitsName(FShapeUnits); }
    void SetShapeUnitsName(const std::string& Value) { FShapeUnits = UnitsFromName(Value); }
    // Column and row steps of the shape grid, in shape widths and heights.
    double ShapeHSpacing() const { return FShapeHSpacing; }
    void SetShapeHSpacing(double Value) { FShapeHSpacing = Value; }
    double ShapeVSpacing() const { return FShapeVSpacing; }
    void SetShapeVSpacing(double Value) { FShapeVSpacing = Value; }
    // Shift of each row against the one above, in shape widths.
    double ShapeHOffset() const { return FShapeHOffset; }
    void SetShapeHOffset(double Value) { FShapeHOffset = Value; }
    double HatchUnitSize() const { return FHatchUnitSize; }
    void SetHatchUnitSize(double Value) { FHatchUnitSize = Value; }
    std::string HatchUnitsName() const { return UnitsName(FHatchUnits); }
    void SetHatchUnitsName(const std::string& Value) { FHatchUnits = UnitsFromName(Value); }

    // ---- run time ----
    THatch* Hatch() const { return FHatch; }
    void SetHatch(THatch* Value);
    TShape* Shape() const { return FShape; }
    void SetShape(TShape* Value);
    TUnit* LineWidthUnits() const { return FLineWidthUnits; }
    void SetLineWidthUnits(TUnit* Value) { FLineWidthUnits = Value; }
    TUnit* ShapeUnits() const { return FShapeUnits; }
    void SetShapeUnits(TUnit* Value) { FShapeUnits = Value; }
    TUnit* HatchUnits() const { return FHatchUnits; }
    void SetHatchUnits(TUnit* Value) { FHatchUnits = Value; }
    int32_t PixWidth() const { return FPixWidth; }
    int32_t PixHeight() const { return FPixHeight; }
    int32_t PixLineWidth() const { return FPixLineWidth; }
    int32_t PixUnitSize() const { return FPixUnitSize; }

    // A range varies only the colour of a fill.
    TColor RangeColor() const override { return FFillColor; }
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override { return 0; }
    void SetRangeSize(double) override {}
    TUnit* RangeUnits() const override { return nullptr; }
    void PropertiesDlg() override { ShowPropertiesForm("TFillPropertiesForm"); }

    // ---- drawing ----
    using TStyleElement::DrawFills;
    using TStyleElement::DrawPolygons;
    void DrawPolygons(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) override;
    void DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                      int32_t PartCount) override;
    void DrawFills(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount) override {
        DrawPolygons(Canvas, Points, Parts, PartCount);
    }
    void DrawFills(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                   int32_t PartCount) override {
        DrawPolygons(Context, Points, Parts, PartCount);
    }
    void DrawSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes,
                    const TDrawContext* Context) override;
    void DrawRangeSample(TCanvas& Canvas, const TRect& Rect, TFeatureTypes5 FeatureTypes, int32_t Index) override;

    // The parts under the winding rule: round(Alpha x 64) of every 64 pixels (an 8 x 8 ordered
    // pattern anchored to the device) take the canvas brush's colour. A clear brush paints nothing.
    void AlphaFill(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount, double Alpha);
    // The hatch's lines over the parts with the canvas pen, at PixUnitSize pixels per unit.
    void HatchFill(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    // The shape repeated in a grid over the parts with the canvas pen and brush.
    void ShapeFill(TCanvas& Canvas, const TPoint* Points, const int32_t* Parts, int32_t PartCount);

private:
    void PrepareShape();
    // Shape and line sizes of a sample Height pixels high, with shapes filled in Color.
    void PrepareSampleShape(TCanvas& Canvas, int32_t Height, const TDrawContext* Context, TColor Color);
    // The whole rectangle as one area in the current settings.
    void DrawSampleRect(TCanvas& Canvas, const TRect& Rect);
    // The hatch unit a sample uses when HatchUnitSize has no paper size: the hatch's own.
    int32_t SampleHatchUnit() const;

    TFillType FFillType = TFillType::ftSolid;
    TColor FLineColor = 0;
    TColor FFillColor = 0;
    double FAlpha = 0;
    THatch* FHatch = nullptr;
    TShape* FShape = nullptr;
    double FLineWidth = 0;
    TUnit* FLineWidthUnits = nullptr;
    double FShapeWidth = 0;
    double FShapeHeight = 0;
    double FShapeHSpacing = 0;
    double FShapeVSpacing = 0;
    double FShapeHOffset = 0;
    TUnit* FShapeUnits = nullptr;
    double FHatchUnitSize = 0;
    TUnit* FHatchUnits = nullptr;
    int32_t FPixWidth = 0;
    int32_t FPixHeight = 0;
    int32_t FPixLineWidth = 0;
    int32_t FPixUnitSize = 0;
};

// The share thresholds of the see-through pattern: pixel (x, y) of each 8 x 8 device cell is
// painted when round(Alpha x 64) reaches FillAlphaThreshold[x][y].
extern const uint8_t FillAlphaThreshold[8][8];

}  // namespace tarvik
