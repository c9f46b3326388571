// The rules that divide an overflowing R-tree node in two, as pure functions over a cost vector:
// each decides for every item whether it stays in the old node (Choice -1) or moves to the new
// one (Choice 1). The node code gathers the items and carries the decision out (RTreeInsert.cpp).
//
// Leaves split by bytes, since records have variable length: both sides must fit. Groups (36
// rectangles) and branch pages (33) split quadratically, without a minimum fill.
#pragma once

#include "geometry/CompGeom.h"
#include "storage/RTreeNode.h"

#include <cstdint>
#include <vector>

namespace tarvik::rtree {

// Bytes per side the linear split deals out: the leaf capacity less room for records that grow
// when their header is encoded against the new anchors.
constexpr int32_t cLinearSplitBudget = cLeafCapacity - 256;
// A side of the linear split that has reached this size passes further records to the other.
constexpr int32_t cLinearSplitFull = cLeafCapacity - 20;

struct TSplitCost {
    // Index of the record or rectangle before any sorting.
    int32_t Offset = 0;
    // Bytes a leaf record occupies, its length prefix included.
    int32_t Length = 0;
    TI64Rect Rect;
    // 0 undecided, -1 stays in the old node, 1 goes to the new node.
    int32_t Choice = 0;
};
using TCostVector = std::vector<TSplitCost>;

// Seeds: the pair wasting most area (the first pair on ties); then the unassigned item with the
// strongest preference goes to the side it enlarges less; equal enlargements move it only when
// the staying side holds more items.
void QuadraticSplit(TCostVector& Items);

// The leaf split of the inserts: Items are sorted by Left when All is wider than high, else by
// Top, and dealt from both ends, each item to the side with more room; Stay and Moved are the
// rectangles of the two sides. Both sides fit within the leaf capacity (assertion).
void AxisSplit(TCostVector& Items, const TI64Rect& All, TI64Rect& Stay, TI64Rect& Moved);

// The linear leaf split; Items are the leaf's records in order, the new entity last. Seeds are
// the two records farthest apart along the axis of greater normalised separation; the others go,
// in order, where they enlarge the rectangle least, within a byte budget per side. False when no
// record can pair with the new entity or a side runs out of room: then the new entity goes to
// the new node alone and the old node stays as it is.
bool LinearSplit(TCostVector& Items, TI64Rect& Stay, TI64Rect& Moved);

}  // namespace tarvik::rtree
