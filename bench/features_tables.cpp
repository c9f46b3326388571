// Linked-table bulk work beside its peers, in the same run:
//  - a label cache of 1M features (the feature class loading a label column of the project
//    database, texts interned) beside the same SELECT through the raw SQLite C API into a
//    std::unordered_map (aim: within 1.5x);
//  - a CSV export of a 200k-row table through the linked table beside the sqlite3 shell's
//    ".mode csv" export of the same table, both to a file, in MB/s (aim: at least as fast).
// TARVIK_BENCH_LABELS sets the feature count.
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace tarvik {
namespace {

int LabelCount() {
    static const int count = [] {
        const char* env = std::getenv("TARVIK_BENCH_LABELS");
        return env ? std::atoi(env) : 1000000;
    }();
    return count;
}
constexpr int ExportRows = 200000;

// A project whose database holds "roadnames" (FeatureId, Name) and "notes" (four columns).
struct TBenchProject {
    std::filesystem::path Dir;
    TProject* Project = nullptr;
    TGeoFeature* Roads = nullptr;
    TMapTable* Notes = nullptr;

    TBenchProject() {
        char pattern[] = "/tmp/tarvik-bench-tables-XXXXXX";
        const char* dir = mkdtemp(pattern);
        Dir = dir ? dir : "/tmp";
        Project = new TProject;
        Project->New((Dir / "p.map").string());
        Roads = Project->GeoFeatures()->New("Roads", {TFeatureType5::ft5Lines}, nullptr);
        TMapDatabase* db = Project->ProjectDB();
        db->Connect();
        TSQLConnection* c = db->SQLConnection();
        c->Execute("CREATE TABLE roadnames (FeatureId INTEGER, Name TEXT)");
        c->Execute("CREATE TABLE notes (Id INTEGER, Name TEXT, Area REAL, Note TEXT)");
        c->Start(true);
        auto names = c->GetCommand("INSERT INTO roadnames VALUES (?, ?)");
        for (int i = 1; i <= LabelCount(); ++i) names->ExecuteParams({i, "Street " + std::to_string(i % 20000)});
        names.reset();
        auto notes = c->GetCommand("INSERT INTO notes VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= ExportRows; ++i)
            notes->ExecuteParams({i, "name " + std::to_string(i % 977), i * 0.25,
                                  i % 10 == 0 ? std::string("with, comma") : std::string("plain note text")});
        notes.reset();
        c->Commit(false);
        Notes = Project->MasterTables()->New("Notes");
        Notes->SetTableName("notes");
        Notes->SetIndexFieldNames("Id");
    }
    ~TBenchProject() {
        TProject::Release(Project);
        std::filesystem::remove_all(Dir);
    }
    std::string DbFile() const { return (Dir / "p.db").string(); }
};

TBenchProject& Bench() {
    static TBenchProject bench;
    return bench;
}

void BM_LabelCacheLoad(benchmark::State& state) {
    TGeoFeature* roads = Bench().Roads;
    int64_t labels = 0;
    for (auto _ : state) {
        roads->ClearMemLabels();
        TMemLabels* cache = roads->GetMemLabels("roadnames.Name");
        labels += cache->Count();
        benchmark::DoNotOptimize(cache);
    }
    state.SetItemsProcessed(labels);
}
BENCHMARK(BM_LabelCacheLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSelectIntoMap(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(Bench().DbFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int64_t labels = 0;
    for (auto _ : state) {
        std::unordered_map<int64_t, std::string> map;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT FeatureId, \"Name\" FROM \"roadnames\" ORDER BY FeatureId", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            if (text && *text) map[sqlite3_column_int64(stmt, 0)] = std::string(text, sqlite3_column_bytes(stmt, 1));
        }
        sqlite3_finalize(stmt);
        labels += static_cast<int64_t>(map.size());
        benchmark::DoNotOptimize(map);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(labels);
}
BENCHMARK(BM_RawSelectIntoMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCSV(benchmark::State& state) {
    const std::string file = (Bench().Dir / "ours.csv").string();
    int64_t bytes = 0;
    for (auto _ : state) {
        Bench().Notes->ExportCSV(file, true);
        bytes += static_cast<int64_t>(std::filesystem::file_size(file));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ExportCSV)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SQLiteShellCSV(benchmark::State& state) {
    const std::string file = (Bench().Dir / "shell.csv").string();
    const std::string cmd = "sqlite3 -csv -header '" + Bench().DbFile() +
                            "' 'SELECT Id, Name, Area, Note FROM notes' > '" + file + "'";
    int64_t bytes = 0;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("sqlite3 shell failed");
            break;
        }
        bytes += static_cast<int64_t>(std::filesystem::file_size(file));
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SQLiteShellCSV)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
