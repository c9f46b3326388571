// What a process keeps of SQLite's memory once its databases are closed, with SQLite's small
// blocks in the heap of their own (data/SQLiteHeap.h) beside SQLite taking all its memory from
// the common heap, in the same run.
//
// Each side is a child process of its own that opens, one after the other, new databases of
// 512-, 1,024- and 2,048-byte pages with a page cache of 64 MB through the program's SQLite
// connection, fills each with 80 MB of rows in one transaction, reads every row back (the
// cache then full) and closes it; TARVIK_BENCH_HEAP_CYCLES repeats the three (default 2). The
// common heap's side starts SQLite before its first connection, as another library would,
// so that the heap cannot be installed. Counters: each side's resident memory after the last
// database closed ("resident_MiB_own", "resident_MiB_malloc") and their ratio ("ratio"; the
// aim: at most 1.1); what each side's resident memory grew by from before its first database
// ("held_MiB_own", "held_MiB_malloc"); the bytes of the heap's chunks at the end ("heap_MiB").
// The databases lie under /dev/shm (TARVIK_BENCH_HEAP_DIR names another folder).
#include "Spawn.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteHeap.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

const fs::path& Work() {
    static const fs::path dir = tarvik_bench::DataFolder("TARVIK_BENCH_HEAP_DIR", "tarvik-bench-sqlite-heap");
    return dir;
}

// The process's resident memory in MiB.
double ResidentMiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// A new database of PageSize-byte pages and a 64 MB cache, filled, read through and closed.
bool FillAndClose(const fs::path& File, int PageSize) {
    fs::remove(File);
    TSQLiteConnection c(nullptr);
    c.ConnectionString = File.string();
    c.Connect();
    c.Execute("PRAGMA page_size=" + std::to_string(PageSize));
    c.Execute("PRAGMA cache_size=-65536");
    c.Start(true);
    c.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v BLOB)");
    c.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
        "INSERT INTO t SELECT i, randomblob(200) FROM n");
    c.Commit(false);
    auto sum = c.GetCursor("SELECT sum(length(v)) FROM t");
    const bool read = sum->Fetch() && sum->GetInteger(0) == int64_t(400000) * 200;
    sum.reset();
    c.Disconnect();
    fs::remove(File);
    return read;
}

struct TKept {
    double Resident = -1;
    double Held = -1;
    double HeapMiB = 0;
};

// One side in a child process of its own: what its resident memory is after the databases
// closed.
TKept RunSide(bool OwnHeap, int Cycles) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fds[0]);
        TKept kept;
        // Started before the first connection, SQLite keeps the common heap.
        if (!OwnHeap) sqlite3_initialize();
        RegisterSQLiteConnectionClass();
        const double before = ResidentMiB();
        bool ok = true;
        try {
            for (int cycle = 0; cycle < Cycles && ok; ++cycle)
                for (const int page : {512, 1024, 2048})
                    ok = ok && FillAndClose(Work() / ("pages-" + std::to_string(page) + ".db"), page);
        } catch (...) {
            ok = false;
        }
        if (ok && (UseSQLiteHeap() == TSQLiteHeapUse::OwnHeap) == OwnHeap) {
            kept.Resident = ResidentMiB();
            kept.Held = kept.Resident - before;
            kept.HeapMiB = double(SQLiteHeapBytes()) / (1 << 20);
        }
        const ssize_t written = write(fds[1], &kept, sizeof kept);
        _exit(written == ssize_t(sizeof kept) ? 0 : 1);
    }
    close(fds[1]);
    TKept kept;
    if (read(fds[0], &kept, sizeof kept) != ssize_t(sizeof kept)) kept = TKept{};
    close(fds[0]);
    if (tarvik_bench::ReapPeak(pid) < 0) kept = TKept{};
    return kept;
}

void BM_MemoryKeptAfterSmallPageDatabases(benchmark::State& state) {
    const char* given = std::getenv("TARVIK_BENCH_HEAP_CYCLES");
    const int cycles = given && std::atoi(given) > 0 ? std::atoi(given) : 2;
    // Made here: a folder made in a child would outlive the run.
    Work();
    TKept own, common;
    static int runs = 0;
    for (auto _ : state) {
        // The side that goes first alternates from run to run (--benchmark_repetitions).
        const bool ownFirst = runs++ % 2 == 0;
        if (ownFirst) own = RunSide(true, cycles);
        common = RunSide(false, cycles);
        if (!ownFirst) own = RunSide(true, cycles);
        if (own.Resident < 0 || common.Resident < 0) {
            state.SkipWithError("a side failed");
            return;
        }
    }
    state.counters["resident_MiB_own"] = own.Resident;
    state.counters["resident_MiB_malloc"] = common.Resident;
    state.counters["ratio"] = own.Resident / common.Resident;
    state.counters["held_MiB_own"] = own.Held;
    state.counters["held_MiB_malloc"] = common.Held;
    state.counters["heap_MiB"] = own.HeapMiB;
    state.counters["cycles"] = cycles;
}

BENCHMARK(BM_MemoryKeptAfterSmallPageDatabases)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
