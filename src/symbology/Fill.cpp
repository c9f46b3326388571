#include "symbology/Fill.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TFill, TStyleElement) {}

void TFill::InitDefaults() {
    TStyleElement::InitDefaults();
}

TColor TFill::RangeColor() const { return FFillColor; }

void TFill::SetRangeColor(TColor Value) {
    FFillColor = Value;
    Changed();
}

double TFill::RangeSize() const { return 0; }

void TFill::SetRangeSize(double Value) {
    (void)Value;
    Changed();
}

}  // namespace tarvik
