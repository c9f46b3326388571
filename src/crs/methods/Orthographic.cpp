// The orthographic method: the view from infinitely far away.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

namespace {
// How far beyond the rim, relative to the radius, a point still counts as on it.
constexpr long double RimTolerance = 1e-10L;
}  // namespace

TARVIK_REGISTER_CLASS(TOrthographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TOrthographicProjection>);
}

void TOrthographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p14, cos_p14);
}

template <typename F>
void TOrthographicProjection::Forward(F lat, F lon, F& x, F& y) const {
    // The far hemisphere falls onto the same disc as the near one. The meridian opposite the
    // central one needs no moving (it lies on the rim or behind it).
    const F sinp = static_cast<F>(sin_p14), cosp = static_cast<F>(cos_p14);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    Offsets(v, static_cast<F>(r_major), sinp, cosp, x, y);
}

template <typename F>
void TOrthographicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    // A point just beyond the rim (by the rounding of a forward projection, or a coordinate
    // written with fewer digits) is taken onto it; one clearly outside the disc is no view of
    // the sphere.
    if (rho > static_cast<F>(radius * (1 + RimTolerance))) OutsideDomain();
    // The angular distance is asin(s).
    F s = rho / static_cast<F>(radius);
    if (s > 1) s = 1;
    FromCentre(x, y, rho, s, Complement(s), static_cast<F>(sin_p14), static_cast<F>(cos_p14),
               static_cast<F>(center_lat), static_cast<F>(center_lon), false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TOrthographicProjection)

}  // namespace tarvik
