// Zoom states: a position on the map (a view, a centre, a size and a scale). Named ones are the
// project's saved locations, kept in groups and stored in the project file; the zoom history
// of a draw target is a list of unnamed ones that belongs to no project.
//
// Stream form of a state: Id, Name, ViewId, LimitView, Scale, Width, Height, X, Y, UseScale,
// ScaleOnly, IsGroup, ChildStates. ViewId looks the view up at once, so the project's views
// must be read first; UseScale reads false for a scale below 1.
//
// The history keeps, after every push, at most MaxHistory states; a push while the list is
// locked records nothing, so a bracketed series of zooms leaves only the position before it.
#pragma once

#include "geometry/CompGeom.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TMapView;
class TStrings;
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
    // The name; for a state limited to its view while another state of the same list has the
    // same name (ignoring case), the name followed by " (" view name ")".
    std::string FullName() const;

    // ---- design window ----
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    // One selected state: the saved-location dialog, modally; true on OK.
    bool DesignDblClick(const std::vector<TObject*>& List);
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);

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

// A state taken out of its list: the taker frees it.
struct TZoomStateFree {
    void operator()(TZoomState* State) const;
};
using TZoomStatePtr = std::unique_ptr<TZoomState, TZoomStateFree>;

class TZoomStates : public TProjectObjects {
    TARVIK_CLASS(TZoomStates)
public:
    using TProjectObjects::TProjectObjects;
    static constexpr int MaxHistory = 20;

    // The project's saved locations; with no project, a draw target's zoom history.
    static TZoomStates* CreateMain(TProject* Project);
    // The members of a group state.
    static TZoomStates* CreateChild(TZoomState* Parent);

    TZoomState* GetItem(int Index) const { return static_cast<TZoomState*>(TProjectObjects::GetItem(Index)); }
    TZoomState* Add() { return static_cast<TZoomState*>(TProjectObjects::Add()); }
    // The first state of this list (its top level only) with that id, or null.
    TZoomState* GetById(int32_t Id) const { return static_cast<TZoomState*>(TProjectObjects::GetById(Id)); }

    // A new state named Name, made unique among the states usable in View by " (2)", " (3)"...
    // With DrawTarget it takes the target's scale, centre and size. An unnamed state equal (to
    // 1e-12) in position to the one before it is dropped: null.
    TZoomState* New(const std::string& Name, TMapView* View, TDrawTarget* DrawTarget);
    // Records the draw target's position unless the newest state already is it (same view,
    // scale within 1, centre within 1e-8); that state, the new one, or null (locked, dropped).
    TZoomState* Push(TDrawTarget* DrawTarget);
    // The newest state, taken out of the list; null when empty.
    TZoomStatePtr Pop();
    void Lock() { ++FLockCount; }
    void Unlock() { --FLockCount; }
    bool Locked() const { return FLockCount > 0; }

    // Top level only; a state counts in View when it is not limited to its view or is of View.
    void GetNames(TStrings& Names, TMapView* View) const;
    TZoomState* GetByName(const std::string& Name, TMapView* View) const;
    void DeleteByName(const std::string& Name, TMapView* View);
    // By name, whole numbers by value before texts, texts ignoring case; one notification.
    void Sort();

    // ---- design window ----
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);

private:
    int32_t FLockCount = 0;
};

// The saved-location properties dialog: the dialog layer installs it; true on OK. Without one
// the dialog cannot be shown.
using TZoomStateDialogHandler = std::function<bool(const std::string& Caption, TZoomState* State)>;
void SetZoomStateDialogHandler(TZoomStateDialogHandler Handler);

}  // namespace tarvik
