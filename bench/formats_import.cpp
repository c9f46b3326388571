// The whole import of a shapefile into a new project (the project made, the file read, its
// features and attribute rows written and committed), beside GDAL's ogr2ogr writing the same
// file into a new GeoPackage, a new SQLite database (one unindexed table) and a new SpatiaLite
// database (with its spatial index, as ours keeps one for every class) in the same run. Each run is a process
// of its own, so that its peak memory (the "peak_MiB" counter) is its own too. Ours is timed as
// a whole process, as ogr2ogr's is: this program started again (with "--import FILE FOLDER")
// from its start to the committed project database and its exit.
//
// Sets (made once, untimed, by ogr2ogr from synthetic CSV layers with a text and an integer
// attribute, in a folder under /dev/shm):
//   points    1,000,000 points
//   lines     100,000 lines of 2 to 20 vertices
//   polygons  50,000 polygons of 8 to 40 vertices, each with a hole
//   countries Natural Earth's countries (resources/demo), 177 polygons and multipolygons
// TARVIK_BENCH_IMPORT scales the three synthetic sets (a fraction, e.g. 0.1);
// TARVIK_BENCH_IMPORT_DIR names a folder that keeps the sets between runs.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "ImportProcess.h"
#include "Spawn.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

double Scale() { return tarvik_bench::EnvScale("TARVIK_BENCH_IMPORT"); }

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_IMPORT_DIR", "tarvik-bench-import");
    return dir;
}

// A ring of n vertices around (x, y) of radius r, closed, as WKT coordinates.
std::string Ring(double x, double y, double r, int n, bool clockwise) {
    std::string out;
    for (int i = 0; i <= n; ++i) {
        const double a = (clockwise ? -1 : 1) * 2 * M_PI * (i % n) / n;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.6f %.6f", i ? "," : "", x + r * std::cos(a), y + r * std::sin(a));
        out += buf;
    }
    return out;
}

// The set's shapefile, made on first use.
fs::path Set(const std::string& name) {
    const fs::path shp = Work() / (name + ".shp");
    if (fs::exists(shp)) return shp;
    if (name == "countries") {
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj"})
            fs::copy_file(fs::path(TARVIK_SOURCE_DIR) / "resources/demo" / (std::string("naturalearth_lowres") + ext),
                          Work() / (name + ext));
        return shp;
    }
    const fs::path csv = Work() / (name + ".csv");
    {
        std::ofstream out(csv);
        out << "name,pop,WKT\n";
        const int count = int(Scale() * (name == "points" ? 1000000 : name == "lines" ? 100000 : 50000));
        for (int i = 0; i < count; ++i) {
            const double x = (i % 3600) / 10.0 - 180, y = (i / 3600 % 1800) / 10.0 - 90;
            out << "feature " << i << ',' << i % 100000 << ",\"";
            if (name == "points") {
                out << "POINT (" << x << ' ' << y << ')';
            } else if (name == "lines") {
                out << "LINESTRING (";
                const int n = 2 + i % 19;
                for (int v = 0; v < n; ++v) out << (v ? "," : "") << x + v * 0.004 << ' ' << y + (v % 2) * 0.003;
                out << ')';
            } else {
                const int n = 8 + i % 33;
                out << "POLYGON ((" << Ring(x, y, 0.04, n, false) << "),(" << Ring(x, y, 0.02, n / 2, true) << "))";
            }
            out << "\"\n";
        }
    }
    const std::string cmd = "ogr2ogr -q -f 'ESRI Shapefile' '" + shp.string() + "' '" + csv.string() +
                            "' -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return shp;
}

int64_t FeatureCount(const fs::path& shp) {
    TShpCursor c(shp.string(), fmOpenRead);
    return c.DbfCount;
}


// The import of the set as the program makes it, in the process "--import" starts: a new
// project, a new class of the file's kind, the class's shapefile import (the .prj read and the
// project given its system, the rows written, the spatial index built), any index work still
// pending done, and the project saved.
int ImportProcess(const fs::path& shp, const fs::path& folder) {
    return tarvik_bench::RunImportProcess(folder, [&](TProject& project) {
        int32_t type = 0;
        {
            TShpCursor cursor(shp.string(), fmOpenRead);
            type = cursor.ShpHeader.ShapeType % 10;
        }
        const TFeatureType5 kind = type == 1 || type == 8 ? TFeatureType5::ft5Points
                                   : type == 3            ? TFeatureType5::ft5Lines
                                                          : TFeatureType5::ft5Polygons;
        TGeoFeature* f = project.GeoFeatures()->New("imported", TFeatureTypes5{kind}, nullptr);
        TStringList files;
        files.Add(shp.string());
        f->ScheduledShpImport()->SetShapeFiles(&files);
        ImportFeatureShapefiles(*f);
        if (f->GetFeatureCount() <= 0) throw Exception("nothing imported from " + shp.string());
        tarvik_bench::SyncProjectIndex(project);
        project.Save();
    });
}

double ImportOurs(const fs::path& shp, const fs::path& folder) { return tarvik_bench::SpawnImportProcess(shp, folder); }

double Ogr2ogr(const fs::path& shp, const std::string& format, const fs::path& out, bool spatialite = false) {
    std::vector<std::string> args{"/usr/bin/ogr2ogr", "-q", "-f", format};
    if (spatialite) args.insert(args.end(), {"-dsco", "SPATIALITE=YES"});
    args.insert(args.end(), {out.string(), shp.string()});
    return tarvik_bench::SpawnPeak(args);
}

enum TImporter { Ours, GPKG, SQLite, SpatiaLite };

void BM_Import(benchmark::State& state, const std::string& set, TImporter importer) {
    const fs::path shp = Set(set);
    const int64_t features = FeatureCount(shp);
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = Work() / ("out-" + set);
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        switch (importer) {
            case Ours: peak = ImportOurs(shp, folder); break;
            case GPKG: peak = Ogr2ogr(shp, "GPKG", folder / "peer.gpkg"); break;
            case SQLite: peak = Ogr2ogr(shp, "SQLite", folder / "peer.sqlite"); break;
            case SpatiaLite: peak = Ogr2ogr(shp, "SQLite", folder / "peer.sqlite", true); break;
        }
        if (peak < 0) state.SkipWithError("the import failed");
    }
    state.counters["peak_MiB"] = peak;
    state.counters["features"] = double(features);
    state.SetItemsProcessed(state.iterations() * features);
}

#define TARVIK_IMPORT_BENCH(set)                                                                    \
    BENCHMARK_CAPTURE(BM_Import, set##_ours, #set, Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Import, set##_gpkg, #set, GPKG)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Import, set##_sqlite, #set, SQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Import, set##_spatialite, #set, SpatiaLite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime()

TARVIK_IMPORT_BENCH(points);
TARVIK_IMPORT_BENCH(lines);
TARVIK_IMPORT_BENCH(polygons);
TARVIK_IMPORT_BENCH(countries);

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) { return tarvik_bench::ImportBenchMain(argc, argv, tarvik::ImportProcess); }
