// The lookup lists of the project database: nested, named lists of values kept in the tables
// m_lookuplists and m_lookupvalues, or lists whose values come from a statement that may take
// the values being entered as parameters. A list's values are read when it is first found and
// again once they are more than five seconds old, so that changes made elsewhere show through
// without reading a list on every keystroke.
//
// What must stay true:
// - no column description keeps a pointer to a list that is gone: reloading all lists and
//   deleting one let go of the lists the columns had found;
// - a value saved without a row gets one in its own list and takes back the row's id, so that
//   saving again writes the same row;
// - a list and its descendants are deleted with their values and column references in one
//   transaction.
#pragma once

#include "data/SQLTables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TTarvikLookupLists : public TSQLLookupLists {
public:
    explicit TTarvikLookupLists(TSQLConnection* connection, TLookupList* parentList = nullptr)
        : TSQLLookupLists(connection, parentList) {}
    std::string ClassName() const override { return "TTarvikLookupLists"; }

    // Values older than this are read again when a list is found (in days).
    static constexpr double ValueLifetime = 5.0 / 86400.0;

    TLookupList* FindList(int32_t listId) override;
    TLookupList* NewList(const std::string& name) override;
    void SaveList(TLookupList* list) override;
    void RenameList(TLookupList* list, const std::string& newName) override;
    void DeleteList(TLookupList* list) override;
    TLookupValue* NewValue(TLookupList* list, const std::string& displayName, const std::string& storedCode) override;
    void SaveValue(TLookupValue* value) override;
    void SaveValues(TLookupList* list) override;
    void DeleteValue(TLookupValue* value) override;
    // A nil parent moves the list to the top level.
    void ChangeParent(TLookupList* list, TLookupList* parent) override;
    // Reads every list (not their values); parents listed after their children take further
    // passes, at most six.
    void Load() override;
    void ReloadList(TLookupList* list) override;

    std::unique_ptr<TLookupLists> NewChildLists(TLookupList* parentList) const override {
        return std::make_unique<TTarvikLookupLists>(Connection, parentList);
    }

private:
    // The collection at the top of this tree (the connection's).
    TTarvikLookupLists* Root();
    // The list of the id anywhere below this collection, without reading its values.
    TLookupList* FindLoaded(int32_t listId) const;
    // Inserts the value's row at its position in its list; the value takes the new id.
    void InsertValueRow(TLookupValue* value);
    // The column descriptions let go of the lists they found (their pointers would dangle).
    void ForgetColumnLists();
    // Every column description of the connection: the registry and the cached tables.
    void ForEachColumn(const std::function<void(TSQLColumn&)>& action);
};

}  // namespace tarvik
