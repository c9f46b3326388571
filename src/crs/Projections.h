// The layers of the coordinate-system tree that are no projection method: the flat non-earth
// system and the spheroid layer every earth system shares; the registry that re-creates a
// system from its method name; and the numerical routines the projection methods call.
#pragma once

#include "crs/CustomProjection.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace tarvik {

// A plane without earth: coordinates are taken as degrees only so that the conversions are
// defined; it has no WGS 84 relation and never needs converting.
class TNonEarthProjection : public TCustomProjection {
    TARVIK_CLASS(TNonEarthProjection)
public:
    using TCustomProjection::TCustomProjection;
    std::string GetName() const override { return "Non-earth"; }
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override;
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override;
    void DatumShift(long double&, long double&) override {}
};

class TSpheroidProjection : public TCustomProjection {
    TARVIK_CLASS(TSpheroidProjection)
public:
    using TCustomProjection::TCustomProjection;
    void SetDatumName(const std::string& Value) override;
    void SetDefaults() override;
    void GetParameterNames(TStrings&) const override {}
    void Initialize() override;
    void ToWGS84(double X, double Y, double& Lat, double& Lon) override;
    void FromWGS84(double Lat, double Lon, double& X, double& Y) override;
    bool InitDatumShift(TCustomProjection* ToProjection, bool PickFirstMethod) override;
    void DatumShift(long double& Lat, long double& Lon) override;

    // The conversions with every step in extended precision. Methods whose LL2XY and XY2LL
    // compute in double keep this path as their reference (tests hold the two together);
    // the others have one path and answer with it.
    virtual void LL2XYExtended(long double Lat, long double Lon, double& X, double& Y) { LL2XY(Lat, Lon, X, Y); }
    virtual void XY2LLExtended(double X, double Y, long double& Lat, long double& Lon) { XY2LL(X, Y, Lat, Lon); }

    const std::string& SpheroidName() const { return FSpheroidName; }
    void SetSpheroidName(const std::string& Value);
    long double SemiMajorAxis() const { return r_major; }
    void SetSemiMajorAxis(long double Value);
    long double SemiMinorAxis() const { return r_minor; }
    void SetSemiMinorAxis(long double Value);
    long double FlatteningInv() const;
    void SetFlatteningInv(long double Value);
    long double EccentricitySquared() const { return es; }
    void SetEccentricitySquared(long double Value);
    long double Eccentricity() const { return e; }
    void SetEccentricity(long double Value);
    long double SphereRadius() const { return radius; }
    void SetSphereRadius(long double Value);
    bool SpheroidChanged() const { return FSpheroidChanged; }

    // Radians and metres on this spheroid, height 0.
    void Geographic2Geocentric(long double Lat, long double Lon, long double& X, long double& Y,
                               long double& Z) const;
    void Geocentric2Geographic(long double X, long double Y, long double Z, long double& Lat,
                               long double& Lon) const;

protected:
    // A saved system is consistent as written: nothing is derived again from its spheroid.
    void Loaded() override { FSpheroidChanged = false; }
    void BuildToWGS84Method();
    // The shape changed: derived constants are stale and the spheroid no longer as saved.
    void SpheroidModified();
    // es and e from the two axes (r_major > 0); r_minor and flat from es and r_major.
    void EccentricityFromAxes();
    void AxesFromEccentricity();

    std::string FSpheroidName;
    bool FSpheroidChanged = false;
    long double r_major = 0;
    long double r_minor = 0;
    long double radius = 0;
    long double e = 0;
    long double es = 0;
    long double flat = 0;
};

// Radians and metres on the spheroid of semi-major axis A and eccentricity squared Es, height 0.
void GeographicToGeocentric(long double A, long double Es, long double Lat, long double Lon,
                            long double& X, long double& Y, long double& Z);
void GeocentricToGeographic(long double A, long double Es, long double X, long double Y,
                            long double Z, long double& Lat, long double& Lon);

// The method names of the registry, in registry order.
const std::vector<std::string>& RegisteredProjectionNames();

// Holds a system made for the caller; letting go frees it (its owner's reference).
struct TFreeProjection {
    void operator()(TMapObject* p) const {
        if (p) p->Free();
    }
};
template <typename T>
using TProjectionPtr = std::unique_ptr<T, TFreeProjection>;

// A new system of the named method (case-insensitive) with its defaults, the main system of
// Project when one is given; null when no registered method has that name.
TProjectionPtr<TCustomProjection> CreateProjectionByName(TProject* Project, std::string_view Name);
inline TProjectionPtr<TCustomProjection> CreateProjectionByName(std::string_view Name) {
    return CreateProjectionByName(nullptr, Name);
}

// The factory the class registry calls for a method class: a new free system of class T
// with its defaults.
template <typename T>
T* ConstructProjection() {
    return Construct<T>();
}

// A new system of class T with its defaults.
template <typename T>
TProjectionPtr<T> NewProjection(TProject* Project = nullptr) {
    return TProjectionPtr<T>(Project ? Construct<T>(Project) : Construct<T>());
}

// --- numerical routines (radians, extended precision) ----------------------------------------

constexpr long double PiL = 3.14159265358979323846264338327950288L;
constexpr long double HalfPiL = PiL / 2;
// Just short of a pole, where methods that are singular there stop.
constexpr long double PoleLimit = HalfPiL - 1e-8L;
// 89 degrees, where methods that cannot show a whole hemisphere stop.
constexpr long double Lat89 = 1.5533430342749532L;
inline long double ClampL(long double v, long double lo, long double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
// The same in the precision F of a method's formulas.
template <typename F>
inline F ClampF(F v, long double lo, long double hi) {
    const F l = static_cast<F>(lo), h = static_cast<F>(hi);
    return v < l ? l : (v > h ? h : v);
}
constexpr long double DegToRadL = PiL / 180;
constexpr long double RadToDegL = 180 / PiL;

// Sine and cosine together in extended precision. Projection methods call them once per
// point and derive the multiple angles they need; the library's extended-precision sine is
// several times slower than this reduction, table and polynomial.
void SinCosSlow(long double x, long double& s, long double& c);

namespace crs_sincos {
// sin and cos of j*pi/64 for j = -16..16, made by the compiler from their Taylor series.
constexpr long double TaylorSin(long double x) {
    long double term = x, sum = x;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
constexpr long double TaylorCos(long double x) {
    long double term = 1, sum = 1;
    for (int n = 1; n < 30; ++n) {
        term *= -x * x / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return sum;
}
struct TTable {
    long double s[33], c[33];
};
constexpr TTable MakeTable() {
    TTable t{};
    for (int j = -16; j <= 16; ++j) {
        const long double a = j * (3.14159265358979323846264338327950288L / 64);
        t.s[j + 16] = TaylorSin(a);
        t.c[j + 16] = TaylorCos(a);
    }
    return t;
}
inline constexpr TTable Table = MakeTable();

// The nearest integer of |v| < 2^62, as a value and as an integer. Adding 1.5 * 2^63 leaves
// the integer in the low bits of the 64-bit significand; the library's conversions instead
// switch the rounding mode of the unit, which stalls it.
inline long double RoundNearest(long double v, int64_t& i) {
    constexpr long double Shift = 13835058055282163712.0L;
    const long double t = v + Shift;
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    i = static_cast<int64_t>(bits - 0xC000000000000000ULL);
    return t - Shift;
}
}  // namespace crs_sincos

inline void SinCos(long double x, long double& s, long double& c) {
    if (!(std::fabs(x) < 1e6L)) {
        SinCosSlow(x, s, c);
        return;
    }
    // Reduction by pi/2 (Cody-Waite, two parts) to |r| <= pi/4, then by the nearest multiple
    // of pi/64 to |t| <= pi/128, where short series are exact to the last place.
    constexpr long double PiHalfHi = 1.5707963267948966192021943710788178L;
    constexpr long double PiHalfLo = 3.13339525695960710216e-20L;
    int64_t kq, jq;
    const long double k =
        crs_sincos::RoundNearest(x * (2 / 3.14159265358979323846264338327950288L), kq);
    const long double r = (x - k * PiHalfHi) - k * PiHalfLo;
    long double jv = crs_sincos::RoundNearest(r * (32 / PiHalfHi), jq);
    if (jq > 16) jq = 16, jv = 16;
    if (jq < -16) jq = -16, jv = -16;
    const long double t = (r - jv * (PiHalfHi / 32)) - jv * (PiHalfLo / 32);
    const int j = static_cast<int>(jq);
    const long double t2 = t * t;
    const long double st =
        t * (1 + t2 * (-1.0L / 6 + t2 * (1.0L / 120 + t2 * (-1.0L / 5040 + t2 * (1.0L / 362880)))));
    const long double ct =
        1 + t2 * (-1.0L / 2 + t2 * (1.0L / 24 + t2 * (-1.0L / 720 + t2 * (1.0L / 40320 +
        t2 * (-1.0L / 3628800)))));
    const long double sa = crs_sincos::Table.s[j + 16], ca = crs_sincos::Table.c[j + 16];
    const long double sp = sa * ct + ca * st;
    const long double cp = ca * ct - sa * st;
    switch (kq & 3) {
        case 0: s = sp; c = cp; break;
        case 1: s = cp; c = -sp; break;
        case 2: s = -sp; c = -cp; break;
        default: s = -cp; c = sp; break;
    }
}
// The precision of a routine written for both: extended when any argument is, else double.
template <typename... T>
using TReal = std::common_type_t<double, T...>;

// The double forms of the fast paths (the library's own, correctly rounded to an ulp).
inline void SinCos(double x, double& s, double& c) { ::sincos(x, &s, &c); }

// 2 atanh(x) = ln((1 + x)/(1 - x)) for |x| <= 0.1, the eccentric terms of conformal and
// authalic latitudes; a series of odd powers, exact to the last place of F.
template <typename A, typename F = TReal<A>>
inline F Atanh2Small(A v) {
    const F x = v;
    // Beyond 0.1 (eccentricities no earth spheroid has) the logarithm is exact enough.
    if (!(std::fabs(x) <= F(0.1))) return std::log((1 + x) / (1 - x));
    constexpr int Terms = sizeof(F) > sizeof(double) ? 25 : 17;
    // The reciprocals 1/n (each rounded once, as a division would) made at compile time: a
    // division per term was most of the series' cost.
    static constexpr auto Reciprocals = [] {
        std::array<F, Terms / 2 + 1> r{};
        for (int k = 0; k <= Terms / 2; ++k) r[size_t(k)] = F(1) / F(2 * k + 1);
        return r;
    }();
    const F x2 = x * x;
    F sum = 0;
    for (int k = Terms / 2; k >= 0; --k) sum = Reciprocals[size_t(k)] + x2 * sum;
    return 2 * x * sum;
}

template <typename A, typename F = TReal<A>>
inline F SafeArcSin(A v) {
    F x = v;
    if (x > 1) x = 1;
    if (x < -1) x = -1;
    return std::asin(x);
}
// m(phi) = cos(phi) / sqrt(1 - es sin^2(phi)).
template <typename A, typename B, typename C, typename F = TReal<A, B, C>>
inline F ParallelRadiusRatio(A e, B sinphi, C cosphi) {
    const F es = F(e) * F(sinphi);
    return F(cosphi) / std::sqrt(1 - es * es);
}
// q(phi) of the authalic latitude; 2 sin(phi) on the sphere.
template <typename A, typename B, typename C, typename F = TReal<A, B, C>>
inline F AuthalicQ(A e, B sinphi, C /*cosphi*/) {
    if (e > F(1e-8L)) {
        const F c = F(e) * F(sinphi);
        // -ln((1 - c)/(1 + c)) by its series: no cancellation for small e.
        return (1 - F(e) * F(e)) * (F(sinphi) / (1 - c * c) + (F(0.5) / F(e)) * Atanh2Small(c));
    }
    return 2 * F(sinphi);
}
long double LatFromAuthalicQ(long double e, long double q);
double LatFromAuthalicQ(double e, double q);
long double LatFromConformalT(long double e, long double t);
// The latitude whose isometric latitude ln(tan(pi/4 + phi/2)) - e atanh(e sin phi) is psi.
long double LatFromIsometric(long double e, long double psi);
double LatFromIsometric(double e, double psi);
// The isometric latitude ln(tan(pi/4 + phi/2)) - e atanh(e sin phi) = -ln t(phi), from the
// sine and cosine of phi; infinite at the poles (whose computed cosine may come out 0 or
// below).
template <typename A, typename B, typename C, typename F = TReal<A, B, C>>
inline F IsometricLat(A e, B sinphi, C cosphi) {
    if (!(cosphi > 0)) return sinphi > 0 ? F(INFINITY) : -F(INFINITY);
    // Odd in phi; taken on the northern side, where 1 + sin(phi) does not cancel.
    const F conformal = std::log((1 + std::fabs(F(sinphi))) / F(cosphi));
    return std::copysign(conformal, F(sinphi)) - F(e) / 2 * Atanh2Small(F(e) * F(sinphi));
}
long double LatFromMeridianArc(long double ml, long double e0, long double e1, long double e2,
                               long double e3);
double LatFromMeridianArc(double ml, double e0, double e1, double e2, double e3);
// The same from a start near the answer (TMeridianArc::Latitude).
long double LatFromMeridianArc(long double ml, long double start, long double e0, long double e1,
                               long double e2, long double e3);
double LatFromMeridianArc(double ml, double start, double e0, double e1, double e2, double e3);
// The polyconic's inverse latitude from A and B; C (tan phi sqrt(1 - es sin^2 phi)) and the
// sine of the latitude found come with it.
long double PolyconicLatitude(long double es, long double e0, long double e1, long double e2,
                              long double e3, long double A, long double B, long double& C,
                              long double& sinphi);
double PolyconicLatitude(double es, double e0, double e1, double e2, double e3, double A,
                         double B, double& C, double& sinphi);
long double AdjustLonSlow(long double x);
// Brings a longitude into [-pi, pi]; the common case stays inline.
template <typename A, typename F = TReal<A>>
inline F AdjustLon(A v) {
    const F x = v;
    return std::fabs(x) <= static_cast<F>(PiL) ? x : static_cast<F>(AdjustLonSlow(x));
}
template <typename A, typename B, typename F = TReal<A, B>>
inline F LonFromCenter(A lon, B center) {
    return center != 0 ? AdjustLon(F(lon) - F(center)) : F(lon);
}
inline void ZeroIfTiny(long double& x) {
    if (std::fabs(x) < 1e-8L) x = 0;
}

// A method constant in the precision F of a path: the extended value, or its copy rounded to
// double once at set-up (converting an extended value costs a trip through memory on every
// use).
template <typename F>
inline F PathConst(long double extended, double rounded) {
    if constexpr (sizeof(F) > sizeof(double))
        return extended;
    else
        return rounded;
}

// The meridian-arc series coefficients of a spheroid and the arc M(phi)/a.
struct TMeridianArc {
    long double e0 = 1, e1 = 0, e2 = 0, e3 = 0;
    // The footpoint series: the latitude of a rectifying latitude, in the third flattening.
    long double fp1 = 0, fp2 = 0, fp3 = 0, fp4 = 0;
    long double inv_e0 = 1;
    void Init(long double es) {
        e0 = 1 - es / 4 * (1 + es / 16 * (3 + 1.25L * es));
        inv_e0 = 1 / e0;
        e1 = 0.375L * es * (1 + 0.25L * es * (1 + 0.46875L * es));
        e2 = 0.05859375L * es * es * (1 + 0.75L * es);
        e3 = es * es * es * 35 / 3072;
        const long double r = std::sqrt(1 - es), n1 = (1 - r) / (1 + r);
        const long double n2 = n1 * n1, n3 = n2 * n1, n4 = n3 * n1;
        fp1 = 3 * n1 / 2 - 27 * n3 / 32;
        fp2 = 21 * n2 / 16 - 55 * n4 / 32;
        fp3 = 151 * n3 / 96;
        fp4 = 1097 * n4 / 512;
        dbl = {static_cast<double>(e0),  static_cast<double>(e1),  static_cast<double>(e2),
               static_cast<double>(e3),  static_cast<double>(fp1), static_cast<double>(fp2),
               static_cast<double>(fp3), static_cast<double>(fp4), static_cast<double>(inv_e0)};
    }
    // The coefficients rounded to double, for the double paths (PathConst).
    struct {
        double e0 = 1, e1 = 0, e2 = 0, e3 = 0, fp1 = 0, fp2 = 0, fp3 = 0, fp4 = 0, inv_e0 = 1;
    } dbl;
    // The latitude whose arc is ml by the footpoint series (within about 1e-11).
    template <typename F>
    F Footpoint(F ml) const {
        const F mu = ml / PathConst<F>(e0, dbl.e0);
        F s, c;
        SinCos(2 * mu, s, c);
        const F s4 = 2 * s * c, c4 = 1 - 2 * s * s, s6 = s4 * c + c4 * s;
        const F s8 = 2 * s4 * c4;
        return mu + PathConst<F>(fp1, dbl.fp1) * s + PathConst<F>(fp2, dbl.fp2) * s4 +
               PathConst<F>(fp3, dbl.fp3) * s6 + PathConst<F>(fp4, dbl.fp4) * s8;
    }
    // The same with the latitude's sine and cosine: those of the rectifying latitude mu, whose
    // multiple angles follow by their identities, turned by the small series term (below
    // 0.004 on any earth spheroid) by that term's own short series. One sine and cosine, no
    // root and no division.
    template <typename F>
    F Footpoint(F ml, F& sinphi, F& cosphi) const {
        const F mu = ml * PathConst<F>(inv_e0, dbl.inv_e0);
        F smu, cmu;
        SinCos(mu, smu, cmu);
        const F s = 2 * smu * cmu, c = (cmu - smu) * (cmu + smu);
        const F s4 = 2 * s * c, c4 = 1 - 2 * s * s, s6 = s4 * c + c4 * s;
        const F s8 = 2 * s4 * c4;
        const F d = PathConst<F>(fp1, dbl.fp1) * s + PathConst<F>(fp2, dbl.fp2) * s4 +
                    PathConst<F>(fp3, dbl.fp3) * s6 + PathConst<F>(fp4, dbl.fp4) * s8;
        const F phi = mu + d;
        if (!(std::fabs(d) < F(0.01))) {
            SinCos(phi, sinphi, cosphi);
            return phi;
        }
        const F d2 = d * d;
        const F sd = d * (1 - d2 / 6 * (1 - d2 / 20 * (1 - d2 / 42)));
        const F cd = 1 - d2 / 2 * (1 - d2 / 12 * (1 - d2 / 30 * (1 - d2 / 56)));
        sinphi = smu * cd + cmu * sd;
        cosphi = cmu * cd - smu * sd;
        return phi;
    }
    // The latitude whose arc is ml: LatFromMeridianArc from the footpoint series.
    template <typename F>
    F Latitude(F ml) const {
        return LatFromMeridianArc(ml, Footpoint(ml), PathConst<F>(e0, dbl.e0),
                                  PathConst<F>(e1, dbl.e1), PathConst<F>(e2, dbl.e2),
                                  PathConst<F>(e3, dbl.e3));
    }
    template <typename F>
    F Arc(F phi) const {
        F s, c;
        SinCos(phi, s, c);
        return Arc(phi, s, c);
    }
    // With the sine and cosine of phi known: the multiple angles by their identities.
    template <typename F>
    F Arc(F phi, F s, F c) const {
        const F s2 = 2 * s * c, c2 = 1 - 2 * s * s;
        const F s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
        const F s6 = s4 * c2 + c4 * s2;
        return PathConst<F>(e0, dbl.e0) * phi - PathConst<F>(e1, dbl.e1) * s2 +
               PathConst<F>(e2, dbl.e2) * s4 - PathConst<F>(e3, dbl.e3) * s6;
    }
    // The derivative of Arc with respect to phi, from the sine and cosine of phi.
    template <typename F>
    F Slope(F s, F c) const {
        const F s2 = 2 * s * c, c2 = 1 - 2 * s * s;
        const F s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
        const F c6 = c4 * c2 - s4 * s2;
        return PathConst<F>(e0, dbl.e0) - 2 * PathConst<F>(e1, dbl.e1) * c2 +
               4 * PathConst<F>(e2, dbl.e2) * c4 - 6 * PathConst<F>(e3, dbl.e3) * c6;
    }
};

}  // namespace tarvik
