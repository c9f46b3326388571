/*
 * Opens the rows of a linked table as datasets and keeps the linked tables in order of last use. A
 * table builds its statement with CursorStatement, makes an unopened dataset with CreateTable, and
 * OpenDataset then gives that dataset a cursor or a fetched result and moves it to its first row.
 * A failed open sets the table's Invalid flag, which makes later opens return early until Close or
 * GetMeta clears it. The list joins its tables through link pointers stored in the tables
 * themselves, and uses that order to decide which ones to close first when handles must be freed.
 */
#include "features/TableDatasets.h"

#include "core/Busy.h"
#include "core/HashTable.h"
#include "core/ProgressTimer.h"
#include "core/StringUtils.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLText.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>

namespace tarvik {

namespace {

// Plain ASCII ranges, so the outcome does not depend on the locale; a byte of a multi-byte
// character counts as no letter.
bool IsDatasetNameStart(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }
bool IsDatasetNameChar(char ch) { return IsDatasetNameStart(ch) || (ch >= '0' && ch <= '9'); }

std::string TableSQLLines(TStrings* List) { return TrimRight(List->Text()); }

// " WHERE " at any place, or a line starting or ending with WHERE, means the text has its
// condition already.
bool SQLHasWhereClause(const std::string& SQL) {
    const std::string upper = UpperCase(SQL);
    return upper.find(" WHERE ") != std::string::npos || upper.find("\nWHERE ") != std::string::npos ||
           upper.find("\rWHERE ") != std::string::npos || upper.find(" WHERE\n") != std::string::npos ||
           upper.find(" WHERE\r") != std::string::npos;
}

}  // namespace

// The underscore is inserted before the replacement pass, so a bad first character is kept as a
// second underscore: "2020 roads" gives "_2020_roads" and "-a" gives "__a". An empty name gives
// "_". Different table names can give the same dataset name.
std::string DatasetName(const std::string& TableName) {
    std::string name = TableName;
    if (name.empty() || !IsDatasetNameStart(name[0])) name.insert(name.begin(), '_');
    for (char& ch : name)
        if (!IsDatasetNameChar(ch)) ch = '_';
    return name;
}

// ---------------------------------------------------------------------------------------------
// TTableDataset

TTableDataset::TTableDataset(TMapTable* Table, TCursorOption Option) : FTable(Table), FOption(Option) {}

// Defined here because the header only forward-declares TSQLCursor and TSQLResult, and unique_ptr
// needs the complete types to delete them.
TTableDataset::~TTableDataset() = default;

// Closing first drops a source of either kind, so at most one of FCursor and FResult is set. The
// dataset stays inactive until Open is called.
void TTableDataset::SetCursor(std::unique_ptr<TSQLCursor> Cursor) {
    Close();
    FCursor = std::move(Cursor);
}

void TTableDataset::SetResult(std::unique_ptr<TSQLResult> Result) {
    Close();
    FResult = std::move(Result);
}

// A statement without rows still leaves the dataset active, with Eof true from the start.
void TTableDataset::Open() {
    if (!FCursor && !FResult) throw Exception("Dataset " + Name + " has no rows to open");
    FActive = true;
    First();
}

void TTableDataset::Close() {
    FActive = false;
    // With FEof set, Next does nothing and the text getters return an empty string, so none of
    // them reaches the source released below.
    FEof = true;
    FRowsRead = 0;
    FCursor.reset();
    FResult.reset();
}

int64_t TTableDataset::RecordCount() const {
    if (FResult) return FResult->RowCount;
    // Grows as the rows are walked: just after Open it is 1, or 0 when there are no rows.
    return FRowsRead;
}

void TTableDataset::First() {
    FRowsRead = 0;
    if (FResult) {
        FResult->CurRow = 0;
        FEof = FResult->RowCount == 0;
    } else if (FCursor) {
        // The cursor is rewound and its first row fetched at once, because Eof can only be known
        // by trying to read. FRowsRead counts the current row too.
        FCursor->Reset();
        FEof = !FCursor->Fetch();
        if (!FEof) FRowsRead = 1;
    }
}

// At the end of a result CurRow equals RowCount: with 3 rows, the step from row 2 sets CurRow to 3
// and Eof. For a cursor the failed fetch is not counted, so RecNo keeps naming the last row.
void TTableDataset::Next() {
    if (FEof) return;
    if (FResult) {
        ++FResult->CurRow;
        FEof = FResult->CurRow >= FResult->RowCount;
    } else if (FCursor) {
        FEof = !FCursor->Fetch();
        if (!FEof) ++FRowsRead;
    }
}

// Zero-based for both sources; a cursor that has read no row gives -1.
int64_t TTableDataset::RecNo() const { return FResult ? FResult->CurRow : FRowsRead - 1; }

// Does nothing for a cursor, which cannot jump to a row. A row out of range is stored but sets
// Eof, so the text getters return empty strings; a later call with a valid row clears Eof again.
void TTableDataset::SetRecNo(int64_t Row) {
    if (!FResult) return;
    FResult->CurRow = Row;
    FEof = Row < 0 || Row >= FResult->RowCount;
}

// Null while the dataset has no source. FieldCount and FindField allow for that, but FieldName
// does not, so it and the label and flag getters that use it need a source and a valid index.
TDataCursor* TTableDataset::Data() const {
    if (FResult) return FResult.get();
    return FCursor.get();
}

int TTableDataset::FieldCount() const { return Data() ? Data()->ColumnCount() : 0; }

std::string TTableDataset::FieldName(int Index) const { return Data()->Columns().GetItem(Index)->Name; }

// Matched by column name and not by position, since the statement's columns need not follow the
// order of the table's settings. Null means that no setting applies, and the callers fall back to
// the column's own name or to false.
TMapTableField* TTableDataset::Setting(int Index) const {
    return FTable ? FTable->Fields()->GetByName(FieldName(Index)) : nullptr;
}

std::string TTableDataset::DisplayLabel(int Index) const {
    const TMapTableField* field = Setting(Index);
    if (field && !field->DisplayLabel().empty()) return field->DisplayLabel();
    return FieldName(Index);
}

bool TTableDataset::FieldHidden(int Index) const {
    const TMapTableField* field = Setting(Index);
    return field && field->Hidden();
}

bool TTableDataset::FieldLabelOnly(int Index) const {
    const TMapTableField* field = Setting(Index);
    return field && field->DisplayLabelOnly();
}

int TTableDataset::FindField(const std::string& FieldName) const {
    return Data() ? Data()->FindColumnIndex(FieldName) : -1;
}

// The Eof test also covers a closed dataset, because Close sets FEof.
std::string TTableDataset::GetText(int Index) const { return FEof ? std::string() : Data()->GetText(Index); }

std::string TTableDataset::GetDisplayText(int Index) const {
    return FEof ? std::string() : Data()->GetDisplayText(Index);
}

// ---------------------------------------------------------------------------------------------
// TMapTableList

TMapTableList* OpenTableList() {
    TProjects* projects = ProjectsIfAny();
    return projects ? &projects->MapTableList() : nullptr;
}

void TMapTableList::Add(TMapTable* Table) {
    List.push_back(Table);
    Access(Table);
}

// Works for a table that is not linked yet: it has no neighbours and is neither first nor last, so
// both ends of the chain stay as they are. Access relies on this for a newly added table.
void TMapTableList::Unlink(TMapTable* Table) {
    if (Table->FPrevTable) Table->FPrevTable->FNextTable = Table->FNextTable;
    else if (FFirstTable == Table) FFirstTable = Table->FNextTable;
    if (Table->FNextTable) Table->FNextTable->FPrevTable = Table->FPrevTable;
    else if (FLastTable == Table) FLastTable = Table->FPrevTable;
    // Cleared so that the table holds no stale neighbours; Access sets only FPrevTable afterwards
    // and needs FNextTable to be null at the end of the chain.
    Table->FPrevTable = Table->FNextTable = nullptr;
}

// Moves the table to the end of the chain: with the order A, B, C, using A unlinks it to leave B,
// C and then appends it, giving B, C, A.
void TMapTableList::Access(TMapTable* Table) {
    if (FLastTable == Table) return;
    Unlink(Table);
    Table->FPrevTable = FLastTable;
    if (FLastTable) FLastTable->FNextTable = Table;
    FLastTable = Table;
    if (!FFirstTable) FFirstTable = Table;
}

void TMapTableList::Remove(TMapTable* Table) {
    // A table of an earlier list (one made before this list replaced it) is not linked here.
    if (std::find(List.begin(), List.end(), Table) == List.end()) return;
    // The table must leave the chain, the close queue and List together, as all three hold plain
    // pointers that would dangle once it is destroyed.
    Unlink(Table);
    FCloseQueue.erase(std::remove(FCloseQueue.begin(), FCloseQueue.end(), Table), FCloseQueue.end());
    List.erase(std::remove(List.begin(), List.end(), Table), List.end());
}

// Tables that are not open are passed over without counting towards the 10. Datasets handed out by
// GetOwnCursor are not seen here, since IsOpen looks only at the table's own one.
int TMapTableList::FreeHandles() {
    int closed = 0;
    for (TMapTable* table = FFirstTable; table && closed < 10;) {
        TMapTable* next = table->FNextTable;
        if (table->IsOpen()) {
            table->Close();
            ++closed;
        }
        table = next;
    }
    return closed;
}

// Queueing a table again moves it to the back without closing anything. With A to E queued, adding
// F makes six entries, so A is taken out and closed and B to F remain.
void TMapTableList::QueuedClose(TMapTable* Table) {
    auto it = std::find(FCloseQueue.begin(), FCloseQueue.end(), Table);
    if (it != FCloseQueue.end()) {
        FCloseQueue.erase(it);
        FCloseQueue.push_back(Table);
        return;
    }
    FCloseQueue.push_back(Table);
    if (FCloseQueue.size() > 5) {
        TMapTable* first = FCloseQueue.front();
        FCloseQueue.erase(FCloseQueue.begin());
        first->Close();
    }
}

int TMapTableList::IndexOf(const TMapTable* Table) const {
    auto it = std::find(List.begin(), List.end(), Table);
    return it == List.end() ? -1 : static_cast<int>(it - List.begin());
}

std::vector<TMapTable*> TMapTableList::UseOrder() const {
    std::vector<TMapTable*> order;
    for (TMapTable* table = FFirstTable; table; table = table->FNextTable) order.push_back(table);
    return order;
}

// ---------------------------------------------------------------------------------------------
// TMapTable: datasets

std::unique_ptr<TTableDataset> TMapTable::CreateTable(TCursorOption CursorOption) {
    TMapDatabase* db = Invalid ? nullptr : Database();
    if (!db || db->Invalid()) return nullptr;
    // A provisional value, which stays if Connect throws; after a successful connection the
    // database's own engine replaces it.
    if (FDatabaseEngine == TDatabaseEngine::deUnknown) FDatabaseEngine = TDatabaseEngine::deZeos;
    try {
        db->Connect();
        FDatabaseEngine = db->DatabaseEngine();
    } catch (const Exception& e) {
        // Stops later calls from trying to connect and reporting the same error again, until Close
        // or GetMeta resets the flag.
        Invalid = true;
        HandleException(e.Message());
        return nullptr;
    }
    if (!FIsSQLQuery && Trim(TableName).empty()) return nullptr;
    // The dataset has no source yet, so it is inactive until OpenDataset, or GetMeta, gives it
    // one.
    auto dataset = std::make_unique<TTableDataset>(this, CursorOption);
    dataset->Name = DatasetName(GetName());
    return dataset;
}

// Builds the statement before parameters are substituted. A query keeps its own text and gains
// only ExtraFilter, with no limit clause; a plain table gets a column list, its Filter joined with
// ExtraFilter, and a limit.
std::string TMapTable::CursorStatement(int Limit, const std::string& ExtraFilter) {
    std::string sql;
    if (FIsSQLQuery) {
        sql = SourceStatement(*FUnlinkedSQL, &*FSQL);
        if (!ExtraFilter.empty()) {
            CheckCondition(ExtraFilter);
            sql += SQLHasWhereClause(sql) ? " AND (" + ExtraFilter + ")" : " WHERE " + ExtraFilter;
        }
        return sql;
    }
    std::vector<std::string> names;
    // Custom fields are left out of the column list. If no names remain, the statement falls back
    // to "*".
    for (int i = 0; i < FFields->Count(); ++i)
        if (!FFields->GetItem(i)->CustomField()) names.push_back(FFields->GetItem(i)->FieldName());
    const std::string list = QuoteIdents(names);
    sql = "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " + SourceIdent();
    if (!Filter.empty()) CheckCondition(Filter);
    if (!ExtraFilter.empty()) CheckCondition(ExtraFilter);
    std::string condition = Filter;
    // The parentheses keep an "or" inside either part from changing the meaning: "a=1 or b=2" with
    // "c=3" becomes "(a=1 or b=2) and (c=3)", where the bare text would bind b=2 to c=3 first.
    if (!ExtraFilter.empty()) condition = condition.empty() ? ExtraFilter : "(" + Filter + ") and (" + ExtraFilter + ")";
    if (!condition.empty()) sql += " WHERE " + condition;
    // Zero or a negative Limit means no limit; GetUniCursor and GetHashKeys pass -1. The clause
    // comes from the connection because its wording differs between database systems.
    TSQLConnection* connection = Limit > 0 ? Connection() : nullptr;
    if (connection) sql += " " + connection->GetLimitClause(Limit, 0);
    return sql;
}

// Errors leave as exceptions, and the callers turn them into the Invalid flag and a message. As a
// cancelled parameter prompt also returns true, Active is what tells whether rows were opened.
bool TMapTable::OpenDataset(TTableDataset* Dataset, int Limit, const std::string& ExtraFilter) {
    std::string sql = CursorStatement(Limit, ExtraFilter);
    if (!SubstituteParams(sql)) return true;  // cancelled: the dataset stays unopened
    const std::string text = TableName.empty() ? "Running query \"" + GetName() + "\"..."
                                               : "Opening table \"" + TableName + "\"...";
    BusyHandler().Start(text, mtInfo, true);
    // Ends the busy message if anything below throws.
    TScopeGuard stopBusy([] { BusyHandler().Stop(); });
    TSQLConnection* connection = Connection();
    if (!connection) throw Exception("No connection to the table's database");
    if (Dataset->FetchesAll()) {
        std::unique_ptr<TSQLResult> result = connection->CreateResult();
        result->SQL = sql;
        result->OriginTable = TableName;
        // For a query this is the one place where Limit takes effect, as its statement carries no
        // limit clause.
        result->FetchRows(Limit, 0);
        AddLookups(*result);
        Dataset->SetResult(std::move(result));
    } else {
        std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql);
        AddLookups(*cursor);
        Dataset->SetCursor(std::move(cursor));
    }
    Dataset->Open();
    stopBusy.Run();
    // Access links whatever table it is given, so membership is tested first. A table linked
    // without being in List would be skipped by Remove and leave a dangling pointer in the chain.
    if (TMapTableList* list = OpenTableList(); list && list->IndexOf(this) >= 0) list->Access(this);
    return true;
}

// The table owns the returned dataset, and the next call destroys it, so callers must not keep the
// pointer across calls. After a cancelled parameter prompt the result is not null but inactive.
TTableDataset* TMapTable::GetCursor(TCursorOption CursorOption, int Limit, const std::string& ExtraFilter) {
    if (Invalid || FIsGroup || FIsPluginModule) return nullptr;
    FCursor.reset();
    FCursor = CreateTable(CursorOption);
    if (!FCursor) return nullptr;
    try {
        OpenDataset(FCursor.get(), Limit, ExtraFilter);
    } catch (const Exception& e) {
        FCursor.reset();
        Invalid = true;
        HandleException(e.Message());
        return nullptr;
    }
    return FCursor.get();
}

// Like GetCursor, but the caller owns the dataset and the table's own one is left alone, so Close
// and FreeHandles do not end it. It still points to this table for its field settings, so the
// table must outlive its use.
std::unique_ptr<TTableDataset> TMapTable::GetOwnCursor(TCursorOption CursorOption, int Limit,
                                                       const std::string& ExtraFilter) {
    if (Invalid || FIsGroup || FIsPluginModule) return nullptr;
    std::unique_ptr<TTableDataset> dataset = CreateTable(CursorOption);
    if (!dataset) return nullptr;
    try {
        OpenDataset(dataset.get(), Limit, ExtraFilter);
    } catch (const Exception& e) {
        Invalid = true;
        HandleException(e.Message());
        return nullptr;
    }
    return dataset;
}

// An existing dataset is returned as it stands, even if it is open; only a newly made one is sure
// to be closed.
TTableDataset* TMapTable::GetClosedCursor() {
    if (!FCursor && !Invalid && !FIsGroup && !FIsPluginModule) FCursor = CreateTable(TCursorOption::coUniDir);
    return FCursor.get();
}

// Reopens the table's dataset in the same object, so pointers to it survive a successful call,
// unlike with GetCursor. Cancelling a parameter prompt here returns null and leaves the dataset
// closed.
TTableDataset* TMapTable::GetUniCursor() {
    TTableDataset* dataset = GetClosedCursor();
    if (!dataset) return nullptr;
    dataset->Close();
    std::string filter = Filter;
    if (FIsSQLQuery) {
        // Only asks for the parameters: a blank statement is refused when the dataset opens.
        std::string sql = FUnlinkedSQL->Count() > 0 ? TableSQLLines(FUnlinkedSQL.get()) : TableSQLLines(FSQL.get());
        if (!SubstituteParams(sql)) return nullptr;
    }
    if (!SubstituteParams(filter)) return nullptr;
    // Records the filter with its parameters filled in. The statement itself is built from Filter
    // again in OpenDataset.
    if (filter != dataset->FilterText) dataset->FilterText = filter;
    dataset->Filtered = !dataset->FilterText.empty();
    if (Invalid) return dataset;
    try {
        // The rows are those of the cursor statement, whose condition is the filter.
        OpenDataset(dataset, -1, std::string());
    } catch (const Exception& e) {
        FCursor.reset();
        Invalid = true;
        HandleException(e.Message());
        return nullptr;
    }
    return dataset;
}

TTableDataset* TMapTable::GetMeta() {
    // Gives a table that failed before a new attempt; otherwise CreateTable would refuse it at
    // once.
    Invalid = false;
    if (!FCursor) FCursor = CreateTable(TCursorOption::coUniDir);
    if (!FCursor) return nullptr;
    std::string sql;
    try {
        // The condition 1=0 is never true, so a plain table returns its columns without any rows.
        // A query is run as written.
        sql = FIsSQLQuery ? SourceStatement(*FUnlinkedSQL, &*FSQL)
                          : "SELECT * FROM " + SourceIdent() + " WHERE 1=0";
    } catch (const Exception& e) {
        FCursor.reset();
        HandleException(e.Message());
        return nullptr;
    }
    if (!SubstituteParams(sql)) return nullptr;
    // A dataset that is already active knows its columns and is returned without running anything,
    // keeping its current row.
    if (!FCursor->Active()) {
        BusyHandler().Start(FIsSQLQuery ? "Fetching meta data for query " + GetName() + "..."
                                        : "Fetching meta data for table " + TableName + "...",
                            mtInfo, true);
        try {
            TSQLConnection* connection = Connection();
            if (!connection) throw Exception("No connection to the table's database");
            std::unique_ptr<TSQLCursor> cursor = connection->GetCursor(sql);
            AddLookups(*cursor);
            FCursor->SetCursor(std::move(cursor));
            FCursor->Open();
            BusyHandler().Stop();
        } catch (const Exception& e) {
            // Stopped before the error is reported, so the busy message does not stay up behind a
            // dialog.
            BusyHandler().Stop();
            FCursor.reset();
            Invalid = true;
            HandleException(e.Message());
            return nullptr;
        }
    }
    return FCursor && FCursor->Active() ? FCursor.get() : nullptr;
}

// Only makes sure that the database is connected; no dataset is created, so the result may be
// null. A failed connection is reported but does not mark the table Invalid.
TTableDataset* TMapTable::GetNewTable() {
    if (TMapDatabase* db = Database(); db && !db->Invalid()) {
        try {
            db->Connect();
        } catch (const Exception& e) {
            HandleException(e.Message());
        }
    }
    return FCursor.get();
}

// Destroys the table's dataset, so pointers from GetCursor, GetUniCursor or GetMeta end here.
// Clearing Invalid lets a failed table be tried again.
void TMapTable::Close() {
    Invalid = false;
    FCursor.reset();
}

bool TMapTable::IsOpen() const { return FCursor && FCursor->Active(); }

void TMapTable::CloseOtherCursors() {
    TMapTableList* list = OpenTableList();
    if (!list) return;
    // Walks a copy, so the loop does not depend on List staying unchanged while tables close.
    const std::vector<TMapTable*> tables = list->List;
    for (TMapTable* table : tables)
        if (table != this && table->TableName == TableName) table->Close();
}

void TMapTable::CloseAll() {
    Close();
    CloseOtherCursors();
}

std::string TMapTable::ErrorText(const std::string& Message) const {
    std::string text = "Error: " + Message + "\r\nTable: " + GetName();
    // The database name is added only when it differs: a table shown as "Roads" over "roads_2"
    // gives "Table: Roads (roads_2)".
    if (!TableName.empty() && TableName != GetName()) text += " (" + TableName + ")";
    if (TGeoFeature* feature = ParentFeature()) text += "\r\nFeature: " + feature->GetPath();
    return text;
}

// IgnoreErrors suppresses the log entry as well as the dialog, but not the Invalid flag set by the
// callers. The dialog needs a main window; without one the text goes to the log.
void TMapTable::HandleException(const std::string& Message) {
    if (IgnoreErrors) return;
    const std::string text = ErrorText(Message);
    TProjects* projects = ProjectsIfAny();
    if (projects && projects->HasMainWindow()) UIServices().MessageDlg(text, mtWarning, mbOK, "Database error");
    else WriteLog(text);
}

// Maps key texts to label texts, for one label field at a time. Asking for another field empties
// and refills the same object, so a pointer obtained earlier then shows the new labels. Loading
// goes through GetCursor and so replaces the table's current dataset.
THashTable* TMapTable::GetHashKeys(const std::string& LabelField) {
    if (FHashKeys && FHashField == LabelField) return FHashKeys.get();
    FHashField = LabelField;
    if (FHashKeys) FHashKeys->Clear();
    else FHashKeys = std::make_unique<THashTable>(10000);
    TTableDataset* dataset = GetCursor(TCursorOption::coUniDir, -1, std::string());
    if (!dataset) return FHashKeys.get();
    const std::string keyName = ParentTable() && !KeyField().empty() ? KeyField() : IndexFieldNames;
    const int key = dataset->FindField(keyName);
    const int label = dataset->FindField(LabelField);
    // Both indexes are -1 if the dataset was left unopened by a cancelled prompt, and the returned
    // table is then empty.
    if (key >= 0 && label >= 0) {
        TProgressTimer& timer = ProgressTimer();
        timer.Start(static_cast<int32_t>(dataset->RecordCount()), "Loading labels...");
        for (; !dataset->Eof() && !timer.Escape(); dataset->Next()) {
            // The key is stored as its raw text, the label as its display text.
            FHashKeys->AddItem(dataset->GetText(key), dataset->GetDisplayText(label));
            timer.Step();
        }
        timer.Stop();
    }
    dataset->Close();
    return FHashKeys.get();
}

// Forgetting the field name makes the next GetHashKeys load the rows again. The emptied object is
// kept, so pointers to it stay valid; labels cached for another field are not touched.
void TMapTable::ClearHashKeys(const std::string& LabelField) {
    if (!FHashKeys || FHashField != LabelField) return;
    FHashKeys->Clear();
    FHashField.clear();
}

}  // namespace tarvik
