// Stored-object file: saving 100,000 objects of 10 properties each and reopening the file
// lazily and reading every value, beside SQLite keeping the same values as rows of a 10-column
// table in the same run (the aim: save and open at least as fast). The file a reading benchmark
// opens is written by a child process, so the peak printed beside the reading is the reading's
// own and not the save's.
#include "storage/StoredProperties.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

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

void SaveStore(const std::string& name) {
    std::remove(name.c_str());
    TStoredObjects store(name, true, true, true);
    store.NewObject();
    for (int i = 0; i < Objects; ++i) {
        auto* o = new TStoredObject(&store, "Row");
        for (int k = 0; k < 4; ++k)
            static_cast<TIntProperty*>(o->AddProperty("I" + std::to_string(k), ptInt))->SetValue(i * 7 + k);
        for (int k = 0; k < 3; ++k)
            static_cast<TStringProperty*>(o->AddProperty("S" + std::to_string(k), ptString))->SetValue(Text(i, k));
        for (int k = 0; k < 3; ++k)
            static_cast<TDoubleProperty*>(o->AddProperty("D" + std::to_string(k), ptDouble))->SetValue(i * 0.5 + k);
    }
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

void BM_StoredObjectsSave(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.obj";
    for (auto _ : state) SaveStore(name);
    state.SetItemsProcessed(int64_t(state.iterations()) * Objects);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_StoredObjectsSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StoredObjectsOpenAndRead(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.obj";
    WriteApart([&] { SaveStore(name); });
    for (auto _ : state) {
        TStoredObjects store(name, false, true, true);
        int64_t sum = 0;
        for (int32_t id = 1; id < store.ObjectCount(); ++id) {
            TStoredObject* o = store.GetObject(id);
            for (int32_t p = 1; p <= 4; ++p) sum += o->GetPropertyById(p)->AsInteger();
            for (int32_t p = 5; p <= 7; ++p) sum += int64_t(o->GetPropertyById(p)->AsString().size());
            for (int32_t p = 8; p <= 10; ++p) sum += int64_t(o->GetPropertyById(p)->AsFloat());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Objects);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_StoredObjectsOpenAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_SQLiteSave(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.sqlite";
    for (auto _ : state) SaveSQLite(name);
    state.SetItemsProcessed(int64_t(state.iterations()) * Objects);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_SQLiteSave)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SQLiteOpenAndRead(benchmark::State& state) {
    const std::string name = ScratchDir() + "/rows.sqlite";
    WriteApart([&] { SaveSQLite(name); });
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(name.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT i0,i1,i2,i3,s0,s1,s2,d0,d1,d2 FROM row ORDER BY id", -1, &st, nullptr);
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
        {
            for (int c = 0; c < 4; ++c) sum += sqlite3_column_int(st, c);
            for (int c = 4; c < 7; ++c) sum += int64_t(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size());
            for (int c = 7; c < 10; ++c) sum += int64_t(sqlite3_column_double(st, c));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Objects);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_SQLiteOpenAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
