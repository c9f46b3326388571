// Bulk append: records are written into fresh leaves in input order, each leaf linked after the
// last leaf of the tree. A leaf is linked into its branch as soon as it holds its first record
// and every later record carries the leaf's rectangle, id range and count up to the root, so the
// tree is complete after every call (a close notification in between loses nothing).
#include "storage/RTree.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "storage/PageFile.h"
#include "storage/RTreeNode.h"

#include <algorithm>

namespace tarvik {

using namespace rtree;

TRNode* TRNode::AddBatchPointer(TRSplitPointer& Ptr) {
    SetReadOnly(false);
    int32_t groups = Count();
    TRPointer* ps = Pointers();
    if (groups > 0 && ps[groups - 1].Page < cGroupSize) {
        AddPointer1(groups - 1, Ptr);
        PropagateUp();
        return this;
    }
    if (groups == 0) {
        InsertPointer(Ptr);  // the first group of an empty page
        PropagateUp();
        return this;
    }
    if (groups < cGroups) {
        BranchHeader()->Count -= 1;
        AddPointer1(groups, Ptr);
        PropagateUp();
        return this;
    }
    // A full page: the pointer starts a sibling branch page beside this one.
    TPageFile* pf = PageFile();
    if (!FParent) FRTree->NewRootAbove(this);
    auto* sibling = new TRNode(FRTree, pf->CreatePage(1), false, FParent);
    sibling->InsertPointer(Ptr);
    TRSplitPointer sp = sibling->AsPointer();
    FParent->AddBatchPointer(sp);
    return sibling;
}

void TRNode::PropagateUp() {
    for (TRNode* child = this; child->FParent; child = child->FParent) {
        TRNode* parent = child->FParent;
        parent->SetReadOnly(false);
        TRPointer* ps = parent->Pointers();
        int32_t groups = parent->Count();
        int32_t found = -1, group = -1;
        // Appends happen at the end: search from the last child backwards.
        for (int32_t g = groups - 1; g >= 0 && found < 0; --g)
            for (int32_t j = ps[g].Page - 1; j >= 0; --j) {
                int32_t slot = SlotOf(g, j);
                int32_t p = ps[slot].Page;
                if ((p < 0 ? -p : p) == child->FPage) {
                    found = slot;
                    group = g;
                    break;
                }
            }
        TARVIK_ASSERT(found >= 0, cRTreeModule, "Appended node not found in its parent");
        TRPointer& slot = ps[found];
        TI64Rect r = child->BoundBox();
        int32_t delta = child->EntityCount() - slot.TotalCount;
        slot.BoundBox = r;
        slot.MinId = child->MinId();
        slot.MaxId = child->MaxId();
        slot.TotalCount += delta;
        Widen(ps[group].BoundBox, r);
        ps[group].MinId = std::min(ps[group].MinId, slot.MinId);
        ps[group].MaxId = std::max(ps[group].MaxId, slot.MaxId);
        ps[group].TotalCount += delta;
        TRBranchHeader* h = parent->BranchHeader();
        Widen(h->BoundBox, r);
        h->MinId = std::min(h->MinId, slot.MinId);
        h->MaxId = std::max(h->MaxId, slot.MaxId);
        h->TotalCount += delta;
    }
}

void TRTree::BatchInsert(TREntity& Entity) {
    if (Entity.CoordCount == 0) return;
    BeginWrite();
    struct TEnd {
        TRTree* T;
        ~TEnd() { T->EndWrite(); }
    } end{this};
    if (!LastBatchBranch && !LastBatchLeaf) {
        TRNode* root = GetRootNodeRO(false);
        if (root->IsLeaf() && (root->Count() == 0 || FBatchResumesLeaf)) {
            // An empty tree's first leaf is its root, as an insert makes it: a class whose
            // records fit one leaf takes one page. The branch comes above it with the second.
            LastBatchLeaf = root;
        } else {
            // A leaf root gets a branch above it first, so appended leaves have a parent.
            if (root->IsLeaf()) root = NewRootAbove(root);
            TRNode* last = root->FindLastNode();
            LastBatchBranch = last && last->Parent() ? last->Parent() : root;
            if (FBatchResumesLeaf && last && last->IsLeaf() && last->Parent()) {
                last->SetReadOnly(false);
                LastBatchLeaf = last;
            }
        }
        FBatchResumesLeaf = false;
    }
    Entity.PrepareInsert();
    if (LastBatchLeaf) {
        Entity.SetRNode(LastBatchLeaf);
        Entity.HeaderChanged();
        Entity.CalcSizes(LastBatchLeaf);
        if (LastBatchLeaf->Size() + Entity.FeatureSize + 4 > cLeafCapacity) {
            // A full root leaf: the leaves that follow are appended beside it, below a branch.
            if (!LastBatchBranch) LastBatchBranch = NewRootAbove(LastBatchLeaf);
            LastBatchLeaf = nullptr;
        }
    }
    if (!LastBatchLeaf) {
        int32_t page = FPageFile->CreatePage(1);
        auto* leaf = new TRNode(this, page, false, LastBatchBranch);
        TScopeGuard discard([leaf] { delete leaf; });
        Entity.SetRNode(leaf);
        Entity.HeaderChanged();
        Entity.CalcSizes(leaf);
        Entity.CopyTo(leaf);
        discard.Dismiss();
        TRSplitPointer ptr = leaf->AsPointer();
        LastBatchBranch = LastBatchBranch->AddBatchPointer(ptr);
        LastBatchLeaf = leaf;
    } else {
        Entity.CopyTo(LastBatchLeaf);
        LastBatchLeaf->PropagateUp();
    }
    // The run resumes from the tree, in the same leaf: the tree and the file come out as
    // without the write.
    if (FPageFile->NewPageUsage >= BatchFlushBytes) {
        FBatchResumesLeaf = true;
        FPageFile->FlushNew(true);
    }
}

void TRTree::BatchComplete() {
    LastBatchLeaf = LastBatchBranch = nullptr;
    FBatchResumesLeaf = false;
    if (FPageFile->State() == pfsUpdating && FPageFile->NewPageCount() > 999) FPageFile->FlushNew(true);
}

}  // namespace tarvik
