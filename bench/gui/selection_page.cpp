// The map window's selection page with 100,000 selected entities in 10 feature classes: the
// summary rebuilt on every selection change (Update) and the removal of the selected entities
// of every class (Unselect on the project row), beside QGIS in the same run
// (bench/compare/selection_qgis.py: selectedFeatureCount and removeSelection over 10 layers).
#include "app/SelectionSummary.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "project/Project.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

// 10 classes of 10,000 ids make the 100,000 selected entities. Both constants also go to the QGIS
// script, so the two sides stay the same size, but the label texts spell the numbers out and must
// be changed by hand.
constexpr int KClasses = 10;
constexpr int KPerClass = 10000;

struct TSelectionScene {
    TProject* Project = new TProject;
    std::vector<TGeoFeature*> Classes;
    std::unique_ptr<TDrawTarget> Target;
    TSelectionScene() {
        Project->SetIsOpen(true);
        for (int c = 0; c < KClasses; ++c)
            Classes.push_back(Project->GeoFeatures()->New("Class " + std::to_string(c), TFeatureType::ftSymbol, false,
                                                          nullptr));
        Target = std::make_unique<TDrawTarget>(Project);
    }
    // Only adds ids 1 to KPerClass for each class and clears nothing, so callers empty the
    // selection first.
    void SelectAll() {
        TEntities& e = Target->Selections().Entities();
        for (TGeoFeature* f : Classes)
            for (int64_t id = 1; id <= KPerClass; ++id) e.Add(f, id);
    }
};

// Built on the first call and shared by both of our benchmarks. It is never deleted, so no project
// or target destructor runs at exit.
TSelectionScene& Scene() {
    static TSelectionScene* scene = new TSelectionScene;
    return *scene;
}

// The selection is filled once, before the loop, so every iteration rebuilds the summary from the
// same entities.
void Update(benchmark::State& State) {
    TSelectionScene& s = Scene();
    s.Target->Selections().Clear();
    s.SelectAll();
    TSelectionSummary summary;
    for (auto _ : State) {
        summary.Update(*s.Target);
        benchmark::DoNotOptimize(summary.Nodes().front()->FeatureCount);
    }
    State.counters["selected"] = summary.Nodes().front()->FeatureCount;
    State.SetLabel("summary of 100k entities in 10 classes");
}

void Unselect(benchmark::State& State) {
    TSelectionScene& s = Scene();
    TSelectionSummary summary;
    for (auto _ : State) {
        // The timed call removes the selection, so each iteration needs a fresh one, refilled with
        // the clock stopped.
        State.PauseTiming();
        s.Target->Selections().Clear();
        s.SelectAll();
        summary.Update(*s.Target);
        // Borrowed pointer into the summary's nodes: take it after Update, and keep the summary
        // alive and unchanged until UnselectNodes returns.
        const std::vector<const TSelectionNode*> rows{summary.Nodes().front().get()};
        State.ResumeTiming();
        UnselectNodes(*s.Target, rows, false);
        benchmark::DoNotOptimize(s.Target->Selections().Entities().Count());
    }
    State.SetLabel("Unselect on the project row, 100k entities");
}

void QGIS(benchmark::State& State, int Which) {
    const std::string command = std::string("/usr/bin/python3 ") + TARVIK_SOURCE_DIR +
                                "/bench/compare/selection_qgis.py " + std::to_string(KPerClass) + " " +
                                std::to_string(KClasses) + " 2>/dev/null";
    // The script prints count time, removal time and number selected. A failed popen leaves the -1
    // in place, and a short read puts it back, so testing seconds[0] covers both.
    double seconds[2] = {-1, -1}, selected = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf %lf", &seconds[0], &seconds[1], &selected) < 3) seconds[0] = -1;
        pclose(pipe);
    }
    if (seconds[0] < 0) {
        State.SkipWithError("peer not available: install python3-qgis (scripts/install-deps --bench)");
        for (auto _ : State) {
        }
        return;
    }
    // Reports the time the script measured itself, so starting Python is not counted. This needs
    // UseManualTime at registration; one iteration is enough, as more would repeat the same
    // figure.
    for (auto _ : State) State.SetIterationTime(seconds[Which]);
    State.counters["selected"] = selected;
    State.SetLabel(Which == 0 ? "selectedFeatureCount over 10 layers" : "removeSelection over 10 layers");
}

void QGISCount(benchmark::State& State) { QGIS(State, 0); }
void QGISClear(benchmark::State& State) { QGIS(State, 1); }

}  // namespace

BENCHMARK(Update)->Unit(benchmark::kMicrosecond);
BENCHMARK(QGISCount)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
// The untimed refill dwarfs the timed part: a fixed count keeps the run short.
BENCHMARK(Unselect)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(QGISClear)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
