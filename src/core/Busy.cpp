/*
 * Keeps the books for nested long-running tasks and routes notices and failures to an installed
 * report. Start opens a level on Stack, Chat, Warn and Error write to the innermost one, and Stop
 * closes it; TaskDepth counts the open levels, so the current one is at TaskDepth - 1. Without an
 * installed report or handler, notices and failures end up in the built-in handler's lists.
 */
#include "core/Busy.h"

#include "platform/os/Clock.h"
#include "platform/rtl/InstalledHooks.h"

#include <utility>

namespace tarvik {

namespace busy_detail {
TBusyHandler* Installed = nullptr;
// Being a static local, it is built on first use, so a report can be installed while other files'
// statics are still being set up.
TNoticeReport& Notice() {
    static TNoticeReport report;
    return report;
}
TFailureReport& Failure() {
    static TFailureReport report;
    return report;
}
}  // namespace busy_detail

void SetNoticeReport(TNoticeReport report) {
    NoteInstalled(__func__);
    busy_detail::Notice() = std::move(report);
}

void ReportNotice(const std::string& text) {
    if (busy_detail::Notice())
        busy_detail::Notice()(text);
    else
        BusyHandler().Warn(text);
}

void SetFailureReport(TFailureReport report) {
    NoteInstalled(__func__);
    busy_detail::Failure() = std::move(report);
}

void ReportFailure(const std::string& text) {
    if (busy_detail::Failure())
        busy_detail::Failure()(text);
    else
        BusyHandler().Error(text);
}

TBusyHandler& BusyHandler() {
    static TBusyHandler builtIn;
    return busy_detail::Installed ? *busy_detail::Installed : builtIn;
}

void SetBusyHandler(TBusyHandler* handler) {
    NoteInstalled(__func__);
    busy_detail::Installed = handler;
}

TBusyHandler::TBusyHandler() : Stack(10) {}

void TBusyHandler::Start(const std::string& msg, TMessageType msgType, bool /*hourglass*/) {
    // Only the outermost task resets these, so Aborted and the collected errors and warnings cover
    // the tasks nested in it too.
    if (TaskDepth == 0) {
        StartMarker = GetTimerMark();
        Duration = 0;
        Aborted = false;
        Errors.clear();
        Warnings.clear();
    }
    if (TaskDepth >= int32_t(Stack.size())) Stack.resize(Stack.size() * 2);
    Stack[size_t(TaskDepth)].StartTime = GetTimerMark();
    // The depth must rise first because Chat ignores calls at depth 0 and writes to
    // Stack[TaskDepth - 1].
    ++TaskDepth;
    Chat(msg, msgType);
}

void TBusyHandler::Abort() { Aborted = true; }

void TBusyHandler::Chat(const std::string& msg, TMessageType msgType) {
    if (TaskDepth <= 0) return;
    TLevel& level = Stack[size_t(TaskDepth - 1)];
    if (msgType == mtInfo) {
        level.InfoMsg = msg;
        level.InfoMsgPending = true;
    } else {
        level.ChatMsg = msg;
        level.ChatMsgType = msgType;
    }
    // One reading for both: a walk reports after every few candidates.
    const int64_t now = GetTimerMark();
    level.Duration = MillisecondsBetween(level.StartTime, now);
    Duration = MillisecondsBetween(StartMarker, now);
}

void TBusyHandler::Warn(const std::string& msg) {
    if (TaskDepth > 0) Stack[size_t(TaskDepth - 1)].ErrorMsg = msg;
    Warnings.push_back(msg);
    ErrorMsg = msg;
}

void TBusyHandler::Error(const std::string& msg) {
    if (TaskDepth > 0) Stack[size_t(TaskDepth - 1)].ErrorMsg = msg;
    Errors.push_back(msg);
    ErrorMsg = msg;
}

// An unmatched Stop changes nothing: the depth never goes below 0.
void TBusyHandler::Stop(bool stayOpen) {
    if (TaskDepth <= 0) return;
    --TaskDepth;
    // Drops an unshown information line, so a later task at this depth does not show it.
    Stack[size_t(TaskDepth)].InfoMsgPending = false;
    if (TaskDepth == 0) Duration = MillisecondsSince(StartMarker);
    StayOpen = stayOpen;
}

void TBusyHandler::Done(const std::string& msg, TMessageType msgType, bool stayOpen) {
    // Chat comes before Stop, while the task's level is still open.
    if (!msg.empty()) Chat(msg, msgType);
    Stop(stayOpen);
}

void TBusyHandler::SetProgress(double progress) { Progress = progress; }

}  // namespace tarvik
