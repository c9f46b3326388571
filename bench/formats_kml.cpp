// The import of a 200 MB KML file into a new project (read through the SAX reader, placemarks
// written as entities of nested classes), beside GDAL's ogr2ogr writing the same file into a new
// SQLite database and into a new GeoPackage; and the bare read (the SAX reader with handlers that
// do nothing) beside xmllint --stream --noout, in the same run. Each run is a process of its own,
// so that its peak memory ("peak_MiB") is its own too; the rate is "bytes_per_second".
//
// The file (folders of placemarks: points, lines and polygons with names, descriptions and
// extended data) is made once, untimed. TARVIK_BENCH_KML scales its size (a fraction, e.g.
// 0.1); TARVIK_BENCH_KML_DIR names a folder that keeps it.
//
// Depth: a KMZ of 20,000 polygon placemarks inside elements nested 240 deep (unnamed folders,
// which open no class), against the same placemarks at the top of the document; an element
// costs the same at any depth, so the two take about as long (the ratio of their times). The
// same placemarks inside 200,000 nested elements are refused at the depth bound.
//
// folders_growth: documents of 4,000 and 8,000 named folders, each holding a named sub-folder
// with a placemark (a class each, the parent a group, each class with the attribute table of
// its own that the project database gives every class: 8,001 and 16,001 classes). Beside each
// import the sqlite3 shell makes the same tables (names and columns read from the import's
// database) in a new database of the same page size and page cache, in one transaction
// ("sqlite_s_"): SQLite's own work for a table grows with the tables the schema holds (on every
// schema change it walks them all and reads the whole schema table), and that part of the
// import stays. The import's time less that is the program's own share ("own_s_"), whose
// "own_ratio" from 4,000 to 8,000 folders is about 2 when what the program does for a class is
// the same whatever the classes it holds; the same in processor time ("own_cpu_ratio"). The
// share also holds what SQLite's walk over its tables costs more inside the program's process
// than inside the shell, were its records spread among the program's objects: SQLite has a
// heap of its own for them (data/SQLiteHeap.h), and "common_heap" runs the same imports with
// SQLite taking all its memory from the common heap (started before the first connection), for
// the gain of that heap (run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true to compare the two in the same run).
// (ogr2ogr makes a layer of each folder too, and took more than six minutes for 2,000.)
//
// folders_files: what 1,000 such folders leave once the project is saved: the index file
// ("f2d_MB", at most a 64 KB page for each of the 1,000 classes that hold a placemark), the
// project database ("db_MB") and the project file ("map_KB"); and the import's peak memory.
#include "features/GeoFeatures.h"
#include "formats/KML.h"
#include "formats/SAX_XML.h"
#include "Spawn.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_KML_DIR", "tarvik-bench-kml");
    return dir;
}

// About 200 MB at full scale.
fs::path KMLFile() {
    const double scale = tarvik_bench::EnvScale("TARVIK_BENCH_KML");
    const int64_t placemarks = int64_t(560000 * scale);
    const fs::path kml = Work() / ("placemarks-" + std::to_string(placemarks) + ".kml");
    if (fs::exists(kml)) return kml;
    std::ofstream out(kml);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
           "<name>bench</name>\n";
    char buf[160];
    for (int64_t i = 0; i < placemarks; ++i) {
        if (i % 10000 == 0) out << (i ? "</Folder>\n" : "") << "<Folder><name>folder " << i / 10000 << "</name>\n";
        const double x = double(i % 3600) / 10.0 - 180, y = double(i / 3600 % 1700) / 10.0 - 85;
        out << "<Placemark><name>place " << i << "</name><description>a placemark of the benchmark, number " << i
            << "</description>\n<ExtendedData><Data name=\"pop\"><value>" << i % 100000
            << "</value></Data><Data name=\"kind\"><value>kind " << i % 7 << "</value></Data></ExtendedData>\n";
        switch (i % 3) {
            case 0:
                std::snprintf(buf, sizeof buf, "<Point><coordinates>%.6f,%.6f,0</coordinates></Point>", x, y);
                out << buf;
                break;
            case 1:
                out << "<LineString><coordinates>";
                for (int v = 0; v < 6; ++v) {
                    std::snprintf(buf, sizeof buf, "%.6f,%.6f,0 ", x + v * 0.01, y + (v % 2) * 0.01);
                    out << buf;
                }
                out << "</coordinates></LineString>";
                break;
            default:
                out << "<Polygon><outerBoundaryIs><LinearRing><coordinates>";
                for (int v = 0; v <= 8; ++v) {
                    const double a = 6.283185307 * (v % 8) / 8;
                    std::snprintf(buf, sizeof buf, "%.6f,%.6f,0 ", x + 0.03 * std::cos(a), y + 0.03 * std::sin(a));
                    out << buf;
                }
                out << "</coordinates></LinearRing></outerBoundaryIs></Polygon>";
                break;
        }
        out << "</Placemark>\n";
    }
    out << (placemarks ? "</Folder>\n" : "") << "</Document>\n</kml>\n";
    return kml;
}

// The import in a child process of its own. Without OwnHeap, SQLite is started before the
// project's first connection, so that it takes all its memory from the common heap (as when
// another library started it first).
double ImportOurs(const fs::path& Kml, const fs::path& Folder, bool Save = false, bool OwnHeap = true) {
    return tarvik_bench::ForkPeak([&] {
        if (!OwnHeap) sqlite3_initialize();
        TScriptedUIServices ui;
        SetUIServices(&ui);
        auto* project = new TProject;
        project->New((Folder / "import.map").string());
        project->SetProjection(project->WGS84());
        const bool imported = ImportKML(*project->GeoFeatures(), Kml.string(), nullptr);
        const bool saved = !Save || project->Save();
        TProject::Release(project);
        return imported && saved;
    });
}

// Every event reaches the reader's own empty handlers: the cost of the parse and of the events.
double ReadOurs(const fs::path& Kml) {
    return tarvik_bench::ForkPeak([&] {
        TSAXXMLReader reader;
        TFileStream in(Kml.string(), fmOpenRead | fmShareDenyNone);
        reader.ParseStream(in);
        return true;
    });
}

// The folder a run writes into, emptied.
fs::path EmptyOutputFolder() {
    const fs::path folder = Work() / "out";
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

enum TReader { Ours, Ogr2ogrSQLite, Ogr2ogrGpkg, ReadNoOp, XmlLint };

void BM_KML(benchmark::State& state, TReader Reader) {
    const fs::path kml = KMLFile();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = EmptyOutputFolder();
        state.ResumeTiming();
        switch (Reader) {
            case Ours: peak = ImportOurs(kml, folder); break;
            case Ogr2ogrSQLite:
                peak = tarvik_bench::SpawnPeak(
                    {"/usr/bin/ogr2ogr", "-q", "-f", "SQLite", (folder / "peer.sqlite").string(), kml.string()});
                break;
            case Ogr2ogrGpkg:
                peak = tarvik_bench::SpawnPeak(
                    {"/usr/bin/ogr2ogr", "-q", "-f", "GPKG", (folder / "peer.gpkg").string(), kml.string()});
                break;
            case ReadNoOp: peak = ReadOurs(kml); break;
            case XmlLint:
                peak = tarvik_bench::SpawnPeak({"/usr/bin/xmllint", "--stream", "--noout", kml.string()});
                break;
        }
        if (peak < 0) state.SkipWithError("the import failed");
    }
    state.counters["peak_MiB"] = peak;
    state.counters["file_MiB"] = double(fs::file_size(kml)) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(kml)));
}

BENCHMARK_CAPTURE(BM_KML, ours, Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_KML, ogr2ogr_sqlite, Ogr2ogrSQLite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_KML, ogr2ogr_gpkg, Ogr2ogrGpkg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_KML, read_ours_noop, ReadNoOp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_KML, read_xmllint_stream, XmlLint)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Placemarks polygons inside Depth nested unnamed folders, as "doc.kml" of a KMZ archive.
fs::path DeepKMZ(int Placemarks, int Depth) {
    const fs::path kmz = Work() / ("deep-" + std::to_string(Placemarks) + "-" + std::to_string(Depth) + ".kmz");
    if (fs::exists(kmz)) return kmz;
    std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
    for (int i = 0; i < Depth; ++i) kml += "<Folder>\n";
    for (int i = 0; i < Placemarks; ++i)
        kml += "<Placemark><name>p</name><Polygon><outerBoundaryIs><LinearRing><coordinates>10,59 10.1,59 10.1,59.1 "
               "10,59</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>\n";
    for (int i = 0; i < Depth; ++i) kml += "</Folder>\n";
    kml += "</Document>\n</kml>\n";
    int error = 0;
    zip_t* archive = zip_open(kmz.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_source_t* source = archive ? zip_source_buffer(archive, kml.data(), kml.size(), 0) : nullptr;
    if (!source || zip_file_add(archive, "doc.kml", source, ZIP_FL_OVERWRITE) < 0 || zip_close(archive) < 0) {
        if (source) zip_source_free(source);
        if (archive) zip_discard(archive);
        return fs::path();
    }
    return kmz;
}

void BM_KMLDepth(benchmark::State& state) {
    const int placemarks = 20000, depth = int(state.range(0));
    const fs::path kmz = DeepKMZ(placemarks, depth);
    if (kmz.empty()) {
        state.SkipWithError("the archive was not written");
        return;
    }
    bool imported = false;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = EmptyOutputFolder();
        state.ResumeTiming();
        // A refused file is no import (the child's peak is then -1).
        imported = ImportOurs(kmz, folder) >= 0;
    }
    state.counters["depth"] = depth;
    state.counters["imported"] = imported;
    state.counters["kmz_KiB"] = double(fs::file_size(kmz)) / 1024;
}

BENCHMARK(BM_KMLDepth)->Arg(0)->Arg(240)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Count named folders, each with a named sub-folder holding one placemark.
fs::path FoldersFile(int Count) {
    const fs::path kml = Work() / ("folders-" + std::to_string(Count) + ".kml");
    if (fs::exists(kml)) return kml;
    std::ofstream out(kml);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
    for (int i = 0; i < Count; ++i)
        out << "<Folder><name>folder " << i << "</name><Folder><name>inner</name><Placemark><name>p" << i
            << "</name><Point><coordinates>" << double(i % 360) - 180 << "," << double(i / 360 % 170) - 85
            << ",0</coordinates></Point></Placemark></Folder></Folder>\n";
    out << "</Document>\n</kml>\n";
    return kml;
}

// The statements that make the tables an import made, each as the import made it (the same
// name and columns), read from the import's database; the script that runs them in one
// transaction in a database of the same page size and page cache (the program opens the project
// database with a cache of 4,000 pages), empty when they could not be read.
fs::path TablesScript(const fs::path& ImportDb) {
    const fs::path script = Work() / "out" / "peer.sql";
    std::ofstream(script) << "";
    const std::string list = "/usr/bin/sqlite3 '" + ImportDb.string() +
                             "' \"SELECT 'PRAGMA page_size=' || page_size || '; PRAGMA cache_size=4000; BEGIN;' "
                             "FROM pragma_page_size; "
                             "SELECT sql || ';' FROM sqlite_master WHERE type='table' AND name IN "
                             "(SELECT AttributeTable FROM m_classes WHERE ParentClassId > 0)\" >> '" +
                             script.string() + "'";
    if (std::system(list.c_str()) != 0) return fs::path();
    std::ofstream(script, std::ios::app) << "COMMIT;\n";
    return script;
}

// The sqlite3 shell running Script on a new database: its seconds, -1 when it failed.
double SQLiteTables(const fs::path& Script) {
    const fs::path db = Work() / "out" / "peer.db";
    fs::remove(db);
    if (Script.empty()) return -1;
    return tarvik_bench::Seconds(
        [&] { return tarvik_bench::SpawnPeak({"/usr/bin/sqlite3", db.string(), ".read " + Script.string()}); });
}

// The processor time of the children waited for so far, in seconds: on a loaded machine a
// steadier measure of a run's own work than the time it took.
double ChildrenCPUSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_KMLFoldersGrowth(benchmark::State& state, bool OwnHeap) {
    const int counts[2] = {4000, 8000};
    const fs::path files[2] = {FoldersFile(counts[0]), FoldersFile(counts[1])};
    double ours[2] = {0, 0}, peer[2] = {0, 0}, peak[2] = {0, 0};
    double oursCPU[2] = {0, 0}, peerCPU[2] = {0, 0};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const fs::path folder = EmptyOutputFolder();
            double cpu = ChildrenCPUSeconds();
            ours[i] = tarvik_bench::Seconds([&] { return peak[i] = ImportOurs(files[i], folder, false, OwnHeap); });
            oursCPU[i] = ChildrenCPUSeconds() - cpu;
            // The same tables: a class for each folder, each sub-folder and the group.
            const fs::path script = TablesScript(folder / "import.db");
            cpu = ChildrenCPUSeconds();
            peer[i] = SQLiteTables(script);
            peerCPU[i] = ChildrenCPUSeconds() - cpu;
            if (ours[i] < 0 || peer[i] < 0) state.SkipWithError("an import failed");
        }
    }
    state.counters["s_4000"] = ours[0];
    state.counters["s_8000"] = ours[1];
    state.counters["ratio"] = ours[1] / ours[0];
    state.counters["sqlite_s_4000"] = peer[0];
    state.counters["sqlite_s_8000"] = peer[1];
    state.counters["sqlite_ratio"] = peer[1] / peer[0];
    state.counters["own_s_4000"] = ours[0] - peer[0];
    state.counters["own_s_8000"] = ours[1] - peer[1];
    state.counters["own_ratio"] = (ours[1] - peer[1]) / (ours[0] - peer[0]);
    // The same in processor time (user and system).
    state.counters["cpu_s_4000"] = oursCPU[0];
    state.counters["cpu_s_8000"] = oursCPU[1];
    state.counters["sqlite_cpu_s_4000"] = peerCPU[0];
    state.counters["sqlite_cpu_s_8000"] = peerCPU[1];
    state.counters["own_cpu_ratio"] = (oursCPU[1] - peerCPU[1]) / (oursCPU[0] - peerCPU[0]);
    state.counters["peak_MiB_4000"] = peak[0];
    state.counters["peak_MiB_8000"] = peak[1];
}

BENCHMARK_CAPTURE(BM_KMLFoldersGrowth, own_heap, true)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_KMLFoldersGrowth, common_heap, false)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The bytes of the files of Folder with that extension.
double BytesOf(const fs::path& Folder, const std::string& Extension) {
    double bytes = 0;
    for (const auto& entry : fs::directory_iterator(Folder))
        if (entry.path().extension() == Extension) bytes += double(entry.file_size());
    return bytes;
}

void BM_KMLFoldersFiles(benchmark::State& state) {
    const int count = 1000;
    const fs::path kml = FoldersFile(count);
    double f2d = 0, db = 0, map = 0, peak = 0;
    for (auto _ : state) {
        const fs::path folder = EmptyOutputFolder();
        peak = ImportOurs(kml, folder, true);
        if (peak < 0) state.SkipWithError("the import failed");
        f2d = BytesOf(folder, ".f2d");
        db = BytesOf(folder, ".db");
        map = BytesOf(folder, ".map");
    }
    state.counters["folders"] = count;
    state.counters["f2d_MB"] = f2d / 1e6;
    state.counters["f2d_pages_per_placemark_class"] = f2d / 65536 / count;
    state.counters["db_MB"] = db / 1e6;
    state.counters["db_KB_per_class"] = db / 1e3 / (2 * count + 1);
    state.counters["map_KB"] = map / 1e3;
    state.counters["map_KB_per_class"] = map / 1e3 / (2 * count + 1);
    state.counters["peak_MiB"] = peak;
}

BENCHMARK(BM_KMLFoldersFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
