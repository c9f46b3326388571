// The map window's measuring commands (distance between tags, area, length or perimeter and
// centroid of selected features), the cheapest route through selected network elements, and
// the links to the current place or a tagged object on the OpenStreetMap web map. The commands
// work through a host, so that they run headless against a plain draw target.
#pragma once

#include "app/ClickModes.h"
#include "platform/rtl/Delegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TGeoFeature;
class TMapPanel;
class TNetwork;
class TObject;

// What the measuring commands need of the map surface they work on.
class IMapMeasureHost {
public:
    virtual ~IMapMeasureHost() = default;
    virtual TDrawTarget* MeasureTarget() = 0;
    virtual void SetMeasureClickMode(TClickMode Mode) = 0;
    // The click mode the user is in: the one set, or another tool chosen since.
    virtual TClickMode MeasureClickMode() = 0;
    // The prompt strip's text; a set Timed runs on the strip's timer until a prompt without
    // one replaces it.
    virtual void SetMeasurePrompt(const std::string& Prompt, const TNotifyEvent& Timed) = 0;
    // Tags changed: the surface is repainted at once.
    virtual void RepaintMeasure() = 0;
    // The selection changed: the map is drawn again.
    virtual void InvalidateMeasure() = 0;
    // Every tag and selection goes.
    virtual void ClearMeasureTags() = 0;
};

// The host over a map window's panel.
std::unique_ptr<IMapMeasureHost> NewPanelMeasureHost(TMapPanel* Panel);

class TMapMeasure {
public:
    explicit TMapMeasure(IMapMeasureHost& Host) : FHost(Host) {}

    void CalcDistance();
    void CalcArea();
    void CalcPerimeter();
    void CalcCentroid();
    // The timed callbacks: each reports once there is something to report.
    void ShowDistance(TObject* Sender);
    void ShowArea(TObject* Sender);
    void ShowPerimeter(TObject* Sender);
    void ShowCentroid(TObject* Sender);

    // Replaces the selection by the links of the cheapest route through the selected links
    // and nodes of one network. Raises on a selection that is not of one network.
    void OptimalRouteSelect();

    // The long web-map link of the visible centre on the clipboard; the short link opened.
    void Currentlocation1Click();
    // The web page of the tagged OpenStreetMap object opened.
    void Selectedfeature1Click();
    // Exactly one tag, on a feature whose key names an OpenStreetMap object.
    bool SelectedFeatureEnabled();

private:
    // The key of the feature of the only tag, empty when there is no such tag.
    std::string SingleTagKey();
    // The user tags beyond the last two are freed; true when any was.
    bool PruneDistanceTags();
    // The prompt with the distance between the two user tags; false without two.
    bool ReportDistance();

    IMapMeasureHost& FHost;
    // The prompt up is "Click to measure distance", set with the measuring mode.
    bool FAwaitingClicks = false;
};

// ---- the web map ----

// The web map's base address and its short-link service's, from the settings store.
std::string WebMapAddress();
std::string WebMapShortAddress();
// The web map's zoom level for a scale denominator: the largest level from 19 down to 1 used at
// a scale above two thirds of it; 0 when there is none.
int32_t WebMapZoomLevel(double Scale);
// The web map's short code of a place (degrees) at a zoom level.
std::string OsmShortCode(int32_t Zoom, double Latitude, double Longitude);
// The long link of a place at a zoom level.
std::string WebMapLongLink(int32_t Zoom, double Latitude, double Longitude);
// The page of the object a key names ("N", "W" or "R" and its number); empty for any other key.
std::string WebMapObjectLink(const std::string& Key);
// "N", "W" or "R" followed by a whole number.
bool IsWebMapObjectKey(const std::string& Key);

// ---- the optimal route ----

// A stop of a route: a link (its two nodes and its id) or a node (its id, -1 and 0).
struct TRouteElement {
    int32_t Node1 = 0;
    int32_t Node2 = -1;
    int32_t LinkId = 0;
    bool operator==(const TRouteElement&) const = default;
};

// A selected feature offered as a stop: its class and its key.
struct TRouteCandidate {
    TGeoFeature* Feature = nullptr;
    std::string Key;
};

// The network class of the candidates and their stops, in order. Raises when a candidate is not
// a network element, when two networks are met, when the network lacks links or nodes, and when
// a key is not a whole number.
TGeoFeature* CollectRouteElements(const std::vector<TRouteCandidate>& Candidates,
                                  std::vector<TRouteElement>& Elements);
// The stops ordered for the cheapest tour (two stops keep their order).
std::vector<TRouteElement> OrderRouteElements(TNetwork& Network, const std::vector<TRouteElement>& Elements);
// The link ids of the route through the ordered stops: each stop's own link, then the links
// leading to the next stop; pairs that cannot be connected add nothing. Node stops add no id.
std::vector<int32_t> RouteLinkIds(TNetwork& Network, const std::vector<TRouteElement>& Ordered);

}  // namespace tarvik
