/*
 * Decides whether the SQLite library in the process is usable: its version text and one exported
 * symbol are each looked up once and kept, then checked in turn, and the first check that fails
 * throws.
 */
#include "data/SQLite3API.h"

#include "platform/rtl/SysUtils.h"

#include <dlfcn.h>
#include <sqlite3.h>

namespace tarvik {

const std::string& SQLiteVersion() {
    static const std::string version = sqlite3_libversion();
    return version;
}

bool SQLiteHasColumnMetadata() {
    // Looked up by name: a library built without the option does not export it.
    static const bool has = dlsym(RTLD_DEFAULT, "sqlite3_column_table_name") != nullptr;
    return has;
}

// Components compare as numbers, so "3.10" ranks above "3.7.1" (10 against 7); a missing one
// counts as 0, which makes "3.7" equal to "3.7.0".
int CompareVersions(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        long x = 0, y = 0;
        while (i < a.size() && a[i] != '.') {
            // Characters other than digits are skipped without ending the number: "7b1" reads as
            // 71.
            if (a[i] >= '0' && a[i] <= '9') x = x * 10 + (a[i] - '0');
            ++i;
        }
        while (j < b.size() && b[j] != '.') {
            if (b[j] >= '0' && b[j] <= '9') y = y * 10 + (b[j] - '0');
            ++j;
        }
        if (x != y) return x < y ? -1 : 1;
        if (i < a.size()) ++i;
        if (j < b.size()) ++j;
    }
    return 0;
}

void CheckSQLiteLibrary(const std::string& version, bool hasColumnMetadata) {
    // A library that fails both checks is reported only as too old.
    if (CompareVersions(version, SQLiteMinVersion) < 0)
        throw Exception(std::string(SQLiteLibraryName) + " is too old");
    if (!hasColumnMetadata)
        throw Exception(std::string(SQLiteLibraryName) +
                        " was not compiled with SQLITE_ENABLE_COLUMN_METADATA");
}

void CheckSQLiteLibrary() { CheckSQLiteLibrary(SQLiteVersion(), SQLiteHasColumnMetadata()); }

}  // namespace tarvik
