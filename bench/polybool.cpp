// Polygon booleans: intersection and union of two random star polygons of n vertices each
// (n = 100, 1k, 10k; the outlines cross about n times), side by side with GEOS's overlay on the
// same coordinates in the same run. Our timing includes copying the area operand, since the
// operation replaces it; GEOS's does not include building its geometries. The "area" counter
// lets the two results be compared. BM_CheckIslands nests n small islands in one outer ring.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "geometry/AreaCoordList.h"

#ifdef TARVIK_HAVE_GEOS
#include <geos_c.h>
#endif

using namespace tarvik;

namespace {

std::vector<TDPoint> Star(int N, double CX, double CY, uint32_t Seed) {
    std::mt19937 Rng(Seed);
    std::uniform_real_distribution<double> R(80, 100);
    std::vector<TDPoint> P;
    for (int I = 0; I < N; ++I) {
        const double T = 2 * M_PI * I / N;
        const double Rad = R(Rng);
        P.push_back({CX + Rad * std::cos(T), CY + Rad * std::sin(T)});
    }
    return P;
}

std::unique_ptr<TAreaCoordList> Area(const std::vector<TDPoint>& P) {
    auto A = std::make_unique<TAreaCoordList>(nullptr, 1e-9);
    A->BeginPart();
    for (const TDPoint& V : P) A->PutPoint(V, 0);
    A->EndPart();
    return A;
}

void Ours(benchmark::State& State, TClipOp Op) {
    const int N = int(State.range(0));
    auto P = Area(Star(N, 0, 0, 1)), Q = Area(Star(N, 30, 10, 2));
    TAreaCoordList Work(nullptr, 1e-9);
    double Result = 0;
    for (auto _ : State) {
        Work.Assign(P.get());
        Work.PolyBoolean(Q.get(), Op);
        benchmark::DoNotOptimize(Work.PointCount());
    }
    Result = Work.CalcArea();
    State.counters["area"] = Result;
    State.counters["vertices"] = Work.PointCount();
}

void BM_OursIntersection(benchmark::State& S) { Ours(S, TClipOp::clIntersect); }
void BM_OursUnion(benchmark::State& S) { Ours(S, TClipOp::clUnion); }
BENCHMARK(BM_OursIntersection)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursUnion)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Ring nesting of one outer ring holding n small square islands, given islands first.
void BM_CheckIslands(benchmark::State& State) {
    const int N = int(State.range(0));
    const int Side = int(std::ceil(std::sqrt(double(N))));
    TAreaCoordList Src(nullptr, 1e-9);
    for (int I = 0; I < N; ++I) {
        const double X = 2.0 * (I % Side) + 1, Y = 2.0 * (I / Side) + 1;
        Src.BeginPart();
        for (const TDPoint& V : std::vector<TDPoint>{{X, Y}, {X + 1, Y}, {X + 1, Y + 1}, {X, Y + 1}}) Src.PutPoint(V, 0);
        Src.EndPart();
    }
    Src.BeginPart();
    for (const TDPoint& V : std::vector<TDPoint>{{0, 0}, {2.0 * Side + 1, 0}, {2.0 * Side + 1, 2.0 * Side + 1}, {0, 2.0 * Side + 1}})
        Src.PutPoint(V, 0);
    Src.EndPart();
    TAreaCoordList Work(nullptr, 1e-9);
    for (auto _ : State) {
        Work.Assign(&Src);
        Work.CheckIslands();
        benchmark::DoNotOptimize(Work.PointCount());
    }
    State.counters["area"] = Work.CalcArea();
}
BENCHMARK(BM_CheckIslands)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

#ifdef TARVIK_HAVE_GEOS
GEOSGeometry* GeosPolygon(GEOSContextHandle_t H, const std::vector<TDPoint>& P) {
    GEOSCoordSequence* S = GEOSCoordSeq_create_r(H, unsigned(P.size() + 1), 2);
    for (size_t I = 0; I <= P.size(); ++I) {
        const TDPoint& V = P[I % P.size()];
        GEOSCoordSeq_setXY_r(H, S, unsigned(I), V.X, V.Y);
    }
    return GEOSGeom_createPolygon_r(H, GEOSGeom_createLinearRing_r(H, S), nullptr, 0);
}

void Geos(benchmark::State& State, bool Union) {
    const int N = int(State.range(0));
    GEOSContextHandle_t H = GEOS_init_r();
    GEOSGeometry* P = GeosPolygon(H, Star(N, 0, 0, 1));
    GEOSGeometry* Q = GeosPolygon(H, Star(N, 30, 10, 2));
    double Area = 0;
    for (auto _ : State) {
        GEOSGeometry* R = Union ? GEOSUnion_r(H, P, Q) : GEOSIntersection_r(H, P, Q);
        benchmark::DoNotOptimize(R);
        State.PauseTiming();
        GEOSArea_r(H, R, &Area);
        GEOSGeom_destroy_r(H, R);
        State.ResumeTiming();
    }
    State.counters["area"] = Area;
    GEOSGeom_destroy_r(H, P);
    GEOSGeom_destroy_r(H, Q);
    GEOS_finish_r(H);
}

void BM_GeosIntersection(benchmark::State& S) { Geos(S, false); }
void BM_GeosUnion(benchmark::State& S) { Geos(S, true); }
BENCHMARK(BM_GeosIntersection)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GeosUnion)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
