/*
 * Routes questions to the user through one replaceable services object and holds the geometry and
 * file-filter rules that go with them. Calls pass through UIServices(), which picks the installed
 * object or else one shared scripted instance. That instance logs a prompt first, then takes the
 * next answer from one of two queues: message boxes have their own, while input, file, folder and
 * colour questions share the other. Answers therefore have to be queued in the order the questions
 * will come. The placement functions are pure arithmetic on the rectangles they are given.
 */
#include "platform/os/UIServices.h"

#include "platform/os/Graphics.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <optional>

namespace tarvik {

TScriptedUIServices::TScriptedUIServices() = default;
TScriptedUIServices::~TScriptedUIServices() = default;

namespace uiservices_detail {
// Read again on each UIServices() call, so the object has to outlive its installation; install
// another one or nullptr before destroying it.
IUIServices* GInstalled = nullptr;

TScriptedUIServices& BuiltinUIServices() {
    // Built on first use and then kept, so queued answers, prompts and clipboard content carry
    // over from one caller to the next.
    static TScriptedUIServices services;
    return services;
}

// Empty parts are kept, because ParseFileFilter relies on position: "a||b" gives "a", "", "b", and
// an empty string gives one empty part.
std::vector<std::string> SplitBy(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return parts;
}
}  // namespace uiservices_detail

using namespace uiservices_detail;

// Expects a single button bit. A combined mask such as mbYes | mbNo matches no case and gives
// mrNone.
TModalResult ButtonResult(uint32_t button) {
    switch (button) {
        case mbYes: return mrYes;
        case mbNo: return mrNo;
        case mbOK: return mrOk;
        case mbCancel: return mrCancel;
        case mbAbort: return mrAbort;
        case mbRetry: return mrRetry;
        case mbIgnore: return mrIgnore;
        case mbAll: return mrAll;
        case mbNoToAll: return mrNoToAll;
        case mbYesToAll: return mrYesToAll;
        case mbHelp: return mrHelp;
        case mbClose: return mrClose;
        default: return mrNone;
    }
}

TModalResult SafeAnswer(TMsgDlgButtons buttons) {
    // The order of this list is the rule: mbYesNo gives mrNo, mbAbortRetry gives mrAbort, and
    // mbYesNoCancel gives mrCancel.
    for (uint32_t b : {mbCancel, mbNo, mbAbort, mbOK, mbClose})
        if (buttons & b) return ButtonResult(b);
    // Reached when none of the buttons above is offered; the lowest bit wins, so mbYes |
    // mbYesToAll gives mrYes. mbClose is the loop's bound as the highest button bit, so a button
    // added above it needs a new bound.
    for (uint32_t b = 1; b <= mbClose; b <<= 1)
        if (buttons & b) return ButtonResult(b);
    return mrCancel;
}

std::string DefaultCaption(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return "Warning";
        case mtError: return "Error";
        case mtInformation: return "Information";
        case mtConfirmation: return "Confirm";
        default: return "Tarvik GIS";
    }
}

// Parts are read in pairs, and blanks around each pattern are trimmed: "Text|*.txt; *.csv|All"
// gives Text with *.txt and *.csv, then All with "*".
std::vector<TFilterItem> ParseFileFilter(const std::string& filter) {
    std::vector<TFilterItem> items;
    if (filter.empty()) return items;
    const std::vector<std::string> parts = SplitBy(filter, '|');
    for (size_t i = 0; i < parts.size(); i += 2) {
        TFilterItem item;
        item.Description = parts[i];
        const std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "*";
        for (const std::string& p : SplitBy(patterns, ';')) {
            const std::string t = Trim(p);
            if (!t.empty()) item.Patterns.push_back(t);
        }
        if (item.Patterns.empty()) item.Patterns.push_back("*");
        // A closing '|' leaves one empty last part, which is no filter: "A|*.a|" yields only A. An
        // empty description that does have a pattern part is kept.
        if (item.Description.empty() && i + 1 >= parts.size()) break;
        items.push_back(std::move(item));
    }
    return items;
}

std::string ApplyDefaultExt(const std::string& fileName, const std::string& defaultExt) {
    if (fileName.empty() || defaultExt.empty()) return fileName;
    const auto slash = fileName.rfind('/');
    const auto dot = fileName.rfind('.');
    // A dot counts only after the last slash, so "/data.v1/map" with "shp" becomes
    // "/data.v1/map.shp". A dot at the very start or end of the name counts too and leaves the
    // name unchanged.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return fileName;
    std::string ext = defaultExt;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return fileName + "." + ext;
}

TRect PlaceInsideWorkArea(TPoint at, int32_t width, int32_t height, const TRect& workArea) {
    // With a work area 0 to 1920 wide, a 300 wide window asked for at 1800 would end at 2100 and
    // is moved to 1620. The far edge is tested last and so has the final say.
    int32_t x = std::max(at.X, workArea.Left);
    int32_t y = std::max(at.Y, workArea.Top);
    if (x + width > workArea.Right) x = workArea.Right - width;
    if (y + height > workArea.Bottom) y = workArea.Bottom - height;
    return TRect{x, y, x + width, y + height};
}

TPoint CentreOnPoint(TPoint cursor, int32_t width, int32_t height) {
    return TPoint{cursor.X - width / 2, cursor.Y - height / 2};
}

namespace uiservices_detail {

// One axis of placing a window of `size` beside a control spanning [lo, hi) inside
// [areaLo, areaHi): after the control, else ending where it ends (before it), else after it
// and clamped at the far edge.
int32_t PlaceAlong(int32_t lo, int32_t hi, int32_t size, int32_t areaLo, int32_t areaHi, bool after) {
    // Below a control spanning 1040 to 1060 in an area 0 to 1080, a window of 200 would end at
    // 1260, so it goes above, at 1040 - 200 = 840. Both tests are strict: a window that would
    // exactly reach the area's edge moves on to the next choice.
    const int32_t first = after ? hi : lo;
    if (first + size < areaHi) return first;
    const int32_t second = (after ? lo : hi) - size;
    if (second > areaLo) return second;
    // Neither side has room. For a window of 1070 and a control spanning 500 to 520 in 0 to 1080,
    // this gives min(520, 10) = 10, and the window covers the control.
    return std::min(first, areaHi - size);
}

}  // namespace uiservices_detail

TPoint PlaceBelowControl(const TRect& control, int32_t width, int32_t height, const TRect& workArea) {
    // Horizontally the left edges align first; vertically the window goes below first.
    return TPoint{uiservices_detail::PlaceAlong(control.Left, control.Right, width, workArea.Left, workArea.Right, false),
                  uiservices_detail::PlaceAlong(control.Top, control.Bottom, height, workArea.Top, workArea.Bottom, true)};
}

// Distance is the horizontal gap plus the vertical gap, and zero for a point inside. With monitors
// 0 to 1920 and 1920 to 3840, X = 1920 is 1 away from the first and 0 from the second. Coordinates
// are widened to 64 bits so that subtracting far-apart values cannot overflow.
int NearestMonitor(TPoint p, const std::vector<TRect>& monitors) {
    int best = -1;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const TRect& m = monitors[i];
        // Right and Bottom are exclusive: a point on them belongs to the neighbour.
        const int64_t dx = std::max<int64_t>({int64_t(m.Left) - p.X, 0, int64_t(p.X) - (m.Right - 1)});
        const int64_t dy = std::max<int64_t>({int64_t(m.Top) - p.Y, 0, int64_t(p.Y) - (m.Bottom - 1)});
        // The strict comparison lets the earlier monitor win a tie.
        if (dx + dy < bestDistance) {
            bestDistance = dx + dy;
            best = static_cast<int>(i);
        }
    }
    return best;
}

IUIServices& UIServices() { return GInstalled ? *GInstalled : BuiltinUIServices(); }

void SetUIServices(IUIServices* services) {
    NoteInstalled(__func__);
    GInstalled = services;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return UIServices().MessageDlg(text, type, buttons);
}

// With mtCustom and no caption, the scripted services fall back to the application title.
void ShowMessage(const std::string& text) { UIServices().MessageDlg(text, mtCustom, mbOK); }

void RunReportingErrors(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception&) {
        // None when the user cancelled: nothing to report.
        if (const std::optional<std::string> message = HandledErrorMessage()) UIServices().ShowException(*message);
    }
}

// ---------------------------------------------------------------------------------------------

void TScriptedUIServices::AnswerFiles(const std::vector<std::string>& files) {
    // An empty list is still an accepted answer: InputQuery turns it into an empty string, while
    // the file, folder and colour questions treat it as cancelled.
    FTextAnswers.push_back({true, files});
}

// Takes one entry from the queue shared by input, file, folder and colour questions. A queued
// cancel is used up as well, while an empty queue counts as a cancel without using anything.
bool TScriptedUIServices::NextText(std::vector<std::string>& values) {
    if (FTextAnswers.empty()) return false;
    TTextAnswer a = std::move(FTextAnswers.front());
    FTextAnswers.pop_front();
    values = std::move(a.Values);
    return a.Ok;
}

TModalResult TScriptedUIServices::MessageDlg(const std::string& text, TMsgDlgType type,
                                             TMsgDlgButtons buttons, const std::string& caption) {
    // Logged before the answer is looked up, so the prompt is on record even when no answer was
    // queued.
    FPrompts.push_back(TPrompt{"message", text, caption.empty() ? DefaultCaption(type) : caption,
                               buttons, type, {}});
    // A scripted answer is returned as queued, without checking that its button was offered;
    // SafeAnswer is used only when the queue is empty.
    if (FMessageAnswers.empty()) return SafeAnswer(buttons);
    const TModalResult r = FMessageAnswers.front();
    FMessageAnswers.pop_front();
    return r;
}

bool TScriptedUIServices::InputQuery(const std::string& caption, const std::string& prompt,
                                     std::string& value) {
    FPrompts.push_back(TPrompt{"input", prompt, caption, 0, mtCustom, {}});
    std::vector<std::string> values;
    if (!NextText(values)) return false;
    value = values.empty() ? std::string() : values.front();
    return true;
}

// Common part of the open and save dialogs. The prompt keeps the proposed file name as its text,
// and params is left untouched on a cancel.
bool TScriptedUIServices::FileDialog(const char* kind, TFileDialogParams& params) {
    FPrompts.push_back(TPrompt{kind, params.FileName, params.Title, 0, mtCustom, params.Filter});
    std::vector<std::string> values;
    if (!NextText(values) || values.empty()) return false;
    params.Files = values;
    params.FileName = values.front();
    return true;
}

bool TScriptedUIServices::OpenDialog(TFileDialogParams& params) { return FileDialog("open", params); }

bool TScriptedUIServices::SaveDialog(TFileDialogParams& params) {
    if (!FileDialog("save", params)) return false;
    // Only the first file gets the default extension. It is written back to Files because callers
    // expect FileName and Files.front() to agree; FileDialog has made sure that Files is not
    // empty.
    params.FileName = ApplyDefaultExt(params.FileName, params.DefaultExt);
    params.Files.front() = params.FileName;
    return true;
}

bool TScriptedUIServices::SelectDirectory(const std::string& caption, std::string& directory) {
    // The starting directory is logged as the prompt's text before the answer replaces it.
    FPrompts.push_back(TPrompt{"folder", directory, caption, 0, mtCustom, {}});
    std::vector<std::string> values;
    if (!NextText(values) || values.empty()) return false;
    directory = values.front();
    return true;
}

bool TScriptedUIServices::ChooseColor(TColor& color, std::vector<TColor>& customColors) {
    FPrompts.push_back(TPrompt{"colour", std::to_string(color), "Color", 0, mtCustom, {}});
    std::vector<std::string> values;
    if (!NextText(values) || values.empty()) return false;
    // Colours travel through the text queue as decimal numbers, the form AnswerColor writes. An
    // answer queued with AnswerText must be numeric too, since std::stoul throws when it finds no
    // digits.
    color = static_cast<TColor>(std::stoul(values.front()));
    (void)customColors;
    return true;
}

void TScriptedUIServices::ShowException(const std::string& message) {
    FPrompts.push_back(TPrompt{"exception", message, "Error", mbOK, mtError, {}});
}

// The clipboard holds either text or a picture; setting one drops the other.
void TScriptedUIServices::SetClipboardText(const std::string& text) {
    FClipboardText = text;
    FClipboardBitmap.reset();
}

std::unique_ptr<TBitmap> TScriptedUIServices::ClipboardBitmap() const {
    // The caller gets its own copy, so changing it does not alter the clipboard.
    return FClipboardBitmap ? FClipboardBitmap->Clone() : nullptr;
}

void TScriptedUIServices::SetClipboardBitmap(const TBitmap& bitmap) {
    FClipboardBitmap = bitmap.Clone();
    FClipboardText.clear();
}

}  // namespace tarvik
