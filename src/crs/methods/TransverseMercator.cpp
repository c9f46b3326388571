// The transverse Mercator method on the spheroid (power series in the longitude offset times
// the cosine of the latitude), and UTM, its zoned form.
#include "crs/CylindricalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

namespace crs_cylindrical {

[[noreturn]] void Infinity() { throw Exception("Projection error: Point projects into infinity"); }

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
    TSeriesPoint<F> p;
    SeriesAt<false>(Lat, dlon, sinphi, cosphi, p);
    x = p.x;
    y = p.y;
}

template <bool Derivatives, typename F>
void TTMProjection::SeriesAt(F Lat, F dlon, F sinphi, F cosphi, TSeriesPoint<F>& p) const {
    // The series describes the half of the globe around the central meridian only.
    if (std::fabs(dlon) > static_cast<F>(HalfPiL)) OutsideDomain();
    const F k0 = PathConst<F>(scale_factor, dbl.k0), a = PathConst<F>(r_major, dbl.a);
    const F ep = PathConst<F>(esp, dbl.ep), e2 = PathConst<F>(es, dbl.es);
    const F al = cosphi * dlon, als = al * al;
    const F c = ep * cosphi * cosphi;
    const F tq = sinphi / cosphi, t = tq * tq;
    const F w = 1 - e2 * sinphi * sinphi;
    p.n = a / std::sqrt(w);
    const F ml = a * arc.Arc(Lat, sinphi, cosphi);
    const F x5 = 5 - 18 * t + t * t + 72 * c - 58 * ep;
    const F xs = 1 + als * (F(1) / 6) * (1 - t + c + als * (F(1) / 20) * x5);
    const F y4 = 5 - t + 9 * c + 4 * c * c;
    const F y6 = 61 - 58 * t + t * t + 600 * c - 330 * ep;
    const F ys = F(0.5) + als * (F(1) / 24) * (y4 + als * (F(1) / 30) * y6);
    p.x = k0 * p.n * al * xs;
    p.y = k0 * (ml - PathConst<F>(ml0, dbl.ml0) + p.n * tq * als * ys);
    if constexpr (Derivatives) {
        // By the longitude offset only al moves (as cos(phi)).
        p.x_lon = k0 * p.n * cosphi * (1 + als * (F(0.5) * (1 - t + c) + als * (F(1) / 24) * x5));
        p.y_lon = k0 * p.n * tq * 2 * cosphi * al *
                  (F(0.5) + als * ((F(1) / 12) * y4 + als * (F(1) / 240) * y6));
        // By the latitude: n, al, t, c and the arc move; the quotients' derivatives in terms
        // of tan(phi), which stay finite wherever the series itself is.
        const F dn = p.n * e2 * sinphi * cosphi / w;
        const F dals = -2 * als * tq;
        const F dt = 2 * tq * (1 + t);
        const F dc = -2 * c * tq;
        const F dx5 = dt * (2 * t - 18) + 72 * dc;
        const F dy4 = 9 * dc + 8 * c * dc - dt;
        const F dy6 = dt * (2 * t - 58) + 600 * dc;
        const F dxs = dals * (F(1) / 6) * (1 - t + c + als * (F(1) / 10) * x5) +
                      als * (F(1) / 6) * (dc - dt + als * (F(1) / 20) * dx5);
        const F dys = dals * (F(1) / 24) * (y4 + als * (F(1) / 15) * y6) +
                      als * (F(1) / 24) * (dy4 + als * (F(1) / 30) * dy6);
        p.x_lat = k0 * ((dn * al - p.n * sinphi * dlon) * xs + p.n * al * dxs);
        p.y_lat = k0 * (a * arc.Slope(sinphi, cosphi) + (dn * tq + p.n * (1 + t)) * als * ys +
                        p.n * tq * (dals * ys + als * dys));
    }
}

// Newton's steps on both coordinates of the series, each step cut back (by halves) until it
// brings the series closer to x and y, the point kept on the series' half of the globe: the
// latitude short of the poles, where the series loses the longitude, and the offset within a
// quarter turn. The series folds nowhere on that half (its Jacobian keeps its sign), so the
// point found is the only one; coordinates beyond the half's image end at its edge with the
// series still apart from them, and are refused.
template <typename F>
bool TTMProjection::SolveSeries(F x, F y, F& Lat, F& dlon) const {
    const F halfPi = static_cast<F>(HalfPiL);
    const F latLimit = halfPi * (1 - F(1e-15L));
    const auto keep = [&](F& phi, F& lam) {
        phi = phi > latLimit ? latLimit : (phi < -latLimit ? -latLimit : phi);
        lam = lam > halfPi ? halfPi : (lam < -halfPi ? -halfPi : lam);
    };
    if (!std::isfinite(Lat) || !std::isfinite(dlon)) return false;
    keep(Lat, dlon);
    // A step below 1e-14 radian (0.06 micrometres on the ground) ends the steps: they close
    // in quadratically, so the point is then exact in the path's precision. The coordinates
    // must then agree within 1e-12 of the semi-major axis (6 micrometres on the earth).
    const F tolerance = PathConst<F>(r_major, dbl.a) * F(1e-12L);
    const F tolerance2 = tolerance * tolerance;
    F s, c;
    SinCos(Lat, s, c);
    TSeriesPoint<F> p, q;
    SeriesAt<true>(Lat, dlon, s, c, p);
    F rx = x - p.x, ry = y - p.y, r2 = rx * rx + ry * ry;
    for (int i = 0; i < 40; ++i) {
        const F det = p.x_lat * p.y_lon - p.x_lon * p.y_lat;
        if (!std::isfinite(det) || det == 0) break;
        const F dphi = (p.y_lon * rx - p.x_lon * ry) / det;
        const F dlam = (p.x_lat * ry - p.y_lat * rx) / det;
        if (std::fabs(dphi) <= F(1e-14L) && std::fabs(dlam * c) <= F(1e-14L)) {
            F phi = Lat + dphi, lam = dlon + dlam;
            keep(phi, lam);
            Lat = phi;
            dlon = lam;
            break;
        }
        // Once the coordinates agree the whole step is taken: the rounding of the series
        // could make a cut-back step look no better.
        F t = 1, phi = Lat, lam = dlon, nr2 = r2;
        for (;;) {
            phi = Lat + t * dphi;
            lam = dlon + t * dlam;
            keep(phi, lam);
            SinCos(phi, s, c);
            SeriesAt<true>(phi, lam, s, c, q);
            nr2 = (x - q.x) * (x - q.x) + (y - q.y) * (y - q.y);
            if (nr2 < r2 || r2 <= tolerance2) break;
            t /= 2;
            // No step brings the series closer: as close as it comes.
            if (t < F(1e-12L)) return false;
        }
        const bool small = std::fabs(phi - Lat) <= F(1e-14L) && std::fabs((lam - dlon) * c) <= F(1e-14L);
        Lat = phi;
        dlon = lam;
        p = q;
        rx = x - p.x;
        ry = y - p.y;
        r2 = nr2;
        if (small) break;
    }
    return r2 <= tolerance2;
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
    const F lon0 = PathConst<F>(center_lon, dbl.lon0), halfPi = static_cast<F>(HalfPiL);
    if (ind != 0) {
        const F k0 = PathConst<F>(scale_factor, dbl.k0), a = PathConst<F>(r_major, dbl.a);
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
    // Far from the central meridian the series' own inverse is no answer (below): Newton's
    // steps on the forward series find the point, started from the sphere's exact inverse on
    // a sphere of the semi-major axis, which is near enough anywhere on the series' half of
    // the globe.
    const auto sphereStart = [&](F& lat, F& dl) {
        const F g = std::sinh(x * PathConst<F>(inv_ak0, dbl.inv_ak0)), h = std::cos(con);
        lat = std::atan2(std::fabs(std::sin(con)), std::sqrt(g * g + h * h));
        if (con < 0) lat = -lat;
        dl = std::atan2(g, h);
    };
    if (!(std::fabs(phi) < halfPi)) {
        // Beyond the pole's northing. Off the central meridian the series reaches there too
        // (its parallels near the pole bulge past the pole's northing from about fifty
        // degrees off the central meridian, all of them from about eighty); elsewhere the
        // answer is the pole on the central meridian.
        F lat, dl;
        if (x != 0) {
            sphereStart(lat, dl);
            if (SolveSeries(x, y, lat, dl)) {
                Lat = lat;
                Lon = AdjustLon(lon0 + dl);
                return;
            }
        }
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
    // Within three degrees of the central meridian (and a little, for a zone's edge) the
    // series alone stays near 1e-11 degrees of the forward's point at any latitude. Beyond,
    // the two series part by more (1e-10 degrees at four degrees, 3e-9 at six, and without
    // bound further out, where the series can return any longitude, a small one included):
    // its first-order offset d sec(phi) decides as well. For a point within three degrees
    // that is at most 1e-3 above the offset itself; for one far out near a pole, where
    // small eastings span wide offsets, it is what tells.
    if (std::fabs(dlon) <= F(0.0525L) && std::fabs(d * secphi) <= F(0.0526L)) {
        // CheckResult's test, in the path's own precision (a call through extended values
        // costs as much as a division here).
        if (!std::isfinite(Lat) || !std::isfinite(dlon) || std::fabs(Lat) > halfPi + F(1e-12L))
            OutsideDomain();
        Lon = AdjustLon(lon0 + dlon);
        return;
    }
    // Newton's steps on the forward series make the inverse exact out to a quarter turn from
    // the central meridian, so that every point the forward made comes back, and survives any
    // number of round trips. They start from the series' answer while it is near (within
    // twenty degrees: one or two steps), else from the sphere's.
    if (!(std::isfinite(Lat) && std::isfinite(dlon) && std::fabs(Lat) < halfPi && std::fabs(dlon) < F(0.35L)))
        sphereStart(Lat, dlon);
    if (!SolveSeries(x, y, Lat, dlon)) OutsideDomain();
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
