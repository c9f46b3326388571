#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <string>
#include <utility>

namespace tarvik {

void WhenModal(std::function<void(QWidget*)> Act) {
    QTimer::singleShot(0, [Act] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        Act(w);
    });
}

QPushButton* ButtonNamed(QWidget* Window, const QString& Text) {
    for (QPushButton* b : Window->findChildren<QPushButton*>())
        if (b->text() == Text) return b;
    return nullptr;
}

void SendTo(QWidget* To, QEvent&& Event) { QApplication::sendEvent(To, &Event); }

bool PumpUntil(const std::function<bool()>& Condition, int Milliseconds) {
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > Milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The window a test would have to answer: the open popup menu, else the modal window on top.
// It is only waiting when it runs an event loop of its own (exec), above the test's. The guard
// looks only while such a window is up: its timer is a message of its own, which tests of the
// message pump would see.
struct TUnansweredWindowGuard::TState : QObject {
    QTimer Timer;
    QPointer<QWidget> Window;
    int IdleTurns = 0;
    int Limit = 0;
    bool Blocked = false;
    QMetaObject::Connection BlockWatch;

    // What the window says: its title and the texts of its labels and text boxes.
    static std::string Describe(QWidget* Window) {
        std::string text = std::string(Window->metaObject()->className()) + " \"" +
                           Window->windowTitle().toStdString() + "\"";
        if (auto* box = qobject_cast<QMessageBox*>(Window)) text += ": " + box->text().toStdString();
        for (QLabel* label : Window->findChildren<QLabel*>())
            if (!label->text().isEmpty()) text += " | " + label->text().toStdString();
        for (QPlainTextEdit* edit : Window->findChildren<QPlainTextEdit*>())
            text += " | " + edit->toPlainText().toStdString();
        if (text.size() > 2000) text = text.substr(0, 2000) + "...";
        return text;
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Show && !Timer.isActive())
            if (auto* widget = qobject_cast<QWidget*>(Watched))
                if (widget->isWindow() && (widget->isModal() || widget->windowType() == Qt::Popup)) Timer.start();
        return false;
    }

    void Look() {
        QWidget* front = QApplication::activePopupWidget();
        if (!front) front = QApplication::activeModalWidget();
        const bool idle = std::exchange(Blocked, false);
        if (!front) {
            Timer.stop();
            Window = nullptr;
            IdleTurns = 0;
            return;
        }
        if (front != Window || QThread::currentThread()->loopLevel() == 0) {
            Window = front;
            IdleTurns = 0;
            return;
        }
        // The loop went round without waiting: work goes on under the window (a busy window
        // of long work, or an answer being carried out).
        if (!idle) {
            IdleTurns = 0;
            return;
        }
        if (++IdleTurns < Limit) return;
        ADD_FAILURE() << "A window waited for an answer that no test gives, and is closed: " << Describe(front);
        IdleTurns = 0;
        if (auto* dialog = qobject_cast<QDialog*>(front))
            dialog->done(QDialog::Rejected);
        else
            front->close();
    }
};

TUnansweredWindowGuard::TUnansweredWindowGuard(int IdleSeconds) : FState(std::make_unique<TState>()) {
    constexpr int TurnMs = 100;
    FState->Limit = IdleSeconds * 1000 / TurnMs;
    TState* state = FState.get();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        state->BlockWatch = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock,
                                             [state] { state->Blocked = true; });
    QObject::connect(&state->Timer, &QTimer::timeout, [state] { state->Look(); });
    state->Timer.setInterval(TurnMs);
    qApp->installEventFilter(state);
    // A window already up when the guard comes.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) state->Timer.start();
}

TUnansweredWindowGuard::~TUnansweredWindowGuard() {
    qApp->removeEventFilter(FState.get());
    FState->Timer.stop();
    QObject::disconnect(FState->BlockWatch);
}

}  // namespace tarvik
