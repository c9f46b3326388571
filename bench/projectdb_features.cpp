// Feature rows with their spatial index beside SpatiaLite in the same run:
// - saving N point features (1,000,000 unless TARVIK_BENCH_FEATURES says otherwise) in one
//   outer transaction with the index written at once, against inserting the same WKB into a
//   SpatiaLite table with its R*Tree index (aim: at least as fast);
// - a window that holds 1% of the features, found through the class's R-tree, against
//   SpatiaLite's R*Tree-filtered query (aim: at least 2x faster).
// SpatiaLite (libsqlite3-mod-spatialite, installed by scripts/install-deps --bench) is loaded
// only here; without it the SpatiaLite cases are skipped.
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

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

// atoi gives 0 for text that is not a number, so an unset, non-numeric, zero or negative value all
// fall back to 1,000,000.
int FeatureCount() {
    const char* n = std::getenv("TARVIK_BENCH_FEATURES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}

// Points() reaches at most 99999 / 100 = 999.99, and Windows() takes a tenth of this value, 100,
// as the side of a window.
constexpr double Extent = 1000;  // points lie in [0, 1000) x [0, 1000)

const std::string& BenchDir() {
    static const std::string dir = [] {
        // /dev/shm is held in memory on Linux, which keeps disk speed out of both sides' times.
        // The string is not const because mkdtemp writes the final name over the X's in place.
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tarvik-bench-features-XXXXXX"
                                                                         : "/tmp/tarvik-bench-features-XXXXXX";
        const char* d = mkdtemp(pattern.data());
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// The same points (on the 0.01 grid) for both sides.
const std::vector<std::pair<double, double>>& Points() {
    // Built on the first call and then shared. The fixed seed gives the same points on every run
    // with the same count.
    static const std::vector<std::pair<double, double>> points = [] {
        std::mt19937_64 rng(7);
        std::vector<std::pair<double, double>> p(static_cast<size_t>(FeatureCount()));
        for (auto& xy : p) xy = {double(rng() % 100000) / 100, double(rng() % 100000) / 100};
        return p;
    }();
    return points;
}

// Windows of a tenth of the extent each way: 1% of the area, so about 1% of the points.
std::vector<TDRect> Windows() {
    // The fixed seed makes both query benchmarks walk the same 64 windows in the same order, so
    // their "found" counters can be compared.
    std::vector<TDRect> windows;
    std::mt19937 rng(11);
    for (int i = 0; i < 64; ++i) {
        // Corners are whole numbers from 0 to 899, so with a side of 100 the far edge is at most
        // 999 and no window leaves the extent.
        const double x = double(rng() % 900), y = double(rng() % 900);
        windows.emplace_back(x, y, x + Extent / 10, y + Extent / 10);
    }
    return windows;
}

// Little-endian WKB point: 1 byte for the byte order, 4 for the type (1, a point), then two 8-byte
// doubles, 21 in all. assign zeroes the upper type bytes. The doubles are copied as the host holds
// them, so the host must be little-endian too.
void PointWKB(double x, double y, std::vector<uint8_t>& wkb) {
    wkb.assign(21, 0);
    wkb[0] = 1;
    wkb[1] = 1;
    std::memcpy(&wkb[5], &x, 8);
    std::memcpy(&wkb[13], &y, 8);
}

// State that the save benchmark leaves for the window query. Points comes from Db's class tree, so
// it must not be used once Db is reset; null means that no save has run.
struct TTarvikSide {
    std::unique_ptr<TTarvikSQLite> Db;
    TFeatureClass* Points = nullptr;
};

TTarvikSide& Tarvik() {
    static TTarvikSide side;
    return side;
}

// Returns a reference so that the insert benchmark can store its connection here. It stays open
// for the query benchmark; null means there is none.
sqlite3*& SpatiaLite() {
    static sqlite3* db = nullptr;
    return db;
}

void BM_TarvikSavePointsWithIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TTarvikSide& side = Tarvik();
        // The old database object must go before its files are removed below.
        side.Db.reset();
        const std::string file = BenchDir() + "/tarvik.db";
        for (const char* ext : {".db", ".f2d", ".q2d", ".db-journal"})
            std::filesystem::remove(std::filesystem::path(file).replace_extension(ext));
        side.Db = std::make_unique<TTarvikSQLite>(nullptr);
        side.Db->ConnectionString = file;
        side.Db->Connect();
        side.Db->SetCoordinateType(ctProjected);
        side.Points = static_cast<TFeatureClass*>(side.Db->RootFeatureClass->CreateSubClass("Points"));
        side.Db->GeometryFormat = gfWKB;
        TWKBFeature feature;
        state.ResumeTiming();
        side.Db->Start(true);
        for (const auto& [x, y] : Points()) {
            feature.Clear();
            feature.FeatureType = 0;
            feature.AddCoordinate(x, y, 0, 0, wkbGeometryEnd);
            feature.TagX = x;
            feature.TagY = y;
            side.Points->SaveFeature(feature, false, false, true);
        }
        side.Db->Commit();
    }
    state.counters["features"] = double(Points().size());
}
// One iteration already saves every point, and the database it leaves is the one the window query
// searches.
BENCHMARK(BM_TarvikSavePointsWithIndex)->Iterations(1)->Unit(benchmark::kMillisecond);

// sqlite3_step reports success as DONE or ROW, not OK, so all three pass. The message is the
// connection's latest, so call this right after the call it checks.
void Check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_SpatiaLiteInsertPointsWithRTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        if (SpatiaLite()) sqlite3_close(SpatiaLite());
        const std::string file = BenchDir() + "/spatialite.db";
        std::filesystem::remove(file);
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        SpatiaLite() = db;
        // SQLite refuses to load extensions until this is switched on for the connection.
        sqlite3_enable_load_extension(db, 1);
        char* error = nullptr;
        if (sqlite3_load_extension(db, "mod_spatialite", nullptr, &error) != SQLITE_OK) {
            state.SkipWithError("mod_spatialite is not installed (scripts/install-deps --bench)");
            sqlite3_free(error);
            sqlite3_close(db);
            // Back to null, so that the query benchmark skips instead of using a closed handle.
            SpatiaLite() = nullptr;
            return;
        }
        // The page size only takes effect before the first table is written. The index is created
        // while the table is still empty, so the timed inserts pay for its upkeep row by row.
        Check(db, sqlite3_exec(db,
                               "PRAGMA page_size=8192; SELECT InitSpatialMetadata(1); CREATE TABLE pts (id INTEGER "
                               "PRIMARY KEY); SELECT AddGeometryColumn('pts', 'geom', 0, 'POINT', 'XY'); SELECT "
                               "CreateSpatialIndex('pts', 'geom');",
                               nullptr, nullptr, nullptr));
        sqlite3_stmt* insert = nullptr;
        Check(db, sqlite3_prepare_v2(db, "INSERT INTO pts (geom) VALUES (GeomFromWKB(?, 0))", -1, &insert, nullptr));
        std::vector<uint8_t> wkb;
        state.ResumeTiming();
        Check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
        for (const auto& [x, y] : Points()) {
            PointWKB(x, y, wkb);
            // SQLITE_STATIC means SQLite keeps the pointer without copying, so wkb must stay
            // unchanged until the step is done; it is refilled only after the reset.
            sqlite3_bind_blob(insert, 1, wkb.data(), int(wkb.size()), SQLITE_STATIC);
            Check(db, sqlite3_step(insert));
            sqlite3_reset(insert);
        }
        Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
        state.PauseTiming();
        sqlite3_finalize(insert);
        state.ResumeTiming();
    }
    state.counters["features"] = double(Points().size());
}
BENCHMARK(BM_SpatiaLiteInsertPointsWithRTree)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TarvikWindowQuery1Percent(benchmark::State& state) {
    TTarvikSide& side = Tarvik();
    if (!side.Points) return state.SkipWithError("the save benchmark did not run");
    TLayer& layer = side.Points->Layer();
    const std::vector<TDRect> windows = Windows();
    // The search callback is a lambda without captures, so the window and the count reach it
    // through a void pointer to this struct.
    struct TCtx {
        TI64Rect Rect;
        int64_t Found = 0;
    } ctx;
    size_t w = 0;
    int64_t found = 0, queries = 0;
    for (auto _ : state) {
        const TDRect& r = windows[w++ % windows.size()];
        // The index works in whole units of layer.Accuracy. With an accuracy of 0.01, for example,
        // an edge at 250 becomes 25000.
        ctx.Rect = TI64Rect(RoundHalfEven(r.Left / layer.Accuracy), RoundHalfEven(r.Top / layer.Accuracy),
                            RoundHalfEven(r.Right / layer.Accuracy), RoundHalfEven(r.Bottom / layer.Accuracy));
        ctx.Found = 0;
        layer.RTree().Search(ctx.Rect,
                             TRSearchProc(
                                 [](void* p, TRNode* n, bool&, void*) {
                                     auto* c = static_cast<TCtx*>(p);
                                     for (TREntity* e = n->FirstEntity(); e; e = n->NextEntity()) {
                                         e->ReadBounds();
                                         const TI64Rect b = e->BoundBox();
                                         // Edges count as inside, as with <= and >= in the
                                         // SpatiaLite query: a point at x = 100 is found by a
                                         // window from 100 to 200.
                                         if (b.Left <= c->Rect.Right && b.Right >= c->Rect.Left &&
                                             b.Top <= c->Rect.Bottom && b.Bottom >= c->Rect.Top)
                                             ++c->Found;
                                     }
                                 },
                                 &ctx),
                             nullptr);
        found += ctx.Found;
        ++queries;
        benchmark::DoNotOptimize(ctx.Found);
    }
    // Average per query; with 1,000,000 points expect about 10,000.
    state.counters["found"] = double(found) / double(queries);
}
BENCHMARK(BM_TarvikWindowQuery1Percent)->Unit(benchmark::kMicrosecond);

void BM_SpatiaLiteWindowQuery1Percent(benchmark::State& state) {
    sqlite3* db = SpatiaLite();
    if (!db) return state.SkipWithError("the SpatiaLite insert benchmark did not run");
    sqlite3_stmt* query = nullptr;
    // Tests only the index boxes, which for points are the points themselves. The R*Tree stores
    // 32-bit floats rounded outwards, so a point just outside an edge may be counted and the
    // average may differ slightly from ours.
    Check(db, sqlite3_prepare_v2(db,
                                 "SELECT id FROM pts WHERE id IN (SELECT pkid FROM idx_pts_geom WHERE xmin<=?2 AND "
                                 "xmax>=?1 AND ymin<=?4 AND ymax>=?3)",
                                 -1, &query, nullptr));
    const std::vector<TDRect> windows = Windows();
    size_t w = 0;
    int64_t found = 0, queries = 0;
    for (auto _ : state) {
        const TDRect& r = windows[w++ % windows.size()];
        sqlite3_bind_double(query, 1, r.Left);
        sqlite3_bind_double(query, 2, r.Right);
        sqlite3_bind_double(query, 3, r.Top);
        sqlite3_bind_double(query, 4, r.Bottom);
        int64_t n = 0;
        while (sqlite3_step(query) == SQLITE_ROW) ++n;
        // A stepped statement must be reset before the next window can be bound.
        sqlite3_reset(query);
        found += n;
        ++queries;
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(query);
    state.counters["found"] = double(found) / double(queries);
}
BENCHMARK(BM_SpatiaLiteWindowQuery1Percent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
