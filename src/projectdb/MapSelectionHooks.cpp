/*
 * Holds one set of hooks for the whole program and forwards each map call to its function there,
 * skipping an empty one.
 */
#include "projectdb/MapSelectionHooks.h"

#include "platform/rtl/InstalledHooks.h"

#include <utility>

namespace tarvik {

namespace {

TMapSelectionHooks& InstalledMapSelectionHooks() {
    static TMapSelectionHooks hooks;
    return hooks;
}

}  // namespace

void SetMapSelectionHooks(TMapSelectionHooks Hooks) {
    NoteInstalled(__func__);
    // The whole set is replaced, so a function left empty in Hooks also removes the one installed
    // before.
    InstalledMapSelectionHooks() = std::move(Hooks);
}

const TMapSelectionHooks& MapSelectionHooks() { return InstalledMapSelectionHooks(); }

void MapBegin(TSQLConnection* Connection) {
    if (const auto& hook = MapSelectionHooks().OnBeginMap) hook(Connection);
}

void MapSelect(int64_t FeatureId, TSQLConnection* Connection) {
    if (const auto& hook = MapSelectionHooks().OnSelectMap) hook(FeatureId, Connection);
}

void MapEnd() {
    if (const auto& hook = MapSelectionHooks().OnEndMap) hook();
}

bool MapGoto(double Lat, double Lon, bool Test) {
    const auto& hook = MapSelectionHooks().OnGotoMap;
    // Without a hook the answer is the same as for a point outside the map.
    return hook ? hook(Lat, Lon, Test) : false;
}

}  // namespace tarvik
