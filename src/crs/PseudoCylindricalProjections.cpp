#include "crs/PseudoCylindricalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace crs_pseudo {

// The Mollweide ellipse: x = MollX R dlon cos(theta), y = MollY R sin(theta).
constexpr long double MollX = 0.900316316158L;
constexpr long double MollY = 1.4142135623731L;
// Goode's homolosine: where the sinusoidal and Mollweide lobes meet, and the northing that
// joins them there.
constexpr long double GoodeLat = 0.710987989993L;
constexpr long double GoodeShift = 0.0528035274542L;

// The auxiliary angle of the Mollweide family: theta + sin(theta) = K sin(phi) by Newton's
// steps, half of the result. The pass limit ends the search without error. The steps start
// from the equation's series about the equator (theta = c/2 + c^3/96 + c^5/1920) or about
// the pole (pi - theta = v + v^3/60, v the cube root of 6 (pi - c)), within 1e-3 of the root
// either side of |c| = 2.1: two or three steps instead of five from theta = phi.
template <typename F>
F MollweideAux(F K, F phi, int passes) {
    const F con = K * std::sin(phi), a = std::fabs(con), pi = static_cast<F>(PiL);
    F theta;
    if (a < F(2.1)) {
        const F a2 = a * a;
        theta = a * (F(0.5) + a2 * (F(1) / 96 + a2 * (F(1) / 1920)));
    } else {
        const F v = std::cbrt(6 * (pi - a));
        // Held off the pole itself, where the Newton step's denominator vanishes.
        theta = pi - std::max(v + v * v * v / 60, F(1e-6L));
    }
    theta = std::copysign(theta, con);
    for (int i = 0; i < passes; ++i) {
        F s, c;
        SinCos(theta, s, c);
        const F d = -(theta + s - con) / (1 + c);
        theta += d;
        if (std::fabs(d) < F(1e-8L)) break;
    }
    return theta / 2;
}

// Whether a position lies in the lobe, allowing for the rounding of a position on its edge
// (inverses near the poles magnify a millimetre of northing to 1e-8 radian of longitude).
constexpr long double Edge = 1e-7L;
template <typename Lobes>
bool InLobe(const Lobes& forwardLobe, long double lat, long double lon, int lobe) {
    for (long double dlat : {0.0L, -Edge, Edge})
        for (long double dlon : {0.0L, -Edge, Edge})
            if (forwardLobe(lat + dlat, lon + dlon) == lobe) return true;
    return false;
}

// A longitude offset beyond half a turn lies outside the map's outline. The outline is
// drawn with a margin of 1e-6 of the half turn (20 m on the equator), for points taken from
// a map whose constants are rounded differently.
template <typename F>
void CheckOffset(F dlon) {
    if (!(std::fabs(dlon) <= static_cast<F>(PiL * (1 + 1e-6L))))
        TCenterLonSpheroidProjection::OutsideDomain();
}
}  // namespace crs_pseudo

// The four conversions of the interrupted designs, whose formulas Forward and Inverse (over
// the number type) place the lobes themselves: the map coordinates are the plane's metres
// over the unit factors, without a false origin.
#define TARVIK_LOBED_FORWARD(Class, Name, F)                                              \
    void Class::Name(long double Lat, long double Lon, double& X, double& Y) {            \
        if (!FInitialized) Initialize();                                                  \
        TCenterLonSpheroidProjection::CheckLatLon(Lat, Lon);                              \
        F x, y;                                                                           \
        Forward(static_cast<F>(Lat), static_cast<F>(Lon), x, y);                          \
        X = static_cast<double>(x / static_cast<F>(FXUnitFactor));                        \
        Y = static_cast<double>(y / static_cast<F>(FYUnitFactor));                        \
    }
#define TARVIK_LOBED_INVERSE(Class, Name, F)                                                 \
    void Class::Name(double X, double Y, long double& Lat, long double& Lon) {               \
        if (!FInitialized) Initialize();                                                     \
        TCenterLonSpheroidProjection::CheckXY(X, Y);                                         \
        F lat, lon;                                                                          \
        Inverse(X * static_cast<F>(FXUnitFactor), Y * static_cast<F>(FYUnitFactor), lat, lon); \
        Lat = lat;                                                                           \
        Lon = lon;                                                                           \
    }
#define TARVIK_LOBED_PATHS(Class)                        \
    TARVIK_LOBED_FORWARD(Class, LL2XY, double)           \
    TARVIK_LOBED_FORWARD(Class, LL2XYExtended, long double) \
    TARVIK_LOBED_INVERSE(Class, XY2LL, double)           \
    TARVIK_LOBED_INVERSE(Class, XY2LLExtended, long double)
using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TSinusoidalProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TSinusoidalProjection>);
}
TARVIK_REGISTER_CLASS(TRobinsonProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TRobinsonProjection>);
}
TARVIK_REGISTER_CLASS(TMollweideProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TMollweideProjection>);
}
TARVIK_REGISTER_CLASS(TInterruptedMollweideProjection, TMollweideProjection) {
    c.Factory(&ConstructProjection<TInterruptedMollweideProjection>);
}
TARVIK_REGISTER_CLASS(TGoodeHomolosineProjection, TSpheroidProjection) {
    c.Factory(&ConstructProjection<TGoodeHomolosineProjection>);
}
TARVIK_REGISTER_CLASS(TVanDerGrintenProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TVanDerGrintenProjection>);
}
TARVIK_REGISTER_CLASS(TWagnerIVProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TWagnerIVProjection>);
}
TARVIK_REGISTER_CLASS(TWagnerVIIProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TWagnerVIIProjection>);
}
TARVIK_REGISTER_CLASS(THammerProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<THammerProjection>);
}

// --- Sinusoidal ------------------------------------------------------------------------------

template <typename F>
void TSinusoidalProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    x = r * AdjustLon(lon - static_cast<F>(center_lon)) * std::cos(lat);
    y = r * lat;
}

template <typename F>
void TSinusoidalProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    lat = y / r;
    // Beyond a pole is that pole; its longitude is read on the parallel 1e-8 radian off.
    const F dlon = x / (r * std::cos(ClampF(lat, -PoleLimit, PoleLimit)));
    CheckOffset(dlon);
    lon = dlon + static_cast<F>(center_lon);
    lat = ClampF(lat, -HalfPiL, HalfPiL);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TSinusoidalProjection)

// --- Robinson --------------------------------------------------------------------------------

void TRobinsonProjection::Initialize() {
    TCenterLonSpheroidProjection::Initialize();
    // Robinson's table for 0, 5, ..., 90 degrees: distance of the parallel from the equator
    // (a fraction of the pole's) and its length (a fraction of the equator's).
    static constexpr long double PDFE[19] = {0.0000, 0.0620, 0.1240, 0.1860, 0.2480, 0.3100, 0.3720,
                                             0.4340, 0.4958, 0.5571, 0.6176, 0.6769, 0.7346, 0.7903,
                                             0.8435, 0.8936, 0.9394, 0.9761, 1.0000};
    static constexpr long double PLEN[19] = {1.0000, 0.9986, 0.9954, 0.9900, 0.9822, 0.9730, 0.9600,
                                             0.9427, 0.9216, 0.8962, 0.8679, 0.8350, 0.7986, 0.7597,
                                             0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
    pr[0] = xlr[0] = 0;
    // Row 1 mirrors the 5-degree row below the equator, for the interpolation at 0 degrees.
    pr[1] = -0.062L;
    xlr[1] = 0.9986L;
    for (int i = 0; i < 19; ++i) {
        pr[i + 2] = PDFE[i];
        xlr[i + 2] = PLEN[i];
    }
    for (long double& v : xlr) v *= 0.9858L;
    for (int i = 0; i < 21; ++i) {
        pr_d[i] = static_cast<double>(pr[i]);
        xlr_d[i] = static_cast<double>(xlr[i]);
    }
}

template <typename F>
F TRobinsonProjection::Stirling(const F* T, int i, F p) {
    return T[i + 2] + p * (T[i + 3] - T[i + 1]) / 2 +
           p * p * (T[i + 3] - 2 * T[i + 2] + T[i + 1]) / 2;
}

template <typename F>
const F* TRobinsonProjection::Distances() const {
    if constexpr (sizeof(F) > sizeof(double))
        return pr;
    else
        return pr_d;
}

template <typename F>
const F* TRobinsonProjection::Lengths() const {
    if constexpr (sizeof(F) > sizeof(double))
        return xlr;
    else
        return xlr_d;
}

namespace crs_pseudo {
// The row below a latitude in steps of 5 degrees, and the fraction beyond it. Latitudes are
// within 90 degrees, so the row stays inside the table (row 17 with p = 1 at the pole); a NaN
// (an inverse search that diverged) takes row 0 and stays a NaN for the caller's check.
template <typename F>
void RobinsonRow(F steps, int& i, F& p) {
    p = std::fabs(steps);
    const F row = std::trunc(p - F(1e-8L));
    i = !(row > 0) ? 0 : row > 17 ? 17 : static_cast<int>(row);
    p -= i;
}
}  // namespace crs_pseudo

template <typename F>
void TRobinsonProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    int i;
    F p;
    RobinsonRow(lat / 5 / F(0.01745329252L), i, p);
    x = r * Stirling(Lengths<F>(), i, p) * (lon - static_cast<F>(center_lon));
    y = std::copysign(r * Stirling(Distances<F>(), i, p) * static_cast<F>(HalfPiL), lat);
    if (lat == 0) y = 0;
}

template <typename F>
void TRobinsonProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius), pi = static_cast<F>(PiL);
    const F* const T = Distances<F>();
    const F yy = 2 * y / (pi * r);
    // Beyond the poles' lines there is no parallel; nor for a NaN (a projection without a
    // radius), which must not reach the table index below.
    if (!(std::fabs(yy) <= 1 + F(1e-9L))) OutsideDomain();
    const F sign = y < 0 ? -1 : 1;
    F phid = yy * 90;
    F p = std::fabs(phid / 5);
    int i = static_cast<int>(std::trunc(p - F(1e-8L)));
    if (i == 0) i = 1;
    if (i > 17) i = 17;
    int count = 0;
    for (;;) {
        const F u = T[i + 3] - T[i + 1];
        const F v = T[i + 3] - 2 * T[i + 2] + T[i + 1];
        const F t = 2 * (std::fabs(yy) - T[i + 2]) / u;
        const F c = v / u;
        // The root of Stirling's quadratic c p^2 + p = t in this row (its series
        // t (1 - c t (1 - 2 c t)) where the root is not real): the Newton steps below then
        // start at the answer whenever the row is the right one.
        const F disc = 1 + 4 * c * t;
        p = disc >= 0 ? 2 * t / (1 + std::sqrt(disc)) : t * (1 - c * t * (1 - 2 * c * t));
        if (p >= 0 || i == 1) {
            phid = sign * (p + i) * 5;
            // Newton's steps on the interpolated northing (whose slope is the derivative of
            // Stirling's formula, one fifth per degree); the steps converge quadratically.
            F y1;
            do {
                RobinsonRow(phid / 5, i, p);
                const F scale = sign * r * static_cast<F>(HalfPiL);
                y1 = scale * Stirling(T, i, p);
                const F slope =
                    scale * ((T[i + 3] - T[i + 1]) / 2 + p * (T[i + 3] - 2 * T[i + 2] + T[i + 1])) /
                    5;
                phid -= (y1 - y) / (phid < 0 ? -slope : slope);
                if (++count > 75) throw Exception("Too many iterations");
            } while (std::fabs(y1 - y) > F(1e-5L));
            break;
        }
        if (--i < 0) throw Exception("Too many iterations");
    }
    lat = phid * F(0.01745329252L);
    const F dlon = x / r / Stirling(Lengths<F>(), i, p);
    CheckOffset(dlon);
    lon = static_cast<F>(center_lon) + dlon;
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TRobinsonProjection)

// --- Mollweide -------------------------------------------------------------------------------

template <typename F>
void TMollweideProjection::Ellipse(F lat, F dlon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    const F theta = MollweideAux(static_cast<F>(PiL), ClampF(lat, -Lat89, Lat89), 51);
    F s, c;
    SinCos(theta, s, c);
    x = static_cast<F>(MollX) * r * dlon * c;
    y = static_cast<F>(MollY) * r * s;
}

template <typename F>
void TMollweideProjection::FromEllipse(F x, F y, F lon0, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const F s = y / (static_cast<F>(MollY) * r);
    if (std::fabs(s) > 1 + F(1e-9L)) OutsideDomain();
    // theta = asin(sc); its cosine and the sine of its double from the sine itself.
    const F sc = ClampF(s, -0.99999999L, 0.99999999L);
    const F theta = std::asin(sc), ct = std::sqrt((1 - sc) * (1 + sc));
    const F dlon = x / (static_cast<F>(MollX) * r * ct);
    CheckOffset(dlon);
    lon = dlon + lon0;
    lat = SafeArcSin((2 * theta + 2 * sc * ct) / static_cast<F>(PiL));
}

template <typename F>
void TMollweideProjection::Forward(F lat, F lon, F& x, F& y) const {
    Ellipse(lat, LonFromCenter(lon, static_cast<F>(center_lon)), x, y);
}

template <typename F>
void TMollweideProjection::Inverse(F x, F y, F& lat, F& lon) const {
    FromEllipse(x, y, static_cast<F>(center_lon), lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TMollweideProjection)

// --- Interrupted Mollweide -------------------------------------------------------------------

void TInterruptedMollweideProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
}

void TInterruptedMollweideProjection::Initialize() {
    TMollweideProjection::Initialize();
    static constexpr long double Meridians[6] = {1.0471975512L,  -2.96705972839L, -0.523598776L,
                                                 1.57079632679L, -2.44346095279L, -0.34906585L};
    static constexpr long double Eastings[6] = {-2.19988776387L, -0.15713484L, 2.04275292359L,
                                                -1.72848324304L, 0.31426968L,  2.19988776387L};
    for (int i = 0; i < 6; ++i) {
        lon_center[i] = Meridians[i];
        feast[i] = radius * Eastings[i];
        lon_center_d[i] = static_cast<double>(lon_center[i]);
        feast_d[i] = static_cast<double>(feast[i]);
    }
}

int TInterruptedMollweideProjection::ForwardLobe(long double Lat, long double Lon) {
    constexpr long double pi = 3.1415926535898L;
    if (Lat >= 0) {
        if (Lon >= 0.34906585L && Lon < 1.91986217719L) return 0;
        if ((Lon >= 1.919862177L && Lon <= pi) || (Lon >= -pi && Lon < -1.745329252L)) return 1;
        return 2;
    }
    if (Lon >= 0.34906585L && Lon < 2.44346095279L) return 3;
    if ((Lon >= 2.44346095279L && Lon <= pi) || (Lon >= -pi && Lon < -1.2217304764L)) return 4;
    return 5;
}

int TInterruptedMollweideProjection::InverseLobe(long double x, long double y) const {
    if (y >= 0) {
        if (x <= -1.41421356248L * radius) return 0;
        if (x <= 0.942809042L * radius) return 1;
        return 2;
    }
    if (x <= -0.942809042L * radius) return 3;
    if (x <= 1.41421356248L * radius) return 4;
    return 5;
}

template <typename F>
void TInterruptedMollweideProjection::Forward(F lat, F lon, F& x, F& y) const {
    const int lobe = ForwardLobe(lat, lon);
    Ellipse(lat, LonFromCenter(lon, PathConst<F>(lon_center[lobe], lon_center_d[lobe])), x, y);
    x += PathConst<F>(feast[lobe], feast_d[lobe]);
}

template <typename F>
void TInterruptedMollweideProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const int lobe = InverseLobe(x, y);
    FromEllipse(x - PathConst<F>(feast[lobe], feast_d[lobe]), y,
                PathConst<F>(lon_center[lobe], lon_center_d[lobe]), lat, lon);
    lon = AdjustLon(lon);
    TCenterLonSpheroidProjection::CheckResult(lat, lon);
    // A point in a gap between the lobes belongs to none of them.
    if (!InLobe(&ForwardLobe, lat, lon, lobe)) OutsideDomain();
}

TARVIK_LOBED_PATHS(TInterruptedMollweideProjection)

// --- Goode's homolosine ----------------------------------------------------------------------

void TGoodeHomolosineProjection::Initialize() {
    TSpheroidProjection::Initialize();
    static constexpr long double Meridians[12] = {-1.74532925199L, -1.74532925199L, 0.523598775598L,
                                                  0.523598775598L, -2.79252680319L, -1.0471975512L,
                                                  -2.79252680319L, -1.0471975512L,  0.349065850399L,
                                                  2.44346095279L,  0.349065850399L, 2.44346095279L};
    for (int i = 0; i < 12; ++i) {
        lon_center[i] = Meridians[i];
        feast[i] = radius * Meridians[i];
        lon_center_d[i] = static_cast<double>(lon_center[i]);
        feast_d[i] = static_cast<double>(feast[i]);
    }
}

int TGoodeHomolosineProjection::ForwardLobe(long double Lat, long double Lon) {
    if (Lat >= GoodeLat) return Lon <= -0.698131700798L ? 0 : 2;
    if (Lat >= 0) return Lon <= -0.698131700798L ? 1 : 3;
    const int base = Lat >= -GoodeLat ? 4 : 6;
    if (Lon <= -1.74532925199L) return base;
    if (Lon <= -0.349065850399L) return base + 1;
    if (Lon <= 1.3962634016L) return base + 4;
    return base + 5;
}

int TGoodeHomolosineProjection::InverseLobe(long double x, long double y) const {
    return ForwardLobe(y / radius, x / radius);
}

namespace crs_pseudo {
bool GoodeSinusoidal(int lobe) {
    return lobe == 1 || lobe == 3 || lobe == 4 || lobe == 5 || lobe == 8 || lobe == 9;
}
}  // namespace crs_pseudo

template <typename F>
void TGoodeHomolosineProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    lat = ClampF(lat, -Lat89, Lat89);
    const int lobe = ForwardLobe(lat, lon);
    const F dlon = lon - PathConst<F>(lon_center[lobe], lon_center_d[lobe]);
    if (GoodeSinusoidal(lobe)) {
        x = r * dlon * std::cos(lat);
        y = r * lat;
    } else {
        const F theta = MollweideAux(static_cast<F>(PiL), lat, 51);
        F s, c;
        SinCos(theta, s, c);
        x = static_cast<F>(MollX) * r * dlon * c;
        y = r * (static_cast<F>(MollY) * s - std::copysign(static_cast<F>(GoodeShift), lat));
    }
    x += PathConst<F>(feast[lobe], feast_d[lobe]);
}

template <typename F>
void TGoodeHomolosineProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const int lobe = InverseLobe(x, y);
    const F lon0 = PathConst<F>(lon_center[lobe], lon_center_d[lobe]);
    x -= PathConst<F>(feast[lobe], feast_d[lobe]);
    if (GoodeSinusoidal(lobe)) {
        lat = ClampF(y / r, -HalfPiL, HalfPiL);
        lon = std::fabs(std::fabs(lat) - static_cast<F>(HalfPiL)) <= F(1e-8L)
                  ? lon0
                  : x / (r * std::cos(lat)) + lon0;
    } else {
        const F s = (y + static_cast<F>(GoodeShift) * r * (y < 0 ? -1 : 1)) / (static_cast<F>(MollY) * r);
        if (std::fabs(s) > 1 + F(1e-9L)) TCenterLonSpheroidProjection::OutsideDomain();
        const F theta = std::asin(ClampF(s, -0.99999999L, 0.99999999L));
        lon = x / (static_cast<F>(MollX) * r * std::cos(theta)) + lon0;
        lat = SafeArcSin((2 * theta + std::sin(2 * theta)) / static_cast<F>(PiL));
    }
    TCenterLonSpheroidProjection::CheckResult(lat, lon);
    // A point in a gap between the lobes belongs to none of them.
    if (std::fabs(lon) > static_cast<F>(PiL + Edge) ||
        !InLobe(&ForwardLobe, ClampF(lat, -Lat89, Lat89), lon, lobe))
        TCenterLonSpheroidProjection::OutsideDomain();
}

TARVIK_LOBED_PATHS(TGoodeHomolosineProjection)

// --- Van der Grinten -------------------------------------------------------------------------
//
// The forward's textbook form finds x from a difference of nearly equal terms and y from x by
// another (1 - q^2 - 2 A q): next to the central meridian, where A grows without bound, that
// loses every digit (15 km off at 0.07 degrees of latitude and 1e-5 of longitude), and next to
// the equator several. Both are rationalized here into sums of positive terms, with
// D = P^2 - G^2 = 4 G^2 (1 - sin theta) / sin^2 theta and Q = A^2 + G:
//   x = pi R D / (sqrt(u^2 + (P^2 + A^2) D) + u),  u = A (P^2 - G),
//   y = pi R N / ((P Q + A sqrt(A^2 (D + (G - 1)^2) + D)) (P^2 + A^2)),
//   N = A^4 (2G - 1) + A^2 (P^2 (2G - 1) + G^2) + P^2 G^2,
// which keep the precision of the arithmetic everywhere. The inverse's cubic-root angle is
// taken in the path's precision and polished by one Newton step on the cubic; its arithmetic
// subtracts nearly equal terms towards the rim and is extended there.

template <typename F>
void TVanDerGrintenProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius), pi = static_cast<F>(PiL);
    const F dlon = AdjustLon(lon - static_cast<F>(center_lon));
    const F piR = pi * r;
    if (std::fabs(lat) <= F(1e-8L)) {
        x = r * dlon;
        y = 0;
        return;
    }
    // The auxiliary angle theta = asin(2|phi|/pi) through its sine and cosine only.
    F st = std::fabs(lat) * static_cast<F>(2 / PiL);
    if (st > 1) st = 1;
    const F ct = std::sqrt((1 - st) * (1 + st));
    if (std::fabs(dlon) <= F(1e-8L) ||
        std::fabs(std::fabs(lat) - static_cast<F>(HalfPiL)) <= F(1e-8L)) {
        x = 0;
        // tan(theta / 2)
        y = std::copysign(piR * st / (1 + ct), lat);
        return;
    }
    const F al = F(0.5) * std::fabs((pi * pi - dlon * dlon) / (pi * dlon));
    const F asq = al * al;
    // G = cos / (sin + cos - 1), with cos - 1 = -sin^2 / (1 + cos).
    const F g = ct / (st * (1 - st / (1 + ct)));
    const F p = g * (2 / st - 1), psq = p * p;
    const F d = 4 * g * g * (1 - st) / (st * st);
    const F u = al * (psq - g);
    x = std::copysign(piR * d / (std::sqrt(u * u + (psq + asq) * d) + u), dlon);
    const F n = asq * asq * (2 * g - 1) + asq * (psq * (2 * g - 1) + g * g) + psq * g * g;
    const F root = std::sqrt(asq * (d + (g - 1) * (g - 1)) + d);
    y = std::copysign(piR * n / ((p * (asq + g) + al * root) * (psq + asq)), lat);
}

namespace crs_pseudo {
// The van der Grinten inverse in the arithmetic W, the cubic-root angle in the path's F.
template <typename W, typename F>
void VanDerGrintenInverse(F x, F y, W radius, W lon0, F& lat, F& lon) {
    const W pi = static_cast<W>(PiL);
    const W piR = pi * radius;
    const W xx = x / piR, yy = y / piR;
    const W xys = xx * xx + yy * yy;
    const W c1 = -std::fabs(yy) * (1 + xys);
    const W c2 = c1 - 2 * yy * yy + xx * xx;
    const W c3 = -2 * c1 + 1 + 2 * yy * yy + xys * xys;
    const W d = yy * yy / c3 + (2 * c2 * c2 * c2 / (c3 * c3 * c3) - 9 * c1 * c2 / (c3 * c3)) / 27;
    const W a1 = (c1 - c2 * c2 / (3 * c3)) / c3;
    const W m1 = 2 * std::sqrt(-a1 / 3);
    const W con3 = 3 * d / (a1 * m1);
    const W con = con3 < -1 ? W(-1) : (con3 > 1 ? W(1) : con3);
    const F th1 = std::acos(static_cast<F>(con)) / 3;
    if (std::fabs(y) >= F(1e-8L)) {
        W s = -m1 * W(std::cos(th1 + static_cast<F>(PiL / 3))) - c2 / (3 * c3);
        // s = |phi| / pi is the root of c3 s^3 + c2 s^2 + c1 s + yy^2.
        const W f = ((c3 * s + c2) * s + c1) * s + yy * yy;
        const W df = (3 * c3 * s + 2 * c2) * s + c1;
        if (df != 0) s -= f / df;
        lat = static_cast<F>(std::copysign(pi * s, W(y)));
    }
    // pi (xys - 1 + sqrt(E)) / (2 xx) with E = 1 + 2 (xx^2 - yy^2) + xys^2, rationalized by
    // E - (1 - xys)^2 = 4 xx^2: the textbook form cancels next to the central meridian.
    if (std::fabs(xx) >= W(1e-8L))
        lon = static_cast<F>(AdjustLon(
            2 * pi * xx / (std::sqrt(1 + 2 * (xx * xx - yy * yy) + xys * xys) + 1 - xys) + lon0));
}
}  // namespace crs_pseudo

template <typename F>
void TVanDerGrintenProjection::Inverse(F x, F y, F& lat, F& lon) const {
    lat = 0;
    lon = static_cast<F>(center_lon);
    if (std::fabs(x) < F(1e-8L) && std::fabs(y) < F(1e-8L)) return;
    const F piR = static_cast<F>(PiL * radius);
    const F xys = (x / piR) * (x / piR) + (y / piR) * (y / piR);
    // The map is the disc of radius pi R.
    if (xys > 1 + F(1e-9L)) OutsideDomain();
    // Towards the rim (the poles and the meridians half a turn away) the cubic's coefficients
    // cancel and its root is flat: there the arithmetic is extended in either path.
    if (xys > F(0.7))
        VanDerGrintenInverse<long double>(x, y, radius, center_lon, lat, lon);
    else
        VanDerGrintenInverse<F>(x, y, static_cast<F>(radius), static_cast<F>(center_lon), lat,
                                lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TVanDerGrintenProjection)

// --- Wagner IV -------------------------------------------------------------------------------

namespace crs_pseudo {
constexpr long double WagnerIVK = 2.9604205062L;
constexpr long double WagnerIVX = 0.8631L;
constexpr long double WagnerIVY = 1.56548L;
}  // namespace crs_pseudo

template <typename F>
void TWagnerIVProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    const F theta = MollweideAux(static_cast<F>(WagnerIVK), lat, 31);
    F s, c;
    SinCos(theta, s, c);
    x = static_cast<F>(WagnerIVX) * r * AdjustLon(lon - static_cast<F>(center_lon)) * c;
    y = static_cast<F>(WagnerIVY) * r * s;
}

template <typename F>
void TWagnerIVProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const F s = y / (static_cast<F>(WagnerIVY) * r);
    if (std::fabs(s) > 1 + F(1e-9L)) OutsideDomain();
    // theta = asin(sc); its cosine and the sine of its double from the sine itself.
    const F sc = ClampF(s, -0.99999999L, 0.99999999L);
    const F theta = std::asin(sc), ct = std::sqrt((1 - sc) * (1 + sc));
    const F dlon = x / (static_cast<F>(WagnerIVX) * r * ct);
    CheckOffset(dlon);
    lon = AdjustLon(dlon + static_cast<F>(center_lon));
    // The arcsine's argument passes 1 only by rounding next to the poles.
    const F arg = (2 * theta + 2 * sc * ct) / static_cast<F>(WagnerIVK);
    lat = std::fabs(arg) <= 1 + F(1e-9L) ? SafeArcSin(arg) : std::asin(arg);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TWagnerIVProjection)

// --- Wagner VII ------------------------------------------------------------------------------

namespace crs_pseudo {
// The sine of 65 degrees, in both directions: rounded to 0.90631 forward and to
// 0.9063078 in the inverse's 1.1247669624 = 1.24104 * 0.9063078, the two would part by
// 2.4e-6, and round trips by 6 cm.
constexpr long double Sin65 = 0.906307787036649963242552656754L;
constexpr long double WagnerVIIX = 2.66723L;
constexpr long double WagnerVIIY = 1.24104L;
}  // namespace crs_pseudo

template <typename F>
void TWagnerVIIProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F r = static_cast<F>(radius);
    const F dlon = AdjustLon(lon - static_cast<F>(center_lon));
    const F s = static_cast<F>(Sin65) * std::sin(lat);
    const F c0 = std::sqrt(1 - s * s);
    F s3, c3;
    SinCos(dlon / 3, s3, c3);
    const F c1 = std::sqrt(2 / (1 + c0 * c3));
    x = static_cast<F>(WagnerVIIX) * r * c0 * c1 * s3;
    y = static_cast<F>(WagnerVIIY) * r * s * c1;
}

template <typename F>
void TWagnerVIIProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r = static_cast<F>(radius);
    const F kx = static_cast<F>(WagnerVIIX), ky = static_cast<F>(WagnerVIIY);
    const F t1 = (x / kx) * (x / kx);
    const F t2 = (y / ky) * (y / ky);
    const F p = std::sqrt(t1 + t2);
    lat = 0;
    lon = static_cast<F>(center_lon);
    if (p < F(1e-8L)) return;
    // The map lies within p = 2R (its rim the meridians a half turn away).
    if (p > 2 * r * (1 + F(1e-9L))) OutsideDomain();
    const F c = 2 * SafeArcSin(p / (2 * r));
    lat = SafeArcSin(y * std::sin(c) / (ky * static_cast<F>(Sin65) * p));
    const F dlon = 3 * std::atan2(x * std::tan(c), kx * p);
    CheckOffset(dlon);
    lon = AdjustLon(dlon + static_cast<F>(center_lon));
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TWagnerVIIProjection)

// --- Hammer ----------------------------------------------------------------------------------

template <typename F>
void THammerProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F dlon = LonFromCenter(lon, static_cast<F>(center_lon));
    F s, c, sh, ch;
    SinCos(lat, s, c);
    SinCos(dlon / 2, sh, ch);
    // The square root of 2 in full: cut to 1.414213562 it would no longer be the inverse's,
    // and round trips near the rim would miss by 7 mm.
    const F f = static_cast<F>(radius) * std::sqrt(F(2)) / std::sqrt(1 + c * ch);
    x = 2 * f * c * sh;
    y = f * s;
}

template <typename F>
void THammerProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F r2 = static_cast<F>(radius) * static_cast<F>(radius);
    // The map is the ellipse x^2/4 + y^2 <= 2 R^2.
    if (x * x / 4 + y * y > 2 * r2 * (1 + F(1e-9L))) OutsideDomain();
    const F f = std::sqrt(4 * r2 - x * x / 4 - y * y) / 2;
    lon = AdjustLon(2 * std::atan2(x * f, 2 * r2 - x * x / 4 - y * y) + static_cast<F>(center_lon));
    lat = SafeArcSin(y * f / r2);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(THammerProjection)

}  // namespace tarvik
