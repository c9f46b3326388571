// The program's start-up routine installs every hook the libraries declare. The names are read
// from the headers under src when the test runs: every "void Install...(" and every
// "void Set...Hook(s)/Handler(s)/Services/Asker/Picker/Callback/Factory/Editor(" declared there.
// A new setter that nothing installs fails here, as does a name below that is no longer
// declared. Each setter notes itself when it runs (platform/rtl/InstalledHooks.h).
#include "app/Program.h"
#include "platform/rtl/InstalledHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Installed by a window for as long as it lives, not at start-up.
const std::map<std::string, std::string> PerWindow = {
    {"InstallDesignNotifications", "each design window's tree and list"},
    {"SetDesignMenuHandler", "the open design window's menu"},
    {"SetMapSelectionHooks", "the main window's map selection"},
};

// Name -> the header declaring it.
std::map<std::string, std::string> DeclaredSetters() {
    static const std::regex setter(
        R"(\b(static +)?void +(Set[A-Za-z0-9]*(Hook|Hooks|Handler|Handlers|Services|Asker|Picker|Callback|Factory|Editor)s?|Install[A-Za-z0-9]*)\s*\()");
    std::map<std::string, std::string> names;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(TARVIK_SOURCE_DIR)) {
        if (!e.is_regular_file() || e.path().extension() != ".h") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string header = text.str();
        for (std::sregex_iterator m(header.begin(), header.end(), setter), end; m != end; ++m)
            names.emplace((*m)[2].str(), fs::relative(e.path(), TARVIK_SOURCE_DIR).string());
    }
    return names;
}

TEST(ProgramWiring, StartUpInstallsEveryDeclaredHook) {
    InstallProgram();
    const std::map<std::string, std::string> declared = DeclaredSetters();
    ASSERT_GT(declared.size(), 50u) << "the headers were not found under " << TARVIK_SOURCE_DIR;
    std::string missing;
    for (const auto& [name, header] : declared)
        if (!WasInstalled(name) && !PerWindow.count(name))
            missing += "  " + name + " (" + header + ")\n";
    EXPECT_EQ(missing, "") << "declared, but the program's start-up routine never installs them (installed "
                              "in InstallProgram? does each note itself with NoteInstalled(__func__)?):\n"
                           << missing;
    for (const auto& [name, why] : PerWindow) EXPECT_TRUE(declared.count(name)) << name << " is no longer declared";
}

}  // namespace
}  // namespace tarvik
