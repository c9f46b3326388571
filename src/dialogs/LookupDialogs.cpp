/*
 * Holds the state behind the lookup dialogs and carries the user's choices over to a table field.
 * The custom lookup model loads a field into editable copies, and only its confirmation writes
 * back. The menu functions turn a connection's nested lookup lists into a tree and apply a picked
 * entry straight to a field. The column grid joins result columns to table settings by name and
 * uses those same menu functions. Whichever way a lookup is set, the field is refreshed
 * afterwards.
 */
#include "dialogs/LookupDialogs.h"

#include "data/LookupLists.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "platform/rtl/Classes.h"

#include <algorithm>

namespace tarvik {

namespace {

std::vector<std::string> StringsOf(const TStrings& List) {
    std::vector<std::string> out;
    for (int i = 0; i < List.Count(); ++i) out.push_back(List[i]);
    return out;
}

// Keeps a stored name only if the list still offers it; the comparison is exact, including case.
std::string PresentOrEmpty(const std::vector<std::string>& Items, const std::string& Value) {
    return std::find(Items.begin(), Items.end(), Value) != Items.end() ? Value : std::string();
}

}  // namespace

TSQLConnection* TCustomLookupModel::Connection() const { return FTable ? FTable->Connection() : nullptr; }

void TCustomLookupModel::SetField(TMapTableField* Field) {
    // While this flag is set, LookupTableChosen fills the column lists without switching Choice to
    // the table option.
    FLoading = true;
    FField = Field;
    // The table is taken from the field only once; a table already set stays in use for later
    // fields.
    if (!FTable) FTable = Field->MapTable();
    TableNames.clear();
    if (TSQLConnection* connection = Connection()) {
        TStringList list;
        connection->GetTableNames(list);
        TableNames = StringsOf(list);
    }
    // This must come before the key, result and order below, because it fills the column lists
    // they are checked against.
    LookupTableChosen(PresentOrEmpty(TableNames, Field->LookupTableName()));
    Key = PresentOrEmpty(KeyColumns, Field->LookupFields());
    Result = PresentOrEmpty(ResultColumns, Field->LookupResult());
    Order = PresentOrEmpty(OrderColumns, Field->LookupOrder());
    // A field without its own statement leaves SQLText as it was, at first the default statement.
    if (!Field->LookupSQL().empty()) SQLText = Field->LookupSQL();
    ListRows.clear();
    TStrings* keys = Field->LookupListKeys();
    TStrings* values = Field->LookupListValues();
    // Keys set the number of rows. With keys A, B and the single value x, the rows are (A, x) and
    // (B, empty).
    for (int i = 0; keys && i < keys->Count(); ++i)
        ListRows.emplace_back((*keys)[i], values && i < values->Count() ? (*values)[i] : std::string());
    ListRows.emplace_back();
    switch (Field->StoredLookupType()) {
        case TLookupType::ltUnknown:
        case TLookupType::ltTable: Choice = lcTable; break;
        case TLookupType::ltSQL: Choice = lcSQL; break;
        case TLookupType::ltList: Choice = lcList; break;
        case TLookupType::ltNone: Choice = lcNone; break;
        // An internal list has no option of its own here, so Choice keeps its earlier value.
        case TLookupType::ltInternal: break;
    }
    FLoading = false;
}

void TCustomLookupModel::LookupTableChosen(const std::string& Name) {
    LookupTable = Name;
    KeyColumns.clear();
    if (TSQLConnection* connection = Connection(); connection && !Name.empty()) {
        TStringList list;
        connection->GetColumnNames(Name, list, 0, false, false);
        KeyColumns = StringsOf(list);
    }
    ResultColumns = KeyColumns;
    OrderColumns = KeyColumns;
    // The blank first entry lets the user choose no order column; it is added to the order list
    // alone.
    OrderColumns.insert(OrderColumns.begin(), std::string());
    if (!FLoading) Choice = lcTable;
}

void TCustomLookupModel::CellEdited(size_t Row, int Column, const std::string& Text) {
    if (Row >= ListRows.size()) return;
    (Column == 0 ? ListRows[Row].first : ListRows[Row].second) = Text;
    // Typing in the last row appends a fresh blank one, which keeps the rule that an empty row
    // follows the data. Clearing a row does not remove it.
    if (Row + 1 == ListRows.size() && (!ListRows[Row].first.empty() || !ListRows[Row].second.empty()))
        ListRows.emplace_back();
}

void TCustomLookupModel::Ok() {
    // Only the settings of the chosen kind are written, so the field's settings for the other
    // kinds stay untouched.
    switch (Choice) {
        case lcTable:
            FField->SetLookupTableName(LookupTable);
            FField->SetLookupFields(Key);
            FField->SetLookupResult(Result);
            FField->SetLookupOrder(Order);
            FField->SetLookupType(TLookupType::ltTable);
            break;
        case lcSQL:
            FField->SetLookupSQL(SQLText);
            FField->SetLookupType(TLookupType::ltSQL);
            break;
        case lcNone: FField->SetLookupType(TLookupType::ltNone); break;
        case lcList: {
            // With just the trailing blank row there is nothing to store; returning here skips the
            // refresh as well and leaves the field as it was.
            if (ListRows.size() < 2) return;
            TStringList keys, values;
            // The loop stops short of the trailing row and drops rows blank in both cells. A row
            // with only a key or only a value is kept, so both lists stay the same length and pair
            // up by index.
            for (size_t i = 0; i + 1 < ListRows.size(); ++i) {
                if (ListRows[i].first.empty() && ListRows[i].second.empty()) continue;
                keys.Add(ListRows[i].first);
                values.Add(ListRows[i].second);
            }
            FField->SetLookupListKeys(&keys);
            FField->SetLookupListValues(&values);
            FField->SetLookupType(TLookupType::ltList);
            break;
        }
    }
    FField->RefreshLookup();
}

// ---------------------------------------------------------------------------------------------

namespace {

// Copies the list and its descendants by recursion, so the menu can be as deep as the lists are
// nested. The Kind stays lmList by default.
TLookupMenuItem LookupMenuItemOf(TLookupList* List) {
    TLookupMenuItem item;
    item.Caption = List->ListName;
    item.ListId = List->ListId;
    for (int i = 0; i < List->ChildLists().Count(); ++i)
        item.Children.push_back(LookupMenuItemOf(List->ChildLists().GetItem(i)));
    return item;
}

// Searches depth first: a list is tested before its children, and its children before its next
// sibling. The first match wins, and null means that no level has the id.
TLookupList* FindLookupListById(TLookupLists& Lists, int32_t Id) {
    for (int i = 0; i < Lists.Count(); ++i) {
        TLookupList* list = Lists.GetItem(i);
        if (list->ListId == Id) return list;
        if (TLookupList* child = FindLookupListById(list->ChildLists(), Id)) return child;
    }
    return nullptr;
}

}  // namespace

std::vector<TLookupMenuItem> BuildLookupMenu(TSQLConnection* Connection) {
    std::vector<TLookupMenuItem> items;
    // This entry and the custom one are present even without a connection, so the menu then has
    // exactly two items.
    items.push_back({TLookupMenuItem::lmNone, "<None>", 0, {}});
    if (Connection) {
        TLookupLists& lists = Connection->LookupLists();
        for (int i = 0; i < lists.Count(); ++i) items.push_back(LookupMenuItemOf(lists.GetItem(i)));
    }
    items.push_back({TLookupMenuItem::lmCustom, "Custom...", 0, {}});
    return items;
}

bool ApplyLookupMenuItem(const TLookupMenuItem& Item, TMapTableField* Field) {
    if (!Field) return false;
    if (Item.Kind == TLookupMenuItem::lmNone) {
        Field->SetLookupType(TLookupType::ltNone);
    } else if (Item.Kind == TLookupMenuItem::lmList && Item.Children.empty()) {
        // The type alone does not say which list is meant, so the id is stored along with it.
        Field->SetLookupListId(Item.ListId);
        Field->SetLookupType(TLookupType::ltInternal);
    } else {
        // A custom item or a list with children ends here with the field unchanged and not
        // refreshed.
        return false;
    }
    Field->RefreshLookup();
    return true;
}

std::string LookupListName(TSQLConnection* Connection, int32_t ListId) {
    if (!Connection) return std::string();
    TLookupList* list = FindLookupListById(Connection->LookupLists(), ListId);
    return list ? list->ListName : std::string();
}

// ---------------------------------------------------------------------------------------------

void TSQLColumnsModel::SetResult(TMapTable* Table, TSQLResult* Result) {
    FTable = Table;
    FResult = Result;
}

const std::vector<std::string>& TSQLColumnsModel::Headers() {
    static const std::vector<std::string> headers = {"#", "Field name", "Data type", "Lookup table", "Display label"};
    return headers;
}

// A result takes precedence over the table's own settings. Without either the count is zero, which
// makes the range checks elsewhere reject each row.
int TSQLColumnsModel::RowCount() const {
    if (FResult) return FResult->Columns().Count();
    return FTable ? FTable->Fields()->Count() : 0;
}

bool TSQLColumnsModel::ColumnShown(int Column) const { return FResult || Column == 1 || Column == 3; }

// Without a result, rows map to settings by position. With one, the row's column name is looked up
// among the settings, since the two orders need not agree. Null means a missing table, a row out
// of range, or a column that has no setting while Create is false.
TMapTableField* TSQLColumnsModel::FieldOf(int Row, bool Create) const {
    if (!FTable || Row < 0 || Row >= RowCount()) return nullptr;
    if (!FResult) return FTable->Fields()->GetItem(Row);
    const std::string& name = FResult->Columns().GetItem(Row)->Name;
    TMapTableField* field = FTable->Fields()->GetByName(name);
    if (!field && Create) field = FTable->Fields()->Add(name, TColumnType::ctUnknown, 0);
    return field;
}

std::string TSQLColumnsModel::Cell(int Row, int Column) const {
    if (Row < 0 || Row >= RowCount()) return std::string();
    // Reading a cell must not add settings, hence Create is false; a column without one shows
    // empty lookup and label cells.
    TMapTableField* field = FieldOf(Row, false);
    const TDataColumn* column = FResult ? FResult->Columns().GetItem(Row) : nullptr;
    switch (Column) {
        case 0: return std::to_string(Row + 1);
        case 1: return column ? column->Name : (field ? field->FieldName() : std::string());
        case 2: return column ? column->DeclaredType : std::string();
        case 3:
            if (!field || !field->IsLookup()) return std::string();
            // Only an internal lookup has a list name to show; the other lookup kinds share one
            // caption.
            if (field->LookupType() == TLookupType::ltInternal)
                return LookupListName(FTable->Connection(), field->LookupListId());
            return "Custom...";
        case 4: return field ? field->DisplayLabel() : std::string();
        default: return std::string();
    }
}

void TSQLColumnsModel::SetDisplayLabel(int Row, const std::string& Text) {
    if (TMapTableField* field = FieldOf(Row, true)) field->SetDisplayLabel(Text);
}

bool TSQLColumnsModel::MenuItemChosen(int Row, const TLookupMenuItem& Item) {
    // Choosing none on a column without a setting adds nothing, as there is no lookup to remove. A
    // list without children does add one, and so does the custom item, even though the call then
    // returns false.
    TMapTableField* field = FieldOf(Row, Item.Kind != TLookupMenuItem::lmNone && Item.Children.empty());
    if (!ApplyLookupMenuItem(Item, field)) return false;
    // Only a chosen list needs lookups added to the result; for none, applying the item is enough.
    if (Item.Kind == TLookupMenuItem::lmList) CustomLookupDone();
    return true;
}

void TSQLColumnsModel::CustomLookupDone() {
    // Without a result there is nothing to attach lookups to, so a grid of plain table settings
    // skips this.
    if (FTable && FResult) FTable->AddLookups(*FResult);
}

}  // namespace tarvik
