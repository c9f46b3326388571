#include "app/InfoServices.h"

#include "data/SQLConnection.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "documents/forms/PhotoViewers.h"
#include "info/InfoPanel.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <exception>
#include <string>

namespace tarvik {

namespace {

void SayNotAvailable() { UIServices().MessageDlg("This command is not available.", mtInformation, mbOK); }

class TProgramInfoServices final : public IInfoPanelServices {
public:
    void RunScript(TSQLConnection& Connection, int64_t ScriptId) override {
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        if (!db) return SayNotAvailable();
        // A script runs by its title, so the rights of the stored script are checked as for
        // any other run; a failing script shows its error and leaves the panel as it was.
        try {
            auto cursor = db->GetCursor("SELECT Title FROM sqlscripts WHERE ScriptId=?", {TConstArg(ScriptId)});
            if (!cursor->Fetch()) {
                ShowMessage("Script " + std::to_string(ScriptId) + " not found");
                return;
            }
            const std::string title = cursor->GetText(0);
            cursor.reset();
            db->ExecuteScript(title);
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
        auto* db = dynamic_cast<TTarvikSQLite*>(&Connection);
        if (!db) return SayNotAvailable();
        ViewStoredPhotograph(*db, PhotoId, nullptr);
    }
    void OpenDocument(TSQLConnection&, int64_t) override { SayNotAvailable(); }
    TContentDelete AskDeletePhotograph(TSQLConnection&, int64_t) override {
        SayNotAvailable();
        return TContentDelete::cdCancel;
    }
    void DeletePhotograph(TSQLConnection&, int64_t) override { SayNotAvailable(); }
};

}  // namespace

void InstallInfoPanelServices() {
    static TProgramInfoServices services;
    SetInfoPanelServices(&services);
}

}  // namespace tarvik
