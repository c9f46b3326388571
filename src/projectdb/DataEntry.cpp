/*
 * Loads and edits the item lists of data-entry screens and keeps the named profiles they belong
 * to. A collection is filled by Load, from m_dataentry rows or from the columns of a table; from
 * then on the getters answer from memory, and an item reaches its database through the collection
 * that owns it. Profiles exist twice, as rows of m_dataprofiles and as lines of the in-memory
 * Profiles list. The methods that change a profile run their SQL first and adjust the list
 * afterwards, so that lookups by id, which search the list, agree with the tables.
 */
#include "projectdb/DataEntry.h"

#include "platform/rtl/Assert.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <cmath>
#include <cstdint>

namespace tarvik {

namespace dataentry_detail {

constexpr double LeadingSpaceTolerance = 0.0001;

// The rows must stay in the order of TAttributeType, because AttributeTypeText uses the ordinal as
// index: atComponent is 4 and finds "Component", atHeader is 7 and finds "Header".
const TAttributeTypeText AttributeTypeTexts[] = {
    {"Field", "Field value from a dataset"},
    {"Option", "Option value from a dataset"},
    {"General attributes", "Group of attributes linking to a feature (one-to-one)"},
    {"Component group", "A component grouping where the group itself has no information"},
    {"Component", "(Sub)component of a feature"},
    {"Collection", "Collection of same-type (sub)components"},
    {"Photographs", "Photographs linked to a feature or component"},
    {"Header", "A header for presentation purpose only"},
};
// Stops the build when a kind is added to the enum without a text. It compares counts, so two rows
// in the wrong order still compile.
static_assert(std::size(AttributeTypeTexts) == TEnumTraits<TAttributeType>::Count);

// A profile id kept as the object of a line of Profiles.
TObject* ProfileObject(int32_t profileId) { return reinterpret_cast<TObject*>(static_cast<intptr_t>(profileId)); }

}  // namespace dataentry_detail

// There is no range check here; a kind read from the database has already been forced into range
// by TAttribute::Load.
const TAttributeTypeText& AttributeTypeText(TAttributeType type) {
    return dataentry_detail::AttributeTypeTexts[static_cast<size_t>(Ord(type))];
}

// ---- TAttribute ----

TAttributeCollection* TAttribute::Items() const { return static_cast<TAttributeCollection*>(SQLCollection()); }

// Reads by position, so the column order of the SELECT in TAttributeCollection::Load and the
// indexes 0 to 10 must change together. The fields are set directly, since the setters would write
// each value back to its row.
void TAttribute::Load(TDataCursor& cursor) {
    RowId = cursor.GetInt64(0);
    FHeading = cursor.GetText(1);
    const int32_t type = cursor.GetInteger(2);
    // A stored kind outside 0 to 7, such as 8 or -1, becomes atField, so that the item can still
    // be shown and its kind can index the text table.
    FEntryType = type >= 0 && type < static_cast<int32_t>(TEnumTraits<TAttributeType>::Count)
                     ? static_cast<TAttributeType>(type)
                     : TAttributeType::atField;
    FColumnId = cursor.GetInteger(3);
    FComponentClassId = cursor.GetInteger(4);
    FDefaultValue = cursor.GetText(5);
    FRememberLast = cursor.GetBoolean(6);
    FRequired = cursor.GetBoolean(7);
    FReadOnly = cursor.GetBoolean(8);
    // Keeps the low 8 bits of the stored number: 3 gives bold and italic, and a negative number
    // such as -1 is cut to 255 after its sign extension.
    FAppearance = TLabelOptions::FromMask(static_cast<uint64_t>(cursor.GetInteger(9)) & 0xFF);
    FLeadingSpace = cursor.GetFloat(10);
}

// Looks the column up by its id at each call instead of keeping a pointer. Id 0 stands for no
// column.
TSQLColumn* TAttribute::Column() const {
    TTarvikSQLite* db = Items() ? Items()->Database() : nullptr;
    return db && FColumnId != 0 ? db->FindColumnById(FColumnId) : nullptr;
}

// Component classes are searched before action classes, so a class found in the component tree
// wins. Either root may be null and is then passed over; a found class of another type than
// TTarvikClass also gives null.
TTarvikClass* TAttribute::ComponentClass() const {
    TTarvikSQLite* db = Items() ? Items()->Database() : nullptr;
    if (!db || FComponentClassId == 0) return nullptr;
    TSQLClass* found = nullptr;
    if (TSQLClass* root = db->RootComponentClass) found = root->FindSubClass(FComponentClassId);
    if (!found)
        if (TSQLClass* root = db->RootActionClass) found = root->FindSubClass(FComponentClassId);
    return dynamic_cast<TTarvikClass*>(found);
}

// The tail must hold two parameters in this order, the new value and then the rowid, because they
// are bound by position.
void TAttribute::Write(const char* tail, const TConstArg& value) {
    TTarvikSQLite* db = Items() ? Items()->Database() : nullptr;
    TARVIK_ASSERT(db != nullptr, "TarvikSQLite", "a data-entry item needs its database");
    db->Execute("UPDATE " + QuoteName(Items()->TableName) + tail, {value, RowId});
}

void TAttribute::SetHeading(const std::string& value) {
    if (Change(FHeading, value)) Write(" SET Heading=? WHERE rowid=?", TTextParam(value));
}

void TAttribute::SetEntryType(TAttributeType value) {
    if (Change(FEntryType, value)) Write(" SET EntryType=? WHERE rowid=?", static_cast<int32_t>(Ord(value)));
}

void TAttribute::SetColumnId(int32_t value) {
    if (Change(FColumnId, value)) Write(" SET ColumnId=? WHERE rowid=?", value);
}

void TAttribute::SetComponentClassId(int32_t value) {
    if (Change(FComponentClassId, value)) Write(" SET ComponentClassId=? WHERE rowid=?", value);
}

void TAttribute::SetDefaultValue(const std::string& value) {
    if (Change(FDefaultValue, value)) Write(" SET DefaultValue=? WHERE rowid=?", TTextParam(value));
}

void TAttribute::SetRememberLast(bool value) {
    if (Change(FRememberLast, value)) Write(" SET RememberLast=? WHERE rowid=?", value);
}

void TAttribute::SetRequired(bool value) {
    if (Change(FRequired, value)) Write(" SET Required=? WHERE rowid=?", value);
}

void TAttribute::SetReadonly(bool value) {
    if (Change(FReadOnly, value)) Write(" SET Readonly=? WHERE rowid=?", value);
}

void TAttribute::SetAppearance(TLabelOptions value) {
    if (Change(FAppearance, value)) Write(" SET Appearance=? WHERE rowid=?", static_cast<int64_t>(value.Mask()));
}

void TAttribute::SetLeadingSpace(double value) {
    // The comparison is with the value last stored, so ignored steps still add up: from 1.0, a
    // change to 1.00008 is dropped, but a following 1.00016 differs from 1.0 by more than the
    // tolerance and is written.
    if (std::fabs(value - FLeadingSpace) <= dataentry_detail::LeadingSpaceTolerance) return;
    FLeadingSpace = value;
    Write(" SET LeadingSpace=? WHERE rowid=?", value);
}

// ---- TAttributeCollection ----

TAttributeCollection::TAttributeCollection(TTarvikClass* parentClass, int32_t profile, TSQLObjectFactory itemClass)
    : TSQLCollection(parentClass,
                     itemClass ? std::move(itemClass)
                               : [](TSQLCollection* c) -> std::unique_ptr<TSQLObject> {
                                     // AddItem casts what the factory makes to TAttribute, so a
                                     // factory given by a caller has to make a TAttribute or a
                                     // subclass of it.
                                     return std::make_unique<TAttribute>(c);
                                 },
                     "m_dataentry", profile) {
    // A virtual call would not reach an override from a constructor, so the base version is named
    // outright. It gives null without a parent class, which leaves the photograph list uncounted.
    FCountedIn = TAttributeCollection::Database();
    if (FCountedIn) ++FCountedIn->DataEntryLists;
}

// Uses the pointer remembered by the constructor, so the same counter goes down that went up; that
// database must still exist here.
TAttributeCollection::~TAttributeCollection() {
    if (FCountedIn) --FCountedIn->DataEntryLists;
}

TTarvikSQLite* TAttributeCollection::Database() const {
    return ParentClass ? dynamic_cast<TTarvikSQLite*>(ParentClass->Connection) : nullptr;
}

void TAttributeCollection::Load() {
    TTarvikSQLite* db = Database();
    if (!db || !ParentClass) return;
    // Nothing clears the list first, so Load expects an empty collection. Items start with row id
    // 0 and get the real one from the first column of the cursor.
    auto cursor = db->GetCursor("SELECT rowid, /*Ordinal,*/ Heading, EntryType, ColumnId, ComponentClassId, "
                                "DefaultValue, RememberLast, Required, Readonly, Appearance, LeadingSpace FROM " +
                                    QuoteName(TableName) + " WHERE ClassId=? AND Profile=? ORDER BY Ordinal",
                                {ParentClass->ClassId, Profile});
    while (cursor->Fetch()) AddItem(0)->Load(*cursor);
}

// The items keep row id 0 and the default kind atField; the column name serves as heading. A null
// table leaves the list empty.
void TAttributeCollection::LoadColumns(const TSQLTable* table) {
    if (!table) return;
    for (int i = 0; i < table->Columns->Count(); ++i) {
        const TSQLColumn* c = (*table->Columns)[i];
        TAttribute* item = AddItem(0);
        item->FHeading = c->Name;
        item->FColumnId = c->ColumnId;
    }
}

TAttribute* TAttributeCollection::New(const std::string& heading, TAttributeType entryType, const TSQLColumn* column,
                                      const TSQLClass* componentClass) {
    TTarvikSQLite* db = Database();
    TARVIK_ASSERT(db != nullptr && ParentClass != nullptr, "TarvikSQLite", "data-entry items need their class");
    const int32_t columnId = column ? column->ColumnId : 0;
    const int32_t componentClassId = componentClass ? componentClass->ClassId : 0;
    // The count before the item is added serves as Ordinal: in a list of three items, numbered 0
    // to 2, the new one gets 3 and sorts last.
    db->Execute("INSERT INTO " + QuoteName(TableName) +
                    " (ClassId, Profile, Ordinal, Heading, EntryType, ColumnId, ComponentClassId) VALUES (?, ?, ?, ?, "
                    "?, ?, ?)",
                {ParentClass->ClassId, Profile, Count(), TTextParam(heading), static_cast<int32_t>(Ord(entryType)),
                 columnId, componentClassId});
    // The id is read straight after the INSERT, before another one can replace it. The fields are
    // then filled directly, as the row already holds these values.
    TAttribute* item = AddItem(db->GetLastInsertId());
    item->FHeading = heading;
    item->FEntryType = entryType;
    item->FColumnId = columnId;
    item->FComponentClassId = componentClassId;
    return item;
}

TAttribute* TAttributeCollection::FindDataEntryItem(const std::string& tableName, const std::string& fieldName) const {
    for (int i = 0; i < Count(); ++i) {
        TAttribute* item = GetItem(i);
        const TSQLColumn* c = item->Column();
        if (!c || c->Name != fieldName) continue;
        // An empty table name accepts the column from whichever table it belongs to.
        if (!tableName.empty() && (!c->SQLTable || c->SQLTable->TableName != tableName)) continue;
        return item;
    }
    // The search climbs one class at a time, in profile 1 of each ancestor whatever profile it
    // began in, and ends with null where no parent class is left.
    auto* parent = ParentClass ? dynamic_cast<TTarvikClass*>(ParentClass->ParentClass) : nullptr;
    return parent ? parent->GetDataEntry(1)->FindDataEntryItem(tableName, fieldName) : nullptr;
}

void TAttributeCollection::ClassDeleted(int64_t classId) {
    // Runs backwards because Remove shifts the items behind the removed one; a forward loop would
    // skip the neighbour.
    for (int i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->ComponentClassId() == classId) Remove(GetItem(i));
}

void TAttributeCollection::ColumnDeleted(int64_t columnId) {
    for (int i = Count() - 1; i >= 0; --i)
        if (GetItem(i)->ColumnId() == columnId) Remove(GetItem(i));
}

void TFeatureAttributeCollection::Load() { LoadColumns(ParentClass ? ParentClass->GetAttributeTable() : nullptr); }

void TPhotoAttributeCollection::Load() {
    if (Connection && Connection->TableExists("photographs"))
        LoadColumns(Connection->Tables().Find("photographs"));
}

// ---- profiles of the project database ----

TPhotoAttributeCollection* TTarvikSQLite::PhotoDataEntry() {
    // Built at the first call and then reused, so the list reflects the columns known at that
    // time.
    if (!FPhotoDataEntry) {
        FPhotoDataEntry = std::make_unique<TPhotoAttributeCollection>(this);
        FPhotoDataEntry->Load();
    }
    return FPhotoDataEntry.get();
}

int32_t TTarvikSQLite::NewProfile(const std::string& name) {
    Execute("INSERT INTO m_dataprofiles (ProfileName) VALUES (?)", {TTextParam(name)});
    const auto id = static_cast<int32_t>(GetLastInsertId());
    Profiles.AddObject(name, dataentry_detail::ProfileObject(id));
    return id;
}

int32_t TTarvikSQLite::DuplicateProfile(int32_t profileId) {
    const int index = Profiles.IndexOfObject(dataentry_detail::ProfileObject(profileId));
    // Checked before the first INSERT, so an unknown id leaves both tables untouched.
    TARVIK_ASSERT(index >= 0, "TarvikSQLite", "Profile not found");
    Execute("INSERT INTO m_dataprofiles (ProfileName) SELECT 'Duplicate of '||ProfileName FROM m_dataprofiles WHERE "
            "ProfileId=?",
            {profileId});
    // Must be read before the next INSERT, which would replace the last inserted id.
    const auto copy = static_cast<int32_t>(GetLastInsertId());
    // Copies the item rows of all classes under the new profile number. Grouping and Indentation
    // are listed too, although TAttribute does not load them.
    Execute("INSERT INTO m_dataentry (ClassId, Profile, Grouping, Ordinal, Heading, EntryType, ColumnId, "
            "ComponentClassId, DefaultValue, RememberLast, Required, ReadOnly, Indentation, Appearance, LeadingSpace) "
            "SELECT ClassId, " +
                IntToStr(copy) +
                ", Grouping, Ordinal, Heading, EntryType, ColumnId, ComponentClassId, DefaultValue, RememberLast, "
                "Required, ReadOnly, Indentation, Appearance, LeadingSpace FROM m_dataentry WHERE Profile=?",
            {profileId});
    // Builds the same text as the SQL above, so "Survey" becomes "Duplicate of Survey" in the
    // table and in the list.
    std::string name = "Duplicate of " + Profiles[index];
    Profiles.AddObject(std::move(name), dataentry_detail::ProfileObject(copy));
    return copy;
}

void TTarvikSQLite::RenameProfile(int32_t profileId, const std::string& newName) {
    Execute("UPDATE m_dataprofiles SET ProfileName=? WHERE ProfileId=?", {TTextParam(newName), profileId});
    const int index = Profiles.IndexOfObject(dataentry_detail::ProfileObject(profileId));
    if (index >= 0) Profiles.SetString(index, newName);
}

void TTarvikSQLite::DeleteProfile(int32_t profileId) {
    Execute("DELETE FROM m_dataprofiles WHERE ProfileId=?", {profileId});
    // The item rows refer to the profile by number, so they are removed with it, for all classes.
    Execute("DELETE FROM m_dataentry WHERE Profile=?", {profileId});
    const int index = Profiles.IndexOfObject(dataentry_detail::ProfileObject(profileId));
    if (index >= 0) Profiles.Delete(index);
}

// An unknown id gives an empty name instead of an error.
std::string TTarvikSQLite::GetProfileName(int32_t profileId) const {
    const int index = Profiles.IndexOfObject(dataentry_detail::ProfileObject(profileId));
    return index >= 0 ? Profiles[index] : std::string();
}

}  // namespace tarvik
