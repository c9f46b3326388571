// Well-known text of the geometry record: parsing and writing 1,000,000 features, side by side
// with GDAL's OGRGeometryFactory::createFromWkt and OGRGeometry::exportToWkt on the same texts
// in the same run.
//
// Data: 1,000,000 features in projected coordinates (metres with millimetre decimals): 50%
// points, 30% lines of 2..20 vertices, 20% polygons of 4..12 vertices, a quarter of them with
// an island. One iteration handles every feature once; items/s counts features, bytes/s the
// bytes of text read or written. GDAL writes 15 significant digits, we write the shortest text
// that reads back as the same double.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/WKB.h"

#ifdef TARVIK_HAVE_GDAL
#include <ogr_geometry.h>
#endif

using namespace tarvik;

namespace {

// Measures parsing and writing of well-known text. The corpus is made directly as text, without
// our writer or GDAL's, and both parsers read the same strings. The writing benchmarks first parse
// those strings into objects outside the timed loop, then time only the output. Parsing reports
// the corpus's size in bytes, while writing counts what each writer really produced, since the two
// do not format numbers alike.
constexpr int kFeatures = 1'000'000;

// Bytes is the summed length of Texts, that is, what one parsing pass reads.
struct TCorpus {
    std::vector<std::string> Texts;
    size_t Bytes = 0;
};

// Rounds to three decimals: 400000.1236 becomes 400000.124.
double Mm(double V) { return std::nearbyint(V * 1000) / 1000; }

std::string Coord(double X, double Y) {
    char B[64];
    std::snprintf(B, sizeof B, "%.3f %.3f", X, Y);
    return B;
}

// Writes N vertices and then the first one again, so N = 4 gives five pairs. The first pair is
// kept as text, which makes the closing one identical to it. Each vertex is followed by a comma,
// so the closing pair can be added as it is.
std::string Ring(std::mt19937_64& Rng, double CX, double CY, double R, int N) {
    std::uniform_real_distribution<double> J(0.8, 1.2);
    std::string S = "(", First;
    for (int I = 0; I < N; ++I) {
        const double A = 2 * M_PI * I / N;
        const std::string C = Coord(Mm(CX + R * J(Rng) * std::cos(A)), Mm(CY + R * J(Rng) * std::sin(A)));
        if (I == 0) First = C;
        S += C + ", ";
    }
    return S + First + ")";
}

const TCorpus& Corpus() {
    static const TCorpus C = [] {
        TCorpus C;
        std::mt19937_64 Rng(105);
        std::uniform_real_distribution<double> U(0, 1), X(400000, 700000), Y(6000000, 6300000);
        C.Texts.reserve(kFeatures);
        for (int K = 0; K < kFeatures; ++K) {
            // One draw settles the kind: below 0.5 a point, from there to 0.8 a line, the rest
            // polygons.
            const double Kind = U(Rng), CX = Mm(X(Rng)), CY = Mm(Y(Rng));
            std::string T;
            if (Kind < 0.5) {
                T = "POINT (" + Coord(CX, CY) + ")";
            } else if (Kind < 0.8) {
                // The product cut to a whole number is 0..18, so N is 2..20.
                const int N = 2 + int(U(Rng) * 19);
                T = "LINESTRING (";
                double PX = CX, PY = CY;
                for (int I = 0; I < N; ++I) {
                    T += (I ? ", " : "") + Coord(PX, PY);
                    // Moves up to 25 m each way on each axis. The rounded position is carried on,
                    // so the next step starts from exactly what was printed.
                    PX = Mm(PX + U(Rng) * 50 - 25);
                    PY = Mm(PY + U(Rng) * 50 - 25);
                }
                T += ")";
            } else {
                // Gives 4..12 vertices. An outer ring of four has its edges at least 22 m from the
                // centre and the island reaches at most 12 m, so the island stays inside.
                T = "POLYGON (" + Ring(Rng, CX, CY, 40, 4 + int(U(Rng) * 9));
                if (U(Rng) < 0.25) T += ", " + Ring(Rng, CX, CY, 10, 4);
                T += ")";
            }
            // The size is taken before the move, after which T's content can no longer be relied
            // on.
            C.Bytes += T.size();
            C.Texts.push_back(std::move(T));
        }
        return C;
    }();
    return C;
}

// Takes the bytes of one pass and multiplies them by the iterations.
void Report(benchmark::State& State, size_t Bytes) {
    State.SetItemsProcessed(int64_t(State.iterations()) * kFeatures);
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes));
}

void BM_Ours_ParseWKT(benchmark::State& State) {
    const TCorpus& C = Corpus();
    TWKBFeature F;
    for (auto _ : State)
        for (const std::string& T : C.Texts) {
            F.LoadFromWKT(T);
            benchmark::DoNotOptimize(F.CoordinateCount);
        }
    Report(State, C.Bytes);
}

void BM_Ours_WriteWKT(benchmark::State& State) {
    const TCorpus& C = Corpus();
    std::vector<std::unique_ptr<TWKBFeature>> Records;
    Records.reserve(C.Texts.size());
    // The records are parsed before timing starts, so the loop below measures GetWKT alone.
    for (const std::string& T : C.Texts) {
        Records.push_back(std::make_unique<TWKBFeature>());
        Records.back()->LoadFromWKT(T);
    }
    size_t Bytes = 0;
    for (auto _ : State) {
        // Starts again in each iteration, so it ends as the bytes of one pass, which is what
        // Report expects. Without this, three iterations would be reported as nine passes.
        Bytes = 0;
        for (const auto& R : Records) {
            const std::string S = R->GetWKT();
            Bytes += S.size();
            benchmark::DoNotOptimize(S.data());
        }
    }
    Report(State, Bytes);
}

// The iteration count is fixed at 3, so the library does not search for one with passes over a
// million features.
BENCHMARK(BM_Ours_ParseWKT)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Ours_WriteWKT)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef TARVIK_HAVE_GDAL
void BM_Gdal_CreateFromWkt(benchmark::State& State) {
    const TCorpus& C = Corpus();
    for (auto _ : State)
        for (const std::string& T : C.Texts) {
            OGRGeometry* G = nullptr;
            OGRGeometryFactory::createFromWkt(T.c_str(), nullptr, &G);
            benchmark::DoNotOptimize(G);
            // createFromWkt makes a new object for each text, so its destruction is timed too; our
            // parser loads into a single record.
            OGRGeometryFactory::destroyGeometry(G);
        }
    Report(State, C.Bytes);
}

void BM_Gdal_ExportToWkt(benchmark::State& State) {
    const TCorpus& C = Corpus();
    std::vector<OGRGeometry*> Geometries;
    Geometries.reserve(C.Texts.size());
    for (const std::string& T : C.Texts) {
        OGRGeometry* G = nullptr;
        OGRGeometryFactory::createFromWkt(T.c_str(), nullptr, &G);
        Geometries.push_back(G);
    }
    size_t Bytes = 0;
    for (auto _ : State) {
        Bytes = 0;
        for (OGRGeometry* G : Geometries) {
            const std::string S = G->exportToWkt(OGRWktOptions(), nullptr);
            Bytes += S.size();
            benchmark::DoNotOptimize(S.data());
        }
    }
    // The geometries belong to this function and are destroyed only after the loop, outside the
    // timing.
    for (OGRGeometry* G : Geometries) OGRGeometryFactory::destroyGeometry(G);
    Report(State, Bytes);
}

BENCHMARK(BM_Gdal_CreateFromWkt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Gdal_ExportToWkt)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();
