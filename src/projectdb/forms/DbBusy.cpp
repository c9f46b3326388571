/*
 * Shows the state of a TDbBusyLogic in a small dialog and gives it a chance to repaint each time
 * the waiting code reports progress. SetElapsedTime hands the new time to Logic, shows the outcome
 * and handles the pending events once under a filter. The idle timer and the Cancel button change
 * Logic too. Present alone copies Logic to the widgets and the timer, so a change to Logic shows
 * only once Present has run.
 */
#include "projectdb/forms/DbBusy.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvik {

namespace dbbusy_detail {

// Passes painting, window-system and closing events and whatever goes to the Cancel button;
// drops input for any other widget and the timers of the rest of the program.
class TBusyEventFilter : public QObject {
public:
    TBusyEventFilter(QObject* cancelButton, QObject* form) : FCancel(cancelButton), FForm(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FCancel) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseMove:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::Wheel:
            case QEvent::Shortcut:
            case QEvent::ShortcutOverride:
                // Returning true consumes the event: it is lost, not kept for after the wait.
                return true;
            case QEvent::Timer:
                // The second constructor argument is the idle timer, which receives its own timer
                // events as a QTimer, so those pass and other objects' are dropped.
                return watched != FForm;
            default:
                return false;
        }
    }

private:
    QObject* FCancel;
    QObject* FForm;
};

}  // namespace dbbusy_detail

TDbBusyForm::TDbBusyForm(QWidget* parent) : QDialog(parent) {
    // CustomizeWindowHint switches off the default title bar buttons, which leaves a title without
    // a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    resize(399, 152);
    Label1 = new QLabel(this);
    Label1->setWordWrap(true);
    // Usable: without it a program that never releases its lock would hold this one for ever.
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    auto* strip = new QWidget(this);
    strip->setAutoFillBackground(true);
    QPalette white = strip->palette();
    white.setColor(QPalette::Window, Qt::white);
    strip->setPalette(white);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->addStretch();
    stripLayout->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1, 1);
    layout->addWidget(strip);
    IdleTimer1 = new QTimer(this);
    IdleTimer1->setInterval(1000);
    IdleTimer1->setSingleShot(true);
    connect(IdleTimer1, &QTimer::timeout, this, [this] { IdleTimer1Timer(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Present();
}

void TDbBusyForm::Present() {
    setWindowTitle(QString::fromStdString(Logic.Caption));
    Label1->setText(QString::fromStdString(Logic.Message));
    setVisible(Logic.Visible);
    // The isActive test keeps a repeated Present from restarting a running countdown.
    if (Logic.IdleTimerEnabled && !IdleTimer1->isActive()) IdleTimer1->start();
    if (!Logic.IdleTimerEnabled) IdleTimer1->stop();
}

void TDbBusyForm::SetElapsedTime(int value) {
    // Stopped first so that the Present at the end starts a full second again; the timer fires
    // only when no further call comes within that second.
    IdleTimer1->stop();
    Logic.IdleTimerEnabled = false;
    Logic.SetElapsedTime(value);
    // Cleared again after the logic has run, so the next Present cannot start the timer before the
    // events are handled.
    Logic.IdleTimerEnabled = false;
    Present();
    ProcessFilteredEvents();
    // Read after the events, because a handler run among them may have changed Visible.
    Logic.IdleTimerEnabled = Logic.Visible;
    Present();
}

void TDbBusyForm::ProcessFilteredEvents() {
    dbbusy_detail::TBusyEventFilter filter(Button1, IdleTimer1);
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&filter);
}

void TDbBusyForm::IdleTimer1Timer() {
    Logic.IdleTimerTimer();
    Present();
}

void TDbBusyForm::Button1Click() {
    Logic.Cancel();
    Present();
}

}  // namespace tarvik
