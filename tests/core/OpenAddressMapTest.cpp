// The open-addressing map against std::map, through growth, a hash that puts every key in few
// slots (long probe runs), repeated keys and clearing.
#include "core/OpenAddressMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace tarvik {
namespace {

struct TKey {
    int64_t Id = 0;
    bool operator==(const TKey&) const = default;
};

struct TGoodHash {
    size_t operator()(const TKey& K) const { return size_t(uint64_t(K.Id) * 0x9E3779B97F4A7C15ull >> 7); }
};

// Eight values only: runs of probes cross the end of the table and back to its start.
struct TPoorHash {
    size_t operator()(const TKey& K) const { return size_t(K.Id % 8) * 0x1000000 - 1; }
};

template <typename THash>
void MatchesAMap() {
    TOpenAddressMap<TKey, std::string, THash> table;
    std::map<int64_t, std::string> model;
    std::mt19937_64 rng(5);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) {
            const int64_t id = int64_t(rng() % 5000) + 1;
            const std::string value = std::to_string(i);
            const bool fresh = model.emplace(id, value).second;
            ASSERT_EQ(table.Insert({id}, value), fresh) << id;
        }
        ASSERT_EQ(table.Count(), model.size());
        for (int64_t id = 1; id <= 5001; ++id) {
            const std::string* found = table.Find({id});
            const auto it = model.find(id);
            ASSERT_EQ(found != nullptr, it != model.end()) << id;
            if (found) {
                EXPECT_EQ(*found, it->second);
            }
        }
        table.Clear();
        model.clear();
        EXPECT_EQ(table.Count(), 0u);
        EXPECT_EQ(table.Find({1}), nullptr);
    }
}

TEST(OpenAddressMap, MatchesAMapWhateverTheHash) {
    MatchesAMap<TGoodHash>();
    MatchesAMap<TPoorHash>();
}

}  // namespace
}  // namespace tarvik
