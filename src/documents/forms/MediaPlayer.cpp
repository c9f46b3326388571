/*
 * Plays one media file in a window of its own, on top of QMediaPlayer. Play opens the file, waits
 * in a local event loop until the player has settled, then sizes the window and starts playback; a
 * failure becomes an error box and a false result. From then on Click drives the player and
 * switches the buttons to fit the playing or paused state. The player's own signals close a
 * visible window at the end of the file or on an error.
 */
#include "documents/forms/MediaPlayer.h"

#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <exception>
#include <initializer_list>

namespace tarvik {

std::string MediaPlayErrorText(const std::string& FileName, const std::string& Message) {
    return "The multimedia subsystem is unable to play the file \"" + FileName + "\".\n" + Message +
           "\nThe Windows multimedia component might not be properly installed.";
}

TMediaPlayerForm::TMediaPlayerForm(QWidget* Owner) : QWidget(Owner, Qt::Window) {
    DisplayPanel = new QVideoWidget(this);
    BottomPanel = new QWidget(this);
    auto* buttons = new QHBoxLayout(BottomPanel);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->setSpacing(1);
    static const char* const kCaptions[btCount] = {"Play", "Pause", "Stop", "Next", "Prev", "Step", "Back", "Eject"};
    for (int i = 0; i < btCount; ++i) {
        FButtons[i] = new QToolButton(BottomPanel);
        FButtons[i]->setText(kCaptions[i]);
        // Until a file has been opened, Eject is the one button that works.
        FButtons[i]->setEnabled(i == btEject);
        buttons->addWidget(FButtons[i]);
        // The lambda needs its own copy of the button, as the loop variable has changed by the
        // time of a click.
        const auto which = TPlayerButton(i);
        OnClick(FButtons[i], this, [this, which] { Click(which); });
    }
    // The size is fixed once all buttons are in, because Play adds the panel's width and height
    // into the window's size.
    BottomPanel->setFixedSize(BottomPanel->sizeHint());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(DisplayPanel, 1);
    layout->addWidget(BottomPanel, 0, Qt::AlignLeft);
    MediaPlayer1 = new QMediaPlayer(this);
    // Without a sound device the file still opens and plays silently.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        FAudio = new QAudioOutput(this);
        MediaPlayer1->setAudioOutput(FAudio);
    }
    MediaPlayer1->setVideoOutput(DisplayPanel);
    connect(MediaPlayer1, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia && isVisible()) close();
    });
    connect(MediaPlayer1, &QMediaPlayer::errorOccurred, this, [this] {
        // An error that comes before the window is visible is left to Play, which checks error()
        // itself and reports it.
        if (isVisible()) close();
    });
}

// Playback stops while the video widget and audio output still exist; as child objects they are
// destroyed later, by the base class.
TMediaPlayerForm::~TMediaPlayerForm() { MediaPlayer1->stop(); }

qint64 TMediaPlayerForm::Length() const { return MediaPlayer1->duration(); }

// The list is the complete new state: a button not named in it ends up disabled.
void TMediaPlayerForm::EnableButtons(std::initializer_list<TPlayerButton> Enabled) {
    for (QToolButton* b : FButtons) b->setEnabled(false);
    for (TPlayerButton b : Enabled) FButtons[b]->setEnabled(true);
}

bool TMediaPlayerForm::Play(const std::string& FileName) {
    try {
        setWindowTitle(QStr(FileName));
        MediaPlayer1->setSource(QUrl::fromLocalFile(QStr(FileName)));
        // Opening is asynchronous; wait for the backend's verdict (a file that never answers
        // counts as unplayable).
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Settled means that waiting longer is pointless: there is an error, the media is loaded,
        // or it is invalid or absent.
        auto settled = [this] {
            const QMediaPlayer::MediaStatus s = MediaPlayer1->mediaStatus();
            return MediaPlayer1->error() != QMediaPlayer::NoError || s == QMediaPlayer::LoadedMedia ||
                   s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::InvalidMedia ||
                   s == QMediaPlayer::NoMedia;
        };
        // The loop is the connection's context object, so the connection ends with it. Without
        // that, later status changes would call a lambda whose captured locals are gone.
        connect(MediaPlayer1, &QMediaPlayer::mediaStatusChanged, &loop, [&] {
            if (settled()) loop.quit();
        });
        connect(MediaPlayer1, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        // The loop is entered only while the outcome is open; a file that settled at once might
        // send no further signal to end it.
        if (MediaPlayer1->mediaStatus() == QMediaPlayer::LoadingMedia || !settled()) {
            timeout.start(10000);
            loop.exec();
        }
        if (MediaPlayer1->error() != QMediaPlayer::NoError)
            throw Exception(StdStr(MediaPlayer1->errorString()));
        const QMediaPlayer::MediaStatus status = MediaPlayer1->mediaStatus();
        // This also catches the timeout: after ten seconds without an answer the status is still
        // LoadingMedia and no error is set.
        if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
            throw Exception("The file holds no playable media.");
        const QSize video = MediaPlayer1->metaData().value(QMediaMetaData::Resolution).toSize();
        // A 640 by 360 video over a panel of 300 by 30 gives a window of 640 by 390. Sound has no
        // resolution, so its window is just the panel, 300 by 30.
        const int w = std::max(video.isValid() ? video.width() : 0, BottomPanel->width());
        const int h = (video.isValid() ? video.height() : 0) + BottomPanel->height();
        resize(w, h);
        MediaPlayer1->play();
        EnableButtons({btPause, btStop, btEject});
        return true;
    } catch (const std::exception& E) {
        UIServices().MessageDlg(MediaPlayErrorText(FileName, E.what()), mtError, mbOK);
        return false;
    }
}

void TMediaPlayerForm::Click(TPlayerButton Which) {
    switch (Which) {
        case btPlay:
            MediaPlayer1->play();
            EnableButtons({btPause, btStop, btEject});
            break;
        case btPause:
            MediaPlayer1->pause();
            // Seeking is offered while paused only; resuming with Play disables those buttons
            // again.
            EnableButtons({btPlay, btStop, btNext, btPrev, btStep, btBack, btEject});
            break;
        case btStop:
        case btEject:
            MediaPlayer1->stop();
            close();
            break;
        case btNext: MediaPlayer1->setPosition(MediaPlayer1->duration()); break;
        case btPrev: MediaPlayer1->setPosition(0); break;
        case btStep: MediaPlayer1->setPosition(MediaPlayer1->position() + 1000); break;
        // Positions are in milliseconds, so a step is one second. Going back from 400 stops at 0
        // instead of becoming negative.
        case btBack: MediaPlayer1->setPosition(std::max<qint64>(MediaPlayer1->position() - 1000, 0)); break;
        case btCount: break;
    }
}

void TMediaPlayerForm::showEvent(QShowEvent* Event) {
    QPoint p = QCursor::pos();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // The window opens at the mouse but is pulled back inside the primary screen. QRect's
        // right() is the last pixel, hence the + 1: on a screen 1920 wide a window of 640 starts
        // at 1280 at most. Vertically 30 pixels more stay free below it.
        p.setX(std::min(p.x(), s.right() + 1 - width()));
        p.setY(std::min(p.y(), s.bottom() + 1 - 30 - height()));
    }
    // The lower limit is applied last, so a window larger than the screen keeps its top left
    // corner visible.
    move(std::max(p.x(), 0), std::max(p.y(), 0));
    QWidget::showEvent(Event);
}

}  // namespace tarvik
