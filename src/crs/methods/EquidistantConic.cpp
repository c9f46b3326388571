// The equidistant conic method on the spheroid, on one standard parallel or two.
#include "crs/ConicProjections.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

// Meridians become straight lines through the apex of a cone, and parallels become arcs spaced by
// their true distance along the meridian. Initialize reduces the parameters to the cone constant
// ns, the arc constant g and the origin radius rh; Forward and Inverse only read these, so it must
// run before either.
TARVIK_REGISTER_CLASS(TEquidistantConicProjection, TConicalProjection) {
    c.Factory(&ConstructProjection<TEquidistantConicProjection>);
    c.Property("Format", &TEquidistantConicProjection::Format,
               &TEquidistantConicProjection::SetFormat);
}

void TEquidistantConicProjection::SetDefaults() {
    TConicalProjection::SetDefaults();
    fmt.assign(1, 'A');  // not = "A": GCC 12 misreports that assignment under -Wrestrict
}

void TEquidistantConicProjection::GetParameterNames(TStrings& Strings) const {
    TSpheroidProjection::GetParameterNames(Strings);
    Strings.Add("Format (A or B)|Format");
    Strings.Add("First standard parallel (Lat)|StdLat1");
    Strings.Add("Second standard parallel (Lat)|StdLat2");
    Strings.Add("Central meridian (Lon)|CenterLon");
    Strings.Add("Origin latitude|OriginLat");
    Strings.Add("False easting (@)|FalseEasting");
    Strings.Add("False northing (@)|FalseNorthing");
    Strings.Add("Project origin longitude|ProjOrigLon");
    Strings.Add("Project origin latitude|ProjOrigLat");
}

void TEquidistantConicProjection::Initialize() {
    // Any format other than B or b is taken as one standard parallel, and lat2 is then ignored.
    const bool two = fmt == "B" || fmt == "b";
    // Parallels at 30 and -30 degrees have equal radii, so ns would be 0 and the division in g
    // would fail.
    if (two && std::fabs(lat1 + lat2) < 1e-8L)
        throw Exception("Standard Parallels on opposite sides of equator");
    TConicalProjection::Initialize();
    arc.Init(es);
    long double s1, c1;
    SinCos(lat1, s1, c1);
    const long double ms1 = ParallelRadiusRatio(e, s1, c1), ml1 = arc.Arc(lat1, s1, c1);
    if (two) {
        long double s2, c2;
        SinCos(lat2, s2, c2);
        const long double ms2 = ParallelRadiusRatio(e, s2, c2), ml2 = arc.Arc(lat2, s2, c2);
        // The cone constant is the drop in parallel radius over the arc between the parallels.
        // When they coincide that is 0/0, and the sine of the latitude is its limit.
        ns = std::fabs(lat1 - lat2) > 1e-8L ? (ms1 - ms2) / (ml2 - ml1) : s2;
    } else {
        ns = s1;
    }
    g = ms1 / ns + ml1;
    ml0 = arc.Arc(origin_lat);
    // At the origin latitude on the central meridian rho equals rh and the angle is 0, so Forward
    // gives x = 0, y = 0.
    rh = r_major * (g - ml0);
    cs = TConeCut::Angle(ns, center_lon);
}

template <typename F>
void TEquidistantConicProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F rho = static_cast<F>(r_major) * (static_cast<F>(g) - arc.Arc(lat));
    F st, ct;
    SinCos(static_cast<F>(ns) * (lon - static_cast<F>(center_lon)), st, ct);
    x = rho * st;
    y = static_cast<F>(rh) - rho * ct;
}

template <typename F>
void TEquidistantConicProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F n = static_cast<F>(ns);
    F rho, theta;
    // On a southern cone ns and Forward's rho are both negative, so Polar is told the sign of n.
    TConeCut::Polar(x, static_cast<F>(rh) - y, n >= 0, static_cast<F>(cs), rho, theta);
    const F ml = static_cast<F>(g) - rho / static_cast<F>(r_major);
    lat = arc.Latitude(ml);
    lon = theta / n + static_cast<F>(center_lon);
}

TARVIK_DOUBLE_AND_EXTENDED_PATHS(TEquidistantConicProjection)

}  // namespace tarvik
