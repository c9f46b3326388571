// The project's plug-in modules and the map panel: a module activated over the panel, and the
// notify entries told of selection changes and of features the panel stored.
#include "app/MapPanel.h"

#include "project/PluginModules.h"
#include "project/Project.h"

namespace tarvik {

bool TMapPanel::ActivateModule(const std::string& Module) {
    if (!FProject || !FProject->Modules()) return false;
    TMapModule* module = FProject->Modules()->GetByName(Module);
    if (!module) return false;
    module->Activate(AutomationMapSource ? AutomationMapSource() : nullptr, nullptr, {});
    return true;
}

void TMapPanel::NotifyModules() {
    if (FDestroying || !FProject || !FProject->Modules()) return;
    TMapModules* modules = FProject->Modules();
    void* map = nullptr;
    for (int i = 0; i < modules->Count(); ++i) {
        TPluginNotifyProc notify = modules->GetItem(i)->NotifyProc();
        if (!notify) continue;
        // The map object is made only when some module listens.
        if (!map && AutomationMapSource) map = AutomationMapSource();
        notify(map);
    }
}

}  // namespace tarvik
