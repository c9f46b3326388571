/*
 * Turns a list of cell kinds, one per id, into a numbered layout of 8-byte aligned offsets. Find
 * tries the layout found last, then the map keyed by the kinds' bytes, and only then builds a new
 * one, so equal lists share a number.
 */
#include "storage/StoredCellLayout.h"

#include <cstring>

namespace tarvik {

TStoredCellLayouts::TStoredCellLayouts() { FLayouts.push_back(std::make_unique<TStoredCellLayout>()); }

uint32_t TStoredCellLayouts::Find(const uint8_t* kinds, int32_t count, size_t headerBytes,
                                  size_t (*cellSize)(uint8_t)) {
    if (count <= 0) return 0;
    const TStoredCellLayout& last = *FLayouts[FLast];
    if (FLast != 0 && last.Cells() == count && std::memcmp(last.Kinds.data(), kinds, size_t(count)) == 0)
        return FLast;
    const std::string key(reinterpret_cast<const char*>(kinds), size_t(count));
    if (auto it = FByKinds.find(key); it != FByKinds.end()) return FLast = it->second;
    auto layout = std::make_unique<TStoredCellLayout>();
    layout->Kinds.assign(kinds, kinds + count);
    layout->Offsets.assign(size_t(count), 0);
    // Rounds up to a multiple of 8: a 12-byte header puts the first cell at 16, and a 4-byte cell
    // there puts the next at 24.
    size_t at = (headerBytes + 7) & ~size_t(7);
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        const size_t size = kinds[i] ? cellSize(kinds[i]) : 0;
        if (size == 0) {
            layout->Kinds[size_t(i)] = 0;
            continue;
        }
        layout->Offsets[size_t(i)] = uint16_t(at);
        at += (size + 7) & ~size_t(7);
        any = true;
        ++layout->Filled;
        // An offset must fit its 16 bits (the last cell's start included).
        if (at > UINT16_MAX) return 0;
    }
    if (!any) return 0;
    layout->Bytes = at;
    const uint32_t number = uint32_t(FLayouts.size());
    FLayouts.push_back(std::move(layout));
    // Keyed by the kinds as passed, not by the copy in which kinds without a size became 0.
    FByKinds.emplace(key, number);
    return FLast = number;
}

}  // namespace tarvik
