#include "project/ScheduledEvents.h"

#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace tarvik {

TARVIK_REGISTER_CLASS(TScheduledEvent, TObject) {
    c.Set<TDayOfWeek>("DaysOfWeek", &TScheduledEvent::DaysOfWeek, &TScheduledEvent::SetDaysOfWeek);
    c.Property("TimeOfDay", &TScheduledEvent::TimeOfDay, &TScheduledEvent::SetTimeOfDay);
    c.Property("Interval", &TScheduledEvent::Interval, &TScheduledEvent::SetInterval);
    c.Property("EventName", &TScheduledEvent::EventName, &TScheduledEvent::SetEventName);
}

namespace {
// Every event with an owner, in the order they were made. Each class of a project holds
// several, and a drawing's import makes and frees thousands of classes: an event is found by
// its address, not by a walk of all the others.
class TEventRegistry {
public:
    void Add(TScheduledEvent* e) {
        FPlace[e] = FNext;
        FInOrder.emplace(FNext++, e);
    }
    void Remove(const TScheduledEvent* e) {
        const auto it = FPlace.find(e);
        if (it == FPlace.end()) return;
        FInOrder.erase(it->second);
        FPlace.erase(it);
    }
    bool Has(const TScheduledEvent* e) const { return FPlace.count(e) != 0; }
    size_t size() const { return FPlace.size(); }
    template <class TVisit>
    void ForEach(TVisit&& Visit) const {
        for (const auto& [place, e] : FInOrder) Visit(e);
    }

private:
    std::map<uint64_t, TScheduledEvent*> FInOrder;
    std::unordered_map<const TScheduledEvent*, uint64_t> FPlace;
    uint64_t FNext = 0;
};

// Both lists hold events by address; an event takes itself out in its destructor. A tick
// re-checks membership before each call, so an event freed by another's run is never called.
TEventRegistry& Registry() {
    static TEventRegistry registry;
    return registry;
}
std::vector<TScheduledEvent*>& TimerList() {
    static std::vector<TScheduledEvent*> list;
    return list;
}
bool OnList(const std::vector<TScheduledEvent*>& list, const TScheduledEvent* e) {
    return std::find(list.begin(), list.end(), e) != list.end();
}
void RemoveFrom(std::vector<TScheduledEvent*>& list, const TScheduledEvent* e) {
    list.erase(std::remove(list.begin(), list.end(), e), list.end());
}

// Monday 0 .. Sunday 6; day 0 (1899-12-30) was a Saturday.
int DayOfWeekIndex(TDateTime t) {
    int64_t day = static_cast<int64_t>(std::floor(t));
    return static_cast<int>(((day + 5) % 7 + 7) % 7);
}
int32_t SecondsOfDay(TDateTime t) {
    return static_cast<int32_t>(std::lround((t - std::floor(t)) * 86400.0));
}
}  // namespace

TScheduledEvent::TScheduledEvent(TObject* Owner) : FOwner(Owner) {
    if (Owner) Registry().Add(this);
}

TScheduledEvent::~TScheduledEvent() {
    Registry().Remove(this);
    RemoveFrom(TimerList(), this);
}

void TScheduledEvent::JoinTimerList() {
    if (!OnList(TimerList(), this)) TimerList().push_back(this);
    EventTimer();
}

void TScheduledEvent::LeaveTimerList() {
    RemoveFrom(TimerList(), this);
}

void TScheduledEvent::OwnerChanged() {
    if (auto* po = dynamic_cast<TProjectObject*>(FOwner)) po->Changed();
}

void TScheduledEvent::SetInterval(int32_t Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    if (Value > 0) {
        FDaysOfWeek = 0;
        FTimeOfDay = 0;
        if (!FDisabled) JoinTimerList();
    }
    OwnerChanged();
}

void TScheduledEvent::SetDaysOfWeek(TDaysOfWeek Value) {
    Value &= KEveryDay;
    if (Value == FDaysOfWeek) return;
    FDaysOfWeek = Value;
    if (Value != 0) {
        FInterval = 0;
        if (!FDisabled) JoinTimerList();
    }
    OwnerChanged();
}

void TScheduledEvent::SetDisabled(bool Value) {
    // Without days and without an interval there is nothing the timer could run.
    bool v = Value || (FDaysOfWeek == 0 && FInterval == 0);
    if (v == FDisabled) return;
    FDisabled = v;
    if (v)
        LeaveTimerList();
    else if (FDaysOfWeek != 0 || FInterval != 0)
        JoinTimerList();
}

bool TScheduledEvent::IsActive() const {
    return !FDisabled && (FInterval >= 1 || FDaysOfWeek != 0);
}

std::string TScheduledEvent::GetScheduleText() const {
    if (FInterval > 0) {
        if (FInterval % 3600 == 0) return Format("Every %d hours", FInterval / 3600);
        if (FInterval % 60 != 0) return Format("Every %d seconds", FInterval);
        return Format("Every %d minutes", FInterval / 60);
    }
    if (FDaysOfWeek == 0) return {};
    const TFormatSettings& fs = FormatSettings();
    std::string text = FormatDateTime(fs.ShortTimeFormat, FTimeOfDay / 86400.0) + " every ";
    if (FDaysOfWeek == KEveryDay) return text + "day";
    std::string days;
    for (int d = 0; d < 7; ++d) {
        if (!(FDaysOfWeek & (1 << d))) continue;
        if (!days.empty()) days += ", ";
        // The locale's names start with Sunday; ours with Monday.
        days += fs.LongDayNames[static_cast<size_t>((d + 1) % 7)];
    }
    return text + days;
}

bool TScheduledEvent::CheckRun(int32_t LastTick, int32_t Now) {
    if (FDisabled) return false;
    TDateTime now = Clock().Now();
    if (FInterval > 0) {
        // Whole milliseconds: day fractions of equal clock readings differ in the last bits.
        if (std::llround((now - FLastRun) * 86400000.0) < int64_t(FInterval) * 1000) return false;
        FLastRun = now;
        bool result = Run();
        if (result) FLastRun = Clock().Now();
        return result;
    }
    if (FDaysOfWeek == 0) return false;
    if (!(FDaysOfWeek & (1 << DayOfWeekIndex(now)))) return false;
    if (!(LastTick < FTimeOfDay && Now >= FTimeOfDay)) return false;
    return Run();
}

bool TScheduledEvent::CheckRun(int32_t Event) {
    if (FDisabled || FInterval != Event || FLastRun != 0) return false;
    FLastRun = Clock().Now();
    Run();
    return true;
}

bool TScheduledEvent::CheckRun(const std::string& EventName) {
    if (FDisabled || FEventName != EventName) return false;
    FLastRun = Clock().Now();
    Run();
    return true;
}

bool TScheduledEvent::BelongsTo(TObject* Owner) const {
    if (!Owner || !FOwner) return false;
    if (FOwner == Owner) return true;
    auto* po = dynamic_cast<TProjectObject*>(FOwner);
    if (!po) return false;
    if (auto* project = dynamic_cast<TProject*>(Owner)) return po->Project() == project;
    if (auto* parent = dynamic_cast<TMapObject*>(Owner)) return parent->IsParentOf(po);
    return false;
}

namespace {
// Runs one check of an event; a failure is reported and passes no further: nobody waits at a
// window for a job the program runs on its own, and the events after it still run.
template <class TCheck>
void CheckReporting(TScheduledEvent& Event, const TCheck& Check) {
    std::optional<std::string> message;
    try {
        Check();
        return;
    } catch (const std::exception&) {
        message = HandledErrorMessage();
    }
    if (!message) return;
    const std::string what = Event.RunDescription();
    ReportFailure(what.empty() ? *message : what + ": " + *message);
}

// The events of Owner, taken before any runs: a run may add or free events.
std::vector<TScheduledEvent*> EventsOf(TObject* Owner) {
    std::vector<TScheduledEvent*> events;
    Registry().ForEach([&](TScheduledEvent* e) {
        if (e->BelongsTo(Owner)) events.push_back(e);
    });
    return events;
}
}  // namespace

void RunOwnerEvents(TObject* Owner, int32_t Event) {
    for (TScheduledEvent* e : EventsOf(Owner))
        if (Registry().Has(e)) CheckReporting(*e, [&] { e->CheckRun(Event); });
}

bool RunNamedEvents(TObject* Owner, const std::string& EventName) {
    bool any = false;
    for (TScheduledEvent* e : EventsOf(Owner))
        if (Registry().Has(e) && e->CheckRun(EventName)) any = true;
    return any;
}

void GetEventNames(TStrings& List) {
    std::set<std::string> names;
    Registry().ForEach([&](TScheduledEvent* e) {
        if (!e->EventName().empty()) names.insert(e->EventName());
    });
    List.Clear();
    for (const std::string& n : names) List.Add(n);
}

int RegisteredEventCount() {
    return static_cast<int>(Registry().size());
}

int TimerListCount() {
    return static_cast<int>(TimerList().size());
}

TEventTimer::TEventTimer() : FTimer(MessagePump().CreateTimer()) {
    FTimer->SetInterval(1000);
    FTimer->OnTimer = TNotifyEvent(this, &TEventTimer::OnTimer);
    FTimer->SetEnabled(true);
}

TEventTimer::~TEventTimer() = default;

bool TEventTimer::Enabled() const {
    return FTimer->Enabled();
}

void TEventTimer::OnTimer(TObject*) {
    TimerTick();
}

namespace {

bool AnyConnectionInTransaction() {
    TSQLConnections& pool = SQLConnections();
    for (int i = 0; i < pool.Count(); ++i)
        if (pool.GetItem(i)->InTransaction()) return true;
    return false;
}

}  // namespace

void TEventTimer::TimerTick() {
    // A window that waits for the user's answer (an import window on the settings a run would
    // take, a question, a running task's log) holds every run back: the first tick after it
    // closes takes the runs that fell due meanwhile, as the time since the last tick it ran.
    // So does work that holds a transaction and pumps messages (a long task, an edit not yet
    // committed): a run inside it would be undone with it, or undo it, when either refuses.
    if (FTicked && (MessagePump().ModalWindowOpen() || BusyHandler().TaskDepth > 0 || AnyConnectionInTransaction()))
        return;
    FTimer->SetEnabled(false);
    int32_t time = SecondsOfDay(Clock().Now());
    struct Restore {
        TEventTimer* T;
        int32_t Time;
        ~Restore() {
            T->FLastTime = Time;
            T->FTicked = true;
            T->FTimer->SetEnabled(true);
        }
    } restore{this, time};
    if (!FTicked) return;
    std::vector<TScheduledEvent*> due = TimerList();
    for (TScheduledEvent* e : due)
        if (OnList(TimerList(), e)) CheckReporting(*e, [&] { e->CheckRun(FLastTime, time); });
}

TEventTimer& EventTimer() {
    static TEventTimer timer;
    return timer;
}

}  // namespace tarvik
