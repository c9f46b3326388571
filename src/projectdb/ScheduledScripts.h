// A stored script that runs by itself on a schedule, as the project database loads it when it
// opens: its id, its title path, its statements and the stored schedule properties. The
// schedule is kept in the script's row as a JSON object. The timer side (the scheduled event
// that holds the live schedule and calls Run when due) belongs to the project model above this
// library and is made through the factory it installs (ProjectDbServices.h); without it the
// script reads its schedule with the small reader here and runs only when asked.
//
// What must stay true: a run never starts inside the connection's own transaction (it would
// interleave with the user's edits on the one thread); a failing statement of the script is
// reported and what ran before it is kept; any other failure rolls the run back.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarvik {

class TObject;
class TTarvikSQLite;

class TScheduledScript {
public:
    explicit TScheduledScript(TTarvikSQLite* owner = nullptr);
    virtual ~TScheduledScript();

    TTarvikSQLite* Owner;
    int32_t ScriptId = 0;
    std::string ScriptName;  // up to three titles joined by "->"
    std::string SQL;

    // The schedule properties as read without a scheduled event.
    int32_t DaysOfWeek = 0;  // bit set, bit 0 = Monday up to bit 6 = Sunday
    TDateTime TimeOfDay = 0;  // seconds after midnight
    int32_t Interval = 0;
    std::string EventName;

    // The scheduled event of the script (nil when the project model installed no factory);
    // its published properties are the live schedule.
    std::unique_ptr<TObject> Event;

    // Runs the statements in a transaction of their own; false when the connection is inside
    // a transaction (the scheduler tries again later). True also when the logged-in user may
    // not run scripts: nothing runs then, and the busy handler logs why.
    virtual bool Run();
    // Writes the schedule into the script's row.
    void SaveSchedule();
    // The schedule as the JSON object stored in the row.
    std::string ScheduleJSON() const;
};

// The stored schedule text: one JSON object on one line, the members in the order DaysOfWeek
// (day names "[dowMonday,dowFriday]"), TimeOfDay, Interval, EventName, each left out when 0 or
// empty. Only a double quote is escaped (as backslash-quote): the text is read back by the same
// reader, and older rows were written this way.
std::string ScheduleText(int32_t DaysOfWeek, int32_t TimeOfDay, int32_t Interval, const std::string& EventName);
// The day names of a bit set (bit 0 Monday) as "[dowMonday,dowFriday]"; "[]" for none.
std::string DaysOfWeekText(int32_t DaysOfWeek);
// The bit set of "[dowMonday,dowFriday]" (brackets and blanks optional); false when a name is
// not a day.
bool ParseDaysOfWeek(const std::string& Text, int32_t& DaysOfWeek);

// Sets the schedule properties from the members of the same name of a JSON object. DaysOfWeek
// is a number (bit 0 Monday) or the day-name text; setting days clears the interval and a
// positive interval clears the days and the time of day. Text that is not JSON sets nothing;
// a JSON value that is not an object, or a member of the wrong kind, raises EInvalidCast.
using TScheduleReader = std::function<void(TScheduledScript& script, const std::string& json)>;
void SetScheduleReader(TScheduleReader reader);
void ReadSchedule(TScheduledScript& script, const std::string& json);

}  // namespace tarvik
