// What the attribute, proximity and containment selection dialogs and the locate-by-attribute
// dialog do apart from their windows: the tables a class offers, the condition a typed search
// becomes, the buffer a command may use, the containment choices, and the choices remembered
// for the rest of the run.
#pragma once

#include "core/MapConst.h"
#include "core/DataCore.h"

#include <string>
#include <vector>

namespace tarvik {

class TCustomFeature;
class TGeoFeature;
class TMapTable;
class TProject;
class TSQLConnection;

// The field entry that stands for a filter over several fields made by the filter wizard.
inline constexpr const char* MultipleFieldsEntry = "<Multiple fields>";

// The search text of an attribute search as it will follow the field's identifier: a leading
// "=", "<>", "<", "<=", ">", ">=" or "like " is kept, "=" is put in front of a text without one,
// and a text column's "*" or "%" makes a "like" pattern ("*" read as "%"). The operand is quoted
// by the connection (an operand already in single quotes is taken out of them first); for a
// number column it must be a number, for a date column it goes through the date conversion.
// Raises ELocateValueError naming the field otherwise.
std::string AttributeSearchText(const TSQLConnection& Connection, TColumnType Type, const std::string& FieldName,
                                const std::string& Search);
// The whole condition: the field's quoted identifier, a blank and the search text.
std::string AttributeSelectCondition(const TSQLConnection& Connection, TColumnType Type,
                                     const std::string& FieldName, const std::string& Search);

// A buffer or boundary width as typed: a number ("." as the separator), or an empty text for 0.
// Raises EConvertError "'<text>' is not a valid floating point value" for anything else.
double SelectionBuffer(const std::string& Text);

struct TTableEntry {
    std::string Name;
    TMapTable* Table = nullptr;
};

// Attribute select and locate by attribute: the class, its tables and fields, and the search.
class TAttributeSelectLogic {
public:
    // Locate keeps its own memory and lists only the detail tables (indented by level).
    explicit TAttributeSelectLogic(bool Locate = false) : FLocate(Locate) {}

    // Looks the remembered class up in the project (attribute select: else in the open project
    // of the remembered location).
    void SetProject(TProject* Project);
    TProject* Project() const { return FProject; }
    void SetFeature(TGeoFeature* Feature);
    TGeoFeature* Feature() const { return FFeature; }
    std::string FeatureText;  // the class's path
    std::vector<TTableEntry> Tables;
    int TableIndex() const { return FTableIndex; }
    void SetTableIndex(int Index);
    TMapTable* Table() const;
    std::vector<std::string> FieldNames;
    std::string Field;  // the chosen field's name, or MultipleFieldsEntry
    std::string SearchText;
    // A filter from the wizard: the field becomes MultipleFieldsEntry and the text the filter's
    // condition, which only the wizard may change.
    void SetFilter(const std::string& Condition);
    TSelectionOperator Operator = TSelectionOperator::soNew;

    // Up to Limit distinct values of the chosen field; an error ends the list where it got.
    std::vector<std::string> UniqueValues(int Limit = 1000) const;
    // OK: the search text in its final form, the field remembered. Raises ELocateValueError for
    // a value the field cannot take, or for a filter text edited outside the wizard.
    void Accept();
    // The WHERE text for the table; empty when no table or field is chosen.
    std::string Text() const;
    bool HasCondition() const { return Table() && !Field.empty(); }

private:
    void AddLocateTables(TMapTable* Parent, const std::vector<TMapTable*>& Level, int Depth);

    bool FLocate;
    TProject* FProject = nullptr;
    TGeoFeature* FFeature = nullptr;
    int FTableIndex = -1;
    std::string FFilter;
};

// The containment choices that depend on the chosen classes.
class TContainmentLogic {
public:
    // Takes the remembered classes that belong to Project (by identity).
    void SetProject(TProject* Project, bool SelectionHasPolys);
    void SetFeatures(const std::vector<TCustomFeature*>& Features);
    const std::vector<TCustomFeature*>& Features() const { return FFeatures; }
    std::string FeatureText() const;
    bool ContainedByEnabled() const { return FContainedByEnabled; }
    bool ContainedByChecked = false;
    bool PolySelectVisible() const { return FContainedByEnabled && ContainedByChecked; }
    TContainedByMode ContainedByMode = TContainedByMode::cbAll;
    // Read by the command: checked and enabled.
    bool ContainedBy() const { return PolySelectVisible(); }
    // OK: the contained-by state and mode are remembered.
    void Accept();

private:
    TProject* FProject = nullptr;
    bool FSelectionHasPolys = false;
    bool FContainedByEnabled = false;
    std::vector<TCustomFeature*> FFeatures;
};

// The choices remembered until the program ends.
void ForgetSelectionDialogChoices();

}  // namespace tarvik
