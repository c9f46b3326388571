/*
 * Backs a table's structure grid and two editors for its columns. The grid functions read and
 * write the live columns directly. TAddColumnLogic keeps one spare column description, rebuilds
 * its ALTER text after each edit and appends the column once that text has run. TRestructureLogic
 * edits Table.NewColumns instead: Select loads a column into the editors, the Edit and Check
 * methods change only the editors and button states, and Update or Add writes them back and
 * regenerates SQL. Items mirrors NewColumns index for index, so both must change together.
 * NewColumns has to be filled, as CreateTableDlg does through BeginAlter, before LoadColumns is
 * called.
 */
#include "dbmanager/TableStructure.h"

#include "data/LookupLists.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace tarvik {

// The position of a caption is the Col that StructureCellText switches on, so the two must be
// reordered together.
const char* const StructureGridCaptions[8] = {"#",            "Field name",    "Data type", "Default",
                                              "Lookup table", "Display label", "Units",     "Notes"};

namespace {

// The declarations a connection offers for a type choice (position + 1 is the column type).
void StructureDeclarations(TSQLConnection& Connection, int TypeIndex, std::vector<std::string>& Choices,
                           std::string& Declaration) {
    Choices.clear();
    // Positions 0 to 6 become column types 1 to 7, so position 2 gives type 3; anything else, such
    // as -1 for no choice, gives type 0.
    const auto type = static_cast<TColumnType>(TypeIndex >= 0 && TypeIndex < 7 ? TypeIndex + 1 : 0);
    TStringList list;
    Connection.GetDataTypeStrings(type, list);
    for (int i = 0; i < list.Count(); ++i) Choices.push_back(list[i]);
    Declaration = Connection.GetDataTypeString(type);
}

bool StructureSameName(const std::string& A, const std::string& B) { return SameText(A, B); }

}  // namespace

// A row outside the column list or an unknown Col gives an empty text. In column 0 an indexed
// column is starred and its places in multi-column indices come before the row number: row 1,
// second in a two-column index, reads "*²2".
std::string StructureCellText(TSQLTable& Table, int Row, int Col) {
    if (Row < 0 || Row >= Table.Columns->Count()) return {};
    TSQLColumn& c = *(*Table.Columns)[Row];
    switch (Col) {
        case 0: {
            std::string signs;
            static const char* const positions[3] = {"¹", "²", "³"};
            for (const auto& ix : Table.Indices) {
                // Single-column indices get no position sign.
                if (ix->ColumnCount() < 2) continue;
                // Only the first three places of an index have a sign, so the bound also keeps p
                // inside positions.
                for (int p = 0; p < std::min(3, ix->ColumnCount()); ++p)
                    if (ix->IndexColumns[static_cast<size_t>(p)] == Row) signs += positions[p];
            }
            return (c.Indexed ? "*" : "") + signs + std::to_string(Row + 1);
        }
        case 1: return c.Name;
        case 2: return c.GetDeclaredType();
        case 3: return c.DefaultValue;
        case 4: {
            if (c.LookupListId < 1 || !Table.Connection) return {};
            TLookupList* list = Table.Connection->LookupLists().FindList(c.LookupListId);
            return list ? list->ListName : std::string();
        }
        case 5: return c.DisplayLabel;
        case 6: return c.Units;
        case 7: return c.Notes;
        default: return {};
    }
}

void StructureSetCellText(TSQLTable& Table, int Row, int Col, const std::string& Text) {
    if (Row < 0 || Row >= Table.Columns->Count() || Col < 5 || Col > 7) return;
    TSQLColumn& c = *(*Table.Columns)[Row];
    (Col == 5 ? c.DisplayLabel : Col == 6 ? c.Units : c.Notes) = Text;
    // The flag is true for a column whose ColumnId is still 0, which has no metadata row yet.
    Table.Connection->SaveColumnInfo(c, c.ColumnId == 0);
}

void StructureToggleTracking(TSQLTable& Table, int Row) {
    if (Row < 0 || Row >= Table.Columns->Count()) return;
    TSQLColumn& c = *(*Table.Columns)[Row];
    // A positive id is a tracked column and drops to 0; any other id becomes -1, the mark SaveInfo
    // finds on a column that is to be tracked.
    c.ColumnId = c.ColumnId > 0 ? 0 : -1;
    Table.SaveInfo();
}

std::vector<std::string> StructureUnitChoices(TSQLConnection& Connection) {
    std::vector<std::string> units;
    auto cursor = Connection.GetCursor(
        "SELECT Units, Count(*) AS C FROM m_columns WHERE Units>'' GROUP BY Units ORDER BY C DESC");
    while (cursor->Fetch()) units.push_back(cursor->GetText(0));
    // Appended after the query's rows, so it comes last unless it is already in use, in which case
    // it keeps its place by count.
    if (std::find(units.begin(), units.end(), "°²³") == units.end()) units.push_back("°²³");
    return units;
}

// ---- add column ----

TAddColumnLogic::TAddColumnLogic(TSQLTable& ATable) : TableInfo(ATable) {
    // A table with its own column class supplies the object through that factory, which must
    // return a TSQLColumn or a descendant because the cast below is unchecked.
    std::unique_ptr<TDataColumn> column =
        ATable.ColumnClass ? ATable.ColumnClass(nullptr) : std::make_unique<TSQLColumn>(nullptr);
    // release hands the object over to FieldDesc, leaving a single owner.
    FieldDesc.reset(static_cast<TSQLColumn*>(column.release()));
    FieldDesc->SQLTable = &ATable;
}

TAddColumnLogic::~TAddColumnLogic() = default;

// The order is fixed: SetType turns the position plus 1 into the column type.
const std::vector<std::string>& TAddColumnLogic::TypeChoices() {
    static const std::vector<std::string> choices{"Integer",  "Numeric",       "Text", "Binary data",
                                                  "Yes / No", "Date and time", "Other"};
    return choices;
}

void TAddColumnLogic::Rebuild() {
    SQL = TableInfo.GetAlterSQL(*FieldDesc);
}

// The column gets the trimmed name while NameText keeps what was typed, so a name of blanks only
// leaves Add disabled.
void TAddColumnLogic::SetName(const std::string& Text) {
    NameText = Text;
    FieldDesc->Name = Trim(Text);
    // The server would refuse a second column of the name; say so before it is asked.
    AddEnabled = !FieldDesc->Name.empty() && TableInfo.Columns->FindIndex(FieldDesc->Name, false) < 0;
    Rebuild();
}

void TAddColumnLogic::SetType(int Index) {
    TypeIndex = Index;
    FieldDesc->ColumnType = static_cast<TColumnType>(Index >= 0 && Index < 7 ? Index + 1 : 0);
    StructureDeclarations(*TableInfo.Connection, Index, DeclarationChoices, DeclarationText);
    // Choosing a type replaces the declaration with the connection's default for it. The argument
    // is the member itself, so the assignment inside changes nothing and the call serves to pass
    // the text on to FieldDesc and rebuild the SQL.
    SetDeclaration(DeclarationText);
}

void TAddColumnLogic::SetDeclaration(const std::string& Text) {
    DeclarationText = Text;
    FieldDesc->DeclaredType = Text;
    Rebuild();
    AddEnabled = !FieldDesc->Name.empty() && TableInfo.Columns->FindIndex(FieldDesc->Name, false) < 0;
}

void TAddColumnLogic::SetDefault(const std::string& Text) {
    DefaultText = Text;
    FieldDesc->DefaultValue = Text;
    Rebuild();
}

void TAddColumnLogic::Add() {
    // Runs before the description is touched: if the statement raises, Columns stays as it was.
    TableInfo.Connection->Execute(SQL);
    ColumnName = NameText;
    TSQLColumn* column = TableInfo.Columns->Add(*FieldDesc);
    // The link is set before saving so that the column held by the list refers to this table.
    column->SQLTable = &TableInfo;
    TableInfo.Connection->SaveColumnInfo(*column, true);
}

// ---- restructure ----

TRestructureLogic::TRestructureLogic(TSQLTable& ATable) : Table(ATable) {}

const std::vector<std::string>& TRestructureLogic::TypeChoices() {
    static const std::vector<std::string> choices{"Integer",  "Floating point", "Text", "Binary data",
                                                  "Yes / No", "Date and time",  "Other"};
    return choices;
}

void TRestructureLogic::LoadColumns() {
    // A copy or a table without a name yet shows the new name; otherwise the current one is shown.
    TableNameText = Table.Copying || Table.TableName.empty() ? Table.NewTableName : Table.TableName;
    Items.clear();
    for (int i = 0; i < Table.NewColumns->Count(); ++i) Items.push_back((*Table.NewColumns)[i]->Name);
    Selection.clear();
    // The comparison ignores case. With no match nothing is selected and the editors keep their
    // contents.
    if (!SelectColumn.empty())
        for (size_t i = 0; i < Items.size(); ++i)
            if (StructureSameName(Items[i], SelectColumn)) Select({static_cast<int>(i)});
    GetCreateSQL();
}

void TRestructureLogic::SetTableName(const std::string& Text) {
    TableNameText = Text;
    Table.NewTableName = Text;
    GetCreateSQL();
}

// Index must be valid in NewColumns. A primary key shows as required and a unique column as
// indexed, each with its dependent box locked, whatever the column's own NotNull and Indexed flags
// say.
void TRestructureLogic::LoadEditors(int Index) {
    const TSQLColumn& c = *(*Table.NewColumns)[Index];
    NameText = c.Name;
    DefaultText = c.DefaultValue;
    PrimaryKey = c.PrimaryKey;
    Required = c.NotNull || c.PrimaryKey;
    RequiredLocked = c.PrimaryKey;
    Unique = c.Unique;
    Indexed = c.Indexed || c.Unique;
    IndexedLocked = c.Unique;
    const int type = static_cast<int>(c.ColumnType) - 1;
    TypeIndex = type >= 0 && type < 7 ? type : -1;
    StructureDeclarations(*Table.Connection, TypeIndex, DeclarationChoices, DeclarationText);
    // The call above is needed for the choices but also sets the type's default declaration, so
    // the column's own is put back here.
    DeclarationText = c.DeclaredType;
    // Type 0 gives position -1; only when there is no declaration either is it shown as "Other",
    // position 6.
    if (TypeIndex < 0 && DeclarationText.empty()) TypeIndex = 6;
}

// Both Add and Update go off until an editor changes. With none or several columns selected the
// editors are not reloaded.
void TRestructureLogic::Select(const std::vector<int>& Indices) {
    Selection = Indices;
    RemoveEnabled = !Selection.empty();
    AddEnabled = false;
    UpdateEnabled = false;
    if (Selection.size() == 1) LoadEditors(Selection[0]);
}

void TRestructureLogic::EditName(const std::string& Text) {
    NameText = Text;
    AddEnabled = false;
    UpdateEnabled = Selection.size() == 1 && !NameText.empty() && !DeclarationText.empty();
    const std::string name = Trim(Text);
    // The selected column's own name counts as taken too: with "ID" selected, typing "id" allows
    // Update but not Add.
    bool taken = false;
    for (int i = 0; i < Table.NewColumns->Count(); ++i)
        if (StructureSameName((*Table.NewColumns)[i]->Name, name)) taken = true;
    AddEnabled = !name.empty() && !taken && !DeclarationText.empty();
}

void TRestructureLogic::TypeChanged() {
    UpdateEnabled = Selection.size() == 1;
    AddEnabled = !Trim(NameText).empty();
}

void TRestructureLogic::EditDeclaration(const std::string& Text) {
    DeclarationText = Text;
    TypeChanged();
}

void TRestructureLogic::EditDefault(const std::string& Text) {
    DefaultText = Text;
    TypeChanged();
}

void TRestructureLogic::EditType(int Index) {
    TypeIndex = Index;
    // Replaces the declaration text with the connection's default for the new type.
    StructureDeclarations(*Table.Connection, Index, DeclarationChoices, DeclarationText);
    TypeChanged();
}

void TRestructureLogic::CheckPrimaryKey(bool Checked) {
    PrimaryKey = Checked;
    RequiredLocked = Checked;
    // Unchecking releases the lock but leaves Required on.
    if (Checked) Required = true;
    UpdateEnabled = Selection.size() == 1;
}

void TRestructureLogic::CheckRequired(bool Checked) {
    if (!RequiredLocked) Required = Checked;
    UpdateEnabled = Selection.size() == 1;
}

void TRestructureLogic::CheckUnique(bool Checked) {
    Unique = Checked;
    IndexedLocked = Checked;
    // As with the primary key, unchecking later frees the Indexed box without clearing it.
    if (Checked) Indexed = true;
    UpdateEnabled = Selection.size() == 1;
}

void TRestructureLogic::CheckIndexed(bool Checked) {
    if (!IndexedLocked) Indexed = Checked;
    UpdateEnabled = Selection.size() == 1;
}

// Does nothing unless exactly one column is selected. It writes to NewColumns, so the table's
// Columns are untouched until the statement is run.
void TRestructureLogic::Update() {
    if (Selection.size() != 1) return;
    const int index = Selection[0];
    TSQLColumn& c = *(*Table.NewColumns)[index];
    c.Name = NameText;
    c.ColumnType = static_cast<TColumnType>(TypeIndex >= 0 && TypeIndex < 7 ? TypeIndex + 1 : 0);
    c.SetDeclaredType(DeclarationText);
    c.DefaultValue = DefaultText;
    c.PrimaryKey = PrimaryKey;
    // The implied flags are applied again here, so a key is stored as NOT NULL and, below, a
    // unique column as indexed even if the editor flags disagree.
    c.NotNull = Required || PrimaryKey;
    c.Unique = Unique;
    c.Indexed = Indexed || Unique;
    AddEnabled = false;
    UpdateEnabled = false;
    Items[static_cast<size_t>(index)] = c.Name;
    LoadEditors(index);
    GetCreateSQL();
}

void TRestructureLogic::Add() {
    TSQLColumn* c = Table.NewColumns->New();
    c->SQLTable = &Table;
    // Update writes Items at the new index and needs a single selection, so the empty caption and
    // the selection must be in place before it is called.
    Items.emplace_back();
    Selection = {Table.NewColumns->Count() - 1};
    Update();
    Selection.clear();
    RemoveEnabled = false;
    Required = Unique = Indexed = false;
    RequiredLocked = IndexedLocked = false;
}

void TRestructureLogic::Remove() {
    std::vector<int> gone = Selection;
    // Sorted from high to low, since each deletion shifts the later columns: for 1 and 3, deleting
    // 1 first would move column 3 to place 2. The indices must be distinct.
    std::sort(gone.rbegin(), gone.rend());
    for (int index : gone) {
        Table.NewColumns->Delete(index);
        Items.erase(Items.begin() + index);
    }
    Selection.clear();
    RemoveEnabled = false;
    GetCreateSQL();
}

void TRestructureLogic::Move(int From, int To) {
    const int count = Table.NewColumns->Count();
    if (From < 0 || From >= count) return;
    if (To < 0 || To >= count) To = count - 1;
    Table.NewColumns->Move(From, To);
    // Copied before the erase. To counts in the shortened list: moving 0 to 2 in A, B, C, D leaves
    // B, C, D and then gives B, C, A, D.
    const std::string item = Items[static_cast<size_t>(From)];
    Items.erase(Items.begin() + From);
    Items.insert(Items.begin() + To, item);
    Select({To});
    GetCreateSQL();
}

void TRestructureLogic::GetCreateSQL() {
    SQL = Table.GetAlterSQL();
    // An empty statement means there is nothing to run.
    ExecuteEnabled = !SQL.empty();
}

void TRestructureLogic::Execute() {
    TSQLConnection& db = *Table.Connection;
    db.Start(true);
    // Covers an exception from DoAlter; once it returns, the guard is dismissed and the changes
    // are committed.
    TScopeGuard rollback([&db] { db.Rollback(); });
    Table.DoAlter(SQL);
    rollback.Dismiss();
    db.Commit();
}

// Returns a table that stays in the connection's list, or null on cancel. It does not run the
// statement itself: OK from Show is taken to mean that this has been done.
TSQLTable* CreateTableDlg(TSQLConnection& Connection, const TShowRestructureFn& Show) {
    TSQLTable* table = Connection.Tables().CreateNew("");
    table->BeginAlter();
    TRestructureLogic logic(*table);
    logic.Caption = "Create table";
    logic.LoadColumns();
    bool ok = false;
    try {
        // An empty Show counts as a cancel.
        ok = Show && Show(logic);
    } catch (...) {
        // The description is taken out of the list before the exception passes on, as for a
        // cancel.
        Connection.Tables().Remove(table);
        throw;
    }
    if (!ok) {
        Connection.Tables().Remove(table);
        return nullptr;
    }
    table->Creating = false;
    return table;
}

}  // namespace tarvik
