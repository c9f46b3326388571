#include "project/Project.h"

#include "platform/os/UIServices.h"
#include "project/MapDatabases.h"
#include "projectdb/PromptUser2Logic.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

bool TProject::CanClose() {
    // An input form of the project database is up: the statement that opened it still runs on
    // the connection, which closing would pull away under it.
    if (TMapDatabase* db = ProjectDB(); db && db->SQLConnection())
        if (PromptFormOpen(dynamic_cast<TTarvikSQLite*>(db->SQLConnection()))) return false;
    if (!FModified || FCloseAgreed) return true;
    const TModalResult answer =
        MessageDlg("Save changes to project \"" + FLocation + "\" ?", mtConfirmation, mbYesNoCancel);
    if (answer == mrYes) {
        if (!CapabilitySupported(TCapability::capSave)) UserLogonDlg();
        if (!CapabilitySupported(TCapability::capSave)) {
            ShowMessage("The security feature of this map indicates that the current user may not save "
                        "changes to this project.");
            return false;
        }
        FCloseAgreed = Save();
    } else {
        FCloseAgreed = answer == mrNo;
    }
    return FCloseAgreed;
}

}  // namespace tarvik
