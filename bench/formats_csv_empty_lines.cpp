// A CSV import of two rows around a run of empty lines, the time growing with the file: the
// class's attributes-only import matching by Name (its stored settings, as its popup Import >
// CSV... and a schedule run them: the 1,000-row type scan, then every row, the empty ones
// matching nothing) of 20k, 80k and 320k empty lines, with LF and with CR LF line ends, beside
// the sqlite3 shell's ".import --csv" of the same file into a new table (a row for each empty
// line too), as a process, in the same run. The growth is the ratio of a size's time to the
// time of the size 4 times smaller (1 is proportional to the file); the project is made
// untimed, in a scratch folder (in memory where the system has it).
#include "ProjectBench.h"
#include "Spawn.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "project/ScheduledImports.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::MakeScratchFolder("csv-empty-lines");
    return dir;
}

// The file of two rows (A and B) around Lines empty lines.
fs::path File(int Lines, bool CRLF) {
    const fs::path file = Work() / ("empty-" + std::to_string(Lines) + (CRLF ? "-crlf" : "") + ".csv");
    if (fs::exists(file)) return file;
    const std::string end = CRLF ? "\r\n" : "\n";
    std::string text = "Name,Depth" + end + "A,1" + end;
    for (int i = 0; i < Lines; ++i) text += end;
    text += "B,2" + end;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// A project whose class Wells holds the points A and B, their names in its attribute table, and
// the attributes-only import of a file matching by Name.
struct TBenchProject {
    TScriptedUIServices UI;
    TProject* Project = nullptr;
    TGeoFeature* Wells = nullptr;
    TBenchProject() {
        SetUIServices(&UI);
        const fs::path folder = Work() / "project";
        fs::create_directories(folder);
        Project = new TProject;
        if (!Project->New((folder / "bench.map").string())) std::abort();
        Wells = Project->GeoFeatures()->New("Wells", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
        const fs::path points = Work() / "wells.csv";
        std::ofstream(points) << "X,Y,Name\n1,2,A\n3,4,B\n";
        TScheduledCSVImport& s = *Wells->ScheduledCSVImport();
        s.SetCSV(points.string());
        s.SetEncoding(TCSVEncoding::enUTF8);
        s.SetDataFormat(TImportDataFormat::idfTabular);
        s.SetXField("X");
        s.SetYField("Y");
        s.SelectedFields()->Add("Name");
        ImportFeatureCSV(*Wells);
        if (Wells->GetEntityCount(false) != 2) std::abort();
        s.SetDataFormat(TImportDataFormat::idfAttribsOnly);
        s.SetDoEmpty(false);
        s.SetDoMatch(true);
        s.SetMatchField("Name");
        s.SetMatchField2("Name");
        s.SelectedFields()->Add("Depth");
    }
    ~TBenchProject() {
        TProject::Release(Project);
        SetUIServices(nullptr);
    }
};

TBenchProject& Bench() {
    static TBenchProject bench;
    return bench;
}

// Our time of each size and line end, for the growth of the next size.
std::map<std::pair<int, bool>, double>& OurTimes() {
    static std::map<std::pair<int, bool>, double> times;
    return times;
}

void BM_EmptyLines(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const bool crlf = state.range(1) != 0;
    const fs::path file = File(lines, crlf);
    TBenchProject& bench = Bench();
    bench.Wells->ScheduledCSVImport()->SetCSV(file.string());
    // Rounds of both sides, one after the other; each side's median.
    constexpr int Rounds = 3;
    std::vector<double> ourTimes, peerTimes;
    const fs::path db = Work() / "peer.db";
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            const auto start = std::chrono::steady_clock::now();
            ImportFeatureCSV(*bench.Wells);
            ourTimes.push_back(since(start));
            fs::remove(db);
            const auto peerStart = std::chrono::steady_clock::now();
            // The shell warns of each short row; the warnings are not the work.
            if (tarvik_bench::Spawn({"/bin/sh", "-c",
                                     "sqlite3 '" + db.string() + "' '.import --csv " + file.string() + " t' 2>/dev/null"}) !=
                0) {
                state.SkipWithError("sqlite3 failed");
                return;
            }
            peerTimes.push_back(since(peerStart));
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double ours = median(ourTimes), peer = median(peerTimes);
    OurTimes()[{lines, crlf}] = ours;
    state.counters["ours_ms"] = ours;
    state.counters["sqlite3_ms"] = peer;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["ns_per_line"] = ours * 1e6 / lines;
    if (const auto smaller = OurTimes().find({lines / 4, crlf}); smaller != OurTimes().end() && smaller->second > 0)
        state.counters["growth_per_4x"] = ours / smaller->second;
}

BENCHMARK(BM_EmptyLines)
    ->ArgsProduct({{20000, 80000, 320000}, {0, 1}})
    ->ArgNames({"lines", "crlf"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
