// Azimuthal projection methods: stereographic (oblique on the sphere, and polar on the
// spheroid), azimuthal equidistant, Lambert azimuthal equal-area, gnomonic, orthographic,
// the vertical near-side perspective and the oblated equal-area design. All but the polar
// stereographic use the spherical formulas on a sphere of the system's radius.
//
// Points that a view cannot show exactly (the antipode, the far hemisphere, beyond the
// horizon) are moved onto a representable point by the forward direction; an inverse given a
// point that no position maps to raises "Point outside the projection's domain".
//
// Each method writes its formulas once, for a precision F: LL2XY and XY2LL run them in
// double, LL2XYExtended and XY2LLExtended in extended precision, the reference the double
// path is held to by the tests. Each method's formulas are in a file of its own in
// crs/methods.
#pragma once

#include "crs/CenterLonProjection.h"

namespace tarvik {

class TStereographicProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TStereographicProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Stereographic"; }
    void Initialize() override;
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override;
    void LL2XYExtended(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LLExtended(double X, double Y, long double& Lat, long double& Lon) override;

protected:
    // The formulas from the longitude offset, in the precision L; the cosine of the angular
    // distance from the centre.
    template <typename F, typename L>
    F Project(F lat, L dlon, F& x, F& y) const;
    template <typename F>
    void Forward(F lat, F lon, F& x, F& y) const;
    template <typename F>
    void Inverse(F x, F y, F& lat, F& lon) const;
    long double sin_p10 = 0;
    long double cos_p10 = 1;
};

// The stereographic view of the sphere of radius a; a southern centre turns the plane by a
// half turn (both offsets change sign).
class TObliqueStereographicProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TObliqueStereographicProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Oblique Stereographic"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double sin_p10 = 0;
    long double cos_p10 = 1;
    long double e4 = 1;
    long double fac = 1;
    int32_t ind = 0;
    long double mcs = 0;
    long double tcs = 0;
};

// The polar stereographic on the spheroid, true to scale at the centre latitude unless that
// is the pole itself.
class TPolarStereographicProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TPolarStereographicProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Polar Stereographic"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double e4 = 1;
    long double fac = 1;
    int32_t ind = 0;
    long double mcs = 0;
    long double tcs = 0;
    // The plane distance from the centre per unit of the conformal t.
    long double rho_per_t = 1;
};

class TAzimuthalEquidistantProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TAzimuthalEquidistantProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Azimuthal Equidistant"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double sin_p12 = 0;
    long double cos_p12 = 1;
};

class TLambertAzimuthalEAProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TLambertAzimuthalEAProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Lambert Azimuthal Equal-Area"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double sin_lat_o = 0;
    long double cos_lat_o = 1;
};

class TGnomonicProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TGnomonicProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Gnomonic"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double sin_p13 = 0;
    long double cos_p13 = 1;
};

class TOrthographicProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TOrthographicProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "Orthographic"; }
    void Initialize() override;
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double sin_p14 = 0;
    long double cos_p14 = 1;
};

// The view from a point at height h above the centre.
class TVerticalNearSideProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TVerticalNearSideProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    std::string GetName() const override { return "General Vertical Near-Side Perspective"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    // In the system's unit.
    long double GetHeight() const { return h / FXUnitFactor; }
    void SetHeight(long double Value) {
        h = Value * FXUnitFactor;
        ParameterChanged();
    }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double h = 0;
    long double sin_p15 = 0;
    long double cos_p15 = 1;
    long double p = 1;
};

// The oblated equal-area design: an oval of shape m, n turned by the rotation angle.
class TOblatedEqualAreaProjection : public TAzimuthalProjection {
    TARVIK_CLASS(TOblatedEqualAreaProjection)
public:
    using TAzimuthalProjection::TAzimuthalProjection;
    void SetDefaults() override;
    std::string GetName() const override { return "Oblated Equal Area"; }
    void GetParameterNames(TStrings& Strings) const override;
    void Initialize() override;
    long double ShapeM() const { return m; }
    void SetShapeM(long double Value) { m = Value; }
    long double ShapeN() const { return n; }
    void SetShapeN(long double Value) { n = Value; }
    long double GetRotationAngle() const { return angle * RadToDegL; }
    void SetRotationAngle(long double Value) { angle = Value * DegToRadL; }
    TARVIK_DOUBLE_AND_EXTENDED_MEMBERS
    long double m = 2;
    long double n = 2;
    long double angle = 0;
    long double sin_lat_o = 0;
    long double cos_lat_o = 1;
};

}  // namespace tarvik
