// The whole content of a file, for comparing what the program wrote with what a test expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// As text or as bytes; empty when the file cannot be read.
std::string FileText(const std::string& Path);
std::vector<uint8_t> FileBytes(const std::string& Path);

}  // namespace tarvik
