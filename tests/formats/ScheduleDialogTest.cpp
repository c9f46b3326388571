// The "Scheduled event" dialog's state: how an event shows, what OK stores, and that nothing
// is stored without OK.
#include "formats/ScheduleDialog.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

// Drives TScheduleDialogModel without a window: Load copies a TScheduledEvent into the model,
// edits go through its setters or fields, and Store writes the result back. The event must be
// loaded before editing, and it stays untouched until Store runs. Interval, weekdays and time of
// day are checked together because the chosen kind decides which of them end up in the event.
TEST(ScheduleDialogTest, IntervalsShowInTheirLargestWholeUnit) {
    struct Case {
        int32_t interval;
        std::string number;
        TScheduleUnit unit;
    };
    // 5400 s is 90 minutes but one and a half hours, so it stays in minutes; 7200 s divides evenly
    // into 2 hours; 45 s is less than a minute.
    for (const Case& k : std::vector<Case>{{5400, "90", TScheduleUnit::suMinutes},
                                           {7200, "2", TScheduleUnit::suHours},
                                           {45, "45", TScheduleUnit::suSeconds}}) {
        TScheduledEvent event;
        event.SetInterval(k.interval);
        TScheduleDialogModel model;
        model.Load(event, 0);
        EXPECT_TRUE(model.Scheduled);
        EXPECT_EQ(model.Kind, TScheduleKind::skEvery);
        EXPECT_EQ(model.Number, k.number) << k.interval;
        EXPECT_EQ(model.Unit, k.unit) << k.interval;
        model.Store(event);
        EXPECT_EQ(event.Interval(), k.interval) << "shown and stored again unchanged";
    }
}

TEST(ScheduleDialogTest, ANewEventOpensDisabledAndStaysSo) {
    TScheduledEvent event;
    TScheduleDialogModel model;
    model.Load(event, 3600);
    EXPECT_FALSE(model.Scheduled);
    EXPECT_FALSE(model.ControlsEnabled());
    EXPECT_EQ(model.Kind, TScheduleKind::skAt);
    EXPECT_EQ(model.TimeOfDay, 3600) << "a new daily event starts at the current time";
    model.Store(event);
    EXPECT_TRUE(event.Disabled());
    EXPECT_EQ(event.Interval(), 0);
    EXPECT_EQ(event.DaysOfWeek(), 0);
}

TEST(ScheduleDialogTest, DailyAtATimeOnChosenDays) {
    TScheduledEvent event;
    TScheduleDialogModel model;
    model.Load(event, 0);
    model.Scheduled = true;
    // 14 * 3600 + 30 * 60 = 52200 seconds after midnight, the value expected back from the event.
    model.SetTime(14 * 3600 + 30 * 60);
    model.ToggleDay(0);
    model.ToggleDay(4);
    model.EventName = "  nightly  ";
    model.Store(event);
    EXPECT_FALSE(event.Disabled());
    EXPECT_EQ(event.Interval(), 0);
    EXPECT_EQ(event.TimeOfDay(), 52200);
    EXPECT_EQ(event.DaysOfWeek(), (1u << 0) | (1u << 4));
    EXPECT_EQ(event.EventName(), "nightly");

    // An enabled daily event at midnight shows midnight, not the current time.
    TScheduledEvent midnight;
    midnight.SetDaysOfWeek(KEveryDay);
    midnight.SetTimeOfDay(0);
    TScheduleDialogModel shown;
    shown.Load(midnight, 12345);
    EXPECT_TRUE(shown.Scheduled);
    EXPECT_EQ(shown.TimeOfDay, 0);
}

TEST(ScheduleDialogTest, EditingChoosesTheKindAndBadNumbersStoreZero) {
    TScheduledEvent event;
    // Opening and closing share the interval field with ordinary periods, as reserved values, so
    // Load has to tell them apart from a number of seconds.
    event.SetInterval(KEventOpen);
    TScheduleDialogModel model;
    model.Load(event, 0);
    EXPECT_EQ(model.Kind, TScheduleKind::skOpen);
    model.SetNumber("abc");
    EXPECT_EQ(model.Kind, TScheduleKind::skEvery);
    model.Store(event);
    EXPECT_EQ(event.Interval(), 0);
    model.SetUnit(TScheduleUnit::suNone);
    model.SetNumber("5");
    // 77 differs from the 0 stored before and from the 5 typed, so finding it afterwards proves
    // that Store left the interval alone.
    event.SetInterval(77);
    model.Store(event);
    EXPECT_EQ(event.Interval(), 77) << "without a unit the interval stays";
    model.ToggleDay(6);
    EXPECT_EQ(model.Kind, TScheduleKind::skAt);

    // Not storing (Cancel) leaves the event as it was.
    TScheduledEvent untouched;
    untouched.SetInterval(KEventClose);
    untouched.SetEventName("x");
    TScheduleDialogModel cancelled;
    cancelled.Load(untouched, 0);
    cancelled.SetNumber("3");
    cancelled.EventName = "y";
    EXPECT_EQ(untouched.Interval(), KEventClose);
    EXPECT_EQ(untouched.EventName(), "x");
}

}  // namespace
}  // namespace tarvik
