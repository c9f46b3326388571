/*
 * Edits the data entry items of one class in one profile and supplies the lists a window needs for
 * that. SetTarvikClass and ChooseProfile pick the item collection, SetAttribute picks the item
 * within it, and the setters write to that item after asking Writable. Adding, deleting and moving
 * work on the collection and check the design right themselves. Items are addressed by position,
 * and those positions change with each deletion or move. The second class prepares the tables and
 * columns from which AddFields can make new items.
 */
#include "info/DataEntryEditor.h"

#include "core/MapConst.h"
#include "data/LookupLists.h"
#include "data/SQLTables.h"
#include "info/DataEntryProfiles.h"
#include "info/EntryFields.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvik {

namespace {

// The two kinds that refer to a component class. SetEntryType lets an item change between them,
// but not into or out of them.
bool DataEntryIsLink(TAttributeType t) { return t == TAttributeType::atComponent || t == TAttributeType::atCollection; }

std::pair<std::string, TAttributeType> DataEntryTypeChoice(TAttributeType t) { return {AttributeTypeText(t).Caption, t}; }

// Appends the classes below parent, not parent itself, and calls itself for each deeper level. A
// class Site with one subclass Grave gives the entry "Site" without a class, holding "<Select
// Site>" for Site and "Grave" for Grave. A subclass that is not a TTarvikClass is left out
// together with its branch.
void DataEntryClassChoices(TSQLClass* parent, std::vector<TEntryClassChoice>& out) {
    if (!parent) return;
    TSQLClasses& subs = parent->Subclasses();
    for (int i = 0; i < subs.Count(); ++i) {
        auto* cls = dynamic_cast<TTarvikClass*>(subs.GetItem(i));
        if (!cls) continue;
        TEntryClassChoice choice{cls->Name, cls, {}};
        if (cls->Subclasses().Count() > 0) {
            choice.Children.push_back({"<Select " + cls->Name + ">", cls, {}});
            DataEntryClassChoices(cls, choice.Children);
            choice.Class = nullptr;  // a sub-menu
        }
        out.push_back(std::move(choice));
    }
}

}  // namespace

// The right belongs to the project, so an editor without a project is not restricted.
void TDataEntryEditor::RequireDesignRight() const {
    if (FProject && !FProject->CapabilitySupported(TCapability::capDesign))
        throw Exception("You are not allowed to change data entry items.");
}

// False means that the write is quietly skipped; a missing right raises instead. The loading test
// comes first, so a user without the design right can still view items while the window fills its
// controls.
bool TDataEntryEditor::Writable() const {
    if (FLoading || !FAttribute) return false;
    RequireDesignRight();
    return true;
}

void TDataEntryEditor::SetTarvikClass(TTarvikClass* Class) {
    // The old item and collection are dropped before anything can return early, so a nil class or
    // one without a database leaves no items of the former class behind.
    FAttribute = nullptr;
    FAttributes = nullptr;
    FClass = Class;
    FProfiles.clear();
    FConnection = Class ? Class->Database() : nullptr;
    if (!FClass || !FConnection) return;
    TProfileManager profiles(*FConnection, FProject);
    FProfiles = profiles.ProfileChoices();
    // The project's active profile takes precedence; the connection's own is used only when there
    // is no project. ChooseProfile stores a new choice by the same rule.
    FProfile = FProject ? FProject->ActiveProfile() : FConnection->ActiveProfile;
    FAttributes = FClass->GetDataEntry(FProfile);
}

bool TDataEntryEditor::ChooseProfile(int32_t ProfileId) {
    if (ProfileId == 0) return false;
    if (FProject) FProject->SetActiveProfile(ProfileId);
    else if (FConnection) FConnection->ActiveProfile = ProfileId;
    FProfile = ProfileId;
    // The edited item belongs to the former profile's collection, so it is dropped before the new
    // one is fetched.
    FAttribute = nullptr;
    FAttributes = FClass ? FClass->GetDataEntry(ProfileId) : nullptr;
    return true;
}

std::vector<std::string> TDataEntryEditor::TreeCaptions() const {
    std::vector<std::string> captions;
    // Caption i belongs to item i, which is the position that DeleteItems and MoveItems expect.
    for (int i = 0; FAttributes && i < FAttributes->Count(); ++i) captions.push_back(FAttributes->GetItem(i)->Heading());
    return captions;
}

void TDataEntryEditor::SetAttribute(TAttribute* Item) { FAttribute = Item; }

TDataEntryEditor::TPanel TDataEntryEditor::Panel() const {
    if (!FAttribute) return epNone;
    const TAttributeType t = FAttribute->EntryType();
    if (t == TAttributeType::atField) return epField;
    if (DataEntryIsLink(t)) return epClass;
    if (t == TAttributeType::atHeader) return epHeader;
    return epNone;
}

std::vector<std::pair<std::string, TAttributeType>> TDataEntryEditor::TypeChoices() const {
    std::vector<std::pair<std::string, TAttributeType>> choices;
    if (!FAttribute) return choices;
    const TAttributeType t = FAttribute->EntryType();
    // The present kind comes first. A collection thus gives collection, component, and a component
    // gives component, collection.
    choices.push_back(DataEntryTypeChoice(t));
    if (t == TAttributeType::atCollection) choices.push_back(DataEntryTypeChoice(TAttributeType::atComponent));
    if (t == TAttributeType::atComponent) choices.push_back(DataEntryTypeChoice(TAttributeType::atCollection));
    return choices;
}

std::string TDataEntryEditor::FieldLink() const {
    // A column id of 0 or less means that no column is chosen yet. A positive id without a column
    // is an error and raises.
    if (!FAttribute || FAttribute->ColumnId() <= 0) return "[select...]";
    const TSQLColumn* column = FAttribute->Column();
    if (!column) throw Exception("Column " + std::to_string(FAttribute->ColumnId()) + " not found");
    return (column->SQLTable ? column->SQLTable->TableName : std::string()) + "." + column->Name;
}

std::string TDataEntryEditor::ClassLink() const {
    const TTarvikClass* cls = FAttribute ? FAttribute->ComponentClass() : nullptr;
    return cls ? cls->Name : std::string();
}

std::vector<std::string> TDataEntryEditor::DefaultChoices() const {
    std::vector<std::string> choices;
    TSQLColumn* column = FAttribute ? FAttribute->Column() : nullptr;
    // Only a column with a positive list id is asked for its lookup list; a missing item, column
    // or list ends in an empty result.
    TLookupList* list = column && column->LookupListId > 0 ? column->GetLookupList() : nullptr;
    for (int i = 0; list && i < list->Values().Count(); ++i) choices.push_back(list->Values()[i]->DisplayValue);
    return choices;
}

std::string TDataEntryEditor::LeadingSpaceText() const {
    const double v = FAttribute ? FAttribute->LeadingSpace() : 0;
    char buffer[64];
    // Four decimals are printed and the trailing zeros then cut: 0.25 gives "0.2500", then "0.25".
    // For 100 the text "100.0000" becomes "100.", where the point stops the cutting before the
    // zeros of the whole number, and the point is removed last.
    std::snprintf(buffer, sizeof buffer, "%.4f", std::round(v * 10000) / 10000);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value such as -0.00001 rounds to minus zero and would otherwise show its
    // sign.
    if (s == "-0") s = "0";
    // The user's separator goes in last, because the steps above look for a point.
    if (const size_t dot = s.find('.'); dot != std::string::npos) s[dot] = FormatSettings().DecimalSeparator;
    return s;
}

void TDataEntryEditor::SetHeading(const std::string& Value) {
    if (Writable()) FAttribute->SetHeading(Value);
}

void TDataEntryEditor::SetEntryType(TAttributeType Value) {
    if (!Writable()) return;
    // Only a component and a collection trade places; a field or header keeps its kind.
    const TAttributeType t = FAttribute->EntryType();
    if (t != Value && !(DataEntryIsLink(t) && DataEntryIsLink(Value))) return;
    FAttribute->SetEntryType(Value);
}

void TDataEntryEditor::SetRememberLast(bool Value) {
    if (Writable()) FAttribute->SetRememberLast(Value);
}

void TDataEntryEditor::SetRequired(bool Value) {
    if (Writable()) FAttribute->SetRequired(Value);
}

void TDataEntryEditor::SetReadonly(bool Value) {
    if (Writable()) FAttribute->SetReadonly(Value);
}

void TDataEntryEditor::SetAppearanceOption(TLabelOption Option, bool On) {
    if (!Writable()) return;
    // The whole set is read, changed in one option and written back, so the other options keep
    // their state.
    TLabelOptions options = FAttribute->Appearance();
    if (On) options.Include(Option);
    else options.Exclude(Option);
    FAttribute->SetAppearance(options);
}

void TDataEntryEditor::SetLeadingSpaceText(const std::string& Text) {
    if (!Writable()) return;
    double v = 0;
    // The value is set to 0 again on failure, whatever the parser may have left in it.
    if (!ParseEntryNumber(Trim(Text), FormatSettings().DecimalSeparator, v)) v = 0;
    FAttribute->SetLeadingSpace(v);
}

void TDataEntryEditor::SetDefaultValue(const std::string& Value) {
    if (Writable()) FAttribute->SetDefaultValue(Value);
}

void TDataEntryEditor::SetColumn(const std::string& Table, const std::string& Column) {
    if (!Writable() || !FConnection) return;
    const int32_t id = FConnection->FindColumnId(Table, Column);
    // An unknown table or column leaves the item's present column as it is.
    if (id > 0) FAttribute->SetColumnId(id);
}

std::string TDataEntryEditor::FirstTable() const { return FClass ? FClass->MakeAttributeTableName() : std::string(); }

std::vector<TAttribute*> TDataEntryEditor::AddFields(const std::string& Table, const std::vector<std::string>& Columns) {
    std::vector<TAttribute*> added;
    // Without a collection nothing could be added, so this returns before the right is checked and
    // does not raise.
    if (!FAttributes || !FConnection) return added;
    RequireDesignRight();
    for (const std::string& name : Columns) {
        const int32_t id = FConnection->FindColumnId(Table, name);
        const TSQLColumn* column = id > 0 ? FConnection->FindColumnById(id) : nullptr;
        // A name that is not found still gets its item, so the result has one entry for each name,
        // at the same position.
        added.push_back(FAttributes->New(column ? FieldItemHeading(*column) : std::string(), TAttributeType::atField,
                                         column, nullptr));
    }
    return added;
}

TAttribute* TDataEntryEditor::AddCollection(TTarvikClass* ComponentClass) {
    if (!FAttributes || !ComponentClass) return nullptr;
    RequireDesignRight();
    return FAttributes->New(ComponentClass->Name, TAttributeType::atCollection, nullptr, ComponentClass);
}

TAttribute* TDataEntryEditor::AddHeader() {
    if (!FAttributes) return nullptr;
    RequireDesignRight();
    return FAttributes->New("Header", TAttributeType::atHeader, nullptr, nullptr);
}

void TDataEntryEditor::DeleteItems(std::vector<int> Indices) {
    if (!FAttributes || !FConnection || Indices.empty()) return;
    RequireDesignRight();
    std::sort(Indices.begin(), Indices.end());
    // unique removes only neighbouring duplicates, so the sort must come first. Indices 3, 1, 3
    // become 1, 3; with the duplicate left in, the same item would be deleted twice.
    Indices.erase(std::unique(Indices.begin(), Indices.end()), Indices.end());
    // The items are collected before the first deletion, while the positions still apply.
    // Positions outside the list are ignored.
    std::vector<TAttribute*> items;
    for (int i : Indices)
        if (i >= 0 && i < FAttributes->Count()) items.push_back(FAttributes->GetItem(i));
    // From the last to the first, so that the ordinals of those still to go stay right.
    FConnection->Start();
    try {
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            // The editor lets go of the item before it is deleted, so that later setters find no
            // item to write to.
            if (*it == FAttribute) FAttribute = nullptr;
            FAttributes->Delete(*it);
        }
        FConnection->Commit();
    } catch (...) {
        // The rollback must come before the reload, which would otherwise read the partly deleted
        // state.
        FConnection->Rollback();
        // The rows are back; the list is read again to match them.
        while (FAttributes->Count() > 0) FAttributes->Remove(FAttributes->GetItem(0));
        FAttributes->Load();
        // The list was filled anew, so the item edited before can no longer be relied on. The
        // error then goes on to the caller.
        FAttribute = nullptr;
        throw;
    }
}

void TDataEntryEditor::MoveItems(const std::vector<int>& Indices, int Target) {
    if (!FAttributes || Target < 0 || Target >= FAttributes->Count()) return;
    RequireDesignRight();
    // Positions are turned into items first, because each move shifts the positions of others. For
    // the same reason the loop looks up both the item and the target again before every move.
    std::vector<TAttribute*> items;
    for (int i : Indices)
        if (i >= 0 && i < FAttributes->Count()) items.push_back(FAttributes->GetItem(i));
    TAttribute* target = FAttributes->GetItem(Target);
    for (TAttribute* item : items) {
        const int from = FAttributes->IndexOf(item);
        const int to = FAttributes->IndexOf(target);
        if (from >= 0 && to >= 0) FAttributes->Move(from, to);
    }
}

std::vector<TEntryClassChoice> TDataEntryEditor::ComponentChoices() const {
    std::vector<TEntryClassChoice> out;
    // The root class itself is not offered, only the classes below it. Without a connection the
    // list is empty.
    if (FConnection) DataEntryClassChoices(FConnection->RootComponentClass, out);
    return out;
}

std::vector<TEntryClassChoice> TDataEntryEditor::ActionChoices() const {
    std::vector<TEntryClassChoice> out;
    if (FConnection) DataEntryClassChoices(FConnection->RootActionClass, out);
    return out;
}

// ---- the field picker ----

TSelectEntryFieldsLogic::TSelectEntryFieldsLogic(TTarvikSQLite& Connection, TAttributeCollection* Attributes,
                                                 const std::string& TableName, bool SingleSelect)
    : FConnection(Connection), FAttributes(Attributes), FSingleSelect(SingleSelect) {
    // The walk goes from the class up to its ancestors and puts each one in front, so C below B
    // below A ends as A, B, C. It stops at the first class whose id is not positive.
    std::vector<TSQLClass*> levels;
    for (TSQLClass* c = Attributes ? Attributes->ParentClass : nullptr; c && c->ClassId > 0; c = c->ParentClass)
        levels.insert(levels.begin(), c);
    for (TSQLClass* c : levels) {
        if (!c->AttributeTable.empty()) FTables.push_back(c->AttributeTable);
        for (int i = 0; i < c->DetailTables.Count(); ++i) FTables.push_back(c->DetailTables[i]);
    }
    if (Attributes && Attributes->Profile == 0) FTables.push_back("thumbnails");
    // The last table is the default when TableName matches none: with three tables the index is 2.
    // With no tables it is -1, which SelectTable treats as no selection.
    int index = static_cast<int>(FTables.size()) - 1;
    for (size_t i = 0; i < FTables.size(); ++i)
        if (SameText(FTables[i], TableName)) index = static_cast<int>(i);
    SelectTable(index);
}

void TSelectEntryFieldsLogic::SelectTable(int Index) {
    // The columns are listed afresh on each call, so ticks made for the previous table are lost.
    FFields.clear();
    if (Index < 0 || Index >= static_cast<int>(FTables.size())) {
        FTableIndex = -1;
        FTableName.clear();
        return;
    }
    FTableIndex = Index;
    FTableName = FTables[static_cast<size_t>(Index)];
    TSQLTable* table = FConnection.Tables().Find(FTableName);
    // A table the connection does not know stays selected by name, but offers no columns.
    if (!table) return;
    for (int i = 0; i < table->Columns->Count(); ++i) {
        const TSQLColumn* c = (*table->Columns)[i];
        // Columns without a positive id are left out; AddFields and SetColumn find columns by such
        // an id.
        if (c->ColumnId <= 0) continue;
        // Columns that have no data entry item yet start ticked, so accepting the list as it
        // stands adds just those. In single selection nothing is ticked beforehand.
        const bool unused = FAttributes && !FAttributes->FindDataEntryItem(FTableName, c->Name);
        FFields.push_back({c->Name, !FSingleSelect && unused});
    }
}

void TSelectEntryFieldsLogic::CheckAll(bool Checked) {
    for (auto& f : FFields) f.Checked = Checked;
}

std::vector<std::string> TSelectEntryFieldsLogic::Chosen() const {
    std::vector<std::string> chosen;
    for (const auto& f : FFields)
        if (f.Checked) chosen.push_back(f.Name);
    return chosen;
}

}  // namespace tarvik
