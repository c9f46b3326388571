// The map's mouse in the capture, edit, drag and rotate modes: the panel only turns presses,
// moves and releases into the editor's operations (MapEditing.h) and paints what it holds.
#include "app/MapPanel.h"

#include "dialogs/Pickers.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/LinesCoordList.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtServices.h"
#include "project/Project.h"

#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace tarvik {

namespace map_capture {

using M = TClickMode;

// Gates the press and move handlers below: outside these modes they return false and leave the
// event to the caller.
bool IsEditMode(M Mode) { return IsCaptureMode(Mode) || Mode == M::cmEdit || Mode == M::cmDrag || Mode == M::cmRotate; }

// The kind a capture mode makes in a class: points for cmCapturePoint, lines for cmCaptureLine,
// else the richest kind the class takes (areas before lines before points).
bool CaptureKind(M Mode, TFeatureTypes5 Allowed, TFeatureType5& Kind) {
    // In the two fixed modes Kind is set even when the class refuses it, so callers must go by the
    // result.
    if (Mode == M::cmCapturePoint) {
        Kind = TFeatureType5::ft5Points;
        return Allowed.Contains(Kind);
    }
    if (Mode == M::cmCaptureLine) {
        Kind = TFeatureType5::ft5Lines;
        return Allowed.Contains(Kind);
    }
    // The order of the list is the preference: a class that takes lines and points gives lines.
    for (TFeatureType5 k : {TFeatureType5::ft5Polygons, TFeatureType5::ft5Lines, TFeatureType5::ft5Points})
        if (Allowed.Contains(k)) {
            Kind = k;
            return true;
        }
    return false;
}

}  // namespace map_capture

using namespace map_capture;

void TMapPanel::EditRepaint() {
    // The flag keeps a late request from reaching the paint box while the panel is being torn
    // down.
    if (!FDestroying) FPaintBox->update();
}

void TMapPanel::EditInvalidateMap() {
    if (!FDestroying) InvalidateMap(false);
}

void TMapPanel::EditSetHint(const std::string& Hint) {
    FHint = Hint;
    FPaintBox->setStatusTip(QStr(Hint));
}

// Returns an entity whose reference the caller must Release, or null when there is no project, no
// class was chosen or the class refuses the kind. The chosen class stays in FCaptureFeature, so
// the dialog appears only while that is null.
TEntity* TMapPanel::NewCaptureEntity() {
    if (!FProject) return nullptr;
    if (!FCaptureFeature) {
        TCustomFeature* chosen = SelectFeatureInViewDlg(
            "Select feature class to capture into", FProject,
            TSelectFeatureOptions{TSelectFeatureOption::sfEditable, TSelectFeatureOption::sfInView},
            FStdDrawTarget.get(), ActiveView(), nullptr, TFeatureTypes5::FromMask(0x7), nullptr);
        FCaptureFeature = dynamic_cast<TGeoFeature*>(chosen);
        if (!FCaptureFeature) return nullptr;
    }
    TFeatureType5 kind{};
    if (!CaptureKind(FModifiedClickMode, FCaptureFeature->GetAllowedTypes(), kind)) {
        ShowMessage("Feature class \"" + FCaptureFeature->GetName() + "\" does not take this kind of feature.");
        return nullptr;
    }
    return FCaptureFeature->CreateEntity2(kind);
}

void TMapPanel::UndoClick() {
    // The listener is told only when Undo reports that it did something.
    if (FEditing->Undo() && OnUndoChange) OnUndoChange(this);
}

// The result tells whether the press was used up. Presses that change nothing, such as a cancelled
// class choice, still return true so that they do not fall through to the caller's other handling.
bool TMapPanel::EditMouseDown(Qt::MouseButton Button, int X, int Y) {
    const M mode = FModifiedClickMode;
    if (!IsEditMode(mode)) return false;
    TMapEditing& ed = *FEditing;
    const TDPoint p = MouseMapPoint(X, Y);
    if (Button == Qt::RightButton) {
        // The node's menu in cmEdit; elsewhere the ordinary right button.
        if (mode != M::cmEdit || !ed.EditEntity() || !ed.GetEditNode(p) || ed.EditNodePos() < 0) return false;
        FNodeMenu->popup(FPaintBox->mapToGlobal(QPoint(X, Y)));
        return true;
    }
    if (Button != Qt::LeftButton) return false;
    if (IsCaptureMode(mode)) {
        if (!ed.EditEntity()) {
            TEntity* e = NewCaptureEntity();
            if (!e) return true;
            // The editor is given the entity before this function drops its own reference; the
            // other order could destroy it in between.
            ed.SetEditEntity(e);
            e->Release();
        } else if (ed.Capturing()) {
            // The second press of a double click lands where the last point went.
            const TPoint last = FStdDrawTarget->MapToPix(ed.EditNodeCoord());
            // MapToPix counts from the map's corner and X, Y from the paint box's, hence the
            // subtraction. With FMapRect.Left at 10 and the last point at 200, a press at X 211 is
            // 1 pixel off and ignored if Y is as close; at 212 it adds a point.
            if (std::abs(last.X - (X - FMapRect.Left)) <= 1 && std::abs(last.Y - (Y - FMapRect.Top)) <= 1) return true;
        } else if (ed.EditEntity() == FCapturedEntity) {
            // The feature just captured is done: the next click starts a new one. (An entity
            // chosen for editing is extended instead.)
            ed.SetEditEntity(nullptr);
            TEntity* e = NewCaptureEntity();
            if (!e) return true;
            ed.SetEditEntity(e);
            e->Release();
        }
        ed.CapturePoint(X, Y);
        // No longer capturing after the click means that it finished the feature. Remembering the
        // entity lets the next press tell it from one chosen for editing.
        if (!ed.Capturing()) {
            FCapturedEntity = ed.EditEntity();
            if (OnUndoChange) OnUndoChange(this);
        }
        FPaintBox->update();
        return true;
    }
    if (mode == M::cmEdit) {
        // Tried in order: grab a node at the click, else insert one there, else choose again.
        // Testing the insertion first could add a node where the user meant to move one.
        if (ed.EditEntity() && ed.BeginMoveNode(p)) {
            FMouseDown = true;
        } else if (ed.EditEntity() && ed.InsertNode(p)) {
            if (OnUndoChange) OnUndoChange(this);
        } else {
            // The old entity is let go first, so a click that finds nothing ends the editing. If
            // CapturePoint sets an entity, its node at the click is looked up at once.
            ed.SetEditEntity(nullptr);
            ed.CapturePoint(X, Y);
            if (ed.EditEntity()) ed.GetEditNode(p);
        }
        FPaintBox->update();
        return true;
    }
    // cmDrag, cmRotate: the selection follows on release; with Ctrl a drag duplicates.
    FMouseDown = true;
    FSelectionDrag = true;
    // Ctrl is sampled at the press, so letting go of it during the drag does not turn a copy into
    // a move.
    FDragDuplicate = mode == M::cmDrag && CtrlDown;
    FDragStart = p;
    return true;
}

bool TMapPanel::EditMouseMove(int X, int Y) {
    const M mode = FModifiedClickMode;
    if (!IsEditMode(mode)) return false;
    // Kept relative to the map's corner, the same pixels that MapToPix gives, because DrawEditing
    // joins the two with a line.
    FCaptureMouse = TPoint{X - FMapRect.Left, Y - FMapRect.Top};
    if (FEditing->MovingNode() && FMouseDown) FEditing->MoveNodeTo(MouseMapPoint(X, Y));
    if (FEditing->Capturing() || FSelectionDrag) FPaintBox->update();
    return true;
}

bool TMapPanel::EditMouseUp(Qt::MouseButton Button, int X, int Y) {
    const M mode = FModifiedClickMode;
    if (Button != Qt::LeftButton) return false;
    // Tested before the mode, so a node move still ends properly if the mode changed while the
    // button was down.
    if (FEditing->MovingNode()) {
        FEditing->EndMoveNode();
        if (OnUndoChange) OnUndoChange(this);
        FPaintBox->update();
        return true;
    }
    if (!FSelectionDrag) return IsEditMode(mode);
    // Cleared ahead of the early returns below, so none of them leaves a drag running.
    FSelectionDrag = false;
    const TDPoint p = MouseMapPoint(X, Y);
    const TPoint a = FStdDrawTarget->MapToPix(FDragStart), b = FStdDrawTarget->MapToPix(p);
    // Compared in pixels, so the threshold is the same at every zoom. A shift of 1 by 1 counts as
    // a click and changes nothing; 2 by 0 is a drag.
    if (std::abs(a.X - b.X) < 2 && std::abs(a.Y - b.Y) < 2) return true;
    if (mode == M::cmDrag && FDragDuplicate) {
        FEditing->DuplicateSelection(p.X - FDragStart.X, p.Y - FDragStart.Y);
    } else if (mode == M::cmDrag) {
        FEditing->TranslateSelection(p.X - FDragStart.X, p.Y - FDragStart.Y);
    } else if (mode == M::cmRotate) {
        // About the middle of the selection, by the turn of the mouse around it.
        TEntities& set = FStdDrawTarget->Selections().Entities();
        TDRect r{};
        bool any = false;
        for (TEntity* e = set.First(); e; e = set.Next()) {
            TLoadedEntity loaded(e);
            const TDRect eb = e->GetBoundsRect();
            // The first bounds replace r outright. Merging them with the zero rectangle would
            // stretch the result to the origin and move the centre.
            if (!any) {
                r = eb;
                any = true;
            } else {
                r = TDRect(std::min(r.Left, eb.Left), std::min(r.Top, eb.Top), std::max(r.Right, eb.Right),
                           std::max(r.Bottom, eb.Bottom));
            }
        }
        if (!any) return true;
        const TDPoint c{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
        // A start at angle 0 and a release at a quarter turn give pi/2. Crossing the half-turn
        // line, 170 to -170 degrees gives -340, which is the same rotation as 20.
        const double alpha =
            std::atan2(p.Y - c.Y, p.X - c.X) - std::atan2(FDragStart.Y - c.Y, FDragStart.X - c.X);
        FEditing->RotateSelection(c, alpha);
    }
    if (OnUndoChange) OnUndoChange(this);
    return true;
}

void TMapPanel::DrawEditing(QPainter& Painter) {
    TMapEditing& ed = *FEditing;
    TDrawTarget& t = *FStdDrawTarget;
    // Pens, brush and composition mode change below; the matching restore keeps them from
    // affecting what the caller paints next.
    Painter.save();
    if (ed.Capturing() || ed.EditEntity() || ed.OriginEntity()) {
        TQtCanvas canvas(&Painter);
        canvas.Pen.Color = clRed;
        canvas.Pen.Width = 1;
        canvas.Pen.Style = psSolid;
        canvas.Pen.Mode = pmCopy;
        canvas.Brush.Style = bsClear;
        // Drawn first, so the edited shape lies over the original where they overlap.
        if (TEntity* o = ed.OriginEntity()) t.DrawEntity(canvas, o);
        if (TEntity* e = ed.EditEntity()) t.DrawEntity(canvas, e);
    }
    // The points captured so far (an open ring is not filled yet) and the rubber band from the
    // last one to the mouse.
    if (ed.Capturing() && ed.EditEntity()) {
        // Null for a point list of another type, which skips both the polyline and the rubber
        // band.
        auto* lines = dynamic_cast<TLinesCoordList*>(ed.EditEntity()->PointList());
        if (lines && lines->PointCount() > 1) {
            QPolygon captured;
            for (int i = 0; i < lines->PointCount(); ++i) {
                const TPoint q = t.MapToPix(lines->GetPoint(i));
                captured << QPoint(q.X, q.Y);
            }
            QPen solid(Qt::red, 1);
            // A cosmetic pen stays 1 pixel wide whatever transform the painter has.
            solid.setCosmetic(true);
            Painter.setPen(solid);
            Painter.setBrush(Qt::NoBrush);
            Painter.drawPolyline(captured);
        }
        // A negative X, with the mouse left of the map, draws no band.
        if (lines && lines->PointCount() > 0 && FCaptureMouse.X >= 0) {
            const TPoint last = t.MapToPix(ed.EditNodeCoord());
            QPen pen(Qt::red, 1, Qt::DashLine);
            pen.setCosmetic(true);
            Painter.setPen(pen);
            Painter.drawLine(QPoint(last.X, last.Y), QPoint(FCaptureMouse.X, FCaptureMouse.Y));
        }
    }
    // The edit node, inverted so that it shows on any colour.
    if (ed.ClrNode()) {
        TRect rects[3];
        const TPoint n = ed.ClrNodePixel();
        const int count = EditNodeSignRects(n.X, n.Y, ed.ClrNodeType(), rects);
        // This mode inverts the pixels already there and ignores the source, so the black passed
        // to fillRect has no effect on the colour.
        Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        for (int i = 0; i < count; ++i)
            Painter.fillRect(QRect(rects[i].Left, rects[i].Top, rects[i].Width(), rects[i].Height()), Qt::black);
    }
    Painter.restore();
}

}  // namespace tarvik
