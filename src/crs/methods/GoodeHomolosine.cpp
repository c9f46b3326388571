// Goode's homolosine: twelve lobes, sinusoidal about the equator and Mollweide beyond.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>
#include <type_traits>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TGoodeHomolosineProjection, TSpheroidProjection) {
    c.Factory(&ConstructProjection<TGoodeHomolosineProjection>);
}

namespace crs_pseudo {
// Where the sinusoidal and Mollweide lobes meet, and the northing that joins them there.
constexpr long double GoodeLat = 0.710987989993L;
constexpr long double GoodeShift = 0.0528035274542L;

bool GoodeSinusoidal(int lobe) {
    return lobe == 1 || lobe == 3 || lobe == 4 || lobe == 5 || lobe == 8 || lobe == 9;
}
}  // namespace crs_pseudo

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

namespace crs_pseudo {
// The lobe of a position: which side of the seams and cuts it lies on.
template <typename F>
int GoodeLobeOf(F Lat, F Lon) {
    if (Lat >= static_cast<F>(GoodeLat)) return Lon <= F(-0.698131700798L) ? 0 : 2;
    if (Lat >= 0) return Lon <= F(-0.698131700798L) ? 1 : 3;
    const int base = Lat >= -static_cast<F>(GoodeLat) ? 4 : 6;
    if (Lon <= F(-1.74532925199L)) return base;
    if (Lon <= F(-0.349065850399L)) return base + 1;
    if (Lon <= F(1.3962634016L)) return base + 4;
    return base + 5;
}

// Whether a position in doubles lies clear of every seam and cut, so that the lobe found in
// doubles is the one found in extended precision (the two differ by a few units of 1e-16).
inline bool GoodeClearOfEdges(double Lat, double Lon) {
    constexpr double Margin = 1e-12;
    const double la = std::fabs(Lat);
    if (la < Margin || std::fabs(la - static_cast<double>(GoodeLat)) < Margin) return false;
    for (double cut : {-0.698131700798, -1.74532925199, -0.349065850399, 1.3962634016})
        if (std::fabs(Lon - cut) < Margin) return false;
    return true;
}
}  // namespace crs_pseudo

int TGoodeHomolosineProjection::ForwardLobe(long double Lat, long double Lon) {
    return GoodeLobeOf(Lat, Lon);
}

int TGoodeHomolosineProjection::InverseLobe(long double x, long double y) const {
    return ForwardLobe(y / radius, x / radius);
}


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
    int lobe;
    if constexpr (std::is_same_v<F, double>) {
        const double q = y / r, p = x / r;
        lobe = GoodeClearOfEdges(q, p) ? GoodeLobeOf(q, p) : InverseLobe(x, y);
    } else {
        lobe = InverseLobe(x, y);
    }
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
        // The sine of the auxiliary angle is known: its cosine and the sine of twice it
        // follow without further calls.
        const F st = ClampF(s, -0.99999999L, 0.99999999L);
        const F theta = std::asin(st);
        const F ct = std::sqrt((1 - st) * (1 + st));
        lon = x / (static_cast<F>(MollX) * r * ct) + lon0;
        lat = SafeArcSin((2 * theta + 2 * st * ct) / static_cast<F>(PiL));
    }
    TCenterLonSpheroidProjection::CheckResult(lat, lon);
    // A point in a gap between the lobes belongs to none of them.
    if (std::fabs(lon) > static_cast<F>(PiL + Edge)) TCenterLonSpheroidProjection::OutsideDomain();
    const F latc = ClampF(lat, -Lat89, Lat89);
    if constexpr (std::is_same_v<F, double>) {
        if (GoodeClearOfEdges(latc, lon) && GoodeLobeOf(latc, lon) == lobe) return;
    }
    if (!InLobe(&ForwardLobe, latc, lon, lobe)) TCenterLonSpheroidProjection::OutsideDomain();
}

TARVIK_LOBED_PATHS(TGoodeHomolosineProjection)

}  // namespace tarvik
