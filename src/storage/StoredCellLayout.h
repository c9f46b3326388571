// Where the properties of an object's block lie. Objects of one class nearly always have cells
// for the same ids, so a store keeps each distinct layout once and an object's block names its
// layout by number, instead of every block carrying its own table of places and kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvik {

struct TStoredCellLayout {
    // Per id - 1: the kind of property in the cell (0 for no cell) and the cell's place in the
    // block.
    std::vector<uint8_t> Kinds;
    std::vector<uint16_t> Offsets;
    // The whole block: header and cells; the ids with a cell.
    size_t Bytes = 0;
    int32_t Filled = 0;
    int32_t Cells() const { return int32_t(Kinds.size()); }
};

class TStoredCellLayouts {
public:
    // Layout 0 is the block without cells.
    TStoredCellLayouts();
    TStoredCellLayouts(const TStoredCellLayouts&) = delete;
    TStoredCellLayouts& operator=(const TStoredCellLayouts&) = delete;

    // The number of the layout with cells for the ids whose kind is not 0 (kinds[id - 1], the
    // cell sizes from cellSize), placed one after another behind the block's header of
    // headerBytes (the same for every call); 0 when no id has a cell or the cells would lie
    // beyond what an offset can name.
    uint32_t Find(const uint8_t* kinds, int32_t count, size_t headerBytes, size_t (*cellSize)(uint8_t));
    const TStoredCellLayout& At(uint32_t layout) const { return *FLayouts[layout]; }

private:
    std::vector<std::unique_ptr<TStoredCellLayout>> FLayouts;
    std::unordered_map<std::string, uint32_t> FByKinds;
    // The layout found last: a walk over objects of one class asks for it again and again.
    uint32_t FLast = 0;
};

}  // namespace tarvik
