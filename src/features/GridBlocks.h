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
#include <utility>
#include <vector>

namespace tarvik {

class TStorage;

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
    // Layout of the whole tree; reading replaces the root.
    void WriteLayout(TStream& Stream);
    void ReadLayout(TStream& Stream);
};

class TGridBlock {
public:
    static constexpr int32_t RecordHeaderSize = 40;
    // A layout deeper than this is damage, not a tree (a quadtree of doubles ends long before).
    static constexpr int32_t MaxLevel = 64;

    // Level: the level of the collection the block is in (0 for a root).
    TGridBlock(TGridTree& Tree, TGridBlock* Parent, int32_t Level);
    ~TGridBlock();

    int32_t StorageHandle() const { return FStorageHandle; }
    bool Subdivided() const { return FSubBlocks[0] != nullptr; }
    TGridBlock* SubBlock(int32_t Quadrant) const { return FSubBlocks[size_t(Quadrant)].get(); }
    TGridBlock* Parent() const { return FParent; }
    // The level of this block's sub-block collection.
    int32_t SubLevel() const { return FParent ? FLevel + 1 : 2; }
    const TDRect& GridRect() const { return FGridRect; }
    // Stores the rectangle made square about its centre line.
    void SetGridRect(const TDRect& R);
    bool Modified() const { return FModified; }

    // The record stream's bytes (read from the store at first use).
    const std::vector<uint8_t>& Records();
    void Subdivide();
    void Insert(const TGridEntity& Entity);
    bool RemoveEntity(int32_t FeatureId, const TDRect& IndexedBounds);
    void ExpandBlock(const TDRect& R);
    void PreQuad(int32_t Count);
    // Calls Proc for every block meeting DrawRect (touching edges do not count) until it
    // clears Continue; false when it did.
    bool IterateStreams(const TDRect& DrawRect, const std::function<void(TGridBlock&, bool& Continue)>& Proc);
    bool IsEmpty() const;
    void Empty();
    // Writes modified record streams into the store, this block's and every sub-block's.
    void Flush();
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
    void Load();
    TDRect Quadrant(int32_t Q) const;

    TGridTree& FTree;
    TGridBlock* FParent;
    int32_t FLevel;
    int32_t FStorageHandle = -1;
    std::array<std::unique_ptr<TGridBlock>, 4> FSubBlocks;
    TDRect FGridRect;
    double FXDiv = 0, FYDiv = 0;
    bool FModified = false;
    bool FLoaded = false;
    bool FSplitting = false;
    std::vector<uint8_t> FData;
};

}  // namespace tarvik
