/*
 * Looks up a stored script, checks the user's right to it and executes it, again and again while
 * the script asks for another run. RunScriptById passes the stored fields to RunScript, which
 * loops over RunOnce; each pass is one transaction with a busy task of its own. The script answers
 * through the connection's ScriptVars, which have to be read before the next pass clears them.
 * Result rows come back from RunOnce by reference and move on to OnShowResult. Map selection, the
 * result message and the result window wait until the last pass has ended.
 */
#include "dbmanager/ScriptRunner.h"

#include "core/Busy.h"
#include "core/RelativePaths.h"
#include "data/SQLTables.h"
#include "data/TemplateMergeSQL.h"
#include "formats/Shp.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <vector>

namespace tarvik {

namespace scriptrunner_detail {

// An unset variable and one set to an empty text look the same to callers; where the difference
// counts, ScriptVars is searched directly.
std::string ScriptVar(const TTarvikSQLite& Db, const std::string& Name) {
    const auto found = Db.ScriptVars.find(Name);
    return found == Db.ScriptVars.end() ? std::string() : found->second;
}

// The error of the statement that failed is the one to report, not a rollback's.
void ScriptRollbackQuietly(TSQLConnection& Connection) {
    Connection.BusyChat = false;
    try {
        Connection.Rollback();
    } catch (const std::exception&) {
    }
}

// Keeps the hourglass up for the life of the object and puts back the cursor found before, also
// when an exception ends the scope. Copying is deleted because a second destructor would restore
// the cursor a second time.
class TScriptCursor {
public:
    TScriptCursor() : FSaved(UIServices().ScreenCursor()) { UIServices().SetScreenCursor(crHourGlass); }
    ~TScriptCursor() { UIServices().SetScreenCursor(FSaved); }
    TScriptCursor(const TScriptCursor&) = delete;
    TScriptCursor& operator=(const TScriptCursor&) = delete;

private:
    TCursor FSaved;
};

}  // namespace scriptrunner_detail

using namespace scriptrunner_detail;

// A failure up to and including the commit is rolled back and gives roFailed; a later one gives
// roFailedAfterCommit. Rows may hold a result even after a failure, so the caller must go by the
// outcome and not by Rows.
TScriptRunner::TRunOutcome TScriptRunner::RunOnce(TSQLConnection& Connection, const std::string& Title,
                                                  const std::string& SQL, bool Logged, int32_t Action,
                                                  const std::string& FileName, std::unique_ptr<TSQLResult>& Rows) {
    auto& db = static_cast<TTarvikSQLite&>(Connection);
    TBusyHandler& busy = BusyHandler();
    TScriptCursor cursor;
    // Values left from the previous pass would be taken for this one's: an old "RepeatScript" of
    // "1" would keep the loop in RunScript going.
    db.ScriptVars.clear();
    busy.Start(Format("Executing script %s...", Title), mtInfo, true);
    // Every way out of the run closes the busy task once and leaves the connection quiet.
    auto endRun = [&] {
        Connection.BusyChat = false;
        // Rows is captured by reference, so this sees what the run has put there by the time
        // endRun is called. The count is given only for a result with columns and when the script
        // set no "ResultMessage" of its own.
        if (!Rows || Rows->ColumnCount() == 0 || !ScriptVar(db, "ResultMessage").empty())
            busy.Done(std::string(), mtNone, false);
        else
            busy.Done(Format("%d rows affected in total.\r\n", Connection.TransactionAffected), mtNone, false);
    };
    auto showOwnError = [&] {
        const std::string message = ScriptVar(db, "ErrorMessage");
        if (!message.empty()) ShowMessage(message);
    };

    try {
        Connection.Start(true);
        Connection.BusyChat = true;
        Rows = Connection.GetSQLResult(SQL, -1);
        // Logging happens before the commit and inside the try, so a failure to log undoes the
        // script's changes as well.
        if (Logged && Rows && Rows->AffectedRows > 0) Connection.LogSQL(SQL);
    } catch (const std::exception& e) {
        // The script's own "ErrorMessage" takes the place of the exception's text. It is shown
        // only after the rollback, so the transaction does not wait for the user to read it.
        if (ScriptVar(db, "ErrorMessage").empty()) busy.Error(e.what());
        ScriptRollbackQuietly(Connection);
        showOwnError();
        endRun();
        return roFailed;
    }

    busy.Chat("Committing...", mtTransient);
    Connection.BusyChat = false;
    try {
        Connection.Commit();
    } catch (const std::exception& e) {
        // A deferred constraint fails only here; the transaction is still open then.
        busy.Error(e.what());
        ScriptRollbackQuietly(Connection);
        showOwnError();
        endRun();
        return roFailed;
    }
    busy.Chat("Committed.");
    // The script may have changed a class's rows: every map of the project follows them.
    if (auto* project = dynamic_cast<TTarvikSQLite*>(&Connection)) project->NeedsRedraw = true;

    // The data is committed by now, hence a separate try that reports an error without rolling
    // back. An export or merge with no file name or no result columns is skipped, and the run
    // still counts as committed.
    try {
        if ((Action == saExportResults || Action == saMergeResults) && Rows && Rows->ColumnCount() > 0 &&
            !FileName.empty()) {
            const std::string file = ExpandRelativeFileName(db.LocalPath, FileName);
            if (Action == saExportResults) {
                busy.Chat(Format("Exporting to %s...", file));
                ExportResultShapefile(*Rows, file);
            } else {
                busy.Chat(Format("Merging with %s...", file));
                std::string merged;
                TemplateMerge(*Rows, file, merged);
                if (IsMergedDocumentName(merged))
                    OpenWithShell(merged);
                else
                    busy.Warn(Format("%s was not opened: it is not a document", merged));
            }
        }
    } catch (const std::exception& e) {
        busy.Error(e.what());
        showOwnError();
        endRun();
        return roFailedAfterCommit;
    }
    endRun();
    return roCommitted;
}

bool TScriptRunner::RunScript(TSQLConnection& Connection, const std::string& Title, const std::string& SQL,
                              bool Logged, int32_t Action, const std::string& FileName) {
    auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
    if (!db) throw Exception(Format("Script %s needs the project database", Title));
    // Cleared once before the loop and not again between passes here, since the selection is
    // handed to the map only after the last one.
    db->ScriptSelectIds.clear();
    TBusyHandler& busy = BusyHandler();
    bool result = false;
    std::unique_ptr<TSQLResult> rows;
    size_t errorsBefore = 0;
    for (;;) {
        rows.reset();
        if (Connection.TransactionDepth != 0) throw Exception("Already in transaction");
        // Inside an outer busy task the error list may already hold entries. With two there
        // beforehand, the result message is still shown as long as the count has not passed two.
        errorsBefore = busy.TaskDepth == 0 ? 0 : busy.Errors.size();
        const TRunOutcome outcome = RunOnce(Connection, Title, SQL, Logged, Action, FileName, rows);
        if (outcome != roCommitted) return false;
        result = true;
        // The stop of the busy display ends a script that keeps asking for another run.
        if (ScriptVar(*db, "RepeatScript") != "1" || busy.Aborted) break;
    }

    const TMapSelectionHooks& hooks = MapSelectionHooks();
    if (!db->ScriptSelectIds.empty() && hooks.OnBeginMap) {
        MapBegin(&Connection);
        for (int64_t id : db->ScriptSelectIds) MapSelect(id, nullptr);
        MapEnd();
    }

    const std::string resultMessage = ScriptVar(*db, "ResultMessage");
    // A "ResultMessage" shown here takes precedence over the result window: the rows are then
    // dropped.
    if (busy.Errors.size() <= errorsBefore && !resultMessage.empty()) {
        ShowMessage(resultMessage);
    } else if (rows && rows->ColumnCount() > 0 && Action == saShowResults) {
        // Searched directly so that a "ResultName" set to an empty text gives an empty caption;
        // only an unset one falls back to the title.
        const auto name = db->ScriptVars.find("ResultName");
        const std::string caption = name != db->ScriptVars.end() ? name->second : Title;
        if (OnShowResult) OnShowResult(caption, std::move(rows));
    }
    return result;
}

TScriptRunner& ProgramScriptRunner() {
    static TScriptRunner runner;
    return runner;
}

void RunScriptById(TSQLConnection& Connection, int32_t ScriptId) {
    std::string title, sql, fileName;
    bool logged = false, found = false, superOnly = false, isPublic = false;
    int32_t action = 0;
    {
        // "SQL" is a reserved word on server databases; quoted by the connection's own dialect,
        // the lookup works on any of them, so a script there meets the runner's clear refusal
        // instead of a syntax error.
        auto cursor = Connection.GetCursor("SELECT Title, " + Connection.QuoteIdent("SQL", true) +
                                               ", Logged, Action, FileName, SuperUser, Public FROM sqlscripts "
                                               "WHERE ScriptId=?",
                                           {ScriptId});
        if (cursor->Fetch()) {
            found = true;
            title = cursor->GetText(0);
            sql = cursor->GetText(1);
            // A null flag counts as off, and a null action as 0, which is saShowResults.
            logged = !cursor->IsNull(2) && cursor->GetInteger(2) != 0;
            action = cursor->IsNull(3) ? 0 : cursor->GetInteger(3);
            fileName = cursor->GetText(4);
            superOnly = !cursor->IsNull(5) && cursor->GetInteger(5) != 0;
            isPublic = !cursor->IsNull(6) && cursor->GetInteger(6) != 0;
        }
    }
    if (!found || sql.empty()) return;
    // Menus offer the stored scripts to every user: one that is not public, or is kept for
    // super users, runs only for a user allowed to run it.
    if (auto* db = dynamic_cast<TTarvikSQLite*>(&Connection)) db->CheckScriptRights(superOnly, isPublic, title);
    // A connection that is no project database skips the rights check above, but RunScript raises
    // for it before running anything.
    ProgramScriptRunner().RunScript(Connection, title, sql, logged, action, fileName);
}

bool IsMergedDocumentName(const std::string& FileName) {
    static const char* const documents[] = {".docx", ".xlsx", ".html", ".htm", ".txt", ".csv",
                                            ".xml",  ".rtf",  ".kml",  ".json", ".md"};
    // Searching for both characters keeps a dot in a folder name from passing as an extension:
    // "out.html/report" stops at the slash and gives false, while "Report.DOCX" yields ".docx" and
    // gives true.
    const size_t dot = FileName.find_last_of("./");
    if (dot == std::string::npos || FileName[dot] != '.') return false;
    const std::string extension = LowerCase(FileName.substr(dot));
    return std::any_of(std::begin(documents), std::end(documents),
                       [&extension](const char* document) { return extension == document; });
}

}  // namespace tarvik
