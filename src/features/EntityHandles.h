// The entity-handle table of an older-store feature class: entity id n lives in storage handle
// slot n-1 of the class's entity store. Ids are given out in order and never reused; a deleted
// entity leaves -1 in its slot.
//
// Record layout (32-bit little-endian), by the table's map version:
//   up to 1.3999: slot count n, n handles, n further values (read past), live count, that
//     many values (read past);
//   1.4 to below 1.579: live count, slot count n, n handles (read when first needed);
//   1.579 on: live count, then the bucket table of the handle list (slots, buckets, per bucket
//     its record handle and slot count); each bucket's handles stand in their own record.
//
// What must stay true: nothing read from a record is trusted (counts are checked against the
// bytes present before anything is allocated), and a table is written back in the layout of
// its own version, so a reopened table reads what was saved.
#pragma once

#include "core/HugeRecordLists.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

class TEntity;
class TGeoFeature;
class TStorage;
class TStorageStream;

// A damaged entity-handle table or attribute record of the older store.
TARVIK_EXCEPTION_CLASS(EOlderStoreError, EReadError)

namespace olderstore {
// Map versions at which the record layouts of the older store change.
constexpr double OldestLayoutLimit = 1.3999;
constexpr double BucketLayoutFrom = 1.579;
inline bool OldestLayout(double MapVersion) { return MapVersion <= OldestLayoutLimit; }
inline bool BucketLayout(double MapVersion) { return MapVersion >= BucketLayoutFrom; }

int32_t ReadInt32(TStream& Stream);
void WriteInt32(TStream& Stream, int32_t Value);
// A count read from Stream, refused (EOlderStoreError What) unless 0 <= count and count items
// of ItemSize bytes can still follow in the stream.
int32_t ReadCount(TStream& Stream, int32_t ItemSize, const char* What);
// Reads or writes a bucket of 32-bit values from/into its own record of Store (bucket layout),
// or, when the bucket keeps no record of its own, leaves the work to the caller (false).
bool LoadBucketRecord(TStorage& Store, TMemoryUnit& Unit, const char* What);
// The bucket's values from record Handle at Offset (EOlderStoreError when they are not there).
void LoadBucketAt(TStorage& Store, int32_t Handle, int64_t Offset, TMemoryUnit& Unit, const char* What);
// Every bucket read into memory and marked to be written afresh without a record (the list
// moves to another store).
void DetachBuckets(THugeRecList& List);
void SaveBucketRecord(TStorage& Store, TMemoryUnit& Unit);

// Held by the load and discard handlers of lists kept in a store.
class TBucketTransfer {
public:
    TBucketTransfer();
    ~TBucketTransfer();
    TBucketTransfer(const TBucketTransfer&) = delete;
    TBucketTransfer& operator=(const TBucketTransfer&) = delete;
};
}  // namespace olderstore

class TEntityHandles : public TObject {
public:
    static constexpr int32_t BucketSize = 1000;

    TEntityHandles(TGeoFeature* GeoFeature, TStorage& EntityStore, double MapVersion);
    ~TEntityHandles() override;
    std::string ClassName() const override { return "TEntityHandles"; }

    // Live entities.
    int32_t Count() const { return FCount; }
    // The id the next Add gives.
    int32_t MaxId() const { return FEntityOffsets->Count() + 1; }
    double MapVersion() const { return FMapVersion; }
    int32_t StorageHandle() const { return FStorageHandle; }
    void SetStorageHandle(int32_t Value) { FStorageHandle = Value; }
    TStorage& EntityStore() const { return *FEntityStore; }
    THugeIntList& EntityOffsets() const { return *FEntityOffsets; }

    // -1 for an id outside the slots; negative for a deleted entity.
    int32_t GetHandle(int32_t Id);
    // The new entity's id.
    int32_t Add(int32_t Handle);
    // The record is emptied but stays allocated; the id is never given again.
    void DeleteById(int32_t Id);
    // Live entities in id order: the entity is cleared and given the id.
    bool GetFirstEntity(TEntity& Entity);
    bool GetNextEntity(TEntity& Entity);
    // Drops every entity's record from the store, then Clear.
    void Empty();
    void Clear();
    int64_t Overhead() const { return 0; }

    void Load();
    void Save(TStorage& Storage);
    void ReadHandles(TStream& Stream);
    void SkipIndex(TStream& Stream);
    void WriteHandles(TStream& Stream);
    // The stream properties "Handles" and "Index" of older project files (read only).
    void DefineProperties(TFiler& Filer);

private:
    void MakeList();
    void Changed();
    void LoadBucket(TMemoryUnit* Unit);
    void DiscardBucket(TMemoryUnit* Unit);
    // The one bucket of the layouts before 1.579, written into the table's own record.
    void WriteSingleBucket(TMemoryUnit& Unit);

    double FMapVersion;
    int32_t FStorageHandle = -1;
    TGeoFeature* FGeoFeature;
    std::unique_ptr<THugeIntList> FEntityOffsets;
    TStorage* FEntityStore;
    int32_t FCount = 0;
    int32_t FCur = -1;
    int32_t FStartCur = 0;
    int32_t FEndCur = -1;
    // The live count a record of the oldest layout carries after its handles.
    bool FReadingOldest = false;
};

}  // namespace tarvik
