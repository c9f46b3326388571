// Running a group of stored scripts one after the other, and switching scheduled scripts on
// and off, without the windows that show them.
//
// What must stay true: a script that fails stops the rest of its own level (its later siblings
// often build on it) and its own sub-scripts, while the enclosing levels go on; an unticked
// script is skipped with everything below it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TSQLConnection;
class TScheduledScript;
class TScriptRunner;

struct TScriptNode;
using TScriptNodes = std::vector<TScriptNode>;
struct TScriptNode {
    int32_t Id = 0;
    std::string Name;
    bool Checked = true;
    TScriptNodes ChildNodes;
};

// The whole sub-tree below ScriptId (0: every script), in ordinal order, all ticked.
void CollectScriptNodes(TSQLConnection& Connection, int32_t ScriptId, TScriptNodes& Nodes);
// Runs the ticked nodes of a level and below, each with at least "Export results" so that no
// result window opens; Count grows by the successful runs.
void RunScriptNodes(TSQLConnection& Connection, TScriptRunner& Runner, const TScriptNodes& Nodes, int& Count);
// The whole group run under one busy task "Running scripts..."; closed with "Executed %d
// scripts." also when a script raises. The number of successful runs.
int RunScriptGroup(TSQLConnection& Connection, TScriptRunner& Runner, const TScriptNodes& Nodes);
// The right click on a check box: all nodes of Level unticked when Clicked is ticked, else all
// ticked; their own children keep their state.
void ToggleScriptLevel(TScriptNodes& Level, const TScriptNode& Clicked);

// A row of the scheduled-scripts list switched on or off: the event's Disabled state follows
// and the schedule text is stored again (unchanged: the switch is not part of it).
void SetScheduledScriptEnabled(TScheduledScript& Script, bool Enabled);
bool ScheduledScriptActive(const TScheduledScript& Script);
std::string ScheduledScriptText(const TScheduledScript& Script);

}  // namespace tarvik
