/*
 * Replaces one value of a result column by another in all matching rows of its origin table.
 * StatementFor builds the UPDATE from the column, FromValue and the new text, and Execute runs a
 * given statement in a transaction that is committed only after the user confirms the row count.
 * The statement is passed in as text, so Execute does not depend on StatementFor having been
 * called.
 */
#include "dbmanager/UpdateColumn.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/SQLDialogHooks.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace {

TColumnType UpdateColumnType(const TSQLColumn* Column) { return Column ? Column->ColumnType : TColumnType::ctUnknown; }

// A missing pointer and the unknown storage type count as NULL too, so callers may dereference the
// value once this returns false.
bool UpdateValueIsNull(const TFieldValue* Value) {
    return !Value || Value->StorageType == TStorageType::stNull || Value->StorageType == TStorageType::stUnknown;
}

}  // namespace

std::string TUpdateColumnLogic::OldText() const {
    return UpdateValueIsNull(FromValue) ? std::string() : FieldValueToText(*FromValue, UpdateColumnType(Column));
}

std::string TUpdateColumnLogic::Literal(const std::string& Text) const {
    return Connection ? Connection->QuoteValue(Text, UpdateColumnType(Column)) : Text;
}

// Quotes the stored value itself, not its display text as Literal does.
std::string TUpdateColumnLogic::OldLiteral() const {
    return Connection ? Connection->QuoteValue(FromValue, UpdateColumnType(Column)) : OldText();
}

std::string TUpdateColumnLogic::LabelText() const { return "Update all " + Literal(OldText()) + " to:"; }

std::string TUpdateColumnLogic::StatementFor(const std::string& NewText) const {
    if (!Connection || !Column) return std::string();
    const std::string oldLiteral = OldLiteral();
    const std::string newLiteral = Literal(NewText);
    // Literals are compared, not texts, so input that quotes to the same SQL gives no statement.
    if (oldLiteral == newLiteral) return std::string();
    // A result column may carry an alias; the table knows it under its own name.
    const std::string field = Column->OriginField.empty() ? Column->Name : Column->OriginField;
    const std::string column = Connection->QuoteIdent(field);
    // "= NULL" matches no row; a missing old value is found with IS NULL.
    const std::string match = UpdateValueIsNull(FromValue) ? column + " IS NULL" : column + "=" + oldLiteral;
    // For field n of table t, changing 5 to 7 gives, identifier quoting aside, UPDATE t SET n=7
    // WHERE n=5.
    std::string sql = "UPDATE " + Connection->QuoteIdent(Column->OriginTable) + "\r\n" + "SET " + column + "=" +
                      newLiteral + "\r\n" + "WHERE " + match + "\r\n";
    if (!ExtraFilter.empty()) sql += " AND " + ExtraFilter;
    return sql;
}

void TUpdateColumnLogic::Execute(const std::string& SQL) {
    Committed = false;
    if (!Connection) return;
    Connection->Start(true);
    // Rolls back when the statement raises and also when the user does not answer OK, as the
    // return below leaves the guard armed.
    TScopeGuard rollback([this] { Connection->Rollback(); });
    AffectedRows = Connection->Execute(SQL);
    if (AffectedRows > 0) {
        const std::string table = Column ? Column->OriginTable : std::string();
        const std::string text = FormatV("%d rows were updated in table %s", {AffectedRows, table});
        if (CommitOrRollbackDlg("Update column", text, std::string()) == mrOk) {
            rollback.Dismiss();
            Connection->Commit();
            Committed = true;
        }
        return;
    }
    // Run before the message, so the transaction does not stay open while the message is showing.
    rollback.Run();
    ShowMessage("No rows were updated");
}

}  // namespace tarvik
