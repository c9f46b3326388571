// The prompt strip: a caption bar over the map panel's top edge, in bold, that tells the user
// what the map expects next, with a close box. It is a child of the panel, not a window of its
// own: a window of no client height is never mapped by an X server, and a window manager or a
// Wayland compositor places a top-level window where it likes, never over the panel's edge.
// Esc while it has the focus, or its close box, closes it, and closing frees it.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QPushButton;
class QToolButton;

namespace tarvik {

class TPromptForm : public QFrame {
public:
    explicit TPromptForm(QWidget* Owner);
    // The strip's width for a prompt: its text in the bold font and 80 pixels.
    int ClientWidthFor(const QString& Prompt) const;
    // The strip's height: one line of the bold font with a caption bar's margins.
    int StripHeight() const;
    // Toggles the caption's active look once (the strip draws the eye when it appears).
    void FlashCaption();
    int Flashes() const { return FFlashes; }
    // Whether the caption shows active (it starts so; each flash toggles it).
    bool CaptionActive() const { return FActive; }
    // True from the close request on, while the form is being freed.
    bool Destroying() const { return FDestroying; }
    QPushButton* Button1() const { return FButton1; }
    QToolButton* CloseBox() const { return FCloseBox; }

    // Called once when the user closes the strip (Esc or its close box), which then frees
    // itself; not when its owner frees it.
    std::function<void()> OnClosed;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Cancel();

    QPushButton* FButton1 = nullptr;
    QToolButton* FCloseBox = nullptr;
    int FFlashes = 0;
    bool FActive = true;
    bool FDestroying = false;
};

// Where the strip goes: its centre on the middle of the panel's top edge, its top at the
// panel's top, never left of the panel's 0 (coordinates of the panel's parent or the screen).
struct TPromptPlace {
    int Left, Top;
};
TPromptPlace PromptPlace(int PanelLeft, int PanelTop, int PanelWidth, int StripWidth);

}  // namespace tarvik
