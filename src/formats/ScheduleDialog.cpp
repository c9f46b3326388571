/*
 * Moves a scheduled event into the state a dialog shows and back again. Load sorts the event's
 * interval into one of four kinds and fills the fields that kind uses; the setters change one
 * field and switch to the kind it belongs to. In Store the kind alone decides which schedule
 * fields are read, so fields of the other kinds may hold old input.
 */
#include "formats/ScheduleDialog.h"

#include "platform/rtl/SysUtils.h"

#include <cstdint>

namespace tarvik {

const std::vector<std::string>& TScheduleDialogModel::UnitNames() {
    static const std::vector<std::string> names{"hours", "minutes", "seconds"};
    return names;
}

void TScheduleDialogModel::Load(const TScheduledEvent& Event, int32_t NowSeconds) {
    // With no days and a zero interval there is nothing to run by, so the event shows as
    // unscheduled even when it is not disabled.
    Scheduled = !Event.Disabled() && !(Event.DaysOfWeek() == 0 && Event.Interval() == 0);
    const int32_t interval = Event.Interval();
    Days = 0;
    // The open and close markers are compared before the sign and unit tests, which would
    // otherwise take them for a time of day or a length.
    if (interval == KEventOpen) {
        Kind = TScheduleKind::skOpen;
    } else if (interval == KEventClose) {
        Kind = TScheduleKind::skClose;
    } else if (interval <= 0) {
        Kind = TScheduleKind::skAt;
        // A daily event at midnight keeps its time: only an event that has no days yet starts
        // at the current time.
        TimeOfDay = Event.TimeOfDay() == 0 && Event.DaysOfWeek() == 0 ? NowSeconds : Event.TimeOfDay();
        Days = Event.DaysOfWeek();
    } else {
        Kind = TScheduleKind::skEvery;
        // The largest unit that divides evenly is shown: 7200 gives 2 hours, 5400 gives 90 minutes
        // and 45 stays 45 seconds.
        if (interval % 3600 == 0) {
            Number = IntToStr(interval / 3600);
            Unit = TScheduleUnit::suHours;
        } else if (interval % 60 != 0) {
            Number = IntToStr(interval);
            Unit = TScheduleUnit::suSeconds;
        } else {
            Number = IntToStr(interval / 60);
            Unit = TScheduleUnit::suMinutes;
        }
    }
    EventName = Event.EventName();
}

void TScheduleDialogModel::SetNumber(const std::string& Value) {
    Number = Value;
    Kind = TScheduleKind::skEvery;
}

void TScheduleDialogModel::SetUnit(TScheduleUnit Value) {
    Unit = Value;
    Kind = TScheduleKind::skEvery;
}

void TScheduleDialogModel::SetTime(int32_t Seconds) {
    TimeOfDay = Seconds;
    Kind = TScheduleKind::skAt;
}

void TScheduleDialogModel::ToggleDay(int Day) {
    if (Day < 0 || Day > 6) return;
    // XOR flips one bit: with Monday and Wednesday ticked (5), Day 2 leaves 1, Monday alone.
    Days = static_cast<TDaysOfWeek>(Days ^ (1u << Day));
    Kind = TScheduleKind::skAt;
}

void TScheduleDialogModel::Store(TScheduledEvent& Event) const {
    switch (Kind) {
        case TScheduleKind::skOpen:
            Event.SetDaysOfWeek(0);
            Event.SetInterval(KEventOpen);
            break;
        case TScheduleKind::skClose:
            Event.SetDaysOfWeek(0);
            Event.SetInterval(KEventClose);
            break;
        case TScheduleKind::skEvery: {
            Event.SetDaysOfWeek(0);
            const int64_t number = StrToIntDef(Trim(Number), 0);
            const int64_t factor = Unit == TScheduleUnit::suHours ? 3600 : Unit == TScheduleUnit::suMinutes ? 60 : 1;
            // A number too large for the interval is no number either.
            const int64_t seconds = number * factor;
            // Without a unit the event keeps the interval it had. 90 minutes are stored as 5400.
            if (Unit != TScheduleUnit::suNone)
                Event.SetInterval(seconds > INT32_MAX || seconds < INT32_MIN ? 0 : static_cast<int32_t>(seconds));
            break;
        }
        case TScheduleKind::skAt:
            Event.SetInterval(0);
            Event.SetDaysOfWeek(Days);
            Event.SetTimeOfDay(TimeOfDay);
            break;
    }
    Event.SetEventName(Trim(EventName));
    // Last: whether an event can be enabled depends on its schedule.
    Event.SetDisabled(!Scheduled);
}

}  // namespace tarvik
