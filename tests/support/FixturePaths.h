// Where the fixtures of the tests are: tests/fixtures/<folder>/..., each generated one beside
// the command that made it.
#pragma once

#include <string>

namespace tarvik {

// The path of a fixture given relative to tests/fixtures ("geometry/wkt_cases.txt"); a
// relative path that ends in "/" gives a folder path that ends in "/".
std::string FixturePath(const std::string& Relative);

}  // namespace tarvik
