/*
 * Looks up the desktop theme's icon for a file name and hands it over as a bitmap with 32 bits a
 * pixel. A null result tells the caller that the theme has no icon for the type, neither the
 * specific nor the generic one.
 */
#include "documents/forms/FileIcons.h"

#include "documents/ShellThumbnails.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/InstalledHooks.h"

#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>

#include <cstring>

namespace tarvik {

void InstallFileIconProvider() {
    NoteInstalled(__func__);
    SetFileIconProvider([](const std::string& FileName, int32_t Width, int32_t Height) -> std::unique_ptr<TBitmap> {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(QString::fromStdString(FileName));
        QIcon icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
        if (icon.isNull()) return nullptr;
        const QPixmap pixmap = icon.pixmap(Width, Height);
        if (pixmap.isNull()) return nullptr;
        // Premultiplied: a clear pixel is 0, 0, 0, 0, so a clear border is a uniform one.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The bitmap takes the image's own size, not the requested one, because QIcon may return a
        // smaller pixmap than asked for.
        auto bitmap = NewBitmap(image.width(), image.height(), pf32bit);
        // Rows are copied one by one through ScanLine, so the two row layouts need not match.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(bitmap->ScanLine(y), image.constScanLine(y), size_t(image.width()) * 4);
        return bitmap;
    });
}

}  // namespace tarvik
