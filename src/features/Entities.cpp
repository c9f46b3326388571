/*
 * Holds sets of entity ids grouped by feature class, and walks the entities of such a set or of
 * whole classes. TEntities keeps one sorted id list per class and a single walk position that its
 * First, Next, Last and Prev calls share; its lists can be moved out to one temporary file through
 * TEntitySpillStore. TEntityIterator either passes the walk on to a TEntities or goes through a
 * list of classes itself, by row scan for database classes and by handle position for the older
 * store. A walk begins with First or FirstId and goes on with Next or NextId.
 */
#include "features/Entities.h"

#include "core/MemoryUnits.h"
#include "data/SQLCursor.h"
#include "features/Entity.h"
#include "features/EntityRowScan.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/PointList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <unordered_set>

namespace tarvik {

// ---------------------------------------------------------------------------------------------
// TEntitySpillStore

TEntitySpillStore::TEntitySpillStore() = default;

TEntitySpillStore::~TEntitySpillStore() {
    if (FFile) std::fclose(FFile);
}

// One store, and so one temporary file, serves the id lists of all sets; each memory unit finds
// its bytes through its own handle.
TEntitySpillStore& EntitySpillStore() {
    static TEntitySpillStore store;
    return store;
}

// A handle is a position in FBlocks counted from 1, so handle 3 reads FBlocks[2]. A unit that was
// never spilled has no handle above 0 and is left as it is.
void TEntitySpillStore::Load(TMemoryUnit* Unit) {
    const int32_t handle = Unit->Handle();
    if (handle <= 0 || handle > static_cast<int32_t>(FBlocks.size()) || !FFile) return;
    const TBlock& block = FBlocks[static_cast<size_t>(handle - 1)];
    void* p = Unit->Lock(false, block.Size);
    const bool read = std::fseek(FFile, block.Offset, SEEK_SET) == 0 &&
                      std::fread(p, 1, static_cast<size_t>(block.Size), FFile) == static_cast<size_t>(block.Size);
    // Unlocked before the throw below, so that a failed read does not leave the unit locked.
    Unit->Unlock(false);
    if (!read) throw EReadError("Could not read a spilled entity list back from the temporary file");
}

// Only a modified unit is written. An unmodified one is just cleared from memory, since what was
// last written for it is still in the file for Load to bring back.
void TEntitySpillStore::Discard(TMemoryUnit* Unit) {
    if (Unit->Modified()) {
        // The file is made on the first spill; the system removes it when the program ends.
        if (!FFile) FFile = std::tmpfile();
        if (!FFile) throw EWriteError("Could not create temporary storage.");
        if (Unit->Handle() <= 0) {
            FBlocks.push_back({});
            Unit->SetHandle(static_cast<int32_t>(FBlocks.size()));
        }
        TBlock& block = FBlocks[static_cast<size_t>(Unit->Handle() - 1)];
        const int32_t size = Unit->Size();
        // A block that grew gets new room at the end; a smaller one is rewritten in place.
        if (size > block.Size || block.Size == 0) {
            // Room is judged by the size last written: a block of 800 bytes rewritten with 600
            // keeps its offset, but a later 700 is more than 600 and moves it to the end.
            std::fseek(FFile, 0, SEEK_END);
            block.Offset = std::ftell(FFile);
        }
        block.Size = size;
        const bool written = std::fseek(FFile, block.Offset, SEEK_SET) == 0 &&
                             (size == 0 || std::fwrite(Unit->Memory(), 1, static_cast<size_t>(size), FFile) ==
                                               static_cast<size_t>(size));
        if (!written) throw EWriteError("Could not write an entity list to the temporary file");
        ++FWrites;
        // Reached only after a complete write. When the write fails, the throw leaves the unit
        // marked as modified and its memory uncleared.
        Unit->SetModified(false);
    }
    Unit->Clear();
}

// ---------------------------------------------------------------------------------------------
// TEntities

TEntities::TEntities() : FMemory(GlobalMemoryUnits()) {}

TEntities::TEntities(TMemoryUnits& Memory) : FMemory(Memory) {}

TEntities::~TEntities() { Clear(); }

// Sets are keyed by feature class, so a query is replaced by the class it answers. Ids added
// through a query and through its class land in the same list.
TGeoFeature* TEntities::ClassOf(TCustomFeature* Feature) {
    if (!Feature) return nullptr;
    if (auto* g = dynamic_cast<TGeoFeature*>(Feature)) return g;
    return Feature->GetGeoFeature();
}

int32_t TEntities::IndexOfFeature(const TGeoFeature* Feature) const {
    for (size_t i = 0; i < FFeatures.size(); ++i)
        if (FFeatures[i].Feature == Feature) return static_cast<int32_t>(i);
    return -1;
}

// The returned reference points into FFeatures and holds only until a class is added or dropped.
// The id list itself is a separate heap object and keeps its address while its class stays in the
// set.
TEntities::TPair& TEntities::PairOf(TGeoFeature* Feature) {
    const int32_t i = IndexOfFeature(Feature);
    if (i >= 0) return FFeatures[static_cast<size_t>(i)];
    auto ids = std::make_unique<THugeInt64List>(FMemory, BucketSize);
    // Add depends on this pair of settings: a repeated id must leave the list's length unchanged,
    // or FCount would count it twice.
    ids->SetSorted(true);
    ids->Duplicates = TDuplicates::dupIgnore;
    ids->OnLoad = MakeMethod(&EntitySpillStore(), &TEntitySpillStore::Load);
    ids->OnDiscard = MakeMethod(&EntitySpillStore(), &TEntitySpillStore::Discard);
    FFeatures.push_back({Feature, std::move(ids)});
    return FFeatures.back();
}

// Erasing moves the later classes down by one, so the walk position and the limit are shifted with
// them to go on naming the same classes.
void TEntities::DropPair(int32_t Index) {
    FFeatures.erase(FFeatures.begin() + Index);
    // A walk standing in the dropped class goes on with the class after it.
    if (Index < FCurFeature) {
        --FCurFeature;
    } else if (Index == FCurFeature) {
        // Stands the walk on the last id of the class before, so that NextId finds that class used
        // up and moves on. With classes 0, 1 and 2 and the walk in 1, dropping 1 sets FCurFeature
        // to 0, and NextId then reaches the former class 2, now at 1. Dropping class 0 gives -1,
        // which NextId takes as a start from the first class.
        --FCurFeature;
        FCurEntity = FCurFeature >= 0 ? FFeatures[static_cast<size_t>(FCurFeature)].Ids->Count() - 1 : -1;
        // A walk limited to the dropped class must not run on into another one. Past the last
        // class both NextId and PrevId answer -1.
        if (FLimitFeature >= 0) FCurFeature = static_cast<int32_t>(FFeatures.size());
    }
    if (FLimitFeature > Index) --FLimitFeature;
}

// Ids of 0 or below are refused, because First and Next take only an id above 0 for an entity.
// FCount grows by the change in the list's length, so adding the same id twice raises it once.
void TEntities::Add(TCustomFeature* Feature, int64_t Id) {
    TGeoFeature* feature = ClassOf(Feature);
    if (!feature || Id <= 0) return;
    THugeInt64List& ids = *PairOf(feature).Ids;
    const int32_t before = ids.Count();
    ids.Add(Id);
    FCount += ids.Count() - before;
}

void TEntities::Add(TEntity* Entity) {
    if (Entity) Add(Entity->Feature(), Entity->GetId());
}

void TEntities::Add(TEntities& Entities) {
    for (TPair& pair : Entities.FFeatures)
        for (int32_t i = 0; i < pair.Ids->Count(); ++i) Add(pair.Feature, pair.Ids->Get(i));
}

void TEntities::Remove(TCustomFeature* Feature, int64_t Id) {
    const int32_t p = IndexOfFeature(ClassOf(Feature));
    if (p < 0) return;
    THugeInt64List& ids = *FFeatures[static_cast<size_t>(p)].Ids;
    const int32_t index = ids.IndexOf(Id);
    if (index < 0) return;
    ids.Delete(index);
    --FCount;
    // Keeps a forward walk from skipping an id when the list closes up. With ids 5, 8 and 12 and
    // the walk on 8 (index 1), removing 8 sets FCurEntity to 0, and NextId reads index 1, now 12.
    if (p == FCurFeature && index <= FCurEntity) --FCurEntity;
    if (ids.Count() == 0) DropPair(p);
}

int32_t TEntities::RemoveClass(TCustomFeature* Feature) {
    const int32_t p = IndexOfFeature(ClassOf(Feature));
    if (p < 0) return 0;
    const int32_t n = FFeatures[static_cast<size_t>(p)].Ids->Count();
    FCount -= n;
    DropPair(p);
    return n;
}

void TEntities::Remove(TEntity* Entity) {
    if (Entity) Remove(Entity->Feature(), Entity->GetId());
}

void TEntities::Remove(TEntities& Entities) {
    for (TPair& other : Entities.FFeatures) {
        const int32_t p = IndexOfFeature(other.Feature);
        if (p < 0) continue;
        THugeInt64List& ids = *FFeatures[static_cast<size_t>(p)].Ids;
        for (int32_t i = 0; i < other.Ids->Count(); ++i) {
            const int32_t index = ids.IndexOf(other.Ids->Get(i));
            if (index < 0) continue;
            ids.Delete(index);
            --FCount;
        }
    }
}

bool TEntities::Contains(TCustomFeature* Feature, int64_t Id) {
    const int32_t p = IndexOfFeature(ClassOf(Feature));
    return p >= 0 && FFeatures[static_cast<size_t>(p)].Ids->IndexOf(Id) >= 0;
}

bool TEntities::Contains(TEntity* Entity) {
    return Entity && Contains(Entity->Feature(), Entity->GetId());
}

void TEntities::Intersect(TEntities& Entities) {
    for (TPair& pair : FFeatures) {
        const int32_t o = Entities.IndexOfFeature(pair.Feature);
        if (o < 0) continue;
        THugeInt64List& other = *Entities.FFeatures[static_cast<size_t>(o)].Ids;
        // Goes from the last index down, so that a deletion shifts only ids that were already
        // checked.
        for (int32_t i = pair.Ids->Count() - 1; i >= 0; --i) {
            if (other.IndexOf(pair.Ids->Get(i)) >= 0) continue;
            pair.Ids->Delete(i);
            --FCount;
        }
    }
}

// A given Feature limits the walk to its class. When the set does not hold that class, the
// position is put past the end, so a following NextId answers -1 as well.
int64_t TEntities::FirstId(TCustomFeature* Feature) {
    FLimitFeature = -1;
    FCurFeature = 0;
    FCurEntity = -1;
    if (Feature) {
        const int32_t p = IndexOfFeature(ClassOf(Feature));
        if (p < 0) {
            FCurFeature = FeatureCount();
            return -1;
        }
        FLimitFeature = FCurFeature = p;
    }
    return NextId();
}

int64_t TEntities::NextId() {
    // A position before the first class, as Clear and DropPair can leave it, starts the walk at
    // the first id.
    if (FCurFeature < 0) {
        FCurFeature = 0;
        FCurEntity = -1;
    }
    while (FCurFeature < FeatureCount()) {
        THugeInt64List& ids = *FFeatures[static_cast<size_t>(FCurFeature)].Ids;
        if (FCurEntity + 1 < ids.Count()) return ids.Get(++FCurEntity);
        // A limited walk ends without leaving its class. An unlimited one goes on, and the loop
        // also passes over classes whose list is empty.
        if (FLimitFeature >= 0) return -1;
        ++FCurFeature;
        FCurEntity = -1;
    }
    return -1;
}

int64_t TEntities::LastId(TCustomFeature* Feature) {
    FLimitFeature = -1;
    FCurFeature = FeatureCount() - 1;
    if (Feature) {
        const int32_t p = IndexOfFeature(ClassOf(Feature));
        if (p < 0) {
            FCurFeature = -1;
            return -1;
        }
        FLimitFeature = FCurFeature = p;
    }
    // One past the last index, because PrevId steps down before it reads: with three ids this is 3
    // and PrevId returns the one at index 2.
    FCurEntity = FCurFeature >= 0 ? FFeatures[static_cast<size_t>(FCurFeature)].Ids->Count() : 0;
    return PrevId();
}

int64_t TEntities::PrevId() {
    while (FCurFeature >= 0 && FCurFeature < FeatureCount()) {
        THugeInt64List& ids = *FFeatures[static_cast<size_t>(FCurFeature)].Ids;
        if (FCurEntity - 1 >= 0 && FCurEntity - 1 < ids.Count()) return ids.Get(--FCurEntity);
        if (FLimitFeature >= 0) return -1;
        if (--FCurFeature >= 0) FCurEntity = FFeatures[static_cast<size_t>(FCurFeature)].Ids->Count();
    }
    return -1;
}

TGeoFeature* TEntities::CurFeature() const {
    if (FCurFeature < 0 || FCurFeature >= FeatureCount()) return nullptr;
    return FFeatures[static_cast<size_t>(FCurFeature)].Feature;
}

TEntity* TEntities::First(TCustomFeature* Feature) {
    const int64_t id = FirstId(Feature);
    // An id above 0 means that the walk stands inside a class, so CurFeature is not null when it
    // is used here. The same holds in Next, Last and Prev.
    return id > 0 ? CurFeature()->GetEntity(id) : nullptr;
}

TEntity* TEntities::Next() {
    const int64_t id = NextId();
    return id > 0 ? CurFeature()->GetEntity(id) : nullptr;
}

TEntity* TEntities::Last(TCustomFeature* Feature) {
    const int64_t id = LastId(Feature);
    return id > 0 ? CurFeature()->GetEntity(id) : nullptr;
}

TEntity* TEntities::Prev() {
    const int64_t id = PrevId();
    return id > 0 ? CurFeature()->GetEntity(id) : nullptr;
}

void TEntities::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= FeatureCount()) throw EListError("List index out of bounds");
}

TGeoFeature* TEntities::GetFeatures(int32_t Index) const {
    CheckIndex(Index);
    return FFeatures[static_cast<size_t>(Index)].Feature;
}

int32_t TEntities::GetFeatureCounts(int32_t Index) const {
    CheckIndex(Index);
    return FFeatures[static_cast<size_t>(Index)].Ids->Count();
}

// Hands out the set's own list, not a copy. Ids added or deleted directly in it bypass FCount and
// the walk position, which Add and Remove keep in step.
THugeInt64List& TEntities::GetIds(int32_t Index) const {
    CheckIndex(Index);
    return *FFeatures[static_cast<size_t>(Index)].Ids;
}

std::vector<TTarvikSQLite*> TEntities::Databases() const {
    std::vector<TTarvikSQLite*> list;
    for (const TPair& pair : FFeatures) {
        TTarvikSQLite* db = pair.Feature ? pair.Feature->ProjectDatabase() : nullptr;
        if (db && std::find(list.begin(), list.end(), db) == list.end()) list.push_back(db);
    }
    return list;
}

TEntity* TEntities::FindNearest(TCoordList* PointList) {
    // The buffers are declared outside the loop, so one set of values goes through the
    // SnapPointList calls of all entities, and the last entity that snaps is the result. The
    // caller owns it; null means that none snapped. The loop uses the set's own walk, so a walk in
    // progress is lost.
    double xBuffer = DBL_MAX, yBuffer = DBL_MAX, buffer = DBL_MAX;
    std::unique_ptr<TEntity> best;
    const TNearTests tests{TNearTest::ntPoints, TNearTest::ntLines, TNearTest::ntIntersections};
    for (std::unique_ptr<TEntity> e(First()); e; e.reset(Next())) {
        TCoordList* list = e->PointList();
        if (list && list->SnapPointList(PointList, xBuffer, yBuffer, buffer, tests, nullptr, nullptr, nullptr, false))
            best = std::move(e);
    }
    return best.release();
}

TDRect TEntities::GetBoundsRect() {
    TDRect result;
    // The loop below moves the set's only walk position. Saving and restoring the three fields
    // lets a caller ask for the bounds in the middle of its own walk.
    const int32_t curFeature = FCurFeature, curEntity = FCurEntity, limit = FLimitFeature;
    for (std::unique_ptr<TEntity> e(First()); e; e.reset(Next())) ExtendDRect(e->GetBoundsRect(), result);
    FCurFeature = curFeature;
    FCurEntity = curEntity;
    FLimitFeature = limit;
    return result;
}

void TEntities::Clear() {
    FFeatures.clear();
    FCount = 0;
    FCurFeature = -1;
    FCurEntity = -1;
    FLimitFeature = -1;
}

// ---------------------------------------------------------------------------------------------
// TEntityIterator

TEntityIterator::TEntityIterator(TGeoFeature* Feature, bool Recursive) : FFeature(Feature) {
    if (!Feature) return;
    if (Recursive)
        Gather(Feature);
    else
        Add(Feature);
}

// Each feature brings the classes below it. One reached twice, as when both a parent and its child
// are given, is listed once because Add skips what it already holds.
TEntityIterator::TEntityIterator(const std::vector<TGeoFeature*>& Features) {
    if (!Features.empty()) FFeature = Features.front();
    for (TGeoFeature* f : Features)
        if (f) Gather(f);
}

TEntityIterator::TEntityIterator(TEntities* Entities, TGeoFeature* Feature) : FFeature(Feature), FEntities(Entities) {
    if (Feature) {
        // With a Feature the walk covers that class alone. Otherwise the class list is taken from
        // the set as it stands now, while the ids are still walked in the set itself.
        Add(Feature);
        SetLimitFeature(Feature);
    } else if (Entities) {
        for (int32_t i = 0; i < Entities->FeatureCount(); ++i) Add(Entities->GetFeatures(i));
    }
}

TEntityIterator::~TEntityIterator() {
    // The scan and the snapshot cursors are closed while the classes are still referenced.
    ReleaseSnapshots();
    SetLimitFeature(nullptr);
    for (TGeoFeature* f : FFeatureList) f->Release();
}

void TEntityIterator::Add(TGeoFeature* Feature) {
    if (std::find(FFeatureList.begin(), FFeatureList.end(), Feature) != FFeatureList.end()) return;
    // Every listed class is held by one reference, given back in the destructor. SetLimitFeature
    // takes and releases a reference of its own.
    Feature->Reference();
    FFeatureList.push_back(Feature);
}

void TEntityIterator::Gather(TGeoFeature* Feature) {
    // In a database project a group is listed like any other class. In the older store a group is
    // left out, but the classes below it are still gathered.
    const bool database = Feature->Project() && Feature->Project()->MapVersion() > 3.999;
    if (database || !Feature->GetIsGroup()) Add(Feature);
    TGeoFeatures* children = Feature->ChildFeatures();
    for (int i = 0; i < children->Count(); ++i) Gather(children->GetItem(i));
}

void TEntityIterator::SetLimitFeature(TGeoFeature* Value) {
    if (Value == FLimitFeature) return;
    if (FLimitFeature) FLimitFeature->Release();
    FLimitFeature = Value;
    if (FLimitFeature) FLimitFeature->Reference();
}

// Prepares the walk of the class at FCurFeature. FRowScan stays null for an older-store class,
// which AdvanceInList walks by handles, and for a database class without a database, which it
// passes over.
void TEntityIterator::FetchIds() {
    FWalkId = 0;
    FRowScan.reset();
    if (FCurFeature < 0 || FCurFeature >= static_cast<int32_t>(FFeatureList.size())) return;
    TGeoFeature* f = FFeatureList[static_cast<size_t>(FCurFeature)];
    if (f->FeatureClassId() <= 0) return;
    TTarvikSQLite* db = f->ProjectDatabase();
    if (!db) return;
    HoldSnapshot(db);
    // The spatial index counts the class's rows at no cost when it holds any.
    TRTree* index = f->RTree();
    // Without an index, or with an empty one, -1 is passed instead of a count of 0, since rows may
    // exist that the index does not hold.
    const int64_t rows = index && !index->IsEmpty() ? index->EntityCount() : -1;
    FRowScan = std::make_unique<TEntityRowScan>(db, f->FeatureClassId(), rows);
    FRowScan->StartWalk(FWalkRows);
}

void TEntityIterator::ReleaseSnapshots() {
    // The scan's statement goes first: it reads inside the snapshot.
    FRowScan.reset();
    FSnapshots.clear();
}

TEntity* TEntityIterator::CurrentEntity() {
    TGeoFeature* f = FFeatureList[static_cast<size_t>(FCurFeature)];
    // The new object stands for the stored entity once it has the id, and the link ties it to the
    // running scan. CreateEntity answers null for kinds that hold no entities.
    TEntity* e = f->CreateEntity(std::string());
    if (!e) return nullptr;
    e->SetId(CurrentId());
    if (FRowScan) e->SetRowScan(FRowScan->Link());
    return e;
}

// One unfinished statement per connection is enough for all classes of that database: SQLite keeps
// the read transaction open while it lasts, so the walk goes from class to class within the same
// read.
void TEntityIterator::HoldSnapshot(TTarvikSQLite* Database) {
    for (const auto& s : FSnapshots)
        if (s->Connection == Database) return;
    // An aggregate row that is never stepped past keeps its statement, and so the read, open.
    auto guard = Database->GetCursor("SELECT count(*) FROM sqlite_master");
    guard->Fetch();
    FSnapshots.push_back(std::move(guard));
}

// The snapshots are let go as soon as the walk runs out. A walk broken off earlier keeps them
// until the next StartWalk or the destructor.
bool TEntityIterator::Advance() {
    if (!AdvanceInList()) {
        ReleaseSnapshots();
        return false;
    }
    return true;
}

bool TEntityIterator::AdvanceInList() {
    const int32_t n = static_cast<int32_t>(FFeatureList.size());
    while (FCurFeature >= 0 && FCurFeature < n) {
        TGeoFeature* f = FFeatureList[static_cast<size_t>(FCurFeature)];
        if (f->FeatureClassId() > 0) {
            if (FRowScan && (FWalkId = FRowScan->StepWalk()) > 0) return true;
        } else {
            // Positions with a negative handle are passed over, and an id is the position plus 1.
            // Handles 40, -1 and 52 stop the walk at positions 0 and 2, giving the ids 1 and 3.
            for (++FCurEntity; FCurEntity < f->HandleCount(); ++FCurEntity)
                if (f->GetHandle(FCurEntity) >= 0) return true;
        }
        if (FLimitFeature) return false;
        ++FCurFeature;
        FCurEntity = -1;
        FetchIds();
    }
    return false;
}

bool TEntityIterator::Retreat() {
    while (FCurFeature >= 0 && FCurFeature < static_cast<int32_t>(FFeatureList.size())) {
        TGeoFeature* f = FFeatureList[static_cast<size_t>(FCurFeature)];
        if (f->FeatureClassId() > 0) return false;  // a database class is walked forwards only
        for (--FCurEntity; FCurEntity >= 0; --FCurEntity)
            if (FCurEntity < f->HandleCount() && f->GetHandle(FCurEntity) >= 0) return true;
        if (FLimitFeature) return false;
        // One past the last position, since the loop above steps down before it tests a handle.
        if (--FCurFeature >= 0) FCurEntity = FFeatureList[static_cast<size_t>(FCurFeature)]->HandleCount();
    }
    return false;
}

int64_t TEntityIterator::CurrentId() const {
    TGeoFeature* f = FFeatureList[static_cast<size_t>(FCurFeature)];
    return f->FeatureClassId() > 0 ? FWalkId : FCurEntity + 1;
}

int64_t TEntityIterator::FirstId() {
    if (FEntities) {
        // TEntities marks the end with -1 and the iterator's own walk with 0; the result is
        // brought to 0 so that callers test for one value.
        const int64_t id = FEntities->FirstId(FLimitFeature);
        return id > 0 ? id : 0;
    }
    // A walk for ids reads rows only for the entities asked of it.
    return StartWalk(false);
}

int64_t TEntityIterator::StartWalk(bool Rows) {
    // Set before FetchIds, which hands it to the new scan. The old snapshots are also released
    // before that call, so a restarted walk opens a fresh read instead of going on in the earlier
    // one.
    FWalkRows = Rows;
    FCurEntity = -1;
    FCurFeature = 0;
    ReleaseSnapshots();
    if (FLimitFeature) {
        auto at = std::find(FFeatureList.begin(), FFeatureList.end(), FLimitFeature);
        // A limit class that is not in the list gives the position past its end, so the walk
        // returns 0 at once.
        FCurFeature = static_cast<int32_t>(at - FFeatureList.begin());
    }
    FetchIds();
    return NextId();
}

int64_t TEntityIterator::NextId() {
    if (FEntities) {
        const int64_t id = FEntities->NextId();
        return id > 0 ? id : 0;
    }
    return Advance() ? CurrentId() : 0;
}

TEntity* TEntityIterator::First() {
    if (FEntities) return FEntities->First(FLimitFeature);
    return StartWalk(true) == 0 ? nullptr : CurrentEntity();
}

TEntity* TEntityIterator::Next() {
    if (FEntities) return FEntities->Next();
    return NextId() == 0 ? nullptr : CurrentEntity();
}

TEntity* TEntityIterator::Last() {
    if (FEntities) return FEntities->Last(FLimitFeature);
    if (FFeatureList.empty()) return nullptr;
    FCurFeature = static_cast<int32_t>(FFeatureList.size()) - 1;
    if (FLimitFeature) {
        auto at = std::find(FFeatureList.begin(), FFeatureList.end(), FLimitFeature);
        FCurFeature = static_cast<int32_t>(at - FFeatureList.begin());
    }
    FCurEntity = FFeatureList[static_cast<size_t>(FCurFeature)]->HandleCount();
    return Prev();
}

TEntity* TEntityIterator::Prev() {
    if (FEntities) return FEntities->Prev();
    if (!Retreat()) return nullptr;
    TEntity* e = FFeatureList[static_cast<size_t>(FCurFeature)]->CreateEntity(std::string());
    // FCurEntity is a position from 0, while ids start at 1, as in CurrentId.
    if (e) e->SetId(FCurEntity + 1);
    return e;
}

// A database shared by several listed classes is started once. FStarted remembers which ones were
// begun here, so that Commit and Rollback end exactly those and then forget them; a second Start
// before either begins only databases not yet in the list.
void TEntityIterator::Start() {
    for (TGeoFeature* f : FFeatureList) {
        TTarvikSQLite* db = f->ProjectDatabase();
        if (!db || std::find(FStarted.begin(), FStarted.end(), db) != FStarted.end()) continue;
        db->Start(true);
        FStarted.push_back(db);
    }
}

void TEntityIterator::Commit() {
    for (TTarvikSQLite* db : FStarted) db->Commit(false);
    FStarted.clear();
}

void TEntityIterator::Rollback() {
    for (TTarvikSQLite* db : FStarted) db->Rollback(false);
    FStarted.clear();
}

int32_t TEntityIterator::Count() {
    if (FEntities) return FEntities->Count();
    // Each listed class counts its own entities: the list already holds the classes below.
    if (FLimitFeature) return FLimitFeature->GetEntityCount(false);
    int32_t count = 0;
    for (TGeoFeature* f : FFeatureList) count += f->GetEntityCount(false);
    return count;
}

TDRect TEntityIterator::BoundRect() {
    TDRect result;
    // For a set the entities are loaded one by one, which moves the walk; for classes the result
    // is the union of the class bounds. Empty entities and classes are left out so that their
    // rectangles do not affect the union.
    if (FEntities) {
        for (std::unique_ptr<TEntity> e(First()); e; e.reset(Next()))
            if (!e->IsEmpty()) ExtendDRect(e->GetBoundsRect(), result);
        return result;
    }
    for (TGeoFeature* f : FFeatureList)
        if (!f->IsEmpty()) ExtendDRect(f->GetBoundsRect(), result);
    return result;
}

}  // namespace tarvik
