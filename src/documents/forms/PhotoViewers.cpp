/*
 * Opens photographs in a picture or panorama window, starting from a decoded image, a stored
 * photograph's id or the JPEG bytes of the entry screen. The last route runs through hooks
 * installed by InstallPhotographViewerHooks, where ShowPicture opens a window and SetPictureBrowse
 * then attaches stepping to that same window. An image that decodes to no height opens nothing on
 * the id and entry screen routes. A picture form deletes itself on closing, so a returned pointer
 * to one is good only until then.
 */
#include "documents/forms/PhotoViewers.h"

#include "documents/PhotoStore.h"
#include "documents/StoreSupport.h"
#include "documents/ThumbnailGrid.h"
#include "documents/forms/ViewSketch.h"
#include "info/EntryPhotos.h"
#include "info/SketchList.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/TarvikSQLite.h"

#include <QPointer>

#include <string>
#include <utility>
#include <vector>

namespace tarvik {

TPictureForm* OpenPictureViewer(const QImage& Image, QWidget* Owner, TScrollEvent OnScroll) {
    auto* form = new TPictureForm(Owner);
    // The picture must be in place before show(), since the form's first show event sizes the
    // window from it.
    form->Picture().Assign(Image);
    form->OnScroll = OnScroll;
    form->show();
    return form;
}

TPanoViewForm* OpenPanoramaViewer(const QImage& Image, QWidget* Owner, TPanoScrollEvent OnScroll) {
    auto* form = new TPanoViewForm(Owner);
    form->Pano = Image;
    form->OnScroll = OnScroll;
    form->show();
    return form;
}

TPhotoViewResult ViewStoredPhotograph(TTarvikSQLite& Connection, int64_t PhotoId, QWidget* Owner,
                                      TScrollEvent OnPhotoScroll, TPanoScrollEvent OnPanoScroll) {
    QImage image;
    {
        THourglass hourglass;
        std::string photo;
        // A missing photograph and one stored without bytes give different results, so a caller
        // can try the id elsewhere in the first case only.
        if (!ReadPhotograph(Connection, PhotoId, photo)) return pvNoPhotograph;
        if (photo.empty()) return pvNothingShown;
        image = DecodeJpegImage(reinterpret_cast<const uint8_t*>(photo.data()), photo.size());
    }
    if (image.height() <= 0) return pvNothingShown;
    // A 4000 by 2000 image has a ratio of 2.0 and opens as a panorama; 3000 by 2000 gives 1.5 and
    // opens as a picture.
    if (IsPanoramaPicture(image.width(), image.height())) {
        OpenPanoramaViewer(image, Owner, OnPanoScroll);
        return pvPanorama;
    }
    TPictureForm* form = OpenPictureViewer(image, Owner, OnPhotoScroll);
    auto name = Connection.GetCursor("SELECT FileName FROM photographs WHERE PhotoId=?", {PhotoId});
    // Without a stored file name the window keeps the title its constructor gave it.
    if (name->Fetch() && !name->IsNull(0)) form->setWindowTitle(QStr("Image: " + name->GetText(0)));
    return pvPicture;
}

namespace {

// Steps the entry screen's picture viewer through the record's other photographs: the
// browsing it was given stays with the window (a child object) and goes with it.
class TEntryPictureBrowser final : public QObject {
public:
    // Being a child of the form, the browser is deleted with it, so the OnScroll handler bound to
    // it here needs no separate clean-up.
    TEntryPictureBrowser(TPictureForm* Form, TEntryPhotoBrowse Browse) : QObject(Form), FBrowse(std::move(Browse)) {
        Form->OnScroll = TScrollEvent(this, &TEntryPictureBrowser::Scroll);
    }
    void Scroll(QWidget* Viewer, bool Forward) {
        auto* form = dynamic_cast<TPictureForm*>(Viewer);
        if (!form || !FBrowse) return;
        std::vector<uint8_t> jpeg;
        std::string caption;
        QImage image;
        {
            THourglass hourglass;
            // When the browse yields nothing, the picture and caption on show stay as they are.
            if (!FBrowse(Forward, jpeg, caption) || jpeg.empty()) return;
            image = DecodeJpegImage(jpeg.data(), jpeg.size());
        }
        if (image.height() <= 0) return;
        form->Picture().Assign(image);
        form->setWindowTitle(QStr(caption));
        // Assign alone changes nothing on screen, because painting uses the form's own bitmap.
        // Uncompress refills that and refits the window without moving it to the cursor.
        form->Uncompress(false);
    }

private:
    TEntryPhotoBrowse FBrowse;
};

// The picture viewer the entry screen opened last, for the browsing that follows it.
QPointer<TPictureForm>& LastEntryPictureViewer() {
    static QPointer<TPictureForm> Viewer;
    return Viewer;
}

}  // namespace

void InstallPhotographViewerHooks() {
    NoteInstalled(__func__);
    // The sketch window takes its own copy, so the list may drop its row while it is open.
    SetShowSketchHook([](const TSketch& Sketch) { ShowSketch(&Sketch); });
    TEntryPhotoViewerHooks hooks;
    hooks.ShowPicture = [](std::vector<uint8_t> Jpeg, const std::string& Caption) {
        const QImage image = DecodeJpegImage(Jpeg.data(), Jpeg.size());
        if (image.height() <= 0) return;
        TPictureForm* form = OpenPictureViewer(image, nullptr);
        form->setWindowTitle(QStr(Caption));
        LastEntryPictureViewer() = form;
    };
    hooks.SetPictureBrowse = [](TEntryPhotoBrowse Browse) {
        if (TPictureForm* form = LastEntryPictureViewer()) new TEntryPictureBrowser(form, std::move(Browse));
    };
    hooks.ShowPanorama = [](std::vector<uint8_t> Jpeg) {
        const QImage image = DecodeJpegImage(Jpeg.data(), Jpeg.size());
        if (image.height() > 0) OpenPanoramaViewer(image, nullptr);
    };
    SetEntryPhotoViewerHooks(std::move(hooks));
}

}  // namespace tarvik
