// Snapping per mouse move while capturing, on a project of many lines, beside QGIS's point
// locator on the same lines in the same run:
// - N lines of three vertices (1,000,000 unless TARVIK_BENCH_FEATURES says otherwise) in
//   [0, 1000) x [0, 1000), about one per square map unit, in the project database of a project
//   generated on the first run and kept in /tmp/tarvik-bench-snap-<N>/ with a GeoPackage of the
//   same lines for the peer (delete the folder to generate again);
// - BM_Snap: TMapEditing::Snap at a mouse position (vertices first, then segments, the snap
//   sensitivity of 8 pixels on a map of 100 x 100 units shown on 800 pixels: 1 map unit);
//   aim: under 16 ms a move;
// - BM_QGISPointLocator: bench/compare/snap_qgis.py, QgsPointLocator's nearestVertex and then
//   nearestEdge within the same distance at the same positions (its index built untimed, as
//   BM_Snap's leaf bounds are by one pass over the positions); it reports its mean seconds a
//   move, set as the iteration time.
#include "app/MapEditing.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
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
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include "../ProjectBench.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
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

namespace fs = std::filesystem;

int SnapBenchCount() { return tarvik_bench::FeatureCount(1000000); }

// 100 x 100 map units on 800 x 800 pixels: 8 pixels are one map unit.
constexpr double cSnapShown = 100, cSnapPixels = 800;

fs::path SnapBenchDir() { return fs::temp_directory_path() / ("tarvik-bench-snap-" + std::to_string(SnapBenchCount())); }

// The mouse positions: anywhere on the map, the same for both sides.
const std::vector<TDPoint>& SnapBenchMoves() {
    static const std::vector<TDPoint> moves = [] {
        std::mt19937 rng(29);
        std::vector<TDPoint> m;
        for (int i = 0; i < 512; ++i) m.push_back(TDPoint{double(rng() % 90000) / 100 + 50, double(rng() % 90000) / 100 + 50});
        return m;
    }();
    return moves;
}

class TSnapBenchHost : public IMapEditHost {
public:
    TProject* Project = nullptr;
    TMapView* View = nullptr;
    TDrawTarget* Target = nullptr;
    TProject* EditProject() const override { return Project; }
    TMapView* EditView() const override { return View; }
    TDrawTarget* EditStdTarget() const override { return Target; }
    TDrawTarget* EditActiveTarget() const override { return Target; }
    TRect EditMapRect() const override { return TRect{0, 0, int(cSnapPixels), int(cSnapPixels)}; }
    TClickMode EditClickMode() const override { return TClickMode::cmCapture; }
    void EditRepaint() override {}
    void EditInvalidateMap() override {}
    void EditSetHint(const std::string&) override {}
};

struct TSnapBenchMap {
    TMemorySettingsStore Store;
    std::string StateName = "TarvikState-bench-snap-" + std::to_string(::getpid());
    TProject* Project = nullptr;
    TGeoFeature* Lines = nullptr;
    TMapView* View = nullptr;
    TPage Page;
    std::unique_ptr<TDrawTarget> Target;
    TSnapBenchHost Host;
    std::unique_ptr<TMapEditing> Editor;

    TSnapBenchMap() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        const fs::path dir = SnapBenchDir();
        const std::string map = (dir / "snap.map").string();
        const bool cached = fs::exists(dir / "complete");
        if (!cached) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        Project = new TProject;
        if (cached ? !Project->Open(map, std::string()) : !Project->New(map))
            throw std::runtime_error("the bench project cannot be opened at " + map);
        Lines = cached ? Project->GeoFeatures()->GetByName("Lines", false) : nullptr;
        if (!Lines) {
            Lines = Project->GeoFeatures()->New("Lines", {TFeatureType5::ft5Lines}, nullptr);
            Generate();
            Project->Save();
            std::ofstream(dir / "complete") << SnapBenchCount() << "\n";
        }
        View = Project->Views()->New("Bench");
        TNewStyle* style = Project->NewStyles()->New("Bench lines");
        auto* pen = static_cast<TPen*>(style->StyleElements()->Add(TStyleElementType::etPen));
        pen->SetPenType(TPenType::ptSolid);
        pen->SetWidth(1);
        pen->SetWidthUnitsName("px");
        View->Displays()->New("Lines", Lines, style);
        Target = std::make_unique<TDrawTarget>();
        Target->SetPage(&Page);
        Target->SetPiWidth(int(cSnapPixels));
        Target->SetPiHeight(int(cSnapPixels));
        Target->SetProject(Project);
        Target->SetLimitVisibleRect(false);
        Target->SetVisibleRect(TDRect(0, 0, cSnapShown, cSnapShown));
        Target->SetActiveView(View);
        Host.Project = Project;
        Host.View = View;
        Host.Target = Target.get();
        Editor = std::make_unique<TMapEditing>(Host);
    }
    ~TSnapBenchMap() {
        Editor.reset();
        Target.reset();
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    // The lines saved in one transaction with their index; the same lines as WKT, made into the
    // peer's GeoPackage by ogr2ogr.
    void Generate() {
        TTarvikSQLite* db = Lines->ProjectDatabase();
        TFeatureClass* rows = Lines->TarvikClass();
        if (!db || !rows) throw std::runtime_error("the bench class has no project database");
        const fs::path csv = SnapBenchDir() / "lines.csv";
        std::ofstream out(csv);
        out << "id,WKT\n";
        std::mt19937_64 rng(31);
        TWKBFeature feature;
        db->Start(true);
        char buf[160];
        for (int i = 0; i < SnapBenchCount(); ++i) {
            const double x = double(rng() % 100000) / 100, y = double(rng() % 100000) / 100;
            const double pts[3][2] = {{x, y}, {x + 0.6, y + 0.2}, {x + 0.9, y - 0.4}};
            feature.Clear();
            feature.FeatureType = int32_t(TFeatureType5::ft5Lines);
            for (int v = 0; v < 3; ++v) feature.AddCoordinate(pts[v][0], pts[v][1], 0, 0, v == 2 ? wkbGeometryEnd : 0);
            rows->SaveFeature(feature, false, false, true);
            std::snprintf(buf, sizeof buf, "%d,\"LINESTRING (%.2f %.2f,%.2f %.2f,%.2f %.2f)\"\n", i + 1, pts[0][0], pts[0][1],
                          pts[1][0], pts[1][1], pts[2][0], pts[2][1]);
            out << buf;
        }
        db->Commit();
        db->SyncRTree();
        out.close();
        const std::string cmd = "/usr/bin/ogr2ogr -q -f GPKG -nln lines -nlt LINESTRING '" + (SnapBenchDir() / "lines.gpkg").string() +
                                "' '" + csv.string() + "'";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ogr2ogr could not write the peer's lines");
        fs::remove(csv);
    }
};

TSnapBenchMap& SnapBenchMap() {
    static TSnapBenchMap map;
    return map;
}

// The positions written for the peer, one "x y" a line.
std::string SnapBenchMovesFile() {
    const fs::path file = SnapBenchDir() / "moves.txt";
    std::ofstream out(file);
    for (const TDPoint& p : SnapBenchMoves()) out << p.X << " " << p.Y << "\n";
    return file.string();
}

void BM_Snap(benchmark::State& state) {
    TSnapBenchMap& map = SnapBenchMap();
    TMapEditing& editor = *map.Editor;
    size_t i = 0;
    int64_t snapped = 0, moves = 0;
    // The peer builds its locator's index before its clock starts; the tree keeps the bounds of
    // the leaves a search reaches, so one untimed pass over the positions is the same start.
    for (const TDPoint& at : SnapBenchMoves()) {
        map.Target->SetVisibleRect(TDRect(at.X - cSnapShown / 2, at.Y - cSnapShown / 2, at.X + cSnapShown / 2,
                                          at.Y + cSnapShown / 2));
        TDPoint p = at;
        editor.Snap(p);
    }
    for (auto _ : state) {
        const TDPoint at = SnapBenchMoves()[i++ % SnapBenchMoves().size()];
        // The view follows the mouse, as a capture across the map pans it.
        state.PauseTiming();
        map.Target->SetVisibleRect(TDRect(at.X - cSnapShown / 2, at.Y - cSnapShown / 2, at.X + cSnapShown / 2,
                                          at.Y + cSnapShown / 2));
        state.ResumeTiming();
        TDPoint p = at;
        // A snap onto a feature's vertex or line answers with the midpoint result only, so a
        // move snapped when the point moved.
        const bool answer = editor.Snap(p);
        snapped += answer || p.X != at.X || p.Y != at.Y ? 1 : 0;
        ++moves;
        benchmark::DoNotOptimize(p);
    }
    // A run in which nothing snapped timed the search for nothing: no figure.
    if (snapped == 0) state.SkipWithError("no move snapped");
    state.counters["snapped"] = double(snapped) / double(moves > 0 ? moves : 1);
    state.counters["tolerance"] = editor.SnapDistance();
    state.counters["features"] = double(SnapBenchCount());
}

void BM_QGISPointLocator(benchmark::State& state) {
    TSnapBenchMap& map = SnapBenchMap();
    const std::string command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR + "/bench/compare/snap_qgis.py '" +
                                (SnapBenchDir() / "lines.gpkg").string() + "' '" + SnapBenchMovesFile() + "' " +
                                std::to_string(map.Editor->SnapDistance()) + " 2>/dev/null";
    double seconds = -1, snapped = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf", &seconds, &snapped) < 1) seconds = -1;
        pclose(pipe);
    }
    if (seconds < 0) {
        state.SkipWithError("peer not available: install python3-qgis (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) state.SetIterationTime(seconds);
    state.counters["snapped"] = snapped;
}

BENCHMARK(BM_Snap)->Unit(benchmark::kMillisecond)->Iterations(512);
BENCHMARK(BM_QGISPointLocator)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
