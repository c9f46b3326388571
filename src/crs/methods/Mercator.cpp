// The Mercator method on the spheroid.
#include "crs/CylindricalProjections.h"

#include <cmath>

namespace tarvik {

// Scales longitude and isometric latitude by the same factor, r_major * m1, which keeps the map
// conformal. Longitude is not wrapped in either direction.
TARVIK_REGISTER_CLASS(TMercatorProjection, TCylindricalProjection) {
    c.Factory(&ConstructProjection<TMercatorProjection>);
}

void TMercatorProjection::Initialize() {
    TCylindricalProjection::Initialize();
    const long double s = std::sin(origin_lat);
    // The radius of the parallel at origin_lat as a fraction of r_major: 1 at the equator, and 0.5
    // at 60 degrees when es is 0.
    m1 = std::cos(origin_lat) / std::sqrt(1 - es * s * s);
}

template <typename F>
void TMercatorProjection::Forward(F lat, F lon, F& x, F& y) const {
    // The isometric latitude is infinite at a pole; stopping 1e-8 radian short holds it to about
    // 19.1.
    const F limit = static_cast<F>(HalfPiL - 1e-8L);
    const F phi = lat > limit ? limit : (lat < -limit ? -limit : lat);
    F s, c;
    SinCos(phi, s, c);
    // -ln t(phi), the isometric latitude.
    const F am = static_cast<F>(r_major * m1);
    x = am * (lon - static_cast<F>(center_lon));
    y = am * IsometricLat(static_cast<F>(e), s, c);
}

template <typename F>
void TMercatorProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F limit = static_cast<F>(HalfPiL - 1e-8L), am = static_cast<F>(r_major * m1);
    // The conformal t is exp(-y / (a m1)); its logarithm is taken directly.
    lat = LatFromIsometric(static_cast<F>(e), y / am);
    // Latitudes beyond Forward's limit are returned as the pole itself.
    if (lat > limit) lat = static_cast<F>(HalfPiL);
    if (lat < -limit) lat = -static_cast<F>(HalfPiL);
    lon = x / am + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TMercatorProjection)

}  // namespace tarvik
