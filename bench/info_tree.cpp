// The information result tree of a selection of 1, 1,000 and 20,000 features, beside the
// sqlite3 shell running the same statements with the keys written into them as lists.
// - Data: a new project (in a temporary folder, removed at the end) with a feature class
//   "Pipes", component class "Valve" and action class "Inspection"; a valve on every 10th
//   feature id, an inspection on every 20th and a photograph on every 50th, ids 1..20,000.
// - BM_InfoTree/N: TInfoTree::Update on a selection of the first N ids (gathering the keys,
//   the probes of the top item and the expansion of it). Counters: "statements" run per update
//   and "longest" statement text in bytes.
// - BM_ShellStatements/N: the peer. The statements one update ran, with each bound key array
//   written out as an "IN (1, 2, ...)" list, run by the sqlite3 shell (".timer on"); the sum of
//   its reported real times.
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "info/InfoTree.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr int cFeatures = 20000;

struct TTraced {
    std::vector<std::string> Statements;  // with bound values written in
    size_t Longest = 0;
    static int Trace(unsigned, void* context, void* statement, void* text) {
        const char* sql = static_cast<const char*>(text);
        if (!sql || std::strncmp(sql, "--", 2) == 0 || std::strncmp(sql, "PRAGMA", 6) == 0) return 0;
        auto* self = static_cast<TTraced*>(context);
        self->Longest = std::max(self->Longest, std::strlen(sql));
        if (char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
            self->Statements.emplace_back(expanded);
            sqlite3_free(expanded);
        }
        return 0;
    }
};

struct TInfoBenchMap {
    TMemorySettingsStore Store;
    std::string StateName = "TarvikState-bench-info-" + std::to_string(::getpid());
    std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("tarvik-bench-info-" + std::to_string(::getpid()));
    TProject* Project = nullptr;
    TGeoFeature* Pipes = nullptr;

    TInfoBenchMap() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        std::filesystem::create_directories(Dir);
        Project = new TProject;
        if (!Project->New((Dir / "info.map").string())) throw std::runtime_error("no bench project");
        Pipes = Project->GeoFeatures()->New("Pipes", {TFeatureType5::ft5Lines}, nullptr);
        TTarvikSQLite* db = Pipes->ProjectDatabase();
        const int32_t valve = db->RootComponentClass->CreateSubClass("Valve")->ClassId;
        const int32_t inspection = db->RootActionClass->CreateSubClass("Inspection")->ClassId;
        const std::string ids = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(cFeatures) + ") ";
        db->Execute(ids +
                    "INSERT INTO components (ComponentId, FeatureId, ParentComponentId, ComponentClassId) "
                    "SELECT 100000000 + i, i, 0, " +
                    std::to_string(valve) + " FROM n WHERE i % 10 = 0");
        db->Execute(ids +
                    "INSERT INTO actions (ActionId, FeatureId, ComponentId, ParentActionId, ActionClassId) "
                    "SELECT 200000000 + i, i, 0, 0, " +
                    std::to_string(inspection) + " FROM n WHERE i % 20 = 0");
        db->Execute(ids +
                    "INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) "
                    "SELECT i, 0, 0, 300000000 + i FROM n WHERE i % 50 = 0");
    }
    ~TInfoBenchMap() {
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }
    std::string DbFile() const { return (Dir / "info.db").string(); }
    void Select(TSelections& selections, int count) {
        selections.Clear();
        for (int id = 1; id <= count; ++id) selections.Entities().Add(Pipes, id);
    }
};

TInfoBenchMap& BenchMap() {
    static TInfoBenchMap map;
    return map;
}

// The statements of one update for a selection of count ids.
TTraced TraceUpdate(int count) {
    TInfoBenchMap& map = BenchMap();
    TSelections selections(map.Project);
    map.Select(selections, count);
    TInfoTree tree;
    tree.Update(&selections);  // reads the table descriptions once
    TTraced traced;
    sqlite3* handle = map.Pipes->ProjectDatabase()->ConnectionH;
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &TTraced::Trace, &traced);
    tree.Update(&selections);
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return traced;
}

void BM_InfoTree(benchmark::State& state) {
    TInfoBenchMap& map = BenchMap();
    const int count = static_cast<int>(state.range(0));
    TSelections selections(map.Project);
    map.Select(selections, count);
    TInfoTree tree;
    for (auto _ : state) tree.Update(&selections);
    const TTraced traced = TraceUpdate(count);
    state.counters["statements"] = static_cast<double>(traced.Statements.size());
    state.counters["longest"] = static_cast<double>(traced.Longest);
}
BENCHMARK(BM_InfoTree)->Arg(1)->Arg(1000)->Arg(cFeatures)->Unit(benchmark::kMillisecond);

// The statement with each bound key array written as a list: "IN (1,2,3)".
std::string SplicedKeys(std::string sql) {
    static const std::string head = "IN (SELECT value FROM json_each('[", tail = "]'))";
    for (size_t at = sql.find(head); at != std::string::npos; at = sql.find(head, at)) {
        const size_t end = sql.find(tail, at + head.size());
        if (end == std::string::npos) break;
        sql.replace(at, end + tail.size() - at, "IN (" + sql.substr(at + head.size(), end - at - head.size()) + ")");
    }
    return sql;
}

// The shell's real time for the statements, keys written into them; -1 without the shell.
double ShellSeconds(const std::vector<std::string>& statements) {
    const std::string script = (BenchMap().Dir / "peer.sql").string();
    {
        std::ofstream out(script);
        out << ".timer on\n";
        for (const std::string& s : statements) out << SplicedKeys(s) << ";\n";
    }
    const std::string command = "sqlite3 '" + BenchMap().DbFile() + "' < '" + script + "' 2>&1";
    double total = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            double real = 0;
            if (std::sscanf(line, "Run Time: real %lf", &real) == 1) total = (total < 0 ? 0 : total) + real;
        }
        pclose(pipe);
    }
    return total;
}

void BM_ShellStatements(benchmark::State& state) {
    const TTraced traced = TraceUpdate(static_cast<int>(state.range(0)));
    const double seconds = ShellSeconds(traced.Statements);
    if (seconds < 0) {
        state.SkipWithError("the sqlite3 shell is not available (scripts/install-deps)");
        for (auto _ : state) {}
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.counters["statements"] = static_cast<double>(traced.Statements.size());
}
BENCHMARK(BM_ShellStatements)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(cFeatures)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
