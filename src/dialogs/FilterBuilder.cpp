/*
 * Shows a tree of query items as rows of words, applies menu commands to that tree and reads
 * values from a database table to help fill in conditions. The builder holds one root item and its
 * own column list; SetColumns and SetQuery both hook the root up to the current connection and
 * columns. Rows flattens the tree on demand, so a caller asks for fresh rows after a BulletCommand
 * that answers true. The wizard keeps a filter text beside the tree and compares it with
 * FilterText to tell whether it was edited by hand.
 */
#include "dialogs/FilterBuilder.h"

#include "data/LookupLists.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "features/QueryItems.h"
#include "platform/rtl/Classes.h"

#include <algorithm>

namespace tarvik {

namespace {

// FieldMenuColumns starts a new menu column after this many names, so 45 fields make columns of
// 20, 20 and 5.
constexpr int FieldMenuBreak = 20;

// Matched by exact text, so these words must stay the same as those in OperatorsFor; a changed
// spelling would make the row show a value word for an operator that has none.
bool OperatorTakesNoValue(const std::string& Oper) {
    return Oper == "is true" || Oper == "is false" || Oper == "is null" || Oper == "is not null";
}

bool OperatorTakesRange(const std::string& Oper) { return Oper == "is between" || Oper == "is not between"; }

// An empty value would leave a word with no text to click on, so it is shown as a placeholder.
// Only the row text changes, not the item's value.
std::string ValueWordText(const std::string& Value) { return Value.empty() ? std::string("<blank>") : Value; }

// Appends the row of Item and then, by recursion, those of its children, so a parent comes before
// its children and siblings keep their order. Rows is shared by the whole walk, and its size
// serves as the row number.
void CollectFilterRows(TQueryItem* Item, int RowHeight, std::vector<TFilterRow>& Rows) {
    TFilterRow Row;
    Row.Item = Item;
    Row.Level = Item->Level();
    // Taken before this row is pushed, so the size counts the rows above it: with a RowHeight of
    // 20 the third row gets 3 + 2 * 20 = 43.
    Row.Top = 3 + static_cast<int>(Rows.size()) * RowHeight;
    Row.Words.push_back({TFilterWordKind::Bullet, "\xC2\xBB", true});
    if (Item->IsGroup()) {
        if (Item->Level() == 0) Row.Words.push_back({TFilterWordKind::Lead, "Include records where ", false});
        Row.Words.push_back({TFilterWordKind::GroupOperator, Item->GroupOperator(), true});
        Row.Words.push_back({TFilterWordKind::Trail, " of the following apply:", false});
    } else {
        Row.Words.push_back({TFilterWordKind::Field, Item->FieldName(), true});
        Row.Words.push_back({TFilterWordKind::Operator, Item->Oper(), true});
        // The operator decides how many value words follow: "is null" gives none, "is equal to"
        // gives one, and "is between" gives Value1, "and", Value2.
        if (!OperatorTakesNoValue(Item->Oper())) {
            Row.Words.push_back({TFilterWordKind::Value1, ValueWordText(Item->Value1()), true});
            if (OperatorTakesRange(Item->Oper())) {
                Row.Words.push_back({TFilterWordKind::Separator, "and", false});
                Row.Words.push_back({TFilterWordKind::Value2, ValueWordText(Item->Value2()), true});
            }
        }
    }
    // The row goes in before the children are visited, because their Top depends on it being
    // counted. Row is moved from here, so the code below reads Item instead.
    Rows.push_back(std::move(Row));
    if (Item->IsGroup())
        for (int i = 0; i < Item->QueryGroup()->Count(); ++i)
            CollectFilterRows(Item->QueryGroup()->GetItem(i), RowHeight, Rows);
}

}  // namespace

// The column list is created first because the root is handed a raw pointer to it.
TFilterBuilderModel::TFilterBuilderModel() : FColumns(std::make_unique<TDataColumns>(nullptr)) {
    FRoot = TQueryItem::CreateRoot(nullptr);
    FRoot->SetColumns(FColumns.get());
}

// The root is deleted in the body, before the members are destroyed, so FColumns still exists
// while the tree that was given its address goes away.
TFilterBuilderModel::~TFilterBuilderModel() { delete FRoot; }

// Refills the existing column list instead of replacing it, so the address given to the tree stays
// valid. Null Columns leaves the list empty. The connection is kept as a plain pointer and is not
// deleted here.
void TFilterBuilderModel::SetColumns(const TDataColumns* Columns, TSQLConnection* Connection,
                                     const std::string& TableName) {
    FColumns->Clear();
    if (Columns) FColumns->Assign(*Columns);
    FConnection = Connection;
    FTableName = TableName;
    FRoot->SetConnection(Connection);
    FRoot->SetColumns(FColumns.get());
}

void TFilterBuilderModel::SetQuery(const TQueryItem* Tree) {
    if (Tree) FRoot->Assign(const_cast<TQueryItem*>(Tree));
    else FRoot->Clear();
    // Set again after the copy or the clearing, so that the root works with this builder's
    // connection and columns whatever the source tree used.
    FRoot->SetConnection(FConnection);
    FRoot->SetColumns(FColumns.get());
    // Without a child there would be no condition row to click on, so an empty root becomes a
    // group holding one new item.
    if (FRoot->QueryGroup()->Count() == 0) {
        FRoot->SetIsGroup(true);
        FRoot->QueryGroup()->Add();
    }
}

std::string TFilterBuilderModel::FilterText() const { return FRoot->Filter(); }

std::vector<TFilterRow> TFilterBuilderModel::Rows(int RowHeight) const {
    std::vector<TFilterRow> rows;
    CollectFilterRows(FRoot, RowHeight, rows);
    return rows;
}

std::vector<std::string> TFilterBuilderModel::BulletMenu(const TQueryItem* Item) {
    if (Item->IsGroup())
        return {"Create a new item inside this group", "Create a new group inside this group", "Delete this group"};
    return {"Create a new item below this item", "Create a new group below this item", "Delete this item"};
}

// Index is the position in BulletMenu: 0 adds an item, 1 adds a group, 2 deletes; another index
// changes nothing and answers false. After a deletion Item is gone, and rows fetched earlier still
// point to it.
bool TFilterBuilderModel::BulletCommand(TQueryItem* Item, int Index) {
    if (Index == 2) {
        // The root stays, since the builder keeps using FRoot and deletes it itself.
        if (Item == FRoot || !Item->GetCollection()) return false;
        delete Item;
        return true;
    }
    if (Index != 0 && Index != 1) return false;
    TQueryItem* added = nullptr;
    if (Item->IsGroup()) {
        added = Item->QueryGroup()->Add();
    } else {
        // A condition cannot hold children, so the new item becomes its sibling. An item outside a
        // query group has no place for one, and the command is refused.
        auto* group = dynamic_cast<TQueryGroup*>(Item->GetCollection());
        if (!group) return false;
        added = group->Add();
        // Moves the new item directly below the clicked one: for an item at index 2 it ends up at
        // index 3.
        added->SetIndex(Item->GetIndex() + 1);
    }
    if (Index == 1) {
        added->SetIsGroup(true);
        // A new group starts with one condition, so that it has a row to edit.
        added->QueryGroup()->Add();
    }
    return true;
}

const std::vector<std::string>& TFilterBuilderModel::GroupOperators() {
    static const std::vector<std::string> words = {"all", "any", "none", "not all"};
    return words;
}

std::vector<std::vector<std::string>> TFilterBuilderModel::FieldMenuColumns() const {
    std::vector<std::vector<std::string>> columns;
    for (int i = 0; i < FColumns->Count(); ++i) {
        if (i % FieldMenuBreak == 0) columns.emplace_back();
        columns.back().push_back(FColumns->GetItem(i)->Name);
    }
    return columns;
}

// Null for a group, for an item whose field is not chosen yet, and for a name the column list does
// not have. OperatorMenu and ValueList rely on this to offer nothing in those cases.
const TDataColumn* TFilterBuilderModel::ColumnOf(const TQueryItem* Item) const {
    if (Item->IsGroup() || Item->FieldName() == TQueryItem::UnknownField) return nullptr;
    return FColumns->GetByName(Item->FieldName());
}

const std::vector<std::string>& TFilterBuilderModel::OperatorsFor(TColumnType Type) {
    static const std::vector<std::string> text = {
        "starts with",     "contains",     "is equal to",  "is not equal to", "is greater than",
        "is greater than or equal to", "is less than", "is less than or equal to", "is between",
        "is not between",  "is null",      "is not null"};
    static const std::vector<std::string> boolean = {"is true", "is false", "is null", "is not null"};
    static const std::vector<std::string> other = {
        "is equal to", "is not equal to", "is greater than", "is greater than or equal to", "is less than",
        "is less than or equal to", "is between", "is at least", "is not more than", "is not between",
        "is null",     "is not null"};
    if (Type == TColumnType::ctText) return text;
    if (Type == TColumnType::ctBoolean) return boolean;
    return other;
}

std::vector<std::string> TFilterBuilderModel::OperatorMenu(const TQueryItem* Item) const {
    const TDataColumn* column = ColumnOf(Item);
    if (!column) return {};
    return OperatorsFor(column->ColumnType);
}

// Uses FConnection unchecked; RunValueCommand returns early without a connection before it gets
// here.
std::string TFilterBuilderModel::QuotedField(const std::string& Name) const {
    return FConnection->QuoteIdent(Name, true, false, false);
}

std::vector<std::string> TFilterBuilderModel::ValueList(const TQueryItem* Item, bool& Changed) const {
    Changed = false;
    std::vector<std::string> values;
    const TDataColumn* column = ColumnOf(Item);
    if (!column) return values;
    if (column->LookupList) {
        Changed = true;
        TStringList list;
        const_cast<TDataColumn*>(column)->GetLookupValues(list);
        for (int i = 0; i < list.Count(); ++i) values.push_back(list[i]);
        return values;
    }
    if (!FConnection || FTableName.empty()) return values;
    // Set before the query runs, so a failure still reports a change and the caller replaces its
    // old list with an empty one.
    Changed = true;
    try {
        // The -1 leaves out the limit clause, so the list holds all distinct values.
        values = RunValueCommand(Item, vcUnique, -1);
    } catch (const std::exception&) {
        // The list is a convenience: a table that does not answer leaves it empty.
        values.clear();
    }
    return values;
}

const std::vector<std::string>& TFilterBuilderModel::ValueMenu() {
    static const std::vector<std::string> items = {"List of &unique values", "Get &minimum value",
                                                   "&Get ma&ximum value", "Get m&ean value", "Get me&dian value"};
    return items;
}

// Reads the whole table, not just the rows the filter lets through. Apart from vcUnique, the
// commands fill text and share the single push_back at the end.
std::vector<std::string> TFilterBuilderModel::RunValueCommand(const TQueryItem* Item, TValueCommand Command,
                                                              int Limit) const {
    std::vector<std::string> values;
    if (!FConnection || FTableName.empty() || Item->IsGroup() || Item->FieldName() == TQueryItem::UnknownField)
        return values;
    const std::string field = QuotedField(Item->FieldName());
    const std::string table = FConnection->QuoteIdent(FTableName, true, false, false);
    std::string text;
    switch (Command) {
        case vcUnique: {
            std::string sql = "SELECT DISTINCT " + field + " FROM " + table;
            if (Limit >= 0) sql += " " + FConnection->GetLimitClause(Limit, 0);
            TStringList list;
            FConnection->SelectTextList(sql, list, true);
            for (int i = 0; i < list.Count(); ++i) values.push_back(list[i]);
            return values;
        }
        case vcMinimum:
            FConnection->SelectText("SELECT Min(" + field + ") FROM " + table, text);
            break;
        case vcMaximum:
            FConnection->SelectText("SELECT Max(" + field + ") FROM " + table, text);
            break;
        case vcMean:
            FConnection->SelectText("SELECT Avg(" + field + ") FROM " + table, text);
            break;
        case vcMedian: {
            // The middle value of the non-null values in order, the mean of the two middle ones
            // for an even count.
            int32_t count = 0;
            // Count of a field skips nulls, as the IS NOT NULL below does, so the offset worked
            // out from it fits the ordered rows. With no values there is no median, and the result
            // stays empty.
            FConnection->SelectInt("SELECT Count(" + field + ") FROM " + table, count);
            if (count <= 0) return values;
            const bool even = count % 2 == 0;
            // For 5 values this takes 1 row at offset 2, the third; for 4 values it takes 2 rows
            // at offset 1, the second and third, which the outer Avg then combines.
            const std::string ordered = "SELECT " + field + " FROM " + table + " WHERE " + field +
                                        " IS NOT NULL ORDER BY " + field + " " +
                                        FConnection->GetLimitClause(even ? 2 : 1, even ? count / 2 - 1 : count / 2);
            FConnection->SelectText(even ? "SELECT Avg(" + field + ") FROM (" + ordered + ") m" : ordered, text);
            break;
        }
    }
    values.push_back(text);
    return values;
}

// ---------------------------------------------------------------------------------------------

void TFilterWizardModel::SetFilter(const std::string& Text) {
    // Compared with the tree as it is now, so the builder must already hold the caller's query;
    // otherwise a matching text would count as hand-edited.
    FFilter = Text;
    FHandEdited = Text != Builder.FilterText();
    FKeepHandEdit = false;
}

void TFilterWizardModel::TextEdited(const std::string& Text) {
    // Text that has not changed is ignored, so an earlier "no" to regenerating it stays in force.
    // A real edit clears that answer, and the next tree change asks again.
    if (Text == FFilter) return;
    FFilter = Text;
    FHandEdited = Text != Builder.FilterText();
    FKeepHandEdit = false;
}

std::string TFilterWizardModel::TestSQL() const {
    if (!MapTable) return std::string();
    // Passes the wizard's own text rather than the tree's, so a hand-edited filter is tested as it
    // stands.
    return MapTable->GetCursorSQL(false, std::string(), FFilter, -1);
}

}  // namespace tarvik
