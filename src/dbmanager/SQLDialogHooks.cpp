/*
 * Puts modal questions to replaceable callbacks and settles the name of a table about to be
 * created. The three Dlg functions read one shared set of callbacks and answer mrCancel or false
 * where a callback is empty. ResolveNewTableName asks through QueryReplaceTableDlg only when the
 * name is taken, while ProposeTableName and ReplaceTableAnswerError work on a given list of names
 * alone.
 */
#include "dbmanager/SQLDialogHooks.h"

#include "data/SQLConnection.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace {

// Built at the first call, so hooks can be installed even while other units are still initialising
// their statics.
TSQLDialogHooks& InstalledSQLDialogHooks() {
    static TSQLDialogHooks hooks;
    return hooks;
}

bool ReplaceTableNameTaken(const std::string& Name, const TStrings& TableNames) {
    for (int i = 0; i < TableNames.Count(); ++i)
        if (SameText(TableNames[i], Name)) return true;
    return false;
}

}  // namespace

void SetSQLDialogHooks(TSQLDialogHooks Hooks) {
    NoteInstalled(__func__);
    InstalledSQLDialogHooks() = std::move(Hooks);
}
const TSQLDialogHooks& SQLDialogHooks() { return InstalledSQLDialogHooks(); }

TModalResult CommitOrRollbackDlg(const std::string& Caption, const std::string& Text, const std::string& Details) {
    const auto& hook = SQLDialogHooks().CommitOrRollback;
    return hook ? hook(Caption, Text, Details) : mrCancel;
}

TModalResult ReviewErrorsDlg(const std::string& Caption, const std::string& Label, const std::vector<std::string>& Lines) {
    const auto& hook = SQLDialogHooks().ReviewErrors;
    return hook ? hook(Caption, Label, Lines) : mrCancel;
}

bool QueryReplaceTableDlg(const TStrings& TableNames, std::string& TableName, replacetable::TDupAction& Action) {
    const auto& hook = SQLDialogHooks().QueryReplaceTable;
    return hook ? hook(TableNames, TableName, Action) : false;
}

std::string ProposeTableName(const std::string& Name, const TStrings& TableNames) {
    if (!ReplaceTableNameTaken(Name, TableNames)) return Name;
    // With T and T2 in the list, T gives T3; the list is finite, so the loop ends.
    for (int n = 2;; ++n) {
        std::string candidate = Name + std::to_string(n);
        if (!ReplaceTableNameTaken(candidate, TableNames)) return candidate;
    }
}

std::string ReplaceTableAnswerError(bool Replace, const std::string& NewName, const TStrings& TableNames) {
    if (Replace || !ReplaceTableNameTaken(NewName, TableNames)) return std::string();
    return FormatV("A table named %s already exists in the target database", {NewName});
}

bool ResolveNewTableName(TSQLConnection& Connection, std::string& TableName) {
    if (!Connection.TableExists(TableName)) return true;
    TStringList names;
    Connection.GetTableNames(names);
    // Keeps the list handed to the question in agreement with TableExists, which may know a name
    // that GetTableNames leaves out.
    if (!ReplaceTableNameTaken(TableName, names)) names.Add(TableName);
    replacetable::TDupAction action = replacetable::TDupAction::dupAsk;
    // The question edits a copy, so a cancel leaves the caller's TableName as it was.
    std::string name = TableName;
    if (!QueryReplaceTableDlg(names, name, action)) return false;
    if (action == replacetable::TDupAction::dupReplace) {
        Connection.DropTable(TableName);
        return true;
    }
    TableName = name;
    return true;
}

}  // namespace tarvik
