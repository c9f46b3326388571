// The scheduled event of a stored script of the project database: it holds the script's
// schedule as its published properties and runs the script when the event timer or a named
// event says so. The project database makes one per scheduled script through the factory
// installed here, so that the scripts of every opened database join the one event timer.
#pragma once

#include "project/ScheduledEvents.h"

namespace tarvik {

class TScheduledScript;

class TScheduledScriptEvent : public TScheduledEvent {
    TARVIK_CLASS(TScheduledScriptEvent)
public:
    // Owned by the script; registered under the script's connection.
    explicit TScheduledScriptEvent(TScheduledScript* Script = nullptr);
    TScheduledScript* Script() const { return FScript; }
    bool Run() override;

private:
    TScheduledScript* FScript;
};

// Installs the factory and the handler of the SQL function RunEvent in the project database
// (done once when the project model starts).
void InstallScheduledScriptEvents();

}  // namespace tarvik
