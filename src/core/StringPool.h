// Interned strings: each distinct string is stored once, as UTF-8 behind a length prefix, in
// blocks that never move, and is then known by a stable pointer. Label caches keep only that
// pointer per entity, so repeated label texts cost memory once.
//
// Entry format (the pointer handed out points at its first byte): a prefix giving the byte
// length L, then the L bytes, no terminator.
//   L 0..240          1 byte: L
//   L 241..3311       2 bytes: (L - 240) div 256 + 241, (L - 240) mod 256
//   L 3312..68845     3 bytes: 253, L - 3312 big-endian
//   L 68846..16846060 4 bytes: 254, L - 68846 big-endian
//   above             5 bytes: 255, L little-endian
//
// Invariants: strings are never removed and blocks never move or shrink, so a pooled pointer
// stays valid for the life of the pool; every stored string is in the index and is found
// again (no hash is ever 0, the mark of an empty slot).
#pragma once

#include "platform/rtl/System.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// The published lookup3 hash (hashlittle) of len bytes.
uint32_t HashLittle(const void* data, size_t len, uint32_t initval);

class TStringPool {
public:
    // A storage block of the pool (not the class TStringBlock of StringBlock.h).
    struct TStringBlock {
        int32_t UsedSpace = 0;
        std::vector<Byte> StringData;
    };
    // One indexed string; entries of a bucket are chained through Next.
    struct TStringBucketEntry {
        int32_t Hash;
        uint32_t Next;
        const Byte* Location;
    };
    // The string being looked up.
    struct TPooledString {
        int32_t Hash = 0;
        const Byte* Data = nullptr;
        int32_t Size = 0;
        const Byte* Location = nullptr;
        // (hash of the bytes with initial value 0, plus 1) and 7FFFFFFF hex, with 0 moved to
        // 1 so that every string can be indexed.
        void Rehash(uint32_t (*hash)(const void*, size_t, uint32_t) = &HashLittle);
    };

    // The bucket counts of the index: the table, then (beyond it) the smallest prime at or
    // above twice the previous count.
    static constexpr int32_t Primes[21] = {11,      17,      37,      67,      131,    257,    521,
                                           1031,    2053,    4099,    8209,    16411,  32771,  65537,
                                           131101,  262147,  524309,  1048583, 2097169, 4194319,
                                           8388617};
    static int32_t BucketCountAt(int32_t primeIndex);

    TStringPool() { Init(); }
    TStringPool(const TStringPool&) = delete;
    TStringPool& operator=(const TStringPool&) = delete;

    // Empties the pool (pointers handed out before become invalid): 1031 buckets of depth 2.
    void Init();

    // The pooled entry equal to the text, stored first when absent; null for an empty text.
    const Byte* Add(std::u16string_view s);
    const Byte* AddUTF8(std::string_view s);
    const Byte* AddBytes(const void* data, int32_t len);

    // The text of an entry.
    static std::string GetString(const Byte* p);
    // The bytes of an entry (after its prefix) and their count.
    static const Byte* GetData(const Byte* p, int32_t& len);
    // The prefix of a byte length, written to out (5 bytes room); returns its length.
    static int EncodePrefix(uint32_t len, Byte* out);

    // Statistics and layout, read by tests and diagnostics.
    int32_t StringCount = 0;
    int32_t CollisionCount = 0;  // equal hashes met while inserting, since the last rebuild
    int32_t BlockCount = 0;
    int32_t CurPrime = 0;
    int32_t BucketCount = 0;
    int32_t BucketDepth = 0;
    int32_t NextBlockSize = 0;
    std::vector<TStringBlock> Blocks;
    std::vector<std::vector<Byte>> LargeStrings;
    std::vector<int32_t> BucketDepths;  // entries per bucket
    std::vector<int32_t> BucketFill;    // insertions that brought a bucket to 1, 2, ... entries

    // The hash of the bytes of TPooledString::Rehash; tests put a weaker one here to force
    // collisions and index rebuilds.
    uint32_t (*HashBytes)(const void* data, size_t len, uint32_t initval) = &HashLittle;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    const Byte* Store(const void* data, int32_t len);
    // Puts an entry at the head of its bucket; false (and nothing changed) when that is full.
    bool TryLink(uint32_t node);
    // Indexes an entry, rebuilding the index as needed; gives the bucket's new entry count.
    int32_t Link(uint32_t node);
    // A larger index holding the entries before the one being inserted.
    void Rebuild(uint32_t existing);

    std::vector<TStringBucketEntry> BucketEntries;  // in insertion order
    std::vector<uint32_t> FHeads;                   // first entry of each bucket
};

// The one pool of the program (label caches share their texts through it).
TStringPool& GlobalStringPool();

}  // namespace tarvik
