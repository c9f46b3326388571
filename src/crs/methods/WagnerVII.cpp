// The Wagner VII method: the Hammer design of a spherical cap, stretched.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TWagnerVIIProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TWagnerVIIProjection>);
}

namespace crs_pseudo {
// The sine of 65 degrees, in both directions: rounded to 0.90631 forward and to
// 0.9063078 in the inverse's 1.1247669624 = 1.24104 * 0.9063078, the two would part by
// 2.4e-6, and round trips by 6 cm.
constexpr long double Sin65 = 0.906307787036649963242552656754L;
constexpr long double WagnerVIIX = 2.66723L;
constexpr long double WagnerVIIY = 1.24104L;
}  // namespace crs_pseudo

template <typename F>
void TWagnerVIIProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    const F dlon = AdjustLon(lon - static_cast<F>(center_lon));
    const F s = static_cast<F>(Sin65) * std::sin(lat);
    const F c0 = std::sqrt(1 - s * s);
    F s3, c3;
    SinCos(dlon / 3, s3, c3);
    const F c1 = std::sqrt(2 / (1 + c0 * c3));
    x = static_cast<F>(WagnerVIIX) * r * c0 * c1 * s3;
    y = static_cast<F>(WagnerVIIY) * r * s * c1;
}

template <typename F>
void TWagnerVIIProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const F kx = static_cast<F>(WagnerVIIX), ky = static_cast<F>(WagnerVIIY);
    const F t1 = (x / kx) * (x / kx);
    const F t2 = (y / ky) * (y / ky);
    const F p = std::sqrt(t1 + t2);
    lat = 0;
    lon = static_cast<F>(center_lon);
    if (p < F(1e-8L)) return;
    // The map lies within p = 2R (its rim the meridians a half turn away).
    if (p > 2 * r * (1 + F(1e-9L))) OutsideDomain();
    const F c = 2 * SafeArcSin(p / (2 * r));
    lat = SafeArcSin(y * std::sin(c) / (ky * static_cast<F>(Sin65) * p));
    const F dlon = 3 * std::atan2(x * std::tan(c), kx * p);
    CheckOffset(dlon);
    lon = AdjustLon(dlon + static_cast<F>(center_lon));
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TWagnerVIIProjection)

}  // namespace tarvik
