// The table pages on a 1M-row table, each beside the sqlite3 shell in the same run (the aim:
// within 1.2x of it): the first page of the content grid (connect, load 1000 rows, produce every
// cell text) against the shell printing the same page, and a restructure (a column renamed and
// moved: the copy through a new table) against the shell running the same copy in one
// transaction on its own copy of the file. The ratios are printed as counters of ours.
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "dbmanager/TableContent.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BigTable.h"

namespace tarvik {
namespace {

constexpr int TableRows = 1000000;

// The table is written once, on the first call. Callers ask for the folder before they take a
// start time, so building the rows counts toward no measurement.
const std::string& TablesBenchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-tables-XXXXXX";
        const char* made = mkdtemp(pattern);
        const std::string d = made ? made : "/tmp";
        WriteBigTable(d + "/big.db", "big", {}, TableRows,
                      [](int i) { return "feature " + std::to_string(i % 5000); });
        return d;
    }();
    return dir;
}

// Each restructure needs a file that still has the original columns: a second run on the same file
// would find no "name" to rename. Overwriting the target restores them, and the copying is done
// before the clock starts.
std::string FreshCopy(const char* Name) {
    const std::string target = TablesBenchDir() + "/" + Name;
    std::filesystem::copy_file(TablesBenchDir() + "/big.db", target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

double Seconds(const std::chrono::steady_clock::time_point& Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Seconds for a whole sqlite3 process, its start and the opening of the file included, or -1 when
// the command exits with an error. Sql goes inside double quotes in the shell command, so it must
// hold no double quote, dollar sign or backtick.
double ShellSeconds(const std::string& File, const std::string& Sql) {
    const std::string command = "sqlite3 '" + File + "' \"" + Sql + "\" > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return Seconds(start);
}

// Shared between benchmarks: the shell's runs add up their seconds here and then divide them into
// a mean, which ours read afterwards. Zero means that no peer time was taken, and the ratio is
// then left out.
double PeerPage = 0, PeerRestructure = 0;

void BM_ShellFirstPage(benchmark::State& state) {
    const std::string file = TablesBenchDir() + "/big.db";
    for (auto _ : state) {
        const double s = ShellSeconds(file, "SELECT * FROM big LIMIT 1000");
        if (s < 0) {
            state.SkipWithError("sqlite3 is not installed");
            return;
        }
        state.SetIterationTime(s);
        PeerPage += s;
    }
    PeerPage /= static_cast<double>(state.iterations());
}
// Registered ahead of BM_ContentFirstPage, since benchmarks run in the order of registration and
// that one needs PeerPage filled in.
BENCHMARK(BM_ShellFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ContentFirstPage(benchmark::State& state) {
    const std::string file = TablesBenchDir() + "/big.db";
    double ours = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Connecting is timed because the shell's figure also includes opening the file.
        TSQLiteConnection c(nullptr);
        c.ConnectionString = file;
        c.Connect();
        TTableContent content;
        content.LoadTableContent(&c, "big", "", "");
        size_t chars = 0;
        for (int64_t r = 0; r < content.RowCount(); ++r)
            for (int col = 0; col < 4; ++col) chars += content.CellText(r, col).size();
        // Using the sum keeps the compiler from dropping the loop that produces the texts.
        benchmark::DoNotOptimize(chars);
        content.CloseTableContent();
        const double s = Seconds(start);
        state.SetIterationTime(s);
        ours += s;
    }
    ours /= static_cast<double>(state.iterations());
    // Below 1 ours is faster: 12 ms against the shell's 10 ms gives 1.2.
    if (PeerPage > 0) state.counters["ratio_to_sqlite3"] = ours / PeerPage;
}
BENCHMARK(BM_ContentFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ShellRestructure(benchmark::State& state) {
    for (auto _ : state) {
        const std::string file = FreshCopy("shell.db");
        // The rows are copied before the old table is dropped, and the drop frees the name "big"
        // for the rename. One transaction makes the four statements a single commit.
        const double s = ShellSeconds(
            file, "BEGIN IMMEDIATE; CREATE TABLE big_altered (id INTEGER PRIMARY KEY, n INTEGER, title TEXT, v REAL); "
                  "INSERT INTO big_altered (id, n, title, v) SELECT id, n, name, v FROM big; DROP TABLE big; "
                  "ALTER TABLE big_altered RENAME TO big; COMMIT;");
        if (s < 0) {
            state.SkipWithError("sqlite3 is not installed");
            return;
        }
        state.SetIterationTime(s);
        PeerRestructure += s;
    }
    PeerRestructure /= static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShellRestructure)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Restructure(benchmark::State& state) {
    double ours = 0;
    for (auto _ : state) {
        const std::string file = FreshCopy("ours.db");
        const auto start = std::chrono::steady_clock::now();
        TSQLiteConnection c(nullptr);
        c.ConnectionString = file;
        c.Connect();
        TSQLTable* table = c.Tables().Find("big");
        table->BeginAlter();
        (*table->NewColumns)[1]->Name = "title";
        // Renaming comes first, while "name" is still at index 1. Moving index 3 to 1 then turns
        // id, title, v, n into id, n, title, v, the order the shell's copy creates.
        table->NewColumns->Move(3, 1);
        table->DoAlter();
        // Disconnecting falls inside the timed span, as closing the file does in the shell's
        // process.
        c.Disconnect();
        const double s = Seconds(start);
        state.SetIterationTime(s);
        ours += s;
    }
    ours /= static_cast<double>(state.iterations());
    if (PeerRestructure > 0) state.counters["ratio_to_sqlite3"] = ours / PeerRestructure;
}
BENCHMARK(BM_Restructure)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
