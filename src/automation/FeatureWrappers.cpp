/*
 * Turns automation calls on feature class lists, feature classes, entities and entity sets into
 * calls on the map objects behind them, and wraps what comes back as automation objects again.
 * Methods of the first three kinds reach their object through Live, LiveFeature or LiveEntity, so
 * the check made there runs before the object is used. Objects passed in as arguments are
 * unwrapped by FeatureOf, EntityOf and PointListOf, which go through the global handle table.
 * Copying, moving, saving, deleting and emptying run inside RunAsOneChange. Entities come out of
 * searches and walks with one reference, which either a local owner or the new wrapper must take.
 */
#include "automation/FeatureWrappers.h"

#include "automation/HandleTable.h"
#include "automation/ProjectChanges.h"
#include "core/Files.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "geometry/PointList.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tarvik::automation {

namespace {

// An entity handed out by a search or walk: the wrapper takes over the one reference.
std::unique_ptr<TEntity> Owned(TEntity* Entity) {
    // A null Entity gives an empty pointer, which is what ends the First/Next loops built on this.
    return std::unique_ptr<TEntity>(Entity);
}

// Shared by the nearness tests and by ListDistance, so candidates are admitted and ranked with the
// same set of tests.
const TNearTests AllNearTests{TNearTest::ntPoints, TNearTest::ntLines, TNearTest::ntIntersections,
                              TNearTest::ntArea};

// The least distance of a vertex of either list to the other list.
double ListDistance(TCoordList* A, TCoordList* B) {
    // Both directions are needed, because the nearest vertex may belong to either list. For a line
    // from (0,0) to (100,0) and a single point (50,3), the line's own vertices are about 50.1
    // away, while the point is 3 from the line, so the result is 3. If both lists are empty the
    // largest double is returned.
    double least = std::numeric_limits<double>::max();
    for (int32_t i = 0; i < A->PointCount(); ++i) least = std::min(least, B->DistToPoint(A->GetPoint(i), AllNearTests));
    for (int32_t i = 0; i < B->PointCount(); ++i) least = std::min(least, A->DistToPoint(B->GetPoint(i), AllNearTests));
    return least;
}

// Copies or moves one entity with the options automation uses: duplicates replaced (or
// appended), no attributes or images copied, queries updated.
void CopyEntity(TEntity* Entity, TGeoFeature* To, const std::string& Key, bool Append, bool Move) {
    if (!To) throw EAutomationError("No feature class was passed");
    TDupAction dup = Append ? TDupAction::dupAppend : TDupAction::dupReplace;
    files::TUserAction attribs = files::uaNo, images = files::uaNo, overwrite = files::uaNo;
    if (Move)
        Entity->MoveTo(To, dup, attribs, images, overwrite, Key, true);
    else
        Entity->CopyTo(To, dup, attribs, images, overwrite, Key, true);
}

// The entity as a refusal names it: its class, and its key, else its label, else its id.
std::string EntityName(TEntity* Entity) {
    // Each fallback is tried only when the one before it is empty. With class "Roads", no key, no
    // label and id 42 the result is "Roads id 42"; without a class it is just "id 42".
    std::string name = Entity->Feature() ? Entity->Feature()->GetName() : std::string();
    std::string which = Entity->GetKey();
    if (which.empty()) which = Entity->GetLabelStr();
    if (which.empty()) which = "id " + std::to_string(Entity->GetId());
    return name.empty() ? which : name + " " + which;
}

// Copies or moves the entities into To as one change of the project: all of them, or, when one
// is refused, none, with an error that names the one refused.
void CopyEntities(const std::vector<TEntity*>& Entities, TGeoFeature* To, const std::string& Key, bool Append,
                  bool Move) {
    // Tested before the empty list, so a missing class is refused even when there is nothing to
    // copy, and before To->Project() below needs it.
    if (!To) throw EAutomationError("No feature class was passed");
    if (Entities.empty()) return;
    // The lambda captures by reference, and the vector holds plain pointers, so the caller must
    // keep the entities alive until this returns.
    RunAsOneChange(To->Project(), TRowChanges::rcThroughEntities, [&] {
        for (TEntity* e : Entities) {
            try {
                CopyEntity(e, To, Key, Append, Move);
            } catch (const std::exception& error) {
                // The error has to leave the lambda: swallowed here, the loop would go on and
                // RunAsOneChange would see a success. The text reads, for example, "Moving Roads
                // A1 into Streets was refused, so no entity was moved: " followed by the original
                // reason.
                throw EAutomationError((Move ? "Moving " : "Copying ") + EntityName(e) + " into " + To->GetName() +
                                       " was refused, so no entity was " + (Move ? "moved" : "copied") + ": " +
                                       error.what());
            }
        }
    });
}

}  // namespace

// GetEntitiesNear of a class or query: with ClosestOne only the nearest candidate that snaps, else every
// candidate near the list.
std::unique_ptr<TEntities> EntitiesNear(TCustomFeature* Feature, TCoordList* List, double Buffer, bool ClosestOne) {
    // Works in two steps: the bounding rectangle of the list, with Buffer, fetches candidates
    // cheaply, then each candidate's own points are tested against the list itself. The result is
    // a set even when nothing is near, never null.
    auto result = std::make_unique<TEntities>();
    TEntities candidates;
    Feature->GetEntitiesAt(List->BoundsRect(), Buffer, candidates, false, false, false);
    // With ClosestOne, of the candidates that snap within Buffer the one whose vertices come
    // nearest to the list (or the list's to it) is the result.
    std::unique_ptr<TEntity> best;
    // Its starting value is never compared, because the first candidate that snaps is taken on
    // !best alone.
    double bestDistance = 0;
    // The loop owns one candidate at a time, and assigning the next one to e frees the last,
    // unless it was moved into best.
    for (auto e = Owned(candidates.First()); e; e = Owned(candidates.Next())) {
        TCoordList* points = e->PointList();
        if (!points) continue;
        if (!ClosestOne) {
            // Add gets a pointer that e goes on owning; ownership is not handed over here, unlike
            // the move into best below.
            if (List->IsNearPointList(points, Buffer, AllNearTests, false)) result->Add(e.get());
            continue;
        }
        if (!List->SnapPointList(points, Buffer, AllNearTests, nullptr, nullptr, nullptr, false)) continue;
        double d = ListDistance(List, points);
        // The comparison is strict, so on a tie the earlier candidate stays: with distances 4, 2
        // and 2 the second one wins.
        if (!best || d < bestDistance) {
            // This leaves e empty, which is fine because the distance is already computed and the
            // loop step assigns e anew. points belongs to the moved entity and is not used again.
            best = std::move(e);
            bestDistance = d;
        }
    }
    if (best) result->Add(best.get());
    return result;
}

// ---- TXFeatures ---------------------------------------------------------------------------

TXFeatures::TXFeatures(TGeoFeatures* Features) : FFeatures(Features), FProject(Features->Project()) {
    // Paired with the Release in the destructor, so the list outlives any other holder that lets
    // go of it first. It does not keep the project open, which is why Live asks about that on each
    // call.
    FFeatures->Reference();
}

TXFeatures::~TXFeatures() {
    FFeatures->Release();
}

TGeoFeatures* TXFeatures::Live() const {
    // A list that belongs to no project passes this check, so methods that need FProject must test
    // it themselves.
    if (FProject && !ProjectIsOpen(FProject)) throw EAutomationError("The project of the object was closed");
    return FFeatures;
}

TAutoPtr<IFeature> TXFeatures::GetByName(const std::string& Name) {
    // A lookup that finds nothing gives a null object, not an error, since WrapFeature passes null
    // through.
    return WrapFeature(Live()->GetByName(Name, false));
}

int32_t TXFeatures::Count() {
    return Live()->Count();
}

TAutoPtr<IFeature> TXFeatures::Items(int32_t Index) {
    TGeoFeatures* features = Live();
    // The index is checked against the count of this moment, as classes may have been added since
    // the caller last asked.
    CheckItemIndex(Index, features->Count());
    return WrapFeature(features->GetItem(Index));
}

TAutoPtr<IFeature> TXFeatures::Add() {
    return WrapFeature(Live()->Add());
}

TAutoPtr<IFeature> TXFeatures::New(const std::string& Name, int32_t FeatureType) {
    TGeoFeatures* features = Live();
    // Accepts 0 up to Count - 1. The number comes from the caller as a plain integer, and the cast
    // below would turn any other value into an enumerator that does not exist.
    if (FeatureType < 0 || FeatureType >= static_cast<int32_t>(TEnumTraits<TFeatureType>::Count))
        throw EAutomationError("Unknown feature type " + std::to_string(FeatureType));
    return WrapFeature(features->New(Name, static_cast<TFeatureType>(FeatureType), false, nullptr));
}

TAutoPtr<IFeature> TXFeatures::NewGroup(const std::string& Name) {
    return WrapFeature(Live()->NewGroup(Name, false));
}

void TXFeatures::RegenParamQueries(const std::string& Params) {
    // Called only for its check. It lets a list without a project through, hence the separate test
    // on the next line.
    Live();
    if (!FProject) throw EAutomationError("The feature classes belong to no project");
    FProject->RegenParamQueries(Params);
}

// ---- TXFeature ----------------------------------------------------------------------------

TXFeature::TXFeature(TGeoFeature* Feature) : TXMapObjectOf(Feature, false), FFeature(Feature) {}

TXFeature::~TXFeature() = default;

TGeoFeature* TXFeature::LiveFeature() const {
    // The base class's check must come before the pointer is handed out, so methods use this and
    // not FFeature directly. Some call it for the check alone.
    Live();
    return FFeature;
}

bool TXFeature::GetIsGroup() {
    return LiveFeature()->GetIsGroup();
}

void TXFeature::SetIsGroup(bool Value) {
    LiveFeature()->SetIsGroup(Value);
}

int32_t TXFeature::GetFeatureType() {
    // Only the low seven bits are reported: a stored value of 0x83 reads as 3.
    return static_cast<int32_t>(LiveFeature()->GetFeatureType()) & 0x7F;
}

void TXFeature::SetFeatureType(int32_t Value) {
    TGeoFeature* feature = LiveFeature();
    // The same range as in New. The class is fetched first, so an object that is no longer usable
    // is reported before a bad number.
    if (Value < 0 || Value >= static_cast<int32_t>(TEnumTraits<TFeatureType>::Count))
        throw EAutomationError("Unknown feature type " + std::to_string(Value));
    feature->SetFeatureType(static_cast<TFeatureType>(Value));
}

TAutoPtr<IFeatures> TXFeature::ChildFeatures() {
    return WrapFeatures(LiveFeature()->ChildFeatures());
}

TAutoPtr<IEntity> TXFeature::GetEntityAt(double X, double Y, double Buffer) {
    TEntities hits;
    LiveFeature()->GetEntitiesAt(TDPoint{X, Y}, Buffer, hits, false, true, false);
    // Only the first hit is returned, or null when there is none. The wrapper takes the reference
    // First hands out, so the entity does not depend on the local set that goes away here.
    return AdoptEntity(hits.First());
}

void TXFeature::Print(IMapObject*, const std::string&, double, double) {
    Live();
}

void TXFeature::UpdateQueries(const std::string& KeyList, const std::string& ChangedTable,
                              const std::string& ChangedFields) {
    TGeoFeature* feature = LiveFeature();
    TStringList keys, fields;
    keys.SetCommaText(KeyList);
    fields.SetCommaText(ChangedFields);
    // An empty ChangedFields is passed as null and not as an empty list, so UpdateEntities can
    // tell "no fields named" from a list of names. A class without queries has nothing to update.
    if (TGeoQueries* queries = feature->GeoQueries())
        queries->UpdateEntities(keys, ChangedTable, ChangedFields.empty() ? nullptr : &fields, nullptr, nullptr);
}

void TXFeature::UpdateQueries2(const std::string& Keys, const std::string& ChangedTable,
                               const std::string& ChangedFields) {
    UpdateQueries(Keys, ChangedTable, ChangedFields);
}

TAutoPtr<IEntities2> TXFeature::GetEntitiesNear(IPointList* PointList, double Buffer, bool ClosestOne) {
    TGeoFeature* feature = LiveFeature();
    TCoordList* list = PointListOf(PointList);
    if (!list) throw EAutomationError("No point list was passed");
    return WrapEntities2(EntitiesNear(feature, list, Buffer, ClosestOne));
}

TAutoPtr<IEntity> TXFeature::FirstEntity() {
    TGeoFeature* feature = LiveFeature();
    // The old iterator is destroyed before the new one is built; the assignment alone would have
    // both exist over the class for a moment.
    FIterator.reset();
    FIterator = std::make_unique<TEntityIterator>(feature, true);
    return AdoptEntity(FIterator->First());
}

TAutoPtr<IEntity> TXFeature::NextEntity() {
    LiveFeature();
    // The walk belongs to this wrapper, not to the class. WrapFeature makes a new wrapper each
    // time, so a class fetched again starts without an iterator and needs its own FirstEntity.
    if (!FIterator) throw EAutomationError("FirstEntity must be called before NextEntity");
    return AdoptEntity(FIterator->Next());
}

int32_t TXFeature::EntityCount() {
    return LiveFeature()->GetEntityCount(true);
}

TAutoPtr<IEntity> TXFeature::GetEntity(const std::string& Key) {
    auto entity = Owned(LiveFeature()->GetEntity(Key));
    // An unknown key loads nothing: the entity stays unsaved.
    if (!entity || entity->GetId() <= 0) return nullptr;
    // Ownership passes to the wrapper only here; on the early return above, the local owner frees
    // the entity.
    return AdoptEntity(entity.release());
}

void TXFeature::Empty() {
    TGeoFeature* feature = LiveFeature();
    RunAsOneChange(feature->Project(), TRowChanges::rcThroughEntities, [&] { feature->Empty(true); });
}

TAutoPtr<IEntity> TXFeature::CreateEntity(const std::string& Key) {
    return AdoptEntity(LiveFeature()->CreateEntity(Key));
}

void TXFeature::RegenIndex() {
    LiveFeature()->CreateGridIndex();
}

void TXFeature::RegenQueries() {
    LiveFeature()->RegenQueries(std::string());
}

TAutoPtr<IEntities2> TXFeature::GetEntitiesAt(double X, double Y, double Buffer) {
    auto hits = std::make_unique<TEntities>();
    LiveFeature()->GetEntitiesAt(TDPoint{X, Y}, Buffer, *hits, false, false, false);
    return WrapEntities2(std::move(hits));
}

std::string TXFeature::GetUniqueKey(const std::string& Prefix) {
    return LiveFeature()->GetNewKeyFrom(Prefix);
}

TAutoPtr<IEntity> TXFeature::GetEntity2(int64_t FeatureId) {
    if (FeatureId <= 0) {
        // The check still runs for an id that cannot exist, so an unusable class raises an error
        // here too and does not look like a missing entity.
        LiveFeature();
        return nullptr;
    }
    auto entity = Owned(LiveFeature()->GetEntity(FeatureId));
    // An id that names no stored row loads no geometry.
    if (!entity || entity->GetId() != FeatureId || !entity->PointList() || entity->PointList()->PointCount() == 0)
        return nullptr;
    return AdoptEntity(entity.release());
}

// ---- TXEntity -----------------------------------------------------------------------------

TXEntity::TXEntity(TEntity* Entity) : TXMapObjectOf(Entity, true), FEntity(Entity) {
    // When the base class found no project, the one of the entity's class is taken.
    if (!FProject && Entity->Feature()) FProject = Entity->Feature()->Project();
}

TEntity* TXEntity::LiveEntity() const {
    Live();
    return FEntity;
}

std::string TXEntity::GetKey() {
    return LiveEntity()->GetKey();
}

void TXEntity::SetKey(const std::string& Value) {
    LiveEntity()->SetKey(Value);
}

TAutoPtr<IFeature> TXEntity::Feature() {
    return WrapFeature(LiveEntity()->Feature());
}

double TXEntity::MinX() {
    return LiveEntity()->GetBoundsRect().Left;
}

double TXEntity::MinY() {
    // Top holds the smaller y and Bottom the larger, so MinY reads Top and MaxY reads Bottom.
    return LiveEntity()->GetBoundsRect().Top;
}

double TXEntity::MaxX() {
    return LiveEntity()->GetBoundsRect().Right;
}

double TXEntity::MaxY() {
    return LiveEntity()->GetBoundsRect().Bottom;
}

int64_t TXEntity::Id() {
    return LiveEntity()->GetId();
}

void TXEntity::UpdateQueries() {
    LiveEntity()->UpdateQueries(std::string(), nullptr);
}

TAutoPtr<IPointList> TXEntity::PointList() {
    TEntity* entity = LiveEntity();
    TCoordList* list = entity->PointList();
    // The wrapper is given the entity together with its list; an entity without a list gives null.
    return list ? WrapEntityPointList(entity, list) : nullptr;
}

void TXEntity::UpdateQueries2(const std::string& ChangedData) {
    LiveEntity()->UpdateQueries(ChangedData, nullptr);
}

void TXEntity::UnIndex() {
    LiveEntity()->UnIndex(true);
}

void TXEntity::Save() {
    TEntity* entity = LiveEntity();
    RunAsOneChange(entity->Project(), TRowChanges::rcThroughEntities, [&] { entity->Save(true, true, true, true); });
}

void TXEntity::Index() {
    LiveEntity()->Index();
}

void TXEntity::CopyTo(IFeature* Feature) {
    TEntity* entity = LiveEntity();
    // The empty key and false for Append mean duplicates are replaced. A null Feature comes back
    // from FeatureOf as null and is refused in CopyEntities.
    CopyEntities({entity}, FeatureOf(Feature), std::string(), false, false);
}

void TXEntity::MoveTo(IFeature* Feature) {
    TEntity* entity = LiveEntity();
    CopyEntities({entity}, FeatureOf(Feature), std::string(), false, true);
}

void TXEntity::DeleteEntity() {
    TEntity* entity = LiveEntity();
    RunAsOneChange(entity->Project(), TRowChanges::rcThroughEntities, [&] { entity->Delete(true); });
}

void TXEntity::CopyToKey(IFeature* Feature, const std::string& Key, bool Append) {
    TEntity* entity = LiveEntity();
    CopyEntities({entity}, FeatureOf(Feature), Key, Append, false);
}

// ---- TXEntities ---------------------------------------------------------------------------

template <class I>
TAutoPtr<IEntity> TXEntitiesOf<I>::First() {
    // The position of the walk is kept in the set itself, so two walks over one set disturb each
    // other, and Next continues from wherever the last call left it.
    return AdoptEntity(FEntities->First());
}

template <class I>
TAutoPtr<IEntity> TXEntitiesOf<I>::Next() {
    return AdoptEntity(FEntities->Next());
}

template <class I>
void TXEntitiesOf<I>::AddEntity(IEntity* Entity) {
    TEntity* entity = EntityOf(Entity);
    if (!entity) throw EAutomationError("No entity was passed");
    FEntities->Add(entity);
}

template <class I>
void TXEntitiesOf<I>::AddEntities(IEntities* Entities) {
    if (!Entities) throw EAutomationError("No entity set was passed");
    // Walks the other set through its interface, which moves that set's own position. If one
    // entity is refused, those added before it stay in this set.
    for (auto e = Entities->First(); e; e = Entities->Next()) AddEntity(e.Get());
}

template <class I>
int32_t TXEntitiesOf<I>::Count() {
    return FEntities->Count();
}

template <class I>
void TXEntitiesOf<I>::Clear() {
    FEntities->Clear();
}

template <class I>
void TXEntitiesOf<I>::Intersect(IEntities*) {}

template <class I>
TAutoPtr<IEntity> TXEntitiesOf<I>::FindNearest(IPointList* PointList) {
    TCoordList* list = PointListOf(PointList);
    if (!list) throw EAutomationError("No point list was passed");
    return AdoptEntity(FEntities->FindNearest(list));
}

template <class I>
void TXEntitiesOf<I>::CopyOrMove(IFeature* Feature, bool Move) {
    TGeoFeature* to = FeatureOf(Feature);
    if (!to) throw EAutomationError("No feature class was passed");
    // The set is read whole first: a move changes the classes it walks.
    std::vector<std::unique_ptr<TEntity>> entities;
    // These owners must live until CopyEntities returns, because the vector below only borrows
    // their pointers.
    for (auto e = Owned(FEntities->First()); e; e = Owned(FEntities->Next())) entities.push_back(std::move(e));
    std::vector<TEntity*> each;
    for (auto& e : entities) each.push_back(e.get());
    CopyEntities(each, to, std::string(), false, Move);
    // Reached only when the whole move succeeded. A refused move throws above and leaves the set
    // as it was, so the caller can correct the cause and try again.
    if (Move) FEntities->Clear();
}

template <class I>
void TXEntitiesOf<I>::CopyTo(IFeature* Feature) {
    CopyOrMove(Feature, false);
}

template <class I>
void TXEntitiesOf<I>::MoveTo(IFeature* Feature) {
    CopyOrMove(Feature, true);
}

// The member templates are defined in this source file, so other files can link only against the
// instantiations listed here. Another interface type would need its own line.
template class TXEntitiesOf<IEntities>;
template class TXEntitiesOf<IEntities2>;

// ---- factories and unwrapping -------------------------------------------------------------

TAutoPtr<IFeatures> WrapFeatures(TGeoFeatures* Features) {
    if (!Features) return nullptr;
    return TAutoPtr<IFeatures>(new TXFeatures(Features));
}

TAutoPtr<IFeature> WrapFeature(TGeoFeature* Feature) {
    if (!Feature) return nullptr;
    return TAutoPtr<IFeature>(new TXFeature(Feature));
}

TAutoPtr<IEntity> AdoptEntity(TEntity* Entity) {
    // Null in, null out, which is how First and Next tell the caller that a walk has ended.
    // Otherwise the reference now belongs to the wrapper and the caller must not free it.
    if (!Entity) return nullptr;
    return TAutoPtr<IEntity>(new TXEntity(Entity));
}

TAutoPtr<IEntities2> WrapEntities2(std::unique_ptr<TEntities> Entities) {
    return TAutoPtr<IEntities2>(new TXEntitiesOf<IEntities2>(std::move(Entities)));
}

TAutoPtr<IEntities> WrapBorrowedEntities(TEntities* Entities) {
    // Takes a plain pointer where WrapEntities takes a unique_ptr: ownership of the set is not
    // transferred by this call.
    if (!Entities) return nullptr;
    return TAutoPtr<IEntities>(new TXEntitiesOf<IEntities>(Entities));
}

TAutoPtr<IEntities2> WrapBorrowedEntities2(TEntities* Entities) {
    if (!Entities) return nullptr;
    return TAutoPtr<IEntities2>(new TXEntitiesOf<IEntities2>(Entities));
}

TAutoPtr<IEntities> WrapEntities(std::unique_ptr<TEntities> Entities) {
    return TAutoPtr<IEntities>(new TXEntitiesOf<IEntities>(std::move(Entities)));
}

TAutoPtr<IQueries> TXFeature::Queries() {
    return WrapQueries(LiveFeature()->GeoQueries());
}

TAutoPtr<IMapTables> TXFeature::DetailTables() {
    return WrapMapTables(LiveFeature()->DetailTables());
}

TAutoPtr<IMapTable> TXFeature::GetTable(const std::string& Name) {
    TMapTables* tables = LiveFeature()->DetailTables();
    // Having no detail tables gives null, just like having no table list entry to wrap.
    return tables ? WrapMapTable(tables->GetByName(Name)) : nullptr;
}

TAutoPtr<IQuery> TXFeature::GetQuery(const std::string& Name) {
    TGeoQueries* queries = LiveFeature()->GeoQueries();
    return queries ? WrapQuery(queries->GetByName(Name, true)) : nullptr;
}

TAutoPtr<IStyle> TXFeature::GetDefaultStyle() {
    return WrapStyle(LiveFeature()->DefaultStyle());
}

void TXFeature::SetDefaultStyle(IStyle* Value) {
    TGeoFeature* feature = LiveFeature();
    feature->SetDefaultStyle(StyleOf(Value));
}

TPlainValue TXFeature::GetLinkedValue(const std::string& Key, const std::string& Table, const std::string& Field) {
    TMapTables* tables = LiveFeature()->DetailTables();
    TMapTable* table = tables ? tables->GetByName(Table) : nullptr;
    // Whatever is missing on the way, be it table, key, field, column or row, gives the same Null
    // result, so a caller cannot tell an absent row from an empty value.
    if (!table || Key.empty() || Field.empty()) return {};
    // A column the table does not have is Null rather than a failing statement; the key and
    // the column name reach the statement quoted.
    TSQLConnection* connection = table->Connection();
    // A table defined by an SQL query is not looked up by TableName; for it, a missing column is
    // caught after the fetch, by FindColumnIndex.
    if (!connection || (!table->IsSQLQuery() && !connection->FindColumn(table->TableName, Field))) return {};
    std::unique_ptr<TSQLResult> rows = table->GetResultset(std::vector<std::string>{Key}, {Field});
    if (!rows || rows->RowCount == 0) return {};
    // The row must be chosen before GetVariant reads from it. Only the first row counts: if three
    // rows share the key, the other two are ignored.
    rows->CurRow = 0;
    const int column = rows->FindColumnIndex(Field);
    if (column < 0) return {};
    TDBVariant value = rows->GetVariant(column);
    if (auto* n = std::get_if<int64_t>(&value)) return *n;
    if (auto* d = std::get_if<double>(&value)) return *d;
    if (auto* t = std::get_if<std::string>(&value)) return *t;
    // Bytes are carried in a string built from the range, so its length is kept even with zero
    // bytes inside. A value that matches none of the four types falls through to Null.
    if (auto* b = std::get_if<std::vector<uint8_t>>(&value)) return std::string(b->begin(), b->end());
    return {};
}

TGeoFeature* FeatureOf(IMapObject* Value) {
    // Null is passed on and not refused, so each caller decides whether a missing class is an
    // error. Any other object is looked up by its handle as the type asked for, since the
    // parameter type alone would also admit an entity.
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TGeoFeature>(Value->InternalObject(), "feature class");
}

TEntity* EntityOf(IMapObject* Value) {
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TEntity>(Value->InternalObject(), "entity");
}

TCoordList* PointListOf(IPointList* Value) {
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TCoordList>(Value->InternalObject(), "point list");
}

}  // namespace tarvik::automation
