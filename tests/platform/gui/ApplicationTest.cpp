// The application object: a form opens, timers fire, the idle event runs, the message filter
// sees keys before the windows do.
#include "platform/gui/Application.h"

#include "platform/rtl/SysUtils.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


using namespace tarvik;

namespace {

// Collects what the application and the timers deliver. Its methods are bound with MakeMethod to a
// local object, so the tests clear the application's events before that object goes.
struct Recorder : TObject {
    int Timer = 0;
    int Idle = 0;
    int IdleRepeats = 0;
    std::vector<TMsg> Messages;
    bool EatEscape = false;

    void OnTimer(TObject*) { ++Timer; }
    void OnIdle(TObject*, bool& done) {
        ++Idle;
        // Asks for two more calls before waiting again.
        done = IdleRepeats == 0;
        // done is decided before the count drops: with IdleRepeats at 2 the calls answer false,
        // false, true, which makes three.
        if (IdleRepeats > 0) --IdleRepeats;
    }
    void OnMessage(TMsg& msg, bool& handled) {
        // Recorded before the decision, so an eaten key is still in the list.
        Messages.push_back(msg);
        if (EatEscape && msg.Kind == msgKeyDown && msg.Key == VK_ESCAPE) handled = true;
    }
};

class KeyCatcher : public QWidget {
public:
    int Keys = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++Keys; }
};

}  // namespace

TEST(Application, FormOpensAndTimersFire) {
    ASSERT_NE(Application(), nullptr);
    QWidget form;
    form.setWindowTitle("Tarvik GIS");
    form.resize(200, 100);
    form.show();
    Application()->ProcessMessages();
    EXPECT_TRUE(form.isVisible());

    Recorder r;
    TTimer periodic;
    EXPECT_TRUE(periodic.Enabled());
    periodic.OnTimer = MakeMethod(&r, &Recorder::OnTimer);
    periodic.SetInterval(10);
    EXPECT_TRUE(PumpUntil([&] { return r.Timer >= 3; }));

    Recorder once;
    TTimer single;
    // Switched off while it is set up, so that it cannot fire with only part of its settings.
    single.SetEnabled(false);
    single.OnTimer = MakeMethod(&once, &Recorder::OnTimer);
    single.SetSingleShot(true);
    single.SetInterval(5);
    single.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return once.Timer == 1; }));
    // The condition is never met, so PumpUntil uses up its whole limit, time enough for a
    // repeating timer of this interval to fire again.
    PumpUntil([] { return false; }, 60);
    EXPECT_EQ(once.Timer, 1);
    EXPECT_FALSE(single.Enabled());
    single.Restart();
    EXPECT_TRUE(PumpUntil([&] { return once.Timer == 2; }));
    periodic.SetEnabled(false);
}

TEST(Application, IdleEventRunsWhenTheQueueEmpties) {
    Recorder r;
    Application()->OnIdle = MakeMethod(&r, &Recorder::OnIdle);
    r.IdleRepeats = 2;
    // An event posted to the application wakes the loop, and idle follows once it has been
    // handled. postEvent takes ownership, so the event is made with new.
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::User));
    EXPECT_TRUE(PumpUntil([&] { return r.Idle >= 3; }));
    PumpUntil([] { return false; }, 50);
    // Done = true: no further calls until another message arrives.
    const int settled = r.Idle;
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(r.Idle, settled);
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::User));
    EXPECT_TRUE(PumpUntil([&] { return r.Idle > settled; }));
    Application()->OnIdle = TIdleEvent();
}

TEST(Application, MessageFilterSeesKeysFirst) {
    KeyCatcher window;
    window.show();
    Application()->ProcessMessages();
    Recorder r;
    Application()->OnMessage = MakeMethod(&r, &Recorder::OnMessage);
    quint64 time = 1000;
    auto pressEscape = [&] {
        // Every real key press has its own time stamp.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        press.setTimestamp(time += 10);
        // sendEvent delivers before it returns, so the counts can be checked without running the
        // loop.
        QCoreApplication::sendEvent(&window, &press);
    };
    pressEscape();
    ASSERT_EQ(r.Messages.size(), 1u);
    EXPECT_EQ(r.Messages[0].Kind, msgKeyDown);
    EXPECT_EQ(r.Messages[0].Key, VK_ESCAPE);
    EXPECT_EQ(window.Keys, 1);
    r.EatEscape = true;
    pressEscape();
    EXPECT_EQ(window.Keys, 1);  // handled by the filter
    Application()->OnMessage = TMessageEvent();
    pressEscape();
    EXPECT_EQ(window.Keys, 2);
}

TEST(Application, PostedCallsRunLaterInOrder) {
    struct Log : TObject {
        std::string Text;
        void A(TObject*) { Text += "a"; }
        void B(TObject*) { Text += "b"; }
    } log;
    Application()->PostCall(MakeMethod(&log, &Log::A), nullptr);
    Application()->PostCall(MakeMethod(&log, &Log::B), nullptr);
    Application()->PostCall(MakeMethod(&log, &Log::A), nullptr);
    // Nothing has run yet: posting puts a call off until messages are processed. Posting A twice
    // must give two calls, each in its place.
    EXPECT_EQ(log.Text, "");
    Application()->ProcessMessages();
    EXPECT_EQ(log.Text, "aba");
}

TEST(Application, HintAndTaskWindows) {
    Recorder r;
    int hints = 0;
    struct HintCounter : TObject {
        int* Count;
        void Changed(TObject*) { ++*Count; }
    } counter;
    counter.Count = &hints;
    Application()->OnHint = MakeMethod(&counter, &HintCounter::Changed);
    Application()->SetHint("Drawing map...");
    // Setting the same text again is not a change and must not raise OnHint a second time.
    Application()->SetHint("Drawing map...");
    EXPECT_EQ(hints, 1);
    EXPECT_EQ(Application()->Hint(), "Drawing map...");
    Application()->OnHint = TNotifyEvent();

    QWidget a, b;
    a.show();
    b.show();
    // The window passed in stays usable, as a modal dialog must. The returned value records what
    // was disabled and has to be handed back to EnableTaskWindows.
    const auto disabled = Application()->DisableTaskWindows(&b);
    EXPECT_FALSE(a.isEnabled());
    EXPECT_TRUE(b.isEnabled());
    Application()->EnableTaskWindows(disabled);
    EXPECT_TRUE(a.isEnabled());
}

namespace {

// A window whose paint, clicks and queued calls fail.
class FailingWidget : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++Paints;
        throw Exception("Point outside the projection's domain");
    }
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("bad click"); }
};

}  // namespace

// An exception that leaves an event handler is caught by the application: reported once with
// what the user was doing, in the user's terms (the window's title, the button's caption, the
// menu command), never a class or object name; the same failure again is not repeated; the
// silent abort is not reported; the program goes on.
TEST(Application, ErrorsEscapingEventsAreReportedAndTheLoopGoesOn) {
    std::vector<std::pair<std::string, std::string>> reports;
    // The reporter holds a reference to the local list, so it is taken off again before the list
    // is compared and destroyed.
    SetEventErrorReport([&reports](const std::string& What, const std::string& Message) {
        reports.emplace_back(What, Message);
    });
    // The count belongs to the whole program and may already hold earlier failures, so the
    // difference is what is checked.
    const int64_t before = EscapedErrorCount();
    // Sends a press and a release, since buttons and menus act on the release. The release carries
    // no buttons in its state, as Qt reports it once the button is up.
    const auto click = [](QWidget* Widget, const QPoint& At) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(At), Widget->mapToGlobal(QPointF(At)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(Widget, &event);
        }
    };
    {
        FailingWidget widget;
        widget.setObjectName("FailingObject");
        widget.setWindowTitle("Failing window");
        widget.resize(100, 80);
        widget.show();
        Application()->ProcessMessages();
        // A second paint with the same failure: Paints goes up, but the expected list holds one
        // drawing entry.
        widget.repaint();
        Application()->ProcessMessages();
        EXPECT_GE(widget.Paints, 2);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
        // Queued calls run from the event loop, not from a click or a paint. EAbort must leave no
        // report, while the thrown 42 is no exception object and carries no text, so it is
        // reported as "Unknown error".
        QMetaObject::invokeMethod(&widget, [] { throw EAbort(); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&widget, [] { throw 42; }, Qt::QueuedConnection);
        Application()->ProcessMessages();
        Application()->ProcessMessages();
        EXPECT_TRUE(widget.isVisible());

        // The widget is the parent, but button is declared after it and destroyed first, so it is
        // not deleted twice. The ampersand marks the shortcut letter and is left out of the
        // report.
        QPushButton button("&Print", &widget);
        button.setObjectName("PrintBtn");
        button.show();
        QObject::connect(&button, &QPushButton::clicked, [] { throw Exception("no printer"); });
        click(&button, QPoint(2, 2));

        QMenu file("&File");
        file.setObjectName("FileMenu");
        // The report keeps neither the ampersands nor the shortcut text after the tab: "&File" and
        // this item become "File > Import...".
        QAction* import = file.addAction("&Import...\tCtrl+I");
        QObject::connect(import, &QAction::triggered, [] { throw Exception("Cannot import x.gpx"); });
        // popup() returns at once, where exec() would block. The item is then made active so that
        // the release on it triggers the command.
        file.popup(QPoint(0, 0));
        file.setActiveAction(import);
        click(&file, file.actionGeometry(import).center());
        Application()->ProcessMessages();
    }
    SetEventErrorReport(nullptr);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"drawing the window \"Failing window\"", "Point outside the projection's domain"},
        {"a click on the window \"Failing window\"", "bad click"},
        {"work in the window \"Failing window\"", "Unknown error"},
        {"a click on the button \"Print\"", "no printer"},
        {"a click on the command \"File > Import...\"", "Cannot import x.gpx"},
    };
    EXPECT_EQ(reports, expected);
    for (const auto& [what, message] : reports)
        for (const char* name : {"FailingWidget", "FailingObject", "QPushButton", "PrintBtn", "QMenu", "FileMenu"})
            EXPECT_EQ(what.find(name), std::string::npos) << what;
    // Every failure counts, the repeated paints and the abort aside.
    EXPECT_GE(EscapedErrorCount() - before, 6);
}
