// The equirectangular (equidistant cylindrical) method.
#include "crs/CylindricalProjections.h"

#include <cmath>

namespace tarvik {

// Maps longitude and latitude to x and y by two independent linear scales. Initialize fixes the x
// scale from origin_lat, and both directions then use it.
TARVIK_REGISTER_CLASS(TEquirectangularProjection, TCylindricalProjection) {
    c.Factory(&ConstructProjection<TEquirectangularProjection>);
}

void TEquirectangularProjection::Initialize() {
    TCylindricalProjection::Initialize();
    // With the origin latitude at 60 degrees the cosine is 0.5, so a degree of longitude is drawn
    // half as long as one of latitude.
    parallel_scale = std::cos(origin_lat) * r_major;
}

template <typename F>
void TEquirectangularProjection::Forward(F lat, F lon, F& x, F& y) const {
    x = static_cast<F>(parallel_scale) * (lon - static_cast<F>(center_lon));
    // Northing counts from the equator, not from origin_lat.
    y = static_cast<F>(r_major) * lat;
}

template <typename F>
void TEquirectangularProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F halfPi = static_cast<F>(HalfPiL);
    lat = y / static_cast<F>(r_major);
    if (lat > halfPi) lat = halfPi;
    if (lat < -halfPi) lat = -halfPi;
    lon = x / static_cast<F>(parallel_scale) + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TEquirectangularProjection)

}  // namespace tarvik
