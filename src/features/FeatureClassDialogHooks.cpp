// The property dialogs of feature classes reach the dialog layer through handlers it installs.
#include "features/GeoFeature.h"

#include "platform/rtl/InstalledHooks.h"

#include <utility>

namespace tarvik {

namespace {

TFeatureClassDialogHandlers& InstalledFeatureClassDialogs() {
    static TFeatureClassDialogHandlers handlers;
    return handlers;
}

TDbExportDialogHandler& InstalledDbExportDialog() {
    static TDbExportDialogHandler handler;
    return handler;
}

}  // namespace

void SetDbExportDialogHandler(TDbExportDialogHandler Handler) {
    NoteInstalled(__func__);
    InstalledDbExportDialog() = std::move(Handler);
}

// The reference is to the installed slot itself, so a later install shows through it. It may be
// empty: test it before calling.
const TDbExportDialogHandler& DbExportDialogHandler() { return InstalledDbExportDialog(); }

void SetFeatureClassDialogHandlers(TFeatureClassDialogHandlers Handlers) {
    NoteInstalled(__func__);
    InstalledFeatureClassDialogs() = std::move(Handlers);
}

// True only when the Properties handler exists and returns true; DesignUpdate runs in that case
// alone.
bool TGeoFeature::PropertiesDlg() {
    const TFeatureClassDialogHandlers& handlers = InstalledFeatureClassDialogs();
    bool ok = false;
    if (handlers.Properties && handlers.Properties(*this)) {
        DesignUpdate();
        ok = true;
    }
    // Runs for a network class even after the first dialog was declined or had no handler, and
    // leaves the result unchanged.
    if (GetFeatureType() == TFeatureType::ftNetwork && handlers.Network) handlers.Network(*this);
    return ok;
}

}  // namespace tarvik
