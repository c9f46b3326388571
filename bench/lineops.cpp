// Line operations beside GEOS in the same run, on the same coordinates: the two-sided buffer of
// a 10k-vertex line (64-step circles, GEOS with 16 segments per quarter), the clipping of a
// 1M-vertex line by a 1000-vertex star polygon, and Douglas-Peucker simplification of a
// 10M-vertex line. The copy of the line that each run of ours works on (the operations replace
// it) is not timed, as GEOS's building of its geometries is not. The counters (area, length, vertices) let the results
// be compared.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"

#ifdef TARVIK_HAVE_GEOS
#include <geos_c.h>
#endif

using namespace tarvik;

namespace {

// A random walk of N vertices, steps of about 1, turning gently, folded back into a box of
// side Box so that it stays in the clipper's neighbourhood.
std::vector<TDPoint> Walk(int N, double Box, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<double> U(-1, 1);
    std::vector<TDPoint> P;
    P.reserve(size_t(N));
    double X = 0, Y = 0, A = 0;
    for (int I = 0; I < N; ++I) {
        P.push_back({X, Y});
        A += 0.5 * U(Rng);
        X += std::cos(A) * (0.5 + 0.5 * std::abs(U(Rng)));
        Y += std::sin(A) * (0.5 + 0.5 * std::abs(U(Rng)));
        if (std::abs(X) > Box) A = std::atan2(Y, -X), X = std::copysign(Box, X);
        if (std::abs(Y) > Box) A = std::atan2(-Y, X), Y = std::copysign(Box, Y);
    }
    return P;
}

std::vector<TDPoint> Star(int N, double R0, double R1, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<double> R(R0, R1);
    std::vector<TDPoint> P;
    for (int I = 0; I < N; ++I) {
        const double T = 2 * M_PI * I / N, Rad = R(Rng);
        P.push_back({Rad * std::cos(T), Rad * std::sin(T)});
    }
    return P;
}

std::unique_ptr<TLinesCoordList> Line(const std::vector<TDPoint>& P) {
    auto L = std::make_unique<TLinesCoordList>(nullptr, 1e-9);
    L->BeginPart();
    for (const TDPoint& V : P) L->PutPoint(V, 0);
    L->EndPart();
    return L;
}

const std::vector<TDPoint>& BufferLine() { static const auto P = Walk(10000, 60, 1); return P; }
const std::vector<TDPoint>& ClipLine() { static const auto P = Walk(1000000, 150, 2); return P; }
const std::vector<TDPoint>& ClipRing() { static const auto P = Star(1000, 60, 120, 3); return P; }
const std::vector<TDPoint>& LongLine() { static const auto P = Walk(10000000, 2000, 4); return P; }
constexpr double BufferRadius = 2;
constexpr double Tolerance = 0.5;

void BM_OursBuffer(benchmark::State& State) {
    auto L = Line(BufferLine());
    double Area = 0;
    for (auto _ : State) {
        std::unique_ptr<TAreaCoordList> B(L->CreateBuffer(BufferRadius));
        Area = B->CalcArea();
    }
    State.counters["area"] = Area;
}
BENCHMARK(BM_OursBuffer)->Unit(benchmark::kMillisecond);

void BM_OursClip(benchmark::State& State) {
    auto L = Line(ClipLine());
    auto A = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    A->BeginPart();
    for (const TDPoint& V : ClipRing()) A->PutPoint(V, 0);
    A->EndPart();
    TLinesCoordList Work(nullptr, 1e-9);
    for (auto _ : State) {
        State.PauseTiming();
        Work.Assign(L.get());
        State.ResumeTiming();
        Work.Clip(A.get());
    }
    State.counters["length"] = Work.CalcPerimeter();
}
BENCHMARK(BM_OursClip)->Unit(benchmark::kMillisecond);

void BM_OursDouglasPeucker(benchmark::State& State) {
    auto L = Line(LongLine());
    TLinesCoordList Work(nullptr, 1e-9);
    for (auto _ : State) {
        State.PauseTiming();
        Work.Assign(L.get());
        State.ResumeTiming();
        Work.GeneralizeDouglas(Tolerance);
    }
    State.counters["vertices"] = Work.PointCount();
}
BENCHMARK(BM_OursDouglasPeucker)->Unit(benchmark::kMillisecond);

#ifdef TARVIK_HAVE_GEOS
struct TGeos {
    GEOSContextHandle_t H = GEOS_init_r();
    ~TGeos() { GEOS_finish_r(H); }
    GEOSGeometry* Line(const std::vector<TDPoint>& P) const {
        GEOSCoordSequence* S = GEOSCoordSeq_create_r(H, unsigned(P.size()), 2);
        for (size_t I = 0; I < P.size(); ++I) GEOSCoordSeq_setXY_r(H, S, unsigned(I), P[I].X, P[I].Y);
        return GEOSGeom_createLineString_r(H, S);
    }
    GEOSGeometry* Polygon(const std::vector<TDPoint>& P) const {
        GEOSCoordSequence* S = GEOSCoordSeq_create_r(H, unsigned(P.size() + 1), 2);
        for (size_t I = 0; I <= P.size(); ++I) GEOSCoordSeq_setXY_r(H, S, unsigned(I), P[I % P.size()].X, P[I % P.size()].Y);
        return GEOSGeom_createPolygon_r(H, GEOSGeom_createLinearRing_r(H, S), nullptr, 0);
    }
};

void BM_GeosBuffer(benchmark::State& State) {
    TGeos G;
    GEOSGeometry* L = G.Line(BufferLine());
    double Area = 0;
    for (auto _ : State) {
        GEOSGeometry* B = GEOSBuffer_r(G.H, L, BufferRadius, 16);
        GEOSArea_r(G.H, B, &Area);
        GEOSGeom_destroy_r(G.H, B);
    }
    State.counters["area"] = Area;
    GEOSGeom_destroy_r(G.H, L);
}
BENCHMARK(BM_GeosBuffer)->Unit(benchmark::kMillisecond);

void BM_GeosClip(benchmark::State& State) {
    TGeos G;
    GEOSGeometry* L = G.Line(ClipLine());
    GEOSGeometry* A = G.Polygon(ClipRing());
    double Length = 0;
    for (auto _ : State) {
        GEOSGeometry* I = GEOSIntersection_r(G.H, L, A);
        GEOSLength_r(G.H, I, &Length);
        GEOSGeom_destroy_r(G.H, I);
    }
    State.counters["length"] = Length;
    GEOSGeom_destroy_r(G.H, L);
    GEOSGeom_destroy_r(G.H, A);
}
BENCHMARK(BM_GeosClip)->Unit(benchmark::kMillisecond);

void BM_GeosDouglasPeucker(benchmark::State& State) {
    TGeos G;
    GEOSGeometry* L = G.Line(LongLine());
    int Count = 0;
    for (auto _ : State) {
        GEOSGeometry* S = GEOSSimplify_r(G.H, L, Tolerance);
        Count = GEOSGetNumCoordinates_r(G.H, S);
        GEOSGeom_destroy_r(G.H, S);
    }
    State.counters["vertices"] = Count;
    GEOSGeom_destroy_r(G.H, L);
}
BENCHMARK(BM_GeosDouglasPeucker)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
