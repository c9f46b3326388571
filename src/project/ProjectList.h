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

    // Locations that failed to open in the current open operation.
    std::vector<std::string> ErrorPaths;

private:
    void DoUpdate();
    mutable std::recursive_mutex FLock;
    std::vector<TProject*> FItems;
    bool FDestroying = false;
};

// The program's list, made on first use.
TProjects& Projects();

}  // namespace tarvik
