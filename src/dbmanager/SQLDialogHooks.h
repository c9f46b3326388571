// The small modal questions the result grids share, reached through hooks so that the logic
// asking them runs without windows: commit or roll back after a statement, the review list of
// failed statements, and what to do with a table name that already exists. The database
// windows install the dialogs at start; without them every question takes the answer that
// keeps the database as it was.
#pragma once

#include "platform/os/UIServices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TSQLConnection;
class TStrings;

namespace replacetable {
// The answer of the replace-table question.
enum class TDupAction : uint8_t { dupAsk, dupReplace, dupRename, dupIgnore };
}  // namespace replacetable

struct TSQLDialogHooks {
    // mrOk for "Commit", mrCancel for "Rollback".
    std::function<TModalResult(const std::string& Caption, const std::string& Text, const std::string& Details)>
        CommitOrRollback;
    // The review list: mrIgnore for "Commit", mrCancel for "Rollback".
    std::function<TModalResult(const std::string& Caption, const std::string& Label,
                               const std::vector<std::string>& Lines)>
        ReviewErrors;
    // TableName holds the wanted name and receives the new one for dupRename; false on Cancel.
    std::function<bool(const TStrings& TableNames, std::string& TableName, replacetable::TDupAction& Action)>
        QueryReplaceTable;
};

void SetSQLDialogHooks(TSQLDialogHooks Hooks);
const TSQLDialogHooks& SQLDialogHooks();

// The hooks called when installed, else Rollback / Rollback / Cancel.
TModalResult CommitOrRollbackDlg(const std::string& Caption, const std::string& Text, const std::string& Details);
TModalResult ReviewErrorsDlg(const std::string& Caption, const std::string& Label, const std::vector<std::string>& Lines);
bool QueryReplaceTableDlg(const TStrings& TableNames, std::string& TableName, replacetable::TDupAction& Action);

// Name itself when not in TableNames, else Name followed by 2, 3, ... (the first free one).
// Table names compare ignoring case, as the databases do.
std::string ProposeTableName(const std::string& Name, const TStrings& TableNames);
// The message that keeps the replace-table question open, or empty when its answer stands.
std::string ReplaceTableAnswerError(bool Replace, const std::string& NewName, const TStrings& TableNames);

// The name a new table TableName gets on Connection: itself when free; else the replace-table
// question decides: "replace" drops the existing table (its name quoted by the connection), a
// new name is taken as given. False when the question was cancelled.
bool ResolveNewTableName(TSQLConnection& Connection, std::string& TableName);

}  // namespace tarvik
