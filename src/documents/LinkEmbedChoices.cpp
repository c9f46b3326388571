/*
 * Holds the file list and storage choice of the link-or-embed dialog and finds files for its
 * search. Browsing replaces the list, while searching and picking append to it. Accepting writes
 * the choices into one static record, which both logic classes read when they are constructed. The
 * search itself is a recursive walk over folders.
 */
#include "documents/LinkEmbedChoices.h"

#include "platform/rtl/SysUtils.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tarvik {

namespace {

// Choices that live while the program runs.
struct TLinkEmbedMemory {
    int StoreOpt = soStoreInDatabase;
    std::string SearchPath;
    bool Recurse = true, TagSub = true;
};

TLinkEmbedMemory& LinkEmbedMemory() {
    static TLinkEmbedMemory memory;
    return memory;
}

// Works depth first: a folder's own matches go into Found before any subfolder is entered, so
// z.txt comes before b/c.txt.
void LinkEmbedScan(const std::filesystem::path& Folder, const std::string& Filter, bool Recurse,
                   std::vector<std::string>& Found) {
    std::error_code error;
    std::filesystem::directory_iterator it(Folder, error);
    if (error) throw EOSError(Format("Cannot read the folder %s: %s", Folder.string(), error.message()));
    std::vector<std::filesystem::path> files, folders;
    for (const auto& entry : it) {
        // Taking an error code keeps an entry whose type cannot be read from throwing; it counts
        // as neither kind and is left out.
        std::error_code kind;
        if (entry.is_directory(kind))
            folders.push_back(entry.path());
        else if (entry.is_regular_file(kind))
            files.push_back(entry.path());
    }
    // Directory iteration has no set order, so sorting makes the result repeatable.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    // To fnmatch "*.*" demands a dot, so it is caught here to let a name such as README through.
    const bool all = Filter.empty() || Filter == "*.*" || Filter == "*";
    for (const auto& file : files)
        if (all || fnmatch(Filter.c_str(), file.filename().string().c_str(), 0) == 0) Found.push_back(file.string());
    if (Recurse)
        for (const auto& folder : folders) LinkEmbedScan(folder, Filter, Recurse, Found);
}

}  // namespace

TLinkEmbedDocsLogic::TLinkEmbedDocsLogic() : StoreOpt(LinkEmbedMemory().StoreOpt) {}

int TLinkEmbedDocsLogic::RememberedStoreOpt() { return LinkEmbedMemory().StoreOpt; }

void TLinkEmbedDocsLogic::Browsed(const std::vector<std::string>& Chosen) {
    if (Chosen.empty()) return;
    FilesList.clear();
    if (StoreOpt == soLinkToFolder)
        FilesList.push_back(Chosen.front());
    else
        FilesList = Chosen;
}

void TLinkEmbedDocsLogic::Searched(const std::string& Path, const std::string& Filter, bool Recurse, bool ATagSub) {
    TagSub = ATagSub;
    BasePath = Path;
    if (BasePath.empty() || BasePath.back() != '/') BasePath += '/';
    // The search finishes before the first append, so a folder that raises leaves FilesList as it
    // was.
    for (std::string& file : FindDocumentFiles(Path, Filter, Recurse)) FilesList.push_back(std::move(file));
}

void TLinkEmbedDocsLogic::Picked(const std::vector<std::pair<std::string, int64_t>>& Documents) {
    for (const auto& [text, id] : Documents) {
        // A card whose first line is "Deed" and second "Page 2" is listed as "Deed"; text without
        // a line break is taken whole.
        const size_t end = text.find_first_of("\r\n");
        FilesList.push_back(end == std::string::npos ? text : text.substr(0, end));
        DbSelection.push_back(id);
    }
}

bool TLinkEmbedDocsLogic::Accept(int Option) {
    // An empty list leaves both the member and the remembered choice untouched.
    if (FilesList.empty()) return false;
    StoreOpt = Option;
    LinkEmbedMemory().StoreOpt = Option;
    return true;
}

std::vector<std::string> FindDocumentFiles(const std::string& Path, const std::string& Filter, bool Recurse) {
    std::vector<std::string> found;
    LinkEmbedScan(std::filesystem::path(Path), Filter, Recurse, found);
    return found;
}

TDocSearchLogic::TDocSearchLogic()
    : Path(LinkEmbedMemory().SearchPath), Recurse(LinkEmbedMemory().Recurse), TagSub(LinkEmbedMemory().TagSub) {}

void TDocSearchLogic::Accept() {
    LinkEmbedMemory().SearchPath = Path;
    LinkEmbedMemory().Recurse = Recurse;
    LinkEmbedMemory().TagSub = TagSub;
}

}  // namespace tarvik
