#include "core/HashTable.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

using namespace tarvik;

namespace hashtable_test {

TEST(HashTableTest, BucketCounts) {
    struct TCase {
        int32_t Asked;
        int32_t Buckets;
    };
    const TCase cases[] = {{0, 11}, {11, 11}, {12, 17}, {-5, 11}, {4194320, 8388617}, {10000000, 10000000}};
    for (const TCase& c : cases) {
        THashTable t(c.Asked);
        EXPECT_EQ(t.Size(), c.Buckets) << c.Asked;
        t.AddItem("k", "v");
        t.Clear();
        EXPECT_EQ(t.Size(), c.Buckets) << c.Asked;
        EXPECT_EQ(t.Count(), 0);
        EXPECT_EQ(t.FindValue("k"), "");
    }
}

TEST(HashTableTest, PlacementAndDuplicates) {
    THashTable t(11);
    EXPECT_EQ(THashTable::Hash("a"), 97u);
    EXPECT_EQ(t.BucketOf("a"), 9);
    EXPECT_EQ(THashTable::Hash("ab"), 3105u);
    EXPECT_EQ(t.BucketOf("ab"), 3);
    t.AddItem("key", "first");
    t.AddItem("key", "second");
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.FindValue("key"), "first");
    EXPECT_EQ(t.FindValue("absent"), "");
    t.AddItem("", "ignored");
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.FindValue(""), "");
}

// Keys equal but for the case of their letters are one key, wherever they were added from.
TEST(HashTableTest, KeysDifferingInCaseAreOneKey) {
    THashTable t(11);
    EXPECT_EQ(THashTable::Hash("Road-12"), THashTable::Hash("rOAD-12"));
    t.AddItem("Road-12", "A1");
    t.AddItem("ROAD-12", "B2");
    t.AddItem("road-12", "C3");
    EXPECT_EQ(t.Count(), 1);
    for (const char* k : {"Road-12", "ROAD-12", "road-12", "rOaD-12"}) EXPECT_EQ(t.FindValue(k), "A1") << k;
    // Only ASCII letters fold: other bytes are compared as they are.
    t.AddItem("\xC3\xA9", "e-acute");
    EXPECT_EQ(t.FindValue("\xC3\x89"), "");
    // A key whose hash is 0 is a key like any other.
    const std::string zero(1, '\0');
    EXPECT_EQ(THashTable::Hash(zero), 0u);
    t.AddItem(zero, "zero");
    EXPECT_EQ(t.FindValue(zero), "zero");
}

struct TFoldHash {
    size_t operator()(const std::string& s) const { return THashTable::Hash(s); }
};
struct TFoldEqual {
    bool operator()(const std::string& a, const std::string& b) const { return SameText(a, b); }
};

// Adds, look-ups and clears against std::unordered_map with the same case-insensitive rule,
// in a small table (long chains) and in one sized past the prime table.
TEST(HashTableTest, RandomisedAgainstUnorderedMap) {
    for (int32_t size : {11, 1031, 9000001}) {
        std::mt19937 rng{uint32_t(size)};
        THashTable t(size);
        std::unordered_map<std::string, std::string, TFoldHash, TFoldEqual> ref;
        auto randomKey = [&] {
            std::string k = "k" + std::to_string(rng() % 3000);
            for (char& c : k)
                if (rng() % 2) c = char(std::toupper(static_cast<unsigned char>(c)));
            return k;
        };
        for (int step = 0; step < 40000; ++step) {
            const uint32_t op = rng() % 1000;
            if (op == 0) {
                t.Clear();
                ref.clear();
            } else if (op < 450) {
                const std::string k = randomKey(), v = "v" + std::to_string(step);
                t.AddItem(k, v);
                ref.emplace(k, v);
            } else {
                const std::string k = randomKey();
                const auto it = ref.find(k);
                ASSERT_EQ(t.FindValue(k), it == ref.end() ? "" : it->second) << k;
            }
            ASSERT_EQ(size_t(t.Count()), ref.size());
        }
        EXPECT_GE(t.MaxDepth(), 1);
    }
}

}  // namespace hashtable_test
