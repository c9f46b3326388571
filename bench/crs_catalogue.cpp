// The coordinate-system catalogues: reading every built-in catalogue (the whole EPSG set) with
// the memory it takes; and 1M points from one projected system to another through WGS 84
// (ED50 / UTM zone 31N to the British National Grid, each with its catalogue datum shift),
// ours beside PROJ's proj_trans_generic on the same pipeline in the same run.
#include "crs/CoordSystems.h"
#include "crs/Datums.h"
#include "crs/Projections.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <vector>

#ifdef TARVIK_HAVE_PROJ
#include <proj.h>
#endif

namespace tarvik {
namespace {

// Spheroids and datums are loaded first, ahead of the transformations and systems; clear() in
// BM_CatalogueLoad empties them last.
void LoadAll() {
    LoadSpheroidsResource();
    LoadDatumsResource();
    LoadDatumTransformationsResource();
    LoadCoordSystems();
    LoadAreasOfUse();
}

void BM_CatalogueLoad(benchmark::State& state) {
    // Empties the global containers that LoadAll() fills, so that each load starts from nothing.
    // They are shared with ByCode(), which the reprojection benchmark uses.
    auto clear = [] {
        GlobalCoordSystems().Clear();
        GlobalAreasOfUse().SubAreas()->Clear();
        GlobalAreasOfUse().CoordSystems()->Clear();
        GlobalDatumTransformations().Clear();
        GlobalDatums().Clear();
        GlobalSpheroids().Clear();
    };
    // The memory the catalogues hold, measured once outside the timed loads.
    clear();
    // uordblks counts the heap bytes in blocks still in use, so scratch memory that a load has
    // already freed does not add to the difference.
    const size_t before = mallinfo2().uordblks;
    LoadAll();
    const size_t bytes = mallinfo2().uordblks - before;
    for (auto _ : state) {
        // Only the loading is timed; the first pass clears what the memory measurement left
        // loaded.
        state.PauseTiming();
        clear();
        state.ResumeTiming();
        LoadAll();
        benchmark::DoNotOptimize(GlobalCoordSystems().Count());
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["systems"] = GlobalCoordSystems().Count();
    state.SetLabel("every catalogue: spheroids, datums, transformations, systems, areas of use");
}
BENCHMARK(BM_CatalogueLoad)->Unit(benchmark::kMillisecond);

constexpr int PointCount = 1000000;

// Scans the systems in order and returns the first with this EPSG code, or null if there is none.
// The callers here use the result directly, so their codes must be in the catalogue.
const TCoordSystem* ByCode(int32_t Code) {
    TCoordSystems& all = GlobalCoordSystems();
    // Lets the reprojection benchmark run by itself, when a filter has left out the one that loads
    // the catalogues.
    all.LoadIfEmpty();
    for (int i = 0; i < all.Count(); ++i)
        if (all.Items(i)->EPSG == Code) return all.Items(i);
    return nullptr;
}

// Points of UTM zone 31N over western Europe.
void MakePoints(std::vector<double>& x, std::vector<double>& y) {
    // The generator is seeded afresh in each call, so every pass, and both reprojection
    // benchmarks, get exactly the same points.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> e(300000, 700000), n(5000000, 6000000);
    x.resize(PointCount);
    y.resize(PointCount);
    for (int i = 0; i < PointCount; ++i) {
        x[i] = e(rng);
        y[i] = n(rng);
    }
}

void BM_ReprojectOurs(benchmark::State& state) {
    auto source = CreateProjectionByName(ByCode(23031)->Projection);
    // The projection is created from the system's projection name first, and then takes its
    // settings from the system itself. The cast is there to pass a const catalogue entry to
    // Assign.
    source->Assign(const_cast<TCoordSystem*>(ByCode(23031)));
    auto target = CreateProjectionByName(ByCode(27700)->Projection);
    target->Assign(const_cast<TCoordSystem*>(ByCode(27700)));
    std::vector<double> x, y;
    MakePoints(x, y);
    for (auto _ : state) {
        for (int i = 0; i < PointCount; ++i) {
            double lat, lon;
            source->ToWGS84(x[i], y[i], lat, lon);
            // The result overwrites the source point, so after a pass the vectors hold British
            // grid coordinates.
            target->FromWGS84(lat, lon, x[i], y[i]);
        }
        benchmark::DoNotOptimize(x.data());
        state.PauseTiming();
        // Without this refill the next pass would take British grid coordinates for UTM ones. It
        // is done with the clock stopped.
        MakePoints(x, y);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_ReprojectOurs)->Unit(benchmark::kMillisecond);

#ifdef TARVIK_HAVE_PROJ
void BM_ReprojectProj(benchmark::State& state) {
    PJ_CONTEXT* ctx = proj_context_create();
    // +type=crs makes each string describe a coordinate system rather than a bare operation; the
    // three +towgs84 numbers are the datum's shifts to WGS 84 in metres.
    PJ* pj = proj_create_crs_to_crs(
        ctx, "+proj=utm +zone=31 +ellps=intl +towgs84=-87,-98,-121 +type=crs",
        "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy "
        "+towgs84=375,-111,431 +type=crs",
        nullptr);
    // The context exists even when the pipeline does not, so this early exit has to free it too.
    if (!pj) {
        state.SkipWithError("PROJ pipeline not created");
        proj_context_destroy(ctx);
        return;
    }
    std::vector<double> x, y;
    MakePoints(x, y);
    for (auto _ : state) {
        // Converts the points in place, with a stride of one double for each array. Heights and
        // times are passed as null with a count of zero, since the points have none.
        proj_trans_generic(pj, PJ_FWD, x.data(), sizeof(double), PointCount, y.data(),
                           sizeof(double), PointCount, nullptr, 0, 0, nullptr, 0, 0);
        benchmark::DoNotOptimize(x.data());
        state.PauseTiming();
        MakePoints(x, y);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
    // The pipeline was created in the context, so it is destroyed first.
    proj_destroy(pj);
    proj_context_destroy(ctx);
}
BENCHMARK(BM_ReprojectProj)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
