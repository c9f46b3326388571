// The coordinate grid drawn over a view: straight lines (or ticks and crosses) at round
// intervals of the project's own coordinates, or curved meridians and parallels computed through
// a projection, with coordinate labels. Curved lines are drawn only where they lie inside the
// projection's domain: a view reaching past it (the corners of a world map) is no error.
#pragma once

#include "core/MapConst.h"

namespace tarvik {

class TDrawTarget;
class TNewStyle;

// The grid settings of a view, handed in by the caller that draws the view.
struct TGridSettings {
    TGridType GridType = TGridType::gtNone;
    // Ticks at the edges and crosses at the intersections instead of full lines.
    bool GridTicks = false;
    // In map units (degrees for a latitude/longitude grid); below 1e-8: chosen automatically.
    double GridInterval = 0;
    // Millimetres on paper.
    double GridTickLength = 2;
    bool GridText = true;
    // Its first pen and first font draw the grid; none: a 0.2 mm solid pen and a 3 mm font.
    TNewStyle* GridStyle = nullptr;
};

// The interval for an extent of W x H grid units: an eighth of the larger side, rounded ever
// more coarsely (to powers of 10, or of 60 for degrees shown in minutes and seconds) until the
// line count leaves the range 6 to 10. Below 1e-8 means no grid.
double GridAutoInterval(double W, double H, bool Sexagesimal);

// Draws the grid on the target's canvas (nothing without a canvas or project, for gtNone, for a
// latitude/longitude grid of a non-earth project, or when lines would lie closer than 10 pixels).
void DrawGrid(TDrawTarget& DrawTarget, const TGridSettings& Settings);

}  // namespace tarvik
