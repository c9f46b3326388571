/*
 * Keeps one program-wide set of form callbacks, built empty on first use; installing replaces the
 * whole set, so callbacks left out become empty.
 */
#include "dialogs/DatabaseHooks.h"

#include "platform/rtl/InstalledHooks.h"

#include <utility>

namespace tarvik {

namespace {

TDatabaseFormHooks& InstalledDatabaseFormHooks() {
    static TDatabaseFormHooks hooks;
    return hooks;
}

}  // namespace

void SetDatabaseFormHooks(TDatabaseFormHooks Hooks) {
    NoteInstalled(__func__);
    InstalledDatabaseFormHooks() = std::move(Hooks);
}

const TDatabaseFormHooks& DatabaseFormHooks() { return InstalledDatabaseFormHooks(); }

}  // namespace tarvik
