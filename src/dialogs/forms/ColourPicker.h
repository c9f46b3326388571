// The one colour chooser of the program: PickColour shows the "Colour picker", in which a colour
// is set through red, green and blue, through hue, saturation and value, on a hue-saturation
// wheel, from the quick colours, by sampling a pixel of the screen, or in the system colour
// dialog with the custom colours kept in the settings; "No colour /  transparent" gives -1.
#pragma once

#include "dialogs/ColourModel.h"

#include <QDialog>
#include <QPoint>

#include <functional>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace tarvik {

// The colour chosen, or Colour itself when the picker is cancelled.
TColor PickColour(TColor Colour);

// The colour of the screen pixel at a global position. Where the window system forbids reading
// the screen (Wayland), the program's own windows are read instead; false when neither can be.
bool SampleScreenPixel(QPoint Global, TColor& Colour);

// Registers the dropper cursor (screen cursor 600) that the picker shows while sampling.
void RegisterDropperCursor();
constexpr int32_t DropperCursor = 600;

class TColourPickerForm : public QDialog {
public:
    explicit TColourPickerForm(QWidget* Parent = nullptr);
    ~TColourPickerForm() override;

    TColourPickerLogic Logic;

    TColor Colour() const { return Logic.Colour(); }
    void SetColour(TColor Value);

    // The two updates: after a change of the channels, or of hue, saturation and value.
    void RGBUpdate();
    void HSVUpdate();

    QFrame* Swatch;
    QCheckBox* NoColourBox;
    QPushButton* CustomPaletteButton;
    QWidget* ValueBar;
    QWidget* Wheel;
    QWidget* Palette;
    QLineEdit* Edits[6];  // hue, saturation, value, red, green, blue
    QWidget* Bars[6];     // red, green, blue, hue, saturation, value
    QToolButton* SampleButton;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QTimer* WheelTimer;
    QTimer* SampleTimer;

    bool UpdateSVCircleFlag = false;
    bool Sampling = false;
    int32_t MouseDownX = 0, MouseDownY = 0;

    void CustomPaletteClick();
    // Screen sampling: the button pressed or released, the mouse moved while sampling.
    void StartSampling(QPoint Global);
    void StopSampling();
    void SampleAt(QPoint Global);

protected:
    void showEvent(QShowEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void ShowNumbers();
    void Update(bool& InProgress);
    void EditDone(int Index);
    bool FRGBModifyInProgress = false;
    bool FHSVModifyInProgress = false;
};

}  // namespace tarvik
