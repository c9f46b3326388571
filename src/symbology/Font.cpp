#include "symbology/Font.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TFont, TStyleElement) {}

void TFont::InitDefaults() {
    TStyleElement::InitDefaults();
    FUnits = DefaultUnits();
}

TColor TFont::RangeColor() const { return FColor; }

void TFont::SetRangeColor(TColor Value) {
    FColor = Value;
    Changed();
}

double TFont::RangeSize() const { return FHeight; }

void TFont::SetRangeSize(double Value) {
    FHeight = Value;
    Changed();
}

}  // namespace tarvik
