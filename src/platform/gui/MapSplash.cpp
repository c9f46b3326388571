#include "platform/gui/MapSplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tarvik {

// Not kept on top of everything, where it would hide a window the opening shows meanwhile (a
// login) for as long as the opening waits for it: it stays above its owner, as that window does.
TSplashForm::TSplashForm(QWidget* Owner) : QWidget(Owner, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_DeleteOnClose);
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
    // The splash is the active window while it shows, so a window the opening shows meanwhile (a
    // login) takes it as its owner, above it, and would be freed with it: the splash waits for
    // such a window as for the loading.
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
