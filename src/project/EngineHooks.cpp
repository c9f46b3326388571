#include "project/EngineHooks.h"

#include "core/Busy.h"
#include "core/BlockFiles.h"
#include "drawing/MapView.h"
#include "features/ClassCopies.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectFile.h"
#include "project/ProjectList.h"
#include "project/ScheduledScriptEvents.h"
#include "storage/Storage.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// The shared temporary store: a temporary file of the current map version in 128 KiB blocks.
constexpr double KTempStoreMapVersion = 5.1;
constexpr int32_t KTempStoreBlockSize = 128 * 1024;

// After an opening that kept the query index only the queries regenerated on every opening
// ("at startup") are built again; otherwise all of them.
void RegenQueriesAfterOpen(TProject& Project, bool OnlyAutoRegen) {
    if (!OnlyAutoRegen) {
        Project.RegenQueries();
        return;
    }
    for (TCustomFeature* feature : Project.GeoFeatures()->AllFeaturesOfProject()) {
        auto* query = dynamic_cast<TGeoQuery*>(feature);
        if (!query || !query->AutoRegen() || query->RegenInterval() >= 0) continue;
        try {
            query->Regenerate();
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& E) {
            BusyHandler().Error(E.Message());
        }
    }
}

// Temporary classes go before a save and temporary entities are emptied: neither is written.
// Last to first, so that a class's children go before the class.
void DropTemporaryFeatures(TProject& Project) {
    const std::vector<TGeoFeature*> classes = Project.GeoFeatures()->AllGeoFeaturesOfProject();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
        TGeoFeature* feature = *it;
        if (!feature->TempFeature() && !feature->TempEntities()) continue;
        feature->Empty(false);
        if (feature->TempFeature()) feature->Delete();
    }
}

// The displays of every view that show a class of a project the user chose to drop.
void RemoveReferencedDisplays(TProject& Project, const std::vector<std::string>& FileList) {
    std::vector<TDisplay*> doomed;
    for (TMapView* view : Project.AllViews()) {
        std::vector<TDisplay*> displays;
        view->Displays()->CollectDisplays(displays, nullptr);
        for (TDisplay* display : displays) {
            if (display->IsGroup() || !display->IsExternalFeature()) continue;
            const std::string& location = display->ExternalLocation();
            if (std::any_of(FileList.begin(), FileList.end(),
                            [&location](const std::string& File) { return SameText(File, location); }))
                doomed.push_back(display);
        }
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) (*it)->Free();
}

}  // namespace

void InstallEngineHooks() {
    NoteInstalled(__func__);
    TProjectFileHooks hooks;
    hooks.RegenQueries = RegenQueriesAfterOpen;
    hooks.RegenIndexes = [](TProject& Project) { Project.RegenIndexes(); };
    hooks.DropTemporaryFeatures = DropTemporaryFeatures;
    // A damaged features index raises here; the opening then rebuilds it.
    hooks.CheckFeatureClasses = [](TProject& Project) { Project.GeoFeatures()->IsEmpty(); };
    hooks.RemoveReferences = RemoveReferencedDisplays;
    SetProjectFileHooks(std::move(hooks));
    SetTempStoreFactory([]() -> std::unique_ptr<TObject> {
        std::string name = "tmp";
        return std::make_unique<TStorage>(name, KTempStoreMapVersion, blockfiles::fmCreateTemp, KTempStoreBlockSize);
    });
    InstallScheduledScriptEvents();
    InstallFeatureCopyServices();
}

}  // namespace tarvik
