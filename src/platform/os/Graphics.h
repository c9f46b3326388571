// Drawing surface seen by engine code: colours, pens, brushes, fonts, the canvas and 24/32-bit
// bitmaps with row access. Free of any toolkit header; the GUI layer supplies the canvas that
// paints (on an image, a window or a printer page) and registers the bitmap factory.
//
// Coordinates are integer device pixels, y downward. Drawing is aliased: a 1-pixel line covers
// exactly the pixels it crosses and leaves out its last pixel, fills cover the pixels whose
// centres lie inside, so pixel counts in tests are exact.
#pragma once

#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvik {

// 0x00BBGGRR, as colours are stored in project files.
using TColor = uint32_t;

constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// "No colour": a clear pen or brush where a colour is optional.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
// System colours resolve through the GUI style (high byte 0xFF, low byte the index); the values
// are those the component stream names.
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clGrayText = 0xFF000011;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;

// System colours map to fixed values without a GUI style (headless); the GUI layer asks its
// palette. Palette-relative colours (0x02xxxxxx) are plain RGB on a true-colour screen.
TColor ColorToRGB(TColor color);

inline TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return TRect{l, t, l + w, t + h}; }
inline bool IsEmptyRect(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

// psUserStyle draws solid (no user rhythm is kept); psAlternate sets every other pixel.
enum TPenStyle {
    psSolid,
    psDash,
    psDot,
    psDashDot,
    psDashDotDot,
    psClear,
    psInsideFrame,
    psUserStyle,
    psAlternate,
};

// The raster operation of every line and fill: copy, invert the destination (an overlay drawn
// twice leaves nothing), or exclusive-or with the pen or brush colour.
enum TPenMode { pmCopy, pmNot, pmXor };

// The canvas's pen, brush and font records carry "Canvas" in their names: TPen and TFont are
// the map engine's own style elements.
struct TCanvasPen {
    TColor Color = clBlack;
    int32_t Width = 1;
    TPenStyle Style = psSolid;
    TPenMode Mode = pmCopy;
    friend bool operator==(const TCanvasPen&, const TCanvasPen&) = default;
};

// bsPattern paints the brush colour where a bit of Pattern is set (bit 7 of row 0 is the pixel
// whose x and y are multiples of 8) and leaves the other pixels alone. The pattern is anchored
// to device pixels, so adjacent fills line up.
enum TBrushStyle { bsSolid, bsClear, bsPattern };

struct TCanvasBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    uint8_t Pattern[8] = {};
    friend bool operator==(const TCanvasBrush&, const TCanvasBrush&) = default;
};

// Height < 0: the character (em) height in pixels, as the drawing code asks for it.
// Height > 0: the cell height (ascent + descent). 0: the default size.
// Escapement: counter-clockwise rotation of the baseline in tenths of a degree.
struct TCanvasFont {
    std::string Name = "Arial";
    int32_t Height = -13;
    int32_t Weight = 400;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    TColor Color = clBlack;
    int32_t Escapement = 0;
    friend bool operator==(const TCanvasFont&, const TCanvasFont&) = default;
};

// Text reference point: horizontal and vertical alignment combined with |.
// The negative (character) height of a font of `points` on a device of `pixelsPerInch`.
inline int32_t FontHeightForPoints(double points, int32_t pixelsPerInch) {
    const double h = points * pixelsPerInch / 72.0;
    return -static_cast<int32_t>(h + 0.5);
}

enum : uint32_t {
    taLeft = 0,
    taRight = 2,
    taCenter = 6,
    taTop = 0,
    taBottom = 8,
    taBaseline = 24,
};

enum TBkMode { bkTransparent, bkOpaque };

// Flags of DrawText.
enum : uint32_t {
    dtLeft = 0x0,
    dtCenter = 0x1,
    dtRight = 0x2,
    dtVCenter = 0x4,
    dtBottom = 0x8,
    dtWordBreak = 0x10,
    dtSingleLine = 0x20,
    dtExpandTabs = 0x40,
    dtNoClip = 0x100,
    dtCalcRect = 0x400,
    dtNoPrefix = 0x800,
};

struct TTextMetric {
    int32_t Height = 0;  // ascent + descent
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t InternalLeading = 0;
    int32_t ExternalLeading = 0;
    int32_t AveCharWidth = 0;
    int32_t MaxCharWidth = 0;
};

struct TSize {
    int32_t cx = 0;
    int32_t cy = 0;
};

enum TClipMode { cmIntersect, cmReplace };
enum TStretchMode { smNearest, smSmooth };

class TBitmap;

// The drawing surface. Pen, Brush and Font are plain records the caller changes freely; the
// implementation picks changes up at the next primitive. Point and part arrays are read in
// place: Counts[i] points of part i follow each other in Points.
class TCanvas {
public:
    TCanvasPen Pen;
    TCanvasBrush Brush;
    TCanvasFont Font;
    uint32_t TextAlign = taLeft | taTop;
    TBkMode BkMode = bkOpaque;
    TColor BkColor = clWhite;

    TCanvas() = default;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    virtual ~TCanvas() = default;

    // Device.
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual int32_t PixelsPerInchX() const = 0;
    virtual int32_t PixelsPerInchY() const = 0;

    // Lines (a line leaves out its last pixel).
    virtual void MoveTo(int32_t x, int32_t y) = 0;
    virtual void LineTo(int32_t x, int32_t y) = 0;
    virtual TPoint PenPos() const = 0;
    virtual void Polyline(const TPoint* points, int32_t count) = 0;
    virtual void PolyPolyline(const TPoint* points, const int32_t* counts, int32_t parts) = 0;

    // Filled shapes: the brush fills, the pen outlines.
    virtual void Polygon(const TPoint* points, int32_t count) = 0;
    // Several rings in one call under the non-zero winding rule: a ring running against its
    // outer ring cuts a hole.
    virtual void PolyPolygon(const TPoint* points, const int32_t* counts, int32_t parts) = 0;
    virtual void Rectangle(const TRect& r) = 0;
    virtual void RoundRect(const TRect& r, int32_t cornerWidth, int32_t cornerHeight) = 0;
    virtual void Ellipse(const TRect& r) = 0;
    // The wedge of the ellipse in r from the radial through (x1, y1) counter-clockwise to the
    // radial through (x2, y2).
    virtual void Pie(const TRect& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    // Brush only, no outline.
    virtual void FillRect(const TRect& r) = 0;
    // Inverts every pixel of r.
    virtual void InvertRect(const TRect& r) = 0;
    // Scales every channel of the pixels of r by (1 - fraction), fraction within 0..1, by
    // covering r with black at that opacity: a vector device keeps what lies beneath as it is.
    virtual void DarkenRect(const TRect& r, double fraction) = 0;
    virtual void SetPixel(int32_t x, int32_t y, TColor color) = 0;
    virtual TColor GetPixel(int32_t x, int32_t y) const = 0;

    // Clipping. The clip of a nested Save is restored by the matching Restore.
    virtual void IntersectClipRect(const TRect& r) = 0;
    virtual void ClipPolyPolygon(const TPoint* points, const int32_t* counts, int32_t parts,
                                 TClipMode mode) = 0;
    virtual void RemoveClip() = 0;
    virtual bool HasClip() const = 0;
    // A rectangle, in the current coordinates, outside which nothing drawn can show: the clip's
    // bounds within the device. A canvas that cannot tell answers the widest rectangle.
    virtual TRect ClipBounds() const { return TRect{-INT32_MAX, -INT32_MAX, INT32_MAX, INT32_MAX}; }
    // Pen, brush, font, text settings, clip and origin; Restore without Save does nothing.
    virtual void Save() = 0;
    virtual void Restore() = 0;
    // Shifts what follows by (dx, dy) device pixels.
    virtual void MoveOrigin(int32_t dx, int32_t dy) = 0;

    // Text with the current font, TextAlign, BkMode and BkColor.
    virtual void TextOut(int32_t x, int32_t y, std::string_view text) = 0;
    // The extent of the upright text (escapement ignored).
    virtual TSize TextExtent(std::string_view text) = 0;
    int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
    int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
    virtual TTextMetric GetTextMetrics() = 0;
    // Draws or, with dtCalcRect, only measures: r becomes the rectangle the text needs (width
    // kept for dtWordBreak). Returns the text height.
    virtual int32_t DrawText(std::string_view text, TRect& r, uint32_t flags) = 0;

    // Bitmaps. Source rectangles are in bitmap pixels.
    virtual void Draw(int32_t x, int32_t y, const TBitmap& bitmap) = 0;
    virtual void StretchDraw(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                             TStretchMode mode) = 0;
    // Pixels of the colour key stay transparent.
    virtual void DrawTransparent(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                                 TColor key, TStretchMode mode) = 0;
    // Translucency as an 8x8 ordered-dither screen door: a destination pixel takes the source
    // where the Bayer threshold of its device position is below Round(opacity x 64).
    virtual void DrawDithered(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                              double opacity) = 0;
    // Copies a rectangle of another canvas (not necessarily of the same kind).
    virtual void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) = 0;
};

enum TPixelFormat { pf24bit, pf32bit };

// A bitmap with its own canvas. pf24bit rows are B, G, R bytes; pf32bit rows are B, G, R, X.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    virtual ~TBitmap() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual TPixelFormat PixelFormat() const = 0;
    // Keeps the pixels of the overlap; new pixels are white.
    virtual void SetSize(int32_t width, int32_t height) = 0;
    virtual uint8_t* ScanLine(int32_t row) = 0;
    virtual const uint8_t* ScanLine(int32_t row) const = 0;
    virtual TCanvas* Canvas() = 0;
    // Ends painting on the bitmap (the next Canvas() begins again), so that drawing it onto
    // another canvas shares its pixels instead of copying them.
    virtual void ReleaseCanvas() {}
    virtual std::unique_ptr<TBitmap> Clone() const = 0;
    // Through the program's picture readers (SetPictureFileHook) first, then the GUI
    // toolkit's; false when neither reads the file.
    virtual bool LoadFromFile(const std::string& fileName) = 0;
    // The format follows the extension (.bmp, .png, .jpg).
    virtual bool SaveToFile(const std::string& fileName) const = 0;

    TColor Pixel(int32_t x, int32_t y) const;
    void SetPixel(int32_t x, int32_t y, TColor color);
};

// Makes bitmaps for engine code; the GUI layer registers its factory at start-up.
class TGraphicsFactory {
public:
    virtual ~TGraphicsFactory() = default;
    virtual std::unique_ptr<TBitmap> NewBitmap(int32_t width, int32_t height,
                                               TPixelFormat format) = 0;
};

// Raises EInvalidOperation "No graphics system" while none is registered.
TGraphicsFactory& GraphicsFactory();
void SetGraphicsFactory(TGraphicsFactory* factory);
std::unique_ptr<TBitmap> NewBitmap(int32_t width, int32_t height, TPixelFormat format = pf24bit);

// The program's own picture readers, which bitmaps ask before the GUI toolkit's loader: a new
// bitmap of the file's pixels, null when none of them takes the file (the toolkit then tries),
// or an exception when the reader that takes it fails. Without a hook only the toolkit reads.
using TPictureFileHook = std::unique_ptr<TBitmap> (*)(const std::string& FileName);
void SetPictureFileHook(TPictureFileHook Hook);
TPictureFileHook PictureFileHook();

}  // namespace tarvik
