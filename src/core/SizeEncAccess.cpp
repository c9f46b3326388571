/*
 * Packs integers, scaled floats and strings into a memory block through a moving cursor, and
 * unpacks them again. A write first works out the byte count its value needs, then calls Reserve,
 * which raises the size and may move the block, and only then stores through FPtr and advances.
 * Reads check the remaining bytes first and yield zeros or empty text when data is missing.
 * FMemory, FPtr and FPos describe one position and must change together. Fixed-width forms carry
 * no length, so the reader must know it, whereas VEnc and 3Enc put it in the first byte. Values
 * that an encoding cannot hold raise an exception.
 */
#include "core/SizeEncAccess.h"

#include <utility>

#include "platform/rtl/Assert.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace sizeenc_detail {

constexpr const char* SNegativeUnsigned = "Negative value passed to unsigned function";
constexpr const char* SNegativeHere = "Cannot take a negative value here";
constexpr const char* STooBigByte = "Input value too big for a byte";
constexpr const char* STooBigWord = "Input value too big for a word";
constexpr const char* STooBigShortint = "Input value too big for a shortint";
constexpr const char* STooBigSmallint = "Input value too big for a smallint";
constexpr const char* SUInt64TooLarge = "UInt64 value too large to encode";
constexpr const char* SInt64TooLarge = "Int64 value too large to encode";
constexpr const char* SCharTooLarge = "String character encountered that is too large for a Char";

// Callers rely on this not returning: they go straight on to use a length or value that the failed
// check has ruled out.
void Fail(const char* text) { throw Exception(text); }

// Bytes of the VEnc form of an unsigned value (1..8); 0 when it does not fit in 8 bytes.
inline int VEncUnsignedLength(uint64_t v) {
    // Eight bytes carry 8 * 7 = 56 value bits, one bit of each byte's worth being spent on the
    // length mark.
    if (v >= (uint64_t(1) << 56)) return 0;
    // The count of leading zeros is undefined for 0, so zero is treated as one bit wide. 127 has 7
    // bits and takes 1 byte; 128 has 8 bits and takes (8 + 6) / 7 = 2.
    const int bits = v ? 64 - __builtin_clzll(v) : 1;
    return (bits + 6) / 7;
}

// Bytes of the VEnc form of a signed value: the 7n-bit two's-complement range must hold it.
inline int VEncSignedLength(int64_t v) {
    // Folding negatives onto ~v makes both ends of a two's-complement range measure alike: 63 and
    // -64 both give 63, 6 bits plus the sign, so 1 byte; 64 needs 2.
    const uint64_t magnitude = static_cast<uint64_t>(v ^ (v >> 63));  // ~v for negatives
    const int bits = (magnitude ? 64 - __builtin_clzll(magnitude) : 0) + 1;  // with the sign bit
    return bits > 56 ? 0 : (bits + 6) / 7;
}

// The first byte gives 5 value bits and each further byte 8, so the limits run 32, 8192 and so on
// up to 2^61. Returns 0 from there on.
inline int ThreeEncUnsignedLength(uint64_t v) {
    for (int n = 1; n <= 8; ++n)
        if (v < (1ull << (5 + 8 * (n - 1)))) return n;
    return 0;
}

// One of the value bits is the sign, so one byte holds -16..15, two hold -4096..4095, and eight
// stop short of 2^60. Returns 0 outside that.
inline int ThreeEncSignedLength(int64_t v) {
    for (int n = 1; n <= 8; ++n) {
        const int64_t half = int64_t(1) << (4 + 8 * (n - 1));
        if (v >= -half && v < half) return n;
    }
    return 0;
}

// The integer nearest to v / prec, ties to even; refused when it does not fit an Int64.
int64_t ScaledInteger(double prec, double v) {
    const double q = std::nearbyint(v / prec);
    // Written as a negated range test so that NaN, for example from 0 / 0, fails too. The upper
    // bound is exclusive because 2^63 itself does not fit an Int64.
    if (!(q >= -9223372036854775808.0 && q < 9223372036854775808.0)) Fail(SInt64TooLarge);
    return static_cast<int64_t>(q);
}

}  // namespace sizeenc_detail

// The memory stays the caller's and must outlive the cursor. With FOwnMem false, a write past the
// capacity hits the assertion in SetSize instead of reallocating.
TSizeEncAccess::TSizeEncAccess(void* memory, int32_t size, int32_t capacity)
    : FMemory(static_cast<Byte*>(memory)),
      FPtr(static_cast<Byte*>(memory)),
      FSize(size),
      FCapacity(capacity == 0 ? size : capacity),
      FOwnMem(false) {}

TSizeEncAccess::~TSizeEncAccess() {
    if (FOwnMem) std::free(FMemory);
}

// FSize and FCapacity keep their old values, so the caller must bring them in line with the new
// memory, for example with SetCapacity and SetSize.
void TSizeEncAccess::SetMemory(void* memory) {
    if (FOwnMem) std::free(FMemory);
    FMemory = static_cast<Byte*>(memory);
    FPtr = FMemory;
    FPos = 0;
    FOwnMem = false;
}

void TSizeEncAccess::Reallocate(int32_t newCapacity) {
    // Four spare bytes after the capacity, as stored blocks have always had.
    auto* p = static_cast<Byte*>(std::realloc(FMemory, static_cast<size_t>(newCapacity) + 4));
    // A failed realloc leaves the old block valid, and no field has been changed yet, so the
    // cursor still describes that block when the exception leaves.
    if (!p) throw EOutOfMemory("Out of memory");
    if (newCapacity > FCapacity && FZeroGrowth)
        std::memset(p + FCapacity, 0, static_cast<size_t>(newCapacity - FCapacity) + 4);
    else if (newCapacity > FCapacity)
        std::memset(p + newCapacity, 0, 4);
    // realloc may have moved the block, so the position is carried over as an offset and FPtr is
    // rebuilt from it. FMemory must be set before SetPtr, which computes FPos from it.
    const int32_t pos = FPos;
    FMemory = p;
    FCapacity = newCapacity;
    SetPtr(FMemory + pos);
}

// Shrinking lowers FSize and keeps the capacity; the bytes cut off stay in memory and reappear if
// the size is raised again. A cursor beyond the new end is pulled back to it.
void TSizeEncAccess::SetSize(int32_t value) {
    if (value < 0) value = 0;
    if (value > FCapacity) {
        TARVIK_ASSERT(FOwnMem, sizeenc_detail::kModule, "Cannot grow a block that is not owned");
        // Doubling keeps repeated small appends from reallocating each time. From a capacity of
        // 1024, a request for 1500 gives 2048 and one for 5000 gives exactly 5000. The sum is done
        // in 64 bits because doubling can exceed int32_t.
        int64_t cap = int64_t(FCapacity) * 2;
        if (cap < 1024) cap = 1024;
        if (cap < value) cap = value;
        if (cap > INT32_MAX - 8) cap = INT32_MAX - 8;
        Reallocate(static_cast<int32_t>(cap));
        FModified = true;
    }
    FSize = value;
    if (FPos > FSize) SetPos(FSize);
}

void TSizeEncAccess::SetCapacity(int32_t value) {
    if (value < 0) value = 0;
    if (!FOwnMem) {
        // Outside memory: the caller states how much there is; nothing may go beyond it.
        FCapacity = value;
        if (FSize > value) FSize = value;
        if (FPos > FSize) SetPos(FSize);
        return;
    }
    if (value < FSize) value = FSize;  // an owned block keeps its data
    {
        // Zero gets here only when FSize is 0 as well, so no data is lost. FMemory is cleared
        // before SetPtr(nullptr) so that the offset comes out as 0.
        if (value == 0) {
            std::free(FMemory);
            FMemory = nullptr;
            FCapacity = 0;
            SetPtr(nullptr);
        } else {
            Reallocate(value);
        }
    }
}

// Without freeMem the block and its capacity are kept for reuse. With it, outside memory is merely
// let go, and the object becomes an empty owner that can grow a block of its own.
void TSizeEncAccess::Clear(bool freeMem) {
    FSize = 0;
    SetPos(0);
    if (freeMem) {
        if (FOwnMem) std::free(FMemory);
        FMemory = nullptr;
        FCapacity = 0;
        FOwnMem = true;
        SetPtr(nullptr);
    }
}

// Must run before FPtr is used for storing, since growth can move the block. Overwriting in the
// middle leaves FSize alone: the size rises only when the write ends beyond it.
void TSizeEncAccess::Reserve(int32_t n) {
    FModified = true;
    const int64_t end = int64_t(FPos) + n;
    TARVIK_ASSERT(end <= INT32_MAX - 8, sizeenc_detail::kModule, "Block too large");
    if (end > FSize) SetSize(static_cast<int32_t>(end));
}

// All or nothing: if fewer than size bytes remain, none of them are copied and the whole
// destination is zeroed.
void TSizeEncAccess::Read(void* v, int32_t size) {
    if (size <= 0) return;
    if (!Available(size)) {
        std::memset(v, 0, static_cast<size_t>(size));
        return;
    }
    std::memcpy(v, FPtr, static_cast<size_t>(size));
    Advance(size);
}

// v must not point into this cursor's own block, because Reserve may move that block before the
// copy is made.
void TSizeEncAccess::Write(const void* v, int32_t size) {
    if (size <= 0) return;
    Reserve(size);
    std::memcpy(FPtr, v, static_cast<size_t>(size));
    Advance(size);
}

void TSizeEncAccess::ReadBlock(void* v, int32_t pos, int32_t size) {
    if (size <= 0) return;
    if (pos < 0 || int64_t(pos) + size > FSize || !FMemory) {
        std::memset(v, 0, static_cast<size_t>(size));
        return;
    }
    std::memcpy(v, FMemory + pos, static_cast<size_t>(size));
}

// pos may lie beyond the current size; the block then grows to pos + size and the gap is not
// written here. The cursor offset is unchanged, though growth may change the address behind it.
void TSizeEncAccess::WriteBlock(const void* v, int32_t pos, int32_t size) {
    if (size <= 0 || pos < 0) return;
    FModified = true;
    const int64_t end = int64_t(pos) + size;
    TARVIK_ASSERT(end <= INT32_MAX - 8, sizeenc_detail::kModule, "Block too large");
    if (end > FSize) SetSize(static_cast<int32_t>(end));
    std::memcpy(FMemory + pos, v, static_cast<size_t>(size));
}

float TSizeEncAccess::ReadSingle() {
    const uint32_t bits = ReadUI32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double TSizeEncAccess::ReadDouble() {
    const uint64_t bits = ReadUI64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Stores the low bytes of v, lowest first, without checking that the rest are zero. bytes must not
// exceed 8, or the shift would pass the width of v; the callers cap it. A count of 0 writes
// nothing, which is how pairs store a zero.
void TSizeEncAccess::WriteLowBytes(uint64_t v, int bytes) {
    if (bytes <= 0) return;
    Reserve(bytes);
    for (int i = 0; i < bytes; ++i) FPtr[i] = static_cast<Byte>(v >> (8 * i));
    Advance(bytes);
}

// --- fixed width ----------------------------------------------------------------------

void TSizeEncAccess::WriteUnsigned(int bytes, uint32_t v) { WriteLowBytes(v, bytes > 4 ? 4 : bytes); }

void TSizeEncAccess::WriteUnsigned(int bytes, int32_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeUnsigned);
    WriteLowBytes(uint32_t(v), bytes > 4 ? 4 : bytes);
}

void TSizeEncAccess::WriteUnsigned(int bytes, uint64_t v) { WriteLowBytes(v, bytes > 8 ? 8 : bytes); }

// The value is cut to the given width, so the caller picks one large enough, normally from
// GetSignedSize: 200 written in 1 byte reads back as -56.
void TSizeEncAccess::WriteSigned(int bytes, int32_t v) {
    WriteLowBytes(static_cast<uint32_t>(v), bytes > 4 ? 4 : bytes);
}

void TSizeEncAccess::WriteSigned(int bytes, int64_t v) {
    WriteLowBytes(static_cast<uint64_t>(v), bytes > 8 ? 8 : bytes);
}

void TSizeEncAccess::ReadUnsigned(int bytes, uint32_t& v) {
    v = static_cast<uint32_t>(ReadLowBytes(bytes > 4 ? 4 : bytes));
}

void TSizeEncAccess::ReadUnsigned(int bytes, uint64_t& v) { v = ReadLowBytes(bytes > 8 ? 8 : bytes); }

// The check follows the read, so when it raises the cursor has already moved past the value and v
// is 0.
void TSizeEncAccess::ReadUnsigned(int bytes, int32_t& v) {
    const uint32_t u = static_cast<uint32_t>(ReadLowBytes(bytes > 4 ? 4 : bytes));
    if (u & 0x80000000u) {
        v = 0;
        sizeenc_detail::Fail(sizeenc_detail::STooBigInteger);
    }
    v = static_cast<int32_t>(u);
}

// The top bit of the last byte read is the sign: the single byte 0xFF gives -1, while FF 00 in two
// bytes gives 255. A width of 0 consumes nothing and gives 0.
void TSizeEncAccess::ReadSigned(int bytes, int32_t& v) {
    if (bytes > 4) bytes = 4;
    const uint64_t u = ReadLowBytes(bytes);
    v = bytes <= 0 ? 0 : static_cast<int32_t>(sizeenc_detail::SignExtend(u, 8 * bytes));
}

void TSizeEncAccess::ReadSigned(int bytes, int64_t& v) {
    if (bytes > 8) bytes = 8;
    const uint64_t u = ReadLowBytes(bytes);
    v = bytes <= 0 ? 0 : sizeenc_detail::SignExtend(u, 8 * bytes);
}

// Zero needs 0 bytes, 255 needs 1 and 256 needs 2. The zero width works because the length is kept
// elsewhere, in a pair header or by the caller.
int TSizeEncAccess::GetUnsignedSize(uint64_t v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 8;
    }
    return n;
}

int TSizeEncAccess::GetUnsignedSize(uint32_t v) { return GetUnsignedSize(uint64_t(v)); }

int TSizeEncAccess::GetUnsignedSize(int32_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeHere);
    return GetUnsignedSize(uint64_t(v));
}

int TSizeEncAccess::GetUnsignedSize(int64_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeHere);
    return GetUnsignedSize(uint64_t(v));
}

int TSizeEncAccess::GetSignedSize(int64_t v) {
    if (v == 0) return 0;
    // 127 and -128 fit 1 byte and 128 needs 2, since its top bit would read as a sign. The loop
    // stops at 7 because eight bytes hold whatever is left.
    for (int n = 1; n < 8; ++n) {
        const int64_t half = int64_t(1) << (8 * n - 1);
        if (v >= -half && v < half) return n;
    }
    return 8;
}

int TSizeEncAccess::GetSignedSize(int32_t v) { return GetSignedSize(int64_t(v)); }

// --- pairs ----------------------------------------------------------------------------

void TSizeEncAccess::WriteUnsignedPair(int64_t x, int64_t y) {
    const int nx = GetUnsignedSize(x);
    const int ny = GetUnsignedSize(y);
    WriteLowBytes(uint64_t(nx * 16 + ny), 1);
    WriteLowBytes(uint64_t(x), nx);
    WriteLowBytes(uint64_t(y), ny);
}

void TSizeEncAccess::WriteSignedPair(int64_t x, int64_t y) {
    // The sign takes one bit of each header half and leaves 3 for the size, so a magnitude may
    // have at most 7 bytes.
    constexpr uint64_t limit = 1ull << 56;
    // Negating in unsigned arithmetic keeps the lowest Int64 value defined; it then fails the
    // limit test.
    const uint64_t ax = x < 0 ? 0 - uint64_t(x) : uint64_t(x);
    const uint64_t ay = y < 0 ? 0 - uint64_t(y) : uint64_t(y);
    if (ax >= limit || ay >= limit) sizeenc_detail::Fail(sizeenc_detail::SInt64TooLarge);
    const int nx = GetUnsignedSize(ax), ny = GetUnsignedSize(ay);
    // For x = -300 and y = 5 this is 0x80 | 0x20 | 0x01 = 0xA1, and the magnitudes follow as 2C 01
    // and 05.
    const int header = (x < 0 ? 0x80 : 0) | (nx << 4) | (y < 0 ? 0x08 : 0) | ny;
    WriteLowBytes(uint64_t(header), 1);
    WriteLowBytes(ax, nx);
    WriteLowBytes(ay, ny);
}

// --- VEnc -----------------------------------------------------------------------------

// Writes the n-byte VEnc form of the bit pattern: length bit and the bits from 8(n-1) up in
// the first byte, the low n-1 bytes after it.
void TSizeEncAccess::WriteVEncRaw(uint64_t bits, int n) {
    Reserve(n);
    if (bits == 0) {
        FPtr[0] = 0;  // zero is the single byte 0x00, not the length bit alone
        Advance(1);
        return;
    }
    // The number of zero bits above the length bit tells the reader the length. 300 takes n = 2:
    // the length bit is 0x40 and the high part 1, giving 41 2C.
    const unsigned lengthBit = 0x100u >> n;
    const int shift = 8 * (n - 1);
    const uint64_t high = shift >= 64 ? 0 : bits >> shift;
    // The mask drops the sign-extension bits of a negative value, which would otherwise overwrite
    // the length mark. -1 in one byte becomes 0x80 | 0x7F = 0xFF.
    FPtr[0] = static_cast<Byte>(lengthBit | (high & (lengthBit - 1)));
    for (int i = 1; i < n; ++i) FPtr[i] = static_cast<Byte>(bits >> (8 * (i - 1)));
    Advance(n);
}

void TSizeEncAccess::WriteVEncUnsigned(uint64_t v) {
    const int n = sizeenc_detail::VEncUnsignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SUInt64TooLarge);
    WriteVEncRaw(v, n);
}

void TSizeEncAccess::WriteVEncUnsigned(uint32_t v) { WriteVEncUnsigned(uint64_t(v)); }

void TSizeEncAccess::WriteVEncUnsigned(int32_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeUnsigned);
    WriteVEncUnsigned(uint64_t(v));
}

void TSizeEncAccess::WriteVEncUnsigned(int64_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeUnsigned);
    WriteVEncUnsigned(uint64_t(v));
}

void TSizeEncAccess::WriteVEncSigned(int32_t v) {
    // Four bytes hold 28 bits, so values from -2^27 to 2^27 - 1 take the ordinary form.
    const int n = sizeenc_detail::VEncSignedLength(v);
    if (n <= 4) {
        WriteVEncRaw(static_cast<uint64_t>(int64_t(v)), n);
    } else {
        // The 32-bit five-byte form keeps no value bits in its first byte.
        WriteVEncRaw(static_cast<uint32_t>(v), 5);
    }
}

void TSizeEncAccess::WriteVEncSigned(int64_t v) {
    const int n = sizeenc_detail::VEncSignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SInt64TooLarge);
    WriteVEncRaw(static_cast<uint64_t>(v), n);
}

namespace sizeenc_narrow {

// The narrow VEnc reads decode the 32-bit form and refuse what the target type cannot hold,
// with the target's own "too big" text; the target stays 0 on failure.
template <typename T, typename Wide>
void Narrow(T& v, Wide wide, const char* tooBig) {
    if (!std::in_range<T>(wide)) sizeenc_detail::Fail(tooBig);
    v = static_cast<T>(wide);
}

// A signed form read into an unsigned target: a negative value is refused as such, not as
// one too big.
template <typename T>
void NarrowSigned(T& v, int64_t wide, const char* tooBig) {
    if (wide < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeHere);
    Narrow(v, wide, tooBig);
}

}  // namespace sizeenc_narrow

// The target is zeroed first because both the decoder and Narrow can raise. If Narrow does, the
// cursor is already past the value; a form longer than five bytes is refused before the cursor
// moves.
void TSizeEncAccess::ReadVEncUnsigned(uint16_t& v) {
    v = 0;
    sizeenc_narrow::Narrow(v, ReadVEncU(true, sizeenc_detail::STooBigWord), sizeenc_detail::STooBigWord);
}

void TSizeEncAccess::ReadVEncUnsigned(int16_t& v) {
    v = 0;
    sizeenc_narrow::Narrow(v, ReadVEncU(true, sizeenc_detail::STooBigSmallint), sizeenc_detail::STooBigSmallint);
}

void TSizeEncAccess::ReadVEncUnsigned(uint8_t& v) {
    v = 0;
    sizeenc_narrow::Narrow(v, ReadVEncU(true, sizeenc_detail::STooBigByte), sizeenc_detail::STooBigByte);
}

void TSizeEncAccess::ReadVEncUnsigned(int8_t& v) {
    v = 0;
    sizeenc_narrow::Narrow(v, ReadVEncU(true, sizeenc_detail::STooBigShortint), sizeenc_detail::STooBigShortint);
}

void TSizeEncAccess::ReadVEncSigned(int16_t& v) {
    v = 0;
    sizeenc_narrow::Narrow(v, ReadVEncS(true, sizeenc_detail::STooBigSmallint), sizeenc_detail::STooBigSmallint);
}

void TSizeEncAccess::ReadVEncSigned(int8_t& v) {
    v = 0;
    sizeenc_narrow::Narrow(v, ReadVEncS(true, sizeenc_detail::STooBigShortint), sizeenc_detail::STooBigShortint);
}

void TSizeEncAccess::ReadVEncSigned(uint8_t& v) {
    v = 0;
    sizeenc_narrow::NarrowSigned(v, ReadVEncS(true, sizeenc_detail::STooBigByte), sizeenc_detail::STooBigByte);
}

void TSizeEncAccess::ReadVEncSigned(uint16_t& v) {
    v = 0;
    sizeenc_narrow::NarrowSigned(v, ReadVEncS(true, sizeenc_detail::STooBigWord), sizeenc_detail::STooBigWord);
}

void TSizeEncAccess::ReadVEncSigned(uint32_t& v) {
    v = 0;
    sizeenc_narrow::NarrowSigned(v, ReadVEncS(true, sizeenc_detail::STooBigCardinal),
                                 sizeenc_detail::STooBigCardinal);
}

// The 64-bit form holds nothing above an unsigned 64-bit range; only the sign is checked.
void TSizeEncAccess::ReadVEncSigned(uint64_t& v) {
    v = 0;
    sizeenc_narrow::NarrowSigned(v, ReadVEncS(false, sizeenc_detail::STooBigInteger),
                                 sizeenc_detail::STooBigInteger);
}

int TSizeEncAccess::GetVEncUnsignedSize(uint64_t v) {
    const int n = sizeenc_detail::VEncUnsignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SUInt64TooLarge);
    return n;
}

// No failure check is needed: 32 bits take at most (32 + 6) / 7 = 5 bytes.
int TSizeEncAccess::GetVEncUnsignedSize(uint32_t v) { return sizeenc_detail::VEncUnsignedLength(v); }

int TSizeEncAccess::GetVEncUnsignedSize(int32_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeHere);
    return sizeenc_detail::VEncUnsignedLength(uint64_t(v));
}

int TSizeEncAccess::GetVEncUnsignedSize(int64_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeHere);
    return GetVEncUnsignedSize(uint64_t(v));
}

int TSizeEncAccess::GetVEncSignedSize(int32_t v) {
    const int n = sizeenc_detail::VEncSignedLength(v);
    // Mirrors WriteVEncSigned for 32 bits, whose longest form is five bytes.
    return n <= 4 ? n : 5;
}

int TSizeEncAccess::GetVEncSignedSize(int64_t v) {
    const int n = sizeenc_detail::VEncSignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SInt64TooLarge);
    return n;
}

// --- 3Enc -----------------------------------------------------------------------------

void TSizeEncAccess::Write3EncUnsigned(uint64_t v) {
    const int n = sizeenc_detail::ThreeEncUnsignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SUInt64TooLarge);
    Reserve(n);
    // The top 3 bits hold n - 1 and the low 5 the highest value bits. 300 takes n = 2 and is
    // stored as 0x20 | 1 = 0x21, then 0x2C.
    FPtr[0] = static_cast<Byte>(((n - 1) << 5) | ((v >> (8 * (n - 1))) & 0x1F));
    for (int i = 1; i < n; ++i) FPtr[i] = static_cast<Byte>(v >> (8 * (i - 1)));
    Advance(n);
}

void TSizeEncAccess::Write3EncSigned(int64_t v) {
    const int n = sizeenc_detail::ThreeEncSignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SInt64TooLarge);
    const uint64_t bits = static_cast<uint64_t>(v);
    Reserve(n);
    // Masking to 5 bits keeps the sign bits of a negative value out of the length field: -1 is the
    // single byte 0x1F.
    FPtr[0] = static_cast<Byte>(((n - 1) << 5) | ((bits >> (8 * (n - 1))) & 0x1F));
    for (int i = 1; i < n; ++i) FPtr[i] = static_cast<Byte>(bits >> (8 * (i - 1)));
    Advance(n);
}

void TSizeEncAccess::Read3EncUnsigned(uint64_t& v) {
    v = 0;
    if (!Available(1)) return;
    const Byte first = FPtr[0];
    const int n = (first >> 5) + 1;
    Advance(1);
    // If the block ends before the remaining n - 1 bytes, they count as zeros and the cursor stays
    // after the first byte.
    v = (uint64_t(first & 0x1F) << (8 * (n - 1))) | ReadLowBytes(n - 1);
}

void TSizeEncAccess::Read3EncSigned(int64_t& v) {
    v = 0;
    if (!Available(1)) return;
    const Byte first = FPtr[0];
    const int n = (first >> 5) + 1;
    Advance(1);
    const uint64_t bits = (uint64_t(first & 0x1F) << (8 * (n - 1))) | ReadLowBytes(n - 1);
    // The sign sits in the highest of the 5 + 8(n - 1) value bits: 0x1F in one byte extends from 5
    // bits to -1.
    v = sizeenc_detail::SignExtend(bits, 5 + 8 * (n - 1));
}

int TSizeEncAccess::Get3EncUnsignedSize(uint64_t v) {
    const int n = sizeenc_detail::ThreeEncUnsignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SUInt64TooLarge);
    return n;
}

int TSizeEncAccess::Get3EncUnsignedSize(int64_t v) {
    if (v < 0) sizeenc_detail::Fail(sizeenc_detail::SNegativeHere);
    const int n = sizeenc_detail::ThreeEncUnsignedLength(uint64_t(v));
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SInt64TooLarge);
    return n;
}

int TSizeEncAccess::Get3EncSignedSize(int64_t v) {
    const int n = sizeenc_detail::ThreeEncSignedLength(v);
    if (n == 0) sizeenc_detail::Fail(sizeenc_detail::SInt64TooLarge);
    return n;
}

// --- scaled floats --------------------------------------------------------------------

void TSizeEncAccess::WriteFloat(double prec, double v) { Write3EncSigned(sizeenc_detail::ScaledInteger(prec, v)); }

void TSizeEncAccess::ReadFloat(double prec, double& v) {
    int64_t i;
    Read3EncSigned(i);
    v = double(i) * prec;
}

// The scaled integer is cut to the given width without a check, so bytes should be at least what
// GetFloatSize(prec, v) returns.
void TSizeEncAccess::WriteFloat(int bytes, double prec, double v) {
    WriteSigned(bytes, sizeenc_detail::ScaledInteger(prec, v));
}

void TSizeEncAccess::ReadFloat(int bytes, double prec, double& v) {
    int64_t i;
    ReadSigned(bytes, i);
    v = double(i) * prec;
}

// Measures the fixed-width form, not the 3Enc one. A value that rounds to 0 steps gives 0 bytes,
// which the fixed-width reader turns back into 0.
int TSizeEncAccess::GetFloatSize(double prec, double value) {
    return GetSignedSize(sizeenc_detail::ScaledInteger(prec, value));
}

// Chooses between nothing, a Single and a Double by an absolute tolerance. 0.1 survives the trip
// through float within 1e-8 and gives 4; 1000.1 is off by about 2e-5 and gives 8. NaN fails both
// comparisons and gives 8.
int TSizeEncAccess::GetFloatSize(double value) {
    if (std::fabs(value) < 1e-8) return 0;
    const double back = static_cast<double>(static_cast<float>(value));
    if (std::fabs(back - value) < 1e-8) return 4;
    return 8;
}

// --- strings --------------------------------------------------------------------------

void TSizeEncAccess::WriteShortString(std::string_view str) {
    if (str.size() > 255) str = str.substr(0, 255);
    WriteLowBytes(str.size(), 1);
    Write(str.data(), static_cast<int32_t>(str.size()));
}

void TSizeEncAccess::ReadShortString(std::string& str) {
    str.clear();
    if (!Available(1)) return;
    const int len = FPtr[0];
    // Checked while the cursor is still on the length byte, so a string that is cut short leaves
    // the cursor in front of its length.
    if (!Available(1 + len)) return;
    Advance(1);
    ReadShortString(len, str);
}

// A fixed field with no length byte: longer text is cut and shorter text is filled with zeros,
// which ReadShortString returns as part of the string.
void TSizeEncAccess::WriteShortString(int bytes, std::string_view str) {
    if (bytes > 255) bytes = 255;
    if (bytes <= 0) return;
    Reserve(bytes);
    const size_t copy = std::min<size_t>(size_t(bytes), str.size());
    std::memcpy(FPtr, str.data(), copy);
    std::memset(FPtr + copy, 0, size_t(bytes) - copy);
    Advance(bytes);
}

void TSizeEncAccess::ReadShortString(int bytes, std::string& str) { ReadString(bytes, str); }

// Counts the characters without the length byte that WriteShortString puts in front of them.
int TSizeEncAccess::GetShortStringSize(std::string_view str) {
    return static_cast<int>(str.size() > 255 ? 255 : str.size());
}

void TSizeEncAccess::WriteString(std::string_view str) {
    WriteVEncUnsigned(static_cast<uint32_t>(str.size()));
    Write(str.data(), static_cast<int32_t>(str.size()));
}

void TSizeEncAccess::ReadString(std::string& str) {
    uint32_t len;
    ReadVEncUnsigned(len);
    // The clamp keeps a huge length from turning negative in the cast. If the text is not all
    // there, the result is empty and the cursor stays after the length.
    ReadString(static_cast<int>(len > INT32_MAX ? INT32_MAX : len), str);
}

void TSizeEncAccess::WriteString(int bytes, std::string_view str) {
    if (bytes <= 0) return;
    Reserve(bytes);
    const size_t copy = std::min<size_t>(size_t(bytes), str.size());
    std::memcpy(FPtr, str.data(), copy);
    std::memset(FPtr + copy, 0, size_t(bytes) - copy);
    Advance(bytes);
}

// A length that runs past the block (damaged data) gives an empty string and leaves the cursor,
// as every other read does, rather than a huge string of zeros.
void TSizeEncAccess::ReadString(int bytes, std::string& str) {
    str.clear();
    if (bytes <= 0 || !Available(bytes)) return;
    str.assign(reinterpret_cast<const char*>(FPtr), size_t(bytes));
    Advance(bytes);
}

int TSizeEncAccess::GetStringSize(std::string_view str) { return static_cast<int>(str.size()); }

int TSizeEncAccess::GetStringSize(std::u16string_view str) {
    int n = 0;
    // Code units below 128 take 1 byte, those below 16384 take 2 and the rest 3.
    for (char16_t c : str) n += sizeenc_detail::VEncUnsignedLength(c);
    return n;
}

void TSizeEncAccess::WriteString(std::u16string_view str) {
    // The prefix counts encoded bytes, not characters, so the text is measured in one pass and
    // written in a second.
    WriteVEncUnsigned(static_cast<uint32_t>(GetStringSize(str)));
    WriteString(0, str);
}

void TSizeEncAccess::WriteString(int /*bytes*/, std::u16string_view str) {
    for (char16_t c : str) WriteVEncUnsigned(uint32_t(c));
}

void TSizeEncAccess::ReadString(std::u16string& str) {
    uint32_t bytes;
    ReadVEncUnsigned(bytes);
    ReadString(static_cast<int>(bytes > INT32_MAX ? INT32_MAX : bytes), str);
}

// Stops at the end of the block when the declared byte count runs past it.
void TSizeEncAccess::ReadString(int bytes, std::u16string& str) {
    str.clear();
    // Added in 64 bits because a large declared count could overflow int32_t.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t(FPos) + bytes, FSize));
    // Each pass consumes at least one byte, so the loop ends. A unit that starts before end is
    // decoded whole even if its last bytes lie past it.
    while (FPos < end) {
        uint32_t unit;
        ReadVEncUnsigned(unit);
        if (unit > 0xFFFF) sizeenc_detail::Fail(sizeenc_detail::SCharTooLarge);
        str.push_back(static_cast<char16_t>(unit));
    }
}

void TSizeEncAccess::WriteString2(std::u16string_view str) {
    // The two-byte header has 6 + 8 bits for the length.
    TARVIK_ASSERT(str.size() <= 16382, sizeenc_detail::kModule, "String too long for the compact form");
    bool wide = false;
    // A single character above 255 switches the whole string to two bytes per character.
    for (char16_t c : str)
        if (c > 255) {
            wide = true;
            break;
        }
    const size_t len = str.size();
    const int header = len <= 63 ? 1 : 2;
    const size_t bytes = header + len * (wide ? 2 : 1);
    Reserve(static_cast<int32_t>(bytes));
    Byte* p = FPtr;
    // Bit 0x80 marks wide characters and 0x40 a second length byte. A narrow string of 300
    // characters starts with 0x40 | 1 = 0x41, then 0x2C, and takes 302 bytes.
    if (len <= 63) {
        *p++ = static_cast<Byte>((wide ? 0x80 : 0) | len);
    } else {
        *p++ = static_cast<Byte>((wide ? 0x80 : 0) | 0x40 | (len >> 8));
        *p++ = static_cast<Byte>(len & 0xFF);
    }
    for (char16_t c : str) {
        *p++ = static_cast<Byte>(c);
        if (wide) *p++ = static_cast<Byte>(c >> 8);
    }
    Advance(static_cast<int32_t>(bytes));
}

std::u16string TSizeEncAccess::ReadString2() {
    std::u16string str;
    if (!Available(1)) return str;
    const Byte header = ReadUI8();
    const bool wide = header & 0x80;
    size_t len = header & 0x3F;
    // The first byte supplies the high 6 bits: 41 2C gives (1 << 8) | 0x2C = 300.
    if (header & 0x40) len = (len << 8) | ReadUI8();
    str.resize(len);
    // Characters beyond the block read as 0; the length is at most 16383 whatever the bytes say.
    for (size_t i = 0; i < len; ++i) str[i] = wide ? char16_t(ReadUI16()) : char16_t(ReadUI8());
    return str;
}

}  // namespace tarvik
