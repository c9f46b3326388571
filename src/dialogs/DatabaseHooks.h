// The database manager's forms that the table and feature-class dialogs open: choosing a
// database connection, creating a table on a connection, and connecting a new table to a
// dataset to be created. The database manager installs them; while none is installed the
// dialogs disable the buttons that need them.
#pragma once

#include <functional>
#include <string>

namespace tarvik {

class TMapDatabase;
class TMapTable;
class TProject;
class TSQLConnection;

struct TDatabaseFormHooks {
    // The connections of Project with Selected preselected; the chosen database or null.
    std::function<TMapDatabase*(TProject* Project, TMapDatabase* Selected)> DatabaseConnections;
    // A new table designed on Connection; its name, or "" when cancelled.
    std::function<std::string(TSQLConnection* Connection)> CreateTable;
    // Points Table at a database and a new table name for a table about to be created; false
    // when cancelled.
    std::function<bool(TMapTable* Table)> ConnectDatasetForNewTable;
};

void SetDatabaseFormHooks(TDatabaseFormHooks Hooks);
const TDatabaseFormHooks& DatabaseFormHooks();

}  // namespace tarvik
