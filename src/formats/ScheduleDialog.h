// The state of the "Scheduled event" dialog, apart from its window: what the controls show
// for an event and what OK writes back into it.
#pragma once

#include "project/ScheduledEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

enum class TScheduleKind : uint8_t { skOpen, skClose, skEvery, skAt };

// The units of the "every" list, in the list's order.
enum class TScheduleUnit : int8_t { suNone = -1, suHours = 0, suMinutes = 1, suSeconds = 2 };

class TScheduleDialogModel {
public:
    // "Schedule action for:".
    bool Scheduled = false;
    TScheduleKind Kind = TScheduleKind::skEvery;
    // The number edit of "every" and its unit.
    std::string Number = "24";
    TScheduleUnit Unit = TScheduleUnit::suHours;
    // The picker's time of day in seconds after midnight, and the ticked days (bit 0 Monday).
    int32_t TimeOfDay = 0;
    TDaysOfWeek Days = 0;
    std::string EventName;

    static const std::vector<std::string>& UnitNames();

    // Shows Event; NowSeconds is the time a daily event without a time of day starts with.
    void Load(const TScheduledEvent& Event, int32_t NowSeconds);
    // The schedule controls follow "Schedule action for:".
    bool ControlsEnabled() const { return Scheduled; }
    // Editing the number or the unit chooses "every"; the time or a day chooses "at".
    void SetNumber(const std::string& Value);
    void SetUnit(TScheduleUnit Value);
    void SetTime(int32_t Seconds);
    void ToggleDay(int Day);
    // OK: writes the state into Event.
    void Store(TScheduledEvent& Event) const;
};

}  // namespace tarvik
