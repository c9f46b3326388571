#include "core/HashTable.h"

#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace {

inline uint32_t FoldCase(unsigned char c) { return uint32_t(c) - uint32_t('A') < 26u ? c + 32u : c; }

const std::string kNoValue;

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
    for (uint32_t i = 0; i < FEntries.size(); ++i) Link(i);
}

int32_t THashTable::Link(uint32_t entry) {
    TEntry& e = FEntries[entry];
    uint32_t& head = FHashBuckets[e.Hash % uint32_t(FSize)];
    int32_t depth = 1;
    for (uint32_t i = head; i != kNone; i = FEntries[i].Next) ++depth;
    e.Next = head;
    head = entry;
    if (depth > FMaxDepth) FMaxDepth = depth;
    return depth;
}

void THashTable::AddItem(std::string_view key, std::string_view value) {
    if (key.empty()) return;
    const uint32_t h = Hash(key);
    for (uint32_t i = FHashBuckets[h % uint32_t(FSize)]; i != kNone; i = FEntries[i].Next)
        if (FEntries[i].Hash == h && SameText(FEntries[i].Key, key)) return;
    FEntries.push_back(TEntry{h, kNone, std::string(key), std::string(value)});
    Link(uint32_t(FEntries.size() - 1));
    ++FCount;
}

const std::string& THashTable::FindValue(std::string_view key) const {
    const uint32_t h = Hash(key);
    for (uint32_t i = FHashBuckets[h % uint32_t(FSize)]; i != kNone; i = FEntries[i].Next)
        if (FEntries[i].Hash == h && SameText(FEntries[i].Key, key)) return FEntries[i].Value;
    return kNoValue;
}

void THashTable::Clear() {
    FEntries.clear();
    FHashBuckets.clear();
    FSize = 0;
    FCount = 0;
    SetSize(FOrigSize);
}

}  // namespace tarvik
