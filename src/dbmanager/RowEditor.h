// What the "Edit rows" window does without its controls: which columns become fields and how
// (text box or lookup list box), the values of the row being edited, moving between rows in the
// caller's grid, inserting and deleting, and the status line. Every edit is recorded in the
// caller's result set and written only by "Save changes" or a Yes on closing.
#pragma once

#include "dbmanager/GridHelper.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TLookupList;
class TSQLResult;

// The caller's grid as the row editor uses it: one node per existing row (node index = row).
class IRowEditorGrid : public IGridView {
public:
    virtual int64_t FocusedRow() const = 0;
    // Focuses the row's node (selecting it when Select) and scrolls it into view.
    virtual void FocusRow(int64_t Row, bool Select) = 0;
    virtual void RepaintFocused() {}
};

struct TRowEditorField {
    int Col = -1;
    std::string Caption;
    bool Changed = false;  // the check box
    bool IsList = false;
    bool ListEditable = false;  // the list allows new values
    std::vector<std::string> Entries;
    std::string Text;  // the text box's or the list box's text
};

class TEditRowsLogic {
public:
    TEditRowsLogic(TSQLResult& AResultSet, IRowEditorGrid* AGrid, bool AInserting);

    TSQLResult& ResultSet;
    IRowEditorGrid* ContentGrid;
    bool Inserting;
    int64_t CurRow = -1;
    std::vector<TRowEditorField> Fields;
    int FocusField = -1;  // the field of the grid's focused column
    std::string Caption = "Edit rows";
    bool IsLoading = false;

    // Appends the first new row (insert mode) or finds the start row, then builds the fields.
    void Open();
    void LoadValues();
    // A text box changed / a list box changed.
    void EditText(int Field, const std::string& Text);
    void ChooseEntry(int Field, const std::string& Text);

    void First();
    void Prev();
    void Next();
    void Last();
    void InsertRow();
    void DeleteRow();

    bool SaveEnabled() const;
    std::string Status() const;
    // The question asked on closing with changes; empty without changes.
    std::string CloseQuestion() const;
    // Writes every change in one transaction; a failure passes on with the changes kept.
    void Save();
    // Drops every recorded change.
    void Undo();

private:
    void BuildFields();
    void GoTo(int64_t Row);
    std::vector<int64_t> Selected() const;
    TLookupList* FieldList(int Col) const;
};

}  // namespace tarvik
