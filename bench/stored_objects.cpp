// Stored-object file beside SQLite, 100,000 objects of 10 properties each (4 integers, 3
// short texts, 3 doubles; SQLite keeps them as rows of a 10-column table), in the same run.
// Every iteration runs in a process of its own (forked), so each row is the case of a program
// that starts, does the one task and ends: a new heap, nothing of another row's memory, and
// peak_MB that process's own high-water mark (from wait4). The time is taken inside the process
// from the task's start to its end (the store or database closed), not the fork or the exit.
//   Save/NewFile: a new file (the old one removed first) written and closed. Ours writes a
//     sibling file, fsyncs it, renames it over the name and fsyncs the folder; SQLite runs with
//     its defaults (rollback journal, synchronous FULL: the journal and the file fsynced).
//   ReopenReadAll/CachedFile: the file, written just before by another process (so its pages
//     are in the page cache), opened and every value of every object read once, then closed.
//     Ours opens lazily (header, tables and object headers) and reads each object's data when
//     its first property is asked for.
// Ours takes its objects as the program's callers do: new objects made with new, stored ones
// reached through GetObject; the store keeps every instance it made until it is closed.
// Figures to compare are the medians of the repetitions (7 by default, in a shuffled order).
#include "storage/StoredObject.h"
#include "storage/StoredObjects.h"
#include "storage/StoredProperties.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr int Objects = 100000;

// The files of a run (some 25 MB) go away with the process.
struct TStoredScratch {
    std::string Dir;
    TStoredScratch() {
        char pattern[] = "/tmp/tarvik-bench-stored-XXXXXX";
        if (const char* d = mkdtemp(pattern)) Dir = d;
    }
    ~TStoredScratch() {
        std::error_code ec;
        if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
    }
};

std::string ScratchDir() {
    static const TStoredScratch scratch;
    if (scratch.Dir.empty()) throw std::runtime_error("cannot make a scratch folder in /tmp");
    return scratch.Dir;
}

std::string Text(int i, int k) { return "value " + std::to_string(i * 10 + k); }

// The values of object i, set by property name (the names made once, as SQLite's columns are
// named once in its statement).
void FillRow(TStoredObject* o, int i) {
    static const std::string names[10] = {"I0", "I1", "I2", "I3", "S0", "S1", "S2", "D0", "D1", "D2"};
    for (int k = 0; k < 4; ++k) static_cast<TIntProperty*>(o->AddProperty(names[k], ptInt))->SetValue(i * 7 + k);
    for (int k = 0; k < 3; ++k)
        static_cast<TStringProperty*>(o->AddProperty(names[4 + k], ptString))->SetValue(Text(i, k));
    for (int k = 0; k < 3; ++k)
        static_cast<TDoubleProperty*>(o->AddProperty(names[7 + k], ptDouble))->SetValue(i * 0.5 + k);
}

// Every value of object o, summed.
int64_t SumRow(TStoredObject* o) {
    int64_t sum = 0;
    for (int32_t p = 1; p <= 4; ++p) sum += o->GetPropertyById(p)->AsInteger();
    for (int32_t p = 5; p <= 7; ++p) sum += int64_t(o->GetPropertyById(p)->AsString().size());
    for (int32_t p = 8; p <= 10; ++p) sum += int64_t(o->GetPropertyById(p)->AsFloat());
    return sum;
}

void SaveStore(const std::string& name) {
    std::remove(name.c_str());
    TStoredObjects store(name, true, true, true);
    store.NewObject();
    for (int i = 0; i < Objects; ++i) FillRow(new TStoredObject(&store, "Row"), i);
    store.Save();
}

// Runs write in a child process and waits for it.
template <class TWrite>
void WriteApart(TWrite write) {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start a process to write the file");
    if (child == 0) {
        int code = 0;
        try {
            write();
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the file could not be written");
}

// One iteration: task run in a child process, which sends back the seconds the task took; the
// peak printed is the largest of the children's peaks.
template <class TTask>
void RunApart(benchmark::State& state, TTask task) {
    double peak = 0;
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            state.SkipWithError("cannot make a pipe");
            return;
        }
        const pid_t child = fork();
        if (child < 0) {
            state.SkipWithError("cannot start a process");
            return;
        }
        if (child == 0) {
            ::close(pipeEnds[0]);
            double seconds = -1;
            try {
                const auto start = std::chrono::steady_clock::now();
                task();
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            } catch (...) {
            }
            const bool sent = ::write(pipeEnds[1], &seconds, sizeof seconds) == sizeof seconds;
            _exit(sent && seconds >= 0 ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        double seconds = -1;
        if (::read(pipeEnds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
        ::close(pipeEnds[0]);
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            seconds < 0) {
            state.SkipWithError("the task failed");
            return;
        }
        state.SetIterationTime(seconds);
        peak = std::max(peak, double(usage.ru_maxrss) / 1024.0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Objects);
    state.counters["peak_MB"] = peak;
}

void ReadStore(const std::string& name) {
    TStoredObjects store(name, false, true, true);
    int64_t sum = 0;
    for (int32_t id = 1; id < store.ObjectCount(); ++id) sum += SumRow(store.GetObject(id));
    benchmark::DoNotOptimize(sum);
}

void BM_StoredObjectsSave(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.obj";
    RunApart(state, [&] { SaveStore(name); });
}

void BM_StoredObjectsReopenReadAll(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.obj";
    WriteApart([&] { SaveStore(name); });
    RunApart(state, [&] { ReadStore(name); });
}

void SaveSQLite(const std::string& name) {
    std::remove(name.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(name.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE row(id INTEGER PRIMARY KEY, i0 INTEGER, i1 INTEGER, i2 INTEGER, i3 INTEGER, "
                 "s0 TEXT, s1 TEXT, s2 TEXT, d0 REAL, d1 REAL, d2 REAL); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO row VALUES (?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < Objects; ++i) {
        sqlite3_bind_int(st, 1, i + 1);
        for (int k = 0; k < 4; ++k) sqlite3_bind_int(st, 2 + k, i * 7 + k);
        for (int k = 0; k < 3; ++k) {
            const std::string t = Text(i, k);
            sqlite3_bind_text(st, 6 + k, t.c_str(), int(t.size()), SQLITE_TRANSIENT);
        }
        for (int k = 0; k < 3; ++k) sqlite3_bind_double(st, 9 + k, i * 0.5 + k);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void ReadSQLite(const std::string& name) {
    sqlite3* db = nullptr;
    if (sqlite3_open(name.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the database");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT i0,i1,i2,i3,s0,s1,s2,d0,d1,d2 FROM row ORDER BY id", -1, &st, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 4; ++c) sum += sqlite3_column_int(st, c);
        for (int c = 4; c < 7; ++c)
            sum += int64_t(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size());
        for (int c = 7; c < 10; ++c) sum += int64_t(sqlite3_column_double(st, c));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
}

void BM_SQLiteSave(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.sqlite";
    RunApart(state, [&] { SaveSQLite(name); });
}

void BM_SQLiteReopenReadAll(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.sqlite";
    WriteApart([&] { SaveSQLite(name); });
    RunApart(state, [&] { ReadSQLite(name); });
}

// Ours and SQLite's side by side, task by task.
void Register(const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}
const bool Registered = [] {
    Register("Save/NewFile/Ours", BM_StoredObjectsSave);
    Register("Save/NewFile/SQLite", BM_SQLiteSave);
    Register("ReopenReadAll/CachedFile/Ours", BM_StoredObjectsReopenReadAll);
    Register("ReopenReadAll/CachedFile/SQLite", BM_SQLiteReopenReadAll);
    return true;
}();

}  // namespace
}  // namespace tarvik

// Repetitions of the four rows run in a shuffled order, so that a spell of load on the machine
// falls on ours and SQLite's alike; flags given on the command line come later and win.
int main(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, {repetitions, interleaving});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
