// The views of a project, declared as far as a draw target needs them so far: a view names the
// map extent it shows and whether that extent is a fixed limit, and tells the surfaces that show
// it when it must be redrawn. Displays, print frames, grids and the rest of a view's settings
// come with the views themselves.
#pragma once

#include "geometry/CompGeom.h"
#include "platform/rtl/Delegate.h"
#include "project/ProjectObject.h"

#include <string>

namespace tarvik {

class TDisplays;
class TDrawTarget;

class TMapView : public TProjectObject {
    TARVIK_CLASS(TMapView)
public:
    using TProjectObject::TProjectObject;
    ~TMapView() override;
    void InitDefaults() override;

    // The view's own displays (layers), in drawing order; owned.
    TDisplays* Displays() const { return FDisplays; }
    TMapObjects* ChildObjects2() const override;

    // The map rectangle the view shows on a target (all zero when it shows nothing). Until
    // displays exist this is the extent set on the view.
    TDRect GetViewExtent(TDrawTarget* DrawTarget) const;
    const TDRect& Extent() const { return FExtent; }
    void SetExtent(const TDRect& Value) { FExtent = Value; }
    // The extent is a limit of its own (an entity or a saved location): it is not enlarged.
    bool LimitToEntity() const { return FLimitToEntity; }
    void SetLimitToEntity(bool Value) { FLimitToEntity = Value; }
    bool LimitToSaved() const { return FLimitToSaved; }
    void SetLimitToSaved(bool Value) { FLimitToSaved = Value; }

    // Asks the surfaces showing the view to draw it again; set by the surface that shows it.
    TNotifyEvent OnRedraw;
    void Redraw();

private:
    TDisplays* FDisplays = nullptr;
    TDRect FExtent;
    bool FLimitToEntity = false;
    bool FLimitToSaved = false;
};

class TMapViews : public TProjectObjects {
    TARVIK_CLASS(TMapViews)
public:
    using TProjectObjects::TProjectObjects;
    TMapView* GetItem(int Index) const { return static_cast<TMapView*>(TProjectObjects::GetItem(Index)); }
    TMapView* Add() { return static_cast<TMapView*>(TProjectObjects::Add()); }
    // Null when no view has that id or name (names compared ignoring case, paths with "→").
    TMapView* GetById(int32_t Id) const { return static_cast<TMapView*>(TProjectObjects::GetById(Id)); }
    TMapView* GetByName(const std::string& Name) const;
};

// The views collection of a project (made by the project).
TMapViews* NewProjectViews(TProject* Project);

}  // namespace tarvik
