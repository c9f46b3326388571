// The transverse Mercator method on the spheroid (power series in the longitude offset times
// the cosine of the latitude), and UTM, its zoned form.
#include "crs/CylindricalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

namespace crs_cylindrical {

[[noreturn]] void Infinity() { throw Exception("Projection error: Point projects into infinity"); }

// Turns the sine and cosine of an angle by a small angle d (below 0.01; a larger one is taken
// directly from the angle itself), by the short series of sin(d) and cos(d): the inverse's
// latitude moves by such small steps, and a full sine and cosine costs more than the series.
template <typename F>
inline void TMTurnSinCos(F angle, F d, F& s, F& c) {
    if (!(std::fabs(d) < F(0.01))) {
        SinCos(angle, s, c);
        return;
    }
    const F d2 = d * d;
    const F sd = d * (1 - d2 / 6 * (1 - d2 / 20 * (1 - d2 / 42)));
    const F cd = 1 - d2 / 2 * (1 - d2 / 12 * (1 - d2 / 30 * (1 - d2 / 56)));
    const F ns = s * cd + c * sd;
    c = c * cd - s * sd;
    s = ns;
}

}  // namespace crs_cylindrical

TARVIK_REGISTER_CLASS(TTMProjection, TCylindricalProjection) {
    c.Factory(&ConstructProjection<TTMProjection>);
    c.Property("ScaleFactor", &TTMProjection::ScaleFactor, &TTMProjection::SetScaleFactor);
}
TARVIK_REGISTER_CLASS(TUTMProjection, TTMProjection) {
    c.Factory(&ConstructProjection<TUTMProjection>);
    c.Property("UTMZone", &TUTMProjection::UTMZone, &TUTMProjection::SetUTMZone).NoDefault();
}

// --- Transverse Mercator ---------------------------------------------------------------------

void TTMProjection::SetDefaults() {
    TCylindricalProjection::SetDefaults();
    scale_factor = 1;
}

void TTMProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    AddNaturalOriginScaleParameterNames(Strings);
}

void TTMProjection::Initialize() {
    TCylindricalProjection::Initialize();
    arc.Init(es);
    ml0 = r_major * arc.Arc(origin_lat);
    esp = es / (1 - es);
    inv_one_es = 1 / (1 - es);
    ml0_a = arc.Arc(origin_lat);
    inv_ak0 = 1 / (r_major * scale_factor);
    ind = es < 1e-5L ? 1 : 0;
    slope_u1 = 2 * arc.e1 / arc.e0;
    slope_u2 = 4 * arc.e2 / arc.e0;
    slope_u3 = 6 * arc.e3 / arc.e0;
    dbl = {static_cast<double>(scale_factor), static_cast<double>(r_major),
           static_cast<double>(esp),          static_cast<double>(es),
           static_cast<double>(ml0),          static_cast<double>(center_lon),
           static_cast<double>(origin_lat), static_cast<double>(inv_one_es),
           static_cast<double>(ml0_a),      static_cast<double>(inv_ak0),
           static_cast<double>(slope_u1),   static_cast<double>(slope_u2),
           static_cast<double>(slope_u3)};
}

template <typename F>
void TTMProjection::SeriesForward(F Lat, F dlon, F& x, F& y, F& sinphi, F& cosphi) const {
    SinCos(Lat, sinphi, cosphi);
    F n;
    SeriesForwardAt(Lat, dlon, sinphi, cosphi, x, y, n);
}

template <typename F>
void TTMProjection::SeriesForwardAt(F Lat, F dlon, F sinphi, F cosphi, F& x, F& y, F& n) const {
    // The series describes the half of the globe around the central meridian only.
    if (std::fabs(dlon) > static_cast<F>(HalfPiL)) OutsideDomain();
    const F k0 = PathConst<F>(scale_factor, dbl.k0), a = PathConst<F>(r_major, dbl.a);
    const F ep = PathConst<F>(esp, dbl.ep), e2 = PathConst<F>(es, dbl.es);
    const F al = cosphi * dlon, als = al * al;
    const F c = ep * cosphi * cosphi;
    const F tq = sinphi / cosphi, t = tq * tq;
    n = a / std::sqrt(1 - e2 * sinphi * sinphi);
    const F ml = a * arc.Arc(Lat, sinphi, cosphi);
    x = k0 * n * al *
        (1 + als * (F(1) / 6) * (1 - t + c + als * (F(1) / 20) * (5 - 18 * t + t * t + 72 * c - 58 * ep)));
    y = k0 * (ml - PathConst<F>(ml0, dbl.ml0) +
              n * tq * als *
                  (F(0.5) + als * (F(1) / 24) *
                                (5 - t + 9 * c + 4 * c * c +
                                 als * (F(1) / 30) * (61 - 58 * t + t * t + 600 * c - 330 * ep))));
}

template <typename F>
void TTMProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F dlon = AdjustLon(lon - PathConst<F>(center_lon, dbl.lon0));
    const F a = PathConst<F>(r_major, dbl.a), k0 = PathConst<F>(scale_factor, dbl.k0);
    if (ind != 0) {
        const F cosphi = std::cos(lat);
        const F b = cosphi * std::sin(dlon);
        if (std::fabs(std::fabs(b) - 1) < F(1e-8L)) crs_cylindrical::Infinity();
        x = F(0.5) * a * k0 * std::log((1 + b) / (1 - b));
        // The angle whose cosine is cos(phi)cos(dlon)/sqrt(1 - b^2), signed like phi, taken
        // through its tangent so that it keeps its precision near the equator.
        const F c = std::atan2(std::sin(lat), cosphi * std::cos(dlon));
        y = a * k0 * (c - PathConst<F>(origin_lat, dbl.lat0));
    } else {
        F s, c;
        SeriesForward(lat, dlon, x, y, s, c);
    }
}

template <typename F>
void TTMProjection::Inverse(F x, F y, F& Lat, F& Lon) const {
    const F k0 = PathConst<F>(scale_factor, dbl.k0), a = PathConst<F>(r_major, dbl.a);
    const F lon0 = PathConst<F>(center_lon, dbl.lon0), halfPi = static_cast<F>(HalfPiL);
    if (ind != 0) {
        const F f = std::exp(x / (a * k0));
        const F g = (f - 1 / f) / 2;
        const F temp = PathConst<F>(origin_lat, dbl.lat0) + y / (a * k0);
        const F h = std::cos(temp);
        // arcsin(sqrt((1 - h^2) / (1 + g^2))) through its tangent, exact near the equator
        // and the poles alike.
        Lat = std::atan2(std::fabs(std::sin(temp)), std::sqrt(g * g + h * h));
        if (temp < 0) Lat = -Lat;
        Lon = (g == 0 && h == 0) ? lon0 : AdjustLon(std::atan2(g, h) + lon0);
        return;
    }
    const F es2 = PathConst<F>(es, dbl.es), ep = PathConst<F>(esp, dbl.ep);
    // Each point is one long chain of dependent steps, in which a division costs as much as
    // a dozen products: reciprocals are taken at set-up or beside the chain where they can.
    const F con = PathConst<F>(ml0_a, dbl.ml0_a) + y * PathConst<F>(inv_ak0, dbl.inv_ak0);
    // The footpoint latitude: started from the rectifying-latitude series (within about
    // 1e-11), then Newton's steps on the meridian arc; the convergence test of the passes
    // stays the failure condition.
    F s, c;
    F phi = arc.Footpoint(con, s, c);
    F delta = 0;
    for (int i = 0; i < 7; ++i) {
        if (i > 0) SinCos(phi, s, c);
        // The arc's slope is e0 (1 - u) with u below 0.005: its reciprocal by 1 + u + u^2 is
        // within 2e-7, far inside what a step of 1e-11 needs, and costs no division.
        const F s2 = 2 * s * c, c2 = 1 - 2 * s * s;
        const F s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
        const F s6 = s4 * c2 + c4 * s2, c6 = c4 * c2 - s4 * s2;
        const F u = PathConst<F>(slope_u1, dbl.slope_u1) * c2 -
                    PathConst<F>(slope_u2, dbl.slope_u2) * c4 +
                    PathConst<F>(slope_u3, dbl.slope_u3) * c6;
        const F slope = PathConst<F>(arc.inv_e0, arc.dbl.inv_e0) * (1 + u * (1 + u));
        const F m = PathConst<F>(arc.e0, arc.dbl.e0) * phi - PathConst<F>(arc.e1, arc.dbl.e1) * s2 +
                    PathConst<F>(arc.e2, arc.dbl.e2) * s4 - PathConst<F>(arc.e3, arc.dbl.e3) * s6;
        delta = (con - m) * slope;
        phi += delta;
        // The sine and cosine follow the small step to second order.
        const F ns = s + c * delta;
        c -= s * delta;
        s = ns;
        // A step this small leaves an error of its square (times the arc's curvature, 0.01).
        if (std::fabs(delta) <= F(1e-7L)) break;
    }
    if (!(std::fabs(delta) <= F(1e-8L))) throw Exception("Projection error: Latitude failed to converge");
    if (!(std::fabs(phi) < halfPi)) {
        Lat = y > 0 ? halfPi : (y < 0 ? -halfPi : 0);
        Lon = lon0;
        return;
    }
    const F sinphi = s, cosphi = c;
    const F secphi = 1 / cosphi;
    const F tanphi = sinphi * secphi;
    c = ep * cosphi * cosphi;
    const F cs = c * c;
    const F t = tanphi * tanphi, ts = t * t;
    const F cn = 1 - es2 * sinphi * sinphi;
    const F rcn = std::sqrt(cn);
    const F d = x * rcn * PathConst<F>(inv_ak0, dbl.inv_ak0), ds = d * d;
    // The series is the textbook one with what reverting this system's own forward
    // series (truncated at the sixth power of the longitude offset) adds to it, to the second
    // order in e^2: -90 c t^2 in the latitude's sixth-order term, +10 c^2 - 60 t c^2 in
    // place of -3 c^2 in the longitude's fifth-order term, and the terms in d^8 and d^7. The
    // spheroid's share left out is below 1e-14 radian at three degrees from the central
    // meridian. Without them the two series part by a few 1e-9 degrees at the edge of a UTM
    // zone; with them by about 1e-11. Innermost terms first.
    const F lat8 = F(0.25) * (163 + t * (311 + t * (229 + 113 * t))) -
                   F(0.125) * c * (t * (2257 + t * (1760 + 405 * t)) - 1426);
    const F lat6 = 61 + 90 * t + 298 * c + 45 * ts - 252 * ep - 3 * cs - 90 * c * ts - ds * lat8;
    const F lat4 = 5 + 3 * t + 10 * c - 4 * cs - 9 * ep - ds * (F(1) / 30) * lat6;
    // n / r, with r the meridian radius n (1 - e^2) / cn.
    Lat = phi - (tanphi * cn * PathConst<F>(inv_one_es, dbl.inv_one_es) * ds) *
                    (F(0.5) - ds * (F(1) / 24) * lat4);
    const F lon7 = (F(1) / 6) * (t * (163 + t * (163 + 103 * t)) - c * (32 + t * (205 * t - 534)));
    const F lon5 = 5 - 2 * c + 28 * t + 10 * cs + 8 * ep + 24 * ts - 60 * t * cs - ds * lon7;
    const F lon3 = 1 + 2 * t + c - ds * (F(1) / 20) * lon5;
    F dlon = d * (1 - ds * (F(1) / 6) * lon3) * secphi;
    // CheckResult's test, in the path's own precision (a call through extended values costs
    // as much as a division here).
    if (!std::isfinite(Lat) || !std::isfinite(dlon) || std::fabs(Lat) > halfPi + F(1e-12L))
        OutsideDomain();
    // Beyond a UTM zone's half width the two series part by more (1e-10 degrees at four
    // degrees from the central meridian, 3e-9 at six): Newton steps against the forward
    // series make the inverse exact there, so that points survive any number of round trips.
    // The Jacobian is that of a conformal map with the first-order convergence; its small
    // error only slows the steps down. Within three degrees (and a little, for the zone's
    // edge) the series alone stays near 1e-11 degrees at any latitude and no step is taken.
    // The plane offset decides as well: far beyond its range the series can return any
    // longitude, a small one included, and only the steps tell a true answer from a wrong one.
    const int steps = std::fabs(dlon) > F(0.0525L) || std::fabs(d) > F(0.0525L) ? 4 : 0;
    // The latitude's sine and cosine follow it from the footpoint's by its small moves.
    F s1 = sinphi, cphi = cosphi;
    if (steps > 0) crs_cylindrical::TMTurnSinCos(Lat, Lat - phi, s1, cphi);
    for (int i = 0; i < steps; ++i) {
        // The forward series at (Lat, dlon) as SeriesForwardAt has it, with its three
        // quotients (tan phi, the prime vertical radius n = a / sqrt(w) and the step's scale)
        // taken from one division.
        if (std::fabs(dlon) > halfPi) OutsideDomain();
        if (cphi < F(1e-12L)) break;
        const F w = 1 - es2 * s1 * s1;
        const F rw = std::sqrt(w);
        const F ic = 1 / (cphi * rw);
        const F al = cphi * dlon, als = al * al;
        const F cc = ep * cphi * cphi;
        const F tq = s1 * (ic * rw), t1 = tq * tq;
        const F nn = a * (ic * cphi);
        const F ml = a * arc.Arc(Lat, s1, cphi);
        const F x5 = 5 - 18 * t1 + t1 * t1 + 72 * cc - 58 * ep;
        const F fx = k0 * nn * al * (1 + als * (F(1) / 6) * (1 - t1 + cc + als * (F(1) / 20) * x5));
        const F y6 = 61 - 58 * t1 + t1 * t1 + 600 * cc - 330 * ep;
        const F y4 = 5 - t1 + 9 * cc + 4 * cc * cc + als * (F(1) / 30) * y6;
        const F fy = k0 * (ml - PathConst<F>(ml0, dbl.ml0) +
                           nn * tq * als * (F(0.5) + als * (F(1) / 24) * y4));
        const F rx = x - fx, ry = y - fy;
        // The inverse of the point scale k0 (1 + h) by 1 - h: the Jacobian is no closer.
        const F h = als * F(0.5) * (1 + cc);
        const F gamma = dlon * s1;
        F sg, cg;
        if (std::fabs(gamma) < F(0.1)) {
            // Close enough for a Jacobian: the step's own error is what matters.
            const F g2 = gamma * gamma;
            sg = gamma * (1 - g2 / 6);
            cg = 1 - g2 / 2;
        } else {
            SinCos(gamma, sg, cg);
        }
        // n is a / sqrt(w) and the meridian radius n (1 - e^2) / w.
        const F q = w * ic * PathConst<F>(inv_ak0, dbl.inv_ak0) * (1 - h);
        const F dphi =
            (-sg * rx + cg * ry) * q * cphi * w * PathConst<F>(inv_one_es, dbl.inv_one_es);
        const F dlam = (cg * rx + sg * ry) * q;
        Lat += dphi;
        dlon += dlam;
        // The Jacobian is off by less than the square of the longitude offset (3e-3 of the
        // step at three degrees): a step that small times it leaves below 1e-11.
        const F scale = als > F(1e-6L) ? als : F(1e-6L);
        if (std::fabs(dphi) * scale < F(1e-11L) && std::fabs(dlam * cphi) * scale < F(1e-11L)) break;
        if (i == 3) OutsideDomain();
        crs_cylindrical::TMTurnSinCos(Lat, dphi, s1, cphi);
    }
    Lon = AdjustLon(lon0 + dlon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TTMProjection)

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

}  // namespace tarvik
