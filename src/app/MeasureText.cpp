/*
 * Turns dragged distances into short status bar text. Both public functions hand their values to
 * one routine, which picks a single suffix and number format for the whole text, testing metres
 * and feet against metric steps, then scales, formats and joins the values. Other units skip the
 * steps and keep their own abbreviation.
 */
#include "app/MeasureText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tarvik {

namespace measure_text {

std::string Fixed(double Value, int Decimals) {
    char buffer[64];
    // printf rounds an exact tie to the even digit, so whole numbers go through std::round first:
    // 2.5 gives 3, not 2.
    std::snprintf(buffer, sizeof buffer, "%.*f", Decimals, Decimals == 0 ? std::round(Value) : Value);
    return buffer;
}

std::string General(double Value, int Precision) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", std::max(1, Precision), Value);
    return buffer;
}

std::string Join(const std::vector<double>& Values, int Decimals, bool GeneralFormat, const std::string& Unit) {
    std::string text;
    for (size_t i = 0; i < Values.size(); ++i) {
        if (i > 0) text += "x";
        text += GeneralFormat ? General(Values[i], Decimals) : Fixed(Values[i], Decimals);
    }
    return text + Unit;
}

std::string Lengths(std::vector<double> Values, const TMeasureUnit& Unit) {
    const auto any = [&Values](double Limit) {
        return std::any_of(Values.begin(), Values.end(), [Limit](double V) { return V > Limit; });
    };
    const auto scaled = [&Values](double Factor) {
        std::vector<double> r = Values;
        for (double& v : r) v *= Factor;
        return r;
    };
    if (Unit.Abbrev == "m") {
        // One value over the limit sets the unit for all: 12500 by 300 gives 13x0km. The test is
        // strict, so exactly 1000 stays 1000m.
        if (any(10000)) return Join(scaled(1.0 / 1000), 0, false, "km");
        if (any(1000)) return Join(scaled(1.0 / 1000), 2, false, "km");
        return Join(Values, any(100) ? 0 : 2, false, "m");
    }
    if (Unit.Abbrev == "ft") {
        // Feet measured on the map are turned into metres first: the steps below are metric.
        Values = scaled(Unit.XUnitFactor);
        // For example, 10560 ft at 0.3048 is 3218.688 m and reads 2.00mi.
        if (any(16093.44)) return Join(scaled(1 / 1609.344), 0, false, "mi");
        if (any(1609.344)) return Join(scaled(1 / 1609.344), 2, false, "mi");
        return Join(scaled(3.28084), any(328.084) ? 0 : 2, false, "ft");
    }
    return Join(Values, Unit.Decimals, true, Unit.Abbrev);
}

}  // namespace measure_text

std::string MeasureRectText(double W, double H, const TMeasureUnit& Unit) { return measure_text::Lengths({W, H}, Unit); }

std::string MeasureRadiusText(double D, const TMeasureUnit& Unit) { return measure_text::Lengths({D}, Unit); }

}  // namespace tarvik
