// Shortest paths on a road-like network of about 1,000,000 directed links, side by side with
// Boost.Graph's dijkstra_shortest_paths on the same links in the same run; and the same
// network loaded from a storage file, as the program reads a network of the older entity
// store (the file is written once, outside the timing, in the documented layout).
//
// Data: a 500 x 500 grid of crossings (250,000 nodes) joined to their four neighbours by
// two-way links (998,000 link records), each street 80..120 m long with a speed of 30..90 km/h
// as its cost in seconds; node ids are scattered and start below 0. One iteration is one full
// search from the centre with no bound and no end node, so every node is reached (items/s
// counts links). Our search keeps the documented semantics (re-queueing, the 1e-6 tie window);
// both sides get a network already built, and our derived node list and adjacency are built
// before timing, as the program builds them on first use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "geometry/Network.h"
#include "storage/Storage.h"
#include "storage/StoredNetworkWriter.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#ifdef TARVIK_HAVE_BOOST_GRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#endif

using namespace tarvik;

namespace {

constexpr int kSide = 500;

struct TRoads {
    std::vector<TLinkRecord> Links;
    std::vector<int32_t> Ids;  // node id by grid index
    int32_t Centre = 0;
};

const TRoads& Roads() {
    static const TRoads R = [] {
        TRoads R;
        std::mt19937_64 Rng(107);
        R.Ids.resize(size_t(kSide) * kSide);
        for (size_t I = 0; I < R.Ids.size(); ++I) R.Ids[I] = int32_t(I) * 7 - 100000;
        std::shuffle(R.Ids.begin(), R.Ids.end(), Rng);
        std::uniform_real_distribution<double> Len(80, 120), Speed(30 / 3.6, 90 / 3.6);
        int32_t LinkId = 1;
        auto Street = [&](int A, int B) {
            const float D = float(Len(Rng)), C = float(D / Speed(Rng));
            R.Links.push_back(TLinkRecord{LinkId, R.Ids[size_t(A)], R.Ids[size_t(B)], D, C, 0, 0});
            R.Links.push_back(TLinkRecord{LinkId, R.Ids[size_t(B)], R.Ids[size_t(A)], D, C, 0, 0});
            ++LinkId;
        };
        for (int Y = 0; Y < kSide; ++Y)
            for (int X = 0; X < kSide; ++X) {
                const int I = Y * kSide + X;
                if (X + 1 < kSide) Street(I, I + 1);
                if (Y + 1 < kSide) Street(I, I + kSide);
            }
        R.Centre = kSide / 2 * kSide + kSide / 2;
        return R;
    }();
    return R;
}

// The roads in a storage file of their own, written once per run; removed at exit.
struct TRoadsFile {
    std::string Path;
    int32_t Handle = 0;
    TRoadsFile() {
        const char* Tmp = std::getenv("TMPDIR");
        Path = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/tarvik-bench-network-" + std::to_string(::getpid()) + ".sto";
        std::vector<TLinkRecord> Links = Roads().Links;
        TLinkList Order;  // the stored order is the list's own
        Order.Assign(Links.data(), Links.size());
        Links.clear();
        for (int32_t I = 0; I < Order.Count(); ++I) Links.push_back(Order[I]);
        std::string Name = Path;
        TStorage S(Name, 1.0, blockfiles::fmCreateNew);
        Handle = storage_test::WriteStoredNetwork(S, Links);
        S.Flush();
    }
    ~TRoadsFile() { std::filesystem::remove(Path); }
};

const TRoadsFile& RoadsFile() {
    static const TRoadsFile F;
    return F;
}

void BM_Ours_LoadFromStorage(benchmark::State& State) {
    const TRoadsFile& F = RoadsFile();
    std::string Name = F.Path;
    TStorage S(Name, 1.0, blockfiles::fmRead);
    for (auto _ : State) {
        TNetwork N(S, F.Handle);
        benchmark::DoNotOptimize(N.Links().Count());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Roads().Links.size()));
}
BENCHMARK(BM_Ours_LoadFromStorage)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Ours_Dijkstra(benchmark::State& State) {
    const TRoads& R = Roads();
    const TRoadsFile& F = RoadsFile();
    std::string Name = F.Path;
    TStorage S(Name, 1.0, blockfiles::fmRead);
    TNetwork N(S, F.Handle);
    if (N.Links().Count() != int32_t(R.Links.size())) State.SkipWithError("the stored network lost links");
    N.SetUseCost(true);
    N.AddStartNode(R.Ids[size_t(R.Centre)], 0, 0);
    N.Dijkstra(1e300, false);  // derives the node list and adjacency, as the first use does
    for (auto _ : State) benchmark::DoNotOptimize(N.Dijkstra(1e300, false));
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(R.Links.size()));
    State.counters["links"] = double(R.Links.size());
    // The cost to the far corner, to be the same as the peer's.
    State.counters["corner_cost"] = N.GetNode(R.Ids.back())->Cost();
}
BENCHMARK(BM_Ours_Dijkstra)->Unit(benchmark::kMillisecond)->MinTime(2);

#ifdef TARVIK_HAVE_BOOST_GRAPH
void BM_Boost_Dijkstra(benchmark::State& State) {
    using namespace boost;
    using TGraph = adjacency_list<vecS, vecS, directedS, no_property, property<edge_weight_t, float>>;
    const TRoads& R = Roads();
    // Boost numbers vertices 0..n-1: a node's number is the rank of its id, the order our node
    // list keeps, so both walk memory alike.
    std::vector<int32_t> Sorted = R.Ids;
    std::sort(Sorted.begin(), Sorted.end());
    const int32_t MinId = Sorted.front();
    std::vector<int32_t> IndexOf(size_t(Sorted.back() - MinId + 1), -1);
    for (size_t I = 0; I < Sorted.size(); ++I) IndexOf[size_t(Sorted[I] - MinId)] = int32_t(I);
    const size_t Source = size_t(IndexOf[size_t(R.Ids[size_t(R.Centre)] - MinId)]);
    // Edges are added by their source's number, so that the edge lists lie in memory in the
    // order our adjacency has.
    std::vector<TLinkRecord> Links = R.Links;
    std::stable_sort(Links.begin(), Links.end(),
                     [](const TLinkRecord& A, const TLinkRecord& B) { return A.FromNode < B.FromNode; });
    TGraph G(R.Ids.size());
    for (const TLinkRecord& L : Links)
        add_edge(size_t(IndexOf[size_t(L.FromNode - MinId)]), size_t(IndexOf[size_t(L.ToNode - MinId)]), L.Cost, G);
    std::vector<double> Dist(num_vertices(G));
    std::vector<size_t> Pred(num_vertices(G));
    for (auto _ : State) {
        dijkstra_shortest_paths(G, Source,
                                predecessor_map(make_iterator_property_map(Pred.begin(), get(vertex_index, G)))
                                    .distance_map(make_iterator_property_map(Dist.begin(), get(vertex_index, G))));
        benchmark::DoNotOptimize(Dist.data());
    }
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(R.Links.size()));
    State.counters["corner_cost"] = Dist[size_t(IndexOf[size_t(R.Ids.back() - MinId)])];
}
BENCHMARK(BM_Boost_Dijkstra)->Unit(benchmark::kMillisecond)->MinTime(2);
#endif

}  // namespace

BENCHMARK_MAIN();
