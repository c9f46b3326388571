// Selection by location: 1,000 selected parcels over 100,000 candidates, beside GEOS through its
// C API and through shapely's STRtree, on the same geometries in the same run.
// - Map: 100,000 parcels, squares of 8 map units on a 10-unit grid of 400 x 250 cells, and
//   100,000 wells at random places; both in the project database of a project generated on the
//   first run and kept in /tmp/tarvik-bench-selection/ for the next ones (delete it to generate
//   again). Every 100th parcel is selected.
// - BM_ProximitySelect: TSelections::ProximitySelect of the parcels within 3 map units of a
//   selected parcel (each finds itself and its 8 neighbours).
// - BM_ContainmentSelect: TSelections::ContainmentSelect of the wells inside a selected parcel.
// - The selection list keeps the geometries it decoded (features/GeometryCache.h) until the
//   database changes: its first selection reads and decodes the rows it meets (the iteration
//   of the benchmark that reads them is timed with the others), the next ones test what they
//   kept, as GEOS tests the geometries it holds. The *Cold variants empty the cache before each
//   iteration (untimed), so that every selection reads and decodes its rows as after an edit;
//   GEOS has no such figure, since its geometries and trees are made once outside the loops.
//   "rows_read" counts the rows read and decoded over all iterations.
// - BM_GEOSProximity*, BM_GEOSContainment: GEOS's C API in this process, the geometries read
//   once (untimed) into GEOS and one STRtree per class built before the loop, as our classes
//   keep their R-tree in the project database. Inside the loop GEOS pays for what it must do
//   per selection: the query box of each selected parcel, the tree query, preparing the
//   selected parcel (the Prepared and Containment cases) and the exact tests; ours pays for
//   its search of each class's R-tree (a copy packed in memory, made from the project's page
//   file by the first selection that searches often enough and kept until the index changes,
//   as the geometries are), the exact tests, the progress reports and the selection sets.
//   Proximity: for each selected parcel the tree's
//   candidates in its box widened by the buffer, then the exact test, once with
//   GEOSDistance_r <= buffer and once with the selected parcel prepared and
//   GEOSPreparedDistanceWithin_r. Containment: for each selected parcel, prepared, the wells in
//   its box tested with GEOSPreparedCovers_r: our selection takes a point lying on the area's
//   edge as inside it (a point within the accuracy of the area counts), which is what "covers"
//   means; "within" (shapely's below) leaves out the 3 wells lying exactly on a parcel's edge
//   and finds 647 where both others find 650.
// - BM_GEOSAlone*: the same three GEOS cases in a C program of their own
//   (bench/compare/select_geos.c, built as bench_peer_select_geos), run once as a process on
//   the same geometries, its mean time over its repeats reported: GEOS as its users run it,
//   without this program's heap and caches around it. These are the rows to set ours against
//   (docs/architecture.md, "Speed beside other programs").
// - BM_ShapelyProximity / BM_ShapelyContainment: bench/compare/select_shapely.py, run once as a
//   process on the same geometries; its own measured time (best of three) is reported. It runs
//   when /usr/bin/python3 can import shapely (python3-shapely, scripts/install-deps).
// Counters: "found" entities, the same on both sides when they agree; "peak_MB", the peak
// resident memory of this process (ours: run one of ours per process with --benchmark_filter to
// read its own figure) and of the shapely process (its maximum resident set, started from the
// small helper of bench/Spawn.h so that the figure is python's own).
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GeometryCache.h"
#include "geometry/WKB.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "PeakMemory.h"
#include "Spawn.h"

#include <benchmark/benchmark.h>

#ifdef TARVIK_HAVE_GEOS
#include <geos_c.h>
#endif

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr int cColumns = 400, cRows = 250, cCell = 10, cSide = 8, cSelectEvery = 100;
constexpr double cBuffer = 3;

std::filesystem::path BenchDir() { return std::filesystem::temp_directory_path() / "tarvik-bench-selection"; }

std::string ParcelWKT(int Index) {
    const int x = (Index % cColumns) * cCell, y = (Index / cColumns) * cCell;
    const int x1 = x + cSide, y1 = y + cSide;
    return "POLYGON ((" + std::to_string(x) + " " + std::to_string(y) + "," + std::to_string(x1) + " " +
           std::to_string(y) + "," + std::to_string(x1) + " " + std::to_string(y1) + "," + std::to_string(x) +
           " " + std::to_string(y1) + "," + std::to_string(x) + " " + std::to_string(y) + "))";
}

const std::vector<std::pair<double, double>>& WellPoints() {
    static const std::vector<std::pair<double, double>> points = [] {
        std::mt19937_64 rng(29);
        std::vector<std::pair<double, double>> p(cColumns * cRows);
        for (auto& xy : p) xy = {double(rng() % (cColumns * cCell * 100)) / 100, double(rng() % (cRows * cCell * 100)) / 100};
        return p;
    }();
    return points;
}

struct TSelectionBenchMap {
    TMemorySettingsStore Store;
    std::string StateName = "TarvikState-bench-selection-" + std::to_string(::getpid());
    TProject* Project = nullptr;
    TGeoFeature* Parcels = nullptr;
    TGeoFeature* Wells = nullptr;
    std::vector<int64_t> ParcelIds;

    TSelectionBenchMap() {
        SetSettingsStore(&Store);
        StartMapEngine(StateName);
        const std::filesystem::path dir = BenchDir();
        const std::string map = (dir / "selection.map").string();
        const bool cached = std::filesystem::exists(dir / "complete");
        if (!cached) {
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
        }
        Project = new TProject;
        if (cached ? !Project->Open(map, std::string()) : !Project->New(map))
            throw std::runtime_error("the bench project cannot be opened at " + map);
        if (cached) {
            Parcels = Project->GeoFeatures()->GetByName("Parcels", false);
            Wells = Project->GeoFeatures()->GetByName("Wells", false);
        }
        if (!Parcels || !Wells) {
            Parcels = Project->GeoFeatures()->New("Parcels", {TFeatureType5::ft5Polygons}, nullptr);
            Wells = Project->GeoFeatures()->New("Wells", {TFeatureType5::ft5Points}, nullptr);
            Generate();
            Project->Save();
            std::ofstream(dir / "complete") << "1\n";
        }
        TEntityIterator it(Parcels, false);
        for (int64_t id = it.FirstId(); id > 0; id = it.NextId()) ParcelIds.push_back(id);
    }
    ~TSelectionBenchMap() {
        TProject::Release(Project);
        EndMapEngine();
        TSharedMemory::Unlink(StateName);
        SetSettingsStore(nullptr);
    }
    void Generate() {
        TTarvikSQLite* db = Parcels->ProjectDatabase();
        if (!db || !Parcels->TarvikClass() || !Wells->TarvikClass())
            throw std::runtime_error("the bench classes have no project database");
        TWKBFeature feature;
        db->Start(true);
        for (int i = 0; i < cColumns * cRows; ++i) {
            feature.Clear();
            feature.LoadFromWKT(ParcelWKT(i));
            feature.TagIsCentroid();
            Parcels->TarvikClass()->SaveFeature(feature, false, false, true);
        }
        for (const auto& [x, y] : WellPoints()) {
            feature.Clear();
            feature.FeatureType = 0;
            feature.AddCoordinate(x, y, 0, 0, wkbGeometryEnd);
            feature.TagX = x;
            feature.TagY = y;
            Wells->TarvikClass()->SaveFeature(feature, false, false, true);
        }
        db->Commit();
        db->SyncRTree();
    }
    // The selection: every 100th parcel, in the set alone.
    void Select(TSelections& Selections) {
        Selections.Clear();
        for (size_t i = 0; i < ParcelIds.size(); i += cSelectEvery) Selections.Entities().Add(Parcels, ParcelIds[i]);
    }
};

TSelectionBenchMap& BenchMap() {
    static TSelectionBenchMap map;
    return map;
}

// Each iteration selects the parcels anew (untimed) and runs Select on them; Cold: with the
// kept geometries dropped first (untimed).
template <typename TSelect>
void RunSelection(benchmark::State& state, const TSelect& Select, bool Cold = false) {
    TSelectionBenchMap& map = BenchMap();
    TSelections selections(map.Project);
    for (auto _ : state) {
        state.PauseTiming();
        map.Select(selections);
        if (Cold) selections.Geometries().Clear();
        state.ResumeTiming();
        Select(map, selections);
    }
    state.counters["found"] = selections.Entities().Count();
    // Rows read and decoded over all iterations: the first iteration reads what it meets, the
    // next ones take it from the selection's geometry cache.
    state.counters["rows_read"] = double(selections.Geometries().Loads());
    bench::CountPeakMemory(state);
}

void BM_ProximitySelect(benchmark::State& state) {
    RunSelection(state, [](TSelectionBenchMap& Map, TSelections& Selections) {
        Selections.ProximitySelect({Map.Parcels}, cBuffer, false, false, TSelectionOperator::soNew);
    });
}
BENCHMARK(BM_ProximitySelect)->Unit(benchmark::kMillisecond);

void BM_ContainmentSelect(benchmark::State& state) {
    RunSelection(state, [](TSelectionBenchMap& Map, TSelections& Selections) {
        Selections.ContainmentSelect({Map.Wells}, 0, false, false, false, 0, TContainedByMode::cbAll,
                                     TSelectionOperator::soNew);
    });
}
BENCHMARK(BM_ContainmentSelect)->Unit(benchmark::kMillisecond);

void BM_ProximitySelectCold(benchmark::State& state) {
    RunSelection(state, [](TSelectionBenchMap& Map, TSelections& Selections) {
        Selections.ProximitySelect({Map.Parcels}, cBuffer, false, false, TSelectionOperator::soNew);
    }, true);
}
BENCHMARK(BM_ProximitySelectCold)->Unit(benchmark::kMillisecond);

void BM_ContainmentSelectCold(benchmark::State& state) {
    RunSelection(state, [](TSelectionBenchMap& Map, TSelections& Selections) {
        Selections.ContainmentSelect({Map.Wells}, 0, false, false, false, 0, TContainedByMode::cbAll,
                                     TSelectionOperator::soNew);
    }, true);
}
BENCHMARK(BM_ContainmentSelectCold)->Unit(benchmark::kMillisecond);

#ifdef TARVIK_HAVE_GEOS
// The same geometries in GEOS, with one STRtree of the parcels and one of the wells; tree items
// are indexes into the vectors.
struct TGEOSBenchData {
    GEOSContextHandle_t H = GEOS_init_r();
    std::vector<GEOSGeometry*> Parcels, Wells;
    std::vector<size_t> ParcelIndex, WellIndex;
    GEOSSTRtree* ParcelTree = nullptr;
    GEOSSTRtree* WellTree = nullptr;

    TGEOSBenchData() {
        GEOSWKTReader* reader = GEOSWKTReader_create_r(H);
        for (int i = 0; i < cColumns * cRows; ++i) Parcels.push_back(GEOSWKTReader_read_r(H, reader, ParcelWKT(i).c_str()));
        GEOSWKTReader_destroy_r(H, reader);
        for (const auto& [x, y] : WellPoints()) Wells.push_back(GEOSGeom_createPointFromXY_r(H, x, y));
        ParcelIndex.resize(Parcels.size());
        WellIndex.resize(Wells.size());
        ParcelTree = GEOSSTRtree_create_r(H, 10);
        WellTree = GEOSSTRtree_create_r(H, 10);
        for (size_t i = 0; i < Parcels.size(); ++i) {
            ParcelIndex[i] = i;
            GEOSSTRtree_insert_r(H, ParcelTree, Parcels[i], &ParcelIndex[i]);
        }
        for (size_t i = 0; i < Wells.size(); ++i) {
            WellIndex[i] = i;
            GEOSSTRtree_insert_r(H, WellTree, Wells[i], &WellIndex[i]);
        }
        // The trees are built on their first query: done here, outside the timed loops.
        GEOSGeometry* probe = GEOSGeom_createRectangle_r(H, 0, 0, 1, 1);
        GEOSSTRtree_query_r(H, ParcelTree, probe, [](void*, void*) {}, nullptr);
        GEOSSTRtree_query_r(H, WellTree, probe, [](void*, void*) {}, nullptr);
        GEOSGeom_destroy_r(H, probe);
    }
    ~TGEOSBenchData() {
        GEOSSTRtree_destroy_r(H, ParcelTree);
        GEOSSTRtree_destroy_r(H, WellTree);
        for (GEOSGeometry* g : Parcels) GEOSGeom_destroy_r(H, g);
        for (GEOSGeometry* g : Wells) GEOSGeom_destroy_r(H, g);
        GEOS_finish_r(H);
    }
    TGEOSBenchData(const TGEOSBenchData&) = delete;
    TGEOSBenchData& operator=(const TGEOSBenchData&) = delete;

    // The indexes the tree finds in the box of G widened by Grow.
    void Query(GEOSSTRtree* Tree, const GEOSGeometry* G, double Grow, std::vector<size_t>& Found) {
        Found.clear();
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        GEOSGeom_getXMin_r(H, G, &x0);
        GEOSGeom_getYMin_r(H, G, &y0);
        GEOSGeom_getXMax_r(H, G, &x1);
        GEOSGeom_getYMax_r(H, G, &y1);
        GEOSGeometry* box = GEOSGeom_createRectangle_r(H, x0 - Grow, y0 - Grow, x1 + Grow, y1 + Grow);
        GEOSSTRtree_query_r(
            H, Tree, box, [](void* Item, void* List) { static_cast<std::vector<size_t>*>(List)->push_back(*static_cast<size_t*>(Item)); },
            &Found);
        GEOSGeom_destroy_r(H, box);
    }
};

TGEOSBenchData& GEOSData() {
    static TGEOSBenchData data;
    return data;
}

// Each iteration answers the whole selection: the count of distinct entities found.
template <typename TTest>
void RunGEOS(benchmark::State& state, bool Prepare, GEOSSTRtree* TGEOSBenchData::*Tree, double Grow, size_t Size,
             const TTest& Test) {
    TGEOSBenchData& data = GEOSData();
    std::vector<char> taken;
    std::vector<size_t> candidates;
    int found = 0;
    for (auto _ : state) {
        taken.assign(Size, 0);
        found = 0;
        for (int s = 0; s < cColumns * cRows; s += cSelectEvery) {
            const GEOSGeometry* selected = data.Parcels[size_t(s)];
            const GEOSPreparedGeometry* prepared = Prepare ? GEOSPrepare_r(data.H, selected) : nullptr;
            data.Query(data.*Tree, selected, Grow, candidates);
            for (size_t c : candidates)
                if (!taken[c] && Test(data, selected, prepared, c)) {
                    taken[c] = 1;
                    ++found;
                }
            if (prepared) GEOSPreparedGeom_destroy_r(data.H, prepared);
        }
    }
    state.counters["found"] = found;
    bench::CountPeakMemory(state);
}

void BM_GEOSProximityDistance(benchmark::State& state) {
    RunGEOS(state, false, &TGEOSBenchData::ParcelTree, cBuffer, size_t(cColumns * cRows),
            [](TGEOSBenchData& D, const GEOSGeometry* S, const GEOSPreparedGeometry*, size_t C) {
                double d = 0;
                return GEOSDistance_r(D.H, S, D.Parcels[C], &d) == 1 && d <= cBuffer;
            });
}
BENCHMARK(BM_GEOSProximityDistance)->Unit(benchmark::kMillisecond);

void BM_GEOSProximityPrepared(benchmark::State& state) {
    RunGEOS(state, true, &TGEOSBenchData::ParcelTree, cBuffer, size_t(cColumns * cRows),
            [](TGEOSBenchData& D, const GEOSGeometry*, const GEOSPreparedGeometry* P, size_t C) {
                return GEOSPreparedDistanceWithin_r(D.H, P, D.Parcels[C], cBuffer) == 1;
            });
}
BENCHMARK(BM_GEOSProximityPrepared)->Unit(benchmark::kMillisecond);

void BM_GEOSContainment(benchmark::State& state) {
    RunGEOS(state, true, &TGEOSBenchData::WellTree, 0, WellPoints().size(),
            [](TGEOSBenchData& D, const GEOSGeometry*, const GEOSPreparedGeometry* P, size_t C) {
                return GEOSPreparedCovers_r(D.H, P, D.Wells[C]) == 1;
            });
}
BENCHMARK(BM_GEOSContainment)->Unit(benchmark::kMillisecond);
#endif

// The input of the peers that run as processes (select_shapely.py, select_geos.c), the
// geometries as WKT: one line a parcel, a well, a selected parcel's index and the buffer.
std::string WritePeerInput() {
    const std::string file = "/tmp/tarvik_bench_selection_" + std::to_string(::getpid()) + ".txt";
    std::ofstream out(file);
    for (int i = 0; i < cColumns * cRows; ++i) out << "P " << ParcelWKT(i) << '\n';
    for (const auto& [x, y] : WellPoints()) out << "W POINT (" << x << ' ' << y << ")\n";
    for (int i = 0; i < cColumns * cRows; i += cSelectEvery) out << "S " << i << '\n';
    out << "B " << cBuffer << '\n';
    return file;
}

// Runs Command (a program and its arguments; the input file is added last) as a process of its
// own and reads Count numbers from its one line of output into Values; its peak memory in MB
// (-1 when it failed). Started through the small helper when it is there, so that the peak is
// the peer's own and not this process's (bench/Spawn.h).
double RunPeer(const std::string& Command, double* Values, int Count) {
    const std::string file = WritePeerInput();
    const std::string helper = tarvik_bench::PeakHelper();
    const std::string report = file + ".peak";
    const std::string command =
        (helper.empty() ? std::string() : helper + " " + report + " ") + Command + " " + file + " 2>/dev/null";
    double peak = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        int read = 0;
        while (read < Count && std::fscanf(pipe, "%lf", &Values[read]) == 1) ++read;
        if (pclose(pipe) == 0 && read == Count) {
            rusage usage{};
            getrusage(RUSAGE_CHILDREN, &usage);
            peak = double(usage.ru_maxrss) / 1024.0;
            long kib = -1;
            if (std::FILE* in = std::fopen(report.c_str(), "r")) {
                if (std::fscanf(in, "%ld", &kib) == 1) peak = double(kib) / 1024.0;
                std::fclose(in);
            }
        }
    }
    std::remove(report.c_str());
    std::remove(file.c_str());
    return peak;
}

// The peer's answer: seconds and counts of both cases, measured once.
struct TShapelyAnswer {
    double ProximitySeconds = -1, ContainmentSeconds = -1, PeakMB = 0;
    int ProximityFound = 0, ContainmentFound = 0;
};

const TShapelyAnswer& ShapelyAnswer() {
    static const TShapelyAnswer answer = [] {
        TShapelyAnswer a;
        double v[4] = {-1, 0, -1, 0};
        a.PeakMB = RunPeer(std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR + "/bench/compare/select_shapely.py", v, 4);
        if (a.PeakMB >= 0) {
            a.ProximitySeconds = v[0];
            a.ProximityFound = int(v[1]);
            a.ContainmentSeconds = v[2];
            a.ContainmentFound = int(v[3]);
        }
        return a;
    }();
    return answer;
}

void ReportPeer(benchmark::State& state, double Seconds, int Found, double PeakMB, const char* Missing) {
    if (Seconds < 0) {
        state.SkipWithError(Missing);
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) state.SetIterationTime(Seconds);
    state.counters["found"] = Found;
    state.counters["peak_MB"] = PeakMB;
}

void ReportShapely(benchmark::State& state, double Seconds, int Found) {
    ReportPeer(state, Seconds, Found, ShapelyAnswer().PeakMB,
               "shapely not available: install python3-shapely (scripts/install-deps)");
}

void BM_ShapelyProximity(benchmark::State& state) {
    ReportShapely(state, ShapelyAnswer().ProximitySeconds, ShapelyAnswer().ProximityFound);
}
BENCHMARK(BM_ShapelyProximity)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ShapelyContainment(benchmark::State& state) {
    ReportShapely(state, ShapelyAnswer().ContainmentSeconds, ShapelyAnswer().ContainmentFound);
}
BENCHMARK(BM_ShapelyContainment)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef TARVIK_PEER_SELECT_GEOS
// GEOS alone, as a GEOS user's C program runs it (bench/compare/select_geos.c, the program
// bench_peer_select_geos beside this one): the same work as the BM_GEOS rows above, in a process
// that holds nothing else. Its own mean time per selection over its repeats; "peak_MB" is its
// own. This is the figure to set ours against: GEOS in this process may run slower than alone.
struct TGEOSAloneAnswer {
    double Ms[3] = {-1, -1, -1};
    int Found[3] = {0, 0, 0};
    double PeakMB = 0;
};

const TGEOSAloneAnswer& GEOSAloneAnswer() {
    static const TGEOSAloneAnswer answer = [] {
        TGEOSAloneAnswer a;
        std::error_code error;
        const std::filesystem::path program =
            std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "bench_peer_select_geos";
        double v[6] = {-1, 0, -1, 0, -1, 0};
        a.PeakMB = RunPeer(program.string(), v, 6);
        if (a.PeakMB >= 0)
            for (int i = 0; i < 3; ++i) {
                a.Ms[i] = v[2 * i];
                a.Found[i] = int(v[2 * i + 1]);
            }
        return a;
    }();
    return answer;
}

void ReportGEOSAlone(benchmark::State& state, int Case) {
    const TGEOSAloneAnswer& a = GEOSAloneAnswer();
    ReportPeer(state, a.Ms[Case] < 0 ? -1 : a.Ms[Case] / 1000, a.Found[Case], a.PeakMB,
               "bench_peer_select_geos failed or is not built");
}

void BM_GEOSAloneProximityDistance(benchmark::State& state) { ReportGEOSAlone(state, 0); }
BENCHMARK(BM_GEOSAloneProximityDistance)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_GEOSAloneProximityPrepared(benchmark::State& state) { ReportGEOSAlone(state, 1); }
BENCHMARK(BM_GEOSAloneProximityPrepared)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_GEOSAloneContainment(benchmark::State& state) { ReportGEOSAlone(state, 2); }
BENCHMARK(BM_GEOSAloneContainment)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace tarvik

BENCHMARK_MAIN();
