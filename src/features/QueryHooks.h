// What the feature classes ask of their thematic queries while they build, drop and
// regenerate spatial indexes. The query code registers these when it joins the engine; unset
// hooks do nothing (a class then has no query entities and nothing to regenerate).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TCustomFeature;
class TEntity;
class TGeoFeature;
class TObject;
class TStorage;
class TStrings;

struct TFeatureQueryHooks {
    // Rebuilds the index of the class's queries that Changes affects (every query for an empty
    // Changes, otherwise those using one of its comma-separated table names). Each failing
    // query is reported through Error (its message) and the next one follows; Aborted stops.
    std::function<void(TGeoFeature& Feature, const std::string& Changes,
                       const std::function<void(const std::string& Message)>& Error)>
        RegenQueries;
    // The entities the class's queries hold (added to the length of an indexing task).
    std::function<int32_t(TGeoFeature& Feature)> QueryEntityCount;
    std::function<void(TGeoFeature& Feature, bool DeleteStorage)> ClearIndexes;
    std::function<void(TGeoFeature& Feature)> ResetStorageHandles;
    std::function<void(TGeoFeature& Feature, TEntity& Entity)> RemoveEntity;
    // Re-files an edited entity in every query of its class.
    std::function<void(TGeoFeature& Feature, TEntity& Entity, const std::string& ChangedTable,
                       const TStrings* ChangedFields)>
        UpdateEntity;
    // Regenerates the class's queries that use one of the changed parameters.
    std::function<void(TGeoFeature& Feature, const std::vector<TObject*>& Params)> RegenParamQueries;
};

void SetFeatureQueryHooks(TFeatureQueryHooks Hooks);
const TFeatureQueryHooks& FeatureQueryHooks();

}  // namespace tarvik
