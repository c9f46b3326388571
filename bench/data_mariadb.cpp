// MariaDB driver: a 1M-row SELECT read through our cursor's typed getters (server-side
// prepared statement, binary rows), beside the same query through the plain client library
// (mysql_store_result and mysql_fetch_row, numbers converted from their text) in the same run,
// against a private server started for the run (aim: within 1.2x). Rows:
// TARVIK_BENCH_MARIADB_ROWS (default 1000000). Without mariadbd the run says so and ends.
#include "data/MySQLCursor.h"
#include "data/SQLConnection.h"
#include "data/MariaDBTestServer.h"

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BigTable.h"

namespace tarvik {
namespace {

int64_t RowCount() {
    const char* text = std::getenv("TARVIK_BENCH_MARIADB_ROWS");
    return text && std::atoll(text) > 0 ? std::atoll(text) : 1000000;
}

// The server and its table, made once for the run.
const std::string& Connection() {
    static const std::string connection = [] {
        mariadb_test::TMariaDBServer& server = mariadb_test::TMariaDBServer::Shared();
        if (!server.Problem.empty()) return std::string();
        RegisterMySQLConnectionClass();
        TSQLConnections pool;
        TSQLConnection* c = pool.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket);
        c->Execute("CREATE DATABASE IF NOT EXISTS bench CHARACTER SET utf8mb4");
        c->Execute("DROP TABLE IF EXISTS bench.big");
        c->Execute("CREATE TABLE bench.big (id BIGINT PRIMARY KEY, name VARCHAR(40), v DOUBLE, n INT)");
        // The sequence engine of the server makes the rows without a client round trip each.
        c->Execute("INSERT INTO bench.big SELECT seq, CONCAT('feature name ', MOD(seq, 5000)), seq * 0.25, MOD(seq, 977) "
                   "FROM seq_1_to_" + std::to_string(RowCount()));
        pool.CloseAll();
        return "mysql://root@localhost/bench?socket=" + server.Socket;
    }();
    return connection;
}

void BM_CursorSelectAll(benchmark::State& state) { BenchReadBigTable(state, Connection(), "MariaDB"); }
BENCHMARK(BM_CursorSelectAll)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_PlainClientSelectAll(benchmark::State& state) {
    if (Connection().empty()) return state.SkipWithError("no MariaDB server");
    MYSQL* db = mysql_init(nullptr);
    const std::string socket = mariadb_test::TMariaDBServer::Shared().Socket;
    if (!mysql_real_connect(db, nullptr, "root", nullptr, "bench", 0, socket.c_str(), 0)) {
        state.SkipWithError(mysql_error(db));
        mysql_close(db);
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        mysql_query(db, "SELECT id, name, v, n FROM big");
        MYSQL_RES* result = mysql_store_result(db);
        int64_t sum = 0;
        double fsum = 0;
        int32_t lens = 0;
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            sum += std::strtoll(row[0], nullptr, 10);
            benchmark::DoNotOptimize(row[1]);
            lens += int32_t(lengths[1]);
            fsum += std::strtod(row[2], nullptr);
            sum += std::strtoll(row[3], nullptr, 10);
            ++rows;
        }
        mysql_free_result(result);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(fsum);
        benchmark::DoNotOptimize(lens);
    }
    mysql_close(db);
    state.SetItemsProcessed(rows);
}
BENCHMARK(BM_PlainClientSelectAll)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
}  // namespace tarvik

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (tarvik::Connection().empty()) {
        std::printf("skipped: %s\n", tarvik::mariadb_test::TMariaDBServer::Shared().Problem.c_str());
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
