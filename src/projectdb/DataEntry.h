// What the data-entry screen shows for a class and a profile: an ordered list of items (fields
// of the class's attribute tables, headers, groups, component and photograph collections), one
// row of m_dataentry each, and the two computed lists that show every column of a feature
// class's attribute table or of the photographs table. The named profiles themselves are kept
// by the project database (TTarvikSQLite: NewProfile, DuplicateProfile, ...).
//
// What must stay true:
// - an item's setter writes its one column only when the value really changed, and the object
//   holds the new value before the statement runs;
// - the computed lists have no rows and never write any.
#pragma once

#include "platform/rtl/Enums.h"
#include "projectdb/SQLClasses.h"

#include <cstdint>
#include <string>
#include <utility>

namespace tarvik {

class TTarvikClass;
class TTarvikSQLite;

TARVIK_ENUM(TAttributeType, atField, atDep1, atDep2, atDep3, atComponent, atCollection, atDep4, atHeader)

// The caption and description the data-entry editor shows for each kind of item.
struct TAttributeTypeText {
    const char* Caption;
    const char* Description;
};
const TAttributeTypeText& AttributeTypeText(TAttributeType type);

// How an item's label looks; stored in Appearance with bit n for option n.
TARVIK_ENUM(TLabelOption, loBold, loItalic, loUnderline, loBig, loNewline)
using TLabelOptions = TSet<TLabelOption>;

class TAttributeCollection;

class TAttribute : public TSQLObject {
public:
    explicit TAttribute(TSQLCollection* collection) : TSQLObject(collection) {}

    // The last value entered for the item while the program runs; never stored.
    std::string LastValue;

    // Columns: rowid, heading, entry type, column id, component class id, default value,
    // remember last, required, read-only, appearance, leading space.
    void Load(TDataCursor& cursor);

    const std::string& Heading() const { return FHeading; }
    TAttributeType EntryType() const { return FEntryType; }
    int32_t ColumnId() const { return FColumnId; }
    int32_t ComponentClassId() const { return FComponentClassId; }
    const std::string& DefaultValue() const { return FDefaultValue; }
    bool RememberLast() const { return FRememberLast; }
    bool Required() const { return FRequired; }
    bool Readonly() const { return FReadOnly; }
    TLabelOptions Appearance() const { return FAppearance; }
    double LeadingSpace() const { return FLeadingSpace; }
    // The connection's description of the column; nil without one.
    TSQLColumn* Column() const;
    // The component (or action) class; nil without one.
    TTarvikClass* ComponentClass() const;

    void SetHeading(const std::string& value);
    void SetEntryType(TAttributeType value);
    void SetColumnId(int32_t value);
    void SetColumn(const TSQLColumn* column) { SetColumnId(column ? column->ColumnId : 0); }
    void SetComponentClassId(int32_t value);
    void SetComponentClass(const TSQLClass* componentClass) {
        SetComponentClassId(componentClass ? componentClass->ClassId : 0);
    }
    void SetDefaultValue(const std::string& value);
    void SetRememberLast(bool value);
    void SetRequired(bool value);
    void SetReadonly(bool value);
    void SetAppearance(TLabelOptions value);
    // Changes within 0.0001 count as none.
    void SetLeadingSpace(double value);

private:
    friend class TAttributeCollection;
    std::string FHeading;
    int32_t FColumnId = 0;
    int32_t FComponentClassId = 0;
    std::string FDefaultValue;
    bool FRememberLast = false, FRequired = false, FReadOnly = false;
    TAttributeType FEntryType = TAttributeType::atField;
    TLabelOptions FAppearance;
    double FLeadingSpace = 0;

    TAttributeCollection* Items() const;
    // Stores a differing value; whether it differed (and must be written).
    template <typename T>
    static bool Change(T& field, const T& value) {
        if (field == value) return false;
        field = value;
        return true;
    }
    // "UPDATE <table>" + tail, with the value and the row id.
    void Write(const char* tail, const TConstArg& value);
};

// The items of one class (nil for the photographs) and one profile, in Ordinal order.
class TAttributeCollection : public TSQLCollection {
public:
    // itemClass makes the items; TAttribute when empty.
    TAttributeCollection(TTarvikClass* parentClass, int32_t profile, TSQLObjectFactory itemClass = {});
    ~TAttributeCollection() override;

    // Reads the items of the class and profile.
    virtual void Load();
    // Appends an item and its row.
    using TSQLCollection::New;
    TAttribute* New(const std::string& heading, TAttributeType entryType, const TSQLColumn* column,
                    const TSQLClass* componentClass);
    TAttribute* GetItem(int index) const { return static_cast<TAttribute*>(TSQLCollection::GetItem(index)); }
    TAttribute* operator[](int index) const { return GetItem(index); }
    // The first item on a column named field (of the table, when one is named); else the same
    // search in the parent class's default profile; nil when none.
    TAttribute* FindDataEntryItem(const std::string& tableName, const std::string& fieldName) const;
    // Free (only in memory) the items that refer to the class / column.
    void ClassDeleted(int64_t classId);
    void ColumnDeleted(int64_t columnId);

    // The project database the items live in.
    virtual TTarvikSQLite* Database() const;

protected:
    TAttribute* AddItem(int64_t rowId) { return static_cast<TAttribute*>(AddLoaded(rowId)); }
    // One field item per column of the table, without rows.
    void LoadColumns(const TSQLTable* table);

private:
    // the database whose count of class lists (DataEntryLists) holds this one
    TTarvikSQLite* FCountedIn = nullptr;
};

// Profile 0 of a feature class: every column of its attribute table.
class TFeatureAttributeCollection : public TAttributeCollection {
public:
    explicit TFeatureAttributeCollection(TTarvikClass* parentClass, TSQLObjectFactory itemClass = {})
        : TAttributeCollection(parentClass, 0, std::move(itemClass)) {}
    void Load() override;
};

// Every column of the photographs table.
class TPhotoAttributeCollection : public TAttributeCollection {
public:
    explicit TPhotoAttributeCollection(TTarvikSQLite* connection)
        : TAttributeCollection(nullptr, 0), Connection(connection) {}
    TTarvikSQLite* Connection;
    void Load() override;
    TTarvikSQLite* Database() const override { return Connection; }
};

}  // namespace tarvik
