#include "crs/Projections.h"

#include "crs/AzimuthalProjections.h"
#include "crs/ConicProjections.h"
#include "crs/CylindricalProjections.h"
#include "crs/Datums.h"
#include "crs/LatLonProjection.h"
#include "crs/PseudoCylindricalProjections.h"
#include "crs/TransformationMethods.h"
#include "project/Project.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

// --- registry --------------------------------------------------------------------------------

namespace crs_registry {

struct TProjectionClass {
    const char* Name;
    TProjectionPtr<TCustomProjection> (*Create)(TProject* Project);
};

template <typename T>
TProjectionPtr<TCustomProjection> Make(TProject* Project) {
    return NewProjection<T>(Project);
}

// The one table of methods, in the order the dialogs list them. A project file names its
// system by the method name, so names never change.
const TProjectionClass ProjectionClasses[] = {
    {"Non-earth", Make<TNonEarthProjection>},
    {"Latitude/Longitude", Make<TLatLonProjection>},
    {"Albers Equal Area Conic", Make<TAlbersProjection>},
    {"Lambert Conic Conformal (2SP)", Make<TLambertCC2SPProjection>},
    {"Lambert Conic Conformal (1SP)", Make<TLambertCC1SPProjection>},
    {"Lambert Conic Conformal (2SP Belgium)", Make<TLambertCC2SPBProjection>},
    {"Polyconic", Make<TPolyConicProjection>},
    {"Equidistant Conic", Make<TEquidistantConicProjection>},
    {"Stereographic", Make<TStereographicProjection>},
    {"Oblique Stereographic", Make<TObliqueStereographicProjection>},
    {"Polar Stereographic", Make<TPolarStereographicProjection>},
    {"Azimuthal Equidistant", Make<TAzimuthalEquidistantProjection>},
    {"Lambert Azimuthal Equal-Area", Make<TLambertAzimuthalEAProjection>},
    {"Gnomonic", Make<TGnomonicProjection>},
    {"Orthographic", Make<TOrthographicProjection>},
    {"General Vertical Near-Side Perspective", Make<TVerticalNearSideProjection>},
    {"Oblated Equal Area", Make<TOblatedEqualAreaProjection>},
    {"Equirectangular", Make<TEquirectangularProjection>},
    {"Mercator", Make<TMercatorProjection>},
    {"Spherical Mercator", Make<TSphericalMercatorProjection>},
    {"Transverse Mercator", Make<TTMProjection>},
    {"Universal Transverse Mercator", Make<TUTMProjection>},
    {"Miller Cylindrical", Make<TMillerCylindricalProjection>},
    {"Sinusoidal", Make<TSinusoidalProjection>},
    {"Robinson", Make<TRobinsonProjection>},
    {"Mollweide", Make<TMollweideProjection>},
    {"Interrupted Mollweide", Make<TInterruptedMollweideProjection>},
    {"Goode's Homolosine", Make<TGoodeHomolosineProjection>},
    {"Van der Grinten", Make<TVanDerGrintenProjection>},
    {"Wagner IV", Make<TWagnerIVProjection>},
    {"Wagner VII", Make<TWagnerVIIProjection>},
    {"Hammer", Make<THammerProjection>},
};

}  // namespace crs_registry

const std::vector<std::string>& RegisteredProjectionNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const auto& c : crs_registry::ProjectionClasses) n.emplace_back(c.Name);
        return n;
    }();
    return names;
}

TProjectionPtr<TCustomProjection> CreateProjectionByName(TProject* Project, std::string_view Name) {
    for (const auto& c : crs_registry::ProjectionClasses)
        if (SameText(c.Name, Name)) return c.Create(Project);
    return nullptr;
}

// --- non-earth -------------------------------------------------------------------------------

TARVIK_REGISTER_CLASS(TNonEarthProjection, TCustomProjection) {
    c.Factory([] { return Construct<TNonEarthProjection>(); });
}

void TNonEarthProjection::LL2XY(long double Lat, long double Lon, double& X, double& Y) {
    X = static_cast<double>(Lon * RadToDegL);
    Y = static_cast<double>(Lat * RadToDegL);
}

void TNonEarthProjection::XY2LL(double X, double Y, long double& Lat, long double& Lon) {
    Lon = X * DegToRadL;
    Lat = Y * DegToRadL;
}

// --- spheroid layer --------------------------------------------------------------------------

TARVIK_REGISTER_CLASS(TSpheroidProjection, TCustomProjection) {
    c.Property("SpheroidName", &TSpheroidProjection::SpheroidName,
               &TSpheroidProjection::SetSpheroidName);
    c.Property("SemiMajorAxis", &TSpheroidProjection::SemiMajorAxis,
               &TSpheroidProjection::SetSemiMajorAxis);
    c.Property("SemiMinorAxis", &TSpheroidProjection::SemiMinorAxis,
               &TSpheroidProjection::SetSemiMinorAxis);
    c.Property("FlatteningInv", &TSpheroidProjection::FlatteningInv,
               &TSpheroidProjection::SetFlatteningInv);
    c.Property("EccentricitySquared", &TSpheroidProjection::EccentricitySquared,
               &TSpheroidProjection::SetEccentricitySquared);
    c.Property("Eccentricity", &TSpheroidProjection::Eccentricity,
               &TSpheroidProjection::SetEccentricity);
    c.Property("SphereRadius", &TSpheroidProjection::SphereRadius,
               &TSpheroidProjection::SetSphereRadius);
}

void TSpheroidProjection::SpheroidModified() {
    FSpheroidChanged = true;
    FInitialized = false;
}

void TSpheroidProjection::EccentricityFromAxes() {
    const long double r = r_minor / r_major;
    es = 1 - r * r;
    e = std::sqrt(es);
}

void TSpheroidProjection::AxesFromEccentricity() {
    const long double q = std::sqrt(1 - es);
    r_minor = q * r_major;
    flat = r_major > 0 ? 1 - q : 0;
}

void TSpheroidProjection::SetDefaults() {
    TCustomProjection::SetDefaults();
    SetDatumName("WGS 84");
    SpheroidModified();
}

void TSpheroidProjection::SetDatumName(const std::string& Value) {
    TCustomProjection::SetDatumName(Value);
    if (Reading() || Value.empty()) return;
    if (const TDatum* datum = GlobalDatums().GetByName(Value)) SetSpheroidName(datum->Spheroid);
}

void TSpheroidProjection::SetSpheroidName(const std::string& Value) {
    FSpheroidName = Value;
    if (Reading()) return;
    SpheroidModified();
    const TSpheroid* row = GlobalSpheroids().GetByName(Value);
    if (!row) throw Exception("Spheroid definition for \"" + Value + "\" not found");
    // A row without a second axis or flattening (a custom spheroid not yet filled in)
    // defines no shape: the system keeps the axes it has.
    if (row->SemiMajor <= 0 || (row->SemiMinor <= 0 && row->InverseFlattening == 0)) return;
    r_major = radius = row->SemiMajor;
    if (row->SemiMinor > 0) {
        r_minor = row->SemiMinor;
        flat = 1 - r_minor / r_major;
    } else {
        flat = 1 / row->InverseFlattening;
        r_minor = (1 - flat) * r_major;
    }
    EccentricityFromAxes();
}

void TSpheroidProjection::SetSemiMajorAxis(long double x) {
    if (std::fabs(r_major - x) <= 1e-8L || !(x > 0)) return;
    r_major = radius = x;
    EccentricityFromAxes();
    flat = 1 - r_minor / x;
    SpheroidModified();
}

void TSpheroidProjection::SetSemiMinorAxis(long double x) {
    if (std::fabs(r_minor - x) <= 1e-8L || !(x > 0)) return;
    r_minor = x;
    if (r_major > 0) {
        EccentricityFromAxes();
        flat = 1 - x / r_major;
    } else {
        es = e = flat = 0;
    }
    SpheroidModified();
}

long double TSpheroidProjection::FlatteningInv() const {
    return std::fabs(flat) < 1e-8L ? 0 : 1 / flat;
}

void TSpheroidProjection::SetFlatteningInv(long double x) {
    const long double f = std::fabs(x) < 1e-8L ? 0 : 1 / x;
    if (f != flat) SpheroidModified();
    flat = f;
    SetEccentricitySquared(2 * f - f * f);
}

void TSpheroidProjection::SetEccentricitySquared(long double x) {
    if (std::fabs(es - x) <= 1e-8L || !(x >= 0) || x >= 1) return;
    es = x;
    e = std::sqrt(x);
    AxesFromEccentricity();
    SpheroidModified();
}

void TSpheroidProjection::SetEccentricity(long double x) {
    if (std::fabs(e - x) <= 1e-8L || !(x >= 0) || x >= 1) return;
    e = x;
    es = x * x;
    AxesFromEccentricity();
    SpheroidModified();
}

void TSpheroidProjection::SetSphereRadius(long double x) {
    if (std::fabs(radius - x) <= 1e-8L || !(x > 0)) return;
    radius = r_major = r_minor = x;
    e = es = flat = 0;
    SpheroidModified();
}

void TSpheroidProjection::Initialize() {
    TCustomProjection::Initialize();
    FSpheroidChanged = false;
}

// Datum shifts convert every point there and back twice; they compute in double, which
// carries earth-centred metres to a nanometre.
void GeographicToGeocentric(long double A, long double Es, long double Lat, long double Lon,
                            long double& X, long double& Y, long double& Z) {
    double sp, cp, sl, cl;
    ::sincos(static_cast<double>(Lat), &sp, &cp);
    ::sincos(static_cast<double>(Lon), &sl, &cl);
    const double es = static_cast<double>(Es);
    const double n = static_cast<double>(A) / std::sqrt(1 - es * sp * sp);
    X = n * cp * cl;
    Y = n * cp * sl;
    Z = n * (1 - es) * sp;
}

void GeocentricToGeographic(long double A, long double Es, long double X, long double Y,
                            long double Z, long double& Lat, long double& Lon) {
    const double a = static_cast<double>(A), es = static_cast<double>(Es);
    const double x = static_cast<double>(X), y = static_cast<double>(Y), z = static_cast<double>(Z);
    const double p = std::hypot(x, y);
    Lon = std::atan2(y, x);
    // Bowring's latitude as the start: the iteration below then stops after its first pass.
    const double b = a * std::sqrt(1 - es);
    // The sine and cosine of an angle come from the two legs of its arctangent.
    double ny = z * a, nx = p * b, h = std::hypot(nx, ny);
    const double st = h > 0 ? ny / h : 0, ct = h > 0 ? nx / h : 1;
    ny = z + es / (1 - es) * b * st * st * st;
    nx = p - es * a * ct * ct * ct;
    double phi = std::atan2(ny, nx);
    // sin(phi) of the start, for the first pass.
    h = std::hypot(nx, ny);
    double sinPhi = h > 0 ? ny / h : 0;
    for (int i = 0; i < 16; ++i) {
        const double s = i == 0 ? sinPhi : std::sin(phi);
        const double n = a / std::sqrt(1 - es * s * s);
        const double next = std::atan2(z + es * n * s, p);
        const bool done = std::fabs(next - phi) < 1e-8;
        phi = next;
        if (done) break;
    }
    Lat = phi;
}

void TSpheroidProjection::Geographic2Geocentric(long double Lat, long double Lon, long double& X,
                                                long double& Y, long double& Z) const {
    GeographicToGeocentric(r_major, es, Lat, Lon, X, Y, Z);
}

void TSpheroidProjection::Geocentric2Geographic(long double X, long double Y, long double Z,
                                                long double& Lat, long double& Lon) const {
    GeocentricToGeographic(r_major, es, X, Y, Z, Lat, Lon);
}

void TSpheroidProjection::BuildToWGS84Method() {
    if (FToWGS84Method || FToWGS84MethodName.empty()) return;
    std::unique_ptr<TTransformationMethod> m = CreateTransformationMethod(FToWGS84MethodName);
    if (!m) return;
    m->FromProjection = this;
    // A free system has no WGS 84 system object: the method then works on WGS 84 itself.
    m->ToProjection = Project() ? dynamic_cast<TSpheroidProjection*>(Project()->WGS84()) : nullptr;
    SetMethodParameters(*m, *FToWGS84ParameterNames, *FToWGS84ParameterValues);
    FToWGS84Method = std::move(m);
}

void TSpheroidProjection::ToWGS84(double X, double Y, double& Lat, double& Lon) {
    long double lat, lon;
    XY2LL(X, Y, lat, lon);
    BuildToWGS84Method();
    if (FToWGS84Method) FToWGS84Method->ForwardTransform(lat, lon);
    Lat = static_cast<double>(lat * RadToDegL);
    Lon = static_cast<double>(lon * RadToDegL);
}

void TSpheroidProjection::FromWGS84(double Lat, double Lon, double& X, double& Y) {
    long double lat = Lat * DegToRadL, lon = Lon * DegToRadL;
    BuildToWGS84Method();
    if (FToWGS84Method) FToWGS84Method->ReverseTransform(lat, lon);
    LL2XY(lat, lon, X, Y);
}

bool TSpheroidProjection::InitDatumShift(TCustomProjection* ToProjection, bool PickFirstMethod) {
    const bool ok = TCustomProjection::InitDatumShift(ToProjection, PickFirstMethod);
    if (ok && FDatumShiftMethod) {
        if (auto* to = dynamic_cast<TSpheroidProjection*>(ToProjection)) {
            if (FDatumShiftMethod->Reverse) {
                FDatumShiftMethod->FromProjection = to;
                FDatumShiftMethod->ToProjection = this;
            } else {
                FDatumShiftMethod->FromProjection = this;
                FDatumShiftMethod->ToProjection = to;
            }
        }
    }
    return ok;
}

void TSpheroidProjection::DatumShift(long double& Lat, long double& Lon) {
    if (FDatumShiftMethod) FDatumShiftMethod->Transform(Lat, Lon);
}

// --- numerical routines ----------------------------------------------------------------------

// The iterations go on to the precision of the arithmetic; a step still above 1e-8 when the
// passes run out is the failure to converge.
namespace crs_numeric {
constexpr long double FullPrecision = 1e-15L;
}
using crs_numeric::FullPrecision;

void SinCosSlow(long double x, long double& s, long double& c) {
    s = std::sin(x);
    c = std::cos(x);
}

namespace crs_numeric {
// Where the passes of a quadratically converging iteration may stop: in extended precision
// at the last place; in double once the step is 1e-9, which leaves an error of its square.
template <typename F>
constexpr F NewtonDone = sizeof(F) > sizeof(double) ? F(FullPrecision) : F(1e-9);

template <typename F>
F LatFromAuthalicQ(F e, F q) {
    F phi = static_cast<F>(SafeArcSin(q / 2));
    if (e < F(1e-8L)) return phi;
    F last = 0;
    for (int i = 0; i < 25; ++i) {
        F s, co;
        SinCos(phi, s, co);
        const F c = e * s, w = 1 - c * c;
        const F d = F(0.5) * w * w / co *
                    (q / (1 - e * e) - s / w + (F(0.5) / e) * std::log((1 - c) / (1 + c)));
        phi += d;
        last = d;
        if (std::fabs(d) <= NewtonDone<F>) return phi;
    }
    if (std::fabs(last) <= F(1e-8L)) return phi;
    throw Exception("Projection error: Convergence error");
}
}  // namespace crs_numeric

long double LatFromAuthalicQ(long double e, long double q) {
    return crs_numeric::LatFromAuthalicQ(e, q);
}
double LatFromAuthalicQ(double e, double q) { return crs_numeric::LatFromAuthalicQ(e, q); }

long double LatFromConformalT(long double e, long double t) { return LatFromIsometric(e, -std::log(t)); }

namespace crs_numeric {
template <typename F>
F LatFromIsometric(F e, F psi) {
    if (!std::isfinite(psi)) return psi > 0 ? F(HalfPiL) : -F(HalfPiL);
    // The function is odd; next to the south pole 1 + sin(phi) would cancel to nothing, so
    // the southern half is solved as the northern one.
    if (psi < 0) return -LatFromIsometric(e, -psi);
    // Start from the conformal latitude corrected by its series in e (within 1e-9), then
    // Newton steps on the isometric latitude, which converge quadratically.
    const F chi = std::atan(std::sinh(psi));
    const F es = e * e, e4 = es * es, e6 = e4 * es;
    F s, c;
    SinCos(2 * chi, s, c);
    const F s4 = 2 * s * c, c4 = 1 - 2 * s * s, s6 = s4 * c + c4 * s;
    F phi = chi + (es / 2 + 5 * e4 / 24 + e6 / 12) * s + (7 * e4 / 48 + 29 * e6 / 240) * s4 +
            (7 * e6 / 120) * s6;
    F last = 0;
    for (int i = 0; i < 16; ++i) {
        SinCos(phi, s, c);
        if (c <= 0) break;
        const F f = IsometricLat(e, s, c) - psi;
        const F d = -f * c * (1 - es * s * s) / (1 - es);
        phi += d;
        last = d;
        // A step this small leaves an error of its square.
        if (std::fabs(d) <= F(1e-9L)) return phi;
    }
    if (std::fabs(last) <= F(1e-8L)) return phi;
    throw Exception("Projection error: Convergence error");
}
}  // namespace crs_numeric

long double LatFromIsometric(long double e, long double psi) {
    return crs_numeric::LatFromIsometric(e, psi);
}

double LatFromIsometric(double e, double psi) { return crs_numeric::LatFromIsometric(e, psi); }

namespace crs_numeric {
template <typename F>
F LatFromMeridianArc(F ml, F start, F e0, F e1, F e2, F e3) {
    // Newton's steps on the arc (whose slope is at least e0 - 2 e1 - 4 e2 - 6 e3 > 0): from
    // ml/e0 the error falls 0.003, 1e-5, 1e-10, 1e-20, half the passes of the plain fixed
    // point; from the footpoint series one or two passes.
    F phi = start;
    F last = 0;
    for (int i = 0; i < 15; ++i) {
        F s, c;
        SinCos(2 * phi, s, c);
        const F s4 = 2 * s * c, c4 = 1 - 2 * s * s;
        const F s6 = s4 * c + c4 * s, c6 = c4 * c - s4 * s;
        const F arc = e0 * phi - e1 * s + e2 * s4 - e3 * s6;
        const F slope = e0 - 2 * e1 * c + 4 * e2 * c4 - 6 * e3 * c6;
        const F d = (ml - arc) / slope;
        phi += d;
        last = d;
        // A step this small leaves an error of its square.
        if (std::fabs(d) <= F(1e-9L)) return phi;
    }
    if (std::fabs(last) <= F(1e-8L)) return phi;
    throw Exception("Projection error: Latitude failed to converge after 15 iterations");
}

template <typename F>
F PolyconicLatitude(F es, F e0, F e1, F e2, F e3, F A, F B, F& C, F& sinphi) {
    F phi = A;
    F last = 0;
    F s = 0, co = 1, q = 1;
    for (int i = 0; i < 15; ++i) {
        SinCos(phi, s, co);
        // The double angle by its identities: one sine and cosine per pass.
        const F s2 = 2 * s * co, c2 = 1 - 2 * s * s;
        const F s4 = 2 * s2 * c2, c4 = 1 - 2 * s2 * s2;
        const F s6 = s4 * c2 + c4 * s2, c6 = c4 * c2 - s4 * s2;
        const F q2 = 1 - es * s * s;
        q = std::sqrt(q2);
        const F ml = e0 * phi - e1 * s2 + e2 * s4 - e3 * s6;
        const F mlp = e0 - 2 * e1 * c2 + 4 * e2 * c4 - 6 * e3 * c6;
        // Newton's step con1 / (con2 + con3) with C = s q / co, where
        //   con1 = 2 (ml - A) + C P,  con2 = es sin(2 phi) P / (2 C),
        //   con3 = 2 (A - ml) (C ml' - 2 / sin(2 phi)) - 2 ml',  P = ml^2 + B - 2 A ml,
        // both sides taken times s co q: one division per pass instead of four.
        const F P = ml * ml + B - 2 * A * ml, dA = A - ml, sc = s * co;
        const F num = sc * q * (-2 * dA) + s * s * q2 * P;
        const F den = es * sc * co * co * P + 2 * dA * mlp * s * s * q2 - 2 * dA * q - 2 * mlp * sc * q;
        const F d = num / den;
        phi += d;
        last = d;
        // The equation's curvature is large next to the equator: on to 1e-12 in double.
        if (std::fabs(d) <= (sizeof(F) > sizeof(double) ? F(FullPrecision) : F(1e-12))) break;
    }
    // The sine and cosine of the latitude found, turned from those of the pass by its last
    // step (at most 1e-8, so the rotation's series is exact to the last place): near the
    // equator the longitude takes the relative error of C and of the sine.
    const F half = 1 - last * last / 2;
    const F s1 = s * half + co * last, c1 = co * half - s * last;
    sinphi = s1;
    C = s1 * std::sqrt(1 - es * s1 * s1) / c1;
    if (std::fabs(last) <= F(1e-8L)) return phi;
    throw Exception("Projection error: Latitude failed to converge after 15 iterations");
}
}  // namespace crs_numeric

long double LatFromMeridianArc(long double ml, long double e0, long double e1, long double e2,
                               long double e3) {
    return crs_numeric::LatFromMeridianArc(ml, ml / e0, e0, e1, e2, e3);
}
double LatFromMeridianArc(double ml, double e0, double e1, double e2, double e3) {
    return crs_numeric::LatFromMeridianArc(ml, ml / e0, e0, e1, e2, e3);
}
long double LatFromMeridianArc(long double ml, long double start, long double e0, long double e1,
                               long double e2, long double e3) {
    return crs_numeric::LatFromMeridianArc(ml, start, e0, e1, e2, e3);
}
double LatFromMeridianArc(double ml, double start, double e0, double e1, double e2, double e3) {
    return crs_numeric::LatFromMeridianArc(ml, start, e0, e1, e2, e3);
}

long double PolyconicLatitude(long double es, long double e0, long double e1, long double e2,
                              long double e3, long double A, long double B, long double& C,
                              long double& sinphi) {
    return crs_numeric::PolyconicLatitude(es, e0, e1, e2, e3, A, B, C, sinphi);
}
double PolyconicLatitude(double es, double e0, double e1, double e2, double e3, double A,
                         double B, double& C, double& sinphi) {
    return crs_numeric::PolyconicLatitude(es, e0, e1, e2, e3, A, B, C, sinphi);
}

long double AdjustLonSlow(long double x) {
    const long double twoPi = 2 * PiL;
    for (int pass = 0; pass < 5; ++pass) {
        if (std::fabs(x) <= PiL) break;
        const long double sign = x < 0 ? -1 : 1;
        if (std::trunc(std::fabs(x / PiL)) < 2)
            x -= sign * twoPi;
        else if (std::trunc(std::fabs(x / twoPi)) < 2147483647.0L)
            x -= std::trunc(x / twoPi) * twoPi;
        else if (std::trunc(std::fabs(x / (2147483647.0L * twoPi))) < 2147483647.0L)
            x -= std::trunc(x / (2147483647.0L * twoPi)) * (2147483647.0L * twoPi);
        else if (std::trunc(std::fabs(x / (4.61168601e18L * twoPi))) < 2147483647.0L)
            x -= std::trunc(x / (4.61168601e18L * twoPi)) * (4.61168601e18L * twoPi);
        else
            x -= sign * twoPi;
    }
    return x;
}

}  // namespace tarvik
