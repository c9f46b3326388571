// One record level of the data-entry screen without its window: the feature page, or a page of
// components or actions reached through a component or collection item. A page holds the
// data-entry items of its class and profile (the parent classes' items first) with the values of
// its current record, edited as text and saved in one transaction.
//
// What must stay true:
// - nothing typed is lost: a save that fails rolls back, re-reads what is stored, raises with
//   the database's message and keeps every edited value (and a new record stays new), so the
//   user can save again; a failure is never taken for success, however often it repeats;
// - a required field left empty stops the save with "The following fields are required: ";
// - a BLOB column receives the text as UTF-8 bytes;
// - numbers are read with the user's decimal separator or "." (see EntryFields.h);
// - saving needs the right to change attributes on the input page (capInputTab);
// - a component or action page's ids: above 0 a stored record, -1 a record not stored yet, 0 none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TAttribute;
class TProject;
class TSQLiteColumn;
class TTarvikClass;
class TTarvikSQLite;
class TTarvikSQLResult;

// Why a page is saved: before the next or a new record, before the previous one, when it is
// left (and by "Save"), and when a child page or the camera needs its record to exist.
enum TEntrySaveMode { esmNext = 0, esmPrevious = 1, esmLeave = 2, esmCreate = 3 };

struct TEntryField {
    TAttribute* Attribute = nullptr;
    TSQLiteColumn* Column = nullptr;  // nil for items without a column
    std::string Table;
    std::string OldValue;  // as stored
    std::string NewValue;  // as edited
    int64_t RecordCount = 0;  // component and collection items: the child records
    bool Changed() const { return Column && NewValue != OldValue; }
    // A component or collection item, which leads to a child page.
    bool IsLink() const;
    bool IsCollection() const;
};

class TEntryPage {
public:
    TEntryPage();
    ~TEntryPage();
    TEntryPage(const TEntryPage&) = delete;
    TEntryPage& operator=(const TEntryPage&) = delete;

    // Builds the page of the feature: items of the class and profile, values from its rows, a
    // default (or the remembered last value) where it has none yet. A class whose profile lists
    // no items shows the columns of its attribute tables (its key left out), as the profile of
    // every column lists them.
    void Load(TTarvikSQLite& Connection, TTarvikClass* FeatureClass, int32_t Profile, int64_t FeatureId,
              TProject* Project = nullptr);
    // Builds the page reached through the component or collection item Field of Parent: the
    // current component or action of the item's class below the parent's record.
    void LoadChild(TEntryPage& Parent, int FieldIndex, int32_t Profile);
    // Builds the photograph page of Parent's record: the record's photographs one at a time,
    // with the columns of the photographs table but its key.
    void LoadPhotos(TEntryPage& Parent);
    // No feature: no items.
    void Clear();
    std::vector<TEntryField>& Fields() { return FFields; }
    const std::vector<TEntryField>& Fields() const { return FFields; }
    int64_t FeatureId() const { return FFeatureId; }
    TTarvikSQLite* Connection() const { return FConnection; }

    // ---- the level ----
    TEntryPage* Parent() const { return FParent; }
    // The item of the parent page that leads here; nil on the feature page.
    TAttribute* ParentItem() const { return FParentItem; }
    TTarvikClass* ComponentClass() const { return FComponentClass; }
    bool IsActionPage() const { return FActionPage; }
    // A page of component or action records (a child page).
    bool HasRecords() const { return FRecords != nullptr; }
    // A page that shows one record of several, with the record commands.
    bool IsCollectionPage() const;
    bool IsPhotoPage() const { return FPhotoPage; }
    // The photograph shown on the photograph page; 0 for none.
    int64_t CurrentPhotoId() const;
    // The records' current row is the first or the last (or there is none).
    bool AtFirstRecord() const;
    bool AtLastRecord() const;
    int64_t ComponentId() const { return FComponentId; }
    int64_t ActionId() const { return FActionId; }
    TTarvikSQLResult* Records() const { return FRecords; }
    // The page's entry in the navigation line: "Attributes", the leading item's heading, with
    // " (record/records)" on a collection page.
    std::string NavCaption() const;

    bool PageChanged() const;
    // The headings of the required fields left empty, in page order.
    std::vector<std::string> MissingRequired() const;
    // Raises "The following fields are required: ..." when any is missing.
    void CheckRequired() const;
    // Saves the changed fields in one transaction (a component or action page first stores its
    // record when it is new and has changes, or always in esmCreate); raises on a missing
    // required field, an unreadable number or a failed write, leaving every value as typed.
    void Save(TEntrySaveMode Mode = esmLeave);
    // Puts the stored values back.
    void Cancel();

    // ---- records of a component or action page ----
    // Reads the ids of the records' current row and the values of that record.
    void ShowCurrentRecord();
    // Moves the records to the row (clamped); ids and values follow.
    void MoveToRecord(int64_t Row);
    // A new record not stored yet: ids -1, defaults and remembered values shown.
    void NewRecord();
    // Deletes the current record at once; the page shows the record now current, or a new one.
    void DeleteRecord();
    // Drops the edits and a record not stored yet.
    void CancelRecords();
    // Re-reads every record set but the records and the counts of the child records.
    void ReloadValues();
    // Takes the counts of the component and collection items again.
    void CountRecords();

private:
    TTarvikSQLResult& Rows(const std::string& Table);
    void BuildFields(TTarvikClass* Class, int32_t Profile);
    // The fields of the columns of Class's attribute tables and its feature classes above it
    // (not the root's, which holds the geometry), inherited ones first.
    void BuildColumnFields(TTarvikClass* Class);
    void ReadValue(TEntryField& Field, bool Publish);
    int64_t CountChildRecords(const TEntryField& Field) const;
    void StoreNewRecord();
    void RequireEntryRight() const;

    TTarvikSQLite* FConnection = nullptr;
    TProject* FProject = nullptr;
    int64_t FFeatureId = 0;
    TEntryPage* FParent = nullptr;
    TAttribute* FParentItem = nullptr;
    TTarvikClass* FComponentClass = nullptr;
    bool FActionPage = false;
    bool FPhotoPage = false;
    int64_t FComponentId = 0;
    int64_t FActionId = 0;
    TTarvikSQLResult* FRecords = nullptr;  // one of FRows
    std::vector<TEntryField> FFields;
    std::vector<std::pair<std::string, std::unique_ptr<TTarvikSQLResult>>> FRows;
};

}  // namespace tarvik
