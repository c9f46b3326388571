// What long operations and deferred work need of the application's event loop: pumping
// pending messages, a key hook (the Escape key that stops a loop), disabling the other
// windows while a loop runs, and timers. The GUI layer installs its Qt implementation at
// start-up; until then, and in tests, the headless one serves and is driven by hand.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

// Called for every key-down message the application receives while installed.
using TKeyDownHook = TMethod<void(int32_t virtualKey)>;

// A timer on the event loop; OnTimer fires every Interval milliseconds while enabled.
// OnTimer may raise (the delayed-events queue raises its queued errors from it): an event-loop
// implementation catches the exception and reports it as the application reports any error
// that reaches the top of an action (UIServices().ShowException); EAbort is dropped silently.
class IEventTimer {
public:
    virtual ~IEventTimer() = default;
    virtual void SetInterval(uint32_t milliseconds) = 0;
    virtual uint32_t Interval() const = 0;
    // Enabling (again) restarts the count.
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
    TNotifyEvent OnTimer;
};

// The windows disabled for a long loop and the window, form and focus active before it.
// Only the implementation that made it knows what it holds.
class ITaskWindows {
public:
    virtual ~ITaskWindows() = default;
};

class IMessagePump {
public:
    virtual ~IMessagePump() = default;
    // Processes every pending message; when none is pending, takes at most one.
    virtual void ProcessMessages() = 0;
    // Installs hook and returns the previous one (an empty hook removes it).
    virtual TKeyDownHook SetKeyDownHook(TKeyDownHook hook) = 0;
    // Disables every top-level window except the active one, remembering what was active.
    virtual std::unique_ptr<ITaskWindows> DisableTaskWindows() = 0;
    // Enables the windows again, activates the remembered window and gives the remembered
    // form the focus when it is still shown.
    virtual void EnableTaskWindows(std::unique_ptr<ITaskWindows> windows) = 0;
    virtual std::unique_ptr<IEventTimer> CreateTimer() = 0;
    // Whether a modal window is open (a dialog waiting for the user's answer, or the log of a
    // running task): work the program starts on its own waits until it is closed.
    virtual bool ModalWindowOpen() const = 0;
};

// The installed pump (the headless one until the GUI installs its own).
IMessagePump& MessagePump();
// Installs pump (not owned); nullptr goes back to the built-in headless pump.
void SetMessagePump(IMessagePump* pump);

class THeadlessTimer;

// No windows and no queue: ProcessMessages runs OnProcessMessages (a test can press keys
// there), timers fire when FireTimers is called.
class THeadlessMessagePump : public IMessagePump {
public:
    ~THeadlessMessagePump() override;

    void ProcessMessages() override;
    TKeyDownHook SetKeyDownHook(TKeyDownHook hook) override;
    std::unique_ptr<ITaskWindows> DisableTaskWindows() override;
    void EnableTaskWindows(std::unique_ptr<ITaskWindows> windows) override;
    std::unique_ptr<IEventTimer> CreateTimer() override;
    bool ModalWindowOpen() const override { return ModalOpen; }

    // A key-down message as the application would see it.
    void PressKey(int32_t virtualKey);
    // Fires every enabled timer once (a snapshot: timers enabled meanwhile wait for the next).
    void FireTimers();

    TNotifyEvent OnProcessMessages;
    int ProcessCount = 0;
    // True between DisableTaskWindows and EnableTaskWindows.
    bool WindowsDisabled = false;
    int DisableCount = 0;
    // What ModalWindowOpen answers: a headless pump has no windows, a test may pretend one.
    bool ModalOpen = false;

private:
    friend class THeadlessTimer;
    TKeyDownHook FHook;
    std::vector<THeadlessTimer*> FTimers;
};

}  // namespace tarvik
