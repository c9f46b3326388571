// The symbol element of styles, declared as far as styles, ranges and the element list need it: its
// kind and the colour and size a range varies (the fill colour; the height (the width follows,
// keeping the aspect)). Point symbols. Its published settings and its drawing come with the element
// itself.
#pragma once

#include "symbology/StyleElement.h"

#include <string>

namespace tarvik {

class TSymbol : public TStyleElement {
    TARVIK_CLASS(TSymbol)
public:
    using TStyleElement::TStyleElement;
    void InitDefaults() override;

    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }
    double Width() const { return FWidth; }
    void SetWidth(double Value) { FWidth = Value; }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { FHeight = Value; }
    TUnit* Units() const { return FUnits; }
    void SetUnits(TUnit* Value) { FUnits = Value; }

    TColor RangeColor() const override;
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override;
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return FUnits; }
    void PropertiesDlg() override { ShowPropertiesForm("TSymbolPropertiesForm"); }
    void DrawSample(TCanvas&, const TRect&, TFeatureTypes5, TDrawTarget*) override {}
    void DrawRangeSample(TCanvas&, const TRect&, TFeatureTypes5, int32_t) override {}

private:
    TColor FFillColor = 0;
    double FWidth = 0;
    double FHeight = 0;
    TUnit* FUnits = nullptr;
};

}  // namespace tarvik
