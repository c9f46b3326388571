/*
 * Keeps fixed-size records in memory-unit blocks whose address is valid only while locked, and
 * joins such blocks into one long list. TLargeRecList owns one block: its methods lock it, reach
 * records through At and unlock it, and LockList clears slots that were counted but not yet
 * written. THugeRecList turns a global index into a bucket and a local index through FOffsets, so
 * a change in a bucket's count has to be followed by a shift of the later offsets. The
 * lookup-string variants store int32 ids and order them by the text a callback returns.
 */
#include "core/HugeRecordLists.h"

#include "platform/rtl/ScopeGuard.h"

#include <typeinfo>

namespace tarvik {

using namespace reclist_detail;

namespace {

// Holds a large list's block for a scope.
class TListLock {
public:
    explicit TListLock(TLargeRecList& list) : FList(list) { list.LockList(); }
    // Harmless if the list was cleared inside the scope: Clear sets the lock depth to zero, and
    // Unlock then returns at once.
    ~TListLock() { FList.Unlock(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;

private:
    TLargeRecList& FList;
};

// One record's bytes; on the stack for the usual small records.
class TRecordBuffer {
public:
    explicit TRecordBuffer(int32_t size) {
        // FLarge stays empty for records of up to 64 bytes, and Data uses that emptiness to choose
        // the stack array.
        if (size > int32_t(sizeof FSmall)) FLarge.resize(size_t(size));
    }
    void* Data() { return FLarge.empty() ? static_cast<void*>(FSmall) : FLarge.data(); }

private:
    alignas(8) uint8_t FSmall[64];
    std::vector<uint8_t> FLarge;
};

// The last bucket whose first record compares at most equal (compareFirst(bucket) <= 0; an
// empty bucket counts as at most equal); -1 when there is none.
template <typename F>
int32_t LastBucketAtMost(const std::vector<std::unique_ptr<TLargeRecList>>& buckets, F compareFirst) {
    // Binary search, so the buckets must already be in order. With first records 10, 20, 30 and a
    // search for 25, bucket 1 fits and is remembered, bucket 2 does not, and 1 is returned.
    int32_t found = -1;
    int32_t lo = 0, hi = int32_t(buckets.size()) - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        TLargeRecList& bucket = *buckets[size_t(mid)];
        // The count is tested first, so compareFirst may read record 0 without checking that it
        // exists.
        if (bucket.Count() == 0 || compareFirst(bucket) <= 0) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

int32_t FirstId(TLargeRecList& bucket) {
    int32_t id;
    bucket.Get(0, &id);
    return id;
}

// Adds a record to a large or huge list: appended when unsorted; else inserted where Find puts
// it, by the duplicate rule.
template <typename L>
int32_t AddItem(L& list, const void* item) {
    if (!list.Sorted()) {
        const int32_t index = list.Add();
        list.Put(index, item);
        return index;
    }
    int32_t index = 0;
    // Find leaves the insertion place in index even when nothing matches; on a rejected duplicate
    // the caller gets the index Find gave for the match.
    if (list.Find(item, index, true) && !InsertEqual(list.Duplicates)) return index;
    list.Insert(index, item);
    return index;
}

// Adds an id to a lookup-string list, large or huge (Base): appended when unsorted; sorted by
// its text, by the duplicate rule, equal texts in id order (the order FindExact searches).
template <typename Base, typename L, typename TextOf>
int32_t AddLookupId(L& list, int32_t id, TextOf textOf) {
    // Slots are added and written through the base class, since the lookup list's own Add takes an
    // id, sorts it in and would come back here.
    Base& base = list;
    if (!list.Sorted()) {
        const int32_t index = base.Add();
        base.Put(index, &id);
        return index;
    }
    const std::string text = textOf(id);
    int32_t index = 0;
    // Find of a lookup list takes a pointer to the text, not to a record as the plain lists do.
    if (list.Find(&text, index, true)) {
        if (!InsertEqual(list.Duplicates)) return index;
        // Find knows only the text, so the place within a run of equal texts is looked up again by
        // id. Whether the id is found does not matter here; only index is used.
        list.FindExact(id, text, index);
    }
    base.Insert(index, &id);
    return index;
}

// Compares instead of subtracting, because a difference of two ids can overflow int32_t.
int CompareIds(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// --- TLargeRecList ----------------------------------------------------------------------------

TLargeRecList::TLargeRecList(TMemoryUnits& memory, int32_t recSize)
    : FMemUnit(std::make_unique<TMemoryUnit>(this, memory)), FRecSize(recSize) {
    // The unit calls back through this object's address, so the list must stay where it was built
    // for as long as the unit lives.
    FMemUnit->OnLoad = MakeMethod(this, &TLargeRecList::DoLoad);
    FMemUnit->OnDiscard = MakeMethod(this, &TLargeRecList::DoDiscard);
}

TLargeRecList::~TLargeRecList() {
    try {
        Clear();
    } catch (...) {
        // the block goes with the unit in any case
    }
}

void TLargeRecList::DoLoad(TMemoryUnit* unit) {
    if (OnLoad) OnLoad(unit);
}

void TLargeRecList::DoDiscard(TMemoryUnit* unit) {
    // Without a handler nothing has taken the records, so the modified flag keeps its value.
    if (!OnDiscard) return;
    OnDiscard(unit);
    FModified = false;
}

void TLargeRecList::Error(const char* msg, int32_t data) const { throw EListError(Format(msg, data)); }

int TLargeRecList::Compare(const void* item1, const void* item2, bool strict) {
    // With no comparer, records count as equal.
    return OnCompare ? OnCompare(item1, item2, strict) : 0;
}

void* TLargeRecList::LockList() {
    // Nested locks share the block already held; only the outermost one goes to the memory unit.
    if (FLockDepth > 0) {
        ++FLockDepth;
        return FList;
    }
    // SetCount raises the count without reserving room, so the capacity catches up here.
    FCapacity = std::max(FCapacity, FCount);
    const int64_t bytes = int64_t(FCapacity) * FRecSize;
    if (bytes > INT32_MAX) Error("List capacity out of bounds (%d)", FCapacity);
    FList = static_cast<uint8_t*>(FMemUnit->Lock(false, int32_t(bytes)));
    // Set after the unit's Lock has returned, so a throw there leaves the list unlocked.
    FLockDepth = 1;
    // Records from FDefined up to FCount have been counted but hold no data yet. With 3 defined, a
    // count of 5 and 8-byte records, 16 bytes from record 3 on are zeroed.
    if (FDefined < FCount) {
        std::memset(At(FDefined), 0, size_t(FCount - FDefined) * size_t(FRecSize));
        FModified = true;
    }
    FDefined = FCount;
    return FList;
}

void TLargeRecList::Unlock() {
    // An unmatched call is ignored, which lets Clear or a failed Grow end the lock under a
    // TListLock that is still in scope.
    if (FLockDepth == 0 || --FLockDepth > 0) return;
    // The unit learns of changes here, at the outermost unlock and before it is released; until
    // then they are noted in FModified alone.
    FMemUnit->SetModified(FModified);
    FList = nullptr;
    FMemUnit->Unlock(false);
}

void TLargeRecList::Grow() {
    // Computed in 64 bits so that the sum cannot wrap before it is capped. FCount is a lower bound
    // because SetCount may have passed the capacity.
    const int64_t grown = std::max<int64_t>(int64_t(FCapacity) + GrowStep(FCapacity), FCount);
    FCapacity = int32_t(std::min<int64_t>(grown, MaxListSize));
    if (FLockDepth > 0) {
        // The held block follows at once, so the caller can write the new slot.
        const int64_t bytes = int64_t(FCapacity) * FRecSize;
        if (bytes > INT32_MAX) Error("List capacity out of bounds (%d)", FCapacity);
        // The extra reference spans the gap between unlocking the old block and locking the larger
        // one, and the guard gives it back on failure too.
        FMemUnit->Reference();
        FMemUnit->Unlock(false);
        TScopeGuard release([this] { FMemUnit->Release(); });
        // If the new lock fails, no block is held any more, so depth and pointer are reset and the
        // holders' later Unlock calls do nothing.
        TScopeGuard dropLock([this] {
            FLockDepth = 0;
            FList = nullptr;
        });
        // The block may have a new address, so pointers taken from At before the call are stale.
        // The lock depth stays as it was.
        FList = static_cast<uint8_t*>(FMemUnit->Lock(false, int32_t(bytes)));
        dropLock.Dismiss();
        release.Run();
    }
}

void TLargeRecList::SetCount(int32_t value) {
    // Changes the count alone; the next outermost LockList makes the room and zeroes the added
    // records.
    if (value < 0 || value > MaxListSize) Error("List count out of bounds (%d)", value);
    if (value < FCount) Undefine(value);
    FCount = value;
}

int32_t TLargeRecList::Add() {
    if (FCount >= FCapacity) Grow();
    // The new slot is not written here. It reads as zero once an outermost LockList has cleared
    // it, unless Put fills it first.
    return FCount++;
}

int32_t TLargeRecList::Add(const void* item) {
    return AddItem(*this, item);
}

void TLargeRecList::Insert(int32_t index, const void* item) {
    if (index < 0 || index > FCount) Error("List index out of bounds (%d)", index);
    // Locked before Grow, so that Grow exchanges the held block at once and At already points into
    // the larger one. The item is copied after the block may have moved and its tail has shifted,
    // so it must lie outside this list.
    TListLock lock(*this);
    if (FCount >= FCapacity) Grow();
    std::memmove(At(index + 1), At(index), size_t(FCount - index) * size_t(FRecSize));
    std::memcpy(At(index), item, size_t(FRecSize));
    ++FCount;
    // The inserted record has data, so the clearing in LockList must not reach it.
    FDefined = std::max(FDefined, FCount);
    FModified = true;
}

void TLargeRecList::Delete(int32_t index) {
    CheckIndex(index);
    TListLock lock(*this);
    --FCount;
    std::memmove(At(index), At(index + 1), size_t(FCount - index) * size_t(FRecSize));
    // FDefined still counts the vacated slot, so a following Add would not have it cleared by
    // LockList. Zeroing it here keeps new slots empty.
    std::memset(At(FCount), 0, size_t(FRecSize));
    FModified = true;
}

void TLargeRecList::Get(int32_t index, void* item) {
    CheckIndex(index);
    TListLock lock(*this);
    std::memcpy(item, At(index), size_t(FRecSize));
}

void TLargeRecList::Put(int32_t index, const void* item) {
    CheckIndex(index);
    TListLock lock(*this);
    std::memcpy(At(index), item, size_t(FRecSize));
    FModified = true;
}

void TLargeRecList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    TListLock lock(*this);
    TRecordBuffer tmp(FRecSize);
    std::memcpy(tmp.Data(), At(index1), size_t(FRecSize));
    std::memcpy(At(index1), At(index2), size_t(FRecSize));
    std::memcpy(At(index2), tmp.Data(), size_t(FRecSize));
    FModified = true;
}

void TLargeRecList::MoveItem(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    // Checked before the record is taken out, so a bad target cannot lose it. The target is the
    // index after removal: moving 1 to 3 in A B C D leaves A C D, then gives A C D B.
    CheckIndex(newIndex);
    TRecordBuffer tmp(FRecSize);
    Get(curIndex, tmp.Data());
    Delete(curIndex);
    Insert(newIndex, tmp.Data());
}

void TLargeRecList::Clear() {
    // Gives up the lock at whatever depth it is held; pointers into the block end here.
    if (FLockDepth > 0) {
        FLockDepth = 0;
        FList = nullptr;
        FMemUnit->Unlock(false);
    }
    FCount = 0;
    FCapacity = 0;
    FDefined = 0;
    FMemUnit->Clear();
    FModified = false;
}

bool TLargeRecList::Find(const void* item, int32_t& index, bool strict) {
    TListLock lock(*this);
    // Needs the records in Compare's order. The lock is held throughout the search because Compare
    // gets pointers into the block.
    return FindSorted(FCount, Duplicates, index, [&](int32_t i) { return Compare(At(i), item, strict); });
}

void TLargeRecList::Sort() {
    if (FCount <= 1) return;
    TListLock lock(*this);
    // The pivot is a copy, since exchanges during the sort may move the record it was taken from.
    TRecordBuffer pivot(FRecSize);
    TRecordBuffer tmp(FRecSize);
    auto takePivot = [&](int32_t i) { std::memcpy(pivot.Data(), At(i), size_t(FRecSize)); };
    auto compareToPivot = [&](int32_t i) { return Compare(At(i), pivot.Data(), true); };
    auto exchange = [&](int32_t a, int32_t b) {
        std::memcpy(tmp.Data(), At(a), size_t(FRecSize));
        std::memcpy(At(a), At(b), size_t(FRecSize));
        std::memcpy(At(b), tmp.Data(), size_t(FRecSize));
    };
    QuickSort(0, FCount - 1, takePivot, compareToPivot, exchange);
    FModified = true;
}

void TLargeRecList::SetSorted(bool value) {
    FSorted = value;
    if (value) Sort();
}

void TLargeRecList::Flush() {
    // The owner's handler frees the block, which must not happen under a holder's pointer.
    if (FLockDepth > 0) throw Exception("Could not flush locked memory");
    FMemUnit->Flush(false);
}

void TLargeRecList::SaveToStream(TStream& stream) {
    TListLock lock(*this);
    // Count and record size go ahead of the raw records, so a reader can check the size against
    // its own.
    const int32_t header[2] = {FCount, FRecSize};
    stream.WriteBuffer(header, sizeof header);
    if (FCount > 0) stream.WriteBuffer(At(0), int64_t(FCount) * FRecSize);
}

void TLargeRecList::LoadFromStream(TStream& stream) {
    const int32_t count = ReadListHeader(stream, FRecSize, ClassName());
    SetCount(0);
    // The count is raised before locking so that LockList provides a block large enough for the
    // records about to be read.
    SetCount(count);
    TListLock lock(*this);
    if (count > 0) stream.ReadBuffer(At(0), int64_t(count) * FRecSize);
    FModified = true;
}

// --- TLargeLookupStringList -------------------------------------------------------------------

std::string TLargeLookupStringList::Text(int32_t id) { return OnLookup ? OnLookup(id) : std::string(); }

int TLargeLookupStringList::Compare(const void* item1, const void* item2, bool strict) {
    if (OnCompare) return OnCompare(item1, item2, strict);
    int32_t a, b;
    // Ids are copied out with memcpy because the untyped pointers promise no alignment.
    std::memcpy(&a, item1, sizeof a);
    std::memcpy(&b, item2, sizeof b);
    return CompareText(Text(a), Text(b));
}

bool TLargeLookupStringList::Find(const void* item, int32_t& index, bool) {
    // The item is a std::string here, while Compare and Add take pointers to ids.
    const std::string& text = *static_cast<const std::string*>(item);
    TListLock lock(*this);
    return FindSorted(FCount, Duplicates, index, [&](int32_t i) {
        int32_t id;
        std::memcpy(&id, At(i), sizeof id);
        return CompareText(Text(id), text);
    });
}

bool TLargeLookupStringList::FindExact(int32_t id, const std::string& text, int32_t& index) {
    TListLock lock(*this);
    return FindSorted(FCount, TDuplicates::dupIgnore, index, [&](int32_t i) {
        int32_t other;
        std::memcpy(&other, At(i), sizeof other);
        const int c = CompareText(Text(other), text);
        // Ordering by text and then id makes the place unique: among equal texts with ids 2 and 9,
        // id 5 belongs between them.
        return c != 0 ? c : CompareIds(other, id);
    });
}

int32_t TLargeLookupStringList::Add(const void* item) {
    int32_t id;
    std::memcpy(&id, item, sizeof id);
    return AddLookupId<TLargeRecList>(*this, id, [this](int32_t i) { return Text(i); });
}

// --- THugeRecList -----------------------------------------------------------------------------

THugeRecList::THugeRecList(TMemoryUnits& memory, int32_t bucketSize, int32_t recSize, TLargeRecFactory largeClass)
    : FLargeClass(largeClass), FMemory(memory), FRecSize(recSize), FBucketSize(std::max(1, bucketSize)) {}

THugeRecList::~THugeRecList() = default;

void THugeRecList::Error(const char* msg, int32_t data) const { throw EListError(Format(msg, data)); }

std::unique_ptr<TLargeRecList> THugeRecList::CreateBucket() {
    std::unique_ptr<TLargeRecList> bucket =
        FLargeClass ? FLargeClass(FMemory, FRecSize) : std::make_unique<TLargeRecList>(FMemory, FRecSize);
    // The flag is set directly because SetSorted would start a sort. The bucket copies the
    // settings as they stand now.
    bucket->FSorted = FSorted;
    bucket->Duplicates = Duplicates;
    bucket->OnLoad = OnLoad;
    bucket->OnDiscard = OnDiscard;
    // Buckets compare through the list, so a comparer assigned to the list later still reaches
    // them.
    bucket->OnCompare = MakeMethod(this, &THugeRecList::Compare);
    return bucket;
}

int THugeRecList::Compare(const void* item1, const void* item2, bool strict) {
    if (OnCompare) return OnCompare(item1, item2, strict);
    if (CompareFn) return CompareFn(item1, item2, strict);
    return 0;
}

int32_t THugeRecList::BucketOf(int32_t index, int32_t& local) const {
    if (FBuckets.empty()) return -1;
    // The first offset above the index belongs to the bucket after the wanted one. With offsets 0,
    // 4, 7, index 5 gives bucket 1 and local 1. An index past the end gives the last bucket and a
    // local index beyond its records, which Insert and Put rely on.
    const auto it = std::upper_bound(FOffsets.begin(), FOffsets.end(), index);
    const int32_t b = std::max<int32_t>(0, int32_t(it - FOffsets.begin()) - 1);
    local = index - FOffsets[size_t(b)];
    return b;
}

void THugeRecList::AppendBucket() {
    const int32_t offset = FBuckets.empty() ? 0 : BucketEnd(BucketCount() - 1);
    FBuckets.push_back(CreateBucket());
    FOffsets.push_back(offset);
}

void THugeRecList::InsertBucket(int32_t position) {
    // The new bucket is empty, so it starts where the bucket it pushes back starts.
    const int32_t offset = position == 0 ? 0 : BucketEnd(position - 1);
    FBuckets.insert(FBuckets.begin() + position, CreateBucket());
    FOffsets.insert(FOffsets.begin() + position, offset);
}

void THugeRecList::RemoveBucket(int32_t position) {
    FBuckets.erase(FBuckets.begin() + position);
    FOffsets.erase(FOffsets.begin() + position);
}

void THugeRecList::ShiftOffsets(int32_t b, int32_t delta) {
    int32_t* p = FOffsets.data();
    // Bucket b keeps its own start; only the buckets after it move.
    for (size_t i = size_t(b) + 1, n = FOffsets.size(); i < n; ++i) p[i] += delta;
}

int32_t THugeRecList::Add() {
    // Only the last bucket is looked at, so gaps in earlier buckets are not filled.
    if (FBuckets.empty() || FBuckets.back()->Count() >= FBucketSize) AppendBucket();
    TLargeRecList& last = *FBuckets.back();
    last.Add();
    ++FCount;
    return FOffsets.back() + last.Count() - 1;
}

int32_t THugeRecList::Add(const void* item) {
    return AddItem(*this, item);
}

void THugeRecList::AddList(THugeRecList& list) {
    if (typeid(list) != typeid(*this))
        throw Exception("Cannot add a " + list.ClassName() + " to a " + ClassName());
    TRecordBuffer record(FRecSize);
    for (int32_t i = 0; i < list.Count(); ++i) {
        list.Get(i, record.Data());
        Add(record.Data());
    }
}

void THugeRecList::Insert(int32_t index, const void* item) {
    // One more than the count is allowed, so that an index equal to Count appends.
    CheckIndex(index, FCount + 1);
    int32_t l = index;
    int32_t b = BucketOf(index, l);
    if (b < 0) {
        AppendBucket();
        b = 0;
        l = index;
    }
    // An insertion at Count behind a full last bucket starts a new one.
    while (l >= FBucketSize) {
        AppendBucket();
        b = BucketCount() - 1;
        l -= FBucketSize;
    }
    TLargeRecList& bucket = *FBuckets[size_t(b)];
    if (bucket.Count() >= FBucketSize) {
        // A full bucket hands its last record to the next one; a full next one gets a fresh
        // bucket in between.
        int32_t n = b + 1;
        if (n == BucketCount())
            AppendBucket();
        else if (FBuckets[size_t(n)]->Count() >= FBucketSize)
            InsertBucket(n);
        TRecordBuffer last(FRecSize);
        // The last record is moved out before the insertion, so the bucket does not exceed its
        // size. The local index stays valid because it is below the bucket size.
        bucket.Get(bucket.Count() - 1, last.Data());
        bucket.Delete(bucket.Count() - 1);
        FBuckets[size_t(n)]->Insert(0, last.Data());
        // The next bucket now begins one record earlier; ShiftOffsets below adds one again. With
        // two full buckets of 4, an insertion at 1 puts a fresh bucket between them: its offset
        // goes 4, 3, 4, and the old second bucket's goes from 4 to 5.
        --FOffsets[size_t(n)];
    }
    bucket.Insert(l, item);
    ShiftOffsets(b, 1);
    ++FCount;
}

void THugeRecList::Delete(int32_t index) {
    CheckIndex(index, FCount);
    int32_t l = 0;
    const int32_t b = BucketOf(index, l);
    if (b < 0) Error("List index out of bounds (%d)", index);
    TLargeRecList& bucket = *FBuckets[size_t(b)];
    // The bucket checks the local index itself, so a slot that is counted but has no record throws
    // before offsets and count change.
    bucket.Delete(l);
    ShiftOffsets(b, -1);
    // Removed after the shift, which still needs b as a valid position.
    if (bucket.Count() == 0) RemoveBucket(b);
    --FCount;
}

void THugeRecList::Get(int32_t index, void* item) {
    CheckIndex(index, FCount);
    int32_t l = 0;
    const int32_t b = BucketOf(index, l);
    if (b < 0) Error("List index out of bounds (%d)", index);
    FBuckets[size_t(b)]->Get(l, item);
}

void THugeRecList::Put(int32_t index, const void* item) {
    CheckIndex(index, FCount);
    int32_t l = 0;
    int32_t b = BucketOf(index, l);
    // Example with buckets of 4, one bucket holding 2 records, Count raised to 11 and a write at
    // 9: the first bucket is filled to 4, a full one is added at offset 4, then one at offset 8
    // with 2 records, and the write lands in bucket 2 at local 1. FCount stays, as it already
    // covers these records.
    if (b < 0 || l >= FBucketSize) {
        // Count was raised past the buckets: full buckets up to the one that receives the
        // record, whose new records are zero until written.
        if (b >= 0) {
            TLargeRecList& full = *FBuckets[size_t(b)];
            const int32_t grow = FBucketSize - full.Count();
            if (grow > 0) {
                full.SetCount(FBucketSize);
                ShiftOffsets(b, grow);
            }
        }
        for (;;) {
            AppendBucket();
            TLargeRecList& added = *FBuckets.back();
            if (index < FOffsets.back() + FBucketSize) {
                added.SetCount(index - FOffsets.back() + 1);
                break;
            }
            added.SetCount(FBucketSize);
        }
        b = BucketOf(index, l);
    } else if (FBuckets[size_t(b)]->Count() <= l) {
        TLargeRecList& short_ = *FBuckets[size_t(b)];
        const int32_t grow = l + 1 - short_.Count();
        short_.SetCount(l + 1);
        // The bucket has grown, so later buckets start further on by the same amount.
        ShiftOffsets(b, grow);
    }
    FBuckets[size_t(b)]->Put(l, item);
}

void THugeRecList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1, FCount);
    CheckIndex(index2, FCount);
    TRecordBuffer a(FRecSize);
    TRecordBuffer b(FRecSize);
    // Both records are copied out before either is written, so just one bucket needs to be locked
    // at a time.
    Get(index1, a.Data());
    Get(index2, b.Data());
    Put(index1, b.Data());
    Put(index2, a.Data());
}

void THugeRecList::MoveItem(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    // As in the single-block list, the target is checked before the removal and counts positions
    // after it.
    CheckIndex(newIndex, FCount);
    TRecordBuffer record(FRecSize);
    Get(curIndex, record.Data());
    Delete(curIndex);
    Insert(newIndex, record.Data());
}

void THugeRecList::Clear() {
    FBuckets.clear();
    FOffsets.clear();
    FCount = 0;
}

TLargeRecList& THugeRecList::GetBucket(int32_t index) {
    CheckIndex(index, BucketCount());
    TLargeRecList& bucket = *FBuckets[size_t(index)];
    // The bucket gets its start index as of this call; later insertions or deletions shift
    // FOffsets without telling it.
    bucket.SetOffset(FOffsets[size_t(index)]);
    return bucket;
}

void THugeRecList::SetBucketCount(int32_t value) {
    if (value < 0) value = 0;
    while (BucketCount() > value) {
        // Records dropped with a bucket leave the total too; appended buckets are empty and do not
        // change it.
        FCount -= FBuckets.back()->Count();
        RemoveBucket(BucketCount() - 1);
    }
    while (BucketCount() < value) AppendBucket();
}

int32_t THugeRecList::FindBucket(const void* item, bool strict) {
    return LastBucketAtMost(FBuckets, [&](TLargeRecList& bucket) {
        TListLock lock(bucket);
        // The bucket's first record is on the left, so a result of zero or less means that it does
        // not come after the item.
        return Compare(bucket.At(0), item, strict);
    });
}

bool THugeRecList::Find(const void* item, int32_t& index, bool strict) {
    const int32_t b = FindBucket(item, strict);
    // The item comes before the first record of the first bucket, or there are no buckets; either
    // way it belongs at 0.
    if (b < 0) {
        index = 0;
        return false;
    }
    int32_t local = 0;
    const bool found = FBuckets[size_t(b)]->Find(item, local, strict);
    // A local index equal to the bucket's count names the start of the next bucket. With offsets 0
    // and 4, an item that belongs behind the first bucket gives 4, and Insert puts it at the front
    // of the second.
    index = local + FOffsets[size_t(b)];
    return found;
}

void* THugeRecList::LockItem(int32_t index) {
    int32_t l = 0;
    const int32_t b = BucketOf(index, l);
    return b < 0 ? nullptr : FBuckets[size_t(b)]->LockItem(l);
}

void THugeRecList::UnlockItem(int32_t index) {
    int32_t l = 0;
    const int32_t b = BucketOf(index, l);
    // Finds the bucket again from the index, so no insertion or deletion may shift it between
    // LockItem and this call.
    if (b >= 0) FBuckets[size_t(b)]->Unlock();
}

void THugeRecList::Sort() {
    if (FCount <= 1) return;
    TRecordBuffer pivot(FRecSize);
    auto takePivot = [&](int32_t i) { Get(i, pivot.Data()); };
    auto compareToPivot = [&](int32_t i) {
        const void* p = LockItem(i);
        // Releases the bucket when Compare throws as well; otherwise it would stay locked and
        // Flush would refuse it.
        TScopeGuard unlock([this, i] { UnlockItem(i); });
        const int c = Compare(p, pivot.Data(), true);
        unlock.Run();
        return c;
    };
    // Exchanges alter record contents and not bucket sizes, so the offsets stay valid throughout
    // the sort.
    auto exchange = [&](int32_t a, int32_t b) { Exchange(a, b); };
    QuickSort(0, FCount - 1, takePivot, compareToPivot, exchange);
}

void THugeRecList::SetSorted(bool value) {
    FSorted = value;
    // Buckets get the flag without being sorted one by one, because Sort orders records across the
    // whole list.
    for (auto& bucket : FBuckets) bucket->FSorted = value;
    if (value) Sort();
}

void THugeRecList::Flush() {
    for (auto& bucket : FBuckets) bucket->Flush();
}

void THugeRecList::SaveToStream(TStream& stream) {
    // The table holds handles and counts but no records, so the buckets are flushed before their
    // handles are read.
    Flush();
    std::vector<int32_t> table;
    table.reserve(2 + 2 * FBuckets.size());
    table.push_back(FCount);
    table.push_back(BucketCount());
    // Buckets of 4 and 2 records give 6, 2, then the first handle, 4, the second handle, 2.
    for (auto& bucket : FBuckets) {
        table.push_back(bucket->Handle());
        table.push_back(bucket->Count());
    }
    stream.WriteBuffer(table.data(), int64_t(table.size() * sizeof(int32_t)));
}

void THugeRecList::LoadFromStream(TStream& stream) {
    Clear();
    int32_t header[2];
    stream.ReadBuffer(header, sizeof header);
    const int32_t count = header[0], buckets = header[1];
    if (count < 0 || count > MaxListSize) throw EReadError(Format("List count out of bounds (%d)", count));
    // The table must be in the stream before anything is made for it.
    if (buckets < 0 || int64_t(buckets) * 8 > stream.GetSize() - stream.GetPosition()) throw EReadError(SReadError);
    std::vector<int32_t> table(size_t(buckets) * 2);
    if (buckets > 0) stream.ReadBuffer(table.data(), int64_t(table.size() * sizeof(int32_t)));
    // Summed in 64 bits, so large counts cannot wrap round to the expected total.
    int64_t total = 0;
    for (int32_t i = 0; i < buckets; ++i) {
        const int32_t n = table[size_t(i) * 2 + 1];
        if (n < 0 || n > MaxListSize) throw EReadError(Format("List count out of bounds (%d)", n));
        total += n;
    }
    // A mismatch throws before any bucket is made, leaving the list empty.
    if (total != count) throw EReadError(Format("List count out of bounds (%d)", count));
    FBuckets.reserve(size_t(buckets));
    FOffsets.reserve(size_t(buckets));
    int32_t offset = 0;
    for (int32_t i = 0; i < buckets; ++i) {
        std::unique_ptr<TLargeRecList> bucket = CreateBucket();
        const int32_t n = table[size_t(i) * 2 + 1];
        bucket->SetHandle(table[size_t(i) * 2]);
        bucket->FCount = n;
        bucket->FCapacity = n;
        // Marks the records as defined though none are in memory yet; otherwise the first LockList
        // would zero what the unit has just loaded.
        bucket->FDefined = n;
        FBuckets.push_back(std::move(bucket));
        FOffsets.push_back(offset);
        offset += n;
    }
    FCount = count;
}

// --- THugeLookupStringList --------------------------------------------------------------------

THugeLookupStringList::THugeLookupStringList(TMemoryUnits& memory, int32_t bucketSize)
    : THugeRecList(memory, bucketSize, 4, [](TMemoryUnits& m, int32_t) {
          return std::unique_ptr<TLargeRecList>(new TLargeLookupStringList(m));
      }) {}

std::unique_ptr<TLargeRecList> THugeLookupStringList::CreateBucket() {
    std::unique_ptr<TLargeRecList> bucket = THugeRecList::CreateBucket();
    // Buckets fetch texts through GetValue, which reads the list's OnLookup at each call, so it
    // may be assigned after buckets exist.
    static_cast<TLargeLookupStringList&>(*bucket).OnLookup = MakeMethod(this, &THugeLookupStringList::GetValue);
    return bucket;
}

std::string THugeLookupStringList::GetValue(int32_t id) { return OnLookup ? OnLookup(id) : std::string(); }

int THugeLookupStringList::Compare(const void* item1, const void* item2, bool strict) {
    if (OnCompare) return OnCompare(item1, item2, strict);
    int32_t a, b;
    std::memcpy(&a, item1, sizeof a);
    std::memcpy(&b, item2, sizeof b);
    return CompareText(GetValue(a), GetValue(b));
}

int32_t THugeLookupStringList::FindBucket(const void* item, bool) {
    const std::string& text = *static_cast<const std::string*>(item);
    // Chooses by text alone; FirstId is safe to call because empty buckets are passed over before
    // the comparison.
    return LastBucketAtMost(FBuckets, [&](TLargeRecList& bucket) { return CompareText(GetValue(FirstId(bucket)), text); });
}

int32_t THugeLookupStringList::Add(const void* item) {
    int32_t id;
    std::memcpy(&id, item, sizeof id);
    return AddLookupId<THugeRecList>(*this, id, [this](int32_t i) { return GetValue(i); });
}

bool THugeLookupStringList::FindExact(int32_t id, const std::string& text, int32_t& index) {
    // The bucket by (text, id), so a run of equal texts across buckets is searched where the id
    // belongs.
    const int32_t b = LastBucketAtMost(FBuckets, [&](TLargeRecList& bucket) {
        const int32_t first = FirstId(bucket);
        const int c = CompareText(GetValue(first), text);
        // With bucket starts (a, 1), (b, 2), (b, 9), a search for (b, 5) picks bucket 1, where
        // text alone would lead to bucket 2.
        return c != 0 ? c : CompareIds(first, id);
    });
    if (b < 0) {
        index = 0;
        return false;
    }
    int32_t local = 0;
    const bool found = static_cast<TLargeLookupStringList&>(*FBuckets[size_t(b)]).FindExact(id, text, local);
    // As in Find, the local result is turned into a global index, also when the pair is absent and
    // the index is where it would go.
    index = local + FOffsets[size_t(b)];
    return found;
}

}  // namespace tarvik
