// The American polyconic method on the spheroid.
#include "crs/ConicProjections.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TPolyConicProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TPolyConicProjection>);
}

// The polyconic has no standard parallels: its list is that of the cylindrical layer.
void TPolyConicProjection::GetParameterNames(TStrings& Strings) const {
    TCylindricalProjection::GetParameterNames(Strings);
}

void TPolyConicProjection::Initialize() {
    TConicalProjection::Initialize();
    arc.Init(es);
    ml0 = arc.Arc(origin_lat);
    dbl = {double(ml0), double(r_major), double(e), double(es)};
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
    // Only the half angle's sine and cosine: sin E = 2 sin(E/2) cos(E/2), and 1 - cos E as
    // 2 sin^2(E/2), without cancellation near the central meridian.
    F sh, ch;
    SinCos(dlon * s / 2, sh, ch);
    const F msOverS = ms / s;
    x = a * msOverS * 2 * sh * ch;
    y = a * (arc.Arc(lat, s, c) - static_cast<F>(ml0) + msOverS * 2 * sh * sh);
}

template <typename F>
void TPolyConicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F a = PathConst<F>(r_major, dbl.r_major);
    const F A = PathConst<F>(ml0, dbl.ml0) + y / a;
    if (std::fabs(A) <= F(1e-8L)) {
        lat = 0;
        lon = x / a + static_cast<F>(center_lon);
        return;
    }
    const F e0 = PathConst<F>(arc.e0, arc.dbl.e0), e1 = PathConst<F>(arc.e1, arc.dbl.e1),
            e2 = PathConst<F>(arc.e2, arc.dbl.e2), e3 = PathConst<F>(arc.e3, arc.dbl.e3);
    if (std::fabs(x) < F(1e-6L)) {
        // Within a micrometre of the central meridian the map is the meridian arc (to the
        // square of that); the general iteration breaks down at the poles (C grows without
        // bound), whose images lie there.
        lat = LatFromMeridianArc(A, e0, e1, e2, e3);
        lon = static_cast<F>(center_lon);
        return;
    }
    const F B = A * A + (x / a) * (x / a);
    // C and the sine of the latitude found, not of the one before the last pass: near the
    // equator the longitude takes their relative errors, and the last pass may still move
    // the latitude by 1e-12.
    F C, s;
    lat = PolyconicLatitude(PathConst<F>(es, dbl.es), e0, e1, e2, e3, A, B, C, s);
    lon = SafeArcSin(C * x / a) / s + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TPolyConicProjection)

}  // namespace tarvik
