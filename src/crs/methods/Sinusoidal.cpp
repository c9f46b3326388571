// The sinusoidal method: parallels at their true length, meridians sine curves.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TSinusoidalProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TSinusoidalProjection>);
}

template <typename F>
void TSinusoidalProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    x = r * AdjustLon(lon - static_cast<F>(center_lon)) * std::cos(lat);
    y = r * lat;
}

template <typename F>
void TSinusoidalProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    lat = y / r;
    // Beyond a pole is that pole; its longitude is read on the parallel 1e-8 radian off.
    const F dlon = x / (r * std::cos(ClampF(lat, -PoleLimit, PoleLimit)));
    CheckOffset(dlon);
    lon = dlon + static_cast<F>(center_lon);
    lat = ClampF(lat, -HalfPiL, HalfPiL);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TSinusoidalProjection)

}  // namespace tarvik
