#include "raster/PictureLoader.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "raster/JPEGCodec.h"
#include "raster/JPEGImage.h"
#include "raster/RasterGraphics.h"
#include "raster/WaveletGraphics.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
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

// JPEG goes through the codec by the accurate transform, as photographs do: at full size, or
// at the codec's smallest scale that still covers the output.
std::unique_ptr<TBitmap> DecodeJPEGBitmap(const uint8_t* Data, size_t Size, int32_t OutputWidth,
                                          int32_t OutputHeight) {
    if (OutputWidth > 0 && OutputHeight > 0) {
        int32_t width = 0, height = 0;
        ReadJPEGSize(Data, Size, width, height);
        // One scale for both sides: the smaller reduction keeps both covered.
        const TPictureReduction reduction = PictureReduction(width, height, OutputWidth, OutputHeight);
        if (std::min(reduction.X, reduction.Y) > 1) {
            std::unique_ptr<TBitmap> scaled = DecodeJPEGScaled(Data, Size, OutputWidth, OutputHeight);
            // The pictures of this loader are 24-bit, whatever the codec hands over.
            std::unique_ptr<TBitmap> bitmap = NewBitmap(scaled->Width(), scaled->Height(), pf24bit);
            for (int32_t y = 0; y < scaled->Height(); ++y) {
                const uint8_t* in = scaled->ScanLine(y);
                uint8_t* out = bitmap->ScanLine(y);
                for (int32_t x = 0; x < scaled->Width(); ++x, in += 4, out += 3)
                    out[0] = in[0], out[1] = in[1], out[2] = in[2];
            }
            return bitmap;
        }
    }
    const TJPEGPixels pixels = DecodeJPEGScaled(Data, Size, jsFullSize, jpBestQuality);
    std::unique_ptr<TBitmap> bitmap = NewBitmap(pixels.Width, pixels.Height, pf24bit);
    const size_t row = size_t(pixels.Width) * 3;
    for (int32_t y = 0; y < pixels.Height; ++y) std::memcpy(bitmap->ScanLine(y), pixels.Data.data() + row * y, row);
    return bitmap;
}

std::unique_ptr<TBitmap> ReadWholeOrReduced(TGraphicClass Class, TStream& Stream, int32_t OutputWidth,
                                            int32_t OutputHeight) {
    if (Class == TJPEGImage::StaticClass()) {
        std::vector<uint8_t> bytes(size_t(Stream.GetSize() - Stream.GetPosition()));
        if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
        return DecodeJPEGBitmap(bytes.data(), bytes.size(), OutputWidth, OutputHeight);
    }
    std::unique_ptr<TGraphic2> graphic = Class->Create();
    graphic->LoadFromStream(Stream);
    if (graphic->Empty()) RaiseGraphicErrorFmt(gesInvalidImage, Class->ClassName);
    // The readers decode whole; only the conversion to the canvas's pixels is at the output's scale.
    const TPictureReduction reduction =
        PictureReduction(graphic->Width(), graphic->Height(), OutputWidth, OutputHeight);
    return graphic->ToReducedBitmap(reduction.X, reduction.Y);
}

// A picture whose pixels do not fit in memory is one the program cannot load, as a damaged
// one: the callers show or draw without it.
std::unique_ptr<TBitmap> ReadWith(TGraphicClass Class, TStream& Stream, int32_t OutputWidth, int32_t OutputHeight) {
    try {
        return ReadWholeOrReduced(Class, Stream, OutputWidth, OutputHeight);
    } catch (const std::bad_alloc&) {
        RaiseGraphicErrorFmt(gesInvalidImage, Class->ClassName);
    }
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

TPictureReduction PictureReduction(int32_t Width, int32_t Height, int32_t OutputWidth, int32_t OutputHeight) {
    if (Width <= 0 || Height <= 0 || OutputWidth <= 0 || OutputHeight <= 0) return {};
    // Each side on its own: a long, thin picture stretched into a box needs few of its columns
    // though all of its rows.
    return {std::max(Width / OutputWidth, 1), std::max(Height / OutputHeight, 1)};
}

std::unique_ptr<TBitmap> ReadPictureFile(const std::string& FileName) { return ReadPictureFile(FileName, 0, 0); }

std::unique_ptr<TBitmap> ReadPictureData(const uint8_t* Data, size_t Size) { return ReadPictureData(Data, Size, 0, 0); }

std::unique_ptr<TBitmap> ReadPictureFile(const std::string& FileName, int32_t OutputWidth, int32_t OutputHeight) {
    TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    TGraphicClass cls = FileFormatList().GraphicFromExtension(ExtensionOf(FileName));
    if (!Readable(cls)) {
        // An icon or a metafile by its name is the toolkit's; anything else unnamed may still be
        // a picture the content shows.
        if (cls) return nullptr;
        cls = ClassFromContent(stream);
        if (!Readable(cls)) return nullptr;
    }
    return ReadWith(cls, stream, OutputWidth, OutputHeight);
}

std::unique_ptr<TBitmap> ReadPictureData(const uint8_t* Data, size_t Size, int32_t OutputWidth,
                                         int32_t OutputHeight) {
    if (!Data || Size == 0) return nullptr;
    TBytesStream stream(std::vector<uint8_t>(Data, Data + Size));
    const TGraphicClass cls = ClassFromContent(stream);
    if (!Readable(cls)) return nullptr;
    return ReadWith(cls, stream, OutputWidth, OutputHeight);
}

bool ReadPictureSize(const uint8_t* Data, size_t Size, int32_t& Width, int32_t& Height) {
    Width = Height = 0;
    if (!Data || Size == 0) return false;
    try {
        TBytesStream stream(std::vector<uint8_t>(Data, Data + Size));
        const TGraphicClass cls = ClassFromContent(stream);
        if (!Readable(cls)) return false;
        if (cls == TJPEGImage::StaticClass()) {
            ReadJPEGSize(Data, Size, Width, Height);
        } else if (cls == TGraphic2::StaticClass()) {
            // A Windows bitmap: the info header after the 14 bytes of the file header, the size
            // in 16 bits in the old core header, else in 32 (a negative height: rows top-down).
            if (Size < 26) return false;
            const auto u16 = [&](size_t At) { return int32_t(Data[At] | (Data[At + 1] << 8)); };
            const auto i32 = [&](size_t At) {
                return int32_t(uint32_t(u16(At)) | (uint32_t(u16(At + 2)) << 16));
            };
            const bool core = i32(14) == 12;
            Width = core ? u16(18) : i32(18);
            Height = core ? u16(20) : i32(22);
            if (Height < 0 && Height != INT32_MIN) Height = -Height;
        } else {
            std::unique_ptr<TGraphic2> graphic = cls->Create();
            if (!graphic->ReadImageProperties(stream, 0)) return false;
            Width = int32_t(graphic->ImageWidth());
            Height = int32_t(graphic->ImageHeight());
        }
    } catch (const Exception&) {
        Width = Height = 0;
        return false;
    }
    if (Width <= 0 || Height <= 0) {
        Width = Height = 0;
        return false;
    }
    return true;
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
