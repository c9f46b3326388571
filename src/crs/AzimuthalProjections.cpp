#include "crs/AzimuthalProjections.h"

#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

namespace crs_azimuthal {


// A position seen from the centre: its sines and cosines and the cosine g of its angular
// distance from the centre.
struct TView {
    long double sinphi, cosphi, sindl, cosdl, g;
};

TView Look(long double sinp, long double cosp, long double lat, long double dlon) {
    TView v;
    SinCos(lat, v.sinphi, v.cosphi);
    SinCos(dlon, v.sindl, v.cosdl);
    v.g = sinp * v.sinphi + cosp * v.cosphi * v.cosdl;
    return v;
}

// The offsets of a view for the radial scale k.
void Offsets(const TView& v, long double k, long double sinp, long double cosp, long double& x,
             long double& y) {
    x = k * v.cosphi * v.sindl;
    y = k * (cosp * v.sinphi - sinp * v.cosphi * v.cosdl);
}

// An arcsine whose argument may pass 1 by rounding only; beyond that (a point no position
// maps to) it gives no number, which the caller's check refuses.
long double PlainArcSin(long double v) {
    return std::fabs(v) <= 1 + 1e-12L ? SafeArcSin(v) : std::asin(v);
}

// The position at angular distance z from the centre in the direction of (x, y), rho their
// length. With plain set the latitude's arcsine is not clamped (PlainArcSin).
void FromCentre(long double x, long double y, long double rho, long double z, long double sinp,
                long double cosp, long double lat1, long double lon0, bool plain, long double& lat,
                long double& lon) {
    lon = lon0;
    if (rho < 1e-8L) {
        lat = lat1;
        return;
    }
    long double sinz, cosz;
    SinCos(z, sinz, cosz);
    const long double arg = cosz * sinp + y * sinz * cosp / rho;
    lat = plain ? PlainArcSin(arg) : SafeArcSin(arg);
    if (std::fabs(std::fabs(lat1) - HalfPiL) < 1e-8L) {
        lon = lat1 >= 0 ? AdjustLon(lon0 + std::atan2(x, -y)) : AdjustLon(lon0 - std::atan2(-x, y));
        return;
    }
    // The arc tangent takes a vanishing denominator itself (a quarter turn from the
    // central meridian, on the side of x).
    const long double con = cosz - std::sin(lat) * sinp;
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

void TStereographicProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            const TView v = Look(sin_p10, cos_p10, lat, AdjustLon(lon - center_lon));
            // Next to the antipode the scale is held finite.
            const long double g = v.g < -0.99999999L ? -0.99999999L : v.g;
            Offsets(v, 2 * r_major / (1 + g), sin_p10, cos_p10, x, y);
        });
}

void TStereographicProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double rho = std::hypot(x, y);
            FromCentre(x, y, rho, 2 * std::atan(rho / (2 * r_major)), sin_p10, cos_p10, center_lat,
                       center_lon, true, lat, lon);
        });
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
}

void TObliqueStereographicProjection::LL2XY(long double Lat, long double Lon, double& X,
                                            double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            long double sinp, cosp;
            SinCos(center_lat, sinp, cosp);
            const TView v = Look(sinp, cosp, lat, AdjustLon(lon - center_lon));
            const long double g = v.g < -0.99999999L ? -0.99999999L : v.g;
            Offsets(v, 2 * r_major / (1 + g), sinp, cosp, x, y);
            x *= fac;
            y *= fac;
        });
}

void TObliqueStereographicProjection::XY2LL(double X, double Y, long double& Lat,
                                            long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            x *= fac;
            y *= fac;
            long double sinp, cosp;
            SinCos(center_lat, sinp, cosp);
            const long double rho = std::hypot(x, y);
            const long double z = 2 * std::atan(rho / (2 * r_major));
            lat = center_lat;
            lon = center_lon;
            if (rho <= 1e-8L) return;
            long double sinz, cosz;
            SinCos(z, sinz, cosz);
            lat = PlainArcSin(cosz * sinp + y * sinz * cosp / rho);
            if (std::fabs(std::fabs(center_lat) - HalfPiL) < 1e-8L) {
                lon = center_lat >= 0 ? AdjustLon(center_lon + std::atan2(x, -y))
                                      : AdjustLon(center_lon - std::atan2(-x, y));
                return;
            }
            const long double con = cosz - std::sin(lat) * sinp;
            if (std::fabs(con) < 1e-8L && std::fabs(x) < 1e-8L) return;
            lon = AdjustLon(std::atan2(x * sinz * cosp, con * rho) + center_lon);
        });
}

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
}

void TPolarStereographicProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            // The meridian opposite the central one is projected as it is: moved by 1e-8 radian
            // it would land 7 cm off at 30 degrees of latitude.
            const long double c1 = fac * AdjustLon(lon - center_lon);
            // The pole opposite the centre has no image: the view stops at 89 degrees there. The
            // centre's own pole is the origin of the plane and is kept exactly (held 1e-8 radian
            // off, it would land 6 cm away from the false easting and northing).
            lat = fac > 0 ? ClampL(lat, -Lat89, HalfPiL) : ClampL(lat, -HalfPiL, Lat89);
            long double s, c;
            SinCos(fac * lat, s, c);
            const long double ts = std::exp(-IsometricLat(e, s, c));
            const long double rho = ind != 0 ? r_major * mcs * ts / tcs : 2 * r_major * ts / e4;
            long double sc, cc;
            SinCos(c1, sc, cc);
            x = fac * rho * sc;
            y = -fac * rho * cc;
        });
}

void TPolarStereographicProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            x *= fac;
            y *= fac;
            const long double rho = std::hypot(x, y);
            const long double ts =
                ind != 0 ? rho * tcs / (r_major * mcs) : rho * e4 / (2 * r_major);
            lat = fac * LatFromConformalT(e, ts);
            lon = rho < 1e-8L ? fac * center_lon : AdjustLon(fac * std::atan2(x, -y) + center_lon);
        });
}

// --- Azimuthal equidistant -------------------------------------------------------------------

void TAzimuthalEquidistantProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p12, cos_p12);
}

void TAzimuthalEquidistantProjection::LL2XY(long double Lat, long double Lon, double& X,
                                            double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            const TView v = Look(sin_p12, cos_p12, ClampL(lat, -PoleLimit, PoleLimit),
                                 AdjustLon(lon - center_lon));
            const long double z = std::acos(ClampL(v.g, -0.99999999L, 0.99999999L));
            Offsets(v, r_major * z / std::sin(z), sin_p12, cos_p12, x, y);
        });
}

void TAzimuthalEquidistantProjection::XY2LL(double X, double Y, long double& Lat,
                                            long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double rho = std::hypot(x, y);
            // Beyond the circle of the antipode lies nothing.
            if (rho > PiL * r_major * (1 + 1e-12L)) OutsideDomain();
            FromCentre(x, y, rho, rho / r_major, sin_p12, cos_p12, center_lat, center_lon, false,
                       lat, lon);
        });
}

// --- Lambert azimuthal equal-area ------------------------------------------------------------

void TLambertAzimuthalEAProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_lat_o, cos_lat_o);
}

void TLambertAzimuthalEAProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            const TView v = Look(sin_lat_o, cos_lat_o, ClampL(lat, -PoleLimit, PoleLimit),
                                 AdjustLon(lon - center_lon));
            const long double g = v.g < -0.99999999L ? -0.99999999L : v.g;
            Offsets(v, radius * std::sqrt(2 / (1 + g)), sin_lat_o, cos_lat_o, x, y);
        });
}

void TLambertAzimuthalEAProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double rho = std::hypot(x, y);
            if (rho > 2 * radius * (1 + 1e-12L)) OutsideDomain();
            FromCentre(x, y, rho, 2 * SafeArcSin(rho / (2 * radius)), sin_lat_o, cos_lat_o,
                       center_lat, center_lon, false, lat, lon);
        });
}

// --- Gnomonic --------------------------------------------------------------------------------

void TGnomonicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p13, cos_p13);
}

void TGnomonicProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            const TView v = Look(sin_p13, cos_p13, ClampL(lat, -PoleLimit, PoleLimit),
                                 AdjustLon(lon - center_lon));
            long double g = v.g;
            // The horizon is held at a finite distance; the far side is mirrored through the
            // centre.
            if (std::fabs(g) < 1e-8L) g = g >= 0 ? 1e-8L : -1e-8L;
            Offsets(v, radius / g, sin_p13, cos_p13, x, y);
        });
}

void TGnomonicProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double rho = std::hypot(x, y);
            FromCentre(x, y, rho, std::atan(rho / radius), sin_p13, cos_p13, center_lat, center_lon,
                       false, lat, lon);
        });
}

// --- Orthographic ----------------------------------------------------------------------------

void TOrthographicProjection::Initialize() {
    TAzimuthalProjection::Initialize();
    SinCos(center_lat, sin_p14, cos_p14);
}

void TOrthographicProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            // The far hemisphere falls onto the same disc as the near one. The meridian opposite
            // the central one needs no moving (it lies on the rim or behind it).
            const TView v = Look(sin_p14, cos_p14, ClampL(lat, -PoleLimit, PoleLimit),
                                 AdjustLon(lon - center_lon));
            Offsets(v, r_major, sin_p14, cos_p14, x, y);
        });
}

void TOrthographicProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double rho = std::hypot(x, y);
            if (rho > radius * (1 + 1e-12L)) OutsideDomain();
            FromCentre(x, y, rho, SafeArcSin(rho / radius), sin_p14, cos_p14, center_lat,
                       center_lon, false, lat, lon);
        });
}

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

void TVerticalNearSideProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            const TView v = Look(sin_p15, cos_p15, ClampL(lat, -PoleLimit, PoleLimit),
                                 AdjustLon(lon - center_lon));
            // Beyond the horizon is drawn on it.
            const long double g = v.g < 1 / p ? 1 / p : v.g;
            Offsets(v, (p - 1) * r_major / (p - g), sin_p15, cos_p15, x, y);
        });
}

void TVerticalNearSideProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double rho = std::hypot(x, y);
            const long double con = p - 1, com = p + 1;
            long double r = rho / radius;
            const long double horizon = std::sqrt(con / com);
            // The horizon is the edge of the view.
            if (r > horizon * (1 + 1e-9L)) OutsideDomain();
            if (r > horizon) r = horizon;
            long double z = 0;
            if (rho >= 1e-8L)
                z = SafeArcSin((p - std::sqrt(1 - r * r * com / con)) / (con / r + r / con));
            FromCentre(x, y, rho, z, sin_p15, cos_p15, center_lat, center_lon, false, lat, lon);
        });
}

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

void TOblatedEqualAreaProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    ForwardIn<long double>(
        Lat, Lon, X, Y, [this](long double lat, long double lon, long double& x, long double& y) {
            lat = ClampL(lat, -Lat89, Lat89);
            const long double dlon = AdjustLon(lon - center_lon);
            const TView v = Look(sin_lat_o, cos_lat_o, lat, dlon);
            const long double az =
                std::atan2(v.cosphi * v.sindl,
                           cos_lat_o * v.sinphi - sin_lat_o * v.cosphi * v.cosdl) +
                angle;
            // The chord 2 sin(z/2) to the centre by the haversine: the arc cosine of the angular
            // distance loses half its digits next to the centre.
            const long double hphi = std::sin((lat - center_lat) / 2), hlam = std::sin(dlon / 2);
            const long double s = 2 * std::sqrt(hphi * hphi + cos_lat_o * v.cosphi * hlam * hlam);
            const long double x1 = s * std::sin(az), y1 = s * std::cos(az);
            const long double M = SafeArcSin(x1 / 2);
            const long double N = SafeArcSin((y1 / 2) * std::cos(M) / std::cos(2 * M / m));
            x = m * radius * std::sin(2 * M / m) * std::cos(N) / std::cos(2 * N / n);
            y = n * radius * std::sin(2 * N / n);
        });
}

void TOblatedEqualAreaProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    InverseIn<long double>(
        X, Y, Lat, Lon, [this](long double x, long double y, long double& lat, long double& lon) {
            const long double N = (n / 2) * PlainArcSin(y / (n * radius));
            const long double M =
                (m / 2) * PlainArcSin(x / (m * radius) * std::cos(2 * N / n) / std::cos(N));
            const long double x1 = 2 * std::sin(M);
            const long double y1 = 2 * std::sin(N) * std::cos(2 * M / m) / std::cos(M);
            const long double z = 2 * PlainArcSin(std::hypot(x1, y1) / 2);
            const long double az = std::atan2(x1, y1) - angle;
            long double sinz, cosz, sinaz, cosaz;
            SinCos(z, sinz, cosz);
            SinCos(az, sinaz, cosaz);
            lat = PlainArcSin(sin_lat_o * cosz + cos_lat_o * sinz * cosaz);
            lon = AdjustLon(std::atan2(sinz * sinaz, cos_lat_o * cosz - sin_lat_o * sinz * cosaz) +
                            center_lon);
        });
}

}  // namespace tarvik
