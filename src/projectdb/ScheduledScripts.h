// A stored script that runs by itself on a schedule, as the project database loads it when it
// opens: its id, its title path, its statements and the stored schedule properties. The
// schedule is kept in the script's row as a JSON object; reading it goes through one narrow
// routine so that the program's JSON reader can take the place of the small reader here.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

class TScheduledScript {
public:
    int32_t ScriptId = 0;
    std::string ScriptName;  // up to three titles joined by "->"
    std::string SQL;

    // The stored schedule properties.
    int32_t DaysOfWeek = 0;  // bit set, bit 0 = Sunday
    TDateTime TimeOfDay = 0;
    int32_t Interval = 0;
    std::string EventName;
};

// Sets the schedule properties from the members of the same name of a JSON object. Text that
// is not JSON sets nothing; a JSON value that is not an object, or a member of the wrong kind,
// raises EInvalidCast.
using TScheduleReader = std::function<void(TScheduledScript& script, const std::string& json)>;
void SetScheduleReader(TScheduleReader reader);
void ReadSchedule(TScheduledScript& script, const std::string& json);

}  // namespace tarvik
