// Linked-table query over 1M rows: the rows of a filtered table fetched into a result set through
// the linked table (statement built from its settings, parameters substituted, the database
// resolved and connected, rows held in memory), beside the same SQL through the raw SQLite C API
// keeping the same rows in memory, in the same run (the aim: within 1.2x).
#include "data/SQLiteConnection.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "project/MapDatabases.h"
#include "project/Project.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "BigTable.h"

namespace tarvik {
namespace {

constexpr int Rows = 1000000;
const char* const Filter = "n < 900";

// The generated table lives in a folder of its own, removed when the run ends.
struct TBenchFolder {
    std::string Dir;
    std::string File;
    TBenchFolder() {
        char pattern[] = "/tmp/tarvik-bench-linkedtable-XXXXXX";
        const char* dir = mkdtemp(pattern);
        Dir = dir ? dir : std::string();
        File = (Dir.empty() ? std::string("/tmp/tarvik-bench-linkedtable") : Dir) + "/parcels.db";
        RegisterSQLiteConnectionClass();
        WriteBigTable(File, "parcels", {"ParcelId", "Owner", "Area", "n"}, Rows,
                      [](int i) { return "owner " + std::to_string(i % 5000); });
    }
    ~TBenchFolder() {
        std::error_code ignored;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ignored);
    }
};

const std::string& BenchFile() {
    static const TBenchFolder folder;
    return folder.File;
}

void BM_LinkedTableResultset(benchmark::State& state) {
    const std::string file = BenchFile();
    TProject* project = new TProject;
    TMapDatabase* db = project->Databases()->Add();
    db->SetDatabaseEngine(TDatabaseEngine::deZeos);
    db->SetDatabaseName("Parcels");
    db->SetRelativePath(file);
    TMapTable* table = project->MasterTables()->New("Parcels");
    table->SetDatabaseName("Parcels");
    table->SetTableName("parcels");
    table->SetIndexFieldNames("ParcelId");
    table->SetFilter(Filter);
    int64_t rows = 0;
    for (auto _ : state) {
        std::unique_ptr<TSQLResult> result = table->GetResultset({});
        rows += result->RowCount;
        benchmark::DoNotOptimize(result.get());
    }
    state.SetItemsProcessed(rows);
    TProject::Release(project);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_LinkedTableResultset)->Unit(benchmark::kMillisecond);

struct TRow {
    int64_t Id;
    std::string Owner;
    double Area;
    int64_t N;
};

void BM_RawAPIResultset(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::string sql = std::string("SELECT * FROM \"parcels\" WHERE (") + Filter + ")";
    int64_t rows = 0;
    for (auto _ : state) {
        std::vector<TRow> held;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            held.push_back({sqlite3_column_int64(stmt, 0), std::string(text, sqlite3_column_bytes(stmt, 1)),
                            sqlite3_column_double(stmt, 2), sqlite3_column_int64(stmt, 3)});
        }
        sqlite3_finalize(stmt);
        rows += static_cast<int64_t>(held.size());
        benchmark::DoNotOptimize(held.data());
    }
    sqlite3_close(db);
    state.SetItemsProcessed(rows);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_RawAPIResultset)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
