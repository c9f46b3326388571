// The process's peak resident memory, printed beside a benchmark's time. The peak is the
// process's own high-water mark: run one benchmark per process (--benchmark_filter) to read a
// benchmark's figure, since a peer run before it in the same process would leave its peak.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace tarvik::bench {

inline double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

inline void CountPeakMemory(benchmark::State& state) { state.counters["peak_MB"] = PeakMegabytes(); }

}  // namespace tarvik::bench
