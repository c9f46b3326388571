/*
 * Holds one program-wide set of form factories, created empty on first use, replaced as a whole by
 * the setter and read by const reference.
 */
#include "dialogs/forms/SQLFormHooks.h"

#include <utility>

namespace tarvik {

namespace {

TSQLFormFactories& InstalledSQLFormFactories() {
    static TSQLFormFactories factories;
    return factories;
}

}  // namespace

void SetSQLFormFactories(TSQLFormFactories Factories) { InstalledSQLFormFactories() = std::move(Factories); }

const TSQLFormFactories& SQLFormFactories() { return InstalledSQLFormFactories(); }

}  // namespace tarvik
