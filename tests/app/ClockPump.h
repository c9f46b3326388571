// Timers that run on a fake clock: enabling a timer starts its count at the clock's time, and
// Advance moves the clock, firing every timer whose interval has passed, in time order.
#pragma once

#include "platform/os/MessagePump.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvik {

class TClockPump : public IMessagePump {
public:
    class TClockTimer : public IEventTimer {
    public:
        explicit TClockTimer(TClockPump* Pump) : FPump(Pump) { FPump->FTimers.push_back(this); }
        ~TClockTimer() override {
            auto& t = FPump->FTimers;
            t.erase(std::remove(t.begin(), t.end(), this), t.end());
        }
        void SetInterval(uint32_t ms) override {
            FInterval = ms;
            FStart = FPump->Now;
        }
        uint32_t Interval() const override { return FInterval; }
        void SetEnabled(bool enabled) override {
            FEnabled = enabled;
            FStart = FPump->Now;
        }
        bool Enabled() const override { return FEnabled; }
        uint64_t Due() const { return FStart + FInterval; }
        void Fire() {
            FStart = Due();
            if (OnTimer) OnTimer(nullptr);
        }

    private:
        TClockPump* FPump;
        uint32_t FInterval = 1000;
        bool FEnabled = true;
        uint64_t FStart = 0;
    };

    uint64_t Now = 0;

    // Runs when a long operation lets the interface handle its messages: a test clicks there
    // what a user would click while the operation runs.
    std::function<void()> OnProcessMessages;
    void ProcessMessages() override {
        if (OnProcessMessages) OnProcessMessages();
    }
    TKeyDownHook SetKeyDownHook(TKeyDownHook hook) override {
        std::swap(hook, FHook);
        return hook;
    }
    std::unique_ptr<ITaskWindows> DisableTaskWindows() override { return nullptr; }
    void EnableTaskWindows(std::unique_ptr<ITaskWindows>) override {}
    bool ModalWindowOpen() const override { return false; }
    std::unique_ptr<IEventTimer> CreateTimer() override { return std::make_unique<TClockTimer>(this); }

    void Advance(uint64_t ms) {
        const uint64_t end = Now + ms;
        for (;;) {
            TClockTimer* next = nullptr;
            for (TClockTimer* t : FTimers)
                if (t->Enabled() && t->Interval() > 0 && t->Due() <= end && (!next || t->Due() < next->Due())) next = t;
            if (!next) break;
            Now = next->Due();
            next->Fire();
        }
        Now = end;
    }

private:
    std::vector<TClockTimer*> FTimers;
    TKeyDownHook FHook;
};

}  // namespace tarvik
