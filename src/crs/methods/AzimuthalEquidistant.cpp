// The azimuthal equidistant method on the sphere of the system's radius.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

TARVIK_REGISTER_CLASS(TAzimuthalEquidistantProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TAzimuthalEquidistantProjection>);
}

void TAzimuthalEquidistantProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p12, cos_p12);
}

template <typename F>
void TAzimuthalEquidistantProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p12), cosp = static_cast<F>(cos_p12);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    const F g = ClampF(v.g, -0.99999999L, 0.99999999L);
    // z / sin(z) with both from the same g: their errors cancel next to the centre.
    Offsets(v, static_cast<F>(r_major) * std::acos(g) / Complement(g), sinp, cosp, x, y);
}

template <typename F>
void TAzimuthalEquidistantProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    // Beyond the circle of the antipode lies nothing.
    if (rho > static_cast<F>(PiL * r_major * (1 + 1e-12L))) OutsideDomain();
    F sinz, cosz;
    SinCos(rho / static_cast<F>(r_major), sinz, cosz);
    FromCentre(x, y, rho, sinz, cosz, static_cast<F>(sin_p12), static_cast<F>(cos_p12),
               static_cast<F>(center_lat), static_cast<F>(center_lon), false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TAzimuthalEquidistantProjection)

}  // namespace tarvik
