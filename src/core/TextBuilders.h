// Append-only builders that start in a buffer inside the record and move to a heap array only
// when that runs out, so that short texts are assembled without allocation: TWideChars builds
// UTF-16 text (50 code units inline), TUTF8 builds UTF-8 bytes on a TBytes record (4096 bytes
// inline).
//
// Invariants: the text is the units or bytes from the start of the active area to the write
// position; the active area is the inline one until the first growth and the heap array from
// then on (Clear keeps it); nothing shrinks. Positions are kept as counts, not pointers into
// the record, so a builder may be copied or moved like any value.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <string>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

class TWideChars {
public:
    static constexpr int32_t kInlineChars = 50;

    TWideChars() = default;
    explicit TWideChars(std::u16string_view s) { Init(s); }

    void Init() {
        HeapMem.clear();
        FUsed = 0;
    }
    void Init(std::u16string_view s) {
        Init();
        Append(s);
    }
    // UTF-8 bytes, decoded.
    void Init(std::string_view utf8) {
        Init();
        Append(utf8);
    }
    void Clear() { FUsed = 0; }

    // Makes at least n code units free; gives the start of the text (growth may move it).
    char16_t* Grow(int32_t n);
    // The room after the text, and moving the end past units written there.
    char16_t* End() { return Start() + FUsed; }
    void Advance(int32_t n) { FUsed += n; }

    std::u16string AsString() const { return std::u16string(Start(), size_t(FUsed)); }
    std::u16string_view View() const { return std::u16string_view(Start(), size_t(FUsed)); }
    int32_t Length() const { return FUsed; }
    int32_t RemainingChars() const { return Capacity() - FUsed; }
    bool OnHeap() const { return !HeapMem.empty(); }
    int32_t Capacity() const { return HeapMem.empty() ? kInlineChars : int32_t(HeapMem.size()); }

    void Append(char16_t c);
    void Append(char16_t c1, char16_t c2);
    void Append(char16_t c1, char16_t c2, char16_t c3);
    // A narrow character would silently take the integer overload: write u'x'.
    void Append(char) = delete;
    void Append(std::u16string_view s);
    void Append(std::u16string_view s1, std::u16string_view s2);
    void Append(std::u16string_view s1, std::u16string_view s2, std::u16string_view s3);
    void Append(const TWideChars& chars) { Append(chars.View()); }
    // UTF-8 bytes, decoded (invalid sequences become U+FFFD).
    void Append(std::string_view utf8);
    void Append(int32_t v);
    void Append(uint32_t v);
    // Zero-padded to zeroPad digits; raises "Integer %d too big for zero-padded (%d) result"
    // when the value has more.
    void Append(int32_t v, int zeroPad);
    void Append(uint32_t v, int zeroPad);
    void Append(int64_t v);
    // decimals significant digits, decimalChar between the integer and the fraction.
    void Append(double v, int decimals, char16_t decimalChar);
    // The units of s from the 0-based startPos to its end, or at most length of them.
    void AppendSubStr(std::u16string_view s, int32_t startPos);
    void AppendSubStr(std::u16string_view s, int32_t startPos, int32_t length);

private:
    const char16_t* Start() const { return HeapMem.empty() ? StackMem : HeapMem.data(); }
    char16_t* Start() { return HeapMem.empty() ? StackMem : HeapMem.data(); }

    char16_t StackMem[kInlineChars];
    std::vector<char16_t> HeapMem;
    int32_t FUsed = 0;
};

// Bytes with an inline area: the storage under TUTF8.
// Leaves bytes a vector grows by unset: the builder writes every byte before it counts it,
// and zeroing a large text's new room first would touch every page of it twice.
template <typename T>
struct TUninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = TUninitialisedAllocator<U>;
    };
    TUninitialisedAllocator() = default;
    template <typename U>
    TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class TBytes {
public:
    static constexpr int32_t kInlineBytes = 4096;

    void Init() {
        HeapMem.clear();
        FUsed = 0;
    }
    // Back to empty; a heap array in use stays in use.
    void Clear() { FUsed = 0; }
    // Makes at least n bytes free; gives the start of the area (growth may move it).
    Byte* Reserve(int32_t n) { return Free() >= n ? Start() : Grow(n); }
    Byte* End() { return Start() + FUsed; }
    void Advance(int32_t n) { FUsed += n; }
    int32_t Size() const { return FUsed; }
    int32_t Free() const { return Capacity() - FUsed; }
    int32_t Capacity() const { return HeapMem.empty() ? kInlineBytes : int32_t(HeapMem.size()); }
    bool OnHeap() const { return !HeapMem.empty(); }
    const Byte* Start() const { return HeapMem.empty() ? InlineMem : HeapMem.data(); }
    Byte* Start() { return HeapMem.empty() ? InlineMem : HeapMem.data(); }

private:
    Byte* Grow(int32_t n);
    Byte InlineMem[kInlineBytes];
    std::vector<Byte, TUninitialisedAllocator<Byte>> HeapMem;
    int32_t FUsed = 0;
};

class TUTF8 {
public:
    void Init() { Bytes.Init(); }
    void Clear() { Bytes.Clear(); }
    int32_t Size() const { return Bytes.Size(); }
    int32_t Free() const { return Bytes.Free(); }
    bool OnHeap() const { return Bytes.OnHeap(); }
    // Makes at least n bytes free; gives the start of the bytes. Write at End() and Advance.
    Byte* Reserve(int32_t n) { return Bytes.Reserve(n); }
    Byte* End() { return Bytes.End(); }
    void Advance(int32_t n) { Bytes.Advance(n); }
    const Byte* Data() const { return Bytes.Start(); }

    void Append(const void* data, int32_t len);
    void Append(std::string_view s) { Append(s.data(), int32_t(s.size())); }
    void AppendByte(Byte b) {
        Reserve(1);
        *End() = b;
        Advance(1);
    }
    void AppendCRLF();
    void AppendInt(int32_t v);
    void AppendInt64(int64_t v);
    // The significant-digit float text of the number writers.
    void AppendFloat(int digits, char decimalChar, double v);
    // UTF-16 text encoded as UTF-8 (a lone surrogate becomes U+FFFD).
    void AppendString(std::u16string_view s);
    // Searches the bytes from offset from to the end for b: its offset, or -1 with false.
    bool Find(Byte b, int32_t& pos, int32_t from = 0) const;
    std::string AsUTF8() const { return std::string(reinterpret_cast<const char*>(Data()), size_t(Size())); }
    std::string_view View() const { return std::string_view(reinterpret_cast<const char*>(Data()), size_t(Size())); }

private:
    TBytes Bytes;
};

}  // namespace tarvik
