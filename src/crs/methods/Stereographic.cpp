// The stereographic method on the sphere of the system's radius.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

TARVIK_REGISTER_CLASS(TStereographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TStereographicProjection>);
}

void TStereographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p10, cos_p10);
}

template <typename F, typename L>
F TStereographicProjection::Project(F lat, L dlon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p10), cosp = static_cast<F>(cos_p10);
    TView<F> v;
    SinCos(lat, v.sinphi, v.cosphi);
    L sl, cl;
    SinCos(dlon, sl, cl);
    v.sindl = static_cast<F>(sl);
    v.cosdl = static_cast<F>(cl);
    v.g = sinp * v.sinphi + cosp * v.cosphi * v.cosdl;
    // Next to the antipode the scale is held finite.
    const F g = v.g < F(-0.99999999L) ? F(-0.99999999L) : v.g;
    Offsets(v, 2 * static_cast<F>(r_major) / (1 + g), sinp, cosp, x, y);
    return v.g;
}

template <typename F>
void TStereographicProjection::Forward(F lat, F lon, F& x, F& y) const {
    Project(lat, AdjustLon(lon - static_cast<F>(center_lon)), x, y);
}

template <typename F>
void TStereographicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    // The angular distance is 2 atan(t); its sine and cosine are rational in t.
    const F t = rho / (2 * static_cast<F>(r_major)), d = 1 + t * t;
    FromCentre(x, y, rho, 2 * t / d, (1 - t) * (1 + t) / d, static_cast<F>(sin_p10),
               static_cast<F>(cos_p10), static_cast<F>(center_lat), static_cast<F>(center_lon),
               true, lat, lon);
}

// Next to the antipode the double path takes the longitude offset and its sine in extended
// precision: the scale reaches 1e8 there, and a longitude rounded to double (sin(pi - 1e-9)
// keeps seven digits) would move the point by metres.
void TStereographicProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<double>(Lat, Lon, X, Y, [this, Lon](double lat, double lon, double& x, double& y) {
        // Within 3 degrees of the antipode again from the exact offset.
        if (Project(lat, AdjustLon(lon - static_cast<double>(center_lon)), x, y) < -0.998)
            Project(lat, AdjustLon(Lon - center_lon), x, y);
    });
}
void TStereographicProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<double>(X, Y, Lat, Lon, [this](auto&&... a) { Inverse(a...); });
}
void TStereographicProjection::LL2XYExtended(long double Lat, long double Lon, double& X,
                                             double& Y) {
    ForwardIn<long double>(Lat, Lon, X, Y, [this](auto&&... a) { Forward(a...); });
}
void TStereographicProjection::XY2LLExtended(double X, double Y, long double& Lat,
                                             long double& Lon) {
    InverseIn<long double>(X, Y, Lat, Lon, [this](auto&&... a) { Inverse(a...); });
}

}  // namespace tarvik
