// One prepared SQL statement of a connection seen through the cursor interface: a select
// whose rows are fetched one by one, or a command that is executed, both with bound
// parameters. Drivers derive their cursor from it.
#pragma once

#include "data/DataCursor.h"

#include <string>

namespace tarvik {

class TSQLConnection;
class TSQLColumn;

class TSQLCursor : public TDataCursor {
public:
    // The column class becomes TSQLColumn unless a driver set another one first.
    explicit TSQLCursor(TSQLConnection* connection);
    ~TSQLCursor() override = default;
    std::string ClassName() const override { return "TSQLCursor"; }

    TSQLConnection* Connection;  // not owned
    std::string SQL;             // the text last prepared
    int Error = 0;               // the driver's result code of the last call
    bool MultiOrigins = false;
    int AffectedRows = 0;
    int64_t MinRowId = 0, MaxRowId = 0, CurRowId = 0;

    // Prepares the text to be executed as a command; the parameters are described after.
    virtual void PrepareCommand(const std::string& sql) = 0;
    // Runs the prepared statement once; the rows affected.
    virtual int Execute() { return 0; }
    virtual int ExecuteLogged(const std::string& tableName, int64_t tableRowId);
    virtual int ExecuteParams(const TConstArgs& params);
    // Prepares a query; the columns and parameters are described after.
    virtual void PrepareSelect(const std::string& sql) = 0;
    // Prepares an INSERT of one row into the table, the parameters being the columns.
    virtual void PrepareInsert(const std::string& tableName);
    // Creates the table with the cursor's columns, then prepares the INSERT into it.
    virtual void New(const std::string& tableName);
    using TDataCursor::New;
    // Releases the prepared statement. A driver's destructor calls its own.
    virtual void Finalize() {}
    // Prepares the same select again (after a change of the schema).
    void Reprepare();

    TSQLColumn* GetSQLColumn(int index) const;
    TSQLColumn* GetSQLParam(int index) const;
    // "table.column" matches the column of that name whose origin table is that table.
    int FindColumnIndex(std::string_view fieldName) const override;
    TDataColumn* FindColumn(std::string_view fieldName) const override;

protected:
    // Passes the text to the connection, which raises its ESQLException.
    void RaiseException(std::string_view fmt, const std::vector<TFormatArg>& args) override;
};

}  // namespace tarvik
