// Copying and merging a feature class between two project databases beside GDAL's ogr2ogr
// between two GeoPackages, in the same run. N two-point lines with a key each (100,000 unless
// TARVIK_BENCH_FEATURES says otherwise), on WGS 84:
// - CopyTo into another project on WGS 84 (rows, attribute rows and R-tree in one transaction)
//   against ogr2ogr -append into an existing layer (aim: at least as fast);
// - the same into a project on UTM zone 33N (every geometry converted) against ogr2ogr -append
//   -t_srs EPSG:32633;
// - MergeTo on Key1 into a project that already holds every feature (all replaced) against
//   ogr2ogr -upsert, which matches by feature id (aim: at least as fast).
// Both sides start from the same lines, made untimed; ogr2ogr (gdal-bin) runs as a process.
#include "ProjectBench.h"
#include "Spawn.h"

#include "crs/CoordSystems.h"
#include "crs/Projections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

int FeatureCount() { return tarvik_bench::FeatureCount(100000); }

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::MakeScratchFolder("copies");
    return dir;
}

// Start points of the lines in zone 33N's part of Europe; each line runs 0.001 degrees north-east.
const std::vector<TDPoint>& Starts() {
    static const std::vector<TDPoint> points = tarvik_bench::EuropePoints(FeatureCount(), 9);
    return points;
}

TProjectionPtr<TCustomProjection> System(TProject* Project, const char* Name) {
    return tarvik_bench::NamedSystem(Project, Name);
}

struct TBenchProject {
    TProject* Project = nullptr;
    TProjectionPtr<TCustomProjection> System;
    TGeoFeature* Lines = nullptr;
    ~TBenchProject() {
        System.reset();
        if (Project) TProject::Release(Project);
    }
};

// A new project in its own folder with an empty lines class, on the named system; with Fill
// the lines are saved into it.
std::unique_ptr<TBenchProject> MakeProject(const std::string& Name, const char* SystemName, bool Fill) {
    const fs::path folder = Work() / Name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto b = std::make_unique<TBenchProject>();
    b->Project = new TProject;
    if (!b->Project->New((folder / "bench.map").string())) std::abort();
    b->System = System(b->Project, SystemName);
    b->Project->SetProjection(b->System.get());
    b->Lines = b->Project->GeoFeatures()->New("Lines", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
    if (!Fill) return b;
    TFeatureClass* cls = b->Lines->TarvikClass();
    TTarvikSQLite* db = b->Lines->ProjectDatabase();
    db->Start(true);
    TWKBFeature feature;
    int i = 0;
    for (const TDPoint& p : Starts()) {
        feature.Clear();
        feature.FeatureType = 1;
        feature.AddCoordinate(p.X, p.Y, 0, 0, 0);
        feature.AddCoordinate(p.X + 0.001, p.Y + 0.001, 0, 0, wkbGeometryEnd);
        feature.Key1 = "K" + std::to_string(i++);
        cls->SaveFeature(feature, false, false, true);
    }
    db->Commit();
    return b;
}

TBenchProject& Source() {
    static std::unique_ptr<TBenchProject> source = MakeProject("source", "WGS 84", true);
    return *source;
}

// The same lines in a GeoPackage on WGS 84 (with their keys), written by ogr2ogr from CSV.
fs::path PeerSource() {
    static const fs::path gpkg = [] {
        const fs::path csv = Work() / "lines.csv";
        {
            std::ofstream out(csv);
            out.precision(10);
            out << "WKT,Key1\n";
            int i = 0;
            for (const TDPoint& p : Starts())
                out << "\"LINESTRING (" << p.X << ' ' << p.Y << ", " << p.X + 0.001 << ' ' << p.Y + 0.001 << ")\",K"
                    << i++ << '\n';
        }
        const fs::path made = Work() / "lines.gpkg";
        if (tarvik_bench::Spawn({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-a_srs", "EPSG:4326", "-nln", "lines",
                                 "-nlt", "LINESTRING", made.string(), csv.string()}) != 0)
            return fs::path();
        return made;
    }();
    return gpkg;
}

fs::path PeerSourceOrSkip(benchmark::State& state) {
    const fs::path source = PeerSource();
    if (source.empty()) state.SkipWithError("ogr2ogr (gdal-bin) could not make the GeoPackage");
    return source;
}

// An empty layer of the lines' schema in a new GeoPackage, on the given system.
bool PeerTarget(const fs::path& Target, const char* Srs) {
    fs::remove(Target);
    return tarvik_bench::Spawn({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-t_srs", Srs, "-where", "0=1", Target.string(),
                                PeerSource().string()}) == 0;
}

void CopyOurs(benchmark::State& state, const char* TargetSystem) {
    TBenchProject& source = Source();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = MakeProject("target", TargetSystem, false);
        state.ResumeTiming();
        target->Lines->CopyEntities(source.Lines, true, false);
        state.PauseTiming();
        if (target->Lines->GetEntityCount(false) != FeatureCount()) state.SkipWithError("not every line arrived");
        target.reset();
        state.ResumeTiming();
    }
    state.counters["features"] = double(FeatureCount());
}

void BM_CopyToOurs(benchmark::State& state) { CopyOurs(state, "WGS 84"); }
BENCHMARK(BM_CopyToOurs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyToReprojectedOurs(benchmark::State& state) { CopyOurs(state, "WGS 84 / UTM zone 33N"); }
BENCHMARK(BM_CopyToReprojectedOurs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void AppendPeer(benchmark::State& state, const char* Srs) {
    const fs::path source = PeerSourceOrSkip(state);
    if (source.empty()) return;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = Work() / "target.gpkg";
        if (!PeerTarget(target, Srs)) state.SkipWithError("ogr2ogr could not make the target");
        state.ResumeTiming();
        if (tarvik_bench::Spawn({"/usr/bin/ogr2ogr", "-q", "-append", "-update", "-t_srs", Srs, "-nln", "lines",
                                 target.string(), source.string()}) != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.counters["features"] = double(FeatureCount());
}

void BM_Ogr2ogrAppendGeoPackage(benchmark::State& state) { AppendPeer(state, "EPSG:4326"); }
BENCHMARK(BM_Ogr2ogrAppendGeoPackage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ogr2ogrAppendReprojectedGeoPackage(benchmark::State& state) { AppendPeer(state, "EPSG:32633"); }
BENCHMARK(BM_Ogr2ogrAppendReprojectedGeoPackage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeToKey1Ours(benchmark::State& state) {
    TBenchProject& source = Source();
    for (auto _ : state) {
        state.PauseTiming();
        auto target = MakeProject("merge", "WGS 84", true);
        state.ResumeTiming();
        source.Lines->TarvikClass()->MergeTo(target->Lines->TarvikClass(), "Key1", true, false, false, false, false,
                                             nullptr, nullptr);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.counters["features"] = double(FeatureCount());
}
BENCHMARK(BM_MergeToKey1Ours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ogr2ogrUpsertGeoPackage(benchmark::State& state) {
    const fs::path source = PeerSourceOrSkip(state);
    if (source.empty()) return;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = Work() / "upsert.gpkg";
        fs::remove(target);
        fs::copy_file(source, target);
        state.ResumeTiming();
        if (tarvik_bench::Spawn({"/usr/bin/ogr2ogr", "-q", "-upsert", "-nln", "lines", target.string(),
                                 source.string()}) != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.counters["features"] = double(FeatureCount());
}
BENCHMARK(BM_Ogr2ogrUpsertGeoPackage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(tarvik::Work());
    return 0;
}
