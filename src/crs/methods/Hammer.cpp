// The Hammer (Hammer-Aitoff) equal-area method.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(THammerProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<THammerProjection>);
}

template <typename F>
void THammerProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F dlon = LonFromCenter(lon, static_cast<F>(center_lon));
    F s, c, sh, ch;
    SinCos(lat, s, c);
    SinCos(dlon / 2, sh, ch);
    // The square root of 2 in full: cut to 1.414213562 it would no longer be the inverse's,
    // and round trips near the rim would miss by 7 mm.
    const F f = static_cast<F>(radius) * std::sqrt(F(2)) / std::sqrt(1 + c * ch);
    x = 2 * f * c * sh;
    y = f * s;
}

template <typename F>
void THammerProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r2 = static_cast<F>(radius) * static_cast<F>(radius);
    // The map is the ellipse x^2/4 + y^2 <= 2 R^2.
    if (x * x / 4 + y * y > 2 * r2 * (1 + F(1e-9L))) OutsideDomain();
    const F f = std::sqrt(4 * r2 - x * x / 4 - y * y) / 2;
    lon = AdjustLon(2 * std::atan2(x * f, 2 * r2 - x * x / 4 - y * y) + static_cast<F>(center_lon));
    lat = SafeArcSin(y * f / r2);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(THammerProjection)

}  // namespace tarvik
