/*
 * Holds the editing state behind the select, group, key, chart and range query dialogs. In each,
 * SetQuery copies a query into plain fields and Ok writes them back, so SetQuery has to run first.
 * In the group, chart and range dialogs, choosing a table takes two steps: one TableChanged reads
 * the columns from the table, the other rebuilds the field lists from columns already at hand and
 * looks up the query's fields in them. The range dialog also changes the query's child queries
 * while it is open, so those edits do not wait for Ok.
 */
#include "dialogs/QueryTypeDialogs.h"

#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>

namespace tarvik {

namespace {

// Turns a list position into a table. An index outside the list, such as -1 for no choice, gives
// null, which the callers use as their test for a missing table.
TMapTable* EntryTable(const std::vector<TQueryTableEntry>& Tables, int Index) {
    return Index >= 0 && Index < int(Tables.size()) ? Tables[size_t(Index)].Table : nullptr;
}

// The select and range dialogs: the class tables (for a class of the project database) and
// detail tables; a single entry is chosen by itself.
TQueryTableListing ListQueryTables(TGeoQuery& Query, bool ProjectFeatureTable, bool OwnDetailsOnly, bool MasterCounts) {
    // Declared outside the try block, so entries added before an exception are still listed after
    // the error is shown.
    TQueryTableListing listing;
    try {
        TGeoFeature* feature = Query.GetGeoFeature();
        if (feature && feature->FeatureClassId() > 0) AddClassTables(Query, listing, ProjectFeatureTable);
        AddDetailTables(Query, listing, OwnDetailsOnly, MasterCounts);
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
    if (listing.Selected < 0 && listing.Entries.size() == 1) listing.Selected = 0;
    return listing;
}

bool IsNumberColumn(TColumnType Type) { return Type == ctInteger || Type == ctFloat; }

bool ReadWholeNumber(const std::string& Text, int64_t& Value) { return TryParseWholeInt64(Trim(Text), Value); }

std::string UnitsOf(TGeoQuery& Query) {
    // The text stays empty when the query has no project, the project no projection or the
    // projection no units.
    if (TProject* project = Query.Project())
        if (TCustomProjection* p = project->Projection(); p && p->Units()) return p->Units()->Abbrev;
    return std::string();
}

// Gives the column type in the form CalcRangeName takes. Column types without a case here, such as
// ctBLOB, become ftUnknown.
TFieldType AsFieldType(TColumnType Type) {
    switch (Type) {
        case ctInteger: return TFieldType::ftLargeint;
        case ctFloat: return TFieldType::ftFloat;
        case ctBoolean: return TFieldType::ftBoolean;
        case ctDateTime: return TFieldType::ftDateTime;
        case ctText: return TFieldType::ftString;
        default: return TFieldType::ftUnknown;
    }
}

}  // namespace

// ---- select ----

void TSelectQueryModel::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    Name = Query->GetName();
    TQueryTableListing listing = ListQueryTables(*Query, false, false, false);
    Tables = listing.Entries;
    TableIndex = listing.Selected;
    Filter = Query->GroupFilter();
    SelectUnlinked = Query->SelectUnmatched();
}

TMapTable* TSelectQueryModel::SelectedTable() const { return EntryTable(Tables, TableIndex); }

void TSelectQueryModel::Ok() {
    // Without a table nothing at all is written, not even the name.
    if (!SelectedTable()) return;
    FQuery->SetName(Trim(Name));
    FQuery->SetGroupFilter(Filter);
    FQuery->SetSelectUnmatched(SelectUnlinked);
    FQuery->SetGroupTable(SelectedTable());
}

// ---- group ----

void TGroupQueryModel::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    Name = Query->GetName();
    Level2Styles = Query->Level2Styles();
    UnmatchedLayer = Query->UnmatchedLayer();
    NullLayer = Query->NullLayer();
    ShowEmptyLayers = Query->ShowEmptyLayers();
    TQueryTableListing listing = ListQueryTables(*Query, true, false, false);
    Tables = listing.Entries;
    // With no entry selected the table is never read, so the user has to pick one before Ok will
    // write.
    if (listing.Selected >= 0) TableChanged(listing.Selected);
}

TMapTable* TGroupQueryModel::SelectedTable() const { return EntryTable(Tables, TableIndex); }

void TGroupQueryModel::TableChanged(int Index) {
    std::vector<std::string> names;
    if (TMapTable* table = EntryTable(Tables, Index)) {
        try {
            TStringList list;
            table->GetFieldNames(list, 0, false, false);
            for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
        // Reached after a failed read too, because the exception is caught above. The names are
        // already copied, so the table need not stay open.
        table->Close();
    }
    TableChanged(Index, names);
}

// Rebuilds both field lists from names already read, without touching the table. The stored field
// names are looked up again, so a table that has the same fields keeps them selected.
void TGroupQueryModel::TableChanged(int Index, const std::vector<std::string>& Fields) {
    TableIndex = EntryTable(Tables, Index) ? Index : -1;
    Field1Items = Fields;
    // The blank first entry stands for no second field. Fields A and B give the items blank, A and
    // B, so a stored second field B gets index 2.
    Field2Items = {std::string()};
    Field2Items.insert(Field2Items.end(), Fields.begin(), Fields.end());
    auto find = [](const std::vector<std::string>& Items, const std::string& Text, size_t From) {
        for (size_t i = From; i < Items.size(); ++i)
            if (!Text.empty() && Items[i] == Text) return int(i);
        return -1;
    };
    // A stored name that is empty or not in this table gives -1, and for the first field that
    // makes Ok write nothing.
    Field1Index = find(Field1Items, FQuery->GroupField(), 0);
    Field2Index = find(Field2Items, FQuery->GroupField2(), 1);
}

void TGroupQueryModel::Ok() {
    if (!SelectedTable() || Field1Index < 0) return;
    FQuery->SetName(Name);
    FQuery->SetGroupTable(SelectedTable());
    FQuery->SetGroupField(Field1Items[size_t(Field1Index)]);
    // Both 0 (the blank entry) and -1 (not found) store an empty second field.
    FQuery->SetGroupField2(Field2Index > 0 ? Field2Items[size_t(Field2Index)] : std::string());
    FQuery->SetLevel2Styles(Level2Styles);
    FQuery->SetUnmatchedLayer(UnmatchedLayer);
    FQuery->SetNullLayer(NullLayer);
    FQuery->SetShowEmptyLayers(ShowEmptyLayers);
}

// ---- key ----

void TKeyQueryModel::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    Name = Query->GetName();
    Mask = Query->MaskQuery();
}

bool TKeyQueryModel::Ok() {
    // A name of blanks alone is refused before anything is written, and false tells the caller so.
    if (Trim(Name).empty()) return false;
    FQuery->SetName(Trim(Name));
    FQuery->SetMaskQuery(Trim(Mask));
    return true;
}

// ---- pie and bar ----

void TChartQueryModel::SetQuery(TGeoQuery* Query, const std::string& UnitsAbbreviation) {
    FQuery = Query;
    Name = Query->GetName();
    // The caller's abbreviation wins; the project's units are looked up only when it is empty.
    UnitsText = UnitsAbbreviation.empty() ? UnitsOf(*Query) : UnitsAbbreviation;
    Filter = Query->GroupFilter();
    // No separate flag is stored for the size mode: equal minimum and maximum mean a fixed size,
    // which is how Ok writes one. A value size saved with equal limits therefore opens as fixed.
    if (Query->PieMaxSize() != Query->PieMinSize()) {
        ValueSize = true;
        FixedSize = false;
        MinSizeText = ShowDialogNumber(Query->PieMinSize());
        MaxSizeText = ShowDialogNumber(Query->PieMaxSize());
    } else {
        FixedSize = true;
        ValueSize = false;
        FixedSizeText = ShowDialogNumber(Query->PieMinSize());
    }
    WidthText = ShowDialogNumber(Query->BarWidth());
    HeightText = ShowDialogNumber(Query->BarHeight());
    TQueryTableListing listing;
    AddDetailTables(*Query, listing, true, false);
    Tables = listing.Entries;
    if (listing.Selected >= 0) TableChanged(listing.Selected);
}

TMapTable* TChartQueryModel::SelectedTable() const { return EntryTable(Tables, TableIndex); }

void TChartQueryModel::TableChanged(int Index) {
    TTypedFields fields;
    if (TMapTable* table = EntryTable(Tables, Index)) {
        try {
            fields = TableColumns(table);
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
    }
    TableChanged(Index, fields);
}

// Keeps only the number columns. Fields, Checked and ValueFieldItems grow together, so one index
// means the same column in all three.
void TChartQueryModel::TableChanged(int Index, const TTypedFields& AllFields) {
    TableIndex = EntryTable(Tables, Index) ? Index : -1;
    // Ticks are taken from the query and not from the list being replaced, so ticks that Ok has
    // not yet written are lost when the table changes.
    TStrings* chosen = FBars ? FQuery->BarFields() : FQuery->PieSliceFields();
    Fields.clear();
    Checked.clear();
    ValueFieldItems.clear();
    ValueFieldIndex = -1;
    for (const auto& [name, type] : AllFields) {
        if (!IsNumberColumn(type)) continue;
        Fields.push_back(name);
        Checked.push_back(chosen->IndexOf(name) >= 0);
        ValueFieldItems.push_back(name);
        if (name == FQuery->PieSizeField()) ValueFieldIndex = int(ValueFieldItems.size()) - 1;
    }
}

// Checks the boxes that apply, writes the settings and then builds the charts. The answer is an
// empty string on success, else the text of the error.
std::string TChartQueryModel::Ok() {
    int64_t fixed = 0, minSize = 0, maxSize = 0, width = 0, height = 0;
    struct TBox {
        const char* Caption;
        const std::string* Text;
        int64_t* Value;
        bool Needed;
    };
    const TBox boxes[] = {{"Fixed radius:", &FixedSizeText, &fixed, !FBars && FixedSize},
                          {"Minimum:", &MinSizeText, &minSize, !FBars && ValueSize},
                          {"Maximum:", &MaxSizeText, &maxSize, !FBars && ValueSize},
                          {"Width:", &WidthText, &width, FBars},
                          {"Height:", &HeightText, &height, FBars}};
    // Boxes that do not apply are not read, so bad text in the radius box does not stop a bar
    // chart. The first bad box ends Ok before any write.
    for (const TBox& box : boxes)
        if (box.Needed && !ReadWholeNumber(*box.Text, *box.Value))
            return std::string("\"") + box.Caption + "\" '" + Trim(*box.Text) + "' is not a whole number";
    FQuery->SetName(Trim(Name));
    FQuery->SetGroupTable(SelectedTable());
    TStringList checked;
    for (size_t i = 0; i < Fields.size(); ++i)
        if (i < Checked.size() && Checked[i]) checked.Add(Fields[i]);
    if (FBars) {
        FQuery->SetBarFields(&checked);
        FQuery->SetBarWidth(double(width));
        FQuery->SetBarHeight(double(height));
    } else {
        FQuery->SetPieSliceFields(&checked);
        if (FixedSize) {
            FQuery->SetPieMinSize(double(fixed));
            // The same value goes into both limits, which is what SetQuery recognises as a fixed
            // size.
            FQuery->SetPieMaxSize(double(fixed));
        } else if (ValueSize) {
            FQuery->SetPieMinSize(double(minSize));
            FQuery->SetPieMaxSize(double(maxSize));
            FQuery->SetPieSizeField(ValueFieldIndex >= 0 ? ValueFieldItems[size_t(ValueFieldIndex)] : std::string());
        }
        FQuery->SetGroupFilter(Filter);
    }
    // The settings are already in the query here, so an error while building is reported but does
    // not take them back.
    try {
        if (FBars)
            FQuery->CreateBars();
        else
            FQuery->CreatePies();
        FQuery->UpdateGroupDisplays(false);
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::string();
}

// ---- range ----

void TRangeQueryModel::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    Name = Query->GetName();
    Notes = Query->Notes();
    // Set before TableChanged runs below, because that call uses RangeField to find the selected
    // column.
    RangeField = Query->GroupField();
    TQueryTableListing listing = ListQueryTables(*Query, false, true, true);
    Tables = listing.Entries;
    RoundBy = Query->GroupRoundBy();
    RoundByText = ShowDialogNumber(RoundBy);
    StyleName = Query->HeldDefaultStyle() ? Query->HeldDefaultStyle()->GetName() : std::string();
    FDescending = Query->InvertGroup();
    Method = Query->IntervalType();
    NameList.clear();
    StartValues.clear();
    EndValues.clear();
    for (int i = 0; i < Query->GroupNames()->Count(); ++i) NameList.push_back((*Query->GroupNames())[i]);
    for (int i = 0; i < Query->GroupValues()->Count(); ++i) StartValues.push_back(TextToNumber((*Query->GroupValues())[i]));
    for (int i = 0; i < Query->GroupEndValues()->Count(); ++i) EndValues.push_back(TextToNumber((*Query->GroupEndValues())[i]));
    Filter = Query->GroupFilter();
    if (listing.Selected >= 0) TableChanged(listing.Selected);
    // Zero makes SetRangeCount run in full whatever the count, and skips its comparison of labels
    // from an earlier state.
    FRangeCount = 0;
    const int children = Query->ChildQueries()->Count();
    // A query with no children starts with three ranges. SetRangeCount creates them in the query
    // straight away, before Ok.
    SetRangeCount(children > 0 ? children : 3);
}

TMapTable* TRangeQueryModel::SelectedTable() const { return EntryTable(Tables, TableIndex); }

void TRangeQueryModel::TableChanged(int Index) {
    TTypedFields fields;
    if (TMapTable* table = EntryTable(Tables, Index)) {
        try {
            fields = TableColumns(table);
        } catch (const Exception& e) {
            UIServices().ShowException(e.Message());
        }
        table->Close();
    }
    TableChanged(Index, fields);
}

// Lists the columns that can be divided into ranges, leaving out unknown, BLOB and geometry ones.
// RangeField is left alone when the table lacks it, so going back to a table that has it selects
// it again.
void TRangeQueryModel::TableChanged(int Index, const TTypedFields& Fields) {
    TableIndex = EntryTable(Tables, Index) ? Index : -1;
    FieldItems.clear();
    FieldIndex = -1;
    for (const auto& field : Fields) {
        if (field.second == ctUnknown || field.second == ctBLOB || field.second == ctGeometry) continue;
        FieldItems.push_back(field);
        if (field.first == RangeField) FieldIndex = int(FieldItems.size()) - 1;
    }
    RoundByEnabled = FieldIndex >= 0;
}

TColumnType TRangeQueryModel::FieldType() const {
    return FieldIndex >= 0 ? FieldItems[size_t(FieldIndex)].second : ctUnknown;
}

// Selects a column by its place in FieldItems, which is not its place in the table, since some
// columns are left out. An index outside the list clears the choice.
void TRangeQueryModel::FieldChanged(int Index) {
    FieldIndex = Index >= 0 && Index < int(FieldItems.size()) ? Index : -1;
    RangeField = FieldIndex >= 0 ? FieldItems[size_t(FieldIndex)].first : std::string();
    RoundByEnabled = FieldIndex >= 0;
    // The generated filter names the column, so it has to be made again for the new one. A filter
    // the user typed is left as it is.
    if (FilterMode == fmNoZeros) {
        RebuildNoZeroFilter();
        Filter = NoZeroFilter;
    }
}

void TRangeQueryModel::RoundByTyped(const std::string& Text) {
    RoundByText = Text;
    // Unreadable text counts as 0 for the labels meanwhile, but the text itself is kept so that Ok
    // can reject it.
    if (!ReadDialogNumber(Text, RoundBy)) RoundBy = 0;
}

// Only builds the text; the callers copy it into Filter. Without a table the old text stays, and
// without a field it is cleared.
void TRangeQueryModel::RebuildNoZeroFilter() {
    TMapTable* table = SelectedTable();
    if (!table) return;
    if (FieldIndex < 0) {
        NoZeroFilter.clear();
        return;
    }
    const std::string q = table->QuoteIdent(FieldItems[size_t(FieldIndex)].first);
    // Every form leaves NULL out: a comparison with NULL is never true in SQL.
    switch (FieldType()) {
        case ctText: NoZeroFilter = q + " IS NOT NULL AND " + q + "<>''"; break;
        case ctInteger:
        case ctFloat: NoZeroFilter = "(" + q + "<0) or (" + q + ">0)"; break;
        default: NoZeroFilter = q + " IS NOT NULL"; break;
    }
}

// Switching to fmExpression leaves Filter unchanged, so the user can go on from the generated
// text.
void TRangeQueryModel::SetFilterMode(TFilterMode Mode) {
    FilterMode = Mode;
    if (Mode == fmAll) Filter.clear();
    if (Mode == fmNoZeros) {
        RebuildNoZeroFilter();
        Filter = NoZeroFilter;
    }
}

void TRangeQueryModel::FilterTyped(const std::string& Text) {
    Filter = Text;
    // Typing exactly the generated text switches back to fmNoZeros. The empty test keeps an empty
    // box from matching a filter that was never built.
    FilterMode = !NoZeroFilter.empty() && Text == NoZeroFilter ? fmNoZeros : fmExpression;
}

// Keeps one output entry for each input, with a null for a number not given, so starts and ends
// still line up by index.
std::vector<Variant> TRangeQueryModel::AsVariants(const std::vector<TNumber>& Values) const {
    std::vector<Variant> out;
    for (const TNumber& n : Values) {
        if (n.NumType == ntInt)
            out.emplace_back(static_cast<long long>(n.IntVal));
        else if (n.NumType == ntFloat)
            out.emplace_back(n.FloatVal);
        else
            out.push_back(Variant::Null());
    }
    return out;
}

// The label a row would have if nobody had typed one. Other methods compare a row's name with it
// to tell generated labels, which may be replaced, from typed ones, which are kept.
std::string TRangeQueryModel::GeneratedLabel(int Index) const {
    if (Method == TIntervalType::itUnique)
        return Index >= 0 && Index < int(StartValues.size()) ? NumberToText(StartValues[size_t(Index)]) : std::string();
    // The full lists are passed, not just one pair, and EditValue accordingly refreshes a
    // neighbour's label along with the edited row's.
    return TGeoQuery::CalcRangeName(AsVariants(StartValues), AsVariants(EndValues), Index, Method, AsFieldType(FieldType()),
                                    RoundBy);
}

void TRangeQueryModel::SetRangeCount(int N) {
    // There are never fewer than two ranges, whatever the caller asks for.
    N = std::max(N, 2);
    // Callers that need the lists and children rebuilt for an unchanged count set FRangeCount to 0
    // first.
    if (N == FRangeCount) return;
    int noted = -1;
    if (FRangeCount >= 2) {
        // Picks the row that becomes the last one or stops being it: from 5 to 3 ranges and from 3
        // to 5 it is index 2 both times. This has to happen before the resizing below, since the
        // label is calculated from the values.
        const int index = N < FRangeCount ? N - 1 : FRangeCount - 1;
        if (index < int(NameList.size()) && NameList[size_t(index)] == GeneratedLabel(index)) noted = index;
    }
    FRangeCount = N;
    RangeCountText = IntToStr(int64_t(N));
    StartValues.resize(size_t(N));
    EndValues.resize(size_t(N));
    // Labels cut to the ranges, padded with the names of existing children.
    NameList.resize(size_t(std::min<int>(int(NameList.size()), N)));
    TGeoQueries& children = *FQuery->ChildQueries();
    while (int(NameList.size()) < N) {
        const int i = int(NameList.size());
        NameList.push_back(i < children.Count() ? children.GetItem(i)->GetName() : std::string());
    }
    // Only a label that was generated before is made again, so one typed by the user survives the
    // change of count.
    if (noted >= 0) NameList[size_t(noted)] = GeneratedLabel(noted);
    SyncChildren();
}

void TRangeQueryModel::RangeCountTyped(const std::string& Text) {
    int64_t n = 0;
    // Unreadable, negative or too large input becomes 0, which SetRangeCount raises to 2. The
    // limit also keeps the cast to int within range.
    if (!TryParseWholeInt64(Trim(Text), n) || n < 0 || n > 100000) n = 0;
    SetRangeCount(int(n));
}

void TRangeQueryModel::SetDescending(bool Value) {
    if (Value == FDescending) return;
    FDescending = Value;
    TGeoQueries& children = *FQuery->ChildQueries();
    const int n = children.Count();
    // Reverses the order by moving the last child to place i each time: A B C becomes C A B, then
    // C B A. The children are moved and not created again, and NameList keeps its own order.
    for (int i = 0; i < n - 1; ++i) children.GetItem(n - 1)->SetIndex(i);
    FQuery->SetDefaultStyle(FQuery->DefaultStyle());
}

// Stores a typed start (column 0) or end (any other column) and refreshes the labels that depend
// on it. Child names are not updated here unless a row is added; a later SyncChildren, at the
// latest the one in Ok, does that.
void TRangeQueryModel::EditValue(int Row, int Column, const std::string& Text) {
    if (Row < 0) return;
    Method = TIntervalType::itUser;
    // Typing in a row below the last one adds ranges up to it: with 3 ranges, row 3 makes 4.
    if (Row >= FRangeCount) SetRangeCount(Row + 1);
    // These labels must be taken before the value changes, as afterwards a generated label could
    // no longer be told from a typed one. The neighbours' labels count only if those rows exist.
    const std::string own = GeneratedLabel(Row), prev = GeneratedLabel(Row - 1), next = GeneratedLabel(Row + 1);
    const bool ownGen = NameList[size_t(Row)] == own;
    const bool prevGen = Row > 0 && NameList[size_t(Row) - 1] == prev;
    const bool nextGen = Row + 1 < FRangeCount && NameList[size_t(Row) + 1] == next;
    TNumber value = TextToNumber(Text);
    (Column == 0 ? StartValues : EndValues)[size_t(Row)] = value;
    if (ownGen) NameList[size_t(Row)] = GeneratedLabel(Row);
    // An end borders on the following range and a start on the preceding one, so only that
    // neighbour is refreshed.
    if (Column == 1 && nextGen) NameList[size_t(Row) + 1] = GeneratedLabel(Row + 1);
    if (Column == 0 && prevGen) NameList[size_t(Row) - 1] = GeneratedLabel(Row - 1);
}

// Sets the interval method and makes every label again, including typed ones. With KeepBreaks only
// the labels are remade, and NewMethod is not applied. Without a table or field it does nothing
// and reports no error.
std::string TRangeQueryModel::ChooseMethod(TIntervalType NewMethod, bool KeepBreaks) {
    if (!SelectedTable() || FieldIndex < 0) return std::string();
    if (!KeepBreaks) {
        double roundBy = 0;
        if (!ReadDialogNumber(RoundByText, roundBy)) return "\"Round by:\" '" + Trim(RoundByText) + "' is not a number";
        int64_t count = 0;
        if (!TryParseWholeInt64(Trim(RangeCountText), count)) return "\"Count:\" '" + Trim(RangeCountText) + "' is not a whole number";
        Method = NewMethod;
        if (count >= 2) {
            RoundBy = roundBy;
            // The starts held (stored or typed) are the breaks; the ends follow from them.
            std::vector<TNumber> starts;
            for (const TNumber& n : StartValues)
                if (n.NumType != ntNull) starts.push_back(n);
            // Null starts have been dropped, so starts of 0, 10 and null leave two ranges. With
            // fewer than two starts, SetRangeCount fills up with empty values.
            const int n = std::max<int>(int(starts.size()), 2);
            // Forces SetRangeCount to do its work even when the new count equals the old one.
            FRangeCount = 0;
            StartValues = starts;
            EndValues.assign(starts.size(), TNumber());
            SetRangeCount(n);
            for (TNumber& e : EndValues) e = TNumber();
        }
    }
    StartValues.resize(size_t(FRangeCount));
    EndValues.resize(size_t(FRangeCount));
    NameList.resize(size_t(FRangeCount));
    for (int i = 0; i < FRangeCount; ++i) NameList[size_t(i)] = GeneratedLabel(i);
    SyncChildren();
    return std::string();
}

// Carries the labels over to the query's live children, creating those that are lacking. NameList
// must hold at least FRangeCount names, as it is indexed without a check.
void TRangeQueryModel::SyncChildren() {
    TGeoQueries& children = *FQuery->ChildQueries();
    const int n = FRangeCount;
    for (int i = 0; i < n; ++i) {
        // NameList stays in ascending order whatever the direction. For three descending ranges
        // child 0 takes name 2, child 1 name 1 and child 2 name 0.
        const std::string& name = NameList[size_t(FDescending ? n - 1 - i : i)];
        if (i < children.Count())
            children.GetItem(i)->SetName(name);
        else
            children.New(name);
    }
    while (children.Count() > n) children.GetItem(FDescending ? 0 : children.Count() - 1)->Delete();
    FQuery->SetDefaultStyle(FQuery->DefaultStyle());
}

// Writes the range settings and has the query build its ranges. A bad rounding text stops it
// before any change; an error from CreateRanges comes after the settings are written and does not
// undo them.
std::string TRangeQueryModel::Ok() {
    double roundBy = 0;
    if (!ReadDialogNumber(RoundByText, roundBy)) return "\"Round by:\" '" + Trim(RoundByText) + "' is not a number";
    RoundBy = roundBy;
    SyncChildren();
    FQuery->BeginUpdate();
    FQuery->SetName(Trim(Name));
    FQuery->SetNotes(Notes);
    FQuery->SetGroupTable(SelectedTable());
    FQuery->SetGroupField(RangeField);
    FQuery->SetIntervalType(Method);
    TStringList names, starts, ends;
    // Names, starts and ends are written in step, one entry for each range, so the same index in
    // the three stored lists means the same range when SetQuery reads them back.
    for (int i = 0; i < FRangeCount; ++i) {
        names.Add(NameList[size_t(i)]);
        starts.Add(NumberToUSText(StartValues[size_t(i)]));
        ends.Add(NumberToUSText(EndValues[size_t(i)]));
    }
    FQuery->SetGroupNames(&names);
    FQuery->SetGroupValues(&starts);
    FQuery->SetGroupEndValues(&ends);
    FQuery->SetGroupRoundBy(RoundBy);
    // The lists above keep ascending order, and the direction is stored only as this flag.
    FQuery->SetInvertGroup(FDescending);
    FQuery->SetGroupFilter(Filter);
    FQuery->EndUpdate();
    try {
        // Runs after EndUpdate, so the update block is already closed when the ranges are built or
        // an error is returned.
        FQuery->CreateRanges();
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::string();
}

}  // namespace tarvik
