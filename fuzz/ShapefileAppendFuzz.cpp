// Appending to shapefiles: the input holds a .shp, a .shx and a .dbf (BinaryPieces, as the
// shapefile target reads them). A copy of the set is appended to the set itself, so both the
// file appended to and the file appended are what the input made. The answers to a bad set are
// our own exceptions (a refusal naming the mismatch, EShapefileError); a refused append leaves
// the files as they were.
#include "FuzzInput.h"
#include "ScratchFolder.h"

#include "formats/Shp.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string AppendFuzzBytes(const std::string& File) {
    std::ifstream In(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const auto Pieces = fuzz::BinaryPieces(data, size, 3);
    const char* Exts[] = {".shp", ".shx", ".dbf"};
    for (int I = 0; I < 3; ++I) {
        fuzz::ScratchFile(std::string("into") + Exts[I], Pieces[size_t(I)], false);
        fuzz::ScratchFile(std::string("from") + Exts[I], Pieces[size_t(I)], false);
    }
    const std::string Into = fuzz::ScratchFolder() + "/into.shp";
    const std::string Before = AppendFuzzBytes(Into) + AppendFuzzBytes(fuzz::ScratchFolder() + "/into.shx");
    try {
        AppendShapefile(Into, fuzz::ScratchFolder() + "/from.shp");
    } catch (const Exception&) {
        if (AppendFuzzBytes(Into) + AppendFuzzBytes(fuzz::ScratchFolder() + "/into.shx") != Before) std::abort();
    }
    return 0;
}
