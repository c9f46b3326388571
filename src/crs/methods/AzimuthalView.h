// What the azimuthal methods share: a position seen from the centre of the view (its angular
// distance and the plane offsets for a radial scale), and the way back from the plane.
#pragma once

#include "crs/CenterLonProjection.h"

#include <cmath>
#include <cstdint>

namespace tarvik {

namespace crs_azimuthal {

// A position seen from the centre: its sines and cosines and the cosine g of its angular
// distance from the centre.
template <typename F>
struct TView {
    F sinphi, cosphi, sindl, cosdl, g;
};

template <typename F>
TView<F> Look(F sinp, F cosp, F lat, F dlon) {
    TView<F> v;
    SinCos(lat, v.sinphi, v.cosphi);
    SinCos(dlon, v.sindl, v.cosdl);
    v.g = sinp * v.sinphi + cosp * v.cosphi * v.cosdl;
    return v;
}

// The offsets of a view for the radial scale k.
template <typename F>
void Offsets(const TView<F>& v, F k, F sinp, F cosp, F& x, F& y) {
    x = k * v.cosphi * v.sindl;
    y = k * (cosp * v.sinphi - sinp * v.cosphi * v.cosdl);
}

// The distance of a plane point from the centre. Squares of map coordinates stay far from
// overflow; hypot's care for it costs a tenth of an inverse, so it is taken only for
// coordinates that no map has.
template <typename F>
F PlaneDistance(F x, F y) {
    const F r2 = x * x + y * y;
    return r2 < F(1e300) ? std::sqrt(r2) : std::hypot(x, y);
}

// An arcsine whose argument may pass 1 by rounding only; beyond that (a point no position
// maps to) it gives no number, which the caller's check refuses.
template <typename F>
F PlainArcSin(F v) {
    return std::fabs(v) <= 1 + F(1e-12L) ? SafeArcSin(v) : std::asin(v);
}

// sqrt(1 - s^2): the cosine of an angle in [-pi/2, pi/2] from its sine (or the sine of an
// angle in [0, pi] from its cosine), without the cancellation of 1 - s^2 next to |s| = 1.
template <typename F>
F Complement(F s) {
    return std::sqrt((1 - s) * (1 + s));
}

// The position at angular distance z from the centre in the direction of (x, y), rho their
// length, z given by its sine and cosine. With plain set the latitude's arcsine is not clamped
// (PlainArcSin).
template <typename F>
void FromCentre(F x, F y, F rho, F sinz, F cosz, F sinp, F cosp, F lat1, F lon0, bool plain,
                F& lat, F& lon) {
    lon = lon0;
    if (rho < F(1e-8L)) {
        lat = lat1;
        return;
    }
    const F arg = cosz * sinp + y * sinz * cosp / rho;
    lat = plain ? PlainArcSin(arg) : SafeArcSin(arg);
    if (std::fabs(std::fabs(lat1) - F(HalfPiL)) < F(1e-8L)) {
        lon = lat1 >= 0 ? AdjustLon(lon0 + std::atan2(x, -y)) : AdjustLon(lon0 - std::atan2(-x, y));
        return;
    }
    // The sine of the latitude is the arcsine's argument. The arc tangent takes a vanishing
    // denominator itself (a quarter turn from the central meridian, on the side of x).
    const F sinlat = arg > 1 ? F(1) : (arg < -1 ? F(-1) : arg);
    const F con = cosz - sinlat * sinp;
    lon = AdjustLon(std::atan2(x * sinz * cosp, con * rho) + lon0);
}

// The constants of the polar formulas (PolarStereographic.cpp): e4, the hemisphere factor,
// and m and t of the centre latitude when it is not a pole.
void PolarConstants(long double e, long double lat1, long double& e4, long double& fac,
                    int32_t& ind, long double& mcs, long double& tcs);
}  // namespace crs_azimuthal

}  // namespace tarvik
