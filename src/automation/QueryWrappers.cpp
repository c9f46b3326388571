/*
 * Gives automation callers counted interface objects over the engine's thematic queries and their
 * collections. WrapQuery and WrapQueries build the wrappers, and QueryOf goes the other way, from
 * an interface back to the engine object by way of the global handle table. Wrapper methods fetch
 * the engine pointer through a liveness call, turn interface arguments into engine objects, then
 * forward. Engine results are wrapped again on the way out, so callers never hold a raw engine
 * pointer.
 */
#include "automation/FeatureWrappers.h"
#include "automation/HandleTable.h"
#include "automation/Wrappers.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "geometry/PointList.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

namespace tarvik::automation {

namespace {

class TXQuery final : public TXMapObjectOf<IQuery> {
public:
    // The same pointer goes to the base class and into FQuery, which keeps the concrete type so
    // that methods need no cast.
    explicit TXQuery(TGeoQuery* Query) : TXMapObjectOf(Query, false), FQuery(Query) {}
    const char* InterfaceName() const override { return "IQuery"; }

    void Regenerate() override { LiveQuery()->Regenerate(); }
    TAutoPtr<IQueries> ChildQueries() override { return WrapQueries(LiveQuery()->ChildQueries()); }
    TAutoPtr<IStyle> GetDefaultStyle() override { return WrapStyle(LiveQuery()->DefaultStyle()); }
    void SetDefaultStyle(IStyle* Value) override {
        TGeoQuery* query = LiveQuery();
        query->SetDefaultStyle(StyleOf(Value));
    }
    int32_t GetQueryType() override { return static_cast<int32_t>(LiveQuery()->QueryType()); }
    void SetQueryType(int32_t Value) override {
        TGeoQuery* query = LiveQuery();
        // Accepts 0 up to Count - 1: with a Count of 4, 3 passes while 4 and -1 are refused. The
        // cast to TQueryType below relies on this check.
        if (Value < 0 || static_cast<size_t>(Value) >= TEnumTraits<TQueryType>::Count)
            throw EAutomationError("Unknown query type " + std::to_string(Value));
        query->SetQueryType(static_cast<TQueryType>(Value));
    }
    void UpdateGroupStyles() override { LiveQuery()->UpdateGroupStyles(); }
    TAutoPtr<IMapTable> GetGroupTable() override { return WrapMapTable(LiveQuery()->GroupTable()); }
    void SetGroupTable(IMapTable* Value) override {
        TGeoQuery* query = LiveQuery();
        // A null Value is legal and passes a null table on to the query. Otherwise the interface
        // is resolved by its handle number, so it needs no cast to a particular wrapper class.
        TMapTable* table =
            Value ? THandleTable::Global().Lookup<TMapTable>(Value->InternalObject(), "linked table") : nullptr;
        query->SetGroupTable(table);
    }
    std::string GetGroupField() override { return LiveQuery()->GroupField(); }
    void SetGroupField(const std::string& Value) override { LiveQuery()->SetGroupField(Value); }
    TAutoPtr<IEntities> GetEntitiesNear(IPointList* PointList, double Buffer, bool ClosestOne) override {
        TGeoQuery* query = LiveQuery();
        TCoordList* list = PointListOf(PointList);
        // Tested before EntitiesNear runs, so a missing list becomes an automation error with a
        // clear message.
        if (!list) throw EAutomationError("No point list was passed");
        return WrapEntities(EntitiesNear(query, list, Buffer, ClosestOne));
    }
    std::string GetGroupFilter() override { return LiveQuery()->GroupFilter(); }
    void SetGroupFilter(const std::string& Value) override { LiveQuery()->SetGroupFilter(Value); }
    void AddEntity(IEntity* Entity) override {
        TGeoQuery* query = LiveQuery();
        TEntity* entity = EntityOf(Entity);
        if (!entity) throw EAutomationError("No entity was passed");
        query->AddEntity(entity);
    }
    void RemoveEntity(IEntity* Entity) override {
        TGeoQuery* query = LiveQuery();
        TEntity* entity = EntityOf(Entity);
        if (!entity) throw EAutomationError("No entity was passed");
        query->RemoveEntity(entity);
    }
    void Clear() override {
        TGeoQuery* query = LiveQuery();
        query->Empty(true);
        // A query may have no child collection, hence the null test. The children are cleared
        // after the query itself.
        if (TGeoQueries* children = query->ChildQueries()) children->Clear();
    }
    // The query's own property window (false without one installed, or when cancelled).
    bool PropertiesDlg() override { return LiveQuery()->PropertiesDlg(); }

private:
    // Live() is called for its check only and its result is dropped. Methods should come through
    // here rather than read FQuery directly, or they skip that check.
    TGeoQuery* LiveQuery() const {
        Live();
        return FQuery;
    }
    TGeoQuery* FQuery;
};

class TXQueries final : public TAutoObject<IQueries> {
public:
    // Queries must not be null, since its project is read at once; WrapQueries filters null out.
    // The reference taken here is given back in the destructor.
    explicit TXQueries(TGeoQueries* Queries) : FQueries(Queries), FProject(Queries->Project()) {
        FQueries->Reference();
    }
    ~TXQueries() override {
        // The handle is dropped before the reference is released, so the table does not keep an
        // entry for a collection that the release may destroy.
        THandleTable::Global().Drop(FHandle);
        FQueries->Release();
    }
    const char* InterfaceName() const override { return "IQueries"; }
    int32_t Count() override { return Live()->Count(); }
    int32_t InternalObject() override {
        TGeoQueries* queries = Live();
        // The handle is acquired on first use and then reused, so repeated calls return the same
        // number. Zero means none has been acquired yet.
        if (!FHandle) FHandle = THandleTable::Global().Acquire(queries);
        return FHandle;
    }
    void Clear() override {
        TGeoQueries* queries = Live();
        queries->Empty();
        queries->Clear();
    }
    TAutoPtr<IQuery> GetByName(const std::string& Name) override { return WrapQuery(Live()->GetByName(Name, true)); }
    TAutoPtr<IQuery> Items(int32_t Idx) override {
        TGeoQueries* queries = Live();
        // The index is checked against the current count first, so GetItem is reached only when
        // the check lets it pass.
        CheckItemIndex(Idx, queries->Count());
        return WrapQuery(queries->GetItem(Idx));
    }
    TAutoPtr<IQuery> Add() override { return WrapQuery(Live()->Add()); }

private:
    TGeoQueries* Live() const {
        // A collection without a project skips the test and counts as live. With one, each access
        // asks again whether the project is open, as it may close while a caller still holds the
        // wrapper.
        if (FProject && !ProjectIsOpen(FProject)) throw EAutomationError("The project of the object was closed");
        return FQueries;
    }
    TGeoQueries* FQueries;
    TProject* FProject;
    int32_t FHandle = 0;
};

}  // namespace

// Null in gives null out, which lets GetByName pass on a failed search without a test of its own.
// Each call makes a new wrapper, so two wrappers may stand for one query.
TAutoPtr<IQuery> WrapQuery(TGeoQuery* Query) {
    if (!Query) return nullptr;
    return TAutoPtr<IQuery>(new TXQuery(Query));
}

TAutoPtr<IQueries> WrapQueries(TGeoQueries* Queries) {
    if (!Queries) return nullptr;
    return TAutoPtr<IQueries>(new TXQueries(Queries));
}

// The text "thematic query" is handed to the lookup along with the expected type TGeoQuery.
TGeoQuery* QueryOf(IMapObject* Value) {
    if (!Value) return nullptr;
    return THandleTable::Global().Lookup<TGeoQuery>(Value->InternalObject(), "thematic query");
}

}  // namespace tarvik::automation
