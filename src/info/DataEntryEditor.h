// The logic of the data-entry editor without its windows: the "Data entry" page of a class
// window (the class's items of one profile, the item being edited and every property written
// back at once) and the "Select fields" dialog that picks the columns of new field items.
//
// What must stay true:
// - every change is stored when it is made; nothing waits for an OK;
// - nothing is written while an item is being loaded into the controls, nor without an item;
// - changing items needs the right to enter design mode (capDesign); a refused change raises
//   and leaves the item as it was;
// - "Delete selected" removes its items and closes the ordinal gaps in one transaction.
#pragma once

#include "projectdb/DataEntry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TProject;
class TTarvikClass;
class TTarvikSQLite;

// A class offered by the "Add component" and "Add action" menus: a class with subclasses is a
// sub-menu whose first entry is "<Select name>", followed by its subclasses.
struct TEntryClassChoice {
    std::string Caption;
    TTarvikClass* Class = nullptr;
    std::vector<TEntryClassChoice> Children;
};

class TDataEntryEditor {
public:
    explicit TDataEntryEditor(TProject* Project = nullptr) : FProject(Project) {}

    void SetProject(TProject* Project) { FProject = Project; }
    TProject* Project() const { return FProject; }
    // The class shown changed: its profiles, the project's active one selected, and its items.
    void SetTarvikClass(TTarvikClass* Class);
    TTarvikClass* TarvikClass() const { return FClass; }
    TTarvikSQLite* SQLConnection() const { return FConnection; }

    // ---- profiles ----
    // The profiles by name with their ids, then "[Manage profiles]" with id 0.
    const std::vector<std::pair<std::string, int32_t>>& Profiles() const { return FProfiles; }
    int32_t Profile() const { return FProfile; }
    // Makes the profile the project's active one and shows its items; false for "[Manage
    // profiles]" (id 0), which the window answers with the profile dialog and SetTarvikClass.
    bool ChooseProfile(int32_t ProfileId);

    // ---- items ----
    TAttributeCollection* Attributes() const { return FAttributes; }
    std::vector<std::string> TreeCaptions() const;
    // The item being edited; nil for none. Choosing it again does nothing.
    void SetAttribute(TAttribute* Item);
    TAttribute* Attribute() const { return FAttribute; }
    bool IsLoading() const { return FLoading; }
    // Set by the window while it puts the item into its controls.
    void SetLoading(bool Loading) { FLoading = Loading; }

    enum TPanel { epNone, epField, epClass, epHeader };
    // Which group of controls the item shows.
    TPanel Panel() const;
    // The entries of the type list: a field item only "Field"; a component or a collection
    // its own kind and the other one; anything else its own kind.
    std::vector<std::pair<std::string, TAttributeType>> TypeChoices() const;
    // "[select...]", or "table.column".
    std::string FieldLink() const;
    // The component class's name; empty without one.
    std::string ClassLink() const;
    // The lookup list's display values for the default, empty when the column has none.
    std::vector<std::string> DefaultChoices() const;
    // "0.####" with the user's decimal separator.
    std::string LeadingSpaceText() const;

    // ---- writing the edited item back ----
    void SetHeading(const std::string& Value);
    void SetEntryType(TAttributeType Value);
    void SetRememberLast(bool Value);
    void SetRequired(bool Value);
    void SetReadonly(bool Value);
    void SetAppearanceOption(TLabelOption Option, bool On);
    // A number in the user's format (or with "."); anything else is 0.
    void SetLeadingSpaceText(const std::string& Text);
    void SetDefaultValue(const std::string& Value);
    // Gives a field item a column (the single-selection "[select...]").
    void SetColumn(const std::string& Table, const std::string& Column);

    // ---- adding, deleting, moving ----
    // The table the field picker starts with: the class's attribute table.
    std::string FirstTable() const;
    // One field item per column, in order; a column not found gives an item without heading
    // or column.
    std::vector<TAttribute*> AddFields(const std::string& Table, const std::vector<std::string>& Columns);
    TAttribute* AddCollection(TTarvikClass* ComponentClass);
    TAttribute* AddHeader();
    void DeleteItems(std::vector<int> Indices);
    // Each item, in the order given, to the target's position.
    void MoveItems(const std::vector<int>& Indices, int Target);
    std::vector<TEntryClassChoice> ComponentChoices() const;
    std::vector<TEntryClassChoice> ActionChoices() const;

private:
    void RequireDesignRight() const;
    // Whether a write of the edited item may go ahead.
    bool Writable() const;

    TProject* FProject = nullptr;
    TTarvikClass* FClass = nullptr;
    TTarvikSQLite* FConnection = nullptr;
    std::vector<std::pair<std::string, int32_t>> FProfiles;
    int32_t FProfile = 0;
    TAttributeCollection* FAttributes = nullptr;
    TAttribute* FAttribute = nullptr;
    bool FLoading = false;
};

// The "Select fields" dialog's logic: the tables of the class and its ancestors, and the
// registered columns of the chosen one.
class TSelectEntryFieldsLogic {
public:
    // Attributes: the items the columns are for (their class and profile decide the tables).
    TSelectEntryFieldsLogic(TTarvikSQLite& Connection, TAttributeCollection* Attributes, const std::string& TableName,
                            bool SingleSelect);

    // Root-most class first: its attribute table, then its detail tables; "thumbnails" last
    // for the photograph items (profile 0).
    const std::vector<std::string>& Tables() const { return FTables; }
    int TableIndex() const { return FTableIndex; }
    const std::string& TableName() const { return FTableName; }
    TTarvikSQLite& Connection() const { return FConnection; }
    void SelectTable(int Index);

    struct TFieldChoice {
        std::string Name;
        bool Checked = false;
    };
    std::vector<TFieldChoice>& Fields() { return FFields; }
    bool SingleSelect() const { return FSingleSelect; }
    void CheckAll(bool Checked);
    // The checked column names in list order.
    std::vector<std::string> Chosen() const;

private:
    TTarvikSQLite& FConnection;
    TAttributeCollection* FAttributes;
    bool FSingleSelect;
    std::vector<std::string> FTables;
    int FTableIndex = -1;
    std::string FTableName;
    std::vector<TFieldChoice> FFields;
};

}  // namespace tarvik
