// The paged R-tree against SQLite's R*Tree module on the same data in the same run: bulk insert
// of 1M small line entities, then rectangle searches covering 0.1%, 1% and 10% of the extent.
// Both sides work on files in the same temporary folder, inside one transaction per build, and
// both return the ids whose bounds meet the query rectangle.
//
// Coordinates are integers below 2^24, so SQLite's 32-bit float boxes hold them exactly and both
// sides must find the same ids (checked once per query size).
#include "storage/RTree.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace tarvik;

namespace {

// Boxes end at 9,999,000 at most, below 2^24 = 16,777,216, up to which a 32-bit float holds every
// integer.
constexpr int64_t kExtent = 10'000'000;
constexpr int kEntities = 1'000'000;

struct TBox {
    int64_t id, x0, y0, x1, y1;
};

// Built on the first call and shared afterwards. The insert benchmarks call it before their loops
// so that generating the boxes isn't timed.
const std::vector<TBox>& Data() {
    static std::vector<TBox> data = [] {
        std::vector<TBox> d;
        d.reserve(kEntities);
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<int64_t> c(0, kExtent - 2000), s(0, 1000);
        for (int i = 0; i < kEntities; ++i) {
            int64_t x = c(rng), y = c(rng);
            // Ids run from 1. Sizes are never negative, so x0 <= x1 and y0 <= y1 hold. The braces
            // evaluate their values left to right, which fixes the order of the random draws.
            d.push_back({i + 1, x, y, x + s(rng), y + s(rng)});
        }
        return d;
    }();
    return data;
}

std::string TempDir() {
    static std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string templ = std::string(t && *t ? t : "/tmp") + "/tarvik-bench-rtree-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // buffer.
        std::vector<char> b(templ.begin(), templ.end());
        b.push_back(0);
        if (!::mkdtemp(b.data())) throw std::runtime_error("mkdtemp");
        return std::string(b.data());
    }();
    // the trees and databases run to hundreds of megabytes: leave nothing behind at exit
    static const struct TRemover {
        // The remover is constructed after dir and so destroyed before it, which keeps the path
        // valid here. The tree in Ours() is completed later still, so it is closed before its
        // folder goes. The error_code overload reports a failed removal without throwing from a
        // destructor.
        ~TRemover() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remover;
    return dir;
}

// The line runs between opposite corners of the box, so its bounds equal the box that SQLite
// stores. Callers reuse one entity for all boxes.
void MakeLine(TREntity& e, const TBox& b) {
    e.New();
    e.Id = b.id;
    e.SetFeatureType(1);
    e.TagX = b.x0;
    e.TagY = b.y0;
    e.AddCoordinate(b.x0, b.y0, 0);
    e.AddCoordinate(b.x1, b.y1, 1);
}

// --- our tree ----------------------------------------------------------------------------

struct TOurs {
    // The tree is built on a raw pointer to the page file. Members are destroyed in reverse order,
    // so PF has to stay declared before Tree.
    std::unique_ptr<TPageFile> PF;
    std::unique_ptr<TRTree> Tree;
};

// Deletes any file left by an earlier pass, then inserts all boxes one at a time or, with bulk, as
// a batch. A batch has to be completed before the commit.
TOurs BuildOurs(const std::string& name, bool bulk = false) {
    std::filesystem::remove(name);
    TOurs o;
    o.PF = std::make_unique<TPageFile>(name, true, false, 65536, 3, false);
    o.Tree = std::make_unique<TRTree>(o.PF.get(), 1);
    TREntity e;
    for (const TBox& b : Data()) {
        MakeLine(e, b);
        if (bulk)
            o.Tree->BatchInsert(e);
        else
            o.Tree->Insert(e);
    }
    if (bulk) o.Tree->BatchComplete();
    o.PF->Commit();
    return o;
}

// The tree that the searches use, made by single inserts on the first call and kept until exit.
TOurs& Ours() {
    static TOurs o = BuildOurs(TempDir() + "/query.f2d");
    return o;
}

struct TSearchCtx {
    TI64Rect R;
    std::vector<int64_t> Ids;
};

// Callback for TRTree::Search, which hands back the context as an untyped pointer. Bounds are read
// before they are compared, and each entity is tested itself because a leaf can also hold entities
// outside the query.
void CollectLeaf(void* c, TRNode* n, bool&, void*) {
    auto* ctx = static_cast<TSearchCtx*>(c);
    for (TREntity* e = n->FirstEntity(); e; e = n->NextEntity()) {
        e->ReadBounds();
        const TI64Box& b = e->BoundBox3D;
        // Touching edges count as a hit: a box from 100 to 200 meets a query whose Left is 200.
        // The SQL condition uses the same closed comparisons, or the two id lists would differ.
        if (b.X0 <= ctx->R.Right && b.X1 >= ctx->R.Left && b.Y0 <= ctx->R.Bottom && b.Y1 >= ctx->R.Top)
            ctx->Ids.push_back(e->Id);
    }
}

// Ids are collected even when the caller passes no list, because the count is taken from them.
size_t SearchOurs(TRTree& t, const TI64Rect& r, std::vector<int64_t>* out = nullptr) {
    TSearchCtx ctx{r, {}};
    t.Search(r, TRSearchProc(&CollectLeaf, &ctx), nullptr);
    if (out) *out = ctx.Ids;
    return ctx.Ids.size();
}

// --- SQLite ------------------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
    // sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, so these pass along with
    // SQLITE_OK.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3* BuildSQLite(const std::string& name) {
    std::filesystem::remove(name);
    sqlite3* db = nullptr;
    Check(sqlite3_open(name.c_str(), &db), db);
    Check(sqlite3_exec(db, "CREATE VIRTUAL TABLE rt USING rtree(id, minX, maxX, minY, maxY)",
                       nullptr, nullptr, nullptr),
          db);
    // Without an explicit transaction, each of the million inserts would commit on its own.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO rt VALUES (?,?,?,?,?)", -1, &st, nullptr), db);
    for (const TBox& b : Data()) {
        sqlite3_bind_int64(st, 1, b.id);
        sqlite3_bind_int64(st, 2, b.x0);
        // The table wants minimum and maximum per axis, so x1 is bound before y0, unlike the
        // member order of TBox.
        sqlite3_bind_int64(st, 3, b.x1);
        sqlite3_bind_int64(st, 4, b.y0);
        sqlite3_bind_int64(st, 5, b.y1);
        Check(sqlite3_step(st), db);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return db;
}

sqlite3* SQLiteDb() {
    static sqlite3* db = BuildSQLite(TempDir() + "/query.sqlite");
    return db;
}

size_t SearchSQLite(sqlite3_stmt* st, const TI64Rect& r, std::vector<int64_t>* out = nullptr) {
    // The query's far edge goes to the minimum column and its near edge to the maximum: minX <=
    // Right and maxX >= Left.
    sqlite3_bind_int64(st, 1, r.Right);
    sqlite3_bind_int64(st, 2, r.Left);
    sqlite3_bind_int64(st, 3, r.Bottom);
    sqlite3_bind_int64(st, 4, r.Top);
    size_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The id is fetched even when no list is wanted, so a timed search still reads each
        // result.
        int64_t id = sqlite3_column_int64(st, 0);
        if (out) out->push_back(id);
        ++n;
    }
    sqlite3_reset(st);
    return n;
}

// The caller owns the statement and has to finalize it.
sqlite3_stmt* SearchStatement(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "SELECT id FROM rt WHERE minX <= ?1 AND maxX >= ?2 AND minY <= ?3 "
                             "AND maxY >= ?4",
                             -1, &st, nullptr),
          db);
    return st;
}

// Query rectangles covering the given per-mille of the extent's area.
std::vector<TI64Rect> Queries(int permille) {
    // Seeding with the share itself gives the check and both search benchmarks the same 256
    // rectangles.
    std::mt19937_64 rng(permille);
    // The share is one of area, so the side grows with its square root: 10 per mille gives 0.1 *
    // 10,000,000 = 1,000,000, and 1 per mille gives 316,227.
    int64_t side = int64_t(std::sqrt(permille / 1000.0) * double(kExtent));
    std::uniform_int_distribution<int64_t> c(0, kExtent - side);
    std::vector<TI64Rect> q;
    for (int i = 0; i < 256; ++i) {
        int64_t x = c(rng), y = c(rng);
        q.emplace_back(x, y, x + side, y + side);
    }
    return q;
}

// --- benchmarks --------------------------------------------------------------------------

void BM_Insert_RTree(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        TOurs o = BuildOurs(TempDir() + "/insert.f2d");
        benchmark::DoNotOptimize(o.Tree.get());
        // Reading the file size and closing the tree are kept out of the time; the commit inside
        // BuildOurs is counted. The tree goes before the page file it points to.
        state.PauseTiming();
        state.counters["file_MB"] = double(std::filesystem::file_size(TempDir() + "/insert.f2d")) / 1e6;
        o.Tree.reset();
        o.PF.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

// Bulk append in input order (random here, so its leaves overlap: fast to build, slow to search).
void BM_BatchInsert_RTree(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        TOurs o = BuildOurs(TempDir() + "/batch.f2d", true);
        benchmark::DoNotOptimize(o.Tree.get());
        state.PauseTiming();
        o.Tree.reset();
        o.PF.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_Insert_SQLiteRtree(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        sqlite3* db = BuildSQLite(TempDir() + "/insert.sqlite");
        state.PauseTiming();
        state.counters["file_MB"] =
            double(std::filesystem::file_size(TempDir() + "/insert.sqlite")) / 1e6;
        // Closed while the timer is paused, before the next pass deletes the file and builds it
        // again.
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

// Whichever search benchmark runs first for a share does the check, and the very first also builds
// both indexes. All of this happens before the timed loop. The flags are indexed by per mille, so
// 0 to 1000 is the valid range.
void VerifyOnce(int permille) {
    static bool done[1001] = {};
    if (done[permille]) return;
    done[permille] = true;
    sqlite3_stmt* st = SearchStatement(SQLiteDb());
    for (const TI64Rect& r : Queries(permille)) {
        std::vector<int64_t> a, b;
        SearchOurs(*Ours().Tree, r, &a);
        SearchSQLite(st, r, &b);
        // The two indexes return ids in their own orders, so the lists are sorted before they are
        // compared.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) throw std::runtime_error("R-tree and SQLite disagree");
    }
    sqlite3_finalize(st);
}

void BM_Search_RTree(benchmark::State& state) {
    int permille = int(state.range(0));
    VerifyOnce(permille);
    auto q = Queries(permille);
    TRTree& t = *Ours().Tree;
    size_t i = 0, found = 0;
    // Cycles through the 256 rectangles, however many iterations the library chooses.
    for (auto _ : state) found += SearchOurs(t, q[i++ % q.size()]);
    state.counters["hits_per_query"] = double(found) / double(state.iterations());
    // An item is one id found, not one query, so items_per_second is the rate of hits. At 10 per
    // mille a query finds roughly 10,000 of the million lines.
    state.SetItemsProcessed(int64_t(found));
}

void BM_Search_SQLiteRtree(benchmark::State& state) {
    int permille = int(state.range(0));
    VerifyOnce(permille);
    auto q = Queries(permille);
    // Prepared once outside the loop, so parsing the SQL isn't timed.
    sqlite3_stmt* st = SearchStatement(SQLiteDb());
    size_t i = 0, found = 0;
    for (auto _ : state) found += SearchSQLite(st, q[i++ % q.size()]);
    sqlite3_finalize(st);
    state.counters["hits_per_query"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(int64_t(found));
}

}  // namespace

// One iteration is a complete build of a million entities, so the count is fixed instead of left
// to the library.
BENCHMARK(BM_Insert_RTree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BatchInsert_RTree)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Insert_SQLiteRtree)->Unit(benchmark::kMillisecond)->Iterations(1);
// Arguments: the query rectangle's share of the extent in per mille (0.1%, 1%, 10%).
BENCHMARK(BM_Search_RTree)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Search_SQLiteRtree)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
