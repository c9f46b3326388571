// Record lists for data that may not fit in memory.
//
// A TLargeRecList keeps its records in one memory unit, so the pool may discard the block and
// the list's owner reload it. A THugeRecList splits a list into buckets of at most BucketSize
// records, each a TLargeRecList with its own unit, so only the buckets in use take memory. Its
// stream form holds only the bucket table; the records travel through the owner's load and
// discard handlers, keyed by each bucket's Handle:
//
//     Int32 Count, Int32 bucket count B, then per bucket Int32 handle and Int32 record count.
//
// Records made by Add, by raising Count or by a Put past the buckets are zero until written,
// so no undefined bytes ever reach the owner's storage.
#pragma once

#include "core/MemoryUnits.h"
#include "core/RecordLists.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TLargeRecList : public TObject {
public:
    TLargeRecList(TMemoryUnits& memory, int32_t recSize);
    ~TLargeRecList() override;
    std::string ClassName() const override { return "TLargeRecList"; }

    // Holds the block (loading it through OnLoad when it was discarded); calls nest, and the
    // block stays held until the matching Unlock.
    void* LockList();
    void Unlock();
    // LockList plus the record's offset, without an index check; end it with Unlock.
    void* LockItem(int32_t index) { return static_cast<uint8_t*>(LockList()) + int64_t(index) * FRecSize; }

    // Counts one more record without touching the block; it is zero when next locked.
    virtual int32_t Add();
    virtual int32_t Add(const void* item);
    void Insert(int32_t index, const void* item);
    void Delete(int32_t index);
    void Get(int32_t index, void* item);
    void Put(int32_t index, const void* item);
    void Exchange(int32_t index1, int32_t index2);
    void MoveItem(int32_t curIndex, int32_t newIndex);
    virtual void Clear();
    virtual bool Find(const void* item, int32_t& index, bool strict);
    void Sort();
    // The block to the owner's discard handler (when loaded).
    void Flush();
    void SaveToStream(TStream& stream);
    // Refuses a stream whose record size is not the list's own (EReadError).
    void LoadFromStream(TStream& stream);

    virtual int Compare(const void* item1, const void* item2, bool strict);
    virtual void Grow();
    [[noreturn]] virtual void Error(const char* msg, int32_t data) const;

    int32_t Count() const { return FCount; }
    // Only the count changes; records gained are zero when next locked.
    void SetCount(int32_t value);
    int32_t Capacity() const { return FCapacity; }
    void SetCapacity(int32_t value) { FCapacity = std::max(value, FCount); }
    int32_t Offset() const { return FOffset; }
    void SetOffset(int32_t value) { FOffset = value; }
    int32_t RecSize() const { return FRecSize; }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    TMemoryUnit& MemoryUnit() { return *FMemUnit; }
    int32_t Handle() const { return FMemUnit->Handle(); }
    void SetHandle(int32_t value) { FMemUnit->SetHandle(value); }
    bool Modified() const { return FModified; }

    TDuplicates Duplicates = TDuplicates::dupIgnore;
    TMemLoadEvent OnLoad;
    TMemDiscardEvent OnDiscard;
    TListCompareEvent OnCompare;

protected:
    friend class THugeRecList;
    void CheckIndex(int32_t index) const {
        if (index < 0 || index >= FCount) Error("List index out of bounds (%d)", index);
    }
    uint8_t* At(int32_t index) const { return FList + int64_t(index) * FRecSize; }
    void DoLoad(TMemoryUnit* unit);
    void DoDiscard(TMemoryUnit* unit);
    // Marks the records from count on as no longer defined (deleted or cut off).
    void Undefine(int32_t count) { FDefined = std::min(FDefined, count); }

    std::unique_ptr<TMemoryUnit> FMemUnit;
    uint8_t* FList = nullptr;
    int32_t FLockDepth = 0;
    int32_t FCount = 0;
    int32_t FCapacity = 0;
    // Records below this index hold written (or zeroed) bytes.
    int32_t FDefined = 0;
    int32_t FOffset = 0;
    int32_t FRecSize;
    bool FSorted = false;
    bool FModified = false;
};

// A large list of one value type with the typed operations.
template <typename T>
class TLargeTypedList : public TTypedOps<T, TLargeRecList> {
public:
    explicit TLargeTypedList(TMemoryUnits& memory) : TTypedOps<T, TLargeRecList>(memory, int32_t(sizeof(T))) {}
    int Compare(const void* item1, const void* item2, bool strict) override {
        return this->OnCompare ? this->OnCompare(item1, item2, strict)
                               : reclist_detail::CompareValues<T>(item1, item2);
    }
};

class TLargeIntList : public TLargeTypedList<int32_t> {
public:
    explicit TLargeIntList(TMemoryUnits& memory) : TLargeTypedList(memory) {}
    std::string ClassName() const override { return "TLargeIntList"; }
};

class TLargeInt64List : public TLargeTypedList<int64_t> {
public:
    explicit TLargeInt64List(TMemoryUnits& memory) : TLargeTypedList(memory) {}
    std::string ClassName() const override { return "TLargeInt64List"; }
};

// The text of an id.
using TLookupStringListEvent = TMethod<std::string(int32_t id)>;

// Ids kept in the order of their texts (ASCII letters folded), each text looked up through
// OnLookup whenever it is compared. Records of equal text are kept in id order, so FindExact
// finds every one of them.
class TLargeLookupStringList : public TLargeIntList {
public:
    explicit TLargeLookupStringList(TMemoryUnits& memory) : TLargeIntList(memory) {}
    std::string ClassName() const override { return "TLargeLookupStringList"; }

    // item points to an id.
    int32_t Add(const void* item) override;
    using TLargeIntList::Add;
    // item points to a std::string: the text sought.
    bool Find(const void* item, int32_t& index, bool strict) override;
    // The record of exactly this text and id, or where it belongs.
    bool FindExact(int32_t id, const std::string& text, int32_t& index);
    int Compare(const void* item1, const void* item2, bool strict) override;

    TLookupStringListEvent OnLookup;

private:
    std::string Text(int32_t id);
};

using TLargeRecFactory = std::unique_ptr<TLargeRecList> (*)(TMemoryUnits& memory, int32_t recSize);

class THugeRecList : public TObject {
public:
    THugeRecList(TMemoryUnits& memory, int32_t bucketSize, int32_t recSize, TLargeRecFactory largeClass = nullptr);
    ~THugeRecList() override;
    std::string ClassName() const override { return "THugeRecList"; }

    int32_t Add();
    virtual int32_t Add(const void* item);
    // Every record of list, which must be of exactly this class.
    void AddList(THugeRecList& list);
    void Insert(int32_t index, const void* item);
    void Delete(int32_t index);
    void Get(int32_t index, void* item);
    void Put(int32_t index, const void* item);
    void Exchange(int32_t index1, int32_t index2);
    void MoveItem(int32_t curIndex, int32_t newIndex);
    virtual void Clear();
    // The bucket at a position, its Offset brought up to date.
    TLargeRecList& GetBucket(int32_t index);
    bool Find(const void* item, int32_t& index, bool strict);
    // The record's address inside its bucket, the bucket held until UnlockItem (null when
    // there is no bucket).
    void* LockItem(int32_t index);
    void UnlockItem(int32_t index);
    void Sort();
    void Flush();
    // Flushes every bucket first, so each block is in the owner's storage under its handle.
    void SaveToStream(TStream& stream);
    // No record is read: each bucket loads through OnLoad at its first use.
    void LoadFromStream(TStream& stream);

    virtual std::unique_ptr<TLargeRecList> CreateBucket();
    virtual int Compare(const void* item1, const void* item2, bool strict);
    // Position of the last bucket whose first record sorts at most equal to item; -1 when none.
    virtual int32_t FindBucket(const void* item, bool strict);
    [[noreturn]] virtual void Error(const char* msg, int32_t data) const;

    int32_t Count() const { return FCount; }
    // Raising it makes no buckets; Put fills them in.
    void SetCount(int32_t value) { FCount = value; }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    int32_t BucketSize() const { return FBucketSize; }
    void SetBucketSize(int32_t value) { FBucketSize = std::max(1, value); }
    int32_t BucketCount() const { return int32_t(FBuckets.size()); }
    void SetBucketCount(int32_t value);
    int32_t RecSize() const { return FRecSize; }

    TDuplicates Duplicates = TDuplicates::dupIgnore;
    TMemLoadEvent OnLoad;
    TMemDiscardEvent OnDiscard;
    TListCompareEvent OnCompare;
    TListCompareFn CompareFn = nullptr;

protected:
    void CheckIndex(int32_t index, int32_t limit) const {
        if (index < 0 || index >= limit) Error("List index out of bounds (%d)", index);
    }
    // The bucket holding index and the index inside it; -1 when there are no buckets.
    int32_t BucketOf(int32_t index, int32_t& local) const;
    void AppendBucket();
    void InsertBucket(int32_t position);
    void RemoveBucket(int32_t position);
    // Offsets after bucket b change by delta.
    void ShiftOffsets(int32_t b, int32_t delta);
    int32_t BucketEnd(int32_t b) const { return FOffsets[size_t(b)] + FBuckets[size_t(b)]->Count(); }

    TLargeRecFactory FLargeClass;
    TMemoryUnits& FMemory;
    std::vector<std::unique_ptr<TLargeRecList>> FBuckets;
    // Huge-list index of each bucket's first record, kept apart from the buckets so that an
    // insertion updates one contiguous array.
    std::vector<int32_t> FOffsets;
    int32_t FCount = 0;
    int32_t FRecSize;
    bool FSorted = false;
    int32_t FBucketSize;
};

template <typename T, typename Bucket>
class THugeTypedList : public TTypedOps<T, THugeRecList> {
    using Ops = TTypedOps<T, THugeRecList>;

public:
    THugeTypedList(TMemoryUnits& memory, int32_t bucketSize)
        : Ops(memory, bucketSize, int32_t(sizeof(T)), [](TMemoryUnits& m, int32_t) {
              return std::unique_ptr<TLargeRecList>(new Bucket(m));
          }) {}
    using Ops::Add;
    using Ops::Remove;
    // Adds every value of list.
    void Add(THugeTypedList& list) {
        for (int32_t i = 0; i < list.Count(); ++i) Add(list.Get(i));
    }
    // Deletes the first occurrence of every value of list.
    void Remove(THugeTypedList& list) {
        for (int32_t i = 0; i < list.Count(); ++i) Remove(list.Get(i));
    }
    int Compare(const void* item1, const void* item2, bool strict) override {
        if (this->OnCompare) return this->OnCompare(item1, item2, strict);
        if (this->CompareFn) return this->CompareFn(item1, item2, strict);
        return reclist_detail::CompareValues<T>(item1, item2);
    }
};

class THugeIntList : public THugeTypedList<int32_t, TLargeIntList> {
public:
    THugeIntList(TMemoryUnits& memory, int32_t bucketSize) : THugeTypedList(memory, bucketSize) {}
    std::string ClassName() const override { return "THugeIntList"; }
};

class THugeInt64List : public THugeTypedList<int64_t, TLargeInt64List> {
public:
    THugeInt64List(TMemoryUnits& memory, int32_t bucketSize) : THugeTypedList(memory, bucketSize) {}
    std::string ClassName() const override { return "THugeInt64List"; }
};

class THugeLookupStringList : public THugeRecList {
public:
    THugeLookupStringList(TMemoryUnits& memory, int32_t bucketSize);
    std::string ClassName() const override { return "THugeLookupStringList"; }

    int32_t Get(int32_t index) {
        int32_t v;
        THugeRecList::Get(index, &v);
        return v;
    }
    void Put(int32_t index, int32_t id) { THugeRecList::Put(index, &id); }
    std::string GetValue(int32_t id);
    // Sorted: inserted in text order (equal texts in id order) unless the duplicate rule says
    // otherwise; unsorted: appended.
    int32_t Add(int32_t id) { return Add(static_cast<const void*>(&id)); }
    // item points to an id.
    int32_t Add(const void* item) override;
    bool FindExact(int32_t id, const std::string& text, int32_t& index);
    std::unique_ptr<TLargeRecList> CreateBucket() override;
    int Compare(const void* item1, const void* item2, bool strict) override;
    // item points to a std::string.
    int32_t FindBucket(const void* item, bool strict) override;

    TLookupStringListEvent OnLookup;
};

}  // namespace tarvik
