/*
 * Turns the path macros set by the build into functions, and joins relative paths to the build
 * folder.
 */
#include "support/TreePaths.h"

#include <mutex>
#include <set>
#include <string>

const char* TarvikFixturesFolder() { return TARVIK_FIXTURES_PATH; }
const char* TarvikBuildFolder() { return TARVIK_BUILD_PATH; }
const char* TarvikSourceFolder() { return TARVIK_SOURCE_PATH; }
const char* TarvikDemoProject() { return TARVIK_DEMO_PATH; }

const char* TarvikBuildPath(const char* Relative) {
    static std::mutex Lock;
    static std::set<std::string> Paths;
    const std::lock_guard<std::mutex> guard(Lock);
    // A set never moves its strings, so earlier pointers stay valid as paths are added.
    return Paths.insert(std::string(TARVIK_BUILD_PATH) + "/" + Relative).first->c_str();
}
