// The one global sink for the status of long operations. An operation opens a task with a
// status line, reports further lines, warnings, errors and a fraction done, polls Aborted,
// and closes the task; tasks nest. This base only keeps the books; the main window installs
// a visual descendant that shows them and calls these operations for the bookkeeping.
#pragma once

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

// mtInfo lines go to a separate information line of the task; the others replace its
// status line (the display shows mtFixed lines with the elapsed time and redraws mtTransient
// lines sparingly).
enum TMessageType { mtNone, mtFixed, mtInfo, mtTransient };

struct TLevel {
    int64_t StartTime = 0;  // high-resolution counter reading at the task's start
    std::string InfoMsg;
    bool InfoMsgPending = false;
    std::string ChatMsg;
    TMessageType ChatMsgType = mtNone;
    std::string ErrorMsg;
    double Duration = 0;  // milliseconds from StartTime to the last status line
};

class TBusyHandler : public TObject {
public:
    TBusyHandler();
    std::string ClassName() const override { return "TBusyHandler"; }

    // Every Start is matched by exactly one Stop or Done, also when the work fails.
    virtual void Start(const std::string& msg, TMessageType msgType = mtInfo, bool hourglass = true);
    virtual void Abort();
    virtual void Chat(const std::string& msg, TMessageType msgType = mtNone);
    virtual void Warn(const std::string& msg);
    virtual void Error(const std::string& msg);
    virtual void Stop(bool stayOpen = false);
    virtual void Done(const std::string& msg, TMessageType msgType = mtNone, bool stayOpen = false);
    virtual void Hide() {}
    virtual void SetProgress(double progress);
    virtual void ShowHourglass() {}

    // Formatted forms ("%s", "%d", "%.2f" ...); they call the plain virtual forms.
    // (Descendants that override a plain form bring these in with a using-declaration.)
    void Start(std::string_view fmt, const std::vector<TFormatArg>& values, TMessageType msgType = mtInfo,
               bool hourglass = true) {
        Start(FormatV(fmt, values), msgType, hourglass);
    }
    void Chat(std::string_view fmt, const std::vector<TFormatArg>& values, TMessageType msgType = mtNone) {
        Chat(FormatV(fmt, values), msgType);
    }
    void Warn(std::string_view fmt, const std::vector<TFormatArg>& values) { Warn(FormatV(fmt, values)); }
    void Error(std::string_view fmt, const std::vector<TFormatArg>& values) { Error(FormatV(fmt, values)); }
    void Done(std::string_view fmt, const std::vector<TFormatArg>& values, TMessageType msgType = mtNone,
              bool stayOpen = false) {
        Done(FormatV(fmt, values), msgType, stayOpen);
    }

    bool Aborted = false;
    int64_t StartMarker = 0;
    double Duration = 0;
    std::string ErrorMsg;
    int32_t TaskDepth = 0;
    std::vector<std::string> Errors;
    std::vector<std::string> Warnings;
    bool StayOpen = false;
    std::vector<TLevel> Stack;
    double Progress = 0;
};

// The busy handler in use: the built-in one unless the main window installed its own.
TBusyHandler& BusyHandler();
// Installs handler (not owned); nullptr goes back to the built-in one.
void SetBusyHandler(TBusyHandler* handler);

// Where a notice goes: something the program did on its own that the user should know of (an
// index found damaged and rebuilt). The program installs the main window's report (the status
// bar and the log); without one the busy handler records it as a warning.
using TNoticeReport = std::function<void(const std::string& text)>;
void SetNoticeReport(TNoticeReport report);
void ReportNotice(const std::string& text);

// Where a failure goes of work the program started on its own, which no window waits for (a
// scheduled import that was refused): the program installs the main window's report (the
// status bar and the Errors log, one window however many failures come); without one the busy
// handler records it as an error.
using TFailureReport = std::function<void(const std::string& text)>;
void SetFailureReport(TFailureReport report);
void ReportFailure(const std::string& text);

}  // namespace tarvik
