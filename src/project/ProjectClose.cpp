#include "project/Project.h"

#include "platform/os/UIServices.h"

namespace tarvik {

bool TProject::CanClose() {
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
