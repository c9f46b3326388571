// The work the main window does whenever the message queue runs empty: every pooled SQL
// connection gets its idle call (deferred commits), and every project database brings its
// spatial index up to date when a synchronisation is pending or its interval has passed.
//
// What must stay true:
// - nothing runs while a modal dialog is open (it may be using a connection) or no map is shown;
// - a database whose rows changed outside the maps (NeedsRedraw, or an index synchronisation
//   that found changes) is followed by every map of its project once, not at every pass;
// - a connection found inside a transaction is reported once; idle work then stays off;
// - an error stops idle work for good after it was reported once; a lost connection is
//   reconnected instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLConnection;
class TSQLConnections;
class TTarvikSQLite;

// One connection as the idle pass sees it.
class IIdleConnection {
public:
    virtual ~IIdleConnection() = default;
    virtual std::string ConnectionString() const = 0;
    virtual bool InTransaction() const = 0;
    virtual void AppIdle() = 0;
    // Only project databases keep a spatial index in step.
    virtual bool IsProjectDatabase() const = 0;
    virtual bool NeedsRSync() const = 0;
    virtual int32_t SyncFrequency() const = 0;  // seconds; 0: only when pending
    // True when the map must be drawn again.
    virtual bool SyncRTree() = 0;
    virtual bool Disconnected() const = 0;
    virtual void Reconnect() = 0;
    // Returns the flag and clears it.
    virtual bool TakeNeedsRedraw() = 0;
    // The project database the connection is; null for any other.
    virtual TTarvikSQLite* ProjectDatabase() const = 0;
};

// What the pass needs of the main window.
class IIdleHost {
public:
    virtual ~IIdleHost() = default;
    virtual bool ModalActive() const = 0;
    virtual bool HasActiveMap() const = 0;
    // Every open map of Database's project (null: of every project), in every map window, takes
    // out of its selections and tags the features that went and draws again: rows changed
    // outside the maps (an import into a class, a scheduled run, a script) were committed.
    virtual void MapsFollowDatabase(TTarvikSQLite* Database) = 0;
    virtual void ShowIdleMessage(const std::string& Text) = 0;
    // Takes the idle handler off the application for the rest of the run.
    virtual void RemoveIdleHandler() = 0;
};

class TIdleWork {
public:
    // Tick count of the last pass that synchronised; 0 until the first pass.
    uint32_t LastIdle = 0;
    // Set once idle work raised; nothing runs after that.
    bool IdleError = false;

    // One pass at tick Now over the connections in pool order. An exception sets IdleError
    // and goes on to the caller, who reports it.
    void Pass(uint32_t Now, const std::vector<IIdleConnection*>& Connections, IIdleHost& Host);
};

// The pool's connections as the pass sees them (project databases recognised by class).
std::vector<std::unique_ptr<IIdleConnection>> IdleConnections(TSQLConnections& Pool);

}  // namespace tarvik
