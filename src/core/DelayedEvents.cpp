#include "core/DelayedEvents.h"

#include "platform/os/MessagePump.h"

#include <deque>
#include <memory>
#include <utility>

namespace tarvik {

namespace delayedevents_detail {

struct TPendingError {
    TExceptionRaiser Raiser;
    std::string Message;
};

struct TDelayedState {
    TMethodList Queue;
    std::deque<TPendingError> Errors;
    std::unique_ptr<IEventTimer> Timer;
    IMessagePump* TimerPump = nullptr;

    void OnTimer(TObject*) { DelayedEventsTick(); }

    // Stops and starts the timer (making it on first use, or again when the application's
    // pump was replaced), so the next tick comes a full interval after this request.
    void Restart() {
        IMessagePump* pump = &MessagePump();
        if (!Timer || TimerPump != pump) {
            Timer = pump->CreateTimer();
            TimerPump = pump;
            Timer->SetInterval(100);
            Timer->OnTimer = MakeMethod(this, &TDelayedState::OnTimer);
        }
        Timer->SetEnabled(false);
        Timer->SetEnabled(true);
    }
};

TDelayedState& State() {
    static TDelayedState state;
    return state;
}

}  // namespace delayedevents_detail



void CallDelayed(const TNotifyEvent& event) {
    delayedevents_detail::State().Queue.Add(event);
    delayedevents_detail::State().Restart();
}

void RaiseDelayed(TExceptionRaiser raiser, const std::string& message) {
    if (message.empty()) return;
    delayedevents_detail::State().Errors.push_back({raiser, message});
    delayedevents_detail::State().Restart();
}

void DelayedEventsTick() {
    auto& s = delayedevents_detail::State();
    if (s.Timer) s.Timer->SetEnabled(false);
    if (!s.Errors.empty()) {
        const auto error = s.Errors.front();
        s.Errors.pop_front();
        // The rest still runs: another tick follows.
        if (s.Timer) s.Timer->SetEnabled(true);
        error.Raiser(error.Message);
        return;
    }
    // The queue is taken out first: handlers that queue events start a fresh queue, which
    // runs on the next tick instead of being emptied with this one.
    TMethodList running;
    std::swap(running, s.Queue);
    running.CallNotifyEvents(nullptr);
}

int DelayedEventCount() { return delayedevents_detail::State().Queue.Count(); }
int DelayedErrorCount() { return int(delayedevents_detail::State().Errors.size()); }

void ClearDelayedEvents() {
    delayedevents_detail::State().Queue.Clear();
    delayedevents_detail::State().Errors.clear();
    delayedevents_detail::State().Timer.reset();
    delayedevents_detail::State().TimerPump = nullptr;
}

}  // namespace tarvik
