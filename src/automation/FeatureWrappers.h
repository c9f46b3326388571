// Wrappers of feature classes, entities and entity sets.
#pragma once

#include "automation/Wrappers.h"
#include "features/Entities.h"

#include <memory>
#include <type_traits>

namespace tarvik {
class TCustomFeature;
}

namespace tarvik::automation {

// The entities of a class or query near a coordinate list within Buffer: with ClosestOne only
// the nearest that snaps to it (an empty set when none does).
std::unique_ptr<TEntities> EntitiesNear(TCustomFeature* Feature, TCoordList* List, double Buffer, bool ClosestOne);

// This class does not derive from TXMapObjectOf, so the deleted-object and closed-project tests
// made there do not come with its base. It declares its own Live() and keeps its own project
// pointer instead.
class TXFeatures final : public TAutoObject<IFeatures> {
public:
    // Keeps a reference on the collection, so it outlives its project while held.
    explicit TXFeatures(TGeoFeatures* Features);
    ~TXFeatures() override;
    const char* InterfaceName() const override { return "IFeatures"; }

    TAutoPtr<IFeature> GetByName(const std::string& Name) override;
    int32_t Count() override;
    TAutoPtr<IFeature> Items(int32_t Index) override;
    TAutoPtr<IFeature> Add() override;
    TAutoPtr<IFeature> New(const std::string& Name, int32_t FeatureType) override;
    TAutoPtr<IFeature> NewGroup(const std::string& Name) override;
    void RegenParamQueries(const std::string& Params) override;

private:
    TGeoFeatures* Live() const;
    // The raw pointer does not show that a counted reference stands behind it. Code that changes
    // or copies this field has to keep that count balanced.
    TGeoFeatures* FFeatures;
    TProject* FProject;
};

// The base template supplies name, parent, path, deletion and the handle; this class adds what
// only a feature has. On destruction ~TXFeature runs first, then the iterator goes, and the base
// gives up the handle and the reference last.
class TXFeature final : public TXMapObjectOf<IFeature> {
public:
    explicit TXFeature(TGeoFeature* Feature);
    ~TXFeature() override;
    const char* InterfaceName() const override { return "IFeature"; }

    bool GetIsGroup() override;
    void SetIsGroup(bool Value) override;
    int32_t GetFeatureType() override;
    void SetFeatureType(int32_t Value) override;
    TAutoPtr<IFeatures> ChildFeatures() override;
    TAutoPtr<IEntity> GetEntityAt(double X, double Y, double Buffer) override;
    void Print(IMapObject* Display, const std::string& PageTitle, double Scale, double Overlap) override;
    void UpdateQueries(const std::string& KeyList, const std::string& ChangedTable,
                       const std::string& ChangedFields) override;
    void UpdateQueries2(const std::string& Keys, const std::string& ChangedTable,
                        const std::string& ChangedFields) override;
    TAutoPtr<IEntities2> GetEntitiesNear(IPointList* PointList, double Buffer, bool ClosestOne) override;
    // One wrapper has room for one walk, so starting a second one replaces the first. Two nested
    // loops over the same feature need two wrappers.
    TAutoPtr<IEntity> FirstEntity() override;
    TAutoPtr<IEntity> NextEntity() override;
    int32_t EntityCount() override;
    TAutoPtr<IEntity> GetEntity(const std::string& Key) override;
    void Empty() override;
    TAutoPtr<IEntity> CreateEntity(const std::string& Key) override;
    void RegenIndex() override;
    void RegenQueries() override;
    TAutoPtr<IEntities2> GetEntitiesAt(double X, double Y, double Buffer) override;
    std::string GetUniqueKey(const std::string& Prefix) override;
    TAutoPtr<IEntity> GetEntity2(int64_t FeatureId) override;
    TAutoPtr<IQueries> Queries() override;
    TAutoPtr<IMapTables> DetailTables() override;
    TAutoPtr<IMapTable> GetTable(const std::string& Name) override;
    TAutoPtr<IQuery> GetQuery(const std::string& Name) override;
    TAutoPtr<IStyle> GetDefaultStyle() override;
    void SetDefaultStyle(IStyle* Value) override;
    TPlainValue GetLinkedValue(const std::string& Key, const std::string& Table, const std::string& Field) override;

private:
    TGeoFeature* LiveFeature() const;
    // A typed copy of the pointer the base holds. Delete in the base clears only the base's own
    // pointer, so a non-null value here does not prove that the feature still exists.
    TGeoFeature* FFeature;
    // The walk of the last FirstEntity.
    std::unique_ptr<TEntityIterator> FIterator;
};

// When told to adopt, the base skips Reference() but still calls Release() at the end. A caller
// that passes a borrowed entity must therefore add a reference first, or the count ends one too
// low.
class TXEntity final : public TXMapObjectOf<IEntity> {
public:
    // Takes over the caller's reference.
    explicit TXEntity(TEntity* Entity);
    const char* InterfaceName() const override { return "IEntity"; }

    std::string GetKey() override;
    void SetKey(const std::string& Value) override;
    TAutoPtr<IFeature> Feature() override;
    double MinX() override;
    double MinY() override;
    double MaxX() override;
    double MaxY() override;
    int64_t Id() override;
    void UpdateQueries() override;
    TAutoPtr<IPointList> PointList() override;
    void UpdateQueries2(const std::string& ChangedData) override;
    void UnIndex() override;
    void Save() override;
    void Index() override;
    void CopyTo(IFeature* Feature) override;
    void MoveTo(IFeature* Feature) override;
    void DeleteEntity() override;
    void CopyToKey(IFeature* Feature, const std::string& Key, bool Append) override;

private:
    TEntity* LiveEntity() const;
    // Like FFeature above, this keeps its old address after Delete, so it needs the base's
    // liveness test before use.
    TEntity* FEntity;
};

// An entity set, owned by the wrapper or (a selection's) borrowed from its owner.
template <class I>
class TXEntitiesOf final : public TAutoObject<I> {
public:
    explicit TXEntitiesOf(std::unique_ptr<TEntities> Entities) : FEntities(std::move(Entities)) {}
    // The empty deleter lets the same member hold a set that belongs to someone else: destroying
    // the wrapper leaves the set alone. Nothing here prolongs the set's life, so its owner must
    // outlast the wrapper's last use of it.
    explicit TXEntitiesOf(TEntities* Borrowed) : FEntities(Borrowed, [](TEntities*) {}) {}
    const char* InterfaceName() const override { return std::is_same_v<I, IEntities2> ? "IEntities2" : "IEntities"; }

    TAutoPtr<IEntity> First() override;
    TAutoPtr<IEntity> Next() override;
    void AddEntity(IEntity* Entity) override;
    void AddEntities(IEntities* Entities) override;
    int32_t Count() override;
    void Clear() override;
    void Intersect(IEntities* Entities) override;
    TAutoPtr<IEntity> FindNearest(IPointList* PointList) override;
    void CopyTo(IFeature* Feature) override;
    void MoveTo(IFeature* Feature) override;

private:
    void CopyOrMove(IFeature* Feature, bool Move);
    // A shared_ptr stores its deleter at run time, so the owned and the borrowed set fit one field
    // type. A plain unique_ptr could not carry the empty deleter.
    std::shared_ptr<TEntities> FEntities;
};

}  // namespace tarvik::automation
