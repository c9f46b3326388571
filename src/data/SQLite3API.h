// The SQLite library as the data layer sees it. The program links the system's libsqlite3;
// what stays checked is the version floor and the column-metadata functions that result sets
// need to know where their columns come from.
#pragma once

#include <string>

namespace tarvik {

// The name the library goes by in messages.
inline constexpr const char* SQLiteLibraryName = "libsqlite3";
// The lowest library version a connection accepts.
inline constexpr const char* SQLiteMinVersion = "3.7.1";

// The text of sqlite3_libversion, read once.
const std::string& SQLiteVersion();
// Whether the library exports sqlite3_column_table_name (built with column metadata).
bool SQLiteHasColumnMetadata();
// Compares dotted version texts numerically component by component: <0, 0, >0.
int CompareVersions(const std::string& a, const std::string& b);
// Raises "libsqlite3 is too old" or "libsqlite3 was not compiled with
// SQLITE_ENABLE_COLUMN_METADATA" (plain exceptions) for a library a connection cannot use.
void CheckSQLiteLibrary(const std::string& version, bool hasColumnMetadata);
void CheckSQLiteLibrary();

}  // namespace tarvik
