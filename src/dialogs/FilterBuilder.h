// What the filter builder does apart from its window: the rows of clickable words a filter tree
// reads as, the menus each word opens, the edits those menus make, and the value lists and
// value commands that read the table. The wizard around it keeps the filter text and the tree
// in step without losing a hand-edited text.
//
// What must stay true:
// - every statement run here quotes the column and table names through the connection and
//   takes no user text into the SQL;
// - the tree is the builder's own copy: the caller's tree changes only when it copies it back.
#pragma once

#include "data/DataCursor.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TMapTable;
class TQueryItem;
class TSQLConnection;

// One word of a row and what a click on it opens.
enum class TFilterWordKind { Bullet, Lead, GroupOperator, Trail, Field, Operator, Value1, Separator, Value2 };
struct TFilterWord {
    TFilterWordKind Kind;
    std::string Text;
    bool Clickable = false;
};
struct TFilterRow {
    TQueryItem* Item = nullptr;
    int Level = 0;
    // Row position in the panel's content: the root at 3, each further row RowHeight lower.
    int Top = 0;
    std::vector<TFilterWord> Words;
};

class TFilterBuilderModel {
public:
    TFilterBuilderModel();
    ~TFilterBuilderModel();
    TFilterBuilderModel(const TFilterBuilderModel&) = delete;
    TFilterBuilderModel& operator=(const TFilterBuilderModel&) = delete;

    // The offered columns (copied), the connection that quotes names and answers value queries,
    // and the table whose values are listed (empty: no value list).
    void SetColumns(const TDataColumns* Columns, TSQLConnection* Connection, const std::string& TableName);
    TSQLConnection* Connection() const { return FConnection; }
    const std::string& TableName() const { return FTableName; }
    const TDataColumns& Columns() const { return *FColumns; }
    // Copies Tree into the root; an empty tree becomes a group with one "<unknown>" condition.
    void SetQuery(const TQueryItem* Tree);
    // The root, still owned here.
    TQueryItem* Query() const { return FRoot; }
    std::string FilterText() const;

    // The rows in pre-order; Top uses RowHeight.
    std::vector<TFilterRow> Rows(int RowHeight) const;

    // Bullet menu of Item and its commands (by index). Answers whether the tree changed.
    static std::vector<std::string> BulletMenu(const TQueryItem* Item);
    bool BulletCommand(TQueryItem* Item, int Index);
    static const std::vector<std::string>& GroupOperators();
    // Field names in menu columns of at most 20 entries.
    std::vector<std::vector<std::string>> FieldMenuColumns() const;
    // Empty when the item has no known column.
    std::vector<std::string> OperatorMenu(const TQueryItem* Item) const;
    static const std::vector<std::string>& OperatorsFor(TColumnType Type);
    const TDataColumn* ColumnOf(const TQueryItem* Item) const;

    // The drop-down list of a value word: the column's lookup values, else the table's distinct
    // values; Changed is false (list to be left as it was) without a column or a source. A
    // failing query gives an empty list.
    std::vector<std::string> ValueList(const TQueryItem* Item, bool& Changed) const;

    // The value menu of a value word (for a chosen field) and its commands.
    static const std::vector<std::string>& ValueMenu();
    enum TValueCommand { vcUnique, vcMinimum, vcMaximum, vcMean, vcMedian };
    // The unique values (at most Limit) for vcUnique, else one value; raises the connection's
    // error. Empty without a table.
    std::vector<std::string> RunValueCommand(const TQueryItem* Item, TValueCommand Command, int Limit = 1000) const;

private:
    void Attach(TQueryItem* Item) const;
    std::string QuotedField(const std::string& Name) const;

    std::unique_ptr<TDataColumns> FColumns;
    TSQLConnection* FConnection = nullptr;
    std::string FTableName;
    TQueryItem* FRoot = nullptr;
};

// The wizard: the builder, the filter text and the test run.
class TFilterWizardModel {
public:
    explicit TFilterWizardModel(TFilterBuilderModel& ABuilder) : Builder(ABuilder) {}
    TFilterBuilderModel& Builder;
    // Table of the test run (optional).
    TMapTable* MapTable = nullptr;

    // The caller's text on opening. A text that is not the tree's counts as hand-edited.
    void SetFilter(const std::string& Text);
    const std::string& Filter() const { return FFilter; }
    bool HandEdited() const { return FHandEdited; }
    // The "Text" page was edited.
    void TextEdited(const std::string& Text);
    // The tree changed. With a hand-edited text, Ask decides whether the text is regenerated
    // (asked once; a "no" keeps the text until the user edits it again).
    template <typename TAsk>
    void TreeChanged(TAsk&& Ask) {
        if (FHandEdited && !FKeepHandEdit) {
            if (!Ask()) {
                FKeepHandEdit = true;
                return;
            }
            FHandEdited = false;
        }
        if (!FHandEdited) FFilter = Builder.FilterText();
    }
    // The statement of the test run: the table's rows with the filter as the only condition;
    // empty without a table.
    std::string TestSQL() const;

private:
    std::string FFilter;
    bool FHandEdited = false, FKeepHandEdit = false;
};

}  // namespace tarvik
