#include "platform/rtl/InstalledHooks.h"

#include <set>

namespace tarvik {

namespace {

// Function-local, so that setters run by static initialisers of other files find it made.
std::set<std::string, std::less<>>& Installed() {
    static std::set<std::string, std::less<>> names;
    return names;
}

}  // namespace

void NoteInstalled(const char* Routine) {
    if (Routine) Installed().emplace(Routine);
}

bool WasInstalled(const std::string& Routine) { return Installed().count(Routine) > 0; }

std::vector<std::string> InstalledHookNames() { return {Installed().begin(), Installed().end()}; }

}  // namespace tarvik
