// Drawing conversion: map coordinates to thinned, clipped or wrapped device points.
//
// Data: one line or ring of 1,000,000 vertices, converted per iteration into a list that is
// reused (as each draw target reuses its lists). Cases:
//  - LinesInside: a random walk wholly inside the window (the fast path, no clipping), at
//    MinDelta 1 and 3; the window is 4,000 pixels wide so consecutive vertices mostly fall on
//    distinct pixels.
//  - LinesCrossing: a zigzag whose vertices alternate between inside and outside the window,
//    so nearly every segment enters or leaves (about 1M crossings).
//  - LinesMostlyOutside: a walk with 90% of its vertices outside the window.
//  - AreaAllEdges: a ring wound round the window's centre whose radius swings across all four
//    edges, through the border trace of the wrapped-area list.
// items/s counts input vertices; "points" is the device points produced per call, and
// "allocs" the heap allocations per call after the warm-up call (the target is 0).
// Peer: GEOS's rectangle clip (GEOSClipByRect) of the same line and ring in map units, which
// builds new geometries instead of device points (so it allocates by design).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "geometry/DevicePointList.h"
#include "geometry/WrappedAreaPointList.h"

#ifdef TARVIK_HAVE_GEOS
#include <geos_c.h>
#endif

// The counting operators below pair malloc with free themselves; GCC cannot see that through
// the replaceable operators and warns at every inlined new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace devicepoints_bench {
std::atomic<int64_t> Allocations{0};
}

void* operator new(std::size_t Size) {
    ++devicepoints_bench::Allocations;
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
    ++devicepoints_bench::Allocations;
    if (void* P = std::malloc(Size ? Size : 1)) return P;
    throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }

using namespace tarvik;

namespace devicepoints_bench {

constexpr int32_t kVertices = 1'000'000;
const TDRect kWindow(0, 0, 1000, 1000);

template <typename T>
void SetWindow(T& L) {
    L.SetXScaleFactor(4);
    L.SetYScaleFactor(4);
}

std::vector<TDPoint> Walk(double OutsideShare) {
    std::mt19937_64 Rng(42);
    std::normal_distribution<double> Step(0, 0.6);
    std::uniform_real_distribution<double> U(0, 1);
    std::vector<TDPoint> P(kVertices);
    double X = 500, Y = 500;
    for (TDPoint& Q : P) {
        X = std::clamp(X + Step(Rng), 1.0, 999.0);
        Y = std::clamp(Y + Step(Rng), 1.0, 999.0);
        Q = TDPoint{X, Y};
        if (U(Rng) < OutsideShare) Q = TDPoint{X + 2000, Y - 3000};
    }
    return P;
}

std::vector<TDPoint> Zigzag() {
    std::vector<TDPoint> P(kVertices);
    for (int32_t i = 0; i < kVertices; ++i)
        P[size_t(i)] = TDPoint{(i % 1000) + 0.5, (i % 2) ? 1100.0 : 900.0};
    return P;
}

std::vector<TDPoint> Star() {
    std::vector<TDPoint> P(kVertices + 1);
    for (int32_t i = 0; i < kVertices; ++i) {
        const double A = 2 * M_PI * i / kVertices;
        const double R = 600 + 300 * std::sin(i * 0.01);
        P[size_t(i)] = TDPoint{500 + R * std::cos(A), 500 + R * std::sin(A)};
    }
    P[kVertices] = P[0];
    return P;
}

TDRect BoundsOf(const std::vector<TDPoint>& P) {
    TDRect B(P[0].X, P[0].Y, P[0].X, P[0].Y);
    for (const TDPoint& Q : P) ExtendDRect(TDRect(Q.X, Q.Y, Q.X, Q.Y), B);
    return B;
}

template <typename TList, typename TFill>
void Run(benchmark::State& State, TList& L, TFill Fill, int64_t Vertices) {
    Fill();  // warm-up: the list grows to its working size
    int64_t Allocs = 0, Calls = 0;
    for (auto _ : State) {
        const int64_t Before = Allocations.load(std::memory_order_relaxed);
        Fill();
        Allocs += Allocations.load(std::memory_order_relaxed) - Before;
        benchmark::DoNotOptimize(L.Points());
        ++Calls;
    }
    State.SetItemsProcessed(State.iterations() * Vertices);
    State.counters["points"] = double(L.PointCount());
    State.counters["allocs"] = double(Allocs) / double(std::max<int64_t>(Calls, 1));
}

void LinesInside(benchmark::State& State) {
    static const std::vector<TDPoint> P = Walk(0);
    const TDRect B = BoundsOf(P);
    const int32_t N = kVertices;
    TClippedLinesPointList L;
    L.SetClipCoordRect(kWindow);
    L.SetClipPointRect(TRect{0, 0, 4000, 4000});
    SetWindow(L);
    L.SetMinDelta(int32_t(State.range(0)));
    Run(State, L, [&] { L.Clear(); L.ClipParts(P.data(), &N, 1, B); }, N);
}

void LinesClipped(benchmark::State& State, const std::vector<TDPoint>& P) {
    const TDRect B = BoundsOf(P);
    const int32_t N = int32_t(P.size());
    TClippedLinesPointList L;
    L.SetClipCoordRect(kWindow);
    L.SetClipPointRect(TRect{0, 0, 4000, 4000});
    SetWindow(L);
    Run(State, L, [&] { L.Clear(); L.ClipParts(P.data(), &N, 1, B); }, N);
}

void LinesCrossing(benchmark::State& State) {
    static const std::vector<TDPoint> P = Zigzag();
    LinesClipped(State, P);
}

void LinesMostlyOutside(benchmark::State& State) {
    static const std::vector<TDPoint> P = Walk(0.9);
    LinesClipped(State, P);
}

void AreaAllEdges(benchmark::State& State) {
    static const std::vector<TDPoint> P = Star();
    const TDRect B = BoundsOf(P);
    const int32_t N = int32_t(P.size());
    TWrappedAreaPointList L;
    L.SetWrapCoordRect(kWindow);
    L.SetWrapPointRect(TRect{0, 0, 4000, 4000});
    SetWindow(L);
    L.SetMinDelta(int32_t(State.range(0)));
    Run(State, L, [&] { L.Clear(); L.WrapParts(P.data(), &N, 1, nullptr, 0, B, 0); }, N);
}

#ifdef TARVIK_HAVE_GEOS
// GEOS clips a prepared line or polygon to the window; the result is freed each time.
void GeosClip(benchmark::State& State, const std::vector<TDPoint>& P, bool Polygon) {
    GEOSContextHandle_t H = GEOS_init_r();
    GEOSCoordSequence* Seq = GEOSCoordSeq_copyFromBuffer_r(H, &P[0].X, unsigned(P.size()), 0, 0);
    GEOSGeometry* G = Polygon ? GEOSGeom_createPolygon_r(H, GEOSGeom_createLinearRing_r(H, Seq), nullptr, 0)
                              : GEOSGeom_createLineString_r(H, Seq);
    int64_t Allocs = 0, Calls = 0;
    size_t Points = 0;
    for (auto _ : State) {
        const int64_t Before = Allocations.load(std::memory_order_relaxed);
        GEOSGeometry* R = GEOSClipByRect_r(H, G, kWindow.Left, kWindow.Top, kWindow.Right, kWindow.Bottom);
        Allocs += Allocations.load(std::memory_order_relaxed) - Before;
        Points = size_t(GEOSGetNumCoordinates_r(H, R));
        GEOSGeom_destroy_r(H, R);
        ++Calls;
    }
    State.SetItemsProcessed(State.iterations() * int64_t(P.size()));
    State.counters["points"] = double(Points);
    State.counters["allocs"] = double(Allocs) / double(std::max<int64_t>(Calls, 1));
    GEOSGeom_destroy_r(H, G);
    GEOS_finish_r(H);
}

void GeosLinesCrossing(benchmark::State& State) {
    static const std::vector<TDPoint> P = Zigzag();
    GeosClip(State, P, false);
}

void GeosAreaAllEdges(benchmark::State& State) {
    static const std::vector<TDPoint> P = Star();
    GeosClip(State, P, true);
}

BENCHMARK(GeosLinesCrossing)->Unit(benchmark::kMillisecond);
BENCHMARK(GeosAreaAllEdges)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(LinesInside)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LinesCrossing)->Unit(benchmark::kMillisecond);
BENCHMARK(LinesMostlyOutside)->Unit(benchmark::kMillisecond);
BENCHMARK(AreaAllEdges)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace devicepoints_bench

BENCHMARK_MAIN();
