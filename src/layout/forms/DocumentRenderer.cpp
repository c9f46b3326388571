/*
 * Draws a document file into a bitmap for callers that reach this code through a hook.
 * RenderDocument picks a renderer by the file's extension; that renderer loads the file, gets its
 * size from TargetSize and passes its picture through AsBitmap, which makes it opaque. A null
 * result means that nothing could be drawn. The hook is set by InstallDocumentRenderer, which has
 * to run first.
 */
#include "layout/forms/DocumentRenderer.h"

#include "layout/DocumentPresentation.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"

#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QSizeF>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvik {

namespace {

// Documents larger than this many pixels a side are drawn smaller: a page is not worth more.
constexpr int KMaxSide = 8000;

// The caller's size counts only when both sides are positive; if one is zero, the natural size is
// used. A natural side is at least 1, so 0.3 gives 1 and not an empty image.
QSize TargetSize(QSizeF Natural, int32_t Width, int32_t Height) {
    if (Width > 0 && Height > 0) return QSize(std::min(Width, KMaxSide), std::min(Height, KMaxSide));
    const int w = std::clamp(static_cast<int>(std::lround(Natural.width())), 1, KMaxSide);
    const int h = std::clamp(static_cast<int>(std::lround(Natural.height())), 1, KMaxSide);
    return QSize(w, h);
}

std::unique_ptr<TBitmap> AsBitmap(QImage Image) {
    // A document's own background is paper: what it leaves transparent shows white.
    QImage opaque(Image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, Image);
    // The painter has to let go of the image before it is moved into the bitmap.
    painter.end();
    return std::make_unique<TQtBitmap>(std::move(opaque));
}

std::unique_ptr<TBitmap> RenderSvg(const QString& FileName, int32_t Width, int32_t Height) {
    QSvgRenderer svg(FileName);
    if (!svg.isValid()) return nullptr;
    const QSize size = TargetSize(svg.defaultSize(), Width, Height);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    return AsBitmap(std::move(image));
}

std::unique_ptr<TBitmap> RenderPdf(const QString& FileName, int32_t Width, int32_t Height) {
    QPdfDocument pdf;
    if (pdf.load(FileName) != QPdfDocument::Error::None || pdf.pageCount() < 1) return nullptr;
    // Points (1/72 inch) to pixels at 96 to the inch.
    const QSizeF points = pdf.pagePointSize(0);
    // A page of 612 by 792 points becomes 816 by 1056 pixels when the caller names no size.
    const QImage image = pdf.render(0, TargetSize(points * 96.0 / 72.0, Width, Height));
    return image.isNull() ? nullptr : AsBitmap(image);
}

std::unique_ptr<TBitmap> RenderDocument(const std::string& FileName, int32_t Width, int32_t Height) {
    // Lower case lets ".PDF" match as well.
    const std::string ext = LowerCase(std::filesystem::path(FileName).extension().string());
    const QString name = QString::fromStdString(FileName);
    if (ext == ".svg" || ext == ".svgz") return RenderSvg(name, Width, Height);
    if (ext == ".pdf") return RenderPdf(name, Width, Height);
    return nullptr;
}

}  // namespace

void InstallDocumentRenderer() {
    NoteInstalled(__func__);
    SetDocumentRendererHook(RenderDocument);
}

}  // namespace tarvik
