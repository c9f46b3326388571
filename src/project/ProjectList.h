// The one list of open projects of the program. It owns one reference to each project it
// lists, opens projects by location (as primary or as secondary projects that others refer
// to), looks them up and closes them.
//
// What must stay true:
// - a location is open at most once: opening it again returns the same project object;
// - a project that did not end open is never left in the list;
// - a location that failed to open is not tried again in the same open operation (the next
//   primary open starts a new operation).
#pragma once

#include "platform/rtl/Classes.h"
#include "platform/rtl/Delegate.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tarvik {

class TProject;

class TProjects : public TObject {
public:
    TProjects();
    ~TProjects() override;
    std::string ClassName() const override { return "TProjects"; }

    int Count() const { return static_cast<int>(FItems.size()); }
    TProject* GetProject(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    // A new, closed project held by the list.
    TProject* Add();
    // Lists Value, taking one reference to it.
    TProject* Add(TProject* Value);
    // Drops the list's reference of the project at Index.
    void Delete(int Index);
    void Remove(TProject* Project);
    int IndexOf(const TProject* Project) const;
    // By ProjectId; a project whose id was never read has 0.
    TProject* GetById(int32_t Id) const;
    // Location equal ignoring case.
    TProject* GetByLocation(const std::string& Location) const;
    // File name without extension equal ignoring case.
    TProject* GetByName(const std::string& Name) const;
    // Open projects that are not secondary.
    int PrimaryCount() const;

    // Opens Location (or returns the project already open there); null when it did not end
    // open. Raises what the open raised, after freeing the project and remembering Location
    // in ErrorPaths.
    TProject* AddLocation(const std::string& Location, bool Secondary, const std::string& LocalPath);
    // Frees the primary projects, then closes those still listed.
    void CloseAll();

    TNotifyEvent OnChange;
    TNotifyEvent OnModify;
    TNotifyEvent OnActivate;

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

private:
    void DoUpdate();
    void Record(const std::string& Path, const std::string& Replacement);
    void Forget(const std::string& Path);
    std::string FLastFolder;
    mutable std::recursive_mutex FLock;
    std::vector<TProject*> FItems;
    bool FDestroying = false;
};

// The program's list, made on first use.
TProjects& Projects();

}  // namespace tarvik
