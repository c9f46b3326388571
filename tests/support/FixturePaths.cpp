/*
 * Joins the fixtures folder and Relative with a slash, unchecked.
 */
#include "support/FixturePaths.h"

#include "support/TreePaths.h"

namespace tarvik {

std::string FixturePath(const std::string& Relative) { return std::string(TarvikFixturesFolder()) + "/" + Relative; }

}  // namespace tarvik
