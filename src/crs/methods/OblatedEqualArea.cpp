// The oblated equal-area method: an oval of shape m, n turned by the rotation angle.
#include "crs/AzimuthalProjections.h"
#include "crs/methods/AzimuthalView.h"

#include <cmath>

namespace tarvik {

using namespace crs_azimuthal;

// Forward finds a point's azimuth and chord from the centre, turns the azimuth by angle, and bends
// the resulting plane position into an oval through two auxiliary angles, M and N. Inverse
// recovers N and M, then the chord and azimuth, and finally the position on the sphere. Both rely
// on the sine and cosine stored by Initialize.
TARVIK_REGISTER_CLASS(TOblatedEqualAreaProjection, TAzimuthalProjection) {
    using T = TOblatedEqualAreaProjection;
    c.Factory(&ConstructProjection<T>);
    c.Property("ShapeM", &T::ShapeM, &T::SetShapeM);
    c.Property("ShapeN", &T::ShapeN, &T::SetShapeN);
    c.Property("RotationAngle", &T::GetRotationAngle, &T::SetRotationAngle);
}

void TOblatedEqualAreaProjection::SetDefaults() {
    TAzimuthalProjection::SetDefaults();
    // With both shapes at 2 the cosine ratios in Forward cancel, leaving x = r * x1 and y = r *
    // y1, the Lambert azimuthal equal-area map turned by angle. Both shapes are used as divisors,
    // so neither may be 0.
    m = n = 2;
}

void TOblatedEqualAreaProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Central meridian (Lon)|CenterLon");
    Strings.Add("Central latitude|CenterLat");
    Strings.Add("Oval shape M|ShapeM");
    Strings.Add("Oval shape N|ShapeN");
    Strings.Add("Oval rotation angle (deg)|RotationAngle");
    Strings.Add("False easting (@)|FalseEasting");
    Strings.Add("False northing (@)|FalseNorthing");
    Strings.Add("Project origin longitude|ProjOrigLon");
    Strings.Add("Project origin latitude|ProjOrigLat");
}

void TOblatedEqualAreaProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_lat_o, cos_lat_o);
}

template <typename F>
void TOblatedEqualAreaProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_lat_o), cosp = static_cast<F>(cos_lat_o);
    const F mm = static_cast<F>(m), nn = static_cast<F>(n), r = static_cast<F>(radius);
    lat = ClampF(lat, -Lat89, Lat89);
    const F dlon = AdjustLon(lon - static_cast<F>(center_lon));
    const TView<F> v = Look(sinp, cosp, lat, dlon);
    const F az = std::atan2(v.cosphi * v.sindl, cosp * v.sinphi - sinp * v.cosphi * v.cosdl) +
                 static_cast<F>(angle);
    // The chord 2 sin(z/2) to the centre by the haversine: the arc cosine of the angular
    // distance loses half its digits next to the centre.
    const F hphi = std::sin((lat - static_cast<F>(center_lat)) / 2), hlam = std::sin(dlon / 2);
    const F s = 2 * std::sqrt(hphi * hphi + cosp * v.cosphi * hlam * hlam);
    // The azimuth runs clockwise from north, so an angle of 90 degrees moves a point due north of
    // the centre onto the positive x axis.
    const F x1 = s * std::sin(az), y1 = s * std::cos(az);
    const F M = SafeArcSin(x1 / 2);
    // N depends on M, so M has to be found first.
    const F N = SafeArcSin((y1 / 2) * std::cos(M) / std::cos(2 * M / mm));
    x = mm * r * std::sin(2 * M / mm) * std::cos(N) / std::cos(2 * N / nn);
    y = nn * r * std::sin(2 * N / nn);
}

template <typename F>
void TOblatedEqualAreaProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F sinp = static_cast<F>(sin_lat_o), cosp = static_cast<F>(cos_lat_o);
    const F mm = static_cast<F>(m), nn = static_cast<F>(n), r = static_cast<F>(radius);
    // The order is the reverse of Forward's: y depends on N alone, while solving x for M needs N.
    const F N = (nn / 2) * PlainArcSin(y / (nn * r));
    const F M = (mm / 2) * PlainArcSin(x / (mm * r) * std::cos(2 * N / nn) / std::cos(N));
    const F x1 = 2 * std::sin(M);
    const F y1 = 2 * std::sin(N) * std::cos(2 * M / mm) / std::cos(M);
    // The length of (x1, y1) is the chord 2 sin(z/2), so a chord of 1.4142 gives z = 90 degrees.
    const F z = 2 * PlainArcSin(std::hypot(x1, y1) / 2);
    const F az = std::atan2(x1, y1) - static_cast<F>(angle);
    F sinz, cosz, sinaz, cosaz;
    SinCos(z, sinz, cosz);
    SinCos(az, sinaz, cosaz);
    lat = PlainArcSin(sinp * cosz + cosp * sinz * cosaz);
    // At the centre z is 0, the arc tangent is 0 and the longitude is center_lon.
    lon = AdjustLon(std::atan2(sinz * sinaz, cosp * cosz - sinp * sinz * cosaz) +
                    static_cast<F>(center_lon));
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TOblatedEqualAreaProjection)

}  // namespace tarvik
