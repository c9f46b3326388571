/*
 * Shows the tasks that TBusyHandler records in a log window, which FWindowFactory makes when it is
 * first needed. Visible lines pass from Chat through ShowLine to AddLogLine, and FLines mirrors
 * the lines sent to the window. Information lines wait in their level until a fixed or transient
 * line shows, so a task that reports nothing else does not open the window. When the outermost
 * task stops, EndLog closes the window or turns it into a report, and held notices follow. Without
 * a window only the bookkeeping is done.
 */
#include "core/BusyGUI.h"

#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace tarvik {

TBusyGUI::TBusyGUI(TBusyWindowFactory windowFactory) : FWindowFactory(std::move(windowFactory)) {}

TBusyGUI::~TBusyGUI() {
    if (FModalStarted && FWindow) FWindow->EndBusy();
}

void TBusyGUI::Start(const std::string& msg, TMessageType msgType, bool hourglass) {
    if (!FWindow && FWindowFactory) FWindow = FWindowFactory();
    if (TaskDepth == 0 && FWindow) {
        FLines.clear();
        FWindow->ClearLines();
        LastMsgType = mtNone;
        FWindow->SetButtonCaption("Abort");
        FWindow->SetCloseDoneVisible(true);
        FWindow->SetCloseDoneChecked(true);
        FWindow->SetProgressVisible(false);
        if (hourglass) FWindow->SetHourglass(true);
        LastChat = GetTimerMark();
    }
    // Comes last because the base Start calls the virtual Chat, which may already draw in the
    // window prepared above, and because it raises TaskDepth, which is tested above.
    TBusyHandler::Start(msg, msgType, hourglass);
}

void TBusyGUI::Abort() { TBusyHandler::Abort(); }

void TBusyGUI::Chat(const std::string& msg, TMessageType msgType) {
    if (TaskDepth <= 0) return;
    TBusyHandler::Chat(msg, msgType);
    if (!FWindow) return;
    if (msgType == mtFixed) {
        ShowLine(msg, mtFixed);
    } else if (msgType == mtTransient) {
        // Fast loops report far more often than a person can read; the log is redrawn at
        // most four times a second for them.
        if (MillisecondsSince(LastChat) <= TransientInterval) return;
        LastChat = GetTimerMark();
        ShowLine(msg, mtTransient);
    }
}

void TBusyGUI::ShowLine(const std::string& msg, TMessageType msgType) {
    // level must not be used after ProcessMessages: a handler run there may call Start, which can
    // resize Stack.
    TLevel& level = Stack[size_t(TaskDepth - 1)];
    if (level.InfoMsgPending) {
        AddLogLine(level.InfoMsg, mtInfo);
        level.InfoMsgPending = false;
    }
    AddLogLine(msg, msgType);
    if (msgType == mtTransient) SetElapsedCaption();
    if (!FModalStarted) BeginBusy();
    if (!FWindow->IsShown()) FWindow->ShowWindow();
    if (msgType != mtTransient) SetElapsedCaption();
    // The window paints and the Abort button can be pressed while the work goes on.
    MessagePump().ProcessMessages();
}

void TBusyGUI::SetElapsedCaption() {
    FWindow->SetCaption("Working... " + IntToStr(int64_t(std::llround(Duration / 1000))));
}

void TBusyGUI::AddLogLine(const std::string& msg, TMessageType msgType) {
    // A transient line gives up its row to whatever comes next: transient 10%, transient 20% and
    // fixed Saved leave just Saved. Other lines are appended unless CompareText finds them equal
    // to the last one.
    if (LastMsgType == mtTransient) {
        ReplaceLastLogLine(msg, msgType);
    } else if (FLines.empty() || CompareText(FLines.back(), msg) != 0) {
        AppendPlain(msg);
    }
    LastMsgType = msgType;
}

void TBusyGUI::ReplaceLastLogLine(const std::string& msg, TMessageType msgType) {
    if (FLines.empty()) {
        AppendPlain(msg);
    } else {
        FLines.back() = msg;
        if (FWindow) FWindow->ReplaceLastLine(msg);
    }
    LastMsgType = msgType;
}

void TBusyGUI::AppendPlain(const std::string& text) {
    FLines.push_back(text);
    if (FWindow) FWindow->AppendLine(text);
}

void TBusyGUI::Warn(const std::string& msg) {
    TBusyHandler::Warn(msg);
    // Chat does nothing at depth 0, so a warning outside a task is only recorded. Inside one,
    // clearing the check asks EndLog to keep the window open.
    Chat(msg, mtFixed);
    if (FWindow) FWindow->SetCloseDoneChecked(false);
}

void TBusyGUI::Error(const std::string& msg) {
    TBusyHandler::Error(msg);
    Chat(msg, mtFixed);
    if (FWindow) FWindow->SetCloseDoneChecked(false);
}

void TBusyGUI::ReportError(const std::string& msg) {
    if (TaskDepth > 0) {
        Error(msg);
        return;
    }
    ShowOwnLog(msg, "Errors");
}

void TBusyGUI::ReportNotice(const std::string& msg) {
    // A task's log closes by itself when the task ends: the notice waits for the end, so that
    // it stays in view.
    if (TaskDepth > 0) {
        FPendingNotices.push_back(msg);
        return;
    }
    ShowOwnLog(msg, "Messages");
}

void TBusyGUI::ShowOwnLog(const std::string& msg, const std::string& caption) {
    if (!FWindow && FWindowFactory) FWindow = FWindowFactory();
    if (!FWindow) return;
    // A log left over from finished work is replaced; reports made while it shows add to it.
    if (!FWindow->IsShown()) {
        FLines.clear();
        FWindow->ClearLines();
    }
    LastMsgType = mtNone;
    AddLogLine(msg, mtFixed);
    FWindow->SetHourglass(false);
    FWindow->SetProgressVisible(false);
    FWindow->SetCloseDoneVisible(false);
    FWindow->SetButtonCaption("OK");
    FWindow->SetCaption(caption);
    if (!FWindow->IsShown()) FWindow->ShowWindow();
}

void TBusyGUI::Stop(bool stayOpen) {
    TBusyHandler::Stop(stayOpen);
    if (TaskDepth > 0) return;
    EndLog(stayOpen);
    std::vector<std::string> notices;
    // The swap empties the member first, so notices arriving while these are shown do not disturb
    // the loop.
    notices.swap(FPendingNotices);
    for (const std::string& notice : notices) ShowOwnLog(notice, "Messages");
}

void TBusyGUI::EndLog(bool stayOpen) {
    if (!FWindow) return;
    FWindow->SetHourglass(false);
    FWindow->SetCloseDoneVisible(false);
    if (stayOpen) FWindow->SetCloseDoneChecked(false);
    // The check starts out set and is cleared by a warning, an error or stayOpen, so an uneventful
    // run closes its log by itself.
    if (FWindow->CloseDoneChecked()) {
        if (FWindow->IsShown()) FWindow->HideWindow();
        EndBusy();
        return;
    }
    EndBusy();
    if (!FWindow->IsShown()) return;
    FWindow->SetCaption("Working... done.");
    const auto report = [this](const std::vector<std::string>& texts, const char* heading) {
        // AppendPlain skips AddLogLine's duplicate check, so a warning that equals the log's last
        // line is still listed.
        if (texts.empty()) return;
        AppendPlain("----------------------");
        AppendPlain(heading);
        for (const std::string& text : texts) AppendPlain(text);
    };
    report(Warnings, "Completed with warnings:");
    report(Errors, "Completed with errors:");
    LastMsgType = mtNone;
    FWindow->HideWindow();
    FWindow->SetButtonCaption("OK");
    FWindow->ShowModalReport();
}

void TBusyGUI::Hide() {
    // The task goes on, and the next line shown brings the window back.
    if (FWindow) FWindow->HideWindow();
}

void TBusyGUI::SetProgress(double progress) {
    TBusyHandler::SetProgress(progress);
    if (!FWindow) return;
    FWindow->SetProgressVisible(true);
    // progress is a fraction: 0.256 gives position 26.
    FWindow->SetProgressPosition(int(std::lround(progress * 100)));
}

void TBusyGUI::ShowHourglass() {
    if (FWindow) FWindow->SetHourglass(true);
}

void TBusyGUI::BeginBusy() {
    FWindow->BeginBusy();
    FModalStarted = true;
}

void TBusyGUI::EndBusy() {
    // FModalStarted is set only once a window exists, so the pointer needs no test, and a task
    // that showed nothing has no busy state to end.
    if (!FModalStarted) return;
    FWindow->EndBusy();
    FModalStarted = false;
}

}  // namespace tarvik
