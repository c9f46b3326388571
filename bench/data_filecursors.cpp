// File cursors against independent readers in the same run: the CSV cursor vs Python's csv
// module and vs the sqlite3 shell's .import of the same file; the dBase cursor vs GDAL's
// ogr2ogr converting the same table to CSV. The CSV size is TARVIK_BENCH_CSV_MB (default 200).
#include "data/CSVCursor.h"
#include "data/DBFCursor.h"
#include "platform/rtl/Classes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tarvik;

// Runs during static initialisation, before kCsv and kDbf below, which are built from it. Nothing
// deletes the folder, so its tables are reused by later runs.
const std::string kDir = [] {
    const std::string d = (std::filesystem::temp_directory_path() / "tarvik-bench-filecursors").string();
    std::filesystem::create_directories(d);
    return d;
}();
const std::string kCsv = kDir + "/rows.csv";
const std::string kDbf = kDir + "/rows.dbf";
constexpr int64_t kDbfRows = 500000;

// The least size of the CSV file in bytes: the default 200 gives 209,715,200. Text that is not a
// number counts as 0, and then an existing file of any size will do.
int64_t CsvBytes() {
    const char* mb = std::getenv("TARVIK_BENCH_CSV_MB");
    return (mb ? std::atoll(mb) : 200) * 1024 * 1024;
}

// Rows of an integer, a float, a quoted text with a separator and a plain text.
void MakeCsv() {
    // A file larger than asked for is kept as well, which is why the CSV benchmarks take their
    // byte counts from the file itself and not from CsvBytes().
    if (std::filesystem::exists(kCsv) && static_cast<int64_t>(std::filesystem::file_size(kCsv)) >= CsvBytes()) return;
    std::ofstream out(kCsv, std::ios::binary);
    out << "id,value,note,code\n";
    int64_t written = 0;
    for (int64_t i = 0; written < CsvBytes(); ++i) {
        // Row 1 reads: 1,0.250000,"Street 1, ""North""",K1. The quoted field makes each reader
        // handle both a separator inside quotes and doubled quotes.
        const std::string line = std::to_string(i) + "," + std::to_string(i * 0.25) + ",\"Street " +
                                 std::to_string(i % 977) + ", \"\"North\"\"\",K" + std::to_string(i % 31) + "\n";
        out << line;
        // The heading is not counted, so the finished file is a little over the target and passes
        // the size test on the next call.
        written += static_cast<int64_t>(line.size());
    }
}

void MakeDbf() {
    // Only existence is tested, so a change to kDbfRows or to the fields takes effect only once
    // the old file is deleted.
    if (std::filesystem::exists(kDbf)) return;
    TDbfCursor w(kDbf, fmCreate);
    // The parameters describe the table's fields and are set before New(); the row loop then fills
    // them by the same indexes.
    w.SetParamCount(3);
    w.Params()[0]->Name = "id";
    w.Params()[0]->ColumnType = ctInteger;
    w.Params()[1]->Name = "value";
    w.Params()[1]->ColumnType = ctFloat;
    w.Params()[2]->Name = "name";
    w.Params()[2]->ColumnType = ctText;
    // The longest text, "name 499999", has 11 characters and fits.
    w.Params()[2]->MaxLength = 20;
    w.New();
    for (int64_t i = 0; i < kDbfRows; ++i) {
        w.SetInt64(0, i);
        w.SetFloat(1, static_cast<double>(i) * 0.25);
        w.SetText(2, "name " + std::to_string(i));
        w.Append();
    }
    w.Close();
}

void BM_CSVCursorRead(benchmark::State& state) {
    MakeCsv();
    for (auto _ : state) {
        // Opening the file is timed along with the reading. Rows are fetched without asking for
        // their values.
        TCSVCursor c(kCsv, fmOpenRead);
        int64_t rows = 0;
        while (c.Fetch()) ++rows;
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(kCsv)));
}

void RunPeer(benchmark::State& state, const std::string& command, int64_t bytes) {
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_PythonCsvRead(benchmark::State& state) {
    MakeCsv();
    // The \n are real line breaks within the shell's double quotes, because Python does not accept
    // a for statement after a semicolon. newline='' leaves the line ends to the csv module.
    RunPeer(state,
            "/usr/bin/python3 -c \"import csv,sys\nn=0\nfor r in csv.reader(open(sys.argv[1],newline='')): n+=1\" '" +
                kCsv + "'",
            static_cast<int64_t>(std::filesystem::file_size(kCsv)));
}

void BM_Sqlite3Import(benchmark::State& state) {
    MakeCsv();
    const std::string db = kDir + "/import.db";
    // The old database is removed first, since .import would add its rows to an existing table t.
    // The CSV path stands unquoted inside the .import command, so it must not contain spaces.
    RunPeer(state, "rm -f '" + db + "' && sqlite3 '" + db + "' '.import --csv " + kCsv + " t' >/dev/null 2>&1",
            static_cast<int64_t>(std::filesystem::file_size(kCsv)));
}

void BM_DbfCursorRead(benchmark::State& state) {
    MakeDbf();
    for (auto _ : state) {
        TDbfCursor c(kDbf, fmOpenRead);
        int64_t rows = 0;
        while (c.Fetch()) {
            // Asks for every field of each row, so the cost of getting the values counts too, as
            // the peer has to write them all out.
            for (int i = 0; i < c.ColumnCount(); ++i) benchmark::DoNotOptimize(c.GetValue(i));
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kDbfRows);
}

void BM_Ogr2OgrToCsv(benchmark::State& state) {
    MakeDbf();
    const std::string out = kDir + "/ogr.csv";
    for (auto _ : state) {
        // The old output is removed within the timed command, so each pass creates the file anew.
        const std::string cmd = "rm -f '" + out + "' && ogr2ogr -f CSV '" + out + "' '" + kDbf + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ogr2ogr failed");
    }
    state.SetItemsProcessed(state.iterations() * kDbfRows);
}

}  // namespace

// One pass over each file. The benchmarks run in the order registered, so the first of each group
// makes the table if needed and the others find it there.
BENCHMARK(BM_CSVCursorRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PythonCsvRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Sqlite3Import)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DbfCursorRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Ogr2OgrToCsv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
