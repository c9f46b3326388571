// The global step counter of long loops. A loop announces its steps (Start), advances (Step,
// StepTo) and ends (Stop); loops nest, each inner loop taking a share of the outer one's
// steps. While the outermost loop runs the timer keeps the application alive by pumping
// messages at most once a second, disables the other windows, shows the wait cursor, lets
// Escape stop the work, and estimates the remaining time.
//
// Also here: the nested wait cursor, high-resolution timer readings (platform/os/Clock.h)
// and a snapshot of available memory.
#pragma once

#include "platform/os/Clock.h"
#include "platform/os/PowerFit.h"
#include "platform/os/Graphics.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

struct TStackRec {
    int32_t StartPos = 0;
    int32_t TaskLength = 0;
    std::string TaskText;
};

class TProgressTimer : public TObject {
public:
    TProgressTimer() = default;
    ~TProgressTimer() override;
    std::string ClassName() const override { return "TProgressTimer"; }

    void Start(int32_t taskLength, const std::string& text = "", bool showHint = false);
    void Stop();
    // Inline: loops call it for every item.
    void Step(int32_t n = 1) {
        if (FFreezeCount > 0) return;
        if (FStepCount >= 9) {
            Breathe();
            FStepCount = 0;
        } else {
            ++FStepCount;
        }
        FCurPos += n;
        if (FCurPos > FStepEnd) FCurPos = FStepEnd;
    }
    void StepTo(int32_t pos);
    // Pumps messages and revises the estimate, at most once a second.
    void Breathe();
    void Freeze() { ++FFreezeCount; }
    void Thaw() {
        if (FFreezeCount > 0) --FFreezeCount;
    }
    void DisableBreathing() { ++FBreatheDisable; }
    void EnableBreathing() {
        if (FBreatheDisable > 0) --FBreatheDisable;
    }

    int32_t MaxPos() const { return FMaxPos; }
    void SetMaxPos(int32_t value) { FMaxPos = value; }
    int32_t CurPos() const { return FCurPos; }
    void SetCurPos(int32_t value);
    bool Escape() const { return FEscape; }
    void SetEscape(bool value) { FEscape = value; }
    // The innermost sub-task's text; empty when none is open.
    std::string Text() const;
    void SetText(const std::string& text);
    bool Started() const { return !FStack.empty(); }
    bool Frozen() const { return FFreezeCount > 0; }
    int StackSize() const { return int(FStack.size()); }

    // Minutes left (at least 0) and in all; -1 while there is no estimate.
    double GetTimeLeft() const;
    double GetTotalTime() const;
    // "Press <Esc> to stop", "1 Minute remaining. Press <Esc> to stop", "m/t Minutes
    // remaining. Press <Esc> to stop" or "m Minutes remaining. Press <Esc> to stop".
    std::string TimeText() const;
    // The bar, the innermost text and the time text into rect (top-left at 0,0).
    void DrawProgress(TCanvas& canvas, const TRect& rect, TColor bkColor);

    TNotifyEvent PosChanged;

private:
    void FirePosChanged() {
        if (PosChanged) PosChanged(this);
    }
    void EscapeHook(int32_t virtualKey);
    void Sample(double now);

    int32_t FMaxPos = 0;
    int32_t FCurPos = -1;
    uint32_t FLastBreath = 0;
    double FStartTime = 0;
    double FEndTime = -1;
    std::vector<TStackRec> FStack;
    // End of the innermost sub-task (no limit when none is open), kept with the stack.
    int32_t FStepEnd = INT32_MAX;
    void UpdateStepEnd() {
        FStepEnd = FStack.empty() ? INT32_MAX : FStack.back().StartPos + FStack.back().TaskLength;
    }
    bool FEscape = false;
    std::unique_ptr<ITaskWindows> FWindowList;
    bool FSetUp = false;  // the outermost Start did its set-up, so Stop undoes it
    int32_t FStepCount = 0;
    int32_t FBreathCount = 0;
    int32_t FBreatheDisable = 0;
    int32_t FFreezeCount = 0;
    TKeyDownHook FSavedOnMessage;
    double Ft0 = 0;
    int32_t Fw0 = 0;
    TPowerFit FFit;
};

// The one progress timer of the program.
TProgressTimer& ProgressTimer();

// One task of the program's progress timer, stopped also when an error passes.
class TProgressTask {
public:
    TProgressTask(int64_t Length, const std::string& Text) {
        ProgressTimer().Start(static_cast<int32_t>(Length > INT32_MAX ? INT32_MAX : Length), Text);
    }
    ~TProgressTask() { ProgressTimer().Stop(); }
    TProgressTask(const TProgressTask&) = delete;
    TProgressTask& operator=(const TProgressTask&) = delete;
};

// Nested wait cursor shared by all callers.
void BeginWaitCursor();
void EndWaitCursor();
int WaitCursorCount();

// Available physical and virtual memory in bytes and their change since the last snapshot.
struct TMemoryStatus {
    int64_t AvailPhys = 0;
    int64_t AvailVirtual = 0;
    int64_t AvailPhysChange = 0;
    int64_t AvailVirtualChange = 0;
};
void UpdateMemoryStatus();
const TMemoryStatus& MemoryStatus();

}  // namespace tarvik
