// The Qt event-loop services long operations use: the key-down hook, task windows, timers.
#include "platform/gui/Application.h"
#include "platform/gui/QtMessagePump.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

using namespace tarvik;

namespace {

// MakeMethod takes the log's address, so the log must outlive whatever calls it. The timer test
// declares it before the timer, which is therefore destroyed first.
struct KeyLog : TObject {
    std::vector<int32_t> Keys;
    int Ticks = 0;
    void KeyDown(int32_t key) { Keys.push_back(key); }
    void Tick(TObject*) { ++Ticks; }
};

}  // namespace

TEST(QtMessagePump, InstalledByTheApplication) {
    EXPECT_NE(dynamic_cast<TQtMessagePump*>(&MessagePump()), nullptr);
}

TEST(QtMessagePump, KeyDownHookSeesEscape) {
    QWidget window;
    window.show();
    KeyLog log;
    // The pump is shared by the whole process, so the hook found here is kept. SetKeyDownHook
    // returns the hook it replaces, so the last line both restores the old one and checks that
    // ours was still installed.
    const TKeyDownHook previous = MessagePump().SetKeyDownHook(MakeMethod(&log, &KeyLog::KeyDown));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    press.setTimestamp(77);
    // sendEvent delivers before it returns, so the log can be read without turning the event loop.
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    release.setTimestamp(78);
    QCoreApplication::sendEvent(&window, &release);
    // Comparing the whole vector checks two things: Qt's key code arrives as the virtual key code,
    // and the release adds no second entry.
    EXPECT_EQ(log.Keys, std::vector<int32_t>{VK_ESCAPE});
    EXPECT_EQ(MessagePump().SetKeyDownHook(previous), MakeMethod(&log, &KeyLog::KeyDown));
}

TEST(QtMessagePump, TaskWindowsAndTimers) {
    QWidget a, b;
    a.show();
    b.show();
    auto windows = MessagePump().DisableTaskWindows();
    // No window is active offscreen: both are disabled.
    EXPECT_FALSE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    MessagePump().EnableTaskWindows(std::move(windows));
    EXPECT_TRUE(a.isEnabled());
    EXPECT_TRUE(b.isEnabled());

    KeyLog log;
    auto timer = MessagePump().CreateTimer();
    timer->OnTimer = MakeMethod(&log, &KeyLog::Tick);
    timer->SetInterval(5);
    timer->SetEnabled(true);
    QElapsedTimer clock;
    // Ticks arrive while ProcessMessages runs, so the test has to keep pumping. The 3000 ms limit
    // turns a timer that never fires into a failed check instead of a hang.
    clock.start();
    while (log.Ticks < 2 && clock.elapsed() < 3000) MessagePump().ProcessMessages();
    EXPECT_GE(log.Ticks, 2);
    timer->SetEnabled(false);
    // Counted after the timer is switched off. The 30 ms of pumping that follow span six intervals
    // of 5 ms, so a timer still running would show.
    const int ticks = log.Ticks;
    clock.restart();
    while (clock.elapsed() < 30) MessagePump().ProcessMessages();
    EXPECT_EQ(log.Ticks, ticks);
}

TEST(QtMessagePump, ErrorsOfTimerHandlersAreReportedNotThrown) {
    struct Raiser : TObject {
        int Calls = 0;
        bool Abort = false;
        void Tick(TObject*) {
            // Counted before anything is thrown, so the waiting loops see the call although it
            // never returns normally.
            ++Calls;
            // The member Abort hides the function of that name here, hence the namespace.
            if (Abort) tarvik::Abort();
            throw EConvertError("'x' is not a valid integer value");
        }
    } raiser;
    TScriptedUIServices script;
    IUIServices* previous = &UIServices();
    SetUIServices(&script);
    auto timer = MessagePump().CreateTimer();
    timer->OnTimer = MakeMethod(&raiser, &Raiser::Tick);
    timer->SetInterval(1);
    timer->SetEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (raiser.Calls < 1 && clock.elapsed() < 3000) MessagePump().ProcessMessages();
    raiser.Abort = true;
    // One ProcessMessages call may run several ticks, so the count can be above 1. Each call
    // counted so far raised the conversion error; every later one aborts.
    const int before = raiser.Calls;
    while (raiser.Calls < before + 1 && clock.elapsed() < 3000) MessagePump().ProcessMessages();
    timer->SetEnabled(false);
    // Restored before the ASSERT below, which leaves the test on failure while script is a local
    // about to be destroyed.
    SetUIServices(previous);
    ASSERT_GE(script.Prompts().size(), 1u);
    EXPECT_EQ(script.Prompts()[0].Kind, "exception");
    EXPECT_EQ(script.Prompts()[0].Text, "'x' is not a valid integer value");
    // The silent abort adds nothing.
    EXPECT_EQ(script.Prompts().size(), static_cast<size_t>(before));
}
