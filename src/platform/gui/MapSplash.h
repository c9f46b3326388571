// The window that shows a project's splash picture while the project opens.
#pragma once

#include "platform/gui/Application.h"

#include <QWidget>

class QLabel;

namespace tarvik {

class TSplashForm : public QWidget {
public:
    // Owner: the window the splash belongs to (the main window), which it stays above; a window
    // of its own without one.
    explicit TSplashForm(QWidget* Owner = nullptr);
    ~TSplashForm() override;

    QLabel* Image1;
    TTimer Timer1;
    // Seconds the picture stays at least: 0 means 1.5, more than 10 means 10.
    double SplashDelay = 0;
    // Set by the project once it has opened (or failed to); the window then closes at the
    // next tick.
    bool Loaded = false;

    void SetPicture(const QPixmap& picture);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Timer1Timer(TObject* sender);
};

}  // namespace tarvik
