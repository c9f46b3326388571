// The media window of the multimedia fields of linked tables: plays one sound or video file
// with a row of player buttons, and closes when the file has played.
#pragma once

#include <QWidget>

#include <initializer_list>
#include <string>

class QMediaPlayer;
class QAudioOutput;
class QToolButton;
class QVideoWidget;

namespace tarvik {

class TMediaPlayerForm : public QWidget {
public:
    explicit TMediaPlayerForm(QWidget* Owner = nullptr);
    ~TMediaPlayerForm() override;

    // Opens the file, sizes the window for it and starts playing; false (after the error box)
    // when the file cannot be played.
    bool Play(const std::string& FileName);

    enum TPlayerButton { btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btEject, btCount };
    QToolButton* Button(TPlayerButton Which) const { return FButtons[Which]; }
    void Click(TPlayerButton Which);
    // The playing length in milliseconds (0 until known).
    qint64 Length() const;

    QVideoWidget* DisplayPanel;
    QWidget* BottomPanel;
    QMediaPlayer* MediaPlayer1;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QAudioOutput* FAudio = nullptr;
    QToolButton* FButtons[btCount];

    void EnableButtons(std::initializer_list<TPlayerButton> Enabled);
};

// The error text of a file the media window cannot play.
std::string MediaPlayErrorText(const std::string& FileName, const std::string& Message);

}  // namespace tarvik
