// PostgreSQL through its ODBC driver: a 1M-row SELECT read through our cursor's typed getters
// ("pgsql" connection, results fetched in blocks), beside psql -c "COPY ... TO STDOUT" of the
// same rows into /dev/null in the same run, against a private server started for the run.
// Rows: TARVIK_BENCH_PGSQL_ROWS (default 1000000). Without PostgreSQL the run says so and ends.
#include "data/ADOCursor.h"
#include "data/PostgresTestServer.h"
#include "data/SQLConnection.h"
#include "support/RunTool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BigTable.h"

namespace tarvik {
namespace {

int64_t RowCount() {
    const char* text = std::getenv("TARVIK_BENCH_PGSQL_ROWS");
    return text && std::atoll(text) > 0 ? std::atoll(text) : 1000000;
}

// The server and its table, made once for the run.
const std::string& Connection() {
    static const std::string connection = [] {
        postgres_test::TPostgresServer& server = postgres_test::TPostgresServer::Shared();
        if (!server.Problem.empty() || !server.EnsureDatabase("bench")) return std::string();
        // generate_series makes the rows without a client round trip each.
        server.Psql("-q -c 'DROP TABLE IF EXISTS big' -c 'CREATE TABLE big (id BIGINT PRIMARY KEY, name VARCHAR(40), "
                    "v DOUBLE PRECISION, n INTEGER)' -c \"INSERT INTO big SELECT s, 'feature name ' || (s % 5000), "
                    "s * 0.25, s % 977 FROM generate_series(1, " + std::to_string(RowCount()) + ") s\" -c 'VACUUM ANALYZE big'",
                    "bench");
        RegisterADOConnectionClass();
        return server.Address("tarvik", "bench");
    }();
    return connection;
}

void BM_CursorSelectAll(benchmark::State& state) { BenchReadBigTable(state, Connection(), "PostgreSQL"); }
BENCHMARK(BM_CursorSelectAll)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// The server's own fastest way out, text rows written by psql (process start included).
void BM_PsqlCopyToStdout(benchmark::State& state) {
    if (Connection().empty()) return state.SkipWithError("no PostgreSQL server");
    const postgres_test::TPostgresServer& server = postgres_test::TPostgresServer::Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            server.Psql("-c 'COPY (SELECT id, name, v, n FROM big) TO STDOUT' > /dev/null && echo done", "bench"));
    state.SetItemsProcessed(int64_t(state.iterations()) * RowCount());
}
BENCHMARK(BM_PsqlCopyToStdout)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (tarvik::Connection().empty()) {
        std::printf("skipped: %s\n", tarvik::postgres_test::TPostgresServer::Shared().Problem.c_str());
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
