/*
 * Holds the state behind the login window and the waiting window, with no widgets involved. The
 * login's FormShow loads Users and LastUser, and Login compares the accepted name with that
 * LastUser to decide whether the registry needs a write. SetElapsedTime drives the waiting window
 * by showing it and rearming the idle timer; the timer tick and Cancel both hide it.
 */
#include "projectdb/ProjectDbWindows.h"

#include "platform/os/Registry.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

void TTarvikLoginLogic::FormShow() {
    Connection.GetUsers(&Users);
    LastUser.clear();
    try {
        TRegistry registry;
        if (registry.OpenKeyReadOnly(LoginSettingsKey)) LastUser = registry.ReadString(LastUserValue);
    } catch (const Exception&) {
        // The remembered name is a convenience: a store that cannot be read leaves it empty.
    }
    ItemIndex = -1;
    for (int i = 0; i < Users.Count(); ++i)
        if (SameText(Users[i], LastUser)) {
            ItemIndex = i;
            break;
        }
    PasswordFocused = ItemIndex >= 0;
}

bool TTarvikLoginLogic::Login(const std::string& userName, const std::string& password) {
    Message.clear();
    if (Connection.UserLogin(userName, password) <= 0) {
        // Asked after the attempt, so the failure that reaches the limit already shows the wait.
        const int wait = Connection.LoginLockSeconds();
        Message = wait > 0 ? Format("Too many failed logins. Please wait %d seconds and try again.", wait)
                           : std::string("Incorrect password");
        return false;
    }
    if (userName != LastUser) {
        LastUser = userName;
        try {
            TRegistry registry;
            if (registry.OpenKey(LoginSettingsKey, true)) registry.WriteString(LastUserValue, userName);
        } catch (const Exception&) {
            // Not remembering the name does not stop the login.
        }
    }
    return true;
}

void TDbBusyLogic::FormShow() {
    UserCancelled = false;
    FElapsedTime = 0;
    Message = Format(
        "The database %s is being updated by another user.  You should wait for updates to be completed or "
        "cancel your own request to commit changes.",
        DbPath);
}

void TDbBusyLogic::SetElapsedTime(int value) {
    IdleTimerEnabled = false;
    FElapsedTime = value;
    // Cutting after the first dots drops the previous count, so "Waiting..." plus 4 becomes plus
    // 5, not 45.
    const size_t dots = Caption.find("...");
    Caption = (dots == std::string::npos ? Caption : Caption.substr(0, dots + 3)) + IntToStr(value);
    // FormShow clears UserCancelled and zeroes FElapsedTime, hence the second assignment; a
    // visible window keeps its cancel flag.
    if (!Visible) {
        Visible = true;
        FormShow();
        FElapsedTime = value;
    }
    IdleTimerEnabled = true;
}

void TDbBusyLogic::IdleTimerTimer() {
    IdleTimerEnabled = false;
    Visible = false;
}

void TDbBusyLogic::Cancel() {
    UserCancelled = true;
    Visible = false;
}

}  // namespace tarvik
