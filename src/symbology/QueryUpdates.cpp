// Keeping the results of thematic queries current after edits, without a full rebuild: which
// queries a change of tables, fields or parameters touches, and the re-filing of one entity or
// of the entities of a list of keys among a query's children.
//
// What must stay true: a re-filing reads the rows it needs before it takes the entity out of
// anything, so that a failing read leaves the entity where it was; only the children named
// by the new rows are created, and empty children go only when the query does not show them;
// a feature without a group value lands where a full build of the query puts it, so that an
// edit never takes a drawn feature off the map.
#include "core/Busy.h"
#include "data/DBException.h"
#include "data/DataCursor.h"
#include "data/DataSet.h"
#include "data/SQLTables.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "features/TableDatasets.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

namespace queryupdates_detail {

std::string Lowered(const std::string& S) { return LowerCase(S); }

bool Contains(const std::string& Haystack, const std::string& Needle) {
    return !Needle.empty() && Haystack.find(Needle) != std::string::npos;
}

// The child named Name (ignoring case), created with its group style when missing; Created
// tells whether it was.
TGeoQuery* GroupChild(TGeoQueries& Children, const std::string& Name, bool& Created) {
    if (TGeoQuery* found = Children.GetByName(Name, false)) return found;
    TGeoQuery* child = Children.New(Name);
    child->UpdateGroupStyle();
    Created = true;
    return child;
}

// Files Entity under Group1 (and Group2 below it when the query has two levels), creating the
// children as a build would. True when a child was created.
bool FileInGroups(TGeoQuery& Query, TEntity& Entity, const std::string& Group1, const std::string& Group2,
                  bool TwoLevels) {
    bool created = false;
    if (Group1.empty()) return false;
    TGeoQuery* child = GroupChild(*Query.ChildQueries(), Group1, created);
    TGeoQuery* target = child;
    if (TwoLevels && !Group2.empty()) {
        child->SetQueryType(TQueryType::qtQueries);
        TGeoQuery* member = Query.GroupMember(*child, Group2, created);
        target = member;
    }
    target->AddEntity(&Entity);
    return created;
}

// The group of a feature without a group value (no row, or a blank one) where the query names
// no layer for it (Named empty): a build in the project database files every such feature
// under "NULL", so a re-filing there does too, or an edit would drop from the map a feature the
// last build showed; the older store's build leaves such features out (empty: filed nowhere).
std::string NoValueGroup(const TGeoQuery& Query, const std::string& Named) {
    if (!Named.empty()) return Named;
    const TGeoFeature* feature = Query.GetGeoFeature();
    return feature && feature->FeatureClassId() >= 1 ? std::string("NULL") : std::string();
}

// After children were created or emptied: the empty ones go unless shown, the children are
// sorted and the group displays follow.
void TidyGroups(TGeoQuery& Query, bool Created) {
    bool deleted = false;
    if (!Query.ShowEmptyLayers()) deleted = Query.ChildQueries()->DeleteEmpty();
    if (!Created && !deleted) return;
    Query.ChildQueries()->Sort();
    Query.UpdateGroupDisplays(false);
}

}  // namespace queryupdates_detail

using namespace queryupdates_detail;

// ---------------------------------------------------------------------------------------------
// affectedness

bool TGeoQuery::Affected(const std::string& ChangedTable, const TStrings* ChangedFields,
                         const std::vector<TObject*>* Params) {
    if (FQueryType == TQueryType::qtQueries) return true;
    if (!Params && (ChangedTable.empty() || !ChangedFields)) return true;
    TMapTable* table = GroupTable();
    if (!table) return false;
    const std::string sql = Lowered(table->SQL()->Text());
    if (!ChangedTable.empty() && !SameText(ChangedTable, table->TableName) && !Contains(sql, Lowered(ChangedTable)))
        return false;
    bool fields = true;
    if (ChangedFields && ChangedFields->Count() > 0 && (!sql.empty() || !FGroupFilter.empty())) {
        const std::string filter = Lowered(FGroupFilter);
        auto keyFieldsOf = [table](const std::string& Name) {
            TMapTableField* setting = Name.empty() ? nullptr : table->Fields()->GetByName(Name);
            return setting ? setting->KeyFields() : std::string();
        };
        const std::string keys1 = keyFieldsOf(FGroupField), keys2 = keyFieldsOf(FGroupField2);
        fields = false;
        for (int i = 0; i < ChangedFields->Count() && !fields; ++i) {
            const std::string& f = ChangedFields->Strings(i);
            const std::string lf = Lowered(f);
            fields = Contains(sql, lf) || Contains(filter, lf) || SameText(f, FGroupField) ||
                     SameText(f, FGroupField2) || (!keys1.empty() && SameText(f, keys1)) ||
                     (!keys2.empty() && SameText(f, keys2));
        }
    }
    if (!Params) return fields;
    for (TMapTableParam* param : table->ProjParams())
        if (std::find(Params->begin(), Params->end(), static_cast<TObject*>(param)) != Params->end()) return true;
    return false;
}

bool TGeoQuery::Affected2(const std::string& Changes) {
    if (FQueryType == TQueryType::qtQueries || Changes.empty()) return true;
    TMapTable* table = GroupTable();
    if (!table) return false;
    const std::string haystack = Lowered(table->TableName) + " " + Lowered(table->SQL()->Text()) + " " +
                                 Lowered(FGroupFilter) + " " + FGroupField + " " + FGroupField2;
    for (size_t start = 0; start <= Changes.size();) {
        const size_t comma = std::min(Changes.find(',', start), Changes.size());
        if (Contains(haystack, Lowered(Changes.substr(start, comma - start)))) return true;
        start = comma + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// one entity

void TGeoQuery::UpdateEntity(TEntity* Entity, const std::string& ChangedTable, const TStrings* ChangedFields) {
    if (FQueryType == TQueryType::qtQueries) {
        FChildQueries->UpdateEntity(Entity, ChangedTable, ChangedFields);
        return;
    }
    TMapTable* table = GroupTable();
    if (!Entity || !table || !Affected(ChangedTable, ChangedFields, nullptr)) return;
    const bool charts = FQueryType == TQueryType::qtPie || FQueryType == TQueryType::qtBar;
    const std::string filter = FGroupFilter == "!" ? std::string() : FGroupFilter;
    std::unique_ptr<TTableDataset> rows;
    try {
        // Read first: a failing read must not cost the entity its place.
        rows = table->GetClientDataset(table->MasterFields.empty() ? Entity->GetKey() : Entity->GetKey2(table->MasterFields),
                                       charts ? std::string() : filter);
    } catch (const EDBException& e) {
        UIServices().ShowException("Error updating query " + GetPath() + "\r\nTable " + table->GetPath() +
                                   " returned error: \r\n" + e.Message());
        return;
    }
    const bool hasRow = rows && rows->Active() && !rows->Eof();
    switch (FQueryType) {
        case TQueryType::qtSelect: {
            RemoveEntity(Entity);
            const bool unmatched = FGroupFilter == "!" || FSelectUnmatched;
            if (unmatched != hasRow) AddEntity(Entity);
            break;
        }
        case TQueryType::qtGroup: {
            FChildQueries->RemoveEntity(Entity);
            std::string group1, group2;
            const bool twoLevels = !FGroupField2.empty();
            if (!hasRow) {
                group1 = NoValueGroup(*this, FUnmatchedLayer);
            } else {
                const int c1 = rows->FindField(FGroupField), c2 = twoLevels ? rows->FindField(FGroupField2) : -1;
                group1 = c1 >= 0 ? rows->GetText(c1) : std::string();
                group2 = c2 >= 0 ? rows->GetText(c2) : std::string();
                if (Trim(group1).empty())
                    group1 = NoValueGroup(*this, FNullLayer);
                else if (Trim(group2).empty())
                    group2 = NoValueGroup(*this, FNullLayer);
            }
            TidyGroups(*this, FileInGroups(*this, *Entity, group1, group2, twoLevels && hasRow));
            break;
        }
        case TQueryType::qtRange: {
            FChildQueries->RemoveEntity(Entity);
            const int column = hasRow ? rows->FindField(FGroupField) : -1;
            if (column >= 0) {
                PrepareRangeValues();
                if (TGeoQuery* child = FindRange(QueryValue(*rows->Data(), column))) child->AddEntity(Entity);
            }
            break;
        }
        case TQueryType::qtPie:
        case TQueryType::qtBar:
            FChildQueries->RemoveEntity(Entity);
            if (hasRow) {
                if (FQueryType == TQueryType::qtPie)
                    CreatePie(Entity, *rows->Data());
                else
                    CreateBar(Entity, *rows->Data());
            }
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// a list of keys

void TGeoQuery::UpdateEntities(const TStrings& KeyList, const std::string& ChangedTable,
                               const TStrings* ChangedFields, TMapTable* ChangedMapTable, TObject* ChangedCDS) {
    if (FQueryType == TQueryType::qtQueries) {
        FChildQueries->UpdateEntities(KeyList, ChangedTable, ChangedFields, ChangedMapTable, ChangedCDS);
        return;
    }
    TMapTable* table = GroupTable();
    TGeoFeature* feature = GetGeoFeature();
    if (!table || !feature || !Affected(ChangedTable, ChangedFields, nullptr)) return;
    if (FQueryType == TQueryType::qtPie || FQueryType == TQueryType::qtBar) return;
    std::unique_ptr<TSQLResult> owned;
    TDataSet* result = ChangedMapTable == table ? dynamic_cast<TDataSet*>(ChangedCDS) : nullptr;
    if (!result) {
        std::vector<std::string> keys;
        for (int i = 0; i < KeyList.Count(); ++i) keys.push_back(KeyList.Strings(i));
        owned = table->GetResultset(keys, {}, FGroupFilter == "!" ? std::string() : FGroupFilter);
        result = owned.get();
    }
    if (!result) return;
    int keyColumn = table->KeyField().empty() ? -1 : result->FindColumnIndex(table->KeyField());
    if (keyColumn < 0 && !table->IndexFieldNames.empty()) keyColumn = result->FindColumnIndex(table->IndexFieldNames);
    auto entityOf = [&](const std::string& Key) {
        return std::unique_ptr<TEntity>(feature->GetEntity(table->MasterFields, Key));
    };
    // The rows of R by key text, read once.
    auto eachRow = [&](const auto& Visit) {
        result->First();
        while (!result->Eof) {
            Visit(keyColumn >= 0 ? result->GetText(keyColumn) : std::string());
            result->Next();
        }
    };
    switch (FQueryType) {
        case TQueryType::qtRange: {
            const int valueColumn = result->FindColumnIndex(FGroupField);
            PrepareRangeValues();
            for (int i = 0; i < KeyList.Count(); ++i) {
                std::unique_ptr<TEntity> entity = entityOf(KeyList.Strings(i));
                if (!entity) continue;
                FChildQueries->RemoveEntity(entity.get());
                Variant value;
                bool found = false;
                eachRow([&](const std::string& Key) {
                    if (found || Key != KeyList.Strings(i)) return;
                    found = true;
                    if (valueColumn >= 0) value = QueryValue(*result, valueColumn);
                });
                if (!found || valueColumn < 0) continue;
                if (TGeoQuery* child = FindRange(value)) child->AddEntity(entity.get());
            }
            break;
        }
        case TQueryType::qtGroup: {
            const int c1 = result->FindColumnIndex(FGroupField);
            const int c2 = FGroupField2.empty() ? -1 : result->FindColumnIndex(FGroupField2);
            std::set<std::string> remaining;
            for (int i = 0; i < KeyList.Count(); ++i) {
                remaining.insert(KeyList.Strings(i));
                if (std::unique_ptr<TEntity> entity = entityOf(KeyList.Strings(i)))
                    FChildQueries->RemoveEntity(entity.get());
            }
            bool created = false;
            eachRow([&](const std::string& Key) {
                std::unique_ptr<TEntity> entity = entityOf(Key);
                if (!entity) return;
                remaining.erase(Key);
                std::string group1 = c1 >= 0 ? result->GetDisplayText(c1) : std::string();
                std::string group2 = c2 >= 0 ? result->GetDisplayText(c2) : std::string();
                if (Trim(group1).empty())
                    group1 = "NULL";
                else if (Trim(group2).empty())
                    group2 = "NULL";
                created = FileInGroups(*this, *entity, group1, group2, c2 >= 0) || created;
            });
            if (const std::string unmatchedGroup = NoValueGroup(*this, FUnmatchedLayer);
                !unmatchedGroup.empty() && !remaining.empty()) {
                TGeoQuery* unmatched = GroupChild(*FChildQueries, unmatchedGroup, created);
                for (const std::string& key : remaining)
                    if (std::unique_ptr<TEntity> entity = entityOf(key)) unmatched->AddEntity(entity.get());
            }
            TidyGroups(*this, created);
            break;
        }
        case TQueryType::qtSelect: {
            for (int i = 0; i < KeyList.Count(); ++i) {
                std::unique_ptr<TEntity> entity = entityOf(KeyList.Strings(i));
                if (!entity) continue;
                RemoveEntity(entity.get());
                bool matched = false;
                eachRow([&](const std::string& Key) { matched = matched || Key == KeyList.Strings(i); });
                // Once, however many rows list the key.
                if (matched != FSelectUnmatched) AddEntity(entity.get());
            }
            break;
        }
        default: break;
    }
}

}  // namespace tarvik
