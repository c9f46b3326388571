/*
 * Carries out what the information panel asks for by passing each request to the script runner,
 * the stores, a dialog, a plug-in or a printer. One object without state of its own implements the
 * panel's interface and is handed over by pointer at start-up. The photograph and document calls
 * need the project database, so they first cast the connection to TTarvikSQLite; when that fails
 * they show a message, answer with nothing or cancel, or do nothing. Asking about a deletion and
 * carrying it out are separate calls, so the caller has to act on the answer.
 */
#include "app/InfoServices.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/ScriptRunner.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "documents/DocumentStore.h"
#include "documents/LinkEmbedChoices.h"
#include "documents/PhotoStore.h"
#include "documents/forms/LinkEmbedDocs.h"
#include "documents/forms/PhotoViewers.h"
#include "app/MapPanel.h"
#include "automation/Wrappers.h"
#include "features/MapTable.h"
#include "info/InfoPanel.h"
#include "project/PluginModules.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/Printers.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <QApplication>
#include <QCursor>
#include <QPrintDialog>
#include <QPrinterInfo>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace {

void SayNotAvailable() { UIServices().MessageDlg("This command is not available.", mtInformation, mbOK); }

// Several methods share their name with the namespace function they call. Inside the class the
// member hides that function, so those calls must keep the tarvik:: prefix.
class TProgramInfoServices final : public IInfoPanelServices {
public:
    void RunScript(TSQLConnection& Connection, int64_t ScriptId) override {
        // The panel runs a class's script as the map window does: through the program's
        // runner, which reports the script's own errors on the busy display and shows its rows.
        // An id beyond the runner's range names no stored script; cutting it could run another.
        if (ScriptId < std::numeric_limits<int32_t>::min() || ScriptId > std::numeric_limits<int32_t>::max())
            return;
        // What still escapes is a refusal before the run (rights, a transaction already open,
        // a connection that is not the project database): told to the user, never thrown
        // into the event loop.
        try {
            // The range check above makes this cast exact. Without it 4294967297 would be cut to
            // 1, and the script with that id would run instead.
            RunScriptById(Connection, static_cast<int32_t>(ScriptId));
        } catch (const std::exception& E) {
            ShowMessage(E.what());
        }
    }
    void ShowSQLResult(TSQLConnection& Connection, const std::string& SQL, const std::string& Caption) override {
        // The panel's button is the top of this action: a failing query is reported here.
        try {
            tarvik::ShowSQLResult(Caption, Connection, SQL);
        } catch (const std::exception& E) {
            UIServices().ShowException(E.what());
        }
    }
    void ShowPhotograph(TSQLConnection& Connection, int64_t PhotoId) override {
        // The cast works on a pointer, so a connection of another kind gives null here rather than
        // an exception.
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        if (!db) return SayNotAvailable();
        ViewStoredPhotograph(*db, PhotoId, nullptr);
    }
    void OpenDocument(TSQLConnection& Connection, int64_t DocumentId) override {
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        if (!db) return SayNotAvailable();
        tarvik::OpenDocument(*db, "open", DocumentId);
    }
    TContentDelete AskDeletePhotograph(TSQLConnection& Connection, int64_t PhotoId) override {
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        bool linkOnly = false;
        // A connection that is not the project database counts as a cancel, so the caller is never
        // told to delete there. The linkOnly answer is read only after the question returned true.
        if (!db || !tarvik::AskDeletePhotograph(*db, PhotoId, linkOnly)) return TContentDelete::cdCancel;
        return linkOnly ? TContentDelete::cdLinkOnly : TContentDelete::cdDelete;
    }
    void DeletePhotograph(TSQLConnection& Connection, int64_t PhotoId) override {
        // The prefix matters most here: TTarvikSQLite converts to TSQLConnection, so an
        // unqualified call would compile, pick this very method and recurse without end.
        // DeleteDocument and UnlinkDocument below depend on it in the same way.
        if (auto* db = dynamic_cast<TTarvikSQLite*>(&Connection)) tarvik::DeletePhotograph(*db, PhotoId);
    }
    std::vector<int64_t> AddPhotographs(TSQLConnection& Connection, TContentOwner Owner,
                                        const std::vector<int64_t>& Keys) override {
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        if (!db) return {};
        TFileDialogParams params;
        params.Title = "Add photographs";
        params.Filter = "JPEG images (*.jpg)|*.jpg";
        params.DefaultExt = "jpg";
        params.Options = ofAllowMultiSelect | ofFileMustExist;
        if (!UIServices().OpenDialog(params)) return {};
        std::vector<std::string> files = params.Files;
        // Sorting makes the import order follow the file names and not the order in which the
        // dialog returned them. The comparison is by character, so "a10.jpg" comes before
        // "a2.jpg".
        std::sort(files.begin(), files.end());
        std::vector<int64_t> ids;
        // The owner decides what Keys means: ids of features, of components or of actions. Each
        // import fills ids with its answers, which Resolved then turns into plain ids.
        switch (Owner) {
        case TContentOwner::coFeatures: ImportPhotographsForFeatures(*db, Keys, files, ids); break;
        case TContentOwner::coComponents: ImportPhotographsForComponents(*db, Keys, files, ids); break;
        case TContentOwner::coActions: ImportPhotographsForActions(*db, Keys, files, ids); break;
        }
        // An empty result can mean that the user cancelled, that the connection was of the wrong
        // kind or that no file was stored; the caller cannot tell these apart.
        return Resolved(ids);
    }
    std::vector<int64_t> AddDocuments(TSQLConnection& Connection, TContentOwner Owner,
                                      const std::vector<int64_t>& Keys) override {
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        if (!db) return {};
        TLinkEmbedDocsLogic choices;
        if (!RunLinkEmbedDocsDialog(QApplication::activeWindow(), *db, choices)) return {};
        // Documents picked from the database take precedence: if there are any, they are linked
        // and the method returns, so FilesList is not looked at.
        if (!choices.DbSelection.empty()) {
            switch (Owner) {
            case TContentOwner::coFeatures: LinkDocumentsToFeatures(*db, Keys, choices.DbSelection); break;
            case TContentOwner::coComponents: LinkDocumentsToComponents(*db, Keys, choices.DbSelection); break;
            case TContentOwner::coActions: LinkDocumentsToActions(*db, Keys, choices.DbSelection); break;
            }
            // These ids were chosen from documents that exist already, so they go back as they
            // are, without the clean-up that import answers need.
            return choices.DbSelection;
        }
        // The storage choice concerns new files only and is passed on unchanged to whichever
        // import matches the owner.
        const bool store = choices.StoreOpt == soStoreInDatabase;
        std::vector<int64_t> ids;
        switch (Owner) {
        case TContentOwner::coFeatures: ImportDocumentsForFeatures(*db, Keys, choices.FilesList, ids, store); break;
        case TContentOwner::coComponents: ImportDocumentsForComponents(*db, Keys, choices.FilesList, ids, store); break;
        case TContentOwner::coActions: ImportDocumentsForActions(*db, Keys, choices.FilesList, ids, store); break;
        }
        return Resolved(ids);
    }
    TContentDelete AskDeleteDocument(TSQLConnection& Connection, int64_t DocumentId, const std::string& FeatureIds,
                                     const std::string& ComponentIds, const std::string& ActionIds) override {
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        bool linkOnly = false;
        // The ids of the linked features, components and actions are handed on as text for the
        // question. As with photographs, a wrong connection or a refusal both end as a cancel.
        if (!db || !tarvik::AskDeleteDocument(*db, DocumentId, FeatureIds, ComponentIds, ActionIds, linkOnly))
            return TContentDelete::cdCancel;
        return linkOnly ? TContentDelete::cdLinkOnly : TContentDelete::cdDelete;
    }
    void DeleteDocument(TSQLConnection& Connection, int64_t DocumentId) override {
        if (auto* db = dynamic_cast<TTarvikSQLite*>(&Connection)) tarvik::DeleteDocument(*db, DocumentId);
    }
    void UnlinkDocument(TSQLConnection& Connection, const std::string& FeatureIds, int64_t DocumentId) override {
        if (auto* db = dynamic_cast<TTarvikSQLite*>(&Connection)) tarvik::UnlinkDocument(*db, FeatureIds, DocumentId);
    }
    bool AddAttribute(TSQLConnection& Connection, const std::string& Table) override {
        TSQLTable* table = Connection.FindTable(Table);
        if (!table) return false;
        const QPoint at = QCursor::pos();
        // The dialog opens at the mouse pointer and answers with a text; an empty one means that
        // no column was added.
        return !AddColumnDlg(at.x(), at.y(), *table).empty();
    }
    std::shared_ptr<void> ActivatePluginTable(TMapModule& Module, TMapTable& Table, TDrawTarget* Map,
                                              uintptr_t Parent) override {
        // The plug-in may keep the objects while its window lives; the panel holds them as long.
        struct TObjects {
            // Both wrappers sit in one shared object that is returned as shared_ptr<void>. The
            // pointer still remembers how to destroy TObjects, so the caller can hold it without
            // knowing the type, and dropping the last copy lets both wrappers go.
            automation::TAutoPtr<automation::IMapTable> Table;
            automation::TAutoPtr<automation::IProject> Project;
        };
        auto objects = std::make_shared<TObjects>();
        objects->Table = automation::WrapMapTable(&Table);
        objects->Project = automation::WrapProject(Table.Project());
        void* map = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* panel = dynamic_cast<TMapPanel*>(widget);
            // A null Map must be ruled out before the comparison below, or it would match a panel
            // that has one of its targets unset.
            if (!panel || !Map || !panel->AutomationMapSource) continue;
            // A panel can draw through any of three targets, so Map is compared with each of them.
            // If no panel matches, the plug-in receives a null map.
            if (panel->DrawTarget() == Map || panel->StdDrawTarget() == Map || panel->SpDrawTarget() == Map) {
                map = panel->AutomationMapSource();
                break;
            }
        }
        const auto parent = static_cast<intptr_t>(Parent);
        // The first kind of entry procedure gets the table alone, the second also the project.
        // Only one of them is called, the first taking precedence. The plug-in receives plain
        // pointers, valid while the returned object is held.
        if (Module.PluginEntryProc())
            Module.PluginEntryProc()(TMapModule::ApplicationHandle(), parent, map, objects->Table.Get());
        else if (Module.PluginEntryProc2())
            Module.PluginEntryProc2()(TMapModule::ApplicationHandle(), parent, map, objects->Table.Get(),
                                      objects->Project.Get(), nullptr);
        return objects;
    }

    bool Print(const std::string& Title, const std::function<void(TPrinter&)>& Job) override {
        // The variable pdf stays empty when the job goes to a print queue. It holds a path only
        // for file output, and the clean-up after a failed job relies on that difference.
        std::unique_ptr<TQtPrinter> printer;
        std::string pdf;
        if (!QPrinterInfo::availablePrinters().isEmpty()) {
            // The print dialog chooses the queue, or a file (and asks before replacing one).
            printer = std::make_unique<TQtPrinter>();
            QPrintDialog dialog(printer->QtPrinter(), QApplication::activeWindow());
            if (dialog.exec() != QDialog::Accepted) return false;
            if (printer->QtPrinter()->outputFormat() == QPrinter::PdfFormat)
                pdf = printer->QtPrinter()->outputFileName().toStdString();
        } else {
            // Without a printer the listing goes to a PDF file the user names; an existing file
            // is replaced only after the user said so.
            TFileDialogParams params;
            params.Title = "Print to PDF file";
            params.Filter = "PDF files (*.pdf)|*.pdf";
            params.DefaultExt = "pdf";
            if (!UIServices().SaveDialog(params)) return false;
            // The extension is settled before the existence check, so the question about replacing
            // concerns the very file that will be written.
            pdf = ApplyDefaultExt(params.FileName, "pdf");
            std::error_code ec;
            // The error_code form keeps a file system error from being thrown out of this check.
            if (std::filesystem::exists(pdf, ec) &&
                UIServices().MessageDlg(pdf + " already exists.\nDo you want to replace it?", mtConfirmation,
                                        mbYesNo) != mrYes)
                return false;
            printer = std::make_unique<TQtPrinter>(pdf, 600);
        }
        printer->Title = Title;
        try {
            Job(*printer);
        } catch (...) {
            // A file of a failed job is incomplete and must not pass for a print-out.
            if (!pdf.empty()) std::remove(pdf.c_str());
            // The exception goes on to the caller after the clean-up, so false is left to mean
            // that the user backed out and true that the job ran to its end.
            throw;
        }
        return true;
    }

private:
    // The ids the stores answered: 0 for a file that was not stored, negated for one found
    // stored already (it is linked all the same).
    static std::vector<int64_t> Resolved(const std::vector<int64_t>& Ids) {
        // For example, the answers 5, 0 and -7 become 5 and 7: the failed file drops out and the
        // one already stored counts like a new one.
        std::vector<int64_t> ids;
        for (int64_t id : Ids)
            if (id != 0) ids.push_back(std::llabs(id));
        return ids;
    }
};

}  // namespace

void InstallInfoPanelServices() {
    NoteInstalled(__func__);
    // The panel keeps only the address, so the object is static and outlives this call.
    static TProgramInfoServices services;
    SetInfoPanelServices(&services);
}

}  // namespace tarvik
