#include "project/ProjectList.h"

#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/RecentProjects.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

TProjects::TProjects() = default;

TProjects::~TProjects() {
    FDestroying = true;
    while (!FItems.empty()) Delete(Count() - 1);
}

void TProjects::DoUpdate() {
    if (OnChange) OnChange(this);
}

TProject* TProjects::Add() {
    TProject* project = new TProject;  // the construction reference is the list's
    std::lock_guard<std::recursive_mutex> lock(FLock);
    FItems.push_back(project);
    DoUpdate();
    return project;
}

TProject* TProjects::Add(TProject* Value) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    Value->Reference();
    FItems.push_back(Value);
    DoUpdate();
    return Value;
}

void TProjects::Delete(int Index) {
    std::unique_lock<std::recursive_mutex> lock(FLock);
    TProject* project = FItems.at(static_cast<size_t>(Index));
    FItems.erase(FItems.begin() + Index);
    TProject::Release(project);
    if (!FDestroying) DoUpdate();
}

void TProjects::Remove(TProject* Project) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const int index = IndexOf(Project);
    if (index >= 0) Delete(index);
}

int TProjects::IndexOf(const TProject* Project) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    const auto at = std::find(FItems.begin(), FItems.end(), Project);
    return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
}

TProject* TProjects::GetById(int32_t Id) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (TProject* p : FItems)
        if (p->StoredProjectId() == Id) return p;
    return nullptr;
}

TProject* TProjects::GetByLocation(const std::string& Location) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (TProject* p : FItems)
        if (SameText(p->Location(), Location)) return p;
    return nullptr;
}

TProject* TProjects::GetByName(const std::string& Name) const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (TProject* p : FItems)
        if (SameText(std::filesystem::path(p->Location()).stem().string(), Name)) return p;
    return nullptr;
}

int TProjects::PrimaryCount() const {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    return static_cast<int>(
        std::count_if(FItems.begin(), FItems.end(), [](TProject* p) { return p->IsOpen() && !p->IsSecondary(); }));
}

TProject* TProjects::AddLocation(const std::string& Location, bool Secondary, const std::string& LocalPath) {
    if (!Secondary) ErrorPaths.clear();
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (TProject* open = GetByLocation(Location)) {
        if (open->IsSecondary()) {
            open->SetIsSecondary(Secondary);
            if (!Secondary) open->LoadModules();
        }
        return open;
    }
    if (std::find(ErrorPaths.begin(), ErrorPaths.end(), Location) != ErrorPaths.end()) return nullptr;
    TProject* project = Add();
    try {
        project->SetIsSecondary(Secondary);
        if (!project->Open(Location, LocalPath)) {
            Remove(project);
            return nullptr;
        }
        if (!Secondary)
            if (TRecentProjects* recent = RecentProjects()) recent->Add(project->Location());
    } catch (...) {
        Remove(project);
        ErrorPaths.push_back(Location);
        throw;
    }
    return project;
}

void TProjects::CloseAll() {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    for (int i = Count() - 1; i >= 0; --i)
        if (!GetProject(i)->IsSecondary()) Delete(i);
    for (TProject* p : std::vector<TProject*>(FItems)) p->Close();
}

TProjects& Projects() {
    static TProjects list;
    return list;
}

}  // namespace tarvik
