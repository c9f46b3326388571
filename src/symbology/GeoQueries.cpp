/*
 * Holds the queries of a feature class as a tree: a TGeoQuery owns a TGeoQueries list of children,
 * and such a list hangs under either a feature class or another query. Builds end up in
 * CreateGridIndex, which picks a builder by query type; it is reached through Regenerate, the
 * automatic check, the scheduled event, the design menu and the hooks installed for the feature
 * classes. Setters store a value and then signal Changed, and loading from the project file passes
 * through the same setters, so several of them test Loading. Queries find their feature class,
 * database and styles by walking up their parents, so a query must be in its list before these can
 * be used.
 */
#include "symbology/GeoQueries.h"

#include "core/Busy.h"
#include "core/DesignTree.h"
#include "core/ProgressTimer.h"
#include "data/SQLConnection.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/QueryHooks.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/SQLSource.h"
#include "symbology/Style.h"

#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TScheduledRegen, TScheduledEvent) {
    // Declared again to keep its place and learn of day-of-week schedules while reading.
    c.Set<TDayOfWeek>("DaysOfWeek", &TScheduledRegen::DaysOfWeek, &TScheduledRegen::SetScheduleDays);
}

// The names given here are the ones the settings are streamed under, so renaming one cuts it off
// from values already stored. Reading goes through the setters, which is why setters with side
// effects, such as dropping a result table or making a style, check Loading first. RootFilter is
// reachable by name but marked as not stored.
TARVIK_REGISTER_CLASS(TGeoQuery, TCustomFeature) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Set<TFeatureType5>("AllowedTypes", &TGeoQuery::AllowedTypesMask, &TGeoQuery::SetAllowedTypesMask);
    c.Property("FeatureType", &TGeoQuery::GetFeatureType, &TGeoQuery::SetFeatureType);
    c.Property("IsGroup", &TGeoQuery::StoredIsGroup, &TGeoQuery::SetIsGroup);
    c.Property("DefaultStyleId", &TGeoQuery::GetDefaultStyleId, &TGeoQuery::SetDefaultStyleId);
    c.Property("ChildQueries", &TGeoQuery::ChildQueries, &TGeoQuery::SetChildQueries);
    c.Property("QueryType", &TGeoQuery::QueryType, &TGeoQuery::SetQueryType);
    c.Property("SQL", &TGeoQuery::SQL, &TGeoQuery::SetSQL);
    c.Property("ClassFields", &TGeoQuery::ClassFields, &TGeoQuery::SetClassFields);
    c.Property("RootFilter", &TGeoQuery::RootFilter, &TGeoQuery::SetRootFilter).Stored(false);
    c.Property("GroupTableId", &TGeoQuery::GroupTableId, &TGeoQuery::SetGroupTableId);
    c.Property("GroupField", &TGeoQuery::GroupField, &TGeoQuery::SetGroupField);
    c.Property("GroupField2", &TGeoQuery::GroupField2, &TGeoQuery::SetGroupField2);
    c.Property("GroupType", &TGeoQuery::GroupType, &TGeoQuery::SetGroupType);
    c.Property("IntervalType", &TGeoQuery::IntervalType, &TGeoQuery::SetIntervalType);
    c.Property("GroupStyleId", &TGeoQuery::GroupStyleId, &TGeoQuery::SetGroupStyleId);
    c.Property("GroupNames", &TGeoQuery::GroupNames, &TGeoQuery::SetGroupNames);
    c.Property("GroupValues", &TGeoQuery::GroupValues, &TGeoQuery::SetGroupValues);
    c.Property("GroupEndValues", &TGeoQuery::GroupEndValues, &TGeoQuery::SetGroupEndValues);
    c.Property("InvertGroup", &TGeoQuery::InvertGroup, &TGeoQuery::SetInvertGroup);
    c.Property("GroupRoundBy", &TGeoQuery::GroupRoundBy, &TGeoQuery::SetGroupRoundBy);
    c.Property("GroupFilter", &TGeoQuery::GroupFilter, &TGeoQuery::SetGroupFilter);
    c.Property("Level2Styles", &TGeoQuery::Level2Styles, &TGeoQuery::SetLevel2Styles);
    c.Property("SelectUnmatched", &TGeoQuery::SelectUnmatched, &TGeoQuery::SetSelectUnmatched);
    c.Property("UnmatchedLayer", &TGeoQuery::UnmatchedLayer, &TGeoQuery::SetUnmatchedLayer);
    c.Property("NullLayer", &TGeoQuery::NullLayer, &TGeoQuery::SetNullLayer);
    c.Property("ShowEmptyLayers", &TGeoQuery::ShowEmptyLayers, &TGeoQuery::SetShowEmptyLayers);
    c.Property("MaskQuery", &TGeoQuery::MaskQuery, &TGeoQuery::SetMaskQuery);
    c.Property("PieSliceFields", &TGeoQuery::PieSliceFields, &TGeoQuery::SetPieSliceFields);
    c.Property("PieMinSize", &TGeoQuery::PieMinSize, &TGeoQuery::SetPieMinSize);
    c.Property("PieMaxSize", &TGeoQuery::PieMaxSize, &TGeoQuery::SetPieMaxSize);
    c.Property("PieSizeField", &TGeoQuery::PieSizeField, &TGeoQuery::SetPieSizeField);
    c.Property("PieMinValue", &TGeoQuery::PieMinValue, &TGeoQuery::SetPieMinValue);
    c.Property("PieMaxValue", &TGeoQuery::PieMaxValue, &TGeoQuery::SetPieMaxValue);
    c.Property("BarFields", &TGeoQuery::BarFields, &TGeoQuery::SetBarFields);
    c.Property("BarWidth", &TGeoQuery::BarWidth, &TGeoQuery::SetBarWidth);
    c.Property("BarHeight", &TGeoQuery::BarHeight, &TGeoQuery::SetBarHeight);
    c.Property("BarMinValue", &TGeoQuery::BarMinValue, &TGeoQuery::SetBarMinValue);
    c.Property("BarMaxValue", &TGeoQuery::BarMaxValue, &TGeoQuery::SetBarMaxValue);
    c.Property("EntityCount", &TGeoQuery::EntityCount, &TGeoQuery::SetEntityCount);
    c.Property("TempFeature", &TGeoQuery::TempFeature, &TGeoQuery::SetTempFeature);
    c.Property("TempEntities", &TGeoQuery::TempEntities, &TGeoQuery::SetTempEntities);
    c.Property("AutoRegen", &TGeoQuery::AutoRegen, &TGeoQuery::SetAutoRegen);
    c.Property("RegenInterval", &TGeoQuery::RegenInterval, &TGeoQuery::SetRegenInterval);
    c.Property("RegenTime", &TGeoQuery::RegenTime, &TGeoQuery::SetRegenTime).DateTime();
    c.Property("Notes", &TGeoQuery::Notes, &TGeoQuery::SetNotes);
    c.Property("ScheduledRegen", &TGeoQuery::ScheduledRegen, &TGeoQuery::SetScheduledRegen);
    c.Property("ThemeId", &TGeoQuery::ThemeId, &TGeoQuery::SetThemeId);
}

TARVIK_REGISTER_CLASS(TGeoQueries, TCustomFeatures) {}

namespace geoqueries_detail {

// CompareText ignores case, so "Roads" and "ROADS" count as the same query name here and in the
// path lookup.
bool SameQueryName(const std::string& A, const std::string& B) { return CompareText(A, B) == 0; }

// The two chart kinds are the ones whose output is drawn as areas, whatever the geometry of the
// feature class.
bool IsChartKind(TQueryType Kind) { return Kind == TQueryType::qtPie || Kind == TQueryType::qtBar; }

}  // namespace geoqueries_detail

// What the feature classes ask of their queries while they index, drop and regenerate.
const bool QueryHooksInstalled = [] {
    // The feature classes reach their queries through these function objects, so they need no
    // knowledge of the query classes. The table is filled while this unit's static objects are
    // initialised and handed over whole at the end.
    TFeatureQueryHooks hooks;
    hooks.RegenQueries = [](TGeoFeature& Feature, const std::string& Changes,
                            const std::function<void(const std::string&)>& Error) {
        TGeoQueries* queries = Feature.GeoQueries();
        for (int i = 0; i < queries->Count(); ++i) {
            TGeoQuery* query = queries->GetItem(i);
            // Blank change text means that everything may have changed, so each query in the list
            // is rebuilt; otherwise only those that Affected2 ties to the changes are.
            const bool affected = Trim(Changes).empty() || query->Affected2(Changes);
            if (!affected) continue;
            try {
                query->Regenerate();
            } catch (const EAbort&) {
                // An abort ends the whole run and must reach the caller. It has to be caught ahead
                // of the general handler, which would report it as an ordinary error and go on
                // with the next query.
                throw;
            } catch (const Exception& E) {
                // A query that fails is reported and the loop goes on, so one bad query does not
                // keep its neighbours from being rebuilt.
                Error(E.Message());
            }
        }
    };
    hooks.QueryEntityCount = [](TGeoFeature& Feature) { return Feature.GeoQueries()->GetEntityCount(); };
    hooks.ClearIndexes = [](TGeoFeature& Feature, bool DeleteStorage) {
        Feature.GeoQueries()->ClearIndexes(DeleteStorage);
    };
    hooks.ResetStorageHandles = [](TGeoFeature& Feature) { Feature.GeoQueries()->ResetStorageHandles(); };
    hooks.RemoveEntity = [](TGeoFeature& Feature, TEntity& Entity) { Feature.GeoQueries()->RemoveEntity(&Entity); };
    hooks.UpdateEntity = [](TGeoFeature& Feature, TEntity& Entity, const std::string& ChangedTable,
                            const TStrings* ChangedFields) {
        Feature.GeoQueries()->UpdateEntity(&Entity, ChangedTable, ChangedFields);
    };
    hooks.RegenParamQueries = [](TGeoFeature& Feature, const std::vector<TObject*>& Params) {
        Feature.GeoQueries()->RegenParams(&Params);
    };
    SetFeatureQueryHooks(std::move(hooks));
    return true;
}();

// ---------------------------------------------------------------------------------------------
// TScheduledRegen

TScheduledRegen::TScheduledRegen(TGeoQuery* Query) : TScheduledEvent(Query), FQuery(Query) {}

// Reports success even when there is no query to rebuild. An exception thrown by the build is not
// caught here and passes to whoever ran the event.
bool TScheduledRegen::Run() {
    if (FQuery) FQuery->Regenerate();
    return true;
}

void TScheduledRegen::SetScheduleDays(TDaysOfWeek Value) {
    SetDaysOfWeek(Value);
    // A day-of-week schedule is stored with a regeneration interval of 0, which the project
    // file leaves out like every zero number; read back, the interval would be the -1 of "at
    // start-up". The days say which it was.
    if (FQuery && FQuery->Loading() && Value != 0 && FQuery->RegenInterval() == -1.0) FQuery->SetRegenInterval(0);
}

// ---------------------------------------------------------------------------------------------
// TQueryStringList

int TQueryStringList::AddObject(std::string s, TObject* obj) {
    // The base list is changed first and the signal sent afterwards, so a listener already sees
    // the new string. The index is kept in a local because it has to be returned after the signal.
    const int index = TStringList::AddObject(std::move(s), obj);
    Notify();
    return index;
}

void TQueryStringList::InsertObject(int index, std::string s, TObject* obj) {
    TStringList::InsertObject(index, std::move(s), obj);
    Notify();
}

void TQueryStringList::Delete(int index) {
    TStringList::Delete(index);
    Notify();
}

void TQueryStringList::Clear() {
    // Whether there was anything to clear must be read before the base call. Clearing an empty
    // list changes nothing and therefore signals nothing.
    const bool had = Count() > 0;
    TStringList::Clear();
    if (had) Notify();
}

// ---------------------------------------------------------------------------------------------
// TGeoQuery: construction and the tree

TGeoQuery::~TGeoQuery() {
    BeginUpdate();  // nothing is signalled while the query goes
    if (FChildQueries) FChildQueries->Free();
    FChildQueries = nullptr;
}

// Builds the parts a query owns. The child list comes early because tree walks such as ChildCount
// use it without a null check, and DesignAdd comes last so that the design tree is given a query
// whose parts all exist.
void TGeoQuery::InitDefaults() {
    TCustomFeature::InitDefaults();
    if (auto* owner = dynamic_cast<TProjectObjects*>(GetCollection())) SetTemporary(owner->Temporary());
    // A new query starts in the style its feature class holds.
    if (TGeoFeature* feature = GetGeoFeature(); feature && feature->HeldDefaultStyle())
        ApplyDefaultStyle(feature->HeldDefaultStyle(), false);
    FChildQueries = Construct<TGeoQueries>(static_cast<TMapObject*>(this));
    FChildQueries->SetTemporary(Temporary());
    auto makeList = [this]() {
        auto list = std::make_unique<TQueryStringList>();
        // The list holds a bare pointer to its query. That holds up because the query owns the
        // list and the two go together.
        list->OnChanged = [this]() { Changed(); };
        return list;
    };
    // These three lists signal by themselves, so a direct edit of a group name or value marks the
    // query as changed. The pie, bar and class field lists are plain ones and signal only when
    // replaced as a whole through SetList.
    FGroupStartValues = makeList();
    FGroupEndValues = makeList();
    FGroupNames = makeList();
    FPieSliceFields = std::make_unique<TStringList>();
    FPieSliceNames = std::make_unique<TStringList>();
    FBarFields = std::make_unique<TStringList>();
    FGroupStyleId = -1;
    // A negative interval stands for one rebuild per calendar day in CheckAutoRegen, while 0
    // leaves the timing to the scheduled event.
    FRegenInterval = -1.0;
    FIsEmpty = true;
    FScheduledRegen = std::make_unique<TScheduledRegen>(this);
    FSQL = std::make_unique<TSQL>(this);
    FClassFields = std::make_unique<TStringList>();
    DesignAdd();
}

void TGeoQuery::ReleaseReferences() {
    TCustomFeature::ReleaseReferences();
    // The child list itself stays alive and is only emptied; the destructor frees it.
    if (FChildQueries) FChildQueries->Clear();
}

TCustomFeatures* TGeoQuery::GetChildFeatures() const { return FChildQueries; }

TMapObjects* TGeoQuery::ChildObjects() const { return FChildQueries; }

// Counts all descendants and not just the direct children: a query with two children, one of which
// has three of its own, gives (1 + 0) + (1 + 3) = 5. The query itself is not counted.
int TGeoQuery::ChildCount() const {
    int n = 0;
    for (int i = 0; i < FChildQueries->Count(); ++i) n += 1 + FChildQueries->GetItem(i)->ChildCount();
    return n;
}

TGeoQuery* TGeoQuery::ParentQuery() const { return dynamic_cast<TGeoQuery*>(Parent()); }

// Climbs through any number of parent queries and lists to the nearest feature class. The result
// is null for a query that is not placed under one, and callers have to allow for that.
TGeoFeature* TGeoQuery::GetGeoFeature() const {
    for (TObject* p = Parent(); p; p = MapParentOf(p))
        if (auto* feature = dynamic_cast<TGeoFeature*>(p)) return feature;
    return nullptr;
}

void TGeoQuery::SetChildQueries(TGeoQueries* Value) {
    // The list object is never exchanged, only its contents, so pointers to it stay valid. Null
    // and the list itself are ignored.
    if (Value && Value != FChildQueries) FChildQueries->Assign(Value);
}

void TGeoQuery::CollectFeatures(std::vector<TCustomFeature*>& List) {
    // The query is listed ahead of its children, so a parent comes before its descendants in the
    // result.
    List.push_back(this);
    FChildQueries->CollectFeatures(List);
}

void TGeoQuery::CollectGeoQueries(std::vector<TCustomFeature*>& List) {
    List.push_back(this);
    FChildQueries->CollectGeoQueries(List);
}

double TGeoQuery::IndexAccuracy() const {
    TGeoFeature* feature = GetGeoFeature();
    return feature ? feature->IndexAccuracy() : TCustomFeature::IndexAccuracy();
}

// ---------------------------------------------------------------------------------------------
// kinds

void TGeoQuery::SetQueryType(TQueryType Value) {
    using enum TQueryType;
    // Worked out ahead of the equality test, so setting the type a query already has still puts
    // the flag right, for instance after a differing IsGroup value was set. Select, key and
    // untyped queries are not groups.
    FIsGroup = Value == qtGroup || Value == qtRange || Value == qtQueries || Value == qtPie || Value == qtBar;
    if (Value == FQueryType) return;
    FQueryType = Value;
    Changed();
}

// The type comes from the feature class, with one exception for the direct children of a chart.
// For a pie query on a point class, the query itself still reports symbols while its slices report
// areas.
TFeatureType TGeoQuery::GetFeatureType() const {
    TGeoFeature* feature = GetGeoFeature();
    if (!feature) return TFeatureType::ftUndetermined;
    const TFeatureType kind = feature->GetFeatureType();
    // The charts drawn for point features are areas.
    TGeoQuery* parent = ParentQuery();
    if (kind == TFeatureType::ftSymbol && parent && geoqueries_detail::IsChartKind(parent->QueryType()))
        return TFeatureType::ftArea;
    return kind;
}

TFeatureTypes5 TGeoQuery::GetAllowedTypes() const {
    using enum TFeatureType5;
    TGeoQuery* parent = ParentQuery();
    // Holds for the chart query and for its direct children alike, and unlike GetFeatureType it
    // does not ask whether the feature class has points.
    if (geoqueries_detail::IsChartKind(FQueryType) || (parent && geoqueries_detail::IsChartKind(parent->QueryType())))
        return TFeatureTypes5{ft5Polygons};
    TGeoFeature* feature = GetGeoFeature();
    const TFeatureTypes5 all{ft5Points, ft5Lines, ft5Polygons};
    if (!feature) return all;
    const TFeatureTypes5 allowed = feature->GetAllowedTypes();
    // An empty set on the feature class means no restriction, so it is widened to all three types
    // and not taken as nothing allowed.
    return allowed.Empty() ? all : allowed;
}

void TGeoQuery::SetAllowedTypes(TFeatureTypes5 Value) { FAllowedTypes = Value; }

TDRect TGeoQuery::GetBoundsRect() const {
    TGeoFeature* feature = GetGeoFeature();
    return feature ? feature->GetBoundsRect() : TDRect();
}

// A query counts as empty only when its own flag says so and every descendant is empty too; one
// filled grandchild is enough to return false.
bool TGeoQuery::IsEmpty() {
    TProject* project = Project();
    // Projects below this map version do not go by the stored flag; there the query is empty
    // exactly when its feature class has no entities or is absent.
    if (project && project->MapVersion() < 1.599) {
        TGeoFeature* feature = GetGeoFeature();
        return !feature || feature->GetEntityCount(true) == 0;
    }
    if (!FIsEmpty) return false;
    for (int i = 0; i < FChildQueries->Count(); ++i)
        if (!FChildQueries->GetItem(i)->IsEmpty()) return false;
    return true;
}

int TGeoQuery::Compare(const TMapObject* MapObject) const {
    // Queries right under a feature class sort by name; generated children keep their order.
    if (dynamic_cast<TGeoQueries*>(Parent()) && MapObject)
        return CompareText(GetName(), MapObject->GetName());
    return TCustomFeature::Compare(MapObject);
}

// ---------------------------------------------------------------------------------------------
// stored settings

void TGeoQuery::ChangedIf(bool Differs) {
    if (Differs) Changed();
}

// Replaces the contents, with null meaning an empty list. Equal comma text ends the call early,
// which saves a needless change signal and also covers being handed the list itself, as Clear
// would otherwise wipe the source before it was copied.
void TGeoQuery::SetList(TStringList& List, TStrings* Value) {
    const std::string text = Value ? Value->CommaText() : std::string();
    if (text == List.CommaText()) return;
    List.BeginUpdate();
    List.Clear();
    if (Value) List.AddStrings(*Value);
    List.EndUpdate();
    Changed();
}

void TGeoQuery::SetSQL(TSQL* Value) {
    if (Value && Value != FSQL.get()) FSQL->Assign(Value);
}

void TGeoQuery::SetClassFields(TStrings* Value) { SetList(*FClassFields, Value); }
void TGeoQuery::SetGroupNames(TStrings* Value) { SetList(*FGroupNames, Value); }
void TGeoQuery::SetGroupValues(TStrings* Value) { SetList(*FGroupStartValues, Value); }
void TGeoQuery::SetGroupEndValues(TStrings* Value) { SetList(*FGroupEndValues, Value); }
void TGeoQuery::SetPieSliceFields(TStrings* Value) { SetList(*FPieSliceFields, Value); }
void TGeoQuery::SetBarFields(TStrings* Value) { SetList(*FBarFields, Value); }

void TGeoQuery::SetGroupTableId(int32_t Value) {
    const bool differs = Value != FGroupTableId;
    FGroupTableId = Value;
    ChangedIf(differs);
}

TMapTable* TGeoQuery::GroupTable() const {
    TGeoFeature* feature = GetGeoFeature();
    // Ids of 0 and below mean that no group table is chosen; SetGroupTable writes -1 for a null
    // table.
    if (!feature || FGroupTableId <= 0) return nullptr;
    return feature->FindDetailTable(FGroupTableId);
}

void TGeoQuery::SetGroupTable(TMapTable* Value) { SetGroupTableId(Value ? Value->GetId() : -1); }

void TGeoQuery::SetGroupField(const std::string& Value) {
    if (Value == FGroupField) return;
    FGroupField = Value;
    // The temporary result was built with the old field and must not be reused with the new one.
    // During loading the query's surroundings are still being read, so the drop is left out.
    if (!Loading()) DropQueryResult();
    Changed();
}

void TGeoQuery::SetGroupField2(const std::string& Value) {
    if (Value == FGroupField2) return;
    FGroupField2 = Value;
    if (!Loading()) DropQueryResult();
    Changed();
}

// Generates the plain setters. The comparison has to come before the assignment, since afterwards
// the two values are equal and no change would ever be signalled. The type is a parameter of its
// own so that strings can be passed by const reference and numbers by value.
#define TARVIK_QUERY_SETTER(Name, Type, Field)         \
    void TGeoQuery::Set##Name(Type Value) {           \
        const bool differs = !(Value == Field);        \
        Field = Value;                                 \
        ChangedIf(differs);                            \
    }

TARVIK_QUERY_SETTER(GroupType, TGroupType, FGroupType)
TARVIK_QUERY_SETTER(IntervalType, TIntervalType, FIntervalType)
TARVIK_QUERY_SETTER(GroupStyleId, int32_t, FGroupStyleId)
TARVIK_QUERY_SETTER(InvertGroup, bool, FInvertGroup)
TARVIK_QUERY_SETTER(GroupRoundBy, double, FGroupRoundBy)
TARVIK_QUERY_SETTER(GroupFilter, const std::string&, FGroupFilter)
TARVIK_QUERY_SETTER(Level2Styles, bool, FLevel2Styles)
TARVIK_QUERY_SETTER(SelectUnmatched, bool, FSelectUnmatched)
TARVIK_QUERY_SETTER(UnmatchedLayer, const std::string&, FUnmatchedLayer)
TARVIK_QUERY_SETTER(NullLayer, const std::string&, FNullLayer)
TARVIK_QUERY_SETTER(ShowEmptyLayers, bool, FShowEmptyLayers)
TARVIK_QUERY_SETTER(MaskQuery, const std::string&, FMaskQuery)
TARVIK_QUERY_SETTER(PieMinSize, double, FPieMinSize)
TARVIK_QUERY_SETTER(PieMaxSize, double, FPieMaxSize)
TARVIK_QUERY_SETTER(PieSizeField, const std::string&, FPieSizeField)
TARVIK_QUERY_SETTER(BarWidth, double, FBarWidth)
TARVIK_QUERY_SETTER(BarHeight, double, FBarHeight)
TARVIK_QUERY_SETTER(AutoRegen, bool, FAutoRegen)
TARVIK_QUERY_SETTER(RegenInterval, double, FRegenInterval)

#undef TARVIK_QUERY_SETTER

void TGeoQuery::SetEntityCount(int32_t Value) {
    // Sets the emptiness flag together with the count, so a stored count of 0 makes the query
    // empty and any other count makes it filled. No change is signalled, because a count is a
    // result and not a setting.
    FEntityCount = Value;
    FIsEmpty = Value == 0;
}

void TGeoQuery::SetScheduledRegen(TScheduledRegen* Value) {
    // The settings are copied into the existing event, which keeps its link to this query. Taking
    // over the other object would leave an event that rebuilds the query it came from.
    if (!Value || Value == FScheduledRegen.get()) return;
    FScheduledRegen->SetDaysOfWeek(Value->DaysOfWeek());
    FScheduledRegen->SetTimeOfDay(Value->TimeOfDay());
    FScheduledRegen->SetInterval(Value->Interval());
    FScheduledRegen->SetEventName(Value->EventName());
}

// ---------------------------------------------------------------------------------------------
// copying, naming, deletion

void TGeoQuery::Assign(TObject* Source) {
    auto* source = dynamic_cast<TGeoQuery*>(Source);
    if (!source) {
        TCustomFeature::Assign(Source);
        return;
    }
    // The setters below signal one by one; the bracket holds them together, and the guard closes
    // it if one of them throws.
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // SetName looks at the query's kind at the time of the call, so the name is copied before the
    // kind. The other way round, a still unnamed copy of a group query would look up or create a
    // style of its own in "Group queries".
    SetName(source->GetName());
    ApplyDefaultStyle(source->HeldDefaultStyle(), false);
    SetQueryType(source->QueryType());
    SetSelectUnmatched(source->SelectUnmatched());
    SetRootFilter(source->RootFilter());
    // Tests the kind just copied, so this must stay below SetQueryType. Only a group of queries
    // takes over its children; for the other kinds the copy has none of the source's children
    // until it is regenerated.
    if (FQueryType == TQueryType::qtQueries) FChildQueries->Assign(source->ChildQueries());
    // The table is looked up through the source's own feature class and only its id is kept. If
    // the source finds no such table, the copy gets -1.
    SetGroupTable(source->GroupTable());
    SetGroupField(source->GroupField());
    SetGroupField2(source->GroupField2());
    SetGroupType(source->GroupType());
    SetIntervalType(source->IntervalType());
    FGroupNames->Assign(*source->GroupNames());
    FGroupStartValues->Assign(*source->GroupValues());
    FGroupEndValues->Assign(*source->GroupEndValues());
    SetInvertGroup(source->InvertGroup());
    SetGroupRoundBy(source->GroupRoundBy());
    SetGroupFilter(source->GroupFilter());
    SetMaskQuery(source->MaskQuery());
    SetEntityCount(source->EntityCount());
    SetAutoRegen(source->AutoRegen());
    SetRegenInterval(source->RegenInterval());
    SetRegenTime(source->RegenTime());
    SetLevel2Styles(source->Level2Styles());
    SetUnmatchedLayer(source->UnmatchedLayer());
    SetNullLayer(source->NullLayer());
    SetShowEmptyLayers(source->ShowEmptyLayers());
    FSQL->Assign(source->SQL());
    endUpdate.Run();
}

void TGeoQuery::SetName(const std::string& Value) {
    // Must be read before the base class stores the new name at the end, or the query would never
    // look unnamed.
    const bool unnamed = GetName().empty();
    if (!Loading() && Value != GetName()) {
        TTarvikTheme* theme = FTarvikTheme;
        TGeoFeature* feature = GetGeoFeature();
        // The theme may be known by id only, not yet bound to the query; it is then looked up in
        // the class so that it is renamed along with the query.
        if (!theme && FThemeId > 0 && feature && feature->TarvikClass())
            theme = dynamic_cast<TTarvikTheme*>(feature->TarvikClass()->Themes().FindTheme(FThemeId));
        if (FThemeId > 0 && theme) theme->Rename(Value);
    }
    if (!Loading() && unnamed && FQueryType == TQueryType::qtGroup && Project() && Project()->NewStyles()) {
        // A new group query gets a group style of its own in "Group queries".
        TNewStyles* styles = Project()->NewStyles();
        TNewStyle* groups = styles->GetByName("Group queries");
        if (!groups) groups = styles->NewGroup("Group queries");
        TNewStyle* style = groups->ChildStyles()->GetByName(Value);
        // An existing style of the same name is reused as it is: naming a second group query
        // "Landuse" makes it share the style "Landuse" with the first. Only a style made here is
        // filled in below.
        if (!style) {
            style = groups->ChildStyles()->NewGroup(Value);
            TNewStyle* current = HeldDefaultStyle();
            if (current && !geoqueries_detail::SameQueryName(current->GetName(), "Default")) {
                style->Assign(current);
                // Assign may bring along the name and the group flag of the style copied from, so
                // both are set again after it.
                style->SetName(Value);
                style->SetGroup(true);
            }
            const TFeatureTypes5 allowed = GetAllowedTypes();
            // The returned parts are not used; the calls serve to give the style each part it
            // lacks for the geometry types the query allows. Polygons need a fill, lines a pen and
            // points a symbol, and a font is added in every case.
            if (allowed.Contains(TFeatureType5::ft5Polygons) && !style->HasFill()) style->Fill();
            if (allowed.Contains(TFeatureType5::ft5Lines) && !style->HasPen()) style->Pen();
            if (allowed.Contains(TFeatureType5::ft5Points) && !style->HasSymbol()) style->Symbol();
            if (!style->HasFont()) style->Font();
            style->SetAutoCreated(true);
        }
        SetDefaultStyle(style);
    }
    TCustomFeature::SetName(Value);
}

void TGeoQuery::Delete() {
    // Runs backwards because a deleted child leaves the list, which shifts the items behind it but
    // not those still to be visited.
    for (int i = FChildQueries->Count() - 1; i >= 0; --i) FChildQueries->GetItem(i)->Delete();
    Empty(true);
    if (FTarvikTheme) {
        TTarvikTheme* theme = FTarvikTheme;
        // The theme is unbound before it is deleted so that the query does not hold on to it; the
        // local pointer is needed because unbinding takes it off the query.
        BindTheme(nullptr);
        theme->Delete();
    }
    // Comes last, since the steps above still need the query's place in the tree.
    TCustomFeature::Delete();
}

// ---------------------------------------------------------------------------------------------
// regeneration

void TGeoQuery::CreateGridIndex() {
    // The time is taken both before and after the build. If a builder throws, the earlier one
    // stays, so CheckAutoRegen does not find the query due again at once and repeat the failure on
    // each call.
    FRegenTime = Clock().Now();
    // The temporary result table serves a single build. The guard removes it when a builder
    // throws; the normal path does so through the call at the end.
    TScopeGuard dropResult([this] { DropQueryResult(); });
    // A builder stopped by the user marks the result as partial.
    FIncomplete = false;
    TGeoFeature* feature = GetGeoFeature();
    // An id of 1 or more means the class is held in the project database, which decides between
    // the two sets of chart builders.
    const bool inDatabase = feature && feature->FeatureClassId() >= 1;
    switch (FQueryType) {
        case TQueryType::qtSelect: RegenFiltered(); break;
        case TQueryType::qtGroup: CreateGroups(); break;
        case TQueryType::qtRange: CreateRanges(); break;
        case TQueryType::qtQueries: RegenGroup(); break;
        // An older project has no project database: its charts come from the group table.
        case TQueryType::qtPie:
            if (inDatabase) CreatePies2(false);
            else CreatePies();
            break;
        case TQueryType::qtBar:
            if (inDatabase) CreateBars2(false);
            else CreateBars();
            break;
        // Key queries and those without a type have nothing to build, yet they still get a new
        // regeneration time.
        default: break;
    }
    FRegenTime = Clock().Now();
    dropResult.Run();
}

void TGeoQuery::Regenerate() {
    // Closed before the build so that it opens the tables anew, and closed after it so that none
    // is left open.
    CloseTables();
    CreateGridIndex();
    CloseTables();
}

// Returns true when a rebuild took place, whether of this query or of an ancestor. A query without
// automatic regeneration follows its parent, and so on upwards until one has it switched on or the
// top is reached.
bool TGeoQuery::CheckAutoRegen() {
    if (!FAutoRegen) {
        // A regeneration the user stopped stays stopped for the session: the part built is
        // drawn as it is, and only an asked-for regeneration builds the rest.
        if (FIncomplete) return false;
        TGeoQuery* parent = ParentQuery();
        return parent && parent->CheckAutoRegen();
    }
    // A partial result is completed at once, whatever its age and interval, when this query has
    // automatic regeneration of its own.
    if (FIncomplete) {
        Regenerate();
        return true;
    }
    // An interval of exactly 0 is what a day-of-week schedule stores: its scheduled event runs
    // it. Taken as an interval it would regenerate the query on every draw.
    if (FRegenInterval == 0) return false;
    const TDateTime now = Clock().Now();
    // Times count in days and the interval in hours, hence the division by 24: an interval of 6
    // gives now - 0.25, so a query built at 10:00 falls due just after 16:00. A negative interval
    // uses last midnight: a build at 23:00 yesterday is due, one at 00:30 today is not.
    const TDateTime threshold = FRegenInterval > 0 ? now - FRegenInterval / 24 : std::trunc(now);
    // The comparison is strict, so a query built exactly at the threshold is not yet due.
    if (!(FRegenTime < threshold)) return false;
    Regenerate();
    return true;
}

// Goes through the whole subtree, since a child may have a group table of its own.
void TGeoQuery::CloseTables() {
    if (TMapTable* table = GroupTable()) table->Close();
    for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->CloseTables();
}

// The id keeps the tables of different queries apart on one connection: query 12 uses
// _tmp_queryresult_12.
std::string TGeoQuery::QueryResultName() { return "_tmp_queryresult_" + IntToStr(GetId()); }

void TGeoQuery::DropQueryResult() {
    // Most calls find no table, and the flag spares them the database. It is cleared ahead of the
    // statement, so a failing drop is not tried again by later calls.
    if (!FHasQueryResult) return;
    FHasQueryResult = false;
    TGeoFeature* feature = GetGeoFeature();
    if (TTarvikSQLite* db = feature ? feature->ProjectDatabase() : nullptr)
        db->Execute("DROP TABLE IF EXISTS temp." + QuoteName(QueryResultName()));
}

// ---------------------------------------------------------------------------------------------
// TGeoQueries

TGeoQueries::TGeoQueries(TMapObject* Parent) : TCustomFeatures(Parent, ItemClassOf<TGeoQuery>()) {}

// The bracket is never closed: the base destructor runs after this body, and no signals should
// come from a list that is going away.
TGeoQueries::~TGeoQueries() { BeginUpdate(); }

// The parent is either the feature class itself or a query, which then climbs on from there. Null
// means the list is not under a feature class.
TGeoFeature* TGeoQueries::GeoFeature() const {
    if (auto* feature = dynamic_cast<TGeoFeature*>(Parent())) return feature;
    if (auto* query = dynamic_cast<TGeoQuery*>(Parent())) return query->GetGeoFeature();
    return nullptr;
}

TGeoQuery* TGeoQueries::ParentQuery() const { return dynamic_cast<TGeoQuery*>(Parent()); }

// The cast relies on the constructor, which registers TGeoQuery as the item class of the list.
TGeoQuery* TGeoQueries::Add() { return static_cast<TGeoQuery*>(TCustomFeatures::Add()); }

// The query is added before it is named because SetName looks for the project and the feature
// class through its parents.
TGeoQuery* TGeoQueries::New(const std::string& Name) {
    TGeoQuery* query = Add();
    query->SetName(Name);
    return query;
}

// Searches depth first: an item is tested before its descendants, and those before its next
// sibling. Unlike the name search, it enters the children of every query, group or not.
TGeoQuery* TGeoQueries::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        if (q->GetId() == Id) return q;
        if (TGeoQuery* found = q->ChildQueries()->GetById(Id)) return found;
    }
    return nullptr;
}

TGeoQuery* TGeoQueries::GetByName(const std::string& Name, bool Recurse) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        if (geoqueries_detail::SameQueryName(q->GetName(), Name)) return q;
        // Only queries flagged as groups are entered, so a match under any other kind is not found
        // by name.
        if (Recurse && q->StoredIsGroup())
            if (TGeoQuery* found = q->ChildQueries()->GetByName(Name, true)) return found;
    }
    // The name is tried as a path only after plain matching has failed, so a query whose own name
    // contains the separator is found first. A separator at the very start does not make it a
    // path. This step also looks into nested groups when Recurse is false.
    const size_t arrow = Name.find(MapPathSeparator);
    if (arrow != std::string::npos && arrow >= 1) return GetByPath(Name);
    return nullptr;
}

TGeoQuery* TGeoQueries::GetByPath(const std::string& Path) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        // Compares full paths at each level, so the caller must pass the path as GetPath builds it
        // and not one relative to this list.
        if (geoqueries_detail::SameQueryName(q->GetPath(), Path)) return q;
        if (q->StoredIsGroup())
            if (TGeoQuery* found = q->ChildQueries()->GetByPath(Path)) return found;
    }
    return nullptr;
}

TGeoQuery* TGeoQueries::GetByThemeId(int32_t AThemeId) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        if (q->ThemeId() == AThemeId) return q;
        if (TGeoQuery* found = q->ChildQueries()->GetByThemeId(AThemeId)) return found;
    }
    return nullptr;
}

int32_t TGeoQueries::GetEntityCount() {
    int32_t n = 0;
    for (int i = 0; i < Count(); ++i) n += GetItem(i)->GetEntityCount(true);
    return n;
}

void TGeoQueries::DeleteChildren() {
    for (int i = Count() - 1; i >= 0; --i) GetItem(i)->Delete();
}

// Returns true if at least one item reported a deletion. The index is checked against the count
// again in each round because deleting one query may take others with it, leaving fewer items than
// the loop began with.
bool TGeoQueries::DeleteEmpty() {
    bool any = false;
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count() && GetItem(i)->DeleteEmpty()) any = true;
    return any;
}

void TGeoQueries::RemoveEntity(TEntity* Entity) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->RemoveEntity(Entity);
}

void TGeoQueries::UpdateEntity(TEntity* Entity, const std::string& ChangedTable, const TStrings* ChangedFields) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->UpdateEntity(Entity, ChangedTable, ChangedFields);
}

void TGeoQueries::UpdateEntities(const TStrings& KeyList, const std::string& ChangedTable,
                                 const TStrings* ChangedFields, TMapTable* ChangedMapTable, TObject* ChangedCDS) {
    // The parent is a feature class only for the topmost list. A list under a query shows no busy
    // message of its own, and the guard below applies the same test so that starts and stops stay
    // paired.
    auto* feature = dynamic_cast<TGeoFeature*>(Parent());
    TBusyHandler& busy = BusyHandler();
    if (feature) busy.Start("Updating queries of %s...", {feature->GetPath()});
    TScopeGuard stopBusy([&busy, feature] {
        if (feature) busy.Stop();
    });
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        try {
            q->UpdateEntities(KeyList, ChangedTable, ChangedFields, ChangedMapTable, ChangedCDS);
        } catch (const Exception& e) {
            // The error is shown with the path of its query, and the remaining queries are still
            // updated.
            busy.Error("ERROR: Cannot update \"%s\". %s", {q->GetPath(), e.Message()});
        }
    }
    stopBusy.Run();
}

void TGeoQueries::RegenParams(const std::vector<TObject*>* Params) {
    // All queries are closed before the first one is built, so that no build comes upon a table
    // that an earlier step left open. That is also why CreateGridIndex is called below instead of
    // Regenerate.
    for (int i = 0; i < Count(); ++i) GetItem(i)->CloseTables();
    TProgressTimer& timer = ProgressTimer();
    timer.Start(GetEntityCount(), "Generating queries...");
    // The design window has no update bracket of its own yet; the queries change quietly.
    TScopeGuard stopTimer([&timer] { timer.Stop(); });
    for (int i = 0; i < Count(); ++i) {
        TGeoQuery* q = GetItem(i);
        // Asks about the parameters alone: the empty table name and the null field list say that
        // no data has changed.
        if (q->Affected(std::string(), nullptr, Params)) {
            timer.SetText("Indexing \"" + q->GetPath() + "\"...");
            try {
                q->CreateGridIndex();
            } catch (const Exception& e) {
                UIServices().ShowException(e.Message());
            }
        }
        // Checked after each query, affected or not. Stopping leaves the later queries with the
        // index they had.
        if (timer.Escape()) break;
    }
    stopTimer.Run();
}

void TGeoQueries::ClearIndexes(bool DeleteStorage) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ClearIndex(DeleteStorage);
}

void TGeoQueries::ReleaseGridStreams() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ReleaseGridStreams();
}

void TGeoQueries::ResetStorageHandles() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ResetStorageHandles();
}

void TGeoQueries::FlushGrid(bool FreeMem) {
    TProgressTimer& timer = ProgressTimer();
    timer.Start(GetFeatureCount(), "Saving...");
    TScopeGuard stopTimer([&timer] { timer.Stop(); });
    for (int i = 0; i < Count(); ++i) GetItem(i)->FlushGrid(FreeMem);
    stopTimer.Run();
}

void TGeoQueries::CollectGeoQueries(std::vector<TCustomFeature*>& List) { TCustomFeatures::CollectGeoQueries(List); }

// ---- design window ----

std::vector<std::string> TGeoQueries::DesignPopupItems() const {
    std::vector<std::string> items;
    TProject* project = Project();
    // Comparing with 3.999 lets version 4.0 through even if its floating-point value falls
    // slightly short. Without a project the newer, shorter menu is used as well.
    if (!project || project->MapVersion() >= 3.999) {
        items = {"New/Thematic query", "New/Group of queries"};
    } else {
        TGeoFeature* feature = GeoFeature();
        const bool charts = feature && feature->GetFeatureType() == TFeatureType::ftSymbol;
        // Chart items are offered plainly only for point classes. For others they read "-New/Pie
        // query", a text that DesignPopupCommand matches with no query kind.
        const std::string chartMark = charts ? "" : "-";
        items = {"New/Select query",       "New/Range query",       "New/Group query",
                 chartMark + "New/Pie query", chartMark + "New/Bar query", "New/Group of queries"};
    }
    items.push_back("-");
    items.push_back("Regenerate");
    return items;
}

// The switch has no default branch, so a compiler can warn when a new kind lacks a name; the last
// line serves values outside the enumeration.
std::string NewQueryName(TQueryType Kind) {
    switch (Kind) {
        case TQueryType::qtNone: return "New thematic query";
        case TQueryType::qtSelect: return "New select query";
        case TQueryType::qtGroup: return "New group query";
        case TQueryType::qtRange: return "New range query";
        case TQueryType::qtKey: return "New key query";
        case TQueryType::qtQueries: return "New group of queries";
        case TQueryType::qtPie: return "New pie query";
        case TQueryType::qtBar: return "New bar query";
    }
    return "New query";
}

// Returns the new query for the "New" items, and null for "Regenerate" as well as for text it does
// not know.
TGeoQuery* TGeoQueries::DesignPopupCommand(const std::string& Item) {
    static const std::vector<std::pair<std::string, TQueryType>> kinds = {
        {"Thematic query", TQueryType::qtNone}, {"Select query", TQueryType::qtSelect},
        {"Range query", TQueryType::qtRange},   {"Group query", TQueryType::qtGroup},
        {"Pie query", TQueryType::qtPie},       {"Bar query", TQueryType::qtBar},
        {"Group of queries", TQueryType::qtQueries}};
    // Strips the submenu prefix, so "New/Pie query" becomes "Pie query", while "Regenerate" stays
    // as it is. The command can therefore be given with or without the prefix.
    const std::string caption = Item.rfind("New/", 0) == 0 ? Item.substr(4) : Item;
    for (const auto& [name, kind] : kinds) {
        if (caption != name) continue;
        ExpandDesignNode(*this);
        TGeoQuery* query = Add();
        // The kind is set before the name is edited, because SetName gives a query its own group
        // style only if it is already a group query when first named.
        query->SetQueryType(kind);
        EditNewDesignName(*query, NewQueryName(kind));
        return query;
    }
    if (caption == "Regenerate") {
        TGeoFeature* feature = GeoFeature();
        // Chosen on a nested list, the command still rebuilds all queries of the feature class;
        // only a list outside any feature class limits itself to its own items.
        TGeoQueries* all = feature ? feature->GeoQueries() : this;
        for (int i = 0; i < all->Count(); ++i) {
            try {
                all->GetItem(i)->CreateGridIndex();
            } catch (const Exception& e) {
                // Shown once for each failing query, after which the loop goes on with the next.
                UIServices().ShowException((feature ? feature->GetPath() + ": " : std::string()) + e.Message());
            }
        }
    }
    return nullptr;
}

// One suitable query in the selection is enough to accept the drop; DragDrop then sorts out the
// items it cannot take. Queries already in this list do not count, and dropping between items is
// refused.
bool TGeoQueries::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (!AsChild) return false;
    for (TObject* o : Source)
        if (auto* q = dynamic_cast<TGeoQuery*>(o); q && q->GetCollection() != this) return true;
    return false;
}

void TGeoQueries::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (!AsChild) return;
    for (TObject* o : Source) {
        auto* q = dynamic_cast<TGeoQuery*>(o);
        // A query that contains this list is skipped, since moving it in here would make it its
        // own ancestor.
        if (!q || q->GetCollection() == this || q->IsParentOf(Parent())) continue;
        // A query from deeper inside this list is moved up into it, keeping its identity. One from
        // elsewhere, such as another feature class, is copied into a new query and the original
        // stays where it was.
        if (IsParentOf(q))
            q->SetCollection(this);
        else
            Add()->Assign(q);
    }
}

// ---- design tree ----


void TGeoQueries::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TCustomFeatures::DesignGetPopup(Popup, List);
    // The item texts double as command keys: DesignPopupClick turns the chosen number back into
    // its text and passes that to DesignPopupCommand. A changed caption must therefore be changed
    // in both the item list and the table of kinds.
    AddPopupKeys(Popup, DesignPopupItems());
}

void TGeoQueries::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

}  // namespace tarvik
