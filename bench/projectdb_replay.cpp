// Replaying another device's update log: ApplyUpdates over 100,000 log rows (inserts and
// updates of a data table, eight inserts then two updates in turn) into a device copy of a
// project database, beside the sqlite3 shell running the same statements (each data change and
// the copy of its log row) from a script in one transaction, in the same run (the aim: within
// 1.3x). Both start from the same fresh copy of the database and its log.
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

constexpr int RowCount = 100000;

const std::string& BenchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-replay-XXXXXX";
        const char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

std::string In(const std::string& name) { return BenchDir() + "/" + name; }

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", error ? error : "sqlite3_exec failed");
        std::exit(1);
    }
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Made once: the pristine device copy (with its log), the other device's log, and the shell's
// script of the same statements.
void Prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    {
        TTarvikSQLite device(nullptr);
        device.ConnectionString = In("pristine.db");
        device.Connect();
        device.Execute("CREATE TABLE notes (Id INTEGER PRIMARY KEY, Body TEXT, Score REAL)");
        device.SetSetting("MaxServerId", 1000);
        device.SetSetting("ServerId", 2);
    }
    {
        // Opening once more with a device id makes the log sidecar.
        TTarvikSQLite device(nullptr);
        device.ConnectionString = In("pristine.db");
        device.Connect();
        device.Start(true);
        device.Commit();
    }
    sqlite3* log = nullptr;
    sqlite3_open(In("other.db-log").c_str(), &log);
    Exec(log, "CREATE TABLE updatelog (RevisionId INTEGER PRIMARY KEY, TableName TEXT, TableRowId INTEGER, "
              "DeviceId INTEGER, UserId INTEGER, Timestamp TEXT, SQL TEXT, Param1, Param2, Param3)");
    Exec(log, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(log, "INSERT INTO updatelog VALUES (?, 'notes', ?, 1, 0, '2026-12-15 08:00:00', ?, ?, ?, ?)", -1,
                       &insert, nullptr);
    std::ofstream script(In("replay.sql"));
    script << "ATTACH '" << In("replay-shell.db-log") << "' AS log;\nBEGIN;\n";
    const std::string insertSQL = "INSERT INTO notes (Id, Body, Score) VALUES (?, ?, ?)";
    const std::string updateSQL = "UPDATE notes SET Score=? WHERE Id=?";
    int64_t lastInserted = 0;
    for (int i = 0; i < RowCount; ++i) {
        const int64_t revision = int64_t(i + 1) * 1000 + 1;
        const bool update = i % 10 >= 8;
        const int64_t id = update ? lastInserted : revision;
        if (!update) lastInserted = id;
        const std::string body = "note " + std::to_string(i);
        const double score = i * 0.25;
        sqlite3_bind_int64(insert, 1, revision);
        sqlite3_bind_int64(insert, 2, id);
        sqlite3_bind_text(insert, 3, update ? updateSQL.c_str() : insertSQL.c_str(), -1, SQLITE_STATIC);
        std::string replayed, params;
        if (update) {
            sqlite3_bind_double(insert, 4, score);
            sqlite3_bind_int64(insert, 5, id);
            sqlite3_bind_null(insert, 6);
            replayed = "UPDATE notes SET Score=" + std::to_string(score) + " WHERE Id=" + std::to_string(id);
            params = std::to_string(score) + ", " + std::to_string(id) + ", NULL";
        } else {
            sqlite3_bind_int64(insert, 4, id);
            sqlite3_bind_text(insert, 5, body.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 6, score);
            replayed = "INSERT OR REPLACE INTO notes (Id, Body, Score) VALUES (" + std::to_string(id) + ", " +
                       Quoted(body) + ", " + std::to_string(score) + ")";
            params = std::to_string(id) + ", " + Quoted(body) + ", " + std::to_string(score);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
        script << replayed << ";\nINSERT OR REPLACE INTO log.updatelog (RevisionId, TableName, TableRowId, DeviceId, "
               << "UserId, Timestamp, SQL, Param1, Param2, Param3) VALUES (" << revision << ", 'notes', " << id
               << ", 1, 0, '2026-12-15 08:00:00', " << Quoted(update ? updateSQL : insertSQL) << ", " << params
               << ");\n";
    }
    script << "COMMIT;\n";
    sqlite3_finalize(insert);
    Exec(log, "COMMIT");
    sqlite3_close(log);
}

// A fresh device copy under the name given, with its log.
void FreshCopy(const std::string& name) {
    for (const char* suffix : {"", "-log"}) {
        fs::remove(In(name + suffix));
        fs::copy_file(In(std::string("pristine.db") + suffix), In(name + suffix));
    }
}

void BM_ApplyUpdates100000LogRows(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        state.PauseTiming();
        FreshCopy("replay.db");
        auto device = std::make_unique<TTarvikSQLite>(nullptr);
        device->ConnectionString = In("replay.db");
        device->Connect();
        device->Attach(In("other.db-log"), "a");
        state.ResumeTiming();
        std::string result;
        device->SelectText("SELECT ApplyUpdates('SELECT RevisionId, TableName, TableRowId, DeviceId, UserId, "
                           "Timestamp, SQL, Param1, Param2, Param3 FROM a.updatelog ORDER BY RevisionId')",
                           result);
        if (result != "Merged " + std::to_string(RowCount) + " updates") state.SkipWithError(result.c_str());
        state.PauseTiming();
        device.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyUpdates100000LogRows)->Unit(benchmark::kMillisecond);

void BM_ShellRunsTheSameStatements(benchmark::State& state) {
    Prepare();
    const std::string command = "sqlite3 -batch '" + In("replay-shell.db") + "' < '" + In("replay.sql") + "' > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        FreshCopy("replay-shell.db");
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("the sqlite3 shell failed");
    }
}
BENCHMARK(BM_ShellRunsTheSameStatements)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
