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
    std::vector<std::vector<TEntry>> old;
    old.swap(FHashBuckets);
    FHashBuckets.resize(size_t(n));
    FSize = n;
    FMaxDepth = 0;
    for (auto& bucket : old)
        for (TEntry& e : bucket) Insert(std::move(e));
}

void THashTable::Insert(TEntry&& entry) {
    std::vector<TEntry>& bucket = FHashBuckets[entry.Hash % uint32_t(FSize)];
    bucket.push_back(std::move(entry));
    if (int32_t(bucket.size()) > FMaxDepth) FMaxDepth = int32_t(bucket.size());
}

void THashTable::AddItem(std::string_view key, std::string_view value) {
    if (key.empty()) return;
    const uint32_t h = Hash(key);
    for (const TEntry& e : FHashBuckets[h % uint32_t(FSize)])
        if (e.Hash == h && SameText(e.Key, key)) return;
    Insert(TEntry{h, std::string(key), std::string(value)});
    ++FCount;
}

const std::string& THashTable::FindValue(std::string_view key) const {
    const uint32_t h = Hash(key);
    for (const TEntry& e : FHashBuckets[h % uint32_t(FSize)])
        if (e.Hash == h && SameText(e.Key, key)) return e.Value;
    return kNoValue;
}

void THashTable::Clear() {
    FHashBuckets.clear();
    FSize = 0;
    FCount = 0;
    SetSize(FOrigSize);
}

}  // namespace tarvik
