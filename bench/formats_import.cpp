// The whole import of a shapefile as the program makes it, beside GDAL's ogr2ogr writing the
// same file into a new GeoPackage (which builds its spatial index, as ours does) in the same
// run. Ours is a process of its own, as ogr2ogr's is: this program started again (with
// "--import FILE FOLDER"), from its start to its exit: a new project, a new class of the file's
// kind, the class's shapefile import with every attribute column of the .dbf taken (the .prj
// read and the project given its system, the features, their attribute rows and the spatial
// index written), any index work left for the first drawing done, the project saved. ogr2ogr
// writes the same: every feature with all its attributes, and the layer's R-tree. The two run interleaved, round by round (ImportProcess.h); the counters give each
// side's median time, the ratio ours/peer, each side's own peak memory and the load.
//
// Sets (made once, untimed, by ogr2ogr, in a folder under /dev/shm), each with its .prj:
//   countries  Natural Earth's countries (resources/demo): 177 polygons and multipolygons of
//              10,643 vertices, the small file a user imports most often
//   tiles      those countries 256 times over, each copy scaled to a 22.5 x 11.25 degree cell:
//              45,312 real outlines of 2.7 million vertices
//   borders    the outlines of those copies as lines (multilinestrings)
//   points     1,000,000 points on a grid with a text and an integer attribute
// TARVIK_BENCH_IMPORT scales the points (a fraction, e.g. 0.1); TARVIK_BENCH_IMPORT_DIR names a
// folder that keeps the sets between runs; TARVIK_BENCH_ROUNDS sets the rounds (default 5).
#include "ImportProcess.h"
#include "Spawn.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/ShpCursor.h"
#include "projectdb/TarvikClasses.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ScheduledImports.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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

void Run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) std::abort();
}

// The countries 256 times over, as polygons or as their outlines: the copy k in the cell
// (k % 16, k / 16) of a 16 x 16 grid over the world, scaled to it.
std::string TiledSQL(bool Outlines) {
    const std::string geometry = "ShiftCoords(ScaleCoords(geometry, 0.0625), (k % 16) * 22.5 - 180 + 11.25, "
                                 "(k / 16) * 11.25 - 90 + 5.625)";
    return "WITH RECURSIVE c(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM c WHERE k < 255) SELECT " +
           (Outlines ? "ST_Boundary(" + geometry + ")" : geometry) +
           " AS geometry, name, iso_a3, continent, k AS copy FROM naturalearth_lowres, c";
}

// The set's shapefile, made on first use.
fs::path Set(const std::string& name) {
    const fs::path shp = Work() / (name + ".shp");
    if (fs::exists(shp)) return shp;
    const fs::path countries = fs::path(TARVIK_SOURCE_DIR) / "resources/demo/naturalearth_lowres.shp";
    if (name == "countries") {
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj"})
            fs::copy_file(fs::path(countries).replace_extension(ext), Work() / (name + ext));
    } else if (name == "tiles" || name == "borders") {
        Run("ogr2ogr -q -f 'ESRI Shapefile' -dialect sqlite -sql '" + TiledSQL(name == "borders") + "' '" + shp.string() +
            "' '" + countries.string() + "'" + (name == "borders" ? " -nlt MULTILINESTRING" : ""));
    } else {
        const fs::path csv = Work() / (name + ".csv");
        {
            std::ofstream out(csv);
            out << "name,pop,X,Y\n";
            const int count = int(Scale() * 1000000);
            for (int i = 0; i < count; ++i)
                out << "place " << i << ',' << i % 100000 << ',' << (i % 3600) / 10.0 - 180 << ','
                    << (i / 3600 % 1800) / 10.0 - 90 << '\n';
        }
        Run("ogr2ogr -q -f 'ESRI Shapefile' -a_srs EPSG:4326 '" + shp.string() + "' '" + csv.string() +
            "' -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y -oo KEEP_GEOM_COLUMNS=NO -oo AUTODETECT_TYPE=YES");
    }
    return shp;
}

int64_t FeatureCount(const fs::path& shp) {
    TShpCursor c(shp.string(), fmOpenRead);
    return c.DbfCount;
}

// The import of the set as the program makes it, in the process "--import" starts.
int ImportProcess(const fs::path& shp, const fs::path& folder) {
    return tarvik_bench::RunImportProcess(folder, [&](TProject& project) {
        int32_t type = 0;
        // Every attribute column of the file is taken, as ogr2ogr writes them all.
        TStringList attributes;
        {
            TShpCursor cursor(shp.string(), fmOpenRead);
            type = cursor.ShpHeader.ShapeType % 10;
            for (int i = 0; i < cursor.ColumnCount(); ++i)
                if (!SameText(cursor.Columns()[i]->Name, "SHAPE")) attributes.Add(cursor.Columns()[i]->Name);
        }
        const TFeatureType5 kind = type == 1 || type == 8 ? TFeatureType5::ft5Points
                                   : type == 3            ? TFeatureType5::ft5Lines
                                                          : TFeatureType5::ft5Polygons;
        TGeoFeature* f = project.GeoFeatures()->New("imported", TFeatureTypes5{kind}, nullptr);
        TStringList files;
        files.Add(shp.string());
        f->ScheduledShpImport()->SetShapeFiles(&files);
        f->ScheduledShpImport()->SetSelectedFields(&attributes);
        ImportFeatureShapefiles(*f);
        if (f->GetFeatureCount() <= 0) throw Exception("nothing imported from " + shp.string());
        if (!f->TarvikClass()->GetAttributeTable()->HasColumn(attributes[0]))
            throw Exception("the attributes of " + shp.string() + " were not imported");
        tarvik_bench::SyncProjectIndex(project);
        project.Save();
    });
}

void BM_Import(benchmark::State& state, const std::string& set) {
    const fs::path shp = Set(set);
    const tarvik_bench::TSide ours{"ours", [&](const fs::path& folder) { return tarvik_bench::SpawnImportProcess(shp, folder); }};
    const tarvik_bench::TSide gpkg{"gpkg", [&](const fs::path& folder) {
                                       return tarvik_bench::SpawnPeak(
                                           {"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", (folder / "peer.gpkg").string(), shp.string()});
                                   }};
    tarvik_bench::CompareInRounds(state, tarvik_bench::Rounds(5), ours, gpkg);
    state.counters["features"] = double(FeatureCount(shp));
}

BENCHMARK_CAPTURE(BM_Import, countries, "countries")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, tiles, "tiles")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, borders, "borders")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Import, points, "points")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) { return tarvik_bench::ImportBenchMain(argc, argv, tarvik::ImportProcess); }
