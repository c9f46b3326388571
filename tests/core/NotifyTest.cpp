/*
 * Exercises lists of notification handlers and the queue that postpones handler calls and errors
 * until a timer tick. Handlers append their name to a shared string, so the order of calls can be
 * read as text: "CBA" means that the handler added last ran first. The pump and the queue are
 * shared by the whole process, so the fixture installs its own pump and empties the queue before
 * each test and undoes both afterwards. Timers fire only when a test calls FireTimers, so nothing
 * here depends on real time.
 */
#include "core/DelayedEvents.h"
#include "core/Notify.h"

#include "platform/os/MessagePump.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvik;

namespace notify_test {

// Handlers that record their calls in a shared log.
struct THandler : TObject {
    THandler(std::string name, std::string* log) : Name(std::move(name)), Log(log) {}
    void Notify(TObject*) { *Log += Name; }
    void NotifyAgain(TObject*) { *Log += Name + "'"; }
    std::string Name;
    std::string* Log;
    // Must be set before RemoveSelf is called, which dereferences it without a check.
    TMethodList* List = nullptr;
    void RemoveSelf(TObject*) {
        *Log += Name;
        List->Remove(MakeMethod(this, &THandler::RemoveSelf));
    }
    std::string* Queued = nullptr;
    void QueueMore(TObject*) {
        *Log += Name;
        // Queues Notify and not QueueMore itself, so one queued call leads to exactly one more and
        // the queue runs dry.
        CallDelayed(MakeMethod(this, &THandler::Notify));
    }
};

// The cast holds only for lists whose handlers all belong to THandler objects.
std::string Names(const TMethodList& list) {
    std::string s;
    for (int i = 0; i < list.Count(); ++i) s += static_cast<THandler*>(list.Items(i).Data())->Name;
    return s;
}

TEST(MethodList, AddRemoveMoveAndCall) {
    std::string log;
    THandler a("A", &log), b("B", &log), c("C", &log);
    TMethodList list;
    const TNotifyEvent ma = MakeMethod(&a, &THandler::Notify);
    list.Add(ma);
    list.Add(MakeMethod(&b, &THandler::Notify));
    list.Add(ma);  // duplicates are kept
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOf(ma), 2);
    list.Remove(ma);  // the later one
    EXPECT_EQ(Names(list), "AB");
    list.Add(MakeMethod(&c, &THandler::Notify));
    EXPECT_NE(list.IndexOf(MakeMethod(&a, &THandler::NotifyAgain)), 0);  // other method, same object

    list.CallNotifyEvents(nullptr);
    EXPECT_EQ(log, "CBA");

    struct MoveCase {
        int from, to;
        const char* result;
    };
    // Move takes the entry out and inserts it at the target index. From ABC, moving 0 to 2 gives
    // BCA; swapping the two would give CBA.
    for (const auto& m : {MoveCase{0, 2, "BCA"}, MoveCase{2, 0, "CAB"}, MoveCase{1, 1, "ABC"}}) {
        TMethodList l;
        for (THandler* h : {&a, &b, &c}) l.Add(MakeMethod(h, &THandler::Notify));
        l.Move(m.from, m.to);
        EXPECT_EQ(Names(l), m.result);
    }
    TMethodList l;
    l.Add(MakeMethod(&a, &THandler::Notify));
    l.Add(MakeMethod(&b, &THandler::Notify), false);  // at the front
    l.Add(MakeMethod(&a, &THandler::NotifyAgain));
    l.RemoveAllMethodsOfObject(&a);
    EXPECT_EQ(Names(l), "B");

    // A handler that removes itself during the walk does not disturb it.
    log.clear();
    TMethodList walk;
    THandler self("S", &log);
    self.List = &walk;
    walk.Add(MakeMethod(&a, &THandler::Notify));
    walk.Add(MakeMethod(&b, &THandler::Notify));
    // Added last and so called first: the list shrinks from three entries to two while B and A are
    // still to come.
    walk.Add(MakeMethod(&self, &THandler::RemoveSelf));
    walk.CallNotifyEvents(nullptr);
    EXPECT_EQ(log, "SBA");
    EXPECT_EQ(walk.Count(), 2);

    EXPECT_EQ(MethodCount(nullptr), 0);
    CallNotifyEvents(nullptr, nullptr);  // an absent list is an empty one
}

class DelayedEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePump(&Pump);
        ClearDelayedEvents();
    }
    void TearDown() override {
        ClearDelayedEvents();
        // The pump is a member and dies with the fixture, so the global pointer must not outlive
        // it.
        SetMessagePump(nullptr);
    }
    THeadlessMessagePump Pump;
};

TEST_F(DelayedEventsTest, EventsRunLastFirstOnTheNextTick) {
    std::string log;
    THandler a("A", &log), b("B", &log);
    CallDelayed(MakeMethod(&a, &THandler::Notify));
    CallDelayed(MakeMethod(&b, &THandler::Notify));
    EXPECT_EQ(log, "");
    Pump.FireTimers();
    EXPECT_EQ(log, "BA");
    Pump.FireTimers();
    EXPECT_EQ(log, "BA");  // the timer stopped with an empty queue
}

TEST_F(DelayedEventsTest, EventsQueuedWhileTheQueueRunsAreNotLost) {
    std::string log;
    THandler a("A", &log), q("Q", &log);
    CallDelayed(MakeMethod(&q, &THandler::QueueMore));
    Pump.FireTimers();
    EXPECT_EQ(log, "Q");
    EXPECT_EQ(DelayedEventCount(), 1);
    Pump.FireTimers();
    EXPECT_EQ(log, "QQ");
}

TEST_F(DelayedEventsTest, EveryQueuedErrorIsRaisedOnePerTick) {
    std::string log;
    THandler a("A", &log);
    // Errors leave the queue in the order they were raised, unlike events, and hold back the
    // events until none is left.
    RaiseDelayed<EConvertError>("first");
    RaiseDelayed<EListError>("second");
    CallDelayed(MakeMethod(&a, &THandler::Notify));
    try {
        Pump.FireTimers();
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "first");
    }
    try {
        Pump.FireTimers();
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "second");
    }
    EXPECT_EQ(log, "");
    Pump.FireTimers();  // the queued events run on the tick after the last error
    EXPECT_EQ(log, "A");
    EXPECT_EQ(DelayedErrorCount(), 0);
}

}  // namespace notify_test
