/*
 * Lets a wizard edit a live TGeoQuery and still take everything back. SetQuery records a snapshot
 * and fills the page fields, the Load methods offer columns from the chosen table or SQL
 * statement, and SaveQuery writes the fields into the query. Previews, ranges and layers work on
 * that saved query, so they call SaveQuery first. New styles are noted in FCreatedStyles. Run
 * makes the changes final by dropping the snapshot and that list, while Cancel uses both to
 * restore the query and delete what was made.
 */
#include "dialogs/ThematicQueryDialog.h"

#include "core/USFormat.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/GeoQueries.h"
#include "symbology/Pen.h"
#include "symbology/RandomColours.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/SQLSource.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace tarvik {

using enum TQueryType;
using enum TFeatureType5;
using enum EStyleVisibility;

namespace {

// The feature classes from the outermost parent down to the query's own.
std::vector<TGeoFeature*> FeatureChain(TGeoQuery& Query) {
    std::vector<TGeoFeature*> chain;
    for (TGeoFeature* f = Query.GetGeoFeature(); f; f = f->ParentFeature()) chain.insert(chain.begin(), f);
    return chain;
}

// Tables that are not nested are listed unconditionally; nested ones need a key field and a link
// to the query's own feature. MasterCounts decides whether a master table or a parent table makes
// a table nested. The walk also descends through tables it leaves out, so an entry can be indented
// below a parent that is not shown. The indent is two spaces a level, so level 2 gets four.
void WalkDetailTables(TGeoQuery& Query, TMapTables* Tables, int Level, bool MasterCounts, TQueryTableListing& List) {
    if (!Tables) return;
    for (int i = 0; i < Tables->Count(); ++i) {
        TMapTable* t = Tables->GetItem(i);
        const bool nested = MasterCounts ? t->MasterTable() != nullptr : t->ParentTable() != nullptr;
        if (!nested || (!t->KeyField().empty() && t->LinkedFeature() == Query.GetGeoFeature())) {
            List.Entries.push_back({std::string(size_t(Level) * 2, ' ') + t->GetName(), t});
            if (t->GetId() == Query.GroupTableId()) List.Selected = int(List.Entries.size()) - 1;
        }
        WalkDetailTables(Query, t->DetailTables(), Level + 1, MasterCounts, List);
    }
}

int FindText(const std::vector<std::string>& Items, const std::string& Text) {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == Text) return int(i);
    return -1;
}

// An index outside the list answers an empty string, so -1 can stand for "nothing chosen" without
// a check at each call.
std::string ItemAt(const std::vector<std::string>& Items, int Index) {
    return Index >= 0 && Index < int(Items.size()) ? Items[size_t(Index)] : std::string();
}

// Names are compared without regard to case. Only a group made here is added to Created, so Cancel
// does not delete groups that existed before.
TNewStyle* FindOrMakeGroup(TNewStyles& Styles, const std::string& Name, std::vector<TNewStyle*>& Created) {
    for (int i = 0; i < Styles.Count(); ++i) {
        auto* s = static_cast<TNewStyle*>(Styles.GetItem(i));
        if (SameText(s->GetName(), Name)) return s;
    }
    TNewStyle* group = Styles.NewGroup(Name);
    Created.push_back(group);
    return group;
}

// Only the two end points get a colour and the control flag; points between them are left to the
// later UpdateRange. With a count of 1 both ends are the same point, and the second colour is the
// one that stays.
void AddRangePoints(TStyleElement& Element, int Count) {
    TRangeControlPoints& points = *Element.RangeControlPoints();
    points.SetCount(Count);
    if (Count <= 0) return;
    TRangeControlPoint* first = static_cast<TRangeControlPoint*>(points.GetItem(0));
    TRangeControlPoint* last = static_cast<TRangeControlPoint*>(points.GetItem(Count - 1));
    first->SetRangeColor(0x0040FF40);
    first->SetColorControl(true);
    last->SetRangeColor(0x004040FF);
    last->SetColorControl(true);
}

}  // namespace

// ---- helpers shared with the older dialogs ----

void AddClassTables(TGeoQuery& Query, TQueryTableListing& List, bool ProjectFeatureTable) {
    const std::vector<TGeoFeature*> chain = FeatureChain(Query);
    for (size_t i = 0; i < chain.size(); ++i) {
        TGeoFeature* f = chain[i];
        if (i == 0) {
            // The table over the project's "features" table (id 1); a class's own is that table.
            (void)ProjectFeatureTable;
            // Only the outermost class contributes the "features" entry, which keeps it from
            // appearing once for each class in the chain.
            if (TMapTable* features = f->FeatureTable()) {
                List.Entries.push_back({"features", features});
                if (Query.GroupTableId() == 1) List.Selected = int(List.Entries.size()) - 1;
            }
        }
        if (TMapTable* attributes = f->AttributeTable()) {
            List.Entries.push_back({attributes->GetName(), attributes});
            // Id 0 matches each attribute table in turn, and the last match wins. For a chain of
            // two classes that both have attribute tables, the query's own class ends up selected,
            // since the chain runs from the outside in. A negative id, used for an SQL source,
            // selects nothing.
            if (Query.GroupTableId() != 1 && (Query.GroupTableId() == 0 || Query.GroupTableId() == attributes->GetId()))
                List.Selected = int(List.Entries.size()) - 1;
        }
    }
}

void AddDetailTables(TGeoQuery& Query, TQueryTableListing& List, bool OnlyOwnClass, bool MasterCounts) {
    std::vector<TGeoFeature*> chain = FeatureChain(Query);
    // The chain ends with the query's own class, so keeping its last element drops the parents.
    if (OnlyOwnClass && !chain.empty()) chain = {chain.back()};
    for (TGeoFeature* f : chain) WalkDetailTables(Query, f->DetailTables(), 0, MasterCounts, List);
}

std::vector<std::pair<std::string, TColumnType>> TableColumns(TMapTable* Table) {
    std::vector<std::pair<std::string, TColumnType>> columns;
    if (!Table) return columns;
    // The condition 1=0 matches no row: the cursor is opened just for its column descriptions,
    // without reading the table's data.
    std::unique_ptr<TSQLCursor> cursor = Table->GetSQLCursor(Table->GetCursorSQL(true, std::string(), "1=0", -1));
    if (!cursor) return columns;
    for (int i = 0; i < cursor->ColumnCount(); ++i) {
        const TDataColumn& c = *cursor->Columns()[i];
        // Binary and geometry columns cannot serve as a group, quantity or label, so they are not
        // offered. SourceColumns applies the same rule to SQL statements.
        if (c.ColumnType == ctBLOB || c.ColumnType == ctGeometry) continue;
        columns.emplace_back(c.Name, c.ColumnType);
    }
    return columns;
}

// Infinity and not-a-number are refused even if the text parses, so they cannot reach the sizes or
// the rounding.
bool ReadDialogNumber(const std::string& Text, double& Value) {
    return TryStrToFloatAny(Trim(Text), Value) && std::isfinite(Value);
}

std::string ShowDialogNumber(double Value) { return FloatToStr(Value); }

// Finds or makes the style at Level1, then feature class, then query name, for example "Select
// queries", "Roads", "Wide roads". Created is true only for a new style, which tells callers
// whether to set it up or leave the user's style alone. New items are added to Made from the
// outside in; Cancel depends on that order. The answer is null without a project or its style
// list.
TNewStyle* QueryStyleFor(TGeoQuery& Query, const std::string& Level1, bool& Created, std::vector<TNewStyle*>* Made) {
    Created = false;
    TProject* project = Query.Project();
    if (!project || !project->NewStyles()) return nullptr;
    std::vector<TNewStyle*> ignored;
    std::vector<TNewStyle*>& made = Made ? *Made : ignored;
    TNewStyle* top = FindOrMakeGroup(*project->NewStyles(), Level1, made);
    TGeoFeature* feature = Query.GetGeoFeature();
    TNewStyle* classGroup = FindOrMakeGroup(*top->ChildStyles(), feature ? feature->GetName() : std::string(), made);
    TNewStyles& own = *classGroup->ChildStyles();
    for (int i = 0; i < own.Count(); ++i) {
        auto* s = static_cast<TNewStyle*>(own.GetItem(i));
        if (SameText(s->GetName(), Query.GetName())) return s;
    }
    TNewStyle* style = own.Add();
    style->SetName(Query.GetName());
    made.push_back(style);
    Created = true;
    return style;
}

// ---- the model ----

// What Cancel puts back: the settings SaveQuery writes, the style, and which children existed.
struct TThematicQueryModel::TSnapshot {
    std::string Name, Notes, Filter, Field, Field2, SizeField, SQLText;
    TQueryType Type = qtNone;
    int32_t TableId = -1;
    double RoundBy = 0, MinSize = 0, MaxSize = 0, BarWidth = 0, BarHeight = 0;
    bool Invert = false, Unmatched = false, Level2 = false, IsNew = false;
    TIntervalType Method = TIntervalType::itBalanced;
    TStringList Names, Starts, Ends, Slices;
    TNewStyle* Style = nullptr;
    // These pointers are only compared and not owned: Cancel deletes each child query that is not
    // in this set.
    std::set<TGeoQuery*> Children;
    // Stays null if the query had no SQL statement when it was opened.
    std::unique_ptr<TSQL> SQL;
};

// Defaulted after the definition of TSnapshot, so that a smart pointer to it can be destroyed with
// the complete type known.
TThematicQueryModel::TThematicQueryModel() = default;
TThematicQueryModel::~TThematicQueryModel() = default;

const char* TThematicQueryModel::PageCaption(TPage Page) {
    // The captions are found by position, so their order must follow TPage. The preview title
    // appears twice because tables and SQL statements have separate preview pages.
    static const char* const captions[tpPageCount] = {"Query",  "Filter",         "SQL",        "Preview", "Preview",
                                                      "Group by", "Quantity",     "Ranges",     "Result summary",
                                                      "Quantities", "Pie sizes", "Size",       "Style"};
    return captions[Page];
}

void TThematicQueryModel::SetQuery(TGeoQuery* Query, const std::string& UnitsAbbreviation) {
    FQuery = Query;
    if (!Query) return;
    // The state is copied before any page can act, because SaveQuery writes into the real query
    // each time a preview needs it.
    auto snap = std::make_unique<TSnapshot>();
    snap->Name = Query->GetName();
    snap->Notes = Query->Notes();
    snap->Filter = Query->GroupFilter();
    snap->Field = Query->GroupField();
    snap->Field2 = Query->GroupField2();
    snap->SizeField = Query->PieSizeField();
    snap->Type = Query->QueryType();
    snap->TableId = Query->GroupTableId();
    snap->RoundBy = Query->GroupRoundBy();
    snap->MinSize = Query->PieMinSize();
    snap->MaxSize = Query->PieMaxSize();
    snap->BarWidth = Query->BarWidth();
    snap->BarHeight = Query->BarHeight();
    snap->Invert = Query->InvertGroup();
    snap->Unmatched = Query->SelectUnmatched();
    snap->Level2 = Query->Level2Styles();
    snap->IsNew = Query->IsNew();
    snap->Method = Query->IntervalType();
    snap->Names.Assign(*Query->GroupNames());
    snap->Starts.Assign(*Query->GroupValues());
    snap->Ends.Assign(*Query->GroupEndValues());
    snap->Slices.Assign(*Query->PieSliceFields());
    snap->Style = Query->HeldDefaultStyle();
    for (int i = 0; i < Query->ChildQueries()->Count(); ++i) snap->Children.insert(Query->ChildQueries()->GetItem(i));
    if (Query->SQL()) {
        snap->SQL = std::make_unique<TSQL>();
        snap->SQL->Assign(Query->SQL());
    }
    FSnapshot = std::move(snap);

    // 1. Texts, the source, the tables.
    Name = Query->GetName();
    Notes = Query->Notes();
    Filter = Query->GroupFilter();
    Tables.clear();
    TableIndex = -1;
    // A negative table id marks a query whose rows come from an SQL statement.
    SQLSource = Query->GroupTableId() < 0;
    // Declared outside the try block, so the entries gathered before an exception are still
    // offered after the message has been shown.
    TQueryTableListing listing;
    try {
        if (Query->FeatureClassId() > 0 || (Query->GetGeoFeature() && Query->GetGeoFeature()->FeatureClassId() > 0))
            AddClassTables(*Query, listing);
        AddDetailTables(*Query, listing);
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
    Tables = listing.Entries;
    if (listing.Selected >= 0) TableChanged(listing.Selected);
    if (Tables.size() == 1 && TableIndex < 0) TableChanged(0);

    // 5-8. Type, fields, check boxes.
    Type = Query->QueryType();
    // A type the dialog does not handle is shown as none. SaveQuery writes no type in that case,
    // so the query keeps the one it had.
    if (Type != qtSelect && Type != qtGroup && Type != qtRange && Type != qtPie && Type != qtBar) Type = qtNone;
    Ranges.LoadFromQuery(*Query);
    RoundByText = ShowDialogNumber(Query->GroupRoundBy());
    Descending = Query->InvertGroup();
    // Until LoadGroupFields reads the source, the lists hold just the saved names, which spares
    // opening a cursor here.
    Field1Items.clear();
    QuantityItems.clear();
    Field2Items.clear();
    Field1Index = QuantityIndex = Field2Index = -1;
    if (!Query->GroupField().empty()) {
        Field1Items = QuantityItems = {Query->GroupField()};
        Field1Index = QuantityIndex = 0;
    }
    if (!Query->GroupField2().empty()) {
        // The blank at index 0 means no second field, so a saved name sits at index 1. SaveQuery
        // relies on this when it tests for an index above 0.
        Field2Items = {std::string(), Query->GroupField2()};
        Field2Index = 1;
    }
    SelectUnmatched = Query->SelectUnmatched();
    SecondLevelStyles = Query->Level2Styles();
    SecondLevelEnabled = Field2Index >= 0;
    RangeCountText = IntToStr(int64_t(Ranges.RangeCount() ? Ranges.RangeCount() : 3));

    // 10-12. Style, sizes, units.
    StyleName = Query->HeldDefaultStyle() ? Query->HeldDefaultStyle()->GetName() : std::string();
    SizeFieldItems.clear();
    SizeFieldIndex = -1;
    // The sizing mode is not stored as such; it follows from the two sizes. Sizes of 2 and 8 mean
    // sizing by value, while 5 and 5 mean a fixed radius of 5. SaveQuery writes a fixed radius
    // into both for this reason.
    if (Query->PieMaxSize() != Query->PieMinSize()) {
        ValueSize = true;
        FixedSize = false;
        SizeFieldItems = {Query->PieSizeField()};
        SizeFieldIndex = 0;
        MinSizeText = ShowDialogNumber(Query->PieMinSize());
        MaxSizeText = ShowDialogNumber(Query->PieMaxSize());
    } else {
        FixedSize = true;
        ValueSize = false;
        FixedSizeText = ShowDialogNumber(Query->PieMinSize());
    }
    WidthText = ShowDialogNumber(Query->BarWidth());
    HeightText = ShowDialogNumber(Query->BarHeight());
    UnitsText = UnitsAbbreviation;
    // If the caller names no unit, the abbreviation comes from the project's projection. It stays
    // empty if the project, projection or units are missing.
    if (UnitsText.empty())
        if (TProject* project = Query->Project())
            if (TCustomProjection* p = project->Projection(); p && p->Units()) UnitsText = p->Units()->Abbrev;
    UpdatePages();
}

TMapTable* TThematicQueryModel::SelectedTable() const {
    return TableIndex >= 0 && TableIndex < int(Tables.size()) ? Tables[size_t(TableIndex)].Table : nullptr;
}

// An index outside the list clears the choice. A valid one also leaves SQL mode, as a query has
// either a table or a statement as its source.
void TThematicQueryModel::TableChanged(int Index) {
    TableIndex = Index >= 0 && Index < int(Tables.size()) ? Index : -1;
    if (TableIndex >= 0) SQLSource = false;
    UpdatePages();
}

bool TThematicQueryModel::CanLeaveQueryPage(bool& NameError) const {
    // When the answer is false, NameError tells the two reasons apart: true for a blank name,
    // false for a type not yet chosen.
    NameError = Trim(Name).empty();
    return !NameError && Type != qtNone;
}

void TThematicQueryModel::UpdatePages() {
    // The visible pages follow from the source and the type alone. With neither a table nor SQL,
    // the filter page and both previews stay hidden. Range queries show neither the summary nor
    // the style page. Code that changes either choice has to call this again.
    const bool table = !SQLSource && SelectedTable();
    PageVisible.fill(false);
    PageVisible[tpQuery] = true;
    PageVisible[tpFilter] = PageVisible[tpTablePreview] = table;
    PageVisible[tpSQL] = PageVisible[tpSQLPreview] = SQLSource;
    PageVisible[tpGroupBy] = Type == qtGroup;
    PageVisible[tpQuantity] = PageVisible[tpRanges] = Type == qtRange;
    PageVisible[tpSummary] = Type != qtRange && Type != qtPie && Type != qtBar;
    PageVisible[tpQuantities] = Type == qtPie || Type == qtBar;
    PageVisible[tpPieSizes] = Type == qtPie;
    PageVisible[tpSize] = Type == qtBar;
    PageVisible[tpStyle] = Type == qtSelect || Type == qtGroup || Type == qtPie || Type == qtBar;
}

std::vector<std::pair<std::string, TColumnType>> TThematicQueryModel::SourceColumns() {
    if (!SQLSource) return TableColumns(SelectedTable());
    std::vector<std::pair<std::string, TColumnType>> columns;
    TSQL* sql = FQuery->SQL();
    TSQLConnection* connection = sql ? sql->Connection() : nullptr;
    if (!connection) return columns;
    // The optional callback runs before the statement is opened. Unlike TableColumns, this opens
    // the statement as it stands, with no condition added to keep rows out.
    if (GetSQLValues) GetSQLValues();
    std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql->SQL());
    for (int i = 0; cursor && i < cursor->ColumnCount(); ++i) {
        const TDataColumn& c = *cursor->Columns()[i];
        if (c.ColumnType != ctBLOB && c.ColumnType != ctGeometry) columns.emplace_back(c.Name, c.ColumnType);
    }
    return columns;
}

void TThematicQueryModel::LoadGroupFields() {
    // Choices are remembered by name, since their positions change with the source. The current
    // choice comes first, then the field saved in the query.
    std::string f1 = ItemAt(Field1Items, Field1Index), f2 = ItemAt(Field2Items, Field2Index),
                q = ItemAt(QuantityItems, QuantityIndex);
    if (f1.empty()) f1 = FQuery->GroupField();
    if (f2.empty()) f2 = FQuery->GroupField2();
    if (q.empty()) q = FQuery->GroupField();
    Field1Items.clear();
    QuantityItems.clear();
    Field2Items = {std::string()};
    Field1Index = Field2Index = QuantityIndex = -1;
    if (SQLSource || SelectedTable()) {
        for (const auto& [name, type] : SourceColumns()) {
            Field1Items.push_back(name);
            Field2Items.push_back(name);
            QuantityItems.push_back(name);
        }
        Field1Index = FindText(Field1Items, f1);
        // An empty name would match the blank entry and give index 0, which the line below would
        // take for a chosen second level. It is therefore mapped to -1.
        Field2Index = f2.empty() ? -1 : FindText(Field2Items, f2);
        QuantityIndex = FindText(QuantityItems, q);
    }
    SecondLevelEnabled = Field2Index >= 0;
}

void TThematicQueryModel::LoadChartFields() {
    // In multi-row mode SaveQuery stores the slice name and value in the two group fields and
    // leaves the slice list empty. Those fields are therefore read as chart fields only while the
    // list is empty.
    const bool noSlices = FQuery->PieSliceFields()->Count() == 0;
    std::string name = ItemAt(SliceNameItems, SliceNameIndex), value = ItemAt(SliceValueItems, SliceValueIndex),
                size = ItemAt(SizeFieldItems, SizeFieldIndex);
    if (name.empty() && noSlices) name = FQuery->GroupField();
    if (value.empty() && noSlices) value = FQuery->GroupField2();
    if (size.empty()) size = FQuery->PieSizeField();
    // The ticks now on the page win over the saved slices. Both are carried over by name, so a
    // column that the source no longer has drops out.
    std::vector<std::string> checked;
    for (size_t i = 0; i < SliceFields.size(); ++i)
        if (i < SliceChecked.size() && SliceChecked[i]) checked.push_back(SliceFields[i]);
    if (checked.empty())
        for (int i = 0; i < FQuery->PieSliceFields()->Count(); ++i) checked.push_back((*FQuery->PieSliceFields())[i]);
    // Ticked columns mean that one row holds all the slices; a name together with a value means
    // one row for each slice. If neither is known, the mode stays as it was.
    if (!checked.empty()) {
        SingleRow = true;
        MultiRow = false;
    } else if (!name.empty() && !value.empty()) {
        MultiRow = true;
        SingleRow = false;
    }
    SliceNameItems.clear();
    SliceValueItems.clear();
    SizeFieldItems.clear();
    SliceFields.clear();
    SliceChecked.clear();
    SliceNameIndex = SliceValueIndex = SizeFieldIndex = -1;
    if (!SQLSource && !SelectedTable()) return;
    for (const auto& [column, type] : SourceColumns()) {
        SliceNameItems.push_back(column);
        SliceValueItems.push_back(column);
        SizeFieldItems.push_back(column);
        SliceFields.push_back(column);
        SliceChecked.push_back(std::find(checked.begin(), checked.end(), column) != checked.end());
    }
    SliceNameIndex = FindText(SliceNameItems, name);
    SliceValueIndex = FindText(SliceValueItems, value);
    SizeFieldIndex = FindText(SizeFieldItems, size);
}

std::string TThematicQueryModel::SaveQuery() {
    if (!FQuery) return std::string();
    // Every number is read before anything is written.
    double fixed = 0, minSize = 0, maxSize = 0, width = 0, height = 0;
    const bool chart = Type == qtPie || Type == qtBar;
    if (chart || (!WidthText.empty() || !HeightText.empty())) {
        struct TBox {
            const char* Caption;
            const std::string* Text;
            double* Value;
            bool Needed;
        };
        // Only the boxes in use are checked: the radius for a fixed size, minimum and maximum for
        // sizing by value, width and height for both chart types. Bad text is reported with its
        // caption, for example "Width:" 'abc' is not a number, and the query is left untouched.
        const TBox boxes[] = {{"Fixed radius:", &FixedSizeText, &fixed, chart && FixedSize},
                              {"Minimum:", &MinSizeText, &minSize, chart && ValueSize},
                              {"Maximum:", &MaxSizeText, &maxSize, chart && ValueSize},
                              {"Width:", &WidthText, &width, chart},
                              {"Height:", &HeightText, &height, chart}};
        for (const TBox& box : boxes)
            if (box.Needed && !ReadDialogNumber(*box.Text, *box.Value))
                return std::string("\"") + box.Caption + "\" '" + Trim(*box.Text) + "' is not a number";
    }
    FQuery->BeginUpdate();
    FQuery->SetName(Trim(Name));
    FQuery->SetNotes(Notes);
    FQuery->SetGroupFilter(Filter);
    if (Type != qtNone) FQuery->SetQueryType(Type);
    if (!SQLSource) {
        FQuery->SetGroupTable(SelectedTable());
    } else {
        FQuery->SetGroupTable(nullptr);
        if (GetSQLValues) GetSQLValues();
    }
    // Asks the query and not Type, because a type of none was not written and the query's earlier
    // type still applies.
    if (FQuery->QueryType() == qtRange) {
        FQuery->SetGroupField(ItemAt(QuantityItems, QuantityIndex));
        double roundBy = 0;
        // Rounding is the lenient case: text that cannot be read counts as 0 and does not stop the
        // saving.
        if (!ReadDialogNumber(RoundByText, roundBy)) roundBy = 0;
        FQuery->SetGroupRoundBy(roundBy);
        Ranges.RoundBy = roundBy;
        FQuery->SetInvertGroup(Descending);
    } else {
        FQuery->SetGroupField(ItemAt(Field1Items, Field1Index));
        FQuery->SetGroupField2(Field2Index > 0 ? ItemAt(Field2Items, Field2Index) : std::string());
    }
    FQuery->SetSelectUnmatched(SelectUnmatched);
    FQuery->SetLevel2Styles(SecondLevelStyles);
    Ranges.SaveToQuery(*FQuery);
    // Runs after the group fields were written above, because in multi-row mode it replaces them
    // with the slice name and value. The slice list is written in both modes: when empty, it tells
    // LoadChartFields that the group fields hold the slices.
    if (chart) {
        TStringList slices;
        if (MultiRow) {
            FQuery->SetGroupField(ItemAt(SliceNameItems, SliceNameIndex));
            FQuery->SetGroupField2(ItemAt(SliceValueItems, SliceValueIndex));
        } else {
            for (size_t i = 0; i < SliceFields.size(); ++i)
                if (i < SliceChecked.size() && SliceChecked[i]) slices.Add(SliceFields[i]);
        }
        FQuery->SetPieSliceFields(&slices);
        if (FixedSize) {
            FQuery->SetPieMinSize(fixed);
            FQuery->SetPieMaxSize(fixed);
        } else if (ValueSize) {
            FQuery->SetPieMinSize(minSize);
            FQuery->SetPieMaxSize(maxSize);
            FQuery->SetPieSizeField(ItemAt(SizeFieldItems, SizeFieldIndex));
        }
        FQuery->SetBarWidth(width);
        FQuery->SetBarHeight(height);
    }
    FQuery->EndUpdate();
    // The default style is made on the first save of a new query with a type, after the name is
    // written, since the style is filed under that name. Clearing IsNew keeps later saves from
    // doing it again.
    if (FQuery->IsNew() && FQuery->QueryType() != qtNone) {
        switch (FQuery->QueryType()) {
            case qtSelect: CreateSelectStyle(); break;
            case qtGroup: CreateGroupStyle(); break;
            case qtRange: CreateRangeStyle(); break;
            case qtPie:
            case qtBar: CreateChartStyle(); break;
            default: break;
        }
        FQuery->SetIsNew(false);
    }
    return std::string();
}

void TThematicQueryModel::SetStyle(TNewStyle* Style) {
    if (!Style) return;
    FQuery->SetDefaultStyle(Style);
    StyleName = Style->GetName();
}

void TThematicQueryModel::CreateSelectStyle() {
    bool created = false;
    TNewStyle* style = QueryStyleFor(*FQuery, "Select queries", created, &FCreatedStyles);
    if (!style) return;
    // An existing style of that name is used as it is; only a new one gets the default colours and
    // sizes.
    if (created) {
        TPen* pen = style->Pen();
        pen->SetOutlineColor(0x006D89FF);
        pen->SetWidth(0.5);
        pen->SetWidthUnitsName("mm");
        style->Fill()->SetFillColor(0x006D89FF);
        TSymbol* symbol = style->Symbol();
        symbol->SetFillColor(0x006D89FF);
        symbol->SetLineColor(0x004F72FF);
        symbol->SetWidth(1.75);
        symbol->SetHeight(1.75);
        symbol->SetUnitsName("mm");
        style->Font();
    }
    SetStyle(style);
}

void TThematicQueryModel::CreateGroupStyle() {
    bool created = false;
    TNewStyle* style = QueryStyleFor(*FQuery, "Group queries", created, &FCreatedStyles);
    if (!style) return;
    if (created) {
        style->SetGroup(true);
        const TFeatureTypes5 types = FQuery->GetAllowedTypes();
        // Only the elements that suit the geometry types allowed for the query are given a range
        // colour.
        if (types.Contains(ft5Polygons)) style->Fill()->SetRangeColor(0x00A0A0A0);
        if (types.Contains(ft5Lines)) style->Pen()->SetRangeColor(0x00A0A0A0);
        if (types.Contains(ft5Points)) style->Symbol()->SetRangeColor(0x00A0A0A0);
        style->Font();
    }
    SetStyle(style);
}

void TThematicQueryModel::CreateChartStyle() {
    bool created = false;
    // Charts are filed in the same group as group queries. If a style of this class and query name
    // exists there, it is reused and the setup below is skipped.
    TNewStyle* style = QueryStyleFor(*FQuery, "Group queries", created, &FCreatedStyles);
    if (!style) return;
    if (created) {
        style->SetGroup(true);
        style->Fill();
        TPen* pen = style->Pen();
        // Adds the children flag to the present visibility and keeps the flags already set.
        pen->SetVisibility(TStyleVisibility(pen->Visibility()).Include(svChildren));
        TFont* font = style->Font();
        font->SetVisibility(TStyleVisibility(font->Visibility()).Include(svChildren));
    }
    SetStyle(style);
}

void TThematicQueryModel::CreateRangeStyle() {
    TProject* project = FQuery->Project();
    if (!project || !project->NewStyles()) return;
    TNewStyle* top = FindOrMakeGroup(*project->NewStyles(), "Range queries", FCreatedStyles);
    TGeoFeature* feature = FQuery->GetGeoFeature();
    TNewStyle* group = FindOrMakeGroup(*top->ChildStyles(), feature ? feature->GetName() : std::string(), FCreatedStyles);
    // Adds a new style without looking for one of the same name, unlike QueryStyleFor, because its
    // control points are laid out for the present number of ranges.
    TNewStyle* style = group->ChildStyles()->Add();
    style->SetName(FQuery->GetName());
    FCreatedStyles.push_back(style);
    // Has to precede the reading of the count below, so that the style gets three points and not
    // none.
    if (Ranges.RangeCount() == 0) Ranges.Ranges.resize(3);
    const TFeatureTypes5 types = FQuery->GetAllowedTypes();
    const int n = Ranges.RangeCount();
    if (types.Contains(ft5Polygons)) AddRangePoints(*style->Fill(), n);
    if (types.Contains(ft5Lines)) AddRangePoints(*style->Pen(), n);
    if (types.Contains(ft5Points)) AddRangePoints(*style->Symbol(), n);
    style->Font();
    style->UpdateRange(types);
    SetStyle(style);
}

void TThematicQueryModel::SetRangeCount(int N) {
    // A count that Ranges refuses changes neither the text nor the style.
    if (!Ranges.SetRangeCount(N)) return;
    RangeCountText = IntToStr(int64_t(Ranges.RangeCount()));
    // The style is made here and IsNew cleared, so that the next SaveQuery does not make a second
    // one.
    if (FQuery->IsNew()) {
        CreateRangeStyle();
        FQuery->SetIsNew(false);
        return;
    }
    TNewStyle* style = FQuery->DefaultStyle();
    TStyleElement* element = style ? style->GetRangeElement3(FQuery->GetAllowedTypes()) : nullptr;
    if (!element) {
        // A style without a range element for the allowed types cannot show ranges, so a new one
        // takes its place. Otherwise only the number of control points is brought in line with the
        // ranges.
        CreateRangeStyle();
    } else if (element->RangeControlPoints()->Count() != Ranges.RangeCount()) {
        element->RangeControlPoints()->SetCount(Ranges.RangeCount());
        style->UpdateRange({});
    }
}

void TThematicQueryModel::LoadRangeValues() {
    // Cleared first, so that an early return leaves no counts from a former source.
    Ranges.ClearValues();
    TGeoFeature* feature = FQuery->GetGeoFeature();
    TTarvikSQLite* db = feature ? feature->ProjectDatabase() : nullptr;
    FQuery->CreateQueryResult();
    // A source that gave nothing (an SQL statement whose database is not connected) leaves no
    // result to count.
    if (!db || !FQuery->HasQueryResult()) return;
    // Reads each distinct quantity once, in ascending order, with the number of rows that have it:
    // quantities 1, 1 and 4 give (1, 2) and (4, 1).
    std::unique_ptr<TSQLCursor> cursor = db->GetCursor("SELECT Quantity, Count(*) FROM temp." + FQuery->QueryResultName() +
                                                       " GROUP BY Quantity ORDER BY Quantity");
    if (cursor) Ranges.LoadValues(*cursor);
}

std::string TThematicQueryModel::ShowRanges() {
    std::string error = SaveQuery();
    if (!error.empty()) return error;
    // A new range query already got three ranges from SaveQuery; this serves a saved query that
    // has none.
    if (Ranges.RangeCount() == 0) SetRangeCount(3);
    try {
        LoadRangeValues();
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::string();
}

std::string TThematicQueryModel::RecalcRanges(bool KeepBreaks) {
    std::string error = SaveQuery();
    if (!error.empty()) return error;
    if (FQuery->GroupField().empty()) return std::string();
    // Breaks are kept only if the caller asks for it, the method is not the user's own and there
    // are at least two ranges. With four balanced ranges and KeepBreaks set, only the counts are
    // refreshed.
    if (!KeepBreaks || Ranges.Method == TIntervalType::itUser || Ranges.RangeCount() < 2) {
        // The generator is made once, seeded from the clock, and used again for later
        // calculations.
        if (!Random) Random = std::make_unique<TRangeRandom>(uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
        const int before = Ranges.RangeCount();
        Ranges.CalcBreaks(*Random);
        if (Ranges.RangeCount() != before) {
            // Equal counts cut the ranges: the style follows like a typed count.
            const int n = Ranges.RangeCount();
            RangeCountText = IntToStr(int64_t(n));
            // The control points must match the ranges one for one: when five ranges shrink to
            // three, the style drops to three points as well.
            if (TNewStyle* style = FQuery->DefaultStyle())
                if (TStyleElement* e = style->GetRangeElement3(FQuery->GetAllowedTypes());
                    e && e->RangeControlPoints()->Count() != n) {
                    e->RangeControlPoints()->SetCount(n);
                    style->UpdateRange({});
                }
        }
    }
    Ranges.CountRanges();
    return std::string();
}

std::string TThematicQueryModel::ChooseMethod(TIntervalType Method) {
    // Passes true to keep the present breaks and leaves Ranges.Method as it is. Other methods are
    // stored first, because CalcBreaks reads the choice from Ranges.
    if (Method == TIntervalType::itUser) return RecalcRanges(true);
    Ranges.Method = Method;
    return RecalcRanges(false);
}

// Answers the statement that reads the summary, not its rows. When saving or building the result
// fails, the answer is empty and Error holds the reason.
std::string TThematicQueryModel::ShowSummary(std::string& Error) {
    Error = SaveQuery();
    if (!Error.empty()) return std::string();
    try {
        FQuery->CreateQueryResult();
    } catch (const Exception& e) {
        Error = e.Message();
        return std::string();
    }
    return FQuery->QueryResultSummarySQL();
}

std::string TThematicQueryModel::BuildLayers() {
    std::string error = SaveQuery();
    if (!error.empty()) return error;
    try {
        // Only group, pie and bar queries have child layers to build. Other types are saved, and
        // the call succeeds without further work.
        switch (FQuery->QueryType()) {
            case qtGroup: FQuery->CreateGroups2(true); break;
            case qtPie: FQuery->CreatePies2(true); break;
            case qtBar: FQuery->CreateBars2(true); break;
            default: break;
        }
    } catch (const Exception& e) {
        return e.Message();
    }
    return std::string();
}

void TThematicQueryModel::AskRecreateChildStyles(TNewStyle* Style, const std::function<bool()>& Ask) {
    if (!Style || !Ask || !Ask()) return;
    // Child queries and child styles are both removed before BuildLayers, which then makes them
    // afresh instead of adding to the old ones.
    FQuery->ChildQueries()->DeleteChildren();
    Style->ChildStyles()->Clear();
    BuildLayers();
}

void TThematicQueryModel::StyleChosen(TNewStyle* Style, const std::function<bool()>& AskRecreate) {
    if (!Style) return;
    // Another style is taken over and its layers are built at once. The same style needs
    // rebuilding only if it was edited and already has children, and then the user is asked first,
    // because the children are replaced.
    if (Style != FQuery->DefaultStyle()) {
        SetStyle(Style);
        BuildLayers();
    } else if (Style->HasChanged() && Style->ChildStyles()->Count() > 0) {
        AskRecreateChildStyles(Style, AskRecreate);
    }
    StyleName = Style->GetName();
}

void TThematicQueryModel::RandomColours(int Scheme) {
    TNewStyle* style = FQuery->DefaultStyle();
    if (!style) return;
    static const int bands[3][2] = {{192, 240}, {10, 85}, {80, 160}};
    const int n = style->ChildStyles()->Count();
    // The scheme is checked before it indexes the table of three number pairs. A style without
    // children has nothing to colour.
    if (Scheme < 0 || Scheme > 2 || n < 1) return;
    std::vector<int32_t> red, green, blue;
    RandomDistantColours(red, green, blue, n, bands[Scheme][0], bands[Scheme][1]);
    // Red goes into the lowest byte, then green, then blue: 10, 20 and 30 give 10 + 5120 + 1966080
    // = 1971210. The second bound covers the case of fewer colours than children.
    for (int i = 0; i < n && i < int(red.size()); ++i)
        static_cast<TNewStyle*>(style->ChildStyles()->GetItem(i))
            ->SetRangeColor(TColor(red[size_t(i)] + 256 * green[size_t(i)] + 65536 * blue[size_t(i)]));
}

std::string TThematicQueryModel::Run() {
    std::string error = SaveQuery();
    if (!error.empty()) return error;
    try {
        FQuery->CreateGridIndex();
    } catch (const Exception& e) {
        return e.Message();
    }
    // From here on Cancel does nothing, because it needs the snapshot. A failure above returns
    // earlier and keeps both the snapshot and the style list, so cancelling is still possible.
    FSnapshot.reset();
    FCreatedStyles.clear();
    return std::string();
}

void TThematicQueryModel::Cancel() {
    if (!FQuery || !FSnapshot) return;
    TSnapshot& s = *FSnapshot;
    TGeoQueries& children = *FQuery->ChildQueries();
    // Child queries made since SetQuery are deleted. The walk runs backwards because each deletion
    // shortens the list.
    for (int i = children.Count() - 1; i >= 0; --i)
        if (!s.Children.count(children.GetItem(i))) children.GetItem(i)->Delete();
    FQuery->BeginUpdate();
    FQuery->SetName(s.Name);
    FQuery->SetNotes(s.Notes);
    FQuery->SetGroupFilter(s.Filter);
    FQuery->SetQueryType(s.Type);
    // The id is restored, not a table pointer, so the negative id of an SQL source comes back as
    // well.
    FQuery->SetGroupTableId(s.TableId);
    FQuery->SetGroupField(s.Field);
    FQuery->SetGroupField2(s.Field2);
    FQuery->SetGroupRoundBy(s.RoundBy);
    FQuery->SetInvertGroup(s.Invert);
    FQuery->SetSelectUnmatched(s.Unmatched);
    FQuery->SetLevel2Styles(s.Level2);
    FQuery->SetIntervalType(s.Method);
    FQuery->SetGroupNames(&s.Names);
    FQuery->SetGroupValues(&s.Starts);
    FQuery->SetGroupEndValues(&s.Ends);
    FQuery->SetPieSliceFields(&s.Slices);
    FQuery->SetPieMinSize(s.MinSize);
    FQuery->SetPieMaxSize(s.MaxSize);
    FQuery->SetPieSizeField(s.SizeField);
    FQuery->SetBarWidth(s.BarWidth);
    FQuery->SetBarHeight(s.BarHeight);
    if (s.SQL && FQuery->SQL()) FQuery->SQL()->Assign(s.SQL.get());
    // The former style goes back before the created ones are deleted below, so the query is not
    // left pointing at a deleted style.
    FQuery->SetDefaultStyle(s.Style);
    FQuery->SetIsNew(s.IsNew);
    FQuery->EndUpdate();
    // Styles made for the query, innermost first.
    for (auto it = FCreatedStyles.rbegin(); it != FCreatedStyles.rend(); ++it) (*it)->Delete();
    FCreatedStyles.clear();
    FQuery->DropQueryResult();
    // Makes a second Cancel harmless, as the check at the top then returns at once.
    FSnapshot.reset();
}

}  // namespace tarvik
