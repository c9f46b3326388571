// The state of the SQL builder and the counters of the preview grids, apart from their
// windows.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

class TSQL;
class TSQLConnection;
class TStrings;

// The row counter of a preview and whether its load links show.
struct TPreviewCounter {
    std::string Text;
    bool LinksShown = false;
};
// Rows were loaded with Limit (-1: all) from Offset.
TPreviewCounter PreviewCounter(int Limit, int Offset, int Rows);
// The caption of the SQL preview's middle link once CurOff rows are shown, and the offset it
// loads from.
std::string PreviewLoad10000Caption(int CurOff);
int PreviewLoad10000Offset(int CurOff);

struct TBuilderColumn {
    // What is stored and written: "*", the column name, or a WKB expression as written.
    std::string Text;
    // What the list shows.
    std::string Caption;
    bool Wkb = false;
    bool Ticked = false;
};

class TSQLBuilderModel {
public:
    TSQLConnection* Connection = nullptr;
    std::string Table;
    std::vector<TBuilderColumn> Columns;
    // The filter's condition; empty for none.
    std::string Filter;
    bool HandEdit = false;
    // The editor's text.
    std::string Text;

    // Fills Columns from the table: "*", each column with its type, then the WKB entries of
    // the geometry columns; ticks ResultFields by their text, or "*" without any.
    void LoadColumns(const TStrings* ResultFields);
    // A click on an entry.
    void Toggle(int Index);
    // "select *" and "select all".
    void SelectStar();
    void SelectAll();
    // The statement: with the filter (or "1=1") for the editor, or with "1=0" to learn its
    // columns.
    std::string Generate(bool NoRows = false) const;
    // Regenerates the editor's text unless it is hand-edited.
    void Regenerate();
    // "Override" and "Reset".
    void Override();
    void Reset();
    // Writes the state into Sql; false (nothing written) with no table while generating.
    bool GetValues(TSQL& Sql) const;

private:
    std::string SelectList() const;
    void EnsureSomething();
};

}  // namespace tarvik
