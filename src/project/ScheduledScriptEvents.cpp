/*
 * Ties stored scripts of the project database to the event scheduler through two installed
 * callbacks: a factory that wraps a script in an event whose Run forwards to it, and a handler
 * that runs a named event for one connection.
 */
#include "project/ScheduledScriptEvents.h"

#include "platform/rtl/InstalledHooks.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/ScheduledScripts.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

TARVIK_REGISTER_CLASS(TScheduledScriptEvent, TScheduledEvent) {}

TScheduledScriptEvent::TScheduledScriptEvent(TScheduledScript* Script)
    : TScheduledEvent(Script ? static_cast<TObject*>(Script->Owner) : nullptr), FScript(Script) {}

bool TScheduledScriptEvent::Run() { return FScript ? FScript->Run() : true; }

void InstallScheduledScriptEvents() {
    NoteInstalled(__func__);
    SetScheduledScriptEventFactory([](TScheduledScript& script) -> std::unique_ptr<TObject> {
        return std::make_unique<TScheduledScriptEvent>(&script);
    });
    SetRunEventsHandler([](TTarvikSQLite& connection, const std::string& eventName) {
        // The events of the projects that use this database, and the database's own scripts.
        bool any = RunDatabaseEvents(connection.ConnectionString, eventName);
        // Called even when RunDatabaseEvents has already returned true: joining the two with ||
        // would skip the connection's own events.
        if (RunNamedEvents(&connection, eventName)) any = true;
        return any;
    });
}

}  // namespace tarvik
