// The selected entities and the tags of one map surface, declared as far as the surface itself
// needs them: they follow the surface's project, copy from another surface's, and tell the
// surface when they change. Their items (entities, keys, tag texts) come with the selection and
// tag operations.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <string>

namespace tarvik {

class TProject;

class TSelection;

class TSelections : public TObject {
public:
    explicit TSelections(TProject* Project) : FProject(Project) {}
    std::string ClassName() const override { return "TSelections"; }

    TProject* Project() const { return FProject; }
    void SetProject(TProject* Value) { FProject = Value; }
    int Count() const { return 0; }
    // The last item, null when there is none.
    TSelection* Last() const { return nullptr; }
    void Assign(const TSelections& Source) { FProject = Source.FProject; }
    // Whether changes are mirrored into the project database's current selection.
    bool DoUpdateDb = false;
    TNotifyEvent OnChange;
    void Changed() {
        if (OnChange) OnChange(this);
    }

private:
    TProject* FProject;
};

class TTags : public TObject {
public:
    explicit TTags(TProject* Project) : FProject(Project) {}
    std::string ClassName() const override { return "TTags"; }

    TProject* Project() const { return FProject; }
    void SetProject(TProject* Value) { FProject = Value; }
    int Count() const { return 0; }
    void Clear() {}
    void Assign(const TTags& Source) { FProject = Source.FProject; }

private:
    TProject* FProject;
};

}  // namespace tarvik
