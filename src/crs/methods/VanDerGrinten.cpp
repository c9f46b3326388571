// The van der Grinten method: the whole world in a circle.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TVanDerGrintenProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TVanDerGrintenProjection>);
}

//
// The forward's textbook form finds x from a difference of nearly equal terms and y from x by
// another (1 - q^2 - 2 A q): next to the central meridian, where A grows without bound, that
// loses every digit (15 km off at 0.07 degrees of latitude and 1e-5 of longitude), and next to
// the equator several. Both are rationalized here into sums of positive terms, with
// D = P^2 - G^2 = 4 G^2 (1 - sin theta) / sin^2 theta and Q = A^2 + G:
//   x = pi R D / (sqrt(u^2 + (P^2 + A^2) D) + u),  u = A (P^2 - G),
//   y = pi R N / ((P Q + A sqrt(A^2 (D + (G - 1)^2) + D)) (P^2 + A^2)),
//   N = A^4 (2G - 1) + A^2 (P^2 (2G - 1) + G^2) + P^2 G^2,
// which keep the precision of the arithmetic everywhere. The inverse's cubic root is taken in
// the path's precision and polished by one Newton step on the cubic; its arithmetic subtracts
// nearly equal terms towards the rim and is extended there.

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
// The middle root w of 4 w^3 - 3 w = c (|c| <= 1), that is -cos(acos(c) / 3 + pi / 3), without
// the two trigonometric calls. By its odd symmetry c >= 0 is enough; there w = t - 1/2 with
// t^2 (3 - 2 t) = q^2 = (1 - c) / 2, which has no double root in t: t is smooth in q (about
// q / sqrt 3 next to c = 1, where w's own cubic has its double root). A fit in q starts it within
// 2e-5 and a Halley step on that cubic takes it to the last places.
template <typename F>
F VanDerGrintenMiddleRoot(F c) {
    const F q2 = (1 - std::fabs(c)) / 2, q = std::sqrt(q2);
    F t = q * (F(0.5773409964276545) +
               q * (F(0.11204728301069534) +
                    q * (F(0.03868890636433415) +
                         q * (F(0.1141693384765272) +
                              q * (F(-0.16345804542859863) + q * F(0.1791350720319655))))));
    // The extended path takes a second step: the first leaves about 1e-14.
    const int steps = sizeof(F) > sizeof(double) ? 2 : 1;
    for (int step = 0; step < steps && t > 0; ++step) {
        const F h = t * t * (3 - 2 * t) - q2, dh = 6 * t * (1 - t), ddh = 6 - 12 * t;
        t -= 2 * h * dh / (2 * dh * dh - h * ddh);
    }
    return std::copysign(F(0.5) - t, -c);
}

// The van der Grinten inverse in the arithmetic W, the cubic's normalized root in the path's F.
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
    if (std::fabs(y) >= F(1e-8L)) {
        W s = m1 * W(VanDerGrintenMiddleRoot(static_cast<F>(con))) - c2 / (3 * c3);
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

}  // namespace tarvik
