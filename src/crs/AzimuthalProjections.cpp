#include "crs/AzimuthalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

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
}  // namespace crs_azimuthal
using namespace crs_azimuthal;

TARVIK_REGISTER_CLASS(TStereographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TStereographicProjection>);
}
TARVIK_REGISTER_CLASS(TObliqueStereographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TObliqueStereographicProjection>);
}
TARVIK_REGISTER_CLASS(TPolarStereographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TPolarStereographicProjection>);
}
TARVIK_REGISTER_CLASS(TAzimuthalEquidistantProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TAzimuthalEquidistantProjection>);
}
TARVIK_REGISTER_CLASS(TLambertAzimuthalEAProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TLambertAzimuthalEAProjection>);
}
TARVIK_REGISTER_CLASS(TGnomonicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TGnomonicProjection>);
}
TARVIK_REGISTER_CLASS(TOrthographicProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TOrthographicProjection>);
}
TARVIK_REGISTER_CLASS(TVerticalNearSideProjection, TAzimuthalProjection) {
    c.Factory(&ConstructProjection<TVerticalNearSideProjection>);
    c.Property("Height", &TVerticalNearSideProjection::GetHeight,
               &TVerticalNearSideProjection::SetHeight);
}
TARVIK_REGISTER_CLASS(TOblatedEqualAreaProjection, TAzimuthalProjection) {
    using T = TOblatedEqualAreaProjection;
    c.Factory(&ConstructProjection<T>);
    c.Property("ShapeM", &T::ShapeM, &T::SetShapeM);
    c.Property("ShapeN", &T::ShapeN, &T::SetShapeN);
    c.Property("RotationAngle", &T::GetRotationAngle, &T::SetRotationAngle);
}

// --- Stereographic ---------------------------------------------------------------------------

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

// --- Oblique stereographic -------------------------------------------------------------------

namespace crs_azimuthal {
// The constants of the polar formulas: e4, the hemisphere factor, and m and t of the centre
// latitude when it is not a pole.
void PolarConstants(long double e, long double lat1, long double& e4, long double& fac,
                    int32_t& ind, long double& mcs, long double& tcs) {
    e4 = std::sqrt(std::pow(1 + e, 1 + e) * std::pow(1 - e, 1 - e));
    fac = lat1 < 0 ? -1 : 1;
    ind = 0;
    if (std::fabs(std::fabs(lat1) - HalfPiL) > 1e-8L) {
        ind = 1;
        long double s, c;
        SinCos(fac * lat1, s, c);
        mcs = ParallelRadiusRatio(e, s, c);
        tcs = std::exp(-IsometricLat(e, s, c));
    }
}
}  // namespace crs_azimuthal

void TObliqueStereographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    e = std::sqrt(es);
    PolarConstants(e, center_lat, e4, fac, ind, mcs, tcs);
    SinCos(center_lat, sin_p10, cos_p10);
}

template <typename F>
void TObliqueStereographicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p10), cosp = static_cast<F>(cos_p10);
    const TView<F> v = Look(sinp, cosp, lat, AdjustLon(lon - static_cast<F>(center_lon)));
    const F g = v.g < F(-0.99999999L) ? F(-0.99999999L) : v.g;
    Offsets(v, 2 * static_cast<F>(r_major) / (1 + g), sinp, cosp, x, y);
    x *= static_cast<F>(fac);
    y *= static_cast<F>(fac);
}

template <typename F>
void TObliqueStereographicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    x *= static_cast<F>(fac);
    y *= static_cast<F>(fac);
    const F sinp = static_cast<F>(sin_p10), cosp = static_cast<F>(cos_p10);
    const F lon0 = static_cast<F>(center_lon);
    const F rho = PlaneDistance(x, y);
    lat = static_cast<F>(center_lat);
    lon = lon0;
    if (rho <= F(1e-8L)) return;
    const F t = rho / (2 * static_cast<F>(r_major)), d = 1 + t * t;
    const F sinz = 2 * t / d, cosz = (1 - t) * (1 + t) / d;
    const F arg = cosz * sinp + y * sinz * cosp / rho;
    lat = PlainArcSin(arg);
    if (std::fabs(std::fabs(center_lat) - HalfPiL) < 1e-8L) {
        lon = center_lat >= 0 ? AdjustLon(lon0 + std::atan2(x, -y))
                              : AdjustLon(lon0 - std::atan2(-x, y));
        return;
    }
    const F sinlat = arg > 1 ? F(1) : (arg < -1 ? F(-1) : arg);
    const F con = cosz - sinlat * sinp;
    if (std::fabs(con) < F(1e-8L) && std::fabs(x) < F(1e-8L)) return;
    lon = AdjustLon(std::atan2(x * sinz * cosp, con * rho) + lon0);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TObliqueStereographicProjection)

// --- Polar stereographic ---------------------------------------------------------------------

void TPolarStereographicProjection::GetParameterNames(TStrings& Strings) const {
    Strings.Add("Latitude of natural origin|CenterLat");
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Latitude at false origin|ProjOrigLat");
    Strings.Add("Longitude at false origin|ProjOrigLon");
}

void TPolarStereographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    e = std::sqrt(es);
    PolarConstants(e, center_lat, e4, fac, ind, mcs, tcs);
    rho_per_t = ind != 0 ? r_major * mcs / tcs : 2 * r_major / e4;
}

template <typename F>
void TPolarStereographicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F f = static_cast<F>(fac);
    // The meridian opposite the central one is projected as it is: moved by 1e-8 radian it
    // would land 7 cm off at 30 degrees of latitude.
    const F c1 = f * AdjustLon(lon - static_cast<F>(center_lon));
    // The pole opposite the centre has no image: the view stops at 89 degrees there. The
    // centre's own pole is the origin of the plane and is kept exactly (held 1e-8 radian off,
    // it would land 6 cm away from the false easting and northing).
    lat = fac > 0 ? ClampF(lat, -Lat89, HalfPiL) : ClampF(lat, -HalfPiL, Lat89);
    F s, c;
    SinCos(f * lat, s, c);
    // t = exp(-psi) of the isometric latitude psi: tan(pi/4 - phi/2) times the eccentric
    // factor, one exponential instead of a logarithm and an exponential. tan(pi/4 - phi/2)
    // is c / (1 + s) on the centre's side and (1 - s) / c on the other, free of
    // cancellation on both; the centre's pole (c = 0 or below by rounding) has t = 0.
    const F ee = static_cast<F>(e);
    const F tq = s >= 0 ? (c > 0 ? c / (1 + s) : F(0)) : (1 - s) / c;
    const F ts = tq * std::exp(ee / 2 * Atanh2Small(ee * s));
    const F rho = static_cast<F>(rho_per_t) * ts;
    F sc, cc;
    SinCos(c1, sc, cc);
    x = f * rho * sc;
    y = -f * rho * cc;
}

template <typename F>
void TPolarStereographicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F f = static_cast<F>(fac);
    x *= f;
    y *= f;
    const F rho = PlaneDistance(x, y);
    const F ts = rho / static_cast<F>(rho_per_t);
    lat = f * LatFromIsometric(static_cast<F>(e), -std::log(ts));
    lon = rho < F(1e-8L) ? f * static_cast<F>(center_lon)
                         : AdjustLon(f * std::atan2(x, -y) + static_cast<F>(center_lon));
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TPolarStereographicProjection)

// --- Azimuthal equidistant -------------------------------------------------------------------

void TAzimuthalEquidistantProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p12, cos_p12);
}

template <typename F>
void TAzimuthalEquidistantProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_p12), cosp = static_cast<F>(cos_p12);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    const F g = ClampF(v.g, -0.99999999L, 0.99999999L);
    // z / sin(z) with both from the same g: their errors cancel next to the centre.
    Offsets(v, static_cast<F>(r_major) * std::acos(g) / Complement(g), sinp, cosp, x, y);
}

template <typename F>
void TAzimuthalEquidistantProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    // Beyond the circle of the antipode lies nothing.
    if (rho > static_cast<F>(PiL * r_major * (1 + 1e-12L))) OutsideDomain();
    F sinz, cosz;
    SinCos(rho / static_cast<F>(r_major), sinz, cosz);
    FromCentre(x, y, rho, sinz, cosz, static_cast<F>(sin_p12), static_cast<F>(cos_p12),
               static_cast<F>(center_lat), static_cast<F>(center_lon), false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TAzimuthalEquidistantProjection)

// --- Lambert azimuthal equal-area ------------------------------------------------------------

void TLambertAzimuthalEAProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_lat_o, cos_lat_o);
}

template <typename F>
void TLambertAzimuthalEAProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F sinp = static_cast<F>(sin_lat_o), cosp = static_cast<F>(cos_lat_o);
    const TView<F> v = Look(sinp, cosp, ClampF(lat, -PoleLimit, PoleLimit),
                            AdjustLon(lon - static_cast<F>(center_lon)));
    const F g = v.g < F(-0.99999999L) ? F(-0.99999999L) : v.g;
    Offsets(v, static_cast<F>(radius) * std::sqrt(2 / (1 + g)), sinp, cosp, x, y);
}

template <typename F>
void TLambertAzimuthalEAProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F rho = PlaneDistance(x, y);
    if (rho > static_cast<F>(2 * radius * (1 + 1e-12L))) OutsideDomain();
    // The angular distance is 2 asin(s).
    F s = rho / (2 * static_cast<F>(radius));
    if (s > 1) s = 1;
    FromCentre(x, y, rho, 2 * s * Complement(s), 1 - 2 * s * s, static_cast<F>(sin_lat_o),
               static_cast<F>(cos_lat_o), static_cast<F>(center_lat), static_cast<F>(center_lon),
               false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TLambertAzimuthalEAProjection)

// --- Gnomonic --------------------------------------------------------------------------------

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

// --- Orthographic ----------------------------------------------------------------------------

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
    if (rho > static_cast<F>(radius * (1 + 1e-12L))) OutsideDomain();
    // The angular distance is asin(s).
    F s = rho / static_cast<F>(radius);
    if (s > 1) s = 1;
    FromCentre(x, y, rho, s, Complement(s), static_cast<F>(sin_p14), static_cast<F>(cos_p14),
               static_cast<F>(center_lat), static_cast<F>(center_lon), false, lat, lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TOrthographicProjection)

// --- Vertical near-side perspective ----------------------------------------------------------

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
    const F horizon = std::sqrt(con / com);
    // The horizon is the edge of the view.
    if (r > horizon * (1 + F(1e-9L))) OutsideDomain();
    if (r > horizon) r = horizon;
    F sinz = 0, cosz = 1;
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

// --- Oblated equal-area ----------------------------------------------------------------------

void TOblatedEqualAreaProjection::SetDefaults() {
    TAzimuthalProjection::SetDefaults();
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
    const F x1 = s * std::sin(az), y1 = s * std::cos(az);
    const F M = SafeArcSin(x1 / 2);
    const F N = SafeArcSin((y1 / 2) * std::cos(M) / std::cos(2 * M / mm));
    x = mm * r * std::sin(2 * M / mm) * std::cos(N) / std::cos(2 * N / nn);
    y = nn * r * std::sin(2 * N / nn);
}

template <typename F>
void TOblatedEqualAreaProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F sinp = static_cast<F>(sin_lat_o), cosp = static_cast<F>(cos_lat_o);
    const F mm = static_cast<F>(m), nn = static_cast<F>(n), r = static_cast<F>(radius);
    const F N = (nn / 2) * PlainArcSin(y / (nn * r));
    const F M = (mm / 2) * PlainArcSin(x / (mm * r) * std::cos(2 * N / nn) / std::cos(N));
    const F x1 = 2 * std::sin(M);
    const F y1 = 2 * std::sin(N) * std::cos(2 * M / mm) / std::cos(M);
    const F z = 2 * PlainArcSin(std::hypot(x1, y1) / 2);
    const F az = std::atan2(x1, y1) - static_cast<F>(angle);
    F sinz, cosz, sinaz, cosaz;
    SinCos(z, sinz, cosz);
    SinCos(az, sinaz, cosaz);
    lat = PlainArcSin(sinp * cosz + cosp * sinz * cosaz);
    lon = AdjustLon(std::atan2(sinz * sinaz, cosp * cosz - sinp * sinz * cosaz) +
                    static_cast<F>(center_lon));
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TOblatedEqualAreaProjection)

}  // namespace tarvik
