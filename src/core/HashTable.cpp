/*
 * Chains entries by index instead of by pointer: a bucket holds the number of its newest entry,
 * and Next leads on to older ones. AddItem and FindValue hash the key, and Lookup walks the bucket
 * for both. SetSize picks the bucket count and relinks whatever entries exist, using the hashes
 * stored with them.
 */
#include "core/HashTable.h"

#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace {

// Bytes below 'A' wrap to huge unsigned values, so one comparison covers both ends of the range.
inline uint32_t FoldCase(unsigned char c) { return uint32_t(c) - uint32_t('A') < 26u ? c + 32u : c; }

}  // namespace

uint32_t THashTable::Hash(std::string_view key) {
    uint32_t h = 0;
    for (const char c : key) h = h * 31 + FoldCase(static_cast<unsigned char>(c));
    return h;
}

THashTable::THashTable(int32_t size) : FOrigSize(size) { SetSize(size); }

void THashTable::SetSize(int32_t size) {
    int32_t n = size;
    for (int32_t p : Primes)
        if (p >= size) {
            n = p;
            break;
        }
    if (n <= FSize) n = FSize * 2 + 1;
    FHashBuckets.assign(size_t(n), kNone);
    FSize = n;
    FMaxDepth = 0;
    for (uint32_t i = 0; i < FEntries.size(); ++i) {
        int32_t depth;
        // An empty key matches nothing, so the walk runs to the chain's end and yields its length.
        Lookup({}, FEntries[i].Hash, &depth);
        Link(i, depth + 1);
    }
}

uint32_t THashTable::Lookup(std::string_view key, uint32_t hash, int32_t* depth) const {
    int32_t n = 0;
    for (uint32_t i = FHashBuckets[hash % uint32_t(FSize)]; i != kNone; i = FEntries[i].Next, ++n) {
        const TEntry& e = FEntries[i];
        if (!key.empty() && e.Hash == hash && SameText(Key(e), key)) return i;
    }
    if (depth) *depth = n;
    return kNone;
}

void THashTable::Link(uint32_t entry, int32_t depth) {
    TEntry& e = FEntries[entry];
    uint32_t& head = FHashBuckets[e.Hash % uint32_t(FSize)];
    e.Next = head;
    head = entry;
    if (depth > FMaxDepth) FMaxDepth = depth;
}

void THashTable::AddItem(std::string_view key, std::string_view value) {
    if (key.empty()) return;
    const uint32_t h = Hash(key);
    int32_t depth;
    if (Lookup(key, h, &depth) != kNone) return;
    const size_t at = FText.size();
    FText.insert(FText.end(), key.begin(), key.end());
    FText.insert(FText.end(), value.begin(), value.end());
    FEntries.push_back(TEntry{h, kNone, uint32_t(key.size()), uint32_t(value.size()), at});
    Link(uint32_t(FEntries.size() - 1), depth + 1);
    ++FCount;
}

std::string_view THashTable::FindValue(std::string_view key) const {
    const uint32_t h = Hash(key);
    const uint32_t i = key.empty() ? kNone : Lookup(key, h, nullptr);
    if (i == kNone) return {};
    const TEntry& e = FEntries[i];
    return std::string_view(FText.data() + e.Text + e.KeyLength, e.ValueLength);
}

void THashTable::Clear() {
    FEntries.clear();
    FText.clear();
    FHashBuckets.clear();
    // Zeroed before SetSize, which otherwise takes the doubling branch: a table of 11 buckets
    // would come back with 23.
    FSize = 0;
    FCount = 0;
    SetSize(FOrigSize);
}

}  // namespace tarvik
