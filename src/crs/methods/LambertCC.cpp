// The Lambert conformal conic method on the spheroid: two standard parallels, one with a
// scale factor, and the Belgian variant.
#include "crs/ConicProjections.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TLambertCC2SPProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TLambertCC2SPProjection>);
}
TARVIK_REGISTER_CLASS(TLambertCC1SPProjection, TLambertCC2SPProjection) {
    c.Factory(&ConstructProjection<TLambertCC1SPProjection>);
    c.Property("ScaleFactor", &TLambertCC1SPProjection::ScaleFactor,
               &TLambertCC1SPProjection::SetScaleFactor);
}
TARVIK_REGISTER_CLASS(TLambertCC2SPBProjection, TLambertCC2SPProjection) {
    c.Factory(&ConstructProjection<TLambertCC2SPBProjection>);
}

void TLambertCC2SPProjection::GetParameterNames(TStrings& Strings) const {
    Strings.Add("Longitude of central meridian|CenterLon");
    Strings.Add("Latitude of 1st standard parallel|StdLat1");
    Strings.Add("Latitude of 2nd standard parallel|StdLat2");
    Strings.Add("Latitude of false origin|ProjOrigLat");
    Strings.Add("Longitude of false origin|ProjOrigLon");
    Strings.Add("Easting at false origin|FalseEasting");
    Strings.Add("Northing at false origin|FalseNorthing");
}

void TLambertCC2SPProjection::Initialize() {
    if (std::fabs(lat1 + lat2) < 1e-8L) TConeCut::OppositeParallels();
    TConicalProjection::Initialize();
    InitCone(lat1, lat2, 1);
}

void TLambertCC2SPProjection::InitCone(long double phi1, long double phi2, long double k0) {
    long double s1, c1, s2, c2, s0, c0;
    SinCos(phi1, s1, c1);
    SinCos(phi2, s2, c2);
    SinCos(origin_lat, s0, c0);
    // t(phi) = exp(-psi), psi the isometric latitude; powers of t are exponentials of psi.
    const long double ms1 = ParallelRadiusRatio(e, s1, c1), psi1 = IsometricLat(e, s1, c1);
    const long double ms2 = ParallelRadiusRatio(e, s2, c2), psi2 = IsometricLat(e, s2, c2);
    ns = std::fabs(phi1 - phi2) > 1e-8L ? std::log(ms1 / ms2) / (psi2 - psi1) : s1;
    f0 = ms1 / ns * std::exp(ns * psi1);
    akf = r_major * f0 * k0;
    // The parallel of origin at its own latitude, whichever side of the equator it lies on
    // (taking |phi0| would put an origin across the equator from the cone on the mirrored
    // parallel).
    rh = akf * std::exp(-ns * IsometricLat(e, s0, c0));
    cs = TConeCut::Angle(ns, center_lon);
}

template <typename F>
void TLambertCC2SPProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F limit = static_cast<F>(HalfPiL - 1e-8L), r0 = static_cast<F>(rh);
    // A pole at the apex of the cone is the apex; the other is moved just off it.
    if (lat < -limit) {
        if (r0 < 0) {
            x = 0;
            y = r0;
            return;
        }
        lat = -limit;
    }
    if (lat > limit) {
        if (r0 > 0) {
            x = 0;
            y = r0;
            return;
        }
        lat = limit;
    }
    F s, c;
    SinCos(lat, s, c);
    const F n = static_cast<F>(ns);
    const F rho = static_cast<F>(akf) * std::exp(-n * IsometricLat(static_cast<F>(e), s, c));
    F st, ct;
    SinCos(n * (lon - static_cast<F>(center_lon)) - PathConst<F>(theta_shift, theta_shift_d), st,
           ct);
    x = rho * st;
    y = r0 - rho * ct;
}

template <typename F>
void TLambertCC2SPProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F n = static_cast<F>(ns);
    F rho, theta;
    TConeCut::Polar(x, static_cast<F>(rh) - y, n > 0, static_cast<F>(cs), rho, theta);
    lon = static_cast<F>(center_lon);
    if (rho == 0 && n <= F(1e-8L)) {
        lat = -static_cast<F>(HalfPiL);
        return;
    }
    lat = LatFromIsometric(static_cast<F>(e), -std::log(rho / static_cast<F>(akf)) / n);
    if (rho != 0) lon += (theta + PathConst<F>(theta_shift, theta_shift_d)) / n;
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TLambertCC2SPProjection)

void TLambertCC1SPProjection::GetParameterNames(TStrings& Strings) const {
    AddNaturalOriginScaleParameterNames(Strings);
}

void TLambertCC1SPProjection::Initialize() {
    if (std::fabs(origin_lat) < 1e-8L) TConeCut::OppositeParallels();
    TConicalProjection::Initialize();
    // The cone tangent at the origin is the two-parallel cone with both parallels there.
    InitCone(origin_lat, origin_lat, scale_factor);
}

void TLambertCC2SPBProjection::Initialize() {
    TLambertCC2SPProjection::Initialize();
    theta_shift = ThetaShift;
    theta_shift_d = static_cast<double>(ThetaShift);
}

}  // namespace tarvik
