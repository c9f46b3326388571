// Projection throughput: transverse Mercator and Mercator forward and inverse, ours beside
// PROJ's proj_trans_generic on the same points in the same run. Items are points.
#include "crs/CylindricalProjections.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifdef TARVIK_HAVE_PROJ
#include <proj.h>
#endif

namespace tarvik {
namespace {

constexpr size_t PointCount = 10000;

// Points of UTM zone 33 north, degrees.
struct TPoints {
    std::vector<double> lon, lat, x, y;
    TPoints() : lon(PointCount), lat(PointCount), x(PointCount), y(PointCount) {
        std::mt19937 rng(33);
        std::uniform_real_distribution<double> dlon(12, 18), dlat(0, 80);
        for (size_t i = 0; i < PointCount; ++i) {
            lon[i] = dlon(rng);
            lat[i] = dlat(rng);
        }
    }
};

const TPoints& Points() {
    static TPoints p;
    return p;
}

TProjectionPtr<TCustomProjection> MakeTM() {
    auto p = NewProjection<TTMProjection>();
    p->SetCenterLon(15);
    p->SetScaleFactor(0.9996L);
    p->SetFalseEasting(500000);
    return p;
}

TProjectionPtr<TCustomProjection> MakeMercator() {
    auto p = NewProjection<TMercatorProjection>();
    p->SetCenterLon(15);
    return p;
}

void Forward(benchmark::State& state, TProjectionPtr<TCustomProjection> (*make)()) {
    auto p = make();
    const TPoints& pts = Points();
    std::vector<double> x(PointCount), y(PointCount);
    for (auto _ : state) {
        for (size_t i = 0; i < PointCount; ++i)
            p->LL2XY(pts.lat[i] * DegToRadL, pts.lon[i] * DegToRadL, x[i], y[i]);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void Inverse(benchmark::State& state, TProjectionPtr<TCustomProjection> (*make)()) {
    auto p = make();
    const TPoints& pts = Points();
    std::vector<double> x(PointCount), y(PointCount), lat(PointCount), lon(PointCount);
    for (size_t i = 0; i < PointCount; ++i)
        p->LL2XY(pts.lat[i] * DegToRadL, pts.lon[i] * DegToRadL, x[i], y[i]);
    for (auto _ : state) {
        for (size_t i = 0; i < PointCount; ++i) {
            long double la, lo;
            p->XY2LL(x[i], y[i], la, lo);
            lat[i] = static_cast<double>(la);
            lon[i] = static_cast<double>(lo);
        }
        benchmark::DoNotOptimize(lat.data());
        benchmark::DoNotOptimize(lon.data());
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}

void BM_TMForward(benchmark::State& s) { Forward(s, MakeTM); }
void BM_TMInverse(benchmark::State& s) { Inverse(s, MakeTM); }
void BM_MercatorForward(benchmark::State& s) { Forward(s, MakeMercator); }
void BM_MercatorInverse(benchmark::State& s) { Inverse(s, MakeMercator); }
BENCHMARK(BM_TMForward);
BENCHMARK(BM_TMInverse);
BENCHMARK(BM_MercatorForward);
BENCHMARK(BM_MercatorInverse);

#ifdef TARVIK_HAVE_PROJ
constexpr const char* ProjTM =
    "+proj=tmerc +approx +lat_0=0 +lon_0=15 +k_0=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84";
constexpr const char* ProjMercator = "+proj=merc +lon_0=15 +ellps=WGS84";

// PROJ on a bare projection: radians in, metres out, as the classic interface does.
void ProjRun(benchmark::State& state, const char* definition, PJ_DIRECTION direction) {
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* pj = proj_create(ctx, definition);
    if (!pj) {
        state.SkipWithError("PROJ could not create the projection");
        proj_context_destroy(ctx);
        return;
    }
    const TPoints& pts = Points();
    std::vector<double> a(PointCount), b(PointCount), u(PointCount), v(PointCount);
    for (size_t i = 0; i < PointCount; ++i) {
        a[i] = pts.lon[i] * M_PI / 180;
        b[i] = pts.lat[i] * M_PI / 180;
    }
    if (direction == PJ_INV) {
        proj_trans_generic(pj, PJ_FWD, a.data(), sizeof(double), PointCount, b.data(),
                           sizeof(double), PointCount, nullptr, 0, 0, nullptr, 0, 0);
    }
    for (auto _ : state) {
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

void BM_PROJ_TMForward(benchmark::State& s) { ProjRun(s, ProjTM, PJ_FWD); }
void BM_PROJ_TMInverse(benchmark::State& s) { ProjRun(s, ProjTM, PJ_INV); }
void BM_PROJ_MercatorForward(benchmark::State& s) { ProjRun(s, ProjMercator, PJ_FWD); }
void BM_PROJ_MercatorInverse(benchmark::State& s) { ProjRun(s, ProjMercator, PJ_INV); }
BENCHMARK(BM_PROJ_TMForward);
BENCHMARK(BM_PROJ_TMInverse);
BENCHMARK(BM_PROJ_MercatorForward);
BENCHMARK(BM_PROJ_MercatorInverse);
#endif

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
