// The paged stores of a project of map versions 1.2 to 3.999: entities (".ent"), attributes
// (".att") and the grid index (".idx"), storage files beside the project file. Each starts with
// the directory block (handle 0) of its feature classes.
#pragma once

#include <memory>
#include <string>

namespace tarvik {

class TStorage;

struct TOlderStores {
    TOlderStores();
    ~TOlderStores();
    std::unique_ptr<TStorage> Entities, Attributes, Grid;

    // The three stores beside the project file at MapPath, opened for reading (a missing one
    // is made empty with its directory block).
    void Open(const std::string& MapPath, double MapVersion, int32_t BlockSize);
    // Each store saved under the names of NewMapPath (a stale file of a store the project does
    // not have is deleted: EMapError "Could not delete file ..." when it cannot be).
    void SaveAs(const std::string& NewMapPath, bool Temporary);
    // Writes the stores' contents; stores opened for reading become writable first.
    void Flush();
    bool Modified() const;
};

// The store's file name beside the project file: ".ent", ".att" or ".idx".
std::string OlderStoreName(const std::string& MapPath, const char* Extension);
// Allocates the 800-byte directory block (handle 0) of an empty or cleared store.
void ReserveDirectoryBlock(TStorage& Store);
// A store opened for reading becomes writable before it is changed.
void MakeWritable(TStorage& Store);

}  // namespace tarvik
