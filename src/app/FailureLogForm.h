// The "Errors" log of work the program ran on its own and that failed (a scheduled import that
// was refused): a window of its own, apart from the log of a running task. It never blocks the
// main window nor takes the focus from where the user works: it shows without being activated,
// each failure adds one line, and a later failure adds its line without raising the window
// over the user's windows again. The status bar says the failure too (InstallEventErrorReport).
#pragma once

#include <QWidget>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace tarvik {

class TFailureLogForm : public QWidget {
public:
    explicit TFailureLogForm(QWidget* Parent);
    // Adds Text as one line; shows the window (without activating it) when it is hidden, with
    // only this line.
    void Add(const std::string& Text);

    QPlainTextEdit* Lines = nullptr;
    QPushButton* OkButton = nullptr;

private:
    void PlaceBesideMainWindow();
};

// The one window, made with the first failure as a tool window of the main window (of no
// window without one); null before.
TFailureLogForm* FailureLogForm();
// Adds a failure to the window, made when needed.
void ShowFailureInLog(const std::string& Text);

}  // namespace tarvik
