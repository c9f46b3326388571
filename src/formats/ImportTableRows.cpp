/*
 * Turns the field list of a project table into a database table and one parameterised INSERT,
 * which is then run again for every row. The constructor fixes the column order, and Insert walks
 * the same field list, so the fields must not change in number or order between the two. The
 * column type picks the binding, and text that does not read as that type is kept as text instead
 * of being refused.
 */
#include "formats/ImportTableRows.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "formats/ExchangeText.h"
#include "platform/rtl/SysUtils.h"

#include <cctype>

namespace tarvik {

TImportTableRows::TImportTableRows(TMapTable& Table) : FTable(Table) {
    FConnection = Table.Connection();
    if (!FConnection) throw Exception("The database of table " + Table.TableName + " cannot be reached");
    TMapTableFields* fields = Table.Fields();
    TSQLTable* table = FConnection->Tables().CreateNew(Table.TableName);
    std::string columns, marks;
    // Names and marks grow in the same pass, so parameter i belongs to field i; three fields give
    // "?, ?, ?".
    for (int i = 0; i < fields->Count(); ++i) {
        const TMapTableField* f = fields->GetItem(i);
        table->AddColumn(f->FieldName(), FConnection->GetDataTypeString(f->ColumnType(), f->Size()));
        columns += (i ? ", " : "") + FConnection->QuoteIdent(f->FieldName(), true);
        marks += i ? ", ?" : "?";
    }
    table->DoCreate();
    FInsert = FConnection->GetCommand("INSERT INTO " + FConnection->QuoteIdent(Table.TableName, true) + " (" +
                                      columns + ") VALUES (" + marks + ")");
}

TImportTableRows::~TImportTableRows() = default;

void TImportTableRows::Insert(const std::vector<std::optional<std::string>>& Values) {
    TMapTableFields* fields = FTable.Fields();
    for (int i = 0; i < fields->Count(); ++i) {
        // A row shorter than the field list is filled up with nulls; surplus values are ignored.
        const std::optional<std::string>& v = size_t(i) < Values.size() ? Values[size_t(i)] : std::nullopt;
        if (!v) {
            FInsert->SetNull(i);
            continue;
        }
        switch (fields->GetItem(i)->ColumnType()) {
        case TColumnType::ctBoolean: {
            // logical values arrive as T/F (or Y/N)
            const std::string_view t = ExchangeTrim(*v);
            // Only the first letter counts, in either case: "true" gives 1, "no" gives 0.
            const char c = t.empty() ? ' ' : char(std::toupper(static_cast<unsigned char>(t[0])));
            if (c == 'T' || c == 'Y' || c == 'F' || c == 'N') {
                FInsert->SetInt64(i, c == 'T' || c == 'Y' ? 1 : 0);
                continue;
            }
            // Anything else, such as "1" or "0", is tried as an integer.
            [[fallthrough]];
        }
        case TColumnType::ctInteger:
            if (const auto n = ExchangeInteger(*v)) {
                FInsert->SetInt64(i, *n);
                continue;
            }
            break;
        case TColumnType::ctFloat:
            if (const auto n = ExchangeNumber(*v)) {
                FInsert->SetFloat(i, *n);
                continue;
            }
            break;
        default: break;
        }
        // Reached by text columns and by values that failed to convert: blanks become null, while
        // "12a" in an integer column is bound untrimmed as text.
        if (ExchangeTrim(*v).empty()) FInsert->SetNull(i);
        else FInsert->SetText(i, *v);
    }
    // Every parameter was bound anew above, so nothing carries over from the previous row.
    FInsert->Execute();
}

}  // namespace tarvik
