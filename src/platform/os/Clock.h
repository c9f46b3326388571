// Clocks behind one replaceable object, so timing code (progress estimates, busy-handler
// durations, file retry pauses, "now" as a Julian date) runs deterministically in tests.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>

namespace tarvik {

class TClock {
public:
    virtual ~TClock() = default;
    // High-resolution counter and its ticks per second.
    virtual int64_t PerformanceCounter() = 0;
    virtual int64_t PerformanceFrequency() = 0;
    // Milliseconds, wrapping at 2^32; compare readings by unsigned difference.
    virtual uint32_t TickCount() = 0;
    // Local date and time with milliseconds.
    virtual TDateTime Now() = 0;
    // Pauses the calling thread (a fake clock just moves on).
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The monotonic and real-time clocks of the system.
class TSystemClock : public TClock {
public:
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override { return 1000000000; }
    uint32_t TickCount() override;
    TDateTime Now() override;
    void Sleep(uint32_t milliseconds) override;
};

// A clock that moves only when told to (Sleep moves it too). Counter unit: microseconds.
class TFakeClock : public TClock {
public:
    explicit TFakeClock(TDateTime start = 45000.5) : FNow(start) {}
    int64_t PerformanceCounter() override { return FMicroseconds; }
    int64_t PerformanceFrequency() override { return 1000000; }
    uint32_t TickCount() override { return static_cast<uint32_t>(FMicroseconds / 1000); }
    TDateTime Now() override { return FNow + double(FMicroseconds) / 86400e6; }
    void Sleep(uint32_t milliseconds) override { Advance(milliseconds); }
    void Advance(double milliseconds) { FMicroseconds += static_cast<int64_t>(milliseconds * 1000); }
    void SetNow(TDateTime now) {
        FNow = now;
        FMicroseconds = 0;
    }

private:
    TDateTime FNow;
    int64_t FMicroseconds = 0;
};

// The clock in use; the system clock unless replaced.
TClock& Clock();
// Replaces the clock (nullptr: back to the system clock); returns the previous one. The caller
// keeps ownership.
TClock* SetClock(TClock* clock);

// Milliseconds between two counter readings of the current clock, as a double.
int64_t GetTimerMark();
double MillisecondsBetween(int64_t from, int64_t to);
double MillisecondsSince(int64_t reading);

}  // namespace tarvik
