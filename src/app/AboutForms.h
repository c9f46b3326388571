// The splash window, which is also the program's About box, and the About box of a map.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarvik {

class TProject;

class TIntroForm : public QWidget {
public:
    // The design size, in pixels at 96 per inch.
    static constexpr int DesignWidth = 642;
    static constexpr int DesignHeight = 392;

    // Centred on CenterOn when given (and shown), else on the screen.
    explicit TIntroForm(QWidget* CenterOn = nullptr);

    // Sizes the window for its screen and fills in the product's name, version and address;
    // runs on every show.
    void FormShow();
    // The factor the window was last sized by, over 96.
    int ScaleNumerator() const { return FScale; }

    QLabel* TitleLabel = nullptr;
    QLabel* VersionLabel2 = nullptr;
    QLabel* URLLabel2 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Image2 = nullptr;
    // The picture painted over the whole window.
    QPixmap Image1;

protected:
    void showEvent(QShowEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Place(QWidget* Control, int Left, int Top, int Width, int Height, int FontPixels, bool Bold);

    QWidget* FCenterOn;
    int FScale = 96;
    qreal FRatio = 1;
};

// The splash window of the start (none before ShowIntroSplash or after FreeIntroSplash).
TIntroForm* IntroSplash();
// Shows the splash window, without owner, and lets it paint once.
void ShowIntroSplash();
void FreeIntroSplash();
// The About box: shown until clicked, for about 10 s at most.
void ShowAboutBox(QWidget* CenterOn);

class TAboutMapForm : public QDialog {
public:
    explicit TAboutMapForm(QWidget* Parent = nullptr);
    // Shows Value's descriptive properties; nothing typed here goes back to the project.
    void SetProject(TProject* Value);

    QLineEdit* ProjectNameEdit = nullptr;
    QPlainTextEdit* ProjectDescrMemo = nullptr;
    QLineEdit* LastModifyDateEdit = nullptr;
    QLineEdit* LastModifyUserEdit = nullptr;
    QPlainTextEdit* AuthorInfoMemo = nullptr;
    QPlainTextEdit* VersionInfoMemo = nullptr;
    QLineEdit* EntityCountEdit = nullptr;
};

}  // namespace tarvik
