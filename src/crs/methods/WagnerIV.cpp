// The Wagner IV method: a pseudo-cylindrical equal-area design of the Mollweide family.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TWagnerIVProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TWagnerIVProjection>);
}

namespace crs_pseudo {
constexpr long double WagnerIVK = 2.9604205062L;
constexpr long double WagnerIVX = 0.8631L;
constexpr long double WagnerIVY = 1.56548L;
}  // namespace crs_pseudo

template <typename F>
void TWagnerIVProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    const F theta = MollweideAux(static_cast<F>(WagnerIVK), lat, 31);
    F s, c;
    SinCos(theta, s, c);
    x = static_cast<F>(WagnerIVX) * r * AdjustLon(lon - static_cast<F>(center_lon)) * c;
    y = static_cast<F>(WagnerIVY) * r * s;
}

template <typename F>
void TWagnerIVProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const F s = y / (static_cast<F>(WagnerIVY) * r);
    if (std::fabs(s) > 1 + F(1e-9L)) OutsideDomain();
    // theta = asin(sc); its cosine and the sine of its double from the sine itself.
    const F sc = ClampF(s, -0.99999999L, 0.99999999L);
    const F theta = std::asin(sc), ct = std::sqrt((1 - sc) * (1 + sc));
    const F dlon = x / (static_cast<F>(WagnerIVX) * r * ct);
    CheckOffset(dlon);
    lon = AdjustLon(dlon + static_cast<F>(center_lon));
    // The arcsine's argument passes 1 only by rounding next to the poles.
    const F arg = (2 * theta + 2 * sc * ct) / static_cast<F>(WagnerIVK);
    lat = std::fabs(arg) <= 1 + F(1e-9L) ? SafeArcSin(arg) : std::asin(arg);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TWagnerIVProjection)

}  // namespace tarvik
