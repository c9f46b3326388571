/*
 * Keeps one program-wide command set, its functions empty until the setter replaces it whole.
 */
#include "features/FeatureFileCommands.h"

#include <utility>

namespace tarvik {

namespace {
TFeatureFileCommands& InstalledFeatureFileCommands() {
    // Built on first call, so static initialisers elsewhere can already use it.
    static TFeatureFileCommands commands;
    return commands;
}
}  // namespace

void SetFeatureFileCommands(TFeatureFileCommands Commands) { InstalledFeatureFileCommands() = std::move(Commands); }
const TFeatureFileCommands& FeatureFileCommands() { return InstalledFeatureFileCommands(); }

}  // namespace tarvik
