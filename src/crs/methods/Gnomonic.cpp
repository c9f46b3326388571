// The gnomonic method: the view from the centre of the sphere.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

TARVIK_REGISTER_CLASS(TGnomonicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TGnomonicProjection>);
}

void TGnomonicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p13, cos_p13);
}

template <typename F>
void TGnomonicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p13), cosp = static_cast<F>(cos_p13);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    F g = v.g;
    // The horizon is held at a finite distance; the far side is mirrored through the centre.
    if (std::fabs(g) < F(1e-8L)) g = g >= 0 ? F(1e-8L) : F(-1e-8L);
    Offsets(v, static_cast<F>(radius) / g, sinp, cosp, x, y);
}

template <typename F>
void TGnomonicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    // The angular distance is atan(t).
    const F t = rho / static_cast<F>(radius), cosz = 1 / std::sqrt(1 + t * t);
    FromCentre(x, y, rho, t * cosz, cosz, static_cast<F>(sin_p13), static_cast<F>(cos_p13),
               static_cast<F>(center_lat), static_cast<F>(center_lon), false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TGnomonicProjection)

}  // namespace tarvik
