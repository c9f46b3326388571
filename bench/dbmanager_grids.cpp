// Grid export: a 1M-row table written as CSV through the grid helper (the table grid's path: the
// owner's SQL re-reads every row), beside the sqlite3 shell's "-csv" output of the same query in
// the same run (the aim: ahead of it); and the database manager's export of the whole table.
// The ratio is printed as a counter of each of ours.
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/MapTablesCommands.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BigTable.h"

namespace tarvik {
namespace {

constexpr int GridRows = 1000000;
const char* const GridQuery = "SELECT id, name, v, n FROM big";

const std::string& GridBenchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-grids-XXXXXX";
        const char* made = mkdtemp(pattern);
        const std::string d = made ? made : "/tmp";
        // Some names need quotes: a comma, a quote.
        WriteBigTable(d + "/grid.db", "big", {}, GridRows, [](int i) {
            return (i % 7 == 0 ? "name, \"quoted\" " : "feature ") + std::to_string(i % 5000);
        });
        return d;
    }();
    return dir;
}

double SQLiteShellSeconds() {
    const std::string dir = GridBenchDir();
    const std::string command =
        "sqlite3 -csv -header '" + dir + "/grid.db' '" + GridQuery + "' > '" + dir + "/shell.csv'";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peer: the sqlite3 shell writing the same rows.
void BM_SQLiteShellCSV(benchmark::State& state) {
    for (auto _ : state) {
        const double s = SQLiteShellSeconds();
        if (s < 0) {
            state.SkipWithError("sqlite3 is not installed");
            return;
        }
        state.SetIterationTime(s);
    }
    state.SetItemsProcessed(state.iterations() * GridRows);
}
BENCHMARK(BM_SQLiteShellCSV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Ours: a table grid holding its first page exports every row of the table.
void BM_GridExportCSV(benchmark::State& state) {
    const std::string dir = GridBenchDir();
    TSQLiteConnection c(nullptr);
    c.ConnectionString = dir + "/grid.db";
    c.Connect();
    std::unique_ptr<TSQLResult> page = c.GetSQLResult(std::string(GridQuery) + " LIMIT 1000", -1);
    TGridHelper helper(nullptr, page.get(), [] { return std::string(GridQuery); });
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        helper.ExportToCSV(dir + "/grid.csv", false, TCSVEncoding::enUTF8);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        ours += s;
    }
    state.SetItemsProcessed(state.iterations() * GridRows);
    const double peer = SQLiteShellSeconds();
    if (peer > 0) state.counters["sqlite3_over_ours"] = peer / (ours / static_cast<double>(state.iterations()));
    std::filesystem::remove(dir + "/grid.csv");
}
BENCHMARK(BM_GridExportCSV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Ours: the database manager's "Export" > "to CSV..." of the whole table.
void BM_TableExportCSV(benchmark::State& state) {
    const std::string dir = GridBenchDir();
    TSQLiteConnection c(nullptr);
    c.ConnectionString = dir + "/grid.db";
    c.Connect();
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ExportTableCSV(c, "big", dir + "/table.csv");
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        ours += s;
    }
    state.SetItemsProcessed(state.iterations() * GridRows);
    const double peer = SQLiteShellSeconds();
    if (peer > 0) state.counters["sqlite3_over_ours"] = peer / (ours / static_cast<double>(state.iterations()));
    std::filesystem::remove(dir + "/table.csv");
}
BENCHMARK(BM_TableExportCSV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
