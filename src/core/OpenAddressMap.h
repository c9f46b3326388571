// A hash map in open addressing with linear probing: a probe reads the key and its value side by
// side in one array, where a node table reads a bucket and then a node elsewhere. For lookups on
// a hot path (every candidate of a selection walk). Entries are only added, or all dropped.
//
// The default-constructed key marks a free slot: it is never stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarvik {

template <typename TKey, typename TValue, typename THash>
class TOpenAddressMap {
public:
    size_t Count() const { return FCount; }

    // The value of Key, or null.
    const TValue* Find(const TKey& Key) const {
        if (FSlots.empty()) return nullptr;
        for (size_t i = SlotOf(Key);; i = (i + 1) & (FSlots.size() - 1)) {
            const TSlot& slot = FSlots[i];
            if (slot.Key == Key) return &slot.Value;
            if (slot.Key == TKey{}) return nullptr;
        }
    }
    // False, and nothing changed, when Key is there already.
    bool Insert(const TKey& Key, TValue Value) {
        if ((FCount + 1) * 2 > FSlots.size()) Grow();
        return Place(Key, std::move(Value));
    }
    // Drops every entry and the memory of the table.
    void Clear() {
        std::vector<TSlot>().swap(FSlots);
        FCount = 0;
    }

private:
    struct TSlot {
        TKey Key{};
        TValue Value{};
    };
    size_t SlotOf(const TKey& Key) const { return THash()(Key) & (FSlots.size() - 1); }
    bool Place(const TKey& Key, TValue Value) {
        for (size_t i = SlotOf(Key);; i = (i + 1) & (FSlots.size() - 1)) {
            TSlot& slot = FSlots[i];
            if (slot.Key == Key) return false;
            if (slot.Key == TKey{}) {
                slot.Key = Key;
                slot.Value = std::move(Value);
                ++FCount;
                return true;
            }
        }
    }
    void Grow() {
        std::vector<TSlot> old(std::max<size_t>(64, FSlots.size() * 2));
        old.swap(FSlots);
        FCount = 0;
        for (TSlot& slot : old)
            if (!(slot.Key == TKey{})) Place(slot.Key, std::move(slot.Value));
    }

    std::vector<TSlot> FSlots;
    size_t FCount = 0;
};

}  // namespace tarvik
