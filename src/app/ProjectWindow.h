// The window of one open project in the main window's frame. Until the map control exists it
// shows what the project holds (its databases, users, plug-in modules and objects) as a tree,
// and records the map requests it gets (view, zoom to an entity, tags) so that they can be
// shown and checked.
#pragma once

#include "app/MapControl.h"

#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTreeWidget;

namespace tarvik {

class TMainForm;

// A display named in a request; stands in until views and displays exist.
class TNamedDisplay : public TObject {
public:
    explicit TNamedDisplay(const std::string& Name) : FName(Name) {}
    std::string ClassName() const override { return "TNamedDisplay"; }
    const std::string& Name() const { return FName; }

private:
    std::string FName;
};

struct TZoomRecord {
    std::string Display;  // the display's name, or "#id" for an entity id of a feature class
    std::string Key;
    bool Tag = false;
    bool RemoveTags = false;
    double Scale = 0;  // 0: the zoom routine's own choice
    friend bool operator==(const TZoomRecord&, const TZoomRecord&) = default;
};

class TProjectWindow : public QWidget, public IMapControl {
public:
    // Holds one reference to the project while it shows it.
    TProjectWindow(TMainForm* Main, TProject* Project);
    ~TProjectWindow() override;

    TProject* Project() const override { return FProject; }
    std::string ActiveViewName() const override { return FActiveViewName; }
    void SetActiveViewName(const std::string& Name) override;
    TObject* DisplayByName(const std::string& Name) override;
    TObject* DisplayInViews(const std::string& Name) override;
    bool ZoomEntityKeyScale(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags,
                            double Scale) override;
    bool ZoomEntityKey(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags) override;
    void ClearTags() override;
    bool ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags,
                      double DefaultScale) override;
    void ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) override;
    bool RedrawEnabled() const override { return FRedrawEnabled; }
    void SetRedrawEnabled(bool Value) override { FRedrawEnabled = Value; }
    void InvalidateMap() override;
    void StopDrawing() override {}
    void SetTrackGPSPos(bool Value) override { FTrackGPSPos = Value; }
    void* AutomationMap() override { return static_cast<IMapControl*>(this); }

    // The window is the active one of the frame (set by the frame on activation).
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    bool Closing() const { return FClosing; }
    // Rebuilds the tree from the project.
    void Refresh();

    const std::vector<TZoomRecord>& Zooms() const { return FZooms; }
    int ClearTagsCount() const { return FClearTagsCount; }
    int InvalidateCount() const { return FInvalidateCount; }
    bool TrackGPSPos() const { return FTrackGPSPos; }
    QTreeWidget* Tree() const { return FTree; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void ShowRequests();
    TNamedDisplay* Named(const std::string& Name);

    TMainForm* FMain;
    TProject* FProject;
    QTreeWidget* FTree;
    QLabel* FRequests;
    std::string FActiveViewName;
    std::map<std::string, std::unique_ptr<TNamedDisplay>> FDisplays;
    std::vector<TZoomRecord> FZooms;
    int FClearTagsCount = 0;
    int FInvalidateCount = 0;
    bool FRedrawEnabled = false;
    bool FTrackGPSPos = false;
    bool FActive = false;
    bool FClosing = false;
};

}  // namespace tarvik
