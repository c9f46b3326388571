// Walking the entities of a feature class with their bounds, beside the same walk through the
// raw SQLite C API over the same "features" table in the same run:
// - ours: an entity iterator over the class; each entity loads its row on demand and answers
//   its bounds (the walk takes its ids from one scan of the class's rows, which the entities
//   load from; the class here holds every row of the table, so the scan reads along the table
//   rather than through the class index);
// - peer, one scan: one prepared SELECT of the class's live rows, in the order and through the
//   plan SQLite picks (the figure the target of 1.5 is set against). It reads the columns an
//   entity's geometry record is made of (Easting, Northing, Altitude, Measure, Geometry,
//   FeatureId), each as the entity reads it, and scans the geometry for its bounds by hand: the
//   same rows and columns as ours, with less decoding (ours fills a geometry record, coordinates
//   included, for each entity);
// - peer, bounds scan: the same scan reading only FeatureId and Geometry, as a reader that wants
//   nothing but the bounds would (in turns only: the entity's record holds more, so this is a
//   floor rather than the same work);
// - peer, same statements: the class's ids first, then each live row by id through one prepared
//   SELECT, its geometry (WKB) scanned for its bounds by hand (the statements our walk ran
//   before it took its ids from its scan);
// - peer, same scan: the one statement our walk runs now (the columns an entity's geometry
//   needs, in id order, along the table), every column read and its geometry scanned the same
//   way;
// - in turns: ours and every peer one after another in every turn, with the medians of the
//   turns' ratios, which a busy machine disturbs less.
// The peers' connections are opened without SQLite's lock around every call, as the program
// opens its own (one thread uses a connection at a time); otherwise SQLite's defaults.
// N line features of three vertices (1,000,000 unless TARVIK_BENCH_FEATURES says otherwise) are
// written once, untimed, into a new project's database.
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

int FeatureCount() {
    const char* n = std::getenv("TARVIK_BENCH_FEATURES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}

struct TBenchProject {
    std::string Dir;
    TScriptedUIServices UI;
    TProject* Project = nullptr;
    TGeoFeature* Lines = nullptr;

    TBenchProject() {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tarvik-bench-iterate-XXXXXX"
                                                                         : "/tmp/tarvik-bench-iterate-XXXXXX";
        const char* d = mkdtemp(pattern.data());
        Dir = d ? d : "/tmp";
        SetUIServices(&UI);
        Project = new TProject;
        Project->New(Dir + "/iterate.map");
        Lines = Project->GeoFeatures()->New("Lines", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
        TTarvikSQLite* db = Lines->ProjectDatabase();
        db->GeometryFormat = gfWKB;  // the peer reads the same blobs
        std::mt19937_64 rng(5);
        TWKBFeature feature;
        db->Start(true);
        for (int i = 0; i < FeatureCount(); ++i) {
            const double x = double(rng() % 100000) / 100, y = double(rng() % 100000) / 100;
            feature.Clear();
            feature.FeatureType = 1;
            feature.AddCoordinate(x, y, 0, 0, 0);
            feature.AddCoordinate(x + 1, y + 2, 0, 0, 0);
            feature.AddCoordinate(x + 3, y - 1, 0, 0, wkbGeometryEnd);
            feature.TagX = x;
            feature.TagY = y;
            Lines->TarvikClass()->SaveFeature(feature, false, false, true);
        }
        db->Commit();
        Project->WriteProjectFile(true);
    }
    ~TBenchProject() {
        TProject::Release(Project);
        SetUIServices(nullptr);
        std::filesystem::remove_all(Dir);
    }
};

TBenchProject& Bench() {
    static TBenchProject bench;
    return bench;
}

// The peak resident memory is the process's; resetting it (Linux) before a benchmark's loop makes
// the figure printed after it that loop's peak (the generated project stays resident in both).
void ResetPeakMemory() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

int64_t OursWalk(TGeoFeature* lines) {
    int64_t count = 0;
    TDRect total;
    TEntityIterator it(lines, false);
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
        ExtendDRect(e->GetBoundsRect(), total);
        ++count;
    }
    benchmark::DoNotOptimize(total);
    return count;
}

void BM_OursIterateWithBounds(benchmark::State& state) {
    TGeoFeature* lines = Bench().Lines;
    int64_t count = 0;
    ResetPeakMemory();
    for (auto _ : state) count += OursWalk(lines);
    state.counters["entities/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_OursIterateWithBounds)->Unit(benchmark::kMillisecond)->MinTime(2);

// The bounds of a WKB line string or polygon, read straight from the blob (little-endian).
void ScanWKB(const uint8_t* p, int size, TDRect& r) {
    if (size < 9) return;
    uint32_t type = 0, n = 0;
    std::memcpy(&type, p + 1, 4);
    int offset = 5;
    uint32_t rings = 1;
    if (type == 3) {
        std::memcpy(&rings, p + offset, 4);
        offset += 4;
    }
    for (uint32_t ring = 0; ring < rings && offset + 4 <= size; ++ring) {
        std::memcpy(&n, p + offset, 4);
        offset += 4;
        for (uint32_t i = 0; i < n && offset + 16 <= size; ++i, offset += 16) {
            double x, y;
            std::memcpy(&x, p + offset, 8);
            std::memcpy(&y, p + offset + 8, 8);
            if (x < r.Left) r.Left = x;
            if (x > r.Right) r.Right = x;
            if (y < r.Top) r.Top = y;
            if (y > r.Bottom) r.Bottom = y;
        }
    }
}

// A peer's read-only connection to the generated project's database and its one statement,
// prepared once.
struct TPeerScan {
    sqlite3* Db = nullptr;
    sqlite3_stmt* Select = nullptr;
    TPeerScan(TBenchProject& bench, const char* sql) {
        sqlite3_open_v2((bench.Dir + "/iterate.db").c_str(), &Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(Db, sql, -1, &Select, nullptr);
    }
    ~TPeerScan() {
        sqlite3_finalize(Select);
        sqlite3_close(Db);
    }
    TPeerScan(const TPeerScan&) = delete;
    TPeerScan& operator=(const TPeerScan&) = delete;
};

// One row of a peer's scan with the columns an entity's geometry record is made of (Easting,
// Northing, Altitude, Measure, Geometry, FeatureId): every column read as the entity reads it
// (a number only when it is not NULL), the geometry scanned for its bounds into Total.
void ReadGeometryRow(sqlite3_stmt* select, double& base, TDRect& total) {
    for (int column = 0; column < 4; ++column)
        if (sqlite3_column_type(select, column) != SQLITE_NULL) base += sqlite3_column_double(select, column);
    TDRect r(1e300, 1e300, -1e300, -1e300);
    ScanWKB(static_cast<const uint8_t*>(sqlite3_column_blob(select, 4)), sqlite3_column_bytes(select, 4), r);
    ExtendDRect(r, total);
    benchmark::DoNotOptimize(sqlite3_column_int64(select, 5));
}

// The one-scan peer: the class's live rows through the plan SQLite picks (or the statement
// given, whose second parameter, when it has one, is the first id: 0).
struct TScanPeer : TPeerScan {
    explicit TScanPeer(TBenchProject& bench,
                       const char* sql = "SELECT Easting, Northing, Altitude, Measure, Geometry, FeatureId FROM "
                                         "features WHERE FeatureClassId=? AND Deleted IS NULL")
        : TPeerScan(bench, sql) {}
    int64_t Walk(int32_t classId) {
        int64_t count = 0;
        TDRect total(1e300, 1e300, -1e300, -1e300);
        double base = 0;
        sqlite3_bind_int(Select, 1, classId);
        if (sqlite3_bind_parameter_count(Select) > 1) sqlite3_bind_int64(Select, 2, 0);
        while (sqlite3_step(Select) == SQLITE_ROW) {
            ReadGeometryRow(Select, base, total);
            ++count;
        }
        sqlite3_reset(Select);
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(total);
        return count;
    }
};

// The bounds-scan peer: FeatureId and Geometry alone.
struct TBoundsScanPeer : TPeerScan {
    explicit TBoundsScanPeer(TBenchProject& bench)
        : TPeerScan(bench, "SELECT FeatureId, Geometry FROM features WHERE FeatureClassId=? AND Deleted IS NULL") {}
    int64_t Walk(int32_t classId) {
        int64_t count = 0;
        TDRect total(1e300, 1e300, -1e300, -1e300);
        sqlite3_bind_int(Select, 1, classId);
        while (sqlite3_step(Select) == SQLITE_ROW) {
            TDRect r(1e300, 1e300, -1e300, -1e300);
            ScanWKB(static_cast<const uint8_t*>(sqlite3_column_blob(Select, 1)), sqlite3_column_bytes(Select, 1), r);
            ExtendDRect(r, total);
            ++count;
        }
        sqlite3_reset(Select);
        benchmark::DoNotOptimize(total);
        return count;
    }
};

// A peer's walks timed alone, with its rate and peak memory.
template <class TPeer>
void RunPeerWalks(benchmark::State& state) {
    TBenchProject& bench = Bench();
    TPeer peer(bench);
    int64_t count = 0;
    ResetPeakMemory();
    for (auto _ : state) count += peer.Walk(bench.Lines->FeatureClassId());
    state.counters["entities/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    bench::CountPeakMemory(state);
}

void BM_SQLiteIterateWithBounds(benchmark::State& state) { RunPeerWalks<TScanPeer>(state); }
BENCHMARK(BM_SQLiteIterateWithBounds)->Unit(benchmark::kMillisecond)->MinTime(2);

// The peer running our statements: its connection and statements, prepared once.
struct TSameStatementsPeer {
    sqlite3* Db = nullptr;
    sqlite3_stmt* Ids = nullptr;
    sqlite3_stmt* Row = nullptr;
    std::vector<int64_t> List;
    explicit TSameStatementsPeer(TBenchProject& bench) {
        sqlite3_open_v2((bench.Dir + "/iterate.db").c_str(), &Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_prepare_v2(Db, "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL", -1, &Ids,
                           nullptr);
        const std::string rowSQL =
            "SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, Key1 FROM \"features\" WHERE "
            "FeatureId=? AND Deleted IS NULL AND FeatureClassId IN (" +
            std::to_string(bench.Lines->FeatureClassId()) + ")";
        sqlite3_prepare_v2(Db, rowSQL.c_str(), -1, &Row, nullptr);
    }
    ~TSameStatementsPeer() {
        sqlite3_finalize(Ids);
        sqlite3_finalize(Row);
        sqlite3_close(Db);
    }
    int64_t Walk(int32_t classId) {
        int64_t count = 0;
        TDRect total(1e300, 1e300, -1e300, -1e300);
        // One read transaction for the walk, as our iterator holds one.
        sqlite3_exec(Db, "BEGIN", nullptr, nullptr, nullptr);
        List.clear();
        sqlite3_bind_int(Ids, 1, classId);
        while (sqlite3_step(Ids) == SQLITE_ROW) List.push_back(sqlite3_column_int64(Ids, 0));
        sqlite3_reset(Ids);
        for (int64_t id : List) {
            sqlite3_bind_int64(Row, 1, id);
            if (sqlite3_step(Row) == SQLITE_ROW) {
                TDRect r(1e300, 1e300, -1e300, -1e300);
                ScanWKB(static_cast<const uint8_t*>(sqlite3_column_blob(Row, 6)), sqlite3_column_bytes(Row, 6), r);
                ExtendDRect(r, total);
                ++count;
            }
            sqlite3_reset(Row);
        }
        sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(total);
        return count;
    }
};

void BM_SQLiteSameStatementsWithBounds(benchmark::State& state) { RunPeerWalks<TSameStatementsPeer>(state); }
BENCHMARK(BM_SQLiteSameStatementsWithBounds)->Unit(benchmark::kMillisecond)->MinTime(2);


// The peer running the statement our walk runs: one scan of the class's live rows with the
// columns an entity's geometry needs, in id order, each read as the entity reads it, its
// geometry scanned for its bounds by hand.
struct TSameScanPeer : TScanPeer {
    explicit TSameScanPeer(TBenchProject& bench)
        : TScanPeer(bench,
                    "SELECT Easting, Northing, Altitude, Measure, Geometry, FeatureId FROM \"features\" NOT INDEXED "
                    "WHERE FeatureClassId=? AND Deleted IS NULL AND FeatureId>=? ORDER BY FeatureId") {}
};

// Ours and each peer in turns, every walk timed alone: on a shared machine the median of the
// turns' ratios is steadier than the ratio of two medians taken a minute apart.
double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_OursBesidePeersInTurns(benchmark::State& state) {
    TBenchProject& bench = Bench();
    TScanPeer scan(bench);
    TSameStatementsPeer same(bench);
    TSameScanPeer sameScan(bench);
    TBoundsScanPeer boundsScan(bench);
    const int32_t classId = bench.Lines->FeatureClassId();
    std::vector<double> overScan, overSame, overSameScan, overBoundsScan, ours;
    using TClock = std::chrono::steady_clock;
    const auto millis = [](TClock::time_point a, TClock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (auto _ : state) {
        const auto t0 = TClock::now();
        benchmark::DoNotOptimize(OursWalk(bench.Lines));
        const auto t1 = TClock::now();
        benchmark::DoNotOptimize(scan.Walk(classId));
        const auto t2 = TClock::now();
        benchmark::DoNotOptimize(same.Walk(classId));
        const auto t3 = TClock::now();
        benchmark::DoNotOptimize(sameScan.Walk(classId));
        const auto t4 = TClock::now();
        benchmark::DoNotOptimize(boundsScan.Walk(classId));
        const auto t5 = TClock::now();
        overSameScan.push_back(millis(t0, t1) / millis(t3, t4));
        overBoundsScan.push_back(millis(t0, t1) / millis(t4, t5));
        ours.push_back(millis(t0, t1));
        overScan.push_back(millis(t0, t1) / millis(t1, t2));
        overSame.push_back(millis(t0, t1) / millis(t2, t3));
    }
    state.counters["ours_ms"] = MedianOf(ours);
    state.counters["over_one_scan"] = MedianOf(overScan);
    state.counters["over_same_statements"] = MedianOf(overSame);
    state.counters["over_same_scan"] = MedianOf(overSameScan);
    state.counters["over_bounds_scan"] = MedianOf(overBoundsScan);
}
BENCHMARK(BM_OursBesidePeersInTurns)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
