// The bases of every projected system: a spheroid system with a central meridian, a false
// easting and northing and a false origin (the position whose map coordinates are (0, 0)),
// and the layers that families of methods share (natural-origin latitude, standard parallels,
// centre latitude).
//
// The frame every method follows: constants are computed by Initialize before the first
// conversion (and again after any parameter changes); the forward formulas give metres x, y
// and the map coordinates are (x + FE) / XUnitFactor, (y + FN) / YUnitFactor; the inverse
// removes the same before its formulas.
#pragma once

#include "crs/Projections.h"

namespace tarvik {

class TCenterLonSpheroidProjection : public TSpheroidProjection {
    TARVIK_CLASS(TCenterLonSpheroidProjection)
public:
    TCenterLonSpheroidProjection() { FFalseENStored = true; }
    explicit TCenterLonSpheroidProjection(TProject* Project) : TSpheroidProjection(Project) { FFalseENStored = true; }
    explicit TCenterLonSpheroidProjection(TCollection* Collection) : TSpheroidProjection(Collection) {
        FFalseENStored = true;
    }

    void GetParameterNames(TStrings& Strings) const override;

    // Published, degrees and system units.
    virtual long double GetCenterLon() const { return center_lon * RadToDegL; }
    virtual void SetCenterLon(long double Value);
    virtual long double GetFalseEasting();
    virtual void SetFalseEasting(long double Value);
    virtual long double GetFalseNorthing();
    virtual void SetFalseNorthing(long double Value);
    virtual long double GetProjOrigLon();
    virtual void SetProjOrigLon(long double Value);
    virtual long double GetProjOrigLat();
    virtual void SetProjOrigLat(long double Value);

    // Derive one placement of the grid from the other; errors are swallowed.
    virtual void FalseENFromOrigin();
    virtual void OriginFromFalseEN();
    // Re-centre on an odd whole-degree meridian near the longitude (degrees).
    virtual void PickCenterLon(double Lon);
    virtual void PickCenterLon(double Lon1, double Lon2);
    void LockCenterLon() { ++FCenterLonLockCount; }
    void UnlockCenterLon() { --FCenterLonLockCount; }
    bool FalseENStored() const { return FFalseENStored; }
    bool FalseLLStored() const { return FFalseLLStored; }

    using TCustomProjection::GetDisplayCoordinate;
    void GetDisplayCoordinate(double X, double Y, double& C1, double& C2, TCoordDisplayFormat Format) override;
    void GetDisplayCoordinate(double X, double Y, std::string& C1, std::string& C2, TCoordDisplayFormat Format,
                              int Decimals) override;
    void GetDisplayCoordinate(double X, double Y, std::string& C, TCoordDisplayFormat Format, int Decimals) override;
    std::string GetDisplayAxis1Abbrev() override;
    std::string GetDisplayAxis2Abbrev() override;
    void GetInternalCoordinate(double C1, double C2, double& X, double& Y, TCoordDisplayFormat CDF) override;

    // The checks of every projection method (also of those outside this layer): the input
    // a real position or real coordinates; an inverse whose result is off the globe (or not a
    // number) was given a point outside the projection's domain.
    static void CheckLatLon(long double Lat, long double Lon);
    // A latitude that passed CheckLatLon, an overshoot of a pole (by rounding) made the pole.
    static long double ClampToPoles(long double Lat) {
        return Lat > HalfPiL ? HalfPiL : (Lat < -HalfPiL ? -HalfPiL : Lat);
    }
    static void CheckXY(double X, double Y) {
        if (!std::isfinite(X) || !std::isfinite(Y)) InvalidCoordinate();
    }
    [[noreturn]] static void InvalidCoordinate();
    static void CheckResult(long double Lat, long double Lon);
    [[noreturn]] static void OutsideDomain();

protected:
    // Start of every forward conversion: constants ready, input a real position.
    void BeginForward(long double Lat, long double Lon) {
        if (!FInitialized) Initialize();
        CheckLatLon(Lat, Lon);
    }
    // Start of every inverse conversion: constants ready, metres relative to the origin, in
    // the precision F of the method's formulas.
    template <typename F>
    void BeginInverse(double X, double Y, F& x, F& y) {
        if (!FInitialized) Initialize();
        CheckXY(X, Y);
        x = X * static_cast<F>(FXUnitFactor) - static_cast<F>(false_easting);
        y = Y * static_cast<F>(FYUnitFactor) - static_cast<F>(false_northing);
    }
    template <typename F>
    void ToMap(F x, F y, double& X, double& Y) const {
        X = static_cast<double>((x + static_cast<F>(false_easting)) / static_cast<F>(FXUnitFactor));
        Y = static_cast<double>((y + static_cast<F>(false_northing)) / static_cast<F>(FYUnitFactor));
    }
    // A conversion whose formulas are written once for a precision F, run in F within the
    // frame: Formulas(lat, lon, x, y) forward, Formulas(x, y, lat, lon) inverse.
    template <typename F, typename Formulas>
    void ForwardIn(long double Lat, long double Lon, double& X, double& Y, const Formulas& f) {
        if (!FInitialized) Initialize();
        F lat = static_cast<F>(Lat);
        const F lon = static_cast<F>(Lon);
        // The usual case is tested in F; the rest (not a number, beyond a pole) in full.
        if (!(std::fabs(lat) <= static_cast<F>(HalfPiL)) || !std::isfinite(lon)) {
            CheckLatLon(Lat, Lon);
            lat = static_cast<F>(ClampToPoles(Lat));
        }
        F x, y;
        f(lat, lon, x, y);
        if (!std::isfinite(x) || !std::isfinite(y)) OutsideDomain();
        ToMap(x, y, X, Y);
    }
    template <typename F, typename Formulas>
    void InverseIn(double X, double Y, long double& Lat, long double& Lon, const Formulas& f) {
        F x, y, lat, lon;
        BeginInverse(X, Y, x, y);
        f(x, y, lat, lon);
        // Off the globe or not a number (the test fails for a NaN).
        if (!(std::fabs(lat) <= static_cast<F>(HalfPiL + 1e-12L)) || !std::isfinite(lon)) OutsideDomain();
        Lat = lat;
        Lon = lon;
        // The double nearest a pole is that pole.
        if (std::fabs(lat) == static_cast<F>(HalfPiL)) Lat = std::copysign(HalfPiL, Lat);
    }
    // Method constants follow the parameters: a changed one is taken up on the next use.
    void ParameterChanged() { FInitialized = false; }

    long double center_lon = 0;
    long double false_easting = 0;
    long double false_northing = 0;
    long double proj_orig_lon = 0;
    long double proj_orig_lat = 0;
    bool FFalseENStored = false;
    bool FFalseLLStored = false;
    int32_t FCenterLonLockCount = 0;

private:
    void RefreshPlacement();
};

class TCylindricalProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TCylindricalProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    void GetParameterNames(TStrings& Strings) const override;
    virtual long double GetOriginLat() const { return origin_lat * RadToDegL; }
    // The entries of a method set by its natural origin with a scale factor there and its
    // false origin (transverse Mercator, the one-parallel Lambert cone).
    static void AddNaturalOriginScaleParameterNames(TStrings& Strings);
    virtual void SetOriginLat(long double Value) {
        origin_lat = Value * DegToRadL;
        ParameterChanged();
    }

protected:
    long double origin_lat = 0;
};

class TConicalProjection : public TCylindricalProjection {
    TARVIK_CLASS(TConicalProjection)
public:
    using TCylindricalProjection::TCylindricalProjection;
    void GetParameterNames(TStrings& Strings) const override;
    long double GetStdLat1() const { return lat1 * RadToDegL; }
    void SetStdLat1(long double Value) {
        lat1 = Value * DegToRadL;
        ParameterChanged();
    }
    long double GetStdLat2() const { return lat2 * RadToDegL; }
    void SetStdLat2(long double Value) {
        lat2 = Value * DegToRadL;
        ParameterChanged();
    }

protected:
    long double lat1 = 0;
    long double lat2 = 0;
};

class TAzimuthalProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TAzimuthalProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    void GetParameterNames(TStrings& Strings) const override;
    long double GetCenterLat() const { return center_lat * RadToDegL; }
    void SetCenterLat(long double Value) {
        center_lat = Value * DegToRadL;
        ParameterChanged();
    }

protected:
    long double center_lat = 0;
};

// The declarations that go with TARVIK_DOUBLE_AND_EXTENDED_PATHS, written in a class's public
// section: the four conversions, then, protected, the formulas over the number type. The class
// goes on in its protected section.
#define TARVIK_DOUBLE_AND_EXTENDED_MEMBERS                                               \
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override;         \
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override;         \
    void LL2XYExtended(long double Lat, long double Lon, double& X, double& Y) override; \
    void XY2LLExtended(double X, double Y, long double& Lat, long double& Lon) override; \
                                                                                         \
protected:                                                                               \
    template <typename F>                                                                \
    void Forward(F lat, F lon, F& x, F& y) const;                                        \
    template <typename F>                                                                \
    void Inverse(F x, F y, F& lat, F& lon) const;

// The four conversions of a method whose formulas are member templates Forward and Inverse over
// the number type: double on the hot path, extended precision on the reference path.
#define TARVIK_DOUBLE_AND_EXTENDED_PATHS(Class)                                         \
    void Class::LL2XY(long double Lat, long double Lon, double& X, double& Y) {         \
        ForwardIn<double>(Lat, Lon, X, Y, [this](auto&&... a) { Forward(a...); });      \
    }                                                                                   \
    void Class::XY2LL(double X, double Y, long double& Lat, long double& Lon) {         \
        InverseIn<double>(X, Y, Lat, Lon, [this](auto&&... a) { Inverse(a...); });      \
    }                                                                                   \
    void Class::LL2XYExtended(long double Lat, long double Lon, double& X, double& Y) { \
        ForwardIn<long double>(Lat, Lon, X, Y, [this](auto&&... a) { Forward(a...); }); \
    }                                                                                   \
    void Class::XY2LLExtended(double X, double Y, long double& Lat, long double& Lon) { \
        InverseIn<long double>(X, Y, Lat, Lon, [this](auto&&... a) { Inverse(a...); }); \
    }

}  // namespace tarvik
