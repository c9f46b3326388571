// The Mollweide method: the equal-area ellipse of the whole world.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

// Ellipse and FromEllipse hold the mapping for an offset from a given meridian; Forward and
// Inverse supply center_lon, and the interrupted map supplies its lobe meridians instead.
TARVIK_REGISTER_CLASS(TMollweideProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TMollweideProjection>);
}

template <typename F>
void TMollweideProjection::Ellipse(F lat, F dlon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    // The auxiliary angle solves 2 theta + sin(2 theta) = pi sin(lat), which has no closed
    // solution.
    const F theta = MollweideAux(static_cast<F>(PiL), ClampF(lat, -Lat89, Lat89), 51);
    F s, c;
    SinCos(theta, s, c);
    x = static_cast<F>(MollX) * r * dlon * c;
    y = static_cast<F>(MollY) * r * s;
}

template <typename F>
void TMollweideProjection::FromEllipse(F x, F y, F lon0, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const F s = y / (static_cast<F>(MollY) * r);
    if (std::fabs(s) > 1 + F(1e-9L)) OutsideDomain();
    // theta = asin(sc); its cosine and the sine of its double from the sine itself.
    const F sc = ClampF(s, -0.99999999L, 0.99999999L);
    // Holding sc short of 1 keeps ct at 1.4e-4 or more, so the division below cannot be by zero at
    // a pole.
    const F theta = std::asin(sc), ct = std::sqrt((1 - sc) * (1 + sc));
    const F dlon = x / (static_cast<F>(MollX) * r * ct);
    CheckOffset(dlon);
    // The sum is not wrapped here; the interrupted map wraps it afterwards.
    lon = dlon + lon0;
    // With sc = 0.5, theta is 30 degrees, the sum is 1.9132 and the latitude about 37.5 degrees.
    lat = SafeArcSin((2 * theta + 2 * sc * ct) / static_cast<F>(PiL));
}

template <typename F>
void TMollweideProjection::Forward(F lat, F lon, F& x, F& y) const {
    Ellipse(lat, LonFromCenter(lon, static_cast<F>(center_lon)), x, y);
}

template <typename F>
void TMollweideProjection::Inverse(F x, F y, F& lat, F& lon) const {
    FromEllipse(x, y, static_cast<F>(center_lon), lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TMollweideProjection)

}  // namespace tarvik
