// The property kinds that link stored objects: an owned child object, an ordered collection of
// owned children (optionally with stable lookup ids), a reference to one object (possibly in
// another store file) and a list of references. Lists hold ids; items are instantiated when
// asked for.
#pragma once

#include "storage/StoredObject.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// Base of the kinds that own children. A child's header names its parent object and the id of the
// parent's property; TStoredObject::ParentProp looks that property up and casts it to this type,
// which is how a child finds the container that holds it.
class TContainerProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    // Used in the messages thrown by the base class, for example when a property is read as text
    // or assigned from a kind it does not support.
    const char* ClassName() const override { return "TContainerProperty"; }
    const TStoredObjectClass* ItemClass() const { return FItemClass; }
    // TStoredObject::Delete calls this instead of deleting the object in the store itself, so the
    // container gets the chance to drop its own entry for the child.
    virtual void RemoveChild(TStoredObject* object) = 0;

protected:
    TContainerProperty(TStoredObject* object, const std::string& name, TPropertyType type,
                       const TStoredObjectClass* itemClass, const std::string& description);
    // The store's class id of the item class (registering it), 0 without one.
    static int32_t ItemClassIdOf(TStoredObject* object, const TStoredObjectClass* itemClass);
    // Makes the object the child of this property's owner through this property.
    void Adopt(TStoredObject* child);

    // Stays null when the property is made through the inherited constructors, which know an id or
    // a name but no item class. TStoredObject::SetCollection then accepts an object of any class.
    const TStoredObjectClass* FItemClass = nullptr;
    int32_t FItemClassId = 0;
};

class TObjectProperty : public TContainerProperty {
public:
    using TContainerProperty::TContainerProperty;
    TObjectProperty(TStoredObject* object, const std::string& name, const TStoredObjectClass* itemClass,
                    const std::string& description = {});
    TObjectProperty(TStoredObject* object, const std::string& name, TPropertyType type,
                    const TStoredObjectClass* itemClass, const std::string& description = {});
    const char* ClassName() const override { return "TObjectProperty"; }
    int32_t ObjectId();
    TStoredObject* TheObject();
    void SetTheObject(TStoredObject* value);
    // The argument is not looked at: with a single child there is nothing to choose, so the
    // property is emptied whichever object is passed.
    void RemoveChild(TStoredObject*) override { SetTheObject(nullptr); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    void Copy(TStoredProperty* source) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    // The link is kept as an id, not a pointer, so holding it does not require the child to be
    // instantiated.
    int32_t FObjId = 0;
};

class TCollectionProperty : public TContainerProperty {
public:
    using TContainerProperty::TContainerProperty;
    TCollectionProperty(TStoredObject* object, const std::string& name, const TStoredObjectClass* itemClass,
                        const std::string& description = {});
    TCollectionProperty(TStoredObject* object, const std::string& name, TPropertyType type,
                        const TStoredObjectClass* itemClass, const std::string& description = {});
    const char* ClassName() const override { return "TCollectionProperty"; }

    int32_t Count();
    // This, New, Move and RemoveAt are virtual because the lookup kind keeps a second list beside
    // FItems, and a change of order or length has to reach both.
    virtual int32_t Add(TStoredObject* object);
    virtual int32_t Add(int32_t id);
    virtual TStoredObject* New(const TStoredObjectClass* itemClass = nullptr);
    virtual void Delete(int32_t index);
    // Takes the item out without ending its life: TStoredObject::SetCollection releases an object
    // here and then adds the same object to another collection. Delete is not interchangeable with
    // it.
    virtual void Release(int32_t index);
    virtual void Move(int32_t fromIndex, int32_t toIndex);
    virtual TStoredObject* FindObject(const std::string& name, const TStoredObjectClass* objClass, int32_t magicNum,
                                      int32_t sourceMagicNum);
    virtual TStoredObject* Copy(TStoredObject* source);
    virtual TStoredObject* Clone(TStoredObject* source);

    void Remove(TStoredObject* object);
    void Clear();
    TStoredObject* GetByName(const std::string& name);
    TStoredObject* GetById(int32_t id);
    // Callers in TStoredObject treat a negative result as "not in this collection", so a change of
    // that convention must reach Index and LookupId too.
    int32_t IndexOf(TStoredObject* object);
    // Names with the item ids as their associated values.
    std::vector<std::pair<std::string, int32_t>> GetNames();
    std::string UniqueName(const std::string& name, const std::string& separator);
    int32_t GetId(int32_t index);
    std::string GetName(int32_t index);
    TStoredObject* GetItem(int32_t index);

    void RemoveChild(TStoredObject* object) override { Remove(object); }
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    void Copy(TStoredProperty* source) override;

protected:
    void CheckIndex(int32_t index) const;
    bool HasName(const std::string& name);
    // Removes the entry at index from the lists (the derived kind's lists too).
    virtual void RemoveAt(int32_t index);
    void AppendId(int32_t id);

    int32_t FCount = 0;
    std::vector<int32_t> FItems;
};

// Walks the items of a collection, instantiating each when it becomes current.
class TCollectionPropertyEnumerator {
public:
    explicit TCollectionPropertyEnumerator(TCollectionProperty* collection) : FCollection(collection) {}
    // Has to be called before the first Current, as the position starts at -1. With three items it
    // answers true at 0, 1 and 2 and false at 3. The count is asked for again at each step, so
    // removing the current item during a walk skips the one that moves into its place.
    bool MoveNext() { return ++FPosition < FCollection->Count(); }
    TStoredObject* Current() { return FCollection->GetItem(FPosition); }

private:
    TCollectionProperty* FCollection;
    int32_t FPosition = -1;
};

class TLookupCollectionProperty : public TCollectionProperty {
public:
    using TCollectionProperty::TCollectionProperty;
    TLookupCollectionProperty(TStoredObject* object, const std::string& name, const TStoredObjectClass* itemClass,
                              const std::string& description = {});
    const char* ClassName() const override { return "TLookupCollectionProperty"; }
    int32_t Add(TStoredObject* object) override;
    int32_t Add(int32_t id) override;
    TStoredObject* New(const TStoredObjectClass* itemClass = nullptr) override;
    void Move(int32_t fromIndex, int32_t toIndex) override;
    int32_t GetLookupId(int32_t index);
    void SetLookupId(int32_t, int32_t&) {}
    TStoredObject* GetByLookupId(int32_t id);
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;

protected:
    // Overridden so that FLookupIds loses the same entry as FItems; if one list were shortened
    // alone, later indexes would pair items with the lookup ids of their neighbours.
    void RemoveAt(int32_t index) override;

private:
    int32_t FMaxId = 0;
    // Runs parallel to FItems: the entry at an index belongs to the item at that index.
    std::vector<int32_t> FLookupIds;
};

// Base of the links that do not own what they point to. It derives from TStoredProperty directly
// and not from TContainerProperty, so ParentProp can never answer with one of these.
class TReferenceProperty : public TStoredProperty {
public:
    using TStoredProperty::TStoredProperty;
    const char* ClassName() const override { return "TReferenceProperty"; }
    virtual void ClearTarget();
    virtual void TargetDeleted(int32_t id, int32_t magic);
    virtual void SetToObject(TStoredObject* value) = 0;
    virtual TStoredObject* ToObject() = 0;
    // A std::function needs its destructor run. The destructor of TStoredObject runs destructors
    // in cells for texts alone, so a kind with this member has to be made by new, not in a cell.
    std::function<void()> OnDelete;
};

class TObjReference : public TReferenceProperty {
public:
    using TReferenceProperty::TReferenceProperty;
    TObjReference(TStoredObject* object, const std::string& name, bool allowExternal,
                  const std::string& description = {});
    const char* ClassName() const override { return "TObjReference"; }
    // Stays false with the inherited constructors, so a property made from its id starts without
    // external targets being allowed.
    bool AllowExternal = false;
    void SetToObject(TStoredObject* value) override;
    TStoredObject* ToObject() override;
    int32_t ToId();
    void SetToId(int32_t value);
    int32_t RefId() const { return FRefId; }
    std::string AsString() override;
    // Setting text is silently ignored here, whereas the base class would throw; the same holds
    // for the list kind below.
    void SetAsString(const std::string&) override {}
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;
    void Assign(TStoredProperty* source, TStoredObject* sourceRoot, TStoredObject* targetRoot) override;
    int32_t CompareTo(TStoredProperty* source) override;

private:
    int32_t FRefId = 0;
};

class TObjReferenceList : public TReferenceProperty {
public:
    using TReferenceProperty::TReferenceProperty;
    const char* ClassName() const override { return "TObjReferenceList"; }
    int32_t Count();
    void AddObject(TStoredObject* object);
    void RemoveReference(int32_t index);
    void RemoveItem(int32_t id, int32_t magicNumber);
    void RemoveObject(TStoredObject* object);
    int32_t IndexOf(int32_t id, int32_t magicNumber);
    int32_t IndexOf(TStoredObject* object);
    TStoredObject* GetToObject(int32_t index);
    // A list has no single target.
    void SetToObject(TStoredObject*) override;
    // Required by the base class, which is written for one target; the targets of a list are
    // reached by index through GetToObject.
    TStoredObject* ToObject() override;
    std::string AsString() override;
    void SetAsString(const std::string&) override {}
    void ReadFromStream(TSizeEncAccess& enc) override;
    void WriteToStream(TSizeEncAccess& enc) override;

private:
    int32_t FCount = 0;
    // The entries are plain numbers, so the list can be held without instantiating the objects it
    // refers to.
    std::vector<int32_t> FRefIds;
};

}  // namespace tarvik
