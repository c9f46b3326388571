// "For each row, execute:" without its window: one statement run per row of a result in one
// transaction, the row's values substituted into the text ("%1", "%name") or bound to its
// parameters (":1", ":name"), failures collected for the user to keep or drop the rest.
//
// What must stay true: a substituted value is the row's text; inside a '...' literal or a "..."
// name its quotes are doubled, elsewhere it is the target connection's SQL literal of the value
// (numbers bare), and the text is scanned once, so no value can add to or change the statement
// around it, not even one that looks like another "%" marker.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class IGridView;
class TMapDatabase;
class TSQLConnection;
class TSQLResult;

// What the dialog keeps for its next opening while the program runs.
struct TForEachMemory {
    static std::string& LastSQL();
    // The connection chosen last, empty when it was the result's own.
    static std::string& LastConnection();
    static bool& RollbackOnError();
};

class TForEachSQLLogic {
public:
    TSQLResult* FromResult = nullptr;
    // When set, only the rows selected in it run.
    IGridView* Grid = nullptr;

    // The choices of the "Connection:" list: the result's own connection first (database null),
    // then the databases of the open projects; and the entry to select.
    std::vector<std::pair<std::string, TMapDatabase*>> Connections;
    int ChosenConnection = 0;
    void LoadConnections();
    // The connection of entry Index, connected (the result's own for entry 0).
    TSQLConnection* ConnectionAt(int Index) const;

    // Text with the row's values for "%<column number>" and "%<name>": as text inside quotes,
    // as literals of Target elsewhere.
    std::string Substitute(const std::string& Text, const TSQLConnection& Target, int64_t Row) const;
    // The result rows that run, in result order.
    std::vector<int64_t> RowsToRun() const;

    // Remembers the choices and runs SQL on Target. Without errors it commits; with errors the
    // review list decides. An error ends the run when RollbackOnError is set (or outside a
    // row's statement): rolled back, its message followed by the text that failed.
    void Run(TSQLConnection& Target, const std::string& SQL, bool RollbackOnError, int ConnectionIndex = 0);
    std::vector<std::string> Errors;
    int RowsDone = 0;
};

}  // namespace tarvik
