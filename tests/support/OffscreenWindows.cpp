#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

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

}  // namespace tarvik
