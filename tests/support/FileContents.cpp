/*
 * Reads a whole file through stream-buffer iterators, which skip no whitespace.
 */
#include "support/FileContents.h"

#include <fstream>
#include <iterator>

namespace tarvik {

std::string FileText(const std::string& Path) {
    // Binary mode keeps line endings as stored, so comparisons are exact.
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tarvik
