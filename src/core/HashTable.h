// Text keys to text values with separate chaining: linked tables map record keys to label
// texts in it and displays look labels up by entity key.
//
// Keys compare without regard to ASCII case, so they are hashed without regard to it too:
// keys equal in that sense always meet in one bucket, and a key is found whatever case it was
// added in. The table never grows on its own; its bucket count is chosen at creation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class THashTable {
public:
    // Bucket counts: the first of these not below the requested size, or the size itself
    // beyond the last.
    static constexpr int32_t Primes[21] = {11,      17,      37,      67,      131,    257,    521,
                                           1031,    2053,    4099,    8209,    16411,  32771,  65537,
                                           131101,  262147,  524309,  1048583, 2097169, 4194319,
                                           8388617};

    explicit THashTable(int32_t size);

    // An empty key is ignored; a key already present (in any case) keeps its first value.
    void AddItem(std::string_view key, std::string_view value);
    // The value of the key, or the empty text. The view holds until the next AddItem or Clear.
    std::string_view FindValue(std::string_view key) const;
    // Drops every entry and returns to the bucket count asked for at creation.
    void Clear();

    int32_t Size() const { return FSize; }
    int32_t Count() const { return FCount; }
    // The longest bucket since the bucket count was last set.
    int32_t MaxDepth() const { return FMaxDepth; }
    int32_t OrigSize() const { return FOrigSize; }

    // h := h * 31 + c over the bytes with ASCII letters folded to lower case, wrapping at 32 bits.
    static uint32_t Hash(std::string_view key);
    // The bucket a key lies in.
    int32_t BucketOf(std::string_view key) const { return int32_t(Hash(key) % uint32_t(FSize)); }

private:
    // Buckets are chains through one entry array: a bucket costs one word, so a table sized
    // for millions of keys stays small while it is empty. Keys and values lie one after the
    // other in one text array, so an entry costs no allocation of its own.
    struct TEntry {
        uint32_t Hash;
        uint32_t Next;
        uint32_t KeyLength;
        uint32_t ValueLength;
        size_t Text;  // offset of the key in FText; the value follows it
    };
    static constexpr uint32_t kNone = UINT32_MAX;
    void SetSize(int32_t size);
    // Puts an entry at the head of its bucket, which holds depth entries with it.
    void Link(uint32_t entry, int32_t depth);
    // The entry of a key in its bucket, or kNone; depth receives the bucket's length.
    uint32_t Lookup(std::string_view key, uint32_t hash, int32_t* depth) const;
    std::string_view Key(const TEntry& e) const { return std::string_view(FText.data() + e.Text, e.KeyLength); }

    std::vector<uint32_t> FHashBuckets;  // first entry of each bucket
    std::vector<TEntry> FEntries;
    std::vector<char> FText;
    int32_t FSize = 0;
    int32_t FCount = 0;
    int32_t FMaxDepth = 0;
    int32_t FOrigSize = 0;
};

}  // namespace tarvik
