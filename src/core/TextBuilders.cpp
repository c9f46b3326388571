/*
 * Appending first makes room for an upper bound of what will be written, then writes at the end
 * position and moves the count on by the units or bytes really produced. Growth may move the text
 * to another array, so a pointer from Start or End is stale after a call that can grow. TWideChars
 * goes through Grow directly, while TUTF8 goes through Reserve and reaches Grow only when the free
 * room is too small.
 */
#include "core/TextBuilders.h"

#include "core/DataCore.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

// --- TWideChars -----------------------------------------------------------------------------

char16_t* TWideChars::Grow(int32_t n) {
    if (RemainingChars() >= n) return Start();
    // Summed in 64 bits so that the sum itself cannot overflow before it is compared.
    const int64_t need = int64_t(FUsed) + n;
    if (HeapMem.empty()) {
        // With 50 units used, one more gives an array of 100 and 200 more give one of 250.
        std::vector<char16_t> heap(size_t(std::max<int64_t>(100, need)));
        std::memcpy(heap.data(), StackMem, size_t(FUsed) * sizeof(char16_t));
        // Start() switches to the heap as soon as HeapMem is not empty, so the array is filled
        // before it is swapped in.
        HeapMem.swap(heap);
    } else {
        HeapMem.resize(size_t(std::max<int64_t>(2 * int64_t(HeapMem.size()), need)));
    }
    return Start();
}

void TWideChars::Append(char16_t c) {
    Grow(1);
    *End() = c;
    ++FUsed;
}

void TWideChars::Append(char16_t c1, char16_t c2) {
    Grow(2);
    char16_t* p = End();
    p[0] = c1;
    p[1] = c2;
    FUsed += 2;
}

void TWideChars::Append(char16_t c1, char16_t c2, char16_t c3) {
    Grow(3);
    char16_t* p = End();
    p[0] = c1;
    p[1] = c2;
    p[2] = c3;
    FUsed += 3;
}

void TWideChars::Append(std::u16string_view s) {
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (s.empty()) return;
    Grow(int32_t(s.size()));
    std::memcpy(End(), s.data(), s.size() * sizeof(char16_t));
    FUsed += int32_t(s.size());
}

void TWideChars::Append(std::u16string_view s1, std::u16string_view s2) {
    // Growing once for the sum spares the single appends a second move of the text.
    Grow(int32_t(s1.size() + s2.size()));
    Append(s1);
    Append(s2);
}

void TWideChars::Append(std::u16string_view s1, std::u16string_view s2, std::u16string_view s3) {
    Grow(int32_t(s1.size() + s2.size() + s3.size()));
    Append(s1);
    Append(s2);
    Append(s3);
}

void TWideChars::Append(std::string_view utf8) {
    // A UTF-8 byte never makes more than one UTF-16 unit.
    Grow(int32_t(utf8.size()));
    Append(Utf8ToUtf16(utf8));
}

void TWideChars::Append(int32_t v) {
    // The longest value, -2147483648, takes 11 units.
    Grow(11);
    FUsed += WriteInt(End(), v);
}

void TWideChars::Append(uint32_t v) {
    Grow(10);
    FUsed += WriteCardinal(End(), v);
}

void TWideChars::Append(int32_t v, int zeroPad) {
    // One unit beyond the padding is for the minus sign.
    Grow(std::max(zeroPad, 0) + 1);
    FUsed += WriteIntPadded(End(), v, zeroPad);
}

void TWideChars::Append(uint32_t v, int zeroPad) {
    Grow(std::max(zeroPad, 0));
    FUsed += WriteCardinalPadded(End(), v, zeroPad);
}

void TWideChars::Append(int64_t v) {
    // The longest value, -9223372036854775808, takes 20 units.
    Grow(20);
    FUsed += WriteInt64(End(), v);
}

void TWideChars::Append(double v, int decimals, char16_t decimalChar) {
    Grow(std::max(decimals, 0) + 8);
    FUsed += FloatToChars(End(), decimals, decimalChar, v);
}

void TWideChars::AppendSubStr(std::u16string_view s, int32_t startPos) {
    // Checked here because substr throws for a start beyond the end.
    if (startPos < 0 || size_t(startPos) >= s.size()) return;
    Append(s.substr(size_t(startPos)));
}

void TWideChars::AppendSubStr(std::u16string_view s, int32_t startPos, int32_t length) {
    if (startPos < 0 || size_t(startPos) >= s.size() || length <= 0) return;
    // substr cuts an excessive length: 5 units from position 3 with length 10 give the last 2.
    Append(s.substr(size_t(startPos), size_t(length)));
}

// --- TBytes and TUTF8 -----------------------------------------------------------------------

Byte* TBytes::Grow(int32_t n) {
    const int64_t need = int64_t(FUsed) + n;
    // A new array and one copy of the bytes in use: growing the vector itself would copy it
    // byte by byte through the allocator.
    const int64_t size = HeapMem.empty() ? std::max<int64_t>(16384, need) : std::max<int64_t>(2 * int64_t(HeapMem.size()), need);
    decltype(HeapMem) heap(static_cast<size_t>(size));
    // Start() still means the old area here, inline or heap, because the swap comes after the
    // copy.
    std::memcpy(heap.data(), Start(), size_t(FUsed));
    HeapMem.swap(heap);
    return Start();
}

void TUTF8::Append(const void* data, int32_t len) {
    // A negative length would become a huge size_t in the copy.
    if (len <= 0) return;
    Reserve(len);
    std::memcpy(End(), data, size_t(len));
    Advance(len);
}

void TUTF8::AppendCRLF() {
    Reserve(2);
    Byte* p = End();
    p[0] = 13;
    p[1] = 10;
    Advance(2);
}

void TUTF8::AppendInt(int32_t v) {
    Reserve(11);
    Advance(WriteInt(reinterpret_cast<char*>(End()), v));
}

void TUTF8::AppendInt64(int64_t v) {
    Reserve(20);
    Advance(WriteInt64(reinterpret_cast<char*>(End()), v));
}

void TUTF8::AppendFloat(int digits, char decimalChar, double v) {
    Reserve(std::max(digits, 0) + 8);
    Advance(FloatToChars(reinterpret_cast<char*>(End()), digits, decimalChar, v));
}

void TUTF8::AppendString(std::u16string_view s) {
    // Three bytes per unit cover every character (a surrogate pair makes four from two).
    Reserve(int32_t(s.size() * 3));
    std::string utf8;
    AppendUtf16AsUtf8(utf8, s.data(), s.size());
    Append(utf8.data(), int32_t(utf8.size()));
}

bool TUTF8::Find(Byte b, int32_t& pos, int32_t from) const {
    // Set first so that each failing exit leaves -1.
    pos = -1;
    if (from < 0) from = 0;
    if (from >= Size()) return false;
    const void* hit = std::memchr(Data() + from, b, size_t(Size() - from));
    if (!hit) return false;
    // The offset counts from the start of the bytes, not from the given one: in "a;b;c" a search
    // for ';' from 2 gives 3.
    pos = int32_t(static_cast<const Byte*>(hit) - Data());
    return true;
}

}  // namespace tarvik
