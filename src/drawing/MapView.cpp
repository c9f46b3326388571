/*
 * Keeps the views of a map project as a tree, in which a view owns a list of displays and a list
 * of child views and refers to a print frame set, a grid style, floating objects and callouts.
 * Setters store a value and signal the change, which child lists pass up through their parent
 * views until the main list tells the project. Loading uses the same setters, so the order of
 * registration matters: the print frame project is named first and opened when the frame id needs
 * it. Design window commands, drag and drop and tree nodes work on these same lists, while dialogs
 * run through handlers installed from outside.
 */
#include "drawing/MapView.h"

#include "core/DesignTree.h"
#include "core/RelativePaths.h"
#include "data/DataSet.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "layout/PrintFrames.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/Style.h"
#include "symbology/SymbolPicture.h"

#include <cmath>
#include <filesystem>

namespace tarvik {

// The transparent flag is not registered here; the view stores it as TransparentBitmap and passes
// it on to the bitmap.
TARVIK_REGISTER_CLASS(TViewBitmap, TObject) { c.DefineProperties(&TViewBitmap::DefineProperties); }

TARVIK_REGISTER_CLASS(TScheduledRefresh, TScheduledEvent) { c.Property("View", &TScheduledRefresh::View); }

TARVIK_REGISTER_CLASS(TMapView, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapView::GetName, &TMapView::SetName);
    c.Property("Displays", &TMapView::Displays, &TMapView::SetDisplays);
    c.Property("ChildViews", &TMapView::ChildViews, &TMapView::SetChildViews);
    c.Property("ZoomToEntity", &TMapView::ZoomToEntity, &TMapView::SetZoomToEntity);
    c.Property("LimitToEntity", &TMapView::LimitToEntity, &TMapView::SetLimitToEntity);
    c.Property("ZoomToSaved", &TMapView::ZoomToSaved, &TMapView::SetZoomToSaved);
    c.Property("LimitToSaved", &TMapView::LimitToSaved, &TMapView::SetLimitToSaved);
    c.Property("ZoomFeatureId", &TMapView::ZoomFeatureId, &TMapView::SetZoomFeatureId);
    c.Property("ZoomFeatureKey", &TMapView::ZoomFeatureKey, &TMapView::SetZoomFeatureKey);
    c.Property("ZoomFeatureScale", &TMapView::ZoomFeatureScale, &TMapView::SetZoomFeatureScale);
    c.Property("ZoomSavedName", &TMapView::ZoomSavedName, &TMapView::SetZoomSavedName);
    c.Property("DrawParentDisplays", &TMapView::DrawParentDisplays, &TMapView::SetDrawParentDisplays);
    c.Property("SmartOrdering", &TMapView::SmartOrdering, &TMapView::SetSmartOrdering);
    c.Property("RefreshInterval", &TMapView::RefreshInterval, &TMapView::SetRefreshInterval);
    c.Property("Bitmap", &TMapView::Bitmap, &TMapView::SetBitmap);
    c.Property("TransparentBitmap", &TMapView::TransparentBitmap, &TMapView::SetTransparentBitmap);
    c.Property("BgColor", &TMapView::BgColor, &TMapView::SetBgColor).Type(ColorTypeInfo());
    // The location goes first: the frame id is looked up in the project it names.
    c.Property("PrintFrameProjectLocation", &TMapView::PrintFrameProjectLocation,
               &TMapView::SetPrintFrameProjectLocation);
    c.Property("PrintFrameId", &TMapView::PrintFrameId, &TMapView::SetPrintFrameId);
    c.Property("GridType", &TMapView::GridType, &TMapView::SetGridType);
    c.Property("GridTicks", &TMapView::GridTicks, &TMapView::SetGridTicks);
    c.Property("GridInterval", &TMapView::GridInterval, &TMapView::SetGridInterval);
    c.Property("GridTickLength", &TMapView::GridTickLength, &TMapView::SetGridTickLength);
    c.Property("GridText", &TMapView::GridText, &TMapView::SetGridText);
    c.Property("GridStyleId", &TMapView::GridStyleId, &TMapView::SetGridStyleId);
    c.DefineProperties(&TMapView::DefineProperties);
}

TARVIK_REGISTER_CLASS(TMapViews, TProjectObjects) {}

namespace {

// A static inside a function is built at first use, so a handler can be installed during start-up
// whatever the order in which source files are initialised.
TMapViewDialogHandler& ViewDialogHandler() {
    static TMapViewDialogHandler handler;
    return handler;
}

// Both handlers are replaced together; an empty one means that its dialog is not available, which
// callers test before the call.
struct TFrameDialogs {
    TSelectFrameSetHandler SelectFrameSet;
    TPrintFramesHandler PrintFrames;
};

TFrameDialogs& FrameDialogs() {
    static TFrameDialogs dialogs;
    return dialogs;
}

// Grid lengths closer than this are one length.
constexpr double GridLengthTolerance = 1e-8;

// Reads a 32-bit count and then that many 32-bit ids, the layout WriteViewIds produces. The ids 7
// and 12 are stored as the three numbers 2, 7, 12. A count of zero or less reports no id.
void ReadViewIds(TStream& S, const std::function<void(int32_t)>& Found) {
    int32_t count = 0;
    S.ReadBuffer(&count, sizeof count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        S.ReadBuffer(&id, sizeof id);
        Found(id);
    }
}

// Must keep the layout that ReadViewIds expects. Ids are stored instead of objects, because the
// view merely refers to objects that the project's collections hold.
template <typename T>
void WriteViewIds(TStream& S, const TViewObjectList<T>& List) {
    const int32_t count = List.Count();
    S.WriteBuffer(&count, sizeof count);
    for (int i = 0; i < count; ++i) {
        const int32_t id = List.Items(i)->GetId();
        S.WriteBuffer(&id, sizeof id);
    }
}

// Swaps a counted reference. The new value is referenced before the old one is released, and the
// field already holds the new value when Release runs, so nothing reached from Release finds the
// old pointer there. A null Value just drops the reference.
template <typename T>
void HoldViewReference(T*& Field, T* Value) {
    if (Value == Field) return;
    if (Value) Value->Reference();
    T* old = Field;
    Field = Value;
    if (old) old->Release();
}

// The collection's own views first, then the child views of each, depth first.
TMapView* FindViewByName(const TMapViews& Views, const std::string& Name) {
    for (int i = 0; i < Views.Count(); ++i)
        if (SameText(Views.GetItem(i)->GetName(), Name)) return Views.GetItem(i);
    // Starts after the whole level above has failed to match, so a shallow view wins: if the first
    // view has a child "Roads" and its sibling is itself named "Roads", the sibling is returned.
    for (int i = 0; i < Views.Count(); ++i)
        if (TMapView* view = FindViewByName(*Views.GetItem(i)->ChildViews(), Name)) return view;
    return nullptr;
}

bool IsMapView(TObject* Obj) { return dynamic_cast<TMapView*>(Obj) != nullptr; }

}  // namespace

// Replaces the earlier handler. With an empty one, PropertiesDlg returns false without doing
// anything.
void SetMapViewDialogHandler(TMapViewDialogHandler Handler) {
    NoteInstalled(__func__);
    ViewDialogHandler() = std::move(Handler);
}

void SetPrintFrameDialogHandlers(TSelectFrameSetHandler SelectFrameSet, TPrintFramesHandler PrintFrames) {
    NoteInstalled(__func__);
    FrameDialogs() = {std::move(SelectFrameSet), std::move(PrintFrames)};
}

// ---------------------------------------------------------------------------------------------
// TViewBitmap

std::unique_ptr<TBitmap> TViewBitmap::Decode() const {
    // Decodes afresh on each call and hands the result to the caller; nothing is cached. Without
    // data the result is null, so callers must test it.
    return FData.empty() ? nullptr : DecodeBmp(FData.data(), FData.size());
}

void TViewBitmap::DefineProperties(TFiler& Filer) {
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& S) {
            int32_t size = 0;
            S.ReadBuffer(&size, sizeof size);
            // A negative size must be stopped before the cast to size_t, where -1 would become the
            // largest possible length.
            if (size < 0) throw EReadError("Stream read error");
            std::vector<uint8_t> data(static_cast<size_t>(size));
            if (size > 0) S.ReadBuffer(data.data(), size);
            // The member is replaced after the whole block has been read, so a read that throws
            // leaves the former image in place.
            FData = std::move(data);
        },
        [this](TStream& S) {
            const auto size = static_cast<int32_t>(FData.size());
            S.WriteBuffer(&size, sizeof size);
            if (size > 0) S.WriteBuffer(FData.data(), size);
        },
        !FData.empty());
}

// ---------------------------------------------------------------------------------------------
// TScheduledRefresh

TScheduledRefresh::TScheduledRefresh(TMapView* View) : TScheduledEvent(View), FView(View) {}

// Reaches the screen through the view's OnRedraw callback. The result is true even when no view is
// set.
bool TScheduledRefresh::Run() {
    if (FView) FView->DoRedraw();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TMapView

TMapView::~TMapView() {
    // The scheduled event goes first, because it refers back to this view and its Run calls
    // DoRedraw on it.
    FScheduledRefresh.reset();
    // The lists are made in InitDefaults and not in a constructor, so they are tested for null
    // here.
    if (FDisplays) FDisplays->Free();
    if (FChildViews) FChildViews->Free();
    // The frame set is let go before the project that may contain it.
    HoldViewReference(FPrintFrame, static_cast<TPrintFrame*>(nullptr));
    HoldViewReference(FGridStyle, static_cast<TNewStyle*>(nullptr));
    TProject::Release(FPrintFrameProject);
    FPrintFrameProject = nullptr;
}

void ViewListChanged(TMapView* View) {
    if (View) View->Changed();
}

// Creates the owned lists with this view as their parent, which is how ParentView and the upward
// change reports find it. The fields are set directly, not through the setters, so no change is
// signalled for defaults. The base class sets its own defaults first.
void TMapView::InitDefaults() {
    TProjectObject::InitDefaults();
    FDisplays = Construct<TDisplays>(static_cast<TMapObject*>(this));
    FChildViews = TMapViews::Create(this);
    FBitmap = std::make_unique<TViewBitmap>();
    FFloatingObjects = std::make_unique<TFloatingObjectsList>(this);
    FCallouts = std::make_unique<TCalloutsList>(this);
    FTransparentBitmap = true;
    // The flag is kept in the view and in the bitmap; both must start out equal.
    FBitmap->SetTransparent(true);
    FDrawParentDisplays = true;
    FSmartOrdering = true;
    FGridText = true;
    FBgColor = clWhite;
    FGridTickLength = 5.0;
}

// Empties the lists but keeps the list objects, so FDisplays and FChildViews remain valid pointers
// until the destructor. The reference to the print frame project is also held until then.
void TMapView::ReleaseReferences() {
    FDisplays->Clear();
    FChildViews->Clear();
    // Borrowed from the project's collections, which may go before a view still held elsewhere.
    FFloatingObjects->Clear();
    FCallouts->Clear();
    HoldViewReference(FPrintFrame, static_cast<TPrintFrame*>(nullptr));
    HoldViewReference(FGridStyle, static_cast<TNewStyle*>(nullptr));
}

// Copies from another view through the setters; a source of another type is left to the base
// class. Displays and child views are copied into this view's own lists, while the frame set and
// the grid style are shared by reference.
void TMapView::Assign(TObject* Source) {
    auto* other = dynamic_cast<TMapView*>(Source);
    if (!other) {
        TProjectObject::Assign(Source);
        return;
    }
    SetName(other->GetName());
    SetDisplays(other->Displays());
    SetChildViews(other->ChildViews());
    SetZoomToEntity(other->ZoomToEntity());
    SetLimitToEntity(other->LimitToEntity());
    SetZoomToSaved(other->ZoomToSaved());
    SetLimitToSaved(other->LimitToSaved());
    SetZoomFeatureId(other->ZoomFeatureId());
    SetZoomFeatureKey(other->ZoomFeatureKey());
    SetZoomFeatureScale(other->ZoomFeatureScale());
    SetZoomSavedName(other->ZoomSavedName());
    SetDrawParentDisplays(other->DrawParentDisplays());
    SetBitmap(other->Bitmap());
    SetTransparentBitmap(other->TransparentBitmap());
    SetBgColor(other->BgColor());
    // The print frame project and its location follow from the frame set inside SetPrintFrame, so
    // they are not copied separately.
    SetPrintFrame(other->PrintFrame());
    SetGridStyle(other->GridStyle());
}

// Copies the contents and keeps the list object, so Value stays with its owner and pointers to
// this view's list remain good. Null and the view's own list are ignored; the latter would mean
// copying a list onto itself.
void TMapView::SetDisplays(TDisplays* Value) {
    if (Value && Value != FDisplays) FDisplays->Assign(Value);
}

void TMapView::SetChildViews(TMapViews* Value) {
    if (Value && Value != FChildViews) FChildViews->Assign(Value);
}

TMapObjects* TMapView::ChildObjects() const { return FChildViews; }
TMapObjects* TMapView::ChildObjects2() const { return FDisplays; }

// Null for a top-level view, whose collection belongs to the project, and for a view in no
// collection.
TMapView* TMapView::ParentView() const {
    auto* views = dynamic_cast<TMapViews*>(GetCollection());
    return views ? views->ParentView() : nullptr;
}

// Zooming to an entity and zooming to a saved extent exclude each other: switching one on clears
// the other. Switching one off leaves the other alone, so both can be off. The other flag is
// cleared directly in its field, so one call signals one change.
void TMapView::SetZoomToEntity(bool Value) {
    if (Value == FZoomToEntity) return;
    FZoomToEntity = Value;
    if (Value) FZoomToSaved = false;
    SignalChange();
}

// Unlike the two zoom flags, the two limit flags are independent and can both be set.
void TMapView::SetLimitToEntity(bool Value) {
    ChangeField(FLimitToEntity, Value);
}

void TMapView::SetZoomToSaved(bool Value) {
    if (Value == FZoomToSaved) return;
    FZoomToSaved = Value;
    if (Value) FZoomToEntity = false;
    SignalChange();
}

void TMapView::SetLimitToSaved(bool Value) {
    ChangeField(FLimitToSaved, Value);
}

// Stores the number unchecked; ZoomFeature decides whether it can be the id of a geo feature.
void TMapView::SetZoomFeatureId(int64_t Value) {
    ChangeField(FZoomFeatureId, Value);
}

void TMapView::SetZoomFeatureKey(const std::string& Value) {
    ChangeField(FZoomFeatureKey, Value);
}

void TMapView::SetZoomFeatureScale(double Value) {
    ChangeField(FZoomFeatureScale, Value);
}

void TMapView::SetZoomSavedName(const std::string& Value) {
    ChangeField(FZoomSavedName, Value);
}

// The range is tested before the id is narrowed to 32 bits. Without that test 4294967301, which is
// 2^32 + 5, would wrap to 5 and find an unrelated feature. Zero and negative ids mean no feature.
TGeoFeature* TMapView::ZoomFeature() const {
    if (!Project() || !Project()->GeoFeatures() || FZoomFeatureId <= 0 || FZoomFeatureId > INT32_MAX) return nullptr;
    return Project()->GeoFeatures()->GetGeoFeatureById(static_cast<int32_t>(FZoomFeatureId));
}

// No feature is stored as -1, which ZoomFeature turns back into null.
void TMapView::SetZoomFeature(TGeoFeature* Value) { SetZoomFeatureId(Value ? Value->GetId() : -1); }

void TMapView::SetDrawParentDisplays(bool Value) {
    ChangeField(FDrawParentDisplays, Value);
}

void TMapView::SetSmartOrdering(bool Value) {
    ChangeField(FSmartOrdering, Value);
}

// The scheduled event exists just while the interval is not zero. Going from 0 to 30 creates it,
// from 30 to 60 keeps the same event with a new interval, and from 60 to 0 destroys it.
void TMapView::SetRefreshInterval(int32_t Value) {
    if (Value == FRefreshInterval) return;
    FRefreshInterval = Value;
    if (Value == 0)
        FScheduledRefresh.reset();
    else if (!FScheduledRefresh)
        FScheduledRefresh = std::make_unique<TScheduledRefresh>(this);
    // Tested again because the zero case above has just removed the event.
    if (FScheduledRefresh) FScheduledRefresh->SetInterval(Value);
    SignalChange();
}

// Copies the image into the view's own bitmap, so Value stays with the caller. The flag is set
// again after the copy so that the view's setting decides. There is no test for an equal image, so
// a change is signalled on each call.
void TMapView::SetBitmap(TViewBitmap* Value) {
    if (Value && Value != FBitmap.get()) FBitmap->Assign(*Value);
    FBitmap->SetTransparent(FTransparentBitmap);
    SignalChange();
}

void TMapView::SetTransparentBitmap(bool Value) {
    if (Value == FTransparentBitmap) return;
    FTransparentBitmap = Value;
    FBitmap->SetTransparent(Value);
    SignalChange();
}

void TMapView::SetBgColor(TColor Value) {
    ChangeField(FBgColor, Value);
}

// ---- print frame set ----

void TMapView::SetPrintFrame(TPrintFrame* Value) {
    // An explicit choice, null included, replaces an id still waiting to be resolved, so this
    // comes before the test for an equal frame.
    FUnresolvedPrintFrameId = -1;
    if (Value == FPrintFrame) return;
    HoldViewReference(FPrintFrame, Value);
    // A frame set from another project makes the view hold that project too; one from the view's
    // own project, or null, drops any project held before.
    SetPrintFrameProject(Value ? Value->Project() : nullptr);
    SignalChange();
}

// The view's own project is treated like null, so the view holds no reference to the project that
// contains it, and an empty location stands for the own project. Clearing the not-found flag
// allows a new attempt to resolve.
void TMapView::SetPrintFrameProject(TProject* Value) {
    FPrintFrameProjectNotFound = false;
    if (Value && Value != Project()) {
        if (Value == FPrintFrameProject) return;
        // The new project is referenced before the old one is released, as in HoldViewReference.
        Value->Reference();
        TProject::Release(FPrintFrameProject);
        FPrintFrameProject = Value;
        FPrintFrameProjectLocation = Value->Location();
    } else {
        TProject::Release(FPrintFrameProject);
        FPrintFrameProject = nullptr;
        FPrintFrameProjectLocation.clear();
    }
}

// Opens the project when it is first needed. After a failure the flag stops further attempts, so a
// missing project is not searched for on each call; setting the project or its location clears the
// flag.
TProject* TMapView::PrintFrameProject() {
    if (!FPrintFrameProject && !FPrintFrameProjectLocation.empty() && !FPrintFrameProjectNotFound)
        ResolvePrintFrameProject(false);
    return FPrintFrameProject;
}

// Settles the stored location in stages: a known replacement path, or else a query if the file is
// missing, and then a lookup among the open projects or an attempt to open it. Failure sets the
// not-found flag instead of throwing.
void TMapView::ResolvePrintFrameProject(bool Loading) {
    TProjects& projects = Projects();
    std::string location = FPrintFrameProjectLocation;
    auto changed = std::find(projects.ChangedPaths.begin(), projects.ChangedPaths.end(), location);
    // The two path lists run in parallel: a match at index 2 of ChangedPaths takes entry 2 of
    // ReplacePaths. If that list has only two entries the location becomes empty and counts as not
    // found.
    if (changed != projects.ChangedPaths.end()) {
        const size_t at = static_cast<size_t>(changed - projects.ChangedPaths.begin());
        location = at < projects.ReplacePaths.size() ? projects.ReplacePaths[at] : std::string();
    } else if (!SameText(location.substr(0, 6), "tcp://") && !std::filesystem::exists(location)) {
        location = projects.QueryFileNotFound(location, std::string());
        if (!Loading && !location.empty()) SignalChange();
    }
    // An empty result is stored as well, so PrintFrameProject has nothing left to resolve.
    FPrintFrameProjectLocation = location;
    if (location.empty()) {
        FPrintFrameProjectNotFound = true;
        return;
    }
    TProject* found = nullptr;
    try {
        TStrings* external = Project() ? Project()->ExternalProjects() : nullptr;
        // A location new to the external projects list is recorded there and opened if it is not
        // open yet. One already listed is merely looked up among the open projects, as it is when
        // the view has no project.
        if (external && external->IndexOf(location) < 0) {
            external->Add(location);
            found = projects.GetByLocation(location);
            // The list of open projects keeps the project it opens; the view adds its own hold.
            if (!found) found = projects.AddLocation(location, true, std::string());
        } else {
            found = projects.GetByLocation(location);
        }
    } catch (const Exception&) {
        // A project that fails to open counts as not found, so the view stays usable without its
        // frame set.
        found = nullptr;
    }
    if (!found) {
        FPrintFrameProjectNotFound = true;
        return;
    }
    // Takes the view's own reference, clears the not-found flag and stores the location that the
    // project itself reports.
    SetPrintFrameProject(found);
}

// An open project is asked for its present location, which takes precedence over the stored text.
// The result is made relative to the view's own project; SetPrintFrameProjectLocation expands it
// again.
std::string TMapView::PrintFrameProjectLocation() {
    const std::string location = FPrintFrameProject ? FPrintFrameProject->Location() : FPrintFrameProjectLocation;
    if (location.empty()) return location;
    return Project() ? MakeRelativeFileName(Project()->Location(), location) : location;
}

void TMapView::SetPrintFrameProjectLocation(const std::string& Value) {
    // While loading, the location is just noted in its expanded form. Opening waits until
    // PrintFrameProject is called, normally by SetPrintFrameId, the next property registered.
    if (Loading()) {
        if (Value.empty()) return;
        FPrintFrameProjectLocation = Project() ? ExpandRelativePath(Project()->Location(), Value) : Value;
        FPrintFrameProjectNotFound = false;
        return;
    }
    if (Value.empty()) {
        SetPrintFrameProject(nullptr);
        return;
    }
    TProject* opened = nullptr;
    // A project location containing '@' is not used as a base for relative paths, so Value is
    // passed on as it stands.
    if (Project() && Project()->Location().find('@') != std::string::npos)
        opened = Projects().AddLocation(Value, false, std::string());
    else
        opened = Projects().AddLocation(Project() ? ExpandRelativePath(Project()->Location(), Value) : Value, true,
                                        std::string());
    SetPrintFrameProject(opened);
}

// If frame set 12 could not be found on loading, this still returns 12 and not -1.
int32_t TMapView::PrintFrameId() const { return FPrintFrame ? FPrintFrame->GetId() : FUnresolvedPrintFrameId; }

// Looks in the other project first and then in the view's own, so an id present in both means the
// other project's frame set. Asking for PrintFrameProject can open that project here. An id of -1
// means no frame set and skips the search.
void TMapView::SetPrintFrameId(int32_t Value) {
    TPrintFrame* frame = nullptr;
    if (Value != -1) {
        TProject* other = PrintFrameProject();
        if (other && other->PrintFrames()) frame = other->PrintFrames()->GetById(Value);
        if (!frame && Project() && Project()->PrintFrames()) frame = Project()->PrintFrames()->GetById(Value);
    }
    // A frame set of a project that cannot be opened now keeps its id for the next save.
    FUnresolvedPrintFrameId = frame ? -1 : Value;
    if (frame == FPrintFrame) return;
    // The project that holds the frame set stays as it was resolved.
    HoldViewReference(FPrintFrame, frame);
    SignalChange();
}

// ---- grid ----

void TMapView::SetGridType(TGridType Value) {
    ChangeField(FGridType, Value);
}

void TMapView::SetGridTicks(bool Value) {
    ChangeField(FGridTicks, Value);
}

// Differences below the tolerance are dropped, so rounding does not mark the project as changed:
// 100.000000001 after 100 differs by about 1e-9, less than 1e-8, and is ignored.
void TMapView::SetGridInterval(double Value) {
    if (std::fabs(Value - FGridInterval) < GridLengthTolerance) return;
    FGridInterval = Value;
    SignalChange();
}

void TMapView::SetGridTickLength(double Value) {
    if (std::fabs(Value - FGridTickLength) < GridLengthTolerance) return;
    FGridTickLength = Value;
    SignalChange();
}

void TMapView::SetGridText(bool Value) {
    ChangeField(FGridText, Value);
}

void TMapView::SetGridStyle(TNewStyle* Value) {
    if (Value == FGridStyle) return;
    HoldViewReference(FGridStyle, Value);
    SignalChange();
}

int32_t TMapView::GridStyleId() const { return FGridStyle ? FGridStyle->GetId() : -1; }

// An id that is not found, or a view without a project, clears the style, after which GridStyleId
// returns -1.
void TMapView::SetGridStyleId(int32_t Value) {
    TNewStyle* style = nullptr;
    if (Value != -1 && Project() && Project()->NewStyles()) style = Project()->NewStyles()->GetById(Value);
    SetGridStyle(style);
}

// ---- extent, redraw ----

void TMapView::DoRedraw() {
    // Without a callback the request is dropped.
    if (OnRedraw) OnRedraw(this);
}

// ---- stream and dataset ----

void TMapView::DefineProperties(TFiler& Filer) {
    TMapObject::DefineProperties(Filer);
    // The ids are looked up in the project while reading, so its floating objects have to be there
    // before the views are read. An id without a match is skipped. The block is written only when
    // the list has entries.
    Filer.DefineBinaryProperty(
        "FloatingObjects",
        [this](TStream& S) {
            ReadViewIds(S, [this](int32_t Id) {
                if (TFloatingObject* obj = Project() ? Project()->FloatingObjects()->GetById(Id) : nullptr)
                    FFloatingObjects->Add(obj);
            });
        },
        [this](TStream& S) { WriteViewIds(S, *FFloatingObjects); }, FFloatingObjects->Count() > 0);
    // Uses the same layout and rules as the floating objects, with the project's callouts as the
    // source.
    Filer.DefineBinaryProperty(
        "Callouts",
        [this](TStream& S) {
            ReadViewIds(S, [this](int32_t Id) {
                if (TCallout* obj = Project() ? Project()->Callouts()->GetById(Id) : nullptr) FCallouts->Add(obj);
            });
        },
        [this](TStream& S) { WriteViewIds(S, *FCallouts); }, FCallouts->Count() > 0);
}

// The column holds the ids as comma-separated text, written by SavePropToDataset and read back by
// LoadPropFromDataset.
void TMapView::CreateAdditionalFields(TMapTable* MapTable) {
    MapTable->Fields()->Add("FloatingObjects", TFieldType::ftString, 255);
}

// Floating objects with ids 3 and 8 give "3,8".
std::string TMapView::FloatingObjectIdsText() const {
    TStringList ids;
    for (int i = 0; i < FFloatingObjects->Count(); ++i) ids.Add(std::to_string(FFloatingObjects->Items(i)->GetId()));
    return ids.CommaText();
}

// Text that is not a number becomes -1 and is passed over, as is an id the project does not know:
// "3,x,8" looks up 3 and 8.
void TMapView::SetFloatingObjectIdsText(const std::string& Value) {
    TStringList ids;
    ids.SetCommaText(Value);
    for (int i = 0; i < ids.Count(); ++i) {
        const int32_t id = StrToIntDef(ids.Strings(i), -1);
        if (TFloatingObject* obj = id != -1 && Project() ? Project()->FloatingObjects()->GetById(id) : nullptr)
            FFloatingObjects->Add(obj);
    }
}

// An empty name stands for the view's additional column; a named property goes to the base class.
// False means there is no current row or the row lacks the column.
bool TMapView::LoadPropFromDataset(const std::string& Name) {
    if (!Name.empty()) return TProjectObject::LoadPropFromDataset(Name);
    TDataSet* row = MapServerDataset();
    // A missing row also gives -1, so the test below covers both cases before row is used.
    const int column = row ? row->FindColumnIndex("FloatingObjects") : -1;
    if (column < 0) return false;
    SetFloatingObjectIdsText(row->GetText(column));
    return true;
}

bool TMapView::SavePropToDataset(const std::string& Name) {
    if (!Name.empty()) return TProjectObject::SavePropToDataset(Name);
    TDataSet* row = MapServerDataset();
    const int column = row ? row->FindColumnIndex("FloatingObjects") : -1;
    if (column < 0) return false;
    row->SetText(column, FloatingObjectIdsText());
    return true;
}

// ---- design window ----

std::vector<std::string> TMapView::DesignPopupItems(const std::vector<TObject*>& List) {
    // The selection is kept on the collection because the command arrives later without it;
    // DesignPopupCommand reads it from there.
    if (auto* views = dynamic_cast<TMapObjects*>(GetCollection())) views->SelectedObjects() = List;
    std::vector<std::string> items;
    // Entries that concern a single view are offered for at most one selected object. With two
    // selected, what remains is Empty, Delete and Duplicate.
    if (List.size() <= 1) {
        items.insert(items.end(), {"Properties", "New/Display", "New/Group", "New/View"});
    }
    if (List.size() == 1) items.insert(items.end(), {"-", "Rename"});
    if (!List.empty()) items.insert(items.end(), {"Empty", "Delete", "Duplicate"});
    return items;
}

// Takes one of the keys that DesignPopupItems returned. Properties, the New entries and Duplicate
// work on this view, whereas Empty and Delete work on the stored selection.
void TMapView::DesignPopupCommand(const std::string& Item) {
    auto* views = dynamic_cast<TMapViews*>(GetCollection());
    std::vector<TMapView*> selected;
    if (views)
        for (TObject* obj : views->SelectedObjects())
            if (auto* view = dynamic_cast<TMapView*>(obj)) selected.push_back(view);
    // Without a stored view the command applies to the view it was called on.
    if (selected.empty()) selected.push_back(this);
    if (Item == "Properties") {
        PropertiesDlg();
    } else if (Item == "New/Display" || Item == "New/Group") {
        ExpandDesignNode(*this);
        TDisplay* display = FDisplays->Add();
        const bool group = Item == "New/Group";
        if (group) display->SetIsGroup(true);
        display->DesignUpdate();
        EditNewDesignName(*display, group ? "New group" : "New display");
    } else if (Item == "New/View") {
        ExpandDesignNode(*this);
        EditNewDesignName(*FChildViews->Add(), "New view");
    } else if (Item == "Empty") {
        const std::string question =
            selected.size() == 1 ? "Empty view \"" + GetName() + "\"?" : std::string("Empty selected views ?");
        if (MessageDlg(question, mtConfirmation, mbYesNo) != mrYes) return;
        // The selected views themselves stay; their child views and displays go.
        for (TMapView* view : selected) {
            view->ChildViews()->Clear();
            view->Displays()->Clear();
        }
    } else if (Item == "Delete") {
        // The project's last top-level view stays.
        if (!ParentView() && (!views || views->Count() <= 1)) return;
        if (selected.size() == 1) {
            if (MessageDlg("Delete view \"" + GetName() + "\"?", mtConfirmation, mbYesNo) == mrYes) Free();
        } else if (MessageDlg("Delete selected views ?", mtConfirmation, mbYesNo) == mrYes) {
            for (TMapView* view : selected)
                if (view != this) view->Free();
            // This view goes last, since the loop still runs in its method; no member may be
            // touched after this call.
            Free();
        }
    } else if (Item == "Duplicate") {
        if (!views) return;
        views->BeginUpdate();
        // The guard ends the update even if an exception leaves the block, so the collection does
        // not stay locked.
        TScopeGuard endUpdate([views] { views->EndUpdate(); });
        TMapView* copy = views->Add();
        // Places the copy right behind the original: for a view at index 2 the copy goes to index
        // 3.
        copy->SetIndex(GetIndex() + 1);
        copy->Assign(this);
        endUpdate.Run();
    }
}

bool TMapView::DesignDblClick(const std::vector<TObject*>& List) {
    if (List.size() > 1) return false;
    PropertiesDlg();
    return true;
}

// False means that no handler is installed or that the handler returned false; the design window
// is refreshed only after it returned true.
bool TMapView::PropertiesDlg() {
    const TMapViewDialogHandler& handler = ViewDialogHandler();
    if (!handler || !handler(this)) return false;
    DesignUpdate();
    return true;
}

bool TMapView::SelectFrameDlg() {
    const TSelectFrameSetHandler& handler = FrameDialogs().SelectFrameSet;
    if (!handler) return false;
    TPrintFrame* chosen = nullptr;
    if (!handler("Select a frameset", this, chosen)) return false;
    // A handler that returns true and leaves chosen null removes the present frame set.
    SetPrintFrame(chosen);
    return true;
}

// Without a frame set the user is asked to choose one and the call ends there; the frames dialog
// needs a further call.
void TMapView::FramesDlg(TObject* Selected, TDrawTarget* DrawTarget) {
    if (!FPrintFrame) {
        SelectFrameDlg();
        return;
    }
    if (const TPrintFramesHandler& handler = FrameDialogs().PrintFrames)
        handler("Print frames", this, Selected, DrawTarget);
}

bool TMapView::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    // An empty Source is refused, because nothing sets this to true.
    bool accept = false;
    for (TObject* obj : Source) {
        if (auto* view = dynamic_cast<TMapView*>(obj); view && view != this) {
            // A view dropped beside this one lands in the list that contains this one, so the
            // parent view decides, or the main list at the top level.
            if (!AsChild) {
                if (TMapView* parent = ParentView())
                    accept = parent->DragAccept(Source, true);
                else if (auto* views = dynamic_cast<TMapViews*>(GetCollection()))
                    accept = views->DragAccept(Source, true);
            } else if (!view->IsParentOf(this)) {
                // Reached when the dragged view is not an ancestor of this one; moving an ancestor
                // here would put it inside itself.
                accept = true;
            }
        } else if (dynamic_cast<TDisplay*>(obj) || dynamic_cast<TCustomFeature*>(obj)) {
            // Displays and features can go into a view but not beside it, since a list of views
            // cannot hold them.
            if (AsChild) accept = true;
        }
        if (!accept) break;
    }
    return accept;
}

// Within one project a view is moved; from another project it is copied and the original stays. As
// a child it goes into FChildViews, otherwise into the collection of this view at this view's
// index.
void TMapView::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    // Both lists are locked so that a drop of several objects is reported together. The guard
    // unlocks them in reverse order, also after an exception.
    FDisplays->BeginUpdate();
    FChildViews->BeginUpdate();
    TScopeGuard endUpdate([this] {
        FChildViews->EndUpdate();
        FDisplays->EndUpdate();
    });
    for (TObject* obj : Source) {
        if (auto* view = dynamic_cast<TMapView*>(obj)) {
            if (view == this) continue;
            auto* here = dynamic_cast<TMapViews*>(GetCollection());
            if (view->Project() == Project()) {
                if (AsChild) {
                    view->SetCollection(FChildViews);
                } else if (here) {
                    if (view->GetCollection() != here) view->SetCollection(here);
                    // The index is read after the change of collection. Dropping X from another
                    // list on B in A, B, C gives A, X, B, C.
                    view->SetIndex(GetIndex());
                }
            } else {
                TMapView* copy = nullptr;
                if (AsChild) {
                    copy = FChildViews->Add();
                } else if (here) {
                    const int at = GetIndex();
                    copy = here->Add();
                    copy->SetIndex(at);
                }
                // There is no copy when the drop is beside a view that has no TMapViews
                // collection.
                if (copy) copy->Assign(view);
            }
        } else if (auto* display = dynamic_cast<TDisplay*>(obj)) {
            // A display already under this view moves to the view's own list; one from elsewhere
            // is copied and its original stays.
            if (IsParentOf(display)) {
                display->SetCollection(FDisplays);
            } else {
                FDisplays->Add()->Assign(display);
            }
        } else if (auto* feature = dynamic_cast<TCustomFeature*>(obj)) {
            // A feature cannot be a child itself, so it gets a new display that shows it.
            FDisplays->Add()->SetFeature(feature);
        }
    }
    endUpdate.Run();
}

// ---------------------------------------------------------------------------------------------
// TMapViews

TMapViews* TMapViews::Create(TMapView* Parent) {
    return Construct<TMapViews>(static_cast<TMapObject*>(Parent), ItemClassOf<TMapView>());
}

// The parent is the project and not a view, so ParentView returns null; DoUpdate recognises the
// main list by that.
TMapViews* TMapViews::CreateMain(TProject* Project) { return Construct<TMapViews>(Project, ItemClassOf<TMapView>()); }

// The name is set before the update ends, so the view already has it when the change is reported.
TMapView* TMapViews::New(const std::string& Name) {
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    TMapView* view = Add();
    view->SetName(Name);
    endUpdate.Run();
    return view;
}

TMapView* TMapViews::ParentView() const { return dynamic_cast<TMapView*>(Parent()); }

// Searches this list first and then the child lists, depth first. The casts rely on the list being
// created with TMapView as its item class.
TMapView* TMapViews::GetById(int32_t Id) const {
    if (auto* view = static_cast<TMapView*>(TProjectObjects::GetById(Id))) return view;
    for (int i = 0; i < Count(); ++i)
        if (TMapView* view = GetItem(i)->ChildViews()->GetById(Id)) return view;
    return nullptr;
}

// Names are tried first, so a view whose own name contains the separator can still be found. Text
// that begins with the separator is not tried as a path.
TMapView* TMapViews::GetByName(const std::string& Name) const {
    if (TMapView* view = FindViewByName(*this, Name)) return view;
    const size_t arrow = Name.find(MapPathSeparator);
    if (arrow != std::string::npos && arrow > 0) return GetByPath(Name);
    return nullptr;
}

// Compares complete paths instead of splitting Path into names, descending with the same text.
// Path must therefore be a view's full GetPath, even when the search starts in a child list.
TMapView* TMapViews::GetByPath(const std::string& Path) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetPath(), Path)) return GetItem(i);
    for (int i = 0; i < Count(); ++i)
        if (TMapView* view = GetItem(i)->ChildViews()->GetByPath(Path)) return view;
    return nullptr;
}

// Frees the first match, which may be a nested view; without a match nothing happens.
void TMapViews::DeleteByName(const std::string& Name) {
    if (TMapView* view = GetByName(Name)) view->Free();
}

void TMapViews::DeleteById(int32_t Id) {
    if (TMapView* view = GetById(Id)) view->Free();
}

TDisplay* TMapViews::GetDisplayByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (TDisplay* display = GetItem(i)->GetDisplayByName(Name)) return display;
    return nullptr;
}

void TMapViews::GetNames(TStrings& List) const {
    List.Clear();
    for (int i = 0; i < Count(); ++i) List.Add(GetItem(i)->GetName());
}

// A child list passes the change to its parent view, and the main list ends the climb at the
// project. A list with neither does nothing.
void TMapViews::DoUpdate(const TClassInfo* ItemClass) {
    if (TMapView* parent = ParentView()) {
        parent->Changed(ItemClass);
        return;
    }
    TProject* project = Project();
    if (!project) return;
    // A null class leaves open what changed, so it is treated like a change of views. For another
    // class, such as a display, the project gets Changed alone.
    if (!ItemClass || ItemClass->InheritsFrom(TMapView::StaticClassInfo()) ||
        ItemClass->InheritsFrom(TMapViews::StaticClassInfo()))
        project->ViewsChanged();
    project->Changed();
}

std::vector<std::string> TMapViews::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return {"New"};
}

void TMapViews::DesignPopupCommand(const std::string& Item) {
    if (Item != "New") return;
    ExpandDesignNode(*this);
    EditNewDesignName(*Add(), "New view");
}

// Accepts map views dropped into the list; a drop beside it, or an empty Source, is refused.
bool TMapViews::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    bool accept = false;
    for (TObject* obj : Source) {
        if (IsMapView(obj) && AsChild) accept = true;
        if (!accept) break;
    }
    return accept;
}

// Moves views of the same project and copies those of another one; objects of other types are
// passed over.
void TMapViews::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (!AsChild) return;
    for (TObject* obj : Source) {
        auto* view = dynamic_cast<TMapView*>(obj);
        if (!view) continue;
        if (view->Project() == Project())
            view->SetCollection(this);
        else
            Add()->Assign(view);
    }
}

TMapViews* NewProjectViews(TProject* Project) { return TMapViews::CreateMain(Project); }

void TMapView::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}


// Turns the command number back into the text key and handles it like a direct DesignPopupCommand
// call.
void TMapView::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

// Under a view node its displays come first, then its child views.
TTreeNode* TMapView::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    constexpr int ViewImage = 7;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(ViewImage);
    node->SetSelectedIndex(ViewImage);
    // A placeholder child lets the node be expanded before its real children exist. It carries no
    // object, and LoadNodes recognises it by that.
    if (FChildViews->Count() > 0 || FDisplays->Count() > 0) Parent->Owner()->AddChild(node, "No displays");
    return node;
}

TListItem* TMapView::MakeItem() { return MakeNamedItem(0); }

// Fills the node when it is expanded, at most once: a first child with an object means the
// children are already there. A placeholder is removed before the real nodes are made.
void TMapView::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        if (first->Data()) return;
        first->Delete();
    }
    for (int i = 0; i < FDisplays->Count(); ++i) FDisplays->GetItem(i)->DesignNode();
    for (int i = 0; i < FChildViews->Count(); ++i) FChildViews->GetItem(i)->DesignNode();
}

void TMapView::LoadItems() {
    TDesignUpdate bracket;
    for (int i = 0; i < FDisplays->Count(); ++i) FDisplays->GetItem(i)->DesignItem();
    for (int i = 0; i < FChildViews->Count(); ++i) FChildViews->GetItem(i)->DesignItem();
}

void TMapViews::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TMapViews::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

}  // namespace tarvik
