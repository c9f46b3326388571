/*
 * Gives each object handed to automation a number and counts the wrappers that hold it. One map
 * leads from number to entry, the other from address to number, and the second lists only live
 * objects. Each Acquire of an object needs one Drop. Invalidate cuts the address link at once but
 * leaves the entry, which is how a lookup tells a deleted object from an unknown number.
 */
#include "automation/HandleTable.h"

#include "platform/rtl/System.h"

namespace tarvik::automation {

THandleTable& THandleTable::Global() {
    static THandleTable table;
    return table;
}

int32_t THandleTable::Acquire(TObject* Object) {
    // 0 stands for no object. Numbering starts at 1, so a later Drop(0) finds no entry and does
    // nothing.
    if (!Object) return 0;
    auto found = FByObject.find(Object);
    if (found != FByObject.end()) {
        TEntry& entry = FEntries[found->second];
        // A dead entry of a freed object whose address came back belongs to the old object.
        if (entry.Live) {
            ++entry.Holders;
            return found->second;
        }
        FByObject.erase(found);
    }
    int32_t handle = FNextHandle++;
    FEntries[handle] = TEntry{Object, 1, true};
    FByObject[Object] = handle;
    return handle;
}

void THandleTable::Drop(int32_t Handle) {
    auto found = FEntries.find(Handle);
    if (found == FEntries.end()) return;
    if (--found->second.Holders > 0) return;
    auto byObject = FByObject.find(found->second.Object);
    // The address may by now belong to a newer object. If dead handle 3 and live handle 7 share an
    // address, dropping 3 must leave the link to 7 in place.
    if (byObject != FByObject.end() && byObject->second == Handle) FByObject.erase(byObject);
    FEntries.erase(found);
}

void THandleTable::Invalidate(TObject* Object) {
    auto found = FByObject.find(Object);
    if (found == FByObject.end()) return;
    FEntries[found->second].Live = false;
    FByObject.erase(found);
}

bool THandleTable::IsLive(int32_t Handle) const {
    auto found = FEntries.find(Handle);
    return found != FEntries.end() && found->second.Live;
}

TObject* THandleTable::LookupObject(int32_t Handle) const {
    auto found = FEntries.find(Handle);
    if (found == FEntries.end()) throw EAutomationError("The object passed is unknown");
    if (!found->second.Live) throw EAutomationError("The object passed was deleted");
    return found->second.Object;
}

}  // namespace tarvik::automation
