// The whole import of a large interchange file (.mif with its .MID) as the program makes it,
// beside GDAL's ogr2ogr writing the same file into a new GeoPackage (which builds its spatial
// index, as our import does) in the same run, both as processes of their own. Ours: this
// program started again (with "--import FILE FOLDER"): a new project, the objects read and
// their entities written with the spatial index of their classes, the MID records into a table
// of the project database, any index work left for the first drawing done, the project saved.
// The two run interleaved, round by round (ImportProcess.h); the counters give each side's
// median time, the ratio ours/peer, each side's own peak memory and the load.
//
// The file (made once, untimed, by ogr2ogr from a generated CSV under /dev/shm): points,
// three-vertex lines and five-vertex regions with an integer and a text column, about 40 MB;
// TARVIK_BENCH_MIF scales it (a fraction, e.g. 0.1), TARVIK_BENCH_MIF_DIR keeps it between runs,
// TARVIK_BENCH_ROUNDS sets the rounds (default 3).
#include "ImportProcess.h"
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

// The import as the program makes it, in the process "--import" starts.
int ImportProcess(const fs::path& mif, const fs::path& folder) {
    return tarvik_bench::RunImportProcess(folder, [&](TProject& project) {
        TBenchMIFPrompts prompts;
        ImportMIF(&project, {mif.string()}, &prompts);
        tarvik_bench::SyncProjectIndex(project);
        project.Save();
    });
}

void BM_MifImport(benchmark::State& state) {
    const fs::path mif = MifFile();
    const tarvik_bench::TSide ours{"ours", [&](const fs::path& folder) { return tarvik_bench::SpawnImportProcess(mif, folder); }};
    const tarvik_bench::TSide gpkg{"gpkg", [&](const fs::path& folder) {
                                       return tarvik_bench::SpawnPeak(
                                           {"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", (folder / "peer.gpkg").string(), mif.string()});
                                   }};
    tarvik_bench::CompareInRounds(state, tarvik_bench::Rounds(3), ours, gpkg);
    const double bytes = double(fs::file_size(mif) + fs::file_size(fs::path(mif).replace_extension(".mid")));
    state.counters["MB"] = bytes / 1e6;
}

BENCHMARK(BM_MifImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) { return tarvik_bench::ImportBenchMain(argc, argv, tarvik::ImportProcess); }
