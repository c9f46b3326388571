// Bulk selection on a selection list: by the records of a linked table, by distance from the
// selected entities, by lying inside (or around) the selected areas, and inversion.
//
// The method: every walk collects what it finds into a set of its own (F), and only the finished
// set is combined with the selection by the operator, so an error inside a walk leaves the
// selection as it was. Candidates come from each feature class's spatial index through the
// selected entity's bounds widened by the buffer; the exact tests run on those alone, on the
// candidates the walk has not taken yet. A walk holds one read snapshot of each database it
// reads, so that loading entity after entity does not lock and check the file each time. The
// geometries, selected and candidate, come from the list's geometry cache (GeometryCache.h):
// the lists the entities' PointList gives, read once and kept until their database changes, so
// that the next selection over the same shapes reads no rows.
//
// What must stay true:
// - soRefine and soExclude change the set and then free the items whose entity left it, so the
//   panels never list a feature that is not selected;
// - a walk pumps messages (progress timer, busy handler); an operation of the same list that
//   arrives from them is refused, never nested;
// - the WHERE text of an attribute selection runs as one read-only statement.
#include "drawing/Selections.h"

#include "core/Busy.h"
#include "core/OpenAddressMap.h"
#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "data/DBException.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeometryCache.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "geometry/AreaCoordList.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

constexpr const char* SelectingText = "Selecting features...";

// The busy handler's task, stopped also when an error passes.
class TBusyTask {
public:
    TBusyTask() { BusyHandler().Start(SelectingText, mtInfo, true); }
    ~TBusyTask() { BusyHandler().Stop(); }
    TBusyTask(const TBusyTask&) = delete;
    TBusyTask& operator=(const TBusyTask&) = delete;
};

// Refuses any statement but one that only reads: the WHERE text is the user's own, so it may
// select what it likes, but it must not write, attach or run a second statement.
void CheckReadOnlyQuery(TSQLConnection* Connection, const std::string& Sql) {
    auto* lite = dynamic_cast<TSQLiteConnection*>(Connection);
    if (!lite || !lite->ConnectionH) return;
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(lite->ConnectionH, Sql.c_str(), static_cast<int>(Sql.size()), &stmt, &tail);
    const bool readOnly = rc == SQLITE_OK && stmt && sqlite3_stmt_readonly(stmt) != 0;
    std::string error = rc == SQLITE_OK ? std::string() : sqlite3_errmsg(lite->ConnectionH);
    sqlite3_finalize(stmt);
    if (!error.empty()) throw EDBException(error);
    bool single = true;
    for (const char* p = tail; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p))) single = false;
    if (!readOnly || !single) throw EDBException("Only a condition that reads rows can select features");
}

// Walks Count keys under the progress timer (Escape stops after a key) and collects the stored
// feature each one names: a database class answers any id with an entity, so one that loads
// nothing is no feature.
void CollectKeyed(int64_t Count, const std::function<bool(std::string& Key)>& NextKey,
                  const std::function<TEntity*(const std::string& Key)>& Lookup, TEntities& Found) {
    TProgressTask task(Count, SelectingText);
    std::string key;
    while (NextKey(key)) {
        if (TEntity* e = Lookup(key)) {
            TLoadedEntity turn(e);
            if (!e->IsEmpty()) Found.Add(e);
        }
        ProgressTimer().Step();
        if (ProgressTimer().Escape()) break;
    }
}

// One read snapshot of each database a walk reads, held while the walk runs: loading entity
// after entity then neither locks nor checks the file each time. Other programs' writes wait
// until the walk lets go.
class TReadSnapshots {
public:
    void Hold(TTarvikSQLite* Database) {
        if (!Database) return;
        for (const auto& s : FHeld)
            if (s->Connection == Database) return;
        // An aggregate row that is never stepped past keeps its statement, and so the read, open.
        std::unique_ptr<TSQLCursor> guard = Database->GetCursor("SELECT count(*) FROM sqlite_master");
        guard->Fetch();
        FHeld.push_back(std::move(guard));
    }
    void Hold(TEntities& Entities) {
        for (TTarvikSQLite* db : Entities.Databases()) Hold(db);
    }
    void Hold(const std::vector<TCustomFeature*>& Features) {
        for (TCustomFeature* f : Features)
            if (TGeoFeature* g = f ? f->GetGeoFeature() : nullptr) Hold(g->ProjectDatabase());
    }

private:
    std::vector<std::unique_ptr<TSQLCursor>> FHeld;
};

// The spatial index of every class a walk searches, brought up to the last edits as a draw
// brings it: edits reach the index file at idle time, and a walk right after one must neither
// miss an entity moved or added nor search where it no longer is.
void SyncSpatialIndexes(const std::vector<TCustomFeature*>& Features) {
    for (TCustomFeature* f : Features)
        if (TGeoFeature* g = f ? f->GetGeoFeature() : nullptr)
            if (TTarvikSQLite* db = g->ProjectDatabase(); db && db->NeedsRSync) db->SyncRTree();
}

// A candidate of a walk: its feature class and id.
struct TCandidate {
    TGeoFeature* Of;
    int64_t Id;
};

// What Candidates works in, kept by the walk from call to call.
struct TCandidateScratch {
    std::vector<TGeoFeature*> Classes;
    std::vector<std::pair<size_t, int64_t>> Found;
};

// The entities of Feature whose bounds meet R widened by Buffer (fresh each call), each once, in
// the order a set of them walks: class by class as the index first met each, ids ascending
// (the first of equal areas wins a "smallest" or "largest" choice, so the order is kept).
// Searches: how many such calls the walk makes.
void Candidates(TCustomFeature* Feature, const TDRect& R, double Buffer, int64_t Searches, TCandidateScratch& Scratch,
                std::vector<TCandidate>& C) {
    C.clear();
    std::vector<TGeoFeature*>& classes = Scratch.Classes;
    std::vector<std::pair<size_t, int64_t>>& found = Scratch.Found;
    classes.clear();
    found.clear();
    Feature->VisitEntitiesAt(R, Buffer, [&](TGeoFeature* Of, int64_t Id) {
        size_t rank = 0;
        while (rank < classes.size() && classes[rank] != Of) ++rank;
        if (rank == classes.size()) classes.push_back(Of);
        found.emplace_back(rank, Id);
    }, Searches);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    C.reserve(found.size());
    for (const auto& [rank, id] : found) C.push_back({classes[rank], id});
}

// The candidates a walk took, by (class, id); ids are above 0.
struct TTakenKey {
    TGeoFeature* Of = nullptr;
    int64_t Id = 0;
    bool operator==(const TTakenKey&) const = default;
};

struct TTakenKeyHash {
    size_t operator()(const TTakenKey& K) const noexcept {
        uint64_t z = uint64_t(K.Id) * 0x9E3779B97F4A7C15ull ^ uint64_t(reinterpret_cast<uintptr_t>(K.Of));
        z = (z ^ (z >> 29)) * 0xBF58476D1CE4E5B9ull;
        return size_t(z ^ (z >> 32));
    }
};

using TTakenSet = TOpenAddressMap<TTakenKey, bool, TTakenKeyHash>;

// A report of a count of features from a class, made again only when the count or the class
// changed: a walk reports after every candidate and every selected entity.
class TCountText {
public:
    const std::string& Text(const char* Before, int32_t Count, const std::string& Name, const char* End) {
        if (Count != FCount || &Name != FName) {
            FCount = Count;
            FName = &Name;
            FText = Before + std::to_string(Count) + " features from " + Name + End;
        }
        return FText;
    }

private:
    int32_t FCount = -1;
    const std::string* FName = nullptr;
    std::string FText;
};

// The walk both location selections share: for each selected entity whose geometry Probe
// accepts (null: skipped) and each class of Features, the candidates around it that Target does
// not hold yet go to Take, which says whether to add them; progress is reported and the abort
// tested as the busy handler wants. ReportEmpty: a class without candidates is reported too.
// Geometries come from Geometries, which keeps them for the next walk; a selected entity the
// class cannot give is passed over.
void WalkAroundSelected(TEntities& Selected, const std::vector<TCustomFeature*>& Features, double Buffer,
                        TEntities& Target, bool ReportEmpty, TGeometryCache& Geometries,
                        const std::function<TCoordList*(TCoordList*)>& Probe,
                        const std::function<bool(TCoordList* Selected, TCoordList* Candidate)>& Take) {
    SyncSpatialIndexes(Features);
    TReadSnapshots snapshots;
    snapshots.Hold(Selected);
    snapshots.Hold(Features);
    std::vector<TCandidate> candidates;
    TCandidateScratch scratch;
    // What the walk took, asked for every candidate: a lookup in the target set costs many
    // times more. A target that held entities before the walk is asked too.
    TTakenSet taken;
    const bool seeded = Target.Count() > 0;
    // The texts are made here or when their count changes, not formatted per report: a report
    // follows every candidate while the count stands at a multiple of 100.
    std::vector<std::string> names, selecting;
    TCountText selectingCount, selectedCount;
    for (TCustomFeature* k : Features) {
        names.push_back(k ? k->GetName() : std::string());
        selecting.push_back("Selecting features from " + names.back() + "...");
    }
    for (int64_t sid = Selected.FirstId(); sid > 0 && !BusyHandler().Aborted; sid = Selected.NextId()) {
        const std::shared_ptr<TCoordList> selected = Geometries.Get(Selected.CurFeature(), sid);
        TCoordList* geometry = selected ? Probe(selected.get()) : nullptr;
        if (!geometry) continue;
        const TDRect bounds = geometry->BoundsRect();
        for (size_t i = 0; i < Features.size(); ++i) {
            TCustomFeature* k = Features[i];
            if (!k || BusyHandler().Aborted) break;
            const int32_t c0 = Target.Count();
            BusyHandler().Chat(selecting[i], mtTransient);
            Candidates(k, bounds, Buffer, Selected.Count(), scratch, candidates);
            // A candidate already taken is not tested again.
            for (const auto& [of, id] : candidates) {
                if (!taken.Find({of, id}) && !(seeded && Target.Contains(of, id))) {
                    const std::shared_ptr<TCoordList> x = Geometries.Get(of, id);
                    if (x && Take(geometry, x.get())) {
                        Target.Add(of, id);
                        taken.Insert({of, id}, true);
                    }
                }
                if (Target.Count() % 100 == 0)
                    BusyHandler().Chat(selectingCount.Text("Selecting ", Target.Count() - c0, names[i], "..."),
                                       mtTransient);
                if (BusyHandler().Aborted) break;
            }
            if (ReportEmpty || !candidates.empty())
                BusyHandler().Chat(selectedCount.Text("Selected ", Target.Count() - c0, names[i], "."), mtInfo);
        }
    }
}

// Every entity of Features (and the classes below them) that Near does not hold.
void Complement(const std::vector<TCustomFeature*>& Features, TEntities& Near, TEntities& R) {
    std::vector<TGeoFeature*> classes;
    for (TCustomFeature* f : Features)
        if (TGeoFeature* g = f ? f->GetGeoFeature() : nullptr) classes.push_back(g);
    TEntityIterator it(classes);
    for (TEntity* e = it.First(); e; e = it.Next()) {
        TLoadedEntity turn(e);
        if (!Near.Contains(e)) R.Add(e);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// combining

void TSelections::DropUnselectedItems() {
    TSelectionsBracket bracket(*this);
    for (int i = Count() - 1; i >= 0; --i) {
        if (i >= Count()) continue;
        TSelection* item = GetItem(i);
        // An item added by id is looked up by id: nothing is loaded for the test.
        TEntity* e = item->LoadedEntity();
        const bool selected = e ? FEntities.Contains(e) : FEntities.Contains(item->GeoFeature(), item->FeatureId());
        if (!selected) item->Free();
    }
}

bool TSelections::Combine(TEntities& Found, TSelectionOperator Operator, bool WithItems) {
    switch (Operator) {
        case TSelectionOperator::soNew:
            Clear();
            [[fallthrough]];
        case TSelectionOperator::soAdd:
            if (WithItems)
                Add(Found);
            else
                FEntities.Add(Found);
            break;
        case TSelectionOperator::soRefine:
            FEntities.Intersect(Found);
            DropUnselectedItems();
            break;
        case TSelectionOperator::soExclude:
            FEntities.Remove(Found);
            DropUnselectedItems();
            break;
    }
    if (Found.Count() == 0) return false;
    Changed();
    return true;
}

// ---------------------------------------------------------------------------------------------
// attribute selection

bool TSelections::AttributeSelect(TMapTable* Table, TSelectionOperator Operator) {
    TSelectionsGuard guard(*this);
    if (!guard.Entered() || !Table) return false;
    TGeoFeature* feature = Table->ParentFeature();
    std::string keyField = feature ? Table->IndexFieldNames : std::string();
    if (!feature) {
        feature = Table->LinkedFeature();
        keyField = Table->KeyField();
    }
    if (!feature)
        if (TDisplay* display = Table->LinkedDisplay()) {
            feature = display->GeoFeature();
            keyField = Table->KeyField();
        }
    if (!feature) return false;
    // The selection is replaced only once the walk is done: an error leaves it as it was.
    TSelectionsBracket bracket(*this);
    TTableDataset* records = Table->GetAllRecords();
    if (!records) {
        if (Operator == TSelectionOperator::soNew) Clear();
        return true;
    }
    const int field = records->FindField(keyField);
    TEntities found;
    if (field >= 0) {
        records->First();
        CollectKeyed(
            records->RecordCount(),
            [&](std::string& Key) {
                if (records->Eof()) return false;
                Key = records->GetText(field);
                records->Next();
                return true;
            },
            [&](const std::string& Key) { return feature->GetEntity(Key); }, found);
    }
    Combine(found, Operator, false);
    return true;
}

bool TSelections::AttributeSelect(TMapTable* Table, TSQLResult* Res, TSelectionOperator Operator) {
    TSelectionsGuard guard(*this);
    if (!guard.Entered() || !Table) return false;
    TSelectionsBracket bracket(*this);
    TGeoFeature* feature = Table->ParentFeature();
    if (!feature || !Res) {
        if (Operator == TSelectionOperator::soNew) Clear();
        return true;
    }
    TEntities found;
    int64_t row = 0;
    CollectKeyed(
        Res->RowCount,
        [&](std::string& Key) {
            if (row >= Res->RowCount) return false;
            Key = Res->GetText(row++, 0);
            return true;
        },
        [&](const std::string& Key) { return feature->GetEntity(Table->MasterFields, Key); }, found);
    Combine(found, Operator, true);
    return true;
}

bool TSelections::AttributeSelect(TMapTable* Table, const std::string& Where, TSelectionOperator Operator) {
    if (FBusy || !Table) return false;
    const std::string sql = Table->GetResultsetSQL({}, {Table->IndexFieldNames}, Where);
    if (sql.empty()) return false;
    CheckReadOnlyQuery(Table->QueryConnection(), sql);
    std::unique_ptr<TSQLResult> res = Table->GetResultset(sql, -1);
    if (!res) return false;
    return AttributeSelect(Table, res.get(), Operator);
}

// ---------------------------------------------------------------------------------------------
// selection by location

bool TSelections::ProximitySelect(const std::vector<TCustomFeature*>& Features, double Buffer, bool Outside,
                                  bool Complete, TSelectionOperator Operator) {
    TSelectionsGuard guard(*this);
    if (!guard.Entered()) return false;
    TEntities result, nearSet;
    TEntities& target = Outside ? nearSet : result;
    const bool allPoints = Outside ? !Complete : Complete;
    {
        TBusyTask busy;
        WalkAroundSelected(
            FEntities, Features, Buffer, target, false, Geometries(), [](TCoordList* L) { return L; },
            [&](TCoordList* Selected, TCoordList* Candidate) {
                return Selected->IsNearPointList(Candidate, Buffer, AllNearTests, allPoints);
            });
    }
    if (Outside) Complement(Features, nearSet, result);
    Combine(result, Operator, false);
    return true;
}

bool TSelections::ContainmentSelect(const std::vector<TCustomFeature*>& Features, double Buffer, bool ContainedBy,
                                    bool Outside, bool Partial, int32_t PartialPercentage,
                                    TContainedByMode ContainedByMode, TSelectionOperator SelectionOp) {
    TSelectionsGuard guard(*this);
    if (!guard.Entered()) return false;
    if (FEntities.Count() == 0) return true;
    TEntities result, insideSet;
    std::vector<TCandidate> candidates;
    TCandidateScratch candidateScratch;
    TEntities& target = Outside ? insideSet : result;
    std::unique_ptr<TAreaCoordList> scratch;
    if (PartialPercentage > 0) {
        TEntity* first = FEntities.First();
        TLoadedEntity turn(first);
        TProject* project = first ? first->Project() : FProject;
        scratch = std::make_unique<TAreaCoordList>(project ? project->Projection() : nullptr,
                                                   project ? project->Accuracy() : 0);
    }
    {
        TBusyTask busy;
        if (ContainedBy) {
            SyncSpatialIndexes(Features);
            TReadSnapshots snapshots;
            snapshots.Hold(FEntities);
            snapshots.Hold(Features);
            TGeometryCache& geometries = Geometries();
            for (int64_t sid = FEntities.FirstId(); sid > 0; sid = FEntities.NextId()) {
                const std::shared_ptr<TCoordList> selected = geometries.Get(FEntities.CurFeature(), sid);
                TCoordList* geometry = selected.get();
                if (!geometry) continue;
                const TDRect bounds = geometry->BoundsRect();
                TGeoFeature* bestOf = nullptr;
                int64_t bestId = 0;
                double bestArea = 0;
                for (TCustomFeature* k : Features) {
                    if (!k || !k->GetAllowedTypes().Contains(TFeatureType5::ft5Polygons)) continue;
                    Candidates(k, bounds, Buffer, FEntities.Count(), candidateScratch, candidates);
                    for (const auto& [of, id] : candidates) {
                        const std::shared_ptr<TCoordList> x = geometries.Get(of, id);
                        auto* area = dynamic_cast<TAreaCoordList*>(x.get());
                        if (!area || !geometry->IsInsidePolygon(area, Buffer)) continue;
                        if (ContainedByMode == TContainedByMode::cbAll) {
                            target.Add(of, id);
                            continue;
                        }
                        const double a = area->CalcArea();
                        if (a <= 0) continue;
                        const bool better = !bestOf || (ContainedByMode == TContainedByMode::cbSmallest ? a < bestArea
                                                                                                         : a > bestArea);
                        if (better) {
                            bestOf = of;
                            bestId = id;
                            bestArea = a;
                        }
                    }
                }
                if (bestOf) target.Add(bestOf, bestId);
            }
        } else {
            WalkAroundSelected(
                FEntities, Features, Buffer, target, true, Geometries(),
                [](TCoordList* L) -> TCoordList* { return dynamic_cast<TAreaCoordList*>(L); },
                [&](TCoordList* Container, TCoordList* Candidate) {
                    if (!Partial) return Candidate->IsInsidePolygon(Container, Buffer);
                    if (!Candidate->IsNearPointList(Container, Buffer, AllNearTests, false)) return false;
                    if (PartialPercentage <= 0 || Candidate->IsInsidePolygon(Container, Buffer)) return true;
                    // A line or a point near the edge has no share of area: it is not taken.
                    const double own = Candidate->CalcArea();
                    if (own <= 0) return false;
                    scratch->Assign(Candidate);
                    scratch->Clip(Container);
                    return scratch->CalcArea() * 100 / own >= PartialPercentage;
                });
        }
    }
    if (Outside) Complement(Features, insideSet, result);
    Combine(result, SelectionOp, false);
    return true;
}

void TSelections::Invert() {
    TSelectionsGuard guard(*this);
    if (!guard.Entered() || FEntities.Count() == 0) return;
    TEntities inverted;
    for (int32_t i = 0; i < FEntities.FeatureCount(); ++i) {
        TEntityIterator it(FEntities.GetFeatures(i), true);
        for (TEntity* e = it.First(); e; e = it.Next()) {
            TLoadedEntity turn(e);
            if (!FEntities.Contains(e)) inverted.Add(e);
        }
    }
    Clear();
    Add(inverted);
}

}  // namespace tarvik
