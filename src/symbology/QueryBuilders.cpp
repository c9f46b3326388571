// Results of thematic queries of feature classes kept in the older page store, built by reading
// the query's group table (a linked table of the class) row by row: each row's key names an
// entity of the class, which is added to the query (select), to the child of its group value
// (group, one or two levels) or to the child of its value range (range). The range lookup and
// the range captions live here too: the project-database builders and the edits of single
// entities use them.
//
// What must stay true:
// - a build empties what it refills first, so a result never mixes two builds;
// - the group table's dataset is the build's own and is closed on every way out;
// - children are matched by name ignoring case, so a rebuild keeps their styles;
// - a "!" group filter asks for the entities no row lists: it never reaches SQL as a condition.
#include "core/Busy.h"
#include "core/VariantList.h"
#include "data/DataCursor.h"
#include "data/LookupLists.h"
#include "data/SQLTables.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "geometry/MathX.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/GeoQueries.h"
#include "symbology/QueryGroupNames.h"
#include "symbology/Style.h"

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

namespace querybuilders_detail {

// The SQL condition a group filter stands for; "!" is a mark, not a condition.
std::string GroupFilterCondition(const std::string& Filter) { return Filter == "!" ? std::string() : Filter; }

// The group table's rows for a build: forward only, every row, the group filter as condition.
std::unique_ptr<TTableDataset> OpenGroupRows(TGeoQuery& Query, TMapTable& Table) {
    std::unique_ptr<TTableDataset> rows =
        Table.GetOwnCursor(TCursorOption::coUniDir, -1, GroupFilterCondition(Query.GroupFilter()));
    // Callers rely on an open dataset. A failure ends the build here, before the builds below
    // empty their old results.
    if (!rows || !rows->Active())
        throw EMapError("Could not open table " + Table.GetPath() + " needed to generate query " + Query.GetPath());
    return rows;
}

// The dataset column of the table's key: its KeyField, else its IndexFieldNames; -1 for none.
int KeyColumn(const TTableDataset& Rows, const TMapTable& Table) {
    int column = Table.KeyField().empty() ? -1 : Rows.FindField(Table.KeyField());
    if (column < 0 && !Table.IndexFieldNames.empty()) column = Rows.FindField(Table.IndexFieldNames);
    return column;
}

// One row counter of a build with its transient progress message.
struct TRowCounter {
    TBusyHandler& Busy;
    const char* Message;
    int32_t Every;
    int32_t Count = 0;
    void Step() {
        if (++Count % Every == 0) Busy.Chat(Message, {Count}, mtTransient);
    }
};

bool IsWholeNumberType(TFieldType T) {
    using enum TFieldType;
    return T == ftSmallint || T == ftInteger || T == ftWord || T == ftAutoInc || T == ftLargeint;
}

bool IsFractionType(TFieldType T) {
    using enum TFieldType;
    return T == ftFloat || T == ftCurrency || T == ftBCD || T == ftFMTBcd;
}

// Typed range bounds from their texts: all numbers (in "." notation) or all texts; empty
// lines are open bounds.
void FillBounds(std::vector<Variant>& Bounds, const TStrings& Texts) {
    TVariantList list;
    list.Assign(Texts);
    Bounds.clear();
    // The order of the list is kept, because FindRange pairs the start, end and child of a range
    // by position alone.
    for (int32_t i = 0; i < list.Count(); ++i) Bounds.push_back(list.Get(i));
}

// A build that looks entities up by a master field is slow when the field's column has no
// index: say so on the busy handler, never stop the build for it.
void WarnUnindexedMasterField(TGeoFeature& Feature, const std::string& MasterField) {
    TTarvikSQLite* db = Feature.ProjectDatabase();
    if (!db || MasterField.empty()) return;
    // The text before the first dot names the table, the rest the column: roads.code means column
    // code of roads, while a plain code is looked for in features.
    const size_t dot = MasterField.find('.');
    const std::string table = dot == std::string::npos ? std::string("features") : MasterField.substr(0, dot);
    const std::string column = dot == std::string::npos ? MasterField : MasterField.substr(dot + 1);
    try {
        TSQLTable* description = db->Tables().Find(table, true);
        if (!description) return;
        if (!description->Analyzed) description->AnalyzeTable();
        const TSQLColumn* c = description->FindColumn(column);
        // A primary key or unique column counts as indexed, and a column that is not found gives
        // no warning.
        if (c && !c->PrimaryKey && !c->Unique && !c->Indexed)
            BusyHandler().Error(Format("WARNING: Query will run faster if column %s is indexed", MasterField));
    } catch (const Exception&) {
    }
}

}  // namespace querybuilders_detail

using namespace querybuilders_detail;

void TGeoQuery::CheckMasterIndex(const std::string& MasterField) {
    if (TGeoFeature* feature = GetGeoFeature()) WarnUnindexedMasterField(*feature, MasterField);
}

// Turns a cell into a value FindRange can compare. The case numbers are positions in TDBVariant,
// so a change in the order of its alternatives has to be followed here. A missing column, a null
// cell and the remaining kinds give a null Variant.
Variant QueryValue(TDataCursor& Row, int Column) {
    if (Column < 0 || Row.IsNull(Column)) return Variant::Null();
    const TDBVariant v = Row.GetVariant(Column);
    switch (v.index()) {
        case 2: return Variant(std::get<int64_t>(v));
        case 3: return Variant(std::get<double>(v));
        case 4: return Variant(std::get<std::string>(v));
        default: return Variant::Null();
    }
}

// ---------------------------------------------------------------------------------------------
// preparing the grid index

void TGeoQuery::PreIndex(TCustomFeature* SourceFeature) {
    // Nothing is prepared when the query has an RTree. The grid is given the bounds and entity
    // count of the whole source, not of the entities this query will receive.
    if (RTree()) return;
    TCustomFeature* source = SourceFeature;
    if (!source) source = GetGeoFeature();
    if (!source) return;
    TProject* project = Project();
    FGrid.MapVersion = project ? project->MapVersion() : 5;
    FGrid.MaxGridSize = MaxGridSize();
    FGrid.PreIndex(source->GetBoundsRect(), source->GetEntityCount(true));
}

// ---------------------------------------------------------------------------------------------
// groups of queries and select queries

void TGeoQuery::RegenGroup() {
    // A child that fails is reported and the rest go on, but EAbort is passed up and ends the
    // whole group. An abort noticed between children marks this query incomplete and leaves the
    // later children as they were.
    TBusyHandler& busy = BusyHandler();
    busy.Start("Generating group of queries \"" + GetPath() + "\"...", mtInfo, true);
    TScopeGuard stop([&busy] { busy.Stop(); });
    for (int i = 0; i < FChildQueries->Count(); ++i) {
        try {
            FChildQueries->GetItem(i)->CreateGridIndex();
        } catch (const EAbort&) {
            throw;
        } catch (const Exception& e) {
            busy.Error("ERROR: Cannot generate \"" + GetPath() + "\". " + e.Message());
        }
        if (busy.Aborted) {
            FIncomplete = true;
            break;
        }
    }
    stop.Run();
}

// Builds a select query by one of three routes: a class with an id of 1 or more goes to
// CreateSelect2, a stored group hands the work to its children, and otherwise the group table is
// read here. That takes two passes: the first collects the ids of the entities the rows name, the
// second adds those entities or, for an unmatched query, the ones outside the set.
void TGeoQuery::RegenFiltered() {
    TGeoFeature* feature = GetGeoFeature();
    if (feature && feature->FeatureClassId() >= 1) {
        CreateSelect2();
        return;
    }
    if (StoredIsGroup()) {
        for (int i = 0; i < FChildQueries->Count(); ++i) FChildQueries->GetItem(i)->RegenFiltered();
        return;
    }
    TMapTable* table = GroupTable();
    if (!table || !feature) return;
    std::unique_ptr<TTableDataset> rows = OpenGroupRows(*this, *table);
    const int key = KeyColumn(*rows, *table);
    if (key < 0)
        throw EMapError("Error generating query " + GetPath() + ". No key field specified for table " + table->GetPath());

    // The old result goes only now, after the table was opened and its key found, so a failure
    // before this point leaves it in place.
    Empty(true);
    // The set holds each id once, so an entity named by several rows is added a single time: rows
    // for 7, 3 and 7 add 3 and then 7.
    std::set<int64_t> listed;
    TBusyHandler& busy = BusyHandler();
    TRowCounter counter{busy, "Selected %d features", 100};
    busy.Start("Generating select query \"" + GetPath() + "\"...", mtInfo, true);
    TScopeGuard done([&busy, &counter] { busy.Done(Format("Selected %d features", counter.Count), mtInfo); });
    WarnUnindexedMasterField(*feature, table->MasterFields);
    for (; !rows->Eof() && !busy.Aborted; rows->Next()) {
        std::unique_ptr<TEntity> entity(feature->GetEntity(rows->GetText(key)));
        if (entity) listed.insert(entity->GetId());
        counter.Step();
    }
    counter.Every = 1000;
    // With the "!" filter the table was read without a condition, so the result is the class minus
    // everything listed there. FSelectUnmatched does the same against the rows that pass the group
    // filter.
    if (FGroupFilter == "!" || FSelectUnmatched) {
        PreIndex(feature);
        TEntityIterator all(feature, false);
        // Id 0 ends the walk. The abort test also matters before the first round: after an aborted
        // first pass the set is incomplete, and entities that do have rows would be added as
        // unmatched.
        for (int64_t id = all.FirstId(); id != 0 && !busy.Aborted; id = all.NextId()) {
            if (!listed.contains(id)) {
                std::unique_ptr<TEntity> entity(feature->GetEntity(id));
                AddEntity(entity.get());
            }
            counter.Step();
        }
    } else {
        for (int64_t id : listed) {
            if (busy.Aborted) break;
            std::unique_ptr<TEntity> entity(feature->GetEntity(id));
            AddEntity(entity.get());
            counter.Step();
        }
    }
    if (busy.Aborted) FIncomplete = true;
    done.Run();
}

// ---------------------------------------------------------------------------------------------
// group queries

void TGeoQuery::CreateGroups() {
    // Existing children are emptied and reused, and missing ones are made when a row first calls
    // for them. After the rows come the unmatched layer, the empty layers and last the styles and
    // displays. A second group field that the table does not have is ignored and the build stays
    // at one level.
    TGeoFeature* feature = GetGeoFeature();
    if (feature && feature->FeatureClassId() >= 1) {
        CreateGroups2(false);
        return;
    }
    TMapTable* table = GroupTable();
    if (!table || !feature || FGroupField.empty()) return;
    std::unique_ptr<TTableDataset> rows = OpenGroupRows(*this, *table);
    const int key = KeyColumn(*rows, *table);
    if (key < 0) throw EMapError("No key field specified");
    const int group1Column = rows->FindField(FGroupField);
    if (group1Column < 0) throw EMapError("No group field specified");
    const int group2Column = FGroupField2.empty() ? -1 : rows->FindField(FGroupField2);
    const bool twoLevels = group2Column >= 0;

    TQueryGroupNames names;
    TGeoQuery* unmatched = nullptr;
    const bool hadChildren = FChildQueries->Count() > 0;
    for (int i = 0; i < FChildQueries->Count(); ++i) {
        TGeoQuery* child = FChildQueries->GetItem(i);
        child->Empty(true);
        // With one level the children hold the entities themselves, so they get a grid and lose
        // the type that GroupMember gives to a parent.
        if (!twoLevels) {
            child->PreIndex(nullptr);
            child->SetQueryType(TQueryType::qtNone);
        }
        names.Add(child->GetName(), child);
        if (!FUnmatchedLayer.empty() && SameText(child->GetName(), FUnmatchedLayer)) unmatched = child;
        child->UpdateGroupStyle();
    }
    TNewStyle* style = DefaultStyle();
    const bool groupStyle = style && style->Group();

    std::set<int64_t> matched;
    TBusyHandler& busy = BusyHandler();
    TRowCounter counter{busy, "Classified %d features", 1000};
    busy.Start("Generating group query \"" + GetPath() + "\"...", mtInfo, true);
    TScopeGuard done([&busy, &counter] { busy.Done(Format("Classified %d features", counter.Count), mtInfo); });
    WarnUnindexedMasterField(*feature, table->MasterFields);
    {
        // The children found for one row are kept while the group texts repeat. A change in the
        // first text drops both levels, a change in the second only the inner one. Rows in mixed
        // order still land correctly, at the price of more lookups.
        std::string previous1, previous2;
        TGeoQuery *level1 = nullptr, *level2 = nullptr;
        for (; !rows->Eof() && !busy.Aborted; rows->Next()) {
            const std::string text1 = rows->GetText(group1Column);
            if (text1 != previous1) {
                previous1 = text1;
                level1 = level2 = nullptr;
            }
            if (twoLevels) {
                const std::string text2 = rows->GetText(group2Column);
                if (text2 != previous2) {
                    previous2 = text2;
                    level2 = nullptr;
                }
            }
            // Blank groups file under the null layer (nowhere when it has no name).
            std::string group1 = previous1, group2 = previous2;
            if (!Trim(group1).empty()) {
                if (Trim(group2).empty()) group2 = FNullLayer;
            } else {
                group1 = FNullLayer;
            }
            // Without a named null layer, a row with a blank first group is not looked up at all,
            // so its entity can still reach the unmatched layer.
            if (!group1.empty()) {
                if (!level1) {
                    level1 = names.Find(group1);
                    if (!level1) {
                        level1 = FChildQueries->New(group1);
                        if (groupStyle) level1->UpdateGroupStyle();
                        if (!twoLevels) level1->PreIndex(nullptr);
                        names.Add(group1, level1);
                    }
                }
                if (twoLevels && !group2.empty() && !level2) {
                    bool created = false;
                    level2 = GroupMember(*level1, group2, created);
                }
                TGeoQuery* target = twoLevels ? level2 : level1;
                std::unique_ptr<TEntity> entity(feature->GetEntity(table->MasterFields, rows->GetText(key)));
                if (entity) {
                    // Counts as matched even when target is null, which happens when the second
                    // group is blank and the null layer has no name: that row then puts the entity
                    // nowhere, and the unmatched layer skips it too.
                    matched.insert(entity->GetId());
                    if (target) target->AddEntity(entity.get());
                }
            }
            counter.Step();
        }
    }
    if (!FUnmatchedLayer.empty()) {
        // A group value equal to this name may have created the child while the rows were read, so
        // it is looked up once more before another is made.
        if (!unmatched) unmatched = FChildQueries->GetByName(FUnmatchedLayer, true);
        if (!unmatched) unmatched = FChildQueries->New(FUnmatchedLayer);
        TEntityIterator all(feature, false);
        for (int64_t id = all.FirstId(); id != 0 && !busy.Aborted; id = all.NextId()) {
            if (!matched.contains(id)) {
                std::unique_ptr<TEntity> entity(feature->GetEntity(id));
                unmatched->AddEntity(entity.get());
            }
            counter.Step();
        }
    }
    if (busy.Aborted) FIncomplete = true;
    done.Run();
    rows.reset();

    std::vector<std::string> lookupValues;
    // The lookup list's display values name the layers that may stay although empty. Without a
    // lookup there are no such names, and the loop below calls DeleteEmpty on all children.
    if (TMapTableField* setting = table->Fields()->GetByName(FGroupField); setting && setting->IsLookup())
        if (TLookupList* list = setting->LookupList())
            for (int i = 0; i < list->Values().Count(); ++i) lookupValues.push_back(list->Values()[i]->DisplayValue);
    if (FShowEmptyLayers) {
        for (const std::string& value : lookupValues) {
            if (FChildQueries->GetByName(value, true)) continue;
            TGeoQuery* child = FChildQueries->New(value);
            if (groupStyle) child->UpdateGroupStyle();
        }
        // Runs backward so that children can leave the list without shifting those still to be
        // visited.
        for (int i = FChildQueries->Count() - 1; i >= 0; --i) {
            TGeoQuery* child = FChildQueries->GetItem(i);
            bool listed = false;
            for (const std::string& value : lookupValues) listed = listed || SameText(value, child->GetName());
            if (!listed) child->DeleteEmpty();
        }
    } else {
        FChildQueries->DeleteEmpty();
    }
    // Only a build that started without children sorts them; a rebuild does not reorder.
    if (!hadChildren) FChildQueries->Sort();
    if (!groupStyle) UpdateGroupStyles();
    UpdateGroupDisplays(false);
}

// Finds the member of Level1 by name or adds it. Created is set for a new member and left alone
// otherwise, so the caller has to start it at false.
TGeoQuery* TGeoQuery::GroupMember(TGeoQuery& Level1, const std::string& Name, bool& Created) {
    TGeoQueries* members = Level1.ChildQueries();
    if (TGeoQuery* found = members->GetByName(Name, false)) return found;
    TGeoQuery* member = members->Add();
    if (TGeoFeature* feature = GetGeoFeature(); feature && feature->FeatureClassId() < 1) member->PreIndex(nullptr);
    if (members->Count() == 1) {
        Level1.SetQueryType(TQueryType::qtQueries);
        if (FLevel2Styles)
            if (TNewStyle* level1Style = Level1.DefaultStyle()) level1Style->SetGroup(true);
    }
    member->SetName(Name);
    if (FLevel2Styles)
        member->UpdateGroupStyle();
    else
        member->ApplyDefaultStyle(Level1.DefaultStyle(), true);
    Created = true;
    return member;
}

// ---------------------------------------------------------------------------------------------
// ranges

void TGeoQuery::PrepareRangeValues() {
    // Bounds are parsed once and then reused: a typed list that holds values is left alone. After
    // the texts change it has to be cleared first, as CreateRanges does, or the old bounds stay in
    // force.
    const bool starts = FStartValues.empty() && FGroupStartValues->Count() > 0;
    const bool ends = FEndValues.empty() && FGroupEndValues->Count() > 0;
    if (starts) FillBounds(FStartValues, *FGroupStartValues);
    if (ends) FillBounds(FEndValues, *FGroupEndValues);
}

// Returns the child of the first range that holds Value, or null. A missing start means just above
// the previous end, a missing end just below the next start; without such a neighbour the side is
// open. With starts 0, none, none and ends 10, 20, none, the value 10 falls in the first range,
// 10.5 in the second and 25 in the third.
TGeoQuery* TGeoQuery::FindRange(const Variant& Value) {
    PrepareRangeValues();
    Variant v = Value;
    // Rounding comes before the comparison, so with rounding to 1 a value of 20.4 still belongs to
    // a range ending at 20. Text that is no number is compared as it is.
    if (FGroupRoundBy > 0 && !v.IsNull() && !v.IsEmpty()) {
        double d = 0;
        bool number = true;
        try {
            d = v.AsDouble();
        } catch (const Exception&) {
            number = false;
        }
        if (number) v = Variant(double(RoundToMultiple(d, FGroupRoundBy)));
    }
    auto bound = [](const std::vector<Variant>& List, int I) {
        return I >= 0 && size_t(I) < List.size() ? List[size_t(I)] : Variant::Null();
    };
    const int n = int(FStartValues.size());
    const int children = FChildQueries->Count();
    for (int i = 0; i < n; ++i) {
        const Variant start = bound(FStartValues, i), end = bound(FEndValues, i);
        bool lower = true, upper = true;
        if (!start.IsNull())
            lower = CompareVariants(v, start) >= 0;
        else if (i > 0 && !bound(FEndValues, i - 1).IsNull())
            lower = CompareVariants(v, bound(FEndValues, i - 1)) > 0;
        if (!end.IsNull())
            upper = CompareVariants(v, end) <= 0;
        else if (i + 1 < n && !bound(FStartValues, i + 1).IsNull())
            upper = CompareVariants(v, bound(FStartValues, i + 1)) < 0;
        if (!(lower && upper)) continue;
        // Tested before the index is mirrored, so that children - 1 - i cannot drop below 0. With
        // three children and FInvertGroup set, range 0 belongs to child 2.
        if (i >= children) return nullptr;
        return FChildQueries->GetItem(FInvertGroup ? children - 1 - i : i);
    }
    return nullptr;
}

// Captions follow the same rule for missing bounds as FindRange. With starts 0, none, none and
// ends 10, 20, none, whole numbers read "0 to 10", "11 to 20" and "21+", while unrounded fractions
// read "0 to 10", ">10 to 20" and ">20+". An index outside the starts gives an empty caption.
std::string TGeoQuery::CalcRangeName(const std::vector<Variant>& Starts, const std::vector<Variant>& Ends, int Index,
                                     TIntervalType Method, TFieldType DataType, double RoundBy) {
    const int n = int(Starts.size());
    if (Index < 0 || Index >= n) return std::string();
    auto at = [](const std::vector<Variant>& List, int I) {
        return I >= 0 && size_t(I) < List.size() ? List[size_t(I)] : Variant::Null();
    };
    if (Method == TIntervalType::itUnique) return VarToStr(at(Starts, Index));
    std::string s, e;
    bool sInclusive = true, eInclusive = true;
    if (!at(Starts, Index).IsNull()) {
        s = VarToStr(at(Starts, Index));
    } else if (Index > 0 && !at(Ends, Index - 1).IsNull()) {
        s = VarToStr(at(Ends, Index - 1));
        sInclusive = false;
    }
    if (!at(Ends, Index).IsNull()) {
        e = VarToStr(at(Ends, Index));
    } else {
        eInclusive = false;
        if (Index + 1 < n && !at(Starts, Index + 1).IsNull()) e = VarToStr(at(Starts, Index + 1));
    }
    // Whole-number classes read as closed ranges: "11 to 20" rather than ">10 to 20".
    if (IsWholeNumberType(DataType) || (IsFractionType(DataType) && RoundBy >= 1)) {
        double d = 0;
        if (!s.empty() && !sInclusive && TryStrToFloat(s, d)) {
            // A bound borrowed from a neighbour is itself excluded, so the first whole number
            // inside lies one further in: above 10 starts at 11, and likewise below 10 ends at 9.
            s = IntToStr(int64_t(std::nearbyint(d)) + 1);
            sInclusive = true;
        }
        if (!e.empty() && !eInclusive && TryStrToFloat(e, d)) {
            e = IntToStr(int64_t(std::nearbyint(d)) - 1);
            eInclusive = true;
        }
    }
    std::string caption;
    if (!s.empty()) {
        if (!sInclusive) caption += ">";
        caption += s;
        if (Index == n - 1 && e.empty()) caption += "+";
    }
    // Two ends that read the same are shown once: "5" rather than "5 to 5".
    if (!e.empty() && !SameText(e, s)) {
        if (!caption.empty()) caption += " to ";
        if (!eInclusive) caption += "<";
        caption += e;
    }
    return caption;
}

void TGeoQuery::CreateRanges() {
    // Reads the table once and adds each entity to the range its value falls in. A missing key
    // column raises an error while a missing value column ends the build quietly, both before the
    // children are touched.
    TGeoFeature* feature = GetGeoFeature();
    if (feature && feature->FeatureClassId() >= 1) {
        CreateRanges2();
        return;
    }
    TMapTable* table = GroupTable();
    if (!table || !feature) return;
    std::unique_ptr<TTableDataset> rows = OpenGroupRows(*this, *table);
    const int valueColumn = FGroupField.empty() ? -1 : rows->FindField(FGroupField);
    const int key = KeyColumn(*rows, *table);
    if (key < 0) throw EMapError("No key field specified");
    if (valueColumn < 0) return;

    MakeRangeChildren(true);
    // Dropping the typed bounds makes PrepareRangeValues read the range texts anew; otherwise an
    // edited range would still be filled by its old limits.
    FStartValues.clear();
    FEndValues.clear();
    PrepareRangeValues();

    TBusyHandler& busy = BusyHandler();
    TRowCounter counter{busy, "Classified %d features", 1000};
    busy.Start("Generating range query \"" + GetPath() + "\"...", mtInfo, true);
    TScopeGuard done([&busy, &counter] { busy.Done(Format("Classified %d features", counter.Count), mtInfo); });
    WarnUnindexedMasterField(*feature, table->MasterFields);
    for (; !rows->Eof() && !busy.Aborted; rows->Next()) {
        // The range is looked for first, so a row whose value lies in no range costs no entity
        // lookup and adds nothing.
        if (TGeoQuery* child = FindRange(QueryValue(*rows->Data(), valueColumn))) {
            std::unique_ptr<TEntity> entity(feature->GetEntity(rows->GetText(key)));
            if (entity) child->AddEntity(entity.get());
        }
        counter.Step();
    }
    if (busy.Aborted) FIncomplete = true;
    done.Run();
    UpdateGroupDisplays(true);
}

}  // namespace tarvik
