// The older store beside the project database on the same entities, in the same run:
// - entity reads: a random entity by id, its coordinates loaded (older store: its record in
//   the entity store; project database: its row of "features");
// - window queries: the entities whose bounds meet a random 10 x 10 window of the 1000 x 1000
//   extent (older store: the grid blocks' records; project database: the class's R-tree).
// N line features of three vertices (1,000,000 unless TARVIK_BENCH_OLDER says otherwise) are
// written once, untimed, into a project of map version 3 and a project of the current version.
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GridBlocks.h"
#include "geometry/LinesCoordList.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Falls back to 1000000 when the variable is unset, not a number, zero or negative, since atoi
// returns 0 for text such as "abc". The environment is read again on each call, so the value must
// stay unchanged for the whole run: the fill loop and the id range of the older read both depend
// on it.
int OlderFeatureCount() {
    const char* n = std::getenv("TARVIK_BENCH_OLDER");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}

// Holds the same generated lines in both stores. The constructor fills them side by side in a
// single loop, so the i-th entity of one has the same vertices as the i-th of the other.
struct TTwinStores {
    std::string Dir;
    TScriptedUIServices UI;
    TProject* Database = nullptr;
    TProject* Older = nullptr;
    TGeoFeature* DatabaseLines = nullptr;
    TGeoFeature* OlderLines = nullptr;
    // Ids in writing order, one per feature, so the size equals the feature count and the read
    // benchmark can draw an index instead of assuming a numbering.
    std::vector<int64_t> DatabaseIds;

    TTwinStores() {
        std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tarvik-bench-older-XXXXXX"
                                                                         : "/tmp/tarvik-bench-older-XXXXXX";
        // mkdtemp replaces the X characters in place, which is why the pattern is a mutable
        // string.
        const char* d = mkdtemp(pattern.data());
        Dir = d ? d : "/tmp";
        SetUIServices(&UI);
        Database = new TProject;
        Database->New(Dir + "/database.map");
        DatabaseLines = Database->GeoFeatures()->New("Lines", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
        Older = new TProject;
        Older->SetMapVersion(3);
        Older->SetLocation(Dir + "/older.map");
        auto stores = std::make_unique<TOlderStores>();
        stores->Open(Older->Location(), 3, Older->IndexBlockSize());
        Older->SetOlderStores(std::move(stores));
        OlderLines = Older->GeoFeatures()->New("Lines", TFeatureType::ftLines, false, nullptr);

        TTarvikSQLite* db = DatabaseLines->ProjectDatabase();
        // The fixed seed gives the same coordinates on every run.
        std::mt19937_64 rng(5);
        TWKBFeature feature;
        // One transaction spans all the inserts, up to the Commit after the loop.
        db->Start(true);
        for (int i = 0; i < OlderFeatureCount(); ++i) {
            const double x = double(rng() % 100000) / 100, y = double(rng() % 100000) / 100;
            // The bounds are 3 x 3: x = 10, y = 20 gives (10,20), (11,22), (13,19), spanning 10 to
            // 13 and 19 to 22.
            const TDPoint points[3] = {{x, y}, {x + 1, y + 2}, {x + 3, y - 1}};
            feature.Clear();
            feature.FeatureType = 1;
            // Only the third vertex carries the end mark that closes the geometry.
            for (int k = 0; k < 3; ++k) feature.AddCoordinate(points[k].X, points[k].Y, 0, 0, k == 2 ? wkbGeometryEnd : 0);
            feature.TagX = x;
            feature.TagY = y;
            DatabaseLines->TarvikClass()->SaveFeature(feature, false, false, true);
            // The id is read back after the save and before the next Clear.
            DatabaseIds.push_back(feature.FeatureId);

            std::unique_ptr<TEntity> e(OlderLines->CreateEntity(std::string()));
            TCoordList* list = e->PointList();
            list->BeginPart();
            for (const TDPoint& p : points) list->PutXY(p.X, p.Y, 0);
            list->EndPart();
            e->Save(true, false, false, false);
            e->Index();
        }
        db->Commit();
        db->SyncRTree();
        Older->GeoFeatures()->FlushGrid(false);
    }
    ~TTwinStores() {
        // Both projects go while the UI services are still installed.
        TProject::Release(Older);
        TProject::Release(Database);
        SetUIServices(nullptr);
        std::filesystem::remove_all(Dir);
    }
};

// The first call builds both stores, even if a filter selects a single benchmark. Callers make it
// ahead of their timing loop, so the fill is not measured.
TTwinStores& Twins() {
    static TTwinStores twins;
    return twins;
}

// Reads random entities of the class by id, the coordinates of each loaded.
template <class TNextId>
void ReadEntities(benchmark::State& state, TGeoFeature* f, TNextId&& nextId) {
    int64_t points = 0;
    for (auto _ : state) {
        std::unique_ptr<TEntity> e(f->GetEntity(nextId()));
        // An entity that is not found adds no points but still counts as an iteration in the rate.
        if (e && e->PointList()) points += e->PointList()->PointCount();
    }
    benchmark::DoNotOptimize(points);
    state.counters["entities/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OlderStoreEntityRead(benchmark::State& state) {
    TTwinStores& twins = Twins();
    std::mt19937 rng(11);
    const int32_t n = OlderFeatureCount();
    // Draws ids from 1 to n: with n = 1000000, a draw of 2500000 gives 500001. The database read
    // uses the same seed and modulus, so its draws pick the same positions in writing order.
    ReadEntities(state, twins.OlderLines, [&] { return int64_t(rng() % uint32_t(n)) + 1; });
}
BENCHMARK(BM_OlderStoreEntityRead)->MinTime(1);

void BM_DatabaseEntityRead(benchmark::State& state) {
    TTwinStores& twins = Twins();
    std::mt19937 rng(11);
    ReadEntities(state, twins.DatabaseLines, [&] { return twins.DatabaseIds[rng() % twins.DatabaseIds.size()]; });
}
BENCHMARK(BM_DatabaseEntityRead)->MinTime(1);

TDRect RandomWindow(std::mt19937& rng) {
    // The corner stops at 989.99, so the window ends at 999.99 at most and stays inside the
    // extent.
    const double x = double(rng() % 99000) / 100, y = double(rng() % 99000) / 100;
    return TDRect(x, y, x + 10, y + 10);
}

void BM_OlderStoreWindowQuery(benchmark::State& state) {
    TGridBlock* root = Twins().OlderLines->Grid().Root.get();
    std::mt19937 rng(13);
    int64_t found = 0;
    for (auto _ : state) {
        const TDRect window = RandomWindow(rng);
        root->IterateStreams(window, [&](TGridBlock& block, bool&) {
            // Records are only counted; no entity is created. At the default count, a window
            // should meet about 13 x 13 = 169 bounds.
            block.ForEachRecord(window, [&](int32_t, const TDRect&, bool&) { ++found; });
        });
    }
    state.counters["hits/query"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_OlderStoreWindowQuery)->MinTime(1);

void BM_DatabaseWindowQuery(benchmark::State& state) {
    TGeoFeature* lines = Twins().DatabaseLines;
    // Same seed as the older store's query, so both go through the same sequence of windows.
    std::mt19937 rng(13);
    int64_t found = 0;
    for (auto _ : state) found += lines->GetEntityCount(RandomWindow(rng), false);
    state.counters["hits/query"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_DatabaseWindowQuery)->MinTime(1);

}  // namespace
}  // namespace tarvik
BENCHMARK_MAIN();
