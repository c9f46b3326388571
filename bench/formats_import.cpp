// Importing a point shapefile into a feature class of a new project database, beside GDAL's
// ogr2ogr writing the same file to SQLite and to GeoPackage in the same run (as processes).
// The shapefile (1,000,000 points unless TARVIK_BENCH_IMPORT says otherwise, with a text and
// an integer attribute) is made once, untimed, by ogr2ogr from a synthetic CSV layer.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

int PointCount() {
    const char* n = std::getenv("TARVIK_BENCH_IMPORT");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}

const fs::path& Work() {
    static const fs::path dir = [] {
        std::string pattern = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/tarvik-bench-import-XXXXXX");
        const char* d = mkdtemp(pattern.data());
        const fs::path p = d ? d : "/tmp";
        std::ofstream csv(p / "points.csv");
        csv << "name,pop,X,Y\n";
        for (int i = 0; i < PointCount(); ++i)
            csv << "place " << i << ',' << i % 100000 << ',' << (i % 36000) / 100.0 - 180 << ','
                << (i / 36000 % 18000) / 100.0 - 90 << '\n';
        csv.close();
        const std::string cmd = "ogr2ogr -q -f 'ESRI Shapefile' " + (p / "points.shp").string() + ' ' +
                                (p / "points.csv").string() + " -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y" +
                                " -oo AUTODETECT_TYPE=YES -oo KEEP_GEOM_COLUMNS=NO";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return p;
    }();
    return dir;
}

void BM_ImportOurs(benchmark::State& state) {
    const fs::path shp = Work() / "points.shp";
    TScriptedUIServices ui;
    SetUIServices(&ui);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(Work() / "ours");
        fs::create_directories(Work() / "ours");
        auto* project = new TProject;
        project->New((Work() / "ours" / "import.map").string());
        TGeoFeature* f = project->GeoFeatures()->New("Points", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
        state.ResumeTiming();
        TShpCursor cursor(shp.string(), fmOpenRead);
        cursor.Columns()[cursor.GetColumnIndex("SHAPE")]->ImportMatch = -1;
        TScheduledImport s;
        s.SetDataFormat(TImportDataFormat::idfShape);
        s.SetXField("SHAPE");
        ImportFeatures(*f, s, cursor);
        state.PauseTiming();
        TProject::Release(project);
        state.ResumeTiming();
    }
    SetUIServices(nullptr);
    state.SetItemsProcessed(state.iterations() * PointCount());
}

void RunOgr(benchmark::State& state, const std::string& format, const std::string& file) {
    const fs::path shp = Work() / "points.shp";
    const fs::path out = Work() / file;
    for (auto _ : state) {
        fs::remove(out);
        const std::string cmd = "ogr2ogr -q -f " + format + ' ' + out.string() + ' ' + shp.string();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ogr2ogr failed");
    }
    state.SetItemsProcessed(state.iterations() * PointCount());
}

void BM_Ogr2ogrSQLite(benchmark::State& state) { RunOgr(state, "SQLite", "peer.sqlite"); }
void BM_Ogr2ogrGPKG(benchmark::State& state) { RunOgr(state, "GPKG", "peer.gpkg"); }

BENCHMARK(BM_ImportOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Ogr2ogrSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Ogr2ogrGPKG)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
