/*
 * Supplies the windows that show or edit a field's content, and registers them as hooks so that
 * other code can call them without knowing the forms. Nothing here is reachable through the hooks
 * until InstallFieldViewers has run. The tiled picture and media windows stay open after their
 * function returns, while the object editor blocks until its dialog is closed.
 */
#include "documents/forms/FieldViewers.h"

#include "documents/forms/MediaPlayer.h"
#include "documents/forms/OleContainer.h"
#include "documents/forms/PhotoViewers.h"
#include "features/FieldViewerHooks.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "raster/forms/IJPPictureForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// Null when no window of the application is active; the viewer then opens without an owner.
QWidget* ViewerOwner() { return QApplication::activeWindow(); }

void ShowPictureFile(const std::string& Path, const std::string& Caption) {
    TQtBitmap picture(0, 0, pf32bit);
    if (!picture.LoadFromFile(Path) || picture.Width() <= 0 || picture.Height() <= 0)
        throw Exception("Cannot load the picture \"" + Path + "\"");
    TPictureForm* form = OpenPictureViewer(picture.Image(), ViewerOwner());
    form->setWindowTitle(QString::fromStdString(Caption));
}

void ShowTiledPictureFile(const std::string& Path, const std::string& Caption) {
    // The unique_ptr frees the form if SetIJP throws; ownership is let go only when the form is
    // shown.
    auto form = std::make_unique<TIJPPictureForm>(ViewerOwner());
    form->SetIJP(Path);
    form->setWindowTitle(QString::fromStdString(Caption));
    form.release()->show();  // frees itself when closed
}

void PlayMediaFile(const std::string& Path) {
    auto form = std::make_unique<TMediaPlayerForm>(ViewerOwner());
    form->setAttribute(Qt::WA_DeleteOnClose);
    // The window has shown the error itself when the file does not play.
    if (!form->Play(Path)) return;
    // Blocks input to the other windows, but show() returns at once, so the caller goes on while
    // the media plays.
    form->setWindowModality(Qt::ApplicationModal);
    form.release()->show();
}

// Returns true and replaces Object only when the dialog is accepted; otherwise the caller's bytes
// are not reassigned.
bool EditEmbeddedObject(std::vector<uint8_t>& Object, const std::string& Caption) {
    TOleContainerForm form(ViewerOwner());
    form.setWindowTitle(QString::fromStdString(Caption));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form.resize(screen->size().width() * 2 / 3, screen->size().height() * 2 / 3);
    TBytesStream stream(Object);
    form.SetStream(stream);
    if (form.exec() != QDialog::Accepted) return false;
    Object = form.Object();
    return true;
}

}  // namespace

void InstallFieldViewers() {
    NoteInstalled(__func__);
    TFieldViewerHooks hooks;
    hooks.ShowPicture = &ShowPictureFile;
    hooks.ShowTiledPicture = &ShowTiledPictureFile;
    hooks.PlayMedia = &PlayMediaFile;
    hooks.EditObject = &EditEmbeddedObject;
    // The four hooks are handed over together as one set.
    SetFieldViewerHooks(std::move(hooks));
}

}  // namespace tarvik
