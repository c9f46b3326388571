#include "project/ProjectList.h"

#include "platform/os/UIServices.h"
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
    if (!Secondary) {
        IgnorePathNotFound = IgnoreFileNotFound = IgnoreRemoveReferences = false;
        ErrorPaths.clear();
        ChangedPaths.clear();
        ReplacePaths.clear();
    }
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

// ---- relocation ----

namespace {

bool IsFolder(const std::string& Path) {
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

std::string WithSlash(std::string Folder) {
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder;
}

}  // namespace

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

std::string TProjects::CheckPathLocation(const std::string& Path) {
    std::string result = Path;
    bool listed = false;
    if (const int i = Find(ChangedPaths, Path); i >= 0) {
        result = ReplacePaths[size_t(i)];
        listed = true;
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
            const std::string candidate = ReplacePaths[i] + Path.substr(moved.size()).substr(0, 1000);
            if (IsFolder(candidate)) {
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
    const size_t slash = FileName.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
    const std::string name = FileName.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string result;
    const std::string path = folder.empty() ? folder : CheckPathLocation(folder);
    if (!path.empty() || folder.empty()) {
        const std::string candidate = path + name;
        if (const int i = Find(ChangedPaths, candidate); i >= 0) {
            result = ReplacePaths[size_t(i)];
        } else if (IsFile(candidate)) {
            result = candidate;
        } else {
            for (auto it = NewPaths.rbegin(); it != NewPaths.rend(); ++it)
                if (IsFile(WithSlash(*it) + name)) return WithSlash(*it) + name;
            result = QueryFileNotFound(candidate, NoActionMsg);
        }
    }
    if (result.empty() && AskRemoveRefs && Find(KeepRefs, FileName) < 0 && Find(RemoveRefs, FileName) < 0 &&
        !IgnoreRemoveReferences) {
        const TModalResult answer =
            UIServices().MessageDlg("Would you like to remove all references to \"" + FileName + "\" ?",
                                    mtConfirmation, mbYes | mbNo | mbNoToAll, "Ignored file");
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
    Forget(FileName);
    if (IgnoreFileNotFound) return result;
    const TModalResult answer = UIServices().MessageDlg(
        "The file \"" + FileName + "\" could not be found. Do you wish to locate it now? " + NoActionMsg,
        mtConfirmation, mbYes | mbNo | mbNoToAll, "File not found");
    if (answer == mrYes) {
        const std::string ext = std::filesystem::path(FileName).extension().string();
        TFileDialogParams params;
        params.Title = "Open";
        params.DefaultExt = "map";
        params.FileName = std::filesystem::path(FileName).filename().string();
        params.Filter = SameText(ext, ".map") ? "Tarvik GIS Projects (*.map)|*.map" : "*" + ext + "|*" + ext;
        params.Options = ofFileMustExist;
        if (UIServices().OpenDialog(params)) result = params.FileName;
    } else if (answer == mrNoToAll) {
        IgnoreFileNotFound = true;
    }
    Record(FileName, result);
    if (!result.empty()) {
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
        UIServices().MessageDlg("\"" + Path + "\" could not be found. Do you wish to locate it now?",
                                mtConfirmation, mbYes | mbNo | mbNoToAll, "Path not found");
    if (answer == mrYes) {
        std::string folder = FLastFolder;
        if (UIServices().SelectDirectory("Select alternate folder for " + Path, folder)) {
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
    return list;
}

}  // namespace tarvik
