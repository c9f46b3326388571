#include "platform/os/Clock.h"

#include "platform/rtl/DateUtils.h"

#include <ctime>

namespace tarvik {

namespace clock_detail {
TSystemClock& SystemClock() {
    static TSystemClock clock;
    return clock;
}
TClock* CurrentClock = nullptr;
}  // namespace clock_detail

int64_t TSystemClock::PerformanceCounter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The coarse clock is enough for a millisecond tick (a few ms of resolution, as tick counts
// have always had) and costs a fraction of the precise one in loops that poll it.
uint32_t TSystemClock::TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<uint32_t>(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

TDateTime TSystemClock::Now() { return tarvik::Now(); }

void TSystemClock::Sleep(uint32_t milliseconds) {
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

TClock& Clock() {
    return clock_detail::CurrentClock ? *clock_detail::CurrentClock : clock_detail::SystemClock();
}

TClock* SetClock(TClock* clock) {
    TClock* previous = clock_detail::CurrentClock;
    clock_detail::CurrentClock = clock;
    return previous;
}

int64_t GetTimerMark() { return Clock().PerformanceCounter(); }

// The product in 64-bit integers, the division in floating point.
double MillisecondsBetween(int64_t from, int64_t to) {
    return double((to - from) * 1000) / double(Clock().PerformanceFrequency());
}

double MillisecondsSince(int64_t reading) { return MillisecondsBetween(reading, GetTimerMark()); }

}  // namespace tarvik
