// Stored scripts of the project database as scheduled events: run from the event timer on a
// fake clock, kept back while the user's transaction is open, fired by name through the SQL
// function RunEvent, and their schedule written by the event's properties and read back.
#include "platform/os/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "project/ScheduledScriptEvents.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikSQLite.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

class ScheduledScriptEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPrev = SetClock(&FClock);
        FClock.SetNow(EncodeDate(2026, 3, 2) + EncodeTime(7, 29, 58, 0));  // a Monday
        EventTimer().TimerTick();
        InstallScheduledScriptEvents();
        File = Scratch.Path("events.db");
        auto db = Open();
        db->Execute("CREATE TABLE t (v)");
        db->Execute("INSERT INTO sqlscripts (ScriptId, ParentId, Title, SQL, Schedule) VALUES "
                    "(1, 0, 'Minutely', 'INSERT INTO t VALUES (1)', '{\"Interval\": 60, \"EventName\": \"stamp\"}')");
    }
    void TearDown() override {
        SetClock(FPrev);
        SetScheduledScriptEventFactory(nullptr);
        SetRunEventsHandler(nullptr);
    }
    std::unique_ptr<TTarvikSQLite> Open() {
        auto db = std::make_unique<TTarvikSQLite>(nullptr);
        db->ConnectionString = File;
        db->Connect();
        return db;
    }
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            FClock.Advance(1000);
            EventTimer().TimerTick();
        }
    }
    int Rows(TTarvikSQLite& db) {
        int32_t n = 0;
        db.SelectInt("SELECT count(*) FROM t", n);
        return n;
    }
    TFakeClock FClock;
    TClock* FPrev = nullptr;
    TScratchFolder Scratch{"tarvik-scheduled-scripts", TScratchFolder::spMemory};
    std::string File;
};

TEST_F(ScheduledScriptEventsTest, TheTimerRunsTheScriptAndWaitsForAnOpenTransaction) {
    auto db = Open();
    const int before = TimerListCount();
    ASSERT_EQ(db->ScheduledScripts.size(), 1u);
    auto* event = dynamic_cast<TScheduledScriptEvent*>(db->ScheduledScripts.at(1)->Event.get());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->Interval(), 60);
    EXPECT_EQ(event->Owner(), db.get());
    Tick();
    EXPECT_EQ(Rows(*db), 1);
    Tick(59);
    EXPECT_EQ(Rows(*db), 1);
    // Due while the user edits: not run now, but at a later tick.
    db->Start();
    Tick(2);
    db->Rollback();
    EXPECT_EQ(Rows(*db), 1);
    Tick(61);
    EXPECT_EQ(Rows(*db), 2);
    // Fired by its name from SQL.
    std::string result;
    db->SelectText("SELECT RunEvent('stamp')", result);
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(Rows(*db), 3);
    // Closing the database takes its events off the timer.
    db.reset();
    EXPECT_EQ(TimerListCount(), before - 1);
}

TEST_F(ScheduledScriptEventsTest, TheEventsScheduleIsSavedAndReadBack) {
    constexpr TDaysOfWeek days = 1 << int(TDayOfWeek::dowMonday) | 1 << int(TDayOfWeek::dowFriday);
    {
        auto db = Open();
        TScheduledScript& script = *db->ScheduledScripts.at(1);
        auto& event = dynamic_cast<TScheduledEvent&>(*script.Event);
        event.SetDaysOfWeek(days);
        event.SetTimeOfDay(7 * 3600 + 30 * 60);
        event.SetEventName("weekly");
        script.SaveSchedule();
    }
    auto db = Open();
    const auto& event = dynamic_cast<TScheduledEvent&>(*db->ScheduledScripts.at(1)->Event);
    EXPECT_EQ(event.DaysOfWeek(), days);
    EXPECT_EQ(event.TimeOfDay(), 7 * 3600 + 30 * 60);
    EXPECT_EQ(event.Interval(), 0);
    EXPECT_EQ(event.EventName(), "weekly");
    // Monday 07:30 has just passed on the next tick.
    Tick(2);
    EXPECT_EQ(Rows(*db), 1);
}

}  // namespace
}  // namespace tarvik
