// What stepping the progress timer costs a tight loop: 10M steps against the bare loop.
#include "core/ProgressTimer.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Both loops do this many rounds, so the difference in time divided by it is the cost of one step:
// 10 ms more means 1 ns per step.
constexpr int32_t kSteps = 10000000;

void BM_BareLoop(benchmark::State& state) {
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int32_t i = 0; i < kSteps; ++i) {
            sum += uint64_t(i) * 2654435761u;
            // Forces each sum to be produced, so the loop can't be folded away; the stepped loop
            // does the same.
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_LoopWithStep(benchmark::State& state) {
    tarvik::TProgressTimer& p = tarvik::ProgressTimer();
    for (auto _ : state) {
        // Start and Stop are timed too, but spread over ten million steps.
        p.Start(kSteps, "Benchmark");
        uint64_t sum = 0;
        for (int32_t i = 0; i < kSteps; ++i) {
            sum += uint64_t(i) * 2654435761u;
            benchmark::DoNotOptimize(sum);
            p.Step(1);
        }
        p.Stop();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopWithStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
