// How windows without a map of their own show features on the map: the script runner, the
// locate-features window, the information panel and the SQL result window select features by
// feature id and jump to a coordinate through these hooks. The main window installs them at
// start; while none is installed the calls do nothing (a null function is skipped by the
// helpers below) and tests install recording hooks.
//
// A run is BeginMap, any number of SelectMap, EndMap.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvik {

class TProject;
class TSQLConnection;

struct TMapSelectionHooks {
    // Finds the project whose project database is Connection and clears the active map's
    // selections and tags inside update brackets.
    std::function<void(TSQLConnection* Connection)> OnBeginMap;
    // Selects and tags one feature; Connection may be null (the run's project is used).
    std::function<void(int64_t FeatureId, TSQLConnection* Connection)> OnSelectMap;
    // Ends the update brackets and zooms to the tags when something was selected.
    std::function<void()> OnEndMap;
    // Lat and Lon are a northing and an easting in the active map's coordinate system; true
    // when the point (or the two numbers exchanged) lies in the map. With Test false the map
    // centres on the point.
    std::function<bool(double Lat, double Lon, bool Test)> OnGotoMap;
    // The open project whose project database is Connection, or null.
    std::function<TProject*(TSQLConnection* Connection)> FindProject;
    // Selects the features FIds of Project in its map.
    std::function<void(TProject* Project, const std::vector<int64_t>& FIds)> SelectFeatures;
};

void SetMapSelectionHooks(TMapSelectionHooks Hooks);
const TMapSelectionHooks& MapSelectionHooks();

// The installed hooks called when present.
void MapBegin(TSQLConnection* Connection);
void MapSelect(int64_t FeatureId, TSQLConnection* Connection);
void MapEnd();
bool MapGoto(double Lat, double Lon, bool Test);

}  // namespace tarvik
