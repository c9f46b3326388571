/*
 * Stores each distinct byte string once and returns a pointer to its length-prefixed entry. A
 * lookup hashes the bytes and walks one bucket's chain; a miss copies the bytes into block memory,
 * appends an index entry and links it by its position in BucketEntries. When the bucket is full,
 * the index is rebuilt with more and deeper buckets, while the stored bytes stay where they are.
 */
#include "core/StringPool.h"

#include "platform/rtl/Unicode.h"

#include <cstring>

namespace tarvik {

namespace {

inline uint32_t Rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

inline void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    a -= c; a ^= Rot(c, 4);  c += b;
    b -= a; b ^= Rot(a, 6);  a += c;
    c -= b; c ^= Rot(b, 8);  b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4);  b += a;
}

inline void Final(uint32_t& a, uint32_t& b, uint32_t& c) {
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
}

inline uint32_t Load32(const Byte* k) {
    return uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 | uint32_t(k[3]) << 24;
}

bool IsPrime(int64_t n) {
    if (n < 2) return false;
    for (int64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

// With 5 bytes of prefix room such a string takes 1 MiB or more (1048571 + 5 = 1048576) and gets a
// buffer of its own.
constexpr int32_t kLargeFrom = 1048571;
constexpr int32_t kLargeTo = 2147483642;
constexpr int32_t kMaxBlock = 16777216;

}  // namespace

uint32_t HashLittle(const void* data, size_t len, uint32_t initval) {
    auto k = static_cast<const Byte*>(data);
    uint32_t a, b, c;
    a = b = c = 0xdeadbeefu + uint32_t(len) + initval;
    // Strictly above 12, so the last 1 to 12 bytes reach the switch and Final: 24 bytes take one
    // Mix round, then case 12. Only empty input gets to case 0.
    while (len > 12) {
        a += Load32(k);
        b += Load32(k + 4);
        c += Load32(k + 8);
        Mix(a, b, c);
        len -= 12;
        k += 12;
    }
    switch (len) {
        case 12: c += uint32_t(k[11]) << 24; [[fallthrough]];
        case 11: c += uint32_t(k[10]) << 16; [[fallthrough]];
        case 10: c += uint32_t(k[9]) << 8; [[fallthrough]];
        case 9: c += k[8]; [[fallthrough]];
        case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
        case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
        case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
        case 5: b += k[4]; [[fallthrough]];
        case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
        case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
        case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
        case 1: a += k[0]; break;
        case 0: return c;
    }
    Final(a, b, c);
    return c;
}

void TStringPool::TPooledString::Rehash(uint32_t (*hash)(const void*, size_t, uint32_t)) {
    // A hash of 7FFFFFFF hex becomes 80000000, is masked to 0 and ends as 1; the cleared top bit
    // keeps Hash positive.
    Hash = int32_t((hash(Data, size_t(Size), 0) + 1) & 0x7FFFFFFFu);
    if (Hash == 0) Hash = 1;
}

int32_t TStringPool::BucketCountAt(int32_t primeIndex) {
    if (primeIndex < 21) return Primes[primeIndex < 0 ? 0 : primeIndex];
    int64_t n = Primes[20];
    for (int32_t i = 21; i <= primeIndex; ++i) {
        // Twice a prime is even, so the search starts one above and steps over odd numbers only.
        n = n * 2 + 1;
        while (!IsPrime(n)) n += 2;
    }
    return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// Leaves HashBytes alone, so a replaced hash function survives. The vectors sized by BucketCount
// and BucketDepth must come after those are set.
void TStringPool::Init() {
    Blocks.clear();
    Blocks.reserve(10);
    LargeStrings.clear();
    LargeStrings.reserve(32);
    StringCount = 0;
    CollisionCount = 0;
    BlockCount = 0;
    NextBlockSize = 0;
    CurPrime = 7;
    BucketDepth = 2;
    BucketCount = BucketCountAt(CurPrime);
    BucketEntries.clear();
    FHeads.assign(size_t(BucketCount), kNone);
    BucketDepths.assign(size_t(BucketCount), 0);
    BucketFill.assign(size_t(BucketDepth), 0);
}

int TStringPool::EncodePrefix(uint32_t len, Byte* out) {
    if (len <= 240) {
        out[0] = Byte(len);
        return 1;
    }
    // Length 1000 gives 760 div 256 + 241 = 243 and 760 mod 256 = 248; GetData turns them back as
    // 2 * 256 + 248 + 240. The first byte tops out at 252, which keeps 253 to 255 free for the
    // longer forms.
    if (len <= 3311) {
        out[0] = Byte((len - 240) / 256 + 241);
        out[1] = Byte((len - 240) % 256);
        return 2;
    }
    if (len <= 68845) {
        const uint32_t v = len - 3312;
        out[0] = 253;
        out[1] = Byte(v >> 8);
        out[2] = Byte(v);
        return 3;
    }
    if (len <= 16846060) {
        const uint32_t v = len - 68846;
        out[0] = 254;
        out[1] = Byte(v >> 16);
        out[2] = Byte(v >> 8);
        out[3] = Byte(v);
        return 4;
    }
    out[0] = 255;
    std::memcpy(out + 1, &len, 4);  // little-endian hosts only, as the rest of the store
    return 5;
}

const Byte* TStringPool::GetData(const Byte* p, int32_t& len) {
    const Byte b = p[0];
    if (b <= 240) {
        len = b;
        return p + 1;
    }
    if (b <= 252) {
        len = (b - 241) * 256 + p[1] + 240;
        return p + 2;
    }
    if (b == 253) {
        len = (p[1] << 8 | p[2]) + 3312;
        return p + 3;
    }
    if (b == 254) {
        len = (p[1] << 16 | p[2] << 8 | p[3]) + 68846;
        return p + 4;
    }
    uint32_t v;
    std::memcpy(&v, p + 1, 4);
    len = int32_t(v);
    return p + 5;
}

std::string TStringPool::GetString(const Byte* p) {
    if (!p) return {};
    int32_t len;
    const Byte* data = GetData(p, len);
    return std::string(reinterpret_cast<const char*>(data), size_t(len));
}

const Byte* TStringPool::Add(std::u16string_view s) { return AddUTF8(Utf16ToUtf8(s)); }

const Byte* TStringPool::AddUTF8(std::string_view s) {
    // Null stands for the empty text here and GetString maps it back; AddBytes with length 0
    // stores a real one-byte entry instead.
    if (s.empty()) return nullptr;
    return AddBytes(s.data(), int32_t(s.size()));
}

const Byte* TStringPool::AddBytes(const void* data, int32_t len) {
    TPooledString ps;
    ps.Data = static_cast<const Byte*>(data);
    ps.Size = len;
    ps.Rehash(HashBytes);
    for (uint32_t i = FHeads[uint32_t(ps.Hash) % uint32_t(BucketCount)]; i != kNone;
         i = BucketEntries[i].Next) {
        const TStringBucketEntry& e = BucketEntries[i];
        if (e.Hash != ps.Hash) continue;
        int32_t storedLen;
        const Byte* stored = GetData(e.Location, storedLen);
        if (storedLen == len && (len == 0 || std::memcmp(stored, data, size_t(len)) == 0))
            return e.Location;
    }
    ps.Location = Store(data, len);
    ++StringCount;
    BucketEntries.push_back(TStringBucketEntry{ps.Hash, kNone, ps.Location});
    const int32_t n = Link(uint32_t(BucketEntries.size() - 1));
    ++BucketFill[size_t(n - 1)];
    return ps.Location;
}

const Byte* TStringPool::Store(const void* data, int32_t len) {
    Byte* at;
    if (len >= kLargeFrom && len <= kLargeTo) {
        // Growing LargeStrings or Blocks moves the inner vectors, not their heap buffers, so
        // pointers handed out stay valid.
        LargeStrings.emplace_back(size_t(len) + 5);
        at = LargeStrings.back().data();
    } else {
        const int32_t need = len + 5;
        if (Blocks.empty() || int32_t(Blocks.back().StringData.size()) < Blocks.back().UsedSpace + need) {
            int64_t size;
            if (Blocks.empty()) {
                // A first string of 300 bytes asks for 4800, so the block gets 16384.
                size = 4096;
                while (size < 16 * int64_t(len)) size *= 4;
            } else {
                size = NextBlockSize * int64_t(4);
                if (size > kMaxBlock) size = kMaxBlock;
                while (size < need) size *= 4;
            }
            NextBlockSize = int32_t(size);
            Blocks.emplace_back();
            Blocks.back().StringData.resize(size_t(size));
            ++BlockCount;
        }
        TStringBlock& block = Blocks.back();
        at = block.StringData.data() + block.UsedSpace;
        // Room was checked for the longest prefix, but only the real one counts: a string of 300
        // bytes uses up 302. The call below writes the same prefix again, for both kinds of
        // storage.
        block.UsedSpace += EncodePrefix(uint32_t(len), at) + len;
    }
    const int prefix = EncodePrefix(uint32_t(len), at);
    if (len) std::memcpy(at + prefix, data, size_t(len));
    return at;
}

bool TStringPool::TryLink(uint32_t node) {
    TStringBucketEntry& e = BucketEntries[node];
    const uint32_t b = uint32_t(e.Hash) % uint32_t(BucketCount);
    // Checked before anything is counted, so a failed try leaves CollisionCount as it was.
    if (BucketDepths[b] >= BucketDepth) return false;
    for (uint32_t i = FHeads[b]; i != kNone; i = BucketEntries[i].Next)
        if (BucketEntries[i].Hash == e.Hash) ++CollisionCount;
    e.Next = FHeads[b];
    FHeads[b] = node;
    ++BucketDepths[b];
    return true;
}

int32_t TStringPool::Link(uint32_t node) {
    while (!TryLink(node)) Rebuild(node);
    return BucketDepths[uint32_t(BucketEntries[node].Hash) % uint32_t(BucketCount)];
}

void TStringPool::Rebuild(uint32_t existing) {
    // Entries 0 .. existing - 1 go into the larger index; when one bucket still overflows,
    // the next size is tried.
    for (;;) {
        // From index 7 and depth 2 the first rebuild goes to 4099 buckets of depth 4. Depth has to
        // grow too: equal hashes share a bucket at every size, so more buckets alone would never
        // make room for them.
        CurPrime += 2;
        BucketDepth += 2;
        BucketCount = BucketCountAt(CurPrime);
        FHeads.assign(size_t(BucketCount), kNone);
        BucketDepths.assign(size_t(BucketCount), 0);
        // Relinked entries are not counted, so BucketFill starts afresh with the insertion that
        // caused the rebuild.
        BucketFill.assign(size_t(BucketDepth), 0);
        CollisionCount = 0;
        uint32_t i = 0;
        while (i < existing && TryLink(i)) ++i;
        if (i == existing) return;
    }
}

TStringPool& GlobalStringPool() {
    // Built on the first call, so static initialisers of other units can use it in any order.
    static TStringPool pool;
    return pool;
}

}  // namespace tarvik
