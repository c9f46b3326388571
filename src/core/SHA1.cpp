/*
 * Hashes a message fed in pieces of any size. State carries the five chaining words, Buffer holds
 * the tail that does not yet fill a 64-byte block, and the length counters run in bits. SHA1Update
 * tops up a waiting tail first, compresses whole blocks straight from the caller's memory and
 * keeps the rest for the next call. SHA1Final adds the padding and the length, writes the digest
 * and leaves the context initialised for another message. A context must go through SHA1Init
 * before its first SHA1Update.
 */
#include "core/SHA1.h"

#include <cstring>

namespace tarvik {

namespace {

// n must stay within 1..31, since a shift by 32 is undefined; the rounds use 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Copying through memcpy lets p have any alignment, which matters because whole blocks are read
// directly from caller memory.
inline uint32_t LoadBE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void StoreBE(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// The message schedule lives in a 16-word ring: word t (t >= 16) replaces word t - 16.
#define SHA1_W(t) (w[(t) & 15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// Picks the bit of c where b is 1 and the bit of d where b is 0.
#define SHA1_F0(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F2(b, c, d) ((((b) | (c)) & (d)) | ((b) & (c)))
#define SHA1_R0(a, b, c, d, e, t) e += SHA1_F0(b, c, d) + w[t] + 0x5A827999u + Rol(a, 5); b = Rol(b, 30);
// SHA1_W overwrites a ring word as it is evaluated, so these rounds must expand it once each and
// in rising t.
#define SHA1_R1(a, b, c, d, e, t) e += SHA1_F0(b, c, d) + SHA1_W(t) + 0x5A827999u + Rol(a, 5); b = Rol(b, 30);
#define SHA1_R2(a, b, c, d, e, t) e += SHA1_F1(b, c, d) + SHA1_W(t) + 0x6ED9EBA1u + Rol(a, 5); b = Rol(b, 30);
#define SHA1_R3(a, b, c, d, e, t) e += SHA1_F2(b, c, d) + SHA1_W(t) + 0x8F1BBCDCu + Rol(a, 5); b = Rol(b, 30);
#define SHA1_R4(a, b, c, d, e, t) e += SHA1_F1(b, c, d) + SHA1_W(t) + 0xCA62C1D6u + Rol(a, 5); b = Rol(b, 30);
// Five rounds rotate the roles of the working variables back to where they started.
#define SHA1_FIVE(R, t) \
    R(a, b, c, d, e, t) R(e, a, b, c, d, t + 1) R(d, e, a, b, c, t + 2) R(c, d, e, a, b, t + 3) R(b, c, d, e, a, t + 4)

// Fully unrolled compression of whole 64-byte blocks.
void Compress(uint32_t state[5], const uint8_t* data, size_t blocks) {
    uint32_t w[16];
    while (blocks--) {
        for (int i = 0; i < 16; ++i) w[i] = LoadBE(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // Rounds 0 to 15 use the loaded words as they are; from round 16 on the schedule is
        // computed in the ring.
        SHA1_FIVE(SHA1_R0, 0) SHA1_FIVE(SHA1_R0, 5) SHA1_FIVE(SHA1_R0, 10)
        SHA1_R0(a, b, c, d, e, 15) SHA1_R1(e, a, b, c, d, 16) SHA1_R1(d, e, a, b, c, 17)
        SHA1_R1(c, d, e, a, b, 18) SHA1_R1(b, c, d, e, a, 19)
        SHA1_FIVE(SHA1_R2, 20) SHA1_FIVE(SHA1_R2, 25) SHA1_FIVE(SHA1_R2, 30) SHA1_FIVE(SHA1_R2, 35)
        SHA1_FIVE(SHA1_R3, 40) SHA1_FIVE(SHA1_R3, 45) SHA1_FIVE(SHA1_R3, 50) SHA1_FIVE(SHA1_R3, 55)
        SHA1_FIVE(SHA1_R4, 60) SHA1_FIVE(SHA1_R4, 65) SHA1_FIVE(SHA1_R4, 70) SHA1_FIVE(SHA1_R4, 75)
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        data += 64;
    }
}

#undef SHA1_W
#undef SHA1_F0
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4
#undef SHA1_FIVE

}  // namespace

void SHA1Init(TSHA1Context& context) {
    std::memset(&context, 0, sizeof context);
    context.State[0] = 0x67452301u;
    context.State[1] = 0xEFCDAB89u;
    context.State[2] = 0x98BADCFEu;
    context.State[3] = 0x10325476u;
    context.State[4] = 0xC3D2E1F0u;
}

void SHA1Update(TSHA1Context& context, const void* data, size_t len) {
    if (!data || len == 0) return;
    // Joining the halves first carries an overflow of the low half into the high one.
    const uint64_t bits = (uint64_t(context.LengthHigh) << 32 | context.LengthLow) + uint64_t(len) * 8;
    context.LengthLow = uint32_t(bits);
    context.LengthHigh = uint32_t(bits >> 32);
    auto p = static_cast<const uint8_t*>(data);
    if (context.BufferUsed) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and the other 6 end up at
        // the start of Buffer.
        const size_t take = len < 64 - context.BufferUsed ? len : 64 - context.BufferUsed;
        std::memcpy(context.Buffer + context.BufferUsed, p, take);
        context.BufferUsed += uint32_t(take);
        p += take;
        len -= take;
        // The block is still incomplete, and falling through would overwrite the waiting bytes
        // from offset 0.
        if (context.BufferUsed < 64) return;
        Compress(context.State, context.Buffer, 1);
        context.BufferUsed = 0;
    }
    if (len >= 64) {
        Compress(context.State, p, len / 64);
        p += len & ~size_t(63);
        len &= 63;
    }
    std::memcpy(context.Buffer, p, len);
    context.BufferUsed = uint32_t(len);
}

void SHA1Final(TSHA1Context& context, TSHA1Digest digest) {
    const uint32_t high = context.LengthHigh, low = context.LengthLow;
    uint32_t used = context.BufferUsed;
    // BufferUsed is below 64 between calls, so the marker byte fits. A tail of 55 bytes finishes
    // in this block; one of 56 needs a second.
    context.Buffer[used++] = 0x80;
    // Room for the 8-byte length in this block, or pad it out and use one more.
    if (used > 56) {
        std::memset(context.Buffer + used, 0, 64 - used);
        Compress(context.State, context.Buffer, 1);
        used = 0;
    }
    std::memset(context.Buffer + used, 0, 56 - used);
    StoreBE(context.Buffer + 56, high);
    StoreBE(context.Buffer + 60, low);
    Compress(context.State, context.Buffer, 1);
    for (int i = 0; i < 5; ++i) StoreBE(digest + 4 * i, context.State[i]);
    SHA1Init(context);
}

void SHA1Digest(TSHA1Context& context, const void* data, size_t len, TSHA1Digest digest) {
    SHA1Init(context);
    SHA1Update(context, data, len);
    SHA1Final(context, digest);
}

}  // namespace tarvik
