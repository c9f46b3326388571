/*
 * Supplies the hooks that run while a result set posts its rows, and builds the statement that
 * refills it. Each hook finds the project connection through a cast and leaves out its own work
 * when there is none. Ids, revision numbers, user and device all come from that connection, so
 * posting also advances its sequence. Refilling is separate: the table's name or first column
 * decides the condition, the statement becomes the result's SQL, and the rows are fetched again.
 */
#include "projectdb/TarvikSQLResult.h"

#include "core/DataCore.h"
#include "data/DBException.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <cmath>

namespace tarvik {

TTarvikSQLResult::TTarvikSQLResult(TSQLConnection* connection, const std::string& sql, int limit)
    : TSQLResult(connection, sql, limit) {
    RowIdField = -1;
}

TTarvikSQLResult::TTarvikSQLResult(TSQLCursor& cursor, int limit) : TSQLResult(cursor, limit) { RowIdField = -1; }

TTarvikSQLResult::~TTarvikSQLResult() = default;

// Null when there is no connection or it is of another class, which is why the callers test the
// result before using it.
TTarvikSQLite* TTarvikSQLResult::Database() const { return dynamic_cast<TTarvikSQLite*>(Connection); }

void TTarvikSQLResult::DoAfterFetch() { RowIdField = -1; }

void TTarvikSQLResult::AfterDeleteRow(int64_t) {
    // Drawing an id starts the update bookkeeping of the connection (the log database and the
    // checked sequence) before the delete is logged.
    if (TTarvikSQLite* db = Database()) db->GetUniqueId();
}

// Acts only while counter is zero and the column comes from the features table; raising counter
// afterwards keeps later values that share it from recording the change again. Without a
// RevisionId column in the result, nothing is recorded.
void TTarvikSQLResult::BeforeUpdateValue(int64_t row, int col, const TFieldValue*, const TFieldValue*, int& counter) {
    TTarvikSQLite* db = Database();
    if (!db || counter != 0 || !SameText(GetSQLColumn(col)->OriginTable, "features")) return;
    const int revisionColumn = FindColumnIndex("RevisionId");
    if (revisionColumn < 0) return;
    // The first column is taken as the feature's id, so a statement whose rows are edited here
    // must select it first.
    const int64_t revision = db->RecordFeatureChange(GetInt64(row, 0));
    SetInt64(row, revisionColumn, revision);
    ++counter;
    db->NeedsRSync = true;
}

void TTarvikSQLResult::BeforeInsertRow(int64_t row) {
    TTarvikSQLite* db = Database();
    if (!db) return;
    // SkipLog turns off the ids only; the time, user and device below are stamped either way.
    if (!SkipLog) {
        if (RowIdField < 0) {
            db->GetUniqueId();
        } else {
            const TFieldValue* v = GetValue(row, RowIdField);
            const int64_t id = v && v->IsNumber() ? v->GetInt64() : 0;
            // A zero, missing or non-numeric id is replaced by a drawn one. A row that brings its
            // own id keeps it: at or below LastLogId a draw is still made, but only for its effect
            // on the connection, and its result is dropped.
            if (id == 0)
                SetInt64(row, RowIdField, db->GetUniqueId());
            else if (id <= db->LastLogId)
                db->GetUniqueId();
        }
    }
    // The clock is read once, so both forms of the time describe the same moment.
    const TDateTime now = DbNow();
    const double julian = DateTimeToJulianDate(now);
    for (int col = 0; col < ColumnCount(); ++col) {
        const TDataColumn* c = Columns().GetItem(col);
        const std::string name = LowerCase(c->Name);
        // Column names match in any case, and a value already in the row is overwritten. The
        // column's type decides the form: text gets a readable date, other types a Julian date.
        if (name == "timestamp") {
            if (c->ColumnType == ctText)
                SetText(row, col, FormatDateTime("yyyy-mm-dd hh:nn:ss", now));
            else if (c->ColumnType == ctInteger)
                SetInt64(row, col, static_cast<int64_t>(std::llround(julian)));
            else
                SetFloat(row, col, julian);
        } else if (name == "userid") {
            SetInt64(row, col, db->UserId);
        } else if (name == "deviceid") {
            SetInt64(row, col, db->ServerId);
        }
    }
}

void TTarvikSQLResult::LogUpdate(const std::string& tableName, int64_t tableRowId, TSQLCursor* cursor) {
    if (!SkipLog && Connection) Connection->LogUpdate(tableName, tableRowId, cursor);
}

std::string TTarvikSQLResult::ReloadSQL(int64_t featureId, int64_t parentComponentId, int64_t parentActionId,
                                        int32_t componentClass) const {
    if (!SQLTable) throw EDBException("The result set has no table to reload");
    const std::string& table = SQLTable->TableName;
    const std::string F = IntToStr(featureId), C = IntToStr(parentComponentId), A = IntToStr(parentActionId),
                      K = IntToStr(componentClass);
    // A component takes precedence over the feature. For components of class 3, feature 12 alone
    // gives FeatureId=12 with an empty parent, while parent component 7 gives ParentComponentId=7
    // and ignores the feature. With neither, no row matches, even if an action is given.
    const bool hasComponent = parentComponentId > 0;
    std::string where;
    if (!hasComponent && featureId == 0) {
        where = "1=0";
    } else if (SameText(table, "photographs")) {
        where = "PhotoId IN (SELECT PhotoId FROM photographs_link WHERE FeatureId=" + F +
                (hasComponent ? " AND ComponentId=" + C : std::string(" AND (ComponentId=0 OR ComponentId IS NULL)")) +
                ")";
    } else if (SameText(table, "components")) {
        where = (hasComponent ? "ParentComponentId=" + C
                              : "FeatureId=" + F + " AND (ParentComponentId=0 OR ParentComponentId IS NULL)") +
                " AND ComponentClassId=" + K;
    } else if (SameText(table, "actions")) {
        where = "FeatureId=" + F +
                (hasComponent ? " AND ComponentId=" + C : std::string(" AND (ComponentId=0 OR ComponentId IS NULL)")) +
                (parentActionId > 0 ? " AND ParentActionId=" + A
                                    : std::string(" AND (ParentActionId=0 OR ParentActionId IS NULL)")) +
                " AND ActionClassId=" + K;
    } else {
        const std::string first = SQLTable->Columns->Count() > 0 ? (*SQLTable->Columns)[0]->Name : std::string();
        if (SameText(first, "ComponentId"))
            where = "ComponentId=" + C;
        else if (SameText(first, "ActionId"))
            where = "ActionId=" + A;
        else if (SameText(first, "FeatureId") || SameText(table, "features"))
            where = "FeatureId=" + F;
        else
            // Any other key would select rows that belong to nothing the caller named.
            throw EDBException(Format("The rows of table %s cannot be reloaded for a feature, component or "
                                      "action: its first column is not FeatureId, ComponentId or ActionId",
                                      table));
    }
    return "SELECT * FROM " + QuoteName(table) + " WHERE " + where;
}

void TTarvikSQLResult::Reload(int64_t featureId, int64_t parentComponentId, int64_t parentActionId,
                              int32_t componentClass) {
    // Built before anything changes, so a refused table leaves the current row and SQL as they
    // were.
    const std::string sql = ReloadSQL(featureId, parentComponentId, parentActionId, componentClass);
    CurRow = 0;
    SQL = sql;
    FetchRows(-1, 0);
    CurRow = 0;
}

}  // namespace tarvik
