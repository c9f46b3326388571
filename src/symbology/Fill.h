// The fill element of styles, declared as far as styles, ranges and the element list need it: its
// kind and the colour and size a range varies (the fill colour; a fill has no size). The insides of
// areas. Its published settings and its drawing come with the element itself.
#pragma once

#include "symbology/StyleElement.h"

#include <string>

namespace tarvik {

class TFill : public TStyleElement {
    TARVIK_CLASS(TFill)
public:
    using TStyleElement::TStyleElement;
    void InitDefaults() override;

    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor Value) { FFillColor = Value; }

    TColor RangeColor() const override;
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override;
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return nullptr; }
    void PropertiesDlg() override { ShowPropertiesForm("TFillPropertiesForm"); }
    void DrawSample(TCanvas&, const TRect&, TFeatureTypes5, TDrawTarget*) override {}
    void DrawRangeSample(TCanvas&, const TRect&, TFeatureTypes5, int32_t) override {}

private:
    TColor FFillColor = 0;
};

}  // namespace tarvik
