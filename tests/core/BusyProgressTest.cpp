#include "core/Busy.h"
#include "core/ProgressTimer.h"

#include "platform/os/Clock.h"
#include "platform/os/Graphics.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "support/NullCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace tarvik;

namespace busyprogress_test {

// Headless pump, fake clock and scripted UI for every test here.
class LongOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePump(&Pump);
        SetUIServices(&Ui);
        PreviousClock = SetClock(&Fake);
    }
    void TearDown() override {
        SetClock(PreviousClock);
        SetUIServices(nullptr);
        SetMessagePump(nullptr);
    }
    THeadlessMessagePump Pump;
    TScriptedUIServices Ui;
    TFakeClock Fake{45000.0};
    TClock* PreviousClock = nullptr;
};

struct TPosCounter {
    int Count = 0;
    void Changed(TObject*) { ++Count; }
};

TEST_F(LongOperationTest, SubTasksShareAndClampTheSteps) {
    TProgressTimer p;
    EXPECT_EQ(p.CurPos(), -1);
    p.Start(100, "Outer");
    EXPECT_TRUE(Pump.WindowsDisabled);
    EXPECT_EQ(Ui.ScreenCursor(), crHourGlass);
    for (int i = 0; i < 150; ++i) p.Step(1);
    EXPECT_EQ(p.CurPos(), 100);  // clamped to the sub-task's end
    p.Stop();
    EXPECT_FALSE(Pump.WindowsDisabled);
    EXPECT_EQ(Ui.ScreenCursor(), crDefault);

    p.Start(100, "Outer");
    p.Step(50);
    p.Start(10, "Inner");  // from 50 to 60
    EXPECT_EQ(p.Text(), "Inner");
    p.Step(25);
    EXPECT_EQ(p.CurPos(), 60);
    p.Stop();
    EXPECT_EQ(p.CurPos(), 60);
    EXPECT_EQ(p.Text(), "Outer");
    p.Start(80, "Beyond");  // 60 + 80 passes the outer end
    EXPECT_EQ(p.MaxPos(), 140);
    p.StepTo(30);
    EXPECT_EQ(p.CurPos(), 90);
    p.Stop();
    p.Stop();
    EXPECT_EQ(p.CurPos(), 100);
    EXPECT_FALSE(p.Started());
    EXPECT_FALSE(Pump.WindowsDisabled);
    EXPECT_EQ(Pump.DisableCount, 2);  // once per outermost task

    // Frozen: Start/Stop pairs leave position, stack and windows alone.
    p.Freeze();
    p.Start(10);
    p.Step(5);
    p.Stop();
    EXPECT_EQ(p.CurPos(), 100);
    EXPECT_FALSE(p.Started());
    EXPECT_EQ(Pump.DisableCount, 2);
    p.Thaw();
}

TEST_F(LongOperationTest, EscapeWhileRunningOnly) {
    TProgressTimer p;
    p.Start(10);
    Pump.PressKey(65);
    EXPECT_FALSE(p.Escape());
    Pump.PressKey(27);
    EXPECT_TRUE(p.Escape());
    p.Stop();
    p.SetEscape(false);
    Pump.PressKey(27);  // the hook is gone once the work ends
    EXPECT_FALSE(p.Escape());
    p.Start(10);
    EXPECT_FALSE(p.Escape());  // each outermost task starts afresh
    p.Stop();
}

TEST_F(LongOperationTest, BreathingAndTheRemainingTimeEstimate) {
    TProgressTimer p;
    TPosCounter counter;
    p.PosChanged = MakeMethod(&counter, &TPosCounter::Changed);
    p.Start(1000, "Copying", true);
    EXPECT_EQ(Pump.ProcessCount, 1);  // the hint is shown at once
    p.Start(400, "Part one");
    std::vector<std::string> texts;
    // 200 ms per step: a breath every ten steps (2 s), a sample every twelfth breath.
    for (int i = 0; i < 380; ++i) {
        Fake.Advance(200);
        p.Step(1);
        texts.push_back(p.TimeText());
    }
    EXPECT_GT(Pump.ProcessCount, 30);
    // No estimate until the second sample, about 24 s after the first one.
    EXPECT_EQ(texts[100], "Press <Esc> to stop");
    EXPECT_EQ(p.GetTimeLeft(), p.GetTimeLeft());  // a number once estimated
    ASSERT_GT(p.GetTotalTime(), 0);
    // Linear in the samples: 0.2 s per step over 1000 steps from the first breath (2 s in).
    EXPECT_NEAR(p.GetTotalTime(), 202.0 / 60, 0.01);
    const double left = p.GetTimeLeft();
    EXPECT_NEAR(left, (202.0 - 380 * 0.2) / 60, 0.01);
    EXPECT_EQ(p.TimeText(), "2/3 Minutes remaining. Press <Esc> to stop");
    for (int i = 0; i < 300; ++i) p.Step(1);
    EXPECT_EQ(p.CurPos(), 400);  // the inner task's end
    p.Stop();
    p.Stop();
    EXPECT_GT(counter.Count, 0);
}

TEST_F(LongOperationTest, TimeTexts) {
    struct Case {
        double minutesTotal, minutesElapsed;
        const char* text;
    };
    // Drive the estimate directly through the public position and the clock: a task whose
    // samples predict the given total.
    const Case cases[] = {
        {10, 3, "7/10 Minutes remaining. Press <Esc> to stop"},
        {1.2, 0.7, "1 Minute remaining. Press <Esc> to stop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TProgressTimer p;
        Fake.SetNow(45000.0);
        p.Start(1000);
        // Uniform progress: 1000 steps over minutesTotal.
        const double msPerStep = c.minutesTotal * 60000 / 1000;
        int steps = 0;
        while (steps < 1000 && Fake.Now() - 45000.0 < c.minutesElapsed / 1440 + 1e-9) {
            Fake.Advance(msPerStep);
            p.Step(1);
            ++steps;
        }
        EXPECT_GT(p.GetTotalTime(), 0);
        EXPECT_EQ(p.TimeText(), c.text);
        p.Stop();
    }
}

// Records fills and texts with the clip in force; text is 7 pixels per byte.
class TRecordingCanvas : public TNullCanvas {
public:
    struct TOp {
        std::string Kind;  // "fill" or "text"
        TRect Rect{};      // fill rectangle, or the clip of a text (full when none)
        TColor Color = 0;
        std::string Text;
        int32_t X = 0;
    };
    std::vector<TOp> Ops;

    TRecordingCanvas() : TNullCanvas(400, 20) {}
    void FillRect(const TRect& r) override { Ops.push_back({"fill", r, Brush.Color, {}, 0}); }
    void IntersectClipRect(const TRect& r) override {
        FClip = TRect{std::max(FClip.Left, r.Left), std::max(FClip.Top, r.Top), std::min(FClip.Right, r.Right),
                      std::min(FClip.Bottom, r.Bottom)};
    }
    void RemoveClip() override { FClip = kNoClip; }
    bool HasClip() const override { return !(FClip == kNoClip); }
    void Save() override { FSaved.push_back(FClip); }
    void Restore() override {
        if (FSaved.empty()) return;
        FClip = FSaved.back();
        FSaved.pop_back();
    }
    void TextOut(int32_t x, int32_t, std::string_view text) override {
        Ops.push_back({"text", FClip, Font.Color, std::string(text), x});
    }
    TSize TextExtent(std::string_view text) override { return {int32_t(7 * text.size()), 13}; }
    int32_t DrawText(std::string_view, TRect&, uint32_t) override { return 13; }

private:
    static constexpr TRect kNoClip{-100000, -100000, 100000, 100000};
    TRect FClip = kNoClip;
    std::vector<TRect> FSaved;
};

TEST_F(LongOperationTest, DrawProgressBarTextsAndClips) {
    TProgressTimer p;
    TRecordingCanvas idle;
    p.DrawProgress(idle, TRect{0, 0, 400, 20}, clBtnFace);
    ASSERT_EQ(idle.Ops.size(), 1u);  // no task: the (empty) text only

    p.Start(200, "Loading items...");
    p.Step(50);
    TRecordingCanvas c;
    p.DrawProgress(c, TRect{0, 0, 400, 20}, clBtnFace);
    ASSERT_EQ(c.Ops.size(), 5u);
    EXPECT_EQ(c.Ops[0].Kind, "fill");
    EXPECT_EQ(c.Ops[0].Color, clBtnFace);
    EXPECT_EQ(c.Ops[1].Rect, (TRect{0, 0, 100, 20}));  // a quarter of the width
    EXPECT_EQ(c.Ops[1].Color, clNavy);
    const std::string time = "Press <Esc> to stop";
    const int32_t limit = 400 - 7 * int32_t(time.size()) - 20;
    // The task text twice: white over the bar, window text from the bar's end to the limit.
    EXPECT_EQ(c.Ops[2].Text, "Loading items...");
    EXPECT_EQ(c.Ops[2].Color, clWhite);
    EXPECT_EQ(c.Ops[2].Rect.Right, 100);
    EXPECT_EQ(c.Ops[3].Color, clWindowText);
    EXPECT_EQ(c.Ops[3].Rect.Left, 100);
    EXPECT_EQ(c.Ops[3].Rect.Right, limit);
    EXPECT_EQ(c.Ops[4].Text, time);
    EXPECT_EQ(c.Ops[4].X, 400 - 7 * int32_t(time.size()) - 2);
    p.Stop();
}

TEST_F(LongOperationTest, WaitCursorNests) {
    Ui.SetScreenCursor(crCross);
    BeginWaitCursor();
    BeginWaitCursor();
    EXPECT_EQ(Ui.ScreenCursor(), crHourGlass);
    EndWaitCursor();
    EXPECT_EQ(Ui.ScreenCursor(), crHourGlass);
    EndWaitCursor();
    EXPECT_EQ(Ui.ScreenCursor(), crCross);
    EndWaitCursor();  // unmatched: the default cursor, the count stays 0
    EXPECT_EQ(Ui.ScreenCursor(), crDefault);
    EXPECT_EQ(WaitCursorCount(), 0);
}

TEST_F(LongOperationTest, BusyHandlerKeepsWarningsAndErrorsAcrossNestedTasks) {
    TBusyHandler b;
    b.Chat("ignored");
    EXPECT_EQ(b.Stack[0].ChatMsg, "");
    b.Warn("early warning");  // no task: still recorded
    EXPECT_EQ(b.Warnings, std::vector<std::string>{"early warning"});

    b.Start("Importing", mtInfo, true);
    EXPECT_TRUE(b.Warnings.empty());  // an outermost task starts afresh
    Fake.Advance(1500);
    b.Warn("%s has no geometry", {std::string("row 7")});
    b.Abort();
    b.Start("Reading file", mtFixed);
    EXPECT_TRUE(b.Aborted);  // a nested task keeps the outer state
    b.Error("Bad record %d", {42});
    b.Chat("50 %", mtTransient);
    EXPECT_EQ(b.Stack[1].ChatMsg, "50 %");
    EXPECT_EQ(b.Stack[1].ChatMsgType, mtTransient);
    EXPECT_EQ(b.Stack[1].ErrorMsg, "Bad record 42");
    Fake.Advance(500);
    b.Done("");  // closes without touching the status lines
    EXPECT_EQ(b.Stack[1].ChatMsg, "50 %");
    EXPECT_EQ(b.TaskDepth, 1);
    b.Done("Imported %d rows", {10}, mtFixed, true);
    EXPECT_EQ(b.TaskDepth, 0);
    EXPECT_TRUE(b.StayOpen);
    EXPECT_EQ(b.Stack[0].ChatMsg, "Imported 10 rows");
    EXPECT_EQ(b.Stack[0].InfoMsg, "Importing");
    EXPECT_FALSE(b.Stack[0].InfoMsgPending);
    EXPECT_EQ(b.Warnings, std::vector<std::string>{"row 7 has no geometry"});
    EXPECT_EQ(b.Errors, std::vector<std::string>{"Bad record 42"});
    EXPECT_EQ(b.ErrorMsg, "Bad record 42");
    EXPECT_DOUBLE_EQ(b.Duration, 2000);
    EXPECT_DOUBLE_EQ(b.Stack[0].Duration, 2000);

    b.Stop();  // unmatched: nothing happens
    EXPECT_EQ(b.TaskDepth, 0);

    for (int i = 0; i < 11; ++i) b.Start("level " + std::to_string(i));
    EXPECT_EQ(b.Stack.size(), 20u);
    EXPECT_EQ(b.Stack[10].InfoMsg, "level 10");
    EXPECT_EQ(b.Stack[0].InfoMsg, "level 0");
    for (int i = 0; i < 11; ++i) b.Stop();
    EXPECT_FALSE(b.Aborted);

    // The global handler is replaceable.
    TBusyHandler mine;
    SetBusyHandler(&mine);
    EXPECT_EQ(&BusyHandler(), &mine);
    SetBusyHandler(nullptr);
    EXPECT_NE(&BusyHandler(), &mine);
}

TEST_F(LongOperationTest, TimerReadingsAndMemory) {
    const int64_t mark = GetTimerMark();
    Fake.Advance(250);
    EXPECT_DOUBLE_EQ(MillisecondsSince(mark), 250);
    UpdateMemoryStatus();
    EXPECT_GT(MemoryStatus().AvailPhys, 0);
    EXPECT_EQ(MemoryStatus().AvailPhysChange, MemoryStatus().AvailPhys);  // first snapshot
    EXPECT_GE(MemoryStatus().AvailVirtual, 0);
}

}  // namespace busyprogress_test
