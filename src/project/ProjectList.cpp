/*
 * Holds the program's list of projects and answers questions that span them: finding a project or
 * database, gathering features and displays, and locating files that have moved. Openings meet in
 * AddLocation, which puts a project in the list before opening it and takes it out again on
 * failure. A list item owns one reference to its project and gives it back when freed. Answers to
 * relocation questions are kept in the list, so projects opened along with a primary one share
 * them. Dialogs, the temporary store and the program's name come from installed handlers, which
 * must be set before they are needed.
 */
#include "project/ProjectList.h"

#include "data/SQLConnection.h"
#include "drawing/MapView.h"
#include "drawing/PictureDrawing.h"
#include "features/GeoFeature.h"
#include "features/ExchangeFiles.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/TableDatasets.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/RecentProjects.h"
#include "storage/PageFile.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

TARVIK_REGISTER_CLASS(TProjectItem, TMapObject) {}
TARVIK_REGISTER_CLASS(TProjects, TMapObjects) {}

namespace {

// This and the accessors below keep their value in a function-local static, built on first call,
// so installing a handler works whatever the order of static initialisation. An empty handler
// tests false, which callers take as not installed.
TPickListHandler& PickListHandler() {
    static TPickListHandler handler;
    return handler;
}
TMultiPickListHandler& MultiPickListHandler() {
    static TMultiPickListHandler handler;
    return handler;
}
TYesNoAllAsker& YesNoAllAsker() {
    static TYesNoAllAsker asker;
    return asker;
}
// A relocation question: mrYes, mrNo or mrNoToAll.
TModalResult AskYesNoAll(const std::string& Caption, const std::string& Message) {
    // An installed asker answers by number: 1 is yes, 3 is no to all, and any other value counts
    // as a plain no. Without an asker the message box's own result is passed on.
    if (const TYesNoAllAsker& asker = YesNoAllAsker()) {
        const int answer = asker(Caption, Message);
        return answer == 1 ? mrYes : answer == 3 ? mrNoToAll : mrNo;
    }
    return UIServices().MessageDlg(Message, mtConfirmation, mbYes | mbNo | mbNoToAll, Caption);
}
TTempStoreFactory& TempStoreFactory() {
    static TTempStoreFactory factory;
    return factory;
}
uintptr_t& MainWindow() {
    static uintptr_t handle = 0;
    return handle;
}
struct TSoftwareInfo {
    std::string Name, Version;
};
TSoftwareInfo& SoftwareInfo() {
    static TSoftwareInfo info;
    return info;
}
std::vector<std::function<void()>>& EmptiedHandlers() {
    static std::vector<std::function<void()>> handlers;
    return handlers;
}
// A plain pointer to the list, not its owner. Reading it never constructs the list.
TProjects*& LiveList() {
    static TProjects* list = nullptr;
    return list;
}

// The text before the N-th "." (the whole text when it has fewer).
std::string BeforeDot(const std::string& Text, int N) {
    // Each round looks for the next dot just behind the last one. For "10.3.2" and N = 2 the dots
    // are found at 2 and 4, giving "10.3"; with N = 3 the third search fails and the whole text
    // comes back.
    size_t at = 0;
    for (int i = 0; i < N; ++i) {
        at = Text.find('.', i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return Text;
    }
    return Text.substr(0, at);
}

}  // namespace

void SetPickListHandler(TPickListHandler Handler) {
    NoteInstalled(__func__);
    PickListHandler() = std::move(Handler);
}

void SetMultiPickListHandler(TMultiPickListHandler Handler) {
    NoteInstalled(__func__);
    MultiPickListHandler() = std::move(Handler);
}

// Indexes is output only. Positions outside Lines are dropped from the handler's answer, and an
// answer with nothing left counts as cancelled, so on true there is at least one valid index.
// Order and duplicates stay as the handler gave them.
bool ShowMultiPickList(const std::string& Caption, const std::vector<std::string>& Lines, std::vector<int>& Indexes) {
    Indexes.clear();
    if (!MultiPickListHandler() || !MultiPickListHandler()(Caption, Lines, Indexes)) return false;
    std::erase_if(Indexes, [&Lines](int i) { return i < 0 || size_t(i) >= Lines.size(); });
    return !Indexes.empty();
}

bool ShowPickList(const std::string& Caption, const std::vector<std::string>& Lines, int& Index) {
    // Index comes in as the proposed line; one outside the list becomes -1, no proposal. With
    // three lines, 3 turns into -1 and 2 stays.
    if (Index < -1 || (Index >= 0 && size_t(Index) >= Lines.size())) Index = -1;
    // The range is tested after the handler has run, because the handler writes Index. A handler
    // that reports success with an unusable index is treated as cancelled.
    const bool chosen = PickListHandler() && PickListHandler()(Caption, Lines, Index) && Index >= 0 &&
                        size_t(Index) < Lines.size();
    if (!chosen) Index = -1;
    return chosen;
}
void SetYesNoAllAsker(TYesNoAllAsker Asker) {
    NoteInstalled(__func__);
    YesNoAllAsker() = std::move(Asker);
}
void SetTempStoreFactory(TTempStoreFactory Factory) {
    NoteInstalled(__func__);
    TempStoreFactory() = std::move(Factory);
}
void SetApplicationMainWindow(uintptr_t Handle) { MainWindow() = Handle; }
uintptr_t ApplicationMainWindow() { return MainWindow(); }
void SetSoftwareInfo(const std::string& Name, const std::string& Version) {
    SoftwareInfo() = {Trim(Name), Version};
}

// ---- TProjectItem ----

TProjectItem::~TProjectItem() {
    // The field is cleared before the release, so code run by a project's destruction finds the
    // item without a project and not one half destroyed.
    TProject* project = FProject;
    FProject = nullptr;
    TProject::Release(project);
}

// Takes over a reference the caller already holds and adds none itself; Add obtains it beforehand.
// Passing the project already held changes no reference count. The former project is released only
// once the new one is in place.
void TProjectItem::SetProject(TProject* Value) {
    if (Value == FProject) return;
    TProject* previous = FProject;
    FProject = Value;
    TProject::Release(previous);
    // A listed project shows at once in the design tree when the tree shows the list.
    if (previous || !Value || DesignNodeField()) return;
    // The cast yields null for an item that is in no project list. A collapsed list gets no node
    // here.
    if (auto* list = dynamic_cast<TProjects*>(GetCollection()); list && list->DesignNodeField() && list->Expanded())
        list->AddDesignNode(this);
}

// ---- TProjects ----

TProjects::TProjects() : TMapObjects(ItemClassOf<TProjectItem>()), FMapTableList(std::make_unique<TMapTableList>()) {
    // Copies the handle as it is now; SetApplicationMainWindow itself changes only the
    // program-wide value.
    MainWindowHandle = ApplicationMainWindow();
    try {
        // A temporary file that cannot be created does not stop the list from being made:
        // FTmpPageFile is then null, and its users must test for that.
        FTmpPageFile = TPageFile::CreateTmp("tarvik", 64 * 1024);
    } catch (const Exception&) {
        FTmpPageFile.reset();
    }
}

TObject* TProjects::TempStore() const {
    // On first need rather than at construction: the list is made on first use, which may come
    // before the program has installed the factory.
    if (!FTempStore && !FTempStoreTried && TempStoreFactory()) {
        // Set before the factory is called, so a factory that throws or returns nothing is not
        // tried again. A missing factory does not count as a try, and a later call can still make
        // the store.
        FTempStoreTried = true;
        try {
            FTempStore = TempStoreFactory()();
        } catch (const Exception&) {
            FTempStore.reset();  // the projects work without it
        }
    }
    return FTempStore.get();
}

TProjects::~TProjects() {
    // Must come first: DoUpdate reads it and leaves out the emptied handlers while the list is
    // being destroyed.
    FDestroying = true;
    {
        std::lock_guard<std::recursive_mutex> lock(FLock);
        BeginUpdate();
        while (Count() > 0) GetItem(Count() - 1)->Free();
        CancelUpdate(false);
    }
    if (LiveList() == this) LiveList() = nullptr;
}

void TProjects::CloseAllTables() {
    // Closing may not change the list, but a copy keeps the walk safe if it does.
    const std::vector<TMapTable*> tables = FMapTableList->List;
    for (TMapTable* table : tables) table->Close();
}

int TProjects::OpenTableCount() const {
    int count = 0;
    for (const TMapTable* table : FMapTableList->List)
        if (table->IsOpen()) ++count;
    return count;
}

// Runs OnChange and then the emptied handlers under the lock; it is recursive, so they may call
// back into the list on the same thread. The test is for an empty list, not for one that has just
// become empty, so handlers must bear being called repeatedly.
void TProjects::DoUpdate(const TClassInfo* /*ItemClass*/) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (OnChange) OnChange(this);
    if (Count() == 0 && !FDestroying)
        for (const auto& handler : EmptiedHandlers()) handler();
}

// Handlers belong to the program, not to one list, and nothing here takes them out, so what they
// capture must outlive the list's updates. Do not add one from inside a handler: DoUpdate is
// walking this vector and growth would invalidate its iterators.
void TProjects::AddEmptiedHandler(std::function<void()> Handler) { EmptiedHandlers().push_back(std::move(Handler)); }

TProjectItem* TProjects::GetItem(int Index) const {
    // The unchecked cast rests on the constructor, which gives TProjectItem as the item class.
    return static_cast<TProjectItem*>(TMapObjects::GetItem(Index));
}

// The pointer is borrowed: no reference is added for the caller.
TProject* TProjects::GetProject(int Index) const { return GetItem(Index)->Project(); }

TProject* TProjects::Add() { return Add(nullptr); }

// Lists Value, or a new project when it is null. For an existing project the list takes a
// reference of its own and the caller keeps theirs; for a new one the caller gets a borrowed
// pointer.
TProject* TProjects::Add(TProject* Value) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    TProject* project = Value ? Value : new TProject;  // a new project's construction reference is the item's
    if (Value) Value->Reference();
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Gives the reference back if making the item throws. Once SetProject has taken it over the
    // guard must be dismissed, or the project would be released twice. Guards unwind in reverse,
    // so this one runs before EndUpdate.
    TScopeGuard release([project] { TProject::Release(project); });
    AddItemAs<TProjectItem>()->SetProject(project);
    release.Dismiss();
    endUpdate.Run();
    return project;
}

void TProjects::Delete(int Index) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Freeing the item gives back the list's reference; the project itself lives on while others
    // hold one.
    GetItem(Index)->Free();
}

void TProjects::Remove(TProject* Project) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const int index = IndexOf(Project);
    if (index >= 0) Delete(index);
}

int TProjects::IndexOf(const TProject* Project) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = 0; i < Count(); ++i)
        if (GetProject(i) == Project) return i;
    return -1;
}

TProject* TProjects::GetById(int32_t Id) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = 0; i < Count(); ++i)
        if (GetProject(i)->StoredProjectId() == Id) return GetProject(i);
    return nullptr;
}

// Compares the texts without regard to case and does not normalise them, so a relative and an
// absolute spelling of one file count as different.
TProject* TProjects::GetByLocation(const std::string& Location) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetProject(i)->Location(), Location)) return GetProject(i);
    return nullptr;
}

// Compares the file name without folder and last extension: "/data/Roads.v2.map" answers to
// "roads.v2". When files in two folders share a name, the one listed first wins.
TProject* TProjects::GetByName(const std::string& Name) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = 0; i < Count(); ++i)
        if (SameText(std::filesystem::path(GetProject(i)->Location()).stem().string(), Name)) return GetProject(i);
    return nullptr;
}

TProject* TProjects::GetByConnection(const TSQLConnection* AConnection) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    // Without this test a null argument would match a project whose database has no connection.
    if (!AConnection) return nullptr;
    for (int i = 0; i < Count(); ++i) {
        const TMapDatabase* db = GetProject(i)->ProjectDB();
        if (db && db->SQLConnection() == AConnection) return GetProject(i);
    }
    return nullptr;
}

// Gives the newest recent project that is not in the list now: with A, B, C recorded in that order
// and C listed, the answer is B.
std::string TProjects::GetLastOpened() const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const TRecentProjects* recent = RecentProjects();
    if (!recent) return {};
    // The list keeps the newest last.
    for (int i = recent->Count() - 1; i >= 0; --i)
        if (!GetByLocation(recent->GetItem(i)->Path)) return recent->GetItem(i)->Path;
    return {};
}

int TProjects::PrimaryCount() const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    int count = 0;
    for (int i = 0; i < Count(); ++i)
        if (GetProject(i)->IsOpen() && !GetProject(i)->IsSecondary()) ++count;
    return count;
}

// Count is read again at each step, so an action that shortens the list cannot make the walk run
// past its end, though it may pass over projects that moved down.
void TProjects::ForEachOpen(const std::function<void(TProject& Project)>& Action) const {
    for (int i = 0; i < Count(); ++i)
        if (GetProject(i)->IsOpen()) Action(*GetProject(i));
}

std::vector<TObject*> TProjects::AllGeoFeatures() const {
    std::vector<TObject*> list;
    ForEachOpen([&list](TProject& Project) {
        for (TGeoFeature* feature : Project.GeoFeatures()->AllGeoFeaturesOfProject()) list.push_back(feature);
    });
    return list;
}

std::vector<TObject*> TProjects::AllGeoQueries() const {
    std::vector<TObject*> list;
    ForEachOpen([&list](TProject& Project) {
        for (TCustomFeature* feature : Project.GeoFeatures()->AllFeaturesOfProject())
            if (dynamic_cast<TGeoQuery*>(feature)) list.push_back(feature);
    });
    return list;
}

std::vector<TObject*> TProjects::AllFeatures() const {
    std::vector<TObject*> list;
    ForEachOpen([&list](TProject& Project) {
        for (TCustomFeature* feature : Project.GeoFeatures()->AllFeaturesOfProject()) list.push_back(feature);
    });
    return list;
}

std::vector<TObject*> TProjects::AllDisplays() const {
    std::vector<TObject*> list;
    ForEachOpen([&list](TProject& Project) {
        TMapViews* views = Project.Views();
        if (!views) return;
        // Collected under their own type first, since a vector of TDisplay pointers cannot be
        // passed as one of TObject pointers.
        std::vector<TDisplay*> displays;
        for (int i = 0; i < views->Count(); ++i) views->GetItem(i)->Displays()->CollectDisplays(displays, nullptr);
        list.insert(list.end(), displays.begin(), displays.end());
    });
    return list;
}

// Returns the project at Location, opening it if it is not listed. Null means that Open reported
// failure or that the location already failed during this opening; exceptions from Open pass
// through after the project has been taken out.
TProject* TProjects::AddLocation(const std::string& Location, bool Secondary, const std::string& LocalPath) {
    if (!Secondary) {
        // A primary opening starts with fresh answers. Secondary openings keep them, so a folder
        // asked about for the main project is not asked about again for the projects it refers to.
        IgnorePathNotFound = IgnoreFileNotFound = IgnoreRemoveReferences = false;
        ErrorPaths.clear();
        ChangedPaths.clear();
        ReplacePaths.clear();
    }
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (TProject* open = GetByLocation(Location)) {
        // A listed secondary project becomes primary when asked for as such, and its modules are
        // loaded at that point. The reverse does not happen: a primary project stays primary when
        // another refers to it.
        if (open->IsSecondary()) {
            open->SetIsSecondary(Secondary);
            if (!Secondary) open->LoadModules();
        }
        return open;
    }
    // Matters for secondary openings, as a primary one has just emptied the list. It spares a
    // second attempt at a location that raised an error.
    if (std::find(ErrorPaths.begin(), ErrorPaths.end(), Location) != ErrorPaths.end()) return nullptr;
    BeginUpdate();
    TProject* project = nullptr;
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Runs only when something below throws. An Open that returns false is handled in its own
    // branch and leaves no entry in ErrorPaths.
    TScopeGuard forget([&] {
        if (project) Remove(project);
        ErrorPaths.push_back(Location);
    });
    // Taken before Add, so the upgrade loop covers what this opening brought in: with two projects
    // listed it is 2, and a new project with one external is upgraded at positions 2 and 3.
    const int first = Count();
    project = Add();
    project->SetIsSecondary(Secondary);
    if (!project->Open(Location, LocalPath)) {
        Remove(project);
        project = nullptr;
    } else if (!Secondary) {
        if (TRecentProjects* recent = RecentProjects()) recent->Add(project->Location());
        // The new project and the external projects its opening added.
        for (int i = first; i < Count(); ++i) GetProject(i)->Upgrade();
    }
    forget.Dismiss();
    endUpdate.Run();
    return project;
}

namespace {

// The chosen project file of the open dialog; empty when cancelled.
std::string AskProjectFile() {
    TFileDialogParams params;
    params.Title = "Open a TarvikGIS project";
    params.Filter = "Tarvik GIS projects (*.map)|*.map";
    params.DefaultExt = "map";
    params.Options = ofFileMustExist;
    return UIServices().OpenDialog(params) ? params.FileName : std::string();
}

}  // namespace

namespace {

// What File > Open says of a file that is no map project; empty for a project file.
std::string NotAProjectText(const std::string& File) {
    // Lower case makes "ROADS.MAP" pass as a project. The ".shp" test stands before the importer
    // search so that shapefiles get their own wording.
    const std::string ext = LowerCase(std::filesystem::path(File).extension().string());
    if (ext == ".map") return {};
    const std::string name = "\"" + std::filesystem::path(File).filename().string() + "\" is not a map project. ";
    if (ext == ".shp") return name + "Shapefiles are added with File > Import...";
    if (FindFileImporter(ext)) return name + "Files of this kind are added with File > Import...";
    return name + "File > Open opens map projects (*.map).";
}

}  // namespace

TProject* TProjects::AddDlg() {
    const std::string file = AskProjectFile();
    if (file.empty()) return nullptr;
    // A typed name need not match the dialog's filter: a file of another kind is not taken
    // for a project that failed to open without a word.
    if (const std::string refused = NotAProjectText(file); !refused.empty()) {
        ShowMessage(refused);
        return nullptr;
    }
    // A listed project is returned as it stands, without AddLocation's reset of the remembered
    // answers.
    if (TProject* open = GetByLocation(file)) return open;
    return AddLocation(file, false, "");
}

TProject* TProjects::AddRecentDlg() {
    const TRecentProjects* recent = RecentProjects();
    if (!recent || !PickListHandler()) return nullptr;
    std::vector<std::string> lines;
    // Newest first for the user, so the chosen index counts in lines and not in the recent list.
    // As lines is a copy, changes to the recent list during message processing cannot shift the
    // choice.
    for (int i = recent->Count() - 1; i >= 0; --i) lines.push_back(recent->GetItem(i)->Path);
    int index = -1;
    if (!PickListHandler()("Open a recent project", lines, index) || index < 0 ||
        index >= static_cast<int>(lines.size()))
        return nullptr;
    MessagePump().ProcessMessages();
    return AddRecent(lines[static_cast<size_t>(index)]);
}

TProject* TProjects::AddRecent(const std::string& Location) {
    // Drops the entry only when the file is certainly missing. Database addresses are left alone,
    // and so is a path whose check itself fails, for instance on a denied folder. It is used both
    // for a null result and for an exception.
    const auto forgetWhenGone = [&Location] {
        std::error_code ec;
        TRecentProjects* recent = RecentProjects();
        if (recent && Location.find("://") == std::string::npos && !std::filesystem::exists(Location, ec) && !ec)
            recent->Remove(Location);
    };
    TProject* project = nullptr;
    try {
        project = AddLocation(Location, false, "");
    } catch (...) {
        forgetWhenGone();
        throw;
    }
    if (!project) forgetWhenGone();
    return project;
}

TProject* TProjects::AddLast() {
    const std::string last = GetLastOpened();
    return last.empty() ? nullptr : AddLocation(last, false, "");
}

TProject* TProjects::NewDlg() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    BeginUpdate();
    TProject* project = Add();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Covers an exception from the project's dialog. The pointer is captured by value because the
    // variable is set to null when the dialog ends without an open project.
    TScopeGuard remove([this, project] { Remove(project); });
    project->NewDlg();
    if (!project->IsOpen()) {
        Remove(project);
        project = nullptr;
    }
    remove.Dismiss();
    endUpdate.Run();
    return project;
}

// Connects first just to look for the "maps" table, then gives that connection back and opens the
// address like any other location. Null means no connection was obtained; a database without the
// table raises.
TProject* TProjects::Connect(const std::string& URI, bool /*Initialize*/, const std::string& LocalPath) {
    TSQLConnection* connection = SQLConnections().GetConnection(URI);
    if (!connection) return nullptr;
    const bool isProject = connection->TableExists("maps");
    TSQLConnection::Release(connection);
    if (!isProject) throw Exception("Database is not a TarvikGIS project");
    return AddLocation(URI, false, LocalPath);
}

void TProjects::CloseAll() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Goes backwards so that deletions do not shift the positions still to visit. Deleting one
    // project may take others with it: if five shrink to three, position 3 is skipped by the Count
    // test and the walk goes on at 2.
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count() && !GetProject(i)->IsSecondary()) Delete(i);
    // Projects still listed, the secondary ones, are closed but keep their place.
    for (int i = 0; i < Count(); ++i) GetProject(i)->Close();
    endUpdate.Run();
}

void TProjects::ExitAllModules() {
    for (int i = 0; i < Count(); ++i)
        if (GetProject(i)->IsOpen()) GetProject(i)->Modules()->CallExitProc();
}

void TProjects::ClearSelections() {
    for (IRegisteredDrawTarget* target : DrawTargetList) {
        target->ClearSelection();
        target->ClearTags();
    }
}

// ---- databases across projects ----

namespace {

// Addresses are compared as text, so both sides must be built with the same base and the same
// GetURI flags; no project gives an empty base.
std::string ProjectFileOf(const TProject* Project) { return Project ? Project->Location() : std::string(); }

}  // namespace

// The given project comes first, so its own database object stands for an address that others
// share. Duplicates affects only that project's entries: if it holds A twice and another holds A
// and B, the result is A, A, B with Duplicates and A, B without.
void TProjects::GetDatabaseURIs(std::vector<std::pair<std::string, TMapDatabase*>>& List, TProject* Project,
                                bool Duplicates) {
    List.clear();
    const auto listed = [&List](const std::string& uri) {
        return std::any_of(List.begin(), List.end(), [&uri](const auto& entry) { return entry.first == uri; });
    };
    const std::string base = ProjectFileOf(Project);
    if (Project) {
        TMapDatabases* dbs = Project->Databases();
        for (int i = 0; i < dbs->Count(); ++i) {
            const std::string uri = dbs->GetItem(i)->GetURI(base, false, false);
            if (Duplicates || !listed(uri)) List.emplace_back(uri, dbs->GetItem(i));
        }
    }
    for (int p = 0; p < Count(); ++p) {
        TProject* other = GetProject(p);
        if (!other->IsOpen()) continue;
        TMapDatabases* dbs = other->Databases();
        for (int i = 0; i < dbs->Count(); ++i) {
            const std::string uri = dbs->GetItem(i)->GetURI(base, false, false);
            if (!listed(uri)) List.emplace_back(uri, dbs->GetItem(i));
        }
    }
}

TMapDatabase* TProjects::GetDatabaseByURI(const std::string& URI, TProject* Project) {
    const std::string base = ProjectFileOf(Project);
    if (Project) {
        TMapDatabases* dbs = Project->Databases();
        for (int i = 0; i < dbs->Count(); ++i)
            if (dbs->GetItem(i)->GetURI(base, false, false) == URI) return dbs->GetItem(i);
    }
    for (int p = 0; p < Count(); ++p) {
        TProject* other = GetProject(p);
        if (other == Project || !other->IsOpen()) continue;
        TMapDatabases* dbs = other->Databases();
        for (int i = 0; i < dbs->Count(); ++i) {
            TMapDatabase* db = dbs->GetItem(i);
            if (db->GetURI(base, false, false) != URI) continue;
            // Without a project the other project's own object is returned. Otherwise Project
            // gains a new database filled from it, so this search can change Project's list.
            if (!Project) return db;
            TMapDatabase* copy = Project->Databases()->Add();
            copy->Assign(db);
            return copy;
        }
    }
    return nullptr;
}

void TProjects::UpdateDatabases(TMapDatabase* Database) {
    if (!Database) return;
    const std::string base = ProjectFileOf(Database->Project());
    // Matching uses the address Database has now, so copies are reached only if the address is the
    // same on both sides at the time of the call. Projects that are not open are included.
    const std::string uri = Database->GetURI(base, false, false);
    for (int p = 0; p < Count(); ++p) {
        TMapDatabases* dbs = GetProject(p)->Databases();
        for (int i = 0; i < dbs->Count(); ++i) {
            TMapDatabase* db = dbs->GetItem(i);
            if (db != Database && db->GetURI(base, false, false) == uri) db->Assign(Database);
        }
    }
}

// ---- program version ----

std::string TProjects::SoftwareVersion() { return SoftwareInfo().Version; }
std::string TProjects::MajorSoftwareVersion() { return BeforeDot(SoftwareVersion(), 2); }
std::string TProjects::MinorSoftwareVersion() { return BeforeDot(SoftwareVersion(), 3); }
std::string TProjects::SoftwareName() { return SoftwareInfo().Name; }

// ---- relocation ----

namespace {

bool IsFolder(const std::string& Path) {
    // The error_code form makes an unreadable or malformed path count as no folder instead of
    // throwing; IsFile does likewise.
    std::error_code ec;
    return std::filesystem::is_directory(Path, ec);
}

bool IsFile(const std::string& Path) {
    std::error_code ec;
    return std::filesystem::exists(Path, ec) && !std::filesystem::is_directory(Path, ec);
}

int Find(const std::vector<std::string>& List, const std::string& Text) {
    const auto at = std::find(List.begin(), List.end(), Text);
    return at == List.end() ? -1 : static_cast<int>(at - List.begin());
}

// An empty folder stays empty; a slash there would turn a bare file name into one at the root.
std::string WithSlash(std::string Folder) {
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder;
}

}  // namespace

// The two vectors run in parallel, the same index holding a path and its replacement, so change
// them only together. An empty replacement records that the question was asked and no place was
// given.
void TProjects::Record(const std::string& Path, const std::string& Replacement) {
    ChangedPaths.push_back(Path);
    ReplacePaths.push_back(Replacement);
}

void TProjects::Forget(const std::string& Path) {
    const int i = Find(ChangedPaths, Path);
    if (i < 0) return;
    ChangedPaths.erase(ChangedPaths.begin() + i);
    ReplacePaths.erase(ReplacePaths.begin() + i);
}

// Returns the folder to use for Path, or empty if it is missing and no substitute was given. A
// recorded answer is used without asking again.
std::string TProjects::CheckPathLocation(const std::string& Path) {
    std::string result = Path;
    bool listed = false;
    if (const int i = Find(ChangedPaths, Path); i >= 0) {
        result = ReplacePaths[size_t(i)];
        listed = true;
        // A folder given up earlier has turned up since, for example on a drive now connected, so
        // the old answer is dropped and the path is used as it is.
        if (result.empty() && IsFolder(Path)) {
            result = Path;
            Forget(Path);
            listed = false;
        }
    }
    if (!listed && !Path.empty() && Path.find("://") == std::string::npos && !IsFolder(Path)) {
        for (size_t i = 0; i < ChangedPaths.size(); ++i) {
            const std::string& moved = ChangedPaths[i];
            if (moved.empty() || ReplacePaths[i].empty() || Path.compare(0, moved.size(), moved) != 0) continue;
            // Carries an earlier move over to a folder below it: with "/old/gis/" replaced by
            // "/new/data/", "/old/gis/roads/" becomes "/new/data/roads/". At most 1000 characters
            // of the remainder are kept.
            const std::string candidate = ReplacePaths[i] + Path.substr(moved.size()).substr(0, 1000);
            if (IsFolder(candidate)) {
                // Record may reallocate the vectors and leave the reference moved dangling, so the
                // function must return without touching it again.
                Record(Path, candidate);
                return candidate;
            }
        }
        return QueryPathNotFound(Path);
    }
    return result;
}

std::string TProjects::CheckFileLocation(const std::string& FileName, bool AskRemoveRefs,
                                         const std::string& NoActionMsg) {
    if (FileName.find("://") != std::string::npos) return FileName;
    // The folder keeps its slash, so path and name can simply be joined: "/a/b.shp" splits into
    // "/a/" and "b.shp". A bare name has an empty folder and skips the folder check.
    const size_t slash = FileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    const std::string name = FileName.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string result;
    const std::string path = folder.empty() ? folder : CheckPathLocation(folder);
    // An empty path for a real folder means the folder was given up, so no second question about
    // the file follows.
    if (!path.empty() || folder.empty()) {
        const std::string candidate = path + name;
        // Looked up under the relocated name, the one QueryFileNotFound records. The answer found
        // may be empty, which means the file was given up before.
        if (const int i = Find(ChangedPaths, candidate); i >= 0) {
            result = ReplacePaths[size_t(i)];
        } else if (IsFile(candidate)) {
            result = candidate;
        } else {
            // Folders the user agreed to have scanned, the latest first. A hit is not recorded, so
            // the scan is repeated on the next call.
            for (auto it = NewPaths.rbegin(); it != NewPaths.rend(); ++it)
                if (IsFile(WithSlash(*it) + name)) return WithSlash(*it) + name;
            result = QueryFileNotFound(candidate, NoActionMsg);
        }
    }
    // Asked at most once per file, since yes and no both store its name. No to all stores nothing
    // and silences the question until the next primary opening. Here the names are only noted; no
    // reference is removed.
    if (result.empty() && AskRemoveRefs && Find(KeepRefs, FileName) < 0 && Find(RemoveRefs, FileName) < 0 &&
        !IgnoreRemoveReferences) {
        const TModalResult answer =
            AskYesNoAll("Ignored file", "Would you like to remove all references to \"" + FileName + "\" ?");
        if (answer == mrYes)
            RemoveRefs.push_back(FileName);
        else if (answer == mrNoToAll)
            IgnoreRemoveReferences = true;
        else
            KeepRefs.push_back(FileName);
    }
    return result;
}

std::string TProjects::QueryFileNotFound(const std::string& FileName, const std::string& NoActionMsg) {
    std::string result;
    // Drops an older entry so that Record leaves just one for this file.
    Forget(FileName);
    if (IgnoreFileNotFound) return result;
    const TModalResult answer =
        HasMainWindow() ? AskYesNoAll("File not found", "The file \"" + FileName +
                                                            "\" could not be found. Do you wish to locate it now? " +
                                                            NoActionMsg)
                        : mrNone;
    if (!HasMainWindow()) {
        WriteLog(FileName + " could not be found.");
    } else if (answer == mrYes) {
        const std::string ext = std::filesystem::path(FileName).extension().string();
        TFileDialogParams params;
        params.Title = "Open";
        params.DefaultExt = "map";
        params.FileName = std::filesystem::path(FileName).filename().string();
        // A missing "roads.shp" gets the filter "*.shp|*.shp", so the dialog offers only files of
        // the same kind.
        params.Filter = SameText(ext, ".map") ? "Tarvik GIS Projects (*.map)|*.map" : "*" + ext + "|*" + ext;
        params.Options = ofFileMustExist;
        if (UIServices().OpenDialog(params)) result = params.FileName;
    } else if (answer == mrNoToAll) {
        IgnoreFileNotFound = true;
    }
    // Recorded even when empty, which keeps the same file from being asked about again.
    Record(FileName, result);
    if (!result.empty()) {
        // Offers the folder for later searches only if it differs from the old one and is not on
        // the list yet.
        const std::string folder = std::filesystem::path(result).parent_path().string() + "/";
        if (folder != std::filesystem::path(FileName).parent_path().string() + "/" && Find(NewPaths, folder) < 0 &&
            UIServices().MessageDlg("Would you like to scan folder \"" + folder +
                                        "\" the next time a file cannot be found?",
                                    mtConfirmation, mbYes | mbNo, "Changed path") == mrYes)
            NewPaths.push_back(folder);
    }
    return result;
}

std::string TProjects::QueryPathNotFound(const std::string& Path) {
    std::string result;
    Forget(Path);
    if (IgnorePathNotFound) return result;
    const TModalResult answer =
        HasMainWindow()
            ? AskYesNoAll("Path not found", "\"" + Path + "\" could not be found. Do you wish to locate it now?")
            : mrNone;
    if (!HasMainWindow()) {
        WriteLog(Path + " could not be found.");
    } else if (answer == mrYes) {
        // The dialog starts at the folder chosen last time, as missing folders often lie close
        // together.
        std::string folder = FLastFolder;
        if (UIServices().SelectDirectory("Select alternate folder for " + Path, folder)) {
            // The closing slash is needed because callers append file names and subfolders
            // directly.
            result = WithSlash(folder);
            FLastFolder = result;
        }
    } else if (answer == mrNoToAll) {
        IgnorePathNotFound = true;
    }
    Record(Path, result);
    return result;
}

TProjects& Projects() {
    static TProjects list;
    // Pictures drawn from the older store are looked for among the moved folders of the list.
    static const bool registered =
        (LiveList() = &list,
         SetMissingPictureLocator([](const std::string& FileName) {
             // False leaves out the question about removing references; the question whether to
             // locate the file can still appear.
             return list.CheckFileLocation(FileName, false, std::string());
         }),
         true);
    (void)registered;
    return list;
}

// Null until Projects() has first built the list and again once it is destroyed, so code run at
// shutdown can ask without creating one.
TProjects* ProjectsIfAny() { return LiveList(); }

}  // namespace tarvik
