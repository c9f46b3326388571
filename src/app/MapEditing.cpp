/*
 * Edits the geometry of features on a map: capturing points, moving, inserting and deleting
 * vertices, and moving, turning or copying the selection. Clicks become map coordinates, are
 * snapped and go into the coordinate list of the one edit entity; storing takes an entity out of
 * the index, saves it and indexes it again, inside an undo event. The host supplies the targets,
 * view and project, and repaints. A capture runs from StartCapture to EndCapture or CancelCapture,
 * a vertex drag from BeginMoveNode over MoveNodeTo to EndMoveNode.
 */
#include "app/MapEditing.h"

#include "crs/CenterLonProjection.h"
#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cfloat>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

namespace tarvik {

namespace map_editing {

// One stored entity can be loaded into several objects, so two pointers also match when feature
// and id agree. False when either is null.
bool SameEntityOf(TEntity* A, TEntity* B) {
    return A && B && (A == B || (A->Feature() == B->Feature() && A->GetId() == B->GetId()));
}

double PlaneDist(const TDPoint& A, const TDPoint& B) { return std::hypot(A.X - B.X, A.Y - B.Y); }

// |a - b| reduced modulo 2 pi and folded into 0..pi.
double AngleDiff(double A, double B) {
    double d = std::fmod(std::fabs(A - B), 2 * M_PI);
    // For 350 and 10 degrees, given in radians, the difference of 340 is above 180 and folds to
    // 20.
    if (d > M_PI) d = 2 * M_PI - d;
    return d;
}

// Null without a project and also when its Projection2 is of another kind, so callers need a
// single test.
TCenterLonSpheroidProjection* CenterLonProjection(TProject* Project) {
    return Project ? dynamic_cast<TCenterLonSpheroidProjection*>(Project->Projection2()) : nullptr;
}

// Owns an entity it loaded itself (entities are let go of with Free).
struct TOwnedEntity {
    TEntity* E;
    explicit TOwnedEntity(TEntity* Entity) : E(Entity) {}
    ~TOwnedEntity() {
        if (E) E->Free();
    }
    // A copy would call Free a second time on the same entity.
    TOwnedEntity(const TOwnedEntity&) = delete;
    TOwnedEntity& operator=(const TOwnedEntity&) = delete;
};

}  // namespace map_editing

using namespace map_editing;

// Fills Rects with the sign centred on (X, Y) and returns how many are used. Type 1, which
// DrawEditNode picks for a negative edit position, is a cross of a bar and two arms that do not
// overlap; other types give one 7 by 7 square. With X = 10 the bar covers columns 9 to 11 and the
// arms 7 to 8 and 12 to 13, right edges being exclusive.
int EditNodeSignRects(int X, int Y, int Type, TRect Rects[3]) {
    if (Type == 1) {
        Rects[0] = TRect{X - 1, Y - 3, X - 1 + 3, Y - 3 + 7};
        Rects[1] = TRect{X - 3, Y - 1, X - 3 + 2, Y - 1 + 3};
        Rects[2] = TRect{X + 2, Y - 1, X + 2 + 2, Y - 1 + 3};
        return 3;
    }
    Rects[0] = TRect{X - 3, Y - 3, X - 3 + 7, Y - 3 + 7};
    return 1;
}

// The sticky selections start without a project; GetEditNode sets it before it fills them.
TMapEditing::TMapEditing(IMapEditHost& Host) : FHost(Host), FStickyEntities(std::make_unique<TSelections>(nullptr)) {}

TMapEditing::~TMapEditing() {
    // Set before the teardown, because the node and edit-entity methods stop asking the host for a
    // repaint once it is true.
    Destroying = true;
    UnhookEditEntity();
    if (FOriginEntity) FOriginEntity->Release();
    FOriginEntity = nullptr;
    FStickyEntities->Clear();
}

TDPoint TMapEditing::PixToMap(int X, int Y) const {
    const TRect r = FHost.EditMapRect();
    return FHost.EditStdTarget()->PixToMap(TPoint{X - r.Left, Y - r.Top});
}

// These pixels lack the map rectangle's offset that PixToMap takes off. Snap uses them only as
// differences of two results, where an offset cancels out.
TPoint TMapEditing::MapToPix(const TDPoint& P) const { return FHost.EditStdTarget()->MapToPix(P); }

bool TMapEditing::EditModeShowsNode() const {
    const TClickMode m = FHost.EditClickMode();
    return m == TClickMode::cmEdit || m == TClickMode::cmCapture || m == TClickMode::cmCaptureLine ||
           m == TClickMode::cmCaptureImage;
}

bool TMapEditing::IsEditEntity(TEntity* Entity) const { return SameEntityOf(Entity, FEditEntity); }

// A std::exception from the handler resets the mouse-down flag. With OnHandlerError set it ends
// there as a message and the caller's remaining steps still run; without it the exception goes on
// to the caller. Other thrown types are not caught here.
void TMapEditing::RunHandler(const std::function<void()>& Call) {
    try {
        Call();
    } catch (const std::exception& e) {
        if (MouseDown) *MouseDown = false;
        if (!OnHandlerError) throw;
        OnHandlerError(e.what());
    }
}

// ---- edit and origin entity ----

void TMapEditing::UnhookEditEntity() {
    if (!FEditEntity) return;
    // The events are detached before the release, since another holder may keep the entity alive
    // and it would go on calling into this object.
    FEditEntity->OnChange = TNotifyEvent();
    FEditEntity->OnCoordChange = TIntegerEvent();
    // Unlocked only when this object holds the lock, so that lock and unlock stay paired.
    if (FCenterLonLocked) {
        if (TCenterLonSpheroidProjection* p = CenterLonProjection(FEditEntity->Project())) p->UnlockCenterLon();
        FCenterLonLocked = false;
    }
    // The field is cleared before Release, so whatever the release sets off no longer finds the
    // entity here.
    TEntity* old = FEditEntity;
    FEditEntity = nullptr;
    old->Release();
}

// Makes Value the edit entity, or none for null: the old one is unhooked and released, the new one
// is referenced and its change events bound here. Then the listener is told, the edit node is
// looked up or dropped, and the map repainted. Setting the same entity again does nothing.
void TMapEditing::SetEditEntity(TEntity* Value) {
    if (Value) {
        // When the entity is already selected, the object the selection holds is taken instead, so
        // that edits show there and not in a second copy.
        if (TDrawTarget* t = FHost.EditActiveTarget())
            if (TSelection* s = t->Selections().Find(Value))
                if (TEntity* shown = s->Entity()) Value = shown;
    }
    if (Value == FEditEntity) return;
    UnhookEditEntity();
    FEditEntity = Value;
    FDoLockCenterLon = false;
    if (FEditEntity) {
        FEditEntity->Reference();
        FEditEntity->OnChange = MakeMethod(this, &TMapEditing::EditEntityChange);
        FEditEntity->OnCoordChange = MakeMethod(this, &TMapEditing::EditEntityCoordChange);
        TProject* project = FEditEntity->Project();
        TCenterLonSpheroidProjection* centre = CenterLonProjection(project);
        if (project && project->PickMeridian() && centre) {
            // An entity without points gives no longitude to centre on, so the lock is put off
            // until CapturePoint places the first one.
            TCoordList* list = FEditEntity->PointList();
            if (!list || list->PointCount() == 0) {
                FDoLockCenterLon = true;
            } else if (TCustomProjection* own = project->Projection()) {
                // The two longitudes are taken at half height of the bounds: with Top 10 and
                // Bottom 30, both at Y = 20.
                const TDRect b = list->BoundsRect();
                long double lat = 0, west = 0, east = 0;
                own->XY2LL(b.Left, (b.Top + b.Bottom) / 2, lat, west);
                own->XY2LL(b.Right, (b.Top + b.Bottom) / 2, lat, east);
                centre->PickCenterLon(double(west), double(east));
                centre->LockCenterLon();
                FCenterLonLocked = true;
            }
        }
    }
    if (OnEditEntityChange) OnEditEntityChange(FEditEntity);
    if (FHost.EditClickMode() == TClickMode::cmEdit && FEditEntity) {
        // The last node serves as the search point, which works because it is passed by value:
        // GetEditNode clears FEditNode before it reads its argument.
        GetEditNode(FEditNode);
    } else {
        FTagVisible = false;
        FEditPos = NoEditPos;
        EraseEditNode();
    }
    FTagCoordTracking = false;
    FEditNodeLocked = true;
    if (!Destroying) FHost.EditRepaint();
}

void TMapEditing::SetOriginEntity(TEntity* Value) {
    if (Value == FOriginEntity) return;
    // Referenced before the old one is released, so that a release which lets go of further
    // objects cannot take the new one along.
    if (Value) Value->Reference();
    if (FOriginEntity) FOriginEntity->Release();
    FOriginEntity = Value;
}

void TMapEditing::EditEntityChange(TObject*) {
    FEditEntityModified = true;
    if (OnEditEntityModified) OnEditEntityModified(this);
}

void TMapEditing::EditEntityCoordChange(TObject*, int32_t Index) {
    FEditEntityModified = true;
    if (OnEditEntityCoordChange) OnEditEntityCoordChange(FEditEntity, Index);
}

// ---- capture ----

void TMapEditing::StartCapture() {
    // Only the first call of a capture runs the handler, clears the tags and opens the undo event;
    // CapturePoint calls this for each point, and later calls merely set the flags again.
    if (!FCapturing) {
        if (OnStartCapture) {
            // A throwing handler stops the capture at a point where FCapturing is still false and
            // no undo event has been opened.
            try {
                OnStartCapture(this);
            } catch (...) {
                if (MouseDown) *MouseDown = false;
                throw;
            }
        }
        if (EditRedraw)
            if (TDrawTarget* t = FHost.EditStdTarget()) t->Tags().Clear();
        if (FEditEntity) {
            // A capture is one action: the state before it, or the new entity, is recorded.
            FUndoEvents.StartEvent(FEditEntity->GetId() > 0 ? "Capture" : "New feature");
            // A new entity has no stored state to keep; StoreEntity records it once saving has
            // given it an id.
            if (FEditEntity->GetId() > 0) FUndoEvents.SaveEntity(FEditEntity);
        }
    }
    FCapturing = true;
    FEditNodeLocked = true;
}

// Ends the capture without storing. The points placed so far live in the edit entity's list, and
// nothing here writes them; the undo event is closed all the same, so that the next action opens
// its own.
void TMapEditing::CancelCapture() {
    FCapturing = false;
    if (FEditEntity) {
        SetEditEntity(nullptr);
        FHost.EditRepaint();
    }
    FUndoEvents.EndEvent();
    FEditNodeLocked = true;
    FTagCoordTracking = false;
    FTagAddCount = 0;
    FEditEntityModified = false;
    FTagVisible = false;
}

// Saves an entity and keeps undo, index and queries in step; the callers here run it inside an
// undo event. The entity leaves the index before the save and enters it again after, so the index
// follows the stored shape.
void TMapEditing::StoreEntity(TEntity* Entity) {
    Entity->UnIndex(UpdateQueries);
    if (TCoordList* list = Entity->PointList()) list->CheckIslands();
    // Read before Save, which gives a new entity its id. An id above 0 has its old state recorded
    // before the save; an id of 0 or less is recorded as new afterwards, and only if the save
    // produced one.
    const bool isNew = Entity->GetId() <= 0;
    if (!isNew) FUndoEvents.SaveEntity(Entity);
    Entity->Save(true, true, true, true);
    if (isNew && Entity->GetId() > 0) FUndoEvents.NewEntity(Entity);
    Entity->Index();
    if (UpdateQueries) Entity->UpdateQueries(std::string(), nullptr);
}

void TMapEditing::EndCapture() {
    FCapturing = false;
    FEditNodeLocked = true;
    FTagCoordTracking = false;
    FTagAddCount = 0;
    FEditEntityModified = false;
    // A capture can end while the button is still down; the flag lets the owner of the mouse state
    // pass over the release that follows.
    if (MouseDown && *MouseDown && IgnoreMouseUp) *IgnoreMouseUp = true;
    if (!FEditEntity) {
        FUndoEvents.EndEvent();
        return;
    }
    TEntity* e = FEditEntity;
    // The event closes however the saving goes: what was stored stays undoable.
    struct TEndEvent {
        TUndoEvents& Events;
        ~TEndEvent() { Events.EndEvent(); }
    } endEvent{FUndoEvents};
    if (TGeoFeature* feature = e->Feature()) {
        // The entity leaves the index here, before its list can be replaced or its part ended
        // below.
        e->UnIndex(UpdateQueries);
        TCoordList* list = e->PointList();
        if (auto* lines = dynamic_cast<TLinesCoordList*>(list)) {
            const bool area = dynamic_cast<TAreaCoordList*>(lines) != nullptr;
            // An open ring counts its closing point, whether the list holds it yet or not.
            int n = lines->PointCount();
            if (area && lines->PartPointCount() > 0) {
                const TDPoint first = lines->GetPoint(n - lines->PartPointCount()), last = lines->GetPoint(n - 1);
                // Corners A, B, C held as 3 points count as 4; with the closing A already in the
                // list, the 4 points stay 4.
                if (lines->PartPointCount() == 1 || first.X != last.X || first.Y != last.Y) ++n;
            }
            // Bit 0 of the mask stands for feature type 0, the point type set below.
            const bool pointsAllowed = (feature->AllowedTypesMask() & 1) != 0;
            // A shape too small for its kind becomes a point where the feature allows points: an
            // area of up to two corners (n = 3 includes the closing point), a line of one point,
            // or a line of two whose second is only the temporary one.
            const bool toPoint = pointsAllowed && n > 0 &&
                                 ((area && n <= 3) || (!area && n <= 1) || (!area && n == 2 && lines->LastIsTemp()));
            if (toPoint) {
                // The first point is read while lines is still the entity's list; lines must not
                // be used after the replacement.
                auto* symbols = new TSymbolCoordList(lines->Projection(), lines->Accuracy());
                symbols->PutPoint(lines->GetPoint(0), 0);
                e->ReplacePointList(symbols);
                e->SetFeatureType(0);
            } else {
                lines->EndPart();
            }
        }
        StoreEntity(e);
        // A new entity has its id only after the save, so the copy to the clipboard cannot come
        // earlier.
        UIServices().SetClipboardText(IntToStr(e->GetId()));
        e->Refresh();
        if (StickyCoords)
            for (int i = 0; i < FStickyEntities->Count(); ++i) {
                TEntity* s = FStickyEntities->GetItem(i)->Entity();
                // Neighbours changed along with a shared vertex are stored in the same undo event.
                // The edit entity is skipped because it was stored above.
                if (!s || !s->Modified() || IsEditEntity(s)) continue;
                StoreEntity(s);
            }
        RunHandler([this] {
            if (OnEntityCaptured) OnEntityCaptured(this);
        });
        FHost.EditNotifyModules();
        GetEditNode(FEditNode);
    }
    if (EditRedraw)
        FHost.EditInvalidateMap();
    else
        EditRedrawPending = true;
    if (TDrawTarget* t = FHost.EditStdTarget()) {
        TSelections& s = t->Selections();
        // An entity that is already selected keeps the selection as it is and only causes a change
        // notice.
        if (s.Contains(e)) {
            s.Changed();
        } else if (e->Feature()) {
            // A new feature becomes the selection, in place of what was picked before the
            // capture: the pages that follow the selection (its attributes to enter first) show
            // it. One notice, with the feature already in, so that its editing goes on.
            TSelectionsBracket bracket(s);
            s.Clear();
            s.Add(e);
        }
    }
}

// Makes a selection's entity the edit entity. A top-level selection needs no more. One that is a
// sub-selection is searched for under the top-level items; the item that holds it activates it,
// and the tags showing that item are updated.
void TMapEditing::ActivateSelection(TSelection* Selection) {
    if (!Selection) return;
    SetEditEntity(Selection->Entity());
    TDrawTarget* t = FHost.EditActiveTarget();
    if (!t) return;
    TSelections& top = t->Selections();
    if (top.IndexOf(Selection) >= 0) return;
    for (int i = 0; i < top.Count(); ++i) {
        TSelection* item = top.GetItem(i);
        if (item->SubSelections()->IndexOf(Selection) < 0) continue;
        item->Activate(Selection);
        for (int k = 0; k < t->Tags().Count(); ++k)
            if (t->Tags().GetItem(k)->Selection() == item) t->Tags().GetItem(k)->UpdateSelection();
        FHost.EditRepaint();
        top.Changed();
        return;
    }
}

// Handles a click in pixels. With an edit entity the click adds a point to it. Without one it only
// chooses: the entities at the spot go into the selection, the nearest of them becomes the edit
// entity, and no point is added.
void TMapEditing::CapturePoint(int X, int Y) {
    FTagStart = TPoint{X, Y};
    FEditNodeLocked = true;
    if (FEditEntity) {
        FPrevX = X;
        FPrevY = Y;
        CapturePoint(PixToMap(X, Y));
        return;
    }
    TDrawTarget* t = FHost.EditStdTarget();
    TMapView* view = FHost.EditView();
    if (!t || !view) return;
    const TDPoint p = PixToMap(X, Y);
    TSelections& s = t->Selections();
    TEntity* best = nullptr;
    // The bracket holds the notices back while the hits are gathered, and has to be closed on an
    // exception as well.
    s.BeginUpdate();
    try {
        view->GetEntitiesAt(t, p, 0, true, true, s, false);
        // One buffer is handed on from call to call, so that an entity replaces the best one only
        // within the distance the earlier hits left.
        double buffer = DBL_MAX;
        // The best hit and the others at the same spot (its sub-selections).
        auto consider = [&](TEntity* E) {
            TCoordList* list = E ? E->PointList() : nullptr;
            // A fresh copy for each entity, because SnapPoint moves the point it is given.
            TDPoint q = p;
            if (list && list->SnapPoint(q, buffer, TNearTests{TNearTest::ntPoints, TNearTest::ntLines}, NoExcludePos,
                                        nullptr, true))
                best = E;
        };
        for (int i = 0; i < s.Count(); ++i) {
            consider(s.GetItem(i)->Entity());
            if (TSelections* subs = s.GetItem(i)->SubSelections())
                for (int k = 0; k < subs->Count(); ++k) consider(subs->GetItem(k)->Entity());
        }
    } catch (...) {
        s.EndUpdate();
        throw;
    }
    s.EndUpdate();
    if (best) SetEditEntity(best);
    if (FEditEntity) FHost.EditSetHint("Click to add a node|Click to add a node; Right-click on node for menu");
}

// Adds one snapped point to the edit entity and reports it. A ring stays open between clicks, a
// line part is suspended after each point, and text and symbol lists take the point directly. The
// capture ends by itself for a point feature, and at the second point in the cmCaptureLine mode.
void TMapEditing::CapturePoint(TDPoint P) {
    if (!FEditEntity) return;
    // Comes before Snap, which reads FCapturing to tell a point being placed from a vertex being
    // moved.
    StartCapture();
    Snap(P);
    TCoordList* list = FEditEntity->PointList();
    if (!list) return;
    // SetEditEntity found no points to centre on, so the longitude of this first point is picked
    // and locked before the point goes into the list.
    if (FDoLockCenterLon && list->PointCount() == 0) {
        TProject* project = FEditEntity->Project();
        TCenterLonSpheroidProjection* centre = CenterLonProjection(project);
        TCustomProjection* own = project ? project->Projection() : nullptr;
        if (centre && own) {
            long double lat = 0, lon = 0;
            own->XY2LL(P.X, P.Y, lat, lon);
            centre->PickCenterLon(double(lon));
            centre->LockCenterLon();
            FCenterLonLocked = true;
        }
        FDoLockCenterLon = false;
    }
    bool measured = false;
    FEditEntity->BeginUpdate();
    try {
        if (dynamic_cast<TPictureCoordList*>(list)) {
            // A picture's corners come from its file, not from clicks.
        } else if (auto* lines = dynamic_cast<TLinesCoordList*>(list)) {
            if (dynamic_cast<TAreaCoordList*>(lines)) {
                // Suspending a ring of fewer than two corners drops it, so the ring being
                // captured stays open until the capture ends.
                if (lines->PartPointCount() == 0 && !lines->PartSuspended()) lines->BeginPart();
                lines->PutPoint(P, 0);
            } else {
                // The part is left suspended between clicks, and GetCaptureLenDir takes a
                // suspended part as one still being captured.
                lines->BeginPart();
                lines->PutPoint(P, 0);
                lines->SuspendPart();
            }
            measured = true;
        } else if (auto* text = dynamic_cast<TTextCoordList*>(list)) {
            text->PutTextPoint(P, 0, std::string());
        } else if (auto* symbols = dynamic_cast<TSymbolCoordList*>(list)) {
            symbols->PutSymbolPoint(P, 0);
        }
    } catch (...) {
        FEditEntity->EndUpdate();
        throw;
    }
    FEditEntity->EndUpdate();
    if (measured && OnMeasure) OnMeasure(this, MeasureText ? MeasureText() : std::string());
    FTagCoordTracking = true;
    FPrevEditNode = FEditNode;
    FEditNode = P;
    // Index of the point just added: 2 for a line of three points, and also 4 - 2 = 2 for a ring
    // of three corners with its closing point.
    FEditPos = list->PointCount() - 1;
    // A ring's last point is its closing one; the new corner sits before it.
    if (auto* ring = dynamic_cast<TAreaCoordList*>(list); ring && ring->PartPointCount() > 1) FEditPos = list->PointCount() - 2;
    if (EditModeShowsNode()) FTagVisible = true;
    ++FTagAddCount;
    FHost.EditRepaint();
    RunHandler([this, P] {
        if (OnPointCaptured) OnPointCaptured(this, P.X, P.Y);
    });
    if (list->PointCount() == 2) {
        // Two equal points do not make a line, so the handler is not called for them; the
        // cmCaptureLine mode ends the capture either way.
        const TDPoint first = list->GetPoint(0);
        if (!(first.X == P.X && first.Y == P.Y))
            RunHandler([this, first, P] {
                if (OnLineCaptured) OnLineCaptured(this, first.X, first.Y, P.X, P.Y);
            });
        if (FHost.EditClickMode() == TClickMode::cmCaptureLine) {
            EndCapture();
            return;
        }
    }
    // A symbol list keeps no parts, so a point capture ends with its point.
    if (FEditEntity && FEditEntity->GetFeatureType() == 0) EndCapture();
}

// ---- snapping ----

double TMapEditing::SnapDistance() const {
    // The snap tolerance as the projection measures distance: the length of SnapSensitivity pixels
    // downwards from the middle of the map, so it shrinks as the map zooms in. For an 800 by 600
    // map and a sensitivity of 10 it is the distance from pixel (400, 300) to (400, 310). It is 0
    // without a projection or target.
    TProject* project = FHost.EditProject();
    TCustomProjection* projection = project ? project->Projection() : nullptr;
    TDrawTarget* t = FHost.EditStdTarget();
    if (!projection || !t) return 0;
    const TRect r = FHost.EditMapRect();
    const int cx = (r.Right - r.Left) / 2, cy = (r.Bottom - r.Top) / 2;
    const TDPoint a = t->PixToMap(TPoint{cx, cy});
    const TDPoint b = t->PixToMap(TPoint{cx, cy + SnapSensitivity});
    return projection->GetDistance(a.X, a.Y, b.X, b.Y, true);
}

namespace map_editing {

// The midpoint of a segment of a feature shown near P within Buffer, the nearest one; the
// segments next to ExcludePos of Exclude are left out (they move with the vertex).
bool NearestMidPoint(TMapView* View, TDrawTarget* Target, TProject* Project, TDPoint& P, double& Buffer,
                     TEntity* Exclude, int32_t ExcludePos) {
    // The hits go into a local list, so the user's selection is not touched.
    TSelections found(Project);
    View->GetEntitiesAt(Target, P, Buffer, true, false, found, false);
    bool any = false;
    TDPoint best = P;
    double bestDist = Buffer;
    auto consider = [&](TEntity* E) {
        auto* lines = E ? dynamic_cast<TLinesCoordList*>(E->PointList()) : nullptr;
        if (!lines) return;
        const bool self = SameEntityOf(E, Exclude);
        for (int i = 1; i < lines->PointCount(); ++i) {
            // The index i is the end of a segment: ExcludePos 3 leaves out the segments 2 to 3 and
            // 3 to 4.
            if (self && ExcludePos >= 0 && (i == ExcludePos || i - 1 == ExcludePos)) continue;
            // Neighbouring points of different parts are not joined, so there is no midpoint
            // between them.
            if (lines->GetPartIndex(i) != lines->GetPartIndex(i - 1)) continue;
            const TDPoint a = lines->GetPoint(i - 1), b = lines->GetPoint(i);
            const TDPoint m{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
            const double d = PlaneDist(m, P);
            // The limit starts at Buffer, so midpoints farther off never count; at equal distance
            // the later one wins.
            if (d <= bestDist) {
                bestDist = d;
                best = m;
                any = true;
            }
        }
    };
    for (int i = 0; i < found.Count(); ++i) {
        TSelection* s = found.GetItem(i);
        consider(s->Entity());
        if (TSelections* subs = s->SubSelections())
            for (int k = 0; k < subs->Count(); ++k) consider(subs->GetItem(k)->Entity());
    }
    if (!any) return false;
    P = best;
    Buffer = bestDist;
    return true;
}

}  // namespace map_editing

// Moves P to a snap target, trying in turn the midpoint of a shown segment, the points and lines
// of the view, the edit entity's own geometry, a right angle to the previous segment, and the X or
// Y of neighbouring vertices. P stays as it was when nothing matches, or without a view, target or
// project.
bool TMapEditing::Snap(TDPoint& P) {
    TMapView* view = FHost.EditView();
    TDrawTarget* t = FHost.EditStdTarget();
    TProject* project = FHost.EditProject();
    if (!view || !t || !project) return false;
    double tol = SnapDistance();
    bool result = false;
    const double xs = t->XScaleFactor();
    bool midFound = false;
    TDPoint mid = P;
    if (SnapToMidpoint && xs > 0) {
        // A hundred pixels in map units: at a scale factor of 2 the search reaches 50 units. The
        // midpoint is taken at once only within SnapSensitivity pixels of P.
        double b = 100 / xs;
        if (NearestMidPoint(view, t, project, mid, b, FEditEntity, FEditPos)) {
            midFound = true;
            // Lowered to the midpoint's distance, so that a point or line farther away does not
            // beat it.
            tol = std::min(tol, b);
            if (PlaneDist(P, mid) <= SnapSensitivity / xs) {
                P = mid;
                result = true;
            }
        }
    }
    {
        TDPoint q = P;
        double buffer = tol;
        if (view->GetSnapPoint(t, q, buffer, SnapToPoints, SnapToLines, FEditEntity, FEditPos)) {
            P = q;
            return result;
        }
    }
    if (midFound) {
        if (PlaneDist(P, mid) <= SnapDistance()) {
            P = mid;
            return true;
        }
        return result;
    }
    if (!FEditEntity) return result;
    TCoordList* list = FEditEntity->PointList();
    if (!list) return result;
    // While capturing, the point being placed follows the last one (or is the rubber-band point).
    auto* lineList = dynamic_cast<TLinesCoordList*>(list);
    const bool areaList = dynamic_cast<TAreaCoordList*>(list) != nullptr;
    // A ring being captured takes its new corner before its closing point.
    const bool capturingRing = FCapturing && !FMovingNode && areaList && lineList->PartPointCount() > 1;
    // The index of the point being placed, or one past the end while the list does not hold it
    // yet. A line of 3 points gives 3; with a temporary fourth point, 4 - 1 is 3 again. A ring of
    // three corners and its closing point also gives 3.
    const int32_t pos = !FCapturing || FMovingNode ? FEditPos
                        : capturingRing           ? list->PointCount() - 1
                        : lineList && lineList->LastIsTemp() ? list->PointCount() - 1
                                                             : list->PointCount();
    // Index 0 has no vertex before it to work from, and a negative position names no vertex.
    if (pos <= 0) return result;
    {
        double buffer = tol;
        TDPoint q = P;
        // Own vertices come before own lines, because a vertex also lies on its lines. The point
        // at pos is excluded so that it does not snap to itself.
        bool snapped = SnapToPoints && list->SnapPoint(q, buffer, TNearTests{TNearTest::ntPoints}, pos, nullptr, true);
        if (!snapped && SnapToLines) {
            buffer = tol;
            q = P;
            snapped = list->SnapPoint(q, buffer, TNearTests{TNearTest::ntLines}, pos, nullptr, true);
        }
        if (snapped) {
            P = q;
            return true;
        }
    }
    TCustomProjection* projection = project->Projection();
    if (SnapToSquare && projection) {
        // GetCaptureLenDir can succeed with P0 alone; the NaN left in p1 then shows that there is
        // no segment.
        TDPoint p0{0, 0}, p1{NAN, NAN};
        double len = 0, dir = 0;
        // The segment before the point being placed: the last one, or the one before the
        // rubber band.
        const int off = lineList && lineList->LastIsTemp() ? -1 : 0;
        if (GetCaptureLenDir(off, p0, p1, len, dir) && !std::isnan(p1.X)) {
            const double d = projection->GetDistance(p1.X, p1.Y, P.X, P.Y, true);
            // A step of no length has no direction to compare.
            if (d > 1e-14) {
                const double a = projection->GetDirection(p1.X, p1.Y, P.X, P.Y, true);
                const double plus = dir + M_PI / 2, minus = dir - M_PI / 2;
                // The perpendicular nearer to the pointer is used. A segment at 30 degrees offers
                // 120 and -60; a pointer at 100 degrees is 20 from the first and 160 from the
                // second, so q goes out at 120, as far from p1 as the pointer is.
                const double toward = AngleDiff(plus, a) < AngleDiff(minus, a) ? plus : minus;
                TDPoint q{0, 0};
                projection->GetCoordinate1(p1.X, p1.Y, d, toward, q.X, q.Y, true);
                const TPoint qp = MapToPix(q), pp = MapToPix(P);
                // Compared in pixels, so the pull is equally strong at different zooms.
                if (std::abs(qp.X - pp.X) < SnapSensitivity && std::abs(qp.Y - pp.Y) < SnapSensitivity) {
                    P = q;
                    return true;
                }
            }
        }
    }
    // With an option off, its alignment still acts within one pixel; switching it on widens the
    // band to SnapSensitivity.
    const int vtol = SnapToVertical ? SnapSensitivity : 1;
    const int htol = SnapToHorizontal ? SnapSensitivity : 1;
    auto align = [&](int32_t Index) {
        if (Index < 0 || Index >= list->PointCount()) return;
        const TDPoint v = list->GetPoint(Index);
        const TPoint vp = MapToPix(v), pp = MapToPix(P);
        if (std::abs(pp.X - vp.X) <= vtol) {
            P.X = v.X;
            result = true;
        }
        if (std::abs(pp.Y - vp.Y) <= htol) {
            P.Y = v.Y;
            result = true;
        }
    };
    // The vertex before the point comes first, then for areas the one after it, which is the
    // closing point for a ring being captured. The second call starts from the P that the first
    // may have moved.
    align(pos - 1);
    if (capturingRing)
        align(list->PointCount() - 1);
    else if (areaList && pos < list->PointCount() - 1)
        align(pos + 1);
    return result;
}

// Gives ends, length and direction of a segment in the last part. Off from 1 up counts segments
// from the start of the part; 0 is the latest segment of a capture and -1 the one before it. It
// can return true with only P0 set and Len and Dir 0, so callers that need P1 have to preset it
// and check.
bool TMapEditing::GetCaptureLenDir(int Off, TDPoint& P0, TDPoint& P1, double& Len, double& Dir) {
    if (!FEditEntity) return false;
    auto* lines = dynamic_cast<TLinesCoordList*>(FEditEntity->PointList());
    if (!lines) return false;
    TProject* project = FEditEntity->Project();
    TCustomProjection* projection = project ? project->Projection() : nullptr;
    const bool area = dynamic_cast<TAreaCoordList*>(lines) != nullptr;
    const int n = lines->PointCount();
    // L is the size of the open part, else of the last finished part, else of the whole list; S is
    // the index where it starts. With n = 9 and L = 4, S is 5.
    const int L = lines->PartPointCount() > 0 ? lines->PartPointCount()
                                              : (lines->PartCount() > 0 ? lines->GetPart(lines->PartCount() - 1) : n);
    const int S = n - L;
    auto measure = [&]() {
        Len = projection ? projection->GetDistance(P0.X, P0.Y, P1.X, P1.Y, true) : PlaneDist(P0, P1);
        Dir = projection ? projection->GetDirection(P0.X, P0.Y, P1.X, P1.Y, true) : 0;
    };
    if (Off >= 1) {
        // The part has L points and so L - 1 segments; a greater Off is refused.
        if (Off >= n - S) return false;
        P0 = lines->GetPoint(S + Off - 1);
        P1 = lines->GetPoint(S + Off);
        measure();
        return true;
    }
    // A ring being captured is open but already holds its closing point.
    if ((lines->PartSuspended() || lines->PartPointCount() > 0) && (area ? L > 2 - Off : L > 1 - Off)) {
        // With n = 5 and Off 0 a line gives points 3 and 4, while an area gives 2 and 3 because
        // point 4 closes the ring.
        P0 = lines->GetPoint(area ? n - 3 + Off : n - 2 + Off);
        P1 = lines->GetPoint(area ? n - 2 + Off : n - 1 + Off);
        measure();
        return true;
    }
    // No segment of an open part is available, so a single point is returned and P1 stays as the
    // caller left it.
    if (area ? n <= 1 - Off : n <= -Off) return false;
    const int i = area ? n - 2 + Off : n - 1 + Off;
    if (i < 0 || i >= n) return false;
    Len = 0;
    Dir = 0;
    P0 = lines->GetPoint(i);
    return true;
}

// ---- edit node ----

void TMapEditing::SetEditNode(int32_t Index) {
    if (!FEditEntity) return;
    TCoordList* list = FEditEntity->PointList();
    if (!list || Index < 0 || Index >= list->PointCount()) return;
    const TDPoint p = list->GetPoint(Index);
    // The coordinate overload moves the node and its sign; only this index overload tells the
    // listener.
    SetEditNode(p.X, p.Y, Index);
    if (OnEditNodeChange) OnEditNodeChange(this);
}

void TMapEditing::SetEditNode(double X, double Y, int32_t EditPos) {
    FPrevEditNode = FEditNode;
    FEditNode = TDPoint{X, Y};
    FEditPos = EditPos;
    FTagVisible = true;
    DrawEditNode();
}

// Looks for a node of the edit entity near P, first a vertex, then a spot on a line. A vertex sets
// FEditPos to its index; a line hit gives a negative position, whose opposite is the index where a
// new vertex would go. FEditNode is cleared at the start, so P has to stay a copy.
bool TMapEditing::GetEditNode(TDPoint P) {
    FEditPos = NoEditPos;
    FEditNode = TDPoint{0, 0};
    bool found = false;
    if (FEditEntity)
        if (TCoordList* list = FEditEntity->PointList()) {
            double b = SnapDistance();
            int32_t pos = 0;
            TDPoint q = P;
            found = list->SnapPoint(q, b, TNearTests{TNearTest::ntPoints}, NoExcludePos, &pos, true);
            if (!found && dynamic_cast<TLinesCoordList*>(list)) {
                // The failed try may have changed b and q, so both start over.
                b = SnapDistance();
                q = P;
                found = list->SnapPoint(q, b, TNearTests{TNearTest::ntLines}, NoExcludePos, &pos, true);
            }
            if (found) {
                FEditPos = pos;
                FPrevEditNode = FEditNode;
                FEditNode = q;
            }
        }
    if (EditModeShowsNode()) FTagVisible = true;
    DrawEditNode();
    if (OnEditNodeChange) OnEditNodeChange(this);
    if (found && StickyCoords) {
        TDrawTarget* t = FHost.EditStdTarget();
        TMapView* view = FHost.EditView();
        // The entities at the node are remembered here; BeginMoveNode saves them for undo and
        // UpdateStickyCoords moves their shared vertex along.
        FStickyEntities->SetProject(FHost.EditProject());
        if (t && view) view->GetEntitiesAt(t, FEditNode, SnapDistance(), true, true, *FStickyEntities, false);
    }
    FTagVisible = found;
    if (!found) EraseEditNode();
    return found;
}

void TMapEditing::ClearEditNodes() { FHost.EditRepaint(); }

// Records where the node sign belongs and asks for a repaint; nothing is painted here. The old
// sign is dropped first, so a node outside the visible area leaves none behind.
void TMapEditing::DrawEditNode() {
    EraseEditNode();
    TDrawTarget* t = FHost.EditActiveTarget();
    if (!FEditEntity || !FTagVisible || !t) return;
    const TDRect& v = t->VisibleRect();
    // Min and max are used because the test must hold whichever of two opposite edges has the
    // greater coordinate.
    if (FEditNode.X < std::min(v.Left, v.Right) || FEditNode.X > std::max(v.Left, v.Right) ||
        FEditNode.Y < std::min(v.Top, v.Bottom) || FEditNode.Y > std::max(v.Top, v.Bottom))
        return;
    const TPoint p = t->MapToPix(FEditNode);
    FClrNodeX = p.X;
    FClrNodeY = p.Y;
    FClrNode = true;
    // A negative position is no vertex of the list, and gets the cross instead of the square.
    FClrNodeType = FEditPos < 0 ? 1 : 0;
    if (!Destroying) FHost.EditRepaint();
}

void TMapEditing::EraseEditNode() {
    if (!FClrNode || Destroying) return;
    FClrNode = false;
    FHost.EditRepaint();
}

// ---- shared vertices ----

bool TMapEditing::UpdateStickyCoords(TDPoint OP, TDPoint NP) {
    // Carries a vertex move from OP to NP over to the sticky entities, leaving out the edit
    // entity. An entity with a vertex at OP has it moved; one with just a line there gets a new
    // vertex at NP. This changes the lists in memory, and EndMoveNode or EndCapture stores the
    // modified entities.
    bool changed = false;
    for (int i = 0; i < FStickyEntities->Count(); ++i) {
        TEntity* e = FStickyEntities->GetItem(i)->Entity();
        if (!e || IsEditEntity(e)) continue;
        TCoordList* list = e->PointList();
        if (!list) continue;
        // The tolerance and the search point are set anew for each entity, because SnapPoint takes
        // both by reference.
        double b = SnapDistance();
        int32_t pos = 0;
        TDPoint q = OP;
        if (list->SnapPoint(q, b, TNearTests{TNearTest::ntPoints}, NoExcludePos, &pos, true)) {
            list->SetPoint(pos, NP);
            changed = true;
        } else if (dynamic_cast<TLinesCoordList*>(list)) {
            b = SnapDistance();
            q = OP;
            if (list->SnapPoint(q, b, TNearTests{TNearTest::ntLines}, NoExcludePos, &pos, true)) {
                // A line hit comes back negative: -3 inserts the vertex at index 3.
                list->InsertPoint(-pos, NP);
                changed = true;
            }
        }
    }
    return changed;
}

// ---- user actions ----

std::string TMapEditing::UndoCaption() {
    TUndoEvent* e = FUndoEvents.Undoable();
    return e ? "Undo " + e->Description() : std::string();
}

// Takes back the last closed event and returns false when there is none. A running capture is
// cancelled first, and afterwards the selection is brought in line with what is stored.
bool TMapEditing::Undo() {
    if (!FUndoEvents.LastClosed()) return false;
    if (FCapturing) CancelCapture();
    // The edit and sticky entities hold loaded points that the undo puts out of date, so they are
    // let go before it runs.
    SetEditEntity(nullptr);
    FStickyEntities->Clear();
    FUndoEvents.UndoLast();
    if (TDrawTarget* t = FHost.EditStdTarget()) {
        // Selected features the undo deleted leave the selection; the others show their
        // stored state again.
        TSelections& s = t->Selections();
        s.BeginUpdate();
        // Runs backwards, because taking an item out shifts the ones after it.
        for (int i = s.Count() - 1; i >= 0; --i) {
            TSelection* item = s.GetItem(i);
            TGeoFeature* feature = item->GeoFeature();
            const int64_t id = item->FeatureId();
            if (feature && id > 0 && !feature->GetWKB(id)) {
                if (TEntity* e = item->Entity())
                    s.Delete(e);
                else
                    s.Remove(i);
                continue;
            }
            if (TEntity* e = item->LoadedEntity()) e->Refresh();
        }
        s.Changed();
        s.EndUpdate();
    }
    FHost.EditInvalidateMap();
    return true;
}

// Starts dragging the vertex at P and opens the undo event that EndMoveNode closes. It refuses
// during a capture, which has its own event open, and when P hits nothing or merely a line.
bool TMapEditing::BeginMoveNode(TDPoint P) {
    if (!FEditEntity || FCapturing) return false;
    if (!GetEditNode(P) || FEditPos < 0) return false;
    FMovingNode = true;
    // EndMoveNode compares the node with this place and stores nothing after a click without a
    // drag.
    FMoveStart = FEditNode;
    FUndoEvents.StartEvent("Move vertex");
    // Saved before the first move, for the edit entity and for the sticky ones that may move
    // along.
    FUndoEvents.SaveEntity(FEditEntity);
    if (StickyCoords)
        for (int i = 0; i < FStickyEntities->Count(); ++i)
            if (TEntity* e = FStickyEntities->GetItem(i)->Entity(); e && !IsEditEntity(e)) FUndoEvents.SaveEntity(e);
    return true;
}

// Moves the dragged vertex to the snapped P, in memory only, and can be called any number of times
// during a drag. Without a drag begun by BeginMoveNode it does nothing.
void TMapEditing::MoveNodeTo(TDPoint P) {
    if (!FMovingNode || !FEditEntity) return;
    TCoordList* list = FEditEntity->PointList();
    if (!list || FEditPos < 0 || FEditPos >= list->PointCount()) return;
    Snap(P);
    // Read before SetPoint overwrites it: the shared vertices of other entities are found by this
    // old place.
    const TDPoint old = list->GetPoint(FEditPos);
    list->SetPoint(FEditPos, P);
    if (StickyCoords) UpdateStickyCoords(old, P);
    FPrevEditNode = FEditNode;
    FEditNode = P;
    DrawEditNode();
    FHost.EditRepaint();
}

// Ends the drag and stores the edit entity and the sticky entities that were modified, all in the
// event BeginMoveNode opened.
void TMapEditing::EndMoveNode() {
    if (!FMovingNode) return;
    FMovingNode = false;
    // The destructor closes the undo event on each way out, early returns and exceptions included.
    struct TEndEvent {
        TUndoEvents& Events;
        ~TEndEvent() { Events.EndEvent(); }
    } endEvent{FUndoEvents};
    if (!FEditEntity || (FEditNode.X == FMoveStart.X && FEditNode.Y == FMoveStart.Y)) return;
    StoreEntity(FEditEntity);
    if (StickyCoords)
        for (int i = 0; i < FStickyEntities->Count(); ++i) {
            TEntity* s = FStickyEntities->GetItem(i)->Entity();
            if (s && s->Modified() && !IsEditEntity(s)) StoreEntity(s);
        }
    FHost.EditNotifyModules();
    FHost.EditInvalidateMap();
}

// Adds a vertex where P hits a line of the edit entity and makes it the edit node. False during a
// capture, for a list without lines and when no segment is near.
bool TMapEditing::InsertNode(TDPoint P) {
    if (!FEditEntity || FCapturing) return false;
    auto* lines = dynamic_cast<TLinesCoordList*>(FEditEntity->PointList());
    if (!lines) return false;
    double b = SnapDistance();
    int32_t pos = 0;
    TDPoint q = P;
    // Only a negative position is a place to insert; 0 or above is refused.
    if (!lines->SnapPoint(q, b, TNearTests{TNearTest::ntLines}, NoExcludePos, &pos, true) || pos >= 0) return false;
    FUndoEvents.StartEvent("Insert vertex");
    struct TEndEvent {
        TUndoEvents& Events;
        ~TEndEvent() { Events.EndEvent(); }
    } endEvent{FUndoEvents};
    FUndoEvents.SaveEntity(FEditEntity);
    // With pos -3 the new vertex gets index 3, and the former vertex 3 moves up to 4.
    lines->InsertPoint(-pos, q);
    StoreEntity(FEditEntity);
    SetEditNode(-pos);
    FHost.EditInvalidateMap();
    return true;
}

// Deletes the vertex at the edit node and stores the entity. It needs a real vertex, so a node
// that lies on a line is refused, as is any deletion during a capture.
bool TMapEditing::DeleteNode() {
    if (!FEditEntity || FCapturing || FEditPos < 0) return false;
    TCoordList* list = FEditEntity->PointList();
    if (!list || FEditPos >= list->PointCount()) return false;
    // A line keeps two vertices and an area three (four with its closing point).
    const int least = dynamic_cast<TAreaCoordList*>(list) ? 4 : dynamic_cast<TLinesCoordList*>(list) ? 2 : 1;
    // A three-cornered area holds 4 points and is refused; with 5 points one corner can go.
    if (list->PointCount() <= least) {
        ShowMessage("A feature needs more vertices than that.");
        return false;
    }
    FUndoEvents.StartEvent("Delete vertex");
    struct TEndEvent {
        TUndoEvents& Events;
        ~TEndEvent() { Events.EndEvent(); }
    } endEvent{FUndoEvents};
    FUndoEvents.SaveEntity(FEditEntity);
    list->DeletePoint(FEditPos);
    StoreEntity(FEditEntity);
    // The old index would now name another vertex or none.
    FEditPos = NoEditPos;
    FTagVisible = false;
    EraseEditNode();
    FHost.EditInvalidateMap();
    return true;
}

namespace map_editing {

// Applies Change to every selected entity (its own loaded copy), stores it and returns the count.
int ChangeSelected(TDrawTarget* Target, const std::function<void(TEntity*)>& Change,
                   const std::function<void(TEntity*)>& Store) {
    if (!Target) return 0;
    TEntities& set = Target->Selections().Entities();
    // The ids are gathered first, so the walk with FirstId and NextId is over before storing can
    // affect the set.
    std::vector<std::pair<TGeoFeature*, int64_t>> ids;
    for (int64_t id = set.FirstId(); id > 0; id = set.NextId()) ids.emplace_back(set.CurFeature(), id);
    int count = 0;
    for (const auto& [feature, id] : ids) {
        if (!feature) continue;
        TOwnedEntity e(feature->GetEntity(id));
        // Entities that do not load or have no points are left out of the count too.
        if (!e.E || !e.E->PointList() || e.E->PointList()->PointCount() == 0) continue;
        Change(e.E);
        Store(e.E);
        ++count;
    }
    TSelections& s = Target->Selections();
    // The change went to a separate copy, so objects the selection has loaded still show the old
    // shape until refreshed.
    for (int i = 0; i < s.Count(); ++i)
        if (TEntity* held = s.GetItem(i)->LoadedEntity()) held->Refresh();
    s.Changed();
    return count;
}

}  // namespace map_editing

// Runs the change on the whole selection within one undo event, so a single undo takes it all
// back. Returns the number of entities stored; with 0 nothing is redrawn.
int TMapEditing::ChangeSelection(const char* Caption, const std::function<void(TEntity*)>& Change) {
    FUndoEvents.StartEvent(Caption);
    struct TEndEvent {
        TUndoEvents& Events;
        ~TEndEvent() { Events.EndEvent(); }
    } endEvent{FUndoEvents};
    const int n = ChangeSelected(FHost.EditStdTarget(), Change, [this](TEntity* E) { StoreEntity(E); });
    if (n > 0) {
        // The edit entity may be among those changed, and it is a different object from the copy
        // that was stored.
        if (FEditEntity) FEditEntity->Refresh();
        FHost.EditNotifyModules();
        FHost.EditInvalidateMap();
    }
    return n;
}

// Brings the objects held here up to date with stored data: the edit entity and the loaded
// entities of the selection are refreshed, then the modules are told and the map redrawn. It
// stores nothing and opens no undo event.
void TMapEditing::StoredEntitiesChanged() {
    if (FEditEntity) FEditEntity->Refresh();
    if (TDrawTarget* t = FHost.EditStdTarget()) {
        TSelections& s = t->Selections();
        for (int i = 0; i < s.Count(); ++i)
            if (TEntity* held = s.GetItem(i)->LoadedEntity()) held->Refresh();
        s.Changed();
    }
    FHost.EditNotifyModules();
    FHost.EditInvalidateMap();
}

int TMapEditing::TranslateSelection(double dX, double dY) {
    return ChangeSelection("Move selection", [dX, dY](TEntity* E) { E->Translate(dX, dY); });
}

int TMapEditing::RotateSelection(TDPoint Origin, double Alpha) {
    // Worked out once for the whole selection; Alpha is in radians, as std::cos takes it.
    const double c = std::cos(Alpha), s = std::sin(Alpha);
    return ChangeSelection("Rotate selection", [&](TEntity* E) { E->Rotate(Origin.X, Origin.Y, Alpha, c, s); });
}

// Copies the selected entities into their own features, shifted by dX and dY, in one undo event,
// and selects the copies. Type, points and a non-empty label are carried over. Returns the number
// of copies stored.
int TMapEditing::DuplicateSelection(double dX, double dY) {
    TDrawTarget* target = FHost.EditStdTarget();
    if (!target) return 0;
    TSelections& s = target->Selections();
    TEntities& set = s.Entities();
    std::vector<std::pair<TGeoFeature*, int64_t>> ids;
    for (int64_t id = set.FirstId(); id > 0; id = set.NextId())
        if (set.CurFeature()) ids.emplace_back(set.CurFeature(), id);
    FUndoEvents.StartEvent("Duplicate selection");
    struct TEndEvent {
        TUndoEvents& Events;
        ~TEndEvent() { Events.EndEvent(); }
    } endEvent{FUndoEvents};
    std::vector<std::pair<TGeoFeature*, int64_t>> copies;
    for (const auto& [feature, id] : ids) {
        TOwnedEntity e(feature->GetEntity(id));
        TCoordList* points = e.E ? e.E->PointList() : nullptr;
        if (!points || points->PointCount() == 0) continue;
        TOwnedEntity copy(feature->CreateEntity2(static_cast<TFeatureType5>(e.E->GetFeatureType())));
        if (!copy.E || !copy.E->PointList()) continue;
        copy.E->PointList()->AddPoints(points, false);
        const std::string label = e.E->GetLabelStr();
        if (!label.empty()) copy.E->SetLabelStr(label);
        copy.E->Translate(dX, dY);
        StoreEntity(copy.E);
        // A copy without an id was not stored, so it can be neither selected nor counted.
        if (copy.E->GetId() > 0) copies.emplace_back(feature, copy.E->GetId());
    }
    // Returns before the selection is touched, so the originals stay selected when nothing was
    // copied.
    if (copies.empty()) return 0;
    // The copies are what the user goes on dragging.
    SetEditEntity(nullptr);
    // The bracket makes the change from originals to copies a single update, without an empty
    // selection shown in between.
    s.BeginUpdate();
    s.Clear();
    for (const auto& [feature, id] : copies) s.Add(feature, id);
    s.Changed();
    s.EndUpdate();
    FHost.EditNotifyModules();
    FHost.EditInvalidateMap();
    return static_cast<int>(copies.size());
}

}  // namespace tarvik
