/*
 * Implements the properties that link stored objects: owned children (one object, a collection, a
 * collection with lookup ids) and references (one target or a list). Owning properties hold object
 * ids, and Adopt writes the owner into the child's header; references hold numbers of records kept
 * in the store, each naming a target's file, id and magic number. Getters run StartGet and setters
 * StartSet before they touch members, and a setter that altered something ends with Changed.
 * Reading takes the payload's length from PropSize; writing works the length out first, because
 * WriteHead needs it before the payload.
 */
#include "storage/StoredLinkProperties.h"

#include "core/RelativePaths.h"
#include "platform/rtl/Assert.h"

#include <algorithm>

namespace tarvik {

namespace {


// Reads a little-endian number of up to 4 bytes; bytes not present count as 0. The bytes 2C 01
// with size 2 give 44 + 256 = 300.
uint32_t ReadLowUnsigned(TSizeEncAccess& enc, int32_t size) {
    uint8_t bytes[4] = {};
    // Bounded by the 4-byte buffer and by what the stream still holds; a size of 0 or less reads
    // nothing and yields 0.
    const int32_t n = std::min(std::min(size, 4), std::max(enc.Size() - enc.Pos(), 0));
    if (n > 0) enc.Read(bytes, n);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Writes only the low bytes that UnsignedBytes asks for. Callers pass the same UnsignedBytes
// result to WriteHead, so the announced size and the bytes written agree.
void WriteLowUnsigned(TSizeEncAccess& enc, uint32_t v) {
    const int n = TStoredProperty::UnsignedBytes(v);
    uint8_t b[4];
    for (int i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
    if (n > 0) enc.Write(b, n);
}

// Must be given the same values that are later written with WriteVEncUnsigned, or the size in the
// head will not match the payload.
int32_t VEncSizeOf(int32_t v) { return TSizeEncAccess::GetVEncUnsignedSize(uint32_t(v)); }

// A count read from a payload: every entry takes at least one byte of what is left of it.
int32_t ReadCount(TSizeEncAccess& enc, int32_t payloadEnd, int32_t perEntry) {
    uint32_t count = 0;
    enc.ReadVEncUnsigned(count);
    // Checked before the caller allocates its vectors, so a damaged count cannot ask for a huge
    // list. The product is taken in 64 bits so that it cannot wrap, and a count that passes also
    // fits int32_t.
    if (int64_t(count) * perEntry > int64_t(payloadEnd) - enc.Pos()) throw Exception("List count beyond the data");
    return int32_t(count);
}

int32_t ReadId(TSizeEncAccess& enc) {
    int32_t v = 0;
    enc.ReadVEncUnsigned(v);
    return v;
}

}  // namespace

// --- container -------------------------------------------------------------------------------------

TContainerProperty::TContainerProperty(TStoredObject* object, const std::string& name, TPropertyType type,
                                       const TStoredObjectClass* itemClass, const std::string& description)
    : TStoredProperty(object, name, type, ItemClassIdOf(object, itemClass), description), FItemClass(itemClass) {
    FItemClassId = ItemClassIdOf(object, itemClass);
}

// Runs while the base class is still waiting for its arguments, so it works from its parameters
// alone and touches no member. Without an item class the id is 0.
int32_t TContainerProperty::ItemClassIdOf(TStoredObject* object, const TStoredObjectClass* itemClass) {
    if (!itemClass) return 0;
    const int32_t id = object->ObjectStore()->GetClassId(itemClass);
    // The description's signed precision byte holds it.
    TARVIK_ASSERT(id <= 127, cStoredObjectsModule, "Too many classes");
    return id;
}

// Makes this property the child's owner by writing the parent's id and the property's id into the
// child's header. The header is looked up by id in this property's own store, so the child has to
// live there. A former owner's list is not touched.
void TContainerProperty::Adopt(TStoredObject* child) {
    TStoredObjects& store = *StoredObject()->ObjectStore();
    // An object that was its own parent would make a walk up the parents endless.
    TARVIK_ASSERT(child->Id() != StoredObject()->Id(), cStoredObjectsModule, nullptr);
    TObjectHeader& h = store.ObjectHeaderForChange(child->Id());
    h.ParentId = StoredObject()->Id();
    h.ParentPropId = uint8_t(PropId);
    store.Changed();
}

// --- object property -----------------------------------------------------------------------------

TObjectProperty::TObjectProperty(TStoredObject* object, const std::string& name, const TStoredObjectClass* itemClass,
                                 const std::string& description)
    : TContainerProperty(object, name, ptObject, itemClass, description) {}

TObjectProperty::TObjectProperty(TStoredObject* object, const std::string& name, TPropertyType type,
                                 const TStoredObjectClass* itemClass, const std::string& description)
    : TContainerProperty(object, name, type, itemClass, description) {}

int32_t TObjectProperty::ObjectId() {
    StartGet();
    return FObjId;
}

// Getting the object of an empty property creates it, which also marks the property as changed.
// Use ObjectId() to ask whether there is one without that effect. The result is null when the id
// lies beyond the store's objects or when no item class is known to create from.
TStoredObject* TObjectProperty::TheObject() {
    StartGet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    if (FObjId > 0) return FObjId < store.ObjectCount() ? store.GetObject(FObjId) : nullptr;
    if (!FItemClass) return nullptr;
    TStoredObject* obj = store.NewObject(FItemClass);
    SetTheObject(obj);
    return obj;
}

// Stores the id and adopts the new object; setting the same object again does nothing beyond
// clearing FLastModified. The object held before is not deleted here, and null just sets the id to
// 0.
void TObjectProperty::SetTheObject(TStoredObject* value) {
    StartSet();
    const int32_t id = value ? value->Id() : 0;
    FLastModified = id != FObjId;
    if (!FLastModified) return;
    FObjId = id;
    if (value) {
        Adopt(value);
        // Runs after Adopt, so the object already has its parent in its header.
        value->AfterAdopt();
    }
    Changed();
}

// The mask drops the top bit, so the id read is never negative and 0 keeps its meaning of no
// object.
void TObjectProperty::ReadFromStream(TSizeEncAccess& enc) { FObjId = int32_t(ReadLowUnsigned(enc, PropSize) & 0x7FFFFFFF); }

void TObjectProperty::WriteToStream(TSizeEncAccess& enc) {
    WriteHead(enc, UnsignedBytes(uint32_t(FObjId)));
    WriteLowUnsigned(enc, uint32_t(FObjId));
}

void TObjectProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    auto* s = dynamic_cast<TObjectProperty*>(source);
    if (!s) TStoredProperty::Assign(source, sourceRoot, targetRoot);
    // TheObject creates what is missing on either side, so an empty property with an item class
    // takes part with a new object.
    TStoredObject* mine = TheObject();
    TStoredObject* theirs = s->TheObject();
    if (mine && theirs) mine->Assign(theirs);
}

void TObjectProperty::Copy(TStoredProperty* source) {
    auto* s = dynamic_cast<TObjectProperty*>(source);
    if (!s) return;
    TStoredObject* mine = TheObject();
    TStoredObject* theirs = s->TheObject();
    if (mine && theirs) mine->Copy(theirs);
}

// Tells only same (0) from different (1) and gives no order. Two empty properties are the same;
// one empty side makes them different.
int32_t TObjectProperty::CompareTo(TStoredProperty* source) {
    auto* s = dynamic_cast<TObjectProperty*>(source);
    if (!s) return 1;
    // Asking for the id first keeps the comparison from creating an object in an empty property.
    TStoredObject* mine = ObjectId() > 0 ? TheObject() : nullptr;
    TStoredObject* theirs = s->ObjectId() > 0 ? s->TheObject() : nullptr;
    if (!mine) return theirs ? 1 : 0;
    if (!theirs) return 1;
    return mine->IsSameAs(theirs) ? 0 : 1;
}

// --- collection ----------------------------------------------------------------------------------

TCollectionProperty::TCollectionProperty(TStoredObject* object, const std::string& name,
                                         const TStoredObjectClass* itemClass, const std::string& description)
    : TContainerProperty(object, name, ptCollection, itemClass, description) {}

TCollectionProperty::TCollectionProperty(TStoredObject* object, const std::string& name, TPropertyType type,
                                         const TStoredObjectClass* itemClass, const std::string& description)
    : TContainerProperty(object, name, type, itemClass, description) {}

int32_t TCollectionProperty::Count() {
    StartGet();
    return FCount;
}

// Compares with FCount as it stands, so callers run StartGet or StartSet first. Slots of FItems
// from FCount on are spare and not valid indices.
void TCollectionProperty::CheckIndex(int32_t index) const {
    TARVIK_ASSERT(index >= 0 && index < FCount, cStoredObjectsModule, "Collection index out of bounds");
}

// FItems is longer than the list: it grows by 100 zeroed slots at a time and FCount marks the end
// of those in use. A list of 3 read from a stream has 3 slots, so the next append makes it 103.
void TCollectionProperty::AppendId(int32_t id) {
    if (size_t(FCount) >= FItems.size()) FItems.resize(FItems.size() + 100);
    FItems[size_t(FCount++)] = id;
}

// Appends the object and adopts it. The result is always 0, not the index of the new item.
int32_t TCollectionProperty::Add(TStoredObject* object) {
    StartSet();
    // Walks from the owner up through its parents, since an object placed below itself would close
    // a ring. The walk takes at most as many steps as the store has objects, so it ends even if
    // the stored parents already form a ring.
    int32_t steps = StoredObject()->ObjectStore()->ObjectCount();
    for (TStoredObject* p = StoredObject(); p && steps-- > 0; p = p->ParentObj())
        TARVIK_ASSERT(p != object, cStoredObjectsModule, nullptr);
    AppendId(object->Id());
    Adopt(object);
    Changed();
    return 0;
}

// Enters only the id: the object's header keeps its parent and no ring check is made.
int32_t TCollectionProperty::Add(int32_t id) {
    StartSet();
    AppendId(id);
    Changed();
    return 0;
}

// Creates an object in this store and appends it. Without a class given, the collection's item
// class is used; a given class must inherit from the item class when there is one, and one of the
// two has to be present.
TStoredObject* TCollectionProperty::New(const TStoredObjectClass* itemClass) {
    if (itemClass && FItemClass)
        TARVIK_ASSERT(itemClass->InheritsFrom(FItemClass), cStoredObjectsModule,
                      "Collection item class is not a decendent of collection base class");
    if (!itemClass) itemClass = FItemClass;
    TARVIK_ASSERT(itemClass, cStoredObjectsModule, nullptr);
    TStoredObject* obj = StoredObject()->ObjectStore()->NewObject(itemClass);
    Add(obj);
    // Comes after Add so that the parent is already set. The test is on the exact class name, so a
    // lookup collection's items do not get the call.
    if (std::string(ClassName()) != "TLookupCollectionProperty") obj->AfterAdopt();
    return obj;
}

// The zero pushed at the end keeps the vector's length, so only FCount shrinks and the freed slot
// becomes spare. The index is not checked here; callers do that.
void TCollectionProperty::RemoveAt(int32_t index) {
    FItems.erase(FItems.begin() + index);
    FItems.push_back(0);
    --FCount;
}

// Takes the item out of the list and deletes the object itself from the store; Release does only
// the first.
void TCollectionProperty::Delete(int32_t index) {
    StartSet();
    CheckIndex(index);
    // Read before RemoveAt, which shifts the next id into this slot. The object is deleted last,
    // when the list no longer names it.
    const int32_t id = FItems[size_t(index)];
    RemoveAt(index);
    TStoredObjects& store = *StoredObject()->ObjectStore();
    if (id >= 0 && id < store.ObjectCount()) store.DeleteObject(id);
    Changed();
}

// The object stays in the store, and its header still names this owner until someone else adopts
// it.
void TCollectionProperty::Release(int32_t index) {
    StartSet();
    CheckIndex(index);
    RemoveAt(index);
    Changed();
}

// toIndex is the item's place in the finished list, because the insert follows the erase: moving 0
// to 2 in a, b, c, d gives b, c, a, d.
void TCollectionProperty::Move(int32_t fromIndex, int32_t toIndex) {
    StartSet();
    TARVIK_ASSERT(fromIndex >= 0 && fromIndex < FCount && toIndex >= 0 && toIndex < FCount, cStoredObjectsModule, nullptr);
    if (fromIndex == toIndex) return;
    const int32_t id = FItems[size_t(fromIndex)];
    FItems.erase(FItems.begin() + fromIndex);
    FItems.insert(FItems.begin() + toIndex, id);
    Changed();
}

// Deletes the object from the store as well, through Delete; an object that is not in the list is
// ignored.
void TCollectionProperty::Remove(TStoredObject* object) {
    const int32_t i = IndexOf(object);
    if (i >= 0) Delete(i);
}

// Deletes from the end so that the items still to go keep their indices.
void TCollectionProperty::Clear() {
    while (Count() > 0) Delete(FCount - 1);
}

int32_t TCollectionProperty::GetId(int32_t index) {
    StartGet();
    CheckIndex(index);
    return FItems[size_t(index)];
}

std::string TCollectionProperty::GetName(int32_t index) { return StoredObject()->ObjectStore()->GetName(GetId(index)); }

// Null when the stored id lies outside the store, so callers looping over the items have to test
// each result.
TStoredObject* TCollectionProperty::GetItem(int32_t index) {
    const int32_t id = GetId(index);
    TStoredObjects& store = *StoredObject()->ObjectStore();
    return id >= 0 && id < store.ObjectCount() ? store.FetchObject(id, nullptr, 0) : nullptr;
}

// Returns the first item with the name. Names are compared through the store by id, and only the
// match is fetched as an object.
TStoredObject* TCollectionProperty::GetByName(const std::string& name) {
    for (int32_t i = 0; i < Count(); ++i)
        if (GetName(i) == name) return GetItem(i);
    return nullptr;
}

bool TCollectionProperty::HasName(const std::string& name) {
    for (int32_t i = 0; i < Count(); ++i)
        if (GetName(i) == name) return true;
    return false;
}

TStoredObject* TCollectionProperty::GetById(int32_t id) {
    for (int32_t i = 0; i < Count(); ++i)
        if (FItems[size_t(i)] == id) return GetItem(i);
    return nullptr;
}

// Compares ids alone. Ids are counted per store, so an object of another store can match by
// chance; Clone therefore compares the stores first.
int32_t TCollectionProperty::IndexOf(TStoredObject* object) {
    for (int32_t i = 0; i < Count(); ++i)
        if (FItems[size_t(i)] == object->Id()) return i;
    return -1;
}

std::vector<std::pair<std::string, int32_t>> TCollectionProperty::GetNames() {
    std::vector<std::pair<std::string, int32_t>> names;
    for (int32_t i = 0; i < Count(); ++i) names.emplace_back(GetName(i), FItems[size_t(i)]);
    return names;
}

// Numbers start at 2: with \"Part\" and \"Part2\" taken and an empty separator the result is
// \"Part3\". A free name comes back unchanged.
std::string TCollectionProperty::UniqueName(const std::string& name, const std::string& separator) {
    if (!HasName(name)) return name;
    for (int32_t n = 2;; ++n) {
        const std::string candidate = name + separator + std::to_string(n);
        if (!HasName(candidate)) return candidate;
    }
}

// Hands the search to each item in list order and returns the first hit.
TStoredObject* TCollectionProperty::FindObject(const std::string& name, const TStoredObjectClass* objClass,
                                               int32_t magicNum, int32_t sourceMagicNum) {
    for (int32_t i = 0; i < Count(); ++i)
        if (TStoredObject* item = GetItem(i))
            if (TStoredObject* found = item->FindObject(name, objClass, magicNum, sourceMagicNum)) return found;
    return nullptr;
}

// Merges by name: an item of the same name takes the source's content through Copy, and otherwise
// a new item of the source's class is filled with Assign.
TStoredObject* TCollectionProperty::Copy(TStoredObject* source) {
    TStoredObject* item = GetByName(source->Name());
    if (item) {
        item->Copy(source);
    } else {
        item = New(source->ClassType());
        item->Assign(source);
    }
    return item;
}

// Returns an item equal to the source, adding one only when needed. The source itself is returned
// if it is already in this list, and so is the first item of the same name if its content is the
// same. If that content differs, the new item gets a numbered name.
TStoredObject* TCollectionProperty::Clone(TStoredObject* source) {
    if (source->ObjectStore() == StoredObject()->ObjectStore() && IndexOf(source) >= 0) return source;
    const std::string name = source->Name();
    if (TStoredObject* same = GetByName(name)) {
        if (same->IsSameAs(source)) return same;
        TStoredObject* item = New(source->ClassType());
        item->Assign(source);
        // Set after Assign, so nothing Assign writes can replace the unique name.
        item->SetName(UniqueName(name, ""));
        return item;
    }
    TStoredObject* item = New(source->ClassType());
    item->Assign(source);
    return item;
}

// Merges the source's items into this list; items that exist only here stay. Assign, in contrast,
// empties the list first.
void TCollectionProperty::Copy(TStoredProperty* source) {
    auto* s = dynamic_cast<TCollectionProperty*>(source);
    if (!s) return;
    for (int32_t i = 0; i < s->Count(); ++i)
        if (TStoredObject* item = s->GetItem(i)) Copy(item);
}

void TCollectionProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    auto* s = dynamic_cast<TCollectionProperty*>(source);
    if (!s) TStoredProperty::Assign(source, sourceRoot, targetRoot);
    // This deletes the old items from the store, not just from the list. Each source item then
    // gets a new object of its own class.
    Clear();
    for (int32_t i = 0; i < s->Count(); ++i)
        if (TStoredObject* item = s->GetItem(i)) New(item->ClassType())->Assign(item, sourceRoot, targetRoot);
}

void TCollectionProperty::ReadFromStream(TSizeEncAccess& enc) {
    FCount = 0;
    FItems.clear();
    if (PropSize == 0) return;
    // The payload ends PropSize bytes after the present position, which is why this is taken
    // before the count is read.
    const int32_t end = enc.Pos() + PropSize;
    const int32_t count = ReadCount(enc, end, 1);
    FItems.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) FItems[size_t(i)] = ReadId(enc);
    // Set last: if reading an id throws, the count is still 0 and the half-filled vector is not
    // seen as items.
    FCount = count;
}

// Writes the count and then the ids in use, without the spare slots. An empty list is a head with
// size 0, matching the PropSize == 0 case in ReadFromStream.
void TCollectionProperty::WriteToStream(TSizeEncAccess& enc) {
    if (FCount == 0) {
        WriteHead(enc, 0);
        return;
    }
    int32_t size = VEncSizeOf(FCount);
    for (int32_t i = 0; i < FCount; ++i) size += VEncSizeOf(FItems[size_t(i)]);
    WriteHead(enc, size);
    enc.WriteVEncUnsigned(FCount);
    for (int32_t i = 0; i < FCount; ++i) enc.WriteVEncUnsigned(FItems[size_t(i)]);
}

// --- lookup collection ---------------------------------------------------------------------------

TLookupCollectionProperty::TLookupCollectionProperty(TStoredObject* object, const std::string& name,
                                                     const TStoredObjectClass* itemClass,
                                                     const std::string& description)
    : TCollectionProperty(object, name, ptLookupCollection, itemClass, description) {}

// Gives the new item the next lookup id. With FMaxId at 3 it gets 4, even if the item that had 3
// has been deleted meanwhile.
int32_t TLookupCollectionProperty::Add(TStoredObject* object) {
    StartSet();
    AppendId(object->Id());
    Adopt(object);
    // AppendId may have lengthened FItems; both vectors must have the same length, since one index
    // serves both.
    FLookupIds.resize(FItems.size());
    FLookupIds[size_t(FCount - 1)] = ++FMaxId;
    Changed();
    return 0;
}

int32_t TLookupCollectionProperty::Add(int32_t id) {
    StartSet();
    AppendId(id);
    FLookupIds.resize(FItems.size());
    FLookupIds[size_t(FCount - 1)] = ++FMaxId;
    Changed();
    return 0;
}

TStoredObject* TLookupCollectionProperty::New(const TStoredObjectClass* itemClass) {
    return TCollectionProperty::New(itemClass);
}

// Shifts the lookup ids just as the base shifts the items, so each id stays with its item.
void TLookupCollectionProperty::RemoveAt(int32_t index) {
    TCollectionProperty::RemoveAt(index);
    FLookupIds.erase(FLookupIds.begin() + index);
    FLookupIds.push_back(0);
}

// Makes the same erase and insert on the lookup ids, then lets the base move the items and report
// the change. Returning early on equal indices leaves both vectors alone.
void TLookupCollectionProperty::Move(int32_t fromIndex, int32_t toIndex) {
    StartSet();
    TARVIK_ASSERT(fromIndex >= 0 && fromIndex < FCount && toIndex >= 0 && toIndex < FCount, cStoredObjectsModule, nullptr);
    if (fromIndex == toIndex) return;
    const int32_t lookup = FLookupIds[size_t(fromIndex)];
    FLookupIds.erase(FLookupIds.begin() + fromIndex);
    FLookupIds.insert(FLookupIds.begin() + toIndex, lookup);
    TCollectionProperty::Move(fromIndex, toIndex);
}

int32_t TLookupCollectionProperty::GetLookupId(int32_t index) {
    StartGet();
    CheckIndex(index);
    return FLookupIds[size_t(index)];
}

// Finds an item by the number it keeps when Move or a removal changes its index; null if no item
// has it.
TStoredObject* TLookupCollectionProperty::GetByLookupId(int32_t id) {
    for (int32_t i = 0; i < Count(); ++i)
        if (FLookupIds[size_t(i)] == id) return GetItem(i);
    return nullptr;
}

void TLookupCollectionProperty::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    auto* s = dynamic_cast<TLookupCollectionProperty*>(source);
    // A source without lookup ids is treated as a plain collection.
    if (!s) {
        TCollectionProperty::Assign(source, sourceRoot, targetRoot);
        return;
    }
    Clear();
    for (int32_t i = 0; i < s->Count(); ++i)
        if (TStoredObject* item = s->GetItem(i)) {
            New(item->ClassType())->Assign(item, sourceRoot, targetRoot);
            // The item New has just appended is the last one in use; it takes over the lookup id
            // of its source item.
            FLookupIds[size_t(FCount - 1)] = s->GetLookupId(i);
        }
}

void TLookupCollectionProperty::ReadFromStream(TSizeEncAccess& enc) {
    FCount = 0;
    FItems.clear();
    FLookupIds.clear();
    if (PropSize == 0) return;
    const int32_t end = enc.Pos() + PropSize;
    // An entry is two numbers of at least a byte each, hence 2: with 9 bytes left after the count,
    // 4 entries pass and 5 are refused.
    const int32_t count = ReadCount(enc, end, 2);
    FMaxId = ReadId(enc);
    FItems.assign(size_t(count), 0);
    FLookupIds.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) {
        FItems[size_t(i)] = ReadId(enc);
        FLookupIds[size_t(i)] = ReadId(enc);
    }
    FCount = count;
}

// The order is count, highest lookup id, then item id and lookup id in pairs. ReadFromStream
// expects exactly this, and the size computed first has to cover the same numbers.
void TLookupCollectionProperty::WriteToStream(TSizeEncAccess& enc) {
    if (FCount == 0) {
        WriteHead(enc, 0);
        return;
    }
    int32_t size = VEncSizeOf(FCount) + VEncSizeOf(FMaxId);
    for (int32_t i = 0; i < FCount; ++i) size += VEncSizeOf(FItems[size_t(i)]) + VEncSizeOf(FLookupIds[size_t(i)]);
    WriteHead(enc, size);
    enc.WriteVEncUnsigned(FCount);
    enc.WriteVEncUnsigned(FMaxId);
    for (int32_t i = 0; i < FCount; ++i) {
        enc.WriteVEncUnsigned(FItems[size_t(i)]);
        enc.WriteVEncUnsigned(FLookupIds[size_t(i)]);
    }
}

// --- references ----------------------------------------------------------------------------------

void TReferenceProperty::ClearTarget() {
    // The reference is emptied first, so the OnDelete handler already finds it without a target.
    SetToObject(nullptr);
    if (OnDelete) OnDelete();
}

void TReferenceProperty::TargetDeleted(int32_t, int32_t) { ClearTarget(); }

TObjReference::TObjReference(TStoredObject* object, const std::string& name, bool allowExternal,
                             const std::string& description)
    : TReferenceProperty(object, name, ptObjRef, 0, description), AllowExternal(allowExternal) {}

// Points the reference at an object, or at nothing for null. The target is kept in a record of the
// store, and FRefId is that record's number, counted from 1. An existing record is reused, even
// for null, and a new one is made only for a first target.
void TObjReference::SetToObject(TStoredObject* value) {
    StartSet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    // Refused before any record is touched, so the old target survives the exception.
    if (value && value->ObjectStore() != &store && !AllowExternal)
        throw Exception("Object reference cannot accept external references");
    if (FRefId > 0 && FRefId <= store.ReferenceCount()) {
        store.ChangeReference(FRefId, value);
    } else {
        if (!value) return;
        FRefId = store.NewReference(this, value);
    }
    Changed();
}

// Follows the record to the object, going to another store if ToFile is not 0. Every obstacle
// gives null instead of an exception up to the final fetch: no record, no positive id, a store
// that cannot be opened or read, an id out of range or a changed magic number.
TStoredObject* TObjReference::ToObject() {
    StartGet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    if (FRefId < 1 || FRefId > store.ReferenceCount()) return nullptr;
    const TObjRef ref = store.Reference(FRefId);
    if (ref.ToId <= 0) return nullptr;
    TStoredObjects* target = &store;
    if (ref.ToFile != 0) {
        try {
            target = store.GetExternalStore(ref.ToFile);
            if (target) target->CheckReading();
        } catch (...) {
            target = nullptr;
        }
        if (!target) return nullptr;
    }
    // A magic number other than the recorded one means that the id no longer stands for the object
    // once referenced. The range test has to come first, as the header is looked up by that id.
    if (ref.ToId >= target->ObjectCount() || target->ObjectHeader(ref.ToId).MagicNumber != ref.ToMagic) return nullptr;
    return target->FetchObject(ref.ToId, nullptr, 0);
}

// Gives the recorded id without checking the target, so it can be non-zero where ToObject returns
// null. It may also be negative, for a stock object, or belong to another store.
int32_t TObjReference::ToId() {
    StartGet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    return FRefId > 0 && FRefId <= store.ReferenceCount() ? store.Reference(FRefId).ToId : 0;
}

// Sets the target by id alone, within this store. Setting the present target again, or clearing a
// reference without a record, changes nothing.
void TObjReference::SetToId(int32_t value) {
    StartSet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    const bool hasRecord = FRefId > 0 && FRefId <= store.ReferenceCount();
    if (hasRecord && store.Reference(FRefId).ToId == value && store.Reference(FRefId).ToFile == 0) return;
    if (!hasRecord && value == 0) return;
    if (value != 0) {
        if (!hasRecord) FRefId = store.NewReference();
        TObjRef& ref = store.ReferenceForChange(FRefId);
        ref.FromId = StoredObject()->Id();
        ref.FromPropId = uint8_t(PropId);
        ref.ToFile = 0;
        ref.ToId = value;
        ref.ToMagic = 0;
    } else {
        // With value 0 a record is sure to exist here, since the case without one has returned
        // above.
        TObjRef& ref = store.ReferenceForChange(FRefId);
        ref.ToFile = 0;
        ref.ToId = 0;
        ref.ToMagic = 0;
    }
    Changed();
}

std::string TObjReference::AsString() {
    StartGet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    if (FRefId < 1 || FRefId > store.ReferenceCount() || store.Reference(FRefId).ToId == 0) return "Reference to nothing";
    const TObjRef ref = store.Reference(FRefId);
    // Stock objects have negative ids, so -3 reads as #3. Widening to 64 bits lets even the
    // smallest int32_t be negated.
    if (ref.ToId < 0) return "Reference to stock object #" + std::to_string(-int64_t(ref.ToId));
    std::string text;
    TStoredObjects* target = &store;
    if (ref.ToFile != 0) {
        text = "External reference (" + MakeRelativeFileName(store.FileName(), [&] {
                   TStoredObjects* s = nullptr;
                   try {
                       s = store.GetExternalStore(ref.ToFile);
                   } catch (...) {
                   }
                   // The lambda also sets target for the code below; it is null if the other store
                   // could not be had, and the text then ends in \"[not found])\".
                   target = s;
                   return s ? s->FileName() : std::string();
               }());
        if (!target) return text + "[not found])";
        text += ") to ";
    } else {
        text = "Reference to ";
    }
    // Has to precede the lookups of class and name, which need an id the store knows. Id 57 in a
    // smaller store gives \"Reference to #57 [broken]\".
    if (ref.ToId >= target->ObjectCount()) return text + "#" + std::to_string(ref.ToId) + " [broken]";
    target->BeginRead();
    text += target->GetObjectClassName(ref.ToId) + " #" + std::to_string(ref.ToId);
    const std::string name = target->GetName(ref.ToId);
    target->EndRead();
    if (!name.empty()) text += " \"" + name + "\"";
    if (target->ObjectHeader(ref.ToId).MagicNumber != ref.ToMagic) text += " [broken]";
    return text;
}

void TObjReference::ReadFromStream(TSizeEncAccess& enc) { FRefId = int32_t(ReadLowUnsigned(enc, PropSize) & 0x7FFFFFFF); }

void TObjReference::WriteToStream(TSizeEncAccess& enc) {
    WriteHead(enc, UnsignedBytes(uint32_t(FRefId)));
    WriteLowUnsigned(enc, uint32_t(FRefId));
}

void TObjReference::Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) {
    auto* s = dynamic_cast<TObjReference*>(source);
    if (!s) TStoredProperty::Assign(source, sourceRoot, targetRoot);
    TStoredObject* target = s->ToObject();
    // A reference that must stay inside its store is turned to the target's counterpart here,
    // because SetToObject would throw on the foreign object. If there is no counterpart, the
    // reference is cleared.
    if (target && !AllowExternal && target->ObjectStore() != StoredObject()->ObjectStore())
        target = target->GetCounterpart(StoredObject());
    SetToObject(target);
}

// Compares the recorded target ids only: 0 for equal, 1 for different, with no order implied.
int32_t TObjReference::CompareTo(TStoredProperty* source) {
    auto* s = dynamic_cast<TObjReference*>(source);
    if (!s) TStoredProperty::Assign(source, nullptr, nullptr);
    return ToId() == s->ToId() ? 0 : 1;
}

// --- reference list ------------------------------------------------------------------------------

int32_t TObjReferenceList::Count() {
    StartGet();
    return FCount;
}

// Matches id and magic number together, so a later object under the same id is not taken for the
// old one. Entries whose record number is outside the store's table are passed over.
int32_t TObjReferenceList::IndexOf(int32_t id, int32_t magicNumber) {
    StartGet();
    TStoredObjects& store = *StoredObject()->ObjectStore();
    for (int32_t i = 0; i < FCount; ++i) {
        const int32_t r = FRefIds[size_t(i)];
        if (r < 1 || r > store.ReferenceCount()) continue;
        if (store.Reference(r).ToId == id && store.Reference(r).ToMagic == magicNumber) return i;
    }
    return -1;
}

int32_t TObjReferenceList::IndexOf(TStoredObject* object) { return IndexOf(object->Id(), object->MagicNumber()); }

// Adds the object unless it is already listed. The first emptied entry is used again before the
// list grows, so the new object need not be at the end.
void TObjReferenceList::AddObject(TStoredObject* object) {
    StartSet();
    if (IndexOf(object) >= 0) return;
    TStoredObjects& store = *StoredObject()->ObjectStore();
    int32_t slot = -1;
    for (int32_t i = 0; i < FCount && slot < 0; ++i) {
        const int32_t r = FRefIds[size_t(i)];
        if (r >= 1 && r <= store.ReferenceCount() && store.Reference(r).ToId == 0) slot = i;
    }
    if (slot < 0) {
        // Doubles the space, with 8 as the least: 0 or 3 slots become 8, and 8 become 16. FCount
        // alone tells how many are in use.
        if (size_t(FCount) >= FRefIds.size()) FRefIds.resize(std::max<size_t>(FRefIds.size() * 2, 8));
        slot = FCount++;
        FRefIds[size_t(slot)] = store.NewReference();
    }
    TObjRef& ref = store.ReferenceForChange(FRefIds[size_t(slot)]);
    ref.FromId = StoredObject()->Id();
    ref.FromPropId = uint8_t(PropId);
    ref.ToFile = store.GetExternalId(object);
    ref.ToId = object->Id();
    ref.ToMagic = object->MagicNumber();
    Changed();
}

// Empties the record but keeps the entry, so the other indices do not move. After removing index 1
// of 3, Count() is still 3, GetToObject(1) returns null and the next AddObject fills that place.
void TObjReferenceList::RemoveReference(int32_t index) {
    StartSet();
    TARVIK_ASSERT(index >= 0 && index < FCount, cStoredObjectsModule, "Collection index out of bounds");
    TStoredObjects& store = *StoredObject()->ObjectStore();
    const int32_t r = FRefIds[size_t(index)];
    if (r >= 1 && r <= store.ReferenceCount()) {
        TObjRef& ref = store.ReferenceForChange(r);
        ref.ToFile = 0;
        ref.ToId = 0;
        ref.ToMagic = 0;
    }
    Changed();
}

void TObjReferenceList::RemoveItem(int32_t id, int32_t magicNumber) {
    const int32_t i = IndexOf(id, magicNumber);
    if (i >= 0) RemoveReference(i);
}

void TObjReferenceList::RemoveObject(TStoredObject* object) { RemoveItem(object->Id(), object->MagicNumber()); }

// Null is an ordinary result here, as for an entry emptied by RemoveReference, so loops up to
// Count() must test for it.
TStoredObject* TObjReferenceList::GetToObject(int32_t index) {
    StartGet();
    TARVIK_ASSERT(index >= 0 && index < FCount, cStoredObjectsModule, "Collection index out of bounds");
    TStoredObjects& store = *StoredObject()->ObjectStore();
    const int32_t r = FRefIds[size_t(index)];
    if (r < 1 || r > store.ReferenceCount()) return nullptr;
    const TObjRef ref = store.Reference(r);
    if (ref.ToId <= 0) return nullptr;
    TStoredObjects* target = &store;
    if (ref.ToFile != 0) {
        // Only a store already open is asked; a list does not open files.
        target = store.ExternalStoreIfOpen(ref.ToFile);
        if (!target) return nullptr;
    }
    if (ref.ToId >= target->ObjectCount() || target->ObjectHeader(ref.ToId).MagicNumber != ref.ToMagic) return nullptr;
    return target->FetchObject(ref.ToId, nullptr, 0);
}

// A list has no single target; use AddObject and GetToObject with an index instead.
void TObjReferenceList::SetToObject(TStoredObject*) { throw Exception("Abstract error"); }
TStoredObject* TObjReferenceList::ToObject() { throw Exception("Abstract error"); }

std::string TObjReferenceList::AsString() {
    StartGet();
    if (FCount == 0) return "Reference to zero items";
    TStoredObjects& store = *StoredObject()->ObjectStore();
    std::string text = "Reference to ", last;
    for (int32_t i = 0; i < FCount; ++i) {
        const int32_t r = FRefIds[size_t(i)];
        if (r < 1 || r > store.ReferenceCount()) continue;
        const TObjRef ref = store.Reference(r);
        std::string cls;
        if (ref.ToFile == 0 && ref.ToId >= 0 && ref.ToId < store.ObjectCount()) cls = store.GetObjectClassName(ref.ToId);
        // The class name is written only when it differs from the entry before: ids 4 and 7 of a
        // class TPart give \"Reference to TPart #4,7,\".
        if (cls != last) text += cls + " #";
        last = cls;
        text += std::to_string(ref.ToId) + ",";
    }
    return text;
}

// Same form as a collection's payload, but the numbers are those of reference records, not object
// ids. FCount is set last, so a failed read leaves an empty list.
void TObjReferenceList::ReadFromStream(TSizeEncAccess& enc) {
    FCount = 0;
    FRefIds.clear();
    if (PropSize == 0) return;
    const int32_t end = enc.Pos() + PropSize;
    const int32_t count = ReadCount(enc, end, 1);
    FRefIds.assign(size_t(count), 0);
    for (int32_t i = 0; i < count; ++i) FRefIds[size_t(i)] = ReadId(enc);
    FCount = count;
}

// Emptied entries are written too, so indices are the same after reading back; spare slots past
// FCount are not.
void TObjReferenceList::WriteToStream(TSizeEncAccess& enc) {
    if (FCount == 0) {
        WriteHead(enc, 0);
        return;
    }
    int32_t size = VEncSizeOf(FCount);
    for (int32_t i = 0; i < FCount; ++i) size += VEncSizeOf(FRefIds[size_t(i)]);
    WriteHead(enc, size);
    enc.WriteVEncUnsigned(FCount);
    for (int32_t i = 0; i < FCount; ++i) enc.WriteVEncUnsigned(FRefIds[size_t(i)]);
}

}  // namespace tarvik
