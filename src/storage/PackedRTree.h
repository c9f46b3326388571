// The ids and bounds of every record of an R-tree, packed into a static tree in memory: records
// in the order of their centres along a Hilbert curve, sixteen to a node, each level of nodes
// stored after the one below it. A run of many small searches (a selection by location visits
// the neighbours of every selected entity) reads here what the paged tree would read from
// leaves of thousands of records, each search a few cache lines.
//
// It is a copy: whoever holds it drops it when the tree it was read from changes (TRTree does).
#pragma once

#include "geometry/CompGeom.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvik {

class TPackedRTree {
public:
    struct TRecord {
        TI64Rect Box;
        int64_t Id = 0;
    };
    static constexpr size_t cNodeSize = 16;

    explicit TPackedRTree(std::vector<TRecord> Records);
    ~TPackedRTree();
    TPackedRTree(const TPackedRTree&) = delete;
    TPackedRTree& operator=(const TPackedRTree&) = delete;

    size_t Count() const { return FCount; }
    // The memory it holds, and about what a copy of Count records would hold.
    size_t Bytes() const { return FBoxes.capacity() * sizeof(TI64Rect) + FIds.capacity() * sizeof(int64_t); }
    static size_t BytesFor(size_t Count) { return Count * (sizeof(TI64Rect) * 16 / 15 + sizeof(int64_t)); }
    // What all packed copies of the process hold together: their owners keep it within a bound.
    static size_t HeldBytes();

    // Visit(Id, Bounds) for every record whose bounds meet Rect, edges included; in no order
    // the caller may rely on.
    template <class TVisit>
    void Search(const TI64Rect& Rect, TVisit&& Visit) const;

private:
    static bool Meets(const TI64Rect& A, const TI64Rect& B) {
        return A.Left <= B.Right && A.Right >= B.Left && A.Top <= B.Bottom && A.Bottom >= B.Top;
    }

    size_t FCount = 0;
    size_t FHeld = 0;
    // The records' bounds, then every level of nodes, the root last.
    std::vector<TI64Rect> FBoxes;
    std::vector<int64_t> FIds;
    // Where each level ends in FBoxes: level 0 holds the records.
    std::vector<size_t> FLevelEnds;
};

template <class TVisit>
void TPackedRTree::Search(const TI64Rect& Rect, TVisit&& Visit) const {
    if (FCount == 0) return;
    // Nodes waiting to be opened, with their level; a node's children are the cNodeSize boxes
    // of the level below from its rank in its own level on.
    struct TOpen {
        size_t Node;
        size_t Level;
    };
    // Each level pushes at most a node's children: enough for any tree a 64-bit count can fill.
    TOpen stack[cNodeSize * 17];
    size_t depth = 0;
    const size_t top = FLevelEnds.size() - 1;
    if (!Meets(FBoxes[FBoxes.size() - 1], Rect)) return;
    if (top == 0) {
        // A single record.
        Visit(FIds[0], FBoxes[0]);
        return;
    }
    stack[depth++] = {FBoxes.size() - 1, top};
    while (depth > 0) {
        const TOpen open = stack[--depth];
        const size_t levelStart = FLevelEnds[open.Level - 1];
        const size_t below = open.Level == 1 ? 0 : FLevelEnds[open.Level - 2];
        const size_t first = below + (open.Node - levelStart) * cNodeSize;
        const size_t last = std::min(first + cNodeSize, levelStart);
        if (open.Level == 1) {
            for (size_t i = first; i < last; ++i)
                if (Meets(FBoxes[i], Rect)) Visit(FIds[i], FBoxes[i]);
        } else {
            for (size_t i = first; i < last; ++i)
                if (Meets(FBoxes[i], Rect)) stack[depth++] = {i, open.Level - 1};
        }
    }
}

}  // namespace tarvik
