// The displays of a view: a display is one layer of a view showing one feature class or thematic
// query (its feature, possibly of another project) in a style, with the settings that decide
// when it is drawn, selected, located, labelled, tagged and listed in the legend. Displays are
// ordered within their view (the drawing order); a group display holds child displays, one per
// member of a grouped feature class or of a group or range query.
//
// What must stay true:
// - a display holds one reference on its feature, its style and its external project while it
//   uses them, and gives each back when it changes it, is released or is destroyed;
// - settings of a group display reach its members by the rules of the setters (some always,
//   most only outside reading), so a project read from a file keeps each member's own values;
// - an external feature, style or project that could not be resolved is not looked for again
//   until the feature or project is set anew (the not-found flags);
// - the stored properties are written and read in the order of the registration in
//   Display.cpp: the external flags and location come before the ids they resolve.
#pragma once

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Types.h"
#include "project/ProjectObject.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCanvas;
class TCoordList;
class TCustomFeature;
class TDrawContext;
class TDrawTarget;
class TEntities;
class TEntity;
class TGeoFeature;
class TEntity;
class TMapTable;
class TMapTableField;
class TMemLabels;
class TDisplays;
class TMapView;
class TNewStyle;
class TProject;
class TSelections;

class TDisplay : public TProjectObject {
    TARVIK_CLASS(TDisplay)
public:
    using TProjectObject::TProjectObject;
    ~TDisplay() override;
    void InitDefaults() override;
    // A stand-alone display of Project (held by the caller, reference count 1).
    static TDisplay* CreateMain(TProject* Project);
    void ReleaseReferences() override;
    // Windows that show displays by address (the rows of the Displays page) hear of each
    // display as it goes, before anything of it is freed.
    static int32_t AddFreeingHandler(std::function<void(TDisplay* Display)> Handler);
    static void RemoveFreeingHandler(int32_t Handle);

    // The view the display belongs to (taken from its collection).
    TMapView* View() const;
    // The display whose child collection holds this one; null at the top of a view.
    TDisplay* ParentDisplay() const;

    // ---- update brackets: the project's display bracket around the display's own ----
    void BeginUpdate() override;
    void EndUpdate() override;
    void CancelUpdate(bool ModifyProject) override;
    void DoUpdate(const TClassInfo* ItemClass) override;

    // ---- stored settings (setters signal only a real change; see the pass-on rules in
    // Display.cpp) ----
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool Value) { FIsGroup = Value; }
    TDisplays* ChildDisplays() const { return FChildDisplays; }
    // Copies Value's displays into the own collection.
    void SetChildDisplays(TDisplays* Value);
    TMapObjects* ChildObjects() const override;
    int ChildCount() const override;
    bool IsExpanded() const { return FIsExpanded; }
    void SetIsExpanded(bool Value) { FIsExpanded = Value; }
    bool IsTagged() const { return FIsTagged; }
    void SetIsTagged(bool Value) { FIsTagged = Value; }
    bool InLegend() const { return FInLegend; }
    void SetInLegend(bool Value);
    bool MembersInLegend() const { return FMembersInLegend; }
    void SetMembersInLegend(bool Value);
    const std::string& LegendDescript() const { return FLegendDescript; }
    void SetLegendDescript(const std::string& Value);
    bool LegendColumnBreak() const { return FLegendColumnBreak; }
    void SetLegendColumnBreak(bool Value);
    bool DrawAfterLabels() const { return FDrawAfterLabels; }
    void SetDrawAfterLabels(bool Value);
    bool DrawTags() const { return FDrawTags; }
    void SetDrawTags(bool Value) { FDrawTags = Value; }
    TStyleVisibility Visibility() const { return FVisibility; }
    void SetVisibility(TStyleVisibility Value);
    uint8_t VisibilityMask() const { return static_cast<uint8_t>(FVisibility.Mask()); }
    void SetVisibilityMask(uint8_t Value) { SetVisibility(TStyleVisibility::FromMask(Value)); }
    double MinScale() const { return FMinScale; }
    void SetMinScale(double Value);
    double MaxScale() const { return FMaxScale; }
    void SetMaxScale(double Value);
    double MaxDensity() const { return FMaxDensity; }
    void SetMaxDensity(double Value);
    double Alpha() const { return FAlpha; }
    void SetAlpha(double Value);
    bool IsTaggable() const { return FIsTaggable; }
    void SetIsTaggable(bool Value);
    bool IsSelectable() const { return FIsSelectable; }
    void SetIsSelectable(bool Value);
    bool IsLocateable() const { return FIsLocateable; }
    void SetIsLocateable(bool Value);
    bool IsEditable() const { return FIsEditable; }
    void SetIsEditable(bool Value);
    bool LocateByKey() const { return FLocateByKey; }
    void SetLocateByKey(bool Value);
    bool LocateByDistance() const { return FLocateByDistance; }
    void SetLocateByDistance(bool Value);
    bool LocateIntersection() const { return FLocateIntersection; }
    void SetLocateIntersection(bool Value);
    TStrings* TagDisplayFields() const;
    void SetTagDisplayFields(TStrings* Value);
    bool TagShowFieldName() const { return FTagShowFieldName; }
    void SetTagShowFieldName(bool Value);
    const std::string& TagActionDocument() const { return FTagActionDocument; }
    void SetTagActionDocument(const std::string& Value);
    const std::string& TagActionModule() const { return FTagActionModule; }
    void SetTagActionModule(const std::string& Value);
    TStrings* InfoDisplayFields() const;
    void SetInfoDisplayFields(TStrings* Value);
    bool AutoLabels() const { return FAutoLabels; }
    void SetAutoLabels(bool Value);
    const std::string& LabelFieldName() const { return FLabelFieldName; }
    void SetLabelFieldName(const std::string& Value);
    // A conversion of older projects: true takes the first tag field (or "Key") as label field.
    // Never kept: it always reads false.
    bool DrawAutoText() const { return false; }
    void SetDrawAutoText(bool Value);
    bool AllowOverlappingLabels() const { return FAllowOverlappingLabels; }
    void SetAllowOverlappingLabels(bool Value);
    bool TightLabels() const { return FTightLabels; }
    void SetTightLabels(bool Value);
    bool OrientedLabels() const { return FOrientedLabels; }
    void SetOrientedLabels(bool Value);
    bool LabelInvisibleFeatures() const { return FLabelInvisibleFeatures; }
    void SetLabelInvisibleFeatures(bool Value);
    // 1 = dropped first where labels crowd, 10 = last.
    int32_t LabelPriority() const { return FLabelPriority; }
    void SetLabelPriority(int32_t Value);
    bool SymbolWithLabel() const { return FSymbolWithLabel; }
    void SetSymbolWithLabel(bool Value);
    bool DuplicateLabels() const { return FDuplicateLabels; }
    void SetDuplicateLabels(bool Value);
    // Metres from the GPS fix (0 = no limit); stored and passed on, without behaviour here.
    int32_t GPSCaptureMax() const { return FGPSCaptureMax; }
    void SetGPSCaptureMax(int32_t Value);
    int32_t GPSDataMax() const { return FGPSDataMax; }
    void SetGPSDataMax(int32_t Value);
    bool ShowPolysForRaster() const { return FShowPolysForRaster; }
    void SetShowPolysForRaster(bool Value);

    // The error that stopped the last draw of this display, empty when it drew; the display
    // tree marks a display that failed. Kept for the run only.
    const std::string& DrawError() const { return FDrawError; }
    void SetDrawError(const std::string& Value) { FDrawError = Value; }

    // ---- label state of the label field (decoded and cached on use) ----
    // The id of the label table found last (0 before); the table itself is looked up by it.
    int32_t LabelTableId() const { return FLabelTableId; }
    bool LabelFieldNotFound() const { return FLabelFieldNotFound; }
    int32_t LabelIdx() const { return FLabelIdx; }
    // The feature class drops its label caches and the display forgets the one it used.
    void ClearMemLabels();
    // Per-pass flags of the drawing pipeline.
    bool FillLabelsCollected = false, PenLabelsCollected = false, SymbolLabelsCollected = false;

    // ---- binding to the feature, the style and another project ----
    // The feature, resolved lazily in the external project on first use; Feature() never
    // resolves anything when the display is not external.
    TCustomFeature* Feature() const;
    // The feature as set, without lazy resolution.
    TCustomFeature* StoredFeature() const { return FFeature; }
    void SetFeature(TCustomFeature* Value);
    int32_t GetFeatureId() const;
    void SetFeatureId(int32_t Value);
    int32_t GetQueryId() const;
    void SetQueryId(int32_t Value);
    // The style with its fallbacks (the external style, then the project's "Default"): never
    // null for a display of a project.
    TNewStyle* NewStyle() const;
    // The style as set.
    TNewStyle* StyleSet() const { return FNewStyle; }
    void SetNewStyle(TNewStyle* Value) { SetNewStyle(Value, false, false); }
    // Cascade gives the child displays styles too; SetAsDefault makes the style the feature's
    // default style.
    void SetNewStyle(TNewStyle* Value, bool Cascade, bool SetAsDefault);
    int32_t GetNewStyleId() const;
    void SetNewStyleId(int32_t Value);
    bool IsExternalFeature() const { return FIsExternalFeature; }
    void SetIsExternalFeature(bool Value) { FIsExternalFeature = Value; }
    bool IsExternalStyle() const { return FIsExternalStyle; }
    void SetIsExternalStyle(bool Value) { FIsExternalStyle = Value; }
    // The other project, opened or found on first use from the stored location.
    TProject* ExternalProject() const;
    void SetExternalProject(TProject* Value);
    // Relative to the display's project file; empty for a display of its own project.
    std::string GetExternalProjectLocation() const;
    void SetExternalProjectLocation(const std::string& Value);
    // The absolute location as stored.
    const std::string& ExternalLocation() const { return FExternalProjectLocation; }
    bool ExternalProjectNotFound() const { return FExternalProjectNotFound; }
    bool ExternalFeatureNotFound() const { return FExternalFeatureNotFound; }
    // The feature's project uses another coordinate system: geometry is converted when drawn.
    bool MustConvert() const { return FMustConvert; }
    // The own set, narrowed to (or, when empty, replaced by) the feature's allowed types.
    TFeatureTypes5 AllowedTypes() const;
    void SetAllowedTypes(TFeatureTypes5 Value);
    uint8_t AllowedTypesMask() const { return static_cast<uint8_t>(AllowedTypes().Mask()); }
    void SetAllowedTypesMask(uint8_t Value) { SetAllowedTypes(TFeatureTypes5::FromMask(Value)); }
    TFeatureType FeatureType() const;
    // The feature class itself, or the feature class of a query.
    TGeoFeature* GeoFeature() const;

    // ---- copying ----
    // The settings a member takes over from its group display.
    void Inherit(TDisplay* Parent);
    // From a display (its settings) or from a feature class or query (becomes its display).
    void Assign(TObject* Source) override;

    // ---- group displays ----
    // Brings the members in step with the feature's child classes or queries.
    void UpdateGroup(bool SetNames);
    // Members by name, numbers first in numeric order.
    void SortGroup();
    // Moves every member into the collection that holds the group display.
    void CollapseGroup();
    int32_t GetVisibleChildCount(const TDrawContext* Context);
    // With a drawing context, a display not visible on it is skipped with its descendants.
    void CollectDisplays(std::vector<TDisplay*>& List, const TDrawContext* Context);
    void CollectFeatures(std::vector<TCustomFeature*>& List, const TDrawContext* Context);
    void CollectGeoFeatures(std::vector<TGeoFeature*>& List, const TDrawContext* Context);
    // Queries that build results (neither qtNone nor qtQueries), each once.
    void CollectQueries(std::vector<TCustomFeature*>& List, const TDrawContext* Context);
    // Refilled on every read.
    const std::vector<TCustomFeature*>& AllFeatures();
    const std::vector<TGeoFeature*>& AllGeoFeatures();
    const std::vector<TMapTable*>& AllTables();
    // Deletion flag of UpdateGroup.
    bool DeleteMe() const { return FDeleteMe; }

    // ---- visibility, density and counts ----
    // The switch for printing (Preview) or browsing.
    bool GetVisible(bool Preview) const;
    // Switches printing and browsing on or off together; no change is signalled.
    void SetVisible(bool Value);
    bool GetVisibleState(const TDrawContext* Context, bool& ScaleConditional) const;
    bool IsStyleVisible(const TDrawContext* Context, int32_t Priority) const;
    bool GetStyleVisibleState(const TDrawContext* Context, bool& ScaleConditional) const;
    bool IsVisible(const TDrawContext* Context, bool CheckParent, int32_t Priority);
    // Entities in the context's visible rectangle per square centimetre of its drawing area.
    double GetDensity(const TDrawContext* Context);
    bool CanDraw(const TDrawContext* Context, TStyleElementType DrawType, int32_t Priority) const;
    bool CanSelect(const TDrawContext* Context) const;
    // All entities of the display's feature classes.
    int32_t GetEntityCount();
    // Entities whose bounds meet Rect; members only when visible on Context (if given).
    int32_t GetEntityCount(const TDRect& Rect, const TDrawContext* Context);
    TDRect GetBoundsRect();
    // Grows R by the display's bounds (takes them when R is empty); true when R changed or,
    // for an empty R, when the bounds are not empty.
    bool UnionBoundsRect(TDRect& R);

    // ---- hit tests and key lookups (DisplayHits.cpp); the caller frees what is returned ----
    // Adds to Selections the entities at P of the display, or of its members visible on
    // Context (the last drawn first). Buffer 0 on a surface with a scale picks within 4 pixels
    // plus half the style's drawn width; any other Buffer is the whole tolerance in map units.
    void GetEntitiesAt(const TDrawContext* Context, const TDPoint& P, double Buffer, bool EdgesOnly, bool EditableOnly,
                       TSelections* Selections);
    void GetEntitiesAt(const TDrawContext* Context, const TDPoint& P, double XBuffer, double YBuffer,
                       TSelections* Selections);
    // Adds the entities lying inside P widened by the tolerance(s).
    void GetEntitiesIn(const TDrawContext* Context, const TDPoint& P, double Buffer, TSelections* Selections);
    void GetEntitiesIn(const TDrawContext* Context, const TDPoint& P, double XBuffer, double YBuffer,
                       TSelections* Selections);
    // The topmost entity at P, or null.
    TEntity* GetTopEntityAt(const TDrawContext* Context, const TDPoint& P);
    // The entity with Key of the first of AllGeoFeatures that holds it, or null.
    TEntity* GetEntity(const std::string& Key);
    // As GetEntity, but only an entity lying inside AreaCoordList (within Buffer) counts.
    TEntity* GetEntityInside(const std::string& Key, TCoordList* AreaCoordList, double Buffer);
    // Every entity with Key in the display's classes (with InsideRect: whose bounds meet it,
    // edges included).
    std::unique_ptr<TEntities> GetEntitiesWithKey(const std::string& Key);
    std::unique_ptr<TEntities> GetEntitiesWithKey(const std::string& Key, const TDRect& InsideRect);
    // The entities whose keys begin with Key, from the key indexes without loading entities;
    // keys that continue with text sorting after "zzzzz" are not found.
    std::unique_ptr<TEntities> GetEntitiesWithPartialKey(const std::string& Key);

    // ---- drawing: device point lists passed to the context forms of the style as set;
    // nothing without one ----
    void DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount,
                       int32_t Priority);
    void DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawFills(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount);
    void DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles, int32_t PointCount);
    void DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& Text,
                  int32_t PointCount, bool LabelText);
    // The legend sample of the feature's kinds in the style.
    void DrawSample(TCanvas& Canvas, const TRect& Rect, const TDrawContext* Context);
    // Hooks around drawing the display's feature; they do nothing.
    void BeginDraw() {}
    void EndDraw() {}

    // ---- design tree ----
    int32_t SmallDesignPictureIndex() const;
    int32_t LargeDesignPictureIndex() const;
    // Popup entries for the selected objects List ("Group/Sort" ... "New/Display" sit under
    // their menus), and running one on them.
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    // The name, then the pictures again.
    void UpdateNode(TTreeNode* Node) override;
    void UpdateItem(TListItem* Item) override;
    void DesignDblClick();
    bool DesignDblClick(const std::vector<TObject*>& List) override {
        DesignDblClick();
        return true;
    }
    // Opens the display properties dialog through the display dialog handler.
    void PropertiesDlg(TDrawTarget* DrawTarget);
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild);

    // ---- labels, tags and tag actions (DisplayLabels.cpp) ----
    // The label of an entity from its id and stored label string, by the form LabelFieldName
    // names: "Label" (trimmed), "Label#n" (part n of "|"-separated parts), "FeatureId" or
    // "<table>.FeatureId" (the id), or a column (label table or label cache).
    std::string GetLabel(int64_t Id, const std::string& LabelStr);
    // The label of a key through the label table; the key itself without one.
    std::string GetLabel(const std::string& Key);
    // The linked table whose path and "." begin LabelFieldName, searched up the class tree;
    // null for "", "Key" and "Label". Its id is kept once found: a table deleted meanwhile is
    // not found by it, and the search by name runs again.
    TMapTable* FindLabelTable();
    // The display's path, then one line per tag field (or the label and the key without any).
    std::string GetTag(TEntity* Entity);
    std::string GetTag(int64_t Id);
    // Runs the tag action TagActionModule names for Key: a program (".exe"), an entry of a
    // library in the project folder (".dll"), or a plug-in module of the project. Programs and
    // libraries run only after the user agreed, once per action text.
    void ExecuteModule(const std::string& Key, void* Map);
    // (name, table) of every master table of the project linked to the feature class.
    void GetLinkedMasterTables(TStrings& Strings);
    void StylePropertiesDlg();
    // Settles nothing yet: false, DocSource untouched.
    bool GetTagAction(const std::string& Key, TMapTableField*& DocSource);

    // The stored-object export (ObjectStoreExport.cpp): the feature layer and style as object
    // references, the name kept as a property, the external and locating settings left out.
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;

private:
    // The search behind both point forms of GetEntitiesAt (OnlyOne: stop at the first hit).
    void SearchEntitiesAt(const TDrawContext* Context, const TDPoint& P, double Buffer, bool EdgesOnly,
                          bool EditableOnly, bool OnlyOne, TSelections* Selections);
    // Runs Probe on the feature of the display or of each member (the last first, no visibility
    // test of the group's own) and adds what it finds to Selections.
    void ProbeMembers(const TDrawContext* Context, TSelections* Selections,
                      const std::function<void(TCustomFeature* Feature, TEntities& Found)>& Probe);
    // The style's half drawn width in map units for the feature's kind.
    double HitHalfWidth(const TDrawContext* Context) const;

    // Stores Value and signals a change when it differs.
    template <typename V>
    bool Store(V& Field, const V& Value);
    bool StoreFloat(double& Field, double Value);
    // Runs Setter with Value on every child display.
    template <typename V>
    void PassOn(void (TDisplay::*Setter)(V), V Value);
    // Passes on when the display is a group and the project is not being read.
    bool PassesOn() const;
    TCustomFeature* ResolveFeature();
    void BindFeatureById(int32_t Value, int32_t& ExternalId, bool Query);
    TProject* ResolveExternalProject();
    TNewStyle* ResolveStyle();
    bool MustConvertFrom(TProject* Other) const;
    // The location checked with the user's help; a different, non-empty answer replaces the
    // stored one and flags the display changed.
    std::string CheckedLocation();
    // Members assigned from the features in order: existing members reused by position,
    // missing ones appended, surplus ones freed from the end.
    void AssignMembers(const std::vector<TCustomFeature*>& Members);
    // Element kinds that matter for the effective types (WithRaster: the raster rule of
    // IsStyleVisible).
    TStyleElementTypes ElementTypes(bool WithRaster) const;
    // The same for the effective types given: the feature's allowed types, narrowed by
    // AllowedTypes.
    TStyleElementTypes ElementTypesOf(TFeatureTypes5 Effective, bool WithRaster) const;
    // AllowedTypes for the feature's allowed types given, so that a caller that has them reads
    // them once.
    TFeatureTypes5 AllowedTypesOf(TFeatureTypes5 FeatureTypes) const {
        return FAllowedTypes.Empty() ? FeatureTypes : FAllowedTypes * FeatureTypes;
    }
    bool LabelFontsAsked() const;
    bool SwitchAndScale(const TDrawContext* Context) const;
    // The feature's default style (the project's "Default" when it names none).
    static TNewStyle* DefaultStyleOf(TCustomFeature* Feature);
    // The kind of a thematic query; qtNone for anything else.
    static TQueryType QueryTypeOf(const TCustomFeature* Feature);

    TDisplays* FChildDisplays = nullptr;
    bool FIsGroup = false;
    bool FIsExpanded = false;
    bool FIsTagged = false;
    bool FInLegend = true;
    bool FMembersInLegend = true;
    std::string FLegendDescript;
    bool FLegendColumnBreak = false;
    bool FDrawAfterLabels = false;
    TFeatureTypes5 FAllowedTypes;
    bool FDrawTags = false;
    TCustomFeature* FFeature = nullptr;
    bool FMustConvert = false;
    TNewStyle* FNewStyle = nullptr;
    bool FIsExternalFeature = false, FIsExternalStyle = false;
    TProject* FExternalProject = nullptr;
    std::string FExternalProjectLocation;
    int32_t FExternalFeatureId = -1, FExternalQueryId = -1, FExternalStyleId = -1;
    bool FExternalProjectNotFound = false, FExternalFeatureNotFound = false;
    TStyleVisibility FVisibility{EStyleVisibility::svPrint, EStyleVisibility::svBrowse};
    double FMinScale = 0, FMaxScale = 0, FMaxDensity = 0;
    double FAlpha = 1.0;
    bool FIsTaggable = true, FIsSelectable = true, FIsLocateable = true, FIsEditable = true;
    bool FLocateByKey = true, FLocateByDistance = false, FLocateIntersection = false;
    std::unique_ptr<TStringList> FTagDisplayFields;
    bool FTagShowFieldName = false;
    std::string FTagActionDocument, FTagActionModule;
    std::unique_ptr<TStringList> FInfoDisplayFields;
    bool FAutoLabels = true;
    int32_t FLabelTableId = 0;
    std::string FDrawError;
    std::string FLabelFieldName;
    bool FLabelFieldNotFound = false;
    int32_t FLabelIdx = -1;
    bool FAllowOverlappingLabels = false, FTightLabels = false, FOrientedLabels = true;
    bool FLabelInvisibleFeatures = false;
    int32_t FLabelPriority = 1;
    bool FSymbolWithLabel = false, FDuplicateLabels = false;
    int32_t FGPSCaptureMax = 0, FGPSDataMax = 0;
    bool FShowPolysForRaster = false;
    // Handle of the tag-action library, loaded on first use; null when not loaded.
    void* FLibHandle = nullptr;
    std::vector<TCustomFeature*> FAllFeatures;
    std::vector<TGeoFeature*> FAllGeoFeatures;
    std::vector<TMapTable*> FAllTables;
    bool FDeleteMe = false;
    bool FDestroying = false;
    TMemLabels* FMemLabels = nullptr;
    // The tag-action text the user agreed to run (a program or library is asked for again
    // when the text changes).
    std::string FTrustedTagAction;
};

class TDisplays : public TProjectObjects {
    TARVIK_CLASS(TDisplays)
public:
    // The displays of a view, or the child displays of a display.
    explicit TDisplays(TMapObject* Parent);
    using TProjectObjects::TProjectObjects;

    TDisplay* GetItem(int Index) const { return static_cast<TDisplay*>(TProjectObjects::GetItem(Index)); }
    // A new display; in the child collection of a display it inherits that display's settings.
    TDisplay* Add();
    // A new display assigned from Feature.
    TDisplay* New(TCustomFeature* Feature);
    TDisplay* New(const std::string& Name, TCustomFeature* Feature, TNewStyle* Style);
    void DeleteByName(const std::string& Name);
    void DeleteById(int32_t Id);
    // Depth first through the child displays.
    TDisplay* GetById(int32_t Id) const;
    // Depth first, ignoring case.
    TDisplay* GetByName(const std::string& Name) const;
    // The first display whose feature or feature class is Feature; with Recurse each display's
    // members are searched before the next display.
    TDisplay* GetByFeature(const TCustomFeature* Feature, bool Recurse) const;
    // Depth first over displays with a feature class; those without are skipped with their
    // members.
    TGeoFeature* GetFeatureByName(const std::string& Name) const;
    int32_t GetEntityCount(const TDRect& Rect, const TDrawContext* Context);
    // Every display switched on (off) for printing and browsing; the project is flagged
    // modified but no change notification is sent (the caller redraws).
    void ShowAll() { ShowOrHideAll(true); }
    void HideAll() { ShowOrHideAll(false); }
    const std::vector<TCustomFeature*>& AllFeatures();
    const std::vector<TGeoFeature*>& AllGeoFeatures();
    void CollectDisplays(std::vector<TDisplay*>& List, const TDrawContext* Context);
    void CollectFeatures(std::vector<TCustomFeature*>& List, const TDrawContext* Context);
    void CollectGeoFeatures(std::vector<TGeoFeature*>& List, const TDrawContext* Context);
    void CollectQueries(std::vector<TCustomFeature*>& List, const TDrawContext* Context);

    // The view whose displays these are: the parent view, or the parent display's view.
    TMapView* View() const;
    // The display that owns this collection; null for the displays of a view.
    TDisplay* ParentDisplay() const;

    void BeginUpdate() override;
    void EndUpdate() override;
    void CancelUpdate(bool ModifyProject) override;
    void DoUpdate(const TClassInfo* ItemClass) override;

    // Drop onto the collection: displays of the same project move here (last), displays of
    // another project are copied; anything else is ignored.
    bool DragAccept(const std::vector<TObject*>& Source) const;
    void DragDrop(const std::vector<TObject*>& Source);
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override { return DragAccept(Source); }
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override { DragDrop(Source); }

private:
    void ShowOrHideAll(bool Visible);
    std::vector<TCustomFeature*> FAllFeatures;
    std::vector<TGeoFeature*> FAllGeoFeatures;
};

// The display properties dialog, installed by the dialog layer (display, draw target for the
// previews or null); answers the modal result. Without one nothing opens.
using TDisplayDialogHandler = std::function<int32_t(TDisplay* Display, TDrawTarget* DrawTarget)>;
void SetDisplayDialogHandler(TDisplayDialogHandler Handler);

}  // namespace tarvik
