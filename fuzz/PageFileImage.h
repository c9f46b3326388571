// The page-file targets start every input from the image of a sound file built once: the
// image is patched in memory and written over one scratch file, which is opened as it is.
// Creating a page file for each input costs more than the run itself.
#pragma once

#include "ScratchFolder.h"

#include "storage/PageFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik::fuzz {

constexpr int32_t ImagePageSize = 65536;

// The bytes of a page file that Fill wrote into a fresh file (Fill commits).
template <class Fill>
std::vector<uint8_t> BuildImage(Fill&& F) {
    const std::string Name = ScratchFolder() + "/sound.f2d";
    std::filesystem::remove(Name);
    {
        TPageFile PF(Name, true, false, ImagePageSize, 3, false);
        F(PF);
    }
    std::ifstream In(Name, std::ios::binary);
    std::vector<uint8_t> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    In.close();
    std::filesystem::remove(Name);
    return File;
}

// Writes Image over the scratch file and returns its name.
inline std::string WriteImage(const std::vector<uint8_t>& Image) {
    const std::string Name = ScratchFolder() + "/damaged.f2d";
    std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Image.data()), std::streamsize(Image.size()));
    return Name;
}

}  // namespace tarvik::fuzz
