// What the project database needs of the windows, devices and clock around it, as narrow
// interfaces: the database runs (and is tested) without any window, and the program installs
// its real login window, waiting window and GPS reader when it starts.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TTarvikSQLite;

// The login window of a database that has active users: logs a user in on the connection
// and answers true, or answers false when the user cancels. Without a handler nobody can log
// in, so such a database stays unopened.
using TProjectLoginHandler = std::function<bool(TTarvikSQLite& connection)>;
void SetProjectLoginHandler(TProjectLoginHandler handler);
const TProjectLoginHandler& ProjectLoginHandler();

// The one waiting window of the program, shown while another program holds the write lock.
class IDbBusyWindow {
public:
    virtual ~IDbBusyWindow() = default;
    virtual void SetDbPath(const std::string& path) = 0;
    // The number of waits so far; shows the window.
    virtual void SetElapsedTime(int value) = 0;
    virtual bool UserCancelled() const = 0;
};
using TDbBusyWindowFactory = std::function<std::unique_ptr<IDbBusyWindow>()>;
// Replaces the factory and drops a window made by the previous one.
void SetDbBusyWindowFactory(TDbBusyWindowFactory factory);
// The waiting window, made on first need with its database path; nil without a factory.
IDbBusyWindow* DbBusyWindow(const std::string& dbPath);

// How the busy handler waits between retries (a real sleep unless replaced).
using TDbSleepHandler = std::function<void(int milliseconds)>;
void SetDbSleepHandler(TDbSleepHandler handler);
void DbSleep(int milliseconds);

// The local time that log rows are stamped with (the system clock unless replaced).
using TDbClock = std::function<TDateTime()>;
void SetDbClock(TDbClock clock);
TDateTime DbNow();

// The current position of the GPS receiver, written by the GPS input.
struct TGPSFix {
    bool HasPosition = false;
    TDateTime UTCTime = 0;
    double Latitude = 0, Longitude = 0;
    double AltitudeMSL = 0, AltitudeWGS84 = 0;
    int32_t Satellites = 0;
    double HDOP = 0, VDOP = 0, PDOP = 0;
    double Speed = 0, Bearing = 0;
};
TGPSFix& CurrentGPSFix();

}  // namespace tarvik
