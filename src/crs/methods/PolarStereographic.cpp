// The polar stereographic method on the spheroid.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>
#include <cstdint>

namespace tarvik {

using namespace crs_azimuthal;

TARVIK_REGISTER_CLASS(TPolarStereographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TPolarStereographicProjection>);
}

namespace crs_azimuthal {
void PolarConstants(long double e, long double lat1, long double& e4, long double& fac,
                    int32_t& ind, long double& mcs, long double& tcs) {
    e4 = std::sqrt(std::pow(1 + e, 1 + e) * std::pow(1 - e, 1 - e));
    fac = lat1 < 0 ? -1 : 1;
    ind = 0;
    if (std::fabs(std::fabs(lat1) - HalfPiL) > 1e-8L) {
        ind = 1;
        long double s, c;
        SinCos(fac * lat1, s, c);
        mcs = ParallelRadiusRatio(e, s, c);
        tcs = std::exp(-IsometricLat(e, s, c));
    }
}
}  // namespace crs_azimuthal

void TPolarStereographicProjection::GetParameterNames(TStrings& Strings) const {
    Strings.Add("Latitude of natural origin|CenterLat");
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Latitude at false origin|ProjOrigLat");
    Strings.Add("Longitude at false origin|ProjOrigLon");
}

void TPolarStereographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    e = std::sqrt(es);
    PolarConstants(e, center_lat, e4, fac, ind, mcs, tcs);
    rho_per_t = ind != 0 ? r_major * mcs / tcs : 2 * r_major / e4;
}

template <typename F>
void TPolarStereographicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F f = static_cast<F>(fac);
    // The meridian opposite the central one is projected as it is: moved by 1e-8 radian it
    // would land 7 cm off at 30 degrees of latitude.
    const F c1 = f * AdjustLon(lon - static_cast<F>(center_lon));
    // The pole opposite the centre has no image: the view stops at 89 degrees there. The
    // centre's own pole is the origin of the plane and is kept exactly (held 1e-8 radian off,
    // it would land 6 cm away from the false easting and northing).
    lat = fac > 0 ? ClampF(lat, -Lat89, HalfPiL) : ClampF(lat, -HalfPiL, Lat89);
    F s, c;
    SinCos(f * lat, s, c);
    // t = exp(-psi) of the isometric latitude psi: tan(pi/4 - phi/2) times the eccentric
    // factor, one exponential instead of a logarithm and an exponential. tan(pi/4 - phi/2)
    // is c / (1 + s) on the centre's side and (1 - s) / c on the other, free of
    // cancellation on both; the centre's pole (c = 0 or below by rounding) has t = 0.
    const F ee = static_cast<F>(e);
    const F tq = s >= 0 ? (c > 0 ? c / (1 + s) : F(0)) : (1 - s) / c;
    const F ts = tq * std::exp(ee / 2 * Atanh2Small(ee * s));
    const F rho = static_cast<F>(rho_per_t) * ts;
    F sc, cc;
    SinCos(c1, sc, cc);
    x = f * rho * sc;
    y = -f * rho * cc;
}

template <typename F>
void TPolarStereographicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F f = static_cast<F>(fac);
    x *= f;
    y *= f;
    const F rho = PlaneDistance(x, y);
    const F ts = rho / static_cast<F>(rho_per_t);
    lat = f * LatFromIsometric(static_cast<F>(e), -std::log(ts));
    lon = rho < F(1e-8L) ? f * static_cast<F>(center_lon)
                         : AdjustLon(f * std::atan2(x, -y) + static_cast<F>(center_lon));
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TPolarStereographicProjection)

}  // namespace tarvik
