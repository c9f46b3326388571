/*
 * Builds a tree of stored scripts from sqlscripts, runs its ticked part depth first, and reads or
 * switches the schedule of a single script. RunScriptGroup wraps RunScriptNodes in a busy task and
 * owns the count that the recursion raises by reference. The tree carries ids and ticks while the
 * SQL is read just before each run, so a script changed by an earlier one runs in its new form.
 */
#include "dbmanager/RunScripts.h"

#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "dbmanager/ScriptRunner.h"
#include "project/ScheduledEvents.h"
#include "projectdb/ScheduledScripts.h"

#include <algorithm>
#include <utility>

namespace tarvik {

void CollectScriptNodes(TSQLConnection& Connection, int32_t ScriptId, TScriptNodes& Nodes) {
    Nodes.clear();
    {
        auto cursor =
            Connection.GetCursor("SELECT ScriptId, Title FROM sqlscripts WHERE ParentId=? ORDER BY Ordinal", {ScriptId});
        while (cursor->Fetch()) {
            TScriptNode node;
            node.Id = cursor->GetInteger(0);
            node.Name = cursor->GetText(1);
            Nodes.push_back(std::move(node));
        }
    }
    // The cursor is closed by now, so the recursion holds one open at a time however deep the tree
    // is.
    for (TScriptNode& node : Nodes) CollectScriptNodes(Connection, node.Id, node.ChildNodes);
}

void RunScriptNodes(TSQLConnection& Connection, TScriptRunner& Runner, const TScriptNodes& Nodes, int& Count) {
    for (const TScriptNode& node : Nodes) {
        if (!node.Checked) continue;
        std::string title, sql, fileName;
        bool logged = false, found = false;
        int32_t action = 0;
        {
            auto cursor = Connection.GetCursor(
                "SELECT Title, " + Connection.QuoteIdent("SQL", true) +
                    ", Logged, Action, FileName FROM sqlscripts WHERE ScriptId=?",
                {node.Id});
            if (cursor->Fetch()) {
                found = true;
                title = cursor->GetText(0);
                sql = cursor->GetText(1);
                logged = !cursor->IsNull(2) && cursor->GetInteger(2) != 0;
                action = cursor->IsNull(3) ? 0 : cursor->GetInteger(3);
                fileName = cursor->GetText(4);
            }
        }
        // A script deleted since the tree was built is neither run nor counted, yet its child
        // nodes are still tried.
        if (found) {
            // A stored action below saExportResults is raised to it, a higher one is kept. The
            // return reports nothing to the caller, so the loop one level up goes on with its next
            // node.
            if (!Runner.RunScript(Connection, title, sql, logged, std::max(action, int32_t(saExportResults)), fileName))
                return;
            ++Count;
        }
        RunScriptNodes(Connection, Runner, node.ChildNodes, Count);
    }
}

int RunScriptGroup(TSQLConnection& Connection, TScriptRunner& Runner, const TScriptNodes& Nodes) {
    int count = 0;
    TBusyHandler& busy = BusyHandler();
    busy.Start("Running scripts...", mtInfo, true);
    try {
        RunScriptNodes(Connection, Runner, Nodes, count);
    } catch (...) {
        // count holds the runs finished before the exception: if the third script of a flat list
        // raises, the message says 2.
        busy.Done(Format("Executed %d scripts.", count), mtFixed, true);
        throw;
    }
    busy.Done(Format("Executed %d scripts.", count), mtFixed, true);
    return count;
}

void ToggleScriptLevel(TScriptNodes& Level, const TScriptNode& Clicked) {
    // Read before the loop, because Clicked may itself be a node of Level and would change under
    // it.
    const bool tick = !Clicked.Checked;
    for (TScriptNode& node : Level) node.Checked = tick;
}

namespace runscripts_detail {
// Null for a missing event or one of another class. Such a script reads as inactive with an empty
// text, and switching it just stores its schedule.
TScheduledEvent* ScheduleEventOf(const TScheduledScript& Script) {
    return dynamic_cast<TScheduledEvent*>(Script.Event.get());
}
}  // namespace runscripts_detail

void SetScheduledScriptEnabled(TScheduledScript& Script, bool Enabled) {
    if (TScheduledEvent* event = runscripts_detail::ScheduleEventOf(Script)) event->SetDisabled(!Enabled);
    Script.SaveSchedule();
}

bool ScheduledScriptActive(const TScheduledScript& Script) {
    const TScheduledEvent* event = runscripts_detail::ScheduleEventOf(Script);
    return event && event->IsActive();
}

std::string ScheduledScriptText(const TScheduledScript& Script) {
    const TScheduledEvent* event = runscripts_detail::ScheduleEventOf(Script);
    return event ? event->GetScheduleText() : std::string();
}

}  // namespace tarvik
