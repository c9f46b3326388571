#include "crs/ConicProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

namespace crs_conic {

[[noreturn]] void OppositeParallels() {
    throw Exception(
        "Projection error: Equal latitudes for standard parallels on opposite sides of equator");
}

}  // namespace crs_conic

TARVIK_REGISTER_CLASS(TAlbersProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TAlbersProjection>);
}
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
TARVIK_REGISTER_CLASS(TPolyConicProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TPolyConicProjection>);
}
TARVIK_REGISTER_CLASS(TEquidistantConicProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TEquidistantConicProjection>);
    c.Property("Format", &TEquidistantConicProjection::Format,
               &TEquidistantConicProjection::SetFormat);
}

// --- the cut ---------------------------------------------------------------------------------

long double TConeCut::Angle(long double n, long double lon0) {
    // The margin v keeps the forward angles of [-pi, pi] clear of the cut on both sides.
    long double v = (1 - std::fabs(n)) * HalfPiL;
    if (n < 0) v = -v;
    return lon0 >= 0 ? (PiL - lon0) * n + v : (-PiL - lon0) * n - v;
}

// --- Albers ----------------------------------------------------------------------------------

void TAlbersProjection::Initialize() {
    if (std::fabs(lat1 + lat2) < 1e-8L) crs_conic::OppositeParallels();
    TConicalProjection::Initialize();
    long double s1, c1, s2, c2, s0, c0;
    SinCos(lat1, s1, c1);
    SinCos(lat2, s2, c2);
    SinCos(origin_lat, s0, c0);
    const long double ms1 = ParallelRadiusRatio(e, s1, c1), qs1 = AuthalicQ(e, s1, c1);
    const long double ms2 = ParallelRadiusRatio(e, s2, c2), qs2 = AuthalicQ(e, s2, c2);
    const long double qs0 = AuthalicQ(e, s0, c0);
    ns0 = std::fabs(lat1 - lat2) > 1e-8L ? (ms1 * ms1 - ms2 * ms2) / (qs2 - qs1) : s1;
    c = ms1 * ms1 + ns0 * qs1;
    rh = r_major * std::sqrt(c - ns0 * qs0) / ns0;
    cs = TConeCut::Angle(ns0, center_lon);
    qp = AuthalicQ(e, 1.0L, 0.0L);
}

template <typename F>
void TAlbersProjection::Forward(F lat, F lon, F& x, F& y) const {
    F s, co;
    SinCos(lat, s, co);
    const F n = static_cast<F>(ns0);
    const F rho = static_cast<F>(r_major) *
                  std::sqrt(static_cast<F>(c) - n * AuthalicQ(static_cast<F>(e), s, co)) / n;
    F st, ct;
    SinCos(n * (lon - static_cast<F>(center_lon)), st, ct);
    x = rho * st;
    y = static_cast<F>(rh) - rho * ct;
}

template <typename F>
void TAlbersProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F n = static_cast<F>(ns0), a = static_cast<F>(r_major);
    F rho, theta;
    TConeCut::Polar(x, static_cast<F>(rh) - y, n >= 0, static_cast<F>(cs), rho, theta);
    const F con = rho * n / a;
    const F qs = (static_cast<F>(c) - con * con) / n;
    const F q = static_cast<F>(qp);
    if (std::fabs(qs) > q + F(1e-8L)) OutsideDomain();
    if (e < 1e-8L || std::fabs(q - std::fabs(qs)) > F(1e-8L))
        lat = LatFromAuthalicQ(static_cast<F>(e), qs);
    else
        lat = qs >= 0 ? static_cast<F>(HalfPiL) : -static_cast<F>(HalfPiL);
    lon = theta / n + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TAlbersProjection)

// --- Lambert conformal conic -----------------------------------------------------------------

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
    if (std::fabs(lat1 + lat2) < 1e-8L) crs_conic::OppositeParallels();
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
void TLambertCC2SPProjection::Forward(F lat, F lon, F theta_shift, F& x, F& y) const {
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
    SinCos(n * (lon - static_cast<F>(center_lon)) - theta_shift, st, ct);
    x = rho * st;
    y = r0 - rho * ct;
}

template <typename F>
void TLambertCC2SPProjection::Inverse(F x, F y, F theta_shift, F& lat, F& lon) const {
    const F n = static_cast<F>(ns);
    F rho, theta;
    TConeCut::Polar(x, static_cast<F>(rh) - y, n > 0, static_cast<F>(cs), rho, theta);
    lon = static_cast<F>(center_lon);
    if (rho == 0 && n <= F(1e-8L)) {
        lat = -static_cast<F>(HalfPiL);
        return;
    }
    lat = LatFromIsometric(static_cast<F>(e), -std::log(rho / static_cast<F>(akf)) / n);
    if (rho != 0) lon += (theta + theta_shift) / n;
}

void TLambertCC2SPProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<double>(Lat, Lon, X, Y, [this](double a, double b, double& x, double& y) {
        Forward(a, b, 0.0, x, y);
    });
}
void TLambertCC2SPProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<double>(X, Y, Lat, Lon, [this](double a, double b, double& la, double& lo) {
        Inverse(a, b, 0.0, la, lo);
    });
}
void TLambertCC2SPProjection::LL2XYExtended(long double Lat, long double Lon, double& X,
                                            double& Y) {
    ForwardIn<long double>(Lat, Lon, X, Y,
                           [this](long double a, long double b, long double& x, long double& y) {
                               Forward(a, b, 0.0L, x, y);
                           });
}
void TLambertCC2SPProjection::XY2LLExtended(double X, double Y, long double& Lat,
                                            long double& Lon) {
    InverseIn<long double>(X, Y, Lat, Lon,
                           [this](long double a, long double b, long double& la, long double& lo) {
                               Inverse(a, b, 0.0L, la, lo);
                           });
}

void TLambertCC1SPProjection::GetParameterNames(TStrings& Strings) const {
    Strings.Add("Latitude of natural origin|OriginLat");
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("Scale factor at natural origin|ScaleFactor");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Latitude of false origin|ProjOrigLat");
    Strings.Add("Longitude of false origin|ProjOrigLon");
}

void TLambertCC1SPProjection::Initialize() {
    if (std::fabs(origin_lat) < 1e-8L) crs_conic::OppositeParallels();
    TConicalProjection::Initialize();
    // The cone tangent at the origin is the two-parallel cone with both parallels there.
    InitCone(origin_lat, origin_lat, scale_factor);
}

void TLambertCC2SPBProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<double>(Lat, Lon, X, Y, [this](double a, double b, double& x, double& y) {
        Forward(a, b, static_cast<double>(ThetaShift), x, y);
    });
}
void TLambertCC2SPBProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<double>(X, Y, Lat, Lon, [this](double a, double b, double& la, double& lo) {
        Inverse(a, b, static_cast<double>(ThetaShift), la, lo);
    });
}
void TLambertCC2SPBProjection::LL2XYExtended(long double Lat, long double Lon, double& X,
                                             double& Y) {
    ForwardIn<long double>(Lat, Lon, X, Y,
                           [this](long double a, long double b, long double& x, long double& y) {
                               Forward(a, b, ThetaShift, x, y);
                           });
}
void TLambertCC2SPBProjection::XY2LLExtended(double X, double Y, long double& Lat,
                                             long double& Lon) {
    InverseIn<long double>(X, Y, Lat, Lon,
                           [this](long double a, long double b, long double& la, long double& lo) {
                               Inverse(a, b, ThetaShift, la, lo);
                           });
}

// --- Polyconic -------------------------------------------------------------------------------

// The polyconic has no standard parallels: its list is that of the cylindrical layer.
void TPolyConicProjection::GetParameterNames(TStrings& Strings) const {
    TCylindricalProjection::GetParameterNames(Strings);
}

void TPolyConicProjection::Initialize() {
    TConicalProjection::Initialize();
    arc.Init(es);
    ml0 = arc.Arc(origin_lat);
}

template <typename F>
void TPolyConicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F a = static_cast<F>(r_major), dlon = lon - static_cast<F>(center_lon);
    if (std::fabs(lat) <= F(1e-8L)) {
        x = a * dlon;
        y = -a * static_cast<F>(ml0);
        return;
    }
    F s, c;
    SinCos(lat, s, c);
    const F ms = ParallelRadiusRatio(static_cast<F>(e), s, c);
    F se, ce, sh, ch;
    SinCos(dlon * s, se, ce);
    SinCos(dlon * s / 2, sh, ch);
    x = a * ms * se / s;
    // 1 - cos E as 2 sin^2(E/2): no cancellation near the central meridian.
    y = a * (arc.Arc(lat, s, c) - static_cast<F>(ml0) + ms * 2 * sh * sh / s);
}

template <typename F>
void TPolyConicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F a = static_cast<F>(r_major);
    const F A = static_cast<F>(ml0) + y / a;
    if (std::fabs(A) <= F(1e-8L)) {
        lat = 0;
        lon = x / a + static_cast<F>(center_lon);
        return;
    }
    if (std::fabs(x) < F(1e-6L)) {
        // Within a micrometre of the central meridian the map is the meridian arc (to the
        // square of that); the general iteration breaks down at the poles (C grows without
        // bound), whose images lie there.
        lat = LatFromMeridianArc(A, static_cast<F>(arc.e0), static_cast<F>(arc.e1),
                                 static_cast<F>(arc.e2), static_cast<F>(arc.e3));
        lon = static_cast<F>(center_lon);
        return;
    }
    const F B = A * A + (x / a) * (x / a);
    F C;
    lat = PolyconicLatitude(static_cast<F>(es), static_cast<F>(arc.e0), static_cast<F>(arc.e1),
                            static_cast<F>(arc.e2), static_cast<F>(arc.e3), A, B, C);
    // C of the latitude found, not of the one before the last pass: near the equator the
    // longitude takes the relative error of C, and the last pass may still move the
    // latitude by 1e-12.
    F s, c;
    SinCos(lat, s, c);
    C = s / ParallelRadiusRatio(static_cast<F>(e), s, c);
    lon = SafeArcSin(C * x / a) / s + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TPolyConicProjection)

// --- Equidistant conic -----------------------------------------------------------------------

void TEquidistantConicProjection::SetDefaults() {
    TConicalProjection::SetDefaults();
    fmt.assign(1, 'A');  // not = "A": GCC 12 misreports that assignment under -Wrestrict
}

void TEquidistantConicProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Format (A or B)|Format");
    Strings.Add("First standard parallel (Lat)|StdLat1");
    Strings.Add("Second standard parallel (Lat)|StdLat2");
    Strings.Add("Central meridian (Lon)|CenterLon");
    Strings.Add("Origin latitude|OriginLat");
    Strings.Add("False easting (@)|FalseEasting");
    Strings.Add("False northing (@)|FalseNorthing");
    Strings.Add("Project origin longitude|ProjOrigLon");
    Strings.Add("Project origin latitude|ProjOrigLat");
}

void TEquidistantConicProjection::Initialize() {
    const bool two = fmt == "B" || fmt == "b";
    if (two && std::fabs(lat1 + lat2) < 1e-8L)
        throw Exception("Standard Parallels on opposite sides of equator");
    TConicalProjection::Initialize();
    arc.Init(es);
    long double s1, c1;
    SinCos(lat1, s1, c1);
    const long double ms1 = ParallelRadiusRatio(e, s1, c1), ml1 = arc.Arc(lat1, s1, c1);
    if (two) {
        long double s2, c2;
        SinCos(lat2, s2, c2);
        const long double ms2 = ParallelRadiusRatio(e, s2, c2), ml2 = arc.Arc(lat2, s2, c2);
        ns = std::fabs(lat1 - lat2) > 1e-8L ? (ms1 - ms2) / (ml2 - ml1) : s2;
    } else {
        ns = s1;
    }
    g = ms1 / ns + ml1;
    ml0 = arc.Arc(origin_lat);
    rh = r_major * (g - ml0);
    cs = TConeCut::Angle(ns, center_lon);
}

template <typename F>
void TEquidistantConicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F rho = static_cast<F>(r_major) * (static_cast<F>(g) - arc.Arc(lat));
    F st, ct;
    SinCos(static_cast<F>(ns) * (lon - static_cast<F>(center_lon)), st, ct);
    x = rho * st;
    y = static_cast<F>(rh) - rho * ct;
}

template <typename F>
void TEquidistantConicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F n = static_cast<F>(ns);
    F rho, theta;
    TConeCut::Polar(x, static_cast<F>(rh) - y, n >= 0, static_cast<F>(cs), rho, theta);
    const F ml = static_cast<F>(g) - rho / static_cast<F>(r_major);
    lat = arc.Latitude(ml);
    lon = theta / n + static_cast<F>(center_lon);
}

void TEquidistantConicProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<double>(Lat, Lon, X, Y, [this](auto&&... a) { Forward(a...); });
}
void TEquidistantConicProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<double>(X, Y, Lat, Lon, [this](auto&&... a) { Inverse(a...); });
}
void TEquidistantConicProjection::LL2XYExtended(long double Lat, long double Lon, double& X,
                                                double& Y) {
    ForwardIn<long double>(Lat, Lon, X, Y, [this](auto&&... a) { Forward(a...); });
}
void TEquidistantConicProjection::XY2LLExtended(double X, double Y, long double& Lat,
                                                long double& Lon) {
    InverseIn<long double>(X, Y, Lat, Lon, [this](auto&&... a) { Inverse(a...); });
}

}  // namespace tarvik
