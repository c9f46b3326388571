// The stored-object database: one file holding objects of named classes, each with an optional
// name, a parent link, a random magic number and typed properties, beside the schema that
// describes them (classes with property descriptions, enumerations), a name table, a table of
// other store files and a table of references between objects.
//
// Layout (little-endian): a 64-byte header (counts, ObjectStart, deleted chain, checksum = sum
// of the first fifteen Int32 words); from 64 the tables (strings are an Int32 count of UTF-16LE
// code units); the 44-byte object headers at ObjectStart; then the data block of every object
// that has one, in ascending id. A data block is a VEnc count, then per property its id, its
// payload size and the payload. A zero-byte file is an empty store.
//
// Objects are read lazily: opening reads the header, the tables and the object headers; an
// object's data is read when it is first used. A save writes a whole new file beside the store
// (";new"), copying unchanged data in runs, and only then replaces the store by a rename, so a
// process killed during a save leaves the old file or the new one. Everything read from the file
// is checked against the file size before it is allocated or followed.
#pragma once

#include "core/Files.h"
#include "core/SizeEncAccess.h"
#include "platform/rtl/SysUtils.h"
#include "storage/StoredCellLayout.h"
#include "storage/StoredChunkedTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

// The module name of the object store's assertions.
inline constexpr const char* cStoredObjectsModule = "StoredObjects";

class TStoredObject;
class TStoredObjects;
class TStoredProperty;
class TStrings;

enum TPropertyType : uint8_t {
    ptBytes = 0,
    ptBoolean = 1,
    ptUInt = 2,
    ptInt = 3,
    ptFloat = 4,
    ptDouble = 5,
    ptString = 6,
    ptObjRef = 7,
    ptUIntList = 8,
    ptIntList = 9,
    ptFloatList = 10,
    ptStringList = 11,
    ptObjRefList = 12,
    ptObject = 13,
    ptCollection = 14,
    ptEnum = 15,
    ptSet = 16,
    ptLookupCollection = 17,
};

// An instance class of stored objects: its name (the stored class name of its objects), its
// parent class and how an instance of a stored object is made.
struct TStoredObjectClass {
    const char* Name;
    const TStoredObjectClass* Parent;
    TStoredObject* (*CreateFromStorage)(TStoredObjects& store, int32_t id);
    bool InheritsFrom(const TStoredObjectClass* other) const;
};

#pragma pack(push, 1)
struct TStoreFileHeader {
    int32_t FileRevision = 0;
    int32_t EnumCount = 0;
    int32_t ClassCount = 0;
    int32_t NameCount = 0;
    int32_t ObjectStart = 0;
    int32_t ObjectCount = 0;
    int32_t ExtFileCount = 0;
    int32_t RefCount = 0;
    int32_t EmptyNames = 0;
    int32_t FirstDeleted = 0;
    int32_t LastDeleted = 0;
    int32_t EmptyRefs = 0;
    uint8_t Reserved[12] = {};
    int32_t HeaderChecksum = 0;
    int32_t Checksum() const;
};
static_assert(sizeof(TStoreFileHeader) == 64);

struct TObjectHeader {
    int32_t MagicNumber = 0;
    int32_t FilePointer = 0;
    int32_t DataSize = 0;
    int32_t Revision = 0;
    int32_t NameId = 0;
    int32_t ParentId = 0;
    uint8_t ParentPropId = 0;
    uint8_t ClassId = 0;
    int8_t OwnerId = 0;
    uint8_t Reserved = 0;
    int32_t PrevDeleted = 0;
    int32_t NextDeleted = 0;
    int32_t LastInRef = 0;
    int32_t LastOutRef = 0;
};
static_assert(sizeof(TObjectHeader) == 44);

struct TObjRef {
    int32_t FromId = 0;
    uint8_t FromPropId = 0;
    uint8_t Pad1 = 0;
    uint16_t FromFile = 0;
    uint16_t ToFile = 0;
    uint16_t Pad2 = 0;
    int32_t ToId = 0;
    int32_t ToMagic = 0;
    int32_t PrevInRef = 0;
    int32_t PrevOutRef = 0;
};
static_assert(sizeof(TObjRef) == 28);
#pragma pack(pop)

struct TEnumType {
    std::string TypeName;
    std::vector<std::string> EnumValues;
};

struct TPropertyDescription {
    std::string PropName;
    uint8_t PropType = ptBytes;  // the stored byte as it is
    int8_t Precision = 0;
    std::string Description;
};

struct TClassDescription {
    std::string ClassName;
    uint8_t ParentClass = 0;  // kept in memory only
    std::vector<TPropertyDescription> Properties;
    const TStoredObjectClass* ClassType = nullptr;
    // Kept in memory only: where a lookup by name starts (the one after the last found), and
    // whether a damaged file gave two properties one name (a lookup then finds the first).
    size_t LookupHint = 0;
    bool DuplicateNames = false;
    // Kept in memory only: the cell layout (of the store's) the last object of the class read
    // from its data fitted exactly, 0 for none; the next object read takes it unseen.
    uint32_t ReadLayout = 0;
    uint8_t ReadLayoutCells = 0;
    // Kept in memory only: the layout with a cell for each of the class's first AllLayoutFor
    // ids (as many as it described then), 0 for none yet.
    uint32_t AllLayout = 0;
    uint8_t AllLayoutCells = 0;
    int32_t AllLayoutFor = 0;
};

struct TExternalFile {
    std::string RelativePath;
    TStoredObjects* ObjectStore = nullptr;
    bool NotFound = false;
};

struct TObjQuickItem {
    TStoredObjects* ObjStore = nullptr;
    int32_t ObjId = 0;
    std::string ObjName;
};
using TObjQuickList = std::vector<TObjQuickItem>;

// An enumeration type as a property knows it: its name and its value names in order.
struct TEnumTypeInfo {
    std::string TypeName;
    std::vector<std::string> ValueNames;
};

// Table strings: an Int32 count of code units, then the UTF-16LE units.
void WriteFileString(files::TFile& file, const std::string& text);
std::string ReadFileString(files::TFile& file);

class TStoredObjects {
public:
    // Opens the file (creating it with autoCreate); a file that cannot be opened ends in the
    // silent abort. A damaged file raises "Invalid file format".
    TStoredObjects(const std::string& fileName, bool autoCreate, bool exclusive, bool keepOpen);
    // Saves pending changes and frees the live instances.
    ~TStoredObjects();
    TStoredObjects(const TStoredObjects&) = delete;
    TStoredObjects& operator=(const TStoredObjects&) = delete;

    bool IsOpen() const { return FFile && FFile->IsOpen(); }
    const std::string& FileName() const { return FFile->FileName(); }
    int32_t ObjectCount() const { return FObjectCount; }
    bool Exclusive() const { return FExclusive; }
    bool Modified() const { return FModified; }
    int32_t Revision() const { return FRevision; }
    const TStoreFileHeader& FileHeader() const { return FFileHeader; }

    void CheckReading();
    void CheckWriting();
    void BeginRead() { CheckReading(); }
    void BeginRead(TStoredObject*) {}
    void EndRead() {}
    void BeginWrite() { CheckWriting(); }
    void EndWrite() {}
    void Changed();

    void Save();
    void Close();
    void Empty();
    void Rename(const std::string& newName);
    // Saves, empties and deletes the file; the caller then frees the store.
    void Delete();

    TStoredObject* NewObject(const TStoredObjectClass* classType = nullptr);
    TStoredObject* CloneObject(TStoredObject* object, TStoredObject* targetRoot, TStoredObject* targetParent);
    TStoredObject* FindObject(const TStoredObjectClass* classType, const std::string& name, int32_t magic);
    TStoredObject* GetObject(int32_t index) { return FetchObject(index, nullptr, 0); }
    TStoredObject* FetchObject(int32_t objId, const TStoredObjectClass* classType, int32_t magic);
    TStoredObject* FetchExternalObject(uint16_t extFile, int32_t objId, const TStoredObjectClass* classType,
                                       int32_t magic);
    void DeleteObject(int32_t id);
    void LoadObject(int32_t objId);

    // Object headers and references, read-only views for the objects and for checks.
    const TObjectHeader& ObjectHeader(int32_t id) const;
    TObjectHeader& ObjectHeaderForChange(int32_t id);
    int32_t ReferenceCount() const { return FReferenceCount; }
    const TObjRef& Reference(int32_t refId) const;
    TObjRef& ReferenceForChange(int32_t refId);

    // --- schema tables ---------------------------------------------------------------------
    int32_t GetClassId(const TStoredObjectClass* classType, std::string name = {});
    int32_t GetClassId(const std::string& name, int32_t parent);
    std::string GetObjectClassName(int32_t objectId);
    int32_t ClassCount() const { return int32_t(FClasses.size()); }
    const TClassDescription& ClassDescription(int32_t classId) const;

    int32_t AddName(int32_t objectId, const std::string& name);
    void SetName(int32_t objectId, const std::string& name);
    std::string GetName(int32_t objectId);

    int32_t GetEnumId(const std::string& enumName);
    int32_t GetEnumId(const TEnumTypeInfo& typeInfo);
    void AddEnumStr(int32_t enumId, int32_t value, const std::string& str);
    int32_t GetEnumCount(int32_t enumId);
    std::string GetEnumStr(int32_t enumId, int32_t value);
    int32_t EnumCount() const { return int32_t(FEnums.size()); }

    bool HasProperty(int32_t classId, const std::string& name, int32_t& propId);
    int32_t GetPropertyId(int32_t classId, const std::string& name);
    int32_t GetPropertyId(int32_t classId, const std::string& name, TPropertyType propType, int8_t precision,
                          const std::string& description);

    uint16_t GetExternalId(TStoredObject* object);
    TStoredObjects* GetExternalStore(uint16_t externalId);
    // The store of an external file when it is open already; nothing is opened.
    TStoredObjects* ExternalStoreIfOpen(uint16_t externalId);
    int32_t ExternalFileCount() const { return int32_t(FExternalFiles.size()); }

    int32_t NewReference();
    int32_t NewReference(TStoredObject* fromObject, TStoredObject* toObject, int32_t fromPropId);
    int32_t NewReference(TStoredProperty* fromProp, TStoredObject* toObject);
    void RemoveReference(int32_t refId, bool doDelete);
    void ChangeReference(int32_t refId, TStoredObject* toObject);

    TObjQuickList QuickListAll(const TStoredObjectClass* classType);

    // Appends the source listing of the schema (a unit declaring one class per stored class).
    void GetCode(TStrings& code) const;
    std::string PropertyValueTypeName(uint8_t code, int8_t index) const;

    // The places of properties in the blocks of this store's objects.
    TStoredCellLayouts& CellLayouts() { return FCellLayouts; }

    // Called by TStoredObject's constructor for a new object.
    void RegisterObject(TStoredObject* object, const std::string& className);

private:
    void OpenFile();
    // Forgets the read-ahead because the file behind it changed.
    void DropReadCache();
    void ReadHeader();
    void ReadTables();
    void ReadObjectHeaders();
    void WriteTables(files::TFile& file);
    // Where a save puts an object's data: the fields of its header the new file changes.
    struct TObjectPlace {
        int32_t FilePointer = 0;
        int32_t DataSize = 0;
        int32_t Revision = 0;
        void PutInto(TObjectHeader& h) const {
            h.FilePointer = FilePointer;
            h.DataSize = DataSize;
            h.Revision = Revision;
        }
    };
    void WriteObjectData(files::TFile& file, TStoredChunkedTable<TObjectPlace>& places);
    int32_t MakeBackup();
    void FreeInstance(int32_t id);
    // Objects reading their data keep their class's read layout.
    friend class TStoredObject;
    void CheckObjectId(int32_t id) const;
    void UnlinkInChain(int32_t objectId, int32_t refId);
    void UnlinkOutChain(int32_t objectId, int32_t refId);

    std::unique_ptr<files::TFile> FFile;
    int32_t FBackupNum = 0;
    int32_t FRevision = 0;
    int32_t FNameCount = 0;
    int32_t FObjectCount = 0;
    int32_t FReferenceCount = 0;
    TStoreFileHeader FFileHeader;
    std::vector<TEnumType> FEnums;
    std::vector<TClassDescription> FClasses;
    std::vector<std::string> FNames;
    TStoredChunkedTable<TObjectHeader> FObjectHeaders;
    std::vector<TExternalFile> FExternalFiles;
    std::vector<TObjRef> FReferences;
    TStoredChunkedTable<TStoredObject*> FObjects;
    TStoredCellLayouts FCellLayouts;
    // Read-ahead over the data blocks, so a walk over many objects reads the file in large
    // pieces; dropped whenever the file is opened or replaced.
    std::vector<uint8_t> FReadCache;
    int64_t FReadCachePos = -1;
    int32_t FReadCacheDrops = 0;
    bool FExclusive = false;
    bool FModified = false;
    bool FKeepOpen = false;
};

// The list of every open store, through which references into other store files resolve, so
// that each file is opened once.
class TObjectStores {
public:
    ~TObjectStores();
    void Add(TStoredObjects* store) { FStores.push_back(store); }
    void Remove(TStoredObjects* store);
    int32_t Count() const { return int32_t(FStores.size()); }
    TStoredObjects* Items(int32_t i) const { return FStores.at(size_t(i)); }
    // The open store of that file (names compared without regard to ASCII case), or one
    // opened with the settings of the most recently opened store (silent abort when the file
    // cannot be opened). Stores this list opens are freed by Clear and CloseAll.
    TStoredObjects* GetObjectStore(const std::string& fileName);
    TObjQuickList QuickListAll(const TStoredObjectClass* classType);
    TStoredObject* FindObject(int32_t id, int32_t magic, const TStoredObjectClass* classType);
    // Saves every store and closes the files of those that do not keep them open.
    void IdleClose();
    // Closes every store and frees those this list opened; others leave the list when their
    // owners free them.
    void Clear() { CloseAll(0); }
    void CloseAll(int32_t startIdx = 0);

    bool Exclusive = false;
    bool KeepOpen = false;

private:
    std::vector<TStoredObjects*> FStores;
    std::vector<std::unique_ptr<TStoredObjects>> FOwned;
};

// Type names of the schema listing.
std::string PropertyClassName(uint8_t code);
std::string PropertySetterSuffix(uint8_t code);

TObjectStores& ObjectStores();
// Instance classes FetchObject may create by stored class name.
std::vector<const TStoredObjectClass*>& RegisteredClasses();

}  // namespace tarvik
