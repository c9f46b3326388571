// The paged R-tree of map entities: TRTree, the spatial index of one feature class or thematic
// query. Its root page is registered in one root slot of a page file, so one page file holds
// many trees. The nodes are TRNode (RTreeNode.h), the leaf records TREntity (RTreeEntity.h).
//
// The tree never commits: its owner ends the page file's update. Handles point into the page
// file's mapping; the tree listens to the close notification and frees every handle then.
#pragma once

#include "geometry/CompGeom.h"
#include "storage/PackedRTree.h"
#include "storage/PageFile.h"
#include "storage/RTreeEntity.h"
#include "storage/RTreeNode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace tarvik {

class TRTree {
public:
    TRTree(TPageFile* APageFile, int32_t ARootSlot);
    ~TRTree();
    TRTree(const TRTree&) = delete;
    TRTree& operator=(const TRTree&) = delete;

    TPageFile* PageFile() const { return FPageFile; }
    int32_t RootSlot() const { return FRootSlot; }
    void FreeNodes();
    void PageFileClose(TPageFile* APageFile);
    void PageFileChanged(TPageFile* APageFile);

    void BeginRead();
    void EndRead() { --FReadCount; }
    // A walker (a search, a map drawing the tree's entities) holds the tree while it walks it:
    // a walk that lets messages through may see the tree's owner let go of it meanwhile (a
    // thematic query regenerated or deleted by the user), and the tree then goes when its last
    // walker is done instead of under the walker's feet.
    void Hold() { ++FHolds; }
    void Unhold() {
        if (--FHolds == 0 && FFreed) delete this;
    }
    // How the owner lets go of its tree: at once, or when the last walker is done.
    static void Free(std::unique_ptr<TRTree> Tree);
    void BeginWrite();
    void EndWrite() { --FWriteCount; }

    int32_t RootPage();
    TRNode* RootNode() { return GetRootNodeRO(true); }
    TRNode* GetRootNodeRO(bool ReadOnly);
    std::unique_ptr<TRNode> GetNode(int32_t Page);
    int32_t EntityCount();
    int32_t GetEntityCount() { return EntityCount(); }
    TI64Rect GetBoundBox();
    bool IsEmpty() { return RootPage() == 0; }

    int32_t Insert(TREntity& Entity);
    // Bulk append: records go into fresh leaves in input order, each leaf after the last one of
    // the tree; BatchComplete ends the run. Rectangles, id ranges and counts are kept as plain
    // inserts keep them, so every search and lookup sees the appended records at once.
    void BatchInsert(TREntity& Entity);
    void BatchComplete();
    // A bulk run writes its new pages to the file whenever they take this much memory, so that
    // the memory of the pages written serves the pages that follow; the run then goes on in the
    // same leaf, and the file comes out byte for byte as without the writes.
    int64_t BatchFlushBytes = int64_t(1) << 20;
    // Grows the tree by one level: a new root page, registered in the root slot, whose first
    // child is OldRoot (the current root). Returns the new root's handle.
    TRNode* NewRootAbove(TRNode* OldRoot);
    int32_t Replace(TREntity& Entity);
    bool Delete(int64_t Id);
    bool Delete(int64_t Id, const TI64Rect& BoundBox);
    bool Delete(int64_t Id, int64_t X, int64_t Y, int64_t Z);
    bool Delete(TREntity& Entity);

    void Search(const TI64Rect& Rect, const TRSearchProc& Proc, void* Data);
    // Every record whose bounds meet Rect (edges included), its id and bounds read; the visit
    // sets Stop to end the search. A leaf holds thousands of records: the bounds of the leaves
    // searched are kept (in a compact copy, until the tree or its file changes), so a small
    // rectangle, a snap or a click, decodes only the records it meets.
    using TEntityVisit = std::function<void(TREntity& Entity, bool& Stop)>;
    void SearchEntities(const TI64Rect& Rect, const TEntityVisit& Visit);
    // Every record's id and bounds packed into a tree in memory, for a run of Searches small
    // searches that writes nothing (a selection by location searches around every selected
    // entity). Made from the leaves when the run pays for reading them all (a search for every
    // cPackedRecordsPerSearch records), then kept as the leaf bounds are, until the tree or its
    // file changes; a kept copy serves any run. Null while the tree is written, for a tree of
    // more than cMaxPackedRecords records, and when the copies of all trees would hold more
    // than cMaxPackedBytes.
    static constexpr int64_t cPackedRecordsPerSearch = 256;
    static constexpr int64_t cMaxPackedRecords = int64_t(2) << 20;
    static constexpr size_t cMaxPackedBytes = size_t(256) << 20;
    std::shared_ptr<const TPackedRTree> PackedRecords(int64_t Searches);
    // Forgets the kept leaf bounds and packed records; every write to a node calls it.
    void DropLeafDigests();
    // The records of one leaf that SearchEntities visits.
    void VisitLeafEntities(TRNode& Leaf, const TI64Rect& Rect, const TEntityVisit& Visit, bool& Stop);
    void Iterate(const TRSearchProc& Proc, void* Data);
    void Iterate(const TRBranchTestProc& BranchTestProc,
                 const TRBranchCompleteProc& BranchCompleteProc, const TRLeafHitProc& LeafHitProc,
                 void* Data);
    void BoundsIterate(const TRBoundsProc& Proc, void* Data);
    void BoundsIterateDF(const TRBoundsProc& Proc, const TI64Rect& SearchRect, void* Data);

    std::unique_ptr<TREntity> Locate(int64_t Id);
    bool Contains(int64_t Id);
    bool Contains(int64_t Id, const TI64Rect& BoundBox);

    void FindNearest(TRTreeOptSearch& SearchRec);
    int64_t FindNearest(int64_t X, int64_t Y, int64_t Z, double& R, int64_t& NearX,
                        int64_t& NearY, int64_t& NearZ);
    int64_t FindNearest(int64_t X, int64_t Y, int64_t Z);

    bool Empty();
    void CopyFrom(TRTree& RTree);
    void RemoveMatching(TRTree& RTree);
    void Test();

    // The memory of the node a leaf split builds its staying half in, kept for the next split:
    // fresh memory costs a page fault per page on first touch, and an import splits hundreds
    // of leaves.
    std::unique_ptr<uint8_t[]> SpareNodeMemory;

private:
    // The bounds of a leaf's records relative to the leaf's corner, rounded outwards to floats
    // (four a record), ordered by their left edge so that a search reads only the slice of
    // records whose left edge can meet its rectangle; each with where the record starts and its
    // place in the leaf, so that the records found are visited in the leaf's own order.
    struct TLeafDigest {
        int64_t BaseX = 0, BaseY = 0;
        // The widest record's width: a record meeting a rectangle starts at most this far left
        // of it.
        double MaxWidth = 0;
        std::vector<float> Boxes;
        std::vector<int32_t> Offsets;
        std::vector<int32_t> Places;
        // The left edge of every cLeftSampleStep-th record: the search for the slice's start
        // looks here first, in a few cache lines, and then among that many records only.
        static constexpr size_t cLeftSampleStep = 16;
        std::vector<float> LeftSamples;
    };
    std::shared_ptr<const TLeafDigest> LeafDigest(TRNode& Leaf);
    // Drops the kept copies when the file was mapped again since they were made.
    void CheckKeptCopies();
    void NearestBranchTest(int32_t Idx, const TRPointer& Ptr, bool& Descend, bool& DescendAll,
                           bool& Stop, int32_t Depth, void* Data);
    void NearestLeafHit(TRNode* Node, bool DescendAll, bool& Stop, void* Data);
    void DropEmptyRoot();

    TPageFile* FPageFile;
    int32_t FRootSlot;
    int32_t FRootPage = 0;
    std::unique_ptr<TREntity> FEntity;
    TRNode* FRootNode = nullptr;
    TRNode* LastBatchLeaf = nullptr;
    TRNode* LastBatchBranch = nullptr;
    // The bulk run wrote its new pages out in the middle (which frees the cached nodes): the
    // run goes on in the tree's last leaf, as it would have without the write.
    bool FBatchResumesLeaf = false;
    int32_t FWriteCount = 0;
    int32_t FReadCount = 0;
    int32_t FHolds = 0;
    bool FFreed = false;
    std::unordered_map<int32_t, std::shared_ptr<const TLeafDigest>> FLeafDigests;
    size_t FLeafDigestRecords = 0;
    uint64_t FLeafDigestGeneration = 0;
    std::shared_ptr<const TPackedRTree> FPackedRecords;
};

// Holds Tree for a walk of several searches (see TRTree::Hold).
class TRTreeHold {
public:
    explicit TRTreeHold(TRTree& Tree) : FTree(Tree) { FTree.Hold(); }
    ~TRTreeHold() { FTree.Unhold(); }
    TRTreeHold(const TRTreeHold&) = delete;
    TRTreeHold& operator=(const TRTreeHold&) = delete;

private:
    TRTree& FTree;
};

}  // namespace tarvik
