// The open project database: the SQLite file beside a project that holds its features, class
// trees, settings, scripts and users. Once connected it holds the project schema (created or
// upgraded on every connect), the class trees of features, components and actions, the
// attached sidecar databases with the update and GPS logs, the settings table and the script
// and session variables.
//
// What must stay true:
// - ids drawn here never collide between copies of one database: id = sequence value x
//   MaxServerId + ServerId, and the sequence is lifted above every id already present;
// - a file that is not an SQLite database, or is cut short, is refused before anything is
//   written to it; a file left half written with its journal beside it is judged once SQLite
//   has rolled it back (data/SQLiteFileCheck.h);
// - every name and value that reaches SQL text here is quoted or bound; a variable's value
//   put into a statement can never end the literal it stands in.
#pragma once

#include "data/SQLiteConnection.h"
#include "data/SQLiteCursor.h"
#include "geometry/WKB.h"
#include "platform/rtl/Enums.h"
#include "projectdb/ScheduledScripts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TSQLClassTypes;
class TFeatureClass;
class TComponentClass;
class TActionClass;
class TPageFile;
struct TRTreeFileCheck;
class TPhotoAttributeCollection;
class TTarvikSQLResult;

// What EmptyDB deletes, and what PurgeDB cleans up.
TARVIK_ENUM(TEmptyDbOption, eoDeleteFeatures, eoDeleteComponents, eoDeletePhotos, eoDeleteDocs, eoDeleteLogs,
            eoVacuum)
using TEmptyDbOptions = TSet<TEmptyDbOption>;
TARVIK_ENUM(TPurgeDbOption, poIntegrityCheck, poDeleteFeatures, poDeleteContent, poDeleteComponentOrphans,
            poDeleteContentOrphans, poVacuum)
using TPurgeDbOptions = TSet<TPurgeDbOption>;

class TTarvikSQLite : public TSQLiteConnection {
public:
    explicit TTarvikSQLite(TSQLConnections* pool);
    ~TTarvikSQLite() override;
    std::string ClassName() const override { return "TTarvikSQLite"; }

    // ---- state (see the header comment) ----
    bool FHasBlobs = false, FHasThumbs = false, FHasJpg = false, FHasDoc = false;
    bool IsSecondary = false;  // set before Connect: no page-cache pragma
    bool IsUpdating = false;   // the log is attached and the sequence checked
    int64_t UniqueId = 0;      // the last value drawn from id_sequence
    int64_t LastLogId = 0;     // the revision of the last update-log row
    int64_t LastGPSLoc = 0;
    TDateTime LastGPSLocTime = 0;
    int64_t IncVal = 0;
    int32_t SchemaVersion = 0, SchemaVersion2 = 0;
    int32_t ServerId = 0;     // 0: updates are not logged
    int32_t MaxServerId = 1;  // the interleave of unique ids
    int64_t UserId = 0;
    std::string UserName;
    bool SuperUser = false;
    int64_t GroupId = 0;
    int64_t Privileges = 0;
    std::unique_ptr<TSQLResult> MapUsers;
    TSQLTable* FeatureTable = nullptr;
    TSQLTable* ComponentTable = nullptr;
    TSQLTable* UpdateLog = nullptr;
    TSQLTable* GPSLog = nullptr;
    std::unique_ptr<TSQLClassTypes> ClassTypes;
    TFeatureClass* RootFeatureClass = nullptr;
    TComponentClass* RootComponentClass = nullptr;
    TActionClass* RootActionClass = nullptr;
    // The data-entry lists the classes of this database hold: a deleted class or column is
    // sought in them only when there are some (a walk of every class for each class deleted
    // made removing a drawing's hundreds of classes quadratic).
    int32_t DataEntryLists = 0;
    TStringList Profiles;  // name, with the profile id as the line's object value
    // The data-entry fields of photographs: every column of the photographs table; made on
    // first use.
    TPhotoAttributeCollection* PhotoDataEntry();
    int32_t ActiveProfile = 1;
    int32_t SyncFrequency = 0;
    std::string LocalPath;  // folder of the file, with a trailing "/"
    double TwoDAcc = 0.0000001, AltAcc = 0.01;
    int32_t TwoDScale = 7, AltScale = 2;
    TCoordinateType CoordinateType = ctSpherical;
    TGeometryFormat GeometryFormat = gfDeltaEncoded;
    int32_t GPSLogInterval = 60;
    bool NeedsRSync = false;
    bool NeedsRedraw = false;
    // Statements prepared by the first feature saved in a transaction and reused by the rest;
    // freed when the outermost transaction ends.
    std::unique_ptr<TSQLCursor> PreparedInsert, PreparedUpdate, PreparedChanges, PreparedSequence;
    // Text columns of "features" beyond the usual ones that a bulk import fills in the same
    // insert as the rest of a new row (a nil value stores NULL): one statement a row instead
    // of an insert and an update. The import sets them for its bracket and clears them after.
    struct TExtraFeatureText {
        std::string Column;
        const std::string* Value = nullptr;
    };
    std::vector<TExtraFeatureText> ExtraFeatureText;
    std::unique_ptr<TSQLCursor> PreparedInsertExtra;
    std::vector<std::string> PreparedInsertExtraColumns;
    // The same for the merged documents and the current selection.
    std::unique_ptr<TSQLCursor> PreparedFindDoc, PreparedInsertCurSel, PreparedRemoveCurSel;
    // The look-up of a stored photograph by the digest of its file.
    std::unique_ptr<TSQLCursor> PreparedFindPhoto;
    int32_t IndexedFeatureCount = 0;
    std::map<int32_t, std::unique_ptr<TScheduledScript>> ScheduledScripts;
    std::map<std::string, std::string> SessionVars;
    std::map<std::string, std::string> ScriptVars;
    std::vector<int64_t> ScriptSelectIds;

    // ---- connection ----
    // Opens the file (only when no handle is open) and runs InitDB. A cancelled login leaves
    // Connected false.
    void Connect() override;
    void Disconnect() override;
    // The first immediate transaction attaches the log and checks the id sequence.
    void Start(bool immediate = false) override;
    // The database commits before the features index: a crash between the two leaves an
    // index that reads as unfinished (and is rebuilt), never one ahead of the table.
    void Commit(bool startNew = false) override;
    void Rollback(bool startNew = false) override;
    // Work that waits for the outermost transaction: run once it has committed, dropped when it
    // rolls back; run at once outside a transaction. What an emptied class held in memory (its
    // queries' entities) goes only with its rows for good, so that a rollback gives back both.
    void AfterCommit(std::function<void()> Work);
    // Commits both index files, which releases their mapped views.
    void AppIdle() override;
    // Removes the table's rows of m_dataentry, m_columns and m_detailtables with the table,
    // in one transaction.
    void DropTable(const std::string& tableName, bool ifExists = false) override;
    // The attribute table of a class takes its name from the class (renaming the class renames
    // it) and the entity tables keep theirs: a rename of either on its own is refused, since
    // the class would go on reading a table that is no longer there.
    void CheckRenameTable(const std::string& tableName) override;
    void ClassDeleted(int64_t classId) override;
    void ColumnDeleted(int64_t columnId) override;
    std::string SubstituteSQLVars(const std::string& sql) override;

    // ---- result sets ----
    // A result over the table's rows that belong to a feature, parent component or parent
    // action (see TTarvikSQLResult::Reload).
    std::unique_ptr<TTarvikSQLResult> GetResultset(const std::string& tableName, int64_t featureId,
                                                   int64_t parentComponentId, int64_t parentActionId,
                                                   int32_t componentClass);

    // ---- data-entry profiles (m_dataprofiles, mirrored in Profiles) ----
    // Without transactions of their own: a caller that needs several atomic opens one.
    int32_t NewProfile(const std::string& name);
    // "Duplicate of <name>" with a copy of every data-entry row of the profile; the new id.
    int32_t DuplicateProfile(int32_t profileId);
    void RenameProfile(int32_t profileId, const std::string& newName);
    void DeleteProfile(int32_t profileId);
    // Empty for an unknown profile.
    std::string GetProfileName(int32_t profileId) const;

    // ---- schema ----
    // Creates and upgrades the schema, loads the class trees and settings, asks for a login
    // and loads the scheduled scripts; Connected tells whether the database is ready.
    void InitDB();

    // ---- unique ids ----
    int64_t GetUniqueId() override;
    int64_t GetLastUniqueId() const { return UniqueId * MaxServerId + ServerId; }
    // A run of ids for work that draws one per row (an import): inside the current write
    // transaction the first id is drawn from id_sequence as always, the next ones are counted
    // here, and id_sequence receives one row for the last of them when the run ends (at the
    // latest when the transaction commits). No other connection can draw meanwhile, since the
    // first draw holds the write lock until the transaction ends, so the ids are the ones a row
    // per id would have given. A rollback ends the run and writes nothing. Outside a
    // transaction the run does nothing.
    void BeginUniqueIdRun();
    void EndUniqueIdRun();
    void TestSequence();

    // ---- settings (rows of m_settings, created with their default when first read) ----
    std::string GetSetting(const std::string& name, const std::string& defaultValue);
    std::string GetSetting(const std::string& name, const char* defaultValue) {
        return GetSetting(name, std::string(defaultValue));
    }
    int32_t GetSetting(const std::string& name, int32_t defaultValue);
    double GetSetting(const std::string& name, double defaultValue);
    void SetSetting(const std::string& name, const std::string& value);
    void SetSetting(const std::string& name, const char* value) { SetSetting(name, std::string(value)); }
    void SetSetting(const std::string& name, int32_t value);
    void SetSetting(const std::string& name, double value);
    bool GetVar(const std::string& name, std::string& value);
    void SetCoordinateType(TCoordinateType coordType);

    // ---- sidecar databases and logs ----
    void StartUpdating();
    void AttachLog();
    void AttachJPG();
    void AttachDoc();
    void AttachThumbs();
    void AttachBlobs();
    bool HasJpg();
    bool HasDoc();
    bool HasThumbsX();
    bool HasBlobs();
    // The file name of a sidecar: the database's name with its extension replaced.
    std::string SidecarFileName(const std::string& extension) const;
    // The sidecars there are, each as its alias and the extension of its file.
    static const std::vector<std::pair<std::string, std::string>>& SidecarKinds();
    // Every sidecar not attached that has a journal beside it (a change the program did not
    // finish, killed while it wrote photographs or documents) is attached and detached again,
    // so that the opening undoes the change at once rather than at the sidecar's next use; a
    // sidecar without a journal is not opened. Outside a transaction; nothing on a database
    // opened read-only, which cannot undo it.
    void PlayBackSidecarJournals();
    // Detaches the sidecar of that alias when attached (outside a transaction), and forgets
    // that it was there: the next use attaches it again.
    void DetachSidecar(const std::string& alias);
    using TSQLiteConnection::ExecuteLogged;
    int ExecuteLogged(const std::string& sql, const std::string& tableName, int64_t rowId) override;
    int ExecuteLogged(const std::string& sql, const TConstArgs& params, const std::string& tableName,
                      int64_t rowId) override;
    void LogUpdate(const std::string& tableName, int64_t rowId, TDataCursor* cursor) override;
    void LogSQL(const std::string& sql) override;
    void LogGPS(int64_t AUniqueId);

    // ---- spatial-index files (".f2d" for the features, ".q2d" for the stored queries) ----
    // Opened, checked and brought up to date (or rebuilt) on first use.
    TPageFile* RTreeFile();
    TPageFile* TTreeFile();
    void RebuildRTree(bool ForceEmpty);
    void RebuildTTree();
    // Applies the changes of the features table since the revision the index holds; true when
    // the map must be drawn again (also when another process changed an index).
    bool SyncRTree();
    void DropSpatialIndices();
    // A search of an index failed on a damaged page (while drawing): the index is rebuilt at
    // the next RepairSpatialIndexes. Slot is the class or theme id of the tree, 0 when unknown.
    void MarkIndexDamaged(bool Queries, int32_t Slot);
    // Rebuilds the indexes marked damaged since the file was opened: the features index from
    // the features table, the query index by regenerating the queries of every class; then
    // tells the user. True when something was rebuilt (the map must be drawn again).
    bool RepairSpatialIndexes();
    bool RepairPending() const { return FFeatureDamage.Pending || FQueryDamage.Pending; }
    // The query index was emptied (damaged, unreadable or left unfinished): every query must
    // be regenerated to fill it again.
    bool QueriesNeedRegen() const { return FQueriesNeedRegen; }
    void QueriesRegenerated() { FQueriesNeedRegen = false; }
    // Tells the user once, through ReportNotice, of each index found damaged and rebuilt since
    // the last report, naming the classes whose trees were rebuilt; called once the queries
    // are regenerated, so that a rebuilt query index is full again.
    void ReportIndexRepairs();

    // ---- feature rows ----
    void SaveFeature(TFeatureClass* featureClass, TWKBFeature& feature, bool update, bool recordChange,
                     bool doIndex);
    // A live feature with geometry, or nil; featureClass is its class (nil for an unknown one).
    std::unique_ptr<TWKBFeature> FindFeature(int64_t featureId, TFeatureClass*& featureClass);
    // Stamps a featurechanges row for the feature; the new revision id.
    int64_t RecordFeatureChange(int64_t featureId);
    // For a load of IncomingRows features into the open transaction: drops the indexes of the
    // features table when the load writes more rows than the table already holds, and returns
    // their definitions, to be run again once the rows are in (the rollback of the transaction
    // brings them back too). Empty when nothing was dropped. A partial index only of columns
    // among EmptyColumns (those the load leaves NULL) stays.
    std::vector<std::string> DropFeatureIndexes(int64_t IncomingRows, const std::vector<std::string>& EmptyColumns);
    // From BeginFeatureBatch on, the rows of new features saved without a change record (a
    // load's) are held and written FeatureBatchRows to a statement: running a statement costs
    // about as much as the row it writes. Ids and index entries are as ever; only the rows
    // reach the table later. Whoever reads "features" meanwhile calls FlushFeatureBatch first.
    // EndFeatureBatch writes what is held and ends the batching; so does the commit of the
    // transaction, and its rollback drops what is held.
    static constexpr int FeatureBatchRows = 64;
    void BeginFeatureBatch();
    void FlushFeatureBatch();
    void EndFeatureBatch();

    // ---- stored scripts and global variables ----
    // Runs the one script of that title in the caller's transaction; raises "Script %s not
    // found" or "There are %d scripts named %s" and passes on the failures of its statements.
    // In a database with active users the script must be public or the user a super user,
    // and a script marked for super users needs one.
    void ExecuteScript(const std::string& AScriptName);
    // Stores a global variable (a row of m_variables) with the value's own type.
    void SetVar(const std::string& AName, const TConstArg& AValue);
    // Whether the logged-in user may run work that changes the whole database (emptying,
    // rebuilding indexes, running scripts and events): always in a database without active
    // users, else only a super user.
    bool MayRunAdminWork();
    // Raises "<what> needs a super user" unless MayRunAdminWork.
    void RequireAdminRights(const std::string& what);
    // Raises "Script %s needs a super user" when the logged-in user may not run the script: in a
    // database with active users only a super user runs scripts marked for super users or not
    // marked public.
    void CheckScriptRights(bool superOnly, bool isPublic, const std::string& scriptName);

    // ---- merged documents and sketches ----
    // Stores the merged content once per content (recognised by its SHA-1 digest): the id of
    // the document that holds it, 0 when the content equals the template's own. Tags are
    // separated by ";"; given tags are joined with the stored ones.
    int64_t SaveMergedDocument(int64_t TemplateId, const std::string& FileName, const std::vector<uint8_t>& Content,
                               const std::string& Tags);
    // Stores an encoded sketch (empty stores NULL) under SketchId, or under a new id when it
    // is 0 or names no sketch yet; the sketch's id.
    int64_t SaveSketch(int64_t SketchId, const std::vector<uint8_t>& ASketch, int64_t AFeatureId,
                       int64_t AComponentId, double Lat, double Lon, double Alt);

    // ---- the map window's current selection (the temporary table currentselection) ----
    void AddCurSelection(int32_t featureClassId, int64_t featureId);
    void RemoveCurSelection(int64_t featureId);
    void ClearCurSelection();

    // ---- users and maintenance ----
    // The names of the active users.
    void GetUsers(TStrings* users);
    // 0 when the database has no active user, the user's id on success, -1 on failure (also
    // while further attempts are refused after too many failures).
    int64_t UserLogin(const std::string& AUserName, const std::string& password);
    // Seconds until another login is accepted after too many failures; 0 when one is.
    int LoginLockSeconds() const;
    void EmptyDB(TEmptyDbOptions options);
    void PurgeDB(TPurgeDbOptions options, TStrings& report, bool LongReport);
    void RecalcFeatureMetrics();

    // ---- SQL functions ----
    // Registers the system's own scalar functions on the open handle.
    void RegisterFunctions();

    // The busy callback: waits a second per retry, with the waiting window from the fifth;
    // answers 0 (stop) when the user cancelled the wait, else 1 (retry).
    int BusyWait(int callCount);

    // Whether the stored table has the column now (read from the file, not from the cache of
    // table descriptions, which does not see columns added by the schema upgrade).
    bool ColumnPresent(const std::string& tableName, const std::string& columnName);

private:
    std::unique_ptr<TPageFile> FRTreeFile, FTTreeFile;
    std::vector<std::function<void()>> FAfterCommit;
    // What was found of an index file's damage and not yet reported: damaged at all, the whole
    // file (header, or a search that failed), and the trees (root slots) that failed the check.
    struct TIndexDamage {
        bool Damaged = false;
        bool WholeFile = false;
        std::vector<int32_t> Slots;
        // Marked while drawing; rebuilt by RepairSpatialIndexes.
        bool Pending = false;
    };
    TIndexDamage FFeatureDamage, FQueryDamage;
    bool FQueriesNeedRegen = false;
    int32_t FRepairsWhileDrawing = 0;
    std::string IndexDamageNames(bool Queries, const TIndexDamage& Damage);
    // What an index file says of the database at its commit (its OwnerStamp): the database's
    // change counter, one above it when the commit falls inside a transaction that changed
    // rows (the index then holds what only that transaction's commit makes true). False when
    // the counter cannot be read.
    bool IndexStamp(uint32_t& Stamp);
    // Whether File reflects a database that is newer than this one: its stamp lies above the
    // database's change counter (the database was rolled back, or put back from a copy, after
    // the index was written). An index without a stamp passes.
    bool IndexAhead(TPageFile& File);
    // The two index files of FileName, stamped at every commit.
    std::unique_ptr<TPageFile> OpenIndexFile(const std::string& Name);
    int64_t FChangesAtStart = 0;
    static void NoteWholeFileDamage(TIndexDamage& Damage);
    // Records what the check found; true when the file is damaged.
    static bool NoteCheck(TIndexDamage& Damage, const TRTreeFileCheck& Check);
    std::unique_ptr<TPhotoAttributeCollection> FPhotoDataEntry;
    // The run of ids (see BeginUniqueIdRun): open, and the id_sequence value of its first id
    // once one was drawn (0 before).
    bool FIdRunOpen = false;
    int64_t FIdRunFirst = 0;
    // The rows held by BeginFeatureBatch (nil when not batching) and the statement that writes
    // a full batch.
    std::unique_ptr<TSQLiteRowBatch> FFeatureBatch;
    std::unique_ptr<TSQLCursor> FPreparedBatchInsert;
    // The geometry bytes of the feature being saved, kept between saves for their room: a load
    // would otherwise take and give back memory for every feature.
    std::vector<uint8_t> FGeometryBytes;
    int FailedLogins = 0;
    TDateTime LastFailedLogin = 0;
    void LoadMapUsers();
    // Draws the revision of a new log row: the last id drawn unless a log row used it.
    int64_t NextLogRevision();
    bool AttachIfMissing(const std::string& alias, const std::string& extension);
    // Whether the project holds any photograph / document.
    bool HasPhotos();
    bool HasDocuments();
    void CreateSchema(const std::vector<std::string>& tables);
    void LoadClassesAndSettings();
    void LoadScheduledScripts();
    // The global pass of variable substitution over the text.
    std::string SubstituteGlobalVars(const std::string& sql);
};

// The connection class registered under "psqlite".
extern const TSQLConnectionClassInfo TarvikSQLiteClass;
void RegisterTarvikSQLiteClass();

// The dictionary of the values being entered, by column name.
std::map<std::string, std::string>& CurrentFieldValues();

}  // namespace tarvik
