// What the class content grid does without its window: the rows of one class of the project
// database (its attribute tables joined along the parent chain, restricted to the class and its
// subclasses), the column lists the user chooses from, the status line, header sorting, the
// filter memo with its history in "tablefilters", "Filter to", pasting and deleting, and the
// exports of the save dialog. The window only shows the rows and forwards the grid's selection.
//
// What must stay true:
// - a load frees the old rows before it opens the new ones, so a failed filter leaves the grid
//   empty and never shows rows of another filter; only a filter that loaded enters the history;
// - every name that reaches SQL text goes through the connection's quoting; values are bound;
// - an export writes the rows it was asked for (the selected ones, or all) and nothing at all
//   when it refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TSQLClass;
class TSQLConnection;
class TSQLResult;

// The formats of the "Export results" dialog, in the order of its filters.
enum TClassExportFormat : int { ceCSV = 1, ceDBF, ceSQLite, ceSequential, ceShapefile };
extern const char* const ClassExportFilter;
// The part of a feature class's filter that leaves out deleted rows.
extern const char* const LiveFeaturesCondition;

// A column of the statement that learns a class's columns: its origin table and its name.
struct TClassColumnOrigin {
    std::string Table;
    std::string Name;
};

// The visible and the choosable column lists of a class: the first key column, then the
// attribute tables in reverse order of the statement (the class's own table first); columns
// of other tables (neither the prefix's attribute tables nor the entity table) are only
// choosable. Items are quoted "table"."column" references joined by ", ".
struct TClassFieldLists {
    std::string Fields;
    std::string AllFields;
};
TClassFieldLists BuildClassFields(const TSQLConnection& Connection, const std::vector<TClassColumnOrigin>& Columns,
                                  const std::string& Key, const std::string& Prefix, const std::string& EntityTable);

// The column chooser's view of the lists: (table, column) pairs of AllFields and ExtraFields
// in order, the key column first.
std::vector<std::pair<std::string, std::string>> ClassFieldPairs(const std::string& AllFields,
                                                                 const std::string& ExtraFields);

// A table of the column chooser: its fields and their ticks.
struct TClassChooserTable {
    std::string Name;
    bool Selected = false;
    bool UserAdded = false;
    std::vector<std::pair<std::string, bool>> Fields;
};

class TClassContent {
public:
    TClassContent();
    ~TClassContent();
    TClassContent(const TClassContent&) = delete;
    TClassContent& operator=(const TClassContent&) = delete;

    TSQLClass* SQLClass = nullptr;
    TSQLConnection* SQLConnection = nullptr;
    std::string ClassFilter;
    std::string DefaultFilter;
    std::string Fields;
    std::string AllFields;
    std::string ExtraFields;
    std::string OrderBy;
    std::string FilterCol;
    // The filter memo's text: the condition every load applies.
    std::string FilterText;
    std::unique_ptr<TSQLResult> ContentResultSet;
    bool ContentRowCountEstimated = false;
    bool ShowLookupValues = true;
    // What the window shows below the grid.
    std::string Status;
    bool LoadAllVisible = false;
    // Whether the filter panel is open (the filter button is down).
    bool FilterPanelVisible = false;
    int64_t CurRowId = 0;

    // Shows a class: its filter, its column lists, then the first 1000 rows.
    void LoadContent(TSQLClass* AClass);
    // Loads the rows; 1000 is the normal limit, -1 loads every row.
    void LoadContent(int Limit);
    void LoadContent() { LoadContent(1000); }
    void CloseContent();
    // The statement of a load (Limit above 0 adds the connection's limit clause).
    std::string GetContentSQL(int Limit) const;
    // Every row, with the entity tables joined, for the "All rows" commands.
    std::string GetAllSQL() const;
    int64_t RowCount() const;
    // The class's attribute table, named in the status and the filter history.
    std::string AttributeTable() const;

    // The chooser's tables after the key column: a field is ticked when it is on show.
    std::vector<TClassChooserTable> ChooserTables() const;
    // The chooser closed: the key column, then the ticked fields of the selected tables; the
    // fields of tables added in the chooser become choosable (ExtraFields).
    void ApplyChooser(const std::vector<TClassChooserTable>& Tables);

    // Trimmed cell text: the lookup display text while ShowLookupValues, else the stored text.
    std::string CellText(int64_t Row, int Col) const;
    // The reference of a result column: its origin table and name quoted, or the name alone.
    std::string ColumnReference(int Col) const;
    // Header click: ascending, then descending, then ascending again.
    void HeaderClick(int Col);
    // The status while Row is focused (-1: no focused row).
    std::string FocusStatus(int64_t Row) const;
    // Rows counted as the user sees them: under the class's own condition "177 features of
    // Countries" (that condition is the program's, not the user's), else "12 rows in f_countries"
    // with the filter named apart.
    std::string RowsText(int64_t Rows) const;
    bool OwnFilter() const { return FilterText == ClassFilter; }
    // What the class's rows are: "features", "components", "actions".
    std::string EntitiesWord() const;

    // The filter button: opening reloads when the memo differs from DefaultFilter; closing puts
    // the class's own condition back (and reloads) when the memo differs from it.
    void ToggleFilterPanel();
    // "Apply": reloads with FilterText and records a non-empty filter that loaded; true when
    // the filter button stays down.
    bool ApplyFilter();
    // The attribute table's last ten filters, newest first.
    std::vector<std::string> FilterHistory() const;
    // A filter of the history: into the memo, panel open, not loaded.
    void ChooseHistoryFilter(const std::string& Filter);
    // "Clear history": forgets every filter recorded for the attribute table.
    void ClearHistory();
    // The "Filter to" condition of a cell, origin table included; empty for a BLOB column.
    std::string FilterCondition(int64_t Row, int Col) const;
    // The caption of "Filter to": the condition without the table.
    std::string FilterCaption(int64_t Row, int Col) const;
    // "Filter to": the class condition and Condition become the memo, and the rows reload.
    void FilterTo(const std::string& Condition);

    // Asks "Delete N row(s)?" and deletes the rows in one transaction; the row to focus in the
    // remaining rows, -1 when nothing was deleted or none is left.
    int64_t DeleteRows(const std::vector<int64_t>& Rows);
    void PasteValue(const std::string& Value, int Col, const std::vector<int64_t>& Rows);

    // The photographs and sketch of a row; false when there is nothing to show.
    bool LoadThumbnails(int64_t Row);
    std::unique_ptr<TSQLResult> Thumbnails;
    std::string SketchBytes;
    bool HasSketch = false;

    // The feature ids of the rows for "Locate on map", in grid order.
    std::vector<int64_t> LocateIds(const std::vector<int64_t>& Rows) const;

    // Writes the rows (the selected ones in grid order, or all rows when Rows is null) in a
    // format of the export dialog; the file name written.
    std::string ExportRows(int Format, const std::string& FileName, const std::vector<int64_t>* Rows);
    // Asks the file ("Export results") and exports; false when cancelled.
    bool SaveToFile(const std::vector<int64_t>* Rows);

private:
    bool HasFiltersTable() const;
};

// A point shapefile (with its index and attribute file) of the rows: one point per row from the
// "X" and "Y" columns, or the geometry of a "GeometryWKB" column where there are no X and Y.
// Raises "SQL result does not contain geometry columns", writing nothing, when the rows have no
// "FeatureId" or neither X and Y nor "GeometryWKB", or when there are no rows.
void ExportClassShapefile(TSQLResult& Result, const std::vector<int64_t>* Rows, const std::string& FileName);

}  // namespace tarvik
