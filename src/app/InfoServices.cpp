#include "app/InfoServices.h"

#include "data/SQLConnection.h"
#include "dbmanager/ScriptRunner.h"
#include "dbmanager/forms/SQLResultForm.h"
#include "documents/forms/PhotoViewers.h"
#include "info/InfoPanel.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/TarvikSQLite.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>

namespace tarvik {

namespace {

void SayNotAvailable() { UIServices().MessageDlg("This command is not available.", mtInformation, mbOK); }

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
    NoteInstalled(__func__);
    static TProgramInfoServices services;
    SetInfoPanelServices(&services);
}

}  // namespace tarvik
