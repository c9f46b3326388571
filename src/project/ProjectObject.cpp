/*
 * Binds map objects and collections to a project and carries their ids, change reports and text or
 * table forms. Constructors take the project from the parent or collection and enter the object in
 * the project's list, where its position is its NewId; the destructor blanks that entry. Ids are
 * drawn from the project's LastObjectId, at the latest when one is first read. Changes pass from
 * an object to its collection, from there to the parent, and reach the project at the top. The
 * text and table forms are both driven by the class's property list, not by code for each class.
 */
#include "project/ProjectObject.h"

#include "core/USFormat.h"
#include "features/MapTable.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <algorithm>

namespace tarvik {

TARVIK_REGISTER_CLASS(TProjectObject, TMapObject) {}

TARVIK_REGISTER_CLASS(TProjectObjects, TMapObjects) {}

namespace projectobject_detail {

// The string list a class property holds, if it is one.
TStrings* StringsOf(TObject& obj, const TPropInfo& prop) {
    // A property without a getter cannot be asked for its object, so it counts as no list, just
    // like an object of another class.
    if (prop.Kind != TTypeKind::tkClass || !prop.GetObj) return nullptr;
    return dynamic_cast<TStrings*>(GetObjectProp(obj, prop));
}

// Decimal integer; anything else gives 0.
int64_t ParseInteger(std::string_view text) {
    int64_t v = 0;
    return TryStrToInt64(text, v) ? v : 0;
}

}  // namespace projectobject_detail

// ---------------------------------------------------------------------------------------------
// TProjectObject

TProjectObject::TProjectObject() : TMapObject(static_cast<TCollection*>(nullptr)) {}

// A null collection, or one that is not a TProjectObjects, leaves the object without a project,
// and Register then does nothing.
TProjectObject::TProjectObject(TCollection* Collection) : TMapObject(Collection) {
    if (auto* list = dynamic_cast<TProjectObjects*>(Collection)) FProject = list->Project();
    Register();
}

TProjectObject::TProjectObject(TProject* Project)
    : TMapObject(static_cast<TCollection*>(nullptr)), FProject(Project) {
    Register();
}

TProjectObject::TProjectObject(TMapObject* Parent) : TMapObject(Parent) {
    if (auto* owner = dynamic_cast<TProjectObject*>(Parent)) FProject = owner->Project();
    Register();
}

// Takes the object out of the project's lists. The entry is compared with this object first,
// because SetNewId can have moved the position to one that belongs to another object.
TProjectObject::~TProjectObject() {
    if (!FProject) return;
    auto& all = FProject->AllObjects();
    // The entry goes null, never away: the positions of the others are their NewIds.
    if (FNewId > 0 && FNewId < static_cast<int32_t>(all.size()) && all[FNewId] == this)
        all[FNewId] = nullptr;
    // A dead object must not get a design entry once reading ends.
    auto& pending = FProject->DesignAddList();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
}

// With FProject null the destructor returns at once and ids are no longer checked or drawn. The
// child collections hold their own project pointer, so each has to be cleared as well.
void TProjectObject::DetachFromProject() {
    FProject = nullptr;
    FNewId = 0;
    for (TMapObjects* children : {ChildObjects(), ChildObjects2(), ChildObjects3()})
        if (auto* list = dynamic_cast<TProjectObjects*>(children)) list->FProject = nullptr;
}

// Appends the object and remembers the place: with 5 entries already in the list the new one gets
// NewId 5. Positions stay valid because entries are blanked, not erased, when objects die.
void TProjectObject::Register() {
    if (!FProject) return;
    auto& all = FProject->AllObjects();
    all.push_back(this);
    FNewId = static_cast<int32_t>(all.size() - 1);
}

void TProjectObject::AfterConstruction() {
    TMapObject::AfterConstruction();
    InitDefaults();
}

// Needs a project; both callers test for one first. The counter is raised at once, so the next
// call cannot hand out the same id: from 41 it gives 42 and then 43.
int32_t TProjectObject::NextId() {
    int32_t id = FProject->LastObjectId() + 1;
    FProject->SetLastObjectId(id);
    return id;
}

// Reading can write: an object of a project that still has id 0 is numbered here, which also
// advances the project's counter.
int32_t TProjectObject::GetId() {
    if (FProject) {
        if (FId == -1) throw Exception("Object ID cannot be -1");
        if (FId == 0) FId = NextId();
    }
    return FId;
}

void TProjectObject::SetId(int32_t Value) {
    if (!FProject) {
        FId = Value;
        return;
    }
    // From here on the object has a project. With LastObjectId at 7, a Value of 0 gives id 8,
    // while a Value of 20 is taken as it is and passed on, so that later ids start above it.
    if (Value == -1) throw Exception("Object ID cannot be -1");
    if (Value == 0) {
        FId = NextId();
        return;
    }
    FId = Value;
    FProject->SetLastObjectId(Value);
}

// A null GUID means none was made yet. Later calls return the same one.
const TGUID& TProjectObject::Guid() {
    if (FGuid.IsNull()) FGuid = CreateGUID();
    return FGuid;
}

// The sign tells the two kinds of parent apart: under an owner with id 12 the result is 12 if the
// owner has this object's class and -12 if not. Asking may number the owner.
int32_t TProjectObject::ParentId() {
    TObject* parent = Parent();
    if (auto* owner = dynamic_cast<TProjectObject*>(parent))
        return owner->ClassInfo() == ClassInfo() ? owner->GetId() : -owner->GetId();
    if (auto* list = dynamic_cast<TProjectObjects*>(parent)) return list->ParentId();
    return 0;
}

bool TProjectObject::Loading() const {
    return FLoading || (FProject && FProject->Loading());
}

void TProjectObject::SetIndex(int Value) {
    TMapObject::SetIndex(Value);
    if (auto* list = dynamic_cast<TProjectObjects*>(GetCollection())) list->OrderChanged();
}

// Tests the object's own FLoading, not Loading(); a project still being read is kept out by the
// IsOpen test.
void TProjectObject::Changed(const TClassInfo* ItemClass) {
    if (FProject && FProject->IsOpen() && !FProject->Destroying() && !FTemporary && !FLoading)
        TMapObject::Changed(ItemClass);
}

void TProjectObject::Changed(const TClassInfo* ItemClass, bool Loading) {
    if (!FProject || FProject->Destroying() || FTemporary) return;
    if (!Loading) {
        Changed(ItemClass);
        return;
    }
    // The project is told directly and the inherited method is called past the override above,
    // which would drop the change while the object loads or the project is not yet open.
    FProject->Changed(true);
    TMapObject::Changed(ItemClass);
}

// Passes the change one step up, to the first that exists: the collection, the parent object, or
// the project. An object in a collection does not tell the project itself; the collection's
// DoUpdate carries it on.
void TProjectObject::DoUpdate(const TClassInfo* ItemClass) {
    if (auto* list = dynamic_cast<TMapObjects*>(GetCollection()))
        list->UpdateClass(ItemClass);
    else if (auto* parent = dynamic_cast<TMapObject*>(Parent()))
        parent->Changed(ItemClass);
    else if (FProject && !NoUpdate())
        FProject->Changed(false);
}

void TProjectObject::CancelUpdate(bool ModifyProject) {
    // A cancel without an open bracket is ignored, so the count cannot go below zero.
    if (UpdateCount() == 0) return;
    DecUpdateCount();
    if (UpdateCount() == 0 && UpdateChanged() && FProject && ModifyProject)
        FProject->Changed(false);
    SetUpdateChanged(false);
}

void TProjectObject::DesignAdd() {
    if (FProject && FProject->Reading()) {
        auto& pending = FProject->DesignAddList();
        // An object can ask more than once while the project is read; it is queued only once, so
        // it gets a single design entry.
        if (std::find(pending.begin(), pending.end(), this) == pending.end())
            pending.push_back(this);
        return;
    }
    TMapObject::DesignAdd();
}

// True for these three, which keeps the general writer from storing them as ordinary properties.
bool TProjectObject::SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) {
    return PropName == "Id" || PropName == "Name" || PropName == "Tag";
}

void TProjectObject::CreateDatasetOf(const TClassInfo& Class, TMapTable* MapTable,
                                     void (*AdditionalFields)(TMapTable*)) {
    using namespace projectobject_detail;
    // The columns are Id, ParentId and Sequence, then one for each storable property, then the
    // class's extra ones, then Deleted and Modified.
    TMapTableFields* fields = MapTable->Fields();
    fields->Add("Id", TFieldType::ftAutoInc, 0);
    fields->Add("ParentId", TFieldType::ftInteger, 0);
    fields->Add("Sequence", TFieldType::ftInteger, 0);
    for (const TPropInfo* p : Class.Properties()) {
        // Both columns were added above, so published properties of these names must not add them
        // again.
        if (p->Name == "Id" || p->Name == "ParentId") continue;
        switch (p->Kind) {
            case TTypeKind::tkInteger:
            case TTypeKind::tkSet:
                fields->Add(p->Name, TFieldType::ftInteger, 0);
                break;
            case TTypeKind::tkChar:
            case TTypeKind::tkEnumeration:
            case TTypeKind::tkBool:
            case TTypeKind::tkWChar:
                fields->Add(p->Name, TFieldType::ftSmallint, 0);
                break;
            case TTypeKind::tkFloat:
                fields->Add(p->Name, TFieldType::ftFloat, 0);
                break;
            case TTypeKind::tkString:
            case TTypeKind::tkLString:
            case TTypeKind::tkWString:
            case TTypeKind::tkUString:
                fields->Add(p->Name, TFieldType::ftString, 254);
                break;
            case TTypeKind::tkClass: {
                // String lists and single project objects become memo text. Collections of project
                // objects get no column, and objects of other or unknown classes become blobs.
                const TClassInfo* cls = p->ClassType();
                if (cls && (cls->InheritsFrom("TStrings") || cls->InheritsFrom("TProjectObject")))
                    fields->Add(p->Name, TFieldType::ftMemo, 0);
                else if (!cls || !cls->InheritsFrom("TProjectObjects"))
                    fields->Add(p->Name, TFieldType::ftBlob, 0);
                break;
            }
            // Properties of other kinds have no column and are left out without an error.
            default:
                break;
        }
    }
    if (AdditionalFields) AdditionalFields(MapTable);
    fields->Add("Deleted", TFieldType::ftSmallint, 0);
    fields->Add("Modified", TFieldType::ftTimeStamp, 0);
    MapTable->CreateNew("Id");
    // The list only described the table to CreateNew; it is emptied once the table exists.
    fields->Clear();
}

void TProjectObject::LoadFromStrings(const TStrings& Strings) {
    using namespace projectobject_detail;
    bool wasLoading = FLoading;
    // While this is set, Changed drops what the setters report. The old value is kept and put
    // back, so a load inside another load does not end the outer one's loading state.
    FLoading = true;
    BeginUpdate();
    TScopeGuard endLoad([this, wasLoading] {
        FLoading = wasLoading;
        EndUpdate();
    });
    for (const TPropInfo* p : ClassInfo()->Properties()) {
        std::string value = Strings.Values(p->Name);
        // A missing line and an empty value look alike here, and both leave the property as it is.
        if (value.empty()) continue;
        if (p->IsOrdinal()) {
            if (p->SetOrd) SetOrdProp(*this, *p, ParseInteger(value));
        } else if (p->Kind == TTypeKind::tkFloat) {
            // Numbers are read in US format whatever the user's locale, matching SaveToStrings;
            // text that is no number gives 0.
            if (p->SetFloat) SetFloatProp(*this, *p, USStrToFloatDef(value, 0));
        } else if (p->IsString()) {
            if (p->SetStr) SetStrProp(*this, *p, value);
        } else if (TStrings* list = StringsOf(*this, *p)) {
            list->SetCommaText(value);
        }
    }
    // Ends the loading state and the update bracket now; when a setter throws, the guard does the
    // same on the way out.
    endLoad.Run();
}

// Replaces the contents of Strings. Properties holding objects other than string lists have no
// text form here and write no line.
void TProjectObject::SaveToStrings(TStrings& Strings) {
    using namespace projectobject_detail;
    Strings.Clear();
    for (const TPropInfo* p : ClassInfo()->Properties()) {
        if (!p->IsReadable()) continue;
        if (p->IsOrdinal())
            Strings.Add(p->Name + "=" + IntToStr(GetOrdProp(*this, *p)));
        else if (p->Kind == TTypeKind::tkFloat)
            Strings.Add(p->Name + "=" + USFloatToStr(static_cast<double>(GetFloatProp(*this, *p))));
        else if (p->IsString())
            Strings.Add(p->Name + "=" + GetStrProp(*this, *p));
        else if (TStrings* list = StringsOf(*this, *p))
            Strings.Add(p->Name + "=" + list->CommaText());
    }
}

// ---------------------------------------------------------------------------------------------
// TProjectObjects

TProjectObjects::TProjectObjects(TMapObject* Parent, TCollectionItemClass ItemClass)
    : TMapObjects(Parent, ItemClass) {
    // A parent that is a map object but not a project object leaves the collection without a
    // project.
    if (auto* owner = dynamic_cast<TProjectObject*>(Parent)) FProject = owner->Project();
}

TProjectObjects::TProjectObjects(TMapObjects* Parent, TCollectionItemClass ItemClass)
    : TMapObjects(Parent, ItemClass) {
    if (auto* owner = dynamic_cast<TProjectObjects*>(Parent)) FProject = owner->Project();
}

TProjectObjects::TProjectObjects(TProject* Project, TCollectionItemClass ItemClass)
    : TMapObjects(ItemClass), FProject(Project) {
    SetIsNode(true);
}

TProjectObjects::TProjectObjects(TCollectionItemClass ItemClass) : TMapObjects(ItemClass) {}

void TProjectObjects::AfterConstruction() {
    TMapObjects::AfterConstruction();
    InitDefaults();
}

bool TProjectObjects::Loading() const {
    return FLoading || (FProject && FProject->Loading());
}

TProjectObject* TProjectObjects::Add() {
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    TProjectObject* obj = AddItemAs<TProjectObject>();
    // Numbers the item right away. SetId also moves LastObjectId on, so two calls in a row give
    // different ids.
    if (FProject) obj->SetId(FProject->LastObjectId() + 1);
    obj->SetIsNew(true);
    endUpdate.Run();
    return obj;
}

TProjectObject* TProjectObjects::GetItem(int Index) const {
    return dynamic_cast<TProjectObject*>(TCollection::GetItem(Index));
}

TProjectObject* TProjectObjects::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i)
        if (TProjectObject* obj = GetItem(i); obj && obj->GetId() == Id) return obj;
    return nullptr;
}

// Guid() makes a GUID for an item that has none, so a search also gives one to the items it
// passes.
TProjectObject* TProjectObjects::GetByGuid(const TGUID& Guid) const {
    for (int i = 0; i < Count(); ++i)
        if (TProjectObject* obj = GetItem(i); obj && obj->Guid() == Guid) return obj;
    return nullptr;
}

// Compares the owner with the class of the items, not of the collection, so an empty collection
// gives the same answer its items would.
int32_t TProjectObjects::ParentId() const {
    if (auto* owner = dynamic_cast<TProjectObject*>(Parent()))
        return owner->ClassInfo() == ItemClass().Info() ? owner->GetId() : -owner->GetId();
    return 0;
}

// Passes the change to the owning object, else to the owning collection, else to the project, so
// it is reported along one path only.
void TProjectObjects::DoUpdate(const TClassInfo* ItemClass) {
    if (auto* obj = dynamic_cast<TMapObject*>(Parent()))
        obj->Changed(ItemClass);
    else if (auto* list = dynamic_cast<TMapObjects*>(Parent()))
        list->Changed();
    else if (FProject)
        FProject->Changed(false);
}

void TProjectObjects::CancelUpdate(bool ModifyProject) {
    if (UpdateCount() == 0) return;
    DecUpdateCount();
    // An inner cancel keeps the collected change for the bracket still open around it; only the
    // last one reports or drops it.
    if (UpdateCount() > 0) return;
    if (UpdateChanged() && FProject && ModifyProject) FProject->Changed(false);
    SetUpdateChanged(false);
}

}  // namespace tarvik
