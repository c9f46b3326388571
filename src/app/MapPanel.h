// The map control of a map window: the map of one project's active view, with the view tabs
// above it, the scroll bars and the zoom bar around it, and the mouse wheel and keys that zoom
// and pan it.
//
// The map layer is drawn into an off-screen image only when the map was invalidated, and never
// inside a paint: a paint shows the last complete image at once, shifted and scaled to the
// visible rectangle as it is now, and the draw of the new one runs right after it, taking the
// messages in between so that the next wheel step or key stops it and starts it again. So a pan
// or zoom shows at once and requests never queue up behind a running draw.
#pragma once

#include "app/ClickModes.h"
#include "app/MapEditing.h"
#include "app/MapGPS.h"
#include "app/MapNavigation.h"
#include "app/MapRedraw.h"
#include "core/MapObjects.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QPainter;
class QScrollBar;
class QTabBar;

namespace tarvik {

class IEventTimer;
class TDisplay;
class TDrawTarget;
class TEntity;
class TGeoFeature;
class TMapView;
class TPage;
class TPrintFrame;
class TProject;
class TTarvikSQLite;
class TSelection;
class TTag;
class TPromptForm;
class TBitmap;
class TCanvas;
class TJPEGImage;
class TMetafile;
class TSWFStream;
class TBitmapSettings;
class TJpegSettings;

// A press on the map with the host's own meaning (map units).
using TMapClickEvent = TMethod<void(TObject* Sender, double X, double Y)>;
// A click that tagged exactly one entity: its display's name and its key.
using TMapTagEvent = TMethod<void(TObject* Sender, const std::string& Display, const std::string& Key)>;
// The measuring text while a rubber band or measuring line grows (empty when it ends).
using TMapMeasureEvent = TMethod<void(TObject* Sender, const std::string& Text)>;
// The map point under a mouse that came to rest (map units).
using THoverEvent = TMethod<void(TObject* Sender, double X, double Y)>;
using TStringEvent = TMethod<void(TObject* Sender, const std::string& Text)>;

// The keys and the mouse as the mouse timer reads them: whether the mouse is over the paint box
// and which modifier keys are held.
struct TMouseProbe {
    bool OverPaintBox = false;
    bool Shift = false, Ctrl = false, Alt = false;
};

// Its events name the panel as sender.
class TMapPanel : public QWidget, public TObject, private IMapRedrawHost, private IMapEditHost {
public:
    explicit TMapPanel(QWidget* Parent = nullptr);
    ~TMapPanel() override;
    std::string ClassName() const override { return "TMapPanel"; }

    // ---- project and view ----
    TProject* Project() const { return FProject; }
    // Holds one reference on the project while bound; nullptr unbinds.
    void SetProject(TProject* Value);
    std::string Location() const;
    // Binds to the open project of that location, opening it when the list has none; an empty
    // (or blank) location unbinds.
    void SetLocation(const std::string& Value);
    TMapView* ActiveView() const;
    void SetActiveView(TMapView* Value);
    std::string ActiveViewName() const;
    void SetActiveViewName(const std::string& Value);
    // The target mouse input and the zooms act on, the main map, and the panel's own one.
    TDrawTarget* DrawTarget() const { return FActiveMap; }
    TDrawTarget* PrimaryMap() const { return FPrimaryMap; }
    TDrawTarget* StdDrawTarget() const { return FStdDrawTarget.get(); }
    TPage* Page() const { return FPage.get(); }

    // ---- click mode ----
    TClickMode ClickMode() const { return FClickMode; }
    // Capture and editing modes need the user's right; without it (after a log-on offer) the
    // refusal is shown and the mode stays.
    void SetClickMode(TClickMode Value);
    TClickMode ModifiedClickMode() const { return FModifiedClickMode; }
    void UpdateModifiedClickMode();
    bool PopupInfo() const { return FPopupInfo; }
    void SetPopupInfo(bool Value);
    // The modifier keys and middle button as last seen.
    bool ShiftDown = false, CtrlDown = false, AltDown = false;

    // ---- painting ----
    void Repaint(bool Delayed);
    void Invalidate();
    void InvalidateMap(bool Delayed = false);
    void InvalidateMapPastDelay(uint32_t PastDelay) { FRedraw.InvalidateMapPastDelay(PastDelay); }
    bool RedrawEnabled() const { return FRedraw.RedrawEnabled(); }
    void SetRedrawEnabled(bool Value) { FRedraw.SetRedrawEnabled(Value); }
    bool RedrawNeeded() const { return FRedraw.RedrawNeeded(); }
    bool RedrawOnResize() const { return FRedraw.RedrawOnResize(); }
    void SetRedrawOnResize(bool Value) { FRedraw.SetRedrawOnResize(Value); }
    bool RealignOnResize = true;
    bool DrawTags = true;
    bool Drawing() const;
    // A draw of the map, of the selection or of a picture is running. Each yields to pending
    // events, so the panel must outlive any event handled meanwhile: its window waits.
    bool DrawingAnything() const { return Drawing() || FDrawingSelection || OutputRunning(); }
    void StopDrawing();
    // The map on the screen is final: no draw runs, is asked for or waits for its timer, and the
    // last full draw is of the position shown and has been painted. A panel with nothing to draw
    // (hidden, no project, redraw off) is finished too.
    bool DrawFinished() const;
    // Full draws finished since creation (each fires OnAfterPaint with its first paint).
    int DrawCount() const { return FDrawCount; }
    // The last complete map layer.
    const QImage& MapImage() const { return FMapImage; }
    TMapRedraw& RedrawState() { return FRedraw; }

    // ---- navigation: the zooms and pans act on the active target, the conversions on the
    // standard one, pixels relative to the map area ----
    double Scale() const;
    // Ignored without a project.
    void SetScale(double Value);
    void ZoomAll();
    void ZoomPixelPoint(int32_t X, int32_t Y, double P);
    void ZoomCoordPoint(double X, double Y, double P);
    void ZoomPixelPointScale(int32_t X, int32_t Y, double Scale, bool Center);
    void ZoomCoordPointScale(double X, double Y, double Scale, bool Center);
    void ZoomPixelRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1);
    void ZoomCoordRect(double X0, double Y0, double X1, double Y1);
    void ZoomPrevious();
    void PanVertical(double P);
    void PanHorizontal(double P);
    void PanVerticalPos(double P);
    void PanHorizontalPos(double P);
    void PanTopMost();
    void PanBottomMost();
    void PanLeftMost();
    void PanRightMost();
    void PanPixelPoint(int32_t X, int32_t Y);
    void PanPixelOffset(int32_t X, int32_t Y);
    void PanCoordPoint(double X, double Y);
    void PanCoordOffset(double X, double Y);
    TDPoint PixToMap(const TPoint& P) const;
    TPoint MapToPix(const TDPoint& P) const;
    TDRect PixRectToMapRect(const TRect& R) const;
    TRect MapRectToPixRect(const TDRect& R) const;
    void PositionChanged();

    // ---- input handlers (the paint box and the zoom bar hand their events here) ----
    void MapKeyDown(TMapKey Key);
    void MapKeyPress(char Key);
    // WheelDelta in eighths of a degree (120 a notch); X, Y in paint-box pixels.
    void MapMouseWheel(int WheelDelta, int X, int Y);
    void ZoomBarMouseWheel(int WheelDelta);
    void ZoomBarMouseDown(int Y);
    void ZoomBarMouseMove(int Y, bool LeftButton);
    // A pan drag: the picture follows the mouse and the map moves on release.
    void BeginPanDrag(int X, int Y);
    void PanDragTo(int X, int Y);
    void EndPanDrag(int X, int Y);
    int WheelCount() const { return FWheelCount; }

    // ---- mouse on the paint box (MapMouse.cpp). X, Y in paint-box pixels ----
    void PaintBoxMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void PaintBoxMouseMove(Qt::MouseButtons Buttons, Qt::KeyboardModifiers Shift, int X, int Y);
    void PaintBoxMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // Ends a capture; elsewhere a double click on a document inset opens its linked file with
    // the desktop's opener.
    void PaintBoxDblClick();
    // The document inset at paint-box pixel (X, Y) opens its linked file; false when none did.
    bool OpenDocumentAt(int X, int Y);
    // Every 100 ms while the mouse is over the map: the modifier keys as they are now, so that
    // pressing or letting go of Ctrl, Shift or Alt changes cursor and hint without a move.
    void MouseTimerTick(TObject* Sender);
    // The keyboard and mouse state the mouse timer reads (the real one unless a test sets it).
    std::function<TMouseProbe()> MouseProbe;
    // A vertex of the select polygon; a click near the first vertex closes the polygon and
    // tags (or un-tags) by it.
    void AddSelectPolyPoint(const TDPoint& P);
    // ---- plug-in modules (MapPanelModules.cpp) ----
    // The automation map object plug-ins receive for this panel (the window's); without one
    // they receive none.
    std::function<void*()> AutomationMapSource;
    // Activates the project's plug-in module of that name over this panel; false without one.
    bool ActivateModule(const std::string& Module);
    // Every project module with a notify entry learns that the selection or a stored feature
    // changed (not while the panel is going away or has no project).
    void NotifyModules();
    // Ends the select polygon of a polygon mode back at its first point (double click, Enter):
    // false when there is none of at least three corners.
    bool ClosePolygon();
    // A corner of the select polygon, measuring line or screen line snaps to the features.
    void SnapPolyPoint(TDPoint& P);
    // The map distance of SnapSensitivity pixels at the middle of the map.
    double SnapDistance() const { return FEditing->SnapDistance(); }
    int SnapSensitivity() const { return FEditing->SnapSensitivity; }
    void SetSnapSensitivity(int Value) { FEditing->SnapSensitivity = Value; }

    // ---- capturing and editing entities (MapEditing.h; the mouse in MapCapture.cpp) ----
    TMapEditing& Editing() { return *FEditing; }
    TEntity* EditEntity() const { return FEditing->EditEntity(); }
    void SetEditEntity(TEntity* Value) { FEditing->SetEditEntity(Value); }
    TEntity* OriginEntity() const { return FEditing->OriginEntity(); }
    void SetOriginEntity(TEntity* Value) { FEditing->SetOriginEntity(Value); }
    bool Capturing() const { return FEditing->Capturing(); }
    void StartCapture() { FEditing->StartCapture(); }
    void CancelCapture() { FEditing->CancelCapture(); }
    void EndCapture() { FEditing->EndCapture(); }
    TUndoEvents& UndoEvents() { return FEditing->UndoEvents(); }
    // "Undo <action>" of the capture bar and the popup menu.
    void UndoClick();
    // The class new features of the capture modes go to: asked for at the first capture click
    // while none is chosen (editable classes of the view only).
    TGeoFeature* CaptureFeature() const { return FCaptureFeature; }
    void SetCaptureFeature(TGeoFeature* Value) { FCaptureFeature = Value; }
    // A new entity of the capture class of the kind the capture mode makes; null without a class.
    TEntity* NewCaptureEntity();
    // The right-click menu of the edit node ("Delete vertex").
    QMenu* NodeMenu() const { return FNodeMenu; }
    TNotifyEvent OnUndoChange;
    // The size of the box or circle being dragged, or the measuring line's length with its
    // area once closed or the last segment's direction.
    std::string GetMeasureText();
    bool MouseDown() const { return FMouseDown; }
    bool MiddleButtonDown() const { return FMiddleButtonDown; }
    bool IgnoreMouseUp = false;
    // Sets the paint box's cursor for the modified click mode.
    void UpdateCursor();

    // ---- prompt strip (MapPrompt.cpp) ----
    // A non-empty prompt shows the strip (the same text again keeps the strip, its callbacks and
    // its timer); TimedCallback is called every 100 ms while it shows, CancelCallback when the
    // user closes it. An empty prompt removes it.
    void SetPrompt(const std::string& Prompt, TNotifyEvent TimedCallback, TNotifyEvent CancelCallback);
    const std::string& Prompt() const { return FPrompt; }
    void SetPrompt(const std::string& Prompt) { SetPrompt(Prompt, TNotifyEvent(), TNotifyEvent()); }
    TPromptForm* PromptForm() const { return FPromptForm; }
    void PromptTimerTick(TObject* Sender);
    void PromptFormDestroy();
    // Puts the prompt strip back over the middle of the panel's top edge (after a resize).
    void PlacePromptStrip();
    // Asks the user to drag a selection rectangle; the prompt stays until it is cancelled.
    void SelectEntities();
    void UpdateSelectPrompt(TObject* Sender);
    void CancelSelectPrompt(TObject* Sender);
    bool IndicateSelection() const { return FIndicateSelection; }
    bool IndicateIntersect = false;

    // ---- navigation to tags, selections, entities and features ----
    void ZoomTags();
    bool ZoomToSelection();
    bool ZoomEntityScale(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double Scale);
    bool ZoomEntityIdScale(TDisplay* Display, int32_t Id, bool Tag, bool RemoveTags, double Scale);
    void ZoomToFeature(const std::string& FeatureName);
    // Selects (and with Tag tags) the feature of that id, found through the project database's
    // features table, and zooms to the selection; false when nothing was found.
    bool LocateFeature(int64_t FeatureId, int32_t ProjectId, bool Clear, bool Tag, double Scale);
    // ---- finding features and navigation dialogs (MapLocate.cpp) ----
    // Locate by key / by label over the project's views, the active view preselected.
    void FindDlg();
    void FindLabelDlg();
    // The saved locations of the active view; the chosen one restores its kind of position.
    void ZoomSavedDlg();
    // A new saved location at the standard target's position.
    void SaveZoomDlg();
    // A scale and a centre (the visible rectangle's centre when Current, else Pos).
    void ZoomToScaleDlg(const TDPoint& Pos, bool Current);
    void ZoomToScaleDlg() { ZoomToScaleDlg(TDPoint{0, 0}, true); }
    // The pinch gesture with ScaleFactor, the fingers' distance now over their distance at its
    // beginning: at its end the scale is divided by the factor.
    void MapGesture(bool Begin, bool End, double ScaleFactor);

    // ---- popup menu: right-click and hold on the map ----
    bool RightClickPopup = true;
    QMenu* PopupMenu() const { return FPopupMenu; }
    // A press of the right button: the menu shows when it is held for 250 ms.
    void RightButtonDown(int X, int Y);
    void RightButtonUp();
    void RightButtonTimerTick(TObject* Sender);
    // The zoom, pan and selection items, by caption, at the pixel of the right press.
    void PopupMenuClick(const std::string& Caption);
    // The screen's pixel size changed (the user's dot pitch): the map is drawn again for it.
    void PixelSizeChanged();

    // ---- view tabs, scroll bars, zoom bar ----
    bool TabsVisible() const { return FTabsVisible; }
    void SetTabsVisible(bool Value);
    void UpdateViewTabs(TObject* Sender = nullptr);
    void TabControlChange(int Index);
    // The view-tab menu's "Properties...": the clicked view's dialog, then the map is drawn again
    // whatever the answer.
    void ViewPropertiesClick();
    void ScrollBarEvent(bool Vertical, TScrollCode Code, int Position);
    void ScrollTimerTick(TObject* Sender);
    void UpdateScrollBars();
    const TScrollBurst& ScrollBurst() const { return FScrollBurst; }

    // ---- annotations: drawn over the map layer on every paint, never redrawing the map ----
    // Clears the tags and selections of the main map and repaints at once.
    void ClearTags();
    // The next full draw places the labels afresh: the displays of the active view (all levels)
    // drop their label texts kept in memory and the key hashes of their label tables.
    void InvalidateLabels();
    // Paints that drew the annotations since creation.
    int AnnotationPaints() const { return FAnnotationPaints; }

    // ---- print preview: the page with its margins, the map inside the margin rectangle ----
    bool PrintPreview() const;
    void SetPrintPreview(bool Value);
    // The rectangle of the active target's map inside the paint box, which mouse positions are
    // made relative to: the whole box, or in print preview the primary map's area on the sheet
    // (the margin rectangle without a frame set), or an inset map's area while its frame is the
    // active one.
    TRect MapRect() const { return FMapRect; }
    // The primary map's area in the paint box, whichever target is active.
    TRect PrimaryMapRect() const { return FStdMapRect; }

    // The views of the tabs in tab order; the first is the parent view on a child level.
    const std::vector<TMapView*>& TabViews() const { return FTabViews; }
    TMapView* TabClickView() const { return FTabClickView; }
    // The image of a tab in the order of the tabs that have one (the parent tab always has one,
    // a view tab when its view has a picture); -1 for a tab without.
    int TabImageIndex(int Index) const;
    // The tab of the active view; -1 when the active view has child views (the tab bar itself
    // always shows one tab as current).
    int SelectedViewTab() const { return FSelectedViewTab; }
    // Set for a click that must not descend into or climb out of a view level.
    bool TabDontCascade = false;

    // The coordinate system the status bar shows.
    std::string CoordinateSysStr() const;
    // The map coordinates of the mouse over the map, and the same in the project's coordinate
    // display format: as two numbers (0 without a project) and as text (empty without a project
    // or when the conversion fails).
    void MouseAt(int X, int Y);
    double Coordinate1() const;
    double Coordinate2() const;
    std::string CoordinateStr() const;

    QWidget* PaintBox() const { return FPaintBox; }
    QWidget* BackPanel() const { return FBackPanel; }
    QTabBar* TabControl() const { return FTabControl; }
    QScrollBar* VScrollBar() const { return FVScrollBar; }
    QScrollBar* HScrollBar() const { return FHScrollBar; }
    QWidget* ZoomBar() const { return FZoomBar; }
    QWidget* SpeedPanel() const { return FSpeedPanel; }
    // The paint box's hint: "|" and the modified mode's hint (shown in the status bar).
    std::string Hint() const { return FHint; }
    int CursorId() const { return FCursorId; }

    // ---- the map elsewhere than on the screen (MapOutput.cpp): each renders through a
    // temporary draw target, so the window's own keep their state. What is returned belongs to
    // the caller; nothing comes back without a project and an active view, nor when the user
    // stopped the drawing ----
    // The active view on the current printer, titled DocTitle or else the project's location.
    void Print(const std::string& DocTitle);
    void PrintTo(TCanvas& Canvas, const TRect& Rect, bool Fit);
    // A 24-bit picture of PiWidth x PiHeight standing for MmWidth x MmHeight of paper at the
    // window's centre and scale (0 pixels: the window's size; 0 mm: the screen's pixel size).
    std::unique_ptr<TBitmap> GetBitmap(int32_t PiWidth, int32_t PiHeight, double MmWidth, double MmHeight);
    // Asks the size in the bitmap settings dialog first; null on Cancel.
    std::unique_ptr<TBitmap> GetBitmapDlg();
    // The active view as a vector picture fitted to Width x Height (0: the window's size).
    std::unique_ptr<TMetafile> GetMetafile(int32_t Width, int32_t Height, int32_t RefDevice);
    std::unique_ptr<TJPEGImage> GetJpeg(int32_t PiWidth, int32_t PiHeight, double MmWidth, double MmHeight,
                                        int32_t Quality, bool Progressive);
    std::unique_ptr<TJPEGImage> GetJpegDlg();
    // Writes the JPEG (and with the dialog's box its ".jgw" world file); false, with nothing
    // written, on Cancel or when no picture could be made.
    bool SaveJpegDlg(const std::string& FileName);
    // Detail does not change the movie.
    std::unique_ptr<TSWFStream> GetSWF(int32_t Width, int32_t Height, int32_t Detail);
    std::unique_ptr<TBitmap> GetLegendBmp(int32_t PtSize, int32_t MaxWidth, int32_t MaxHeight);
    // Pictures have no palette here: always 0.
    uintptr_t Palette() const { return 0; }
    void ProcessCancel(TObject* Sender);
    // The temporary draw target of the output running now, or null.
    TDrawTarget* SpDrawTarget() const { return FSpDrawTarget; }
    // A picture is being made (bitmap, JPEG, metafile, movie). One runs at a time: a request
    // made meanwhile gives nothing and leaves the running one alone.
    bool OutputRunning() const { return FSpDrawTarget != nullptr; }
    // The user stopped the last output (it gave nothing).
    bool LastOutputStopped() const { return FSpStopped; }
    // The map rectangle the last bitmap of GetBitmap shows (its world-file extent).
    const TDRect& LastOutputRect() const { return FLastOutputRect; }
    // Asks the bitmap and JPEG settings (installed by scripted sessions and tests in place of
    // the dialogs); false is Cancel.
    using TAskBitmapSettings = std::function<bool(TBitmapSettings&)>;
    using TAskJpegSettings = std::function<bool(TJpegSettings&)>;
    static void SetAskBitmapSettings(TAskBitmapSettings Ask);
    static void SetAskJpegSettings(TAskJpegSettings Ask);
    static bool AskBitmapSettings(TBitmapSettings& Settings);
    static bool AskJpegSettings(TJpegSettings& Settings);

    // ---- following the GPS receiver (MapGPS.cpp) ----
    // The panel's GPS state and properties, bound to its project and standard target.
    TMapGPS& GPS();
    void TrackGPS(bool FirstFix);
    // The position symbol over the map, after the map and its annotations.
    void DrawGPSSymbol(QPainter& Painter);

    // ---- events ----
    TNotifyEvent OnScaleChange;
    TNotifyEvent OnViewChange;
    TNotifyEvent OnMapChange;
    TNotifyEvent OnUserChange;
    TNotifyEvent OnAfterPaint;
    TNotifyEvent OnClickModeChange;
    TNotifyEvent OnSelectionChange;
    TNotifyEvent OnPositionChange;
    // Forwarded from the bound project: the display list, one display (with the one changed
    // before it) and the tables about to change.
    TNotifyEvent OnDisplaysChange;
    TMethod<void(TObject* Sender, TObject* Display, TObject* Previous)> OnDisplayChange;
    TNotifyEvent OnTablesChanging;
    TMapClickEvent OnClick;
    TMapTagEvent OnTag;
    TMapMeasureEvent OnMeasure;

    // ---- layout objects, print frames and the sheet in print preview (MapMouse.cpp,
    // MapPanelMenus.cpp) ----
    // The print frame under the mouse in print preview; the panel holds a reference on it. An
    // inset map's frame makes its map the target the mouse and the zooms act on.
    TPrintFrame* ActiveFrame() const { return FActiveFrame; }
    void SetActiveFrame(TPrintFrame* Value);
    void UpdateActiveFrame(int X, int Y);
    // The primary target's sizing frames of floating objects and call-outs; a change repaints.
    bool DrawSizingFrames() const;
    void SetDrawSizingFrames(bool Value);
    // The page margins in millimetres; setting one updates the page and draws the map again.
    double LeftMargin() const;
    double TopMargin() const;
    double RightMargin() const;
    double BottomMargin() const;
    void SetLeftMargin(double Value);
    void SetTopMargin(double Value);
    void SetRightMargin(double Value);
    void SetBottomMargin(double Value);
    // A page margin is being dragged (0 left, 1 top, 2 right, 3 bottom).
    bool MarginDragging = false;
    int DragMargin = 0;
    // The last tag and selection of the active target, null when there are none.
    TTag* LastTag() const;
    TSelection* LastSelection() const;

    // ---- popup menu handlers (MapPanelMenus.cpp) ----
    // Checks the frame items and fills "To same location in" before the menu shows.
    void PopupMenuPopup();
    // The open project of that location is shown at this map's centre and scale.
    void ZoomToSameClick(const std::string& Location);
    // "Floating objects" and "Call-outs" items and their "New" items, by caption.
    void FloatMenuClick(const std::string& Caption);
    void CalloutMenuClick(const std::string& Caption);
    // "1x" to "4x" (Index 0 to 3) about the press.
    void PreviewZoomClick(int Index);
    QMenu* FloatMenu() const { return FFloatMenu; }
    QMenu* CalloutMenu() const { return FCalloutMenu; }
    QMenu* PreviewZoomMenu() const { return FPreviewZoomMenu; }
    QMenu* ZoomToSameMenu() const { return FZoomToSameMenu; }
    // The view-tab menu, acting on the tab last right-clicked.
    QMenu* TabMenu() const { return FTabMenu; }
    void TabControlMouseDown(Qt::MouseButton Button, int X, int Y);
    void NewViewBeforeClick();
    void NewViewAfterClick();
    void NewViewInsideClick();
    void DeleteViewClick();
    void RenameViewClick();
    void DuplicateViewClick();
    // The floating legend and displays windows of the primary map: each call makes a new one,
    // owned by the panel, shown without waiting.
    QWidget* LegendDlg();
    QWidget* DisplaysDlg();

    // ---- hover: the entity under a mouse that rests over the map (MapHover.cpp) ----
    void StartHoverTimer();
    void StopHoverTimer();
    // The other timers of the panel, each made on its first start (the resize and repaint
    // timers are the redraw state's).
    void StartMouseTimer();
    void StopMouseTimer();
    void StartPromptTimer();
    void StopPromptTimer();
    void StartRightButtonTimer();
    void StopRightButtonTimer();
    // "To saved..." and "Save position..." of the popup menu's "Zoom".
    void ZoomSavedMenuClick() { ZoomSavedDlg(); }
    void SaveZoomMenuClick() { SaveZoomDlg(); }
    void HoverTimerTick(TObject* Sender);
    // The tag the hover shows, null when none.
    TTag* HoverTag() const { return FHoverTag.Get(); }
    // Where the mouse rests as the pointer probe sees it (a test sets it; the real cursor
    // otherwise), in paint-box pixels; false when the pointer is not over the paint box.
    std::function<bool(int& X, int& Y)> HoverProbe;
    // Shows the trajectory photograph of FeatureId in the panorama viewer, turned to look from
    // P0 towards P1; false when nothing was shown.
    bool ShowPanorama(TDisplay* Display, const TDPoint& P0, const TDPoint& P1, int64_t FeatureId);
    THoverEvent OnHover;
    // Published for hosts; the panel itself never fires it.
    TMapClickEvent OnAnnotateClick;
    // Fires with an empty text when the project changes.
    TStringEvent OnUndeleteChange;

    // ---- scroll bars over a zoomed preview sheet ----
    // The vertical bar's (1) or the horizontal bar's (0) events came last.
    int LastScrollDir() const { return FScrollBurst.LastScrollVertical() ? 1 : 0; }
    void ApplyScroll();
    void ApplyVScroll(TScrollCode Code, int Position);
    void ApplyHScroll(TScrollCode Code, int Position);
    int TabControlGetImageIndex(int Index) const { return TabImageIndex(Index); }
    bool ScaleChanging() const { return FScaleChanging; }
    // The target whose callouts the plain paint draws, and the second page of that paint.
    TDrawTarget* SubDrawTarget() const { return FSubDrawTarget; }
    TPage* SubPage() const { return FSubPage.get(); }

    // Called by the paint box.
    void PaintBoxPaint(QPainter& Painter);
    void BackPanelResize();
    void ZoomBarPaint(QPainter& Painter);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    // IMapRedrawHost
    int PaintBoxWidth() const override;
    int PaintBoxHeight() const override;
    bool PaintBoxShown() const override;
    void InvalidatePaintBox() override;
    bool ProjectOpen() const override;
    bool TargetInvalidated() const override;
    void InvalidateTarget() override;

    bool CanPaintMap() const;
    void RunDraw();
    void ScheduleDraw();
    void DrawTargetProgress(TObject* Sender);
    void DrawTargetScaleChange(TObject* Sender);
    void DrawTargetDoRepaint(TObject* Sender);
    void DrawTargetDoRedraw(TObject* Sender);
    void DrawTargetSelectionChange(TObject* Sender);
    void ActiveViewChange(TObject* Sender);
    void ProjectMapChange(TObject* Sender);
    void ProjectUserChange(TObject* Sender);
    void ProjectDisplaysChange(TObject* Sender);
    void ProjectDisplayChange(TObject* Sender, TObject* Display, TObject* Previous);
    void ProjectTablesChanging(TObject* Sender);
    void HookProject(TProject* Project, bool Hook);
    void SizeTargetToPaintBox();
    void DrawAnnotations(QPainter& Painter);
    // The picture to show: the map with the selections, and over them the view's callouts and
    // the tags when the picture shows the present position (made again after a repaint request
    // or a change of the picture under it).
    const QImage& TaggedImage();
    // The last map picture with the selections drawn over it, in batches that take messages;
    // a change of the selections during the walk stops it and draws them again.
    void DrawSelectionImage();
    void SelectActiveViewTab();
    void UpdateTabImages();
    // The page for the preview of the current printer's sheet, the map in the margin rectangle
    // or in the frame set's primary-map frame.
    void LayoutPreview();
    // Desk, sheet, printable area and margins, under the map.
    void PaintPreviewPage(QPainter& Painter);
    void DrawRubberBands(QPainter& Painter);
    // The edit and origin entities over the map, the capture's rubber band and the edit node.
    void DrawEditing(QPainter& Painter);
    // The capture, edit, drag and rotate modes' press, move and release; false when the mode
    // is none of them.
    bool EditMouseDown(Qt::MouseButton Button, int X, int Y);
    bool EditMouseMove(int X, int Y);
    bool EditMouseUp(Qt::MouseButton Button, int X, int Y);
    // IMapEditHost
    TProject* EditProject() const override { return FProject; }
    TMapView* EditView() const override { return ActiveView(); }
    TDrawTarget* EditStdTarget() const override { return FStdDrawTarget.get(); }
    TDrawTarget* EditActiveTarget() const override { return FActiveMap; }
    TRect EditMapRect() const override { return FMapRect; }
    TClickMode EditClickMode() const override { return FModifiedClickMode; }
    void EditRepaint() override;
    void EditInvalidateMap() override;
    void EditSetHint(const std::string& Hint) override;
    void EditNotifyModules() override { NotifyModules(); }
    TDPoint MouseMapPoint(int X, int Y) const;
    void ReleaseLeft(int X, int Y, bool WasDown);
    void RightClick(int X, int Y);
    // The active view's frame set over the sheet.
    void PaintPreviewFrames(QPainter& Painter);
    // MapRect from the active target: the primary map's area, or the pixel rectangle an inset
    // map's target was last drawn at.
    void SyncMapRect();
    // The active print frame holds the primary map or an inset map.
    bool ActiveFrameHoldsMap() const;
    TPrintFrame* PreviewFrameset() const;
    // Starts a picture output with a draw target of its own, which the panel knows (for a stop)
    // until EndOutput; null while another output runs. The output's drawing yields to pending
    // events, so a second request can arrive before the first ends.
    std::unique_ptr<TDrawTarget> BeginOutput();
    void EndOutput();
    static TPrintFrame* FindPrimaryMapFrame(TPrintFrame* Frame);

    TProject* FProject = nullptr;
    // Set when the panel itself added the project to the open list (SetLocation).
    bool FAddedProject = false;
    std::unique_ptr<TPage> FPage;
    std::unique_ptr<TDrawTarget> FStdDrawTarget;
    // The target of the output running now; the run owns it (BeginOutput).
    TDrawTarget* FSpDrawTarget = nullptr;
    // The project the running output draws, held until the run ends.
    TProject* FOutputProject = nullptr;
    // The user stopped the output running now (the target forgets its stop when its draw ends).
    bool FSpStopped = false;
    TDRect FLastOutputRect;
    TDrawTarget* FActiveMap = nullptr;
    TDrawTarget* FPrimaryMap = nullptr;
    TMapRedraw FRedraw;

    QImage FMapImage;
    // The visible rectangle the map image shows; the paint fits it to the present one.
    TDRect FDrawnRect;
    QImage FDrawImage;
    // FMapImage with the selections over it; null when none are selected or drawn yet.
    QImage FSelectionImage;
    // The picture under the tags with the callouts and tags drawn over it, the picture's cache
    // key when it was made, and whether the tags changed since.
    QImage FTagImage;
    qint64 FTagSourceKey = 0;
    bool FTagsStale = true;
    bool FDrawingSelection = false, FSelectionAgain = false;
    bool FDrawScheduled = false;
    bool FDrawAgain = false;
    // The frame set's maps are being drawn within a paint.
    bool FPaintingFrames = false;
    // A print job draws through the standard target: no paint or message may reach it.
    bool FPrinting = false;
    // In print preview with a frame set: the map's area as it was when a pan drag began.
    QImage FPanPicture;
    bool FAfterPaintPending = false;
    int FDrawCount = 0;
    int64_t FLastProgress = 0;
    bool FDestroying = false;

    TClickMode FClickMode = TClickMode::cmTag;
    TClickMode FModifiedClickMode = TClickMode::cmTag;
    bool FPopupInfo = false;
    bool FMiddleButtonDown = false;
    std::string FHint;
    int FCursorId = 0;

    double FXCoord = 0, FYCoord = 0;
    int FWheelCount = 0;
    int FWheelRemainder = 0;
    bool FPanDragging = false;
    int FPanX = 0, FPanY = 0;
    int FDragXOffset = 0, FDragYOffset = 0;

    bool FMouseDown = false;
    std::unique_ptr<TMapEditing> FEditing;
    TGeoFeature* FCaptureFeature = nullptr;
    // The entity the last capture stored (compared only, never used: it may be gone).
    const TEntity* FCapturedEntity = nullptr;
    QMenu* FNodeMenu = nullptr;
    // The mouse over the map while capturing (the rubber band's end), and a drag or rotation.
    TPoint FCaptureMouse{-1, -1};
    bool FSelectionDrag = false;
    // Ctrl held at the press of a cmDrag drag: the release moves copies and leaves the originals.
    bool FDragDuplicate = false;
    TDPoint FDragStart{0, 0};
    std::unique_ptr<IEventTimer> FMouseTimer;

    TPromptForm* FPromptForm = nullptr;
    std::string FPrompt;
    TNotifyEvent FPromptTimedCallback, FPromptCancelCallback;
    int FPromptFlashCount = 0;
    std::unique_ptr<IEventTimer> FPromptTimer;
    bool FIndicateSelection = false;
    double FZoomGestureFactor = 1;

    QMenu* FPopupMenu = nullptr;
    std::unique_ptr<IEventTimer> FRightButtonTimer;
    int FMouseDownX = 0, FMouseDownY = 0;

    bool FTabsVisible = true;
    std::vector<TMapView*> FTabViews;
    // The level's parent view heads the tabs.
    bool FTabParent = false;
    TMapView* FTabClickView = nullptr;
    int FSelectedViewTab = -1;
    std::vector<int> FTabImageIndexes;
    int FAnnotationPaints = 0;
    TRect FMapRect{};
    // Where the standard target's picture is shown; its own pixel origin stays at 0, since the
    // panel draws it into a picture of its own.
    TRect FStdMapRect{};
    // Print preview: the paper in paint-box pixels.
    TRect FPaperRect{};
    TScrollBurst FScrollBurst;
    std::unique_ptr<IEventTimer> FScrollTimer;

    TPrintFrame* FActiveFrame = nullptr;
    TDrawTarget* FSubDrawTarget = nullptr;
    std::unique_ptr<TPage> FSubPage;
    bool FScaleChanging = false;
    QMenu* FFloatMenu = nullptr;
    QMenu* FCalloutMenu = nullptr;
    QMenu* FPreviewZoomMenu = nullptr;
    QMenu* FZoomToSameMenu = nullptr;
    QMenu* FTabMenu = nullptr;
    TMapRef<TTag> FHoverTag;
    TPoint FHover{-100, -100};
    std::unique_ptr<IEventTimer> FHoverTimer;
    // A floating object or call-out being dragged or resized by the mouse, and the frame set
    // frame likewise (print frames never start either; the calls are kept for their children).
    bool LayoutObjectMouseDown(int X, int Y);
    bool LayoutObjectMouseMove(int X, int Y);
    bool LayoutObjectMouseUp(Qt::MouseButton Button, int X, int Y);
    bool FrameMouseMove(int X, int Y);
    void MarginDragTo(int X, int Y);
    void BuildPopupMenus();
    void RemoveHoverTag();
    // Creates a floating object or call-out of ContentClass for the active view through its
    // dialog; a cancelled new object is freed again.
    void NewFloatingObject(const std::string& ContentClass, bool Redraw);
    void NewCallout(const std::string& ContentClass, bool Redraw);
    // Asks a view name; false on Cancel or a blank name.
    bool AskNewViewName(std::string& Name);
    QTabBar* FTabControl = nullptr;
    QWidget* FBackPanel = nullptr;
    QWidget* FPaintBox = nullptr;
    QScrollBar* FVScrollBar = nullptr;
    QScrollBar* FHScrollBar = nullptr;
    QWidget* FSpeedPanel = nullptr;
    QWidget* FZoomBar = nullptr;
    TMapGPS FGPS;
};

// Draws every open map of Project again (after its displays were changed in a dialog).
void InvalidateMapsOf(TProject* Project);
// Every map panel of the project kept in Database (null: of every project) takes out of its
// selections and tags the features Database no longer holds and draws again.
void MapsFollowRowsOf(TTarvikSQLite* Database);

// The folder of the project's file (where a print file may go), empty without a saved project.
std::string ProjectFolder(const TProject* Project);

// Makes the floating objects, callouts and print frames show their right-click menus at the
// mouse, the chosen command running once the menu has closed.
void InstallLayoutMenu();

}  // namespace tarvik
