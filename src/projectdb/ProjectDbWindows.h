// What the login window and the waiting window of the project database do, without the
// windows: the Qt forms show these states and forward their clicks, and tests drive them
// headless.
#pragma once

#include "platform/rtl/Classes.h"

#include <string>

namespace tarvik {

class TTarvikSQLite;

// The settings key and value under which the last user name is remembered.
constexpr const char* LoginSettingsKey = "Software\\Tarvik GIS\\4";
constexpr const char* LastUserValue = "LastUser";

class TTarvikLoginLogic {
public:
    explicit TTarvikLoginLogic(TTarvikSQLite& connection) : Connection(connection) {}

    TTarvikSQLite& Connection;
    std::string LastUser;
    TStringList Users;
    int ItemIndex = -1;             // the user picked in the list; -1 none
    bool PasswordFocused = false;   // the password box has the focus
    std::string Message;            // what the window shows after a refused login

    // Fills the user list and picks the user remembered from last time (ignoring case).
    void FormShow();
    // Logs the chosen user in; true when the window closes with OK. The name is remembered
    // when it differs from the last one.
    bool Login(const std::string& userName, const std::string& password);
};

class TDbBusyLogic {
public:
    std::string DbPath;
    int FElapsedTime = 0;  // the property ElapsedTime
    bool UserCancelled = false;
    bool Visible = false;
    bool IdleTimerEnabled = false;
    std::string Caption = "Waiting for database...";
    std::string Message;

    void FormShow();
    // The seconds waited so far: the caption counts them, the window shows, and the idle timer
    // starts again (it hides the window a second after the last update).
    void SetElapsedTime(int value);
    int ElapsedTime() const { return FElapsedTime; }
    void IdleTimerTimer();
    void Cancel();
};

}  // namespace tarvik
