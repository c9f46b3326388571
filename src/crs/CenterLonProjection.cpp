/*
 * Keeps the parameters shared by projected systems in radians and metres, and converts them to
 * degrees and system units at the accessors. The grid's placement is held in two forms, false
 * easting and northing or a false origin; the setter used last decides which form counts as
 * stored, and the other is derived by running the concrete method's own LL2XY or XY2LL. Changing
 * the central meridian only marks the method's constants as stale, and the next conversion
 * recomputes them. Coordinate display and input use the same conversions, with geographic pairs
 * ordered latitude, longitude.
 */
#include "crs/CenterLonProjection.h"

#include "crs/DMS.h"
#include "crs/Units.h"

#include <cmath>

namespace tarvik {

// The text after the bar in the GetParameterNames entries below repeats these property names, so a
// rename has to be made in both places.
TARVIK_REGISTER_CLASS(TCenterLonSpheroidProjection, TSpheroidProjection) {
    using T = TCenterLonSpheroidProjection;
    c.Property("CenterLon", &T::GetCenterLon, &T::SetCenterLon);
    c.Property("FalseEasting", &T::GetFalseEasting, &T::SetFalseEasting);
    c.Property("FalseNorthing", &T::GetFalseNorthing, &T::SetFalseNorthing);
    c.Property("ProjOrigLon", &T::GetProjOrigLon, &T::SetProjOrigLon);
    c.Property("ProjOrigLat", &T::GetProjOrigLat, &T::SetProjOrigLat);
}

TARVIK_REGISTER_CLASS(TCylindricalProjection, TCenterLonSpheroidProjection) {
    c.Property("OriginLat", &TCylindricalProjection::GetOriginLat,
               &TCylindricalProjection::SetOriginLat);
}

TARVIK_REGISTER_CLASS(TConicalProjection, TCylindricalProjection) {
    c.Property("StdLat1", &TConicalProjection::GetStdLat1, &TConicalProjection::SetStdLat1);
    c.Property("StdLat2", &TConicalProjection::GetStdLat2, &TConicalProjection::SetStdLat2);
}

TARVIK_REGISTER_CLASS(TAzimuthalProjection, TCenterLonSpheroidProjection) {
    c.Property("CenterLat", &TAzimuthalProjection::GetCenterLat,
               &TAzimuthalProjection::SetCenterLat);
}

void TCenterLonSpheroidProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
}

void TCylindricalProjection::GetParameterNames(TStrings& Strings) const {
    // Starts from the spheroid's entries and not the direct base's, which would list the longitude
    // and the false offsets a second time.
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("Latitude of natural origin|OriginLat");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Longitude of false origin|ProjOrigLon");
    Strings.Add("Latitude of false origin|ProjOrigLat");
}

void TCylindricalProjection::AddNaturalOriginScaleParameterNames(TStrings& Strings) {
    Strings.Add("Latitude of natural origin|OriginLat");
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("Scale factor at natural origin|ScaleFactor");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Latitude of false origin|ProjOrigLat");
    Strings.Add("Longitude of false origin|ProjOrigLon");
}

void TConicalProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Latitude of 1st standard parallel|StdLat1");
    Strings.Add("Latitude of 2nd standard parallel|StdLat2");
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("Latitude of natural origin|OriginLat");
    Strings.Add("Easting at false origin|FalseEasting");
    Strings.Add("Northing at false origin|FalseNorthing");
    Strings.Add("Longitude of false origin|ProjOrigLon");
    Strings.Add("Latitude of false origin|ProjOrigLat");
}

void TAzimuthalProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Longitude of natural origin|CenterLon");
    Strings.Add("Latitude of natural origin|CenterLat");
    Strings.Add("False easting|FalseEasting");
    Strings.Add("False northing|FalseNorthing");
    Strings.Add("Longitude of false origin|ProjOrigLon");
    Strings.Add("Latitude of false origin|ProjOrigLat");
}

// --- validation ------------------------------------------------------------------------------

void TCenterLonSpheroidProjection::CheckLatLon(long double Lat, long double Lon) {
    // Has to be tested apart from the range, since a NaN compares false there and would pass.
    // Longitude has no range limit.
    if (!std::isfinite(Lat) || !std::isfinite(Lon))
        throw Exception("Projection error: Invalid coordinate");
    // Rounding of a pole given in degrees may overshoot by an ulp or two; more is an error.
    if (std::fabs(Lat) > HalfPiL + 1e-12L) throw Exception("Projection error: Latitude out of range");
}

void TCenterLonSpheroidProjection::CheckResult(long double Lat, long double Lon) {
    // Formulas that left their domain show up as a NaN or an impossible latitude. The margin of
    // 1e-12 radian, about 6 micrometres on the Earth, lets rounding at a pole through.
    if (!std::isfinite(Lat) || !std::isfinite(Lon) || std::fabs(Lat) > HalfPiL + 1e-12L)
        OutsideDomain();
}

void TCenterLonSpheroidProjection::OutsideDomain() {
    throw Exception("Projection error: Point outside the projection's domain");
}

void TCenterLonSpheroidProjection::InvalidCoordinate() {
    throw Exception("Projection error: Invalid coordinate");
}

// --- parameters ------------------------------------------------------------------------------

void TCenterLonSpheroidProjection::SetCenterLon(long double Value) {
    center_lon = Value * DegToRadL;
    ParameterChanged();
}

void TCenterLonSpheroidProjection::RefreshPlacement() {
    // Acts only after a spheroid change. The stored form of the placement is kept and the other
    // recomputed, so a mere getter can change fields, which is why the four getters are not const.
    if (!FSpheroidChanged || Reading()) return;
    if (FFalseENStored)
        OriginFromFalseEN();
    else if (FFalseLLStored)
        FalseENFromOrigin();
}

long double TCenterLonSpheroidProjection::GetFalseEasting() {
    RefreshPlacement();
    return false_easting / FXUnitFactor;
}

long double TCenterLonSpheroidProjection::GetFalseNorthing() {
    RefreshPlacement();
    return false_northing / FYUnitFactor;
}

long double TCenterLonSpheroidProjection::GetProjOrigLon() {
    RefreshPlacement();
    return proj_orig_lon * RadToDegL;
}

long double TCenterLonSpheroidProjection::GetProjOrigLat() {
    RefreshPlacement();
    return proj_orig_lat * RadToDegL;
}

// ToMap and BeginInverse read the offsets at each conversion, so no constants go stale here. The
// value is always stored, but the origin is derived again only for a change above 0.001 of the
// system's unit: 500000 to 500000.0005 does not trigger it, 500000 to 500001 does.
void TCenterLonSpheroidProjection::SetFalseEasting(long double Value) {
    const long double previous = false_easting / FXUnitFactor;
    false_easting = Value * FXUnitFactor;
    FFalseENStored = true;
    FFalseLLStored = false;
    if (std::fabs(Value - previous) > 0.001L) OriginFromFalseEN();
}

void TCenterLonSpheroidProjection::SetFalseNorthing(long double Value) {
    const long double previous = false_northing / FYUnitFactor;
    false_northing = Value * FYUnitFactor;
    FFalseENStored = true;
    FFalseLLStored = false;
    if (std::fabs(Value - previous) > 0.001L) OriginFromFalseEN();
}

// The threshold is in radians; 1e-8 is about 6 cm on the Earth. The flags are set even while
// Reading() holds, so the last placement property read decides which form is stored.
void TCenterLonSpheroidProjection::SetProjOrigLon(long double Value) {
    const long double previous = proj_orig_lon;
    proj_orig_lon = Value * DegToRadL;
    FFalseENStored = false;
    FFalseLLStored = true;
    if (std::fabs(proj_orig_lon - previous) > 1e-8L) FalseENFromOrigin();
}

void TCenterLonSpheroidProjection::SetProjOrigLat(long double Value) {
    const long double previous = proj_orig_lat;
    proj_orig_lat = Value * DegToRadL;
    FFalseENStored = false;
    FFalseLLStored = true;
    if (std::fabs(proj_orig_lat - previous) > 1e-8L) FalseENFromOrigin();
}

void TCenterLonSpheroidProjection::FalseENFromOrigin() {
    if (Reading()) return;
    try {
        Initialize();
        // The offsets must be zero so that LL2XY gives the bare position of the false origin;
        // negating it brings that point to (0, 0). In a kilometre system X = -400 gives a false
        // easting of 400 * 1000 = 400000 metres.
        false_easting = false_northing = 0;
        double X, Y;
        LL2XY(proj_orig_lat, proj_orig_lon, X, Y);
        false_northing = -Y * static_cast<long double>(FYUnitFactor);
        false_easting = -X * static_cast<long double>(FXUnitFactor);
        ZeroIfTiny(false_northing);
        ZeroIfTiny(false_easting);
    } catch (const std::exception&) {
        // The origin cannot be placed yet (parameters incomplete); the setter's value stands.
    }
}

void TCenterLonSpheroidProjection::OriginFromFalseEN() {
    if (Reading()) return;
    // The real offsets are set aside because XY2LL subtracts whatever the fields hold. Without
    // them, the point (0, 0) of the final grid lies at (-fe, -fn) metres, so a false easting of
    // 500000 looks up x = -500000. They are put back after the try block, whether or not the
    // conversion succeeded.
    const long double fe = false_easting, fn = false_northing;
    false_easting = false_northing = 0;
    try {
        long double lat, lon;
        XY2LL(static_cast<double>(-fe / FXUnitFactor), static_cast<double>(-fn / FYUnitFactor),
              lat, lon);
        ZeroIfTiny(lat);
        ZeroIfTiny(lon);
        // Assigned only once XY2LL has succeeded, so a failure cannot leave half an origin.
        proj_orig_lat = lat;
        proj_orig_lon = lon;
    } catch (const std::exception&) {
        // The false origin stays as it was.
    }
    false_easting = fe;
    false_northing = fn;
}

void TCenterLonSpheroidProjection::PickCenterLon(double Lon) {
    if (FCenterLonLockCount != 0 || !std::isfinite(Lon)) return;
    // Cuts toward zero, then moves an even result up by one: 37.6 gives 37, 38.2 gives 39, and
    // -4.5 gives -4 and then -3. The test is != 0 because a negative odd number leaves the
    // remainder -1.
    const int64_t t = static_cast<int64_t>(std::trunc(Lon));
    SetCenterLon(static_cast<long double>(t % 2 != 0 ? t : t + 1));
}

void TCenterLonSpheroidProjection::PickCenterLon(double Lon1, double Lon2) {
    // Bounds of 30 and 40 give 35; a NaN or infinite bound makes the midpoint non-finite, which
    // the other overload ignores.
    PickCenterLon((Lon1 + Lon2) / 2);
}

// --- display ---------------------------------------------------------------------------------

namespace crs_center_lon {
// Decimal places lost or gained by the unit: a system in kilometres shows three fewer.
int UnitDigits(const TUnit* u) {
    // The result is the rounded power of ten of the unit's factor: 1000 gives 3, and 0.3048 gives
    // -1, so feet show one decimal more. No unit counts as metres.
    if (!u || u->Factor == 1) return 0;
    return static_cast<int>(std::lround(std::log10(static_cast<double>(std::fabs(u->Factor)))));
}

// The geographic position of a map position, in degrees.
void Degrees(TCenterLonSpheroidProjection& p, double X, double Y, double& Lat, double& Lon) {
    // XY2LL raises for a point outside the domain, and neither this helper nor the display methods
    // catch it.
    long double lat, lon;
    p.XY2LL(X, Y, lat, lon);
    Lat = static_cast<double>(lat * RadToDegL);
    Lon = static_cast<double>(lon * RadToDegL);
}
}  // namespace crs_center_lon

void TCenterLonSpheroidProjection::GetDisplayCoordinate(double X, double Y, double& C1,
                                                        double& C2, TCoordDisplayFormat Format) {
    if (Format == TCoordDisplayFormat::csXY) {
        TCustomProjection::GetDisplayCoordinate(X, Y, C1, C2, Format);
        return;
    }
    crs_center_lon::Degrees(*this, X, Y, C1, C2);
}

void TCenterLonSpheroidProjection::GetDisplayCoordinate(double X, double Y, std::string& C1,
                                                        std::string& C2,
                                                        TCoordDisplayFormat Format, int Decimals) {
    if (Format == TCoordDisplayFormat::csXY) {
        TCustomProjection::GetDisplayCoordinate(X, Y, C1, C2, Format, Decimals);
        return;
    }
    double phi, lam;
    crs_center_lon::Degrees(*this, X, Y, phi, lam);
    // Decimals serves csXY alone; angles take their places from NumScale, brought to metres. With
    // NumScale 3 in kilometres n is 3 - 3 = 0, and the places added below suit each angular unit:
    // 0.00001 degree, 0.0001 minute and 0.01 second are all about a metre or less on the ground.
    const int n = NumScale() - crs_center_lon::UnitDigits(FUnits);
    switch (Format) {
        case TCoordDisplayFormat::csDM:
            C1 = LatToDMStr(n + 4, phi);
            C2 = LonToDMStr(n + 4, lam);
            break;
        case TCoordDisplayFormat::csDMS:
            C1 = LatToDMSStr(n + 2, phi);
            C2 = LonToDMSStr(n + 2, lam);
            break;
        default:
            C1 = FormatDecimals(n + 5, phi);
            C2 = FormatDecimals(n + 5, lam);
            break;
    }
}

// The last argument is ignored; NumScale sets the decimals in every format.
void TCenterLonSpheroidProjection::GetDisplayCoordinate(double X, double Y, std::string& C,
                                                        TCoordDisplayFormat Format, int) {
    std::string c1, c2;
    if (Format == TCoordDisplayFormat::csXY) {
        GetDisplayCoordinate(X, Y, c1, c2, Format, NumScale());
        // The unit is written once, after the second value, and is taken as metres when none is
        // set.
        C = c1 + "; " + c2 + (FUnits ? FUnits->Abbrev : std::string("m"));
        return;
    }
    GetDisplayCoordinate(X, Y, c1, c2, Format, NumScale());
    if (Format == TCoordDisplayFormat::csDD)
        C = c1 + "\xC2\xB0; " + c2 + "\xC2\xB0";
    else
        C = c1 + "; " + c2;
}

std::string TCenterLonSpheroidProjection::GetDisplayAxis1Abbrev() {
    // Follows the system's current display format, not a format passed to GetDisplayCoordinate.
    return CoordDisplayFormat() != TCoordDisplayFormat::csXY
               ? std::string("Lat")
               : TCustomProjection::GetDisplayAxis1Abbrev();
}

std::string TCenterLonSpheroidProjection::GetDisplayAxis2Abbrev() {
    return CoordDisplayFormat() != TCoordDisplayFormat::csXY
               ? std::string("Long")
               : TCustomProjection::GetDisplayAxis2Abbrev();
}

void TCenterLonSpheroidProjection::GetInternalCoordinate(double C1, double C2, double& X,
                                                         double& Y, TCoordDisplayFormat CDF) {
    if (CDF == TCoordDisplayFormat::csXY) {
        TCustomProjection::GetInternalCoordinate(C1, C2, X, Y, CDF);
        return;
    }
    // C1 is the latitude and C2 the longitude, the order GetDisplayCoordinate gives. Both are
    // decimal degrees here, even when CDF asks for minutes or seconds.
    LL2XY(C1 * DegToRadL, C2 * DegToRadL, X, Y);
}

}  // namespace tarvik
