// The spherical Mercator of the web-map grid.
#include "crs/CylindricalProjections.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TSphericalMercatorProjection, TCylindricalProjection) {
    c.Factory(&ConstructProjection<TSphericalMercatorProjection>);
}

template <typename F>
void TSphericalMercatorProjection::Forward(F lat, F lon, F& x, F& y) const {
    const F a = static_cast<F>(r_major);
    x = a * lon;
    // ln tan(pi/4 + phi/2) as asinh(tan phi): no cancellation at either pole's side.
    y = a * std::asinh(std::tan(lat));
    // The south pole has no image.
    if (!std::isfinite(y) || lat <= -static_cast<F>(HalfPiL)) crs_cylindrical::Infinity();
}

template <typename F>
void TSphericalMercatorProjection::Inverse(F x, F y, F& lat, F& lon) const {
    const F a = static_cast<F>(r_major);
    lon = x / a;
    lat = std::atan(std::sinh(y / a));
}

// Neither the central meridian nor the false easting and northing nor the unit factors
// apply: no frame.
void TSphericalMercatorProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    CheckLatLon(Lat, Lon);
    double x, y;
    Forward(static_cast<double>(ClampToPoles(Lat)), static_cast<double>(Lon), x, y);
    X = x;
    Y = y;
}
void TSphericalMercatorProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    CheckXY(X, Y);
    double lat, lon;
    Inverse(X, Y, lat, lon);
    Lat = lat;
    Lon = lon;
}
void TSphericalMercatorProjection::LL2XYExtended(long double Lat, long double Lon, double& X,
                                                 double& Y) {
    CheckLatLon(Lat, Lon);
    long double x, y;
    Forward(ClampToPoles(Lat), Lon, x, y);
    X = static_cast<double>(x);
    Y = static_cast<double>(y);
}
void TSphericalMercatorProjection::XY2LLExtended(double X, double Y, long double& Lat,
                                                 long double& Lon) {
    CheckXY(X, Y);
    Inverse<long double>(X, Y, Lat, Lon);
}

}  // namespace tarvik
