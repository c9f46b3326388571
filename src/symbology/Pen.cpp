#include "symbology/Pen.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TPen, TStyleElement) {}

void TPen::InitDefaults() {
    TStyleElement::InitDefaults();
    FWidthUnits = DefaultUnits();
}

TColor TPen::RangeColor() const { return FPenType == TPenType::ptPattern ? FFillColor : FOutlineColor; }

void TPen::SetRangeColor(TColor Value) {
    (FPenType == TPenType::ptPattern ? FFillColor : FOutlineColor) = Value;
    Changed();
}

double TPen::RangeSize() const { return FWidth; }

void TPen::SetRangeSize(double Value) {
    FWidth = Value;
    Changed();
}

}  // namespace tarvik
