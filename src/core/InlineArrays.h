// Value-type containers that need no heap memory while they stay small, for locals and members
// on hot paths (the JSON writer and parser): TArray<T> keeps 32 items inside the record and
// more in a heap array, TBitArray is a growable array of bits on a TArray<Cardinal>, and
// TStringArray packs UTF-8 strings into 4096 bytes inside the record, then into a heap area.
//
// Invariants: slots a container hands out for the first time read as zero (growth, insertion,
// SetItem past the end); a slot vacated by a deletion is zeroed; bits at or past a bit array's
// count are always 0. The heap array is never shrunk. A pointer to an item holds until the
// array grows past the inline area, reallocates its heap array, or items move.
//
// Positional access outside the items raises Exception "Array index [%d] out of bounds" with
// the offending index, and leaves the container unchanged.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvik {

[[noreturn]] void RaiseArrayIndex(int64_t index);

template <typename T>
class TArray {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved and compared as bytes");

public:
    static constexpr int32_t kInline = 32;

    TArray() { Init(0); }
    explicit TArray(int32_t startCount) { Init(startCount); }

    void Init(int32_t startCount = 0) {
        std::memset(static_cast<void*>(StackItems), 0, sizeof StackItems);
        InitFast(startCount);
    }
    // As Init without zeroing the inline slots first (SetCount still zeroes those it adds).
    void InitFast(int32_t startCount = 0) {
        FCount = 0;
        HeapItems.clear();
        if (startCount > 0) SetCount(startCount);
    }
    void Clear() { SetCount(0); }

    int32_t Count() const { return FCount; }
    // Growing zeroes the new slots; shrinking only lowers the count.
    void SetCount(int32_t n) {
        if (n < 0) RaiseArrayIndex(n);
        if (n > FCount) {
            if (n > kInline && int64_t(HeapItems.size()) < n - kInline) HeapItems.resize(size_t(n - kInline));
            for (int32_t i = std::max(FCount, 0); i < n; ++i) ZeroSlot(i);
        }
        FCount = n;
    }
    // The length of the heap array (items 32 and above live in it).
    int32_t HeapLength() const { return int32_t(HeapItems.size()); }

    T* GetItem(int32_t i) {
        Check(i);
        return &At(i);
    }
    const T* GetItem(int32_t i) const {
        Check(i);
        return &const_cast<TArray*>(this)->At(i);
    }
    T& operator[](int32_t i) { return *GetItem(i); }
    const T& operator[](int32_t i) const { return *GetItem(i); }

    // A new last slot, zeroed.
    T* Add() {
        Room(FCount + 1);
        ZeroSlot(FCount);
        return &At(FCount++);
    }
    int32_t Add(const T& item) {
        *Add() = item;
        return FCount - 1;
    }
    T* Add2(const T& item) {
        T* p = Add();
        *p = item;
        return p;
    }
    int32_t AddUnique(const T& item) { return IndexOf(item, true); }
    // An index at or past the count first grows the array to index + 1 items.
    void SetItem(int32_t i, const T& item) {
        if (i < 0) RaiseArrayIndex(i);
        if (i >= FCount) {
            Room(i + 1);
            SetCount(i + 1);
        }
        At(i) = item;
    }
    // Removes the first item equal to item; false when there is none.
    bool Delete(const T& item) {
        const int32_t i = IndexOf(item, false);
        if (i < 0) return false;
        DeleteIndex(i);
        return true;
    }
    void DeleteIndex(int32_t i) {
        Check(i);
        for (int32_t j = i; j < FCount - 1; ++j) At(j) = At(j + 1);
        ZeroSlot(--FCount);
    }
    // Opens a zeroed slot at i (0 .. count); later items move up.
    T* Insert(int32_t i) {
        if (i < 0 || i > FCount) RaiseArrayIndex(i);
        Room(FCount + 1);
        for (int32_t j = FCount; j > i; --j) At(j) = At(j - 1);
        ++FCount;
        ZeroSlot(i);
        return &At(i);
    }
    T* Insert(int32_t i, const T& item) {
        const T copy = item;  // item may lie in this array
        T* p = Insert(i);
        *p = copy;
        return p;
    }
    void MoveItem(int32_t from, int32_t to) {
        if (from == to) return;
        Check(from);
        Check(to);
        const T item = At(from);
        DeleteIndex(from);
        Insert(to, item);
    }
    T Pop() {
        if (FCount == 0) RaiseArrayIndex(-1);
        const T item = At(FCount - 1);
        ZeroSlot(--FCount);
        return item;
    }
    void DeleteLast() {
        if (FCount > 0) ZeroSlot(--FCount);
    }
    T* Last() { return GetItem(FCount - 1); }
    // The first position whose item equals item byte for byte; -1 (or, with orAdd, the
    // position of item appended) when there is none.
    int32_t IndexOf(const T& item, bool orAdd = false) {
        for (int32_t i = 0; i < FCount; ++i)
            if (std::memcmp(&At(i), &item, sizeof(T)) == 0) return i;
        return orAdd ? Add(item) : -1;
    }
    bool Contains(const T& item) const { return const_cast<TArray*>(this)->IndexOf(item, false) >= 0; }
    // Calls enumProc(item) for the items present at the start, in order; when the count drops
    // below the next position meanwhile, raises with that position.
    template <typename F>
    void ForEach(F&& enumProc) {
        const int32_t n = FCount;
        for (int32_t i = 0; i < n; ++i) enumProc(static_cast<const T&>(*GetItem(i)));
    }

    struct TArrayEnumerator {
        TArray* TheArray;
        int32_t Index = -1;
        bool MoveNext() {
            if (Index >= TheArray->Count() - 1) return false;
            ++Index;
            return true;
        }
        T* GetCurrent() const { return TheArray->GetItem(Index); }
    };
    TArrayEnumerator GetEnumerator() { return TArrayEnumerator{this, -1}; }

    // Range-for over the items.
    class iterator {
    public:
        iterator(TArray* a, int32_t i) : FArray(a), FIndex(i) {}
        T& operator*() const { return *FArray->GetItem(FIndex); }
        iterator& operator++() {
            ++FIndex;
            return *this;
        }
        bool operator!=(const iterator& o) const { return FIndex != o.FIndex; }

    private:
        TArray* FArray;
        int32_t FIndex;
    };
    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, FCount); }

private:
    void Check(int32_t i) const {
        if (i < 0 || i >= FCount) RaiseArrayIndex(i);
    }
    T& At(int32_t i) { return i < kInline ? StackItems[i] : HeapItems[size_t(i - kInline)]; }
    void ZeroSlot(int32_t i) { std::memset(static_cast<void*>(&At(i)), 0, sizeof(T)); }
    // Makes slots up to n - 1 exist: a full heap array grows to the larger of twice the count
    // and 256 items.
    void Room(int32_t n) {
        if (n <= kInline || int64_t(HeapItems.size()) >= n - kInline) return;
        const int64_t grown = std::max<int64_t>({2 * int64_t(FCount), 256, n - kInline});
        HeapItems.resize(size_t(grown));
    }

    int32_t FCount = 0;
    T StackItems[kInline];
    std::vector<T> HeapItems;
};

// Bits, 32 to a word, least significant first: bit i is bit i mod 32 of word i div 32.
class TBitArray {
public:
    TBitArray() = default;
    explicit TBitArray(int32_t startCount) { Init(startCount); }

    void Init() {
        FCount = 0;
        Items.Init(0);
    }
    // startCount bits, all 0.
    void Init(int32_t startCount);
    void Clear() {
        FCount = 0;
        Items.Clear();
    }
    int32_t Count() const { return FCount; }
    // Bits of the words that stay are kept; bits cut off read as 0 if the array grows again.
    void SetCount(int32_t newCount);
    // Appends a bit; gives the bit count after the append.
    int32_t Add(bool item);
    void AddArray(const TBitArray& source);
    // Removes the bit at index; later bits move down by one.
    void Delete(int32_t index);
    bool GetItem(int32_t index) const;
    // An index at or past the count grows the array to index + 1 bits (new bits 0).
    void SetItem(int32_t index, bool item);
    bool operator[](int32_t index) const { return GetItem(index); }
    const TArray<Cardinal>& Words() const { return Items; }

    // "1,0,1".
    std::u16string ToString() const;
    std::string ToUTF8() const;

    struct TArrayEnumerator {
        const TBitArray* TheArray;
        int32_t Index = -1;
        bool MoveNext() {
            if (Index >= TheArray->Count() - 1) return false;
            ++Index;
            return true;
        }
        bool GetCurrent() const { return TheArray->GetItem(Index); }
    };
    TArrayEnumerator GetEnumerator() const { return TArrayEnumerator{this, -1}; }

private:
    int32_t FCount = 0;
    TArray<Cardinal> Items;
};

// UTF-8 strings packed into an inline area of 4096 bytes, then into a heap area, with an index
// of positions and lengths in insertion order. Stored bytes never move; space is reclaimed
// only when the last string of an area goes.
class TStringArray {
public:
    struct TIndexEntry {
        int32_t Index;  // -p - 1: offset p in the inline area; p >= 0: offset p in the heap area
        int32_t Length;
    };
    static constexpr int32_t kInlineBytes = 4096;

    TStringArray() { Init(false); }

    void Init(bool isOrdered);
    // startCount empty strings.
    void Init(int32_t startCount);
    void Clear();

    int32_t Count() const { return Index.Count(); }
    int32_t Add(std::string_view item);
    int32_t AddUnique(std::string_view item) { return IndexOf(item, true); }
    int32_t IndexOf(std::string_view item, bool orAdd = false);
    bool Contains(std::string_view item) const;
    void Remove(int32_t index);
    bool Remove(std::string_view item);
    const Byte* GetPointer(int32_t index) const;
    const Byte* GetPointer(int32_t index, int32_t& length) const;
    std::string GetItem(int32_t index) const;
    std::string_view View(int32_t index) const;
    // Replaces the string at index.
    void SetItem(int32_t index, std::string_view item);
    template <typename F>
    void ForEach(F&& enumProc) const {
        for (int32_t i = 0; i < Count(); ++i) enumProc(GetItem(i));
    }
    // The strings in order, each between two quote characters unless quote is 0, separated by
    // comma unless comma is 0.
    std::u16string ToString(char16_t quote, char16_t comma) const;
    std::string ToUTF8(char quote, char comma) const;

    int32_t StackUsed() const { return FStackUsed; }
    int32_t HeapUsed() const { return FHeapUsed; }
    int32_t HeapLength() const { return int32_t(HeapBuffer.size()); }
    bool Ordered() const { return FOrdered; }

private:
    // Stores the bytes (inline when they fit) and gives their index entry.
    TIndexEntry Store(std::string_view item);
    // Gives an entry's bytes back when they are the last of their area.
    void Reclaim(const TIndexEntry& e);
    const Byte* Bytes(const TIndexEntry& e) const {
        return e.Index < 0 ? StackBuffer + (-e.Index - 1) : HeapBuffer.data() + e.Index;
    }
    const TIndexEntry& Entry(int32_t i) const { return *Index.GetItem(i); }

    Byte StackBuffer[kInlineBytes];
    int32_t FStackUsed = 0;
    std::vector<Byte> HeapBuffer;
    int32_t FHeapUsed = 0;
    TArray<TIndexEntry> Index;
    bool FOrdered = false;
};

}  // namespace tarvik
