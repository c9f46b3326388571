// The size of a dragged box or circle as the status bar shows it while the mouse moves.
#pragma once

#include <string>

namespace tarvik {

struct TMeasureUnit {
    // The abbreviation of the map's unit: "m" and "ft" get their own steps (km, mi), any other
    // unit is shown as it is.
    std::string Abbrev;
    // Metres per map unit.
    double XUnitFactor = 1;
    // The project's number of decimals, the precision of any other unit.
    int Decimals = 3;
};

// W by H ("1.25x0.80km"); distances in map units.
std::string MeasureRectText(double W, double H, const TMeasureUnit& Unit);
// One distance (a circle's radius).
std::string MeasureRadiusText(double D, const TMeasureUnit& Unit);

}  // namespace tarvik
