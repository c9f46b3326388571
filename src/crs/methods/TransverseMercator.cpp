// The transverse Mercator method and UTM, its zoned form.
//
// On the spheroid (Krueger's series, as Karney's "Transverse Mercator with an accuracy of a
// few nanometers" and Poder and Engsager give them): the latitude becomes the conformal
// latitude (and back) by its series in n, the conformal sphere is projected by the spherical
// transverse Mercator to zeta' = xi' + i eta', and the series zeta = zeta' + sum alpha_j
// sin(2 j zeta') carries it to the plane, x = k0 A eta and y = k0 A xi less the origin's
// northing. Back, the series in beta_j gives zeta' again; far from the central meridian,
// where the two truncated series part (a tenth of a millimetre at an easting of 1.5 k0 A,
// kilometres at the edge), Newton's steps on the forward series finish it, so that every
// point comes back to itself.
//
// What must stay true:
// 1. The domain is the half of the globe within a quarter turn of the central meridian whose
//    |eta| stays within EtaLimit and |eta'| within 3; its image is the rectangle |xi| <= pi/2,
//    |eta| <= EtaLimit. The inverse refuses exactly the plane points outside that rectangle,
//    with the one error of points outside the domain.
// 2. Going out from the central meridian along any xi', the forward series leaves |eta| <=
//    EtaLimit by eta' = 2.71 and, truncated, folds back into it only beyond eta' = 3.2 (near
//    the equator's point a quarter turn off, where it means nothing): the bound 3 on eta'
//    keeps that second sheet out. On the domain the series' derivative stays above 0.86 in
//    modulus, so Newton's steps from the beta series' point find the one answer.
// 3. The meridian xi' = pi/2 (a quarter turn off) maps to xi = pi/2, the pole's northing.
#include "crs/CylindricalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

namespace {

// zeta + sum c[k] sin(2 (k + 1) zeta) for zeta = xi + i eta, by Clenshaw's recurrence on the
// complex 2 cos(2 zeta); with Derivative also its derivative 1 + sum 2 (k + 1) c[k] cos(2 (k +
// 1) zeta). s2, c2 are the sine and cosine of 2 xi, sh2, ch2 the hyperbolic ones of 2 eta.
template <typename F>
struct TKruegerSum {
    F xi = 0, eta = 0;
    F dre = 1, dim = 0;
};

template <bool Derivative, typename F>
[[gnu::always_inline]] inline TKruegerSum<F> KruegerSum(const F* c, F xi, F eta, F s2, F c2, F sh2, F ch2) {
    const F wr = 2 * c2 * ch2, wi = -2 * s2 * sh2;
    F yr1 = 0, yi1 = 0, yr2 = 0, yi2 = 0;
    F zr1 = 0, zi1 = 0, zr2 = 0, zi2 = 0;
    for (int k = 5; k >= 0; --k) {
        const F yr = c[k] + (wr * yr1 - wi * yi1) - yr2;
        const F yi = (wr * yi1 + wi * yr1) - yi2;
        yr2 = yr1, yi2 = yi1, yr1 = yr, yi1 = yi;
        if constexpr (Derivative) {
            const F zr = 2 * (k + 1) * c[k] + (wr * zr1 - wi * zi1) - zr2;
            const F zi = (wr * zi1 + wi * zr1) - zi2;
            zr2 = zr1, zi2 = zi1, zr1 = zr, zi1 = zi;
        }
    }
    // sin(2 zeta) = s2 ch2 + i c2 sh2; cos(2 zeta) = c2 ch2 - i s2 sh2.
    const F sr = s2 * ch2, si = c2 * sh2;
    TKruegerSum<F> r;
    r.xi = xi + (yr1 * sr - yi1 * si);
    r.eta = eta + (yr1 * si + yi1 * sr);
    if constexpr (Derivative) {
        const F cr = c2 * ch2, ci = -s2 * sh2;
        r.dre = 1 + (zr1 * cr - zi1 * ci) - zr2;
        r.dim = (zr1 * ci + zi1 * cr) - zi2;
    }
    return r;
}

template <bool Derivative, typename F>
[[gnu::always_inline]] inline TKruegerSum<F> KruegerSum(const F* c, F xi, F eta) {
    F s2, c2;
    SinCos(2 * xi, s2, c2);
    // Both hyperbolic functions from one exponential: sh2 loses its relative precision near
    // the central meridian, but there it is multiplied by coefficients below 1e-3 and added
    // to eta, whose absolute precision is all that counts.
    const F t = std::exp(2 * eta), it = 1 / t;
    return KruegerSum<Derivative>(c, xi, eta, s2, c2, (t - it) / 2, (t + it) / 2);
}

// Krueger's coefficients in the third flattening n, to n^6: alpha_j from the conformal sphere to
// the plane, -beta_j back.
void KruegerCoefficients(long double n, long double (&alpha)[6], long double (&beta)[6]) {
    const long double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
    alpha[0] = n / 2 - 2 * n2 / 3 + 5 * n3 / 16 + 41 * n4 / 180 - 127 * n5 / 288 + 7891 * n6 / 37800;
    alpha[1] = 13 * n2 / 48 - 3 * n3 / 5 + 557 * n4 / 1440 + 281 * n5 / 630 - 1983433 * n6 / 1935360;
    alpha[2] = 61 * n3 / 240 - 103 * n4 / 140 + 15061 * n5 / 26880 + 167603 * n6 / 181440;
    alpha[3] = 49561 * n4 / 161280 - 179 * n5 / 168 + 6601661 * n6 / 7257600;
    alpha[4] = 34729 * n5 / 80640 - 3418889 * n6 / 1995840;
    alpha[5] = 212378941 * n6 / 319334400;
    beta[0] = n / 2 - 2 * n2 / 3 + 37 * n3 / 96 - n4 / 360 - 81 * n5 / 512 + 96199 * n6 / 604800;
    beta[1] = n2 / 48 + n3 / 15 - 437 * n4 / 1440 + 46 * n5 / 105 - 1118711 * n6 / 3870720;
    beta[2] = 17 * n3 / 480 - 37 * n4 / 840 - 209 * n5 / 4480 + 5569 * n6 / 90720;
    beta[3] = 4397 * n4 / 161280 - 11 * n5 / 504 - 830251 * n6 / 7257600;
    beta[4] = 4583 * n5 / 161280 - 108847 * n6 / 3991680;
    beta[5] = 20648693 * n6 / 638668800;
    // The way back subtracts its sum: kept negated, both ways are one sum.
    for (long double& b : beta) b = -b;
}

// Sum c[k] sin(2 (k + 1) phi) from the sine and cosine of 2 phi, by Clenshaw's recurrence.
template <typename F>
[[gnu::always_inline]] inline F SineSeries(const F* c, F s2, F c2) {
    F b1 = 0, b2 = 0;
    for (int k = 5; k >= 0; --k) {
        const F b = c[k] + 2 * c2 * b1 - b2;
        b2 = b1;
        b1 = b;
    }
    return b1 * s2;
}

// The conformal latitude of a latitude phi and back, as phi + the sine series of these
// coefficients, in n to n^6 (their truncation is below 1e-17 radian on any earth spheroid).
void ConformalLatitudeCoefficients(long double n, long double (&c)[6]) {
    const long double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
    c[0] = -2 * n + 2 * n2 / 3 + 4 * n3 / 3 - 82 * n4 / 45 + 32 * n5 / 45 + 4642 * n6 / 4725;
    c[1] = 5 * n2 / 3 - 16 * n3 / 15 - 13 * n4 / 9 + 904 * n5 / 315 - 1522 * n6 / 945;
    c[2] = -26 * n3 / 15 + 34 * n4 / 21 + 8 * n5 / 5 - 12686 * n6 / 2835;
    c[3] = 1237 * n4 / 630 - 12 * n5 / 5 - 24832 * n6 / 14175;
    c[4] = -734 * n5 / 315 + 109598 * n6 / 31185;
    c[5] = 444337 * n6 / 155925;
}

void LatitudeOfConformalCoefficients(long double n, long double (&c)[6]) {
    const long double n2 = n * n, n3 = n2 * n, n4 = n3 * n, n5 = n4 * n, n6 = n5 * n;
    c[0] = 2 * n - 2 * n2 / 3 - 2 * n3 + 116 * n4 / 45 + 26 * n5 / 45 - 2854 * n6 / 675;
    c[1] = 7 * n2 / 3 - 8 * n3 / 5 - 227 * n4 / 45 + 2704 * n5 / 315 + 2323 * n6 / 945;
    c[2] = 56 * n3 / 15 - 136 * n4 / 35 - 1262 * n5 / 105 + 73814 * n6 / 2835;
    c[3] = 4279 * n4 / 630 - 332 * n5 / 35 - 399572 * n6 / 14175;
    c[4] = 4174 * n5 / 315 - 144838 * n6 / 6237;
    c[5] = 601676 * n6 / 22275;
}

}  // namespace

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
    ind = es < 1e-5L ? 1 : 0;
    const long double r = std::sqrt(1 - es), n = (1 - r) / (1 + r), n2 = n * n;
    const long double rectRadius = r_major / (1 + n) * (1 + n2 * (0.25L + n2 * (1.0L / 64 + n2 / 256)));
    KruegerCoefficients(n, alpha, beta);
    ConformalLatitudeCoefficients(n, chi_of_lat);
    LatitudeOfConformalCoefficients(n, lat_of_chi);
    ka = scale_factor * rectRadius;
    inv_ka = 1 / ka;
    // The origin's xi: on the central meridian eta' = 0 and xi' is the conformal latitude.
    long double s, c;
    SinCos(origin_lat, s, c);
    const long double xip = origin_lat + SineSeries(chi_of_lat, 2 * s * c, (c - s) * (c + s));
    long double s2, c2;
    SinCos(2 * xip, s2, c2);
    xi0 = KruegerSum<false>(alpha, xip, 0.0L, s2, c2, 0.0L, 1.0L).xi;
    dbl.k0 = static_cast<double>(scale_factor);
    dbl.a = static_cast<double>(r_major);
    dbl.lon0 = static_cast<double>(center_lon);
    dbl.lat0 = static_cast<double>(origin_lat);
    dbl.ka = static_cast<double>(ka);
    dbl.inv_ka = static_cast<double>(inv_ka);
    dbl.xi0 = static_cast<double>(xi0);
    for (int k = 0; k < 6; ++k) {
        dbl.alpha[k] = static_cast<double>(alpha[k]);
        dbl.beta[k] = static_cast<double>(beta[k]);
        dbl.chi_of_lat[k] = static_cast<double>(chi_of_lat[k]);
        dbl.lat_of_chi[k] = static_cast<double>(lat_of_chi[k]);
    }
}

template <typename F>
void TTMProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F dlon = AdjustLon(lon - PathConst<F>(center_lon, dbl.lon0));
    const F a = PathConst<F>(r_major, dbl.a), k0 = PathConst<F>(scale_factor, dbl.k0);
    const F halfPi = static_cast<F>(HalfPiL);
    if (ind != 0) {
        const F cosphi = std::cos(lat);
        const F b = cosphi * std::sin(dlon);
        if (std::fabs(std::fabs(b) - 1) < F(1e-8L)) crs_cylindrical::Infinity();
        x = F(0.5) * a * k0 * std::log((1 + b) / (1 - b));
        // The angle whose cosine is cos(phi)cos(dlon)/sqrt(1 - b^2), signed like phi, taken
        // through its tangent so that it keeps its precision near the equator.
        const F c = std::atan2(std::sin(lat), cosphi * std::cos(dlon));
        y = a * k0 * (c - PathConst<F>(origin_lat, dbl.lat0));
        return;
    }
    if (std::fabs(dlon) > halfPi) OutsideDomain();
    F s, c, sl, cl;
    SinCos(lat, s, c);
    SinCos(dlon, sl, cl);
    // The spherical transverse Mercator of the conformal latitude chi: xi' and eta' =
    // asinh(q). Both cosines are at least 0 on the domain; a quarter turn or a pole may round
    // below.
    cl = std::max(cl, F(0));
    F sc, cc;
    SinCos(lat + SineSeries(PathCoefficients<F>(chi_of_lat, dbl.chi_of_lat), 2 * s * c, (c - s) * (c + s)), sc, cc);
    cc = std::max(cc, F(0));
    const F v = cc * cl, r2 = sc * sc + v * v;
    const F q = cc * sl / std::sqrt(r2);
    // The sphere's test on the conformal sphere: cos(chi) sin(dlon) within 1e-8 of 1 is
    // (within rounding) the point a quarter turn off on the equator.
    if (!(q * q < F(1 / 2e-8L))) crs_cylindrical::Infinity();
    const F etap = std::asinh(q);
    if (!(std::fabs(etap) <= 3)) OutsideDomain();
    // The double angle of xi' from its sine and cosine (sc and v over their root), and
    // exp(2 eta') = (|q| + sqrt(1 + q^2))^2, inverted for a negative q (whose sum cancels):
    // no further sine or exponential.
    const F g = std::fabs(q) + std::sqrt(1 + q * q), t = q < 0 ? 1 / (g * g) : g * g, it = 1 / t;
    const TKruegerSum<F> z = KruegerSum<false>(PathCoefficients<F>(alpha, dbl.alpha), std::atan2(sc, v), etap,
                                               2 * sc * v / r2, (v - sc) * (v + sc) / r2, (t - it) / 2, (t + it) / 2);
    if (!(std::fabs(z.eta) <= F(EtaLimit))) OutsideDomain();
    const F ka = PathConst<F>(this->ka, dbl.ka);
    x = ka * z.eta;
    y = ka * (z.xi - PathConst<F>(xi0, dbl.xi0));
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
    const F inv_ka = PathConst<F>(this->inv_ka, dbl.inv_ka);
    F xi = y * inv_ka + PathConst<F>(xi0, dbl.xi0);
    const F eta = x * inv_ka;
    // The image of the domain (1 above); a northing past the pole's by rounding only (1e-12
    // of a quarter meridian, 10 micrometres) is the pole's.
    if (!(std::fabs(xi) <= halfPi * (1 + F(1e-12L))) || !(std::fabs(eta) <= F(EtaLimit))) OutsideDomain();
    xi = std::max(-halfPi, std::min(halfPi, xi));
    TKruegerSum<F> p = KruegerSum<false>(PathCoefficients<F>(beta, dbl.beta), xi, eta);
    // The beta series' point is the forward's within 2e-9 m up to |eta| = 0.6 (3800 km).
    if (std::fabs(eta) > F(0.6)) {
        for (int i = 0; i < 8; ++i) {
            const TKruegerSum<F> f = KruegerSum<true>(PathCoefficients<F>(alpha, dbl.alpha), p.xi, p.eta);
            // (xi', eta') -= (f - zeta) / f', complex.
            const F rr = f.xi - xi, ri = f.eta - eta;
            const F den = f.dre * f.dre + f.dim * f.dim;
            const F dxi = (rr * f.dre + ri * f.dim) / den, deta = (ri * f.dre - rr * f.dim) / den;
            p.xi -= dxi;
            p.eta -= deta;
            // The steps close in quadratically (the series' second derivative is below 1
            // there): one below the square root of the precision leaves an error of its square.
            if (std::fabs(dxi) + std::fabs(deta) <= std::sqrt(std::numeric_limits<F>::epsilon()) / 10) break;
        }
    }
    const F xip = std::max(-halfPi, std::min(halfPi, p.xi));
    F sx, cx;
    SinCos(xip, sx, cx);
    cx = std::max(cx, F(0));
    // The conformal latitude chi on the sphere: sin(chi) = sin(xi') / cosh(eta') and cos(chi)
    // = r / cosh(eta'), whose squares add up since sin^2 + cos^2 + sinh^2 = cosh^2.
    const F sh = std::sinh(p.eta), sh2 = sh * sh;
    const F r = std::sqrt(sh2 + cx * cx);
    const F ch2 = 1 + sh2;
    const F s2 = 2 * sx * r / ch2, c2 = (r * r - sx * sx) / ch2;
    Lat = std::atan2(sx, r) + SineSeries(PathCoefficients<F>(lat_of_chi, dbl.lat_of_chi), s2, c2);
    Lon = AdjustLon(lon0 + std::atan2(sh, cx));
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
