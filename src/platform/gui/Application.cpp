/*
 * Runs the program's event loop on top of Qt and hands its events, idle time, timers and failures
 * to the program's own callbacks. Initialize must come first: it makes the Qt application if there
 * is none, then the TApplication, whose event filter sees events ahead of their receivers. That
 * filter feeds input to FilterMessage and schedules the idle pass, which runs from a zero-length
 * timer. Exceptions that escape a handler end in notify, which describes the event in the user's
 * terms and queues a report; callbacks called directly from here catch their own and show a
 * message box.
 */
#include "platform/gui/Application.h"

#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtMessagePump.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "platform/gui/QtServices.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <map>
#include <optional>

namespace tarvik {

namespace application_detail {

TApplication* GApplication = nullptr;
// QApplication keeps a reference to the argument count and uses the array for as long as it lives,
// so both have static storage.
int GArgc = 1;
char GArg0[] = "tarvik-gis";
char* GArgv[] = {GArg0, nullptr};

// Letters, digits and function keys are consecutive in both sets, so an offset is enough: Key_C is
// Key_A + 2 and gives 'A' + 2, 'C'. Zero means the key has no code here, and callers test for it.
int VirtualKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab: return VK_TAB;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        default: return 0;
    }
}

// Sees every event before its receiver: the message filter, and the trigger of the idle pass.
class TAppEventFilter : public QObject {
public:
    // Returning true stops the event before its receiver gets it, which happens just when
    // FilterMessage reports it as handled. Such an event does not schedule an idle pass either.
    bool eventFilter(QObject* watched, QEvent* event) override {
        TApplication* app = GApplication;
        if (!app) return false;
        const QEvent::Type t = event->type();
        switch (t) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::Wheel: {
                // An input event travels from the window to the widget and up the parent
                // chain as one object: the filter sees it once.
                const auto* input = static_cast<QInputEvent*>(event);
                // The address alone does not identify an event, since a later one may be built at
                // the same place; type and timestamp must match too. A repeat skips the message
                // filter but still reaches the idle check below.
                if (event == FLastEvent && t == FLastType && input->timestamp() == FLastTime)
                    break;
                FLastEvent = event;
                FLastType = t;
                FLastTime = input->timestamp();
                const int key = (t == QEvent::KeyPress || t == QEvent::KeyRelease)
                                    ? static_cast<QKeyEvent*>(event)->key()
                                    : 0;
                if (app->FilterMessage(watched, t, key)) return true;
                break;
            }
            default: break;
        }
        // The idle timer's own tick does not ask for another pass. The next one comes from some
        // other event, or from OnIdle leaving its done flag false.
        if (t != QEvent::Timer || watched != app_idle_timer) app->ScheduleIdle();
        return false;
    }
    // Kept for comparison and never dereferenced: the event it points to may be long gone.
    const QEvent* FLastEvent = nullptr;
    QEvent::Type FLastType = QEvent::None;
    quint64 FLastTime = 0;
    QObject* app_idle_timer = nullptr;
};

// A caption as the user reads it: without accelerator marks and the shortcut after a tab.
std::string ShownText(QString Text) {
    Text = Text.section(QLatin1Char('\t'), 0, 0);
    // A doubled ampersand stands for a real one, so it is parked as \x01 while the single marks
    // are removed. "&Save && Close\tCtrl+S" loses its shortcut, then becomes "Save & Close".
    Text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    Text.remove(QLatin1Char('&'));
    Text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return Text.trimmed().toStdString();
}

// The command a click or key in a menu chooses, taken before the menu runs it (it lets go of
// its active command first); null for other events. Every event of the program passes here:
// its type is looked at before the receiver's class.
QAction* MenuCommandOf(const QObject* Receiver, const QEvent* Event) {
    const QEvent::Type type = Event ? Event->type() : QEvent::None;
    if (type != QEvent::MouseButtonRelease && type != QEvent::KeyPress) return nullptr;
    const auto* menu = qobject_cast<const QMenu*>(Receiver);
    if (!menu) return nullptr;
    // A click is resolved by its position, which gives null between or outside the items; a key
    // press has no position, so the highlighted item is taken, whatever the key was.
    if (type == QEvent::MouseButtonRelease)
        return menu->actionAt(static_cast<const QMouseEvent*>(Event)->position().toPoint());
    return menu->activeAction();
}

// Where an event went, in the user's terms: the menu command (Command when the menu chose
// one) or the button it worked, else the window it lay in. A class or object name means
// nothing to the user and is never named.
std::string UserPlaceOf(const QObject* Receiver, const QAction* Command) {
    if (const auto* menu = qobject_cast<const QMenu*>(Receiver)) {
        if (!Command) Command = menu->activeAction();
        std::string path = Command ? ShownText(Command->text()) : std::string();
        // Climbs from the innermost menu through parents that are menus themselves, putting each
        // title in front. The command "Image" in "Export" under "File" becomes "File > Export >
        // Image"; menus without a title add nothing.
        for (const QMenu* m = menu; m; m = qobject_cast<const QMenu*>(m->parentWidget())) {
            const std::string title = ShownText(m->title());
            if (!title.empty()) path = path.empty() ? title : title + " > " + path;
        }
        if (!path.empty()) return "the command \"" + path + "\"";
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(Receiver)) {
        std::string caption = ShownText(button->text());
        // A button that shows just an icon has no text, so its tool tip names it. With neither,
        // the window's title is tried next.
        if (caption.empty()) caption = ShownText(button->toolTip());
        if (!caption.empty()) return "the button \"" + caption + "\"";
    }
    const auto* widget = qobject_cast<const QWidget*>(Receiver);
    if (const QWidget* window = widget ? widget->window() : nullptr) {
        // "[*]" is Qt's placeholder for the modified mark in a window title. It is removed from
        // the returned copy, and the window keeps its own title.
        const std::string title = ShownText(window->windowTitle().remove(QLatin1String("[*]")));
        if (!title.empty()) return "the window \"" + title + "\"";
    }
    return "the program";
}

// What the user was doing when an event failed, for the report of the error it raised.
std::string EventWhat(const QObject* Receiver, QEvent::Type Type, const QAction* Command) {
    // The place is worked out first and the event type then picks the phrase around it, so a
    // failed paint in a window titled "Map" reads: drawing the window "Map".
    const std::string place = UserPlaceOf(Receiver, Command);
    switch (Type) {
        case QEvent::Paint: return "drawing " + place;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return "a click on " + place;
        case QEvent::MouseMove: return "a mouse move over " + place;
        case QEvent::Wheel: return "a wheel turn over " + place;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: return "a key press in " + place;
        case QEvent::Resize: return "resizing " + place;
        case QEvent::Show: return "showing " + place;
        case QEvent::Close: return "closing " + place;
        default: return "work in " + place;
    }
}

// The event being dispatched now, the innermost one: a command it runs is named by it.
struct TDispatched {
    const QObject* Receiver = nullptr;
    QEvent::Type Type = QEvent::None;
};
// Kept per thread, because Qt dispatches events in each thread that runs a loop, and one thread's
// event must not name another's command.
thread_local TDispatched GDispatched;

// The one place where an exception leaving an event handler is caught: the toolkit is never
// unwound past its dispatch, the error is reported, and the loop goes on with the next event.
class TQtApplication : public QApplication {
public:
    TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* Receiver, QEvent* Event) override {
        // The command may delete its own action while it runs. The guarded pointer then turns
        // null, and the description falls back to the menu's active action, if it has one.
        const QPointer<QAction> command = MenuCommandOf(Receiver, Event);
        const QEvent::Type type = Event ? Event->type() : QEvent::None;
        // Dispatch nests, for example when a handler opens a modal dialog. The outer event is
        // saved before the assignment below and restored on every way out; as this object lives
        // outside the try block, the current event is still in place while the catch block
        // reports.
        struct TOuter {
            TDispatched Saved = GDispatched;
            ~TOuter() { GDispatched = Saved; }
        } outer;
        GDispatched = TDispatched{Receiver, type};
        try {
            return QApplication::notify(Receiver, Event);
        } catch (...) {
            ReportEscapedException(EventWhat(Receiver, type, command.data()));
            return false;
        }
    }
};

struct TEscapedErrors {
    TEventErrorReport Report;
    // The reports made lately, by what failed and how, with when they were made.
    std::map<std::string, std::chrono::steady_clock::time_point> Recent;
    // Counts every reported failure, including repeats that are kept from the user.
    int64_t Count = 0;
};

// Built on first use, so the report callback can be set before the application object exists.
TEscapedErrors& EscapedErrors() {
    static TEscapedErrors errors;
    return errors;
}

// A report equal to one made within this time is not made again.
constexpr std::chrono::seconds RepeatedReportQuiet{30};

}  // namespace application_detail

using namespace application_detail;

void SetEventErrorReport(TEventErrorReport Report) { EscapedErrors().Report = std::move(Report); }

int64_t EscapedErrorCount() { return EscapedErrors().Count; }

// Names the command by the menu or button that received the current event. When it came another
// way, such as a shortcut, the first menu holding the action stands in, so a Shortcut event for
// "Save" reads: work in the command "File > Save". With no such menu the place is "the program".
std::string CommandWhat(const QAction* Command) {
    const QObject* chooser = GDispatched.Receiver;
    if (!qobject_cast<const QMenu*>(chooser) && !qobject_cast<const QAbstractButton*>(chooser)) {
        chooser = nullptr;
        if (Command)
            for (const QObject* shown : Command->associatedObjects())
                if (qobject_cast<const QMenu*>(shown)) {
                    chooser = shown;
                    break;
                }
    }
    return EventWhat(chooser, GDispatched.Type, Command);
}

std::string ButtonCommandWhat(const QAbstractButton* Button) { return "a click on " + UserPlaceOf(Button, nullptr); }

std::string MenuOpeningWhat(const QMenu* Menu) {
    std::string path;
    // Titles are gathered from the inside out, so the path reads from the outermost menu. A null
    // Menu skips the loop and ends in the general phrase at the bottom.
    for (const QMenu* m = Menu; m; m = qobject_cast<const QMenu*>(m->parentWidget())) {
        const std::string title = ShownText(m->title());
        if (!title.empty()) path = path.empty() ? title : title + " > " + path;
    }
    if (!path.empty()) return "opening the menu \"" + path + "\"";
    // A popup menu has no title: the window it opens over names it.
    const QWidget* owner = Menu ? Menu->parentWidget() : nullptr;
    if (const QWidget* window = owner ? owner->window() : nullptr) {
        const std::string title = ShownText(window->windowTitle().remove(QLatin1String("[*]")));
        if (!title.empty()) return "opening a menu of the window \"" + title + "\"";
    }
    return "opening a menu";
}

// Meant to be called inside a catch block, as notify does. When HandledErrorMessage gives no
// message, nothing is counted or reported.
void ReportEscapedException(const std::string& What) {
    if (const std::optional<std::string> message = HandledErrorMessage()) ReportEventError(What, *message);
}

// Counts the failure, drops it if the same text was reported lately, and otherwise queues it for
// display. The key joins What and Message, so the same message from another place is reported
// separately.
void ReportEventError(const std::string& What, const std::string& Message) {
    TEscapedErrors& errors = EscapedErrors();
    ++errors.Count;
    const std::string key = What + "\n" + Message;
    const auto now = std::chrono::steady_clock::now();
    // Expired entries go first, which keeps the map small and lets the insertion below serve as
    // the repeat test. For one error at 0, 20 and 30 seconds, the second is dropped and the third
    // shown; a dropped repeat does not extend the quiet time.
    std::erase_if(errors.Recent, [now](const auto& r) { return now - r.second >= RepeatedReportQuiet; });
    if (!errors.Recent.emplace(key, now).second) return;
    // A modal dialog is answered with a message box; elsewhere the report stays out of the way.
    const bool modal = QApplication::activeModalWidget() != nullptr;
    // Captures copies, since the queued call runs after this function has returned. The modal
    // state is that of the moment of failure, whereas the report callback is looked up when the
    // call runs.
    auto show = [What, Message, modal] {
        const TEventErrorReport& report = EscapedErrors().Report;
        try {
            if (modal || !report)
                UIServices().ShowException(Message);
            else
                report(What, Message);
        } catch (...) {
            // A report that fails itself must not start the round again.
        }
    };
    // Queued so that the failed handler is fully unwound before any window opens. Without an
    // application object there is no queue to post to, so the report is shown at once.
    if (qApp)
        QMetaObject::invokeMethod(qApp, show, Qt::QueuedConnection);
    else
        show();
}

// The direct route for callbacks called from this code: it shows the message immediately, without
// the count or the repeat check of ReportEventError.
void HandleEventException() {
    if (const std::optional<std::string> message = HandledErrorMessage()) UIServices().ShowException(*message);
}

TApplication* TApplication::Initialize() { return Initialize(GArgc, GArgv); }

// Later calls return the existing object and ignore their arguments. The Qt application has to
// exist before TApplication is constructed, because the constructor installs its filter on it.
TApplication* TApplication::Initialize(int& argc, char** argv) {
    if (GApplication) return GApplication;
    if (!qApp) new TQtApplication(argc, argv);
    GApplication = new TApplication();
    return GApplication;
}

TApplication* TApplication::Instance() { return GApplication; }

TApplication::TApplication() {
    RegisterQtGraphics();
    InstallQtServices();
    InstallQtMessagePump();
    auto* filter = new TAppEventFilter();
    FFilter = filter;
    FIdleTimer = new QTimer();
    FIdleTimer->setSingleShot(true);
    FIdleTimer->setInterval(0);
    // The filter must know the idle timer before it is installed, or it could not tell that
    // timer's ticks from others.
    filter->app_idle_timer = FIdleTimer;
    QObject::connect(FIdleTimer, &QTimer::timeout, [this] { RunIdle(); });
    qApp->installEventFilter(FFilter);
}

TApplication::~TApplication() {
    if (qApp) qApp->removeEventFilter(FFilter);
    delete FFilter;
    delete FIdleTimer;
}

// Handles what is pending and returns without waiting. Handlers run inside this call, so the
// caller's state may have changed when it comes back.
void TApplication::ProcessMessages() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Unlike ProcessMessages, sleeps until an event arrives if none is pending.
void TApplication::HandleMessage() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int TApplication::Run() {
    FTerminated = false;
    // Asks for a first idle pass, so OnIdle runs at startup without waiting for user input.
    ScheduleIdle();
    return QApplication::exec();
}

void TApplication::Terminate() {
    FTerminated = true;
    QCoreApplication::quit();
}

void TApplication::SetTitle(const std::string& title) {
    FTitle = title;
    QApplication::setApplicationDisplayName(QString::fromStdString(title));
}

void TApplication::SetHint(const std::string& hint) {
    // Setting the same hint again does not call OnHint. On a change the text is stored first, so
    // the handler already finds the new one.
    if (hint == FHint) return;
    FHint = hint;
    if (OnHint) OnHint(this);
}

// The call runs on a later turn of the event loop, never inside PostCall. The sender is held as a
// plain pointer and must still exist by then. Exceptions are caught here, so they show a message
// box and do not reach notify.
void TApplication::PostCall(TNotifyEvent event, TObject* sender) {
    QMetaObject::invokeMethod(
        qApp,
        [event, sender] {
            try {
                event(sender);
            } catch (...) {
                HandleEventException();
            }
        },
        Qt::QueuedConnection);
}

bool TApplication::ModalActive() const { return QApplication::activeModalWidget() != nullptr; }

QWidget* TApplication::ActiveWindow() const { return QApplication::activeWindow(); }

// The list holds just the windows this call disabled. Windows that were already disabled, say by
// an outer dialog, are left out, so passing the list to EnableTaskWindows does not enable them too
// early.
std::vector<QWidget*> TApplication::DisableTaskWindows(QWidget* except) {
    std::vector<QWidget*> list;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == except || !w->isVisible() || !w->isEnabled()) continue;
        w->setEnabled(false);
        list.push_back(w);
    }
    return list;
}

void TApplication::EnableTaskWindows(const std::vector<QWidget*>& windows) {
    // A window may have been destroyed since it was disabled. Its pointer is looked up among the
    // living top-level windows before it is used.
    const QWidgetList alive = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (alive.contains(w)) w->setEnabled(true);
}

// KeyDownHook comes first and runs even when OnMessage is not set, but it cannot hold the key
// back. OnMessage alone decides the result, and true keeps the event from its target.
bool TApplication::FilterMessage(QObject* target, int qtEventType, int qtKey) {
    if (KeyDownHook && qtEventType == QEvent::KeyPress) {
        const int key = VirtualKey(qtKey);
        try {
            if (key) KeyDownHook(key);
        } catch (...) {
            HandleEventException();
        }
    }
    if (!OnMessage) return false;
    TMsg msg;
    msg.Target = target;
    switch (qtEventType) {
        case QEvent::KeyPress: msg.Kind = msgKeyDown; break;
        case QEvent::KeyRelease: msg.Kind = msgKeyUp; break;
        case QEvent::MouseButtonPress: msg.Kind = msgMouseDown; break;
        case QEvent::MouseButtonRelease: msg.Kind = msgMouseUp; break;
        case QEvent::MouseMove: msg.Kind = msgMouseMove; break;
        case QEvent::Wheel: msg.Kind = msgWheel; break;
        default: msg.Kind = msgOther; break;
    }
    // Mouse and wheel events arrive with key 0, which maps to 0. Keys without a code also give 0
    // here, though the hook above skips them.
    msg.Key = VirtualKey(qtKey);
    bool handled = false;
    try {
        OnMessage(msg, handled);
    } catch (...) {
        HandleEventException();
    }
    return handled;
}

void TApplication::ScheduleIdle() {
    // Any number of events before the pass share one timer start, so a burst of mouse moves leads
    // to a single OnIdle call.
    if (FIdleScheduled || !OnIdle) return;
    FIdleScheduled = true;
    FIdleTimer->start();
}

void TApplication::RunIdle() {
    // Cleared before the handler runs, so events dispatched during OnIdle can schedule the next
    // pass.
    FIdleScheduled = false;
    if (!OnIdle) return;
    // One pass is enough unless the handler sets this to false; then passes repeat, with the event
    // loop running between them.
    bool done = true;
    try {
        OnIdle(this, done);
    } catch (...) {
        HandleEventException();
    }
    if (!done) ScheduleIdle();
}

// ---------------------------------------------------------------------------------------------

TTimer::TTimer() : FTimer(std::make_unique<QTimer>()) {
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Fire(); });
    // Enabled from the start, as a timer dropped on a form is.
    Update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value) {
    FEnabled = value;
    Update();
}

void TTimer::SetInterval(int32_t ms) {
    FInterval = ms;
    Update();
}

void TTimer::SetSingleShot(bool value) {
    FSingleShot = value;
    Update();
}

void TTimer::Restart() {
    FEnabled = true;
    Update();
}

// Stopping first means that each setter restarts the wait: if 900 ms of a 1000 ms interval have
// passed, setting the interval again gives a full 1000 ms. An interval of zero or less keeps the
// timer stopped even while FEnabled is true.
void TTimer::Update() {
    FTimer->stop();
    if (FEnabled && FInterval > 0) {
        FTimer->setSingleShot(FSingleShot);
        FTimer->start(FInterval);
    }
}

void TTimer::Fire() {
    // Cleared before OnTimer, so a handler that calls Restart leaves the timer enabled and running
    // for another shot.
    if (FSingleShot) FEnabled = false;
    if (!OnTimer) return;
    try {
        OnTimer(this);
    } catch (...) {
        HandleEventException();
    }
}

}  // namespace tarvik
