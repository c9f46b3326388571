// The choices of the dialog that links or embeds documents, and of its file search, without
// windows. The storage choice and the search's location and options are remembered while the
// program runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// How the chosen documents are added.
enum TDocStoreOption { soStoreInDatabase = 0, soLinkToLocation = 1, soLinkToFolder = 2, soLinkToStored = 3 };

class TLinkEmbedDocsLogic {
public:
    // Starts with the storage choice used last (at first "Store document(s) in database").
    TLinkEmbedDocsLogic();

    int StoreOpt = soStoreInDatabase;
    std::vector<std::string> FilesList;
    std::vector<int64_t> DbSelection;
    bool TagSub = false;
    std::string BasePath;

    // Which buttons the storage choice enables.
    static bool BrowseEnabled(int Option) { return Option != soLinkToStored; }
    static bool SearchEnabled(int Option) { return Option != soLinkToFolder; }

    // "Browse...": the chosen files, or with "Link to folder" the one folder, replace the list.
    void Browsed(const std::vector<std::string>& Chosen);
    // A search's result: the options taken over, the files found appended.
    void Searched(const std::string& Path, const std::string& Filter, bool Recurse, bool ATagSub);
    // A pick of stored documents: the first line of each card and its id appended.
    void Picked(const std::vector<std::pair<std::string, int64_t>>& Documents);
    // "OK": false (the dialog stays) while the list is empty; otherwise the choice is
    // remembered for the next dialog.
    bool Accept(int Option);

    // The storage choice the next dialog starts with.
    static int RememberedStoreOpt();
};

// The files (not folders) of Path whose names match Filter ("*" and "?" wildcards; "*.*" is
// every file), then with Recurse those of each subfolder, as full paths, sorted by name within
// each folder. Raises EOSError naming a folder that cannot be read.
std::vector<std::string> FindDocumentFiles(const std::string& Path, const std::string& Filter, bool Recurse);

class TDocSearchLogic {
public:
    // Starts with the location and options used last (options on at first) and "*.*".
    TDocSearchLogic();
    std::string Path, Filter = "*.*";
    bool Recurse = true, TagSub = true;
    // "Search": the choices are remembered.
    void Accept();
};

}  // namespace tarvik
