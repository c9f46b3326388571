// Objects and collections bound to one project. Such an object knows its project, carries an id
// that is persistent and unique within the project, is registered in the project's list of all
// objects, keeps its changes from flagging the project while the project is loading, closed or
// being destroyed, and holds its design entry back while the project is read.
//
// Ids come from the project's LastObjectId: an object gets LastObjectId + 1 when its collection
// adds it, when its id is set to 0, or when its id is first read while still 0; every id set
// explicitly (reading a project file, copying) raises LastObjectId to at least that id. -1 is
// refused. Objects without a project keep whatever id they are given.
//
// Construction: every constructor is completed by AfterConstruction, which calls the virtual
// InitDefaults last, so descendants create their owned lists and set their defaults there and
// they are in place before the object is used or read. Make objects with Construct<T>(...) or
// through a collection's Add.
#pragma once

#include "core/MapObjects.h"
#include "platform/rtl/Guid.h"

#include <string>

namespace tarvik {

class TProject;
class TProjectObjects;
class TStoredObject;
class TMapTable;
class TDataSet;
class TStrings;

class TProjectObject : public TMapObject {
    TARVIK_CLASS(TProjectObject)
public:
    // A free object: no collection, no project.
    TProjectObject();
    // An item of Collection, bound to the collection's project when it is a TProjectObjects.
    explicit TProjectObject(TCollection* Collection);
    // A stand-alone object of Project (held by the project or by a dialog).
    explicit TProjectObject(TProject* Project);
    // An object under an explicit parent, bound to the parent's project when it has one.
    explicit TProjectObject(TMapObject* Parent);
    ~TProjectObject() override;

    void AfterConstruction() override;
    // Defaults and owned lists of descendants; empty here.
    virtual void InitDefaults() {}

    TProject* Project() const { return FProject; }
    // The project went while this object was still referenced elsewhere (an entity holds its
    // class): the object and its child collections belong to no project any more and must not
    // reach back into it when they go.
    void DetachFromProject();

    // The persistent id; reading an unnumbered id of an object with a project numbers it.
    // Raises "Object ID cannot be -1" for an id of -1 on an object with a project.
    int32_t GetId();
    void SetId(int32_t Value);
    // The position in the project's list of all objects (0 when unregistered).
    int32_t NewId() const { return FNewId; }
    void SetNewId(int32_t Value) { FNewId = Value; }
    // Identity made on first request; not stored in the project file.
    const TGUID& Guid();
    // Id of the parent project object when it is of exactly this class, minus its id when of
    // another class; the collection's ParentId for a project-object collection; else 0.
    int32_t ParentId();

    // The object's record in the stored-object database while the project is exported to it.
    TStoredObject* StoredObject() const { return FStoredObject; }
    void SetStoredObject(TStoredObject* Value) { FStoredObject = Value; }

    // Own loading flag, or the project being loaded from its stream.
    bool Loading() const;
    void SetLoading(bool Value) { FLoading = Value; }
    // A temporary object's changes never flag the project.
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }

    // The dataset whose current row holds the object; no class has one.
    virtual TDataSet* MapServerDataset() const { return nullptr; }

    // Moves the object, then tells the collection its order changed.
    void SetIndex(int Value) override;
    // Drops the caller's reference; descendants extend it.
    virtual void Delete() { Release(); }

    using TMapObject::Changed;
    // Dropped (with anything a bracket would collect) unless the project is open and not being
    // destroyed and the object is neither temporary nor loading.
    void Changed(const TClassInfo* ItemClass) override;
    // With Loading a change made while loading still flags the project.
    virtual void Changed(const TClassInfo* ItemClass, bool Loading);
    void DoUpdate(const TClassInfo* ItemClass) override;
    // With ModifyProject, cancelling a bracket that collected a change still flags the project.
    void CancelUpdate(bool ModifyProject) override;
    // Held back while the project is read; the project adds it when reading has finished.
    void DesignAdd() override;

    // Other persistence forms.
    virtual bool LoadPropFromDataset(const std::string& Name) { return false; }
    virtual bool SavePropToDataset(const std::string& Name) { return false; }
    // Extra table columns of the class (a class operation: descendants hide it).
    static void CreateAdditionalFields(TMapTable* MapTable) {}
    // Describes and creates a table for objects of class T in MapTable.
    template <typename T>
    static void CreateDataset(TMapTable* MapTable) {
        CreateDatasetOf(T::StaticClassInfo(), MapTable, &T::CreateAdditionalFields);
    }
    static void CreateDatasetOf(const TClassInfo& Class, TMapTable* MapTable,
                                void (*AdditionalFields)(TMapTable*));

    // Published properties as name=value lines.
    void LoadFromStrings(const TStrings& Strings);
    void SaveToStrings(TStrings& Strings);
    // Asked for each published property by the export to the stored-object database: true when
    // the class wrote or skips it itself (PropName may be changed to store it under another name).
    virtual bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName);
    virtual std::string GetStoredClassName() const { return ClassName(); }
    // Names the stored object after this object and writes every stored property that
    // SaveToStoredProp leaves to the general writer (ObjectStoreExport.cpp).
    void SaveToStoredObj(TStoredObject* StoredObj);

private:
    void Register();
    int32_t NextId();

    int32_t FId = 0;
    int32_t FNewId = 0;
    TGUID FGuid;
    TStoredObject* FStoredObject = nullptr;
    TProject* FProject = nullptr;
    bool FLoading = false;
    bool FTemporary = false;
};

class TProjectObjects : public TMapObjects {
    TARVIK_CLASS(TProjectObjects)
public:
    // A collection owned by an object (bound to its project when it is a project object) or by
    // another collection (bound to the project of a project-object collection).
    TProjectObjects(TMapObject* Parent, TCollectionItemClass ItemClass);
    TProjectObjects(TMapObjects* Parent, TCollectionItemClass ItemClass);
    // A main collection of Project, shown as its own node in the design tree.
    TProjectObjects(TProject* Project, TCollectionItemClass ItemClass);
    // A top-level collection without project: the main form a collection class reference
    // makes (TMapObjectsClass::CreateMain). Descendants inherit all four constructors with
    // "using TProjectObjects::TProjectObjects".
    explicit TProjectObjects(TCollectionItemClass ItemClass);

    void AfterConstruction() override;
    virtual void InitDefaults() {}
    // Hook after an item moved; empty in every class so far.
    virtual void OrderChanged() {}
    virtual TDataSet* MapServerDataset() const { return nullptr; }

    TProject* Project() const { return FProject; }
    bool Loading() const;
    void SetLoading(bool Value) { FLoading = Value; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool Value) { FLoaded = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }

    // A new item with the project's next id, marked IsNew.
    TProjectObject* Add();
    TProjectObject* GetItem(int Index) const;
    // First item in index order with that id (numbering unnumbered items on the way), or null.
    TProjectObject* GetById(int32_t Id) const;
    TProjectObject* GetByGuid(const TGUID& Guid) const;
    // Id of the owning project object when it is of the item class, minus its id otherwise; 0.
    int32_t ParentId() const;

    void DoUpdate(const TClassInfo* ItemClass) override;
    void CancelUpdate(bool ModifyProject) override;

    virtual void LoadFromDataset() {}
    virtual void UpdateFromDataset(TDataSet* Dataset) {}

private:
    friend class TProjectObject;
    TProject* FProject = nullptr;
    bool FLoading = false;
    bool FLoaded = false;
    bool FTemporary = false;
};

}  // namespace tarvik
