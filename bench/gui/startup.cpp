// Time from process start to the main window on the screen (offscreen platform), for the
// program on the demo project and for a bare Qt program showing a similar window, in the same
// run. The project itself opens after the start-up interval once the window is shown, and the
// first complete map draw comes with the map window; neither is part of this figure.
#include "../Spawn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tarvik_bench::Spawn;

std::string DemoProject() {
    const std::string path = std::string(TARVIK_BUILD_DIR) + "/demo/demo.map";
    if (!std::filesystem::exists(path)) Spawn({TARVIK_MAKE_DEMO, path});
    return path;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    for (auto _ : state)
        if (Spawn(args) != 0) state.SkipWithError("the program failed");
}

void BM_ProgramShown(benchmark::State& state) { Run(state, {TARVIK_GIS_PROGRAM, "--quit-when-shown", DemoProject()}); }
void BM_BareQtWindowShown(benchmark::State& state) { Run(state, {TARVIK_STARTUP_PEER}); }

BENCHMARK(BM_ProgramShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_BareQtWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
