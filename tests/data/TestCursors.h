// Test doubles of the data layer: a cursor over rows held in memory, and an SQL connection
// that records every statement it is asked to run and answers selects from canned rows.
#pragma once

#include "data/ConnectionString.h"
#include "data/DataCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvik::testing {

struct TColumnDef {
    std::string Name;
    TColumnType Type;
};

// Rows in memory; Fetch hands them out one by one, values referring to the row storage as a
// driver's values refer to its buffers. Append records the parameters as a new row.
class TMemoryCursor : public TDataCursor {
public:
    TMemoryCursor() = default;
    TMemoryCursor(const std::vector<TColumnDef>& columns, std::vector<TFieldValueA> rows)
        : Rows(std::move(rows)) {
        SetColumns(columns);
    }
    void SetColumns(const std::vector<TColumnDef>& columns) {
        SetColumnCount(static_cast<int>(columns.size()));
        for (size_t i = 0; i < columns.size(); ++i) {
            Columns()[static_cast<int>(i)]->Name = columns[i].Name;
            Columns()[static_cast<int>(i)]->ColumnType = columns[i].Type;
        }
    }

    // Values from GetValue refer to this storage, so leave the rows alone while a fetched row is
    // in use.
    std::vector<TFieldValueA> Rows;
    int FetchCount = 0;

    // FPos is the next row to hand out and CurRow the one being read. FetchCount includes the call
    // that finds no row, so reading two rows to the end counts three.
    bool Fetch() override {
        TDataCursor::Fetch();
        ++FetchCount;
        if (FPos >= static_cast<int64_t>(Rows.size())) {
            Done = true;
            return false;
        }
        CurRow = FPos++;
        return true;
    }
    // Rewinds to the first row; Rows and FetchCount are kept.
    void Reset() override {
        TDataCursor::Reset();
        FPos = 0;
    }
    // Fills a column on first access and only while it is stUnknown. Each new row therefore needs
    // its columns back at stUnknown, or the previous row's value would show through.
    PFieldValue GetValue(int fieldIndex) override {
        TFieldValue& v = Columns()[fieldIndex]->Value;
        if (v.StorageType == stUnknown && CurRow < static_cast<int64_t>(Rows.size()))
            CopyFieldValue(Rows[static_cast<size_t>(CurRow)][static_cast<size_t>(fieldIndex)], v,
                           false);
        return &v;
    }
    using TDataCursor::GetValue;
    void New() override { Columns().Assign(Params()); }
    // The row takes its own copies (true), because the caller sets the same parameters again for
    // the next row.
    void Append() override {
        TFieldValueA row(static_cast<size_t>(ParamCount()));
        for (int i = 0; i < ParamCount(); ++i)
            CopyFieldValue(Params()[i]->Value, row[static_cast<size_t>(i)], true);
        Rows.push_back(std::move(row));
    }

private:
    int64_t FPos = 0;
};

inline TFieldValue IntValue(int64_t v) {
    TFieldValue f;
    SetFieldInt64(f, v);
    return f;
}
inline TFieldValue FloatValue(double v) {
    TFieldValue f;
    SetFieldDouble(f, v);
    return f;
}
inline TFieldValue TextValue(std::string_view v) {
    TFieldValue f;
    SetFieldText(f, v);
    return f;
}
inline TFieldValue NullValue() {
    TFieldValue f;
    SetFieldNull(f);
    return f;
}
inline TFieldValue BlobValue(std::string_view v) {
    TFieldValue f;
    SetFieldBytes(f, v.data(), static_cast<int32_t>(v.size()), true, false);
    return f;
}

// Declared ahead because the cursor keeps a pointer to its connection, while the cursor's bodies
// need the full connection class and so follow it.
class TRecordingConnection;

// A prepared statement of the recording connection.
class TRecordingCursor : public TSQLCursor {
public:
    explicit TRecordingCursor(TRecordingConnection* connection);
    void PrepareCommand(const std::string& sql) override;
    void PrepareSelect(const std::string& sql) override;
    int Execute() override;
    bool Fetch() override;
    PFieldValue GetValue(int fieldIndex) override;
    using TDataCursor::GetValue;

private:
    TRecordingConnection* FOwner;
    // A copy of the canned rows made by PrepareSelect, so later changes to Results do not affect a
    // select already prepared.
    std::vector<TFieldValueA> FRows;
    int64_t FPos = 0;
};

class TRecordingConnection : public TSQLConnection {
public:
    explicit TRecordingConnection(TSQLConnections* pool) : TSQLConnection(pool) {}
    std::string ClassName() const override { return "TRecordingConnection"; }

    // The cursors of this connection write here too, so one list shows the order of connects,
    // transactions and statements together.
    std::vector<std::string> Log;
    // Canned answers of selects by statement text.
    struct TResult {
        std::vector<TColumnDef> Columns;
        std::vector<TFieldValueA> Rows;
    };
    // The key must equal the text given to PrepareSelect character for character. A select not
    // found here yields no columns and no rows, without an error.
    std::map<std::string, TResult> Results;
    int RowsPerStatement = 1;
    std::string LoggedIn;  // the string the driver logged in with

    void Connect() override {
        // Set before the check below, so a test can see the login string even when connecting
        // fails.
        LoggedIn = LoginConnectionString();
        const TConnectionStringParts p = ParseConnectionString(LoginConnectionString());
        // A database named "fail" makes CheckError2 throw, before CONNECT is logged and before the
        // base class connects.
        if (p.Database == "fail")
            CheckError2(14, "unable to open database", std::string());
        Log.push_back("CONNECT");
        TSQLConnection::Connect();
    }
    void Disconnect() override {
        Log.push_back("DISCONNECT");
        TSQLConnection::Disconnect();
    }
    int Execute(const std::string& sql) override {
        // Logged after variable substitution, unlike a cursor's Execute, which logs its SQL as
        // prepared and adds the parameter values.
        Log.push_back("EXEC " + SubstituteSQLVars(sql));
        Counted(RowsPerStatement);
        return RowsPerStatement;
    }
    using TSQLConnection::Execute;
    std::unique_ptr<TSQLCursor> CreateCursor() override {
        return std::make_unique<TRecordingCursor>(this);
    }
    // Code 0 means success and passes silently; 5, for example, throws with the message "error 5".
    void CheckError(int errorCode, const std::string& sql) override {
        if (errorCode != 0) CheckError2(errorCode, "error " + IntToStr(errorCode), sql);
    }
    void CheckError2(int errorCode, const std::string& errorMessage,
                     const std::string& sql) override {
        if (errorCode == 0) return;
        throw ESQLException(
            FormatSQLErrorMessage(errorMessage, sql, "Database: " + ConnectionString), sql,
            ConnectionString);
    }
    bool TableExists(const std::string& tableName) override { return Tables.count(tableName) > 0; }
    // Every table listed in Tables has exactly one column, "id"; a table not listed has none.
    bool ColumnExists(const std::string& tableName, const std::string& columnName) override {
        return Tables.count(tableName) > 0 && columnName == "id";
    }
    using TSQLConnection::ColumnExists;
    bool IndexExists(const std::string&) override { return false; }
    void AppIdle() override {
        ++IdleCalls;
        // Raises the flag again on each idle call, so code that idles until the commit is no
        // longer owed never sees it settled and needs another way out.
        if (OwesCommitForever) DoDeferredCommit = true;
    }

    // AffectedRows holds the last statement only, while TransactionAffected adds up inside a
    // transaction: three statements of one row each leave 1 in the first and add 3 to the second.
    void Counted(int rows) {
        AffectedRows = rows;
        if (InTransaction()) TransactionAffected += rows;
    }

    std::set<std::string> Tables;
    int IdleCalls = 0;
    bool OwesCommitForever = false;

protected:
    void BeginTransaction(bool immediate) override {
        Log.push_back(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    void CommitTransaction(bool) override { Log.push_back("COMMIT"); }
    void RollbackTransaction(bool) override { Log.push_back("ROLLBACK"); }
};

inline TRecordingCursor::TRecordingCursor(TRecordingConnection* connection)
    : TSQLCursor(connection), FOwner(connection) {}

namespace detail {
// Counts the question marks outside quotes: a = '?' AND b = ? gives 1. A doubled quote closes and
// reopens the string at once, so the text after it still counts as quoted.
inline int CountParams(const std::string& sql) {
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            ++n;
        }
    }
    return n;
}
}  // namespace detail

inline void TRecordingCursor::PrepareCommand(const std::string& sql) {
    SQL = sql;
    // Any statement containing this text fails with error 1, which lets a test provoke a prepare
    // error. The throw comes before the parameters are set up.
    if (sql.find("syntax error") != std::string::npos) FOwner->CheckError(1, sql);
    SetParamCount(detail::CountParams(sql));
}

inline void TRecordingCursor::PrepareSelect(const std::string& sql) {
    PrepareCommand(sql);
    // A select is logged when it is prepared, whether or not an answer exists and before any row
    // is fetched.
    FOwner->Log.push_back("SELECT " + sql);
    auto it = FOwner->Results.find(sql);
    if (it == FOwner->Results.end()) {
        SetColumnCount(0);
        // Drops rows of an earlier select on this cursor; with none left, Fetch returns false
        // whatever FPos holds.
        FRows.clear();
        return;
    }
    SetColumnCount(static_cast<int>(it->second.Columns.size()));
    for (size_t i = 0; i < it->second.Columns.size(); ++i) {
        Columns()[static_cast<int>(i)]->Name = it->second.Columns[i].Name;
        Columns()[static_cast<int>(i)]->ColumnType = it->second.Columns[i].Type;
    }
    FRows = it->second.Rows;
    FPos = 0;
}

// Appends the quoted parameters in one pair of brackets, so two of them log as EXEC, the SQL, then
// [first, second]. Without parameters there are no brackets.
inline int TRecordingCursor::Execute() {
    std::string line = "EXEC " + SQL;
    for (int i = 0; i < ParamCount(); ++i)
        line += (i == 0 ? " [" : ", ") + FOwner->QuoteValue(&Params()[i]->Value, ctUnknown);
    if (ParamCount() > 0) line += "]";
    FOwner->Log.push_back(line);
    AffectedRows = FOwner->RowsPerStatement;
    FOwner->Counted(AffectedRows);
    return AffectedRows;
}

inline bool TRecordingCursor::Fetch() {
    TDataCursor::Fetch();
    if (FPos >= static_cast<int64_t>(FRows.size())) return false;
    CurRow = FPos++;
    return true;
}

// Works like TMemoryCursor's GetValue: filled on first access while stUnknown, and referring to
// FRows instead of copying.
inline PFieldValue TRecordingCursor::GetValue(int fieldIndex) {
    TFieldValue& v = Columns()[fieldIndex]->Value;
    if (v.StorageType == stUnknown && CurRow < static_cast<int64_t>(FRows.size()))
        CopyFieldValue(FRows[static_cast<size_t>(CurRow)][static_cast<size_t>(fieldIndex)], v,
                       false);
    return &v;
}

// The class registered under the scheme "test" while a test runs.
inline const TSQLConnectionClassInfo& RecordingConnectionClass() {
    // A static, so every call returns the same object and the reference stays valid after the
    // call.
    static const TSQLConnectionClassInfo info{
        "TRecordingConnection", [](TSQLConnections* pool) { return new TRecordingConnection(pool); },
        false};
    return info;
}

// Stands in for the SQLite driver: file based, so nothing after "://" is a password.
class TFileConnection : public TRecordingConnection {
public:
    using TRecordingConnection::TRecordingConnection;
    std::string ClassName() const override { return "TFileConnection"; }
    void Connect() override {
        // Skips the "fail" check of TRecordingConnection and goes straight to the base class, so
        // here a database of that name connects like any other.
        LoggedIn = LoginConnectionString();
        Log.push_back("CONNECT");
        TSQLConnection::Connect();
    }
};

inline const TSQLConnectionClassInfo& FileConnectionClass() {
    // The closing true, where the recording class has false, is what marks this class as file
    // based.
    static const TSQLConnectionClassInfo info{
        "TFileConnection", [](TSQLConnections* pool) { return new TFileConnection(pool); }, true};
    return info;
}

}  // namespace tarvik::testing
