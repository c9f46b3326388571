// The Albers equal-area conic method on the spheroid.
#include "crs/ConicProjections.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TAlbersProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TAlbersProjection>);
}

void TAlbersProjection::Initialize() {
    if (std::fabs(lat1 + lat2) < 1e-8L) TConeCut::OppositeParallels();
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
    dbl.c = double(c);
    dbl.rh = double(rh);
    dbl.ns0 = double(ns0);
    dbl.cs = double(cs);
    dbl.qp = double(qp);
    dbl.e = double(e);
    dbl.r_major = double(r_major);
}

template <typename F>
void TAlbersProjection::Forward(F lat, F lon, F& x, F& y) const {
    // q needs the latitude's sine alone (the double path skips the cosine).
    F s, co;
    if constexpr (sizeof(F) > sizeof(double))
        SinCos(lat, s, co);
    else
        s = std::sin(lat);
    const F n = PathConst<F>(ns0, dbl.ns0), e_ = PathConst<F>(e, dbl.e);
    const F rho = PathConst<F>(r_major, dbl.r_major) * std::sqrt(PathConst<F>(c, dbl.c) - n * AuthalicQ(e_, s, F(0))) / n;
    F st, ct;
    SinCos(n * (lon - static_cast<F>(center_lon)), st, ct);
    x = rho * st;
    y = PathConst<F>(rh, dbl.rh) - rho * ct;
}

// Within 0.06 degree of a pole q is flat (qp - q grows as the square of the colatitude chi,
// qp - q ~ chi^2 / (1 - e^2)), so the latitude comes from the gap qp - |q| by Newton's steps
// on the colatitude from that square law; the general inverse would start far off and a
// coarser cut to the pole moved points 0.001 degree from it by 100 m.
template <typename F>
F TAlbersProjection::ColatitudeNearPole(F gap) const {
    const F e_ = PathConst<F>(e, dbl.e), q = PathConst<F>(qp, dbl.qp);
    const F k = 1 - e_ * e_;
    F chi = std::sqrt(std::max(gap, F(0)) * k);
    for (int i = 0; i < 8; ++i) {
        F s, c;
        SinCos(chi, s, c);
        const F w = 1 - e_ * e_ * c * c;
        // q of the latitude 90 - chi (whose sine is cos chi) and its slope there.
        const F miss = q - AuthalicQ(e_, c, s) - gap;
        const F slope = 2 * k * s / (w * w);
        if (!(slope > 0)) break;
        const F step = miss / slope;
        chi -= step;
        if (std::fabs(step) <= F(1e-15L)) break;
    }
    return std::max(chi, F(0));
}

template <typename F>
void TAlbersProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F n = PathConst<F>(ns0, dbl.ns0), a = PathConst<F>(r_major, dbl.r_major);
    F rho, theta;
    TConeCut::Polar(x, PathConst<F>(rh, dbl.rh) - y, n >= 0, PathConst<F>(cs, dbl.cs), rho, theta);
    const F con = rho * n / a;
    const F qs = (PathConst<F>(c, dbl.c) - con * con) / n;
    const F q = PathConst<F>(qp, dbl.qp);
    const F gap = q - std::fabs(qs);
    if (gap < -F(1e-8L)) OutsideDomain();
    if (e < 1e-8L || gap > F(1e-6L))
        lat = LatFromAuthalicQ(PathConst<F>(e, dbl.e), qs);
    else
        lat = std::copysign(static_cast<F>(HalfPiL) - ColatitudeNearPole(gap), qs);
    lon = theta / n + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TAlbersProjection)

}  // namespace tarvik
