/*
 * Maps each entity id to the handle of its storage record, and reads and writes that map in one of
 * three layouts picked by map version. The handles live in a bucketed list backed by a shared
 * memory pool, which calls LoadBucket when a bucket is needed and DiscardBucket when one leaves
 * memory, so values can reach the store outside Save. Load runs ReadHandles and then SkipIndex,
 * while Save goes through WriteHandles. The handlers find their data through FEntityStore and
 * FStorageHandle, so those two must match the buckets' state whenever the pool may act.
 */
#include "features/EntityHandles.h"

#include "core/MemoryUnits.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "platform/rtl/ScopeGuard.h"
#include "storage/Storage.h"

#include <cstring>
#include <limits>
#include <vector>

namespace tarvik {

namespace olderstore {

int32_t ReadInt32(TStream& Stream) {
    int32_t v;
    Stream.ReadBuffer(&v, sizeof v);
    return v;
}

void WriteInt32(TStream& Stream, int32_t Value) { Stream.WriteBuffer(&Value, sizeof Value); }

// The items must fit behind the four bytes of the count itself. With 20 bytes left and 8-byte
// items, left - 4 is 16, so a count of 2 passes and 3 throws. The product is taken in 64 bits so
// that a large count cannot wrap.
int32_t ReadCount(TStream& Stream, int32_t ItemSize, const char* What) {
    const int64_t left = Stream.GetSize() - Stream.GetPosition();
    if (left < 4) throw EOlderStoreError(Format("Damaged %s: record too short", What));
    const int32_t n = ReadInt32(Stream);
    if (n < 0 || n > MaxListSize || int64_t(n) * ItemSize > left - 4)
        throw EOlderStoreError(Format("Damaged %s: count %d out of bounds", What, n));
    return n;
}

void LoadBucketAt(TStorage& Store, int32_t Handle, int64_t Offset, TMemoryUnit& Unit, const char* What) {
    const auto* bucket = static_cast<const TLargeRecList*>(Unit.Owner());
    const int64_t bytes = int64_t(bucket->Count()) * 4;
    TStorageStream stream(Store, Handle);
    // The size is tested before the unit is locked or filled: three values at offset 8 need a
    // record of at least 20 bytes.
    if (stream.GetSize() < Offset + bytes) throw EOlderStoreError(Format("Damaged %s: values missing", What));
    if (bytes == 0) return;
    stream.Seek(Offset, TSeekOrigin::soBeginning);
    void* p = Unit.Lock(false, int32_t(bytes));
    TScopeGuard unlock([&Unit] { Unit.Unlock(false); });
    stream.ReadBuffer(p, bytes);
    unlock.Run();
}

bool LoadBucketRecord(TStorage& Store, TMemoryUnit& Unit, const char* What) {
    if (Unit.Handle() <= 0) return false;
    LoadBucketAt(Store, Unit.Handle(), 0, Unit, What);
    return true;
}

void DetachBuckets(THugeRecList& List) {
    for (int32_t b = 0; b < List.BucketCount(); ++b) {
        TLargeRecList& bucket = List.GetBucket(b);
        // Locking brings the values in through the load handler, which still needs the old record
        // handle, so the handle may be set to 0 only afterwards.
        bucket.LockList();
        bucket.Unlock();
        bucket.SetHandle(0);
        // Putting the first value back unchanged marks the bucket as modified. Without that,
        // DiscardBucket would skip it and the new store would not get its values.
        if (bucket.Count() > 0) {
            int32_t v;
            bucket.Get(0, &v);
            bucket.Put(0, &v);
        }
    }
}

void SaveBucketRecord(TStorage& Store, TMemoryUnit& Unit) {
    const auto* bucket = static_cast<const TLargeRecList*>(Unit.Owner());
    // A handle of -1 makes TStorageStream create a record, and the unit keeps its handle so that a
    // later load finds it. A bucket stored before reuses its own record.
    const int32_t handle = Unit.Handle() > 0 ? Unit.Handle() : -1;
    TStorageStream stream(Store, handle);
    Unit.SetHandle(stream.Handle());
    stream.SetSize(0);
    if (bucket->Count() > 0) stream.WriteBuffer(Unit.Memory(), int64_t(bucket->Count()) * 4);
}

}  // namespace olderstore

using namespace olderstore;

namespace {
constexpr const char* kWhat = "entity handle table";

// Count was checked against the stream's bytes.
void AddFromStream(TStream& Stream, int32_t Count, THugeIntList& List) {
    std::vector<int32_t> values(static_cast<size_t>(Count));
    if (Count > 0) Stream.ReadBuffer(values.data(), int64_t(Count) * 4);
    for (int32_t v : values) List.Add(v);
}

// The live count and the index that follows it in the oldest layout, written as zeros.
void WriteOldestTail(TStream& Stream, int32_t Count) {
    WriteInt32(Stream, Count);
    const std::vector<int32_t> zeros(static_cast<size_t>(Count), 0);
    if (Count > 0) Stream.WriteBuffer(zeros.data(), int64_t(Count) * 4);
}
}  // namespace

// The pool is held while a bucket moves between memory and the store: the store's own table
// lives in the same pool, and a discard started inside the store's work would reenter it.
olderstore::TBucketTransfer::TBucketTransfer() { GlobalMemoryUnits().Lock(); }
olderstore::TBucketTransfer::~TBucketTransfer() { GlobalMemoryUnits().Unlock(); }

TEntityHandles::TEntityHandles(TGeoFeature* GeoFeature, TStorage& EntityStore, double MapVersion)
    : FMapVersion(MapVersion), FGeoFeature(GeoFeature), FEntityStore(&EntityStore) {
    MakeList();
}

TEntityHandles::~TEntityHandles() = default;

void TEntityHandles::MakeList() {
    FEntityOffsets = std::make_unique<THugeIntList>(GlobalMemoryUnits(), BucketSize);
    // Before 1.579 the table is one bucket of any size, kept in the table's own record.
    if (!BucketLayout(FMapVersion)) FEntityOffsets->SetBucketSize(std::numeric_limits<int32_t>::max());
    FEntityOffsets->OnLoad = MakeMethod(this, &TEntityHandles::LoadBucket);
    FEntityOffsets->OnDiscard = MakeMethod(this, &TEntityHandles::DiscardBucket);
}

void TEntityHandles::Changed() {
    if (FGeoFeature) FGeoFeature->Changed(nullptr);
}

int32_t TEntityHandles::GetHandle(int32_t Id) {
    if (Id <= 0 || Id > FEntityOffsets->Count()) return -1;
    return FEntityOffsets->Get(Id - 1);
}

// The id comes from the slot count, not from FCount. After three adds and one delete FCount is 2,
// yet the next id is 4.
int32_t TEntityHandles::Add(int32_t Handle) {
    const int32_t index = FEntityOffsets->Add(Handle);
    ++FCount;
    Changed();
    return index + 1;
}

// An id out of range or already deleted yields no positive handle, so a repeated delete cannot
// lower FCount twice. The slot stays, holding -1, because removing it would shift the id of each
// later entity.
void TEntityHandles::DeleteById(int32_t Id) {
    const int32_t handle = GetHandle(Id);
    if (handle <= 0) return;
    --FCount;
    FEntityOffsets->Put(Id - 1, -1);
    TStorageStream(*FEntityStore, handle).SetSize(0);
    Changed();
}

bool TEntityHandles::GetFirstEntity(TEntity& Entity) {
    FCur = -1;
    return GetNextEntity(Entity);
}

// FCur holds the slot last returned, so a table supports one walk at a time. Slots 12, -1, 30 give
// ids 1 and 3.
bool TEntityHandles::GetNextEntity(TEntity& Entity) {
    while (++FCur < FEntityOffsets->Count()) {
        if (FEntityOffsets->Get(FCur) < 0) continue;
        Entity.Clear();
        Entity.SetId2(FCur + 1);
        return true;
    }
    return false;
}

void TEntityHandles::Empty() {
    for (int32_t i = 0; i < FEntityOffsets->Count(); ++i) {
        const int32_t handle = FEntityOffsets->Get(i);
        if (handle > 0 && FEntityStore->HasHandle(handle)) FEntityStore->DropHandle(handle);
    }
    Clear();
}

void TEntityHandles::Clear() {
    FEntityOffsets->Clear();
    FCount = 0;
    Changed();
}

void TEntityHandles::Load() {
    Clear();
    if (FStorageHandle <= 0) return;
    // The buckets stay in memory until the whole record is read: one discarded half-way
    // would write itself back into this record, with a live count not read yet.
    TMemoryUnits& pool = GlobalMemoryUnits();
    pool.Lock();
    // On failure the table read nothing, and what the pool then cannot discard stays in memory.
    TScopeGuard unlock([&pool] { pool.Unlock(); });
    // Guards run in reverse order of declaration: on an exception the table is emptied while the
    // pool is still locked, and only then is the pool released.
    TScopeGuard clear([this] { Clear(); });
    {
        TStorageStream stream(*FEntityStore, FStorageHandle);
        ReadHandles(stream);
        SkipIndex(stream);
    }
    clear.Dismiss();
    unlock.Run();
}

void TEntityHandles::Save(TStorage& Storage) {
    if (&Storage != FEntityStore) {
        // This must come before the two assignments: the load handler reads through FEntityStore
        // and FStorageHandle, which still have to name the old store and record. The old record
        // handle means nothing in the new store, hence the -1.
        DetachBuckets(*FEntityOffsets);
        FStorageHandle = -1;
        FEntityStore = &Storage;
    }
    if (FStorageHandle <= 0) {
        if (FEntityOffsets->Count() == 0) return;
        TStorageStream made(*FEntityStore, -1);
        FStorageHandle = made.Handle();
    }
    TStorageStream stream(*FEntityStore, FStorageHandle);
    // In the layout from 1.4 to below 1.579 the record is not cut here, because a bucket not yet
    // loaded still has its values in it.
    if (BucketLayout(FMapVersion)) stream.SetSize(0);
    WriteHandles(stream);
}

void TEntityHandles::ReadHandles(TStream& Stream) {
    FEntityOffsets->Clear();
    if (OldestLayout(FMapVersion)) {
        const int32_t n = ReadCount(Stream, 8, kWhat);
        AddFromStream(Stream, n, *FEntityOffsets);
        Stream.Seek(int64_t(n) * 4, TSeekOrigin::soCurrent);
        FReadingOldest = true;
        return;
    }
    FCount = ReadInt32(Stream);
    if (BucketLayout(FMapVersion)) {
        FEntityOffsets->LoadFromStream(Stream);
    } else {
        const int32_t n = ReadCount(Stream, 4, kWhat);
        if (FStorageHandle <= 0) {
            // A stream property of a project file: no record to come back to.
            AddFromStream(Stream, n, *FEntityOffsets);
        } else {
        // One bucket standing in the table's record at offset 8, read at its first use.
        TMemoryStream table;
        // Builds the bucket table that this layout lacks. For 250 slots in record 17 it is 250, 1,
        // 17, 250: slots, buckets, record handle, slots in the bucket. With no slots only the
        // first two values, both 0, are written.
        const int32_t form[4] = {n, n > 0 ? 1 : 0, FStorageHandle, n};
        table.WriteBuffer(form, n > 0 ? 16 : 8);
        table.Seek(0, TSeekOrigin::soBeginning);
        FEntityOffsets->LoadFromStream(table);
        }
    }
    if (FCount < 0 || FCount > FEntityOffsets->Count())
        throw EOlderStoreError(Format("Damaged %s: live count %d out of bounds", kWhat, FCount));
}

void TEntityHandles::SkipIndex(TStream& Stream) {
    if (!OldestLayout(FMapVersion)) return;
    const int32_t n = ReadCount(Stream, 4, kWhat);
    Stream.Seek(int64_t(n) * 4, TSeekOrigin::soCurrent);
    // ReadHandles sets this flag because the oldest layout keeps its live count here, after the
    // handles. The range check that ReadHandles makes for newer layouts is therefore made here.
    if (FReadingOldest) {
        FReadingOldest = false;
        if (n > FEntityOffsets->Count())
            throw EOlderStoreError(Format("Damaged %s: live count %d out of bounds", kWhat, n));
        FCount = n;
    }
}

void TEntityHandles::WriteHandles(TStream& Stream) {
    if (OldestLayout(FMapVersion)) {
        // The layout this table is read in: slots, handles, as many zeros, live count, no index.
        const int32_t n = FEntityOffsets->Count();
        // Three slots with two live entities make 4 + 12 + 12 + 4 + 8 = 40 bytes.
        Stream.SetSize(0);
        WriteInt32(Stream, n);
        for (int32_t i = 0; i < n; ++i) WriteInt32(Stream, FEntityOffsets->Get(i));
        const std::vector<int32_t> zeros(static_cast<size_t>(n), 0);
        if (n > 0) Stream.WriteBuffer(zeros.data(), int64_t(n) * 4);
        WriteOldestTail(Stream, FCount);
        return;
    }
    Stream.Seek(0, TSeekOrigin::soBeginning);
    WriteInt32(Stream, FCount);
    if (BucketLayout(FMapVersion)) {
        FEntityOffsets->SaveToStream(Stream);
        return;
    }
    if (FEntityOffsets->BucketCount() == 0) {
        Stream.SetSize(4);
        WriteInt32(Stream, 0);
        return;
    }
    // Only the live count has been written so far. Flush leaves the slot count and handles to
    // DiscardBucket, which writes a modified bucket through WriteSingleBucket and leaves an
    // unmodified one as it stands in the record.
    FEntityOffsets->Flush();
}

void TEntityHandles::LoadBucket(TMemoryUnit* Unit) {
    TBucketTransfer transfer;
    if (BucketLayout(FMapVersion)) {
        LoadBucketRecord(*FEntityStore, *Unit, kWhat);
        return;
    }
    // A bucket made in memory has nothing stored yet.
    if (Unit->Handle() <= 0 || FStorageHandle <= 0) return;
    LoadBucketAt(*FEntityStore, FStorageHandle, OldestLayout(FMapVersion) ? 4 : 8, *Unit, kWhat);
}

void TEntityHandles::DiscardBucket(TMemoryUnit* Unit) {
    if (!Unit->Modified()) return;
    TBucketTransfer transfer;
    if (BucketLayout(FMapVersion)) {
        SaveBucketRecord(*FEntityStore, *Unit);
        return;
    }
    WriteSingleBucket(*Unit);
}

void TEntityHandles::WriteSingleBucket(TMemoryUnit& Unit) {
    if (FStorageHandle <= 0) {
        TStorageStream made(*FEntityStore, -1);
        FStorageHandle = made.Handle();
    }
    const auto* bucket = static_cast<const TLargeRecList*>(Unit.Owner());
    const int32_t n = bucket->Count();
    TStorageStream stream(*FEntityStore, FStorageHandle);
    if (OldestLayout(FMapVersion)) {
        // The bucket leaves memory before a save: the whole record in the oldest layout.
        stream.SetSize(0);
        WriteInt32(stream, n);
        if (n > 0) stream.WriteBuffer(Unit.Memory(), int64_t(n) * 4);
        const std::vector<int32_t> zeros(static_cast<size_t>(n), 0);
        if (n > 0) stream.WriteBuffer(zeros.data(), int64_t(n) * 4);
        WriteOldestTail(stream, FCount);
        return;
    }
    if (stream.GetSize() < 4) {
        stream.SetSize(0);
        WriteInt32(stream, FCount);
    }
    // Cutting to four bytes keeps the live count and drops the old slot count and handles, so a
    // shorter list leaves no stale tail. Three slots end in a record of 8 + 12 = 20 bytes.
    stream.SetSize(4);
    stream.Seek(4, TSeekOrigin::soBeginning);
    WriteInt32(stream, n);
    if (n > 0) stream.WriteBuffer(Unit.Memory(), int64_t(n) * 4);
    Unit.SetHandle(FStorageHandle);
}

void TEntityHandles::DefineProperties(TFiler& Filer) {
    if (!Filer.IsReader()) return;
    // ReadHandles has to run before SkipIndex here as well, since it sets the flag that makes
    // SkipIndex take the live count.
    Filer.DefineBinaryProperty("Handles", [this](TStream& s) { ReadHandles(s); }, nullptr, false);
    Filer.DefineBinaryProperty("Index", [this](TStream& s) { SkipIndex(s); }, nullptr, false);
}

}  // namespace tarvik
