// The map's mouse: what a press, a drag and a release do in the click mode in force, the rubber
// bands they show (drawn over the map on every paint, never into the map picture) and the
// measuring text. The mode in force is the chosen one as the middle button and the Ctrl, Shift
// and Alt keys change it; the mouse timer reads those keys while the mouse rests over the map.
#include "app/MapPanel.h"

#include "app/MapCursors.h"
#include "app/MapPreview.h"
#include "app/MeasureText.h"
#include "crs/CustomProjection.h"
#include "crs/DMS.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "platform/os/MessagePump.h"
#include "project/Project.h"
#include "symbology/Display.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <cmath>
#include <cstdlib>

namespace tarvik {

namespace map_mouse {

using M = TClickMode;

bool IsZoomMode(M Mode) { return Mode == M::cmZoomIn || Mode == M::cmZoomArea || Mode == M::cmZoomOut; }
// The range tests here and below rest on the order in which TClickMode declares its modes. A mode
// inserted inside a range joins that group and is handled like the rest of it.
bool IsRectMode(M Mode) { return Mode >= M::cmTagInsideRect && Mode <= M::cmUntagIntersectRect; }
bool IsCircleMode(M Mode) { return Mode >= M::cmTagInsideRad && Mode <= M::cmUntagIntersectRad; }
bool IsScreenlineMode(M Mode) { return Mode >= M::cmScreenline && Mode <= M::cmScreenline3; }
// The modes whose clicks lay out the select polygon.
bool IsPolyLineMode(M Mode) { return IsPolygonTagMode(Mode) || IsScreenlineMode(Mode) || Mode == M::cmMeasure; }
// IsTagMode subtracts this list from the rectangle and circle groups, so a new untag mode in those
// groups has to be added here or it would tag.
bool IsUntagMode(M Mode) {
    return Mode == M::cmUntag || Mode == M::cmUntagInsideRect || Mode == M::cmUntagIntersectRect ||
           Mode == M::cmUntagInsideRad || Mode == M::cmUntagIntersectRad;
}
bool IsTagMode(M Mode) {
    return Mode == M::cmTag || Mode == M::cmTag2 || Mode == M::cmIndicate || Mode == M::cmInfo ||
           ((IsRectMode(Mode) || IsCircleMode(Mode)) && !IsUntagMode(Mode));
}
// These modes take whatever the shape touches, are drawn dotted and use the At calls. The other
// rectangle and circle modes take what lies inside, are drawn solid and use the In calls.
bool IsIntersectMode(M Mode) {
    return Mode == M::cmTagIntersectRect || Mode == M::cmTagIntersectRect2 || Mode == M::cmUntagIntersectRect ||
           Mode == M::cmTagIntersectRad || Mode == M::cmTagIntersectRad2 || Mode == M::cmUntagIntersectRad;
}
// The result is passed as the add argument of the tagging calls, so these modes extend the tags
// where their plain counterparts start over.
bool IsAddingMode(M Mode) {
    return Mode == M::cmTag2 || Mode == M::cmTagInsideRect2 || Mode == M::cmTagIntersectRect2 ||
           Mode == M::cmTagInsideRad2 || Mode == M::cmTagIntersectRad2;
}

// A drag to the left or upwards leaves the box reversed: (10, 20, 4, 8) becomes (4, 8, 10, 20).
TRect Normalized(const TRect& R) {
    return TRect{std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
                 std::max(R.Top, R.Bottom)};
}

// Clears the pressed state when the press handling raises, so that no later move draws a stale
// rubber band.
struct TPressGuard {
    // Refers to the panel's own flag, so the guard must not outlive the press being handled.
    bool& MouseDown;
    bool Done = false;
    ~TPressGuard() {
        if (!Done) MouseDown = false;
    }
};

TMouseButton LayoutButton(Qt::MouseButton Button) {
    // A button other than right or middle counts as left.
    return Button == Qt::RightButton ? mbRight : Button == Qt::MiddleButton ? mbMiddle : mbLeft;
}

TShiftState LayoutShift(Qt::KeyboardModifiers Keys, Qt::MouseButtons Buttons) {
    TShiftState s = 0;
    if (Keys & Qt::ShiftModifier) s |= ssShift;
    if (Keys & Qt::AltModifier) s |= ssAlt;
    if (Keys & Qt::ControlModifier) s |= ssCtrl;
    if (Buttons & Qt::LeftButton) s |= ssLeft;
    if (Buttons & Qt::RightButton) s |= ssRight;
    if (Buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// The page margin line (0 left, 1 top, 2 right, 3 bottom) within Reach pixels of (X, Y), -1
// for none.
int MarginLineAt(const TRect& M, int X, int Y, int Reach) {
    // A line is hit only along its own length, stretched by Reach at both ends. Where two lines
    // meet, the order of the tests decides: with margins (100, 50, 500, 700) and a reach of 2, the
    // point (101, 51) gives 0 for left, while (300, 51) gives 1 for top.
    const bool alongY = Y >= M.Top - Reach && Y <= M.Bottom + Reach;
    const bool alongX = X >= M.Left - Reach && X <= M.Right + Reach;
    if (alongY && std::abs(X - M.Left) <= Reach) return 0;
    if (alongX && std::abs(Y - M.Top) <= Reach) return 1;
    if (alongY && std::abs(X - M.Right) <= Reach) return 2;
    if (alongX && std::abs(Y - M.Bottom) <= Reach) return 3;
    return -1;
}

}  // namespace map_mouse

using namespace map_mouse;

// Call-outs and floating objects both take positions relative to the map rectangle here: the
// panel draws them with the target's pixel origin at 0, translated to the map rectangle.
bool TMapPanel::LayoutObjectMouseDown(int X, int Y) {
    // Floating objects and call-outs lie on the primary map, never on an inset map.
    if (FActiveMap != FStdDrawTarget.get()) return false;
    TMapView* view = ActiveView();
    TDrawTarget* t = FActiveMap;
    const bool preview = PrintPreview();
    // The objects are placed relative to the map rectangle, so the mouse position is shifted to
    // match before any of them is asked.
    const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
    const Qt::KeyboardModifiers keys = (ShiftDown ? Qt::ShiftModifier : Qt::NoModifier) |
                                       (CtrlDown ? Qt::ControlModifier : Qt::NoModifier) |
                                       (AltDown ? Qt::AltModifier : Qt::NoModifier);
    const TShiftState shift = LayoutShift(keys, Qt::LeftButton);
    TCalloutsList& callouts = view->Callouts();
    TFloatingObjectsList& floats = view->FloatingObjects();
    // While the sizing frames are shown, a press resizes or moves an object and is not offered to
    // its own press handling. Without the frames it is the other way round.
    if (DrawSizingFrames()) {
        // Walks from the last object to the first, since the last is the topmost. Call-outs come
        // before floating objects, and resizing before dragging, so that a press on a sizing edge
        // does not move the object.
        for (int i = callouts.Count() - 1; i >= 0; --i) {
            TCallout* c = callouts.Items(i);
            c->Preview = preview;
            if (c->StartResize(t, x, y) || c->StartDrag(t, x, y)) return true;
        }
        for (int i = floats.Count() - 1; i >= 0; --i) {
            TFloatingObject* f = floats.Items(i);
            f->Preview = preview;
            if (f->StartResize(t, x, y) || f->StartDrag(t, x, y)) return true;
        }
        return false;
    }
    for (int i = callouts.Count() - 1; i >= 0; --i) {
        callouts.Items(i)->Preview = preview;
        if (callouts.Items(i)->HandleMouseDown(t, mbLeft, shift, x, y)) return true;
    }
    for (int i = floats.Count() - 1; i >= 0; --i) {
        floats.Items(i)->Preview = preview;
        if (floats.Items(i)->HandleMouseDown(t, mbLeft, shift, x, y)) return true;
    }
    return false;
}

bool TMapPanel::LayoutObjectMouseMove(int X, int Y) {
    // Floating objects and call-outs lie on the primary map, never on an inset map.
    if (FActiveMap != FStdDrawTarget.get()) return false;
    TMapView* view = ActiveView();
    TDrawTarget* t = FActiveMap;
    const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
    const TShiftState shift = LayoutShift((ShiftDown ? Qt::ShiftModifier : Qt::NoModifier) |
                                              (CtrlDown ? Qt::ControlModifier : Qt::NoModifier) |
                                              (AltDown ? Qt::AltModifier : Qt::NoModifier),
                                          Qt::NoButton);
    TCalloutsList& callouts = view->Callouts();
    TFloatingObjectsList& floats = view->FloatingObjects();
    // Three passes, in this order: the objects' own move handling, then a resize or drag already
    // running, and last, with the sizing frames shown, a look at what a press here would do, to
    // choose the cursor.
    for (int i = callouts.Count() - 1; i >= 0; --i)
        if (callouts.Items(i)->HandleMouseMove(t, shift, x, y)) return true;
    for (int i = floats.Count() - 1; i >= 0; --i)
        if (floats.Items(i)->HandleMouseMove(t, shift, x, y)) return true;
    // The picture is painted anew from the objects, so no inverted outline is drawn here.
    for (int i = callouts.Count() - 1; i >= 0; --i) {
        TCallout* c = callouts.Items(i);
        if (c->Sizing || c->Dragging()) {
            c->Sizing ? c->DoResize(t, nullptr, x, y) : c->DoDrag(t, nullptr, x, y);
            // Set for call-outs and not for floating objects, here as well as at the release.
            FTagsStale = true;
            FPaintBox->update();
            return true;
        }
    }
    for (int i = floats.Count() - 1; i >= 0; --i) {
        TFloatingObject* f = floats.Items(i);
        if (f->Sizing || f->Dragging) {
            f->Sizing ? f->DoResize(t, nullptr, x, y) : f->DoDrag(t, nullptr, x, y);
            FPaintBox->update();
            return true;
        }
    }
    if (DrawSizingFrames()) {
        const auto showResize = [this](int32_t Margin) {
            // Margins 0 and 2 are the left and right edges, which move sideways; the others move
            // up and down.
            FPaintBox->setCursor(Margin == 0 || Margin == 2 ? Qt::SplitHCursor : Qt::SplitVCursor);
        };
        const auto showDrag = [this]() {
            // Cursor 142 is the sign of a possible drag. MouseTimerTick leaves the click mode, and
            // so the cursor, alone while it is set.
            FCursorId = 142;
            FPaintBox->setCursor(MapCursor(142));
        };
        for (int i = callouts.Count() - 1; i >= 0; --i) {
            TCallout* c = callouts.Items(i);
            // StartResize and StartDrag serve as hit tests here, so each is ended at once. Left
            // running, the next move would find Sizing or Dragging set and change the object with
            // no button pressed.
            if (c->StartResize(t, x, y)) {
                c->EndResize();
                showResize(c->SizeMargin);
                return true;
            }
            if (c->StartDrag(t, x, y)) {
                c->EndDrag();
                showDrag();
                return true;
            }
        }
        for (int i = floats.Count() - 1; i >= 0; --i) {
            TFloatingObject* f = floats.Items(i);
            if (f->StartResize(t, x, y)) {
                f->EndResize();
                showResize(f->SizeMargin);
                return true;
            }
            if (f->StartDrag(t, x, y)) {
                f->EndDrag();
                showDrag();
                return true;
            }
        }
    }
    return false;
}

bool TMapPanel::FrameMouseMove(int X, int Y) {
    TPrintFrame* frameset = PrintPreview() ? PreviewFrameset() : nullptr;
    if (!frameset) return false;
    // Frames take the panel's own pixel positions, not positions relative to the map rectangle as
    // the layout objects do.
    if (frameset->HandleMouseMove(FStdDrawTarget.get(), 0, X, Y)) return true;
    if (frameset->Sizing()) {
        frameset->DoResize(FPage.get(), X, Y);
        return true;
    }
    if (frameset->Dragging()) {
        frameset->DoDrag(FPage.get(), X, Y);
        return true;
    }
    // A hit test as in LayoutObjectMouseMove: started to see whether it would take, ended at once,
    // and used only for the cursor.
    if (frameset->StartResize(FPage.get(), X, Y)) {
        frameset->EndResize();
        const int32_t margin = frameset->SizeMargin();
        FPaintBox->setCursor(margin == 0 || margin == 2 ? Qt::SplitHCursor : Qt::SplitVCursor);
        return true;
    }
    if (frameset->StartDrag(FPage.get(), X, Y)) {
        frameset->EndDrag();
        FCursorId = 142;
        FPaintBox->setCursor(MapCursor(142));
        return true;
    }
    return false;
}

void TMapPanel::MarginDragTo(int X, int Y) {
    // The new margin is worked out from the page and the mouse position. DragMargin holds the line
    // number from MarginLineAt, so the default branch is 3, the bottom.
    const double value = DraggedMargin(*FPage, DragMargin, X, Y);
    switch (DragMargin) {
        case 0: SetLeftMargin(value); break;
        case 1: SetTopMargin(value); break;
        case 2: SetRightMargin(value); break;
        default: SetBottomMargin(value); break;
    }
    FPaintBox->update();
}

bool TMapPanel::LayoutObjectMouseUp(Qt::MouseButton Button, int X, int Y) {
    // Floating objects and call-outs lie on the primary map, never on an inset map.
    if (FActiveMap != FStdDrawTarget.get()) return false;
    TMapView* view = ActiveView();
    TDrawTarget* t = FActiveMap;
    const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
    const TShiftState shift = LayoutShift((ShiftDown ? Qt::ShiftModifier : Qt::NoModifier) |
                                              (CtrlDown ? Qt::ControlModifier : Qt::NoModifier) |
                                              (AltDown ? Qt::AltModifier : Qt::NoModifier),
                                          Qt::NoButton);
    TCalloutsList& callouts = view->Callouts();
    TFloatingObjectsList& floats = view->FloatingObjects();
    bool ended = false;
    // The condition on ended stops after the first object that was being resized or dragged, and
    // then skips the floating objects too. An object that handles the release itself returns at
    // once, without the repaint below.
    for (int i = callouts.Count() - 1; i >= 0 && !ended; --i) {
        TCallout* c = callouts.Items(i);
        if (c->HandleMouseUp(t, LayoutButton(Button), shift, x, y)) return true;
        if (c->Sizing || c->Dragging()) {
            c->Sizing ? c->EndResize() : c->EndDrag();
            FTagsStale = true;
            ended = true;
        }
    }
    for (int i = floats.Count() - 1; i >= 0 && !ended; --i) {
        TFloatingObject* f = floats.Items(i);
        if (f->HandleMouseUp(t, LayoutButton(Button), shift, x, y)) return true;
        if (f->Sizing || f->Dragging) {
            f->Sizing ? f->EndResize() : f->EndDrag();
            ended = true;
        }
    }
    if (ended) {
        UpdateModifiedClickMode();
        Repaint(false);
    }
    return ended;
}

TDPoint TMapPanel::MouseMapPoint(int X, int Y) const {
    // FMapRect is where the active map lies in the panel, while PixToMap counts from the map's own
    // corner.
    return FActiveMap->PixToMap(TPoint{X - FMapRect.Left, Y - FMapRect.Top});
}

void TMapPanel::StartMouseTimer() {
    // Made on first use. Each mouse move calls this method, which restarts the timer after a tick
    // has switched it off because the mouse had left the map.
    if (!FMouseTimer) {
        FMouseTimer = MessagePump().CreateTimer();
        FMouseTimer->SetEnabled(false);
        FMouseTimer->SetInterval(100);
        FMouseTimer->OnTimer = MakeMethod(this, &TMapPanel::MouseTimerTick);
    }
    if (!FMouseTimer->Enabled()) FMouseTimer->SetEnabled(true);
}

void TMapPanel::PaintBoxMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    // Recorded before any early return, because a double click opens the document at this
    // position.
    FMouseDownX = X;
    FMouseDownY = Y;
    StopHoverTimer();
    RemoveHoverTag();
    if (!FProject || !ActiveView()) return;
    FPaintBox->setFocus();
    // The keys as they are at the press: a key pressed while the mouse rested counts at once.
    if (CtrlDown != bool(Shift & Qt::ControlModifier) || ShiftDown != bool(Shift & Qt::ShiftModifier) ||
        AltDown != bool(Shift & Qt::AltModifier)) {
        CtrlDown = Shift & Qt::ControlModifier;
        ShiftDown = Shift & Qt::ShiftModifier;
        AltDown = Shift & Qt::AltModifier;
        UpdateModifiedClickMode();
    }
    // From here on, each normal return sets Done first. A return without it would clear FMouseDown
    // just as an exception does.
    TPressGuard guard{FMouseDown};
    if (PrintPreview()) {
        // Must come before the press is converted to map coordinates, so that the point belongs to
        // the map of the frame under the mouse.
        UpdateActiveFrame(X, Y);
        if (FActiveFrame && FActiveFrame->HandleMouseDown(FStdDrawTarget.get(), LayoutButton(Button),
                                                          LayoutShift(Shift, Button), X, Y)) {
            guard.Done = true;
            return;
        }
    }
    const TDPoint P = MouseMapPoint(X, Y);
    // Editing has the first say on a press, except with the middle button, which pans during
    // editing as well.
    if (Button != Qt::MiddleButton && EditMouseDown(Button, X, Y)) {
        guard.Done = true;
        return;
    }
    if (Button == Qt::MiddleButton) {
        // Both flags are set before the mode is worked out again, since the held middle button
        // changes the mode in force.
        FMiddleButtonDown = FMouseDown = true;
        BeginPanDrag(X, Y);
        UpdateModifiedClickMode();
    } else if (Button == Qt::LeftButton) {
        if (OnClick) {
            // A click handler replaces the layout objects' share of the press, but the press still
            // goes on to the margins and the click mode.
            OnClick(this, P.X, P.Y);
        } else if (LayoutObjectMouseDown(X, Y)) {
            guard.Done = true;
            return;
        }
        if (PrintPreview()) {
            // In the preview, a margin line within 2 pixels wins over the click mode.
            // MarginDragging alone marks this drag; FMouseDown is not set, so no rubber band is
            // drawn for it.
            const int line = MarginLineAt(FPage->MarginRect, X, Y, 2);
            if (line >= 0) {
                MarginDragging = true;
                DragMargin = line;
                guard.Done = true;
                return;
            }
        }
        const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
        // The box starts with no size at the press point. Moves change its right and bottom, so
        // left and top keep the start of the drag.
        FActiveMap->SetZoomBox(TRect{x, y, x, y});
        const M mode = FModifiedClickMode;
        // By the enum's order the comparison covers the tag, rectangle and circle modes. Here the
        // press only marks the start; the action follows in ReleaseLeft.
        if (mode <= M::cmUntagIntersectRad || mode == M::cmIndicate || mode == M::cmInfo || IsZoomMode(mode)) {
            FMouseDown = true;
        } else if (mode == M::cmPan) {
            FMouseDown = true;
            BeginPanDrag(X, Y);
        } else if (IsPolyLineMode(mode)) {
            // Measuring would snap the point to the nearest feature; without snapping it is
            // taken as pressed.
            AddSelectPolyPoint(P);
            FPaintBox->update();
        }
    } else if (Button == Qt::RightButton) {
        // The call-outs' and floating objects' own menus come first.
        TMapView* view = ActiveView();
        const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
        const bool onPrimary = FActiveMap == FStdDrawTarget.get();
        // Starting at -1 on an inset map skips the loop, as the objects lie on the primary map.
        for (int i = onPrimary ? view->Callouts().Count() - 1 : -1; i >= 0; --i)
            if (view->Callouts().Items(i)->Popup(FActiveMap, x, y)) {
                Repaint(false);
                guard.Done = true;
                return;
            }
        for (int i = onPrimary ? view->FloatingObjects().Count() - 1 : -1; i >= 0; --i)
            if (view->FloatingObjects().Items(i)->Popup(FActiveMap, x, y)) {
                Repaint(false);
                guard.Done = true;
                return;
            }
        TMapContent* content = FActiveFrame ? FActiveFrame->Content() : nullptr;
        // In the preview, a frame that holds no map gets its menu at once. Over a map a right
        // click may also zoom, so RightButtonDown starts the handling there and the release tells
        // a click from a hold.
        if (PrintPreview() && FActiveFrame && !(content && (content->ClassName() == "TPrimaryMap" ||
                                                            content->ClassName() == "TInsetMap"))) {
            FMouseDownX = X;
            FMouseDownY = Y;
            RightButtonTimerTick(nullptr);
        } else {
            RightButtonDown(X, Y);
        }
    }
    guard.Done = true;
}

void TMapPanel::PaintBoxMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y) {
    if (Buttons == Qt::NoButton) {
        // A release outside the window is caught here.
        FMouseDown = FMiddleButtonDown = false;
        if (FPanDragging) {
            FPanDragging = false;
            FPanPicture = QImage();
            FDragXOffset = FDragYOffset = 0;
            FPaintBox->update();
        }
    }
    StartMouseTimer();
    if (!FProject || !ActiveView()) return;
    // The frame under a free mouse is the active one, so that the position shown and the hover
    // are of the map the mouse is over; a drag stays with the frame it began in.
    if (PrintPreview() && (!FActiveFrame || (Buttons == Qt::NoButton && !MarginDragging))) {
        UpdateActiveFrame(X, Y);
        if (FActiveFrame && FActiveFrame->HandleMouseMove(FStdDrawTarget.get(), LayoutShift(Shift, Buttons), X, Y))
            return;
    }
    // The keys are stored for the layout objects' handling and for working out the mode. The mode
    // used below is still the one from before this move.
    CtrlDown = Shift & Qt::ControlModifier;
    ShiftDown = Shift & Qt::ShiftModifier;
    AltDown = Shift & Qt::AltModifier;
    const TDPoint P = MouseMapPoint(X, Y);
    const M mode = FModifiedClickMode;
    TDrawTarget& t = *FActiveMap;
    // A middle-button pan goes past the editor. While a button is held the mode is not changed, so
    // a drag ends in the mode it began in.
    if (!FMiddleButtonDown && EditMouseMove(X, Y)) {
        if (!FMouseDown) UpdateModifiedClickMode();
        MouseAt(X, Y);
        return;
    }
    if (FMouseDown) {
        if (mode <= M::cmUntagIntersectRect || IsZoomMode(mode)) {
            t.SetZoomBoxType(TZoomBoxType::zbRectangle);
            t.SetZoomBoxStyle(IsIntersectMode(mode) ? TZoomBoxStyle::zbDot : TZoomBoxStyle::zbSolid);
            const TRect& b = t.ZoomBox();
            // Left and top stay at the press point, so the box is reversed in a drag to the left
            // or up; it is put in order where it is used.
            t.SetZoomBox(TRect{b.Left, b.Top, X - FMapRect.Left, Y - FMapRect.Top});
            if (OnMeasure && std::abs(t.ZoomBox().Right - t.ZoomBox().Left) > 2) OnMeasure(this, GetMeasureText());
        } else if (IsCircleMode(mode)) {
            t.SetZoomBoxType(TZoomBoxType::zbRadius);
            t.SetZoomBoxStyle(IsIntersectMode(mode) ? TZoomBoxStyle::zbDot : TZoomBoxStyle::zbSolid);
            const TRect& b = t.ZoomBox();
            // The centre is taken from the middle of the present box. At first that is the press
            // point, and each step builds the new box evenly around it.
            const TDPoint c = t.PixToMap(TPoint{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2});
            TCustomProjection* projection = FProject->Projection();
            if (projection) {
                const double r = projection->GetDistance(c.X, c.Y, P.X, P.Y, true);
                double lx = 0, ly = 0, tx = 0, ty = 0, rx = 0, ry = 0, bx = 0, by = 0;
                // Finds the points at distance r to the left, top, right and bottom and makes the
                // box from them. In plane coordinates, centre (100, 100) and r 50 give 50, 150,
                // 150 and 50. Going through the projection lets the shape follow its distances
                // instead of pixels.
                projection->GetCoordinate1(c.X, c.Y, r, M_PI, lx, ly, true);
                projection->GetCoordinate1(c.X, c.Y, r, M_PI / 2, tx, ty, true);
                projection->GetCoordinate1(c.X, c.Y, r, 0, rx, ry, true);
                projection->GetCoordinate1(c.X, c.Y, r, -M_PI / 2, bx, by, true);
                t.SetZoomBox(t.MapRectToPixRect(TDRect(lx, by, rx, ty)));
            }
            if (OnMeasure && t.ZoomBox().Right > 4) OnMeasure(this, GetMeasureText());
        } else if (mode == M::cmPan) {
            PanDragTo(X, Y);
        }
        FPaintBox->update();
    } else if (LayoutObjectMouseMove(X, Y) || FrameMouseMove(X, Y)) {
        return;
    } else if (MarginDragging) {
        MarginDragTo(X, Y);
    }
    if (FMouseDown || (IsCaptureMode(mode) && mode != M::cmCapturePoint)) {
        // The rubber band was drawn above; capturing keeps its own cursor.
    } else if (PrintPreview() && MarginLineAt(FPage->MarginRect, X, Y, 2) >= 0) {
        const int line = MarginLineAt(FPage->MarginRect, X, Y, 2);
        FPaintBox->setCursor(line == 0 || line == 2 ? Qt::SplitHCursor : Qt::SplitVCursor);
    } else if (!IsPolyLineMode(mode)) {
        // The hover timer is started again only once the mouse has moved away from the last hover
        // point, with no button down and no drawing under way.
        if ((mode == M::cmTag || mode == M::cmTag2 || mode == M::cmInfo) && !t.Drawing() && Buttons == Qt::NoButton &&
            HoverMovedAway(FHover, X, Y)) {
            StartHoverTimer();
            FHover = TPoint{X, Y};
        }
        UpdateModifiedClickMode();
    } else {
        TLinesCoordList& poly = t.SelectPoly();
        if (IsPolyLineMode(mode) && poly.PointCount() > 0) {
            t.SetZoomBoxStyle(mode == M::cmTagInsidePoly || mode == M::cmTagInsidePoly2 || mode == M::cmUntagInsidePoly
                                  ? TZoomBoxStyle::zbSolid
                                  : TZoomBoxStyle::zbDot);
            TDPoint q = P;
            TCustomProjection* projection = FProject->Projection();
            if (poly.PointCount() >= 2 && projection) {
                const TDPoint first = poly.GetPoint(0);
                // Shows the closing before the click: within snapping distance of the start, the
                // line already ends on the first point.
                if (projection->GetDistance(q.X, q.Y, first.X, first.Y, true) <= SnapDistance()) q = first;
            }
            // True marks the point that follows the mouse; AddSelectPolyPoint passes false for a
            // clicked one.
            t.AddSelectPolyPoint(q.X, q.Y, true);
            if (mode == M::cmMeasure && OnMeasure) OnMeasure(this, GetMeasureText());
            FPaintBox->update();
        }
        UpdateModifiedClickMode();
    }
    MouseAt(X, Y);
}

void TMapPanel::PaintBoxMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) {
    // Kept before the flags are cleared, because ReleaseLeft zooms only when the press was taken
    // by the map.
    const bool wasDown = FMouseDown;
    FMouseDown = FMiddleButtonDown = false;
    // Skips one release and resets itself. The pressed flags are already cleared by then, so no
    // drag is left open.
    if (IgnoreMouseUp) {
        IgnoreMouseUp = false;
        return;
    }
    CtrlDown = Shift & Qt::ControlModifier;
    ShiftDown = Shift & Qt::ShiftModifier;
    AltDown = Shift & Qt::AltModifier;
    if (!FProject || !ActiveView()) {
        // With the project or view gone, the drags are dropped without being carried out.
        FPanDragging = false;
        FPanPicture = QImage();
        FDragXOffset = FDragYOffset = 0;
        MarginDragging = false;
        return;
    }
    if (MarginDragging) {
        MarginDragging = false;
        UpdateModifiedClickMode();
        InvalidateMap(false);
        return;
    }
    if (LayoutObjectMouseUp(Button, X, Y)) return;
    if (Button == Qt::RightButton) {
        // The timer still running means a short click, which zooms. Once it has run out the button
        // was held, and the release is used for the menus.
        if (FRightButtonTimer && FRightButtonTimer->Enabled()) {
            FRightButtonTimer->SetEnabled(false);
            RightClick(X, Y);
        } else {
            const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
            FActiveMap->SetZoomBox(TRect{x, y, x, y});
            // A hold that showed no menu yet: the objects' own menus at the release.
            TMapView* view = ActiveView();
            // Starting as true on an inset map skips both loops; otherwise the first object that
            // shows a menu ends the search.
            bool shown = FActiveMap != FStdDrawTarget.get();
            for (int i = view->Callouts().Count() - 1; i >= 0 && !shown; --i)
                shown = view->Callouts().Items(i)->Popup(FActiveMap, x, y);
            for (int i = view->FloatingObjects().Count() - 1; i >= 0 && !shown; --i)
                shown = view->FloatingObjects().Items(i)->Popup(FActiveMap, x, y);
        }
    } else if (Button == Qt::MiddleButton) {
        EndPanDrag(X, Y);
        UpdateModifiedClickMode();
    } else if (Button == Qt::LeftButton) {
        // Editing may take the release; the click mode acts only when it does not.
        if (!EditMouseUp(Button, X, Y)) ReleaseLeft(X, Y, wasDown);
        FPaintBox->update();
    }
}

void TMapPanel::RightClick(int X, int Y) {
    const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
    const bool onlyCtrl = CtrlDown && !ShiftDown && !AltDown;
    // A right click zooms the opposite way to the left one: ReleaseLeft uses 2 in the zoom-out
    // mode and 0.75 otherwise. In the preview it zooms so only in the zoom modes, and elsewhere it
    // opens the menu.
    if (FModifiedClickMode == M::cmZoomOut) {
        ZoomPixelPoint(x, y, 0.75);
    } else if (!PrintPreview()) {
        ZoomPixelPoint(x, y, 2);
    } else if (FModifiedClickMode == M::cmZoomIn) {
        if (!onlyCtrl)
            ZoomPixelPoint(x, y, 2);
        else if (PreviewZoomDown(*FPage))
            InvalidateMap();
    } else {
        RightButtonTimerTick(nullptr);
    }
}

void TMapPanel::ReleaseLeft(int X, int Y, bool WasDown) {
    TDrawTarget& t = *FActiveMap;
    const M mode = FModifiedClickMode;
    const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
    const TDPoint R = t.PixToMap(TPoint{x, y});
    const TRect box = Normalized(t.ZoomBox());
    const int w = box.Right - box.Left, h = box.Bottom - box.Top;
    const auto emptyBox = [&t, x, y]() { t.SetZoomBox(TRect{x, y, x, y}); };
    if (IsZoomMode(mode)) {
        if (!WasDown) return;
        const bool onlyCtrl = CtrlDown && !ShiftDown && !AltDown;
        // Both sides need at least 6 pixels, so a drag of 40 by 5 counts as a click. The ordered
        // box is stored first because the drag may have run backwards.
        if (w >= 6 && h >= 6) {
            t.SetZoomBox(box);
            t.ZoomToBox();
        } else if (PrintPreview() && onlyCtrl) {
            // Ctrl-clicks step the preview sheet's enlargement instead of the map's scale.
            if (mode == M::cmZoomOut ? PreviewZoomDown(*FPage) : PreviewZoomUp(*FPage, X, Y)) InvalidateMap();
        } else {
            ZoomPixelPoint(x, y, mode == M::cmZoomOut ? 2 : 0.75);
        }
        // The box shrinks to the release point, so no old rectangle is left for the next drag or
        // measuring text.
        emptyBox();
    } else if (mode == M::cmPan) {
        EndPanDrag(X, Y);
    } else if (IsTagMode(mode) || IsUntagMode(mode)) {
        // An empty text clears the measurement shown during the drag.
        if (OnMeasure) OnMeasure(this, std::string());
        const bool untag = IsUntagMode(mode);
        const bool add = IsAddingMode(mode);
        // One side over 5 pixels is enough here, unlike zooming, so a flat drag of 40 by 3 still
        // tags by its box.
        if (w > 5 || h > 5) {
            const TDRect r = t.PixRectToMapRect(box);
            // The tagging calls take a centre with half sizes, or a centre with a radius. A box
            // from 10 to 30 across has its centre at 20 and a half width of 10.
            const TDPoint c{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
            const double hw = std::fabs(r.Right - r.Left) / 2, hh = std::fabs(r.Top - r.Bottom) / 2;
            TCustomProjection* projection = FProject->Projection();
            // The radius runs from the centre to the release point, in the projection's distance,
            // as it did while dragging. Without a projection it is 0.
            const double radius = projection ? projection->GetDistance(c.X, c.Y, R.X, R.Y, true) : 0;
            emptyBox();
            if (IsCircleMode(mode)) {
                // Un-tagging by the intersected circle takes the circle itself, as tagging does,
                // not its bounding square.
                if (untag)
                    mode == M::cmUntagIntersectRad ? t.UnTagAt(c, radius) : t.UnTagIn(c, radius);
                else
                    IsIntersectMode(mode) ? t.TagAt(c, radius, add) : t.TagIn(c, radius, add);
            } else if (untag) {
                mode == M::cmUntagIntersectRect ? t.UnTagAt(c, hw, hh) : t.UnTagIn(c, hw, hh);
            } else {
                IsIntersectMode(mode) ? t.TagAt(c, hw, hh, add) : t.TagIn(c, hw, hh, add);
            }
        } else if (mode == M::cmUntag) {
            t.UnTagAt(R, 0);
        } else if (mode == M::cmTag || mode == M::cmTag2 || mode == M::cmIndicate || mode == M::cmInfo) {
            // A click without a drag acts in the single-point modes only; a rectangle or circle
            // mode with such a small box changes no tags.
            t.TagAt(R, 0, mode == M::cmTag2);
            // Reported only when the click leaves exactly one tag in the plain tag mode. A
            // selection without an entity is reported with an empty key.
            if (mode == M::cmTag && OnTag && t.Tags().Count() == 1) {
                TSelection* s = t.Tags().GetItem(0)->Selection();
                if (s && s->Display()) {
                    TEntity* e = s->Entity();
                    OnTag(this, s->Display()->GetName(), e ? e->GetKey() : std::string());
                }
            }
        }
    }
}

void TMapPanel::PaintBoxDblClick() {
    // A double click ends the capture under way. In other cases it opens the document at the place
    // of the last press.
    if (!FEditing->Capturing() || !IsCaptureMode(FModifiedClickMode)) {
        OpenDocumentAt(FMouseDownX, FMouseDownY);
        return;
    }
    FEditing->EndCapture();
    FCapturedEntity = FEditing->EditEntity();
    FCaptureMouse = TPoint{-1, -1};
    if (OnUndoChange) OnUndoChange(this);
    FPaintBox->update();
}

bool TMapPanel::OpenDocumentAt(int X, int Y) {
    // Floating objects lie on the primary map only.
    if (!FProject || !ActiveView() || FActiveMap != FStdDrawTarget.get()) return false;
    const int x = X - FMapRect.Left, y = Y - FMapRect.Top;
    TFloatingObjectsList& floats = ActiveView()->FloatingObjects();
    for (int i = floats.Count() - 1; i >= 0; --i) {
        TFloatingObject* f = floats.Items(i);
        f->Preview = PrintPreview();
        const TRect r = f->GetPixelRect(FActiveMap);
        // The right and bottom edges lie outside: a rectangle from 10 to 20 covers pixels 10 to
        // 19.
        if (!f->IsVisible() || x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) continue;
        // The topmost object under the pointer takes the click, whatever it holds.
        auto* document = dynamic_cast<TInsetOLE*>(f->Content());
        // The cast is null for other contents, so the result is false and objects lying underneath
        // are not tried.
        return document && document->OpenDocument();
    }
    return false;
}

void TMapPanel::AddSelectPolyPoint(const TDPoint& P) {
    TDrawTarget& t = *FActiveMap;
    TLinesCoordList& poly = t.SelectPoly();
    TDPoint q = P;
    TCustomProjection* projection = FProject ? FProject->Projection() : nullptr;
    const int n = poly.PointCount();
    if (n >= 2 && projection) {
        const TDPoint first = poly.GetPoint(0);
        const double snap = SnapDistance();
        // True once some point lies farther than the snapping distance from the start. Without
        // this condition, the first few clicks close together would already close the polygon.
        bool spread = false;
        for (int i = 1; i < n && !spread; ++i) {
            const TDPoint p = poly.GetPoint(i);
            spread = projection->GetDistance(p.X, p.Y, first.X, first.Y, true) > snap;
        }
        // A click near the start closes the polygon.
        if (spread && projection->GetDistance(q.X, q.Y, first.X, first.Y, true) <= snap) q = first;
    }
    t.AddSelectPolyPoint(q.X, q.Y, false);
    const TDPoint first = poly.GetPoint(0);
    // A snapped point is an exact copy of the first, so the tiny tolerance is enough. Anything
    // else leaves the polygon open for further clicks.
    if (poly.PointCount() < 3 || std::fabs(q.X - first.X) > 1e-14 || std::fabs(q.Y - first.Y) > 1e-14) return;
    switch (FModifiedClickMode) {
        case M::cmTagInsidePoly2:
        case M::cmTagIntersectPoly2: t.TagInPoly(FModifiedClickMode == M::cmTagIntersectPoly2, true); break;
        case M::cmUntagInsidePoly:
        case M::cmUntagIntersectPoly: t.UntagInPoly(FModifiedClickMode == M::cmUntagIntersectPoly); break;
        // Closing a measured area tags nothing; like the other modes, it then clears the polygon
        // for the next one.
        case M::cmMeasure: break;
        default: t.TagInPoly(FModifiedClickMode == M::cmTagIntersectPoly, false); break;
    }
    t.ClearSelectPoly();
    FMouseDown = false;
}

void TMapPanel::MouseTimerTick(TObject*) {
    TMouseProbe probe;
    // A probe set from outside replaces the reading of the real mouse and keyboard.
    if (MouseProbe) {
        probe = MouseProbe();
    } else {
        probe.OverPaintBox = QApplication::widgetAt(QCursor::pos()) == FPaintBox;
        const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
        probe.Shift = keys & Qt::ShiftModifier;
        probe.Ctrl = keys & Qt::ControlModifier;
        probe.Alt = keys & Qt::AltModifier;
    }
    if (!probe.OverPaintBox) {
        // Stops itself once the mouse is off the map; the next move over the map starts it again
        // through StartMouseTimer.
        FMouseTimer->SetEnabled(false);
        return;
    }
    ShiftDown = probe.Shift;
    CtrlDown = probe.Ctrl;
    AltDown = probe.Alt;
    const Qt::CursorShape shape = FPaintBox->cursor().shape();
    // The drag and split cursors were chosen by the last move for what lies under the mouse, and a
    // tick must not replace them.
    if (FCursorId != 142 && shape != Qt::SplitHCursor && shape != Qt::SplitVCursor) UpdateModifiedClickMode();
}

std::string TMapPanel::GetMeasureText() {
    TCustomProjection* projection = FProject ? FProject->Projection() : nullptr;
    if (!projection) return {};
    TDrawTarget& t = *FActiveMap;
    const M mode = FModifiedClickMode;
    const TUnit* unit = projection->Units();
    const TMeasureUnit measureUnit{unit ? unit->Abbrev : std::string(), projection->XUnitFactor(),
                                   FProject->Decimals()};
    const TRect box = Normalized(t.ZoomBox());
    // A smaller box gives no rectangle text, so a plain click shows no size.
    const bool boxShown = box.Right - box.Left >= 3 && box.Bottom - box.Top >= 3;
    if ((mode == M::cmTagInsideRect || mode == M::cmTagInsideRect2 || mode == M::cmTagIntersectRect ||
         mode == M::cmTagIntersectRect2 || IsZoomMode(mode)) &&
        boxShown) {
        const TDRect r = t.PixRectToMapRect(box);
        const double midY = (r.Top + r.Bottom) / 2, midX = (r.Left + r.Right) / 2;
        // Width and height are measured along the middle lines of the box, because on some
        // projections opposite edges have different lengths.
        const double w = projection->GetDistance(r.Left, midY, r.Right, midY, true);
        const double h = projection->GetDistance(midX, std::min(r.Top, r.Bottom), midX, std::max(r.Top, r.Bottom), true);
        return MeasureRectText(w, h, measureUnit);
    }
    if (mode == M::cmTagInsideRad || mode == M::cmTagInsideRad2 || mode == M::cmTagIntersectRad ||
        mode == M::cmTagIntersectRad2) {
        const TDRect r = t.PixRectToMapRect(box);
        const double d = projection->GetDistance((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, r.Right,
                                                 std::max(r.Top, r.Bottom), true);
        return MeasureRadiusText(d, measureUnit);
    }
    // A line or area being captured is measured as the measuring line is.
    TLinesCoordList* captured = nullptr;
    // The cast is null for an entity that is not made of lines; in that case only the measuring
    // mode goes on to a text.
    if (IsCaptureMode(mode) && FEditing->EditEntity())
        captured = dynamic_cast<TLinesCoordList*>(FEditing->EditEntity()->PointList());
    if (mode != M::cmMeasure && !captured) return {};
    TLinesCoordList& poly = captured ? *captured : t.SelectPoly();
    const int n = poly.PointCount();
    double length = 0;
    // Adds up the segments: in plane coordinates (0, 0), (3, 4) and (3, 10) give 5 + 6 = 11. A
    // single point gives 0 and no direction.
    for (int i = 1; i < n; ++i) {
        const TDPoint a = poly.GetPoint(i - 1), b = poly.GetPoint(i);
        length += projection->GetDistance(a.X, a.Y, b.X, b.Y, true);
    }
    std::string text = unit ? unit->ToString(length, 6) : FormatDecimals(2, length);
    if (n < 2) return text;
    const TDPoint first = poly.GetPoint(0), last = poly.GetPoint(n - 1);
    // A line that ends where it began also gets its area; an open one gets the direction and
    // bearing of its last segment instead.
    if (n > 2 && std::fabs(last.X - first.X) <= 1e-12 && std::fabs(last.Y - first.Y) <= 1e-12) {
        TAreaCoordList area(projection, FProject->Accuracy());
        for (int i = 0; i < n; ++i) {
            const TDPoint p = poly.GetPoint(i);
            area.PutXY(p.X, p.Y, 0);
        }
        // The ring has to be ended before its area is taken. The direction in which it was drawn
        // decides the sign, which the absolute value removes.
        area.EndPart();
        const double a = std::fabs(area.CalcArea());
        return text + "; " + (unit ? unit->ToString2(a, 6) : FormatDecimals(2, a));
    }
    const TDPoint before = poly.GetPoint(n - 2);
    const double dir = projection->GetDirection(before.X, before.Y, last.X, last.Y, true);
    return text + "; " + projection->GetDisplayDirection(dir) + " (" + projection->GetBearing(dir) + ")";
}

void TMapPanel::UpdateCursor() {
    // The number is kept beside the cursor itself, and setting it here also takes back a 142 left
    // by a drag hint.
    FCursorId = ClickModeCursor(FModifiedClickMode, FPopupInfo);
    FPaintBox->setCursor(MapCursor(FCursorId));
}

void TMapPanel::DrawRubberBands(QPainter& Painter) {
    const TDrawTarget& t = *FActiveMap;
    const auto pen = [](TZoomBoxStyle Style) {
        QPen p(Qt::black, 1, Style == TZoomBoxStyle::zbDot ? Qt::DotLine : Qt::SolidLine);
        // Keeps the line one pixel wide whatever scale the painter has.
        p.setCosmetic(true);
        return p;
    };
    Painter.save();
    Painter.setBrush(Qt::NoBrush);
    // Inverted, so that the band shows on any map colour.
    Painter.setCompositionMode(QPainter::RasterOp_NotDestination);
    Painter.setPen(pen(t.ZoomBoxStyle()));
    const TRect b = Normalized(t.ZoomBox());
    // The box is drawn only while the button is down and it has some extent in both directions.
    // The select polygon below is drawn in any case, as its points are laid between presses.
    if (FMouseDown && b.Right - b.Left >= 1 && b.Bottom - b.Top >= 1) {
        const QRect r(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top);
        if (t.ZoomBoxType() == TZoomBoxType::zbRadius)
            Painter.drawEllipse(r);
        else
            Painter.drawRect(r);
    }
    TLinesCoordList& poly = FActiveMap->SelectPoly();
    if (poly.PointCount() > 1) {
        QPolygon line;
        for (int i = 0; i < poly.PointCount(); ++i) {
            // The points are stored in map coordinates and converted at each paint, so the line
            // stays in place when the map is moved or zoomed.
            const TPoint p = t.MapToPix(poly.GetPoint(i));
            line << QPoint(p.X, p.Y);
        }
        Painter.drawPolyline(line);
    }
    // Takes back the inverting mode, which would otherwise affect whatever is painted next.
    Painter.restore();
}

}  // namespace tarvik
