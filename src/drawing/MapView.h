// The views of a project. A view is one named map of the project: the ordered displays it draws,
// its child views, the floating objects and callouts laid over it, an optional print frame set
// (possibly of another project), a background colour and picture, the grid settings, what to
// zoom to when it is activated and how often it redraws itself. Views live in a view collection
// (the project's top level, or the child views of a view), stream into the project file through
// their published properties and tell their collection of every change.
//
// What must stay true:
// - a setter that is given the value the view already has changes nothing and signals nothing;
// - the scheduled refresh exists exactly while RefreshInterval is not 0;
// - the print frame, its project and the grid style are held by reference and let go when
//   replaced, on ReleaseReferences and when the view goes;
// - an id in the stored floating-object or callout list that the project does not hold is
//   skipped without a message.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/Enums.h"
#include "project/ProjectObject.h"
#include "project/ScheduledEvents.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;
class TCustomFeature;
class TDisplay;
class TDisplays;
class TDrawTarget;
class TEntities;
class TEntity;
class TFiler;
class TGeoFeature;
class TMapTable;
class TMapView;
class TMapViews;
class TNewStyle;
class TPrintFrame;
class TSelections;
class TStream;
class TStrings;

// The background picture of a view: the stored bitmap bytes (a BMP file), kept as read so that
// saving loses nothing, and the transparency it is drawn with.
class TViewBitmap : public TObject {
    TARVIK_CLASS(TViewBitmap)
public:
    bool Empty() const { return FData.empty(); }
    const std::vector<uint8_t>& Data() const { return FData; }
    void SetData(std::vector<uint8_t> Value) { FData = std::move(Value); }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { FTransparent = Value; }
    void Assign(const TViewBitmap& Source) { FData = Source.FData; }
    // The pixels for drawing; null for an empty or undecodable picture.
    std::unique_ptr<TBitmap> Decode() const;
    // The stored form, the binary value "Data": a 32-bit byte count and the BMP file.
    void DefineProperties(TFiler& Filer);

private:
    std::vector<uint8_t> FData;
    bool FTransparent = true;
};

// Redraws a view every Interval seconds.
class TScheduledRefresh : public TScheduledEvent {
    TARVIK_CLASS(TScheduledRefresh)
public:
    explicit TScheduledRefresh(TMapView* View);
    TMapView* View() const { return FView; }
    bool Run() override;

private:
    TMapView* FView;
};

class TMapView : public TProjectObject {
    TARVIK_CLASS(TMapView)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    using TProjectObject::TProjectObject;
    ~TMapView() override;
    void InitDefaults() override;
    void ReleaseReferences() override;
    // From another view: name, displays, child views, zoom settings, parent displays, picture,
    // background, print frame and grid style. Ordering, refresh, grid settings, floating
    // objects and callouts keep this view's values.
    void Assign(TObject* Source) override;

    // ---- contents ----
    // The view's own displays (layers), in drawing order, and its child views; owned. Writing
    // either copies the given collection into the view's own.
    TDisplays* Displays() const { return FDisplays; }
    void SetDisplays(TDisplays* Value);
    TMapViews* ChildViews() const { return FChildViews; }
    void SetChildViews(TMapViews* Value);
    TMapObjects* ChildObjects() const override;
    TMapObjects* ChildObjects2() const override;
    // The view whose child view this is, or null at the top.
    TMapView* ParentView() const;
    TFloatingObjectsList& FloatingObjects() { return *FFloatingObjects; }
    TCalloutsList& Callouts() { return *FCallouts; }

    // ---- zoom on activation and extent limits ----
    bool ZoomToEntity() const { return FZoomToEntity; }
    // True clears ZoomToSaved.
    void SetZoomToEntity(bool Value);
    bool LimitToEntity() const { return FLimitToEntity; }
    void SetLimitToEntity(bool Value);
    bool ZoomToSaved() const { return FZoomToSaved; }
    // True clears ZoomToEntity.
    void SetZoomToSaved(bool Value);
    bool LimitToSaved() const { return FLimitToSaved; }
    void SetLimitToSaved(bool Value);
    int64_t ZoomFeatureId() const { return FZoomFeatureId; }
    void SetZoomFeatureId(int64_t Value);
    const std::string& ZoomFeatureKey() const { return FZoomFeatureKey; }
    void SetZoomFeatureKey(const std::string& Value);
    double ZoomFeatureScale() const { return FZoomFeatureScale; }
    void SetZoomFeatureScale(double Value);
    const std::string& ZoomSavedName() const { return FZoomSavedName; }
    void SetZoomSavedName(const std::string& Value);
    // The project's feature class with id ZoomFeatureId; writing stores its id (-1 for none).
    TGeoFeature* ZoomFeature() const;
    void SetZoomFeature(TGeoFeature* Value);

    // ---- drawing ----
    bool DrawParentDisplays() const { return FDrawParentDisplays; }
    void SetDrawParentDisplays(bool Value);
    bool SmartOrdering() const { return FSmartOrdering; }
    void SetSmartOrdering(bool Value);
    int32_t RefreshInterval() const { return FRefreshInterval; }
    void SetRefreshInterval(int32_t Value);
    TScheduledRefresh* ScheduledRefresh() const { return FScheduledRefresh.get(); }
    TViewBitmap* Bitmap() const { return FBitmap.get(); }
    // Copies the picture and gives it the view's transparency; always signals a change.
    void SetBitmap(TViewBitmap* Value);
    bool TransparentBitmap() const { return FTransparentBitmap; }
    void SetTransparentBitmap(bool Value);
    TColor BgColor() const { return FBgColor; }
    void SetBgColor(TColor Value);

    // ---- print frame set ----
    TPrintFrame* PrintFrame() const { return FPrintFrame; }
    void SetPrintFrame(TPrintFrame* Value);
    // The project holding the frame set when it is another one: opened on first read from the
    // stored location (once; a failure is not retried until another project is set).
    TProject* PrintFrameProject();
    void SetPrintFrameProject(TProject* Value);
    // Relative to the folder of the view's project file.
    std::string PrintFrameProjectLocation();
    void SetPrintFrameProjectLocation(const std::string& Value);
    int32_t PrintFrameId() const;
    void SetPrintFrameId(int32_t Value);

    // ---- grid ----
    TGridType GridType() const { return FGridType; }
    void SetGridType(TGridType Value);
    bool GridTicks() const { return FGridTicks; }
    void SetGridTicks(bool Value);
    double GridInterval() const { return FGridInterval; }
    // A change below 1e-8 is ignored.
    void SetGridInterval(double Value);
    double GridTickLength() const { return FGridTickLength; }
    void SetGridTickLength(double Value);
    bool GridText() const { return FGridText; }
    void SetGridText(bool Value);
    TNewStyle* GridStyle() const { return FGridStyle; }
    void SetGridStyle(TNewStyle* Value);
    int32_t GridStyleId() const;
    void SetGridStyleId(int32_t Value);

    // ---- extent ----
    // The map rectangle the view shows on a target: the bounds of its displays switched on for
    // the target's mode (the parent's first while DrawParentDisplays), else of the project's
    // feature classes, else the extent set on the view; then kept inside the zoom entity or the
    // saved location when LimitToEntity or LimitToSaved asks for it.
    TDRect GetViewExtent(TDrawTarget* DrawTarget) const;
    const TDRect& Extent() const { return FExtent; }
    void SetExtent(const TDRect& Value) { FExtent = Value; }

    // ---- redraw ----
    // Asks the surface showing the view to draw it again; the surface installs OnRedraw.
    TNotifyEvent OnRedraw;
    void DoRedraw();
    void Redraw() { DoRedraw(); }

    // ---- stream and dataset ----
    // "FloatingObjects" and "Callouts": a 32-bit count and that many 32-bit ids, each written
    // only for a non-empty list.
    void DefineProperties(TFiler& Filer);
    // The extra column of the view table: the floating-object ids as comma text.
    static void CreateAdditionalFields(TMapTable* MapTable);
    std::string FloatingObjectIdsText() const;
    void SetFloatingObjectIdsText(const std::string& Value);
    // With an empty name: that column of the view's row (a view has no row of its own, so
    // nothing is read or written); other names go to the base.
    bool LoadPropFromDataset(const std::string& Name) override;
    bool SavePropToDataset(const std::string& Name) override;

    // ---- what the view shows, filled by its searches over the displays ----
    // Owned by the view and refilled on every read; a caller neither frees nor keeps them.
    const std::vector<TCustomFeature*>& AllFeatures();
    const std::vector<TGeoFeature*>& AllGeoFeatures();
    const std::vector<TCustomFeature*>& AllGeoQueries();
    const std::vector<TDisplay*>& AllDisplays();

    // ---- searches over the displays (MapViewQueries.cpp) ----
    // Each searches the parent chain first while DrawParentDisplays is set, then the view's own
    // displays. A draw target limits collecting to displays visible on it at any priority.
    void CollectFeatures(std::vector<TCustomFeature*>& List, TDrawTarget* DrawTarget);
    void CollectGeoFeatures(std::vector<TGeoFeature*>& List, TDrawTarget* DrawTarget);
    // Every thematic query shown, once.
    void CollectGeoQueries(std::vector<TCustomFeature*>& List, TDrawTarget* DrawTarget);
    void CollectDisplays(std::vector<TDisplay*>& List, TDrawTarget* DrawTarget);
    // The display that leaves Entity (a stored feature) out of the view: when the view shows its
    // class only through thematic queries and none of them holds it, the first display of such
    // a query (a member of a group display when the query is a group's); null when a display
    // draws it or none shows its class.
    TDisplay* DisplayLeavingOut(TEntity& Entity);
    // The names of the view's own top-level displays, in order.
    void GetDisplayNames(TStrings& List) const;
    // Parent chain, own displays (depth first), then the child views; null when none. Names
    // compare without case.
    TDisplay* GetDisplayById(int32_t Id) const;
    TDisplay* GetDisplayByName(const std::string& Name) const;
    TDisplay* GetDisplayByFeature(const TCustomFeature* Feature) const;
    // A feature class shown by the displays, by name without case; the child views only with
    // Cascade.
    TGeoFeature* GetFeatureByName(const std::string& Name, bool Cascade) const;

    // Hit tests at P (map units of the view's project) on DrawTarget. The entity answered by
    // GetTopEntityAt is new and the caller frees it. A form filling selections empties them
    // first unless Add, and works inside one update bracket of the selections.
    TEntity* GetTopEntityAt(TDrawTarget* DrawTarget, const TDPoint& P, TDisplay*& Display, bool Taggable);
    TEntity* GetTopEntityAt(TDrawTarget* DrawTarget, const TDPoint& P);
    // Buffer 0 is a plain click: the best hit (the nearest, and among hits within 3 pixels the
    // smallest) becomes the selection and the other hits its sub-selections.
    void GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, bool EdgesOnly, bool EditableOnly,
                       TSelections& Selections, bool Add);
    void GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                       TSelections& Selections, bool Add);
    void GetEntitiesAt(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TSelections& Selections, bool Add);
    // One entity per visible feature class.
    void GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, TEntities& Entities, bool Add);
    void GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                       TEntities& Entities, bool Add);
    void GetEntitiesAt(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TEntities& Entities, bool Add);
    // As GetEntitiesAt, but every entity lying wholly inside the probe rectangle.
    void GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, bool EdgesOnly, bool EditableOnly,
                       TSelections& Selections, bool Add);
    void GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                       TSelections& Selections, bool Add);
    void GetEntitiesIn(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TSelections& Selections, bool Add);
    void GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, TEntities& Entities, bool Add);
    void GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                       TEntities& Entities, bool Add);
    void GetEntitiesIn(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TEntities& Entities, bool Add);
    // The length of the tag-in progress task; no count is made, so always 0.
    int32_t GetEntityCountIn(const TDRect& R) const;
    // Moves P to the nearest vertex (SnapToPoints) or, when none is found or only lines are
    // asked for, the nearest edge point of the feature classes visible on DrawTarget within
    // Buffer; Buffer becomes the distance. False, P unchanged, when nothing is near.
    // ExcludePos is the vertex of ExcludeEntity being moved: it, its neighbours within two
    // positions and their edges are not snapped to (NoExcludePos for none).
    bool GetSnapPoint(TDrawTarget* DrawTarget, TDPoint& P, double& Buffer, bool SnapToPoints, bool SnapToLines,
                      TEntity* ExcludeEntity, int32_t ExcludePos);
    // True when DrawTarget shows at least one feature class; P stays where it is.
    bool GetMidPoint(TDrawTarget* DrawTarget, TDPoint& P, double Buffer, TEntity* ExcludeEntity, int32_t ExcludePos);

    // ---- design window ----
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    bool DesignDblClick(const std::vector<TObject*>& List) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);
    // The property dialog of the view (through the installed dialog handler); true on OK.
    bool PropertiesDlg();
    // The frame-set chooser ("Select a frameset"): on OK the chosen set becomes PrintFrame (none
    // for "None").
    bool SelectFrameDlg();
    // The print-frames dialog ("Print frames") on the view's frame set, with Selected chosen and
    // DrawTarget for previews; without a frame set the chooser comes instead.
    void FramesDlg(TObject* Selected, TDrawTarget* DrawTarget);
    void FramePropertiesDlg(TObject* Selected, TDrawTarget* DrawTarget) { FramesDlg(Selected, DrawTarget); }

private:
    void SignalChange() { Changed(ClassInfo()); }
    // Stores a different value and signals the change; an equal one changes nothing.
    template <typename T>
    void ChangeField(T& Field, const T& Value) {
        if (Field == Value) return;
        Field = Value;
        SignalChange();
    }
    void ResolvePrintFrameProject(bool Loading);

    TDisplays* FDisplays = nullptr;
    TMapViews* FChildViews = nullptr;
    bool FZoomToEntity = false;
    bool FLimitToEntity = false;
    bool FZoomToSaved = false;
    bool FLimitToSaved = false;
    int64_t FZoomFeatureId = 0;
    std::string FZoomFeatureKey;
    double FZoomFeatureScale = 0;
    std::string FZoomSavedName;
    bool FDrawParentDisplays = true;
    bool FSmartOrdering = true;
    int32_t FRefreshInterval = 0;
    std::unique_ptr<TScheduledRefresh> FScheduledRefresh;
    TColor FBgColor = 0xFFFFFF;
    std::unique_ptr<TViewBitmap> FBitmap;
    bool FTransparentBitmap = true;
    TProject* FPrintFrameProject = nullptr;
    bool FPrintFrameProjectNotFound = false;
    std::string FPrintFrameProjectLocation;
    TPrintFrame* FPrintFrame = nullptr;
    // The stored frame id while its frame set cannot be found, so that saving keeps it.
    int32_t FUnresolvedPrintFrameId = -1;
    std::unique_ptr<TFloatingObjectsList> FFloatingObjects;
    std::unique_ptr<TCalloutsList> FCallouts;
    TGridType FGridType = TGridType::gtNone;
    bool FGridTicks = false;
    double FGridInterval = 0;
    double FGridTickLength = 5.0;
    bool FGridText = true;
    TNewStyle* FGridStyle = nullptr;
    TDRect FExtent;
    std::vector<TCustomFeature*> FAllFeatures, FAllGeoQueries;
    std::vector<TGeoFeature*> FAllGeoFeatures;
    std::vector<TDisplay*> FAllDisplays;
};

class TMapViews : public TProjectObjects {
    TARVIK_CLASS(TMapViews)
public:
    using TProjectObjects::TProjectObjects;
    // The child views of Parent.
    static TMapViews* Create(TMapView* Parent);
    // The project's views.
    static TMapViews* CreateMain(TProject* Project);

    TMapView* GetItem(int Index) const { return static_cast<TMapView*>(TProjectObjects::GetItem(Index)); }
    TMapView* Add() { return static_cast<TMapView*>(TProjectObjects::Add()); }
    // A new view named Name, with one change of the collection.
    TMapView* New(const std::string& Name);
    // The view that owns these views, or null for the project's collection.
    TMapView* ParentView() const;

    // The collection's own views first, then the child views of each, depth first; null when
    // none. Names and paths compare ignoring case; a name with "→" after its first character
    // that no view carries is tried as a path.
    TMapView* GetById(int32_t Id) const;
    TMapView* GetByName(const std::string& Name) const;
    TMapView* GetByPath(const std::string& Path) const;
    void DeleteByName(const std::string& Name);
    void DeleteById(int32_t Id);
    // The first display of that name in the views in order (each view with its child views).
    TDisplay* GetDisplayByName(const std::string& Name) const;
    // The names of the collection's own views.
    void GetNames(TStrings& List) const;

    // Changes inside the child views of a view are changes of that view; changes of the
    // project's views also fire the project's views-changed notification.
    void DoUpdate(const TClassInfo* ItemClass) override;

    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);
};

// A saved location as the extent limit of a view reads it: with UseScale the page of the
// draw target at Scale centred on Centre, otherwise Centre with Width and Height.
struct TSavedViewLimit {
    bool UseScale = false;
    double Scale = 0;
    TDPoint Centre;
    double Width = 0, Height = 0;
};
// The saved locations answer whether the project holds one named Name for View; they install
// the lookup. Without one LimitToSaved limits nothing.
using TSavedViewLimitLookup = std::function<bool(TMapView* View, const std::string& Name, TSavedViewLimit& Limit)>;
void SetSavedViewLimitLookup(TSavedViewLimitLookup Lookup);

// The views collection of a project (made by the project).
TMapViews* NewProjectViews(TProject* Project);

// The property dialog of views: the dialog layer installs it; true on OK. Without one the
// dialog cannot be shown and PropertiesDlg answers false.
using TMapViewDialogHandler = std::function<bool(TMapView* View)>;
void SetMapViewDialogHandler(TMapViewDialogHandler Handler);
// The page layout's frame-set dialogs: the chooser answers true when confirmed, with the chosen
// set in Chosen (null for "None"); the frames dialog edits the view's set.
using TSelectFrameSetHandler = std::function<bool(const std::string& Caption, TMapView* View, TPrintFrame*& Chosen)>;
using TPrintFramesHandler = std::function<void(const std::string& Caption, TMapView* View, TObject* Selected,
                                               TDrawTarget* DrawTarget)>;
void SetPrintFrameDialogHandlers(TSelectFrameSetHandler SelectFrameSet, TPrintFramesHandler PrintFrames);

}  // namespace tarvik
