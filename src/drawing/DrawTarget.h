// One map surface: the map panel of a window, a printout, a bitmap, an inset map on a page. It
// holds the project and view it shows, the visible map rectangle and the scale, the size of its
// drawing area in device pixels and the canvas it draws on, and converts between device pixels
// and map coordinates. Styles draw on it through the drawing context it makes (DrawContext),
// which also converts lengths between device pixels, paper and the ground.
//
// What must stay true after every visible-rectangle check that ran (project, page and a drawing
// area of non-zero size present):
// - XScaleFactor = PiWidth / visible width and YScaleFactor = PiHeight / visible height;
// - YScaleFactor = XScaleFactor / k, k being the projection's XUnitFactor / YUnitFactor (for a
//   latitude/longitude system taken at the centre latitude of the visible rectangle);
// - Scale = XPaperFactor x XPreviewFactor x 1000 x XUnitFactor / XScaleFactor, and Scale >= 1;
// - with LimitVisibleRect, the visible rectangle lies inside the view's extent doubled as far
//   as one axis fits.
// Every change of the visible rectangle raises the counter of the shared state memory by one
// and writes the rectangle behind it, so other programs can follow the map.
#pragma once

#include "core/MapConst.h"
#include "crs/Units.h"
#include "drawing/Selections.h"
#include "drawing/ZoomStates.h"
#include "geometry/CompGeom.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"
#include "symbology/DrawContext.h"

#include <cstdint>
#include <functional>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

class TProject;
class TMapView;
class TMapViews;
class TPage;
class TCanvas;
class TLinesCoordList;
class TAreaCoordList;
class TDisplay;
class TDisplays;
class TEntities;
class TWrappedAreaPointList;
class TClippedLinesPointList;
class TClippedSymbolPointList;
class TClippedTextPointList;
class TLabelSites;
class TTagSites;
class TEntities;
class TEntity;
class TWKBFeature;
class TCustomFeature;
class TEntity;
class TGeoFeature;
class TGeoQuery;
class TBitmap;
class TSWFStream;
class TSWFShape;
class TGridBlock;
class TRNode;
class TPointList;
enum class TStyleElementType : uint8_t;

class TDrawTarget : public TObject {
public:
    TDrawTarget();
    explicit TDrawTarget(TProject* Project);
    // Shows what Source shows: its project, page, size and canvas, its view, centre and scale,
    // and copies of its tags and selections.
    explicit TDrawTarget(TDrawTarget* Source);
    ~TDrawTarget() override;
    std::string ClassName() const override { return "TDrawTarget"; }

    // ---- update bracket: a series of zooms and pans leaves one history entry ----
    void BeginUpdate();
    void EndUpdate();

    // ---- project and view ----
    TProject* Project() const { return FProject; }
    void SetProject(TProject* Value);
    TMapView* ActiveView() const { return FActiveView; }
    void SetActiveView(TMapView* Value);
    TMapViews* ActiveViewLevel() const { return FActiveViewLevel; }
    void SetActiveViewLevel(TMapViews* Value);
    // -1 without a view; setting looks the id up among the project's views.
    int32_t ActiveViewId() const;
    void SetActiveViewId(int32_t Value);
    std::string ActiveViewName() const;
    void SetActiveViewName(const std::string& Value);

    // ---- surface ----
    TPage* Page() const { return FPage; }
    void SetPage(TPage* Value) { FPage = Value; }
    // The page's draft switch (false, and not kept, without a page).
    bool Draft() const;
    void SetDraft(bool Value);
    TCanvas* Canvas() const { return FCanvas; }
    void SetCanvas(TCanvas* Value) { FCanvas = Value; }
    TCanvas* UpdateCanvas() const { return FUpdateCanvas; }
    void SetUpdateCanvas(TCanvas* Value) { FUpdateCanvas = Value; }
    // Stored only; the next visible-rectangle check takes them up.
    int32_t PiWidth() const { return FPiWidth; }
    void SetPiWidth(int32_t Value) { FPiWidth = Value; }
    int32_t PiHeight() const { return FPiHeight; }
    void SetPiHeight(int32_t Value) { FPiHeight = Value; }
    // The drawing area's size in millimetres of the page.
    double MmWidth() const;
    double MmHeight() const;
    int32_t PiXOffset() const { return FPiXOffset; }
    void SetPiXOffset(int32_t Value) { FPiXOffset = Value; }
    int32_t PiYOffset() const { return FPiYOffset; }
    void SetPiYOffset(int32_t Value) { FPiYOffset = Value; }
    int32_t UpdatePiXOffset() const { return FUpdatePiXOffset; }
    void SetUpdatePiXOffset(int32_t Value) { FUpdatePiXOffset = Value; }
    int32_t UpdatePiYOffset() const { return FUpdatePiYOffset; }
    void SetUpdatePiYOffset(int32_t Value) { FUpdatePiYOffset = Value; }
    const TRect& ClipRect() const { return FClipRect; }
    void SetClipRect(const TRect& Value) { FClipRect = Value; }
    bool ClipMap() const { return FClipMap; }
    void SetClipMap(bool Value) { FClipMap = Value; }
    bool DoUpdates() const { return FDoUpdates; }
    void SetDoUpdates(bool Value) { FDoUpdates = Value; }
    bool DrawFloatFrames() const { return FDrawFloatFrames; }
    void SetDrawFloatFrames(bool Value) { FDrawFloatFrames = Value; }
    bool OverlapCallouts() const { return FOverlapCallouts; }
    void SetOverlapCallouts(bool Value) { FOverlapCallouts = Value; }
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool Value) { FShowProgress = Value; }
    bool ProcessMessages() const { return FProcessMessages; }
    void SetProcessMessages(bool Value) { FProcessMessages = Value; }
    int32_t SubScale() const { return FSubScale; }
    void SetSubScale(int32_t Value) { FSubScale = Value; }
    bool Drawing() const { return FDrawing; }
    bool Invalidated() const { return FInvalidated; }
    void SetInvalidated(bool Value) { FInvalidated = Value; }
    int64_t LastUpdate() const { return FLastUpdate; }
    // The running draw must stop (read-only to others).
    bool Aborted() const { return FStopDraw; }
    // Sets the stop request of a running draw; the draw ends without a restart. A picture being
    // made from this target (GetBitmap) is stopped too.
    void StopDrawing();
    // A draw of this target ended stopped since it was made or since ClearDrawStopped: the stop
    // flag itself is gone once the draw returns, so an output asks this afterwards.
    bool DrawStopped() const { return FDrawStopped; }
    void ClearDrawStopped() { FDrawStopped = false; }
    // Stops the running draw at its next check and starts it again from the top (the state it
    // starts with having been changed by the caller).
    void RestartDrawing() {
        FStopDraw = true;
        FRedraw = true;
    }
    // True the first time Message is offered during one draw: a failing picture reader is
    // reported once, not for every picture and every restart of the draw.
    bool FirstReportInDraw(const std::string& Message) { return FDrawReports.insert(Message).second; }
    // A part of the last draw that failed and was left out (a display, the regeneration of a
    // query, the grid): what was being drawn and the error. The rest of the view was drawn.
    struct TDrawFailure {
        std::string What;
        std::string Message;
    };
    const std::vector<TDrawFailure>& DrawFailures() const { return FDrawFailures; }
    void AddDrawFailure(const std::string& What, const std::string& Message) {
        FDrawFailures.push_back(TDrawFailure{What, Message});
    }

    // ---- visible rectangle and scale ----
    const TDRect& VisibleRect() const { return FVisibleRect; }
    void SetVisibleRect(const TDRect& R) { ChangeVisibleRect(R, true); }
    // Stores R and fits it to the drawing area: deriving the scale from it (ChangeScale), or
    // keeping the scale and rebuilding the rectangle around R's centre.
    void ChangeVisibleRect(const TDRect& R, bool ChangeScale);
    bool LimitVisibleRect() const { return FLimitVisibleRect; }
    void SetLimitVisibleRect(bool Value) { FLimitVisibleRect = Value; }
    double Scale() const { return FScale; }
    // Keeps the centre; values below 1 are taken as 1.
    void SetScale(double S);
    // The scale at which the view's extent, enlarged by a fifth, just fits the drawing area.
    double MaxScale();
    // The scale at which R just fits the drawing area (0 without project, page or area).
    double GetRectScale(const TDRect& R);
    double XScaleFactor() const { return FXScaleFactor; }
    double YScaleFactor() const { return FYScaleFactor; }
    // The view's extent around its centre, its sides multiplied by Zoom (unless the view limits
    // itself to an entity or a saved location); a degenerate extent gives a 100 x 100 square or
    // takes the drawing area's aspect.
    TDRect GetMaxVisibleRect(double Zoom);
    void CheckVisibleRect(bool ChangeScale);
    // Moves the visible rectangle into L; TooLarge when it had to be cut to L.
    void FitToLimitRect(const TDRect& L, bool& TooLarge, bool& Moved);

    // ---- rubber bands: drawn with an inverting pen on the update canvas, so drawing a band a
    // second time restores the picture; the owner of the surface draws and erases in pairs ----
    void DrawZoomBox();
    const TRect& ZoomBox() const { return FZoomBox; }
    // Erases the band, stores R, draws it again.
    void SetZoomBox(const TRect& R);
    TZoomBoxStyle ZoomBoxStyle() const { return FZoomBoxStyle; }
    TZoomBoxType ZoomBoxType() const { return FZoomBoxType; }
    // A change erases the zoom box and the selection polygon and draws both in the new form.
    void SetZoomBoxStyle(TZoomBoxStyle Value);
    void SetZoomBoxType(TZoomBoxType Value);
    void DrawSelectPoly();
    void ClearSelectPoly();
    // A fixed point, or (Temp) the rubber point that follows the mouse.
    void AddSelectPolyPoint(double X, double Y, bool Temp);

    // ---- owned state of the surface ----
    // Unnamed states of no project; cleared when the project changes.
    TZoomStates& ZoomStack() { return *FZoomStack; }
    TTags& Tags() { return *FTags; }
    TSelections& Selections() { return *FSelections; }
    TSelection* LastSelection() const { return FSelections->Last(); }
    TLinesCoordList& SelectPoly() { return *FSelectPoly; }

    // ---- scratch device point lists of the drawing routines (clip rectangles, factors and the
    // pixel step are set before each use) ----
    TWrappedAreaPointList& WrappedAreaPointList() { return *FWrappedAreaPointList; }
    TWrappedAreaPointList& TempAreaPointList() { return *FTempAreaPointList; }
    TClippedLinesPointList& ClippedLinesPointList() { return *FClippedLinesPointList; }
    TClippedLinesPointList& TempLinesPointList() { return *FTempLinesPointList; }
    TClippedSymbolPointList& ClippedSymbolPointList() { return *FClippedSymbolPointList; }
    TClippedTextPointList& ClippedTextPointList() { return *FClippedTextPointList; }

    // ---- state of the display step being drawn, read by the drawing routines ----
    TDisplay* DrawDisplay() const { return FDrawDisplay; }
    void SetDrawDisplay(TDisplay* Value) { FDrawDisplay = Value; }
    int32_t DrawPriority() const { return FDrawPriority; }
    void SetDrawPriority(int32_t Value) { FDrawPriority = Value; }
    // The visible rectangle cut to the clip rectangle, in map units and in the project's
    // spatial-index grid, and the drawing area cut to it in pixels.
    const TDRect& DrawRect() const { return FDrawRect; }
    void SetDrawRect(const TDRect& Value) { FDrawRect = Value; }
    TI64Rect SearchRect;
    double Accuracy = 0;
    const TRect& PiDrawRect() const { return FPiDrawRect; }
    void SetPiDrawRect(const TRect& Value) { FPiDrawRect = Value; }
    double LineWidth() const { return FLineWidth; }
    void SetLineWidth(double Value) { FLineWidth = Value; }
    int32_t SymbolWidth() const { return FSymbolWidth; }
    void SetSymbolWidth(int32_t Value) { FSymbolWidth = Value; }
    int32_t SymbolHeight() const { return FSymbolHeight; }
    void SetSymbolHeight(int32_t Value) { FSymbolHeight = Value; }
    // Minimum pixel step between drawn points (1 to 10).
    int32_t Delta() const { return FDelta; }
    void SetDelta(int32_t Value) { FDelta = Value; }
    // Drawn but not yet copied to the update canvas; Left not below Right means empty.
    const TRect& NotUpdated() const { return FNotUpdated; }
    void SetNotUpdated(const TRect& Value) { FNotUpdated = Value; }
    int32_t DrawCount() const { return FDrawCount; }
    void SetDrawCount(int32_t Value) { FDrawCount = Value; }
    // Entities of spatial indexes read and drawn since the draw began, each pass counting its
    // own: what a layer shows, whatever the index's pages look like.
    int64_t DrawnEntities() const { return FDrawnEntities; }
    void SetDrawnEntities(int64_t Value) { FDrawnEntities = Value; }
    bool DoDrawAutoText() const { return FDoDrawAutoText; }
    void SetDoDrawAutoText(bool Value) { FDoDrawAutoText = Value; }
    bool DrawAutoTextOnly() const { return FDrawAutoTextOnly; }
    void SetDrawAutoTextOnly(bool Value) { FDrawAutoTextOnly = Value; }
    // The label sites that the entity routines hand their label candidates to (not owned;
    // none: no candidates are collected).
    TLabelSites* MapLabels() const { return FMapLabels; }
    void SetMapLabels(TLabelSites* Value) { FMapLabels = Value; }

    // ---- what is visible on this surface: the active view's displays that show on it ----
    // Each class or query once; the lists are refilled on every read, so a caller must not
    // keep one across the next read.
    const std::vector<TCustomFeature*>& AllVisibleFeatures();
    const std::vector<TGeoFeature*>& AllVisibleGeoFeatures();
    const std::vector<TGeoQuery*>& AllVisibleGeoQueries();

    // ---- identifying and tagging (DrawTargetTagging.cpp). Each tag and untag operation
    // answers whether the selection changed so that the map needs a repaint, and then repaints
    // once; one that arrives while another one of this surface runs is refused (false). Points
    // and rectangles are map units; buffers are ground distances ----
    // Entities at P within Buffer (0: a plain click, the best hit with the others at the spot
    // as its sub-selections, tagged at P).
    bool TagAt(const TDPoint& P, double Buffer, bool Add);
    // Entities touching the rectangle P +- the buffers, each through a display that takes tags.
    bool TagAt(const TDPoint& P, double XBuffer, double YBuffer, bool Add);
    bool TagAt(const TDRect& R, double Buffer, bool Add);
    bool UnTagAt(const TDPoint& P, double Buffer);
    bool UnTagAt(const TDPoint& P, double XBuffer, double YBuffer);
    // Entities wholly inside the square or rectangle; the rectangle form tags fewer than 30.
    bool TagIn(const TDPoint& P, double Buffer, bool Add);
    bool TagIn(const TDPoint& P, double XBuffer, double YBuffer, bool Add);
    bool TagIn(const TDRect& R, double Buffer, bool Add);
    bool UnTagIn(const TDPoint& P, double Buffer);
    bool UnTagIn(const TDPoint& P, double XBuffer, double YBuffer);
    bool UnTagIn(const TDRect& R, double Buffer);
    // Entities inside the area under P (the area itself not).
    bool TagInEntity(const TDPoint& P, bool Intersect, bool Add, double Buffer);
    bool UntagInEntity(const TDPoint& P, bool Intersect, double Buffer);
    // Entities inside (Intersect: or crossing) the digitised polygon; crossed by the screen line.
    bool TagInPoly(bool Intersect, bool Add);
    bool UntagInPoly(bool Intersect);
    bool TagScreenline(bool Add);
    bool UntagScreenline();
    // The entity or the entities with a key, each tagged; true when items were added.
    bool TagEntity(TEntity* Entity, bool Add);
    bool TagEntity(TDisplay* Display, TEntity* Entity, bool Add);
    bool TagEntity(TDisplay* Display, const std::string& Key, bool Add);
    bool TagEntity(TCustomFeature* Feature, const std::string& Key, bool Add);
    // Whole layers, without tags: a display's entities under the progress timer (Escape stops),
    // a feature class's and its children's one by one.
    void SelectAll(TDisplay* Display);
    void UnselectAll(TDisplay* Display);
    void SelectAll(TGeoFeature* Feature);
    void UnselectAll(TGeoFeature* Feature);

    // ---- redraw requests (the owner of the surface paints) ----
    void DoRedraw();
    void DoRepaint();
    // The active view's floating objects in list order (the last on top), each for the page's
    // mode: preview and print show those visible in preview.
    void DrawFloatingObjects(TCanvas& Canvas);

    // ---- tags and callouts over the finished map (TagDrawing.cpp) ----
    // Every tag in view as a yellow balloon pointing at its place, the balloons placed clear of
    // each other (a tag without room is left out); nothing unless there are 1 to 30 tags.
    void DrawTags(TCanvas& Canvas);
    // The layout of DrawTags: a site for each tag in view with its balloons where there is
    // room, placed; false (Sites untouched) without 1 to 30 tags or with none in view.
    bool LayoutTags(TCanvas& Canvas, TTagSites& Sites);
    // One tag as a balloon at its place plus the update offsets, on the side with room; when
    // the tags save backgrounds, what it covers is kept in the tag for EraseTag.
    void DrawTag(TCanvas& Canvas, TTag* Tag);
    // Takes Tag off the picture (giving back the backgrounds of it and of the tags drawn after
    // it) and out of the list, then draws the later tags again. A tag not in the list only
    // has every background given back.
    void EraseTag(TCanvas& Canvas, TTag* Tag);
    // Gives back the backgrounds of all tags, last to first.
    void EraseTags(TCanvas& Canvas);
    // The tags of OldSelection belong to NewSelection from now on; then a repaint.
    void ChangeTag(TSelection* OldSelection, TSelection* NewSelection);
    // The floating objects of the active view, each drawing itself for Page (nil: none).
    void DrawFloatingObjects(TPage* Page, TCanvas& Canvas);
    // The callouts of the active view: each one whose anchor is in view is placed on one of
    // the boxes its offset type allows, clear of the others, and every callout draws itself.
    void DrawCallouts(TPage* Page, TCanvas& Canvas);
    void SelectionsChanged(TObject* Sender);

    // ---- selections and highlights over the finished map, on a canvas the owner gives (the
    // map picture is not touched) ----
    // One entity, or one geometry record with its Node-th vertex marked (Node -1: none), in
    // the project's highlight style.
    void DrawEntity(TCanvas& Canvas, TEntity* Entity);
    void DrawWKB(TCanvas& Canvas, const TWKBFeature* WKB, int32_t Node);
    // The set in the project's selection style and Highlight above it in its highlight style,
    // in batches with OnDrawProgress between them; StopDrawing ends the walk.
    void DrawEntities(TCanvas& Canvas, TEntities& Entities, TEntity* Highlight);
    // The selections' entities, their highlighted item as the highlight.
    void DrawSelection(TCanvas& Canvas, TSelections& Selection);
    // Brackets a selection walk: stop requests reach it and end with it.
    void BeginSelectionDraw();
    void EndSelectionDraw();

    // ---- zooming and panning: each ends in one change of the visible rectangle, which records
    // the position left in the zoom history and asks the owner to redraw ----
    void ZoomCoordRect(double X0, double Y0, double X1, double Y1);
    void ZoomPixelRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1);
    // The view's full extent enlarged by a fifth.
    void ZoomAll();
    // Scale times P (above 1 zooms out), centred on the point.
    void ZoomCoordPoint(double X, double Y, double P);
    void ZoomPixelPoint(int32_t X, int32_t Y, double P);
    // The given scale; with Center the point becomes the centre, else it keeps its place on the
    // surface.
    void ZoomCoordPointScale(double X, double Y, double Scale, bool Center);
    void ZoomPixelPointScale(int32_t X, int32_t Y, double Scale, bool Center);
    // Back to the newest position of the zoom history (the full extent when it is empty); the
    // position left is not recorded, so repeated calls step further back.
    void ZoomPrevious();
    // The rubber-band box (pixels), normalised in place; a box under 4 x 4 pixels does nothing.
    void ZoomToBox();
    // Target's project and view, then its rectangle (Fit) or its centre and scale.
    void ZoomToTarget(TDrawTarget* Target, bool Fit);
    // All tags, widened by a tenth; tags at one point or on one line at most 1:5000. Never
    // below MinScale.
    void ZoomTags(double MinScale);
    // The bounds of the project's feature class of that name (top level only).
    void ZoomToFeature(const std::string& FeatureName);
    // Its view (with AllowChangeView), then its centre and scale, or its rectangle when the
    // state does not use its scale.
    void ZoomToSaved(TZoomState* ZoomState, bool AllowChangeView);
    // The project's saved location of that name usable in the active view.
    void ZoomToSaved(const std::string& Name, bool AllowChangeView);
    // Newly imported data of extent R, with a margin; false when nothing was imported or the
    // data is already well in view (then only a redraw is asked for).
    bool ImportZoom(const TDRect& R);

    // ---- zooms to entities (DrawTargetEntityZooms.cpp). Tag selects and tags the entities,
    // RemoveTags first clears tags and selections. The extent is fitted with a twentieth of
    // its size on each side but never shown below DefaultScale; a point shows at DefaultScale
    // (1:10000 for 0). Each answers false, changing nothing, without a project or entities ----
    // Display's view (when given), then R as above.
    void ZoomToExtent(TDisplay* Display, TDRect R, double DefaultScale);
    bool ZoomEntity(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double DefaultScale);
    bool ZoomToEntity(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double DefaultScale);
    bool ZoomToEntity(TEntity* Entity, bool Tag, bool RemoveTags, double DefaultScale);
    // The union of the entities' bounds.
    bool ZoomEntities(TDisplay* Display, TEntities& Entities, bool Tag, bool RemoveTags, double DefaultScale);
    // The entities with Key in the display's classes.
    bool ZoomEntityKey(TDisplay* Display, const std::string& Key, bool Tag, bool RemoveTags, double DefaultScale);
    bool ZoomToEntity(TDisplay* Display, const std::string& Key, bool Tag, bool RemoveTags, double DefaultScale);
    // The entities with Key in Feature and the classes below it.
    bool ZoomToEntity(TGeoFeature* Feature, const std::string& Key, bool Tag, bool RemoveTags, double DefaultScale);
    // The display by name: in the view ViewName, else the active view, else any view.
    bool ZoomToEntity(const std::string& ViewName, const std::string& DisplayName, const std::string& Key, bool Tag,
                      bool RemoveTags, double DefaultScale);
    // The project's feature class FeatureName (top level only); ViewName has no effect.
    bool ZoomToEntity2(const std::string& ViewName, const std::string& FeatureName, const std::string& Key, bool Tag,
                       bool RemoveTags, double DefaultScale);
    bool ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags, double DefaultScale);
    bool ZoomEntityId(TDisplay* Display, int32_t Id, bool Tag, bool RemoveTags, double DefaultScale);
    // Every selected entity, shown at least at Scale; tags and selections stay.
    bool ZoomToSelection(double Scale);
    // The entity's centre at Scale, in Display's view.
    bool ZoomEntityScale(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double Scale);
    bool ZoomEntityIdScale(TDisplay* Display, int32_t Id, bool Tag, bool RemoveTags, double Scale);
    // The entity with Key at Scale; a group display is searched member by member.
    bool ZoomEntityKeyScale(TDisplay* Display, const std::string& Key, bool Tag, bool RemoveTags, double Scale);
    // Pans keep the scale. Fractions are of the visible width or height; the Pos forms place
    // the centre at fraction P (0 to 1) of the enlarged full extent, the Most forms put the
    // picture against an edge of it.
    void Pan(double XP, double YP);
    void PanVertical(double P) { Pan(0, P); }
    void PanHorizontal(double P) { Pan(P, 0); }
    void PanVerticalPos(double P);
    void PanHorizontalPos(double P);
    void PanTopMost();
    void PanBottomMost();
    void PanLeftMost();
    void PanRightMost();
    void PanCoordPoint(double X, double Y);
    void PanPixelPoint(int32_t X, int32_t Y);
    // The centre moves by (X, Y) pixels.
    void PanPixelOffset(int32_t X, int32_t Y);
    void PanCoordOffset(double X, double Y);

    // ---- drawing a view ----
    // Draws View on Canvas() through the installed drawer. A change of the visible rectangle
    // during the draw stops it and draws again with the new state; StopDrawing ends it. Nothing
    // without a drawer, a view or a canvas; a call while a draw of this target runs only makes
    // that draw start over with View.
    void DrawView(TMapView* View);
    // Called by the drawer between batches: fires OnDrawProgress, in which the owner may show
    // what was drawn and take the messages that change or stop the draw. True when the drawer
    // must stop.
    bool DrawProgress();
    // DrawProgress with both canvases' settings kept, as a handler may paint on either.
    void YieldToMessages();
    const TNotifyEvent& OnDrawProgress() const { return FOnDrawProgress; }
    void SetOnDrawProgress(const TNotifyEvent& Value) { FOnDrawProgress = Value; }

    // ---- the map as a picture, on paper and as a movie (bitmap and print output live with the
    // page layout, DrawTargetOutput.cpp; the movie in DisplaySWF.cpp). The caller owns what is
    // returned ----
    // The active view at the target's own size with its floating objects, callouts and tags
    // (no selections); nil without an active view, and when the drawing was stopped.
    std::unique_ptr<TBitmap> GetBitmap();
    // The active view in a PiWidth x PiHeight bitmap standing for MmWidth x MmHeight of paper,
    // at this target's centre and scale, with selections, floating objects, callouts and tags
    // (or the view's frame set when this target previews one). Nil without project or view, and
    // when the drawing was stopped.
    std::unique_ptr<TBitmap> GetBitmap(int32_t PiWidth, int32_t PiHeight, double MmWidth, double MmHeight);
    // The last GetBitmap gave nothing because its drawing was stopped (not for want of a view).
    bool LastOutputStopped() const { return FLastOutputStopped; }
    // The active view drawn into Rect (inclusive) of Canvas: Fit shows this target's visible
    // rectangle, else its centre at its scale. Nothing without an active view.
    void PrintTo(TCanvas& Canvas, const TRect& Rect, bool Fit);
    // The active view (or its frame set) as one document of the current printer, titled
    // DocTitle or else the project's location. The document is ended and the page's printing
    // flag cleared on every path; an error passes on after that. Nothing without project or view.
    void Print(const std::string& DocTitle);
    // The active view as a movie of the drawing area's size.
    std::unique_ptr<TSWFStream> GetSWF();
    // The displays of View written into SWF, pass by pass as a draw would.
    void ViewToSWF(TSWFStream& SWF, TMapView* View);
    void DisplaysToSWF(TSWFStream& SWF, TMapView* View, TStyleElementType DrawType);
    void DisplayToSWF(TSWFStream& SWF, TDisplay* Display, TStyleElementType DrawType);
    // The last character id given out and the stream's size at the last frame break.
    int32_t SWFEntCount() const { return FSWFEntCount; }
    // The most shapes one movie holds (ids and depths are 16-bit); GetSWF refuses a map with
    // more by raising ESWFError. A test may lower it.
    static inline int32_t SWFMaxCharacters = 65535;
    int64_t SWFLastSize() const { return FSWFLastSize; }
    // Grid-block routines of the movie: one shape per area fill, per line, and per area outline
    // (a display that takes no tags gathers its outlines into one shape).
    void WriteSWFFills(TGridBlock& Block, bool& Continue);
    void WriteSWFOutlines(TGridBlock& Block, bool& Continue);
    void WriteSWFLines(TGridBlock& Block, bool& Continue);
    // The same for the leaves of a project-database class's spatial index.
    void WriteSWFNodeFills(TRNode* Node, bool& Stop, void* Data);
    void WriteSWFNodeOutlines(TRNode* Node, bool& Stop, void* Data);

    // ---- events ----
    const TNotifyEvent& OnAfterPaint() const { return FOnAfterPaint; }
    void SetOnAfterPaint(const TNotifyEvent& Value) { FOnAfterPaint = Value; }
    const TNotifyEvent& OnScaleChange() const { return FOnScaleChange; }
    void SetOnScaleChange(const TNotifyEvent& Value) { FOnScaleChange = Value; }
    const TNotifyEvent& OnProjectChange() const { return FOnProjectChange; }
    void SetOnProjectChange(const TNotifyEvent& Value) { FOnProjectChange = Value; }
    const TNotifyEvent& OnActiveViewChange() const { return FOnActiveViewChange; }
    void SetOnActiveViewChange(const TNotifyEvent& Value) { FOnActiveViewChange = Value; }
    const TNotifyEvent& OnActiveViewLevelChange() const { return FOnActiveViewLevelChange; }
    void SetOnActiveViewLevelChange(const TNotifyEvent& Value) { FOnActiveViewLevelChange = Value; }
    const TNotifyEvent& OnSelectionChange() const { return FOnSelectionChange; }
    void SetOnSelectionChange(const TNotifyEvent& Value) { FOnSelectionChange = Value; }
    const TNotifyEvent& OnXSelectionChange() const { return FOnXSelectionChange; }
    void SetOnXSelectionChange(const TNotifyEvent& Value) { FOnXSelectionChange = Value; }
    const TNotifyEvent& OnDoRepaint() const { return FOnDoRepaint; }
    void SetOnDoRepaint(const TNotifyEvent& Value) { FOnDoRepaint = Value; }
    const TNotifyEvent& OnDoRedraw() const { return FOnDoRedraw; }
    void SetOnDoRedraw(const TNotifyEvent& Value) { FOnDoRedraw = Value; }

    // ---- drawing styles ----
    // What the style elements draw through: the canvas, the scale, the page's print and draft
    // switches and the factors of the length conversions, as they stand now.
    TDrawContext DrawContext() const;

    // ---- points, rectangles and distances ----
    TDPoint PixToMap(const TPoint& P) const;
    // Coordinates beyond the 32-bit range (or not numbers) are pinned to +-2147483647.
    TPoint MapToPix(const TDPoint& P) const;
    TDRect PixRectToMapRect(const TRect& R) const;
    // Right and bottom grow by one so that the last column and row are inside.
    TRect MapRectToPixRect(const TDRect& R) const;
    double MapDistToPixDistX(double D) const { return D * FXScaleFactor; }
    double MapDistToPixDistY(double D) const { return D * FYScaleFactor; }
    double PixDistToMapDistX(double D) const { return FXScaleFactor > 0 ? D / FXScaleFactor : 0; }
    double PixDistToMapDistY(double D) const { return FYScaleFactor > 0 ? D / FYScaleFactor : 0; }
    // Metres <-> pixels through the vertical factors.
    double MapDistToPixDistL(double D) const;
    double PixDistToMapDistL(double D) const;

    // ---- for the view's extent limits ----
    // Paper factor x preview factor of the page (Axis 0: horizontal, 1: vertical).
    double PagePixelFactor(int Axis) const { return PaperFactor(Axis) * PreviewFactor(Axis); }

private:
    void Init();
    // Horizontal (Axis 0) or vertical paper factor x preview factor, and unit factor.
    double PaperFactor(int Axis) const;
    double PreviewFactor(int Axis) const;
    double UnitFactor(int Axis) const;
    void ViewRedraw(TObject* Sender);
    void PushZoomState();
    // Selects and tags (Tag) the entities of the walk, after clearing tags and selections
    // (RemoveTags), inside one selection bracket; with Loads the walk's entities are freed.
    void TagEntities(TDisplay* Display, const std::function<TEntity*(bool First)>& Walk, bool Loads, bool Tag,
                     bool RemoveTags);
    bool ZoomKeyInGroup(TDisplays* Displays, const std::string& Key, bool Tag, bool RemoveTags, double Scale);
    // ---- tagging (DrawTargetTagging.cpp) ----
    friend class TTaggingFrame;
    // With Add false empties the tags and the selection; true when something was selected.
    bool ReplaceSelection(bool Add);
    // The frame of the tag operations: Probe fills the hits, AddFound adds them (true when it
    // grew something besides the set); SignalGrowth makes a grown set notify.
    bool TagFound(bool Add, bool SignalGrowth, const std::function<void(TSelections&)>& Probe,
                  const std::function<bool(TSelections&)>& AddFound);
    bool AddHits(TSelections& Found, bool Tag);
    bool UntagFound(const std::function<void(TSelections&)>& Probe);
    TMapRef<TEntity> ContainerAt(const TDPoint& P, TSelections& Found);
    void ProbeContainer(TEntity* Container, bool Intersect, double Buffer, TSelections& Found);
    bool TagAlongSelectPoly(bool Add, bool AsPolygon, bool Intersect);
    bool AddAlongSelectPoly(bool AsPolygon, bool Intersect);
    bool UntagAlongSelectPoly(bool AsPolygon, bool Intersect);
    // The digitised polygon copied into an area list (CounterClockwise: every part turned so).
    std::unique_ptr<TAreaCoordList> SelectPolyArea(bool CounterClockwise);
    void ProbeSelectPoly(bool AsPolygon, bool Intersect, TSelections& Found);
    bool TagAdded(bool Add, const std::function<void()>& AddThem);
    void WalkDisplay(TDisplay* Display, bool Select);
    void WalkFeature(TGeoFeature* Feature, bool Select);
    void WriteStateMemory();
    // ---- movie output (DisplaySWF.cpp) ----
    enum class TSWFJob { Fills, Outlines, Lines };
    struct TSWFLook;
    // The outline width and colours of the display's style.
    TSWFLook SWFLook();
    void WriteSWFGridJob(TGridBlock& Block, bool& Continue, TSWFJob Job);
    // The id (and depth) of the next shape of the movie.
    uint16_t NextSWFCharacter();
    void WriteSWFNodeJob(TRNode* Node, bool& Stop, TSWFJob Job);
    // The record's parts in the scratch list as one shape: a new character, or added to the
    // gathered shape of the display's outlines.
    void WriteSWFRecord(const TPointList& List, TSWFJob Job, const TSWFLook& Look);
    // Writes, frees and places the shape gathered for the display, if any.
    void FlushSWFShape();
    void SWFFrameBreak(int64_t Limit);

    TProject* FProject = nullptr;
    TMapView* FActiveView = nullptr;
    TMapViews* FActiveViewLevel = nullptr;
    bool FDrawing = false;
    bool FRedraw = false;
    bool FStopDraw = false;
    bool FDrawStopped = false;
    bool FLastOutputStopped = false;
    // The target a running GetBitmap draws on; a stop of this target reaches it.
    TDrawTarget* FOutputTarget = nullptr;
    TDisplay* FDrawDisplay = nullptr;
    int32_t FDrawPriority = 0;
    TSWFStream* FSWF = nullptr;
    std::unique_ptr<TSWFShape> FSWFShape;
    int32_t FSWFEntCount = 0;
    int64_t FSWFLastSize = 0;
    int32_t FPiWidth = 0, FPiHeight = 0;
    int32_t FPiXOffset = 0, FPiYOffset = 0;
    int32_t FUpdateCount = 0;
    TDRect FVisibleRect;
    bool FLimitVisibleRect = true;
    TRect FClipRect{};
    bool FClipMap = false;
    double FXScaleFactor = 0, FYScaleFactor = 0;
    TPage* FPage = nullptr;
    double FScale = 0;
    TCanvas* FCanvas = nullptr;
    TCanvas* FUpdateCanvas = nullptr;
    bool FDoUpdates = true;
    int64_t FLastUpdate = 0;
    TRect FNotUpdated{};
    int32_t FUpdatePiXOffset = 0, FUpdatePiYOffset = 0;
    bool FDrawFloatFrames = false;
    bool FOverlapCallouts = false;
    TRect FZoomBox{};
    TZoomBoxStyle FZoomBoxStyle = TZoomBoxStyle::zbDot;
    TZoomBoxType FZoomBoxType = TZoomBoxType::zbRectangle;
    TZoomStates* FZoomStack = nullptr;
    std::unique_ptr<TLinesCoordList> FSelectPoly;
    bool FShowProgress = false;
    bool FProcessMessages = true;
    std::unique_ptr<TSelections> FSelections;
    TDRect FDrawRect;
    TRect FPiDrawRect{};
    double FLineWidth = 0;
    int32_t FSymbolWidth = 0, FSymbolHeight = 0;
    int32_t FDelta = 0;
    std::unique_ptr<TWrappedAreaPointList> FWrappedAreaPointList, FTempAreaPointList;
    std::unique_ptr<TClippedLinesPointList> FClippedLinesPointList, FTempLinesPointList;
    std::unique_ptr<TClippedSymbolPointList> FClippedSymbolPointList;
    std::unique_ptr<TClippedTextPointList> FClippedTextPointList;
    TLabelSites* FMapLabels = nullptr;
    bool FDoDrawAutoText = false, FDrawAutoTextOnly = false;
    std::unique_ptr<TTags> FTags;
    bool FInvalidated = true;
    std::vector<TCustomFeature*> FAllVisibleFeatures;
    std::vector<TGeoFeature*> FAllVisibleGeoFeatures;
    std::vector<TGeoQuery*> FAllVisibleGeoQueries;
    TNotifyEvent FOnAfterPaint;
    TNotifyEvent FOnScaleChange;
    TNotifyEvent FOnProjectChange;
    TNotifyEvent FOnActiveViewChange;
    TNotifyEvent FOnActiveViewLevelChange;
    TNotifyEvent FOnSelectionChange;
    TNotifyEvent FOnXSelectionChange;
    TNotifyEvent FOnDoRepaint;
    TNotifyEvent FOnDoRedraw;
    TNotifyEvent FOnDrawProgress;
    int32_t FDrawCount = 0;
    int64_t FDrawnEntities = 0;
    int32_t FSubScale = 1;
    // Inside a tag operation, which repaints once itself.
    int32_t FTagging = 0;

    // ---- view drawing ----
    // The view of a DrawView call made while drawing (referenced): the restart draws it.
    TMapView* FRestartView = nullptr;
    // Selection walks running (DrawEntities).
    int32_t FSelectionDraws = 0;
    // Messages reported during the running draw (FirstReportInDraw).
    std::set<std::string> FDrawReports;
    std::vector<TDrawFailure> FDrawFailures;
};

// The rounded frame of a callout with a wedge pointing at Pt (nothing when Pt lies inside Rect).
// FrameBkColor -1: not filled; FrameWidth below 1: no frame line.
void DrawBubble(TCanvas* Canvas, TPoint Pt, TRect Rect, TColor FrameColor, TColor FrameBkColor,
                int32_t FrameWidth, int32_t Radius);

// The drawing context of a draw target that may be missing, for the calls that read a null
// context as "not drawn on any surface": it converts to the address of the context it holds,
// or to null without a target.
class TDrawContextOf {
public:
    explicit TDrawContextOf(const TDrawTarget* Target) : FPresent(Target != nullptr) {
        if (Target) FContext = Target->DrawContext();
    }
    operator const TDrawContext*() const { return FPresent ? &FContext : nullptr; }

private:
    TDrawContext FContext;
    bool FPresent;
};

// Every live draw target of the program, in creation order.
const std::vector<TDrawTarget*>& DrawTargetList();

// What draws a view onto a target's canvas (background, displays, labels): it reads the target's
// visible rectangle, pixel size and factors and calls Target.DrawProgress() between batches,
// returning as soon as that answers true. One drawer serves every target; none is installed
// until the view drawing is linked in.
using TDrawViewProc = void (*)(TDrawTarget& Target, TMapView& View);
// Installs Proc and returns the previous drawer (nullptr: none).
TDrawViewProc SetDrawViewProc(TDrawViewProc Proc);

// A level of the program's progress window, open while it lives (bitmap output shows one).
class TProgressStage {
public:
    virtual ~TProgressStage() = default;
};
using TProgressStageMaker = std::unique_ptr<TProgressStage> (*)(const std::string& Caption);
// Installs Maker (the GUI does at start-up) and returns the previous one; without one no
// window shows.
TProgressStageMaker SetProgressStageMaker(TProgressStageMaker Maker);
std::unique_ptr<TProgressStage> BeginProgressStage(const std::string& Caption);

}  // namespace tarvik
