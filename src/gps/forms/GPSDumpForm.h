// "GPS dump": the text lines arriving on the GPS serial port, as they come.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QTimer;

namespace tarvik {

class TSerialPort;

class TGPSDumpForm : public QWidget {
    Q_OBJECT
public:
    explicit TGPSDumpForm(TSerialPort& Port, QWidget* Parent = nullptr);

    QPlainTextEdit* Memo = nullptr;
    QTimer* Timer = nullptr;
    // Appends every complete line waiting on the port (the timer's tick, every 250 ms).
    void ReadLines();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TSerialPort& FPort;
};

}  // namespace tarvik
