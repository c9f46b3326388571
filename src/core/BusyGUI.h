// The busy handler that shows its tasks: status lines go to a log window with the elapsed time,
// a progress bar and an Abort button; while the window is up the rest of the application is
// disabled; at the end the window closes by itself, or lists the warnings and errors and waits
// for the user's OK.
//
// The logic lives here, without any window: the window is an IBusyWindow made by a factory on
// the first Start (the program installs the Qt one), time comes from the replaceable clock and
// pending messages are processed through the installed message pump, so tests run it on a
// fake clock with a recording window.
//
// What must stay true:
// 1. A run of transient lines shows as one line that keeps changing: a line added after a
//    transient one replaces it.
// 2. Transient lines reach the window at most once per 0.25 s; fixed lines always do.
// 3. The other windows are disabled only between the first shown line of the outermost task
//    and its last Stop (BeginBusy/EndBusy are paired through ModalStarted).
#pragma once

#include "core/Busy.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

// What the busy handler needs of its log window (the form of the GUI, or a test's recorder).
class IBusyWindow {
public:
    virtual ~IBusyWindow() = default;
    // The log's lines (the read-only memo that fills the window).
    virtual void ClearLines() = 0;
    virtual void AppendLine(const std::string& text) = 0;
    virtual void ReplaceLastLine(const std::string& text) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // "Abort" while working, "OK" for the final report.
    virtual void SetButtonCaption(const std::string& caption) = 0;
    // The "Close when finished" box.
    virtual void SetCloseDoneVisible(bool visible) = 0;
    virtual bool CloseDoneChecked() const = 0;
    virtual void SetCloseDoneChecked(bool checked) = 0;
    virtual void SetProgressVisible(bool visible) = 0;
    // 0 to 100.
    virtual void SetProgressPosition(int position) = 0;
    virtual void SetHourglass(bool on) = 0;
    virtual bool IsShown() const = 0;
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    // Shows the window modally until the user closes it.
    virtual void ShowModalReport() = 0;
    // Disables every other top-level window, remembering the active window and form;
    // EndBusy enables them again and gives the activation and focus back.
    virtual void BeginBusy() = 0;
    virtual void EndBusy() = 0;
};

class TBusyGUI : public TBusyHandler {
public:
    using TBusyWindowFactory = std::function<std::unique_ptr<IBusyWindow>()>;

    explicit TBusyGUI(TBusyWindowFactory windowFactory);
    ~TBusyGUI() override;
    std::string ClassName() const override { return "TBusyGUI"; }

    using TBusyHandler::Chat;
    using TBusyHandler::Error;
    using TBusyHandler::Start;
    using TBusyHandler::Warn;

    void Start(const std::string& msg, TMessageType msgType = mtInfo, bool hourglass = true) override;
    void Abort() override;
    void Chat(const std::string& msg, TMessageType msgType = mtNone) override;
    void Warn(const std::string& msg) override;
    void Error(const std::string& msg) override;
    void Stop(bool stayOpen = false) override;
    void Hide() override;
    void SetProgress(double progress) override;
    void ShowHourglass() override;

    // An error outside the work of a task (an event that failed): a line of the running task's
    // log, or else of a log of its own, shown without holding the other windows.
    void ReportError(const std::string& msg);
    // The same for a notice: a fixed line of the running task's log, or else of a log of its own.
    void ReportNotice(const std::string& msg);

    // The log window; nil until the first Start.
    IBusyWindow* Window() const { return FWindow.get(); }
    // The lines the log shows.
    const std::vector<std::string>& Lines() const { return FLines; }
    // The application is in the busy state (other windows disabled).
    bool ModalStarted() const { return FModalStarted; }

    // The type of the last line put into the log.
    TMessageType LastMsgType = mtNone;
    // Timer mark of the last transient line shown (or of the outermost Start).
    int64_t LastChat = 0;

    // Transient lines closer together than this are dropped (milliseconds).
    static constexpr double TransientInterval = 250;

protected:
    void AddLogLine(const std::string& msg, TMessageType msgType);
    void ReplaceLastLogLine(const std::string& msg, TMessageType msgType);
    void BeginBusy();
    void EndBusy();

private:
    // A log of its own for a report outside the work of a task, shown without holding the
    // other windows, with Caption.
    void ShowOwnLog(const std::string& msg, const std::string& caption);
    // The end of the outermost task: the log closes, or reports and waits for OK.
    void EndLog(bool stayOpen);
    // Notices made while a task ran, shown when it ends.
    std::vector<std::string> FPendingNotices;
    // Puts a fixed or transient line into the log and brings the window up.
    void ShowLine(const std::string& msg, TMessageType msgType);
    void SetElapsedCaption();
    void AppendPlain(const std::string& text);

    TBusyWindowFactory FWindowFactory;
    std::unique_ptr<IBusyWindow> FWindow;
    std::vector<std::string> FLines;
    bool FModalStarted = false;
};

}  // namespace tarvik
