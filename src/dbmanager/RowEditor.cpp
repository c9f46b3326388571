/*
 * Drives the editing of one row at a time over a result set, with or without a grid beside it.
 * Open picks or inserts the current row and BuildFields makes one field per editable column; after
 * that, moving changes CurRow and LoadValues refills the texts. Edits go into the result set at
 * once, but are posted only by Save or cancelled by Undo. New rows sit behind the existing ones,
 * from index ExistRowCount on, and the navigation methods rely on that order.
 */
#include "dbmanager/RowEditor.h"

#include "data/LookupLists.h"
#include "data/SQLTables.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace tarvik {

TEditRowsLogic::TEditRowsLogic(TSQLResult& AResultSet, IRowEditorGrid* AGrid, bool AInserting)
    : ResultSet(AResultSet), ContentGrid(AGrid), Inserting(AInserting) {}

// Without a grid the selection counts as empty, so navigation covers the whole result.
std::vector<int64_t> TEditRowsLogic::Selected() const {
    return ContentGrid ? ContentGrid->SelectedRows() : std::vector<int64_t>();
}

TLookupList* TEditRowsLogic::FieldList(int Col) const {
    TSQLColumn* column = ResultSet.GetSQLColumn(Col);
    return column && column->LookupListId > 0 ? column->GetLookupList() : nullptr;
}

void TEditRowsLogic::Open() {
    if (Inserting) {
        CurRow = ResultSet.InsertRow();
        Caption = "Insert rows";
    } else {
        const std::vector<int64_t> selected = Selected();
        int64_t start = -1;
        // With fewer than two rows selected the focused row wins, otherwise the first selected
        // one. With rows 3 and 5 selected and the focus on 9, editing starts at 3; with only 3
        // selected, it starts at 9.
        if (selected.size() < 2 && ContentGrid) start = ContentGrid->FocusedRow();
        if (start < 0 && !selected.empty()) start = selected.front();
        if (start < 0 && ResultSet.RowCount > 0) start = 0;
        if (start < 0) return;  // nothing to edit: the window opens empty
        CurRow = start;
        if (ContentGrid) ContentGrid->FocusRow(CurRow, false);
    }
    BuildFields();
}

void TEditRowsLogic::BuildFields() {
    // While this is set, EditText and ChooseEntry return at once, so filling the controls is not
    // taken for user input.
    IsLoading = true;
    Fields.clear();
    FocusField = -1;
    const int count = ResultSet.ColumnCount();
    // A key fetched twice (as the row id and as itself) is shown once.
    const int first = count >= 2 && ResultSet.Columns()[0]->Name == ResultSet.Columns()[1]->Name ? 1 : 0;
    const int focusedCol = ContentGrid ? ContentGrid->FocusedColumn() : -1;
    for (int c = first; c < count; ++c) {
        TSQLColumn* column = ResultSet.GetSQLColumn(c);
        // BLOB columns get no field, so a field's index can differ from its column's. Code that
        // reaches the result set must use Col.
        if (column->ColumnType == TColumnType::ctBLOB) continue;
        TRowEditorField field;
        field.Col = c;
        field.Caption = column->Name;
        if (TLookupList* list = FieldList(c)) {
            field.IsList = true;
            field.ListEditable = list->AllowAdd;
            // A column that may be null gets a blank first entry, which ChooseEntry can turn into
            // null.
            if (!column->NotNull) field.Entries.emplace_back();
            for (int v = 0; v < list->Values().Count(); ++v) field.Entries.push_back(list->Values()[v]->DisplayText());
        }
        // Holds the index in Fields, not the column. With columns id, id, name and the focus on
        // column 2, the first id is left out and FocusField becomes 1.
        if (c == focusedCol && !field.IsList) FocusField = static_cast<int>(Fields.size());
        Fields.push_back(std::move(field));
    }
    IsLoading = false;
    LoadValues();
}

void TEditRowsLogic::LoadValues() {
    // Without a valid current row the fields keep their texts.
    if (CurRow < 0 || CurRow >= ResultSet.RowCount) return;
    IsLoading = true;
    // List fields show the display text, which must match their entries; the others show the
    // stored text.
    for (TRowEditorField& f : Fields)
        f.Text = f.IsList ? ResultSet.GetDisplayText(CurRow, f.Col) : ResultSet.GetText(CurRow, f.Col);
    IsLoading = false;
}

void TEditRowsLogic::EditText(int Field, const std::string& Text) {
    if (IsLoading || Field < 0 || Field >= static_cast<int>(Fields.size()) || CurRow < 0) return;
    TRowEditorField& f = Fields[static_cast<size_t>(Field)];
    f.Text = Text;
    ResultSet.SetText(CurRow, f.Col, Text);
    f.Changed = true;
    if (ContentGrid) ContentGrid->RepaintFocused();
}

void TEditRowsLogic::ChooseEntry(int Field, const std::string& Text) {
    if (IsLoading || Field < 0 || Field >= static_cast<int>(Fields.size()) || CurRow < 0) return;
    TRowEditorField& f = Fields[static_cast<size_t>(Field)];
    f.Text = Text;
    TLookupList* list = FieldList(f.Col);
    // An integer column with a list stores the ValueId of the chosen entry, not its text. Any
    // other column stores the text itself.
    if (list && ResultSet.Columns()[f.Col]->ColumnType == TColumnType::ctInteger) {
        // The entries show display texts (through the list's format), so match those first.
        TLookupValue* value = nullptr;
        // The loop stops at the first match, so of two entries with the same display text the
        // earlier one is stored.
        for (int v = 0; v < list->Values().Count() && !value; ++v)
            if (list->Values()[v]->DisplayText() == Text) value = list->Values()[v];
        if (!value) value = list->Find(Text);
        if (value)
            ResultSet.SetInt64(CurRow, f.Col, value->ValueId);
        else if (Text.empty())
            ResultSet.SetNull(CurRow, f.Col);
    } else {
        ResultSet.SetText(CurRow, f.Col, Text);
    }
    f.Changed = true;
    if (ContentGrid) ContentGrid->RepaintFocused();
}

void TEditRowsLogic::GoTo(int64_t Row) {
    // Rows out of range are ignored, so Last on an empty result, which asks for row -1, changes
    // nothing.
    if (Row < 0 || Row >= ResultSet.RowCount) return;
    CurRow = Row;
    // The grid follows only to existing rows; a row inserted here is not focused in it.
    if (ContentGrid && Row < ResultSet.ExistRowCount) ContentGrid->FocusRow(Row, Selected().size() == 1);
    LoadValues();
}

void TEditRowsLogic::First() {
    const std::vector<int64_t> sel = Selected();
    // With two or more rows selected, navigation stays within the selection. When inserting, it
    // stays within the new rows: with 10 existing rows, First goes to index 10.
    if (!Inserting && sel.size() >= 2)
        GoTo(sel.front());
    else
        GoTo(Inserting ? ResultSet.ExistRowCount : 0);
}

void TEditRowsLogic::Last() {
    const std::vector<int64_t> sel = Selected();
    if (!Inserting && sel.size() >= 2)
        GoTo(sel.back());
    else
        GoTo(ResultSet.RowCount - 1);
}

void TEditRowsLogic::Prev() {
    const std::vector<int64_t> sel = Selected();
    if (!Inserting && sel.size() >= 2) {
        auto it = std::find(sel.begin(), sel.end(), CurRow);
        // Nothing happens at the first selected row, or when the current row is not part of the
        // selection.
        if (it != sel.end() && it != sel.begin()) GoTo(*(it - 1));
        return;
    }
    const int64_t floor = Inserting ? ResultSet.ExistRowCount : 0;
    // The lower limit keeps insert mode away from existing rows: with 10 of them, Prev on row 10
    // gives max(10, 9) and stays.
    GoTo(std::max(floor, CurRow - 1));
}

void TEditRowsLogic::Next() {
    const std::vector<int64_t> sel = Selected();
    if (!Inserting && sel.size() >= 2) {
        auto it = std::find(sel.begin(), sel.end(), CurRow);
        if (it != sel.end() && it + 1 != sel.end()) GoTo(*(it + 1));
        return;
    }
    // On the last row this asks for the same row again, which DeleteRow uses to notice the end.
    GoTo(std::min(ResultSet.RowCount - 1, CurRow + 1));
}

void TEditRowsLogic::InsertRow() {
    CurRow = ResultSet.InsertRow();
    LoadValues();
}

void TEditRowsLogic::DeleteRow() {
    if (CurRow < 0 || CurRow >= ResultSet.RowCount) return;
    // Must be determined before the deletion, which can change the counts it compares.
    const bool wasNew = CurRow >= ResultSet.ExistRowCount;
    ResultSet.DeleteRow(CurRow);
    if (wasNew) {
        if (ResultSet.RowCount > 0) {
            if (CurRow > ResultSet.RowCount - 1) CurRow = ResultSet.RowCount - 1;
        } else {
            // When the last remaining row was a new one, a fresh row takes its place, so the
            // editor still has a row to work on.
            CurRow = ResultSet.InsertRow();
        }
    }
    const int64_t before = CurRow;
    Next();
    // If Next could not move, the row was the last one, so the editor steps back instead.
    if (CurRow == before) Prev();
    // Needed even when neither call moved, as the row at this index may now be another one.
    LoadValues();
}

bool TEditRowsLogic::SaveEnabled() const { return ResultSet.Modified(); }

std::string TEditRowsLogic::Status() const {
    if (CurRow < 0) return {};
    // Rows count from 0 inside and from 1 for the user: row 0 of 5 reads "Editing row 1 of 5".
    std::string s = ResultSet.RowDeleted(CurRow)
                        ? "    This row will be deleted"
                        : FormatV("    Editing row %d of %d", {CurRow + 1, ResultSet.RowCount});
    if (ResultSet.Modified()) s += " (" + ResultSet.Changes() + ")";
    return s;
}

std::string TEditRowsLogic::CloseQuestion() const {
    // An empty text means there is nothing to ask before closing.
    if (!ResultSet.Modified()) return {};
    // The table is named after the origin of the first column only, also when the result has
    // columns from several tables.
    const std::string origin = ResultSet.ColumnCount() > 0 ? ResultSet.GetSQLColumn(0)->OriginTable : std::string();
    return "Save changes to table \"" + origin + "\"? (" + ResultSet.Changes() + ")";
}

void TEditRowsLogic::Save() { ResultSet.PostChanges(); }

void TEditRowsLogic::Undo() { ResultSet.CancelChanges(); }

}  // namespace tarvik
