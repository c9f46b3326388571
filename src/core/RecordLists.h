// Lists of fixed-size records in one contiguous block, optionally kept sorted by a comparison
// with a rule for equal records, with a stream form that is also the content of the binary
// "Data" property of a published list:
//
//     Int32 count N, Int32 record size R, then N records of R bytes as held in memory.
//
// A list keeps the record size its constructor gave it: a stream or a source of another record
// size is refused rather than taken over, so a typed list never reads its records in the wrong
// layout. Slots beyond Count are always zero, so a record made by Add or by raising Count is
// zero until written.
//
// The search and sort rules here are shared with the large and huge lists.
#pragma once

#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/TypInfo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace tarvik {

class TFiler;

// Negative, 0 or positive when the record at item1 sorts before, with or after the one at
// item2. strict is handed through from the caller.
using TListCompareEvent = TMethod<int(const void* item1, const void* item2, bool strict)>;
using TListCompareFn = int (*)(const void* item1, const void* item2, bool strict);

constexpr int32_t MaxListSize = 0x7FFFFFF;  // 134,217,727 records

namespace reclist_detail {

// Quicksort over left..right: takePivot(i) copies record i out as the pivot, compareToPivot(i)
// compares record i with it (strictly), exchange(i, j) swaps two records.
template <typename P, typename C, typename X>
void QuickSort(int32_t left, int32_t right, P& takePivot, C& compareToPivot, X& exchange) {
    int32_t i;
    do {
        i = left;
        int32_t j = right;
        takePivot(int32_t((uint32_t(left) + uint32_t(right)) >> 1));
        do {
            // The bounds only matter for comparisons that are not an order (NaN), which must
            // not run the scan off the list.
            while (i < right && compareToPivot(i) < 0) ++i;
            while (j > left && compareToPivot(j) > 0) --j;
            if (i <= j) {
                if (i != j) exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j) QuickSort(left, j, takePivot, compareToPivot, exchange);
        left = i;
    } while (i < right);
}

// Capacity steps of a growing list: 16 while at most 15, doubling to 1,023, a quarter after.
inline int32_t GrowStep(int32_t capacity) {
    return capacity > 1023 ? capacity / 4 : capacity > 15 ? capacity : 16;
}

// A sorted Add that met an equal record: true when the item goes in all the same (dupAccept);
// dupIgnore gives false, dupError raises the duplicate error.
bool InsertEqual(TDuplicates duplicates);

// The built-in order of a value type. A NaN never compares equal (and sorts before), so
// IndexOf(NaN) finds nothing.
template <typename T>
int CompareValues(const void* item1, const void* item2) {
    T a, b;
    std::memcpy(&a, item1, sizeof a);
    std::memcpy(&b, item2, sizeof b);
    if constexpr (std::is_floating_point_v<T>)
        if (std::isnan(a) || std::isnan(b)) return -1;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Reads and checks the count and record size of a record-list stream: the size must be the
// list's own and the records must be there, so a damaged count never allocates. Raises
// EReadError.
int32_t ReadListHeader(TStream& stream, int32_t recSize, const std::string& className);

}  // namespace reclist_detail

class TRecList : public TObject {
    TARVIK_CLASS(TRecList)
public:
    explicit TRecList(int32_t recSize);
    ~TRecList() override;

    // Appends one zero record and returns its index.
    int32_t Add();
    // Unsorted: appends a copy. Sorted: inserts at Find's index, by the duplicate rule.
    int32_t Add(const void* item);
    void Insert(int32_t index, const void* item);
    void Delete(int32_t index);
    void Get(int32_t index, void* item) const;
    void Put(int32_t index, const void* item);
    // No check; valid until the next change of capacity.
    void* GetPtr(int32_t index) const { return const_cast<uint8_t*>(FList.data()) + int64_t(index) * FRecSize; }
    void Exchange(int32_t index1, int32_t index2);
    void MoveItem(int32_t curIndex, int32_t newIndex);
    virtual void Clear();
    bool Find(const void* item, int32_t& index) const;
    void Sort();

    void SaveToStream(TStream& stream) const;
    // Refuses a stream whose record size is not the list's own (EReadError).
    void LoadFromStream(TStream& stream);
    // From another record list of the same record size; anything else raises EConvertError.
    virtual void Assign(const TObject& source);
    // The binary property "Data", present when the list holds records.
    void DefineProperties(TFiler& filer);

    virtual int Compare(const void* item1, const void* item2, bool strict) const;
    virtual void Grow();
    [[noreturn]] virtual void Error(const char* msg, int32_t data) const;

    int32_t Capacity() const { return FCapacity; }
    void SetCapacity(int32_t value);
    int32_t Count() const { return FCount; }
    void SetCount(int32_t value);
    int32_t RecSize() const { return FRecSize; }
    void* List() const { return FCapacity ? GetPtr(0) : nullptr; }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates = TDuplicates::dupIgnore;
    TListCompareEvent OnCompare;

protected:
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= FCount) Error("List index out of bounds (%d)", index);
    }
    std::vector<uint8_t> FList;
    int32_t FCount = 0;
    int32_t FCapacity = 0;
    int32_t FRecSize;
    bool FSorted = false;
};

// The typed operations of a record list holding values of T. Base is TRecList or one of the
// large and huge lists, which give Get, Put, Insert, Add, Delete, Compare and Find by pointer.
template <typename T, typename Base>
class TTypedOps : public Base {
public:
    using Base::Base;
    using Base::Add;
    T Get(int32_t index) const {
        T v;
        // Large and huge lists lock their blocks to read: bookkeeping, not a change of value.
        const_cast<TTypedOps*>(this)->Base::Get(index, &v);
        return v;
    }
    void Put(int32_t index, T item) { Base::Put(index, &item); }
    void Insert(int32_t index, T item) { Base::Insert(index, &item); }
    int32_t Add(T item) { return Base::Add(&item); }
    // Unsorted: the first equal value; sorted: Find. -1 when absent.
    int32_t IndexOf(T item) const {
        auto& self = const_cast<TTypedOps&>(*this);
        int32_t index = -1;
        if (self.Sorted()) return self.FindValue(&item, index) ? index : -1;
        for (int32_t i = 0; i < self.Count(); ++i) {
            const T v = Get(i);
            if (self.Compare(&v, &item, false) == 0) return i;
        }
        return -1;
    }
    int32_t Remove(T item) {
        const int32_t index = IndexOf(item);
        if (index >= 0) this->Delete(index);
        return index;
    }

private:
    bool FindValue(const void* item, int32_t& index) {
        if constexpr (std::is_same_v<Base, TRecList>)
            return this->Find(item, index);
        else
            return this->Find(item, index, true);
    }
};

template <typename T>
class TTypedRecList : public TTypedOps<T, TRecList> {
public:
    TTypedRecList() : TTypedOps<T, TRecList>(int32_t(sizeof(T))) {}
    int Compare(const void* item1, const void* item2, bool strict) const override {
        return this->OnCompare ? this->OnCompare(item1, item2, strict)
                               : reclist_detail::CompareValues<T>(item1, item2);
    }
};

class TIntList : public TTypedRecList<int32_t> {
    TARVIK_CLASS(TIntList)
};

class TInt64List : public TTypedRecList<int64_t> {
    TARVIK_CLASS(TInt64List)
};

class TFloatList : public TTypedRecList<double> {
    TARVIK_CLASS(TFloatList)
};

struct TInt64Tuple {
    int64_t A;
    int64_t B;
};

// Pairs keyed by their first value; sorted, and an equal key is refused.
class TInt64TupleList : public TRecList {
    TARVIK_CLASS(TInt64TupleList)
public:
    TInt64TupleList();
    int Compare(const void* item1, const void* item2, bool strict) const override;
};

}  // namespace tarvik
