// The user-interface services engine code calls: message boxes, input boxes, file and folder
// dialogs, the screen cursor, the clipboard and form placement. The GUI layer installs the Qt
// implementation at start-up; without it, and in tests, a scripted implementation answers.
#pragma once

#include "platform/rtl/Types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;
using TColor = uint32_t;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message box, combined with |.
enum : uint32_t {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
    mbClose = 1u << 11,
};
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbAbortRetry = mbAbort | mbRetry;
constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;
constexpr TMsgDlgButtons mbRetryCancel = mbRetry | mbCancel;
constexpr TMsgDlgButtons mbYesAllNoAllCancel = mbYes | mbYesToAll | mbNo | mbNoToAll | mbCancel;

using TModalResult = int32_t;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrClose = 8;
constexpr TModalResult mrHelp = 9;
constexpr TModalResult mrAll = 12;
constexpr TModalResult mrNoToAll = 13;
constexpr TModalResult mrYesToAll = 14;

// The result a button gives.
TModalResult ButtonResult(uint32_t button);
// The answer that leaves things as they are when nobody can be asked: Cancel, else No,
// else Abort, else OK, else the first button.
TModalResult SafeAnswer(TMsgDlgButtons buttons);
// "Warning", "Error", "Information", "Confirm" or the application title for mtCustom.
std::string DefaultCaption(TMsgDlgType type);

// Options of the open and save dialogs.
enum : uint32_t {
    ofOverwritePrompt = 1u << 0,
    ofAllowMultiSelect = 1u << 1,
    ofFileMustExist = 1u << 2,
    ofPathMustExist = 1u << 3,
};

struct TFileDialogParams {
    std::string Title;
    // "Description|*.a;*.b|Description|*.c": pairs of a description and its patterns.
    std::string Filter;
    int32_t FilterIndex = 1;  // 1-based, as callers store it
    std::string DefaultExt;   // without the dot
    std::string InitialDir;
    std::string FileName;
    uint32_t Options = 0;
    // Filled by the dialog: the chosen files (FileName is the first), and the filter used.
    std::vector<std::string> Files;
};

struct TFilterItem {
    std::string Description;
    std::vector<std::string> Patterns;
};
// Splits a filter string; a trailing description without patterns gets "*".
std::vector<TFilterItem> ParseFileFilter(const std::string& filter);
// Adds DefaultExt when the name has no extension and the chosen filter does not say otherwise.
std::string ApplyDefaultExt(const std::string& fileName, const std::string& defaultExt);

// Screen cursors: the built-in ones are negative, custom cursors from 1 on.
using TCursor = int32_t;
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// A window of width x height with its top-left corner at `at`, kept inside `workArea`: first
// raised to the left and top edges, then lowered so it does not cross the right and bottom
// edges (a window larger than the area ends at its right and bottom edges).
TRect PlaceInsideWorkArea(TPoint at, int32_t width, int32_t height, const TRect& workArea);
// The top-left corner that centres a window on the cursor (halves rounded toward zero).
TPoint CentreOnPoint(TPoint cursor, int32_t width, int32_t height);
// The top-left corner of a width x height window opened from a control whose screen rectangle
// is `control`: left edges aligned, else right edges aligned, else clamped at the right edge;
// just below the control, else just above it, else below and clamped at the bottom edge.
TPoint PlaceBelowControl(const TRect& control, int32_t width, int32_t height, const TRect& workArea);
// The index of the monitor (by its full area) that holds `p`, else the one closest to it; -1
// for an empty list.
int NearestMonitor(TPoint p, const std::vector<TRect>& monitors);

class IUIServices {
public:
    virtual ~IUIServices() = default;

    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons, const std::string& caption = "") = 0;
    // False when the user cancels; value holds the initial text and receives the answer.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                            std::string& value) = 0;
    virtual bool OpenDialog(TFileDialogParams& params) = 0;
    virtual bool SaveDialog(TFileDialogParams& params) = 0;
    virtual bool SelectDirectory(const std::string& caption, std::string& directory) = 0;
    // The colour dialog; customColors (up to 16) are offered and come back as the user left them.
    virtual bool ChooseColor(TColor& color, std::vector<TColor>& customColors) = 0;
    // The application's report of an exception that reached the top of an action.
    virtual void ShowException(const std::string& message) = 0;

    virtual TCursor ScreenCursor() const = 0;
    virtual void SetScreenCursor(TCursor cursor) = 0;
    // A custom cursor from an image file (PNG, XPM, CUR) with its hot spot.
    virtual bool RegisterCursor(TCursor id, const std::string& fileName, TPoint hotSpot) = 0;

    virtual TPoint CursorPos() const = 0;
    // The work area (screen less panels) of the monitor nearest to `p`.
    virtual TRect WorkAreaNear(TPoint p) const = 0;

    virtual std::string ClipboardText() const = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    virtual bool ClipboardHasBitmap() const = 0;
    // Null when the clipboard holds no picture.
    virtual std::unique_ptr<TBitmap> ClipboardBitmap() const = 0;
    virtual void SetClipboardBitmap(const TBitmap& bitmap) = 0;
};

// The installed services (the scripted ones until the GUI installs its own).
IUIServices& UIServices();
// Installs `services` (not owned); nullptr goes back to the built-in scripted services.
void SetUIServices(IUIServices* services);

// Shorthands engine code uses.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const std::string& text);
// Runs a window's command: an EAbort (the user cancelled) ends it silently, any other error is
// shown, so that nothing escapes into the event loop.
void RunReportingErrors(const std::function<void()>& command);

// Answers from a script and records every question, for tests and for headless runs. An empty
// script answers SafeAnswer, cancels inputs and dialogs.
class TScriptedUIServices : public IUIServices {
public:
    TScriptedUIServices();
    // Out of line, where the clipboard's bitmap type is complete.
    ~TScriptedUIServices() override;

    struct TPrompt {
        std::string Kind;  // "message", "input", "open", "save", "folder", "colour", "exception"
        std::string Text;
        std::string Caption;
        TMsgDlgButtons Buttons = 0;
        TMsgDlgType Type = mtCustom;
        std::string Filter;
    };

    // Queues the answer of the next message box.
    void AnswerMessage(TModalResult result) { FMessageAnswers.push_back(result); }
    // Queues an answer of the next input, file or folder question; an empty optional cancels.
    void AnswerText(const std::string& text) { FTextAnswers.push_back({true, {text}}); }
    void AnswerFiles(const std::vector<std::string>& files);
    void AnswerCancel() { FTextAnswers.push_back({false, {}}); }
    void AnswerColor(TColor color) { FTextAnswers.push_back({true, {std::to_string(color)}}); }

    const std::vector<TPrompt>& Prompts() const { return FPrompts; }
    void ClearPrompts() { FPrompts.clear(); }
    bool ScriptEmpty() const { return FMessageAnswers.empty() && FTextAnswers.empty(); }

    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            const std::string& caption = "") override;
    bool InputQuery(const std::string& caption, const std::string& prompt,
                    std::string& value) override;
    bool OpenDialog(TFileDialogParams& params) override;
    bool SaveDialog(TFileDialogParams& params) override;
    bool SelectDirectory(const std::string& caption, std::string& directory) override;
    bool ChooseColor(TColor& color, std::vector<TColor>& customColors) override;
    void ShowException(const std::string& message) override;

    TCursor ScreenCursor() const override { return FCursor; }
    void SetScreenCursor(TCursor cursor) override { FCursor = cursor; }
    bool RegisterCursor(TCursor, const std::string&, TPoint) override { return true; }
    TPoint CursorPos() const override { return FCursorPos; }
    void SetCursorPos(TPoint p) { FCursorPos = p; }
    TRect WorkAreaNear(TPoint) const override { return FWorkArea; }
    void SetWorkArea(const TRect& r) { FWorkArea = r; }

    std::string ClipboardText() const override { return FClipboardText; }
    void SetClipboardText(const std::string& text) override;
    bool ClipboardHasBitmap() const override { return FClipboardBitmap != nullptr; }
    std::unique_ptr<TBitmap> ClipboardBitmap() const override;
    void SetClipboardBitmap(const TBitmap& bitmap) override;

private:
    struct TTextAnswer {
        bool Ok;
        std::vector<std::string> Values;
    };
    bool NextText(std::vector<std::string>& values);
    bool FileDialog(const char* kind, TFileDialogParams& params);

    std::deque<TModalResult> FMessageAnswers;
    std::deque<TTextAnswer> FTextAnswers;
    std::vector<TPrompt> FPrompts;
    TCursor FCursor = crDefault;
    TPoint FCursorPos{0, 0};
    TRect FWorkArea{0, 0, 1920, 1080};
    std::string FClipboardText;
    std::unique_ptr<TBitmap> FClipboardBitmap;
};

}  // namespace tarvik
