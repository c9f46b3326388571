// Editing attributes of many selected features through the information panel, beside QGIS
// doing the same on a GeoPackage layer (bench/compare/edit_qgis.py, python3-qgis).
// - Data: a new project (in a temporary folder, removed at the end) with a feature class
//   "Pipes" whose attribute table has five integer columns a1..a5, rows for feature ids
//   1..10,000. The peer's GeoPackage is made by ogr2ogr from a CSV file of the same rows.
// - BM_InfoEdit/N/A: a panel on a map with the first N ids selected builds its tree and the
//   record view of "All records", A attributes are edited and posted (one transaction).
// - BM_QGISEdit/N/A: the peer: startEditing, changeAttributeValues of A fields for the first N
//   features, commitChanges; the best of its runs, as manual time.
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "info/InfoPanel.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace tarvik {
namespace {

constexpr int cFeatures = 10000;
constexpr int cAttributes = 5;

struct TEditBenchMap {
    TMemorySettingsStore Store;
    std::string StateName = "TarvikState-bench-edit-" + std::to_string(::getpid());
    std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("tarvik-bench-edit-" + std::to_string(::getpid()));
    TProject* Project = nullptr;
    TGeoFeature* Pipes = nullptr;
    std::unique_ptr<TDrawTarget> Map;
    bool HavePeerData = false;

    TEditBenchMap() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        std::filesystem::create_directories(Dir);
        Project = new TProject;
        if (!Project->New((Dir / "edit.map").string())) throw std::runtime_error("no bench project");
        Pipes = Project->GeoFeatures()->New("Pipes", {TFeatureType5::ft5Lines}, nullptr);
        TTarvikSQLite* db = Pipes->ProjectDatabase();
        const std::string table = db->RootFeatureClass->FindSubClass(std::string_view("Pipes"))->AttributeTable;
        std::string columns, values;
        for (int a = 1; a <= cAttributes; ++a) {
            db->Execute("ALTER TABLE " + db->QuoteIdent(table) + " ADD COLUMN a" + std::to_string(a) + " INTEGER");
            columns += ", a" + std::to_string(a);
            values += ", i";
        }
        db->InvalidateTables();
        db->Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(cFeatures) + ") INSERT INTO " + db->QuoteIdent(table) + " (FeatureId" + columns +
                    ") SELECT i" + values + " FROM n");
        Map = std::make_unique<TDrawTarget>(Project);

        // The same rows for the peer, written as CSV and turned into a GeoPackage by ogr2ogr.
        const std::filesystem::path csv = Dir / "pipes.csv";
        {
            std::ofstream out(csv);
            out << "id" << columns << "\n";
            for (int i = 1; i <= cFeatures; ++i) {
                out << i;
                for (int a = 1; a <= cAttributes; ++a) out << "," << i;
                out << "\n";
            }
        }
        const std::string command = "ogr2ogr -f GPKG '" + GeoPackage() + "' '" + csv.string() +
                                    "' -nln pipes -oo AUTODETECT_TYPE=YES >/dev/null 2>&1";
        HavePeerData = std::system(command.c_str()) == 0;
    }
    ~TEditBenchMap() {
        Map.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
    std::string GeoPackage() const { return (Dir / "pipes.gpkg").string(); }
    void Select(int count) {
        Map->Selections().Clear();
        for (int id = 1; id <= count; ++id) Map->Selections().Entities().Add(Pipes, id);
    }
};

TEditBenchMap& BenchMap() {
    static TEditBenchMap map;
    return map;
}

void BM_InfoEdit(benchmark::State& state) {
    TEditBenchMap& map = BenchMap();
    const int count = static_cast<int>(state.range(0));
    const int attributes = static_cast<int>(state.range(1));
    map.Select(count);
    int run = 0;
    for (auto _ : state) {
        TInfoPanel panel;
        panel.SetMap(map.Map.get());
        panel.DoUpdate();
        panel.ShowSelectedNode();
        if (panel.ChooserItems().size() != static_cast<size_t>(count > 1 ? count + 1 : count)) {
            state.SkipWithError("the view does not show the selected records");
            break;
        }
        ++run;
        for (int a = 1; a <= attributes; ++a)
            for (size_t f = 0; f < panel.Fields().size(); ++f)
                if (panel.Fields()[f].Column == "a" + std::to_string(a)) panel.EditValue(f, std::to_string(1000 + run));
        panel.PostValues();
    }
    state.counters["features"] = count;
    state.counters["attributes"] = attributes;
}
BENCHMARK(BM_InfoEdit)->Args({1000, 1})->Args({1000, 5})->Args({cFeatures, 1})->Args({cFeatures, 5})->Unit(benchmark::kMillisecond);

void BM_QGISEdit(benchmark::State& state) {
    TEditBenchMap& map = BenchMap();
    double seconds = -1, changed = -1;
    if (map.HavePeerData) {
        const std::string command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR +
                                    "/bench/compare/edit_qgis.py '" + map.GeoPackage() + "' pipes " +
                                    std::to_string(state.range(0)) + " " + std::to_string(state.range(1)) +
                                    " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            if (std::fscanf(pipe, "%lf %lf", &seconds, &changed) < 1) seconds = -1;
            pclose(pipe);
        }
    }
    if (seconds < 0) {
        state.SkipWithError("peer not available: install gdal-bin and python3-qgis (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.counters["features"] = changed;
    state.counters["attributes"] = static_cast<double>(state.range(1));
}
BENCHMARK(BM_QGISEdit)
    ->Args({1000, 1})
    ->Args({1000, 5})
    ->Args({cFeatures, 1})
    ->Args({cFeatures, 5})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
