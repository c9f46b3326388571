#include "symbology/ChartShapes.h"

#include "crs/CustomProjection.h"

#include <cmath>
#include <numbers>

namespace tarvik {

namespace chartshapes_detail {
constexpr double ArcStep = std::numbers::pi / 60;  // 3 degrees
}

// The point at Distance from (X, Y) in Direction (radians, counter-clockwise from east),
// measured by the project's coordinate system.
TDPoint ChartOffset(TCustomProjection* Projection, const TDPoint& C, double Distance, double Direction) {
    if (!Projection) return TDPoint{C.X + Distance * std::cos(Direction), C.Y + Distance * std::sin(Direction)};
    TDPoint p;
    Projection->GetCoordinate1(C.X, C.Y, Distance, Direction, p.X, p.Y, true);
    return p;
}

// The ring of a sector: the centre, the arc from Start to End in steps, back to the centre.
std::vector<TDPoint> ChartSectorRing(TCustomProjection* Projection, const TDPoint& C, double R, double Start, double End) {
    if (!std::isfinite(Start) || !std::isfinite(End)) return {C};
    if (Start >= End) End += 2 * std::numbers::pi;
    std::vector<TDPoint> ring{C};
    // Stepping by count keeps the walk finite; the tolerance keeps a step that lands on the
    // end by rounding from adding a second end point.
    const int steps = int(std::ceil((End - Start) / chartshapes_detail::ArcStep - 1e-9));
    for (int k = 0; k < steps; ++k) {
        const double a = Start + k * chartshapes_detail::ArcStep;
        ring.push_back(ChartOffset(Projection, C, R, a));
    }
    ring.push_back(ChartOffset(Projection, C, R, End));
    ring.push_back(C);
    return ring;
}

// The ring of a bar of height H whose left side lies Left to the left of C, Width wide.
std::vector<TDPoint> ChartBarRing(TCustomProjection* Projection, const TDPoint& C, double H, double Left, double Width) {
    const double pi = std::numbers::pi;
    const TDPoint p1 = ChartOffset(Projection, C, Left, pi);
    const TDPoint p2 = ChartOffset(Projection, p1, H, pi / 2);
    const TDPoint q1 = ChartOffset(Projection, C, Left - Width, pi);
    const TDPoint q2 = ChartOffset(Projection, q1, H, pi / 2);
    return {p1, p2, q2, q1, p1};
}

// Height of a bar: a scale of zero or less gives zero, not infinity.
double ChartBarHeight(double Value, double MaxValue, double Height) {
    return MaxValue > 0 ? Value / MaxValue * Height : 0;
}

}  // namespace tarvik
