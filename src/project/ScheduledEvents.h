// Jobs that run by themselves: every scheduled event is kept in one registry for the whole
// program, and those with a schedule sit on the timer list that a one-second timer checks on
// the GUI thread. An event runs every Interval seconds, once a day at TimeOfDay on the chosen
// weekdays, once after its project opened (Interval -1) or when it closes (-2), or when
// something fires its name. Descendants override Run only.
//
// What must stay true: a tick is never re-entered (the timer is off while it runs); a tick
// walks only the events that were on the list when it began, and an event removed during the
// tick is not called any more.
#pragma once

#include "core/MapConst.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

TARVIK_ENUM(TDayOfWeek, dowMonday, dowTuesday, dowWednesday, dowThursday, dowFriday,
            dowSaturday, dowSunday)
// Bit 0 Monday up to bit 6 Sunday.
using TDaysOfWeek = uint8_t;
constexpr TDaysOfWeek KEveryDay = 127;

// Event codes held in Interval.
constexpr int32_t KEventOpen = -1;
constexpr int32_t KEventClose = -2;

class IEventTimer;

class TScheduledEvent : public TObject {
    TARVIK_CLASS(TScheduledEvent)
public:
    // Registered when Owner is given (the timer list is joined only through a schedule).
    explicit TScheduledEvent(TObject* Owner = nullptr);
    ~TScheduledEvent() override;

    TObject* Owner() const { return FOwner; }
    TDaysOfWeek DaysOfWeek() const { return FDaysOfWeek; }
    void SetDaysOfWeek(TDaysOfWeek Value);
    int32_t TimeOfDay() const { return FTimeOfDay; }
    void SetTimeOfDay(int32_t Value) { FTimeOfDay = Value; }
    int32_t Interval() const { return FInterval; }
    void SetInterval(int32_t Value);
    const std::string& EventName() const { return FEventName; }
    void SetEventName(const std::string& Value) { FEventName = Value; }
    bool Disabled() const { return FDisabled; }
    void SetDisabled(bool Value);
    TDateTime LastRun() const { return FLastRun; }
    void SetLastRun(TDateTime Value) { FLastRun = Value; }

    // "Every 2 hours", "7:30 every Monday, Friday", "7:30 every day" or "".
    std::string GetScheduleText() const;
    virtual bool IsActive() const;
    // The job; true when it ran to the end.
    virtual bool Run() { return true; }
    // The job as the report of its failure names it ("Scheduled import of Roads from
    // roads.shp"); empty when the failure's own words say enough.
    virtual std::string RunDescription() const { return {}; }

    // A timer tick between the previous and this tick's time of day (seconds after midnight).
    virtual bool CheckRun(int32_t LastTick, int32_t Now);
    // An event code (open, close): runs once per lifetime of the event.
    virtual bool CheckRun(int32_t Event);
    // A named event.
    virtual bool CheckRun(const std::string& EventName);

    // Whether the event belongs to Owner: its own owner, an object of Owner when Owner is a
    // project, or an object below Owner.
    bool BelongsTo(TObject* Owner) const;

protected:
    // The owner's project object, when it is one, is told about schedule changes.
    void OwnerChanged();

private:
    void JoinTimerList();
    void LeaveTimerList();

    TObject* FOwner = nullptr;
    TDaysOfWeek FDaysOfWeek = 0;
    int32_t FTimeOfDay = 0;
    int32_t FInterval = 0;
    std::string FEventName;
    bool FDisabled = false;
    TDateTime FLastRun = 0;
};

// Fires an event code for every registered event of Owner. A run that fails is reported
// (ReportFailure) and the others run: one failing event of a project that opens does not keep
// the events of its later classes from running.
void RunOwnerEvents(TObject* Owner, int32_t Event);
// Fires a name for every registered event of Owner; true when any ran.
bool RunNamedEvents(TObject* Owner, const std::string& EventName);
// Fires a name in every open project whose project database is connected with exactly that
// connection string; true when any ran.
bool RunDatabaseEvents(const std::string& ConnectionString, const std::string& EventName);
// The names of all registered events that have one, sorted, each once.
void GetEventNames(TStrings& List);

// The one-second timer of the scheduled events.
class TEventTimer {
public:
    TEventTimer();
    ~TEventTimer();
    // One tick: the time of day is taken from the clock (Clock().Now()). A run that fails is
    // reported once (ReportFailure: no message box of its own) and the tick goes on with the
    // other events; the failed event keeps its schedule. While a modal window is open
    // (MessagePump().ModalWindowOpen) the tick runs nothing and keeps its last time, so the
    // runs due meanwhile start at the first tick after the window closed.
    void TimerTick();
    int32_t LastTime() const { return FLastTime; }
    bool Enabled() const;

private:
    void OnTimer(TObject* Sender);
    std::unique_ptr<IEventTimer> FTimer;
    int32_t FLastTime = 0;
    bool FTicked = false;
};

// The program's event timer, made on first use with the installed message pump.
TEventTimer& EventTimer();

// For tests: how many events are registered and on the timer list.
int RegisteredEventCount();
int TimerListCount();

}  // namespace tarvik
