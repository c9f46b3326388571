#include "app/DesignPictures.h"

#include "core/DesignTree.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/ProjectList.h"
#include "symbology/Style.h"

#include <QImage>
#include <QPixmap>

#include <map>
#include <string>

namespace tarvik {

namespace {

const char* const AddedPicturePrefix = "picture:";

// The pictures projects add to the design image lists, by key.
std::map<std::string, QIcon>& AddedDesignPictures() {
    static std::map<std::string, QIcon> pictures;
    return pictures;
}

// Samples are drawn on a near-white key colour, which shows as transparent.
int32_t StoreAddedDesignPicture(const TBitmap& Picture, bool Large, int32_t Replace) {
    static int serial = 0;
    QImage image = BitmapToImage(Picture).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = qRgb(254, 255, 255);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    TDesignImageList& images = Large ? DesignLargeImages() : DesignSmallImages();
    if (Replace >= 0 && Replace < images.Count() && images.Key(Replace).rfind(AddedPicturePrefix, 0) == 0) {
        AddedDesignPictures()[images.Key(Replace)] = QIcon(QPixmap::fromImage(image));
        images.Change();
        return Replace;
    }
    const std::string name = AddedPicturePrefix + std::to_string(++serial);
    AddedDesignPictures()[name] = QIcon(QPixmap::fromImage(image));
    return images.Add(name);
}

}  // namespace

void InstallDesignPictures() {
    NoteInstalled(__func__);
    // Added pictures must come after the built-in ones, whose positions are fixed.
    if (DesignSmallImages().Count() == 0) Projects().ResetDesignImages();
    if (!DesignPictureListInstalled()) SetStylePictureList(StoreAddedDesignPicture);
    // The browsers' filter trees show the feature classes' own pictures too.
    SetDesignImageIconSource(DesignPictureIcon);
}

QIcon DesignPictureIcon(int32_t Image, int Size) {
    const TDesignImageList& images = Size > 16 ? DesignLargeImages() : DesignSmallImages();
    if (Image < 0 || Image >= images.Count()) return {};
    const std::string& key = images.Key(Image);
    if (const auto it = AddedDesignPictures().find(key); it != AddedDesignPictures().end()) return it->second;
    return DesignIcon(key, Size);
}

}  // namespace tarvik
