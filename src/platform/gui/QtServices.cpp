/*
 * Keeps registry-like keys and values in an INI file and provides dialogs, cursors, clipboard
 * access, window placement and window translation through Qt. Settings calls turn a backslash key
 * into a QSettings group path and escape the value name, so reading and writing have to go through
 * the same helpers. An INI file cannot hold a key without values, so such keys are remembered in
 * memory until a value is written at or below them. Placement works out the frame first, sets the
 * client rectangle inside it, and corrects the position once the window's real frame is known.
 * InstallQtServices registers the store and the user interface services.
 */
#include "platform/gui/QtServices.h"

#include "platform/os/SecretStore.h"
#include "platform/os/Translation.h"

#include "platform/gui/QtCanvas.h"
#include "platform/rtl/InstalledHooks.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QAbstractButton>
#include <QGroupBox>
#include <QAction>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QPointer>
#include <QTimer>
#include <QEvent>

#include <cstdlib>
#include <vector>

namespace tarvik {

namespace qtservices_detail {

// Normalized keys separate their levels with backslashes, QSettings groups with slashes: "A\B"
// becomes "A/B".
QString GroupOf(const std::string& key) {
    return QStr(NormalizeRegKey(key)).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// QSettings treats both slashes as separators; value names may contain them.
QString EncodeName(const std::string& name) {
    // A key's unnamed value needs a written name in the file; DecodeName turns it back into the
    // empty name.
    if (name.empty()) return QStringLiteral("(Default)");
    QString s = QStr(name);
    // The percent sign is escaped first, or the ones added for the slashes would be escaped again.
    // "a/b%" becomes "a/b%25" and then "a%2Fb%25".
    s.replace(QLatin1Char('%'), QStringLiteral("%25"));
    s.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    s.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return s;
}

std::string DecodeName(const QString& key) {
    if (key == QStringLiteral("(Default)")) return std::string();
    QString s = key;
    // The percent sign is restored last, the reverse of EncodeName. The name "%2F" is stored as
    // "%252F"; undoing "%25" first would leave "%2F", which the next step would wrongly turn into
    // a slash.
    s.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    s.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
    s.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return StdStr(s);
}

// Values of the root key have no group, so their encoded name stands alone without a leading
// slash.
QString FullKey(const std::string& key, const std::string& name) {
    const QString group = GroupOf(key);
    return group.isEmpty() ? EncodeName(name) : group + QLatin1Char('/') + EncodeName(name);
}

// INI entries are plain text, so integers carry a mark of their type. Strings are marked only
// where their own text begins with one of these two prefixes.
const QLatin1String KIntPrefix("dword:");
const QLatin1String KStrPrefix("str:");

Qt::CursorShape ShapeFor(TCursor id) {
    switch (id) {
        case crNone: return Qt::BlankCursor;
        case crCross: return Qt::CrossCursor;
        case crIBeam: return Qt::IBeamCursor;
        case crSizeNESW: return Qt::SizeBDiagCursor;
        case crSizeNS: return Qt::SizeVerCursor;
        case crSizeNWSE: return Qt::SizeFDiagCursor;
        case crSizeWE: return Qt::SizeHorCursor;
        case crHourGlass: return Qt::WaitCursor;
        case crSQLWait: return Qt::BusyCursor;
        case crDrag: return Qt::DragCopyCursor;
        case crNoDrop:
        case crNo: return Qt::ForbiddenCursor;
        case crHSplit: return Qt::SplitHCursor;
        case crVSplit: return Qt::SplitVCursor;
        case crHandPoint: return Qt::PointingHandCursor;
        case crSizeAll: return Qt::SizeAllCursor;
        default: return Qt::ArrowCursor;
    }
}

struct TButtonMap {
    uint32_t Button;
    QMessageBox::StandardButton Qt;
};
// MessageDlg adds buttons in this order. mbAll has no entry because Qt has no standard button for
// it; MessageDlg adds that one by hand.
const TButtonMap KButtons[] = {
    {mbYes, QMessageBox::Yes},           {mbYesToAll, QMessageBox::YesToAll},
    {mbNo, QMessageBox::No},             {mbNoToAll, QMessageBox::NoToAll},
    {mbOK, QMessageBox::Ok},             {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},       {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},     {mbHelp, QMessageBox::Help},
    {mbClose, QMessageBox::Close},
};

}  // namespace qtservices_detail

using namespace qtservices_detail;

// ---------------------------------------------------------------------------------------------
// Settings

std::string TQtSettingsStore::DefaultFileName() { return UserConfigFolder() + "/tarvik-gis.ini"; }

TQtSettingsStore::TQtSettingsStore(const std::string& fileName)
    : FFileName(fileName), FSettings(std::make_unique<QSettings>(QStr(fileName), QSettings::IniFormat)) {}

TQtSettingsStore::~TQtSettingsStore() { FSettings->sync(); }

// The root always exists, and so does a key recorded as empty. Any other key exists only through
// the values or subgroups that the settings hold under it.
bool TQtSettingsStore::KeyExists(const std::string& key) {
    const std::string k = NormalizeRegKey(key);
    if (k.empty() || FEmptyKeys.count(k)) return true;
    // The open group is state of the one shared QSettings object: without the matching endGroup,
    // every later path would be taken relative to this key.
    FSettings->beginGroup(GroupOf(k));
    const bool exists = !FSettings->childKeys().isEmpty() || !FSettings->childGroups().isEmpty();
    FSettings->endGroup();
    return exists;
}

// Records only the levels that do not exist yet: with "A" in the file, creating "A\B\C" adds "A\B"
// and "A\B\C" to FEmptyKeys. The records are not written to the file, so a key that never receives
// a value lasts only as long as this store.
void TQtSettingsStore::CreateKey(const std::string& key) {
    const std::string k = NormalizeRegKey(key);
    // Ancestors first, so each level of a new path exists on its own.
    for (size_t pos = k.find('\\'); pos != std::string::npos; pos = k.find('\\', pos + 1)) {
        const std::string ancestor = k.substr(0, pos);
        if (!KeyExists(ancestor)) FEmptyKeys.insert(ancestor);
    }
    if (!k.empty() && !KeyExists(k)) FEmptyKeys.insert(k);
}

// Deletes the key with everything below it, both the records in memory and the entries in the
// settings. The root and unknown keys are refused with false.
bool TQtSettingsStore::DeleteKey(const std::string& key) {
    const std::string k = NormalizeRegKey(key);
    if (k.empty() || !KeyExists(k)) return false;
    for (auto it = FEmptyKeys.begin(); it != FEmptyKeys.end();) {
        // The backslash test limits the match to whole levels: deleting "A\B" takes "A\B\C" along
        // but leaves "A\Bc".
        if (*it == k || (it->size() > k.size() && it->compare(0, k.size(), k) == 0 &&
                         (*it)[k.size()] == '\\'))
            it = FEmptyKeys.erase(it);
        else
            ++it;
    }
    FSettings->remove(GroupOf(k));
    return true;
}

// Merges the direct subkeys found in the settings with those known only from FEmptyKeys. The set
// drops a name found in both places and returns the names sorted.
std::vector<std::string> TQtSettingsStore::KeyNames(const std::string& key) {
    const std::string k = NormalizeRegKey(key);
    FSettings->beginGroup(GroupOf(k));
    std::set<std::string> names;
    for (const QString& g : FSettings->childGroups()) names.insert(StdStr(g));
    FSettings->endGroup();
    const std::string prefix = k.empty() ? std::string() : k + "\\";
    for (const std::string& e : FEmptyKeys) {
        if (e.compare(0, prefix.size(), prefix) != 0 || e.size() == prefix.size()) continue;
        const std::string rest = e.substr(prefix.size());
        // Only the level directly below the key counts: for the key "A" the record "A\B\C" leaves
        // "B\C", which gives "B". Without a further backslash the whole rest is taken.
        names.insert(rest.substr(0, rest.find('\\')));
    }
    return {names.begin(), names.end()};
}

// Lists the key's own values, not those of its subkeys. The names are decoded, so they can be
// passed to ReadValue or DeleteValue as they are.
std::vector<std::string> TQtSettingsStore::ValueNames(const std::string& key) {
    FSettings->beginGroup(GroupOf(key));
    std::vector<std::string> names;
    for (const QString& name : FSettings->childKeys()) names.push_back(DecodeName(name));
    FSettings->endGroup();
    return names;
}

// Finds the type from the stored form: a byte array is binary, a valid "dword:" number an integer,
// and everything else a string. A missing value returns false and leaves the argument untouched.
bool TQtSettingsStore::ReadValue(const std::string& key, const std::string& name,
                                 TRegValue& value) {
    const QString full = FullKey(key, name);
    if (!FSettings->contains(full)) return false;
    const QVariant v = FSettings->value(full);
    value = TRegValue{};
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = v.toByteArray();
        value.Type = rdBinary;
        value.Bytes.assign(bytes.begin(), bytes.end());
        return true;
    }
    // A hand-edited list ("a, b") comes back as a string list.
    const QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(','))
                                                               : v.toString();
    if (text.startsWith(KIntPrefix)) {
        bool ok = false;
        const qlonglong n = text.mid(KIntPrefix.size()).toLongLong(&ok);
        // Both signed and unsigned 32-bit spellings are accepted: -1 and 4294967295 both give -1.
        // A number that is malformed or out of range falls through and is returned as a string,
        // prefix included.
        if (ok && n >= INT32_MIN && n <= UINT32_MAX) {
            value.Type = rdInteger;
            value.Integer = static_cast<int32_t>(static_cast<uint32_t>(n));
            return true;
        }
    }
    value.Type = rdString;
    // One "str:" is removed, the one WriteValue added. Text without the prefix is returned
    // unchanged.
    value.Text = StdStr(text.startsWith(KStrPrefix) ? text.mid(KStrPrefix.size()) : text);
    return true;
}

void TQtSettingsStore::WriteValue(const std::string& key, const std::string& name,
                                  const TRegValue& value) {
    const QString full = FullKey(key, name);
    switch (value.Type) {
        case rdBinary:
            FSettings->setValue(full, QByteArray(reinterpret_cast<const char*>(value.Bytes.data()),
                                                 static_cast<qsizetype>(value.Bytes.size())));
            break;
        case rdInteger:
            FSettings->setValue(full, KIntPrefix + QString::number(value.Integer));
            break;
        default: {
            const QString text = QStr(value.Text);
            // A string that looks marked gets a mark of its own, so that it does not come back as
            // something else: "dword:5" is stored as "str:dword:5", and "str:x" as "str:str:x".
            FSettings->setValue(full, text.startsWith(KIntPrefix) || text.startsWith(KStrPrefix)
                                          ? KStrPrefix + text
                                          : text);
            break;
        }
    }
    const std::string k = NormalizeRegKey(key);
    // Every ancestor of a key with a value now exists in the file itself.
    for (auto it = FEmptyKeys.begin(); it != FEmptyKeys.end();) {
        // This goes the other way from DeleteKey, dropping the key and its ancestors, not its
        // descendants. A value written to "A\B" clears the records of "A" and "A\B" but keeps
        // "A\B\C", which is still empty.
        if (k == *it || (k.size() > it->size() && k.compare(0, it->size(), *it) == 0 &&
                         k[it->size()] == '\\'))
            it = FEmptyKeys.erase(it);
        else
            ++it;
    }
}

bool TQtSettingsStore::DeleteValue(const std::string& key, const std::string& name) {
    const QString full = FullKey(key, name);
    if (!FSettings->contains(full)) return false;
    FSettings->remove(full);
    return true;
}

void TQtSettingsStore::Flush() { FSettings->sync(); }

// ---------------------------------------------------------------------------------------------
// Dialogs

QStringList QtNameFilters(const std::string& filter) {
    // The list keeps the order of the parsed filter items, because FileDialog converts between
    // positions in it and FilterIndex.
    QStringList list;
    for (const TFilterItem& item : ParseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& p : item.Patterns) patterns << QStr(p);
        // Captions that already show their patterns ("SGI images (*.sgi; *.rgb)") lose that
        // part: the dialog shows the pattern list once, in its own syntax.
        QString caption = QStr(item.Description);
        // In "SGI images (*.sgi; *.rgb)" the bracket is found at 10, and the 12 characters from
        // position 12 split into "*.sgi" and "*.rgb". If these equal the item's patterns in the
        // same order, the caption is cut to "SGI images"; otherwise it stays whole and the
        // patterns follow it.
        const qsizetype open = caption.lastIndexOf(QStringLiteral(" ("));
        if (open >= 0 && caption.endsWith(QLatin1Char(')'))) {
            QStringList shown = caption.mid(open + 2, caption.size() - open - 3)
                                    .split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
            if (shown == patterns) caption.truncate(open);
        }
        list << caption + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return list;
}

// Builds the box from the button flags and remembers which result each created button stands for,
// since the box reports the button clicked and not a TModalResult.
TModalResult TQtUIServices::MessageDlg(const std::string& text, TMsgDlgType type,
                                       TMsgDlgButtons buttons, const std::string& caption) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QStr(caption.empty() ? DefaultCaption(type) : caption));
    // Messages are plain text: a text from a file or a server must not render as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QStr(text));
    switch (type) {
        case mtWarning: box.setIcon(QMessageBox::Warning); break;
        case mtError: box.setIcon(QMessageBox::Critical); break;
        case mtInformation: box.setIcon(QMessageBox::Information); break;
        case mtConfirmation: box.setIcon(QMessageBox::Question); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
    }
    std::map<QAbstractButton*, TModalResult> results;
    for (const TButtonMap& m : KButtons) {
        if (!(buttons & m.Button)) continue;
        results[box.addButton(m.Qt)] = ButtonResult(m.Button);
    }
    if (buttons & mbAll) results[box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole)] = mrAll;
    // Flags that match no button still give a box that can be answered.
    if (results.empty()) results[box.addButton(QMessageBox::Ok)] = mrOk;
    // Escape answers the safe button.
    const TModalResult safe = SafeAnswer(buttons ? buttons : mbOK);
    for (auto& [button, result] : results)
        if (result == safe) box.setEscapeButton(button);
    box.exec();
    // If the box ends without one of these buttons being clicked, the result is the one Escape
    // stands for.
    auto it = results.find(box.clickedButton());
    return it == results.end() ? safe : it->second;
}

// The value is shown as the initial text and is replaced only when the user accepts; cancelling
// leaves it as it was.
bool TQtUIServices::InputQuery(const std::string& caption, const std::string& prompt,
                               std::string& value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), QStr(caption),
                                                 QStr(prompt), QLineEdit::Normal, QStr(value), &ok);
    if (ok) value = StdStr(answer);
    return ok;
}

// Shared by the open and save dialogs. The parameters go in as presets and come back as the choice
// made; cancelling returns false before any of them is changed.
bool TQtUIServices::FileDialog(TFileDialogParams& params, bool save) {
    QFileDialog dialog(QApplication::activeWindow(), QStr(params.Title));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (save) {
        // Qt asks before overwriting unless told otherwise, so the question is switched off when
        // the caller did not request it.
        if (!(params.Options & ofOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!params.DefaultExt.empty()) dialog.setDefaultSuffix(QStr(params.DefaultExt));
    } else {
        dialog.setFileMode((params.Options & ofAllowMultiSelect) ? QFileDialog::ExistingFiles
                                                                 : QFileDialog::ExistingFile);
    }
    const QStringList filters = QtNameFilters(params.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // FilterIndex counts from 1 and may be out of range: with three filters, 0 selects the
        // first and 7 the third.
        const int index = std::clamp(params.FilterIndex, 1, static_cast<int>(filters.size())) - 1;
        dialog.selectNameFilter(filters[index]);
    }
    if (!params.InitialDir.empty()) dialog.setDirectory(QStr(params.InitialDir));
    if (!params.FileName.empty()) dialog.selectFile(QStr(params.FileName));
    if (dialog.exec() != QDialog::Accepted) return false;
    params.Files.clear();
    for (const QString& f : dialog.selectedFiles()) params.Files.push_back(StdStr(f));
    if (params.Files.empty()) return false;
    params.FileName = params.Files.front();
    // Back to counting from 1. If the selected filter is not in the list, as when no filters were
    // given, FilterIndex keeps its value.
    const int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    if (chosen >= 0) params.FilterIndex = chosen + 1;
    return true;
}

bool TQtUIServices::OpenDialog(TFileDialogParams& params) { return FileDialog(params, false); }
bool TQtUIServices::SaveDialog(TFileDialogParams& params) { return FileDialog(params, true); }

bool TQtUIServices::SelectDirectory(const std::string& caption, std::string& directory) {
    const QString dir = QFileDialog::getExistingDirectory(QApplication::activeWindow(),
                                                          QStr(caption), QStr(directory));
    // An empty path means the dialog was cancelled; the caller's directory then stays.
    if (dir.isEmpty()) return false;
    directory = StdStr(dir);
    return true;
}

bool TQtUIServices::ChooseColor(TColor& color, std::vector<TColor>& customColors) {
    // The caller's vector is never enlarged: with 4 colours in it, only slots 0 to 3 are filled
    // before the dialog and read back after it. Qt keeps custom colours for the whole application
    // and not per dialog, so they are set through static calls before the dialog is built.
    const int customSlots = std::min(QColorDialog::customCount(), 16);
    for (int i = 0; i < customSlots && i < static_cast<int>(customColors.size()); ++i)
        QColorDialog::setCustomColor(i, ToQColor(customColors[i]));
    QColorDialog dialog(ToQColor(color), QApplication::activeWindow());
    const bool ok = dialog.exec() == QDialog::Accepted;
    // The custom colours are kept even when the dialog is cancelled, as the user edited them.
    if (!customColors.empty()) {
        for (int i = 0; i < customSlots && i < static_cast<int>(customColors.size()); ++i)
            customColors[i] = FromQColor(QColorDialog::customColor(i));
    }
    if (ok) color = FromQColor(dialog.selectedColor());
    return ok;
}

void TQtUIServices::ShowException(const std::string& message) {
    MessageDlg(message, mtError, mbOK, "Error");
}

// ---------------------------------------------------------------------------------------------
// Cursors, screens, clipboard

QCursor TQtUIServices::CursorFor(TCursor id) const {
    // Positive ids belong to cursors loaded by RegisterCursor, and one that was never registered
    // gives the arrow. Zero and negative ids are looked up among Qt's built-in shapes.
    if (id > 0) {
        auto it = FCustom.find(id);
        return it != FCustom.end() ? it->second : QCursor(Qt::ArrowCursor);
    }
    return QCursor(ShapeFor(id));
}

void TQtUIServices::SetScreenCursor(TCursor cursor) {
    if (cursor == FCursor) return;
    // Qt stacks override cursors. The stack is emptied before a new one is set, so cursors do not
    // pile up and crDefault really returns to each widget's own cursor. This also removes
    // overrides that other code has set.
    FCursor = cursor;
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    if (cursor != crDefault) QGuiApplication::setOverrideCursor(CursorFor(cursor));
}

bool TQtUIServices::RegisterCursor(TCursor id, const std::string& fileName, TPoint hotSpot) {
    QPixmap pixmap;
    // Ids up to 0 are refused because CursorFor would never look them up here. A file that cannot
    // be loaded leaves an earlier cursor of the same id in place.
    if (id <= 0 || !pixmap.load(QStr(fileName))) return false;
    FCustom[id] = QCursor(pixmap, hotSpot.X, hotSpot.Y);
    return true;
}

TPoint TQtUIServices::CursorPos() const {
    const QPoint p = QCursor::pos();
    return TPoint{p.x(), p.y()};
}

// Picks the monitor by its full geometry but returns its available area, which leaves out space
// reserved by task bars and the like.
TRect TQtUIServices::WorkAreaNear(TPoint p) const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<TRect> monitors;
    for (QScreen* s : screens) {
        const QRect g = s->geometry();
        // The right and bottom edges lie one past the last pixel. QRect::right() would be one
        // less: for left 0 and width 1920 it gives 1919, while 1920 is stored here.
        monitors.push_back(TRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    // The rectangles were added in the order of the screens, so the index fits both lists.
    const int index = NearestMonitor(p, monitors);
    QScreen* best = index >= 0 ? screens[index] : QGuiApplication::primaryScreen();
    // Without any screen, callers still get a usable rectangle to place windows in.
    if (!best) return TRect{0, 0, 1024, 768};
    const QRect a = best->availableGeometry();
    return TRect{a.left(), a.top(), a.left() + a.width(), a.top() + a.height()};
}

std::string TQtUIServices::ClipboardText() const {
    return StdStr(QGuiApplication::clipboard()->text());
}

void TQtUIServices::SetClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QStr(text));
}

bool TQtUIServices::ClipboardHasBitmap() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

std::unique_ptr<TBitmap> TQtUIServices::ClipboardBitmap() const {
    const QImage image = QGuiApplication::clipboard()->image();
    // Null tells the caller that the clipboard holds no image.
    if (image.isNull()) return nullptr;
    return std::make_unique<TQtBitmap>(image);
}

void TQtUIServices::SetClipboardBitmap(const TBitmap& bitmap) {
    // A deep copy: the bitmap may go on painting into its pixels.
    QGuiApplication::clipboard()->setImage(BitmapToImage(bitmap).copy());
}

namespace qtservices_detail {

// Tells from type and flags whether a window manager is expected to frame the window, whether or
// not a frame is there yet. Child widgets, frameless windows, popups, tool tips and splash screens
// have none.
bool HasWindowFrame(const QWidget* window) {
    if (!window->isWindow() || window->windowFlags().testFlag(Qt::FramelessWindowHint)) return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// The space between the client area and the frame on each side: a frame at 100, 100 around a
// client area at 104, 130 gives 4 on the left and 30 on top. All sides are zero until the manager
// has framed the window, so callers read null margins as not known yet.
QMargins OwnFrameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry(), client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// The size of the whole window, its frame included.
QSize FrameSize(const QWidget* form) { return form->size().grownBy(WindowFrameMargins(form)); }

// A window placed before the manager framed it, with the frame of another window reckoned for
// its own: once its own frame is known (the window is shown and exposed), it is moved back
// into the work area if that frame sticks out. Goes with the first check that knows the frame.
class TFramePlacementCheck : public QObject {
public:
    // PlaceFrameAt finds an earlier check among the form's children by this name.
    static constexpr const char* Name = "FramePlacementCheck";
    // The form is the parent, so the check never outlives it and FForm can be a plain pointer.
    TFramePlacementCheck(QWidget* Form, const TRect& Area) : QObject(Form), FForm(Form), FArea(Area) {
        setObjectName(QLatin1String(Name));
        Form->installEventFilter(this);
        Watch();
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        switch (Event->type()) {
            case QEvent::Show:
                // The platform window may not have existed when the check was made, so it is
                // looked for again on showing.
                Watch();
                break;
            case QEvent::Expose:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::UpdateRequest:
            case QEvent::Paint:
                Check();
                break;
            default:
                break;
        }
        // Events are only observed; the base class lets them pass on to the form or its window.
        return QObject::eventFilter(Watched, Event);
    }

private:
    // The platform window gets the exposure; it exists once the window is shown.
    void Watch() {
        QWindow* window = FForm->windowHandle();
        // Showing the form again does not install the filter twice, but a newly created platform
        // window is picked up.
        if (window && window != FWindow) {
            FWindow = window;
            window->installEventFilter(this);
        }
    }
    // The first frame a manager reports may not be its last (the decoration of a tool window
    // can follow its first exposure): the check keeps watching while the window settles.
    void Check() {
        // Null margins mean that no frame is reported yet; a later event brings the check back
        // here.
        if (!FForm->isVisible() || OwnFrameMargins(FForm).isNull()) return;
        // The time runs from the first known frame, not from each event. After it the check
        // deletes itself, so later moves by the user are left alone.
        if (!FSettling) {
            FSettling = true;
            QTimer::singleShot(SettleMs, this, &QObject::deleteLater);
        }
        const QRect frame = FForm->frameGeometry();
        const TRect r = PlaceInsideWorkArea(TPoint{frame.left(), frame.top()}, frame.width(), frame.height(), FArea);
        // Moves only when the corner differs, because each move raises events that lead back here.
        // QWidget::move takes the frame's corner for a window, which is what the placement
        // returned.
        if (r.Left != frame.left() || r.Top != frame.top()) FForm->move(r.Left, r.Top);
    }

    static constexpr int SettleMs = 1000;

    QWidget* FForm;
    QPointer<QWindow> FWindow;
    TRect FArea;
    bool FSettling = false;
};

// Puts the frame's top-left corner at `at`, kept inside the work area nearest `reference`. The
// window's own rectangle is set, frame left out, so the manager draws the frame around it
// where it was reckoned (a position given with the frame is taken differently by managers
// while the window has no frame yet).
void PlaceFrameAt(QWidget* form, TPoint at, TPoint reference) {
    const TRect area = UIServices().WorkAreaNear(reference);
    const QMargins margins = WindowFrameMargins(form);
    const QSize frame = FrameSize(form);
    const TRect r = PlaceInsideWorkArea(at, frame.width(), frame.height(), area);
    // A window not sized yet is sized when it is shown: placing it leaves that to come.
    const bool sized = form->testAttribute(Qt::WA_Resized);
    // The placement is reckoned for the frame, setGeometry takes the client area. A frame corner
    // at 100, 50 with margins of 4 and 30 puts the client area at 104, 80.
    form->setGeometry(QRect(QPoint(r.Left + margins.left(), r.Top + margins.top()), form->size()));
    // setGeometry marks the window as sized, and Qt would then not fit it to its contents when it
    // is first shown.
    if (!sized) form->setAttribute(Qt::WA_Resized, false);
    // A check left from an earlier placement that never saw the window framed goes: the one
    // that follows knows the area of this placement.
    delete form->findChild<QObject*>(QLatin1String(TFramePlacementCheck::Name), Qt::FindDirectChildrenOnly);
    // The margins used above were not the form's own in this case, so the position has to be
    // checked again once they are. The form owns the new check.
    if (HasWindowFrame(form) && OwnFrameMargins(form).isNull()) new TFramePlacementCheck(form, area);
}

}  // namespace qtservices_detail

// Uses the window's own frame when it is known, otherwise that of another visible framed window,
// trying the active one first. The margins are zero for null, for a window that gets no frame, and
// when no framed window is there to go by.
QMargins WindowFrameMargins(const QWidget* form) {
    if (!form || !HasWindowFrame(form)) return QMargins();
    const QMargins own = OwnFrameMargins(form);
    if (!own.isNull()) return own;
    std::vector<const QWidget*> others;
    if (const QWidget* active = QApplication::activeWindow()) others.push_back(active);
    for (const QWidget* w : QApplication::topLevelWidgets()) others.push_back(w);
    for (const QWidget* w : others) {
        if (w == form || !w->isVisible() || !HasWindowFrame(w)) continue;
        const QMargins margins = OwnFrameMargins(w);
        if (!margins.isNull()) return margins;
    }
    return QMargins();
}

// The whole frame is centred, not the client area, and the point itself decides which monitor's
// work area applies.
void PlaceFormCentredOn(QWidget* form, int32_t x, int32_t y) {
    const QSize frame = FrameSize(form);
    PlaceFrameAt(form, CentreOnPoint(TPoint{x, y}, frame.width(), frame.height()), TPoint{x, y});
}

void PlaceFormAtCursor(QWidget* form) {
    const TPoint cursor = UIServices().CursorPos();
    PlaceFormCentredOn(form, cursor.X, cursor.Y);
}

void PlaceFormAt(QWidget* form, int32_t x, int32_t y) { PlaceFrameAt(form, TPoint{x, y}, TPoint{x, y}); }

void PlaceFormBelowControl(QWidget* form, QWidget* control) {
    const QPoint p = control->mapToGlobal(QPoint(0, 0));
    const TRect rect{p.x(), p.y(), p.x() + control->width(), p.y() + control->height()};
    const TRect area = UIServices().WorkAreaNear(TPoint{p.x(), p.y()});
    const QSize frame = FrameSize(form);
    const TPoint at = PlaceBelowControl(rect, frame.width(), frame.height(), area);
    // The control's corner stays the reference, so the same work area is used even where the
    // computed position lies nearer to another monitor.
    PlaceFrameAt(form, at, TPoint{p.x(), p.y()});
}

// One instance serves the whole program, since it holds the registered cursors and the screen
// cursor now set.
TQtUIServices& QtUIServices() {
    static TQtUIServices services;
    return services;
}

namespace {

// Each text keeps the text it was translated from ("SourceText") and what it was translated to
// ("ShownText"), so a later language translates the original again. A text the program has
// changed since (a caption showing a value) is taken as the new original.
QString TranslateOwnText(QObject* object, const QString& current, const char* sourceKey, const char* shownKey) {
    const QVariant source = object->property(sourceKey);
    const QVariant shown = object->property(shownKey);
    QString original = current;
    // With source "Open" and shown "Öffnen", a text still reading "Öffnen" is translated from
    // "Open" again. If the program has since set "Scale 1:500", that differs from the shown text
    // and becomes the new source. On the first call there is no source, so the current text is
    // used.
    if (source.isValid() && (!shown.isValid() || shown.toString() == current)) original = source.toString();
    const QString text = original.isEmpty() ? original : QString::fromStdString(Translate(original.toStdString()));
    object->setProperty(sourceKey, original);
    object->setProperty(shownKey, text);
    return text;
}

QString TranslateOwnText(QObject* object, const QString& current) {
    return TranslateOwnText(object, current, "SourceText", "ShownText");
}

}  // namespace

// Visits labels, buttons, group boxes and actions at any depth below the window. Other texts, such
// as tool tips or list items, are not touched.
void TranslateWindow(QWidget* window) {
    if (!window) return;
    // Only changed texts are set: setting a label's text would drop the picture it shows.
    const QString title = TranslateOwnText(window, window->windowTitle(), "SourceTitle", "ShownTitle");
    if (title != window->windowTitle()) window->setWindowTitle(title);
    for (QLabel* label : window->findChildren<QLabel*>())
        if (const QString t = TranslateOwnText(label, label->text()); t != label->text()) label->setText(t);
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (const QString t = TranslateOwnText(button, button->text()); t != button->text()) button->setText(t);
    for (QGroupBox* box : window->findChildren<QGroupBox*>())
        if (const QString t = TranslateOwnText(box, box->title()); t != box->title()) box->setTitle(t);
    for (QAction* action : window->findChildren<QAction*>())
        if (const QString t = TranslateOwnText(action, action->text()); t != action->text()) action->setText(t);
}

void InstallQtServices() {
    NoteInstalled(__func__);
    static TQtSettingsStore* store = nullptr;
    // A repeated call keeps the first store, along with the empty keys it remembers.
    if (!store) {
        store = new TQtSettingsStore();
        SetSettingsStore(store);
    }
    SetUIServices(&QtUIServices());
}

}  // namespace tarvik
