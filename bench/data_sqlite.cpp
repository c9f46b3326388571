// SQLite driver: rows per second of a 1M-row SELECT * read through our cursor's typed getters,
// beside the same query through the raw SQLite C API in the same run (the aim: within 1.2x);
// and PostChanges of 10k changed rows of a result set (one transaction, then the re-read).
#include "data/SQLiteConnection.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BigTable.h"

namespace tarvik {
namespace {

constexpr int BigRows = 1000000;
constexpr int PostRows = 10000;

// One scratch database for the whole run, made once.
const std::string& BenchFile() {
    static const std::string file = [] {
        char pattern[] = "/tmp/tarvik-bench-sqlite-XXXXXX";
        const char* dir = mkdtemp(pattern);
        const std::string f = std::string(dir ? dir : "/tmp") + "/bench.db";
        RegisterSQLiteConnectionClass();
        TSQLiteConnection c(nullptr);
        c.ConnectionString = f;
        c.Connect();
        c.Execute("CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, v REAL, n INTEGER)");
        c.Execute("CREATE TABLE small (id INTEGER PRIMARY KEY, name TEXT, v REAL)");
        c.Start(true);
        auto insert = c.GetCommand("INSERT INTO big (name, v, n) VALUES (?, ?, ?)");
        for (int i = 0; i < BigRows; ++i) {
            insert->SetText(0, "feature name " + std::to_string(i % 5000));
            insert->SetFloat(1, i * 0.25);
            insert->SetInt64(2, i % 977);
            insert->Execute();
        }
        auto small = c.GetCommand("INSERT INTO small (name, v) VALUES (?, ?)");
        for (int i = 0; i < PostRows; ++i) {
            small->SetText(0, "row " + std::to_string(i));
            small->SetFloat(1, i);
            small->Execute();
        }
        insert.reset();
        small.reset();
        c.Commit(false);
        c.Disconnect();
        return f;
    }();
    return file;
}

void BM_CursorSelectAll(benchmark::State& state) {
    TSQLiteConnection c(nullptr);
    c.ConnectionString = BenchFile();
    c.Connect();
    int64_t rows = 0;
    for (auto _ : state) {
        rows += ReadBigTable(c, "SELECT * FROM big");
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_CursorSelectAll)->Unit(benchmark::kMillisecond);

void BM_RawAPISelectAll(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(BenchFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM big", -1, &stmt, nullptr);
        int64_t sum = 0;
        double fsum = 0;
        int32_t lens = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sum += sqlite3_column_int64(stmt, 0);
            const unsigned char* text = sqlite3_column_text(stmt, 1);
            benchmark::DoNotOptimize(text);
            lens += sqlite3_column_bytes(stmt, 1);
            fsum += sqlite3_column_double(stmt, 2);
            sum += sqlite3_column_int64(stmt, 3);
            ++rows;
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fsum);
        benchmark::DoNotOptimize(lens);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_RawAPISelectAll)->Unit(benchmark::kMillisecond);

// 10k changed rows posted: the UPDATE statements in one transaction and the re-read after.
void BM_PostChanges10k(benchmark::State& state) {
    TSQLiteConnection c(nullptr);
    c.ConnectionString = BenchFile();
    c.Connect();
    int64_t rows = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto result = c.GetSQLResult("SELECT * FROM small");
        ++round;
        for (int64_t r = 0; r < result->RowCount; ++r) result->SetFloat(r, 2, double(r + round));
        state.ResumeTiming();
        result->PostChanges();
        rows += PostRows;
    }
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_PostChanges10k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
