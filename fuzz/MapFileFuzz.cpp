// Project (.map) files: the header told apart (plain component stream, or compressed), the
// compressed form inflated, and the stream read into a project the way opening a project
// reads it (ProjectRead.h). Opening a project turns every error of our own while reading into
// EMapError; the header check raises EMapError itself.
#include "ProjectRead.h"

#include "project/ProjectFile.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    std::vector<uint8_t> Stream;
    try {
        bool Compressed = false;
        Stream = ProjectStreamFromFileBytes("fuzz.map", std::vector<uint8_t>(data, data + size), Compressed);
    } catch (const EMapError&) {
        return 0;
    }
    fuzz::ReadIntoProject(std::move(Stream));
    return 0;
}
