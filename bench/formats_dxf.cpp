// The whole import of a large DXF drawing into a new project (the project made, the file read,
// its layer groups, classes and entities written and committed), beside GDAL's ogr2ogr writing
// the same file into a new GeoPackage in the same run. Each run is a process of its own, so
// that its peak memory (the "peak_MiB" counter) is its own too.
//
// The drawing (made once, untimed, by Debian's python3-ezdxf under /dev/shm): lines,
// polylines with bulges, circles, arcs and texts on 20 layers in 8 colours, about 100 MB;
// TARVIK_BENCH_DXF scales it (a fraction, e.g. 0.1), TARVIK_BENCH_DXF_DIR keeps it between runs.
#include "features/GeoFeatures.h"
#include "formats/DxfImport.h"
#include "Spawn.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace tarvik {
namespace {

namespace fs = std::filesystem;

double DrawingScale() { return tarvik_bench::EnvScale("TARVIK_BENCH_DXF"); }

const fs::path& DrawingFolder() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_DXF_DIR", "tarvik-bench-dxf");
    return dir;
}

fs::path Drawing() {
    const fs::path dxf = DrawingFolder() / "drawing.dxf";
    if (fs::exists(dxf)) return dxf;
    const fs::path script = DrawingFolder() / "make.py";
    {
        std::ofstream out(script);
        out << "import sys, ezdxf\n"
               "n = int(sys.argv[2])\n"
               "doc = ezdxf.new('R2000')\n"
               "msp = doc.modelspace()\n"
               "for i in range(n):\n"
               "    x, y = (i % 1000) * 10.0, (i // 1000) * 10.0\n"
               "    a = {'layer': 'L%d' % (i % 20), 'color': 1 + i % 8}\n"
               "    k = i % 5\n"
               "    if k == 0: msp.add_line((x, y), (x + 5, y + 3), dxfattribs=a)\n"
               "    elif k == 1: msp.add_lwpolyline([(x, y, 0, 0, 0.3), (x + 4, y, 0, 0, 0), (x + 4, y + 4, 0, 0, 0),"
               " (x + 1, y + 5, 0, 0, 0), (x, y + 2, 0, 0, 0)], format='xyseb', dxfattribs=a)\n"
               "    elif k == 2: msp.add_circle((x, y), 2.5, dxfattribs=a)\n"
               "    elif k == 3: msp.add_arc((x, y), 3, 10, 200, dxfattribs=a)\n"
               "    else: msp.add_text('T%d' % i, dxfattribs=dict(a, insert=(x, y), height=1.5))\n"
               "doc.saveas(sys.argv[1])\n";
    }
    // about 138 bytes an entity
    const int count = static_cast<int>(DrawingScale() * 725000);
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + dxf.string() + "' " + std::to_string(count);
    if (std::system(cmd.c_str()) != 0) std::abort();
    return dxf;
}


double ImportOurs(const fs::path& dxf, const fs::path& folder) {
    return tarvik_bench::ForkPeak([&] {
        TScriptedUIServices ui;
        SetUIServices(&ui);
        auto* project = new TProject;
        project->New((folder / "import.map").string());
        TDXFReader reader(project->GeoFeatures(), dxf.string(), TDXFImportOptions{});
        reader.Run(nullptr);
        TProject::Release(project);
        return true;
    });
}

double Ogr2ogrGpkg(const fs::path& dxf, const fs::path& out) {
    return tarvik_bench::SpawnPeak({"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", out.string(), dxf.string()});
}

void BM_DxfImport(benchmark::State& state, bool ours) {
    const fs::path dxf = Drawing();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = DrawingFolder() / (ours ? "out-ours" : "out-gpkg");
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        peak = ours ? ImportOurs(dxf, folder) : Ogr2ogrGpkg(dxf, folder / "peer.gpkg");
        if (peak < 0) state.SkipWithError("the import failed");
    }
    state.counters["peak_MiB"] = peak;
    state.counters["MB"] = double(fs::file_size(dxf)) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(dxf)));
}

BENCHMARK_CAPTURE(BM_DxfImport, ours, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_DxfImport, ogr2ogr_gpkg, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
