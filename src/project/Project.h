// The root of one map project: it owns the project's collections (users, databases, plug-in
// modules), holds its coordinate systems and coordinate settings, counts its own references,
// keeps the modified flag and fires the change events of the windows that show it, gathers
// display-change notifications inside nested brackets, and keeps what the project-bound
// objects read and change (the id counter, the list of all objects, the design entries held
// back while the project is read).
//
// What must stay true:
// - LastObjectId only ever rises (0 after Close);
// - OnChange fires once per change from saved to modified;
// - a project is destroyed once: Release of the last reference, never again while it is
//   being destroyed;
// - no secret is written with the project: Password is kept as a digest, and database
//   passwords read empty while the project is written (Writing).
#pragma once

#include "core/MapConst.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TProjectObject;
class TCustomProjection;
class TUser;
class TUsers;
class TMapDatabase;
class TMapDatabases;
class TMapTableParams;
class TMapTables;
class TMapModules;
class TGeoFeatures;
class TEntityIterator;
class TGeoFeature;
class TMapView;
class TComponentClass;
class TActionClass;
struct TDPoint;
struct TWJPFiles;
struct TOlderStores;
class TStorage;
class TMapViews;
class TFloatingObjects;
class TCallouts;
class TPrintFrames;
class TShapes;
class THatches;
class TNewStyles;
class TNewStyle;
class TDisplays;
class TSymbolPicture;
class TStoredObject;
class TStoredObjects;
class TZoomStates;
class TReports;

using TColor = uint32_t;
using TDisplayChangeEvent = TMethod<void(TObject* Sender, TObject* Display, TObject* Previous)>;

// The logon dialog of a project ("User logon"): true on OK with the entered name and password.
using TUserLogonHandler = std::function<bool(std::string& User, std::string& Password)>;
// Installed by the GUI; without one the dialog cannot be shown and UserLogonDlg gives false.
void SetUserLogonHandler(TUserLogonHandler Handler);

// The window that shows and changes a project's coordinate systems; the program installs it at
// start-up (the engine has no windows). Without one CoordSysDlg does nothing.
class TProject;
using TCoordSysDialog = std::function<void(TProject& Project)>;
void SetCoordSysDialog(TCoordSysDialog Dialog);

// The project's own windows: information, options and the view and style choosers. The
// windowed layer installs them at start-up; without them InfoDlg and SettingsDlg show nothing and
// the choosers answer null.
struct TProjectDialogHandlers {
    std::function<void(TProject& Project)> Info, Settings;
    std::function<TMapView*(TProject& Project)> SelectView;
    std::function<TNewStyle*(TProject& Project)> SelectStyle;
};
void SetProjectDialogHandlers(TProjectDialogHandlers Handlers);

class TProject : public TObject {
    TARVIK_CLASS(TProject)
public:
    TProject();
    ~TProject() override;

    // ---- lifetime ----
    int32_t RefCount() const { return FRefCount; }
    void Reference() { ++FRefCount; }
    // Drops one reference; the last one destroys the project. Null is accepted.
    static void Release(TProject* Project);
    void Release() { Release(this); }
    void Free() { Release(this); }
    // Runs the close events and empties the document; callouts, modules and string lists stay.
    // Windows hear of it first (AddCloseHandler), while every object still lives.
    void Close();
    // Windows that show a project's objects let go of them here; Remove... before the window
    // goes. Handlers run in the order added.
    static int32_t AddCloseHandler(std::function<void(TProject* Project)> Handler);
    static void RemoveCloseHandler(int32_t Handle);

    // ---- stored properties ----
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    const std::string& Description() const { return FDescription; }
    void SetDescription(const std::string& Value);
    int32_t UniqueId() const { return FUniqueId; }
    void SetUniqueId(int32_t Value) { FUniqueId = Value; }
    double MapVersion() const { return FMapVersion; }
    void SetMapVersion(double Value) { FMapVersion = Value; }
    const std::string& AppTitle() const { return FAppTitle; }
    void SetAppTitle(const std::string& Value);
    const std::string& AuthorInfo() const { return FAuthorInfo; }
    void SetAuthorInfo(const std::string& Value) { SetText(FAuthorInfo, Value); }
    const std::string& VersionInfo() const { return FVersionInfo; }
    void SetVersionInfo(const std::string& Value) { SetText(FVersionInfo, Value); }
    const std::string& ModifiedBy() const { return FModifiedBy; }
    void SetModifiedBy(const std::string& Value) { FModifiedBy = Value; }
    TDateTime ModifyDate() const { return FModifyDate; }
    void SetModifyDate(TDateTime Value) { FModifyDate = Value; }
    int32_t IndexBlockSize() const { return FIndexBlockSize; }
    void SetIndexBlockSize(int32_t Value) { FIndexBlockSize = Value; }
    double SplashDelay() const { return FSplashDelay; }
    void SetSplashDelay(double Value);
    // The picture shown while the project opens (empty: none); assigning copies it.
    TSymbolPicture* SplashImage() const { return FSplashImage.get(); }
    void SetSplashImage(TSymbolPicture* Value);
    const std::string& StartupPlugin() const { return FStartupPlugin; }
    void SetStartupPlugin(const std::string& Value) { FStartupPlugin = Value; }
    bool DelayedOpenExternal() const { return FDelayedOpenExternal; }
    void SetDelayedOpenExternal(bool Value) { SetFlag(FDelayedOpenExternal, Value); }
    int32_t SecurityId() const { return FSecurityId; }
    void SetSecurityId(int32_t Value) { SetInt(FSecurityId, Value); }
    // Kept in the file as a salted digest; nothing checks it.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value);
    bool AllowExport() const { return FAllowExport; }
    void SetAllowExport(bool Value) { SetFlag(FAllowExport, Value); }
    bool AllowTableChanges() const { return FAllowTableChanges; }
    void SetAllowTableChanges(bool Value) { SetFlag(FAllowTableChanges, Value); }
    TUsers* Users() const { return FUsers; }
    // The top level of the feature-class tree.
    TGeoFeatures* GeoFeatures() const { return FGeoFeatures; }
    // The project's views, streamed after the layout objects they refer to by id.
    TMapViews* Views() const { return FViews; }
    // Floating objects, callouts and print frame sets of the page layout.
    TFloatingObjects* FloatingObjects() const { return FFloatingObjects; }
    TCallouts* Callouts() const { return FCallouts; }
    TPrintFrames* PrintFrames() const { return FPrintFrames; }
    TMapDatabases* Databases() const { return FDatabases; }
    // Parameters the linked tables share, and the linked tables of no feature class.
    TMapTableParams* UserParameters() const { return FUserParameters; }
    TMapTables* MasterTables() const { return FMasterTables; }
    // Saved locations (after the views they name) and reports.
    TZoomStates* ZoomStates() const { return FZoomStates; }
    TReports* Reports() const { return FReports; }
    // The project's own shapes (with their groups) and hatches; built-in ones are never stored.
    TShapes* Shapes() const { return FShapes; }
    THatches* Hatches() const { return FHatches; }
    // The project's styles (read after the shapes and hatches they refer to).
    TNewStyles* NewStyles() const { return FNewStyles; }
    TStrings* CustomColours() const { return FCustomColours.get(); }
    void SetCustomColours(TStrings* Value);
    // Names of the plug-in entries the project loads ("prefix.Entry").
    TStrings* Plugins() const { return FPlugins.get(); }
    void SetPlugins(TStrings* Value);
    // The highest object id handed out or read; it only ever rises (0 after emptying).
    int32_t LastObjectId() const { return FLastObjectId; }
    void SetLastObjectId(int32_t Value);
    void ClearLastObjectId() { FLastObjectId = 0; }
    const std::string& UpdateURL() const { return FUpdateURL; }
    void SetUpdateURL(const std::string& Value) { SetText(FUpdateURL, Value); }
    int32_t GPSRouteFeatureId() const { return FGPSRouteFeatureId; }
    void SetGPSRouteFeatureId(int32_t Value) { SetInt(FGPSRouteFeatureId, Value); }
    int32_t GPSPositionFeatureId() const { return FGPSPositionFeatureId; }
    void SetGPSPositionFeatureId(int32_t Value) { SetInt(FGPSPositionFeatureId, Value); }
    TColor GPSMarkerColour() const { return FGPSMarkerColour; }
    void SetGPSMarkerColour(TColor Value);
    bool GPSAutoKey() const { return FGPSAutoKey; }
    void SetGPSAutoKey(bool Value) { SetFlag(FGPSAutoKey, Value); }
    int32_t ActiveProfile() const { return FActiveProfile; }
    void SetActiveProfile(int32_t Value) { SetInt(FActiveProfile, Value); }
    // The styles selected and highlighted features are drawn in, held by reference. Reading
    // one that is not set takes the styles' default selection or highlight style.
    TNewStyle* SelectStyle();
    void SetSelectStyle(TNewStyle* Value);
    TNewStyle* HighlightStyle();
    void SetHighlightStyle(TNewStyle* Value);
    // Stored by id: 0 while no style is held; the style of that id among NewStyles (read before
    // them), none when there is no such style.
    int32_t SelectStyleId();
    void SetSelectStyleId(int32_t Value);
    int32_t HighlightStyleId();
    void SetHighlightStyleId(int32_t Value);

    // ---- coordinate system and coordinate display ----
    // Made as "Non-earth" on first read outside stream reading.
    TCustomProjection* Projection();
    void SetProjection(TCustomProjection* Value);
    std::string ProjectionName();
    void SetProjectionName(const std::string& Value);
    TCustomProjection* Projection2() const { return FProjection2; }
    void SetProjection2(TCustomProjection* Value);
    std::string Projection2Name() const;
    void SetProjection2Name(const std::string& Value);
    bool UseProjection2() const { return FUseProjection2; }
    void SetUseProjection2(bool Value);
    bool PickMeridian() const { return FPickMeridian; }
    void SetPickMeridian(bool Value);
    double Accuracy() const { return FAccuracy; }
    void SetAccuracy(double X);
    TCoordDisplayFormat CoordDisplayFormat() const { return FCoordDisplayFormat; }
    void SetCoordDisplayFormat(TCoordDisplayFormat Value);
    int32_t Decimals() const { return FDecimals; }
    void SetDecimals(int32_t Value);
    double PartDistance() const { return FPartDistance; }
    void SetPartDistance(double X);
    int32_t NumScale() const { return FNumScale; }
    int32_t DecimalsM();
    int32_t DecimalsMin();
    int32_t DecimalsSec();
    int32_t DecimalsLL();
    // Latitude/longitude on WGS 84, made on first read.
    TCustomProjection* WGS84();
    bool Metric();
    // Gives the project Value (null: "Non-earth") with every feature class converted into it
    // and saves the project. False when the conversion failed or was aborted: the project then
    // keeps its old system, accuracy and database coordinate type over its unchanged data.
    bool ChangeProjection(TCustomProjection* Value);
    // The coordinate-system dialog on Projection and Projection2 (see SetCoordSysDialog).
    void CoordSysDlg();

    // ---- current user ----
    // The current user; logs "Default user" on first when there is none.
    TUser* User();
    TUser* CurrentUser() const { return FUser; }
    // Makes the named map user current; raises EMapError on a wrong name or password.
    void SetUser(const std::string& UserName, const std::string& Password);
    bool CapabilitySupported(TCapability Capability);
    bool UserLogonDlg();
    // The project database's own user with its privilege bits.
    void SetDbUser(int64_t Privileges);

    // ---- plug-in modules ----
    TMapModules* Modules() const { return FModules; }
    TStrings* PluginIni() const { return FPluginIni.get(); }
    // Trust of the project's folder for plug-ins is asked once and remembered.
    void LoadModules();

    // ---- state ----
    const std::string& Location() const { return FLocation; }
    void SetLocation(const std::string& Value) { FLocation = Value; }
    // Set explicitly, else the folder of Location (for "://" locations the part after it).
    std::string LocalPath() const;
    void SetLocalPath(const std::string& Value) { FLocalPath = Value; }
    int32_t ProjectId();
    // The id without assigning one (0 when it was never read).
    int32_t StoredProjectId() const { return FProjectId; }
    bool IsOpen() const { return FIsOpen; }
    void SetIsOpen(bool Value) { FIsOpen = Value; }
    bool IsOpening() const { return FIsOpening; }
    void SetIsOpening(bool Value) { FIsOpening = Value; }
    bool IsSecondary() const { return FIsSecondary; }
    void SetIsSecondary(bool Value);
    bool Destroying() const { return FDestroying; }
    // The project is being loaded from its stream / its stream is being read / written.
    bool Loading() const { return FLoading; }
    void SetLoading(bool Value) { FLoading = Value; }
    bool Reading() const { return FReading; }
    void SetReading(bool Value) { FReading = Value; }
    bool Writing() const { return FWriting; }
    void SetWriting(bool Value) { FWriting = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool Compress() const { return FCompress; }
    void SetCompress(bool Value) { FCompress = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool Compacting() const { return FCompacting; }
    void SetCompacting(bool Value) { FCompacting = Value; }
    bool Upgrading() const { return FUpgrading; }
    void SetUpgrading(bool Value) { FUpgrading = Value; }
    TDateTime FirstModifyTime() const { return FFirstModifyTime; }
    int32_t BackupNumber() const { return FBackupNumber; }
    void SetBackupNumber(int32_t Value) { FBackupNumber = Value; }
    // ---- the project database ----
    // Finds, relocates or creates and connects the project's own database (map versions above
    // 3.999; null below): a database name equal to the project file's with ".db" becomes ".db",
    // a missing file is looked for with the user's help and created empty when not found, a
    // project without one gets one. Raises EMapError when it cannot be connected.
    TMapDatabase* BindProjectDB();

    // ---- the project file ----
    // Opens the project at Path: a project already open there becomes primary and nothing is
    // read; a "://" location or a ".map" file is read by OpenMAP; anything else gives false.
    // LocalPath is not used.
    bool Open(const std::string& Path, const std::string& LocalPath);
    // Reads the `.map` file at Path into the project: true when the project ends open, false
    // when the log-on was cancelled. Raises EMapError for a missing, unknown or unreadable
    // file; a failed open leaves the project closed.
    bool OpenMAP(const std::string& Path);
    // Writes the project file: true when it was written (a user without capSave writes nothing).
    bool Save();
    // Writes the project with its own database and spatial-index files to Path and reopens it
    // there: true when the reopening succeeded. Asks before overwriting (ConfirmOverwrite) and
    // when Path's file system looks too small.
    bool SaveAs(const std::string& Path, bool ConfirmOverwrite);
    // The writer behind Save: the newer-version question, the backup of the first write of an
    // opening (unless NoBackup), ModifyDate/ModifiedBy, and the crash-safe write of the stream.
    void WriteProjectFile(bool NoBackup);
    // The text form of the component stream in a new file at Path (an existing file is refused).
    void SaveTemplate(const std::string& Path);
    // A new, empty project saved at Path and reopened there (false when that failed). Raises
    // EMapError when a file exists at Path.
    bool New(const std::string& Path);
    // The file dialogs in front of OpenMAP, SaveAs and SaveTemplate (false when cancelled); the
    // last two raise EMapError "Project is closed" for a closed project.
    bool OpenDlg();
    bool SaveAsDlg();
    // Asks for the file of a new project, makes it (New) and then asks for its coordinate
    // system until one is chosen or the non-earth system is accepted; false when cancelled.
    bool NewDlg();
    void SaveTemplateDlg();
    // The plain component stream of the project (signature included), passwords left out.
    std::vector<uint8_t> ProjectStream();
    // Reads a ".wjp" project: the component stream in a plain file with its indexed stores
    // ".wje", ".wja" and ".wji" beside it. Raises EMapError like OpenMAP; a failed open leaves
    // the project closed.
    bool OpenWJP(const std::string& Path);
    // True when the project is kept as a ".wjp" file.
    bool IsWJP() const;
    // The paged stores of map versions 1.2 to 3.999, open while the project is (null without).
    TOlderStores* OlderStores() const { return FOlderStores.get(); }
    TStorage* EntityStore() const;
    TStorage* AttributeStore() const;
    TStorage* GridStore() const;
    // Takes Stores as the project's (null closes them).
    void SetOlderStores(std::unique_ptr<TOlderStores> Stores);
    // SaveAs to a ".wjp" path: the stream and the indexed stores, then reopened there.
    bool SaveAsWJP(const std::string& Path);
    // Brings the queries and spatial indexes up to date after opening, through what the query
    // and index code registers (SetProjectFileHooks).
    void RegenerateAfterOpen();
    // Deletes every display of all views that shows a feature class of a project in FileList.
    void RemoveReferences(const std::vector<std::string>& FileList);
    // From the project database's connection (defaults without one).
    TGeometryFormat GeometryFormat() const { return FGeometryFormat; }
    TComponentClass* RootComponentClass() const { return FRootComponentClass; }
    TActionClass* RootActionClass() const { return FRootActionClass; }

    // Locations of other projects this project's displays refer to (sorted, no duplicates).
    TStrings* ExternalProjects() const { return FExternalProjects.get(); }
    // The project's own database among Databases (null when it has none).
    TMapDatabase* ProjectDB() const;
    // True when an open project lists this one among its external projects.
    bool IsExternal() const;
    // Makes the project primary, records it among the recent projects and fires the
    // open-projects list's OnActivate.
    void Activate();
    // Makes the project primary with C and scale S as the list's pending activation (nothing
    // is recorded among the recent projects).
    void Activate(const TDPoint& C, double S);
    // Whether the project may close: a modified one asks whether to save (Yes saves, No
    // closes without saving, Cancel refuses). Once agreed, later calls agree without asking.
    bool CanClose();

    // ---- dialogs and the design tree's commands (ProjectDesign.cpp) ----
    // "Project information" and "Project options" (modal; the answer is not needed).
    void InfoDlg();
    void SettingsDlg();
    // "Select a view" without a preselected view; null when cancelled.
    TMapView* SelectViewDlg();
    // "Select style" over the project's styles; null when cancelled.
    TNewStyle* SelectStyleDlg();
    // Security, start-up and auto-save settings are not kept per project here: these stay for
    // the callers that still ask for them.
    void SecurityDlg() {}
    void StartupDlg() {}
    void DoAutoSave() {}
    // The project's entries in the design tree ("-" a separator, "Tools/..." a submenu entry);
    // "Save" only while modified, "Close" not while another project refers to this one.
    std::vector<std::string> DesignPopupItems();
    void DesignPopupCommand(const std::string& Item);

    // ---- exports and re-imports (ProjectCommands.cpp) ----
    // Asks for an exchange file (the filter chosen last is offered, kept in the settings value
    // "LastExport") and writes It's entities there. Refused when the user may not export or
    // the project does not allow exports.
    void ExportDlg(TEntityIterator* It);
    // One line "X Y Z" per coordinate of every entity, "." as decimal separator.
    void ExportXYZ(const std::string& FileName, TEntityIterator* It);
    // Runs the stored shapefile, CSV and database imports of every feature class; a failing
    // class is reported to the busy handler and the next one follows.
    void ReimportAll();

    // ---- indexes, queries, structure and compaction (ProjectCommands.cpp) ----
    void RegenIndexes();
    void RegenQueries();
    // The queries using the user parameters named in the comma-separated Params.
    void RegenParamQueries(const std::string& Params);
    void RegenParamQueries(const std::vector<TObject*>& Params);
    // The views, the feature classes and the master tables as indented text in the file Path.
    void ExportStructure(const std::string& Path);
    // Asks for the file; EMapError "Project is closed" when the project is not open.
    void ExportStructureDlg();
    // Compacts the older stores with BlockSize as the new index block size (asked in KiB when
    // 0), then saves; the project leaves the open list and closes unless someone holds it.
    void Pack(int32_t BlockSize);
    // Compacts the entity and attribute stores and the grid in place, then saves.
    void QuickPack();
    void Optimize();
    // Frees the grid, deletes the ".idx" file beside the project and clears the class indexes.
    void DropIndex();
    void DropPictures();

    // Every view depth first, each followed by its child views.
    std::vector<TMapView*> AllViews() const;
    // Every style depth first with its child styles.
    std::vector<TNewStyle*> AllStyles() const;
    // The user parameters.
    std::vector<TObject*> AllParams() const;
    // The classes named by GPSRouteFeatureId and GPSPositionFeatureId; setting null stores -1.
    TGeoFeature* GPSRouteFeature() const;
    void SetGPSRouteFeature(TGeoFeature* Value);
    TGeoFeature* GPSPositionFeature() const;
    void SetGPSPositionFeature(TGeoFeature* Value);

    // Every object of the project by registration order; entry 0 is the project itself. A dead
    // object's entry is set to null, never removed, so that positions stay stable.
    std::vector<TObject*>& AllObjects() { return FAllObjects; }
    const std::vector<TObject*>& AllObjects() const { return FAllObjects; }
    // Objects whose design entry was held back while the project was read.
    std::vector<TProjectObject*>& DesignAddList() { return FDesignAddList; }
    // After reading: the held-back objects get their design entries, in order.
    void DesignAddDeferred();

    // ---- upgrading and temporary projects ----
    // Brings the settings of an older map up to date in memory (one version step after the
    // other) and warns, with a main window, about maps too old or too new to work fully.
    void Upgrade();
    // Converts a map of the paged stores into a project-database map of version 5.1 and saves
    // it; a failure rolls the database back and passes on (Upgrading then stays set).
    void UpgradeTarvik4();
    // Importers: new temporary stores, the classes emptied; always true.
    bool StartOpenTemp();
    // Importers: one view showing every non-empty class, empty classes freed, a group with a
    // single child replaced by that child.
    void EndOpenTemp(const std::string& NewLocation);
    // Coordinates within +-400 on the non-earth system become latitude/longitude.
    void GuessProjection();
    // "Project<n>.map" in the folder of Path, for the first n from 1 that is not taken.
    static std::string GetNewLocation(const std::string& Path);
    // A display in the default style for every class of Features with entities; the others
    // are freed.
    void AddDisplaysForFeatures(TDisplays* Displays, TGeoFeatures* Features);
    bool OpenEPANET(const std::string& FileName);
    void ExportEPANET(const std::string& FileName);

    // ---- export to the stored-object files of the next format (ObjectStoreExport.cpp) ----
    // Names beginning with "Last" left out, "NewStyles" and "GeoFeatures" renamed, "Accuracy"
    // as a double; true when the property was written or is left out.
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName);
    // Opens the project's store ("<file>.tarvik"), empties it and makes one stored object per
    // entry of the list of all objects (their positions become the new ids). Nothing when the
    // project has a store already.
    void PrepareTarvik5();
    // Writes every open project (or those given) into its store; every store is closed at the
    // end, also after an error, which stops the export.
    static void ExportTarvik5(std::vector<TProject*> Projects = {});
    TStoredObjects* ExportStore() const { return FExportStore; }
    // Set when the last export of the project finished.
    bool Exported() const { return FExported; }

    // ---- change notification ----
    bool Modified() const { return FModified; }
    void SetModified(bool Value);
    // Flags the project modified and fires OnChange, only on the first change after a save.
    // Without Loading nothing happens while the project is closed or being loaded; with Loading
    // a change made while loading still counts.
    void Changed(bool Loading = false);
    void TitleChanged();
    void UserChanged();
    void ViewsChanged();
    void MapChanged();
    void TablesChanging();

    // Display-update brackets: changes inside end in one notification.
    void BeginDisplayUpdate();
    void DisplayChanged(TObject* Display);
    void DisplaysChanged();
    void EndDisplayUpdate();
    void CancelDisplayUpdate();
    int32_t DisplayUpdateCount() const { return FDisplayUpdateCount; }

    TNotifyEvent OnViewsChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnModify;
    TNotifyEvent OnChange;
    TNotifyEvent OnMapChange;
    TNotifyEvent OnUserChange;
    TNotifyEvent OnTitleChange;
    TNotifyEvent OnDisplaysChange;
    TDisplayChangeEvent OnDisplayChange;
    TNotifyEvent OnTablesChanging;

    // Every live project, in creation order (the open ones until the open-projects list
    // takes their place).
    static const std::vector<TProject*>& Instances();

private:
    void SetText(std::string& Field, const std::string& Value);
    void SetFlag(bool& Field, bool Value);
    void SetInt(int32_t& Field, int32_t Value);
    // Holds Value by reference in Field, letting go of the style held before.
    static void SetStyleRef(TNewStyle*& Field, TNewStyle* Value);
    bool IsLatLon() const;
    // Round(log10(Factor)) of the units of Projection; 0 for a factor of 1.
    int32_t UnitsLog();
    // The open project database connection, when the project database is connected.
    class TTarvikSQLite* ProjectDatabase();
    // After the stream is read into a primary project: its splash picture, when it has one,
    // opens the splash window (through the program's opener).
    void OpenSplash();
    // Lets the splash window of this opening close once its delay has passed.
    void SplashLoaded();

    int32_t FRefCount = 1;
    std::string FName, FDescription, FAppTitle, FAuthorInfo, FVersionInfo, FModifiedBy;
    int32_t FUniqueId = 0;
    double FMapVersion = 0;
    TDateTime FModifyDate = 0;
    TCustomProjection* FProjection = nullptr;
    TCustomProjection* FProjection2 = nullptr;
    TCustomProjection* FWGS84 = nullptr;
    bool FUseProjection2 = false;
    bool FPickMeridian = false;
    double FAccuracy = 0.001;
    TCoordDisplayFormat FCoordDisplayFormat = TCoordDisplayFormat::csXY;
    int32_t FDecimals = 3;
    int32_t FNumScale = 3;
    double FPartDistance = 100;
    int32_t FIndexBlockSize = 65536;
    double FSplashDelay = 1.5;
    std::unique_ptr<TSymbolPicture> FSplashImage;
    std::string FStartupPlugin;
    bool FDelayedOpenExternal = false;
    int32_t FSecurityId = 0;
    std::string FPassword;
    bool FAllowExport = true;
    bool FAllowTableChanges = true;
    TUsers* FUsers = nullptr;
    TGeoFeatures* FGeoFeatures = nullptr;
    TMapDatabases* FDatabases = nullptr;
    TMapTableParams* FUserParameters = nullptr;
    TMapTables* FMasterTables = nullptr;
    TZoomStates* FZoomStates = nullptr;
    TReports* FReports = nullptr;
    TNewStyle* FSelectStyle = nullptr;
    TNewStyle* FHighlightStyle = nullptr;
    TMapModules* FModules = nullptr;
    TMapViews* FViews = nullptr;
    TFloatingObjects* FFloatingObjects = nullptr;
    TCallouts* FCallouts = nullptr;
    TPrintFrames* FPrintFrames = nullptr;
    TShapes* FShapes = nullptr;
    THatches* FHatches = nullptr;
    TNewStyles* FNewStyles = nullptr;
    std::unique_ptr<TStringList> FCustomColours, FPlugins, FPluginIni, FExternalProjects;
    int32_t FLastObjectId = 0;
    std::string FUpdateURL;
    int32_t FGPSRouteFeatureId = 0, FGPSPositionFeatureId = 0;
    TColor FGPSMarkerColour = 0;
    bool FGPSAutoKey = false;
    int32_t FActiveProfile = 1;

    TUser* FUser = nullptr;
    std::string FLocation, FLocalPath;
    int32_t FProjectId = 0;
    bool FIsOpen = false, FIsOpening = false, FIsSecondary = false, FDestroying = false;
    bool FLoading = false, FReading = false, FWriting = false;
    bool FReadOnly = false, FCompress = false, FTemporary = false, FCompacting = false;
    bool FUpgrading = false;
    // Stores a temporary import replaced; they stay open while the project lives.
    std::vector<std::unique_ptr<TOlderStores>> FRetiredStores;
    int32_t FUpgradeDepth = 0;  // nested Upgrade (a pack inside it) shows no second warning
    bool FModified = false;
    // Above 0 while the project makes something for itself (the standard selection styles on
    // first use): no edit of the user's, so no change.
    int32_t FQuietChanges = 0;
    TStoredObjects* FExportStore = nullptr;
    bool FExported = false;
    TDateTime FFirstModifyTime = 0;
    int32_t FBackupNumber = 0;
    bool FCloseAgreed = false;
    int32_t FDisplayUpdateCount = 0;
    TObject* FLastDisplay = nullptr;
    bool FSeveralDisplays = false;
    std::vector<TObject*> FAllObjects;
    std::vector<TProjectObject*> FDesignAddList;
    std::unique_ptr<TWJPFiles> FWJPFiles;
    // Tells the splash window of the opening under way that the project is loaded (empty:
    // no splash).
    std::function<void()> FSplashLoaded;
    std::unique_ptr<TOlderStores> FOlderStores;
    TGeometryFormat FGeometryFormat = gfDeltaEncoded;
    TComponentClass* FRootComponentClass = nullptr;
    TActionClass* FRootActionClass = nullptr;
};

}  // namespace tarvik
