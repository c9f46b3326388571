// Qt implementations of the settings store and the user-interface services.
#pragma once

#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"

#include <QCursor>
#include <QMargins>
#include <QSettings>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

class QWidget;

namespace tarvik {

// The settings as an INI file: key "Software\Tarvik GIS\Screen" is the group
// "Software/Tarvik GIS/Screen". Binary values are written as byte arrays, integers as
// "dword:<decimal>", strings as they are (a string that itself starts with "dword:" or "str:"
// gets a "str:" in front), so every value reads back with its kind.
class TQtSettingsStore : public TSettingsStore {
public:
    // $XDG_CONFIG_HOME/tarvik-gis/tarvik-gis.ini (~/.config when the variable is unset).
    static std::string DefaultFileName();
    explicit TQtSettingsStore(const std::string& fileName = DefaultFileName());
    ~TQtSettingsStore() override;

    const std::string& FileName() const { return FFileName; }

    bool KeyExists(const std::string& key) override;
    void CreateKey(const std::string& key) override;
    bool DeleteKey(const std::string& key) override;
    std::vector<std::string> KeyNames(const std::string& key) override;
    std::vector<std::string> ValueNames(const std::string& key) override;
    bool ReadValue(const std::string& key, const std::string& name, TRegValue& value) override;
    void WriteValue(const std::string& key, const std::string& name, const TRegValue& value) override;
    bool DeleteValue(const std::string& key, const std::string& name) override;
    void Flush() override;

private:
    std::string FFileName;
    std::unique_ptr<QSettings> FSettings;
    // Keys created without values yet: an INI file has no empty groups.
    std::set<std::string> FEmptyKeys;
};

inline QString QStr(const std::string& s) { return QString::fromStdString(s); }
inline std::string StdStr(const QString& s) { return s.toStdString(); }

// Qt file names filter "Desc (*.a *.b);;Desc2 (*.c)" from "Desc|*.a;*.b|Desc2|*.c".
QStringList QtNameFilters(const std::string& filter);

class TQtUIServices : public IUIServices {
public:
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
    void SetScreenCursor(TCursor cursor) override;
    bool RegisterCursor(TCursor id, const std::string& fileName, TPoint hotSpot) override;
    TPoint CursorPos() const override;
    TRect WorkAreaNear(TPoint p) const override;

    std::string ClipboardText() const override;
    void SetClipboardText(const std::string& text) override;
    bool ClipboardHasBitmap() const override;
    std::unique_ptr<TBitmap> ClipboardBitmap() const override;
    void SetClipboardBitmap(const TBitmap& bitmap) override;

    // The Qt cursor of an id (custom ids fall back to the arrow when not registered).
    QCursor CursorFor(TCursor id) const;

private:
    bool FileDialog(TFileDialogParams& params, bool save);

    TCursor FCursor = crDefault;
    std::map<TCursor, QCursor> FCustom;
};

// The one placement of the program's windows. Each moves a top-level window (size unchanged)
// so that the whole window, the frame and title bar the window manager adds included, lies in
// the work area (available geometry) of the monitor nearest the reference point: centred on
// the mouse cursor, centred on (x, y), with its top-left corner at (x, y), or below a control.
// The cursor and the work areas are those of the installed UI services (UIServices()).
void PlaceFormAtCursor(QWidget* form);
void PlaceFormCentredOn(QWidget* form, int32_t x, int32_t y);
void PlaceFormAt(QWidget* form, int32_t x, int32_t y);
// Below the control with left edges aligned, or above it, or aligned at the right (see
// PlaceBelowControl), in the work area of the monitor nearest the control.
void PlaceFormBelowControl(QWidget* form, QWidget* control);
// The frame the window manager puts around a top-level window, on each side: the window's own
// once it has one; before it is first shown, when it has none yet, that of another framed
// window of the program (the manager frames the windows of one program alike). None for
// windows without a frame (pop-ups, tool tips, frameless windows) and on platforms without
// frames.
QMargins WindowFrameMargins(const QWidget* form);

// Installs the INI settings store and the Qt UI services (idempotent).
void InstallQtServices();
// Passes the window's title and the fixed texts of its labels, buttons, group boxes and menus'
// actions through the program's translation (the identity without a catalogue for the
// language); a form calls it when it is made, and a change of language calls it again for
// every window: the texts are translated afresh from the ones they were made with (an item's
// "SourceText" property, where it has one), except those the program has changed since.
void TranslateWindow(QWidget* window);
TQtUIServices& QtUIServices();

}  // namespace tarvik
