/*
 * Implements an array of packed bits and an array of packed strings on top of TArray. The bit
 * array holds just the 32-bit words its count needs and keeps unused bits of the last one at 0.
 * The string array separates text from order: Store places the bytes, and an entry in Index
 * records where they lie. Reads go through that entry, and removing or replacing a string first
 * offers its bytes to Reclaim.
 */
#include "core/InlineArrays.h"

#include "core/TextBuilders.h"

namespace tarvik {

void RaiseArrayIndex(int64_t index) { throw Exception(Format("Array index [%d] out of bounds", index)); }

// --- TBitArray ------------------------------------------------------------------------------

namespace {

// Rounds up, so 33 bits take 2 words; the sum is 64-bit because adding 31 could overflow near the
// int32_t limit.
inline int32_t WordsFor(int32_t bits) { return int32_t((int64_t(bits) + 31) / 32); }

}  // namespace

void TBitArray::Init(int32_t startCount) {
    Init();
    if (startCount > 0) SetCount(startCount);
}

void TBitArray::SetCount(int32_t newCount) {
    if (newCount < 0) RaiseArrayIndex(newCount);
    // TArray zeroes whole words when it grows over them again, so only a partly used last word
    // needs masking: for 35 bits the mask is 7, keeping bits 0 to 2 of word 1.
    Items.SetCount(WordsFor(newCount));
    FCount = newCount;
    // Bits past the count stay 0, so growing again never brings old bits back.
    if (newCount % 32) Items[newCount / 32] &= (Cardinal(1) << (newCount % 32)) - 1;
}

int32_t TBitArray::Add(bool item) {
    // A multiple of 32 means all words are full, so the bit opens a new one.
    if (FCount % 32 == 0) {
        Items.Add(Cardinal(item ? 1 : 0));
    } else {
        const Cardinal mask = Cardinal(1) << (FCount % 32);
        Cardinal& word = Items[FCount / 32];
        word = item ? (word | mask) : (word & ~mask);
    }
    return ++FCount;
}

void TBitArray::AddArray(const TBitArray& source) {
    const int32_t n = source.Count();  // source may be this array
    for (int32_t i = 0; i < n; ++i) Add(source.GetItem(i));
}

void TBitArray::Delete(int32_t index) {
    if (index < 0 || index >= FCount) RaiseArrayIndex(index);
    // Shifts bit by bit; SetCount then cuts off the last bit, which still has its old value, and
    // clears it.
    for (int32_t i = index; i < FCount - 1; ++i) SetItem(i, GetItem(i + 1));
    SetCount(FCount - 1);
}

bool TBitArray::GetItem(int32_t index) const {
    if (index < 0 || index >= FCount) RaiseArrayIndex(index);
    return (Items[index / 32] >> (index % 32)) & 1;
}

void TBitArray::SetItem(int32_t index, bool item) {
    if (index < 0) RaiseArrayIndex(index);
    if (index >= FCount) SetCount(index + 1);
    const Cardinal mask = Cardinal(1) << (index % 32);
    Cardinal& word = Items[index / 32];
    word = item ? (word | mask) : (word & ~mask);
}

std::u16string TBitArray::ToString() const {
    TWideChars out;
    for (int32_t i = 0; i < FCount; ++i) {
        if (i) out.Append(u',');
        out.Append(GetItem(i) ? u'1' : u'0');
    }
    return out.AsString();
}

std::string TBitArray::ToUTF8() const {
    TUTF8 out;
    for (int32_t i = 0; i < FCount; ++i) {
        if (i) out.AppendByte(',');
        out.AppendByte(GetItem(i) ? '1' : '0');
    }
    return out.AsUTF8();
}

// --- TStringArray ---------------------------------------------------------------------------

void TStringArray::Init(bool isOrdered) {
    FStackUsed = 0;
    HeapBuffer.clear();
    FHeapUsed = 0;
    Index.Init(0);
    FOrdered = isOrdered;
}

void TStringArray::Init(int32_t startCount) {
    // The bool argument selects the other overload; passing 0 would call this one again without
    // end.
    Init(false);
    for (int32_t i = 0; i < startCount; ++i) Add({});
}

void TStringArray::Clear() {
    FStackUsed = 0;
    FHeapUsed = 0;
    Index.Clear();
}

// Tries the inline area first for each string: with 4090 bytes used, a 10-byte string goes to the
// heap, yet a 6-byte one after it still fits inline.
TStringArray::TIndexEntry TStringArray::Store(std::string_view item) {
    const int32_t len = int32_t(item.size());
    TIndexEntry e{0, len};
    if (int64_t(FStackUsed) + len <= kInlineBytes) {
        e.Index = -FStackUsed - 1;
        if (len) std::memcpy(StackBuffer + FStackUsed, item.data(), size_t(len));
        FStackUsed += len;
        return e;
    }
    const int64_t need = int64_t(FHeapUsed) + len, capacity = int64_t(HeapBuffer.size());
    if (need > capacity) {
        // Grows by a quarter or to the need, then to the next multiple of 16384 above: capacity
        // 16384 with 16390 needed gives 20480, then 32768. Entries hold offsets, so they survive a
        // move of the buffer.
        const int64_t grown = std::max(capacity + capacity / 4, need) / 16384 * 16384 + 16384;
        HeapBuffer.resize(size_t(grown));
    }
    e.Index = FHeapUsed;
    if (len) std::memcpy(HeapBuffer.data() + FHeapUsed, item.data(), size_t(len));
    FHeapUsed += len;
    return e;
}

void TStringArray::Reclaim(const TIndexEntry& e) {
    if (e.Index < 0) {
        // Index -11 with length 5 covers offsets 10 to 14, the end of the area only when
        // FStackUsed is 15. Bytes of a string removed from the middle stay used until Clear or
        // Init.
        if (-e.Index - 1 + e.Length == FStackUsed) FStackUsed -= e.Length;
    } else if (e.Index + e.Length == FHeapUsed) {
        FHeapUsed -= e.Length;
    }
}

int32_t TStringArray::Add(std::string_view item) { return Index.Add(Store(item)); }

int32_t TStringArray::IndexOf(std::string_view item, bool orAdd) {
    for (int32_t i = 0; i < Count(); ++i)
        if (View(i) == item) return i;
    return orAdd ? Add(item) : -1;
}

bool TStringArray::Contains(std::string_view item) const {
    for (int32_t i = 0; i < Count(); ++i)
        if (View(i) == item) return true;
    return false;
}

void TStringArray::Remove(int32_t index) {
    // Entry raises on a bad index before any bytes are given back.
    const TIndexEntry e = Entry(index);
    Reclaim(e);
    Index.DeleteIndex(index);
}

bool TStringArray::Remove(std::string_view item) {
    const int32_t i = IndexOf(item, false);
    if (i < 0) return false;
    Remove(i);
    return true;
}

// Strings are packed without terminators, so the length is needed to read one.
const Byte* TStringArray::GetPointer(int32_t index) const { return Bytes(Entry(index)); }

const Byte* TStringArray::GetPointer(int32_t index, int32_t& length) const {
    const TIndexEntry& e = Entry(index);
    length = e.Length;
    return Bytes(e);
}

std::string_view TStringArray::View(int32_t index) const {
    const TIndexEntry& e = Entry(index);
    return std::string_view(reinterpret_cast<const char*>(Bytes(e)), size_t(e.Length));
}

std::string TStringArray::GetItem(int32_t index) const { return std::string(View(index)); }

void TStringArray::SetItem(int32_t index, std::string_view item) {
    const TIndexEntry old = Entry(index);
    if (View(index) == item) return;
    // item may be a view of stored bytes that the reclaim below frees: copy it first.
    const std::string copy(item);
    // Reclaiming first lets a new last string start at the old one's offset if it fits there.
    Reclaim(old);
    *Index.GetItem(index) = Store(copy);
}

std::u16string TStringArray::ToString(char16_t quote, char16_t comma) const {
    TWideChars out;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i && comma) out.Append(comma);
        if (quote) out.Append(quote);
        out.Append(View(i));
        if (quote) out.Append(quote);
    }
    return out.AsString();
}

std::string TStringArray::ToUTF8(char quote, char comma) const {
    TUTF8 out;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i && comma) out.AppendByte(Byte(comma));
        if (quote) out.AppendByte(Byte(quote));
        out.Append(View(i));
        if (quote) out.AppendByte(Byte(quote));
    }
    return out.AsUTF8();
}

}  // namespace tarvik
