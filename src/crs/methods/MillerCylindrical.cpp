// The Miller cylindrical method.
#include "crs/CylindricalProjections.h"

#include <cmath>

namespace tarvik {

// A spherical map in which x is linear in longitude and y is a Mercator northing taken at 0.8 of
// the latitude and stretched by 1.25. Forward and Inverse are closed formulas that share only
// radius and center_lon.
TARVIK_REGISTER_CLASS(TMillerCylindricalProjection, TCylindricalProjection) {
    c.Factory(&ConstructProjection<TMillerCylindricalProjection>);
}

void TMillerCylindricalProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Central meridian (Lon)|CenterLon");
    Strings.Add("False easting (@)|FalseEasting");
    Strings.Add("False northing (@)|FalseNorthing");
    Strings.Add("Project origin longitude|ProjOrigLon");
    Strings.Add("Project origin latitude|ProjOrigLat");
}

template <typename F>
void TMillerCylindricalProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    x = r * (lon - static_cast<F>(center_lon));
    // 1.25 ln tan(pi/4 + phi/2.5) as 1.25 atanh(sin(0.8 phi)): exact at the equator.
    const F s = std::sin(F(0.8) * lat);
    // Even a pole stays finite, so no latitude limit is needed: 0.8 * 90 is 72 degrees, s is
    // 0.95106 and y is about 2.3034 R.
    y = F(0.625) * r * std::log((1 + s) / (1 - s));
}

template <typename F>
void TMillerCylindricalProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    // For y = 2.3034 R the arc tangent is 81 degrees; less 45 and times 2.5 that is 90.
    lat = F(2.5) * (std::atan(std::exp(y / (F(1.25) * r))) - static_cast<F>(PiL / 4));
    lon = x / r + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TMillerCylindricalProjection)

}  // namespace tarvik
