// The application object on Qt: start-up of the GUI services, the message pump with its
// filter, the idle event, the hint text, and timers.
#pragma once

#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QObject;
class QTimer;
class QWidget;

namespace tarvik {

// Virtual key codes the message filter reports (letters and digits are their upper-case ASCII).
enum : int32_t {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_INSERT = 45,
    VK_DELETE = 46,
    VK_F1 = 112,
};

enum TMsgKind { msgOther, msgKeyDown, msgKeyUp, msgMouseDown, msgMouseUp, msgMouseMove, msgWheel };

// One message as the filter sees it, before it reaches its window.
struct TMsg {
    TMsgKind Kind = msgOther;
    int32_t Key = 0;  // virtual key of key messages
    QObject* Target = nullptr;
};

using TMessageEvent = TMethod<void(TMsg& msg, bool& handled)>;
// Done = false asks for another idle call before waiting for the next message.
using TIdleEvent = TMethod<void(TObject* sender, bool& done)>;

class TApplication : public TObject {
public:
    // Makes the QApplication when there is none yet (arguments empty) and the one
    // TApplication, and installs the Qt graphics, settings, UI services and pump. Idempotent.
    static TApplication* Initialize();
    static TApplication* Initialize(int& argc, char** argv);
    static TApplication* Instance();

    std::string ClassName() const override { return "TApplication"; }

    // Processes every pending message, then returns.
    void ProcessMessages();
    // Waits for at least one message and processes it; the idle event follows when the
    // queue is empty.
    void HandleMessage();
    // The main loop until Terminate.
    int Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title);
    // The status-bar hint; OnHint fires when it changes.
    const std::string& Hint() const { return FHint; }
    void SetHint(const std::string& hint);

    // Runs event(sender) from the main loop once the current message is done (a posted
    // message in place of a direct call, e.g. a window closing itself).
    void PostCall(TNotifyEvent event, TObject* sender);

    // A modal dialog is open.
    bool ModalActive() const;
    QWidget* ActiveWindow() const;

    TMessageEvent OnMessage;
    // Sees every key-down message before OnMessage, without handling it (the Escape key of
    // long loops).
    TMethod<void(int32_t virtualKey)> KeyDownHook;
    TIdleEvent OnIdle;
    TNotifyEvent OnHint;

    // Disables every visible top-level window except `except`; the list re-enables them.
    std::vector<QWidget*> DisableTaskWindows(QWidget* except);
    void EnableTaskWindows(const std::vector<QWidget*>& windows);

    // Used by the event filter.
    bool FilterMessage(QObject* target, int qtEventType, int qtKey);
    void RunIdle();
    void ScheduleIdle();

private:
    TApplication();
    ~TApplication() override;

    std::string FTitle;
    std::string FHint;
    bool FTerminated = false;
    bool FIdleScheduled = false;
    QObject* FFilter = nullptr;
    QTimer* FIdleTimer = nullptr;
};

inline TApplication* Application() { return TApplication::Instance(); }

// Reports the exception being handled as the application reports any error that reaches the
// top of an action (UIServices().ShowException); the silent abort shows nothing. Call only
// from a catch block; event-loop entry points (timers, idle, posted calls) use it so no
// exception unwinds through the toolkit.
void HandleEventException();

// Where an error that escaped an event, paint, timer or queued call goes when no modal dialog
// is open: What says what was being done ("painting TMapPanel"). The program installs the main
// window's report (status bar and log window); without one, and while a modal dialog is open,
// a message box shows it. Reports come from the main loop after the failed event, never from
// inside it, and the same report is not repeated while it stands (a failing paint fails on
// every paint).
using TEventErrorReport = std::function<void(const std::string& What, const std::string& Message)>;
void SetEventErrorReport(TEventErrorReport Report);
// Called by the application's event dispatch for the exception being handled (only from a
// catch block); the silent abort is not reported.
void ReportEscapedException(const std::string& What);
// The same report for an error a window caught itself and went on (a part of a map that
// failed to draw).
void ReportEventError(const std::string& What, const std::string& Message);
// Errors reported through these two in this run.
int64_t EscapedErrorCount();
// What the user is doing when Command runs, in the user's terms, for the report of its error:
// the event being dispatched ("a click on", "a key press in") and the menu or button that
// chose Command, or the menu Command belongs to when neither chose it (a shortcut, a call
// from the program): "a click on the command \"File > Import...\"".
std::string CommandWhat(const QAction* Command);
// The same for the click of a tool button: "a click on the button \"Save all\"".
std::string ButtonCommandWhat(const QAbstractButton* Button);
// The same for the filling of Menu as it opens: "opening the menu \"File > Open recent\"", or
// for a popup menu without a title the window it belongs to.
std::string MenuOpeningWhat(const QMenu* Menu);

// A timer on the main loop. Periodic unless SingleShot; setting Enabled or Interval again
// restarts the count.
class TTimer : public TObject {
public:
    TTimer();
    ~TTimer() override;

    std::string ClassName() const override { return "TTimer"; }

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    int32_t Interval() const { return FInterval; }
    void SetInterval(int32_t ms);
    bool SingleShot() const { return FSingleShot; }
    void SetSingleShot(bool value);
    // Stops and starts again with the current interval.
    void Restart();

    TNotifyEvent OnTimer;

private:
    void Update();
    void Fire();

    std::unique_ptr<QTimer> FTimer;
    bool FEnabled = true;
    int32_t FInterval = 1000;
    bool FSingleShot = false;
};

}  // namespace tarvik
