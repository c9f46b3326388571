// The catalogue of SQL functions the SQL editors offer in their "Insert SQL function" menus and
// explain with "Get help with %s...": SQLite's core functions and the program's own functions
// of the project database. Constant data, in menu order.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

struct TSQLFunction {
    std::string Name;
    // The submenu holding the entry, and a second one that also holds it (may be empty).
    std::string Category;
    std::string Category2;
    // The argument list inserted after the name; "?" marks an entry that only shows its help.
    std::string Arguments;
    std::vector<std::string> AltArguments;
    // Paragraphs, lines separated by CR LF.
    std::string Description;
};

const std::vector<TSQLFunction>& SQLFunctions();

// The first entry named Word, case ignored; null when none is.
const TSQLFunction* FindSQLFunction(const std::string& Word);

// The caption of a category's submenu: "&" doubled so that it shows literally.
std::string SQLFunctionMenuCaption(const std::string& Category);
// Name + Arguments + ": " + Description.
std::string SQLFunctionHint(const TSQLFunction& Function);
// The text a chosen entry puts in the editor.
std::string SQLFunctionInsertText(const TSQLFunction& Function);
// The text of the help box of "Get help with %s...".
std::string SQLFunctionHelpText(const TSQLFunction& Function);
bool SQLFunctionHelpOnly(const TSQLFunction& Function);

}  // namespace tarvik
