// The picture viewer: one photograph in a free-floating window, opened fitted to the screen,
// zoomed about the pointer, panned by dragging or with the scroll bars, stepped through the
// list that opened it, and adjusted in brightness and contrast.
#pragma once

#include "documents/PictureGeometry.h"
#include "platform/rtl/Delegate.h"

#include <QImage>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QScrollBar;

namespace tarvik {

// The monitors, the primary one first.
std::vector<TMonitorArea> PictureScreenAreas();

class TBrightnessContrastForm;
class TStream;

// The picture a viewer shows: one decoded image.
class TXPicture {
public:
    // Decodes the JPEG of the stream (from its position to its end) with the hourglass
    // showing; a decoding error leaves the picture empty and passes on.
    void LoadJpeg(TStream& Stream);
    void LoadJpegBytes(const uint8_t* Data, size_t Size);
    void Assign(const QImage& Image) { FGraphic = Image; }
    const QImage& Graphic() const { return FGraphic; }
    int32_t Width() const { return FGraphic.width(); }
    int32_t Height() const { return FGraphic.height(); }

private:
    QImage FGraphic;
};

// Decoded JPEG bytes as an image (24-bit, or 8-bit grey); EInvalidGraphic for other bytes.
QImage DecodeJpegImage(const uint8_t* Data, size_t Size);

class TPictureForm;
// Asks the opener for the previous (Forward false) or next picture.
using TScrollEvent = TMethod<void(QWidget* Sender, bool Forward)>;

class TPictureForm : public QWidget {
public:
    explicit TPictureForm(QWidget* Owner = nullptr);
    ~TPictureForm() override;

    TXPicture& Picture() { return FPicture; }
    // Sizes and places the window for its picture and shows the whole picture; MoveWindow
    // first puts the window's top left at the mouse.
    void Uncompress(bool MoveWindow);
    TScrollEvent OnScroll;

    void AdjustColours(int32_t ABrightness, int32_t AContrast);
    void DoAdjustBnC();
    int32_t Brightness = 0, Contrast = 0;

    // For the window's own parts and the tests.
    const TPictureView& View() const { return FView; }
    const QImage& Bitmap() const { return FBitmap; }
    QWidget* PaintBox() const { return FPaintBox; }
    QScrollBar* HScrollBar() const { return FHScrollBar; }
    QScrollBar* VScrollBar() const { return FVScrollBar; }
    // Painting into any device of the paint box's size (the paint box's own paint uses it).
    void DrawPicture(QPaintDevice& Device);
    TBrightnessContrastForm* BrightnessContrastDialog() const { return FBnCForm; }

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    TXPicture FPicture;
    QImage FBitmap, FOrigBitmap;
    TPictureView FView;
    QWidget* FPaintBox;
    QScrollBar* FHScrollBar;
    QScrollBar* FVScrollBar;
    TBrightnessContrastForm* FBnCForm = nullptr;
    int32_t FTrackStart[2] = {0, 0};
    bool FShownOnce = false;

    void LayoutControls();
    void UpdateScrollBars();
    void ScrollAction(bool Vertical, int Action);
    void BrightnessBarChange();
};

// The open picture viewer last created (cleared when it closes).
extern TPictureForm* PictureForm;

}  // namespace tarvik
