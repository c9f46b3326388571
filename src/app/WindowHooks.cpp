/*
 * Fills the slots through which windows of separate libraries open one another with callbacks that
 * know both sides. InstallWindowHooks only stores the callbacks; pages and dialogs appear later,
 * when a slot's owner calls one. Both add-column callbacks end in AddColumnAt, which turns the
 * dialog's result into yes or no. The callbacks capture nothing, so the main, design or active
 * window is looked up at the time of the call.
 */
#include "app/WindowHooks.h"

#include "app/DesignForm.h"
#include "app/Main.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/MapTablesCommands.h"
#include "dbmanager/forms/DesignSnapins.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "documents/LinkEmbedChoices.h"
#include "documents/forms/AttributeEditors.h"
#include "documents/forms/LinkEmbedDocs.h"
#include "info/forms/DataEntryForm.h"
#include "info/forms/SelectEntryFieldsForm.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/TarvikSQLite.h"

#include <QApplication>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <string>

namespace tarvik {

namespace {

// The add-column dialog for a table of the connection, its corner at a screen point; true when
// a column was added.
bool AddColumnAt(TSQLConnection& Connection, const std::string& Table, QPoint At) {
    // Looked up by name on each call, so no table pointer is kept; an unknown name returns false
    // without a dialog.
    TSQLTable* table = Connection.FindTable(Table);
    if (!table) return false;
    return !AddColumnDlg(At.x(), At.y(), *table).empty();
}

// The design window's "Data entry" page: the profile editor of the class, whose class links go
// to that class in the design window.
class TDesignDataEntryPage final : public TDataEntryPage {
public:
    explicit TDesignDataEntryPage(QWidget* Parent) : FForm(new TDataEntryForm(nullptr, nullptr, Parent)) {
        FForm->OnGotoClass = [](TTarvikClass* Class) {
            TMainForm* main = MainForm();
            // Without a main window, or when its design form is absent or of another type, the
            // cast gives null and the link does nothing.
            if (auto* design = main ? dynamic_cast<TDesignForm*>(main->DesignForm()) : nullptr) design->GotoClass(Class);
        };
    }
    QWidget* Widget() override { return FForm; }
    void SetTarvikClass(TProject* Project, TTarvikClass* Class) override {
        FForm->SetProject(Project);
        FForm->SetTarvikClass(Class);
    }

private:
    TDataEntryForm* FForm;  // owned by the parent widget
};

}  // namespace

void InstallWindowHooks() {
    NoteInstalled(__func__);
    SetDataEntryPageFactory([](QWidget* Parent) -> std::unique_ptr<TDataEntryPage> {
        return std::make_unique<TDesignDataEntryPage>(Parent);
    });
    SetAddAttributeHook([](QWidget*, TSQLConnection& Connection, const std::string& Table, QPoint At) {
        return AddColumnAt(Connection, Table, At);
    });
    TSelectEntryFieldsForm::AddColumnHook = [](QWidget* Beside, TTarvikSQLite& Connection, const std::string& Table) {
        // The top right corner of Beside: a widget 300 wide at screen (100, 50) gives (400, 50).
        return AddColumnAt(Connection, Table, Beside->mapToGlobal(QPoint(Beside->width(), 0)));
    };
    SetLinkDocumentsDialog([](TTarvikSQLite& Connection, TDocumentImportRequest& Request) {
        TLinkEmbedDocsLogic choices;
        // When the dialog returns false, Request has not been touched yet and keeps what the
        // caller put in.
        if (!RunLinkEmbedDocsDialog(QApplication::activeWindow(), Connection, choices)) return false;
        Request.Files = choices.FilesList;
        Request.BaseFolder = choices.BasePath;
        Request.TagBySubFolder = choices.TagSub;
        Request.Store = choices.StoreOpt == soStoreInDatabase;
        return true;
    });
}

}  // namespace tarvik
