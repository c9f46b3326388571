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
// folders_growth: documents of 2,000 and 4,000 named folders, each holding a named sub-folder
// with a placemark (a class each, the parent a group, each class with the attribute table of
// its own that the project database gives every class): "ratio" is the time of the second
// import over the first (about 2 when the import is linear in the folders). Beside it the
// sqlite3 shell makes as many tables in a new database, in one transaction ("peer_ratio"): what
// SQLite's own work for a table grows with the tables the schema holds. (ogr2ogr makes a layer
// of each folder too, and took more than six minutes for the smaller document.)
#include "features/GeoFeatures.h"
#include "formats/KML.h"
#include "formats/SAX_XML.h"
#include "Spawn.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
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

double ImportOurs(const fs::path& Kml, const fs::path& Folder) {
    return tarvik_bench::ForkPeak([&] {
        TScriptedUIServices ui;
        SetUIServices(&ui);
        auto* project = new TProject;
        project->New((Folder / "import.map").string());
        project->SetProjection(project->WGS84());
        const bool imported = ImportKML(*project->GeoFeatures(), Kml.string(), nullptr);
        TProject::Release(project);
        return imported;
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

// The sqlite3 shell making Count tables in a new database in one transaction.
double SQLiteTables(int Count) {
    const fs::path db = Work() / "out" / "peer.db", script = Work() / "out" / "peer.sql";
    {
        std::ofstream out(script);
        out << "BEGIN;\n";
        for (int i = 0; i < Count; ++i) out << "CREATE TABLE \"f_folder_" << i << "\" (\"FeatureId\" INTEGER PRIMARY KEY);\n";
        out << "COMMIT;\n";
    }
    return tarvik_bench::SpawnPeak({"/usr/bin/sqlite3", db.string(), ".read " + script.string()});
}

void BM_KMLFoldersGrowth(benchmark::State& state) {
    const int counts[2] = {2000, 4000};
    const fs::path files[2] = {FoldersFile(counts[0]), FoldersFile(counts[1])};
    double ours[2] = {0, 0}, peer[2] = {0, 0};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const fs::path folder = EmptyOutputFolder();
            ours[i] = tarvik_bench::Seconds([&] { return ImportOurs(files[i], folder); });
            peer[i] = tarvik_bench::Seconds([&] { return SQLiteTables(2 * counts[i]); });
            if (ours[i] < 0 || peer[i] < 0) state.SkipWithError("an import failed");
        }
    }
    state.counters["s_2000"] = ours[0];
    state.counters["s_4000"] = ours[1];
    state.counters["ratio"] = ours[1] / ours[0];
    state.counters["peer_s_4000"] = peer[1];
    state.counters["peer_ratio"] = peer[1] / peer[0];
}

BENCHMARK(BM_KMLFoldersGrowth)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
