#include "project/Project.h"

#include "project/ProjectObject.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TProject, TObject) {
    c.Property("LastObjectId", &TProject::LastObjectId, &TProject::SetLastObjectId);
}

TProject::TProject() {
    FAllObjects.push_back(this);
}

TProject::~TProject() {
    FDestroying = true;
}

void TProject::SetLastObjectId(int32_t Value) {
    if (Value > FLastObjectId) FLastObjectId = Value;
}

void TProject::DesignAddDeferred() {
    std::vector<TProjectObject*> pending;
    pending.swap(FDesignAddList);
    for (TProjectObject* obj : pending) obj->DesignAdd();
}

void TProject::Changed(bool Loading) {
    if (FModified) return;
    if (!Loading && (!FIsOpen || FLoading)) return;
    SetModified(true);
    if (OnChange) OnChange(this);
}

}  // namespace tarvik
