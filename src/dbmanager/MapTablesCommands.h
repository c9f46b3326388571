// The commands of the database manager's tree menu without their windows: which items the menu
// enables, the table commands (create, alter, duplicate, empty, drop, the imports and exports)
// and the whole-database maintenance (vacuum, purge with review, empty, the scheduled scripts,
// a folder of documents, a table to CSV). Every dialog is reached through TMapTablesDialogs, so
// the window installs the real ones and tests install recording ones.
//
// What must stay true:
// 1. A command that fails leaves the tree as it was: the view is told to change only after the
//    data layer succeeded.
// 2. Purge and the document import run in one immediate transaction: nothing is kept unless
//    the user commits (purge) or every file was stored (documents).
// 3. Table names reach SQL only through the connection's quoting.
#pragma once

#include "dbmanager/TableStructure.h"
#include "projectdb/TarvikSQLite.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TMapTable;
class TMapTablesTree;
class TNodeInfo;
class TProject;
class TSQLConnection;
class TSQLTable;
class TStrings;
class TTableTreeNode;

// What the folder-of-documents import was asked for (the link/embed documents dialog).
struct TDocumentImportRequest {
    std::vector<std::string> Files;
    std::string BaseFolder;
    bool TagBySubFolder = false;
    // "Store document(s) in database"; else only the link is kept.
    bool Store = false;
};

// The purge dialog's boxes.
struct TPurgeDbChoices {
    bool DeleteOrphanedComponents = false, DeleteFeatures = false, DeleteOrphanedContent = false, Vacuum = false,
         IntegrityCheck = false;
    TPurgeDbOptions Options() const;
};

// The empty dialog's boxes.
struct TEmptyDbChoices {
    bool DeleteFeatures = false, DeleteComponents = false, DeletePhotos = false, DeleteDocs = false,
         DeleteLogs = false, Vacuum = false;
    TEmptyDbOptions Options() const;
};

struct TMapTablesDialogs {
    // The database connections dialog of a project (nothing preselected, from the manager).
    std::function<void(TProject* Project)> Connections;
    // The table editor over Logic (its caption set); true on OK.
    TShowRestructureFn TableEditor;
    // Yes/No question; true on Yes. Default: UIServices().MessageDlg.
    std::function<bool(const std::string& Text)> Confirm;
    std::function<bool(TSQLTable* Table, TSQLConnection* Connection)> CSVImport;
    std::function<bool(TSQLTable* Table, TSQLConnection* Connection)> DBFImport;
    // The row import into Table (null: a new table); the table imported into, empty on cancel.
    std::function<std::string(TSQLConnection& Connection, TSQLTable* Table)> ImportRows;
    // The table copy into the destination connection string; the first table copied, empty on
    // cancel.
    std::function<std::string(const std::string& DestConnection)> ImportTables;
    // The table copy out of the source connection string with Table ticked; true on OK.
    std::function<bool(const std::string& SourceConnection, const std::string& Table)> ExportTables;
    // The SQL dump of one table.
    std::function<void(TSQLConnection* Connection, const std::string& Table)> SQLExport;
    std::function<bool(TPurgeDbChoices& Choices)> PurgeOptions;
    // The purge findings for review; true for "Commit".
    std::function<bool(const TStrings& Report)> PurgeReview;
    std::function<bool(TEmptyDbChoices& Choices)> EmptyOptions;
    std::function<void(TTarvikSQLite& Connection)> ScheduledScripts;
    // The link/embed documents dialog; true on OK. Until one is installed the command says it
    // is not available.
    std::function<bool(TTarvikSQLite& Connection, TDocumentImportRequest& Request)> LinkDocuments;
    // The save dialog of "Export CSV"; the file name, empty on cancel. Default: UIServices().
    std::function<std::string()> ExportCSVFile;
};

// Which items of the tree menu are enabled for a node.
struct TSQLPopupState {
    bool CreateTable = false;
    // "Alter table...", "Duplicate table...", "Empty table", "Drop table".
    bool TableCommands = false;
    // The separator and everything below it.
    bool Rest = false;
};
TSQLPopupState SQLPopupStateFor(const TNodeInfo* Info, bool HasConnection);

std::string EmptyTableQuestion(const std::string& TableName);
std::string DropTableQuestion(const std::string& TableName);

// The project database behind a connection; raises, naming the command, when it is another
// kind of database (maintenance would otherwise silently do nothing).
TTarvikSQLite& MaintenanceDatabase(TSQLConnection* Connection, const std::string& Command);

// "VACUUM;ANALYZE" (and every attached database likewise) with the hourglass.
void VacuumDatabase(TSQLConnection& Connection);
// Purges with the options; the findings are reviewed and committed only on "Commit"; with none
// the transaction is rolled back and the outcome is shown.
void PurgeDatabase(TTarvikSQLite& Connection, const TPurgeDbChoices& Choices,
                   const std::function<bool(const TStrings&)>& Review);
// The message after a purge that found nothing.
std::string PurgeNothingFoundText(const TPurgeDbChoices& Choices);
void EmptyDatabase(TTarvikSQLite& Connection, const TEmptyDbChoices& Choices);
// Stores the files as documents of the project database (no links), tagged by their folder
// under the base folder when asked; a file already stored is warned about and not counted. One
// transaction: a failure keeps none of them. The count imported.
int ImportDocumentFolder(TTarvikSQLite& Connection, const TDocumentImportRequest& Request);
// The tag of File: its folder relative to BaseFolder, none for the base folder itself.
std::string DocumentFolderTag(const std::string& BaseFolder, const std::string& File);
// Every row of Table as CSV in the program's CSV format, reporting every 10,000 rows; stops
// when the busy display is aborted (the rows written stay). The count written.
int64_t ExportTableCSV(TSQLConnection& Connection, const std::string& Table, const std::string& FileName);

// The link/embed documents dialog the folder import asks (installed by the documents windows);
// none until installed, and the "Documents..." item is then disabled.
using TLinkDocumentsDialog = std::function<bool(TTarvikSQLite& Connection, TDocumentImportRequest& Request)>;
void SetLinkDocumentsDialog(TLinkDocumentsDialog Dialog);
const TLinkDocumentsDialog& LinkDocumentsDialog();

// The save dialog "Export CSV" (confirms overwriting); the file, empty on cancel.
std::string AskExportCSVFile();

// The SQL tabs of a connection as the manager opens them: one per row of "sqltabs" in TabNo
// order, captioned "SQL " and the TabNo, every tab after the first with its delete button.
struct TSQLTabPlan {
    int64_t TabNo = 0;
    std::string SQL;
    std::string Caption;
    bool DeleteVisible = false;
};
std::vector<TSQLTabPlan> PlanSQLTabs(TSQLConnection& Connection);

// The tree's width when the manager is shown: a sixth of the main window, at least 300 pixels.
int ManagerTreeWidth(int MainWindowWidth);

// What is dragged onto the tree: a script of the scripts page, a list of the lookup lists page.
enum class TManagerDragKind { dkScript, dkLookupList };
// Copies the dragged script or lookup list (Id in Source) into the database of Node; only a
// database node takes a drop. True when something was copied.
bool DropOnTreeNode(TTableTreeNode* Node, TManagerDragKind Kind, TSQLConnection& Source, int64_t Id);

// The menu commands of the manager's tree over the selected node. The view callbacks let the
// window follow: the tree rebuilt, a table selected, the selected node reloaded or removed.
class TMapTablesCommands {
public:
    explicit TMapTablesCommands(TMapTablesTree& ATree);

    TMapTablesDialogs Dialogs;
    // The selection the commands act on (set by the window's selection handler).
    TTableTreeNode* Node = nullptr;
    TSQLConnection* Connection = nullptr;
    TSQLTable* SQLTable = nullptr;
    TMapTable* MapTable = nullptr;
    TProject* Project = nullptr;

    std::function<void()> OnUpdate;
    std::function<void(TSQLTable* Table)> OnSelectTable;
    std::function<void()> OnReloadNode;
    std::function<void(TTableTreeNode* Node)> OnNodeChanged;

    void Connections();
    void Refresh();
    void CreateTable();
    void AlterTable();
    void DuplicateTable();
    void EmptyTable();
    void DropTable();
    void ImportCSV();
    void ImportDBF();
    void ImportSQL();
    void ImportTables();
    void ImportDocuments();
    void ExportCSV();
    void ExportSQL();
    void ExportDatabase();
    void Vacuum();
    void Purge();
    void EmptyDb();
    void ScheduledScripts();
    // After in-place editing of the selected node's caption.
    void Rename(const std::string& Text);

    // The connection of the node's database, else of its table.
    TSQLConnection* NodeConnection() const;
    // The name of the selected SQL table, else of the linked table.
    std::string TableName() const;

private:
    void SelectByName(const std::string& Name, TSQLConnection* In);
    TMapTablesTree& FTree;
};

}  // namespace tarvik
