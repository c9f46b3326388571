// The pages of the R-tree and TRNode, the handle of one node page.
//
// Every node is one page of a page file. A leaf holds packed, variable-length entity records
// (TREntity); a branch page is a two-level structure of up to 32 groups ("level-0 pointers") of
// up to 35 children each, so one page addresses 1120 children while a search tests at most
// 32 + 35 rectangles per group it enters.
//
// All coordinates are signed 64-bit grid units; rectangles are closed and compared as signed
// values. Areas and enlargements are formed in 128-bit integers, so no grid coordinate can make
// them overflow.
//
// Handles point into the page file's mapping: they die with it. The tree listens to the page
// file's close notification and frees every handle then.
#pragma once

#include "geometry/CompGeom.h"
#include "platform/rtl/Delegate.h"
#include "storage/RTreeEntity.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TRTree;

namespace rtree {
constexpr int32_t cLeafHeaderSize = 80;
// Bytes of a leaf that inserts and splits fill at most.
constexpr int32_t cLeafCapacity = 65424;
constexpr int32_t cGroups = 32;
constexpr int32_t cGroupSize = 35;
constexpr int32_t cSlots = cGroups + cGroups * cGroupSize;  // 1152
// Deeper than any tree a file can hold (each level at least doubles the pages below it): a walk
// that goes deeper follows a cycle of damaged pages.
constexpr int32_t cMaxDepth = 64;

// The slot of child J of group G on a branch page.
inline int32_t SlotOf(int32_t G, int32_t J) { return cGroups + cGroupSize * G + J; }

// The one set of rectangle rules of the index. Geometry's rectangle routines work on device
// and map rectangles; these are the closed, signed 64-bit grid rectangles of the pages.
using TArea = __int128;

// Two closed rectangles meet when they share at least a border point.
inline bool Meets(const TI64Rect& A, const TI64Rect& B) {
    return A.Left <= B.Right && A.Top <= B.Bottom && A.Right >= B.Left && A.Bottom >= B.Top;
}

inline TI64Rect Union(const TI64Rect& A, const TI64Rect& B) {
    return TI64Rect(A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top,
                    A.Right > B.Right ? A.Right : B.Right, A.Bottom > B.Bottom ? A.Bottom : B.Bottom);
}

inline void Widen(TI64Rect& R, const TI64Rect& By) { R = Union(R, By); }

inline TArea Area(const TI64Rect& R) {
    return (TArea(R.Right) - R.Left) * (TArea(R.Bottom) - R.Top);
}
}  // namespace rtree

#pragma pack(push, 4)
struct TRPointer {
    TI64Rect BoundBox;
    int64_t MinId;
    int64_t MaxId;
    // Level 0: children in the group. Level 1: the child's page, negated for a branch.
    int32_t Page;
    int32_t TotalCount;
};

struct TRBranchHeader {
    TI64Rect BoundBox;
    int64_t MinId;
    int64_t MaxId;
    int32_t Count;  // minus the number of groups
    int32_t TotalCount;
};

struct TRLeafHeader {
    TI64Rect BoundBox;
    int64_t MinId;
    int64_t MaxId;
    int32_t Count;
    int32_t Size;
    int64_t AnchorX;
    int64_t AnchorY;
    int64_t AnchorZ;
};
#pragma pack(pop)
static_assert(sizeof(TRPointer) == 56 && sizeof(TRBranchHeader) == 56 &&
                  sizeof(TRLeafHeader) == 80,
              "R-tree page layout");

// A pointer on its way to a parent, with the handle of the node it designates (when one
// exists), which the parent caches for the new slot.
struct TRSplitPointer : TRPointer {
    TRNode* SplitNode = nullptr;
};

// Node pages mapped by handles in this process so far: the work of walks over index files,
// which a damaged file must not multiply.
uint64_t NodePagesRead();

using TRSearchProc = TMethod<void(TRNode* Node, bool& Stop, void* Data)>;
using TRLeafHitProc = TMethod<void(TRNode* Node, bool DescendAll, bool& Stop, void* Data)>;
using TRBranchTestProc = TMethod<void(int32_t Idx, const TRPointer& Ptr, bool& Descend,
                                      bool& DescendAll, bool& Stop, int32_t Depth, void* Data)>;
using TRBranchCompleteProc = TMethod<void(TRNode* Node, bool& Stop, int32_t Depth, void* Data)>;
using TRBoundsProc = TMethod<void(const TI64Rect& Bounds, int32_t Depth, bool& Stop, void* Data)>;

namespace rtree {
struct TSplitCost;
using TCostVector = std::vector<TSplitCost>;
}  // namespace rtree

class TRNode {
public:
    TRNode(TRTree* RTree, int32_t APage, bool AReadOnly, TRNode* Parent);
    static std::unique_ptr<TRNode> CreateTemporary(TRTree* RTree, int32_t Size);
    ~TRNode();
    TRNode(const TRNode&) = delete;
    TRNode& operator=(const TRNode&) = delete;

    void FreeBranches();
    void SetReadOnly(bool Value);
    TRNode* GetBranchNode(int32_t Index, bool AReadOnly);
    std::unique_ptr<TRNode> CreateBranchNode(int32_t Index, bool AReadOnly);

    int32_t Page() const { return FPage; }
    bool ReadOnly() const { return FReadOnly; }
    TRNode* Parent() const { return FParent; }
    TRTree* Tree() const { return FRTree; }
    uint8_t* Memory() const { return FMemory; }
    TRPointer* Pointers() const { return reinterpret_cast<TRPointer*>(FMemory + 56); }
    TRBranchHeader* BranchHeader() const { return reinterpret_cast<TRBranchHeader*>(FMemory); }
    TRLeafHeader* LeafHeader() const { return reinterpret_cast<TRLeafHeader*>(FMemory); }
    int32_t Count() const;
    int32_t EntityCount() const;
    int32_t Size() const;
    void SetSize(int32_t Value);
    TI64Rect BoundBox() const;
    int64_t MinId() const { return FMemory ? LeafHeader()->MinId : 0; }
    int64_t MaxId() const { return FMemory ? LeafHeader()->MaxId : 0; }
    int64_t AnchorX() const { return LeafHeader()->AnchorX; }
    int64_t AnchorY() const { return LeafHeader()->AnchorY; }
    int64_t AnchorZ() const { return LeafHeader()->AnchorZ; }
    void SetAnchorX(int64_t V) { LeafHeader()->AnchorX = V; }
    void SetAnchorY(int64_t V) { LeafHeader()->AnchorY = V; }
    bool IsLeaf() const { return FMemory && LeafHeader()->Count >= 0; }
    TPageFile* PageFile() const;

    // The pointer a parent holds to this node: its rectangle, id range and entity count, its
    // page (negated for a branch) and this handle.
    TRSplitPointer AsPointer();
    // Copies this node's rectangle, id range and entity count into Ptr.
    void DescribeTo(TRPointer& Ptr) const;

    // Leaf records (one shared cursor).
    TREntity* FirstEntity();
    TREntity* NextEntity();
    TREntity* GetEntity(int32_t Index);
    TREntity* GetEntity();
    TREntity* EntityAt(int32_t Offset);
    TREntity* AddEntity(TREntity* AEntity);
    void RemoveEntity(int32_t Index);
    TREntity* CursorRef() const { return FEntity; }
    void ForgetCursor() { FEntity = nullptr; }

    // Branch pointer slots.
    void AddPointer1(int32_t P0, const TRSplitPointer& Ptr);
    void RemovePointer1(int32_t P0, int32_t Index);
    void RemovePointer0(int32_t Index);
    void CopyBranch(TRNode* Source, int32_t Branch);
    void RemoveBranch(int32_t Index);
    void InsertPointer(TRSplitPointer& Ptr, std::unique_ptr<TRSplitPointer>& SplitPtr);
    void InsertPointer(TRSplitPointer& Ptr, int32_t Branch, std::unique_ptr<TRSplitPointer>& SplitPtr);
    void InsertPointer(TRSplitPointer& Ptr);

    // Search and iteration.
    void BranchSearch(const TI64Rect& Bounds, const TRSearchProc& Proc, bool& Stop, void* Data);
    void BranchIterate(const TRSearchProc& Proc, bool& Stop, void* Data);
    void BranchIterate(const TRBranchTestProc& BranchTestProc,
                       const TRBranchCompleteProc& BranchCompleteProc,
                       const TRLeafHitProc& LeafHitProc, bool DescendAll, bool& Stop,
                       int32_t Depth, void* Data);
    void BoundsIterate(const TRBoundsProc& Proc, int32_t Depth, bool& Stop, void* Data);
    void BoundsIterateDF(const TI64Rect& SearchRect, const TRBoundsProc& Proc, int32_t Depth,
                         bool& Stop, void* Data);
    TRNode* FindLastNode();

    // Lookup by id.
    bool Contains(int64_t Id);
    bool Contains(int64_t Id, const TI64Rect& BoundBox);
    TREntity* FindEntity(int64_t Id);

    void BranchTest();

    // Deletion.
    bool LeafDelete(int64_t Id);
    bool BranchDelete(int64_t Id);
    bool BranchDelete(int64_t Id, const TI64Rect& BoundBox);
    bool BranchDelete(int64_t Id, int64_t X, int64_t Y, int64_t Z);
    void Empty();

    // Insertion and splits (RTreeInsert.cpp). An insert that splits a node hands the new
    // sibling up through SplitPtr; the caller adds it to its own node.
    int32_t PickBranch(const TI64Rect& Rect, int32_t Start, int32_t ACount) const;
    int32_t PickBranch(const TI64Rect& Rect, int32_t& L0) const;
    int32_t LeafInsert(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    int32_t BranchInsert(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    // The leaf split of the inserts: records sorted along the longer axis, dealt by bytes.
    int32_t SplitLeaf2(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    // The linear leaf split, with the same contract: two far-apart seeds, the other records to
    // the side they enlarge least, within a byte budget per side.
    int32_t SplitLeaf(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    void SplitBranch1(int32_t P0, TRSplitPointer& NewPtr, std::unique_ptr<TRSplitPointer>& SplitPtr);
    void SplitBranch0(TRSplitPointer& NewPtr, std::unique_ptr<TRSplitPointer>& SplitPtr);

    // Prebuilt-node insert: Batch (a pointer to a node built elsewhere, with its handle) joins
    // the lowest branch level below this node along the path of least enlargement, next to
    // nodes of its own kind. Returns 0; a split of this node comes back through SplitPtr.
    int32_t BranchInsertBatch(TRSplitPointer& Batch, std::unique_ptr<TRSplitPointer>& SplitPtr);
    // The slot of the branch child to descend into, or -1 when Batch belongs in group L0 here.
    int32_t PickBranchInsertBatch(const TI64Rect& Rect, int32_t& L0) const;
    // As PickBranch, but only branch children may win after the first candidate; -1 when the
    // best is not a branch child.
    int32_t PickBranchBatch(const TI64Rect& Rect, int32_t Start, int32_t ACount) const;

    // Bulk append (RTreeBatch.cpp): adds Ptr after the last child of this branch (a new group,
    // or a sibling branch page when this page is full) and returns the branch that received it.
    TRNode* AddBatchPointer(TRSplitPointer& Ptr);
    // Carries this node's rectangle, id range and entity count into its pointer in the parent,
    // and so on up to the root.
    void PropagateUp();

    // The mapping this handle's memory belongs to; a walk stops when it has changed.
    uint64_t MapGeneration() const { return FMapGeneration; }

private:
    TRNode() = default;
    template <typename Enter>
    bool BranchDeleteT(int64_t Id, const Enter& enter, int kind, const TI64Rect& Box, int64_t X,
                       int64_t Y, int64_t Z);
    bool ChildDelete(TRNode* Child, int kind, int64_t Id, const TI64Rect& Box, int64_t X,
                     int64_t Y, int64_t Z);
    void RecomputeGroup(int32_t G, bool Rect, bool Ids);
    void RecomputeHeader(bool Rect, bool Ids);
    // After an insert below slot Slot of group L0: the slot, the group and the header take the
    // child's rectangle, id range and count, and a split of the child joins group L0.
    void ChildInserted(int32_t Slot, int32_t L0, const TRPointer& Saved, TRNode* Child,
                       std::unique_ptr<TRSplitPointer>& ChildSplit,
                       std::unique_ptr<TRSplitPointer>& SplitPtr);
    // A new empty sibling page with this node's parent, and the pointer that will carry it up.
    std::unique_ptr<TRSplitPointer> NewSibling(bool Branch);
    // Both leaf splits: decide with the axis or the linear rule, then carry the decision out.
    int32_t SplitLeafBy(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr, bool Linear);
    // The cost vector of a leaf split: the leaf's records in order, then Entity.
    rtree::TCostVector LeafSplitCosts(TREntity& Entity);
    // Copies the records of a decided leaf split into Stay (the page's new contents) or New,
    // in the order of Items; returns the page that received Entity. With Spill a side that is
    // full passes a record on to the other side.
    int32_t DealRecords(TREntity& Entity, const rtree::TCostVector& Items, TRNode* Stay,
                        TRNode* New, bool Spill);
    void CompleteOffsets();
    void EnsureCursor();
    void CheckPage() const;

    TRTree* FRTree = nullptr;
    TRNode* FParent = nullptr;
    uint8_t* FMemory = nullptr;
    std::unique_ptr<uint8_t[]> FTempMem;
    int32_t FTempSize = 0;
    bool FReadOnly = true;
    int32_t FPage = 0;
    int32_t FOffsetCount = 0;
    std::vector<int32_t> FOffsets;
    // Index of the record the shared cursor stands on during a walk.
    int32_t FWalkIndex = 0;
    std::vector<TRNode*> FBranchNodes;
    TREntity* FEntity = nullptr;
    uint64_t FMapGeneration = 0;
    // Levels above this handle (0 for a handle without parent).
    int32_t FDepth = 0;
};

}  // namespace tarvik
