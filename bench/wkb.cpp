// Geometry decode and encode: WKB to the geometry record and back, and the delta encoding at
// scale 3, side by side with GEOS's WKB reader and writer on the same bytes in the same run.
//
// Data: 100,000 features in projected coordinates (metres with millimetre decimals): 60% lines,
// 40% polygons (a fifth of them with one or two islands). Vertex counts are drawn from 10..100
// for 90% of the features, 100..1,000 for 9% and 1,000..10,000 for 1% (log-uniform in each
// band), about 11 million vertices in all. One iteration handles every feature once; bytes/s
// counts the bytes of the form read or written, items/s counts features.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "geometry/WKB.h"

#ifdef TARVIK_HAVE_GEOS
#include <geos_c.h>
#endif

using namespace tarvik;

namespace {

// Measures how fast geometry records are turned into bytes and back. A single corpus, built on
// first use, holds each feature as a record, as WKB and in the delta form, and the benchmarks read
// one of these and produce another. Each benchmark fetches the corpus before its timed loop, so
// building it is not in the figures, and passes Report the size of the byte form it handled. The
// GEOS benchmarks, compiled only when that library is there, work on the same WKB.
constexpr int kFeatures = 100'000;

// The vectors run in parallel: index K is the same feature in each of them, so they must be filled
// together. TagX and TagY are kept because the delta form is decoded with them.
struct TCorpus {
    std::vector<std::vector<uint8_t>> Wkb;
    std::vector<std::vector<uint8_t>> DEnc;
    std::vector<std::unique_ptr<TWKBFeature>> Records;
    std::vector<double> TagX, TagY;
    size_t WkbBytes = 0, DEncBytes = 0, Vertices = 0;
};

// A first draw picks the band and a second the place in it, evenly on a logarithmic scale. A
// second draw of 0.5 gives the geometric middle, cut to a whole number: 31 in the band 10..100 and
// 3162 in the band 1,000..10,000.
int VertexCount(std::mt19937_64& Rng) {
    std::uniform_real_distribution<double> U(0, 1);
    const double Band = U(Rng);
    double Lo = 10, Hi = 100;
    if (Band >= 0.99) {
        Lo = 1000;
        Hi = 10000;
    } else if (Band >= 0.90) {
        Lo = 100;
        Hi = 1000;
    }
    return int(std::exp(std::log(Lo) + U(Rng) * (std::log(Hi) - std::log(Lo))));
}

// Adds N vertices around the centre and then the first one again, N + 1 in all. FirstFlags goes on
// the first vertex and EndFlags on the closing one, so the caller decides whether the ring starts
// an island and whether the geometry ends with it. N must be at least 1.
void AddRing(TWKBFeature& F, std::mt19937_64& Rng, double CX, double CY, double R, int N, int FirstFlags,
             int EndFlags) {
    std::uniform_real_distribution<double> J(0.8, 1.2);
    double X0 = 0, Y0 = 0;
    for (int I = 0; I < N; ++I) {
        const double A = 2 * M_PI * I / N;
        const double X = std::nearbyint((CX + R * J(Rng) * std::cos(A)) * 1000) / 1000;
        const double Y = std::nearbyint((CY + R * J(Rng) * std::sin(A)) * 1000) / 1000;
        if (I == 0) {
            X0 = X;
            Y0 = Y;
        }
        F.AddCoordinate(X, Y, 0, 0, I == 0 ? FirstFlags : 0);
    }
    // The stored first vertex is repeated, not worked out again: a new random radius would leave
    // the ring open.
    F.AddCoordinate(X0, Y0, 0, 0, EndFlags);
}

const TCorpus& Corpus() {
    // Built once, at the first call, and then shared by the benchmarks of the run.
    static TCorpus C = [] {
        TCorpus C;
        // The draws come from this one generator in turn, so adding or moving a draw changes the
        // features that follow it.
        std::mt19937_64 Rng(42);
        std::uniform_real_distribution<double> U(0, 1), Step(-20, 20);
        for (int K = 0; K < kFeatures; ++K) {
            auto F = std::make_unique<TWKBFeature>();
            const int N = VertexCount(Rng);
            const double CX = 400000 + U(Rng) * 200000, CY = 6000000 + U(Rng) * 200000;
            if (U(Rng) < 0.6) {
                F->FeatureType = Ord(TFeatureType5::ft5Lines);
                double X = CX, Y = CY;
                for (int I = 0; I < N; ++I) {
                    X += Step(Rng);
                    Y += Step(Rng);
                    // Only the stored vertex is rounded to millimetres; X and Y go on unrounded,
                    // so rounding errors do not add up along the line. The last vertex carries
                    // flag 3, which ends the geometry.
                    F->AddCoordinate(std::nearbyint(X * 1000) / 1000, std::nearbyint(Y * 1000) / 1000, 0, 0,
                                     I + 1 == N ? 3 : 0);
                }
            } else {
                F->FeatureType = Ord(TFeatureType5::ft5Polygons);
                // The radius grows with the vertex count, which keeps neighbouring vertices about
                // 31 m apart (2 * pi * 5) whatever N is.
                const double R = 5 * N;
                const int Islands = U(Rng) < 0.2 ? 1 + int(U(Rng) * 2) : 0;
                // The outer ring ends with 1 when islands follow and with 3 when it is the last
                // ring.
                AddRing(*F, Rng, CX, CY, R, N, 0, Islands ? 1 : 3);
                // Centres lie R / 3 to either side and an island reaches at most 0.15 R from its
                // own, so two islands stay apart and inside the outer ring. Each starts with flag
                // 2; only the last ends with 3. N / 8 is held at 4 or more: N = 10 gives 4, N =
                // 800 gives 100.
                for (int I = 0; I < Islands; ++I)
                    AddRing(*F, Rng, CX + (I ? R / 3 : -R / 3), CY, R / 8, std::max(4, N / 8), 2,
                            I + 1 == Islands ? 3 : 1);
            }
            // Called before the record is saved and before its TagX and TagY are copied, so the
            // delta bytes and the kept tags belong together.
            F->TagIsFirst();
            C.Vertices += size_t(F->CoordinateCount);
            std::vector<uint8_t> W, D;
            F->SaveToBytes(W);
            F->SaveToDEncBytes(D, 3);
            C.WkbBytes += W.size();
            C.DEncBytes += D.size();
            C.Wkb.push_back(std::move(W));
            C.DEnc.push_back(std::move(D));
            C.TagX.push_back(F->TagX);
            C.TagY.push_back(F->TagY);
            C.Records.push_back(std::move(F));
        }
        return C;
    }();
    return C;
}

// Bytes is the size of one pass over the corpus; the number of iterations is multiplied in here.
void Report(benchmark::State& State, size_t Bytes) {
    const TCorpus& C = Corpus();
    State.SetItemsProcessed(int64_t(State.iterations()) * kFeatures);
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Bytes));
    State.counters["vertices"] = double(C.Vertices);
}

void BM_Ours_WKBToRecord(benchmark::State& State) {
    const TCorpus& C = Corpus();
    // One record takes each feature in turn, so making a record is not part of each decode.
    TWKBFeature F;
    for (auto _ : State)
        for (const auto& W : C.Wkb) {
            F.LoadFromBytes(W.data(), W.size());
            benchmark::DoNotOptimize(F.CoordinateCount);
        }
    Report(State, C.WkbBytes);
}

void BM_Ours_RecordToWKB(benchmark::State& State) {
    const TCorpus& C = Corpus();
    std::vector<uint8_t> Out;
    for (auto _ : State)
        for (const auto& F : C.Records) {
            // clear() empties the vector but keeps its capacity, so the buffer need not be
            // allocated anew for each feature.
            Out.clear();
            F->SaveToBytes(Out);
            benchmark::DoNotOptimize(Out.data());
        }
    Report(State, C.WkbBytes);
}

void BM_Ours_DeltaEncode(benchmark::State& State) {
    const TCorpus& C = Corpus();
    std::vector<uint8_t> Out;
    for (auto _ : State)
        for (const auto& F : C.Records) {
            Out.clear();
            F->SaveToDEncBytes(Out, 3);
            benchmark::DoNotOptimize(Out.data());
        }
    Report(State, C.DEncBytes);
}

void BM_Ours_DeltaDecode(benchmark::State& State) {
    const TCorpus& C = Corpus();
    TWKBFeature F;
    for (auto _ : State)
        for (size_t K = 0; K < C.DEnc.size(); ++K) {
            // The tags must be in the record before the load, since the delta bytes were made with
            // them.
            F.TagX = C.TagX[K];
            F.TagY = C.TagY[K];
            F.LoadFromBytes(C.DEnc[K].data(), C.DEnc[K].size());
            benchmark::DoNotOptimize(F.CoordinateCount);
        }
    Report(State, C.DEncBytes);
}

void BM_Ours_AddCoordinate(benchmark::State& State) {
    TWKBFeature F;
    F.FeatureType = Ord(TFeatureType5::ft5Lines);
    for (auto _ : State) {
        // Setting the count to zero starts the record over and leaves the type set above in place.
        F.CoordinateCount = 0;
        for (int I = 0; I < 10000; ++I) F.AddCoordinate(I, I * 0.5, 0, 0, I == 9999 ? 3 : 0);
        benchmark::DoNotOptimize(F.CoordinateCount);
    }
    // Items are vertices here, 10,000 to an iteration, not features as in Report.
    State.SetItemsProcessed(int64_t(State.iterations()) * 10000);
}

BENCHMARK(BM_Ours_WKBToRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_RecordToWKB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DeltaEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DeltaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_AddCoordinate);

#ifdef TARVIK_HAVE_GEOS
// Ties a GEOS context to a scope. Readers, writers and geometries made with H must be destroyed
// before this object goes.
struct TGeos {
    GEOSContextHandle_t H = GEOS_init_r();
    ~TGeos() { GEOS_finish_r(H); }
};

void BM_GEOS_WKBRead(benchmark::State& State) {
    const TCorpus& C = Corpus();
    TGeos G;
    GEOSWKBReader* R = GEOSWKBReader_create_r(G.H);
    for (auto _ : State)
        for (const auto& W : C.Wkb) {
            GEOSGeometry* Geom = GEOSWKBReader_read_r(G.H, R, W.data(), W.size());
            if (!Geom) {
                State.SkipWithError("GEOS could not read our WKB");
                break;
            }
            // Freeing the geometry is inside the timed loop, so GEOS's figure covers making and
            // destroying an object for each feature, while ours loads into one record.
            GEOSGeom_destroy_r(G.H, Geom);
        }
    GEOSWKBReader_destroy_r(G.H, R);
    Report(State, C.WkbBytes);
}

void BM_GEOS_WKBWrite(benchmark::State& State) {
    const TCorpus& C = Corpus();
    TGeos G;
    GEOSWKBReader* R = GEOSWKBReader_create_r(G.H);
    GEOSWKBWriter* W = GEOSWKBWriter_create_r(G.H);
    // Little-endian order and two dimensions are set so that the output can match our bytes, which
    // is compared below.
    GEOSWKBWriter_setByteOrder_r(G.H, W, GEOS_WKB_NDR);
    GEOSWKBWriter_setOutputDimension_r(G.H, W, 2);
    std::vector<GEOSGeometry*> Geoms;
    Geoms.reserve(C.Wkb.size());
    // Read before the timed loop, so only writing is measured.
    for (const auto& B : C.Wkb) Geoms.push_back(GEOSWKBReader_read_r(G.H, R, B.data(), B.size()));
    // Same bytes as ours: checked once, so both sides are measured on the same output.
    size_t Size;
    unsigned char* First = GEOSWKBWriter_write_r(G.H, W, Geoms[0], &Size);
    // The size is compared first, so memcmp does not run past the shorter buffer. An error set
    // here, before the loop, means no iteration is timed.
    if (Size != C.Wkb[0].size() || std::memcmp(First, C.Wkb[0].data(), Size) != 0)
        State.SkipWithError("GEOS writes other bytes than ours");
    GEOSFree_r(G.H, First);
    for (auto _ : State)
        for (GEOSGeometry* Geom : Geoms) {
            unsigned char* Out = GEOSWKBWriter_write_r(G.H, W, Geom, &Size);
            benchmark::DoNotOptimize(Out);
            GEOSFree_r(G.H, Out);
        }
    for (GEOSGeometry* Geom : Geoms) GEOSGeom_destroy_r(G.H, Geom);
    GEOSWKBWriter_destroy_r(G.H, W);
    GEOSWKBReader_destroy_r(G.H, R);
    Report(State, C.WkbBytes);
}

BENCHMARK(BM_GEOS_WKBRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GEOS_WKBWrite)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
