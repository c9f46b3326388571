// Zoom states: a position on the map (a view, a centre, a size and a scale). Named ones are the
// project's saved locations, kept in groups and stored in the project file; the zoom history
// of a map surface records unnamed ones.
//
// Stream form of a state: Id, Name, ViewId, LimitView, Scale, Width, Height, X, Y, UseScale,
// ScaleOnly, IsGroup, ChildStates. ViewId looks the view up at once, so the project's views
// must be read first; UseScale reads false for a scale below 1.
#pragma once

#include "geometry/CompGeom.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <cstddef>
#include <deque>

namespace tarvik {

class TMapView;
class TZoomStates;

class TZoomState : public TProjectObject {
    TARVIK_CLASS(TZoomState)
public:
    using TProjectObject::TProjectObject;
    ~TZoomState() override;
    void InitDefaults() override;
    // From another state: Name, the view of the same id in this project, LimitView, Scale,
    // Width, Height, X, Y, UseScale (as read), ScaleOnly, IsGroup and copies of the children.
    void Assign(TObject* Source) override;
    TMapObjects* ChildObjects() const override;
    void ReleaseReferences() override;

    // The view the state belongs to, held by reference; null for none.
    TMapView* View() const { return FView; }
    void SetView(TMapView* Value);
    // The view's id, -1 without a view; setting looks the id up among the project's views.
    int32_t ViewId() const;
    void SetViewId(int32_t Value);
    bool LimitView() const { return FLimitView; }
    void SetLimitView(bool Value) { FLimitView = Value; }
    double Scale() const { return FScale; }
    void SetScale(double Value) { FScale = Value; }
    double X() const { return FX; }
    void SetX(double Value) { FX = Value; }
    double Y() const { return FY; }
    void SetY(double Value) { FY = Value; }
    double Width() const { return FWidth; }
    void SetWidth(double Value) { FWidth = Value; }
    double Height() const { return FHeight; }
    void SetHeight(double Value) { FHeight = Value; }
    // Restoring keeps centre and scale; never for a scale below 1 (the rectangle is fitted).
    bool UseScale() const { return FUseScale && FScale >= 1; }
    void SetUseScale(bool Value) { FUseScale = Value; }
    bool ScaleOnly() const { return FScaleOnly; }
    void SetScaleOnly(bool Value) { FScaleOnly = Value; }
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool Value) { FIsGroup = Value; }
    TZoomStates* ChildStates() const { return FChildStates; }
    // Copies Value's states into the state's own list.
    void SetChildStates(TZoomStates* Value);
    // The rectangle of centre X, Y and size Width, Height.
    TDRect VisibleRect() const;
    void SetVisibleRect(const TDRect& Value);

private:
    TMapView* FView = nullptr;
    bool FLimitView = false;
    double FScale = 0;
    double FX = 0, FY = 0;
    double FWidth = 0, FHeight = 0;
    bool FUseScale = true;
    bool FScaleOnly = false;
    bool FIsGroup = false;
    TZoomStates* FChildStates = nullptr;
};

class TZoomStates : public TProjectObjects {
    TARVIK_CLASS(TZoomStates)
public:
    using TProjectObjects::TProjectObjects;
    // The project's saved locations.
    static TZoomStates* CreateMain(TProject* Project);
    // The members of a group state.
    static TZoomStates* CreateChild(TZoomState* Parent);

    TZoomState* GetItem(int Index) const { return static_cast<TZoomState*>(TProjectObjects::GetItem(Index)); }
    TZoomState* Add() { return static_cast<TZoomState*>(TProjectObjects::Add()); }
    // The first state of this list (its top level only) with that id, or null.
    TZoomState* GetById(int32_t Id) const { return static_cast<TZoomState*>(TProjectObjects::GetById(Id)); }
};

struct TZoomStateRecord {
    int32_t ViewId = -1;
    TDRect VisibleRect;
    double Scale = 0;
};

// The zoom history of one map surface, as far as the surface itself records it: each entry is
// a view and the visible rectangle and scale it was shown at.
class TZoomHistory {
public:
    // The history keeps this many entries; the oldest goes first.
    static constexpr int MaxCount = 20;

    // Ignored while locked.
    void Push(const TZoomStateRecord& State);
    // Locks nest: a bracketed series of zooms and pans leaves one entry.
    void Lock() { ++FLockCount; }
    void Unlock() {
        if (FLockCount > 0) --FLockCount;
    }
    bool Locked() const { return FLockCount > 0; }
    // Takes the newest entry off; false when there is none.
    bool Pop(TZoomStateRecord& State);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const TZoomStateRecord& Item(int Index) const { return FItems.at(static_cast<size_t>(Index)); }

private:
    std::deque<TZoomStateRecord> FItems;
    int FLockCount = 0;
};

}  // namespace tarvik
