// Capturing and editing entities on the map, without a window: the entity being edited and the
// one a capture starts from, the capture's start, cancel and end (saving, turning a too short
// line into a point, indexing and selecting it), snapping a map point to features, to the edited
// entity itself, to right angles and to the previous vertex's axes, the edit node (the vertex or
// segment point the mouse works on), the vertices of neighbouring entities that follow a moved
// shared vertex, and the user actions on vertices and on the selection, each one undo event.
//
// The map panel forwards mouse and keys here and paints what this holds; tests drive it through
// a stand-in host.
//
// States: idle (no edit entity) -> editing (EditEntity set) -> capturing (StartCapture, by the
// first captured point) -> EndCapture (saved, still the edit entity) or CancelCapture (not saved,
// editing ends). Choosing a click mode other than zooming, panning or capturing ends a capture.
//
// What must stay true:
// 1. Every change reaches the store through TEntity::Save inside an open undo event whose first
//    copy of each entity is its state before the action.
// 2. The edit entity is the very object the selections show when they hold it.
// 3. EditPos is NoEditPos when there is no edit node; negative values name a point on a segment.
#pragma once

#include "app/ClickModes.h"
#include "app/UndoEvents.h"
#include "geometry/CompGeom.h"
#include "geometry/PointList.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TDrawTarget;
class TEntity;
class TMapView;
class TProject;
class TSelection;
class TSelections;

inline constexpr int32_t NoEditPos = -2147483647;

// What the editor needs of the map it works on.
class IMapEditHost {
public:
    virtual ~IMapEditHost() = default;
    virtual TProject* EditProject() const = 0;
    virtual TMapView* EditView() const = 0;
    // The panel's own target (selections, conversions) and the one the mouse acts on.
    virtual TDrawTarget* EditStdTarget() const = 0;
    virtual TDrawTarget* EditActiveTarget() const = 0;
    // The map inside the paint box, paint-box pixels.
    virtual TRect EditMapRect() const = 0;
    virtual TClickMode EditClickMode() const = 0;
    // Paints again from the map picture (the edit entity and node over it).
    virtual void EditRepaint() = 0;
    // Draws the map again.
    virtual void EditInvalidateMap() = 0;
    virtual void EditSetHint(const std::string& Hint) = 0;
    // Plug-in modules learn of a stored change.
    virtual void EditNotifyModules() {}
};

using TCoordEvent = TMethod<void(TObject* Sender, double X, double Y)>;
using TLineEvent = TMethod<void(TObject* Sender, double X0, double Y0, double X1, double Y1)>;
using TEditMeasureEvent = TMethod<void(TObject* Sender, const std::string& Text)>;

// The rectangles of the edit node's inverted sign at pixel (X, Y): a 7 x 7 square on a vertex
// (Type 0), a plus sign of three rectangles on a segment (Type 1). Count of rectangles written.
int EditNodeSignRects(int X, int Y, int Type, TRect Rects[3]);

class TMapEditing : public TObject {
public:
    explicit TMapEditing(IMapEditHost& Host);
    ~TMapEditing() override;
    std::string ClassName() const override { return "TMapEditing"; }

    // ---- edit and origin entity ----
    TEntity* EditEntity() const { return FEditEntity; }
    void SetEditEntity(TEntity* Value);
    TEntity* OriginEntity() const { return FOriginEntity; }
    void SetOriginEntity(TEntity* Value);
    bool EditEntityModified() const { return FEditEntityModified; }
    bool Capturing() const { return FCapturing; }
    bool EditRedraw = true;
    bool EditRedrawPending = false;
    bool UpdateQueries = true;
    // The panel is going away: no repaints.
    bool Destroying = false;

    // ---- capture ----
    void StartCapture();
    void CancelCapture();
    void EndCapture();
    void ActivateSelection(TSelection* Selection);
    // A click at a paint-box pixel: with an edit entity a point of it; without one, the
    // editable entity under the click becomes the edit entity.
    void CapturePoint(int X, int Y);
    void CapturePoint(TDPoint P);

    // ---- snapping ----
    bool SnapToPoints = true, SnapToLines = true, SnapToMidpoint = false;
    bool SnapToVertical = false, SnapToHorizontal = false, SnapToSquare = false;
    int SnapSensitivity = 8;
    // The map distance of SnapSensitivity pixels at the middle of the map.
    double SnapDistance() const;
    bool Snap(TDPoint& P);
    bool GetCaptureLenDir(int Off, TDPoint& P0, TDPoint& P1, double& Len, double& Dir);

    // ---- edit node ----
    const TDPoint& EditNodeCoord() const { return FEditNode; }
    int32_t EditNodePos() const { return FEditPos; }
    bool EditNodeLocked() const { return FEditNodeLocked; }
    bool TagVisible() const { return FTagVisible; }
    void SetEditNode(int32_t Index);
    void SetEditNode(double X, double Y, int32_t EditPos);
    bool GetEditNode(TDPoint P);
    void ClearEditNodes();
    // The sign is drawn by the paint from these; Draw/Erase only record it and ask for a paint.
    void DrawEditNode();
    void EraseEditNode();
    bool ClrNode() const { return FClrNode; }
    int ClrNodeType() const { return FClrNodeType; }
    TPoint ClrNodePixel() const { return TPoint{FClrNodeX, FClrNodeY}; }

    // ---- shared vertices ----
    bool StickyCoords = false;
    TSelections& StickyEntities() { return *FStickyEntities; }
    bool UpdateStickyCoords(TDPoint OP, TDPoint NP);

    // ---- user actions, each one undo event ----
    TUndoEvents& UndoEvents() { return FUndoEvents; }
    // The text of the undo command for the newest event that can be undone, empty when there
    // is none (events whose features were replaced since are dropped first).
    std::string UndoCaption();
    // Undoes the newest event; editing ends and the map is drawn again. False when none. An
    // event whose features were replaced since is dropped and refused with an error naming it.
    bool Undo();
    // A press on the edit node starts a vertex drag; moves drag it (and the sticky vertices);
    // the release stores it. False when the press was not on a vertex.
    bool BeginMoveNode(TDPoint P);
    void MoveNodeTo(TDPoint P);
    void EndMoveNode();
    bool MovingNode() const { return FMovingNode; }
    // A click on a segment of the edit entity inserts a vertex there.
    bool InsertNode(TDPoint P);
    // Deletes the edit node's vertex.
    bool DeleteNode();
    // Moves or turns (radians, counter-clockwise about Origin) every entity of the selections.
    int TranslateSelection(double dX, double dY);
    int RotateSelection(TDPoint Origin, double Alpha);
    // Stores a copy of every selected entity (geometry, kind and label, a new record) moved by
    // dX, dY, as one undo event; the copies become the selection. The number copied.
    int DuplicateSelection(double dX, double dY);
    // After a bulk change of stored entities made outside the editor (the transform commands):
    // the edit entity and the selection show the stored state again, plug-ins are told, the map
    // is drawn again.
    void StoredEntitiesChanged();

    // ---- events ----
    TNotifyEvent OnEditEntityChange;
    TNotifyEvent OnEditEntityModified;
    TIntegerEvent OnEditEntityCoordChange;
    TNotifyEvent OnStartCapture;
    TNotifyEvent OnEntityCaptured;
    TNotifyEvent OnEditNodeChange;
    TEditMeasureEvent OnMeasure;
    TCoordEvent OnPointCaptured;
    TLineEvent OnLineCaptured;
    // Where a failure in a host's handler goes (the application's error handler); the capture
    // goes on. A plain rethrow without one.
    std::function<void(const std::string&)> OnHandlerError;
    // The measuring text after a captured point of a line or area.
    std::function<std::string()> MeasureText;
    // Set while a mouse button is down (the panel's); EndCapture then voids the coming release.
    bool* MouseDown = nullptr;
    bool* IgnoreMouseUp = nullptr;

private:
    void EditEntityChange(TObject* Sender);
    void EditEntityCoordChange(TObject* Sender, int32_t Index);
    void UnhookEditEntity();
    void StoreEntity(TEntity* Entity);
    // Changes every selected entity as one undo event named Caption; the number changed.
    int ChangeSelection(const char* Caption, const std::function<void(TEntity*)>& Change);
    void RunHandler(const std::function<void()>& Call);
    bool IsEditEntity(TEntity* Entity) const;
    TDPoint PixToMap(int X, int Y) const;
    TPoint MapToPix(const TDPoint& P) const;
    bool EditModeShowsNode() const;

    IMapEditHost& FHost;
    TEntity* FEditEntity = nullptr;
    TEntity* FOriginEntity = nullptr;
    bool FCapturing = false;
    bool FEditEntityModified = false;
    TDPoint FEditNode{0, 0}, FPrevEditNode{0, 0};
    int32_t FEditPos = NoEditPos;
    bool FEditNodeLocked = true;
    bool FTagVisible = false;
    bool FTagCoordTracking = false;
    int FTagAddCount = 0;
    bool FDoLockCenterLon = false;
    bool FCenterLonLocked = false;
    TPoint FTagStart{0, 0};
    int FPrevX = 0, FPrevY = 0;
    bool FClrNode = false;
    int FClrNodeType = 0;
    int FClrNodeX = 0, FClrNodeY = 0;
    std::unique_ptr<TSelections> FStickyEntities;
    TUndoEvents FUndoEvents;
    bool FMovingNode = false;
    TDPoint FMoveStart{0, 0};
};

}  // namespace tarvik
