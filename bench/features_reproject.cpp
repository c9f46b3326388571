// A project's change of coordinate system beside GDAL's ogr2ogr -t_srs in the same run: N point
// features (1,000,000 unless TARVIK_BENCH_FEATURES says otherwise) on WGS 84 reprojected to UTM
// zone 33N, ours in the project database (every feature rewritten in one transaction, the
// spatial index rebuilt, the project saved), the peer from one GeoPackage into another
// (aim: at least as fast). Both sides start from the same points, made untimed; ogr2ogr
// (gdal-bin) runs as a process.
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

int FeatureCount() { return tarvik_bench::FeatureCount(1000000); }

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::MakeScratchFolder("reproject");
    return dir;
}

// Points in zone 33N's part of Europe, on the 1e-6 degree grid.
const std::vector<TDPoint>& Points() {
    static const std::vector<TDPoint> points = tarvik_bench::EuropePoints(FeatureCount(), 5);
    return points;
}

TProjectionPtr<TCustomProjection> System(TProject* Project, const char* Name) {
    return tarvik_bench::NamedSystem(Project, Name);
}

// A new project on WGS 84 holding the points in one class.
TProject* MakeProject() {
    const fs::path folder = Work() / "ours";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto* project = new TProject;
    if (!project->New((folder / "bench.map").string())) std::abort();
    auto wgs84 = System(project, "WGS 84");
    project->SetProjection(wgs84.get());
    TGeoFeature* f = project->GeoFeatures()->New("Points", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
    TFeatureClass* cls = f->TarvikClass();
    TTarvikSQLite* db = f->ProjectDatabase();
    db->Start(true);
    TWKBFeature feature;
    for (const TDPoint& p : Points()) {
        feature.Clear();
        feature.FeatureType = 0;
        feature.AddCoordinate(p.X, p.Y, 0, 0, wkbGeometryEnd);
        feature.TagX = p.X;
        feature.TagY = p.Y;
        cls->SaveFeature(feature, false, false, true);
    }
    db->Commit();
    return project;
}

// The same points in a GeoPackage on WGS 84, written by ogr2ogr from a CSV file.
fs::path PeerSource() {
    static const fs::path gpkg = [] {
        const fs::path csv = Work() / "points.csv";
        {
            std::ofstream out(csv);
            out.precision(10);
            out << "X,Y\n";
            for (const TDPoint& p : Points()) out << p.X << ',' << p.Y << '\n';
        }
        const fs::path made = Work() / "points.gpkg";
        if (tarvik_bench::Spawn({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-a_srs", "EPSG:4326", "-oo", "X_POSSIBLE_NAMES=X", "-oo",
                 "Y_POSSIBLE_NAMES=Y", made.string(), csv.string()}) != 0)
            return fs::path();
        return made;
    }();
    return gpkg;
}

void BM_ChangeProjectionOurs(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TProject* project = MakeProject();
        auto utm = System(project, "WGS 84 / UTM zone 33N");
        state.ResumeTiming();
        if (!project->ChangeProjection(utm.get())) state.SkipWithError("the change failed");
        state.PauseTiming();
        utm.reset();
        TProject::Release(project);
        state.ResumeTiming();
    }
    state.counters["features"] = double(Points().size());
}
BENCHMARK(BM_ChangeProjectionOurs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ogr2ogrTSrsGeoPackage(benchmark::State& state) {
    const fs::path source = PeerSource();
    if (source.empty()) {
        state.SkipWithError("ogr2ogr (gdal-bin) could not make the GeoPackage");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = Work() / "utm33.gpkg";
        fs::remove(out);
        state.ResumeTiming();
        if (tarvik_bench::Spawn({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", "-t_srs", "EPSG:32633", out.string(), source.string()}) != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.counters["features"] = double(Points().size());
}
BENCHMARK(BM_Ogr2ogrTSrsGeoPackage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(tarvik::Work());
    return 0;
}
