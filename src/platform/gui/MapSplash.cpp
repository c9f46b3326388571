#include "platform/gui/MapSplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tarvik {

// The window never becomes the active one: a dialog the opening shows meanwhile (a login) takes
// the active window as its owner, and would be freed with the splash. Nor does it stay on top,
// where it would hide that dialog for as long as the opening waits for it.
TSplashForm::TSplashForm()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(this);
    Image1->setScaledContents(true);
    layout->addWidget(Image1);
    Timer1.SetEnabled(false);
    Timer1.OnTimer = MakeMethod(this, &TSplashForm::Timer1Timer);
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::SetPicture(const QPixmap& picture) {
    Image1->setPixmap(picture);
    resize(picture.size());
}

void TSplashForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.left() + (s.width() - width()) / 2, s.top() + (s.height() - height()) / 2);
    }
    // A negative delay would never start the timer and leave the picture up for good.
    if (SplashDelay <= 0) SplashDelay = 1.5;
    else if (SplashDelay > 10) SplashDelay = 10;
    Loaded = false;
    Timer1.SetEnabled(false);
    Timer1.SetInterval(static_cast<int32_t>(std::lround(SplashDelay * 1000)));
    Timer1.SetEnabled(true);
}

void TSplashForm::Timer1Timer(TObject*) {
    // A window the opening showed over the splash (a login taking the splash as its owner) would
    // be freed with it: the splash waits for it as for the loading.
    bool owns = false;
    for (QObject* child : children())
        if (auto* window = qobject_cast<QWidget*>(child); window && window->isWindow()) owns = true;
    if (!Loaded || owns) {
        // Still loading: look again every second.
        Timer1.SetInterval(1000);
        return;
    }
    Timer1.SetEnabled(false);
    close();
}

}  // namespace tarvik
