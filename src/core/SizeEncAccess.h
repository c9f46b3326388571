// Cursor over a memory block that stores numbers and strings in as few bytes as their values
// need. The byte layouts are file formats (R-tree entries, stored-object properties, string
// blocks): whatever is written here must read back the same in every build.
//
// Invariants: every read checks that its bytes lie between the cursor and Size; when they do
// not, the destination receives zeros and the cursor stays, so damaged data never makes a read
// leave the block. All multi-byte integers are little-endian.
#pragma once

#include "platform/rtl/Assert.h"
#include "platform/rtl/System.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarvik {

namespace sizeenc_detail {
inline constexpr const char* kModule = "SizeEncAccess";
inline constexpr const char* STooBigCardinal = "Input value too big for a cardinal";
inline constexpr const char* STooBigInteger = "Input value too big for an integer";

[[noreturn]] void Fail(const char* text);

inline int64_t SignExtend(uint64_t v, int bits) {
    if (bits >= 64) return static_cast<int64_t>(v);
    const uint64_t sign = 1ull << (bits - 1);
    v &= (sign << 1) - 1;
    return static_cast<int64_t>((v ^ sign) - sign);
}
}  // namespace sizeenc_detail

class TSizeEncAccess {
public:
    // An empty cursor that owns its (not yet allocated) block.
    TSizeEncAccess() = default;
    // A cursor on memory owned by someone else; capacity 0 means size.
    TSizeEncAccess(void* memory, int32_t size, int32_t capacity = 0);
    TSizeEncAccess(const TSizeEncAccess&) = delete;
    TSizeEncAccess& operator=(const TSizeEncAccess&) = delete;
    virtual ~TSizeEncAccess();

    // --- block management -------------------------------------------------------------
    Byte* Memory() const { return FMemory; }
    // Points the cursor at outside memory (not owned) and puts it at offset 0.
    void SetMemory(void* memory);
    Byte* Ptr() const { return FPtr; }
    // Readers of spatial-index leaves and property blocks call these millions of times per
    // query, so cursor moves and the decoders below are inline and not virtual.
    void SetPtr(Byte* value) {
        FPtr = value;
        FPos = static_cast<int32_t>(value - FMemory);
    }
    int32_t Pos() const { return FPos; }
    void SetPos(int32_t value) { SetPtr(FMemory + value); }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t value);
    int32_t Capacity() const { return FCapacity; }
    void SetCapacity(int32_t value);
    bool Modified() const { return FModified; }
    bool OwnMem() const { return FOwnMem; }
    // A grown owned block has the added bytes zeroed. A block that is only ever written at its
    // end and read within its size (a buffer of records) may leave them as they come: zeroing
    // would touch every page of the doubled capacity, used or not. The four spare bytes after
    // the capacity are zeroed either way.
    void SetZeroGrowth(bool value) { FZeroGrowth = value; }
    void Clear(bool freeMem);

    // Raw bytes at the cursor / at an absolute offset (the block forms leave the cursor).
    void Read(void* v, int32_t size);
    void Write(const void* v, int32_t size);
    void ReadBlock(void* v, int32_t pos, int32_t size);
    void WriteBlock(const void* v, int32_t pos, int32_t size);

    uint8_t ReadUI8() { return static_cast<uint8_t>(ReadLowBytes(1)); }
    int8_t ReadSI8() { return static_cast<int8_t>(ReadLowBytes(1)); }
    uint16_t ReadUI16() { return static_cast<uint16_t>(ReadLowBytes(2)); }
    int16_t ReadSI16() { return static_cast<int16_t>(ReadLowBytes(2)); }
    uint32_t ReadUI32() { return static_cast<uint32_t>(ReadLowBytes(4)); }
    int32_t ReadSI32() { return static_cast<int32_t>(ReadLowBytes(4)); }
    uint64_t ReadUI64() { return ReadLowBytes(8); }
    int64_t ReadSI64() { return static_cast<int64_t>(ReadLowBytes(8)); }
    float ReadSingle();
    double ReadDouble();

    // --- fixed-width integers -----------------------------------------------------------
    void WriteUnsigned(int bytes, uint32_t v);
    void WriteUnsigned(int bytes, int32_t v);  // raises on negative values
    void WriteUnsigned(int bytes, uint64_t v);
    void WriteSigned(int bytes, int32_t v);
    void WriteSigned(int bytes, int64_t v);
    void ReadUnsigned(int bytes, uint32_t& v);
    void ReadUnsigned(int bytes, uint64_t& v);
    void ReadUnsigned(int bytes, int32_t& v);  // raises when the top bit ends up set
    void ReadSigned(int bytes, int32_t& v);
    void ReadSigned(int bytes, int64_t& v);

    static int GetUnsignedSize(uint32_t v);
    static int GetUnsignedSize(int32_t v);
    static int GetUnsignedSize(uint64_t v);
    static int GetUnsignedSize(int64_t v);
    static int GetSignedSize(int32_t v);
    static int GetSignedSize(int64_t v);

    // --- pairs sharing one length byte --------------------------------------------------
    void WriteUnsignedPair(int64_t x, int64_t y);
    void ReadUnsignedPair(int64_t& x, int64_t& y);
    void WriteSignedPair(int64_t x, int64_t y);
    void ReadSignedPair(int64_t& x, int64_t& y);

    // --- VEnc ---------------------------------------------------------------------------
    void WriteVEncUnsigned(uint32_t v);
    void WriteVEncUnsigned(int32_t v);  // raises on negative values
    void WriteVEncUnsigned(int64_t v);  // raises on negative values and from 2^56
    void WriteVEncUnsigned(uint64_t v);
    void WriteVEncSigned(int32_t v);
    void WriteVEncSigned(int64_t v);
    void ReadVEncUnsigned(uint8_t& v);
    void ReadVEncUnsigned(int8_t& v);
    void ReadVEncUnsigned(uint16_t& v);
    void ReadVEncUnsigned(int16_t& v);
    void ReadVEncUnsigned(uint32_t& v);
    void ReadVEncUnsigned(int32_t& v);
    void ReadVEncUnsigned(uint64_t& v);
    void ReadVEncUnsigned(int64_t& v);
    void ReadVEncSigned(int8_t& v);
    void ReadVEncSigned(int16_t& v);
    void ReadVEncSigned(int32_t& v);
    void ReadVEncSigned(int64_t& v);
    // Unsigned destinations of a signed form refuse negative values ("Cannot take a negative
    // value here") and values above their range (the destination's "too big" text).
    void ReadVEncSigned(uint8_t& v);
    void ReadVEncSigned(uint16_t& v);
    void ReadVEncSigned(uint32_t& v);
    void ReadVEncSigned(uint64_t& v);
    static int GetVEncUnsignedSize(uint32_t v);
    static int GetVEncUnsignedSize(int32_t v);
    static int GetVEncUnsignedSize(uint64_t v);
    static int GetVEncUnsignedSize(int64_t v);
    static int GetVEncSignedSize(int32_t v);
    static int GetVEncSignedSize(int64_t v);

    // --- 3Enc ---------------------------------------------------------------------------
    void Write3EncUnsigned(uint64_t v);
    void Write3EncSigned(int64_t v);
    void Read3EncUnsigned(uint64_t& v);
    void Read3EncSigned(int64_t& v);
    static int Get3EncUnsignedSize(uint64_t v);
    static int Get3EncUnsignedSize(int64_t v);
    static int Get3EncSignedSize(int64_t v);

    // --- scaled floats ------------------------------------------------------------------
    void WriteFloat(double prec, double v);
    void ReadFloat(double prec, double& v);
    void WriteFloat(int bytes, double prec, double v);
    void ReadFloat(int bytes, double prec, double& v);
    static int GetFloatSize(double prec, double value);
    static int GetFloatSize(double value);

    // --- strings ------------------------------------------------------------------------
    // Short and one-byte strings move bytes as they are; where a format keeps text in the
    // ANSI code page the caller converts at that boundary.
    // Short string: a length byte and at most 255 one-byte characters.
    void WriteShortString(std::string_view str);
    void ReadShortString(std::string& str);
    void WriteShortString(int bytes, std::string_view str);
    void ReadShortString(int bytes, std::string& str);
    static int GetShortStringSize(std::string_view str);
    // One-byte string: the length as VEnc unsigned, then the bytes.
    void WriteString(std::string_view str);
    void ReadString(std::string& str);
    void WriteString(int bytes, std::string_view str);
    void ReadString(int bytes, std::string& str);
    static int GetStringSize(std::string_view str);
    // UTF-16 text: the byte count as VEnc unsigned, then each code unit as VEnc unsigned.
    void WriteString(std::u16string_view str);
    void ReadString(std::u16string& str);
    void WriteString(int bytes, std::u16string_view str);  // code units only; bytes unused
    void ReadString(int bytes, std::u16string& str);
    static int GetStringSize(std::u16string_view str);
    // Compact text: one or two header bytes, then one or two bytes per character.
    void WriteString2(std::u16string_view str);
    std::u16string ReadString2();

protected:
    // True when n bytes lie between the cursor and Size.
    bool Available(int64_t n) const;
    // Makes room for n bytes at the cursor: Modified, Size raised (growing the block).
    void Reserve(int32_t n);
    void Advance(int32_t n) { SetPtr(FPtr + n); }

private:
    // The value bits of a VEnc form (length bit removed); its length in *length (0: none).
    uint64_t ReadVEncU(bool limit32, const char* tooBig, int* length = nullptr);
    int64_t ReadVEncS(bool limit32, const char* tooBig);
    void WriteVEncRaw(uint64_t bits, int n);
    void WriteLowBytes(uint64_t v, int bytes);
    uint64_t ReadLowBytes(int bytes);
    void Reallocate(int32_t newCapacity);

    Byte* FMemory = nullptr;
    Byte* FPtr = nullptr;
    int32_t FPos = 0;
    int32_t FSize = 0;
    bool FModified = false;
    int32_t FCapacity = 0;
    bool FOwnMem = true;
    bool FZeroGrowth = true;
};

// --- inline readers ----------------------------------------------------------------------

inline bool TSizeEncAccess::Available(int64_t n) const {
    if (n <= 0) return true;
    if (FPos < 0 || int64_t(FPos) + n > FSize) return false;
    TARVIK_ASSERT(FPtr != nullptr, sizeenc_detail::kModule, "Reading through a null cursor");
    return true;
}

// Little-endian low bytes; zeros and no move when they are not all in the block.
inline uint64_t TSizeEncAccess::ReadLowBytes(int bytes) {
    if (bytes <= 0) return 0;
    if (!Available(bytes)) return 0;
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Away from the end of the block one word load and a mask replace the byte loop.
        if (bytes <= 8 && int64_t(FPos) + 8 <= FSize) {
            std::memcpy(&v, FPtr, 8);
            if (bytes < 8) v &= (uint64_t(1) << (8 * bytes)) - 1;
            Advance(bytes);
            return v;
        }
    }
    for (int i = 0; i < bytes; ++i) v |= uint64_t(FPtr[i]) << (8 * i);
    Advance(bytes);
    return v;
}

inline void TSizeEncAccess::ReadUnsignedPair(int64_t& x, int64_t& y) {
    x = 0;
    y = 0;
    if (!Available(1)) return;
    const Byte header = static_cast<Byte>(ReadLowBytes(1));
    // A damaged header may name more than 8 bytes; the value is at most 8 bytes wide.
    const int nx = header >> 4, ny = header & 0x0F;
    x = static_cast<int64_t>(ReadLowBytes(nx > 8 ? 8 : nx));
    y = static_cast<int64_t>(ReadLowBytes(ny > 8 ? 8 : ny));
}

inline void TSizeEncAccess::ReadSignedPair(int64_t& x, int64_t& y) {
    x = 0;
    y = 0;
    if (!Available(1)) return;
    const Byte header = FPtr[0];
    Advance(1);
    const int nx = (header >> 4) & 7, ny = header & 7;
    const uint64_t ax = ReadLowBytes(nx), ay = ReadLowBytes(ny);
    x = (header & 0x80) ? -static_cast<int64_t>(ax) : static_cast<int64_t>(ax);
    y = (header & 0x08) ? -static_cast<int64_t>(ay) : static_cast<int64_t>(ay);
}

// Reads the length byte and following bytes; returns the raw bit pattern (length bit removed)
// and the length in n. limit32 applies the 32-bit readers' five-byte rule.
inline uint64_t TSizeEncAccess::ReadVEncU(bool limit32, const char* tooBig, int* length) {
    if (length) *length = 0;
    if (!Available(1)) return 0;
    const Byte first = FPtr[0];
    if (first == 0) {
        Advance(1);
        return 0;
    }
    const int n = __builtin_clz(unsigned(first)) - 23;  // 0x80 -> 1 ... 0x01 -> 8
    if (limit32 && n > 5) sizeenc_detail::Fail(tooBig);
    if (length) *length = n;
    // The 32-bit five-byte form is its four trailing bytes.
    const uint64_t high = (limit32 && n == 5) ? 0 : first & ((0x100u >> n) - 1);
    const int shift = 8 * (n - 1);
    if (int64_t(FPos) + n <= FSize) {
        // The whole form is in the block: the low bytes follow the first as a fixed-width value.
        Advance(1);
        return (high << shift) | ReadLowBytes(n - 1);
    }
    // Cut short: the low bytes read as zeros and the cursor stays after the first byte.
    Advance(1);
    return high << shift;
}

inline int64_t TSizeEncAccess::ReadVEncS(bool limit32, const char* tooBig) {
    int n;
    const uint64_t bits = ReadVEncU(limit32, tooBig, &n);
    if (n == 0) return 0;
    if (limit32 && n == 5) return static_cast<int32_t>(static_cast<uint32_t>(bits));
    return sizeenc_detail::SignExtend(bits, 7 * n);
}

inline void TSizeEncAccess::ReadVEncUnsigned(uint64_t& v) {
    v = ReadVEncU(false, sizeenc_detail::STooBigCardinal);
}

inline void TSizeEncAccess::ReadVEncUnsigned(int64_t& v) {
    v = static_cast<int64_t>(ReadVEncU(false, sizeenc_detail::STooBigInteger));
}

inline void TSizeEncAccess::ReadVEncUnsigned(uint32_t& v) {
    v = 0;
    v = static_cast<uint32_t>(ReadVEncU(true, sizeenc_detail::STooBigCardinal));
}

inline void TSizeEncAccess::ReadVEncUnsigned(int32_t& v) {
    v = 0;
    const uint64_t u = ReadVEncU(true, sizeenc_detail::STooBigInteger);
    if (u > 0x7FFFFFFFu) sizeenc_detail::Fail(sizeenc_detail::STooBigInteger);
    v = static_cast<int32_t>(u);
}

inline void TSizeEncAccess::ReadVEncSigned(int64_t& v) {
    v = ReadVEncS(false, sizeenc_detail::STooBigInteger);
}

inline void TSizeEncAccess::ReadVEncSigned(int32_t& v) {
    v = 0;
    v = static_cast<int32_t>(ReadVEncS(true, sizeenc_detail::STooBigInteger));
}

}  // namespace tarvik
