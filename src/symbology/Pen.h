// The pen element of styles, declared as far as styles, ranges and the element list need it: its
// kind and the colour and size a range varies (a pattern pen's fill colour, else its outline
// colour; the width). Lines and area outlines. Its published settings and its drawing come with the
// element itself.
#pragma once

#include "symbology/StyleElement.h"

#include <string>

namespace tarvik {

TARVIK_ENUM(TPenType, ptHairline, ptSolid, ptPattern, ptShape)

class TPen : public TStyleElement {
    TARVIK_CLASS(TPen)
public:
    using TStyleElement::TStyleElement;
    void InitDefaults() override;

    TPenType PenType() const { return FPenType; }
    void SetPenType(TPenType Value) { FPenType = Value; }
    TColor OutlineColor() const { return FOutlineColor; }
    void SetOutlineColor(TColor Value) { FOutlineColor = Value; }
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }
    double Width() const { return FWidth; }
    void SetWidth(double Value) { FWidth = Value; }
    TUnit* WidthUnits() const { return FWidthUnits; }
    void SetWidthUnits(TUnit* Value) { FWidthUnits = Value; }

    TColor RangeColor() const override;
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override;
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return FWidthUnits; }
    void PropertiesDlg() override { ShowPropertiesForm("TPenPropertiesForm"); }
    void DrawSample(TCanvas&, const TRect&, TFeatureTypes5, TDrawTarget*) override {}
    void DrawRangeSample(TCanvas&, const TRect&, TFeatureTypes5, int32_t) override {}

private:
    TPenType FPenType = TPenType::ptHairline;
    TColor FOutlineColor = 0;
    TColor FFillColor = 0;
    double FWidth = 0;
    TUnit* FWidthUnits = nullptr;
};

}  // namespace tarvik
