// The check of a page file of R-trees (a spatial-index file) before it is trusted: the header,
// the page count against the file's size, the registry and bitmap pages inside the file, and for
// every tree in a root slot each page once: a root holding entities, its kind and counts within
// bounds, every child inside the file and reached only once (no cycle, no page shared by two
// places), the child's kind, rectangle, id range and entity count as its parent's pointer says,
// each group's rectangle and id range holding those of its children and the page's holding its
// groups', and each leaf's records walked to its size with their overflow runs inside the
// file, each record's rectangle a rectangle (not inverted) inside its leaf's, each record
// decoded as drawing decodes it (counts within its bytes, vertices inside its bounds). So a
// record is inside every rectangle and id range a search or a lookup by id tests on its way
// down: a file the check calls sound answers a search as a walk over every record would.
//
// Rectangles and id ranges are held to contain what lies below them, not to equal it: a
// deletion leaves a group's rectangle as it was, and a leaf's id range only ever widens.
//
// The check reads each page of the trees once: its work grows with the file's bytes, whatever
// the damage. Damage it cannot see (a vertex moved within its record's bounds) draws a wrong
// shape, never a walk outside a page; a search that fails on a page marks the index for a
// rebuild as the check would.
//
// Pages carry no checksum: they are written in place through the file's mapping by every
// insert, split and delete, and files written before would hold none, so a sum would be either
// stale or absent where it matters. The structure is what the readers rely on, and that is
// what is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TPageFile;

struct TRTreeFileCheck {
    // False when the file as a whole cannot be trusted (header, page count, registry).
    bool HeaderSound = true;
    // The root slots whose trees failed the check.
    std::vector<int32_t> DamagedSlots;
    // The first fault found, for the log.
    std::string Problem;
    // Pages the check read (tree pages and overflow runs): at most the file's page count.
    int64_t PagesRead = 0;

    bool Sound() const { return HeaderSound && DamagedSlots.empty(); }
};

// Checks File (opened for reading when it is not yet). Never raises: a file that cannot be opened
// has an unsound header.
TRTreeFileCheck CheckRTreeFile(TPageFile& File);

}  // namespace tarvik
