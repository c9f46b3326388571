#include "app/WindowHooks.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/MapTablesCommands.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "documents/LinkEmbedChoices.h"
#include "documents/forms/AttributeEditors.h"
#include "documents/forms/LinkEmbedDocs.h"
#include "info/forms/SelectEntryFieldsForm.h"
#include "projectdb/TarvikSQLite.h"

#include <QApplication>
#include <QPoint>
#include <QWidget>

#include <string>

namespace tarvik {

namespace {

// The add-column dialog for a table of the connection, its corner at a screen point; true when
// a column was added.
bool AddColumnAt(TSQLConnection& Connection, const std::string& Table, QPoint At) {
    TSQLTable* table = Connection.FindTable(Table);
    if (!table) return false;
    return !AddColumnDlg(At.x(), At.y(), *table).empty();
}

}  // namespace

void InstallWindowHooks() {
    SetAddAttributeHook([](QWidget*, TSQLConnection& Connection, const std::string& Table, QPoint At) {
        return AddColumnAt(Connection, Table, At);
    });
    TSelectEntryFieldsForm::AddColumnHook = [](QWidget* Beside, TTarvikSQLite& Connection, const std::string& Table) {
        return AddColumnAt(Connection, Table, Beside->mapToGlobal(QPoint(Beside->width(), 0)));
    };
    SetLinkDocumentsDialog([](TTarvikSQLite& Connection, TDocumentImportRequest& Request) {
        TLinkEmbedDocsLogic choices;
        if (!RunLinkEmbedDocsDialog(QApplication::activeWindow(), Connection, choices)) return false;
        Request.Files = choices.FilesList;
        Request.BaseFolder = choices.BasePath;
        Request.TagBySubFolder = choices.TagSub;
        Request.Store = choices.StoreOpt == soStoreInDatabase;
        return true;
    });
}

}  // namespace tarvik
