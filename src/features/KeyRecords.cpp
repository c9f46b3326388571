// Rows of a linked table moved between keys: the rows of one key copied under a new key (a
// feature that was split keeps its attributes in both parts), and the rows of two keys put
// under one (two features that were joined).
//
// What must stay true:
// 1. Keys and values are bound, never written into a statement; identifiers are quoted by the
//    table, and a stored filter is checked to be one condition before it is used.
// 2. Each operation writes in one transaction of the table's connection: after a failure, and
//    after a cancelled question (asked before anything is written), the rows are as they were.
// 3. Only rows passing the table's Filter are read or written: the table shows no others, and
//    other linked tables may share the database table with other filters.
// 4. A merge never drops a row the user did not see combined: rows are combined only where each
//    key has exactly one row and the table links one row per key; otherwise all rows are kept.
#include "features/KeyRecords.h"

#include "data/DataCursor.h"
#include "data/FieldValues.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvik {

namespace {

TRecordConflictsAsker& AskerSlot() {
    static TRecordConflictsAsker asker;
    return asker;
}

struct TKeyRow {
    std::vector<TDBVariant> Values;
    std::vector<std::string> Texts;
};

struct TKeyRows {
    std::vector<std::string> Columns;
    std::vector<TKeyRow> Rows;
};

bool IsNullValue(const TDBVariant& Value) {
    return std::holds_alternative<TDBNull>(Value) || std::holds_alternative<std::monostate>(Value);
}

// An integer and a float of the same number are the same value: drivers read one column's
// values with either storage.
bool SameValue(const TDBVariant& A, const TDBVariant& B) {
    if (IsNullValue(A) || IsNullValue(B)) return IsNullValue(A) && IsNullValue(B);
    const auto number = [](const TDBVariant& V, double& Out) {
        if (const auto* i = std::get_if<int64_t>(&V)) Out = static_cast<double>(*i);
        else if (const auto* d = std::get_if<double>(&V)) Out = *d;
        else return false;
        return true;
    };
    double a = 0, b = 0;
    if (A.index() != B.index() && number(A, a) && number(B, b)) return a == b;
    return A == B;
}

std::string ValueText(TSQLCursor& Cursor, int Col, const TDBVariant& Value) {
    if (IsNullValue(Value)) return std::string();
    if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&Value))
        return "(binary, " + IntToStr(static_cast<int64_t>(bytes->size())) + " bytes)";
    return Cursor.GetText(Col);
}

// Binds values of any kind to a command; the byte streams live as long as the binder.
class TValueArgs {
public:
    void Add(const TDBVariant& Value) {
        if (IsNullValue(Value)) {
            FArgs.emplace_back(nullptr);
        } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&Value)) {
            FStreams.push_back(std::make_unique<datacursors::TBytesStream>());
            if (!bytes->empty()) FStreams.back()->Write(bytes->data(), static_cast<int64_t>(bytes->size()));
            FArgs.emplace_back(FStreams.back().get());
        } else {
            FArgs.emplace_back(Value);
        }
    }
    void Add(const std::string& Text) { FArgs.emplace_back(Text); }
    const TConstArgs& Args() const { return FArgs; }

private:
    std::vector<std::unique_ptr<datacursors::TBytesStream>> FStreams;
    TConstArgs FArgs;
};

}  // namespace

void SetRecordConflictsAsker(TRecordConflictsAsker Asker) {
    NoteInstalled(__func__);
    AskerSlot() = std::move(Asker);
}

bool AskRecordConflicts(TRecordConflicts& Conflicts) {
    const TRecordConflictsAsker& asker = AskerSlot();
    return asker && asker(Conflicts);
}

bool TMapTable::CanChangeKeyRecords() {
    return !FIsSQLQuery && !FIsGroup && !FIsPluginModule && !ReadOnly && !Trim(TableName).empty() &&
           !IndexFieldNames.empty() && QueryConnection();
}

namespace {

// " WHERE <key>=?", and the table's filter when it has one.
std::string KeyCondition(TMapTable& Table) {
    std::string sql = " WHERE " + Table.QuoteIdent(Table.IndexFieldNames) + "=?";
    if (!Table.Filter.empty()) {
        CheckCondition(Table.Filter);
        sql += " AND (" + Table.Filter + ")";
    }
    return sql;
}

TKeyRows ReadKeyRows(TMapTable& Table, TSQLConnection& Connection, const std::string& Key) {
    TKeyRows rows;
    std::unique_ptr<TSQLCursor> cursor =
        Connection.GetCursor("SELECT * FROM " + Table.SourceIdent() + KeyCondition(Table), {Key});
    for (int i = 0; i < cursor->ColumnCount(); ++i) rows.Columns.push_back(cursor->Columns().GetItem(i)->Name);
    while (cursor->Fetch()) {
        TKeyRow& row = rows.Rows.emplace_back();
        for (int i = 0; i < cursor->ColumnCount(); ++i) {
            row.Values.push_back(cursor->GetVariant(i));
            row.Texts.push_back(ValueText(*cursor, i, row.Values.back()));
        }
    }
    return rows;
}

int64_t CountKeyRows(TMapTable& Table, TSQLConnection& Connection, const std::string& Key) {
    int64_t count = 0;
    Connection.SelectInt64("SELECT Count(*) FROM " + Table.SourceIdent() + KeyCondition(Table), count,
                           {Key});
    return count;
}

// The column that tells a row from every other by itself: a primary key of one column that
// is not the key column. A copy takes a new value of it from the database, and it is no value
// a merge compares.
std::string RowIdColumn(TMapTable& Table, TSQLConnection& Connection) {
    TSQLTable* table = Connection.FindTable(Table.TableName);
    if (!table) return std::string();
    std::string found;
    int count = 0;
    for (int i = 0; i < table->Columns->Count(); ++i)
        if (table->Columns->GetItem(i)->PrimaryKey) {
            ++count;
            found = table->Columns->GetItem(i)->Name;
        }
    if (count != 1 || SameText(found, Table.IndexFieldNames)) return std::string();
    return found;
}

void RefuseUsedKey(TMapTable& Table, TSQLConnection& Connection, const std::string& Key) {
    if (CountKeyRows(Table, Connection, Key) > 0)
        throw Exception("Key " + Key + " already has rows in table " + Table.GetName() + ".");
}

}  // namespace

int TMapTable::DuplicateRecords(const std::string& Key, const std::string& NewKey) {
    if (!CanChangeKeyRecords()) return 0;
    if (Key.empty() || NewKey.empty()) throw Exception("A key and a new key are needed to duplicate rows.");
    if (Key == NewKey) throw Exception("The new key must differ from the key " + Key + ".");
    TSQLConnection& connection = *QueryConnection();
    RefuseUsedKey(*this, connection, NewKey);
    const TKeyRows rows = ReadKeyRows(*this, connection, Key);
    if (rows.Rows.empty()) return 0;
    const std::string rowId = RowIdColumn(*this, connection);
    std::string columns, values;
    for (const std::string& column : rows.Columns) {
        if (!rowId.empty() && SameText(column, rowId)) continue;
        const std::string quoted = QuoteIdent(column);
        columns += (columns.empty() ? "" : ", ") + quoted;
        values += (values.empty() ? "" : ", ") + (SameText(column, IndexFieldNames) ? std::string("?") : quoted);
    }
    const std::string sql = "INSERT INTO " + SourceIdent() + " (" + columns + ") SELECT " + values + " FROM " +
                            SourceIdent() + KeyCondition(*this);
    connection.Start();
    TScopeGuard rollback([&connection] { connection.Rollback(); });
    const int copied = connection.Execute(sql, {NewKey, Key});
    connection.Commit();
    rollback.Dismiss();
    return copied;
}

bool TMapTable::MergeRecords(const std::string& Key1, const std::string& Key2, const std::string& NewKey) {
    if (!CanChangeKeyRecords()) return false;
    if (Key1.empty() || Key2.empty() || NewKey.empty()) throw Exception("Two keys and a new key are needed to merge rows.");
    if (Key1 == Key2) throw Exception("Two different keys are needed to merge rows.");
    TSQLConnection& connection = *QueryConnection();
    if (NewKey != Key1 && NewKey != Key2) RefuseUsedKey(*this, connection, NewKey);
    const TKeyRows rows1 = ReadKeyRows(*this, connection, Key1);
    const TKeyRows rows2 = ReadKeyRows(*this, connection, Key2);
    if (rows1.Rows.empty() && rows2.Rows.empty()) return false;
    const std::string table = SourceIdent(), key = QuoteIdent(IndexFieldNames);
    const bool oneRowPerKey = FLinkType == TLinkType::ltOneToOne || FLinkType == TLinkType::ltManyToOne;
    if (!oneRowPerKey || rows1.Rows.size() != 1 || rows2.Rows.size() != 1) {
        std::string filter;
        if (!Filter.empty()) {
            CheckCondition(Filter);
            filter = " AND (" + Filter + ")";
        }
        connection.Start();
        TScopeGuard rollback([&connection] { connection.Rollback(); });
        connection.Execute("UPDATE " + table + " SET " + key + "=? WHERE (" + key + "=? OR " + key + "=?)" + filter,
                           {NewKey, Key1, Key2});
        connection.Commit();
        rollback.Dismiss();
        return true;
    }

    // The row that stays is the one already under the new key, else the first key's.
    const bool keepSecond = NewKey == Key2;
    const TKeyRow& first = rows1.Rows[0];
    const TKeyRow& second = rows2.Rows[0];
    const TKeyRow& kept = keepSecond ? second : first;
    const std::string rowId = RowIdColumn(*this, connection);
    TRecordConflicts question{GetName(), IndexFieldNames, Key1, Key2, NewKey, {}};
    std::vector<size_t> conflictColumns;
    std::vector<std::pair<size_t, const TDBVariant*>> changes;
    for (size_t i = 0; i < rows1.Columns.size(); ++i) {
        const std::string& column = rows1.Columns[i];
        if (SameText(column, IndexFieldNames) || (!rowId.empty() && SameText(column, rowId))) continue;
        const TDBVariant &v1 = first.Values[i], &v2 = second.Values[i];
        if (SameValue(v1, v2)) continue;
        if (IsNullValue(v1) || IsNullValue(v2)) {
            // A value known on one side only is no conflict: the merged row knows it.
            const TDBVariant& known = IsNullValue(v1) ? v2 : v1;
            if (IsNullValue(kept.Values[i])) changes.emplace_back(i, &known);
            continue;
        }
        question.Fields.push_back({column, first.Texts[i], second.Texts[i], keepSecond ? 1 : 0});
        conflictColumns.push_back(i);
    }
    if (!question.Fields.empty()) {
        if (!AskRecordConflicts(question)) return false;
        for (size_t c = 0; c < conflictColumns.size(); ++c) {
            const size_t i = conflictColumns[c];
            const TDBVariant& chosen = question.Fields[c].Choice == 1 ? second.Values[i] : first.Values[i];
            if (!SameValue(chosen, kept.Values[i])) changes.emplace_back(i, &chosen);
        }
    }

    const std::string& keptKey = keepSecond ? Key2 : Key1;
    const std::string& otherKey = keepSecond ? Key1 : Key2;
    std::string sets;
    TValueArgs args;
    for (const auto& [i, value] : changes) {
        sets += (sets.empty() ? "" : ", ") + QuoteIdent(rows1.Columns[i]) + "=?";
        args.Add(*value);
    }
    if (NewKey != keptKey) {
        sets += (sets.empty() ? "" : ", ") + key + "=?";
        args.Add(NewKey);
    }
    args.Add(keptKey);
    connection.Start();
    TScopeGuard rollback([&connection] { connection.Rollback(); });
    connection.Execute("DELETE FROM " + table + KeyCondition(*this), {otherKey});
    // One statement for the values and the key: the filter sees the row as it was read.
    if (!sets.empty()) connection.Execute("UPDATE " + table + " SET " + sets + KeyCondition(*this), args.Args());
    connection.Commit();
    rollback.Dismiss();
    return true;
}

}  // namespace tarvik
