// The property and schedule dialogs of queries reach the dialog layer through handlers it installs.
#include "project/Project.h"
#include "platform/rtl/InstalledHooks.h"
#include "symbology/GeoQueries.h"

#include <utility>

namespace tarvik {

namespace {

TQueryDialogHandlers& InstalledQueryDialogs() {
    static TQueryDialogHandlers handlers;
    return handlers;
}

}  // namespace

void SetQueryDialogHandlers(TQueryDialogHandlers Handlers) {
    NoteInstalled(__func__);
    InstalledQueryDialogs() = std::move(Handlers);
}

bool UsesOlderQueryDialogs(const TGeoQuery& Query) {
    const TProject* project = Query.Project();
    return project && project->MapVersion() <= 3.999;
}

bool TGeoQuery::PropertiesDlg() {
    const TQueryDialogHandlers& handlers = InstalledQueryDialogs();
    if (!handlers.Properties) return false;
    if (UsesOlderQueryDialogs(*this)) {
        switch (FQueryType) {
            case TQueryType::qtSelect:
            case TQueryType::qtGroup:
            case TQueryType::qtRange:
            case TQueryType::qtKey:
            case TQueryType::qtPie:
            case TQueryType::qtBar: break;
            default: return false;
        }
        if (!handlers.Properties(*this)) return false;
        // The range, pie and bar dialogs build their results themselves.
        if (FQueryType == TQueryType::qtSelect || FQueryType == TQueryType::qtKey) CreateGridIndex();
        if (FQueryType == TQueryType::qtGroup) CreateGroups();
        return true;
    }
    // The thematic dialog runs the query itself before it closes with OK.
    return handlers.Properties(*this);
}

void TGeoQuery::ScheduleDlg() {
    const TQueryDialogHandlers& handlers = InstalledQueryDialogs();
    if (handlers.Schedule && handlers.Schedule(*this) == 2) CreateGridIndex();
}

}  // namespace tarvik
