// The whole import of a large DXF drawing into a new project (the project made, the file read,
// its layer groups, classes and entities written and committed), beside GDAL's ogr2ogr writing
// the same file into a new GeoPackage in the same run. Each run is a process of its own, so
// that its peak memory (the "peak_MiB" counter) is its own too.
//
// The drawing (made once, untimed, by Debian's python3-ezdxf under /dev/shm): lines,
// polylines with bulges, circles, arcs and texts on 20 layers in 8 colours, about 100 MB;
// TARVIK_BENCH_DXF scales it (a fraction, e.g. 0.1), TARVIK_BENCH_DXF_DIR keeps it between runs.
//
// Blocks, in drawings ezdxf makes too:
// - inserted_vs_plain: a block of 100 such entities inserted 1,000 times, beside the same
//   drawing with every insert exploded by ezdxf into plain entities; "ratio" is the time of the
//   first over the second (an inserted entity costs what a plain one does: about 1, less as
//   the inserting drawing is far shorter to read).
// - blocks_growth: 2,000 and 4,000 blocks of a line and a circle, each inserted once; "ratio"
//   is the time of the second over the first (about 2 when the import is linear in the
//   blocks), beside ogr2ogr's on the same two files ("peer_ratio").
// - blocks_files: what 1,000 such blocks leave, the project database and its features index
//   ("db_MB", "f2d_MB"), beside the GeoPackage ogr2ogr writes ("peer_MB").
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

// ---- blocks ----

// Runs ezdxf's Script with Arguments after the output file, unless File is there already.
fs::path MadeByEzdxf(const std::string& File, const std::string& Script, const std::string& Arguments) {
    const fs::path dxf = DrawingFolder() / File;
    if (fs::exists(dxf)) return dxf;
    const fs::path script = DrawingFolder() / (File + ".py");
    std::ofstream(script) << Script;
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + dxf.string() + "' " + Arguments;
    if (std::system(cmd.c_str()) != 0) std::abort();
    return dxf;
}

// One block of the main drawing's kinds of entity, inserted Inserts times on a grid; exploded,
// every insert is replaced by the plain entities ezdxf makes of it.
fs::path InsertingDrawing(int Inserts, bool Exploded) {
    return MadeByEzdxf(std::string(Exploded ? "exploded-" : "inserting-") + std::to_string(Inserts) + ".dxf",
                       "import sys, ezdxf\n"
                       "n, explode = int(sys.argv[2]), sys.argv[3] == '1'\n"
                       "doc = ezdxf.new('R2000')\n"
                       "b = doc.blocks.new('SYMBOL')\n"
                       "for i in range(100):\n"
                       "    x, y = (i % 10) * 10.0, (i // 10) * 10.0\n"
                       "    a = {'layer': 'L%d' % (i % 20), 'color': 1 + i % 8}\n"
                       "    k = i % 5\n"
                       "    if k == 0: b.add_line((x, y), (x + 5, y + 3), dxfattribs=a)\n"
                       "    elif k == 1: b.add_lwpolyline([(x, y, 0, 0, 0.3), (x + 4, y, 0, 0, 0), (x + 4, y + 4, 0, 0, 0),"
                       " (x + 1, y + 5, 0, 0, 0), (x, y + 2, 0, 0, 0)], format='xyseb', dxfattribs=a)\n"
                       "    elif k == 2: b.add_circle((x, y), 2.5, dxfattribs=a)\n"
                       "    elif k == 3: b.add_arc((x, y), 3, 10, 200, dxfattribs=a)\n"
                       "    else: b.add_text('T%d' % i, dxfattribs=dict(a, insert=(x, y), height=1.5))\n"
                       "msp = doc.modelspace()\n"
                       "for j in range(n):\n"
                       "    r = msp.add_blockref('SYMBOL', ((j % 40) * 200.0, (j // 40) * 200.0), dxfattribs={'rotation': j % 90})\n"
                       "    if explode: r.explode()\n"
                       "doc.saveas(sys.argv[1])\n",
                       std::to_string(Inserts) + (Exploded ? " 1" : " 0"));
}

// Count blocks of a line and a circle, each inserted once.
fs::path BlocksDrawing(int Count) {
    return MadeByEzdxf("blocks-" + std::to_string(Count) + ".dxf",
                       "import sys, ezdxf\n"
                       "n = int(sys.argv[2])\n"
                       "doc = ezdxf.new('R2000')\n"
                       "msp = doc.modelspace()\n"
                       "for i in range(n):\n"
                       "    b = doc.blocks.new('B%d' % i)\n"
                       "    b.add_line((0, 0), (1, 1), dxfattribs={'layer': 'A'})\n"
                       "    b.add_circle((0, 0), 0.5, dxfattribs={'layer': 'A'})\n"
                       "    msp.add_blockref('B%d' % i, ((i % 100) * 3.0, (i // 100) * 3.0), dxfattribs={'layer': 'A'})\n"
                       "doc.saveas(sys.argv[1])\n",
                       std::to_string(Count));
}

// A fresh output folder of the given name.
fs::path OutFolder(const std::string& Name) {
    const fs::path folder = DrawingFolder() / Name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

double ImportSeconds(const fs::path& Dxf, const std::string& Folder) {
    const fs::path folder = OutFolder(Folder);
    return tarvik_bench::Seconds([&] { return ImportOurs(Dxf, folder); });
}

double Ogr2ogrSeconds(const fs::path& Dxf, const std::string& Folder) {
    const fs::path folder = OutFolder(Folder);
    return tarvik_bench::Seconds([&] { return Ogr2ogrGpkg(Dxf, folder / "peer.gpkg"); });
}

double MegabytesOf(const fs::path& Folder, const std::string& Extension) {
    double bytes = 0;
    for (const auto& entry : fs::directory_iterator(Folder))
        if (entry.path().extension() == Extension) bytes += double(entry.file_size());
    return bytes / 1e6;
}

void BM_DxfInsertedVsPlain(benchmark::State& state) {
    const fs::path inserting = InsertingDrawing(1000, false), plain = InsertingDrawing(1000, true);
    double inserted = 0, exploded = 0;
    for (auto _ : state) {
        inserted = ImportSeconds(inserting, "out-inserting");
        exploded = ImportSeconds(plain, "out-exploded");
        if (inserted < 0 || exploded < 0) state.SkipWithError("the import failed");
    }
    state.counters["inserted_s"] = inserted;
    state.counters["plain_s"] = exploded;
    state.counters["ratio"] = inserted / exploded;
    state.counters["entities"] = 100000;
}

void BM_DxfBlocksGrowth(benchmark::State& state) {
    const fs::path small = BlocksDrawing(2000), large = BlocksDrawing(4000);
    double ours[2] = {0, 0}, peer[2] = {0, 0};
    for (auto _ : state) {
        ours[0] = ImportSeconds(small, "out-blocks-small");
        ours[1] = ImportSeconds(large, "out-blocks-large");
        peer[0] = Ogr2ogrSeconds(small, "out-blocks-small-peer");
        peer[1] = Ogr2ogrSeconds(large, "out-blocks-large-peer");
        if (ours[0] < 0 || ours[1] < 0 || peer[0] < 0 || peer[1] < 0) state.SkipWithError("an import failed");
    }
    state.counters["s_2000"] = ours[0];
    state.counters["s_4000"] = ours[1];
    state.counters["ratio"] = ours[1] / ours[0];
    state.counters["peer_s_4000"] = peer[1];
    state.counters["peer_ratio"] = peer[1] / peer[0];
}

void BM_DxfBlocksFiles(benchmark::State& state) {
    const fs::path dxf = BlocksDrawing(1000);
    double db = 0, f2d = 0, gpkg = 0;
    for (auto _ : state) {
        const fs::path folder = OutFolder("out-blocks-files"), peerFolder = OutFolder("out-blocks-files-peer");
        if (ImportOurs(dxf, folder) < 0 || Ogr2ogrGpkg(dxf, peerFolder / "peer.gpkg") < 0)
            state.SkipWithError("an import failed");
        db = MegabytesOf(folder, ".db");
        f2d = MegabytesOf(folder, ".f2d");
        gpkg = MegabytesOf(peerFolder, ".gpkg");
    }
    state.counters["db_MB"] = db;
    state.counters["f2d_MB"] = f2d;
    state.counters["peer_MB"] = gpkg;
}

BENCHMARK(BM_DxfInsertedVsPlain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DxfBlocksGrowth)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DxfBlocksFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
