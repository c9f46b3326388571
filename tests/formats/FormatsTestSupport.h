// Support of the format tests: their fixture folder, and what GDAL's ogrinfo (gdal-bin, installed
// by scripts/install-deps) reports of a file, the independent reading the shapefile tests compare with.
#pragma once

#include "support/FixturePaths.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tarvik::formats_test {

// The fixtures of the format tests.
inline const std::filesystem::path Fixtures = std::filesystem::path(FixturePath("formats"));

// Whether text holds part, for messages and file contents.
inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a shell command writes to its standard output.
inline std::string Command(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

// ogrinfo's report of every feature; quiet leaves out the layer's summary (geometry type,
// extent, field types).
inline std::string OgrInfo(const std::string& file, bool quiet = true) {
    return Command("ogrinfo -al " + std::string(quiet ? "-q " : "") + "'" + file + "'");
}

}  // namespace tarvik::formats_test
