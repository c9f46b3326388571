// Insertion into the R-tree: choosing the subtree, inserting into a leaf, carrying out the
// splits of leaves, groups and branch pages (the rules that decide them are RTreeSplit.cpp), and
// inserting prebuilt nodes.
//
// A split hands its new sibling up through a TRSplitPointer; every node on the way takes the
// child's new rectangle, id range and count before the sibling joins it, so the tree is whole
// again when the insert returns (a root split is finished by the tree).
#include "storage/RTreeNode.h"

#include "platform/rtl/Assert.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"
#include "storage/RTreeSplit.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace tarvik {

using namespace rtree;

namespace rtree_insert {

// Least enlargement wins; among candidates that need none, the smaller one; equal non-zero
// enlargements keep the earlier candidate.
struct TBranchChoice {
    int32_t Slot = -1;
    TArea UnionArea = 0, Enlargement = 0;
    bool Offer(int32_t S, const TI64Rect& Box, const TI64Rect& Rect) {
        TArea u = Area(Union(Box, Rect));
        TArea e = u - Area(Box);
        if (Slot >= 0 && !(e < Enlargement || (e == 0 && Enlargement == 0 && u < UnionArea))) return false;
        Slot = S;
        UnionArea = u;
        Enlargement = e;
        return true;
    }
};

// Bytes a split item takes when the record's header is encoded against the anchor (X, Y)
// instead of (OldX, OldY): only the pair of its minimum corner changes, and with it perhaps the
// length prefix. Items were measured against the old leaf's anchors.
int32_t LengthAgainst(const TSplitCost& It, int64_t OldX, int64_t OldY, int64_t X, int64_t Y) {
    auto magnitude = [](int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); };
    auto pairSize = [&](int64_t dx, int64_t dy) {
        return TSizeEncAccess::GetUnsignedSize(magnitude(dx)) +
               TSizeEncAccess::GetUnsignedSize(magnitude(dy));
    };
    int32_t record = It.Length - 1;
    while (record > 0 && TSizeEncAccess::GetVEncUnsignedSize(uint32_t(record)) + record != It.Length)
        --record;
    record += pairSize(It.Rect.Left - X, It.Rect.Top - Y) - pairSize(It.Rect.Left - OldX, It.Rect.Top - OldY);
    return TSizeEncAccess::GetVEncUnsignedSize(uint32_t(record)) + record;
}

// A half of a split leaf is encoded against the centre of its own rectangle. Records far from
// that centre take more bytes than they did in the old leaf; when the half would then pass
// Limit, it keeps the old leaf's anchors, against which the split measured every record, so
// it fits as dealt.
void SetSideAnchors(TRNode& Side, const TRNode& Old, const TI64Rect& Rect, const TCostVector& Items,
                    int32_t Choice, int32_t Limit) {
    int64_t x = int64_t((TArea(Rect.Left) + Rect.Right) / 2);
    int64_t y = int64_t((TArea(Rect.Top) + Rect.Bottom) / 2);
    int64_t size = cLeafHeaderSize;
    for (const TSplitCost& it : Items)
        if (it.Choice == Choice) size += LengthAgainst(it, Old.AnchorX(), Old.AnchorY(), x, y);
    if (size > Limit) {
        x = Old.AnchorX();
        y = Old.AnchorY();
    }
    Side.SetAnchorX(x);
    Side.SetAnchorY(y);
    Side.LeafHeader()->BoundBox = Rect;
}

// The pointer of a new sibling takes the sibling's rectangle, ids and count however the split
// ends, also when copying fails.
struct TDescribeOnExit {
    TRNode* Node;
    TRPointer* Ptr;
    ~TDescribeOnExit() { Node->DescribeTo(*Ptr); }
};

// The sibling a split makes belongs to no parent until the split is done: a split that fails
// (a damaged record read on the way) frees it instead of leaving it to nobody. Declared
// before any TDescribeOnExit of the same sibling, so that it is freed last.
struct TSiblingGuard {
    std::unique_ptr<TRSplitPointer>& Ptr;
    int Exceptions = std::uncaught_exceptions();
    ~TSiblingGuard() {
        if (std::uncaught_exceptions() > Exceptions && Ptr) {
            delete Ptr->SplitNode;
            Ptr.reset();
        }
    }
};

}  // namespace rtree_insert

using namespace rtree_insert;

int32_t TRNode::PickBranch(const TI64Rect& Rect, int32_t Start, int32_t ACount) const {
    if (ACount <= 1) return Start;
    const TRPointer* ps = Pointers();
    TBranchChoice best;
    for (int32_t s = Start; s < Start + ACount; ++s) best.Offer(s, ps[s].BoundBox, Rect);
    return best.Slot;
}

int32_t TRNode::PickBranch(const TI64Rect& Rect, int32_t& L0) const {
    L0 = PickBranch(Rect, 0, Count());
    return PickBranch(Rect, SlotOf(L0, 0), Pointers()[L0].Page);
}

int32_t TRNode::LeafInsert(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SplitPtr.reset();
    SetReadOnly(false);
    Entity.SetRNode(this);
    // The header is always encoded against the anchors of the leaf that takes the record.
    Entity.HeaderChanged();
    Entity.CalcSizes(this);
    if (Size() + Entity.FeatureSize + 4 > cLeafCapacity) return SplitLeaf2(Entity, SplitPtr);
    Entity.CopyTo(this);
    return FPage;
}

int32_t TRNode::BranchInsert(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SplitPtr.reset();
    SetReadOnly(false);
    int32_t l0 = 0;
    int32_t slot = PickBranch(Entity.BoundBox(), l0);
    TRPointer saved = Pointers()[slot];
    TRNode* child = GetBranchNode(slot, false);
    std::unique_ptr<TRSplitPointer> childSplit;
    int32_t result = child->IsLeaf() ? child->LeafInsert(Entity, childSplit)
                                     : child->BranchInsert(Entity, childSplit);
    ChildInserted(slot, l0, saved, child, childSplit, SplitPtr);
    return result;
}

void TRNode::ChildInserted(int32_t Slot, int32_t L0, const TRPointer& Saved, TRNode* Child,
                           std::unique_ptr<TRSplitPointer>& ChildSplit,
                           std::unique_ptr<TRSplitPointer>& SplitPtr) {
    TRPointer* ps = Pointers();
    bool rectChanged = false, idsChanged = false;
    TI64Rect cr = Child->BoundBox();
    if (!(cr == Saved.BoundBox)) {
        ps[Slot].BoundBox = cr;
        rectChanged = true;
    }
    if (Child->MinId() != Saved.MinId || Child->MaxId() != Saved.MaxId) {
        ps[Slot].MinId = Child->MinId();
        ps[Slot].MaxId = Child->MaxId();
        idsChanged = true;
    }
    int32_t diff = Child->EntityCount() - ps[Slot].TotalCount;
    ps[Slot].TotalCount += diff;
    ps[L0].TotalCount += diff;
    BranchHeader()->TotalCount += diff;
    // The group and the page must cover the grown child before a split may move the group.
    if (rectChanged || idsChanged) {
        RecomputeGroup(L0, rectChanged, idsChanged);
        RecomputeHeader(rectChanged, idsChanged);
    }
    SplitPtr.reset();
    if (ChildSplit) {
        InsertPointer(*ChildSplit, L0, SplitPtr);
        ChildSplit.reset();
    }
}

std::unique_ptr<TRSplitPointer> TRNode::NewSibling(bool Branch) {
    auto ptr = std::make_unique<TRSplitPointer>();
    int32_t page = PageFile()->CreatePage(1);
    ptr->SplitNode = new TRNode(FRTree, page, false, FParent);
    ptr->Page = Branch ? -page : page;
    return ptr;
}

// --- leaf splits -------------------------------------------------------------------------

TCostVector TRNode::LeafSplitCosts(TREntity& Entity) {
    const int32_t n = Count();
    TCostVector items(size_t(n) + 1);
    for (int32_t i = 0; i < n; ++i) {
        TREntity* e = GetEntity(i);
        e->ReadBounds();
        items[size_t(i)].Rect = e->BoundBox();
        items[size_t(i)].Length = e->RecordLength();
        items[size_t(i)].Offset = i;
    }
    items[size_t(n)].Rect = Entity.BoundBox();
    items[size_t(n)].Length =
        TSizeEncAccess::GetVEncUnsignedSize(uint32_t(Entity.FeatureSize)) + Entity.FeatureSize;
    items[size_t(n)].Offset = n;
    return items;
}

int32_t TRNode::DealRecords(TREntity& Entity, const TCostVector& Items, TRNode* Stay, TRNode* New,
                            bool Spill) {
    // Old records are read from this page, which stays as it was until the split is decided.
    const int32_t added = Count();
    int32_t result = 0;
    for (const TSplitCost& it : Items) {
        TRNode* target = it.Choice < 0 ? Stay : New;
        const bool spilled = Spill && target->Size() >= cLinearSplitFull;
        if (spilled) target = target == Stay ? New : Stay;
        if (it.Offset == added) {
            Entity.HeaderChanged();
            Entity.SetRNode(target);
            Entity.CopyTo(target);
            result = target == New ? New->Page() : FPage;
        } else {
            GetEntity(it.Offset)->CopyTo(target);
        }
        TARVIK_ASSERT(!spilled || target->Size() < cLeafCapacity, cRTreeModule,
                      "Linear leaf split side overflows");
    }
    return result;
}

int32_t TRNode::SplitLeaf2(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    return SplitLeafBy(Entity, SplitPtr, false);
}

int32_t TRNode::SplitLeaf(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    return SplitLeafBy(Entity, SplitPtr, true);
}

int32_t TRNode::SplitLeafBy(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr, bool Linear) {
    SetReadOnly(false);
    SplitPtr = NewSibling(false);
    TSiblingGuard guard{SplitPtr};
    TRNode* New = SplitPtr->SplitNode;
    TDescribeOnExit describe{New, SplitPtr.get()};
    // The staying half is built beside this page, from which the old records are read.
    std::unique_ptr<TRNode> Temp = CreateTemporary(FRTree, cNodeSize);
    TCostVector items = LeafSplitCosts(Entity);
    TI64Rect stay, moved;
    if (!Linear) {
        AxisSplit(items, Union(BoundBox(), Entity.BoundBox()), stay, moved);
    } else if (!LinearSplit(items, stay, moved)) {
        Entity.HeaderChanged();
        Entity.SetRNode(New);
        Entity.CopyTo(New);
        return New->Page();
    }
    const int32_t limit = Linear ? cLinearSplitFull : cNodeSize;
    SetSideAnchors(*Temp, *this, stay, items, -1, limit);
    SetSideAnchors(*New, *this, moved, items, 1, limit);
    int32_t result = DealRecords(Entity, items, Temp.get(), New, Linear);
    std::memcpy(FMemory, Temp->Memory(), cNodeSize);
    FOffsetCount = 0;
    SetSize(Temp->Size());
    return result;
}

// --- group and page splits ---------------------------------------------------------------

void TRNode::SplitBranch1(int32_t P0, TRSplitPointer& NewPtr,
                          std::unique_ptr<TRSplitPointer>& SplitPtr) {
    if (Count() >= cGroups) {
        SplitBranch0(NewPtr, SplitPtr);
        return;
    }
    SplitPtr.reset();
    SetReadOnly(false);
    int32_t newGroup = Count();
    BranchHeader()->Count -= 1;
    TRPointer* ps = Pointers();
    if (FBranchNodes.empty()) FBranchNodes.assign(cSlots, nullptr);
    TRSplitPointer children[cGroupSize];
    TCostVector items(cGroupSize + 1);
    for (int32_t j = 0; j < cGroupSize; ++j) {
        int32_t slot = SlotOf(P0, j);
        static_cast<TRPointer&>(children[j]) = ps[slot];
        children[j].SplitNode = FBranchNodes[size_t(slot)];
        FBranchNodes[size_t(slot)] = nullptr;
        items[size_t(j)].Rect = ps[slot].BoundBox;
        items[size_t(j)].Offset = j;
    }
    items[cGroupSize].Rect = NewPtr.BoundBox;
    items[cGroupSize].Offset = cGroupSize;
    QuadraticSplit(items);
    BranchHeader()->TotalCount -= ps[P0].TotalCount;
    std::memset((void*)&ps[P0], 0, sizeof(TRPointer));
    std::memset((void*)&ps[SlotOf(P0, 0)], 0, sizeof(TRPointer) * cGroupSize);
    for (int32_t j = 0; j < cGroupSize; ++j)
        AddPointer1(items[size_t(j)].Choice == 1 ? newGroup : P0, children[j]);
    AddPointer1(items[cGroupSize].Choice == 1 ? newGroup : P0, NewPtr);
}

void TRNode::SplitBranch0(TRSplitPointer& NewPtr, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SetReadOnly(false);
    SplitPtr = NewSibling(true);
    TSiblingGuard guard{SplitPtr};
    TRNode* New = SplitPtr->SplitNode;
    int32_t groups = Count();
    TCostVector items(size_t(groups) + 1);
    for (int32_t g = 0; g < groups; ++g) {
        items[size_t(g)].Rect = Pointers()[g].BoundBox;
        items[size_t(g)].Offset = g;
    }
    items[size_t(groups)].Rect = NewPtr.BoundBox;
    items[size_t(groups)].Offset = groups;
    QuadraticSplit(items);
    for (int32_t g = 0; g < groups; ++g)
        if (items[size_t(g)].Choice == 1) New->CopyBranch(this, g);
    bool first = true;
    TRBranchHeader* h = BranchHeader();
    for (int32_t g = groups - 1; g >= 0; --g) {
        if (items[size_t(g)].Choice == 1) {
            RemoveBranch(g);
            continue;
        }
        const TRPointer& gp = Pointers()[g];
        if (first) {
            h->BoundBox = gp.BoundBox;
            h->MinId = gp.MinId;
            h->MaxId = gp.MaxId;
            h->TotalCount = gp.TotalCount;
            first = false;
        } else {
            Widen(h->BoundBox, gp.BoundBox);
            h->MinId = std::min(h->MinId, gp.MinId);
            h->MaxId = std::max(h->MaxId, gp.MaxId);
            h->TotalCount += gp.TotalCount;
        }
    }
    if (items[size_t(groups)].Choice == 1)
        New->InsertPointer(NewPtr);
    else
        InsertPointer(NewPtr);
    New->DescribeTo(*SplitPtr);
}

// --- prebuilt-node insert ----------------------------------------------------------------

int32_t TRNode::PickBranchBatch(const TI64Rect& Rect, int32_t Start, int32_t ACount) const {
    const TRPointer* ps = Pointers();
    TBranchChoice best;
    for (int32_t s = Start; s < Start + ACount; ++s)
        if (s == Start || ps[s].Page < 0) best.Offer(s, ps[s].BoundBox, Rect);
    return best.Slot >= 0 && ps[best.Slot].Page < 0 ? best.Slot : -1;
}

int32_t TRNode::PickBranchInsertBatch(const TI64Rect& Rect, int32_t& L0) const {
    if (Count() == 0) {
        L0 = 0;
        return -1;
    }
    L0 = PickBranch(Rect, 0, Count());
    return PickBranchBatch(Rect, SlotOf(L0, 0), Pointers()[L0].Page);
}

int32_t TRNode::BranchInsertBatch(TRSplitPointer& Batch, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SplitPtr.reset();
    TARVIK_ASSERT(!IsLeaf() || Count() == 0, cRTreeModule, "Prebuilt node inserted into a leaf");
    SetReadOnly(false);
    int32_t l0 = 0;
    int32_t slot = PickBranchInsertBatch(Batch.BoundBox, l0);
    if (slot < 0) {
        // All children of a page lie at one depth: the node joins children of its own kind.
        TARVIK_ASSERT(Count() == 0 || (Pointers()[SlotOf(l0, 0)].Page < 0) == (Batch.Page < 0),
                      cRTreeModule, "Prebuilt node is not of its new siblings' depth");
        if (Count() == 0)
            InsertPointer(Batch, SplitPtr);
        else
            InsertPointer(Batch, l0, SplitPtr);
        return 0;
    }
    TRPointer saved = Pointers()[slot];
    TRNode* child = GetBranchNode(slot, false);
    TARVIK_ASSERT(!child->IsLeaf(), cRTreeModule, "Branch child expected, leaf found");
    std::unique_ptr<TRSplitPointer> childSplit;
    int32_t result = child->BranchInsertBatch(Batch, childSplit);
    ChildInserted(slot, l0, saved, child, childSplit, SplitPtr);
    return result;
}

}  // namespace tarvik
