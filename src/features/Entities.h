// Many entities at once: a set of entity ids grouped by feature class (selections, tag sets,
// results of selection commands), and a walk over the entities of classes, of a set or of the
// classes a display shows. Both hand out entities that the caller frees, or bare ids.
//
// What must stay true:
// - a set holds each (class, id) once, ids ascending per class, in buckets of 1000 ids that the
//   memory pool may push out to a temporary file and that come back unchanged;
// - a walk over a database class gives the ids of one statement over the class's live rows,
//   fixed when the walk reaches the class, and makes each entity empty, to load only what is
//   used; an empty class never ends a walk over several;
// - the ids come from one scan of the class's rows in id order as it yields them, and the
//   entities share that scan, so that the class is read once and an entity loaded in the walk's
//   order finds its row without looking its id up; an entity the scan cannot answer looks its
//   id up (EntityRowScan.h, which also keeps the ids fixed when the caller changes rows);
// - while a walk over database classes runs, it holds one read snapshot of each database (a
//   statement left open), so that loading entity after entity does not lock and check the file
//   each time; it lets go at the end of the walk and when the iterator goes. Other programs'
//   writes to the database wait until then.
#pragma once

#include "core/HugeRecordLists.h"
#include "geometry/CompGeom.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarvik {

class TCoordList;
class TCustomFeature;
class TEntity;
class TEntityRowScan;
class TGeoFeature;
class TMemoryUnit;
class TMemoryUnits;
class TSQLCursor;
class TTarvikSQLite;

// Where the buckets of entity sets go when the memory pool discards them: one temporary file
// for the program, removed when it ends, each bucket a block under its handle.
class TEntitySpillStore : public TObject {
public:
    TEntitySpillStore();
    ~TEntitySpillStore() override;
    std::string ClassName() const override { return "TEntitySpillStore"; }
    void Load(TMemoryUnit* Unit);
    void Discard(TMemoryUnit* Unit);
    int32_t BlocksWritten() const { return FWrites; }

private:
    struct TBlock {
        int64_t Offset = 0;
        int32_t Size = 0;
    };
    std::FILE* FFile = nullptr;
    std::vector<TBlock> FBlocks;
    int32_t FWrites = 0;
};
TEntitySpillStore& EntitySpillStore();

class TEntities {
public:
    // Ids live in units of Memory (the program's pool unless a test passes its own).
    TEntities();
    explicit TEntities(TMemoryUnits& Memory);
    ~TEntities();
    TEntities(const TEntities&) = delete;
    TEntities& operator=(const TEntities&) = delete;

    static constexpr int32_t BucketSize = 1000;

    // A query stands for its feature class; a null class or an id not above 0 is ignored.
    void Add(TCustomFeature* Feature, int64_t Id);
    void Add(TEntity* Entity);
    void Add(TEntities& Entities);
    void Remove(TCustomFeature* Feature, int64_t Id);
    void Remove(TEntity* Entity);
    void Remove(TEntities& Entities);
    // Every id of Feature's class at once; the count of ids that went.
    int32_t RemoveClass(TCustomFeature* Feature);
    bool Contains(TCustomFeature* Feature, int64_t Id);
    bool Contains(TEntity* Entity);
    // Keeps, for every class both sets hold, only the ids the other set holds too.
    void Intersect(TEntities& Entities);

    // Walks: null (or -1 for ids) at the end. A class limits the walk to its ids.
    TEntity* First(TCustomFeature* Feature = nullptr);
    TEntity* Next();
    int64_t FirstId(TCustomFeature* Feature = nullptr);
    int64_t NextId();
    int64_t LastId(TCustomFeature* Feature = nullptr);
    int64_t PrevId();
    TEntity* Last(TCustomFeature* Feature = nullptr);
    TEntity* Prev();
    TGeoFeature* CurFeature() const;

    int32_t Count() const { return FCount; }
    int32_t FeatureCount() const { return static_cast<int32_t>(FFeatures.size()); }
    // Raise EListError "List index out of bounds" outside 0 .. FeatureCount - 1.
    TGeoFeature* GetFeatures(int32_t Index) const;
    int32_t GetFeatureCounts(int32_t Index) const;
    THugeInt64List& GetIds(int32_t Index) const;
    // The project databases of the set's classes, each once, in the order of the classes.
    std::vector<TTarvikSQLite*> Databases() const;

    // The entity whose coordinates come nearest to PointList (within the narrowing buffer).
    TEntity* FindNearest(TCoordList* PointList);
    // The union of the entities' bounds; (0, 0, 0, 0) for none.
    TDRect GetBoundsRect();
    void Clear();

private:
    struct TPair {
        TGeoFeature* Feature;
        std::unique_ptr<THugeInt64List> Ids;
    };
    int32_t IndexOfFeature(const TGeoFeature* Feature) const;
    TPair& PairOf(TGeoFeature* Feature);
    void DropPair(int32_t Index);
    void CheckIndex(int32_t Index) const;
    static TGeoFeature* ClassOf(TCustomFeature* Feature);

    TMemoryUnits& FMemory;
    std::vector<TPair> FFeatures;
    int32_t FCount = 0;
    int32_t FCurFeature = -1;
    int32_t FCurEntity = -1;
    int32_t FLimitFeature = -1;
};

class TEntityIterator {
public:
    // The class alone, or with Recursive its subtree (database store: every class; older
    // store: the classes that are no group).
    TEntityIterator(TGeoFeature* Feature, bool Recursive);
    explicit TEntityIterator(const std::vector<TGeoFeature*>& Features);
    // A walk over a set, limited to Feature when one is given.
    TEntityIterator(TEntities* Entities, TGeoFeature* Feature);
    ~TEntityIterator();
    TEntityIterator(const TEntityIterator&) = delete;
    TEntityIterator& operator=(const TEntityIterator&) = delete;

    virtual TEntity* First();
    virtual TEntity* Next();
    // 0 at the end.
    virtual int64_t FirstId();
    virtual int64_t NextId();
    TEntity* Last();
    TEntity* Prev();

    // Transactions on the project databases of the listed classes.
    void Start();
    void Commit();
    void Rollback();

    int32_t Count();
    TDRect BoundRect();
    TGeoFeature* FirstFeatureClass() const { return FFeatureList.empty() ? nullptr : FFeatureList.front(); }
    TGeoFeature* LimitFeature() const { return FLimitFeature; }
    void SetLimitFeature(TGeoFeature* Value);
    const std::vector<TGeoFeature*>& FeatureList() const { return FFeatureList; }

private:
    void Gather(TGeoFeature* Feature);
    void Add(TGeoFeature* Feature);
    // Starts the scan that gives the ids of the current class when it is a database class.
    void FetchIds();
    // FirstId's walk, its scans reading the rows or the ids alone.
    int64_t StartWalk(bool Rows);
    // The next live position of the current class, moving on through the list; false at the end.
    bool Advance();
    bool AdvanceInList();
    bool Retreat();
    int64_t CurrentId() const;
    void HoldSnapshot(TTarvikSQLite* Database);
    void ReleaseSnapshots();
    // A new entity of the current class with the current id, attached to the class's scan.
    TEntity* CurrentEntity();

    TGeoFeature* FFeature = nullptr;
    TGeoFeature* FLimitFeature = nullptr;
    std::vector<TGeoFeature*> FFeatureList;
    std::vector<TTarvikSQLite*> FStarted;
    int32_t FCurFeature = 0;
    int32_t FCurEntity = -1;
    TEntities* FEntities = nullptr;
    std::vector<std::unique_ptr<TSQLCursor>> FSnapshots;
    // The scan of the current database class: it gives the walk its ids and its entities their
    // rows; dropped with the snapshots or when the class changes.
    std::unique_ptr<TEntityRowScan> FRowScan;
    // The id the scan gave last; whether the walk hands out entities (its scan reads the rows
    // too) or ids.
    int64_t FWalkId = 0;
    bool FWalkRows = true;
};

}  // namespace tarvik
