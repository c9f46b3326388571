// Shared pieces of the benchmarks that build whole projects: the feature count from
// TARVIK_BENCH_FEATURES, a scratch folder of their own (in memory where the system has it), and a
// coordinate system of the catalogue by name.
#pragma once

#include "crs/CoordSystems.h"
#include "crs/Projections.h"
#include "project/Project.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tarvik_bench {

// TARVIK_BENCH_FEATURES when it is a positive number, else Default.
inline int FeatureCount(int Default) {
    const char* n = std::getenv("TARVIK_BENCH_FEATURES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : Default;
}

// A new folder "tarvik-bench-<Name>-XXXXXX" under /dev/shm (or /tmp).
inline std::filesystem::path MakeScratchFolder(const std::string& Name) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::is_directory("/dev/shm") ? "/dev/shm/tarvik-bench-" : "/tmp/tarvik-bench-") + Name +
                          "-XXXXXX";
    const char* d = mkdtemp(pattern.data());
    return fs::path(d ? d : "/tmp");
}

// The catalogue's system of that name for Project; null when the catalogue lacks it.
inline tarvik::TProjectionPtr<tarvik::TCustomProjection> NamedSystem(tarvik::TProject* Project, const char* Name) {
    using namespace tarvik;
    GlobalCoordSystems().LoadIfEmpty();
    const TCoordSystem* entry = GlobalCoordSystems().GetByName(Name);
    if (!entry) return nullptr;
    auto p = CreateProjectionByName(Project, entry->Projection);
    if (p) p->Assign(const_cast<TCoordSystem*>(entry));
    return p;
}

// Count points in zone 33N's part of Europe (WGS 84 degrees) on the 1e-6 degree grid.
inline std::vector<tarvik::TDPoint> EuropePoints(int Count, unsigned Seed) {
    std::mt19937_64 rng(Seed);
    std::vector<tarvik::TDPoint> p(static_cast<size_t>(Count));
    for (tarvik::TDPoint& xy : p)
        xy = tarvik::TDPoint{12 + double(rng() % 6000000) / 1e6, 45 + double(rng() % 10000000) / 1e6};
    return p;
}

}  // namespace tarvik_bench
