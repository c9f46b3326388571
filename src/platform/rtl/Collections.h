// Collections of owned items: the list every object of a project document lives in.
//
// What holds for every collection and item:
// - an item knows its collection and its index (-1 without one); setting its collection takes it
//   out of the old one and appends it to the new one; setting its index moves it;
// - a collection owns its items: deleting or clearing it deletes them, and deleting an item
//   takes it out of its collection;
// - every insertion, removal and move makes the collection call its virtual Update with the item
//   concerned; EndUpdate of the outermost bracket calls Update with none.
//
// Construction is completed by AfterConstruction, which runs once the most derived constructor
// has finished (C++ dispatches virtual calls in a constructor to the class under construction, so
// hooks that descendants override cannot run from a base constructor). Collections add items
// through their item class (TCollectionItemClass), which does this; code that creates an item or
// a collection itself uses Construct<T>(...).
#pragma once

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TCollection;
class TCollectionItem;

TARVIK_EXCEPTION_CLASS(EInvalidCast, Exception)

// Creates an object and completes its construction (AfterConstruction). When completion fails the
// object is deleted again and the error passes on.
template <typename T, typename... A>
T* Construct(A&&... args) {
    return CompleteConstruction(new T(std::forward<A>(args)...));
}

// A class reference of collection items: the class's description and its constructor that takes
// the collection, through which collections create their items.
class TCollectionItemClass {
public:
    using TCreate = TCollectionItem* (*)(TCollection* collection);

    constexpr TCollectionItemClass() = default;
    TCollectionItemClass(const TClassInfo& info, TCreate create) : FInfo(&info), FCreate(create) {}

    const TClassInfo* Info() const { return FInfo; }
    std::string ClassName() const { return FInfo ? FInfo->ClassName() : std::string(); }
    bool InheritsFrom(const TClassInfo& other) const { return FInfo && FInfo->InheritsFrom(other); }
    explicit operator bool() const { return FInfo != nullptr; }
    friend bool operator==(const TCollectionItemClass& a, const TCollectionItemClass& b) {
        return a.FInfo == b.FInfo;
    }

    // A new, completed item of this class in collection.
    TCollectionItem* Create(TCollection* collection) const;

private:
    const TClassInfo* FInfo = nullptr;
    TCreate FCreate = nullptr;
};

class TCollectionItem : public TObject {
    TARVIK_CLASS(TCollectionItem)
public:
    // Joins collection when one is given (without notifying it: AfterConstruction does that
    // once the object is whole).
    explicit TCollectionItem(TCollection* collection = nullptr);
    // Leaves the collection; the collection is told with no item (the object is no longer whole).
    ~TCollectionItem() override;

    virtual void AfterConstruction();

    TCollection* GetCollection() const { return FCollection; }
    virtual void SetCollection(TCollection* value);
    virtual int GetIndex() const;
    // Moves the item inside its collection; raises EListError for an index out of range.
    virtual void SetIndex(int value);

    // Copies source into this object. The base knows no source and raises EConvertError.
    virtual void Assign(TObject* source);

private:
    friend class TCollection;
    TCollection* FCollection = nullptr;
    bool FNotifyPending = false;
};

class TCollection : public TObject {
    TARVIK_CLASS(TCollection)
public:
    explicit TCollection(TCollectionItemClass itemClass = {});
    ~TCollection() override;

    virtual void AfterConstruction() {}

    TCollectionItemClass ItemClass() const { return FItemClass; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // Raises EListError "List index out of bounds (%d)".
    TCollectionItem* GetItem(int index) const;
    int IndexOf(const TCollectionItem* item) const;

    // A new item of the item class at the end, or at index.
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    // Deletes the item at index.
    void Delete(int index);
    // Deletes every item, last first, inside an update bracket.
    virtual void Clear();
    // Clear, then a copy of every item of a source collection (item Assign). Raises
    // EConvertError for any other source.
    virtual void Assign(TObject* source);

    // The platform's own update bracket: Update is held back until the outermost EndUpdate,
    // which calls it once with no item.
    void BeginUpdate();
    void EndUpdate();
    int PlatformUpdateCount() const { return FUpdateCount; }

protected:
    // A change of the list: an item inserted, removed or moved, or (item null) several changes.
    virtual void Update(TCollectionItem* item) {}
    // An item joined the list (listed) or left it: told at once, also inside an update bracket
    // and while the item is made or destroyed (then it is no more than a TCollectionItem).
    virtual void ItemListed(TCollectionItem* item, bool listed) {}
    // Moves the item at cur to index to.
    void MoveItem(int cur, int to);

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* item, int index, bool notify);
    void RemoveItem(TCollectionItem* item, bool notifyWithItem);
    void Changed(TCollectionItem* item);
    [[noreturn]] static void IndexError(int index);

    TCollectionItemClass FItemClass;
    std::vector<TCollectionItem*> FItems;
    int FUpdateCount = 0;
};

// The item class of collections whose items are of class T (constructible from TCollection*).
template <typename T>
TCollectionItemClass ItemClassOf() {
    return TCollectionItemClass(T::StaticClassInfo(), [](TCollection* collection) -> TCollectionItem* {
        return new T(collection);
    });
}

}  // namespace tarvik
