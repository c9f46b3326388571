/*
 * Checks that several sorted key lists are walked as one. Each case feeds in-memory sources to a
 * merge, sets a prefix, and then walks it twice: once entry by entry with the source and id, once
 * over the distinct keys. The sources keep their own position, so every walk has to start with a
 * first call that rewinds them.
 */
#include "platform/rtl/SysUtils.h"
#include "symbology/EntityKeyMerge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

// A class's key index in memory: (key, id) in ascending key order, limited to a prefix.
class TListedKeys : public IKeySource {
public:
    explicit TListedKeys(std::vector<std::pair<std::string, int64_t>> Keys) : FKeys(std::move(Keys)) {}
    std::string FirstKey(int64_t* Id) override {
        FAt = 0;
        return Current(Id);
    }
    std::string NextKey(int64_t* Id) override {
        // Going past the end is harmless: Current then finds FAt beyond the list and reports the
        // end again.
        ++FAt;
        return Current(Id);
    }
    // Counts over the whole list without touching FAt, so it can be called in the middle of a
    // walk.
    int32_t Count() override {
        int32_t n = 0;
        for (const auto& k : FKeys) n += Within(k.first);
        return n;
    }
    // Only stores the prefix. The position stays where it was until FirstKey rewinds.
    void LimitTo(const std::string& Prefix) override { FPrefix = Prefix; }
    void KeyMask(const std::string&) override {}

private:
    // The comparison ignores case, so prefix "b" admits "B" and "BA". A key shorter than the
    // prefix fails, and an empty prefix admits every key.
    bool Within(const std::string& Key) const { return SameText(Key.substr(0, FPrefix.size()), FPrefix); }
    // Moves FAt forward to the next key within the prefix, or stays if it is already on one. The
    // end is an empty key with id 0; Id may be null.
    std::string Current(int64_t* Id) {
        while (FAt < FKeys.size() && !Within(FKeys[FAt].first)) ++FAt;
        if (FAt >= FKeys.size()) {
            if (Id) *Id = 0;
            return std::string();
        }
        if (Id) *Id = FKeys[FAt].second;
        return FKeys[FAt].first;
    }
    std::vector<std::pair<std::string, int64_t>> FKeys;
    std::string FPrefix;
    size_t FAt = 0;
};

using TKeys = std::vector<std::pair<std::string, int64_t>>;

struct TMergeCase {
    const char* What;
    std::vector<TKeys> Classes;
    std::string Prefix;
    // "source:id" of every entry, then the distinct keys.
    std::vector<std::string> Entries;
    // Keys equal but for case appear once, in the spelling of the lowest source: "c" from source 0
    // and "C" from source 1 give "c".
    std::vector<std::string> Keys;
};

TEST(EntityKeyMerge, MergesClassesInKeyOrder) {
    const TMergeCase cases[] = {
        {"two classes A,C and B,C",
         {{{"A", 1}, {"C", 2}}, {{"B", 7}, {"C", 8}}},
         "",
         {"0:1", "1:7", "0:2", "1:8"},
         {"A", "B", "C"}},
        {"case does not order: b sorts between A and C",
         {{{"A", 1}, {"c", 2}}, {{"b", 5}, {"C", 6}}},
         "",
         {"0:1", "1:5", "0:2", "1:6"},
         {"A", "b", "c"}},
        {"an empty class in the middle",
         {{{"K1", 1}}, {}, {{"K0", 3}, {"K2", 4}}},
         "",
         {"2:3", "0:1", "2:4"},
         {"K0", "K1", "K2"}},
        {"a smaller key found after a larger answer",
         {{{"C", 1}}, {{"B", 2}, {"C", 3}}, {{"A", 4}, {"C", 5}}},
         "",
         {"2:4", "1:2", "0:1", "1:3", "2:5"},
         {"A", "B", "C"}},
        {"prefix B", {{{"A", 1}, {"BA", 2}, {"C", 3}}, {{"B", 4}, {"BB", 5}}}, "b", {"1:4", "0:2", "1:5"},
         {"B", "BA", "BB"}},
        {"ids past 32 bits are walked to, not skipped",
         {{{"A", 4294967296}, {"B", 2147483648}}, {{"AB", 3}}},
         "",
         {"0:4294967296", "1:3", "0:2147483648"},
         {"A", "AB", "B"}},
        {"no classes", {}, "", {}, {}},
    };
    for (const TMergeCase& c : cases) {
        SCOPED_TRACE(c.What);
        TEntityKeyMerge merge;
        size_t total = 0;
        // The order of adding gives the source number, and an empty class uses one up too: in its
        // case "K0" comes from source 2.
        for (const TKeys& keys : c.Classes) merge.AddSource(std::make_unique<TListedKeys>(keys));
        merge.SetPartialKey(c.Prefix);
        std::vector<std::string> entries;
        // A negative Source marks the end. Equal keys come in source order, so the three "C" of
        // the fourth case give 0:1, 1:3, 2:5.
        for (auto at = merge.First(); at.Source >= 0; at = merge.Next())
            entries.push_back(std::to_string(at.Source) + ":" + std::to_string(at.Id));
        EXPECT_EQ(entries, c.Entries);
        total = entries.size();
        // Count is of entries, not distinct keys: the first case has 4 entries but 3 keys.
        EXPECT_EQ(merge.Count(), static_cast<int32_t>(total));
        std::vector<std::string> keys;
        // An empty key ends this walk, so no case may list one.
        for (std::string k = merge.FirstKey(); !k.empty(); k = merge.NextKey()) keys.push_back(k);
        EXPECT_EQ(keys, c.Keys);
    }
}

}  // namespace
}  // namespace tarvik
