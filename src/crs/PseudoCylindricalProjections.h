// Pseudo-cylindrical and other whole-world projection methods on the sphere of the system's
// radius: sinusoidal, Robinson, Mollweide (whole and interrupted), Goode's homolosine, van der
// Grinten, Wagner IV and VII, and Hammer.
//
// An inverse given a point outside the map's outline raises "Point outside the projection's
// domain" instead of returning a position that does not map back to it.
//
// Each method writes its formulas once, for a precision F: LL2XY and XY2LL run them in
// double, LL2XYExtended and XY2LLExtended in extended precision. The interrupted designs
// place their lobes within the formulas and have no false origin of their own. Each
// method's formulas are in a file of its own in crs/methods.
#pragma once

#include "crs/CenterLonProjection.h"

namespace tarvik {

class TSinusoidalProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TSinusoidalProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Sinusoidal"; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
};

// Robinson's table of parallel lengths and distances, interpolated by Stirling's formula.
class TRobinsonProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TRobinsonProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Robinson"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    // Stirling's interpolation in table T at row i + 2 and fraction p of the next step.
    template <typename F>
    static F Stirling(const F* T, int i, F p);
    // The tables in the precision of a path.
    template <typename F>
    const F* Distances() const;
    template <typename F>
    const F* Lengths() const;

    long double pr[21] = {};
    long double xlr[21] = {};
    double pr_d[21] = {};
    double xlr_d[21] = {};

private:
    // Per row i of the inverse's search: 1 / (T[i+3] - T[i+1]) and the quadratic's
    // (T[i+3] - 2 T[i+2] + T[i+1]) / (T[i+3] - T[i+1]) of the distances, so that a row's root
    // takes no division but its own.
    template <typename F>
    struct TRows {
        F InvSpan[18] = {};
        F Curve[18] = {};
    };
    TRows<long double> rows;
    TRows<double> rows_d;
    template <typename F>
    const TRows<F>& Rows() const;
};

class TMollweideProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TMollweideProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Mollweide"; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    // The Mollweide ellipse about meridian lon0, without false easting and northing.
    template <typename F>
    void Ellipse(F lat, F dlon, F& x, F& y) const;
    template <typename F>
    void FromEllipse(F x, F y, F lon0, F& lat, F& lon) const;
};

// Six Mollweide lobes, each about its own meridian and shifted by its own false easting.
// The lobe chosen for a point is not stored: the system's own central meridian and false
// easting and northing (not among its parameters) stay as they were.
class TInterruptedMollweideProjection : public TMollweideProjection {
    TARVIK_CLASS(TInterruptedMollweideProjection)
public:
    using TMollweideProjection::TMollweideProjection;
    std::string GetName() const override { return "Interrupted Mollweide"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    // The lobe of a position and of plane coordinates (metres, before the unit factors).
    static int ForwardLobe(long double Lat, long double Lon);
    int InverseLobe(long double x, long double y) const;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double lon_center[6] = {};
    long double feast[6] = {};
    // The same rounded to double at set-up, for the double path.
    double lon_center_d[6] = {};
    double feast_d[6] = {};
};

// Twelve lobes: sinusoidal between 40 degrees 44 minutes 11.8 seconds either side of the
// equator, Mollweide beyond. No central meridian or false origin of its own.
class TGoodeHomolosineProjection : public TSpheroidProjection {
    TARVIK_CLASS(TGoodeHomolosineProjection)
public:
    using TSpheroidProjection::TSpheroidProjection;
    std::string GetName() const override { return "Goode's Homolosine"; }
    void Initialize() override;
    static int ForwardLobe(long double Lat, long double Lon);
    int InverseLobe(long double x, long double y) const;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double lon_center[12] = {};
    long double feast[12] = {};
    // The same rounded to double at set-up, for the double path.
    double lon_center_d[12] = {};
    double feast_d[12] = {};
};

class TVanDerGrintenProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TVanDerGrintenProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Van der Grinten"; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
};

class TWagnerIVProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TWagnerIVProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Wagner IV"; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
};

class TWagnerVIIProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(TWagnerVIIProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Wagner VII"; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
};

// Hammer-Aitoff equal-area.
class THammerProjection : public TCenterLonSpheroidProjection {
    TARVIK_CLASS(THammerProjection)
public:
    using TCenterLonSpheroidProjection::TCenterLonSpheroidProjection;
    std::string GetName() const override { return "Hammer"; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
};

}  // namespace tarvik
