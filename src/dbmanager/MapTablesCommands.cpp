/*
 * Carries out the commands of a database manager's table tree: creating, altering, copying,
 * emptying and dropping tables, imports and exports, and upkeep of a whole database. The free
 * functions do the work on a connection they are given; the TMapTablesCommands methods pick the
 * target from Node, SQLTable, MapTable and Connection, ask through Dialogs, and then call the
 * table or a free function. Those members are shared by the commands and must describe the current
 * selection before a command runs. Results go back through the On... callbacks, each of which may
 * be unset; where a command refreshes and then selects, OnUpdate comes before OnSelectTable.
 */
#include "dbmanager/MapTablesCommands.h"

#include "core/Busy.h"
#include "core/RelativePaths.h"
#include "data/CSVCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "dbmanager/LookupManager.h"
#include "dbmanager/MapTablesTree.h"
#include "dbmanager/SQLConsole.h"
#include "dbmanager/ScriptTree.h"
#include "documents/DocumentStore.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

// Turns the check boxes into the set that PurgeDB takes. With nothing ticked the set stays empty.
TPurgeDbOptions TPurgeDbChoices::Options() const {
    using enum TPurgeDbOption;
    TPurgeDbOptions o;
    if (IntegrityCheck) o.Include(poIntegrityCheck);
    if (DeleteFeatures) o.Include(poDeleteFeatures);
    if (DeleteOrphanedComponents) o.Include(poDeleteComponentOrphans);
    if (DeleteOrphanedContent) o.Include(poDeleteContentOrphans);
    if (Vacuum) o.Include(poVacuum);
    return o;
}

TEmptyDbOptions TEmptyDbChoices::Options() const {
    using enum TEmptyDbOption;
    TEmptyDbOptions o;
    if (DeleteFeatures) o.Include(eoDeleteFeatures);
    if (DeleteComponents) o.Include(eoDeleteComponents);
    if (DeletePhotos) o.Include(eoDeletePhotos);
    if (DeleteDocs) o.Include(eoDeleteDocs);
    if (DeleteLogs) o.Include(eoDeleteLogs);
    if (Vacuum) o.Include(eoVacuum);
    return o;
}

// Without node info the default state is returned untouched. With info, creating a table and the
// remaining commands are on, while the table commands also need a TableInfo: a database node gets
// the first two but not the third.
TSQLPopupState SQLPopupStateFor(const TNodeInfo* Info, bool HasConnection) {
    TSQLPopupState state;
    if (!Info) return state;
    state.CreateTable = true;
    state.TableCommands = Info->TableInfo != nullptr;
    // A database node (a connection without a table) keeps the table commands off.
    if (HasConnection && !Info->TableInfo) state.TableCommands = false;
    state.Rest = true;
    return state;
}

std::string EmptyTableQuestion(const std::string& TableName) { return "Empty table \"" + TableName + "\"?"; }

std::string DropTableQuestion(const std::string& TableName) { return "Drop table \"" + TableName + "\"?"; }

// A null Connection ends in the same exception as one of another kind, because dynamic_cast gives
// null for both. Command opens the message, so "Purging" reads "Purging works only on a project
// database." The reference is to the caller's own connection; nothing is created or handed over.
TTarvikSQLite& MaintenanceDatabase(TSQLConnection* Connection, const std::string& Command) {
    auto* db = dynamic_cast<TTarvikSQLite*>(Connection);
    if (!db) throw Exception(Format("%s works only on a project database.", Command));
    return *db;
}

void VacuumDatabase(TSQLConnection& Connection) {
    TManagerHourglass hourglass;
    Connection.Vacuum();
}

// The vacuum line is worded as done, so this text may be shown only after the vacuum has run.
std::string PurgeNothingFoundText(const TPurgeDbChoices& Choices) {
    std::string text = "No records were found to delete.";
    if (Choices.IntegrityCheck) text += "\r\nIntegrity check succeeded.";
    if (Choices.Vacuum) text += "\r\nDatabase vacuumed.";
    return text;
}

// Deletes first and asks afterwards: PurgeDB runs inside a transaction and fills the report,
// Review shows it, and the answer decides between commit and rollback. The transaction therefore
// stays open while Review runs, and every way out of this function has to end it. A missing Review
// counts as a refusal.
void PurgeDatabase(TTarvikSQLite& Connection, const TPurgeDbChoices& Choices,
                   const std::function<bool(const TStrings&)>& Review) {
    TStringList report;
    {
        // The inner block ends the hourglass before a message or the review appears.
        TManagerHourglass hourglass;
        Connection.Start(true);
        try {
            Connection.PurgeDB(Choices.Options(), report, true);
        } catch (...) {
            Connection.Rollback();
            throw;
        }
    }
    if (report.Count() == 0) {
        // An empty report means there is nothing to keep. The transaction must still end before
        // the next step, since SQLite refuses VACUUM inside one.
        Connection.Rollback();
        if (Choices.Vacuum) {
            TManagerHourglass hourglass;
            Connection.Execute("VACUUM;ANALYZE");
        }
        ShowMessage(PurgeNothingFoundText(Choices));
        return;
    }
    bool commit = false;
    try {
        commit = Review && Review(report);
    } catch (...) {
        Connection.Rollback();
        throw;
    }
    // A refusal undoes the deletions and also skips the vacuum, even when it was ticked.
    if (!commit) {
        Connection.Rollback();
        return;
    }
    // Commit comes before the vacuum for the same reason as the rollback above: VACUUM cannot run
    // in an open transaction.
    Connection.Commit();
    if (Choices.Vacuum) {
        TManagerHourglass hourglass;
        Connection.Execute("VACUUM;ANALYZE");
    }
}

void EmptyDatabase(TTarvikSQLite& Connection, const TEmptyDbChoices& Choices) {
    TManagerHourglass hourglass;
    Connection.EmptyDB(Choices.Options());
}

// Gives the sub-folder of File below BaseFolder, used as a document's tag. Both paths get a
// closing slash so that they are compared as folders. For base "/data/docs" and file
// "/data/docs/roads/a.pdf" the folders are "/data/docs/" and "/data/docs/roads/"; a relative name
// of "roads/" then becomes the tag "roads".
std::string DocumentFolderTag(const std::string& BaseFolder, const std::string& File) {
    std::string base = BaseFolder;
    if (base.empty() || base.back() != '/') base += '/';
    const std::string folder = std::filesystem::path(File).parent_path().string() + "/";
    std::string tag = MakeRelativeFileName(base, folder);
    while (!tag.empty() && tag.back() == '/') tag.pop_back();
    // A file lying directly in the base folder has no sub-folder to name, so it gets no tag.
    if (tag == "." || tag.empty()) return std::string();
    return tag;
}

// Adds the files in one transaction, so an exception on any of them undoes the whole import. The
// result counts only documents newly added: five files of which two are already stored return 3.
int ImportDocumentFolder(TTarvikSQLite& Connection, const TDocumentImportRequest& Request) {
    TBusyHandler& busy = BusyHandler();
    int count = 0;
    // The document sidecar cannot be attached inside a transaction: attach it first.
    Connection.AttachDoc();
    Connection.Start(true);
    busy.Start("Importing documents...");
    try {
        for (const std::string& file : Request.Files) {
            const std::string tag = Request.TagBySubFolder ? DocumentFolderTag(Request.BaseFolder, file) : std::string();
            const int64_t id = AddDocument(Connection, file, Request.Store, 0, 0, 0, tag);
            // A negative id marks a document that is already stored. It is a warning, not a
            // failure, and the loop goes on with the next file.
            if (id < 0) {
                busy.Warn(Format("%s already in database", file));
            } else {
                ++count;
                busy.Chat(Format("Imported %s", file));
            }
        }
    } catch (...) {
        busy.Done(FormatV("Imported %d documents.", {count}));
        Connection.Rollback();
        throw;
    }
    busy.Done(FormatV("Imported %d documents.", {count}));
    Connection.Commit();
    return count;
}

// Writes the rows one by one as the cursor fetches them, without holding the table in memory. If
// the user aborts, the loop ends without an exception: the result is the number of rows written so
// far, and the file keeps them.
int64_t ExportTableCSV(TSQLConnection& Connection, const std::string& Table, const std::string& FileName) {
    TBusyHandler& busy = BusyHandler();
    int64_t rows = 0;
    // The statement is made before the file, so a bad table name leaves no empty file.
    auto cursor = Connection.GetCursor("SELECT * FROM " + Connection.QuoteIdent(Table, true));
    busy.Start(FormatV("Exporting to %s...", {FileName}));
    try {
        TCSVCursor csv(FileName, fmCreate);
        csv.AssignParams(*cursor);
        csv.New();
        while (!busy.Aborted && cursor->Fetch()) {
            csv.SetRow(*cursor, true, 0);
            csv.Append();
            ++rows;
            // Progress is reported at 10000, 20000 and so on, so a table with fewer rows shows
            // none.
            if (rows % 10000 == 0) busy.Chat(FormatV("Exported %d rows", {rows}), mtTransient);
        }
    } catch (...) {
        busy.Stop();
        throw;
    }
    busy.Stop();
    return rows;
}

namespace {
// The static lives inside a function so that it exists on first use, even if a dialog is
// registered during the start-up of another source file. Until then it is empty, which
// ImportDocuments tests for.
TLinkDocumentsDialog& MapTablesLinkDialog() {
    static TLinkDocumentsDialog dialog;
    return dialog;
}
}  // namespace

void SetLinkDocumentsDialog(TLinkDocumentsDialog Dialog) { MapTablesLinkDialog() = std::move(Dialog); }

const TLinkDocumentsDialog& LinkDocumentsDialog() { return MapTablesLinkDialog(); }

// The caption takes the stored number, not the position: tabs stored as 1 and 4 become "SQL 1" and
// "SQL 4". The last field is false for the first tab and true for those after it.
std::vector<TSQLTabPlan> PlanSQLTabs(TSQLConnection& Connection) {
    std::vector<TSQLTabPlan> plan;
    const auto stored = StoredSQLTabs(Connection);
    for (size_t i = 0; i < stored.size(); ++i)
        plan.push_back({stored[i].first, stored[i].second, "SQL " + std::to_string(stored[i].first), i > 0});
    return plan;
}

// A sixth of the window, but at least 300: a width of 1920 gives 320, while 1200 would give 200
// and so returns 300. The two meet at 1800.
int ManagerTreeWidth(int MainWindowWidth) { return std::max(300, MainWindowWidth / 6); }

// Copies a dragged script or lookup list into the database of the node it was dropped on. Only
// nodes with a Database accept a drop, and that database is connected first because it may not be
// open yet. Any Kind other than dkScript is handled as a lookup list. False means that nothing was
// copied.
bool DropOnTreeNode(TTableTreeNode* Node, TManagerDragKind Kind, TSQLConnection& Source, int64_t Id) {
    if (!Node || !Node->Info || !Node->Info->Database) return false;
    TMapDatabase* db = Node->Info->Database;
    db->Connect();
    TSQLConnection* target = db->SQLConnection();
    if (!target) return false;
    if (Kind == TManagerDragKind::dkScript) return CopyScriptToDatabase(Source, *target, static_cast<int32_t>(Id)) != 0;
    const bool copied = CopyLookupList(Source, *target, Id) != 0;
    // The target's lookup lists were changed in storage, so the ones it has already loaded no
    // longer count as current.
    target->LookupsValid = false;
    return copied;
}

// ---- TMapTablesCommands ----

TMapTablesCommands::TMapTablesCommands(TMapTablesTree& ATree) : FTree(ATree) {
    // Only Confirm and ExportCSVFile get a default here. The other dialogs are left for the owner
    // to set, and the commands test for a missing one.
    Dialogs.Confirm = [](const std::string& Text) {
        return UIServices().MessageDlg(Text, mtConfirmation, mbYesNo) == mrYes;
    };
    Dialogs.ExportCSVFile = AskExportCSVFile;
}

// An empty result means the user cancelled, and ExportCSV then stops. The overwrite question has
// to be asked here, because the export later opens the file with fmCreate and replaces what was
// there.
std::string AskExportCSVFile() {
    TFileDialogParams params;
    params.Title = "Export CSV";
    params.Filter = "Comma Separated Values (*.csv;*.txt)|*.csv;*.txt";
    params.DefaultExt = "csv";
    params.Options = ofOverwritePrompt;
    return UIServices().SaveDialog(params) ? params.FileName : std::string();
}

// The Database of a node goes before its table. The result can be null even for a database node,
// when that database has no open connection, so callers must check it.
TSQLConnection* TMapTablesCommands::NodeConnection() const {
    TNodeInfo* info = Node ? Node->Info : nullptr;
    if (!info) return nullptr;
    if (info->Database) return info->Database->SQLConnection();
    if (info->TableInfo) return info->TableInfo->Connection;
    return nullptr;
}

// The SQL table wins over the map table when both are set; an empty result means that no table is
// selected.
std::string TMapTablesCommands::TableName() const {
    if (SQLTable) return SQLTable->TableName;
    if (MapTable) return MapTable->TableName;
    return std::string();
}

// Brings the tree up to date before looking for the table, so that a table which has just been
// imported can be found and selected. An empty name still refreshes, which is what an import on a
// database node relies on.
void TMapTablesCommands::SelectByName(const std::string& Name, TSQLConnection* In) {
    if (OnUpdate) OnUpdate();
    if (Name.empty() || !In) return;
    TSQLTable* table = In->Tables().Find(Name, true);
    if (table && OnSelectTable) OnSelectTable(table);
}

void TMapTablesCommands::Connections() {
    if (!Project) return;
    if (Dialogs.Connections) Dialogs.Connections(Project);
    if (OnUpdate) OnUpdate();
}

// A database node that is not connected yet is connected here, so refreshing also serves to open
// it. A table node is analyzed again before its connection's table list is invalidated. The
// callbacks run even without a node.
void TMapTablesCommands::Refresh() {
    TNodeInfo* info = Node ? Node->Info : nullptr;
    if (info && info->Database) {
        if (!info->Database->SQLConnection()) info->Database->Connect();
        if (TSQLConnection* c = info->Database->SQLConnection()) c->InvalidateTables();
    } else if (info && info->TableInfo && info->TableInfo->Connection) {
        info->TableInfo->AnalyzeTable();
        info->TableInfo->Connection->InvalidateTables();
    }
    if (OnUpdate) OnUpdate();
    if (OnReloadNode) OnReloadNode();
}

void TMapTablesCommands::CreateTable() {
    // The connection of a selected table goes before the Connection member.
    TSQLConnection* connection = Node && Node->Info && Node->Info->TableInfo ? Node->Info->TableInfo->Connection
                                                                             : Connection;
    if (!connection) return;
    TSQLTable* table = tarvik::CreateTableDlg(*connection, Dialogs.TableEditor);
    if (!table) return;
    if (OnUpdate) OnUpdate();
    if (OnSelectTable) OnSelectTable(table);
}

// BeginAlter comes before the logic object loads the columns and the editor works on them. Without
// an editor, or when it returns false, the node and its view are left as they were.
void TMapTablesCommands::AlterTable() {
    if (!SQLTable) return;
    SQLTable->BeginAlter();
    TRestructureLogic logic(*SQLTable);
    logic.LoadColumns();
    if (!Dialogs.TableEditor || !Dialogs.TableEditor(logic)) return;
    if (Node) {
        // The caption is read back from the table, since the editor may have changed its name.
        Node->Caption = SQLTable->TableName;
        if (OnNodeChanged) OnNodeChanged(Node);
    }
    if (OnReloadNode) OnReloadNode();
}

// Builds a second table object in the connection's list, under the source's name at first, and
// lets the editor finish it. Until the editor accepts, the entry is provisional: both a cancel and
// an exception must take it out of the list again, or it would stay there without a table behind
// it.
void TMapTablesCommands::DuplicateTable() {
    if (!SQLTable || !SQLTable->Connection) return;
    TSQLConnection* connection = SQLTable->Connection;
    TSQLTable* copy = connection->Tables().AddExisting(SQLTable->TableName);
    bool ok = false;
    try {
        copy->Columns->Assign(*SQLTable->Columns);
        copy->Indices.clear();
        // The list owns its indices through unique pointers, so each one is copied; the two tables
        // never share an index object.
        for (const auto& ix : SQLTable->Indices) copy->Indices.push_back(std::make_unique<TSQLIndex>(*ix));
        copy->Analyzed = true;
        copy->Copying = true;
        copy->BeginAlter();
        TRestructureLogic logic(*copy);
        logic.LoadColumns();
        ok = Dialogs.TableEditor && Dialogs.TableEditor(logic);
    } catch (...) {
        connection->Tables().Remove(copy);
        throw;
    }
    if (!ok) {
        connection->Tables().Remove(copy);
        return;
    }
    // Cleared only once the editor has accepted; on the other paths the copy has already been
    // removed.
    copy->Copying = false;
    if (Node && Node->Parent) {
        // The new node goes beside the source's node, under the same parent, and the children are
        // sorted again because it was added without regard to order. Without a parent the tree is
        // not touched and the copy is only selected.
        TNodeInfo* info = FTree.Nodes().Add();
        info->TableInfo = copy;
        TTableTreeNode* parent = Node->Parent;
        parent->Add(copy->TableName, info);
        parent->SortChildren();
        if (OnNodeChanged) OnNodeChanged(parent);
    }
    if (OnSelectTable) OnSelectTable(copy);
}

void TMapTablesCommands::EmptyTable() {
    if (!SQLTable) return;
    if (!Dialogs.Confirm || !Dialogs.Confirm(EmptyTableQuestion(SQLTable->TableName))) return;
    SQLTable->Empty();
    if (OnReloadNode) OnReloadNode();
}

void TMapTablesCommands::DropTable() {
    if (!SQLTable) return;
    if (!Dialogs.Confirm || !Dialogs.Confirm(DropTableQuestion(SQLTable->TableName))) return;
    // Dropping frees the table, and whoever shows the tree takes the table's node out when it
    // hears of that: the node may be gone once Drop returns; its folder stays.
    TTableTreeNode* node = Node;
    TTableTreeNode* parent = node ? node->Parent : nullptr;
    SQLTable->Drop();
    // Both members would point to freed objects from here on, so they are cleared before any
    // callback can run another command.
    SQLTable = nullptr;
    Node = nullptr;
    if (!parent) return;
    // The old node is only compared by address and never read, because it may already be freed. It
    // is deleted here only if the parent still holds it, which avoids deleting it twice.
    const bool stays = std::any_of(parent->Children.begin(), parent->Children.end(),
                                   [node](const auto& child) { return child.get() == node; });
    if (stays) FTree.DeleteNode(node);
    if (OnNodeChanged) OnNodeChanged(parent);
}

// On a table node the same table is selected again afterwards. On a database node the name is
// empty, so SelectByName only refreshes.
void TMapTablesCommands::ImportCSV() {
    TSQLTable* table = Node && Node->Info ? Node->Info->TableInfo : nullptr;
    TSQLConnection* connection = NodeConnection();
    if (!table && !connection) return;
    if (!Dialogs.CSVImport || !Dialogs.CSVImport(table, connection)) return;
    SelectByName(table ? table->TableName : std::string(), connection);
}

// Unlike the CSV import, the dialog gets a connection only for a database node; for a table node
// it gets the table and a null connection. The last line then falls back to the table's
// connection, which the check above makes possible: with no connection there must be a table.
void TMapTablesCommands::ImportDBF() {
    TSQLTable* table = Node && Node->Info ? Node->Info->TableInfo : nullptr;
    TSQLConnection* connection =
        Node && Node->Info && Node->Info->Database ? Node->Info->Database->SQLConnection() : nullptr;
    if (!table && !connection) return;
    if (!Dialogs.DBFImport || !Dialogs.DBFImport(table, connection)) return;
    SelectByName(table ? table->TableName : std::string(), connection ? connection : table->Connection);
}

void TMapTablesCommands::ImportSQL() {
    if (!Connection || !Dialogs.ImportRows) return;
    TSQLTable* table = Node && Node->Info ? Node->Info->TableInfo : nullptr;
    const std::string imported = Dialogs.ImportRows(*Connection, table);
    if (imported.empty()) return;
    SelectByName(imported, Connection);
}

// The dialog is given the connection string rather than the open connection. It returns the name
// of the table to select, and an empty name ends the command without a refresh.
void TMapTablesCommands::ImportTables() {
    if (!Connection || !Dialogs.ImportTables) return;
    const std::string imported = Dialogs.ImportTables(Connection->ConnectionString);
    if (imported.empty()) return;
    SelectByName(imported, Connection);
}

void TMapTablesCommands::ExportSQL() {
    if (!Connection || !Dialogs.SQLExport) return;
    Dialogs.SQLExport(Connection, TableName());
}

void TMapTablesCommands::ExportDatabase() {
    if (!Connection || !Dialogs.ExportTables) return;
    if (Dialogs.ExportTables(Connection->ConnectionString, SQLTable ? SQLTable->TableName : std::string()) && OnUpdate)
        OnUpdate();
}

void TMapTablesCommands::ExportCSV() {
    const std::string table = TableName();
    if (table.empty() || !Connection) return;
    const std::string file = Dialogs.ExportCSVFile ? Dialogs.ExportCSVFile() : std::string();
    if (file.empty()) return;
    ExportTableCSV(*Connection, table, file);
}

// Looks for a project database first through the node's Database, then through the connection of
// its table.
void TMapTablesCommands::ImportDocuments() {
    TNodeInfo* info = Node ? Node->Info : nullptr;
    TTarvikSQLite* target = nullptr;
    if (info && info->Database) target = dynamic_cast<TTarvikSQLite*>(info->Database->SQLConnection());
    if (!target && info && info->TableInfo) target = dynamic_cast<TTarvikSQLite*>(info->TableInfo->Connection);
    if (!target) {
        // The casts above have failed for this connection, so the call always throws and is used
        // for its message. A node without any connection does nothing.
        if (NodeConnection()) MaintenanceDatabase(NodeConnection(), "Importing documents");
        return;
    }
    // A dialog set on this object goes before the one registered for the whole program.
    const TLinkDocumentsDialog dialog = Dialogs.LinkDocuments ? Dialogs.LinkDocuments : LinkDocumentsDialog();
    if (!dialog) throw Exception("Importing documents needs the document link dialog, which is not available.");
    TDocumentImportRequest request;
    if (!dialog(*target, request)) return;
    ImportDocumentFolder(*target, request);
}

void TMapTablesCommands::Vacuum() {
    if (!Connection) return;
    VacuumDatabase(*Connection);
}

// The kind of database is checked before the options are asked for, so a connection of another
// kind raises the exception without showing a dialog.
void TMapTablesCommands::Purge() {
    if (!Connection) return;
    TTarvikSQLite& db = MaintenanceDatabase(Connection, "Purging");
    TPurgeDbChoices choices;
    if (!Dialogs.PurgeOptions || !Dialogs.PurgeOptions(choices)) return;
    PurgeDatabase(db, choices, Dialogs.PurgeReview);
}

// Accepting the options is the only question asked: EmptyDatabase then runs at once, with no
// review step like the one in Purge.
void TMapTablesCommands::EmptyDb() {
    if (!Connection) return;
    TTarvikSQLite& db = MaintenanceDatabase(Connection, "Emptying");
    TEmptyDbChoices choices;
    if (!Dialogs.EmptyOptions || !Dialogs.EmptyOptions(choices)) return;
    EmptyDatabase(db, choices);
}

void TMapTablesCommands::ScheduledScripts() {
    if (!Connection) return;
    TTarvikSQLite& db = MaintenanceDatabase(Connection, "Scheduled scripts");
    if (Dialogs.ScheduledScripts) Dialogs.ScheduledScripts(db);
}

// Spaces around the text are dropped, and a name that is empty after that changes nothing. The
// caption is taken from the table after the rename, so that it shows the name the table really
// has.
void TMapTablesCommands::Rename(const std::string& Text) {
    const std::string name = Trim(Text);
    if (!SQLTable || name.empty()) return;
    SQLTable->Rename(name);
    if (Node) Node->Caption = SQLTable->TableName;
}

}  // namespace tarvik
