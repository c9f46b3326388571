// What the dialogs of older projects do apart from their windows: one dialog per query type
// (select, group, range, key, pie and bar), each editing the query in place.
//
// What must stay true:
// - a size or count box that does not read keeps the dialog open, names the box and writes
//   nothing (nothing is built either);
// - the range dialog keeps its ranges, labels and child queries in step: child i carries label
//   i (label N - 1 - i when descending);
// - the "except zeros or blanks" filter leaves out NULL values too.
#pragma once

#include "core/DataCore.h"
#include "core/MapConst.h"
#include "data/FieldValues.h"
#include "dialogs/ThematicQueryDialog.h"
#include "platform/rtl/Variants.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TGeoQuery;
class TMapTable;

// The fields of a table with their types, as the older dialogs list them (no BLOB or geometry).
using TTypedFields = std::vector<std::pair<std::string, TColumnType>>;

// "Select query".
class TSelectQueryModel {
public:
    void SetQuery(TGeoQuery* Query);
    std::string Name, Filter;
    std::vector<TQueryTableEntry> Tables;
    int TableIndex = -1;
    bool SelectUnlinked = false;
    TMapTable* SelectedTable() const;
    // Writes only when a table is chosen; the dialog closes with OK in every case.
    void Ok();

private:
    TGeoQuery* FQuery = nullptr;
};

// "Group query properties".
class TGroupQueryModel {
public:
    void SetQuery(TGeoQuery* Query);
    std::string Name, UnmatchedLayer, NullLayer;
    std::vector<TQueryTableEntry> Tables;
    int TableIndex = -1;
    std::vector<std::string> Field1Items, Field2Items;  // Field2Items[0] is blank
    int Field1Index = -1, Field2Index = -1;
    bool Level2Styles = false, ShowEmptyLayers = false;
    bool Level2Enabled() const { return Field2Index >= 0; }
    TMapTable* SelectedTable() const;
    // Loads the field lists of the chosen table. Fields: the table's names (a test passes them).
    void TableChanged(int Index);
    void TableChanged(int Index, const std::vector<std::string>& Fields);
    // Writes only when a table and field 1 are chosen; closes with OK in every case.
    void Ok();

private:
    TGeoQuery* FQuery = nullptr;
};

// "Key query".
class TKeyQueryModel {
public:
    void SetQuery(TGeoQuery* Query);
    std::string Name, Mask;
    // False (the dialog stays open, nothing written) for a blank name.
    bool Ok();

private:
    TGeoQuery* FQuery = nullptr;
};

// "Pie query" and "Bar query": the numeric fields of a detail table of the query's class.
class TChartQueryModel {
public:
    explicit TChartQueryModel(bool Bars) : FBars(Bars) {}
    void SetQuery(TGeoQuery* Query, const std::string& UnitsAbbreviation = std::string());
    bool Bars() const { return FBars; }
    std::string Name, Filter, UnitsText;
    std::vector<TQueryTableEntry> Tables;
    int TableIndex = -1;
    std::vector<std::string> Fields;  // the check list
    std::vector<bool> Checked;
    std::vector<std::string> ValueFieldItems;
    int ValueFieldIndex = -1;
    bool FixedSize = true, ValueSize = false;
    std::string FixedSizeText, MinSizeText, MaxSizeText, WidthText, HeightText;
    TMapTable* SelectedTable() const;
    void TableChanged(int Index);
    void TableChanged(int Index, const TTypedFields& Fields);
    // "" and the charts built, or the message that keeps the dialog open (nothing written).
    std::string Ok();

private:
    TGeoQuery* FQuery = nullptr;
    bool FBars;
};

// "Range query".
class TRangeQueryModel {
public:
    void SetQuery(TGeoQuery* Query);
    TGeoQuery* Query() const { return FQuery; }
    std::string Name, Notes, StyleName;
    std::vector<TQueryTableEntry> Tables;
    int TableIndex = -1;
    TTypedFields FieldItems;
    int FieldIndex = -1;
    std::string RangeField;
    TIntervalType Method = TIntervalType::itBalanced;
    std::string RoundByText = "0", RangeCountText = "3";
    double RoundBy = 0;
    bool RoundByEnabled = false;
    enum TFilterMode { fmAll, fmNoZeros, fmExpression };
    TFilterMode FilterMode = fmAll;
    std::string Filter, NoZeroFilter;
    // Starts, ends (ntNull: unset) and labels, one per range.
    std::vector<TNumber> StartValues, EndValues;
    std::vector<std::string> NameList;

    TMapTable* SelectedTable() const;
    void TableChanged(int Index);
    void TableChanged(int Index, const TTypedFields& Fields);
    void FieldChanged(int Index);
    void RoundByTyped(const std::string& Text);
    // The no-zeros expression of the chosen field (only while a table is chosen).
    void RebuildNoZeroFilter();
    void SetFilterMode(TFilterMode Mode);
    void FilterTyped(const std::string& Text);

    int RangeCount() const { return FRangeCount; }
    // Below 2 becomes 2; refills the lists and brings the child queries in step.
    void SetRangeCount(int N);
    void RangeCountTyped(const std::string& Text);
    bool Descending() const { return FDescending; }
    // A change reverses the child queries.
    void SetDescending(bool Value);
    // Typed start (Column 0) or end (1) of range Row; text that is no number unsets it.
    void EditValue(int Row, int Column, const std::string& Text);
    // The label of range Index as the query names ranges.
    std::string GeneratedLabel(int Index) const;
    // "As defined" (itUser keeps the breaks), "Equal counts", "Equal ranges", "Unique values".
    // "" or the message naming a box that does not read.
    std::string ChooseMethod(TIntervalType Method, bool KeepBreaks);
    // Child i named by its label, missing ones made, surplus ones freed; the style handed on.
    void SyncChildren();
    // Writes everything and builds the ranges.
    std::string Ok();

private:
    std::vector<Variant> AsVariants(const std::vector<TNumber>& Values) const;
    TColumnType FieldType() const;
    TGeoQuery* FQuery = nullptr;
    int FRangeCount = 0;
    bool FDescending = false;
};

}  // namespace tarvik
