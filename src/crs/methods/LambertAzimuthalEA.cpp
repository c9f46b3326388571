// The Lambert azimuthal equal-area method on the sphere of the system's radius.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

// Looks at the sphere from its centre point and stretches each offset so that areas are kept,
// which puts the whole sphere in a disc of radius 2R. Initialize stores the sine and cosine of the
// centre latitude for both directions.
TARVIK_REGISTER_CLASS(TLambertAzimuthalEAProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TLambertAzimuthalEAProjection>);
}

void TLambertAzimuthalEAProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_lat_o, cos_lat_o);
}

template <typename F>
void TLambertAzimuthalEAProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_lat_o), cosp = static_cast<F>(cos_lat_o);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    // At the antipode g is -1 and 2 / (1 + g) would divide by zero; the limit holds the root to
    // about 14142.
    const F g = v.g < F(-0.99999999L) ? F(-0.99999999L) : v.g;
    Offsets(v, static_cast<F>(radius) * std::sqrt(2 / (1 + g)), sinp, cosp, x, y);
}

template <typename F>
void TLambertAzimuthalEAProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    if (rho > static_cast<F>(2 * radius * (1 + 1e-12L))) OutsideDomain();
    // The angular distance is 2 asin(s).
    F s = rho / (2 * static_cast<F>(radius));
    // The tolerance above lets s pass 1 by a hair, which would take the cosine 1 - 2s^2 below -1.
    if (s > 1) s = 1;
    // Sine and cosine come from the half angle: at rho = 1.4142 R, s^2 is 0.5 and the cosine is 0,
    // a distance of 90 degrees.
    FromCentre(x, y, rho, 2 * s * Complement(s), 1 - 2 * s * s, static_cast<F>(sin_lat_o),
               static_cast<F>(cos_lat_o), static_cast<F>(center_lat), static_cast<F>(center_lon),
               false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TLambertAzimuthalEAProjection)

}  // namespace tarvik
