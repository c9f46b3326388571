// Our import timed as a whole process, as the other program's is: the benchmark program starts
// itself again with "--import FILE FOLDER"; that process makes a new project in FOLDER, imports
// FILE into it as the program does, saves and closes the project and ends. The time and peak
// memory are those of the process.
#pragma once

#include "Spawn.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarvik_bench {

// Runs Import(project) on a new project "import.map" in Folder, the questions answered by the
// scripted services; the process's exit code.
template <class F>
int RunImportProcess(const std::filesystem::path& Folder, F&& Import) {
    tarvik::TScriptedUIServices ui;
    tarvik::SetUIServices(&ui);
    auto* project = new tarvik::TProject;
    project->New((Folder / "import.map").string());
    Import(*project);
    tarvik::TProject::Release(project);
    tarvik::SetUIServices(nullptr);
    return 0;
}

// Brings the spatial index of Project's database up to date, as the program's first drawing
// would: an import that left work to it is timed with that work.
inline void SyncProjectIndex(tarvik::TProject& Project) {
    tarvik::TMapDatabase* projectDb = Project.ProjectDB();
    auto* db = projectDb ? dynamic_cast<tarvik::TTarvikSQLite*>(projectDb->SQLConnection()) : nullptr;
    if (!db) return;
    db->RTreeFile();
    if (db->NeedsRSync) db->SyncRTree();
}

// This program started again to import File into a new project in Folder; the peak memory of
// the process in MiB, -1 when it failed.
inline double SpawnImportProcess(const std::filesystem::path& File, const std::filesystem::path& Folder) {
    static const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return SpawnPeak({self.string(), "--import", File.string(), Folder.string()});
}

// The folder the sides write their output into: on disk, as a user's project is (the data sets
// may sit in memory, under /dev/shm, where a disk sync costs nothing): TARVIK_BENCH_OUT_DIR, else
// a folder under /var/tmp.
inline std::filesystem::path OutputFolder() {
    if (const char* given = std::getenv("TARVIK_BENCH_OUT_DIR")) return std::filesystem::path(given);
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::is_directory("/var/tmp") ? "/var/tmp/" : "/tmp/") +
                              std::string("tarvik-bench-out-XXXXXX");
        const char* d = mkdtemp(pattern.data());
        return std::filesystem::path(d ? d : "/tmp");
    }();
    return folder;
}

// Two sides' whole-process runs of the same work, interleaved: round by round each side runs
// once, the side that starts a round alternating, so that a change of the machine's load
// reaches both alike. Each run gets a fresh output folder on disk first (OutputFolder), and the
// disk is synced before it (untimed), so that no side's run flushes what the other left
// unwritten; the folders are removed at the end. The counters: each side's median wall time in
// ms, the ratio ours/peer of the medians, each side's peak memory (its own, see SpawnPeak), the
// rounds, and the machine's load average when the runs began.
struct TSide {
    std::string Name;
    // Starts the side's process on the folder; its peak memory in MiB, -1 on failure.
    std::function<double(const std::filesystem::path& Folder)> Run;
};
inline void CompareInRounds(benchmark::State& State, int Rounds, const TSide& Ours, const TSide& Peer) {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    std::vector<double> times[2];
    double peaks[2] = {0, 0};
    const TSide* sides[2] = {&Ours, &Peer};
    for (auto _ : State) {
        for (int round = 0; round < Rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (round + turn) % 2;
                const std::filesystem::path folder = OutputFolder() / ("out-" + sides[side]->Name);
                std::filesystem::remove_all(folder);
                std::filesystem::create_directories(folder);
                ::sync();
                const auto start = std::chrono::steady_clock::now();
                const double peak = sides[side]->Run(folder);
                const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
                if (peak < 0) {
                    State.SkipWithError((sides[side]->Name + " failed").c_str());
                    return;
                }
                times[side].push_back(took.count());
                peaks[side] = std::max(peaks[side], peak);
            }
        }
    }
    // The folder made here goes (a later comparison makes it again); a folder given is kept.
    if (std::getenv("TARVIK_BENCH_OUT_DIR"))
        for (const TSide* side : sides) std::filesystem::remove_all(OutputFolder() / ("out-" + side->Name));
    else
        std::filesystem::remove_all(OutputFolder());
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double ours = median(times[0]), peer = median(times[1]);
    State.counters[Ours.Name + "_ms"] = ours;
    State.counters[Peer.Name + "_ms"] = peer;
    State.counters["ratio"] = peer > 0 ? ours / peer : 0;
    State.counters[Ours.Name + "_peak_MiB"] = peaks[0];
    State.counters[Peer.Name + "_peak_MiB"] = peaks[1];
    State.counters["rounds"] = Rounds;
    State.counters["load"] = load;
}

// The rounds of CompareInRounds: TARVIK_BENCH_ROUNDS, else Default.
inline int Rounds(int Default) {
    const char* s = std::getenv("TARVIK_BENCH_ROUNDS");
    return s && std::atoi(s) > 0 ? std::atoi(s) : Default;
}

// The benchmark program's main: "--import FILE FOLDER" runs Import(FILE, FOLDER) as the
// process SpawnImportProcess starts; anything else runs the benchmarks.
template <class F>
int ImportBenchMain(int argc, char** argv, F&& Import) {
    if (argc == 4 && std::string(argv[1]) == "--import") {
        try {
            return Import(std::filesystem::path(argv[2]), std::filesystem::path(argv[3]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace tarvik_bench
