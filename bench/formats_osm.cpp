// OpenStreetMap XML: the whole import of a large extract into a new project (nodes and ways
// parked, features classified, written and committed) beside GDAL's ogr2ogr writing the same
// file into SQLite with its OSM driver; and the bare read of the file (every element and
// attribute through the general streaming reader, and through the scanner the import reads
// extracts with) beside osmium cat. Each run is a process of its own, so that its peak memory
// (the "peak_MiB" counter) is its own too: the import must stay flat however large the file.
// Our import is timed as a whole process, as ogr2ogr's is: this program started again (with
// "--import FILE FOLDER") from its start to the committed project database and its exit.
//
// The extract (made once, untimed, under /dev/shm): a grid of nodes, residential roads of ten
// nodes, closed buildings, named shops and lake multipolygons split over two ways, about
// 500 MB; TARVIK_BENCH_OSM scales it (a fraction, e.g. 0.1), TARVIK_BENCH_OSM_DIR keeps it.
#include "ImportProcess.h"
#include "Spawn.h"
#include "formats/Osm.h"
#include "formats/OsmXml.h"
#include "formats/SAX_XML.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

const fs::path& ExtractFolder() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_OSM_DIR", "tarvik-bench-osm");
    return dir;
}

fs::path Extract() {
    const fs::path osm = ExtractFolder() / "extract.osm";
    if (fs::exists(osm)) return osm;
    const fs::path script = ExtractFolder() / "make.py";
    {
        std::ofstream out(script);
        out << "import sys\n"
               "blocks = int(sys.argv[2])\n"
               "w = open(sys.argv[1], 'w', buffering=1 << 20)\n"
               "w.write('<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<osm version=\"0.6\" generator=\"bench\">\\n')\n"
               "# nodes, then ways, then relations, each by id, as extracts are ordered\n"
               "for b in range(blocks):\n"
               "    nid = 1 + b * 100\n"
               "    for i in range(100):\n"
               "        lat = 40 + (b // 1000) * 0.01 + (i // 10) * 0.001\n"
               "        lon = 10 + (b % 1000) * 0.01 + (i % 10) * 0.001\n"
               "        tags = ''\n"
               "        if i == 55: tags = '<tag k=\"shop\" v=\"bakery\"/><tag k=\"name\" v=\"Bakery %d\"/>' % b\n"
               "        w.write(' <node id=\"%d\" version=\"1\" timestamp=\"2024-01-01T00:00:00Z\" lat=\"%.7f\" "
               "lon=\"%.7f\">%s</node>\\n' % (nid + i, lat, lon, tags))\n"
               "for b in range(blocks):\n"
               "    nid = 1 + b * 100\n"
               "    for r in range(10):\n"
               "        nds = ''.join('<nd ref=\"%d\"/>' % (nid + r * 10 + k) for k in range(10))\n"
               "        w.write(' <way id=\"%d\" version=\"1\">%s<tag k=\"highway\" v=\"residential\"/>"
               "<tag k=\"name\" v=\"Street %d\"/></way>\\n' % (nid + r, nds, b * 10 + r))\n"
               "    ring = [nid + 11, nid + 12, nid + 22, nid + 21, nid + 11]\n"
               "    w.write(' <way id=\"%d\">%s<tag k=\"building\" v=\"yes\"/></way>\\n' % (nid + 10, "
               "''.join('<nd ref=\"%d\"/>' % n for n in ring)))\n"
               "    w.write(' <way id=\"%d\"><nd ref=\"%d\"/><nd ref=\"%d\"/><nd ref=\"%d\"/></way>\\n' % (nid + 11, nid + 44, nid + 45, nid + 55))\n"
               "    w.write(' <way id=\"%d\"><nd ref=\"%d\"/><nd ref=\"%d\"/></way>\\n' % (nid + 12, nid + 55, nid + 44))\n"
               "for b in range(blocks):\n"
               "    nid = 1 + b * 100\n"
               "    w.write(' <relation id=\"%d\"><member type=\"way\" ref=\"%d\" role=\"outer\"/><member type=\"way\" "
               "ref=\"%d\" role=\"outer\"/><tag k=\"type\" v=\"multipolygon\"/><tag k=\"natural\" v=\"water\"/></relation>\\n'"
               " % (nid, nid + 11, nid + 12))\n"
               "w.write('</osm>\\n')\n";
    }
    // about 12 kB a block
    const int blocks = static_cast<int>(tarvik_bench::EnvScale("TARVIK_BENCH_OSM") * 40000);
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + osm.string() + "' " + std::to_string(blocks);
    if (std::system(cmd.c_str()) != 0) std::abort();
    return osm;
}

// The import of a new project, in the process "--import" starts.
int ImportProcess(const fs::path& osm, const fs::path& folder) {
    return tarvik_bench::RunImportProcess(folder, [&](TProject& project) { ImportOSM(&project, osm.string()); });
}

double ImportOurs(const fs::path& osm, const fs::path& folder) { return tarvik_bench::SpawnImportProcess(osm, folder); }

double ReadOurs(const fs::path& osm) {
    return tarvik_bench::ForkPeak([&] {
        size_t seen = 0;
        TSAXXMLReader reader;
        reader.OnStartElement = [&](TSAXReader&, const std::string&, const std::string& local, const std::string&,
                                    const TSAXAttributes* atts) {
            seen += local.size();
            for (int i = 0; atts && i < atts->GetLength(); ++i) seen += atts->GetValue(i).size();
        };
        TFileStream in(osm.string(), fmOpenRead | fmShareDenyNone);
        reader.ParseStream(in);
        return seen > 0;
    });
}

double ScanOurs(const fs::path& osm) {
    return tarvik_bench::ForkPeak([&] {
        size_t seen = 0;
        TOsmXmlScanner scanner;
        scanner.OnStartElement = [&](std::string_view local, const TOsmAttributes& atts) {
            seen += local.size();
            for (int i = 0; i < atts.Count(); ++i) seen += atts.Value(i).size();
        };
        TFileStream in(osm.string(), fmOpenRead | fmShareDenyNone);
        scanner.Scan(in);
        return seen > 0;
    });
}

enum TSide { sdOurs, sdOgr2ogr, sdReadOurs, sdOsmiumCat, sdScanOurs };

void BM_Osm(benchmark::State& state, TSide side) {
    const fs::path osm = Extract();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = ExtractFolder() / ("out-" + std::to_string(int(side)));
        fs::remove_all(folder);
        fs::create_directories(folder);
        state.ResumeTiming();
        switch (side) {
        case sdOurs: peak = ImportOurs(osm, folder); break;
        case sdOgr2ogr:
            peak = tarvik_bench::SpawnPeak({"/usr/bin/ogr2ogr", "-q", "-f", "SQLite", (folder / "peer.sqlite").string(), osm.string()});
            break;
        case sdReadOurs: peak = ReadOurs(osm); break;
        case sdScanOurs: peak = ScanOurs(osm); break;
        case sdOsmiumCat:
            peak = tarvik_bench::SpawnPeak({"/usr/bin/osmium", "cat", "-o", (folder / "out.opl").string(), "-f", "opl", osm.string()});
            break;
        }
        if (peak < 0) state.SkipWithError("the run failed");
    }
    state.counters["peak_MiB"] = peak;
    state.counters["MB"] = double(fs::file_size(osm)) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(osm)));
}

BENCHMARK_CAPTURE(BM_Osm, import_ours, sdOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Osm, import_ogr2ogr_sqlite, sdOgr2ogr)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Osm, read_ours, sdReadOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Osm, scan_ours, sdScanOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Osm, read_osmium_cat, sdOsmiumCat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) { return tarvik_bench::ImportBenchMain(argc, argv, tarvik::ImportProcess); }
