/*
 * Keeps fixed-size records as raw bytes in one vector, sized to the capacity times the record
 * size, with FCount marking how much of it is in use. Inserting, deleting and swapping copy bytes
 * within that block, so a record has to be plain data that survives memcpy. Find and Sort both
 * rest on the virtual Compare; a sorted Add takes its place from Find and then goes through
 * Insert. Deleting or lowering the count zeroes the slots given up, because Add without an item
 * hands out a slot without writing to it. Loading and assigning check the record size first, then
 * set the count and fill the block in one copy.
 */
#include "core/RecordLists.h"

#include "platform/rtl/ComponentStream.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

TARVIK_REGISTER_CLASS(TRecList, TObject) { c.DefineProperties(&TRecList::DefineProperties); }
TARVIK_REGISTER_CLASS(TIntList, TRecList) {}
TARVIK_REGISTER_CLASS(TInt64List, TRecList) {}
TARVIK_REGISTER_CLASS(TFloatList, TRecList) {}
TARVIK_REGISTER_CLASS(TInt64TupleList, TRecList) {}

namespace reclist_detail {

// Consumes the 8 header bytes and leaves the stream at the first record. The caller has changed
// nothing yet when this raises, so a refused stream leaves the list as it was.
int32_t ReadListHeader(TStream& stream, int32_t recSize, const std::string& className) {
    int32_t header[2];
    stream.ReadBuffer(header, sizeof header);
    const int32_t count = header[0];
    if (header[1] != recSize)
        throw EReadError(Format("Stream holds records of %d bytes; a %s holds records of %d bytes", header[1],
                                className, recSize));
    if (count < 0 || count > MaxListSize) throw EReadError(Format("List count out of bounds (%d)", count));
    const int64_t left = stream.GetSize() - stream.GetPosition();
    // The product is taken in 64 bits: 100,000,000 records of 24 bytes are 2,400,000,000 bytes,
    // which would overflow an int32_t.
    if (int64_t(count) * recSize > left) throw EReadError(SReadError);
    return count;
}

bool InsertEqual(TDuplicates duplicates) {
    if (duplicates == TDuplicates::dupError) throw EListError("List cannot contain duplicate values");
    return duplicates == TDuplicates::dupAccept;
}

}  // namespace reclist_detail

using namespace reclist_detail;

TRecList::TRecList(int32_t recSize) : FRecSize(recSize) {}

TRecList::~TRecList() = default;

void TRecList::Error(const char* msg, int32_t data) const { throw EListError(Format(msg, data)); }

// Without OnCompare all records count as equal here, so an unsorted Find on a non-empty plain list
// reports index 0. The typed lists override this with an order of their values.
int TRecList::Compare(const void* item1, const void* item2, bool strict) const {
    return OnCompare ? OnCompare(item1, item2, strict) : 0;
}

// The new capacity from GrowStep: 0 becomes 16, 16 becomes 32, 1,024 becomes 1,280.
void TRecList::Grow() { SetCapacity(int32_t(std::min<int64_t>(int64_t(FCapacity) + GrowStep(FCapacity), MaxListSize))); }

void TRecList::SetCapacity(int32_t value) {
    // FCount is never negative, so the first test also refuses negative values.
    if (value < FCount || value > MaxListSize) Error("List capacity out of bounds (%d)", value);
    FList.resize(size_t(value) * size_t(FRecSize));  // gained slots are zero
    // May move the block even when shrinking, so pointers from GetPtr must be taken again
    // afterwards.
    FList.shrink_to_fit();
    FCapacity = value;
}

void TRecList::SetCount(int32_t value) {
    if (value < 0 || value > MaxListSize) Error("List count out of bounds (%d)", value);
    // Leaves a quarter of headroom when the count outgrows the block: a count of 100 on an empty
    // list gives a capacity of 125.
    if (value > FCapacity) SetCapacity(int32_t(std::min<int64_t>(int64_t(value) * 5 / 4, MaxListSize)));
    if (value < FCount)
        std::memset(GetPtr(value), 0, size_t(FCount - value) * size_t(FRecSize));
    FCount = value;
}

// Appends at the end even in a sorted list, since a zero record is not compared with anything.
int32_t TRecList::Add() {
    if (FCount == FCapacity) Grow();
    return FCount++;
}

int32_t TRecList::Add(const void* item) {
    int32_t index = FCount;
    // Find replaces index with the place in the order. With dupIgnore an equal record stays as it
    // is and its index is returned; with dupError InsertEqual raises before anything is changed.
    if (FSorted && Find(item, index) && !InsertEqual(Duplicates)) return index;
    Insert(index, item);
    return index;
}

// The item must not point into this list: Grow can move the block and the shift below can
// overwrite the source before it is copied.
void TRecList::Insert(int32_t index, const void* item) {
    if (index < 0 || index > FCount) Error("List index out of bounds (%d)", index);
    if (FCount == FCapacity) Grow();
    // Taken only after Grow, which may have moved the block.
    uint8_t* p = static_cast<uint8_t*>(GetPtr(index));
    std::memmove(p + FRecSize, p, size_t(FCount - index) * size_t(FRecSize));
    std::memcpy(p, item, size_t(FRecSize));
    ++FCount;
}

void TRecList::Delete(int32_t index) {
    CheckIndex(index);
    uint8_t* p = static_cast<uint8_t*>(GetPtr(index));
    // Lowered first, so that FCount - index is the number of records behind the deleted one: with
    // 5 records and index 1, three move down and slot 4 is zeroed.
    --FCount;
    std::memmove(p, p + FRecSize, size_t(FCount - index) * size_t(FRecSize));
    std::memset(GetPtr(FCount), 0, size_t(FRecSize));
}

void TRecList::Get(int32_t index, void* item) const {
    CheckIndex(index);
    std::memcpy(item, GetPtr(index), size_t(FRecSize));
}

void TRecList::Put(int32_t index, const void* item) {
    CheckIndex(index);
    std::memcpy(GetPtr(index), item, size_t(FRecSize));
}

void TRecList::Exchange(int32_t index1, int32_t index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::vector<uint8_t> tmp(static_cast<size_t>(FRecSize));
    std::memcpy(tmp.data(), GetPtr(index1), tmp.size());
    std::memcpy(GetPtr(index1), GetPtr(index2), tmp.size());
    std::memcpy(GetPtr(index2), tmp.data(), tmp.size());
}

void TRecList::MoveItem(int32_t curIndex, int32_t newIndex) {
    if (curIndex == newIndex) return;
    // Checked before Delete, so a bad target cannot lose the record; Get checks curIndex. The
    // target is the index after the move: with A B C D, moving 0 to 2 gives B C A D.
    CheckIndex(newIndex);
    std::vector<uint8_t> tmp(static_cast<size_t>(FRecSize));
    Get(curIndex, tmp.data());
    Delete(curIndex);
    Insert(newIndex, tmp.data());
}

void TRecList::Clear() {
    FCount = 0;
    FCapacity = 0;
    std::vector<uint8_t>().swap(FList);
}

// In an unsorted list the first match wins, and index stays untouched when there is none.
bool TRecList::Find(const void* item, int32_t& index) const {
    if (FSorted)
        return FindSorted(FCount, Duplicates, index, [&](int32_t i) { return Compare(GetPtr(i), item, false); });
    for (int32_t i = 0; i < FCount; ++i)
        if (Compare(GetPtr(i), item, false) == 0) {
            index = i;
            return true;
        }
    return false;
}

void TRecList::Sort() {
    if (FCount <= 1) return;
    // The pivot is a copy because exchanges may move the record it came from.
    std::vector<uint8_t> pivot(static_cast<size_t>(FRecSize)), tmp(static_cast<size_t>(FRecSize));
    auto takePivot = [&](int32_t i) { std::memcpy(pivot.data(), GetPtr(i), pivot.size()); };
    auto compareToPivot = [&](int32_t i) { return Compare(GetPtr(i), pivot.data(), true); };
    auto exchange = [&](int32_t a, int32_t b) {
        std::memcpy(tmp.data(), GetPtr(a), tmp.size());
        std::memcpy(GetPtr(a), GetPtr(b), tmp.size());
        std::memcpy(GetPtr(b), tmp.data(), tmp.size());
    };
    QuickSort(0, FCount - 1, takePivot, compareToPivot, exchange);
}

void TRecList::SetSorted(bool value) {
    FSorted = value;
    // Sorts on each call with true, even when the list was sorted already; switching off leaves
    // the records in place.
    if (value) Sort();
}

void TRecList::SaveToStream(TStream& stream) const {
    // Three records of 8 bytes make 32 bytes in the stream: 8 of header and 24 of data.
    const int32_t header[2] = {FCount, FRecSize};
    stream.WriteBuffer(header, sizeof header);
    if (FCount > 0) stream.WriteBuffer(GetPtr(0), int64_t(FCount) * FRecSize);
}

void TRecList::LoadFromStream(TStream& stream) {
    const int32_t count = ReadListHeader(stream, FRecSize, ClassName());
    SetCount(count);
    if (count > 0) stream.ReadBuffer(GetPtr(0), int64_t(count) * FRecSize);
}

void TRecList::Assign(const TObject& source) {
    const auto* list = dynamic_cast<const TRecList*>(&source);
    if (!list || list->FRecSize != FRecSize)
        throw EConvertError(Format("Cannot assign a %s to a %s", source.ClassName(), ClassName()));
    // Without this, SetCount(0) would wipe the source before the copy. Only records are copied;
    // Sorted, Duplicates and OnCompare stay the target's own.
    if (list == this) return;
    SetCount(0);
    SetCount(list->FCount);
    if (FCount > 0) std::memcpy(GetPtr(0), list->GetPtr(0), size_t(FCount) * size_t(FRecSize));
}

void TRecList::DefineProperties(TFiler& filer) {
    filer.DefineBinaryProperty(
        "Data", [this](TStream& s) { LoadFromStream(s); }, [this](TStream& s) { SaveToStream(s); }, FCount > 0);
}

TInt64TupleList::TInt64TupleList() : TRecList(int32_t(sizeof(TInt64Tuple))) {
    // Set directly, as there are no records to sort yet.
    FSorted = true;
    Duplicates = TDuplicates::dupError;
}

// The built-in order reads just the first 8 bytes, the field A. So {5, 1} and {5, 9} are equal,
// and adding the second raises.
int TInt64TupleList::Compare(const void* item1, const void* item2, bool strict) const {
    return OnCompare ? OnCompare(item1, item2, strict) : CompareValues<int64_t>(item1, item2);
}

}  // namespace tarvik
