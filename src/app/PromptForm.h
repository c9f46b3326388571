// The prompt strip: a stay-on-top caption bar without client area that tells the user what the
// map expects next. Esc or its close box closes it, and closing frees it.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

namespace tarvik {

class TPromptForm : public QDialog {
public:
    explicit TPromptForm(QWidget* Owner);
    // The caption bar's width for a prompt: its text in the bold font and 80 pixels.
    int ClientWidthFor(const QString& Prompt) const;
    // Toggles the caption's active look once (the strip draws the eye when it appears).
    void FlashCaption();
    int Flashes() const { return FFlashes; }
    // True from the close request on, while the form is being freed.
    bool Destroying() const { return FDestroying; }
    QPushButton* Button1() const { return FButton1; }

    // Called once when the user closes the strip (Esc or its close box), which then frees
    // itself; not when its owner frees it.
    std::function<void()> OnClosed;

    void reject() override;

private:
    QPushButton* FButton1 = nullptr;
    int FFlashes = 0;
    bool FDestroying = false;
};

// Where the strip goes: its centre on the middle of the panel's top edge (screen pixels), its
// top at the panel's top, never left of the screen's 0.
struct TPromptPlace {
    int Left, Top;
};
TPromptPlace PromptPlace(int PanelScreenLeft, int PanelScreenTop, int PanelWidth, int StripWidth);

}  // namespace tarvik
