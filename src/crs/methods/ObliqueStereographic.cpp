// The oblique stereographic method: the stereographic view of the sphere of radius a.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

// Forward takes the view from the centre point and scales its offsets by 2a / (1 + cos z), z being
// the angular distance from the centre. Inverse gets z from the plane distance and solves the
// spherical triangle for latitude and longitude, with separate branches for the centre and for a
// polar aspect.
TARVIK_REGISTER_CLASS(TObliqueStereographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TObliqueStereographicProjection>);
}

void TObliqueStereographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    // PolarConstants takes e, so the root must come first.
    e = std::sqrt(es);
    PolarConstants(e, center_lat, e4, fac, ind, mcs, tcs);
    SinCos(center_lat, sin_p10, cos_p10);
}

template <typename F>
void TObliqueStereographicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p10), cosp = static_cast<F>(cos_p10);
    const TView<F> v = Look(sinp, cosp, lat, AdjustLon(lon - static_cast<F>(center_lon)));
    // Keeps 1 + g at 1e-8 or more, since it is 0 at the antipode.
    const F g = v.g < F(-0.99999999L) ? F(-0.99999999L) : v.g;
    Offsets(v, 2 * static_cast<F>(r_major) / (1 + g), sinp, cosp, x, y);
    x *= static_cast<F>(fac);
    y *= static_cast<F>(fac);
}

template <typename F>
void TObliqueStereographicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    x *= static_cast<F>(fac);
    y *= static_cast<F>(fac);
    const F sinp = static_cast<F>(sin_p10), cosp = static_cast<F>(cos_p10);
    const F lon0 = static_cast<F>(center_lon);
    const F rho = PlaneDistance(x, y);
    lat = static_cast<F>(center_lat);
    lon = lon0;
    // The formulas below divide by rho, so the centre is returned at once.
    if (rho <= F(1e-8L)) return;
    const F t = rho / (2 * static_cast<F>(r_major)), d = 1 + t * t;
    // t is tan(z/2): rho = 2a gives t = 1, sine 1 and cosine 0, or 90 degrees.
    const F sinz = 2 * t / d, cosz = (1 - t) * (1 + t) / d;
    const F arg = cosz * sinp + y * sinz * cosp / rho;
    lat = PlainArcSin(arg);
    // With the centre at a pole cosp vanishes and the general longitude formula becomes 0/0, so
    // the longitude is read straight from the plane direction.
    if (std::fabs(std::fabs(center_lat) - HalfPiL) < 1e-8L) {
        lon = center_lat >= 0 ? AdjustLon(lon0 + std::atan2(x, -y))
                              : AdjustLon(lon0 - std::atan2(-x, y));
        return;
    }
    const F sinlat = arg > 1 ? F(1) : (arg < -1 ? F(-1) : arg);
    const F con = cosz - sinlat * sinp;
    // Both arguments of the arc tangent vanish when the point is itself a pole; the longitude
    // stays at center_lon.
    if (std::fabs(con) < F(1e-8L) && std::fabs(x) < F(1e-8L)) return;
    lon = AdjustLon(std::atan2(x * sinz * cosp, con * rho) + lon0);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TObliqueStereographicProjection)

}  // namespace tarvik
