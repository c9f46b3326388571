// Moving table data, each beside the sqlite3 shell doing the same in the same run: a 1M-row
// table dumped as SQL (single- and multi-row statements) beside ".dump", copied into another
// database beside ATTACH + INSERT ... SELECT, and a CSV file of it loaded into a table beside
// ".import". Each of ours prints the peer's time over ours as a counter (above 1: ahead).
//
// BM_CopyTable times both sides as processes of their own, one after the other in each
// iteration: ours is a child forked from this program (which holds no table data: the source
// is written by another child), from the fork to its exit, opening both files, copying the
// table "big" into a new file and committing; the peer is the sqlite3 shell making the same
// table from the source's own CREATE TABLE and filling it with ATTACH + INSERT ... SELECT.
// Counters: peak_MB and peer_peak_MB (each process's maximum resident set), peer_ms, and
// ours_over_peer (below 1: ahead); run with --benchmark_repetitions and read the medians.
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
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "BigTable.h"
#include "Spawn.h"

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
        // Written by a child, so that this program's own memory stays as it was before: the
        // copy's child is forked from it and starts with its resident pages.
        const double written = tarvik_bench::ForkPeak([&] {
            WriteBigTable(d + "/source.db", "big", {}, MoveRows,
                          [](int i) { return (i % 7 == 0 ? "it's " : "feature ") + std::to_string(i % 5000); });
            return true;
        });
        if (written < 0) std::abort();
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
std::string PeerCopySQL() {
    static const std::string sql = [] {
        const std::string dir = MoveBenchDir();
        if (std::system(("cd '" + dir + "' && sqlite3 source.db '.schema big' > copy.sql").c_str()) != 0) std::abort();
        std::ifstream in(dir + "/copy.sql");
        std::stringstream text;
        text << in.rdbuf();
        return text.str() + "ATTACH 'source.db' AS s; INSERT INTO big SELECT * FROM s.big;";
    }();
    return sql;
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
    const std::string dir = MoveBenchDir();
    const std::string peerSQL = PeerCopySQL();
    double ours = 0, peer = 0, oursPeak = 0, peerPeak = 0;
    for (auto _ : state) {
        std::filesystem::remove(dir + "/ourcopy.db");
        std::filesystem::remove(dir + "/shellcopy.db");
        const double s = MoveSeconds([&] {
            oursPeak = tarvik_bench::ForkPeak([&] {
                TTableCopier copier;
                copier.ChosenConnection = "sqlite://" + dir + "/source.db";
                copier.DestConnection = "sqlite://" + dir + "/ourcopy.db";
                TStringList names;
                names.Add("big");
                copier.CopyTables(names);
                SQLConnections().CloseAll();
                return true;
            });
        });
        // The shell runs in the folder so that its ATTACH finds the source by its plain name.
        const double p = MoveSeconds([&] {
            peerPeak = tarvik_bench::SpawnPeak({"/bin/sh", "-c", "cd '" + dir + "' && exec sqlite3 shellcopy.db \"$0\"", peerSQL});
        });
        if (oursPeak < 0 || peerPeak < 0) state.SkipWithError("a copy failed");
        state.SetIterationTime(s);
        ours += s;
        peer += p;
    }
    state.SetItemsProcessed(state.iterations() * MoveRows);
    state.counters["peak_MB"] = oursPeak;
    state.counters["peer_peak_MB"] = peerPeak;
    state.counters["peer_ms"] = 1000 * peer / double(state.iterations());
    if (peer > 0) state.counters["ours_over_peer"] = ours / peer;
}
BENCHMARK(BM_CopyTable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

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
