// Driving windows on the offscreen platform: answering a modal dialog once it is up, finding a
// button by its caption, sending an event, and running the event loop until something happens.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QEvent;
class QPushButton;
class QWidget;

namespace tarvik {

// Runs Act on the modal dialog once it is up (from the event loop the dialog runs); a test
// fails when no dialog came up.
void WhenModal(std::function<void(QWidget*)> Act);

// The push button of Window with the caption Text, or nullptr.
QPushButton* ButtonNamed(QWidget* Window, const QString& Text);

// Delivers Event to To at once, as the window system would.
void SendTo(QWidget* To, QEvent&& Event);

// Keeps the event loop running until Condition holds (true) or Milliseconds are up (false).
bool PumpUntil(const std::function<bool()>& Condition, int Milliseconds = 3000);

// No test waits on a window. While it lives, a modal window or popup menu whose own event loop
// has gone round idle for IdleSeconds with nothing answering it (neither the test's answers nor
// anything else moving) fails the running test, naming the window and what it says, and is
// closed as by Cancel, so that the test goes on to its end. Installed once for every GUI test
// program by its offscreen application.
class TUnansweredWindowGuard {
public:
    explicit TUnansweredWindowGuard(int IdleSeconds = 30);
    ~TUnansweredWindowGuard();
    TUnansweredWindowGuard(const TUnansweredWindowGuard&) = delete;
    TUnansweredWindowGuard& operator=(const TUnansweredWindowGuard&) = delete;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

}  // namespace tarvik
