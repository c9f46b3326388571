// The one list of open projects of the program. Each item holds one reference to its project.
// The list opens projects by location (as primary or as secondary projects that others refer
// to), looks them up and closes them, fires the events the main window listens to, helps the
// user relocate moved files and folders, finds databases across projects, and holds what all
// projects share: a temporary store, a temporary page file, the linked tables of all projects
// and the registered drawing targets.
//
// What must stay true:
// - a location is open at most once: opening it again returns the same project object;
// - a project that did not end open is never left in the list;
// - a location that failed to open is not tried again in the same open operation (the next
//   primary open starts a new operation);
// - freeing an item drops exactly the reference the item holds, whether the project was
//   opened as primary or became primary later.
#pragma once

#include "core/MapObjects.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvik {

class TProject;
class TGeoFeature;
class TMapDatabase;
class TMapTable;
class TMapTableList;
class TPageFile;
class TSQLConnection;

// One open project in the list.
class TProjectItem : public TMapObject {
    TARVIK_CLASS(TProjectItem)
public:
    using TMapObject::TMapObject;
    ~TProjectItem() override;

    TProject* Project() const { return FProject; }
    // Holds Value with the reference the caller passes over (the previous one is dropped). The
    // first project set shows itself in the design tree.
    void SetProject(TProject* Value);

    // ---- design tree (ProjectListDesign.cpp) ----
    // The project node (text the location, image 52) with its ten collection nodes.
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    // The collection nodes, each with its placeholder child.
    void MakeChildNodes(TTreeNode* Node);
    void UpdateNode(TTreeNode* Node) override;
    // Activates the project.
    bool DesignDblClick(const std::vector<TObject*>& List) override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;

private:
    TProject* FProject = nullptr;
};

// A drawing target that registers itself with the list so that selections can be cleared in
// every window at once.
class IRegisteredDrawTarget {
public:
    virtual ~IRegisteredDrawTarget() = default;
    virtual void ClearSelection() = 0;
    virtual void ClearTags() = 0;
};

// The pick list "Open a recent project": Lines in the order shown; Index comes in as the line
// offered first (-1: none) and goes out as the chosen line; true on OK. Installed by the GUI;
// without one the list is cancelled.
using TPickListHandler =
    std::function<bool(const std::string& Caption, const std::vector<std::string>& Lines, int& Index)>;
void SetPickListHandler(TPickListHandler Handler);
// Shows the installed pick list with the line Index (when it is one) offered first; false
// and Index -1 when nothing was chosen or no list is installed.
bool ShowPickList(const std::string& Caption, const std::vector<std::string>& Lines, int& Index);
// The same list allowing several entries: true with the chosen lines' indexes in list order.
using TMultiPickListHandler = std::function<bool(const std::string& Caption, const std::vector<std::string>& Lines,
                                                 std::vector<int>& Indexes)>;
void SetMultiPickListHandler(TMultiPickListHandler Handler);
bool ShowMultiPickList(const std::string& Caption, const std::vector<std::string>& Lines, std::vector<int>& Indexes);

// The list's questions about moved files and folders, answered Yes (1), No (2) or No to All
// (3) in the program's own question window; without one a message box asks them.
using TYesNoAllAsker = std::function<int(const std::string& Caption, const std::string& Message)>;
void SetYesNoAllAsker(TYesNoAllAsker Asker);

// The shared temporary store of all projects, made by the storage layer when it is present
// (null when it cannot be made).
using TTempStoreFactory = std::function<std::unique_ptr<TObject>()>;
void SetTempStoreFactory(TTempStoreFactory Factory);

// The handle of the application's main window, 0 while there is none (lists made later take
// it at creation). Without a main window the relocation questions become log lines.
void SetApplicationMainWindow(uintptr_t Handle);
uintptr_t ApplicationMainWindow();

// The program's name and version ("major.minor.release"), registered by the program at start;
// both empty until then.
void SetSoftwareInfo(const std::string& Name, const std::string& Version);

class TProjects : public TMapObjects {
    TARVIK_CLASS(TProjects)
public:
    TProjects();
    ~TProjects() override;

    TProject* GetProject(int Index) const;
    TProjectItem* GetItem(int Index) const;
    // A new, closed project held by a new item.
    TProject* Add();
    // Lists Value in a new item, which takes one reference to it.
    TProject* Add(TProject* Value);
    // Frees the item at Index (and with it the item's reference of the project).
    void Delete(int Index);
    void Remove(TProject* Project);
    int IndexOf(const TProject* Project) const;
    // By ProjectId; a project whose id was never read has 0.
    TProject* GetById(int32_t Id) const;
    // Location equal ignoring case.
    TProject* GetByLocation(const std::string& Location) const;
    // File name without extension equal ignoring case.
    TProject* GetByName(const std::string& Name) const;
    // The project whose project database uses AConnection.
    TProject* GetByConnection(const TSQLConnection* AConnection) const;
    // The newest recent project that is not open; empty when there is none.
    std::string GetLastOpened() const;
    // Open projects that are not secondary.
    int PrimaryCount() const;

    // ---- design tree (ProjectListDesign.cpp) ----
    // View gets the root node "Maps" (the list's own node) with the placeholder "No projects";
    // the project nodes come when it is expanded (null: the window goes away).
    void SetDesignTreeView(TTreeView* View);
    // The project nodes under the root node, in list order; the placeholder stays while no
    // project is open.
    void LoadNodes(TTreeNode* Parent) override;
    // The node of a project listed while the root node is expanded.
    void AddDesignNode(TProjectItem* Item);
    void SetDesignListView(TListView* View);
    void BeginDesignUpdate();
    void EndDesignUpdate();
    // Reloads the built-in pictures of both image lists and empties the global built-in shape and
    // hatch collections.
    void ResetDesignImages();
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;

    // Every object of the kind over all open projects, project by project: feature classes,
    // thematic queries, both, and the displays of every view.
    std::vector<TObject*> AllGeoFeatures() const;
    std::vector<TObject*> AllGeoQueries() const;
    std::vector<TObject*> AllFeatures() const;
    std::vector<TObject*> AllDisplays() const;

    // ---- opening and closing ----
    // Opens Location (or returns the project already open there); null when it did not end
    // open. Raises what the open raised, after freeing the project and remembering Location
    // in ErrorPaths.
    TProject* AddLocation(const std::string& Location, bool Secondary, const std::string& LocalPath);
    // The file dialog in front of AddLocation; null when cancelled.
    TProject* AddDlg();
    // The pick list of recent projects in front of AddRecent; null when cancelled.
    TProject* AddRecentDlg();
    // AddLocation of a project of the recent list (File > Open recent): one whose file is gone
    // leaves the list as it fails, so that the list offers it no more.
    TProject* AddRecent(const std::string& Location);
    // Opens GetLastOpened; null when there is none.
    TProject* AddLast();
    // A new project made by its own dialog; null when it did not end open.
    TProject* NewDlg();
    // Opens the project database at URI from the connection pool; null when the pool gives no
    // connection; raises Exception when the database holds no project.
    TProject* Connect(const std::string& URI, bool Initialize, const std::string& LocalPath);
    // Frees the primary projects, then closes those still listed.
    void CloseAll();
    // The exit procedures of the plug-in modules of every open project.
    void ExitAllModules();
    // Selections and tags of every registered drawing target.
    void ClearSelections();
    // Closes the dataset of every listed table; how many of those datasets are active.
    void CloseAllTables();
    int OpenTableCount() const;

    // ---- databases across projects (URIs without full path and without password) ----
    // Fills List with URIs and their databases: Project's own first (duplicates only with
    // Duplicates), then those of every open project not yet listed.
    void GetDatabaseURIs(std::vector<std::pair<std::string, TMapDatabase*>>& List, TProject* Project,
                         bool Duplicates);
    // Project's database with that URI; else another project's, copied into Project's databases
    // when Project is given; null when none.
    TMapDatabase* GetDatabaseByURI(const std::string& URI, TProject* Project);
    // Copies Database's settings into every other database of the same URI.
    void UpdateDatabases(TMapDatabase* Database);

    // ---- program version ----
    static std::string SoftwareVersion();
    static std::string MajorSoftwareVersion();
    static std::string MinorSoftwareVersion();
    static std::string SoftwareName();

    // ---- events ----
    TNotifyEvent OnChange;
    TNotifyEvent OnModify;
    TNotifyEvent OnActivate;
    // Run when the list has become empty (not while it is destroyed): shared caches that load
    // themselves again on use (built-in shapes and hatches) are emptied here.
    static void AddEmptiedHandler(std::function<void()> Handler);

    uintptr_t MainWindowHandle = 0;
    bool HasMainWindow() const { return MainWindowHandle != 0; }

    // The pending activation the main window zooms to when a project is activated.
    TDPoint ActivateC{0, 0};
    double ActivateS = 0;
    TGeoFeature* ActivateF = nullptr;
    int64_t ActivateId = 0;
    // The counter behind TProject::ProjectId.
    int32_t LastProjectId = 0;

    // ---- shared objects ----
    // Made on first need by the installed factory (none when it cannot be made).
    TObject* TempStore() const;
    TPageFile* TmpPageFile() const { return FTmpPageFile.get(); }
    // The linked tables of all open projects, by last use.
    TMapTableList& MapTableList() const { return *FMapTableList; }
    std::vector<IRegisteredDrawTarget*> DrawTargetList;

    // ---- relocation of moved files and folders ----
    // The location to use for FileName (folders end in "/"): FileName itself when it exists,
    // else what the folder and file replacements recorded in this operation give, a file of
    // that name in a folder of NewPaths (the last added first), or the user's choice; empty
    // when there is none. With AskRemoveRefs an empty answer also asks whether references to
    // FileName are to be removed. NoActionMsg ends the file question.
    std::string CheckFileLocation(const std::string& FileName, bool AskRemoveRefs, const std::string& NoActionMsg);
    std::string CheckPathLocation(const std::string& Path);
    std::string QueryFileNotFound(const std::string& FileName, const std::string& NoActionMsg);
    std::string QueryPathNotFound(const std::string& Path);

    // Locations that failed to open in the current open operation.
    std::vector<std::string> ErrorPaths;
    // Missing files and folders with what replaces them (empty: nothing), in step.
    std::vector<std::string> ChangedPaths, ReplacePaths;
    // Folders to look in for missing files; locations whose references are kept or removed.
    std::vector<std::string> NewPaths, KeepRefs, RemoveRefs;
    bool IgnorePathNotFound = false, IgnoreFileNotFound = false, IgnoreRemoveReferences = false;

    void DoUpdate(const TClassInfo* ItemClass) override;

private:
    void ForEachOpen(const std::function<void(TProject& Project)>& Action) const;
    void Record(const std::string& Path, const std::string& Replacement);
    void Forget(const std::string& Path);
    std::string FLastFolder;
    mutable std::recursive_mutex FLock;
    bool FDestroying = false;
    mutable std::unique_ptr<TObject> FTempStore;
    mutable bool FTempStoreTried = false;
    std::unique_ptr<TPageFile> FTmpPageFile;
    std::unique_ptr<TMapTableList> FMapTableList;
};

// The program's list, made on first use.
TProjects& Projects();
// The program's list while it exists (null before it is made and after it is destroyed).
TProjects* ProjectsIfAny();

}  // namespace tarvik
