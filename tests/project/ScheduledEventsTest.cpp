#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "project/ScheduledEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarvik {
namespace {

class TCountingEvent : public TScheduledEvent {
public:
    using TScheduledEvent::TScheduledEvent;
    bool Run() override {
        ++Runs;
        if (Throw) throw std::runtime_error("run failed");
        return true;
    }
    std::string RunDescription() const override { return Description; }
    int Runs = 0;
    bool Throw = false;
    std::string Description;
};

// The clock starts on Monday 2026-03-02 at 07:29:58; every tick moves it one second.
class ScheduledEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPrev = SetClock(&FClock);
        FPrevTimeFormat = FormatSettings().ShortTimeFormat;
        FormatSettings().ShortTimeFormat = "h:nn";
        FClock.SetNow(EncodeDate(2026, 3, 2) + EncodeTime(7, 29, 58, 0));
        EventTimer().TimerTick();  // the first tick only takes the time
    }
    void TearDown() override {
        SetClock(FPrev);
        FormatSettings().ShortTimeFormat = FPrevTimeFormat;
    }
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            FClock.Advance(1000);
            EventTimer().TimerTick();
        }
    }
    TFakeClock FClock;
    TClock* FPrev = nullptr;
    std::string FPrevTimeFormat;
    TObject FOwner;
};

TEST_F(ScheduledEventsTest, IntervalRunsEveryNSeconds) {
    TCountingEvent e(&FOwner);
    e.SetInterval(10);
    EXPECT_EQ(TimerListCount(), 1);
    Tick();
    EXPECT_EQ(e.Runs, 1);  // never ran: due at once
    Tick(9);
    EXPECT_EQ(e.Runs, 1);
    Tick();
    EXPECT_EQ(e.Runs, 2);
    Tick(25);
    EXPECT_EQ(e.Runs, 4);
    e.SetDisabled(true);
    EXPECT_EQ(TimerListCount(), 0);
    Tick(30);
    EXPECT_EQ(e.Runs, 4);
}

TEST_F(ScheduledEventsTest, WeekdayAtTimeOfDay) {
    TCountingEvent e(&FOwner);
    e.SetTimeOfDay(7 * 3600 + 30 * 60);
    e.SetDaysOfWeek(1 << int(TDayOfWeek::dowMonday) | 1 << int(TDayOfWeek::dowFriday));
    EXPECT_EQ(e.GetScheduleText(), "7:30 every Monday, Friday");
    Tick();  // 07:29:59
    EXPECT_EQ(e.Runs, 0);
    Tick();  // 07:30:00 on Monday
    EXPECT_EQ(e.Runs, 1);
    Tick(5);
    EXPECT_EQ(e.Runs, 1);
    // Tuesday to Thursday at the same time: nothing; Friday: once more.
    for (int day = 1; day <= 4; ++day) {
        FClock.SetNow(EncodeDate(2026, 3, 2 + day) + EncodeTime(7, 29, 59, 0));
        EventTimer().TimerTick();
        Tick();
        EXPECT_EQ(e.Runs, day < 4 ? 1 : 2) << "day " << day;
    }
    e.SetDaysOfWeek(KEveryDay);
    EXPECT_EQ(e.GetScheduleText(), "7:30 every day");
    // A positive interval replaces the days and the time of day.
    e.SetInterval(60);
    EXPECT_EQ(e.DaysOfWeek(), 0);
    EXPECT_EQ(e.TimeOfDay(), 0);
}

// While a modal window is open, a long task runs or a connection holds a transaction, no tick
// runs anything; the first tick after it ended runs what fell due meanwhile, once: an interval
// event and a daily one whose time passed meanwhile.
TEST_F(ScheduledEventsTest, RunsDueWhileTheProgramWaitsRunOnceAtTheFirstTickAfterIt) {
    auto& pump = static_cast<THeadlessMessagePump&>(MessagePump());
    const std::string dbFile = ::testing::TempDir() + "scheduled-events-held.db";
    std::remove(dbFile.c_str());
    TSQLConnection* db = SQLConnections().GetConnection("sqlite://" + dbFile);
    ASSERT_NE(db, nullptr);
    struct THold {
        const char* What;
        std::function<void(bool)> Set;
    };
    const THold holds[] = {
        {"a modal window", [&](bool On) { pump.ModalOpen = On; }},
        {"a long task", [&](bool On) { BusyHandler().TaskDepth += On ? 1 : -1; }},
        {"a transaction", [&](bool On) { On ? db->Start() : db->Commit(); }},
    };
    for (const THold& hold : holds) {
        SCOPED_TRACE(hold.What);
        TCountingEvent every(&FOwner), daily(&FOwner);
        every.SetInterval(10);
        const double t = FClock.Now();
        daily.SetTimeOfDay(int32_t(std::lround((t - std::floor(t)) * 86400)) + 10);
        daily.SetDaysOfWeek(KEveryDay);
        hold.Set(true);
        Tick(20);  // past the daily time
        const int heldEvery = every.Runs, heldDaily = daily.Runs;
        hold.Set(false);
        EXPECT_EQ(heldEvery, 0);
        EXPECT_EQ(heldDaily, 0);
        Tick();
        EXPECT_EQ(every.Runs, 1);
        EXPECT_EQ(daily.Runs, 1) << "the time of day passed while the program waited";
        Tick(5);
        EXPECT_EQ(every.Runs, 1);
        EXPECT_EQ(daily.Runs, 1);
    }
    TSQLConnection::Release(db);
    std::remove(dbFile.c_str());
}

TEST_F(ScheduledEventsTest, MidnightNeverRunsByTheClock) {
    TCountingEvent e(&FOwner);
    e.SetDaysOfWeek(KEveryDay);
    FClock.SetNow(EncodeDate(2026, 3, 2) + EncodeTime(23, 59, 59, 0));
    EventTimer().TimerTick();
    Tick(3);
    EXPECT_EQ(e.Runs, 0);
}

TEST_F(ScheduledEventsTest, OpenCloseOnceAndNamed) {
    TCountingEvent open(&FOwner), close(&FOwner), named(&FOwner), other(nullptr);
    open.SetInterval(KEventOpen);
    close.SetInterval(KEventClose);
    named.SetEventName("Nightly");
    other.SetEventName("Nightly");  // no owner: not registered
    RunOwnerEvents(&FOwner, KEventOpen);
    RunOwnerEvents(&FOwner, KEventOpen);
    EXPECT_EQ(open.Runs, 1);
    EXPECT_EQ(close.Runs, 0);
    RunOwnerEvents(&FOwner, KEventClose);
    EXPECT_EQ(close.Runs, 1);
    EXPECT_TRUE(RunNamedEvents(&FOwner, "Nightly"));
    EXPECT_FALSE(RunNamedEvents(&FOwner, "nightly"));
    EXPECT_EQ(named.Runs, 1);
    EXPECT_EQ(other.Runs, 0);
    TStringList names;
    TCountingEvent again(&FOwner);
    again.SetEventName("Nightly");
    TCountingEvent b(&FOwner);
    b.SetEventName("Backup");
    GetEventNames(names);
    EXPECT_EQ(names.CommaText(), "Backup,Nightly");
}

TEST_F(ScheduledEventsTest, ScheduleTextsAndDisabling) {
    TCountingEvent e(&FOwner);
    struct Case {
        int interval;
        const char* text;
    };
    for (const Case& c : {Case{3600, "Every 1 hours"}, Case{5400, "Every 90 minutes"},
                          Case{90, "Every 90 seconds"}, Case{7200, "Every 2 hours"}}) {
        e.SetInterval(c.interval);
        EXPECT_EQ(e.GetScheduleText(), c.text);
    }
    TCountingEvent idle(&FOwner);
    idle.SetDisabled(false);
    EXPECT_TRUE(idle.Disabled());  // nothing to run by the clock
    EXPECT_FALSE(idle.IsActive());
    EXPECT_EQ(idle.GetScheduleText(), "");
}

// A run that fails is reported once each time, named as its event names its job, and goes no
// further: the other events of the tick run, the failed one keeps its schedule and runs again
// when it is due, and the timer goes on. An event fired when its project opens fails alike,
// without keeping the events after it from running.
TEST_F(ScheduledEventsTest, AFailingRunIsReportedAndTheOthersRun) {
    TCountingEvent bad(&FOwner), good(&FOwner);
    bad.Throw = true;
    bad.Description = "Counting job";
    bad.SetInterval(5);
    good.SetInterval(5);
    const size_t reported = BusyHandler().Errors.size();
    FClock.Advance(1000);
    EXPECT_NO_THROW(EventTimer().TimerTick());
    EXPECT_EQ(bad.Runs, 1);
    EXPECT_EQ(good.Runs, 1) << "the event after the failing one ran in the same tick";
    ASSERT_EQ(BusyHandler().Errors.size(), reported + 1);
    EXPECT_EQ(BusyHandler().Errors.back(), "Counting job: run failed");
    EXPECT_TRUE(EventTimer().Enabled());
    EXPECT_EQ(EventTimer().LastTime(), 7 * 3600 + 29 * 60 + 59);
    // Through the message pump's timer, as the program ticks: the failed event runs again when
    // it is due, and fails again, reported again.
    for (int i = 0; i < 5; ++i) {
        FClock.Advance(1000);
        static_cast<THeadlessMessagePump&>(MessagePump()).FireTimers();
    }
    EXPECT_EQ(bad.Runs, 2);
    EXPECT_EQ(good.Runs, 2);
    EXPECT_EQ(BusyHandler().Errors.size(), reported + 2);

    TCountingEvent failsOnOpen(&FOwner), runsOnOpen(&FOwner);
    failsOnOpen.Throw = true;
    failsOnOpen.SetInterval(KEventOpen);
    runsOnOpen.SetInterval(KEventOpen);
    EXPECT_NO_THROW(RunOwnerEvents(&FOwner, KEventOpen));
    EXPECT_EQ(failsOnOpen.Runs, 1);
    EXPECT_EQ(runsOnOpen.Runs, 1);
    ASSERT_EQ(BusyHandler().Errors.size(), reported + 3);
    EXPECT_EQ(BusyHandler().Errors.back(), "run failed");
}

}  // namespace
}  // namespace tarvik
