// Running a stored SQL script of the project database: one transaction per run, the script's
// variables read back afterwards ("ErrorMessage", "ResultMessage", "ResultName",
// "RepeatScript"), the features it asked to select handed to the map, and what its action says
// to do with the rows of its last statement (show, export to a shapefile, merge into a
// document template).
//
// What must stay true:
// 1. A run is all or nothing: it ends through the connection's own Commit or Rollback, and a
//    commit that fails is rolled back and reported as a failure, never as "Committed.".
// 2. A run never starts inside a transaction that someone else holds ("Already in
//    transaction"), so it cannot commit another operation's half-done work.
// 3. Work after the commit (export, merge) that fails is reported and makes the call fail; the
//    committed data stays.
// 4. A script that keeps asking to run again is stopped by the busy display's stop between
//    runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TSQLConnection;
class TSQLResult;

// What follows a successful run (the item index of the manager window's action list).
enum TScriptAction : int32_t {
    saShowResults = 0,
    saExportResults = 1,
    saMergeResults = 2,
    saSilent = 3,
    saScheduled = 4,
};

class TScriptRunner {
public:
    // Shows the rows of a run in a result window captioned Caption. The window takes the rows:
    // a later run must not free rows a window still shows. Without it the rows are dropped.
    std::function<void(const std::string& Caption, std::unique_ptr<TSQLResult> Result)> OnShowResult;

    // Runs SQL on Connection, which must be the project database. True once a run of the
    // script completed and committed; errors of the script are reported (busy display or the
    // script's own "ErrorMessage") and give false. Raises "Already in transaction" before
    // changing anything when the connection is inside a transaction.
    bool RunScript(TSQLConnection& Connection, const std::string& Title, const std::string& SQL, bool Logged,
                   int32_t Action, const std::string& FileName);

private:
    enum TRunOutcome { roFailed, roCommitted, roFailedAfterCommit };
    TRunOutcome RunOnce(TSQLConnection& Connection, const std::string& Title, const std::string& SQL, bool Logged,
                        int32_t Action, const std::string& FileName, std::unique_ptr<TSQLResult>& Rows);
};

// The program's one runner; the script manager window installs its result window on it.
TScriptRunner& ProgramScriptRunner();

// Runs the stored script ScriptId with the program's runner; a missing row or an empty script
// does nothing. A script that is not public or is kept for super users raises "Script %s needs
// a super user" unless the logged-in user may run it.
void RunScriptById(TSQLConnection& Connection, int32_t ScriptId);

// Whether a merged file may be handed to the desktop's opener: only the documents a template
// merge writes, never something the desktop would run.
bool IsMergedDocumentName(const std::string& FileName);

}  // namespace tarvik
