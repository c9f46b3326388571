#include "raster/PictureLoader.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "raster/JPEGCodec.h"
#include "raster/JPEGImage.h"
#include "raster/RasterGraphics.h"
#include "raster/WaveletGraphics.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace tarvik {

namespace {

std::string ExtensionOf(const std::string& FileName) {
    const auto slash = FileName.rfind('/');
    const auto dot = FileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return FileName.substr(dot + 1);
}

// JPEG goes through the codec at full size, by the accurate transform, as photographs do.
std::unique_ptr<TBitmap> DecodeJPEGBitmap(const uint8_t* Data, size_t Size) {
    const TJPEGPixels pixels = DecodeJPEGScaled(Data, Size, jsFullSize, jpBestQuality);
    std::unique_ptr<TBitmap> bitmap = NewBitmap(pixels.Width, pixels.Height, pf24bit);
    const size_t row = size_t(pixels.Width) * 3;
    for (int32_t y = 0; y < pixels.Height; ++y) std::memcpy(bitmap->ScanLine(y), pixels.Data.data() + row * y, row);
    return bitmap;
}

std::unique_ptr<TBitmap> ReadWith(TGraphicClass Class, TStream& Stream) {
    if (Class == TJPEGImage::StaticClass()) {
        std::vector<uint8_t> bytes(size_t(Stream.GetSize() - Stream.GetPosition()));
        if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        return DecodeJPEGBitmap(bytes.data(), bytes.size());
    }
    std::unique_ptr<TGraphic2> graphic = Class->Create();
    graphic->LoadFromStream(Stream);
    if (graphic->Empty()) RaiseGraphicErrorFmt(gesInvalidImage, Class->ClassName);
    return graphic->ToBitmap(TRect{0, 0, graphic->Width(), graphic->Height()});
}

bool Readable(TGraphicClass Class) { return Class && (Class->Create || Class == TJPEGImage::StaticClass()); }

// The reader the content names: JPEG by its own test (it is no raster reader of the registry's
// content search), the registry's readers in their order, and Windows bitmaps, which the
// reader base reads but no content test claims.
TGraphicClass ClassFromContent(TStream& Stream) {
    const int64_t start = Stream.GetPosition();
    const TGraphicClass jpeg = TJPEGImage::StaticClass();
    const bool isJPEG = jpeg->CanLoad && jpeg->CanLoad(Stream);
    Stream.SetPosition(start);
    if (isJPEG) return jpeg;
    char magic[2] = {};
    const bool bitmap = Stream.Read(magic, 2) == 2 && magic[0] == 'B' && magic[1] == 'M';
    Stream.SetPosition(start);
    if (bitmap) return TGraphic2::StaticClass();
    const TGraphicClass cls = FileFormatList().GraphicFromContent(Stream);
    // The wavelet readers claim any content: their vendors' libraries decide, and only about a
    // file of their own name. Content no other reader knows is no picture here.
    if (cls == TECWGraphic::StaticClass() || cls == TMrSIDGraphic::StaticClass()) return nullptr;
    return cls;
}

}  // namespace

std::unique_ptr<TBitmap> ReadPictureFile(const std::string& FileName) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    TGraphicClass cls = FileFormatList().GraphicFromExtension(ExtensionOf(FileName));
    if (!Readable(cls)) {
        // An icon or a metafile by its name is the toolkit's; anything else unnamed may still be
        // a picture the content shows.
        if (cls) return nullptr;
        cls = ClassFromContent(stream);
        if (!Readable(cls)) return nullptr;
    }
    return ReadWith(cls, stream);
}

std::unique_ptr<TBitmap> ReadPictureData(const uint8_t* Data, size_t Size) {
    if (!Data || Size == 0) return nullptr;
    TBytesStream stream(std::vector<uint8_t>(Data, Data + Size));
    const TGraphicClass cls = ClassFromContent(stream);
    if (!Readable(cls)) return nullptr;
    return ReadWith(cls, stream);
}

std::string PictureFileFilter() {
    // Vector formats (metafiles) have no reader on this system.
    const std::string kinds = FileFormatList().GetGraphicFilter(ftRaster, fstDescription,
                                                                foCompact | foIncludeAll | foIncludeExtension, nullptr);
    return kinds + "|All files|*";
}

void InstallPictureReaders() {
    NoteInstalled(__func__);
    SetPictureFileHook(&ReadPictureFile);
}

}  // namespace tarvik
