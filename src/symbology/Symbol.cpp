#include "symbology/Symbol.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TSymbol, TStyleElement) {}

void TSymbol::InitDefaults() {
    TStyleElement::InitDefaults();
    FUnits = DefaultUnits();
}

TColor TSymbol::RangeColor() const { return FFillColor; }

void TSymbol::SetRangeColor(TColor Value) {
    FFillColor = Value;
    Changed();
}

double TSymbol::RangeSize() const { return FHeight; }

void TSymbol::SetRangeSize(double Value) {
    if (FHeight > 0) FWidth = FWidth * Value / FHeight;
    FHeight = Value;
    Changed();
}

}  // namespace tarvik
