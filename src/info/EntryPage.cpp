#include "info/EntryPage.h"

#include "core/MapConst.h"
#include "data/SQLiteCursor.h"
#include "info/EntryFields.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLResult.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

TEntryPage::TEntryPage() = default;
TEntryPage::~TEntryPage() = default;

TTarvikSQLResult& TEntryPage::Rows(const std::string& Table) {
    for (auto& [name, rows] : FRows)
        if (name == Table) return *rows;
    FRows.emplace_back(Table, FConnection->GetResultset(Table, FFeatureId, 0, 0, 0));
    return *FRows.back().second;
}

void TEntryPage::Load(TTarvikSQLite& Connection, TTarvikClass* FeatureClass, int32_t Profile, int64_t FeatureId,
                      TProject* Project) {
    FConnection = &Connection;
    FProject = Project;
    FFeatureId = FeatureId;
    FFields.clear();
    FRows.clear();
    if (!FeatureClass) return;
    // Inherited items come first.
    std::vector<TTarvikClass*> levels;
    for (TTarvikClass* c = FeatureClass; c; c = dynamic_cast<TTarvikClass*>(c->ParentClass)) levels.insert(levels.begin(), c);
    for (TTarvikClass* level : levels) {
        TAttributeCollection* items = level->GetDataEntry(Profile);
        for (int i = 0; items && i < items->Count(); ++i) {
            TAttribute* item = items->GetItem(i);
            TEntryField field;
            field.Attribute = item;
            if (item->EntryType() == TAttributeType::atField && item->ColumnId() > 0) {
                auto* column = dynamic_cast<TSQLiteColumn*>(Connection.FindColumnById(item->ColumnId()));
                if (!column || !column->SQLTable) continue;
                field.Column = column;
                field.Table = column->SQLTable->TableName;
                TTarvikSQLResult& rows = Rows(field.Table);
                const int col = rows.GetColumnIndex(column->Name);
                if (col < 0 || rows.CurRow < 0 || rows.CurRow >= rows.RowCount) {
                    field.NewValue = item->RememberLast() && !item->LastValue.empty() ? item->LastValue : item->DefaultValue();
                } else {
                    field.OldValue = rows.GetText(rows.CurRow, col);
                    field.NewValue = field.OldValue;
                    CurrentFieldValues()[column->Name] = field.OldValue;
                }
            }
            FFields.push_back(std::move(field));
        }
    }
}

void TEntryPage::Clear() {
    FFeatureId = 0;
    FFields.clear();
    FRows.clear();
}

bool TEntryPage::PageChanged() const {
    for (const auto& f : FFields)
        if (f.Changed()) return true;
    return false;
}

std::vector<std::string> TEntryPage::MissingRequired() const {
    std::vector<std::string> missing;
    for (const auto& f : FFields)
        if (f.Column && f.Attribute->Required() && Trim(f.NewValue).empty()) missing.push_back(f.Attribute->Heading());
    return missing;
}

void TEntryPage::Cancel() {
    for (auto& f : FFields)
        if (f.Column) f.NewValue = f.OldValue;
}

void TEntryPage::Save() {
    if (!FConnection || !PageChanged()) return;
    if (FProject && !FProject->CapabilitySupported(TCapability::capInputTab))
        throw Exception("You are not allowed to change attributes.");
    if (const auto missing = MissingRequired(); !missing.empty()) throw Exception(RequiredFieldsMessage(missing));
    const char separator = FormatSettings().DecimalSeparator;
    FConnection->Start();
    try {
        for (auto& f : FFields) {
            if (!f.Changed()) continue;
            TTarvikSQLResult& rows = Rows(f.Table);
            if (rows.RowCount == 0 || rows.CurRow < 0 || rows.CurRow >= rows.RowCount) {
                rows.InsertRow();
                if (const int fid = rows.GetColumnIndex("FeatureId"); fid >= 0) rows.SetInt64(fid, FFeatureId);
            }
            const int col = rows.GetColumnIndex(f.Column->Name);
            if (col < 0) throw Exception("The column " + f.Column->Name + " is missing from " + f.Table + ".");
            if (f.NewValue.empty()) {
                rows.SetNull(col);
            } else if (f.Column->ColumnType == ctBLOB) {
                rows.SetBytes(col, f.NewValue.data(), static_cast<int32_t>(f.NewValue.size()), true, true);
            } else if (f.Column->ColumnAffinity == caInteger) {
                rows.SetInt64(col, StrToInt64(f.NewValue));
            } else if (f.Column->ColumnAffinity == caReal || f.Column->ColumnAffinity == caNumeric) {
                double v = 0;
                if (!ParseEntryNumber(f.NewValue, separator, v))
                    throw EConvertError("'" + f.NewValue + "' is not a valid floating point value");
                rows.SetFloat(col, v);
            } else {
                rows.SetText(col, f.NewValue);
            }
        }
        for (auto& [name, rows] : FRows) rows->PostChanges();
        FConnection->Commit();
    } catch (...) {
        FConnection->Rollback();
        // The rows return to what is stored; the typed values stay in the fields.
        for (auto& [name, rows] : FRows) rows->CancelChanges();
        throw;
    }
    for (auto& f : FFields) {
        if (!f.Changed()) continue;
        if (f.Attribute->RememberLast()) f.Attribute->LastValue = f.NewValue;
        f.OldValue = f.NewValue;
        CurrentFieldValues()[f.Column->Name] = f.NewValue;
    }
}

}  // namespace tarvik
