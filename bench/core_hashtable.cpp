// Hash table inserts and look-ups per second next to std::unordered_map with the same
// case-insensitive hash and comparison, and string-pool interning next to
// std::unordered_set, in the same program.
#include "core/HashTable.h"
#include "core/StringPool.h"

#include "platform/rtl/SysUtils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Number of keys, of label texts and of items per iteration; it also presizes the tables.
constexpr int kKeys = 1000000;

// Entity keys as linked tables hold them, in mixed case; looked up in another case.
const std::vector<std::string>& Keys(bool upper) {
    // Both spellings start from the same seed, so entry i is the same key in each list, differing
    // only in case. The trailing i keeps keys distinct even if the seeded number repeats.
    static const auto make = [](bool up) {
        std::vector<std::string> keys;
        keys.reserve(kKeys);
        uint32_t seed = 2166136261u;
        for (int i = 0; i < kKeys; ++i) {
            seed = seed * 16777619u + 7;
            std::string k = "Parcel-" + std::to_string(seed % 100000000) + "-" + std::to_string(i);
            keys.push_back(up ? tarvik::UpperCase(k) : k);
        }
        return keys;
    };
    // Both lists are built on the first call, whichever is asked for, so the benchmarks call this
    // before their timed loops.
    static const std::vector<std::string> mixed = make(false), upperCase = make(true);
    return upper ? upperCase : mixed;
}

// Borrows the table's own hash, so the comparison is between the containers and not between hash
// functions.
struct TFoldHash {
    size_t operator()(const std::string& s) const noexcept { return tarvik::THashTable::Hash(s); }
};
// unordered_map needs keys that compare equal to hash equal, so this comparison and TFoldHash must
// ignore case in the same way.
struct TFoldEqual {
    bool operator()(const std::string& a, const std::string& b) const noexcept { return tarvik::SameText(a, b); }
};
using TPeerMap = std::unordered_map<std::string, std::string, TFoldHash, TFoldEqual>;

void BM_HashTableInsert(benchmark::State& state) {
    const auto& keys = Keys(false);
    for (auto _ : state) {
        // Made inside the loop, so each iteration starts from an empty table and also times its
        // creation and destruction.
        tarvik::THashTable t(kKeys);
        for (const std::string& k : keys) t.AddItem(k, "label text");
        benchmark::DoNotOptimize(t.Count());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    const auto& keys = Keys(false);
    for (auto _ : state) {
        TPeerMap m;
        // Buckets for all keys are made up front, so no rehash happens during the inserts, to
        // match the size given to THashTable.
        m.reserve(kKeys);
        for (const std::string& k : keys) m.emplace(k, "label text");
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_HashTableLookup(benchmark::State& state) {
    const auto& keys = Keys(false);
    tarvik::THashTable t(kKeys);
    for (const std::string& k : keys) t.AddItem(k, "label text");
    // The table was filled with the mixed-case keys, so these upper-case probes hit only through
    // case-insensitive matching.
    const auto& probes = Keys(true);
    for (auto _ : state) {
        size_t found = 0;
        // Adding up the lengths makes every result used, so the look-ups can't be dropped.
        for (const std::string& k : probes) found += t.FindValue(k).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapLookup(benchmark::State& state) {
    const auto& keys = Keys(false);
    TPeerMap m;
    m.reserve(kKeys);
    for (const std::string& k : keys) m.emplace(k, "label text");
    const auto& probes = Keys(true);
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& k : probes) {
            const auto it = m.find(k);
            // A miss adds 0 and a hit adds 10, the length of "label text"; with every probe found,
            // the sum is 10,000,000.
            found += it == m.end() ? 0 : it->second.size();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// A million label texts of which one in ten is distinct.
const std::vector<std::string>& Labels() {
    static const std::vector<std::string> labels = [] {
        std::vector<std::string> v;
        v.reserve(kKeys);
        uint32_t seed = 1;
        for (int i = 0; i < kKeys; ++i) {
            // The low bits of such a generator repeat after short periods, so the text is taken
            // from bit 8 up. The first seed is 1103527590; shifted it is 4310654, and modulo
            // 100,000 that gives "Road 10654".
            seed = seed * 1103515245u + 12345u;
            v.push_back("Road " + std::to_string((seed >> 8) % (kKeys / 10)));
        }
        return v;
    }();
    return labels;
}

void BM_StringPoolIntern(benchmark::State& state) {
    const auto& labels = Labels();
    for (auto _ : state) {
        // A new pool each time, so every iteration pays for the first sight of each text as well
        // as for its repeats.
        tarvik::TStringPool pool;
        for (const std::string& s : labels) benchmark::DoNotOptimize(pool.AddUTF8(s));
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedSetIntern(benchmark::State& state) {
    const auto& labels = Labels();
    for (auto _ : state) {
        std::unordered_set<std::string> set;
        // The result used is the address of the stored string, whether it was just inserted or
        // already there. The set isn't presized, so its rehashing is part of the time.
        for (const std::string& s : labels) benchmark::DoNotOptimize(&*set.insert(s).first);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_HashTableInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HashTableLookup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StringPoolIntern)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnorderedSetIntern)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
