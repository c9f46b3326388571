// The blocks of a DXF drawing and their inserts. A block is a template: its entities are held
// as the drawing states them (points in the block's coordinates, the class each goes to, its
// label), and an insert makes of each a new entity of the import group's class, its points
// moved by the insert's transform, written as an entity read from the ENTITIES section is.
// Blocks inserting blocks are placed level by level from where the drawing places the
// outermost one; an insert inside a block is kept with that block until then.
//
// What must stay true:
// - before the first insert of a section is placed, what every insert of that section would
//   make is counted, by a reader of its own over the same pairs, so that a drawing over the
//   bounds is refused with nothing of its inserts copied;
// - a block's totals are worked out once for each state of the blocks (memoised), counts
//   saturate instead of overflowing, and an insert that closes a cycle of blocks is marked and
//   left out, so neither the count nor the placing runs away;
// - a block makes no class, table or index of its own: what stays of it in the project is
//   what its inserts placed (and the styles of its layers and classes, made as the entities
//   were read).
#include "formats/DxfImport.h"

#include "core/ProgressTimer.h"
#include "core/TextStreams.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tarvik {

namespace {

// Counts that cannot overflow: what inserts multiply is compared with a bound far below this.
constexpr int64_t DxfCountCap = int64_t(1) << 62;

int64_t DxfAddCounts(int64_t a, int64_t b) { return a >= DxfCountCap - b ? DxfCountCap : a + b; }

int64_t DxfMultiplyCounts(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a >= DxfCountCap / b ? DxfCountCap : a * b;
}

}  // namespace

int64_t TDXFReader::TPlacement::Copies() const { return DxfMultiplyCounts(Rows, Columns); }

TAffineTransform TDXFReader::TPlacement::Copy(int64_t Index) const {
    TAffineTransform t = Transform;
    if (Index == 0) return t;
    const double row = double(Index / Columns), column = double(Index % Columns);
    t.Translate(row * RowStep.X + column * ColumnStep.X, row * RowStep.Y + column * ColumnStep.Y);
    return t;
}

TDXFReader::TBlock& TDXFReader::BlockOf(const std::string& Name) { return FBlocks->Blocks[UpperCase(Name)]; }

TDXFReader::TBlock* TDXFReader::FindBlock(const std::string& Key) {
    const auto it = FBlocks->Blocks.find(Key);
    return it == FBlocks->Blocks.end() ? nullptr : &it->second;
}

size_t TDXFReader::HeldKind() {
    std::string name = ClassName();
    // Layer groups and classes are found by name ignoring case: so are the kinds.
    const std::pair<std::string, std::string> key(UpperCase(FLayer), UpperCase(name));
    if (const auto it = FKindIndex.find(key); it != FKindIndex.end()) return it->second;
    TClassKind kind = ThisClassKind(std::move(name));
    // The styles a class of the block would have had are made now, as the entity is read, so
    // that the first entity of a layer and kind decides them wherever it stands.
    ClassStyle(LayerStyle(kind.Layer), kind);
    FKinds.push_back(std::move(kind));
    FKindIndex.emplace(key, FKinds.size() - 1);
    return FKinds.size() - 1;
}

// Where the current INSERT puts its block, and its grid of copies.
TDXFReader::TPlacement TDXFReader::ThisPlacement() const {
    TPlacement p;
    p.Block = UpperCase(FInsertName);
    p.Name = FInsertName;
    // A block is placed as drawings place it: scaled along its own axes, then turned, then
    // moved to the insertion point (its coordinates are already relative to its base point),
    // all in the insert's own coordinate system. Composed steps act on a point last-first, so
    // the rotation is composed before the scale.
    const double turn = FRotation * std::numbers::pi / 180;
    const TAffineTransform world = WorldTransform();
    TAffineTransform grid = world;
    p.Transform.SetUp(0, 0);
    p.Transform.Translate(FX, FY);
    p.Transform.Rotate(turn);
    if (InEntitySystem()) {
        TAffineTransform place = p.Transform;
        p.Transform = world;
        p.Transform.Append(place);
    }
    p.Transform.Scale(FScaleX, FScaleY);
    // The copies of a multiple insert lie on a grid along the insert's turned axes; copies a
    // spacing of 0 would put on top of each other are made once.
    p.Rows = FRowSpacing == 0 ? 1 : std::max(FRows, 1);
    p.Columns = FColumnSpacing == 0 ? 1 : std::max(FColumns, 1);
    grid.Rotate(turn);
    const double cs = FColumnSpacing * FUnit, rs = FRowSpacing * FUnit;
    p.ColumnStep = {grid.A * cs, grid.D * cs};
    p.RowStep = {grid.B * rs, grid.E * rs};
    return p;
}

void TDXFReader::Insert() {
    TPlacement placement = ThisPlacement();
    if (FBlocksMode) {
        // Inside a block the insert is kept with the block and copied where the drawing places
        // that block: copying it here would copy every level of blocks inserting blocks.
        if (FBlockName.empty() || SameText(FBlockName, FInsertName)) return;
        BlockOf(FBlockName).Inserts.push_back(std::move(placement));
        ++FBlocks->Changed;
        return;
    }
    if (FCountOnly) {
        AddInserted(placement);
        return;
    }
    if (!FSectionCounted) {
        FSectionCounted = true;
        CountSectionInserts(placement);
    }
    TBlock* block = FindBlock(placement.Block);
    if (!block) return;
    // Counted again as it is placed: a section read twice must not place more than the bounds
    // allow either.
    AddInserted(placement);
    if (block->TotalEntities == 0) return;
    for (int64_t i = 0; i < placement.Copies() && !ProgressTimer().Escape(); ++i) PlaceBlock(*block, placement.Copy(i));
}

void TDXFReader::CountSectionInserts(const TPlacement& This) {
    TDXFReader counter(*this);
    counter.AddInserted(This);
    if (FPairPending) {
        // the pair that ended this insert starts the next entity
        counter.FCode = FCode;
        counter.FValue = FValue;
        if (counter.HandlePair()) counter.ReadSectionPairs();
        counter.FlushDXFEntity();
    }
}

void TDXFReader::AddInserted(const TPlacement& Placement) {
    TBlock* block = FindBlock(Placement.Block);
    if (!block) return;
    WorkOutTotals(*block);
    const int64_t copies = Placement.Copies();
    const int64_t entities = DxfMultiplyCounts(copies, block->TotalEntities);
    const int64_t points = DxfMultiplyCounts(copies, block->TotalPoints);
    auto refuse = [&](int64_t limit, const char* what) {
        throw Exception("Cannot import " + FFileName + ": the inserts of block \"" + Placement.Name +
                        "\" would make more than " + IntToStr(limit) + " " + what + ".\nLine: " +
                        IntToStr(LineNumber()));
    };
    if (entities > FOpt.MaxInsertedEntities - FInsertedEntities) refuse(FOpt.MaxInsertedEntities, "entities");
    if (points > FOpt.MaxInsertedPoints - FInsertedPoints) refuse(FOpt.MaxInsertedPoints, "points");
    FInsertedEntities += entities;
    FInsertedPoints += points;
}

void TDXFReader::WorkOutTotals(TBlock& Block) {
    const uint64_t changed = FBlocks->Changed;
    if (Block.TotalsOf == changed) return;
    // Depth first without recursion: a chain of blocks may be as long as the drawing.
    struct TFrame {
        TBlock* Block;
        size_t Next;
    };
    auto start = [](TBlock& b) {
        b.TotalEntities = static_cast<int64_t>(b.Entities.size());
        b.TotalPoints = b.Points;
    };
    auto add = [](TBlock& to, const TPlacement& p, const TBlock& from) {
        to.TotalEntities = DxfAddCounts(to.TotalEntities, DxfMultiplyCounts(p.Copies(), from.TotalEntities));
        to.TotalPoints = DxfAddCounts(to.TotalPoints, DxfMultiplyCounts(p.Copies(), from.TotalPoints));
    };
    std::vector<TFrame> path{{&Block, 0}};
    std::set<const TBlock*> onPath{&Block};
    start(Block);
    while (!path.empty()) {
        TFrame& top = path.back();
        if (top.Next == top.Block->Inserts.size()) {
            TBlock* done = top.Block;
            done->TotalsOf = changed;
            onPath.erase(done);
            path.pop_back();
            if (!path.empty()) add(*path.back().Block, path.back().Block->Inserts[path.back().Next - 1], *done);
            continue;
        }
        TPlacement& p = top.Block->Inserts[top.Next++];
        TBlock* child = p.Cyclic ? nullptr : FindBlock(p.Block);
        if (!child) continue;
        if (onPath.count(child)) {
            p.Cyclic = true;
            continue;
        }
        if (child->TotalsOf == changed) {
            add(*top.Block, p, *child);
            continue;
        }
        start(*child);
        onPath.insert(child);
        path.push_back({child, 0});
    }
}

void TDXFReader::PlaceBlock(TBlock& Block, const TAffineTransform& Transform) {
    // Without recursion, like the totals; a block that makes nothing is not visited, so the
    // copies visited are at most the entities the bound allowed.
    struct TFrame {
        TBlock* Block;
        TAffineTransform Transform;
        size_t Next;
        int64_t Copy;
    };
    PlaceOwnEntities(Block, Transform);
    std::vector<TFrame> path{{&Block, Transform, 0, 0}};
    while (!path.empty() && !ProgressTimer().Escape()) {
        TFrame& top = path.back();
        if (top.Next == top.Block->Inserts.size()) {
            path.pop_back();
            continue;
        }
        const TPlacement& p = top.Block->Inserts[top.Next];
        TBlock* child = p.Cyclic ? nullptr : FindBlock(p.Block);
        if (!child || child->TotalEntities == 0 || top.Copy >= p.Copies()) {
            ++top.Next;
            top.Copy = 0;
            continue;
        }
        TAffineTransform t = top.Transform;
        t.Append(p.Copy(top.Copy++));
        PlaceOwnEntities(*child, t);
        path.push_back({child, t, 0, 0});
    }
}

void TDXFReader::PlaceOwnEntities(const TBlock& Block, const TAffineTransform& Transform) {
    for (const THeldEntity& held : Block.Entities) {
        // An insert may place a million entities: the window breathes, and a cancel is heard.
        ProgressTimer().Breathe();
        if (ProgressTimer().Escape()) return;
        std::unique_ptr<TEntity> entity(PlacedClass(held.Kind)->CreateEntity(std::string()));
        if (!entity) continue;
        TCoordList* list = entity->PointList();
        auto put = [&](const TDPoint& p) {
            double x = p.X, y = p.Y;
            Transform.Transform(x, y);
            Place(*entity, x, y);
        };
        if (held.PartEnds.empty()) {
            for (const TDPoint& p : held.Points) put(p);
        } else {
            size_t at = 0;
            for (const size_t end : held.PartEnds) {
                list->BeginPart();
                for (; at < end; ++at) put(held.Points[at]);
                list->EndPart();
            }
        }
        if (held.Rotation) {
            // the base line as the insert turns, scales or mirrors it
            const double a = *held.Rotation * std::numbers::pi / 180;
            double x0 = 0, y0 = 0, x1 = std::cos(a), y1 = std::sin(a);
            Transform.Transform(x0, y0);
            Transform.Transform(x1, y1);
            entity->SetOrientation(-std::atan2(y1 - y0, x1 - x0) * 180 / std::numbers::pi);
        }
        entity->SetLabelStr(held.Label);
        list->CheckIslands();
        entity->Save(false, false, false, false);
    }
}

TGeoFeature* TDXFReader::PlacedClass(size_t Kind) {
    if (FPlacedClasses.size() < FKinds.size()) FPlacedClasses.resize(FKinds.size(), nullptr);
    TGeoFeature*& placed = FPlacedClasses[Kind];
    if (!placed) placed = ClassIn(LayerGroupIn(FImportGroup, FKinds[Kind].Layer), FKinds[Kind]);
    return placed;
}

}  // namespace tarvik
