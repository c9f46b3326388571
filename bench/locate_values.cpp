// Value completion of the locate-features window: the distinct values of a features column that
// start with typed text (100 at most), on a 1M-row features table, without and with an index on
// the column, beside the same statement run by the sqlite3 shell (its ".timer" figure) in the
// same run. The aim: within 1.1x of the shell.
#include "Spawn.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLiteConnection.h"
#include "dialogs/LocateFeatures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tarvik {
namespace {

constexpr int Rows = 1000000;
constexpr int Repeats = 20;

// Two copies of one table: "plain" has no index on Label, "indexed" has one with the case-blind
// collation LIKE can use.
const std::string& BenchFile(bool Indexed) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/tarvik-bench-locate-XXXXXX";
        const char* dir = mkdtemp(pattern);
        return std::string(dir ? dir : "/tmp");
    }();
    static std::string files[2];
    std::string& file = files[Indexed ? 1 : 0];
    if (!file.empty()) return file;
    file = folder + (Indexed ? "/indexed.db" : "/plain.db");
    RegisterSQLiteConnectionClass();
    TSQLiteConnection c(nullptr);
    c.ConnectionString = file;
    c.Connect();
    c.Execute("CREATE TABLE features (FeatureId INTEGER PRIMARY KEY, FeatureClassId INTEGER, Label TEXT)");
    c.Start(true);
    auto insert = c.GetCommand("INSERT INTO features (FeatureClassId, Label) VALUES (?, ?)");
    static const char* const stems[] = {"Geneva", "Genoa", "Georgetown", "Gent", "Berlin", "Bern", "Paris", "Porto"};
    for (int i = 0; i < Rows; ++i) {
        insert->SetInt64(0, 1 + i % 7);
        insert->SetText(1, std::string(stems[i % 8]) + " " + std::to_string(i % 40000));
        insert->Execute();
    }
    insert.reset();
    c.Commit(false);
    if (Indexed) c.Execute("CREATE INDEX features_label ON features (Label COLLATE NOCASE)");
    c.Disconnect();
    return file;
}

std::string Statement(TSQLConnection& C) { return FeaturesValueListSQL(C, "Label", "Ge", std::string(), 100); }

void BM_ValueList(benchmark::State& state) {
    TSQLiteConnection c(nullptr);
    c.ConnectionString = BenchFile(state.range(0) != 0);
    c.Connect();
    const std::string sql = Statement(c);
    int64_t values = 0;
    for (auto _ : state) {
        auto cursor = c.GetCursor(sql);
        int n = 0;
        while (n < 100 && cursor->Fetch()) {
            benchmark::DoNotOptimize(cursor->GetText(0));
            ++n;
        }
        values += n;
    }
    state.SetItemsProcessed(values);
}
BENCHMARK(BM_ValueList)->Arg(0)->Arg(1)->ArgName("indexed")->Unit(benchmark::kMillisecond);

// The shell's own timing of the same statement, Repeats times in one process: the mean of its
// "Run Time: real" figures, as the iteration time.
void BM_ValueListShell(benchmark::State& state) {
    const std::string file = BenchFile(state.range(0) != 0);
    TSQLiteConnection c(nullptr);
    c.ConnectionString = file;
    const std::string sql = Statement(c);
    const std::string script = file + ".sql";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fprintf(f, ".output /dev/null\n.timer on\n");
        for (int i = 0; i < Repeats; ++i) std::fprintf(f, "%s;\n", sql.c_str());
        std::fclose(f);
    }
    for (auto _ : state) {
        const std::string command = "sqlite3 '" + file + "' < '" + script + "' 2>&1";
        FILE* out = popen(command.c_str(), "r");
        if (!out) {
            state.SkipWithError("sqlite3 could not run");
            return;
        }
        double total = 0;
        int runs = 0;
        char line[256];
        while (std::fgets(line, sizeof line, out)) {
            double real = 0;
            if (std::sscanf(line, "Run Time: real %lf", &real) == 1) total += real, ++runs;
        }
        pclose(out);
        if (runs == 0) {
            state.SkipWithError("the sqlite3 shell printed no timing");
            return;
        }
        state.SetIterationTime(total / runs);
    }
}
BENCHMARK(BM_ValueListShell)->Arg(0)->Arg(1)->ArgName("indexed")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
