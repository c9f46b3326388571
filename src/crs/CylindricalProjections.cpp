#include "crs/CylindricalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

namespace crs_cylindrical {

[[noreturn]] void Infinity() { throw Exception("Projection error: Point projects into infinity"); }

}  // namespace crs_cylindrical

namespace crs_cylindrical {
template <typename T>
T* NewDefault() {
    return Construct<T>();
}
}  // namespace crs_cylindrical
using crs_cylindrical::NewDefault;

TARVIK_REGISTER_CLASS(TEquirectangularProjection, TCylindricalProjection) {
    c.Factory(&NewDefault<TEquirectangularProjection>);
}
TARVIK_REGISTER_CLASS(TMercatorProjection, TCylindricalProjection) {
    c.Factory(&NewDefault<TMercatorProjection>);
}
TARVIK_REGISTER_CLASS(TSphericalMercatorProjection, TCylindricalProjection) {
    c.Factory(&NewDefault<TSphericalMercatorProjection>);
}
TARVIK_REGISTER_CLASS(TTMProjection, TCylindricalProjection) {
    c.Factory(&NewDefault<TTMProjection>);
    c.Property("ScaleFactor", &TTMProjection::ScaleFactor, &TTMProjection::SetScaleFactor);
}
TARVIK_REGISTER_CLASS(TUTMProjection, TTMProjection) {
    c.Factory(&NewDefault<TUTMProjection>);
    c.Property("UTMZone", &TUTMProjection::UTMZone, &TUTMProjection::SetUTMZone).NoDefault();
}
TARVIK_REGISTER_CLASS(TMillerCylindricalProjection, TCylindricalProjection) {
    c.Factory(&NewDefault<TMillerCylindricalProjection>);
}

// --- Equirectangular -------------------------------------------------------------------------

void TEquirectangularProjection::Initialize() {
    TCylindricalProjection::Initialize();
    parallel_scale = std::cos(origin_lat) * r_major;
}

void TEquirectangularProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    BeginForward(Lat, Lon);
    const long double x = parallel_scale * (Lon - center_lon);
    const long double y = r_major * Lat;
    ToMap(x, y, X, Y);
}

void TEquirectangularProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    long double x, y;
    BeginInverse(X, Y, x, y);
    Lat = y / r_major;
    if (Lat > HalfPiL) Lat = HalfPiL;
    if (Lat < -HalfPiL) Lat = -HalfPiL;
    Lon = x / parallel_scale + center_lon;
    CheckResult(Lat, Lon);
}

// --- Mercator --------------------------------------------------------------------------------

void TMercatorProjection::Initialize() {
    TCylindricalProjection::Initialize();
    const long double s = std::sin(origin_lat);
    m1 = std::cos(origin_lat) / std::sqrt(1 - es * s * s);
}

void TMercatorProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    BeginForward(Lat, Lon);
    constexpr long double limit = HalfPiL - 1e-8L;
    const long double phi = Lat > limit ? limit : (Lat < -limit ? -limit : Lat);
    long double s, c;
    SinCos(phi, s, c);
    // -ln t(phi), the isometric latitude, with the eccentric term as its series.
    const long double psi = IsometricLat(e, s, c);
    ToMap(r_major * m1 * (Lon - center_lon), r_major * m1 * psi, X, Y);
}

void TMercatorProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    long double x, y;
    BeginInverse(X, Y, x, y);
    constexpr long double limit = HalfPiL - 1e-8L;
    // The conformal t is exp(-y / (a m1)); its logarithm is taken directly.
    Lat = LatFromIsometric(e, y / (r_major * m1));
    if (Lat > limit) Lat = HalfPiL;
    if (Lat < -limit) Lat = -HalfPiL;
    Lon = x / (r_major * m1) + center_lon;
    CheckResult(Lat, Lon);
}

// --- Spherical Mercator ----------------------------------------------------------------------

void TSphericalMercatorProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    CheckLatLon(Lat, Lon);
    const long double y = r_major * std::log(std::tan((Lat + HalfPiL) / 2));
    // The south pole has no image.
    if (!std::isfinite(y)) crs_cylindrical::Infinity();
    X = static_cast<double>(r_major * Lon);
    Y = static_cast<double>(y);
}

void TSphericalMercatorProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    CheckXY(X, Y);
    Lon = X / r_major;
    Lat = 2 * std::atan(std::exp(Y / r_major)) - HalfPiL;
}

// --- Transverse Mercator ---------------------------------------------------------------------

void TTMProjection::SetDefaults() {
    TCylindricalProjection::SetDefaults();
    scale_factor = 1;
}

void TTMProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Latitude of natural origin|OriginLat");
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("Scale factor at natural origin|ScaleFactor");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Latitude of false origin|ProjOrigLat");
    Strings.Add("Longitude of false origin|ProjOrigLon");
}

void TTMProjection::Initialize() {
    TCylindricalProjection::Initialize();
    arc.Init(es);
    // Coefficients of the footpoint latitude from the rectifying latitude.
    const long double r = std::sqrt(1 - es), n1 = (1 - r) / (1 + r);
    const long double n2 = n1 * n1, n3 = n2 * n1, n4 = n3 * n1;
    fp1 = 3 * n1 / 2 - 27 * n3 / 32;
    fp2 = 21 * n2 / 16 - 55 * n4 / 32;
    fp3 = 151 * n3 / 96;
    fp4 = 1097 * n4 / 512;
    ml0 = r_major * arc.Arc(origin_lat);
    esp = es / (1 - es);
    ind = es < 1e-5L ? 1 : 0;
}

void TTMProjection::SeriesForward(long double Lat, long double dlon, long double& x,
                                  long double& y, long double& sinphi, long double& cosphi) const {
    // The series describes the half of the globe around the central meridian only.
    if (std::fabs(dlon) > HalfPiL)
        throw Exception("Projection error: Point outside the projection's domain");
    SinCos(Lat, sinphi, cosphi);
    const long double k0 = scale_factor;
    const long double al = cosphi * dlon, als = al * al;
    const long double c = esp * cosphi * cosphi;
    const long double tq = sinphi / cosphi, t = tq * tq;
    const long double n = r_major / std::sqrt(1 - es * sinphi * sinphi);
    const long double ml = r_major * arc.Arc(Lat, sinphi, cosphi);
    x = k0 * n * al *
        (1 + als * (1.0L / 6) * (1 - t + c + als * (1.0L / 20) * (5 - 18 * t + t * t + 72 * c - 58 * esp)));
    y = k0 * (ml - ml0 +
              n * tq * als *
                  (0.5L + als * (1.0L / 24) *
                              (5 - t + 9 * c + 4 * c * c +
                               als * (1.0L / 30) * (61 - 58 * t + t * t + 600 * c - 330 * esp))));
}

void TTMProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    BeginForward(Lat, Lon);
    const long double dlon = AdjustLon(Lon - center_lon);
    long double x, y;
    if (ind != 0) {
        const long double k0 = scale_factor;
        const long double cosphi = std::cos(Lat);
        const long double b = cosphi * std::sin(dlon);
        if (std::fabs(std::fabs(b) - 1) < 1e-8L) crs_cylindrical::Infinity();
        x = 0.5L * r_major * k0 * std::log((1 + b) / (1 - b));
        // The angle whose cosine is cos(phi)cos(dlon)/sqrt(1 - b^2), signed like phi, taken
        // through its tangent so that it keeps its precision near the equator.
        const long double c = std::atan2(std::sin(Lat), cosphi * std::cos(dlon));
        y = r_major * k0 * (c - origin_lat);
    } else {
        long double s, c;
        SeriesForward(Lat, dlon, x, y, s, c);
    }
    ToMap(x, y, X, Y);
}

void TTMProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    long double x, y;
    BeginInverse(X, Y, x, y);
    const long double k0 = scale_factor;
    if (ind != 0) {
        const long double f = std::exp(x / (r_major * k0));
        const long double g = (f - 1 / f) / 2;
        const long double temp = origin_lat + y / (r_major * k0);
        const long double h = std::cos(temp);
        // arcsin(sqrt((1 - h^2) / (1 + g^2))) through its tangent, exact near the equator
        // and the poles alike.
        Lat = std::atan2(std::fabs(std::sin(temp)), std::sqrt(g * g + h * h));
        if (temp < 0) Lat = -Lat;
        Lon = (g == 0 && h == 0) ? center_lon : AdjustLon(std::atan2(g, h) + center_lon);
        CheckResult(Lat, Lon);
        return;
    }
    const long double con = (ml0 + y / k0) / r_major;
    // The footpoint latitude: started from the rectifying-latitude series (within about
    // 1e-11), then the fixed-point passes of the meridian arc to full precision; the
    // convergence test of the passes stays the failure condition.
    const long double mu = con / arc.e0;
    long double s, c;
    SinCos(2 * mu, s, c);
    const long double s4 = 2 * s * c, c4 = 1 - 2 * s * s, s6 = s4 * c + c4 * s;
    const long double s8 = 2 * s4 * c4;
    long double phi = mu + fp1 * s + fp2 * s4 + fp3 * s6 + fp4 * s8;
    long double delta = 0;
    for (int i = 0; i < 7; ++i) {
        SinCos(phi, s, c);
        delta = (con - arc.Arc(phi, s, c) + arc.e0 * phi) / arc.e0 - phi;
        phi += delta;
        // The sine and cosine follow the small step to second order.
        const long double ns = s + c * delta;
        c -= s * delta;
        s = ns;
        // The passes shrink the error about two hundredfold: this step leaves below 1e-15.
        if (std::fabs(delta) <= 1e-13L) break;
    }
    if (!(std::fabs(delta) <= 1e-8L))
        throw Exception("Projection error: Latitude failed to converge");
    if (!(std::fabs(phi) < HalfPiL)) {
        Lat = y > 0 ? HalfPiL : (y < 0 ? -HalfPiL : 0);
        Lon = center_lon;
        return;
    }
    const long double sinphi = s, cosphi = c;
    const long double tanphi = sinphi / cosphi;
    c = esp * cosphi * cosphi;
    const long double cs = c * c;
    const long double t = tanphi * tanphi, ts = t * t;
    const long double cn = 1 - es * sinphi * sinphi;
    const long double n = r_major / std::sqrt(cn);
    const long double r = n * (1 - es) / cn;
    const long double d = x / (n * k0), ds = d * d;
    Lat = phi - (n * tanphi * ds / r) *
                    (0.5L - ds * (1.0L / 24) *
                                (5 + 3 * t + 10 * c - 4 * cs - 9 * esp -
                                 ds * (1.0L / 30) * (61 + 90 * t + 298 * c + 45 * ts - 252 * esp - 3 * cs)));
    long double dlon = d * (1 - ds * (1.0L / 6) * (1 + 2 * t + c -
                                          ds * (1.0L / 20) * (5 - 2 * c + 28 * t - 3 * cs + 8 * esp + 24 * ts))) /
                       cosphi;
    CheckResult(Lat, dlon);
    // The two series are inverse to each other only up to their truncation (a few tenths of
    // a millimetre three degrees from the central meridian, centimetres at six): Newton
    // steps against the forward series make the inverse exact, so that points survive any
    // number of round trips. The Jacobian is that of a conformal map with the first-order
    // convergence; its small error only slows the steps down. Within 1.5 degrees of longitude
    // from the central meridian the truncation stays below 1e-10 degrees at any latitude and
    // no step is needed.
    const int steps = std::fabs(dlon) > 0.026L ? 4 : 0;
    for (int i = 0; i < steps; ++i) {
        long double fx, fy, s1, cphi;
        SeriesForward(Lat, dlon, fx, fy, s1, cphi);
        const long double rx = x - fx, ry = y - fy;
        const long double w = 1 - es * s1 * s1;
        const long double nn = r_major / std::sqrt(w), rho = nn * (1 - es) / w;
        const long double al = cphi * dlon;
        const long double k = k0 * (1 + al * al * 0.5L * (1 + esp * cphi * cphi));
        const long double gamma = dlon * s1;
        long double sg, cg;
        if (std::fabs(gamma) < 0.1L) {
            // Close enough for a Jacobian: the step's own error is what matters.
            const long double g2 = gamma * gamma;
            sg = gamma * (1 - g2 / 6);
            cg = 1 - g2 / 2;
        } else {
            SinCos(gamma, sg, cg);
        }
        const long double dphi = (-sg * rx + cg * ry) / (k * rho);
        if (cphi < 1e-12L) break;
        const long double dlam = (cg * rx + sg * ry) / (k * nn * cphi);
        Lat += dphi;
        dlon += dlam;
        if (std::fabs(dphi) < 1e-10L && std::fabs(dlam * cphi) < 1e-10L) break;
        if (i == 3) throw Exception("Projection error: Point outside the projection's domain");
    }
    Lon = AdjustLon(center_lon + dlon);
    CheckResult(Lat, Lon);
}

// --- UTM -------------------------------------------------------------------------------------

void TUTMProjection::SetDefaults() {
    TTMProjection::SetDefaults();
    scale_factor = 0.9996L;
    zone = 31;
}

void TUTMProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Central meridian (Lon)|CenterLon");
    Strings.Add("Origin latitude|OriginLat");
    Strings.Add("UTM Zone|UTMZone");
}

void TUTMProjection::SetUTMZone(int32_t Value) {
    zone = Value;
    if (zone == 0) zone = 1;
    if (zone > 60) zone = 60;
    if (zone < -60) zone = -60;
    center_lon = (6 * std::abs(zone) - 183) * DegToRadL;
    false_easting = 500000;
    false_northing = zone < 0 ? 10000000 : 0;
    ParameterChanged();
}

void TUTMProjection::SetCenterLon(long double Value) {
    TTMProjection::SetCenterLon(Value);
    zone = static_cast<int32_t>(std::trunc((Value + 180) / 6 + 1));
    if (origin_lat < 0) zone = -zone;
}

void TUTMProjection::SetOriginLat(long double Value) {
    TTMProjection::SetOriginLat(Value);
    // A southern origin makes a southern zone, however often it is set.
    if (Value < 0) zone = -std::abs(zone);
}

// --- Miller ----------------------------------------------------------------------------------

void TMillerCylindricalProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Central meridian (Lon)|CenterLon");
    Strings.Add("False easting (@)|FalseEasting");
    Strings.Add("False northing (@)|FalseNorthing");
    Strings.Add("Project origin longitude|ProjOrigLon");
    Strings.Add("Project origin latitude|ProjOrigLat");
}

void TMillerCylindricalProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    BeginForward(Lat, Lon);
    const long double x = radius * (Lon - center_lon);
    const long double y = 1.25L * radius * std::log(std::tan(PiL / 4 + Lat / 2.5L));
    ToMap(x, y, X, Y);
}

void TMillerCylindricalProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    long double x, y;
    BeginInverse(X, Y, x, y);
    Lat = 2.5L * (std::atan(std::exp(y / (1.25L * radius))) - PiL / 4);
    Lon = x / radius + center_lon;
    CheckResult(Lat, Lon);
}

}  // namespace tarvik
