// What the "Thematic query" dialog does apart from its window: fill its pages from a query, list
// the tables the query can draw its values from, show the pages the query's type needs, load the
// field lists, save every setting into the query, compute and count the ranges of a range query,
// create the styles of a new query, build the layers of the "Style" page and run the query.
//
// The dialog edits the query itself. Cancel puts back what the dialog wrote on its own (the
// settings saved on page changes, the layers of the "Style" page's dry run, the style made for a
// new query); what the user asked for by name (a style edited in its own dialog) stays.
//
// What must stay true:
// - SaveQuery writes nothing when a number box does not read, and names the box;
// - the range state reaches the query only through SaveQuery.
#pragma once

#include "core/MapConst.h"
#include "symbology/QueryRanges.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TGeoQuery;
class TMapTable;
class TNewStyle;

// One entry of a list of tables: the text shown (indented by two blanks per level) and the table.
struct TQueryTableEntry {
    std::string Text;
    TMapTable* Table = nullptr;
};

// The tables of Query's feature class chain (see the definition); Selected is the entry of the
// query's GroupTableId, -1 when none. Errors while listing go to OnError and listing goes on.
struct TQueryTableListing {
    std::vector<TQueryTableEntry> Entries;
    int Selected = -1;
};
void AddClassTables(TGeoQuery& Query, TQueryTableListing& List, bool ProjectFeatureTable = false);
// OnlyOwnClass: the detail tables of the query's own class only; MasterCounts: a table counts as
// the detail of another when it has a master table (instead of a parent table).
void AddDetailTables(TGeoQuery& Query, TQueryTableListing& List, bool OnlyOwnClass = false, bool MasterCounts = false);

// The columns of a table (no rows) or of a statement, without BLOB and geometry columns.
std::vector<std::pair<std::string, TColumnType>> TableColumns(TMapTable* Table);
// Numbers read in the user's format or with "."; false when the text is none.
bool ReadDialogNumber(const std::string& Text, double& Value);
std::string ShowDialogNumber(double Value);

// The query's style tree "Level1 > feature class > query": found by name or made. Created is
// set when the query's style was made here; Made receives every style made, outermost first.
TNewStyle* QueryStyleFor(TGeoQuery& Query, const std::string& Level1, bool& Created, std::vector<TNewStyle*>* Made = nullptr);

class TThematicQueryModel {
public:
    enum TPage {
        tpQuery, tpFilter, tpSQL, tpSQLPreview, tpTablePreview, tpGroupBy, tpQuantity, tpRanges, tpSummary,
        tpQuantities, tpPieSizes, tpSize, tpStyle, tpPageCount
    };
    static const char* PageCaption(TPage Page);

    TThematicQueryModel();
    ~TThematicQueryModel();
    // Fills every control from the query and remembers what Cancel puts back.
    void SetQuery(TGeoQuery* Query, const std::string& UnitsAbbreviation = std::string());
    TGeoQuery* Query() const { return FQuery; }

    // ---- "Query" page ----
    std::string Name, Notes, Filter;
    TQueryType Type = TQueryType::qtNone;  // qtNone: no type button checked
    bool SelectUnmatched = false;
    bool SQLSource = false;
    std::vector<TQueryTableEntry> Tables;
    int TableIndex = -1;
    TMapTable* SelectedTable() const;
    void TableChanged(int Index);
    // Step 4 of leaving the first page: false keeps the user there (NameError: the name box
    // turns red).
    bool CanLeaveQueryPage(bool& NameError) const;

    // ---- pages ----
    std::array<bool, tpPageCount> PageVisible{};
    void UpdatePages();
    // "Slice" for pie charts, "Bar" for bar charts.
    std::string SliceWord() const { return Type == TQueryType::qtBar ? "Bar" : "Slice"; }

    // ---- "Group by" and "Quantity" ----
    std::vector<std::string> Field1Items, Field2Items, QuantityItems;  // Field2Items[0] is blank
    int Field1Index = -1, Field2Index = -1, QuantityIndex = -1;
    bool SecondLevelStyles = false, SecondLevelEnabled = false;
    std::string RoundByText = "0";
    bool Descending = false;
    void LoadGroupFields();

    // ---- "Quantities", "Pie sizes", "Size" ----
    bool MultiRow = false, SingleRow = false;
    std::vector<std::string> SliceNameItems, SliceValueItems, SliceFields, SizeFieldItems;
    std::vector<bool> SliceChecked;
    int SliceNameIndex = -1, SliceValueIndex = -1, SizeFieldIndex = -1;
    bool FixedSize = false, ValueSize = false;
    std::string FixedSizeText, MinSizeText, MaxSizeText, WidthText, HeightText, UnitsText;
    void LoadChartFields();

    // ---- "Ranges" ----
    TQueryRanges Ranges;
    std::string RangeCountText = "3";
    // Random source of "Equal counts"; seeded from the clock unless a test sets it.
    std::unique_ptr<TRangeRandom> Random;
    std::string ShowRanges();
    void LoadRangeValues();
    void SetRangeCount(int N);
    // "Equal counts" / "Equal ranges" (new breaks), "As defined" and "Recalc" (keep breaks).
    std::string ChooseMethod(TIntervalType Method);
    std::string RecalcRanges(bool KeepBreaks);
    void CreateRangeStyle();

    // ---- saving, the other pages, run ----
    // The builder's GetValues when the SQL builder is docked.
    std::function<bool()> GetSQLValues;
    // "" or the message that keeps the user where they are (nothing written then).
    std::string SaveQuery();
    // The summary statement on the project database after a fresh result ("" when it failed).
    std::string ShowSummary(std::string& Error);
    std::string BuildLayers();
    std::string StyleName;
    // A style chosen with "...": true when BuildLayers and maybe the question should follow.
    void StyleChosen(TNewStyle* Style, const std::function<bool()>& AskRecreate);
    void AskRecreateChildStyles(TNewStyle* Style, const std::function<bool()>& Ask);
    void RandomColours(int Scheme);
    void CreateSelectStyle();
    void CreateGroupStyle();
    void CreateChartStyle();
    // "Run": "" and the query built, or the message that keeps the dialog open.
    std::string Run();
    // Puts back what the dialog wrote on its own.
    void Cancel();

private:
    struct TSnapshot;
    void SetStyle(TNewStyle* Style);
    std::vector<std::pair<std::string, TColumnType>> SourceColumns();

    TGeoQuery* FQuery = nullptr;
    std::unique_ptr<TSnapshot> FSnapshot;
    std::vector<TNewStyle*> FCreatedStyles;
};

}  // namespace tarvik
