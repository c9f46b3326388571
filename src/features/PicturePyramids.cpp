// The operations of a picture entity on its tiled image pyramid and on the JPEG beside it.
//
// What must stay true: the user's picture is never lost. A pyramid is written under a scratch
// name and takes its place only when complete; a clip writes the cropped JPEG under ".~~j",
// moves the former one to ".~jp" and only then gives the cropped one the JPEG's name, and every
// failure on the way puts the former JPEG (and frame) back.
#include "features/EntityKinds.h"

#include "geometry/PictureCoordList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/EngineRoutines.h"
#include "project/MapInterface.h"
#include "project/Project.h"
#include "raster/JPEGPyramid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tarvik {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kPyramidTileSize = 100;
constexpr int32_t kPyramidQuality = 80;
constexpr int32_t kOverviewQuality = 70;
// Cropped pictures are coded close to their source, so a clip costs little of its quality.
constexpr int32_t kCroppedQuality = 90;

fs::path PictureSibling(const std::string& Path, const char* Extension) {
    return fs::path(Path).replace_extension(Extension);
}

bool PictureFileExists(const fs::path& Path) {
    std::error_code ec;
    return fs::is_regular_file(Path, ec);
}

// Source converted into a new pyramid at Pyramid, through a scratch file beside it.
void WritePyramid(const fs::path& Source, const fs::path& Pyramid, bool Tiff) {
    const fs::path scratch = fs::path(Pyramid).concat(".~ij");
    TScopeGuard removeScratch([&scratch] {
        std::error_code ec;
        fs::remove(scratch, ec);
    });
    {
        TFileStream source(Source.string(), fmOpenRead);
        TFileStream dest(scratch.string(), fmCreate);
        try {
            if (Tiff)
                ConvertTIFFToIJP(source, dest, kPyramidTileSize, kPyramidQuality);
            else
                ConvertJPEGToIJP(source, dest, kPyramidTileSize, kPyramidQuality);
        } catch (const EInvalidGraphic& E) {
            // The converter sees streams; the user must know which picture is damaged.
            throw EInvalidGraphic(Source.string() + ": " + E.Message());
        }
    }
    fs::rename(scratch, Pyramid);
    removeScratch.Dismiss();
}

std::vector<uint8_t> ReadFileBytes(const fs::path& Path) {
    TFileStream stream(Path.string(), fmOpenRead);
    std::vector<uint8_t> bytes(size_t(stream.GetSize()));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// The JPEG at Source cropped by the fractions of Cut and written to Dest.
void CropJPEG(const fs::path& Source, const fs::path& Dest, const TDRect& Cut) {
    const TJPEGPixels pixels = DecodeJPEG(ReadFileBytes(Source));
    const auto px = [](double Fraction, int32_t Size) { return int32_t(std::lround(Fraction * Size)); };
    const int32_t left = px(Cut.Left, pixels.Width), right = px(Cut.Right, pixels.Width);
    const int32_t top = px(Cut.Top, pixels.Height), bottom = px(Cut.Bottom, pixels.Height);
    TJPEGPixels crop;
    crop.Channels = pixels.Channels;
    crop.Width = std::max(1, pixels.Width - left - right);
    crop.Height = std::max(1, pixels.Height - top - bottom);
    const int32_t x0 = std::min(left, pixels.Width - crop.Width), y0 = std::min(top, pixels.Height - crop.Height);
    const size_t c = size_t(pixels.Channels);
    crop.Data.resize(size_t(crop.Width) * size_t(crop.Height) * c);
    for (int32_t y = 0; y < crop.Height; ++y)
        std::memcpy(&crop.Data[size_t(y) * size_t(crop.Width) * c],
                    &pixels.Data[(size_t(y0 + y) * size_t(pixels.Width) + size_t(x0)) * c], size_t(crop.Width) * c);
    const std::vector<uint8_t> jpeg = EncodeJPEG(crop, kCroppedQuality);
    TFileStream out(Dest.string(), fmCreate);
    out.WriteBuffer(jpeg.data(), int64_t(jpeg.size()));
}

}  // namespace

bool BuildMissingPyramid(const std::string& Pyramid) {
    if (PictureFileExists(Pyramid)) return true;
    const fs::path jpeg = PictureSibling(Pyramid, ".jpg");
    if (!PictureFileExists(jpeg)) return false;
    WritePyramid(jpeg, Pyramid, false);
    return true;
}

bool PictureClipFractions(const TDRect& Frame, const TDRect& Rect, TDRect& Cut) {
    const double w = Frame.Right - Frame.Left, h = Frame.Bottom - Frame.Top;
    if (!(w > 0) || !(h > 0)) return false;
    const TDRect i(std::max(Frame.Left, Rect.Left), std::max(Frame.Top, Rect.Top), std::min(Frame.Right, Rect.Right),
                   std::min(Frame.Bottom, Rect.Bottom));
    const double left = (i.Left - Frame.Left) / w, right = (Frame.Right - i.Right) / w;
    // The image's first row lies at the frame's Bottom (north up): the map's lower cut is the
    // image's bottom one.
    const double imageTop = (Frame.Bottom - i.Bottom) / h, imageBottom = (i.Top - Frame.Top) / h;
    Cut = TDRect(left, imageTop, right, imageBottom);
    return left >= 0 && right >= 0 && imageTop >= 0 && imageBottom >= 0 && left + right < 1 &&
           imageTop + imageBottom < 1 && (left > 0 || right > 0 || imageTop > 0 || imageBottom > 0);
}

std::string TPictureEntity::PyramidPath() {
    auto* picture = dynamic_cast<TPictureCoordList*>(PointList());
    if (!picture || picture->FileName().empty()) return std::string();
    const std::string base = Project() ? Project()->Location() : std::string();
    return base.empty() ? picture->FileName() : MakeAbsolutePath(base, picture->FileName());
}

void TPictureEntity::RefreshIJP() {
    const std::string path = PyramidPath();
    if (path.empty()) throw EMapError("The picture names no file");
    const fs::path tiff = PictureSibling(path, ".tif"), jpeg = PictureSibling(path, ".jpg");
    if (PictureFileExists(tiff))
        WritePyramid(tiff, path, true);
    else if (PictureFileExists(jpeg))
        WritePyramid(jpeg, path, false);
    else
        throw EMapError("Cannot find \"" + tiff.string() + "\" or \"" + jpeg.string() + "\"");
}

void TPictureEntity::ReindexIJP() {
    const std::string path = PyramidPath();
    if (path.empty()) throw EMapError("The picture names no file");
    BuildIJPOverviewsFile(path, kOverviewQuality, false);
}

void TPictureEntity::DowngradeIJP(int32_t) { ReindexIJP(); }

void TPictureEntity::Clip(const TDRect& Rect) {
    TCoordList* list = PointList();
    if (!list || list->PointCount() < 2) return;
    const TDPoint a = list->GetPoint(0), b = list->GetPoint(1);
    const TDRect frame(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y));
    TDRect cut;
    if (!PictureClipFractions(frame, Rect, cut)) return;
    const TDRect inside(std::max(frame.Left, Rect.Left), std::max(frame.Top, Rect.Top), std::min(frame.Right, Rect.Right),
                        std::min(frame.Bottom, Rect.Bottom));
    const std::string path = PyramidPath();
    if (path.empty()) throw EMapError("The picture names no file");
    const fs::path jpeg = PictureSibling(path, ".jpg"), kept = PictureSibling(path, ".~jp"),
                   exchange = PictureSibling(path, ".~~j");
    if (!PictureFileExists(jpeg)) throw EMapError("Cannot find \"" + jpeg.string() + "\"");

    UnIndex(false);
    std::vector<TDPoint> former;
    for (int32_t i = 0; i < list->PointCount(); ++i) former.push_back(list->GetPoint(i));
    bool moved = false, saved = false;
    TScopeGuard restoreAndIndex([&] {
        // Once the new frame is saved, JPEG and frame agree; only the pyramid is behind.
        if (!saved) {
            std::error_code ec;
            if (moved) {
                fs::remove(jpeg, ec);
                fs::rename(kept, jpeg, ec);
            }
            fs::remove(exchange, ec);
            for (int32_t i = 0; i < int32_t(former.size()) && i < list->PointCount(); ++i)
                list->SetPoint(i, former[size_t(i)]);
        }
        Index();
    });
    CropJPEG(jpeg, exchange, cut);
    fs::rename(jpeg, kept);
    moved = true;
    fs::rename(exchange, jpeg);
    // Each corner of the frame (two points, or a closed ring of corners) moves to the
    // matching corner of the kept part.
    // (From the former points: a ring's closing point follows its first one.)
    for (int32_t i = 0; i < int32_t(former.size()); ++i) {
        const TDPoint& p = former[size_t(i)];
        list->SetPoint(i, TDPoint{p.X == frame.Left ? inside.Left : inside.Right,
                                  p.Y == frame.Top ? inside.Top : inside.Bottom});
    }
    Save(true, true, true, true);
    saved = true;
    // From the cropped JPEG, also when a TIFF lies beside it: the TIFF still shows the
    // whole picture, which the new frame no longer fits.
    WritePyramid(jpeg, path, false);
    restoreAndIndex.Run();
}

}  // namespace tarvik
