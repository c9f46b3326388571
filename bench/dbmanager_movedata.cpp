// Moving table data, each beside the sqlite3 shell doing the same in the same run: a 1M-row
// table dumped as SQL (single- and multi-row statements) beside ".dump", copied into another
// database beside ATTACH + INSERT ... SELECT, and a CSV file of it loaded into a table beside
// ".import". Each of ours prints the peer's time over ours as a counter (above 1: ahead).
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/SQLDump.h"
#include "dbmanager/TableCopy.h"
#include "dbmanager/TableFileImport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "BigTable.h"

namespace tarvik {
namespace {

// TARVIK_MOVEDATA_ROWS overrides the row count (5600000 makes a CSV of about 200 MB).
const int MoveRows = [] {
    const char* rows = std::getenv("TARVIK_MOVEDATA_ROWS");
    return rows && std::atoi(rows) > 0 ? std::atoi(rows) : 1000000;
}();

struct MoveBenchCleanup {
    std::string Dir;
    ~MoveBenchCleanup() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

const std::string& MoveBenchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-movedata-XXXXXX";
        const char* made = mkdtemp(pattern);
        const std::string d = made ? made : "/tmp";
        WriteBigTable(d + "/source.db", "big", {}, MoveRows,
                      [](int i) { return (i % 7 == 0 ? "it's " : "feature ") + std::to_string(i % 5000); });
        std::system(("sqlite3 -csv -header '" + d + "/source.db' 'SELECT * FROM big' > '" + d + "/big.csv'").c_str());
        // The files run to hundreds of megabytes: nothing stays behind.
        static const MoveBenchCleanup cleanup{d};
        return d;
    }();
    return dir;
}

double MoveSeconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MoveShell(const std::string& command) {
    const std::string dir = MoveBenchDir();
    return MoveSeconds([&] {
        if (std::system(("cd '" + dir + "' && " + command).c_str()) != 0) std::abort();
    });
}

double PeerDump() { return MoveShell("sqlite3 source.db .dump > shell.sql"); }
// The shell's copy keeps the table as it is, key included, as ours does: the source's own
// CREATE TABLE, then every row.
double PeerCopy() {
    static const bool written = [] {
        const std::string dir = MoveBenchDir();
        return std::system(("cd '" + dir +
                            "' && sqlite3 source.db '.schema big' > copy.sql && echo \"ATTACH "
                            "'source.db' AS s; INSERT INTO big SELECT * FROM s.big;\" >> copy.sql")
                               .c_str()) == 0;
    }();
    if (!written) std::abort();
    std::filesystem::remove(MoveBenchDir() + "/shellcopy.db");
    return MoveShell("sqlite3 shellcopy.db < copy.sql");
}
double PeerImport() {
    std::filesystem::remove(MoveBenchDir() + "/shellimport.db");
    return MoveShell("sqlite3 shellimport.db '.import --csv big.csv big'");
}

void MoveReport(benchmark::State& state, double ours, double peer) {
    state.SetItemsProcessed(state.iterations() * MoveRows);
    if (peer > 0) state.counters["sqlite3_over_ours"] = peer / (ours / static_cast<double>(state.iterations()));
}

void MoveDump(benchmark::State& state, bool multiRow) {
    TSQLiteConnection c(nullptr);
    c.ConnectionString = MoveBenchDir() + "/source.db";
    c.Connect();
    double ours = 0;
    for (auto _ : state) {
        TSQLExporter exporter;
        exporter.Connection = &c;
        exporter.Settings.ApplyDialect("SQLite");
        exporter.Settings.MultiRow = multiRow;
        exporter.TableNames.Add("big");
        const double s = MoveSeconds([&] { exporter.Export(MoveBenchDir() + "/ours.sql"); });
        state.SetIterationTime(s);
        ours += s;
    }
    MoveReport(state, ours, PeerDump());
}

void BM_DumpSingleRow(benchmark::State& state) { MoveDump(state, false); }
void BM_DumpMultiRow(benchmark::State& state) { MoveDump(state, true); }
BENCHMARK(BM_DumpSingleRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DumpMultiRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CopyTable(benchmark::State& state) {
    double ours = 0;
    for (auto _ : state) {
        std::filesystem::remove(MoveBenchDir() + "/ourcopy.db");
        TTableCopier copier;
        copier.ChosenConnection = "sqlite://" + MoveBenchDir() + "/source.db";
        copier.DestConnection = "sqlite://" + MoveBenchDir() + "/ourcopy.db";
        TStringList names;
        names.Add("big");
        const double s = MoveSeconds([&] { copier.CopyTables(names); });
        SQLConnections().CloseAll();
        state.SetIterationTime(s);
        ours += s;
    }
    MoveReport(state, ours, PeerCopy());
}
BENCHMARK(BM_CopyTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportCSV(benchmark::State& state) {
    double ours = 0;
    for (auto _ : state) {
        std::filesystem::remove(MoveBenchDir() + "/ourimport.db");
        TSQLiteConnection c(nullptr);
        c.ConnectionString = MoveBenchDir() + "/ourimport.db";
        c.Connect();
        TBatchCSVImport batch;
        batch.Connection = &c;
        batch.TablePrefix = "";
        const double s = MoveSeconds([&] { batch.ImportFile(MoveBenchDir() + "/big.csv"); });
        c.Disconnect();
        state.SetIterationTime(s);
        ours += s;
    }
    MoveReport(state, ours, PeerImport());
}
BENCHMARK(BM_ImportCSV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
