// Projection throughput of every projection method with a PROJ counterpart, forward and
// inverse, ours beside PROJ's proj_trans_generic on the same 1M points in the same run.
// Items are points. Our runs also report the largest difference to PROJ's answer for the
// same points: dmax_m forward (metres), dmax_deg inverse (degrees, longitude times the cosine
// of the latitude; points PROJ refuses are left out). Where the two systems are defined
// differently (Robinson's sphere, the Belgian Lambert's meridian, Wagner IV's rounded
// constants) the figure is that difference, not an error.
#include "crs/AzimuthalProjections.h"
#include "crs/ConicProjections.h"
#include "crs/CylindricalProjections.h"
#include "crs/PseudoCylindricalProjections.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef TARVIK_HAVE_PROJ
#include <proj.h>
#endif

namespace tarvik {
namespace {

// Each table entry pairs a factory for our projection with a PROJ definition and a box of degrees.
// Registration turns the entries into benchmarks before main starts, and a fixed seed gives both
// sides the same points. Our runs time the conversion first and compare with PROJ afterwards, so
// the comparison costs no measured time. Without TARVIK_HAVE_PROJ our runs still work, but have no
// PROJ partners or difference counters.
constexpr size_t PointCount = 1000000;

// One benchmark case. The factory and the PROJ string must describe the same system, or the
// difference counters measure the mismatch. The limits are degrees and bound the random points, so
// they should stay where the method is meant to be used.
struct TMethod {
    const char* name;
    std::function<TProjectionPtr<TCustomProjection>()> make;
    const char* proj;  // the same system for PROJ (null: none)
    double lonMin, lonMax, latMin, latMax;
};

// Sets the centre and the false offsets, leaving the ellipsoid as NewProjection supplies it.
// Longitude comes before latitude here, unlike in Cone and Azimuthal.
template <typename T>
TProjectionPtr<T> Make(double lon0, double lat0, double fe, double fn) {
    auto p = NewProjection<T>();
    p->SetCenterLon(lon0);
    p->SetOriginLat(lat0);
    p->SetFalseEasting(fe);
    p->SetFalseNorthing(fn);
    return p;
}

// Takes the two parallels first, then origin latitude and central meridian, and swaps the last two
// for Make. For Albers, the arguments 29.5, 45.5, 23, -96 correspond to lat_1, lat_2, lat_0 and
// lon_0 in its PROJ string. False offsets are zero.
template <typename T>
TProjectionPtr<T> Cone(double lat1, double lat2, double lat0, double lon0) {
    auto p = Make<T>(lon0, lat0, 0, 0);
    p->SetStdLat1(lat1);
    p->SetStdLat2(lat2);
    return p;
}

// Sets a centre latitude, not an origin latitude. By default it uses a sphere of radius 6378137,
// matching +R in the PROJ strings; passing false keeps the ellipsoid. The polar stereographic
// entry does that, and its 71 is paired with lat_ts, while the string's lat_0 is 90.
template <typename T>
TProjectionPtr<T> Azimuthal(double lat1, double lon0, bool sphere = true) {
    auto p = NewProjection<T>();
    if (sphere) p->SetSphereRadius(6378137);
    p->SetCenterLat(lat1);
    p->SetCenterLon(lon0);
    return p;
}

// Sets just the sphere radius, so the centre stays at its default; the matching PROJ strings give
// no lon_0, which means 0.
template <typename T>
TProjectionPtr<T> World() {
    auto p = NewProjection<T>();
    p->SetSphereRadius(6378137);
    return p;
}

const std::vector<TMethod>& Methods() {
    // The registered benchmarks hold references to these elements, so the vector must outlive them
    // and must not be resized after registration.
    static const std::vector<TMethod> methods = {
        {"Equirectangular", [] { return Make<TEquirectangularProjection>(10, 30, 0, 0); },
         "+proj=eqc +lat_ts=30 +lon_0=10 +ellps=WGS84", -170, 170, -85, 85},
        {"Mercator", [] { return Make<TMercatorProjection>(15, 0, 0, 0); },
         "+proj=merc +lon_0=15 +ellps=WGS84", -160, 160, -85, 85},
        {"SphericalMercator", [] { return NewProjection<TSphericalMercatorProjection>(); },
         "+proj=webmerc +ellps=WGS84", -180, 180, -85, 85},
        {"TransverseMercator",
         [] {
             auto p = Make<TTMProjection>(15, 0, 500000, 0);
             p->SetScaleFactor(0.9996L);
             return p;
         },
         "+proj=tmerc +lat_0=0 +lon_0=15 +k_0=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84", 12, 18, 0,
         80},
        // Out to 60 degrees either side, where the inverse finishes with Newton's steps.
        {"TransverseMercatorWide",
         [] {
             auto p = Make<TTMProjection>(15, 0, 500000, 0);
             p->SetScaleFactor(0.9996L);
             return p;
         },
         "+proj=tmerc +lat_0=0 +lon_0=15 +k_0=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84", -45, 75,
         -80, 80},
        {"UTM",
         [] {
             // The central meridian of zone 33 is 33 * 6 - 183 = 15 degrees, so the longitude
             // range 12 to 18 covers exactly that zone.
             auto p = NewProjection<TUTMProjection>();
             p->SetUTMZone(33);
             return p;
         },
         "+proj=utm +zone=33 +ellps=WGS84", 12, 18, 0, 80},
        {"Miller",
         [] {
             auto p = Make<TMillerCylindricalProjection>(0, 0, 0, 0);
             return p;
         },
         "+proj=mill +R=6378137", -180, 180, -85, 85},
        {"Albers", [] { return Cone<TAlbersProjection>(29.5, 45.5, 23, -96); },
         "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=23 +lon_0=-96 +ellps=WGS84", -125, -65, 20, 50},
        {"Lambert2SP", [] { return Cone<TLambertCC2SPProjection>(49, 44, 46.5, 3); },
         "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +ellps=WGS84", -5, 10, 41, 52},
        {"Lambert1SP",
         [] {
             // Both parallels are passed as 0 because the origin latitude, 46.8, serves as the
             // single parallel; the PROJ string repeats it as lat_1 and lat_0.
             auto p = Cone<TLambertCC1SPProjection>(0, 0, 46.8, 2.337229167);
             p->SetScaleFactor(0.99987742L);
             return p;
         },
         "+proj=lcc +lat_1=46.8 +lat_0=46.8 +lon_0=2.337229167 +k_0=0.99987742 +ellps=WGS84", -5,
         10, 41, 52},
        {"LambertBelgium",
         [] {
             // This meridian lies about 0.0105 degrees west of the lon_0 in the PROJ string. The
             // two definitions differ on purpose, so do not make the numbers equal.
             return Cone<TLambertCC2SPBProjection>(49.8333339, 51.16666723333333, 90,
                                                   4.367486666666667);
         },
         "+proj=lcc +lat_1=49.8333339 +lat_2=51.16666723333333 +lat_0=90 +lon_0=4.378 +ellps=WGS84",
         2, 7, 49, 52},
        {"Polyconic", [] { return Cone<TPolyConicProjection>(0, 0, 30, -96); },
         "+proj=poly +lat_0=30 +lon_0=-96 +ellps=WGS84", -125, -65, 20, 50},
        {"EquidistantConic",
         [] {
             auto p = Cone<TEquidistantConicProjection>(20, 60, 40, 10);
             p->SetFormat("B");
             return p;
         },
         "+proj=eqdc +lat_1=20 +lat_2=60 +lat_0=40 +lon_0=10 +ellps=WGS84", -20, 40, 20, 70},
        {"Stereographic", [] { return Azimuthal<TStereographicProjection>(52, 5); },
         "+proj=stere +lat_0=52 +lon_0=5 +R=6378137", -20, 30, 35, 70},
        {"PolarStereographic",
         [] { return Azimuthal<TPolarStereographicProjection>(71, -45, false); },
         "+proj=stere +lat_0=90 +lat_ts=71 +lon_0=-45 +ellps=WGS84", -180, 180, 50, 90},
        {"AzimuthalEquidistant",
         [] { return Azimuthal<TAzimuthalEquidistantProjection>(40, -100); },
         "+proj=aeqd +lat_0=40 +lon_0=-100 +R=6378137", -160, -40, -20, 85},
        {"LambertAzimuthal", [] { return Azimuthal<TLambertAzimuthalEAProjection>(52, 10); },
         "+proj=laea +lat_0=52 +lon_0=10 +R=6378137", -30, 50, 25, 80},
        {"Gnomonic", [] { return Azimuthal<TGnomonicProjection>(30, -60); },
         "+proj=gnom +lat_0=30 +lon_0=-60 +R=6378137", -100, -20, 0, 60},
        {"Orthographic", [] { return Azimuthal<TOrthographicProjection>(45, 0); },
         "+proj=ortho +lat_0=45 +lon_0=0 +R=6378137", -60, 60, 0, 85},
        {"NearSidePerspective",
         [] {
             // From this height the horizon is about 81 degrees from the centre, since 6378137 /
             // 42164137 is about 0.151. The farthest corner, 55 degrees of longitude and 60 of
             // latitude away, is about 73 degrees off, so the whole box is in view.
             auto p = Azimuthal<TVerticalNearSideProjection>(0, -75);
             p->SetHeight(35786000);
             return p;
         },
         "+proj=nsper +h=35786000 +lat_0=0 +lon_0=-75 +R=6378137", -130, -20, -60, 60},
        {"Sinusoidal", [] { return World<TSinusoidalProjection>(); }, "+proj=sinu +R=6378137", -180,
         180, -85, 85},
        {"Mollweide", [] { return World<TMollweideProjection>(); }, "+proj=moll +R=6378137", -180,
         180, -85, 85},
        {"VanDerGrinten", [] { return World<TVanDerGrintenProjection>(); },
         "+proj=vandg +R=6378137", -180, 180, -85, 85},
        {"WagnerIV", [] { return World<TWagnerIVProjection>(); }, "+proj=wag4 +R=6378137", -180,
         180, -85, 85},
        {"WagnerVII", [] { return World<TWagnerVIIProjection>(); }, "+proj=wag7 +R=6378137", -180,
         180, -85, 85},
        {"Hammer", [] { return World<THammerProjection>(); }, "+proj=hammer +R=6378137", -180, 180,
         -85, 85},
        {"Robinson", [] { return World<TRobinsonProjection>(); }, "+proj=robin +R=7400178.86", -180,
         180, -85, 85},
        {"GoodeHomolosine", [] { return World<TGoodeHomolosineProjection>(); },
         "+proj=igh +R=6378137", -175, 175, -85, 85},
        // The six-lobe design has no counterpart in PROJ: ours alone.
        {"InterruptedMollweide", [] { return World<TInterruptedMollweideProjection>(); }, nullptr,
         -175, 175, -85, 85},
    };
    return methods;
}

// The method's points in degrees.
struct TPoints {
    // Parallel arrays: index i in both is one point.
    std::vector<double> lon, lat;
};

TPoints MakePoints(const TMethod& m) {
    TPoints p;
    p.lon.resize(PointCount);
    p.lat.resize(PointCount);
    // The constant seed makes repeated calls for one method return identical points.
    // ForwardDifference and InverseDifference rely on index i meaning the same point on both
    // sides.
    std::mt19937 rng(33);
    std::uniform_real_distribution<double> dlon(m.lonMin, m.lonMax), dlat(m.latMin, m.latMax);
    for (size_t i = 0; i < PointCount; ++i) {
        p.lon[i] = dlon(rng);
        p.lat[i] = dlat(rng);
    }
    return p;
}

#ifdef TARVIK_HAVE_PROJ
// PROJ's answer for the same points: x, y in metres forward (a, b radians in), radians inverse.
bool ProjConvert(const TMethod& m, PJ_DIRECTION direction, std::vector<double>& a,
                 std::vector<double>& b) {
    // False means there is no answer to compare with, and the callers then leave their counter out
    // instead of reporting zero.
    if (!m.proj) return false;
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, m.proj);
    if (pj) {
        // PROJ converts in place, so a and b are overwritten with the results. The strides are one
        // double because the coordinates are in separate arrays; height and time are absent, with
        // null pointers and zero counts.
        proj_trans_generic(pj, direction, a.data(), sizeof(double), a.size(), b.data(),
                           sizeof(double), b.size(), nullptr, 0, 0, nullptr, 0, 0);
        proj_destroy(pj);
    }
    proj_context_destroy(ctx);
    return pj != nullptr;
}
#endif

// The largest difference to PROJ of our forward results (metres), a counter beside the speed.
void ForwardDifference(benchmark::State& state, const TMethod& m, const TPoints& pts,
                       const std::vector<double>& x, const std::vector<double>& y) {
#ifdef TARVIK_HAVE_PROJ
    std::vector<double> a(PointCount), b(PointCount);
    // PROJ takes longitude in the first array and latitude in the second, in radians, and returns
    // x and y in the same places.
    for (size_t i = 0; i < PointCount; ++i) {
        a[i] = pts.lon[i] * M_PI / 180;
        b[i] = pts.lat[i] * M_PI / 180;
    }
    if (!ProjConvert(m, PJ_FWD, a, b)) return;
    // This is the largest difference along one axis, not a distance: being off by 3 m in x and 4 m
    // in y counts as 4, not 5.
    double worst = 0;
    // Points PROJ refuses (HUGE_VAL) are left out.
    for (size_t i = 0; i < PointCount; ++i)
        if (std::fabs(a[i]) < 1e30 && std::fabs(b[i]) < 1e30)
            worst = std::max({worst, std::fabs(a[i] - x[i]), std::fabs(b[i] - y[i])});
    state.counters["dmax_m"] = worst;
#else
    (void)state, (void)m, (void)pts, (void)x, (void)y;
#endif
}

// The largest difference to PROJ of our inverse results (degrees, longitude times the cosine
// of the latitude), from the same plane coordinates.
void InverseDifference(benchmark::State& state, const TMethod& m, const std::vector<double>& x,
                       const std::vector<double>& y, const std::vector<double>& lat,
                       const std::vector<double>& lon) {
#ifdef TARVIK_HAVE_PROJ
    // Copies, because ProjConvert overwrites its arrays and x and y are const here.
    std::vector<double> a = x, b = y;
    if (!ProjConvert(m, PJ_INV, a, b)) return;
    double worst = 0;
    for (size_t i = 0; i < PointCount; ++i) {
        // Written as a negated test so that a NaN from PROJ is skipped as well as a huge value.
        if (!(std::fabs(a[i]) < 1e30 && std::fabs(b[i]) < 1e30)) continue;
        // The remainder folds the difference into -180 to 180 degrees, so 179.9999 against
        // -179.9999 counts as 0.0002 and not 359.9998. The cosine turns it into a distance on the
        // ground: at latitude 60 a longitude difference counts half, and near a pole almost
        // nothing.
        const double dlon = std::remainder(lon[i] - a[i], 2 * M_PI) * std::cos(b[i]);
        worst = std::max({worst, std::fabs(lat[i] - b[i]), std::fabs(dlon)});
    }
    state.counters["dmax_deg"] = worst * 180 / M_PI;
#else
    (void)state, (void)m, (void)x, (void)y, (void)lat, (void)lon;
#endif
}

// Times our LL2XY point by point. Building the projection and drawing the points happen before the
// loop, and the results of the last pass go to ForwardDifference. LL2XY takes latitude first, the
// opposite of the PROJ arrays.
void Forward(benchmark::State& state, const TMethod& m) {
    auto p = m.make();
    const TPoints pts = MakePoints(m);
    std::vector<double> x(PointCount), y(PointCount);
    for (auto _ : state) {
        for (size_t i = 0; i < PointCount; ++i)
            p->LL2XY(pts.lat[i] * DegToRadL, pts.lon[i] * DegToRadL, x[i], y[i]);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
    ForwardDifference(state, m, pts, x, y);
}

// Times our XY2LL on plane coordinates made by our own forward conversion, untimed. PROJ later
// inverts the same coordinates, so the counter compares the inverses alone.
void Inverse(benchmark::State& state, const TMethod& m) {
    auto p = m.make();
    const TPoints pts = MakePoints(m);
    std::vector<double> x(PointCount), y(PointCount), lat(PointCount), lon(PointCount);
    for (size_t i = 0; i < PointCount; ++i)
        p->LL2XY(pts.lat[i] * DegToRadL, pts.lon[i] * DegToRadL, x[i], y[i]);
    for (auto _ : state) {
        for (size_t i = 0; i < PointCount; ++i) {
            // XY2LL returns long doubles in radians; narrowing them for storage is part of the
            // measured time.
            long double la, lo;
            p->XY2LL(x[i], y[i], la, lo);
            lat[i] = static_cast<double>(la);
            lon[i] = static_cast<double>(lo);
        }
        benchmark::DoNotOptimize(lat.data());
        benchmark::DoNotOptimize(lon.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
    InverseDifference(state, m, x, y, lat, lon);
}

#ifdef TARVIK_HAVE_PROJ
// PROJ on a bare projection: radians in, metres out, as the classic interface does.
void ProjRun(benchmark::State& state, const TMethod& m, PJ_DIRECTION direction) {
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, m.proj);
    if (!pj) {
        state.SkipWithError("PROJ could not create the projection");
        proj_context_destroy(ctx);
        return;
    }
    // Some methods (Wagner VII) have no inverse in PROJ: it refuses every point at once, which
    // is no speed to compare with.
    if (direction == PJ_INV && !proj_pj_info(pj).has_inverse) {
        state.SkipWithError("PROJ has no inverse for this method");
        proj_destroy(pj);
        proj_context_destroy(ctx);
        return;
    }
    const TPoints pts = MakePoints(m);
    std::vector<double> a(PointCount), b(PointCount), u(PointCount), v(PointCount);
    for (size_t i = 0; i < PointCount; ++i) {
        a[i] = pts.lon[i] * M_PI / 180;
        b[i] = pts.lat[i] * M_PI / 180;
    }
    // For the inverse, the points are first projected by PROJ itself, so a and b now hold metres
    // instead of radians.
    if (direction == PJ_INV) {
        proj_trans_generic(pj, PJ_FWD, a.data(), sizeof(double), PointCount, b.data(),
                           sizeof(double), PointCount, nullptr, 0, 0, nullptr, 0, 0);
    }
    for (auto _ : state) {
        // The conversion overwrites its input, so each pass needs fresh copies; otherwise a second
        // forward pass would take metres for radians. Pausing keeps the copying out of the time.
        state.PauseTiming();
        u = a;
        v = b;
        state.ResumeTiming();
        proj_trans_generic(pj, direction, u.data(), sizeof(double), PointCount, v.data(),
                           sizeof(double), PointCount, nullptr, 0, 0, nullptr, 0, 0);
        benchmark::DoNotOptimize(u.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
    proj_destroy(pj);
    proj_context_destroy(ctx);
}
#endif

// Ours and PROJ's side by side, method by method.
const bool Registered = [] {
    // This runs during static initialization, so the benchmarks exist before main looks for them.
    // Capturing m by reference works because it refers to an element of the static table, not to a
    // loop copy.
    for (const TMethod& m : Methods()) {
        const std::string name = m.name;
        benchmark::RegisterBenchmark((name + "/Forward").c_str(), [&m](benchmark::State& s) {
            Forward(s, m);
        })->Unit(benchmark::kMillisecond);
#ifdef TARVIK_HAVE_PROJ
        // An entry without a PROJ string gets no partner run, so ProjRun is not handed a null
        // definition.
        if (m.proj)
            benchmark::RegisterBenchmark((name + "/Forward/PROJ").c_str(), [&m](benchmark::State& s) {
                ProjRun(s, m, PJ_FWD);
            })->Unit(benchmark::kMillisecond);
#endif
        benchmark::RegisterBenchmark((name + "/Inverse").c_str(), [&m](benchmark::State& s) {
            Inverse(s, m);
        })->Unit(benchmark::kMillisecond);
#ifdef TARVIK_HAVE_PROJ
        if (m.proj)
            benchmark::RegisterBenchmark((name + "/Inverse/PROJ").c_str(), [&m](benchmark::State& s) {
                ProjRun(s, m, PJ_INV);
            })->Unit(benchmark::kMillisecond);
#endif
    }
    // The value itself carries no information; initializing the constant is what makes the
    // registration run.
    return true;
}();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
