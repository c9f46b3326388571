// The feature page of the data-entry screen without its window: the data-entry items of a
// feature class and profile (the parent classes' items first) with the values of one feature,
// edited as text and saved in one transaction.
//
// What must stay true:
// - nothing typed is lost: a save that fails rolls back, raises with the database's message
//   and keeps every edited value, so the user can save again;
// - a required field left empty stops the save with "The following fields are required: ";
// - a BLOB column receives the text as UTF-8 bytes;
// - numbers are read with the user's decimal separator or "." (see EntryFields.h);
// - saving needs the right to change attributes on the input page (capInputTab).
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

struct TEntryField {
    TAttribute* Attribute = nullptr;
    TSQLiteColumn* Column = nullptr;  // nil for items without a column
    std::string Table;
    std::string OldValue;  // as stored
    std::string NewValue;  // as edited
    bool Changed() const { return Column && NewValue != OldValue; }
};

class TEntryPage {
public:
    TEntryPage();
    ~TEntryPage();

    // Builds the page of the feature: items of the class and profile, values from its rows, a
    // default (or the remembered last value) where it has none yet.
    void Load(TTarvikSQLite& Connection, TTarvikClass* FeatureClass, int32_t Profile, int64_t FeatureId,
              TProject* Project = nullptr);
    // No feature: no items.
    void Clear();
    std::vector<TEntryField>& Fields() { return FFields; }
    int64_t FeatureId() const { return FFeatureId; }

    bool PageChanged() const;
    // The headings of the required fields left empty, in page order.
    std::vector<std::string> MissingRequired() const;
    // Saves the changed fields in one transaction; raises on a missing required field, an
    // unreadable number or a failed write, leaving every value as it was typed.
    void Save();
    // Puts the stored values back.
    void Cancel();

private:
    TTarvikSQLResult& Rows(const std::string& Table);

    TTarvikSQLite* FConnection = nullptr;
    TProject* FProject = nullptr;
    int64_t FFeatureId = 0;
    std::vector<TEntryField> FFields;
    std::vector<std::pair<std::string, std::unique_ptr<TTarvikSQLResult>>> FRows;
};

}  // namespace tarvik
