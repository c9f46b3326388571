// Results of thematic queries of feature classes kept in the project database: the temporary
// result table with its use and summary statements, the select, group and range builders that
// read the use statement into the query and its child queries, and the styles and displays
// the child queries of a group get.
//
// What must stay true: a build is one transaction of the project database (rolled back on
// failure); values from the data reach SQL only as bound parameters and names only quoted by
// the connection; the use statement of a group query is ordered by its group columns and that
// of a range query by its quantity, since the builders walk them once.
#include "core/Busy.h"
#include "data/DataCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "geometry/MathX.h"
#include "geometry/WKB.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"
#include "symbology/QueryGroupNames.h"
#include "symbology/RandomColours.h"
#include "symbology/SQLSource.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <vector>

namespace tarvik {

namespace queryresults_detail {

// Positions of the use statement's columns.
enum TUseColumn { ucFeatureId, ucEasting, ucNorthing, ucAltitude, ucLabel, ucOrientation, ucGeometry, ucFirstOwn };

// The text a group value files under: trimmed, and "NULL" for no value or only blanks.
std::string QueryGroupText(TDataCursor& Cursor, int Column) {
    // A negative Column counts as no value, and so does a NULL that the LEFT join yields for a
    // feature without a result row. Such features therefore gather in the group "NULL", together
    // with rows whose text is literally NULL.
    if (Column < 0 || Cursor.IsNull(Column)) return "NULL";
    std::string text = Trim(Cursor.GetDisplayText(Column));
    return text.empty() ? "NULL" : text;
}

// The quantity of a range row as the result table keeps it, rounded by RoundBy.
TConstArg RoundedQuantity(TDataCursor& Cursor, int Column, double RoundBy) {
    // With RoundBy 0 the value is stored as the double it was read as. A RoundBy above 1 stores an
    // integer, so a multiple returned as 50.0 goes in as 50, and a RoundBy between 0 and 1 keeps
    // the fraction.
    const double v = Cursor.GetFloat(Column);
    if (RoundBy == 0) return TConstArg(v);
    if (RoundBy == 1) {
        // An integer column is passed on as the 64-bit integer it is. Going through v would lose
        // digits beyond 2^53, the limit up to which a double holds every integer.
        if (Cursor.GetStorageType(Column) == stInt64) return TConstArg(Cursor.GetInt64(Column));
        // nearbyint follows the current rounding mode, by default to the nearest with halves to
        // even: 2.5 becomes 2 and 3.5 becomes 4.
        return TConstArg(static_cast<int64_t>(std::nearbyint(v)));
    }
    const long double rounded = RoundToMultiple(v, RoundBy);
    if (RoundBy > 1) return TConstArg(static_cast<int64_t>(std::trunc(rounded)));
    return TConstArg(static_cast<double>(rounded));
}

// Reads one row of a use statement into Target: its geometry, when the row has one and an
// easting, becomes an entity of Target's result. The one record is reused for every row.
void ReadResultRow(TDataCursor& Cursor, TWKBFeature& Record, TGeoQuery& Target) {
    // The fixed positions of TUseColumn are used here, so Cursor must come from the use statement
    // and not from the bare result table. A row left out here is still counted by the builders,
    // which call Count whatever this does.
    if (Cursor.IsNull(ucEasting)) return;
    if (!ReadFeatureGeometry(Cursor, ucEasting, ucNorthing, ucAltitude, -1, ucLabel, ucOrientation, ucGeometry, Record))
        return;
    // The id is set after the geometry is read and before AddFeature, because Record still carries
    // the id of the previous row until then.
    Record.FeatureId = Cursor.GetInt64(ucFeatureId);
    Target.AddFeature(Record);
}

// The project database of the query's class; raises when there is none.
TTarvikSQLite& ResultDatabase(TGeoQuery& Query) {
    // A query without a class and a class without a project database end in the same error.
    // Callers that get past this may use GetGeoFeature() without a null test.
    TGeoFeature* feature = Query.GetGeoFeature();
    TTarvikSQLite* db = feature ? feature->ProjectDatabase() : nullptr;
    if (!db) throw EMapError("Query " + Query.GetPath() + " has no project database");
    return *db;
}

// One build: a transaction of the project database and a busy task, both closed on every way
// out (the transaction rolled back unless committed, the task ended with DoneFormat and the
// rows counted so far).
class TResultBuild {
public:
    TResultBuild(TTarvikSQLite& Db, const std::string& Caption, const char* DoneFormat, TGeoQuery& Query)
        : FDb(Db), FBusy(BusyHandler()), FDoneFormat(DoneFormat), FQuery(Query) {
        FDb.Start(true);
        // The destructor does not run for an object whose constructor throws, so this guard undoes
        // the transaction if starting the busy task fails. Once both have started, the guard is
        // dismissed and the destructor takes over.
        TScopeGuard rollback([this] { FDb.Rollback(); });
        FBusy.Start(Caption, mtInfo, true);
        rollback.Dismiss();
    }
    ~TResultBuild() {
        // Stopped by the user, the result holds what was read so far: it is partial.
        if (FBusy.Aborted) FQuery.SetIncomplete(true);
        if (!FCommitted) {
            // The destructor may run while another exception is on its way, and letting a second
            // one out would end the program, so a failing rollback is swallowed. The busy task is
            // still ended afterwards.
            try {
                FDb.Rollback();
            } catch (...) {
            }
        }
        FBusy.Done(Format(FDoneFormat, FCount), mtInfo);
    }
    TResultBuild(const TResultBuild&) = delete;
    TResultBuild& operator=(const TResultBuild&) = delete;
    bool Aborted() const { return FBusy.Aborted; }
    void Commit() {
        FDb.Commit();
        // Set only after the database has committed: if Commit throws, the flag stays false and
        // the destructor rolls back.
        FCommitted = true;
    }
    // Counts a row; every Every rows the count is reported as a transient message.
    void Count(const char* Format, int32_t Every) {
        // The count goes up before the test, so with Every at 100 the messages come at rows 100,
        // 200 and so on. The parameter Format hides the function of that name inside this method.
        if (++FCount % Every == 0) FBusy.Chat(Format, {FCount}, mtTransient);
    }

private:
    TTarvikSQLite& FDb;
    TBusyHandler& FBusy;
    // Only the pointer is kept, so the text must outlive the build; the builders pass string
    // literals.
    const char* FDoneFormat;
    TGeoQuery& FQuery;
    bool FCommitted = false;
    int32_t FCount = 0;
};

// The first element of Kind in Style.
TStyleElement* FirstElementOf(const TNewStyle& Style, TStyleElementType Kind) {
    // Returns the first match in the order of Elements(), or null when the style has no element of
    // Kind. The element still belongs to the style.
    for (TStyleElement* e : Style.Elements())
        if (e->Wrapper()->ElementType() == Kind) return e;
    return nullptr;
}

// UpdateGroupStyle asks this of the parent's style to decide which kind of element should carry a
// child's colour. Kinds other than these four answer false and are passed over.
bool HasOwnElement(const TNewStyle& Style, TStyleElementType Kind) {
    switch (Kind) {
        case TStyleElementType::etFill: return Style.HasNIFill();
        case TStyleElementType::etPen: return Style.HasNIPen();
        case TStyleElementType::etSymbol: return Style.HasNISymbol();
        case TStyleElementType::etFont: return Style.HasNIFont();
        default: return false;
    }
}


// The categories of a chart query met while its result table fills, each with the generated
// name of its column ("Slice1", "Slice2", ...); categories differing in letter case share one.
class TChartCategories {
public:
    template <class TAdded>
    std::string Column(const std::string& Category, TAdded Added) {
        const std::string upper = UpperCase(Category);
        auto it = FColumns.find(upper);
        if (it != FColumns.end()) return it->second;
        // Entries are never removed, so the size plus one gives a number not used before: with two
        // categories known, the next is "Slice3".
        const std::string name = "Slice" + IntToStr(int64_t(FColumns.size() + 1));
        // Added runs before the name is remembered. If adding the column to the table throws, the
        // category stays unknown here and no later row can be sent to a column that does not
        // exist.
        Added(name);
        FColumns.emplace(upper, name);
        return name;
    }

private:
    std::map<std::string, std::string> FColumns;
};

// Whether a group table is keyed by feature id: the features table, or the attribute table of
// the class or of a class above it.
bool IsFeatureKeyedTable(TGeoFeature& Feature, TMapTable& Table) {
    if (Table.TableName == "features") return true;
    // The walk starts with the class itself and goes up its parents. Tables are compared by
    // address, so Table must be the very object the class holds, not another one describing the
    // same table.
    for (TGeoFeature* f = &Feature; f; f = f->ParentFeature())
        if (&Table == f->FeatureTable() || &Table == f->AttributeTable()) return true;
    return false;
}

// The declared type of a column of the project database as the result table's key takes it
// (letters, digits, blanks, brackets and commas only); false when no table describes it.
bool MasterColumnType(TTarvikSQLite& Db, const std::string& Table, const std::string& Column, std::string& Type) {
    TSQLTable* description = Db.Tables().Find(Table, true);
    if (!description) return false;
    // The columns are looked up only after the table has been analysed, which is done here on
    // first need.
    if (!description->Analyzed) description->AnalyzeTable();
    const TSQLColumn* c = description->FindColumn(Column);
    if (!c) return false;
    Type.clear();
    // The type is put unquoted into the CREATE TABLE statement, so quotes, semicolons and other
    // signs are dropped, while "VARCHAR(20)" passes unchanged. Keeping the declared type gives the
    // key the same SQLite affinity as the master column, so the two compare alike in the join.
    for (char ch : c->GetDeclaredType())
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '(' || ch == ')' || ch == ',' || ch == '_')
            Type += ch;
    return true;
}

}  // namespace queryresults_detail

using namespace queryresults_detail;

// ---------------------------------------------------------------------------------------------
// the result table

void TGeoQuery::CreateQueryResult() {
    // Cleared before anything can return or throw, so that a result from an earlier call is not
    // taken for the one asked for now.
    FHasQueryResult = false;
    std::string selectFilter;
    const TQueryType kind = FQueryType;
    if (kind == TQueryType::qtGroup && FGroupField.empty())
        throw EMapError("No group field specified for query " + GetPath());
    if (kind == TQueryType::qtRange && FGroupField.empty())
        throw EMapError("No group quantity specified for query " + GetPath());
    TMapTable* groupTable = GroupTable();
    // These seven columns must stay in the order of TUseColumn. Whatever a query type appends
    // begins at position 7, ucFirstOwn, where the group and range builders read it.
    std::string use =
        "SELECT features.FeatureId, features.Easting, features.Northing, features.Altitude, features.Label, "
        "features.Orientation, features.Geometry";
    std::string summary;
    switch (kind) {
        case TQueryType::qtGroup:
            use += ", G.Group1, G.Group2";
            summary = "SELECT G.Group1, G.Group2, Count(*) AS FeatureCount FROM features";
            break;
        case TQueryType::qtRange:
            use += ", G.Quantity";
            summary = "SELECT G.Quantity FROM features";
            break;
        case TQueryType::qtSelect:
            summary = "SELECT Count(*) AS FeatureCount FROM features";
            break;
        case TQueryType::qtPie:
        case TQueryType::qtBar:
            // A chart with neither a category field nor slice fields has nothing to fetch. It
            // leaves before the transaction starts, with FHasQueryResult false and the stored
            // statements as they were.
            if (FGroupField.empty() && FPieSliceFields->Count() == 0) return;
            use += ", G.*";
            summary = "SELECT G.* FROM features";
            break;
        default:
            throw EMapError("Unknown query type");
    }
    use += " FROM features";
    // This call raises when the query has no class, which is why feature is used below without a
    // null test.
    TTarvikSQLite& db = ResultDatabase(*this);
    auto quoted = [&db](const std::string& name) { return db.QuoteIdents(name, true); };
    TGeoFeature* feature = GetGeoFeature();
    const std::string table = QueryResultName();
    const std::string classIds = feature->TarvikClass() ? feature->TarvikClass()->GetSubFilter() : std::string();
    // A table keyed by feature id (the features table, the attribute table of the class or of a
    // class above it) joins the result by feature id; any other linked table by its own key.
    const bool byOwnKey = groupTable && !IsFeatureKeyedTable(*feature, *groupTable);
    std::string masterTable, masterColumn, keyType, keyColumn;
    if (byOwnKey) {
        CheckMasterIndex(groupTable->MasterFields);
        db.ParseIdent(groupTable->MasterFields, masterTable, masterColumn);
        // A master field written without a table name is taken as a column of the features table.
        if (masterTable.empty()) masterTable = "features";
        if (!MasterColumnType(db, masterTable, masterColumn, keyType))
            throw Exception("Column " + groupTable->MasterFields + " not found");
        // The key field of the linked table comes first, its index field names second; with
        // neither there is nothing to match the master column against.
        keyColumn = !groupTable->KeyField().empty() ? groupTable->KeyField() : groupTable->IndexFieldNames;
        if (keyColumn.empty()) throw EMapError("No key column specified for table " + groupTable->GetName());
    }
    const std::string resultKey = byOwnKey ? "Key1" : "FeatureId";
    const std::string resultKeyType = byOwnKey ? keyType : "INTEGER";

    TResultBuild build(db, "Fetching query resultset for \"" + GetPath() + "\"...", "Fetched %d rows", *this);
    // The drop is part of the transaction, as schema changes are in SQLite, so a rollback also
    // brings back the table of the previous build.
    db.Execute("DROP TABLE IF EXISTS temp." + table);
    if (byOwnKey) {
        const std::string master = quoted(groupTable->MasterFields);
        // The master column lives in another table of the feature: joined on the feature id.
        if (!SameText(masterTable, "features") && !SameText(masterColumn, "FeatureId")) {
            const std::string join = " INNER JOIN " + quoted(masterTable) + " USING (FeatureId)";
            use += join;
            summary += join;
        }
        if (kind == TQueryType::qtSelect) {
            // The filter reads the result table when the use statement runs, not now, so that
            // table must still exist then. By the rules of SQL, a NULL master column compared with
            // a filled list satisfies neither IN nor NOT IN.
            selectFilter = master + (FSelectUnmatched ? " NOT" : "") + " IN (SELECT Key1 FROM temp." + table + ")";
        } else {
            // Without a group filter the LEFT join keeps features that have no row in the result
            // table, with NULL in the columns of G. With a filter the INNER join drops them, so
            // that features the filter shut out do not turn up as a group "NULL".
            const std::string join = std::string(FGroupFilter.empty() ? " LEFT " : " INNER ") + "JOIN " + table +
                                     " G ON " + master + "=G.Key1";
            use += join;
            summary += join;
        }
    } else if (kind == TQueryType::qtSelect) {
        selectFilter = std::string("features.FeatureId") + (FSelectUnmatched ? " NOT" : "") +
                       " IN (SELECT FeatureId FROM temp." + table + ")";
    } else {
        const std::string join = std::string(FGroupFilter.empty() ? " LEFT " : " INNER ") + "JOIN temp." + table +
                                 " G USING (FeatureId)";
        use += join;
        summary += join;
    }
    const bool isChart = kind == TQueryType::qtPie || kind == TQueryType::qtBar;
    const bool secondGroup = kind == TQueryType::qtGroup && !FGroupField2.empty();
    // A chart without slice fields takes its slices from the data: FGroupField names the slice of
    // a row and FGroupField2 holds its value. With slice fields, each field is a slice.
    const bool categories = isChart && FPieSliceFields->Count() == 0;
    // The columns read, in this order: the key, then the group columns or the slice fields.
    std::vector<std::string> read;
    // The fill loop below addresses values by their index in this list, so the order of the
    // push_backs and the indexes used there must change together.
    read.push_back(byOwnKey ? keyColumn : std::string("FeatureId"));
    if (kind == TQueryType::qtGroup || kind == TQueryType::qtRange) read.push_back(FGroupField);
    if (secondGroup) read.push_back(FGroupField2);
    if (isChart)
        for (int i = 0; i < FPieSliceFields->Count(); ++i) read.push_back(FPieSliceFields->Strings(i));
    if (categories) {
        read.push_back(FGroupField);
        read.push_back(FGroupField2);
    }
    std::unique_ptr<TSQLCursor> cursor;
    std::vector<int> columnOf(read.size());
    // The statement built here selects the columns in the order of read, so each index stands for
    // itself. Only a linked table's cursor may order them differently, and there the indexes are
    // replaced by a search for the name.
    for (size_t i = 0; i < read.size(); ++i) columnOf[i] = int(i);
    if (byOwnKey) {
        std::string list;
        for (const std::string& name : read) list += (list.empty() ? "" : ",") + name;
        cursor = groupTable->GetSQLCursor(groupTable->GetCursorSQL(true, list, FGroupFilter, -1));
        // A linked SQL query selects what it selects: its columns are found by name.
        if (cursor)
            for (size_t i = 0; i < read.size(); ++i) {
                columnOf[i] = cursor->FindColumnIndex(read[i]);
                if (columnOf[i] < 0) throw Exception("Column " + read[i] + " not found");
            }
    } else {
        std::string source = "SELECT ";
        for (size_t i = 0; i < read.size(); ++i) source += (i ? ", " : "") + (i ? quoted(read[i]) : read[i]);
        if (groupTable) {
            source += " FROM " + quoted(groupTable->TableName);
            std::string where;
            if (groupTable->TableName == "features")
                where = "FeatureClassId IN (" + classIds + ") AND features.Deleted IS NULL";
            // The brackets keep an OR inside the filter from escaping the class condition: without
            // them "a AND b OR c" would let in rows of other classes that satisfy c.
            if (!FGroupFilter.empty()) where += (where.empty() ? "" : " AND ") + ("(" + FGroupFilter + ")");
            if (!where.empty()) source += " WHERE " + where;
            cursor = db.GetCursor(source);
        } else {
            if (!FSQL || FSQL->SQL().empty()) throw EMapError("No SQL specified for query " + GetPath());
            source += " FROM (" + FSQL->SQL() + ")";
            // Without a connection cursor stays null. Then no table is made and FHasQueryResult
            // stays false, which tells the builders that there is nothing to read.
            if (TSQLConnection* other = FSQL->Connection()) cursor = other->GetCursor(source);
        }
    }
    if (cursor) {
        const std::string keyDefinition = resultKey + " " + resultKeyType + " PRIMARY KEY";
        // Together with the primary key, OR IGNORE makes the first row of a key win: if feature 7
        // comes twice with different groups, it is filed under the first and counts once.
        std::string insert = "INSERT OR IGNORE INTO temp." + table + " VALUES (?";
        switch (kind) {
            case TQueryType::qtSelect:
                db.Execute("CREATE TEMPORARY TABLE " + table + " (" + keyDefinition + ")");
                break;
            case TQueryType::qtGroup:
                db.Execute("CREATE TEMPORARY TABLE " + table + " (" + keyDefinition + ", Group1 TEXT, Group2 TEXT)");
                // The index follows the ORDER BY of the use and summary statements and that of the
                // dry run in CreateGroups2.
                db.Execute("CREATE INDEX temp." + table + "_index ON " + table + " (Group1, Group2)");
                insert += ", ?, ?";
                break;
            case TQueryType::qtRange:
                db.Execute("CREATE TEMPORARY TABLE " + table + " (" + keyDefinition + ", Quantity NUMERIC)");
                db.Execute("CREATE INDEX temp." + table + "_index ON " + table + " (Quantity)");
                insert += ", ?";
                break;
            default: {
                if (categories) {
                    // The names are not known yet. The table starts with its key alone, and names
                    // and columns are added together as new categories turn up in the rows.
                    FPieSliceNames->Clear();
                    db.Execute("CREATE TEMPORARY TABLE " + table + " (" + keyDefinition + ")");
                    break;
                }
                FPieSliceNames->Assign(*FPieSliceFields);
                std::string columns;
                for (int i = 0; i < FPieSliceFields->Count(); ++i) {
                    columns += ", " + quoted(FPieSliceFields->Strings(i)) + " NUMERIC";
                    insert += ", ?";
                }
                db.Execute("CREATE TEMPORARY TABLE " + table + " (" + keyDefinition + columns + ")");
            }
        }
        // One prepared statement serves every row, with one parameter for the key plus one for
        // each value. With categories the column changes from row to row, so the statement is
        // built in the loop instead.
        std::unique_ptr<TSQLCursor> command = categories ? nullptr : db.GetCommand(insert + ")");
        TChartCategories seen;
        TConstArgs row;
        const auto column = [&columnOf](size_t i) { return columnOf[i]; };
        // Stopping ends the loop without an error. The rows stored so far are committed, and the
        // caller sees the stop through its own build.
        while (cursor->Fetch() && !build.Aborted()) {
            // A row without a key matches no feature.
            if (byOwnKey && cursor->IsNull(column(0))) continue;
            const TConstArg key = byOwnKey ? TConstArg(cursor->GetVariant(column(0))) : TConstArg(cursor->GetInt64(column(0)));
            if (categories) {
                // Category values come from the data: each gets a column of a generated name,
                // so no value ever becomes part of a statement.
                const size_t c = read.size() - 2;
                // read holds the key, the category and the value here, so c is 1 and the value is
                // at 2. A NULL or blank category stores nothing, though the row is counted.
                const std::string category = cursor->IsNull(column(c)) ? std::string() : Trim(cursor->GetText(column(c)));
                if (!category.empty()) {
                    const std::string name = seen.Column(category, [&](const std::string& Name) {
                        // The name is added in the same step as its column, so FPieSliceNames at
                        // index 0 belongs to Slice1, at index 1 to Slice2. The spelling met first
                        // is the one kept.
                        FPieSliceNames->Add(category);
                        db.Execute("ALTER TABLE temp." + table + " ADD COLUMN " + Name + " NUMERIC");
                    });
                    // Several rows can fill one table row: key 12 with "Oak" 3 and then "Pine" 5
                    // gives Slice1=3 and Slice2=5. If "Oak" comes again for key 12, its last value
                    // replaces the earlier one. A NULL value is stored as 0.
                    db.Execute("INSERT INTO temp." + table + " (" + resultKey + ", " + name + ") VALUES (?, ?) " +
                                   "ON CONFLICT(" + resultKey + ") DO UPDATE SET " + name + "=excluded." + name,
                               {key, cursor->IsNull(column(c + 1)) ? 0.0 : cursor->GetFloat(column(c + 1))});
                }
                build.Count("Fetched %d rows", 1000);
                continue;
            }
            row.clear();
            row.push_back(key);
            if (kind == TQueryType::qtGroup) {
                row.emplace_back(QueryGroupText(*cursor, column(1)));
                // Without a second field Group2 is NULL in each row. CreateGroups2 therefore looks
                // at FGroupField2 and not at the column, which QueryGroupText would turn into the
                // text "NULL".
                row.emplace_back(secondGroup ? TConstArg(QueryGroupText(*cursor, column(2))) : TConstArg(nullptr));
            } else if (kind == TQueryType::qtRange) {
                // A row without a quantity is left out of the table and out of the row count.
                if (cursor->IsNull(column(1))) continue;
                row.push_back(RoundedQuantity(*cursor, column(1), FGroupRoundBy));
            } else if (isChart) {
                for (int i = 0; i < FPieSliceFields->Count(); ++i) row.emplace_back(cursor->GetVariant(column(size_t(i) + 1)));
            }
            command->ExecuteParams(row);
            build.Count("Fetched %d rows", 1000);
        }
        FHasQueryResult = true;
    }
    // The class and deletion conditions apply to the features themselves, so they hold even where
    // the linked table or SQL source returns ids of other classes.
    const std::string where = " WHERE features.FeatureClassId IN (" + classIds + ") AND features.Deleted IS NULL" +
                              (selectFilter.empty() ? std::string() : " AND (" + selectFilter + ")");
    use += where;
    summary += where;
    if (kind == TQueryType::qtGroup) {
        // CreateGroups2 detects a new group by comparing each row with the one before, so equal
        // groups have to come together.
        use += " ORDER BY G.Group1, G.Group2";
        summary += " GROUP BY G.Group1, G.Group2 ORDER BY G.Group1, G.Group2";
    } else if (kind == TQueryType::qtRange) {
        // FindQueryRange never goes back to an earlier range, so the quantities must come in
        // ascending order.
        use += " ORDER BY G.Quantity";
        summary += " ORDER BY G.Quantity";
    }
    FQueryResultUseSQL = use;
    FQueryResultSummarySQL = summary;
    build.Commit();
}

// ---------------------------------------------------------------------------------------------
// builders

void TGeoQuery::CreateSelect2() {
    TTarvikSQLite& db = ResultDatabase(*this);
    TResultBuild build(db, "Generating select query \"" + GetPath() + "\"...", "Classified %d features", *this);
    // A result already fetched is used as it is; otherwise it is fetched now. The stop is tested
    // before Empty, so stopping during the fetch leaves the current contents in place.
    if (!FHasQueryResult) CreateQueryResult();
    if (build.Aborted()) return;
    Empty(true);
    if (FHasQueryResult) {
        // Children left from an earlier group or range query go, and the displays must stop being
        // group displays, or UpdateGroupDisplays would go on treating them as such.
        if (FChildQueries->Count() > 0) {
            FChildQueries->DeleteChildren();
            for (TObject* display : RefDisplays()) static_cast<TDisplay*>(display)->SetIsGroup(false);
        }
        std::unique_ptr<TSQLCursor> cursor = db.GetCursor(FQueryResultUseSQL);
        TWKBFeature record;
        TQueryBulkFill fill(*this);
        while (cursor->Fetch() && !build.Aborted()) {
            ReadResultRow(*cursor, record, *this);
            build.Count("Selected %d features", 100);
        }
        fill.End();
    }
    build.Commit();
    // The result is used up: the next build fetches again and so sees changed data.
    FHasQueryResult = false;
}

// With DryRun only the child queries are made, from the result table alone: no feature is read,
// existing children are not emptied and childless groups are not deleted. Otherwise the features
// are also filed into the children.
void TGeoQuery::CreateGroups2(bool DryRun) {
    if (FGroupField.empty()) return;
    TQueryGroupNames names;
    TTarvikSQLite& db = ResultDatabase(*this);
    TResultBuild build(db, "Generating group query \"" + GetPath() + "\"...", "Classified %d features", *this);
    if (!FHasQueryResult) CreateQueryResult();
    if (build.Aborted()) return;
    for (TObject* display : RefDisplays()) static_cast<TDisplay*>(display)->SetIsGroup(true);
    const std::string statement =
        DryRun ? "SELECT * FROM temp." + QueryResultName() + " ORDER BY Group1, Group2" : FQueryResultUseSQL;
    // The bare result table has its key at 0 and the groups at 1 and 2; the use statement has them
    // after its seven feature columns, at 7 and 8.
    const int groupColumn = DryRun ? 1 : ucFirstOwn;
    // Taken before new children are added: the list is sorted only when it was empty at the start,
    // so an existing order survives a rebuild.
    const bool hadChildren = FChildQueries->Count() > 0;
    for (int i = 0; i < FChildQueries->Count(); ++i) {
        TGeoQuery* child = FChildQueries->GetItem(i);
        if (!DryRun) {
            BusyHandler().Chat("Emptying %s...", {child->GetName()}, mtTransient);
            child->Empty(true);
        }
        if (FGroupField2.empty()) child->SetQueryType(TQueryType::qtNone);
        // Registering the existing children lets the loop below find and refill them by group text
        // instead of making a second child of the same name.
        names.Add(child->GetName(), child);
        child->UpdateGroupStyle();
    }
    if (FHasQueryResult) {
        TNewStyle* style = DefaultStyle();
        const bool groupStyle = style && style->Group();
        std::unique_ptr<TSQLCursor> cursor = db.GetCursor(statement);
        TWKBFeature record;
        TGeoQuery *level1 = nullptr, *level2 = nullptr;
        std::string previous1, previous2;
        bool first = true;
        TQueryBulkFill fill(*this);
        while (cursor->Fetch() && !build.Aborted()) {
            const std::string group1 = QueryGroupText(*cursor, groupColumn);
            const std::string group2 =
                FGroupField2.empty() ? std::string() : QueryGroupText(*cursor, groupColumn + 1);
            if (first || group1 != previous1) {
                previous1 = group1;
                // A new first group also drops the second level, even when its text stays the
                // same. With rows (A, x), (A, y), (B, y), the third must not go into the y below
                // A.
                level1 = level2 = nullptr;
            }
            if (first || group2 != previous2) {
                previous2 = group2;
                level2 = nullptr;
            }
            first = false;
            if (!level1) {
                level1 = names.Find(group1);
                if (!level1) {
                    level1 = FChildQueries->New(group1);
                    if (groupStyle) level1->UpdateGroupStyle();
                    names.Add(group1, level1);
                }
            }
            if (!group2.empty() && !level2) {
                bool created = false;
                level2 = GroupMember(*level1, group2, created);
            }
            // The feature goes into the deepest group only: the second-level child when there is
            // one, else the first-level child.
            if (!DryRun) ReadResultRow(*cursor, record, level2 ? *level2 : *level1);
            build.Count("Classified %d features", 100);
        }
        fill.End();
        // In a dry run no child has received a feature here, so deleting the empty ones would
        // remove the groups just made.
        if (!DryRun) FChildQueries->DeleteEmpty();
        if (!hadChildren) FChildQueries->Sort();
        // These styles depend on a child's position among its siblings, so they are given out only
        // after deleting and sorting have settled the order. With a group style the children were
        // styled by name as they came up.
        if (!groupStyle) UpdateGroupStyles();
        if (!DryRun) UpdateGroupDisplays(false);
    }
    build.Commit();
    FHasQueryResult = false;
}

namespace queryresults_detail {

// A range of a range query: open bounds have no value.
struct TQueryRange {
    TNumber Start, End;
};

bool NoNumber(const TNumber& N) { return N.NumType == ntNull; }

TNumber RangeBound(const TStrings& Texts, int Index) {
    // A list of bounds shorter than the list of names is allowed; the ranges beyond its end have
    // an open bound on that side.
    return Index < Texts.Count() ? TextToNumber(Texts.Strings(Index)) : TNumber();
}

// The range of V from Position on (the rows come in ascending order); -1 when none.
int FindQueryRange(const std::vector<TQueryRange>& Ranges, const TNumber& V, int& Position) {
    const int n = int(Ranges.size());
    // The search begins at the range of the last hit, and Position moves only on a hit, so a value
    // falling in a gap does not lose the place. Where ranges 0-10 and 10-20 share a bound, 10 goes
    // to the first.
    for (int i = Position; i < n; ++i) {
        const TQueryRange& r = Ranges[size_t(i)];
        bool lower = true, upper = true;
        // A given bound includes its value; an open one borrows the neighbour's bound and excludes
        // it. With ends 10, 20 and none and no starts, 10 falls in range 0, 10.5 in range 1 and 25
        // in range 2. When the neighbour's bound is open too, or there is no neighbour, that side
        // accepts everything.
        if (!NoNumber(r.Start))
            lower = CompareNumbers(V, r.Start) >= 0;
        else if (i > 0 && !NoNumber(Ranges[size_t(i - 1)].End))
            lower = CompareNumbers(V, Ranges[size_t(i - 1)].End) > 0;
        if (!NoNumber(r.End))
            upper = CompareNumbers(V, r.End) <= 0;
        else if (i < n - 1 && !NoNumber(Ranges[size_t(i + 1)].Start))
            upper = CompareNumbers(V, Ranges[size_t(i + 1)].Start) < 0;
        if (lower && upper) {
            Position = i;
            return i;
        }
    }
    return -1;
}

}  // namespace queryresults_detail

void TGeoQuery::MakeRangeChildren(bool PreIndexChildren) {
    // Existing children are emptied and then reused by position, not by name, so a range whose
    // label changed keeps its child query.
    for (int i = 0; i < FChildQueries->Count(); ++i) {
        FChildQueries->GetItem(i)->Empty(true);
        if (PreIndexChildren) FChildQueries->GetItem(i)->PreIndex(nullptr);
    }
    const int n = FGroupNames->Count();
    for (int k = 0; k < n; ++k) {
        // When inverted, the names run backwards over the children: of three, child 0 takes name
        // 2. CreateRanges2 must mirror the index in the same way when it files features.
        const std::string& name = FGroupNames->Strings(FInvertGroup ? n - 1 - k : k);
        if (k < FChildQueries->Count()) {
            FChildQueries->GetItem(k)->SetName(name);
        } else {
            TGeoQuery* child = FChildQueries->New(name);
            if (PreIndexChildren) child->PreIndex(nullptr);
        }
    }
    while (FChildQueries->Count() > n) FChildQueries->GetItem(FChildQueries->Count() - 1)->Free();
}

void TGeoQuery::CreateRanges2() {
    if (FGroupField.empty()) return;
    // Afterwards there are exactly n children, one for each name, which the styling by position
    // and the GetItem calls below rely on.
    MakeRangeChildren(false);
    const int n = FGroupNames->Count();
    UpdateGroupStyles();
    std::vector<TQueryRange> ranges(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ranges[size_t(i)] = {RangeBound(*FGroupStartValues, i), RangeBound(*FGroupEndValues, i)};

    TTarvikSQLite& db = ResultDatabase(*this);
    TResultBuild build(db, "Generating range query \"" + GetPath() + "\"...", "Classified %d features", *this);
    if (!FHasQueryResult) CreateQueryResult();
    if (build.Aborted() || !FHasQueryResult) return;
    std::unique_ptr<TSQLCursor> cursor = db.GetCursor(FQueryResultUseSQL);
    TWKBFeature record;
    // Carried from row to row, so the whole pass goes through the ranges once instead of searching
    // from the first for each feature.
    int position = 0;
    TQueryBulkFill fill(*this);
    while (cursor->Fetch() && !build.Aborted()) {
        const int range = FindQueryRange(ranges, cursor->GetNumber(ucFirstOwn), position);
        // The mirrored index matches the naming in MakeRangeChildren: with four inverted ranges,
        // range 0 goes to child 3. A value in no range is counted but filed nowhere.
        if (range >= 0) ReadResultRow(*cursor, record, *FChildQueries->GetItem(FInvertGroup ? n - 1 - range : range));
        build.Count("Classified %d features", 1000);
    }
    fill.End();
    // Unlike the other callers this passes true for SetNames, as MakeRangeChildren may have
    // renamed the children.
    UpdateGroupDisplays(true);
    build.Commit();
    FHasQueryResult = false;
}

// ---------------------------------------------------------------------------------------------
// group styles and displays

void TGeoQuery::ApplyChildStyles(TNewStyle*) { UpdateGroupStyles(); }

bool TGeoQuery::PickGroupStyles() const { return FIsGroup; }

void TGeoQuery::StyleDialogDone() { UpdateGroupDisplays(false); }

void TGeoQuery::UpdateGroupStyle() {
    TGeoQuery* parent = ParentQuery();
    // Only a child of a group has its style derived from the parent; in other cases the style is
    // left alone.
    if (!parent || !parent->GetIsGroup()) return;
    TNewStyle* P = parent->DefaultStyle();
    if (!P) return;
    TNewStyle* style = nullptr;
    if (P->Group()) {
        // A child style that already has this name is applied unchanged, so a group keeps its
        // colour over rebuilds. Only a missing one is created and coloured.
        style = P->ChildStyles()->GetByName(GetName());
        if (!style) {
            style = P->ChildStyles()->New(GetName());
            style->SetAutoCreated(true);
            std::vector<int32_t> red, green, blue;
            for (int i = 0; i < P->ChildStyles()->Count(); ++i) {
                // The colours in use are gathered by channel, so that the new one can be picked at
                // a distance from them and within the tones of NewGroupTones.
                const TColor used = P->ChildStyles()->GetItem(i)->RangeColor();
                red.push_back(GetRValue(used));
                green.push_back(GetGValue(used));
                blue.push_back(GetBValue(used));
            }
            const TColor colour =
                RandomDistantColour(red, green, blue, NewGroupTones.Lower, NewGroupTones.Upper);
            using K = TStyleElementType;
            // Colours one element: the first of kinds that the parent's style has itself, added to
            // the child's style if missing. Kinds the parent lacks are skipped, so the colour
            // lands on something the parent draws.
            auto colourFirst = [&](std::initializer_list<K> kinds, bool onlyNew) {
                for (K kind : kinds) {
                    if (!HasOwnElement(*P, kind)) continue;
                    TStyleElement* element = FirstElementOf(*style, kind);
                    if (!element) element = style->StyleElements()->Add(kind);
                    // This returns instead of trying the next kind. If the parent has a pen but no
                    // fill, the polygon pass colours the pen; the line pass then finds it no
                    // longer new and must not move on to the symbol.
                    if (onlyNew && !element->IsNew()) return;
                    element->InheritFrom(P);
                    element->SetRangeColor(colour);
                    element->SetIsNew(false);
                    return;
                }
            };
            const TFeatureTypes5 types = GetAllowedTypes();
            // Polygons and rasters come first and ignore the new mark; lines and points follow and
            // respect it. All passes use the same colour, so a group with mixed feature types
            // looks uniform.
            if (types.Contains(TFeatureType5::ft5Polygons) || types.Contains(TFeatureType5::ft5Raster))
                colourFirst({K::etFill, K::etPen, K::etSymbol, K::etFont}, false);
            if (types.Contains(TFeatureType5::ft5Lines)) colourFirst({K::etPen, K::etSymbol, K::etFont}, true);
            if (types.Contains(TFeatureType5::ft5Points)) colourFirst({K::etSymbol, K::etFont}, true);
        }
    } else {
        const int n = parent->ChildQueries()->Count();
        // The position runs from 0 to 1 over the siblings. The lower limit of 1 for the divisor
        // gives an only child 0 instead of dividing zero by zero.
        style = P->GetChildStyle(GetName(), double(GetIndex()) / std::max(n - 1, 1));
    }
    if (style) ApplyDefaultStyle(style, true);
}

void TGeoQuery::UpdateGroupStyles() {
    TNewStyle* style = DefaultStyle();
    if (!style) return;
    const int n = FChildQueries->Count();
    for (int i = 0; i < n; ++i) {
        TGeoQuery* child = FChildQueries->GetItem(i);
        // Three children get 0, 0.5 and 1; a single one gets 0.
        const double position = double(i) / std::max(n - 1, 1);
        // Ranges pass no name, so their position alone tells them apart; changing a label does not
        // change the style asked for.
        const std::string name = FQueryType == TQueryType::qtRange ? std::string() : child->GetName();
        if (TNewStyle* childStyle = style->GetChildStyle(name, position)) child->ApplyDefaultStyle(childStyle, true);
    }
}

void TGeoQuery::UpdateGroupDisplays(bool SetNames) {
    for (TObject* object : RefDisplays()) {
        auto* display = static_cast<TDisplay*>(object);
        // Displays not marked as group displays are skipped, so CreateGroups2 sets that mark
        // before it gets here.
        if (display->IsGroup()) display->UpdateGroup(SetNames);
    }
}

}  // namespace tarvik
