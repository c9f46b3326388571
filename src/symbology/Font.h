// The font element of styles, declared as far as styles, ranges and the element list need it: its
// kind and the colour and size a range varies (the text colour; the height). Texts and labels. Its
// published settings and its drawing come with the element itself.
#pragma once

#include "symbology/StyleElement.h"

#include <string>

namespace tarvik {

class TFont : public TStyleElement {
    TARVIK_CLASS(TFont)
public:
    using TStyleElement::TStyleElement;
    void InitDefaults() override;

    const std::string& Typeface() const { return FTypeface; }
    void SetTypeface(const std::string& Value) { FTypeface = Value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { FHeight = Value; }
    TUnit* Units() const { return FUnits; }
    void SetUnits(TUnit* Value) { FUnits = Value; }

    TColor RangeColor() const override;
    void SetRangeColor(TColor Value) override;
    double RangeSize() const override;
    void SetRangeSize(double Value) override;
    TUnit* RangeUnits() const override { return FUnits; }
    void PropertiesDlg() override { ShowPropertiesForm("TFontPropertiesForm"); }
    void DrawSample(TCanvas&, const TRect&, TFeatureTypes5, TDrawTarget*) override {}
    void DrawRangeSample(TCanvas&, const TRect&, TFeatureTypes5, int32_t) override {}

private:
    std::string FTypeface = "Arial";
    TColor FColor = 0;
    double FHeight = 0;
    TUnit* FUnits = nullptr;
};

}  // namespace tarvik
