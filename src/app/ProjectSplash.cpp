#include "app/ProjectSplash.h"

#include "app/Main.h"
#include "platform/gui/Application.h"
#include "platform/gui/MapSplash.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/ProjectFile.h"
#include "symbology/SymbolPicture.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>

namespace tarvik {

namespace {

std::function<void()> OpenProjectSplash(const TSymbolPicture& Picture, double Delay, bool Modal) {
    TMainForm* main = MainForm();
    if (!main) return {};
    // Every graphic a picture holds but a metafile decodes to a bitmap.
    const TBitmap* bitmap = Picture.Bitmap();
    if (!bitmap || bitmap->Width() <= 0) return {};
    const QImage image = BitmapToImage(*bitmap);
    auto* splash = new TSplashForm(main);
    splash->SetPicture(QPixmap::fromImage(image));
    splash->SplashDelay = Delay;
    // The opening goes on under a modal splash, which only keeps the user out of the other
    // windows: waiting for it would wait for an opening that cannot end meanwhile.
    if (Modal) splash->setWindowModality(Qt::ApplicationModal);
    splash->show();
    splash->raise();
    splash->activateWindow();
    if (TApplication* app = Application()) app->ProcessMessages();
    // The window frees itself when it closes; the opening may end after that.
    QPointer<TSplashForm> window(splash);
    return [window] {
        if (window) window->Loaded = true;
    };
}

}  // namespace

void InstallProjectSplash() {
    NoteInstalled(__func__);
    SetProjectSplashOpener(&OpenProjectSplash);
}

}  // namespace tarvik
