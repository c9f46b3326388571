// Helpers of the file-cursor tests: writing and reading whole files, and running an
// independent reader (Python's csv module, GDAL) on what our writers made.
#pragma once

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik::filecursor_test {

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}


// What the shell command printed.
inline std::string CommandOutput(const std::string& cmd) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    if (!p) return out;
    std::array<char, 512> buf;
    while (fgets(buf.data(), static_cast<int>(buf.size()), p.get())) out += buf.data();
    return out;
}

}  // namespace tarvik::filecursor_test
