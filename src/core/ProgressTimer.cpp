/*
 * Counts the steps of nested loops, keeps the application responsive while they run and guesses
 * when they will end. Start pushes a sub-task whose range begins at the current position, stepping
 * moves inside that range, and Stop jumps to its end and pops it, so calls must be paired. The
 * first Start takes over the key hook, task windows and cursor, and the Stop that empties the
 * stack gives them back. In between, Breathe pumps messages and feeds Sample, whose end time the
 * text and drawing methods read. The wait cursor count and the memory snapshot are shared by the
 * whole program.
 */
#include "core/ProgressTimer.h"

#include "platform/os/UIServices.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace tarvik {

namespace progress_detail {

constexpr int32_t kVkEscape = 27;
int WaitCount = 0;
TCursor SavedCursor = crDefault;
TMemoryStatus Memory;

int RoundHalfEven(double v) { return int(std::nearbyint(v)); }

// "MemAvailable:   123456 kB" and the like from /proc/meminfo; 0 when absent.
int64_t MemInfoBytes(const char* key) {
    // The character after the key must be a colon, so a longer name that starts with the key does
    // not match. The kernel gives kB: 123456 becomes 126418944 bytes.
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    int64_t value = 0;
    const size_t keyLen = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, keyLen) == 0 && line[keyLen] == ':') {
            long long kb = 0;
            std::sscanf(line + keyLen + 1, "%lld", &kb);
            value = int64_t(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return value;
}

}  // namespace progress_detail

TProgressTimer& ProgressTimer() {
    static TProgressTimer timer;
    return timer;
}

// Covers a timer destroyed with a task still open: the installed hook points at this object and
// must not outlive it.
TProgressTimer::~TProgressTimer() {
    if (FSetUp) {
        MessagePump().SetKeyDownHook(FSavedOnMessage);
        MessagePump().EnableTaskWindows(std::move(FWindowList));
    }
}

void TProgressTimer::EscapeHook(int32_t virtualKey) {
    if (virtualKey == progress_detail::kVkEscape) FEscape = true;
}

void TProgressTimer::Start(int32_t taskLength, const std::string& text, bool showHint) {
    if (Frozen()) return;
    // With breathing disabled the set-up is skipped, and FSetUp stays false so that Stop undoes
    // nothing. FEscape is cleared here and not in Stop, so a caller can still ask after the loop
    // whether it was stopped.
    if (FStack.empty() && FBreatheDisable == 0) {
        FCurPos = 0;
        FMaxPos = 0;
        Ft0 = 0;
        FFit.Clear();
        FEscape = false;
        FStartTime = Clock().Now();
        FEndTime = -1;
        FLastBreath = 0;
        FBreathCount = 0;
        BeginWaitCursor();
        FWindowList = MessagePump().DisableTaskWindows();
        UIServices().SetScreenCursor(crHourGlass);
        FSavedOnMessage = MessagePump().SetKeyDownHook(MakeMethod(this, &TProgressTimer::EscapeHook));
        FSetUp = true;
    }
    // The position is -1 before first use, and a Start without set-up does not reset it.
    if (FCurPos < 0) FCurPos = 0;
    FStack.push_back({FCurPos, taskLength, text});
    UpdateStepEnd();
    // An inner task may reach past the outer one: at position 3, a task of 20 steps raises a
    // maximum of 10 to 23.
    if (FCurPos + taskLength > FMaxPos) FMaxPos = FCurPos + taskLength;
    if (showHint) {
        FirePosChanged();
        MessagePump().ProcessMessages();
    }
}

void TProgressTimer::Stop() {
    if (Frozen() || FStack.empty()) return;
    // A loop left early still counts as complete: a task begun at 3 with 5 steps ends at 8, so the
    // outer loop goes on from the right place.
    FCurPos = FStack.back().StartPos + FStack.back().TaskLength;
    // Fired before the pop, while Text still returns the text of the task that ends.
    if (FBreatheDisable == 0) FirePosChanged();
    FStack.pop_back();
    UpdateStepEnd();
    if (!FStack.empty()) {
        Breathe();
        return;
    }
    if (!FSetUp) return;
    // Cleared before the handlers run. The last PosChanged comes with an empty stack, so Started
    // is already false for it.
    FSetUp = false;
    EndWaitCursor();
    MessagePump().SetKeyDownHook(FSavedOnMessage);
    FSavedOnMessage = TKeyDownHook();
    FirePosChanged();
    MessagePump().EnableTaskWindows(std::move(FWindowList));
}

void TProgressTimer::StepTo(int32_t pos) {
    if (Frozen()) return;
    Breathe();
    if (FStack.empty()) {
        FCurPos = pos;
        return;
    }
    // pos counts from the start of the innermost task: with start 3 and length 5, StepTo(9) gives
    // 12 and is cut to 8.
    const int32_t end = FStack.back().StartPos + FStack.back().TaskLength;
    FCurPos = FStack.back().StartPos + pos;
    if (FCurPos > end) FCurPos = end;
}

void TProgressTimer::SetCurPos(int32_t value) {
    if (Frozen()) return;
    FCurPos = value;
    Breathe();
}

std::string TProgressTimer::Text() const { return FStack.empty() ? std::string() : FStack.back().TaskText; }

void TProgressTimer::SetText(const std::string& text) {
    if (!FStack.empty()) FStack.back().TaskText = text;
    FirePosChanged();
}

// One sample (x steps, y seconds since t0) for the fit y = a * x^b of the remaining time.
void TProgressTimer::Sample(double now) {
    // Clock values are in days, hence the factor 86400. With Fw0 at 0, 50 steps in 100 seconds and
    // a maximum of 200 put the linear end 400 seconds after Ft0.
    const double x = FCurPos - Fw0;
    const double y = (now - Ft0) * 86400;
    if (!(x > 0 && y > 0)) return;
    FFit.Add(x, y);
    const double linear = Ft0 + (y / x * FMaxPos) / 86400;
    double seconds;
    // One sample gives no estimate, two to five use the straight line, and from six on the power
    // curve decides. If the curve gives no prediction, the former end time stays.
    if (FFit.Count() < 2) {
        FEndTime = -1;
    } else if (FFit.Count() <= 5) {
        FEndTime = linear;
    } else if (FFit.Predict(double(FMaxPos), seconds)) {
        const double end = Ft0 + seconds / 86400;
        FEndTime = std::isfinite(end) ? end : linear;
    }
}

void TProgressTimer::Breathe() {
    if (Frozen() || FBreatheDisable > 0) return;
    const uint32_t tick = Clock().TickCount();
    // The unsigned difference stays right when the tick counter wraps around to 0.
    if (uint32_t(tick - FLastBreath) < 1000) return;
    const double now = Clock().Now();
    // The first breath only fixes the origin of the measurement. After it eleven breaths just
    // count and the twelfth takes a sample, so samples lie at least about 12 seconds apart.
    if (Ft0 == 0) {
        Ft0 = now;
        Fw0 = FCurPos;
        FFit.Clear();
        FBreathCount = 0;
    } else if (FBreathCount <= 10) {
        ++FBreathCount;
    } else {
        FBreathCount = 0;
        if (FMaxPos > 0) Sample(now);
    }
    FirePosChanged();
    MessagePump().ProcessMessages();
    UIServices().SetScreenCursor(crHourGlass);
    // Read again after the messages, so the time spent handling them does not count towards the
    // next second.
    FLastBreath = Clock().TickCount();
}

double TProgressTimer::GetTimeLeft() const {
    if (!(FStartTime < FEndTime)) return -1;
    const double left = (FEndTime - Clock().Now()) * 1440;
    return left > 0 ? left : 0;
}

double TProgressTimer::GetTotalTime() const {
    if (!(FStartTime < FEndTime)) return -1;
    return (FEndTime - FStartTime) * 1440;
}

std::string TProgressTimer::TimeText() const {
    // Without an estimate both values are -1, which falls into the first case, as does anything up
    // to half a minute.
    const int m = progress_detail::RoundHalfEven(GetTimeLeft());
    const int t = progress_detail::RoundHalfEven(GetTotalTime());
    if (m <= 0) return "Press <Esc> to stop";
    if (m == 1) return "1 Minute remaining. Press <Esc> to stop";
    if (t > m) return std::to_string(m) + "/" + std::to_string(t) + " Minutes remaining. Press <Esc> to stop";
    return std::to_string(m) + " Minutes remaining. Press <Esc> to stop";
}

// Drawn straight onto the canvas, which the GUI layer double-buffers.
void TProgressTimer::DrawProgress(TCanvas& canvas, const TRect& rect, TColor bkColor) {
    const std::string text = Text();
    if (FStack.empty() || FMaxPos <= 0) {
        canvas.BkMode = bkTransparent;
        canvas.TextOut(2, 0, text);
        return;
    }
    const std::string time = TimeText();
    const int32_t width = rect.Right - rect.Left;
    canvas.Save();
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = bkColor;
    canvas.FillRect(rect);
    // At position 30 of 120 in a width of 200 the bar is 50 wide.
    const int32_t bar = int32_t(std::nearbyint(double(FCurPos) / FMaxPos * width));
    canvas.Brush.Color = clNavy;
    canvas.FillRect(TRect{rect.Left, rect.Top, rect.Left + bar, rect.Bottom});
    const int32_t timeWidth = canvas.TextExtent(time).cx;
    const int32_t limit = rect.Right - timeWidth - 20;
    canvas.BkMode = bkTransparent;
    canvas.Save();
    // The text is drawn twice at the same place, white inside the bar and in window colour right
    // of it, so a letter cut by the bar's edge changes colour there. Both clips stop at limit,
    // which keeps the text off the time.
    canvas.IntersectClipRect(TRect{rect.Left, rect.Top, std::min(rect.Left + bar, limit), rect.Bottom});
    canvas.Font.Color = clWhite;
    canvas.TextOut(2, 0, text);
    canvas.Restore();
    canvas.Save();
    canvas.IntersectClipRect(TRect{rect.Left + bar, rect.Top, limit, rect.Bottom});
    canvas.Font.Color = clWindowText;
    canvas.TextOut(2, 0, text);
    canvas.Restore();
    canvas.Font.Color = clWindowText;
    canvas.TextOut(rect.Right - timeWidth - 2, 0, time);
    canvas.Restore();
}

void BeginWaitCursor() {
    // Only the outermost call saves the cursor; a nested one would save the hourglass.
    if (progress_detail::WaitCount == 0) progress_detail::SavedCursor = UIServices().ScreenCursor();
    ++progress_detail::WaitCount;
    UIServices().SetScreenCursor(crHourGlass);
}

void EndWaitCursor() {
    if (progress_detail::WaitCount == 0) {
        UIServices().SetScreenCursor(crDefault);
        return;
    }
    if (--progress_detail::WaitCount == 0) UIServices().SetScreenCursor(progress_detail::SavedCursor);
}

int WaitCursorCount() { return progress_detail::WaitCount; }

// Virtual memory is what the address-space limit leaves, or physical plus swap when there is
// no limit (a 64-bit process is not bounded by its address space).
void UpdateMemoryStatus() {
    using progress_detail::Memory;
    const int64_t phys = progress_detail::MemInfoBytes("MemAvailable");
    int64_t virt = phys + progress_detail::MemInfoBytes("SwapFree");
    rlimit lim;
    if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && int64_t(lim.rlim_cur) < virt)
        virt = int64_t(lim.rlim_cur);
    // The changes are taken before the old values are overwritten. The first snapshot is compared
    // with zeros and so reports the full amounts as change.
    Memory.AvailPhysChange = phys - Memory.AvailPhys;
    Memory.AvailVirtualChange = virt - Memory.AvailVirtual;
    Memory.AvailPhys = phys;
    Memory.AvailVirtual = virt;
}

const TMemoryStatus& MemoryStatus() { return progress_detail::Memory; }

}  // namespace tarvik
