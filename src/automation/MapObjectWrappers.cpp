/*
 * Implements what the wrappers of map objects have in common: ownership, naming, parentage,
 * assignment and deletion. The constructor takes a counted reference and a table handle, and the
 * destructor gives back what is still held. Methods reach the object through Live(), which raises
 * an error once the object is deleted or its project closed. Delete marks the shared handle dead,
 * so other wrappers of the same object fail at their next call.
 */
#include "automation/HandleTable.h"
#include "automation/Wrappers.h"
#include "project/Project.h"
#include "project/ProjectObject.h"

#include <algorithm>

namespace tarvik::automation {

// Only compares addresses and does not read through Project, so a pointer to a project that has
// already gone may be passed.
bool ProjectIsOpen(const TProject* Project) {
    const auto& live = TProject::Instances();
    return std::find(live.begin(), live.end(), Project) != live.end();
}

void CheckItemIndex(int32_t Index, int32_t Count) {
    // With Count 3 the indexes 0 to 2 pass and 3 raises the error; an empty list refuses every
    // index.
    if (Index < 0 || Index >= Count)
        throw EAutomationError("Index " + std::to_string(Index) + " is outside the list of " + std::to_string(Count));
}

template <class I>
TXMapObjectOf<I>::TXMapObjectOf(TMapObject* Object, bool Adopt, TProject* Project) : FMapObject(Object) {
    if (!Adopt) FMapObject->Reference();
    FHandle = THandleTable::Global().Acquire(FMapObject);
    auto* projectObject = dynamic_cast<TProjectObject*>(FMapObject);
    // The Project argument counts only for objects that are not project objects. A project object
    // answers for itself, even when its answer is null.
    FProject = projectObject ? projectObject->Project() : Project;
    FRegistered = projectObject && FProject != nullptr;
}

template <class I>
TXMapObjectOf<I>::~TXMapObjectOf() {
    // The handle is dropped even after Delete, which gives up the reference but keeps the handle.
    // Only the reference needs the null test.
    THandleTable::Global().Drop(FHandle);
    if (FMapObject) FMapObject->Release();
}

template <class I>
TMapObject* TXMapObjectOf<I>::Live() const {
    // The static_cast below relies on FRegistered, which the constructor sets only after its
    // dynamic_cast succeeded. An object without a project skips the project test altogether.
    if (!FMapObject || !THandleTable::Global().IsLive(FHandle)) throw EAutomationError("The object was deleted");
    // The project's end detaches what outlives it; a project that never was stays checked by
    // its presence among the open ones.
    if (FProject && ((FRegistered && static_cast<TProjectObject*>(FMapObject)->Project() != FProject) ||
                     !ProjectIsOpen(FProject)))
        throw EAutomationError("The project of the object was closed");
    return FMapObject;
}

template <class I>
std::string TXMapObjectOf<I>::GetName() {
    return Live()->GetName();
}

template <class I>
void TXMapObjectOf<I>::SetName(const std::string& Value) {
    Live()->SetName(Value);
}

template <class I>
TAutoPtr<IMapObject> TXMapObjectOf<I>::Parent() {
    // A parent that is not a project object is reported to the client as no parent.
    auto* parent = dynamic_cast<TProjectObject*>(Live()->Parent());
    return parent ? WrapMapObject(parent) : nullptr;
}

template <class I>
TAutoPtr<IProject> TXMapObjectOf<I>::Project() {
    auto* projectObject = dynamic_cast<TProjectObject*>(Live());
    return WrapProject(projectObject ? projectObject->Project() : FProject);
}

template <class I>
bool TXMapObjectOf<I>::HasParent(const std::string& Name) {
    return Live()->HasParent(Name);
}

template <class I>
int32_t TXMapObjectOf<I>::InternalObject() {
    // Called only for its errors, so that the number of a deleted object is not handed out.
    Live();
    return FHandle;
}

template <class I>
void TXMapObjectOf<I>::Delete() {
    if (!FMapObject) return;
    Live();
    // Emptying the field first keeps the destructor from releasing again. A second Delete then
    // returns quietly, while the other methods raise an error.
    TMapObject* object = std::exchange(FMapObject, nullptr);
    THandleTable::Global().Invalidate(object);
    // The engine's removal detaches the object and drops its owner's reference; a free object
    // has no owner and the reference dropped is this wrapper's. Other wrappers' references keep
    // the memory until they go.
    bool owned = object->GetCollection() != nullptr;
    // Ownership had to be read before this call, because Free detaches an owned object from its
    // collection.
    object->Free();
    if (owned) object->Release();
}

template <class I>
std::string TXMapObjectOf<I>::Path() {
    return Live()->GetPath();
}

template <class I>
void TXMapObjectOf<I>::Assign_(IMapObject* Value) {
    TMapObject* target = Live();
    if (!Value) throw EAutomationError("No object was passed");
    // The source is found by its number instead of by casting the interface, so a number the table
    // does not know ends in an error.
    auto* source = THandleTable::Global().Lookup<TMapObject>(Value->InternalObject(), "project object");
    // The classes must be identical; an object of a derived class is refused too.
    if (source->ClassInfo() != target->ClassInfo())
        throw EAutomationError("The object passed is not of the same kind as this one");
    target->Assign(source);
}

// The method bodies are in this source file, so each interface used with the template needs its
// instantiation here. Without it the program does not link.
template class TXMapObjectOf<IMapObject>;
template class TXMapObjectOf<IFeature>;
template class TXMapObjectOf<IEntity>;
template class TXMapObjectOf<IView>;
template class TXMapObjectOf<IDisplay>;
template class TXMapObjectOf<IMapDatabase>;
template class TXMapObjectOf<IMapTable>;
template class TXMapObjectOf<IReport>;
template class TXMapObjectOf<ISelection>;
template class TXMapObjectOf<ITag>;
template class TXMapObjectOf<IStyle>;
template class TXMapObjectOf<IQuery>;

TAutoPtr<IMapObject> WrapMapObject(TProjectObject* Object) {
    if (!Object) return nullptr;
    return TAutoPtr<IMapObject>(new TXMapObject(Object));
}

}  // namespace tarvik::automation
