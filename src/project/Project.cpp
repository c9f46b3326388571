/*
 * Implements the project object: it builds and owns the containers of a map project (styles,
 * features, tables, views, databases, users), registers the properties its file is read and
 * written through, and empties it all again on close. Most setters compare first, store, then call
 * Changed, which raises the modified flag and fires events only when the project is open and not
 * loading. The coordinate system drives accuracy, decimals and display format, so those setters
 * build on each other in that order. Lists of live projects and close handlers are shared by the
 * whole program. Projects, coordinate systems, styles and the current user are reference counted
 * by hand.
 */
#include "project/Project.h"

#include "core/IndexedFile.h"
#include "crs/LatLonProjection.h"
#include "drawing/MapView.h"
#include "crs/Projections.h"
#include "crs/Units.h"
#include "drawing/ZoomStates.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "platform/os/Clock.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/PluginModules.h"
#include "project/ProjectFile.h"
#include "project/ProjectList.h"
#include "project/ProjectObject.h"
#include "project/RecentProjects.h"
#include "project/Reports.h"
#include "project/ScheduledEvents.h"
#include "features/ClassCopies.h"
#include "project/ScheduledScriptEvents.h"
#include "project/Users.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/SymbolPicture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <utility>

namespace tarvik {

// Setters rely on values read before them. Accuracy clamps by the kind of Projection, Decimals
// falls back on the scale Accuracy worked out, and CoordDisplayFormat looks at MapVersion and both
// systems. Moving a line here can therefore change what an existing file loads as. Entries without
// a setter are objects the project makes in its constructor and keeps for life.
TARVIK_REGISTER_CLASS(TProject, TObject) {
    // The order is the project file's; every ordinal is written, whatever its value.
    c.Property("Name", &TProject::Name, &TProject::SetName);
    c.Property("Description", &TProject::Description, &TProject::SetDescription);
    c.Property("UniqueId", &TProject::UniqueId, &TProject::SetUniqueId);
    c.Property("MapVersion", &TProject::MapVersion, &TProject::SetMapVersion);
    c.Property("AppTitle", &TProject::AppTitle, &TProject::SetAppTitle);
    c.Property("AuthorInfo", &TProject::AuthorInfo, &TProject::SetAuthorInfo);
    c.Property("VersionInfo", &TProject::VersionInfo, &TProject::SetVersionInfo);
    c.Property("ModifiedBy", &TProject::ModifiedBy, &TProject::SetModifiedBy);
    c.Property("ModifyDate", &TProject::ModifyDate, &TProject::SetModifyDate).DateTime();
    c.Property("ProjectionName", &TProject::ProjectionName, &TProject::SetProjectionName);
    c.Property("Projection", &TProject::Projection, &TProject::SetProjection);
    c.Property("Projection2Name", &TProject::Projection2Name, &TProject::SetProjection2Name);
    c.Property("Projection2", &TProject::Projection2, &TProject::SetProjection2);
    // Read after both systems, so that SetUseProjection2 finds them in place and can pass the flag
    // on to the main one.
    c.Property("UseProjection2", &TProject::UseProjection2, &TProject::SetUseProjection2);
    c.Property("PickMeridian", &TProject::PickMeridian, &TProject::SetPickMeridian);
    c.Property("Accuracy", &TProject::Accuracy, &TProject::SetAccuracy);
    c.Property("CoordDisplayFormat", &TProject::CoordDisplayFormat, &TProject::SetCoordDisplayFormat);
    c.Property("Decimals", &TProject::Decimals, &TProject::SetDecimals);
    c.Property("PartDistance", &TProject::PartDistance, &TProject::SetPartDistance);
    c.Property("IndexBlockSize", &TProject::IndexBlockSize, &TProject::SetIndexBlockSize);
    c.Property("SplashDelay", &TProject::SplashDelay, &TProject::SetSplashDelay);
    c.Property("SplashImage", &TProject::SplashImage, &TProject::SetSplashImage);
    c.Property("StartupPlugin", &TProject::StartupPlugin, &TProject::SetStartupPlugin);
    c.Property("DelayedOpenExternal", &TProject::DelayedOpenExternal,
               &TProject::SetDelayedOpenExternal);
    c.Property("Shapes", &TProject::Shapes);
    c.Property("Hatches", &TProject::Hatches);
    c.Property("NewStyles", &TProject::NewStyles);
    c.Property("GeoFeatures", &TProject::GeoFeatures);
    c.Property("FloatingObjects", &TProject::FloatingObjects);
    c.Property("Callouts", &TProject::Callouts);
    c.Property("PrintFrames", &TProject::PrintFrames);
    c.Property("Views", &TProject::Views);
    c.Property("UserParameters", &TProject::UserParameters);
    c.Property("SecurityId", &TProject::SecurityId, &TProject::SetSecurityId);
    c.Property("Password", &TProject::Password, &TProject::SetPassword);
    c.Property("AllowExport", &TProject::AllowExport, &TProject::SetAllowExport);
    c.Property("AllowTableChanges", &TProject::AllowTableChanges, &TProject::SetAllowTableChanges);
    c.Property("MasterTables", &TProject::MasterTables);
    c.Property("ZoomStates", &TProject::ZoomStates);
    c.Property("Users", &TProject::Users);
    c.Property("Databases", &TProject::Databases);
    c.Property("Reports", &TProject::Reports);
    c.Property("CustomColours", &TProject::CustomColours, &TProject::SetCustomColours);
    c.Property("Plugins", &TProject::Plugins, &TProject::SetPlugins);
    c.Property("LastObjectId", &TProject::LastObjectId, &TProject::SetLastObjectId);
    c.Property("UpdateURL", &TProject::UpdateURL, &TProject::SetUpdateURL);
    c.Property("GPSRouteFeatureId", &TProject::GPSRouteFeatureId, &TProject::SetGPSRouteFeatureId);
    c.Property("GPSPositionFeatureId", &TProject::GPSPositionFeatureId,
               &TProject::SetGPSPositionFeatureId);
    c.Property("GPSMarkerColour", &TProject::GPSMarkerColour, &TProject::SetGPSMarkerColour).Type(ColorTypeInfo());
    c.Property("GPSAutoKey", &TProject::GPSAutoKey, &TProject::SetGPSAutoKey);
    // After NewStyles, which holds the styles these name.
    c.Property("SelectStyleId", &TProject::SelectStyleId, &TProject::SetSelectStyleId);
    c.Property("HighlightStyleId", &TProject::HighlightStyleId, &TProject::SetHighlightStyleId);
    c.Property("ActiveProfile", &TProject::ActiveProfile, &TProject::SetActiveProfile);
}

namespace {
// Plain pointers without ownership: the constructor adds a project and the destructor removes it.
// The static sits inside the function, so it exists by the time the first caller asks for it.
std::vector<TProject*>& LiveProjects() {
    static std::vector<TProject*> list;
    return list;
}
TUserLogonHandler& LogonHandler() {
    static TUserLogonHandler handler;
    return handler;
}
bool Unchanged(double a, double b) {
    return std::fabs(a - b) <= 1e-8;
}
// A system made by method name is referenced by its holder; the maker's reference goes.
void Hold(TCustomProjection*& Field, TCustomProjection* Value) {
    // The new reference is taken before the old one goes. When both are the same object with a
    // count of 1, the other order would free it before it is stored again. Passing null just lets
    // go.
    if (Value) Value->Reference();
    if (Field) Field->Release();
    Field = Value;
}
}  // namespace

// Replaces the one handler of the program. With an empty one UserLogonDlg returns false without
// asking.
void SetUserLogonHandler(TUserLogonHandler Handler) {
    NoteInstalled(__func__);
    LogonHandler() = std::move(Handler);
}

const std::vector<TProject*>& TProject::Instances() {
    return LiveProjects();
}

namespace {

std::vector<std::pair<int32_t, std::function<void(TProject*)>>>& CloseHandlers() {
    static std::vector<std::pair<int32_t, std::function<void(TProject*)>>> handlers;
    return handlers;
}

}  // namespace

// Handles count up from 1 and are not given out again after a removal, so a caller can use 0 for
// "not registered".
int32_t TProject::AddCloseHandler(std::function<void(TProject* Project)> Handler) {
    static int32_t next = 0;
    CloseHandlers().emplace_back(++next, std::move(Handler));
    return next;
}

// Looks for the handle instead of a position, since earlier removals shift the entries. An unknown
// or already removed handle does nothing.
void TProject::RemoveCloseHandler(int32_t Handle) {
    auto& handlers = CloseHandlers();
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [Handle](const auto& h) { return h.first == Handle; }),
                   handlers.end());
}

// Each container receives the project while it is still being built, so a container's constructor
// may use only what stands above it here. The defaults at the end go through setters where one
// value depends on another and straight into the fields elsewhere.
TProject::TProject() {
    // The scripts of the project databases opened from now on run from the event timer.
    static const bool scriptEventsInstalled = (InstallScheduledScriptEvents(), true);
    (void)scriptEventsInstalled;
    // Features copied between project databases convert through the projects' systems.
    static const bool copyServicesInstalled = (InstallFeatureCopyServices(), true);
    (void)copyServicesInstalled;
    // The project is in its own object list; the destructor has to skip that entry when it
    // detaches the rest.
    FAllObjects.push_back(this);
    LiveProjects().push_back(this);
    FCustomColours = std::make_unique<TStringList>();
    FPlugins = std::make_unique<TStringList>();
    FPluginIni = std::make_unique<TStringList>();
    FExternalProjects = std::make_unique<TStringList>();
    // Repeated entries are dropped, so each external project is listed once. IsExternal searches
    // this list by location.
    FExternalProjects->Duplicates = TDuplicates::dupIgnore;
    FExternalProjects->SetSorted(true);
    FUsers = Construct<TUsers>(this);
    FGeoFeatures = Construct<TGeoFeatures>(this);
    FDatabases = Construct<TMapDatabases>(this);
    FUserParameters = Construct<TMapTableParams>(this, ItemClassOf<TMapTableParam>());
    FMasterTables = Construct<TMapTables>(this, ItemClassOf<TMapTable>());
    FZoomStates = TZoomStates::CreateMain(this);
    FReports = TReports::CreateMain(this);
    FSplashImage = std::make_unique<TSymbolPicture>();
    FModules = Construct<TMapModules>(this);
    FFloatingObjects = TFloatingObjects::CreateMain(this);
    FCallouts = TCallouts::CreateMain(this);
    FPrintFrames = TPrintFrames::CreateMain(this);
    FViews = NewProjectViews(this);
    FShapes = TShapes::CreateMain(this);
    FHatches = THatches::CreateMain(this);
    FNewStyles = TNewStyles::CreateMain(this);
    // User() logs on under this name with an empty password when nobody has logged on.
    FUsers->Add("Default user", "");
    // No system is set yet, so IsLatLon is false and 0 stands for 0.001, whose scale is 3 (log10
    // of 1000). SetDecimals(0) then takes over that 3, so it has to come second.
    SetAccuracy(0);
    SetDecimals(0);
    FPartDistance = 100;
    FIndexBlockSize = 65536;
    std::random_device rd;
    // A starting value from 0 to 99999; reading a saved project sets the stored one through the
    // UniqueId property.
    FUniqueId = static_cast<int32_t>(rd() % 100000);
    FSplashDelay = 1.5;
    FAllowExport = true;
    FAllowTableChanges = true;
    FGPSMarkerColour = 0;  // black
    FActiveProfile = 1;
}

TProject::~TProject() {
    FDestroying = true;
    FRefCount = 1;  // nothing may free the project a second time while it goes
    // Close empties the containers in an order that respects their references to each other, while
    // all of them still exist. Only then are the containers themselves freed.
    Close();
    // Close has already let go of the user and both styles, but it ends by firing events, and a
    // handler that calls User(), SelectStyle() or HighlightStyle() makes them anew. They are
    // released again here, before FUsers and FNewStyles are freed.
    if (FUser) FUser->Release();
    FUser = nullptr;
    SetStyleRef(FSelectStyle, nullptr);
    SetStyleRef(FHighlightStyle, nullptr);
    FViews->Free();
    FPrintFrames->Free();
    FCallouts->Free();
    FFloatingObjects->Free();
    FNewStyles->Free();
    FHatches->Free();
    FShapes->Free();
    FModules->Free();
    FGeoFeatures->Free();
    FZoomStates->Free();
    FReports->Free();
    FMasterTables->Free();
    FUserParameters->Free();
    FDatabases->Free();
    FUsers->Free();
    Hold(FProjection, nullptr);
    Hold(FProjection2, nullptr);
    Hold(FWGS84, nullptr);
    // What is still alive now is held elsewhere (an entity holds its class) and outlives the
    // project: it must not reach back into it.
    for (TObject* object : FAllObjects)
        if (auto* item = object != this ? dynamic_cast<TProjectObject*>(object) : nullptr) item->DetachFromProject();
    // Done last, so during the whole teardown the project is still found in Instances(). Code that
    // walks the list there has to test IsOpen, which Close has already set to false.
    auto& live = LiveProjects();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Static, so that a null project can be passed. With other references left it only counts down;
// the last one deletes the project. A call that would take the last reference while the destructor
// runs throws instead of deleting twice.
void TProject::Release(TProject* Project) {
    if (!Project) return;
    if (Project->FRefCount > 1) {
        --Project->FRefCount;
        return;
    }
    if (Project->FDestroying) throw Exception("Already destroying TProject");
    delete Project;
}

// Empties the project but leaves the object usable: the containers stay, and so do the coordinate
// systems, which only the destructor releases. The close event runs first, while the data is still
// there for its scripts.
void TProject::Close() {
    RunOwnerEvents(this, KEventClose);
    // Held until the end of Close, so that a handler releasing its reference to the project does
    // not delete it in the middle of this method.
    ++FRefCount;
    // A copy: a handler may remove itself (its window closing with the project).
    const auto handlers = CloseHandlers();
    for (const auto& handler : handlers) {
        try {
            handler.second(this);
        } catch (...) {
            // A window that fails to let go must not keep the project from closing.
        }
    }
    // Cleared before the containers are: Changed, TablesChanging and the display events test
    // FIsOpen, so the removals below do not count as edits. FModified is written directly because
    // SetModified would fire OnModify.
    FIsOpen = false;
    FModified = false;
    // The views go first: their displays hold the feature classes and styles, and they refer
    // to the layout objects.
    FViews->Clear();
    FPrintFrames->Clear();
    FFloatingObjects->Clear();
    FZoomStates->Clear();
    // The classes go before the databases: they hold the project database's classes.
    FGeoFeatures->Clear();
    FMasterTables->Clear();
    FReports->Clear();
    FUserParameters->Clear();
    // Written directly, since SetLastObjectId only ever raises the number. It comes after the
    // objects are gone, so numbering starts afresh for the next content.
    FLastObjectId = 0;
    // ProjectDB finds its database through FDatabases, so this has to happen before that list is
    // cleared. The connection is tested so that closing acts only on a database that was opened.
    if (TMapDatabase* db = ProjectDB())
        if (db->SQLConnection()) db->Disconnect();
    for (int i = 0; i < FDatabases->Count(); ++i) FDatabases->GetItem(i)->Disconnect();
    FDatabases->Clear();
    if (FUser) FUser->Release();
    FUser = nullptr;
    // No user remains, not even the default one; User() adds that again when it is next asked.
    FUsers->Clear();
    FWJPFiles.reset();
    FOlderStores.reset();
    FRetiredStores.clear();
    FGeometryFormat = gfDeltaEncoded;
    FRootComponentClass = nullptr;
    FRootActionClass = nullptr;
    // Styles go before the shapes and hatches their elements hold; the selection and highlight
    // styles are among them.
    SetStyleRef(FSelectStyle, nullptr);
    SetStyleRef(FHighlightStyle, nullptr);
    FNewStyles->Clear();
    FShapes->Groups()->Clear();
    FShapes->Clear();
    FHatches->Clear();
    // MapChanged does not test FIsOpen, so its listeners do hear of the close. They see a closed,
    // empty project that is still kept alive by the reference taken above.
    MapChanged();
    --FRefCount;
}

// ---- simple setters ----

void TProject::SetText(std::string& Field, const std::string& Value) {
    // An equal value returns before Changed, so a dialog that writes back all its fields does not
    // flag an unedited project. SetFlag and SetInt follow the same pattern.
    if (Field == Value) return;
    Field = Value;
    Changed();
}

void TProject::SetFlag(bool& Field, bool Value) {
    if (Field == Value) return;
    Field = Value;
    Changed();
}

void TProject::SetInt(int32_t& Field, int32_t Value) {
    if (Field == Value) return;
    Field = Value;
    Changed();
}

void TProject::SetName(const std::string& Value) {
    if (FName == Value) return;
    FName = Value;
    // Sent separately from Changed, which stays silent when the project is already modified or not
    // open; the title has to follow the name in those cases too.
    TitleChanged();
    Changed();
}

void TProject::SetDescription(const std::string& Value) {
    SetText(FDescription, Value);
}

void TProject::SetAppTitle(const std::string& Value) {
    if (FAppTitle == Value) return;
    FAppTitle = Value;
    TitleChanged();
    Changed();
}

void TProject::SetSplashDelay(double Value) {
    if (Unchanged(FSplashDelay, Value)) return;
    FSplashDelay = Value;
    Changed();
}

void TProject::SetSplashImage(TSymbolPicture* Value) {
    // The picture is assigned into the project's own object and the caller's pointer is not kept.
    // Null is ignored and does not clear the image.
    if (!Value || Value == FSplashImage.get()) return;
    FSplashImage->Assign(*Value);
    Changed();
}

void TProject::SetStyleRef(TNewStyle*& Field, TNewStyle* Value) {
    // Does not call Changed, because making a standard style on first read, closing and destroying
    // come through here too. A setter that stands for an edit calls Changed itself.
    if (Field == Value) return;
    if (Value) Value->Reference();
    if (Field) Field->Release();
    Field = Value;
}

// Reading the selection or highlight style makes the standard one when there is none; that
// is no edit, so a dialog or a drawing that only reads it leaves the project unmodified.
TNewStyle* TProject::SelectStyle() {
    if (!FSelectStyle) {
        // A counter, not a flag, so that quiet sections can nest. The guard lowers it again even
        // if making the style throws; otherwise the project would never again register an edit.
        ++FQuietChanges;
        TScopeGuard Loud([this] { --FQuietChanges; });
        SetStyleRef(FSelectStyle, FNewStyles->DefaultSelection());
    }
    return FSelectStyle;
}

void TProject::SetSelectStyle(TNewStyle* Value) {
    // Null is accepted and drops the style; the next SelectStyle() then makes the standard one.
    if (Value == FSelectStyle) return;
    SetStyleRef(FSelectStyle, Value);
    Changed();
}

TNewStyle* TProject::HighlightStyle() {
    if (!FHighlightStyle) {
        ++FQuietChanges;
        TScopeGuard Loud([this] { --FQuietChanges; });
        SetStyleRef(FHighlightStyle, FNewStyles->DefaultHighlight());
    }
    return FHighlightStyle;
}

void TProject::SetHighlightStyle(TNewStyle* Value) {
    if (Value == FHighlightStyle) return;
    SetStyleRef(FHighlightStyle, Value);
    Changed();
}

// Reads the field and not SelectStyle(), so that saving a project does not create a style. 0 means
// that none has been chosen or made yet.
int32_t TProject::SelectStyleId() { return FSelectStyle ? FSelectStyle->GetId() : 0; }

void TProject::SetSelectStyleId(int32_t Value) { SetSelectStyle(FNewStyles->GetById(Value)); }

int32_t TProject::HighlightStyleId() { return FHighlightStyle ? FHighlightStyle->GetId() : 0; }

void TProject::SetHighlightStyleId(int32_t Value) { SetHighlightStyle(FNewStyles->GetById(Value)); }

void TProject::SetPassword(const std::string& Value) {
    // A value already in digest form, as a saved project holds it, is stored as it is; making a
    // digest of it again would lock out the real password.
    if (IsPasswordDigest(Value)) {
        if (Value == FPassword) return;
        FPassword = Value;
    } else {
        // Plain text cannot be compared with the stored digest directly, so the digest check
        // decides whether the password is the same. Without a password, only empty text counts as
        // unchanged. Empty text given when there is a password removes it.
        if (FPassword.empty() ? Value.empty() : CheckPasswordDigest(FPassword, Value)) return;
        FPassword = Value.empty() ? std::string() : MakePasswordDigest(Value);
    }
    Changed();
}

void TProject::SetCustomColours(TStrings* Value) {
    // The strings are assigned into the project's own list, and null empties it. There is no
    // comparison here, so setting the same colours again also counts as an edit.
    if (Value) FCustomColours->Assign(*Value);
    else FCustomColours->Clear();
    Changed();
}

void TProject::SetPlugins(TStrings* Value) {
    if (Value) FPlugins->Assign(*Value);
    else FPlugins->Clear();
    Changed();
}

void TProject::SetLastObjectId(int32_t Value) {
    // Only goes up: with 120 held, setting 80 leaves 120, so numbers already given to objects are
    // not handed out twice. Close is the place that resets it.
    if (Value > FLastObjectId) FLastObjectId = Value;
}

void TProject::SetGPSMarkerColour(TColor Value) {
    if (FGPSMarkerColour == Value) return;
    FGPSMarkerColour = Value;
    Changed();
}

// ---- state ----

std::string TProject::LocalPath() const {
    // A path set explicitly wins. Otherwise it is the folder of the location.
    if (!FLocalPath.empty()) return FLocalPath;
    std::string folder = std::filesystem::path(FLocation).parent_path().string();
    size_t p = folder.find("://");
    if (p != std::string::npos) return folder.substr(p + 3);
    return folder;
}

int32_t TProject::ProjectId() {
    // The number is drawn at the first request, so ids follow the order of asking and not of
    // opening. 0 means not drawn yet.
    if (FProjectId == 0) FProjectId = ++Projects().LastProjectId;
    return FProjectId;
}

void TProject::SetIsSecondary(bool Value) {
    // No reference is taken here: the item of the open-projects list holds the one reference
    // of a listed project whether it is primary or secondary, and freeing the item drops it.
    FIsSecondary = Value;
}

void TProject::SetReadOnly(bool Value) {
    if (Value == FReadOnly) return;
    // Switching to read-only needs no right. Switching back needs capSave, and without it the
    // project silently stays read-only, so callers should read the state afterwards. Neither way
    // flags the project as modified.
    if (Value) {
        FReadOnly = true;
        TitleChanged();
        return;
    }
    if (!CapabilitySupported(TCapability::capSave)) return;
    FReadOnly = false;
    TitleChanged();
}

TMapDatabase* TProject::ProjectDB() const {
    return FDatabases->GetProjectDB();
}

// Unlike ProjectDB, this connects the database when it is not connected yet. The result is null
// when there is no project database or when its connection is of another kind, so callers have to
// test it.
TTarvikSQLite* TProject::ProjectDatabase() {
    TMapDatabase* db = ProjectDB();
    if (!db) return nullptr;
    if (!db->SQLConnection()) db->Connect();
    return dynamic_cast<TTarvikSQLite*>(db->SQLConnection());
}

// True when another open project lists this one's location among its external projects. The
// project's own list is left out.
bool TProject::IsExternal() const {
    for (TProject* p : LiveProjects())
        if (p != this && p->FIsOpen && p->FExternalProjects->IndexOf(FLocation) >= 0) return true;
    return false;
}

void TProject::Activate() {
    SetIsSecondary(false);
    TProjects& list = Projects();
    // OnActivate hands over just the project; a wanted position travels in the shared list. The
    // scale is set to 0 before the event so that one left by an earlier positioned activation is
    // not taken for this one.
    list.ActivateS = 0;
    // A temporary project's location is the file it was read from, not a project to reopen.
    if (RecentProjects() && !FLocation.empty() && !FTemporary) RecentProjects()->Add(FLocation);
    if (list.OnActivate) list.OnActivate(this);
}

// Activation at a given point and scale, stored in the shared list before the event for its
// handler to pick up. This form does not touch the recent projects.
void TProject::Activate(const TDPoint& C, double S) {
    SetIsSecondary(false);
    TProjects& list = Projects();
    list.ActivateF = nullptr;
    list.ActivateC = C;
    list.ActivateS = S;
    if (list.OnActivate) list.OnActivate(this);
}

void TProject::DesignAddDeferred() {
    // The list is swapped out first, so a DesignAdd that queues another object fills the emptied
    // member list and does not disturb this loop. Such an object waits for the next call.
    std::vector<TProjectObject*> pending;
    pending.swap(FDesignAddList);
    for (TProjectObject* obj : pending) obj->DesignAdd();
}

// ---- change notification ----

void TProject::SetModified(bool Value) {
    // Only a real transition goes on, in either direction: OnModify fires when the project becomes
    // modified and again when it becomes clean.
    if (Value == FModified) return;
    FModified = Value;
    // Editing an open project makes it a primary one. Changes made while it is opening are not the
    // user's and leave it as it was.
    if (Value && FIsOpen && !FIsOpening) SetIsSecondary(false);
    if (FIsOpen && OnModify) OnModify(this);
    if (TProjects* list = ProjectsIfAny(); list && list->OnModify) list->OnModify(this);
    // Because of the test at the top, this is the time of the first change since the project was
    // last clean. The handlers above run before it is set and still see the former value.
    if (Value) FFirstModifyTime = Clock().Now();
}

void TProject::Changed(bool Loading) {
    // Only the first edit after a clean state gets past here, so OnChange fires once and not for
    // each edit. Quiet sections hold back everything, even a call with Loading set.
    if (FModified || FQuietChanges > 0) return;
    // With Loading true the change counts although the project is not open or is still loading; an
    // ordinary change is dropped then.
    if (!Loading && (!FIsOpen || FLoading)) return;
    SetModified(true);
    if (OnChange) OnChange(this);
}

void TProject::TitleChanged() {
    if (OnTitleChange) OnTitleChange(this);
}

void TProject::UserChanged() {
    if (OnUserChange) OnUserChange(this);
}

void TProject::ViewsChanged() {
    if (OnViewsChange) OnViewsChange(this);
}

void TProject::MapChanged() {
    if (OnMapChange) OnMapChange(this);
    ViewsChanged();
    TitleChanged();
}

void TProject::TablesChanging() {
    // Silent while the project opens, since filling the table list is not a change of tables.
    if (FIsOpen && !FIsOpening && OnTablesChanging) OnTablesChanging(this);
}

void TProject::BeginDisplayUpdate() {
    // Only the outermost level forgets the display seen before; a nested one has to keep what its
    // outer update has gathered.
    if (FDisplayUpdateCount == 0) {
        FSeveralDisplays = false;
        FLastDisplay = nullptr;
    }
    ++FDisplayUpdateCount;
}

void TProject::DisplayChanged(TObject* Display) {
    // The display is remembered even while the event is held back, because EndDisplayUpdate
    // decides from these two fields what to report.
    TObject* previous = FLastDisplay;
    if (previous && previous != Display) FSeveralDisplays = true;
    FLastDisplay = Display;
    if (FIsOpen && !FIsOpening && FDisplayUpdateCount == 0 && OnDisplayChange)
        OnDisplayChange(this, Display, previous);
}

void TProject::DisplaysChanged() {
    // With no last display, the next DisplayChanged reports nothing before it. The flag makes an
    // update still under way end in the general event, even if a single display changes
    // afterwards.
    FLastDisplay = nullptr;
    FSeveralDisplays = true;
    if (FIsOpen && !FIsOpening && FDisplayUpdateCount == 0 && OnDisplaysChange)
        OnDisplaysChange(this);
}

// Gathers the changes since the outermost BeginDisplayUpdate into one event. If display A changed
// twice, OnDisplayChange comes once for A; if A and B changed, OnDisplaysChange comes instead. An
// update in which nothing was noted also ends in OnDisplaysChange. Inner levels only count down.
void TProject::EndDisplayUpdate() {
    if (FDisplayUpdateCount > 0) --FDisplayUpdateCount;
    if (FDisplayUpdateCount != 0) return;
    if (FSeveralDisplays || !FLastDisplay) {
        DisplaysChanged();
    } else {
        // Reported as a change of that one display, with nothing before it.
        TObject* display = FLastDisplay;
        FLastDisplay = nullptr;
        DisplayChanged(display);
    }
}

void TProject::CancelDisplayUpdate() {
    // Leaves one level without reporting. Inside another update, the changes noted so far stay and
    // are reported when the outer one ends.
    if (FDisplayUpdateCount > 0) --FDisplayUpdateCount;
}

// ---- coordinate system and display ----

bool TProject::IsLatLon() const {
    return dynamic_cast<TLatLonProjection*>(FProjection) != nullptr;
}

// Makes a "Non-earth" system at the first request and does not count that as an edit. While the
// project is being read none is made, so the result can be null then.
TCustomProjection* TProject::Projection() {
    if (!FProjection && !FReading) {
        auto p = CreateProjectionByName(this, "Non-earth");
        Hold(FProjection, p.get());
    }
    return FProjection;
}

std::string TProject::ProjectionName() {
    return FProjection ? FProjection->GetName() : std::string("Non-earth");
}

void TProject::SetProjectionName(const std::string& Value) {
    // The same name keeps the present object and its settings; a newly made system would start
    // from defaults.
    if (FProjection && FProjection->GetName() == Value) return;
    auto p = CreateProjectionByName(this, Value);
    SetProjection(p.get());
}

void TProject::SetProjection(TCustomProjection* Value) {
    TProjectionPtr<TCustomProjection> made;
    if (!Value) {
        made = CreateProjectionByName(this, "Non-earth");
        Value = made.get();
    }
    Hold(FProjection, Value);
    // When reading, the values that follow come from the file itself and must not be replaced by
    // the defaults of the system.
    if (FReading) return;
    if (FMapVersion > 3.999) {
        bool latLon = IsLatLon();
        // The steps build on each other: the database first learns the kind of coordinates, its
        // accuracy TwoDAcc is then taken over, and SetAccuracy works out the FNumScale that
        // SetDecimals uses.
        TTarvikSQLite* db = ProjectDatabase();
        if (db) db->SetCoordinateType(latLon ? ctSpherical : ctProjected);
        SetCoordDisplayFormat(latLon ? TCoordDisplayFormat::csDD : TCoordDisplayFormat::csXY);
        if (db) SetAccuracy(db->TwoDAcc);
        SetDecimals(FNumScale);
    } else {
        // For projects below version 4 each 0 asks the setter for its default, which depends on
        // the system stored above.
        SetAccuracy(0);
        SetDecimals(0);
        SetPartDistance(0);
    }
}

std::string TProject::Projection2Name() const {
    return FProjection2 ? FProjection2->GetName() : std::string("Non-earth");
}

void TProject::SetProjection2Name(const std::string& Value) {
    // Without a second system the name already reads "Non-earth": setting it again (as reading
    // a saved project does) must not make one, or the next save would differ.
    if (Value == Projection2Name()) return;
    auto p = CreateProjectionByName(this, Value);
    SetProjection2(p.get());
}

void TProject::SetProjection2(TCustomProjection* Value) {
    Hold(FProjection2, Value);
    // The two are linked only when the main system is latitude/longitude and the companion is a
    // TCenterLonSpheroidProjection. In other cases the companion is just held. The main system has
    // to be set first, as the property order ensures for a file.
    auto* projected = dynamic_cast<TCenterLonSpheroidProjection*>(Value);
    auto* latLon = dynamic_cast<TLatLonProjection*>(FProjection);
    if (projected && latLon) {
        latLon->SetProjected(projected);
        latLon->SetPickMeridian(FPickMeridian);
        // A companion chosen, or read, while measures are not to use it leaves them on the earth.
        latLon->SetMeasureProjected(FUseProjection2);
    }
}

void TProject::SetUseProjection2(bool Value) {
    if (Value == FUseProjection2) return;
    FUseProjection2 = Value;
    auto* projected = dynamic_cast<TCenterLonSpheroidProjection*>(FProjection2);
    auto* latLon = dynamic_cast<TLatLonProjection*>(FProjection);
    // The companion stays set whatever the measures use: projected coordinates are shown and
    // imported through it as well.
    if (projected && latLon) {
        latLon->SetProjected(projected);
        latLon->SetMeasureProjected(Value);
    }
    Changed();
}

void TProject::SetPickMeridian(bool Value) {
    if (Value == FPickMeridian) return;
    FPickMeridian = Value;
    if (auto* latLon = dynamic_cast<TLatLonProjection*>(FProjection)) latLon->SetPickMeridian(Value);
    Changed();
}

// The sign is dropped, 0 picks the default and the rest is clamped: 1e-7 to 0.017 for
// latitude/longitude, 1e-6 to 1 otherwise. The system must be set before, or the wrong range
// applies.
void TProject::SetAccuracy(double X) {
    double a = std::fabs(X);
    if (IsLatLon()) {
        if (a == 0) a = 1e-6;
        if (a > 0.017) a = 0.017;
        if (a < 1e-7) a = 1e-7;
    } else {
        if (a == 0) a = 0.001;
        if (a > 1) a = 1;
        if (a < 1e-6) a = 1e-6;
    }
    if (std::fabs(a - FAccuracy) <= 1e-8) return;
    FAccuracy = a;
    // The number of decimals that matches the accuracy: 0.001 gives 3, and 0.005 gives 2, as log10
    // of 200 is about 2.3.
    FNumScale = static_cast<int32_t>(std::lround(std::log10(1 / a)));
    Changed();
}

void TProject::SetDecimals(int32_t Value) {
    // 0 or less means as many decimals as the accuracy calls for, which is why SetAccuracy has to
    // run first. Larger requests stop at 12.
    if (Value <= 0) Value = FNumScale;
    if (Value > 12) Value = 12;
    if (Value == FDecimals) return;
    FDecimals = Value;
    Changed();
}

void TProject::SetPartDistance(double X) {
    if (Unchanged(X, FPartDistance)) return;
    // 0 asks for the default, 1 for latitude/longitude and 100 for other systems.
    if (X == 0) X = IsLatLon() ? 1 : 100;
    FPartDistance = X;
    Changed();
}

void TProject::SetCoordDisplayFormat(TCoordDisplayFormat Value) {
    // The correction below stands outside this test on purpose: it must also apply when the format
    // read equals the one already held.
    if (Value != FCoordDisplayFormat) {
        FCoordDisplayFormat = Value;
        Changed();
    }
    // Older files showed latitude/longitude projects as map units by mistake.
    if (FReading && FMapVersion < 4.399 && FCoordDisplayFormat == TCoordDisplayFormat::csXY &&
        IsLatLon() && (!FProjection2 || dynamic_cast<TNonEarthProjection*>(FProjection2)))
        FCoordDisplayFormat = TCoordDisplayFormat::csDD;
}

// The power of ten nearest to the unit's factor: 1000 gives 3, and 0.3048 gives -1, as its log10
// is about -0.52. Missing units, a factor of 1 and one that has no logarithm give 0.
int32_t TProject::UnitsLog() {
    TCustomProjection* p = Projection();
    long double f = p && p->Units() ? p->Units()->Factor : 1;
    if (f <= 0 || f == 1) return 0;
    return static_cast<int32_t>(std::lround(std::log10(static_cast<double>(f))));
}

int32_t TProject::DecimalsM() {
    // Called for its side effect: it makes the default system if there is none, as IsLatLon looks
    // only at the field. With latitude/longitude, scale 6 and a unit factor of 1 the result is 6 +
    // 0 - 5 = 1.
    Projection();
    if (IsLatLon()) return FNumScale + UnitsLog() - 5;
    if (dynamic_cast<TCenterLonSpheroidProjection*>(FProjection)) return FNumScale;
    return 2;
}

int32_t TProject::DecimalsMin() {
    // Scale 6 in latitude/longitude gives 5. A projected system with scale 3 and a unit factor of
    // 1000 gives 3 - 3 + 4 = 4.
    Projection();
    if (IsLatLon()) return FNumScale - 1;
    if (dynamic_cast<TCenterLonSpheroidProjection*>(FProjection)) return FNumScale - UnitsLog() + 4;
    return 6;
}

int32_t TProject::DecimalsSec() {
    // The same two cases give 3 and 2 here.
    Projection();
    if (IsLatLon()) return FNumScale - 3;
    if (dynamic_cast<TCenterLonSpheroidProjection*>(FProjection)) return FNumScale - UnitsLog() + 2;
    return 4;
}

int32_t TProject::DecimalsLL() {
    // Latitude/longitude uses its scale unchanged. The projected case with scale 3 and factor 1000
    // gives 3 - 3 + 5 = 5.
    Projection();
    if (IsLatLon()) return FNumScale;
    if (dynamic_cast<TCenterLonSpheroidProjection*>(FProjection)) return FNumScale - UnitsLog() + 5;
    return 7;
}

// Made at the first request without belonging to the project, and kept until the destructor, also
// across Close. If it cannot be made the result is null and the next call tries again.
TCustomProjection* TProject::WGS84() {
    if (!FWGS84) {
        auto p = CreateProjectionByName("Latitude/Longitude");
        if (p) {
            p->SetCoordSysName("WGS 84");
            p->SetDatumName("WGS 84");
            Hold(FWGS84, p.get());
        }
    }
    return FWGS84;
}

bool TProject::Metric() {
    // Goes through Projection(), so a project without a system is judged by the "Non-earth" one
    // made for it.
    TCustomProjection* p = Projection();
    return p && p->Units() && p->Units()->Has({utMetric});
}

namespace {
TCoordSysDialog& CoordSysDialog() {
    static TCoordSysDialog dialog;
    return dialog;
}
}  // namespace

void SetCoordSysDialog(TCoordSysDialog Dialog) { CoordSysDialog() = std::move(Dialog); }

void TProject::CoordSysDlg() {
    if (CoordSysDialog()) CoordSysDialog()(*this);
}

// Converts the stored coordinates to the new system, where SetProjection only exchanges the
// system. False means that the conversion failed and the old system remains; null stands for
// "Non-earth".
bool TProject::ChangeProjection(TCustomProjection* Value) {
    TProjectionPtr<TCustomProjection> made;
    if (!Value) {
        made = CreateProjectionByName(this, "Non-earth");
        Value = made.get();
    }
    Value->Reference();
    TProjectionPtr<TCustomProjection> keep(Value);  // alive whatever the conversion does
    if (FProjection && FProjection != Value) {
        TTarvikSQLite* db = FMapVersion > 3.999 ? ProjectDatabase() : nullptr;
        // The database rounds what it stores to the accuracy of the new kind of coordinates, so
        // the kind changes before the conversion; a failed conversion puts all of it back.
        const bool hadDb = db != nullptr;
        const TCoordinateType oldType = db ? db->CoordinateType : ctProjected;
        const double oldAccuracy = FAccuracy;
        const int32_t oldNumScale = FNumScale, oldDecimals = FDecimals;
        const TCoordDisplayFormat oldFormat = FCoordDisplayFormat;
        if (FMapVersion > 3.999) {
            const bool latLon = dynamic_cast<TLatLonProjection*>(Value) != nullptr;
            if (db) db->SetCoordinateType(latLon ? ctSpherical : ctProjected);
            SetCoordDisplayFormat(latLon ? TCoordDisplayFormat::csDD : TCoordDisplayFormat::csXY);
            if (db) {
                // Taken over directly: SetAccuracy would clamp by the old system, which is still
                // in FProjection here.
                FAccuracy = db->TwoDAcc;
                FNumScale = db->TwoDScale;
            }
            SetDecimals(FNumScale);
        }
        if (!FGeoFeatures->ChangeProjection(FProjection, Value)) {
            // Written back to the fields and not through the setters, which would clamp or derive
            // values instead of restoring the saved ones.
            if (hadDb) db->SetCoordinateType(oldType);
            FAccuracy = oldAccuracy;
            FNumScale = oldNumScale;
            FDecimals = oldDecimals;
            FCoordDisplayFormat = oldFormat;
            // The indexes were dropped for the conversion; they come back over the old data.
            FGeoFeatures->RecalcBounds();
            FGeoFeatures->RegenIndexes();
            return false;
        }
        // Exchanged only now, because the conversion needs the old and the new system side by
        // side, and before Save, so that the saved project names the system its coordinates are
        // in.
        Hold(FProjection, Value);
        Save();
        FGeoFeatures->RegenIndexes();
    } else if (!FProjection) {
        // With no system before there is nothing to convert from; the coordinates are taken as
        // already being in the new one.
        Hold(FProjection, Value);
    }
    if (FMapVersion < 3.999) {
        SetAccuracy(0);
        SetPartDistance(0);
    }
    Changed();
    return true;
}

// ---- current user ----

TUser* TProject::User() {
    // Logs on the default user when there is none. SetUser throws if that user is missing or has a
    // password, so this method, and CapabilitySupported with it, can throw as well.
    if (!FUser) {
        if (FUsers->Count() == 0) FUsers->Add("Default user", "");
        SetUser("Default user", "");
    }
    return FUser;
}

void TProject::SetUser(const std::string& UserName, const std::string& Password) {
    if (FUser && FUser->GetName() == UserName) return;
    // The former user goes before the new one is checked, so a failed logon leaves nobody logged
    // on.
    if (FUser) FUser->Release();
    FUser = nullptr;
    // An empty user list ends without an exception and without a user. User() adds the default one
    // first to avoid this.
    if (FUsers->Count() == 0) return;
    TUser* user = FUsers->GetByName(UserName);
    // An empty name and "Default user" stand for each other, whichever of the two the list
    // contains.
    if (!user && UserName.empty()) user = FUsers->GetByName("Default user");
    if (!user && UserName == "Default user") user = FUsers->GetByName("");
    if (user) {
        // Either capAuthor or capOpen is enough. The right is tested before the password, so a
        // user without it gets this message whatever was typed.
        TCapabilities caps = user->Capabilities();
        if (!caps.Contains(TCapability::capAuthor) && !caps.Contains(TCapability::capOpen))
            throw EMapError(Format("%s is not allowed to open this project", user->GetName()));
        if (user->CheckPassword(Password)) {
            user->Reference();
            FUser = user;
            UserChanged();
            return;
        }
    }
    throw EMapError("Incorrect user name / password");
}

bool TProject::CapabilitySupported(TCapability Capability) {
    TUser* user = User();
    return user && user->Capabilities().Contains(Capability);
}

// True means logged on; false means that no handler is installed or the handler was cancelled.
// Running out of tries is an exception, not false.
bool TProject::UserLogonDlg() {
    // A few tries, then the dialog gives up: guessing passwords here stays slow.
    constexpr int KMaxTries = 5;
    if (!LogonHandler()) return false;
    for (int attempt = 1;; ++attempt) {
        std::string user, password;
        if (!LogonHandler()(user, password)) return false;
        try {
            SetUser(user, password);
            return true;
        } catch (const EMapError& e) {
            // Tries 1 to 4 show the error and ask again; the fifth throws. A user who may not open
            // the project counts as a failed try too.
            if (attempt >= KMaxTries) throw EMapError("Invalid user name / password");
            UIServices().ShowException(e.Message());
        }
    }
}

void TProject::SetDbUser(int64_t Privileges) {
    if (FUser) FUser->Release();
    FUser = nullptr;
    // At least one of the two lowest bits must be set for there to be a user at all: 4 gives none,
    // 5 goes on to the table.
    if (!(Privileges & 3)) return;
    TCapabilities caps;
    for (const TCapabilityInfo& row : CapabilityTable())
        if (Privileges & row.RightsBit) caps.Include(row.Capability);
    FUser = TUser::CreateFree("Database user", caps);
}

// ---- scheduled events across projects ----

bool RunDatabaseEvents(const std::string& ConnectionString, const std::string& EventName) {
    bool any = false;
    // A copy, so that an event that opens another project does not upset this loop.
    std::vector<TProject*> projects = LiveProjects();
    for (TProject* p : projects) {
        if (!p->IsOpen()) continue;
        TMapDatabase* db = p->ProjectDB();
        // Uses the connection as it stands and does not open one: a project whose database is not
        // connected is passed over.
        TSQLConnection* c = db ? db->SQLConnection() : nullptr;
        if (!c || (c->ConnectionString != ConnectionString && c->LoginConnectionString() != ConnectionString))
            continue;
        // Goes on after a hit, as several open projects may share the database. The result tells
        // whether at least one of them ran the event.
        if (RunNamedEvents(p, EventName)) any = true;
    }
    return any;
}

}  // namespace tarvik
