// The canvas and bitmap of the drawing layer over QPainter: on a QImage (bitmaps), on a widget
// during its paint event, or on a printer page.
#pragma once

#include "platform/os/Graphics.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarvik {

class TQtCanvas : public TCanvas {
public:
    // Paints on device (begun here, ended by the destructor or Unbind).
    explicit TQtCanvas(QPaintDevice* device);
    // Paints through a painter someone else began (a widget's paint event); not owned.
    explicit TQtCanvas(QPainter* painter);
    ~TQtCanvas() override;

    // Ends painting on the current device and begins on another one (nullptr: none). The
    // drawing state stays; clip and origin are reset.
    void Rebind(QPaintDevice* device);
    QPainter* Painter() { return FPainter; }
    // The image painted on, when the device is one.
    QImage* Image() const { return FImage; }

    int32_t Width() const override;
    int32_t Height() const override;
    int32_t PixelsPerInchX() const override;
    int32_t PixelsPerInchY() const override;

    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    TPoint PenPos() const override { return FPenPos; }
    void Polyline(const TPoint* points, int32_t count) override;
    void PolyPolyline(const TPoint* points, const int32_t* counts, int32_t parts) override;
    void Polygon(const TPoint* points, int32_t count) override;
    void PolyPolygon(const TPoint* points, const int32_t* counts, int32_t parts) override;
    void Rectangle(const TRect& r) override;
    void RoundRect(const TRect& r, int32_t cornerWidth, int32_t cornerHeight) override;
    void Ellipse(const TRect& r) override;
    void Pie(const TRect& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void FillRect(const TRect& r) override;
    void InvertRect(const TRect& r) override;
    void DarkenRect(const TRect& r, double fraction) override;
    void SetPixel(int32_t x, int32_t y, TColor color) override;
    TColor GetPixel(int32_t x, int32_t y) const override;

    void IntersectClipRect(const TRect& r) override;
    void ClipPolyPolygon(const TPoint* points, const int32_t* counts, int32_t parts,
                         TClipMode mode) override;
    void RemoveClip() override;
    bool HasClip() const override;
    TRect ClipBounds() const override;
    void Save() override;
    void Restore() override;
    void MoveOrigin(int32_t dx, int32_t dy) override;

    void TextOut(int32_t x, int32_t y, std::string_view text) override;
    TSize TextExtent(std::string_view text) override;
    TTextMetric GetTextMetrics() override;
    int32_t DrawText(std::string_view text, TRect& r, uint32_t flags) override;

    void Draw(int32_t x, int32_t y, const TBitmap& bitmap) override;
    void StretchDraw(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                     TStretchMode mode) override;
    void DrawTransparent(const TRect& dest, const TBitmap& bitmap, const TRect& source, TColor key,
                         TStretchMode mode) override;
    void DrawDithered(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                      double opacity) override;
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) override;

    // The Qt font a TCanvasFont stands for on this canvas's device.
    QFont MakeFont(const TCanvasFont& font) const;

private:
    struct TSavedState {
        TCanvasPen Pen;
        TCanvasBrush Brush;
        TCanvasFont Font;
        uint32_t TextAlign;
        TBkMode BkMode;
        TColor BkColor;
        TPoint Origin;
        TPoint PenPos;
    };

    void Begin(QPaintDevice* device);
    void End();
    void InitPainter();
    void ApplyPen(bool outline);
    void ApplyBrush();
    void ApplyMode();
    void ApplyFont();
    // The advance of text in the font applied (ApplyFont first), measured once per font and
    // text on this device: a map drawn for print measures every label as it collects it and
    // again when it draws it, and the maps of one sheet share their labels' fonts and texts.
    int32_t TextAdvance(const QFontMetrics& metrics, std::string_view text);
    void Invalidate();
    QPainterPath RingsPath(const TPoint* points, const int32_t* counts, int32_t parts) const;
    void DrawShapeImage(const TRect& dest, const QImage& image);

    QPaintDevice* FDevice = nullptr;
    QImage* FImage = nullptr;
    QPainter* FPainter = nullptr;
    bool FOwnsPainter = false;
    TPoint FPenPos{};
    TPoint FOrigin{};
    std::vector<TSavedState> FSaved;

    // What the painter currently holds, so unchanged records cost one comparison.
    bool FPenValid = false;
    bool FPenOutline = true;
    TCanvasPen FAppliedPen;
    bool FBrushValid = false;
    TCanvasBrush FAppliedBrush;
    bool FModeValid = false;
    TPenMode FAppliedMode = pmCopy;
    bool FFontValid = false;
    TCanvasFont FAppliedFont;
    // TextAdvance's measures, by what the font applied is made from (all but its colour and
    // turn, which leave the advance alone) and the text; emptied when the device changes.
    std::unordered_map<std::string, int32_t> FAdvances;
};

class TQtBitmap : public TBitmap {
public:
    TQtBitmap(int32_t width, int32_t height, TPixelFormat format = pf24bit);
    explicit TQtBitmap(const QImage& image);
    ~TQtBitmap() override;

    int32_t Width() const override { return FImage.width(); }
    int32_t Height() const override { return FImage.height(); }
    TPixelFormat PixelFormat() const override { return FFormat; }
    void SetSize(int32_t width, int32_t height) override;
    uint8_t* ScanLine(int32_t row) override;
    const uint8_t* ScanLine(int32_t row) const override;
    TCanvas* Canvas() override;
    std::unique_ptr<TBitmap> Clone() const override;
    bool LoadFromFile(const std::string& fileName) override;
    bool SaveToFile(const std::string& fileName) const override;

    // The pixels themselves; copy (QImage::copy) before keeping them, since painting goes on
    // in place.
    const QImage& Image() const { return FImage; }
    // Ends painting so the image can be handed on; the next Canvas() begins again.
    void ReleaseCanvas() override;

private:
    QImage FImage;
    TPixelFormat FFormat;
    std::unique_ptr<TQtCanvas> FCanvas;
};

// The image of any TBitmap for drawing it now (a TQtBitmap's own pixels, otherwise a copy).
QImage BitmapToImage(const TBitmap& bitmap);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// Registers the Qt bitmap factory for engine code (idempotent).
void RegisterQtGraphics();

}  // namespace tarvik
