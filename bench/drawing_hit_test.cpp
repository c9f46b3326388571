// A click on a map of many points, through the view, beside the same point query made straight
// on SQLite's R-tree module in the same run:
// - N point features (1,000,000 unless TARVIK_BENCH_HITS says otherwise) in the project database
//   of a project, generated on the first run and kept in /tmp/tarvik-bench-hits-<N>/ for the
//   next ones (delete the folder to generate again);
// - BM_ViewClickAtPoint: TMapView::GetEntitiesAt with no buffer (the 4-pixel pick box, the
//   best hit and its sub-selections), R-tree backed (aim: under 1 ms);
// - BM_ViewHitsWithBuffer: the same point with the pick box given as a buffer;
// - BM_SQLiteRTreePointQuery: `SELECT id FROM rt WHERE minx<=? AND maxx>=? AND miny<=? AND
//   maxy>=?` on an rtree virtual table holding the same boxes, with the same pick box.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {
namespace {

int HitBenchCount() {
    const char* n = std::getenv("TARVIK_BENCH_HITS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}

// Points lie in [0, 1000) x [0, 1000) on the 0.01 grid: about one per square map unit.
constexpr double cHitBenchSide = 1000;
// The target shows 100 x 100 map units on 800 x 800 pixels: the 4-pixel pick box is P ± 0.5.
constexpr double cHitBenchPixels = 800, cHitBenchShown = 100;
constexpr double cHitBenchHalfBox = 4 * cHitBenchShown / cHitBenchPixels;

std::filesystem::path HitBenchDir() {
    return std::filesystem::temp_directory_path() / ("tarvik-bench-hits-" + std::to_string(HitBenchCount()));
}

const std::vector<std::pair<double, double>>& HitBenchPoints() {
    static const std::vector<std::pair<double, double>> points = [] {
        std::mt19937_64 rng(17);
        std::vector<std::pair<double, double>> p(static_cast<size_t>(HitBenchCount()));
        for (auto& xy : p) xy = {double(rng() % 100000) / 100, double(rng() % 100000) / 100};
        return p;
    }();
    return points;
}

// The click points: anywhere on the map, the same for both sides.
const std::vector<TDPoint>& HitBenchClicks() {
    static const std::vector<TDPoint> clicks = [] {
        std::mt19937 rng(23);
        std::vector<TDPoint> c;
        for (int i = 0; i < 256; ++i)
            c.push_back(TDPoint{double(rng() % 99000) / 100 + 5, double(rng() % 99000) / 100 + 5});
        return c;
    }();
    return clicks;
}

void HitBenchCheck(sqlite3* Db, int Rc) {
    if (Rc != SQLITE_OK && Rc != SQLITE_DONE && Rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(Db));
}

// The project with its class of points, its view with one display and an 800-pixel target.
struct THitBenchMap {
    TMemorySettingsStore Store;
    std::string StateName = "TarvikState-bench-hits-" + std::to_string(::getpid());
    TProject* Project = nullptr;
    TGeoFeature* Points = nullptr;
    TMapView* View = nullptr;
    TPage Page;
    std::unique_ptr<TDrawTarget> Target;

    THitBenchMap() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        const std::filesystem::path dir = HitBenchDir();
        const std::string map = (dir / "hits.map").string();
        const bool cached = std::filesystem::exists(dir / "complete");
        if (!cached) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
        }
        Project = new TProject;
        if (cached ? !Project->Open(map, std::string()) : !Project->New(map))
            throw std::runtime_error("the bench project cannot be opened at " + map);
        Points = cached ? Project->GeoFeatures()->GetByName("Points", false) : nullptr;
        if (!Points) {
            Points = Project->GeoFeatures()->New("Points", {TFeatureType5::ft5Points}, nullptr);
            Generate();
            Project->Save();
            std::ofstream(dir / "complete") << HitBenchCount() << "\n";
        }
        View = Project->Views()->New("Bench");
        // A display is picked through its style: symbols 2 pixels wide.
        TNewStyle* style = Project->NewStyles()->New("Bench points");
        auto* symbol = static_cast<TSymbol*>(style->StyleElements()->Add(TStyleElementType::etSymbol));
        symbol->SetWidth(2);
        symbol->SetHeight(2);
        symbol->SetUnitsName("px");
        View->Displays()->New("Points", Points, style);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(int(cHitBenchPixels));
        Target->SetPiHeight(int(cHitBenchPixels));
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetVisibleRect(TDRect(0, 0, cHitBenchShown, cHitBenchShown));
    }
    ~THitBenchMap() {
        Target.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    // The points saved in one transaction with their index, then the SQLite side's table.
    void Generate() {
        TTarvikSQLite* db = Points->ProjectDatabase();
        TFeatureClass* rows = Points->TarvikClass();
        if (!db || !rows) throw std::runtime_error("the bench class has no project database");
        TWKBFeature feature;
        db->Start(true);
        for (const auto& [x, y] : HitBenchPoints()) {
            feature.Clear();
            feature.FeatureType = 0;
            feature.AddCoordinate(x, y, 0, 0, wkbGeometryEnd);
            feature.TagX = x;
            feature.TagY = y;
            rows->SaveFeature(feature, false, false, true);
        }
        db->Commit();
        db->SyncRTree();

        const std::string file = (HitBenchDir() / "rtree.db").string();
        sqlite3* peer = nullptr;
        sqlite3_open(file.c_str(), &peer);
        HitBenchCheck(peer, sqlite3_exec(peer, "CREATE VIRTUAL TABLE rt USING rtree(id, minx, maxx, miny, maxy)",
                                         nullptr, nullptr, nullptr));
        sqlite3_stmt* insert = nullptr;
        HitBenchCheck(peer, sqlite3_prepare_v2(peer, "INSERT INTO rt VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr));
        HitBenchCheck(peer, sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr));
        int64_t id = 0;
        for (const auto& [x, y] : HitBenchPoints()) {
            sqlite3_bind_int64(insert, 1, ++id);
            sqlite3_bind_double(insert, 2, x);
            sqlite3_bind_double(insert, 3, x);
            sqlite3_bind_double(insert, 4, y);
            sqlite3_bind_double(insert, 5, y);
            HitBenchCheck(peer, sqlite3_step(insert));
            sqlite3_reset(insert);
        }
        HitBenchCheck(peer, sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr));
        sqlite3_finalize(insert);
        sqlite3_close(peer);
    }
};

THitBenchMap& HitBenchMap() {
    static THitBenchMap map;
    return map;
}

// Runs Click (which answers the number of hits) over the click points, once per iteration.
template <typename TClick>
void RunHitBenchClicks(benchmark::State& state, const TClick& Click) {
    size_t i = 0;
    int64_t hits = 0, clicks = 0;
    for (auto _ : state) {
        hits += Click(HitBenchClicks()[i++ % HitBenchClicks().size()]);
        ++clicks;
    }
    state.counters["hits"] = double(hits) / double(clicks > 0 ? clicks : 1);
    state.counters["features"] = double(HitBenchCount());
}

void BM_ViewClickAtPoint(benchmark::State& state) {
    THitBenchMap& map = HitBenchMap();
    TSelections selections(map.Project);
    RunHitBenchClicks(state, [&](const TDPoint& p) {
        map.View->GetEntitiesAt(map.Target.get(), p, 0, false, false, selections, false);
        return selections.Count() > 0 ? 1 + selections.GetItem(0)->SubSelections()->Count() : 0;
    });
}
BENCHMARK(BM_ViewClickAtPoint)->Unit(benchmark::kMicrosecond);

void BM_ViewHitsWithBuffer(benchmark::State& state) {
    THitBenchMap& map = HitBenchMap();
    TSelections selections(map.Project);
    RunHitBenchClicks(state, [&](const TDPoint& p) {
        map.View->GetEntitiesAt(map.Target.get(), p, cHitBenchHalfBox, cHitBenchHalfBox, selections, false);
        return selections.Count();
    });
}
BENCHMARK(BM_ViewHitsWithBuffer)->Unit(benchmark::kMicrosecond);

void BM_SQLiteRTreePointQuery(benchmark::State& state) {
    HitBenchMap();  // generates the table on the first run
    sqlite3* db = nullptr;
    sqlite3_open_v2((HitBenchDir() / "rtree.db").string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    HitBenchCheck(db, sqlite3_prepare_v2(db, "SELECT id FROM rt WHERE minx<=? AND maxx>=? AND miny<=? AND maxy>=?",
                                         -1, &query, nullptr));
    RunHitBenchClicks(state, [&](const TDPoint& p) {
        sqlite3_bind_double(query, 1, p.X + cHitBenchHalfBox);
        sqlite3_bind_double(query, 2, p.X - cHitBenchHalfBox);
        sqlite3_bind_double(query, 3, p.Y + cHitBenchHalfBox);
        sqlite3_bind_double(query, 4, p.Y - cHitBenchHalfBox);
        int hits = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(query, 0));
            ++hits;
        }
        sqlite3_reset(query);
        return hits;
    });
    sqlite3_finalize(query);
    sqlite3_close(db);
}
BENCHMARK(BM_SQLiteRTreePointQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
