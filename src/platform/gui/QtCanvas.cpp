/*
 * Implements the drawing canvas on top of QPainter, and a bitmap that keeps its pixels in a
 * QImage. Pen, Brush, Font and the mode are plain values on the canvas; drawing calls pass them to
 * the painter through the Apply functions, which skip the work while the last applied copy still
 * matches and its flag is valid. Code that changes the painter directly therefore has to clear the
 * matching flag. Coordinates are logical: FOrigin mirrors the painter's translation and is added
 * by hand where pixels are read or dithered. A bitmap detaches its canvas before replacing its
 * image and binds it again afterwards.
 */
#include "platform/gui/QtCanvas.h"

#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <sys/mman.h>

namespace tarvik {

// AsQPoints hands whole point arrays to Qt by cast, not by copy, so a difference in size would
// make Qt read every point after the first from the wrong place.
static_assert(sizeof(TPoint) == sizeof(QPoint), "TPoint must be laid out as QPoint");

namespace qtcanvas_detail {

const QPoint* AsQPoints(const TPoint* p) { return reinterpret_cast<const QPoint*>(p); }

// The classic 8x8 ordered-dither thresholds, 0..63.
constexpr uint8_t Bayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

QString FamilyFor(const std::string& name) {
    // Metric-compatible stand-ins keep label sizes what the project files expect.
    struct Map {
        const char* From;
        const char* To;
    };
    static const Map map[] = {
        {"Arial", "Liberation Sans"},
        {"Helvetica", "Liberation Sans"},
        {"Segoe UI", "Liberation Sans"},
        {"Tahoma", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},
        {"Arial Narrow", "Liberation Sans Narrow"},
        {"Times New Roman", "Liberation Serif"},
        {"Courier New", "Liberation Mono"},
    };
    for (const Map& m : map)
        if (SameText(name, m.From)) return QString::fromLatin1(m.To);
    return QString::fromStdString(name);
}

// Dash lengths in pixels of 1-pixel pens; wider pens use the same rhythm in pen widths.
QList<qreal> DashPattern(TPenStyle style, bool wide) {
    // Qt reads the list as alternating dash and gap lengths in pen widths, and counts a pen of
    // width 0 as one pixel. A thin psDash is thus 18 pixels on and 6 off, while a pen 4 wide gets
    // 3 x 4 = 12 on and 4 off. Styles not listed return an empty list, which ApplyPen takes as an
    // undashed line.
    switch (style) {
        case psDash: return wide ? QList<qreal>{3, 1} : QList<qreal>{18, 6};
        case psDot: return wide ? QList<qreal>{1, 1} : QList<qreal>{3, 3};
        case psDashDot: return wide ? QList<qreal>{3, 1, 1, 1} : QList<qreal>{9, 6, 3, 6};
        case psDashDotDot:
            return wide ? QList<qreal>{3, 1, 1, 1, 1, 1} : QList<qreal>{9, 3, 3, 3, 3, 3};
        case psAlternate: return QList<qreal>{1, 1};
        default: return {};
    }
}

// Built from width and height because QRect's own right and bottom name the last pixel inside,
// whereas Right and Bottom here lie one past it.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Every format but pf24bit gets four bytes per pixel; BitmapToImage counts the bytes of a row by
// the same rule.
QImage::Format FormatFor(TPixelFormat f) {
    return f == pf24bit ? QImage::Format_BGR888 : QImage::Format_RGB32;
}

// A picture of w x h pixels, white. One of several megabytes (a map drawn at a printer's
// resolution) lies in memory the system may back with huge pages: its first writes then cost
// a few faults instead of one per 4 kB page, which on virtual machines took longer than
// drawing the picture.
QImage NewWhiteImage(int32_t width, int32_t height, QImage::Format format) {
    constexpr size_t HugePage = size_t(2) << 20;
    // Rows are rounded up to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, (2424 + 31)
    // / 32 = 76 words, so 304 bytes. The width is widened first so that the product cannot
    // overflow 32 bits.
    const qsizetype line = ((qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
    const size_t bytes = size_t(line) * size_t(std::max(height, 0));
    void* data = nullptr;
    // Empty pictures, those under 4 MB and those whose aligned allocation fails fall back to
    // memory that QImage allocates itself. The request is rounded up to whole huge pages, so 5 MB
    // of pixels take 6 MB.
    if (width <= 0 || height <= 0 || bytes < 2 * HugePage ||
        posix_memalign(&data, HugePage, (bytes + HugePage - 1) / HugePage * HugePage) != 0) {
        QImage image(std::max(0, width), std::max(0, height), format);
        image.fill(Qt::white);
        return image;
    }
    // Has to come before the fill, because the first write to a page decides how it is backed. It
    // is only a hint, so its result is ignored: a refusal leaves ordinary pages and the same
    // picture.
    madvise(data, (bytes + HugePage - 1) / HugePage * HugePage, MADV_HUGEPAGE);
    // QImage does not own a buffer passed to it. The cleanup function frees it when the last image
    // sharing these pixels goes, so copies of the returned image stay valid.
    QImage image(static_cast<uchar*>(data), width, height, line, format, [](void* p) { std::free(p); }, data);
    image.fill(Qt::white);
    return image;
}

}  // namespace qtcanvas_detail

using namespace qtcanvas_detail;

// A colour whose top byte is FF is looked up by its low byte in the application palette and so
// follows the desktop theme. Indexes not listed, and calls made before the application object
// exists, go on to ColorToRGB.
QColor ToQColor(TColor color) {
    if ((color & 0xFF000000u) == 0xFF000000u && qApp) {
        const QPalette pal = QApplication::palette();
        switch (color & 0xFF) {
            case 0x05: return pal.color(QPalette::Base);
            case 0x08: return pal.color(QPalette::WindowText);
            case 0x0D: return pal.color(QPalette::Highlight);
            case 0x0E: return pal.color(QPalette::HighlightedText);
            case 0x0F: return pal.color(QPalette::Button);
            case 0x10: return pal.color(QPalette::Dark);
            case 0x11: return pal.color(QPalette::Disabled, QPalette::Text);
            default: break;
        }
    }
    const TColor c = ColorToRGB(color);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

// ---------------------------------------------------------------------------------------------
// TQtCanvas

TQtCanvas::TQtCanvas(QPaintDevice* device) { Begin(device); }

// Draws through a painter that belongs to the caller and must outlive its use here: End forgets it
// without ending or deleting it. FImage is set only when the device is an image, since GetPixel
// and CopyRect can read pixels from nothing else.
TQtCanvas::TQtCanvas(QPainter* painter) : FPainter(painter), FOwnsPainter(false) {
    FDevice = painter->device();
    FImage = FDevice && FDevice->devType() == QInternal::Image ? static_cast<QImage*>(FDevice)
                                                                : nullptr;
    InitPainter();
}

TQtCanvas::~TQtCanvas() { End(); }

// A null device is accepted and leaves the canvas without a painter; its size then reads as 0 and
// its resolution as 96, and drawing has to wait for a Rebind to a real device. Cached text widths
// were measured for the former device, so they are dropped.
void TQtCanvas::Begin(QPaintDevice* device) {
    FDevice = device;
    FAdvances.clear();
    FImage = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device)
                                                              : nullptr;
    if (!device) return;
    FPainter = new QPainter();
    FOwnsPainter = true;
    if (!FPainter->begin(device)) {
        // Cleaned up before the throw because Begin also runs from the constructor, and a
        // constructor that throws never reaches the destructor.
        delete FPainter;
        FPainter = nullptr;
        FOwnsPainter = false;
        throw EInvalidOperation("Canvas does not allow drawing");
    }
    InitPainter();
}

// The painter has to end while its device still exists, so this must run before the device is
// destroyed or replaced. A second call finds no painter and changes nothing.
void TQtCanvas::End() {
    if (FOwnsPainter && FPainter) {
        if (FPainter->isActive()) FPainter->end();
        delete FPainter;
    }
    FPainter = nullptr;
    FOwnsPainter = false;
    FDevice = nullptr;
    FImage = nullptr;
    FAdvances.clear();
}

void TQtCanvas::Rebind(QPaintDevice* device) {
    End();
    // The saved states pair with entries on the old painter's own stack, which went with it, and
    // the new painter starts untranslated. Pen, Brush and Font are kept and reach the new painter
    // at the next drawing call.
    FSaved.clear();
    FOrigin = TPoint{};
    Begin(device);
}

void TQtCanvas::InitPainter() {
    FPainter->setRenderHint(QPainter::Antialiasing, false);
    FPainter->setRenderHint(QPainter::TextAntialiasing, true);
    FPainter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    Invalidate();
}

void TQtCanvas::Invalidate() {
    // Makes the next Apply calls set everything anew, for use whenever the painter's state may
    // differ from the remembered copies.
    FPenValid = FBrushValid = FModeValid = FFontValid = false;
}

int32_t TQtCanvas::Width() const { return FDevice ? FDevice->width() : 0; }
int32_t TQtCanvas::Height() const { return FDevice ? FDevice->height() : 0; }
int32_t TQtCanvas::PixelsPerInchX() const { return FDevice ? FDevice->logicalDpiX() : 96; }
int32_t TQtCanvas::PixelsPerInchY() const { return FDevice ? FDevice->logicalDpiY() : 96; }

// Pen.Mode governs fills as well as lines, since ApplyPen and ApplyBrush both come through here
// first. With pmNot the drawing colour has no effect, and drawing the same shape twice with pmXor
// brings the old pixels back.
void TQtCanvas::ApplyMode() {
    if (FModeValid && FAppliedMode == Pen.Mode) return;
    switch (Pen.Mode) {
        case pmCopy: FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver); break;
        case pmNot: FPainter->setCompositionMode(QPainter::RasterOp_NotDestination); break;
        case pmXor: FPainter->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    }
    FAppliedMode = Pen.Mode;
    FModeValid = true;
}

// outline=false selects no pen (fills of FillRect and the like).
void TQtCanvas::ApplyPen(bool outline) {
    ApplyMode();
    // The outline flag is part of the comparison: the same Pen is applied as no pen for a bare
    // fill and as a real one for an outline, so an equal Pen alone does not prove that the painter
    // is up to date.
    if (FPenValid && FPenOutline == outline && FAppliedPen == Pen) return;
    if (!outline || Pen.Style == psClear || Pen.Color == clNone) {
        FPainter->setPen(Qt::NoPen);
    } else {
        const bool wide = Pen.Width > 1;
        QPen pen(ToQColor(Pen.Color));
        // Width 0 is Qt's cosmetic pen, one device pixel wide whatever the painter's scale.
        pen.setWidth(wide ? Pen.Width : 0);
        if (wide) {
            // Wide pens end and join round, as the drawing code's cased lines assume.
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
        } else {
            // A flat cap leaves out the last pixel of a 1-pixel line.
            pen.setCapStyle(Qt::FlatCap);
            pen.setJoinStyle(Qt::MiterJoin);
        }
        const QList<qreal> dashes = DashPattern(Pen.Style, wide);
        if (!dashes.isEmpty()) {
            pen.setDashPattern(dashes);
            // Round caps would lengthen each dash by half a pen width at both ends and close the
            // gaps, which are just one pen width long: at width 4, 2 + 2 pixels fill a gap of 4.
            if (wide) pen.setCapStyle(Qt::FlatCap);
        }
        FPainter->setPen(pen);
    }
    FAppliedPen = Pen;
    FPenOutline = outline;
    FPenValid = true;
}

void TQtCanvas::ApplyBrush() {
    ApplyMode();
    if (FBrushValid && FAppliedBrush == Brush) return;
    if (Brush.Style == bsClear || Brush.Color == clNone) {
        FPainter->setBrush(Qt::NoBrush);
    } else if (Brush.Style == bsSolid) {
        FPainter->setBrush(ToQColor(Brush.Color));
    } else {
        // Clear bits are fully transparent, so copy, xor and invert fills all leave them alone.
        QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        const QRgb c = ToQColor(Brush.Color).rgba();
        // Each Pattern byte is one row with its highest bit at the left: x = 0 tests 0x80 and x =
        // 7 tests 0x01.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (Brush.Pattern[y] & (0x80 >> x)) tile.setPixel(x, y, c);
        FPainter->setBrush(QBrush(tile));
    }
    // Patterns stay anchored to device pixels whatever the origin.
    FPainter->setBrushOrigin(-FOrigin.X, -FOrigin.Y);
    FAppliedBrush = Brush;
    FBrushValid = true;
}

void TQtCanvas::MoveTo(int32_t x, int32_t y) { FPenPos = TPoint{x, y}; }

void TQtCanvas::LineTo(int32_t x, int32_t y) {
    ApplyPen(true);
    FPainter->drawLine(FPenPos.X, FPenPos.Y, x, y);
    // The end becomes the next start, so a run of calls draws a connected line after a single
    // MoveTo.
    FPenPos = TPoint{x, y};
}

void TQtCanvas::Polyline(const TPoint* points, int32_t count) {
    if (count < 2) return;
    ApplyPen(true);
    FPainter->drawPolyline(AsQPoints(points), count);
}

void TQtCanvas::PolyPolyline(const TPoint* points, const int32_t* counts, int32_t parts) {
    ApplyPen(true);
    for (int32_t i = 0; i < parts; ++i) {
        if (counts[i] >= 2) FPainter->drawPolyline(AsQPoints(points), counts[i]);
        // Advances past skipped parts too, because the parts lie end to end in one array: counts
        // 3, 1, 4 begin at points 0, 3 and 4.
        points += counts[i];
    }
}

void TQtCanvas::Polygon(const TPoint* points, int32_t count) {
    if (count < 2) return;
    ApplyPen(true);
    ApplyBrush();
    // Qt closes the outline from the last point to the first. With the winding rule, areas that a
    // self-crossing outline goes round twice in the same direction stay filled.
    FPainter->drawPolygon(AsQPoints(points), count, Qt::WindingFill);
}

// All rings share one path so that the winding rule counts them together: a ring running against
// the one around it cuts a hole (1 - 1 = 0), while one running the same way stays filled (1 + 1 =
// 2). Fills and clips both use this path, so they cover the same area for the same points.
QPainterPath TQtCanvas::RingsPath(const TPoint* points, const int32_t* counts,
                                  int32_t parts) const {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int32_t i = 0; i < parts; ++i) {
        const int32_t n = counts[i];
        if (n >= 2) {
            path.moveTo(points[0].X, points[0].Y);
            for (int32_t k = 1; k < n; ++k) path.lineTo(points[k].X, points[k].Y);
            path.closeSubpath();
        }
        points += n;
    }
    return path;
}

void TQtCanvas::PolyPolygon(const TPoint* points, const int32_t* counts, int32_t parts) {
    // A single ring needs no path; Polygon fills it by the same winding rule.
    if (parts == 1) {
        Polygon(points, counts[0]);
        return;
    }
    ApplyPen(true);
    ApplyBrush();
    FPainter->drawPath(RingsPath(points, counts, parts));
}

void TQtCanvas::Rectangle(const TRect& r) {
    if (IsEmptyRect(r)) return;
    const bool outline = Pen.Style != psClear && Pen.Color != clNone;
    if (!outline) {
        // Without a pen the shape stays one pixel short at the right and bottom, where the
        // outline would have been.
        ApplyPen(false);
        ApplyBrush();
        if (FPainter->brush().style() != Qt::NoBrush)
            FPainter->fillRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), FPainter->brush());
        return;
    }
    // Fill and outline are drawn separately, the fill without a pen and the outline without a
    // brush. The interior is thus painted once; a second pass would undo an xor or invert fill.
    ApplyPen(false);
    ApplyBrush();
    if (FPainter->brush().style() != Qt::NoBrush)
        FPainter->fillRect(ToQRect(r), FPainter->brush());
    ApplyPen(true);
    const int32_t w = std::max(1, Pen.Width);
    if (w == 1) {
        FPainter->setBrush(Qt::NoBrush);
        // Qt's one-pixel outline covers one pixel more than the width it is given, so one is taken
        // off: Left 5 and Right 15 pass width 9 and draw columns 5 and 14, the outermost ones
        // inside.
        FPainter->drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
        // The painter now has no brush although FAppliedBrush may still equal Brush. Without this
        // the next ApplyBrush would skip its work and shapes would come out unfilled.
        FBrushValid = false;
        return;
    }
    // Wide outlines are centred on the outer pixel line, or fully inside for psInsideFrame.
    const qreal inset = Pen.Style == psInsideFrame ? w / 2.0 : 0.5;
    // With psInsideFrame, Width 4 and a side from 0 to 20, the inset is 2 and the line runs from 2
    // to 18, so its stroke reaches exactly 0 and 20. For other styles half of the stroke, less
    // half a pixel, falls outside.
    FPainter->setBrush(Qt::NoBrush);
    FPainter->drawRect(QRectF(r.Left + inset, r.Top + inset, r.Width() - 2 * inset,
                              r.Height() - 2 * inset));
    FBrushValid = false;
}

void TQtCanvas::RoundRect(const TRect& r, int32_t cornerWidth, int32_t cornerHeight) {
    if (IsEmptyRect(r)) return;
    ApplyPen(true);
    ApplyBrush();
    // A wide inside-frame outline fills the rectangle's outer Width pixels on every side, as
    // Rectangle's does; a thin one runs through the outer pixels.
    const bool inside = Pen.Style == psInsideFrame && Pen.Width > 1;
    const qreal inset = inside ? Pen.Width / 2.0 : 0;
    const qreal shrink = inside ? 2 * inset : 1;
    const QRectF box(r.Left + inset, r.Top + inset, r.Width() - shrink, r.Height() - shrink);
    // The corner sizes are full widths and heights of the corner ellipse, while Qt takes radii,
    // hence the halves.
    FPainter->drawRoundedRect(box, cornerWidth / 2.0, cornerHeight / 2.0, Qt::AbsoluteSize);
}

void TQtCanvas::Ellipse(const TRect& r) {
    if (IsEmptyRect(r)) return;
    ApplyPen(true);
    ApplyBrush();
    if (Pen.Style == psInsideFrame && Pen.Width > 1) {
        const qreal inset = Pen.Width / 2.0;
        FPainter->drawEllipse(QRectF(r.Left + inset, r.Top + inset, r.Width() - 2 * inset, r.Height() - 2 * inset));
    } else {
        // Centred on pixel centres, the curve stays inside the rectangle on every side.
        FPainter->drawEllipse(QRectF(r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1));
    }
}

void TQtCanvas::Pie(const TRect& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (IsEmptyRect(r)) return;
    ApplyPen(true);
    ApplyBrush();
    const double cx = (r.Left + r.Right) / 2.0, cy = (r.Top + r.Bottom) / 2.0;
    // y runs downward, so the counter-clockwise angle uses -dy.
    const double a1 = std::atan2(-(y1 - cy), x1 - cx) * 180.0 / M_PI;
    const double a2 = std::atan2(-(y2 - cy), x2 - cx) * 180.0 / M_PI;
    // The pie sweeps counter-clockwise from the first point's ray to the second's. Both angles lie
    // within -180 to 180, so the difference may need a turn added: from 170 to -170 it is -340,
    // which becomes 20. Two points on the same ray give 0 and so the full circle.
    double span = a2 - a1;
    while (span <= 0) span += 360.0;
    // Qt takes angles in sixteenths of a degree, so 90 degrees are passed as 1440.
    FPainter->drawPie(QRectF(r.Left, r.Top, r.Width() - 1, r.Height() - 1),
                      static_cast<int>(std::lround(a1 * 16)), static_cast<int>(std::lround(span * 16)));
}

void TQtCanvas::FillRect(const TRect& r) {
    if (IsEmptyRect(r)) return;
    ApplyBrush();
    // Asking the painter's brush covers both a clear style and clNone, since ApplyBrush turns
    // either into no brush.
    if (FPainter->brush().style() != Qt::NoBrush) FPainter->fillRect(ToQRect(r), FPainter->brush());
}

void TQtCanvas::InvertRect(const TRect& r) {
    if (IsEmptyRect(r)) return;
    // This operation ignores the source colour, so black only stands in as something to draw.
    // Inverting the same rectangle again restores it. The mode is set past ApplyMode, which is why
    // the flag is cleared afterwards.
    FPainter->setCompositionMode(QPainter::RasterOp_NotDestination);
    FPainter->fillRect(ToQRect(r), Qt::black);
    FModeValid = false;
}

void TQtCanvas::DarkenRect(const TRect& r, double fraction) {
    // Written as a negated comparison so that a NaN is turned away along with zero and negative
    // values. Fractions above 1 are cut to full black below; 0.25 takes a channel of 200 to 150.
    if (IsEmptyRect(r) || !(fraction > 0)) return;
    // Black drawn over at opacity a leaves c x (1 - a) of every channel.
    FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    FModeValid = false;
    FPainter->fillRect(ToQRect(r), QColor::fromRgbF(0, 0, 0, static_cast<float>(std::min(fraction, 1.0))));
}

void TQtCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
    ApplyMode();
    // A one-pixel fill needs neither pen nor brush set up, yet still obeys Pen.Mode and the clip.
    FPainter->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

TColor TQtCanvas::GetPixel(int32_t x, int32_t y) const {
    if (!FImage) return clNone;
    // The image is read directly, past the painter's translation, so the origin is added here. The
    // clip plays no part, and a point outside the image gives clNone.
    const int dx = x + FOrigin.X, dy = y + FOrigin.Y;
    if (!FImage->rect().contains(dx, dy)) return clNone;
    return FromQColor(QColor(FImage->pixel(dx, dy)));
}

void TQtCanvas::IntersectClipRect(const TRect& r) {
    // An inverted rectangle clips everything away; Qt would normalize it instead.
    const QRect clip = IsEmptyRect(r) ? QRect(r.Left, r.Top, 0, 0) : ToQRect(r);
    // RemoveClip only switches clipping off, so the first rectangle after it has to replace the
    // clip; later ones narrow it.
    FPainter->setClipRect(clip, FPainter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void TQtCanvas::ClipPolyPolygon(const TPoint* points, const int32_t* counts, int32_t parts,
                                TClipMode mode) {
    const QPainterPath path = RingsPath(points, counts, parts);
    const bool intersect = mode == cmIntersect && FPainter->hasClipping();
    FPainter->setClipPath(path, intersect ? Qt::IntersectClip : Qt::ReplaceClip);
}

void TQtCanvas::RemoveClip() { FPainter->setClipping(false); }

bool TQtCanvas::HasClip() const { return FPainter->hasClipping(); }

TRect TQtCanvas::ClipBounds() const {
    // The result is in logical coordinates: with the origin at 10, a device 100 wide spans -10 to
    // 90.
    QRectF bounds = QRectF(-FOrigin.X, -FOrigin.Y, Width(), Height());
    if (FPainter->hasClipping()) bounds = bounds.intersected(FPainter->clipBoundingRect());
    if (bounds.isEmpty()) return TRect{0, 0, 0, 0};
    // Rounded outward so that partly covered pixels count as inside: 2.3 to 7.1 becomes 2 to 8.
    return TRect{int32_t(std::floor(bounds.left())), int32_t(std::floor(bounds.top())),
                 int32_t(std::ceil(bounds.right())), int32_t(std::ceil(bounds.bottom()))};
}

// Two stacks grow together: FSaved holds the canvas's own fields, and the painter's stack holds
// the clip and translation. Calls that save and restore only the painter must balance within
// themselves, or the two would drift apart.
void TQtCanvas::Save() {
    FSaved.push_back(TSavedState{Pen, Brush, Font, TextAlign, BkMode, BkColor, FOrigin, FPenPos});
    FPainter->save();
}

void TQtCanvas::Restore() {
    // A Restore without a Save is ignored on both stacks, which keeps them level.
    if (FSaved.empty()) return;
    const TSavedState& s = FSaved.back();
    Pen = s.Pen;
    Brush = s.Brush;
    Font = s.Font;
    TextAlign = s.TextAlign;
    BkMode = s.BkMode;
    BkColor = s.BkColor;
    FOrigin = s.Origin;
    FPenPos = s.PenPos;
    // The reference s points into the vector, so the entry may go only after its last field has
    // been copied.
    FSaved.pop_back();
    FPainter->restore();
    Invalidate();
}

void TQtCanvas::MoveOrigin(int32_t dx, int32_t dy) {
    FPainter->translate(dx, dy);
    FOrigin.X += dx;
    FOrigin.Y += dy;
    // The brush origin depends on FOrigin, which ApplyBrush does not compare, so a move has to
    // force the brush to be applied again.
    FBrushValid = false;
}

QFont TQtCanvas::MakeFont(const TCanvasFont& f) const {
    QFont font(FamilyFor(f.Name));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.Weight <= 0 ? 400 : f.Weight, 100, 900)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    font.setKerning(false);
    // A negative Height is the em size in pixels. A positive one is the height of the whole cell,
    // ascent plus descent, and 0 counts as a cell of 16.
    if (f.Height < 0) {
        font.setPixelSize(-f.Height);
    } else {
        const int cell = f.Height == 0 ? 16 : f.Height;
        // The cell height asked for: scale the em size by the font's cell/em ratio.
        font.setPixelSize(100);
        // Measured at 100 pixels to find the ratio: if that cell is 115 high, a cell of 16 needs
        // 16 x 100 / 115 = 13.9, so an em of 14 pixels.
        const QFontMetrics fm(font, FDevice);
        const int cell100 = std::max(1, fm.ascent() + fm.descent());
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(cell * 100.0 / cell100))));
    }
    return font;
}

void TQtCanvas::ApplyFont() {
    if (FFontValid && FAppliedFont == Font) return;
    FPainter->setFont(MakeFont(Font));
    FAppliedFont = Font;
    FFontValid = true;
}

void TQtCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
    ApplyFont();
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QFontMetrics fm = FPainter->fontMetrics();
    const int w = TextAdvance(fm, text);
    const int ascent = fm.ascent(), descent = fm.descent();
    int dx = 0;
    // The bits of taRight are contained in taCenter, so the masked value is compared as a whole;
    // testing single bits would confuse the two.
    switch (TextAlign & taCenter) {
        case taCenter: dx = -w / 2; break;
        case taRight: dx = -w; break;
        default: break;
    }
    // The baseline is an offset from y. With ascent 12 and descent 3 it is 12 for top alignment,
    // -3 for bottom and 0 for baseline. taBaseline contains the bit of taBottom, so it has to be
    // tested first and in full.
    int baseline = ascent;
    if ((TextAlign & taBaseline) == taBaseline) baseline = 0;
    else if (TextAlign & taBottom) baseline = -descent;

    FPainter->save();
    FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Moving to the anchor before rotating makes the text turn about (x, y), with the alignment
    // offsets applied along the turned line. Escapement counts tenths of a degree
    // counter-clockwise and Qt turns clockwise, so 900 becomes -90 and the text reads upward.
    FPainter->translate(x, y);
    if (Font.Escapement != 0) FPainter->rotate(-Font.Escapement / 10.0);
    if (BkMode == bkOpaque)
        FPainter->fillRect(QRect(dx, baseline - ascent, w, ascent + descent), ToQColor(BkColor));
    FPainter->setPen(ToQColor(Font.Color));
    FPainter->drawText(QPoint(dx, baseline), s);
    FPainter->restore();
    FPenValid = FBrushValid = FModeValid = false;
}

int32_t TQtCanvas::TextAdvance(const QFontMetrics& metrics, std::string_view text) {
    // Bounded, for a canvas that lives long on a window.
    constexpr size_t MaxAdvances = 8192;
    // The key is built from the applied font, so callers have to run ApplyFont and take the
    // metrics from the painter first; otherwise a width would be stored under the wrong font.
    const TCanvasFont& f = FAppliedFont;
    std::string key;
    key.reserve(f.Name.size() + text.size() + 32);
    // The separators keep neighbouring values apart: without them Height 12 with Weight 3 would
    // give the same key as Height 1 with Weight 23.
    key.append(f.Name).push_back('\0');
    for (const int32_t v : {f.Height, f.Weight, int32_t(f.Italic), int32_t(f.Underline), int32_t(f.StrikeOut)})
        key.append(std::to_string(v)).push_back(',');
    key.append(text);
    if (const auto it = FAdvances.find(key); it != FAdvances.end()) return it->second;
    const int32_t advance =
        metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // A full cache is emptied in one go and refills as texts are drawn, so it never holds more
    // than MaxAdvances entries.
    if (FAdvances.size() >= MaxAdvances) FAdvances.clear();
    FAdvances.emplace(std::move(key), advance);
    return advance;
}

TSize TQtCanvas::TextExtent(std::string_view text) {
    ApplyFont();
    const QFontMetrics fm = FPainter->fontMetrics();
    // The height is that of one line of the font whatever the text, so empty text gives width 0
    // but a full height.
    return TSize{TextAdvance(fm, text), fm.ascent() + fm.descent()};
}

TTextMetric TQtCanvas::GetTextMetrics() {
    ApplyFont();
    const QFontMetrics fm = FPainter->fontMetrics();
    TTextMetric tm;
    tm.Ascent = fm.ascent();
    tm.Descent = fm.descent();
    tm.Height = tm.Ascent + tm.Descent;
    // The part of the cell beyond the em: a height of 17 at pixel size 14 gives 3. The pixel size
    // is meaningful here because MakeFont sets every font in pixels.
    tm.InternalLeading = std::max(0, tm.Height - FPainter->font().pixelSize());
    tm.ExternalLeading = std::max(0, fm.leading());
    tm.AveCharWidth = fm.averageCharWidth();
    tm.MaxCharWidth = fm.maxWidth();
    return tm;
}

int32_t TQtCanvas::DrawText(std::string_view text, TRect& r, uint32_t flags) {
    ApplyFont();
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    int qflags = 0;
    if (flags & dtCenter) qflags |= Qt::AlignHCenter;
    else if (flags & dtRight) qflags |= Qt::AlignRight;
    else qflags |= Qt::AlignLeft;
    if (flags & dtVCenter) qflags |= Qt::AlignVCenter;
    else if (flags & dtBottom) qflags |= Qt::AlignBottom;
    else qflags |= Qt::AlignTop;
    if (flags & dtWordBreak) qflags |= Qt::TextWordWrap;
    if (flags & dtSingleLine) qflags |= Qt::TextSingleLine;
    if (flags & dtExpandTabs) qflags |= Qt::TextExpandTabs;
    if (flags & dtNoClip) qflags |= Qt::TextDontClip;
    // Unless dtNoPrefix is given, an ampersand is not drawn but underlines the character after it.
    if (!(flags & dtNoPrefix)) qflags |= Qt::TextShowMnemonic;

    const QFontMetrics fm = FPainter->fontMetrics();
    if (flags & dtCalcRect) {
        // Measuring draws nothing and changes only Right and Bottom. Text that wraps is held to
        // the width of r, at least 1; other text gets about a million pixels, so that nothing
        // limits it. Alignment is taken out because it would only shift the measured box.
        const int width = (flags & dtWordBreak) ? std::max(1, r.Width()) : 1 << 20;
        const QRect br = fm.boundingRect(QRect(r.Left, r.Top, width, 1 << 20),
                                         (qflags & ~(Qt::AlignHCenter | Qt::AlignRight |
                                                     Qt::AlignVCenter | Qt::AlignBottom)) |
                                             Qt::AlignLeft | Qt::AlignTop,
                                         s);
        r.Right = r.Left + br.width();
        r.Bottom = r.Top + br.height();
        return br.height();
    }
    FPainter->save();
    FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QRect bounds;
    const QRect box = ToQRect(r);
    if (BkMode == bkOpaque) {
        // The opaque background covers just the text's own bounds, not the whole box.
        bounds = fm.boundingRect(box, qflags, s);
        FPainter->fillRect(bounds, ToQColor(BkColor));
    }
    FPainter->setPen(ToQColor(Font.Color));
    FPainter->drawText(box, qflags, s, &bounds);
    FPainter->restore();
    FPenValid = FBrushValid = FModeValid = false;
    return bounds.height();
}

QImage BitmapToImage(const TBitmap& bitmap) {
    // Copying a QImage shares its pixels until one side is written to, so this path is cheap.
    // Other bitmaps are copied row by row because the two sides may pad their rows differently.
    if (auto q = dynamic_cast<const TQtBitmap*>(&bitmap)) return q->Image();
    const QImage::Format fmt = FormatFor(bitmap.PixelFormat());
    QImage image(bitmap.Width(), bitmap.Height(), fmt);
    const int bytes = bitmap.Width() * (bitmap.PixelFormat() == pf24bit ? 3 : 4);
    for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(image.scanLine(y), bitmap.ScanLine(y), bytes);
    return image;
}

void TQtCanvas::Draw(int32_t x, int32_t y, const TBitmap& bitmap) {
    ApplyMode();
    FPainter->drawImage(QPoint(x, y), BitmapToImage(bitmap));
}

void TQtCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                            TStretchMode mode) {
    if (IsEmptyRect(dest)) return;
    ApplyMode();
    const QImage image = BitmapToImage(bitmap);
    const QRect src = ToQRect(source);
    if (mode == smSmooth) {
        // Averaging the source pixels (not bilinear sampling) keeps thin lines of a shrunk
        // picture visible, as a halftone stretch does.
        const QImage scaled = image.copy(src).scaled(dest.Width(), dest.Height(),
                                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        FPainter->drawImage(QPoint(dest.Left, dest.Top), scaled);
    } else {
        FPainter->drawImage(ToQRect(dest), image, src);
    }
}

// Draws an ARGB image whose pixels are either opaque or fully transparent.
void TQtCanvas::DrawShapeImage(const TRect& dest, const QImage& image) {
    // Pen.Mode is set aside: source-over leaves the destination alone under clear pixels and
    // replaces it under opaque ones, which is what a cut-out shape needs.
    FPainter->save();
    FPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    FPainter->drawImage(QPoint(dest.Left, dest.Top), image);
    FPainter->restore();
    FModeValid = false;
}

void TQtCanvas::DrawTransparent(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                                TColor key, TStretchMode mode) {
    if (IsEmptyRect(dest)) return;
    const QImage image = BitmapToImage(bitmap);
    const QRect src = ToQRect(source);
    const QImage part = image.copy(src).convertToFormat(QImage::Format_ARGB32);
    // The key is decided on the nearest source pixel, so smoothing never lets a blend of the
    // key colour through at the edges.
    const QImage nearest = part.scaled(dest.Width(), dest.Height(), Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation);
    QImage out = mode == smSmooth
                     ? part.scaled(dest.Width(), dest.Height(), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32)
                     : nearest;
    const QRgb keyRgb = qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
    for (int y = 0; y < out.height(); ++y) {
        const QRgb* n = reinterpret_cast<const QRgb*>(nearest.constScanLine(y));
        // Without smoothing, out and nearest share one buffer until this call gives out its own.
        // The key test thus keeps reading unaltered pixels while out is being overwritten.
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            o[x] = (n[x] & 0xFFFFFF) == (keyRgb & 0xFFFFFF) ? 0 : (o[x] | 0xFF000000u);
    }
    DrawShapeImage(dest, out);
}

void TQtCanvas::DrawDithered(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                             double opacity) {
    if (IsEmptyRect(dest)) return;
    // Opacity becomes a number of the 64 thresholds: 0.5 gives 32, and the values 0 to 31 lie
    // below it, so half of the pixels are drawn. 1 gives 64 and draws all of them; 0.005 rounds to
    // 0 and draws nothing.
    const int threshold = static_cast<int>(std::nearbyint(std::clamp(opacity, 0.0, 1.0) * 64));
    if (threshold <= 0) return;
    const QImage image = BitmapToImage(bitmap);
    QImage out = image.copy(ToQRect(source))
                     .scaled(dest.Width(), dest.Height(), Qt::IgnoreAspectRatio,
                             Qt::FastTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    // Thresholds follow device pixels so neighbouring draws interleave without seams.
    const int ox = dest.Left + FOrigin.X, oy = dest.Top + FOrigin.Y;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Masking with 7 wraps negative positions correctly as well: -1 gives 7, the row before 0.
        const uint8_t* row = Bayer8[(y + oy) & 7];
        for (int x = 0; x < out.width(); ++x)
            o[x] = row[(x + ox) & 7] < threshold ? (o[x] | 0xFF000000u) : 0;
    }
    DrawShapeImage(dest, out);
}

void TQtCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    auto* q = dynamic_cast<TQtCanvas*>(&source);
    if (!q || !q->FImage) throw EInvalidOperation("Canvas cannot be copied from");
    ApplyMode();
    // Source rectangles are in the source canvas's coordinates.
    QRect src = ToQRect(sourceRect).translated(q->FOrigin.X, q->FOrigin.Y);
    if (q->FImage == FImage) {
        // Source and destination may overlap within one image, so the source is copied out before
        // anything is drawn over it.
        const QImage copy = FImage->copy(src);
        FPainter->drawImage(ToQRect(dest), copy, copy.rect());
    } else {
        FPainter->drawImage(ToQRect(dest), *q->FImage, src);
    }
}

// ---------------------------------------------------------------------------------------------
// TQtBitmap

TQtBitmap::TQtBitmap(int32_t width, int32_t height, TPixelFormat format)
    : FImage(NewWhiteImage(width, height, FormatFor(format))), FFormat(format) {}

// Whatever format comes in, the pixels are kept as 32-bit without alpha, so that FFormat and the
// image agree.
TQtBitmap::TQtBitmap(const QImage& image)
    : FImage(image.convertToFormat(QImage::Format_RGB32)), FFormat(pf32bit) {}

// The canvas's painter works on FImage, so it has to end before the image is destroyed, whatever
// the order of the members.
TQtBitmap::~TQtBitmap() { FCanvas.reset(); }

void TQtBitmap::SetSize(int32_t width, int32_t height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (width == FImage.width() && height == FImage.height()) return;
    // Remembered so that a canvas released earlier stays released, while one in use is bound again
    // to the new image. Rebinding resets its origin, clip and saved states.
    const bool hadCanvas = FCanvas && FCanvas->Painter();
    if (FCanvas) FCanvas->Rebind(nullptr);
    QImage image = NewWhiteImage(width, height, FImage.format());
    {
        // The block ends this painter before the image is handed on. The old picture keeps its
        // place at the top left; added area stays white and anything beyond the new size is cut
        // off.
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, FImage);
    }
    FImage = image;
    if (hadCanvas) FCanvas->Rebind(&FImage);
}

uint8_t* TQtBitmap::ScanLine(int32_t row) { return FImage.scanLine(row); }
const uint8_t* TQtBitmap::ScanLine(int32_t row) const { return FImage.constScanLine(row); }

// The canvas is made on first use and belongs to the bitmap. The same object comes back after
// ReleaseCanvas or a resize, with its Pen, Brush and Font kept, so callers may hold the pointer
// while the bitmap lives.
TCanvas* TQtBitmap::Canvas() {
    if (!FCanvas) FCanvas = std::make_unique<TQtCanvas>(&FImage);
    else if (!FCanvas->Painter()) FCanvas->Rebind(&FImage);
    return FCanvas.get();
}

void TQtBitmap::ReleaseCanvas() {
    if (FCanvas) FCanvas->Rebind(nullptr);
}

std::unique_ptr<TBitmap> TQtBitmap::Clone() const {
    // Starts at size 0 because the image is replaced at once. The deep copy gives the clone its
    // own pixels; the canvas and its settings are not carried over.
    auto copy = std::make_unique<TQtBitmap>(0, 0, FFormat);
    copy->FImage = FImage.copy();
    return copy;
}

bool TQtBitmap::LoadFromFile(const std::string& fileName) {
    QImage image;
    if (const TPictureFileHook hook = PictureFileHook()) {
        // A file the program's readers fail on may still be one the toolkit reads (a format
        // sharing an extension), so their error only counts when the toolkit fails too. A
        // picture too large for memory is one they cannot load either.
        try {
            if (const std::unique_ptr<TBitmap> read = hook(fileName)) image = BitmapToImage(*read);
        } catch (const Exception&) {
            image = QImage();
        } catch (const std::bad_alloc&) {
            image = QImage();
        }
    }
    // The toolkit is tried only when the hook is absent, returned nothing or failed. If it fails
    // as well, the bitmap and its canvas are left as they were.
    if (image.isNull() && !image.load(QString::fromStdString(fileName))) return false;
    const bool hadCanvas = FCanvas && FCanvas->Painter();
    if (FCanvas) FCanvas->Rebind(nullptr);
    // The picture takes the bitmap's own pixel format, not the file's, so FFormat stays true.
    FImage = image.convertToFormat(FormatFor(FFormat));
    if (hadCanvas) FCanvas->Rebind(&FImage);
    return true;
}

bool TQtBitmap::SaveToFile(const std::string& fileName) const {
    return FImage.save(QString::fromStdString(fileName));
}

namespace qtcanvas_detail {
class TQtGraphicsFactory : public TGraphicsFactory {
public:
    std::unique_ptr<TBitmap> NewBitmap(int32_t width, int32_t height, TPixelFormat format) override {
        return std::make_unique<TQtBitmap>(width, height, format);
    }
};
}  // namespace qtcanvas_detail

void RegisterQtGraphics() {
    // Static because its address is handed over and has to remain valid after this function
    // returns.
    static TQtGraphicsFactory factory;
    SetGraphicsFactory(&factory);
}

}  // namespace tarvik
