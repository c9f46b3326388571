/*
 * Shows the text lines of a serial port in a read-only box, polled by a timer. The constructor
 * builds the widgets and sets the interval; polling begins when the window is shown, after an
 * attempt to open a closed port.
 */
#include "gps/forms/GPSDumpForm.h"

#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvik {

TGPSDumpForm::TGPSDumpForm(TSerialPort& Port, QWidget* Parent) : QWidget(Parent), FPort(Port) {
    setWindowTitle(QStringLiteral("GPS dump"));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    resize(480, 320);
    Timer = new QTimer(this);
    Timer->setInterval(250);
    connect(Timer, &QTimer::timeout, this, &TGPSDumpForm::ReadLines);
}

void TGPSDumpForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (!FPort.PortIsOpen()) {
        try {
            FPort.OpenPort();
        } catch (const Exception& e) {
            MessageDlg(e.Message(), mtError, mbOK);
        }
    }
    // Starting a running timer only restarts its interval, so repeated show events do not add
    // ticks.
    Timer->start();
}

void TGPSDumpForm::ReadLines() {
    bool added = false;
    for (;;) {
        std::string line = FPort.ReadLn(0);
        // An empty result ends this round; the next tick looks again.
        if (line.empty()) break;
        Memo->appendPlainText(QString::fromStdString(line));
        added = true;
    }
    // Scrolls once per batch, and an idle tick leaves the user's scroll position alone.
    if (added) Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

}  // namespace tarvik
