// The whole import of a large interchange file (.mif with its .MID) into a new project (the
// project made, the objects read and their entities written and committed, the MID records
// into a table of the project database), beside GDAL's ogr2ogr writing the same file into a
// new GeoPackage in the same run. Each run is a process of its own, so that its peak memory
// (the "peak_MiB" counter) is its own too.
//
// The file (made once, untimed, by ogr2ogr from a generated CSV under /dev/shm): points,
// three-vertex lines and five-vertex regions with an integer and a text column, about 40 MB;
// TARVIK_BENCH_MIF scales it (a fraction, e.g. 0.1), TARVIK_BENCH_MIF_DIR keeps it between runs.
#include "Spawn.h"
#include "features/MapTable.h"
#include "formats/MifImport.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

const fs::path& MifFolder() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_MIF_DIR", "tarvik-bench-mif");
    return dir;
}

fs::path MifFile() {
    const fs::path mif = MifFolder() / "objects.mif";
    if (fs::exists(mif)) return mif;
    const fs::path csv = MifFolder() / "objects.csv";
    {
        std::ofstream out(csv);
        out << "WKT,ID,NAME\n";
        const int count = static_cast<int>(tarvik_bench::EnvScale("TARVIK_BENCH_MIF") * 300000);
        for (int i = 0; i < count; ++i) {
            const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
            out << '"';
            switch (i % 3) {
            case 0: out << "POINT (" << x << ' ' << y << ')'; break;
            case 1: out << "LINESTRING (" << x << ' ' << y << ',' << x + 4 << ' ' << y << ',' << x + 4 << ' ' << y + 4 << ')'; break;
            default:
                out << "POLYGON ((" << x << ' ' << y << ',' << x + 5 << ' ' << y << ',' << x + 5 << ' ' << y + 5 << ','
                    << x << ' ' << y + 5 << ',' << x << ' ' << y << "))";
            }
            out << "\"," << i << ",name " << i << '\n';
        }
    }
    const std::string cmd = "/usr/bin/ogr2ogr -q -f 'MapInfo File' '" + mif.string() + "' '" + csv.string() +
                            "' -oo GEOM_POSSIBLE_NAMES=WKT -oo KEEP_GEOM_COLUMNS=NO";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return mif;
}

// The MID records go into a table of the project database, keyed by ID.
class TBenchMIFPrompts : public IMIFImportPrompts {
public:
    TMapTable* MIDTableDlg(const std::string&, TProject* Project, const std::string&, const std::string&) override {
        if (std::getenv("TARVIK_BENCH_MIF_NOTABLE")) return nullptr;
        TMapTable* t = Project->MasterTables()->Add();
        t->SetDatabase(Project->ProjectDB());
        t->TableName = "objects_info";
        return t;
    }
    bool SelectKeyField(const std::string&, const std::vector<std::string>&, int& Index) override {
        Index = 1;
        return true;
    }
};

double ImportOurs(const fs::path& mif, const fs::path& folder) {
    return tarvik_bench::ForkPeak([&] {
        TScriptedUIServices ui;
        SetUIServices(&ui);
        auto* project = new TProject;
        project->New((folder / "import.map").string());
        TBenchMIFPrompts prompts;
        ImportMIF(project, {mif.string()}, &prompts);
        TProject::Release(project);
        return true;
    });
}

double Ogr2ogrGpkg(const fs::path& mif, const fs::path& out) {
    return tarvik_bench::SpawnPeak({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", out.string(), mif.string()});
}

void BM_MifImport(benchmark::State& state, bool ours) {
    const fs::path mif = MifFile();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = MifFolder() / (ours ? "out-ours" : "out-gpkg");
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        peak = ours ? ImportOurs(mif, folder) : Ogr2ogrGpkg(mif, folder / "peer.gpkg");
        if (peak < 0) state.SkipWithError("the import failed");
    }
    const double bytes = double(fs::file_size(mif) + fs::file_size(fs::path(mif).replace_extension(".mid")));
    state.counters["peak_MiB"] = peak;
    state.counters["MB"] = bytes / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

BENCHMARK_CAPTURE(BM_MifImport, ours, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_MifImport, ogr2ogr_gpkg, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
