// Bases of every object and every collection of a map project: name, path, place in the tree of
// objects and collections, reference count, and nested update brackets whose collected change
// travels up the tree.
//
// The tree: an object's parent is its explicit parent (objects made with the parent
// constructor), else its collection when that collection is shown as a node of its own
// (IsNode), else that collection's parent. A collection's parent is the object or collection
// that owns it. Walking upward passes through objects and collections; anything else ends it.
//
// A change is named by a class (TClassInfo): the class of what changed. It travels object ->
// collection -> parent object ... until it reaches the top; inside an update bracket it is only
// collected, and the outermost EndUpdate sends one change named by the first class collected
// (a collection's bracket names the collection's own class).
//
// Lifetime: construction gives a count of 1, the creator's reference (for an item of a
// collection, in effect the collection's). Further holders call Reference and later Release;
// an owner deletes an object with Free, which always takes it out of its collection and destroys
// it only when no other reference remains. Objects and collections live on the heap and are made
// with Construct<T>(...) or through their collection's Add.
#pragma once

#include "platform/rtl/Collections.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tarvik {

class TMapObjects;
class TTreeNode;
class TListItem;
class TPopupMenu;
class TTreeView;
class TListView;

// The separator of the names in a path: "→" (U+2192).
inline constexpr std::string_view MapPathSeparator = "\xE2\x86\x92";

class TMapObject : public TCollectionItem {
    TARVIK_CLASS(TMapObject)
public:
    // An object in collection (which may be null).
    explicit TMapObject(TCollection* Collection = nullptr);
    // An object outside any collection under an explicit parent.
    explicit TMapObject(TMapObject* Parent);
    ~TMapObject() override;

    // Reference counting. Free drops the owner's reference: the object leaves its collection at
    // once and is destroyed when nobody else holds it.
    virtual void Reference();
    virtual void Release();
    void Free();
    // Descendants drop here the references they hold on other objects.
    virtual void ReleaseReferences() {}
    int32_t RefCount() const { return FRefCount; }

    virtual std::string GetName() const { return FName; }
    // A different name (compared exactly) is stored and reported as a change of this class.
    virtual void SetName(const std::string& Value);
    // The name preceded by the names of the ancestors of exactly this class, outermost first,
    // each followed by "→"; the walk stops at the first parent of another class.
    virtual std::string GetPath() const;

    // Explicit parent, else the collection (IsNode) or the collection's parent; null at the top.
    TObject* Parent() const;
    void SetCollection(TCollection* Value) override;
    bool CollectionChanging() const { return FCollectionChanging; }
    // Nothing when the index does not change.
    void SetIndex(int Value) override;
    // Row of the object in the flattened list where every object takes one row plus ChildCount.
    int AbsoluteIndex() const;

    // Children the tree searches and the design window walk.
    virtual int ChildCount() const { return 0; }
    virtual TMapObjects* ChildObjects() const { return nullptr; }
    virtual TMapObjects* ChildObjects2() const { return nullptr; }
    virtual TMapObjects* ChildObjects3() const { return nullptr; }

    // Hook run each time the object is read from a component stream.
    virtual void PrepareRead() {}
    // The stream hook of the class (registered with its published properties): PrepareRead when
    // the filer reads. Descendants that define values of their own call it first.
    void DefineProperties(TFiler& Filer);

    // True when this object is an ancestor of MapObject (false for null).
    bool IsParentOf(const TObject* MapObject) const;
    // True when MapObject is one of the child collections, an item of one or below such an
    // item. MapObject is only compared, never read, so a dangling address may be passed.
    bool SafeIsParentOf(const void* MapObject) const;
    // An ancestor object whose name equals Name ignoring ASCII case (collections on the way are
    // passed through), or the ancestor object Obj.
    bool HasParent(std::string_view Name) const;
    bool HasParent(const TMapObject* Obj) const;
    // -1, 0 or 1 as this object's index is below, equal to or above the other's.
    virtual int Compare(const TMapObject* MapObject) const;

    // Update brackets.
    virtual void BeginUpdate();
    virtual void Changed(const TClassInfo* ItemClass);
    void Changed() { Changed(ClassInfo()); }
    virtual void DoUpdate(const TClassInfo* ItemClass);
    virtual void EndUpdate();
    virtual void CancelUpdate(bool ModifyProject);
    int32_t UpdateCount() const { return FUpdateCount; }
    bool UpdateChanged() const { return FUpdateChanged; }
    const TClassInfo* ChangedClass() const { return FChangedClass; }
    // The changes objects have received, their own and those passed up from below, since the
    // program started: what a change costs is the number of objects it reaches.
    static int64_t ChangesReceived();

    // ---- presence in the design window (MapObjectsDesign.cpp) ----
    // A newly made object shows itself: a node when the parent's node has loaded its children,
    // else a "none" placeholder so that the parent can be expanded; a list item when the
    // parent's node is selected.
    virtual void DesignAdd();
    void DesignUpdate();
    // Loads the children's nodes under the design node, once.
    void DesignExpand();
    void DesignEditText();
    void DesignOpenItem();
    // The base records List as the selected objects; descendants then add their commands.
    virtual void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List);
    // Runs a command of the popup this object filled.
    virtual void DesignPopupClick(int Command) {}
    // True when the double click did something.
    virtual bool DesignDblClick(const std::vector<TObject*>& List) { return false; }
    virtual void DesignDelete(const std::vector<TObject*>& List) {}
    virtual TTreeNode* MakeNode(TTreeNode* Parent) { return nullptr; }
    virtual TListItem* MakeItem() { return nullptr; }
    virtual void LoadNodes(TTreeNode* Parent) {}
    virtual void LoadItems() {}
    virtual void UpdateNode(TTreeNode* Node);
    virtual void UpdateItem(TListItem* Item);
    virtual bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    virtual bool DragAccept(const TObject* Source, bool AsChild) const;
    virtual void DragDrop(const std::vector<TObject*>& Source, bool AsChild) {}
    // The view deleted the node or the item.
    void DesignNodeDeleted() { FDesignNode = nullptr; }
    void DesignItemDeleted() { FDesignItem = nullptr; }
    // UpdateNode on every other node of Node's tree that shows this object.
    void NodeChanged(TTreeNode* Node);
    // Every other node that shows this object loses its children and is expanded anew.
    void NodesChanged(TTreeNode* Parent);
    // The parent's node (not made on demand), or null; the parent's Expanded, false without one.
    TTreeNode* ParentNode() const;
    bool ParentExpanded() const;

    bool Destroying() const { return FDestroying; }
    bool Expanded() const { return FExpanded; }
    // Made with MakeNode under the parent's node when there is none yet and the parent has one.
    TTreeNode* DesignNode();
    void SetDesignNode(TTreeNode* Value) { FDesignNode = Value; }
    // Made with MakeItem when there is none yet.
    TListItem* DesignItem();
    void SetDesignItem(TListItem* Value) { FDesignItem = Value; }
    // The fields as they are, nothing made.
    TTreeNode* DesignNodeField() const { return FDesignNode; }
    TListItem* DesignItemField() const { return FDesignItem; }
    std::vector<TObject*>& SelectedObjects() { return FSelectedObjects; }
    // Changes of an object with NoUpdate are not propagated (sample copies of property dialogs).
    bool NoUpdate() const { return FNoUpdate; }
    void SetNoUpdate(bool Value) { FNoUpdate = Value; }
    // Made by the system, not by the user: released already when only its collection holds it.
    bool AutoCreated() const { return FAutoCreated; }
    void SetAutoCreated(bool Value) { FAutoCreated = Value; }
    // Freshly added by New (or a project collection's Add); its users clear it.
    bool IsNew() const { return FIsNew; }
    void SetIsNew(bool Value) { FIsNew = Value; }
    // Set by every Changed; its users clear it.
    bool HasChanged() const { return FHasChanged; }
    void SetHasChanged(bool Value) { FHasChanged = Value; }

protected:
    // Shared by descendants' MakeNode, MakeItem, LoadNodes and LoadItems: a node under Parent
    // (or a list item in the design list view) showing this object by name with Image; the
    // nodes or items of the items of every child collection.
    TTreeNode* MakeNamedNode(TTreeNode* Parent, int Image);
    TListItem* MakeNamedItem(int Image);
    void LoadChildNodes(TTreeNode* Parent);
    void LoadChildItems();

    // The explicit parent given to the parent constructor.
    TMapObject* ExplicitParent() const { return FParent; }
    // For descendants that replace CancelUpdate.
    void SetUpdateChanged(bool Value) { FUpdateChanged = Value; }
    void DecUpdateCount() {
        if (FUpdateCount > 0) --FUpdateCount;
    }

private:
    void RepairDesignAfterCollection(TCollection* Value);
    void RepairDesignAfterIndex(int OldIndex, int NewIndex);
    void DeleteDesignPresence();

    int32_t FRefCount = 1;
    std::string FName;
    TMapObject* FParent = nullptr;
    bool FDestroying = false;
    bool FExpanded = false;
    TTreeNode* FDesignNode = nullptr;
    TListItem* FDesignItem = nullptr;
    std::vector<TObject*> FSelectedObjects;
    bool FNoUpdate = false;
    int32_t FUpdateCount = 0;
    bool FUpdateChanged = false;
    const TClassInfo* FChangedClass = nullptr;
    bool FAutoCreated = false;
    bool FIsNew = false;
    bool FHasChanged = false;
    bool FCollectionChanging = false;
};

class TMapObjects : public TCollection {
    TARVIK_CLASS(TMapObjects)
    // The items' names in lower case, each item with the name it is counted under.
    struct TNameIndex {
        std::unordered_map<const TCollectionItem*, std::string> Of;
        std::unordered_map<std::string, int> Counts;
        void Count(const TCollectionItem* Item, std::string Name);
        void Uncount(const TCollectionItem* Item);
    };

public:
    // A top-level collection: no parent, not a node of its own.
    explicit TMapObjects(TCollectionItemClass ItemClass = {});
    // A collection owned by an object or by another collection.
    TMapObjects(TMapObject* Parent, TCollectionItemClass ItemClass);
    TMapObjects(TMapObjects* Parent, TCollectionItemClass ItemClass);
    ~TMapObjects() override;

    virtual void Reference();
    virtual void Release();
    // Drops the owner's reference and always cuts the collection from its parent.
    void Free();
    int32_t RefCount() const { return FRefCount; }

    TObject* Parent() const { return FParent; }
    bool IsNode() const { return FIsNode; }
    void SetIsNode(bool Value) { FIsNode = Value; }

    TMapObject* GetItem(int Index) const;
    int IndexOf(const TMapObject* Item) const { return TCollection::IndexOf(Item); }
    // A new item named AName, marked IsNew; the name is not made unique. Raises EInvalidCast
    // when the item class is not a map object.
    TMapObject* New(const std::string& AName);
    // Frees every item (TMapObject::Free), last first, inside the collection's bracket.
    void Clear() override;
    // From another collection: Clear, then a copy of each item. Other sources are ignored.
    void Assign(TObject* Source) override;

    // First item whose name equals Name ignoring ASCII case; a name that holds "→" after its
    // first character is also tried as a path.
    TMapObject* GetByName(std::string_view Name) const;
    // Whether an item other than Except carries Name, ignoring ASCII case. Answered from the
    // items' names counted once and then kept as items join, leave and are renamed, so that
    // finding a free name among thousands of items costs the same as among a few.
    bool NameTaken(std::string_view Name, const TMapObject* Except = nullptr) const;
    // Called by an item whose name changed.
    void ItemRenamed(const TMapObject* Item);
    TMapObject* GetByPath(std::string_view Path) const;
    // Name, or "New " and the item class without its first letter for a blank name, made unique
    // with " (n)", or as "Copy of Name", "Copy (n) of Name" when CopyOf.
    std::string GetUniqueName(const std::string& Name, bool CopyOf) const;

    bool IsParentOf(const TObject* MapObject) const;
    bool SafeIsParentOf(const void* MapObject) const;

    // Update brackets, independent of the platform collection's own.
    virtual void BeginUpdate();
    // A change of the collection itself, named by its own class.
    void Changed() { UpdateClass(ClassInfo()); }
    void UpdateClass(const TClassInfo* ItemClass);
    virtual void DoUpdate(const TClassInfo* ItemClass);
    virtual void EndUpdate();
    virtual void CancelUpdate(bool ModifyProject);
    int32_t UpdateCount() const { return FUpdateCount; }
    bool UpdateChanged() const { return FUpdateChanged; }

    // ---- presence in the design window (MapObjectsDesign.cpp) ----
    bool Destroying() const { return FDestroying; }
    bool Expanded() const { return FExpanded; }
    // IsNode: made with MakeNode under the parent's node (made on demand) and kept; otherwise
    // the parent's node, not kept (unless the owner assigned the collection a node of its own).
    TTreeNode* DesignNode();
    void SetDesignNode(TTreeNode* Value) { FDesignNode = Value; }
    // Made with MakeItem only when the collection has a design node.
    TListItem* DesignItem();
    void SetDesignItem(TListItem* Value) { FDesignItem = Value; }
    TTreeNode* DesignNodeField() const { return FDesignNode; }
    TListItem* DesignItemField() const { return FDesignItem; }
    std::vector<TObject*>& SelectedObjects() { return FSelectedObjects; }
    virtual TTreeNode* MakeNode(TTreeNode* Parent) { return nullptr; }
    virtual TListItem* MakeItem() { return nullptr; }
    virtual void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List);
    virtual void DesignPopupClick(int Command) {}
    virtual bool DesignDblClick(const std::vector<TObject*>& List) { return false; }
    // The nodes of the items under Parent (replacing a "none" placeholder), once.
    virtual void LoadNodes(TTreeNode* Parent);
    // The list items of the items, with progress; Escape ends the fill early.
    virtual void LoadItems();
    virtual void UpdateNode(TTreeNode* Node) {}
    virtual void UpdateItem(TListItem* Item) {}
    virtual bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    virtual bool DragAccept(const TObject* Source, bool AsChild) const { return false; }
    virtual void DragDrop(const std::vector<TObject*>& Source, bool AsChild) {}
    void DesignExpand();
    void DesignUpdate();
    void DesignEditText();
    void DesignOpenItem();
    void DesignNodeDeleted() { FDesignNode = nullptr; }
    void DesignItemDeleted() { FDesignItem = nullptr; }

protected:
    // A new item of the item class, which must be a T: one of another class is deleted again and
    // raises EInvalidCast.
    template <class T>
    T* AddItemAs() {
        TCollectionItem* item = TCollection::Add();
        auto* obj = dynamic_cast<T*>(item);
        if (!obj) {
            delete item;
            throw EInvalidCast("Invalid class typecast");
        }
        return obj;
    }
    void Update(TCollectionItem* Item) override;
    void ItemListed(TCollectionItem* Item, bool Listed) override;
    void SetUpdateChanged(bool Value) { FUpdateChanged = Value; }
    void DecUpdateCount() {
        if (FUpdateCount > 0) --FUpdateCount;
    }

private:
    void DeleteDesignPresence();

    int32_t FRefCount = 1;
    TObject* FParent = nullptr;
    TTreeNode* FDesignNode = nullptr;
    TListItem* FDesignItem = nullptr;
    std::vector<TObject*> FSelectedObjects;
    bool FExpanded = false;
    bool FIsNode = false;
    bool FDestroying = false;
    int32_t FUpdateCount = 0;
    bool FUpdateChanged = false;
    // Made by the first NameTaken.
    mutable std::optional<TNameIndex> FNames;
};

// A class reference of map-object collections: the class's description and its three
// constructors, so that code holding a collection class (a descendant choosing the class of a
// child collection) can construct one. A class provides all three (descendants inherit them
// with a using-declaration); MapObjectsClassOf<T>() makes the reference.
class TMapObjectsClass {
public:
    using TCreateMain = TMapObjects* (*)(TCollectionItemClass ItemClass);
    using TCreateInObject = TMapObjects* (*)(TMapObject* Parent, TCollectionItemClass ItemClass);
    using TCreateInCollection = TMapObjects* (*)(TMapObjects* Parent, TCollectionItemClass ItemClass);

    constexpr TMapObjectsClass() = default;
    TMapObjectsClass(const TClassInfo& Info, TCreateMain Main, TCreateInObject InObject,
                     TCreateInCollection InCollection)
        : FInfo(&Info), FCreateMain(Main), FCreateInObject(InObject), FCreateInCollection(InCollection) {}

    const TClassInfo* Info() const { return FInfo; }
    std::string ClassName() const { return FInfo ? FInfo->ClassName() : std::string(); }
    bool InheritsFrom(const TClassInfo& Other) const { return FInfo && FInfo->InheritsFrom(Other); }
    explicit operator bool() const { return FInfo != nullptr; }
    friend bool operator==(const TMapObjectsClass& A, const TMapObjectsClass& B) { return A.FInfo == B.FInfo; }

    // New, completed collections of this class (reference count 1). Raise EInvalidOperation on
    // an empty reference.
    TMapObjects* CreateMain(TCollectionItemClass ItemClass) const;
    TMapObjects* Create(TMapObject* Parent, TCollectionItemClass ItemClass) const;
    TMapObjects* Create(TMapObjects* Parent, TCollectionItemClass ItemClass) const;

private:
    const TClassInfo* FInfo = nullptr;
    TCreateMain FCreateMain = nullptr;
    TCreateInObject FCreateInObject = nullptr;
    TCreateInCollection FCreateInCollection = nullptr;
};

template <typename T>
TMapObjectsClass MapObjectsClassOf() {
    static_assert(std::is_base_of_v<TMapObjects, T>, "a collection class is a TMapObjects");
    return TMapObjectsClass(
        T::StaticClassInfo(), [](TCollectionItemClass I) -> TMapObjects* { return new T(I); },
        [](TMapObject* P, TCollectionItemClass I) -> TMapObjects* { return new T(P, I); },
        [](TMapObjects* P, TCollectionItemClass I) -> TMapObjects* { return new T(P, I); });
}

// The parent of a map object or collection; null for anything else.
TObject* MapParentOf(const TObject* Obj);

// An object of class T made outside any collection with Parent as its explicit parent (a style
// element under its style); the one reference it starts with belongs to the caller.
template <typename T>
T* CreateParented(TMapObject* Parent) {
    static_assert(std::is_base_of_v<TMapObject, T>, "CreateParented makes map objects");
    return Construct<T>(Parent);
}

// A held reference on a map object or collection: Reference on taking, Release on letting go.
template <typename T>
class TMapRef {
public:
    TMapRef() = default;
    explicit TMapRef(T* obj) : FObj(obj) {
        if (FObj) FObj->Reference();
    }
    TMapRef(const TMapRef& other) : TMapRef(other.FObj) {}
    TMapRef(TMapRef&& other) noexcept : FObj(other.FObj) { other.FObj = nullptr; }
    TMapRef& operator=(TMapRef other) noexcept {
        std::swap(FObj, other.FObj);
        return *this;
    }
    ~TMapRef() { Reset(); }
    void Reset() {
        if (T* obj = FObj) {
            FObj = nullptr;
            obj->Release();
        }
    }
    T* Get() const { return FObj; }
    T* operator->() const { return FObj; }
    explicit operator bool() const { return FObj != nullptr; }

private:
    T* FObj = nullptr;
};

}  // namespace tarvik
