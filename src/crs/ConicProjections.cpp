// What the conic methods share: where the cone is slit, and the refusal of a cone whose two
// standard parallels lie at equal latitudes either side of the equator (a cylinder). Each
// method's formulas are in crs/methods.
#include "crs/ConicProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

void TConeCut::OppositeParallels() {
    throw Exception(
        "Projection error: Equal latitudes for standard parallels on opposite sides of equator");
}

long double TConeCut::Angle(long double n, long double lon0) {
    // The margin v keeps the forward angles of [-pi, pi] clear of the cut on both sides.
    long double v = (1 - std::fabs(n)) * HalfPiL;
    if (n < 0) v = -v;
    return lon0 >= 0 ? (PiL - lon0) * n + v : (-PiL - lon0) * n - v;
}

}  // namespace tarvik
