/*
 * Stands in for the backing storage behind memory units: a discard copies a changed block into a
 * map, and a later load copies it back into the unit.
 */
#pragma once
// An owner of memory units that keeps discarded blocks in memory, keyed by the unit's handle,
// and counts what the pool makes it do.

#include "core/MemoryUnits.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace core_test {

class TUnitStore : public tarvik::TObject {
public:
    std::string ClassName() const override { return "TUnitStore"; }

    void Load(tarvik::TMemoryUnit* unit) {
        ++Loads;
        if (unit->Handle() <= 0) return;
        const std::vector<uint8_t>& saved = Blocks.at(unit->Handle());
        void* p = unit->Lock(false, int32_t(saved.size()));
        // data() of an empty vector may be null, which memcpy does not allow even for zero bytes.
        if (!saved.empty()) std::memcpy(p, saved.data(), saved.size());
        unit->Unlock(false);
    }

    void Discard(tarvik::TMemoryUnit* unit) {
        ++Discards;
        if (unit->Modified()) {
            // A new unit goes from handle 0 through -1 to the next positive number; a unit that
            // already has a positive handle overwrites its old copy. The bytes must be saved
            // before Clear.
            if (unit->Handle() == 0) unit->SetHandle(-1);
            if (unit->Handle() < 0) unit->SetHandle(NextHandle++);
            const auto* p = static_cast<const uint8_t*>(unit->Memory());
            Blocks[unit->Handle()].assign(p, p + unit->Size());
            ++Writes;
            unit->SetModified(false);
        }
        unit->Clear();
    }

    tarvik::TMemLoadEvent LoadEvent() { return tarvik::MakeMethod(this, &TUnitStore::Load); }
    tarvik::TMemDiscardEvent DiscardEvent() { return tarvik::MakeMethod(this, &TUnitStore::Discard); }

    std::map<int32_t, std::vector<uint8_t>> Blocks;
    int32_t NextHandle = 1;
    int Loads = 0;
    int Discards = 0;
    int Writes = 0;
};

}  // namespace core_test
