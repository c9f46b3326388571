// R-tree node handles: the leaf record list, the two-level pointer slots of branch pages, search,
// iteration, lookup by id and deletion.
//
// Invariants of a branch page: groups 0 .. |Count|-1 are packed, as are the children of each
// group; a group's level-0 pointer covers its children (rectangle, id range, entity count); the
// header covers the groups; all children of one page are at the same depth.
#include "storage/RTreeNode.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/SysUtils.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

using namespace rtree;

namespace rtree_node_detail {
// Counts handles built over a page by the public constructor. A hit in a parent's handle cache, a
// temporary node and the second GetPage in SetReadOnly do not raise it.
uint64_t PagesRead = 0;
}

uint64_t NodePagesRead() { return rtree_node_detail::PagesRead; }


// Opens a handle on a stored page. The root has depth 0 and a child one more than its parent, and
// this gives the loop check below something to measure. The parent is kept as a plain pointer, so
// it must outlive this node.
TRNode::TRNode(TRTree* RTree, int32_t APage, bool AReadOnly, TRNode* Parent)
    : FRTree(RTree), FParent(Parent), FReadOnly(AReadOnly), FPage(APage), FDepth(Parent ? Parent->FDepth + 1 : 0) {
    TPageFile* pf = RTree->PageFile();
    // Page numbers come from the parent's page: checked before the page is mapped.
    pf->CheckState(AReadOnly ? pfsReading : pfsUpdating);
    // Page 0 and negative numbers are refused as well, so the sign that marks a branch child must
    // be taken off before the number gets here.
    if (APage <= 0 || !pf->HasPage(APage))
        throw ESpatialIndexDamage(Format("Damaged spatial index: page %d is outside %s", APage, pf->FileName()));
    // A page that names itself as its child is caught at once. A longer loop, say A to B to A, is
    // caught when the depth passes cMaxDepth, so a damaged file ends in an exception and not in
    // endless recursion.
    if (FDepth > cMaxDepth || (Parent && Parent->FPage == APage))
        throw ESpatialIndexDamage(Format("Damaged spatial index page %d in %s: its children lead back to it", APage,
                                pf->FileName()));
    FMemory = pf->GetPage(APage, AReadOnly, 1);
    ++rtree_node_detail::PagesRead;
    // Taken after GetPage, so the number belongs to the mapping that FMemory points into.
    // BranchSearch compares it later to learn whether that memory is still there.
    FMapGeneration = pf->MapGeneration();
    CheckPage();
    // A writable handle may change record positions and bounds, which the kept leaf digests copy,
    // so they are dropped before the caller can write anything.
    if (!AReadOnly) RTree->DropLeafDigests();
}

// A page read from disk is outside data: counts that would make a walk leave the page are
// refused before anything is read through them.
void TRNode::CheckPage() const {
    const TRLeafHeader* h = LeafHeader();
    bool ok;
    // The sign of Count tells the page kinds apart: zero or more is a leaf with that many records,
    // and a negative value is a branch with that many groups, so -3 means three groups.
    if (h->Count >= 0) {
        // Each record takes at least one byte, so a leaf can't hold more records than it has bytes
        // after the header. An empty leaf may have any Size from 0 up to the node size, because
        // AddEntity sets it again with the first record.
        ok = h->Count == 0 ? h->Size >= 0 && h->Size <= cNodeSize
                           : h->Size >= cLeafHeaderSize && h->Size <= cNodeSize &&
                                 h->Count <= h->Size - cLeafHeaderSize;
    } else {
        // The lower bound is tested before Count is negated and used as a loop limit, so the loop
        // below stays within the group pointers.
        ok = h->Count >= -cGroups;
        for (int32_t g = 0; ok && g < -h->Count; ++g) {
            // In a group's own pointer, Page holds the number of its children and not a page
            // number.
            int32_t n = Pointers()[g].Page;
            ok = n >= 0 && n <= cGroupSize;
        }
    }
    if (!ok) throw ESpatialIndexDamage(Format("Damaged spatial index page %d in %s", FPage,
                                     PageFile()->FileName()));
}

// Builds a node in plain memory with no page behind it. It starts as an empty leaf, and since it
// is writable from the start, SetReadOnly returns at once and never asks the page file for it.
std::unique_ptr<TRNode> TRNode::CreateTemporary(TRTree* RTree, int32_t Size) {
    std::unique_ptr<TRNode> n(new TRNode());
    n->FRTree = RTree;
    if (Size == cNodeSize && RTree && RTree->SpareNodeMemory) {
        n->FTempMem = std::move(RTree->SpareNodeMemory);
        // The spare buffer still holds what its last node left there, and a temporary node has to
        // start as zeros, as a newly allocated one does.
        std::memset(n->FTempMem.get(), 0, size_t(Size));
    } else {
        n->FTempMem.reset(new uint8_t[size_t(Size)]());
    }
    n->FTempSize = Size;
    n->FMemory = n->FTempMem.get();
    n->FReadOnly = false;
    n->LeafHeader()->Size = cLeafHeaderSize;
    return n;
}

// Frees the cached child handles and, with them, the whole subtree of handles below. One buffer of
// node size goes back to the tree for the next CreateTemporary; if the tree already holds one,
// this buffer is simply freed.
TRNode::~TRNode() {
    delete FEntity;
    FreeBranches();
    if (FTempMem && FTempSize == cNodeSize && FRTree && !FRTree->SpareNodeMemory)
        FRTree->SpareNodeMemory = std::move(FTempMem);
}

void TRNode::FreeBranches() {
    for (TRNode*& n : FBranchNodes) {
        delete n;
        n = nullptr;
    }
    // The known record offsets are forgotten too, so the next indexed access walks the leaf from
    // its start.
    FOffsetCount = 0;
}

TPageFile* TRNode::PageFile() const { return FRTree->PageFile(); }

void TRNode::SetReadOnly(bool Value) {
    // The change goes one way only: a writable node is never turned back, and a node without a
    // page has nothing to map again.
    if (Value || !FReadOnly || FPage <= 0) return;
    if (FRTree) FRTree->DropLeafDigests();
    TPageFile* pf = PageFile();
    TARVIK_ASSERT(pf->State() == pfsUpdating && FMemory, cRTreeModule, "Node made writable outside an update");
    // FMemory is replaced here, so pointers into the page should be taken after this call. The
    // record cursor is bound again below for the same reason.
    FMemory = pf->GetPage(FPage, false, 1);
    FReadOnly = false;
    if (FEntity && FEntity->RNode() == this) FEntity->Bind(this);
}

// Returns the child of a slot from a cache that this node owns, so the caller must not delete it.
// The handle lives until its slot is removed, the branches are freed or this node goes. Asking for
// a writable child upgrades a cached read-only one in place.
TRNode* TRNode::GetBranchNode(int32_t Index, bool AReadOnly) {
    if (FBranchNodes.empty()) FBranchNodes.assign(cSlots, nullptr);
    TRNode*& n = FBranchNodes[size_t(Index)];
    if (!n) {
        int32_t p = Pointers()[Index].Page;
        // A slot holds a positive page number for a leaf child and a negative one for a branch
        // child: -12 is branch page 12.
        n = new TRNode(FRTree, p < 0 ? -p : p, AReadOnly, this);
    } else if (!AReadOnly) {
        n->SetReadOnly(false);
    }
    return n;
}

// Unlike GetBranchNode, this leaves the cache alone: the caller owns the handle and must let it go
// before this node, which is its parent.
std::unique_ptr<TRNode> TRNode::CreateBranchNode(int32_t Index, bool AReadOnly) {
    int32_t p = Pointers()[Index].Page;
    return std::make_unique<TRNode>(FRTree, p < 0 ? -p : p, AReadOnly, this);
}

int32_t TRNode::Count() const {
    if (!FMemory) return 0;
    int32_t c = LeafHeader()->Count;
    return c < 0 ? -c : c;
}

// A leaf counts its own records. A branch returns the total kept in its header, so no child page
// is opened.
int32_t TRNode::EntityCount() const {
    if (!FMemory) return 0;
    return IsLeaf() ? LeafHeader()->Count : BranchHeader()->TotalCount;
}

int32_t TRNode::Size() const { return IsLeaf() ? LeafHeader()->Size : 0; }

void TRNode::SetSize(int32_t Value) {
    LeafHeader()->Size = Value;
    if (FEntity && FEntity->RNode() == this) FEntity->SetSize(Value);
}

// Branch pages are read through the leaf header here as well, so both header layouts must keep
// BoundBox in the same place.
TI64Rect TRNode::BoundBox() const { return FMemory ? LeafHeader()->BoundBox : TI64Rect(); }

// Fills in what a parent stores about this node, apart from Page, which AsPointer adds with the
// sign for the page kind.
void TRNode::DescribeTo(TRPointer& Ptr) const {
    Ptr.BoundBox = BoundBox();
    Ptr.MinId = MinId();
    Ptr.MaxId = MaxId();
    Ptr.TotalCount = EntityCount();
}

TRSplitPointer TRNode::AsPointer() {
    TRSplitPointer p;
    DescribeTo(p);
    p.Page = IsLeaf() ? FPage : -FPage;
    // AddPointer1 puts this handle in the new parent's cache, which deletes it later. The node
    // must therefore be on the heap, and its former owner must have let go of it.
    p.SplitNode = this;
    return p;
}

// --- leaf records ------------------------------------------------------------------------

void TRNode::EnsureCursor() {
    if (!FEntity)
        FEntity = new TREntity(this);
    else
        FEntity->Bind(this);
}

// Starts a walk over the leaf. Each node has a single cursor, so every record handed out is the
// same TREntity object, and the next call that moves it changes what earlier callers see. An empty
// leaf gives null.
TREntity* TRNode::FirstEntity() {
    TARVIK_ASSERT(IsLeaf(), cRTreeModule, "FirstEntity on a branch");
    if (Count() <= 0) return nullptr;
    EnsureCursor();
    if (int32_t(FOffsets.size()) < Count()) FOffsets.resize(size_t(Count()));
    FEntity->Seek(cLeafHeaderSize);
    FOffsets[0] = cLeafHeaderSize;
    FEntity->ReadId();
    TARVIK_ASSERT(FEntity->FeatureSize > 0, cRTreeModule, "Entity record of length 0");
    FOffsetCount = std::max(FOffsetCount, 1);
    FWalkIndex = 0;
    return FEntity;
}

TREntity* TRNode::NextEntity() {
    FEntity->Next();
    // Only a position exactly at Size is a proper end. One beyond it means that the record lengths
    // don't add up to the leaf's size, and this is reported as damage.
    if (FEntity->Pos() > Size()) throw ESpatialIndexDamage("Entity cursor past the leaf in the spatial index");
    if (FEntity->Pos() >= Size()) return nullptr;
    FEntity->ReadId();
    TARVIK_ASSERT(FEntity->FeatureSize > 0, cRTreeModule, "Entity record of length 0");
    ++FWalkIndex;
    // An offset is noted only when the walk steps just past the known ones. With offsets 0 to 2
    // known, reaching record 3 stores its start; walking over records 0 to 2 again stores nothing.
    if (FWalkIndex == FOffsetCount) {
        if (int32_t(FOffsets.size()) <= FWalkIndex)
            FOffsets.resize(std::max<size_t>(256, FOffsets.size() * 2));
        FOffsets[size_t(FWalkIndex)] = FEntity->StartPos();
        ++FOffsetCount;
    }
    return FEntity;
}

// Finds a record by index. Known offsets are reached directly; otherwise the walk goes on from the
// last known one and notes offsets on its way. With 4 known and index 6 wanted, it seeks to record
// 3 and takes three steps.
TREntity* TRNode::GetEntity(int32_t Index) {
    TARVIK_ASSERT(Index < Count() && Index >= 0, cRTreeModule, "Entity index beyond the leaf");
    if (Index < FOffsetCount) {
        EnsureCursor();
        FEntity->Seek(FOffsets[size_t(Index)]);
        FEntity->ReadId();
        FWalkIndex = Index;
        return FEntity;
    }
    TREntity* e;
    if (FOffsetCount == 0) {
        e = FirstEntity();
    } else {
        e = GetEntity(FOffsetCount - 1);
    }
    while (e && FWalkIndex < Index) e = NextEntity();
    TARVIK_ASSERT(e != nullptr, cRTreeModule, "Leaf walk ended early");
    return e;
}

// Puts the cursor at the first record's place without reading an id, so it works on an empty leaf
// too.
TREntity* TRNode::GetEntity() {
    TARVIK_ASSERT(IsLeaf(), cRTreeModule, "GetEntity on a branch");
    EnsureCursor();
    FEntity->Seek(cLeafHeaderSize);
    return FEntity;
}

// Seeks to a byte offset, which must be the start of a record in this leaf, such as one noted from
// StartPos. Nothing is checked, and the walk index stays as it was, so NextEntity should not be
// called to carry on from here.
TREntity* TRNode::EntityAt(int32_t Offset) {
    EnsureCursor();
    FEntity->Seek(Offset);
    FEntity->ReadId();
    return FEntity;
}

// Enters the record in the header and returns the cursor at the end of the used bytes, where the
// record is to be written. Count is already one higher but Size is not, so the leaf is consistent
// again only once the record is written and SetSize called.
TREntity* TRNode::AddEntity(TREntity* AEntity) {
    SetReadOnly(false);
    TRLeafHeader* h = LeafHeader();
    TI64Rect r = AEntity->BoundBox();
    // The first record replaces the bounds and id range instead of widening them, so nothing
    // remains of records that were in the leaf before.
    if (h->Count == 0) {
        h->Size = cLeafHeaderSize;
        h->BoundBox = r;
        h->MinId = h->MaxId = AEntity->Id;
        // The anchor is set once, from the first record's left top corner, and is kept when a leaf
        // is emptied and filled again, unless it is 0, 0.
        if (h->AnchorX == 0 && h->AnchorY == 0) {
            h->AnchorX = r.Left;
            h->AnchorY = r.Top;
        }
    } else {
        Widen(h->BoundBox, r);
        h->MinId = std::min(h->MinId, AEntity->Id);
        h->MaxId = std::max(h->MaxId, AEntity->Id);
    }
    h->Count += 1;
    EnsureCursor();
    FEntity->Seek(h->Size);
    return FEntity;
}

void TRNode::CompleteOffsets() {
    if (Count() > 0 && FOffsetCount < Count()) GetEntity(Count() - 1);
}

// Closes the gap a record leaves. With offsets 100, 140, 190 and Size 250, removing index 1 moves
// the 60 bytes from 190 down to 140, clears bytes 200 to 249, and leaves offsets 100, 140 and Size
// 200. The header's rectangle and id range are not touched here.
void TRNode::RemoveEntity(int32_t Index) {
    SetReadOnly(false);
    // All offsets are needed before any byte moves: they give the record's end, and those after it
    // are shifted instead of being found by a new walk.
    CompleteOffsets();
    int32_t n = Count();
    int32_t start = FOffsets[size_t(Index)];
    int32_t end = Index + 1 < n ? FOffsets[size_t(Index + 1)] : Size();
    int32_t len = end - start;
    int32_t size = Size();
    std::memmove(FMemory + start, FMemory + end, size_t(size - end));
    std::memset(FMemory + size - len, 0, size_t(len));
    for (int32_t j = Index + 1; j < n; ++j) FOffsets[size_t(j - 1)] = FOffsets[size_t(j)] - len;
    FOffsetCount = n - 1;
    LeafHeader()->Count -= 1;
    SetSize(size - len);
}

// --- branch pointer slots ----------------------------------------------------------------

void TRNode::AddPointer1(int32_t P0, const TRSplitPointer& Ptr) {
    TARVIK_ASSERT(P0 >= 0 && P0 < cGroups, cRTreeModule, "Group index out of range");
    SetReadOnly(false);
    TRPointer* ps = Pointers();
    TRPointer& g = ps[P0];
    int32_t n = g.Page;
    TARVIK_ASSERT(n < cGroupSize, cRTreeModule, "Group is full");
    int32_t slot = SlotOf(P0, n);
    // The cast leaves out SplitNode, which is a memory address and has no place in the page.
    ps[slot] = static_cast<const TRPointer&>(Ptr);
    if (n == 0) {
        g.BoundBox = Ptr.BoundBox;
        g.MinId = Ptr.MinId;
        g.MaxId = Ptr.MaxId;
    } else {
        Widen(g.BoundBox, Ptr.BoundBox);
        g.MinId = std::min(g.MinId, Ptr.MinId);
        g.MaxId = std::max(g.MaxId, Ptr.MaxId);
    }
    TRBranchHeader* h = BranchHeader();
    Widen(h->BoundBox, Ptr.BoundBox);
    h->MinId = std::min(h->MinId, Ptr.MinId);
    h->MaxId = std::max(h->MaxId, Ptr.MaxId);
    g.Page += 1;
    g.TotalCount += Ptr.TotalCount;
    h->TotalCount += Ptr.TotalCount;
    if (Ptr.SplitNode) {
        if (FBranchNodes.empty()) FBranchNodes.assign(cSlots, nullptr);
        // From here this page owns the handle. Whatever was cached for the slot described its
        // former child and is deleted.
        delete FBranchNodes[size_t(slot)];
        FBranchNodes[size_t(slot)] = Ptr.SplitNode;
        Ptr.SplitNode->FParent = this;
    }
}

// Takes out a child and moves the later ones down: in a group of 4, removing index 1 shifts
// children 2 and 3 to places 1 and 2 and clears place 3. The cached handle of the child is
// deleted, so callers must not use it afterwards. Rectangles and id ranges stay as they are.
void TRNode::RemovePointer1(int32_t P0, int32_t Index) {
    TARVIK_ASSERT(P0 >= 0 && P0 < Count(), cRTreeModule, "Group index out of range");
    TRPointer* ps = Pointers();
    TRPointer& g = ps[P0];
    TARVIK_ASSERT(g.Page > 0 && Index < g.Page, cRTreeModule, "Child index out of range");
    SetReadOnly(false);
    int32_t slot = SlotOf(P0, Index);
    // Both totals are lowered while the slot still describes the child, before its neighbour is
    // copied over it.
    BranchHeader()->TotalCount -= ps[slot].TotalCount;
    g.TotalCount -= ps[slot].TotalCount;
    int32_t last = SlotOf(P0, g.Page - 1);
    if (!FBranchNodes.empty()) {
        delete FBranchNodes[size_t(slot)];
        for (int32_t s = slot; s < last; ++s) FBranchNodes[size_t(s)] = FBranchNodes[size_t(s + 1)];
        FBranchNodes[size_t(last)] = nullptr;
    }
    for (int32_t s = slot; s < last; ++s) ps[s] = ps[s + 1];
    std::memset((void*)&ps[last], 0, sizeof(TRPointer));
    g.Page -= 1;
}

// Removes a whole group and moves the later ones down with their children. Cached handles of the
// removed group are overwritten and not deleted, so they must be gone or handed over first. The
// header's entity total is not changed.
void TRNode::RemoveBranch(int32_t Index) {
    int32_t groups = Count();
    TARVIK_ASSERT(Index >= 0 && Index < groups, cRTreeModule, "Group index out of range");
    SetReadOnly(false);
    TRPointer* ps = Pointers();
    for (int32_t g = Index; g < groups - 1; ++g) {
        ps[g] = ps[g + 1];
        std::memcpy((void*)&ps[SlotOf(g, 0)], &ps[SlotOf(g + 1, 0)], sizeof(TRPointer) * cGroupSize);
        if (!FBranchNodes.empty())
            for (int32_t j = 0; j < cGroupSize; ++j)
                FBranchNodes[size_t(SlotOf(g, j))] = FBranchNodes[size_t(SlotOf(g + 1, j))];
    }
    int32_t lastG = groups - 1;
    std::memset((void*)&ps[lastG], 0, sizeof(TRPointer));
    std::memset((void*)&ps[SlotOf(lastG, 0)], 0, sizeof(TRPointer) * cGroupSize);
    if (!FBranchNodes.empty())
        for (int32_t j = 0; j < cGroupSize; ++j) FBranchNodes[size_t(SlotOf(lastG, j))] = nullptr;
    // Group counts are stored negative, so adding one removes a group: -3 becomes -2.
    BranchHeader()->Count += 1;
}

void TRNode::RemovePointer0(int32_t Index) {
    TARVIK_ASSERT(Index >= 0 && Index < Count() && Pointers()[Index].Page == 0, cRTreeModule,
                  "Removing a group that is not empty");
    RemoveBranch(Index);
}

// Appends a group of another page to this one. Cached child handles move along and get this node
// as parent, and the source's entries become null so that no handle is deleted twice. The source's
// pointers and counts stay as they were.
void TRNode::CopyBranch(TRNode* Source, int32_t Branch) {
    int32_t g = Count();
    TARVIK_ASSERT(g < cGroups, cRTreeModule, "Branch page is full");
    SetReadOnly(false);
    TRPointer* ps = Pointers();
    TRPointer* src = Source->Pointers();
    ps[g] = src[Branch];
    std::memcpy((void*)&ps[SlotOf(g, 0)], &src[SlotOf(Branch, 0)], sizeof(TRPointer) * cGroupSize);
    if (!Source->FBranchNodes.empty()) {
        if (FBranchNodes.empty()) FBranchNodes.assign(cSlots, nullptr);
        for (int32_t j = 0; j < cGroupSize; ++j) {
            TRNode*& from = Source->FBranchNodes[size_t(SlotOf(Branch, j))];
            FBranchNodes[size_t(SlotOf(g, j))] = from;
            if (from) from->FParent = this;
            from = nullptr;
        }
    }
    TRBranchHeader* h = BranchHeader();
    if (g == 0) {
        h->BoundBox = ps[g].BoundBox;
        h->MinId = ps[g].MinId;
        h->MaxId = ps[g].MaxId;
        h->TotalCount = ps[g].TotalCount;
    } else {
        Widen(h->BoundBox, ps[g].BoundBox);
        h->MinId = std::min(h->MinId, ps[g].MinId);
        h->MaxId = std::max(h->MaxId, ps[g].MaxId);
        h->TotalCount += ps[g].TotalCount;
    }
    // One group more, since the count is negative: -2 becomes -3.
    h->Count -= 1;
}

void TRNode::InsertPointer(TRSplitPointer& Ptr, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SplitPtr.reset();
    if (Count() == 0) {
        SetReadOnly(false);
        TRBranchHeader* h = BranchHeader();
        // AddPointer1 only widens the header, so the bounds are first set to those of the new
        // child. The total starts at 0 because AddPointer1 adds the child's entities itself.
        h->BoundBox = Ptr.BoundBox;
        h->MinId = Ptr.MinId;
        h->MaxId = Ptr.MaxId;
        h->TotalCount = 0;
        h->Count = -1;
        TRPointer& g = Pointers()[0];
        // A zeroed group has a child count of 0, which makes AddPointer1 take its first slot and
        // set the group's bounds afresh.
        std::memset((void*)&g, 0, sizeof g);
        AddPointer1(0, Ptr);
        return;
    }
    int32_t l0 = PickBranch(Ptr.BoundBox, 0, Count());
    InsertPointer(Ptr, l0, SplitPtr);
}

void TRNode::InsertPointer(TRSplitPointer& Ptr, int32_t Branch,
                           std::unique_ptr<TRSplitPointer>& SplitPtr) {
    // Only a full group needs splitting. If there is room, SplitPtr comes back null, which tells
    // the caller that no further pointer has to be placed.
    if (Pointers()[Branch].Page >= cGroupSize) {
        SplitBranch1(Branch, Ptr, SplitPtr);
    } else {
        AddPointer1(Branch, Ptr);
        SplitPtr.reset();
    }
}

// Drops any split result, so it suits only pages where the insertion can't produce one.
void TRNode::InsertPointer(TRSplitPointer& Ptr) {
    std::unique_ptr<TRSplitPointer> discard;
    InsertPointer(Ptr, discard);
}

// --- search and iteration ----------------------------------------------------------------

void TRNode::BranchSearch(const TI64Rect& Bounds, const TRSearchProc& Proc, bool& Stop, void* Data) {
    TPageFile* pf = PageFile();
    uint64_t gen = FMapGeneration;
    int32_t groups = Count();
    const TRPointer* ps = Pointers();
    for (int32_t g = 0; g < groups; ++g) {
        if (!Meets(ps[g].BoundBox, Bounds)) continue;
        int32_t n = ps[g].Page;
        for (int32_t j = 0; j < n; ++j) {
            const TRPointer& c = ps[SlotOf(g, j)];
            if (!Meets(c.BoundBox, Bounds)) continue;
            {
                TRNode child(FRTree, c.Page < 0 ? -c.Page : c.Page, true, this);
                if (child.IsLeaf())
                    Proc(&child, Stop, Data);
                else
                    child.BranchSearch(Bounds, Proc, Stop, Data);
            }
            // If the visit made the file map anew, ps points into memory that is gone. The search
            // then ends, even if some matching leaves have not been visited yet.
            if (pf->MapGeneration() != gen) Stop = true;
            if (Stop) return;
        }
    }
}

// Visits every leaf in slot order. Unlike BranchSearch it goes through the handle cache, so the
// opened nodes stay in memory until this node lets them go.
void TRNode::BranchIterate(const TRSearchProc& Proc, bool& Stop, void* Data) {
    int32_t groups = Count();
    for (int32_t g = 0; g < groups && !Stop; ++g) {
        int32_t n = Pointers()[g].Page;
        for (int32_t j = 0; j < n && !Stop; ++j) {
            TRNode* child = GetBranchNode(SlotOf(g, j), true);
            if (child->IsLeaf())
                Proc(child, Stop, Data);
            else
                child->BranchIterate(Proc, Stop, Data);
        }
    }
}

// Walks the tree under the control of the callbacks, each of which may be empty; without a test,
// everything is entered. From depth 0, groups are tested at 0 and their children at 1, and the
// groups on a child page again at 1.
void TRNode::BranchIterate(const TRBranchTestProc& BranchTestProc,
                           const TRBranchCompleteProc& BranchCompleteProc,
                           const TRLeafHitProc& LeafHitProc, bool DescendAll, bool& Stop,
                           int32_t Depth, void* Data) {
    int32_t groups = Count();
    for (int32_t g = 0; g < groups; ++g) {
        bool descend = true;
        if (BranchTestProc) BranchTestProc(g, Pointers()[g], descend, DescendAll, Stop, Depth, Data);
        if (Stop) return;
        if (!descend) continue;
        int32_t n = Pointers()[g].Page;
        for (int32_t j = 0; j < n; ++j) {
            int32_t slot = SlotOf(g, j);
            bool d = true;
            // A fresh copy for each child, so a change made for one child holds for its subtree
            // and not for its siblings.
            bool all = DescendAll;
            if (BranchTestProc) BranchTestProc(slot, Pointers()[slot], d, all, Stop, Depth + 1, Data);
            if (Stop) return;
            if (!d) continue;
            TRNode* child = GetBranchNode(slot, true);
            if (!child->IsLeaf()) {
                child->BranchIterate(BranchTestProc, BranchCompleteProc, LeafHitProc, all, Stop,
                                     Depth + 1, Data);
                if (!Stop && BranchCompleteProc) BranchCompleteProc(child, Stop, Depth, Data);
            } else if (LeafHitProc) {
                LeafHitProc(child, all, Stop, Data);
            }
            if (Stop) return;
        }
    }
}

// Reports rectangles from the top down: first all groups of the page, then each child followed by
// its subtree. Each page adds two levels, so the root's groups are at 0, their children at 1 and
// the next page's groups at 2. Leaf pages are not opened.
void TRNode::BoundsIterate(const TRBoundsProc& Proc, int32_t Depth, bool& Stop, void* Data) {
    int32_t groups = Count();
    for (int32_t g = 0; g < groups && !Stop; ++g) Proc(Pointers()[g].BoundBox, Depth, Stop, Data);
    for (int32_t g = 0; g < groups && !Stop; ++g) {
        int32_t n = Pointers()[g].Page;
        for (int32_t j = 0; j < n && !Stop; ++j) {
            int32_t slot = SlotOf(g, j);
            Proc(Pointers()[slot].BoundBox, Depth + 1, Stop, Data);
            if (Stop) return;
            if (Pointers()[slot].Page < 0)
                GetBranchNode(slot, true)->BoundsIterate(Proc, Depth + 2, Stop, Data);
        }
    }
}

// The same depths as BoundsIterate but from the bottom up, and only where SearchRect is met: a
// child's subtree comes before the child, and a group comes after all its children.
void TRNode::BoundsIterateDF(const TI64Rect& SearchRect, const TRBoundsProc& Proc, int32_t Depth,
                             bool& Stop, void* Data) {
    int32_t groups = Count();
    for (int32_t g = 0; g < groups && !Stop; ++g) {
        if (!Meets(Pointers()[g].BoundBox, SearchRect)) continue;
        int32_t n = Pointers()[g].Page;
        for (int32_t j = 0; j < n && !Stop; ++j) {
            int32_t slot = SlotOf(g, j);
            if (!Meets(Pointers()[slot].BoundBox, SearchRect)) continue;
            if (Pointers()[slot].Page < 0)
                GetBranchNode(slot, true)->BoundsIterateDF(SearchRect, Proc, Depth + 2, Stop, Data);
            if (!Stop) Proc(Pointers()[slot].BoundBox, Depth + 1, Stop, Data);
        }
        if (!Stop) Proc(Pointers()[g].BoundBox, Depth, Stop, Data);
    }
}

// Follows the last child of the last group down to a leaf. The result belongs to its parent's
// handle cache, or is this node itself, so callers must not delete it. A branch without groups
// gives null.
TRNode* TRNode::FindLastNode() {
    if (IsLeaf()) return this;
    int32_t groups = Count();
    if (groups == 0) return nullptr;
    int32_t n = Pointers()[groups - 1].Page;
    TRNode* child = GetBranchNode(SlotOf(groups - 1, n - 1), true);
    TARVIK_ASSERT(child->FParent != nullptr, cRTreeModule, "Node without parent");
    return child->IsLeaf() ? child : child->FindLastNode();
}

// --- lookup by id ------------------------------------------------------------------------

namespace rtree_node {
// Both ends count as inside. A match only means that the id may be below, since ranges can have
// gaps and overlap, so searches go on to the next child when one fails.
inline bool HoldsId(const TRPointer& p, int64_t Id) { return Id >= p.MinId && Id <= p.MaxId; }
}  // namespace rtree_node

using namespace rtree_node;

// Returns the leaf's own cursor, which stays on the record only until that leaf is walked again.
// The leaf remains cached below this node, so the result must not outlive it.
TREntity* TRNode::FindEntity(int64_t Id) {
    if (IsLeaf()) {
        for (TREntity* e = FirstEntity(); e; e = NextEntity())
            if (e->Id == Id) return e;
        return nullptr;
    }
    int32_t groups = Count();
    for (int32_t g = 0; g < groups; ++g) {
        if (groups > 1 && !HoldsId(Pointers()[g], Id)) continue;
        int32_t n = Pointers()[g].Page;
        for (int32_t j = 0; j < n; ++j) {
            int32_t slot = SlotOf(g, j);
            if (!HoldsId(Pointers()[slot], Id)) continue;
            if (TREntity* e = GetBranchNode(slot, true)->FindEntity(Id)) return e;
        }
    }
    return nullptr;
}

bool TRNode::Contains(int64_t Id) { return FindEntity(Id) != nullptr; }

// Box serves only to skip branches. Once a leaf is reached the id alone decides, and the record's
// own rectangle is not compared.
bool TRNode::Contains(int64_t Id, const TI64Rect& Box) {
    if (IsLeaf()) return FindEntity(Id) != nullptr;
    int32_t groups = Count();
    for (int32_t g = 0; g < groups; ++g) {
        const TRPointer& gp = Pointers()[g];
        if (groups > 1 && (!HoldsId(gp, Id) || !Meets(gp.BoundBox, Box))) continue;
        int32_t n = gp.Page;
        for (int32_t j = 0; j < n; ++j) {
            int32_t slot = SlotOf(g, j);
            if (!HoldsId(Pointers()[slot], Id) || !Meets(Pointers()[slot].BoundBox, Box)) continue;
            if (GetBranchNode(slot, true)->Contains(Id, Box)) return true;
        }
    }
    return false;
}

// Checks the entity totals from the bottom up: child against pointer, children against group,
// groups against header. It opens every page below this one.
void TRNode::BranchTest() {
    int32_t groups = Count();
    int32_t total = 0;
    for (int32_t g = 0; g < groups; ++g) {
        int32_t n = Pointers()[g].Page;
        TARVIK_ASSERT(n > 0, cRTreeModule, "Empty group");
        int32_t groupTotal = 0;
        for (int32_t j = 0; j < n; ++j) {
            int32_t slot = SlotOf(g, j);
            TRNode* child = GetBranchNode(slot, true);
            if (!child->IsLeaf()) child->BranchTest();
            TARVIK_ASSERT(Pointers()[slot].TotalCount == child->EntityCount(), cRTreeModule,
                          "Child entity count differs from its pointer");
            groupTotal += child->EntityCount();
        }
        TARVIK_ASSERT(groupTotal == Pointers()[g].TotalCount, cRTreeModule, "Group entity count differs");
        total += groupTotal;
    }
    TARVIK_ASSERT(total == BranchHeader()->TotalCount, cRTreeModule, "Page entity count differs");
}

// --- deletion ----------------------------------------------------------------------------

bool TRNode::LeafDelete(int64_t Id) {
    // The header's id range holds every record's id: a record that was never here (an insert's
    // replace, an unguided delete that searches every page) costs no reading of its records.
    if (Count() == 0 || Id < MinId() || Id > MaxId()) return false;
    // The first record of the id, found by a walk over the leaf (which reads each record once).
    int32_t i = 0;
    TREntity* walk = FirstEntity();
    for (; walk && walk->Id != Id; walk = NextEntity()) ++i;
    if (!walk) return false;
    // A copy, so that each removed record is compared with the rectangle as it was before the
    // deletion.
    const TI64Rect box = LeafHeader()->BoundBox;
    bool removed = false, onEdge = false;
    while (i < Count()) {
        TREntity* e = GetEntity(i);
        if (e->Id != Id) {
            ++i;
            continue;
        }
        e->ReadBounds();
        const TI64Rect& r = e->BoundBox();
        // With a leaf rectangle of 0 to 100 both ways, removing a record of 10 to 20 leaves it
        // alone, while removing one that reaches 100 has it built again from the remaining
        // records.
        onEdge = onEdge || r.Left <= box.Left || r.Top <= box.Top || r.Right >= box.Right || r.Bottom >= box.Bottom;
        // Runs while the record's bytes are still in place; RemoveEntity then moves the next
        // record into index i, which is why i is not raised.
        e->Delete();
        RemoveEntity(i);
        removed = true;
    }
    // Only a record on the edge of the leaf's rectangle can have made it as large as it is.
    if (removed && onEdge && Count() > 0) {
        TI64Rect r;
        bool first = true;
        for (TREntity* e = FirstEntity(); e; e = NextEntity()) {
            e->ReadBounds();
            if (first)
                r = e->BoundBox();
            else
                Widen(r, e->BoundBox());
            first = false;
        }
        LeafHeader()->BoundBox = r;
    }
    return removed;
}

// The first child replaces the group's values and the others widen them, so a group can shrink as
// well as grow. A group without children keeps its old values.
void TRNode::RecomputeGroup(int32_t G, bool Rect, bool Ids) {
    TRPointer* ps = Pointers();
    int32_t n = ps[G].Page;
    for (int32_t j = 0; j < n; ++j) {
        const TRPointer& c = ps[SlotOf(G, j)];
        if (Rect) {
            if (j == 0)
                ps[G].BoundBox = c.BoundBox;
            else
                Widen(ps[G].BoundBox, c.BoundBox);
        }
        if (Ids) {
            ps[G].MinId = j == 0 ? c.MinId : std::min(ps[G].MinId, c.MinId);
            ps[G].MaxId = j == 0 ? c.MaxId : std::max(ps[G].MaxId, c.MaxId);
        }
    }
}

// Reads only the group pointers, so the groups must be put right before this is called.
void TRNode::RecomputeHeader(bool Rect, bool Ids) {
    TRPointer* ps = Pointers();
    TRBranchHeader* h = BranchHeader();
    int32_t groups = Count();
    for (int32_t g = 0; g < groups; ++g) {
        if (Rect) {
            if (g == 0)
                h->BoundBox = ps[g].BoundBox;
            else
                Widen(h->BoundBox, ps[g].BoundBox);
        }
        if (Ids) {
            h->MinId = g == 0 ? ps[g].MinId : std::min(h->MinId, ps[g].MinId);
            h->MaxId = g == 0 ? ps[g].MaxId : std::max(h->MaxId, ps[g].MaxId);
        }
    }
}

// Kind 0: by id; 1: id and a rectangle that the entity's bounds meet; 2: id and a point.
bool TRNode::ChildDelete(TRNode* Child, int kind, int64_t Id, const TI64Rect& Box, int64_t X,
                         int64_t Y, int64_t Z) {
    // At a leaf the rectangle or point no longer matters: they only guide the way down, and the id
    // picks the record.
    if (Child->IsLeaf()) return Child->LeafDelete(Id);
    if (kind == 0) return Child->BranchDelete(Id);
    if (kind == 1) return Child->BranchDelete(Id, Box);
    return Child->BranchDelete(Id, X, Y, Z);
}

// Shared body of the three BranchDelete forms; enter decides which pointers may lead to the id.
// The first child that reports a deletion ends the search, and each page on the way back corrects
// its pointer to that child, then the group, then the header. The child has already put its own
// header right by then.
template <typename Enter>
bool TRNode::BranchDeleteT(int64_t Id, const Enter& enter, int kind, const TI64Rect& Box,
                           int64_t X, int64_t Y, int64_t Z) {
    int32_t groups = Count();
    bool hdrRect = false, hdrIds = false;
    for (int32_t g = 0; g < groups; ++g) {
        if (groups > 1 && !enter(Pointers()[g])) continue;
        int32_t n = Pointers()[g].Page;
        for (int32_t j = 0; j < n; ++j) {
            int32_t slot = SlotOf(g, j);
            if (!enter(Pointers()[slot])) continue;
            TRNode* child = GetBranchNode(slot, true);
            if (!ChildDelete(child, kind, Id, Box, X, Y, Z)) continue;
            // Pages are opened read-only and made writable only once something was deleted below,
            // so a search in vain changes nothing. ps is taken afterwards because SetReadOnly
            // replaces FMemory.
            SetReadOnly(false);
            TRPointer* ps = Pointers();
            ps[slot].TotalCount -= 1;
            ps[g].TotalCount -= 1;
            BranchHeader()->TotalCount -= 1;
            bool groupRect = false, groupIds = false;
            if (child->Count() == 0) {
                // Kept in a variable because RemovePointer1 deletes the child handle. The pointer
                // goes before the page, so no slot refers to a dropped page.
                int32_t page = child->Page();
                RemovePointer1(g, j);
                PageFile()->DropPage(page, 1);
                hdrRect = hdrIds = true;
            } else {
                TI64Rect cr = child->BoundBox();
                if (!(cr == ps[slot].BoundBox)) {
                    ps[slot].BoundBox = cr;
                    groupRect = true;
                }
                if (child->MinId() != ps[slot].MinId || child->MaxId() != ps[slot].MaxId) {
                    ps[slot].MinId = child->MinId();
                    ps[slot].MaxId = child->MaxId();
                    groupIds = true;
                }
            }
            if (ps[g].Page == 0) {
                RemovePointer0(g);
                hdrRect = hdrIds = true;
            } else if (groupRect || groupIds) {
                // Compared with the new values to spare the header. If a child shrinks from right
                // edge 100 to 80 while a sibling reaches 120, the group stays at 120 and the
                // header's rectangle needs no new pass.
                TRPointer before = ps[g];
                RecomputeGroup(g, groupRect, groupIds);
                if (!(before.BoundBox == ps[g].BoundBox)) hdrRect = true;
                if (before.MinId != ps[g].MinId || before.MaxId != ps[g].MaxId) hdrIds = true;
            }
            if ((hdrRect || hdrIds) && Count() > 0) RecomputeHeader(hdrRect, hdrIds);
            // Leaves at once, because children or groups may have moved down and g, n and j no
            // longer match the page.
            return true;
        }
    }
    return false;
}

bool TRNode::BranchDelete(int64_t Id) {
    return BranchDeleteT(Id, [&](const TRPointer& p) { return HoldsId(p, Id); }, 0, TI64Rect(), 0, 0, 0);
}

bool TRNode::BranchDelete(int64_t Id, const TI64Rect& Box) {
    return BranchDeleteT(
        Id, [&](const TRPointer& p) { return HoldsId(p, Id) && Meets(p.BoundBox, Box); }, 1, Box,
        0, 0, 0);
}

bool TRNode::BranchDelete(int64_t Id, int64_t X, int64_t Y, int64_t Z) {
    return BranchDeleteT(
        Id,
        [&](const TRPointer& p) {
            // Points on the edge count as inside. Z takes no part in choosing the branches.
            return HoldsId(p, Id) && p.BoundBox.Left <= X && X <= p.BoundBox.Right &&
                   p.BoundBox.Top <= Y && Y <= p.BoundBox.Bottom;
        },
        2, TI64Rect(), X, Y, Z);
}

// Drops the whole subtree, children before their parent, because the pointers to them are read
// from this page. Each record's Delete likewise runs before its leaf is dropped. The parent's
// pointer to this page is left to the caller.
void TRNode::Empty() {
    if (IsLeaf()) {
        for (TREntity* e = FirstEntity(); e; e = NextEntity()) e->Delete();
    } else {
        int32_t groups = Count();
        for (int32_t g = 0; g < groups; ++g) {
            int32_t n = Pointers()[g].Page;
            for (int32_t j = 0; j < n; ++j) {
                TRNode* child = GetBranchNode(SlotOf(g, j), false);
                TARVIK_ASSERT(child->Page() != FPage, cRTreeModule, "Node refers to its own page");
                child->Empty();
            }
        }
    }
    PageFile()->DropPage(FPage, 1);
}

}  // namespace tarvik
