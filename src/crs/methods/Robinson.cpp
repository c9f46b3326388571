// Robinson's method: a table of parallel lengths and distances, interpolated.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

TARVIK_REGISTER_CLASS(TRobinsonProjection, TCenterLonSpheroidProjection) {
    c.Factory(&ConstructProjection<TRobinsonProjection>);
}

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
    for (int i = 0; i < 18; ++i) {
        const long double u = pr[i + 3] - pr[i + 1], v = pr[i + 3] - 2 * pr[i + 2] + pr[i + 1];
        rows.InvSpan[i] = 1 / u;
        rows.Curve[i] = v / u;
        const double ud = pr_d[i + 3] - pr_d[i + 1], vd = pr_d[i + 3] - 2 * pr_d[i + 2] + pr_d[i + 1];
        rows_d.InvSpan[i] = 1 / ud;
        rows_d.Curve[i] = vd / ud;
    }
}

template <typename F>
const TRobinsonProjection::TRows<F>& TRobinsonProjection::Rows() const {
    if constexpr (sizeof(F) > sizeof(double))
        return rows;
    else
        return rows_d;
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
    const TRows<F>& rowsF = Rows<F>();
    const F yy = 2 * y / (pi * r);
    // Beyond the poles' lines there is no parallel; nor for a NaN (a projection without a
    // radius), which must not reach the table index below.
    if (!(std::fabs(yy) <= 1 + F(1e-9L))) OutsideDomain();
    const F sign = y < 0 ? -1 : 1;
    // Degrees over 5 by multiplication: the Newton steps below absorb the rounding.
    constexpr F Fifth = F(0.2L);
    F phid = yy * 90;
    F p = std::fabs(yy * 18);
    int i = static_cast<int>(std::trunc(p - F(1e-8L)));
    if (i == 0) i = 1;
    if (i > 17) i = 17;
    int count = 0;
    const F scale = sign * r * static_cast<F>(HalfPiL);
    for (;;) {
        const F t = 2 * (std::fabs(yy) - T[i + 2]) * rowsF.InvSpan[i];
        const F c = rowsF.Curve[i];
        // The root of Stirling's quadratic c p^2 + p = t in this row (its series
        // t (1 - c t (1 - 2 c t)) where the root is not real): the Newton steps below then
        // start at the answer whenever the row is the right one.
        const F disc = 1 + 4 * c * t;
        p = disc >= 0 ? 2 * t / (1 + std::sqrt(disc)) : t * (1 - c * t * (1 - 2 * c * t));
        if (p >= 0 || i == 1) {
            phid = sign * (p + i) * 5;
            // A root inside the row is where the forward evaluates this same quadratic (its
            // row is this one from 1e-8 on): the northing is met to rounding, no step needed.
            if (p >= F(1e-8L) && p < 1) break;
            // Newton's steps on the interpolated northing (whose slope is the derivative of
            // Stirling's formula, one fifth per degree); the steps converge quadratically.
            F y1;
            do {
                RobinsonRow(phid * Fifth, i, p);
                y1 = scale * Stirling(T, i, p);
                const F slope =
                    scale * ((T[i + 3] - T[i + 1]) / 2 + p * (T[i + 3] - 2 * T[i + 2] + T[i + 1])) * Fifth;
                phid -= (y1 - y) / (phid < 0 ? -slope : slope);
                if (++count > 75) throw Exception("Too many iterations");
            } while (std::fabs(y1 - y) > F(1e-5L));
            break;
        }
        if (--i < 0) throw Exception("Too many iterations");
    }
    lat = phid * F(0.01745329252L);
    const F dlon = x / (r * Stirling(Lengths<F>(), i, p));
    CheckOffset(dlon);
    lon = static_cast<F>(center_lon) + dlon;
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TRobinsonProjection)

}  // namespace tarvik
