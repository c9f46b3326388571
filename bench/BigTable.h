// The million-row SQLite table several benchmarks read, copy and export: a table "big" (or any
// name) of an integer key, a text, a real and a small integer, written by our driver in one
// transaction. Name(i) gives the text of row i. ReadBigTable walks such rows through a driver's
// typed getters, as the drivers' read benchmarks measure it (BenchReadBigTable for a server's).
#pragma once

#include "data/SQLConnection.h"
#include "data/SQLiteConnection.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

// Columns: the names of the key, the text, the real and the integer column.
struct TBigTableColumns {
    std::string Key = "id", Text = "name", Real = "v", Integer = "n";
};

inline void WriteBigTable(const std::string& File, const std::string& Table, const TBigTableColumns& Columns,
                          int Rows, const std::function<std::string(int)>& Name) {
    TSQLiteConnection c(nullptr);
    c.ConnectionString = File;
    c.Connect();
    const std::string& key = Columns.Key;
    const std::string& text = Columns.Text;
    const std::string& real = Columns.Real;
    const std::string& integer = Columns.Integer;
    c.Execute("CREATE TABLE " + Table + " (" + key + " INTEGER PRIMARY KEY, " + text + " TEXT, " + real + " REAL, " +
              integer + " INTEGER)");
    c.Start(true);
    auto insert =
        c.GetCommand("INSERT INTO " + Table + " (" + text + ", " + real + ", " + integer + ") VALUES (?, ?, ?)");
    for (int i = 0; i < Rows; ++i) {
        insert->SetText(0, Name(i));
        insert->SetFloat(1, i * 0.25);
        insert->SetInt64(2, i % 977);
        insert->Execute();
    }
    insert.reset();
    c.Commit(false);
    c.Disconnect();
}

// Fetches every row of SQL (key, text, real, integer) and reads each value; the rows read.
inline int64_t ReadBigTable(TSQLConnection& Connection, const std::string& SQL) {
    auto cursor = Connection.GetCursor(SQL);
    int64_t rows = 0, sum = 0;
    double fsum = 0;
    int32_t len = 0, lens = 0;
    while (cursor->Fetch()) {
        sum += cursor->GetInt64(0);
        const void* text = cursor->GetPChar(1, len);
        benchmark::DoNotOptimize(text);
        lens += len;
        fsum += cursor->GetFloat(2);
        sum += cursor->GetInt64(3);
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(fsum);
    benchmark::DoNotOptimize(lens);
    return rows;
}

// A server driver's read benchmark: every row of "big" fetched through a connection of the
// pool by ReadBigTable, as often as the benchmark asks; skipped without a server (Connection
// empty).
inline void BenchReadBigTable(benchmark::State& State, const std::string& Connection, const std::string& Server) {
    if (Connection.empty()) return State.SkipWithError(("no " + Server + " server").c_str());
    TSQLConnections pool;
    TSQLConnection* c = pool.GetConnection(Connection);
    int64_t rows = 0;
    for (auto _ : State) rows += ReadBigTable(*c, "SELECT id, name, v, n FROM big");
    pool.CloseAll();
    State.SetItemsProcessed(rows);
}

}  // namespace tarvik
