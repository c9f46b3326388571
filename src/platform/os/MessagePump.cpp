/*
 * Supplies a message pump for runs without a GUI and the switch between it and an installed one.
 * MessagePump() answers the installed pump, or the shared headless one while none is set. The
 * headless pump has no event loop: keys and timers act only when PressKey or FireTimers is called,
 * and the other calls mostly record what was asked.
 */
#include "platform/os/MessagePump.h"

#include <algorithm>

namespace tarvik {

// Timer and pump point at each other, and whichever is destroyed first unhooks itself from the
// other. The interval is only stored; FireTimers ignores it.
class THeadlessTimer : public IEventTimer {
public:
    explicit THeadlessTimer(THeadlessMessagePump* pump) : FPump(pump) { pump->FTimers.push_back(this); }
    ~THeadlessTimer() override {
        if (!FPump) return;
        auto& t = FPump->FTimers;
        t.erase(std::remove(t.begin(), t.end(), this), t.end());
    }
    void SetInterval(uint32_t milliseconds) override { FInterval = milliseconds; }
    uint32_t Interval() const override { return FInterval; }
    void SetEnabled(bool enabled) override { FEnabled = enabled; }
    bool Enabled() const override { return FEnabled; }

    THeadlessMessagePump* FPump;
    uint32_t FInterval = 1000;
    bool FEnabled = false;
};

namespace messagepump_detail {
THeadlessMessagePump& Headless() {
    static THeadlessMessagePump pump;
    return pump;
}
IMessagePump* Installed = nullptr;

class THeadlessTaskWindows : public ITaskWindows {};
}  // namespace messagepump_detail

IMessagePump& MessagePump() {
    return messagepump_detail::Installed ? *messagepump_detail::Installed : messagepump_detail::Headless();
}

void SetMessagePump(IMessagePump* pump) { messagepump_detail::Installed = pump; }

THeadlessMessagePump::~THeadlessMessagePump() {
    // Timers may outlive the pump; a null FPump keeps their destructors off the freed list.
    for (THeadlessTimer* t : FTimers) t->FPump = nullptr;
}

void THeadlessMessagePump::ProcessMessages() {
    ++ProcessCount;
    if (OnProcessMessages) OnProcessMessages(nullptr);
}

TKeyDownHook THeadlessMessagePump::SetKeyDownHook(TKeyDownHook hook) {
    TKeyDownHook previous = FHook;
    FHook = hook;
    return previous;
}

std::unique_ptr<ITaskWindows> THeadlessMessagePump::DisableTaskWindows() {
    WindowsDisabled = true;
    ++DisableCount;
    return std::make_unique<messagepump_detail::THeadlessTaskWindows>();
}

void THeadlessMessagePump::EnableTaskWindows(std::unique_ptr<ITaskWindows> windows) {
    // WindowsDisabled is a flag, not a depth: after two disables, one non-null token clears it.
    if (windows) WindowsDisabled = false;
}

std::unique_ptr<IEventTimer> THeadlessMessagePump::CreateTimer() {
    return std::make_unique<THeadlessTimer>(this);
}

void THeadlessMessagePump::PressKey(int32_t virtualKey) {
    if (FHook) FHook(virtualKey);
}

void THeadlessMessagePump::FireTimers() {
    // Handlers may create or free timers, which changes FTimers, so the loop walks a copy. A timer
    // created meanwhile waits for the next call.
    std::vector<THeadlessTimer*> due;
    for (THeadlessTimer* t : FTimers)
        if (t->FEnabled) due.push_back(t);
    for (THeadlessTimer* t : due) {
        // A handler may free a later timer; fire only those still registered.
        if (std::find(FTimers.begin(), FTimers.end(), t) == FTimers.end()) continue;
        // Enabled is tested again because an earlier handler may have switched this timer off.
        if (t->FEnabled && t->OnTimer) t->OnTimer(nullptr);
    }
}

}  // namespace tarvik
