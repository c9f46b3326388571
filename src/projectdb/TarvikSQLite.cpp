#include "projectdb/TarvikSQLite.h"

#include "core/USFormat.h"
#include "data/SQLDialect.h"
#include "data/SQLText.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/Layer.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/DataEntry.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikLookupLists.h"
#include "projectdb/TarvikSQLResult.h"
#include "storage/PageFile.h"

#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <utility>

namespace tarvik {

namespace tarviksqlite_detail {

// A session variable whose value names itself again would be replaced for ever.
constexpr int MaxSubstitutions = 10000;

// Digits and every character from "A" upward (so "_", "[" to "`" and all bytes of non-ASCII
// characters) continue a variable name; anything else ends it.
bool IsVarNameChar(char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b >= '0' && b <= '9') || b >= 'A';
}

// Whether the code before Pos (or the "." after End) leaves room for a name only: a table after
// FROM, JOIN, INTO, UPDATE or TABLE, an alias after AS, either side of the "." of a qualified name.
bool OnlyANameFits(const std::string& text, size_t pos, size_t end) {
    if (end < text.size() && text[end] == '.') return true;
    size_t i = pos;
    while (i > 0 && IsSQLBlank(text[i - 1])) --i;
    if (i > 0 && text[i - 1] == '.') return true;
    size_t start = i;
    while (start > 0 && std::isalpha(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == i || (start > 0 && IsVarNameChar(text[start - 1]))) return false;
    const std::string_view word(text.data() + start, i - start);
    for (const char* keyword : {"FROM", "JOIN", "INTO", "UPDATE", "TABLE", "AS"})
        if (CompareText(word, keyword) == 0) return true;
    return false;
}

// Whether Value names a table, view or column of the project database.
bool IsSchemaName(sqlite3* handle, const std::string& value) {
    if (!handle || value.empty()) return false;
    sqlite3_stmt* stmt = nullptr;
    const char* const sql =
        "SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') AND name=?1 COLLATE NOCASE UNION ALL "
        "SELECT 1 FROM sqlite_schema s, pragma_table_info(s.name) c WHERE s.type IN ('table', 'view') AND "
        "c.name=?1 COLLATE NOCASE LIMIT 1";
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_text(stmt, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

// A variable's value as it stands in a statement, always one token of the place it stands in:
// - inside a '...' literal, the text with its apostrophes doubled;
// - inside a "..." name, the text with its double quotes doubled;
// - in code where only a name fits (after FROM, INTO, UPDATE, ..., beside a "."), a quoted name;
// - elsewhere in code, a number as it is, a text that names a table or column of the database as
//   a quoted name (so that "SELECT $col" reads the column), any other text as a string literal.
// A value therefore never ends the quotes it stands in nor turns into SQL of its own.
std::string RenderVarValue(sqlite3* handle, const std::string& text, size_t pos, size_t end,
                           const std::string& value) {
    switch (SQLPlaceAt(text, pos)) {
        case TSQLPlace::spLiteral: return StringReplaceAll(value, "'", "''");
        case TSQLPlace::spIdentifier: return StringReplaceAll(value, "\"", "\"\"");
        default: break;
    }
    const std::string name = "\"" + StringReplaceAll(value, "\"", "\"\"") + "\"";
    if (!value.empty() && OnlyANameFits(text, pos, end)) return name;
    if (IsNumberText(value)) return value;
    if (IsSchemaName(handle, value)) return name;
    return DefaultDialect().QuoteString(value);
}

// A name in a comment stays as written: a value with a line break would end a "--" comment
// and stand as code.
bool InComment(const std::string& text, size_t pos) { return SQLPlaceAt(text, pos) == TSQLPlace::spComment; }

TDbClock& Clock() {
    static TDbClock clock;
    return clock;
}

TDbSleepHandler& SleepHandler() {
    static TDbSleepHandler handler;
    return handler;
}

TProjectLoginHandler& LoginHandler() {
    static TProjectLoginHandler handler;
    return handler;
}

struct TBusyWindowState {
    TDbBusyWindowFactory Factory;
    std::unique_ptr<IDbBusyWindow> Window;
};

// Never destroyed: the window lives for the program's run, and a window must not go after the
// windowing system it belongs to has gone at the program's end.
TBusyWindowState& BusyWindowState() {
    static TBusyWindowState& state = *new TBusyWindowState;
    return state;
}

}  // namespace tarviksqlite_detail

// ---- services ----

void SetProjectLoginHandler(TProjectLoginHandler handler) {
    NoteInstalled(__func__);
    tarviksqlite_detail::LoginHandler() = std::move(handler);
}

const TProjectLoginHandler& ProjectLoginHandler() { return tarviksqlite_detail::LoginHandler(); }

void SetDbBusyWindowFactory(TDbBusyWindowFactory factory) {
    NoteInstalled(__func__);
    auto& state = tarviksqlite_detail::BusyWindowState();
    state.Window.reset();
    state.Factory = std::move(factory);
}

IDbBusyWindow* DbBusyWindow(const std::string& dbPath) {
    auto& state = tarviksqlite_detail::BusyWindowState();
    if (!state.Window && state.Factory) {
        state.Window = state.Factory();
        if (state.Window) state.Window->SetDbPath(dbPath);
    }
    return state.Window.get();
}

void SetDbSleepHandler(TDbSleepHandler handler) {
    NoteInstalled(__func__);
    tarviksqlite_detail::SleepHandler() = std::move(handler);
}

void SleepMilliseconds(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void DbSleep(int milliseconds) {
    if (const auto& h = tarviksqlite_detail::SleepHandler()) return h(milliseconds);
    SleepMilliseconds(milliseconds);
}

void InstallDbSleep() {
    NoteInstalled(__func__);
    SetDbSleepHandler(&SleepMilliseconds);
}

void SetDbClock(TDbClock clock) { tarviksqlite_detail::Clock() = std::move(clock); }

TDateTime DbNow() {
    if (const auto& c = tarviksqlite_detail::Clock()) return c();
    return Now();
}

TGPSFix& CurrentGPSFix() {
    static TGPSFix fix;
    return fix;
}

std::map<std::string, std::string>& CurrentFieldValues() {
    static std::map<std::string, std::string> values;
    return values;
}

// ---- registration ----

const TSQLConnectionClassInfo TarvikSQLiteClass{
    "TTarvikSQLite", [](TSQLConnections* pool) -> TSQLConnection* { return new TTarvikSQLite(pool); },
    true};

void RegisterTarvikSQLiteClass() { RegisterConnectionClass("psqlite", &TarvikSQLiteClass); }

namespace tarviksqlite_detail {
const bool Registered = (RegisterTarvikSQLiteClass(), true);
}  // namespace tarviksqlite_detail

// ---- construction ----

TTarvikSQLite::TTarvikSQLite(TSQLConnections* pool) : TSQLiteConnection(pool) {
    ResultClass = [](TSQLConnection*) -> std::unique_ptr<TSQLResult> { return std::make_unique<TTarvikSQLResult>(); };
    LookupsClass = [](TSQLConnection* c) -> std::unique_ptr<TLookupLists> {
        return std::make_unique<TTarvikLookupLists>(c);
    };
    ClassTypes = std::make_unique<TSQLClassTypes>(this);
    ClassTypes->Register("Features", [](TSQLClasses* c) -> std::unique_ptr<TSQLClass> {
        return std::make_unique<TFeatureClass>(c);
    });
    ClassTypes->Register("Components", [](TSQLClasses* c) -> std::unique_ptr<TSQLClass> {
        return std::make_unique<TComponentClass>(c);
    });
    ClassTypes->Register("Actions", [](TSQLClasses* c) -> std::unique_ptr<TSQLClass> {
        return std::make_unique<TActionClass>(c);
    });
    BusyEvent = [this](int callCount) { return BusyWait(callCount); };
    ActiveProfile = 1;
    IncVal = 0;
}

TTarvikSQLite::~TTarvikSQLite() {
    try {
        Disconnect();
    } catch (...) {
        // Nothing can be reported from a destructor; the file is closed either way.
    }
    // The layers of the classes and themes keep R-trees on the spatial-index files, and an
    // R-tree leaves its file's event lists when it goes: the classes must go first, while the
    // members would be destroyed the other way round.
    FPhotoDataEntry.reset();
    RootFeatureClass = nullptr;
    RootComponentClass = nullptr;
    RootActionClass = nullptr;
    ClassTypes.reset();
}

void TTarvikSQLite::Connect() {
    if (ConnectionH) return;
    const size_t p = ConnectionString.find("://");
    FileName = p == std::string::npos ? ConnectionString : ConnectionString.substr(p + 3);
    TScopeGuard closeFile([this] {
        // The file may not be a database at all: nothing more is done with it.
        if (ConnectionH) sqlite3_close_v2(ConnectionH);
        ConnectionH = nullptr;
        Connected = false;
    });
    TSQLiteConnection::Connect();
    closeFile.Dismiss();
    std::filesystem::path folder = std::filesystem::absolute(FileName).parent_path();
    LocalPath = folder.string();
    if (LocalPath.empty() || LocalPath.back() != '/') LocalPath += '/';
    InitDB();
}

void TTarvikSQLite::Disconnect() {
    // A statement drawn outside a transaction may still be prepared: none outlives the file.
    PreparedSequence.reset();
    // The index files are committed while the database is open, so that their stamps say
    // which state of it they hold.
    if (ConnectionH && !InTransaction()) AppIdle();
    TSQLiteConnection::Disconnect();
    MapUsers.reset();
    UpdateLog = nullptr;
    GPSLog = nullptr;
    FeatureTable = nullptr;
    ComponentTable = nullptr;
    AppIdle();
}

void TTarvikSQLite::Start(bool immediate) {
    if (TransactionDepth == 0) {
        IndexedFeatureCount = 0;
        if (immediate) StartUpdating();
        FChangesAtStart = TotalChanges();
    }
    TSQLiteConnection::Start(immediate);
}

void TTarvikSQLite::Commit(bool startNew) {
    const bool outermost = TransactionDepth <= 1;
    if (outermost && InTransaction()) {
        EndFeatureBatch();
        EndUniqueIdRun();
    }
    if (outermost) {
        FFeatureBatch.reset();
        FPreparedBatchInsert.reset();
        PreparedInsert.reset();
        PreparedInsertExtra.reset();
        PreparedUpdate.reset();
        PreparedChanges.reset();
        PreparedSequence.reset();
        PreparedFindDoc.reset();
        PreparedFindPhoto.reset();
        PreparedInsertCurSel.reset();
        PreparedRemoveCurSel.reset();
    }
    TScopeGuard followRollback([this, outermost] {
        // The database rolled back (an inner level had failed): the index follows it.
        if (outermost && !InTransaction()) FAfterCommit.clear();
        if (outermost && IndexedFeatureCount > 0 && FRTreeFile) {
            IndexedFeatureCount = 0;
            FRTreeFile->Rollback();
            RebuildRTree(true);
        }
    });
    TSQLiteConnection::Commit(startNew);
    followRollback.Dismiss();
    if (outermost && IndexedFeatureCount > 0 && FRTreeFile) {
        IndexedFeatureCount = 0;
        FRTreeFile->Commit();
    }
    if (outermost) {
        std::vector<std::function<void()>> work;
        work.swap(FAfterCommit);
        for (const auto& w : work) w();
    }
}

void TTarvikSQLite::AfterCommit(std::function<void()> Work) {
    if (InTransaction())
        FAfterCommit.push_back(std::move(Work));
    else
        Work();
}

void TTarvikSQLite::Rollback(bool startNew) {
    const int depth = TransactionDepth;
    // The ids counted since the run's first draw go with the work rolled back; the next draw
    // reads the sequence again.
    FIdRunOpen = false;
    FIdRunFirst = 0;
    // Held rows go with the work rolled back.
    FFeatureBatch.reset();
    if (depth <= 1) {
        FPreparedBatchInsert.reset();
        PreparedInsert.reset();
        PreparedInsertExtra.reset();
        PreparedUpdate.reset();
        PreparedChanges.reset();
        PreparedSequence.reset();
        PreparedFindDoc.reset();
        PreparedFindPhoto.reset();
        PreparedInsertCurSel.reset();
        PreparedRemoveCurSel.reset();
    }
    TSQLiteConnection::Rollback(startNew);
    if (depth > 1) return;
    FAfterCommit.clear();
    // Tables made or renamed by the work rolled back are read again.
    InvalidateTables();
    if (IndexedFeatureCount > 0 && FRTreeFile) {
        // An index file without a journal cannot undo page by page: it is emptied and rebuilt
        // from the rows as they are again.
        IndexedFeatureCount = 0;
        FRTreeFile->Rollback();
        RebuildRTree(true);
    }
}

void TTarvikSQLite::AppIdle() {
    TSQLiteConnection::AppIdle();
    if (InTransaction()) return;
    IndexedFeatureCount = 0;
    if (FRTreeFile) FRTreeFile->Commit();
    if (FTTreeFile) FTTreeFile->Commit();
}

void TTarvikSQLite::DropTable(const std::string& tableName, bool ifExists) {
    // The metadata tables as the connection lists them: asking the database for each of them
    // scanned its whole catalogue once per table dropped.
    auto listed = [this](const char* table) { return Tables().Find(table, true, true) != nullptr; };
    RunInTransaction(*this, [&] {
        if (listed("m_dataentry"))
            Execute("DELETE FROM m_dataentry WHERE ColumnId IN (SELECT ColumnId FROM m_columns WHERE "
                    "TableName=?)",
                    {tableName});
        if (listed("m_columns")) Execute("DELETE FROM m_columns WHERE TableName=?", {tableName});
        if (listed("m_detailtables")) Execute("DELETE FROM m_detailtables WHERE TableName=?", {tableName});
        // Dropped here with the name quoted whatever it holds: the driver's own drop leaves a
        // name that begins and ends with a quote as it is. The statement takes the table's
        // description out of the list.
        Execute(std::string(ifExists ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + QuoteName(tableName));
    });
}

void TTarvikSQLite::CheckRenameTable(const std::string& tableName) {
    // Asked of the database, not of the table list: reading the list again here would free
    // descriptions that the caller may still hold.
    if (!TableExists("m_classes")) return;
    // Table names compare as SQLite compares them.
    auto owner = GetCursor("SELECT ClassName, ParentClassId FROM m_classes WHERE AttributeTable=? COLLATE NOCASE "
                           "ORDER BY ParentClassId LIMIT 1",
                           {tableName});
    if (!owner->Fetch()) return;
    const std::string className = owner->GetText(0);
    if (owner->GetInt64(1) == 0)
        throw EInvalidOperation(
            Format("The table %s holds every %s of the project and keeps its name.", tableName, LowerCase(className)));
    throw EInvalidOperation(Format("The table %s holds the attributes of the class %s and takes its name from the "
                                   "class. To rename the table, rename the class in the design window.",
                                   tableName, className));
}

std::unique_ptr<TTarvikSQLResult> TTarvikSQLite::GetResultset(const std::string& tableName, int64_t featureId,
                                                              int64_t parentComponentId, int64_t parentActionId,
                                                              int32_t componentClass) {
    auto result = std::make_unique<TTarvikSQLResult>();
    result->Connection = this;
    result->SQLTable = Tables().GetByName(tableName);
    result->Reload(featureId, parentComponentId, parentActionId, componentClass);
    return result;
}

void TTarvikSQLite::ClassDeleted(int64_t classId) {
    if (DataEntryLists == 0) return;
    if (RootFeatureClass) RootFeatureClass->ClassDeleted(classId);
    if (RootComponentClass) RootComponentClass->ClassDeleted(classId);
}

void TTarvikSQLite::ColumnDeleted(int64_t columnId) {
    if (DataEntryLists == 0) return;
    if (RootFeatureClass) RootFeatureClass->ColumnDeleted(columnId);
    if (RootComponentClass) RootComponentClass->ColumnDeleted(columnId);
}

bool TTarvikSQLite::ColumnPresent(const std::string& tableName, const std::string& columnName) {
    const size_t dot = tableName.find('.');
    const std::string schema = dot == std::string::npos ? std::string("main") : tableName.substr(0, dot);
    const std::string table = dot == std::string::npos ? tableName : tableName.substr(dot + 1);
    int32_t found = 0;
    return SelectInt("SELECT 1 FROM pragma_table_info(?, ?) WHERE name=? COLLATE NOCASE", found,
                     {table, schema, columnName});
}

// ---- unique ids ----

int64_t TTarvikSQLite::GetUniqueId() {
    if (!IsUpdating) StartUpdating();
    if (FIdRunOpen && FIdRunFirst > 0) {
        ++UniqueId;
        return GetLastUniqueId();
    }
    // Prepared once: an import draws an identifier for every feature it saves.
    if (!PreparedSequence) PreparedSequence = GetCommand("INSERT INTO id_sequence (Id) VALUES (NULL)");
    PreparedSequence->Execute();
    UniqueId = GetLastInsertId();
    if (FIdRunOpen) FIdRunFirst = UniqueId;
    return GetLastUniqueId();
}

void TTarvikSQLite::BeginUniqueIdRun() {
    if (!InTransaction() || FIdRunOpen) return;
    FIdRunOpen = true;
    FIdRunFirst = 0;
}

void TTarvikSQLite::EndUniqueIdRun() {
    if (!FIdRunOpen) return;
    FIdRunOpen = false;
    // AUTOINCREMENT keeps the largest value ever stored: the next draw continues after the run.
    if (FIdRunFirst > 0 && UniqueId > FIdRunFirst) Execute("INSERT INTO id_sequence (Id) VALUES (?)", {UniqueId});
    FIdRunFirst = 0;
}

void TTarvikSQLite::TestSequence() {
    SelectInt64("SELECT Max(Id) FROM id_sequence", UniqueId);
    int64_t m = 0, v = 0;
    SelectInt64("SELECT Max(RevisionId) FROM devicessync", v);
    m = std::max(m, v);
    v = 0;
    SelectInt64("SELECT Max(FeatureId) FROM features", v);
    m = std::max(m, v);
    if (ServerId != 0 && Attached("log")) {
        v = 0;
        SelectInt64("SELECT Max(RevisionId) FROM log.updatelog", v);
        m = std::max(m, v);
    }
    m /= MaxServerId;
    if (UniqueId < m) {
        UniqueId = m;
        if (!ReadOnly) Execute("INSERT INTO id_sequence (Id) VALUES (?)", {m});
    }
    LastLogId = UniqueId * MaxServerId + MaxServerId - 1;
    int64_t r = 0, c = 0;
    SelectInt64("SELECT Max(RevisionId) FROM features WHERE RevisionId IS NOT NULL", r);
    SelectInt64("SELECT Max(RevisionId) FROM featurechanges", c);
    if (c < r && !ReadOnly) Execute("INSERT INTO featurechanges (RevisionId) VALUES (?)", {r});
}

// ---- settings ----

std::string TTarvikSQLite::GetSetting(const std::string& name, const std::string& defaultValue) {
    std::string value;
    if (SelectText("SELECT Value FROM m_settings WHERE Name=?", value, {name})) {
        if (value.empty() && !defaultValue.empty()) {
            value = defaultValue;
            if (!ReadOnly)
                Execute("UPDATE m_settings SET Value=? WHERE Name=?", {TTextParam(defaultValue), TTextParam(name)});
        }
        return value;
    }
    if (!ReadOnly) {
        if (defaultValue.empty())
            Execute("INSERT INTO m_settings (Name, Value) VALUES (?, NULL)", {TTextParam(name)});
        else
            Execute("INSERT INTO m_settings (Name, Value) VALUES (?, ?)", {TTextParam(name), TTextParam(defaultValue)});
    }
    return defaultValue;
}

int32_t TTarvikSQLite::GetSetting(const std::string& name, int32_t defaultValue) {
    return StrToInt(GetSetting(name, IntToStr(defaultValue)));
}

double TTarvikSQLite::GetSetting(const std::string& name, double defaultValue) {
    return USStrToFloat(GetSetting(name, USFloatToStr(defaultValue)));
}

void TTarvikSQLite::SetSetting(const std::string& name, const std::string& value) {
    Execute("REPLACE INTO m_settings (Name, Value) VALUES (?, ?)", {TTextParam(name), TTextParam(value)});
}

void TTarvikSQLite::SetSetting(const std::string& name, int32_t value) { SetSetting(name, IntToStr(value)); }

void TTarvikSQLite::SetSetting(const std::string& name, double value) {
    SetSetting(name, USFloatToStr(value));
}

bool TTarvikSQLite::GetVar(const std::string& name, std::string& value) {
    value.clear();
    return SelectText("SELECT Value FROM m_variables WHERE Name=?", value, {name});
}

void TTarvikSQLite::SetCoordinateType(TCoordinateType coordType) {
    CoordinateType = coordType;
    SetSetting("CoordinateType", coordType == ctProjected ? "Projected" : "Spherical");
    TwoDAcc = coordType == ctProjected ? GetSetting("ProjectedAcc", 0.01) : GetSetting("LatLonAcc", 0.0000001);
    TwoDScale = static_cast<int32_t>(std::lround(std::log10(1 / TwoDAcc)));
    if (RootFeatureClass)
        RootFeatureClass->ForEachClass([&](TSQLClass* c) {
            if (auto* f = dynamic_cast<TFeatureClass*>(c)) f->Layer().Accuracy = TwoDAcc;
            return true;
        });
}

// ---- variables ----

std::string TTarvikSQLite::SubstituteSQLVars(const std::string& sql) {
    using namespace tarviksqlite_detail;
    if (sql.find('$') == std::string::npos) return sql;
    std::string text = sql;
    bool unresolved = false;
    int substitutions = 0;
    size_t pos = text.find('$');
    while (pos != std::string::npos) {
        size_t end = pos + 1;
        while (end < text.size() && IsVarNameChar(text[end])) ++end;
        if (end > pos + 1 && !InComment(text, pos)) {
            const auto it = SessionVars.find(text.substr(pos + 1, end - pos - 1));
            if (it != SessionVars.end()) {
                if (++substitutions > MaxSubstitutions)
                    ThrowException(Format("The variable $%s refers to itself", it->first));
                text.replace(pos, end - pos, RenderVarValue(ConnectionH, text, pos, end, it->second));
            } else {
                unresolved = true;
            }
        }
        // A substituted value is scanned too: the search goes on after this "$" only.
        pos = text.find('$', pos + 1);
    }
    if (unresolved && text.find('$') != std::string::npos) text = SubstituteGlobalVars(text);
    return text;
}

std::string TTarvikSQLite::SubstituteGlobalVars(const std::string& sql) {
    using namespace tarviksqlite_detail;
    if (!TableExists("m_variables")) return sql;
    std::map<std::string, std::string> globals;
    {
        auto cursor = GetCursor("SELECT Name, Value FROM m_variables");
        while (cursor->Fetch()) {
            const std::string name = cursor->GetText(0);
            // A name with a blank can never be referenced.
            if (name.empty() || name.find_first_of(" \t\r\n\b") != std::string::npos) continue;
            globals[name] = cursor->GetText(1);
        }
    }
    std::string text = sql;
    size_t pos = text.find('$');
    while (pos != std::string::npos) {
        size_t end = pos + 1;
        while (end < text.size() && IsVarNameChar(text[end])) ++end;
        const auto it = end > pos + 1 && !InComment(text, pos) ? globals.find(text.substr(pos + 1, end - pos - 1))
                                                               : globals.end();
        if (it != globals.end()) {
            const std::string value = RenderVarValue(ConnectionH, text, pos, end, it->second);
            text.replace(pos, end - pos, value);
            pos = text.find('$', pos + value.size());
        } else {
            pos = text.find('$', pos + 1);
        }
    }
    return text;
}

// ---- waiting for a locked database ----

int TTarvikSQLite::BusyWait(int callCount) {
    if (callCount > 4) {
        if (IDbBusyWindow* window = DbBusyWindow(FileName)) {
            window->SetElapsedTime(callCount);
            if (window->UserCancelled()) return 0;
        }
    }
    DbSleep(1000);
    return 1;
}

}  // namespace tarvik
