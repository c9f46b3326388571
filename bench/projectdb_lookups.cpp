// Project database: reading the values of one lookup list of 100,000 values through the
// program (TTarvikLookupLists::ReloadList, which builds the list's value objects), beside a
// plain SELECT of the same rows stepped through the SQLite C API in the same run, reading
// every column of every row (the aim: within 1.3x).
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikLookupLists.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvik {
namespace {

// Both benchmarks read the same database file, which DatabaseFile builds on the first call,
// outside the timing loops. ValueCount and ListId tie the parts together: the build writes that
// many rows under that id, and both benchmarks look the id up and check the count after their
// loops. Changing one constant therefore changes the data, the queries and the checks together.
constexpr int ValueCount = 100000;
constexpr int ListId = 77;

// The column order matters: the stepping loop reads these columns by index, 0 to 3.
const char* const ValuesSQL =
    "SELECT ValueId, StoredCode, DisplayValue, Hidden FROM m_lookupvalues WHERE LookupListId=? ORDER BY "
    "DisplayOrdinal";

// A project database with one list of ValueCount values, made once per run.
const std::string& DatabaseFile() {
    // The initializer of a static local runs once, so later calls return the same path without
    // rebuilding the file.
    static const std::string file = [] {
        char pattern[] = "/tmp/tarvik-bench-lookups-XXXXXX";
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. It
        // returns null on failure, and the file then goes directly into /tmp.
        const char* d = mkdtemp(pattern);
        const std::string name = std::string(d ? d : "/tmp") + "/lookups.db";
        TTarvikSQLite db(nullptr);
        db.ConnectionString = name;
        db.Connect();
        RunInTransaction(db, [&] {
            db.Execute("INSERT INTO m_lookuplists (LookupListId, ParentId, ListName) VALUES (?, 0, 'Species')", {ListId});
            // The recursive query counts i from 0 to 99,999. Ordinals run backwards, so i = 0 gets
            // 100,000 and the last row gets 1: display order is the reverse of insertion order.
            // Every fiftieth value is hidden, 2,000 in total. The one-row subquery gives the SQL
            // the name ValueCount.
            db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                       std::to_string(ValueCount) +
                       ") INSERT INTO m_lookupvalues (LookupListId, StoredCode, DisplayValue, DisplayOrdinal, Hidden) "
                       "SELECT " +
                       std::to_string(ListId) +
                       ", 'C' || i, 'Species number ' || i, ValueCount - i, i % 50 = 0 FROM n, (SELECT " +
                       std::to_string(ValueCount) + " AS ValueCount)");
        });
        db.Disconnect();
        return name;
    }();
    return file;
}

void BM_ProgramLoadsLookupList(benchmark::State& state) {
    TTarvikSQLite db(nullptr);
    db.ConnectionString = DatabaseFile();
    db.Connect();
    TLookupLists& lists = db.LookupLists();
    TLookupList* list = lists.FindList(ListId);
    for (auto _ : state) {
        lists.ReloadList(list);
        benchmark::DoNotOptimize(list->Values().Count());
    }
    // Hidden values must be counted too for this to match.
    if (list->Values().Count() != ValueCount) state.SkipWithError("wrong number of values");
    state.SetItemsProcessed(state.iterations() * ValueCount);
}
BENCHMARK(BM_ProgramLoadsLookupList)->Unit(benchmark::kMillisecond);

void BM_SQLiteCSelectsTheSameRows(benchmark::State& state) {
    const std::string& file = DatabaseFile();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, ValuesSQL, -1, &statement, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        // A stepped statement must be reset before SQLite accepts a new binding.
        sqlite3_reset(statement);
        sqlite3_bind_int(statement, 1, ListId);
        rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            bytes += static_cast<size_t>(sqlite3_column_int64(statement, 0));
            const unsigned char* code = sqlite3_column_text(statement, 1);
            // The text is fetched before its byte count, so the count is for the UTF-8 form; a
            // NULL column adds 0.
            bytes += static_cast<size_t>(sqlite3_column_bytes(statement, 1)) + (code ? code[0] : 0);
            const unsigned char* text = sqlite3_column_text(statement, 2);
            bytes += static_cast<size_t>(sqlite3_column_bytes(statement, 2)) + (text ? text[0] : 0);
            bytes += static_cast<size_t>(sqlite3_column_int(statement, 3));
            ++rows;
        }
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(handle);
    if (rows != ValueCount) state.SkipWithError("wrong number of rows");
    state.SetItemsProcessed(state.iterations() * ValueCount);
}
BENCHMARK(BM_SQLiteCSelectsTheSameRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
