// The editable result set of the project database. Beyond posting rows back by key (the SQL
// result set), it stamps every new row with the time, user and device, gives new rows unique
// ids, records one feature change per updated feature row, logs every posted row in the
// update log so that devices can synchronise, and reloads itself with the rows of one feature,
// component or action.
//
// What must stay true:
// - a change, id or log statement that fails inside a post rolls the whole post back, as a
//   failure of the base result set does: nothing posted is half-written;
// - Reload only ever runs a statement with a condition on the key columns it knows; a table
//   without one of them is refused with a clear error.
#pragma once

#include "data/SQLTables.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TTarvikSQLite;

class TTarvikSQLResult : public TSQLResult {
public:
    TTarvikSQLResult() = default;
    TTarvikSQLResult(TSQLConnection* connection, const std::string& sql, int limit);
    TTarvikSQLResult(TSQLCursor& cursor, int limit);
    ~TTarvikSQLResult() override;
    std::string ClassName() const override { return "TTarvikSQLResult"; }

    // The table whose rows Reload selects; set by whoever makes the result.
    TSQLTable* SQLTable = nullptr;
    // The column that receives a new unique id when a new row is posted; -1 for none. Reset
    // after every fetch: a caller that wants ids sets it after fetching.
    int RowIdField = -1;
    // Posted rows are neither logged nor given ids.
    bool SkipLog = false;

    void DoAfterFetch() override;
    void AfterDeleteRow(int64_t row) override;
    void BeforeUpdateRow(int64_t row) override {}
    void BeforeUpdateValue(int64_t row, int col, const TFieldValue* origV, const TFieldValue* newV,
                           int& counter) override;
    void BeforeInsertRow(int64_t row) override;
    void LogUpdate(const std::string& tableName, int64_t tableRowId, TSQLCursor* cursor) override;

    // The rows of SQLTable that belong to a feature (F), a parent component (C) or a parent
    // action (A), of the component or action class K; the first row becomes current.
    void Reload(int64_t featureId, int64_t parentComponentId, int64_t parentActionId, int32_t componentClass);
    // The statement Reload runs; raises for a table without a key column it knows.
    std::string ReloadSQL(int64_t featureId, int64_t parentComponentId, int64_t parentActionId,
                          int32_t componentClass) const;

private:
    TTarvikSQLite* Database() const;
};

}  // namespace tarvik
