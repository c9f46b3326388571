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

// Transverse Mercator: on the spheroid the conformal sphere's transverse Mercator mapped to the
// plane by Krueger's series in the third flattening n, to the sixth order, each way (the same
// method as PROJ's default tmerc); on a sphere the closed formulas.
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

    // The largest |easting| / (k0 A) the spheroid's forms take, A the rectifying radius:
    // where PROJ's transverse Mercator stops too (found by bisection with its cct). Further
    // out, near the equator beyond about 81 degrees from the central meridian, the series
    // part from the exact projection by kilometres.
    static constexpr long double EtaLimit = 2.623395162778L;

protected:
    template <typename F>
    void Forward(F lat, F lon, F& x, F& y) const;
    template <typename F>
    void Inverse(F x, F y, F& lat, F& lon) const;
    // Six coefficients in the precision F of a path.
    template <typename F>
    static const F* PathCoefficients(const long double (&extended)[6], const double (&rounded)[6]) {
        if constexpr (sizeof(F) > sizeof(double))
            return extended;
        else
            return rounded;
    }

    long double scale_factor = 1;
    // 1 on a sphere (es below 1e-5), whose closed formulas are used instead of the series.
    int32_t ind = 0;
    // k0 A (A the rectifying radius), its reciprocal and the natural origin's xi (its
    // meridian arc over A).
    long double ka = 0, inv_ka = 0, xi0 = 0;
    // Krueger's coefficients: conformal sphere to plane (alpha_j) and back (-beta_j); and
    // those of the conformal latitude of a latitude and back.
    long double alpha[6] = {}, beta[6] = {}, chi_of_lat[6] = {}, lat_of_chi[6] = {};
    // The constants rounded to double at set-up, for the double path (PathConst).
    struct {
        double k0 = 1, a = 0, lon0 = 0, lat0 = 0, ka = 0, inv_ka = 0, xi0 = 0;
        double alpha[6] = {}, beta[6] = {}, chi_of_lat[6] = {}, lat_of_chi[6] = {};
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
