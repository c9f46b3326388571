// Walking the entities of a feature class with their bounds, beside the same walk through the
// raw SQLite C API over the same "features" table in the same run:
// - ours: an entity iterator over the class; each entity loads its row on demand and answers
//   its bounds;
// - peer, same statements: the class's ids first, then each live row by id through one prepared
//   SELECT, its geometry (WKB) scanned for its bounds by hand (what our layers do, without them);
// - peer, one scan: one prepared SELECT of the class's live rows, scanned the same way (the
//   fastest way to the same answer).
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

void BM_OursIterateWithBounds(benchmark::State& state) {
    TGeoFeature* lines = Bench().Lines;
    int64_t count = 0;
    for (auto _ : state) {
        TDRect total;
        TEntityIterator it(lines, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            ExtendDRect(e->GetBoundsRect(), total);
            ++count;
        }
        benchmark::DoNotOptimize(total);
    }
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

void BM_SQLiteIterateWithBounds(benchmark::State& state) {
    TBenchProject& bench = Bench();
    sqlite3* db = nullptr;
    sqlite3_open_v2((bench.Dir + "/iterate.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT FeatureId, Geometry FROM features WHERE FeatureClassId=? AND Deleted IS NULL", -1,
                       &select, nullptr);
    int64_t count = 0;
    for (auto _ : state) {
        TDRect total(1e300, 1e300, -1e300, -1e300);
        sqlite3_bind_int(select, 1, bench.Lines->FeatureClassId());
        while (sqlite3_step(select) == SQLITE_ROW) {
            TDRect r(1e300, 1e300, -1e300, -1e300);
            ScanWKB(static_cast<const uint8_t*>(sqlite3_column_blob(select, 1)), sqlite3_column_bytes(select, 1), r);
            ExtendDRect(r, total);
            ++count;
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.counters["entities/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_SQLiteIterateWithBounds)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_SQLiteSameStatementsWithBounds(benchmark::State& state) {
    TBenchProject& bench = Bench();
    sqlite3* db = nullptr;
    sqlite3_open_v2((bench.Dir + "/iterate.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* ids = nullptr;
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(db, "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL", -1, &ids,
                       nullptr);
    const std::string rowSQL =
        "SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, Key1 FROM \"features\" WHERE "
        "FeatureId=? AND Deleted IS NULL AND FeatureClassId IN (" +
        std::to_string(bench.Lines->FeatureClassId()) + ")";
    sqlite3_prepare_v2(db, rowSQL.c_str(), -1, &row, nullptr);
    int64_t count = 0;
    std::vector<int64_t> list;
    for (auto _ : state) {
        TDRect total(1e300, 1e300, -1e300, -1e300);
        // One read transaction for the walk, as our iterator holds one.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        list.clear();
        sqlite3_bind_int(ids, 1, bench.Lines->FeatureClassId());
        while (sqlite3_step(ids) == SQLITE_ROW) list.push_back(sqlite3_column_int64(ids, 0));
        sqlite3_reset(ids);
        for (int64_t id : list) {
            sqlite3_bind_int64(row, 1, id);
            if (sqlite3_step(row) == SQLITE_ROW) {
                TDRect r(1e300, 1e300, -1e300, -1e300);
                ScanWKB(static_cast<const uint8_t*>(sqlite3_column_blob(row, 6)), sqlite3_column_bytes(row, 6), r);
                ExtendDRect(r, total);
                ++count;
            }
            sqlite3_reset(row);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(ids);
    sqlite3_finalize(row);
    sqlite3_close(db);
    state.counters["entities/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
    bench::CountPeakMemory(state);
}
BENCHMARK(BM_SQLiteSameStatementsWithBounds)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
