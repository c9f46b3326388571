// The paged R-tree of map entities. Every node is one page of a page file; a tree's root page
// is registered in one root slot, so one page file holds many trees (one per feature class or
// thematic query). Leaves hold packed, variable-length entity records (TREntity); a branch page
// is a two-level structure of up to 32 groups ("level-0 pointers") of up to 35 children each.
//
// All coordinates are signed 64-bit grid units (a map coordinate divided by the index accuracy,
// rounded); rectangles are closed and compared as signed values. Products of coordinate
// differences (areas, crossing tests, projections onto segments) are formed in 128-bit integers
// or in floating point, so no grid coordinate can make them overflow.
//
// Handles (TRNode) point into the page file's mapping: they die with it. The tree listens to the
// page file's close notification and frees every handle then.
#pragma once

#include "core/SizeEncAccess.h"
#include "geometry/CompGeom.h"
#include "geometry/WKB.h"
#include "platform/rtl/Delegate.h"
#include "storage/PageFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TRNode;
class TRTree;

namespace rtree3 {
constexpr const char* cRTreeModule = "RTree";
// One coordinate of a decoded entity: the grid difference from the previous coordinate (the
// first one from the minimum corner) and its flag byte (bit 0 ends a part or ring).
struct TDelta {
    Byte Flags = 0;
    int64_t dX = 0;
    int64_t dY = 0;
    int64_t dZ = 0;
};

constexpr int32_t cNodeSize = 65536;
constexpr int32_t cLeafHeaderSize = 80;
// Bytes of a leaf that inserts and splits fill at most.
constexpr int32_t cLeafCapacity = 65424;
constexpr int32_t cGroups = 32;
constexpr int32_t cGroupSize = 35;
constexpr int32_t cSlots = cGroups + cGroups * cGroupSize;  // 1152
// A record whose encoding passes this many bytes keeps its data part in an overflow page run.
constexpr int32_t cMaxInlineRecord = 32708;
constexpr uint32_t cOverflowMagic = 0x49249249;
// The longest label a record can hold (two length bytes of 14 bits, minus one).
constexpr size_t cMaxLabelLength = 16382;
}  // namespace rtree3

using TDeltaArray = std::vector<rtree3::TDelta>;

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

struct TRSplitPointer : TRPointer {
    TRNode* SplitNode = nullptr;
};

// The search record of the nearest-entity search, carried across the trees of several feature
// classes; each hit narrows Radius for the next.
struct TRTreeOptSearch {
    int64_t X = 0, Y = 0, Z = 0;
    int64_t XBuf = 0, YBuf = 0, ZBuf = 0;
    int64_t Radius = 0;
    int64_t ZeroDistance = 0;
    int32_t SearchFCId = 0;
    int64_t FoundId = 0;
    int64_t FoundX = 0, FoundY = 0, FoundZ = 0;
    int32_t FoundFCId = 0;
    int32_t FoundIndex = 0;
    double Distance = 0;
    double Extent = 0;
};

using TRSearchProc = TMethod<void(TRNode* Node, bool& Stop, void* Data)>;
using TRLeafHitProc = TMethod<void(TRNode* Node, bool DescendAll, bool& Stop, void* Data)>;
using TRBranchTestProc = TMethod<void(int32_t Idx, const TRPointer& Ptr, bool& Descend,
                                      bool& DescendAll, bool& Stop, int32_t Depth, void* Data)>;
using TRBranchCompleteProc = TMethod<void(TRNode* Node, bool& Stop, int32_t Depth, void* Data)>;
using TRBoundsProc = TMethod<void(const TI64Rect& Bounds, int32_t Depth, bool& Stop, void* Data)>;

// --- entity record -------------------------------------------------------------------------

class TREntityBase : public TSizeEncAccess {
public:
    TREntityBase() = default;
    TREntityBase(void* Memory, int32_t Size, int32_t Capacity)
        : TSizeEncAccess(Memory, Size, Capacity) {}

    virtual void CopyTo(TRNode* ToNode) = 0;
    virtual int32_t GetTotalSize(int64_t AnchorX, int64_t AnchorY, int64_t AnchorZ) = 0;
    virtual void Delete() = 0;

    TRNode* RNode() const { return FRNode; }
    void SetRNode(TRNode* Node) { FRNode = Node; }

    int32_t FeatureSize = 0;
    int32_t HeaderSize = 0;

protected:
    TRNode* FRNode = nullptr;
};

class TREntity : public TREntityBase {
public:
    // A free-standing entity that owns its memory: used to build new records.
    TREntity() = default;
    // The cursor of a leaf.
    explicit TREntity(TRNode* ANode);
    ~TREntity() override;

    // Header flags.
    bool IsLocked() const { return (HeaderFlags & 0x80) != 0; }
    void SetIsLocked(bool V) { SetHeaderBit(0x80, V); }
    bool IsPart() const { return (HeaderFlags & 0x40) != 0; }
    bool HasData() const { return (HeaderFlags & 0x20) != 0; }
    bool HasZ() const { return (HeaderFlags & 0x10) != 0; }
    bool HasMaxZ() const { return (HeaderFlags & 0x08) != 0; }
    bool Is3D() const { return HasZ() && HasMaxZ(); }
    void SetIs3D(bool V) { SetHeaderBit(0x18, V); }
    bool Is2_5D() const { return HasZ() && !HasMaxZ(); }
    void SetIs2_5D(bool V);
    int32_t FeatureType() const { return HeaderFlags & 7; }
    void SetFeatureType(int32_t V);

    // Data flags; each setter keeps HasData in step.
    bool HasOrientation() const { return (DataFlags & 0x80) != 0; }
    bool HasAlignment() const { return (DataFlags & 0x40) != 0; }
    bool HasDimension() const { return (DataFlags & 0x20) != 0; }
    bool HasMaxDimension() const { return (DataFlags & 0x10) != 0; }
    bool HasLabel() const { return (DataFlags & 0x08) != 0; }
    bool HasCoordData() const { return (DataFlags & 0x04) != 0; }
    void SetHasOrientation(bool V) { SetDataBit(0x80, V); }
    void SetHasAlignment(bool V) { SetDataBit(0x40, V); }
    void SetHasDimension(bool V) { SetDataBit(0x20, V); }
    void SetHasMaxDimension(bool V) { SetDataBit(0x10, V); }
    void SetHasLabel(bool V) { SetDataBit(0x08, V); }
    void SetHasCoordData(bool V) { SetDataBit(0x04, V); }

    int32_t Orientation() const { return FOrientation; }
    void SetOrientation(int32_t V);
    const std::string& LabelStr() const { return FLabelStr; }
    // A label longer than a record can hold is cut to cMaxLabelLength UTF-16 code units.
    void SetLabelStr(const std::string& V);
    int32_t HAlign() const { return Alignment >> 4; }
    int32_t VAlign() const { return Alignment & 15; }

    // Cursor over a leaf.
    void Bind(TRNode* ANode);
    void Seek(int32_t Offset);
    void Next();
    void ReadId();
    void ReadBounds();
    void ReadData();
    int32_t StartPos() const { return FStartPos; }
    int32_t RecordLength() const { return FNextPos - FStartPos; }

    // Building.
    void New();
    void Changed() { FTempSaved = false; FDataSaved = false; }
    // The header must be encoded again (other anchors); the data part stays as encoded.
    void HeaderChanged() { FTempSaved = false; }
    // Before each insert: a data part kept in an overflow run belongs to one record, so an
    // entity inserted again gets a run of its own.
    void PrepareInsert() {
        FTempSaved = false;
        if (FDataIsPart) FDataSaved = false;
    }
    void AddCoordinate(int64_t X, int64_t Y, Byte Flags, int64_t Z = 0, int64_t D = 0);
    void SetCoordinate(int32_t Index, int64_t X, int64_t Y, int64_t Z = 0, int64_t D = 0);
    void DeleteCoordinate(int32_t Index);
    void FromWKB(const TWKBFeature& WKB, double Accuracy);
    void CalcSizes(TRNode* ANode);
    void SaveTemp(TRNode* Node, bool WithData);

    void CopyTo(TRNode* ToNode) override;
    int32_t GetTotalSize(int64_t AnchorX, int64_t AnchorY, int64_t AnchorZ) override;
    void Delete() override;
    void Detach();

    TI64Point3 FirstCoordinate() const;
    TI64Point3 LastCoordinate();
    TI64Point3 GetCoordinate(int32_t Index) const;
    TI64Rect BoundBox() const { return TI64Rect(BoundBox3D.X0, BoundBox3D.Y0, BoundBox3D.X1, BoundBox3D.Y1); }
    TI64Rect GetBoundBox() const { return BoundBox(); }
    void ToWKB(TWKBFeature& WKB, double Accuracy);

    bool Within(const TI64Rect& Box) const;
    bool Encloses(int64_t X, int64_t Y);
    bool Touches(int64_t X, int64_t Y, int64_t XBuf, int64_t YBuf);
    bool Touches(int64_t X, int64_t Y, int64_t XBuf, int64_t YBuf, int64_t Rad, int64_t& TouchX,
                 int64_t& TouchY, double& TouchDist, int32_t& TouchIdx);
    bool Touches(int64_t X, int64_t Y, TRTreeOptSearch& Point, TRTreeOptSearch& Line, bool Snap,
                 int32_t FCId);
    // Closest approach in three dimensions between the entity's edges and a segment, with a
    // tolerance running from W0 at the segment's origin to W1 at its destination.
    bool Touches(const TI64Line3& Line, double W0, double W1, TI64Point3& NearPoint,
                 int32_t& PointIndex, double& Dist);

    int32_t FOrientation = 0;
    std::string FLabelStr;
    Byte HeaderFlags = 0;
    int64_t Id = 0;
    TI64Box BoundBox3D;
    int64_t TagX = 0, TagY = 0, TagZ = 0;
    int64_t MinD = 0, MaxD = 0;
    Byte DataFlags = 0;
    Byte Alignment = 0;
    int32_t CoordCount = 0;
    TDeltaArray Deltas;
    bool Cloned = false;
    int64_t LastX = 0, LastY = 0, LastZ = 0;
    bool HasLast = false;

private:
    void SetHeaderBit(Byte Bit, bool V);
    void SetDataBit(Byte Bit, bool V);
    void UpdateHasData();
    void DecodeData(TSizeEncAccess& Src);
    void EncodeData(TRNode* Node);
    TPageFile* PageFileOf(TRNode* Node) const;
    bool NeedData();

    int32_t FStartPos = 0, FDataPos = 0, FNextPos = 0;
    std::unique_ptr<TSizeEncAccess> FTempData;
    // The encoded data part (inline bytes, or the page number of its overflow run).
    std::vector<uint8_t> FDataBytes;
    bool FDataIsPart = false;
    bool FDataSaved = false;
    std::vector<uint8_t> FSavedData;
    bool FReadId = false, FReadBounds = false, FReadData = false;
    bool FTempSaved = false;
};

// --- nodes ---------------------------------------------------------------------------------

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

    // Insertion and splits.
    int32_t PickBranch(const TI64Rect& Rect, int32_t Start, int32_t ACount) const;
    int32_t PickBranch(const TI64Rect& Rect, int32_t& L0) const;
    int32_t LeafInsert(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    int32_t BranchInsert(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    int32_t SplitLeaf2(TREntity& Entity, std::unique_ptr<TRSplitPointer>& SplitPtr);
    void SplitBranch1(int32_t P0, TRSplitPointer& NewPtr, std::unique_ptr<TRSplitPointer>& SplitPtr);
    void SplitBranch0(TRSplitPointer& NewPtr, std::unique_ptr<TRSplitPointer>& SplitPtr);

    // Bulk append: adds Ptr after the last child of this branch (a new group, or a sibling
    // branch page when this page is full) and returns the branch that received it.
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
    void CompleteOffsets();
    void EnsureCursor();
    void CheckPage() const;

    TRTree* FRTree = nullptr;
    TRNode* FParent = nullptr;
    uint8_t* FMemory = nullptr;
    std::unique_ptr<uint8_t[]> FTempMem;
    bool FReadOnly = true;
    int32_t FPage = 0;
    int32_t FOffsetCount = 0;
    std::vector<int32_t> FOffsets;
    // Index of the record the shared cursor stands on during a walk.
    int32_t FWalkIndex = 0;
    std::vector<TRNode*> FBranchNodes;
    TREntity* FEntity = nullptr;
    uint64_t FMapGeneration = 0;
};

// --- tree ----------------------------------------------------------------------------------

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
    // A new root above the current one (bulk append of a full root page).
    void SetNewRoot(TRNode* NewRoot, int32_t Page);
    int32_t Replace(TREntity& Entity);
    bool Delete(int64_t Id);
    bool Delete(int64_t Id, const TI64Rect& BoundBox);
    bool Delete(int64_t Id, int64_t X, int64_t Y, int64_t Z);
    bool Delete(TREntity& Entity);

    void Search(const TI64Rect& Rect, const TRSearchProc& Proc, void* Data);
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

private:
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
    int32_t FWriteCount = 0;
    int32_t FReadCount = 0;
};

}  // namespace tarvik
