// The grid index of the older store: a quadtree of square blocks, each keeping a stream of
// entity records clipped to its rectangle, so that drawing and hit tests read only the blocks
// that meet their area.
//
// Record (little-endian): FeatureId (int32), bounds (4 doubles), N (int32), N bytes (label
// and clipped coordinates, written by the entity's kind). Layout stream, depth first per
// block: storage handle (int32), rectangle (4 doubles) and, above map version 1.599, a byte
// saying whether four sub-blocks follow; at 1.599 or below a block has sub-blocks exactly when
// its handle is -2.
//
// Above 1.599 every block holds records and a full block sends further entities on to its
// quadrants; at 1.599 or below only leaves hold records and a leaf grown too large is split.
#pragma once

#include "geometry/CompGeom.h"
#include "platform/rtl/Classes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TStorage;
class TStorageStream;
class TMemoryUnit;
class TMemoryUnitStream;

// One entity as the grid sees it: its id, its bounds and the writer of its clipped record
// for a block's rectangle (which writes nothing when no part of the entity is inside).
struct TGridEntity {
    int32_t FeatureId = 0;
    TDRect Bounds;
    std::function<void(const TDRect& GridRect, TStream& Stream)> WriteRecord;
};

class TGridBlock;

// What the blocks of one tree share: the class's map version, block size limit and depth, the
// store of the record streams, and the way a split rebuilds an entity from its record.
struct TGridTree {
    double MapVersion = 5;
    int32_t MaxGridSize = 65536;
    int32_t GridDepth = 0;
    TStorage* Store = nullptr;
    // Asked for the store at each access when set (a class's store can be reopened or
    // replaced while its tree lives); null from it means the store is missing.
    std::function<TStorage*()> FindStore;
    // A temporary class whose temporary storage is missing: opening a stream raises.
    bool TemporaryStore = false;
    std::unique_ptr<TGridBlock> Root;
    // Rebuilds an entity from one record of a splitting block; without it the record's bytes
    // are copied unchanged into the quadrants it meets.
    std::function<TGridEntity(int32_t FeatureId, const TDRect& Bounds)> MakeEntity;
    // Signalled on the first change of a block.
    std::function<void()> OnChange;
    // Set while the index is built from scratch: blocks judge their size by the bytes they
    // were given (their estimate) instead of reloading record streams the memory manager has
    // discarded meanwhile.
    bool Building = false;

    bool RecordsInEveryBlock() const { return MapVersion > 1.599; }
    // The store of the record streams; EMapError "Could not create temporary storage" for a
    // temporary class without one, null for a tree without a store.
    TStorage* CurrentStore() const;
    // A new empty root (taking Bounds, squared, when it is not empty); with DeleteStorage every
    // record stream of the old tree is dropped from the store first.
    void Drop(bool DeleteStorage, const TDRect& Bounds);
    // The root of a new, empty tree.
    TGridBlock& CreateMain();
    // The root grown to the entity's bounds, then the entity inserted at the root.
    void AddEntity(const TGridEntity& Entity);
    // Bulk preparation: the root (made when missing) grown over Bounds and pre-split for Count
    // entities.
    void PreIndex(const TDRect& Bounds, int32_t Count);
    // Layout of the whole tree; reading replaces the root.
    void WriteLayout(TStream& Stream);
    void ReadLayout(TStream& Stream);
    // Bytes held by the grid's objects (not the records themselves).
    int64_t Overhead() const;
};

// A read view of one block's record stream. The block's memory stays locked, and so loaded
// and in place, while the view lives; the memory manager may discard it afterwards.
class TGridRecords {
public:
    TGridRecords() = default;
    explicit TGridRecords(TMemoryUnit* Unit);
    TGridRecords(TGridRecords&& Other) noexcept;
    TGridRecords& operator=(TGridRecords&&) = delete;
    TGridRecords(const TGridRecords&) = delete;
    ~TGridRecords();
    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    const uint8_t& operator[](size_t Index) const { return FData[Index]; }

private:
    TMemoryUnit* FUnit = nullptr;
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
};

// What a walk over the blocks calls for each block meeting its rectangle; clearing Continue
// ends the walk.
using TDrawGridProc = std::function<void(TGridBlock& Block, bool& Continue)>;

// The sub-blocks of one block: none, or four in quadrant order, each one level below.
class TGridBlocks {
public:
    std::unique_ptr<TGridBlock>& operator[](size_t Quadrant) { return FItems[Quadrant]; }
    const std::unique_ptr<TGridBlock>& operator[](size_t Quadrant) const { return FItems[Quadrant]; }
    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    int32_t Count() const { return FItems[0] ? 4 : 0; }

private:
    std::array<std::unique_ptr<TGridBlock>, 4> FItems;
};

class TGridBlock : public TObject {
public:
    static constexpr int32_t RecordHeaderSize = 40;
    // A layout deeper than this is damage, not a tree (a quadtree of doubles ends long before).
    static constexpr int32_t MaxLevel = 64;

    // Level: the level of the collection the block is in (0 for a root).
    TGridBlock(TGridTree& Tree, TGridBlock* Parent, int32_t Level);
    ~TGridBlock() override;
    std::string ClassName() const override { return "TGridBlock"; }

    int32_t StorageHandle() const { return FStorageHandle; }
    bool Subdivided() const { return FSubBlocks[0] != nullptr; }
    TGridBlock* SubBlock(int32_t Quadrant) const { return FSubBlocks[size_t(Quadrant)].get(); }
    TGridBlocks& SubBlocks() { return FSubBlocks; }
    TGridBlock* Parent() const { return FParent; }
    // The level of this block's sub-block collection.
    int32_t SubLevel() const { return FParent ? FLevel + 1 : 2; }
    const TDRect& GridRect() const { return FGridRect; }
    // Stores the rectangle made square about its centre line.
    void SetGridRect(const TDRect& R);
    bool Modified() const { return FModified; }

    // The record stream's bytes, (re)loaded from the store as needed.
    TGridRecords Records();
    // The record stream's size in bytes; while the tree is being built, the estimate.
    int64_t StreamSize();
    int32_t EstSize() const { return FEstSize; }
    // The record stream's memory, made on first use; null before.
    TMemoryUnit* MemUnit() const { return FMemUnit.get(); }
    // A new stream over the record stream's memory (made on first use); the caller owns it.
    std::unique_ptr<TMemoryUnitStream> GetStream(bool ReadOnly);
    // The block's stream in the store, opened on first use (a new one when the block has none,
    // whose handle the block then takes).
    TStorageStream& StorageStream();
    // Lets go of the open store streams of this block and of every sub-block.
    void ReleaseStreams();
    // The instance sizes of the block, its memory unit and its sub-blocks.
    int64_t Overhead() const;
    void Subdivide();
    void Insert(const TGridEntity& Entity);
    bool RemoveEntity(int32_t FeatureId, const TDRect& IndexedBounds);
    void ExpandBlock(const TDRect& R);
    void PreQuad(int32_t Count);
    // Calls Proc for every block meeting DrawRect (touching edges do not count) until it
    // clears Continue; false when it did.
    bool IterateStreams(const TDRect& DrawRect, const TDrawGridProc& Proc);
    bool IsEmpty() const;
    void Empty();
    // Writes modified record streams into the store, this block's and every sub-block's; with
    // FreeMem their memory is let go as well.
    void Flush(bool FreeMem = false);
    // Drops the record streams of this block and every sub-block from the store.
    void DeleteStorage();
    // Every record stream copied into a new stream of To; Moves receives each block with the
    // handle it takes once the copy is kept (ApplyMoves), so that an abandoned copy changes
    // nothing of the tree.
    void CopyStreams(TStorage& To, std::vector<std::pair<TGridBlock*, int32_t>>& Moves);
    static void ApplyMoves(const std::vector<std::pair<TGridBlock*, int32_t>>& Moves);
    // Calls Proc with every record of the block whose bounds meet R, edges included; Proc
    // clears Continue to stop. False when it did.
    bool ForEachRecord(const TDRect& R, const std::function<void(int32_t FeatureId, const TDRect& Bounds, bool& Continue)>& Proc);
    void WriteLayout(TStream& Stream);
    void ReadLayout(TStream& Stream);

private:
    void Route(const TGridEntity& Entity);
    void Append(const TGridEntity& Entity);
    void SizeCheck();
    void Split();
    void MarkChanged();
    TMemoryUnit& Unit();
    void FreeUnit();
    // Memory-manager handlers: fill the unit from the store; save a modified unit and let the
    // memory go (a block without a store keeps its memory, there is nowhere to put it).
    void LoadUnit(TMemoryUnit* MemUnit);
    void DiscardUnit(TMemoryUnit* MemUnit);
    void SaveUnit(TStorage& Store);
    // The record stream emptied in memory (the store keeps its copy until the next save).
    void Truncate();
    TDRect Quadrant(int32_t Q) const;

    TGridTree& FTree;
    TGridBlock* FParent;
    int32_t FLevel;
    int32_t FStorageHandle = -1;
    TGridBlocks FSubBlocks;
    TDRect FGridRect;
    double FXDiv = 0, FYDiv = 0;
    bool FModified = false;
    bool FSplitting = false;
    int32_t FEstSize = 0;
    std::unique_ptr<TMemoryUnit> FMemUnit;
    std::unique_ptr<TStorageStream> FStorageStream;
};

}  // namespace tarvik
