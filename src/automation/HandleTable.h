// The table that turns objects handed to automation clients into small numbers and back. An
// object passed back to the application is looked up here and checked for its kind; a number
// is never taken for an address. An entry lives while some wrapper holds it, and a deleted
// object's entry stays, marked dead, until its last wrapper goes.
#pragma once

#include "automation/AutomationApi.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tarvik {
class TObject;
}

namespace tarvik::automation {

class THandleTable {
public:
    static THandleTable& Global();

    // The object's handle (one per object), counting one more holder.
    int32_t Acquire(TObject* Object);
    // One holder fewer; the entry goes with its last holder.
    void Drop(int32_t Handle);
    // Marks the object's entry dead: lookups of it fail from now on.
    void Invalidate(TObject* Object);
    bool IsLive(int32_t Handle) const;

    // The live object of Handle as a T; raises EAutomationError naming What when the handle is
    // unknown, dead or of another kind.
    template <class T>
    T* Lookup(int32_t Handle, const char* What) const {
        auto* typed = dynamic_cast<T*>(LookupObject(Handle));
        if (!typed) throw EAutomationError(std::string("The object passed is not a ") + What);
        return typed;
    }
    TObject* LookupObject(int32_t Handle) const;
    size_t Size() const { return FEntries.size(); }

private:
    struct TEntry {
        TObject* Object = nullptr;
        int32_t Holders = 0;
        bool Live = true;
    };
    std::unordered_map<int32_t, TEntry> FEntries;
    std::unordered_map<const TObject*, int32_t> FByObject;
    int32_t FNextHandle = 1;
};

}  // namespace tarvik::automation
