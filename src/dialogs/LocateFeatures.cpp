/*
 * Builds and runs the SQL for finding features by up to RowCount criteria of field, operator and
 * value. SetFeatureClass comes first: it picks the connection, gathers the field names and reloads
 * the class's last search into Rows. From then on a field name is resolved to the first search
 * table that has it, its column type decides how the value is written, and the criteria are joined
 * with AND. With a class the statement comes from that class's attribute query; without one it
 * reads the features table alone. Bad values raise ELocateValueError while the text is being
 * built.
 */
#include "dialogs/LocateFeatures.h"

#include "core/MapObjects.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/GeoFeature.h"
#include "platform/rtl/Classes.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectObject.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tarvik {

// Also the list of permitted operators: an operator is put into the SQL unquoted, so
// LocateIsOperator checks it against these first.
const std::array<const char*, 6> LocateOperators = {"=", ">", "<", ">=", "<=", "<>"};

namespace {

// Digits with an optional sign, fraction and exponent, "." as the separator whatever the
// locale: nothing else may stand unquoted in a statement.
bool LocateIsNumber(const std::string& Text) {
    size_t i = 0;
    const size_t n = Text.size();
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i, ++digits;
    if (i < n && Text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(Text[i]))) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // The whole text must be used up: "-1.5e3" passes, "12 m" stops at the blank and fails.
    return i == n;
}

// Accepts a whole number that fits in 64 bits; a larger one makes from_chars report an error and
// is refused. from_chars does not take a leading "+", so it is stepped over first.
bool LocateIsInteger(const std::string& Text) {
    int64_t value = 0;
    const char* first = Text.data();
    if (!Text.empty() && Text[0] == '+') ++first;
    const auto [end, error] = std::from_chars(first, Text.data() + Text.size(), value);
    return error == std::errc() && end == Text.data() + Text.size() && first != end;
}

// Answers ctUnknown when the connection, table or column is missing, which lets LocateValueLiteral
// decide by the look of the value.
TColumnType LocateColumnType(TSQLConnection* Connection, const std::string& Table, const std::string& Field) {
    if (!Connection || Table.empty()) return ctUnknown;
    TSQLTable* table = Connection->Tables().Find(Table);
    TSQLColumn* column = table ? table->FindColumn(Field) : nullptr;
    return column ? column->ColumnType : ctUnknown;
}

bool LocateIsOperator(const std::string& Op) {
    return std::any_of(LocateOperators.begin(), LocateOperators.end(), [&](const char* o) { return Op == o; });
}

}  // namespace

// Turns a typed value into SQL text according to the column type. Numbers stand unquoted and so
// must pass LocateIsNumber; text is quoted with its blanks kept. For an integer field " 12 " gives
// 12, while "abc" throws.
std::string LocateValueLiteral(const TSQLConnection& Connection, TColumnType Type, const std::string& FieldName,
                               const std::string& Value) {
    switch (Type) {
    case ctInteger:
    case ctFloat:
    case ctBoolean: {
        const std::string number = Trim(Value);
        if (!LocateIsNumber(number))
            throw ELocateValueError("\"" + Value + "\" is not a number: the field \"" + FieldName +
                                    "\" holds numbers");
        return number;
    }
    case ctDateTime:
        return Connection.ToDateSQL(Trim(Value));
    case ctUnknown: {
        // A field no table declares: a number stays a number, anything else is text.
        const std::string number = Trim(Value);
        // Here "12" stays a bare number and "12a" becomes a quoted string, taken from the
        // untrimmed Value.
        return LocateIsNumber(number) ? number : Connection.QuoteString(Value);
    }
    default:
        return Connection.QuoteString(Value);
    }
}

// Where is appended directly after the LIKE condition, so it must be empty or start with " AND ".
std::string FeaturesValueListSQL(const TSQLConnection& Connection, const std::string& Field, const std::string& Typed,
                                 const std::string& Where, int Limit) {
    const std::string q = Connection.QuoteIdent("features", true) + "." + Connection.QuoteIdent(Field, true);
    return "SELECT DISTINCT " + q + " FROM features WHERE " + q + " LIKE " + Connection.QuoteString(Typed + "%") +
           Where + " ORDER BY " + q + " LIMIT " + std::to_string(Limit);
}

// Null without a feature class or when the class has no TarvikClass; callers then fall back to the
// features table alone.
TSQLClass* TLocateFeaturesLogic::SQLClass() const {
    return FFeatureClass ? static_cast<TSQLClass*>(FFeatureClass->TarvikClass()) : nullptr;
}

std::vector<std::string> TLocateFeaturesLogic::SearchTables() const {
    std::vector<std::string> tables{"features"};
    std::vector<std::string> chain;
    // Walks from the class up to its ancestors and inserts at the front, so the topmost ancestor
    // comes first. For a class B with parent A, both with attribute tables, the result is
    // features, A's table, B's table. TableOfField takes the first match, so this order decides
    // which table a shared name belongs to.
    for (TSQLClass* c = SQLClass(); c; c = c->ParentClass)
        if (!c->AttributeTable.empty()) chain.insert(chain.begin(), c->AttributeTable);
    tables.insert(tables.end(), chain.begin(), chain.end());
    return tables;
}

// Resets the fields and criteria for a new class and answers false when there is no database
// connection. The class's own project takes precedence; the Project argument counts only without a
// class.
bool TLocateFeaturesLogic::SetFeatureClass(TGeoFeature* FeatureClass, TProject* Project) {
    FFeatureClass = FeatureClass;
    FProject = FeatureClass ? FeatureClass->Project() : Project;
    TMapDatabase* db = FProject ? FProject->ProjectDB() : nullptr;
    if (db && !db->SQLConnection()) db->Connect();
    FConnection = db ? db->SQLConnection() : nullptr;
    // The list starts with an empty name, which stands for a row with no field chosen.
    FFieldNames.assign(1, std::string());
    for (auto& row : Rows) row = TLocateCriterion();
    if (!FConnection) {
        // Dropping the class makes the criteria methods below return early, since they test
        // FFeatureClass.
        FFeatureClass = nullptr;
        return false;
    }
    for (const std::string& table : SearchTables()) {
        TStringList names;
        FConnection->GetColumnNames(table, names, 0, false, false);
        for (int i = 0; i < names.Count(); ++i) {
            const std::string& name = names[i];
            // Names are compared without regard to case, so a column found in several tables is
            // listed once, spelled as in the first of them.
            if (std::none_of(FFieldNames.begin(), FFieldNames.end(),
                             [&](const std::string& n) { return SameText(n, name); }))
                FFieldNames.push_back(name);
        }
    }
    // Must follow the clearing of Rows above, which would otherwise wipe the restored criteria.
    RestoreCriteria();
    return true;
}

std::string TLocateFeaturesLogic::TableOfField(const std::string& FieldName) const {
    if (!FConnection || FieldName.empty()) return {};
    for (const std::string& table : SearchTables())
        if (FConnection->ColumnExists(table, FieldName)) return table;
    return {};
}

TColumnType TLocateFeaturesLogic::TypeOfField(const std::string& FieldName) const {
    return LocateColumnType(FConnection, TableOfField(FieldName), FieldName);
}

// Empty when no search table has the field; ValueListSQL then leaves that criterion out or gives
// up on the list.
std::string TLocateFeaturesLogic::QualifiedField(const std::string& FieldName) const {
    const std::string table = TableOfField(FieldName);
    if (table.empty() || !FConnection) return {};
    return FConnection->QuoteIdent(table, true) + "." + FConnection->QuoteIdent(FieldName, true);
}

// Lists values of the row's field that start with Typed, narrowed by the rows above it but not by
// those below. The empty string means there is nothing to query.
std::string TLocateFeaturesLogic::ValueListSQL(int Row, const std::string& Typed, int Limit) const {
    if (!FConnection || Row < 0 || Row >= RowCount) return {};
    const std::string q = QualifiedField(Rows[Row].FieldName);
    if (q.empty()) return {};
    std::string where = q + " LIKE " + FConnection->QuoteString(Typed + "%"), above;
    for (int r = 0; r < Row; ++r) {
        const TLocateCriterion& row = Rows[r];
        // Unfinished rows and unknown operators are passed over here, whereas WhereText throws for
        // an unknown operator. A value that does not suit its field's type still throws from
        // LocateValueLiteral.
        if (row.FieldName.empty() || row.FieldValue.empty() || !LocateIsOperator(row.Op)) continue;
        const std::string field = QualifiedField(row.FieldName);
        if (field.empty()) continue;
        above += " AND " + field + row.Op +
                 LocateValueLiteral(*FConnection, TypeOfField(row.FieldName), row.FieldName, row.FieldValue);
    }
    TSQLClass* cls = SQLClass();
    if (!cls) return FeaturesValueListSQL(*FConnection, Rows[Row].FieldName, Typed, above, Limit);
    std::string sql = cls->GetAttributesSQL(q, where + above, true, false, true);
    // The class query names the one field; DISTINCT goes in front of it here so that the field
    // list stays one the query can read its joins from.
    if (sql.rfind("SELECT ", 0) == 0) sql.insert(7, "DISTINCT ");
    return sql + " ORDER BY " + q + " LIMIT " + std::to_string(Limit);
}

// Runs the query and reads the first column, at most Limit values. No statement means an empty
// list, which also covers a missing connection, so FConnection is not tested again.
std::vector<std::string> TLocateFeaturesLogic::FillValueList(int Row, const std::string& Typed, int Limit) const {
    std::vector<std::string> values;
    const std::string sql = ValueListSQL(Row, Typed, Limit);
    if (sql.empty()) return values;
    auto cursor = FConnection->GetCursor(sql);
    while (static_cast<int>(values.size()) < Limit && cursor->Fetch()) values.push_back(cursor->GetText(0));
    return values;
}

// Joins the complete criteria with AND; rows lacking a field or a value are skipped, and with none
// left the result is empty.
std::string TLocateFeaturesLogic::WhereText() const {
    std::string where;
    if (!FConnection) return where;
    for (const TLocateCriterion& row : Rows) {
        if (row.FieldName.empty() || row.FieldValue.empty()) continue;
        if (!LocateIsOperator(row.Op)) throw ELocateValueError("Unknown operator \"" + row.Op + "\"");
        where += where.empty() ? "  " : " AND\n  ";
        // The id is written unquoted, so it must be a whole number: "12.5" passes as a number
        // elsewhere but is refused here. The table prefix keeps the name unambiguous when a joined
        // table has a column of the same name.
        if (SameText(row.FieldName, "FeatureId")) {
            const std::string id = Trim(row.FieldValue);
            if (!LocateIsInteger(id))
                throw ELocateValueError("\"" + row.FieldValue +
                                        "\" is not a whole number: the field \"FeatureId\" holds feature ids");
            where += "features.FeatureId" + row.Op + id;
        } else {
            where += FConnection->QuoteIdent(row.FieldName, true) + row.Op +
                     LocateValueLiteral(*FConnection, TypeOfField(row.FieldName), row.FieldName, row.FieldValue);
        }
    }
    return where;
}

// WhereText runs first, so a bad value throws before a statement is put together. Without a class,
// an empty condition leaves out WHERE and selects all features.
std::string TLocateFeaturesLogic::SearchSQL() const {
    const std::string where = WhereText();
    if (TSQLClass* cls = SQLClass()) return cls->GetAttributesSQL("*", where, true, true, true);
    std::string sql = "SELECT * FROM features";
    if (!where.empty()) sql += "\nWHERE " + where;
    return sql;
}

// Replaces the class's stored search with the current rows. Rows without a field are dropped but
// those without a value are kept, so criteria in rows 1 and 3 come back in rows 1 and 2.
void TLocateFeaturesLogic::RememberCriteria() {
    if (!FFeatureClass) return;
    TProjectObjects* list = FFeatureClass->LastSearch();
    list->BeginUpdate();
    list->Clear();
    for (const TLocateCriterion& row : Rows) {
        if (row.FieldName.empty()) continue;
        auto* item = static_cast<TLastSearchField*>(list->Add());
        item->FieldName = row.FieldName;
        item->Op = row.Op;
        item->FieldValue = row.FieldValue;
    }
    // The criteria ride along with the project; changing them alone is no edit to save.
    list->CancelUpdate(false);
}

void TLocateFeaturesLogic::ForgetCriteria() {
    if (!FFeatureClass) return;
    TProjectObjects* list = FFeatureClass->LastSearch();
    list->BeginUpdate();
    list->Clear();
    list->CancelUpdate(false);
}

// Fills Rows from the top and answers how many were filled. Stored entries beyond RowCount are
// ignored, and entries of another type are skipped without using up a row.
int TLocateFeaturesLogic::RestoreCriteria() {
    if (!FFeatureClass) return 0;
    TProjectObjects* list = FFeatureClass->LastSearch();
    int restored = 0;
    for (int i = 0; i < list->Count() && restored < RowCount; ++i) {
        auto* item = dynamic_cast<TLastSearchField*>(list->GetItem(i));
        if (!item) continue;
        Rows[restored].FieldName = item->FieldName;
        // A stored operator that is not in the list becomes "=", so that WhereText does not throw
        // on a restored row.
        Rows[restored].Op = LocateIsOperator(item->Op) ? item->Op : "=";
        Rows[restored].FieldValue = item->FieldValue;
        ++restored;
    }
    return restored;
}

}  // namespace tarvik
