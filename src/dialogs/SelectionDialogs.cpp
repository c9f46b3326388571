/*
 * Turns what is typed or picked in the selection dialogs into SQL conditions, numbers and lists of
 * classes. For a search by attribute, control runs from project to class to table to field, and
 * each step resets the choices below it and restores remembered ones where they still fit.
 * Accepting rewrites the typed search as an SQL comparison, which the final condition is then
 * built from. The choices live in function-level statics, so they outlast a dialog; selecting and
 * locating keep separate memories, and containment has its own.
 */
#include "dialogs/SelectionDialogs.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dialogs/LocateFeatures.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tarvik {

namespace {

// Holds names and paths rather than pointers, so a remembered choice is looked up afresh and can
// simply fail to be found.
struct TAttributeSelectMemory {
    std::string Location, FeaturePath, TableName, FieldName;
};
TAttributeSelectMemory& AttributeSelectMemory() {
    static TAttributeSelectMemory memory;
    return memory;
}
TAttributeSelectMemory& LocateAttributeMemory() {
    static TAttributeSelectMemory memory;
    return memory;
}

// Features holds raw pointers that may outlive their project. They must be matched against a live
// project's classes before use, as TContainmentLogic::SetProject does.
struct TContainmentMemory {
    std::vector<TCustomFeature*> Features;
    bool ContainedBy = false;
    TContainedByMode Mode = TContainedByMode::cbAll;
};
TContainmentMemory& ContainmentMemory() {
    static TContainmentMemory memory;
    return memory;
}

std::string SelectionStarsToPercent(std::string Text) {
    std::replace(Text.begin(), Text.end(), '*', '%');
    return Text;
}

// 'a''b' -> a'b; anything not wholly in single quotes stays as it is.
std::string SelectionUnquote(const std::string& Text) {
    if (Text.size() < 2 || Text.front() != '\'' || Text.back() != '\'') return Text;
    std::string out;
    // The loop leaves out both outer quotes. The i + 2 test keeps the closing quote from being
    // taken as the second half of a doubled one.
    for (size_t i = 1; i + 1 < Text.size(); ++i) {
        out += Text[i];
        if (Text[i] == '\'' && i + 2 < Text.size() && Text[i + 1] == '\'') ++i;
    }
    return out;
}

// The decimal separator is fixed to a point, so "2.5" reads the same under every locale. The
// character check also keeps out words such as "inf" or "nan", whatever the parser accepts, since
// the text can go into SQL unchanged.
bool SelectionIsNumber(const std::string& Text) {
    double value = 0;
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = '.';
    return !Text.empty() && TryStrToFloat(Text, value, settings) &&
           Text.find_first_not_of("+-0123456789.eE") == std::string::npos;
}

// Compares pointers only: a remembered class may belong to a project closed since.
bool SelectionOwnsClass(TGeoFeatures* List, const TCustomFeature* Feature) {
    if (!List) return false;
    for (int i = 0; i < List->Count(); ++i) {
        TGeoFeature* item = List->GetItem(i);
        if (item == Feature || SelectionOwnsClass(item->ChildFeatures(), Feature)) return true;
    }
    return false;
}

bool SelectionAllowsPolygons(TCustomFeature* Feature) {
    return Feature && Feature->GetAllowedTypes().Contains(TFeatureType5::ft5Polygons);
}

}  // namespace

// Splits the search into operator and operand, then writes the operand as the column type needs.
// On a text column, Oak* becomes like with the quoted pattern Oak%; on a numeric column, ">= 5"
// becomes ">=5". Text that is no number raises ELocateValueError on a numeric column, and so does
// an empty operand, unless the operator is "like".
std::string AttributeSearchText(const TSQLConnection& Connection, TColumnType Type, const std::string& FieldName,
                                const std::string& Search) {
    const std::string text = Trim(Search);
    std::string op, operand;
    if (LowerCase(text.substr(0, 5)) == "like ") {
        op = "like";
        operand = Trim(text.substr(5));
    } else {
        // Two-character operators come first; otherwise "<=5" would match "<" and leave "=5" as
        // the operand.
        static const std::array<const char*, 6> ops = {"<>", "<=", ">=", "=", "<", ">"};
        for (const char* o : ops)
            if (text.rfind(o, 0) == 0) {
                op = o;
                break;
            }
        operand = Trim(text.substr(op.size()));
    }
    // Quotes the user typed are removed before QuoteString adds its own. Accept puts the result
    // back in the search text, and a quoted text value can thus be read again without gaining a
    // second pair.
    operand = SelectionUnquote(operand);
    const bool text_column = Type == ctText || Type == ctUnknown;
    // A wildcard implies "like" only when no operator was typed, so "=a*" looks for a literal
    // star.
    if (op.empty()) op = text_column && operand.find_first_of("*%") != std::string::npos ? "like" : "=";
    if (op == "like") return "like " + Connection.QuoteString(SelectionStarsToPercent(operand));
    if (text_column) return op + Connection.QuoteString(operand);
    // A plain number goes into the comparison as it stands; other text is converted by the
    // connection's ToDateSQL.
    if (Type == ctDateTime) return op + (SelectionIsNumber(operand) ? operand : Connection.ToDateSQL(operand));
    if (!SelectionIsNumber(operand))
        throw ELocateValueError("\"" + operand + "\" is not a number: the field \"" + FieldName + "\" holds numbers");
    return op + operand;
}

std::string AttributeSelectCondition(const TSQLConnection& Connection, TColumnType Type,
                                     const std::string& FieldName, const std::string& Search) {
    return Connection.QuoteIdent(FieldName, true) + " " + AttributeSearchText(Connection, Type, FieldName, Search);
}

// Blank text means a buffer of 0. Anything else must pass the same point-decimal check as the
// search numbers, or EConvertError is thrown with the text as typed.
double SelectionBuffer(const std::string& Text) {
    const std::string text = Trim(Text);
    if (text.empty()) return 0;
    if (!SelectionIsNumber(text)) throw EConvertError("'" + Text + "' is not a valid floating point value");
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = '.';
    return StrToFloat(text, settings);
}

// ---- attribute select and locate by attribute ----

void TAttributeSelectLogic::SetProject(TProject* Project) {
    FProject = Project;
    TAttributeSelectMemory& memory = FLocate ? LocateAttributeMemory() : AttributeSelectMemory();
    TGeoFeature* found = nullptr;
    if (Project && !memory.FeaturePath.empty()) {
        found = Project->GeoFeatures()->GetByPath(memory.FeaturePath);
        // Only attribute select falls back to the project the class was last chosen in; locating
        // stays within the given project.
        if (!found && !FLocate && !memory.Location.empty())
            if (TProject* other = Projects().GetByLocation(memory.Location))
                found = other->GeoFeatures()->GetByPath(memory.FeaturePath);
    }
    // Runs even when nothing was found: a null class empties the lists and forgets the remembered
    // path.
    SetFeature(found);
}

// Walks the detail tables depth first, indenting each name by two blanks a level. The indented
// name is also what gets remembered, so a later match needs the same name at the same depth.
void TAttributeSelectLogic::AddLocateTables(TMapTable* Parent, const std::vector<TMapTable*>& Level, int Depth) {
    for (TMapTable* table : Level) {
        // A table below another one is only a way to features when its link leads to the
        // parent's class; the tables below it are walked in any case.
        const bool listed = !Parent || (!table->KeyField().empty() && table->LinkedFeature() &&
                                        table->LinkedFeature() == Parent->LinkedFeature());
        if (listed) Tables.push_back({std::string(2 * Depth, ' ') + table->GetName(), table});
        std::vector<TMapTable*> below;
        if (TMapTables* details = table->DetailTables())
            for (int i = 0; i < details->Count(); ++i) below.push_back(details->GetItem(i));
        AddLocateTables(table, below, Depth + 1);
    }
}

// Rebuilds the table list for the class and reselects the remembered table if it is there. The
// memory's table name must survive until the list is complete, because SetTableIndex overwrites it
// at the end.
void TAttributeSelectLogic::SetFeature(TGeoFeature* Feature) {
    FFeature = Feature;
    Tables.clear();
    FTableIndex = -1;
    FieldNames.clear();
    Field.clear();
    FFilter.clear();
    TAttributeSelectMemory& memory = FLocate ? LocateAttributeMemory() : AttributeSelectMemory();
    if (!Feature) {
        FeatureText.clear();
        memory.FeaturePath.clear();
        return;
    }
    FeatureText = Feature->GetPath();
    memory.FeaturePath = FeatureText;
    if (Feature->Project()) memory.Location = Feature->Project()->Location();
    int selected = -1;
    if (FLocate) {
        std::vector<TMapTable*> level;
        if (TMapTables* details = Feature->DetailTables())
            for (int i = 0; i < details->Count(); ++i) level.push_back(details->GetItem(i));
        AddLocateTables(nullptr, level, 0);
        for (size_t i = 0; i < Tables.size(); ++i)
            if (!memory.TableName.empty() && Tables[i].Name == memory.TableName) selected = static_cast<int>(i);
    } else {
        if (Feature->FeatureClassId() > 0) {
            std::vector<TGeoFeature*> chain;
            // Inserting at the front puts the topmost class first. The "features" table comes from
            // that class, and attribute tables follow from the top down to the chosen class.
            for (TGeoFeature* f = Feature; f; f = f->ParentFeature()) chain.insert(chain.begin(), f);
            if (TMapTable* features = chain.front()->FeatureTable()) {
                Tables.push_back({"features", features});
                if (memory.TableName == "features") selected = 0;
            }
            for (TGeoFeature* f : chain)
                if (TMapTable* attributes = f->AttributeTable()) {
                    // The size before the push is the index this table is about to receive.
                    if (!memory.TableName.empty() && SameText(attributes->TableName, memory.TableName))
                        selected = static_cast<int>(Tables.size());
                    Tables.push_back({attributes->TableName, attributes});
                }
        }
        if (TMapTables* details = Feature->DetailTables())
            for (int i = 0; i < details->Count(); ++i) {
                TMapTable* table = details->GetItem(i);
                if (!memory.TableName.empty() && table->GetName() == memory.TableName)
                    selected = static_cast<int>(Tables.size());
                Tables.push_back({table->GetName(), table});
            }
    }
    // A single table is chosen without asking, whatever was remembered.
    if (Tables.size() == 1) selected = 0;
    SetTableIndex(selected);
}

// An index outside the list means no table and also forgets the remembered one, so switching to a
// class that lacks it loses that memory.
void TAttributeSelectLogic::SetTableIndex(int Index) {
    TAttributeSelectMemory& memory = FLocate ? LocateAttributeMemory() : AttributeSelectMemory();
    FieldNames.clear();
    Field.clear();
    FFilter.clear();
    if (Index < 0 || Index >= static_cast<int>(Tables.size())) {
        FTableIndex = -1;
        memory.TableName.clear();
        return;
    }
    FTableIndex = Index;
    memory.TableName = Tables[Index].Name;
    TStringList names;
    Tables[Index].Table->GetFieldNames(names, 0, false, false);
    for (int i = 0; i < names.Count(); ++i) {
        FieldNames.push_back(names[i]);
        // The match ignores case, but Field takes the table's own spelling, so it equals an entry
        // of FieldNames.
        if (!memory.FieldName.empty() && SameText(names[i], memory.FieldName)) Field = names[i];
    }
}

TMapTable* TAttributeSelectLogic::Table() const {
    return FTableIndex >= 0 && FTableIndex < static_cast<int>(Tables.size()) ? Tables[FTableIndex].Table : nullptr;
}

// Stores a finished condition over several fields. The special entry is added to the field list
// only once, and FFilter keeps a copy that Accept compares with the search text.
void TAttributeSelectLogic::SetFilter(const std::string& Condition) {
    Field = MultipleFieldsEntry;
    if (std::find(FieldNames.begin(), FieldNames.end(), Field) == FieldNames.end()) FieldNames.push_back(Field);
    SearchText = Condition;
    FFilter = Condition;
}

std::vector<std::string> TAttributeSelectLogic::UniqueValues(int Limit) const {
    std::vector<std::string> values;
    TMapTable* table = Table();
    if (!table || Field.empty() || Field == MultipleFieldsEntry) return values;
    try {
        auto result = table->GetUniqueValues(Field, Limit, 0, std::string());
        // The limit is checked again while copying, so the list stays within it even if the result
        // has more rows. A null result gives an empty list.
        for (int64_t row = 0; result && row < result->RowCount && static_cast<int>(values.size()) < Limit; ++row)
            values.push_back(result->GetText(row, 0));
    } catch (const std::exception&) {
        // The list offers what could be read; the search itself reports a broken table.
    }
    return values;
}

// Must run before Text(), which puts the field name in front of SearchText and relies on the
// operator and quoting added here. If the search does not fit the column, the exception leaves
// SearchText as typed and the field unremembered.
void TAttributeSelectLogic::Accept() {
    TMapTable* table = Table();
    if (table && !Field.empty()) {
        if (Field == MultipleFieldsEntry) {
            // A hand-edited condition is refused; differences in outer blanks are let through.
            if (Trim(SearchText) != Trim(FFilter))
                throw ELocateValueError("A filter over several fields is changed with the filter wizard");
        } else {
            TSQLConnection* connection = table->QueryConnection();
            if (connection) SearchText = AttributeSearchText(*connection, table->GetColumnType(Field), Field, SearchText);
            if (!FLocate) AttributeSelectMemory().FieldName = Field;
        }
    }
}

// For a numeric field, an accepted ">= 5" gives the quoted field name followed by " >=5". A filter
// over several fields is already a whole condition and is returned alone. Without a table or field
// the result is empty.
std::string TAttributeSelectLogic::Text() const {
    TMapTable* table = Table();
    if (!table || Field.empty()) return {};
    if (Field == MultipleFieldsEntry) return SearchText;
    return table->QuoteIdent(Field) + " " + SearchText;
}

// ---- containment ----

void TContainmentLogic::SetProject(TProject* Project, bool SelectionHasPolys) {
    FProject = Project;
    FSelectionHasPolys = SelectionHasPolys;
    std::vector<TCustomFeature*> kept;
    if (Project)
        for (TCustomFeature* f : ContainmentMemory().Features) {
            // By identity against the project's own classes: a class of a project closed since
            // is never touched.
            const bool found = SelectionOwnsClass(Project->GeoFeatures(), f);
            if (found) kept.push_back(f);
        }
    // The remembered tick must be restored before SetFeatures, which may have to set it.
    ContainedByChecked = ContainmentMemory().ContainedBy;
    ContainedByMode = ContainmentMemory().Mode;
    SetFeatures(kept);
}

// Remembers the classes at once, not on acceptance. One class that allows polygons is enough to
// enable the contained-by choice, and it is then ticked if the selection has no polygons itself.
void TContainmentLogic::SetFeatures(const std::vector<TCustomFeature*>& Features) {
    FFeatures = Features;
    ContainmentMemory().Features = Features;
    FContainedByEnabled = std::any_of(Features.begin(), Features.end(), SelectionAllowsPolygons);
    if (FContainedByEnabled && !FSelectionHasPolys) ContainedByChecked = true;
}

std::string TContainmentLogic::FeatureText() const {
    std::string text;
    for (TCustomFeature* f : FFeatures) text += (text.empty() ? "" : ",") + f->GetName();
    return text;
}

// Stores the direction and mode; the classes were already remembered by SetFeatures.
void TContainmentLogic::Accept() {
    ContainmentMemory().ContainedBy = ContainedBy();
    ContainmentMemory().Mode = ContainedByMode;
}

// Resets all three memories, which also drops the class pointers kept for containment.
void ForgetSelectionDialogChoices() {
    AttributeSelectMemory() = {};
    LocateAttributeMemory() = {};
    ContainmentMemory() = {};
}

}  // namespace tarvik
