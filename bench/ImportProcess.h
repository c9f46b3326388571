// Our import timed as a whole process, as the other program's is: the benchmark program starts
// itself again with "--import FILE FOLDER"; that process makes a new project in FOLDER, imports
// FILE into it, closes the project and ends. The time and peak memory are those of the process.
#pragma once

#include "Spawn.h"
#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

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
