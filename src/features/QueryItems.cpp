/*
 * Builds the text of an SQL condition from a tree in which each item is either a single comparison
 * or a group joined by AND or OR. Filter descends the tree: groups collect the filters of their
 * children, and comparisons turn field, operator and values into SQL. An item that yields empty
 * text is left out by the group above it. The map table, connection and columns are read from the
 * root item, so the whole tree shares them.
 */
#include "features/QueryItems.h"

#include "data/FieldValues.h"
#include "data/SQLConnection.h"
#include "data/SQLDialect.h"
#include "features/MapTable.h"

#include <algorithm>

namespace tarvik {

TARVIK_REGISTER_CLASS(TQueryGroup, TCollection) {}

TARVIK_REGISTER_CLASS(TQueryItem, TCollectionItem) {
    // The nested group is stored only for a group item, though a comparison has one too.
    c.Property("QueryGroup", &TQueryItem::QueryGroup).Stored(&TQueryItem::IsGroup);
    c.Property("GroupOperator", &TQueryItem::GroupOperator, &TQueryItem::SetGroupOperator);
    c.Property("IsGroup", &TQueryItem::IsGroup, &TQueryItem::SetIsGroup);
    c.Property("FieldName", &TQueryItem::FieldName, &TQueryItem::SetFieldName);
    c.Property("Oper", &TQueryItem::Oper, &TQueryItem::SetOper);
    c.Property("Value1", &TQueryItem::Value1, &TQueryItem::SetValue1);
    c.Property("Value2", &TQueryItem::Value2, &TQueryItem::SetValue2);
}

// ---------------------------------------------------------------------------------------------
// TQueryGroup

TQueryGroup::TQueryGroup(TQueryItem* Owner) : TCollection(ItemClassOf<TQueryItem>()), FQueryItem(Owner) {}

TQueryItem* TQueryGroup::GetItem(int Index) const { return static_cast<TQueryItem*>(TCollection::GetItem(Index)); }

TQueryItem* TQueryGroup::Add() { return static_cast<TQueryItem*>(TCollection::Add()); }

// Empties this group, then copies the source's items; each item's Assign comes back here for its
// nested group, so the whole tree is copied. The source must be a different group, since this one
// is cleared first. A source of another type leaves the group empty.
void TQueryGroup::Assign(TObject* Source) {
    // Only the root's group takes over the map table; deeper items read it through their root.
    if (auto* source = dynamic_cast<TQueryGroup*>(Source); source && source->FQueryItem && FQueryItem &&
                                                         FQueryItem == FQueryItem->RootItem())
        FQueryItem->SetMapTable(source->FQueryItem->MapTable());
    BeginUpdate();
    Clear();
    if (auto* source = dynamic_cast<TQueryGroup*>(Source))
        for (int i = 0; i < source->Count(); ++i) Add()->Assign(source->GetItem(i));
    EndUpdate();
}

// ---------------------------------------------------------------------------------------------
// TQueryItem

TQueryItem::TQueryItem(TCollection* Collection) : TCollectionItem(Collection) {
    FQueryGroup = new TQueryGroup(this);
    // An item placed in another item's group takes that item's root and a level one deeper;
    // GroupFilter uses the level to decide on parentheses.
    if (auto* group = dynamic_cast<TQueryGroup*>(Collection); group && group->QueryItem()) {
        FParentItem = group->QueryItem();
        FRootItem = FParentItem->RootItem();
        FLevel = FParentItem->Level() + 1;
    }
}

TQueryItem::~TQueryItem() { delete FQueryGroup; }

TQueryItem* TQueryItem::CreateRoot(TMapTable* MapTable) {
    auto* root = Construct<TQueryItem>(static_cast<TCollection*>(nullptr));
    root->FMapTable = MapTable;
    root->FIsGroup = true;
    return root;
}

const std::vector<std::string>& TQueryItem::Operators() {
    static const std::vector<std::string> ops = {
        "starts with", "is equal to",   "is not equal to", "is greater than", "is greater than or equal to",
        "is less than", "is less than or equal to", "is at least", "is not more than", "is between",
        "is not between", "is null", "is true", "is false"};
    return ops;
}

TMapTable* TQueryItem::MapTable() const { return RootItem()->FMapTable; }

TSQLConnection* TQueryItem::Connection() const { return RootItem()->FConnection; }

const TDataColumns* TQueryItem::Columns() const { return RootItem()->FColumns; }

void TQueryItem::SetGroupOperator(const std::string& Value) { FGroupOperator = Value; }

// Neither the nested items nor the field and values are cleared, so switching back brings the
// former state into use again.
void TQueryItem::SetIsGroup(bool Value) { FIsGroup = Value; }

void TQueryItem::SetFieldName(const std::string& Value) {
    // Setting the same name again keeps the operator. With a new name it stays if Operators lists
    // it, but UnknownField resets it to "starts with" in any case.
    if (Value == FFieldName) return;
    FFieldName = Value;
    FValidOps = Operators();
    if (Value == UnknownField || std::find(FValidOps.begin(), FValidOps.end(), FOper) == FValidOps.end())
        FOper = "starts with";
}

void TQueryItem::SetOper(const std::string& Value) { FOper = Value; }

void TQueryItem::SetValue1(const std::string& Value) { FValue1 = Value; }

void TQueryItem::SetValue2(const std::string& Value) { FValue2 = Value; }

// Removes the nested items only; the item's own field, operator and values stay.
void TQueryItem::Clear() { FQueryGroup->Clear(); }

void TQueryItem::Assign(TObject* Source) {
    auto* source = dynamic_cast<TQueryItem*>(Source);
    if (!source) {
        TCollectionItem::Assign(Source);
        return;
    }
    SetIsGroup(source->IsGroup());
    SetGroupOperator(source->GroupOperator());
    FQueryGroup->Assign(source->QueryGroup());
    // Copied as stored: the operator must not be reset by the field's rule.
    FFieldName = source->FieldName();
    FValidOps = source->FValidOps;
    SetOper(source->Oper());
    SetValue1(source->Value1());
    SetValue2(source->Value2());
}

std::string TQueryItem::Filter() const { return FIsGroup ? GroupFilter() : ConditionFilter(); }

std::string TQueryItem::GroupFilter() const {
    std::string word;
    bool negate = false;
    // "none" is a negated OR and "not all" a negated AND. A word outside these four gives empty
    // text, so the group sets no condition.
    if (FGroupOperator == "any") word = "OR";
    else if (FGroupOperator == "all") word = "AND";
    else if (FGroupOperator == "none") word = "OR", negate = true;
    else if (FGroupOperator == "not all") word = "AND", negate = true;
    else return std::string();
    std::string text;
    int parts = 0;
    for (int i = 0; i < FQueryGroup->Count(); ++i) {
        const std::string child = FQueryGroup->GetItem(i)->Filter();
        if (child.empty()) continue;
        if (parts++ > 0) text += " " + word + " ";
        text += child;
    }
    if (parts == 0) return std::string();
    // The negation covers the joined text, and the outer parentheses come after it: "none" over
    // (a) and (b) below the root gives (NOT ((a) OR (b))). With a single part nothing was joined,
    // so no outer pair is added, and the root has no neighbours to be kept apart from.
    if (negate) text = "NOT (" + text + ")";
    if (parts > 1 && FLevel > 0) text = "(" + text + ")";
    return text;
}

std::string TQueryItem::ConditionFilter() const {
    if (FFieldName == UnknownField) return std::string();
    const TSQLConnection* connection = Connection();
    // Quoted whether or not a connection is at hand: the name comes from stored settings.
    const std::string column = connection ? connection->QuoteIdent(FFieldName, true, false, false)
                                          : DefaultDialect().QuoteIdent(FFieldName);
    auto quote = [connection](const std::string& text) {
        return connection ? connection->QuoteString(text) : DefaultDialect().QuoteString(text);
    };
    TColumnType kind = TColumnType::ctUnknown;
    bool hasKind = false;
    // A text or date column decides by its type, so 123 for a text column is quoted. For other
    // columns, or without column data, the first value decides: 12 goes in as a number, abc as a
    // quoted text.
    if (const TDataColumns* columns = Columns())
        if (const TDataColumn* col = columns->GetByName(FFieldName);
            col && (col->ColumnType == TColumnType::ctText || col->ColumnType == TColumnType::ctDateTime)) {
            kind = col->ColumnType;
            hasKind = true;
        }
    if (!hasKind) {
        switch (ClassifyNumberText(FValue1)) {
            case 0: break;
            case 1: kind = TColumnType::ctInteger, hasKind = true; break;
            case 2: kind = TColumnType::ctFloat, hasKind = true; break;
            default: kind = TColumnType::ctText, hasKind = true; break;
        }
    }
    // A date column's value goes bare only when it is a number (a julian day); any other date
    // text is a literal, so a value cannot extend the condition.
    const bool bare = hasKind && kind != TColumnType::ctText &&
                      (kind != TColumnType::ctDateTime || ClassifyNumberText(FValue1) == 1 ||
                       ClassifyNumberText(FValue1) == 2);
    std::string operand;
    if (bare) {
        operand = FValue1;
    } else {
        // The wildcard is added before quoting so that it lies inside the literal: Ab becomes
        // 'Ab%'.
        if (FOper == "starts with") operand = FValue1 + "%";
        else if (FOper == "contains") operand = "%" + FValue1 + "%";
        else operand = FValue1;
        operand = quote(operand);
    }
    std::string operand2;
    if (FOper == "is between" || FOper == "is not between") {
        // The second value is tested by itself: after a bare 5, the value 10 goes in bare too, but
        // x becomes 'x'.
        const uint8_t kind2 = ClassifyNumberText(FValue2);
        operand2 = (bare && (kind2 == 1 || kind2 == 2)) ? FValue2 : quote(FValue2);
    }
    const std::string& op = FOper;
    if (op == "is equal to") return "(" + column + "=" + operand + ")";
    if (op == "is not equal to") return "(" + column + "<>" + operand + ")";
    if (op == "is greater than") return "(" + column + ">" + operand + ")";
    if (op == "is greater than or equal to" || op == "is at least") return "(" + column + ">=" + operand + ")";
    if (op == "is less than") return "(" + column + "<" + operand + ")";
    if (op == "is less than or equal to" || op == "is not more than") return "(" + column + "<=" + operand + ")";
    if (op == "is true") return "(" + column + "=1)";
    // A value other than 1 counts as false, but NULL does not match, since comparing it yields
    // NULL.
    if (op == "is false") return "(" + column + "<>1)";
    if (op == "is between") return "(" + column + " BETWEEN " + operand + " AND " + operand2 + ")";
    if (op == "is not between") return "NOT (" + column + " BETWEEN " + operand + " AND " + operand2 + ")";
    if (op == "starts with" || op == "contains") return "(" + column + " LIKE " + operand + ")";
    if (op == "is null") return "(" + column + " IS NULL)";
    if (op == "is not null") return "(" + column + " IS NOT NULL)";
    // An unknown operator gives empty text, so the group above leaves this comparison out.
    return std::string();
}

}  // namespace tarvik
