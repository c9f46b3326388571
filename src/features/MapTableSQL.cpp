// The SQL texts a linked table builds and runs: rows of a list of keys, the keyed cursor, key to
// feature id, the cursor SELECT, distinct values and ranges, and quoting.
#include "core/Busy.h"
#include "data/DBException.h"
#include "data/FieldValues.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLDialect.h"
#include "data/SQLTables.h"
#include "data/SQLText.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "features/TableDatasets.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

// A key written bare must be a number: it starts with "-" or a digit 1..9 (a leading 0 marks a
// code) and reads as a whole or decimal number ("." as separator, over 16 characters only with
// the "."). Anything else is text.
bool IsNumericKey(const std::string& Key) {
    if (Key.empty()) return false;
    const char first = Key[0];
    // The key "12" can go on to the number test, while "007" and "0" are treated as text because
    // of their first character.
    if (first != '-' && !(first >= '1' && first <= '9')) return false;
    const uint8_t kind = ClassifyNumberText(Key);
    return kind == 1 || kind == 2;
}

// Types outside the list, ftUnknown among them, give false, so KeyColumnIsNumeric tests for
// ftUnknown before it asks here.
bool IsNumericFieldType(TFieldType Type) {
    switch (Type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD: return true;
        default: return false;
    }
}

std::string Lines(TStrings* List) { return TrimRight(List->Text()); }

// The comparison is exact, including letter case. A field that matches already holds the feature
// id, so no lookup statement is built for it.
bool IsFeatureIdField(const std::string& Field) { return Field == "FeatureId" || Field == "features.FeatureId"; }

// Parses Text in the short date format (day, month and year in its order, the settings'
// separator); false when it is no valid date.
bool ParseShortDate(const std::string& Text, int& Year, int& Month, int& Day) {
    const TFormatSettings& fs = FormatSettings();
    // Collects the first occurrence of each letter: "dd.mm.yyyy" gives "dmy". A format that lacks
    // one of the three falls back to month, day, year.
    std::string order;
    for (char ch : LowerCase(fs.ShortDateFormat))
        if ((ch == 'd' || ch == 'm' || ch == 'y') && order.find(ch) == std::string::npos) order += ch;
    if (order.size() != 3) order = "mdy";
    int parts[3] = {0, 0, 0};
    size_t pos = 0;
    const std::string t = Trim(Text);
    for (int i = 0; i < 3; ++i) {
        size_t start = pos;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
        // A part needs one to four digits, which also keeps std::stoi within range.
        if (pos == start || pos - start > 4) return false;
        parts[i] = std::stoi(t.substr(start, pos - start));
        if (i < 2) {
            if (pos >= t.size() || (t[pos] != fs.DateSeparator)) return false;
            ++pos;
        }
    }
    // Anything after the third part, such as a time, makes the text invalid.
    if (pos != t.size()) return false;
    for (int i = 0; i < 3; ++i) {
        if (order[i] == 'd') Day = parts[i];
        else if (order[i] == 'm') Month = parts[i];
        else Year = parts[i];
    }
    // Goes by the value, not by the number of digits typed. With a window of 50, 49 becomes 2049
    // and 50 becomes 1950.
    if (Year < 100) Year += Year < fs.TwoDigitYearCenturyWindow ? 2000 : 1900;
    return IsValidDate(Year, Month, Day);
}

std::string Pad(int Value, int Width) {
    std::string s = std::to_string(Value);
    while (static_cast<int>(s.size()) < Width) s.insert(s.begin(), '0');
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// quoting

TSQLConnection* TMapTable::ProjectDBConnection() const {
    TMapDatabase* db = Project() ? Project()->ProjectDB() : nullptr;
    if (!db) return nullptr;
    // Connects on demand, so asking for the connection can open the project database. The result
    // can be null and callers test it.
    if (!db->SQLConnection()) db->Connect();
    return db->SQLConnection();
}

// The gate for methods that run the table's SQL: null for a table marked Invalid, a group, a
// plugin module or a table without a database. Callers turn null into an empty text, a null result
// or 0.
TSQLConnection* TMapTable::QueryConnection() {
    if (Invalid || FIsGroup || FIsPluginModule || !Database()) return nullptr;
    return Connection();
}

std::string TMapTable::QuoteIdent(const std::string& Ident) {
    TMapDatabase* db = FDatabase ? FDatabase : Database();
    TSQLConnection* connection = db ? db->SQLConnection() : nullptr;
    // Quoted also without a connection: the name comes from the table's settings.
    if (connection && connection->Dialect) return connection->QuoteIdent(Ident, true, false, true);
    return DefaultDialect().QuoteIdent(Ident);
}

std::string TMapTable::QuoteIdents(const std::vector<std::string>& Names) {
    std::string text;
    for (const std::string& name : Names) {
        // Empty names are skipped without leaving a stray comma. If nothing remains the result is
        // empty, which the callers turn into "*".
        if (name.empty()) continue;
        if (!text.empty()) text += ", ";
        text += QuoteIdent(name);
    }
    return text;
}

std::string TMapTable::QuoteString(const std::string& Str) {
    // The exact text NULL stands for the SQL keyword and is passed through bare; "null" in other
    // letter case becomes a literal here.
    if (Str == "NULL") return Str;
    TMapDatabase* db = FDatabase ? FDatabase : Database();
    if (TSQLConnection* connection = db ? db->SQLConnection() : nullptr) return connection->QuoteString(Str);
    return DefaultDialect().QuoteString(Str);
}

std::string TMapTable::QuoteDate(const std::string& Date) {
    // An empty date becomes the keyword NULL and is no error; a text that does not parse throws,
    // naming the expected format.
    if (Date.empty()) return "NULL";
    int year = 0, month = 0, day = 0;
    if (!ParseShortDate(Date, year, month, day))
        throw Exception(Date + " is not a valid date. Your computer is set to accept dates in the format \"" +
                        FormatSettings().ShortDateFormat + "\"");
    // The fifth of March 2024 is written #03/05/2024# for ADO and '2024-03-05' for the other
    // engines, whatever order the user typed it in.
    if (FDatabaseEngine == TDatabaseEngine::deADO)
        return "#" + Pad(month, 2) + "/" + Pad(day, 2) + "/" + Pad(year, 4) + "#";
    return "'" + Pad(year, 4) + "-" + Pad(month, 2) + "-" + Pad(day, 2) + "'";
}

std::string TMapTable::QuoteParam(const std::string& Value, int ParamType) {
    switch (static_cast<TParamType>(ParamType)) {
        case TParamType::ptNumber: {
            // A number goes into the statement without quotes, so a text that does not read as one
            // has to throw here. The test and the result both use the trimmed text, so surrounding
            // blanks are accepted and dropped.
            const uint8_t kind = ClassifyNumberText(Trim(Value));
            if (kind != 1 && kind != 2) throw Exception("'" + Value + "' is not a valid number");
            return Trim(Value);
        }
        case TParamType::ptDate: return QuoteDate(Value);
        default: return QuoteString(Value);
    }
}

// ---------------------------------------------------------------------------------------------
// the source of the rows

namespace {

EDBException NoSourceError(const std::string& Table) {
    return EDBException("The table \"" + Table +
                        "\" has no dataset or SQL statement chosen yet. Choose an existing dataset or enter an SQL "
                        "statement in its Table properties.");
}

}  // namespace

std::string TMapTable::SourceIdent() {
    // Stops a blank name before it could produce a SELECT with nothing after FROM.
    if (Trim(TableName).empty()) throw NoSourceError(GetName());
    return QuoteIdent(TableName);
}

std::string TMapTable::SourceStatement(const TStrings& List, const TStrings* Otherwise) {
    // A list of blanks and line breaks counts as empty. Callers choose the order: GetResultsetSQL
    // with keys prefers the linked text, GetCursorSQL the unlinked one, and each falls back to the
    // other.
    if (!Trim(List.Text()).empty()) return TrimRight(List.Text());
    if (Otherwise && !Trim(Otherwise->Text()).empty()) return TrimRight(Otherwise->Text());
    throw NoSourceError(GetName());
}

// ---------------------------------------------------------------------------------------------
// rows of keys

bool TMapTable::KeyColumnIsNumeric(const std::string& Column, bool UseMasterFields) {
    // A field type set for the table outranks the database's own column type. What cannot be
    // determined gives true, which leaves the caller's judgement by the look of the keys in force.
    if (const TMapTableField* field = FFields->GetByName(Column); field && field->FieldType() != TFieldType::ftUnknown)
        return IsNumericFieldType(field->FieldType());
    TSQLConnection* connection = Connection();
    if (!connection) return true;
    TSQLColumn* column = nullptr;
    if (UseMasterFields) {
        // For a query the key's type is taken from the master column, which can be looked up only
        // when MasterFields names its table as well.
        if (MasterFields.find('.') != std::string::npos) column = connection->FindColumn(MasterFields);
    } else if (TSQLTable* table = connection->FindTable(TableName)) {
        column = table->FindColumn(Column);
    }
    if (!column) return true;
    return column->ColumnType == TColumnType::ctInteger || column->ColumnType == TColumnType::ctFloat;
}

std::string TMapTable::SelectList(const std::vector<std::string>& FieldList) {
    std::vector<std::string> names;
    if (!FieldList.empty()) {
        // An explicit list wins over the field settings, and the settings over "*".
        names = FieldList;
    } else if (FFields->Count() > 0) {
        TSQLConnection* connection = Connection();
        TSQLTable* table = connection ? connection->FindTable(TableName) : nullptr;
        for (int i = 0; i < FFields->Count(); ++i) {
            const TMapTableField* f = FFields->GetItem(i);
            // Skips a setting whose column is gone from the table, since naming it would make the
            // whole SELECT fail. Without table information every setting is kept.
            if (table && !table->FindColumn(f->FieldName())) continue;
            names.push_back(f->FieldName());
        }
        if (table && NewFields) {
            // Columns without a setting go after the nearest earlier table column that has one.
            for (int c = 0; c < table->Columns->Count(); ++c) {
                const std::string col = table->Columns->GetItem(c)->Name;
                if (FFields->GetByName(col)) continue;
                size_t at = names.size();
                if (c == 0) {
                    at = 0;
                } else {
                    for (int p = c - 1; p >= 0; --p) {
                        const std::string prev = table->Columns->GetItem(p)->Name;
                        auto it = std::find_if(names.begin(), names.end(),
                                               [&prev](const std::string& n) { return SameText(n, prev); });
                        if (it != names.end()) {
                            at = static_cast<size_t>(it - names.begin()) + 1;
                            break;
                        }
                    }
                }
                names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), col);
            }
        }
    }
    const std::string list = QuoteIdents(names);
    return list.empty() ? "*" : list;
}

// Builds the SELECT for a list of keys, or without a key condition when the list or
// IndexFieldNames is empty. An empty result means no usable connection or a cancelled parameter
// prompt; a table without a source throws. Filter goes into the table form only, while WhereClause
// is added to queries too.
std::string TMapTable::GetResultsetSQL(const std::vector<std::string>& KeyList, const std::vector<std::string>& FieldList,
                                       const std::string& WhereClause) {
    if (!QueryConnection()) return std::string();
    if (!Filter.empty()) CheckCondition(Filter);
    if (!WhereClause.empty()) CheckCondition(WhereClause);
    // Two versions of the key list grow side by side. Keys "12", "007" and "" give '12', '007',
    // NULL in quoted and 12, '007', NULL in raw, and "007" turns numeric off, so the quoted list
    // is used.
    std::string quoted, raw;
    bool numeric = true;
    for (const std::string& key : KeyList) {
        if (!quoted.empty()) quoted += ", ", raw += ", ";
        // A blank key still takes a place in the list, as NULL. IN never matches NULL, so such a
        // key finds no rows, yet the list stays valid SQL even when every key is blank. It does
        // not affect numeric.
        if (SameText(key, "null") || Trim(key).empty()) {
            quoted += "NULL", raw += "NULL";
            continue;
        }
        const bool isNumber = IsNumericKey(key);
        numeric = numeric && isNumber;
        quoted += QuoteString(key);
        // The unquoted list holds numbers only: any other key is a literal there as well.
        raw += isNumber ? key : QuoteString(key);
    }
    std::string sql;
    if (FIsSQLQuery) {
        if (!quoted.empty() && !IndexFieldNames.empty()) {
            sql = SourceStatement(*FSQL, &*FUnlinkedSQL);
            // Int() yields a number, so this placeholder takes the raw list whatever the type of
            // the key column; the two below depend on numeric.
            sql = StringReplaceAll(sql, "=Int(:Key)", " IN (" + raw + ")", true);
            // Keys that look like numbers may sit in a text column, where bare numbers would be
            // compared with text. The column type is therefore asked as well, but only when all
            // keys look numeric.
            if (numeric) numeric = KeyColumnIsNumeric(IndexFieldNames, true);
            const std::string& list = numeric ? raw : quoted;
            sql = StringReplaceAll(sql, "=:Key", " IN (" + list + ")", true);
            sql = StringReplaceAll(sql, "=?", " IN (" + list + ")", true);
        } else {
            sql = SourceStatement(*FUnlinkedSQL);
        }
        if (!WhereClause.empty()) sql = AddWhereCondition(sql, WhereClause);
    } else {
        const std::string source = SourceIdent();
        sql = "SELECT " + SelectList(FieldList) + " FROM " + source;
        if (!quoted.empty() && !IndexFieldNames.empty()) {
            if (numeric) numeric = KeyColumnIsNumeric(IndexFieldNames, false);
            sql += " WHERE " + source + "." + QuoteIdent(IndexFieldNames) + " IN (" +
                   (numeric ? raw : quoted) + ")";
            // The brackets keep an OR inside the condition from widening the result: without them
            // "a=1 OR b=2" would bring in rows of other keys.
            if (!Filter.empty()) sql += " AND (" + Filter + ")";
            if (!WhereClause.empty()) sql += " AND (" + WhereClause + ")";
        } else if (!Filter.empty() || !WhereClause.empty()) {
            std::string condition;
            if (!Filter.empty()) condition = "(" + Filter + ")";
            if (!WhereClause.empty()) condition += (condition.empty() ? "" : " AND ") + ("(" + WhereClause + ")");
            sql += " WHERE " + condition;
        }
    }
    // Comes last so that parameters inside Filter and WhereClause are replaced along with those of
    // the statement.
    if (!SubstituteParams(sql)) return std::string();
    return sql;
}

std::unique_ptr<TSQLResult> TMapTable::GetResultset(const std::vector<std::string>& KeyList,
                                                    const std::vector<std::string>& FieldList,
                                                    const std::string& WhereClause) {
    const std::string sql = GetResultsetSQL(KeyList, FieldList, WhereClause);
    if (sql.empty()) return nullptr;
    // Connection() needs no test here: GetResultsetSQL returns a text only after QueryConnection
    // has found this same connection.
    std::unique_ptr<TSQLResult> result = Connection()->CreateResult();
    result->SQL = sql;
    result->OriginTable = TableName;
    result->FetchRows(-1, 0);
    return result;
}

std::unique_ptr<TTableDataset> TMapTable::GetClientDataset(const std::vector<std::string>& KeyList,
                                                          const std::vector<std::string>& FieldList,
                                                          const std::string& WhereClause) {
    TBusyHandler& busy = BusyHandler();
    busy.Start(std::string(FIsSQLQuery ? "Fetching records from query \"" + GetName()
                                       : "Fetching records from table \"" + TableName) +
                   "\"...",
               mtInfo, true);
    // Ends the busy message on every way out, including the early return and an exception from the
    // fetch.
    TScopeGuard stop([&busy] { busy.Stop(); });
    std::unique_ptr<TSQLResult> rows = GetResultset(KeyList, FieldList, WhereClause);
    if (!rows) return nullptr;
    auto dataset = std::make_unique<TTableDataset>(this, TCursorOption::coFetchAll);
    // The dataset takes over the rows and must have them before Open.
    dataset->SetResult(std::move(rows));
    dataset->Open();
    return dataset;
}

std::unique_ptr<TTableDataset> TMapTable::GetClientDataset(const std::string& Key, const std::string& ExtraFilter) {
    // An empty key has to become an empty list. A list holding one empty key would turn into IN
    // (NULL) and find nothing.
    if (Key.empty()) return GetClientDataset(std::vector<std::string>(), {}, std::string());
    return GetClientDataset(std::vector<std::string>{Key}, {}, ExtraFilter);
}

std::unique_ptr<TSQLResult> TMapTable::GetResultset2(const std::string& Key) {
    // Keeps the empty key out of the list for the same reason as the one-key GetClientDataset.
    if (Key.empty()) return GetResultset(std::vector<std::string>());
    return GetResultset(std::vector<std::string>{Key});
}

// Runs ASQL as it stands: unlike the overload that takes keys, it neither checks conditions nor
// substitutes parameters.
std::unique_ptr<TSQLResult> TMapTable::GetResultset(const std::string& ASQL, int Limit) {
    TSQLConnection* connection = QueryConnection();
    if (!connection) return nullptr;
    return connection->GetSQLResult(ASQL, Limit);
}

// ---------------------------------------------------------------------------------------------
// keyed cursor

std::string TMapTable::GetLinkedSQL() {
    if (!QueryConnection()) return std::string();
    std::string sql;
    if (FIsSQLQuery) {
        if (IndexFieldNames.empty()) return std::string();
        // The keyed statement is the table's linked text itself: none gives none.
        sql = Lines(FSQL.get());
        for (const char* placeholder : {"=Int(:Key)", "=:Key"}) {
            // The search runs on a lower-case copy and the position found is applied to the
            // original, so the rest of the statement keeps its letter case. "WHERE Id=Int(:Key)"
            // becomes "WHERE Id=?".
            const std::string lower = LowerCase(sql);
            const size_t at = lower.find(LowerCase(placeholder));
            if (at != std::string::npos) sql.replace(at, std::string(placeholder).size(), "=?");
        }
    } else {
        if (!Filter.empty()) CheckCondition(Filter);
        std::vector<std::string> names;
        for (int i = 0; i < FFields->Count(); ++i) names.push_back(FFields->GetItem(i)->FieldName());
        std::string list = QuoteIdents(names);
        const std::string source = SourceIdent();
        sql = "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " + source;
        if (!IndexFieldNames.empty()) {
            sql += " WHERE " + source + "." + QuoteIdent(IndexFieldNames) + "=?";
            if (!Filter.empty()) sql += " AND (" + Filter + ")";
        }
    }
    if (!SubstituteParams(sql)) return std::string();
    return sql;
}

std::unique_ptr<TSQLCursor> TMapTable::GetLinkedSQLCursor() {
    const std::string sql = GetLinkedSQL();
    if (sql.empty()) return nullptr;
    return Connection()->GetCursor(sql);
}

bool TMapTable::Test() {
    try {
        // Creating the cursor is the whole test and the cursor is dropped at once. Only an
        // exception counts as failure; a null cursor, as after a cancelled parameter prompt,
        // passes.
        GetLinkedSQLCursor();
        return true;
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
        return false;
    }
}

// Deletes every row with this key, whether or not it meets Filter. The key is bound to the "?" and
// needs no quoting. Queries and tables without a key field return 0 with nothing run.
int TMapTable::DeleteKeyRows(const std::string& Key) {
    TSQLConnection* connection = QueryConnection();
    if (!connection || FIsSQLQuery || IndexFieldNames.empty()) return 0;
    return connection->Execute("DELETE FROM " + SourceIdent() + " WHERE " + QuoteIdent(IndexFieldNames) + "=?",
                               {Key});
}

void TMapTables::CascadeDelete(const std::string& Key) {
    for (int i = 0; i < Count(); ++i) {
        TMapTable* table = GetItem(i);
        if (!table->CascadeDeletes() || table->IsSQLQuery() || table->IsPluginModule() || table->IsGroup()) continue;
        try {
            table->DeleteKeyRows(Key);
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
            // The first failure ends the cascade: later tables are left alone, and rows already
            // deleted from earlier ones are not restored here.
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// feature ids

std::string TMapTable::FeatureIdSQL(const std::string& Field, TGeoFeature* Feature) {
    std::string table, column;
    // Field must have the form table.column; a bare column gives an empty statement. The default
    // dialect quotes the names because the callers run this on the project database, not on the
    // table's own connection.
    DefaultDialect().ParseIdent(Field, table, column);
    if (table.empty() || column.empty()) return std::string();
    std::string sql = "SELECT FeatureId FROM " + DefaultDialect().QuoteIdent(table) + " WHERE " +
                      DefaultDialect().QuoteIdent(column) + "=?";
    // The features table is narrowed to the classes of the given feature, so a key that also
    // occurs in another class does not match.
    if (SameText(table, "features") && Feature) sql += " AND FeatureClassId IN (" + Feature->SubFilter() + ")";
    return sql;
}

std::string TMapTable::GetKeyToFeatureIdSQL() {
    // A child of another table has no direct link to features, and a master field that is itself
    // the feature id needs no lookup.
    if (ParentTable() || MasterFields.empty() || IsFeatureIdField(MasterFields)) return std::string();
    return FeatureIdSQL(MasterFields, ParentFeature());
}

std::unique_ptr<TSQLCursor> TMapTable::GetKeyToFeatureIdCursor() {
    const std::string sql = GetKeyToFeatureIdSQL();
    TSQLConnection* connection = ProjectDBConnection();
    if (sql.empty() || !connection) return nullptr;
    return connection->GetCursor(sql);
}

// Looks up one key with the statement that GetKeyToFeatureIdCursor opens as a cursor. The result
// is -1 when no lookup applies, no connection exists or no row is found.
int64_t TMapTable::KeyToFeatureId(const std::string& Key) {
    const std::string sql = GetKeyToFeatureIdSQL();
    TSQLConnection* connection = ProjectDBConnection();
    if (sql.empty() || !connection) return -1;
    int64_t id = -1;
    if (!connection->SelectInt64(sql, id, {Key})) return -1;
    return id;
}

std::string TMapTable::GetLinkedFeatureIdSQL() {
    const std::string field = LinkedField();
    if (ParentTable() || field.empty() || IsFeatureIdField(field)) return std::string();
    TGeoFeature* feature = LinkedFeature();
    // Testing the connection here lets GetLinkedFeatureIdCursor use ProjectDBConnection directly
    // once it has a text.
    if (!feature || feature->FeatureClassId() == 0 || !ProjectDBConnection()) return std::string();
    return FeatureIdSQL(field, feature);
}

std::unique_ptr<TSQLCursor> TMapTable::GetLinkedFeatureIdCursor() {
    const std::string sql = GetLinkedFeatureIdSQL();
    if (sql.empty()) return nullptr;
    return ProjectDBConnection()->GetCursor(sql);
}

// Finds the feature for a row of a result by reading the key column as text and passing it to
// KeyToFeatureId; -1 when the result lacks that column.
int64_t TMapTable::CustomLocate(TSQLResult& Resultset, int Row) {
    const int col = Resultset.FindColumnIndex(IndexFieldNames);
    if (IndexFieldNames.empty() || col < 0) return -1;
    return KeyToFeatureId(Resultset.GetText(Row, col));
}

// ---------------------------------------------------------------------------------------------
// cursors

std::string TMapTable::GetCursorSQL(bool UseFilter, const std::string& SelectFields, const std::string& ExtraWhere,
                                    int64_t Limit) {
    TSQLConnection* connection = QueryConnection();
    if (!connection) return std::string();
    if (!ExtraWhere.empty()) CheckCondition(ExtraWhere);
    std::string sql;
    if (FIsSQLQuery) {
        sql = SourceStatement(*FUnlinkedSQL, &*FSQL);
        if (!ExtraWhere.empty()) sql = AddWhereCondition(sql, ExtraWhere);
    } else {
        const std::string fields =
            SelectFields.empty() || SelectFields == "*" ? std::string("*") : connection->QuoteIdents(SelectFields, true);
        sql = "SELECT " + fields + " FROM " + SourceIdent();
        std::string condition;
        if (UseFilter && !Filter.empty()) {
            CheckCondition(Filter);
            condition = Filter;
        }
        // Brackets are needed only when two conditions meet: "a=1 OR b=2" with "c=3" gives "(a=1
        // OR b=2) AND (c=3)".
        if (!ExtraWhere.empty()) condition = condition.empty() ? ExtraWhere : "(" + condition + ") AND (" + ExtraWhere + ")";
        if (!condition.empty()) sql += " WHERE " + condition;
    }
    // A negative limit adds no clause, while 0 does. The clause has to follow the WHERE part.
    if (Limit >= 0) sql += " " + connection->GetLimitClause(Limit, 0);
    return sql;
}

std::unique_ptr<TSQLCursor> TMapTable::GetSQLCursor(const std::string& ASQL) {
    TSQLConnection* connection = QueryConnection();
    if (!connection) return nullptr;
    // Works on a copy, so the caller's text keeps its parameter names.
    std::string sql = ASQL;
    if (!SubstituteParams(sql)) return nullptr;
    return connection->GetCursor(sql);
}

// Does not apply Filter; a caller that wants it has to put it into WhereClause. Going through
// GetSQLCursor replaces the parameters.
std::unique_ptr<TSQLCursor> TMapTable::GetCursor(const std::vector<std::string>& AFields, const std::string& WhereClause) {
    if (!QueryConnection()) return nullptr;
    if (!WhereClause.empty()) CheckCondition(WhereClause);
    std::string sql;
    if (FIsSQLQuery) {
        sql = SourceStatement(*FUnlinkedSQL);
        if (!WhereClause.empty()) sql = AddWhereCondition(sql, WhereClause);
    } else {
        const std::string list = QuoteIdents(AFields);
        sql = "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " + SourceIdent();
        if (!WhereClause.empty()) sql += " WHERE " + WhereClause;
    }
    return GetSQLCursor(sql);
}

// ---------------------------------------------------------------------------------------------
// distinct values and ranges

std::string TMapTable::SourceSQL(const std::string& AFilter) {
    if (!Filter.empty()) CheckCondition(Filter);
    if (!AFilter.empty()) CheckCondition(AFilter);
    if (FIsSQLQuery) {
        std::string sql = SourceStatement(*FUnlinkedSQL);
        if (!AFilter.empty()) sql = AddWhereCondition(sql, AFilter);
        return "(" + sql + ")";
    }
    std::string sql = SourceIdent();
    if (!Filter.empty() && !AFilter.empty()) sql += " WHERE (" + Filter + ") AND (" + AFilter + ")";
    else if (!Filter.empty()) sql += " WHERE (" + Filter + ")";
    else if (!AFilter.empty()) sql += " WHERE (" + AFilter + ")";
    return sql;
}

std::unique_ptr<TSQLResult> TMapTable::GetUniqueValues(const std::string& FieldName, int MaxCount, double RoundBy,
                                                       const std::string& AFilter) {
    TSQLConnection* connection = QueryConnection();
    if (!connection) return nullptr;
    std::string expression = QuoteIdent(FieldName);
    if (RoundBy != 0) {
        // Turns the rounding step into a number of decimals by its nearest power of ten: 0.01
        // gives 2, 100 gives -2, and 50 also gives -2. Zero is excluded above because it has no
        // logarithm.
        const int digits = -static_cast<int>(std::lround(std::log10(std::fabs(RoundBy))));
        expression = "Round(" + expression + ", " + std::to_string(digits) + ")";
    }
    // Grouping by the rounded expression counts all values that round alike as one row. The value
    // comes first, its count second, in ascending order.
    std::string sql = "SELECT " + expression + ", Count(*) FROM " + SourceSQL(AFilter) + " GROUP BY " + expression +
                      " ORDER BY " + expression;
    if (!SubstituteParams(sql)) return nullptr;
    return connection->GetSQLResult(sql, MaxCount);
}

std::unique_ptr<TSQLResult> TMapTable::GetMinMaxValues(const std::string& FieldName, const std::string& AFilter) {
    TSQLConnection* connection = QueryConnection();
    if (!connection) return nullptr;
    const std::string field = QuoteIdent(FieldName);
    std::string sql = "SELECT Min(" + field + "), Max(" + field + ") FROM " + SourceSQL(AFilter);
    // The parameters of the table's filter or query are inside the SourceSQL text, so they can be
    // replaced only once the statement is whole.
    if (!SubstituteParams(sql)) return nullptr;
    return connection->GetSQLResult(sql, -1);
}

// ---------------------------------------------------------------------------------------------
// columns

TColumnType TMapTable::GetColumnType(const std::string& ColumnName) {
    TSQLConnection* connection = Connection();
    if (!connection) return TColumnType::ctUnknown;
    if (FIsSQLQuery) {
        const std::string sql = Lines(FUnlinkedSQL.get());
        if (Trim(sql).empty()) return TColumnType::ctUnknown;
        // The columns of a query are not listed under a table name, so a cursor has to be opened
        // to learn their types.
        std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql);
        const TDataColumn* column = cursor->FindColumn(ColumnName);
        return column ? column->ColumnType : TColumnType::ctUnknown;
    }
    TSQLTable* table = connection->FindTable(TableName);
    const TSQLColumn* column = table ? table->FindColumn(ColumnName) : nullptr;
    return column ? column->ColumnType : TColumnType::ctUnknown;
}

TSQLTable* TMapTable::GetSQLTable() {
    TSQLConnection* connection = Connection();
    return connection ? connection->FindTable(TableName) : nullptr;
}

void TMapTable::GetFieldNames(TStrings& List, int IndexOpts, bool FullyQualified, bool Binary) {
    // Lifts the mark that makes QueryConnection refuse the table, so asking for the field names
    // gives it another chance.
    Invalid = false;
    TSQLConnection* connection = Connection();
    if (!connection) return;
    if (!FIsSQLQuery) {
        connection->GetColumnNames(TableName, List, IndexOpts, FullyQualified, Binary);
        return;
    }
    const std::string sql = Lines(FUnlinkedSQL.get());
    if (Trim(sql).empty()) return;
    std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql);
    for (int i = 0; i < cursor->Columns().Count(); ++i) {
        const TDataColumn* column = cursor->Columns().GetItem(i);
        // Binary and geometry columns are listed only on request. IndexOpts and FullyQualified
        // have no effect on this path; they serve tables only.
        if (!Binary && (column->ColumnType == TColumnType::ctBLOB || column->ColumnType == TColumnType::ctGeometry))
            continue;
        List.Add(column->Name);
    }
}

}  // namespace tarvik
