/*
 * Keeps entity records in a quadtree whose root grows to take in new bounds and whose blocks
 * divide as their streams fill. An entity enters at the root, which is first expanded to its
 * bounds, and is then routed to the quadrants it meets, each block appending a record clipped to
 * its own rectangle. Record bytes live in memory units that the memory manager may discard, so
 * code locks a unit before using its size or data. A block's storage handle is positive for a
 * stored stream, -1 for none and -2 for a divided block without a stream of its own.
 */
#include "features/GridBlocks.h"

#include "core/MemoryUnits.h"
#include "features/EntityHandles.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/MapInterface.h"
#include "storage/Storage.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

namespace {
// Slack used by RemoveEntity around the dividing lines, so that a box that lies on a line is
// looked for on both sides of it.
constexpr double kEdge = 1e-8;

struct TRecordView {
    int32_t FeatureId;
    TDRect Bounds;
    int32_t Size;  // header and body
};

// The record at Pos; EOlderStoreError when it runs past the stream.
template <typename TBytes>
TRecordView RecordAt(const TBytes& Data, size_t Pos) {
    // Callers keep Pos below Data.size(), so the unsigned subtraction cannot wrap.
    if (Data.size() - Pos < size_t(TGridBlock::RecordHeaderSize))
        throw EOlderStoreError("Damaged grid block: record header cut short");
    TRecordView r;
    // Copied with memcpy because bodies have arbitrary lengths, so a record can start at an
    // unaligned address.
    std::memcpy(&r.FeatureId, &Data[Pos], 4);
    std::memcpy(&r.Bounds.Left, &Data[Pos + 4], 8);
    std::memcpy(&r.Bounds.Top, &Data[Pos + 12], 8);
    std::memcpy(&r.Bounds.Right, &Data[Pos + 20], 8);
    std::memcpy(&r.Bounds.Bottom, &Data[Pos + 28], 8);
    int32_t n;
    std::memcpy(&n, &Data[Pos + 36], 4);
    // The sign is tested first, since a negative n cast to size_t would be huge. The header check
    // above keeps the subtraction from wrapping.
    if (n < 0 || size_t(n) > Data.size() - Pos - TGridBlock::RecordHeaderSize)
        throw EOlderStoreError(Format("Damaged grid block: record length %d out of bounds", n));
    r.Size = TGridBlock::RecordHeaderSize + n;
    return r;
}

// Bytes of a locked memory unit, read like the other record buffers.
struct TGridByteSpan {
    const uint8_t* Data;
    size_t Size;
    size_t size() const { return Size; }
    const uint8_t& operator[](size_t Index) const { return Data[Index]; }
};

// Writes 32 bytes in the order left, top, right, bottom, the order ReadRect expects.
void WriteRect(TStream& Stream, const TDRect& R) {
    const double v[4] = {R.Left, R.Top, R.Right, R.Bottom};
    Stream.WriteBuffer(v, sizeof v);
}

TDRect ReadRect(TStream& Stream) {
    double v[4];
    Stream.ReadBuffer(v, sizeof v);
    return TDRect(v[0], v[1], v[2], v[3]);
}
}  // namespace

// ---- TGridTree ------------------------------------------------------------------------------

TGridBlock& TGridTree::CreateMain() {
    Root = std::make_unique<TGridBlock>(*this, nullptr, 0);
    // Counted here because the block constructor raises the depth only for blocks with a parent.
    if (GridDepth <= 0) GridDepth = 1;
    return *Root;
}

void TGridTree::AddEntity(const TGridEntity& Entity) {
    CurrentStore();  // a temporary class without its storage fails before the tree changes
    if (!Root) CreateMain();
    // Must come before Insert, because Route only compares with the dividing lines and does not
    // test whether the bounds lie inside the grid. It may replace Root, so Root is read again on
    // the next line.
    Root->ExpandBlock(Entity.Bounds);
    Root->Insert(Entity);
}

void TGridTree::PreIndex(const TDRect& Bounds, int32_t Count) {
    if (!Root) CreateMain();
    Root->ExpandBlock(Bounds);
    // Growing may have put a new root above the old one.
    Root->PreQuad(Count);
}

TStorage* TGridTree::CurrentStore() const {
    // When FindStore is set its answer is final: a null from it does not fall back to Store.
    TStorage* store = FindStore ? FindStore() : Store;
    if (!store && TemporaryStore) throw EMapError("Could not create temporary storage");
    return store;
}

void TGridTree::Drop(bool DeleteStorage, const TDRect& Bounds) {
    // Done while the old blocks still exist, as they alone know the handles of their streams;
    // CreateMain then replaces them.
    if (DeleteStorage && Root) Root->DeleteStorage();
    GridDepth = 0;
    CreateMain();
    if (!DRectIsEmpty(Bounds)) Root->SetGridRect(Bounds);
}

void TGridTree::WriteLayout(TStream& Stream) {
    if (Root) Root->WriteLayout(Stream);
}

void TGridTree::ReadLayout(TStream& Stream) {
    CreateMain();
    Root->ReadLayout(Stream);
}

int64_t TGridTree::Overhead() const { return int64_t(sizeof(TGridTree)) + (Root ? Root->Overhead() : 0); }

// ---- TGridRecords ---------------------------------------------------------------------------

TGridRecords::TGridRecords(TMemoryUnit* Unit) : FUnit(Unit) {
    // A view of no unit is empty and has nothing to unlock.
    if (!FUnit) return;
    // Locked before the size is read, because locking loads a unit that was discarded.
    FData = static_cast<const uint8_t*>(FUnit->Lock(true));
    FSize = size_t(FUnit->Size());
}

// The source is left without a unit, so its destructor does not unlock a second time.
TGridRecords::TGridRecords(TGridRecords&& Other) noexcept
    : FUnit(std::exchange(Other.FUnit, nullptr)), FData(std::exchange(Other.FData, nullptr)),
      FSize(std::exchange(Other.FSize, 0)) {}

TGridRecords::~TGridRecords() {
    if (FUnit) FUnit->Unlock(true);
}

// ---- TGridBlock -----------------------------------------------------------------------------

TGridBlock::TGridBlock(TGridTree& Tree, TGridBlock* Parent, int32_t Level) : FTree(Tree), FParent(Parent), FLevel(Level) {
    if (FParent && FTree.GridDepth < Level) FTree.GridDepth = Level;
}

TGridBlock::~TGridBlock() = default;

// Widens the shorter side equally both ways. For example (0, 0, 10, 4) is 10 wide and 4 high, so
// Top moves by 3 to -3 and Bottom becomes -3 + 10 = 7.
void TGridBlock::SetGridRect(const TDRect& R) {
    FGridRect = R;
    const double dx = R.Right - R.Left, dy = R.Bottom - R.Top;
    if (dy > dx) {
        FGridRect.Left -= (dy - dx) / 2;
        FGridRect.Right = FGridRect.Left + dy;
    } else if (dy < dx) {
        FGridRect.Top -= (dx - dy) / 2;
        FGridRect.Bottom = FGridRect.Top + dx;
    }
}

// Bit 0 of Q picks the right half and bit 1 the half with the larger Y. It relies on FXDiv and
// FYDiv, so Subdivide sets them first.
TDRect TGridBlock::Quadrant(int32_t Q) const {
    const TDRect& g = FGridRect;
    switch (Q) {
        case 0: return TDRect(g.Left, g.Top, FXDiv, FYDiv);
        case 1: return TDRect(FXDiv, g.Top, g.Right, FYDiv);
        case 2: return TDRect(g.Left, FYDiv, FXDiv, g.Bottom);
        default: return TDRect(FXDiv, FYDiv, g.Right, g.Bottom);
    }
}

// Does nothing on a block already divided. Records the block holds stay in it; moving them down is
// the work of Split.
void TGridBlock::Subdivide() {
    if (Subdivided()) return;
    // In the leaf-only format -2 is what tells ReadLayout that sub-blocks follow. A block that
    // still has a stream keeps its handle here, and Split replaces it after emptying the stream.
    if (!FTree.RecordsInEveryBlock() && FStorageHandle <= 0) FStorageHandle = -2;
    FXDiv = (FGridRect.Left + FGridRect.Right) / 2;
    FYDiv = (FGridRect.Top + FGridRect.Bottom) / 2;
    for (int32_t q = 0; q < 4; ++q) {
        FSubBlocks[size_t(q)] = std::make_unique<TGridBlock>(FTree, this, SubLevel());
        FSubBlocks[size_t(q)]->FGridRect = Quadrant(q);
    }
    if (FTree.OnChange) FTree.OnChange();
}

// ---- the record stream's memory ----

TMemoryUnit& TGridBlock::Unit() {
    if (!FMemUnit) {
        FMemUnit = std::make_unique<TMemoryUnit>(this, GlobalMemoryUnits());
        // The two handlers let the manager drop the unit's memory and bring it back later from the
        // block's stream.
        FMemUnit->OnLoad = MakeMethod(this, &TGridBlock::LoadUnit);
        FMemUnit->OnDiscard = MakeMethod(this, &TGridBlock::DiscardUnit);
    }
    return *FMemUnit;
}

std::unique_ptr<TMemoryUnitStream> TGridBlock::GetStream(bool ReadOnly) {
    return std::make_unique<TMemoryUnitStream>(Unit(), ReadOnly);
}

TStorageStream& TGridBlock::StorageStream() {
    if (!FStorageStream) {
        TStorage* store = FTree.CurrentStore();
        if (!store) throw EMapError("The grid index has no storage");
        // Passing -1 asks for a new stream, so neither -1 nor -2 is handed on as if it were a
        // handle.
        FStorageStream = std::make_unique<TStorageStream>(*store, FStorageHandle > 0 ? FStorageHandle : -1);
        FStorageHandle = FStorageStream->Handle();
    }
    return *FStorageStream;
}

void TGridBlock::ReleaseStreams() {
    FStorageStream.reset();
    for (auto& sub : FSubBlocks)
        if (sub) sub->ReleaseStreams();
}

void TGridBlock::FreeUnit() {
    FMemUnit.reset();
    FEstSize = 0;
}

void TGridBlock::LoadUnit(TMemoryUnit* MemUnit) {
    // A block that was never saved has nothing to load, and its unit stays as it is.
    if (FStorageHandle <= 0) return;
    TStorage* store = FTree.CurrentStore();
    if (!store) return;
    TStorageStream stream(*store, FStorageHandle);
    MemUnit->LoadFromStream(stream);
}

void TGridBlock::SaveUnit(TStorage& Store) {
    // The -2 mark is not a stream; turned into -1 it makes the stream below a new one, whose
    // handle the block then takes.
    if (FStorageHandle < -1) FStorageHandle = -1;
    TStorageStream stream(Store, FStorageHandle);
    FStorageHandle = stream.Handle();
    FMemUnit->SaveToStream(stream);
    FMemUnit->SetModified(false);
    FModified = false;
}

void TGridBlock::DiscardUnit(TMemoryUnit* MemUnit) {
    // Changed records are saved before the memory is cleared, as the unit holds the only current
    // copy.
    if (FModified) {
        TStorage* store = FTree.CurrentStore();
        if (!store) return;  // nowhere to keep the records: they stay in memory
        SaveUnit(*store);
    }
    MemUnit->Clear();
    FModified = false;
}

void TGridBlock::Truncate() {
    TMemoryUnit& unit = Unit();
    unit.Lock(false);  // loaded first, so that a later load cannot bring the records back
    unit.SetModified(true);
    unit.Unlock(false, 0);
    FEstSize = 0;
}

TGridRecords TGridBlock::Records() { return TGridRecords(&Unit()); }

// Outside a build this locks the unit, which can load it from the store.
int64_t TGridBlock::StreamSize() {
    if (FTree.Building) return FEstSize;
    return int64_t(Records().size());
}

int64_t TGridBlock::Overhead() const {
    int64_t bytes = int64_t(sizeof(TGridBlock));
    if (FMemUnit) bytes += int64_t(sizeof(TMemoryUnit));
    for (const auto& sub : FSubBlocks)
        if (sub) bytes += sub->Overhead();
    return bytes;
}

// OnChange fires only when the block goes from unmodified to modified, so a run of appends signals
// once until the next save resets the flag.
void TGridBlock::MarkChanged() {
    if (!FModified && FTree.OnChange) FTree.OnChange();
    FModified = true;
}

void TGridBlock::Append(const TGridEntity& Entity) {
    TBytesStream out;
    // The record is made before any lock is taken. An entity with no part inside the block writes
    // nothing, and the block is then left untouched.
    if (Entity.WriteRecord) Entity.WriteRecord(FGridRect, out);
    const std::vector<uint8_t> bytes = out.ToBytes();
    if (bytes.empty()) return;
    TMemoryUnit& unit = Unit();
    // The pool stays locked from the size to the copy, so the unit is not discarded between.
    TMemoryUnits& pool = GlobalMemoryUnits();
    pool.Lock();
    TScopeGuard unlock([&pool] { pool.Unlock(); });
    unit.Lock(false);  // a discarded unit is loaded again before its size is read
    const int32_t old = unit.Size();
    unit.Unlock(false);
    // Grows the unit by the record's length; the pointer is taken from this lock because resizing
    // may move the data.
    void* p = unit.Lock(false, old + int32_t(bytes.size()));
    std::memcpy(static_cast<uint8_t*>(p) + old, bytes.data(), bytes.size());
    unit.SetModified(true);
    unit.Unlock(false);
    // The pool is released before MarkChanged, which may call out through OnChange.
    unlock.Run();
    FEstSize += int32_t(bytes.size());
    MarkChanged();
}

// Sends the entity to every quadrant it meets, so one entity can have records in up to four. With
// both dividing lines at 50, a box from x 40 to 60 and y 10 to 20 goes to quadrants 0 and 1. A box
// ending exactly at x 50 also counts as meeting the right side.
void TGridBlock::Route(const TGridEntity& Entity) {
    const TDRect& b = Entity.Bounds;
    if (b.Left < FXDiv && b.Top < FYDiv) FSubBlocks[0]->Insert(Entity);
    if (b.Left < FXDiv && b.Bottom >= FYDiv) FSubBlocks[2]->Insert(Entity);
    if (b.Right >= FXDiv && b.Top < FYDiv) FSubBlocks[1]->Insert(Entity);
    if (b.Right >= FXDiv && b.Bottom >= FYDiv) FSubBlocks[3]->Insert(Entity);
}

void TGridBlock::Insert(const TGridEntity& Entity) {
    if (FTree.RecordsInEveryBlock()) {
        // The size is tested before the append, so a stream may pass the limit by its last record:
        // with a limit of 65536, a stream of 65000 bytes still takes a record of 2000, and the
        // next entity goes to the quadrants. The records already here stay.
        if (!FMemUnit || StreamSize() < FTree.MaxGridSize) {
            Append(Entity);
            return;
        }
        Subdivide();
        Route(Entity);
        return;
    }
    if (Subdivided()) {
        Route(Entity);
        return;
    }
    Append(Entity);
    SizeCheck();
}

void TGridBlock::SizeCheck() {
    if (!FMemUnit) return;
    const int64_t size = StreamSize();
    if (FTree.RecordsInEveryBlock()) {
        if (FTree.MaxGridSize < size) Subdivide();
        return;
    }
    // Deeper blocks may grow larger, which slows further splitting: with MaxGridSize 65536, levels
    // 2 and 3 allow 65536 bytes and levels 4 to 7 allow 131072.
    const int64_t limit = FParent ? int64_t(FTree.MaxGridSize) * (FLevel / 4 + 1) : FTree.MaxGridSize;
    if (size > limit) Split();
}

// Turns a leaf into a divided block by copying its records out, emptying it and routing each
// record to the quadrants.
void TGridBlock::Split() {
    // While the parent hands out its records its children must not split in turn; the parent
    // checks their sizes once it has finished.
    if (FParent && FParent->FSplitting) return;
    FSplitting = true;
    Subdivide();
    std::vector<uint8_t> old;
    {
        // The inner scope ends the view, and with it the lock, before Truncate changes the unit.
        const TGridRecords records = Records();
        old.assign(records.data(), records.data() + records.size());
    }
    Truncate();
    for (size_t pos = 0; pos < old.size();) {
        const TRecordView r = RecordAt(old, pos);
        TGridEntity entity;
        if (FTree.MakeEntity) {
            entity = FTree.MakeEntity(r.FeatureId, r.Bounds);
        } else {
            entity.FeatureId = r.FeatureId;
            entity.Bounds = r.Bounds;
            // Holding old by reference is enough, because Route writes the record before this loop
            // moves on.
            entity.WriteRecord = [&old, pos, r](const TDRect&, TStream& s) { s.WriteBuffer(&old[pos], r.Size); };
        }
        Route(entity);
        pos += size_t(r.Size);
    }
    // Cleared before the size checks below, since each child looks at this flag before it splits.
    FSplitting = false;
    // Needs the old handle to cut the stored stream to length 0, so it runs before the handle
    // becomes -2.
    Empty();
    FStorageHandle = -2;
    for (auto& sub : FSubBlocks) sub->SizeCheck();
    // Comes after Empty, which resets FModified.
    MarkChanged();
}

// Takes out at most one record in each block it visits, then goes down into the quadrants the
// bounds meet. IndexedBounds must be the bounds the entity was inserted with, or blocks holding
// its record can be missed.
bool TGridBlock::RemoveEntity(int32_t FeatureId, const TDRect& IndexedBounds) {
    bool removed = false;
    TMemoryUnit& unit = Unit();
    auto* data = static_cast<uint8_t*>(unit.Lock(false));
    const size_t size = size_t(unit.Size());
    size_t cut = 0;
    // Covers RecordAt throwing on a damaged record while the unit is locked. It is dismissed after
    // the loop because the normal path unlocks with a new size.
    TScopeGuard unlock([&unit] { unit.Unlock(false); });
    const TGridByteSpan bytes{data, size};
    for (size_t pos = 0; pos < size;) {
        const TRecordView r = RecordAt(bytes, pos);
        if (r.FeatureId == FeatureId) {
            // Closes the gap by moving the tail down. Removing a 100-byte record at 200 from a
            // 500-byte stream moves the last 200 bytes and leaves 400.
            std::memmove(data + pos, data + pos + size_t(r.Size), size - pos - size_t(r.Size));
            cut = size_t(r.Size);
            break;
        }
        pos += size_t(r.Size);
    }
    unlock.Dismiss();
    if (cut > 0) unit.SetModified(true);
    unit.Unlock(false, int32_t(size - cut));
    if (cut > 0) {
        FEstSize = std::max<int32_t>(0, FEstSize - int32_t(cut));
        MarkChanged();
        removed = true;
    }
    if (Subdivided()) {
        const TDRect& b = IndexedBounds;
        const bool left = b.Left < FXDiv + kEdge, right = b.Right > FXDiv - kEdge;
        const bool top = b.Top < FYDiv + kEdge, bottom = b.Bottom > FYDiv - kEdge;
        if (left && top) removed |= FSubBlocks[0]->RemoveEntity(FeatureId, b);
        if (left && bottom) removed |= FSubBlocks[2]->RemoveEntity(FeatureId, b);
        if (right && top) removed |= FSubBlocks[1]->RemoveEntity(FeatureId, b);
        if (right && bottom) removed |= FSubBlocks[3]->RemoveEntity(FeatureId, b);
    }
    return removed;
}

void TGridBlock::ExpandBlock(const TDRect& R) {
    // An empty block has no records tied to its rectangle, so it can simply take R, made square.
    if (IsEmpty()) {
        SetGridRect(R);
        return;
    }
    const TDRect& g = FGridRect;
    if (R.Left >= g.Left && R.Right <= g.Right && R.Top >= g.Top && R.Bottom <= g.Bottom) return;
    // Only a root can grow, so a child passes the request up.
    if (FParent) {
        FParent->ExpandBlock(R);
        return;
    }
    const double w = g.Right - g.Left, h = g.Bottom - g.Top;
    // Doubling a side of zero length would never reach R, so such a grid takes the union of both
    // rectangles instead.
    if (w < 1e-8 || h < 1e-8) {
        SetGridRect(TDRect(std::min(g.Left, R.Left), std::min(g.Top, R.Top), std::max(g.Right, R.Right),
                           std::max(g.Bottom, R.Bottom)));
        return;
    }
    // A root twice as large around the old one, towards R; the old root becomes its quadrant.
    const bool upperY = (g.Top + g.Bottom) / 2 >= (R.Top + R.Bottom) / 2;
    const bool upperX = (g.Left + g.Right) / 2 >= (R.Left + R.Right) / 2;
    TDRect n;
    n.Top = upperY ? g.Bottom - 2 * h : g.Top;
    n.Bottom = n.Top + 2 * h;
    n.Left = upperX ? g.Right - 2 * w : g.Left;
    n.Right = n.Left + 2 * w;
    // The old root's place in the new one. For a grid (0, 0, 10, 10) and an R centred at (20, -5),
    // the new root is (0, -10, 20, 10) and q is 2, whose quadrant is again (0, 0, 10, 10).
    const int32_t q = (upperY ? 2 : 0) + (upperX ? 1 : 0);
    TGridTree& tree = FTree;
    // Keeps this block alive while tree.Root is replaced; ownership then passes to the new root's
    // quadrant.
    std::unique_ptr<TGridBlock> oldRoot = std::move(tree.Root);
    auto root = std::make_unique<TGridBlock>(tree, nullptr, 0);
    root->FGridRect = n;
    root->Subdivide();
    // Subdivide sets this mark only in the leaf-only format, while here the new root gets it in
    // both.
    root->FStorageHandle = -2;
    // The old root moves one level down: its own sub-blocks stay where they are.
    oldRoot->FParent = root.get();
    oldRoot->FLevel = root->SubLevel();
    root->FSubBlocks[size_t(q)] = std::move(oldRoot);
    tree.Root = std::move(root);
    // One doubling may not be enough, so this repeats until R fits.
    tree.Root->ExpandBlock(R);  // this block is now a child: nothing of it is used after this
}

// Divides ahead of the inserts as if the entities were spread evenly. For 10000 the counts per
// block run 10000, 2500, 625 and 156: the first three exceed 500 and divide, and the last stops at
// level 4, where the limit is 1000.
void TGridBlock::PreQuad(int32_t Count) {
    if (FTree.RecordsInEveryBlock()) return;
    const int32_t factor = FParent ? FLevel / 4 + 1 : 1;
    if (int64_t(500) * factor >= Count) return;
    Subdivide();
    for (auto& sub : FSubBlocks) sub->PreQuad(Count / 4);
}

bool TGridBlock::IterateStreams(const TDRect& DrawRect, const TDrawGridProc& Proc) {
    const TDRect& g = FGridRect;
    if (!(g.Right > DrawRect.Left && g.Bottom > DrawRect.Top && DrawRect.Right > g.Left && DrawRect.Bottom > g.Top))
        return true;
    bool go = true;
    Proc(*this, go);
    if (!go) return false;
    for (auto& sub : FSubBlocks) {
        // A sub-block with neither a stream nor a unit is passed over together with all below it.
        // A divided block without records must therefore not be left at -1.
        if (!sub || (sub->FStorageHandle == -1 && !sub->FMemUnit)) continue;
        if (!sub->IterateStreams(DrawRect, Proc)) return false;
    }
    return true;
}

bool TGridBlock::IsEmpty() const {
    if ((FMemUnit && FMemUnit->Size() > 0) || FStorageHandle >= 0) return false;
    return !Subdivided();
}

void TGridBlock::Empty() {
    FreeUnit();
    // The stream is cut to nothing but its handle stays with the block, unlike in DeleteStorage.
    if (FStorageHandle > 0)
        if (TStorage* store = FTree.CurrentStore()) TStorageStream(*store, FStorageHandle).SetSize(0);
    FModified = false;
}

void TGridBlock::Flush(bool FreeMem) {
    TStorage* store = FModified && FMemUnit ? FTree.CurrentStore() : nullptr;
    if (store) SaveUnit(*store);
    // Without a store the block is still marked modified here, so its records are kept even when
    // FreeMem is set.
    if (FreeMem && FMemUnit && !FModified) FMemUnit->Clear();
    for (auto& sub : FSubBlocks)
        if (sub) sub->Flush(FreeMem);
}

void TGridBlock::DeleteStorage() {
    for (auto& sub : FSubBlocks)
        if (sub) sub->DeleteStorage();
    if (FStorageHandle >= 0) {
        if (TStorage* store = FTree.CurrentStore()) store->DropHandle(FStorageHandle);
        // The handle is forgotten even when there is no store to drop it from. A mark of -2 is
        // left as it is.
        FStorageHandle = -1;
    }
    FreeUnit();
    FModified = false;
}

void TGridBlock::CopyStreams(TStorage& To, std::vector<std::pair<TGridBlock*, int32_t>>& Moves) {
    // Read through the unit, so changes not yet saved are part of the copy.
    const TGridRecords records = Records();
    if (!records.empty()) {
        TStorageStream stream(To, -1);
        stream.WriteBuffer(records.data(), int64_t(records.size()));
        Moves.emplace_back(this, stream.Handle());
    } else if (FStorageHandle >= 0) {
        // A stored but empty stream is not copied. The block goes back to -1, or to -2 when
        // divided, so that walks and the leaf-only layout still reach its sub-blocks.
        Moves.emplace_back(this, Subdivided() ? -2 : -1);
    }
    for (auto& sub : FSubBlocks)
        if (sub) sub->CopyStreams(To, Moves);
}

// The handles belong to the store that was copied to, so that store must be the tree's from here
// on. The blocks must still exist and be unchanged since the copy, because clearing FModified
// means later changes would not be saved.
void TGridBlock::ApplyMoves(const std::vector<std::pair<TGridBlock*, int32_t>>& Moves) {
    for (const auto& [block, handle] : Moves) {
        block->FStorageHandle = handle;
        block->FModified = false;
    }
}

// Looks at this block only, so an entity spread over several blocks is reported once for each of
// them during a walk. The records stay locked while Proc runs.
bool TGridBlock::ForEachRecord(const TDRect& R,
                               const std::function<void(int32_t, const TDRect&, bool&)>& Proc) {
    const TGridRecords data = Records();
    bool go = true;
    for (size_t pos = 0; pos < data.size() && go;) {
        const TRecordView r = RecordAt(data, pos);
        pos += size_t(r.Size);
        const TDRect& b = r.Bounds;
        if (b.Left <= R.Right && b.Right >= R.Left && b.Top <= R.Bottom && b.Bottom >= R.Top) Proc(r.FeatureId, b, go);
    }
    return go;
}

void TGridBlock::WriteLayout(TStream& Stream) {
    // Writes the handle as it stands, so changed blocks need a Flush first: one never saved would
    // be recorded without its stream.
    Stream.WriteBuffer(&FStorageHandle, 4);
    WriteRect(Stream, FGridRect);
    if (FTree.RecordsInEveryBlock()) {
        const uint8_t sub = Subdivided() ? 1 : 0;
        Stream.WriteBuffer(&sub, 1);
    }
    for (auto& sub : FSubBlocks)
        if (sub) sub->WriteLayout(Stream);
}

void TGridBlock::ReadLayout(TStream& Stream) {
    // Bounds the recursion, since damaged data could claim sub-blocks without end.
    if (FLevel > MaxLevel) throw EOlderStoreError("Damaged grid layout: too deep");
    Stream.ReadBuffer(&FStorageHandle, 4);
    FGridRect = ReadRect(Stream);
    bool subdivided;
    if (FTree.RecordsInEveryBlock()) {
        uint8_t sub;
        Stream.ReadBuffer(&sub, 1);
        if (sub > 1) throw EOlderStoreError("Damaged grid layout: bad subdivision flag");
        subdivided = sub == 1;
    } else {
        subdivided = FStorageHandle == -2;
    }
    FreeUnit();
    if (!subdivided) return;
    const int32_t handle = FStorageHandle;
    // Derives the dividing lines from the rectangle just read; each child then replaces its
    // computed rectangle with its stored one.
    Subdivide();
    FStorageHandle = handle;
    for (auto& sub : FSubBlocks) sub->ReadLayout(Stream);
}

}  // namespace tarvik
