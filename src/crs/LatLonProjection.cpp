/*
 * Measures distances, directions, areas and offsets between points given in degrees, and converts
 * such points for display and input. The measuring methods ask Companion for a projected system,
 * directly or through GetDistance: with one, Project carries the points into its plane and the
 * companion measures there. When there is none, or it throws an Exception, the spherical formulas
 * take over. The display and input methods use the companion for csXY alone, whatever the
 * measuring flag says. The companion is shared state: a measure or display call may move its
 * central meridian, so plane coordinates from before such a call may no longer fit.
 */
#include "crs/LatLonProjection.h"

#include "crs/DMS.h"
#include "crs/Units.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TLatLonProjection, TSpheroidProjection) {
    using T = TLatLonProjection;
    c.Factory([] { return Construct<TLatLonProjection>(); });
    // The setters take degrees and the getters return them, while the fields behind them hold
    // radians.
    c.Property("CenterLat", &T::GetCenterLat, &T::SetCenterLat);
    c.Property("OriginLon", &T::GetOriginLon, &T::SetOriginLon);
    c.Property("OriginLat", &T::GetOriginLat, &T::SetOriginLat);
    c.Property("PoleOffset", &T::GetPoleOffset, &T::SetPoleOffset);
}

void TLatLonProjection::SetDefaults() {
    TSpheroidProjection::SetDefaults();
    // Only stored here; SetCenterLat applies it. An offset of 30 keeps the centre latitude within
    // 60 degrees of the equator.
    SetPoleOffset(30);
    Axis1Name = "Latitude";
    Axis2Name = "Longitude";
    Axis1Abbrev = "Lat";
    Axis2Abbrev = "Long";
    SetAxis1Orient("North");
    SetAxis2Orient("East");
}

TUnit* TLatLonProjection::DistanceUnits() const {
    if (FUnits && FUnits->Has({utLength})) return FUnits;
    return GlobalUnits().FindByName({utReal, utLength}, "Meters");
}

void TLatLonProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Origin longitude|OriginLon");
    Strings.Add("Origin latitude|OriginLat");
    Strings.Add("Center latitude|CenterLat");
}

void TLatLonProjection::GetCompareParameterNames(TStrings& Strings) const {
    // Calls the spheroid layer's GetParameterNames, not this class's own, so the captioned
    // "caption|key" entries for the origin and centre are not added; the keys below go in bare.
    TSpheroidProjection::GetParameterNames(Strings);
    for (const char* key :
         {"OriginLon", "OriginLat", "FalseEasting", "FalseNorthing", "ProjOrigLon", "ProjOrigLat"})
        Strings.Add(key);
}

void TLatLonProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    // Only the unit and the order change: latitude pi/6 and longitude pi/2 give X = 90, Y = 30.
    // The origin is not subtracted and the longitude is not wrapped.
    X = static_cast<double>(Lon * RadToDegL);
    Y = static_cast<double>(Lat * RadToDegL);
}

void TLatLonProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    Lon = X * DegToRadL;
    Lat = Y * DegToRadL;
}

// Takes degrees. The unit factors are computed from r_major, es and pole_off as they stand at this
// call, so the spheroid and the pole offset must be set before it.
void TLatLonProjection::SetCenterLat(long double Value) {
    center_lat = Value * DegToRadL;
    constexpr long double oneDegree = 0.017453292519943295L;
    // At least one degree is kept from the pole, so that the cosine below cannot reach zero and
    // leave a degree of longitude with no length.
    if (pole_off < oneDegree) pole_off = oneDegree;
    // The sign is kept when limiting: with an offset of 30, a value of 75 becomes 60 and -75
    // becomes -60.
    if (std::fabs(center_lat) > HalfPiL - pole_off)
        center_lat = center_lat < 0 ? -HalfPiL + pole_off : HalfPiL - pole_off;
    arc.Init(es);
    // The length of one degree along the parallel, on a sphere of radius r_major. With r_major
    // 6378137 and a centre at 60 degrees it is 0.5 * 111319.49, about 55659.75.
    FXUnitFactor = static_cast<double>(std::cos(center_lat) * r_major * PiL / 180);
    // Half a degree to each side makes the arc span exactly one degree centred on the latitude.
    // The arc follows the ellipsoid through es, unlike the X factor above.
    const long double delta = 0.5L * DegToRadL;
    FYUnitFactor = static_cast<double>(
        std::fabs(arc.Arc(center_lat + delta) - arc.Arc(center_lat - delta)) * r_major);
}

// --- measures --------------------------------------------------------------------------------

TCenterLonSpheroidProjection* TLatLonProjection::Companion(bool UseProjected, double Lon1,
                                                           double Lon2) {
    // All three must hold: the caller asks for projected measures, a companion is attached, and it
    // is enabled for measuring.
    if (!UseProjected || !FProjected || !FMeasureProjected) return nullptr;
    // This changes the companion itself, so callers must project their points after this call, and
    // all points of one measure under the same centre.
    if (FPickMeridian) FProjected->PickCenterLon(Lon1, Lon2);
    return FProjected;
}

namespace crs_latlon {
struct TPlanePoint {
    double X, Y;
};
// Takes map order, X as longitude in degrees, and swaps it to the latitude-first radians of LL2XY.
// An Exception from the companion passes through to the caller.
TPlanePoint Project(TCenterLonSpheroidProjection& p, double X, double Y) {
    TPlanePoint r;
    p.LL2XY(Y * DegToRadL, X * DegToRadL, r.X, r.Y);
    return r;
}
void Unproject(TCenterLonSpheroidProjection& p, double PX, double PY, double& X, double& Y) {
    long double lat, lon;
    p.XY2LL(PX, PY, lat, lon);
    X = static_cast<double>(lon * RadToDegL);
    Y = static_cast<double>(lat * RadToDegL);
}
// A null unit counts as factor 1, which leaves lengths in the unit of the spheroid's axes.
long double UnitFactor(const TUnit* u) { return u ? u->Factor : 1; }

// The point Offset gives from (X, Y) in the companion's plane, back in degrees; false when the
// companion cannot project the points (beyond its domain), which are then left.
template <class F>
bool OffsetInPlane(TCenterLonSpheroidProjection& p, double X, double Y, double& CX, double& CY, F Offset) {
    try {
        const auto a = Project(p, X, Y);
        double px, py;
        Offset(a.X, a.Y, px, py);
        double cx, cy;
        Unproject(p, px, py, cx, cy);
        CX = cx;
        CY = cy;
        return true;
    } catch (const Exception&) {
        // Tells the caller to go on with its spherical calculation. Only Exception is caught;
        // other types still propagate.
        return false;
    }
}

}  // namespace crs_latlon

double TLatLonProjection::GetDistance(double X1, double Y1, double X2, double Y2,
                                      bool UseProjected) {
    if (auto* p = Companion(UseProjected, X1, X2)) {
        try {
            const auto a = crs_latlon::Project(*p, X1, Y1), b = crs_latlon::Project(*p, X2, Y2);
            return p->GetDistance(a.X, a.Y, b.X, b.Y, true);
        } catch (const Exception&) {
            // beyond the companion's domain: on the sphere, as without it
        }
    }
    const long double phi1 = Y1 * DegToRadL, phi2 = Y2 * DegToRadL;
    const long double dlam = (X2 - X1) * DegToRadL;
    // The cosine of the central angle between the points, by the spherical law of cosines.
    long double k = std::cos(dlam) * std::cos(phi1) * std::cos(phi2) + std::sin(phi1) * std::sin(phi2);
    // Rounding can push the cosine of coincident or opposite points just past 1 or -1, where acos
    // would return NaN.
    k = std::clamp(k, -1.0L, 1.0L);
    long double d = std::acos(k) * radius;
    // Near k = 1 acos magnifies rounding error, so anything under 0.01 counts as the same point.
    // The test comes before the division, so the threshold does not depend on the chosen unit.
    if (d < 0.01L) d = 0;
    return static_cast<double>(d / crs_latlon::UnitFactor(DistanceUnits()));
}

double TLatLonProjection::GetDirection(double X1, double Y1, double X2, double Y2,
                                       bool UseProjected) {
    if (auto* p = Companion(UseProjected, X1, X2)) {
        try {
            const auto a = crs_latlon::Project(*p, X1, Y1), b = crs_latlon::Project(*p, X2, Y2);
            return p->GetDirection(a.X, a.Y, b.X, b.Y, true);
        } catch (const Exception&) {
            // beyond the companion's domain: on the sphere
        }
    }
    const long double phi1 = Y1 * DegToRadL, phi2 = Y2 * DegToRadL;
    const long double dlam = (X2 - X1) * DegToRadL;
    // The initial great-circle bearing, clockwise from north, between -pi and pi.
    const long double alpha =
        std::atan2(std::sin(dlam) * std::cos(phi2),
                   std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlam));
    // Turns the bearing into an angle counterclockwise from east, from 0 up to 2 pi. North (0)
    // gives pi/2, west (-pi/2) gives pi, and south (pi) gives -pi/2, which wraps to 3 pi/2.
    long double r = HalfPiL - alpha;
    if (r < 0) r += 2 * PiL;
    return static_cast<double>(r);
}

void TLatLonProjection::GetCoordinate1(double X, double Y, double Distance, double Direction,
                                       double& CX, double& CY, bool UseProjected) {
    // Only the start point is known, so its longitude serves as both ends of the range to centre
    // on.
    if (auto* p = Companion(UseProjected, X, X)) {
        const auto offset = [&](double PX, double PY, double& QX, double& QY) {
            p->GetCoordinate1(PX, PY, Distance, Direction, QX, QY, false);
        };
        if (crs_latlon::OffsetInPlane(*p, X, Y, CX, CY, offset)) return;
    }
    // The destination on the sphere of radius a, from the initial bearing.
    const long double phi1 = Y * DegToRadL;
    const long double delta = Distance / r_major;
    // Undoes the conversion in GetDirection: Direction is counterclockwise from east, the formulas
    // below need a bearing from north.
    const long double alpha = HalfPiL - Direction;
    const long double sinphi2 =
        std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(alpha);
    const long double phi2 = std::asin(std::clamp(sinphi2, -1.0L, 1.0L));
    CY = static_cast<double>(phi2 * RadToDegL);
    // The longitude change is added to X without wrapping: from 179 on the equator, 2 degrees east
    // gives 181, which keeps the result continuous with the start.
    CX = static_cast<double>(
        X + std::atan2(std::sin(alpha) * std::sin(delta) * std::cos(phi1),
                       std::cos(delta) - std::sin(phi1) * sinphi2) *
                RadToDegL);
}

void TLatLonProjection::GetCoordinate2(double X, double Y, double DeltaX, double DeltaY,
                                       double& CX, double& CY, bool UseProjected) {
    if (auto* p = Companion(UseProjected, X, X)) {
        const auto offset = [&](double PX, double PY, double& QX, double& QY) {
            p->GetCoordinate2(PX, PY, DeltaX, DeltaY, QX, QY, false);
        };
        if (crs_latlon::OffsetInPlane(*p, X, Y, CX, CY, offset)) return;
    }
    // Along Y a ground length is an arc of the meridian. Along X it is taken as the half-width
    // in longitude of the circle of that radius around the point: the buffers built from it
    // must hold every point within the length, and a degree of longitude shortens with
    // cos(latitude) (a circle that takes in a pole spans every longitude).
    const long double f = crs_latlon::UnitFactor(DistanceUnits());
    // With r_minor 6356752, a ground length of 110946 moves Y by about one degree.
    CY = static_cast<double>(Y + (f * DeltaY / r_minor) * RadToDegL);
    // Without this return a zero offset at a pole could fall into the every-longitude case below
    // and move X by 180 degrees.
    if (DeltaX == 0) {
        CX = X;
        return;
    }
    const long double delta = std::fabs(f * DeltaX) / r_major;
    const long double cosLat = std::cos(Y * DegToRadL);
    long double half = PiL;
    // At latitude 60 a radius of 1 degree gives asin(0.01745 / 0.5), about 2.0003 degrees. At 89.5
    // the sine exceeds the cosine 0.0087, so half stays at pi. The first test is needed because
    // the sine falls again beyond a quarter circle.
    if (delta < HalfPiL && std::sin(delta) < cosLat) half = std::asin(std::sin(delta) / cosLat);
    CX = static_cast<double>(X + (DeltaX < 0 ? -half : half) * RadToDegL);
}

double TLatLonProjection::GetArea(double X1, double Y1, double X2, double Y2, double X3,
                                  double Y3, bool UseProjected) {
    // The extreme longitudes of the three corners let the companion centre on the whole triangle.
    if (auto* p = Companion(UseProjected, std::min({X1, X2, X3}), std::max({X1, X2, X3}))) {
        try {
            const auto a = crs_latlon::Project(*p, X1, Y1), b = crs_latlon::Project(*p, X2, Y2),
                       c = crs_latlon::Project(*p, X3, Y3);
            return p->GetArea(a.X, a.Y, b.X, b.Y, c.X, c.Y, false);
        } catch (const Exception&) {
            // beyond the companion's domain: on the sphere
        }
    }
    // The sides on the sphere, whatever the companion.
    const long double f = crs_latlon::UnitFactor(DistanceUnits());
    // GetDistance divides by the unit factor; multiplying by f undoes that, and dividing by radius
    // leaves the side as an angle in radians.
    const long double s1 = GetDistance(X1, Y1, X2, Y2, false) * f / radius;
    const long double s2 = GetDistance(X2, Y2, X3, Y3, false) * f / radius;
    const long double s3 = GetDistance(X3, Y3, X1, Y1, false) * f / radius;
    const long double s = (s1 + s2 + s3) / 2;
    // Degenerate triangles have no area, and rounding could make a factor below negative and its
    // root NaN. The negated form also returns 0 when a side is NaN.
    if (!(s > 1e-12L && s - s1 > 1e-12L && s - s2 > 1e-12L && s - s3 > 1e-12L)) return 0;
    // For an octant each side is pi/2 and s is 3 pi/4, so t is about 0.1716, its root 0.4142 and
    // the excess pi/2, an eighth of the sphere's 4 pi.
    const long double t = std::tan(s / 2) * std::tan((s - s1) / 2) * std::tan((s - s2) / 2) *
                          std::tan((s - s3) / 2);
    // L'Huilier: the spherical excess is 4 atan(sqrt(t)).
    const long double area = 4 * std::atan(std::sqrt(t)) * radius * radius;
    // The orientation is read from the map degrees. Clockwise corners give a positive area: (0,0),
    // (0,1), (1,0) has cross = -1.
    const double cross = (X2 - X1) * (Y3 - Y1) - (X3 - X1) * (Y2 - Y1);
    return static_cast<double>(cross < 0 ? area : -area);
}

double TLatLonProjection::GetDistanceToLine(double X, double Y, double X1, double Y1, double X2,
                                            double Y2, bool UseProjected) {
    // The tolerance starts beyond any distance in degrees, so it does not limit the search. The
    // foot is found in map degrees; only its distance from the point is measured on the ground.
    // With no foot the result is 1e10.
    double fx, fy, tolerance = 1e300;
    if (!SnapToSegment(X, Y, X1, Y1, X2, Y2, fx, fy, tolerance)) return 1e10;
    return GetDistance(X, Y, fx, fy, UseProjected);
}

// --- display ---------------------------------------------------------------------------------

void TLatLonProjection::GetDisplayCoordinate(double X, double Y, double& C1, double& C2,
                                             TCoordDisplayFormat Format) {
    // No fallback here: an Exception from the companion for a point outside its domain reaches the
    // caller.
    if (Format == TCoordDisplayFormat::csXY && FProjected) {
        if (FPickMeridian) FProjected->PickCenterLon(X);
        const auto a = crs_latlon::Project(*FProjected, X, Y);
        FProjected->GetDisplayCoordinate(a.X, a.Y, C1, C2, Format);
        return;
    }
    TCustomProjection::GetDisplayCoordinate(X, Y, C1, C2, Format);
}

// The numeric overload chooses the coordinates and this one only formats them. The last parameter
// is ignored; the decimals come from NumScale.
void TLatLonProjection::GetDisplayCoordinate(double X, double Y, std::string& C1,
                                             std::string& C2, TCoordDisplayFormat Format, int) {
    double c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, Format);
    const int n = NumScale();
    switch (Format) {
        case TCoordDisplayFormat::csDM:
            // Minutes and seconds are finer than degrees and need fewer decimals: a scale of 6
            // gives 5 for minutes and 3 for seconds.
            C1 = LatToDMStr(n - 1, c1);
            C2 = LonToDMStr(n - 1, c2);
            return;
        case TCoordDisplayFormat::csDMS:
            C1 = LatToDMSStr(n - 3, c1);
            C2 = LonToDMSStr(n - 3, c2);
            return;
        default:
            break;
    }
    if (Format == TCoordDisplayFormat::csXY && FProjected) {
        int d = n - 5;
        if (FXUnitFactor != 1) d += static_cast<int>(std::lround(std::log10(FXUnitFactor)));
        C1 = FormatDecimals(d, c1);
        C2 = FormatDecimals(d, c2);
        return;
    }
    // csXY without a companion also ends here and is shown as degrees.
    C1 = LatToDegStr(n, c1);
    C2 = LonToDegStr(n, c2);
}

void TLatLonProjection::GetDisplayCoordinate(double X, double Y, std::string& C,
                                             TCoordDisplayFormat Format, int Decimals) {
    std::string c1, c2;
    GetDisplayCoordinate(X, Y, c1, c2, Format, Decimals);
    C = c1 + "; " + c2;
}

std::string TLatLonProjection::GetDisplayAxis1Abbrev() {
    // The same condition as in GetDisplayCoordinate, so the label matches the numbers shown; the
    // two must change together.
    if (CoordDisplayFormat() == TCoordDisplayFormat::csXY && FProjected)
        return FProjected->GetDisplayAxis1Abbrev();
    return Axis1Abbrev;
}

std::string TLatLonProjection::GetDisplayAxis2Abbrev() {
    if (CoordDisplayFormat() == TCoordDisplayFormat::csXY && FProjected)
        return FProjected->GetDisplayAxis2Abbrev();
    return Axis2Abbrev;
}

void TLatLonProjection::GetInternalCoordinate(double C1, double C2, double& X, double& Y,
                                              TCoordDisplayFormat CDF) {
    if (CDF == TCoordDisplayFormat::csXY && FProjected) {
        double px, py;
        // The longitude is unknown until the point is unprojected, so no meridian is picked: C1
        // and C2 are read in the companion's present centring.
        FProjected->GetInternalCoordinate(C1, C2, px, py, CDF);
        crs_latlon::Unproject(*FProjected, px, py, X, Y);
        return;
    }
    TCustomProjection::GetInternalCoordinate(C1, C2, X, Y, CDF);
}

}  // namespace tarvik
