// Conic projection methods: Albers equal-area, Lambert conformal (two standard parallels, one
// with a scale factor, and the Belgian variant), the American polyconic and the equidistant
// conic, all on the spheroid.
//
// Each method writes its formulas once, for a precision F: LL2XY and XY2LL run them in
// double, LL2XYExtended and XY2LLExtended in extended precision, the reference the double
// path is held to by the tests (a dense grid agrees within 1e-9 m and 1e-12 degree, or the
// last place of the stored double where that is coarser). Each method's formulas are in a
// file of its own in crs/methods.
#pragma once

#include "crs/CenterLonProjection.h"

namespace tarvik {

// The cone where it is slit. Forward angles are n (lambda - lambda0) as they come; the
// inverse reads the plane angle in (-pi, pi] and moves it by a whole turn when it lies past
// the cut, so that every longitude of [-pi, pi] comes back as it went in.
struct TConeCut {
    // The cut angle of a cone of constant n about the central meridian lon0.
    static long double Angle(long double n, long double lon0);
    // Standard parallels at equal latitudes either side of the equator make no cone.
    [[noreturn]] static void OppositeParallels();
    // From offsets x and y' = rho0 - y: the signed radius (negative when the cone opens
    // southward, that is when positive is false) and the angle, taken past the cut cs.
    template <typename F>
    static void Polar(F x, F yp, bool positive, F cs, F& rho, F& theta) {
        rho = std::sqrt(x * x + yp * yp);
        F s = 1;
        if (!positive) {
            rho = -rho;
            s = -1;
        }
        theta = 0;
        if (rho == 0) return;
        theta = std::atan2(s * x, s * yp);
        if (cs >= 0 && theta > cs) theta -= 2 * static_cast<F>(PiL);
        if (cs < 0 && theta < cs) theta += 2 * static_cast<F>(PiL);
    }
};

class TAlbersProjection : public TConicalProjection {
    TARVIK_CLASS(TAlbersProjection)
public:
    using TConicalProjection::TConicalProjection;
    std::string GetName() const override { return "Albers Equal Area Conic"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS

    long double c = 0;
    long double rh = 0;
    long double ns0 = 0;
    long double cs = 0;
    // q at the pole: the largest |q| of a point on the spheroid.
    long double qp = 2;

private:
    // The colatitude (radians) of the point whose q lies gap below the pole's.
    template <typename F>
    F ColatitudeNearPole(F gap) const;
    // The constants rounded to double for the double path (PathConst).
    struct {
        double c = 0, rh = 0, ns0 = 0, cs = 0, qp = 2, e = 0, r_major = 0;
    } dbl;
};

// Lambert conformal conic on two standard parallels (F taken at the first).
class TLambertCC2SPProjection : public TConicalProjection {
    TARVIK_CLASS(TLambertCC2SPProjection)
public:
    using TConicalProjection::TConicalProjection;
    std::string GetName() const override { return "Lambert Conic Conformal (2SP)"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    // The cone constants from the standard parallels, the parallel of origin and k0.
    void InitCone(long double phi1, long double phi2, long double k0);
    // The turn of the grid about the apex (the Belgian variant); 0 otherwise.
    long double theta_shift = 0;
    double theta_shift_d = 0;
    long double rh = 0;
    long double ns = 0;
    long double f0 = 0;
    long double cs = 0;
    // a F k0: the radius of the parallel whose t is 1 (the equator).
    long double akf = 0;
};

// Lambert conformal conic tangent at the natural origin, scaled there by k0.
class TLambertCC1SPProjection : public TLambertCC2SPProjection {
    TARVIK_CLASS(TLambertCC1SPProjection)
public:
    using TLambertCC2SPProjection::TLambertCC2SPProjection;
    std::string GetName() const override { return "Lambert Conic Conformal (1SP)"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;

    long double ScaleFactor() const { return scale_factor; }
    void SetScaleFactor(long double Value) {
        scale_factor = Value;
        ParameterChanged();
    }

protected:
    long double scale_factor = 0;
};

// The Belgian variant: the two-parallel cone turned by 29.2985 seconds of arc about its apex.
class TLambertCC2SPBProjection : public TLambertCC2SPProjection {
    TARVIK_CLASS(TLambertCC2SPBProjection)
public:
    using TLambertCC2SPProjection::TLambertCC2SPProjection;
    std::string GetName() const override { return "Lambert Conic Conformal (2SP Belgium)"; }
    void Initialize() override;

    static constexpr long double ThetaShift = 0.0001420431363598774L;
};

// The American polyconic on the spheroid.
class TPolyConicProjection : public TConicalProjection {
    TARVIK_CLASS(TPolyConicProjection)
public:
    using TConicalProjection::TConicalProjection;
    std::string GetName() const override { return "Polyconic"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS

    TMeridianArc arc;
    long double ml0 = 0;

private:
    // The constants rounded to double for the double path (PathConst).
    struct {
        double ml0 = 0, r_major = 0, e = 0, es = 0;
    } dbl;
};

// Equidistant conic on one standard parallel (Format "A") or two ("B").
class TEquidistantConicProjection : public TConicalProjection {
    TARVIK_CLASS(TEquidistantConicProjection)
public:
    using TConicalProjection::TConicalProjection;
    void SetDefaults() override;
    std::string GetName() const override { return "Equidistant Conic"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    const std::string& Format() const { return fmt; }
    void SetFormat(const std::string& Value) {
        fmt = Value;
        ParameterChanged();
    }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS

    std::string fmt;
    TMeridianArc arc;
    long double ml0 = 0;
    long double ns = 0;
    long double g = 0;
    long double rh = 0;
    long double cs = 0;
};

}  // namespace tarvik
