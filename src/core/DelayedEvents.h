// Work and errors deferred out of the current event handler: a 100 ms timer runs the queued
// notifications, or raises the queued errors one per tick, after the handler has returned.
#pragma once

#include "core/Notify.h"

#include <string>

namespace tarvik {

// Queues event (called with no sender) and restarts the timer, so it runs about 100 ms after
// the last request. Later requests run first.
void CallDelayed(const TNotifyEvent& event);

using TExceptionRaiser = void (*)(const std::string& message);
// Queues an error; each tick raises the oldest one (none is dropped), and the queued events
// run on the tick after the last error.
void RaiseDelayed(TExceptionRaiser raiser, const std::string& message);
template <typename E>
void RaiseDelayed(const std::string& message) {
    RaiseDelayed([](const std::string& m) { throw E(m); }, message);
}

// The timer's handler; the GUI's timer or a test calls it through the message pump's timer.
void DelayedEventsTick();
// Queued events and errors; ClearDelayedEvents also drops the timer (for tests and shutdown,
// and before the application replaces its message pump).
int DelayedEventCount();
int DelayedErrorCount();
void ClearDelayedEvents();

}  // namespace tarvik
