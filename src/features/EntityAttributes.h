// The text values of older-store entities (first of all their keys), kept apart from the
// geometry in the project's attribute store: one record per entity with its values by
// attribute position, and for each indexed attribute a list of entity ids sorted by value.
//
// Attribute record (little-endian): value count (unsigned 16-bit), then per value its byte
// length (unsigned 16-bit) and its bytes.
// Collection record: below map version 1.579 slot count and record handles, from 1.579 the
// bucket table of the handle list (each bucket in its own record); then the index directory:
// count, and per indexed attribute (position, handle of its index record).
// Index record: below 1.579 id count and ids, from 1.579 the bucket table of the id list.
//
// Values sort as CompareNumericText orders them: integers by value before texts, texts
// ignoring case; the index itself keeps the strict order (equal numbers by text, then by id),
// so a search without the strict flag finds the first of a run of equal numbers.
#pragma once

#include "core/HugeRecordLists.h"
#include "features/EntityHandles.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntity;
class TEntityAttributes;
class TGeoFeature;
class TStorage;

// A list of 32-bit values stored in records of a store: before map version 1.579 as one
// bucket in its owner's record (count and values), from 1.579 bucket by bucket in records of
// their own, the owner's record holding the bucket table.
class TStoredIntList {
public:
    TStoredIntList(TStorage*& Store, double MapVersion, const char* What);
    THugeIntList& List() { return *FList; }
    // The owner's record; -1 when none.
    int32_t RecordHandle = -1;

    // The list from the owner's record at its position (the single-bucket values at once).
    void Read(TStream& Stream);
    void Write(TStream& Stream);
    // Every bucket read, then marked to be written afresh (the list moves to another store).
    void Detach();

private:
    void LoadBucket(TMemoryUnit* Unit);
    void DiscardBucket(TMemoryUnit* Unit);

    TStorage*& FStore;
    double FMapVersion;
    const char* FWhat;
    std::unique_ptr<THugeIntList> FList;
};

class TEntityAttribute : public TObject {
public:
    TEntityAttribute(TEntityAttributes& Owner, int32_t Position, const std::string& Name, bool Indexed,
                     bool Unique);
    std::string ClassName() const override { return "TEntityAttribute"; }

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    bool Indexed() const { return FIndexed; }
    bool Unique() const { return FUnique; }
    int32_t Position() const { return FPosition; }
    int32_t StorageHandle() const { return FAttributeIndex.RecordHandle; }
    void SetStorageHandle(int32_t Value) { FAttributeIndex.RecordHandle = Value; }
    // The ids in index order.
    THugeIntList& AttributeIndex() { return FAttributeIndex.List(); }

    // The first entity whose value equals Value (strict comparison); -1 when none.
    int32_t GetId(const std::string& Value);
    std::string GetValue(int32_t Id);
    void SetValue(int32_t Id, const std::string& Value);
    // Index: the first entry not below Value; true when it equals Value.
    bool FindValue(const std::string& Value, int32_t& Index, bool Strict);

    void LoadIndex();
    void SaveIndex(TStorage& Storage);
    void Empty();
    void Clear();

private:
    friend class TEntityAttributes;
    void AddEntry(int32_t Id, const std::string& Value);
    void RemoveEntry(int32_t Id, const std::string& Value);
    // The position of (Value, Id) in the index's strict order.
    int32_t EntryPosition(int32_t Id, const std::string& Value);

    TEntityAttributes& FOwner;
    int32_t FPosition;
    std::string FName;
    bool FIndexed;
    bool FUnique;
    TStoredIntList FAttributeIndex;
};

class TEntityAttributes : public TObject {
public:
    TEntityAttributes(TGeoFeature* GeoFeature, TStorage& AttributeStore, double MapVersion);
    ~TEntityAttributes() override;
    std::string ClassName() const override { return "TEntityAttributes"; }

    TEntityAttribute* Add(const std::string& Name, bool Indexed, bool Unique);
    TEntityAttribute* GetItem(int32_t Index) const;
    int32_t Count() const { return int32_t(FItems.size()); }
    double MapVersion() const { return FMapVersion; }
    TStorage& AttributeStore() const { return *FAttributeStore; }
    TStorage*& AttributeStoreRef() { return FAttributeStore; }
    int32_t StorageHandle() const { return FAttributeHandles.RecordHandle; }
    void SetStorageHandle(int32_t Value) { FAttributeHandles.RecordHandle = Value; }
    THugeIntList& AttributeHandles() { return FAttributeHandles.List(); }

    int32_t GetHandle(int32_t Id);
    int32_t GetId(int32_t Index, const std::string& Value);
    std::string GetAttribute(int32_t Id, int32_t Attribute);
    void SetAttribute(int32_t Id, int32_t Index, const std::string& Value);
    // Stream at its position: count (unsigned 16-bit) and values, or nothing left (no values).
    void SetAttributes(int32_t Id, TStream& Stream);
    void Delete(int32_t Id);
    void Empty();
    void Clear();
    void Load();
    void Save(TStorage& Storage);

    // The values of an attribute record (EOlderStoreError when damaged).
    static std::vector<std::string> ReadValues(TStream& Stream);
    static void WriteValues(TStream& Stream, const std::vector<std::string>& Values);

private:
    // The entity's record, made (and its slot set) when it has none.
    int32_t RecordFor(int32_t Id);
    std::vector<std::string> Values(int32_t Handle);
    void Changed();

    double FMapVersion;
    TGeoFeature* FGeoFeature;
    TStorage* FAttributeStore;
    TStoredIntList FAttributeHandles;
    std::vector<std::unique_ptr<TEntityAttribute>> FItems;
};

// Walks a class's entities in id order or, given an attribute, in the order of its index
// within a range of values.
class TEntityAttributeIterator {
public:
    // Attribute: the position of the attribute whose index orders the walk; another value
    // walks in id order. Handles: the class's entity-handle table; Attributes: its attributes.
    TEntityAttributeIterator(TEntityHandles& Handles, TEntityAttributes& Attributes, int32_t Attribute);

    void StartAt(const std::string& Value);
    void LimitTo(const std::string& Value);
    void KeyMask(const std::string&) {}
    int32_t Count() const { return FEndCur - FStartCur + 1; }

    bool First(TEntity& Entity);
    bool Next(TEntity& Entity);
    bool Prev(TEntity& Entity);
    bool Last(TEntity& Entity);
    int32_t FirstId();
    int32_t NextId();
    int32_t PrevId();
    int32_t LastId();
    std::string FirstKey(int32_t* Id = nullptr);
    std::string NextKey(int32_t* Id = nullptr);
    std::string PrevKey(int32_t* Id = nullptr);
    std::string LastKey(int32_t* Id = nullptr);

private:
    int32_t Step(int32_t Direction);
    bool ToEntity(int32_t Id, TEntity& Entity);
    std::string ToKey(int32_t EntityId, int32_t* Id);
    void NeedAttribute() const;

    TEntityAttributes& FAttributes;
    bool FUseIndex = false;
    int32_t FCur = -1;
    int32_t FStartCur = 0;
    int32_t FEndCur = -1;
    TEntityHandles& FEntityHandles;
    TEntityAttribute* FEntityAttribute = nullptr;
    // The chosen attribute's index (null without one).
    THugeIntList* FEntityIndex = nullptr;
};

}  // namespace tarvik
