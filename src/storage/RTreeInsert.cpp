// Insertion into the R-tree and the splits of leaves, groups and branch pages.
//
// Leaves split by bytes (records have variable length): the records are sorted along the longer
// axis and dealt from both ends by free space, so both halves fit and stay apart. Groups (36
// rectangles) and branch pages (33) split quadratically. Areas and enlargements are 128-bit.
#include "storage/RTree.h"

#include "platform/rtl/Assert.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

using namespace rtree3;

namespace rtree3_insert {

using int128 = __int128;

inline int128 Area(const TI64Rect& r) {
    return (int128(r.Right) - r.Left) * (int128(r.Bottom) - r.Top);
}

inline TI64Rect Union(const TI64Rect& a, const TI64Rect& b) {
    return TI64Rect(std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                    std::max(a.Bottom, b.Bottom));
}

struct TSplitCost {
    int32_t Offset = 0;
    int32_t Length = 0;
    TI64Rect Rect;
    int32_t Choice = 0;
};
using TCostVector = std::vector<TSplitCost>;

// Quadratic split: the pair wasting most area seeds the two sides; then the item with the
// strongest preference goes first. No minimum fill.
void QuadraticSplit(TCostVector& Items) {
    size_t n = Items.size();
    TARVIK_ASSERT(n >= 2, cRTreeModule, "Split of fewer than two items");
    int128 bestD = 0;
    size_t sa = n, sb = n;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            const TI64Rect& ra = Items[a].Rect;
            const TI64Rect& rb = Items[b].Rect;
            int128 d = Area(Union(ra, rb)) - Area(ra) - Area(rb);
            if (ra.Left < rb.Right && rb.Left < ra.Right && ra.Top < rb.Bottom && rb.Top < ra.Bottom) {
                TI64Rect i(std::max(ra.Left, rb.Left), std::max(ra.Top, rb.Top),
                           std::min(ra.Right, rb.Right), std::min(ra.Bottom, rb.Bottom));
                d += Area(i);
            }
            if (sa == n || d > bestD) {
                bestD = d;
                sa = a;
                sb = b;
            }
        }
    TARVIK_ASSERT(sa < n && sb < n && sa != sb, cRTreeModule, "Split seeds missing");
    Items[sa].Choice = -1;
    Items[sb].Choice = 1;
    TI64Rect S = Items[sa].Rect, M = Items[sb].Rect;
    int32_t countS = 1, countM = 1;
    for (size_t left = n - 2; left > 0; --left) {
        size_t best = n;
        int128 bestDiff = -1, bestS = 0, bestM = 0;
        int128 areaS = Area(S), areaM = Area(M);
        for (size_t k = 0; k < n; ++k) {
            if (Items[k].Choice != 0) continue;
            int128 dS = Area(Union(S, Items[k].Rect)) - areaS;
            int128 dM = Area(Union(M, Items[k].Rect)) - areaM;
            int128 diff = dS > dM ? dS - dM : dM - dS;
            if (diff > bestDiff) {
                bestDiff = diff;
                best = k;
                bestS = dS;
                bestM = dM;
            }
        }
        bool moves = bestS > bestM || (bestS == bestM && countS > countM);
        Items[best].Choice = moves ? 1 : -1;
        if (moves) {
            M = Union(M, Items[best].Rect);
            ++countM;
        } else {
            S = Union(S, Items[best].Rect);
            ++countS;
        }
    }
}

inline TI64Rect EntityRect(const TRPointer& p) { return p.BoundBox; }
}  // namespace rtree3_insert

using namespace rtree3_insert;

int32_t TRNode::PickBranch(const TI64Rect& Rect, int32_t Start, int32_t ACount) const {
    if (ACount <= 1) return Start;
    const TRPointer* ps = Pointers();
    int32_t best = Start;
    int128 bestU = Area(Union(ps[Start].BoundBox, Rect));
    int128 bestE = bestU - Area(ps[Start].BoundBox);
    for (int32_t s = Start + 1; s < Start + ACount; ++s) {
        int128 u = Area(Union(ps[s].BoundBox, Rect));
        int128 e = u - Area(ps[s].BoundBox);
        if (e < bestE || (e == 0 && bestE == 0 && u < bestU)) {
            best = s;
            bestE = e;
            bestU = u;
        }
    }
    return best;
}

int32_t TRNode::PickBranch(const TI64Rect& Rect, int32_t& L0) const {
    L0 = PickBranch(Rect, 0, Count());
    return PickBranch(Rect, cGroups + cGroupSize * L0, Pointers()[L0].Page);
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
    TI64Rect R = Entity.BoundBox();
    int32_t l0 = 0;
    int32_t slot = PickBranch(R, l0);
    TRPointer saved = Pointers()[slot];
    TRNode* child = GetBranchNode(slot, false);
    std::unique_ptr<TRSplitPointer> childSplit;
    int32_t result = child->IsLeaf() ? child->LeafInsert(Entity, childSplit)
                                     : child->BranchInsert(Entity, childSplit);
    TRPointer* ps = Pointers();
    bool rectChanged = false, idsChanged = false;
    TI64Rect cr = child->BoundBox();
    if (!(cr == saved.BoundBox)) {
        ps[slot].BoundBox = cr;
        rectChanged = true;
    }
    if (child->MinId() != saved.MinId || child->MaxId() != saved.MaxId) {
        ps[slot].MinId = child->MinId();
        ps[slot].MaxId = child->MaxId();
        idsChanged = true;
    }
    int32_t diff = child->EntityCount() - ps[slot].TotalCount;
    ps[slot].TotalCount += diff;
    ps[l0].TotalCount += diff;
    BranchHeader()->TotalCount += diff;
    // The group and the page must cover the grown child before a split may move the group.
    if (rectChanged || idsChanged) {
        RecomputeGroup(l0, rectChanged, idsChanged);
        RecomputeHeader(rectChanged, idsChanged);
    }
    if (childSplit) {
        std::unique_ptr<TRSplitPointer> newSplit;
        InsertPointer(*childSplit, l0, newSplit);
        childSplit.reset();
        SplitPtr = std::move(newSplit);
    }
    return result;
}

int32_t TRNode::SplitLeaf2(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SetReadOnly(false);
    TPageFile* pf = PageFile();
    SplitPtr = std::make_unique<TRSplitPointer>();
    std::memset((void*)static_cast<TRPointer*>(SplitPtr.get()), 0, sizeof(TRPointer));
    SplitPtr->Page = pf->CreatePage(1);
    auto* New = new TRNode(FRTree, SplitPtr->Page, false, FParent);
    SplitPtr->SplitNode = New;
    std::unique_ptr<TRNode> Temp = CreateTemporary(FRTree, cNodeSize);
    int32_t result = 0;
    try {
        TI64Rect All = Union(BoundBox(), Entity.BoundBox());
        int32_t n = Count();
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
        bool byX = int128(All.Right) - All.Left > int128(All.Bottom) - All.Top;
        std::sort(items.begin(), items.end(), [byX](const TSplitCost& a, const TSplitCost& b) {
            return byX ? a.Rect.Left < b.Rect.Left : a.Rect.Top < b.Rect.Top;
        });
        size_t m = items.size();
        items[0].Choice = -1;
        TI64Rect Stay = items[0].Rect;
        items[m - 1].Choice = 1;
        TI64Rect Moved = items[m - 1].Rect;
        int32_t freeStay = cLeafCapacity - items[0].Length;
        int32_t freeMoved = cLeafCapacity - items[m - 1].Length;
        int64_t lo = 1, hi = int64_t(m) - 2;
        while (lo <= hi) {
            if (freeStay > freeMoved && items[size_t(lo)].Length <= freeStay) {
                items[size_t(lo)].Choice = -1;
                freeStay -= items[size_t(lo)].Length;
                Stay = Union(Stay, items[size_t(lo)].Rect);
                ++lo;
            } else {
                items[size_t(hi)].Choice = 1;
                freeMoved -= items[size_t(hi)].Length;
                Moved = Union(Moved, items[size_t(hi)].Rect);
                --hi;
            }
        }
        TARVIK_ASSERT(freeStay >= 0 && freeMoved >= 0, cRTreeModule, "Leaf split sides overflow");
        auto centre = [](const TI64Rect& r, int64_t& cx, int64_t& cy) {
            cx = int64_t((int128(r.Left) + r.Right) / 2);
            cy = int64_t((int128(r.Top) + r.Bottom) / 2);
        };
        int64_t cx, cy;
        centre(Stay, cx, cy);
        Temp->SetAnchorX(cx);
        Temp->SetAnchorY(cy);
        Temp->LeafHeader()->BoundBox = Stay;
        centre(Moved, cx, cy);
        New->SetAnchorX(cx);
        New->SetAnchorY(cy);
        New->LeafHeader()->BoundBox = Moved;
        for (const TSplitCost& it : items) {
            TRNode* target = it.Choice < 0 ? Temp.get() : New;
            if (it.Offset == n) {
                Entity.HeaderChanged();
                Entity.SetRNode(target);
                Entity.CopyTo(target);
                result = it.Choice < 0 ? FPage : New->Page();
            } else {
                GetEntity(it.Offset)->CopyTo(target);
            }
        }
        std::memcpy(FMemory, Temp->Memory(), cNodeSize);
        FOffsetCount = 0;
        SetSize(Temp->Size());
    } catch (...) {
        SplitPtr->BoundBox = New->BoundBox();
        SplitPtr->MinId = New->MinId();
        SplitPtr->MaxId = New->MaxId();
        SplitPtr->TotalCount = New->EntityCount();
        throw;
    }
    SplitPtr->BoundBox = New->BoundBox();
    SplitPtr->MinId = New->MinId();
    SplitPtr->MaxId = New->MaxId();
    SplitPtr->TotalCount = New->EntityCount();
    return result;
}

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
        int32_t slot = cGroups + cGroupSize * P0 + j;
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
    std::memset((void*)&ps[cGroups + cGroupSize * P0], 0, sizeof(TRPointer) * cGroupSize);
    for (int32_t j = 0; j < cGroupSize; ++j)
        AddPointer1(items[size_t(j)].Choice == 1 ? newGroup : P0, children[j]);
    AddPointer1(items[cGroupSize].Choice == 1 ? newGroup : P0, NewPtr);
}

void TRNode::SplitBranch0(TRSplitPointer& NewPtr, std::unique_ptr<TRSplitPointer>& SplitPtr) {
    SetReadOnly(false);
    TPageFile* pf = PageFile();
    SplitPtr = std::make_unique<TRSplitPointer>();
    std::memset((void*)static_cast<TRPointer*>(SplitPtr.get()), 0, sizeof(TRPointer));
    int32_t page = pf->CreatePage(1);
    auto* New = new TRNode(FRTree, page, false, FParent);
    SplitPtr->Page = -page;
    SplitPtr->SplitNode = New;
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
            TI64Rect u = Union(h->BoundBox, gp.BoundBox);
            h->BoundBox = u;
            h->MinId = std::min(h->MinId, gp.MinId);
            h->MaxId = std::max(h->MaxId, gp.MaxId);
            h->TotalCount += gp.TotalCount;
        }
    }
    if (items[size_t(groups)].Choice == 1)
        New->InsertPointer(NewPtr);
    else
        InsertPointer(NewPtr);
    SplitPtr->BoundBox = New->BoundBox();
    SplitPtr->MinId = New->MinId();
    SplitPtr->MaxId = New->MaxId();
    SplitPtr->TotalCount = New->EntityCount();
}

}  // namespace tarvik
