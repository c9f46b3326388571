// What the structure grid, the add-column dialog and the restructure dialog do without their
// windows: the grid's cell texts, the enabled state of every button, the column list being
// edited and the statement that is finally run. The statements themselves come from the table
// description; these classes only decide what goes into it.
//
// What must stay true:
// - only a successful run changes the table description; a cancel or an SQL error leaves its
//   Columns and the database as they were;
// - a created table that was not executed leaves no description in the connection's list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLColumn;
class TSQLConnection;
class TSQLTable;
class TStrings;

// The structure grid's columns, in order.
extern const char* const StructureGridCaptions[8];
// The text of one cell of the structure grid (Row: a column of the table).
std::string StructureCellText(TSQLTable& Table, int Row, int Col);
// Stores an in-place edit of "Display label" (5), "Units" (6) or "Notes" (7); an untracked
// column starts being tracked.
void StructureSetCellText(TSQLTable& Table, int Row, int Col, const std::string& Text);
// "Track column": a tracked column loses its metadata row, an untracked one gets one.
void StructureToggleTracking(TSQLTable& Table, int Row);
// The "Units" menu: the units in use, most used first, then "°²³" when not among them.
std::vector<std::string> StructureUnitChoices(TSQLConnection& Connection);

class TAddColumnLogic {
public:
    explicit TAddColumnLogic(TSQLTable& ATable);
    ~TAddColumnLogic();

    static const std::vector<std::string>& TypeChoices();

    TSQLTable& TableInfo;
    std::unique_ptr<TSQLColumn> FieldDesc;
    std::string ColumnName;  // the result
    std::string NameText;
    int TypeIndex = -1;
    std::string DeclarationText;
    std::vector<std::string> DeclarationChoices;
    std::string DefaultText;
    std::string SQL;  // the memo
    bool AddEnabled = false;

    void SetName(const std::string& Text);
    void SetType(int Index);
    void SetDeclaration(const std::string& Text);
    void SetDefault(const std::string& Text);
    // Runs the memo; on success the table has the column and its metadata row.
    void Add();

private:
    void Rebuild();
};

class TRestructureLogic {
public:
    explicit TRestructureLogic(TSQLTable& ATable);

    static const std::vector<std::string>& TypeChoices();

    TSQLTable& Table;
    std::string SelectColumn;
    std::string Caption = "Restructure table";
    std::string TableNameText;
    std::vector<std::string> Items;  // the column list's captions
    std::vector<int> Selection;
    // The editors.
    std::string NameText;
    int TypeIndex = -1;
    std::string DeclarationText;
    std::vector<std::string> DeclarationChoices;
    std::string DefaultText;
    bool PrimaryKey = false, Required = false, RequiredLocked = false;
    bool Indexed = false, Unique = false, IndexedLocked = false;
    bool AddEnabled = false, UpdateEnabled = false, RemoveEnabled = false, ExecuteEnabled = false;
    std::string SQL;  // the memo

    // Fills the name box and the list from NewColumns and selects SelectColumn.
    void LoadColumns();
    void SetTableName(const std::string& Text);
    void Select(const std::vector<int>& Indices);
    void EditName(const std::string& Text);
    void EditDeclaration(const std::string& Text);
    void EditDefault(const std::string& Text);
    void EditType(int Index);
    void CheckPrimaryKey(bool Checked);
    void CheckRequired(bool Checked);
    void CheckUnique(bool Checked);
    void CheckIndexed(bool Checked);
    void Update();
    void Add();
    void Remove();
    // Moves column From to the place of To (-1 or past the end: the last place).
    void Move(int From, int To);
    void GetCreateSQL();
    // Runs the memo in one transaction; an error rolls back and passes on.
    void Execute();

private:
    void LoadEditors(int Index);
    void TypeChanged();
};

// Shows a restructure dialog; true when it ended with OK.
using TShowRestructureFn = std::function<bool(TRestructureLogic&)>;
// A new table through the dialog "Create table"; null (and no description left) when cancelled.
TSQLTable* CreateTableDlg(TSQLConnection& Connection, const TShowRestructureFn& Show);

}  // namespace tarvik
