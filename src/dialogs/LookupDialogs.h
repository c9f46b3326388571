// What the lookup dialogs do apart from their windows: the custom lookup of one column setting,
// the lookup menu of a column grid, and the grid of an SQL result's columns with their lookups
// and labels.
//
// What must stay true:
// - the custom lookup changes its field only on OK, and a list without typed rows leaves the
//   field's lookup as it was;
// - the column grid changes the table's settings at once and adds a setting for a column only
//   when the user gives it a lookup or a label.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TLookupList;
class TMapTable;
class TMapTableField;
class TSQLConnection;
class TSQLResult;

class TCustomLookupModel {
public:
    enum TChoice { lcTable, lcSQL, lcList, lcNone };
    static constexpr const char* DefaultSQL = "SELECT LookupKey, LookupValue FROM lookuptable ORDER \nBY LookupValue";

    // The table whose connection lists tables and columns; the field's own when not set.
    void SetTable(TMapTable* Table) { FTable = Table; }
    // Fills every control; the connection's errors are raised.
    void SetField(TMapTableField* Field);

    TChoice Choice = lcTable;
    bool PanelsVisible() const { return Choice != lcNone; }
    std::vector<std::string> TableNames, KeyColumns, ResultColumns, OrderColumns;
    std::string LookupTable, Key, Result, Order;
    std::string SQLText = DefaultSQL;
    // Key and value cells; one empty row always follows the data.
    std::vector<std::pair<std::string, std::string>> ListRows{{"", ""}};

    void LookupTableChosen(const std::string& Name);
    void ChoiceClicked(TChoice Value) { Choice = Value; }
    void CellEdited(size_t Row, int Column, const std::string& Text);
    // Writes the chosen lookup into the field.
    void Ok();

private:
    TSQLConnection* Connection() const;
    TMapTable* FTable = nullptr;
    TMapTableField* FField = nullptr;
    bool FLoading = false;
};

// The lookup menu: "<None>", the connection's lookup lists (a list with child lists becomes a
// submenu of them) and "Custom...".
struct TLookupMenuItem {
    enum TKind { lmNone, lmList, lmCustom };
    TKind Kind = lmList;
    std::string Caption;
    int32_t ListId = 0;
    std::vector<TLookupMenuItem> Children;
};
std::vector<TLookupMenuItem> BuildLookupMenu(TSQLConnection* Connection);
// A list item's (or "<None>"'s) effect on Field; answers whether anything changed. A list with
// child lists does nothing.
bool ApplyLookupMenuItem(const TLookupMenuItem& Item, TMapTableField* Field);
// The name of list ListId of Connection, "" when unknown.
std::string LookupListName(TSQLConnection* Connection, int32_t ListId);

// "SQL columns": one row per result column, or per table setting without a result.
class TSQLColumnsModel {
public:
    void SetResult(TMapTable* Table, TSQLResult* Result);
    TMapTable* Table() const { return FTable; }
    TSQLResult* Result() const { return FResult; }

    static const std::vector<std::string>& Headers();
    int RowCount() const;
    // "#", "Field name", "Data type", "Lookup table", "Display label".
    std::string Cell(int Row, int Column) const;
    // Without a result only "Field name" and "Lookup table" are shown.
    bool ColumnShown(int Column) const;
    bool CellEditable(int Column) const { return Column == 4; }
    void SetDisplayLabel(int Row, const std::string& Text);

    // The setting a row stands for; with Create, one is added for a result column without one.
    TMapTableField* FieldOf(int Row, bool Create) const;
    // The lookup menu's answers for Row: a list or "<None>"; true when the grid is to repaint.
    bool MenuItemChosen(int Row, const TLookupMenuItem& Item);
    // After "Custom..." was confirmed for Row's field.
    void CustomLookupDone();

private:
    TMapTable* FTable = nullptr;
    TSQLResult* FResult = nullptr;
};

}  // namespace tarvik
