// What the main window and the start-up ask of the map control of a map window: its project,
// the active view, zooming to an entity by key, tags, redraw gating and the hooks of plug-ins.
// The map window of each open project implements it.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TCommandList;
class TGeoFeature;
class TProject;
struct TDPoint;
struct TDRect;

class IMapControl {
public:
    virtual ~IMapControl() = default;

    virtual TProject* Project() const = 0;
    virtual std::string ActiveViewName() const = 0;
    virtual void SetActiveViewName(const std::string& Name) = 0;
    // A display of the active view by name; null for an empty or unknown name.
    virtual TObject* DisplayByName(const std::string& Name) = 0;
    // A display of that name in any view of the project; null when there is none.
    virtual TObject* DisplayInViews(const std::string& Name) = 0;
    // False when there is no display or no entity with that key in it.
    virtual bool ZoomEntityKeyScale(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags,
                                    double Scale) = 0;
    virtual bool ZoomEntityKey(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags) = 0;
    virtual void ClearTags() = 0;
    // The entity Id of a feature class; DefaultScale 0 lets the map choose.
    virtual bool ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags,
                              double DefaultScale) = 0;
    virtual void ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) = 0;

    virtual bool RedrawEnabled() const = 0;
    virtual void SetRedrawEnabled(bool Value) = 0;
    // Draws the map again at once (not delayed).
    virtual void InvalidateMap() = 0;
    virtual void StopDrawing() = 0;
    virtual void SetTrackGPSPos(bool Value) = 0;
    // After a GPS fix: the map follows the position (FirstFix: the first of the run).
    virtual void TrackGPS(bool /*FirstFix*/) {}
    // The area the simulated receiver walks in: the map's largest visible extent, a fifth
    // larger, as WGS 84 longitudes (Left, Right) and latitudes (Top, Bottom); false without.
    virtual bool GPSSimulationArea(TDRect& /*Area*/) { return false; }
    // The automation map object plug-ins receive for this map.
    virtual void* AutomationMap() = 0;
};

// After a start-up open: makes the view of the "view" entry active and zooms to the entity
// of the "key" entry in the display of the "display" entry, at the "scale" entry's scale when
// that is above 0, tagging it and keeping the other tags. Nothing without a map, display or key.
void StartupZoom(const TCommandList& Commands, IMapControl* Map, char DecimalSeparator);

// Another program's request to show an entity: the key in the display "Structures" of any view
// at 1:5000, replacing the tags; the tags are cleared when there is no such entity.
void ZoomToKey(IMapControl* Map, int32_t Key);

}  // namespace tarvik
