// SHA-1 digests (FIPS 180-4). The project database and the document store recognise a file
// that is already stored by its digest, so a digest must equal what any other SHA-1 tool
// prints for the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik {

using TSHA1Digest = uint8_t[20];

// A plain record: callers keep it on the stack, one per digest in progress.
struct TSHA1Context {
    uint32_t State[5];
    uint32_t LengthLow;   // message length in bits, low half
    uint32_t LengthHigh;  // high half
    uint8_t Buffer[64];
    uint32_t BufferUsed;  // bytes waiting in Buffer
};

void SHA1Init(TSHA1Context& context);
// A null data pointer adds nothing.
void SHA1Update(TSHA1Context& context, const void* data, size_t len);
// Pads, writes the digest (big-endian words, as the digest is printed) and resets the context.
void SHA1Final(TSHA1Context& context, TSHA1Digest digest);
// Init, Update and Final in one call.
void SHA1Digest(TSHA1Context& context, const void* data, size_t len, TSHA1Digest digest);

}  // namespace tarvik
