// Cylindrical projection methods: equirectangular, Mercator (ellipsoidal and the spherical
// web-map grid), transverse Mercator (and UTM driven by a zone number) and Miller.
//
// Each method writes its formulas once, for a precision F: LL2XY and XY2LL run them in
// double, LL2XYExtended and XY2LLExtended in extended precision, the reference the double
// path is held to by the tests. Each method's formulas are in a file of its own in
// crs/methods (transverse Mercator and UTM share TransverseMercator.cpp).
#pragma once

#include "crs/CenterLonProjection.h"

namespace tarvik {

namespace crs_cylindrical {
// "Point projects into infinity", for a position whose image lies there.
[[noreturn]] void Infinity();
}  // namespace crs_cylindrical

// Equidistant cylindrical; the natural-origin latitude is the standard parallel.
class TEquirectangularProjection : public TCylindricalProjection {
    TARVIK_CLASS(TEquirectangularProjection)
public:
    using TCylindricalProjection::TCylindricalProjection;
    std::string GetName() const override { return "Equirectangular"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    // a cos(phi0): metres per radian of longitude along the standard parallel.
    long double parallel_scale = 0;
};

// Ellipsoidal Mercator, true to scale along the natural-origin latitude.
class TMercatorProjection : public TCylindricalProjection {
    TARVIK_CLASS(TMercatorProjection)
public:
    using TCylindricalProjection::TCylindricalProjection;
    std::string GetName() const override { return "Mercator"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double m1 = 1;
};

// The sphere of radius a; metres from the equator and Greenwich, no other parameter applies.
class TSphericalMercatorProjection : public TCylindricalProjection {
    TARVIK_CLASS(TSphericalMercatorProjection)
public:
    using TCylindricalProjection::TCylindricalProjection;
    std::string GetName() const override { return "Spherical Mercator"; }
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override;
    void LL2XYExtended(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LLExtended(double X, double Y, long double& Lat, long double& Lon) override;

protected:
    template <typename F>
    void Forward(F lat, F lon, F& x, F& y) const;
    template <typename F>
    void Inverse(F x, F y, F& lat, F& lon) const;
};

// Transverse Mercator by its textbook power series (the spherical formulas on a sphere).
class TTMProjection : public TCylindricalProjection {
    TARVIK_CLASS(TTMProjection)
public:
    using TCylindricalProjection::TCylindricalProjection;
    void SetDefaults() override;
    std::string GetName() const override { return "Transverse Mercator"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override;
    void LL2XYExtended(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LLExtended(double X, double Y, long double& Lat, long double& Lon) override;

    long double ScaleFactor() const { return scale_factor; }
    void SetScaleFactor(long double Value) {
        scale_factor = Value;
        ParameterChanged();
    }

protected:
    template <typename F>
    void Forward(F lat, F lon, F& x, F& y) const;
    template <typename F>
    void Inverse(F x, F y, F& lat, F& lon) const;
    // The spheroid series in metres about the natural origin; dlon already wrapped.
    // sinphi and cosphi are returned for callers that need them afterwards.
    template <typename F>
    void SeriesForward(F Lat, F dlon, F& x, F& y, F& sinphi, F& cosphi) const;
    // The series at a latitude whose sine and cosine are known: the plane coordinates, the
    // prime vertical radius n and, with Derivatives, the partial derivatives of x and y by
    // the latitude and by the longitude offset.
    template <typename F>
    struct TSeriesPoint {
        F x = 0, y = 0, n = 0;
        F x_lat = 0, x_lon = 0, y_lat = 0, y_lon = 0;
    };
    // Inlined into its callers: the forward conversion is little more than this call.
    template <bool Derivatives, typename F>
    [[gnu::always_inline]] inline void SeriesAt(F Lat, F dlon, F sinphi, F cosphi, TSeriesPoint<F>& p) const;
    // The latitude and longitude offset whose series gives x and y (metres about the natural
    // origin), by Newton's steps from Lat and dlon; false when no point of the series' half of
    // the globe gives them.
    template <typename F>
    bool SolveSeries(F x, F y, F& Lat, F& dlon) const;

    long double scale_factor = 1;
    long double esp = 0;
    long double inv_one_es = 1;  // 1 / (1 - e^2)
    long double ml0_a = 0;       // ml0 / a
    long double inv_ak0 = 0;     // 1 / (a k0)
    // The meridian arc's slope e0 - 2 e1 cos 2phi + 4 e2 cos 4phi - 6 e3 cos 6phi over e0.
    long double slope_u1 = 0, slope_u2 = 0, slope_u3 = 0;
    TMeridianArc arc;
    long double ml0 = 0;
    int32_t ind = 0;
    // The constants rounded to double at set-up, for the double path (PathConst).
    struct {
        double k0 = 1, a = 0, ep = 0, es = 0, ml0 = 0, lon0 = 0, lat0 = 0, inv_one_es = 1;
        double ml0_a = 0, inv_ak0 = 0, slope_u1 = 0, slope_u2 = 0, slope_u3 = 0;
    } dbl;
};

class TUTMProjection : public TTMProjection {
    TARVIK_CLASS(TUTMProjection)
public:
    using TTMProjection::TTMProjection;
    void SetDefaults() override;
    std::string GetName() const override { return "Universal Transverse Mercator"; }
    void GetParameterNames(TStrings& Strings) const override;
    void SetCenterLon(long double Value) override;
    void SetOriginLat(long double Value) override;

    int32_t UTMZone() const { return zone; }
    // Negative zones are southern; the central meridian and false easting and northing follow.
    void SetUTMZone(int32_t Value);

protected:
    int32_t zone = 0;
};

// Miller cylindrical, on the sphere of the system's radius.
class TMillerCylindricalProjection : public TCylindricalProjection {
    TARVIK_CLASS(TMillerCylindricalProjection)
public:
    using TCylindricalProjection::TCylindricalProjection;
    std::string GetName() const override { return "Miller Cylindrical"; }
    void GetParameterNames(TStrings& Strings) const override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
};

}  // namespace tarvik
