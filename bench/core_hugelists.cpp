// Sorted inserts and look-ups in a huge list of 10 million 32-bit records, next to std::multiset
// and a sorted std::vector searched by binary search, in the same run. Inserts into the vector
// are timed at the 10-million size (building it by inserts would take hours); so are the huge
// list's, besides the time to build it by sorted inserts from empty. Memory per record counts
// the pool's blocks and the bucket bookkeeping.
#include "core/HugeRecordLists.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

using namespace tarvik;

constexpr int32_t kRecords = 10000000;
// Small beside kRecords, a growth of 0.2%, so the list stays close to 10 million records while
// these inserts are timed.
constexpr int32_t kMoreInserts = 20000;
constexpr int32_t kLookups = 1000000;

std::vector<int32_t> RandomValues(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int32_t> v(n);
    // Keeps 31 bits, so values are never negative. Ten million draws from 2^31 values are expected
    // to include some 23,000 repeats, so the containers must accept duplicates.
    for (auto& x : v) x = int32_t(rng() & 0x7FFFFFFF);
    return v;
}

const std::vector<int32_t>& Values() {
    static const std::vector<int32_t> v = RandomValues(kRecords, 1);
    return v;
}

// Pool must be declared before List: members are built in that order and destroyed in reverse, and
// List is constructed with a reference to Pool.
struct THugeSet {
    TMemoryUnits Pool;
    THugeIntList List{Pool, 1000};
    THugeSet() {
        Pool.SetMaxMemory(int64_t(1) << 40);  // all in memory: this measures the structure
        // Repeated values are kept, as std::multiset keeps them, so both hold the same number of
        // records.
        List.Duplicates = TDuplicates::dupAccept;
        List.SetSorted(true);
    }
    // Adds to the pool's memory, for each bucket, the sizes of a list object, a memory unit, a
    // pointer and a 32-bit integer. The list must not be empty, since the total is divided by its
    // count.
    double BytesPerRecord() {
        const int64_t buckets = List.BucketCount();
        const int64_t bookkeeping =
            buckets * int64_t(sizeof(TLargeIntList) + sizeof(TMemoryUnit) + sizeof(void*) + sizeof(int32_t));
        return double(Pool.MemUsage() + bookkeeping) / List.Count();
    }
};

// Shared by the build, insert and look-up runs, so it is created once and never deleted; that also
// avoids tearing it down at exit.
THugeSet& Huge() {
    static THugeSet* set = new THugeSet;
    return *set;
}

std::multiset<int32_t>& Multiset() {
    static auto* s = new std::multiset<int32_t>;
    return *s;
}

std::vector<int32_t>& Vector() {
    static auto* v = new std::vector<int32_t>;
    return *v;
}

// The list isn't cleared between iterations, so a second one would add the same ten million
// records again. The registration therefore asks for one.
void BM_BuildBySortedInserts_HugeList(benchmark::State& state) {
    for (auto _ : state)
        for (int32_t v : Values()) Huge().List.Add(v);
    // A rate is count over time, and inverting it gives time over count: 5 seconds for 10,000,000
    // inserts shows as 500 ns.
    state.counters["ns/insert"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
    state.counters["bytes/record"] = Huge().BytesPerRecord();
}

void BM_BuildBySortedInserts_Multiset(benchmark::State& state) {
    for (auto _ : state)
        for (int32_t v : Values()) Multiset().insert(v);
    state.counters["ns/insert"] = benchmark::Counter(double(kRecords), benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_BuildBySorting_Vector(benchmark::State& state) {
    for (auto _ : state) {
        Vector() = Values();
        std::sort(Vector().begin(), Vector().end());
    }
    // Capacity is counted and not size, since spare room is memory held too.
    state.counters["bytes/record"] = double(Vector().capacity() * sizeof(int32_t)) / double(Vector().size());
}

// The values come from another seed than the build's, and they stay in the container afterwards.
template <typename Insert>
void InsertsAtTenMillion(benchmark::State& state, Insert insert) {
    const std::vector<int32_t> more = RandomValues(kMoreInserts, 2);
    for (auto _ : state)
        for (int32_t v : more) insert(v);
    state.counters["ns/insert"] = benchmark::Counter(double(kMoreInserts), benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}

void BM_InsertAt10M_HugeList(benchmark::State& state) {
    InsertsAtTenMillion(state, [](int32_t v) { Huge().List.Add(v); });
}

void BM_InsertAt10M_Multiset(benchmark::State& state) {
    InsertsAtTenMillion(state, [](int32_t v) { Multiset().insert(v); });
}

void BM_InsertAt10M_SortedVector(benchmark::State& state) {
    InsertsAtTenMillion(state, [](int32_t v) {
        auto& vec = Vector();
        // The binary search is cheap; the cost is shifting the tail. At ten million records of
        // four bytes, an insert at a random place moves about 20 MB on average.
        vec.insert(std::lower_bound(vec.begin(), vec.end(), v), v);
    });
}

// Most probes miss: about 0.47% of the 2^31 possible values are present, so roughly 4,700 of a
// million are found. The figure is mainly the cost of an unsuccessful search.
template <typename Find>
void Lookups(benchmark::State& state, Find find) {
    const std::vector<int32_t> probes = RandomValues(kLookups, 3);
    int64_t found = 0;
    for (auto _ : state)
        for (int32_t v : probes) found += find(v) ? 1 : 0;
    benchmark::DoNotOptimize(found);
    state.counters["ns/lookup"] = benchmark::Counter(double(kLookups), benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_Lookup_HugeList(benchmark::State& state) {
    Lookups(state, [](int32_t v) {
        int32_t index;
        return Huge().List.Find(&v, index, true);
    });
}

void BM_Lookup_Multiset(benchmark::State& state) {
    Lookups(state, [](int32_t v) { return Multiset().find(v) != Multiset().end(); });
}

void BM_Lookup_SortedVector(benchmark::State& state) {
    Lookups(state, [](int32_t v) { return std::binary_search(Vector().begin(), Vector().end(), v); });
}

// Order matters: the builds fill the structures the later runs use.
BENCHMARK(BM_BuildBySortedInserts_HugeList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBySortedInserts_Multiset)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBySorting_Vector)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAt10M_HugeList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAt10M_Multiset)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertAt10M_SortedVector)->Iterations(1)->Unit(benchmark::kMillisecond);
// The look-ups run after the inserts, so each container then holds 10,020,000 records.
BENCHMARK(BM_Lookup_HugeList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Multiset)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_SortedVector)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
