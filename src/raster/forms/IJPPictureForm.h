// A window showing one tiled JPEG pyramid: a quick picture from the eighth-size level first,
// then the level that suits the zoom tile by tile, with the events handled between tiles so that
// a scroll, pan or click stops the running draw and starts a new one. A click zooms in about
// the point, a right click zooms out, dragging pans.
#pragma once

#include "platform/os/Graphics.h"
#include "raster/JPEGPyramid.h"

#include <QDialog>
#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TIJPPictureForm;

// The drawing surface of the form: it shows what the form has drawn and passes the mouse on.
class TIJPPaintBox : public QWidget {
public:
    explicit TIJPPaintBox(TIJPPictureForm* Form);
    QImage Picture;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    TIJPPictureForm* FForm;
};

class TIJPPictureForm : public QDialog {
public:
    explicit TIJPPictureForm(QWidget* Parent = nullptr);
    ~TIJPPictureForm() override;

    // Opens the file; "Invalid IJP file format" when it is no pyramid, and any read error,
    // leave the form without a file.
    void SetIJP(const std::string& FileName);
    const std::string& IJP() const { return FIJPName; }

    enum TMouseButton { mbLeft, mbRight, mbMiddle };
    void FormShow();
    void Paint() { DrawPicture(); }
    void MouseDown(TMouseButton Button, int32_t X, int32_t Y);
    void MouseMove(int32_t X, int32_t Y);
    void MouseUp(TMouseButton Button, int32_t X, int32_t Y);
    void DrawPicture();

    TIJPPaintBox* PaintBox = nullptr;
    QScrollBar* HScrollBar = nullptr;
    QScrollBar* VScrollBar = nullptr;

    const TRect& DestRect() const { return FDestRect; }
    const TRect& ClipRect() const { return FClipRect; }
    const TRect& SourceRect() const { return FSourceRect; }
    bool Panning() const { return FPanning; }
    // The level (0 the full image, 3 the eighth) of each pass of the last draws, in order.
    std::vector<int32_t> PassLevels;

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void ScrollBarAction(QScrollBar* Bar, bool Horizontal, int Action);
    void FitDestRect();
    void MapSourceRect();
    void UpdatePictureScrollBars();
    // The deepest level up to Wanted that the file has.
    int32_t AvailableLevel(int32_t Wanted) const;
    // The source rectangle (in full-image pixels) scaled to the level, drawn into the aligned
    // destination tile by tile.
    void DrawLevelTiles(int32_t Level, const TRect& Aligned);
    void FreeStream();

    std::string FIJPName;
    std::unique_ptr<TStream> IJPStream;
    // The full image and the levels of 1/2, 1/4 and 1/8 size, as far as the file has them.
    std::vector<TIJPLevel> FLevels;
    bool DoHalftone = false;
    bool FDrawing = false, FRedraw = false, FStopDraw = false;
    bool FMouseDown = false, FPanning = false;
    int32_t FMouseDownX = 0, FMouseDownY = 0, FPrevX = 0, FPrevY = 0;
    TRect FSourceRect{}, FDestRect{}, FClipRect{}, FClientRect{}, FAlignedRect{};
    int32_t FBitmapWidth = 0, FBitmapHeight = 0;
    double FBitmapAspect = 1;
    struct TBarState {
        int Min = 0, Max = 0, Page = 0;
    } FHBar, FVBar;
};

}  // namespace tarvik
