// Storage file: random reads and writes of 100,000 blocks of 100 bytes by handle, beside SQLite
// keeping the same blobs in a table by integer key in the same run (the aim: at least as fast).
// Writes are made durable every 1000 changes on both sides (a flush, a commit).
//
// Elevation tree: altitudes at random points of a 1000 x 1000 sample grid (1M samples), beside
// the same bilinear interpolation on a plain in-memory array (the floor no file can beat).
#include "storage/DEMTree.h"
#include "storage/Storage.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// The block count and block size are shared by both sides, so each store holds 10 MB of payload.
// The largest handle used, 99,999 * 16 = 1,599,984, fits the int32_t the storage stream takes.
constexpr int Blocks = 100000;
constexpr int BlockBytes = 100;
constexpr int WritesPerFlush = 1000;

// Makes one directory per process, on the first call; later calls return the same path. mkdtemp
// writes the chosen name into its argument, so the pattern has to be a writable array. When it
// returns null, the files go straight into /tmp.
std::string ScratchDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/tarvik-bench-storage-XXXXXX";
        const char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// The bytes depend on the seed alone and wrap at 256: seed 3 gives 93, 94, 95 and so on. Both
// sides therefore store the same data for the same block number.
std::vector<uint8_t> Payload(uint32_t seed) {
    std::vector<uint8_t> b(BlockBytes);
    for (int i = 0; i < BlockBytes; ++i) b[size_t(i)] = uint8_t(seed * 31 + uint32_t(i));
    return b;
}

// Fills a new file with the blocks in order and flushes it before any timing starts. The
// benchmarks never keep the handles: they work them out as block number * 16, so they depend on
// this order of creation and on nothing else being stored in between.
std::unique_ptr<TStorage> MakeStore() {
    std::string name = ScratchDir() + "/blocks.sto";
    std::remove(name.c_str());
    auto store = std::make_unique<TStorage>(name, 1.0, blockfiles::fmCreateNew);
    for (int i = 0; i < Blocks; ++i) {
        // Handle -1 asks for a new block instead of opening an existing one.
        TStorageStream s(*store, -1);
        const auto b = Payload(uint32_t(i));
        s.WriteBuffer(b.data(), BlockBytes);
    }
    store->Flush();
    return store;
}

// The table counterpart of MakeStore. An INTEGER PRIMARY KEY is SQLite's own rowid, so a lookup by
// id searches the table's tree directly, with no second index.
sqlite3* MakeDatabase() {
    const std::string name = ScratchDir() + "/blocks.db";
    std::remove(name.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(name.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE blocks (id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    // One transaction around all the inserts; without it each row would be a commit of its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO blocks (id, data) VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < Blocks; ++i) {
        const auto b = Payload(uint32_t(i));
        // The ids step by 16 like the storage handles, so block 5 is 80 on both sides.
        sqlite3_bind_int64(insert, 1, i * 16);
        sqlite3_bind_blob(insert, 2, b.data(), BlockBytes, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

void BM_StorageRandomRead(benchmark::State& state) {
    auto store = MakeStore();
    // The same seed as in BM_SQLiteRandomRead, so both ask for the same blocks in the same order.
    std::mt19937 rng(1);
    std::vector<uint8_t> buf(BlockBytes);
    for (auto _ : state) {
        TStorageStream s(*store, int32_t(rng() % Blocks) * 16);
        // The length comes from the block itself; buf has room for BlockBytes, the size MakeStore
        // wrote.
        s.ReadBuffer(buf.data(), int64_t(s.GetSize()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SQLiteRandomRead(benchmark::State& state) {
    sqlite3* db = MakeDatabase();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM blocks WHERE id = ?", -1, &select, nullptr);
    std::mt19937 rng(1);
    std::vector<uint8_t> buf(BlockBytes);
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, int64_t(rng() % Blocks) * 16);
        if (sqlite3_step(select) == SQLITE_ROW)
            std::memcpy(buf.data(), sqlite3_column_blob(select, 0), size_t(sqlite3_column_bytes(select, 0)));
        // The blob pointer is valid only until the statement is stepped or reset, so the copy has
        // to come first.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(buf.data());
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

void BM_StorageRandomWrite(benchmark::State& state) {
    auto store = MakeStore();
    std::mt19937 rng(2);
    int pending = 0;
    for (auto _ : state) {
        const uint32_t i = rng() % Blocks;
        // Adding pending to the seed varies the contents, so that a block met again usually gets
        // other bytes than it holds.
        const auto b = Payload(i + uint32_t(pending));
        TStorageStream s(*store, int32_t(i) * 16);
        s.WriteBuffer(b.data(), BlockBytes);
        if (++pending == WritesPerFlush) {
            store->Flush();
            pending = 0;
        }
    }
    // Writes out what is left of an unfinished batch, after the timed loop has ended.
    store->Flush();
    state.SetItemsProcessed(state.iterations());
}

void BM_SQLiteRandomWrite(benchmark::State& state) {
    sqlite3* db = MakeDatabase();
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE blocks SET data = ? WHERE id = ?", -1, &update, nullptr);
    std::mt19937 rng(2);
    int pending = 0;
    // A transaction is open whenever the loop body runs: each full batch commits and begins the
    // next at once, and the COMMIT after the loop closes the last one, even if it is empty.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        const uint32_t i = rng() % Blocks;
        const auto b = Payload(i + uint32_t(pending));
        sqlite3_bind_blob(update, 1, b.data(), BlockBytes, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, int64_t(i) * 16);
        sqlite3_step(update);
        sqlite3_reset(update);
        if (++pending == WritesPerFlush) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            pending = 0;
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has some.
    sqlite3_finalize(update);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

// --- elevation --------------------------------------------------------------------------------

constexpr int GridSide = 1000;
// Half a second of arc, so the grid spans 1000 / 7200, about 0.139 degrees, each way.
constexpr double SampleDeg = 1.0 / 7200;
constexpr double West = 20.0, South = 10.0;

// Stays between 20 and 180, a smooth surface without gaps.
double GridAlt(int x, int y) { return 100 + 50 * std::sin(x * 0.01) + 30 * std::cos(y * 0.013); }

// Built once, on the first call, which BM_ElevationTreeLookup makes before its loop. Samples lie
// at cell centres, hence the 0.5 added to both indexes. The tree is committed and destroyed before
// the name is returned, so the benchmark opens a finished file.
const std::string& ElevationFile() {
    static const std::string name = [] {
        const std::string n = ScratchDir() + "/grid.dem";
        std::remove(n.c_str());
        std::remove((n + "-journal").c_str());
        TDEMTree tree(n, true);
        for (int x = 0; x < GridSide; ++x)
            for (int y = 0; y < GridSide; ++y)
                tree.AddSample(South + (y + 0.5) * SampleDeg, West + (x + 0.5) * SampleDeg, GridAlt(x, y));
        tree.Commit();
        return n;
    }();
    return name;
}

void BM_ElevationTreeLookup(benchmark::State& state) {
    TDEMTree tree(ElevationFile(), true);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, GridSide * SampleDeg);
    for (auto _ : state) benchmark::DoNotOptimize(tree.GetAlt(South + u(rng), West + u(rng)));
    state.SetItemsProcessed(state.iterations());
}

// The same interpolation on codes in one array: what the tree costs beyond the arithmetic.
void BM_ElevationArrayLookup(benchmark::State& state) {
    // Altitudes are kept as tenths above -500: 130 at cell (0, 0) becomes 6300. The highest, 180,
    // gives 6800, well within int16_t.
    std::vector<int16_t> codes(size_t(GridSide) * GridSide);
    for (int x = 0; x < GridSide; ++x)
        for (int y = 0; y < GridSide; ++y)
            codes[size_t(x) * GridSide + size_t(y)] = int16_t(std::nearbyint((GridAlt(x, y) + 500) * 10));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, GridSide * SampleDeg);
    // A neighbour outside the grid takes the value g of the point's own cell, so the surface runs
    // level past the last centres.
    auto at = [&](int64_t x, int64_t y, double g) {
        if (x < 0 || y < 0 || x >= GridSide || y >= GridSide) return g;
        return double(codes[size_t(x) * GridSide + size_t(y)]);
    };
    for (auto _ : state) {
        // Degrees from the corner become cell units: the whole part is the cell, the rest the
        // place inside it.
        const double fx = u(rng) * 7200, fy = u(rng) * 7200;
        const int64_t x = int64_t(fx), y = int64_t(fy);
        const double g = at(x, y, 0);
        const double ox = fx - double(x), oy = fy - double(y);
        // The neighbour is on the side of the centre where the point lies. With fx = 10.2, ox is
        // 0.2, so column 9 is taken; o = 0.3 is its weight and column 10 keeps 0.7.
        const int64_t dx = ox < 0.5 ? -1 : 1, dy = oy < 0.5 ? -1 : 1;
        const double o = std::fabs(ox - 0.5), p = std::fabs(oy - 0.5);
        // The four weights add up to 1. The sum is rounded to a whole code, so the altitude comes
        // out in tenths.
        const double v = std::nearbyint(g * (1 - o) * (1 - p) + at(x + dx, y, g) * o * (1 - p) +
                                        at(x, y + dy, g) * (1 - o) * p + at(x + dx, y + dy, g) * o * p);
        benchmark::DoNotOptimize(v / 10 - 500);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_StorageRandomRead);
BENCHMARK(BM_SQLiteRandomRead);
// Equal work on both sides: the first flushes of a fresh process pay for the allocator settling.
BENCHMARK(BM_StorageRandomWrite)->Iterations(300000);
// 300,000 writes make exactly 300 full batches of 1000, so both sides pay for their last flush or
// commit inside the loop.
BENCHMARK(BM_SQLiteRandomWrite)->Iterations(300000);
BENCHMARK(BM_ElevationTreeLookup);
BENCHMARK(BM_ElevationArrayLookup);

}  // namespace tarvik

BENCHMARK_MAIN();
