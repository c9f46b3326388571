/*
 * Walks every registered R-tree of a page file and reports which root slots are damaged.
 * CheckRTreeFile tests the file header first and returns at once if it fails, since the page
 * numbers and slot count used later rest on it. It then runs one TTreeCheck over the slots in
 * turn. All trees share one table of reached pages, so a page used by two trees is found as well
 * as a cycle inside one. A fault is thrown from wherever it is met and caught per slot, so one
 * damaged tree does not stop the check of the next.
 */
#include "storage/RTreeFileCheck.h"

#include "platform/rtl/SysUtils.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"

#include <cstring>
#include <vector>

namespace tarvik {

using namespace rtree;

namespace rtree_check {

// Not derived from Exception, so CheckRTreeFile catches it separately from what the page and node
// code raises; both mark the slot as damaged.
struct TDamage {
    std::string Problem;
};

[[noreturn]] void Fail(const std::string& Problem) { throw TDamage{Problem}; }

// Edges are inclusive: a rectangle equal to the outer one is inside it.
bool Inside(const TI64Rect& Inner, const TI64Rect& Outer) {
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
           Inner.Bottom <= Outer.Bottom;
}

// What a search or a lookup by id enters a node or group by: its rectangle and its id range
// must hold what lies below it, or what lies below is never found.
template <class TOuter, class TInner>
bool Holds(const TOuter& Outer, const TInner& Inner) {
    return Inside(Inner.BoundBox, Outer.BoundBox) && Inner.MinId >= Outer.MinId && Inner.MaxId <= Outer.MaxId;
}

// A page still to be read, with what its parent's pointer says of it (none for the root).
struct TPending {
    int32_t Page = 0;
    bool HasPointer = false;
    TRPointer Pointer{};
};

class TTreeCheck {
public:
    TTreeCheck(TPageFile& File, std::vector<uint8_t>& Seen, int64_t& PagesRead)
        : FFile(File), FSeen(Seen), FPagesRead(PagesRead), FLast(int32_t(Seen.size()) - 1) {}

    // Depth first with an explicit stack, so a deep or looping tree cannot exhaust the call stack.
    // Each turn claims an unclaimed page or throws, which bounds the loop by the file's page
    // count.
    void Run(int32_t Slot, int32_t Root) {
        TRTree tree(&FFile, Slot);
        std::vector<TPending> pending;
        pending.push_back(TPending{Root, false, {}});
        while (!pending.empty()) {
            const TPending next = pending.back();
            pending.pop_back();
            // Claimed before the node is built, so a page number outside the file is never read.
            Claim(next.Page, 1);
            TRNode node(&tree, next.Page, true, nullptr);
            if (next.HasPointer)
                Compare(node, next.Pointer);
            else if (node.EntityCount() == 0)
                // A tree that loses its last entity gives its root page up; a root registered
                // but empty is a page that lost what it held (zeroed).
                Fail(Format("the root page %d is empty", next.Page));
            if (node.IsLeaf())
                WalkLeaf(node);
            else
                ListChildren(node, pending);
        }
    }

private:
    // Takes Count pages from Page on for this place in the file: inside it and not yet taken.
    void Claim(int32_t Page, int32_t Count) {
        // Written as a subtraction because Page + Count could overflow with a count read from a
        // damaged run. With FLast 10 and Page 9, two pages fit (10 - 9 + 1) and three fail.
        if (Page < 1 || Count < 1 || Page > FLast || Count > FLast - Page + 1)
            Fail(Format("page %d (%d pages) is outside the file", Page, Count));
        for (int32_t p = Page; p < Page + Count; ++p) {
            if (FSeen[size_t(p)]) Fail(Format("page %d is reached twice", p));
            FSeen[size_t(p)] = 1;
        }
        FPagesRead += Count;
    }

    static void Compare(TRNode& Node, const TRPointer& Ptr) {
        // The sign of a child pointer's page tells its kind: negative for a branch page, positive
        // for a leaf.
        const bool branch = Ptr.Page < 0;
        if (branch == Node.IsLeaf()) Fail(Format("page %d is not the kind its parent says", Node.Page()));
        if (Ptr.TotalCount != Node.EntityCount())
            Fail(Format("page %d holds %d entities, its parent says %d", Node.Page(), Node.EntityCount(),
                        Ptr.TotalCount));
        // The parent's count is zero too by now, and without entities there is no rectangle or id
        // range to compare.
        if (Node.EntityCount() == 0) return;
        if (!Inside(Node.BoundBox(), Ptr.BoundBox) || Node.MinId() < Ptr.MinId || Node.MaxId() > Ptr.MaxId)
            Fail(Format("page %d lies outside its parent's pointer", Node.Page()));
    }

    // The first Count() pointers of a branch page describe its groups, and a group's Page field
    // holds its number of children, not a page. The children themselves sit at SlotOf(g, j).
    void ListChildren(TRNode& Node, std::vector<TPending>& Pending) {
        const TRPointer* ps = Node.Pointers();
        const TRBranchHeader& header = *Node.BranchHeader();
        // Summed in 64 bits, so that damaged 32-bit counts cannot wrap round to a matching total.
        int64_t total = 0;
        for (int32_t g = 0; g < Node.Count(); ++g) {
            const TRPointer& group = ps[g];
            const int32_t n = group.Page;
            if (n <= 0) Fail(Format("page %d has an empty group", Node.Page()));
            int64_t groupTotal = 0;
            for (int32_t j = 0; j < n; ++j) {
                const TRPointer& c = ps[SlotOf(g, j)];
                const int32_t page = c.Page < 0 ? -c.Page : c.Page;
                if (page < 1 || page > FLast)
                    Fail(Format("page %d points to page %d outside the file", Node.Page(), c.Page));
                // Only tests the mark; Claim sets it when the page is read. Two pointers to one
                // page within this node therefore both pass here, and the second fails in Claim.
                if (FSeen[size_t(page)]) Fail(Format("page %d points to page %d reached before", Node.Page(), page));
                // A child without entities is not entered for anything (its count is compared
                // when it is read).
                if (c.TotalCount != 0 && !Holds(group, c))
                    Fail(Format("page %d: group %d does not hold its child page %d", Node.Page(), g, page));
                groupTotal += c.TotalCount;
                Pending.push_back(TPending{page, true, c});
            }
            if (groupTotal != group.TotalCount) Fail(Format("page %d: a group's entity count differs", Node.Page()));
            if (groupTotal != 0 && !Holds(header, group))
                Fail(Format("page %d does not hold its group %d", Node.Page(), g));
            total += groupTotal;
        }
        if (total != Node.EntityCount()) Fail(Format("page %d: its entity count differs", Node.Page()));
    }

    void WalkLeaf(TRNode& Leaf) {
        const int32_t count = Leaf.Count();
        if (count == 0) return;
        const TI64Rect box = Leaf.BoundBox();
        TREntity* e = Leaf.FirstEntity();
        int32_t end = cLeafHeaderSize;
        for (int32_t i = 0; i < count; ++i) {
            if (i > 0) e = Leaf.NextEntity();
            if (!e) Fail(Format("leaf %d holds fewer records than its count", Leaf.Page()));
            e->ReadBounds();
            // A record starting at 40 with length 30 ends at 70, so it fails in a leaf of size 64.
            end = e->StartPos() + e->RecordLength();
            if (end > Leaf.Size() || e->Pos() > end)
                Fail(Format("a record of leaf %d runs past its end", Leaf.Page()));
            const TI64Rect bounds = e->BoundBox();
            // An inverted rectangle meets no search.
            if (bounds.Left > bounds.Right || bounds.Top > bounds.Bottom)
                Fail(Format("a record of leaf %d has an inverted rectangle", Leaf.Page()));
            if (!Inside(bounds, box) || e->Id < Leaf.MinId() || e->Id > Leaf.MaxId())
                Fail(Format("a record of leaf %d lies outside the leaf", Leaf.Page()));
            // Zero means the record has no overflow run. The run is checked before ReadData
            // decodes the record.
            if (const int32_t run = e->OverflowRunPage()) CheckRun(run);
            // The data part decoded: its counts within its bytes and every vertex inside the
            // record's bounds, as drawing will need them.
            e->ReadData();
        }
        // The last record must end exactly at the leaf's size; a gap means the count or a length
        // is wrong.
        if (end != Leaf.Size()) Fail(Format("leaf %d: its records do not fill its size", Leaf.Page()));
    }

    void CheckRun(int32_t Page) {
        // Claim tests the range again, but the run's length is known only after its first page is
        // read, so that page must be tested beforehand.
        if (Page < 1 || Page > FLast) Fail(Format("overflow page %d is outside the file", Page));
        const uint8_t* p = FFile.GetPage(Page, true, 1);
        uint32_t magic;
        int32_t n;
        std::memcpy(&magic, p, 4);
        std::memcpy(&n, p + 4, 4);
        if (magic != cOverflowMagic) Fail(Format("overflow page %d lacks its mark", Page));
        Claim(Page, n);
    }

    TPageFile& FFile;
    std::vector<uint8_t>& FSeen;
    int64_t& FPagesRead;
    const int32_t FLast;
};

}  // namespace rtree_check

using namespace rtree_check;

TRTreeFileCheck CheckRTreeFile(TPageFile& File) {
    TRTreeFileCheck result;
    const auto headerFails = [&result](const std::string& Problem) {
        result.HeaderSound = false;
        result.Problem = Problem;
        return result;
    };
    try {
        // Maps the header: its signature and page size, and its page count against the size.
        File.CheckState(pfsReading);
    } catch (const Exception& e) {
        return headerFails(e.Message());
    }
    const pagefile5::TFileHeader* h = File.Header();
    const int32_t pages = File.PageCount();
    const auto outside = [pages](int32_t Page) { return Page < 0 || Page > pages; };
    // The slots in the header plus one page of 4-byte entries: a 4096-byte page adds 1024.
    const int32_t maxSlots = pagefile5::cRootRegistrySize + File.PageSize() / 4;
    if (h->RootCount < 0 || h->RootCount > maxSlots) return headerFails("its root slot count is out of range");
    if (outside(h->RootRegistryLocation) || outside(h->EmptyBitmapLocation))
        return headerFails("its registry or free-page bitmap lies outside the file");
    if (h->EmptyPages < 0 || h->EmptyPages > pages) return headerFails("its free page count is out of range");
    // One entry more than there are pages, so a page number is its own index and the last index is
    // the last page.
    std::vector<uint8_t> seen(size_t(pages) + 1, 0);
    seen[0] = 1;
    // Marked as reached, so a tree pointing at the registry or bitmap page fails. Zero means there
    // is no such page.
    if (h->RootRegistryLocation > 0) seen[size_t(h->RootRegistryLocation)] = 1;
    if (h->EmptyBitmapLocation > 0) seen[size_t(h->EmptyBitmapLocation)] = 1;
    TTreeCheck trees(File, seen, result.PagesRead);
    const int32_t slots = h->RootCount;
    for (int32_t slot = 1; slot <= slots; ++slot) {
        int32_t root = 0;
        try {
            root = File.GetRootPage(slot);
            // A slot with root 0 holds no tree and is passed over.
            if (root != 0) trees.Run(slot, root);
        } catch (const TDamage& d) {
            result.DamagedSlots.push_back(slot);
            if (result.Problem.empty()) result.Problem = Format("tree %d: %s", slot, d.Problem);
        } catch (const Exception& e) {
            result.DamagedSlots.push_back(slot);
            if (result.Problem.empty()) result.Problem = Format("tree %d: %s", slot, e.Message());
        }
    }
    return result;
}

}  // namespace tarvik
