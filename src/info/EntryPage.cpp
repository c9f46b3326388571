/*
 * Holds the fields of one data-entry page, reads their values from the database and writes changed
 * ones back. Load, LoadChild or LoadPhotos comes first: it clears the page, sets the ids and
 * builds the fields, whose values come from the result set kept for their table in FRows. On child
 * and photo pages FRecords points at the set of records being paged through. On component and
 * action pages an id of -1 marks a record not yet stored. Save posts the edits in one transaction;
 * moving, adding or deleting records ends in ReloadValues, which overwrites typed values.
 */
#include "info/EntryPage.h"

#include "core/MapConst.h"
#include "data/SQLTables.h"
#include "data/SQLiteCursor.h"
#include "info/EntryFields.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/DataEntry.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLResult.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>

namespace tarvik {

namespace {

// The row of the records whose id (first column) is Id, made current; false when none is.
bool EntryPageLocate(TTarvikSQLResult& Rows, int64_t Id) {
    const int64_t before = Rows.CurRow;
    for (int64_t r = 0; r < Rows.RowCount; ++r)
        if (!Rows.IsNull(r, 0) && Rows.GetInt64(r, 0) == Id) {
            Rows.CurRow = r;
            return true;
        }
    Rows.CurRow = before;
    return false;
}

bool EntryPageHasCurrentRow(const TTarvikSQLResult& Rows) { return Rows.CurRow >= 0 && Rows.CurRow < Rows.RowCount; }

bool EntryPageRowInserted(const TTarvikSQLResult& Rows) {
    return EntryPageHasCurrentRow(Rows) && Rows.CurRow >= Rows.ExistRowCount;
}

// A set without the column is left alone, so callers can fill key columns without knowing which of
// them the table has.
void EntryPageSetInt(TTarvikSQLResult& Rows, const char* Column, int64_t Value) {
    if (const int col = Rows.FindColumnIndex(Column); col >= 0) Rows.SetInt64(col, Value);
}

}  // namespace

bool TEntryField::IsLink() const {
    return Attribute && (Attribute->EntryType() == TAttributeType::atComponent ||
                         Attribute->EntryType() == TAttributeType::atCollection);
}

bool TEntryField::IsCollection() const { return Attribute && Attribute->EntryType() == TAttributeType::atCollection; }

TEntryPage::TEntryPage() = default;
TEntryPage::~TEntryPage() = default;

// Fields of the same table share one set and its current row, so their edits land in one row. The
// set is fetched on first use with the ids as they stand then, so the ids must be set before a
// field is read. LoadChild and LoadPhotos put their records' set in FRows themselves, and fields
// of that table find it here by name.
TTarvikSQLResult& TEntryPage::Rows(const std::string& Table) {
    for (auto& [name, rows] : FRows)
        if (name == Table) return *rows;
    FRows.emplace_back(Table, FConnection->GetResultset(Table, FFeatureId, FComponentId, FActionId,
                                                        FComponentClass ? FComponentClass->ClassId : 0));
    return *FRows.back().second;
}

void TEntryPage::ReadValue(TEntryField& Field, bool Publish) {
    if (!Field.Column) return;
    TTarvikSQLResult& rows = Rows(Field.Table);
    const TAttribute* item = Field.Attribute;
    const int col = rows.FindColumnIndex(Field.Column->Name);
    if (col < 0 || !EntryPageHasCurrentRow(rows)) {
        // Without a row the remembered or default value is offered as NewValue while OldValue
        // stays empty. A default of "5" thus differs from the old value just as typed text does,
        // and nothing is published to CurrentFieldValues.
        Field.OldValue.clear();
        Field.NewValue = item->RememberLast() && !item->LastValue.empty() ? item->LastValue : item->DefaultValue();
        return;
    }
    Field.OldValue = rows.IsNull(rows.CurRow, col) ? std::string() : rows.GetText(rows.CurRow, col);
    Field.NewValue = Field.OldValue;
    if (Publish) CurrentFieldValues()[Field.Column->Name] = Field.OldValue;
}

void TEntryPage::BuildFields(TTarvikClass* Class, int32_t Profile) {
    // Inherited items come first.
    std::vector<TTarvikClass*> levels;
    // Inserting at the front leaves the topmost class first although the loop climbs from Class
    // upwards. A parent that is not a TTarvikClass ends the climb.
    for (TTarvikClass* c = Class; c; c = dynamic_cast<TTarvikClass*>(c->ParentClass)) levels.insert(levels.begin(), c);
    for (TTarvikClass* level : levels) {
        TAttributeCollection* items = level->GetDataEntry(Profile);
        for (int i = 0; items && i < items->Count(); ++i) {
            TAttribute* item = items->GetItem(i);
            TEntryField field;
            field.Attribute = item;
            // Only field items with a column id get a Column; other items are still added, so the
            // page keeps its links in their place. A field whose column is not found is left out
            // altogether.
            if (item->EntryType() == TAttributeType::atField && item->ColumnId() > 0) {
                auto* column = dynamic_cast<TSQLiteColumn*>(FConnection->FindColumnById(item->ColumnId()));
                if (!column || !column->SQLTable) continue;
                field.Column = column;
                field.Table = column->SQLTable->TableName;
                ReadValue(field, true);
            }
            FFields.push_back(std::move(field));
        }
    }
}

void TEntryPage::BuildColumnFields(TTarvikClass* Class) {
    std::vector<TFeatureClass*> levels;
    // The loop stops at a class without a ParentClass, so the topmost class adds no fields, and
    // levels that are not a TFeatureClass are skipped.
    for (TTarvikClass* c = Class; c && c->ParentClass; c = dynamic_cast<TTarvikClass*>(c->ParentClass))
        if (auto* feature = dynamic_cast<TFeatureClass*>(c)) levels.insert(levels.begin(), feature);
    for (TFeatureClass* level : levels) {
        TAttributeCollection* items = level->GetDataEntry(0);
        for (int i = 0; items && i < items->Count(); ++i) {
            TAttribute* item = items->GetItem(i);
            auto* column = dynamic_cast<TSQLiteColumn*>(FConnection->FindColumnById(item->ColumnId()));
            // The key ties the row to its feature; it is not for typing over.
            if (!column || !column->SQLTable || SameText(column->Name, "FeatureId")) continue;
            TEntryField field;
            field.Attribute = item;
            field.Column = column;
            field.Table = column->SQLTable->TableName;
            ReadValue(field, true);
            FFields.push_back(std::move(field));
        }
    }
}

void TEntryPage::Load(TTarvikSQLite& Connection, TTarvikClass* FeatureClass, int32_t Profile, int64_t FeatureId,
                      TProject* Project) {
    Clear();
    FConnection = &Connection;
    FProject = Project;
    // The id has to be in place before BuildFields, because reading a value opens its set with it.
    // FComponentId and FActionId stay 0 after Clear, which here means the feature itself. With no
    // class the page stays empty.
    FFeatureId = FeatureId;
    if (!FeatureClass) return;
    BuildFields(FeatureClass, Profile);
    // A class nobody designed a page for is still entered: a new feature's attributes are
    // typed on this page right after its capture.
    if (FFields.empty()) BuildColumnFields(FeatureClass);
    CountRecords();
}

// Parent is kept by pointer and must outlive its use here; it must also be another page, as Clear
// empties this one before Parent is read. at() throws on a FieldIndex out of range.
void TEntryPage::LoadChild(TEntryPage& Parent, int FieldIndex, int32_t Profile) {
    Clear();
    FConnection = Parent.FConnection;
    FProject = Parent.FProject;
    FFeatureId = Parent.FFeatureId;
    FParent = &Parent;
    FParentItem = Parent.FFields.at(static_cast<size_t>(FieldIndex)).Attribute;
    FComponentClass = FParentItem->ComponentClass();
    if (!FComponentClass || !FConnection) return;
    FActionPage = dynamic_cast<TActionClass*>(FComponentClass) != nullptr;
    const int32_t classId = static_cast<int32_t>(FComponentClass->ClassId);
    // An action page lists actions and keeps the parent's component; a component page lists
    // components and has no action. Both take the record's id from column 0, or -1 for an empty
    // set, so that the first Save with changes creates the record. The ids are settled before
    // BuildFields, which fetches the attribute tables with them.
    if (FActionPage) {
        FRows.emplace_back("actions", FConnection->GetResultset("actions", FFeatureId, std::max<int64_t>(Parent.FComponentId, 0),
                                                                std::max<int64_t>(Parent.FActionId, 0), classId));
        FRecords = FRows.back().second.get();
        FComponentId = std::max<int64_t>(Parent.FComponentId, 0);
        FActionId = FRecords->RowCount > 0 ? FRecords->GetInt64(FRecords->CurRow, 0) : -1;
    } else {
        FRows.emplace_back("components", FConnection->GetResultset("components", FFeatureId,
                                                                   std::max<int64_t>(Parent.FComponentId, 0), 0, classId));
        FRecords = FRows.back().second.get();
        FComponentId = FRecords->RowCount > 0 ? FRecords->GetInt64(FRecords->CurRow, 0) : -1;
        FActionId = 0;
    }
    BuildFields(FComponentClass, Profile);
    CountRecords();
}

void TEntryPage::LoadPhotos(TEntryPage& Parent) {
    Clear();
    FConnection = Parent.FConnection;
    FProject = Parent.FProject;
    FFeatureId = Parent.FFeatureId;
    FParent = &Parent;
    // FComponentClass stays null on a photo page, so Save never takes it for a new component or
    // action and StoreNewRecord is not run.
    FPhotoPage = true;
    FComponentId = Parent.FComponentId;
    FActionId = Parent.FActionId;
    if (!FConnection) return;
    FRows.emplace_back("photographs", FConnection->GetResultset("photographs", FFeatureId,
                                                                std::max<int64_t>(FComponentId, 0), 0, 0));
    FRecords = FRows.back().second.get();
    TAttributeCollection* items = FConnection->PhotoDataEntry();
    TSQLTable* table = FConnection->Tables().Find("photographs");
    for (int i = 0; items && table && i < items->Count(); ++i) {
        TAttribute* item = items->GetItem(i);
        // Photograph items name their column by Heading, not by ColumnId, so an item whose heading
        // matches no column of the table is skipped.
        auto* column = dynamic_cast<TSQLiteColumn*>(table->FindColumn(item->Heading()));
        // The key ties the photograph to its links; it is not for typing over.
        if (!column || SameText(column->Name, "PhotoId")) continue;
        TEntryField field;
        field.Attribute = item;
        field.Column = column;
        field.Table = "photographs";
        ReadValue(field, true);
        FFields.push_back(std::move(field));
    }
}

int64_t TEntryPage::CurrentPhotoId() const {
    if (!FPhotoPage || !FRecords || !EntryPageHasCurrentRow(*FRecords) || EntryPageRowInserted(*FRecords)) return 0;
    const int col = FRecords->FindColumnIndex("PhotoId");
    return col < 0 || FRecords->IsNull(FRecords->CurRow, col) ? 0 : FRecords->GetInt64(FRecords->CurRow, col);
}

bool TEntryPage::AtFirstRecord() const { return !FRecords || FRecords->CurRow <= 0; }

bool TEntryPage::AtLastRecord() const { return !FRecords || FRecords->CurRow >= FRecords->RowCount - 1; }

void TEntryPage::Clear() {
    FFeatureId = 0;
    FPhotoPage = false;
    FParent = nullptr;
    FParentItem = nullptr;
    FComponentClass = nullptr;
    FActionPage = false;
    FComponentId = 0;
    FActionId = 0;
    // FRecords points at a set held in FRows and must not outlast FRows.clear(). FConnection and
    // FProject are not reset here; the loading methods set them next.
    FRecords = nullptr;
    FFields.clear();
    FRows.clear();
}

bool TEntryPage::IsCollectionPage() const {
    return FRecords && FParentItem && FParentItem->EntryType() == TAttributeType::atCollection;
}

std::string TEntryPage::NavCaption() const {
    if (!FParent) return "Attributes";
    if (FPhotoPage) {
        const int64_t rows = FRecords ? FRecords->RowCount : 0;
        const int64_t row = FRecords && EntryPageHasCurrentRow(*FRecords) ? FRecords->CurRow + 1 : (rows > 0 ? 1 : 0);
        return "Photographs (" + std::to_string(row) + "/" + std::to_string(rows) + ")";
    }
    std::string caption = FParentItem ? FParentItem->Heading() : std::string();
    if (IsCollectionPage()) {
        // An empty collection reads "(1/1)": the record about to be typed counts as the first, and
        // std::max keeps the total from falling below it.
        const int64_t row = EntryPageHasCurrentRow(*FRecords) ? FRecords->CurRow + 1 : 1;
        caption += " (" + std::to_string(row) + "/" + std::to_string(std::max(FRecords->RowCount, row)) + ")";
    }
    return caption;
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

void TEntryPage::CheckRequired() const {
    if (const auto missing = MissingRequired(); !missing.empty()) throw Exception(RequiredFieldsMessage(missing));
}

void TEntryPage::Cancel() {
    for (auto& f : FFields)
        if (f.Column) f.NewValue = f.OldValue;
}

void TEntryPage::RequireEntryRight() const {
    if (FProject && !FProject->CapabilitySupported(TCapability::capInputTab))
        throw Exception("You are not allowed to change attributes.");
}

// Runs inside Save's transaction and before the fields are written, because new rows in attribute
// tables take their key from the FComponentId or FActionId set here.
void TEntryPage::StoreNewRecord() {
    TTarvikSQLResult& records = *FRecords;
    // NewRecord may have added the row already; a second InsertRow would leave two rows for one
    // record.
    if (!EntryPageRowInserted(records)) records.InsertRow();
    EntryPageSetInt(records, "FeatureId", FFeatureId);
    const int64_t parentComponent = FParent ? std::max<int64_t>(FParent->FComponentId, 0) : 0;
    const int64_t id = FConnection->GetUniqueId();
    if (FActionPage) {
        FActionId = id;
        EntryPageSetInt(records, "ActionId", id);
        EntryPageSetInt(records, "ActionClassId", FComponentClass->ClassId);
        EntryPageSetInt(records, "ParentActionId", FParent ? std::max<int64_t>(FParent->FActionId, 0) : 0);
        EntryPageSetInt(records, "ComponentId", parentComponent);
    } else {
        FComponentId = id;
        EntryPageSetInt(records, "ComponentId", id);
        EntryPageSetInt(records, "ComponentClassId", FComponentClass->ClassId);
        EntryPageSetInt(records, "ParentComponentId", parentComponent);
    }
}

void TEntryPage::Save(TEntrySaveMode Mode) {
    if (!FConnection) return;
    const bool changed = PageChanged();
    // storeRecord lets esmCreate store a new record on which nothing was typed; in other modes
    // such a record stays unstored and Save returns without an error.
    const bool newRecord = FRecords && FComponentClass && (FActionPage ? FActionId : FComponentId) < 0;
    const bool storeRecord = newRecord && (changed || Mode == esmCreate);
    if (!changed && !storeRecord) return;
    RequireEntryRight();
    if (changed) CheckRequired();
    const char separator = FormatSettings().DecimalSeparator;
    // StoreNewRecord overwrites the ids, so the old ones are kept for the rollback. recordKey
    // reads the ids when it is called, so it gives the new id after a commit and the old one after
    // a rollback.
    const int64_t componentBefore = FComponentId, actionBefore = FActionId;
    const int64_t photoBefore = CurrentPhotoId();
    // The record to stand on again once the posted sets are read back.
    auto recordKey = [&] { return FPhotoPage ? photoBefore : FActionPage ? FActionId : FComponentId; };
    FConnection->Start();
    try {
        if (storeRecord) StoreNewRecord();
        for (auto& f : FFields) {
            if (!f.Changed()) continue;
            TTarvikSQLResult& rows = Rows(f.Table);
            // The table has no row for this feature or record yet, so one is added and tied to the
            // feature and, outside the records' set, to the current component or action.
            if (!EntryPageHasCurrentRow(rows)) {
                rows.InsertRow();
                EntryPageSetInt(rows, "FeatureId", FFeatureId);
                if (FRecords && &rows != FRecords) EntryPageSetInt(rows, FActionPage ? "ActionId" : "ComponentId",
                                                                   FActionPage ? FActionId : FComponentId);
            }
            const int col = rows.FindColumnIndex(f.Column->Name);
            if (col < 0) throw Exception("The column " + f.Column->Name + " is missing from " + f.Table + ".");
            // Empty text is stored as NULL whatever the column's type, and it is tested first
            // because ParseEntryNumber would refuse it.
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
        // The record first: its rows in the attribute tables belong to it.
        if (FRecords) FRecords->PostChanges();
        for (auto& [name, rows] : FRows)
            if (rows.get() != FRecords) rows->PostChanges();
        FConnection->Commit();
    } catch (...) {
        FConnection->Rollback();
        // What is stored is read again (a set posted before the failure holds rows the
        // rollback took back); the typed values stay in the fields and a new record stays new.
        FComponentId = componentBefore;
        FActionId = actionBefore;
        for (auto& [name, rows] : FRows) {
            try {
                rows->CancelChanges();
                // The records' set lists the children of the parent and is reloaded with the
                // parent's ids; the other sets belong to the current record and take this page's
                // ids.
                rows->Reload(FFeatureId, rows.get() == FRecords && FParent ? std::max<int64_t>(FParent->FComponentId, 0) : FComponentId,
                             rows.get() == FRecords && FParent ? std::max<int64_t>(FParent->FActionId, 0) : FActionId,
                             FComponentClass ? static_cast<int32_t>(FComponentClass->ClassId) : 0);
            } catch (const Exception&) {
                // The first error is the one to report.
            }
        }
        if (FRecords) {
            // A new record gets an empty row back, so that the next Save finds it inserted and
            // fills it instead of adding another.
            if (newRecord) FRecords->InsertRow();
            else EntryPageLocate(*FRecords, recordKey());
        }
        throw;
    }
    if (FRecords) EntryPageLocate(*FRecords, recordKey());
    for (auto& f : FFields) {
        if (!f.Changed()) continue;
        // Reached only after the commit, so a failed save changes neither the remembered value nor
        // CurrentFieldValues.
        if (f.Attribute->RememberLast()) f.Attribute->LastValue = f.NewValue;
        f.OldValue = f.NewValue;
        CurrentFieldValues()[f.Column->Name] = f.NewValue;
    }
}

// Takes the id from the records' set once its current row has moved. An inserted or absent row
// gives -1, and on a component page the action goes back to 0.
void TEntryPage::ShowCurrentRecord() {
    if (!FRecords) return;
    TTarvikSQLResult& records = *FRecords;
    int64_t id = -1;
    if (EntryPageHasCurrentRow(records) && !EntryPageRowInserted(records)) {
        const int col = records.FindColumnIndex(FActionPage ? "ActionId" : "ComponentId");
        if (col >= 0 && !records.IsNull(records.CurRow, col)) id = records.GetInt64(records.CurRow, col);
    }
    if (FActionPage) FActionId = id;
    else {
        FComponentId = id;
        FActionId = 0;
    }
    ReloadValues();
}

void TEntryPage::MoveToRecord(int64_t Row) {
    if (!FRecords) return;
    // The inner max keeps the upper bound at 0 for an empty set, since std::clamp needs its bounds
    // in order. Asking for row 9 of 3 gives index 2.
    FRecords->CurRow = std::clamp<int64_t>(Row, 0, std::max<int64_t>(FRecords->RowCount - 1, 0));
    ShowCurrentRecord();
}

void TEntryPage::NewRecord() {
    if (!FRecords) return;
    // A set that already has an unsaved row gets no second one; the page goes to its last row
    // instead.
    if (FRecords->Inserted()) FRecords->CurRow = FRecords->RowCount - 1;
    else FRecords->InsertRow();
    if (FActionPage) FActionId = -1;
    else FComponentId = -1;
    ReloadValues();
}

void TEntryPage::CancelRecords() {
    if (!FRecords) return;
    FRecords->CancelChanges();
    Cancel();
}

void TEntryPage::DeleteRecord() {
    if (!FRecords) return;
    RequireEntryRight();
    TTarvikSQLResult& records = *FRecords;
    const int64_t row = records.CurRow;
    // An inserted row was never stored, so it is dropped without a transaction.
    if (EntryPageRowInserted(records)) {
        records.DeleteRow();
    } else if (EntryPageHasCurrentRow(records)) {
        records.DeleteRow();
        FConnection->Start();
        try {
            records.PostChanges();
            FConnection->Commit();
        } catch (...) {
            FConnection->Rollback();
            records.CancelChanges();
            records.CurRow = row;
            throw;
        }
    }
    if (records.RowCount > 0) {
        // Stays at the same index, or goes to the new last row if the last was deleted: row 2 with
        // two rows left gives min(2, 1) = 1.
        MoveToRecord(std::min(row, records.RowCount - 1));
    } else {
        FComponentId = -1;
        if (FActionPage) FActionId = -1;
        ReloadValues();
    }
}

// The records' set is not reloaded: it decides the ids used here and may hold a row NewRecord has
// just added. The other sets must be reloaded before the fields read them.
void TEntryPage::ReloadValues() {
    const int32_t classId = FComponentClass ? static_cast<int32_t>(FComponentClass->ClassId) : 0;
    for (auto& [name, rows] : FRows)
        if (rows.get() != FRecords) rows->Reload(FFeatureId, FComponentId, FActionId, classId);
    for (auto& f : FFields) ReadValue(f, true);
    CountRecords();
}

// For actions the nearest parent decides: an action if there is one, then a component, then the
// feature itself. On a component page with an unsaved record FComponentId is -1, which fits no
// branch, and the count stays 0. Field must have an Attribute, which CountRecords ensures by
// passing links only.
int64_t TEntryPage::CountChildRecords(const TEntryField& Field) const {
    TTarvikClass* cls = Field.Attribute->ComponentClass();
    if (!cls || !FConnection) return 0;
    const int64_t classId = cls->ClassId;
    int64_t count = 0;
    if (dynamic_cast<TActionClass*>(cls)) {
        if (FActionId > 0)
            FConnection->SelectInt64("SELECT Count(*) FROM \"actions\" WHERE ParentActionId=? AND ActionClassId=?", count,
                                     {FActionId, classId});
        else if (FComponentId > 0)
            FConnection->SelectInt64("SELECT Count(*) FROM \"actions\" WHERE ComponentId=? AND ActionClassId=?", count,
                                     {FComponentId, classId});
        else if (FComponentId == 0 && FActionId == 0)
            FConnection->SelectInt64("SELECT Count(*) FROM \"actions\" WHERE (ComponentId=0 OR ComponentId IS NULL) "
                                     "AND FeatureId=? AND ActionClassId=?",
                                     count, {FFeatureId, classId});
    } else if (FComponentId > 0) {
        FConnection->SelectInt64("SELECT Count(*) FROM \"components\" WHERE ParentComponentId=? AND ComponentClassId=?",
                                 count, {FComponentId, classId});
    } else if (FComponentId == 0) {
        // NULL counts as no parent, as the page's own records read it.
        FConnection->SelectInt64("SELECT Count(*) FROM \"components\" WHERE (ParentComponentId=0 OR ParentComponentId "
                                 "IS NULL) AND FeatureId=? AND ComponentClassId=?",
                                 count, {FFeatureId, classId});
    }
    return count;
}

void TEntryPage::CountRecords() {
    for (auto& f : FFields)
        if (f.IsLink()) f.RecordCount = CountChildRecords(f);
}

}  // namespace tarvik
