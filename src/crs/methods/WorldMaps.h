// What the whole-world methods share: the auxiliary angle of the Mollweide family, the
// margin of a map's outline, and the frame of the interrupted designs, whose lobes are part
// of their formulas.
#pragma once

#include "crs/CenterLonProjection.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace crs_pseudo {

// The Mollweide ellipse: x = MollX R dlon cos(theta), y = MollY R sin(theta).
constexpr long double MollX = 0.900316316158L;
constexpr long double MollY = 1.4142135623731L;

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

}  // namespace tarvik
