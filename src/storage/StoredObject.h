// An object of a stored-object file and the base of its typed properties. The object knows
// its store and id; class, name, parent, magic number and reference chains live in the store's
// tables. Its properties are indexed by the id their name has in the object's class and are
// made by name (new data) or lazily from the class description.
#pragma once

#include "storage/StoredObjects.h"
#include "storage/StoredRecordPool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCollectionProperty;
class TContainerProperty;

class TStoredObject {
public:
    // A new object, registered in the store (next id, magic number, class id of className or
    // of the instance's class when className is empty).
    TStoredObject(TStoredObjects* store, const std::string& className = {});
    // A new object of an instance class: its stored class name is the class's name, and the
    // instance answers to that class at once.
    TStoredObject(TStoredObjects* store, const TStoredObjectClass* classType);
    // The instance of an existing object.
    static TStoredObject* CreateFromStorage(TStoredObjects& store, int32_t id);
    virtual ~TStoredObject();
    TStoredObject(const TStoredObject&) = delete;
    TStoredObject& operator=(const TStoredObject&) = delete;
    // Objects and properties are small and many; they live in the stored-record pool.
    static void* operator new(std::size_t size) { return storedpool::Allocate(size); }
    static void operator delete(void* record, std::size_t size) noexcept { storedpool::Release(record, size); }

    static const TStoredObjectClass StaticClass;
    // The instance class the object was made as (TStoredObject's own unless NewObject or
    // FetchObject made it for another).
    virtual const TStoredObjectClass* ClassType() const { return FClassType; }

    int32_t Id() const { return FId; }
    int32_t Revision() const { return FRevision; }
    TStoredObjects* ObjectStore() const { return FObjectStore; }
    bool IsNew() const { return FNew; }
    bool IsLoaded() const { return FLoaded; }
    bool IsModified() const { return FModified; }

    virtual std::string Name();
    virtual void SetName(const std::string& value);
    int32_t ClassId() const;
    std::string StoredClassName() const;
    int32_t MagicNumber() const;
    void SetMagicNumber(int32_t value);
    int32_t ParentId() const;
    void SetParentId(int32_t value);
    int32_t ParentPropId() const;
    void SetParentPropId(int32_t value);
    TStoredObject* ParentObj();
    TStoredObject* RootObj() { return FObjectStore->GetObject(0); }
    int32_t PropertyCount() const;
    // The owning property of the parent object, nil without one.
    TContainerProperty* ParentProp();
    TCollectionProperty* Collection();
    void SetCollection(TCollectionProperty* value);
    int32_t Index();
    void SetIndex(int32_t value);
    int32_t LookupId();
    void SetUniqueName(const std::string& value);

    virtual TStoredObject* GetCounterpart(TStoredObject*) { return nullptr; }
    virtual void Init() {}
    virtual void InitNewObject();
    virtual void AfterAdopt() {}
    virtual void Done() {}
    virtual void AfterFetch() {}
    virtual void AfterLoad() {}
    virtual void BeforeSave() {}
    virtual void BeforeDrop() {}
    virtual void ObjectDeleted(int32_t, int32_t) {}
    virtual TStoredObject* FindObject(const std::string& name, const TStoredObjectClass* objClass, int32_t magicNum,
                                      int32_t sourceMagicNum);
    virtual void Assign(TStoredObject* source, TStoredObject* sourceRoot = nullptr,
                        TStoredObject* targetRoot = nullptr);
    virtual void Copy(TStoredObject* source);
    virtual void Delete();

    void EnsureLoaded();
    void Changed();
    void BeginRead() { FObjectStore->BeginRead(); }
    void EndRead() { FObjectStore->EndRead(); }
    void BeginWrite() { FObjectStore->BeginWrite(); }
    void EndWrite() { FObjectStore->EndWrite(); }

    // False when the block could not be read completely (the user has been told).
    bool ReadPropsFromStream(TSizeEncAccess& enc);
    void WritePropsToStream(TSizeEncAccess& enc);

    TStoredProperty* AddProperty(const std::string& name, TPropertyType propType, int32_t precision = 0,
                                 const std::string& description = {});
    TStoredProperty* AddProperty(const std::string& name, TPropertyType propType, const std::string& enumType,
                                 const std::string& description);
    bool HasProperty(const std::string& name, TStoredProperty*& prop);
    TStoredProperty* GetPropertyByName(const std::string& name);
    TStoredProperty* GetPropertyById(int32_t id);
    // Takes ownership of value.
    void SetPropertyById(int32_t id, TStoredProperty* value);
    // The property object at id, without making one.
    TStoredProperty* PropertyAt(int32_t id) const;

    TStoredObject* FindParent(const TStoredObjectClass* parentClass);
    bool IsParentOf(TStoredObject* childObj);
    std::string GetPath(const std::string& separator, const TStoredObjectClass* allowClass = nullptr,
                        const TStoredObjectClass* terminalClass = nullptr);
    bool IsSameAs(TStoredObject* source);

    int32_t AddInReference(TStoredObject* fromObject, int32_t fromPropId);
    int32_t AddOutReference(TStoredObject* toObject, int32_t fromPropId);
    int32_t FindInReference(TStoredObject* fromObject, int32_t fromPropId);
    int32_t FindInReference(bool first);
    // Copies the next record of the in-chain into ref; start with a zeroed ref and
    // started false (the chain of object 0 carries ToId 0, so ToId cannot mark the start).
    bool FindInReference(TObjRef& ref, bool& started);
    TStoredObject* FirstInRefObj(const TStoredObjectClass* classType);
    TStoredObject* NextInRefObj(const TStoredObjectClass* classType);

protected:
    TStoredObject(TStoredObjects& store, int32_t id);

private:
    friend class TStoredObjects;
    friend class TStoredProperty;
    struct TPropertyBlock;

    // The highest id that may have a property.
    int32_t PropertyIdLimit() const;
    // Room for the properties held apart (not in a cell) up to id count (at least).
    void EnsurePropertySlots(int32_t count);
    // The object's block with cells for the ids marked in wanted (of the kinds that have
    // cells) that have no property yet; nothing when the object has cells already.
    void PrepareCells(const bool* wanted, int32_t count);
    // Gives the object a block of that layout with cells up to id count (it has no cells yet).
    void TakeCells(uint32_t layout, int32_t count);
    bool InCell(const TStoredProperty* prop) const;
    // The layout of the object's block (the empty one without a block) and the block's size.
    const TStoredCellLayout& BlockLayout() const;
    size_t BlockBytes() const;

    // Pointers first and the small fields packed behind them: a store holds one instance per
    // object it has read.
    const TStoredObjectClass* FClassType = &StaticClass;
    TStoredObjects* FObjectStore = nullptr;
    // The properties: those made from the class description in cells of one block, others
    // (made by name, or of kinds without cells) in an array by id; nil until the first is made.
    TPropertyBlock* FBlock = nullptr;
    int32_t FId = 0;
    int32_t FRevision = 0;
    int32_t FInRefPtr = 0;
    bool FNew = false;
    bool FLoaded = false;
    bool FModified = false;
};

class TStoredProperty {
public:
    // Made from the class description: the caller enters it in the object's table.
    TStoredProperty(TStoredObject* storedObject, int32_t id);
    // Made by name: registers the name in the object's class and enters itself at its id.
    TStoredProperty(TStoredObject* storedObject, const std::string& name, TPropertyType propType, int32_t precision,
                    const std::string& description);
    virtual ~TStoredProperty() = default;
    TStoredProperty(const TStoredProperty&) = delete;
    TStoredProperty& operator=(const TStoredProperty&) = delete;
    // A property made by new carries its object's pointer just before itself; one made in a
    // cell of its object's block finds the pointer at the block's start.
    static void* operator new(std::size_t size);
    static void operator delete(void* record, std::size_t size) noexcept;
    static void* operator new[](std::size_t) = delete;

    virtual const char* ClassName() const { return "TStoredProperty"; }

    TStoredObject* StoredObject() const {
        TStoredObject* owner;
        std::memcpy(&owner, reinterpret_cast<const char*>(this) - FOwnerOffset, sizeof owner);
        return owner;
    }
    bool Modified() const { return FModified; }
    bool LastModified() const { return FLastModified; }
    std::string PropName() const;
    uint8_t PropType() const;
    int8_t Precision() const;
    std::string Description() const;

    virtual std::string AsString();
    virtual void SetAsString(const std::string& value);
    virtual int32_t AsInteger();
    virtual void SetAsInteger(int32_t value);
    virtual double AsFloat();
    virtual void SetAsFloat(double value);
    virtual bool AsBoolean();
    virtual void SetAsBoolean(bool value);
    virtual void ReadFromStream(TSizeEncAccess& enc);
    virtual void WriteToStream(TSizeEncAccess& enc);
    virtual void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot);
    virtual void Copy(TStoredProperty*) {}
    virtual int32_t CompareTo(TStoredProperty*) { return 0; }

    void Changed();
    void BeginRead() { StoredObject()->BeginRead(); }
    void EndRead() { StoredObject()->EndRead(); }
    void BeginWrite() { StoredObject()->BeginWrite(); }
    void EndWrite() { StoredObject()->EndWrite(); }

    // The fewest bytes that hold v unsigned: 0 for 0, then 1 to 4.
    static int UnsignedBytes(uint32_t v);

    // The payload size last read or written; the id fits a byte, as in the file.
    int32_t PropSize = 0;
    uint8_t PropId = 0;
    bool IsStored : 1 = false;

protected:
    // The common start of getters and setters: the store readable (writable) and the object
    // loaded.
    void StartGet();
    void StartSet();
    [[noreturn]] void CannotAccess(const char* verb, const char* as) const;
    // Writes the property id and the payload size (which becomes PropSize).
    void WriteHead(TSizeEncAccess& enc, int32_t size);

    // The flags share a byte and the object is found by a distance, so that the common part
    // takes 16 bytes: a store of many objects holds millions of properties.
    bool FModified : 1 = false;
    bool FLastModified : 1 = false;

private:
    friend class TStoredObject;
    // Where the object's pointer lies, counted back from the property.
    uint16_t FOwnerOffset = 0;
    void TakeOwner(TStoredObject* storedObject);
};

// Makes the property object of a type code from the class description.
std::unique_ptr<TStoredProperty> MakeStoredProperty(TStoredObject* object, int32_t id, uint8_t typeCode,
                                                    int8_t precision);
// The bytes of a cell for a property of the type code, 0 for the kinds that are kept apart
// (bytes, references, children); and the property made in such a cell of its object's block.
size_t StoredCellSize(uint8_t typeCode);
TStoredProperty* MakeStoredPropertyIn(void* cell, TStoredObject* object, int32_t id, uint8_t typeCode,
                                      int8_t precision);

}  // namespace tarvik
