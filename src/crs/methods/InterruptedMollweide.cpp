// The interrupted Mollweide method: six Mollweide lobes, each about its own meridian.
#include "crs/PseudoCylindricalProjections.h"
#include "crs/methods/WorldMaps.h"

#include <cmath>

namespace tarvik {

using namespace crs_pseudo;

// Each hemisphere is cut into three lobes, drawn by the inherited Ellipse about the lobe's own
// meridian and then shifted east by feast. Forward picks the lobe from the longitude; Inverse
// picks it from x and y, undoes the shift, and rejects a result whose position does not belong to
// that lobe. ForwardLobe, InverseLobe and the tables in Initialize share one lobe numbering and
// must change together.
TARVIK_REGISTER_CLASS(TInterruptedMollweideProjection, TMollweideProjection) {
    c.Factory(&ConstructProjection<TInterruptedMollweideProjection>);
}

void TInterruptedMollweideProjection::GetParameterNames(TStrings& Strings) const {
    // The lobe meridians are fixed, so no central meridian is offered.
    TSpheroidProjection::GetParameterNames(Strings);
}

void TInterruptedMollweideProjection::Initialize() {
    TMollweideProjection::Initialize();
    static constexpr long double Meridians[6] = {1.0471975512L,  -2.96705972839L, -0.523598776L,
                                                 1.57079632679L, -2.44346095279L, -0.34906585L};
    // In units of the radius, the eastings place the lobes edge to edge along the equator. Lobe 0
    // spans 20 to 110 degrees about 60, so its edges lie at -2.8284 and -1.4142, the latter being
    // InverseLobe's first limit.
    static constexpr long double Eastings[6] = {-2.19988776387L, -0.15713484L, 2.04275292359L,
                                                -1.72848324304L, 0.31426968L,  2.19988776387L};
    for (int i = 0; i < 6; ++i) {
        lon_center[i] = Meridians[i];
        feast[i] = radius * Eastings[i];
        lon_center_d[i] = static_cast<double>(lon_center[i]);
        feast_d[i] = static_cast<double>(feast[i]);
    }
}

int TInterruptedMollweideProjection::ForwardLobe(long double Lat, long double Lon) {
    // Rounded slightly upward, so a longitude of exactly 180 degrees still passes the tests below.
    constexpr long double pi = 3.1415926535898L;
    if (Lat >= 0) {
        if (Lon >= 0.34906585L && Lon < 1.91986217719L) return 0;
        // This lobe straddles the 180 degree meridian, hence two ranges. Longitudes must already
        // lie within -pi to pi, since whatever fails both tests falls to lobe 2.
        if ((Lon >= 1.919862177L && Lon <= pi) || (Lon >= -pi && Lon < -1.745329252L)) return 1;
        return 2;
    }
    if (Lon >= 0.34906585L && Lon < 2.44346095279L) return 3;
    if ((Lon >= 2.44346095279L && Lon <= pi) || (Lon >= -pi && Lon < -1.2217304764L)) return 4;
    return 5;
}

int TInterruptedMollweideProjection::InverseLobe(long double x, long double y) const {
    if (y >= 0) {
        if (x <= -1.41421356248L * radius) return 0;
        if (x <= 0.942809042L * radius) return 1;
        return 2;
    }
    if (x <= -0.942809042L * radius) return 3;
    if (x <= 1.41421356248L * radius) return 4;
    return 5;
}

template <typename F>
void TInterruptedMollweideProjection::Forward(F lat, F lon, F& x, F& y) const {
    const int lobe = ForwardLobe(lat, lon);
    Ellipse(lat, LonFromCenter(lon, PathConst<F>(lon_center[lobe], lon_center_d[lobe])), x, y);
    x += PathConst<F>(feast[lobe], feast_d[lobe]);
}

template <typename F>
void TInterruptedMollweideProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const int lobe = InverseLobe(x, y);
    FromEllipse(x - PathConst<F>(feast[lobe], feast_d[lobe]), y,
                PathConst<F>(lon_center[lobe], lon_center_d[lobe]), lat, lon);
    // Lobe 1 is centred at -170 degrees, so an offset of -20 gives -190, which must become 170
    // before the lobe is tested.
    lon = AdjustLon(lon);
    TCenterLonSpheroidProjection::CheckResult(lat, lon);
    // A point in a gap between the lobes belongs to none of them.
    if (!InLobe(&ForwardLobe, lat, lon, lobe)) OutsideDomain();
}

TARVIK_LOBED_PATHS(TInterruptedMollweideProjection)

}  // namespace tarvik
