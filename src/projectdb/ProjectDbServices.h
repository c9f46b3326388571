// What the project database needs of the windows, devices and clock around it, as narrow
// interfaces: the database runs (and is tested) without any window, and the program installs
// its real login window, waiting window and GPS reader when it starts.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TTarvikSQLite;
class TLookupValues;
class TObject;
class TScheduledScript;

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

// A test seam: how the busy handler waits between retries; the program keeps the real sleep,
// which an empty handler restores.
using TDbSleepHandler = std::function<void(int milliseconds)>;
void SetDbSleepHandler(TDbSleepHandler handler);
void DbSleep(int milliseconds);
// The real wait, which the program's start-up installs (InstallDbSleep).
void SleepMilliseconds(int milliseconds);
void InstallDbSleep();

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

// The prompt of the SQL function PromptUser ("User input required"). Type is the prompt type
// (0 continue, 1 text, 2 date, 3 lookup, 4 lookup with adding, 5 list from a statement, 6 several
// from a lookup list, 7 several from a statement); Choices holds the entries of the lists, each
// with its stored code when the list has codes. Value comes in as the starting value and goes
// out as the answer. The handler answers true when the user confirmed with OK.
struct TPromptUserRequest {
    std::string Message;
    int Type = 1;
    TLookupValues* Choices = nullptr;
    std::string Value;
};
using TPromptUserHandler = std::function<bool(TPromptUserRequest& request)>;
void SetPromptUserHandler(TPromptUserHandler handler);
const TPromptUserHandler& PromptUserHandler();

// The input form of the SQL function PromptUser2 ("User input form"), described by Form (JSON).
// On OK the handler stores the form's variables on Connection, sets Response and answers true.
// Otherwise it answers false, with Error set when the form failed and Aborted when the user
// chose Abort.
struct TPromptFormRequest {
    std::string Form;
    TTarvikSQLite* Connection = nullptr;
    std::string Response;
    std::string Error;
    bool Aborted = false;
};
using TPromptFormHandler = std::function<bool(TPromptFormRequest& request)>;
void SetPromptFormHandler(TPromptFormHandler handler);
const TPromptFormHandler& PromptFormHandler();

// Fires the scheduled events of a name in every open project whose project database has the
// connection's connection string, and those of the connection itself (its scheduled scripts);
// true when any ran. The project model installs it.
using TRunEventsHandler = std::function<bool(TTarvikSQLite& connection, const std::string& eventName)>;
void SetRunEventsHandler(TRunEventsHandler handler);
const TRunEventsHandler& RunEventsHandler();

// Makes the timer side of a scheduled script: the scheduled event, owned by the script, that
// holds the schedule and calls the script's Run when it is due. The project model installs it;
// without it a script keeps its schedule to itself and only runs when asked.
using TScheduledScriptEventFactory = std::function<std::unique_ptr<TObject>(TScheduledScript& script)>;
void SetScheduledScriptEventFactory(TScheduledScriptEventFactory factory);
const TScheduledScriptEventFactory& ScheduledScriptEventFactory();

// What copying features between projects needs of the coordinate systems: converting a
// geometry record (vertices, tag point and metrics) from one project's system to the other's,
// and the world file of a raster image (empty when it has none). The map engine installs both.
class TWKBFeature;
struct TFeatureCopyServices {
    std::function<void(TWKBFeature& feature, TObject* fromProj, TObject* toProj)> Reproject;
    std::function<std::string(const std::string& imageFile)> WorldFileName;
};
void SetFeatureCopyServices(TFeatureCopyServices services);
const TFeatureCopyServices& FeatureCopyServices();

}  // namespace tarvik
