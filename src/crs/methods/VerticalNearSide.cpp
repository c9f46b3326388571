// The vertical near-side perspective method: the view from a point above the centre.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

TARVIK_REGISTER_CLASS(TVerticalNearSideProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TVerticalNearSideProjection>);
    c.Property("Height", &TVerticalNearSideProjection::GetHeight,
               &TVerticalNearSideProjection::SetHeight);
}

void TVerticalNearSideProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Central longitude|CenterLon");
    Strings.Add("Central latitude|CenterLat");
    Strings.Add("Height");
    Strings.Add("False easting (@)|FalseEasting");
    Strings.Add("False northing (@)|FalseNorthing");
    Strings.Add("Project origin longitude|ProjOrigLon");
    Strings.Add("Project origin latitude|ProjOrigLat");
}

void TVerticalNearSideProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    // The viewpoint's distance from the sphere's centre in radii: a height equal to the radius
    // gives p = 2. The horizon lies where the cosine of the angular distance is 1/p. Inverse
    // divides by p - 1, so the height must be positive.
    p = h / radius + 1;
    SinCos(center_lat, sin_p15, cos_p15);
}

template <typename F>
void TVerticalNearSideProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p15), cosp = static_cast<F>(cos_p15);
    const F pp = static_cast<F>(p);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    // Beyond the horizon is drawn on it.
    const F g = v.g < 1 / pp ? 1 / pp : v.g;
    Offsets(v, (pp - 1) * static_cast<F>(r_major) / (pp - g), sinp, cosp, x, y);
}

template <typename F>
void TVerticalNearSideProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    const F pp = static_cast<F>(p), con = pp - 1, com = pp + 1;
    F r = rho / static_cast<F>(radius);
    // Forward's scale (p - 1) / (p - g) at g = 1/p, times the sine there: p = 2 gives 2/3 * 0.866
    // = 0.577, which is sqrt(1/3).
    const F horizon = std::sqrt(con / com);
    // The horizon is the edge of the view.
    if (r > horizon * (1 + F(1e-9L))) OutsideDomain();
    // A point admitted by the tolerance is pulled back onto the horizon, since beyond it the
    // square root below has a negative argument.
    if (r > horizon) r = horizon;
    F sinz = 0, cosz = 1;
    // At the centre r is 0 and con / r has no value; the starting pair, sine 0 and cosine 1,
    // already stands for it.
    if (rho >= F(1e-8L)) {
        sinz = (pp - std::sqrt(1 - r * r * com / con)) / (con / r + r / con);
        sinz = sinz > 1 ? F(1) : (sinz < -1 ? F(-1) : sinz);
        cosz = Complement(sinz);
    }
    FromCentre(x, y, rho, sinz, cosz, static_cast<F>(sin_p15),
               static_cast<F>(cos_p15), static_cast<F>(center_lat),
               static_cast<F>(center_lon), false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TVerticalNearSideProjection)

}  // namespace tarvik
