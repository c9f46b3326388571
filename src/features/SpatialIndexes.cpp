// Building, dropping, flushing and optimising the spatial indexes of feature classes, the
// regeneration of their thematic queries (through the hooks the query code registers), bounds
// and the repair of area islands.
#include "features/GeoFeature.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/EntityHandles.h"
#include "features/EntityKinds.h"
#include "features/GeoFeatures.h"
#include "features/GridBlocks.h"
#include "features/QueryHooks.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/PageFile.h"
#include "storage/Storage.h"
#include "symbology/GeoQueries.h"

#include <filesystem>
#include <memory>

namespace tarvik {

namespace {
// The one hook table of the program. It is built on first call, so it exists for a caller that
// registers hooks during static initialisation. Callers test a hook before they call it, because
// nothing guarantees that it was registered.
TFeatureQueryHooks& QueryHooksSlot() {
    static TFeatureQueryHooks hooks;
    return hooks;
}
}  // namespace

// Replaces the whole table: a hook left unset in Hooks is gone afterwards, even if an earlier call
// had set it.
void SetFeatureQueryHooks(TFeatureQueryHooks Hooks) {
    NoteInstalled(__func__);
    QueryHooksSlot() = std::move(Hooks);
}
const TFeatureQueryHooks& FeatureQueryHooks() { return QueryHooksSlot(); }

namespace spatialindexes_detail {

// Without a hook the count is 0, so the progress lengths below then cover the entities only.
int32_t QueryEntityCount(TGeoFeature& Feature) {
    const auto& count = FeatureQueryHooks().QueryEntityCount;
    return count ? count(Feature) : 0;
}

// A progress loop of the global timer, stopped however the work ends.
class TProgressLoop {
public:
    // CreateGridIndex opens such a loop while the one of RegenIndexes is still running, so Start
    // and Stop must stay paired and nested.
    TProgressLoop(int32_t Length, const std::string& Text) { ProgressTimer().Start(Length, Text); }
    ~TProgressLoop() { ProgressTimer().Stop(); }
    TProgressLoop(const TProgressLoop&) = delete;
    TProgressLoop& operator=(const TProgressLoop&) = delete;
    static bool Escaped() { return ProgressTimer().Escape(); }
};

// The grid store's 800-byte directory block after clearing it.
void ClearStore(TStorage& Store) {
    // The order matters: the store is made writable before it is changed, and the directory block
    // is reserved straight after the clearing, before any index stream can take handle 0.
    MakeWritable(Store);
    Store.Clear();
    ReserveDirectoryBlock(Store);
}

}  // namespace spatialindexes_detail

// ---------------------------------------------------------------------------------------------
// one class

bool TGeoFeature::IsIndexed() {
    // A class outside the older store answers true without its index being looked at.
    if (!IsOlderStore()) return true;
    if (FIsGroup) {
        // A group has no index of its own to judge: one child without an index makes it false, and
        // a group without children counts as indexed.
        for (int i = 0; i < FChildFeatures->Count(); ++i)
            if (!FChildFeatures->GetItem(i)->IsIndexed()) return false;
        return true;
    }
    // A grid that exists but has an empty root counts as not indexed. HasGrid is asked first so
    // that Grid is reached only when there is one.
    return HasGrid() && Grid().Root && !Grid().Root->IsEmpty();
}

// Does nothing for a class without a database class behind it; CreateGridIndex handles the older
// store itself.
void TGeoFeature::RegenIndex() {
    if (FTarvikClass) FTarvikClass->RegenIndex(true);
}

// DeleteStorage tells whether the stored blocks go too. DropGrid passes false after it has cleared
// the whole store, when there are no blocks left to free one by one.
void TGeoFeature::ClearIndex(bool DeleteStorage) {
    if (!IsOlderStore()) {
        if (FTarvikClass) FTarvikClass->Layer().Empty();
    } else {
        FGridDepth = 0;
        // Dropping the tree with its storage changes the store, so the store has to be writable
        // before DropGridTree runs.
        if (DeleteStorage)
            if (TStorage* store = GridStorage()) MakeWritable(*store);
        DropGridTree(DeleteStorage);
        if (FeatureQueryHooks().ClearIndexes) FeatureQueryHooks().ClearIndexes(*this, DeleteStorage);
        // -1 means that no grid index of this class is stored.
        FGridIndexStorageHandle = -1;
    }
    FChildFeatures->ClearIndexes(DeleteStorage);
}

// Rebuilds the index of this class and the classes below it in one pass: drop the old grids,
// prepare each root, walk the entities, then close the brackets and regenerate the queries.
void TGeoFeature::CreateGridIndex() {
    using namespace spatialindexes_detail;
    if (!IsOlderStore()) {
        RegenIndex();
        return;
    }
    DropGrid();
    const std::vector<TGeoFeature*> classes = AllGeoFeatures();
    // The length adds queries to entities, for example 500 entities and 40 query results give 540
    // steps. At 0 the work ends here, with the old index already dropped.
    int32_t length = GetEntityCount(true);
    for (TGeoFeature* f : classes) length += QueryEntityCount(*f);
    if (length <= 0) return;
    TProgressLoop progress(length, "Indexing \"" + GetPath() + "\"...");
    // Each root gets its rectangle and its expected entity count before the first entity is
    // indexed. Building stays true until finishIndexing clears it.
    for (TGeoFeature* f : classes) {
        f->TCustomFeature::BeginUpdate();
        f->Grid().Root->SetGridRect(f->GetBoundsRect());
        f->Grid().Root->PreQuad(f->GetEntityCount(true));
        f->Grid().Building = true;
    }
    // The brackets close and the queries follow also when Escape ended the walk.
    TScopeGuard finishIndexing([&classes] {
        // Building is cleared before the queries are regenerated, so they run on a grid that is no
        // longer marked as being built. The update bracket closes last.
        for (TGeoFeature* f : classes) {
            f->Grid().Building = false;
            f->RegenQueries(std::string());
            f->TCustomFeature::EndUpdate();
        }
    });
    bool escaped = false;
    for (TGeoFeature* f : classes) {
        // After Escape the remaining classes are passed over here, but finishIndexing still closes
        // their brackets.
        if (escaped || !f->Entities()) continue;
        std::unique_ptr<TEntity> entity(f->CreateEntity(std::string()));
        if (!entity) continue;
        bool first = true;
        for (bool more = f->Entities()->GetFirstEntity(*entity); more; more = f->Entities()->GetNextEntity(*entity)) {
            const TDRect bounds = entity->GetBoundsRect();
            // The first entity replaces the old bounds instead of growing them, so bounds that had
            // become too large shrink again. With entities spanning 0 to 10 and 5 to 20 in X, the
            // class ends at 0 to 20.
            if (first) {
                f->SetBoundsRect(bounds);
            } else {
                TDRect grown = f->TCustomFeature::GetBoundsRect();
                ExtendDRect(bounds, grown);
                f->SetBoundsRect(grown);
            }
            first = false;
            entity->Index();
            ProgressTimer().Step();
            if (TProgressLoop::Escaped()) {
                escaped = true;
                break;
            }
        }
    }
    // The normal path finishes here rather than in the guard's destructor, while the progress loop
    // is still open.
    finishIndexing.Run();
}

// A database class takes its box from its layer; otherwise the entities are walked and their boxes
// joined.
void TGeoFeature::RecalcBounds() {
    if (FTarvikClass) {
        FBoundsRect = FTarvikClass->Layer().GetBoundBox(true);
    } else if (FEntities) {
        std::unique_ptr<TEntity> entity(CreateEntity(std::string()));
        bool first = true;
        for (bool more = entity && FEntities->GetFirstEntity(*entity); more; more = FEntities->GetNextEntity(*entity)) {
            // An empty entity has no extent to add and must not count as the first one.
            if (entity->IsEmpty()) continue;
            // The old bounds are cleared only once a non-empty entity is found, so a class without
            // one keeps the bounds it had.
            if (first) ResetBounds();
            first = false;
            UpdateBoundsRect(entity->GetBoundsRect());
        }
    }
    FlagBoundsChanged();
}

// The reset runs through the whole subtree, so the bounds of child classes are cleared along with
// those of the class it is called on.
void TGeoFeature::ResetBounds() {
    TCustomFeature::ResetBounds();
    for (int i = 0; i < FChildFeatures->Count(); ++i) FChildFeatures->GetItem(i)->ResetBounds();
}

// Does nothing for a class without queries or when no hook is registered. Changes goes to the hook
// unread; the callers in this file pass an empty string.
void TGeoFeature::RegenQueries(const std::string& Changes) {
    if (FGeoQueries->Count() == 0) return;
    const auto& regen = FeatureQueryHooks().RegenQueries;
    if (!regen) return;
    TBusyHandler& busy = BusyHandler();
    const std::string path = GetPath();
    busy.Start("Generating queries of \"%s\"...", {path});
    TScopeGuard stopBusy([&busy] { busy.Stop(); });
    // Through this callback the hook reports a failed query without throwing. It refers to local
    // variables here, so the hook must not keep it beyond the call.
    regen(*this, Changes, [&busy, &path](const std::string& Message) {
        busy.Error(Format("ERROR: Cannot generate \"%s\". %s", path.c_str(), Message.c_str()));
    });
    stopBusy.Run();
}

void TGeoFeature::CheckIslands() {
    using namespace spatialindexes_detail;
    // In the older store a group only passes the call to its children. In a database project it
    // goes on to the type test below.
    if (FIsGroup && IsOlderStore()) {
        FChildFeatures->CheckIslands();
        return;
    }
    if (GetFeatureType() != TFeatureType::ftArea) return;
    for (TGeoFeature* f : AllGeoFeatures()) {
        if (!f->Entities()) continue;
        std::unique_ptr<TEntity> entity(f->CreateEntity(std::string()));
        // The cast also gives null when no entity could be created, so one test covers both cases.
        auto* area = dynamic_cast<TAreaEntity*>(entity.get());
        if (!area) continue;
        TProgressLoop progress(f->GetEntityCount(false), "Checking for islands in " + f->GetName() + "...");
        for (bool more = f->Entities()->GetFirstEntity(*area); more && !TProgressLoop::Escaped();
             more = f->Entities()->GetNextEntity(*area)) {
            TCoordList* list = area->PointList();
            if (!list) continue;
            // The coordinates are compared as bytes before and after the check, so that only
            // entities it really changed are saved and indexed again.
            TBytesStream before, after;
            list->SaveToStream(before);
            area->CheckIslands();
            list->SaveToStream(after);
            if (before.ToBytes() != after.ToBytes()) {
                // The entity leaves the index while it is still stored in its old form, and
                // returns to it after the save with the corrected coordinates.
                area->UnIndex(false);
                area->Save(true, true, true, true);
                area->Index();
            }
            ProgressTimer().Step();
        }
    }
}

// Only forgets the handles and frees nothing. It suits the moment after the grid store was
// cleared, when the numbers no longer name existing blocks.
void TGeoFeature::ResetStorageHandles() {
    FGridIndexStorageHandle = -1;
    for (int i = 0; i < FChildFeatures->Count(); ++i) FChildFeatures->GetItem(i)->ResetStorageHandles();
    if (FeatureQueryHooks().ResetStorageHandles) FeatureQueryHooks().ResetStorageHandles(*this);
}

// The same for the entity and attribute stores: the entity table, the attribute table and each
// attribute hold a handle of their own.
void TGeoFeature::ResetEntityHandles() {
    if (FEntities) FEntities->SetStorageHandle(-1);
    if (FAttributes) {
        FAttributes->SetStorageHandle(-1);
        for (int32_t i = 0; i < FAttributes->Count(); ++i) FAttributes->GetItem(i)->SetStorageHandle(-1);
    }
    for (int i = 0; i < FChildFeatures->Count(); ++i) FChildFeatures->GetItem(i)->ResetEntityHandles();
}

// ---------------------------------------------------------------------------------------------
// the whole project

void TGeoFeatures::RegenQueries() {
    TProject* project = Project();
    if (!project) return;
    // The query index is emptied first, so no result of a query that has since changed or gone
    // stays in it.
    if (TTarvikSQLite* db = Database())
        if (TPageFile* queryIndex = db->TTreeFile(); queryIndex && !queryIndex->IsEmpty()) queryIndex->Empty();
    TBusyHandler& busy = BusyHandler();
    busy.Start("Generating queries...");
    TScopeGuard stopBusy([&busy] { busy.Stop(); });
    for (TGeoFeature* f : project->GeoFeatures()->AllGeoFeaturesOfProject()) {
        if (busy.Aborted) break;
        f->RegenQueries(std::string());
    }
    // The database is told that the queries are regenerated only after a run that was not aborted,
    // since an aborted one leaves classes undone.
    if (TTarvikSQLite* db = Database(); db && !busy.Aborted) db->QueriesRegenerated();
    stopBusy.Run();
}

// The const_cast is needed because CollectGeoFeatures is not const; the call itself only fills the
// list.
std::vector<TGeoFeature*> TGeoFeatures::AllGeoFeaturesOfProject() const {
    std::vector<TGeoFeature*> list;
    const_cast<TGeoFeatures*>(this)->CollectGeoFeatures(list);
    return list;
}

// Unlike RegenQueries this empties nothing beforehand: each class is handed to the hook together
// with the changed parameters. Escape is tested between classes, not within one.
void TGeoFeatures::RegenParamQueries(const std::vector<TObject*>& Params) {
    using namespace spatialindexes_detail;
    TProject* project = Project();
    const auto& regen = FeatureQueryHooks().RegenParamQueries;
    if (!project || !regen) return;
    const std::vector<TGeoFeature*> classes = project->GeoFeatures()->AllGeoFeaturesOfProject();
    int32_t length = 0;
    for (TGeoFeature* f : classes) length += QueryEntityCount(*f);
    TProgressLoop progress(length, "Regenerating queries...");
    for (TGeoFeature* f : classes) {
        if (TProgressLoop::Escaped()) break;
        regen(*f, Params);
    }
}

void TGeoFeatures::RecalcMetrics() {
    if (TTarvikSQLite* db = Database()) db->RecalcFeatureMetrics();
}

void TGeoFeatures::DropGrid() {
    // A nested collection owns only part of the indexes, so it removes its own blocks and leaves
    // the rest of the store alone.
    if (!IsTopLevel()) {
        ClearIndexes(true);
        return;
    }
    if (TTarvikSQLite* db = Database()) {
        db->DropSpatialIndices();
        return;
    }
    // The store is cleared as a whole, then the handles into it are forgotten, and last the trees
    // are dropped with false, because their blocks are already gone.
    if (TStorage* store = Project() ? Project()->GridStore() : nullptr) spatialindexes_detail::ClearStore(*store);
    ResetStorageHandles();
    ClearIndexes(false);
}

void TGeoFeatures::RegenIndexes() {
    using namespace spatialindexes_detail;
    TProject* project = Project();
    if (!project) return;
    if (TTarvikSQLite* db = Database()) {
        TBusyHandler& busy = BusyHandler();
        busy.Start(std::string());
        TScopeGuard stopBusy([&busy] { busy.Stop(); });
        // The R-tree is rebuilt before the queries are regenerated, so that they run against a
        // complete index.
        db->RebuildRTree(true);
        RegenQueries();
        stopBusy.Run();
        return;
    }
    TCollection* views = project->Views();
    if (views) views->BeginUpdate();
    // Closes the update bracket of the views however the function is left; a project without views
    // skips both ends.
    struct TViewsEnd {
        TCollection* Views;
        ~TViewsEnd() {
            if (Views) Views->EndUpdate();
        }
    } viewsEnd{views};
    DropGrid();
    project->Changed();
    const std::vector<TGeoFeature*> classes = project->GeoFeatures()->AllGeoFeaturesOfProject();
    int32_t length = GetEntityCount();
    for (TGeoFeature* f : classes) length += QueryEntityCount(*f);
    if (length > 0) {
        TProgressLoop progress(length, "Indexing...");
        for (TGeoFeature* f : classes) {
            if (TProgressLoop::Escaped()) break;
            // An error in one class is shown and the next class is still indexed.
            try {
                f->CreateGridIndex();
            } catch (const Exception& e) {
                UIServices().ShowException(e.Message());
            }
        }
    }
    // Reached also after Escape or with nothing to index; OptimizeGrid decides for itself whether
    // the project qualifies.
    OptimizeGrid();
}

// Writes the grid trees to the grid store, which is made writable first. Escape returns at once,
// so trees later in the list stay unflushed.
void TGeoFeatures::FlushGrid(bool FreeMem) {
    using namespace spatialindexes_detail;
    TProject* project = Project();
    if (!project) return;
    const std::vector<TCustomFeature*> all = AllFeaturesOfProject();
    if (TStorage* store = project->GridStore()) MakeWritable(*store);
    TProgressLoop progress(int32_t(all.size()), "Saving indexes...");
    for (TCustomFeature* f : all) {
        if (TProgressLoop::Escaped()) return;
        if (f->HasGrid() && f->Grid().Root) f->Grid().Root->Flush(FreeMem);
        ProgressTimer().Step();
    }
}

int32_t TGeoFeature::GridOverhead() const {
    return TCustomFeature::GridOverhead() + (FGeoQueries ? FGeoQueries->GridOverhead() : 0);
}

int32_t TGeoFeatures::EntityOverhead() const {
    // A class without an entity table adds only the size of its object.
    int64_t bytes = 0;
    if (TProject* project = Project())
        for (TGeoFeature* f : project->GeoFeatures()->AllGeoFeaturesOfProject())
            bytes += int64_t(sizeof(TGeoFeature)) + (f->Entities() ? f->Entities()->Overhead() : 0);
    return int32_t(bytes);
}

// Starts at the project's own collection whichever collection is asked, and is empty without a
// project.
std::vector<TCustomFeature*> TGeoFeatures::AllFeaturesOfProject() const {
    std::vector<TCustomFeature*> list;
    if (TProject* project = Project()) project->GeoFeatures()->CollectFeatures(list);
    return list;
}

void TGeoFeatures::OptimizeGrid() {
    using namespace spatialindexes_detail;
    TProject* project = Project();
    // Only older-store projects below version 1.599 are rewritten; for others this is a no-op.
    if (!project || project->MapVersion() >= 1.599 || !project->OlderStores()) return;
    std::unique_ptr<TStorage> store;
    std::string name;
    // The copy is first tried as a file at the project's location. A missing location is thrown on
    // purpose to reach the same fallback as a failed creation: a temporary store.
    try {
        if (project->Location().empty()) throw EMapError("no location");
        name = OlderStoreName(project->Location(), ".opt");
        store = std::make_unique<TStorage>(name, project->MapVersion(), blockfiles::fmCreateNew, 0x20000);
    } catch (const Exception&) {
        name = "opt";
        store = std::make_unique<TStorage>(name, project->MapVersion(), blockfiles::fmCreateTemp, 0x20000);
    }
    ReserveDirectoryBlock(*store);
    const std::vector<TCustomFeature*> all = AllFeaturesOfProject();
    // The streams are copied first; the trees take the new handles only when every copy was
    // made, so that Escape leaves the project's grid store and its trees as they were.
    std::vector<std::pair<TGridBlock*, int32_t>> moves;
    {
        TProgressLoop progress(int32_t(all.size()), "Optimizing indexes...");
        for (TCustomFeature* f : all) {
            if (TProgressLoop::Escaped()) return;
            if (f->HasGrid() && f->Grid().Root) f->Grid().Root->CopyStreams(*store, moves);
            ProgressTimer().Step();
        }
    }
    // From here on the trees refer to the new store, so there is no way back by Escape.
    TGridBlock::ApplyMoves(moves);
    for (TCustomFeature* f : all) {
        // The old handle numbers a block of the old store. With -1 the index is written as a new
        // block, and its new handle is what WriteGridDirectory lists afterwards.
        f->SetGridIndexStorageHandle(-1);
        f->WriteGridIndex(*store);
    }
    WriteGridDirectory(*store, all);
    store->Flush();
    // Streams still open on the old store are let go before that store is destroyed below.
    ReleaseGridStreams();
    // The old store lets go of its file before the new one takes its name.
    const std::string gridName = OlderStoreName(project->Location(), ".idx");
    project->OlderStores()->Grid.reset();
    store->SaveAs(gridName, true);
    MakeWritable(*store);
    project->OlderStores()->Grid = std::move(store);
}

void TGeoFeatures::CheckIslands() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CheckIslands();
}

void TGeoFeatures::ReleaseGridStreams() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ReleaseGridStreams();
}

void TGeoFeatures::ResetStorageHandles() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ResetStorageHandles();
}

void TGeoFeatures::ResetEntityHandles() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ResetEntityHandles();
}

}  // namespace tarvik
