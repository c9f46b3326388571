// The polygons of pie and bar charts, in map units around a chart's centre. Directions are
// radians counter-clockwise from east; offsets are measured by the project's coordinate system
// (on the spheroid for latitude and longitude), or in the plane without one.
#pragma once

#include "geometry/CompGeom.h"

#include <vector>

namespace tarvik {

class TCustomProjection;

// The point at Distance from C in Direction.
TDPoint ChartOffset(TCustomProjection* Projection, const TDPoint& C, double Distance, double Direction);
// A sector of radius R from Start to End (End past a full turn when not above Start): the
// centre, the arc in steps of 3 degrees and its end point, back to the centre.
std::vector<TDPoint> ChartSectorRing(TCustomProjection* Projection, const TDPoint& C, double R, double Start,
                                     double End);
// A bar of height H standing on the line through C, its left side Left to the left of C,
// Width wide; closed.
std::vector<TDPoint> ChartBarRing(TCustomProjection* Projection, const TDPoint& C, double H, double Left,
                                  double Width);
// The height of a bar of Value when MaxValue stands for Height; zero when MaxValue is not
// above zero.
double ChartBarHeight(double Value, double MaxValue, double Height);

}  // namespace tarvik
