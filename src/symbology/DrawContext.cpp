/*
 * Converts lengths by sorting each unit into pixel, paper or ground and applying the matching
 * factors for one axis. The factors are public fields, so they must be set before a conversion is
 * called. Conversions towards pixels end in RoundPixels, which keeps the result within range; the
 * others stay in floating point.
 */
#include "symbology/DrawContext.h"

#include "crs/Units.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// A negative factor is a mark and not a size, so the conversions test for it before they multiply
// or divide by the factor.
bool IsPixelUnit(const TUnit& U) { return U.Factor < 0; }
bool IsPaperUnit(const TUnit& U) { return U.UnitType().Contains(utPaper); }

// Millimetres per paper unit of the paper-length forms.
double PaperUnitMM(TPaperUnits Units) {
    switch (Units) {
        case TPaperUnits::puMM: return 1;
        case TPaperUnits::puIN: return 25.4;
        case TPaperUnits::puPt: return MmPerPoint;
        // Callers test for this 0 before they use it as a divisor.
        default: return 0;
    }
}

}  // namespace

// Limits are symmetric, so a result can be negated without overflow. Halves go to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundPixels(double V) {
    if (V < -2147483647.0) return -2147483647;
    if (!(V <= 2147483647.0)) return 2147483647;
    return static_cast<int32_t>(std::nearbyint(V));
}

TDrawContext::TDrawContext() { PaperFactor[0] = PaperFactor[1] = ScreenPixelSize > 0 ? 1 / ScreenPixelSize : 0; }

// 800 pixels at 4 pixels per millimetre and a preview factor of 2 make 100 mm.
double TDrawContext::MmWidth() const { return PiWidth / PaperFactor[0] / PreviewFactor[0]; }
double TDrawContext::MmHeight() const { return PiHeight / PaperFactor[1] / PreviewFactor[1]; }

double TDrawContext::PixelUnitPixels(int Axis, bool Preview) const {
    // With screen pixels of 0.25 mm and 12 device pixels per millimetre, one pixel unit becomes 3
    // device pixels.
    if (Printing && ScreenPixelSize > 0 && PaperFactor[Axis] > 0)
        return ScreenPixelSize * PaperFactor[Axis] * PreviewFactor[Axis];
    return Preview ? PreviewFactor[Axis] : 1;
}

int32_t TDrawContext::ToPixelsAxis(int Axis, const TUnit& Units, double Number) const {
    const double f = static_cast<double>(Units.Factor);
    if (IsPixelUnit(Units)) return RoundPixels(Number * PixelUnitPixels(Axis, true));
    const double v = IsPaperUnit(Units) ? f * Number * PaperFactor[Axis] * PreviewFactor[Axis]
                                        : f * Number / UnitFactor[Axis] * ScaleFactor(Axis);
    // Keeps thin lines visible; a scale factor of 0 also ends up as 1 pixel.
    return std::max(RoundPixels(v), 1);
}

double TDrawContext::FromPixelsAxis(int Axis, const TUnit& Units, int32_t Number) const {
    const double f = static_cast<double>(Units.Factor);
    if (IsPixelUnit(Units)) return Number / PixelUnitPixels(Axis, true);
    if (IsPaperUnit(Units)) return Number / f / PaperFactor[Axis] / PreviewFactor[Axis];
    return Number / f * UnitFactor[Axis] / ScaleFactor(Axis);
}

double TDrawContext::ToMapAxis(int Axis, const TUnit& Units, double Number) const {
    const double f = static_cast<double>(Units.Factor);
    if (IsPixelUnit(Units)) return Number * PixelUnitPixels(Axis, false) / ScaleFactor(Axis);
    if (IsPaperUnit(Units)) return f * Number * PaperFactor[Axis] * PreviewFactor[Axis] / ScaleFactor(Axis);
    // Ground lengths need no scale factor, so this works before a map rectangle is set.
    return Number / UnitFactor[Axis] * f;
}

double TDrawContext::FromMapAxis(int Axis, const TUnit& Units, double Number) const {
    const double f = static_cast<double>(Units.Factor);
    if (IsPixelUnit(Units)) return Number / PixelUnitPixels(Axis, false) * ScaleFactor(Axis);
    if (IsPaperUnit(Units)) return Number / f / PaperFactor[Axis] / PreviewFactor[Axis] * ScaleFactor(Axis);
    return UnitFactor[Axis] * Number / f;
}

double TDrawContext::ToProjAxis(int Axis, const TUnit& Units, double Number) const {
    const int32_t size = Axis == 0 ? PiWidth : PiHeight;
    // Checked for ground units too, though their conversion does not divide by the scale factor.
    if (size == 0 || !(ScaleFactor(Axis) > 0)) return 0;
    return UnitFactor[Axis] * ToMapAxis(Axis, Units, Number);
}

int32_t TDrawContext::PaperToPixelsAxis(int Axis, TPaperUnits Units, double Number) const {
    if (Units == TPaperUnits::puPix) return RoundPixels(Number);
    const double mm = PaperUnitMM(Units);
    if (mm == 0) return 0;
    // 72 points are 25.4 mm, which at 4 pixels per millimetre is 101.6, rounded to 102.
    return RoundPixels(Number * mm * PaperFactor[Axis] * PreviewFactor[Axis]);
}

double TDrawContext::PaperFromPixelsAxis(int Axis, TPaperUnits Units, int32_t Number) const {
    if (Units == TPaperUnits::puPix) return Number;
    const double mm = PaperUnitMM(Units);
    if (mm == 0) return 0;
    return Number / mm / PaperFactor[Axis] / PreviewFactor[Axis];
}

}  // namespace tarvik
