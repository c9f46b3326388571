#include "support/FixturePaths.h"

namespace tarvik {

std::string FixturePath(const std::string& Relative) { return std::string(TARVIK_FIXTURES) + "/" + Relative; }

}  // namespace tarvik
