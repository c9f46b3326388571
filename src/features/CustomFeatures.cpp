/*
 * Implements the base behaviour of a feature class and of the collection that holds such classes.
 * A class indexes its entities in one of two ways: through an R-tree when FRTree is set, or
 * through a grid tree of the older store, which Grid() builds on first use and whose layout is
 * saved separately from the project properties. Bounds are cached at both levels, so a change in
 * one class marks its collection and the collections above it, and TCustomFeatures::BoundsRect
 * recomputes on the next request. Classes may contain child collections, and the Collect methods
 * pass one list down through both types to flatten that tree. The collection also names, finds,
 * sums and sorts its classes.
 */
#include "features/CustomFeatures.h"

#include "features/Entity.h"
#include "features/EntityKinds.h"
#include "features/GeoFeature.h"
#include "features/GridBlocks.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "storage/Storage.h"
#include "storage/RTree.h"
#include "storage/RTreeEntity.h"
#include "storage/RTreeNode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace tarvik {

TARVIK_REGISTER_CLASS(TCustomFeature, TProjectObject) {
    c.DefineProperties(&TCustomFeature::DefineProperties);
}

TARVIK_REGISTER_CLASS(TCustomFeatures, TProjectObjects) {}

namespace customfeatures_detail {

// Equality as CompareText sees it, so names that differ only in letter case count as the same.
bool SameText(const std::string& A, const std::string& B) {
    return CompareText(A, B) == 0;
}

// Counts the R-tree entries whose bounds meet a rectangle, edges included.
class TRectCounter {
public:
    explicit TRectCounter(const TI64Rect& Rect) : FRect(Rect) {}
    // Called by the R-tree search for the leaves it reaches. A leaf can also hold entries outside
    // the rectangle, so each one is tested again here. Stop is left alone, so the search runs to
    // its end and the count is complete. The comparisons are inclusive: a box whose Left is 10
    // counts for a rectangle whose Right is 10.
    void Leaf(TRNode* Node, bool& Stop, void* Data) {
        for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
            e->ReadBounds();
            const TI64Rect b = e->BoundBox();
            if (b.Left <= FRect.Right && b.Right >= FRect.Left && b.Top <= FRect.Bottom && b.Bottom >= FRect.Top)
                ++Count;
        }
    }
    int32_t Count = 0;

private:
    TI64Rect FRect;
};

}  // namespace customfeatures_detail

// ---------------------------------------------------------------------------------------------
// TCustomFeature

void TCustomFeature::InitDefaults() {
    TProjectObject::InitDefaults();
    FMaxGridSize = Project() ? Project()->IndexBlockSize() : 65536;
}

// Largest grid block for a kind of feature. With an index block size of 65536, areas and lines get
// 65536, text 32768 and symbols 16384. Pictures and OLE objects have fixed sizes, and other kinds
// keep the size the class already has.
int32_t TCustomFeature::GridSizeFor(TFeatureType Kind) const {
    const TProject* p = Project();
    switch (Kind) {
        case TFeatureType::ftArea:
        case TFeatureType::ftLines: return p ? p->IndexBlockSize() : 65536;
        case TFeatureType::ftText: return p ? p->IndexBlockSize() / 2 : 32768;
        case TFeatureType::ftSymbol: return p ? p->IndexBlockSize() / 4 : 16384;
        case TFeatureType::ftPicture: return 1048576;
        case TFeatureType::ftOLE: return 256;
        default: return FMaxGridSize;
    }
}

// In the older store a determined FFeatureType wins. Otherwise the type is derived from the
// allowed kinds in the order points, lines, polygons, raster, so a class that allows both lines
// and polygons reports ftLines. FFeatureType is the last resort when no kind is allowed.
TFeatureType TCustomFeature::GetFeatureType() const {
    if (IsOlderStore() && FFeatureType != TFeatureType::ftUndetermined) return FFeatureType;
    const TFeatureTypes5 allowed = GetAllowedTypes();
    using enum TFeatureType5;
    if (allowed.Contains(ft5Points)) return TFeatureType::ftSymbol;
    if (allowed.Contains(ft5Lines)) return TFeatureType::ftLines;
    if (allowed.Contains(ft5Polygons)) return TFeatureType::ftArea;
    if (allowed.Contains(ft5Raster)) return TFeatureType::ftPicture;
    return FFeatureType;
}

// Sets the type and, if no kinds are allowed yet, the matching allowed kind. Text and symbols both
// map to points, so outside the older store a class set to ftText is reported by GetFeatureType as
// ftSymbol.
void TCustomFeature::SetFeatureType(TFeatureType Value) {
    if (Value == FFeatureType) return;
    using enum TFeatureType5;
    if (FAllowedTypes.Empty()) {
        switch (Value) {
            case TFeatureType::ftArea: FAllowedTypes = {ft5Polygons}; break;
            case TFeatureType::ftLines: FAllowedTypes = {ft5Lines}; break;
            case TFeatureType::ftText:
            case TFeatureType::ftSymbol: FAllowedTypes = {ft5Points}; break;
            case TFeatureType::ftPicture: FAllowedTypes = {ft5Raster}; break;
            default: break;
        }
    }
    // The change is refused only when all of these hold: the class is not being loaded, is no
    // group, has a determined type, lives in the older store and contains entities.
    if (!Loading() && !GetIsGroup() && GetFeatureType() != TFeatureType::ftUndetermined && IsOlderStore() &&
        GetEntityCount(true) > 0)
        throw EMapError("Cannot change the type of a non-empty feature class");
    FMaxGridSize = GridSizeFor(Value);
    FFeatureType = Value;
    if (Value == TFeatureType::ftNetwork) FIsGroup = true;
    Changed();
}

void TCustomFeature::SetAllowedTypes(TFeatureTypes5 Value) {
    if (Value == FAllowedTypes) return;
    // Outside loading, clearing the set also forgets the type, since GetFeatureType would
    // otherwise fall back to the old FFeatureType.
    if (!Loading() && Value.Empty()) FFeatureType = TFeatureType::ftUndetermined;
    FAllowedTypes = Value;
    // Displays that followed the class's kinds would follow the new set here.
    Changed();
}

// The older store keeps an explicit flag. Elsewhere a group is simply a class that allows no
// kinds, so SetIsGroup has no effect on this result there.
bool TCustomFeature::GetIsGroup() const {
    if (IsOlderStore()) return FIsGroup;
    return GetAllowedTypes().Empty();
}

void TCustomFeature::SetIsGroup(bool Value) {
    if (Value == FIsGroup) return;
    FIsGroup = Value;
    Changed();
}

void TCustomFeature::SetTempFeature(bool Value) {
    FTempFeature = Value;
    // Turning the temporary state off does not clear FTempEntities, so DoUpdate stays suppressed
    // for a class that was once temporary unless that flag is reset elsewhere.
    if (Value) FTempEntities = true;
}

void TCustomFeature::SetBoundsRect(const TDRect& Value) {
    FBoundsRect = Value;
    FlagBoundsChanged();
}

// Replaces the bounds when a reset is pending or the class is empty, and otherwise only grows
// them. Shrinking therefore needs FResetBounds or SetBoundsRect. The collections are flagged only
// when the rectangle was replaced or ExtendDRect returns true.
void TCustomFeature::UpdateBoundsRect(const TDRect& Value) {
    if (FResetBounds || IsEmpty()) {
        FBoundsRect = Value;
        FResetBounds = false;
        FlagBoundsChanged();
    } else if (ExtendDRect(Value, FBoundsRect)) {
        FlagBoundsChanged();
    }
}

// Climbs from the class's own collection to the parent class, then to that class's collection, and
// so on. The cached bounds of an outer collection include those of nested classes, so stopping
// early would leave stale rectangles higher up. The walk ends at the first parent that is not a
// feature class.
void TCustomFeature::FlagBoundsChanged() {
    auto* list = dynamic_cast<TCustomFeatures*>(GetCollection());
    while (list) {
        list->FlagBoundsChanged();
        auto* owner = dynamic_cast<TCustomFeature*>(list->Parent());
        list = owner ? dynamic_cast<TCustomFeatures*>(owner->GetCollection()) : nullptr;
    }
}

void TCustomFeature::Empty(bool Sync) {
    // The older store's grid goes with the storage file's grid blocks.
    if (FRTree) FRTree->Empty();
}

// Makes a new entity that the class does not keep a pointer to. In the older store the result is
// null for OLE and network classes, so callers must test it.
TEntity* TCustomFeature::CreateEntity(const std::string& Key) {
    TProject* project = Project();
    if (IsOlderStore()) {
        switch (GetFeatureType()) {
            case TFeatureType::ftArea: return new TAreaEntity(project);
            case TFeatureType::ftLines: return new TLinesEntity(project);
            case TFeatureType::ftText: return new TTextEntity(project);
            case TFeatureType::ftSymbol: return new TSymbolEntity(project);
            case TFeatureType::ftPicture: return new TPictureEntity(project);
            case TFeatureType::ftOLE:
            case TFeatureType::ftNetwork: return nullptr;
            default: return new TEntity(project);
        }
    }
    const TFeatureTypes5 allowed = GetAllowedTypes();
    using enum TFeatureType5;
    // One allowed kind makes an entity of that kind; several leave the choice to the entity's
    // kind code, which a stored row sets.
    if (allowed == TFeatureTypes5{ft5Raster}) return new TPictureEntity(project);
    if (allowed == TFeatureTypes5{ft5Lines}) return new TLinesEntity(project);
    if (allowed == TFeatureTypes5{ft5Polygons}) return new TAreaEntity(project);
    if (allowed == TFeatureTypes5{ft5Points}) return new TSymbolEntity(project);
    auto* entity = new TEntity(project);
    // For mixed kinds the starting code is picked in the order raster, lines, polygons, points,
    // which is not the order GetFeatureType uses. A class allowing points and raster starts its
    // entities as raster but reports itself as ftSymbol.
    if (allowed.Contains(ft5Raster))
        entity->SetFeatureType(Ord(ft5Raster));
    else if (allowed.Contains(ft5Lines))
        entity->SetFeatureType(Ord(ft5Lines));
    else if (allowed.Contains(ft5Polygons))
        entity->SetFeatureType(Ord(ft5Polygons));
    else if (allowed.Contains(ft5Points))
        entity->SetFeatureType(Ord(ft5Points));
    return entity;
}

// ---- grid index of the older store ----

int32_t TCustomFeature::GridDepth() const { return FGrid ? FGrid->GridDepth : FGridDepth; }

TStorage* TCustomFeature::GridStorage() const {
    if (FTempFeature) return dynamic_cast<TStorage*>(Projects().TempStore());
    TProject* project = Project();
    return project ? project->GridStore() : nullptr;
}

// Builds the grid tree on first use and returns the same one afterwards. The callbacks capture
// this, so the tree must not outlive the class. They are set before CreateMain, so the tree has
// its store and change handler from the moment its main block is made.
TGridTree& TCustomFeature::Grid() {
    if (FGrid) return *FGrid;
    FGrid = std::make_unique<TGridTree>();
    TProject* project = Project();
    FGrid->MapVersion = project ? project->MapVersion() : 5.1;
    FGrid->MaxGridSize = FMaxGridSize;
    FGrid->GridDepth = FGridDepth;
    FGrid->TemporaryStore = FTempFeature;
    FGrid->FindStore = [this] { return GridStorage(); };
    FGrid->OnChange = [this] { Changed(); };
    // A splitting block writes each entity again, clipped to the quadrants it meets.
    FGrid->MakeEntity = [this](int32_t FeatureId, const TDRect& Bounds) {
        TGridEntity made;
        made.FeatureId = FeatureId;
        made.Bounds = Bounds;
        TGeoFeature* owner = GetGeoFeature();
        // The shared pointer is captured by WriteRecord below, which keeps the entity alive for as
        // long as the grid entity or a copy of it may still write. If the entity is not found,
        // WriteRecord stays empty.
        std::shared_ptr<TEntity> entity(owner ? owner->GetEntity(int64_t(FeatureId)) : nullptr);
        if (entity)
            made.WriteRecord = [entity](const TDRect& GridRect, TStream& Stream) { entity->WriteGridRecord(GridRect, Stream); };
        return made;
    };
    FGrid->CreateMain();
    // A depth of zero or less means none has been chosen yet, so the depth the tree ended up with
    // is taken over. A positive stored depth is left as it was.
    if (FGridDepth <= 0) FGridDepth = FGrid->GridDepth;
    return *FGrid;
}

// Restores the layout from the project's grid store. Without a valid handle or a store it returns
// before calling Grid(), so no tree is created for nothing.
void TCustomFeature::ReadGridIndex() {
    TProject* project = Project();
    TStorage* store = project ? project->GridStore() : nullptr;
    if (FGridIndexStorageHandle <= 0 || !store) return;
    TStorageStream stream(*store, FGridIndexStorageHandle);
    Grid().ReadLayout(stream);
}

void TCustomFeature::WriteGridIndex(TStorage& Storage) {
    TProject* project = Project();
    // A handle has meaning only within the store that issued it. When writing to another store it
    // is dropped, so that a new stream is made instead of overwriting an unrelated one.
    if (!project || &Storage != project->GridStore()) FGridIndexStorageHandle = -1;
    if (!FGrid || !FGrid->Root) return;
    // Nothing was saved before and the root has neither a stream nor subdivisions, so there is no
    // layout worth a stream.
    if (FGridIndexStorageHandle <= 0 && FGrid->Root->StorageHandle() == -1 && !FGrid->Root->Subdivided()) return;
    TStorageStream stream(Storage, FGridIndexStorageHandle > 0 ? FGridIndexStorageHandle : -1);
    FGridIndexStorageHandle = stream.Handle();
    // An existing stream may hold a longer layout. Truncating first keeps its tail from surviving
    // behind the new data.
    stream.SetSize(0);
    FGrid->WriteLayout(stream);
}

// Copies the block streams into Storage and then switches the blocks to their new handles. The
// moves are applied after the whole copy has returned and before the layout is written, so that
// the layout is written from blocks that already refer to the new streams. Resetting the index
// handle makes WriteGridIndex create a new stream for it.
void TCustomFeature::WriteOptimizedGrid(TStorage& Storage) {
    if (!FGrid || !FGrid->Root) return;
    std::vector<std::pair<TGridBlock*, int32_t>> moves;
    FGrid->Root->CopyStreams(Storage, moves);
    TGridBlock::ApplyMoves(moves);
    FGridIndexStorageHandle = -1;
    WriteGridIndex(Storage);
}

// Drops the grid with the bounds of the whole collection, or a default rectangle if the class is
// in none. Grid() is used here, so a tree is built first if there was none.
void TCustomFeature::DropGridTree(bool DeleteStorage) {
    auto* list = dynamic_cast<TCustomFeatures*>(GetCollection());
    const TDRect bounds = list ? list->BoundsRect() : TDRect();
    Grid().Drop(DeleteStorage, bounds);
    FGridDepth = 0;
}

void TCustomFeature::ReleaseGridStreams() {
    if (FGrid && FGrid->Root) FGrid->Root->ReleaseStreams();
}

// Prepares the grid for the extent and number of entities to come, taken from SourceFeature or, if
// that is null, from this class itself. Classes with an R-tree need no such step.
void TCustomFeature::PreIndex(TCustomFeature* SourceFeature) {
    if (FRTree) return;
    TCustomFeature* source = SourceFeature ? SourceFeature : this;
    Grid().PreIndex(source->GetBoundsRect(), source->GetEntityCount(true));
}

// As above for several sources: the union of their bounds and the sum of their counts. Null
// entries are skipped, and a list without usable entries leaves the grid untouched.
void TCustomFeature::PreIndex(const std::vector<TCustomFeature*>& SourceList) {
    if (FRTree) return;
    TDRect bounds;
    int64_t count = 0;
    bool any = false;
    for (TCustomFeature* f : SourceList) {
        if (!f) continue;
        const TDRect r = f->GetBoundsRect();
        // The first source supplies the bounds as they are, because merging it with the default
        // rectangle could stretch the result. Bounds 0 to 10 and then 5 to 20 give 0 to 20.
        bounds = any ? TDRect(std::min(bounds.Left, r.Left), std::min(bounds.Top, r.Top),
                              std::max(bounds.Right, r.Right), std::max(bounds.Bottom, r.Bottom))
                     : r;
        count += f->GetEntityCount(true);
        any = true;
    }
    if (!any) return;
    // The sum is kept in 64 bits and capped at INT32_MAX, so many large sources cannot wrap to a
    // negative count.
    Grid().PreIndex(bounds, int32_t(std::min<int64_t>(count, INT32_MAX)));
}

// Step used to turn coordinates into the R-tree's integers. Indexing, removal and searching must
// all use the same value, or their rectangles would not be comparable. Without a project it is
// 0.001.
double TCustomFeature::IndexAccuracy() const {
    return Project() ? Project()->Accuracy() : 0.001;
}

int32_t TCustomFeature::GetEntityCount(const TDRect& Rect, bool Recurse) {
    if (!FRTree) return 0;  // the older store counts in its grid blocks
    const double accuracy = IndexAccuracy();
    customfeatures_detail::TRectCounter counter(DRectToI64Rect(Rect, accuracy));
    FRTree->Search(DRectToI64Rect(Rect, accuracy), MakeMethod(&counter, &customfeatures_detail::TRectCounter::Leaf),
                   nullptr);
    return counter.Count;
}

// Adds the feature's bounds to the R-tree. Pass Replace when the id may already be indexed, since
// the old entry is removed only then.
void TCustomFeature::IndexFeature(const TWKBFeature& WKB, bool Replace) {
    if (!FRTree) return;
    if (Replace) FRTree->Delete(WKB.FeatureId);
    TREntity entity;
    entity.FromWKB(WKB, IndexAccuracy());
    FRTree->Insert(entity);
}

// Gives the tree the entity's bounds along with its id, while the overload below has the id alone.
// Both do nothing without an R-tree.
void TCustomFeature::UnIndexFeature(TEntity* Entity) {
    if (!FRTree || !Entity) return;
    FRTree->Delete(Entity->GetId(), DRectToI64Rect(Entity->GetBoundsRect(), IndexAccuracy()));
}

void TCustomFeature::UnIndexFeature(int64_t FeatureId) {
    if (FRTree) FRTree->Delete(FeatureId);
}

// Removes the contents, then the displays that show this class, and finally the object itself.
// Nothing may touch the class after the last call.
void TCustomFeature::Delete() {
    Empty(false);
    // Children come after their parents in the flat list: free from the end so that no display
    // is freed after the group display that owned it.
    const std::vector<TObject*> displays = RefDisplays();
    for (auto it = displays.rbegin(); it != displays.rend(); ++it) static_cast<TDisplay*>(*it)->Free();
    Free();
}

// Returns this class and its descendants, parents first. The list is a member rebuilt on each
// call, so a reference kept from an earlier call changes with the next one. The three methods that
// follow work the same way with their own lists.
const std::vector<TCustomFeature*>& TCustomFeature::AllFeatures() {
    FAllFeatures.clear();
    CollectFeatures(FAllFeatures);
    return FAllFeatures;
}

const std::vector<TGeoFeature*>& TCustomFeature::AllGeoFeatures() {
    FAllGeoFeatures.clear();
    CollectGeoFeatures(FAllGeoFeatures);
    return FAllGeoFeatures;
}

const std::vector<TCustomFeature*>& TCustomFeature::AllGeoQueries() {
    FAllGeoQueries.clear();
    CollectGeoQueries(FAllGeoQueries);
    return FAllGeoQueries;
}

const std::vector<TObject*>& TCustomFeature::RefDisplays() {
    FRefDisplays.clear();
    for (TObject* object : Projects().AllDisplays())
        if (static_cast<TDisplay*>(object)->StoredFeature() == this) FRefDisplays.push_back(object);
    return FRefDisplays;
}

void TCustomFeature::CollectFeatures(std::vector<TCustomFeature*>& List) {
    List.push_back(this);
    if (TCustomFeatures* children = GetChildFeatures()) children->CollectFeatures(List);
}

// Adds nothing for the class itself and only passes the request on to its children.
void TCustomFeature::CollectGeoQueries(std::vector<TCustomFeature*>& List) {
    if (TCustomFeatures* children = GetChildFeatures()) children->CollectGeoQueries(List);
}

void TCustomFeature::SetName(const std::string& Value) {
    if (Value == GetName()) return;
    if (!Loading())
        for (TObject* object : RefDisplays()) {
            auto* display = static_cast<TDisplay*>(object);
            // Only displays that still carry the class's old name follow it. One renamed from
            // "Roads" to "Main roads" keeps its title. The comparison needs the old name, so this
            // loop must run before the base class stores the new one.
            if (display->GetName() == GetName()) display->SetName(Value);
        }
    TProjectObject::SetName(Value);
}

void TCustomFeature::DoUpdate(const TClassInfo* ItemClass) {
    // Temporary classes and classes with temporary entities do not pass updates on to the base
    // class.
    if (FTempFeature || FTempEntities) return;
    TProjectObject::DoUpdate(ItemClass);
}

void TCustomFeature::DefineProperties(TFiler& Filer) {
    TMapObject::DefineProperties(Filer);
    Filer.DefineBinaryProperty(
        "BoundsRect",
        [this](TStream& s) {
            // Stored as four raw doubles in the order left, top, right, bottom. Reader and writer
            // must keep the same order and size, or existing projects would load wrong bounds.
            double v[4] = {0, 0, 0, 0};
            s.ReadBuffer(v, sizeof v);
            FBoundsRect = TDRect(v[0], v[1], v[2], v[3]);
        },
        [this](TStream& s) {
            const double v[4] = {FBoundsRect.Left, FBoundsRect.Top, FBoundsRect.Right, FBoundsRect.Bottom};
            s.WriteBuffer(v, sizeof v);
        },
        true);
    // Older files carry the layout of the grid tree in the project file itself; it is never
    // written (the layout goes into the grid store).
    Filer.DefineBinaryProperty("GridData", [this](TStream& s) { Grid().ReadLayout(s); }, nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// TCustomFeatures

bool IsNumericName(const std::string& Name) {
    const std::string t = Trim(Name);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sort order for class names: numeric names first, by value, then the others by CompareText. So
// "9" comes before "10", which comes before "A1", and "007" equals "7". StrToInt raises an error
// when two numeric names are compared and one does not fit 32 bits.
int CompareFeatureNames(const std::string& A, const std::string& B) {
    const bool na = IsNumericName(A), nb = IsNumericName(B);
    if (na && nb) {
        const int32_t a = StrToInt(Trim(A)), b = StrToInt(Trim(B));
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if (na) return -1;
    if (nb) return 1;
    return CompareText(A, B);
}

TCustomFeature* TCustomFeatures::New(const std::string& Name, TFeatureType FeatureType, bool Temporary) {
    BeginUpdate();
    TCustomFeature* item = nullptr;
    // If a step below throws, the guard closes the update begun above. It is dismissed before the
    // normal ending so that the update is not closed twice.
    TScopeGuard cancelUpdate([this] { CancelUpdate(false); });
    item = Add();
    std::string candidate = Name;
    // The new item is passed along with the name so that it can be told apart from the others. If
    // "Roads" and "Roads (2)" are taken, the result is "Roads (3)".
    for (int k = 2; NameTaken(candidate, item); ++k) candidate = Name + " (" + IntToStr(k) + ")";
    item->SetName(candidate);
    item->SetFeatureType(FeatureType);
    item->SetTempFeature(Temporary);
    cancelUpdate.Dismiss();
    if (Temporary)
        CancelUpdate(false);
    else
        EndUpdate();
    return item;
}

TCustomFeature* TCustomFeatures::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GetId() == Id) return GetItem(i);
    return nullptr;
}

// Returns the first class whose name matches without regard to case, or null if there is none.
TCustomFeature* TCustomFeatures::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (customfeatures_detail::SameText(GetItem(i)->GetName(), Name)) return GetItem(i);
    return nullptr;
}

// Deletes the first match only and does nothing if there is none. The contents are removed while
// the object still exists, and then it is freed. Unlike TCustomFeature::Delete, this does not free
// displays itself.
void TCustomFeatures::DeleteByName(const std::string& Name) {
    if (TCustomFeature* item = GetByName(Name)) {
        item->Empty(true);
        item->Free();
    }
}

void TCustomFeatures::DeleteById(int32_t Id) {
    if (TCustomFeature* item = GetById(Id)) {
        item->Empty(true);
        item->Free();
    }
}

void TCustomFeatures::GetNames(TStrings& List) const {
    List.Clear();
    for (int i = 0; i < Count(); ++i) List.Add(GetItem(i)->GetName());
}

// Finds a free name without reserving it. If "Roads" is taken the result is "Roads (2)". With
// CopyOf it is "Copy of Roads", then "Copy (2) of Roads". A blank name becomes "New feature".
std::string TCustomFeatures::GetUniqueName(const std::string& Name, bool CopyOf) const {
    const std::string base = Trim(Name).empty() ? std::string("New feature") : Name;
    auto taken = [this](const std::string& candidate) { return GetByName(candidate) != nullptr; };
    std::string candidate = CopyOf ? "Copy of " + base : base;
    for (int n = 2; taken(candidate); ++n)
        candidate = CopyOf ? "Copy (" + IntToStr(n) + ") of " + base : base + " (" + IntToStr(n) + ")";
    return candidate;
}

int32_t TCustomFeature::GridOverhead() const { return FGrid ? int32_t(FGrid->Overhead()) : 0; }

int32_t TCustomFeatures::GridOverhead() const {
    int32_t sum = 0;
    for (int i = 0; i < Count(); ++i) sum += GetItem(i)->GridOverhead();
    return sum;
}

int32_t TCustomFeatures::GetEntityCount() {
    int32_t sum = 0;
    for (int i = 0; i < Count(); ++i) sum += GetItem(i)->GetEntityCount(true);
    return sum;
}

int32_t TCustomFeatures::GetEntityCount(const TDRect& Rect) {
    int32_t sum = 0;
    for (int i = 0; i < Count(); ++i) sum += GetItem(i)->GetEntityCount(Rect, true);
    return sum;
}

int32_t TCustomFeatures::GetFeatureCount() {
    int32_t sum = 0;
    for (int i = 0; i < Count(); ++i) sum += GetItem(i)->GetFeatureCount();
    return sum;
}

// Union of the bounds of the non-empty classes, cached until FlagBoundsChanged is called. Empty
// classes are skipped so that their rectangles do not distort the result.
TDRect TCustomFeatures::BoundsRect() {
    if (!FBoundsChanged) return FCachedBounds;
    TDRect result;
    if (Count() == 0) return result;
    bool any = false;
    for (int i = 0; i < Count(); ++i) {
        TCustomFeature* item = GetItem(i);
        if (item->IsEmpty()) continue;
        if (!any)
            result = item->GetBoundsRect();
        else
            UnionDRects(result, item->GetBoundsRect(), result);
        any = true;
    }
    // If no class had contents the flag stays set, so the next call looks again instead of
    // trusting a default rectangle.
    if (any) FBoundsChanged = false;
    FCachedBounds = result;
    return result;
}

void TCustomFeatures::CollectFeatures(std::vector<TCustomFeature*>& List) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectFeatures(List);
}

void TCustomFeatures::CollectGeoFeatures(std::vector<TGeoFeature*>& List) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectGeoFeatures(List);
}

void TCustomFeatures::CollectGeoQueries(std::vector<TCustomFeature*>& List) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectGeoQueries(List);
}

// Orders the classes by CompareFeatureNames. The sort is stable, so names that compare equal, such
// as "7" and "007", keep their relative order.
void TCustomFeatures::Sort() {
    std::vector<TCustomFeature*> order;
    for (int i = 0; i < Count(); ++i) order.push_back(GetItem(i));
    // Raises the conversion error for a numeric name too long for 32 bits before anything moves.
    std::stable_sort(order.begin(), order.end(), [](TCustomFeature* a, TCustomFeature* b) {
        return CompareFeatureNames(a->GetName(), b->GetName()) < 0;
    });
    BeginUpdate();
    // Positions are filled from the front, so moving an item to index i does not disturb those
    // already placed before it. Each item's own update is cancelled, leaving one change for the
    // whole collection at the end.
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        TCustomFeature* item = order[static_cast<size_t>(i)];
        item->BeginUpdate();
        item->SetIndex(i);
        item->CancelUpdate(false);
    }
    Changed();
    EndUpdate();
}

void TCustomFeatures::ClearIndexes(bool DeleteStorage) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ClearIndex(DeleteStorage);
}

}  // namespace tarvik
