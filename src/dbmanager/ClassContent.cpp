/*
 * Loads the attribute rows of one class into a result set, and filters, sorts, edits and exports
 * them. Loading a class resets the state and works out its filter and column lists, then runs the
 * limited load, which sorting and filtering run again. Fields, FilterText and OrderBy are the
 * shared input of the SQL statements, and the cell, filter, thumbnail and locate methods read the
 * result set that the last load left. Changing the columns through the chooser or picking a filter
 * from the history alters only that input, so a load has to follow before the rows show it.
 */
#include "dbmanager/ClassContent.h"

#include "core/DataCore.h"
#include "data/DBException.h"
#include "data/DBFCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/SQLResultActions.h"
#include "dbmanager/TableContent.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace tarvik {

const char* const LiveFeaturesCondition = "features.Deleted IS NULL";

// The order of the entries matters: SaveToFile passes the index chosen in the dialog to ExportRows
// as the format number.
const char* const ClassExportFilter =
    "Comma Separated Values|*.csv|dBASE III|*.dbf|SQLite database|*.db|Sequential table|*.sqt|ESRI Shapefile|*.shp";

namespace {

// Table and column are quoted separately so that the full stop between them stays a separator. A
// column without an origin table gets its name alone.
std::string ClassContentRef(const TSQLConnection& Connection, const std::string& Table, const std::string& Name) {
    if (Table.empty()) return Connection.QuoteIdent(Name, true);
    return Connection.QuoteIdent(Table, true) + "." + Connection.QuoteIdent(Name, true);
}

void ClassContentJoin(std::string& List, const std::string& Item) {
    if (!List.empty()) List += ", ";
    List += Item;
}

// An empty prefix matches nothing; otherwise a class without a prefix would claim the columns of
// every table as its own.
bool ClassContentStartsText(const std::string& Text, const std::string& Prefix) {
    return !Prefix.empty() && Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

}  // namespace

// Sorts the columns into the key, the groups of the class's own tables and the extras. With key Id
// and prefix P_, the columns A.Id, P_a.x, P_a.y, P_b.Id, P_b.z, C.w give Fields = A.Id, P_b.z,
// P_a.x, P_a.y, and AllFields adds C.w at the end.
TClassFieldLists BuildClassFields(const TSQLConnection& Connection, const std::vector<TClassColumnOrigin>& Columns,
                                  const std::string& Key, const std::string& Prefix, const std::string& EntityTable) {
    std::string first, extra;
    // Each finished group goes in front of those before it: the class's own table ends first.
    std::vector<std::string> groups;
    std::string group, groupTable;
    bool inGroup = false;
    for (const TClassColumnOrigin& column : Columns) {
        const std::string item = ClassContentRef(Connection, column.Table, column.Name);
        if (SameText(column.Name, Key)) {
            // Joined tables repeat the key, so the first one found is kept and the later ones are
            // dropped.
            if (first.empty()) first = item;
            continue;
        }
        // A column of a foreign table goes to the extras without closing the open group, so the
        // columns of one table on either side of it stay together.
        if (!ClassContentStartsText(column.Table, Prefix) && !SameText(column.Table, EntityTable)) {
            ClassContentJoin(extra, item);
            continue;
        }
        if (inGroup && column.Table != groupTable) {
            groups.insert(groups.begin(), group);
            group.clear();
        }
        inGroup = true;
        groupTable = column.Table;
        ClassContentJoin(group, item);
    }
    // The last group has no following table to close it, so it is added here.
    if (inGroup) groups.insert(groups.begin(), group);
    TClassFieldLists lists;
    lists.Fields = first;
    for (const std::string& g : groups)
        if (!g.empty()) ClassContentJoin(lists.Fields, g);
    lists.AllFields = lists.Fields;
    if (!extra.empty()) ClassContentJoin(lists.AllFields, extra);
    return lists;
}

// Names are paired by position, two by two, and a single name left at the end is dropped. The text
// "a"."b,c" gives the one pair (a, b,c), because the comma inside the quotes is part of the name.
std::vector<std::pair<std::string, std::string>> ClassFieldPairs(const std::string& AllFields,
                                                                 const std::string& ExtraFields) {
    // Reads "a"."b", "c"."d" as a flat list of names: a quoted name may hold commas, full stops
    // and doubled quotes.
    std::vector<std::string> names;
    // The comma ends the last name of AllFields. If either list is empty it adds no name, since
    // nothing was begun beside it.
    const std::string text = AllFields + "," + ExtraFields;
    std::string name;
    // The flag any records that a name was begun, so that an empty quoted name still counts and
    // the pairs after it do not shift.
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Two quotes inside a quoted name stand for one, so "a""b" is read as a"b, and the
                // second quote must be skipped or it would end the name.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    name += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                name += c;
            }
        } else if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',' || c == '.') {
            if (any || !Trim(name).empty()) names.push_back(Trim(name));
            name.clear();
            any = false;
        } else if (c != ' ') {
            name += c;
            any = true;
        }
    }
    if (any || !Trim(name).empty()) names.push_back(Trim(name));
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i + 1 < names.size(); i += 2) pairs.emplace_back(names[i], names[i + 1]);
    return pairs;
}

TClassContent::TClassContent() = default;

// Builds the chooser's tree from the column lists, opening a new table entry whenever the table
// name changes from one pair to the next. The loop starts at 1 because the first pair is the key,
// which BuildClassFields puts in front and which the user cannot untick.
std::vector<TClassChooserTable> TClassContent::ChooserTables() const {
    std::vector<TClassChooserTable> tables;
    const auto pairs = ClassFieldPairs(AllFields, ExtraFields);
    for (size_t i = 1; i < pairs.size(); ++i) {
        const auto& [table, column] = pairs[i];
        if (i == 1 || table != pairs[i - 1].first) tables.push_back({table, false, false, {}});
        const std::string reference = "\"" + table + "\".\"" + column + "\"";
        // Fields itself is the record of what is ticked: a column counts as chosen when its quoted
        // reference occurs in that text. One ticked column is enough to mark the table as
        // selected.
        const bool ticked = Fields.find(reference) != std::string::npos;
        tables.back().Fields.emplace_back(column, ticked);
        if (ticked) tables.back().Selected = true;
    }
    return tables;
}

// Rebuilds Fields as the key followed by the ticked columns of selected tables. Columns of tables
// the user added go to ExtraFields whether ticked or not, so that ChooserTables can offer them
// again. AllFields stays as it is.
void TClassContent::ApplyChooser(const std::vector<TClassChooserTable>& Tables) {
    // The pairs must be read before ExtraFields is cleared, because the first pair comes from
    // there when AllFields is empty.
    const auto pairs = ClassFieldPairs(AllFields, ExtraFields);
    ExtraFields.clear();
    Fields = pairs.empty() || !SQLConnection ? std::string()
                                             : ClassContentRef(*SQLConnection, pairs[0].first, pairs[0].second);
    if (!SQLConnection) return;
    for (const TClassChooserTable& table : Tables) {
        for (const auto& [column, ticked] : table.Fields) {
            const std::string reference = ClassContentRef(*SQLConnection, table.Name, column);
            if (table.Selected && ticked) ClassContentJoin(Fields, reference);
            if (table.UserAdded) ClassContentJoin(ExtraFields, reference);
        }
    }
}
TClassContent::~TClassContent() = default;

std::string TClassContent::AttributeTable() const { return SQLClass ? SQLClass->AttributeTable : std::string(); }

// Switches to another class and drops everything that belonged to the former one, including its
// order and filter. With a null class the object is left empty, without a result set.
void TClassContent::LoadContent(TSQLClass* AClass) {
    SQLClass = AClass;
    SQLConnection = AClass ? AClass->Connection : nullptr;
    DefaultFilter.clear();
    OrderBy.clear();
    ClassFilter = AClass ? AClass->GetSubFilter2() : std::string();
    // Deleted features (an undone capture, say) stay as rows until purged; they are shown only
    // when the user takes this condition out of the filter.
    if (AClass && AClass->SQLClassType && SameText(AClass->SQLClassType->EntityTable, "features"))
        ClassFilter += (ClassFilter.empty() ? "" : " AND ") + std::string(LiveFeaturesCondition);
    FilterText = ClassFilter;
    Fields.clear();
    AllFields.clear();
    ExtraFields.clear();
    ContentResultSet.reset();
    Status.clear();
    LoadAllVisible = false;
    if (!AClass || !SQLConnection) return;
    const TSQLClassType* type = AClass->SQLClassType;
    std::vector<TClassColumnOrigin> columns;
    {
        // The condition 1=0 lets no row through; the cursor is opened only to learn the names and
        // origin tables of the columns.
        auto cursor = SQLConnection->GetCursor(AClass->GetAttributesSQL("*", "1=0", true, true, true));
        for (int i = 0; i < cursor->ColumnCount(); ++i) {
            const TSQLColumn* c = cursor->GetSQLColumn(i);
            columns.push_back({c->OriginTable, c->Name});
        }
    }
    const TClassFieldLists lists = BuildClassFields(*SQLConnection, columns, type ? type->AttributeTablesPK : "",
                                                    type ? type->AttributeTablesPrefix : "",
                                                    type ? type->EntityTable : "");
    Fields = lists.Fields;
    AllFields = lists.AllFields;
    LoadContent(1000);
}

// SQLClass and SQLConnection must be set. A Limit of 0 or less gives a statement without a limit.
std::string TClassContent::GetContentSQL(int Limit) const {
    std::string sql = SQLClass->GetAttributesSQL(Fields, ContentFilterCondition(FilterText), true, false, false);
    if (!OrderBy.empty()) sql += " ORDER BY " + OrderBy;
    if (Limit > 0) {
        const std::string limit = SQLConnection->GetLimitClause(Limit, 0);
        // When the connection returns no limit clause the statement goes without one; LoadContent
        // passes Limit to GetSQLResult as well.
        if (!limit.empty()) sql += " " + limit;
    }
    return sql;
}

// Uses the same columns, filter and order as GetContentSQL but has no limit, for the CSV export
// that goes beyond the loaded page.
std::string TClassContent::GetAllSQL() const {
    std::string sql = SQLClass->GetAttributesSQL(Fields, ContentFilterCondition(FilterText), true, true, false);
    if (!OrderBy.empty()) sql += " ORDER BY " + OrderBy;
    return sql;
}

void TClassContent::LoadContent(int Limit) {
    // The old rows are dropped before the statement runs, so after a failed filter the grid is
    // empty and does not show rows that no longer match FilterText.
    ContentResultSet.reset();
    ContentRowCountEstimated = false;
    LoadAllVisible = false;
    Status.clear();
    if (!SQLConnection || !SQLClass) return;
    try {
        ContentResultSet = SQLConnection->GetSQLResult(GetContentSQL(Limit), Limit);
    } catch (const ESQLException& e) {
        // The error is raised again with the table and the filter in its text, as the user's own
        // condition is a likely cause.
        throw ESQLException(ContentLoadErrorText(AttributeTable(), FilterText, e.Message()));
    }
    const int64_t rows = ContentResultSet->RowCount;
    // A full page cannot be told from a cut one.
    if (Limit > 0 && rows == Limit) {
        // With a limit of 1000, exactly 1000 rows count as "at least 1000" and offer loading all,
        // while 999 rows are known to be the whole content.
        ContentRowCountEstimated = true;
        LoadAllVisible = true;
        Status = OwnFilter() ? " " + SQLClass->Name + " limited to " + std::to_string(Limit) + " " + EntitiesWord()
                             : " " + AttributeTable() + " limited to " + std::to_string(Limit) + " rows";
    } else {
        Status = " " + RowsText(rows);
    }
    if (!FilterText.empty() && !OwnFilter()) Status += " filtered by " + FilterText;
}

std::string TClassContent::RowsText(int64_t Rows) const {
    if (OwnFilter() && SQLClass) return std::to_string(Rows) + " " + EntitiesWord() + " of " + SQLClass->Name;
    return std::to_string(Rows) + " rows in " + AttributeTable();
}

std::string TClassContent::EntitiesWord() const {
    const std::string entities = SQLClass && SQLClass->SQLClassType ? LowerCase(SQLClass->SQLClassType->EntityTable) : "";
    return entities.empty() ? "rows" : entities;
}

// Frees only the loaded data. The class, filter, order and column lists stay, so the content can
// be loaded again.
void TClassContent::CloseContent() {
    ContentResultSet.reset();
    Thumbnails.reset();
}

int64_t TClassContent::RowCount() const { return ContentResultSet ? ContentResultSet->RowCount : 0; }

// A position outside the result gives an empty text, so callers need not check the range or
// whether anything is loaded.
std::string TClassContent::CellText(int64_t Row, int Col) const {
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount() || Row < 0 ||
        Row >= ContentResultSet->RowCount)
        return {};
    return Trim(ShowLookupValues ? ContentResultSet->GetDisplayText(Row, Col) : ContentResultSet->GetText(Row, Col));
}

// The origin table is part of the reference so that ORDER BY names one column even where joined
// tables share a column name.
std::string TClassContent::ColumnReference(int Col) const {
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount()) return {};
    const TSQLColumn* column = ContentResultSet->GetSQLColumn(Col);
    return ClassContentRef(*SQLConnection, column->OriginTable, column->Name);
}

void TClassContent::HeaderClick(int Col) {
    const std::string reference = ColumnReference(Col);
    if (reference.empty()) return;
    // The first click sorts ascending and the second descending. On the third, OrderBy ends in
    // DESC and differs from the plain reference, so the order is ascending again.
    OrderBy = OrderBy != reference ? reference : reference + " DESC";
    LoadContent();
}

// A negative Row means no row has the focus, and the total is shown instead. Rows count from 0, so
// row 4 of a cut page of 1000 reads "Row 5 of at least 1000".
std::string TClassContent::FocusStatus(int64_t Row) const {
    const int64_t rows = RowCount();
    if (Row < 0) {
        std::string s = (ContentRowCountEstimated ? " At least " : " ") + RowsText(rows);
        if (!FilterText.empty() && !OwnFilter()) s += " filtered by " + FilterText;
        return s;
    }
    return " Row " + std::to_string(Row + 1) + " of " + (ContentRowCountEstimated ? "at least " : "") +
           std::to_string(rows) + " rows in " + AttributeTable();
}

// Closing the panel also takes the user's filter away: FilterText goes back to ClassFilter. In
// both directions the rows are loaded again only when the filter text differs from the one
// compared with.
void TClassContent::ToggleFilterPanel() {
    FilterPanelVisible = !FilterPanelVisible;
    if (FilterPanelVisible) {
        if (FilterText != DefaultFilter) LoadContent();
        return;
    }
    if (FilterText != ClassFilter) {
        FilterText = ClassFilter;
        LoadContent();
    }
}

bool TClassContent::HasFiltersTable() const { return SQLConnection && SQLConnection->TableExists("tablefilters"); }

bool TClassContent::ApplyFilter() {
    // Loading comes first so that a filter the database rejects throws here and never reaches the
    // history. A blank filter is loaded too, but closes the panel and is not recorded.
    LoadContent();
    if (Trim(FilterText).empty()) {
        FilterPanelVisible = false;
        return false;
    }
    if (HasFiltersTable()) {
        const double now = NowJulianDate(true);
        const std::string table = AttributeTable();
        // The arguments are in the order LastUse, TableName, Filter, which both statements below
        // share.
        const TConstArgs args{TConstArg(now), TConstArg(table), TConstArg(FilterText)};
        // A filter used before only gets a new time; the insert runs when the update touched no
        // row, so repeating a filter adds no second entry.
        if (SQLConnection->Execute("UPDATE tablefilters SET LastUse=? WHERE TableName=? AND Filter=?", args) == 0)
            SQLConnection->Execute("INSERT INTO tablefilters (LastUse, TableName, Filter) VALUES (?, ?, ?)", args);
    }
    FilterPanelVisible = true;
    return true;
}

std::vector<std::string> TClassContent::FilterHistory() const {
    std::vector<std::string> filters;
    if (!HasFiltersTable()) return filters;
    return ReadFilterHistory(*SQLConnection, AttributeTable());
}

// Only puts the text into the panel; the rows change when the filter is applied.
void TClassContent::ChooseHistoryFilter(const std::string& Filter) {
    FilterText = Filter;
    FilterPanelVisible = true;
}

void TClassContent::ClearHistory() {
    if (!HasFiltersTable()) return;
    const std::string table = AttributeTable();
    SQLConnection->Execute("DELETE FROM tablefilters WHERE TableName=?", {TConstArg(table)});
}

// Builds the condition that matches the clicked cell, or an empty text for a BLOB or a position
// outside the result. The stored text is used even when lookup values are displayed, since the
// condition is compared with the stored value.
std::string TClassContent::FilterCaption(int64_t Row, int Col) const {
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount() || Row < 0 ||
        Row >= ContentResultSet->RowCount)
        return {};
    const TSQLColumn* column = ContentResultSet->GetSQLColumn(Col);
    if (column->ColumnType == TColumnType::ctBLOB) return {};
    const std::string name = SQLConnection->QuoteIdent(column->Name, true);
    // In SQL a comparison with NULL is never true, so an empty cell needs IS NULL.
    if (ContentResultSet->IsNull(Row, Col)) return name + " IS NULL";
    return name + " = " + SQLConnection->QuoteValue(ContentResultSet->GetText(Row, Col), column->ColumnType);
}

std::string TClassContent::FilterCondition(int64_t Row, int Col) const {
    const std::string condition = FilterCaption(Row, Col);
    if (condition.empty()) return condition;
    const TSQLColumn* column = ContentResultSet->GetSQLColumn(Col);
    if (column->OriginTable.empty()) return condition;
    // The caption begins with the quoted column name, so putting the table in front is enough:
    // "Name" IS NULL becomes "T"."Name" IS NULL.
    return SQLConnection->QuoteIdent(column->OriginTable, true) + "." + condition;
}

// The condition is added to ClassFilter and not to the current FilterText, so each call replaces
// the condition chosen before.
void TClassContent::FilterTo(const std::string& Condition) {
    FilterCol = Condition;
    FilterText = ClassFilter.empty() ? Condition : ClassFilter + " AND " + Condition;
    DefaultFilter = Condition;
    FilterPanelVisible = true;
    LoadContent();
}

// Returns -1 when nothing is loaded, which a caller can tell from 0 deleted rows.
int64_t TClassContent::DeleteRows(const std::vector<int64_t>& Rows) {
    return ContentResultSet ? DeleteResultRows(*ContentResultSet, Rows) : -1;
}

void TClassContent::PasteValue(const std::string& Value, int Col, const std::vector<int64_t>& Rows) {
    if (ContentResultSet) PasteResultValue(*ContentResultSet, Value, Col, Rows);
}

// Finds the pictures for one row by the first id column present: that of a Thumbnail or PhotoId
// result, then ActionId, ComponentId and FeatureId. That column decides even if its cell is null,
// in which case nothing is loaded. The result is true only if there is at least one thumbnail or a
// sketch.
bool TClassContent::LoadThumbnails(int64_t Row) {
    Thumbnails.reset();
    SketchBytes.clear();
    HasSketch = false;
    TSQLResult* rows = ContentResultSet.get();
    if (!rows || Row < 0 || Row >= rows->RowCount) return false;
    auto* db = dynamic_cast<TTarvikSQLite*>(rows->Connection);
    if (!db || !db->HasJpg()) return false;
    // A missing column or a null cell gives 0, and the two helpers below run no query for an id
    // that is not above 0.
    auto id = [&](const char* Column) -> int64_t {
        const int c = rows->FindColumnIndex(Column);
        if (c < 0 || rows->IsNull(Row, c)) return 0;
        return rows->GetInt64(Row, c);
    };
    auto thumbs = [&](const std::string& Sql) {
        if (CurRowId > 0) Thumbnails = db->GetSQLResult(Sql, {TConstArg(CurRowId)}, -1);
    };
    auto sketch = [&](const std::string& Sql) {
        if (CurRowId <= 0) return;
        auto cursor = db->GetCursor(Sql, {TConstArg(CurRowId)});
        if (cursor->Fetch() && !cursor->IsNull(0)) {
            SketchBytes = cursor->GetBytesString(0);
            HasSketch = true;
        }
    };
    if (rows->FindColumnIndex("Thumbnail") >= 0) {
        CurRowId = id("PhotoId");
        thumbs("SELECT PhotoId, Thumbnail FROM thumbnails WHERE PhotoId=?");
    } else if (rows->FindColumnIndex("PhotoId") >= 0) {
        CurRowId = id("PhotoId");
        thumbs("SELECT photographs.PhotoId, Thumbnail FROM photographs INNER JOIN thumbnails ON "
               "photographs.PhotoId=thumbnails.PhotoId WHERE photographs.PhotoId=?");
    } else if (rows->FindColumnIndex("ActionId") >= 0) {
        CurRowId = id("ActionId");
        thumbs("SELECT photographs_link.PhotoId, Thumbnail FROM photographs_link INNER JOIN thumbnails ON "
               "photographs_link.PhotoId=thumbnails.PhotoId WHERE photographs_link.ActionId=?");
    } else {
        // ComponentId is tried first, so a row with both ids shows the pictures of the component
        // and not those of the whole feature. The break keeps the second key from overwriting
        // them.
        for (const char* key : {"ComponentId", "FeatureId"}) {
            if (rows->FindColumnIndex(key) < 0) continue;
            CurRowId = id(key);
            thumbs(std::string("SELECT photographs_link.PhotoId, Thumbnail FROM photographs_link INNER JOIN thumbnails "
                               "ON photographs_link.PhotoId=thumbnails.PhotoId WHERE photographs_link.") +
                   key + "=?");
            sketch(std::string("SELECT Sketch FROM sketches WHERE ") + key + "=?");
            break;
        }
    }
    return (Thumbnails && Thumbnails->RowCount > 0) || HasSketch;
}

// Turns result rows into feature ids. Rows without an id are left out and repeated ids are kept,
// so positions in the answer need not match those in Rows.
std::vector<int64_t> TClassContent::LocateIds(const std::vector<int64_t>& Rows) const {
    std::vector<int64_t> ids;
    TSQLResult* rows = ContentResultSet.get();
    if (!rows || !rows->Connection) return ids;
    TSQLConnection& db = *rows->Connection;
    const int feature = rows->FindColumnIndex("FeatureId"), component = rows->FindColumnIndex("ComponentId"),
              photo = rows->FindColumnIndex("PhotoId");
    for (int64_t row : Rows) {
        if (row < 0 || row >= rows->RowCount) continue;
        int64_t id = 0;
        // When the result has a FeatureId column it alone decides: a null there skips the row even
        // if a ComponentId or PhotoId is present. Without it, each row costs one query to find its
        // feature.
        if (feature >= 0) {
            if (!rows->IsNull(row, feature)) id = rows->GetInt64(row, feature);
        } else if (component >= 0 || photo >= 0) {
            const bool byComponent = component >= 0;
            const int col = byComponent ? component : photo;
            if (rows->IsNull(row, col)) continue;
            auto cursor = db.GetCursor(byComponent ? "SELECT FeatureId FROM components WHERE ComponentId=?"
                                                   : "SELECT FeatureId FROM thumbnails WHERE PhotoId=?",
                                       {TConstArg(rows->GetInt64(row, col))});
            if (cursor->Fetch() && !cursor->IsNull(0)) id = cursor->GetInt64(0);
        }
        if (id > 0) ids.push_back(id);
    }
    return ids;
}

// Writes the given rows, or all loaded rows when Rows is null. X and Y columns are preferred, and
// GeometryWKB is read only when one of them is missing.
void ExportClassShapefile(TSQLResult& Result, const std::vector<int64_t>* Rows, const std::string& FileName) {
    const int x = Result.FindColumnIndex("X"), y = Result.FindColumnIndex("Y"),
              wkbCol = Result.FindColumnIndex("GeometryWKB");
    const bool hasPoints = x >= 0 && y >= 0;
    const int64_t count = Rows ? static_cast<int64_t>(Rows->size()) : Result.RowCount;
    // Checked before the output is opened, so a result that cannot be exported creates no file.
    if (Result.FindColumnIndex("FeatureId") < 0 || (!hasPoints && wkbCol < 0) || count == 0)
        throw Exception("SQL result does not contain geometry columns");
    TShpCursor out(FileName, fmCreate);
    // Maps each output field to its result column, because columns of other types are skipped. If
    // column 1 of three is a BLOB, sources is {0, 2} and output field 1 reads column 2.
    std::vector<int> sources;
    for (int i = 0; i < Result.ColumnCount(); ++i) {
        const TDataColumn& column = *Result.Columns()[i];
        switch (column.ColumnType) {
            case ctInteger: case ctFloat: case ctText: case ctBoolean: case ctDateTime:
                out.AddParam(column);
                sources.push_back(i);
                break;
            default: break;
        }
    }
    out.New();
    TWKBFeature shape;
    for (int64_t n = 0; n < count; ++n) {
        const int64_t row = Rows ? (*Rows)[static_cast<size_t>(n)] : n;
        if (row < 0 || row >= Result.RowCount) continue;
        // The calls below that take only a column read the row set here.
        Result.CurRow = row;
        shape.Clear();
        bool has = false;
        if (hasPoints) {
            if (!Result.IsNull(x) && !Result.IsNull(y)) {
                shape.AddCoordinate(Result.GetFloat(x), Result.GetFloat(y), 0, 0, wkbGeometryEnd);
                has = true;
            }
        } else if (!Result.IsNull(wkbCol)) {
            int32_t size = 0;
            const auto* bytes = static_cast<const uint8_t*>(Result.GetBytes(wkbCol, size));
            if (bytes && size > 0) {
                shape.LoadFromBytes(bytes, static_cast<size_t>(size));
                has = shape.CoordinateCount > 0;
            }
        }
        // A row without usable geometry is still written, with a null shape, so its attributes are
        // not lost.
        out.SetGeometry(has ? &shape : nullptr);
        // A value too wide for its field throws; the file is then repacked with the width the
        // exception names and all values of the row are set again from the first. This repeats
        // until the whole row fits, and only then is it appended.
        for (;;) {
            try {
                for (size_t p = 0; p < sources.size(); ++p)
                    out.SetValue(static_cast<int>(p), Result.GetValue(sources[p]), true);
                break;
            } catch (const EDBFOverflow& e) {
                out.Repack(e.FieldIdx, e.Width);
            }
        }
        out.Append();
    }
    out.Close();
}

// Returns the name of the file written, which can differ from FileName, or an empty text when
// nothing is loaded. Only CSV without a row list runs the unlimited statement; a shapefile without
// one gets just the loaded rows.
std::string TClassContent::ExportRows(int Format, const std::string& FileName, const std::vector<int64_t>* Rows) {
    if (!ContentResultSet) return {};
    switch (Format) {
        case ceCSV:
            if (!Rows) {
                // Every row of the class, streamed from the all-rows statement.
                const std::string name =
                    std::filesystem::path(FileName).extension().empty() ? FileName + ".csv" : FileName;
                TFixedRowsView none(nullptr);
                TGridHelper helper(&none, ContentResultSet.get(), [this] { return GetAllSQL(); });
                helper.ExportToCSV(name, false, TCSVEncoding::enUTF8);
                return name;
            }
            return ExportResultFile(*ContentResultSet, Rows, rfCSVUTF8, FileName);
        case ceDBF: return ExportResultFile(*ContentResultSet, Rows, rfDBF, FileName);
        case ceSQLite: return ExportResultFile(*ContentResultSet, Rows, rfSQLite, FileName);
        case ceSequential: return ExportResultFile(*ContentResultSet, Rows, rfSequential, FileName);
        case ceShapefile: {
            std::filesystem::path name(FileName);
            // Here any other extension is replaced, so "a.dbf" is written as "a.shp".
            name.replace_extension(".shp");
            ExportClassShapefile(*ContentResultSet, Rows, name.string());
            return name.string();
        }
        default: throw Exception(FormatV("Unknown export format %d", {Format}));
    }
}

// Returns false only when the dialog is cancelled; a failing export leaves by exception.
bool TClassContent::SaveToFile(const std::vector<int64_t>* Rows) {
    TFileDialogParams params;
    params.Title = "Export results";
    params.DefaultExt = "csv";
    params.Filter = ClassExportFilter;
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return false;
    ExportRows(params.FilterIndex, params.FileName, Rows);
    return true;
}

}  // namespace tarvik
