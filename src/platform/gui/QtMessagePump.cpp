/*
 * Runs the Qt event loop on behalf of long operations and blocks the other windows meanwhile.
 * DisableTaskWindows returns a record of the windows it switched off, and EnableTaskWindows needs
 * that same record to put them back, together with activation and focus. Timers made here call
 * back from the event loop, so they fire only while events are processed.
 */
#include "platform/gui/QtMessagePump.h"

#include "platform/gui/Application.h"
#include "platform/rtl/InstalledHooks.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tarvik {

namespace qtpump_detail {

// Windows may be destroyed while the operation pumps events; the QPointers then turn null and
// EnableTaskWindows passes over them.
class TQtTaskWindows : public ITaskWindows {
public:
    std::vector<QPointer<QWidget>> Disabled;
    QPointer<QWidget> ActiveWindow;
    QPointer<QWidget> Focus;
};

class TQtEventTimer : public IEventTimer {
public:
    TQtEventTimer() {
        // An exception must not travel through Qt's event dispatch, so it ends here.
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (!OnTimer) return;
            try {
                OnTimer(nullptr);
            } catch (...) {
                HandleEventException();
            }
        });
    }
    void SetInterval(uint32_t milliseconds) override {
        FInterval = milliseconds;
        if (FEnabled) Restart();
    }
    uint32_t Interval() const override { return FInterval; }
    void SetEnabled(bool enabled) override {
        FEnabled = enabled;
        if (enabled) Restart();
        else FTimer.stop();
    }
    bool Enabled() const override { return FEnabled; }

private:
    void Restart() {
        FTimer.stop();
        // An interval of 0 leaves the timer stopped although Enabled() stays true; QTimer itself
        // would fire on every pass of the event loop.
        if (FInterval > 0) FTimer.start(static_cast<int>(FInterval));
    }
    QTimer FTimer;
    uint32_t FInterval = 1000;
    bool FEnabled = false;
};

}  // namespace qtpump_detail

using namespace qtpump_detail;

void TQtMessagePump::ProcessMessages() {
    if (TApplication* app = Application()) app->ProcessMessages();
    else QCoreApplication::processEvents();
}

TKeyDownHook TQtMessagePump::SetKeyDownHook(TKeyDownHook hook) {
    TApplication* app = TApplication::Initialize();
    TKeyDownHook previous = app->KeyDownHook;
    app->KeyDownHook = hook;
    return previous;
}

std::unique_ptr<ITaskWindows> TQtMessagePump::DisableTaskWindows() {
    auto windows = std::make_unique<TQtTaskWindows>();
    windows->ActiveWindow = QApplication::activeWindow();
    windows->Focus = QApplication::focusWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Windows that were disabled already are not recorded, so EnableTaskWindows does not
        // enable them.
        if (w == windows->ActiveWindow || !w->isVisible() || !w->isEnabled()) continue;
        w->setEnabled(false);
        windows->Disabled.emplace_back(w);
    }
    return windows;
}

void TQtMessagePump::EnableTaskWindows(std::unique_ptr<ITaskWindows> windows) {
    // A null or foreign record is ignored.
    auto* qt = dynamic_cast<TQtTaskWindows*>(windows.get());
    if (!qt) return;
    for (const QPointer<QWidget>& w : qt->Disabled)
        if (w) w->setEnabled(true);
    if (qt->ActiveWindow) qt->ActiveWindow->activateWindow();
    if (qt->Focus && qt->Focus->isVisible()) qt->Focus->setFocus();
}

std::unique_ptr<IEventTimer> TQtMessagePump::CreateTimer() { return std::make_unique<TQtEventTimer>(); }

bool TQtMessagePump::ModalWindowOpen() const { return QApplication::activeModalWidget() != nullptr; }

void InstallQtMessagePump() {
    NoteInstalled(__func__);
    static TQtMessagePump pump;
    SetMessagePump(&pump);
}

}  // namespace tarvik
