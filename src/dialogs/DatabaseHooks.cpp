#include "dialogs/DatabaseHooks.h"

#include <utility>

namespace tarvik {

namespace {

TDatabaseFormHooks& InstalledDatabaseFormHooks() {
    static TDatabaseFormHooks hooks;
    return hooks;
}

}  // namespace

void SetDatabaseFormHooks(TDatabaseFormHooks Hooks) { InstalledDatabaseFormHooks() = std::move(Hooks); }

const TDatabaseFormHooks& DatabaseFormHooks() { return InstalledDatabaseFormHooks(); }

}  // namespace tarvik
