// The paged stores of a project of map versions 1.2 to 3.999: entities (".ent"), attributes
// (".att") and the grid index (".idx"), storage files beside the project file. Each starts with
// the directory block (handle 0) of its feature classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

class TStorage;
namespace blockfiles {
class TIndexedFile;
}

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

    // The working stores of a ".wjp" project: temporary storage files (prefix "MAP") filled
    // from the project's indexed files, entities from ".wje", attributes from ".wja", the grid
    // from ".wji"; a store whose file holds no stream gets its directory block.
    void OpenIndexed(blockfiles::TIndexedFile& EntityFile, blockfiles::TIndexedFile& AttributeFile,
                     blockfiles::TIndexedFile& GridFile, double MapVersion, int32_t BlockSize);
    // Writes the stores into new indexed files beside the ".wjp" file at WJPPath; each new file
    // takes the old one's name only when it is complete, so a failed save leaves the old files.
    void WriteIndexed(const std::string& WJPPath);
};

// Block sizes of the indexed files of a ".wjp" project made new.
constexpr int32_t WJPEntityBlockSize = 1024;
constexpr int32_t WJPAttributeBlockSize = 15;
constexpr int32_t WJPIndexBlockSize = 32768;

// A store in an indexed file of a ".wjp" project: stream n is the store's block of handle
// n * TStorage::HandleStep, so stream 0 is the directory; a deleted stream is a dropped handle.
// Handles written inside the blocks stay store handles. Read fills an empty store (EMapError
// when it is not empty); Write fills a new indexed file.
void ReadIndexedStore(blockfiles::TIndexedFile& From, TStorage& To);
void WriteIndexedStore(TStorage& From, blockfiles::TIndexedFile& To);

// The store's file name beside the project file: ".ent", ".att" or ".idx".
std::string OlderStoreName(const std::string& MapPath, const char* Extension);
// Allocates the 800-byte directory block (handle 0) of an empty or cleared store.
void ReserveDirectoryBlock(TStorage& Store);
// A store opened for reading becomes writable before it is changed.
void MakeWritable(TStorage& Store);

}  // namespace tarvik
